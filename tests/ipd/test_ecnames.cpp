// The EC name table: lines with blanks and control-character ends, a line
// without ':' ending the table, lookups by value, the '+' rule, and a file
// that cannot be read keeping the table as it was.
#include "ipd_support.h"

#include "global/core/diag.h"
#include "ipecnames.h"
#include "ipsettings.h"
#include "tests/common/files.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Checks the EC name parser on in-memory text, then the lookups on tables loaded from a folder.
// The parse() helper gets a table of its own and flattens it into pairs, while the lookup
// functions take no table and share one that ipSetCMapDir loads. Within a test the order of steps
// therefore matters, as each lookup sees the result of the last successful load.
class ECNamesTest : public IpdTest
{
protected:
    std::vector<std::pair<std::string, std::string>> parse(std::string text)
    {
        std::vector<char> buffer(text.begin(), text.end());
        buffer.push_back(0);
        IPECName* table = nullptr;
        EXPECT_EQ(ipParseECNames(buffer.data(), &table), 0);
        std::vector<std::pair<std::string, std::string>> out;
        // A null key marks the end of the table, and a null table counts as empty. An entry with
        // an empty value, as from "A:", still has a key and is kept.
        for (IPECName* e = table; e && e->key; ++e)
            out.push_back({e->key, e->value});
        std::free(table);
        return out;
    }
};

TEST_F(ECNamesTest, LinesAndTheirEnds)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Blanks are dropped only in front of a key or a value: "  SimSun:  " loses both runs, while
    // "MS Mincho :x y " keeps the blank before the colon and the last one.
    struct Case {
        const char* what;
        std::string text;
        Pairs want;
    } cases[] = {
        {"empty", "", {}},
        {"blanks around", "  SimSun:  \xe5\xae\x8b\xe4\xbd\x93\n", {{"SimSun", "\xe5\xae\x8b\xe4\xbd\x93"}}},
        {"CR LF and bare CR", "A:1\r\nB:2\rC:3", {{"A", "1"}, {"B", "2"}, {"C", "3"}}},
        {"control runs and blank lines", "A:1\n\n\x01\x02\tB:2\n", {{"A", "1"}, {"B", "2"}}},
        {"key spaces and value spaces kept", "MS Mincho :x y \n", {{"MS Mincho ", "x y "}}},
        {"a line without a colon ends the table", "A:1\nno colon\nB:2\n", {{"A", "1"}}},
        {"a second colon belongs to the value", "A:b:c\n", {{"A", "b:c"}}},
        {"empty value", "A:\nB:2", {{"A", ""}, {"B", "2"}}},
        {"a control character before the end", std::string("A:1\x0f", 4), {{"A", "1"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.text), c.want) << c.what;
}

TEST_F(ECNamesTest, LookupsAndAMissingFile)
{
    quarntest::TempDir folder;
    folder.write("ecnames.txt", "SimSun:\xe5\xae\x8b\xe4\xbd\x93\r\n  MS Mincho:\xef\xbc\xad\xef\xbc\xb3 \xe6\x98\x8e\xe6\x9c\x9d\n");
    ASSERT_EQ(ipSetCMapDir(folder.path().c_str()), 0);
    EXPECT_STREQ(ipECNamesLookup("\xe5\xae\x8b\xe4\xbd\x93"), "SimSun");
    EXPECT_STREQ(ipECNamesLookup("\xef\xbc\xad\xef\xbc\xb3 \xe6\x98\x8e\xe6\x9c\x9d"), "MS Mincho");
    EXPECT_EQ(ipECNamesLookup("SimSun"), nullptr); // keys are not values
    // The same two characters as UTF-16 units instead of UTF-8 bytes.
    EXPECT_STREQ(ipECNamesLookupIstr(u"\u5b8b\u4f53"), "SimSun");
    // This lookup goes the other way, from key to value; its name differs by a single letter.
    EXPECT_STREQ(ipECNameLookup("SimSun"), "\xe5\xae\x8b\xe4\xbd\x93");
    // Only values count as known names, so "ABCDEF+SimSun" fails: what follows the tag is a key.
    struct Case {
        const char* name;
        int known;
    } names[] = {
        {"\xe5\xae\x8b\xe4\xbd\x93", 1},
        {"ABCDEF+\xe5\xae\x8b\xe4\xbd\x93", 1}, // an ASCII tag: the part after '+'
        {"\xe5\xae\x8b\xe4\xbd\x93+Bold", 1}, // a native name first: the part before '+'
        {"ABCDEF+SimSun", 0},
        {"", 0},
    };
    for (const Case& c : names)
        EXPECT_EQ(ipECNamesHasName(c.name), c.known) << c.name;

    // A folder without the file: the error is recorded, the table stays.
    quarntest::TempDir empty;
    // Cleared first so that the code checked below comes from this load; ipSetCMapDir itself still
    // returns 0.
    olkClearError();
    ASSERT_EQ(ipSetCMapDir(empty.path().c_str()), 0);
    EXPECT_EQ(olkGetError(), OLK_E_OPEN_FAILED);
    EXPECT_STREQ(ipECNamesLookup("\xe5\xae\x8b\xe4\xbd\x93"), "SimSun");
    // An empty file empties it.
    empty.write("ecnames.txt", "");
    // Writing the file changes nothing until the table is read again from the current folder.
    EXPECT_EQ(ipReadECNames(), 0);
    EXPECT_EQ(ipECNamesLookup("\xe5\xae\x8b\xe4\xbd\x93"), nullptr);
}

TEST_F(ECNamesTest, ShippedTableNamesTheCommonFaces)
{
    std::string cmaps = quarntest::sourceResources("cmaps");
    ASSERT_EQ(ipSetCMapDir(cmaps.c_str()), 0);
    EXPECT_STREQ(ipECNamesLookup("\xe5\xae\x8b\xe4\xbd\x93"), "SimSun");
    EXPECT_STREQ(ipECNamesLookup("\xe9\xbb\x91\xe4\xbd\x93"), "SimHei");
    EXPECT_STREQ(ipECNamesLookup("\xef\xbc\xad\xef\xbc\xb3 \xe6\x98\x8e\xe6\x9c\x9d"), "MS Mincho");
}

} // namespace
