// Pictures written as image files: output size and resolution by the picture
// style's scaling mode, file names through the output macros, the JPEG, TIFF,
// PNG and BMP writers or a render of the picture's page area; the picture
// macros; one-call export of an image object.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

#include <string>

struct OLKPage;
struct OLKStyle;
struct PicStyle;
struct PictureInfo;
struct Runway;
struct IPVis;

// What picture output keeps in a picture item's data block (olkPicSetScale
// makes it; the item frees it).
struct PictureOutputData {
    float scale; // the share of the progress range the writers may use
};

// Writes one image object of the page to path (a file name, not a template):
// format 0 JPEG, 1 TIFF, 2 PNG, 3 BMP.
int olkImageExtract(OLKPage* page, IPVis* image, const char* path, int format, const char* author,
    const char* title, int noAlpha);
// Writes a picture by the style's picture style (the defaults, JPEG, without
// one). path is a template of output macros expanded with the picture
// current; each macro's result becomes one file-name component. The name is
// recorded in the engine's image names. A render area is rendered when the
// document has Illustrations or the area is an image box, else nothing is
// written. 19 for no format bit, 13 for a name too long to write.
int olkPicWrite(PictureInfo* picture, OLKStyle* style, const char* path);
// Output width, height and resolution by the picture style's scaling mode;
// the image's size at 72 dpi when its size or placed size is 0.
void olkPicGetOutputSize(
    const PicStyle* style, const PictureInfo* picture, int* width, int* height, int* dpi);
// "jpeg", "tiff", "bmp" or "png" by the format bit the writers take first;
// "" for none.
const char* olkPicStyleFormatName(const PicStyle* style);
// text expanded with the picture current (the page analysed first): a new
// string (free()) and *length its units; NULL on failure (*length -1 and 15
// for a NULL text).
IChar* olkPicExpandText(PictureInfo* picture, OLKStyle* style, const IChar* text, int* length);
IChar* olkPicExpandTextC(PictureInfo* picture, OLKStyle* style, const char* text, int* length);
IPVis* olkPicGetImage(const PictureInfo* picture);
int olkPicGetFlags(const PictureInfo* picture);
void olkPicSetScale(PictureInfo* picture, float value);
void olkPicGetVisibleRect(const PictureInfo* picture, OLKRect* rect);
PictureInfo* olkPicFindByRect(OLKPage* page, const OLKRect* rect);
int olkPicRegisterMacros(Runway* engine);
// The file name template of a picture written by the output: the picture's
// own name when it has one, else "image[PAGENUM]-<running number>", with the
// extension of the picture style's format.
std::string olkPicOutputName(const PictureInfo* picture, const PicStyle* style);
// The name followed by the suffix, unless it already ends in it (in any case).
std::string addSuffixToImageName(const std::string& name, const std::string& suffix);
