// quarntool render on generated text pages: against pdftoppm and mutool by
// the similarity rule at 72 and 150 dpi with nothing skipped, and pixel
// cases read from gray ppm output (at 72 dpi a device pixel is a unit of the
// page; rows count from the top).
#include "rip_support.h"

#include <chrono>

using namespace riptest;

namespace {

const std::string& textFixtures()
{
    return generatedPages("text_fixtures");
}


class TextCases : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!havePikepdf())
            GTEST_SKIP() << "no pikepdf";
        ASSERT_FALSE(textFixtures().empty()) << "text_fixtures.py failed";
    }
    Ppm gray(const std::string& name, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> args {textFixtures() + "/" + name + ".pdf", "0", dir.path() + "/" + name,
            "--format", "ppm", "--device", "gray"};
        args.insert(args.end(), options.begin(), options.end());
        std::string out;
        EXPECT_EQ(render(args, &out, true), 0) << name << ": " << out;
        Ppm image;
        EXPECT_TRUE(readPpm(dir.path() + "/" + name + "-0.ppm", &image)) << name;
        return image;
    }
    TempDir dir;
};

} // namespace

class TextPage : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TextPage, MatchesTheReferenceRenderers)
{
    if (!haveRenderOracles() || !havePikepdf())
        GTEST_SKIP() << "render oracles missing";
    ASSERT_FALSE(textFixtures().empty());
    std::string name = std::string("text-") + GetParam();
    std::string file = textFixtures() + "/" + name + ".pdf";
    if (quarntest::readFile(file).empty())
        GTEST_SKIP() << name << " was not made (reportlab or ps2pdf missing)";
    expectMatchesReferences(file, name, "text");
}

INSTANTIATE_TEST_SUITE_P(Generated, TextPage,
    ::testing::Values("embedded", "standard", "rotated", "urw", "modes", "clipmodes", "manyglyphs", "type3", "type3turned",
        "type3shape", "wayward", "cm", "cidnamed"),
    [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST_F(TextCases, FontWithoutAProgramDrawsABoxOutlinePerGlyph)
{
    // 100-point text at (20, 100): boxes of 50 units a side, the second one
    // 60 units on (its width).
    Ppm p = gray("tcase-noprogram");
    int row = 200 - 125;
    auto inkNear = [&](int x, int y) {
        for (int dx = -1; dx <= 1; dx++)
            if (p.at(x + dx, y) < 128)
                return true;
        return false;
    };
    EXPECT_TRUE(inkNear(20, row)) << "left side of the first box";
    EXPECT_TRUE(inkNear(70, row)) << "right side of the first box";
    EXPECT_TRUE(inkNear(80, row)) << "left side of the second box";
    EXPECT_EQ(p.at(45, row), 255) << "inside the first box";
    EXPECT_EQ(p.at(75, row), 255) << "between the boxes";
    EXPECT_TRUE(inkNear(45, 200 - 100) || p.at(45, 200 - 101) < 128) << "bottom side";
}

TEST_F(TextCases, ClippingTextClipsToItsGlyphNotItsBox)
{
    // Helvetica I at 200 points from (20, 20): its stem spans about x 39 to
    // 57; the text's box (its advance) reaches x 75.
    Ppm clip = gray("tcase-clip");
    Ppm fill = gray("tcase-fill");
    Ppm none = gray("tcase-invisible");
    int row = 200 - 100;
    EXPECT_EQ(clip.at(48, row), 0) << "inside the stem";
    EXPECT_EQ(clip.at(70, row), 255) << "inside the box, outside the glyph";
    EXPECT_EQ(clip.at(10, row), 255) << "left of the text";
    // The clip has the glyph's shape: it paints where the filled glyph does.
    int differ = 0;
    for (int y = 0; y < clip.height; y++)
        for (int x = 0; x < clip.width; x++)
            differ += std::abs(clip.at(x, y) - fill.at(x, y)) > 128;
    EXPECT_LE(differ, 40) << "pixels where the clip and the glyph disagree";
    int inked = 0;
    for (int y = 0; y < none.height; y++)
        for (int x = 0; x < none.width; x++)
            inked += none.at(x, y) != 255;
    EXPECT_EQ(inked, 0) << "invisible text (mode 3) draws nothing";
}

TEST_F(TextCases, ModesFourToSevenPaintAndClipUpToTheirRestore)
{
    // A 200-point Helvetica I from (20, 20) in red fill and a 4-point blue
    // stroke, a black fill of the lower half clipped by it, then a black
    // strip at the top after the Q. Gray: red 76, blue 29. The stem spans
    // about x 39 to 57; x 70 is inside the text's box but off the glyph.
    const struct {
        int mode;
        int edge, middle; // the stem's left edge (x 40) and middle (x 48) at y 150
    } cases[] = {
        {4, 76, 76}, // filled
        {5, 29, 255}, // stroked only
        {6, 29, 76}, // filled and stroked
        {7, 255, 255}, // clips only
    };
    for (const auto& c : cases) {
        std::string name = "tcase-clipmode" + std::to_string(c.mode);
        Ppm p = gray(name);
        ASSERT_EQ(p.width, 200) << name;
        EXPECT_NEAR(p.at(40, 50), c.edge, 12) << name << ": the painted text, stem edge";
        EXPECT_NEAR(p.at(48, 50), c.middle, 12) << name << ": the painted text, stem middle";
        EXPECT_EQ(p.at(48, 150), 0) << name << ": the fill inside the glyph";
        EXPECT_EQ(p.at(70, 150), 255) << name << ": the fill in the text's box, off the glyph";
        EXPECT_EQ(p.at(120, 150), 255) << name << ": the fill beside the text";
        EXPECT_EQ(p.at(120, 5), 0) << name << ": the strip after the restore is not clipped";
    }
}

TEST_F(TextCases, StoredAndDirectGlyphsDrawAlikeInEveryBand)
{
    // H at 59 points is stored, at 61 drawn directly, at 300 points drawn
    // directly and cut by the page; one band or bands of 1 KB give the same page.
    Ppm whole = gray("tcase-sizes");
    Ppm banded = gray("tcase-sizes", {"--band-kb", "1"});
    ASSERT_EQ(whole.data.size(), banded.data.size());
    EXPECT_TRUE(whole.data == banded.data) << "bands differ from the whole page";
    // The big H's left stem (x 33 to 60) at y 20, the gap between stems at x 80.
    EXPECT_EQ(whole.at(45, 180), 0);
    EXPECT_EQ(whole.at(80, 180), 255);
    // Both small H's have their stems: 59 points from x 10, 61 points from x 110.
    EXPECT_EQ(whole.at(10 + 7, 200 - 140), 0);
    EXPECT_EQ(whole.at(110 + 7, 200 - 140), 0);
}

TEST_F(TextCases, TypeThreeGlyphsAreTheirCharProcs)
{
    // At 100 points a glyph unit is a tenth of a pixel. a: a square from
    // (30, 50) to (90, 110) in the text's black; c: an empty char proc
    // (advance 50); e at x 170: a Type 3 text inside the glyph, never drawn,
    // and a square of 10 pixels.
    Ppm p = gray("tcase-type3");
    EXPECT_EQ(p.at(60, 200 - 80), 0) << "inside a";
    EXPECT_EQ(p.at(25, 200 - 80), 255) << "left of a";
    EXPECT_EQ(p.at(140, 200 - 80), 255) << "the empty glyph";
    EXPECT_EQ(p.at(175, 200 - 55), 0) << "e's own square";
    EXPECT_EQ(p.at(200, 200 - 80), 255) << "the Type 3 text inside e";
}

TEST_F(TextCases, HugeTypeThreeGlyphIsDrawnWhereItIsVisible)
{
    auto start = std::chrono::steady_clock::now();
    Ppm p = gray("tcase-type3-huge");
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
    // The red triangle covers the whole page (red is dark gray).
    EXPECT_LT(p.at(150, 100), 200);
    EXPECT_LT(p.at(5, 195), 200);
}
