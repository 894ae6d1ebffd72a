// Colour profiles that documents embed, converted into sRGB through Little CMS.
#include "global/geometry/olkicc.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/olklcmsapi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

struct OLKIccProfile {
    cmsHPROFILE profile;
    cmsHPROFILE srgb;
    int channels;
    cmsUInt32Number format16; // the profile's samples at 16 bits a channel
    cmsUInt32Number format8; // and at 8 bits
    // Colours, and the first pixels of samples: evaluated in full, which
    // costs nothing to set up.
    cmsHTRANSFORM exact;
    // Rows once a profile has converted many pixels: precomputed tables,
    // dear to make (milliseconds, tens of them for CMYK), cheap to use. Made
    // once each under the lock (a failure is kept, and the exact transform
    // serves instead); read without it afterwards.
    std::atomic<cmsHTRANSFORM> fast16;
    std::atomic<cmsHTRANSFORM> fast8;
    std::atomic<bool> fast16Failed;
    std::atomic<bool> fast8Failed;
    std::atomic<uint64_t> exactPixels;
    std::mutex lock;
};

namespace {

// Relative colorimetric is what a file asks for when it names no intent;
// black point compensation keeps the shadows of profiles whose black is not
// the output's apart, as the readers that manage colour draw them.
constexpr cmsUInt32Number kIntent = INTENT_RELATIVE_COLORIMETRIC;
// No one-pixel cache: a transform is then never written while converting,
// so threads share it without a lock.
constexpr cmsUInt32Number kFlags = cmsFLAGS_NOCACHE | cmsFLAGS_BLACKPOINTCOMPENSATION;
// Pixels of samples a profile converts through its exact transform before
// its tables are made: below this the tables cost more than they save.
constexpr uint64_t kExactPixels = 32768;

// Colour spaces of a profile's data that document colours may be given in:
// the device families and the n-colour spaces.
bool usableSpace(cmsColorSpaceSignature space)
{
    switch (space) {
    case cmsSigXYZData:
    case cmsSigLabData:
    case cmsSigLuvData:
    case cmsSigYCbCrData:
    case cmsSigYxyData:
    case cmsSigHsvData:
    case cmsSigHlsData:
    case cmsSigLuvKData: return false;
    default: return true;
    }
}

bool usableClass(cmsProfileClassSignature cls)
{
    return cls != cmsSigLinkClass && cls != cmsSigAbstractClass && cls != cmsSigNamedColorClass;
}

// The tables of one input format into 8-bit sRGB, made on first use.
cmsHTRANSFORM fastTransform(OLKIccProfile* p, std::atomic<cmsHTRANSFORM>& slot, std::atomic<bool>& failed,
    cmsUInt32Number format)
{
    cmsHTRANSFORM t = slot.load(std::memory_order_acquire);
    if (t || failed.load(std::memory_order_acquire))
        return t;
    std::lock_guard<std::mutex> hold(p->lock);
    t = slot.load(std::memory_order_relaxed);
    if (!t && !failed.load(std::memory_order_relaxed)) {
        t = cmsCreateTransform(p->profile, format, p->srgb, TYPE_RGB_8, kIntent, kFlags);
        slot.store(t, std::memory_order_release);
        failed.store(t == nullptr, std::memory_order_release);
    }
    return t;
}

// Whether count more pixels go through the exact transform (counted).
bool takeExact(OLKIccProfile* p, size_t count)
{
    return p->exactPixels.fetch_add(count, std::memory_order_relaxed) < kExactPixels;
}

void closeProfile(OLKIccProfile* p)
{
    for (cmsHTRANSFORM t : {p->exact, p->fast16.load(), p->fast8.load()})
        if (t)
            cmsDeleteTransform(t);
    if (p->srgb)
        cmsCloseProfile(p->srgb);
    if (p->profile)
        cmsCloseProfile(p->profile);
    delete p;
}

// cmsDoTransform counts pixels in 32 bits.
template <typename T>
void transformAll(cmsHTRANSFORM t, const T* in, int channels, uint8_t* out, size_t count)
{
    const size_t chunk = size_t(1) << 24;
    for (size_t done = 0; done < count; done += chunk) {
        size_t n = std::min(chunk, count - done);
        cmsDoTransform(t, in + done * static_cast<size_t>(channels), out + done * 3, static_cast<cmsUInt32Number>(n));
    }
}

// Samples through the exact transform, a piece at a time: widened to 16 bits
// (8-bit samples), converted to 16-bit sRGB, rounded to bytes.
template <typename T>
void exactRows(OLKIccProfile* p, const T* in, uint8_t* out, size_t count)
{
    const size_t kPiece = 256;
    uint16_t wide[kPiece * 16];
    uint16_t rgb[kPiece * 3];
    size_t n = static_cast<size_t>(p->channels);
    for (size_t done = 0; done < count; done += kPiece) {
        size_t pixels = std::min(kPiece, count - done);
        const T* from = in + done * n;
        for (size_t i = 0; i < pixels * n; i++)
            wide[i] = sizeof(T) == 1 ? static_cast<uint16_t>(from[i] * 257) : static_cast<uint16_t>(from[i]);
        cmsDoTransform(p->exact, wide, rgb, static_cast<cmsUInt32Number>(pixels));
        for (size_t i = 0; i < pixels * 3; i++)
            out[done * 3 + i] = static_cast<uint8_t>((rgb[i] * 255u + 32767u) / 65535u);
    }
}

} // namespace

OLKIccProfile* olkIccOpen(const void* data, size_t size, int channels, const char* label)
{
    if (!label)
        label = "given";
    if (!olkLcmsLoaded()) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Colour profile %s not used: Little CMS is not available", label);
        return nullptr;
    }
    cmsHPROFILE profile = data && size > 0 && size <= OLK_ICC_MAX_BYTES && channels >= 1 && channels <= 15
        ? cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size))
        : nullptr;
    if (!profile) {
        OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Colour profile %s not used: not a profile", label);
        return nullptr;
    }
    cmsColorSpaceSignature space = cmsGetColorSpace(profile);
    cmsInt32Number has = cmsChannelsOfColorSpace(space);
    if (has != channels) {
        cmsCloseProfile(profile);
        OLK_SET_ERROR(OLK_E_INVALID_DATA, "Colour profile %s not used: %d components, not %d", label, has, channels);
        return nullptr;
    }
    if (!usableSpace(space) || !usableClass(cmsGetDeviceClass(profile))) {
        cmsCloseProfile(profile);
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Colour profile %s not used: it describes no device colours", label);
        return nullptr;
    }
    auto* p = new (std::nothrow) OLKIccProfile();
    if (!p) {
        cmsCloseProfile(profile);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "colour profile");
        return nullptr;
    }
    p->profile = profile;
    p->channels = channels;
    p->format16 = cmsFormatterForColorspaceOfProfile(profile, 2, 0);
    p->format8 = cmsFormatterForColorspaceOfProfile(profile, 1, 0);
    p->srgb = cmsCreate_sRGBProfile();
    // The transform colours go through is made now: a profile that reads but
    // cannot convert (tags missing or damaged) counts as unreadable.
    if (p->format16 && p->format8 && p->srgb)
        p->exact = cmsCreateTransform(
            profile, p->format16, p->srgb, TYPE_RGB_16, kIntent, kFlags | cmsFLAGS_NOOPTIMIZE);
    if (!p->exact) {
        closeProfile(p);
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Colour profile %s not used: it cannot convert colours", label);
        return nullptr;
    }
    return p;
}

void olkIccFree(OLKIccProfile* profile)
{
    if (profile)
        closeProfile(profile);
}

int olkIccChannels(const OLKIccProfile* profile)
{
    return profile ? profile->channels : 0;
}

int olkIccColourToRGB(OLKIccProfile* profile, const float* components, float* rgb)
{
    if (!rgb)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour");
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (!profile || !components)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour profile");
    uint16_t in[16] = {};
    for (int i = 0; i < profile->channels; i++) {
        float v = components[i];
        in[i] = static_cast<uint16_t>(!(v > 0) ? 0 : v >= 1 ? 65535 : static_cast<int>(v * 65535.0f + 0.5f));
    }
    uint16_t out[3];
    cmsDoTransform(profile->exact, in, out, 1);
    for (int i = 0; i < 3; i++)
        rgb[i] = out[i] / 65535.0f;
    return 0;
}

int olkIccSamplesToRGB(OLKIccProfile* profile, const uint16_t* in, uint8_t* out, size_t count)
{
    if (!profile || !in || !out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour profile");
    cmsHTRANSFORM t = takeExact(profile, count)
        ? nullptr
        : fastTransform(profile, profile->fast16, profile->fast16Failed, profile->format16);
    if (t)
        transformAll(t, in, profile->channels, out, count);
    else
        exactRows(profile, in, out, count);
    return 0;
}

int olkIccSamples8ToRGB(OLKIccProfile* profile, const uint8_t* in, uint8_t* out, size_t count)
{
    if (!profile || !in || !out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour profile");
    cmsHTRANSFORM t = takeExact(profile, count)
        ? nullptr
        : fastTransform(profile, profile->fast8, profile->fast8Failed, profile->format8);
    if (t)
        transformAll(t, in, profile->channels, out, count);
    else
        exactRows(profile, in, out, count);
    return 0;
}
