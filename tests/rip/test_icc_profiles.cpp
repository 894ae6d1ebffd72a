// Embedded colour profiles: pages in ICCBased spaces (sRGB, a grey profile of
// gamma 1.0, a wide-gamut RGB profile, a CMYK profile) drawn by quarntool
// within a colour difference of 2 of pdftoppm and Ghostscript, both of which
// manage colour, in fills, a stroke, images shown larger and smaller than
// their samples, a shading, a palette and a spot colour over the space; and
// pages whose profile cannot be used (bytes that are no profile, a profile
// of another component count) drawn in their alternate space's colours.
#include "rip_support.h"

#include "tests/common/corpus.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace riptest;

namespace {

// CIE L*a*b* (D65) of an sRGB pixel.
struct Lab {
    double L, a, b;
};

Lab srgbToLab(const int rgb[3])
{
    double lin[3];
    for (int i = 0; i < 3; i++) {
        double c = rgb[i] / 255.0;
        lin[i] = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    double x = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95047;
    double y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
    double z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08883;
    auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The CIE 1976 difference of two sRGB pixels.
double deltaE(const int p[3], const int q[3])
{
    Lab a = srgbToLab(p), b = srgbToLab(q);
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b));
}

// A place of the fixture's layout (page units, y up; one pixel a unit at 72
// dpi) and the colour c0..c3 painted there.
struct Spot {
    const char* what;
    int x, y;
    int colour;
};

const Spot kSpots[] = {
    {"fill c0", 35, 170, 0},
    {"fill c1", 95, 170, 1},
    {"fill c2", 155, 170, 2},
    {"stroke c3", 240, 170, 3},
    {"enlarged image c0", 30, 120, 0},
    {"enlarged image c1", 70, 120, 1},
    {"enlarged image c2", 30, 80, 2},
    {"enlarged image c3", 70, 80, 3},
    {"shrunk image c0", 130, 120, 0},
    {"shrunk image c1", 170, 120, 1},
    {"shrunk image c2", 130, 80, 2},
    {"shrunk image c3", 170, 80, 3},
    {"shading start c0", 205, 100, 0},
    {"palette c0", 30, 40, 0},
    {"palette c1", 70, 40, 1},
    {"palette c2", 30, 20, 2},
    {"palette c3", 70, 20, 3},
    {"spot colour c1", 150, 30, 1},
};

struct Case {
    std::string name;
    bool peers = false; // else the alternate (DeviceRGB) is the oracle
    std::vector<std::vector<float>> colours;
};

std::vector<Case> readCases(const std::string& path)
{
    std::vector<Case> cases;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Case c;
        std::string n, oracle, colour;
        words >> c.name >> n >> oracle;
        c.peers = oracle == "peers";
        while (words >> colour) {
            std::vector<float> v;
            for (const std::string& part : quarntest::splitText(colour, ','))
                v.push_back(std::strtof(part.c_str(), nullptr));
            c.colours.push_back(v);
        }
        cases.push_back(c);
    }
    return cases;
}

// The pixel at a place of a page (gray pages give it in all three).
void pixel(const Ppm& page, const Spot& s, int out[3])
{
    int row = page.height - s.y;
    for (int i = 0; i < 3; i++)
        out[i] = page.at(s.x, row, page.channels() == 3 ? i : 0);
}

} // namespace

TEST(IccProfiles, ColoursMatchColourManagedPeersAndUnusableProfilesTheirAlternate)
{
    QUARN_NEED_ORACLE(havePikepdf() && quarntest::havePythonModule("PIL"), "python3 pikepdf and PIL");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    QUARN_NEED_PROGRAM("/usr/bin/gs");
    QUARN_NEED_ORACLE(access("/usr/share/color/icc/ghostscript/default_cmyk.icc", R_OK) == 0,
        "Ghostscript's CMYK profile");
    const std::string& folder = generatedPages("icc_fixtures");
    ASSERT_FALSE(folder.empty()) << "icc_fixtures.py failed";
    std::string pdf = folder + "/icc.pdf";
    std::vector<Case> cases = readCases(folder + "/cases.txt");
    ASSERT_EQ(cases.size(), 6u);

    TempDir dir;
    std::string out;
    ASSERT_EQ(render({pdf, "all", dir.file("ours"), "--format", "ppm"}, &out, true), 0) << out;
    ASSERT_EQ(render({pdf, "all", dir.file("gray"), "--format", "ppm", "--device", "gray"}, &out, true), 0) << out;
    ASSERT_EQ(run({"/usr/bin/pdftoppm", "-r", "72", pdf, dir.file("pp")}), 0);
    ASSERT_EQ(run({"/usr/bin/pdftoppm", "-r", "72", "-gray", pdf, dir.file("ppgray")}), 0);
    ASSERT_EQ(run({"/usr/bin/gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw", "-r72", "-o",
                  dir.file("gs-%d.ppm"), pdf},
                  &out, "/dev/null", true),
        0)
        << out;

    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string n = std::to_string(i + 1);
        Ppm ours, gray, pp, ppGray, gs;
        ASSERT_TRUE(readPpm(dir.file("ours-" + std::to_string(i) + ".ppm"), &ours));
        ASSERT_TRUE(readPpm(dir.file("gray-" + std::to_string(i) + ".ppm"), &gray));
        if (c.peers) {
            ASSERT_TRUE(readPpm(dir.file("pp-" + n + ".ppm"), &pp));
            ASSERT_TRUE(readPpm(dir.file("ppgray-" + n + ".pgm"), &ppGray));
            ASSERT_TRUE(readPpm(dir.file("gs-" + n + ".ppm"), &gs));
        }
        for (const Spot& s : kSpots) {
            int mine[3], mineGray[3];
            pixel(ours, s, mine);
            pixel(gray, s, mineGray);
            if (c.peers) {
                int popplers[3], ghosts[3], popplersGray[3];
                pixel(pp, s, popplers);
                pixel(gs, s, ghosts);
                pixel(ppGray, s, popplersGray);
                EXPECT_LE(deltaE(mine, popplers), 2.0) << s.what << " against pdftoppm";
                EXPECT_LE(deltaE(mine, ghosts), 2.0) << s.what << " against Ghostscript";
                // Gray outputs take the gray of the sRGB colour.
                EXPECT_LE(deltaE(mineGray, popplersGray), 2.0) << s.what << " in gray against pdftoppm -gray";
                continue;
            }
            // The alternate is DeviceRGB: the components as they stand.
            const std::vector<float>& v = c.colours[static_cast<size_t>(s.colour)];
            ASSERT_EQ(v.size(), 3u);
            int alternate[3];
            for (int k = 0; k < 3; k++)
                alternate[k] = static_cast<int>(std::lround(v[static_cast<size_t>(k)] * 255));
            EXPECT_LE(deltaE(mine, alternate), 2.0) << s.what;
            int g = static_cast<int>(std::lround((0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2]) * 255));
            int alternateGray[3] = {g, g, g};
            EXPECT_LE(deltaE(mineGray, alternateGray), 2.0) << s.what << " in gray";
        }
    }
}
