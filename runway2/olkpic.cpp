// Stub: replaced by the work that builds it.
#include "runway2/olkpic.h"
#include "global/core/diag.h"

int olkImageExtract(OLKPage*, IPVis*, const char*, int, const char*, const char*, int)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Image extraction is not available yet");
}
int olkPicWrite(PictureInfo*, OLKStyle*, const char*)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Picture writing is not available yet");
}
void olkPicGetOutputSize(const PicStyle*, const PictureInfo*, int* width, int* height, int* dpi)
{
    *width = *height = 0;
    *dpi = 72;
}
const char* olkPicStyleFormatName(const PicStyle*)
{
    return "png";
}
IChar* olkPicExpandText(PictureInfo*, OLKStyle*, const IChar*, int* length)
{
    if (length)
        *length = -1;
    return nullptr;
}
IChar* olkPicExpandTextC(PictureInfo*, OLKStyle*, const char*, int* length)
{
    if (length)
        *length = -1;
    return nullptr;
}
IPVis* olkPicGetImage(const PictureInfo*)
{
    return nullptr;
}
int olkPicGetFlags(const PictureInfo*)
{
    return 0;
}
void olkPicSetScale(PictureInfo*, float) { }
void olkPicGetVisibleRect(const PictureInfo*, OLKRect* rect)
{
    *rect = OLKRect {};
}
PictureInfo* olkPicFindByRect(OLKPage*, const OLKRect*)
{
    return nullptr;
}
int olkPicRegisterMacros(Runway*)
{
    return 0;
}
std::string addSuffixToImageName(const std::string& name, const std::string&)
{
    return name;
}
