// Blend modes: the blend of a source colour over its backdrop by the blend
// functions of PDF transparency. The separable modes blend each component on
// its own; the non-separable ones (Hue, Saturation, Color, Luminosity) mix
// the hue, saturation and luminosity of the two colours as wholes. The row
// writers of the devices and the group compositing both blend through here.
//
// Components are light (0 none, 1 full): subtractive components are
// complemented by the callers before and after. A gray colour is a colour
// whose three components are equal, so on one component Hue, Saturation and
// Color keep the backdrop and Luminosity takes the source. On four (C, M, Y,
// K as light) the non-separable modes blend the first three as R, G, B and
// take K from the backdrop, from the source for Luminosity.
#include "ipgstate.h"
#include "rip/ripprivate.h"

#include <algorithm>
#include <cmath>

namespace {

// Into 0 to 1; what is not a number counts as 0.
float clampUnit(float v)
{
    return !(v > 0) ? 0 : v >= 1 ? 1 : v;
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

float colorDodge(float source, float backdrop)
{
    if (source >= 1)
        return 1;
    return std::min(1.0f, backdrop / (1 - source));
}

float colorBurn(float source, float backdrop)
{
    if (source <= 0)
        return 0;
    return 1 - std::min(1.0f, (1 - backdrop) / source);
}

bool nonSeparable(int mode)
{
    return mode >= IP_BLEND_HUE && mode <= IP_BLEND_LUMINOSITY;
}

// ---- the colour as a whole (three components) ----

float lum(const float* c)
{
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

float sat(const float* c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

// Brings a colour whose components left 0 to 1 back inside, keeping its
// luminosity and hue.
void clipColour(float* c)
{
    float l = lum(c);
    float n = std::min({c[0], c[1], c[2]});
    float x = std::max({c[0], c[1], c[2]});
    if (n < 0 && l - n > 0)
        for (int i = 0; i < 3; i++)
            c[i] = l + (c[i] - l) * l / (l - n);
    if (x > 1 && x - l > 0)
        for (int i = 0; i < 3; i++)
            c[i] = l + (c[i] - l) * (1 - l) / (x - l);
}

void setLum(float* c, float l)
{
    float d = l - lum(c);
    for (int i = 0; i < 3; i++)
        c[i] += d;
    clipColour(c);
}

// Gives a colour the saturation s: its largest component becomes s, its
// smallest 0 and the middle one keeps its place between them.
void setSat(float* c, float s)
{
    int lo = 0, hi = 0;
    for (int i = 1; i < 3; i++) {
        if (c[i] < c[lo])
            lo = i;
        if (c[i] >= c[hi])
            hi = i;
    }
    if (lo == hi) // all three equal
        hi = lo == 2 ? 1 : 2;
    float& cMin = c[lo];
    float& cMid = c[3 - lo - hi];
    float& cMax = c[hi];
    if (cMax > cMin) {
        cMid = (cMid - cMin) * s / (cMax - cMin);
        cMax = s;
    } else {
        cMid = cMax = 0;
    }
    cMin = 0;
}

// B(source, backdrop) of a non-separable mode over three components.
void mixColour(int mode, const float* source, const float* backdrop, float* out)
{
    float c[3];
    switch (mode) {
    case IP_BLEND_HUE:
        std::copy(source, source + 3, c);
        setSat(c, sat(backdrop));
        setLum(c, lum(backdrop));
        break;
    case IP_BLEND_SATURATION:
        std::copy(backdrop, backdrop + 3, c);
        setSat(c, sat(source));
        setLum(c, lum(backdrop));
        break;
    case IP_BLEND_COLOR:
        std::copy(source, source + 3, c);
        setLum(c, lum(backdrop));
        break;
    default: // Luminosity
        std::copy(backdrop, backdrop + 3, c);
        setLum(c, lum(source));
        break;
    }
    for (int i = 0; i < 3; i++)
        out[i] = clampUnit(c[i]);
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
    case IP_BLEND_COLORDODGE: return colorDodge(source, backdrop);
    case IP_BLEND_COLORBURN: return colorBurn(source, backdrop);
    case IP_BLEND_DIFFERENCE: return std::fabs(backdrop - source);
    case IP_BLEND_EXCLUSION: return backdrop + source - 2 * backdrop * source;
    // One gray component: a gray has no hue or saturation of its own.
    case IP_BLEND_HUE:
    case IP_BLEND_SATURATION:
    case IP_BLEND_COLOR: return backdrop;
    case IP_BLEND_LUMINOSITY: return source;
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
    return ripUnitToByte(ripBlend(mode, flags, source / 255.0f, backdrop / 255.0f, a));
}

void ripBlendColour(int mode, int flags, int count, const float* source, const float* backdrop, float a, float* out)
{
    if (count < 3 || !nonSeparable(mode) || (flags & RIP_BLEND_BACKDROP_EMPTY)) {
        for (int i = 0; i < count; i++)
            out[i] = ripBlend(mode, flags, source[i], backdrop[i], a);
        return;
    }
    float s[4], b[4], mixed[4];
    for (int i = 0; i < count && i < 4; i++) {
        s[i] = clampUnit(source[i]);
        b[i] = clampUnit(backdrop[i]);
    }
    mixColour(mode, s, b, mixed);
    if (count > 3)
        mixed[3] = mode == IP_BLEND_LUMINOSITY ? s[3] : b[3];
    for (int i = 0; i < count && i < 4; i++)
        out[i] = a * mixed[i] + (1 - a) * b[i];
}

void ripBlendColourBytes(int mode, int flags, int count, const uint8_t* source, uint8_t* backdrop, float a)
{
    float s[4] = {}, b[4] = {}, out[4] = {};
    int n = std::min(count, 4);
    for (int i = 0; i < n; i++) {
        s[i] = source[i] / 255.0f;
        b[i] = backdrop[i] / 255.0f;
    }
    ripBlendColour(mode, flags, n, s, b, a, out);
    for (int i = 0; i < n; i++)
        backdrop[i] = ripUnitToByte(out[i]);
}
