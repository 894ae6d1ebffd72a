// Little CMS, loaded when colours are first converted through profiles rather
// than with the program (a start that converts no colour does not pay for
// loading it). Include this instead of <lcms2.h>; the functions this layer
// calls then go through the table. Without the library the profile and
// transform functions give NULL, and the conversions use their formulas.
#pragma once
#include <lcms2.h>

#define OLK_LCMS_FUNCTIONS(X)                                                                          \
    X(cmsChannelsOfColorSpace)                                                                         \
    X(cmsCloseProfile)                                                                                 \
    X(cmsCreateLab2Profile)                                                                            \
    X(cmsCreateTransform)                                                                              \
    X(cmsCreate_sRGBProfile)                                                                           \
    X(cmsDeleteTransform)                                                                              \
    X(cmsDoTransform)                                                                                  \
    X(cmsFormatterForColorspaceOfProfile)                                                              \
    X(cmsGetColorSpace)                                                                                \
    X(cmsGetDeviceClass)                                                                               \
    X(cmsOpenProfileFromFile)                                                                          \
    X(cmsOpenProfileFromMem)

// One slot a function; a slot's name is the function's with "Fn" appended, so
// that the names below, which stand for the slots, leave the table itself alone.
struct OLKLcmsApi {
#define OLK_LCMS_POINTER(name) decltype(&::name) name##Fn;
    OLK_LCMS_FUNCTIONS(OLK_LCMS_POINTER)
#undef OLK_LCMS_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKLcmsApi& olkLcmsApi();
// Whether the library was loaded (without it every slot is a stand-in).
bool olkLcmsLoaded();

// The library's names of these functions stand for the table's slots from here on.
#define cmsChannelsOfColorSpace (olkLcmsApi().cmsChannelsOfColorSpaceFn)
#define cmsCloseProfile (olkLcmsApi().cmsCloseProfileFn)
#define cmsCreateLab2Profile (olkLcmsApi().cmsCreateLab2ProfileFn)
#define cmsCreateTransform (olkLcmsApi().cmsCreateTransformFn)
#define cmsCreate_sRGBProfile (olkLcmsApi().cmsCreate_sRGBProfileFn)
#define cmsDeleteTransform (olkLcmsApi().cmsDeleteTransformFn)
#define cmsDoTransform (olkLcmsApi().cmsDoTransformFn)
#define cmsFormatterForColorspaceOfProfile (olkLcmsApi().cmsFormatterForColorspaceOfProfileFn)
#define cmsGetColorSpace (olkLcmsApi().cmsGetColorSpaceFn)
#define cmsGetDeviceClass (olkLcmsApi().cmsGetDeviceClassFn)
#define cmsOpenProfileFromFile (olkLcmsApi().cmsOpenProfileFromFileFn)
#define cmsOpenProfileFromMem (olkLcmsApi().cmsOpenProfileFromMemFn)
