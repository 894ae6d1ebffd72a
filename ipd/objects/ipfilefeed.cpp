// The generic operations of feeds, with their one byte of push-back, and the
// file feed: a byte range of a file, optionally decrypted with RC4 or AES-CBC as
// it is read.
#include "ipfilefeed.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/file.h"
#include "global/text/utils.h"
#include "ipfstream.h"
#include "iprijndael.h"
#include "ipscan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<unsigned> g_feedIds {0};

constexpr int kLineBufferSize = 512;

void fileLengthChanged(IPFeed* feed);

} // namespace

void ipFeedInitHead(IPFeed* feed, uint8_t kind)
{
    feed->kind = kind;
    feed->id = static_cast<uint8_t>(g_feedIds.fetch_add(1, std::memory_order_relaxed));
}

void ipFeedUnget(IPFeed* feed, int byte)
{
    if (!feed)
        return;
    feed->ungetPending = 1;
    feed->ungetByte = static_cast<uint8_t>(byte);
}

int ipFeedRead(IPFeed* feed, void* buffer, int n)
{
    if (!feed || !buffer || n < 0)
        return -1;
    if (feed->atEnd && !feed->ungetPending)
        return -1;
    if (feed->ungetPending && n > 0) {
        auto* out = static_cast<uint8_t*>(buffer);
        out[0] = feed->ungetByte;
        feed->ungetPending = 0;
        if (n == 1 || feed->atEnd || !feed->opRead)
            return 1;
        int rest = feed->opRead(feed, out + 1, n - 1);
        return 1 + (rest > 0 ? rest : 0);
    }
    if (!feed->opRead)
        return -1;
    return feed->opRead(feed, buffer, n);
}

int ipFeedEof(IPFeed* feed)
{
    if (!feed)
        return 1;
    if (feed->ungetPending)
        return 0;
    if (feed->atEnd || !feed->opEof)
        return 1;
    return feed->opEof(feed);
}

int64_t ipFeedTell(IPFeed* feed)
{
    if (!feed || !feed->opTell)
        return -1;
    int64_t position = feed->opTell(feed);
    return feed->ungetPending ? position - 1 : position;
}

int ipFeedSeek(IPFeed* feed, int64_t offset, int whence)
{
    if (!feed)
        return -1;
    feed->ungetPending = 0;
    if (!feed->opSeek)
        return -1;
    return feed->opSeek(feed, offset, whence);
}

int ipFeedRewind(IPFeed* feed, IPFeed* stop)
{
    if (!feed || feed == stop)
        return 0;
    bool stopInChain = false;
    for (IPFeed* f = feed; f; f = f->source)
        if (f == stop)
            stopInChain = true;
    if (!stopInChain)
        stop = nullptr;
    // The feeds further down restart first: each pass resets the feed just
    // above the last one reset.
    IPFeed* done = stop;
    while (done != feed) {
        IPFeed* f = feed;
        while (f->source != done)
            f = f->source;
        f->ungetPending = 0;
        f->atEnd = 0;
        f->kindWord = 0;
        if (f->opReset)
            if (int rc = f->opReset(f))
                return rc;
        done = f;
    }
    return 0;
}

int ipFeedReset(IPFeed* feed)
{
    return ipFeedRewind(feed, nullptr);
}

char* ipFeedReadLine(IPFeed* feed)
{
    if (!feed || ipFeedEof(feed))
        return nullptr;
    if (!feed->lineBuffer) {
        feed->lineBuffer = static_cast<char*>(olkmalloc(kLineBufferSize, "ipFeedReadLine"));
        if (!feed->lineBuffer)
            return nullptr;
    }
    char* line = feed->lineBuffer;
    for (;;) {
        int used = 0;
        for (;;) {
            int c = ipFeedGetc(feed);
            if (c < 0 || c == 0 || c == '\n' || c == '\r')
                break;
            line[used++] = static_cast<char>(c);
            if (used == kLineBufferSize - 1)
                break;
        }
        line[used] = 0;
        char* text = line;
        while (*text && ipIsWhiteSpace(*text))
            ++text;
        if (*text || ipFeedEof(feed))
            return text;
    }
}

void ipFeedSetLength(IPFeed* feed, int64_t n)
{
    if (!feed)
        return;
    feed->lengthLimit = n;
    if (feed->kind == IPFEED_FILE)
        fileLengthChanged(feed);
}

void ipFeedSetNoReadAhead(IPFeed* feed, int flag)
{
    if (feed)
        feed->noReadAhead = flag ? 1 : 0;
}

IPFeed* ipFeedClone(IPFeed* feed)
{
    return feed && feed->opClone ? feed->opClone(feed) : nullptr;
}

void ipFeedClose(IPFeed* feed)
{
    if (!feed)
        return;
    std::free(feed->lineBuffer);
    feed->lineBuffer = nullptr;
    if (feed->opClose)
        feed->opClose(feed);
}

void ipFeedRelease(IPFeed* feed)
{
    if (feed && feed->opRelease)
        feed->opRelease(feed);
}

IPFeed* ipFeedCreate(int kind, const char* path, int64_t start, int64_t length)
{
    if (kind == IPFEED_FILE)
        return ipFileFeedCreate(path, start, length);
    return nullptr;
}

int ipFeedEqual(const IPFeed* a, const IPFeed* b)
{
    if (a == b)
        return 1;
    if (!a || !b || a->kind != IPFEED_FILE || b->kind != IPFEED_FILE)
        return 0;
    const char* pa = ipFileFeedGetPath(a);
    const char* pb = ipFileFeedGetPath(b);
    return pa && pb && std::strcmp(pa, pb) == 0;
}

// ---------------------------------------------------------------------------
// The file feed

namespace {

// One descriptor for every feed over the same file: a document's own feed and
// the feeds of its streams read it at their own positions with pread, so
// opening, rewinding and releasing them costs no system call. A whole file's
// descriptor (a document's) stays open until the last feed over it is closed.
// A file read through range feeds alone (a temporary file of a stream) is open
// only while one of them reads, as a document may keep many such streams.
struct IPFileShare {
    std::atomic<int> users;
    int fd; // -1 while closed
    bool pinned; // open from creation to the last close
    int reading; // feeds that read now (a closed descriptor opens for the first)
    std::mutex lock; // the opening and closing of a descriptor that is not pinned
    int64_t size; // when first opened
    char* path;
};

// Reads after a jump start small (an object is usually a few dozen bytes);
// reads that go on where the last one ended double up to the largest.
constexpr int kFirstChunk = 1024;
constexpr int kLargestChunk = 65536;

struct IPFileFeed {
    IPFeed head;
    IPFileShare* share;
    uint8_t active; // reading: between a reset (or seek) and the end of the range or a release
    uint8_t broken; // a decryption state could not be allocated: nothing is delivered
    uint8_t deleteOnClose;
    uint8_t decrypting;
    uint8_t aes; // bytes of the AES key (16 or 32); 0 when not AES
    int64_t position; // absolute file position of the next byte
    int64_t delivered; // bytes of the range consumed since the reset
    IPRC4State* rc4; // current and initial state (two records), only while RC4 decrypts
    CRijndael* cipher; // made at reset
    uint8_t aesKey[32];
    uint8_t block[16]; // decrypted bytes not yet delivered
    int blockPos;
    int blockCount;
    // Bytes read ahead: buffer[0] is the file's byte bufferStart. Allocated on
    // the first read and given back at the end of the range and on release, so
    // a document with many loaded streams keeps no buffers.
    uint8_t* buffer;
    int bufferSize;
    int bufferUsed;
    int64_t bufferStart;
    int chunk; // size of the last read
    // Bytes of the buffer that ipFeedGetc may hand out without the feed's own
    // operation: up to the byte before the range's last (whose read ends the
    // range), none while not reading or decrypting. Kept by updateFast.
    int fastLimit;
};

IPFileFeed* asFile(IPFeed* feed)
{
    return reinterpret_cast<IPFileFeed*>(feed);
}

void updateFast(IPFileFeed* f);

void fileLengthChanged(IPFeed* feed)
{
    updateFast(asFile(feed));
}

void shareRelease(IPFileShare* share)
{
    if (!share || share->users.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    if (share->fd >= 0)
        close(share->fd);
    std::free(share->path);
    delete share;
}

// Opens a file for reading; refuses folders, whose reads would fail later.
// The descriptor, or -1 with the error number in *error.
int openForReading(const char* path, int64_t* size, int* error)
{
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    struct stat status;
    *error = fstat(fd, &status) != 0 ? errno : (S_ISDIR(status.st_mode) ? EISDIR : 0);
    if (*error) {
        close(fd);
        return -1;
    }
    if (size)
        *size = static_cast<int64_t>(status.st_size);
    return fd;
}

// A share over a file, opened to test it; a share that is not pinned closes
// it again until a feed reads. NULL with the error recorded.
IPFileShare* shareOpen(const char* path, bool pinned)
{
    int error = 0;
    int64_t size = 0;
    int fd = openForReading(path, &size, &error);
    if (fd < 0) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s': %s", path, std::strerror(error));
        return nullptr;
    }
    auto* share = new (std::nothrow) IPFileShare;
    char* copy = olkStrdup(path);
    if (!share || !copy) {
        delete share;
        std::free(copy);
        close(fd);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "File feed");
        return nullptr;
    }
    if (!pinned) {
        close(fd);
        fd = -1;
    }
    share->users.store(1, std::memory_order_relaxed);
    share->fd = fd;
    share->pinned = pinned;
    share->reading = 0;
    share->size = size;
    share->path = copy;
    return share;
}

// A plain feed's position and delivered count move together, so the bytes
// before the range's last one can be served straight from the buffer.
void updateFast(IPFileFeed* f)
{
    if (!f->active || f->decrypting || f->bufferUsed <= 0) {
        f->fastLimit = 0;
        return;
    }
    int64_t beforeLast = f->head.start + f->head.lengthLimit - 1 - f->bufferStart;
    f->fastLimit = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(f->bufferUsed, beforeLast)));
}

void dropBuffer(IPFileFeed* f)
{
    std::free(f->buffer);
    f->buffer = nullptr;
    f->bufferSize = f->bufferUsed = 0;
    f->fastLimit = 0;
}

// The feed starts reading: a share's closed descriptor is opened again.
// 0, or the error recorded (5 "'<path>' : <reason>").
int activate(IPFileFeed* f)
{
    if (f->active)
        return 0;
    IPFileShare* share = f->share;
    if (!share->pinned) {
        std::lock_guard<std::mutex> hold(share->lock);
        if (share->fd < 0) {
            int error = 0;
            share->fd = openForReading(share->path, nullptr, &error);
            if (share->fd < 0)
                return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s' : %s", share->path, std::strerror(error));
        }
        share->reading++;
    }
    f->active = 1;
    updateFast(f);
    return 0;
}

// The feed stops reading: its buffer is given back, and the share's
// descriptor closed when it is not pinned and no other feed reads.
void deactivate(IPFileFeed* f)
{
    dropBuffer(f);
    if (!f->active)
        return;
    f->active = 0;
    IPFileShare* share = f->share;
    if (share->pinned)
        return;
    std::lock_guard<std::mutex> hold(share->lock);
    if (--share->reading == 0 && share->fd >= 0) {
        close(share->fd);
        share->fd = -1;
    }
}

// The range has been read: the feed reports the end.
void closeAtEnd(IPFileFeed* f)
{
    deactivate(f);
    f->head.atEnd = 1;
}

// pread of up to n bytes at an offset, retried after signals; the count, or
// -1 on a read error.
ssize_t preadAt(int fd, void* out, size_t n, int64_t offset)
{
    ssize_t r;
    do
        r = pread(fd, out, n, static_cast<off_t>(offset));
    while (r < 0 && errno == EINTR);
    return r;
}

// Reads ahead from the current position into the buffer; false at the end of
// the file or on a read error.
bool fillBuffer(IPFileFeed* f)
{
    if (f->position < 0)
        return false;
    bool continues = f->bufferUsed > 0 && f->position == f->bufferStart + f->bufferUsed;
    int64_t want = continues ? std::min<int64_t>(int64_t(f->chunk) * 2, kLargestChunk) : kFirstChunk;
    // Nothing beyond the range is wanted (a stream's feed reads its data alone).
    int64_t left = f->head.start + f->head.lengthLimit - f->position;
    if (left > 0 && left < want)
        want = left;
    if (want > f->bufferSize) {
        auto* more = static_cast<uint8_t*>(std::realloc(f->buffer, static_cast<size_t>(want)));
        if (!more) {
            OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "File feed");
            return false;
        }
        f->buffer = more;
        f->bufferSize = static_cast<int>(want);
    }
    ssize_t got = preadAt(f->share->fd, f->buffer, static_cast<size_t>(want), f->position);
    if (got <= 0) {
        f->bufferUsed = 0;
        updateFast(f);
        return false;
    }
    f->bufferStart = f->position;
    f->bufferUsed = static_cast<int>(got);
    f->chunk = static_cast<int>(want);
    updateFast(f);
    return true;
}

// Bytes of the file from the current position on, through the buffer; large
// requests go straight into the caller's memory. The count: short at the end
// of the file or on a read error.
size_t readFile(IPFileFeed* f, uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        int64_t into = f->position - f->bufferStart;
        if (f->bufferUsed > 0 && into >= 0 && into < f->bufferUsed) {
            size_t take = std::min(n - got, static_cast<size_t>(f->bufferUsed - into));
            std::memcpy(out + got, f->buffer + into, take);
            f->position += static_cast<int64_t>(take);
            got += take;
            continue;
        }
        if (n - got >= static_cast<size_t>(kLargestChunk)) {
            ssize_t r = f->position >= 0 ? preadAt(f->share->fd, out + got, n - got, f->position) : -1;
            if (r <= 0)
                break;
            f->position += r;
            got += static_cast<size_t>(r);
            continue;
        }
        if (!fillBuffer(f))
            break;
    }
    return got;
}

// One byte of the file, or -1 at its end.
inline int readFileByte(IPFileFeed* f)
{
    int64_t into = f->position - f->bufferStart;
    if (f->bufferUsed > 0 && into >= 0 && into < f->bufferUsed) {
        f->position++;
        return f->buffer[into];
    }
    uint8_t b;
    return readFile(f, &b, 1) == 1 ? b : -1;
}

int64_t remaining(const IPFileFeed* f)
{
    return f->head.lengthLimit - f->delivered;
}

int fileGetcPlain(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    if (!f->active)
        return -1;
    if (remaining(f) <= 0) {
        closeAtEnd(f);
        return -1;
    }
    int c = readFileByte(f);
    if (c < 0) {
        closeAtEnd(f);
        return -1;
    }
    if (f->decrypting) {
        uint8_t b = static_cast<uint8_t>(c);
        rc4_crypt(f->rc4, &b, 1);
        c = b;
    }
    if (++f->delivered >= f->head.lengthLimit)
        closeAtEnd(f);
    return c;
}

int fileReadPlain(IPFeed* feed, void* buffer, int n)
{
    IPFileFeed* f = asFile(feed);
    if (!f->active || n <= 0)
        return f->active ? 0 : -1;
    int64_t left = remaining(f);
    if (left <= 0) {
        closeAtEnd(f);
        return -1;
    }
    size_t want = static_cast<size_t>(left < n ? left : n);
    size_t got = readFile(f, static_cast<uint8_t*>(buffer), want);
    if (f->decrypting && got)
        rc4_crypt(f->rc4, static_cast<uint8_t*>(buffer), got);
    f->delivered += static_cast<int64_t>(got);
    if (got < want || f->delivered >= f->head.lengthLimit)
        closeAtEnd(f);
    return got ? static_cast<int>(got) : -1;
}

// Decrypts the next block into the block buffer. The block that reaches the
// end of the range loses its padding. Returns 0, or -1 at the end.
int aesNextBlock(IPFileFeed* f)
{
    if (!f->active || !f->cipher)
        return -1;
    if (remaining(f) < 16) {
        // A final fragment shorter than a block cannot be decrypted.
        closeAtEnd(f);
        return -1;
    }
    uint8_t cipherText[16];
    if (readFile(f, cipherText, 16) != 16) {
        closeAtEnd(f);
        return -1;
    }
    f->delivered += 16;
    f->cipher->decrypt_block_cbc(cipherText, f->block);
    f->blockPos = 0;
    f->blockCount = 16;
    if (remaining(f) <= 0) {
        int pad = f->block[15];
        if (pad >= 1 && pad <= 16)
            f->blockCount = 16 - pad;
        // The end is reported once the block buffer has been delivered.
        deactivate(f);
    }
    return 0;
}

int fileReadAES(IPFeed* feed, void* buffer, int n)
{
    IPFileFeed* f = asFile(feed);
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < n) {
        if (f->blockPos < f->blockCount) {
            int take = f->blockCount - f->blockPos;
            if (take > n - got)
                take = n - got;
            std::memcpy(out + got, f->block + f->blockPos, static_cast<size_t>(take));
            f->blockPos += take;
            got += take;
            continue;
        }
        if (!f->active || !f->cipher)
            break;
        // Whole blocks short of the final one go straight into the caller's buffer.
        int64_t blocks = (n - got) / 16;
        int64_t beforeLast = (remaining(f) - 1) / 16;
        if (blocks > beforeLast)
            blocks = beforeLast;
        if (blocks > 0) {
            size_t want = static_cast<size_t>(blocks * 16);
            size_t read = readFile(f, out + got, want);
            size_t whole = read - read % 16;
            f->delivered += static_cast<int64_t>(whole);
            f->cipher->decrypt_cbc(out + got, out + got, whole);
            got += static_cast<int>(whole);
            if (read < want) {
                closeAtEnd(f);
                break;
            }
            continue;
        }
        if (aesNextBlock(f) < 0)
            break;
    }
    if (!f->active && f->blockPos >= f->blockCount)
        f->head.atEnd = 1;
    return got > 0 ? got : (n == 0 ? 0 : -1);
}

int fileGetcAES(IPFeed* feed)
{
    uint8_t b;
    return fileReadAES(feed, &b, 1) == 1 ? b : -1;
}

int fileGetc(IPFeed* feed)
{
    return asFile(feed)->aes ? fileGetcAES(feed) : fileGetcPlain(feed);
}

int fileRead(IPFeed* feed, void* buffer, int n)
{
    return asFile(feed)->aes ? fileReadAES(feed, buffer, n) : fileReadPlain(feed, buffer, n);
}

// Restarts the range. The descriptor is the share's, so nothing is opened; the
// bytes already read ahead stay when they cover the start again.
int fileReset(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    if (f->broken)
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "File feed");
    if (f->head.lengthLimit <= 0) {
        deactivate(f);
        return 0;
    }
    if (int rc = activate(f))
        return rc;
    f->position = f->head.start;
    f->delivered = 0;
    f->blockPos = f->blockCount = 0;
    if (f->rc4)
        f->rc4[0] = f->rc4[1];
    if (f->aes) {
        delete f->cipher;
        f->cipher = new (std::nothrow) CRijndael();
        if (!f->cipher)
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "AES decryptor");
        uint8_t iv[16];
        if (f->head.lengthLimit < 16 || readFile(f, iv, 16) != 16) {
            // Too short to hold even the initialisation vector: no data.
            closeAtEnd(f);
            return 0;
        }
        f->cipher->set_key(f->aesKey, iv, f->aes, 16);
        f->delivered = 16;
    }
    return 0;
}

int fileEof(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    // Decrypted bytes of the last block are still data after the range was read.
    if (f->blockPos < f->blockCount)
        return 0;
    if (!f->active)
        return 1;
    return remaining(f) <= 0 || f->position >= f->share->size ? 1 : 0;
}

int64_t fileTell(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    return f->active ? f->position : f->head.start;
}

// Positions the feed; one that has ended (the range was read, or released)
// reads again, so a document feed can be sent back after reading to its end.
int fileSeek(IPFeed* feed, int64_t offset, int whence)
{
    IPFileFeed* f = asFile(feed);
    if (f->broken || (!f->active && f->head.lengthLimit <= 0))
        return -1;
    int64_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? fileTell(feed) : f->share->size);
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return -1;
    if (offset > INT64_MAX - (base > 0 ? base : 0) || base + offset < 0)
        return -1;
    if (activate(f))
        return -1;
    f->position = base + offset;
    f->head.atEnd = 0;
    f->blockPos = f->blockCount = 0;
    f->delivered = f->position - f->head.start;
    if (f->decrypting && !f->aes && f->rc4) {
        // Keep the key stream in step with the position.
        f->rc4[0] = f->rc4[1];
        uint8_t scratch[4096];
        for (int64_t skip = f->delivered; skip > 0;) {
            size_t k
                = skip < static_cast<int64_t>(sizeof scratch) ? static_cast<size_t>(skip) : sizeof scratch;
            rc4_crypt(&f->rc4[0], scratch, k);
            skip -= static_cast<int64_t>(k);
        }
    }
    return 0;
}

void fileRelease(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    deactivate(f);
    f->head.atEnd = 1;
}

void fileClose(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    deactivate(f);
    if (f->deleteOnClose && f->share)
        olkUnlink(f->share->path);
    shareRelease(f->share);
    delete f->cipher;
    if (f->rc4) {
        explicit_bzero(f->rc4, 2 * sizeof(IPRC4State));
        std::free(f->rc4);
    }
    explicit_bzero(f->aesKey, sizeof f->aesKey);
    std::free(f);
}

IPFeed* createOver(IPFileShare* share, int64_t start, int64_t length);

// A clone reads the same range and decrypts it the same way: a copy that gave
// ciphertext would put undecrypted bytes into whatever it is copied into.
IPFeed* fileClone(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    IPFeed* copy = createOver(f->share, f->head.start, f->head.lengthLimit);
    if (!copy)
        return nullptr;
    IPFileFeed* c = asFile(copy);
    c->decrypting = f->decrypting;
    c->aes = f->aes;
    c->broken = f->broken;
    if (f->rc4) {
        c->rc4 = static_cast<IPRC4State*>(olkmalloc(2 * sizeof(IPRC4State), "File feed"));
        if (!c->rc4) {
            ipFeedClose(copy);
            return nullptr;
        }
        c->rc4[0] = c->rc4[1] = f->rc4[1];
    }
    std::memcpy(c->aesKey, f->aesKey, sizeof c->aesKey);
    return copy;
}

// A new feed over a share, which it joins (one more user).
IPFeed* createOver(IPFileShare* share, int64_t start, int64_t length)
{
    if (start < 0)
        start = 0;
    if (length == -1)
        length = share->size > start ? share->size - start : 0;
    auto* f = static_cast<IPFileFeed*>(olkcalloc(sizeof(IPFileFeed), "File feed"));
    if (!f)
        return nullptr;
    share->users.fetch_add(1, std::memory_order_relaxed);
    f->share = share;
    ipFeedInitHead(&f->head, IPFEED_FILE);
    f->head.opClose = fileClose;
    f->head.opClone = fileClone;
    f->head.opEof = fileEof;
    f->head.opGetc = fileGetc;
    f->head.opRead = fileRead;
    f->head.opSeek = fileSeek;
    f->head.opTell = fileTell;
    f->head.opReset = fileReset;
    f->head.opRelease = fileRelease;
    f->head.start = start;
    f->head.lengthLimit = length < 0 ? 0 : length;
    return &f->head;
}

} // namespace

int ipFeedGetc(IPFeed* feed)
{
    if (!feed)
        return -1;
    if (feed->ungetPending) {
        feed->ungetPending = 0;
        return feed->ungetByte;
    }
    if (feed->atEnd || !feed->opGetc)
        return -1;
    // The scanner reads a file a byte at a time: a plain file feed serves a
    // byte it has read ahead here, short of the end of its range.
    if (feed->kind == IPFEED_FILE) {
        IPFileFeed* f = asFile(feed);
        auto into = static_cast<uint64_t>(f->position - f->bufferStart);
        if (into < static_cast<uint64_t>(f->fastLimit)) {
            f->position++;
            f->delivered++;
            return f->buffer[into];
        }
    }
    return feed->opGetc(feed);
}

IPFeed* ipFileFeedCreate(const char* path, int64_t start, int64_t length)
{
    if (!path) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file name");
        return nullptr;
    }
    // The whole of a file is a document's: its descriptor stays open.
    IPFileShare* share = shareOpen(path, start <= 0 && length == -1);
    if (!share)
        return nullptr;
    IPFeed* feed = createOver(share, start, length);
    shareRelease(share); // the feed holds it now (or nothing does)
    return feed;
}

IPFeed* ipFileFeedCreateShared(const IPFeed* file, int64_t start, int64_t length)
{
    if (!file || file->kind != IPFEED_FILE) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file feed to share");
        return nullptr;
    }
    return createOver(reinterpret_cast<const IPFileFeed*>(file)->share, start, length);
}

const char* ipFileFeedGetPath(const IPFeed* feed)
{
    if (!feed || feed->kind != IPFEED_FILE)
        return nullptr;
    return reinterpret_cast<const IPFileFeed*>(feed)->share->path;
}

void ipFileFeedSetRC4(IPFeed* feed, const IPRC4State* state)
{
    if (!feed || feed->kind != IPFEED_FILE || !state)
        return;
    IPFileFeed* f = asFile(feed);
    if (!f->rc4) {
        f->rc4 = static_cast<IPRC4State*>(olkmalloc(2 * sizeof(IPRC4State), "File feed"));
        if (!f->rc4) {
            // Ciphertext must not pass for data: the feed delivers nothing.
            f->broken = 1;
            deactivate(f);
            return;
        }
    }
    f->decrypting = 1;
    f->aes = 0;
    f->rc4[0] = *state;
    f->rc4[1] = *state;
    updateFast(f);
}

void ipFileFeedSetAES(IPFeed* feed, const uint8_t* key, int keyLength)
{
    if (!feed || feed->kind != IPFEED_FILE || !key || (keyLength != 16 && keyLength != 32))
        return;
    IPFileFeed* f = asFile(feed);
    f->decrypting = 1;
    f->aes = static_cast<uint8_t>(keyLength);
    explicit_bzero(f->aesKey, sizeof f->aesKey);
    std::memcpy(f->aesKey, key, static_cast<size_t>(keyLength));
    updateFast(f);
}

void ipFileFeedClearDecrypt(IPFeed* feed)
{
    if (!feed || feed->kind != IPFEED_FILE)
        return;
    IPFileFeed* f = asFile(feed);
    f->decrypting = 0;
    f->aes = 0;
    updateFast(f);
}

int ipFileFeedIsDecrypting(const IPFeed* feed)
{
    if (!feed || feed->kind != IPFEED_FILE)
        return 0;
    return reinterpret_cast<const IPFileFeed*>(feed)->decrypting;
}

void ipFileFeedSetDeleteOnClose(IPFeed* feed, int flag)
{
    if (feed && feed->kind == IPFEED_FILE)
        asFile(feed)->deleteOnClose = flag ? 1 : 0;
}

void ipStreamSetTempFile(IPStream* stream)
{
    IPFeed* feed = ipStreamGetFeed(stream);
    while (feed && feed->source)
        feed = feed->source;
    ipFileFeedSetDeleteOnClose(feed, 1);
}
