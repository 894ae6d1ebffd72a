// Image samples: loading an XObject image's samples through its stream's
// filters, the Decode inversion, the document's count of held sample bytes.
#include "ipimage.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "global/geometry/olkcolor.h"
#include "global/geometry/olkicc.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfilters.h"
#include "ipnametree.h"
#include "ipfstream.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipsettings.h"

#include <cstdlib>
#include <cstring>

namespace {

// Gives null both for a null object and for one of another kind, so callers fold the two cases
// into a single test before they touch info.
IPVisImage* asImage(IPVis* vis)
{
    return vis && (vis->kind == IP_VIS_IMAGE || vis->kind == IP_VIS_INLINE_IMAGE) ? static_cast<IPVisImage*>(vis)
                                                                                  : nullptr;
}

// Samples per pixel as the row arithmetic needs them. A mask has one whatever its colour space
// says, and a space without a count is taken as one, so that strides and row sizes do not become
// zero.
int components(const IPImageData* data)
{
    if (data->imageMask)
        return 1;
    int n = data->colourSpace.count;
    return n > 0 ? n : 1;
}

// Takes the record out of the document's singly linked list. A record that is not on the list, or
// a null document, changes nothing.
void unlinkHeld(IPDoc* doc, IPImageData* data)
{
    if (!doc)
        return;
    // Walking the address of the link, not the node, lets the head and a middle entry be removed
    // by the same assignment.
    for (IPImageData** link = &doc->heldImages; *link; link = &(*link)->nextHeld) {
        if (*link == data) {
            *link = data->nextHeld;
            data->nextHeld = nullptr;
            return;
        }
    }
}

} // namespace

// Bytes of one row as stored, rounded up to a whole byte because rows start on byte boundaries. At
// 1 bit and one component, 10 pixels take (10 + 7) / 8 = 2 bytes; at 4 bits and three components,
// 5 pixels take 67 / 8 = 8. The result is 0 when there is no record, width or depth, which callers
// treat as invalid.
int64_t ipImageRowBytes(const IPImageInfo* info)
{
    if (!info || !info->data)
        return 0;
    // The held width wins over the declared one, since it describes the samples actually in
    // memory.
    int64_t width = info->heldWidth > 0 ? info->heldWidth : info->width;
    int64_t bits = info->data->bitsPerComponent;
    if (width <= 0 || bits <= 0)
        return 0;
    return (width * components(info->data) * bits + 7) / 8;
}

// Inverts samples in place where Decode is exactly 1 0. Other ranges and depths stay raw and are
// mapped when a sample is read, with inversionApplied telling the two cases apart. It must run
// once per load: a second pass would undo the first.
void ipImageApplyDecode(IPVis* image, int64_t byteCount)
{
    IPVisImage* img = asImage(image);
    IPImageData* data = img ? img->info.data : nullptr;
    if (!data || !data->decodePresent || !data->samples || byteCount <= 0)
        return;
    auto inverted = [&](int component) {
        // The bound comes first so that a component beyond the stored Decode entries counts as not
        // inverted instead of reading past the array.
        return 2 * component + 1 < IP_IMAGE_DECODE_MAX && data->decode[2 * component] == 1.0f
            && data->decode[2 * component + 1] == 0.0f;
    };
    if (data->bitsPerComponent == 1) {
        // At 1 bit, component 0 decides for whole bytes. Padding bits at the row ends flip too,
        // which does no harm because they belong to no pixel.
        if (inverted(0)) {
            for (int64_t i = 0; i < byteCount; i++)
                data->samples[i] = static_cast<uint8_t>(~data->samples[i]);
        }
    } else if (data->bitsPerComponent == 8) {
        int n = components(data);
        for (int c = 0; c < n; c++) {
            if (!inverted(c))
                continue;
            // Rows of 8-bit samples have no padding, so a stride of n stays on component c across
            // row ends. With RGB and Decode 0 1 1 0 0 1, just the green bytes change, 200 becoming
            // 55.
            for (int64_t i = c; i < byteCount; i += n)
                data->samples[i] = static_cast<uint8_t>(255 - data->samples[i]);
        }
    }
}

// Takes depth and, where the dictionary gave no colour space, the family from the JPX header. Both
// must be settled before row sizes are worked out, as ipImageRowBytes depends on them.
int ipJPXReadImageInfo(IPFeed* feed, IPImageInfo* info, int spaceGiven)
{
    if (!feed || !info || !info->data)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    IPJPXInfo jpx {};
    int rc = ipFeedGetJPXInfo(feed, &jpx);
    // An unexpected format is tolerated as long as the component count was found; other errors end
    // the call with the record unchanged.
    if (rc && (rc != OLK_E_UNEXPECTED_FORMAT || !jpx.components))
        return rc;
    olkClearError();
    IPImageData* data = info->data;
    // The codestream decides the samples: their precision, and without a
    // ColorSpace entry their family by the component count.
    if (!data->imageMask && jpx.precision >= 1 && jpx.precision <= 16)
        data->bitsPerComponent = jpx.precision;
    if (!spaceGiven && !data->imageMask && jpx.family) {
        // The family number is the index into this table, so the values for gray, RGB and CMYK
        // must stay 1, 2 and 3 in that order.
        static const char* const names[] = {nullptr, "DeviceGray", "DeviceRGB", "DeviceCMYK"};
        ipColourReset(&data->colourSpace);
        data->colourSpace.family = jpx.family;
        data->colourSpace.count = jpx.components;
        data->colourSpace.spaceName = ipNameIntern(names[jpx.family]);
        data->colourSpace.spaceArray = nullptr;
    }
    return 0;
}

namespace {

constexpr int64_t kImageBudget = 157286400; // sample bytes a document keeps in memory where it can
// Whole-image work between two cancel tests: bytes of samples read, pixels
// converted (each pixel goes through the colour-space machinery).
constexpr int64_t kWorkChunkBytes = 256 * 1024;
constexpr int64_t kWorkChunkPixels = 64 * 1024;

int64_t heldHeight(const IPImageInfo* info)
{
    return info->heldHeight > 0 ? info->heldHeight : info->height;
}

int64_t heldWidth(const IPImageInfo* info)
{
    return info->heldWidth > 0 ? info->heldWidth : info->width;
}

// True when the samples of component c were inverted in place at loading.
bool inversionApplied(const IPImageData* data, int c)
{
    if (!data->decodePresent || (data->bitsPerComponent != 1 && data->bitsPerComponent != 8))
        return false;
    // At 1 bit the whole byte was flipped on the word of component 0, so that pair answers for
    // each component.
    int k = data->bitsPerComponent == 1 ? 0 : c;
    return 2 * k + 1 < IP_IMAGE_DECODE_MAX && data->decode[2 * k] == 1.0f && data->decode[2 * k + 1] == 0.0f;
}

// The sample of component c of a pixel whose first bit is at bit.
uint32_t pixelSample(const uint8_t* row, int64_t bit, int bits)
{
    switch (bits) {
    case 8: return row[bit >> 3];
    // The high byte comes first: bytes 0x12 0x34 give 0x1234.
    case 16: return static_cast<uint32_t>(row[bit >> 3]) << 8 | row[(bit >> 3) + 1];
    default: {
        // Collects bits from the most significant end, and may cross into the next byte. With 4
        // bits at bit 4 of the byte 0xA7 the result is 7.
        uint32_t v = 0;
        for (int b = 0; b < bits; b++, bit++)
            v = v << 1 | ((row[bit >> 3] >> (7 - (bit & 7))) & 1);
        return v;
    }
    }
}

} // namespace

// Installs the progress object that long image work polls, and hands back the one before so that a
// caller can nest its own and restore the old one afterwards. The pointer is global to the library
// state, not tied to a document.
OLKProgress* ipImageSetWorkProgress(OLKProgress* progress)
{
    IPGlobal* g = ipGetGlobal();
    if (!g)
        return nullptr;
    OLKProgress* before = g->imageWorkProgress;
    g->imageWorkProgress = progress;
    return before;
}

// Gives 0 when no progress object is installed, so work then runs to its end.
int ipImageWorkCancelled()
{
    IPGlobal* g = ipGetGlobal();
    return g && g->imageWorkProgress ? olkProgressCheckCancel(g->imageWorkProgress) : 0;
}

// Reads one pixel of a row into a colour in the image's own space; no conversion to an output
// space happens here. It undoes what loading did to the samples, so callers need not know whether
// an inversion was done in place.
int ipImageSampleColour(const IPImageData* data, const uint8_t* row, int64_t column, IPColour* pixel)
{
    if (!data || !row || !pixel)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    int bits = data->bitsPerComponent;
    int n = components(data);
    *pixel = data->colourSpace;
    if (data->imageMask) {
        // 1 where the mask paints.
        uint32_t s = pixelSample(row, column, 1);
        // Without in-place inversion a 0 bit paints, or a 1 bit if Decode starts with 1. After
        // inversion the painting 1 bits have become 0, so the test below returns to 0.
        bool paints = data->decodePresent && data->decode[0] == 1.0f ? s == 1 : s == 0;
        if (inversionApplied(data, 0))
            paints = s == 0;
        pixel->components[0] = paints ? 1.0f : 0.0f;
        return 0;
    }
    // Position in bits from the start of the row: column 2 of 8-bit RGB starts at bit 48, which is
    // byte 6.
    int64_t bit = column * n * bits;
    // The largest sample value, 1 at 1 bit and 65535 at 16, which maps to the upper end of the
    // range.
    float top = static_cast<float>((1u << bits) - 1);
    for (int c = 0; c < n && c < IP_COLOUR_MAX_COMPONENTS; c++) {
        uint32_t s = pixelSample(row, bit + static_cast<int64_t>(c) * bits, bits);
        bool ranged = data->decodePresent && 2 * c + 1 < IP_IMAGE_DECODE_MAX && !inversionApplied(data, c);
        float lo = ranged ? data->decode[2 * c] : 0.0f;
        // An Indexed sample is a table position, so its default range ends at top and leaves the
        // value as it is: at 4 bits, 7 gives 0 + 7 * 15 / 15 = 7. Other families map to 0 through
        // 1.
        float hi = ranged ? data->decode[2 * c + 1] : (data->colourSpace.family == IP_COLOUR_INDEXED ? top : 1.0f);
        float v = lo + static_cast<float>(s) * (hi - lo) / top;
        // A table position must be whole, so the half added before the cut rounds away float error
        // from the division.
        if (data->colourSpace.family == IP_COLOUR_INDEXED)
            v = static_cast<float>(static_cast<int>(v + 0.5f));
        pixel->components[c] = v;
    }
    return 0;
}

// Converts in two steps, first to a device colour and then to the family the target names, so
// target->family must be set on entry. A target of a family not listed keeps its components and
// the call still gives 0.
int ipColourConvertToOutput(IPPage* page, IPColour* target, IPColour* pixel)
{
    if (!target || !pixel)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No colour");
    IPColour device;
    device = *pixel;
    // An error left by earlier work would otherwise be reported as the cause if the conversion
    // below fails.
    olkClearError();
    if (ipColourToDeviceColour(page, &device, pixel, nullptr))
        return olkErrorOr(OLK_E_INVALID_IMAGE);
    switch (target->family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY: ipColourToGray(target, &device); break;
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB: ipColourToRGB(target, &device); break;
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK: ipColourToCMYK(target, &device); break;
    default: break;
    }
    return 0;
}

// Reads from the original record's samples, not from its converted copy. rowBytes must therefore
// be the packed size of the source row, as ipImageRowBytes gives it.
int ipImageReadPixelColour(IPPage* page, IPVis* image, IPColour* target, int64_t column, int64_t row, int64_t rowBytes)
{
    IPVisImage* img = asImage(image);
    IPImageData* data = img ? img->info.data : nullptr;
    if (!data || !data->samples || !target)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    // Tests the end of the whole row, so one check covers each column inside the width.
    if ((row + 1) * rowBytes > data->byteCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "Pixel outside the samples");
    IPColour pixel;
    if (int rc = ipImageSampleColour(data, data->samples + row * rowBytes, column, &pixel))
        return rc;
    return ipColourConvertToOutput(page, target, &pixel);
}

// Makes room for n more bytes: 0 when they fit, 1 when they cannot, and OLK_E_CANCEL for images
// that are not budgeted here (inline images and masks). It adds nothing to imageBytes; the caller
// does that once it has its buffer.
int ipDocReserveImageMemory(IPDoc* doc, IPVis* image, int64_t n)
{
    IPVisImage* img = asImage(image);
    if (!doc || !img || image->kind == IP_VIS_INLINE_IMAGE || (img->info.data && img->info.data->imageMask))
        return OLK_E_CANCEL;
    if (doc->imageBytes + n < kImageBudget)
        return 0;
    // A request as large as the whole budget cannot fit even with nothing held, so no other image
    // is given up for it.
    if (n >= kImageBudget)
        return 1;
    // Other images give their samples back, the longest held first; this
    // image's record and any sharing its buffer are kept.
    IPImageData* own = img->info.data;
    for (;;) {
        IPImageData* oldest = nullptr;
        // New records go in at the head of the list, so the last match of the walk is the one held
        // longest.
        for (IPImageData* d = doc->heldImages; d; d = d->nextHeld)
            if (d != own && (!own || d->samples != own->samples))
                oldest = d;
        if (!oldest)
            return 1;
        // Releasing unlinks the record and lowers imageBytes, by its converted copy too, so each
        // round makes progress and the search must start again from the head.
        ipImageDataRelease(doc, oldest);
        if (doc->imageBytes + n < kImageBudget)
            return 0;
    }
}

namespace {

// One row of an ICCBased image through its profile into the target's
// family: sRGB as the profile gives it, gray from that sRGB as the colours
// of fills are made from it, CMYK from it too except that a CMYK profile's
// samples keep their inks (as its colours do on a CMYK output). wide holds
// width x channels 16-bit values and rgb width x 3 bytes of scratch.
void profileRow(OLKIccProfile* profile, const IPImageData* data, const uint8_t* row, int64_t width,
    const IPColour& target, uint16_t* wide, uint8_t* rgb, uint8_t* out)
{
    int n = olkIccChannels(profile);
    int bits = data->bitsPerComponent;
    size_t count = static_cast<size_t>(width);
    bool inks = target.family == IP_COLOUR_DEVICE_CMYK && n == 4;
    // The 8-bit bytes can go to the profile untouched if the range of each component is 0 1 or was
    // already dealt with at loading.
    bool plain = bits == 8;
    for (int c = 0; c < n && plain; c++)
        plain = !data->decodePresent || inversionApplied(data, c)
            || (data->decode[2 * c] == 0.0f && data->decode[2 * c + 1] == 1.0f);
    if (!plain) {
        // Other depths and Decode ranges: each sample as a fraction of its
        // range, as the colour of a single sample reads it.
        float top = static_cast<float>((1u << bits) - 1);
        uint16_t* w = wide;
        for (int64_t x = 0; x < width; x++) {
            for (int c = 0; c < n; c++) {
                uint32_t v = pixelSample(row, (x * n + c) * bits, bits);
                bool ranged = data->decodePresent && 2 * c + 1 < IP_IMAGE_DECODE_MAX && !inversionApplied(data, c);
                float lo = ranged ? data->decode[2 * c] : 0.0f;
                float hi = ranged ? data->decode[2 * c + 1] : 1.0f;
                // The value is cut to 0 through 1 and scaled to 16 bits; the negated comparison
                // also sends a NaN to 0. At 4 bits with range 0 1, sample 5 gives 5 / 15 and so
                // 21845.
                float f = lo + static_cast<float>(v) * (hi - lo) / top;
                *w++ = static_cast<uint16_t>(!(f > 0) ? 0 : f >= 1 ? 65535 : static_cast<int>(f * 65535.0f + 0.5f));
            }
        }
    }
    // Returns before the profile is used, so these samples are at most rescaled. Adding 32767
    // rounds to the nearest byte: 32768 becomes 128.
    if (inks) {
        if (plain)
            std::memcpy(out, row, count * 4);
        else
            for (size_t i = 0; i < count * 4; i++)
                out[i] = static_cast<uint8_t>((wide[i] * 255u + 32767u) / 65535u);
        return;
    }
    // RGB output is written straight to its place. Gray and CMYK go through the scratch row, since
    // their pixels have another size.
    uint8_t* sink = target.family == IP_COLOUR_DEVICE_RGB ? out : rgb;
    if (plain)
        olkIccSamples8ToRGB(profile, row, sink, count);
    else
        olkIccSamplesToRGB(profile, wide, sink, count);
    if (target.family == IP_COLOUR_DEVICE_GRAY) {
        for (size_t x = 0; x < count; x++) {
            const uint8_t* p = rgb + 3 * x;
            // Weights in hundredths, with 50 added to round: pure red gives (7650 + 50) / 100 =
            // 77, and white gives 255.
            int g = (30 * p[0] + 59 * p[1] + 11 * p[2] + 50) / 100;
            out[x] = static_cast<uint8_t>(g > 255 ? 255 : g);
        }
    } else if (target.family == IP_COLOUR_DEVICE_CMYK) {
        for (size_t x = 0; x < count; x++)
            convertRGBtoCMYK(out + 4 * x, rgb + 3 * x);
    }
}

// The samples of an image with a usable profile into out (width x rows
// pixels of the target's count of bytes), row by row. 0 or the error.
int convertThroughProfile(OLKIccProfile* profile, const IPImageData* data, const IPColour& target, int64_t width,
    int64_t rows, int64_t rowBytes, uint8_t* out)
{
    // Scratch of one row: 16-bit samples, and sRGB.
    auto* wide = static_cast<uint16_t*>(olkcallocArray(
        static_cast<size_t>(width) * static_cast<size_t>(components(data)) + 1, sizeof(uint16_t), "ipImageProfileRow"));
    auto* rgb = wide ? static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(width) * 3 + 1, "ipImageProfileRow")) : nullptr;
    // The second buffer is not tried if the first failed, so this one test covers both, and the
    // frees at the end accept null.
    int rc = rgb ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Starting at the limit makes the first row test for cancelling before any work. After that,
    // an image 1000 pixels wide tests every 66 rows.
    int64_t sinceTest = kWorkChunkPixels;
    for (int64_t y = 0; y < rows && !rc; y++) {
        if (sinceTest >= kWorkChunkPixels) {
            sinceTest = 0;
            if (ipImageWorkCancelled()) {
                rc = OLK_E_CANCEL;
                break;
            }
        }
        sinceTest += width;
        if ((y + 1) * rowBytes > data->byteCount)
            rc = OLK_SET_ERROR(OLK_E_RANGE, "Pixel outside the samples");
        else
            profileRow(profile, data, data->samples + y * rowBytes, width, target, wide, rgb,
                out + y * width * target.count);
    }
    std::free(wide);
    std::free(rgb);
    return rc;
}

// Every pixel of an image through the colour machinery into out. 0 or the error.
int convertPixelByPixel(IPPage* page, IPVis* image, IPColour target, int64_t width, int64_t rows, int64_t rowBytes,
    uint8_t* out)
{
    uint8_t* o = out;
    int64_t sinceTest = kWorkChunkPixels;
    for (int64_t y = 0; y < rows; y++) {
        if (sinceTest >= kWorkChunkPixels) {
            sinceTest = 0;
            if (ipImageWorkCancelled())
                return OLK_E_CANCEL;
        }
        sinceTest += width;
        for (int64_t x = 0; x < width; x++) {
            if (int rc = ipImageReadPixelColour(page, image, &target, x, y, rowBytes))
                return rc;
            for (int c = 0; c < target.count; c++) {
                // Clamped to a byte, with the fraction cut and not rounded: 0.5 gives 127.
                float v = target.components[c];
                *o++ = static_cast<uint8_t>(v <= 0 ? 0 : v >= 1 ? 255 : static_cast<int>(v * 255));
            }
        }
    }
    return 0;
}

} // namespace

// Builds an 8-bit copy of the samples in the output's family and hangs it on data->converted; the
// original samples stay. A result of 0 does not promise a copy, as several cases below decline to
// make one, so readers must look at converted.
int ipImageConvertToOutputColourSpace(IPPage* page, IPVis* image, const IPColour* colour)
{
    IPVisImage* img = asImage(image);
    IPImageData* data = img ? img->info.data : nullptr;
    if (!data || !colour || !data->samples)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    int bits = data->bitsPerComponent;
    int family = data->colourSpace.family;
    // Samples of 1 and 4 bits go on even in the same family, because the copy also widens them to
    // 8 bits per component.
    if (family == colour->family && bits != 1 && bits != 4)
        return 0;
    if (data->converted)
        return 0;
    IPColour target = *colour;
    IPDoc* doc = page ? page->doc : nullptr;
    // An embedded profile converts the samples in bulk, into the device
    // families only (gray, RGB, CMYK); gray profiles give gray.
    OLKIccProfile* profile = nullptr;
    if (family == IP_COLOUR_ICC && bits >= 1 && bits <= 16 && (target.family == IP_COLOUR_DEVICE_GRAY
            || target.family == IP_COLOUR_DEVICE_RGB || target.family == IP_COLOUR_DEVICE_CMYK)) {
        profile = ipColourGetProfile(doc, &data->colourSpace);
        // A profile whose channels differ from the image's components would misread the
        // interleaved samples, so the pixel by pixel way is used instead.
        if (profile && olkIccChannels(profile) != components(data))
            profile = nullptr;
    }
    if (profile) {
        int count = target.family == IP_COLOUR_DEVICE_CMYK ? 4 : target.family == IP_COLOUR_DEVICE_RGB ? 3 : 1;
        // The gray case applies to an RGB target alone; a gray profile asked for CMYK still yields
        // four bytes per pixel.
        if (count == 3 && data->colourSpace.count == 1)
            count = 1; // gray is never widened
        ipColourReset(&target);
        target.family = count == 4 ? IP_COLOUR_DEVICE_CMYK : count == 3 ? IP_COLOUR_DEVICE_RGB : IP_COLOUR_DEVICE_GRAY;
        target.count = static_cast<uint8_t>(count);
    }
    if (family == IP_COLOUR_DEVICE_GRAY && data->colourSpace.count == 1) {
        if (bits == 8)
            return 0;
        // Gray is never widened.
        if (colour->count == 3) {
            ipColourReset(&target);
            target.family = IP_COLOUR_DEVICE_GRAY;
            target.count = 1;
        }
    }
    int64_t width = heldWidth(&img->info);
    int64_t rows = heldHeight(&img->info);
    int64_t size = width * target.count * rows;
    if (size <= 0)
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "imageConvertToOutputColourSpace image size is zero");
    // No room is not an error: the image stays usable through its original samples. The call may
    // release other images, but not this record.
    if (ipDocReserveImageMemory(doc, image, size) != 0)
        return 0;
    auto* converted = static_cast<IPImageData*>(olkcalloc(sizeof(IPImageData), "ImageConvertToOutputColourSpace"));
    auto* out = converted ? static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(size), "ipImageConvertToOutputColourSpace"))
                          : nullptr;
    if (!out) {
        std::free(converted);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    // Row size of the source at its own depth, while size above counts the packed 8-bit output.
    int64_t rowBytes = ipImageRowBytes(&img->info);
    int rc = profile ? convertThroughProfile(profile, data, target, width, rows, rowBytes, out)
                     : convertPixelByPixel(page, image, target, width, rows, rowBytes, out);
    if (rc) {
        std::free(out);
        std::free(converted);
        return rc;
    }
    *converted = *data;
    // The struct copy brought along the source's pointers and flags. Those that describe samples
    // are replaced, and the list link is cleared because the copy is owned through
    // data->converted, not through the held list.
    converted->samples = out;
    converted->byteCount = size;
    converted->colourSpace = target;
    converted->bitsPerComponent = 8;
    converted->decodePresent = 0;
    converted->heapSamples = 1;
    converted->converted = nullptr;
    converted->nextHeld = nullptr;
    data->converted = converted;
    // Counted by the same figure as byteCount, which ipImageDataRelease later subtracts.
    if (doc)
        doc->imageBytes += size;
    return 0;
}

// Copies the Decode array into the record. Entries past the limit are dropped, and one that is not
// a number leaves its slot as it was. A missing array is no error and leaves decodePresent alone.
void ipImageReadDecode(IPImageInfo* info, IPStream* stream)
{
    IPImageData* data = info ? info->data : nullptr;
    if (!data || !stream)
        return;
    IPObj* decode = ipDictGetQuietStr(ipStreamGetDict(stream), "Decode", IPOBJ_ARRAY);
    if (!decode) {
        olkClearError();
        return;
    }
    int n = ipArrayGetCount(decode->v.array);
    for (int i = 0; i < n && i < IP_IMAGE_DECODE_MAX; i++) {
        float v = 0;
        if (ipObjToReal(&v, ipArrayGet(decode->v.array, i)) == 0)
            data->decode[i] = v;
    }
    // At least one full low and high pair is needed before Decode counts as present.
    data->decodePresent = n >= 2 ? 1 : 0;
    olkClearError();
}

// Loads the samples once: size check, room in the budget, filtered read, in-place inversion, then
// conversion for some images. The order matters, as the inversion must precede the conversion that
// reads the samples. With samples already there, or no stream object to read, it returns 0 at
// once.
int ipImagePreLoad(IPPage* page, IPVis* image, const IPColour* colour)
{
    IPVisImage* img = asImage(image);
    if (!img || !img->info.data)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    IPImageData* data = img->info.data;
    if (data->byteCount > 0 || !img->xobject)
        return 0;
    IPDoc* doc = page ? page->doc : nullptr;
    // The whole Decode array, any family.
    ipImageReadDecode(&img->info, img->xobject);
    int64_t row = ipImageRowBytes(&img->info);
    int64_t rows = img->info.heldHeight > 0 ? img->info.heldHeight : img->info.height;
    if (row <= 0 || rows <= 0)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    int64_t limit = ipGetDecodeLimit();
    // Dividing the limit avoids overflow in the product. With a limit of 1000 and 300 rows, 1000 /
    // 300 = 3, so a row of 4 bytes is refused.
    if (row > limit / rows)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Limit check: image of %lld bytes", static_cast<long long>(row * rows));
    int64_t need = row * rows;
    // Over the budget the load goes on: what counts is what others gave back.
    ipDocReserveImageMemory(doc, image, need);
    ipStreamCloseFiles(img->xobject);
    if (int rc = ipStreamRewind(img->xobject))
        return rc;
    auto* samples = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(need), "Image samples"));
    if (!samples)
        return olkGetError();
    olkClearError();
    int64_t got = 0;
    while (got < need) {
        if (ipImageWorkCancelled()) {
            ipStreamCloseFiles(img->xobject);
            std::free(samples);
            return OLK_E_CANCEL;
        }
        int64_t want = need - got;
        // The chunk size bounds the delay until the next cancel test and keeps the count within an
        // int.
        int n = ipStreamRead(img->xobject, samples + got, static_cast<int>(want < kWorkChunkBytes ? want : kWorkChunkBytes));
        if (n <= 0)
            break;
        got += n;
    }
    ipStreamCloseFiles(img->xobject);
    // Taken after the loop since a failed read and the end of data both just stop it. The error
    // matters only if not even one full row arrived.
    int decodeError = olkGetError();
    // With rows of 100 bytes, 1250 bytes read make 12 whole rows; the 50 left over are not
    // counted.
    int64_t whole = got / row;
    if (whole <= 0 && (decodeError || got <= 0)) {
        std::free(samples);
        return decodeError ? decodeError : OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image data");
    }
    olkClearError();
    if (whole <= 0) {
        // Data shorter than one row (a picture smaller than its dictionary
        // says): the image keeps its size, the bytes missing read as 0xFF, as
        // other readers show it.
        std::memset(samples + got, 0xFF, static_cast<size_t>(need - got));
        whole = rows;
    } else if (whole < rows) {
        // The data end early: the rows read are the image.
        if (img->info.heldHeight > 0)
            img->info.heldHeight = static_cast<int32_t>(whole);
        else
            img->info.height = static_cast<int32_t>(whole);
    }
    data->samples = samples;
    data->byteCount = whole * row;
    data->heapSamples = 1;
    if (doc) {
        // Counting and linking go together: unlinking at release pairs with subtracting the same
        // byteCount.
        doc->imageBytes += data->byteCount;
        data->nextHeld = doc->heldImages;
        doc->heldImages = data;
    }
    ipImageApplyDecode(img, data->byteCount);
    int family = data->colourSpace.family;
    // Just 1 and 4 bit images are converted at load. Masks carry no colour, and a colour key is
    // compared with the original sample values, which conversion would replace.
    if (colour && image->kind != IP_VIS_INLINE_IMAGE && !data->imageMask && family != IP_COLOUR_SEPARATION
        && family != IP_COLOUR_DEVICE_N && !data->colourKeyMask
        && (data->bitsPerComponent == 1 || data->bitsPerComponent == 4)) {
        int rc = ipImageConvertToOutputColourSpace(page, image, colour);
        // A cancelled load leaves nothing behind: the next one converts too.
        if (rc == OLK_E_CANCEL)
            ipImageDataRelease(doc, data);
        return rc;
    }
    return 0;
}

// Frees the converted copy and then the samples, keeping the record itself for another load.
// Resetting byteCount to 0 is what lets ipImagePreLoad read the stream again. Samples not marked
// as heap memory belong to someone else and are left in place.
void ipImageDataRelease(IPDoc* doc, IPImageData* data)
{
    if (!data)
        return;
    if (data->converted) {
        // Converted copies live on the heap and are not on the held list.
        IPImageData* converted = data->converted;
        data->converted = nullptr;
        std::free(converted->samples);
        if (doc)
            doc->imageBytes -= converted->byteCount;
        std::free(converted);
    }
    if (data->heapSamples) {
        // Must come before the record is emptied for good: a stale entry would be picked again by
        // the budget search, which counts on released records being gone from the list.
        unlinkHeld(doc, data);
        std::free(data->samples);
        if (doc)
            doc->imageBytes -= data->byteCount;
        data->samples = nullptr;
        data->byteCount = 0;
        data->heapSamples = 0;
    }
}

void ipDocFreeImageSamples(IPDoc* doc)
{
    if (!doc)
        return;
    // Relies on listed records having heapSamples set, as loading does; the release then unlinks
    // the head and the loop moves on.
    while (IPImageData* data = doc->heldImages)
        ipImageDataRelease(doc, data);
    doc->imageBytes = 0;
}
