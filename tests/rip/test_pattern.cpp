// Tiling patterns and shadings: generated pages against pdftoppm and mutool,
// exact pixels of the cases the renderer decides for itself (recursion,
// oversized cells, broken dictionaries, grey stands-ins and their notice),
// the expanded display list, and a save after a render.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ipserialise.h"
#include "ipvisual.h"
#include "rip/ripprivate.h"
#include "rip_band.h"
#include "rip_support.h"

#include <cmath>
#include <cstring>
#include <map>

using namespace riptest;

namespace {

// An empty string stands for a failed generation, so tests check it before they build a path from
// it.
const std::string& patternPages()
{
    return generatedPages("pattern_fixtures");
}

// Only joins a path and checks nothing on disk: "radial" gives the folder plus
// /pattern-radial.pdf.
std::string page(const std::string& name)
{
    return patternPages() + "/pattern-" + name + ".pdf";
}

} // namespace

// ---- acceptance against the reference renderers -------------------------------------

class PatternPage : public ::testing::TestWithParam<const char*>
{
};

TEST_P(PatternPage, MatchesTheReferenceRenderers)
{
    if (!havePikepdf() || !haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    // A failed generator fails the test, while a single page that reads as empty below only skips
    // its own case.
    ASSERT_FALSE(patternPages().empty()) << "pattern_fixtures.py failed";
    std::string file = page(GetParam());
    if (quarntest::readFile(file).empty())
        GTEST_SKIP() << "no reportlab";
    expectMatchesReferences(file, GetParam());
}

// Each value is the middle of a file name, so "axial-x" opens pattern-axial-x.pdf. The values hold
// hyphens, which GoogleTest does not allow in a test name, hence the name function as last
// argument.
INSTANTIATE_TEST_SUITE_P(Generated, PatternPage,
    ::testing::Values("coloured", "uncoloured", "axial-x", "axial-y", "axial-slant", "radial", "shading-pattern",
        "stroke-shading", "reportlab", "tiling-ctm", "tiling-form", "radial-ctm", "radial-ring", "radial-shrink",
        "radial-ring-extend", "hatch-lines", "hatch-dots", "overlap", "mask-axial", "mask-radial",
        "softmask-shading", "cell-shading", "axial-bbox-slant", "axial-bbox-level", "shading-hidden", "tiling-rotated", "tiling-skewed",
        "shading-leads"),
    pageTestName);

// ---- what the renderer decides itself -------------------------------------------------

class PatternPixels : public ::testing::Test
{
protected:
    // A skip or a fatal failure here keeps the test body from running, so the tests below can
    // build paths without checking the folder again.
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(patternPages().empty()) << "pattern_fixtures.py failed";
    }
    // Page 0 drawn once a test, however many pixels of it the test looks
    // at; what the tool printed in *out.
    Ppm ppm(const std::string& name, std::string* out = nullptr)
    {
        // The cache belongs to the fixture object, and GoogleTest makes a new one for each test,
        // so no drawing carries over from one test to the next.
        auto drawn = drawnPages.find(name);
        if (drawn == drawnPages.end()) {
            std::string prefix = dir.path() + "/" + name;
            Drawn d;
            // EXPECT and not ASSERT, because ASSERT returns without a value and this method must
            // return an image. The page is drawn with fixed options, so the name alone is enough
            // as the cache key.
            EXPECT_EQ(render({page(name), "0", prefix, "--format", "ppm", "--stats"}, &d.text, true), 0)
                << name << d.text;
            EXPECT_TRUE(readPpm(prefix + "-0.ppm", &d.image)) << name;
            // A failed drawing is stored too: it is reported once, and later calls get the same
            // image without running the tool again. Callers therefore check the width before they
            // read pixels.
            drawn = drawnPages.emplace(name, d).first;
        }
        if (out)
            *out = drawn->second.text;
        return drawn->second.image;
    }
    TempDir dir;
    // ppm() can use this type above its declaration because member function bodies are compiled as
    // if they stood after the whole class.
    struct Drawn {
        Ppm image;
        std::string text;
    };
    std::map<std::string, Drawn> drawnPages;
};

TEST_F(PatternPixels, CasesDrawWhatTheRendererChooses)
{
    // Page rows count from the top (y = 200 - row); the filled square is
    // 20 to 180 both ways.
    struct Case {
        const char* name;
        int x, row;
        int r, g, b;
        const char* why;
    };
    // The point (5, 195) lies left of 20 and below row 180, outside the filled square, so its
    // colour can only come from something other than that fill. That is how the "page goes on"
    // rows tell a skipped pattern from an abandoned page.
    const Case cases[] = {
        {"coloured", 23, 174, 255, 0, 0, "the cell's red square"},
        {"coloured", 28, 179, 0, 0, 255, "the cell's blue ground"},
        {"uncoloured", 22, 177, 0, 0, 255, "the cell's ink in the colour given with it"},
        {"uncoloured", 27, 177, 255, 255, 255, "outside the cell's ink"},
        {"step-zero", 100, 100, 0, 255, 0, "one-pixel steps cover the fill"},
        {"recursive", 100, 100, 178, 178, 178, "a cell drawn inside itself is grey"},
        {"huge-cell", 100, 100, 255, 255, 255, "an oversized cell paints nothing"},
        {"huge-cell", 5, 195, 0, 0, 255, "and the page goes on"},
        {"no-xstep", 100, 100, 255, 255, 255, "a broken pattern paints nothing"},
        {"no-xstep", 5, 195, 0, 255, 0, "and the page goes on"},
        {"stroke-tiling", 100, 100, 178, 178, 178, "a tiling pattern stroke is grey"},
        {"text-tiling", 52, 100, 0, 0, 0, "text filled with a tiling pattern is black"},
        {"text-tiling", 150, 100, 255, 255, 255, "and its cell is not tiled beside it"},
        {"mesh", 30, 170, 178, 178, 178, "a mesh is grey"},
    };
    for (const Case& c : cases) {
        Ppm p = ppm(c.name);
        // ppm() has already reported a page that failed to draw. Passing over it keeps the lookups
        // inside the image and lets the other cases run.
        if (p.width < 200)
            continue;
        // Each channel may be off by one level: a grey of 178 passes from 177 to 179.
        EXPECT_NEAR(p.at(c.x, c.row, 0), c.r, 1) << c.name << ": " << c.why;
        EXPECT_NEAR(p.at(c.x, c.row, 1), c.g, 1) << c.name << ": " << c.why;
        EXPECT_NEAR(p.at(c.x, c.row, 2), c.b, 1) << c.name << ": " << c.why;
    }
}

// A radial shading paints the circles between its ends: inside the smaller
// end's circle and outside the larger one only where the shading extends,
// whichever end is the larger. Yellow at t0, green (0, 128, 0) at t1.
TEST_F(PatternPixels, RadialShadingsPaintBetweenTheirEndCircles)
{
    struct Case {
        const char* name;
        int x, row;
        int r, g, b;
        // Zero where the paper must stay untouched, 2 where an extended end gives one flat colour,
        // and 16 inside the gradient, where the colour changes from pixel to pixel.
        int tolerance;
        const char* why;
    };
    // The mixed colours follow from the two ends. A twentieth of the way from yellow to green, red
    // is 255 * 0.95 = 242 and green is 255 - 127 * 0.05 = 249, hence (242, 248, 0) near t0. The
    // shrink rows expect the same two mixes at swapped places, since there the start circle is the
    // larger.
    const Case cases[] = {
        {"radial-ring", 100, 100, 255, 255, 255, 0, "inside the start circle: nothing"},
        {"radial-ring", 120, 100, 255, 255, 255, 0, "still inside it"},
        {"radial-ring", 143, 100, 242, 248, 0, 16, "just outside it: near yellow"},
        {"radial-ring", 187, 100, 10, 131, 0, 16, "near the end circle: near green"},
        {"radial-ring", 195, 100, 255, 255, 255, 0, "outside the end circle: nothing"},
        {"radial-shrink", 100, 100, 255, 255, 255, 0, "inside the end circle: nothing"},
        {"radial-shrink", 143, 100, 10, 131, 0, 16, "just outside it: near green"},
        {"radial-shrink", 187, 100, 242, 248, 0, 16, "near the start circle: near yellow"},
        {"radial-shrink", 195, 100, 255, 255, 255, 0, "outside the start circle: nothing"},
        {"radial-ring-extend", 100, 100, 255, 255, 0, 2, "the start extended inwards: yellow"},
        {"radial-ring-extend", 5, 5, 0, 128, 0, 2, "the end extended outwards: green"},
    };
    for (const Case& c : cases) {
        Ppm p = ppm(c.name);
        ASSERT_GE(p.width, 200) << c.name;
        EXPECT_NEAR(p.at(c.x, c.row, 0), c.r, c.tolerance) << c.name << " at " << c.x << ": " << c.why;
        EXPECT_NEAR(p.at(c.x, c.row, 1), c.g, c.tolerance) << c.name << " at " << c.x << ": " << c.why;
        EXPECT_NEAR(p.at(c.x, c.row, 2), c.b, c.tolerance) << c.name << " at " << c.x << ": " << c.why;
    }
}

TEST_F(PatternPixels, MeshNoticeComesOnceAndNothingIsSkipped)
{
    std::string out;
    ppm("mesh", &out);
    const std::string notice = "Free-form Gouraud-shaded triangle mesh";
    size_t first = out.find(notice);
    ASSERT_NE(first, std::string::npos) << out;
    // The search restarts one character after the first hit, so any repeat of the notice is found.
    EXPECT_EQ(out.find(notice, first + 1), std::string::npos) << "told once for three fills: " << out;
    // The counters are in the text because ppm() passes --stats. All three fills are counted
    // although the notice is given once.
    EXPECT_NE(out.find(" meshes=3"), std::string::npos) << out;
    EXPECT_NE(out.find(" skipped=0"), std::string::npos) << out;
}

TEST_F(PatternPixels, TilingOnOtherDevicesKeepsTheCellsColours)
{
    // Gray: the red square's gray, not the ground's; 1 bit: black and white
    // cells, drawn without a fault.
    std::string prefix = dir.path() + "/g";
    // Rendered directly, since ppm() passes no device and its cache would not tell two devices
    // apart.
    ASSERT_EQ(render({page("coloured"), "0", prefix, "--format", "ppm", "--device", "gray"}), 0);
    Ppm gray;
    ASSERT_TRUE(readPpm(prefix + "-0.ppm", &gray));
    // With the usual luma weights, pure red gives 0.299 * 255 = 76 and pure blue 0.114 * 255 = 29,
    // far enough apart to tell square from ground.
    EXPECT_NEAR(gray.at(23, 174), 76, 2) << "red";
    EXPECT_NEAR(gray.at(28, 179), 29, 2) << "blue";
    prefix = dir.path() + "/m";
    ASSERT_EQ(render({page("uncoloured"), "0", prefix, "--format", "ppm", "--device", "mono"}), 0);
    Ppm mono;
    ASSERT_TRUE(readPpm(prefix + "-0.ppm", &mono));
    // In the mono image 1 is ink and 0 is paper. The two points are the ones the colour table uses
    // for this page.
    EXPECT_EQ(mono.at(22, 177), 1) << "blue ink is black";
    EXPECT_EQ(mono.at(27, 177), 0);
}

TEST_F(PatternPixels, TurnedLatticesBandAsTheWholePage)
{
    // A rotated or skewed lattice is found from each pixel's own place:
    // bands of a few rows draw the page the whole page draws.
    for (const char* name : {"tiling-rotated", "tiling-skewed"})
        for (const char* device : {"rgb", "mono"}) {
            std::string whole = dir.path() + "/w", banded = dir.path() + "/b";
            ASSERT_EQ(render({page(name), "0", whole, "--format", "ppm", "--device", device}), 0) << name;
            // A 200-pixel row of RGB takes at least 600 bytes, so one kilobyte forces many bands.
            // The comparison below is exact, with no tolerance, so a lattice that shifted at a
            // band's edge would show.
            ASSERT_EQ(render({page(name), "0", banded, "--format", "ppm", "--device", device, "--band-kb", "1"}), 0)
                << name;
            Ppm a, b;
            ASSERT_TRUE(readPpm(whole + "-0.ppm", &a) && readPpm(banded + "-0.ppm", &b)) << name;
            EXPECT_TRUE(a.data == b.data) << name << " on " << device << ": banded output differs";
        }
}

TEST(PatternWriters, ScreenDeviceTilesTheCellInItsOwnByteOrder)
{
    // Cells hold R, G, B and a fourth byte on every RGB device; the screen
    // device stores B, G, R.
    Band band(4, 2, RIP_DEVICE_SCREEN);
    const uint8_t cell[8] = {255, 0, 0, 255, 0, 0, 255, 255}; // red, blue
    const uint8_t cover[2] = {255, 255};
    // The values are matched to the fields by position, so a change in the order of RipTile's
    // fields must be followed here.
    RipTile tile {0, 0, 2, 1, 2, 1, cell, 8, cover, 1, 0, 0, 0, {}, {}};
    band.job->patternTile = &tile;
    // Green is in neither cell pixel. If the ink were painted in place of the cell, bytes 2 and 4
    // checked below would be 0.
    RipColour ink {IP_COLOUR_DEVICE_RGB, 3, {0, 255, 0, 0}};
    // The cell is two pixels wide and the band four, so x = 0 to 3 should give red, blue, red,
    // blue.
    for (int x = 0; x < 4; x++)
        band.job->device.patternPixel(band.job, x, 0, &ink);
    const uint8_t* px = band.bitmap.data();
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[2], 255) << "red in the R byte";
    EXPECT_EQ(px[4], 255) << "blue in the B byte";
    EXPECT_EQ(px[6], 0);
    // Pixel 2 starts at byte 2 * 4 = 8, and its red is two bytes further on.
    EXPECT_EQ(px[8 + 2], 255) << "the next tile";
}

// ---- the expanded display list and a save after it ------------------------------------

class ExpandedPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(patternPages().empty());
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
    }
    // The page is released before the document it was loaded from, and the libraries close in the
    // reverse order of SetUp.
    void TearDown() override
    {
        if (pg)
            ipPageRelease(pg);
        ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    // Overwrites doc and pg without freeing them, so a test that opens a second page must call
    // TearDown and SetUp first.
    void open(const std::string& name)
    {
        doc = ipDocCreate(page(name).c_str());
        ASSERT_NE(doc, nullptr);
        pg = ipDocLoadPage(doc, 0);
        ASSERT_NE(pg, nullptr);
    }
    // The exported file is not looked at: the tests render for what it does to the page's display
    // list.
    void draw()
    {
        OLKRect area {};
        RipRequest r = riptest::rawExport(doc, pg, &area, RIP_DEVICE_GRAY, dir.path() + "/raw", 20);
        ASSERT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
    }
    // The expanded path (in its Clip group inside a Shade group) and the
    // paths after it.
    IPVisPath* expanded(std::vector<IPVisPath*>* after)
    {
        // Stops at the first Shade group and returns null if there is none. Paths are appended to
        // the list, never cleared from it, so callers pass an empty one.
        for (IPVis* v = ipPageGetFirstVisObj(pg, nullptr); v; v = ipVisGetNextInTree(v)) {
            if (!ipVisIsShadeGroup(v))
                continue;
            IPVis* clip = ipGroupGetFirstChild(v);
            EXPECT_TRUE(ipVisIsClipGroup(clip));
            auto* path = static_cast<IPVisPath*>(ipGroupGetFirstChild(clip));
            for (IPVis* w = ipVisGetNextSibling(path); w; w = ipVisGetNextSibling(w))
                if (ipVisGetType(w) == IP_VIS_PATH)
                    after->push_back(static_cast<IPVisPath*>(w));
            return path;
        }
        return nullptr;
    }
    TempDir dir;
    IPDoc* doc = nullptr;
    IPPage* pg = nullptr;
};

TEST_F(ExpandedPage, RadialShadingBecomesFortyCirclesTheFirstOnTop)
{
    open("radial");
    for (int round = 0; round < 2; round++) { // a second render reuses them
        draw();
        std::vector<IPVisPath*> circles;
        IPVisPath* path = expanded(&circles);
        ASSERT_NE(path, nullptr);
        EXPECT_EQ(ipPathGetPaintOp(path), IP_PAINT_FILL_X);
        ASSERT_EQ(circles.size(), 40u) << "round " << round;
        // Drawn in list order: radius 97.5 first, the circle at t0 (radius 0) last.
        for (size_t i = 0; i < circles.size(); i++) {
            const IPPathSegment* s = circles[i]->segments;
            ASSERT_NE(s, nullptr);
            // Forty circles in steps of 2.5: the first has radius 97.5, the last 97.5 - 2.5 * 39 =
            // 0.
            EXPECT_NEAR(s->data[2], 97.5f - 2.5f * static_cast<float>(i), 0.01f) << i;
        }
        EXPECT_EQ(ipPageIsEdited(pg), 0) << "expansion is no edit";
    }
}

TEST_F(ExpandedPage, AxialStripsFollowTheAxis)
{
    struct Case {
        const char* name;
        bool upright; // strips as tall as the path, else as wide
    };
    for (Case c : {Case {"axial-x", true}, Case {"axial-y", false}}) {
        // Each page gets freshly started libraries. The first call undoes the framework's own
        // SetUp, and the last round is left for the framework's TearDown.
        TearDown();
        SetUp();
        // TearDown leaves both pointers at freed objects. They are cleared so that a failed open()
        // cannot lead to a second release.
        pg = nullptr;
        doc = nullptr;
        open(c.name);
        draw();
        std::vector<IPVisPath*> bands;
        IPVisPath* path = expanded(&bands);
        ASSERT_NE(path, nullptr) << c.name;
        EXPECT_EQ(bands.size(), 40u) << c.name;
        OLKRect box = path->bbox;
        for (IPVisPath* b : bands) {
            // The absolute values make the sizes independent of which edge has the larger
            // coordinate.
            float h = std::fabs(b->bbox.top - b->bbox.bottom), w = std::fabs(b->bbox.right - b->bbox.left);
            if (c.upright)
                EXPECT_GE(h, std::fabs(box.top - box.bottom)) << c.name;
            else
                EXPECT_GE(w, std::fabs(box.right - box.left)) << c.name;
        }
    }
}

TEST_F(ExpandedPage, SaveAfterRenderWritesTheShadingNotItsBands)
{
    if (!haveRenderOracles() || !quarntest::haveOracle("/usr/bin/qpdf"))
        GTEST_SKIP() << "oracles missing";
    for (const char* name : {"axial-slant", "radial", "shading-pattern"}) {
        TearDown();
        SetUp();
        pg = nullptr;
        doc = nullptr;
        open(name);
        draw();
        ipPageSetEdited(pg); // the page is written from its display list
        std::string saved = dir.path() + "/" + name + "-saved.pdf";
        ASSERT_EQ(ipDocSerialise(saved.c_str(), doc, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
        std::string plain = dir.path() + "/" + name + "-qdf.pdf";
        // The QDF form has its streams uncompressed, so the operators can be searched for as plain
        // text.
        ASSERT_EQ(run({"/usr/bin/qpdf", "--qdf", "--object-streams=disable", saved, plain}), 0);
        std::string text = quarntest::readFile(plain);
        // A shade object comes back as sh, a shading pattern as its colour.
        const char* op = std::strcmp(name, "shading-pattern") == 0 ? " scn" : " sh";
        EXPECT_NE(text.find(op), std::string::npos) << name << ": the shading is written";
        // Expanded shapes written out as paths would add to the content, so the size limit backs
        // up the operator check.
        EXPECT_LT(text.size(), 20000u) << name << ": not its bands";
        // With -singlefile the tool adds .png to the output name, so each picture lands beside its
        // PDF, the fixture's own in the generated folder.
        for (const std::string& f : {page(name), saved})
            ASSERT_EQ(run({"/usr/bin/pdftoppm", "-r", "72", "-png", "-singlefile", f, f}), 0);
        std::string s;
        run({"/usr/bin/python3", similarityScript(), "s", page(name) + ".png", saved + ".png"}, &s);
        // atof gives 0 for text that is not a number, so a comparison that printed no score fails
        // here as well.
        EXPECT_GE(std::atof(s.c_str()), 0.98) << name;
    }
}
