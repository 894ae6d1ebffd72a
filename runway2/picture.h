// Pictures of export: the picture item page analysis hands the writers, the
// output style's picture settings, the colour table of an Indexed picture, and
// the four writers (PNG, TIFF, JPEG, BMP) that read a picture's samples
// through the picture feed, scaled to the size asked for, and write them into
// a temporary file renamed over the target only when every row was written.
#pragma once
#include "global/core/olktypes.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/ditem.h"
#include "runway2/style.h"

#include <climits>

struct IPDoc;
struct IPVis;
struct IPName;
struct IPImageInfo;
struct IPStream;
struct OLKProgress;

// A picture item is the Picture Info kind of display item (ditem.h).

// The display-item header of a picture of the page: kind, page and the
// engine's "Photo" entity (none when the engine has no such entity).
void pictureItemInit(PictureInfo* item, OLKPage* page);
// Fills an item for an image object of a page (a stencil mask painted black):
// the header as pictureItemInit, the image's box in analysis space as its
// rectangles.
int dItemFromImage(PictureInfo* item, OLKPage* page, IPVis* image, int number);
void dItemFree(PictureInfo* item);

// The colour table of an Indexed picture, CMYK and Lab tables turned into RGB.
int loadColorLookUpTable(PictureInfo* item);
// TIFF photometric of a colour-space name, -1 for none.
int colourSpaceToPhotometric(const IPName* name, int components);

// Row operations.
void expandGrayTo8Bit(uint8_t* out, const uint8_t* in, int64_t inBytes, int bits);
void expandIndexedRow(uint8_t* out, const uint8_t* in, int64_t pixels, const PictureInfo* item, int bits);
void invertRow(uint8_t* row, int64_t bytes);

// The writers: 0 or the error. Width and height are the output size in
// pixels; share is the part of the progress range the picture may use.
int generateJPEG(PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress, int64_t width,
    int64_t height, int resolution, float share, int renderOption);
int generatePNG(OLKDoc* doc, PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress,
    int64_t width, int64_t height, int resolution, float share, int renderOption, int noSoftMask);
int generateTIFF(OLKDoc* doc, PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress,
    int64_t width, int64_t height, int resolution, float share, int renderOption, int noSoftMask);
int generateBMP(PictureInfo* item, const char* path, OLKProgress* progress, int64_t width, int64_t height,
    int resolution, float share, int renderOption);
// The renderer's export of a picture split into pieces: it renders the image's
// area at the image's resolution into a file of the format (1 JPEG, 4 TIFF, 16
// PNG, 32 BMP). The renderer installs it; until then such pictures are refused
// with 26.
typedef int (*RipThinImagesFn)(OLKPage* page, IPVis* image, const char* path, int format, int renderFormat);
void setRipThinImagesHandler(RipThinImagesFn handler);
int ripThinImages(OLKPage* page, IPVis* image, const char* path, int format, int renderFormat);

// The writer the style's format bits choose.
int generatePicture(OLKDoc* doc, PictureInfo* item, const PicStyle* style, const char* path, OLKProgress* progress,
    int64_t width, int64_t height, int resolution, float share);

// The renderer's export format and colour device for a picture's format bits
// (0x1 JPEG, 0x4 TIFF, with 0x400000 multi-page TIFF, 0x10 PNG, 0x20 BMP,
// tested in that order) and colour kind (1 bitmap, 2 dithered, 3 gray, 4 RGB,
// 32-bit with use32Bit, 5 CMYK). 0, 14 for a format or colour kind that is not
// known, 24 for a pair the format cannot hold.
int chooseExportFormat(uint32_t formatBits, int colourKind, int use32Bit, uint32_t* format, uint32_t* device);
