// Feeds: pull sources of bytes. A stream's decode chain is a stack of feeds with
// a file (or memory) feed at the bottom and one decoding feed per filter above
// it; each kind fills the operations of the common head.
//
// File offsets and lengths are 64-bit throughout; counts of a single read are int.
#pragma once
#include "global/core/olktypes.h"

#include "iprc4.h"

struct IPStream;

// Feed kinds. The decoding filters have kinds of their own (ipfilters.h).
enum : uint8_t {
    IPFEED_FILE = 1,
    IPFEED_JPX = 16,
};

struct IPFeed {
    uint8_t kind;
    uint8_t id; // from a process-wide counter, informative only
    uint8_t noReadAhead; // take no more bytes from the source than asked for
    void (*opClose)(IPFeed* feed); // frees what the feed holds and the record (not its source)
    IPFeed* (*opClone)(IPFeed* feed); // an independent feed over the same data, not yet reset
    int (*opEof)(IPFeed* feed);
    int (*opGetc)(IPFeed* feed); // next byte 0-255, -1 at the end
    int (*opRead)(IPFeed* feed, void* buffer, int n); // count, or -1
    int (*opSeek)(IPFeed* feed, int64_t offset, int whence);
    int64_t (*opTell)(IPFeed* feed);
    int (*opReset)(IPFeed* feed); // restart from the first byte
    void (*opRelease)(IPFeed* feed); // give back system handles
    int64_t lengthLimit; // bytes this feed delivers at most
    int kindWord; // for the kind's own use; cleared by ipFeedRewind
    int64_t start; // first byte of the range in the source (file feeds: file offset)
    char* lineBuffer; // 512 bytes for ipFeedReadLine, made on its first use; freed by ipFeedClose
    uint8_t ungetPending;
    uint8_t ungetByte;
    uint8_t atEnd; // the data have ended: getc and read report it without the operation
    IPFeed* source; // the feed below; NULL at the bottom
};

// Fills the common head of a new feed record: kind and id. The caller sets the operations.
void ipFeedInitHead(IPFeed* feed, uint8_t kind);

// Generic operations; a NULL feed reads as the end of the data.
int ipFeedGetc(IPFeed* feed);
// One byte of push-back: a second unget before a read replaces the first.
void ipFeedUnget(IPFeed* feed, int byte);
int ipFeedRead(IPFeed* feed, void* buffer, int n);
int ipFeedEof(IPFeed* feed);
int64_t ipFeedTell(IPFeed* feed);
int ipFeedSeek(IPFeed* feed, int64_t offset, int whence);
// Rewinds the feeds below first (down to, not including, stop; NULL = the whole
// chain), clearing each one's unget byte, at-end flag and kind word before its
// reset. The first failure ends it and is returned.
int ipFeedRewind(IPFeed* feed, IPFeed* stop);
int ipFeedReset(IPFeed* feed);
// Reads one line into the feed's line buffer (at most 511 bytes, ended by NUL,
// LF, CR or the end; the terminator is consumed), skipping blank lines and
// leading white space while data remain. NULL when the feed is already at its
// end; at the end of the data the text may be empty.
char* ipFeedReadLine(IPFeed* feed);
void ipFeedSetLength(IPFeed* feed, int64_t n);
void ipFeedSetNoReadAhead(IPFeed* feed, int flag);
IPFeed* ipFeedClone(IPFeed* feed);
void ipFeedClose(IPFeed* feed);
void ipFeedRelease(IPFeed* feed);
// Kind 1 makes a file feed (ipFileFeedCreate); any other kind gives NULL.
IPFeed* ipFeedCreate(int kind, const char* path, int64_t start, int64_t length);
// 1 for the same feed, or for two file feeds over the same path; else 0.
int ipFeedEqual(const IPFeed* a, const IPFeed* b);

// The file feed: a byte range of a file, decrypted as it is read when the
// security handler asks for it. The path is UTF-8. The file is opened once and
// its descriptor shared by the feeds made over it (ipFileFeedCreateShared) and
// their clones; each feed reads at its own position (pread, through a buffer of
// its own that the end of the range and a release give back), so resets and
// releases open nothing. The descriptor is closed with the last of those
// feeds. A length of -1 means the whole file from start. Failure to open:
// error 5 "'<path>': <reason>" and NULL.
IPFeed* ipFileFeedCreate(const char* path, int64_t start, int64_t length);
// A file feed over the same open file as another file feed (a document's
// stream data are read this way, through the document's one descriptor).
IPFeed* ipFileFeedCreateShared(const IPFeed* file, int64_t start, int64_t length);
// The path of a file feed; NULL for other kinds.
const char* ipFileFeedGetPath(const IPFeed* feed);

// Decryption, set on the file feed at the bottom of a stream's chain. RC4 takes
// the state of the object key (kept as the initial state that every reset
// restores); AES takes the object key (16 bytes, or 32 for AES-256) and reads the initialisation
// vector from the first 16 bytes of the range, removing the padding at its end.
// A clone decrypts as its original does.
void ipFileFeedSetRC4(IPFeed* feed, const IPRC4State* state);
void ipFileFeedSetAES(IPFeed* feed, const uint8_t* key, int keyLength = 16);
void ipFileFeedClearDecrypt(IPFeed* feed);
int ipFileFeedIsDecrypting(const IPFeed* feed);
// Deletes the file when the feed is closed (for temporary files).
void ipFileFeedSetDeleteOnClose(IPFeed* feed, int flag);
// Sets delete-on-close on the file feed at the bottom of the stream's chain.
void ipStreamSetTempFile(IPStream* stream);
