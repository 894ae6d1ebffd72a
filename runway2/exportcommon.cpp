// The plan of a picture's rows and the row loop the writers share.
#include "runway2/exportcommon.h"
#include "runway2/output.h"

#include "global/core/diag.h"
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipimage.h"
#include "ipimagefeed.h"
#include "ippage.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The family a picture's samples are read in: ICCBased by its component count.
int effectiveFamily(const IPImageData* data)
{
    int family = data->colourSpace.family;
    if (family == IP_COLOUR_ICC) {
        const IPColour* alt = data->colourSpace.base;
        // The base stands in only when it is not ICC itself and has as many components as the
        // profile; otherwise the count alone decides. A profile of 4 components without such a
        // base is read as CMYK.
        if (alt && alt->family != IP_COLOUR_ICC && alt->count == data->colourSpace.count)
            return alt->family;
        int n = data->colourSpace.count;
        // A count other than 1, 3 or 4 keeps the ICC family, which the switch in exportPlan
        // refuses.
        return n == 1 ? IP_COLOUR_DEVICE_GRAY : n == 3 ? IP_COLOUR_DEVICE_RGB : n == 4 ? IP_COLOUR_DEVICE_CMYK : family;
    }
    return family;
}

// Decode [1 0] of the first component still to be applied: samples read from
// the stream carry no inversion yet; samples in memory do at 1 and 8 bits.
bool decodeInverts(const PictureInfo* item)
{
    const IPImageData* data = item->info->data;
    if (!data->decodePresent || data->decode[1] != 0.0f)
        return false;
    // With Decode [1 0], 8-bit samples in memory answer false, while 4-bit samples in memory, or
    // 8-bit ones not yet read, answer true.
    bool applied = data->samples && (data->bitsPerComponent == 1 || data->bitsPerComponent == 8);
    return !applied;
}

// The page of a picture in the PDF library, or NULL.
IPPage* pictureIPPage(const PictureInfo* item)
{
    if (!item->page || !item->page->doc || !item->page->doc->ipDoc)
        return nullptr;
    return ipDocGetPage(item->page->doc->ipDoc, item->page->pageIndex);
}

// Samples converted pixel by pixel are read from memory, where their Decode
// stands as the colour of a sample reads it (an inversion already applied).
int loadTintSamples(PictureInfo* item)
{
    if (item->info->data->samples)
        return 0;
    IPPage* page = pictureIPPage(item);
    if (!page || !item->image)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Cannot read the samples of a DeviceN image");
    if (int rc = ipImagePreLoad(page, item->image, nullptr))
        return rc;
    if (!item->info->data->samples)
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Cannot read the samples of a DeviceN image");
    return 0;
}

} // namespace

// Any ExportSoftMask must be made first, since it changes the components and alpha read here. The
// feed and output shapes start out equal, and each case alters only what its conversion changes.
// After an error the plan may be partly filled and must not be used.
int exportPlan(PictureInfo* item, const PicStyle* style, ExportFormat format, RowPlan* plan)
{
    *plan = RowPlan();
    IPImageData* data = item->info->data;
    int bits = data->imageMask ? 1 : data->bitsPerComponent;
    plan->feedBits = bits;
    plan->feedComponents = item->components;
    plan->outBits = bits;
    plan->outComponents = item->components;
    if (data->imageMask) {
        // Painted samples (0, or 1 under Decode [1 0]) come out black unless the
        // paint is light.
        bool light = item->maskColour[0] == item->maskColour[1] && item->maskColour[1] == item->maskColour[2]
            && item->maskColour[0] > 127;
        // Dark paint with no pending inversion leaves a painted 0 black, and light paint flips it
        // to white. When a light paint meets a pending Decode [1 0], the two flips cancel and the
        // samples go out unchanged.
        plan->invert = light != decodeInverts(item);
        plan->photometric = 1;
        // TIFF can state the reverse reading in its photometric tag (0 means zero is white), so
        // the rows need no flipping.
        if (format == kExportTIFF && plan->invert) {
            plan->invert = false;
            plan->photometric = 0;
        }
        if (format == kExportJPEG) {
            plan->expandGray = true;
            plan->outBits = 8;
        }
        return 0;
    }
    int family = effectiveFamily(data);
    // This is settled before the family is looked at, because the merged component count alone
    // tells the layout: 2 is gray and alpha, 4 is RGB and alpha, 5 is CMYK and alpha.
    if (item->alpha) {
        // Merged samples: 8-bit gray, RGB or (TIFF) CMYK, each pixel ending in
        // its alpha, any Decode already applied.
        plan->alpha = true;
        plan->feedBits = plan->outBits = 8;
        if (item->components == 2) {
            plan->photometric = 1;
        } else if (item->components == 5) {
            plan->cmyk = true;
            plan->photometric = 5;
        } else if (item->components == 4) {
            plan->photometric = 2;
        } else {
            return OLK_SET_ERROR(
                OLK_E_UNEXPECTED_FORMAT, "Cannot output image of %d components", item->components);
        }
        return 0;
    }
    if (family == IP_COLOUR_INDEXED) {
        if (int rc = loadColorLookUpTable(item))
            return rc;
        if (!item->table)
            return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output an image without its colour table");
        plan->indexed = true;
        plan->feedComponents = 1;
        bool rgb = item->baseComponents == 3;
        // Indexes stay in the file only over an RGB base. Thus 4-bit indexes keep their palette in
        // TIFF and BMP but become 8-bit RGB in PNG, and JPEG, having no palette, gets them
        // expanded at every depth.
        bool keepPalette = rgb && bits <= 8 && bits != 16
            && (format == kExportTIFF || format == kExportBMP || (format == kExportPNG && bits != 4));
        if (keepPalette) {
            plan->palette = true;
            plan->outComponents = 1;
            plan->photometric = 3;
        } else {
            plan->expandIndexes = true;
            plan->outComponents = item->baseComponents;
            plan->outBits = 8;
            plan->photometric = rgb ? 2 : 1;
            if (format == kExportBMP && !rgb)
                return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output non-rgb paletted BMP image");
        }
        return 0;
    }
    switch (family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY:
        plan->invert = decodeInverts(item);
        plan->photometric = 1;
        if (format == kExportTIFF && plan->invert) {
            plan->invert = false;
            plan->photometric = 0;
        }
        break;
    case IP_COLOUR_SEPARATION:
        // A tint counts ink, so 0 is bare paper and the maximum is full colour, the reverse of
        // gray, where 0 is black. Flipping the row gives the gray reading.
        plan->invert = true;
        plan->photometric = 1;
        break;
    case IP_COLOUR_DEVICE_N:
        if (item->components == 1) {
            plan->invert = true;
            plan->photometric = 1;
            break;
        }
        // Several colourants mean nothing to a picture file: each pixel goes
        // through the tint transform into RGB, as the page shows it.
        if (int rc = loadTintSamples(item))
            return rc;
        plan->tint = true;
        plan->outComponents = 3;
        plan->outBits = 8;
        plan->photometric = 2;
        return 0;
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB: plan->photometric = 2; break;
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK:
        if (format == kExportTIFF) {
            plan->cmyk = true;
            plan->photometric = 5;
        } else {
            // Written as RGB whatever the style says of CMYK.
            plan->feedFlags |= IP_PICFEED_CMYK_TO_RGB;
            plan->outComponents = 3;
            plan->photometric = 2;
        }
        break;
    case IP_COLOUR_LAB:
        if (format == kExportTIFF && !(style && (style->flags & PIC_LAB_TO_RGB))) {
            plan->lab = true;
            plan->photometric = 8;
        } else {
            plan->feedFlags |= IP_PICFEED_LAB_TO_RGB;
            plan->photometric = 2;
        }
        break;
    default:
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output image of this colour space");
    }
    // Only pictures that need one of these conversions are held to 8 bits: 16-bit CMYK is refused
    // for PNG, JPEG and BMP, yet goes through to TIFF, which keeps it as CMYK.
    if ((plan->feedFlags & (IP_PICFEED_CMYK_TO_RGB | IP_PICFEED_LAB_TO_RGB)) && bits != 8)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output %d-bit %s image", bits,
            family == IP_COLOUR_LAB ? "Lab" : "CMYK");
    // PNG and TIFF hold gray of 1, 2 and 4 bits, but PNG no colour below 8
    // bits; JPEG holds neither and BMP only 1-bit gray: those samples are
    // widened to 8 bits.
    if (format == kExportPNG && bits < 8 && plan->outComponents != 1) {
        plan->expandGray = true;
        plan->outBits = 8;
    }
    if (format == kExportJPEG || format == kExportBMP) {
        // A 4-bit gray row of 100 pixels thus grows from 50 bytes to 100, while 1-bit gray stays
        // packed in BMP.
        if (bits < 8 && !(format == kExportBMP && bits == 1 && plan->outComponents == 1)) {
            plan->expandGray = true;
            plan->outBits = 8;
        }
        if (bits == 16) {
            plan->highBytes = true;
            plan->outBits = 8;
        }
    }
    if (format == kExportTIFF && bits == 16 && plan->outComponents != 1 && plan->outComponents != 3
        && plan->outComponents != 4)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unknown photometric for TIFF image");
    return 0;
}

// Must be built before exportPlan and outlive the feed, because the picture's data points at the
// samples in mask_ meanwhile. When a precondition fails the object stays inactive and the
// destructor does nothing.
ExportSoftMask::ExportSoftMask(PictureInfo* item, bool tiff, int noSoftMask)
    : item_(item)
{
    IPImageInfo* info = item->info;
    if (noSoftMask || item->alpha || !info || !info->data || !item->page || !item->page->doc
        || !item->page->doc->ipDoc || (info->heldWidth > 0 && info->heldWidth != info->width))
        return;
    IPPage* page = ipDocGetPage(item->page->doc->ipDoc, item->page->pageIndex);
    if (!page || ipImagePrepareExportMask(page, item->image, tiff ? 1 : 0, &mask_) != 1) {
        olkClearError(); // no merge: the picture is written without its mask
        return;
    }
    info->data->samples = mask_.buffer;
    info->data->byteCount = mask_.bufferSize;
    savedComponents_ = item->components;
    item->components = mask_.channels;
    item->alpha = 1;
    active_ = true;
}

ExportSoftMask::~ExportSoftMask()
{
    if (!active_)
        return;
    ipImageReleaseExportMask(&mask_, item_->info->data);
    item_->components = savedComponents_;
    item_->alpha = 0;
}

// The caller owns the feed and ends it with imageFeedFree. NULL means that creating it or setting
// it up failed.
IPPicFeed* exportOpenFeed(PictureInfo* item, const RowPlan& plan, int64_t width, int64_t height, uint32_t extraFlags)
{
    IPImageInfo* info = item->info;
    // The bytes of a source row follow the width the samples are held at, not the output width.
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
    int64_t sourceWidth = info->heldWidth > 0 ? info->heldWidth : info->width;
    int64_t rowBytes = (sourceWidth * plan.feedComponents * plan.feedBits + 7) / 8;
    IPPicFeed* feed = imageFeedCreate(item->image, info, rowBytes);
    if (!feed)
        return nullptr;
    imageFeedSetFlags(feed, plan.feedFlags | extraFlags);
    if (imageFeedSetup(feed, width, height, plan.feedComponents, plan.feedBits, plan.indexed ? 1 : 0)) {
        imageFeedFree(feed);
        return nullptr;
    }
    return feed;
}

// The width must be the one the feed was opened with, since the feed writes whole rows into raw_.
// For 100 pixels of 4-bit RGB widened to 8 bits, raw_ needs 150 bytes and out_ 300, and each gets
// a few to spare.
ExportRows::ExportRows(PictureInfo* item, const RowPlan& plan, int64_t width)
    : item_(item)
    , plan_(plan)
    , width_(width)
{
    outRowBytes_ = (width * plan.outComponents * plan.outBits + 7) / 8;
    raw_.resize(static_cast<size_t>((width * plan.feedComponents * plan.feedBits + 7) / 8 + 8));
    out_.resize(static_cast<size_t>(outRowBytes_ + 16));
}

// The row handed back lies in out_, so it lasts until the next call, and callers may alter it in
// place. Samples first take the file's depth and components, then come inversion and the Lab
// shift; mirroring is last because it moves finished output pixels. On a feed error, row is left
// unset.
int ExportRows::next(IPPicFeed* feed, uint8_t** row)
{
    if (int rc = imageFeedReadRow(feed, raw_.data()))
        return rc;
    uint8_t* out = out_.data();
    if (plan_.tint) {
        tintRow(out);
    } else if (plan_.expandIndexes) {
        expandIndexedRow(out, raw_.data(), width_, item_, plan_.feedBits);
    } else if (plan_.expandGray) {
        // Every sample of the row, whatever the components per pixel.
        int64_t samples = width_ * plan_.feedComponents;
        // Packed bytes widen whole, so the last one can yield samples past the row's end. Ten
        // 1-bit samples fill 2 bytes and widen to 16; the buffer here has 24 bytes, and only 10
        // are copied on.
        std::vector<uint8_t> wide(static_cast<size_t>(((samples + 7) / 8) * 8 + 8));
        expandGrayTo8Bit(wide.data(), raw_.data(), (samples * plan_.feedBits + 7) / 8, plan_.feedBits);
        std::memcpy(out, wide.data(), static_cast<size_t>(samples));
    } else if (plan_.highBytes) {
        int64_t samples = width_ * plan_.outComponents;
        // Samples are big-endian, so the even byte is the high one: 0x12 0x34 becomes 0x12.
        for (int64_t i = 0; i < samples; i++)
            out[i] = raw_[static_cast<size_t>(2 * i)];
    } else {
        std::memcpy(out, raw_.data(), static_cast<size_t>(outRowBytes_));
    }
    if (plan_.invert)
        invertRow(out, outRowBytes_);
    if (plan_.lab) {
        // Subtracting 128 modulo 256 turns the offset form into two's complement: the neutral 128
        // becomes 0, and 100 becomes 228, read as -28. L* is left alone.
        for (int64_t x = 0; x < width_; x++) {
            out[3 * x + 1] = static_cast<uint8_t>(out[3 * x + 1] - 128);
            out[3 * x + 2] = static_cast<uint8_t>(out[3 * x + 2] - 128);
        }
    }
    if (item_->mirrored) {
        // 1-bit pixels share bytes, so reversing bytes alone would leave each group of eight in
        // its old order.
        if (plan_.outBits == 1 && plan_.outComponents == 1)
            mirrorBitRow(out, width_);
        else
            mirrorRow(out, width_, plan_.outComponents * plan_.outBits / 8 > 0 ? plan_.outComponents * plan_.outBits / 8 : 1);
    }
    *row = out;
    return 0;
}

// Converts the row that next() has just put in raw_. Results stay in tints_ across rows, so a
// repeated sample value skips the tint transform.
void ExportRows::tintRow(uint8_t* out)
{
    // Distinct sample values are few in most pictures; a picture with more
    // than the store holds starts it afresh.
    constexpr size_t kTintStoreMax = 65536;
    const IPImageData* data = item_->info->data;
    IPPage* page = pictureIPPage(item_);
    IPColour pixel {};
    std::string key;
    for (int64_t x = 0; x < width_; x++) {
        uint8_t* rgb = out + 3 * x;
        if (ipImageSampleColour(data, raw_.data(), x, &pixel)) {
            rgb[0] = rgb[1] = rgb[2] = 0;
            continue;
        }
        // The key is the exact bytes of the float components; the length is given, so zero bytes
        // inside it are kept.
        key.assign(reinterpret_cast<const char*>(pixel.components), sizeof(float) * pixel.count);
        auto found = tints_.find(key);
        if (found == tints_.end()) {
            uint32_t packed = 0;
            // A transform that fails paints black, as it draws.
            ipColourToRGBPacked(page, &packed, &pixel);
            if (tints_.size() >= kTintStoreMax)
                tints_.clear();
            std::array<uint8_t, 3> value {static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 8),
                static_cast<uint8_t>(packed)};
            found = tints_.emplace(key, value).first;
        }
        std::memcpy(rgb, found->second.data(), 3);
    }
    // Failed pixels have already been painted black, so their errors must not linger and be taken
    // for the writer's own.
    olkClearError();
}

std::string exportText(PictureInfo* item, const IChar* text)
{
    // The caption's macros read the page being output: the picture's page.
    OLKPage* page = item->page;
    OLKDoc* doc = page ? page->doc : nullptr;
    if (!doc)
        return "";
    // The page is put back before the result is looked at, so a failed expansion leaves the
    // document's current page as it was.
    int32_t previousPage = doc->currentPage;
    doc->currentPage = page->pageIndex;
    int length = 0;
    IChar* expanded = olkOutputText(doc, nullptr, text, &length);
    doc->currentPage = previousPage;
    if (!expanded)
        return "";
    char buffer[1024];
    istrtoc(buffer, sizeof buffer, expanded);
    std::free(expanded);
    return buffer;
}
