// Pictures written as image files: output size and resolution by the picture
// style's scaling mode, file names through the output macros, the JPEG, TIFF,
// PNG and BMP writers or a render of the picture's page area; the picture
// macros; one-call export of an image object.
#pragma once
#include "global/core/olktypes.h"

#include <string>

struct OLKPage;
struct OLKStyle;
struct PicStyle;
struct PictureInfo;
struct Runway;
struct IPVis;

int olkImageExtract(OLKPage* page, IPVis* image, const char* path, int format, const char* author,
    const char* title, int noAlpha);
int olkPicWrite(PictureInfo* picture, OLKStyle* style, const char* path);
void olkPicGetOutputSize(
    const PicStyle* style, const PictureInfo* picture, int* width, int* height, int* dpi);
const char* olkPicStyleFormatName(const PicStyle* style);
IChar* olkPicExpandText(PictureInfo* picture, OLKStyle* style, const IChar* text, int* length);
IChar* olkPicExpandTextC(PictureInfo* picture, OLKStyle* style, const char* text, int* length);
IPVis* olkPicGetImage(const PictureInfo* picture);
int olkPicGetFlags(const PictureInfo* picture);
void olkPicSetScale(PictureInfo* picture, float value);
void olkPicGetVisibleRect(const PictureInfo* picture, OLKRect* rect);
PictureInfo* olkPicFindByRect(OLKPage* page, const OLKRect* rect);
int olkPicRegisterMacros(Runway* engine);
std::string addSuffixToImageName(const std::string& name, const std::string& suffix);
