// JPEG files through libjpeg: the JPEG image stream and the JPEG reader.
//
// libjpeg's default error handler ends the process. Here the error exit
// records the library's message (code 32), destroys the codec object and long
// jumps back to the jump point of the call under way; every libjpeg call that
// can fail runs in a small function that sets that point itself, so no error
// can end the process. Those functions hold no objects with destructors.
#include "global/image/olkimage.h"
#include "global/image/olkimagepriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/geometry/olkcolor.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// The error manager followed by the jump buffer of the call under way.
struct JPEGErrorManager {
    // libjpeg only knows the address of this member, and jpegErrorExit casts that address back to
    // the whole record to reach jump. It therefore has to stay the first member.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Lives on the heap from jpegBegin to jpegClose. cinfo.err points at err inside the same record,
// so the record must not be copied or moved once that pointer is set.
struct JPEGWriter {
    jpeg_compress_struct cinfo;
    JPEGErrorManager err;
    // The caller's format, which can differ from what libjpeg is given: for OLK_COLOUR_CMYK the
    // compressor is set up for RGB and jpegWriteRow converts each row.
    int colourFormat;
    int live; // the compressor exists (an error destroys it)
    int aborted; // endImage abandoned the image
};

struct JPEGReader {
    jpeg_decompress_struct cinfo;
    JPEGErrorManager err;
    // Set once the decompressor exists. Whoever sees a guarded call fail clears it or frees the
    // record, so that the object is not destroyed twice.
    int live;
    int started; // samples were decoded
};

// Must not return, because libjpeg carries on as if nothing had happened when an error exit comes
// back. jpeg_destroy releases what the codec object holds but leaves err alone, which is part of
// the caller's record, so the jump buffer can still be read afterwards.
void jpegErrorExit(j_common_ptr cinfo)
{
    char text[JMSG_LENGTH_MAX]; // the library's message, at most 200 characters
    (*cinfo->err->format_message)(cinfo, text);
    OLK_SET_ERROR(OLK_E_SYSTEM, "JPEG Compression Engine : %s", text);
    jpeg_destroy(cinfo);
    longjmp(reinterpret_cast<JPEGErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and trace messages are dropped: the libraries print nothing.
void jpegOutputMessage(j_common_ptr) { }

// jpeg_std_error fills in the whole table of handlers, so the two replacements have to be stored
// after it.
void jpegInstallErrorManager(JPEGErrorManager* err)
{
    jpeg_std_error(&err->pub);
    err->pub.error_exit = jpegErrorExit;
    err->pub.output_message = jpegOutputMessage;
}

int jpegBegin(OLKImageStream* stream, int width, int height, int resolution, const char* copyright,
    const char* comment, int colourFormat);
int jpegWriteRow(OLKImageStream* stream, uint8_t* row);
void jpegEndImage(OLKImageStream* stream);
void jpegClose(OLKImageStream* stream);
void jpegReadClose(OLKImageStream* stream)
{
    olkJPEGStreamFree(stream);
}

// ---- guarded libjpeg calls (0 success, 1 the library failed and destroyed its object) ----

int jpegSetUpGuarded(JPEGWriter* w, FILE* file, int width, int height, int resolution, int quality,
    const char* copyright, const char* comment)
{
    // A jump buffer is valid only while the function that called setjmp is still running, so each
    // guarded function sets its own before its first libjpeg call.
    if (setjmp(w->err.jump))
        return 1;
    jpeg_create_compress(&w->cinfo);
    w->live = 1;
    jpeg_stdio_dest(&w->cinfo, file);
    w->cinfo.image_width = static_cast<JDIMENSION>(width);
    w->cinfo.image_height = static_cast<JDIMENSION>(height);
    // CMYK takes the RGB branch, so such an image is stored with three components.
    if (w->colourFormat == OLK_COLOUR_GRAY) {
        w->cinfo.input_components = 1;
        w->cinfo.in_color_space = JCS_GRAYSCALE;
    } else {
        w->cinfo.input_components = 3;
        w->cinfo.in_color_space = JCS_RGB;
    }
    // Needs in_color_space to be set already, and resets the density and quality settings, so
    // those follow it.
    jpeg_set_defaults(&w->cinfo);
    // The density fields hold 16 bits. Clamping keeps a large value from wrapping: 70000 becomes
    // 65535 rather than 4464, and a negative one becomes 0.
    uint16_t density = static_cast<uint16_t>(resolution < 0 ? 0 : resolution > 65535 ? 65535 : resolution);
    w->cinfo.density_unit = 1;
    w->cinfo.X_density = density;
    w->cinfo.Y_density = density;
    jpeg_set_quality(&w->cinfo, quality, TRUE);
    jpeg_start_compress(&w->cinfo, TRUE);
    // Markers are accepted only between jpeg_start_compress and the first row. A marker's 16-bit
    // length counts its own two bytes, which leaves 65535 - 2 = 65533 for the text; longer text is
    // cut there.
    if (copyright && *copyright)
        jpeg_write_marker(&w->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(copyright),
            static_cast<unsigned>(std::strlen(copyright) > 65533 ? 65533 : std::strlen(copyright)));
    if (comment && *comment)
        jpeg_write_marker(&w->cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment),
            static_cast<unsigned>(std::strlen(comment) > 65533 ? 65533 : std::strlen(comment)));
    return 0;
}

int jpegWriteRowGuarded(JPEGWriter* w, uint8_t* row)
{
    if (setjmp(w->err.jump))
        return 1;
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&w->cinfo, rows, 1);
    return 0;
}

int jpegFinishGuarded(JPEGWriter* w)
{
    if (setjmp(w->err.jump))
        return 1;
    // libjpeg raises an error here when fewer rows than image_height were written, so an
    // incomplete picture ends as a failed stream and not as a finished file.
    jpeg_finish_compress(&w->cinfo);
    return 0;
}

int jpegReadHeaderGuarded(JPEGReader* r, FILE* file)
{
    if (setjmp(r->err.jump))
        return 1;
    jpeg_create_decompress(&r->cinfo);
    r->live = 1;
    // Whole-image buffers beyond the cap fail rather than take the memory.
    r->cinfo.mem->max_memory_to_use = static_cast<long>(OLK_JPEG_MEMORY_MAX);
    jpeg_stdio_src(&r->cinfo, file);
    // TRUE makes a file that holds only tables and no image an error.
    jpeg_read_header(&r->cinfo, TRUE);
    return 0;
}

int jpegStartGuarded(JPEGReader* r)
{
    if (setjmp(r->err.jump))
        return 1;
    // The output colour space can be chosen only between reading the header and starting the
    // decompressor. Four-component files stored as YCCK come out as CMYK this way.
    switch (r->cinfo.num_components) {
    case 1: r->cinfo.out_color_space = JCS_GRAYSCALE; break;
    case 3: r->cinfo.out_color_space = JCS_RGB; break;
    case 4: r->cinfo.out_color_space = JCS_CMYK; break;
    default: break;
    }
    jpeg_start_decompress(&r->cinfo);
    return 0;
}

int jpegReadRowGuarded(JPEGReader* r, uint8_t* row)
{
    if (setjmp(r->err.jump))
        return 1;
    JSAMPROW rows[1] = {row};
    while (jpeg_read_scanlines(&r->cinfo, rows, 1) != 1) {
        // A suspending source never happens with stdio; stop rather than spin.
        ERREXIT(&r->cinfo, JERR_INPUT_EOF);
    }
    return 0;
}

int jpegFinishDecompressGuarded(JPEGReader* r)
{
    if (setjmp(r->err.jump))
        return 1;
    jpeg_finish_decompress(&r->cinfo);
    return 0;
}

void jpegDestroyGuarded(JPEGReader* r)
{
    if (setjmp(r->err.jump))
        return;
    jpeg_destroy_decompress(&r->cinfo);
}

} // namespace

// ---- The JPEG image stream -------------------------------------------------------------

OLKImageStream* olkJPEGStreamCreate(const char* path)
{
    OLKImageStream* stream = olkImageStreamAlloc("Pic Info", OLK_IMAGE_JPEG, path);
    if (!stream) {
        // Only the out-of-memory message is replaced; the error for an overlong path stays as
        // olkImageStreamAlloc recorded it.
        if (olkGetError() == OLK_E_OUT_OF_MEMORY)
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for jpeg stream");
        return nullptr;
    }
    // Read when the image begins, so a different quality must be set before beginImage.
    stream->quality = 85;
    stream->beginImage = jpegBegin;
    stream->writeRow = jpegWriteRow;
    stream->endImage = jpegEndImage;
    stream->close = jpegClose;
    return stream;
}

namespace {

int jpegBegin(OLKImageStream* stream, int width, int height, int resolution, const char* copyright,
    const char* comment, int colourFormat)
{
    // codec stays set until the stream is closed, even after a failed set-up or endImage, so a
    // second image is refused in those cases too.
    if (stream->codec || stream->file) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "A JPEG stream holds one image");
    }
    if (!olkImageOpenOutput(stream)) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "JPEG file '%s'", stream->path);
    }
    if (colourFormat != OLK_COLOUR_GRAY && colourFormat != OLK_COLOUR_RGB
        && colourFormat != OLK_COLOUR_CMYK) {
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_SET_ERROR(OLK_E_RANGE, "Invalid bit depth for jpeg stream");
    }
    // Counts the samples in the caller's rows, not in the file. A 24000 x 24000 image passes the
    // size check as RGB (1,728,000,000 bytes) but is refused as CMYK (2,304,000,000).
    int components = colourFormat == OLK_COLOUR_GRAY ? 1 : colourFormat == OLK_COLOUR_RGB ? 3 : 4;
    // libjpeg takes at most 65500 pixels in either direction.
    if (olkImageCheckSize(width, height, components, 8) != 0 || width > JPEG_MAX_DIMENSION
        || height > JPEG_MAX_DIMENSION) {
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Invalid image");
    }
    auto* w = static_cast<JPEGWriter*>(olkcalloc(sizeof(JPEGWriter), "JPEG writer"));
    if (!w) {
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_E_OUT_OF_MEMORY;
    }
    w->colourFormat = colourFormat;
    // Has to be in place before the compressor is created, since creation itself can report an
    // error through it.
    w->cinfo.err = &w->err.pub;
    jpegInstallErrorManager(&w->err);
    // Stored before the set-up so that jpegClose frees the record even when the set-up fails; the
    // open output file is also left for jpegClose to discard.
    stream->codec = w;
    stream->width = width;
    stream->height = height;
    stream->bits = 8 * components;
    stream->rows = 0;
    if (jpegSetUpGuarded(w, stream->file, width, height, resolution, stream->quality, copyright, comment)) {
        w->live = 0;
        stream->failed = 1;
        return OLK_E_SYSTEM;
    }
    return 0;
}

int jpegWriteRow(OLKImageStream* stream, uint8_t* row)
{
    auto* w = static_cast<JPEGWriter*>(stream->codec);
    if (!w || !row || !w->live || w->aborted) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "The JPEG stream has no image under way");
    }
    // Converts in place: the caller's buffer is overwritten, and its first width x 3 bytes then
    // hold the RGB row passed to libjpeg. The same buffer cannot be handed over again as CMYK.
    if (w->colourFormat == OLK_COLOUR_CMYK)
        convertCMYKtoRGB(row, row, static_cast<size_t>(stream->width) * 4);
    if (jpegWriteRowGuarded(w, row)) {
        w->live = 0;
        stream->failed = 1;
        return OLK_E_SYSTEM;
    }
    ++stream->rows;
    return 0;
}

// Gives up the image under way; it is not a step of normal writing, where jpegClose completes the
// file. jpeg_abort keeps the compressor object, so live stays set and jpegClose still destroys it.
void jpegEndImage(OLKImageStream* stream)
{
    auto* w = static_cast<JPEGWriter*>(stream->codec);
    if (w && w->live) {
        jpeg_abort(reinterpret_cast<j_common_ptr>(&w->cinfo));
        // The image was abandoned: there is no complete file to keep.
        w->aborted = 1;
        stream->failed = 1;
    }
}

void jpegClose(OLKImageStream* stream)
{
    auto* w = static_cast<JPEGWriter*>(stream->codec);
    if (w) {
        // Completing the JPEG still writes to stream->file, so it comes before
        // olkImageFinishOutput closes that file. The step is skipped once anything has failed.
        if (w->live && !w->aborted && !stream->failed && jpegFinishGuarded(w)) {
            w->live = 0;
            stream->failed = 1;
        }
        if (w->live)
            jpeg_destroy_compress(&w->cinfo);
        std::free(w);
        stream->codec = nullptr;
    }
    // Commit is requested every time; the failed flag is what makes the output be deleted instead
    // of renamed.
    olkImageFinishOutput(stream, 1);
    std::free(stream);
}

} // namespace

// ---- The JPEG reader -------------------------------------------------------------------

OLKImageStream* olkJPEGFileDecompress(FILE* file)
{
    // The decompressor goes on reading from this FILE, so the caller must keep it open and leave
    // its position alone until olkJPEGWriteDataToFile is done.
    if (!file)
        return nullptr;
    auto* r = static_cast<JPEGReader*>(olkcalloc(sizeof(JPEGReader), "JPEG Decode Feed"));
    if (!r)
        return nullptr;
    r->cinfo.err = &r->err.pub;
    jpegInstallErrorManager(&r->err);
    if (jpegReadHeaderGuarded(r, file)) {
        std::free(r); // the error exit destroyed the decompressor
        return nullptr;
    }
    int components = r->cinfo.num_components;
    OLKImageStream* stream = nullptr;
    if (olkImageCheckSize(r->cinfo.image_width, r->cinfo.image_height, components > 0 ? components : 1, 8)
        == 0)
        stream = olkImageStreamAlloc("JPEG decode imagestream", OLK_IMAGE_JPEG, nullptr);
    // Reached for a refused size as well as for a failed allocation; the decompressor is intact in
    // both cases and must be destroyed here.
    if (!stream) {
        jpegDestroyGuarded(r);
        std::free(r);
        return nullptr;
    }
    stream->codec = r;
    stream->height = static_cast<int32_t>(r->cinfo.image_height);
    stream->width = static_cast<int32_t>(r->cinfo.image_width);
    stream->components = components;
    stream->bits = 8;
    stream->close = jpegReadClose;
    // Density unit 1 is dots per inch, 2 dots per centimetre, 0 only an aspect ratio.
    float scale = r->cinfo.density_unit == 1 ? 1.0f : r->cinfo.density_unit == 2 ? 2.54f : 0.0f;
    stream->xResolution = r->cinfo.X_density * scale;
    stream->yResolution = r->cinfo.Y_density * scale;
    return stream;
}

int olkJPEGWriteDataToFile(OLKImageStream* stream, const char* path)
{
    JPEGReader* r
        = stream && stream->format == OLK_IMAGE_JPEG ? static_cast<JPEGReader*>(stream->codec) : nullptr;
    if (!r || !r->live)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "JPEGStream structure not allocated");
    // The source is read forwards once, so the samples can be fetched a single time. started is
    // set before decoding begins, which means a failed attempt cannot be repeated either.
    if (r->started)
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "The JPEG image data has been read already");
    if (stream->components != 1 && stream->components != 3 && stream->components != 4) {
        olkClearError();
        return OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
    }
    r->started = 1;
    // Comes before the output is opened, so a file that cannot be started creates nothing; it also
    // fills in output_width and output_components, used below for the row size.
    if (jpegStartGuarded(r)) {
        r->live = 0;
        return OLK_E_SYSTEM;
    }
    char tempPath[OLK_IMAGE_TEMP_PATH];
    FILE* out = olkFopenReplace(path, tempPath, sizeof tempPath);
    if (!out)
        return olkGetError();
    size_t rowBytes
        = static_cast<size_t>(r->cinfo.output_width) * static_cast<size_t>(r->cinfo.output_components);
    auto* row = static_cast<uint8_t*>(olkmalloc(rowBytes, "JPEG Data row"));
    int rc = row ? 0 : OLK_E_OUT_OF_MEMORY;
    // Adobe applications store CMYK inverted and mark such files with their
    // marker; the data file holds ordinary CMYK.
    bool invert = r->cinfo.out_color_space == JCS_CMYK && r->cinfo.saw_Adobe_marker;
    for (JDIMENSION y = 0; rc == 0 && y < r->cinfo.output_height; ++y) {
        if (jpegReadRowGuarded(r, row)) {
            r->live = 0;
            rc = OLK_E_SYSTEM;
            break;
        }
        if (invert) {
            for (size_t k = 0; k < rowBytes; ++k)
                row[k] = static_cast<uint8_t>(255 - row[k]);
        }
        if (std::fwrite(row, 1, rowBytes, out) != rowBytes)
            rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
    }
    std::free(row);
    // Only valid after the last row, as libjpeg treats unread rows as an error. After a failed
    // write the decompressor stays live and is destroyed by olkJPEGStreamFree.
    if (rc == 0 && jpegFinishDecompressGuarded(r)) {
        r->live = 0;
        rc = OLK_E_SYSTEM;
    }
    // Runs on failure too, with a commit flag of 0. The first error is the one returned; a close
    // error counts only when all went well before.
    int closeRc = olkFcloseReplace(out, tempPath, rc == 0);
    return rc ? rc : closeRc;
}

// For read streams only: codec is taken to be a JPEGReader, whereas a writing stream keeps a
// JPEGWriter there. The FILE is not closed.
void olkJPEGStreamFree(OLKImageStream* stream)
{
    if (!stream)
        return;
    auto* r = static_cast<JPEGReader*>(stream->codec);
    if (r) {
        if (r->live)
            jpegDestroyGuarded(r);
        std::free(r);
    }
    std::free(stream->alpha);
    std::free(stream);
}
