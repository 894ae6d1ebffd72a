// Text boxes of fonts seen in files from outside: a Type 3 font whose
// FontMatrix is not a thousandth gets a box of its FontBBox, or without one
// of about an em (an em is what its FontMatrix makes it), never a thousand
// of its own glyph units: a box many ems tall reaches off the page, and
// analysis drops the line as text beyond the page.
#include "test_content_support.h"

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

} // namespace
