// PDF stream objects: a dictionary and the decode chain its data are read through.
#pragma once
#include "ipfobject.h"

struct IPFeed;

struct IPStream {
    int length; // encoded length of the data
    int dataStart; // file offset of the first data byte
    uint8_t separateData;
    uint8_t inlineImage;
    uint8_t fontProgram;
    IPDoc* owner;
    IPDict* dict;
    IPFeed* topFeed; // top of the decode chain
    IPName* cryptFilter;
    OLKChain* arena; // NULL for a heap record, which ipStreamFree frees
};

IPStream* ipStreamCreate(IPDoc* doc, OLKChain* arena);
void ipStreamFree(IPStream* stream);
void ipStreamSetHeapOwned(IPStream* stream);
void ipStreamSetDict(IPStream* stream, IPDict* dict);
IPDict* ipStreamGetDict(const IPStream* stream);
void ipStreamSetFeed(IPStream* stream, IPFeed* feed);
IPFeed* ipStreamGetFeed(const IPStream* stream);
void ipStreamSetLength(IPStream* stream, int length);
uint32_t ipStreamGetObjRef(const IPStream* stream);
int ipStreamRewind(IPStream* stream);
int ipStreamRead(IPStream* stream, void* buffer, int n);
// Copies every field but owner and arena into copy, with a clone of the top feed.
int ipStreamClone(const IPStream* stream, IPStream* copy);
// Closes every feed of the chain from the top down.
void ipStreamCloseFeed(IPStream* stream);
