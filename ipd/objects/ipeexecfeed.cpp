// The eexec decryption feed of Type 1 font programs: r starts at 55665, the
// four leading cipher bytes advance it, and every further byte is
// deciphered as it is read (binary cipher text a block at a time). The feed
// stops after its byte limit (the program's Length2) or at the end of its
// source, and never takes more of the source than its limit.
#include "ipeexec.h"

#include "global/core/olkmalloc.h"
#include "global/text/utils.h"
#include "ipfilefeed.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Binary cipher text is read from the source a block at a time (never past
// the byte limit) and deciphered into the block.
constexpr int kBlock = 4096;

struct EExecFeed {
    IPFeed head;
    int64_t limit;
    int64_t delivered;
    int64_t sourceStart;
    uint8_t first[4];
    uint16_t r;
    int hex;
    int64_t taken; // cipher bytes taken from the source into blocks
    int blockAt, blockEnd;
    uint8_t block[kBlock];
};

std::atomic<uint8_t> gEExecFeedId {0};

inline uint8_t decipher(uint8_t c, uint16_t* r)
{
    uint8_t plain = static_cast<uint8_t>(c ^ (*r >> 8));
    *r = static_cast<uint16_t>((c + *r) * 52845u + 22719u);
    return plain;
}

EExecFeed* asEExec(IPFeed* feed)
{
    return reinterpret_cast<EExecFeed*>(feed);
}

// The next cipher byte of the source, -1 at its end.
int cipherByte(EExecFeed* f)
{
    IPFeed* source = f->head.source;
    if (!f->hex)
        return ipFeedGetc(source);
    int digits[2];
    for (int& d : digits) {
        int c;
        do
            c = ipFeedGetc(source);
        while (c >= 0 && c <= 32);
        d = olkHexDigitValue(c);
        if (d < 0)
            return -1;
    }
    return digits[0] << 4 | digits[1];
}

int eexecEof(IPFeed* feed)
{
    EExecFeed* f = asEExec(feed);
    return f->head.atEnd || f->delivered >= f->limit;
}

// Deciphers the next block of binary cipher text; false at the source's end.
bool fillBlock(EExecFeed* f)
{
    int64_t left = f->limit - f->taken;
    int n = ipFeedRead(f->head.source, f->block, static_cast<int>(std::min<int64_t>(left, kBlock)));
    if (n <= 0)
        return false;
    uint16_t r = f->r;
    for (int i = 0; i < n; i++)
        f->block[i] = decipher(f->block[i], &r);
    f->r = r;
    f->taken += n;
    f->blockAt = 0;
    f->blockEnd = n;
    return true;
}

// Whether the next byte comes from the block: bytes are left in it, or the
// cipher text is binary and the feed may take more of its source than is
// asked for.
bool fromBlock(const EExecFeed* f)
{
    return f->blockAt < f->blockEnd || (!f->hex && !f->head.noReadAhead);
}

int eexecGetc(IPFeed* feed)
{
    EExecFeed* f = asEExec(feed);
    if (eexecEof(feed))
        return -1;
    if (fromBlock(f)) {
        if (f->blockAt == f->blockEnd && !fillBlock(f)) {
            f->head.atEnd = 1;
            return -1;
        }
        f->delivered++;
        return f->block[f->blockAt++];
    }
    int c = cipherByte(f);
    if (c < 0) {
        f->head.atEnd = 1;
        return -1;
    }
    f->taken++;
    f->delivered++;
    return ipEExecDecrypt(static_cast<uint8_t>(c), &f->r);
}

int eexecRead(IPFeed* feed, void* buffer, int n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    EExecFeed* f = asEExec(feed);
    while (got < n && !eexecEof(feed)) {
        if (!fromBlock(f)) {
            int c = eexecGetc(feed);
            if (c < 0)
                break;
            out[got++] = static_cast<uint8_t>(c);
            continue;
        }
        if (f->blockAt == f->blockEnd && !fillBlock(f)) {
            f->head.atEnd = 1;
            break;
        }
        int take = static_cast<int>(std::min<int64_t>({n - got, f->blockEnd - f->blockAt, f->limit - f->delivered}));
        std::memcpy(out + got, f->block + f->blockAt, static_cast<size_t>(take));
        f->blockAt += take;
        f->delivered += take;
        got += take;
    }
    return got == 0 && n > 0 ? -1 : got;
}

int eexecReset(IPFeed* feed)
{
    EExecFeed* f = asEExec(feed);
    f->r = IP_EEXEC_KEY;
    for (uint8_t b : f->first)
        ipEExecDecrypt(b, &f->r);
    f->delivered = 0;
    f->taken = 0;
    f->blockAt = f->blockEnd = 0;
    f->head.atEnd = 0;
    return 0;
}

int eexecSeek(IPFeed* feed, int64_t offset, int whence)
{
    (void)feed;
    (void)offset;
    (void)whence;
    return 0;
}

int64_t eexecTell(IPFeed* feed)
{
    return asEExec(feed)->delivered;
}

void eexecClose(IPFeed* feed)
{
    std::free(feed);
}

} // namespace

uint8_t ipEExecDecrypt(uint8_t c, uint16_t* r)
{
    return decipher(c, r);
}

IPFeed* ipEExecFeedCreate(IPFeed* source, const uint8_t first[4], int64_t limit, int hex)
{
    auto* f = static_cast<EExecFeed*>(olkcalloc(sizeof(EExecFeed), "EExec feed"));
    if (!f)
        return nullptr;
    ipFeedInitHead(&f->head, IP_FEED_KIND_EEXEC);
    f->head.id = static_cast<uint8_t>(gEExecFeedId.fetch_add(1) + 1);
    f->head.source = source;
    f->head.opClose = eexecClose;
    f->head.opEof = eexecEof;
    f->head.opGetc = eexecGetc;
    f->head.opRead = eexecRead;
    f->head.opSeek = eexecSeek;
    f->head.opTell = eexecTell;
    f->head.opReset = eexecReset;
    f->limit = limit > 0 ? limit : 0;
    f->sourceStart = ipFeedTell(source);
    f->hex = hex ? 1 : 0;
    std::memcpy(f->first, first, 4);
    eexecReset(&f->head);
    return &f->head;
}
