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
