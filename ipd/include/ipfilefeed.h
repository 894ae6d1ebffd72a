// Feeds: pull sources of bytes. A stream's decode chain is a stack of feeds with
// a file (or memory) feed at the bottom; each kind fills the operations.
#pragma once
#include "global/olktypes.h"

struct IPFeed {
    uint8_t kind;
    uint8_t id;
    uint8_t noReadAhead;
    void (*opClose)(IPFeed* feed); // frees what the feed holds and the record
    IPFeed* (*opClone)(IPFeed* feed); // an independent feed over the same data
    int (*opEof)(IPFeed* feed);
    int (*opGetc)(IPFeed* feed); // next byte 0-255, -1 at the end
    int (*opRead)(IPFeed* feed, void* buffer, int n);
    int (*opSeek)(IPFeed* feed, long offset, int whence);
    long (*opTell)(IPFeed* feed);
    int (*opReset)(IPFeed* feed); // restart from the first byte
    void (*opRelease)(IPFeed* feed); // give back system handles
    uint32_t lengthLimit;
    int kindWord;
    uint32_t start;
    char lineBuffer[512];
    uint8_t ungetPending;
    uint8_t ungetByte;
    uint8_t atEnd;
    IPFeed* source; // the feed below; NULL at the bottom
};

int ipFeedGetc(IPFeed* feed);
void ipFeedUnget(IPFeed* feed, int byte);
int ipFeedRead(IPFeed* feed, void* buffer, int n);
int ipFeedEof(IPFeed* feed);
long ipFeedTell(IPFeed* feed);
int ipFeedSeek(IPFeed* feed, long offset, int whence);
int ipFeedRewind(IPFeed* feed, IPFeed* stop);
int ipFeedReset(IPFeed* feed);
void ipFeedSetLength(IPFeed* feed, uint32_t n);
IPFeed* ipFeedClone(IPFeed* feed);
void ipFeedClose(IPFeed* feed);
void ipFeedRelease(IPFeed* feed);
