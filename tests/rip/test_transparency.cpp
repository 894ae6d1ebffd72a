// Transparency through quarntool render: soft masks, opacity groups and
// blend modes on generated pages, pixel by pixel where the value is known
// and against pdftoppm by the similarity rule at 72 and 150 dpi.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "rip/rip.h"
#include "rip_support.h"

#include <cstdlib>
#include <cstring>
#include <map>

using namespace riptest;

namespace {

const std::string& pages()
{
    return generatedPages("transparency_fixtures");
}

struct PixelCase {
    const char* file;
    const char* device;
    int x, y; // from the top left
    int channel;
    int want;
    int tolerance;
    const char* why;
};

class Transparency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(pages().empty()) << "transparency_fixtures.py failed";
    }
    // Page 0 of a generated file as a ppm at 72 dpi; its --stats line in *stats.
    // A page is drawn once a test on each device, however many pixels of it
    // the test looks at.
    Ppm ppm(const std::string& name, const std::string& device, std::string* stats = nullptr)
    {
        auto drawn = drawnPages.find(name + "\t" + device);
        if (drawn == drawnPages.end()) {
            std::string prefix = dir.path() + "/" + name + "-" + device;
            Drawn d;
            EXPECT_EQ(render({pages() + "/" + name + ".pdf", "0", prefix, "--format", "ppm", "--device",
                                 device, "--stats"},
                          &d.stats, true),
                0)
                << name << ": " << d.stats;
            EXPECT_TRUE(readPpm(prefix + "-0.ppm", &d.image)) << name << " on " << device;
            drawn = drawnPages.emplace(name + "\t" + device, d).first;
        }
        if (stats)
            *stats = drawn->second.stats;
        return drawn->second.image;
    }
    // Each case's pixel on its page (a one-bit page holds 0 or 1).
    template <size_t N>
    void expectPixels(const PixelCase (&cases)[N])
    {
        for (const PixelCase& c : cases) {
            Ppm p = ppm(c.file, c.device);
            if (p.width <= c.x) {
                ADD_FAILURE() << c.file << " on " << c.device << ": page too narrow";
                continue;
            }
            if (p.magic == "P4") {
                EXPECT_EQ(p.at(c.x, c.y), c.want) << c.file << " on " << c.device << ": " << c.why;
                continue;
            }
            int got = c.channel < p.channels() ? p.at(c.x, c.y, c.channel) : -1;
            EXPECT_NEAR(got, c.want, c.tolerance) << c.file << " on " << c.device << " at " << c.x << "," << c.y
                                                  << " channel " << c.channel << ": " << c.why;
        }
    }
    TempDir dir;
    struct Drawn {
        Ppm image;
        std::string stats;
    };
    std::map<std::string, Drawn> drawnPages; // by file and device
};

} // namespace

TEST_F(Transparency, PixelsThroughMasksGroupsAndModes)
{
    // Gray values of the reference renderer; red is 77 in gray, green 150.
    const PixelCase cases[] = {
        {"trx-stroke-cross", "gray", 100, 100, 0, 127, 1, "half-opacity stroke where it crosses itself"},
        {"trx-stroke-cross", "gray", 50, 100, 0, 127, 1, "the same stroke away from the crossing"},
        {"trx-stroke-cross", "gray", 100, 150, 0, 127, 1, "the other arm"},
        {"trx-stroke-cross", "rgb", 100, 100, 1, 127, 1, "the crossing on RGB"},
        {"trx-smask-luminosity", "gray", 50, 100, 0, 77, 2, "white in the mask shows the object"},
        {"trx-smask-luminosity", "gray", 150, 100, 0, 166, 2, "mid gray in the mask shows half of it"},
        {"trx-smask-luminosity", "gray", 15, 100, 0, 255, 0, "outside the mask group: its black backdrop"},
        {"trx-smask-luminosity", "rgb", 150, 100, 0, 255, 0, "red at half keeps its red"},
        {"trx-smask-luminosity", "rgb", 150, 100, 1, 128, 2, "and halves the rest"},
        {"trx-smask-luminosity-bc", "gray", 15, 100, 0, 77, 2, "a white /BC lets the object through"},
        {"trx-smask-alpha", "gray", 50, 60, 0, 77, 2, "opaque part of an alpha mask"},
        {"trx-smask-alpha", "gray", 150, 60, 0, 166, 2, "the mask group's own opacity"},
        {"trx-smask-alpha", "gray", 150, 150, 0, 113, 2, "half over the green backdrop"},
        {"trx-smask-alpha", "gray", 15, 150, 0, 150, 2, "unpainted by the mask group: backdrop only"},
        {"trx-form-multiply", "rgb", 30, 170, 0, 230, 2, "yellow times red keeps the red"},
        {"trx-form-multiply", "rgb", 30, 170, 1, 0, 0, "and leaves no green"},
        {"trx-form-multiply", "rgb", 5, 5, 0, 255, 0, "the backdrop outside the form"},
        {"trx-form-screen", "rgb", 50, 100, 2, 153, 1, "Screen over the bare page lays the source on"},
        {"trx-form-screen", "rgb", 50, 100, 0, 51, 1, "as it is"},
        {"trx-form-screen", "rgb", 150, 100, 0, 255, 0, "Screen over red keeps red"},
        {"trx-many-screen", "rgb", 185, 15, 2, 153, 1, "a thousand blends over a thousand fills stay bounded"},
        {"trx-form-screen", "rgb", 150, 100, 1, 102, 1, "and lightens green by the source"},
        // Forms nested in forms, each with an opacity and a soft mask of its
        // own: the opacities multiply down the levels; forty levels draw
        // quickly and the outer ones still right.
        {"trx-nested", "gray", 100, 100, 0, 121, 2, "innermost square through three levels"},
        {"trx-nested", "gray", 5, 197, 0, 172, 2, "stripe of the innermost form"},
        {"trx-nested", "gray", 5, 193, 0, 157, 2, "stripe one level out"},
        {"trx-nested", "gray", 5, 189, 0, 147, 2, "stripe of the outermost form"},
        {"trx-nested-deep", "gray", 5, 41, 0, 140, 2, "outermost of forty"},
        {"trx-nested-deep", "gray", 5, 45, 0, 157, 2, "the next level in"},
        {"trx-smask-broken", "gray", 15, 100, 0, 77, 1, "a mask that cannot be made is left out"},
        {"trx-smask-broken", "gray", 100, 100, 0, 0, 0, "and the page goes on"},
        // No soft masks on 1 bit: the object is drawn without its mask.
        {"trx-smask-luminosity", "mono", 15, 100, 0, 1, 0, "1 bit draws the masked object whole"},
    };
    expectPixels(cases);
}

TEST_F(Transparency, StatsCountTransparencyAndSkipNothing)
{
    for (const char* name : {"trx-smask-alpha", "trx-form-multiply", "trx-stroke-cross", "tr-paths-blend"}) {
        std::string stats;
        ppm(name, "rgb", &stats);
        EXPECT_NE(stats.find(" skipped=0"), std::string::npos) << name << ": " << stats;
        EXPECT_EQ(stats.find(" transparency=0"), std::string::npos) << name << ": " << stats;
    }
}

TEST_F(Transparency, ImageSoftMaskAndStencilMaskPlaceTheirSamples)
{
    // Image A: black through a soft mask of 0, 85, 170, 255 across; image B:
    // black through a stencil mask painting its first and third quarters.
    Ppm p = ppm("trx-image-masks", "gray");
    ASSERT_GT(p.width, 180);
    const int wantA[] = {255, 170, 85, 0};
    const int wantB[] = {0, 255, 0, 255};
    for (int q = 0; q < 4; q++) {
        int x = 20 + 40 * q + 20;
        EXPECT_NEAR(p.at(x, 40), wantA[q], 2) << "soft mask quarter " << q;
        EXPECT_NEAR(p.at(x, 140), wantB[q], 2) << "stencil quarter " << q;
    }
}

// The view's screen device keeps a fourth byte of 0 where nothing is drawn
// yet: there a blend mode has no backdrop and takes the source, and the
// pixel becomes drawn. Over red, Screen lightens as it should.
TEST_F(Transparency, ScreenOverAnEmptyViewPixelTakesTheSource)
{
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    IPDoc* doc = ipDocCreate((pages() + "/trx-form-screen.pdf").c_str());
    ASSERT_NE(doc, nullptr);
    IPPage* page = ipDocLoadPage(doc, 0);
    ASSERT_NE(page, nullptr);
    OLKRect area {};
    ViewPage view;
    view.width = view.height = 200;
    view.bgra.assign(200 * 200 * 4, 7);
    RipRequest r = riptest::memoryRender(doc, page, &area, 200, 200, 1024, copyViewBand, &view);
    EXPECT_EQ(ripRenderPage(&r), 0) << olkGetErrorMessage();
    auto px = [&](int x, int y) {
        const uint8_t* p = &view.bgra[static_cast<size_t>((y * 200 + x) * 4)];
        return std::vector<int> {p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(px(50, 100), (std::vector<int> {153, 102, 51, 255})) << "over nothing";
    EXPECT_EQ(px(150, 100), (std::vector<int> {153, 102, 255, 255})) << "over red";
    ipPageRelease(page);
    ipDocFree(doc);
    ipdTerm();
    olkGlobalTerm();
}

// CMYK groups blend the light their inks leave: a half-opacity black stroke
// is an even half of K where it crosses itself, and Multiply over red keeps
// the red's inks whole.
namespace {

// Page 0 of a generated file drawn on the CMYK device into raw bytes, in
// several bands (the library started by the caller).
std::string rawCmyk(const TempDir& dir, const char* name)
{
    IPDoc* doc = ipDocCreate((pages() + "/" + name + ".pdf").c_str());
    EXPECT_NE(doc, nullptr) << name;
    IPPage* page = doc ? ipDocLoadPage(doc, 0) : nullptr;
    EXPECT_NE(page, nullptr) << name;
    std::string bytes;
    if (page) {
        OLKRect area {};
        std::string path = dir.path() + "/" + name + ".cmyk";
        RipRequest r = riptest::rawExport(doc, page, &area, RIP_DEVICE_CMYK, path, 64); // several bands
        r.outputWidth = 200;
        r.outputHeight = 200;
        EXPECT_EQ(ripExportPage(&r), 0) << olkGetErrorMessage();
        bytes = quarntest::readFile(path);
        ipPageRelease(page);
    }
    ipDocFree(doc);
    return bytes;
}

std::vector<int> cmykAt(const std::string& b, int x, int y)
{
    std::vector<int> v;
    for (int k = 0; k < 4; k++)
        v.push_back(static_cast<uint8_t>(b[static_cast<size_t>((y * 200 + x) * 4 + k)]));
    return v;
}

} // namespace

TEST_F(Transparency, CmykGroupsBlendTheLightTheirInksLeave)
{
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    auto raw = [&](const char* name) { return rawCmyk(dir, name); };
    auto px = cmykAt;
    std::string cross = raw("trx-stroke-cross");
    ASSERT_EQ(cross.size(), 200u * 200 * 4);
    EXPECT_EQ(px(cross, 100, 100), (std::vector<int> {0, 0, 0, 127})) << "the crossing";
    EXPECT_EQ(px(cross, 50, 100), (std::vector<int> {0, 0, 0, 127})) << "an arm";
    EXPECT_EQ(px(cross, 5, 5), (std::vector<int> {0, 0, 0, 0})) << "paper";
    std::string multiply = raw("trx-form-multiply");
    ASSERT_EQ(multiply.size(), 200u * 200 * 4);
    std::vector<int> p = px(multiply, 30, 170);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 255) << "magenta of the red backdrop kept";
    EXPECT_EQ(p[2], 255) << "yellow of the red backdrop kept";
    EXPECT_GT(p[3], 0) << "the yellow's black added";
    ipdTerm();
    olkGlobalTerm();
}

// The further blend modes with one flat colour (0.2, 0.4, 0.6) over mid
// gray and over red, values worked out by hand from the blend functions: on
// RGB, on the gray device (where a gray has no hue: Hue keeps the backdrop,
// Luminosity takes the source) and on CMYK (magenta over cyan with 40 %
// black: the inks complemented as R, G, B, K kept from the backdrop, from
// the source for Luminosity).
TEST_F(Transparency, FurtherBlendModesOnEveryDevice)
{
    const PixelCase cases[] = {
        {"trx-mode-colordodge", "rgb", 50, 100, 0, 159, 1, "mid gray dodged by 0.2: 0.5 / 0.8"},
        {"trx-mode-colordodge", "rgb", 50, 100, 2, 255, 0, "dodged past white"},
        {"trx-mode-colorburn", "rgb", 50, 100, 0, 0, 0, "burnt below black"},
        {"trx-mode-colorburn", "rgb", 50, 100, 2, 43, 1, "0.5 burnt by 0.6"},
        {"trx-mode-difference", "rgb", 150, 100, 0, 204, 1, "red less 0.2"},
        {"trx-mode-difference", "rgb", 150, 100, 2, 153, 1, "0.6 less nothing"},
        {"trx-mode-exclusion", "rgb", 50, 100, 1, 128, 1, "mid gray excludes to itself"},
        {"trx-mode-hue", "rgb", 150, 100, 0, 0, 1, "the source's hue at red's luminosity"},
        {"trx-mode-hue", "rgb", 150, 100, 1, 94, 1, ""},
        {"trx-mode-hue", "rgb", 150, 100, 2, 189, 1, ""},
        {"trx-mode-hue", "rgb", 50, 100, 0, 128, 1, "gray gives no saturation: the gray stays"},
        {"trx-mode-saturation", "rgb", 150, 100, 0, 148, 1, "red at the source's saturation"},
        {"trx-mode-saturation", "rgb", 150, 100, 1, 46, 1, ""},
        {"trx-mode-color", "rgb", 150, 100, 0, 35, 1, "the source at red's luminosity"},
        {"trx-mode-color", "rgb", 150, 100, 2, 137, 1, ""},
        {"trx-mode-luminosity", "rgb", 150, 100, 0, 255, 0, "red at the source's luminosity"},
        {"trx-mode-luminosity", "rgb", 150, 100, 1, 23, 1, ""},
        {"trx-mode-luminosity", "rgb", 50, 100, 1, 92, 1, "gray at the source's luminosity"},
        {"trx-mode-hue", "gray", 150, 100, 0, 77, 2, "gray Hue keeps red's gray"},
        {"trx-mode-color", "gray", 150, 100, 0, 77, 2, "gray Color keeps it too"},
        {"trx-mode-luminosity", "gray", 150, 100, 0, 92, 2, "gray Luminosity takes the source's gray"},
        {"trx-mode-difference", "gray", 150, 100, 0, 15, 2, "gray Difference: 0.362 less red's 0.3"},
    };
    expectPixels(cases);
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    const struct {
        const char* file;
        std::vector<int> want; // C, M, Y, K over cyan with 40 % black
        const char* why;
    } inks[] = {
        {"trx-cmyk-hue", {0, 130, 0, 102}, "magenta's hue at cyan's luminosity, the backdrop's black"},
        {"trx-cmyk-color", {0, 130, 0, 102}, "the same for Color"},
        {"trx-cmyk-saturation", {255, 0, 0, 102}, "cyan keeps its saturation and black"},
        {"trx-cmyk-luminosity", {255, 106, 106, 0}, "cyan at magenta's luminosity, magenta's black"},
        {"trx-cmyk-difference", {0, 0, 255, 153}, "component by component, black included, in light"},
    };
    for (const auto& c : inks) {
        std::string raw = rawCmyk(dir, c.file);
        ASSERT_EQ(raw.size(), 200u * 200 * 4) << c.file;
        std::vector<int> got = cmykAt(raw, 150, 100);
        for (size_t k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], c.want[k], 2) << c.file << " ink " << k << ": " << c.why;
    }
    ipdTerm();
    olkGlobalTerm();
}

// Drawn into memory, groups composite into the memory piece in its own
// R, G, B, A order: a luminosity-masked red and a Multiply form.
TEST_F(Transparency, GroupsCompositeIntoMemoryPieces)
{
    ASSERT_NE(olkGlobalInit(), nullptr);
    ASSERT_EQ(ipdInit(), 0);
    struct Case {
        const char* file;
        int x, y;
        std::vector<int> want;
    };
    const Case cases[] = {
        {"trx-smask-luminosity", 50, 100, {255, 0, 0, 255}},
        {"trx-smask-luminosity", 150, 100, {255, 128, 128, 255}},
        {"trx-smask-luminosity", 15, 100, {255, 255, 255, 255}},
        {"trx-form-multiply", 30, 170, {230, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        IPDoc* doc = ipDocCreate((pages() + "/" + c.file + ".pdf").c_str());
        ASSERT_NE(doc, nullptr) << c.file;
        IPPage* page = ipDocLoadPage(doc, 0);
        ASSERT_NE(page, nullptr) << c.file;
        OLKRect area {200, 0, 0, 200};
        OLKRect pixels {200, 0, 0, 200};
        uint8_t* data = ripDisplayListToMem(page, ipPageGetFirstVisObj(page, nullptr), &pixels, 1.0f, &area);
        ASSERT_NE(data, nullptr) << c.file << ": " << olkGetErrorMessage();
        const uint8_t* p = data + (c.y * 200 + c.x) * 4;
        std::vector<int> got {p[0], p[1], p[2], p[3]};
        for (size_t k = 0; k < 4; k++)
            EXPECT_NEAR(got[k], c.want[k], 2) << c.file << " at " << c.x << "," << c.y << " byte " << k;
        std::free(data);
        ipPageRelease(page);
        ipDocFree(doc);
    }
    ipdTerm();
    olkGlobalTerm();
}

class TransparencyPage : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TransparencyPage, MatchesTheReferenceRenderer)
{
    if (!haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    ASSERT_FALSE(pages().empty());
    std::string name = std::string("tr-") + GetParam();
    std::string file = pages() + "/" + name + ".pdf";
    expectMatchesReferences(file, name);
}

INSTANTIATE_TEST_SUITE_P(Generated, TransparencyPage,
    ::testing::Values("stroke-cross", "smask-alpha", "smask-luminosity", "form-opacity", "form-normal",
        "form-multiply", "form-screen", "form-overlay", "form-darken", "form-lighten", "form-softlight",
        "form-hardlight", "paths-blend", "reportlab-alpha", "smask-placed", "form-colordodge", "form-colorburn",
        "form-difference", "form-exclusion", "form-hue", "form-saturation", "form-color", "form-luminosity",
        "more-blend", "smask-bbox"),
    pageTestName);

// Every blend mode over a page painted only in part, on the page and inside
// a group: over the bare paper each object is laid on as it is.
INSTANTIATE_TEST_SUITE_P(OverPaper, TransparencyPage,
    ::testing::Values("paper-multiply", "paper-screen", "paper-overlay", "paper-darken", "paper-lighten",
        "paper-softlight", "paper-hardlight", "paper-colordodge", "paper-colorburn", "paper-difference",
        "paper-exclusion", "paper-hue", "paper-saturation", "paper-color", "paper-luminosity", "paper-luminocity"),
    pageTestName);
