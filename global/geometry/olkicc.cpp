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
    cmsHPROFILE srgb; // made with the first transform
    int channels;
    cmsUInt32Number format16; // the profile's samples at 16 bits a channel
    cmsUInt32Number format8; // and at 8 bits
    // Made once each, under the lock; read without it afterwards.
    std::atomic<cmsHTRANSFORM> from16;
    std::atomic<cmsHTRANSFORM> from8;
    std::atomic<bool> from8Failed;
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

// The transform from the profile's samples in `format` into 8-bit sRGB; made
// under the profile's lock.
cmsHTRANSFORM makeTransform(OLKIccProfile* p, cmsUInt32Number format)
{
    if (!p->srgb)
        p->srgb = cmsCreate_sRGBProfile();
    if (!p->srgb)
        return nullptr;
    return cmsCreateTransform(p->profile, format, p->srgb, TYPE_RGB_8, kIntent, kFlags);
}

cmsHTRANSFORM transform16(OLKIccProfile* p)
{
    cmsHTRANSFORM t = p->from16.load(std::memory_order_acquire);
    if (t)
        return t;
    std::lock_guard<std::mutex> hold(p->lock);
    t = p->from16.load(std::memory_order_relaxed);
    if (!t) {
        t = makeTransform(p, p->format16);
        p->from16.store(t, std::memory_order_release);
    }
    return t;
}

cmsHTRANSFORM transform8(OLKIccProfile* p)
{
    cmsHTRANSFORM t = p->from8.load(std::memory_order_acquire);
    if (t || p->from8Failed.load(std::memory_order_acquire))
        return t;
    std::lock_guard<std::mutex> hold(p->lock);
    t = p->from8.load(std::memory_order_relaxed);
    if (!t && !p->from8Failed.load(std::memory_order_relaxed)) {
        t = makeTransform(p, p->format8);
        p->from8.store(t, std::memory_order_release);
        p->from8Failed.store(t == nullptr, std::memory_order_release);
    }
    return t;
}

void closeProfile(OLKIccProfile* p)
{
    if (cmsHTRANSFORM t = p->from16.load())
        cmsDeleteTransform(t);
    if (cmsHTRANSFORM t = p->from8.load())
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
    // The transform colours go through is made now: a profile that reads but
    // cannot convert (tags missing or damaged) counts as unreadable.
    if (!p->format16 || !p->format8 || !transform16(p)) {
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
    cmsHTRANSFORM t = profile && components ? transform16(profile) : nullptr;
    if (!t)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour profile");
    uint16_t in[16] = {};
    for (int i = 0; i < profile->channels; i++) {
        float v = components[i];
        in[i] = static_cast<uint16_t>(!(v > 0) ? 0 : v >= 1 ? 65535 : static_cast<int>(v * 65535.0f + 0.5f));
    }
    uint8_t out[3];
    cmsDoTransform(t, in, out, 1);
    for (int i = 0; i < 3; i++)
        rgb[i] = out[i] / 255.0f;
    return 0;
}

int olkIccSamplesToRGB(OLKIccProfile* profile, const uint16_t* in, uint8_t* out, size_t count)
{
    cmsHTRANSFORM t = profile ? transform16(profile) : nullptr;
    if (!t || !in || !out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour profile");
    transformAll(t, in, profile->channels, out, count);
    return 0;
}

int olkIccSamples8ToRGB(OLKIccProfile* profile, const uint8_t* in, uint8_t* out, size_t count)
{
    if (!profile || !in || !out)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour profile");
    if (cmsHTRANSFORM t = transform8(profile)) {
        transformAll(t, in, profile->channels, out, count);
        return 0;
    }
    // Without an 8-bit transform the samples go through the 16-bit one, a
    // piece at a time.
    const size_t kPiece = 1024;
    uint16_t wide[kPiece * 15];
    int n = profile->channels;
    for (size_t done = 0; done < count; done += kPiece) {
        size_t pixels = std::min(kPiece, count - done);
        const uint8_t* from = in + done * static_cast<size_t>(n);
        for (size_t i = 0; i < pixels * static_cast<size_t>(n); i++)
            wide[i] = static_cast<uint16_t>(from[i] * 257);
        if (int rc = olkIccSamplesToRGB(profile, wide, out + done * 3, pixels))
            return rc;
    }
    return 0;
}
