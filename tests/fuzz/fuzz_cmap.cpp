// Fuzz target: arbitrary bytes read as a CMap stream (once as an embedded
// Encoding CMap, once as a ToUnicode CMap), then every lookup asked of the
// result: code lengths, mapped tests, code to text, reverse lookups, case
// duplicates, the chain's use counts at the document's release.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipcmap.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfilefeed.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipparsecontext.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// A budget that keeps slow inputs short; the loops it stops are what it is for.
constexpr int64_t kOperatorBudget = 200000;

void exercise(IPCMap* cmap, IPFont* font, const uint8_t* data, size_t size)
{
    for (int b = 0; b < 256; b += 17)
        ipCMapCodeLength(cmap, b);
    IChar text[100];
    for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
        uint32_t code = static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
        ipCMapIsMapped(cmap, code);
        ipCMapLookup(cmap, font, text, 99, code);
        ipCMapLookup(cmap, font, text, 1, code);
    }
    ipCMapLookup(cmap, font, text, 9, 0xFFFFFFFFu);
    ipCMapHasCaseDuplicates(cmap, font);
    ipCMapReverseMap(cmap, font, 0x41);
    int32_t codes[21];
    for (int32_t& c : codes)
        c = -1;
    ipCMapReverseMapAll(cmap, font, 0x20, codes);
    int32_t list[21] = {0x41, 0x61, 0xFB01, -1};
    for (int i = 4; i < 21; i++)
        list[i] = -1;
    ipCMapReverseMapArray(cmap, font, list);
    ipCMapSetCodeValue(cmap, 0x41, 0x42);
    ipCMapReverseMapSet(cmap, 0x43, 0x43);
    ipCMapIsUCS(cmap);
    ipCMapGetMark(cmap);
}

void readAs(IPDoc* doc, IPFont* font, const uint8_t* data, size_t size, int toUnicode)
{
    IPFeed* feed = ipMemFeedCreateBytes(data, size);
    IPStream* stream = feed ? ipStreamCreate(doc, doc->arena) : nullptr;
    if (!stream) {
        ipFeedClose(feed);
        return;
    }
    ipStreamSetFeed(stream, feed);
    ipParseContextSetBudget(ipDocGetCMapContext(doc), kOperatorBudget, 0);
    IPCMap* cmap = ipDocReadCMapStream(doc, stream, toUnicode);
    if (cmap) {
        exercise(cmap, font, data, size);
        ipCMapFree(cmap);
    }
    ipFeedClose(feed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    if (IPDoc* doc = ipDocCreateEmpty()) {
        IPFont font {};
        font.caseRepair = 1;
        font.encoding = IP_FONT_ENC_WINANSI;
        font.dict = ipDictCreate(doc);
        readAs(doc, &font, data, size, 0);
        readAs(doc, &font, data, size, 1);
        ipDocFree(doc);
    }
    ipdTerm();
    olkClearError();
    return 0;
}
