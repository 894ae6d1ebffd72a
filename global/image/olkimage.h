// Image streams and image file readers.
//
// An image stream writes raster images to a JPEG, TIFF, PNG or BMP file row by
// row: create it for a format code and a path, set the quality or the
// bilevel inversion if wanted, begin an image, hand over its rows from the
// first to the last, and close it. A TIFF stream takes any number of images
// (one page each); the other formats hold one. The file is written under a
// temporary name beside the target and takes the target's name when the
// stream is closed after every step succeeded; a stream that failed leaves no
// file behind.
//
// The same record describes an image file that was read (the readers below):
// its size, bits per component, colour components and, where the file has
// them, an alpha plane and an ICC profile. The samples are then written to a
// raw data file: rows of width x components samples, top row first, each row
// padded to a whole byte, nothing else.
//
// Row order of a BMP stream: the first row handed to writeRow becomes the
// bottom row of the picture (BMP stores its rows bottom-up); the other formats
// take the top row first.
#pragma once
#include "global/core/olktypes.h"

#include <climits>
#include <cstdio>

struct tiff; // libtiff's handle (TIFF)

// Format codes.
enum {
    OLK_IMAGE_JPEG = 1,
    OLK_IMAGE_TIFF = 4,
    OLK_IMAGE_PNG = 16,
    OLK_IMAGE_BMP = 32,
};

// Colour formats of beginImage: what one pixel handed to writeRow holds.
enum {
    OLK_COLOUR_BILEVEL = 1, // 1 bit, most significant bit first
    OLK_COLOUR_BILEVEL2 = 2, // 1 bit, as 1
    OLK_COLOUR_GRAY = 3, // 8-bit gray
    OLK_COLOUR_RGB = 4, // R G B bytes
    OLK_COLOUR_CMYK = 5, // C M Y K bytes
    OLK_COLOUR_RGBX = 6, // R G B and a fourth byte (alpha in PNG)
};

// The largest decoded image taken, in bytes ((width x components x bits + 7) / 8
// x height): larger sizes are refused with error 17 "Invalid image". It keeps
// every size within the 32-bit fields of BMP files and the readers' buffers.
#define OLK_IMAGE_MAX_BYTES 0x7FFFFFFFLL

struct OLKImageStream;
typedef int (*OLKImageBeginFn)(OLKImageStream* stream, int width, int height, int resolution,
    const char* copyright, const char* comment, int colourFormat);
typedef int (*OLKImageWriteRowFn)(OLKImageStream* stream, uint8_t* row);
typedef void (*OLKImageEndFn)(OLKImageStream* stream);
typedef void (*OLKImageCloseFn)(OLKImageStream* stream);

struct OLKImageStream {
    uint8_t format; // OLK_IMAGE_...
    char path[PATH_MAX]; // whole, as long as Linux takes
    uint8_t* alpha; // width x height bytes (read images only)
    int32_t bits; // read: bits per component of the samples; written: bits per pixel
    int32_t height;
    int32_t width;
    int32_t components; // read samples: 1 gray, 3 RGB, 4 CMYK
    int32_t photometric; // a read TIFF's photometric interpretation
    int32_t hasAlpha; // a read TIFF carries an alpha sample
    int32_t invertBilevel; // TIFF writing
    int32_t quality; // JPEG writing, 0 to 100
    float xResolution; // read images: dots per inch, 0 when the file gives none
    float yResolution;
    OLKImageBeginFn beginImage;
    OLKImageWriteRowFn writeRow;
    OLKImageEndFn endImage;
    OLKImageCloseFn close;

    // TIFF codec part
    uint32_t tiffRow; // next row number (writing)
    struct tiff* tiff;
    int tiffImages; // images begun so far (writing)
    uint8_t* iccProfile; // copy of the ICC profile tag (reading)
    uint32_t iccLength;

    // PNG, JPEG and BMP codec parts: module-private state
    void* codec;
    FILE* file;
    uint32_t rows; // rows written

    // Safe replacement of the output (writing)
    char tempPath[4200];
    int failed; // an operation failed: close discards the output
};

// ---- Streams ---------------------------------------------------------------

// A stream for the format code, whose low byte is masked with 0x35: 1 JPEG,
// 4 TIFF, 16 PNG, 32 BMP; anything else fails with 14 "Unknown output format".
// No file is opened yet. A path of PATH_MAX bytes or more fails with 13.
OLKImageStream* olkImageStreamCreate(int format, const char* path);
// Finishes the file (renaming it over the target when everything succeeded),
// closes it and frees the stream. Read streams are released as well.
void olkImageStreamClose(OLKImageStream* stream);
void olkImageStreamSetInvertBilevel(OLKImageStream* stream);
void olkImageStreamSetQuality(OLKImageStream* stream, int quality);

// 0, or 17 "Invalid image" when the size is not positive or the decoded image
// would pass OLK_IMAGE_MAX_BYTES.
int olkImageCheckSize(int64_t width, int64_t height, int components, int bits);
// Pixels per metre stored in BMP and PNG files for a resolution in dots per
// inch: the truncated value of dpi x 39.361111111111114 + 0.5.
uint32_t olkImagePixelsPerMetre(int dpi);

// The format modules' creators (olkImageStreamCreate calls them).
OLKImageStream* olkTIFFStreamCreate(const char* path);
OLKImageStream* olkPNGStreamCreate(const char* path);
OLKImageStream* olkBMPStreamCreate(const char* path);
OLKImageStream* olkJPEGStreamCreate(const char* path);

// The TIFF library's error handler of the process: "Maximum TIFF file size
// exceeded" records 68, any other message 67. Installed by every TIFF stream,
// reader and conversion (with a warning handler that drops warnings).
void olkTIFFInstallHandlers();

// ---- BMP writer record -------------------------------------------------------

struct OLKBMPInfo {
    uint32_t fileSize;
    uint32_t reserved; // 0
    uint32_t dataOffset;
    uint32_t infoSize; // 40
    int32_t width;
    int32_t height;
    uint16_t channels;
    uint16_t bitsPerChannel;
    uint32_t compression; // 0
    uint32_t imageSize;
    uint32_t xPixelsPerMetre;
    uint32_t yPixelsPerMetre;
    uint32_t coloursUsed;
    uint32_t coloursImportant; // 0
    uint8_t* palette; // 4-byte entries: blue, green, red, 0
    uint32_t rowBytes; // without padding
    uint8_t padBytes;
    FILE* file;
};

// NULL with error 4 when memory runs out, 17 when the size is invalid.
OLKBMPInfo* olkBMPInfoCreate(
    FILE* file, int width, int height, int resolution, int bitsPerChannel, int channels);
int olkBMPMakeGrayPalette(OLKBMPInfo* info);
// Writes the 54-byte header and the palette; 0 or 22.
int olkBMPWriteHeader(OLKBMPInfo* info);
// Writes one row and its padding; 3 channels of 8 bits are turned from R G B
// into B G R in place first. 0 or 22 "Write failed: %s".
int olkBMPWriteRow(OLKBMPInfo* info, uint8_t* row);
// A 16- or 256-entry palette (4 or 8 bits per channel) from RGB triples.
int olkBMPSetPalette(OLKBMPInfo* info, int count, const uint8_t* rgb);
void olkBMPInfoFree(OLKBMPInfo* info);

// ---- Readers -------------------------------------------------------------------
//
// Each returns a stream describing the file, or NULL when the file is not of
// its format (as a rule without an error) or cannot be taken (with the error
// recorded; code 55 for a known kind of file this program cannot take).

// The FILE stays the caller's. No samples are read: the JPEG bytes are used as
// they are.
OLKImageStream* olkJPEGFileDecompress(FILE* file);
// Decodes the samples (8 bits, components as described; Adobe CMYK data
// turned the right way round) into a raw data file.
int olkJPEGWriteDataToFile(OLKImageStream* stream, const char* path);
void olkJPEGStreamFree(OLKImageStream* stream);

// The stream owns the FILE once it is returned. Callers pass NULL as alpha.
OLKImageStream* olkPNGFileDecompress(FILE* file, uint8_t* alpha);
int olkPNGWriteDataToFile(OLKImageStream* stream, const char* path);
void olkPNGStreamFree(OLKImageStream* stream, int closeFile);

// A palette TIFF is first converted into an RGB TIFF in a temporary file,
// whose path (PATH_MAX bytes, the caller frees it and deletes the file) goes to
// *temporaryPath; otherwise *temporaryPath is set to NULL.
OLKImageStream* olkTIFFFileDecompress(const char* path, char** temporaryPath);
int olkTIFFWriteDataToFile(OLKImageStream* stream, const char* path);
const uint8_t* olkTIFFGetICCProfile(OLKImageStream* stream, uint32_t* length);
int olkTIFFIsSimple8Bit(OLKImageStream* stream);
int olkTIFFHasAlpha(OLKImageStream* stream);
void olkTIFFStreamFree(OLKImageStream* stream);
// Converts an 8-bit palette TIFF into an RGB TIFF: 0, -1 (input not taken or
// unreadable) or -2 (output not created).
int olkTIFFPaletteToRGB(const char* inPath, const char* outPath);

// The stream owns the FILE once it is returned.
OLKImageStream* olkBMPFileDecompress(FILE* file, const char* path);
int olkBMPWriteDataToFile(OLKImageStream* stream, const char* path);
void olkBMPStreamFree(OLKImageStream* stream);

// ---- Converting read images -------------------------------------------------

// A reader's samples into a raw data file (the reader of the stream's format).
int olkImageWriteDataToFile(OLKImageStream* stream, const char* path);
// The colour format an image stream of the format (OLK_IMAGE_...) takes for
// a read image: bilevel for 1-bit gray (gray in JPEG), gray, CMYK in JPEG
// and TIFF (RGB elsewhere), RGB, and RGBX for gray or RGB with an alpha
// plane written to PNG (the alpha goes with it). 0 and error 55 for samples
// no stream takes: other bit depths, palettes, Lab and the other TIFF colour
// models.
int olkImageOutputColour(const OLKImageStream* in, int format);
// One row of read samples (and its alpha row, or NULL) in that colour format:
// bilevel bits as they are, gray of 1 to 8 bits scaled to 8, CMYK made RGB,
// alpha added; gray of a min-is-white TIFF turned round. out has room for
// four bytes a pixel.
void olkImageConvertRow(
    const OLKImageStream* in, int colour, const uint8_t* samples, const uint8_t* alpha, uint8_t* out);
// Writes a read image to path as an image file of the format, at the image's
// resolution (72 dots per inch when it has none). 0 or the error; a failed
// conversion leaves no file.
int olkImageConvert(OLKImageStream* in, int format, const char* path);
