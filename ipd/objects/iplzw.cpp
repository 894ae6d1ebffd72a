// LZWDecode: variable-width codes (9 to 12 bits, most significant bit first),
// clear code 256, end-of-data code 257, with EarlyChange 1 or 0. Decoded strings
// are unwound on a stack and delivered in batches.
#include "global/core/diag.h"
#include "ipfilterpriv.h"

#include <cstdlib>
#include <cstring>

namespace {

const int kClear = 256;
const int kEndOfData = 257;
const int kFirstFree = 258;
// Equal to the end-of-data code, so a walk that reaches an entry never filled is stopped by the
// same test in refillLZW.
const uint16_t kNoPrefix = 257;
const int kTableSize = 4097; // codes 0 to 4096
const int kBatchSize = 512;
const int kStackSize = 4096;

// A string is stored as its last byte plus the code of everything before it, so following prefixes
// yields it from back to front.
struct LZWEntry {
    uint16_t prefix;
    uint16_t byte;
};

struct LZWFeed {
    // Must stay the first member: the feed pointers are cast between IPFeed, IPFilterFeed and
    // LZWFeed.
    IPFilterFeed base;
    LZWEntry table[kTableSize];
    int nextCode;
    int width;
    // The low bitCount bits are still unread. At most 11 remain when another byte is added, so 19
    // is the most it holds.
    uint32_t bitBuffer;
    int bitCount;
    bool endOfData;
    bool started;
    int prevCode;
    uint8_t firstByte; // first byte of the previous string
    uint8_t batch[kBatchSize];
    int batchPos;
    // The number of bytes filled in the batch, not of those still to deliver; that is batchLeft -
    // batchPos.
    int batchLeft;
    uint8_t stack[kStackSize];
    int sp;
    int earlyChange;
};

LZWFeed* asLZW(IPFeed* feed)
{
    return reinterpret_cast<LZWFeed*>(feed);
}

void resetTable(LZWFeed* f)
{
    // The old entries stay in the table; lowering nextCode is what retires them.
    f->nextCode = kFirstFree;
    f->width = 9;
}

// The next code, or -1 when the source ends first.
int readLZWCode(LZWFeed* f)
{
    // Widens before reading, so the entry just added counts. With earlyChange 1 codes grow to 10
    // bits when nextCode is 511, with 0 when it is 512. One step per call is enough, as a code
    // adds at most one entry.
    if (f->width < 12 && f->nextCode + f->earlyChange >= (1 << f->width))
        ++f->width;
    while (f->bitCount < f->width) {
        int c = ipFeedGetc(f->base.head.source);
        if (c < 0)
            return -1;
        f->bitBuffer = (f->bitBuffer << 8) | static_cast<uint32_t>(c);
        f->bitCount += 8;
    }
    f->bitCount -= f->width;
    // Takes the oldest bits first. With width 9, the bytes 0x80 0x0B give code 256 and leave the 7
    // bits of value 11 for the next call.
    int code = static_cast<int>((f->bitBuffer >> f->bitCount) & ((1u << f->width) - 1));
    f->bitBuffer &= (1u << f->bitCount) - 1;
    return code;
}

// Moves the bytes of the stacked string into the batch while it has room.
void drainStack(LZWFeed* f)
{
    // Popping turns the back-to-front string the right way round. What does not fit stays on the
    // stack for the next refill.
    while (f->sp > 0 && f->batchLeft < kBatchSize)
        f->batch[f->batchLeft++] = f->stack[--f->sp];
}

// Starts a string after a reset or a clear code: a literal code. False when the
// data end (the source ends, end of data, or a code that is no literal).
bool startString(LZWFeed* f, int code)
{
    if (code < 0 || code > 255) {
        f->endOfData = true;
        return false;
    }
    // No table entry is added for this code, since there is no previous string to extend.
    f->prevCode = code;
    f->firstByte = static_cast<uint8_t>(code);
    f->stack[f->sp++] = static_cast<uint8_t>(code);
    return true;
}

// Fills the batch. Returns its count, or -1 at the end or on failure.
int refillLZW(LZWFeed* f)
{
    f->batchPos = 0;
    f->batchLeft = 0;
    // The rest of a string that overfilled the last batch must go out before a new code is read.
    drainStack(f);
    if (!f->started && !f->endOfData) {
        f->started = true;
        int code = readLZWCode(f);
        while (code == kClear) {
            resetTable(f);
            code = readLZWCode(f);
        }
        if (startString(f, code))
            drainStack(f);
    }
    while (f->batchLeft < kBatchSize && f->sp == 0 && !f->endOfData) {
        int code = readLZWCode(f);
        if (code < 0 || code == kEndOfData) {
            f->endOfData = true;
            break;
        }
        if (code == kClear) {
            resetTable(f);
            if (startString(f, readLZWCode(f)))
                drainStack(f);
            continue;
        }
        int walk = code;
        if (code >= f->nextCode) {
            // The code being defined: the previous string and its own first byte.
            f->stack[f->sp++] = f->firstByte;
            walk = f->prevCode;
        }
        while (walk > 255) {
            // Codes 256 and 257 have no string. The stack test leaves one place for the literal
            // pushed after the loop and also ends a walk that runs in a circle.
            if (walk == kClear || walk == kEndOfData || f->sp >= kStackSize - 1) {
                f->sp = 0;
                f->endOfData = true;
                f->base.head.atEnd = 1;
                OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "loadLZWBuffer overrun");
                return -1;
            }
            f->stack[f->sp++] = static_cast<uint8_t>(f->table[walk].byte);
            walk = f->table[walk].prefix;
        }
        f->stack[f->sp++] = static_cast<uint8_t>(walk);
        f->firstByte = static_cast<uint8_t>(walk);
        // The new entry is the previous string plus the first byte of this one, which is known
        // only after the walk. Once nextCode reaches 4096 nothing is added, and decoding goes on
        // with the table as it is until a clear code.
        if (f->nextCode < kTableSize - 1) {
            f->table[f->nextCode].prefix = static_cast<uint16_t>(f->prevCode);
            f->table[f->nextCode].byte = f->firstByte;
            ++f->nextCode;
        }
        f->prevCode = code;
        drainStack(f);
    }
    if (f->batchLeft == 0)
        return -1;
    // The batch is counted before any of it is delivered; a negative answer discards it and ends
    // the data.
    if (ipFilterCountOutput(&f->base, f->batchLeft) < 0) {
        f->endOfData = true;
        f->sp = 0;
        f->batchLeft = 0;
        return -1;
    }
    return f->batchLeft;
}

int lzwRead(IPFeed* feed, void* buffer, int n)
{
    LZWFeed* f = asLZW(feed);
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < n) {
        if (f->batchPos >= f->batchLeft) {
            if ((f->endOfData && f->sp == 0) || refillLZW(f) < 0)
                break;
            continue;
        }
        int take = f->batchLeft - f->batchPos < n - got ? f->batchLeft - f->batchPos : n - got;
        std::memcpy(out + got, f->batch + f->batchPos, static_cast<size_t>(take));
        f->batchPos += take;
        got += take;
    }
    f->base.delivered += got;
    // A short count is returned as it is; -1 comes only when nothing at all was read. Asking for 0
    // bytes returns 0.
    if (got == 0 && n > 0) {
        f->base.head.atEnd = 1;
        return -1;
    }
    return got;
}

int lzwGetc(IPFeed* feed)
{
    uint8_t b;
    return lzwRead(feed, &b, 1) == 1 ? b : -1;
}

int lzwEof(IPFeed* feed)
{
    LZWFeed* f = asLZW(feed);
    // The end code may have been read while bytes still wait on the stack or in the batch, so all
    // three are tested.
    return f->endOfData && f->sp == 0 && f->batchPos >= f->batchLeft;
}

int lzwReset(IPFeed* feed)
{
    LZWFeed* f = asLZW(feed);
    for (int i = 0; i < kTableSize; ++i) {
        f->table[i].prefix = kNoPrefix;
        f->table[i].byte = static_cast<uint16_t>(i < 256 ? i : 0);
    }
    resetTable(f);
    f->bitBuffer = 0;
    f->bitCount = 0;
    f->endOfData = false;
    f->started = false;
    f->prevCode = 0;
    f->firstByte = 0;
    f->batchPos = f->batchLeft = 0;
    f->sp = 0;
    ipFilterResetCounts(&f->base);
    return 0;
}

// Frees the feed alone; the source is not closed here.
void lzwClose(IPFeed* feed)
{
    std::free(feed);
}

// The copy gets its own clone of the source and a fresh decoder state, not the current table or
// pending bytes. If creation fails the cloned source is closed here, as no feed has taken it over.
IPFeed* lzwClone(IPFeed* feed)
{
    LZWFeed* f = asLZW(feed);
    IPFeed* source = ipFeedClone(f->base.head.source);
    if (!source)
        return nullptr;
    IPDecodeParms p {1, 1, 8, 1, f->earlyChange};
    IPFeed* copy = ipLZWFeedCreateParms(source, &p);
    if (!copy) {
        ipFeedClose(source);
        return nullptr;
    }
    reinterpret_cast<IPFilterFeed*>(copy)->decodeLimit = f->base.decodeLimit;
    return copy;
}

} // namespace

IPFeed* ipLZWFeedCreateParms(IPFeed* source, const IPDecodeParms* parms)
{
    IPFilterFeed* base = ipFilterFeedAlloc(sizeof(LZWFeed), "LZW Feed", IPFEED_LZW, source, 0);
    if (!base)
        return nullptr;
    LZWFeed* f = reinterpret_cast<LZWFeed*>(base);
    // Only an explicit 0 turns early change off; missing parameters or another value mean 1.
    f->earlyChange = parms && parms->earlyChange == 0 ? 0 : 1;
    IPFeed* head = &base->head;
    head->opClose = lzwClose;
    head->opClone = lzwClone;
    head->opEof = lzwEof;
    head->opGetc = lzwGetc;
    head->opRead = lzwRead;
    head->opReset = lzwReset;
    // Sets up the table and counters for the first read, so creation and a later reset start from
    // the same state.
    lzwReset(head);
    return head;
}

IPFeed* ipLZWFeedCreate(IPFeed* source, IPDict* parms)
{
    IPDecodeParms p;
    ipDecodeParmsRead(parms, &p);
    return ipLZWFeedCreateParms(source, &p);
}
