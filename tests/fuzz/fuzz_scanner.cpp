// Fuzz target: the token scanner and the interpreter over arbitrary bytes, read
// as a sequence of file objects (object syntax, one run per object, the first
// error ending a run) and then as page content (keep-going).
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfilefeed.h"
#include "ipfstream.h"
#include "ipmemfeed.h"
#include "ipparsecontext.h"

#include <cstddef>
#include <cstdint>

namespace {

// A budget that keeps slow inputs short; the loops it stops are what it is for.
constexpr int64_t kOperatorBudget = 200000;

void readAll(IPDoc* doc, const uint8_t* data, size_t size, int kind, int keepGoing)
{
    IPFeed* feed = ipMemFeedCreateBytes(data, size);
    IPStream* stream = feed ? ipStreamCreate(doc, doc->arena) : nullptr;
    if (!stream) {
        ipFeedClose(feed);
        return;
    }
    ipStreamSetFeed(stream, feed);
    IPParseContext* ctx = ipDocGetParseContext(doc);
    ipParseContextSetBudget(ctx, kOperatorBudget, 0);
    int old = ipParseContextSetKind(ctx, kind);
    // Each run reads one object (or the whole content); go on while it moves.
    for (int runs = 0; runs < 100000 && !ipFeedEof(feed); runs++) {
        int64_t before = ipFeedTell(feed);
        ipParseContextResetStacks(ctx);
        ipParseStream(ctx, stream, keepGoing);
        if (ipFeedTell(feed) == before)
            break;
    }
    ipParseContextSetKind(ctx, old);
    ipParseContextReset(ctx);
    ipFeedClose(feed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    if (IPDoc* doc = ipDocCreateEmpty()) {
        readAll(doc, data, size, IP_PARSE_OBJECTS, 0);
        readAll(doc, data, size, IP_PARSE_CONTENT, 1);
        ipDocFree(doc);
    }
    ipdTerm();
    olkClearError();
    return 0;
}
