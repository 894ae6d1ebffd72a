// Colour conversion between RGB, CIE L*a*b* and CMYK.
#include "global/geometry/olkcolor.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/olklcmsapi.h"
#include "global/text/utils.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace {

// Converts colours between RGB, Lab and CMYK, as 8-bit samples or as floats from 0 to 1, and adds
// helpers for grey values, colour text and dithering. olkColourInit fills one shared ColourState
// under the write lock and olkColourFree empties it; conversions hold the read lock while they
// pick and run a transform, so it cannot be deleted under them. A null transform selects a plain
// formula, except that document Lab and float Lab first try a transform of their own. Functions
// ending in Locked expect the caller to hold the lock.
struct ColourState {
    cmsHPROFILE rgbProfile;
    cmsHPROFILE cmykProfile;
    cmsHPROFILE labProfile;
    cmsHTRANSFORM rgbToCmyk;
    cmsHTRANSFORM cmykToRgb;
    cmsHTRANSFORM labToCmyk;
    cmsHTRANSFORM cmykToLab;
    cmsHTRANSFORM labToRgb;
    cmsHTRANSFORM rgbToLab;
};

// The process's colour state. Little CMS keeps a transform's one-pixel cache on
// the caller's stack, so readers may share a transform.
ColourState g_state;

// Conversions read the state, set-up and release replace it. The lock prefers
// writers so that threads converting without pause cannot hold off a set-up or
// release for ever; no thread takes it twice.
pthread_rwlock_t g_stateLock = PTHREAD_RWLOCK_WRITER_NONRECURSIVE_INITIALIZER_NP;

// Holds the shared lock for a scope, so early returns release it too. Copying is forbidden because
// a copy's destructor would unlock a second time.
class ReadLock
{
public:
    ReadLock() { pthread_rwlock_rdlock(&g_stateLock); }
    ~ReadLock() { pthread_rwlock_unlock(&g_stateLock); }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;
};

class WriteLock
{
public:
    WriteLock() { pthread_rwlock_wrlock(&g_stateLock); }
    ~WriteLock() { pthread_rwlock_unlock(&g_stateLock); }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
};

// The white point the formulas use (D65), and the constants of the inverse.
const float kWhiteX = 0.9505f;
// Y of the white point is 1, which is why it has no constant and Y is used unscaled.
const float kWhiteZ = 1.089f;
// The point where the cube gives way to a straight line. Both give about 0.008856 there, so the
// curve has no step.
const float kSixTwentyNinths = 0.20689656f; // 6/29
const float kFourTwentyNinths = 0.13793103f; // 4/29
const float kThreeSquareSixTwentyNinths = 0.12841855f; // 3 (6/29)^2
// The Lab scale of the formulas: L goes through the power 0.6, a and b are
// scaled by 0.65.
const double kLightnessPower = 0.6;
const float kChromaScale = 0.65f;

// Written as a negated test because every comparison with NaN is false; a plain v <= 0 would let
// NaN through to the byte conversions.
float clamp01(float v)
{
    if (!(v > 0)) // NaN too
        return 0;
    return v > 1 ? 1 : v;
}

// 0.5 gives 127 here and 128 in unitToByteRounded; with truncation only a full 1 reaches 255.
uint8_t unitToByteTruncated(float v)
{
    return static_cast<uint8_t>(clamp01(v) * 255);
}

uint8_t unitToByteRounded(float v)
{
    return static_cast<uint8_t>(clamp01(v) * 255 + 0.5f);
}

// The caller holds the write lock. Handles are set to null after release, so a second call does
// nothing and conversions fall back to the formulas.
void freeLocked()
{
    ColourState& s = g_state;
    cmsHTRANSFORM* transforms[]
        = {&s.rgbToLab, &s.rgbToCmyk, &s.cmykToRgb, &s.cmykToLab, &s.labToCmyk, &s.labToRgb};
    for (cmsHTRANSFORM* t : transforms) {
        if (*t)
            cmsDeleteTransform(*t);
        *t = nullptr;
    }
    cmsHPROFILE* profiles[] = {&s.rgbProfile, &s.cmykProfile, &s.labProfile};
    for (cmsHPROFILE* p : profiles) {
        if (*p)
            cmsCloseProfile(*p);
        *p = nullptr;
    }
}

// ---- formulas

// Lab (L 0..100, a and b about 0) to XYZ.
void labToXYZ(float L, float a, float b, float* X, float* Y, float* Z)
{
    // With a and b at 0 the three curve values are equal and the result is a grey of the white
    // point; L 100 gives fy 1 and so Y 1.
    float fy = static_cast<float>(std::pow(static_cast<double>((L + 16) / 116), kLightnessPower));
    *X = static_cast<float>(labFInverse(fy + a * kChromaScale / 500)) * kWhiteX;
    *Y = static_cast<float>(labFInverse(fy));
    *Z = static_cast<float>(labFInverse(fy - b * kChromaScale / 200)) * kWhiteZ;
}

// Linear RGB, unclamped.
void xyzToRGB(float X, float Y, float Z, float* R, float* G, float* B)
{
    *R = 3.240479f * X - 1.53715f * Y - 0.498535f * Z;
    *G = -0.969256f * X + 1.875991f * Y + 0.041556f * Z;
    *B = 0.055648f * X - 0.204043f * Y + 1.057311f * Z;
}

// The inverse of labFInverse.
float labF(float t)
{
    // The threshold is the cube of 6/29 because t is on the other side of the curve here.
    if (t >= kSixTwentyNinths * kSixTwentyNinths * kSixTwentyNinths)
        return std::cbrt(t);
    return t / kThreeSquareSixTwentyNinths + kFourTwentyNinths;
}

void labFromRGBFormula(uint8_t* lab, const uint8_t* rgb)
{
    float X, Y, Z;
    rgbBytesToXYZ(rgb, &X, &Y, &Z);
    xyzToLabBytes(lab, X, Y, Z);
}

void rgbFromLabFormula(uint8_t* rgb, const uint8_t* lab)
{
    float X, Y, Z;
    labBytesToXYZ(lab, &X, &Y, &Z);
    xyzToRGBBytes(rgb, X, Y, Z);
}

// Takes the grey part shared by all three inks out as black. RGB 200, 100, 50 gives inks 55, 155,
// 205, so k is 55 and the result is 0, 100, 150, 55; rgbFromCMYKFormula turns that back into 200,
// 100, 50.
void cmykFromRGBFormula(uint8_t* cmyk, const uint8_t* rgb)
{
    int c = 255 - rgb[0], m = 255 - rgb[1], y = 255 - rgb[2];
    int k = std::min({c, m, y});
    cmyk[0] = static_cast<uint8_t>(c - k);
    cmyk[1] = static_cast<uint8_t>(m - k);
    cmyk[2] = static_cast<uint8_t>(y - k);
    cmyk[3] = static_cast<uint8_t>(k);
}

// Ink plus black can pass 255, as in 200 + 100; the limit makes that 0 instead of letting the byte
// wrap round.
void rgbFromCMYKFormula(uint8_t* rgb, const uint8_t* cmyk)
{
    int k = cmyk[3];
    rgb[0] = static_cast<uint8_t>(255 - std::min(255, cmyk[0] + k));
    rgb[1] = static_cast<uint8_t>(255 - std::min(255, cmyk[1] + k));
    rgb[2] = static_cast<uint8_t>(255 - std::min(255, cmyk[2] + k));
}

// ---- single pixels, the state held shared by the caller

void rgbToLabLocked(uint8_t* out, const uint8_t* in)
{
    // Copied first so that out may be the same memory as in.
    uint8_t rgb[3] = {in[0], in[1], in[2]};
    if (g_state.rgbToLab)
        cmsDoTransform(g_state.rgbToLab, rgb, out, 1);
    else
        labFromRGBFormula(out, rgb);
}

void labToRGBLocked(uint8_t* out, const uint8_t* in)
{
    uint8_t lab[3] = {in[0], in[1], in[2]};
    if (g_state.labToRgb)
        cmsDoTransform(g_state.labToRgb, lab, out, 1);
    else
        rgbFromLabFormula(out, lab);
}

void rgbToCMYKLocked(uint8_t* out, const uint8_t* in)
{
    uint8_t rgb[3] = {in[0], in[1], in[2]};
    if (g_state.rgbToCmyk)
        cmsDoTransform(g_state.rgbToCmyk, rgb, out, 1);
    else
        cmykFromRGBFormula(out, rgb);
}

void cmykToRGBLocked(uint8_t* out, const uint8_t* in)
{
    uint8_t cmyk[4] = {in[0], in[1], in[2], in[3]};
    if (g_state.cmykToRgb)
        cmsDoTransform(g_state.cmykToRgb, cmyk, out, 1);
    else
        rgbFromCMYKFormula(out, cmyk);
}

// Treats both as half-open ranges, so buffers that merely touch do not overlap. The addresses are
// compared as integers because ordering pointers into unrelated buffers is not defined by the
// language.
bool overlaps(const void* a, size_t aSize, const void* b, size_t bSize)
{
    auto pa = reinterpret_cast<uintptr_t>(a), pb = reinterpret_cast<uintptr_t>(b);
    return pa < pb + bSize && pb < pa + aSize;
}

// count pixels from separate buffers.
void convertPixels(uint8_t* out, const uint8_t* in, size_t count, size_t inSize, size_t outSize,
    cmsHTRANSFORM transform, void (*formula)(uint8_t*, const uint8_t*))
{
    if (transform) {
        // cmsDoTransform counts pixels in 32 bits.
        const size_t chunk = size_t(1) << 24;
        // 40,000,000 pixels go as two chunks of 16,777,216 and one of 6,445,568.
        for (size_t done = 0; done < count; done += chunk) {
            size_t n = std::min(chunk, count - done);
            cmsDoTransform(
                transform, in + done * inSize, out + done * outSize, static_cast<cmsUInt32Number>(n));
        }
    } else {
        for (size_t i = 0; i < count; ++i)
            formula(out + i * outSize, in + i * inSize);
    }
}

// Converts count pixels of inSize bytes to outSize (<= inSize) bytes each, with
// the transform when there is one and the per-pixel formula otherwise. The
// output may be the input buffer.
void convertRow(uint8_t* out, const uint8_t* in, size_t count, size_t inSize, size_t outSize,
    cmsHTRANSFORM transform, void (*formula)(uint8_t*, const uint8_t*), const char* tag)
{
    // Missing buffers and an empty row are accepted quietly, so the row conversions need no checks
    // of their own.
    if (!out || !in || count == 0)
        return;
    if (!overlaps(out, count * outSize, in, count * inSize)) {
        convertPixels(out, in, count, inSize, outSize, transform, formula);
        return;
    }
    if (out <= in) {
        // In place (or behind the input): output pixels are no larger than input
        // pixels, so a chunk's output never reaches input not yet read. Each
        // chunk goes through a copy on the stack.
        const size_t kChunk = 1024;
        // Four bytes is the largest input pixel passed here, that of CMYK; a larger inSize would
        // overrun this buffer.
        uint8_t buffer[kChunk * 4];
        // For CMYK to RGB in place, the second chunk reads bytes 4096 to 8191 and writes bytes
        // 3072 to 6143, short of the third chunk's input at 8192.
        for (size_t done = 0; done < count; done += kChunk) {
            size_t n = std::min(kChunk, count - done);
            std::memcpy(buffer, in + done * inSize, n * inSize);
            convertPixels(out + done * outSize, buffer, n, inSize, outSize, transform, formula);
        }
        return;
    }
    // An output that starts inside the input: convert from a whole copy.
    auto* copy = static_cast<uint8_t*>(olkcallocArray(count, inSize, tag));
    // Without memory for the copy the output is left as it was.
    if (!copy)
        return;
    std::memcpy(copy, in, count * inSize);
    convertPixels(out, copy, count, inSize, outSize, transform, formula);
    std::free(copy);
}

bool readable(const char* path)
{
    return path && access(path, R_OK) == 0;
}

} // namespace

// ---------------------------------------------------------------- set-up and release

const char* olkColourDefaultCMYKProfile()
{
    // A null result is no error: olkColourInit then sets up RGB and Lab alone.
    return readable(OLK_DEFAULT_CMYK_PROFILE) ? OLK_DEFAULT_CMYK_PROFILE : nullptr;
}

// Replaces the whole state or leaves none: the old one is released first, and a failure at any
// later step releases what was made so far. The write lock is held throughout, so conversions wait
// and never see a half-built state.
int olkColourInit(const char* cmykProfilePath)
{
    WriteLock lock;
    freeLocked();
    // Only a NULL path asks for the default profile. An empty one skips it and sets up no CMYK
    // profile.
    const char* path = cmykProfilePath ? cmykProfilePath : olkColourDefaultCMYKProfile();
    ColourState& s = g_state;

    s.rgbProfile = cmsCreate_sRGBProfile();
    if (!s.rgbProfile) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Could not open the rgb colour profile");
        freeLocked();
        return OLK_E_OPEN_FAILED;
    }
    if (path && *path) {
        s.cmykProfile = cmsOpenProfileFromFile(path, "r");
        if (!s.cmykProfile) {
            OLK_SET_ERROR_RAW(OLK_E_OPEN_FAILED, "Could not open the cmyk colour profile '%s'", path);
            freeLocked();
            return OLK_E_OPEN_FAILED;
        }
    }
    s.labProfile = cmsCreateLab2Profile(nullptr); // D50
    if (!s.labProfile) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Could not open the lab colour profile");
        freeLocked();
        return OLK_E_OPEN_FAILED;
    }

    // One transform to create. It holds addresses of the state's fields, so the loop can store
    // each result in place and freeLocked finds it there.
    struct Step {
        cmsHTRANSFORM* transform;
        cmsHPROFILE* from;
        cmsUInt32Number fromFormat;
        cmsHPROFILE* to;
        cmsUInt32Number toFormat;
        bool needsCmyk;
        const char* message;
        int result;
    };
    const Step steps[] = {
        {&s.rgbToCmyk, &s.rgbProfile, TYPE_RGB_8, &s.cmykProfile, TYPE_CMYK_8, true,
            "Could not create the rgb to cmyk transform", 16},
        {&s.cmykToRgb, &s.cmykProfile, TYPE_CMYK_8, &s.rgbProfile, TYPE_RGB_8, true,
            "Could not create the cmyk to rgb transform", 5},
        {&s.labToCmyk, &s.labProfile, TYPE_Lab_8, &s.cmykProfile, TYPE_CMYK_8, true,
            "Could not create the lab to cmyk transform", 16},
        {&s.cmykToLab, &s.cmykProfile, TYPE_CMYK_8, &s.labProfile, TYPE_Lab_8, true,
            "Could not create the cmyk to lab transform", 5},
        {&s.labToRgb, &s.labProfile, TYPE_Lab_8, &s.rgbProfile, TYPE_RGB_8, false,
            "Could not create the lab to rgb transform", 5},
        {&s.rgbToLab, &s.rgbProfile, TYPE_RGB_8, &s.labProfile, TYPE_Lab_8, false,
            "Could not create the rgb to lab transform", 5},
    };
    for (const Step& step : steps) {
        // Without a CMYK profile these four stay null, and the CMYK conversions use the formulas
        // or go through RGB.
        if (step.needsCmyk && !s.cmykProfile)
            continue;
        *step.transform
            = cmsCreateTransform(*step.from, step.fromFormat, *step.to, step.toFormat, INTENT_PERCEPTUAL, 0);
        if (!*step.transform) {
            // The recorded code is 16 for every transform; the result differs for some.
            olkSetError(__FILE__, __LINE__, OLK_E_CREATE_FAILED, "%s", ipGStr(step.message));
            freeLocked();
            return step.result;
        }
    }
    return 0;
}

void olkColourFree()
{
    // Conversions remain usable afterwards, through the formulas or the separate document
    // transform.
    WriteLock lock;
    freeLocked();
}

// ---------------------------------------------------------------- 8-bit samples

namespace {

// Lab colours of a document are shown through the same D50 Lab to sRGB
// transform as olkColourInit sets up, made once for them when no colour state
// is set up: the formula's linear RGB is far darker than readers show them.
cmsHTRANSFORM documentLabToRgb()
{
    // Initialised once, on first use, with other threads waiting for it to finish. A null result
    // is kept as well, so a failed creation is not tried again. It lies outside g_state, so
    // olkColourFree does not touch it.
    static cmsHTRANSFORM transform = [] {
        cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
        cmsHPROFILE rgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = lab && rgb
            ? cmsCreateTransform(lab, TYPE_Lab_8, rgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0)
            : nullptr;
        // The profiles may be closed at once, because a Little CMS transform does not need them
        // after its creation.
        if (lab)
            cmsCloseProfile(lab);
        if (rgb)
            cmsCloseProfile(rgb);
        return t;
    }();
    return transform;
}

} // namespace

// Differs from convertLabtoRGB when no state is set up: this one tries documentLabToRgb before the
// formula, the other goes to the formula directly.
void convertDocumentLabtoRGB(uint8_t* out, const uint8_t* in, size_t inputBytes)
{
    ReadLock lock;
    cmsHTRANSFORM transform = g_state.labToRgb ? g_state.labToRgb : documentLabToRgb();
    convertRow(out, in, inputBytes / 3, 3, 3, transform, rgbFromLabFormula, "convertDocumentLabtoRGB");
}

void convertLabtoRGB(uint8_t* out, const uint8_t* in, size_t inputBytes)
{
    ReadLock lock;
    // The division counts whole pixels, so one or two bytes left over at the end are ignored.
    convertRow(out, in, inputBytes / 3, 3, 3, g_state.labToRgb, rgbFromLabFormula, "convertLabtoRGB");
}

void convertRGBtoLab(uint8_t* out, const uint8_t* in)
{
    if (!out || !in)
        return;
    ReadLock lock;
    rgbToLabLocked(out, in);
}

// Output is shorter than input: 8 bytes of CMYK become 6 bytes of RGB. Converting within one
// buffer is allowed, as convertRow handles the overlap.
void convertCMYKtoRGB(uint8_t* out, const uint8_t* in, size_t inputBytes)
{
    ReadLock lock;
    convertRow(out, in, inputBytes / 4, 4, 3, g_state.cmykToRgb, rgbFromCMYKFormula, "convertCMYKtoRGB");
}

void convertRGBtoCMYK(uint8_t* out, const uint8_t* in)
{
    if (!out || !in)
        return;
    ReadLock lock;
    rgbToCMYKLocked(out, in);
}

void convertCMYKtoLAB(uint8_t* out, const uint8_t* in)
{
    if (!out || !in)
        return;
    ReadLock lock;
    // The copy lets out be the same memory as in.
    uint8_t cmyk[4] = {in[0], in[1], in[2], in[3]};
    if (g_state.cmykToLab) {
        cmsDoTransform(g_state.cmykToLab, cmyk, out, 1);
        return;
    }
    // No CMYK profile: to RGB by the formula, then to Lab through XYZ.
    uint8_t rgb[3];
    // The Locked variants are needed because the read lock is already held. Taking it again
    // through convertRGBtoLab could hang if a writer had started waiting in between.
    cmykToRGBLocked(rgb, cmyk);
    rgbToLabLocked(out, rgb);
}

void convertLABtoCMYK(uint8_t* out, const uint8_t* in)
{
    if (!out || !in)
        return;
    ReadLock lock;
    uint8_t lab[3] = {in[0], in[1], in[2]};
    if (g_state.labToCmyk) {
        cmsDoTransform(g_state.labToCmyk, lab, out, 1);
        return;
    }
    // Without a direct transform the colour goes through RGB; each half picks its own transform or
    // formula, so the Lab half can still use the profile-based one.
    uint8_t rgb[3];
    labToRGBLocked(rgb, lab);
    rgbToCMYKLocked(out, rgb);
}

// ---------------------------------------------------------------- float components


void convertLabtoRGBFloat(float L, float a, float b, float* R, float* G, float* B)
{
    // Inputs are bytes divided by 255, so neutral a and b lie at 128 / 255, about 0.502, rather
    // than at 0.5.
    L = clamp01(L), a = clamp01(a), b = clamp01(b);
    {
        // The inner scope ends the lock before the formula below, which reads no shared state.
        ReadLock lock;
        cmsHTRANSFORM transform = g_state.labToRgb ? g_state.labToRgb : documentLabToRgb();
        if (transform) {
            uint8_t lab[3] = {unitToByteTruncated(L), unitToByteTruncated(a), unitToByteTruncated(b)};
            uint8_t rgb[3];
            cmsDoTransform(transform, lab, rgb, 1);
            *R = rgb[0] / 255.0f;
            *G = rgb[1] / 255.0f;
            *B = rgb[2] / 255.0f;
            return;
        }
    }
    float X, Y, Z, r, g, bl;
    labToXYZ(L * 100, a * 255 - 128, b * 255 - 128, &X, &Y, &Z);
    xyzToRGB(X, Y, Z, &r, &g, &bl);
    *R = clamp01(r);
    *G = clamp01(g);
    *B = clamp01(bl);
}

// The outputs come first in the parameter list, unlike in convertLabtoRGBFloat, where they come
// last.
void convertCMYKtoRGBFloat(float* R, float* G, float* B, float C, float M, float Y, float K)
{
    C = clamp01(C), M = clamp01(M), Y = clamp01(Y), K = clamp01(K);
    {
        ReadLock lock;
        if (g_state.cmykToRgb) {
            uint8_t cmyk[4] = {unitToByteTruncated(C), unitToByteTruncated(M), unitToByteTruncated(Y),
                unitToByteTruncated(K)};
            // Full black is answered as pure 0 without the transform, which could return a dark
            // grey for it. Because of the truncation this needs K at exactly 1 after clamping.
            if (cmyk[3] == 255) {
                *R = *G = *B = 0;
                return;
            }
            uint8_t rgb[3];
            cmsDoTransform(g_state.cmykToRgb, cmyk, rgb, 1);
            *R = rgb[0] / 255.0f;
            *G = rgb[1] / 255.0f;
            *B = rgb[2] / 255.0f;
            return;
        }
    }
    *R = 1 - std::min(1.0f, C + K);
    *G = 1 - std::min(1.0f, M + K);
    *B = 1 - std::min(1.0f, Y + K);
}

void convertRGBtoCMYKFloat(float* C, float* M, float* Y, float* K, float R, float G, float B)
{
    R = clamp01(R), G = clamp01(G), B = clamp01(B);
    {
        ReadLock lock;
        if (g_state.rgbToCmyk) {
            uint8_t rgb[3] = {unitToByteTruncated(R), unitToByteTruncated(G), unitToByteTruncated(B)};
            uint8_t cmyk[4];
            // The transform works on bytes, so the results come in steps of 1/255; the formula
            // path below keeps the full float precision.
            cmsDoTransform(g_state.rgbToCmyk, rgb, cmyk, 1);
            *C = cmyk[0] / 255.0f;
            *M = cmyk[1] / 255.0f;
            *Y = cmyk[2] / 255.0f;
            *K = cmyk[3] / 255.0f;
            return;
        }
    }
    // R 0.8, G 0.4, B 0.2 leave 0.2, 0.6 and 0.8 of ink, so K is 0.2 and C, M, Y become 0, 0.4 and
    // 0.6.
    float k = minOfThree(1 - R, 1 - G, 1 - B);
    *K = k;
    *C = 1 - R - k;
    *M = 1 - G - k;
    *Y = 1 - B - k;
}

// The count picks the colour model: 3 is RGB, 4 is CMYK, and other counts return the first
// component as it stands. The weights add up to 1, so RGB white gives 1; for CMYK the weighted ink
// plus black is taken from 1, so full black gives 0.
float colourToGrey(int count, const float* components)
{
    if (!components || count <= 0)
        return 0;
    if (count == 3)
        return std::min(1.0f, 0.3f * components[0] + 0.59f * components[1] + 0.11f * components[2]);
    if (count == 4)
        return 1
            - std::min(
                1.0f, 0.3f * components[0] + 0.59f * components[1] + 0.11f * components[2] + components[3]);
    return components[0];
}

// ---------------------------------------------------------------- formulas

double labFInverse(double t)
{
    // Below 4/29 the straight line goes negative; the RGB conversions clamp that later.
    if (t >= kSixTwentyNinths)
        return t * t * t;
    return (t - kFourTwentyNinths) * kThreeSquareSixTwentyNinths;
}

void labBytesToXYZ(const uint8_t* lab, float* X, float* Y, float* Z)
{
    // Byte 255 stands for L 100, and byte 128 for 0 in a and b.
    labToXYZ(lab[0] * 100.0f / 255, lab[1] - 128.0f, lab[2] - 128.0f, X, Y, Z);
}

void xyzToRGBBytes(uint8_t* rgb, float X, float Y, float Z)
{
    // xyzToRGB can leave the range 0 to 1 for colours RGB cannot hold; the byte conversion clamps
    // them.
    float r, g, b;
    xyzToRGB(X, Y, Z, &r, &g, &b);
    rgb[0] = unitToByteRounded(r);
    rgb[1] = unitToByteRounded(g);
    rgb[2] = unitToByteRounded(b);
}

// The inverse of the matrix of xyzToRGB: linear RGB, no gamma curve, like the
// Lab to RGB formula, so that the two formulas undo each other.
void rgbBytesToXYZ(const uint8_t* rgb, float* X, float* Y, float* Z)
{
    // White gives X 0.950456, Y 1 and Z 1.088754, close enough to the white point constants that
    // xyzToLabBytes returns neutral a and b.
    float r = rgb[0] / 255.0f, g = rgb[1] / 255.0f, b = rgb[2] / 255.0f;
    *X = 0.412453f * r + 0.357580f * g + 0.180423f * b;
    *Y = 0.212671f * r + 0.715160f * g + 0.072169f * b;
    *Z = 0.019334f * r + 0.119193f * g + 0.950227f * b;
}

// The inverse of labToXYZ, encoded as 8-bit Lab.
void xyzToLabBytes(uint8_t* lab, float X, float Y, float Z)
{
    float fx = labF(X / kWhiteX), fy = labF(Y), fz = labF(Z / kWhiteZ);
    // The power 1 / 0.6 undoes the 0.6 of labToXYZ. Y 1 gives L 100 and byte 255; Y 0 gives fy
    // 4/29 and an L near -11.7, which the byte conversion clamps to 0.
    float L = static_cast<float>(116 * std::pow(static_cast<double>(fy), 1 / kLightnessPower) - 16);
    float a = (fx - fy) * 500 / kChromaScale;
    float b = (fy - fz) * 200 / kChromaScale;
    lab[0] = unitToByteRounded(L / 100);
    lab[1] = unitToByteRounded((a + 128) / 255);
    lab[2] = unitToByteRounded((b + 128) / 255);
}

// ---------------------------------------------------------------- other utilities

void olkUnpackRGB(uint32_t packed, uint8_t* r, uint8_t* g, uint8_t* b)
{
    *r = static_cast<uint8_t>((packed >> 16) & 0xFF);
    *g = static_cast<uint8_t>((packed >> 8) & 0xFF);
    *b = static_cast<uint8_t>(packed & 0xFF);
}

// Reads text such as "#FF8000" as 0xFF8000, the packing olkUnpackRGB takes apart. NULL, or text
// without a leading hex digit after the skipped signs, gives 0.
uint32_t olkParseColourValue(const char* text)
{
    if (!text)
        return 0;
    auto isAlnum
        = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    while (*text && !isAlnum(*text))
        ++text;
    // Tested before the digits because 'b' is a hex digit itself: "black" would otherwise read as
    // 0xB.
    if (std::strncmp(text, "black", 5) == 0)
        return 0;
    uint32_t value = 0;
    // Stops after six digits, at ';' or at the first other character. Fewer digits fill the low
    // end, so "#F0" gives 0x0000F0.
    for (int i = 0; i < 6 && *text && *text != ';'; ++i, ++text) {
        int digit = olkHexDigitValue(static_cast<unsigned char>(*text));
        if (digit < 0)
            break;
        value = value * 16 + static_cast<uint32_t>(digit);
    }
    return value;
}

// Turns a row of 8-bit samples into packed 1-bit pixels in the same buffer by Floyd-Steinberg
// error diffusion. errors carries the remainder to the next row, so rows must come in order with
// the same errors and flag. row, errors and work each need room for count items.
void olkDitherRow(uint8_t* row, float* errors, float* work, int count, int* flag)
{
    if (!row || !errors || !work || count <= 0)
        return;
    // A set flag says the previous row left no error, so errors is not read; starting with it at 1
    // spares clearing errors. Without a flag the errors are read each time and must be zero before
    // the first row.
    bool previousClean = flag && *flag;
    for (int i = 0; i < count; ++i)
        work[i] = row[i] + (previousClean ? 0.0f : errors[i]);
    // Cleared only after the work row has taken the old values in, since the array now collects
    // errors for the next row.
    std::fill(errors, errors + count, 0.0f);
    bool anyError = false;
    for (int i = 0; i < count; ++i) {
        float v = work[i];
        bool on = v > 128;
        // The difference between the wanted value and the 0 or 255 shown. A value of 200 turns on
        // and leaves -55, of which -24.0625 goes right, -10.3125 below left, -17.1875 below and
        // -3.4375 below right.
        float f = on ? v - 255 : v;
        if (f != 0) {
            anyError = true;
            if (i + 1 < count) {
                work[i + 1] += 7.0f / 16 * f;
                // A plain assignment will do: no earlier pixel has added to this slot, and the
                // later ones add on top.
                errors[i + 1] = f / 16;
            }
            errors[i] += 5.0f / 16 * f;
            if (i > 0)
                errors[i - 1] += 3.0f / 16 * f;
        }
        // Byte i is no longer needed as input (the work row holds it), and packed
        // byte i / 8 was cleared when pixel i / 8 was processed.
        row[i] = 0;
        // The leftmost pixel takes the highest bit: pixel 10 sets 0x20 in byte 1.
        if (on)
            row[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    }
    if (flag)
        *flag = anyError ? 0 : 1;
}

float minOfThree(float a, float b, float c)
{
    return std::min({a, b, c});
}
