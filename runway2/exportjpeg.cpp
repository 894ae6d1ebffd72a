// The JPEG picture writer: 8-bit gray or RGB rows (CMYK always turned into
// RGB, indexes expanded through their table, lower depths widened to 8 bits),
// the resolution, and the descriptive texts as comments.
#include "runway2/exportcommon.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/files/olkprogress.h"
#include "ipimagefeed.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>

namespace {

// pub must stay the first member: the library knows only its address, and jpegError casts that
// back to the whole JpegError.
struct JpegError {
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The library requires that this handler never return, so it jumps to the setjmp in generateJPEG.
// The text is formatted first, while cinfo still describes the error.
void jpegError(j_common_ptr cinfo)
{
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    cinfo->err->format_message(cinfo, e->message);
    longjmp(e->jump, 1);
}

} // namespace

int generateJPEG(PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress, int64_t width,
    int64_t height, int resolution, float share, int)
{
    if (height < 1 || width < 1 || width > 65500 || height > 65500)
        return OLK_SET_ERROR(OLK_E_RANGE, "processImage");
    RowPlan plan;
    // The plan is settled before the file is opened, so a picture it refuses leaves no file to
    // clean up.
    if (int rc = exportPlan(item, style, kExportJPEG, &plan))
        return rc;
    if (plan.palette) {
        plan.palette = false;
        plan.expandIndexes = true;
        plan.outComponents = item->baseComponents;
        plan.outBits = 8;
    }
    if (plan.outBits != 8 || (plan.outComponents != 1 && plan.outComponents != 3))
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Cannot output image of %d components", plan.outComponents);
    char tempPath[4096];
    FILE* file = olkFopenReplace(path, tempPath, sizeof tempPath);
    if (!file)
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Failed to create JPEG file '%s'", path);
    IPPicFeed* feed = exportOpenFeed(item, plan, width, height, item->flipped ? static_cast<uint32_t>(IP_PICFEED_BOTTOM_UP) : 0u);
    if (!feed) {
        // The error is read before the file is closed, so that closing cannot replace it.
        int rc = olkErrorOr(OLK_E_INVALID_IMAGE);
        olkFcloseReplace(file, tempPath, 0);
        return rc;
    }
    std::string copyright = exportText(item, style->credit);
    std::string description = exportText(item, style->caption);
    ExportRows rows(item, plan, width);
    jpeg_compress_struct cinfo;
    JpegError error;
    // jpeg_destroy_compress runs on the error path too; zeroed memory lets it cope with a failure
    // inside jpeg_create_compress.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = jpegError;
    int rc = 0;
    if (setjmp(error.jump)) {
        rc = OLK_SET_ERROR(OLK_E_SYSTEM, "JPEG Compression Engine : %s", error.message);
    } else {
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = static_cast<JDIMENSION>(width);
        cinfo.image_height = static_cast<JDIMENSION>(height);
        cinfo.input_components = plan.outComponents;
        cinfo.in_color_space = plan.outComponents == 3 ? JCS_RGB : JCS_GRAYSCALE;
        // The defaults depend on in_color_space and reset the density, so the colour space is set
        // before this call and the density after it.
        jpeg_set_defaults(&cinfo);
        cinfo.density_unit = 1;
        cinfo.X_density = static_cast<UINT16>(resolution);
        cinfo.Y_density = static_cast<UINT16>(resolution);
        if (style->flags & PIC_PROGRESSIVE)
            jpeg_simple_progression(&cinfo);
        // Quality is held to 5 through 100: 0 becomes 5 and 150 becomes 100.
        int quality = style->quality < 5 ? 5 : style->quality > 100 ? 100 : style->quality;
        jpeg_set_quality(&cinfo, quality, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        // Markers go between the start and the first scanline. A JPEG marker segment holds at most
        // 65533 bytes of data, so longer texts are cut at 65000.
        for (const std::string& text : {copyright, description})
            jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(text.data()),
                static_cast<unsigned>(text.size() < 65000 ? text.size() : 65000));
        for (int64_t y = 0; y < height && !rc; y++) {
            uint8_t* row = nullptr;
            if ((rc = rows.next(feed, &row)) != 0)
                break;
            JSAMPROW lines[1] = {row};
            jpeg_write_scanlines(&cinfo, lines, 1);
            if (progress) {
                olkProgressStep(progress, share / static_cast<float>(height));
                olkProgressMessagePercent(progress, 1, "Writing image...", static_cast<uint64_t>(height), static_cast<uint64_t>(y));
            }
        }
        // Finishing after too few rows would itself raise a library error, so a failed row skips
        // it.
        if (!rc)
            jpeg_finish_compress(&cinfo);
    }
    jpeg_destroy_compress(&cinfo);
    imageFeedFree(feed);
    // Only a complete picture passes a true last argument; a row error outranks the result of
    // closing.
    int closed = olkFcloseReplace(file, tempPath, rc == 0);
    return rc ? rc : closed;
}
