// Little CMS, loaded when colours are first converted through profiles rather
// than with the program (a start that converts no colour does not pay for
// loading it). Include this instead of <lcms2.h>; the functions this layer
// calls then go through the table. Without the library the profile and
// transform functions give NULL, and the conversions use their formulas.
#pragma once
#include <lcms2.h>

#define OLK_LCMS_FUNCTIONS(X)                                                                          \
    X(cmsCloseProfile)                                                                                 \
    X(cmsCreateLab2Profile)                                                                            \
    X(cmsCreateTransform)                                                                              \
    X(cmsCreate_sRGBProfile)                                                                           \
    X(cmsDeleteTransform)                                                                              \
    X(cmsDoTransform)                                                                                  \
    X(cmsOpenProfileFromFile)

// One slot a function; a slot's name is the function's with "Fn" appended, so
// that the names below, which stand for the slots, leave the table itself alone.
struct OLKLcmsApi {
#define OLK_LCMS_POINTER(name) decltype(&::name) name##Fn;
    OLK_LCMS_FUNCTIONS(OLK_LCMS_POINTER)
#undef OLK_LCMS_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKLcmsApi& olkLcmsApi();

// The library's names of these functions stand for the table's slots from here on.
#define cmsCloseProfile (olkLcmsApi().cmsCloseProfileFn)
#define cmsCreateLab2Profile (olkLcmsApi().cmsCreateLab2ProfileFn)
#define cmsCreateTransform (olkLcmsApi().cmsCreateTransformFn)
#define cmsCreate_sRGBProfile (olkLcmsApi().cmsCreate_sRGBProfileFn)
#define cmsDeleteTransform (olkLcmsApi().cmsDeleteTransformFn)
#define cmsDoTransform (olkLcmsApi().cmsDoTransformFn)
#define cmsOpenProfileFromFile (olkLcmsApi().cmsOpenProfileFromFileFn)
