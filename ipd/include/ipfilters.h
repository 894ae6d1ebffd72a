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
    IPFEED_DCT = 7,
    IPFEED_FAX = 10,
    IPFEED_FAX4 = 11,
    IPFEED_ORLECDECRYPT = 15,
    IPFEED_JBIG2 = 17,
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

// CCITTFaxDecode parameters: K (< 0 Group 4, 0 one-dimensional Group 3, > 0
// Group 3 whose rows say by a tag bit whether they are coded against the row
// above), Columns (default 1728, at most 2^20), Rows (0: as the data hold),
// BlackIs1, EndOfLine, EncodedByteAlign.
struct IPFaxParms {
    int k;
    int columns;
    int rows;
    uint8_t blackIs1;
    uint8_t endOfLine;
    uint8_t encodedByteAlign;
};
void ipFaxParmsRead(IPDict* dict, IPFaxParms* out);
// The fax feeds (kind 10 for Group 3, 11 for Group 4): packed rows, a 0 pixel
// black unless BlackIs1. Columns beyond 2^20 fail with 28, below 1 with 19.
// Corrupt data end the rows after the row they damage.
IPFeed* ipFaxFeedCreateParms(IPFeed* source, int64_t lengthLimit, const IPFaxParms* parms);
IPFeed* ipFaxFeedCreate(IPFeed* source, int columns, int endOfLine, int blackIs1, int encodedByteAlign);
IPFeed* ipFax4FeedCreate(IPFeed* source, int columns, int endOfLine, int blackIs1, int encodedByteAlign);

// DCTDecode (kind 7): rows of width x components bytes. ColorTransform (parms
// may be NULL) chooses whether 3- and 4-component data are YCbCr or YCCK when
// the data carry no Adobe marker; CMYK is delivered as stored. The header's
// size is checked against the decode limit (28) before anything is allocated.
IPFeed* ipDCTFeedCreate(IPFeed* source, int64_t lengthLimit, IPDict* parms);
// JPXDecode (kind 16): the codestream decoded from memory at the reset; rows
// of the colour channels (opacity channels left out) at the first channel's
// precision, samples deeper than 8 bits rounded to bytes. A reduction level
// above 0 halves the size that many times; an info-only feed reads the header
// alone. Data the JP2 header marks sYCC or e-sYCC are delivered as RGB. No
// image: error 5 and the end of the data; an image whose decoding
// would pass the decode limit: 28.
IPFeed* ipJP2FeedCreate(IPFeed* source, int64_t lengthLimit, int reduce, int infoOnly);
// The data's palette is not applied: the rows hold its indices, for a stream
// whose Indexed colour space stands in for it.
void ipJP2FeedKeepIndices(IPFeed* feed);
// Full-range YCbCr samples of a precision (1 to 16 bits, chroma centred on
// half the range) to RGB, rounded and clamped to the range.
void ipJPXYccToRgb(const uint32_t ycc[3], int precision, uint32_t rgb[3]);
int ipJP2FeedReset(IPFeed* feed);
struct IPJPXInfo {
    uint8_t precision; // bits of the first component
    uint8_t components;
    uint8_t family; // 1 gray, 2 RGB, 3 CMYK by the component count
    int32_t width; // after reduction
    int32_t height;
    int32_t x1; // the image area's right and bottom edges
    int32_t y1;
};
// The header of a JPX feed (an info-only reset of its chain): 0, or 14 "Unable
// to load image" without an image, 14 "Unsupported image type" for a component
// count other than 1, 3 or 4 (the out record is filled all the same).
int ipJP2FeedGetImageInfo(IPFeed* feed, IPJPXInfo* out);
// The same for the first JPX feed at or below feed.
int ipFeedGetJPXInfo(IPFeed* feed, IPJPXInfo* out);
// JBIG2Decode (kind 17): the page of the data, after the segments of the
// JBIG2Globals stream of parms when it has one, as packed rows with 0 for
// black. Decoding happens at the reset; a failure records its error (28 when
// the library's memory would pass the decode limit) and ends the data.
IPFeed* ipJBIG2FeedCreate(IPFeed* source, int64_t lengthLimit, IPDict* parms);
// Writes every byte a feed still gives to a new file at path: 0, or the error
// (16 the file cannot be made, 22 a short write).
int dumpDataFeed(IPFeed* feed, const char* path);

// Stacks the decoding feed of one filter name (full or abbreviated) on top and
// returns the new top. LZWDecode stacks an LZW feed and a Flate feed over it,
// both with the parameters. A name no decoder knows (Crypt among them) adds
// nothing and returns top itself. On failure: NULL with the error recorded,
// and top left as it was.
IPFeed* ipFeedAddFilter(IPFeed* top, const char* name, IPDict* parms, int64_t lengthLimit);

// The decode limit: the most bytes a decoding feed delivers between two resets
// before it fails with 28 "Limit check". New feeds take the thread's setting
// at creation (ipSetDecodeLimit, ipsettings.h). This sets the limit of every
// decoding feed of a chain, from feed down; 0 or less gives the default.
void ipFeedSetDecodeLimit(IPFeed* feed, int64_t bytes);
