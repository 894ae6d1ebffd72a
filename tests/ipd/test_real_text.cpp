// Text boxes of fonts seen in files from outside: a Type 3 font whose
// FontMatrix is not a thousandth gets a box of its FontBBox, or without one
// of about an em (an em is what its FontMatrix makes it), never a thousand
// of its own glyph units: a box many ems tall reaches off the page, and
// analysis drops the line as text beyond the page.
#include "test_content_support.h"

#include "ipfont.h"
#include "ipfontunicode.h"

#include <cmath>

namespace {

using namespace contenttest;

class RealTextBoxTest : public ContentTest
{
};

TEST_F(RealTextBoxTest, Type3BoxIsAboutAnEmWhateverItsMatrix)
{
    // FontMatrix x and y scales (a negative y turns glyphs upside down) and FontBBox.
    struct
    {
        const char* a;
        const char* d;
        const char* box;
    } cases[] = {{"0.001", "0.001", "0 0 0 0"}, {"0.01", "0.01", "0 0 0 0"}, {"0.0042", "0.0042", "0 0 0 0"},
        {"0.1", "0.1", "0 0 0 0"}, {"0.01", "0.01", "0 0 80 80"}, {"0.0042", "0.0042", "0 0 200 200"},
        {"0.0001", "0.0001", "0 0 7500 7500"}, {"0.01", "-0.01", "0 20 80 -80"}, {"0.01", "-0.01", "0 0 0 0"},
        {"0.00048828125", "-0.00048828125", "0 508 2556 -1898"}};
    for (const auto& c : cases) {
        std::string m = std::string(c.a) + " 0 0 " + c.d;
        std::string resources = "<< /Font << /T3 << /Type /Font /Subtype /Type3 /FontBBox [" + std::string(c.box)
            + "] /FontMatrix [" + m + " 0 0] /CharProcs << /a 10 0 R >>"
              " /Encoding << /Differences [97 /a] >> /FirstChar 97 /LastChar 97 /Widths [50] >> >> >>";
        std::map<int, std::string> objects {{10, streamBody("", "50 0 d0 0 0 40 40 re f")}};
        IPPage* page = read("BT /T3 20 Tf 100 700 Td (aaa) Tj ET", resources, objects);
        ASSERT_NE(page, nullptr);
        IPVis* text = nullptr;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v && !text; v = v->next)
            if (v->kind == IP_VIS_TEXT)
                text = v;
        ASSERT_NE(text, nullptr) << "matrix " << m << " box " << c.box;
        float height = text->bbox.top - text->bbox.bottom;
        // The baseline inside, most of the box above it, the box between
        // 0.8 and 1.5 ems of 20 pt.
        EXPECT_GE(height, 16.0f) << "matrix " << m << " box " << c.box;
        EXPECT_LE(height, 30.0f) << "matrix " << m << " box " << c.box;
        EXPECT_LT(text->bbox.bottom, 700.0f) << "matrix " << m << " box " << c.box;
        EXPECT_GT(text->bbox.top - 700.0f, 700.0f - text->bbox.bottom) << "matrix " << m << " box " << c.box;
    }
}

// A positioning space (0xFFFE) is as wide as the font's space; a font that
// has none (word gaps set by positioning, as TeX sets them) still gives it
// room, so words laid out again keep apart.
TEST_F(RealTextBoxTest, PositioningSpaceTakesRoomInAFontWithoutASpace)
{
    const struct
    {
        std::string widths;
        float expected;
    } rows[] = {{"/FirstChar 65 /LastChar 66 /Widths [600 600]", 270},
        {"/FirstChar 32 /LastChar 32 /Widths [333]", 333}};
    for (const auto& r : rows) {
        std::string resources = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + r.widths
            + " /Encoding /WinAnsiEncoding >> >> >>";
        IPPage* page = read("BT /F1 10 Tf 100 700 Td (AB) Tj ET", resources, {});
        ASSERT_NE(page, nullptr);
        IPVisText* text = nullptr;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v && !text; v = v->next)
            if (v->kind == IP_VIS_TEXT)
                text = static_cast<IPVisText*>(v);
        ASSERT_NE(text, nullptr) << r.widths;
        auto* font = static_cast<IPFont*>(text->font);
        EXPECT_NEAR(ipFontGetCharWidth(font, 0xFFFE, 32, nullptr, nullptr), r.expected, 0.01) << r.widths;
    }
}

} // namespace
