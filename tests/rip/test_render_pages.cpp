// quarntool render on generated pages: the path pages against pdftoppm and
// mutool by the similarity rule, at 72 and 150 dpi; and pixel-exact cases of
// the fillers, the devices and the clip stack, read from gray, RGB and 1-bit
// ppm output (at 72 dpi a device pixel is a unit of the page).
#include "rip_support.h"

#include <chrono>

using namespace riptest;

namespace {

class RenderPages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(fixtures().empty()) << "rip_fixtures.py failed";
    }
    std::string pdf(const std::string& name)
    {
        return fixtures() + "/" + name + ".pdf";
    }
    // Renders page 0 to a ppm and reads it back.
    Ppm ppm(const std::string& name, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args {pdf(name), "0", dir.path() + "/" + name, "--format", "ppm"};
        args.insert(args.end(), options.begin(), options.end());
        std::string out;
        EXPECT_EQ(render(args, &out, true), 0) << name << ": " << out;
        Ppm image;
        EXPECT_TRUE(readPpm(dir.path() + "/" + name + "-0.ppm", &image)) << name;
        return image;
    }
    // The same in gray, for the pages that once took without end: they must
    // come back well within the test's time.
    Ppm boundedGray(const std::string& name)
    {
        auto start = std::chrono::steady_clock::now();
        Ppm p = ppm(name, {"--device", "gray"});
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0) << name;
        return p;
    }
    TempDir dir;
};

} // namespace

// ---- acceptance: the path pages against two renderers ------------------------

class PathPage : public ::testing::TestWithParam<const char*>
{
};

TEST_P(PathPage, MatchesTheReferenceRenderers)
{
    if (!haveRenderOracles())
        GTEST_SKIP() << "render oracles missing";
    ASSERT_FALSE(fixtures().empty());
    std::string name = std::string("path-") + GetParam();
    std::string file = fixtures() + "/" + name + ".pdf";
    expectMatchesReferences(file, name);
}

INSTANTIATE_TEST_SUITE_P(Generated, PathPage,
    ::testing::Values("fractional", "star-nonzero", "star-evenodd", "rings", "curves", "clip-nested", "clip-evenodd",
        "hairlines", "rotate-90", "rotate-180", "rotate-270", "crop-inside", "odd-size", "fills-rgb-gray-cmyk", "stroke-caps", "stroke-joins", "stroke-squares", "stroke-dashes",
        "stroke-dots", "stroke-miter", "stroke-skewed", "no-area"),
    pageTestName);

// ---- exact pixels ------------------------------------------------------------------

TEST_F(RenderPages, OpacityHalfOfWhiteOverBlackIs127)
{
    Ppm p = ppm("case-opacity", {"--device", "gray"});
    ASSERT_EQ(p.magic, "P5");
    EXPECT_EQ(p.at(5, 5), 127);
    Ppm rgb = ppm("case-opacity");
    ASSERT_EQ(rgb.magic, "P6");
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(rgb.at(10, 10, c), 127);
}

TEST_F(RenderPages, OneBitDeviceSetsWhiteAbove127)
{
    // P4 stores 1 for black: 127 is black, 128 white.
    Ppm dark = ppm("case-gray127", {"--device", "mono"});
    Ppm light = ppm("case-gray128b", {"--device", "mono"});
    ASSERT_EQ(dark.magic, "P4");
    EXPECT_EQ(dark.at(3, 1), 1);
    EXPECT_EQ(light.at(3, 1), 0);
}

TEST_F(RenderPages, DitheredRowOf128StartsBlackThenWhite)
{
    Ppm p = ppm("case-gray128", {"--device", "dither"});
    ASSERT_EQ(p.magic, "P4");
    ASSERT_EQ(p.width, 128);
    // 128 is not above the threshold; 128 + 7/16 x 128 is.
    EXPECT_EQ(p.at(0, 0), 1);
    EXPECT_EQ(p.at(1, 0), 0);
    // About half the pixels of the row are white.
    int white = 0;
    for (int x = 0; x < p.width; x++)
        white += p.at(x, 0) == 0;
    EXPECT_NEAR(white, 64, 4);
}

TEST_F(RenderPages, EvenOddClipLeavesItsHoleEmpty)
{
    Ppm p = ppm("case-clip-hole", {"--device", "gray"});
    // Page rows count from the top: y = 200 - row.
    EXPECT_EQ(p.at(100, 100), 255) << "inside the hole";
    EXPECT_EQ(p.at(50, 100), 0) << "inside the ring";
    EXPECT_EQ(p.at(5, 100), 255) << "outside the clip";
}

TEST_F(RenderPages, AClipTakesEffectAfterThePaintingOfItsPath)
{
    Ppm p = ppm("case-clip-then-stroke");
    ASSERT_EQ(p.magic, "P6");
    auto rgb = [&](int x, int y) {
        return std::to_string(p.at(x, y, 0)) + "," + std::to_string(p.at(x, y, 1)) + ","
            + std::to_string(p.at(x, y, 2));
    };
    // The 10-unit stroke of the square 50..150 covers 45..55.
    EXPECT_EQ(rgb(46, 100), "0,0,0") << "the stroke's outer half";
    EXPECT_EQ(rgb(100, 153), "0,0,0") << "the stroke's outer half, bottom edge";
    EXPECT_EQ(rgb(100, 100), "255,0,0") << "the fill inside the clip";
    EXPECT_EQ(rgb(30, 100), "255,255,255") << "the fill is clipped";
}

TEST_F(RenderPages, SelfCrossingClipFollowsItsRule)
{
    // Gray and RGB clip anti-aliased, 1-bit by the polygon route.
    for (const char* device : {"gray", "rgb", "mono"}) {
        std::vector<std::string> options {"--device", device};
        Ppm evenodd = ppm("case-clip-star-evenodd", options);
        Ppm nonzero = ppm("case-clip-star-nonzero", options);
        bool mono = std::string(device) == "mono";
        int ink = mono ? 1 : 0;
        EXPECT_NE(evenodd.at(100, 100), ink) << device << ": W* leaves the centre out";
        EXPECT_EQ(nonzero.at(100, 100), ink) << device << ": W keeps the centre";
        EXPECT_EQ(evenodd.at(100, 40), ink) << device << ": a point of the star";
    }
}

TEST_F(RenderPages, StrokesBeyondTenThousandUnitsLeaveTheAntiAliasedRoute)
{
    // A one-pixel line centred on a row boundary: anti-aliased, two rows of
    // half coverage (light on the gray device's gamma); on the polygon
    // route, one black row.
    Ppm inside = ppm("case-range-10000", {"--device", "gray"});
    Ppm beyond = ppm("case-range-10000.5", {"--device", "gray"});
    for (int row : {99, 100}) {
        EXPECT_GT(inside.at(50, row), 100) << "row " << row;
        EXPECT_LT(inside.at(50, row), 255) << "row " << row;
    }
    EXPECT_EQ(std::min(beyond.at(50, 99), beyond.at(50, 100)), 0);
}

TEST_F(RenderPages, FiftyThreeNestedClipsRestoreInPairs)
{
    // After the three innermost groups end, the fill is clipped by the 50th
    // clip, 50 units inside each edge.
    Ppm p = ppm("case-nested-clips");
    EXPECT_EQ(p.at(100, 100, 0), 255);
    EXPECT_EQ(p.at(100, 100, 1), 0) << "the red fill inside the 50th clip";
    EXPECT_EQ(p.at(51, 100, 1), 0);
    EXPECT_EQ(p.at(48, 100, 1), 255) << "outside the 50th clip, inside the 49th";
    EXPECT_EQ(p.at(48, 100, 0), 255);
}

TEST_F(RenderPages, StarFillRulesDifferInTheCentre)
{
    Ppm nonzero = ppm("path-star-nonzero", {"--device", "gray"});
    Ppm evenodd = ppm("path-star-evenodd", {"--device", "gray"});
    EXPECT_LT(nonzero.at(100, 100), 128);
    EXPECT_EQ(evenodd.at(100, 100), 255);
    // A point of the star is filled by both.
    EXPECT_LT(evenodd.at(100, 40), 128);
}

TEST_F(RenderPages, BandsAddUpToTheWholePage)
{
    // One band, and bands of a few rows each (rows of 600 bytes at 1 KB).
    for (const char* device : {"rgb", "gray", "mono", "dither"}) {
        Ppm whole = ppm("case-banding", {"--device", device});
        std::string name = std::string("case-banding");
        std::vector<std::string> args {pdf(name), "0", dir.path() + "/banded", "--format", "ppm", "--device", device,
            "--band-kb", "1"};
        ASSERT_EQ(render(args), 0);
        Ppm banded;
        ASSERT_TRUE(readPpm(dir.path() + "/banded-0.ppm", &banded));
        EXPECT_EQ(banded.height, 300);
        EXPECT_TRUE(banded.data == whole.data) << device << ": banded output differs from one band";
    }
}

TEST_F(RenderPages, HostileGeometryEndsFastAndDrawsTheRest)
{
    Ppm p = ppm("case-hostile", {"--device", "gray"});
    EXPECT_EQ(p.width, 200);
}

TEST_F(RenderPages, MonochromeBandSuppressionLeavesThePageAlone)
{
    // Sixty bands of nearly one gray vanish from 1-bit output; forty-nine,
    // or bands of exactly one gray, do not.
    Ppm sixty = ppm("case-bands-60", {"--device", "mono"});
    Ppm fortyNine = ppm("case-bands-49", {"--device", "mono"});
    Ppm equal = ppm("case-bands-equal", {"--device", "mono"});
    int row = 200 - 50;
    EXPECT_EQ(sixty.at(100, row), 0) << "suppressed bands are white";
    EXPECT_EQ(fortyNine.at(100, row), 1);
    EXPECT_EQ(equal.at(100, row), 1);
    Ppm rgb = ppm("case-bands-60", {"--device", "rgb"});
    EXPECT_LT(rgb.at(100, row, 0), 128);
}

// ---- devices and formats ------------------------------------------------------------

TEST_F(RenderPages, EveryDeviceAndFormatPairWritesWhatItSays)
{
    if (!quarntest::haveOracle("/usr/bin/identify") || !quarntest::haveOracle("/usr/bin/tiffinfo"))
        GTEST_SKIP() << "identify or tiffinfo missing";
    struct Case {
        const char* device;
        const char* format;
        const char* expect; // in identify's "%m %w %h %[channels]" or tiffinfo's text; "" when refused
    };
    const Case cases[] = {
        {"rgb", "png", "PNG 200 200 srgb"},
        {"rgba", "png", "PNG 200 200 srgba"},
        {"gray", "png", "PNG 200 200 gray"},
        {"mono", "png", "PNG 200 200 gray"},
        {"dither", "png", "PNG 200 200 gray"},
        {"rgb", "jpg", "JPEG 200 200 srgb"},
        {"gray", "jpg", "JPEG 200 200 gray"},
        {"rgb", "bmp", "BMP3 200 200"},
        {"gray", "bmp", "BMP3 200 200"},
        {"mono", "bmp", "BMP3 200 200"},
        {"rgb", "tif", "Samples/Pixel: 3"},
        {"gray", "tif", "Bits/Sample: 8"},
        {"mono", "tif", "Bits/Sample: 1"},
        {"cmyk", "tif", "Photometric Interpretation: separated"},
        {"cmyk", "png", ""},
        {"cmyk", "jpg", ""},
        {"cmyk", "ppm", ""},
        {"mono", "jpg", ""},
        {"dither", "jpg", ""},
    };
    for (const Case& c : cases) {
        std::string prefix = dir.path() + "/" + c.device + "-" + c.format;
        std::string file = prefix + "-0." + c.format;
        std::string out;
        int rc = render({pdf("path-fractional"), "0", prefix, "--device", c.device, "--format", c.format}, &out, true);
        std::string label = std::string(c.device) + "/" + c.format;
        if (!*c.expect) {
            EXPECT_EQ(rc, 1) << label;
            EXPECT_NE(out.find("error 14"), std::string::npos) << label << ": " << out;
            EXPECT_FALSE(std::filesystem::exists(file)) << label;
            continue;
        }
        ASSERT_EQ(rc, 0) << label << ": " << out;
        std::string info;
        if (std::string(c.format) == "tif")
            run({"/usr/bin/tiffinfo", file}, &info, "/dev/null", true);
        else
            run({"/usr/bin/identify", "-format", "%m %w %h %[channels]", file}, &info, "/dev/null", true);
        EXPECT_NE(info.find(c.expect), std::string::npos) << label << ": " << info;
    }
}

TEST_F(RenderPages, BmpAndPngShowTheSamePicture)
{
    if (!quarntest::haveOracle("/usr/bin/compare"))
        GTEST_SKIP() << "compare missing";
    std::string p = dir.path() + "/x";
    ASSERT_EQ(render({pdf("path-fractional"), "0", p, "--format", "png"}), 0);
    ASSERT_EQ(render({pdf("path-fractional"), "0", p, "--format", "bmp"}), 0);
    std::string out;
    run({"/usr/bin/compare", "-metric", "AE", p + "-0.png", p + "-0.bmp", "null:"}, &out, "/dev/null", true);
    EXPECT_EQ(out, "0") << "BMP rows are stored bottom-up";
}

TEST_F(RenderPages, AllPagesAsTiffMakeOneMultiPageFile)
{
    if (!quarntest::haveOracle("/usr/bin/qpdf") || !quarntest::haveOracle("/usr/bin/tiffinfo"))
        GTEST_SKIP();
    std::string two = dir.path() + "/two.pdf";
    ASSERT_EQ(run({"/usr/bin/qpdf", "--empty", "--pages", pdf("path-rings"), pdf("path-rotate-90"), "--", two}), 0);
    std::string out;
    ASSERT_EQ(render({two, "all", dir.path() + "/multi", "--format", "tif"}, &out, true), 0) << out;
    EXPECT_NE(out.find("0 200 200 " + dir.path() + "/multi.tif"), std::string::npos) << out;
    EXPECT_NE(out.find("1 170 200 " + dir.path() + "/multi.tif"), std::string::npos) << out;
    std::string info;
    run({"/usr/bin/tiffinfo", dir.path() + "/multi.tif"}, &info, "/dev/null", true);
    size_t dirs = 0;
    for (size_t at = info.find("TIFF Directory"); at != std::string::npos; at = info.find("TIFF Directory", at + 1))
        dirs++;
    EXPECT_EQ(dirs, 2u) << info;
}

TEST_F(RenderPages, RefusalsComeBeforeAnyFile)
{
    std::string out;
    EXPECT_EQ(render({pdf("path-rings"), "3", dir.path() + "/none"}, &out, true), 1);
    EXPECT_NE(out.find("error 19"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(render({pdf("path-rings"), "0", dir.path() + "/none", "--device", "purple"}), 2);
    // Sides above 2^20 pixels are refused before anything is allocated.
    out.clear();
    EXPECT_EQ(render({pdf("case-huge-page"), "0", dir.path() + "/huge", "--dpi", "6000"}, &out, true), 1);
    EXPECT_NE(out.find("error 19"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// CMYK becomes RGB by the fixed formula unless a profile is asked for; the
// default profile is the application's (the view draws with it). Only the
// CMYK fill changes; a profile that cannot be read is refused before any file.
TEST_F(RenderPages, CmykProfileChangesOnlyTheCmykFill)
{
    Ppm formula = ppm("path-fills-rgb-gray-cmyk");
    ASSERT_EQ(formula.magic, "P6");
    // 0.1 0.7 0.2 0.1 k: 1 - min(1, C + K) per channel.
    const int expected[3] = {204, 51, 178};
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(formula.at(160, 100, c), expected[c], 1) << "channel " << c;
    if (quarntest::pathExists("/usr/share/color/icc/ghostscript/default_cmyk.icc")) {
        std::vector<std::string> args {pdf("path-fills-rgb-gray-cmyk"), "0", dir.path() + "/managed", "--format", "ppm",
            "--cmyk-profile", "default"};
        std::string out;
        ASSERT_EQ(render(args, &out, true), 0) << out;
        Ppm managed;
        ASSERT_TRUE(readPpm(dir.path() + "/managed-0.ppm", &managed));
        int moved = 0;
        for (int c = 0; c < 3; c++)
            moved += std::abs(managed.at(160, 100, c) - formula.at(160, 100, c));
        EXPECT_GT(moved, 6) << "the profile left the CMYK fill as the formula draws it";
        for (int x : {30, 90})
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(managed.at(x, 100, c), formula.at(x, 100, c)) << "x " << x << " channel " << c;
    }
    std::string out;
    EXPECT_EQ(render({pdf("path-fills-rgb-gray-cmyk"), "0", dir.path() + "/none", "--cmyk-profile", dir.path() + "/no.icc"},
                  &out, true),
        1);
    EXPECT_NE(out.find("error 5"), std::string::npos) << out;
    EXPECT_FALSE(quarntest::pathExists(dir.path() + "/none-0.png"));
}

TEST_F(RenderPages, RotatedPagesFromQpdfMatchTheReferences)
{
    if (!haveRenderOracles() || !quarntest::haveOracle("/usr/bin/qpdf"))
        GTEST_SKIP();
    for (const char* angle : {"+90", "+180", "+270"}) {
        std::string turned = dir.path() + "/turned" + angle + ".pdf";
        ASSERT_EQ(run({"/usr/bin/qpdf", std::string("--rotate=") + angle, pdf("path-crop-inside"), turned}), 0);
        std::string prefix = dir.path() + "/t" + angle;
        ASSERT_EQ(render({turned, "0", prefix}), 0);
        EXPECT_EQ(pageRule(turned, 0, 72, prefix + "-0.png"), "pass") << angle;
    }
}

// ---- strokes: dashes and the wide-line hand-off ------------------------------------

TEST_F(RenderPages, StrokeSettingsThatReadAsOthers)
{
    // On the polygon route (the 1-bit device has no other) a pattern of
    // zeros is solid, cap 7 is butt, join 5 is bevel.
    struct Case {
        const char* page;
        const char* same;
    } cases[] = {{"case-dash-zeros", "case-dash-none"}, {"case-cap-7", "case-dash-none"}, {"case-join-5", "case-join-2"}};
    for (const Case& c : cases) {
        Ppm a = ppm(c.page, {"--device", "mono"});
        Ppm b = ppm(c.same, {"--device", "mono"});
        EXPECT_TRUE(a.data == b.data) << c.page << " differs from " << c.same;
        int ink = 0;
        for (int y = 0; y < a.height; y++)
            for (int x = 0; x < a.width; x++)
                ink += a.at(x, y);
        EXPECT_GT(ink, 500) << c.page;
    }
}

TEST_F(RenderPages, RoundCappedZeroDashesDrawDots)
{
    // [0 20] on a line from x = 20 to 180: nine dots 6 across, nothing between.
    Ppm p = ppm("case-dash-dots", {"--device", "gray"});
    int runs = 0;
    for (int x = 0; x < p.width; x++)
        runs += p.at(x, 20) < 128 && (x == 0 || p.at(x - 1, 20) >= 128);
    EXPECT_EQ(runs, 9);
    for (int x : {20, 40, 100, 180})
        EXPECT_LT(p.at(x, 20), 128) << "dot at " << x;
    for (int x : {30, 50, 110})
        EXPECT_EQ(p.at(x, 20), 255) << "gap at " << x;
}

TEST_F(RenderPages, DashPhaseRestartsOnEverySubpath)
{
    // The second subpath starts 3 units right of the first: its dashes are
    // the first's moved by 3.
    Ppm p = ppm("case-dash-subpaths", {"--device", "gray"});
    int inked = 0;
    for (int x = 17; x < 180; x++) {
        EXPECT_EQ(p.at(x, 30) < 128, p.at(x + 3, 10) < 128) << "column " << x;
        inked += p.at(x, 30) < 128;
    }
    EXPECT_GT(inked, 60);
    EXPECT_LT(inked, 140);
}

TEST_F(RenderPages, ImplicitCloseOfAFilledTriangleIsNotStroked)
{
    Ppm p = ppm("case-implicit-close", {"--device", "gray"});
    EXPECT_EQ(p.at(67, 98), 255) << "outside the side closed only for filling";
    EXPECT_LT(p.at(100, 163), 128) << "outside the stroked bottom side";
    EXPECT_EQ(p.at(100, 100), 204) << "the fill";
}

TEST_F(RenderPages, LongDashedLineWalksOnlyThePage)
{
    Ppm p = boundedGray("case-dash-long");
    int ink = 0;
    for (int i = 0; i < 200; i++)
        ink += p.at(i, 199 - i) < 128;
    EXPECT_GT(ink, 50);
    EXPECT_LT(ink, 150);
}

TEST_F(RenderPages, SubPixelDashesOverLongRunsDrawSolid)
{
    Ppm p = boundedGray("case-dash-fine");
    // The first crossing, from (0, 0) to (200, 1), runs along the bottom row.
    int ink = 0;
    for (int x = 20; x < 180; x++)
        ink += p.at(x, 199) < 200 || p.at(x, 198) < 200;
    EXPECT_EQ(ink, 160);
}
