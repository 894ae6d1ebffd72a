// What the decoding feeds share; not part of the library's interface.
#pragma once
#include "ipfilters.h"

#include <cstdint>
#include <cstring>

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
// The next byte of the source that is not white space (0 to 32), or -1 at
// its end: what the ASCII filters decode skips the rest.
int ipFilterNextSignificant(IPFeed* source);
// True for the kinds whose records start with IPFilterFeed.
bool ipFilterIsDecodingKind(uint8_t kind);

// Read operation of the feeds that decode a row at a time (DCT, JPEG 2000):
// copies up to n bytes out of the record's row (row, rowLength, rowPos),
// asking nextRow(record) for the next row when it is used up; nextRow answers
// false at the end of the data, which sets the feed's at-end flag. Returns
// the bytes copied, or -1 when none were left.
template <class Record, class NextRow>
int ipFilterReadRows(IPFeed* feed, Record* record, void* buffer, int n, NextRow nextRow)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < n) {
        if (record->rowPos >= record->rowLength && !nextRow(record)) {
            feed->atEnd = 1;
            break;
        }
        int64_t left = record->rowLength - record->rowPos;
        int take = left < n - got ? static_cast<int>(left) : n - got;
        std::memcpy(out + got, record->row + record->rowPos, static_cast<size_t>(take));
        record->rowPos += take;
        got += take;
    }
    return got == 0 && n > 0 ? -1 : got;
}
