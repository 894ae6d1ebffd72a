// PDF stream objects: a dictionary, where the data lie, and the decode chain
// the data are read through (a file or memory feed at the bottom, one decoding
// feed per filter above it). The `stream` operator builds one while a file
// object is read; other layers make streams in memory.
#pragma once
#include "ipfobject.h"

struct IPFeed;

struct IPStream {
    int64_t length; // encoded length of the data
    int64_t dataStart; // file offset of the first data byte
    uint8_t separateData; // the data were written to a file of their own
    uint8_t inlineImage; // an inline image: the filter key may be F
    uint8_t fontProgram; // set by the font embedding code
    IPDoc* owner;
    IPDict* dict;
    IPFeed* topFeed; // top of the decode chain
    IPName* cryptFilter; // crypt filter named by the stream, if any
    OLKChain* arena; // NULL for a heap record, which ipStreamFree frees
    // A filter the chain could not take (a decoder this library does not have
    // yet, bad parameters, a Filter that is not a name): the chain stops below
    // it and every rewind fails with chainError.
    IPName* unavailableFilter;
    int chainError;
    // The data lie in the owner's file: the chain is built from its open file
    // at first use (a document with many streams keeps no feeds for the ones
    // it never reads) and can be given back (ipStreamDropChain).
    uint8_t chainOnDemand;
    uint8_t decrypts; // decryptRef's object key decrypts the data once the chain exists
    uint32_t decryptRef;
};

// Records.
IPStream* ipStreamCreate(IPDoc* doc, OLKChain* arena);
void ipStreamFree(IPStream* stream);
void ipStreamSetHeapOwned(IPStream* stream);
void ipStreamSetDict(IPStream* stream, IPDict* dict);
IPDict* ipStreamGetDict(const IPStream* stream);
void ipStreamSetFeed(IPStream* stream, IPFeed* feed);
IPFeed* ipStreamGetFeed(const IPStream* stream);
// The bottom feed of the chain.
IPFeed* ipStreamGetBaseFeed(const IPStream* stream);
// Kind of the top feed; 0 without one.
int ipStreamGetFeedKind(const IPStream* stream);
void ipStreamSetLength(IPStream* stream, int64_t length);
uint32_t ipStreamGetObjRef(const IPStream* stream);
IPName* ipStreamGetCryptName(const IPStream* stream);
void ipStreamSetSeparateData(IPStream* stream, int flag);
void ipStreamSetInline(IPStream* stream, int flag);
void ipStreamSetFontProgram(IPStream* stream, int flag);
// Copies every field but owner and arena into copy, with a clone of the top
// feed, so the copy decodes independently from the start.
int ipStreamClone(const IPStream* stream, IPStream* copy);

// Reading.
// Restarts the whole chain; 0 or the error (26 when a filter cannot be decoded).
int ipStreamRewind(IPStream* stream);
int ipStreamRead(IPStream* stream, void* buffer, int n);
int ipStreamReadBytes(IPStream* stream, void* buffer, int n);
// Rewinds the stream and reads its decoded data whole, at most maxBytes
// (28 "Limit check" for more): a block in the arena (the heap for NULL,
// freed by the caller) holding *bytes bytes and one zero byte more; NULL with
// the error (a decoder's error, or the rewind's).
uint8_t* ipStreamReadAll(IPStream* stream, OLKChain* arena, int64_t maxBytes, int64_t* bytes);
// Gives back the file handles of the chain (the next rewind reopens them).
void ipStreamCloseFiles(IPStream* stream);
// Closes a chain that is built on demand (it is built again at the next use);
// other streams keep their chain.
void ipStreamDropChain(IPStream* stream);
// 1 when the stream's chain exists (it may still be built on demand).
int ipStreamHasChain(const IPStream* stream);
// A feed of the data as the file holds them, without the file's encryption:
// the bottom of the chain, or, while a chain built on demand does not exist, a
// feed of its own over the document's file (*own set: the caller closes it,
// and no chain is built for a raw copy). NULL when the stream has no data feed.
IPFeed* ipStreamRawFeed(IPStream* stream, int* own);
// Closes (frees) every feed of the chain from the top down.
void ipStreamCloseFeed(IPStream* stream);
// Closes the feeds from the top down to, not including, stop.
void ipStreamFreeFeedsTo(IPStream* stream, IPFeed* stop);

// Chain building.
// A file feed over path from the data start for Length bytes, then the
// filters of the stream; each feed delivers at most Length bytes (the top one
// OrlecLength2 when the dictionary has it). When path is the document's own
// file the chain is built on demand, over the document's open descriptor, the
// first time the stream is read. 0 or the error.
int ipStreamBuildChain(IPDoc* doc, IPStream* stream, const char* path);
// The object whose key decrypts the data (number, generation): the security
// handler sets it up on the chain's file feed now or when the chain is built.
void ipStreamSetDecryption(IPDoc* doc, IPStream* stream, int number, int generation);
// The Filter value (a reference resolved); F for an inline image; NULL when none.
IPObj* ipStreamGetFilter(IPDoc* doc, IPStream* stream);
// Stacks the decoding feeds of a filter value (a name or an array of names).
int ipStreamAddFilters(IPStream* stream, const IPObj* filter);
// The decode parameters of filter index (DecodeParms, or DP); NULL when not a dictionary.
IPDict* ipStreamGetDecodeParms(IPStream* stream, int index);
