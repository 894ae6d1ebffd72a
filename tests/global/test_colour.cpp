/*
 * Checks the conversions between RGB, CMYK and Lab in three situations: no set-up, where plain
 * formulas answer; a set-up without a CMYK profile, where only RGB and Lab go through a profile;
 * and a full set-up. The state is shared by the whole process, so the fixture releases it before
 * and after each test, and one test replaces it while other threads convert. Helpers recompute the
 * CMYK formula and measure the largest byte difference, since rounding makes exact equality too
 * strict for round trips through bytes. The last tests open embedded ICC profiles, which are
 * separate objects with their own lifetime.
 */
#include "global/core/diag.h"
#include "global/geometry/olkcolor.h"
#include "global/geometry/olkicc.h"
#include "test_support.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The colour state is one per process: each test starts and ends without it.
class Colour : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        olkColourFree();
    }
    void TearDown() override
    {
        olkColourFree();
        GlobalTest::TearDown();
    }
    // Skips the test when the default CMYK profile is not installed.
    bool haveDefaultProfile() const { return olkColourDefaultCMYKProfile() != nullptr; }
};

struct RGB {
    uint8_t v[3];
};

// Colours well inside every gamut used here.
const RGB kMidTones[] = {{{128, 128, 128}}, {{200, 120, 80}}, {{60, 130, 190}}, {{150, 170, 90}},
    {{220, 210, 200}}, {{90, 70, 110}}};

int maxDifference(const uint8_t* a, const uint8_t* b, int n)
{
    int worst = 0;
    for (int i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// Black is the smallest of the three inks and is taken out of each of them, so at least one ink is
// always 0. For RGB 10, 20, 30 the inks are 245, 235, 225, black is 225 and the result is 20, 10,
// 0, 225.
std::vector<uint8_t> cmykFormula(const uint8_t* rgb)
{
    int c = 255 - rgb[0], m = 255 - rgb[1], y = 255 - rgb[2];
    int k = std::min({c, m, y});
    return {static_cast<uint8_t>(c - k), static_cast<uint8_t>(m - k), static_cast<uint8_t>(y - k),
        static_cast<uint8_t>(k)};
}

} // namespace

TEST_F(Colour, WithoutSetUpCMYKToRGBUsesTheFormula)
{
    // Each output channel is 255 - ink - black, held at 0. The third pixel gives 255 - 10 - 100 =
    // 145, 255 - 20 - 100 = 135 and 255 - 200 - 100 = -45, which becomes 0. The length passed
    // counts input bytes: 12 bytes are three pixels and yield 9.
    uint8_t in[] = {0, 0, 0, 255, 100, 0, 0, 0, 10, 20, 200, 100};
    uint8_t out[9];
    std::memset(out, 0xEE, sizeof out);
    convertCMYKtoRGB(out, in, sizeof in);
    const uint8_t want[] = {0, 0, 0, 155, 255, 255, 145, 135, 0};
    EXPECT_EQ(std::memcmp(out, want, sizeof want), 0);

    uint8_t cmyk[4];
    uint8_t rgb[] = {10, 20, 30};
    convertRGBtoCMYK(cmyk, rgb);
    EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 4), cmykFormula(rgb));
    convertCMYKtoRGB(nullptr, in, sizeof in); // nothing, no crash
}

TEST_F(Colour, WithoutSetUpLabConversionsStillWriteTheirOutput)
{
    // Each conversion must write every byte of its output, through the formulas.
    uint8_t white[] = {255, 255, 255};
    // In bytes, L 0..100 is spread over 0..255 and a and b are shifted by 128, so white is 255,
    // 128, 128.
    uint8_t lab[3];
    std::memset(lab, 0xEE, sizeof lab);
    convertRGBtoLab(lab, white);
    EXPECT_LE(maxDifference(lab, std::vector<uint8_t> {255, 128, 128}.data(), 3), 1);

    uint8_t cmykWhite[] = {0, 0, 0, 0};
    std::memset(lab, 0xEE, sizeof lab);
    convertCMYKtoLAB(lab, cmykWhite);
    EXPECT_LE(maxDifference(lab, std::vector<uint8_t> {255, 128, 128}.data(), 3), 1);

    uint8_t labWhite[] = {255, 128, 128};
    uint8_t cmyk[4];
    std::memset(cmyk, 0xEE, sizeof cmyk);
    convertLABtoCMYK(cmyk, labWhite);
    EXPECT_LE(maxDifference(cmyk, std::vector<uint8_t> {0, 0, 0, 0}.data(), 4), 1);

    // The two formulas undo each other.
    for (const RGB& c : kMidTones) {
        uint8_t back[3];
        convertRGBtoLab(lab, c.v);
        convertLabtoRGB(back, lab, 3);
        EXPECT_LE(maxDifference(back, c.v, 3), 2) << int(c.v[0]) << "," << int(c.v[1]) << "," << int(c.v[2]);
    }
}

TEST_F(Colour, LabToRGBFormula)
{
    // L 100, a = b = 0 is the white point; L 0 gives the formula's dark floor.
    uint8_t lab[] = {255, 128, 128, 0, 128, 128};
    uint8_t rgb[6];
    convertLabtoRGB(rgb, lab, sizeof lab);
    EXPECT_LE(maxDifference(rgb, std::vector<uint8_t> {255, 255, 255}.data(), 3), 1);
    EXPECT_EQ(rgb[3], rgb[4]);
    EXPECT_LT(rgb[3], 10);

    float r, g, b;
    convertLabtoRGBFloat(1, 128 / 255.0f, 128 / 255.0f, &r, &g, &b);
    EXPECT_NEAR(r, 1, 0.01);
    EXPECT_NEAR(g, 1, 0.01);
    EXPECT_NEAR(b, 1, 0.01);
    convertLabtoRGBFloat(2, -1, 7, &r, &g, &b); // out of range: clamped, still 0..1
    for (float v : {r, g, b}) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
    }
    // The inverse is a cube above 6/29 = 0.207 and a straight line below it. 0.5 gives 0.5 * 0.5 *
    // 0.5 = 0.125, while 0.2 falls on the line and gives about 0.00797.
    EXPECT_NEAR(labFInverse(0.5), 0.125, 1e-12);
    EXPECT_NEAR(labFInverse(0.2), (0.2 - 4.0 / 29) * 3 * (6.0 / 29) * (6.0 / 29), 1e-7);
}

TEST_F(Colour, FloatFormulas)
{
    float r, g, b;
    // Full black alone takes each channel to 0: red would be 1 - 0.2 - 1 = -0.2 and is held at 0.
    // In the next case nothing is clamped, and red is 1 - 0.25 - 0.25 = 0.5.
    convertCMYKtoRGBFloat(&r, &g, &b, 0.2f, 0.5f, 0, 1);
    EXPECT_EQ(r + g + b, 0);
    convertCMYKtoRGBFloat(&r, &g, &b, 0.25f, 0, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_FLOAT_EQ(g, 0.75f);
    EXPECT_FLOAT_EQ(b, 0.25f);

    float c, m, y, k;
    // The brightest channel sets black: k = 1 - 1 = 0 here, leaving inks of 0, 0.5 and 0.75. The
    // equal channels of 0.25 further down put the whole 0.75 into black and nothing into the
    // coloured inks.
    convertRGBtoCMYKFloat(&c, &m, &y, &k, 1, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(k, 0);
    EXPECT_FLOAT_EQ(c, 0);
    EXPECT_FLOAT_EQ(m, 0.5f);
    EXPECT_FLOAT_EQ(y, 0.75f);
    convertRGBtoCMYKFloat(&c, &m, &y, &k, 0.25f, 0.25f, 0.25f);
    EXPECT_FLOAT_EQ(k, 0.75f);
    EXPECT_FLOAT_EQ(c + m + y, 0);
}

TEST_F(Colour, Grey)
{
    // The number of components selects the model: one is grey already, three are light, where pure
    // red weighs 0.3, and four are inks, so no ink gives 1 and black of 0.25 leaves 0.75.
    struct Case {
        std::vector<float> components;
        float grey;
    } cases[] = {
        {{0.4f}, 0.4f}, {{1, 1, 1}, 1}, {{0, 0, 0}, 0}, {{1, 0, 0}, 0.3f}, {{0, 0, 0, 0}, 1},
        {{1, 1, 1, 1}, 0}, {{0, 0, 0, 0.25f}, 0.75f},
        {{0.5f, 0.5f}, 0.5f}, // any other count: the first component
    };
    for (const Case& c : cases)
        EXPECT_NEAR(colourToGrey(static_cast<int>(c.components.size()), c.components.data()), c.grey, 1e-6);
    EXPECT_EQ(minOfThree(3, -1, 2), -1);
}

TEST_F(Colour, ParseStyleValue)
{
    // Reading takes at most six hex digits and stops at the first other character, so #12g4 gives
    // 0x12 and #12345678 loses its last two digits. Three digits are not widened: #fff is
    // 0x000FFF. The word black needs its own treatment, because its b is a hex digit and would
    // otherwise read as 0xB.
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"#ff8000;", 0xFF8000},
        {" black", 0},
        {"black;", 0},
        {"00FF00", 0x00FF00},
        {"#fff;", 0xFFF},
        {"#12345678", 0x123456},
        {"#12g4;", 0x12},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(olkParseColourValue(c.text), c.value) << c.text;
    EXPECT_EQ(olkParseColourValue(nullptr), 0u);

    uint8_t r, g, b;
    olkUnpackRGB(0x12AB7F, &r, &g, &b);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0xAB);
    EXPECT_EQ(b, 0x7F);
}

TEST_F(Colour, DitherRow)
{
    // Rows that carry no error set the flag and pack their bits.
    struct Case {
        // The packed bits replace the start of the row, eight pixels to a byte with the leftmost
        // in the top bit. Twelve white pixels give 0xFF and 0xF0, the four unused low bits being
        // 0. In the last row pixels 8 and 9 are 0 and 1, which gives 0x40.
        std::vector<uint8_t> row;
        std::vector<uint8_t> packed;
    } cases[] = {
        {std::vector<uint8_t>(12, 0), {0x00, 0x00}},
        {std::vector<uint8_t>(12, 255), {0xFF, 0xF0}},
        {{255, 0, 255, 0, 255, 0, 255, 0, 0, 255}, {0xAA, 0x40}},
    };
    for (Case& c : cases) {
        int n = static_cast<int>(c.row.size());
        std::vector<float> errors(n, 0.0f), work(n);
        // The flag is both read and written. On entry 1 says that the error row holds nothing to
        // add, and on return it says whether this row left any error: 1 for none, 0 for some.
        int flag = 0;
        olkDitherRow(c.row.data(), errors.data(), work.data(), n, &flag);
        EXPECT_EQ(flag, 1);
        for (float e : errors)
            EXPECT_EQ(e, 0);
        for (size_t i = 0; i < c.packed.size(); ++i)
            EXPECT_EQ(c.row[i], c.packed[i]) << i;
    }

    // A flat mid grey comes out as roughly half the pixels set, and leaves error.
    const int n = 64;
    std::vector<uint8_t> row(n, 128);
    std::vector<float> errors(n, 0.0f), work(n);
    int flag = 1;
    olkDitherRow(row.data(), errors.data(), work.data(), n, &flag);
    EXPECT_EQ(flag, 0);
    int ones = 0;
    // Only the first 64 / 8 = 8 bytes hold packed pixels; the rest of the row is not part of the
    // result. 128 of 255 is about half, so some 32 bits should be set.
    for (int i = 0; i < n / 8; ++i)
        ones += __builtin_popcount(row[i]);
    EXPECT_NEAR(ones, n / 2, 2);

    // With the flag set, the error row is ignored.
    std::vector<uint8_t> black(8, 0);
    std::vector<float> stale(8, 200.0f), work8(8);
    flag = 1;
    olkDitherRow(black.data(), stale.data(), work8.data(), 8, &flag);
    EXPECT_EQ(black[0], 0);
    EXPECT_EQ(flag, 1);
}

TEST_F(Colour, WithoutACMYKProfileOnlyLabTransformsExist)
{
    ASSERT_EQ(olkColourInit(""), 0);
    // CMYK still goes by the formulas...
    for (const RGB& c : kMidTones) {
        uint8_t cmyk[4];
        convertRGBtoCMYK(cmyk, c.v);
        EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 4), cmykFormula(c.v));
    }
    uint8_t in[] = {100, 0, 0, 0};
    uint8_t rgb[3];
    convertCMYKtoRGB(rgb, in, 4);
    EXPECT_EQ(rgb[0], 155);
    EXPECT_EQ(rgb[1], 255);

    // ...while RGB and Lab go through the sRGB profile (mid grey is L 53.4, not
    // the formula's 63 of linear RGB).
    uint8_t grey[] = {128, 128, 128}, lab[3];
    convertRGBtoLab(lab, grey);
    EXPECT_NEAR(lab[0], 53.4 * 2.55, 2);
    EXPECT_NEAR(lab[1], 128, 1);
    EXPECT_NEAR(lab[2], 128, 1);
    for (const RGB& c : kMidTones) {
        uint8_t back[3];
        convertRGBtoLab(lab, c.v);
        convertLabtoRGB(back, lab, 3);
        EXPECT_LE(maxDifference(back, c.v, 3), 5) << int(c.v[0]) << "," << int(c.v[1]) << "," << int(c.v[2]);
        // Lab to CMYK without its transform: the Lab to RGB transform, then the formula.
        uint8_t cmyk[4];
        convertLABtoCMYK(cmyk, lab);
        // The comparison is exact because back came from the same Lab bytes through the same Lab
        // to RGB transform, and the formula adds no rounding.
        EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 4), cmykFormula(back));
    }
    float r, g, b;
    convertLabtoRGBFloat(53.4f / 100, 128 / 255.0f, 128 / 255.0f, &r, &g, &b);
    EXPECT_NEAR(r, 0.5, 0.02);
}

TEST_F(Colour, DefaultProfileRoundTrips)
{
    QUARN_NEED_ORACLE(haveDefaultProfile(), OLK_DEFAULT_CMYK_PROFILE " (libgs-common)");
    ASSERT_EQ(olkColourInit(nullptr), 0) << olkGetErrorMessage(); // no path: the default profile
    // The formula undoes itself exactly, so the byte round trip below would pass without a profile
    // as well. This flag proves that for at least one colour the profile gave other inks.
    bool differsFromFormula = false;
    for (const RGB& c : kMidTones) {
        uint8_t cmyk[4], back[3];
        convertRGBtoCMYK(cmyk, c.v);
        differsFromFormula |= std::vector<uint8_t>(cmyk, cmyk + 4) != cmykFormula(c.v);
        convertCMYKtoRGB(back, cmyk, 4);
        EXPECT_LE(maxDifference(back, c.v, 3), 10) << int(c.v[0]) << "," << int(c.v[1]) << "," << int(c.v[2]);

        uint8_t lab[3], lab2[3];
        convertRGBtoLab(lab, c.v);
        convertLABtoCMYK(cmyk, lab);
        convertCMYKtoLAB(lab2, cmyk);
        EXPECT_LE(maxDifference(lab, lab2, 3), 3) << int(c.v[0]) << "," << int(c.v[1]) << "," << int(c.v[2]);

        float cf, mf, yf, kf, r, g, b;
        convertRGBtoCMYKFloat(&cf, &mf, &yf, &kf, c.v[0] / 255.0f, c.v[1] / 255.0f, c.v[2] / 255.0f);
        convertCMYKtoRGBFloat(&r, &g, &b, cf, mf, yf, kf);
        EXPECT_NEAR(r, c.v[0] / 255.0f, 0.04);
        EXPECT_NEAR(g, c.v[1] / 255.0f, 0.04);
        EXPECT_NEAR(b, c.v[2] / 255.0f, 0.04);
    }
    EXPECT_TRUE(differsFromFormula);

    float r, g, b;
    convertCMYKtoRGBFloat(&r, &g, &b, 0.1f, 0.2f, 0.3f, 1);
    EXPECT_EQ(r + g + b, 0); // full black ink is black, whatever the profile says
}

TEST_F(Colour, RowsConvertInPlaceAsFromSeparateBuffers)
{
    // More pixels than one chunk of the in-place path, with and without profiles.
    const size_t pixels = 2500;
    std::vector<uint8_t> source(pixels * 4);
    // A fixed seed gives the same bytes in each run. Unsigned arithmetic wraps by definition, and
    // bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (uint8_t& v : source) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<uint8_t>(seed >> 16);
    }
    // The null entry must come first: it stands for no set-up, and the loop never releases the
    // state, so later entries run on what olkColourInit made.
    const char* setups[] = {nullptr, "", "default"};
    for (const char* setup : setups) {
        if (setup && std::strcmp(setup, "default") == 0) {
            if (!haveDefaultProfile())
                continue;
            ASSERT_EQ(olkColourInit(nullptr), 0);
        } else if (setup) {
            ASSERT_EQ(olkColourInit(setup), 0);
        }
        std::vector<uint8_t> separate(pixels * 3), row = source;
        convertCMYKtoRGB(separate.data(), source.data(), source.size());
        // Input pixels take 4 bytes and output pixels 3, so writing falls behind reading and the
        // result ends up in the first 7500 of the 10000 bytes. The rest of the buffer is left out
        // of the comparison.
        convertCMYKtoRGB(row.data(), row.data(), row.size());
        EXPECT_EQ(std::memcmp(row.data(), separate.data(), separate.size()), 0) << (setup ? setup : "none");

        std::vector<uint8_t> lab(source.begin(), source.begin() + pixels * 3), labSeparate(pixels * 3);
        convertLabtoRGB(labSeparate.data(), lab.data(), lab.size());
        std::vector<uint8_t> inPlace = lab;
        convertLabtoRGB(inPlace.data(), inPlace.data(), inPlace.size());
        EXPECT_EQ(inPlace, labSeparate) << (setup ? setup : "none");
        // An output starting one pixel into the input.
        std::vector<uint8_t> shifted(lab.size() + 3);
        std::memcpy(shifted.data(), lab.data(), lab.size());
        // Here the output runs 3 bytes ahead of the input. A plain front-to-back conversion would
        // overwrite the second input pixel with the first result before reading it.
        convertLabtoRGB(shifted.data() + 3, shifted.data(), lab.size());
        EXPECT_EQ(std::memcmp(shifted.data() + 3, labSeparate.data(), labSeparate.size()), 0)
            << (setup ? setup : "none");
    }
}

TEST_F(Colour, FailedSetUpLeavesTheFormulas)
{
    TempDir dir;
    std::string missing = dir.file("none.icc");
    EXPECT_EQ(olkColourInit(missing.c_str()), 5);
    EXPECT_EQ(olkGetError(), 5);
    EXPECT_NE(
        std::string(olkGetErrorMessage()).find("Could not open the cmyk colour profile '" + missing + "'"),
        std::string::npos);

    std::string garbage = dir.write("garbage.icc", std::string(300, 'x'));
    EXPECT_EQ(olkColourInit(garbage.c_str()), 5);

    // An RGB profile where a CMYK one belongs: the first CMYK transform fails.
    const char* rgbProfile = "/usr/share/color/icc/ghostscript/srgb.icc";
    if (access(rgbProfile, R_OK) == 0) {
        // This file opens as a valid profile, so the failure comes later than for the garbage
        // above and has another code, 16 instead of 5.
        EXPECT_EQ(olkColourInit(rgbProfile), 16);
        EXPECT_EQ(olkGetError(), 16);
        EXPECT_NE(std::string(olkGetErrorMessage()).find("Could not create the rgb to cmyk transform"),
            std::string::npos);
    }

    // Nothing of the failed state remains: the formulas apply.
    uint8_t rgb[] = {10, 20, 30}, cmyk[4], lab[3], back[3];
    convertRGBtoCMYK(cmyk, rgb);
    EXPECT_EQ(std::vector<uint8_t>(cmyk, cmyk + 4), cmykFormula(rgb));
    uint8_t grey[] = {128, 128, 128};
    convertRGBtoLab(lab, grey);
    convertLabtoRGB(back, lab, 3);
    EXPECT_LE(maxDifference(back, grey, 3), 2);
    EXPECT_NEAR(lab[0], 161, 2); // the formula's linear-light lightness
}

TEST_F(Colour, SetUpAndReleaseWhileOtherThreadsConvert)
{
    // Conversions on other threads during repeated set-up and release must
    // always see a whole state (white stays white whichever way it goes), and
    // converting without pause must neither hold off a set-up nor deadlock with it.
    std::atomic<bool> stop {false};
    std::atomic<int> wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            olkGlobalAttach(global);
            uint8_t white[] = {255, 255, 255}, lab[3], rgb[3], cmyk[4], lab2[3];
            while (!stop) {
                convertRGBtoLab(lab, white);
                convertLabtoRGB(rgb, lab, 3);
                convertLABtoCMYK(cmyk, lab); // these two chain conversions inside
                convertCMYKtoLAB(lab2, cmyk);
                // White may come from the formulas, from profiles or from a mix of both within one
                // pass, as the state can change between two calls. The limits allow for the
                // rounding of these paths, with more room for lab2, which has gone through CMYK as
                // well.
                if (lab[0] < 250 || rgb[0] < 250 || rgb[1] < 250 || rgb[2] < 250 || lab2[0] < 245)
                    ++wrong;
            }
        });
    }
    // Mostly the quick set-up without a CMYK profile, so that releases are frequent.
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(olkColourInit(i % 20 == 0 ? nullptr : ""), 0);
        olkColourFree();
    }
    stop = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}

// ---- embedded profiles -----------------------------------------------------------

namespace {

std::string ghostscriptProfile(const char* name)
{
    std::string path = std::string("/usr/share/color/icc/ghostscript/") + name;
    return access(path.c_str(), R_OK) == 0 ? quarntest::readFile(path) : std::string();
}

} // namespace

TEST_F(Colour, AnEmbeddedProfileIsCheckedAgainstItsComponentCount)
{
    std::string srgb = ghostscriptProfile("srgb.icc");
    QUARN_NEED_ORACLE(!srgb.empty(), "Ghostscript's sRGB profile");
    // The first three inputs are not usable as profiles and are refused as a format error. The 200
    // bytes of the third keep the 128-byte ICC header but not the whole profile. The last is a
    // complete profile, refused because it has three channels where four were announced.
    struct Case {
        const char* what;
        std::string bytes;
        int channels;
        int code;
    } refused[] = {
        {"no profile", std::string(300, 'x'), 3, OLK_E_UNEXPECTED_FORMAT},
        {"nothing", "", 3, OLK_E_UNEXPECTED_FORMAT},
        {"cut short", srgb.substr(0, 200), 3, OLK_E_UNEXPECTED_FORMAT},
        {"another count", srgb, 4, OLK_E_INVALID_DATA},
    };
    for (const Case& c : refused) {
        olkClearError();
        EXPECT_EQ(olkIccOpen(c.bytes.data(), c.bytes.size(), c.channels, "under test"), nullptr) << c.what;
        EXPECT_EQ(olkGetError(), c.code) << c.what;
        EXPECT_NE(std::string(olkGetErrorMessage()).find("under test"), std::string::npos) << c.what;
    }
    // sRGB into sRGB keeps its colours, whichever way they come.
    OLKIccProfile* p = olkIccOpen(srgb.data(), srgb.size(), 3, "sRGB");
    ASSERT_NE(p, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(olkIccChannels(p), 3);
    for (const RGB& c : kMidTones) {
        float in[3] = {c.v[0] / 255.0f, c.v[1] / 255.0f, c.v[2] / 255.0f}, out[3];
        ASSERT_EQ(olkIccColourToRGB(p, in, out), 0);
        uint8_t bytes[3], wideBytes[3];
        // Multiplying by 257 maps the byte range exactly onto 16 bits: 255 * 257 = 65535 and 128 *
        // 257 = 32896.
        uint16_t wide[3] = {uint16_t(c.v[0] * 257), uint16_t(c.v[1] * 257), uint16_t(c.v[2] * 257)};
        ASSERT_EQ(olkIccSamples8ToRGB(p, c.v, bytes, 1), 0);
        ASSERT_EQ(olkIccSamplesToRGB(p, wide, wideBytes, 1), 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(out[i] * 255, c.v[i], 1.01);
            EXPECT_NEAR(bytes[i], c.v[i], 1);
            EXPECT_NEAR(wideBytes[i], c.v[i], 1);
        }
    }
    olkIccFree(p);
}

TEST_F(Colour, AnEmbeddedProfileConvertsOnManyThreadsAtOnce)
{
    // Rows go through the exact transform until the profile has converted
    // enough pixels to make its tables, which the thread that passes that
    // mark makes: every thread must get the colours one thread alone gets
    // (the tables may round a step apart from the exact transform).
    std::string rgb = ghostscriptProfile("default_rgb.icc");
    QUARN_NEED_ORACLE(!rgb.empty(), "Ghostscript's RGB profile");
    std::vector<uint8_t> row;
    for (int i = 0; i < 4096; i++)
        row.insert(row.end(), {uint8_t(i), uint8_t(255 - i / 16), uint8_t(i * 7)});
    std::vector<uint8_t> alone(row.size());
    {
        // The reference comes from a profile object of its own, so its pixels do not count towards
        // the tables of the shared one.
        OLKIccProfile* reference = olkIccOpen(rgb.data(), rgb.size(), 3, "alone");
        ASSERT_NE(reference, nullptr) << olkGetErrorMessage();
        ASSERT_EQ(olkIccSamples8ToRGB(reference, row.data(), alone.data(), 4096), 0);
        olkIccFree(reference);
    }
    OLKIccProfile* p = olkIccOpen(rgb.data(), rgb.size(), 3, "shared");
    ASSERT_NE(p, nullptr) << olkGetErrorMessage();
    const int kThreads = 4, kRows = 8;
    std::atomic<int> ready {0}, wrong {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&] {
            ready++;
            // No thread converts before all four are running, so the first exact rows and the
            // making of the tables can overlap. Together the threads send 4 * 8 * 4096 = 131072
            // pixels through the one profile.
            while (ready < kThreads)
                std::this_thread::yield();
            std::vector<uint8_t> out(row.size());
            for (int r = 0; r < kRows; r++) {
                olkIccSamples8ToRGB(p, row.data(), out.data(), 4096);
                for (size_t i = 0; i < out.size(); i++)
                    if (std::abs(int(out[i]) - int(alone[i])) > 1)
                        wrong++;
                float in[3] = {0.2f, 0.5f, 0.7f}, colour[3];
                olkIccColourToRGB(p, in, colour);
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
    olkIccFree(p);
}
