// Decoding feeds of the general-purpose stream filters: FlateDecode (with the
// PNG and TIFF predictors), LZWDecode, ASCIIHexDecode, ASCII85Decode,
// RunLengthDecode and the private OrlecDecrypt. Each is an IPFeed stacked on the
// feed below it (its source); it decodes lazily as bytes are asked of it and
// must be reset (ipFeedReset of the chain) before its first read.
//
// A decoding feed that reports the end (-1) may have failed: the thread's error
// slot then holds the reason (32 for corrupt Flate data, 1 for corrupt LZW
// data, 28 "Limit check" for output beyond the decode limit).
#pragma once
#include "ipfilefeed.h"

struct IPDict;

// Feed kinds of the decoding filters.
enum : uint8_t {
    IPFEED_ASCII85 = 2,
    IPFEED_ASCIIHEX = 3,
    IPFEED_LZW = 4,
    IPFEED_FLATE = 8,
    IPFEED_RUNLENGTH = 9,
    IPFEED_ORLECDECRYPT = 15,
};

// The decode parameters the Flate and LZW feeds use.
struct IPDecodeParms {
    int predictor; // 1 none, 2 TIFF, 10 to 15 PNG
    int colors; // components per sample, 1 to 32
    int bitsPerComponent; // 1, 2, 4, 8 or 16
    int columns; // samples per row, at least 1
    int earlyChange; // LZW: 1 (default) or 0
};

// Fills the defaults (Predictor 1, Colors 1, BitsPerComponent 8, Columns 1,
// EarlyChange 1) and reads what the dictionary (may be NULL) gives; Colors,
// BitsPerComponent and Columns only when Predictor is above 1.
void ipDecodeParmsRead(IPDict* dict, IPDecodeParms* out);

// Constructors. Each returns the new feed or NULL with the error recorded (4
// out of memory; 19 for predictor parameters out of range, 28 for a predictor
// row longer than 16 MiB). The source is not closed on failure.
IPFeed* ipFlateFeedCreate(IPFeed* source, int64_t lengthLimit, IPDict* parms);
IPFeed* ipFlateFeedCreateParms(IPFeed* source, int64_t lengthLimit, const IPDecodeParms* parms);
// The LZW feed is reset at once. Over an LZW feed, a Flate feed made with the
// same parameters passes the bytes through and applies the predictor.
IPFeed* ipLZWFeedCreate(IPFeed* source, IPDict* parms);
IPFeed* ipLZWFeedCreateParms(IPFeed* source, const IPDecodeParms* parms);
IPFeed* ipASCIIHexFeedCreate(IPFeed* source, int64_t lengthLimit);
IPFeed* ipASCII85FeedCreate(IPFeed* source, int64_t lengthLimit);
IPFeed* ipRunLengthFeedCreate(IPFeed* source, int64_t lengthLimit);
IPFeed* ipOrlecDecryptFeedCreate(IPFeed* source, int64_t lengthLimit);

// Stacks the decoding feed of one filter name (full or abbreviated) on top and
// returns the new top. LZWDecode stacks an LZW feed and a Flate feed over it,
// both with the parameters. A name no decoder knows (Crypt among them) adds
// nothing and returns top itself. The image filters (DCTDecode, JPXDecode,
// JBIG2Decode, CCITTFaxDecode) fail with 26 until their decoders exist. On
// failure: NULL with the error recorded, and top left as it was.
IPFeed* ipFeedAddFilter(IPFeed* top, const char* name, IPDict* parms, int64_t lengthLimit);

// The decode limit: the most bytes a decoding feed delivers between two resets
// before it fails with 28 "Limit check". New feeds take the thread's setting
// at creation (ipSetDecodeLimit, ipsettings.h). This sets the limit of every
// decoding feed of a chain, from feed down; 0 or less gives the default.
void ipFeedSetDecodeLimit(IPFeed* feed, int64_t bytes);
