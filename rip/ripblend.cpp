// Blend modes: the blend of one colour component of a source over its
// backdrop, by the separable blend functions of PDF transparency. The row
// writers of the devices and the group compositing both blend through here.
#include "ipgstate.h"
#include "rip/ripprivate.h"

#include <cmath>

namespace {

float clampUnit(float v)
{
    return v <= 0 ? 0 : v >= 1 ? 1 : v;
}

// HardLight with the source as the light: Multiply below the middle, Screen
// above it, each with the source doubled.
float hardLight(float source, float backdrop)
{
    if (source <= 0.5f)
        return backdrop * 2 * source;
    float s = 2 * source - 1;
    return backdrop + s - backdrop * s;
}

float softLight(float source, float backdrop)
{
    if (source <= 0.5f)
        return backdrop - (1 - 2 * source) * backdrop * (1 - backdrop);
    float d = backdrop <= 0.25f ? ((16 * backdrop - 12) * backdrop + 4) * backdrop : std::sqrt(backdrop);
    return backdrop + (2 * source - 1) * (d - backdrop);
}

} // namespace

float ripBlendMix(int mode, float source, float backdrop)
{
    switch (mode) {
    case IP_BLEND_MULTIPLY: return source * backdrop;
    case IP_BLEND_DARKEN: return source < backdrop ? source : backdrop;
    case IP_BLEND_SCREEN: return source + backdrop - source * backdrop;
    case IP_BLEND_LIGHTEN: return source > backdrop ? source : backdrop;
    // Overlay is HardLight with the roles swapped: the backdrop decides.
    case IP_BLEND_OVERLAY: return hardLight(backdrop, source);
    case IP_BLEND_SOFTLIGHT: return softLight(source, backdrop);
    case IP_BLEND_HARDLIGHT: return hardLight(source, backdrop);
    default: return source;
    }
}

float ripBlend(int mode, int flags, float source, float backdrop, float a)
{
    source = clampUnit(source);
    backdrop = clampUnit(backdrop);
    // Over an empty backdrop nothing is there to blend with: every mode
    // leaves the source.
    float mixed = (flags & RIP_BLEND_BACKDROP_EMPTY) ? source : ripBlendMix(mode, source, backdrop);
    return a * mixed + (1 - a) * backdrop;
}

uint8_t ripBlendByte(uint8_t source, uint8_t backdrop, float a, int mode, int flags)
{
    float v = 255.0f * ripBlend(mode, flags, source / 255.0f, backdrop / 255.0f, a);
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return static_cast<uint8_t>(v + 0.5f);
}
