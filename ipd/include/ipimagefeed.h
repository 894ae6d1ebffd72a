// The picture feed: an image's decoded sample rows, one output row per call,
// at the size its consumer asks for. Rows come from the image's stream through
// its filters (or from samples already in memory), scaled by area averaging
// (8-bit and 1-bit samples) or by the nearest sample (indexed images, and
// samples of 2, 4 and 16 bits), optionally bottom row first, with CMYK or Lab
// turned into RGB and bytes inverted on request.
//
// Rows are (output width x components x bits + 7) / 8 bytes; sizes are 64-bit.
// Source rows the stream does not deliver read as zero bytes.
#pragma once
#include "global/core/olktypes.h"

struct IPVis;
struct IPImageInfo;
struct IPPicFeed;

enum : uint32_t {
    IP_PICFEED_CMYK_TO_RGB = 1,
    IP_PICFEED_BOTTOM_UP = 2,
    IP_PICFEED_INVERT = 4,
    IP_PICFEED_LAB_TO_RGB = 8,
};

// A feed over an image object's samples: those in memory when its sample
// record holds them, else its stream (rewound). NULL with the error (4 "No room
// to read picture", or the stream's).
IPPicFeed* imageFeedCreate(IPVis* image, IPImageInfo* info, int64_t sourceRowBytes);
int imageFeedSetFlags(IPPicFeed* feed, uint32_t flags);
// The output size, components, bits per component and whether samples are
// palette indexes. 0, or 19 for a size below 1.
int imageFeedSetup(IPPicFeed* feed, int64_t width, int64_t height, int components, int bits, int indexed);
// Output row bytes of the set-up feed.
int64_t imageFeedRowBytes(const IPPicFeed* feed);
// The next output row into row (imageFeedRowBytes bytes). 0 or the error.
int imageFeedReadRow(IPPicFeed* feed, uint8_t* row);
void imageFeedFree(IPPicFeed* feed);

// Rows reversed in place: pixels of bytesPerPixel bytes, or single bits (the
// pad bits of a row that ends inside a byte stay at its end).
void mirrorRow(uint8_t* row, int64_t pixels, int bytesPerPixel);
void mirrorBitRow(uint8_t* row, int64_t pixels);
