// PNG files through libpng: the PNG image stream and the PNG reader.
//
// libpng reports errors by a long jump. Every libpng call that can fail runs in
// a small function that sets the jump point itself, so an error raised while
// rows are written, read or finished ends that call with an error code and
// never the process. The functions that set a jump point hold no objects with
// destructors.
#include "global/image/olkimage.h"
#include "global/image/olkimagepriv.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"

#include <png.h>

#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// Writer state.
struct PNGWriter {
    // A new writer is zeroed, so png and info stay null until libpng creates them. pngWriterFree
    // relies on that when pngBegin gives up on a half-built writer.
    png_structp png;
    png_infop info;
    char message[256]; // libpng's last error
};

// Reader state.
struct PNGReader {
    png_structp png;
    png_infop info;
    png_infop endInfo;
    // The same FILE as the stream's own file field. Nothing closes it through this pointer;
    // olkPNGStreamFree closes it through the stream, and only when asked to.
    FILE* file;
    // A flag, not a count: olkPNGWriteDataToFile sets it to 1 before the first row and refuses a
    // second run. olkPNGStreamFree looks at it to decide whether the end of the file still has to
    // be read.
    int rowsRead;
    int broken; // libpng failed: only destruction is left
    char message[256];
};

// libpng calls this on a fatal error and requires that it does not return. The text is kept, cut
// to 255 characters and a terminator, and the jump lands in the setjmp of the guarded function
// that is running, which then returns 1. The reader functions quote the kept text in their own
// error.
void pngError(png_structp png, png_const_charp text)
{
    // The error pointer is the state's message buffer (256 bytes).
    auto* message = static_cast<char*>(png_get_error_ptr(png));
    if (message)
        std::snprintf(message, 256, "%s", text ? text : "");
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void pngWarning(png_structp, png_const_charp) { }

void pngRowWritten(png_structp, png_uint_32, int) { }

int pngBegin(OLKImageStream* stream, int width, int height, int resolution, const char* copyright,
    const char* comment, int colourFormat);
int pngWriteRow(OLKImageStream* stream, uint8_t* row);
// Nothing to do between the last row and closing: a PNG stream holds one image, so pngClose writes
// the end of the file.
void pngEndImage(OLKImageStream*) { }
void pngClose(OLKImageStream* stream);
void pngReadClose(OLKImageStream* stream)
{
    // The 1 closes the FILE too: it belongs to the stream once olkPNGFileDecompress has returned
    // one.
    olkPNGStreamFree(stream, 1);
}

// ---- guarded libpng calls (0 success, 1 libpng failed) ----

int pngSetUpWriter(PNGWriter* w, FILE* file, png_uint_32 width, png_uint_32 height, int depth, int type,
    png_uint_32 ppm, png_textp texts)
{
    // The jump point is valid only while the function that set it is running, so each guarded
    // function sets it anew before its first libpng call. setjmp gives 0 when it is set and a
    // nonzero value when pngError jumps back.
    if (setjmp(png_jmpbuf(w->png)))
        return 1;
    png_init_io(w->png, file);
    png_set_write_status_fn(w->png, pngRowWritten);
    png_set_IHDR(w->png, w->info, width, height, depth, type, PNG_INTERLACE_NONE,
        PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(w->png, w->info, ppm, ppm, PNG_RESOLUTION_METER);
    png_set_text(w->png, w->info, texts, 2);
    // Writes the header chunks from what info holds at this moment, so the size, the resolution
    // and the texts have to be set before it.
    png_write_info(w->png, w->info);
    return 0;
}

int pngWriteRowGuarded(PNGWriter* w, uint8_t* row)
{
    if (setjmp(png_jmpbuf(w->png)))
        return 1;
    png_write_row(w->png, row);
    return 0;
}

int pngWriteEndGuarded(PNGWriter* w)
{
    if (setjmp(png_jmpbuf(w->png)))
        return 1;
    png_write_end(w->png, nullptr);
    return 0;
}

int pngReadInfoGuarded(PNGReader* r)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 1;
    png_init_io(r->png, r->file);
    // olkPNGFileDecompress has already taken the 8 signature bytes from the file; without this
    // call libpng would look for them again and fail.
    png_set_sig_bytes(r->png, 8);
    png_read_info(r->png, r->info);
    return 0;
}

int pngUpdateInfoGuarded(PNGReader* r)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 1;
    // Puts the requested transformations into effect. Only after it does png_get_rowbytes give the
    // size of a decoded row, which olkPNGWriteDataToFile uses for its buffers, so all png_set
    // calls that change the pixels come earlier.
    png_read_update_info(r->png, r->info);
    return 0;
}

int pngReadRowGuarded(PNGReader* r, uint8_t* row)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 1;
    // libpng keeps the position in the image, so each call gives the next row. It expects an array
    // of row pointers; the address of the single pointer serves as an array of one.
    png_read_rows(r->png, &row, nullptr, 1);
    return 0;
}

int pngReadImageGuarded(PNGReader* r, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 1;
    // Needs a pointer for every row at once, because each pass of an interlaced image returns to
    // rows that earlier passes filled in part.
    png_read_image(r->png, rows);
    return 0;
}

int pngReadEndGuarded(PNGReader* r)
{
    if (setjmp(png_jmpbuf(r->png)))
        return 1;
    png_read_end(r->png, r->endInfo);
    return 0;
}

// Takes null and a writer with png or info still null, so each failure exit of pngBegin and
// pngClose can call it without a check.
void pngWriterFree(PNGWriter* w)
{
    if (!w)
        return;
    png_destroy_write_struct(&w->png, &w->info);
    std::free(w);
}

} // namespace

// ---- The PNG image stream -------------------------------------------------------------

OLKImageStream* olkPNGStreamCreate(const char* path)
{
    OLKImageStream* stream = olkImageStreamAlloc("PNG stream", OLK_IMAGE_PNG, path);
    if (!stream) {
        if (olkGetError() == OLK_E_OUT_OF_MEMORY)
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for png stream");
        return nullptr;
    }
    stream->beginImage = pngBegin;
    stream->writeRow = pngWriteRow;
    stream->endImage = pngEndImage;
    stream->close = pngClose;
    return stream;
}

namespace {

int pngBegin(OLKImageStream* stream, int width, int height, int resolution, const char* copyright,
    const char* comment, int colourFormat)
{
    // A codec or an open file means an image was begun before. The stream is marked failed as
    // well, so later rows are refused and pngClose does not finish the first image.
    if (stream->codec || stream->file) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "A PNG stream holds one image");
    }
    if (!olkImageOpenOutput(stream)) {
        // Saved at once, because later calls may change errno before the message is built.
        int err = errno;
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_CREATE_FAILED, "PNG stream '%s' : %s", stream->path, std::strerror(err));
    }
    auto* w = static_cast<PNGWriter*>(olkcalloc(sizeof(PNGWriter), "PNG stream"));
    if (w)
        w->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, w->message, pngError, pngWarning);
    if (w && w->png)
        w->info = png_create_info_struct(w->png);
    if (!w || !w->png || !w->info) {
        pngWriterFree(w);
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Failed to create PNG structures");
    }
    int depth, type;
    switch (colourFormat) {
    case OLK_COLOUR_BILEVEL:
    case OLK_COLOUR_BILEVEL2: depth = 1, type = PNG_COLOR_TYPE_GRAY; break;
    case OLK_COLOUR_GRAY: depth = 8, type = PNG_COLOR_TYPE_GRAY; break;
    case OLK_COLOUR_RGB: depth = 8, type = PNG_COLOR_TYPE_RGB; break;
    // The fourth byte of each pixel goes into the file as its alpha value.
    case OLK_COLOUR_RGBX: depth = 8, type = PNG_COLOR_TYPE_RGB_ALPHA; break;
    default:
        pngWriterFree(w);
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Bad colour format for PNG");
    }
    int channels = type == PNG_COLOR_TYPE_GRAY ? 1 : type == PNG_COLOR_TYPE_RGB ? 3 : 4;
    if (olkImageCheckSize(width, height, channels, depth) != 0) {
        pngWriterFree(w);
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_E_INVALID_IMAGE;
    }
    // Both entries are filled whatever the caller passed, with an empty text in place of null,
    // since pngSetUpWriter tells libpng that there are two. libpng copies the texts, so the array
    // may end with this function.
    png_text texts[2];
    std::memset(texts, 0, sizeof texts);
    texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[0].key = const_cast<char*>("Comment");
    texts[0].text = const_cast<char*>(comment ? comment : "");
    texts[1].compression = PNG_TEXT_COMPRESSION_NONE;
    texts[1].key = const_cast<char*>("Copyright");
    texts[1].text = const_cast<char*>(copyright ? copyright : "");
    if (pngSetUpWriter(w, stream->file, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
            depth, type, olkImagePixelsPerMetre(resolution), texts)) {
        pngWriterFree(w);
        stream->failed = 1;
        olkImageFinishOutput(stream, 0);
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "PNG engine failed");
    }
    // From here the stream owns the writer. Until then each failure frees it on the spot and codec
    // stays null, which makes pngWriteRow refuse rows and pngClose skip the end of the file.
    stream->codec = w;
    stream->width = width;
    stream->height = height;
    // Bits per pixel: 1 for bilevel, 8 for grey, 24 for RGB and 32 for RGBX. In a stream from the
    // reader the same field holds the bits of one sample.
    stream->bits = depth * channels;
    stream->rows = 0;
    return 0;
}

int pngWriteRow(OLKImageStream* stream, uint8_t* row)
{
    auto* w = static_cast<PNGWriter*>(stream->codec);
    if (!w || !row) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "The PNG stream has no image under way");
    }
    // A failure sticks: after one failed row, libpng is not called again for this stream.
    if (stream->failed)
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "PNG engine failed");
    if (pngWriteRowGuarded(w, row)) {
        stream->failed = 1;
        return OLK_SET_ERROR(OLK_E_WRITE_FAILED, "PNG engine failed");
    }
    ++stream->rows;
    return 0;
}

void pngClose(OLKImageStream* stream)
{
    auto* w = static_cast<PNGWriter*>(stream->codec);
    // The end is written only after an image without errors. Its own failure is recorded in failed
    // before olkImageFinishOutput runs, as close returns nothing.
    if (w && !stream->failed && pngWriteEndGuarded(w)) {
        stream->failed = 1;
        OLK_SET_ERROR(OLK_E_WRITE_FAILED, "PNG engine failed");
    }
    pngWriterFree(w);
    stream->codec = nullptr;
    // Has to follow png_write_end, which still writes to the stream's file.
    olkImageFinishOutput(stream, 1);
    std::free(stream);
}

// The alpha pass: decodes every row into a temporary data file, reads it back
// and keeps the last byte of every pixel as the alpha plane.
uint8_t* createPNGAlphaFile(OLKImageStream* stream, int bytesPerPixel)
{
    char name[PATH_MAX];
    if (olkTempFileName(name, sizeof name) != 0)
        return nullptr;
    uint8_t* block = nullptr;
    size_t pixels = static_cast<size_t>(stream->width) * static_cast<size_t>(stream->height);
    // The size olkPNGWriteDataToFile must produce: 10 by 10 pixels of 4 bytes make 400. This holds
    // because the alpha pass runs only on images decoded to 8 bits a sample, whose rows have no
    // padding.
    size_t expected = pixels * static_cast<size_t>(bytesPerPixel);
    if (olkPNGWriteDataToFile(stream, name) == 0) {
        FILE* in = olkFopen(name, "rb");
        if (in) {
            block = static_cast<uint8_t*>(olkmalloc(expected ? expected : 1, "createPNGAlphaFile"));
            if (block && std::fread(block, 1, expected, in) != expected) {
                OLK_SET_ERROR(OLK_E_READ_FAILED, "Cannot read the decoded PNG data back: %s", name);
                std::free(block);
                block = nullptr;
            }
            std::fclose(in);
        }
    }
    // Runs whether or not the decoding or the reading back worked, so no temporary file stays
    // behind.
    olkUnlink(name);
    if (!block)
        return nullptr;
    // Packs the alpha bytes to the front of the same block. With 4 bytes a pixel, bytes 3, 7 and
    // 11 go to 0, 1 and 2; the source never lies before the target, so nothing is overwritten
    // before it is read. The block keeps its full allocated size.
    for (size_t i = 0; i < pixels; ++i)
        block[i] = block[i * static_cast<size_t>(bytesPerPixel) + static_cast<size_t>(bytesPerPixel) - 1];
    return block;
}

OLKImageStream* olkPNGDecompressWithAlpha(OLKImageStream* stream, FILE* file, int bytesPerPixel)
{
    auto* r = static_cast<PNGReader*>(stream->codec);
    if (pngUpdateInfoGuarded(r)) {
        OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Damaged PNG file: %s", r->message);
        olkPNGStreamFree(stream, 0);
        return nullptr;
    }
    uint8_t* alpha = createPNGAlphaFile(stream, bytesPerPixel);
    // The first reader has used up its image data and cannot start over. It is destroyed without
    // closing the FILE, which the second pass reads again from the start.
    olkPNGStreamFree(stream, 0);
    if (!alpha)
        return nullptr;
    std::rewind(file);
    // The second pass gets the alpha plane, so it takes the stripping branch and does not come
    // back here. The new stream owns the plane; if there is none, it is freed below.
    OLKImageStream* result = olkPNGFileDecompress(file, alpha);
    if (!result)
        std::free(alpha);
    return result;
}

} // namespace

// ---- The PNG reader -----------------------------------------------------------------------

OLKImageStream* olkPNGFileDecompress(FILE* file, uint8_t* alpha)
{
    // The FILE has to stand at the PNG signature. It passes to the returned stream; when null is
    // returned, the caller still has to close it. Callers with no alpha plane pass null, and the
    // function makes one itself where the image has alpha.
    if (!file)
        return nullptr;
    png_byte signature[8];
    if (std::fread(signature, 1, sizeof signature, file) != sizeof signature
        || png_sig_cmp(signature, 0, sizeof signature) != 0)
        return nullptr;
    auto* r = static_cast<PNGReader*>(olkcalloc(sizeof(PNGReader), "PNG decompression struct"));
    if (!r)
        return nullptr;
    r->file = file;
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, r->message, pngError, pngWarning);
    if (r->png)
        r->info = png_create_info_struct(r->png);
    if (r->info)
        r->endInfo = png_create_info_struct(r->png);
    if (!r->png || !r->info || !r->endInfo) {
        // libpng accepts null members here, so one call covers a failure at any of the three
        // creation steps.
        png_destroy_read_struct(&r->png, &r->info, &r->endInfo);
        std::free(r);
        return nullptr;
    }
    // What a chunk claims is allocated only within these limits. The
    // ancillary chunks the reader does not use (text, profiles, gamma and
    // the like) are skipped unread: libpng would otherwise take a buffer of
    // whatever length a text chunk states before finding the data missing.
    png_set_chunk_malloc_max(r->png, static_cast<png_alloc_size_t>(OLK_PNG_CHUNK_MAX));
    png_set_chunk_cache_max(r->png, static_cast<png_uint_32>(OLK_PNG_CHUNK_CACHE_MAX));
    png_set_user_limits(r->png, static_cast<png_uint_32>(OLK_PNG_SIDE_MAX), static_cast<png_uint_32>(OLK_PNG_SIDE_MAX));
    // With a null list and -1 this covers the ancillary chunks libpng knows except tRNS, which the
    // palette branch below still asks for.
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kUsed[] = {'p', 'H', 'Y', 's', 0};
    // Takes pHYs out of the rule above, so it has to come second. An entry is five bytes: the four
    // letters of the name and one more that libpng uses itself.
    png_set_keep_unknown_chunks(r->png, PNG_HANDLE_CHUNK_AS_DEFAULT, kUsed, 1);
    if (pngReadInfoGuarded(r)) {
        OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Damaged PNG file: %s", r->message);
        png_destroy_read_struct(&r->png, &r->info, &r->endInfo);
        std::free(r);
        return nullptr;
    }
    OLKImageStream* stream = olkImageStreamAlloc("PNG decode imagestream", OLK_IMAGE_PNG, nullptr);
    if (!stream) {
        png_destroy_read_struct(&r->png, &r->info, &r->endInfo);
        std::free(r);
        return nullptr;
    }
    stream->codec = r;
    stream->file = file;
    stream->close = pngReadClose;

    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0, interlace = 0;
    png_get_IHDR(r->png, r->info, &width, &height, &depth, &type, &interlace, nullptr, nullptr);
    int fileChannels = png_get_channels(r->png, r->info);
    // Checked twice, because decoding can enlarge the image. A palette row of 8000 pixels at 1 bit
    // takes 1000 bytes in the file but 32000 once expanded to four channels of 8 bits.
    if (olkImageCheckSize(width, height, fileChannels > 0 ? fileChannels : 1, depth) != 0
        || olkImageCheckSize(width, height, 4, 8) != 0) {
        stream->file = nullptr; // the caller keeps the FILE when no stream is returned
        olkPNGStreamFree(stream, 0);
        return nullptr;
    }
    stream->width = static_cast<int32_t>(width);
    stream->height = static_cast<int32_t>(height);
    stream->bits = depth;
    // Interlaced images are read whole; the library merges the passes.
    if (interlace != PNG_INTERLACE_NONE)
        png_set_interlace_handling(r->png);
    if (depth == 16) {
        png_set_strip_16(r->png);
        stream->bits = 8;
    }
    int keepAlpha = 0;
    switch (type) {
    case PNG_COLOR_TYPE_GRAY: stream->components = 1; break;
    case PNG_COLOR_TYPE_RGB: stream->components = 3; break;
    case PNG_COLOR_TYPE_PALETTE:
        // Expansion turns palette indexes of 1, 2 or 4 bits into 8-bit colour samples, so the
        // depth in the file no longer applies.
        stream->bits = 8;
        if (png_get_valid(r->png, r->info, PNG_INFO_tRNS) && !alpha) {
            stream->components = 4;
            png_set_expand(r->png);
            return olkPNGDecompressWithAlpha(stream, file, 4);
        }
        keepAlpha = alpha != nullptr;
        stream->components = 3;
        // Expansion would add the palette's transparency as a fourth channel. Stripping it leaves
        // three bytes a pixel, in line with components; the alpha comes from the plane made by the
        // first pass.
        png_set_strip_alpha(r->png);
        png_set_expand(r->png);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (!alpha)
            return olkPNGDecompressWithAlpha(stream, file, 2);
        keepAlpha = 1;
        stream->components = 1;
        png_set_strip_alpha(r->png);
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (!alpha)
            return olkPNGDecompressWithAlpha(stream, file, 4);
        keepAlpha = 1;
        stream->components = 3;
        png_set_strip_alpha(r->png);
        break;
    default:
        stream->file = nullptr;
        olkPNGStreamFree(stream, 0);
        OLK_SET_ERROR(OLK_E_IMAGE_COLOUR_SPACE, "Image has an unsupported colour space");
        return nullptr;
    }
    if (pngUpdateInfoGuarded(r)) {
        OLK_SET_ERROR(OLK_E_INVALID_IMAGE, "Damaged PNG file: %s", r->message);
        stream->file = nullptr;
        olkPNGStreamFree(stream, 0);
        return nullptr;
    }
    png_uint_32 xppm = 0, yppm = 0;
    int unit = 0;
    if (png_get_pHYs(r->png, r->info, &xppm, &yppm, &unit) && unit == PNG_RESOLUTION_METER) {
        // From pixels per metre to pixels per inch: 11811 * 0.0254 gives about 300. Without a pHYs
        // chunk in metres the resolution fields are left alone.
        stream->xResolution = static_cast<float>(xppm * 0.0254);
        stream->yResolution = static_cast<float>(yppm * 0.0254);
    }
    // Last step, after everything that can fail: until here the plane belongs to the caller, who
    // frees it when null is returned.
    if (keepAlpha)
        stream->alpha = alpha;
    return stream;
}

int olkPNGWriteDataToFile(OLKImageStream* stream, const char* path)
{
    PNGReader* r = stream ? static_cast<PNGReader*>(stream->codec) : nullptr;
    if (!r || stream->format != OLK_IMAGE_PNG)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "PNGStream structure not allocated");
    // libpng decodes the image data once, front to back, so a second call cannot give the rows
    // again.
    if (r->broken || r->rowsRead)
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "The PNG image data has been read already");
    r->rowsRead = 1;
    char tempPath[OLK_IMAGE_TEMP_PATH];
    FILE* out = olkFopenReplace(path, tempPath, sizeof tempPath);
    if (!out)
        return olkGetError();
    size_t rowBytes = png_get_rowbytes(r->png, r->info);
    size_t height = static_cast<size_t>(stream->height);
    int rc = 0;
    if (png_get_interlace_type(r->png, r->info) != PNG_INTERLACE_NONE) {
        auto** rows = static_cast<png_bytep*>(olkcallocArray(height, sizeof(png_bytep), "png rows array"));
        auto* block = static_cast<uint8_t*>(olkcallocArray(height, rowBytes + 10, "PNG Data row"));
        if (!rows || !block)
            rc = OLK_E_OUT_OF_MEMORY;
        // Rows lie rowBytes + 10 apart but only rowBytes of each are written out. For rows of 30
        // bytes, row 2 starts at byte 80.
        for (size_t y = 0; rc == 0 && y < height; ++y)
            rows[y] = block + y * (rowBytes + 10);
        if (rc == 0 && pngReadImageGuarded(r, rows)) {
            r->broken = 1;
            rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Failed to read PNG image data: %s", r->message);
        }
        for (size_t y = 0; rc == 0 && y < height; ++y) {
            if (std::fwrite(rows[y], 1, rowBytes, out) != rowBytes)
                rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
        }
        std::free(rows);
        std::free(block);
    } else {
        // libpng leaves the bits after a row's last pixel as they were: zeroed,
        // the padding of every row written out is zero.
        auto* row = static_cast<uint8_t*>(olkcalloc(rowBytes + 10, "PNG Data row"));
        if (!row)
            rc = OLK_E_OUT_OF_MEMORY;
        for (size_t y = 0; rc == 0 && y < height; ++y) {
            if (pngReadRowGuarded(r, row)) {
                // Keeps olkPNGStreamFree from calling png_read_end on a reader that has already
                // failed.
                r->broken = 1;
                rc = OLK_SET_ERROR(OLK_E_READ_FAILED, "Failed to read PNG image data: %s", r->message);
            } else if (std::fwrite(row, 1, rowBytes, out) != rowBytes) {
                rc = OLK_SET_ERROR(OLK_E_WRITE_FAILED, "Write failed: %s", std::strerror(errno));
            }
        }
        std::free(row);
    }
    // Called on failure too, with 0 as the last argument, since the file has to be closed either
    // way. An earlier error wins over one from closing.
    int closeRc = olkFcloseReplace(out, tempPath, rc == 0);
    return rc ? rc : closeRc;
}

void olkPNGStreamFree(OLKImageStream* stream, int closeFile)
{
    if (!stream)
        return;
    auto* r = static_cast<PNGReader*>(stream->codec);
    if (r) {
        // Only after the rows were asked for and libpng did not fail; a stream closed unread skips
        // it. The result is ignored, as the image data has been delivered by then.
        if (r->rowsRead && !r->broken)
            pngReadEndGuarded(r);
        png_destroy_read_struct(&r->png, &r->info, &r->endInfo);
        std::free(r);
    }
    if (closeFile && stream->file)
        std::fclose(stream->file);
    std::free(stream->alpha);
    std::free(stream);
}
