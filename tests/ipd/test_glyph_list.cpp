// The glyph-name list and its tables: order and bounds of the list, the
// standard encodings' cells where the PDF standard's footnotes decide, glyph
// names to Unicode and back, the folding of Unicode values into PDFDocEncoding
// text, numeric glyph names and the two appliers of a Differences array.
#include "ipd_support.h"
#include "ipfont.h"
#include "ipglyphlist.h"

#include <vector>

namespace {

class GlyphListTest : public IpdTest
{
protected:
    IPArray* differences(std::initializer_list<IPObj> items)
    {
        IPArray* a = ipArrayCreateInArena(doc, 0, doc->arena);
        for (const IPObj& item : items)
            ipArrayAppend(a, &item);
        return a;
    }
    static std::string text(const char* s) { return s ? s : "(none)"; }
};

TEST_F(GlyphListTest, ListIsSortedByBytesWithNotdefAndBounds)
{
    int n = ipGlyphNameCount();
    ASSERT_GT(n, 4000);
    for (int i = 1; i < n; i++)
        ASSERT_LT(std::strcmp(ipGlyphNameFromIndex(i - 1), ipGlyphNameFromIndex(i)), 0) << i;
    EXPECT_STREQ(ipGlyphNameFromIndex(ipGlyphNotdefIndex()), ".notdef");
    EXPECT_NE(ipGlyphNameFromIndex(n - 1), nullptr);
    EXPECT_EQ(ipGlyphNameFromIndex(n), nullptr);
    EXPECT_EQ(ipGlyphNameFromIndex(-1), nullptr);
    // The pound sign written as its two UTF-8 bytes sorts last.
    EXPECT_STREQ(ipGlyphNameFromIndex(n - 1), "\xc2\xa3");
    // Binary and linear searches agree; the list hands out its own copy.
    int a = ipGlyphIndexFromName("Adieresis");
    ASSERT_GE(a, 0);
    EXPECT_STREQ(ipGlyphFindName("Adieresis"), ipGlyphNameFromIndex(a));
    EXPECT_EQ(ipGlyphFindName("Adieresis"), ipGlyphNameFromIndex(a));
    const char* unknown = "nosuchglyph";
    EXPECT_EQ(ipGlyphFindName(unknown), unknown);
    EXPECT_FALSE(ipGlyphNameKnown(unknown));
    EXPECT_EQ(ipGlyphIndexFromName(nullptr), -1);
}

TEST_F(GlyphListTest, EncodingCellsFollowThePdfStandard)
{
    struct Case {
        int code, column;
        const char* name;
    } cases[] = {
        {0x80, IP_ENC_MACROMAN, "Adieresis"}, {0x80, IP_ENC_WINANSI, "Euro"},
        {0xCA, IP_ENC_MACROMAN, "space"}, // footnote: space twice in MacRoman
        {0xA0, IP_ENC_WINANSI, "space"}, {0xAD, IP_ENC_WINANSI, "hyphen"},
        {0x7F, IP_ENC_WINANSI, "bullet"}, {0x81, IP_ENC_WINANSI, "bullet"}, // codes without a character
        {0x27, IP_ENC_STANDARD, "quoteright"}, {0x27, IP_ENC_WINANSI, "quotesingle"},
        {0x60, IP_ENC_STANDARD, "quoteleft"}, {0xDB, IP_ENC_MACROMAN, "currency"},
        {0xAD, IP_ENC_MACROMAN, nullptr}, // notequal: a Symbol character, not in the Latin set
        {0x18, IP_ENC_PDFDOC, "breve"}, {0x1F, IP_ENC_PDFDOC, "tilde"}, {0xA0, IP_ENC_PDFDOC, "Euro"},
        {0x93, IP_ENC_PDFDOC, "fi"}, {0xAD, IP_ENC_PDFDOC, nullptr}, {0x9F, IP_ENC_PDFDOC, nullptr},
        {0x41, IP_ENC_STANDARD, "A"}, {0xE9, IP_ENC_WINANSI, "eacute"},
        {5, IP_ENC_WINANSI, nullptr}, {256, IP_ENC_WINANSI, nullptr}, // no names below 24 or above 255
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(ipEncodingGlyphName(c.code, c.column)), text(c.name)) << c.code << " in column " << c.column;
    EXPECT_EQ(ipEncodingCodeForName("Euro", IP_ENC_WINANSI), 0x80);
    EXPECT_EQ(ipEncodingCodeForName("Euro", IP_ENC_STANDARD), 0);
    EXPECT_EQ(ipEncodingToMacRoman(0xC4, IP_ENC_WINANSI), 0x80); // Adieresis
    EXPECT_EQ(ipEncodingToMacRoman(0x80, IP_ENC_WINANSI), 0); // Euro: no MacRoman code
    EXPECT_STREQ(ipPDFDocGlyphName(0x8A), "minus");
}

TEST_F(GlyphListTest, BaseEncodingNamesLeaveLowCodesEmpty)
{
    const char* names[256];
    ipFontBaseEncodingNames(names, IP_ENC_WINANSI);
    for (int code = 0; code < 24; code++)
        EXPECT_EQ(names[code], nullptr) << code;
    EXPECT_STREQ(names[0x41], "A");
    // Symbol and ZapfDingbats take the encodings of their built-in metrics.
    ipFontBaseEncodingNames(names, 4);
    EXPECT_STREQ(names[0x61], "alpha");
    ipFontBaseEncodingNames(names, 5);
    EXPECT_STREQ(names[0x21], "a1");
    ipFontBaseEncodingNames(names, 6);
    EXPECT_EQ(names[0x41], nullptr);
}

TEST_F(GlyphListTest, GlyphNamesAndUnicode)
{
    EXPECT_EQ(ipGlyphToUnicode(ipGlyphIndexFromName("AEsmall")), 0xF7E6);
    EXPECT_EQ(ipGlyphToUnicode(ipGlyphIndexFromName("Euro")), 0x20AC);
    EXPECT_EQ(ipGlyphToUnicode(ipGlyphIndexFromName(".notdef")), -1);
    EXPECT_EQ(ipGlyphToUnicode(ipGlyphIndexFromName("a1")), -1); // ZapfDingbats names have no value
    EXPECT_STREQ(ipGlyphNameFromIndex(ipUnicodeToGlyph(0x41)), "A");
    EXPECT_EQ(ipUnicodeToGlyph(0x10FFFF), -1);

    IPFont font {};
    font.nameFormat = 2;
    struct Case {
        const char* name;
        int format;
        int code;
    } cases[] = {
        {"g65", 2, 65}, {"g41", 1, 0x41}, {"g256", 2, -1}, {"C7", 0, 7}, {"x12", 2, -1},
        {"65", 0, 65}, {"300", 0, -1}, {".notdef", 0, -1}, {"A", 0, 0x41}, {"Euro", 0, 0xA0}, // PDFDoc code
        {"bullet", 0, 0x80},
    };
    for (const Case& c : cases) {
        font.nameFormat = static_cast<uint8_t>(c.format);
        EXPECT_EQ(ipFontCodeForGlyphName(&font, c.name), c.code) << c.name;
    }
    font.encoding = 4; // Symbol: the symbol font's own codes
    EXPECT_EQ(ipFontCodeForGlyphName(&font, "alpha"), 0x61);
    EXPECT_TRUE(ipIsOddGlyphName("G1F", 1));
    EXPECT_FALSE(ipIsOddGlyphName("G1F", 0));
    EXPECT_FALSE(ipIsOddGlyphName("G", 0));
    EXPECT_FALSE(ipIsOddGlyphName("G12345", 0));
    EXPECT_TRUE(ipIsNumericName("255"));
    EXPECT_FALSE(ipIsNumericName("256"));
    EXPECT_FALSE(ipIsNumericName(""));
}

TEST_F(GlyphListTest, UnicodeFoldsIntoPdfDocText)
{
    struct Case {
        int unicode;
        int capacity;
        std::string text;
    } cases[] = {
        {0x00E9, 4, "\xE9"}, {0x2074, 4, "4"}, {0x0180, 4, "b"}, {0x0165, 4, ""},
        {0x0142, 4, "\x9B"}, // the single character wins over the run's 'l'
        {0x2162, 4, "III"}, {0x2162, 3, ""}, // a text must be shorter than the capacity
        {0x2153, 4, "1\x87" "3"}, {0x2013, 4, "\x85"}, {0x1E9B, 4, ""}, {0x1E00, 4, "A"},
        {0x217F, 4, "m"}, {0x4E00, 4, ""}, {0x0041, 0, ""},
    };
    for (const Case& c : cases) {
        char out[8] = {};
        int n = ipUnicodeToText(c.unicode, out, c.capacity);
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.text) << std::hex << c.unicode;
    }
}

TEST_F(GlyphListTest, DifferencesAppliedWithGuessedNames)
{
    const char* names[256] = {};
    IPFont font {};
    // Codes set by numbers; codes above 255 and below 0 skipped; unknown names
    // mark the result unless numeric.
    IPArray* a = differences({intObj(32), nameObj("space"), nameObj("exclam"), intObj(65), nameObj("A"),
        intObj(255), nameObj("ydieresis"), nameObj("beyond"), intObj(-3), nameObj("below"), intObj(100),
        nameObj("123")});
    EXPECT_EQ(ipApplyDifferencesGuessed(&font, names, a), 0);
    EXPECT_STREQ(names[32], "space");
    EXPECT_STREQ(names[33], "exclam");
    EXPECT_STREQ(names[65], "A");
    EXPECT_STREQ(names[255], "ydieresis");
    EXPECT_STREQ(names[100], "123");
    EXPECT_EQ(names[0], nullptr);
    EXPECT_EQ(names[34], nullptr);
    // The list's own copy is stored, so names compare by identity.
    EXPECT_EQ(names[65], ipGlyphFindName("A"));

    IPArray* odd = differences({intObj(10), nameObj("uniXYZ"), nameObj("g12")});
    EXPECT_EQ(ipApplyDifferencesGuessed(&font, names, odd), 1);
    EXPECT_STREQ(names[10], "uniXYZ");
    EXPECT_STREQ(names[11], "g12");
}

TEST_F(GlyphListTest, DifferencesOfNumericProgramNamesReadAsBaseCodes)
{
    const char* names[256] = {};
    IPFont font {};
    // Names are cut at the first character that is no word character; without
    // a program holding them, numeric names read through the base column.
    IPArray* a = differences({intObj(65), nameObj("g66"), nameObj("G41"), nameObj("odd-name"), nameObj(".notdef"),
        nameObj("x999")});
    ipApplyDifferences(names, &font, nullptr, a, 2, IP_ENC_WINANSI);
    EXPECT_STREQ(names[65], "B"); // 66 decimal
    EXPECT_STREQ(names[66], "parenright"); // 41 decimal
    EXPECT_STREQ(names[67], "parenright"); // "odd": no number, the last one read
    EXPECT_STREQ(names[68], ".notdef");
    EXPECT_EQ(names[69], nullptr); // 999 is no code
    ipApplyDifferences(names, &font, nullptr, differences({intObj(65), nameObj("G41")}), 1, IP_ENC_WINANSI);
    EXPECT_STREQ(names[65], "A"); // 0x41
    // Styles 4 and 8 apply the names as they are, cut.
    ipApplyDifferences(names, &font, nullptr, differences({intObj(70), nameObj("f_i.liga-x")}), 4, IP_ENC_WINANSI);
    EXPECT_STREQ(names[70], "f_i.liga");
}

} // namespace
