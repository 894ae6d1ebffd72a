/*
 * Checks the 16-bit text routines against exact expected results: copying, editing, comparison,
 * search, conversion to and from bytes and UTF-8, stream output and debug text. Many tests run a
 * table of cases through one routine, often with a scratch copy because the routine edits in
 * place. Heap results go through takeC or takeIstr, which compare and free in one step. The escape
 * settings, the converter and the last error outlive the call that sets them, so the order of
 * calls inside a test matters. GlobalTest supplies the surrounding state, and the last test runs
 * without it.
 */
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Takes ownership of a malloc'ed string and frees it. NULL becomes the text "<NULL>", so an
// unexpected NULL shows up as a failed comparison and not as a crash in the std::string
// constructor.
std::string takeC(char* s)
{
    std::string out = s ? std::string(s) : std::string("<NULL>");
    free(s);
    return out;
}

// A heap copy of exactly the bytes and the terminator, so the sanitizer sees
// any read beyond the terminator.
std::unique_ptr<char[]> exactCopy(const char* s)
{
    size_t n = strlen(s);
    std::unique_ptr<char[]> copy(new char[n + 1]);
    memcpy(copy.get(), s, n + 1);
    return copy;
}

// Reads back everything written to a temporary file.
std::string contents(FILE* f)
{
    // A stream that was just written must be flushed or repositioned before it is read. The read
    // starts at the beginning and leaves the position at the end, and the file is never shortened,
    // so a test that writes again has to rewind first and may find old bytes after its own.
    fflush(f);
    rewind(f);
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        out.append(buffer, n);
    return out;
}

class Istr : public GlobalTest {};

} // namespace

// ---- copying and editing ----

TEST_F(Istr, BoundedCopyReportsWhatDidNotFit)
{
    struct Case {
        const char16_t* source;
        size_t n;
        // 0 when text and terminator fit, -1 when just the terminator is missing, otherwise the
        // first unit left out. For "abcd" with room for 2 the copy holds "ab" and the result is
        // 'c'.
        int result;
        const char16_t* copied; // units expected at the start of the destination
    };
    const Case cases[] = {
        {u"abc", 4, 0, u"abc"},    // text and terminator fit
        {u"abc", 3, -1, u"abc"},   // only the terminator is left out
        {u"abcd", 2, 'c', u"ab"},  // the first unit left out comes back
        {nullptr, 2, 0, u""},      // NULL copies as empty
    };
    for (const Case& c : cases)
    {
        IChar destination[8];
        // Filling with 'x' makes a missing terminator visible: the unit after the copied text must
        // be 0 when the result is 0 and still 'x' otherwise.
        for (IChar& u : destination)
            u = 'x';
        EXPECT_EQ(istrncpy(destination, c.source, c.n), c.result) << c.n;
        size_t length = std::char_traits<char16_t>::length(c.copied);
        EXPECT_EQ(std::u16string(destination, length), c.copied);
        IChar after = c.result == 0 ? IChar(0) : IChar('x');
        EXPECT_EQ(destination[length], after) << "terminated only when everything fitted";
    }
    IChar untouched[2] = {'q', 'q'};
    // With no room at all the result is 0, the same as for success, and nothing is written, not
    // even a terminator.
    EXPECT_EQ(istrncpy(untouched, u"abc", 0), 0);
    EXPECT_EQ(untouched[0], u'q');
}

TEST_F(Istr, CopyAppendAndSmallQueries)
{
    IChar buffer[16];
    EXPECT_EQ(istrcpy(buffer, u"ab"), 2u);
    // The result counts the units appended, 3, and not the new total of 5.
    EXPECT_EQ(istrcat(buffer, u"cde"), 3u);
    EXPECT_EQ(istrText(buffer), u"abcde");
    EXPECT_EQ(istrlen(nullptr), 0u);

    const IChar* text = u"caf\u00e9.tar.gz";
    EXPECT_EQ(istrchr(text, static_cast<char>(0xE9)), text + 3) << "a signed char value still matches";
    EXPECT_EQ(istrchr(text, 'z'), text + 10);
    EXPECT_EQ(istrchr(text, 'q'), nullptr);
    EXPECT_EQ(istrLastDot(text), text + 8);
    EXPECT_EQ(istrLastDot(u".profile"), nullptr) << "a dot at position 0 does not count";

    EXPECT_EQ(takeIstr(istrdup(u"x\u20acy")), u"x\u20acy");
    EXPECT_EQ(istrdup(nullptr), nullptr);
}

TEST_F(Istr, UnescapeInPlace)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    // A hexadecimal escape takes at most four digits, and just 0-9 and A-F count. So x00411 is
    // 0041 followed by a plain '1', and x20ac stops after 20, a space, leaving "ac". Octal 777 is
    // 511, and 511 modulo 256 is 255.
    const Case cases[] = {
        {u"a\\x41b", u"aAb"},
        {u"a\\qb", u"aqb"},
        {u"a\\101b", u"aAb"},
        {u"\\777", u"\u00ff"},             // octal value taken modulo 256
        {u"\\x20ACz", u"\u20acz"},
        {u"\\x20ac", u" ac"},               // lower-case letters are no digits
        {u"\\x00411", u"A1"},
        {u"a\\xzz", u"a"},                  // no digit gives 0, which ends the text
        {u"a\\\\b\\n\\r\\t", u"a\\b\n\r\t"},
        {u"one \\\r\n\r\ntwo", u"one two"}, // a continued line
        {u"end\\", u"end"},
    };
    for (const Case& c : cases)
    {
        // The edit happens in a copy, since the literal can't be changed. The string object keeps
        // its old size, so the result has to be read up to the terminator through c_str().
        std::u16string s = c.in;
        istrUnescape(s.data());
        EXPECT_EQ(istrText(s.c_str()), c.out) << istrDebugStr(c.in);
    }
}

TEST_F(Istr, DupUnescapeKnowsOnlyBackslashCrAndLf)
{
    // The escape for a tab is not known here and leaves a plain 't', unlike istrUnescape above. A
    // lone backslash at the end is dropped.
    EXPECT_EQ(takeIstr(istrdupUnescape(u"a\\\\b\\rc\\nd\\te\\")), u"a\\b\rc\ndte");
    EXPECT_EQ(istrdupUnescape(nullptr), nullptr);
}

TEST_F(Istr, InPlaceEdits)
{
    struct Case {
        const char16_t* in;
        const char16_t* out;
    };
    const Case collapse[] = {
        {u"a  \t b", u"a b"},  // a run keeps its last unit
        {u"a \tb", u"a\tb"},
        {u"   a", u"  a"},     // a run at the start keeps its first unit too
        {u" a", u" a"},
        {u"a\u00a0\u00a0", u"a\u00a0"},
    };
    for (const Case& c : collapse)
    {
        std::u16string s = c.in;
        istrCollapseSpaces(s.data());
        EXPECT_EQ(istrText(s.c_str()), c.out) << istrDebugStr(c.in);
    }

    std::u16string lines = u"a\nb\r\nc\n";
    EXPECT_EQ(istrNewlinesToSpaces(lines.data()), 3);
    EXPECT_EQ(istrText(lines.c_str()), u"a b\r c ");

    // Just %20 becomes a space. Any other percent sign is removed and what follows it stays, so
    // %41 leaves "41" and is not decoded to 'A'.
    std::u16string percent = u"a%20b%41c%";
    istrDecodePercent20(percent.data());
    EXPECT_EQ(istrText(percent.c_str()), u"a b41c");

    IChar controls[] = {'a', 1, 'b', 9, 'c', 13, 0x2011, 10, 'd', 0};
    // The length 9 excludes the terminator. Units 1 and 10 are dropped, tab and CR stay, and the
    // non-breaking hyphen 0x2011 turns into '-', which leaves 7 units.
    EXPECT_EQ(istrStripControls(controls, 9), 7);
    EXPECT_EQ(std::u16string(controls, 7), u"ab\tc\r-d");

    // The 8-bit variant drops the CR as well, so 7 bytes become 5. The literal is split because
    // 'b' would otherwise be read as a further hexadecimal digit of the escape.
    char bytes[] = "a\x01" "b\tc\r\xe9";
    EXPECT_EQ(cstrStripControls(bytes, 7), 5);
    EXPECT_EQ(std::string(bytes, 5), "ab\tc\xe9");
}

TEST_F(Istr, EscapingCopies)
{
    EXPECT_EQ(takeIstr(istrEscapeCR(u"a\rb\r")), u"a\r\nb\r\n");
    // Empty input gives nullptr and not an empty string, so a caller must be ready for it.
    EXPECT_EQ(istrEscapeCR(u""), nullptr);
    EXPECT_EQ(takeC(escapeHtmlSpaces("my file name.pdf")), "my%20file%20name.pdf");
}

TEST_F(Istr, HashKeepsTheSignOfTheRightShift)
{
    // The empty text returns the starting value 12345. Seven units are enough to make the result
    // negative, where an arithmetic and a logical right shift differ.
    EXPECT_EQ(istrHash(u""), 12345);
    EXPECT_EQ(istrHash(u"ab"), 839068);
    EXPECT_EQ(istrHash(u"abcdefg"), -420548712);
}

// ---- comparison ----

TEST_F(Istr, ComparisonsIgnoringCaseUseLowerCaseMappings)
{
    EXPECT_LT(istrcmp(u"abc", u"abd"), 0);
    EXPECT_EQ(istrcmp(u"abc", u"abc"), 0);
    // The result is the difference of the two units, 8364 - 97 = 8267, and not just a sign.
    EXPECT_EQ(istrcmp(u"\u20ac", u"a"), 0x20ac - 'a');
    EXPECT_EQ(istrncmp(u"abcX", u"abcY", 3), 0);
    EXPECT_EQ(istrncmp(u"a", u"b", 0), 0);

    EXPECT_EQ(istrcasecmp(u"\u00c9COLE", u"\u00e9cole"), 0);
    EXPECT_EQ(istrcasecmp(u"\u0394", u"\u03b4"), 0);
    EXPECT_GT(istrcasecmp(u"abd", u"ABC"), 0);
    EXPECT_EQ(istrncasecmp(u"HELLOx", u"helloy", 5), 0);

    // The first unit is compared exactly and the rest without case: 'A' against 'a' differs, while
    // "bc" against "BC" does not.
    EXPECT_NE(istrcasecmpAfterFirst(u"Abc", u"aBC"), 0);
    EXPECT_EQ(istrcasecmpAfterFirst(u"Abc", u"ABC"), 0);

    EXPECT_EQ(istrcmpc(u"caf\u00e9", "caf\xe9"), 0);
    // A byte counts as the unit of the same value, and the unit is not cut to 8 bits: 0x100 is
    // greater than 0xE9, although its low byte is 0.
    EXPECT_GT(istrcmpc(u"caf\u0100", "caf\xe9"), 0);
    EXPECT_EQ(istrcasecmpc(u"\u00c9T\u00c9", "\xe9t\xe9"), 0);
    EXPECT_EQ(istrncasecmpc(u"PDFx", "pdfy", 3), 0);
    // This one answers yes or no, with 1 for a match, whereas the comparisons around it return 0
    // for equal.
    EXPECT_EQ(cstrStartsWithNoCase("HTTP://x", "http:"), 1);
    EXPECT_EQ(cstrStartsWithNoCase("ht", "http"), 0);

    EXPECT_EQ(istrcmpIgnoreDigits(u"page12a", u"page3a"), 0);
    EXPECT_EQ(istrcmpIgnoreDigits(u"\u0661x", u"x"), 0) << "any decimal digit counts";
    // Digits are skipped on both sides, so this compares "ab" with "ac". The numbers 1 and 22 play
    // no part.
    EXPECT_LT(istrcmpIgnoreDigits(u"a1b", u"a22c"), 0);

    // Returns 0 for a match, in the manner of strcmp. The semicolon is required, but text may
    // follow it.
    EXPECT_EQ(istrIsAmpEntity(u"&amp;rest"), 0);
    EXPECT_NE(istrIsAmpEntity(u"&amp"), 0);
    EXPECT_NE(istrIsAmpEntity(u"&lt;"), 0);
}

// ---- search ----

TEST_F(Istr, SubstringSearch)
{
    const IChar* text = u"Hello W\u00d6RLD";
    EXPECT_EQ(istrstr(text, u"lo"), text + 3);
    EXPECT_EQ(istrstr(text, u"wö"), nullptr);
    // An empty search text finds nothing, unlike the standard strstr, which would return the start
    // of the text.
    EXPECT_EQ(istrstr(text, u""), nullptr);
    EXPECT_EQ(istrcasestr(text, u"w\u00f6rld"), text + 6);
    EXPECT_EQ(istrcasestr(u"", u"a"), nullptr);
    EXPECT_EQ(istrcasestr(text, nullptr), nullptr);
    const char* c = "Report.PDF";
    EXPECT_EQ(cstrcasestr(c, ".pdf"), c + 6);
    EXPECT_EQ(cstrcasestr(c, ".doc"), nullptr);
}

TEST_F(Istr, WildcardMatchFindsTheFirstStartNearestEnd)
{
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        int caseSensitive;
        int start; // -1: no match
        // One past the last matched unit. In "a cat sat" the pattern c*t starts at 2 and stops at
        // the nearest 't', at 4, so the end is 5.
        int end;
    };
    // '?' stands for one unit, '*' for a run that may be empty and '+' for a run of at least one.
    // The earliest start has priority: a*d in "abcabd" starts at the first 'a', giving 0 to 6,
    // although a shorter match begins at 3.
    const Case cases[] = {
        {u"aab", u"ab", 1, 1, 3},
        {u"a cat sat", u"c*t", 1, 2, 5},
        {u"abcabd", u"a*d", 1, 0, 6},
        {u"x", u"x+", 1, -1, 0},      // '+' needs a unit
        {u"xyz", u"x+", 1, 0, 2},     // ... and takes the nearest
        {u"ab", u"a+b", 1, -1, 0},
        {u"acb", u"a+b", 1, 0, 3},
        {u"abc abc", u"b*", 1, 1, 7}, // a final '*' runs to the end
        {u"hello", u"h?l", 1, 0, 3},
        {u"HELLO", u"h?l", 0, 0, 3},
        {u"HELLO", u"h?l", 1, -1, 0},
        {u"\u00c9t\u00e9", u"\u00e9t?", 0, 0, 3},
    };
    for (const Case& c : cases)
    {
        IChar* end = nullptr;
        IChar* start = istrWildcardMatch(c.text, c.pattern, &end, c.caseSensitive);
        SCOPED_TRACE(istrDebugStr(c.pattern));
        if (c.start < 0)
        {
            EXPECT_EQ(start, nullptr);
            // Without a match just the returned start is checked; the end has no expected value.
            continue;
        }
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start - c.text, c.start);
        EXPECT_EQ(end - c.text, c.end);
    }
}

TEST_F(Istr, WildcardMatchGivesUpQuicklyOnHopelessPatterns)
{
    // The text has no 'b', so neither pattern can match. A matcher that tried every way to split
    // 5000 units among the wildcards would practically not finish, so the test passes by ending at
    // all.
    std::u16string text(5000, u'a');
    IChar* end = nullptr;
    EXPECT_EQ(istrWildcardMatch(text.c_str(), u"*a*a*a*a*a*a*b", &end, 1), nullptr);
    EXPECT_EQ(istrWildcardMatch(text.c_str(), u"a+a+a+a+a+b", &end, 1), nullptr);
}

TEST_F(Istr, FindReplaceOnce)
{
    const IChar* text = u"one two one";
    size_t position = 99;
    // The search starts at index 1 and so skips the first "one". The match is at 8, and the
    // position reported is the place after the replacement, 8 + 1 = 9.
    EXPECT_EQ(takeIstr(istrFindReplace(text, 1, u"one", u"1", 1, 0, 0, &position)), u"one two 1");
    EXPECT_EQ(position, 9u);

    // Without a replacement: the match itself and the length from there on.
    EXPECT_EQ(istrFindReplace(text, 0, u"TWO", nullptr, 0, 0, 0, &position), text + 4);
    // Here the position has another meaning: the text has 11 units and the match starts at 4, so 7
    // remain. The returned pointer lies inside the text and must not be freed.
    EXPECT_EQ(position, 7u);

    // A match inside a word fails the whole-word test and reports where to go on.
    position = 0;
    EXPECT_EQ(istrFindReplace(u"concatenate cat", 0, u"cat", u"dog", 1, 0, 1, &position), nullptr);
    // The first "cat" is at 3 and ends at 6, inside a word. The call stops there without looking
    // at the later whole word; a caller goes on from 6 to find it.
    EXPECT_EQ(position, 6u);

    EXPECT_EQ(istrFindReplace(text, 0, u"", u"x", 1, 0, 0, &position), nullptr);
    EXPECT_EQ(istrFindReplace(text, 0, u"six", u"x", 1, 0, 0, &position), nullptr);
}

TEST_F(Istr, FindReplaceAll)
{
    struct Case {
        const char16_t* text;
        const char16_t* find;
        const char16_t* replacement;
        int caseSensitive, wildcards, wholeWord;
        const char16_t* result; // nullptr: nothing replaced
    };
    // In the whole-word cases, brackets and punctuation count as word borders, but letters on
    // either side do not, so "cats" stays untouched.
    const Case cases[] = {
        {u"concatenate cat", u"cat", u"dog", 1, 0, 1, u"concatenate dog"},
        {u"Cat cat CAT", u"cat", u"dog", 0, 0, 0, u"dog dog dog"},
        {u"Cat cat CAT", u"cat", u"dog", 1, 0, 0, u"Cat dog CAT"},
        {u"(cat), cat.", u"cat", u"dog", 1, 0, 1, u"(dog), dog."},
        {u"aXa", u"a", u"aa", 1, 0, 0, u"aaXaa"},         // the replacement is not searched again
        {u"cat cot cut", u"c?t", u"X", 1, 1, 0, u"X X X"},
        {u"a-b", u"-", u"", 1, 0, 0, u"ab"},
        {u"cats", u"cat", u"dog", 1, 0, 1, nullptr},
        {u"none here", u"cat", u"dog", 1, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // When nothing was replaced the result is nullptr and not a copy of the text, and takeIstr
        // turns that into "<NULL>" for the comparison.
        IChar* result = istrFindReplaceAll(c.text, c.find, c.replacement, c.caseSensitive,
                                           c.wildcards, c.wholeWord);
        EXPECT_EQ(takeIstr(result), c.result ? std::u16string(c.result) : u"<NULL>") << istrDebugStr(c.text);
    }
    // Without a replacement: the first whole-word match in the text itself.
    const IChar* text = u"concatenate cat";
    // As with a single replacement, this result points into the caller's text, at the second
    // "cat", and must not be freed.
    EXPECT_EQ(istrFindReplaceAll(text, u"cat", nullptr, 1, 0, 1), text + 12);
}

TEST_F(Istr, XmlKeyValue)
{
    // The key is given without its closing '>'. The tag must have one and the value needs a
    // following tag to end it; if either is missing, the result is nullptr.
    EXPECT_EQ(takeIstr(getXMLKeyVal(u"<a><Title>Tom &amp; Jerry</Title>", u"<Title")), u"Tom & Jerry");
    EXPECT_EQ(getXMLKeyVal(u"<a>x</a>", u"<Title"), nullptr);
    EXPECT_EQ(getXMLKeyVal(u"<Title>no end", u"<Title"), nullptr);
    EXPECT_EQ(getXMLKeyVal(u"x<Title", u"<Title"), nullptr);
}

// ---- 8-bit text ----

TEST_F(Istr, ByteCopyFollowsByteOrderMarks)
{
    struct Case {
        const char* bytes;
        // Passed explicitly because UTF-16 bytes may contain zeros, which would end a C string
        // early.
        size_t n;
        const char16_t* units;
    };
    const Case cases[] = {
        {"\xFE\xFF\x00\x41\x00\x42", 6, u"AB"},
        {"\xFF\xFE\x41\x00", 4, u"A"},
        {"\xFF\xFE\xAC\x20", 4, u"\u20ac"},
        {"\xFE", 1, u"\u00fe"},
        {"\xFE\x41", 2, u"\u00feA"},           // a lone FE is copied
        {"\xFE\xFF\x00\x41\x00", 5, u"A"},     // an odd last byte is left out
        {"caf\xE9", 4, u"caf\u00e9"},
    };
    for (const Case& c : cases)
    {
        IChar destination[8];
        size_t written = istrncpyc(destination, c.bytes, c.n);
        EXPECT_EQ(istrText(destination), c.units) << c.n;
        // The result counts units and not bytes, and the mark is left out: 6 bytes with a mark
        // give 2 units.
        EXPECT_EQ(written, std::char_traits<char16_t>::length(c.units));
    }
    EXPECT_EQ(takeIstr(istrdupc("\xFE\xFF\x20\xAC")), u"\u20ac");
    EXPECT_EQ(takeIstr(istrdupc("na\xEFve")), u"na\u00efve");
    EXPECT_EQ(istrdupc(nullptr), nullptr);
}

TEST_F(Istr, ToBytesWritesEscapesWithTheThreadSettings)
{
    struct Case {
        int flags;
        const char* prefix;
        const char* suffix;
        const char16_t* text;
        const char* bytes;
    };
    // Units up to 0xFF go out as one byte, higher ones as prefix, number and suffix. Flags 2 gives
    // four hexadecimal digits and 10 gives a signed 16-bit decimal, as RTF expects: 0xFF0C is
    // 65292, and 65292 - 65536 = -244.
    const Case cases[] = {
        {2, "", "", u"A\u20acB", "A20acB"}, // the settings of a new thread
        {2, "&#x", ";", u"A\u20acB", "A&#x20ac;B"},
        {10, "\\uc1\\u", "\\'2a", u"\uff0c", "\\uc1\\u-244\\'2a"},
        {10, "\\uc1\\u", "\\'2a", u"\u0100", "\\uc1\\u256\\'2a"},
        {2, "[", "]", u"caf\u00e9\u0101", "caf\xe9[0101]"},
        {16, "", "", u"\u20ac", "20ac"}, // the UTF-8 flag is for the stream writers only
    };
    bool first = true;
    for (const Case& c : cases)
    {
        // The first row has to see the settings nobody has changed yet, so the setter is skipped
        // for it. That row must stay first in the table.
        if (!first)
        {
            ASSERT_EQ(istrSetEscapes(c.flags, c.prefix, c.suffix), 0);
        }
        first = false;
        char buffer[64];
        EXPECT_EQ(istrtoc(buffer, sizeof(buffer), c.text), 0);
        EXPECT_STREQ(buffer, c.bytes);
        EXPECT_EQ(istrtocLength(c.text), strlen(c.bytes));
        EXPECT_EQ(takeC(istrtocAlloc(c.text)), c.bytes);
    }
}

TEST_F(Istr, ToBytesStopsAtTheEndOfTheBuffer)
{
    char buffer[4];
    // Plain text is cut to fit: three bytes and the terminator, and the result is still 0. An
    // escape is different, as it needs its four digits plus the terminator, so 5 bytes is the
    // smallest buffer for it.
    EXPECT_EQ(istrtoc(buffer, sizeof(buffer), u"ABCDE"), 0);
    EXPECT_STREQ(buffer, "ABC");

    olkClearError();
    EXPECT_EQ(istrtoc(buffer, sizeof(buffer), u"\u0100"), 1) << "an escape may not be cut";
    EXPECT_EQ(olkGetError(), 1);
    EXPECT_STREQ(olkGetErrorMessage(), "istrtoc");

    char five[5];
    EXPECT_EQ(istrtoc(five, sizeof(five), u"\u0100"), 0);
    EXPECT_STREQ(five, "0100");
}

TEST_F(Istr, EscapeSettingsAreValidatedAndReadBack)
{
    // Prefix and suffix are held in 20 bytes including the terminator, so 19 characters are the
    // longest accepted and 20 are refused.
    std::string nineteen(19, 'p');
    std::string twenty(20, 's');
    EXPECT_EQ(istrSetEscapes(8 | 2, nineteen.c_str(), "]"), 0);
    EXPECT_EQ(istrSetEscapes(2, "<", twenty.c_str()), 1);
    EXPECT_EQ(olkGetError(), 1);
    EXPECT_STREQ(olkGetErrorMessage(), "Escape start sequence too long");

    int flags = 0;
    char prefix[20];
    char suffix[20];
    istrGetEscapes(&flags, prefix, suffix);
    EXPECT_EQ(flags, 10) << "a refused setting leaves the old ones";
    EXPECT_EQ(std::string(prefix), nineteen);
    EXPECT_STREQ(suffix, "]");
    istrGetEscapes(nullptr, nullptr, nullptr);
}

TEST_F(Istr, CharacterRecordsToText)
{
    CharString* cs = charStringFromIstr(u"a\u20acb", nullptr);
    ASSERT_NE(cs, nullptr);
    EXPECT_EQ(cs->count, 3);
    EXPECT_EQ(cs->records()[1].unicode, 0x20ac);
    EXPECT_EQ(cs->records()[1].code, 0x20ac);
    // The two readers treat a value of 0 differently: the text conversion turns it into a space,
    // while the debug text shows it as an octal escape.
    cs->records()[2].unicode = 0;
    EXPECT_EQ(takeIstr(istrdupcs(cs, nullptr)), u"a\u20ac ") << "a value 0 reads as a space";
    EXPECT_STREQ(charStringDebugStr(cs), "a<20ac>\\000");

    OLKChain* chain = olkChainCreate(1024);
    ASSERT_NE(chain, nullptr);
    // With a chain the copy is allocated from it and is released by olkChainFree. Records made
    // with nullptr as the chain are freed one by one with free, as at the end of this test.
    CharString* copy = charStringDup(cs, chain);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(olkChainContains(chain, copy), 1);
    EXPECT_EQ(copy->count, 3);
    EXPECT_EQ(memcmp(copy->records(), cs->records(), 3 * sizeof(CharRecord)), 0);
    IChar* text = istrdupcs(copy, chain);
    EXPECT_EQ(olkChainContains(chain, text), 1);
    EXPECT_EQ(istrText(text), u"a\u20ac ");

    CharString* target = charStringCreate(5, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->count, 0);
    EXPECT_EQ(target->capacity, 5);
    charStringCopy(target, cs);
    EXPECT_EQ(target->count, 3);
    // Source and destination overlap by one record, so the copy has to work like memmove. The
    // records move down by one and the euro sign arrives at index 0.
    charStringCopyRecords(target->records(), target->records() + 1, 2);
    EXPECT_EQ(target->records()[0].unicode, 0x20ac);
    EXPECT_STREQ(charStringDebugStr(nullptr), "");

    free(target);
    olkChainFree(chain);
    free(cs);
}

// ---- UTF-8 ----

TEST_F(Istr, Utf8EncodesUnitsAndJoinsSurrogatePairs)
{
    struct Case {
        const char16_t* text;
        const char* bytes;
    };
    // In the last case the first D834 is followed by another high surrogate and stays alone as
    // three bytes. The second one joins with DD1E into one character of four bytes.
    const Case cases[] = {
        {u"A", "A"},
        {u"\u00e9", "\xC3\xA9"},
        {u"\u07ff", "\xDF\xBF"},
        {u"\u20ac", "\xE2\x82\xAC"},
        {u"\xD800", "\xED\xA0\x80"},                          // a lone surrogate
        {u"\xDC00", "\xED\xB0\x80"},                          // a lone low surrogate
        {u"\U0001F600", "\xF0\x9F\x98\x80"},                  // a pair is one character
        {u"a\xD834\xD834\xDD1E" u"b", "a\xED\xA0\xB4\xF0\x9D\x84\x9E" "b"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(takeC(istrtoUTF8Alloc(c.text)), c.bytes);
        EXPECT_EQ(takeC(wchartoUTF8Alloc(c.text)), c.bytes);
    }
    EXPECT_EQ(istrtoUTF8Alloc(nullptr), nullptr);
    // Bytes are taken as units of the same value, so 0x80 becomes U+0080 and not the euro sign it
    // would be in windows-1252.
    EXPECT_EQ(takeC(ctoUTF8Alloc("caf\xE9 \x80")), "caf\xC3\xA9 \xC2\x80");
}

TEST_F(Istr, Utf8IntoABufferKeepsWholeSequences)
{
    char buffer[4];
    EXPECT_EQ(istrtoUTF8(buffer, sizeof(buffer), u"\u00e9\u20ac"), buffer);
    EXPECT_STREQ(buffer, "\xC3\xA9") << "the euro sign and the terminator do not fit";
    EXPECT_EQ(istrtoUTF8(nullptr, 4, u"a"), nullptr);
    EXPECT_EQ(istrtoUTF8(buffer, sizeof(buffer), nullptr), nullptr);

    char shortBuffer[99];
    EXPECT_EQ(istrtoUTF8Short(u"\u00e9t\u00e9", shortBuffer), 5);
    std::u16string longText(60, u'\u00e9');
    // 60 units would need 120 bytes. The 99-byte buffer has room for 49 whole sequences of two
    // bytes and the terminator, so the result is 98.
    EXPECT_EQ(istrtoUTF8Short(longText.c_str(), shortBuffer), 98);
    EXPECT_EQ(istrtoUTF8Short(nullptr, shortBuffer), -1);
}

TEST_F(Istr, Utf8DecodingWithoutValidation)
{
    struct Case {
        const char* bytes;
        const char16_t* units;
    };
    // The decoder accepts what a strict one would refuse, such as a lone surrogate or a stray
    // continuation byte. A sequence cut short at the end is dropped, and a value beyond U+10FFFF
    // becomes the replacement character.
    const Case cases[] = {
        {"", u""},
        {"caf\xC3\xA9", u"caf\u00e9"},
        {"\xE2\x82\xAC", u"\u20ac"},
        {"\xED\xA0\x80", u"\xD800"},
        {"a\x80" "b", u"a\u0080b"},                  // a stray continuation byte is a unit
        {"\xF0\x9F\x98\x80", u"\U0001F600"},         // four bytes become a surrogate pair
        {"\xF4\x90\x80\x80", u"\uFFFD"},             // beyond U+10FFFF
        {"a\xF0\x9F\x98", u"a"},
        {"a\xC3", u"a"},                             // a sequence cut short is dropped
        {"a\xE2\x82", u"a"},
    };
    for (const Case& c : cases)
    {
        auto bytes = exactCopy(c.bytes);
        EXPECT_EQ(takeIstr(utf8toistrAlloc(bytes.get())), c.units) << c.bytes;
        char16_t* wide = utf8towcharAlloc(bytes.get());
        EXPECT_EQ(istrText(wide), c.units);
        free(wide);
    }
    EXPECT_EQ(utf8toistrAlloc(nullptr), nullptr);

    IChar small[3];
    EXPECT_EQ(utf8toistr(small, 3, "abcd"), small);
    EXPECT_EQ(istrText(small), u"ab");
    IChar buffer[8];
    EXPECT_EQ(istrText(utf8toistr(buffer, 8, "\xC3\xA9t\xC3\xA9")), u"\u00e9t\u00e9");
    // The size counts units and includes the terminator. The 'a', the surrogate pair and the
    // terminator would need 4 units, so with 3 the whole pair is left out.
    EXPECT_EQ(istrText(utf8toistr(small, 3, "a\xF0\x9F\x98\x80")), u"a") << "a pair is never split";

    const char16_t carried[] = {0xC3, 0x01A9, 'x', 0};
    EXPECT_EQ(takeIstr(utf8inWideToistrAlloc(carried)), u"\u00e9x") << "only the low byte of each unit counts";
}

// ---- output streams ----

TEST_F(Istr, WriteUsesTheThreadSettings)
{
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);

    ASSERT_EQ(istrSetEscapes(10, "\\uc1\\u", "\\'2a"), 0);
    // The result counts bytes: 1 for 'a', 6 for the prefix, 5 for the digits and 4 for the suffix
    // make 16. istrtoc writes -244 for the same unit and settings.
    EXPECT_EQ(istrWrite(u"a\uff0c", f), 16);
    EXPECT_EQ(contents(f), "a\\uc1\\u65292\\'2a") << "the stream writer's number is unsigned";

    rewind(f);
    ASSERT_EQ(istrSetEscapes(16, "", ""), 0);
    EXPECT_EQ(istrWrite(u"\u00e9\u20ac", f), 5);
    EXPECT_EQ(istrWriteUnit(u'\u00e9', f), 2);
    // The earlier, longer output is still in the file behind the new one, so just the 5 + 2 bytes
    // written since the rewind are compared.
    EXPECT_EQ(contents(f).substr(0, 7), "\xC3\xA9\xE2\x82\xAC\xC3\xA9");

    rewind(f);
    ASSERT_EQ(istrSetEscapes(2, "&#x", ";"), 0);
    EXPECT_EQ(istrWriteUnit(0x20ac, f), 8);
    EXPECT_EQ(istrWriteUnit(u'\u00e9', f), 1);
    EXPECT_EQ(contents(f).substr(0, 9), "&#x20ac;\xE9");
    fclose(f);
}

TEST_F(Istr, WriteFailuresAreReported)
{
    FILE* f = fopen("/dev/full", "w");
    if (!f)
        GTEST_SKIP() << "no /dev/full";
    // /dev/full refuses what is written to it. Without buffering the failure appears in the write
    // call itself; a buffered stream would report it at a later flush.
    setvbuf(f, nullptr, _IONBF, 0);
    olkClearError();
    EXPECT_EQ(istrWrite(u"abc", f), -1);
    EXPECT_EQ(olkGetError(), 22);
    EXPECT_EQ(istrWriteUnit(u'a', f), 0) << "a unit that could not be written counts 0 bytes";

    ASSERT_EQ(istrSetEncoding("ISO-8859-1"), 0);
    // Clears the 22 left by the first half, so the check below proves that the converter path sets
    // the error itself.
    olkClearError();
    EXPECT_EQ(istrWrite(u"abc", f), 0) << "with a converter a short write gives 0";
    EXPECT_EQ(olkGetError(), 22);
    istrEncodingClose();
    fclose(f);
}

TEST_F(Istr, EncodingsDecodeIntoTheThreadBuffer)
{
    EXPECT_EQ(istrDecodeBytes("abc", 3), nullptr) << "no converter yet";
    ASSERT_EQ(istrSetEncoding("windows-1252"), 0);
    // 0x80 is the euro sign in this encoding, so the result shows that the bytes really pass
    // through the converter and are not just widened. The decoded text isn't freed here, as it
    // stays in a buffer of the library.
    IChar* decoded = istrDecodeBytes("\x80 caf\xE9", 6);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(istrText(decoded), u"\u20ac caf\u00e9");
    EXPECT_EQ(istrDecodeBytes("", 0), nullptr);

    // With a converter the stream writers write UTF-8, whatever the escapes say.
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(istrWrite(u"\u20ac", f), 3);
    EXPECT_EQ(contents(f), "\xE2\x82\xAC");
    fclose(f);

    ASSERT_EQ(istrSetEncoding("Shift_JIS"), 0);
    // The second encoding replaces the first without a close in between, and two bytes become one
    // unit.
    EXPECT_EQ(istrText(istrDecodeBytes("\x82\xA0", 2)), u"\u3042");

    olkClearError();
    EXPECT_EQ(istrSetEncoding("no-such-encoding"), 3);
    EXPECT_EQ(olkGetError(), 3);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("'no-such-encoding' ICU_ERRCODE"), std::string::npos)
        << olkGetErrorMessage();
    EXPECT_EQ(istrDecodeBytes("abc", 3), nullptr) << "the old converter was closed";

    EXPECT_EQ(istrSetEncoding(""), 0);
    istrEncodingClose();
}

TEST_F(Istr, DecodingKeepsTheBufferBound)
{
    ASSERT_EQ(istrSetEncoding("ISO-8859-1"), 0);
    std::string many(70000, 'x');
    IChar* decoded = istrDecodeBytes(many.data(), many.size());
    ASSERT_NE(decoded, nullptr);
    // 70000 bytes are cut to 65535 units and a terminator. The call doesn't fail, so the length is
    // the one sign that something was left out.
    EXPECT_EQ(istrlen(decoded), 65535u);
    istrEncodingClose();
}

// ---- debug text ----

TEST_F(Istr, DebugText)
{
    EXPECT_STREQ(istrDebugStr(u"a\t\u20ac"), "a\\011<20ac>");
    EXPECT_STREQ(istrDebugStr(u"x\ufffby"), "xy");
    const IChar units[] = {'a', 0, 'b'};
    // The count decides where the text ends, so a zero unit in the middle is shown as an escape
    // and does not stop the output.
    EXPECT_STREQ(istrDebugStrN(units, 3), "a\\000b");

    struct Case {
        IChar unit;
        size_t expectedLength; // the output stops before the first unit that does not fit
    };
    // A tab takes 4 bytes and the euro sign 6, which gives 499 * 4 = 1996 and 333 * 6 = 1998. A
    // 500th tab would end exactly at 2000 and is left out, although single bytes may fill all
    // 2000.
    const Case limits[] = {{'a', 2000}, {'\t', 1996}, {0x20ac, 1998}};
    for (const Case& c : limits)
    {
        std::u16string text(3000, c.unit);
        EXPECT_EQ(strlen(istrDebugStr(text.c_str())), c.expectedLength) << int(c.unit);
    }
}

// Uses TEST and not the fixture, so no global record is set up. The routines must then fall back
// on something else for settings and buffers, with the same four-digit hexadecimal form that a new
// thread has.
TEST(IstrWithoutGlobalRecord, SettingsAndBuffersStillWork)
{
    ASSERT_EQ(olkGlobalGet(), nullptr);
    char buffer[16];
    EXPECT_EQ(istrtoc(buffer, sizeof(buffer), u"\u20ac"), 0);
    EXPECT_STREQ(buffer, "20ac");
    EXPECT_STREQ(istrDebugStr(u"\u20ac"), "<20ac>");
}
