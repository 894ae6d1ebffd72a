// Colour profiles that documents embed (ICC), read from memory and converted
// into sRGB through Little CMS.
//
// A profile is opened once from its bytes and checked against the number of
// components its user gives colours in; it then converts colours one at a
// time (float components) and rows of samples in bulk. Colours, and the
// first pixels of samples, are evaluated in full; once a profile has
// converted some tens of thousands of pixels it makes tables for its rows
// (they cost milliseconds to make and save far more on large images). Each
// table is made once, under the profile's own lock; after that a transform
// is only read, so any number of threads may convert through one profile at
// once (the transforms keep no one-pixel cache, the only thing a conversion
// could otherwise write).
//
// The rendering intent is relative colorimetric, the default of the files
// that embed these profiles, with black point compensation.
#pragma once
#include "global/core/olktypes.h"

#include <cstddef>

struct OLKIccProfile;

// Largest profile read (bytes): real profiles are far smaller.
#define OLK_ICC_MAX_BYTES (64u << 20)

// A profile of the given bytes for colours of `channels` components (the
// bytes are copied as needed; the caller keeps its own). NULL with the error
// recorded, its message naming the profile by label ("of object 12"), when
// the bytes are no profile Little CMS reads (14), when the profile's colour
// space has another number of channels than `channels` (42), when it
// describes no device colours (a device link, an abstract or named-colour
// profile, or a Lab or XYZ data space: 55), when no transform into sRGB can
// be made from it (16), or when Little CMS cannot be loaded (26). The
// recorded error is the one line the diagnostic log gets about it.
OLKIccProfile* olkIccOpen(const void* data, size_t size, int channels, const char* label);
void olkIccFree(OLKIccProfile* profile);
// The number of components the profile's colours have.
int olkIccChannels(const OLKIccProfile* profile);

// One colour: the profile's components (0 to 1, in the profile's order;
// values outside are clamped) into sRGB components 0 to 1. 0, or the error
// (the output is then black).
int olkIccColourToRGB(OLKIccProfile* profile, const float* components, float* rgb);

// count pixels of samples, each the profile's channels of 16 bits (0 to
// 65535, native byte order), into 8-bit sRGB (three bytes a pixel). 0, or
// the error with the output left unwritten.
int olkIccSamplesToRGB(OLKIccProfile* profile, const uint16_t* in, uint8_t* out, size_t count);
// The same from 8-bit samples (0 to 255 a channel).
int olkIccSamples8ToRGB(OLKIccProfile* profile, const uint8_t* in, uint8_t* out, size_t count);
