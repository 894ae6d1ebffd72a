// Codes and Unicode: PDFDocEncoding text, CID widths from W, decoding through
// ToUnicode (control characters, ligatures, several units), symbol fonts,
// Dingbats, codes for characters and their cached answers, glyph names of
// special codes, combining marks and fonts found by name.
#include "test_content_support.h"

#include "global/maps/olkinputmap.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontlist.h"
#include "ipfontunicode.h"
#include "ipresdict.h"
#include "ipsettings.h"
#include "iptext.h"

#include <cstdlib>

namespace {

using namespace contenttest;

// Gives the units as four-digit hex numbers with a space between them, so that a failed comparison
// can be read: {0x02D8, 0x41, 0} becomes "02D8 0041". A null pointer and an empty string both give
// "".
std::string units(const IChar* s)
{
    std::string out;
    char buffer[8];
    for (; s && *s; s++) {
        std::snprintf(buffer, sizeof buffer, "%s%04X", out.empty() ? "" : " ", static_cast<unsigned>(*s));
        out += buffer;
    }
    return out;
}

// Wraps bfchar or bfrange sections in a complete CMap. The codespace is one byte wide, <00> to
// <FF>, so the source codes in mappings must be one byte too, and each section must carry its own
// count, as in "2 beginbfchar ... endbfchar".
std::string toUnicodeStream(const std::string& mappings)
{
    std::string body = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap"
                       " /CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def"
                       " /CMapName /T def 1 begincodespacerange <00> <FF> endcodespacerange "
        + mappings + " endcmap CMapName currentdict /CMap defineresource pop end end";
    return streamBody("", body);
}

class TextUnicodeTest : public ContentTest
{
protected:
    // The font of the page's resource name (the page read first).
    IPFont* font(IPPage* page, const char* name)
    {
        // Two steps: the page's resources give the font's dictionary, then the document gives the
        // IPFont for it. A name the page lacks gives null, which the tests assert against before
        // using the font.
        IPDict* dict = ipPageGetFont(page, ipNameIntern(name));
        return dict ? ipDocGetFont(page->doc, dict, nullptr) : nullptr;
    }
};

TEST_F(TextUnicodeTest, PdfDocTextBytes)
{
    struct Case {
        std::string bytes;
        const char* expected;
    };
    // 0x18 and 0x80 to 0xA0 are where PDFDocEncoding departs from Latin-1. 0x9F has no character
    // there and keeps its own value, as 0x41 does. The UTF-16 cases give their length, because a
    // string built from a plain literal would end at the first zero byte.
    const Case cases[] = {
        {"\x18\x41\x9f", "02D8 0041 009F"},
        {"\x80", "2022"},
        {"\xa0", "20AC"},
        {"\x1f", "007E"},
        {"\x93\x9a", "FB01 0131"},
        {std::string("\xfe\xff\x00\x41\x00\x80", 6), "0041 0080"}, // UTF-16BE is taken as it is
        {std::string("\xff\xfe\x41\x00\x80\x00", 6), "0041 2022"}, // UTF-16LE goes through the table
        {"", ""},
    };
    for (const Case& c : cases) {
        // The length is passed since the bytes may hold zeros. Empty input must still give an
        // allocated, empty string and not null. The caller frees the result.
        IChar* s = ipICharFromPDFDoc(c.bytes.data(), static_cast<int>(c.bytes.size()));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(units(s), c.expected) << c.expected;
        std::free(s);
    }
    // The reverse lookup gives -1 for 'A', although its byte in PDFDocEncoding is 0x41, so -1 does
    // not mean that a character cannot be encoded.
    EXPECT_EQ(ipPDFDocFromUnicode(0x2022), 0x80);
    EXPECT_EQ(ipPDFDocFromUnicode(0x20AC), 0xA0);
    EXPECT_EQ(ipPDFDocFromUnicode(0x41), -1);
    // Without an arena the string comes from the heap. The conversion returns a second string and
    // leaves this one to its owner, so both are freed below.
    CharString* in = ipCharStringAlloc(nullptr, 2);
    in->records()[0].code = in->records()[0].unicode = 0x41;
    in->records()[1].code = in->records()[1].unicode = 0x93;
    CharString* out = ipCharStringFromPDFDoc(in);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->count, 2);
    EXPECT_EQ(out->records()[1].unicode, 0xFB01);
    // The code is replaced along with the Unicode value: 0x93 must not survive in either field.
    EXPECT_EQ(out->records()[1].code, 0xFB01);
    std::free(in);
    std::free(out);
}

TEST_F(TextUnicodeTest, CidWidthsFromW)
{
    // W uses both of its forms: "1 [500.7 600]" lists widths for CIDs 1 and 2, and "10 20 300"
    // gives 300 to CIDs 10 through 20, both ends included. There is no DW, so other CIDs take the
    // default of 1000.
    std::map<int, std::string> objects {
        {10,
            "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [11 0 R] >>"},
        {11,
            "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe)"
            " /Ordering (Identity) /Supplement 0 >> /W [1 [500.7 600] 10 20 300] >>"},
    };
    IPPage* page = read("", "<< /Font << /F 10 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    IPFont* f = font(page, "F");
    ASSERT_NE(f, nullptr) << olkGetErrorMessage();
    struct Case {
        int cid;
        int width;
        int missing;
    };
    // 500.7 is cut to 500, not rounded up to 501. CIDs 3 and 21 lie just past the list and the
    // range, so they get the default width and are reported as missing.
    const Case cases[] = {{1, 500, 0}, {2, 600, 0}, {10, 300, 0}, {15, 300, 0}, {21, 1000, 1}, {3, 1000, 1}};
    for (const Case& c : cases) {
        // Starts at a value that is neither answer, so a call that fails to set it is noticed.
        int missing = -1;
        EXPECT_EQ(ipFontGetCIDWidth(f, c.cid, &missing, nullptr), c.width) << c.cid;
        EXPECT_EQ(missing, c.missing) << c.cid;
    }
    // Two-byte codes of the Identity encoding.
    IPPage* shown = read("BT /F 10 Tf <00010002> Tj ET", "<< /Font << /F 10 0 R >> >>", objects);
    ASSERT_NE(shown, nullptr);
    IPVis* v = ipPageGetFirstVisObj(shown, nullptr);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(ipTextGetNumChars(v), 2);
    OLKPoint end;
    ipCharGetPoints(&static_cast<IPVisText*>(v)->chars->records()[1], nullptr, &end);
    // (500 + 600) / 1000 * 10 = 11. The tolerance is tight enough to show the cut width at work:
    // with 500.7 the end would be at 11.007.
    EXPECT_NEAR(end.x, 11, 0.001); // 500 + 600 at size 10
}

TEST_F(TextUnicodeTest, ToUnicodeTexts)
{
    // The mappings cover one case each: 0x41 to a control character, 0x42 to the two characters
    // "fi", 0x43 to the three characters "abc", and 0x44 to a plain "A".
    std::map<int, std::string> objects {
        {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 11 0 R >>"},
        {11,
            toUnicodeStream(
                "4 beginbfchar <41> <0007> <42> <00660069> <43> <006100620063> <44> <0041> endbfchar")},
    };
    IPPage* page = read("", "<< /Font << /F 10 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    IPFont* f = font(page, "F");
    ASSERT_NE(f, nullptr);
    // A control character reads as a space and is not cached.
    EXPECT_EQ(ipFontGetUnicode(f, 0x41), 32);
    // The cache is filled by the lookup, so it can only be examined after the call above. A zero
    // entry stands for no stored answer.
    EXPECT_EQ(f->unicodeCache[0x41], 0);
    EXPECT_EQ(ipFontGetUnicode(f, 0x44), 0x41);
    EXPECT_EQ(f->unicodeCache[0x44], 0x41);
    // fi is one ligature record; three characters share the code's extent.
    CharString* codes = ipCharStringAlloc(nullptr, 2);
    codes->records()[0].code = codes->records()[0].unicode = 0x42;
    codes->records()[1].code = codes->records()[1].unicode = 0x43;
    // Only the second record needs an extent: 9 units wide, so that each of its three characters
    // should get 3.
    OLKPoint a {0, 0}, b {9, 0};
    ipCharSetPoints(&codes->records()[1], &a, &b);
    CharString* decoded = ipFontDecodeChars(f, codes);
    ASSERT_NE(decoded, nullptr);
    // One record for the ligature and three for "abc".
    ASSERT_EQ(decoded->count, 4);
    EXPECT_EQ(decoded->records()[0].unicode, 0xFB01);
    std::string parts;
    for (int i = 1; i < 4; i++) {
        OLKPoint s, e;
        ipCharGetPoints(&decoded->records()[i], &s, &e);
        parts += std::string(1, static_cast<char>(decoded->records()[i].unicode)) + num(s.x) + "-" + num(e.x)
            + " ";
        // The split records all keep the code they came from, so the original code can still be
        // recovered from any of them.
        EXPECT_EQ(decoded->records()[i].code, 0x43);
    }
    EXPECT_EQ(parts, "a0-3 b3-6 c6-9 ");
    std::free(codes);
    std::free(decoded);
    // The string form folds "f" and "i" into the ligature too, giving one unit instead of 0066
    // 0069. The caller frees it.
    IChar* text = ipFontGetUnicodeStr(f, 0x42);
    EXPECT_EQ(units(text), "FB01");
    std::free(text);
}

TEST_F(TextUnicodeTest, SymbolFontsAndDingbats)
{
    // W is a symbol font without an Encoding, while M and A are the same font with one. Z relies
    // on the built-in encoding of ZapfDingbats. D is an ordinary font whose Differences start at
    // 65, so a20 is code 65 and uni20AC is code 66.
    std::map<int, std::string> objects {
        {10, "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings-Regular /FirstChar 32 /LastChar 255 >>"},
        {11, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>"},
        {12,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Foo /Encoding << /Differences [65 /a20 /uni20AC "
            "/f_i.alt]"
            " >> >>"},
        {13,
            "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings-Regular /FirstChar 32 /LastChar 255"
            " /Encoding /MacRomanEncoding >>"},
        {14,
            "<< /Type /Font /Subtype /TrueType /BaseFont /Wingdings-Regular /FirstChar 32 /LastChar 255"
            " /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [65 /bullet] >> >>"},
    };
    IPPage* page
        = read("", "<< /Font << /W 10 0 R /Z 11 0 R /D 12 0 R /M 13 0 R /A 14 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    IPFont* w = font(page, "W");
    ASSERT_NE(w, nullptr);
    // Codes of a symbol font are their own values, glyph names aside.
    EXPECT_EQ(ipFontGetUnicode(w, 0xB7), 0xB7);
    EXPECT_EQ(ipFontGetUnicode(w, 0x4A), 0x4A);
    IPFont* z = font(page, "Z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(ipFontGetUnicode(z, '8'), 0x2718);
    EXPECT_EQ(ipFontGetUnicode(z, 0x21), 0x2701);
    IPFont* d = font(page, "D");
    ASSERT_NE(d, nullptr);
    // The Dingbats name a20 is understood even though the font is not ZapfDingbats. The uniXXXX
    // name on the next code is read from its hex digits.
    EXPECT_EQ(ipFontGetUnicode(d, 65), 0x2714);
    EXPECT_EQ(ipFontGetUnicode(d, 66), 0x20AC);
    // A symbol font whose Encoding names a base encoding reads its codes by
    // that encoding's glyph names, as readers do.
    IPFont* m = font(page, "M");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ipFontGetUnicode(m, 0xA8), 0xAE); // registered in MacRoman
    EXPECT_EQ(ipFontGetUnicode(m, 0xFE), 0x02DB); // ogonek
    EXPECT_EQ(ipFontGetUnicode(m, 0x4A), 0x4A);
    IPFont* a = font(page, "A");
    ASSERT_NE(a, nullptr);
    // Code 0x80 shows that BaseEncoding is used, and code 65 that Differences override it: WinAnsi
    // alone would give 'A'.
    EXPECT_EQ(ipFontGetUnicode(a, 0x80), 0x20AC); // Euro in WinAnsi
    EXPECT_EQ(ipFontGetUnicode(a, 65), 0x2022);
}

TEST_F(TextUnicodeTest, CodesForCharacters)
{
    // Font Z has explicit widths starting at code 32, and the first of them is 0, so its space has
    // no width.
    std::map<int, std::string> objects {
        {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {11,
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 65 /Widths [0"
            " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 600] >>"},
    };
    IPPage* page = read("", "<< /Font << /F 10 0 R /Z 11 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    IPFont* f = font(page, "F");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ipFontMapUnicode(f, 'A', 0), 'A');
    EXPECT_EQ(ipFontMapUnicode(f, 0x2022, 0), 0xB7); // bullet in the standard encoding
    // A character the font lacks: -1 both times, the second from the table.
    olkClearError();
    EXPECT_EQ(ipFontMapUnicode(f, 0x4E2D, 0), -1);
    EXPECT_EQ(olkGetError(), OLK_E_NOT_AVAILABLE);
    // Checked with ASSERT because the next line indexes the table: the failed lookup must have
    // grown it past 0x4E2D and stored -1 there.
    ASSERT_GT(f->unicodeToCodeSize, 0x4E2D);
    EXPECT_EQ(f->unicodeToCode[0x4E2D], -1);
    // Cleared again so that the check below can tell a remembered failure, which raises no error,
    // from a fresh one.
    olkClearError();
    EXPECT_EQ(ipFontMapUnicode(f, 0x4E2D, 0), -1);
    EXPECT_EQ(olkGetError(), 0); // answered from the table
    EXPECT_LE(f->unicodeToCodeSize, 65536);
    // The first value beyond 16 bits, and so beyond the largest size the table may have.
    EXPECT_EQ(ipFontMapUnicode(f, 0x10000, 0), -1);
    // A space of zero width is a positioned space.
    IPFont* z = font(page, "Z");
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(ipFontMapUnicode(z, ' ', 1), -1);
    int needs = -1;
    // A nonzero answer refuses the character. 0xFFFE, the value of a space made by positioning, is
    // accepted although no glyph stands behind it.
    EXPECT_NE(ipFontCheckChar(z, 0x4E2D, nullptr, &needs, 0), 0);
    EXPECT_EQ(ipFontCheckChar(z, 0xFFFE, nullptr, &needs, 0), 0);
    char name[32];
    // 0xFFFE is named like an ordinary space, and a value the font has no name for becomes
    // "notdef", so the buffer is filled in all three cases.
    ipFontCodeNameOrNotdef(f, 0xFFFE, name, sizeof name);
    EXPECT_STREQ(name, "space");
    ipFontCodeNameOrNotdef(f, 'A', name, sizeof name);
    EXPECT_STREQ(name, "A");
    ipFontCodeNameOrNotdef(f, 0x1234, name, sizeof name);
    EXPECT_STREQ(name, "notdef");
}

TEST_F(TextUnicodeTest, WidthsByCode)
{
    IPPage* page = read("", "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    ASSERT_NE(page, nullptr);
    IPFont* f = font(page, "F");
    ASSERT_NE(f, nullptr);
    int missing = -1;
    // The font has no Widths, so 667 comes from the standard metrics of Helvetica's A. The lookup
    // also leaves the width in the cache under the code.
    EXPECT_FLOAT_EQ(ipFontGetCharWidth(f, 'A', 'A', &missing, nullptr), 667);
    EXPECT_EQ(missing, 0);
    EXPECT_FLOAT_EQ(f->widthCache[static_cast<unsigned char>('A')], 667);
    // A null font is allowed and has zero width.
    EXPECT_FLOAT_EQ(ipFontGetCharWidth(nullptr, 'A', 'A', &missing, nullptr), 0);
    // The set is not the same as Unicode's own class of marks: the dotted circle 0x25CC counts
    // here, while the Hebrew point 0x05B9 does not.
    EXPECT_TRUE(ipIsCombiningMark(0x05B0));
    EXPECT_TRUE(ipIsCombiningMark(0x25CC));
    EXPECT_TRUE(ipIsCombiningMark(0x0E31));
    EXPECT_FALSE(ipIsCombiningMark(0x0041));
    EXPECT_FALSE(ipIsCombiningMark(0x05B9));
    EXPECT_EQ(ipLigatureToUnicode("fi"), 0xFB01);
    EXPECT_EQ(ipLigatureToUnicode("ffl"), 0xFB04);
    EXPECT_EQ(ipLigatureToUnicode("xyz"), -1);
    // The ligature table also holds fractions, here one third.
    EXPECT_STREQ(ipUnicodeToLigature(0x2153), "1/3");
}

TEST_F(TextUnicodeTest, FontsByName)
{
    IPPage* page
        = read("", "<< /Font << /F << /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Courier >> >> >>");
    ASSERT_NE(page, nullptr);
    IPFont* f = font(page, "F");
    ASSERT_NE(f, nullptr);
    // The subset prefix "ABCDEF+" is ignored in the comparison, so the plain name finds the very
    // font the page loaded.
    EXPECT_EQ(ipDocFindFontByName(page->doc, "Courier", 0, 0), f);
    // No font of the page has this name. The document makes one for a standard name, and the
    // second call must return the same object.
    IPFont* h = ipDocFindFontByName(page->doc, "Helvetica", 0, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ipDocFindFontByName(page->doc, "Helvetica", 0, 0), h); // made once
    EXPECT_EQ(ipDocFindFontByName(page->doc, "NoSuchFont", 0, 0), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_DOES_NOT_EXIST);
}

} // namespace

namespace {

class UserMapTest : public TextUnicodeTest
{
protected:
    // The encoding map is set for the whole library and not for one document, so it is detached
    // before it is freed. Otherwise later tests would decode through freed memory.
    void TearDown() override
    {
        ipSetFontEncodingMap(nullptr);
        olkInputMapFree(map);
        TextUnicodeTest::TearDown();
    }
    // Kept in the fixture because a failed ASSERT leaves the test body at once, and TearDown must
    // still be able to release the map.
    InputMap* map = nullptr;
};

TEST_F(UserMapTest, TheUsersMapComesBeforeToUnicode)
{
    map = olkInputMapCreate();
    ASSERT_NE(map, nullptr);
    const IChar q[] = {'Q', 0}, xy[] = {'x', 'y', 0};
    int created = 0;
    // An entry is keyed by font name and code, and its text may be longer than one character: 0x42
    // reads as "xy".
    ASSERT_EQ(olkInputMapSetChar(map, "Helvetica", 0x41, q, &created), 0);
    ASSERT_EQ(olkInputMapSetChar(map, "Helvetica", 0x42, xy, &created), 0);
    ipSetFontEncodingMap(map);
    // ToUnicode disagrees with the map on 0x41 ("Z" against "Q") and is alone in covering 0x44.
    // Neither covers 0x43. The Times-Roman font shares the stream but has no entry in the map.
    std::map<int, std::string> objects {
        {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 11 0 R >>"},
        {11, toUnicodeStream("2 beginbfchar <41> <005A> <44> <0057> endbfchar")},
        {12, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 11 0 R >>"},
    };
    IPPage* page = read("", "<< /Font << /F 10 0 R /T 12 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    IPFont* f = font(page, "F");
    ASSERT_NE(f, nullptr);
    // Code: what it reads as; the map's codes first, ToUnicode for the ones
    // it lacks, then glyph names. Another font's name is not mapped.
    CharString* codes = ipCharStringAlloc(nullptr, 4);
    const int in[] = {0x41, 0x42, 0x43, 0x44};
    for (int i = 0; i < 4; i++)
        codes->records()[i].code = codes->records()[i].unicode = static_cast<uint16_t>(in[i]);
    CharString* decoded = ipFontDecodeChars(f, codes);
    ASSERT_NE(decoded, nullptr);
    std::string text;
    for (int i = 0; i < decoded->count; i++)
        text += static_cast<char>(decoded->records()[i].unicode);
    // 0x41 gives Q, 0x42 gives x and y, 0x43 gives C by its glyph name, and 0x44 gives W from
    // ToUnicode: five records from four codes.
    EXPECT_EQ(text, "QxyCW");
    std::free(decoded);
    decoded = ipFontDecodeChars(font(page, "T"), codes);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->records()[0].unicode, 'Z');
    std::free(decoded);
    std::free(codes);
    // Typing: the map's code for its text; a ToUnicode answer the map
    // contradicts is dropped.
    EXPECT_EQ(ipFontMapUnicode(f, 'Q', 0), 0x41);
    // Returning 0x41 for 'Z' would put in a code that then reads as "Q".
    EXPECT_NE(ipFontMapUnicode(f, 'Z', 0), 0x41);
    EXPECT_EQ(ipFontMapUnicode(f, 'W', 0), 0x44);
}

TEST_F(TextUnicodeTest, TfInNamesOnlyModeRecordsTheNameAlone)
{
    IPPage* page = read("", "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    ASSERT_NE(page, nullptr);
    // Cleared first, so that a null font after the operators proves that Tf loaded none.
    page->gstate.font = nullptr;
    page->parseContext->fontNamesOnly = 1;
    // /Missing is not among the page's fonts, yet the operators succeed: in this mode the name is
    // not looked up. The last Tf decides both name and size.
    EXPECT_EQ(exec(page, "/F1 7 Tf /Missing 9 Tf"), 0);
    EXPECT_STREQ(page->gstate.fontName, "Missing");
    EXPECT_FLOAT_EQ(page->gstate.fontSize, 9);
    EXPECT_EQ(page->gstate.font, nullptr); // nothing loaded
    // With the mode off again, the same operator loads the font as well as recording its name.
    page->parseContext->fontNamesOnly = 0;
    EXPECT_EQ(exec(page, "/F1 7 Tf"), 0);
    EXPECT_NE(page->gstate.font, nullptr);
    EXPECT_STREQ(page->gstate.fontName, "F1");
}

} // namespace
