// Lookup lists: reading, sorting, searching, and the stemmed word-list comparison.
#include "global/core/diag.h"
#include "global/lookup/lookup.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class Lookup : public GlobalTest
{
};

// A 16-bit text as UTF-8, for comparisons and failure messages.
std::string utf8(const IChar* s)
{
    std::string out;
    for (; s && *s; s++) {
        char bytes[8];
        out.append(bytes, istrPutUtf8(bytes, *s));
    }
    return out;
}

// The entries of a list as UTF-8 texts.
std::vector<std::string> entriesOf(const LookupList* list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->count; i++) {
        out.push_back(utf8(list->entries[i]));
    }
    return out;
}

// A list loaded (sorted) from a file with the given text.
LookupList* loadText(const TempDir& dir, const std::string& text)
{
    std::string path = dir.path() + "/list.txt";
    EXPECT_TRUE(writeFile(path, text));
    return lookupLoad(path.c_str());
}

} // namespace

TEST_F(Lookup, ReadSkipsBlankLinesAndSortsByKeyIgnoringCase)
{
    TempDir dir;
    using namespace std::string_literals;
    struct Case {
        std::string file;
        std::vector<std::string> entries;
    } cases[] = {
        {"colour:color\n\nGrey", {"colour:color", "Grey"}},
        {"\r\n\n zeta\r\n\t\x01"
         "Alpha:x\nbeta",
            {" zeta", "Alpha:x", "beta"}},
        {"b:1\na:2\nA", {"a:2", "A", "b:1"}},
        // Each byte is one unit (Latin-1 comes back as its characters); a NUL
        // byte ends the text.
        {"\xe9t\xe9\nab\0cd\nef"s, {"ab", "\xc3\xa9t\xc3\xa9"}},
        {"", {}},
    };
    int row = 0;
    for (const Case& c : cases) {
        LookupList* list = loadText(dir, c.file);
        ASSERT_NE(list, nullptr) << "row " << row;
        EXPECT_EQ(entriesOf(list), c.entries) << "row " << row;
        lookupFree(list);
        row++;
    }
}

TEST_F(Lookup, FindsTheBestWholeWordEntry)
{
    TempDir dir;
    struct Case {
        const char* list;
        const char16_t* text;
        int all;
        const char16_t* value; // nullptr: nothing found
        int start;
        int end;
    } cases[] = {
        {"colour:color\n\nGrey", u"The Colours here", 0, u"color", 4, 10},
        {"colour:color\n\nGrey", u"grey cat", 0, u"Grey", 0, 4},
        {"dog:hound", u"dogs", 0, u"hound", 0, 3},
        {"dogs:hounds", u"dog", 0, u"hounds", 0, 3},
        {"dogs:hounds", u"a dog. Then", 0, u"hounds", 2, 5},
        // The plural is found even where the binary search steps past it.
        {"dog:hound\ndoge\ndogma", u"dogs", 0, u"hound", 0, 3},
        {"doga\ndogs:many", u"dog runs", 0, u"many", 0, 3},
        {"dog:hound", u"dogma", 0, nullptr, 0, 0},
        {"dog:hound", u"(dog) sat", 0, u"hound", 1, 4},
        {"a:x", u"a/b", 0, u"x", 0, 1},
        {"a:x\nkm/h:speed", u"a/b", 0, nullptr, 0, 0},
        {"a:x\nkm/h:speed", u"at 5 km/h", 0, u"speed", 5, 9},
        {"new york:NY", u"in New York city", 0, u"NY", 3, 11},
        // A word starting with two capitals beats a lower-case one; without
        // all the first hit stands; the first hit wins a tie.
        {"nasa:agency\nrock:stone", u"rock NASA", 1, u"agency", 5, 9},
        {"nasa:agency\nrock:stone", u"rock NASA", 0, u"stone", 0, 4},
        {"nasa:agency\nrock:stone", u"Rock Nasa", 1, u"stone", 0, 4},
        {"a:x", u"a", 0, nullptr, 0, 0},
        {"a:x", u"", 0, nullptr, 0, 0},
        {"s:x", u"ab   ", 1, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        LookupList* list = loadText(dir, c.list);
        ASSERT_NE(list, nullptr) << c.list;
        const IChar* start = nullptr;
        const IChar* end = nullptr;
        const IChar* value = lookupFind(c.text, list, c.all, &start, &end);
        std::string name = std::string(c.list) + " / " + utf8(c.text);
        EXPECT_EQ(istrText(value), istrText(c.value)) << name;
        if (c.value && value) {
            EXPECT_EQ(start - c.text, c.start) << name;
            EXPECT_EQ(end - c.text, c.end) << name;
        }
        if (c.all) {
            EXPECT_EQ(istrText(lookupFindAll(c.text, list)), istrText(c.value)) << name;
        }
        lookupFree(list);
    }
}

TEST_F(Lookup, ScoreCountsLeadingCapitals)
{
    struct Case {
        const char16_t* text;
        int score;
    } cases[] = {{u"NASA", 2}, {u"Nasa", 1}, {u"N", 1}, {u"nASA", 0}, {u"", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(lookupScore(c.text), c.score) << utf8(c.text);
}

TEST_F(Lookup, RefusesMissingUnreadableAndOversizedLists)
{
    TempDir dir;
    std::string missing = dir.path() + "/none.txt";
    EXPECT_EQ(lookupLoad(missing.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_NE(std::strstr(olkGetErrorMessage(), "Failed to open"), nullptr) << olkGetErrorMessage();

    olkClearError();
    EXPECT_EQ(lookupLoad(dir.path().c_str()), nullptr) << "a folder";
    EXPECT_EQ(olkGetError(), 5);

    // A sparse file past the size bound is refused before anything is read.
    olkClearError();
    std::string big = dir.path() + "/big.txt";
    ASSERT_TRUE(writeFile(big, ""));
    ASSERT_EQ(truncate(big.c_str(), kLookupMaxFileBytes + 1), 0);
    EXPECT_EQ(lookupLoad(big.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 4);

    // One line more than a list may hold.
    olkClearError();
    std::string lines;
    for (int i = 0; i <= kLookupMaxEntries; i++)
        lines += "a\n";
    EXPECT_EQ(lookupParse(lines.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 4);
    EXPECT_STREQ(olkGetErrorMessage(), "Not enough memory for lookup list");
}

TEST_F(Lookup, StemmedComparisonMatchesTheStemAndOrdersByTheEntry)
{
    struct Case {
        const char* key;
        const char* entry;
        int result;
    } cases[] = {
        {"connect", "connected", 0}, {"connect", "connecting", 0}, {"connect", "apple", 1},
        {"apple", "connect", -1}, {"zebra", "zebra", 0}, {"caf", "caf\xe9", -1}, // bytes compare unsigned
    };
    for (const Case& c : cases)
        EXPECT_EQ(wordListCompareStemmed(c.key, c.entry), c.result) << c.key << " / " << c.entry;
    // An entry longer than the work buffer is stemmed from its start.
    std::string longEntry(300, 'a');
    EXPECT_EQ(wordListCompareStemmed("b", longEntry.c_str()), 1);
}
