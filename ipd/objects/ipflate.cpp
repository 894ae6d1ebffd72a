// FlateDecode: zlib inflation, and the PNG and TIFF predictors applied row by
// row. Over an LZW feed the bytes pass through uninflated, so the predictors
// serve LZWDecode as well.
#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfilterpriv.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace {

// Decodes a source feed in stages: refill inflates a block from the source, rawRead hands those
// bytes out, and nextRow collects them into rows and undoes the predictor in place. flateRead
// chooses between the raw and the row path, and flateGetc serves single bytes directly where it
// can. Creating a feed only fills in its record; flateReset makes the buffers and the zlib state
// and must run before the first read, and flateRelease drops them again. The stages share the
// cursors outPos, outLeft, rowPos and rowAvail.
const int kInputSize = 4096;
// Must not be smaller than kInputSize, because the LZW path copies a whole input block into the
// output buffer.
const int kOutputSize = 16384;
// A predictor row longer than this is refused rather than allocated.
const int64_t kMaxRowLength = int64_t(16) << 20;

// base must stay the first member: pointers to IPFeed, IPFilterFeed and FlateFeed are cast into
// each other for the same record.
struct FlateFeed {
    IPFilterFeed base;
    z_stream zs;
    uint8_t* block; // input buffer, then output buffer
    // True from a successful reset until the release. While it is false the three buffers are null
    // and reads answer -1.
    bool active;
    bool inputEnded; // no more output will come
    // Set when the source has nothing more to give. zlib may still hold output then, so this alone
    // does not end the feed.
    bool sourceEnded;
    // Found at reset from the kind of the source. zs then only carries next_in and avail_in and
    // has no inflate state behind it.
    bool lzwSource;
    IPDecodeParms parms;
    int rowLength; // data bytes of a row
    int pixelBytes; // PNG: distance to the left neighbour
    int refillSize; // bytes asked of the source at a time
    // Predicted rows: each buffer holds the PNG type byte then rowLength bytes.
    uint8_t* row;
    // The decoded row above the current one. Both row buffers are null without a predictor.
    uint8_t* prevRow;
    int rowPos; // next data byte of the row to deliver
    int rowAvail; // data bytes in the current row
    // With outLeft, marks the decoded bytes in the output half of block that are not yet handed
    // out.
    int outPos;
    int outLeft;
};

FlateFeed* asFlate(IPFeed* feed)
{
    return reinterpret_cast<FlateFeed*>(feed);
}

// Allocator for zlib. It pairs with zfree, so what it returns must be memory that std::free
// accepts.
void* zalloc(void*, uInt items, uInt size)
{
    return olkcallocArray(static_cast<size_t>(items), size, "Zalloc");
}

void zfree(void*, void* p)
{
    std::free(p);
}

bool usesPredictor(const FlateFeed* f)
{
    return f->parms.predictor > 1;
}

// From 10 up the number itself no longer matters: the type byte in front of each row names the
// filter to undo.
bool isPNG(const FlateFeed* f)
{
    return f->parms.predictor >= 10;
}

// Produces decoded bytes into the output buffer. Returns the count, or -1 at
// the end of the data or on failure (then with the error recorded).
int refill(FlateFeed* f)
{
    // Once set, this stays until the next reset, so a failure is reported once and later calls
    // just answer -1.
    if (f->inputEnded)
        return -1;
    uint8_t* in = f->block;
    uint8_t* out = f->block + kInputSize;
    for (;;) {
        // Input is fetched only when the old block is used up, since the read overwrites the bytes
        // next_in points to.
        if (f->zs.avail_in == 0 && !f->sourceEnded) {
            int n = ipFeedRead(f->base.head.source, in, f->refillSize);
            if (n > 0) {
                // Source bytes are counted here, not decoded ones; the test for data without
                // output below depends on that.
                f->base.delivered += n;
                f->zs.next_in = in;
                f->zs.avail_in = static_cast<uInt>(n);
            } else {
                f->sourceEnded = true;
            }
        }
        int produced = 0;
        if (f->lzwSource) {
            if (f->zs.avail_in == 0) {
                f->inputEnded = true;
                return -1;
            }
            produced = static_cast<int>(f->zs.avail_in);
            std::memcpy(out, f->zs.next_in, f->zs.avail_in);
            f->zs.avail_in = 0;
        } else {
            f->zs.next_out = out;
            f->zs.avail_out = kOutputSize;
            int rc = inflate(&f->zs, Z_NO_FLUSH);
            // The unused room gives the count: 16384 offered and 6384 left means 10000 bytes
            // produced.
            produced = kOutputSize - static_cast<int>(f->zs.avail_out);
            if (rc == Z_STREAM_END) {
                // Bytes from this last call are still handed out below; only the next refill
                // answers -1. Whatever follows the zlib stream is not decoded.
                f->inputEnded = true;
            } else if (rc == Z_BUF_ERROR) {
                // No progress was possible: the source has ended before the
                // stream did, and what was decoded so far is all there is.
                // Data that ends before giving any output is an error (an
                // empty source is just empty data).
                if (f->sourceEnded && f->zs.avail_in == 0) {
                    f->inputEnded = true;
                    // f->base.produced covers earlier blocks and produced covers this call. A
                    // stream cut off after some output therefore ends quietly, while one that took
                    // in bytes and gave none is reported.
                    if (produced == 0 && f->base.produced == 0 && f->base.delivered > 0) {
                        OLK_SET_ERROR(OLK_E_SYSTEM, "ZLib Inflate: %d %s", rc, f->zs.msg ? f->zs.msg : zError(rc));
                        return -1;
                    }
                }
            } else if (rc != Z_OK) {
                f->inputEnded = true;
                // Output obtained in the same call as the error is kept and ends the data without
                // a report. A call that gave nothing reports the error, even if earlier blocks
                // gave data.
                if (produced == 0) {
                    OLK_SET_ERROR(OLK_E_SYSTEM, "ZLib Inflate: %d %s", rc, f->zs.msg ? f->zs.msg : "");
                    return -1;
                }
            } else if (produced == 0 && f->sourceEnded && f->zs.avail_in == 0) {
                // Defensive: an inflater that neither produces nor asks for more.
                f->inputEnded = true;
            }
        }
        if (produced > 0) {
            // The whole block is counted before any of it is handed out. If it would pass the
            // limit it is dropped, as outLeft is still 0.
            if (ipFilterCountOutput(&f->base, produced) < 0) {
                f->inputEnded = true;
                return -1;
            }
            f->outPos = 0;
            f->outLeft = produced;
            return produced;
        }
        // Nothing came out of this round: either the data has ended, or the loop goes on to fetch
        // more input.
        if (f->inputEnded)
            return -1;
    }
}

// Decoded bytes before any predictor; 0 at the end of the data.
int rawRead(FlateFeed* f, uint8_t* buffer, int n)
{
    int got = 0;
    while (got < n) {
        if (f->outLeft == 0 && refill(f) < 0)
            break;
        int take = f->outLeft < n - got ? f->outLeft : n - got;
        std::memcpy(buffer + got, f->block + kInputSize + f->outPos, static_cast<size_t>(take));
        f->outPos += take;
        f->outLeft -= take;
        got += take;
    }
    // A count below n means refill found the end or failed. Bytes gathered before that are still
    // returned, and the next call gives 0.
    return got;
}

// Picks the neighbour closest to left + up - upLeft, with ties going to left and then to up, as
// the PNG format fixes it. For left 10, up 20 and upLeft 12, p is 18 and the distances are 8, 2
// and 6, so up is chosen.
inline int paeth(int left, int up, int upLeft)
{
    int p = left + up - upLeft;
    int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - upLeft);
    if (pa <= pb && pa <= pc)
        return left;
    return pb <= pc ? up : upLeft;
}

// Works in place from left to right, because a byte needs its left neighbour already decoded.
// prevRow must hold the finished row above; for the first row it is all zeros.
void unfilterPNG(FlateFeed* f, uint8_t* data, int count)
{
    const uint8_t* above = f->prevRow + 1;
    int bpp = f->pixelBytes;
    switch (f->row[0]) {
    case 0: break;
    case 1:
        // The first bpp bytes have no left neighbour and stand as they are.
        for (int i = bpp; i < count; ++i)
            data[i] = static_cast<uint8_t>(data[i] + data[i - bpp]);
        break;
    case 2:
        for (int i = 0; i < count; ++i)
            data[i] = static_cast<uint8_t>(data[i] + above[i]);
        break;
    case 3:
        for (int i = 0; i < count; ++i) {
            int left = i >= bpp ? data[i - bpp] : 0;
            // The sum is an int, so it is not cut to a byte before halving: left 200 and above 100
            // give 150.
            data[i] = static_cast<uint8_t>(data[i] + ((left + above[i]) >> 1));
        }
        break;
    case 4:
        for (int i = 0; i < count; ++i) {
            int left = i >= bpp ? data[i - bpp] : 0;
            int upLeft = i >= bpp ? above[i - bpp] : 0;
            data[i] = static_cast<uint8_t>(data[i] + paeth(left, above[i], upLeft));
        }
        break;
    default:
        if (count > 0)
            data[0] = 0;
        break;
    }
}

// The TIFF horizontal predictor: each sample has the sample Colors places
// before it in the row added, modulo its range, at any depth.
void unfilterTIFF(FlateFeed* f, uint8_t* data, int count)
{
    int colors = f->parms.colors;
    int bpc = f->parms.bitsPerComponent;
    if (bpc == 8) {
        for (int i = colors; i < count; ++i)
            data[i] = static_cast<uint8_t>(data[i] + data[i - colors]);
    } else if (bpc == 16) {
        // s counts samples of two bytes, high byte first. The bound leaves out half a sample at
        // the end of a short row.
        for (int s = colors; 2 * s + 1 < count; ++s) {
            int v = (data[2 * s] << 8 | data[2 * s + 1])
                + (data[2 * (s - colors)] << 8 | data[2 * (s - colors) + 1]);
            data[2 * s] = static_cast<uint8_t>(v >> 8);
            data[2 * s + 1] = static_cast<uint8_t>(v);
        }
    } else {
        int64_t samples = int64_t(f->parms.columns) * colors;
        // A row cut short holds fewer samples than Columns says: 3 bytes at 4 bits hold 6.
        int64_t available = int64_t(count) * 8 / bpc;
        if (samples > available)
            samples = available;
        int mask = (1 << bpc) - 1;
        auto get = [&](int64_t s) {
            int64_t bit = s * bpc;
            // Samples are packed from the high bit down, and at 1, 2 or 4 bits none crosses a
            // byte. At 4 bits, sample 3 starts at bit 12, so byte 1 is shifted by 8 - 4 - 4 = 0.
            return (data[bit >> 3] >> (8 - bpc - (bit & 7))) & mask;
        };
        for (int64_t s = colors; s < samples; ++s) {
            int v = (get(s) + get(s - colors)) & mask;
            int64_t bit = s * bpc;
            int shift = static_cast<int>(8 - bpc - (bit & 7));
            uint8_t& b = data[bit >> 3];
            // Only this sample's bits are replaced; the rest of the byte belongs to its
            // neighbours.
            b = static_cast<uint8_t>((b & ~(mask << shift)) | (v << shift));
        }
    }
}

// Reads and decodes the next row; false at the end of the data.
bool nextRow(FlateFeed* f)
{
    // The two buffers trade places, so the row decoded last becomes the row above and the older
    // one is overwritten.
    uint8_t* t = f->prevRow;
    f->prevRow = f->row;
    f->row = t;
    int want = f->rowLength + (isPNG(f) ? 1 : 0);
    // The PNG type byte lands in row[0]. TIFF rows have none and start one byte further on, so the
    // data begins at row + 1 either way.
    uint8_t* target = isPNG(f) ? f->row : f->row + 1;
    int got = rawRead(f, target, want);
    if (got == 0)
        return false;
    uint8_t* data = f->row + 1;
    // A last row cut short is decoded as far as it goes. A lone type byte gives a count of 0.
    int count = isPNG(f) ? got - 1 : got;
    // Predictors 3 to 9 match neither test, and their rows pass unchanged.
    if (isPNG(f))
        unfilterPNG(f, data, count);
    else if (f->parms.predictor == 2)
        unfilterTIFF(f, data, count);
    f->rowPos = 0;
    f->rowAvail = count;
    return true;
}

int flateRead(IPFeed* feed, void* buffer, int n)
{
    FlateFeed* f = asFlate(feed);
    if (!f->active || n < 0)
        return -1;
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    if (!usesPredictor(f)) {
        got = rawRead(f, out, n);
    } else {
        while (got < n) {
            if (f->rowPos >= f->rowAvail) {
                if (!nextRow(f))
                    break;
                // Back to the test, because the new row may hold no data bytes.
                continue;
            }
            int take = f->rowAvail - f->rowPos < n - got ? f->rowAvail - f->rowPos : n - got;
            std::memcpy(out + got, f->row + 1 + f->rowPos, static_cast<size_t>(take));
            f->rowPos += take;
            got += take;
        }
    }
    // When the end is already known, the flag goes up together with the last bytes; otherwise it
    // takes another read to find out.
    if (f->inputEnded && f->outLeft == 0 && f->rowPos >= f->rowAvail)
        f->base.head.atEnd = 1;
    if (got == 0 && n > 0)
        return -1;
    return got;
}

int flateGetc(IPFeed* feed)
{
    FlateFeed* f = asFlate(feed);
    // The scanner reads a byte at a time: one already inflated is served
    // here without the block copy of a read.
    if (f->active && f->outLeft > 0 && !usesPredictor(f)) {
        uint8_t c = f->block[kInputSize + f->outPos];
        f->outPos++;
        f->outLeft--;
        if (f->inputEnded && f->outLeft == 0)
            f->base.head.atEnd = 1;
        return c;
    }
    uint8_t b;
    return flateRead(feed, &b, 1) == 1 ? b : -1;
}

// Answers from the state alone without reading, so it can say 0 although the next read finds
// nothing.
int flateEof(IPFeed* feed)
{
    FlateFeed* f = asFlate(feed);
    if (f->base.head.atEnd || !f->active)
        return 1;
    return f->inputEnded && f->outLeft == 0 && f->rowPos >= f->rowAvail;
}

// Drops the buffers and the zlib state but keeps the record, its parameters and the source link,
// so a reset can start over. A second call does nothing.
void flateRelease(IPFeed* feed)
{
    FlateFeed* f = asFlate(feed);
    if (!f->active)
        return;
    // Over an LZW source inflateInit was never called, so there is no state to end.
    if (!f->lzwSource)
        inflateEnd(&f->zs);
    std::free(f->block);
    std::free(f->row);
    std::free(f->prevRow);
    f->block = f->row = f->prevRow = nullptr;
    f->active = false;
    f->base.head.atEnd = 1;
}

int flateReset(IPFeed* feed)
{
    FlateFeed* f = asFlate(feed);
    if (f->active)
        flateRelease(feed);
    // Must come after the release, which sets this flag.
    f->base.head.atEnd = 0;
    ipFilterResetCounts(&f->base);
    // inflateInit looks at the allocators and the input fields, so they are set before it is
    // called.
    std::memset(&f->zs, 0, sizeof f->zs);
    f->zs.zalloc = zalloc;
    f->zs.zfree = zfree;
    f->block = static_cast<uint8_t*>(olkmalloc(kInputSize + kOutputSize, "Flate in/out buff"));
    if (!f->block)
        return olkGetError();
    if (usesPredictor(f)) {
        // Zeroed because the first row is decoded against a row of zeros.
        f->row = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(f->rowLength) + 5, "Flate scanline"));
        f->prevRow
            = static_cast<uint8_t*>(olkcalloc(static_cast<size_t>(f->rowLength) + 5, "Flate prevScanLine"));
        if (!f->row || !f->prevRow) {
            std::free(f->block);
            std::free(f->row);
            std::free(f->prevRow);
            f->block = f->row = f->prevRow = nullptr;
            return olkGetError();
        }
    }
    f->lzwSource = f->base.head.source && f->base.head.source->kind == IPFEED_LZW;
    if (!f->lzwSource) {
        int rc = inflateInit(&f->zs);
        if (rc != Z_OK) {
            int code = OLK_SET_ERROR(OLK_E_SYSTEM, "ZLib Inflate: %s", f->zs.msg ? f->zs.msg : zError(rc));
            std::free(f->block);
            std::free(f->row);
            std::free(f->prevRow);
            f->block = f->row = f->prevRow = nullptr;
            return code;
        }
    }
    f->active = true;
    f->inputEnded = false;
    f->sourceEnded = false;
    f->outPos = f->outLeft = 0;
    f->rowPos = f->rowAvail = 0;
    // With noReadAhead one byte is asked for at a time, so nothing behind the end of the zlib
    // stream is taken from the source.
    f->refillSize = f->base.head.noReadAhead ? 1 : kInputSize;
    return 0;
}

void flateClose(IPFeed* feed)
{
    flateRelease(feed);
    std::free(feed);
}

// Clones the source first and builds a new feed over it. The copy shares no buffers and needs its
// own reset before it can be read.
IPFeed* flateClone(IPFeed* feed)
{
    FlateFeed* f = asFlate(feed);
    IPFeed* source = ipFeedClone(f->base.head.source);
    if (!source)
        return nullptr;
    IPFeed* copy = ipFlateFeedCreateParms(source, f->base.head.lengthLimit, &f->parms);
    if (!copy) {
        ipFeedClose(source);
        return nullptr;
    }
    // Creation took the current thread's limit; the copy is to keep the one of its model.
    reinterpret_cast<IPFilterFeed*>(copy)->decodeLimit = f->base.decodeLimit;
    return copy;
}

} // namespace

IPFeed* ipFlateFeedCreateParms(IPFeed* source, int64_t lengthLimit, const IPDecodeParms* parms)
{
    IPDecodeParms p {1, 1, 8, 1, 1};
    if (parms)
        p = *parms;
    int64_t rowLength = 0;
    // The row layout is checked only when a predictor will use it.
    if (p.predictor > 1) {
        int bpc = p.bitsPerComponent;
        if (p.colors < 1 || p.colors > 32 || p.columns < 1
            || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)) {
            OLK_SET_ERROR(OLK_E_RANGE, "Invalid predictor parameters: Colors %d, BitsPerComponent %d, Columns %d",
                p.colors, bpc, p.columns);
            return nullptr;
        }
        // Rounded up to whole bytes, and computed in 64 bits because the product can pass the int
        // range. 3 colors of 4 bits in 5 columns are 60 bits, so 8 bytes.
        rowLength = (int64_t(p.colors) * bpc * p.columns + 7) / 8;
        if (rowLength > kMaxRowLength) {
            OLK_SET_ERROR(
                OLK_E_LIMIT, "Predictor rows of %lld bytes exceed the limit", static_cast<long long>(rowLength));
            return nullptr;
        }
    }
    IPFilterFeed* base
        = ipFilterFeedAlloc(sizeof(FlateFeed), "Flate Feed", IPFEED_FLATE, source, lengthLimit);
    if (!base)
        return nullptr;
    FlateFeed* f = reinterpret_cast<FlateFeed*>(base);
    f->parms = p;
    f->rowLength = static_cast<int>(rowLength);
    // PNG filters work on bytes, so a pixel smaller than a byte counts as one: 3 colors of 8 bits
    // give 3, one color of 1 bit gives 1.
    f->pixelBytes = (p.colors * p.bitsPerComponent + 7) / 8;
    if (f->pixelBytes < 1)
        f->pixelBytes = 1;
    IPFeed* head = &base->head;
    head->opClose = flateClose;
    head->opClone = flateClone;
    head->opEof = flateEof;
    head->opGetc = flateGetc;
    head->opRead = flateRead;
    head->opReset = flateReset;
    head->opRelease = flateRelease;
    return head;
}

IPFeed* ipFlateFeedCreate(IPFeed* source, int64_t lengthLimit, IPDict* parms)
{
    IPDecodeParms p;
    ipDecodeParmsRead(parms, &p);
    return ipFlateFeedCreateParms(source, lengthLimit, &p);
}
