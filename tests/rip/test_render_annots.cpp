// The renderer's annotation pass: which annotations it draws, by kind and
// flags, on the screen, into image files and on paper; and where and how a
// page's annotation appearances land in quarntool render's output.
#include "rip/ripprivate.h"
#include "rip_support.h"

#include <gtest/gtest.h>

using namespace riptest;

namespace {

TEST(RenderAnnotsChoice, KindsAndFlagsDecideWhatIsDrawn)
{
    const uint32_t hidden = 2, print = 4, noView = 32;
    const struct {
        int kind;
        uint32_t flags, exportMode, printing;
        bool drawn;
        const char* what;
    } cases[] = {
        {RIP_ANNOT_STAMP, 0, 0, 0, true, "a stamp on the screen"},
        {RIP_ANNOT_HIGHLIGHT, 0, 1, 0, true, "a highlight in an image file"},
        {RIP_ANNOT_NOTE, 0, 0, 0, false, "a note on the screen is the view's note object"},
        {RIP_ANNOT_NOTE, 0, 1, 0, true, "a note in an image file"},
        {RIP_ANNOT_LINK, print, 1, 0, false, "a link"},
        {RIP_ANNOT_POPUP, print, 1, 0, false, "a popup"},
        {RIP_ANNOT_WIDGET, print, 1, 0, false, "a widget"},
        {0, print, 1, 0, false, "an unknown kind"},
        {RIP_ANNOT_STAMP, hidden | print, 1, 1, false, "hidden, even with the print flag"},
        {RIP_ANNOT_STAMP, noView, 1, 0, false, "no-view in an image file"},
        {RIP_ANNOT_STAMP, noView | print, 1, 1, true, "no-view on paper with the print flag"},
        {RIP_ANNOT_STAMP, 0, 1, 1, false, "on paper without the print flag"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ripAnnotIsDrawn(c.kind, c.flags, c.exportMode, c.printing), c.drawn) << c.what;
}

// A 300 x 300 page: a black bar across y 100..120 under everything, and
// annotations, each with an appearance stream drawn in its colour:
//   A Square at 10..60 x 200..250, BBox from the origin (red);
//   B Square at 80..130 x 200..250 whose BBox is its page rectangle, no Matrix (green);
//   C Square at 150..200 x 200..250, hidden (F 2) (red);
//   D Highlight at 10..110 x 90..130 over the bar, its AP plain yellow fill;
//   E Square at 150..200 x 20..70, CA 0.5 (blue);
//   F Square at 220..270 x 200..250 whose BBox is half its rectangle's size (red);
//   G Square at 220..270 x 20..70 whose drawing runs 15 to 30 units past its
//     BBox on every side (blue): the box clips it.
const char* const kAnnotPage = R"(
import sys, pikepdf
from pikepdf import Array, Dictionary, Name
pdf = pikepdf.new()
pdf.add_blank_page(page_size=(300, 300))
page = pdf.pages[0]
page.obj.Contents = pdf.make_stream(b"0 g 0 100 300 20 re f\n")
annots = []
def add(subtype, rect, colour, bbox, **extra):
    box = (bbox[0], bbox[1], bbox[2] - bbox[0], bbox[3] - bbox[1])
    body = extra.pop('body', None) or ("%g %g %g rg %g %g %g %g re f" % (tuple(colour) + box)).encode()
    ap = pikepdf.Stream(pdf, body, Type=Name.XObject, Subtype=Name.Form, BBox=bbox)
    d = Dictionary(Type=Name.Annot, Subtype=Name('/' + subtype), Rect=rect, C=colour, F=extra.pop('F', 4),
                   AP=Dictionary(N=ap))
    for k, v in extra.items():
        d[Name('/' + k)] = v
    annots.append(pdf.make_indirect(d))
add('Square', [10, 200, 60, 250], [1, 0, 0], [0, 0, 50, 50])
add('Square', [80, 200, 130, 250], [0, 1, 0], [80, 200, 130, 250])
add('Square', [150, 200, 200, 250], [1, 0, 0], [0, 0, 50, 50], F=6)
add('Highlight', [10, 90, 110, 130], [1, 1, 0], [0, 0, 100, 40],
    QuadPoints=[10, 130, 110, 130, 10, 90, 110, 90])
add('Square', [150, 20, 200, 70], [0, 0, 1], [0, 0, 50, 50], CA=0.5)
add('Square', [220, 200, 270, 250], [1, 0, 0], [0, 0, 25, 25])
add('Square', [220, 20, 270, 70], [0, 0, 1], [0, 0, 50, 50], body=b"0 0 1 rg -30 -15 110 80 re f")
page.obj.Annots = Array(annots)
pdf.save(sys.argv[1])
)";

TEST(RenderAnnotsPass, AppearancesLandInTheirRectangles)
{
    if (!havePikepdf())
        GTEST_SKIP() << "pikepdf missing";
    TempDir dir;
    std::string pdf = dir.file("annots.pdf");
    ASSERT_EQ(quarntest::python(kAnnotPage, {pdf}), 0);
    std::string original = quarntest::readFile(pdf);
    std::string with = dir.path() + "/with", without = dir.path() + "/without";
    ASSERT_EQ(render({pdf, "0", with, "--format", "ppm"}), 0);
    ASSERT_EQ(render({pdf, "0", without, "--format", "ppm", "--no-annotations"}), 0);
    Ppm on, off;
    ASSERT_TRUE(readPpm(with + "-0.ppm", &on));
    ASSERT_TRUE(readPpm(without + "-0.ppm", &off));
    ASSERT_EQ(on.width, 300);
    ASSERT_EQ(on.height, 300);
    // A pixel at page point (x, y), as R G B.
    auto rgb = [](const Ppm& p, int x, int y) {
        int row = p.height - 1 - y;
        return std::vector<int> {p.at(x, row, 0), p.at(x, row, 1), p.at(x, row, 2)};
    };
    auto near = [](const std::vector<int>& got, std::vector<int> want) {
        for (int k = 0; k < 3; k++)
            if (std::abs(got[k] - want[k]) > 24)
                return false;
        return true;
    };
    using V = std::vector<int>;
    const struct {
        int x, y;
        V withAnnots;
        const char* what;
    } cases[] = {
        {35, 225, V {255, 0, 0}, "a box from the origin, in its rectangle"},
        {5, 225, V {255, 255, 255}, "nothing left of it"},
        {105, 225, V {0, 255, 0}, "a box written as the page rectangle, in its rectangle"},
        {175, 225, V {255, 255, 255}, "a hidden annotation is not drawn"},
        {60, 95, V {255, 255, 0}, "a highlight over white paper"},
        {60, 110, V {0, 0, 0}, "a highlight multiplies: the bar under it stays black"},
        {175, 45, V {128, 128, 255}, "CA 0.5 draws the appearance at half strength"},
        {265, 245, V {255, 0, 0}, "a box half the rectangle's size is fitted to it"},
        {245, 45, V {0, 0, 255}, "a drawing beyond its box shows inside it"},
        {210, 45, V {255, 255, 255}, "nothing of it left of the box"},
        {245, 80, V {255, 255, 255}, "nothing of it above the box"},
        {245, 10, V {255, 255, 255}, "nothing of it below the box"},
        {285, 45, V {255, 255, 255}, "nothing of it right of the box"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(near(rgb(on, c.x, c.y), c.withAnnots))
            << c.what << ": " << rgb(on, c.x, c.y)[0] << "," << rgb(on, c.x, c.y)[1] << "," << rgb(on, c.x, c.y)[2];
        // Without annotations only the page's own bar shows.
        V page = c.y >= 100 && c.y < 120 ? V {0, 0, 0} : V {255, 255, 255};
        EXPECT_TRUE(near(rgb(off, c.x, c.y), page)) << "--no-annotations: " << c.what;
    }
    // Drawn in bands of a few rows, every band boundary crossing the
    // annotations, the page is the same as drawn at once.
    std::string banded = dir.path() + "/banded";
    ASSERT_EQ(render({pdf, "0", banded, "--format", "ppm", "--band-kb", "4"}), 0);
    EXPECT_EQ(quarntest::readFile(banded + "-0.ppm"), quarntest::readFile(with + "-0.ppm"));
    EXPECT_EQ(quarntest::readFile(pdf), original);
}

} // namespace
