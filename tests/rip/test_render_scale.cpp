// An export at a resolution draws at that resolution when its output is the
// page at that resolution rounded up to whole pixels: the page is not
// stretched to fill the last, partial column and row, and those are drawn.
#include "rip_support.h"

#include <cstdio>
#include <fstream>

using namespace riptest;

namespace {

// A one-page file of the given size and content, written with its xref.
std::string writePdf(const std::string& path, const char* media, const std::string& content)
{
    std::vector<std::string> objects {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        std::string("<< /Type /Page /Parent 2 0 R /MediaBox [") + media + "] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    std::ofstream(path, std::ios::binary) << quarntest::pdfFromObjects(objects);
    return path;
}

} // namespace

TEST(RenderScale, PartialLastPixelsAreNotStretchedInto)
{
    // A page 100.7 x 50.7 points: 101 x 51 pixels at 72 dpi. A gray page
    // with a black bar from x 90.3 to 91.3: column 90 holds the bar's
    // centre, column 91 does not (stretched by 101 / 100.7 the bar would
    // move to column 91). A bar from y 40.4 to 41.4 lies 9.3 to 10.3 below
    // the page's top, which falls on row 0's top edge: row 9 holds its
    // centre, row 10 does not. The last column and row are drawn.
    TempDir dir;
    std::string pdf = writePdf(dir.path() + "/scale.pdf", "0 0 100.7 50.7",
        "0.5 g 0 0 100.7 50.7 re f 0 g 90.3 0 1 30 re f 0 40.4 80 1 re f");
    std::string out;
    ASSERT_EQ(render({pdf, "0", dir.path() + "/s", "--format", "ppm", "--device", "gray"}, &out, true), 0) << out;
    Ppm p;
    ASSERT_TRUE(readPpm(dir.path() + "/s-0.ppm", &p));
    ASSERT_EQ(p.width, 101);
    ASSERT_EQ(p.height, 51);
    EXPECT_EQ(p.at(90, 25), 0) << "the upright bar";
    EXPECT_EQ(p.at(40, 9), 0) << "the level bar";
    EXPECT_NEAR(p.at(40, 10), 127, 1) << "below the level bar";
    EXPECT_NEAR(p.at(40, 8), 127, 1) << "above the level bar";
    EXPECT_NEAR(p.at(91, 25), 127, 1) << "right of the bar";
    EXPECT_NEAR(p.at(89, 25), 127, 1) << "left of the bar";
    EXPECT_NE(p.at(100, 25), 255) << "the last, partial column is drawn";
    EXPECT_NE(p.at(50, 50), 255) << "the last, partial row is drawn";
}
