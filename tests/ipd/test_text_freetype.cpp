// What a text object hands to FreeType: codes or Unicode values by the
// font's kind and charmap, and a font's Differences read as Unicode values.
#include "test_content_support.h"

#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "global/files/file.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipglyph.h"
#include "iprawfont.h"
#include "iptext.h"

#include <cstdlib>

namespace {

using namespace contenttest;

class TextFreeTypeTest : public ContentTest
{
protected:
    IPVisText* lastText(IPPage* page)
    {
        IPVisText* last = nullptr;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_TEXT)
                last = static_cast<IPVisText*>(v);
        return last;
    }
    // The values handed to FreeType for a string shown in /F1 of a generated
    // font fixture; "" when something failed (the failure recorded).
    std::vector<int> valuesOf(const char* kind, const std::string& shown, int* sameFlag = nullptr)
    {
        std::string pdf = dir.file(std::string(kind) + ".pdf"), out;
        if (quarntest::run({"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), kind, pdf}, &out, "/dev/null", false) != 0) {
            ADD_FAILURE() << kind << ": " << out;
            return {};
        }
        IPDoc* doc = openPath(pdf);
        IPPage* page = doc ? load(doc, 0) : nullptr;
        if (!page) {
            ADD_FAILURE() << kind << ": " << olkGetErrorMessage();
            return {};
        }
        ipPageGetFirstVisObj(page, nullptr);
        EXPECT_EQ(exec(page, "BT /F1 12 Tf 72 72 Td " + shown + " Tj ET"), 0) << kind;
        IPVisText* t = lastText(page);
        IPFont* font = t ? ipTextGetFont(t) : nullptr;
        if (!font) {
            ADD_FAILURE() << kind << ": no text or font";
            return {};
        }
        IPRawFont* raw = ipFontGetRawFont(font);
        FT_FaceRec_* face = ipFTGetFontFace(doc, font);
        CharString* values = ipFTFontTextChars(raw, font, t, face, sameFlag);
        std::vector<int> v;
        for (int i = 0; values && i < values->count; i++)
            v.push_back(values->records()[i].unicode);
        std::free(values);
        return v;
    }
};

TEST_F(TextFreeTypeTest, CodesOrUnicodeByFontKind)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    // A WinAnsi TrueType font with a Unicode cmap takes Unicode values
    // (0x93 is U+201C); a Type 1 program with Differences and a symbolic
    // descriptor takes its codes; Identity CID TrueType codes are glyph ids.
    EXPECT_EQ(valuesOf("ligatures", "<9366>"), (std::vector<int> {0x201C, 0x66}));
    EXPECT_EQ(valuesOf("type1asm", "<0102>"), (std::vector<int> {1, 2}));
    int same = 1;
    EXPECT_EQ(valuesOf("composites", "<00010002>", &same), (std::vector<int> {1, 2}));
    EXPECT_EQ(same, 0) << "glyph ids 1 and 2 are not the text's Unicode values";
}

TEST_F(TextFreeTypeTest, RememberedBlankGlyphAnswersMatchTheProgram)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    const char* ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    QUARN_NEED_ORACLE(olkFileExists(ttf), "fonts-dejavu-core");
    // A CID font whose codes are glyph ids: codes below 256 are kept on the
    // font record, wider ones in pages made on demand, codes past 65535 not.
    std::string pdf = dir.file("truetype.pdf"), out;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), "truetype", pdf, ttf},
                  &out, "/dev/null", false),
        0)
        << out;
    IPDoc* doc = openPath(pdf);
    IPPage* page = doc ? load(doc, 0) : nullptr;
    ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    ipPageGetFirstVisObj(page, nullptr);
    ASSERT_EQ(exec(page, "BT /F1 12 Tf 72 72 Td <0003> Tj ET"), 0);
    IPVisText* t = lastText(page);
    IPFont* font = t ? ipTextGetFont(t) : nullptr;
    ASSERT_NE(font, nullptr);
    std::vector<int> codes;
    for (int code = 0; code < 700; code++)
        codes.push_back(code);
    for (int code : {2000, 2001, 3000, 3999, 5000, 65535, 65536, 70000})
        codes.push_back(code);
    int blankByProgram = 0, ink = 0;
    for (int round = 0; round < 2; round++) {
        for (int code : codes) {
            int spaceCode = ipFontIsSpaceCode(font, code);
            int program = ipCharHasPath(font, code) == IP_HASPATH_BLANK;
            olkClearError();
            EXPECT_EQ(ipFontGlyphIsBlank(font, code), spaceCode || program ? 1 : 0) << "code " << code;
            blankByProgram += !spaceCode && program;
            ink += !spaceCode && !program;
        }
    }
    EXPECT_GT(blankByProgram, 0);
    EXPECT_GT(ink, 0);
}

TEST_F(TextFreeTypeTest, DifferencesReadAsUnicodeValues)
{
    IPPage* page = read("BT /F1 12 Tf (ABC) Tj ET",
        "<< /Font << /F1 << /Type /Font /Subtype /TrueType /BaseFont /Arial /Encoding << /Differences [65 /Euro "
        "/notaglyphname] >> >> >> >>");
    ASSERT_NE(page, nullptr);
    IPVisText* t = lastText(page);
    ASSERT_NE(t, nullptr);
    CharString* codes = ipTextGetCharString(t);
    ASSERT_NE(codes, nullptr);
    for (int i = 0; i < codes->count; i++)
        codes->records()[i].unicode = 0;
    CharString* out = ipFTApplyDifferences(ipTextGetFont(t), codes);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->count, 3);
    // Euro is named; a name outside the glyph list and an unnamed code stay.
    EXPECT_EQ(out->records()[0].unicode, 0x20AC);
    EXPECT_EQ(out->records()[1].unicode, 0);
    EXPECT_EQ(out->records()[2].unicode, 0);
    EXPECT_EQ(out->records()[1].code, 'B');
    std::free(codes);
    std::free(out);
}

} // namespace
