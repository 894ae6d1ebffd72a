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

struct OLKLcmsApi {
#define OLK_LCMS_POINTER(name) decltype(&::name) name;
    OLK_LCMS_FUNCTIONS(OLK_LCMS_POINTER)
#undef OLK_LCMS_POINTER
};

// The table, the library loaded on the first call (from any thread).
const OLKLcmsApi& olkLcmsApi();

#ifndef OLK_LCMS_API_TABLE
#define cmsCloseProfile (olkLcmsApi().cmsCloseProfile)
#define cmsCreateLab2Profile (olkLcmsApi().cmsCreateLab2Profile)
#define cmsCreateTransform (olkLcmsApi().cmsCreateTransform)
#define cmsCreate_sRGBProfile (olkLcmsApi().cmsCreate_sRGBProfile)
#define cmsDeleteTransform (olkLcmsApi().cmsDeleteTransform)
#define cmsDoTransform (olkLcmsApi().cmsDoTransform)
#define cmsOpenProfileFromFile (olkLcmsApi().cmsOpenProfileFromFile)
#endif
