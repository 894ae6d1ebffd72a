// Colour conversion between RGB, CIE L*a*b* and CMYK.
//
// With the colour state set up (olkColourInit) conversions go through ICC
// profiles: the built-in sRGB and Lab (D50) profiles and a CMYK profile read from
// a file. Without it, or without a CMYK profile, every conversion falls back to a
// fixed formula, so no conversion fails or leaves its output unwritten.
//
// The state is one per process, shared by every thread. Set-up and release take
// it exclusively; conversions hold it shared, so they may run on any number of
// threads while no set-up or release is under way.
//
// 8-bit samples are interleaved: RGB 3 bytes, CMYK 4 bytes, Lab 3 bytes with L
// 0..255 for 0..100 and a, b offset by 128. Float components are 0..1 (values
// outside are clamped).
#pragma once
#include "global/core/olktypes.h"

// The CMYK profile Debian's Ghostscript installs (package libgs-common).
#define OLK_DEFAULT_CMYK_PROFILE "/usr/share/color/icc/ghostscript/default_cmyk.icc"

// The default CMYK profile's path when that file can be read, else NULL.
const char* olkColourDefaultCMYKProfile();

// Replaces the colour state. cmykProfilePath: a UTF-8 path; NULL takes the
// default profile when it is installed (and none, without an error, when it is
// not); "" sets up no CMYK profile, so the CMYK conversions use the formulas.
// Returns 0, or 5 / 16 with the error recorded; a failure leaves no state.
int olkColourInit(const char* cmykProfilePath);
// Releases the colour state; conversions then use the formulas.
void olkColourFree();

// 8-bit samples; out may be the input.
void convertLabtoRGB(uint8_t* out, const uint8_t* in, size_t inputBytes);
// The Lab colours of a document: through the Lab to sRGB transform even
// before olkColourInit (the formula only without Little CMS).
void convertDocumentLabtoRGB(uint8_t* out, const uint8_t* in, size_t inputBytes);
void convertRGBtoLab(uint8_t* out, const uint8_t* in);
void convertCMYKtoRGB(uint8_t* out, const uint8_t* in, size_t inputBytes);
void convertRGBtoCMYK(uint8_t* out, const uint8_t* in);
void convertCMYKtoLAB(uint8_t* out, const uint8_t* in);
void convertLABtoCMYK(uint8_t* out, const uint8_t* in);

// Float components. Lab goes through a Lab to sRGB transform even before
// olkColourInit (the formula only without Little CMS).
void convertLabtoRGBFloat(float L, float a, float b, float* R, float* G, float* B);
void convertCMYKtoRGBFloat(float* R, float* G, float* B, float C, float M, float Y, float K);
void convertRGBtoCMYKFloat(float* C, float* M, float* Y, float* K, float R, float G, float B);
// 1 component: itself; 3 (RGB): weighted sum; 4 (CMYK): 1 minus the weighted ink.
float colourToGrey(int count, const float* components);

// The formula conversion between Lab and RGB, through CIE XYZ (D65 white,
// linear RGB, no gamma curve). Lightness goes through the power 0.6 and a, b are
// scaled by 0.65 on the way to XYZ; the way back undoes exactly that, so the
// two directions are each other's inverse. labFInverse(t): t cubed from 6/29
// up, the linear segment (t - 4/29) 3 (6/29)^2 below.
double labFInverse(double t);
void labBytesToXYZ(const uint8_t* lab, float* X, float* Y, float* Z);
void xyzToRGBBytes(uint8_t* rgb, float X, float Y, float Z);
void rgbBytesToXYZ(const uint8_t* rgb, float* X, float* Y, float* Z);
void xyzToLabBytes(uint8_t* lab, float X, float Y, float Z);

// Other colour utilities.
void olkUnpackRGB(uint32_t packed, uint8_t* r, uint8_t* g, uint8_t* b);
// The value of a style "color:" property: "#ff8000;" gives 0xFF8000, "black" 0.
// Reading stops at the sixth hexadecimal digit or the first other character.
uint32_t olkParseColourValue(const char* text);
// Floyd-Steinberg error diffusion of one grey row to one bit a pixel, packed
// into the start of the row (most significant bit first, 1 = v > 128).
// errors carries the error to the next row; work is scratch; *flag is 1 when
// the previous row left no error, and is set for the next row.
void olkDitherRow(uint8_t* row, float* errors, float* work, int count, int* flag);
float minOfThree(float a, float b, float c);
