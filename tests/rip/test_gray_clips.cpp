// Rectangle clips on the anti-aliased devices: an axis-aligned rectangle
// changes the clip map directly, which must give the pixels the rasteriser
// gives the same outline drawn with a (straight) curve, at fractional
// positions, beyond the page, nested inside another clip and turned.
#include "rip_support.h"

#include <cstdlib>

using namespace riptest;

namespace {

// One 60 x 60 point page for each content stream, written by pikepdf.
std::string makePage(const std::string& folder, const std::string& name, const std::string& content)
{
    std::string path = folder + "/" + name + ".pdf";
    std::string script = "import pikepdf, sys\n"
                         "pdf = pikepdf.new()\n"
                         "pdf.add_blank_page(page_size=(60, 60))\n"
                         "pdf.pages[0].obj.Contents = pdf.make_stream(sys.argv[2].encode())\n"
                         "pdf.save(sys.argv[1])\n";
    EXPECT_EQ(run({"/usr/bin/python3", "-c", script, path, content}), 0) << name;
    return path;
}

} // namespace

TEST(RectangleClips, MatchTheRasterisedOutline)
{
    if (!havePikepdf())
        GTEST_SKIP() << "no pikepdf";
    TempDir dir;
    // Each clip as a rectangle and as the same outline whose last side is a
    // cubic along the side (which the rectangle route does not take).
    struct Case {
        const char* name;
        const char* rectangle;
        const char* outline;
        int inked = 100; // bytes of the page the fill must reach at least
    } cases[] = {
        {"fractional", "10.3 12.6 30.5 20.25 re W n",
            "10.3 12.6 m 40.8 12.6 l 40.8 32.85 l 10.3 32.85 l 10.3 22 10.3 18 10.3 12.6 c h W n"},
        {"beyond-the-page", "-0.2 -5 80 70.5 re W n",
            "-0.2 -5 m 79.8 -5 l 79.8 65.5 l -0.2 65.5 l -0.2 30 -0.2 20 -0.2 -5 c h W n"},
        {"inside-a-triangle", "5 5 m 55 5 l 30 55 l h W n 20.5 0.5 19.25 40.4 re W n",
            "5 5 m 55 5 l 30 55 l h W n 20.5 0.5 m 39.75 0.5 l 39.75 40.9 l 20.5 40.9 l 20.5 20 20.5 10 20.5 0.5 c h W n"},
        {"turned", "q 0.8 0.6 -0.6 0.8 30 4 cm 0 0 20.5 30.25 re W n",
            "q 0.8 0.6 -0.6 0.8 30 4 cm 0 0 m 20.5 0 l 20.5 30.25 l 0 30.25 l 0 20 0 10 0 0 c h W n"},
        // Inside one pixel column, and inside another rectangle.
        {"one-column", "20.3 4.5 0.4 50.2 re W n",
            "20.3 4.5 m 20.7 4.5 l 20.7 54.7 l 20.3 54.7 l 20.3 30 20.3 20 20.3 4.5 c h W n", 40},
        {"inside-a-rectangle", "5.5 5.5 40.25 40.25 re W n 20.75 0.5 19.25 40.4 re W n",
            "5.5 5.5 40.25 40.25 re W n 20.75 0.5 m 40 0.5 l 40 40.9 l 20.75 40.9 l 20.75 20 20.75 10 20.75 0.5 c h W n"},
    };
    for (const Case& c : cases) {
        for (const char* device : {"gray", "rgb"}) {
            Ppm image[2];
            for (int k = 0; k < 2; k++) {
                std::string content = std::string("q ") + (k ? c.outline : c.rectangle)
                    + " 0.2 0.4 0.6 rg 0 0 60 60 re f Q" + (std::string(c.name) == "turned" ? " Q" : "");
                std::string name = std::string(c.name) + (k ? "-outline" : "-rectangle");
                std::string pdf = makePage(dir.path(), name, content);
                std::string prefix = dir.path() + "/" + name + "-" + device;
                ASSERT_EQ(render({pdf, "0", prefix, "--format", "ppm", "--device", device}), 0) << name;
                ASSERT_TRUE(readPpm(prefix + "-0.ppm", &image[k])) << name;
            }
            ASSERT_EQ(image[0].data.size(), image[1].data.size()) << c.name;
            int worst = 0, inked = 0;
            for (size_t i = 0; i < image[0].data.size(); i++) {
                int a = static_cast<uint8_t>(image[0].data[i]), b = static_cast<uint8_t>(image[1].data[i]);
                worst = std::max(worst, std::abs(a - b));
                inked += a < 250;
            }
            // The rasteriser's cells are 1/256 of a pixel: edge pixels may
            // differ by a level or two.
            EXPECT_LE(worst, 3) << c.name << " on " << device;
            EXPECT_GT(inked, c.inked) << c.name << " on " << device << ": the clip left nothing";
        }
    }
}
