// TIFF to PDF conversion.
//
// The conversion lists the page directories of the TIFF, works out the object
// numbers of every page (page, contents, their length, transfer function,
// palette, ICC profile, one image per tile), then writes the PDF in one pass:
// header, catalogue, information dictionary, page tree, the objects of each
// page, the cross-reference table and the trailer. Its writer is sequential
// and counts every byte it writes to know each object's offset.
//
// Numbers are written in the C locale whatever the process locale is.
#include "global/image/tifftopdf.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/files/olksink.h"
#include "global/image/olkimage.h"
#include "global/image/olkimagepriv.h"
#include "global/image/olktiffapi.h"
#include "global/text/utils.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// PDF colour spaces (bits).
enum : int {
    // The low bits name a base colour space. t2p_read_tiff_image may swap CS_GRAY for CS_CALGRAY
    // or CS_RGB for CS_CALRGB once it finds a usable white point or primaries, so code after that
    // step has to test for both forms.
    CS_BILEVEL = 0x01,
    CS_GRAY = 0x02,
    CS_RGB = 0x04,
    CS_CMYK = 0x08,
    CS_LAB = 0x10,
    CS_CALGRAY = 0x20,
    CS_CALRGB = 0x40,
    // Added to the base space rather than replacing it: t2pPutColourSpace writes the profile
    // reference while this bit is set, and t2pWritePage clears the bit to write the base as the
    // profile's /Alternate.
    CS_ICCBASED = 0x80,
    // Combined with the space of the palette's colours. An 8-bit palette image starts as
    // CS_PALETTE | CS_RGB and is written as an /Indexed space over that base.
    CS_PALETTE = 0x1000,
};

// Sample conversions (bits).
enum : int {
    SAMPLE_NOTHING = 0,
    // A conversion bit rules out passing compressed data through, since the pixels must then be
    // decoded and changed. The two alpha bits also reduce the component count by one in
    // t2pOutputSamples.
    SAMPLE_ALPHA_DROP = 0x02,
    SAMPLE_ALPHA_COMPOSITE = 0x04,
    SAMPLE_YCBCR_TO_RGB = 0x08,
    SAMPLE_SIGNED_TO_UNSIGNED = 0x40,
    SAMPLE_PLANAR_TO_CONTIG = 0x100,
};

// The filter of the data in the PDF, which can differ from the compression in the TIFF: a 1-bit
// LZW image, for example, is decoded and written as G4.
enum : int { COMPRESS_NONE = 0, COMPRESS_G4 = 1, COMPRESS_JPEG = 2, COMPRESS_ZIP = 4 };
// TRANSCODE_RAW copies the compressed bytes of the TIFF; TRANSCODE_ENCODE decodes them first. The
// choice is made for the page, but t2pWriteImage still decodes the edge tiles of a raw page.
enum : int { TRANSCODE_ENCODE = 0, TRANSCODE_RAW = 1 };

// A PDF reference number is limited to 22 bits here; stay well inside.
const uint32_t kMaxObjects = 4000000;

const char kProducerFormat[] = "libtiff / tiff2pdf - %d / %s";

// A rectangle in points with the matrix that maps the unit square onto it. The content stream
// draws with mat alone; for a tile the corners are those before orientation, so they must not be
// used to place it.
struct T2PBox {
    float x1, y1, x2, y2;
    float mat[6]; // a b c d e f of the cm operator
};

// What the listing pass finds out about a page and the object numbers it reserves. t2pWritePage
// hands the numbers out again in a fixed order from firstObject, so the flags and tileCount must
// describe exactly the objects it will write.
struct T2PPage {
    uint32_t directory;
    uint32_t number; // position among the pages, from 0
    uint32_t tileCount; // 0 for a stripped image
    // Objects of this page in total, not beyond a minimum: 5 for a plain stripped page, and 5 + 1
    // + 1 + 6 = 13 for a page with a palette, an ICC profile and 4 tiles.
    uint32_t extraObjects;
    uint32_t firstObject;
    bool palette, transfer, icc;
};

// The tile grid of the current page. edgeWidth and edgeLength are the size of the last column and
// row, or 0 when the image divides evenly and the last tiles are whole. boxes is in row order, so
// a tile's index finds its box.
struct T2PTiles {
    uint32_t count, width, length, across, down, edgeWidth, edgeLength;
    std::vector<T2PBox> boxes;
};

// The state of one conversion: the first error, the page list, the facts of the page being written
// and the output sink. The page fields are overwritten for each page by t2p_read_tiff_image, and
// the functions that write the page read them from here.
struct T2P {
    bool error = false;
    int code = 0;
    char message[1024] = {0};
    const char* input = "";
    const char* output = "";
    uint64_t inputSize = 0;

    std::vector<T2PPage> pages;
    // Minor number of the PDF version in the header. The listing pass raises it to 2 or 3 as it
    // meets features that need it, which is why that pass has to finish before the header is
    // written.
    unsigned versionMinor = 1;
    // Highest object number in use. Numbers 1 to 3 are fixed, so the first page starts at object
    // 4.
    uint32_t objectCount = 3; // catalogue, information, pages
    // Byte offset of each object, indexed by its number, with slot 0 unused. Allocated in
    // t2p_write_pdf once the object count is known and freed in tiffToPDF.
    uint64_t* offsets = nullptr; // per object number
    char fileId[33] = {0};
    char date[24] = {0};

    // The page being written.
    uint16_t compression = 0, photometric = 0, bits = 0, samples = 0, planar = 0, fillOrder = 0;
    uint16_t orientation = 0, resolutionUnit = 0, predictor = 1;
    uint32_t width = 0, length = 0;
    float xres = 0, yres = 0;
    int colourSpace = 0, sample = 0, transcode = 0, pdfCompression = 0;
    bool decodeInvert = false;
    int labRange[4] = {0, 0, 0, 0};
    std::vector<uint8_t> palette; // RGB triples
    float white[2] = {0, 0};
    float primaries[6] = {0, 0, 0, 0, 0, 0};
    bool hasPrimaries = false;
    // Points into memory held by the TIFF handle, as icc does. Both belong to the current
    // directory and must be set again after TIFFSetDirectory; neither is freed here.
    const uint16_t* transfer = nullptr;
    uint32_t transferCount = 0;
    const uint8_t* icc = nullptr;
    uint32_t iccLength = 0;
    T2PBox pageBox {}, imageBox {};
    T2PTiles tiles {};

    OLKSink out {}; // the PDF being written, with its byte count
};

void t2pError(T2P* t2p, int code, const char* format, ...) OLK_PRINTF(3, 4);

// Records the first error of the conversion; later ones only follow from it.
void t2pError(T2P* t2p, int code, const char* format, ...)
{
    if (t2p->error)
        return;
    t2p->error = true;
    t2p->code = code;
    va_list args;
    va_start(args, format);
    std::vsnprintf(t2p->message, sizeof t2p->message, format, args);
    va_end(args);
}

// The ## before __VA_ARGS__ drops the comma when a call gives a format and no values. The format
// goes through ipGStr first, so it must be a text that function accepts.
#define T2P_ERROR(t2p, code, format, ...) t2pError((t2p), (code), ipGStr(format), ##__VA_ARGS__)

// ---- The sequential PDF writer ---------------------------------------------------------

// The first failed write becomes the conversion's error.
void t2pWritten(T2P* t2p, int rc)
{
    // A failed write does not stop the caller. The error is recorded and the writing functions run
    // on until the next test of t2p->error, which keeps the many small writes free of checks.
    if (rc)
        T2P_ERROR(t2p, OLK_E_WRITE_FAILED, "Error writing output PDF %s", t2p->output);
}

void t2pWrite(T2P* t2p, const void* data, size_t n)
{
    t2pWritten(t2p, olkSinkWrite(&t2p->out, data, n));
}

void t2pPuts(T2P* t2p, const char* text)
{
    t2pWritten(t2p, olkSinkPuts(&t2p->out, text));
}

// Object numbers, sizes and offsets: far below 2^63.
void t2pPutUInt(T2P* t2p, uint64_t value)
{
    t2pWritten(t2p, olkSinkPutInt(&t2p->out, static_cast<int64_t>(value)));
}

void t2pPutInt(T2P* t2p, long long value)
{
    t2pWritten(t2p, olkSinkPutInt(&t2p->out, value));
}

// "%.4f" in the C locale.
void t2pPutFixed4(T2P* t2p, double value)
{
    // PDF has no notation for infinity or NaN, so such a value is written as 0.
    if (!std::isfinite(value))
        value = 0;
    // The longest finite double in fixed notation has 309 digits before the point; with a sign,
    // the point and four decimals that makes 315 characters.
    char buffer[400];
    // std::to_chars ignores the locale. With printf a locale that uses a decimal comma would give
    // "72,0000", which is no PDF number.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    if (result.ec != std::errc())
        t2pPuts(t2p, "0.0000");
    else
        t2pWrite(t2p, buffer, static_cast<size_t>(result.ptr - buffer));
}

// A PDF string: control bytes, 127 and bytes from 128 as octal escapes;
// parentheses and backslashes escaped.
void t2pPutPdfString(T2P* t2p, const char* text)
{
    // The text "a(b" becomes (a\(b), and the byte 0xE9 becomes \351. The input ends at its first
    // zero byte, so a string cannot hold one.
    std::string s = "(";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p < 32 || *p >= 127) {
            char escape[8];
            // Three digits are written even for small values, so that a digit that follows in the
            // text is not read as part of the escape: byte 1 before "7" gives \0017, not \17.
            std::snprintf(escape, sizeof escape, "\\%.3o", *p);
            s += escape;
        } else {
            if (*p == '(' || *p == ')' || *p == '\\')
                s += '\\';
            s += static_cast<char>(*p);
        }
    }
    s += ')';
    t2pWrite(t2p, s.data(), s.size());
}

// Starts an object and notes where it begins for the cross-reference table. Each reserved number
// has to pass through here once; a number left out would keep offset 0 in the table.
void t2pBeginObject(T2P* t2p, uint32_t number)
{
    // offsets has objectCount + 1 slots, so objectCount itself is a valid index. Number 0 is
    // refused because it stands for the head of the free list in the cross-reference table.
    if (number == 0 || number > t2p->objectCount) {
        T2P_ERROR(t2p, OLK_E_INTERNAL, "Object %u of %s is outside the object table", number, t2p->output);
        return;
    }
    // Taken before the number is written: the table must point at the first digit of "7 0 obj",
    // not behind it.
    t2p->offsets[number] = static_cast<uint64_t>(t2p->out.count);
    t2pPutUInt(t2p, number);
    t2pPuts(t2p, " 0 obj\r");
}

void t2pEndObject(T2P* t2p)
{
    t2pPuts(t2p, "endobj\r");
}

// A stream object whose length is the next object.
void t2pLengthObject(T2P* t2p, uint32_t number, uint64_t length)
{
    // Keeping the length in its own object lets a stream's dictionary refer to it by number. For
    // object 7 and length 5 this writes "7 0 obj", "5" and "endobj", separated by carriage
    // returns.
    t2pBeginObject(t2p, number);
    t2pPutUInt(t2p, length);
    t2pPuts(t2p, "\r");
    t2pEndObject(t2p);
}

// ---- Listing the pages -------------------------------------------------------------------

bool t2pNeedsPalette(TIFF* tif)
{
    // The initial values stand when a tag is missing, as TIFFGetField then leaves its arguments
    // alone. The rule must agree with the palette choice in t2p_read_tiff_image: a page where the
    // two differ is refused there as inconsistent. That is why an indexed RGB image with 3 samples
    // counts as plain RGB in both places.
    uint16_t photometric = 0, samples = 1, indexed = 0;
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tif, TIFFTAG_INDEXED, &indexed);
    if (photometric == PHOTOMETRIC_PALETTE)
        return true;
    return indexed == 1 && photometric == PHOTOMETRIC_RGB && samples != 3;
}

// Asks for the first of the three tables only, because the PDF page gets a single transfer
// function made from that one.
bool t2pHasTransfer(TIFF* tif)
{
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    return TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &r, &g, &b) && r;
}

// Says whether the current directory has a profile that is not empty. Either output pointer may be
// null, as in the listing pass, which needs just the answer. The data returned stays the property
// of the TIFF handle.
bool t2pHasICC(TIFF* tif, uint32_t* length, void** data)
{
    uint32_t n = 0;
    void* p = nullptr;
    bool has = TIFFGetField(tif, TIFFTAG_ICCPROFILE, &n, &p) && p && n;
    if (length)
        *length = has ? n : 0;
    if (data)
        *data = has ? p : nullptr;
    return has;
}

// Picks the directories that are pages and gives each a run of object numbers. The page tree and
// the contents refer to objects that are written later, so the numbers must be fixed before the
// first byte goes out. It leaves the TIFF on its last directory, so later steps select their own.
void t2p_read_tiff_init(T2P* t2p, TIFF* tif)
{
    tdir_t directories = TIFFNumberOfDirectories(tif);
    for (tdir_t d = 0; d < directories; ++d) {
        if (!TIFFSetDirectory(tif, d)) {
            T2P_ERROR(t2p, OLK_E_READ_FAILED, "Can't set directory %u of input file %s",
                static_cast<unsigned>(d), t2p->input);
            return;
        }
        uint32_t subfile = 0;
        uint16_t oldSubfile = 0;
        bool page;
        // The newer tag wins over the old one. Value 0 or a set page bit makes a page, so a
        // reduced image (1) or a mask (4) is skipped, while 3, a reduced image marked as a page,
        // is kept. With neither tag the directory counts as a page.
        if (TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile))
            page = (subfile & FILETYPE_PAGE) != 0 || subfile == 0;
        else if (TIFFGetField(tif, TIFFTAG_OSUBFILETYPE, &oldSubfile))
            page = oldSubfile == 0 || oldSubfile == 1 || oldSubfile == 3;
        else
            page = true;
        if (!page)
            continue;
        T2PPage p {};
        p.directory = d;
        // Counts accepted pages, not directories: if directory 1 is a thumbnail, directories 0 and
        // 2 become numbers 0 and 1. The names /Im1, /Im2 come from it.
        p.number = static_cast<uint32_t>(t2p->pages.size());
        // Page, contents, contents length, image and image length.
        p.extraObjects = 5;
        if (TIFFIsTiled(tif)) {
            uint16_t samples = 1, planar = PLANARCONFIG_CONTIG;
            TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
            TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
            p.tileCount = TIFFNumberOfTiles(tif);
            // libtiff counts the tiles of separate planes one by one, while the PDF gets one image
            // for each position. With 3 samples, 12 stored tiles make 4 images.
            if (planar == PLANARCONFIG_SEPARATE && samples > 0)
                p.tileCount /= samples;
            if (p.tileCount == 0) {
                T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with no tiles", t2p->input);
                return;
            }
        }
        // The decoded image must stay within the size limit (this also bounds the tile count).
        uint32_t width = 0, length = 0;
        uint16_t bits = 1, samples = 1;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        // An image with a zero side passes here and is refused when its page is read. Zero samples
        // or bits are taken as 1, the same reading that t2p_read_tiff_image gives them.
        if (width && length
            && olkImageCheckSize(width, length, samples ? samples : 1, bits ? bits : 1) != 0) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Invalid image: %s is too large", t2p->input);
            return;
        }
        p.palette = t2pNeedsPalette(tif);
        if (p.palette)
            ++p.extraObjects;
        uint16_t compression = COMPRESSION_NONE;
        TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
        // Deflate data can be copied into a /FlateDecode stream, which PDF has from version 1.2.
        // Several strips are separate streams that cannot be copied as one, so they do not raise
        // the version. The last test keeps a 3 set by an earlier page from being lowered.
        if ((compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE)
            && (p.tileCount || TIFFNumberOfStrips(tif) == 1) && t2p->versionMinor < 2)
            t2p->versionMinor = 2;
        p.transfer = t2pHasTransfer(tif);
        // One graphics state dictionary and the function it refers to.
        if (p.transfer)
            p.extraObjects += 2;
        p.icc = t2pHasICC(tif, nullptr, nullptr);
        if (p.icc) {
            ++p.extraObjects;
            // /ICCBased needs PDF 1.3. No larger value is ever stored, so the plain assignment
            // cannot lower the version.
            t2p->versionMinor = 3;
        }
        // The first tile's image and length are already among the 5, so only the further tiles add
        // a pair: 6 tiles give 5 + 10 = 15 objects.
        if (p.tileCount > 1)
            p.extraObjects += 2 * (p.tileCount - 1);
        // Compared by subtraction so that no sum can wrap. objectCount stays at or below
        // kMaxObjects because of this same test, so the right side is never negative.
        if (p.extraObjects > kMaxObjects - t2p->objectCount) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Invalid image: %s needs too many PDF objects", t2p->input);
            return;
        }
        // A plain first page takes objects 4 to 8, and the next page then starts at 9.
        p.firstObject = t2p->objectCount + 1;
        t2p->objectCount += p.extraObjects;
        t2p->pages.push_back(p);
    }
    // A file that holds nothing but thumbnails or masks ends here. The check also guarantees that
    // pages[0] exists for t2p_write_pdf.
    if (t2p->pages.empty())
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s: it holds no page", t2p->input);
}

// ---- Reading one page ---------------------------------------------------------------------

// The matrix that draws the unit square of an image into box b for the orientation.
void t2pOrientBox(T2PBox* b, uint16_t orientation)
{
    // The matrix sends a point (u, v) to (m0·u + m2·v + m4, m1·u + m3·v + m5), and PDF puts the
    // first row of an image at v = 1. With orientation 3, w = 100 and h = 50, the image's top left
    // (0, 1) lands at (100, 0), the bottom right of the page. w and h are those of the stored
    // image, before any turn.
    float w = b->x2 - b->x1, h = b->y2 - b->y1, x1 = b->x1, y1 = b->y1;
    float* m = b->mat;
    switch (orientation) {
    // Orientations 2 to 4 only mirror: a negative scale flips an axis, and the offset moves the
    // result back into the box.
    case 2: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = x1 + w, m[5] = y1; break;
    case 3: m[0] = -w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = x1 + w, m[5] = y1 + h; break;
    case 4: m[0] = w, m[1] = 0, m[2] = 0, m[3] = -h, m[4] = x1, m[5] = y1 + h; break;
    // Orientations 5 to 8 exchange the axes, so the image's width runs along the page's y. For 6
    // the stored top left (0, 1) goes to (h, w), the top right of the page.
    case 5: m[0] = 0, m[1] = -w, m[2] = -h, m[3] = 0, m[4] = x1 + h, m[5] = y1 + w; break;
    case 6: m[0] = 0, m[1] = -w, m[2] = h, m[3] = 0, m[4] = x1, m[5] = y1 + w; break;
    case 7: m[0] = 0, m[1] = w, m[2] = h, m[3] = 0, m[4] = x1, m[5] = y1; break;
    case 8: m[0] = 0, m[1] = w, m[2] = -h, m[3] = 0, m[4] = x1 + h, m[5] = y1; break;
    // Covers orientation 1 and the 0 that stands for a value out of range.
    default: m[0] = w, m[1] = 0, m[2] = 0, m[3] = h, m[4] = x1, m[5] = y1; break;
    }
}

// Page size, image box and, for tiled images, the tile boxes. A tile is placed
// within the unoriented image box and then taken through the image's
// orientation, so tiles land where their pixels belong on the oriented page.
void t2pComputeGeometry(T2P* t2p, TIFF* tif)
{
    // 300 dots per inch stands in for a missing or unusable resolution. An image 2550 pixels wide
    // then measures 2550 · 72 / 300 = 612 points.
    float xres = t2p->xres > 0 ? t2p->xres : 300.0f;
    float yres = t2p->yres > 0 ? t2p->yres : 300.0f;
    float imageWidth = static_cast<float>(t2p->width) * 72.0f / xres;
    float imageLength = static_cast<float>(t2p->length) * 72.0f / yres;
    t2p->imageBox = T2PBox {};
    t2p->imageBox.x2 = imageWidth;
    t2p->imageBox.y2 = imageLength;
    t2pOrientBox(&t2p->imageBox, t2p->orientation);
    t2p->pageBox = T2PBox {};
    // A quarter turn exchanges the sides of the page. imageBox keeps the unturned size, because
    // t2pOrientBox does the turning.
    bool turned = t2p->orientation >= 5 && t2p->orientation <= 8;
    t2p->pageBox.x2 = turned ? imageLength : imageWidth;
    t2p->pageBox.y2 = turned ? imageWidth : imageLength;

    T2PTiles& tiles = t2p->tiles;
    tiles = T2PTiles {};
    // For a stripped image the grid stays zero and boxes stays empty; the page then draws with
    // imageBox.
    if (!TIFFIsTiled(tif))
        return;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tiles.width);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tiles.length);
    if (tiles.width == 0 || tiles.length == 0) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with a zero tile size", t2p->input);
        return;
    }
    // Rounded up so that a partly filled last tile counts. A width of 1000 with tiles of 256 gives
    // 4 across and an edgeWidth of 232.
    tiles.across = (t2p->width + tiles.width - 1) / tiles.width;
    tiles.down = (t2p->length + tiles.length - 1) / tiles.length;
    tiles.edgeWidth = t2p->width % tiles.width;
    tiles.edgeLength = t2p->length % tiles.length;
    tiles.count = tiles.across * tiles.down;
    const float* m = t2p->imageBox.mat;
    for (uint32_t row = 0; row < tiles.down; ++row) {
        for (uint32_t column = 0; column < tiles.across; ++column) {
            uint32_t x0 = column * tiles.width, y0 = row * tiles.length;
            // Cut at the image's border: in that example the last column starts at 768 and is 232
            // wide, not 256. Padding in the stored tile is thus not placed on the page.
            uint32_t w = t2p->width - x0 < tiles.width ? t2p->width - x0 : tiles.width;
            uint32_t h = t2p->length - y0 < tiles.length ? t2p->length - y0 : tiles.length;
            // The tile in the unit square of the image (v counts from the bottom).
            float su = static_cast<float>(w) / static_cast<float>(t2p->width);
            float sv = static_cast<float>(h) / static_cast<float>(t2p->length);
            float u0 = static_cast<float>(x0) / static_cast<float>(t2p->width);
            // Rows count from the top and v from the bottom. With length 1000 and tiles of 256,
            // the first row gets v0 = 0.744 and the last, 232 high, gets 0.
            float v0 = static_cast<float>(t2p->length - y0 - h) / static_cast<float>(t2p->length);
            T2PBox box {};
            box.x1 = u0 * imageWidth;
            box.y1 = v0 * imageLength;
            box.x2 = box.x1 + su * imageWidth;
            box.y2 = box.y1 + sv * imageLength;
            // This is the image's matrix applied after the tile's own scaling by (su, sv) and
            // shift by (u0, v0). Only the scale touches the first four entries; the shift has to
            // go through the whole matrix, which is how a turned image gets its tiles in the right
            // places.
            box.mat[0] = su * m[0];
            box.mat[1] = su * m[1];
            box.mat[2] = sv * m[2];
            box.mat[3] = sv * m[3];
            box.mat[4] = u0 * m[0] + v0 * m[2] + m[4];
            box.mat[5] = u0 * m[1] + v0 * m[3] + m[5];
            // Added row by row from the top left, the order in which TIFF numbers tiles, so that
            // boxes[i] belongs to tile i.
            tiles.boxes.push_back(box);
        }
    }
}

// Checks a chromaticity pair before it is used as a divisor: t2pPutColourSpace divides by y, so y
// must be above 0. The limit x + y <= 1 keeps the derived Z from being negative.
bool t2pValidChromaticity(float x, float y)
{
    return std::isfinite(x) && std::isfinite(y) && y > 0.0f && x >= 0.0f && x + y <= 1.0f;
}

// Reads the tags of the current directory into t2p and settles colour space, conversions, geometry
// and whether the data can be copied. The order matters: the conversions must be complete before
// the copy is decided, and the colour space must be known before white point, primaries and
// profile refine it. Errors go to t2p->error, which the caller tests before it writes the page.
void t2p_read_tiff_image(T2P* t2p, TIFF* tif, const T2PPage& page)
{
    const char* name = t2p->input;
    // The same T2P serves every page, and a missing tag leaves its field alone, so without this
    // reset a page could inherit the palette, profile or conversions of the one before it.
    t2p->colourSpace = 0;
    t2p->sample = SAMPLE_NOTHING;
    t2p->transcode = TRANSCODE_ENCODE;
    t2p->pdfCompression = COMPRESS_NONE;
    t2p->decodeInvert = false;
    t2p->palette.clear();
    t2p->transfer = nullptr;
    t2p->transferCount = 0;
    t2p->icc = nullptr;
    t2p->iccLength = 0;
    t2p->hasPrimaries = false;
    t2p->predictor = 1;

    t2p->width = t2p->length = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t2p->width);
    if (t2p->width == 0) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with zero width", name);
        return;
    }
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t2p->length);
    if (t2p->length == 0) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with zero length", name);
        return;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t2p->compression);
    if (!TIFFIsCODECConfigured(t2p->compression)) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with compression type %u:  not configured",
            name, static_cast<unsigned>(t2p->compression));
        return;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t2p->bits);
    if (t2p->bits == 0)
        t2p->bits = 1; // "Image has 0 bits per sample, assuming 1"
    // Depths above 8 are refused. Later steps lean on this: 1u << bits sizes the palette and
    // transfer tables, and the conversions work on bytes.
    if (t2p->bits != 1 && t2p->bits != 2 && t2p->bits != 4 && t2p->bits != 8) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with %u bits per sample", name,
            static_cast<unsigned>(t2p->bits));
        return;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t2p->samples);
    if (t2p->samples > 4) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with %u samples per pixel", name,
            static_cast<unsigned>(t2p->samples));
        return;
    }
    if (t2p->samples == 0)
        t2p->samples = 1; // "Image has 0 samples per pixel, assuming 1"
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // A missing tag means unsigned samples, and "void" is accepted as such. Signed and
    // floating-point samples are refused.
    if (TIFFGetField(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat) && sampleFormat != SAMPLEFORMAT_UINT
        && sampleFormat != SAMPLEFORMAT_VOID) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with sample format %u", name,
            static_cast<unsigned>(sampleFormat));
        return;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &t2p->fillOrder);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t2p->photometric)) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with no photometric interpretation tag", name);
        return;
    }
    uint16_t indexed = 0;
    TIFFGetField(tif, TIFFTAG_INDEXED, &indexed);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra);
    bool isPalette = false;

    switch (t2p->photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        if (t2p->samples == 2 && extraCount == 1 && extra) {
            // Gray with an alpha sample: handled like the alpha of RGB images.
            t2p->sample |= extra[0] == EXTRASAMPLE_ASSOCALPHA ? SAMPLE_ALPHA_COMPOSITE : SAMPLE_ALPHA_DROP;
        } else if (t2p->samples != 1) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with %u samples per pixel", name,
                static_cast<unsigned>(t2p->samples));
            return;
        }
        // Bilevel needs one bit and one sample. It is the case in which G4's own black and white
        // setting can replace a /Decode array.
        t2p->colourSpace = t2p->bits == 1 && t2p->samples == 1 ? CS_BILEVEL : CS_GRAY;
        // PDF gray has 0 as black. Where 0 is white, the samples are left as they are and the
        // inversion is stated in the image dictionary.
        t2p->decodeInvert = t2p->photometric == PHOTOMETRIC_MINISWHITE;
        break;
    case PHOTOMETRIC_RGB:
        // Tested before the indexed flag, so three samples make plain RGB even when the flag is
        // set; t2pNeedsPalette has the same exception.
        if (t2p->samples == 3) {
            t2p->colourSpace = CS_RGB;
            break;
        }
        if (indexed == 1) {
            isPalette = true;
            break;
        }
        if (t2p->samples == 4) {
            if (extraCount == 1 && extra) {
                if (extra[0] == EXTRASAMPLE_ASSOCALPHA)
                    t2p->sample |= SAMPLE_ALPHA_COMPOSITE;
                else
                    t2p->sample |= SAMPLE_ALPHA_DROP; // unassociated, or "assuming RGBA"
                t2p->colourSpace = CS_RGB;
            } else {
                // "RGB image has 4 samples per pixel, assuming inverse CMYK"
                t2p->colourSpace = CS_CMYK;
                t2p->decodeInvert = true;
            }
            break;
        }
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for RGB image %s with %u samples per pixel", name,
            static_cast<unsigned>(t2p->samples));
        return;
    case PHOTOMETRIC_PALETTE: isPalette = true; break;
    case PHOTOMETRIC_SEPARATED: {
        if (indexed == 1) {
            // The colour map has three tables: no source for a fourth ink.
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for palettized CMYK image %s", name);
            return;
        }
        uint16_t inkset = INKSET_CMYK;
        if (TIFFGetField(tif, TIFFTAG_INKSET, &inkset) && inkset != INKSET_CMYK) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s because its inkset is not CMYK", name);
            return;
        }
        if (t2p->samples != 4) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s because it has %u samples per pixel", name,
                static_cast<unsigned>(t2p->samples));
            return;
        }
        t2p->colourSpace = CS_CMYK;
        break;
    }
    case PHOTOMETRIC_YCBCR:
        if (t2p->samples == 1) {
            t2p->colourSpace = CS_GRAY;
            // Renamed to gray so that later tests for YCbCr, which ask for RGB output from the
            // JPEG decoder or read the subsampling, do not apply to an image without chroma.
            t2p->photometric = PHOTOMETRIC_MINISBLACK;
            break;
        }
        if (t2p->samples != 3) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with %u samples per pixel", name,
                static_cast<unsigned>(t2p->samples));
            return;
        }
        t2p->colourSpace = CS_RGB;
        // JPEG data is either passed through (the JPEG decoder converts) or
        // decoded by libtiff into RGB.
        if (t2p->compression != COMPRESSION_JPEG && t2p->compression != COMPRESSION_OJPEG)
            t2p->sample |= SAMPLE_YCBCR_TO_RGB;
        break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        if (t2p->samples != 3) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with %u samples per pixel", name,
                static_cast<unsigned>(t2p->samples));
            return;
        }
        t2p->colourSpace = CS_LAB;
        if (t2p->photometric == PHOTOMETRIC_CIELAB) {
            // Written as the /Range of the a and b components: lowest and highest a, then lowest
            // and highest b.
            t2p->labRange[0] = -127, t2p->labRange[1] = 127, t2p->labRange[2] = -127, t2p->labRange[3] = 127;
            // a and b are stored as signed bytes, while PDF samples run up from 0. The shift
            // changes pixels, so such an image cannot be passed through.
            t2p->sample |= SAMPLE_SIGNED_TO_UNSIGNED;
        } else if (t2p->photometric == PHOTOMETRIC_ICCLAB) {
            t2p->labRange[0] = 0, t2p->labRange[1] = 255, t2p->labRange[2] = 0, t2p->labRange[3] = 255;
        } else {
            t2p->labRange[0] = -85, t2p->labRange[1] = 85, t2p->labRange[2] = -75, t2p->labRange[3] = 124;
            t2p->sample |= SAMPLE_SIGNED_TO_UNSIGNED;
        }
        break;
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        T2P_ERROR(
            t2p, OLK_E_INVALID_IMAGE, "No support for %s with photometric interpretation LogL/LogLuv", name);
        return;
    default:
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with photometric interpretation %u", name,
            static_cast<unsigned>(t2p->photometric));
        return;
    }
    if (isPalette) {
        // A palette image has one sample, the index. An extra sample beside it would have no place
        // in an /Indexed space.
        if (t2p->samples != 1) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE,
                "No support for palettized image %s with not one sample per pixel", name);
            return;
        }
        uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Palettized image %s has no color map", name);
            return;
        }
        // One entry for each value a sample can take, so no index can fall outside the table: 4
        // bits give 16 entries and 48 bytes.
        uint32_t entries = 1u << t2p->bits;
        t2p->palette.resize(static_cast<size_t>(entries) * 3);
        for (uint32_t i = 0; i < entries; ++i) {
            // Colour map entries have 16 bits and PDF palette bytes 8, so the high byte is kept:
            // 0xFFFF becomes 255.
            t2p->palette[3 * i] = static_cast<uint8_t>(r[i] >> 8);
            t2p->palette[3 * i + 1] = static_cast<uint8_t>(g[i] >> 8);
            t2p->palette[3 * i + 2] = static_cast<uint8_t>(b[i] >> 8);
        }
        t2p->colourSpace = CS_PALETTE | CS_RGB;
    }
    // t2pConvertSamples removes the alpha sample byte by byte, so it needs samples of exactly one
    // byte.
    if ((t2p->sample & (SAMPLE_ALPHA_COMPOSITE | SAMPLE_ALPHA_DROP)) && t2p->bits != 8) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with an alpha sample of %u bits", name,
            static_cast<unsigned>(t2p->bits));
        return;
    }

    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t2p->planar);
    if (t2p->planar == 0)
        t2p->planar = PLANARCONFIG_CONTIG; // "assuming 1"
    if (t2p->planar == PLANARCONFIG_SEPARATE) {
        // With a single sample the separate layout is the same as the interleaved one, and no
        // conversion is needed.
        if (t2p->samples > 1) {
            // The planes are interleaved a byte at a time in t2pDecodeImage and t2pDecodeTile,
            // which works for 8-bit samples alone.
            if (t2p->bits != 8) {
                T2P_ERROR(t2p, OLK_E_INVALID_IMAGE,
                    "No support for %s with separated planar configuration and %u bits per sample", name,
                    static_cast<unsigned>(t2p->bits));
                return;
            }
            t2p->sample |= SAMPLE_PLANAR_TO_CONTIG;
        }
    } else if (t2p->planar != PLANARCONFIG_CONTIG) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with planar configuration %u", name,
            static_cast<unsigned>(t2p->planar));
        return;
    }

    t2p->orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &t2p->orientation);
    if (t2p->orientation > 8)
        t2p->orientation = 0; // "Image has orientation %u, assuming 0"

    t2p->xres = t2p->yres = 0;
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t2p->xres);
    TIFFGetField(tif, TIFFTAG_YRESOLUTION, &t2p->yres);
    // NaN, infinity and negative values become 0, which t2pComputeGeometry turns into 300 dots per
    // inch.
    if (!std::isfinite(t2p->xres) || t2p->xres < 0)
        t2p->xres = 0;
    if (!std::isfinite(t2p->yres) || t2p->yres < 0)
        t2p->yres = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &t2p->resolutionUnit);
    // Geometry counts dots per inch: 118.11 per centimetre becomes 300.
    if (t2p->resolutionUnit == RESUNIT_CENTIMETER) {
        t2p->xres *= 2.54f;
        t2p->yres *= 2.54f;
    }
    // Needs the size, the orientation and the converted resolution, so it comes after them. It
    // also counts the tiles, which the check at the end compares with the number reserved.
    t2pComputeGeometry(t2p, tif);
    if (t2p->error)
        return;

    // Pass-through of compressed data that PDF decodes as it is. Only data
    // that needs no sample conversion can be passed through.
    bool tiled = TIFFIsTiled(tif) != 0;
    // Strips are compressed on their own, and G4 or deflate strips cannot simply be joined into
    // one stream, so a raw copy needs a single strip. A tile becomes an image of its own and so
    // qualifies. JPEG does not need this test, since its strips can be joined with restart
    // markers.
    bool single = tiled || TIFFNumberOfStrips(tif) == 1;
    int conversions = t2p->sample;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PREDICTOR, &t2p->predictor);
    if (t2p->compression == COMPRESSION_CCITTFAX4 && single && conversions == SAMPLE_NOTHING) {
        t2p->transcode = TRANSCODE_RAW;
        t2p->pdfCompression = COMPRESS_G4;
    } else if ((t2p->compression == COMPRESSION_ADOBE_DEFLATE || t2p->compression == COMPRESSION_DEFLATE)
        && single && conversions == SAMPLE_NOTHING
        && (t2p->predictor == PREDICTOR_NONE || t2p->predictor == PREDICTOR_HORIZONTAL)) {
        t2p->transcode = TRANSCODE_RAW;
        t2p->pdfCompression = COMPRESS_ZIP;
    } else if (t2p->compression == COMPRESSION_OJPEG || t2p->compression == COMPRESSION_JPEG) {
        if (t2p->planar == PLANARCONFIG_SEPARATE) {
            if (t2p->compression == COMPRESSION_JPEG)
                T2P_ERROR(t2p, OLK_E_INVALID_IMAGE,
                    "No support for %s with JPEG compression and separated planar configuration", name);
            else
                T2P_ERROR(t2p, OLK_E_INVALID_IMAGE,
                    "No support for %s with OJPEG compression and separated planar configuration", name);
            return;
        }
        if (t2p->compression == COMPRESSION_OJPEG && tiled) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s with OJPEG compression in tiles", name);
            return;
        }
        // JPEG data needs no single strip here: t2pJoinJPEG and t2pJoinOJPEG build one stream from
        // several.
        if (conversions == SAMPLE_NOTHING) {
            t2p->transcode = TRANSCODE_RAW;
            t2p->pdfCompression = COMPRESS_JPEG;
        }
    }
    // JPEG data that is decoded (an edge tile, or data that needs converting)
    // comes out as RGB.
    if (t2p->photometric == PHOTOMETRIC_YCBCR && t2p->compression == COMPRESSION_JPEG)
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    // Old-style JPEG has no decoding path here; its pages are either copied or refused.
    if (t2p->transcode == TRANSCODE_ENCODE && t2p->compression == COMPRESSION_OJPEG) {
        T2P_ERROR(
            t2p, OLK_E_INVALID_IMAGE, "No support for %s with OJPEG compression and an alpha sample", name);
        return;
    }

    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &r, &g, &b) && r) {
        // Just the first table is used, with one entry for each sample value, so 256 for an 8-bit
        // image. The pointer stays valid while this directory is current.
        t2p->transfer = r;
        t2p->transferCount = 1u << t2p->bits;
    }
    float* white = nullptr;
    if (TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white) && white && t2pValidChromaticity(white[0], white[1])) {
        t2p->white[0] = white[0];
        t2p->white[1] = white[1];
        // A white point makes the gray or RGB space a calibrated one. Bilevel and CMYK keep their
        // device spaces, and Lab reads the white point in any case.
        if (t2p->colourSpace & CS_GRAY)
            t2p->colourSpace = (t2p->colourSpace & ~CS_GRAY) | CS_CALGRAY;
        if (t2p->colourSpace & CS_RGB)
            t2p->colourSpace = (t2p->colourSpace & ~CS_RGB) | CS_CALRGB;
    } else {
        // Lab, and RGB that has primaries but no white point, still need a /WhitePoint, so a
        // default is stored.
        t2p->white[0] = 0.3457f; // D50
        t2p->white[1] = 0.3585f;
    }
    float* primaries = nullptr;
    if (TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) && primaries
        && t2pValidChromaticity(primaries[0], primaries[1])
        && t2pValidChromaticity(primaries[2], primaries[3])
        && t2pValidChromaticity(primaries[4], primaries[5])) {
        // Six numbers: x and y of red, green and blue in turn.
        std::memcpy(t2p->primaries, primaries, sizeof t2p->primaries);
        t2p->hasPrimaries = true;
        if (t2p->colourSpace & CS_RGB)
            t2p->colourSpace = (t2p->colourSpace & ~CS_RGB) | CS_CALRGB;
    }
    void* icc = nullptr;
    if (t2pHasICC(tif, &t2p->iccLength, &icc)) {
        t2p->icc = static_cast<const uint8_t*>(icc);
        // The base bits stay set, because the profile stream names the base space as its alternate
        // and its component count is worked out from it.
        t2p->colourSpace |= CS_ICCBASED;
    }
    if (t2p->transcode == TRANSCODE_ENCODE && t2p->bits == 1 && t2p->samples == 1)
        t2p->pdfCompression = COMPRESS_G4;

    // The objects reserved for the page must match what it needs.
    if (page.palette != ((t2p->colourSpace & CS_PALETTE) != 0) || page.transfer != (t2p->transfer != nullptr)
        || page.icc != (t2p->icc != nullptr) || (tiled && page.tileCount != t2p->tiles.count)) {
        T2P_ERROR(
            t2p, OLK_E_INVALID_IMAGE, "No support for %s: inconsistent directory %u", name, page.directory);
        return;
    }
}

// ---- Image data ----------------------------------------------------------------------------

// Colour components of the data written for the page.
uint16_t t2pOutputSamples(const T2P* t2p)
{
    // RGB with alpha gives 4 - 1 = 3 and gray with alpha gives 1. This is the count of the written
    // data, so the /Decode array and the test for G4 use it rather than t2p->samples.
    uint16_t n = t2p->samples;
    if (t2p->sample & (SAMPLE_ALPHA_COMPOSITE | SAMPLE_ALPHA_DROP))
        --n;
    if (t2p->sample & SAMPLE_YCBCR_TO_RGB)
        n = 3;
    return n;
}

// The raw bytes of a strip or tile, bounded by the input file's size.
uint8_t* t2pReadRaw(T2P* t2p, TIFF* tif, uint32_t index, bool tile, size_t* size)
{
    int err = 0;
    uint64_t count = TIFFGetStrileByteCountWithErr(tif, index, &err);
    // The byte count comes from the file. A real strip cannot be longer than the file that holds
    // it, so a larger count is refused before anything is allocated. A zero count is an error as
    // well.
    if (err || count == 0 || count > t2p->inputSize) {
        T2P_ERROR(t2p, OLK_E_READ_FAILED, "Error on reading raw data %u of %s", index, t2p->input);
        return nullptr;
    }
    // The caller owns the returned buffer and releases it with std::free. On a failure nothing is
    // left allocated and the result is null with the error recorded.
    auto* data = static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(count), "t2p_readwrite_pdf_image"));
    if (!data) {
        T2P_ERROR(t2p, OLK_E_OUT_OF_MEMORY,
            "Can't allocate %llu bytes of memory for t2p_readwrite_pdf_image, %s",
            static_cast<unsigned long long>(count), t2p->input);
        return nullptr;
    }
    tmsize_t n = tile ? TIFFReadRawTile(tif, index, data, static_cast<tmsize_t>(count))
                      : TIFFReadRawStrip(tif, index, data, static_cast<tmsize_t>(count));
    if (n < 0) {
        std::free(data);
        T2P_ERROR(t2p, OLK_E_READ_FAILED, "Error on reading raw data %u of %s", index, t2p->input);
        return nullptr;
    }
    *size = static_cast<size_t>(n);
    return data;
}

// ---- JPEG data ----

uint32_t be16(const uint8_t* p)
{
    // JPEG numbers have the high byte first: 0x01 0x2C is 300. Two readable bytes are required.
    return static_cast<uint32_t>(p[0]) << 8 | p[1];
}

bool isSOF(uint8_t marker)
{
    // 0xC0 to 0xCF start a frame, apart from three codes in that range with other uses: C4 holds
    // Huffman tables, C8 is reserved and CC sets arithmetic coding.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// One marker segment of JPEG data: its start, the marker and the total length
// (two marker bytes plus the segment); 0 when the data is malformed.
struct JPEGSegment {
    size_t start;
    uint8_t marker;
    size_t length;
};

// Finds the next marker at or after pos and measures its segment. A caller goes on from start +
// length. False covers both the end of the data and a segment that runs past it, so a caller has
// to know whether it had what it needed.
bool t2pNextSegment(const uint8_t* data, size_t size, size_t pos, JPEGSegment* segment)
{
    while (pos < size && data[pos] != 0xFF)
        ++pos; // stray bytes between segments
    // A marker may be preceded by extra 0xFF bytes; pos stops at the last of them, the one
    // directly before the code.
    while (pos + 1 < size && data[pos + 1] == 0xFF)
        ++pos; // fill bytes
    if (pos + 1 >= size)
        return false;
    segment->start = pos;
    segment->marker = data[pos + 1];
    uint8_t m = segment->marker;
    // Start and end of image, TEM and the restart markers stand alone. Reading a length after them
    // would take the following bytes for one.
    if (m == 0xD8 || m == 0xD9 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
        segment->length = 2;
        return true;
    }
    if (pos + 4 > size)
        return false;
    size_t length = be16(data + pos + 2);
    // The stored length includes its own two bytes, so less than 2 is impossible. A quantisation
    // table with length 67 gives a segment of 69 bytes with its marker.
    if (length < 2 || pos + 2 + length > size)
        return false;
    segment->length = 2 + length;
    return true;
}

// The end of the entropy-coded data that starts at pos: the next marker that
// is neither a stuffed zero nor a restart marker.
size_t t2pScanEnd(const uint8_t* data, size_t size, size_t pos)
{
    while (pos + 1 < size) {
        if (data[pos] == 0xFF) {
            uint8_t next = data[pos + 1];
            // Within scan data FF 00 stands for a data byte FF, and restart markers belong to the
            // scan. For FF FF the search moves on by one byte, so the result is the FF directly
            // before the marker code.
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7) && next != 0xFF)
                return pos;
        }
        ++pos;
    }
    return size;
}

// Appends JPEG data: the tables without their end marker, then the pieces of
// each strip (or the one tile). The first strip's frame header takes the
// image length as its height and is followed by a restart interval of one
// strip's MCUs; each later strip adds only its scan data after the next
// restart marker. An end-of-image marker closes the stream.
bool t2pJoinJPEG(T2P* t2p, TIFF* tif, bool tiled, uint32_t tile, std::vector<uint8_t>& out)
{
    uint32_t tablesSize = 0;
    const uint8_t* tables = nullptr;
    // The shared tables are a small JPEG stream of their own, from start to end marker. Its start
    // marker opens the joined stream, and its end marker must go, as a decoder would stop there.
    if (TIFFGetField(tif, TIFFTAG_JPEGTABLES, &tablesSize, &tables) && tables && tablesSize >= 4
        && tables[0] == 0xFF && tables[1] == 0xD8) {
        size_t n = tablesSize;
        if (tables[n - 2] == 0xFF && tables[n - 1] == 0xD9)
            n -= 2;
        out.insert(out.end(), tables, tables + n);
    } else {
        out.push_back(0xFF);
        out.push_back(0xD8);
    }
    uint32_t count = tiled ? 1 : TIFFNumberOfStrips(tif);
    uint32_t rowsPerStrip = t2p->length;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    for (uint32_t s = 0; s < count; ++s) {
        size_t size = 0;
        uint8_t* data = t2pReadRaw(t2p, tif, tiled ? tile : s, tiled, &size);
        if (!data)
            return false;
        size_t pos = 0;
        bool done = false, bad = false;
        JPEGSegment seg {};
        while (!done && !bad) {
            if (!t2pNextSegment(data, size, pos, &seg)) {
                bad = true;
                break;
            }
            pos = seg.start + seg.length;
            uint8_t m = seg.marker;
            // The joined stream already has its start marker, from the tables or added above.
            if (m == 0xD8)
                continue;
            if (m == 0xD9) {
                done = true;
                break;
            }
            if (m == 0xDD && count > 1) {
                bad = true; // restart markers of its own cannot be renumbered
                break;
            }
            // The scan header is followed by coded data without a length, so its end has to be
            // searched for.
            if (m == 0xDA) {
                size_t end = t2pScanEnd(data, size, pos);
                if (s == 0) {
                    out.insert(out.end(), data + seg.start, data + end);
                } else {
                    out.push_back(0xFF);
                    // Restart markers count from 0 to 7 and begin again: strip 1 is preceded by
                    // D0, strip 8 by D7 and strip 9 by D0. A decoder expects this order, starting
                    // with D0 after the first interval.
                    out.push_back(static_cast<uint8_t>(0xD0 + (s - 1) % 8));
                    out.insert(out.end(), data + pos, data + end);
                }
                pos = end;
                // A single strip or tile may hold several scans, as progressive JPEG does, and
                // they are all copied. With more strips, the restart markers can link just one
                // scan from each.
                if (count > 1)
                    done = true; // one scan per strip
                continue;
            }
            if (s > 0)
                continue; // later strips repeat the headers
            // Remembered so that the copy in out can be patched while the buffer read from the
            // file stays as it was.
            size_t at = out.size();
            out.insert(out.end(), data + seg.start, data + seg.start + seg.length);
            if (isSOF(m)) {
                // Byte 9 of the segment is the component count, so shorter headers cannot be read.
                if (seg.length < 10) {
                    bad = true;
                    break;
                }
                // After two marker bytes, two length bytes and the precision, the height sits at
                // bytes 5 and 6. The first strip states its own height there; the joined image
                // needs the full one. A tile is written as its own image and keeps its height.
                if (!tiled) {
                    out[at + 5] = static_cast<uint8_t>(t2p->length >> 8);
                    out[at + 6] = static_cast<uint8_t>(t2p->length);
                }
                if (count > 1) {
                    // MCUs per strip from the sampling factors of the frame.
                    uint32_t components = data[seg.start + 9];
                    uint32_t hmax = 1, vmax = 1;
                    // Components take three bytes each from byte 10, with the sampling factors in
                    // the second. The bound on the segment's end stops the loop when the count
                    // claims more components than the header holds.
                    for (uint32_t c = 0; c < components && seg.start + 12 + 3 * c < seg.start + seg.length;
                         ++c) {
                        uint8_t factors = data[seg.start + 11 + 3 * c];
                        hmax = (factors >> 4) > hmax ? (factors >> 4) : hmax;
                        vmax = (factors & 15) > vmax ? (factors & 15) : vmax;
                    }
                    // A scan with one component is not interleaved: its unit is a single 8 by 8
                    // block, whatever the sampling factors say.
                    if (components == 1)
                        hmax = vmax = 1;
                    uint32_t mcuWidth = 8 * hmax, mcuHeight = 8 * vmax;
                    // For a width of 1000 and 2 by 2 sampling the unit is 16 pixels and 63 units
                    // span a row. Strips of 64 rows hold 4 such rows, so the interval is 252.
                    uint64_t interval = static_cast<uint64_t>((t2p->width + mcuWidth - 1) / mcuWidth)
                        * (rowsPerStrip / mcuHeight);
                    // A strip must be made of whole rows of units, or the restart marker would not
                    // fall on its end. The interval has a 16-bit field in the stream, hence the
                    // upper limit.
                    if (rowsPerStrip % mcuHeight != 0 || interval == 0 || interval > 0xFFFF) {
                        bad = true;
                        break;
                    }
                    const uint8_t dri[6] = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(interval >> 8),
                        static_cast<uint8_t>(interval)};
                    out.insert(out.end(), dri, dri + 6);
                }
            }
        }
        std::free(data);
        if (bad) {
            T2P_ERROR(t2p, OLK_E_READ_FAILED, "Can't process JPEG data in input file %s", t2p->input);
            return false;
        }
    }
    // End markers of the strips are not copied, so the stream gets its one end marker here.
    out.push_back(0xFF);
    out.push_back(0xD9);
    return true;
}

// ---- Old-style JPEG data ----

// Bytes [offset, offset + count) of the input file.
bool t2pReadInputBytes(T2P* t2p, uint64_t offset, uint64_t count, std::vector<uint8_t>& out)
{
    // Written as a subtraction so that a huge offset and count from the file cannot wrap around
    // and pass. It also keeps the resize below within the size of the file.
    if (offset > t2p->inputSize || count > t2p->inputSize - offset)
        return false;
    // Opens the input a second time, so the position of libtiff's own file is not disturbed.
    FILE* f = olkFopen(t2p->input, "rb");
    if (!f)
        return false;
    out.resize(static_cast<size_t>(count));
    bool ok = fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0
        && std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

// MCUs in one strip, from the subsampling and the rows per strip.
uint32_t t2pOJPEGRestartInterval(T2P* t2p, TIFF* tif)
{
    // Differs from the count in t2pJoinJPEG, which requires whole rows of units: here they are
    // rounded up. For a width of 640, 2 by 2 sampling and 16 rows a strip, the result is 40 · 1 =
    // 40. Sampling values outside 1 to 4 count as 1.
    uint16_t h = 1, v = 1;
    if (t2p->photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    if (h == 0 || h > 4)
        h = 1;
    if (v == 0 || v > 4)
        v = 1;
    uint32_t rowsPerStrip = t2p->length;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A file without the tag gets libtiff's very large default, which means one strip for the
    // whole image.
    if (rowsPerStrip > t2p->length)
        rowsPerStrip = t2p->length;
    uint32_t mcuWidth = 8u * h, mcuHeight = 8u * v;
    uint64_t interval = static_cast<uint64_t>((t2p->width + mcuWidth - 1) / mcuWidth)
        * ((rowsPerStrip + mcuHeight - 1) / mcuHeight);
    // 0 means that the interval does not fit its 16-bit field; the callers refuse the image then.
    return interval > 0xFFFF ? 0 : static_cast<uint32_t>(interval);
}

// The JPEG headers of an old-style JPEG image built from its table tags:
// quantisation and Huffman tables, frame header, restart interval and scan
// header.
bool t2p_process_ojpeg_tables(T2P* t2p, TIFF* tif, std::vector<uint8_t>& out)
{
    const char* name = t2p->input;
    uint16_t proc = 0;
    if (!TIFFGetField(tif, TIFFTAG_JPEGPROC, &proc)) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Missing JPEGProc field in OJPEG image %s", name);
        return false;
    }
    // The headers built below describe a baseline frame with 8-bit samples, so another process
    // cannot be expressed with them.
    if (proc != JPEGPROC_BASELINE) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Bad JPEGProc field in OJPEG image %s", name);
        return false;
    }
    uint32_t qCount = 0, dcCount = 0, acCount = 0;
    const uint64_t *q = nullptr, *dc = nullptr, *ac = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_JPEGQTABLES, &qCount, &q) || !q || qCount == 0) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Missing JPEGQTables field in OJPEG image %s", name);
        return false;
    }
    // The tags give file offsets, one for each table. JPEG has four table slots, and every
    // component must have a quantisation table here. For the Huffman tables fewer are accepted,
    // and components then share the last one.
    if (qCount > 4 || qCount < t2p->samples) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Bad JPEGQTables field in OJPEG image %s", name);
        return false;
    }
    if (!TIFFGetField(tif, TIFFTAG_JPEGDCTABLES, &dcCount, &dc) || !dc || dcCount == 0 || dcCount > 4) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Missing JPEGDCTables field in OJPEG image %s", name);
        return false;
    }
    if (!TIFFGetField(tif, TIFFTAG_JPEGACTABLES, &acCount, &ac) || !ac || acCount == 0 || acCount > 4) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Missing JPEGACTables field in OJPEG image %s", name);
        return false;
    }
    // Reports the error and returns false, so that a failing step can end with "return bad()".
    auto bad = [&]() {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for OJPEG image %s with bad tables", name);
        return false;
    };
    out = {0xFF, 0xD8};
    for (uint32_t i = 0; i < qCount; ++i) {
        std::vector<uint8_t> table;
        if (!t2pReadInputBytes(t2p, q[i], 64, table))
            return bad();
        // The length 67 covers its own two bytes, one byte with precision and table number, and 64
        // entries. i is below 4, so the precision half stays 0, which means 8-bit entries.
        const uint8_t head[5] = {0xFF, 0xDB, 0x00, 67, static_cast<uint8_t>(i)};
        out.insert(out.end(), head, head + 5);
        out.insert(out.end(), table.begin(), table.end());
    }
    // The first pass writes the DC tables, the second the AC tables; the kind goes into the high
    // half of the byte before the table, with the table number in the low half.
    for (int kind = 0; kind < 2; ++kind) {
        uint32_t count = kind ? acCount : dcCount;
        const uint64_t* offsets = kind ? ac : dc;
        for (uint32_t i = 0; i < count; ++i) {
            std::vector<uint8_t> counts, values;
            if (!t2pReadInputBytes(t2p, offsets[i], 16, counts))
                return bad();
            // The 16 counts say how many codes there are of each length, and their sum is the
            // number of values that follow. Codes stand for bytes, so more than 256 is impossible.
            // A table with 12 values has the length 2 + 1 + 16 + 12 = 31.
            uint32_t total = 0;
            for (uint8_t c : counts)
                total += c;
            if (total == 0 || total > 256 || !t2pReadInputBytes(t2p, offsets[i] + 16, total, values))
                return bad();
            uint32_t length = 2 + 1 + 16 + total;
            const uint8_t head[5] = {0xFF, 0xC4, static_cast<uint8_t>(length >> 8),
                static_cast<uint8_t>(length), static_cast<uint8_t>((kind << 4) | i)};
            out.insert(out.end(), head, head + 5);
            out.insert(out.end(), counts.begin(), counts.end());
            out.insert(out.end(), values.begin(), values.end());
        }
    }
    uint16_t h = 1, v = 1;
    if (t2p->photometric == PHOTOMETRIC_YCBCR)
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &h, &v);
    uint32_t components = t2p->samples;
    // 8 bytes for length, precision, height, width and count, then 3 for each component: 17 for
    // three.
    uint32_t frameLength = 8 + 3 * components;
    const uint8_t frame[10] = {0xFF, 0xC0, static_cast<uint8_t>(frameLength >> 8),
        static_cast<uint8_t>(frameLength), 8, static_cast<uint8_t>(t2p->length >> 8),
        static_cast<uint8_t>(t2p->length), static_cast<uint8_t>(t2p->width >> 8),
        static_cast<uint8_t>(t2p->width), static_cast<uint8_t>(components)};
    out.insert(out.end(), frame, frame + 10);
    for (uint32_t c = 0; c < components; ++c) {
        // Only the first of three components, the luminance, has the subsampling factors, with the
        // horizontal one in the high half: 2 by 2 gives 0x22. The others are sampled once per
        // unit.
        uint8_t sampling = c == 0 && components == 3 ? static_cast<uint8_t>((h & 15) << 4 | (v & 15)) : 0x11;
        const uint8_t spec[3]
            = {static_cast<uint8_t>(c + 1), sampling, static_cast<uint8_t>(c < qCount ? c : qCount - 1)};
        out.insert(out.end(), spec, spec + 3);
    }
    uint32_t interval = t2pOJPEGRestartInterval(t2p, tif);
    if (interval == 0)
        return bad();
    const uint8_t dri[6]
        = {0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)};
    out.insert(out.end(), dri, dri + 6);
    uint32_t scanLength = 6 + 2 * components;
    const uint8_t scan[5] = {0xFF, 0xDA, static_cast<uint8_t>(scanLength >> 8),
        static_cast<uint8_t>(scanLength), static_cast<uint8_t>(components)};
    out.insert(out.end(), scan, scan + 5);
    for (uint32_t c = 0; c < components; ++c) {
        // A component without a table of its own uses the last one. With two DC tables the
        // components take 0, 1 and 1.
        uint32_t d = c < dcCount ? c : dcCount - 1, a = c < acCount ? c : acCount - 1;
        const uint8_t spec[2] = {static_cast<uint8_t>(c + 1), static_cast<uint8_t>(d << 4 | a)};
        out.insert(out.end(), spec, spec + 2);
    }
    // Coefficients 0 to 63 in one pass without approximation, the fixed values of a baseline scan.
    const uint8_t tail[3] = {0x00, 0x3F, 0x00};
    out.insert(out.end(), tail, tail + 3);
    return true;
}

// An old-style JPEG image as one JPEG stream: the headers of its interchange
// stream (or built from its tables), a restart interval of one strip's MCUs,
// then the strips separated by restart markers, and an end-of-image marker.
bool t2pJoinOJPEG(T2P* t2p, TIFF* tif, std::vector<uint8_t>& out)
{
    const char* name = t2p->input;
    uint32_t strips = TIFFNumberOfStrips(tif);
    uint64_t ifOffset = 0, ifCount = 0;
    // An interchange stream has complete headers and is preferred; an offset of 0 is treated as no
    // stream. Otherwise the headers are built from the table tags.
    if (TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &ifOffset) && ifOffset) {
        if (!TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &ifCount) || ifCount == 0) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Input file %s missing field: TIFFTAG_JPEGIFBYTECOUNT", name);
            return false;
        }
        if (ifOffset >= t2p->inputSize) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for OJPEG image %s with bad tables", name);
            return false;
        }
        // A count that reaches past the end of the file is cut to what is there, since only the
        // headers are taken from it.
        if (ifCount > t2p->inputSize - ifOffset)
            ifCount = t2p->inputSize - ifOffset; // "short JPEG interchange file byte count"
        std::vector<uint8_t> stream;
        if (!t2pReadInputBytes(t2p, ifOffset, ifCount, stream)) {
            T2P_ERROR(t2p, OLK_E_READ_FAILED, "Can't process JPEG data in input file %s", name);
            return false;
        }
        // The headers up to the scan header; the scan header follows the
        // restart interval.
        size_t pos = 0;
        JPEGSegment seg {};
        bool sawRestart = false;
        std::vector<uint8_t> scanHeader;
        // Copies segments up to the first scan header and holds that one back, because a restart
        // interval has to be defined before the scan begins. The coded data of this stream is
        // ignored; the strips supply it.
        while (t2pNextSegment(stream.data(), stream.size(), pos, &seg)) {
            if (seg.marker == 0xD9)
                break;
            if (seg.marker == 0xDA) {
                scanHeader.assign(stream.begin() + static_cast<std::ptrdiff_t>(seg.start),
                    stream.begin() + static_cast<std::ptrdiff_t>(seg.start + seg.length));
                break;
            }
            // A stream with its own interval keeps it, and no second one is added below.
            if (seg.marker == 0xDD)
                sawRestart = true;
            out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(seg.start),
                stream.begin() + static_cast<std::ptrdiff_t>(seg.start + seg.length));
            pos = seg.start + seg.length;
        }
        // The loop also ends on malformed data, so success is judged by the result: a start marker
        // in front and a scan header found.
        if (out.size() < 2 || out[0] != 0xFF || out[1] != 0xD8 || scanHeader.empty()) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for OJPEG image %s with bad tables", name);
            return false;
        }
        if (!sawRestart && strips > 1) {
            uint32_t interval = t2pOJPEGRestartInterval(t2p, tif);
            if (interval == 0) {
                T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for OJPEG image %s with bad tables", name);
                return false;
            }
            const uint8_t dri[6] = {
                0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)};
            out.insert(out.end(), dri, dri + 6);
        }
        out.insert(out.end(), scanHeader.begin(), scanHeader.end());
    } else if (!t2p_process_ojpeg_tables(t2p, tif, out)) {
        return false;
    }
    // libtiff gives no raw access to old-style JPEG strips: they are read
    // from the file at their offsets.
    for (uint32_t s = 0; s < strips; ++s) {
        int offsetErr = 0, countErr = 0;
        uint64_t offset = TIFFGetStrileOffsetWithErr(tif, s, &offsetErr);
        uint64_t count = TIFFGetStrileByteCountWithErr(tif, s, &countErr);
        if (offsetErr || countErr || count == 0) {
            T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "Input file %s missing field: TIFFTAG_STRIPBYTECOUNTS", name);
            return false;
        }
        std::vector<uint8_t> data;
        if (!t2pReadInputBytes(t2p, offset, count, data)) {
            T2P_ERROR(t2p, OLK_E_READ_FAILED, "Can't process JPEG data in input file %s", name);
            return false;
        }
        // The same numbering of restart markers as in t2pJoinJPEG: strip 1 is preceded by D0, and
        // after D7 the count returns to D0.
        if (s > 0) {
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(0xD0 + (s - 1) % 8));
        }
        out.insert(out.end(), data.begin(), data.end());
    }
    // The strips are copied to their last byte, so the final one may bring an end marker; it is
    // added only when missing.
    if (out.size() < 2 || out[out.size() - 2] != 0xFF || out[out.size() - 1] != 0xD9) {
        out.push_back(0xFF);
        out.push_back(0xD9);
    }
    return true;
}

// ---- CCITT Group 4 encoding through libtiff, into memory ----

struct MemTIFF {
    // A file in memory that libtiff writes through the callbacks below. pos may lie past the end
    // of data; a write then extends the vector, which fills the gap with zeros.
    std::vector<uint8_t> data;
    uint64_t pos = 0;
};

// Returns fewer bytes than asked for near the end and 0 at or past it, as reading a file does.
tmsize_t memRead(thandle_t handle, void* buffer, tmsize_t n)
{
    auto* m = static_cast<MemTIFF*>(handle);
    if (n <= 0 || m->pos >= m->data.size())
        return 0;
    size_t count
        = static_cast<size_t>(n) < m->data.size() - m->pos ? static_cast<size_t>(n) : m->data.size() - m->pos;
    std::memcpy(buffer, m->data.data() + m->pos, count);
    m->pos += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t memWrite(thandle_t handle, void* buffer, tmsize_t n)
{
    auto* m = static_cast<MemTIFF*>(handle);
    if (n <= 0)
        return 0;
    // Grows the file just when the write passes its end, so going back to fill in an earlier part
    // leaves the later bytes in place.
    size_t end = static_cast<size_t>(m->pos) + static_cast<size_t>(n);
    if (end > m->data.size())
        m->data.resize(end);
    std::memcpy(m->data.data() + m->pos, buffer, static_cast<size_t>(n));
    m->pos = end;
    return n;
}

// Moves without checking the end, since libtiff may seek past it before it writes. A negative
// offset arrives as a large unsigned number, and the sum wraps to the right position.
toff_t memSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* m = static_cast<MemTIFF*>(handle);
    uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
    m->pos = base + offset;
    return m->pos;
}

// The memory belongs to the MemTIFF of t2pEncodeG4, so closing has nothing to release.
int memClose(thandle_t)
{
    return 0;
}

toff_t memSize(thandle_t handle)
{
    return static_cast<MemTIFF*>(handle)->data.size();
}

// 0 tells libtiff that the file cannot be mapped, and it falls back on the read callback.
int memMap(thandle_t, void**, toff_t*)
{
    return 0;
}

void memUnmap(thandle_t, void*, toff_t) { }

// Encodes rows of 1-bit samples (1 = black run) as CCITT Group 4 data.
bool t2pEncodeG4(
    T2P* t2p, const uint8_t* bits, uint32_t width, uint32_t length, std::vector<uint8_t>& out, bool tile)
{
    // libtiff has no call that just compresses a buffer, so a TIFF with a single strip is written
    // to memory and the strip's bytes are cut out of it. mem must outlive the handle, because
    // TIFFClose still writes to it.
    MemTIFF mem;
    TIFF* tif
        = TIFFClientOpen("t2p", "w", &mem, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    bool ok = tif != nullptr;
    if (ok) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, length);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        // Makes a 1 bit a black run. The image's own meaning of 0 and 1 is not applied here;
        // t2pWriteImage states it with /BlackIs1.
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // One strip for all rows, as the PDF stream must be one unbroken G4 stream.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, length);
        // Rows are padded to whole bytes: a width of 1000 takes 125 bytes, and one of 1001 takes
        // 126.
        tmsize_t size = static_cast<tmsize_t>((static_cast<uint64_t>(width) + 7) / 8 * length);
        uint64_t* offsets = nullptr;
        uint64_t* counts = nullptr;
        // The strip's place is read while the handle is open, since the two arrays belong to it.
        // Their sum is checked against the memory file before the bytes are copied.
        ok = TIFFWriteEncodedStrip(tif, 0, const_cast<uint8_t*>(bits), size) >= 0
            && TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets)
            && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) && offsets && counts
            && offsets[0] + counts[0] <= mem.data.size();
        if (ok)
            out.assign(mem.data.begin() + static_cast<std::ptrdiff_t>(offsets[0]),
                mem.data.begin() + static_cast<std::ptrdiff_t>(offsets[0] + counts[0]));
        TIFFClose(tif);
    }
    if (!ok) {
        // tile only selects the wording of the message.
        if (tile)
            T2P_ERROR(t2p, OLK_E_WRITE_FAILED, "Error writing encoded tile to output PDF %s", t2p->output);
        else
            T2P_ERROR(t2p, OLK_E_WRITE_FAILED, "Error writing encoded strip to output PDF %s", t2p->output);
    }
    return ok;
}

// ---- Decoding ----

// The sample conversions on decoded 8-bit pixels, in place; returns the new size.
size_t t2pConvertSamples(T2P* t2p, uint8_t* data, size_t pixels)
{
    // Needs 8-bit interleaved samples. It works in place from front to back: a pixel never grows,
    // so what is written does not reach pixels that are still to be read. The buffer keeps its
    // allocated size, and the caller must use the returned one.
    size_t samples = t2p->samples;
    size_t size = pixels * samples;
    if (t2p->sample & (SAMPLE_ALPHA_COMPOSITE | SAMPLE_ALPHA_DROP)) {
        bool composite = (t2p->sample & SAMPLE_ALPHA_COMPOSITE) != 0;
        size_t colours = samples - 1;
        for (size_t i = 0; i < pixels; ++i) {
            const uint8_t* in = data + i * samples;
            uint8_t alpha = in[colours];
            uint8_t* out = data + i * colours;
            // Associated alpha means that the colours are already multiplied by it, so laying them
            // on white adds the part that is not covered: 100 with alpha 200 becomes 100 + 255 -
            // 200 = 155. Without compositing the colours are copied and the alpha byte falls away.
            for (size_t c = 0; c < colours; ++c)
                out[c] = composite ? static_cast<uint8_t>(in[c] + 255 - alpha) : in[c];
        }
        size = pixels * colours;
        samples = colours;
    }
    if (t2p->sample & SAMPLE_SIGNED_TO_UNSIGNED) {
        for (size_t i = 0; i < pixels; ++i) {
            // Flipping the top bit adds 128 to a signed byte: -128 becomes 0, 0 becomes 128 and
            // 127 becomes 255. The first sample, the lightness, is unsigned already.
            data[i * samples + 1] ^= 0x80;
            data[i * samples + 2] ^= 0x80;
        }
    }
    return size;
}

// The whole image of a stripped page, decoded, rows top first, converted.
uint8_t* t2pDecodeImage(T2P* t2p, TIFF* tif, size_t* size)
{
    // Takes one of three ways: libtiff's RGBA reader for YCbCr, plane by plane for separate
    // samples, or strip by strip for the rest. The caller owns the result and releases it with
    // std::free; null means that the error is recorded.
    const char* name = t2p->input;
    size_t width = t2p->width, length = t2p->length;
    if (t2p->sample & SAMPLE_YCBCR_TO_RGB) {
        size_t pixels = width * length;
        auto* raster
            = static_cast<uint32_t*>(olkcallocArray(pixels, sizeof(uint32_t), "t2p_readwrite_pdf_image"));
        if (!raster) {
            T2P_ERROR(t2p, OLK_E_OUT_OF_MEMORY,
                "Can't allocate %llu bytes of memory for t2p_readwrite_pdf_image, %s",
                static_cast<unsigned long long>(pixels * 4), name);
            return nullptr;
        }
        // Asking for the file's own orientation keeps the rows as stored:
        // the page matrix applies the orientation.
        int orientation
            = t2p->orientation >= 1 && t2p->orientation <= 8 ? t2p->orientation : ORIENTATION_TOPLEFT;
        if (!TIFFReadRGBAImageOriented(tif, t2p->width, t2p->length, raster, orientation, 0)) {
            std::free(raster);
            T2P_ERROR(t2p, OLK_E_READ_FAILED,
                "Can't use TIFFReadRGBAImageOriented to extract RGB image from %s", name);
            return nullptr;
        }
        auto* rgb = reinterpret_cast<uint8_t*>(raster);
        // Packs the 4-byte pixels to 3 bytes within the same buffer. The word is read first, and
        // the bytes written for pixel i end before word i + 1 begins, so no unread pixel is
        // overwritten.
        for (size_t i = 0; i < pixels; ++i) {
            uint32_t p = raster[i];
            rgb[3 * i] = static_cast<uint8_t>(TIFFGetR(p));
            rgb[3 * i + 1] = static_cast<uint8_t>(TIFFGetG(p));
            rgb[3 * i + 2] = static_cast<uint8_t>(TIFFGetB(p));
        }
        *size = pixels * 3;
        return rgb;
    }
    uint32_t strips = TIFFNumberOfStrips(tif);
    if (t2p->sample & SAMPLE_PLANAR_TO_CONTIG) {
        size_t plane = width * length;
        size_t samples = t2p->samples;
        // The strips of the planes follow one another: with 3 samples and 12 strips a plane has 4,
        // and the third begins at strip 8.
        uint32_t perPlane = strips / t2p->samples;
        auto* planes = static_cast<uint8_t*>(olkcallocArray(plane, samples, "t2p_readwrite_pdf_image"));
        auto* data
            = planes ? static_cast<uint8_t*>(olkcallocArray(plane, samples, "t2p_readwrite_pdf_image")) : nullptr;
        if (!data) {
            std::free(planes);
            T2P_ERROR(t2p, OLK_E_OUT_OF_MEMORY,
                "Can't allocate %llu bytes of memory for t2p_readwrite_pdf_image, %s",
                static_cast<unsigned long long>(plane * samples), name);
            return nullptr;
        }
        for (size_t p = 0; p < samples; ++p) {
            size_t offset = 0;
            // Each read is limited to the space left in its plane, so surplus strips cannot spill
            // into the next one.
            for (uint32_t s = 0; s < perPlane && offset < plane; ++s) {
                uint32_t strip = static_cast<uint32_t>(p) * perPlane + s;
                tmsize_t n = TIFFReadEncodedStrip(
                    tif, strip, planes + p * plane + offset, static_cast<tmsize_t>(plane - offset));
                if (n < 0) {
                    std::free(planes);
                    std::free(data);
                    T2P_ERROR(t2p, OLK_E_READ_FAILED, "Error on decoding strip %u of %s", strip, name);
                    return nullptr;
                }
                offset += static_cast<size_t>(n);
            }
            // A plane that comes up short is an error, so an image with missing rows is not
            // written as if it were whole.
            if (offset < plane) {
                std::free(planes);
                std::free(data);
                T2P_ERROR(t2p, OLK_E_READ_FAILED, "Error on decoding strip %u of %s",
                    static_cast<unsigned>(p * perPlane), name);
                return nullptr;
            }
        }
        // Turns RR GG BB into RGB RGB. This needs a second buffer, as it cannot be done in place
        // from front to back.
        for (size_t i = 0; i < plane; ++i)
            for (size_t p = 0; p < samples; ++p)
                data[i * samples + p] = planes[p * plane + i];
        std::free(planes);
        *size = t2pConvertSamples(t2p, data, plane);
        return data;
    }
    uint64_t rowBytes = TIFFScanlineSize64(tif);
    uint64_t expected = (static_cast<uint64_t>(width) * t2p->samples * t2p->bits + 7) / 8;
    // The rows in the buffer go to the PDF as they are, so they must have exactly the length that
    // width, samples and bits imply, rounded up to a byte. Another layout from the decoder is
    // refused.
    if (rowBytes != expected) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s: unexpected scanline size", name);
        return nullptr;
    }
    size_t total = static_cast<size_t>(rowBytes) * length;
    auto* data = static_cast<uint8_t*>(olkmalloc(total, "t2p_readwrite_pdf_image"));
    if (!data) {
        T2P_ERROR(t2p, OLK_E_OUT_OF_MEMORY,
            "Can't allocate %llu bytes of memory for t2p_readwrite_pdf_image, %s",
            static_cast<unsigned long long>(total), name);
        return nullptr;
    }
    size_t offset = 0;
    // Strips are placed one after the other by the size actually decoded, and the last may be
    // shorter than the rest. The space left limits each read.
    for (uint32_t s = 0; s < strips && offset < total; ++s) {
        tmsize_t n = TIFFReadEncodedStrip(tif, s, data + offset, static_cast<tmsize_t>(total - offset));
        if (n < 0) {
            std::free(data);
            T2P_ERROR(t2p, OLK_E_READ_FAILED, "Error on decoding strip %u of %s", s, name);
            return nullptr;
        }
        offset += static_cast<size_t>(n);
    }
    if (offset < total) {
        std::free(data);
        T2P_ERROR(t2p, OLK_E_READ_FAILED, "Error on decoding strip %u of %s", strips ? strips - 1 : 0, name);
        return nullptr;
    }
    *size = t2p->bits == 8 ? t2pConvertSamples(t2p, data, width * length) : total;
    return data;
}

// One tile, decoded, interleaved, cut to the image's edge, converted.
uint8_t* t2pDecodeTile(T2P* t2p, TIFF* tif, uint32_t tile, uint32_t w, uint32_t h, size_t* size)
{
    const char* name = t2p->input;
    // The RGBA route of t2pDecodeImage reads whole images, so there is no such conversion for
    // tiles. Tiles with JPEG data do not carry this flag and go on.
    if (t2p->sample & SAMPLE_YCBCR_TO_RGB) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for YCbCr to RGB in tile for %s", name);
        return nullptr;
    }
    const T2PTiles& tiles = t2p->tiles;
    size_t samples = t2p->samples;
    bool separate = (t2p->sample & SAMPLE_PLANAR_TO_CONTIG) != 0;
    tmsize_t tileSize = TIFFTileSize(tif);
    size_t fullRow = separate ? static_cast<size_t>(tiles.width) * samples
                              : (static_cast<size_t>(tiles.width) * samples * t2p->bits + 7) / 8;
    size_t fullSize = fullRow * tiles.length;
    // For separate planes libtiff gives the size of one plane, otherwise that of the whole tile.
    // Either must agree with the size worked out here, because the buffers and the row moves below
    // are built on it.
    if (tileSize <= 0 || (!separate && static_cast<size_t>(tileSize) != fullSize)
        || (separate && static_cast<size_t>(tileSize) * samples != fullSize)) {
        T2P_ERROR(t2p, OLK_E_INVALID_IMAGE, "No support for %s: unexpected tile size", name);
        return nullptr;
    }
    auto* full = static_cast<uint8_t*>(olkmalloc(fullSize, "t2p_readwrite_pdf_image_tile"));
    auto* plane = separate
        ? static_cast<uint8_t*>(olkmalloc(static_cast<size_t>(tileSize), "t2p_readwrite_pdf_image_tile"))
        : nullptr;
    if (!full || (separate && !plane)) {
        std::free(full);
        std::free(plane);
        T2P_ERROR(t2p, OLK_E_OUT_OF_MEMORY,
            "Can't allocate %llu bytes of memory for t2p_readwrite_pdf_image_tile, %s",
            static_cast<unsigned long long>(fullSize), name);
        return nullptr;
    }
    for (size_t p = 0; p < (separate ? samples : 1); ++p) {
        // The planes follow one another in the tile numbering: with 12 tiles in a plane, tile 5
        // has its samples in 5, 17 and 29.
        uint32_t index = tile + static_cast<uint32_t>(p) * tiles.count;
        uint8_t* target = separate ? plane : full;
        if (TIFFReadEncodedTile(tif, index, target, tileSize) < 0) {
            std::free(full);
            std::free(plane);
            T2P_ERROR(t2p, OLK_E_READ_FAILED, "Error on decoding tile %u of %s", index, name);
            return nullptr;
        }
        if (separate) {
            size_t pixels = static_cast<size_t>(tiles.width) * tiles.length;
            for (size_t i = 0; i < pixels; ++i)
                full[i * samples + p] = plane[i];
        }
    }
    std::free(plane);
    // Compact the edge tiles: rows of the tile's own width, its own rows only.
    size_t rowBytes = (static_cast<size_t>(w) * samples * t2p->bits + 7) / 8;
    // The move goes towards the front and may overlap its source, hence memmove. Going from the
    // top row down, no row is overwritten before it has moved. For 8-bit RGB, a tile 256 wide cut
    // to 232 has its rows shortened from 768 to 696 bytes.
    for (uint32_t r = 0; r < h; ++r)
        std::memmove(full + r * rowBytes, full + r * fullRow, rowBytes);
    *size = t2p->bits == 8 ? t2pConvertSamples(t2p, full, static_cast<size_t>(w) * h) : rowBytes * h;
    return full;
}

// ---- Writing a page ------------------------------------------------------------------------

void t2pPutColourSpace(T2P* t2p, int cs, uint32_t paletteObject, uint32_t iccObject)
{
    // Writes the /Indexed wrapper and calls itself without the palette bit for the base space. The
    // number after the base is the highest index, 255 for 8 bits, and the palette stream follows
    // as a reference.
    if (cs & CS_PALETTE) {
        t2pPuts(t2p, "[ /Indexed ");
        t2pPutColourSpace(t2p, cs & ~CS_PALETTE, paletteObject, iccObject);
        t2pPutUInt(t2p, (1u << t2p->bits) - 1);
        t2pPuts(t2p, " ");
        t2pPutUInt(t2p, paletteObject);
        t2pPuts(t2p, " 0 R ]\r");
        return;
    }
    // A profile takes the place of the device or calibrated space, so this test precedes the
    // others.
    if (cs & CS_ICCBASED) {
        t2pPuts(t2p, "[/ICCBased ");
        t2pPutUInt(t2p, iccObject);
        t2pPuts(t2p, " 0 R] \r");
        return;
    }
    float x = t2p->white[0], y = t2p->white[1];
    // XYZ of the white point scaled to Y = 1. y is above 0 because it comes from a checked tag or
    // the default; the default gives X = 0.9643 and Z = 0.8251.
    double X = x / y, Z = (1.0 - x - y) / y;
    auto putWhite = [&]() {
        t2pPuts(t2p, "/WhitePoint ");
        t2pPuts(t2p, "[");
        t2pPutFixed4(t2p, X);
        t2pPuts(t2p, " ");
        t2pPutFixed4(t2p, 1.0);
        t2pPuts(t2p, " ");
        t2pPutFixed4(t2p, Z);
        t2pPuts(t2p, "] \r");
    };
    if (cs & (CS_BILEVEL | CS_GRAY)) {
        t2pPuts(t2p, "/DeviceGray \r");
    } else if (cs & CS_RGB) {
        t2pPuts(t2p, "/DeviceRGB \r");
    } else if (cs & CS_CMYK) {
        t2pPuts(t2p, "/DeviceCMYK \r");
    } else if (cs & CS_CALGRAY) {
        t2pPuts(t2p, "[");
        t2pPuts(t2p, "/CalGray ");
        t2pPuts(t2p, "<< \r");
        putWhite();
        t2pPuts(t2p, "/Gamma 2.2 \r");
        t2pPuts(t2p, ">>] \r");
    } else if (cs & CS_CALRGB) {
        // The identity stands when there are no primaries or when they cannot be solved.
        double matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        if (t2p->hasPrimaries) {
            // XYZ of each primary at Y = 1, scaled so the three add up to the white point.
            const float* c = t2p->primaries;
            double P[3][3];
            for (int k = 0; k < 3; ++k) {
                // Column k of P holds X, Y and Z of one primary. The factors S are the solution of
                // P · S = W, so that full red, green and blue together give white.
                double px = c[2 * k], py = c[2 * k + 1];
                P[0][k] = px / py;
                P[1][k] = 1.0;
                P[2][k] = (1.0 - px - py) / py;
            }
            double W[3] = {X, 1.0, Z};
            double det = P[0][0] * (P[1][1] * P[2][2] - P[1][2] * P[2][1])
                - P[0][1] * (P[1][0] * P[2][2] - P[1][2] * P[2][0])
                + P[0][2] * (P[1][0] * P[2][1] - P[1][1] * P[2][0]);
            // Primaries that lie on one line have no solution, and dividing by a determinant near
            // zero would give useless numbers.
            if (std::fabs(det) > 1e-12) {
                double S[3];
                for (int k = 0; k < 3; ++k) {
                    // Cramer's rule: S[k] is the determinant of P with column k replaced by the
                    // white point, divided by the determinant of P.
                    double M[3][3];
                    for (int i = 0; i < 3; ++i)
                        for (int j = 0; j < 3; ++j)
                            M[i][j] = j == k ? W[i] : P[i][j];
                    S[k] = (M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1])
                               - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0])
                               + M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]))
                        / det;
                }
                // PDF lists the matrix by primary, X Y Z of red first, then green and blue, which
                // is why k counts in steps of three.
                for (int k = 0; k < 3; ++k)
                    for (int i = 0; i < 3; ++i)
                        matrix[3 * k + i] = S[k] * P[i][k];
            }
        }
        t2pPuts(t2p, "[");
        t2pPuts(t2p, "/CalRGB ");
        t2pPuts(t2p, "<< \r");
        putWhite();
        t2pPuts(t2p, "/Matrix ");
        t2pPuts(t2p, "[");
        for (int i = 0; i < 9; ++i) {
            t2pPutFixed4(t2p, matrix[i]);
            if (i < 8)
                t2pPuts(t2p, " ");
        }
        t2pPuts(t2p, "] \r");
        t2pPuts(t2p, "/Gamma [2.2 2.2 2.2] \r");
        t2pPuts(t2p, ">>] \r");
    } else if (cs & CS_LAB) {
        t2pPuts(t2p, "[/Lab << \r");
        putWhite();
        t2pPuts(t2p, "/Range ");
        t2pPuts(t2p, "[");
        for (int i = 0; i < 4; ++i) {
            t2pPutInt(t2p, t2p->labRange[i]);
            if (i < 3)
                t2pPuts(t2p, " ");
        }
        t2pPuts(t2p, "] \r");
        t2pPuts(t2p, ">>] \r");
    }
}

// One image XObject (the page's image or one tile) and its length object.
void t2pWriteImage(T2P* t2p, TIFF* tif, const T2PPage& page, uint32_t object, uint32_t tile,
    uint32_t paletteObject, uint32_t iccObject)
{
    // Takes two object numbers, object for the image and object + 1 for its length, as reserved in
    // the listing pass. For a stripped page tile is 0 and is not used to find data.
    bool tiled = page.tileCount > 0;
    uint32_t w = t2p->width, h = t2p->length;
    bool edge = false;
    if (tiled) {
        const T2PTiles& tiles = t2p->tiles;
        // With 4 tiles across, tile 5 is in column 1 of row 1.
        uint32_t column = tile % tiles.across, row = tile / tiles.across;
        // The last column and row take the edge size unless that is 0, which means a whole tile.
        w = column + 1 == tiles.across && tiles.edgeWidth ? tiles.edgeWidth : tiles.width;
        h = row + 1 == tiles.down && tiles.edgeLength ? tiles.edgeLength : tiles.length;
        edge = w != tiles.width || h != tiles.length;
    }
    // Compressed tile data always holds whole tiles: edge tiles are decoded
    // and cut to their size instead of being passed through.
    bool raw = t2p->transcode == TRANSCODE_RAW && !edge;
    int compression = raw ? t2p->pdfCompression
                          : (t2p->bits == 1 && t2pOutputSamples(t2p) == 1 ? COMPRESS_G4 : COMPRESS_NONE);

    // The data first, so that a failure writes nothing half-done.
    std::vector<uint8_t> encoded;
    uint8_t* data = nullptr;
    size_t size = 0;
    if (raw && (compression == COMPRESS_G4 || compression == COMPRESS_ZIP)) {
        data = t2pReadRaw(t2p, tif, tiled ? tile : 0, tiled, &size);
        // Raw bytes keep the bit order of the file. When that is lowest bit first, they are turned
        // round in the buffer before they are written.
        if (data && t2p->fillOrder == FILLORDER_LSB2MSB)
            TIFFReverseBits(data, static_cast<tmsize_t>(size));
    } else if (raw) {
        bool joined = t2p->compression == COMPRESSION_OJPEG ? t2pJoinOJPEG(t2p, tif, encoded)
                                                            : t2pJoinJPEG(t2p, tif, tiled, tile, encoded);
        if (!joined)
            return;
    } else {
        data = tiled ? t2pDecodeTile(t2p, tif, tile, w, h, &size) : t2pDecodeImage(t2p, tif, &size);
        if (data && compression == COMPRESS_G4) {
            if (!t2pEncodeG4(t2p, data, w, h, encoded, tiled)) {
                std::free(data);
                return;
            }
            // The G4 bytes are in encoded now; data is set to null so that the choice below falls
            // on encoded and nothing is freed twice.
            std::free(data);
            data = nullptr;
        }
    }
    if (t2p->error) {
        std::free(data);
        return;
    }
    const uint8_t* bytes = data ? data : encoded.data();
    size_t count = data ? size : encoded.size();

    t2pBeginObject(t2p, object);
    t2pPuts(t2p, "<< \r");
    t2pPuts(t2p, "/Length ");
    t2pPutUInt(t2p, object + 1);
    t2pPuts(t2p, " 0 R \r");
    t2pPuts(t2p, "/Type /XObject \r/Subtype /Image \r/Name /Im");
    // This name must match the one in the page's resources and contents: /Im1 for the first page,
    // /Im1_3 for its third tile.
    t2pPutUInt(t2p, page.number + 1);
    if (tiled) {
        t2pPuts(t2p, "_");
        t2pPutUInt(t2p, tile + 1);
    }
    t2pPuts(t2p, "\r/Width ");
    t2pPutUInt(t2p, w);
    t2pPuts(t2p, "\r/Height ");
    t2pPutUInt(t2p, h);
    t2pPuts(t2p, "\r/BitsPerComponent ");
    // The data of a JPEG stream holds 8-bit samples whatever the TIFF tag says.
    t2pPutUInt(t2p, compression == COMPRESS_JPEG ? 8 : t2p->bits);
    t2pPuts(t2p, "\r/ColorSpace ");
    t2pPutColourSpace(t2p, t2p->colourSpace, paletteObject, iccObject);
    // A bilevel image in G4 gets its inversion from /BlackIs1 instead; with both, the two would
    // cancel out.
    if (t2p->decodeInvert && !((t2p->colourSpace & CS_BILEVEL) && compression == COMPRESS_G4)) {
        t2pPuts(t2p, "/Decode [ ");
        // A pair for each component swaps its lowest and highest value, so inverted CMYK gets "1
        // 0" four times.
        for (uint16_t i = 0; i < t2pOutputSamples(t2p); ++i)
            t2pPuts(t2p, "1 0 ");
        t2pPuts(t2p, "]\r");
    }
    switch (compression) {
    case COMPRESS_G4:
        t2pPuts(t2p, "/Filter ");
        t2pPuts(t2p, "/CCITTFaxDecode ");
        t2pPuts(t2p, "/DecodeParms ");
        // A negative /K means pure two-dimensional coding, which is Group 4.
        t2pPuts(t2p, "<< /K -1 ");
        t2pPuts(t2p, "/Columns ");
        t2pPutUInt(t2p, w);
        t2pPuts(t2p, " /Rows ");
        t2pPutUInt(t2p, h);
        // The filter normally gives black runs as 0, which is right where the TIFF has 1 as black.
        // Otherwise the 1 bits coded as black runs must come back as 1, to mean white in gray or
        // an index in a palette.
        if (!t2p->decodeInvert)
            t2pPuts(t2p, " /BlackIs1 true ");
        t2pPuts(t2p, ">>\r");
        break;
    case COMPRESS_JPEG:
        t2pPuts(t2p, "/Filter ");
        t2pPuts(t2p, "/DCTDecode ");
        break;
    case COMPRESS_ZIP:
        t2pPuts(t2p, "/Filter ");
        t2pPuts(t2p, "/FlateDecode ");
        if (t2p->predictor == PREDICTOR_HORIZONTAL) {
            // The TIFF predictor is undone by the same predictor in PDF.
            t2pPuts(t2p, "/DecodeParms << /Predictor 2 /Colors ");
            t2pPutUInt(t2p, t2p->samples);
            t2pPuts(t2p, " /BitsPerComponent ");
            t2pPutUInt(t2p, t2p->bits);
            t2pPuts(t2p, " /Columns ");
            t2pPutUInt(t2p, w);
            t2pPuts(t2p, " >>\r");
        }
        break;
    default: break;
    }
    t2pPuts(t2p, " >>\r");
    t2pPuts(t2p, "stream\r\n");
    t2pWrite(t2p, bytes, count);
    // The carriage return before "endstream" is not part of the data and not counted in the length
    // object.
    t2pPuts(t2p, "\rendstream\r");
    t2pEndObject(t2p);
    std::free(data);
    t2pLengthObject(t2p, object + 1, count);
}

// Writes the page's objects in the order the listing pass reserved them. With firstObject 4, a
// palette and a profile but no transfer function, the contents are 5, their length 6, the palette
// 7, the profile 8, the image 9 and its length 10: seven objects, as counted by 5 + 2.
void t2pWritePage(T2P* t2p, TIFF* tif, const T2PPage& page)
{
    uint32_t n = page.firstObject;
    uint32_t next = n + 3;
    uint32_t gsObject = 0, functionObject = 0, paletteObject = 0, iccObject = 0;
    if (page.transfer) {
        gsObject = next++;
        functionObject = next++;
    }
    if (page.palette)
        paletteObject = next++;
    if (page.icc)
        iccObject = next++;
    uint32_t imageObject = next;
    uint32_t images = page.tileCount ? page.tileCount : 1;

    // The page.
    t2pBeginObject(t2p, n);
    t2pPuts(t2p, "<<\r/Type /Page \r/Parent ");
    // Object 3 is the page tree, a number fixed in t2p_write_pdf.
    t2pPutUInt(t2p, 3);
    t2pPuts(t2p, " 0 R \r");
    t2pPuts(t2p, "/MediaBox [");
    t2pPutFixed4(t2p, t2p->pageBox.x1);
    t2pPuts(t2p, " ");
    t2pPutFixed4(t2p, t2p->pageBox.y1);
    t2pPuts(t2p, " ");
    t2pPutFixed4(t2p, t2p->pageBox.x2);
    t2pPuts(t2p, " ");
    t2pPutFixed4(t2p, t2p->pageBox.y2);
    t2pPuts(t2p, "] \r");
    t2pPuts(t2p, "/Contents ");
    t2pPutUInt(t2p, n + 1);
    t2pPuts(t2p, " 0 R \r");
    t2pPuts(t2p, "/Resources << \r");
    t2pPuts(t2p, "/XObject <<\r");
    for (uint32_t i = 0; i < images; ++i) {
        t2pPuts(t2p, "/Im");
        t2pPutUInt(t2p, page.number + 1);
        if (page.tileCount) {
            t2pPuts(t2p, "_");
            t2pPutUInt(t2p, i + 1);
        }
        t2pPuts(t2p, " ");
        // Steps of two, since an image is followed by its length object.
        t2pPutUInt(t2p, imageObject + 2 * i);
        t2pPuts(t2p, " 0 R ");
        // Breaks the line after four names, so that a page with many tiles does not make one very
        // long line.
        if (page.tileCount && i % 4 == 3)
            t2pPuts(t2p, "\r");
    }
    t2pPuts(t2p, ">>\r");
    if (page.transfer) {
        t2pPuts(t2p, "/ExtGState <<");
        t2pPuts(t2p, "/GS1 ");
        t2pPutUInt(t2p, gsObject);
        t2pPuts(t2p, " 0 R ");
        t2pPuts(t2p, ">> \r");
    }
    t2pPuts(t2p, "/ProcSet [ ");
    int cs = t2p->colourSpace;
    // Plain gray lists /ImageB. With a profile or a palette the page lists /ImageC, and a palette
    // adds /ImageI.
    if ((cs & (CS_BILEVEL | CS_GRAY)) && !(cs & (CS_ICCBASED | CS_PALETTE))) {
        t2pPuts(t2p, "/ImageB ");
    } else {
        t2pPuts(t2p, "/ImageC ");
        if (cs & CS_PALETTE)
            t2pPuts(t2p, "/ImageI ");
    }
    t2pPuts(t2p, "]\r>>\r>>\r");
    t2pEndObject(t2p);

    // The contents and their length.
    std::string contents;
    // Each image is drawn between q and Q, so that its matrix and graphics state do not carry over
    // to the next. An upright page of 612 by 792 points has the numbers 612.0000 0.0000 0.0000
    // 792.0000 0.0000 0.0000 before "cm /Im1 Do Q".
    for (uint32_t i = 0; i < images; ++i) {
        // The index is valid because t2p_read_tiff_image refuses a page whose tileCount differs
        // from the number of boxes.
        const T2PBox& box = page.tileCount ? t2p->tiles.boxes[i] : t2p->imageBox;
        contents += "q ";
        contents += page.transfer ? "/GS1 gs " : "";
        for (int k = 0; k < 6; ++k) {
            char number[400];
            auto result = std::to_chars(number, number + sizeof number,
                std::isfinite(box.mat[k]) ? static_cast<double>(box.mat[k]) : 0.0, std::chars_format::fixed,
                4);
            contents += " ";
            contents.append(number, result.ptr);
        }
        contents += " cm /Im" + std::to_string(page.number + 1);
        if (page.tileCount)
            contents += "_" + std::to_string(i + 1);
        contents += " Do Q\r";
    }
    t2pBeginObject(t2p, n + 1);
    t2pPuts(t2p, "<< \r");
    t2pPuts(t2p, "/Length ");
    t2pPutUInt(t2p, n + 2);
    t2pPuts(t2p, " 0 R \r");
    t2pPuts(t2p, " >>\r");
    t2pPuts(t2p, "stream\r\n");
    t2pWrite(t2p, contents.data(), contents.size());
    t2pPuts(t2p, "\rendstream\r");
    t2pEndObject(t2p);
    t2pLengthObject(t2p, n + 2, contents.size());

    if (page.transfer) {
        t2pBeginObject(t2p, gsObject);
        t2pPuts(t2p, "<< /Type /ExtGState \r/TR ");
        t2pPutUInt(t2p, functionObject);
        t2pPuts(t2p, " 0 R ");
        t2pPuts(t2p, " >> \r");
        t2pEndObject(t2p);
        t2pBeginObject(t2p, functionObject);
        t2pPuts(t2p, "<< \r");
        t2pPuts(t2p, "/FunctionType 0 \r");
        t2pPuts(t2p, "/Domain [0.0 1.0] \r");
        t2pPuts(t2p, "/Range [0.0 1.0] \r");
        t2pPuts(t2p, "/Size [");
        t2pPutUInt(t2p, t2p->transferCount);
        t2pPuts(t2p, "] \r");
        t2pPuts(t2p, "/BitsPerSample 16 \r");
        t2pPuts(t2p, "/Length ");
        // Two bytes for each entry: 256 entries for 8 bits make 512 bytes. The size is known here,
        // so it is written directly and needs no length object.
        t2pPutUInt(t2p, 2ull * t2p->transferCount);
        t2pPuts(t2p, "\r");
        t2pPuts(t2p, " >>\r");
        t2pPuts(t2p, "stream\r\n");
        std::vector<uint8_t> table(2 * static_cast<size_t>(t2p->transferCount));
        for (uint32_t i = 0; i < t2p->transferCount; ++i) {
            // Samples of 16 bits are stored high byte first in a PDF function, whatever the byte
            // order of the machine.
            table[2 * i] = static_cast<uint8_t>(t2p->transfer[i] >> 8);
            table[2 * i + 1] = static_cast<uint8_t>(t2p->transfer[i]);
        }
        t2pWrite(t2p, table.data(), table.size());
        t2pPuts(t2p, "\rendstream\r");
        t2pEndObject(t2p);
    }
    if (page.palette) {
        t2pBeginObject(t2p, paletteObject);
        t2pPuts(t2p, "<< \r");
        t2pPuts(t2p, "/Length ");
        t2pPutUInt(t2p, t2p->palette.size());
        t2pPuts(t2p, "\r");
        t2pPuts(t2p, " >>\r");
        t2pPuts(t2p, "stream\r\n");
        t2pWrite(t2p, t2p->palette.data(), t2p->palette.size());
        t2pPuts(t2p, "\rendstream\r");
        t2pEndObject(t2p);
    }
    if (page.icc) {
        t2pBeginObject(t2p, iccObject);
        t2pPuts(t2p, "<< \r");
        t2pPuts(t2p, "/N ");
        // The colour components of the image (an alpha sample is not written).
        uint16_t components = (cs & (CS_BILEVEL | CS_GRAY | CS_CALGRAY)) ? 1 : (cs & CS_CMYK) ? 4 : 3;
        t2pPutUInt(t2p, components);
        t2pPuts(t2p, " \r");
        t2pPuts(t2p, "/Alternate ");
        // The alternate must be a plain space: with the profile bit it would refer to the profile
        // itself. With both bits cleared, neither object number is used, so zeros are passed.
        t2pPutColourSpace(t2p, cs & ~(CS_ICCBASED | CS_PALETTE), 0, 0);
        t2pPuts(t2p, "/Length ");
        t2pPutUInt(t2p, t2p->iccLength);
        t2pPuts(t2p, "\r");
        t2pPuts(t2p, " >>\r");
        t2pPuts(t2p, "stream\r\n");
        t2pWrite(t2p, t2p->icc, t2p->iccLength);
        t2pPuts(t2p, "\rendstream\r");
        t2pEndObject(t2p);
    }
    // Stops at the first image that fails; its reserved objects then stay unwritten, which does no
    // harm because the conversion ends without a cross-reference table.
    for (uint32_t i = 0; i < images && !t2p->error; ++i)
        t2pWriteImage(t2p, tif, page, imageObject + 2 * i, i, paletteObject, iccObject);
}

// "D:" and the 14 digits of a DateTime tag, else the current local time.
void t2p_pdf_tiff_time(T2P* t2p, TIFF* tif)
{
    char* datetime = nullptr;
    if (TIFFGetField(tif, TIFFTAG_DATETIME, &datetime) && datetime && std::strlen(datetime) >= 19) {
        // Positions of the digits in "YYYY:MM:DD HH:MM:SS", leaving out the separators at 4, 7,
        // 10, 13 and 16. The characters are not checked for being digits; t2pPutPdfString escapes
        // what a PDF string cannot hold.
        const int at[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
        t2p->date[0] = 'D';
        t2p->date[1] = ':';
        for (int i = 0; i < 14; ++i)
            t2p->date[2 + i] = datetime[at[i]];
        t2p->date[16] = 0;
        return;
    }
    time_t now = std::time(nullptr);
    struct tm local;
    // strftime writes nothing that does not fit (a year past 9999 would not).
    if (!localtime_r(&now, &local) || std::strftime(t2p->date, sizeof t2p->date, "D:%Y%m%d%H%M%S", &local) == 0)
        std::snprintf(t2p->date, sizeof t2p->date, "D:19700101000000");
}

// Reads its tags from the current directory, so the caller selects the first page before the call.
// Optional entries are left out when their tag is missing.
void t2pWriteInfo(T2P* t2p, TIFF* tif)
{
    t2p_pdf_tiff_time(t2p, tif);
    t2pBeginObject(t2p, 2);
    t2pPuts(t2p, "<< \r/CreationDate ");
    t2pPutPdfString(t2p, t2p->date);
    t2pPuts(t2p, "\r/ModDate ");
    t2pPutPdfString(t2p, t2p->date);
    t2pPuts(t2p, "\r/Producer ");
    char producer[100];
    std::snprintf(producer, sizeof producer, kProducerFormat, 20171118, "d");
    t2pPutPdfString(t2p, producer);
    t2pPuts(t2p, "\r");
    char* text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_SOFTWARE, &text) && text) {
        t2pPuts(t2p, "/Creator ");
        t2pPutPdfString(t2p, text);
        t2pPuts(t2p, "\r");
    }
    // Cleared before the next lookup, so that the text of the previous tag cannot be taken for
    // this one.
    text = nullptr;
    if ((TIFFGetField(tif, TIFFTAG_ARTIST, &text) && text)
        || (TIFFGetField(tif, TIFFTAG_COPYRIGHT, &text) && text)) {
        t2pPuts(t2p, "/Author ");
        t2pPutPdfString(t2p, text);
        t2pPuts(t2p, "\r");
    }
    text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_DOCUMENTNAME, &text) && text) {
        t2pPuts(t2p, "/Title ");
        t2pPutPdfString(t2p, text);
        t2pPuts(t2p, "\r");
    }
    text = nullptr;
    if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &text) && text) {
        t2pPuts(t2p, "/Subject ");
        t2pPutPdfString(t2p, text);
        t2pPuts(t2p, "\r");
    }
    t2pPuts(t2p, ">> \r");
    t2pEndObject(t2p);
}

void t2p_write_pdf_trailer(T2P* t2p)
{
    // Four random numbers give 32 hexadecimal digits. Each call writes 8 digits and a terminator,
    // which the next one overwrites; the last terminator fills byte 33 of fileId.
    for (int i = 0; i < 4; ++i) {
        uint32_t r = olkRandom32();
        std::snprintf(
            t2p->fileId + 8 * i, 9, "%.2X%.2X%.2X%.2X", r & 0xFF, (r >> 8) & 0xFF, (r >> 16) & 0xFF, r >> 24);
    }
    t2pPuts(t2p, "trailer\r<<\r/Size ");
    // One more than the highest object number, as entry 0 counts too.
    t2pPutUInt(t2p, static_cast<uint64_t>(t2p->objectCount) + 1);
    t2pPuts(t2p, "\r/Root ");
    t2pPutUInt(t2p, 1);
    t2pPuts(t2p, " 0 R \r/Info ");
    t2pPutUInt(t2p, 2);
    t2pPuts(t2p, " 0 R \r/ID[<");
    // The identifier is written twice: the first part names the document and the second its
    // revision, and they are equal in a new file.
    t2pPuts(t2p, t2p->fileId);
    t2pPuts(t2p, "><");
    t2pPuts(t2p, t2p->fileId);
    // Ends after "startxref"; the caller adds the offset of the table and the end-of-file mark.
    t2pPuts(t2p, ">]\r>>\rstartxref\r");
}

// Runs the passes in their required order: list the pages, allocate the offsets, then write from
// header to trailer without going back. An error ends it early and leaves an incomplete file,
// which tiffToPDF deals with when it closes the output.
void t2p_write_pdf(T2P* t2p, TIFF* tif)
{
    t2p_read_tiff_init(t2p, tif);
    if (t2p->error)
        return;
    t2p->offsets
        = static_cast<uint64_t*>(olkcallocArray(t2p->objectCount + 1, sizeof(uint64_t), "t2p_write_pdf"));
    if (!t2p->offsets) {
        T2P_ERROR(t2p, OLK_E_OUT_OF_MEMORY, "Can't allocate %u bytes of memory for t2p_write_pdf",
            static_cast<unsigned>((t2p->objectCount + 1) * sizeof(uint64_t)));
        return;
    }
    char header[16];
    std::snprintf(header, sizeof header, "%%PDF-%u.%u ", 1u, t2p->versionMinor);
    t2pPuts(t2p, header);
    // A comment line with four bytes above 127, the customary sign to programs that move files
    // that this one is binary and not text.
    const uint8_t binary[8] = {'\r', '%', 0xE2, 0xE3, 0xCF, 0xD3, '\r', '\n'};
    t2pWrite(t2p, binary, sizeof binary);

    // Numbers 1, 2 and 3 belong to the catalogue, the information dictionary and the page tree,
    // which is why objectCount starts at 3. The trailer and the pages refer to them by these
    // numbers.
    t2pBeginObject(t2p, 1);
    t2pPuts(t2p, "<< \r/Type /Catalog \r/Pages ");
    t2pPutUInt(t2p, 3);
    t2pPuts(t2p, " 0 R \r");
    t2pPuts(t2p, ">>\r");
    t2pEndObject(t2p);

    // The listing pass ended on the last directory. The title, author and date of the PDF are to
    // come from the first page.
    if (!TIFFSetDirectory(tif, t2p->pages[0].directory)) {
        T2P_ERROR(t2p, OLK_E_READ_FAILED, "Can't set directory %u of input file %s", t2p->pages[0].directory,
            t2p->input);
        return;
    }
    t2pWriteInfo(t2p, tif);

    t2pBeginObject(t2p, 3);
    t2pPuts(t2p, "<< \r/Type /Pages \r/Kids [ ");
    for (size_t i = 0; i < t2p->pages.size(); ++i) {
        // These pages are written later; their numbers are known from the listing pass.
        t2pPutUInt(t2p, t2p->pages[i].firstObject);
        t2pPuts(t2p, " 0 R ");
        if (i % 8 == 7)
            t2pPuts(t2p, "\r");
    }
    t2pPuts(t2p, "] \r/Count ");
    t2pPutUInt(t2p, t2p->pages.size());
    t2pPuts(t2p, " \r>> \r");
    t2pEndObject(t2p);

    for (const T2PPage& page : t2p->pages) {
        if (t2p->error)
            return;
        if (!TIFFSetDirectory(tif, page.directory)) {
            T2P_ERROR(t2p, OLK_E_READ_FAILED, "Can't set directory %u of input file %s", page.directory,
                t2p->input);
            return;
        }
        // All tags are read and checked before the page's first object is written, so the error
        // test comes between the two.
        t2p_read_tiff_image(t2p, tif, page);
        if (t2p->error)
            return;
        t2pWritePage(t2p, tif, page);
    }
    if (t2p->error)
        return;

    // Noted before "xref" is written, because the last number of the file must point at that word.
    uint64_t xref = static_cast<uint64_t>(t2p->out.count);
    t2pPuts(t2p, "xref\r0 ");
    t2pPutUInt(t2p, static_cast<uint64_t>(t2p->objectCount) + 1);
    t2pPuts(t2p, " \r0000000000 65535 f\r\n");
    for (uint32_t i = 1; i <= t2p->objectCount; ++i) {
        char entry[40];
        // An entry has exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter and two
        // line-end bytes. Readers find entries by multiplying, so the length must not vary.
        std::snprintf(
            entry, sizeof entry, "%.10llu 00000 n\r\n", static_cast<unsigned long long>(t2p->offsets[i]));
        t2pPuts(t2p, entry);
    }
    t2p_write_pdf_trailer(t2p);
    t2pPutUInt(t2p, xref);
    t2pPuts(t2p, "\r%%EOF\r");
}

} // namespace

// Converts one file and returns 0, or -1 with the error set. The functions above report through
// t2p->error alone; it is turned into the caller's error once, at the end, after the files have
// been closed.
int tiffToPDF(const char* inputPath, const char* outputPath)
{
    olkTIFFInstallHandlers();
    olkTIFFResetErrorCode();
    T2P* t2p = new (std::nothrow) T2P;
    if (!t2p) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Can't initialize context");
        return -1;
    }
    t2p->input = inputPath ? inputPath : "";
    t2p->output = outputPath ? outputPath : "";
    // Filled by olkFopenReplace and handed to olkFcloseReplace, so it must stay unchanged between
    // the two calls.
    char tempPath[OLK_IMAGE_TEMP_PATH];
    olkSinkInit(&t2p->out, olkFopenReplace(t2p->output, tempPath, sizeof tempPath), nullptr);
    if (!t2p->out.file) {
        T2P_ERROR(t2p, OLK_E_CREATE_FAILED, "Can't open output file %s for writing", t2p->output);
    } else {
        struct stat st;
        // 0 when the size cannot be found. Raw reads then fail, since a strip's byte count is
        // always larger than that limit, while images that are decoded do not depend on it.
        t2p->inputSize = inputPath && olkStat(inputPath, &st) == 0 && st.st_size > 0
            ? static_cast<uint64_t>(st.st_size)
            : 0;
        TIFF* tif = inputPath ? olkTIFFOpenRead(inputPath) : nullptr;
        if (!tif) {
            T2P_ERROR(t2p, OLK_E_OPEN_FAILED, "Can't open input file %s for reading", t2p->input);
        } else {
            t2p_write_pdf(t2p, tif);
            // After this the transfer and icc pointers in t2p are no longer valid; nothing below
            // reads them.
            TIFFClose(tif);
        }
        // Called after a failure as well, since the file is open in either case; the last argument
        // tells whether the conversion succeeded. An error on closing is recorded only when no
        // earlier one exists.
        int closeRc = olkFcloseReplace(t2p->out.file, tempPath, !t2p->error);
        if (closeRc && !t2p->error)
            T2P_ERROR(t2p, closeRc, "Error writing output PDF %s", t2p->output);
    }
    int result = 0;
    if (t2p->error) {
        char combined[1024];
        // Long paths are cut to the buffer by snprintf, and the specific message is added after
        // this text.
        std::snprintf(combined, sizeof combined, ipGStr("An error occurred in converting TIFF %s to PDF %s"),
            t2p->input, t2p->output);
        OLK_SET_ERROR_RAW(t2p->code ? t2p->code : OLK_E_TIFF_EXPORT, "%s: %s", combined, t2p->message);
        result = -1;
    }
    // offsets is a plain pointer that T2P does not release itself; it is null when the conversion
    // ended before the allocation, which std::free accepts.
    std::free(t2p->offsets);
    delete t2p;
    return result;
}

#undef T2P_ERROR
