// Blend modes against the separable blend functions of PDF transparency,
// worked out by hand for each mode on both sides of its turning point.
#include "ipgstate.h"
#include "rip/ripprivate.h"

#include <gtest/gtest.h>

namespace {

struct BlendCase {
    int mode;
    float source, backdrop;
    float mixed; // B(source, backdrop) at alpha 1
};

const BlendCase kCases[] = {
    {IP_BLEND_NORMAL, 0.5f, 0.4f, 0.5f},
    {IP_BLEND_MULTIPLY, 0.5f, 0.4f, 0.2f},
    {IP_BLEND_DARKEN, 0.3f, 0.6f, 0.3f},
    {IP_BLEND_DARKEN, 0.7f, 0.6f, 0.6f},
    {IP_BLEND_SCREEN, 0.5f, 0.4f, 0.7f},
    {IP_BLEND_LIGHTEN, 0.3f, 0.6f, 0.6f},
    {IP_BLEND_LIGHTEN, 0.7f, 0.6f, 0.7f},
    // Overlay is decided by the backdrop: a dark source over a light
    // backdrop screens, a light source over a dark backdrop multiplies.
    {IP_BLEND_OVERLAY, 0.2f, 0.8f, 0.68f},
    {IP_BLEND_OVERLAY, 0.8f, 0.2f, 0.32f},
    {IP_BLEND_OVERLAY, 0.3f, 0.5f, 0.3f},
    // HardLight is decided by the source.
    {IP_BLEND_HARDLIGHT, 0.8f, 0.3f, 0.72f},
    {IP_BLEND_HARDLIGHT, 0.2f, 0.3f, 0.12f},
    {IP_BLEND_HARDLIGHT, 0.5f, 0.3f, 0.3f},
    // SoftLight: the darkening side, and the lightening side with the
    // polynomial below a quarter and the square root above it.
    {IP_BLEND_SOFTLIGHT, 0.25f, 0.5f, 0.375f},
    {IP_BLEND_SOFTLIGHT, 0.75f, 0.16f, 0.279168f},
    {IP_BLEND_SOFTLIGHT, 0.75f, 0.64f, 0.72f},
    {IP_BLEND_SOFTLIGHT, 0.5f, 0.3f, 0.3f},
    {IP_BLEND_SOFTLIGHT, 1.0f, 0.0f, 0.0f},
    // ColorDodge brightens the backdrop by the source, white above all;
    // ColorBurn darkens it, black below all.
    {IP_BLEND_COLORDODGE, 0.2f, 0.5f, 0.625f},
    {IP_BLEND_COLORDODGE, 0.6f, 0.5f, 1.0f},
    {IP_BLEND_COLORDODGE, 1.0f, 0.3f, 1.0f},
    {IP_BLEND_COLORDODGE, 0.5f, 0.0f, 0.0f},
    {IP_BLEND_COLORBURN, 0.8f, 0.5f, 0.375f},
    {IP_BLEND_COLORBURN, 0.4f, 0.5f, 0.0f},
    {IP_BLEND_COLORBURN, 0.0f, 0.7f, 0.0f},
    {IP_BLEND_COLORBURN, 0.5f, 1.0f, 1.0f},
    {IP_BLEND_DIFFERENCE, 0.2f, 0.7f, 0.5f},
    {IP_BLEND_DIFFERENCE, 0.9f, 0.3f, 0.6f},
    {IP_BLEND_EXCLUSION, 0.2f, 0.7f, 0.62f},
    {IP_BLEND_EXCLUSION, 0.5f, 0.3f, 0.5f},
    // One component is a gray, without hue or saturation: Hue, Saturation
    // and Color keep the backdrop, Luminosity takes the source.
    {IP_BLEND_HUE, 0.2f, 0.7f, 0.7f},
    {IP_BLEND_SATURATION, 0.2f, 0.7f, 0.7f},
    {IP_BLEND_COLOR, 0.2f, 0.7f, 0.7f},
    {IP_BLEND_LUMINOSITY, 0.2f, 0.7f, 0.2f},
    // Codes the graphics layer never gives blend as Normal.
    {99, 0.25f, 0.75f, 0.25f},
};

} // namespace

TEST(Blend, EveryModeFollowsItsBlendFunction)
{
    for (const BlendCase& c : kCases) {
        EXPECT_NEAR(ripBlend(c.mode, 0, c.source, c.backdrop, 1), c.mixed, 1e-5)
            << "mode " << c.mode << " source " << c.source << " backdrop " << c.backdrop;
        // Alpha mixes the blended value with the backdrop.
        EXPECT_NEAR(ripBlend(c.mode, 0, c.source, c.backdrop, 0.25f), 0.25f * c.mixed + 0.75f * c.backdrop, 1e-5)
            << "mode " << c.mode << " at a quarter";
        EXPECT_NEAR(ripBlend(c.mode, 0, c.source, c.backdrop, 0), c.backdrop, 1e-6) << "mode " << c.mode;
        // Over an empty backdrop every mode leaves the source.
        EXPECT_NEAR(ripBlend(c.mode, RIP_BLEND_BACKDROP_EMPTY, c.source, c.backdrop, 1), c.source, 1e-6)
            << "mode " << c.mode << " over nothing";
    }
}

TEST(Blend, BytesRoundHalfAwayFromZeroAndStayInRange)
{
    struct ByteCase {
        uint8_t source, backdrop;
        float a;
        int mode;
        uint8_t want;
    };
    const ByteCase cases[] = {
        {0, 255, 0.5f, IP_BLEND_NORMAL, 128}, // 127.5
        {128, 255, 1, IP_BLEND_MULTIPLY, 128},
        {255, 255, 1, IP_BLEND_SCREEN, 255},
        {0, 0, 1, IP_BLEND_SCREEN, 0},
        {200, 100, 1, IP_BLEND_DARKEN, 100},
        {255, 0, 1, IP_BLEND_SOFTLIGHT, 0},
        {10, 20, 1.5f, IP_BLEND_NORMAL, 5}, // an alpha beyond 1 overshoots, clamped below
        {250, 200, 3.0f, IP_BLEND_NORMAL, 255},
    };
    for (const ByteCase& c : cases)
        EXPECT_EQ(ripBlendByte(c.source, c.backdrop, c.a, c.mode, 0), c.want)
            << int(c.source) << " over " << int(c.backdrop) << " mode " << c.mode;
}

// Whole colours: the non-separable modes mix the hue, saturation and
// luminosity (0.3 R + 0.59 G + 0.11 B) of source and backdrop, with the
// result brought back inside the cube at the same luminosity. On four
// components (C, M, Y, K as light) the first three blend as R, G, B and K
// comes from the backdrop, from the source for Luminosity. Values worked out
// by hand.
TEST(Blend, WholeColoursMixHueSaturationAndLuminosity)
{
    struct ColourCase {
        int mode;
        int count;
        float source[4], backdrop[4];
        float a;
        int flags;
        float want[4];
        const char* why;
    };
    const ColourCase cases[] = {
        {IP_BLEND_HUE, 3, {0.2f, 0.4f, 0.6f}, {1, 0, 0}, 1, 0, {0, 0.370370f, 0.740741f},
            "the source's hue at red's saturation and luminosity, clipped below"},
        {IP_BLEND_SATURATION, 3, {0.2f, 0.4f, 0.6f}, {1, 0, 0}, 1, 0, {0.58f, 0.18f, 0.18f},
            "red at the source's saturation"},
        {IP_BLEND_COLOR, 3, {0.2f, 0.4f, 0.6f}, {1, 0, 0}, 1, 0, {0.138f, 0.338f, 0.538f},
            "the source at red's luminosity"},
        {IP_BLEND_LUMINOSITY, 3, {0.2f, 0.4f, 0.6f}, {1, 0, 0}, 1, 0, {1, 0.088571f, 0.088571f},
            "red at the source's luminosity, clipped above"},
        {IP_BLEND_HUE, 3, {0.2f, 0.4f, 0.6f}, {1, 1, 1}, 1, 0, {1, 1, 1}, "white has no saturation to give"},
        {IP_BLEND_HUE, 3, {0.2f, 0.4f, 0.6f}, {1, 0, 0}, 0.5f, 0, {0.5f, 0.185185f, 0.370370f},
            "half alpha mixes with the backdrop"},
        {IP_BLEND_LUMINOSITY, 3, {0.2f, 0.4f, 0.6f}, {1, 0, 0}, 1, RIP_BLEND_BACKDROP_EMPTY, {0.2f, 0.4f, 0.6f},
            "over nothing the source"},
        {IP_BLEND_DIFFERENCE, 3, {0.2f, 0.4f, 0.6f}, {0.5f, 0.5f, 0.5f}, 1, 0, {0.3f, 0.1f, 0.1f},
            "separable modes component by component"},
        // Magenta over cyan with 40 % black, as light.
        {IP_BLEND_HUE, 4, {1, 0, 1, 1}, {0, 1, 1, 0.6f}, 1, 0, {1, 0.491525f, 1, 0.6f}, "CMYK Hue keeps the black"},
        {IP_BLEND_COLOR, 4, {1, 0, 1, 1}, {0, 1, 1, 0.6f}, 1, 0, {1, 0.491525f, 1, 0.6f}, "CMYK Color keeps it"},
        {IP_BLEND_SATURATION, 4, {1, 0, 1, 1}, {0, 1, 1, 0.6f}, 1, 0, {0, 1, 1, 0.6f}, "CMYK Saturation keeps it"},
        {IP_BLEND_LUMINOSITY, 4, {1, 0, 1, 1}, {0, 1, 1, 0.6f}, 1, 0, {0, 0.585714f, 0.585714f, 1},
            "CMYK Luminosity takes the source's black"},
        {IP_BLEND_LUMINOSITY, 1, {0.2f}, {0.7f}, 1, 0, {0.2f}, "gray Luminosity takes the source"},
        {IP_BLEND_HUE, 1, {0.2f}, {0.7f}, 1, 0, {0.7f}, "gray Hue keeps the backdrop"},
    };
    for (const ColourCase& c : cases) {
        float out[4] = {-1, -1, -1, -1};
        ripBlendColour(c.mode, c.flags, c.count, c.source, c.backdrop, c.a, out);
        for (int i = 0; i < c.count; i++)
            EXPECT_NEAR(out[i], c.want[i], 1e-4) << c.why << ": component " << i;
        // The byte form rounds the same result.
        uint8_t s[4], b[4];
        for (int i = 0; i < c.count; i++) {
            s[i] = static_cast<uint8_t>(c.source[i] * 255 + 0.5f);
            b[i] = static_cast<uint8_t>(c.backdrop[i] * 255 + 0.5f);
        }
        ripBlendColourBytes(c.mode, c.flags, c.count, s, b, c.a);
        for (int i = 0; i < c.count; i++)
            EXPECT_NEAR(b[i], c.want[i] * 255, 1.01) << c.why << ": byte " << i;
    }
}
