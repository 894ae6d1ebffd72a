/*
 * Pins the exact results of the IChar text functions: classes of single UTF-16 units, case
 * mapping, word breaks, list labels, ligatures, HTML entities and UTF-8 checks. Most tests hold a
 * local table of inputs and expected values and run it through one loop, so a new case is usually
 * a new row. Classifier results are compared as the ints 0 and 1, so another non-zero value for
 * "yes" fails. The tests share no data; the one state that outlives a call is the int that
 * istrChangeCase reads and updates through its last argument.
 */
#include "global/core/diag.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "test_support.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

class Ichar : public GlobalTest {};

struct UnitCase {
    IChar unit;
    int expected;
};

} // namespace

// ---- classes ----

TEST_F(Ichar, WhiteSpace)
{
    // The terminator 0 is no space, so a loop that skips spaces stops at the end of a string. The
    // rows sit on the edges: 0x1F is out and 32 in, 0x00A0 in and 0x00A1 out, 0x200D in and 0x200E
    // out.
    const UnitCase cases[] = {
        {0x0085, 1}, {0x00A0, 1}, {0x200E, 0}, // the C1 range and no-break space; not a mark
        {9, 1},      {10, 1},     {13, 1},     {32, 1},     {11, 1},     {0x0080, 1},
        {0x2000, 1}, {0x200D, 1}, {0xFFFE, 1}, {0x3000, 1}, {0x2028, 1}, {0x202F, 1},
        {'a', 0},    {0, 0},      {0x1F, 0},   {0x00A1, 0}, {0xFEFF, 0},
    };
    for (const UnitCase& c : cases)
        EXPECT_EQ(icharIsSpace(c.unit), c.expected) << std::hex << int(c.unit);
}

TEST_F(Ichar, LettersDigitsAndPunctuation)
{
    struct Case {
        IChar unit;
        int alpha, digit, upper, lower, punct;
    };
    const Case cases[] = {
        {'a', 1, 0, 0, 1, 0},
        {'Q', 1, 0, 1, 0, 0},
        {0x00C9, 1, 0, 1, 0, 0}, // É
        {0x00DF, 1, 0, 1, 1, 0}, // ß has no one-unit upper case, so it counts as both
        {0x03C9, 1, 0, 0, 1, 0}, // ω
        {'7', 0, 1, 0, 0, 0},
        {0x0663, 0, 1, 0, 0, 0}, // Arabic-Indic three
        {0x00BD, 0, 0, 0, 0, 1}, // ½ is a number but no decimal digit
        {'!', 0, 0, 0, 0, 1},
        {' ', 0, 0, 0, 0, 0},
        {0x2022, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.unit));
        EXPECT_EQ(icharIsAlpha(c.unit), c.alpha);
        EXPECT_EQ(icharIsDigit(c.unit), c.digit);
        // Alnum has no column because it must equal alpha or digit. For ½ both are 0, so it must
        // be 0 here and 1 for punctuation.
        EXPECT_EQ(icharIsAlnum(c.unit), c.alpha || c.digit);
        EXPECT_EQ(icharIsUpper(c.unit), c.upper);
        EXPECT_EQ(icharIsLower(c.unit), c.lower);
        EXPECT_EQ(icharIsPunct(c.unit), c.punct);
    }
}

TEST_F(Ichar, FixedSets)
{
    // The dashes 0x2010 to 0x2015 count, with 0x2016 just past the end. The minus sign 0x2212 does
    // not.
    const UnitCase hyphens[] = {{'-', 1}, {0xAD, 1}, {0x2010, 1}, {0x2015, 1}, {0x2016, 0}, {0x2212, 0}};
    for (const UnitCase& c : hyphens)
        EXPECT_EQ(icharIsHyphen(c.unit), c.expected) << std::hex << int(c.unit);
    const UnitCase apostrophes[] = {{39, 1}, {180, 1}, {0x2019, 1}, {0x2032, 1}, {0x2018, 0}, {'`', 0}};
    for (const UnitCase& c : apostrophes)
        EXPECT_EQ(icharIsApostrophe(c.unit), c.expected) << std::hex << int(c.unit);
    // Two ranges with inclusive ends, 32 to 591 and 0x1E02 to 0x1EF3, tested on both sides of each
    // end.
    const UnitCase latin[] = {{31, 0}, {32, 1}, {591, 1}, {592, 0}, {0x1E01, 0}, {0x1E02, 1}, {0x1EF3, 1}, {0x1EF4, 0}};
    for (const UnitCase& c : latin)
        EXPECT_EQ(icharIsLatin(c.unit), c.expected) << std::hex << int(c.unit);
    const UnitCase bullets[] = {{'-', 1}, {0x2022, 1}, {0x25CF, 1}, {0xFE0E, 1}, {0x2761, 1}, {'*', 0}, {'o', 0}, {0x2762, 0}};
    for (const UnitCase& c : bullets)
        EXPECT_EQ(icharIsBullet(c.unit), c.expected) << std::hex << int(c.unit);
}

// ---- case ----

TEST_F(Ichar, SimpleCaseMappings)
{
    EXPECT_EQ(icharToLower(u'\u00c9'), u'\u00e9');
    // The upper case of ÿ lies outside Latin-1. Subtracting 0x20, which works for é, would give
    // 0xDF, which is ß.
    EXPECT_EQ(icharToUpper(u'\u00ff'), u'\u0178');
    EXPECT_EQ(icharToUpper(u'\u00df'), u'\u00df') << "one unit maps to one unit";
    EXPECT_EQ(icharToLower(u'\u0130'), u'i');
    // Half of a surrogate pair comes back unchanged, so mapping a string unit by unit cannot break
    // the pair.
    EXPECT_EQ(icharToUpper(0xD83D), 0xD83D);

    std::u16string s = u"ABC \u0394\u00c9";
    istrToLower(s.data());
    EXPECT_EQ(s, u"abc \u03b4\u00e9");
}

TEST_F(Ichar, SetCase)
{
    struct Case {
        const char16_t* source;
        int mode;
        const char16_t* result;
    };
    // Mode 1 raises, 2 lowers, and 3 raises the first letter of a word and lowers the rest. In
    // mode 3 a full stop, a bracket or a digit lets a new word begin, hence "3Rd", but a hyphen
    // does not, hence "X-ray".
    const Case cases[] = {
        {u"hello world.foo", 3, u"Hello World.Foo"},
        {u"hELLO wORLD", 3, u"Hello World"},
        {u"the end of it", 3, u"The End Of It"}, // no small words here
        {u"x-ray (mAX)", 3, u"X-ray (Max)"},
        {u"3rd try", 3, u"3Rd Try"},
        {u"\u00e9t\u00e9", 1, u"\u00c9T\u00c9"},
        {u"MiXeD", 2, u"mixed"},
    };
    for (const Case& c : cases)
    {
        IChar out[64];
        EXPECT_EQ(istrSetCase(out, c.source, c.mode), 0);
        EXPECT_EQ(std::u16string(out), c.result);
    }
    // A mode outside 1 to 3 must leave the output alone. The two refusals differ: 5 gives 2, and 0
    // gives -3.
    IChar untouched[4] = {'q', 0};
    EXPECT_EQ(istrSetCase(untouched, u"abc", 5), 2);
    EXPECT_EQ(istrSetCase(untouched, u"abc", 0), -3);
    EXPECT_EQ(std::u16string(untouched), u"q");
}

TEST_F(Ichar, ChangeCaseTitleKeepsSmallWordsLow)
{
    struct Case {
        const char16_t* source;
        const char16_t* result;
    };
    const Case cases[] = {
        {u"the lord of the rings", u"The Lord of the Rings"},
        {u"The lord", u"The lord"},                       // cased already: left alone
        {u"war and peace", u"War and Peace"},
        {u"salt/pepper", u"Salt/Pepper"},
        {u"theory of everything", u"Theory of Everything"}, // a small word only when whole
        {u"lord OF the rings", u"Lord of the Rings"},
    };
    for (const Case& c : cases)
    {
        IChar out[64];
        // Reset for every row. The rows end in a letter, which leaves 2 behind, and the next row
        // would then start as the middle of a word.
        int state = 1;
        istrChangeCase(out, c.source, 3, &state);
        EXPECT_EQ(std::u16string(out), c.result);
    }
}

TEST_F(Ichar, ChangeCaseCarriesAWordAcrossCalls)
{
    IChar first[16];
    IChar second[16];
    int state = 1;
    istrChangeCase(first, u"big wor", 3, &state);
    EXPECT_EQ(state, 2) << "the call ended inside a word";
    // State 2 makes "LD" the rest of "wor", so it becomes "ld"; the space then starts a new word
    // and gives "Now".
    istrChangeCase(second, u"LD now", 3, &state);
    EXPECT_EQ(std::u16string(first), u"Big Wor");
    EXPECT_EQ(std::u16string(second), u"ld Now");

    IChar out[8];
    istrChangeCase(out, u"abc", 1, &state);
    EXPECT_EQ(std::u16string(out), u"ABC");
    out[0] = 'q';
    istrChangeCase(out, u"abc", 0, &state);
    EXPECT_EQ(out[0], u'q');
}

// ---- word breaks and list labels ----

TEST_F(Ichar, WordBreaksComeFromIcu)
{
    EXPECT_EQ(istrGetWordBreakIndex(u"hello world"), 5);
    EXPECT_EQ(istrGetWordBreakIndex(u"  two"), 2);
    EXPECT_EQ(istrGetWordBreakIndex(u"a"), 1);
    // Empty text gives 1, the same as "a", so a caller that steps by the result must look for the
    // terminator first. Only null gives 0.
    EXPECT_EQ(istrGetWordBreakIndex(u""), 1);
    EXPECT_EQ(istrGetWordBreakIndex(nullptr), 0);
    // Chinese has no spaces: the dictionary finds a word longer than one
    // character and shorter than the sentence.
    const IChar* chinese = u"\u4e2d\u534e\u4eba\u6c11\u5171\u548c\u56fd\u6210\u7acb\u4e86";
    // The exact break depends on ICU's dictionary, so only the bounds are fixed: 2 to 9 for these
    // ten characters.
    int index = istrGetWordBreakIndex(chinese);
    EXPECT_GT(index, 1);
    EXPECT_LT(index, static_cast<int>(istrlen(chinese)));
}

TEST_F(Ichar, RomanNumerals)
{
    struct Case {
        const char16_t* text;
        int index;
    };
    // The index is the numeral's value less one: XIV is 14 and gives 13. A result of 0 is
    // ambiguous, since "i" and text that is no numeral, such as "ivy", both give it.
    const Case cases[] = {
        {u"iv", 3}, {u"XIV.", 13}, {u"ii)", 1}, {u"xlix", 48}, {u"l", 49},
        {u"i", 0}, {u"ivy", 0}, {u"c", 0}, {u"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(istrRomanNumeralIndex(c.text), c.index) << istrDebugStr(c.text);
}

TEST_F(Ichar, ListLabels)
{
    // Declared before the table, which keeps a pointer into it. With 100 units it is just too
    // long; the 99 tested below still pass.
    std::u16string longText(100, u'1');
    struct Case {
        const char16_t* text;
        int label;
    };
    // An opening bracket needs its own closing one, so "(a" and "(a]" fail. A single letter with a
    // closing mark alone, "b)" or "i.", is no label, though "12." and "iii." are. One space may
    // follow "a", but not two.
    const Case cases[] = {
        {u"(iv)", 1}, {u"(b)", 1}, {u"a", 1},  {u"12.", 1}, {u"\u2022", 1}, {u"  [ii] ", 1},
        {u"a ", 1},   {u"iii.", 1}, {u"{ x }", 1},
        {u"b)", 0},   {u"i.", 0},  {u"Note", 0}, {u"()", 0}, {u"(a", 0}, {u"(a]", 0}, {u"a  ", 0},
        {longText.c_str(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(istrIsListLabel(c.text), c.label) << istrDebugStr(c.text);
    EXPECT_EQ(istrIsListLabel(std::u16string(99, u'1').c_str()), 1);
}

// ---- names and tables ----

TEST_F(Ichar, CharacterNames)
{
    EXPECT_STREQ(icharName('A'), "LATIN CAPITAL LETTER A");
    EXPECT_STREQ(icharName(0x20AC), "EURO SIGN");
}

TEST_F(Ichar, Ligatures)
{
    EXPECT_STREQ(getLigatureExpansion(0xFB03), "ffi");
    // The expansion is Latin-1, with 0xB0 as the degree sign. The literal is split because "\xB0C"
    // would be read as one hex escape.
    EXPECT_STREQ(getLigatureExpansion(0x2103), "\xB0" "C");
    EXPECT_STREQ(getLigatureExpansion(0x2079), "9");
    EXPECT_STREQ(getLigatureExpansion(0x02C4), "^");
    EXPECT_EQ(getLigatureExpansion(0x2170), nullptr) << "small roman one is not in the table";
    EXPECT_EQ(getLigatureExpansion('f'), nullptr);

    EXPECT_EQ(takeIstr(expandLigatures(u"o\ufb03ce")), u"office");
    // One unit becomes four here, so the result needs room for four times the source length.
    EXPECT_EQ(takeIstr(expandLigatures(u"\u2167\u2167")), u"VIIIVIII") << "the longest expansion";
    EXPECT_EQ(takeIstr(expandLigatures(u"20\u2103")), u"20\u00b0C");
    EXPECT_EQ(takeIstr(expandLigatures(u"\u00bd")), u"\u00bd");
    // Empty text gives null and not an empty string, so callers must test the result.
    EXPECT_EQ(expandLigatures(u""), nullptr);
    EXPECT_EQ(expandLigatures(nullptr), nullptr);
}

TEST_F(Ichar, HtmlEntityNames)
{
    struct Case {
        const char* name;
        int value;
    };
    // Names are case-sensitive: eacute is 233, Eacute 201, and EACUTE unknown. The markup names
    // amp, lt and quot give 0 like unknown names, which is why the decoder leaves "&amp;" as it
    // stands.
    const Case cases[] = {
        {"eacute", 233}, {"Eacute", 201}, {"nbsp", 160},     {"euro", 8364}, {"hellip", 8230},
        {"circ", 710},   {"tilde", 732},  {"thetasym", 977}, {"rArr", 8658}, {"rarr", 8594},
        {"hearts", 9829}, {"ni", 8715},   {"Yuml", 376},     {"zwj", 8205},
        {"amp", 0},      {"lt", 0},       {"quot", 0},       {"EACUTE", 0},  {"foo", 0}, {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(htmlEntityValue(c.name), c.value) << c.name;
}

TEST_F(Ichar, DecodeHtmlEntitiesInPlace)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Decoding in place works because the UTF-8 is shorter than the reference: "&ni;" has four
    // bytes and becomes three. A reference without its semicolon stays, and after a stray "&" the
    // scan goes on at the next one.
    const Case cases[] = {
        {"caf&eacute;", "caf\xC3\xA9"},
        {"&amp; &foo; &eacute x", "&amp; &foo; &eacute x"},
        {"a&nbsp;b", "a\xC2\xA0" "b"},
        {"&ni;", "\xE2\x88\x8B"},
        {"&&eacute;&", "&\xC3\xA9&"},
        {"&thetasymbol;", "&thetasymbol;"},
        {"&", "&"},
    };
    for (const Case& c : cases)
    {
        std::string s = c.in;
        decodeHtmlEntities(s.data());
        // Compared as C strings, since the std::string keeps its old size after the text in it has
        // shrunk.
        EXPECT_STREQ(s.c_str(), c.out) << c.in;
    }
}

TEST_F(Ichar, WellFormedUtf8)
{
    struct Case {
        const char* bytes;
        int valid;
    };
    // The refused rows lie next to accepted limits: F4 8F BF BF is U+10FFFF and F4 90 80 80 is one
    // more. E0 9F BF would spell U+07FF, which fits in two bytes.
    const Case cases[] = {
        {"", 1},
        {"plain", 1},
        {"caf\xC3\xA9", 1},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9F\x98\x80", 1},
        {"\xF4\x8F\xBF\xBF", 1},
        {"\xEF\xBF\xBF", 1},
        {"\xC3", 0},             // cut short by the end
        {"\xE2\x82", 0},
        {"\xF0\x9F\x98", 0},
        {"\xC0\x80", 0},         // overlong
        {"\xC1\xBF", 0},
        {"\xE0\x9F\xBF", 0},
        {"\xF0\x8F\xBF\xBF", 0},
        {"\xED\xA0\x80", 0},     // surrogate
        {"\xF4\x90\x80\x80", 0}, // beyond U+10FFFF
        {"\xF5\x80\x80\x80", 0},
        {"\x80", 0},
        {"caf\xE9", 0},
        {"\xE2\x28\xA1", 0},
    };
    for (const Case& c : cases)
    {
        // An exact heap copy lets the sanitizer catch a read past the terminator.
        size_t n = strlen(c.bytes);
        std::unique_ptr<char[]> copy(new char[n + 1]);
        memcpy(copy.get(), c.bytes, n + 1);
        EXPECT_EQ(cstrIsValidUTF8(copy.get()), c.valid) << testing::PrintToString(std::string(c.bytes));
    }
}
