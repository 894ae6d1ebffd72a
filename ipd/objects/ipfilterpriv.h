// What the decoding feeds share; not part of the library's interface.
#pragma once
#include "ipfilters.h"

// The head of every decoding feed of ipfilters.h.
struct IPFilterFeed {
    IPFeed head;
    int64_t delivered; // what tell reports: decoded bytes, or source bytes for Flate and RunLength
    int64_t produced; // decoded bytes since the reset, held against the limit
    int64_t decodeLimit;
};

// Allocates a zeroed record of size bytes under the tag (error 4 with the tag
// as message on failure) and fills the common head: kind, id, source, length
// limit, start (the source's position), the thread's decode limit, and the
// tell and seek operations. The caller sets the other operations.
IPFilterFeed* ipFilterFeedAlloc(
    size_t size, const char* tag, uint8_t kind, IPFeed* source, int64_t lengthLimit);
// Accounts for n more decoded bytes. 0, or -1 after recording 28 "Limit check"
// and setting the at-end flag when the limit would be passed.
int ipFilterCountOutput(IPFilterFeed* feed, int64_t n);
// Clears the counters of a reset.
void ipFilterResetCounts(IPFilterFeed* feed);
// True for the kinds whose records start with IPFilterFeed.
bool ipFilterIsDecodingKind(uint8_t kind);
