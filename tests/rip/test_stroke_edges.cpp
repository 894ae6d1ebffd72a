// Edge cases of strokes and curves: settings that must read as others
// (width 0 as one pixel, miter limit 0 as 10, flatness truncated to a whole
// number) drawn alike on the gray device, and the split bound of the curve
// flatteners on hostile curves.
#include "rip_band.h"
#include "rip_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using namespace riptest;

namespace {

const std::string& strokeFixtures()
{
    return generatedPages("text_fixtures");
}

} // namespace

TEST(StrokeEdges, SettingsThatReadAsOthersDrawAlike)
{
    if (!havePikepdf())
        GTEST_SKIP() << "no pikepdf";
    ASSERT_FALSE(strokeFixtures().empty());
    TempDir dir;
    // Each pair of pages differs only in the setting named.
    const char* pairs[][2] = {
        {"width0", "width 0 and width 1"},
        {"miter0", "miter limit 0 and 10"},
        {"flat0", "flatness 0 and 0.9"},
        {"flat9", "flatness 9 and 9.9"},
    };
    for (const auto& pair : pairs) {
        std::string pages[2];
        for (int k = 0; k < 2; k++) {
            std::string name = std::string("scase-") + pair[0] + (k ? "-b" : "-a");
            std::string prefix = dir.path() + "/" + name;
            std::string out;
            ASSERT_EQ(render({strokeFixtures() + "/" + name + ".pdf", "0", prefix, "--format", "ppm", "--device",
                                 "gray"},
                          &out, true),
                0)
                << name << ": " << out;
            pages[k] = quarntest::readFile(prefix + "-0.ppm");
        }
        ASSERT_FALSE(pages[0].empty()) << pair[1];
        EXPECT_TRUE(pages[0] == pages[1]) << pair[1] << " draw differently";
        Ppm image;
        ASSERT_TRUE(readPpm(dir.path() + "/scase-" + pair[0] + "-a-0.ppm", &image));
        int darkest = 255;
        for (unsigned char ch : image.data)
            darkest = std::min(darkest, static_cast<int>(ch));
        EXPECT_LT(darkest, 128) << pair[1] << ": nothing drawn";
    }
}

TEST(StrokeEdges, CurveFlattenersStopAt501Splits)
{
    Band band(200, 200);
    // Curves a million units across that cross the band: at the finest
    // tolerance they would need far more pieces than the bound allows.
    const float quad[6] = {-1e6f, 10, 100, 3e6f, 1e6f, 20};
    const float cubic[8] = {-1e6f, 10, -1e6f, 3e6f, 1e6f, -3e6f, 1e6f, 20};
    RipDrawList q {}, c {};
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(flattenQuad(band.job, quad, 0, 1, 1, &q), 0);
    ASSERT_EQ(flattenCubic(band.job, cubic, 0, 1, 1, nullptr, &c), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 2.0);
    // With n pieces a quadratic keeps at most 2n + 1 points, a cubic 3n + 1.
    EXPECT_GE(q.count, 3);
    EXPECT_LE(q.count, 2 * 502 + 1);
    EXPECT_GE(c.count, 4);
    EXPECT_LE(c.count, 3 * 502 + 1);
    // The ends are the curves' own.
    EXPECT_EQ(q.xy[0], quad[0]);
    EXPECT_EQ(q.xy[2 * (q.count - 1) + 1], quad[5]);
    EXPECT_EQ(c.xy[2 * (c.count - 1)], cubic[6]);
    for (int64_t i = 0; i < 2 * q.count; i++)
        ASSERT_TRUE(std::isfinite(q.xy[i]));
    ripDrawListFree(&q);
    ripDrawListFree(&c);
}
