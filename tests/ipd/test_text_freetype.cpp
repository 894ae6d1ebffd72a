// What a text object hands to FreeType: codes or Unicode values by the
// font's kind and charmap, and a font's Differences read as Unicode values.
#include "test_content_support.h"

#include "tests/common/process.h"
#include "ipfont.h"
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
