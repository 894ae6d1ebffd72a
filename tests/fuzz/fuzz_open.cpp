// Fuzz target: opens a document from arbitrary bytes (written to a private
// temporary file, since documents read their file through file feeds) and
// loads every object the cross-reference lists, decoding each stream, then
// walks the page tree again and reads the navigation: the outline with each
// item's destination, the open action, page labels, article threads and
// resource pages (read at open). A label edit follows, since it flattens a
// label tree with Kids first. The thread's user password is "user", so the
// encrypted seeds open too.
#include "fuzz_support.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipbookmarks.h"
#include "ipd.h"
#include "ipdest.h"
#include "ipdoc.h"
#include "ipfilters.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ipopenaction.h"
#include "ippage.h"
#include "ippagelabel.h"
#include "ipsettings.h"
#include "ipthread.h"
#include "ipxref.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

int countPage(IPDoc*, IPObj*, void* data)
{
    ++*static_cast<int*>(data);
    return 0;
}

void loadEverything(IPDoc* doc)
{
    char buffer[4096];
    for (int i = 1; i < ipXRefGetCount(doc); i++) {
        uint32_t ref = ipXRefGetRef(doc, i);
        IPObj* value = ref ? ipDocResolveRef(doc, ref) : nullptr;
        if (value && value->type == IPOBJ_STREAM) {
            IPStream* stream = value->v.stream;
            if (ipStreamRewind(stream) == 0)
                while (ipStreamRead(stream, buffer, sizeof buffer) > 0) {
                }
            ipStreamCloseFiles(stream);
        }
        olkClearError();
    }
    int pages = 0;
    ipDocWalkPagesTree(doc, countPage, &pages);
}

void readNavigation(IPDoc* doc)
{
    int count = 0;
    if (IPOutlineItem* items = ipDocListOutline(doc, &count)) {
        char title[IP_BOOKMARK_TITLE_SIZE];
        for (int i = 0; i < count; i++) {
            IPObj value {};
            value.type = IPOBJ_DICT;
            value.v.dict = items[i].item;
            ipBookmarkGetTitleUTF8(&value, title);
            ViewDest dest;
            viewDestFromItem(doc, items[i].item, &dest);
            olkClearError();
        }
        std::free(items);
    }
    int page = 0, kind = 0, mode = 0;
    float zoom = 0;
    ipDocGetOpenActionInfo(doc, &page, &kind, &zoom, &mode);
    // Labels of the first pages, and of pages past the end.
    for (int i = 0; i < std::min(doc->pageCount, 16) + 2; i++)
        std::free(ipDocGetPageLabelText(doc, i));
    for (int t = 0, threads = std::min(ipDocGetThreadCount(doc), 16); t < threads; t++) {
        IPDict* thread = ipDocGetThread(doc, t);
        ipThreadGetBeadCount(thread);
        int seen = 0;
        for (IPDict* bead = ipThreadGetFirstBead(thread); bead && seen < 64; bead = ipBeadGetNext(bead), seen++)
            ipBeadGetPageIndex(bead);
    }
    olkClearError();
    ipDocSetPageLabel(doc, 1, 3, nullptr, "r");
    olkClearError();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool started = olkGlobalInit() != nullptr;
    if (!started || ipdInit() != 0)
        return 0;
    // Streams of fuzzed files decode to little; the limit is what keeps bombs short.
    ipSetDecodeLimit(int64_t(4) << 20);
    ipSetUserPassword("user", 4);
    std::string path = fuzzing::writeInput("input.pdf", data, size);
    if (IPDoc* doc = path.empty() ? nullptr : ipDocCreate(path.c_str())) {
        loadEverything(doc);
        readNavigation(doc);
        ipDocFree(doc);
    }
    ipdTerm();
    olkClearError();
    return 0;
}
