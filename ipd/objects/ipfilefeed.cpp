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

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

std::atomic<unsigned> g_feedIds {0};

} // namespace

void ipFeedInitHead(IPFeed* feed, uint8_t kind)
{
    feed->kind = kind;
    feed->id = static_cast<uint8_t>(g_feedIds.fetch_add(1, std::memory_order_relaxed));
}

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
    return feed->opGetc(feed);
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
    char* line = feed->lineBuffer;
    for (;;) {
        int used = 0;
        for (;;) {
            int c = ipFeedGetc(feed);
            if (c < 0 || c == 0 || c == '\n' || c == '\r')
                break;
            line[used++] = static_cast<char>(c);
            if (used == static_cast<int>(sizeof feed->lineBuffer) - 1)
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
    if (feed)
        feed->lengthLimit = n;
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
    if (feed && feed->opClose)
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

struct IPFileFeed {
    IPFeed head;
    char* path;
    FILE* file; // NULL while closed
    int64_t delivered; // bytes of the range consumed since the reset
    uint8_t deleteOnClose;
    uint8_t decrypting;
    uint8_t aes;
    IPRC4State rc4;
    IPRC4State rc4Initial;
    CRijndael* cipher; // made at reset
    uint8_t aesKey[16];
    uint8_t block[16]; // decrypted bytes not yet delivered
    int blockPos;
    int blockCount;
};

IPFileFeed* asFile(IPFeed* feed)
{
    return reinterpret_cast<IPFileFeed*>(feed);
}

void closeFile(IPFileFeed* f)
{
    if (f->file) {
        std::fclose(f->file);
        f->file = nullptr;
    }
}

// The range has been read: the file is given back and the feed reports the end.
void closeAtEnd(IPFileFeed* f)
{
    closeFile(f);
    f->head.atEnd = 1;
}

// Opens the file for reading; refuses folders, whose reads would fail later.
FILE* openForReading(const char* path, int* error)
{
    FILE* file = std::fopen(path, "rb");
    if (!file) {
        *error = errno;
        return nullptr;
    }
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode)) {
        std::fclose(file);
        *error = EISDIR;
        return nullptr;
    }
    return file;
}

int64_t remaining(const IPFileFeed* f)
{
    return f->head.lengthLimit - f->delivered;
}

int fileGetcPlain(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    if (!f->file)
        return -1;
    if (remaining(f) <= 0) {
        closeAtEnd(f);
        return -1;
    }
    int c = getc(f->file);
    if (c == EOF) {
        closeAtEnd(f);
        return -1;
    }
    if (f->decrypting) {
        uint8_t b = static_cast<uint8_t>(c);
        rc4_crypt(&f->rc4, &b, 1);
        c = b;
    }
    if (++f->delivered >= f->head.lengthLimit)
        closeAtEnd(f);
    return c;
}

int fileReadPlain(IPFeed* feed, void* buffer, int n)
{
    IPFileFeed* f = asFile(feed);
    if (!f->file || n <= 0)
        return f->file ? 0 : -1;
    int64_t left = remaining(f);
    if (left <= 0) {
        closeAtEnd(f);
        return -1;
    }
    size_t want = static_cast<size_t>(left < n ? left : n);
    size_t got = std::fread(buffer, 1, want, f->file);
    if (got < want)
        closeAtEnd(f);
    if (f->decrypting && got)
        rc4_crypt(&f->rc4, static_cast<uint8_t*>(buffer), got);
    f->delivered += static_cast<int64_t>(got);
    if (f->delivered >= f->head.lengthLimit)
        closeAtEnd(f);
    return got ? static_cast<int>(got) : -1;
}

// Decrypts the next block into the block buffer. The block that reaches the
// end of the range loses its padding. Returns 0, or -1 at the end.
int aesNextBlock(IPFileFeed* f)
{
    if (!f->file || !f->cipher)
        return -1;
    if (remaining(f) < 16) {
        // A final fragment shorter than a block cannot be decrypted.
        closeAtEnd(f);
        return -1;
    }
    uint8_t cipherText[16];
    if (std::fread(cipherText, 1, 16, f->file) != 16) {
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
        closeFile(f);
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
        if (!f->file || !f->cipher)
            break;
        // Whole blocks short of the final one go straight into the caller's buffer.
        int64_t blocks = (n - got) / 16;
        int64_t beforeLast = (remaining(f) - 1) / 16;
        if (blocks > beforeLast)
            blocks = beforeLast;
        if (blocks > 0) {
            size_t want = static_cast<size_t>(blocks * 16);
            size_t read = std::fread(out + got, 1, want, f->file);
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
    if (!f->file && f->blockPos >= f->blockCount)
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

int fileReset(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    if (f->head.lengthLimit <= 0) {
        closeFile(f);
        return 0;
    }
    if (!f->file) {
        int error = 0;
        f->file = openForReading(f->path, &error);
        if (!f->file)
            return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s' : %s", f->path, std::strerror(error));
    }
    f->delivered = 0;
    f->blockPos = f->blockCount = 0;
    f->rc4 = f->rc4Initial;
    if (fseeko(f->file, static_cast<off_t>(f->head.start), SEEK_SET) != 0) {
        int error = errno;
        closeFile(f);
        return OLK_SET_ERROR(OLK_E_READ_FAILED, "'%s' : %s", f->path, std::strerror(error));
    }
    if (f->aes) {
        delete f->cipher;
        f->cipher = new (std::nothrow) CRijndael();
        if (!f->cipher)
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "AES decryptor");
        uint8_t iv[16];
        if (f->head.lengthLimit < 16 || std::fread(iv, 1, 16, f->file) != 16) {
            // Too short to hold even the initialisation vector: no data.
            closeAtEnd(f);
            return 0;
        }
        f->cipher->set_key(f->aesKey, iv, 16, 16);
        f->delivered = 16;
    }
    return 0;
}

int fileEof(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    if (!f->file)
        return 1;
    if (f->blockPos < f->blockCount)
        return 0;
    return std::feof(f->file) || remaining(f) <= 0 ? 1 : 0;
}

int64_t fileTell(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    if (!f->file)
        return f->head.start;
    return static_cast<int64_t>(ftello(f->file));
}

// Positions the file; a closed file (the range was read, or released) is
// opened again, so a document feed can be sent back after reading to its end.
int fileSeek(IPFeed* feed, int64_t offset, int whence)
{
    IPFileFeed* f = asFile(feed);
    if (!f->file) {
        if (f->head.lengthLimit <= 0)
            return -1;
        int error = 0;
        f->file = openForReading(f->path, &error);
        if (!f->file) {
            OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s' : %s", f->path, std::strerror(error));
            return -1;
        }
    }
    if (fseeko(f->file, static_cast<off_t>(offset), whence) != 0)
        return -1;
    f->head.atEnd = 0;
    f->blockPos = f->blockCount = 0;
    f->delivered = static_cast<int64_t>(ftello(f->file)) - f->head.start;
    if (f->decrypting && !f->aes) {
        // Keep the key stream in step with the position.
        f->rc4 = f->rc4Initial;
        uint8_t scratch[4096];
        for (int64_t skip = f->delivered; skip > 0;) {
            size_t k
                = skip < static_cast<int64_t>(sizeof scratch) ? static_cast<size_t>(skip) : sizeof scratch;
            rc4_crypt(&f->rc4, scratch, k);
            skip -= static_cast<int64_t>(k);
        }
    }
    return 0;
}

void fileRelease(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    closeFile(f);
    f->head.atEnd = 1;
}

void fileClose(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    closeFile(f);
    if (f->deleteOnClose && f->path)
        olkUnlink(f->path);
    delete f->cipher;
    std::free(f->path);
    std::memset(f->aesKey, 0, sizeof f->aesKey);
    std::free(f);
}

// A clone reads the same range and decrypts it the same way: a copy that gave
// ciphertext would put undecrypted bytes into whatever it is copied into.
IPFeed* fileClone(IPFeed* feed)
{
    IPFileFeed* f = asFile(feed);
    IPFeed* copy = ipFileFeedCreate(f->path, f->head.start, f->head.lengthLimit);
    if (!copy)
        return nullptr;
    IPFileFeed* c = asFile(copy);
    c->decrypting = f->decrypting;
    c->aes = f->aes;
    c->rc4Initial = f->rc4Initial;
    c->rc4 = f->rc4Initial;
    std::memcpy(c->aesKey, f->aesKey, sizeof c->aesKey);
    return copy;
}

} // namespace

IPFeed* ipFileFeedCreate(const char* path, int64_t start, int64_t length)
{
    if (!path) {
        OLK_SET_ERROR(OLK_E_BAD_FILENAME, "No file name");
        return nullptr;
    }
    int error = 0;
    FILE* test = openForReading(path, &error);
    if (!test) {
        OLK_SET_ERROR(OLK_E_OPEN_FAILED, "'%s': %s", path, std::strerror(error));
        return nullptr;
    }
    std::fclose(test);
    if (start < 0)
        start = 0;
    if (length == -1) {
        int64_t size = olkFileSize(path);
        length = size > start ? size - start : 0;
    }
    auto* f = static_cast<IPFileFeed*>(olkcalloc(sizeof(IPFileFeed), "File feed"));
    if (!f)
        return nullptr;
    f->path = olkStrdup(path);
    if (!f->path) {
        std::free(f);
        OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "File feed");
        return nullptr;
    }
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

const char* ipFileFeedGetPath(const IPFeed* feed)
{
    if (!feed || feed->kind != IPFEED_FILE)
        return nullptr;
    return reinterpret_cast<const IPFileFeed*>(feed)->path;
}

void ipFileFeedSetRC4(IPFeed* feed, const IPRC4State* state)
{
    if (!feed || feed->kind != IPFEED_FILE || !state)
        return;
    IPFileFeed* f = asFile(feed);
    f->decrypting = 1;
    f->aes = 0;
    f->rc4 = *state;
    f->rc4Initial = *state;
}

void ipFileFeedSetAES(IPFeed* feed, const uint8_t key[16])
{
    if (!feed || feed->kind != IPFEED_FILE || !key)
        return;
    IPFileFeed* f = asFile(feed);
    f->decrypting = 1;
    f->aes = 1;
    std::memcpy(f->aesKey, key, sizeof f->aesKey);
}

void ipFileFeedClearDecrypt(IPFeed* feed)
{
    if (!feed || feed->kind != IPFEED_FILE)
        return;
    IPFileFeed* f = asFile(feed);
    f->decrypting = 0;
    f->aes = 0;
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
