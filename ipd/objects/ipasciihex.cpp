// ASCIIHexDecode: pairs of hexadecimal digits, white space anywhere, ">" at the end.
#include "global/text/utils.h"
#include "ipfilterpriv.h"

#include <cstdlib>

namespace {

// Decoding keeps no buffer: each hexGetc call turns one pair of digits into one byte, so the flag
// is the only state added to the base. The base has to stay the first member, because asHex casts
// the plain feed pointer straight to this type.
struct HexFeed {
    IPFilterFeed base;
    bool endAfterThis; // the data end once the byte being decoded is out
};

HexFeed* asHex(IPFeed* feed)
{
    return reinterpret_cast<HexFeed*>(feed);
}

// A byte that is neither a digit, white space nor ">" ends the data as ">" does.
int hexGetc(IPFeed* feed)
{
    HexFeed* f = asHex(feed);
    IPFeed* source = f->base.head.source;
    if (f->endAfterThis) {
        f->base.head.atEnd = 1;
        return -1;
    }
    int high = olkHexDigitValue(ipFilterNextSignificant(source));
    // The end of the source, ">" and a stray byte all arrive here as a negative digit value,
    // before any byte was begun, so nothing is delivered.
    if (high < 0) {
        f->base.head.atEnd = 1;
        return -1;
    }
    int low = olkHexDigitValue(ipFilterNextSignificant(source));
    // A lone last digit counts as the high half with 0 after it: "4>" gives 0x40, and the next
    // call reports the end.
    if (low < 0) {
        low = 0;
        f->endAfterThis = true;
    } else {
        // Looking one byte past the pair lets hexEof tell the truth right after the last byte. For
        // "41>" the ">" is consumed here and 0x41 is still returned; any other byte goes back, as
        // it may be the next high digit.
        int c = ipFilterNextSignificant(source);
        if (c < 0 || c == '>')
            f->endAfterThis = true;
        else
            ipFeedUnget(source, c);
    }
    f->base.delivered++;
    return high << 4 | low;
}

int hexRead(IPFeed* feed, void* buffer, int n)
{
    auto* out = static_cast<uint8_t*>(buffer);
    int got = 0;
    while (got < n) {
        int c = hexGetc(feed);
        if (c < 0)
            break;
        out[got++] = static_cast<uint8_t>(c);
    }
    // A short count is a success; -1 means that bytes were asked for and none were left.
    return got == 0 && n > 0 ? -1 : got;
}

int hexEof(IPFeed* feed)
{
    HexFeed* f = asHex(feed);
    // A length limit of 0 or less means no limit.
    return f->base.head.atEnd || f->endAfterThis
        || (f->base.head.lengthLimit > 0 && f->base.delivered >= f->base.head.lengthLimit);
}

int hexReset(IPFeed* feed)
{
    HexFeed* f = asHex(feed);
    f->endAfterThis = false;
    ipFilterResetCounts(&f->base);
    return 0;
}

void hexClose(IPFeed* feed)
{
    std::free(feed);
}

IPFeed* hexClone(IPFeed* feed)
{
    IPFeed* source = ipFeedClone(feed->source);
    if (!source)
        return nullptr;
    IPFeed* copy = ipASCIIHexFeedCreate(source, feed->lengthLimit);
    // A failed create leaves the cloned source with this function, which must close it.
    if (!copy)
        ipFeedClose(source);
    return copy;
}

} // namespace

IPFeed* ipASCIIHexFeedCreate(IPFeed* source, int64_t lengthLimit)
{
    IPFilterFeed* base
        = ipFilterFeedAlloc(sizeof(HexFeed), "ASCIIHex feed", IPFEED_ASCIIHEX, source, lengthLimit);
    if (!base)
        return nullptr;
    IPFeed* head = &base->head;
    head->opClose = hexClose;
    head->opClone = hexClone;
    head->opEof = hexEof;
    head->opGetc = hexGetc;
    head->opRead = hexRead;
    head->opReset = hexReset;
    return head;
}
