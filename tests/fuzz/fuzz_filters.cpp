// Fuzz target: the decoding filters. The first four bytes choose a chain and
// its predictor parameters; the rest is the encoded data. Every filter, the
// image filters (fax with parameters from the same bytes, DCT, JPEG 2000,
// JBIG2) among them, also decodes the data on its own. Reads mix chunk sizes, single bytes and push
// back; a clone of the chain is read as well.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipfilters.h"
#include "ipmemfeed.h"
#include "ipsettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

enum Filter { FLATE, LZW, AHX, A85, RL, ORLEC, FILTER_COUNT };
enum ImageFilter { FAX, DCT, JPX, JBIG2, IMAGE_FILTER_COUNT };

void closeChain(IPFeed* top)
{
    while (top) {
        IPFeed* below = top->source;
        ipFeedClose(top);
        top = below;
    }
}

// Stacks one filter; on failure the chain below is left to the caller.
IPFeed* stack(IPFeed* top, int filter, const IPDecodeParms* parms, int64_t length)
{
    switch (filter) {
    case FLATE: return ipFlateFeedCreateParms(top, length, parms);
    case LZW: {
        IPFeed* lzw = ipLZWFeedCreateParms(top, parms);
        if (!lzw)
            return nullptr;
        IPFeed* flate = ipFlateFeedCreateParms(lzw, length, parms);
        if (!flate)
            ipFeedClose(lzw);
        return flate;
    }
    case AHX: return ipASCIIHexFeedCreate(top, length);
    case A85: return ipASCII85FeedCreate(top, length);
    case RL: return ipRunLengthFeedCreate(top, length);
    default: return ipOrlecDecryptFeedCreate(top, length);
    }
}

// Reads the chain to its end in a pattern chosen by mode; returns the byte count.
size_t drain(IPFeed* top, unsigned mode)
{
    if (ipFeedReset(top))
        return 0;
    static uint8_t buffer[70000];
    static const int kChunks[] = {1, 3, 16, 511, 4096, 65536};
    size_t total = 0;
    for (unsigned step = 0;; ++step) {
        int chunk = kChunks[(mode + step) % 6];
        int n;
        if (chunk == 1) {
            int c = ipFeedGetc(top);
            n = c < 0 ? -1 : 1;
            if (c >= 0 && (step & 7) == 3) {
                ipFeedUnget(top, c);
                if (ipFeedGetc(top) != c)
                    __builtin_trap();
            }
        } else {
            n = ipFeedRead(top, buffer, chunk);
            if (n > chunk)
                __builtin_trap();
        }
        if (n <= 0)
            break;
        total += static_cast<size_t>(n);
        (void)ipFeedEof(top);
        (void)ipFeedTell(top);
    }
    return total;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = false;
    if (!started) {
        olkGlobalInit();
        ipdInit();
        started = true;
    }
    if (size < 4)
        return 0;
    // Small limits keep expanding inputs fast; they are part of what is tested.
    ipSetDecodeLimit(int64_t(4) << 20);
    uint8_t select = data[0], p1 = data[1], p2 = data[2], p3 = data[3];
    const uint8_t* body = data + 4;
    size_t length = size - 4;

    static const int kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 5, 2, 12, 15};
    static const int kBits[] = {1, 2, 4, 8, 16, 8, 8, 3};
    IPDecodeParms parms;
    parms.predictor = kPredictors[p1 % 12];
    parms.colors = (p2 & 0x80) ? (p2 & 0x3f) : 1 + (p2 & 3); // sometimes out of range
    parms.bitsPerComponent = kBits[p3 & 7];
    parms.columns = (p3 >> 3) ? (p3 >> 3) * (1 + ((p2 >> 2) & 7)) : 0;
    parms.earlyChange = (p1 >> 7) & 1;

    // Each filter alone.
    for (int filter = 0; filter < FILTER_COUNT; ++filter) {
        IPFeed* bottom = ipMemFeedCreateBytes(body, length);
        if (!bottom)
            return 0;
        IPFeed* top = stack(bottom, filter, nullptr, static_cast<int64_t>(length));
        if (!top) {
            ipFeedClose(bottom);
            continue;
        }
        drain(top, select + filter);
        closeChain(top);
    }

    // Each image filter alone.
    for (int filter = 0; filter < IMAGE_FILTER_COUNT; ++filter) {
        IPFeed* bottom = ipMemFeedCreateBytes(body, length);
        if (!bottom)
            return 0;
        IPFeed* top = nullptr;
        int64_t n = static_cast<int64_t>(length);
        switch (filter) {
        case FAX: {
            IPFaxParms fax {(p2 & 3) - 1, 1 + p3 * 8, (p1 & 4) ? 1 + (p2 >> 2) : 0, static_cast<uint8_t>(p1 & 1),
                static_cast<uint8_t>((p1 >> 3) & 1), static_cast<uint8_t>((p1 >> 1) & 1)};
            top = ipFaxFeedCreateParms(bottom, n, &fax);
            break;
        }
        case DCT: top = ipDCTFeedCreate(bottom, n, nullptr); break;
        case JPX: top = ipJP2FeedCreate(bottom, n, 0, 0); break;
        default: top = ipJBIG2FeedCreate(bottom, n, nullptr); break;
        }
        if (!top) {
            ipFeedClose(bottom);
            continue;
        }
        drain(top, select + filter);
        closeChain(top);
    }

    // A chain of up to three filters with the parameters, the last one
    // predicting when it is Flate or LZW.
    IPFeed* top = ipMemFeedCreateBytes(body, length);
    if (!top)
        return 0;
    int count = 1 + (select & 3) % 3;
    for (int i = 0; i < count; ++i) {
        int filter = (select >> (2 + 2 * i)) % FILTER_COUNT;
        if (i == count - 1 && (p1 & 0x40))
            filter = (p1 & 0x20) ? LZW : FLATE;
        IPFeed* next = stack(top, filter, i == count - 1 ? &parms : nullptr, static_cast<int64_t>(length));
        if (!next)
            break;
        top = next;
    }
    size_t first = drain(top, select);
    IPFeed* clone = ipFeedClone(top);
    if (clone) {
        // The clone decodes the same bytes on its own.
        if (drain(clone, select + 1) != first && ipGetDecodeLimit() > int64_t(first))
            __builtin_trap();
        closeChain(clone);
    }
    // Released and read again from the start.
    for (IPFeed* f = top; f; f = f->source)
        ipFeedRelease(f);
    drain(top, select + 2);
    closeChain(top);
    olkClearError();
    return 0;
}
