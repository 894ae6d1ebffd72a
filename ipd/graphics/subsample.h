// The picture feed's record and its scalers; private to the graphics layer.
#pragma once
#include "ipimagefeed.h"

#include <cstdio>

struct IPStream;

struct IPPicFeed {
    uint32_t flags; // IP_PICFEED_*
    IPImageInfo* info;
    IPVis* image;
    IPStream* stream; // NULL for samples in memory
    uint8_t bits;
    uint8_t indexed;
    uint8_t inMemory;
    int components;
    int64_t sourceWidth;
    int64_t sourceHeight;
    int64_t sourceRowBytes;
    float stepX; // source width / output width
    double stepY; // source height / output height
    int64_t outWidth;
    int64_t outHeight;
    int64_t outRowBytes;
    // Source lines: a ring of cacheLines lines holding lines first to last.
    uint8_t* cache;
    int64_t cacheLines;
    int64_t first;
    int64_t last;
    int64_t linesRead; // lines taken from the stream since its last rewind
    int64_t rowsDelivered;
    const uint8_t* memData;
    int64_t memSize;
    // Bottom-up delivery from streams: every line decoded once into this file.
    FILE* temp;
    char tempPath[512];
};

// Source line i (counted from the bottom with IP_PICFEED_BOTTOM_UP), valid
// until the feed reads cacheLines further lines; NULL with the error.
const uint8_t* imageFeedLine(IPPicFeed* feed, int64_t i);
// Output row n into row.
int subsampleRow(IPPicFeed* feed, int64_t n, uint8_t* row);
