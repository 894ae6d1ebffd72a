/*
 * Converts colour values between the grey, HSB, RGB, CMYK and Lab models, and moves them between
 * ColourSpec objects and PDF colours. convertColourModel is the hub: Set, GetAs and
 * RGBWithComponent go through it, and it uses RGB as the meeting point except between CMYK and
 * Lab, which convert directly. Grey, CMYK, saturation and lightness are percentages, hue is in
 * degrees, and RGB and Lab run 0-255; PDF components are fractions, so the PDF functions rescale.
 * getSelectionColourSpecs builds a fill and a line spec from what the page view's hooks report, so
 * setColourSpecViewHooks has to run before it can succeed.
 */
#include "quarn/colourspec.h"

#include "global/core/diag.h"
#include "global/geometry/olkcolor.h"
#include "ipcolour.h"
#include "ipgstate.h"
#include "ippage.h"
#include "solo/guiutils.h"
#include "utils/strres.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A damaged file can carry NaN or infinities in its colours: they count as 0
// before any step that makes bytes of them.
float finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Truncation toward zero, keeping the low 8 bits (of the two's complement
// for negative values). Exact for every finite float, never undefined.
int byteOf(double v)
{
    // Converting a NaN or an infinity to int is undefined in C++, so they leave here as 0.
    if (!std::isfinite(v))
        return 0;
    // fmod keeps the sign, so low lies between -255 and 255 and always fits an int. The mask then
    // wraps rather than clamps: 256 gives 0, 300 gives 44 and -1 gives 255.
    const double low = std::fmod(std::trunc(v), 256.0);
    return static_cast<int>(low) & 0xFF;
}

// Rounding half away from zero, then the low 8 bits.
float roundedByte(float x)
{
    // 74.5 becomes 75 and -0.4 becomes 0. The result is a whole number from 0 to 255, even when
    // the value is meant as a percentage.
    x = finite(x);
    return static_cast<float>(byteOf(x < 0 ? x - 0.5f : x + 0.5f));
}

bool isGreyModel(int model)
{
    return model == ColourGrey;
}

// ---- the direct conversions, in single precision

void greyToRGB(const float* in, float* out)
{
    // Grey counts ink, not light: 0 is white (255) and 100 is black (0). The result is not
    // rounded, so 50 gives 127.5.
    const float v = (100.0f - in[0]) * 255.0f / 100.0f;
    out[0] = out[1] = out[2] = v;
}

void rgbToGrey(const float* in, float* out)
{
    // The three channels weigh the same. Pure red (255, 0, 0) averages 85, a third of full light,
    // and so gives about 66.7 percent grey.
    out[0] = 100.0f - (((in[0] + in[1]) + in[2]) / 3.0f) * 100.0f / 255.0f;
}

// The third value is lightness, the mean of the largest and smallest channel, not the largest
// channel alone. Pure red therefore gives 360, 100, 50, and white gives 0, 0, 100.
void rgbToHSB(const float* in, float* out)
{
    const float r = in[0], g = in[1], b = in[2];
    float max = r > g ? r : g;
    if (b > max)
        max = b;
    float min = r < g ? r : g;
    if (b < min)
        min = b;
    // The channels are still 0-255 here, so 510 is twice full scale and l comes out between 0 and
    // 1.
    float l = (max + min) / 510.0f;
    float s = 0.0f;
    float h = 0.0f;
    // Equal channels have no hue, and the divisions below would be by zero; hue and saturation
    // stay 0.
    if (max != min) {
        const float d = max - min;
        s = l <= 0.5f ? d / (max + min) : d / (510.0f - (max + min));
        const float rc = (max - r) / d;
        const float gc = (max - g) / d;
        const float bc = (max - b) / d;
        // These tests are not exclusive, and the last match wins. Yellow (255, 255, 0) first gets
        // 420 from the red test, then 60 from the green one.
        if (r == max)
            h = (bc + 6.0f - gc) * 60.0f;
        if (g == max)
            h = (rc + 2.0f - bc) * 60.0f;
        if (b == max)
            h = (gc + 4.0f - rc) * 60.0f;
        // Exactly 360 is kept, so pure red reports hue 360 rather than 0. hueStep gives the same
        // result for both.
        if (h > 360.0f)
            h -= 360.0f;
    }
    out[0] = h;
    out[1] = s * 100.0f;
    out[2] = l * 100.0f;
}

// Gives one RGB channel from a hue already shifted for that channel: a ramp up from m1 to m2 over
// 0-60, m2 up to 180, a ramp down to 240, then m1.
int hueStep(float m1, float m2, float h)
{
    // One turn is enough for hues of 0-360, because the caller shifts by at most 120 either way:
    // 480 becomes 120 and -120 becomes 240.
    if (h > 360.0f)
        h -= 360.0f;
    else if (h < 0.0f)
        h += 360.0f;
    float v;
    if (h < 60.0f)
        v = m1 + (m2 - m1) * h / 60.0f;
    else if (h < 180.0f)
        v = m2;
    else if (h < 240.0f)
        v = m1 + (m2 - m1) * (240.0f - h) / 60.0f;
    else
        v = m1;
    return byteOf(v * 255.0f);
}

void hsbToRGB(const float* in, float* out)
{
    const float s = in[1] / 100.0f;
    const float l = in[2] / 100.0f;
    // Without saturation the hue has no effect and all channels equal the lightness, truncated: 50
    // percent gives 127.
    if (s == 0.0f) {
        const float v = static_cast<float>(byteOf(static_cast<double>(l) * 255.0));
        out[0] = out[1] = out[2] = v;
        return;
    }
    // m2 is the level of the strongest channel and m1 that of the weakest; they add up to twice
    // the lightness. For 360, 100, 50 they are 1 and 0, and the shifted hues 480, 360 and 240 give
    // 255, 0, 0.
    const float m2 = l <= 0.5f ? s * l + l : (s + l) - s * l;
    const float m1 = 2.0f * l - m2;
    out[0] = static_cast<float>(hueStep(m1, m2, in[0] + 120.0f));
    out[1] = static_cast<float>(hueStep(m1, m2, in[0]));
    out[2] = static_cast<float>(hueStep(m1, m2, in[0] - 120.0f));
}

uint8_t percentByte(float x)
{
    // Truncates, so a trip through bytes can lose a little: 50 percent becomes 127, which
    // bytePercent turns back into about 49.8.
    return static_cast<uint8_t>(byteOf(x * 255.0f / 100.0f));
}

float bytePercent(uint8_t b)
{
    return static_cast<float>(b) * 100.0f / 255.0f;
}

void cmykToRGB(const float* in, float* out)
{
    // Full black ink is black whatever the other inks are, so it skips the byte conversion. The
    // test is exact; 99.9 takes the normal path.
    if (in[3] == 100.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        return;
    }
    const uint8_t cmyk[4] = {percentByte(in[0]), percentByte(in[1]), percentByte(in[2]), percentByte(in[3])};
    uint8_t rgb[3] = {0, 0, 0};
    convertCMYKtoRGB(rgb, cmyk, 4);
    for (int i = 0; i < 3; i++)
        out[i] = rgb[i];
}

void rgbToCMYK(const float* in, float* out)
{
    // Pure black becomes black ink alone, the counterpart of the shortcut in cmykToRGB, so black
    // text does not pick up the other three inks.
    if (in[0] == 0.0f && in[1] == 0.0f && in[2] == 0.0f) {
        out[0] = out[1] = out[2] = 0.0f;
        out[3] = 100.0f;
        return;
    }
    const uint8_t rgb[3] = {static_cast<uint8_t>(byteOf(in[0])), static_cast<uint8_t>(byteOf(in[1])),
        static_cast<uint8_t>(byteOf(in[2]))};
    uint8_t cmyk[4] = {0, 0, 0, 0};
    convertRGBtoCMYK(cmyk, rgb);
    for (int i = 0; i < 4; i++)
        out[i] = bytePercent(cmyk[i]);
}

void rgbToLab(const float* in, float* out)
{
    const uint8_t rgb[3] = {static_cast<uint8_t>(byteOf(in[0])), static_cast<uint8_t>(byteOf(in[1])),
        static_cast<uint8_t>(byteOf(in[2]))};
    uint8_t lab[3] = {0, 0, 0};
    convertRGBtoLab(lab, rgb);
    // Lab values stay as the raw bytes of the conversion, 0-255, and are not scaled to percentages
    // as CMYK is.
    for (int i = 0; i < 3; i++)
        out[i] = lab[i];
}

void labToRGB(const float* in, float* out)
{
    const uint8_t lab[3] = {static_cast<uint8_t>(byteOf(in[0])), static_cast<uint8_t>(byteOf(in[1])),
        static_cast<uint8_t>(byteOf(in[2]))};
    uint8_t rgb[3] = {0, 0, 0};
    convertLabtoRGB(rgb, lab, 3);
    for (int i = 0; i < 3; i++)
        out[i] = rgb[i];
}

void cmykToLab(const float* in, float* out)
{
    // Goes straight from ink bytes to Lab; a detour through RGB would add a second conversion and
    // its rounding.
    const uint8_t cmyk[4] = {percentByte(in[0]), percentByte(in[1]), percentByte(in[2]), percentByte(in[3])};
    uint8_t lab[3] = {0, 0, 0};
    convertCMYKtoLAB(lab, cmyk);
    for (int i = 0; i < 3; i++)
        out[i] = lab[i];
}

void labToCMYK(const float* in, float* out)
{
    const uint8_t lab[3] = {static_cast<uint8_t>(byteOf(in[0])), static_cast<uint8_t>(byteOf(in[1])),
        static_cast<uint8_t>(byteOf(in[2]))};
    uint8_t cmyk[4] = {0, 0, 0, 0};
    convertLABtoCMYK(cmyk, lab);
    for (int i = 0; i < 4; i++)
        out[i] = bytePercent(cmyk[i]);
}

// One model to RGB and back, by the direct conversions.
void toRGB(int model, const float* in, float* out)
{
    switch (model) {
    case ColourGrey: greyToRGB(in, out); break;
    case ColourHSB: hsbToRGB(in, out); break;
    // Three values are copied; out[3] keeps what the caller put there. An unknown model writes
    // nothing, so callers must clear the output first, as convertColourModel does.
    case ColourRGB: std::memcpy(out, in, 3 * sizeof(float)); break;
    case ColourCMYK: cmykToRGB(in, out); break;
    case ColourLab: labToRGB(in, out); break;
    default: break;
    }
}

void fromRGB(int model, const float* in, float* out)
{
    switch (model) {
    case ColourGrey: rgbToGrey(in, out); break;
    case ColourHSB: rgbToHSB(in, out); break;
    case ColourRGB: std::memcpy(out, in, 3 * sizeof(float)); break;
    case ColourCMYK: rgbToCMYK(in, out); break;
    case ColourLab: rgbToLab(in, out); break;
    default: break;
    }
}

// Clears what a composite colour space leaves behind when a colour becomes a
// device colour.
void makeDeviceColour(IPColour* colour, int family, int count)
{
    // The components are left alone, so callers write them to match the new family and count. The
    // pointers are dropped here without being freed.
    colour->family = static_cast<uint8_t>(family);
    colour->count = static_cast<uint8_t>(count);
    colour->base = nullptr;
    colour->tint = nullptr;
    colour->lookup = nullptr;
    colour->entries = 0;
    colour->resourceKind = 0;
    colour->spaceArray = nullptr;
    colour->spaceName = nullptr;
    colour->colourant = nullptr;
    colour->patternName = nullptr;
    colour->patternDict = nullptr;
    colour->patternStream = nullptr;
}

bool isGrayFamily(int f)
{
    return f == IP_COLOUR_DEVICE_GRAY || f == IP_COLOUR_CAL_GRAY;
}
bool isRGBFamily(int f)
{
    return f == IP_COLOUR_DEVICE_RGB || f == IP_COLOUR_CAL_RGB;
}
bool isCMYKFamily(int f)
{
    return f == IP_COLOUR_DEVICE_CMYK || f == IP_COLOUR_CAL_CMYK;
}

// Rounds of resolving a special colour space through its device colour: an
// Indexed space over an Indexed space resolves to another Indexed colour
// every time, so the rounds are bounded.
constexpr int kMaxResolveRounds = 8;

// One set of callbacks shared by the whole program. Each hook is tested before it is called, so a
// partly filled set works as far as it goes.
ColourSpecViewHooks g_viewHooks;

// Does nothing without a buffer. Long text is cut to fit and still terminated, and a null text
// gives an empty string.
void setName(char* buffer, size_t size, const char* text)
{
    if (buffer && size)
        std::snprintf(buffer, size, "%s", text ? text : "");
}

} // namespace

// Inputs come by value and results are written at the end, so the outputs may be the variables the
// inputs were read from, as when Set writes to its own fields. Any output pointer may be null.
// Components the target model lacks come out as 0 when a conversion takes place.
void convertColourModel(int inModel, float c0, float c1, float c2, float c3, int outModel, float* o0,
    float* o1, float* o2, float* o3)
{
    const float in[4] = {finite(c0), finite(c1), finite(c2), finite(c3)};
    float out[4] = {0, 0, 0, 0};
    if (inModel == outModel) {
        // The same model is copied without going through bytes, so fractions survive unchanged.
        std::memcpy(out, in, sizeof out);
    } else if (inModel == ColourRGB) {
        fromRGB(outModel, in, out);
    } else if (outModel == ColourRGB) {
        toRGB(inModel, in, out);
    } else if (inModel == ColourCMYK && outModel == ColourLab) {
        cmykToLab(in, out);
    } else if (inModel == ColourLab && outModel == ColourCMYK) {
        labToCMYK(in, out);
    } else {
        // Remaining pairs take two steps. Grey 100 to CMYK, for example, becomes RGB 0, 0, 0 and
        // then 0, 0, 0, 100.
        float rgb[4] = {0, 0, 0, 0};
        toRGB(inModel, in, rgb);
        fromRGB(outModel, rgb, out);
    }
    if (o0)
        *o0 = out[0];
    if (o1)
        *o1 = out[1];
    if (o2)
        *o2 = out[2];
    if (o3)
        *o3 = out[3];
}

// Stores the values as given, so they must already be in the units of model_; Set is the call that
// converts.
ColourSpec::ColourSpec(int model_, int state_, float c0_, float c1_, float c2_, float c3_)
    : model(model_)
    , c0(c0_)
    , c1(c1_)
    , c2(c2_)
    , c3(c3_)
    , state(state_)
{ }

// Stores a colour given in any model, converted to the spec's own. A grey spec given HSB 120, 100,
// 50 turns into an RGB one holding 0, 255, 0, while a CMYK spec given the same stays CMYK.
void ColourSpec::Set(int inModel, int state_, float in0, float in1, float in2, float in3)
{
    state = state_;
    // Grey and RGB follow the input; CMYK and Lab keep their own model.
    if (model == ColourGrey && !isGreyModel(inModel))
        model = ColourRGB;
    else if (model == ColourRGB && isGreyModel(inModel))
        model = ColourGrey;
    // The model must be settled before this point because it is the conversion's target. In the
    // other states only c0 changes, and c1 to c3 keep their old values.
    if (state == ColourSet)
        convertColourModel(inModel, in0, in1, in2, in3, model, &c0, &c1, &c2, &c3);
    else
        c0 = in0;
    // Conversion can lose the hue: HSB 200, 0, 50 is stored as equal channels, which read back as
    // hue 0. The memo keeps the 200.
    if (inModel == ColourHSB)
        hueMemo = in0;
}

// Unless the state is ColourSet, c0 is handed out unconverted and the other outputs are not
// written, so callers should initialise them.
void ColourSpec::GetAs(int outModel, int* outState, float* o0, float* o1, float* o2, float* o3) const
{
    if (state == ColourSet) {
        convertColourModel(model, c0, c1, c2, c3, outModel, o0, o1, o2, o3);
    } else if (o0) {
        *o0 = c0;
    }
    if (outState)
        *outState = state;
}

// Works out the RGB colour that would result from changing one component in a given model, leaving
// the spec as it is. An RGB spec of 10, 20, 30 with index 1 and value 200 gives 10, 200, 30. An
// index outside 0-3 changes nothing.
void ColourSpec::RGBWithComponent(int inModel, int index, int value, float* r, float* g, float* b) const
{
    float c[4];
    convertColourModel(model, c0, c1, c2, c3, inModel, &c[0], &c[1], &c[2], &c[3]);
    if (index >= 0 && index < 4)
        c[index] = static_cast<float>(value);
    convertColourModel(inModel, c[0], c[1], c[2], c[3], ColourRGB, r, g, b, nullptr);
}

// Returns false just for an unset colour. None counts as a result: it returns true with isNone
// set, and leaves the family and components of the PDF colour untouched.
bool ColourSpec::ToPdfColour(IPColour* colour, bool* isNone) const
{
    int st = 0;
    float c[4] = {0, 0, 0, 0};
    // Asking for the spec's own model means no conversion and no loss; it fetches the state and
    // replaces non-finite values with 0.
    GetAs(model, &st, &c[0], &c[1], &c[2], &c[3]);
    if (isNone)
        *isNone = false;
    if (!colour)
        return st != ColourUnset;
    // The state is recorded before the early returns, so the PDF colour carries it for unset and
    // None as well.
    colour->spaceId = st;
    if (st == ColourUnset)
        return false;
    if (st == ColourNone) {
        if (isNone)
            *isNone = true;
        return true;
    }
    switch (model) {
    case ColourGrey:
        makeDeviceColour(colour, IP_COLOUR_DEVICE_GRAY, 1);
        // PDF grey measures light while the spec measures ink, hence the inversion: 25 percent ink
        // is written as 0.75.
        colour->components[0] = 1.0f - c[0] / 100.0f;
        break;
    case ColourCMYK:
        makeDeviceColour(colour, IP_COLOUR_DEVICE_CMYK, 4);
        for (int i = 0; i < 4; i++)
            colour->components[i] = c[i] / 100.0f;
        break;
    case ColourLab:
        makeDeviceColour(colour, IP_COLOUR_LAB, 3);
        for (int i = 0; i < 3; i++)
            colour->components[i] = c[i] / 255.0f;
        break;
    case ColourHSB: // no value keeps HSB as its own model; written as RGB
    case ColourRGB:
    default: {
        float rgb[4] = {0, 0, 0, 0};
        GetAs(ColourRGB, nullptr, &rgb[0], &rgb[1], &rgb[2], &rgb[3]);
        makeDeviceColour(colour, IP_COLOUR_DEVICE_RGB, 3);
        for (int i = 0; i < 3; i++)
            colour->components[i] = rgb[i] / 255.0f;
        break;
    }
    }
    return true;
}

// Returns a new object the caller must delete, or null for a missing colour, a family beyond the
// known range or failed allocation. When state is not ColourSet the family still decides the
// model, but the components stay 0.
ColourSpec* newColourSpecFromPdfColour(IPPage* page, const IPColour* colour, int state)
{
    if (!colour || colour->family > IP_COLOUR_SHADING)
        return nullptr;
    // Resolving replaces this copy round by round, so the caller's colour is not changed.
    IPColour current = *colour;
    int model = ColourGrey;
    float c[4] = {0, 0, 0, 0};
    for (int round = 0;; round++) {
        const int f = current.family;
        if (isGrayFamily(f)) {
            model = ColourGrey;
            // Turns light back into ink: a PDF grey of 0.25 becomes 75.
            if (state == ColourSet)
                c[0] = roundedByte(100.0f - current.components[0] * 100.0f);
            break;
        }
        if (isCMYKFamily(f)) {
            model = ColourCMYK;
            if (state == ColourSet)
                for (int i = 0; i < 4; i++)
                    c[i] = roundedByte(current.components[i] * 100.0f);
            break;
        }
        if (isRGBFamily(f)) {
            model = ColourRGB;
            if (state == ColourSet)
                for (int i = 0; i < 3; i++)
                    c[i] = roundedByte(current.components[i] * 255.0f);
            break;
        }
        // A special space: resolve it for the page and look again, a bounded
        // number of times; what resolves to nothing usable is grey 0.
        IPColour device;
        std::memset(&device, 0, sizeof device);
        if (round < kMaxResolveRounds && f != IP_COLOUR_NONE)
            ipColourToDeviceColour(page, &device, &current, nullptr);
        // Rounds 0 to 7 may resolve, and round 8 can still accept what the last of them produced
        // before giving up. A result that is itself ICC also ends the search. Grey 0 means no ink,
        // so the fallback is white.
        if (round >= kMaxResolveRounds || device.family == IP_COLOUR_NONE || device.family == IP_COLOUR_ICC
            || device.family > IP_COLOUR_SHADING) {
            model = ColourGrey;
            c[0] = c[1] = c[2] = c[3] = 0;
            break;
        }
        current = device;
    }
    auto* spec = new (std::nothrow) ColourSpec(model, state, c[0], c[1], c[2], c[3]);
    return spec;
}

// Writes a spec into an existing PDF colour, keeping that colour's device or calibrated family
// where it can. The model argument matters when the family is a special one or grey.
void updatePdfColourFromColourSpec(const ColourSpec& spec, IPColour* colour, int* state, int model)
{
    if (!colour)
        return;
    // A family outside the device and calibrated ones takes the model's. The
    // models other than Grey and CMYK are written as RGB.
    if (colour->family < IP_COLOUR_DEVICE_GRAY || colour->family > IP_COLOUR_CAL_CMYK) {
        if (model == ColourGrey)
            makeDeviceColour(colour, IP_COLOUR_DEVICE_GRAY, 1);
        else if (model == ColourCMYK)
            makeDeviceColour(colour, IP_COLOUR_DEVICE_CMYK, 4);
        else
            makeDeviceColour(colour, IP_COLOUR_DEVICE_RGB, 3);
    }
    int st = 0;
    float c[4] = {0, 0, 0, 0};
    // Read after the step above, so a family just replaced is the one that chooses the branch.
    const int f = colour->family;
    if (isGrayFamily(f)) {
        spec.GetAs(ColourGrey, &st, &c[0]);
        if (st != ColourNone) {
            if (model == ColourGrey) {
                colour->components[0] = 1.0f - c[0] / 100.0f;
            } else {
                // A grey colour cannot hold a coloured choice, so it is widened to CMYK. With an
                // RGB model and a black spec the components become 0, 0, 0, 1.
                spec.GetAs(ColourCMYK, &st, &c[0], &c[1], &c[2], &c[3]);
                makeDeviceColour(colour, IP_COLOUR_DEVICE_CMYK, 4);
                for (int i = 0; i < 4; i++)
                    colour->components[i] = c[i] / 100.0f;
            }
        }
    } else if (isRGBFamily(f)) {
        spec.GetAs(ColourRGB, &st, &c[0], &c[1], &c[2]);
        // For None the components keep their previous values; the caller learns of it through
        // state.
        if (st != ColourNone)
            for (int i = 0; i < 3; i++)
                colour->components[i] = c[i] / 255.0f;
    } else {
        spec.GetAs(ColourCMYK, &st, &c[0], &c[1], &c[2], &c[3]);
        if (st != ColourNone)
            for (int i = 0; i < 4; i++)
                colour->components[i] = c[i] / 100.0f;
    }
    if (state)
        *state = st;
}

// Replaces the whole set, so a hook left empty in the new set is no longer available afterwards.
void setColourSpecViewHooks(const ColourSpecViewHooks& hooks)
{
    g_viewHooks = hooks;
}

// The reference is to the shared set itself, so a later change of hooks shows through it.
const ColourSpecViewHooks& colourSpecViewHooks()
{
    return g_viewHooks;
}

// Reads the selection's colours as specs, names their colour spaces and passes them on to the
// view's graphics state. The fill, line and lineWidth outputs are written just on success and may
// be null. The names are set earlier, so they can have changed even when it returns false.
bool getSelectionColourSpecs(CTembraSoloView* view, ColourSpec* fill, ColourSpec* line, float* lineWidth,
    char* fillName, size_t fillNameSize, char* lineName, size_t lineNameSize, int* extra)
{
    // Until the page view gives its selection colours there is no view to ask.
    if (!view || !g_viewHooks.getSelectionColours)
        return false;
    setName(fillName, fillNameSize, "-");
    setName(lineName, lineNameSize, "-");

    IPColour fillColour, strokeColour;
    std::memset(&fillColour, 0, sizeof fillColour);
    std::memset(&strokeColour, 0, sizeof strokeColour);
    int fillState = ColourUnset;
    int strokeState = ColourUnset;
    // Starts from the caller's width, so a hook that does not set one leaves it as it was.
    float width = lineWidth ? *lineWidth : 0.0f;
    if (!g_viewHooks.getSelectionColours(
            view, &fillColour, &fillState, &strokeColour, &strokeState, &width, extra))
        return false;
    IPPage* page = g_viewHooks.getCurrentPage ? g_viewHooks.getCurrentPage(view) : nullptr;

    // A side that is None borrows the other side's family so that both specs get a matching model:
    // with a CMYK fill and no line, the line spec is CMYK too, with state None. A side that is
    // unset borrows nothing and keeps the name "-".
    if (fillState == ColourSet || strokeState == ColourSet) {
        if (strokeState == ColourNone) {
            strokeColour.family = fillColour.family;
            strokeColour.count = fillColour.count;
            setName(lineName, lineNameSize, "None");
        } else if (fillState == ColourNone) {
            fillColour.family = strokeColour.family;
            fillColour.count = strokeColour.count;
            setName(fillName, fillNameSize, "None");
        }
        if (strokeState == ColourSet)
            setName(lineName, lineNameSize, ipColourSpaceGetShortName(strokeColour.family));
        if (fillState == ColourSet)
            setName(fillName, fillNameSize, ipColourSpaceGetShortName(fillColour.family));
    } else {
        // With no colour on either side, the page's main colour family decides the model of both
        // specs. Without a page, or when that gives -1, the families reported by the hook stand.
        int count = 0;
        const int family = page ? ipPageGetMainColourFamily(page, &count) : -1;
        if (family != -1) {
            fillColour.family = strokeColour.family = static_cast<uint8_t>(family);
            fillColour.count = strokeColour.count = static_cast<uint8_t>(count);
        }
        setName(fillName, fillNameSize, "None");
        setName(lineName, lineNameSize, "None");
    }

    ColourSpec* newLine = newColourSpecFromPdfColour(page, &strokeColour, strokeState);
    ColourSpec* newFill = newColourSpecFromPdfColour(page, &fillColour, fillState);
    // Both are attempted before the test, so one may exist without the other; deleting a null
    // pointer does nothing.
    if (!newLine || !newFill) {
        delete newLine;
        delete newFill;
        olkSetError("colourpicker", 1178, 16, "Unable to create colour");
        messageBoxWithError(loadStringResourceUTF8(nullptr, 2397), false, true);
        return false;
    }
    // This has to wait until the specs are made, because they take their model from the family.
    // From here on the colours serve the graphics state, where a side that is not set must carry
    // no colour.
    if (fillState != ColourSet)
        fillColour.family = IP_COLOUR_NONE;
    if (strokeState != ColourSet)
        strokeColour.family = IP_COLOUR_NONE;
    if (g_viewHooks.getCurrentGState)
        ipvGStateSet(g_viewHooks.getCurrentGState(view), &fillColour, width, &strokeColour);
    if (lineWidth)
        *lineWidth = width;
    // The specs are copied out by value, so the caller's objects do not depend on the temporaries
    // deleted below.
    if (fill)
        *fill = *newFill;
    if (line)
        *line = *newLine;
    delete newFill;
    delete newLine;
    return true;
}
