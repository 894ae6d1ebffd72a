// The PNG picture writer: gray, RGB or palette rows at the picture's depth
// (CMYK and Lab turned into RGB, Indexed pictures over other bases expanded
// through their table), the resolution as pixels per metre, and the
// descriptive texts.
#include "runway2/exportcommon.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "global/image/olkimage.h"
#include "ipimagefeed.h"

#include <csetjmp>
#include <cstring>
#include <ctime>
#include <png.h>
#include <string>

namespace {

struct PngError {
    jmp_buf jump;
};

// libpng must not get control back after an error, so this jumps to the setjmp in generatePNG. The
// library's message is not kept.
void pngError(png_structp png, png_const_charp)
{
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    longjmp(e->jump, 1);
}

// An empty handler silences warnings; without one libpng would print them to stderr.
void pngWarning(png_structp, png_const_charp) {}

} // namespace

int generatePNG(OLKDoc* doc, PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress,
    int64_t width, int64_t height, int resolution, float share, int, int noSoftMask)
{
    if (height < 1 || width < 1 || width > 0x7fffffff || height > 0x7fffffff)
        return OLK_SET_ERROR(OLK_E_RANGE, "generatePNG");
    // Declared before the plan is made, which reads the components and alpha it sets, and kept
    // until the return, so the merged samples last while rows are read.
    ExportSoftMask merged(item, false, noSoftMask);
    RowPlan plan;
    if (int rc = exportPlan(item, style, kExportPNG, &plan))
        return rc;
    // Read after the engine's setjmp: volatile keeps it out of a register
    // that a longjmp back could leave stale.
    volatile int colourType = plan.palette ? PNG_COLOR_TYPE_PALETTE
        : plan.alpha ? (plan.outComponents == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_GRAY_ALPHA)
        : plan.outComponents == 3 ? PNG_COLOR_TYPE_RGB
                                  : PNG_COLOR_TYPE_GRAY;
    // Alpha rows are gray or RGB plus one component, hence 2 or 4; others have 1 or 3. This also
    // stops a CMYK row with alpha, which has 5.
    if (plan.alpha ? plan.outComponents != 2 && plan.outComponents != 4
                   : plan.outComponents != 1 && plan.outComponents != 3)
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output image of %d components", plan.outComponents);
    std::string description = exportText(item, style->caption);
    std::string copyright = exportText(item, style->credit);
    char tempPath[4096];
    FILE* file = olkFopenReplace(path, tempPath, sizeof tempPath);
    if (!file)
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to open '%s' - reason: %s", path, std::strerror(errno));
    IPPicFeed* feed = exportOpenFeed(item, plan, width, height, item->flipped ? static_cast<uint32_t>(IP_PICFEED_BOTTOM_UP) : 0u);
    if (!feed) {
        int rc = olkErrorOr(OLK_E_INVALID_IMAGE);
        olkFcloseReplace(file, tempPath, 0);
        return rc;
    }
    PngError error;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ExportRows rows(item, plan, width);
    int rc = 0;
    // The text counts pages from 1, so pageIndex 0 reads as 1; a picture with no page also gets 1.
    std::string pageText = std::to_string((item->page ? item->page->pageIndex : 0) + 1);
    char timeText[64] = "";
    if (!info) {
        rc = OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to create PNG structures");
    } else if (setjmp(error.jump)) {
        rc = OLK_ERROR_OR(OLK_E_WRITE_FAILED, "PNG engine failed");
    } else {
        png_init_io(png, file);
        // The header must be set first: libpng checks the palette against its colour type.
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), plan.outBits,
            colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // PNG has no per-inch unit, so the resolution is stated per metre.
        png_uint_32 ppm = olkImagePixelsPerMetre(resolution);
        png_set_pHYs(png, info, ppm, ppm, PNG_RESOLUTION_METER);
        std::vector<png_color> palette;
        if (plan.palette) {
            // The table holds three bytes an entry, red first: entry 2 sits at bytes 6, 7 and 8.
            for (int i = 0; i < item->entries; i++)
                palette.push_back({item->table[3 * i], item->table[3 * i + 1], item->table[3 * i + 2]});
            png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        }
        // One clock reading serves both stamps: the tIME chunk is converted to UTC, while the text
        // uses local time.
        std::time_t now = std::time(nullptr);
        png_time modified;
        png_convert_from_time_t(&modified, now);
        png_set_tIME(png, info, &modified);
        std::tm local {};
        localtime_r(&now, &local);
        std::strftime(timeText, sizeof timeText, "%a %b %d %H:%M:%S %Y\n", &local);
        std::string docName = doc && doc->path ? doc->path : "";
        const char* keys[] = {"Description", "Copyright", "Document Name", "Page Number", "Software", "Time"};
        // The values stand in the order of the keys and must outlive png_set_text, as the text
        // entries only point at them.
        const std::string values[] = {description, copyright, docName, pageText, "Written using Orlec Technology",
            timeText};
        png_text text[6];
        std::memset(text, 0, sizeof text);
        for (int i = 0; i < 6; i++) {
            text[i].compression = PNG_TEXT_COMPRESSION_NONE;
            text[i].key = const_cast<char*>(keys[i]);
            text[i].text = const_cast<char*>(values[i].c_str());
        }
        png_set_text(png, info, text, 6);
        png_write_info(png, info);
        for (int64_t y = 0; y < height && !rc; y++) {
            uint8_t* row = nullptr;
            if ((rc = rows.next(feed, &row)) != 0)
                break;
            // An index past the palette has no colour, so it is written as the last entry: with
            // 200 entries, 250 becomes 199. At 8 bits each byte of the row is one index.
            if (plan.palette && plan.outBits == 8)
                for (int64_t x = 0; x < width; x++)
                    if (row[x] >= item->entries)
                        row[x] = static_cast<uint8_t>(item->entries - 1);
            // 16-bit samples need no swapping, since the feed's big-endian order is also PNG's.
            png_write_row(png, row);
            if (progress) {
                olkProgressStep(progress, share / static_cast<float>(height));
                olkProgressMessagePercent(progress, 1, "Writing image...", static_cast<uint64_t>(height), static_cast<uint64_t>(y));
            }
        }
        // The closing chunk is written only after the last row has gone out.
        if (!rc)
            png_write_end(png, info);
    }
    // Error jumps arrive here as well, and either structure may be null when its creation failed.
    if (png)
        png_destroy_write_struct(&png, info ? &info : nullptr);
    imageFeedFree(feed);
    if (progress)
        olkProgressMessage(progress, 1, "%s", "");
    int closed = olkFcloseReplace(file, tempPath, rc == 0);
    return rc ? rc : closed;
}
