// The BMP picture writer: 1-bit gray, 8-bit gray or RGB, or palette rows,
// bottom row first as the format stores them.
#include "runway2/exportcommon.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "global/image/olkimage.h"
#include "ipimage.h"
#include "ipimagefeed.h"

#include <cerrno>
#include <cstring>

// Settles on a row layout BMP can hold, then streams rows from the feed to the file one at a time,
// so the whole picture is never gathered here.
int generateBMP(PictureInfo* item, const char* path, OLKProgress* progress, int64_t width, int64_t height, int resolution,
    float share, int)
{
    // Both sizes are cast to int for the BMP header below, and the progress step divides by
    // height, so zero and anything above 0x7fffffff must stop here.
    if (height < 1 || width < 1 || width > 0x7fffffff || height > 0x7fffffff)
        return OLK_SET_ERROR(OLK_E_RANGE, "generateBMP");
    // The caller's style is not passed in; the plan is made from default settings.
    PicStyle style;
    picStyleDefaults(&style);
    RowPlan plan;
    if (int rc = exportPlan(item, &style, kExportBMP, &plan))
        return rc;
    // Palette rows are kept only at 4 or 8 bits. A 2-bit palette picture, for example, is expanded
    // to three 8-bit components, and clearing the flag also skips the palette step below.
    if (plan.palette && plan.outBits != 4 && plan.outBits != 8) {
        plan.palette = false;
        plan.expandIndexes = true;
        plan.outComponents = 3;
        plan.outBits = 8;
    }
    // Tested before the file is opened, so an unsupported layout, such as four components, fails
    // without touching the path.
    if (!(plan.outBits == 8 && (plan.outComponents == 1 || plan.outComponents == 3))
        && !(plan.outBits == 1 && plan.outComponents == 1) && !plan.palette)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output BMP image");
    char tempPath[4096];
    FILE* file = olkFopenReplace(path, tempPath, sizeof tempPath);
    if (!file)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open '%s' - reason: %s", path, std::strerror(errno));
    OLKBMPInfo* bmp = olkBMPInfoCreate(file, static_cast<int>(width), static_cast<int>(height), resolution,
        plan.outBits, plan.outComponents);
    // From here failures are carried in rc instead of returned, so that the cleanup at the end
    // still runs.
    int rc = 0;
    if (!bmp)
        rc = OLK_ERROR_OR(OLK_E_OPEN_FAILED, "Failed to create BMP structures");
    if (!rc && plan.palette)
        rc = olkBMPSetPalette(bmp, item->entries, item->table);
    if (!rc)
        rc = olkBMPWriteHeader(bmp);
    IPPicFeed* feed = nullptr;
    if (!rc) {
        // BMP stores the bottom row first, so the feed is asked for that order unless the item is
        // already flipped.
        feed = exportOpenFeed(item, plan, width, height, item->flipped ? 0u : static_cast<uint32_t>(IP_PICFEED_BOTTOM_UP));
        if (!feed)
            rc = olkErrorOr(OLK_E_INVALID_IMAGE);
    }
    ExportRows rows(item, plan, width);
    for (int64_t y = 0; y < height && !rc; y++) {
        uint8_t* row = nullptr;
        if ((rc = rows.next(feed, &row)) != 0)
            break;
        rc = olkBMPWriteRow(bmp, row);
        if (progress) {
            // The steps add up to share: 0.5 over 200 rows gives 0.0025 a row.
            olkProgressStep(progress, share / static_cast<float>(height));
            olkProgressMessagePercent(progress, 1, "Writing image...", static_cast<uint64_t>(height), static_cast<uint64_t>(y));
        }
    }
    imageFeedFree(feed);
    if (bmp)
        olkBMPInfoFree(bmp);
    int closed = olkFcloseReplace(file, tempPath, rc == 0);
    // An earlier error wins over one from closing.
    return rc ? rc : closed;
}

namespace {

// Null until a handler is set; a later call replaces the earlier handler.
RipThinImagesFn g_ripThinImages = nullptr;

} // namespace

void setRipThinImagesHandler(RipThinImagesFn handler)
{
    g_ripThinImages = handler;
}

int ripThinImages(OLKPage* page, IPVis* image, const char* path, int format, int renderFormat)
{
    if (!g_ripThinImages)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Pictures in several pieces cannot be exported yet");
    return g_ripThinImages(page, image, path, format, renderFormat);
}

int generatePicture(OLKDoc* doc, PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress,
    int64_t width, int64_t height, int resolution, float share)
{
    uint32_t f = style->flags;
    if (ipImageGetNextPiece(item->image)) {
        // The flags are tested in the same order as below, so PNG wins if several are set and JPEG
        // is the fallback.
        int format = (f & PIC_PNG) ? 16 : (f & PIC_TIFF) ? 4 : (f & PIC_BMP) ? 32 : 1;
        return ripThinImages(item->page, item->image, path, format, style->colourFormat);
    }
    if (f & PIC_PNG)
        return generatePNG(doc, item, style, path, progress, width, height, resolution, share, 0, style->noSoftMask);
    if (f & PIC_TIFF)
        return generateTIFF(doc, item, style, path, progress, width, height, resolution, share, 0, style->noSoftMask);
    if (f & PIC_BMP)
        return generateBMP(item, path, progress, width, height, resolution, share, 0);
    return generateJPEG(item, style, path, progress, width, height, resolution, share, 0);
}
