// Anti-aliased fills: the coverage of each pixel an edge crosses, written
// through the clipped writers at the object's opacity (driven directly on a
// gray band), and quarntool's fills beside mutool's at 72 and 150 dpi, with
// narrow rectangles kept whole pixels wide.
#include "rip_band.h"
#include "rip_support.h"

#include "ipfpath.h"

#include <cmath>
#include <cstdlib>

using namespace riptest;

namespace {

// The ink of a gray pixel over white: 0 to 1.
double inkAt(const Band& b, int x, int e)
{
    return (255 - b.at(x, e)) / 255.0;
}

} // namespace

TEST(FillCoverage, EdgePixelsTakeTheShareTheyCover)
{
    // A square from (10.25, 10.5) to (20.75, 20.25): columns 10 and 20 are
    // three quarters inside, row 11 (10 < y <= 11) half, row 21 a quarter.
    struct Case {
        float opacity;
        int x, e;
        double share;
    };
    const Case cases[] = {
        {1, 15, 15, 1},
        {1, 10, 15, 0.75},
        {1, 20, 15, 0.75},
        {1, 15, 11, 0.5},
        {1, 15, 21, 0.25},
        {1, 10, 11, 0.375},
        {1, 20, 21, 0.1875},
        {1, 9, 15, 0},
        {1, 15, 22, 0},
        {0.5f, 15, 15, 0.5},
        {0.5f, 10, 11, 0.1875},
    };
    for (const Case& c : cases) {
        Band b(30, 30);
        b.job->opacity = c.opacity;
        auto p = points({{10.25f, 10.5f}, {20.75f, 10.5f}, {20.75f, 20.25f}, {10.25f, 20.25f}});
        ASSERT_TRUE(ripAggFillTakes(b.job));
        ripAggFill(b.job, static_cast<int64_t>(p.size()), p.data(), &kBlack);
        EXPECT_NEAR(inkAt(b, c.x, c.e), c.share, 1.5 / 255) << "pixel " << c.x << ", row " << c.e << " at opacity "
                                                            << c.opacity;
        EXPECT_EQ(b.job->opacity, c.opacity) << "the object's opacity is put back";
    }
}

TEST(FillCoverage, RulesSubpathsAndTheClipMap)
{
    // A 5-pointed star (its centre wound twice), and a square with a square
    // hole as two subpaths wound alike: f fills both centres, f* leaves them.
    auto star = points({{50, 90}, {73.5f, 17.6f}, {11.9f, 62.4f}, {88.1f, 62.4f}, {26.5f, 17.6f}});
    auto rings = points({{110, 10}, {190, 10}, {190, 90}, {110, 90}, {130, 30}, {170, 30}, {170, 70}, {130, 70}});
    for (int op : {IP_PAINT_FILL, IP_PAINT_EOFILL}) {
        Band b(200, 100);
        b.job->pathPaintOp = static_cast<uint16_t>(op);
        ripAggFill(b.job, static_cast<int64_t>(star.size()), star.data(), &kBlack);
        int32_t end = 3; // the outer square ends at point 3
        b.job->subpathEnds = &end;
        b.job->subpathCount = 1;
        ripAggFill(b.job, static_cast<int64_t>(rings.size()), rings.data(), &kBlack);
        b.job->subpathEnds = nullptr;
        b.job->subpathCount = 0;
        int centre = op == IP_PAINT_FILL ? 0 : 255;
        EXPECT_EQ(b.at(50, 50), centre) << "star centre, paint op " << op;
        EXPECT_EQ(b.at(150, 50), centre) << "hole, paint op " << op;
        EXPECT_EQ(b.at(50, 80), 0) << "star's upper point";
        EXPECT_EQ(b.at(115, 50), 0) << "ring";
        EXPECT_EQ(b.at(100, 50), 255) << "between the shapes";
    }
    // The clip map lets through what is not 0 there, as for every writer.
    Band b(40, 20);
    b.job->clipActive = 1;
    for (int x = 15; x < 20; x++)
        b.clip[static_cast<size_t>((20 - 10) * 40 + x)] = 0;
    b.clip[static_cast<size_t>((20 - 10) * 40 + 25)] = 100;
    auto bar = points({{5.5f, 5}, {34.5f, 5}, {34.5f, 15}, {5.5f, 15}});
    ripAggFill(b.job, static_cast<int64_t>(bar.size()), bar.data(), &kBlack);
    EXPECT_EQ(b.inked(10).size(), 30u - 5u) << "columns 5 to 34 but the clip's hole";
    EXPECT_EQ(b.at(17, 10), 255);
    EXPECT_EQ(b.at(25, 10), 0);
    EXPECT_NEAR(inkAt(b, 5, 10), 0.5, 1.5 / 255);
}

TEST(FillCoverage, HostileGeometryIsBounded)
{
    Band b(40, 40);
    float inf = INFINITY, nan = NAN;
    auto wild = points({{-1e30f, -1e30f}, {1e30f, 5}, {nan, 3}, {inf, inf}, {20, 30}, {3e38f, -3e38f}});
    ripAggFill(b.job, static_cast<int64_t>(wild.size()), wild.data(), &kBlack);
    // A triangle a million pixels across covers the band whole.
    auto huge = points({{-1e6f, -1e6f}, {1e6f, -1e6f}, {0, 1e6f}});
    Band c(40, 40);
    ripAggFill(c.job, static_cast<int64_t>(huge.size()), huge.data(), &kBlack);
    for (int e = 1; e <= 40; e++) {
        EXPECT_EQ(c.inked(e).size(), 40u) << "row " << e;
    }
}

// ---- beside mutool -------------------------------------------------------------------

namespace {

const std::string& fillPages()
{
    return generatedPages("fill_fixtures");
}

struct Gray {
    int width = 0, height = 0;
    std::vector<int> v;
};

bool readGray(const std::string& path, Gray* out)
{
    Ppm p;
    if (!readPpm(path, &p) || p.magic != "P5")
        return false;
    out->width = p.width;
    out->height = p.height;
    out->v.resize(static_cast<size_t>(p.width) * static_cast<size_t>(p.height));
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++)
            out->v[static_cast<size_t>(y) * static_cast<size_t>(p.width) + static_cast<size_t>(x)] = p.at(x, y);
    return true;
}

} // namespace

TEST(FillCoverage, ShadesEdgesAsMutoolDoes)
{
    if (!havePikepdf() || !quarntest::haveOracle("/usr/bin/mutool"))
        GTEST_SKIP() << "no pikepdf or mutool";
    ASSERT_FALSE(fillPages().empty());
    // The summed difference from mutool's gray pixels that the edge-table
    // filler, which shades only the two ends of each row's span, left: the
    // fills must come closer.
    struct Case {
        const char* name;
        int dpi;
        long edgeTable;
    };
    const Case cases[] = {
        {"edge-1", 72, 18107},
        {"edge-5", 72, 11685},
        {"edge-30", 72, 19486},
        {"circle", 72, 22524},
        {"star-nonzero", 72, 32285},
        {"star-evenodd", 72, 36222},
        {"rectangle", 72, 34945},
        {"edge-1", 150, 114095},
        {"edge-5", 150, 72533},
        {"edge-30", 150, 111842},
        {"circle", 150, 66130},
        {"star-nonzero", 150, 78854},
        {"star-evenodd", 150, 90823},
        {"rectangle", 150, 53166},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::string tag = std::string(c.name) + " at " + std::to_string(c.dpi) + " dpi";
        std::string pdf = fillPages() + "/fill-" + c.name + ".pdf";
        std::string stem = dir.path() + "/" + c.name + "-" + std::to_string(c.dpi);
        std::string out;
        ASSERT_EQ(render({pdf, "0", stem, "--dpi", std::to_string(c.dpi), "--format", "ppm", "--device", "gray"}, &out,
                      true),
            0)
            << tag << ": " << out;
        ASSERT_EQ(run({"/usr/bin/mutool", "draw", "-q", "-r", std::to_string(c.dpi), "-o", stem + "-mu.pgm", pdf, "1"}),
            0)
            << tag;
        Gray ours, theirs;
        ASSERT_TRUE(readGray(stem + "-0.ppm", &ours)) << tag;
        ASSERT_TRUE(readGray(stem + "-mu.pgm", &theirs)) << tag;
        ASSERT_EQ(ours.width, theirs.width) << tag;
        ASSERT_EQ(ours.height, theirs.height) << tag;
        long partOurs = 0, partTheirs = 0, difference = 0, edgeDifference = 0;
        for (size_t i = 0; i < ours.v.size(); i++) {
            bool partly = theirs.v[i] > 0 && theirs.v[i] < 255;
            partOurs += ours.v[i] > 0 && ours.v[i] < 255;
            partTheirs += partly;
            difference += std::abs(ours.v[i] - theirs.v[i]);
            edgeDifference += partly ? std::abs(ours.v[i] - theirs.v[i]) : 0;
        }
        ASSERT_GT(partTheirs, 100) << tag;
        EXPECT_LE(std::labs(partOurs - partTheirs) * 5, partTheirs)
            << tag << ": " << partOurs << " pixels shaded partly, mutool " << partTheirs;
        EXPECT_LT(difference, c.edgeTable) << tag;
        // Each pixel mutool shades partly within the similarity rule's
        // tolerance of its value, on the mean.
        EXPECT_LT(edgeDifference, 16 * partTheirs) << tag << ": summed over mutool's partly shaded pixels";
    }
}

TEST(FillCoverage, NarrowRectanglesKeepWholePixels)
{
    if (!havePikepdf())
        GTEST_SKIP() << "no pikepdf";
    ASSERT_FALSE(fillPages().empty());
    TempDir dir;
    std::string out;
    ASSERT_EQ(render({fillPages() + "/fill-rules.pdf", "0", dir.path() + "/r", "--format", "ppm", "--device", "gray"},
                  &out, true),
        0)
        << out;
    Gray g;
    ASSERT_TRUE(readGray(dir.path() + "/r-0.ppm", &g));
    auto at = [&](int x, int y) { return g.v[static_cast<size_t>(y) * static_cast<size_t>(g.width) + static_cast<size_t>(x)]; };
    // Rules 0.3, 0.7, 1.3 and 1.9 wide: their sides rounded to whole pixels,
    // at least one apart; row 100 from the top is y = 100.
    struct Rule {
        int from, to; // black columns [from, to)
    };
    for (const Rule& r : {Rule {10, 11}, Rule {21, 22}, Rule {30, 32}, Rule {41, 43}}) {
        for (int x = r.from - 1; x <= r.to; x++) {
            bool inside = x >= r.from && x < r.to;
            EXPECT_EQ(at(x, 100), inside ? 0 : 255) << "column " << x << " of the rule from " << r.from;
        }
    }
    // 2.5 wide from 50.25 to 52.75: its sides shade three quarters of
    // columns 50 and 52.
    EXPECT_NEAR(at(50, 100), 255 / 4, 2);
    EXPECT_EQ(at(51, 100), 0);
    EXPECT_NEAR(at(52, 100), 255 / 4, 2);
    EXPECT_EQ(at(53, 100), 255);
    // Level rules 0.4 high at y 150.3 and 1.5 high at y 170.8: y 150 to 151
    // and 171 to 172 once rounded, the rows 200 - 151 and 200 - 172 from the
    // top.
    for (int row : {48, 49, 50, 27, 28, 29}) {
        EXPECT_EQ(at(100, row), row == 49 || row == 28 ? 0 : 255) << "row " << row;
    }
}
