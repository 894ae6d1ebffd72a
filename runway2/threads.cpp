// Article threads for export. A thread is gathered bead by bead: each run of
// beads on one page takes the page's galleys, tables and pictures lying in
// them, sorts each bead's items top down and links them after the items
// gathered so far into one article chain. The chain is exactly the gathered
// items: whatever chains analysis left on them is cut first, so output
// follows the thread and nothing outside it.
#include "runway2/threads.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olkprogress.h"
#include "global/geometry/quad.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipannot.h"
#include "ipdoc.h"
#include "ipthread.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/tableanal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

// Room of a thread information value, in bytes before the terminator.
constexpr int kInfoLimit = 398;

// The beads of a thread from its first along the chain, each once: the walk
// ends where the chain ends, leaves the beads (an object that is no bead),
// or comes back to a bead already met (the first or any other).
std::vector<IPDict*> threadBeads(IPDict* thread)
{
    std::vector<IPDict*> beads;
    std::unordered_set<IPDict*> seen;
    for (IPDict* bead = thread ? ipThreadGetFirstBead(thread) : nullptr; bead && seen.insert(bead).second;
         bead = ipBeadGetNext(bead))
        beads.push_back(bead);
    return beads;
}

// The thread at the index, or null with 19 "Doc has only %d threads".
IPDict* threadAt(OLKDoc* doc, int index)
{
    int count = olkDocGetThreadCount(doc);
    if (index < 0 || index >= count) {
        OLK_SET_ERROR(OLK_E_RANGE, "Doc has only %d threads", count);
        return nullptr;
    }
    IPDict* thread = ipDocGetThread(doc->ipDoc, index);
    if (!thread && !olkGetError())
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Thread not a dictionary");
    return thread;
}

// One gathering: the thread's beads, the items taken so far (in order) and
// the pages it holds a use of.
struct Gathering {
    OLKDoc* doc = nullptr;
    std::vector<IPDict*> beads;
    std::vector<DItem*> items;
    std::unordered_set<const DItem*> taken;
    GalleyItem* lastGalley = nullptr;
    std::vector<OLKPage*> held;
    // Analysis of the page is under way (the analysis step): the page is
    // taken as it stands.
    bool duringAnalysis = false;
};

// The bead's rectangle in the page's analysis space; false when it has none.
bool beadRect(OLKPage* page, IPDict* bead, OLKRect* out)
{
    OLKRect r {};
    if (ipAnnotGetRect(bead, &r)) {
        olkClearError();
        return false;
    }
    r = rectNormalised(&r);
    if (page->quadSpace)
        rectRotateForPage(page->quadSpace, &r);
    *out = rectNormalised(&r);
    return true;
}

// Takes an item out of any chain it is in, so that the article chain alone
// decides what follows it.
void detachItem(DItem* item)
{
    item->next = nullptr;
    if (item->kind != DITEM_GALLEY)
        return;
    auto* g = static_cast<GalleyItem*>(item);
    if (g->chainPrev && g->chainPrev->chainNext == g)
        g->chainPrev->chainNext = nullptr;
    if (g->chainNext && g->chainNext->chainPrev == g)
        g->chainNext->chainPrev = nullptr;
    g->chainPrev = nullptr;
    g->chainNext = nullptr;
}

void clearPageMarks(OLKPage* page)
{
    if (GalleyInfo* info = page->galleyInfo)
        for (int i = 0; info->galleys && i < info->galleyCount; i++)
            if (info->galleys[i])
                info->galleys[i]->output = 0;
    for (TableItem* t = page->tables; t; t = t->nextTable)
        t->output = 0;
    for (PictureInfo* p = page->pictures; p; p = p->nextPicture)
        p->output = 0;
}

// The items of one bead not taken yet, in item order, linked after the
// article so far. 0 or 4.
int gatherBead(Gathering& g, OLKPage* page, const OLKRect* rect)
{
    OLKBuffer* buffer = olkBufferCreate();
    if (!buffer)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Gathering article beads");
    int n = collectGalleysInRect(buffer, page, rect);
    n += collectTablesInRect(buffer, page, rect);
    n += collectPicturesInRect(buffer, page, rect);
    auto** found = static_cast<DItem**>(olkBufferGetData(buffer));
    std::vector<DItem*> fresh;
    for (int i = 0; found && i < n; i++)
        if (found[i] && g.taken.insert(found[i]).second)
            fresh.push_back(found[i]);
    olkBufferFree(buffer);
    std::stable_sort(fresh.begin(), fresh.end(),
        [](const DItem* a, const DItem* b) { return olkThreadCompareItems(a, b) < 0; });
    for (DItem* item : fresh)
        detachItem(item);
    g.lastGalley = linkItemChain(fresh.data(), static_cast<int>(fresh.size()), g.lastGalley);
    g.items.insert(g.items.end(), fresh.begin(), fresh.end());
    return 0;
}

// The beads from position `at` on while they lie on the page; *next receives
// the position of the first bead past them. 0 or the code.
int gatherPageBeads(Gathering& g, OLKPage* page, size_t at, size_t* next)
{
    *next = at + 1;
    if (!g.duringAnalysis) {
        page->threadOrdered = 1;
        if (int rc = olkPageAnalyse(page))
            return rc;
        if (int rc = tablesFromStructures(page))
            return rc;
    }
    clearPageMarks(page);
    Runway* engine = g.doc->engine;
    OLKProgress* progress = engine ? runwayGetProgress(engine) : nullptr;
    size_t i = at;
    for (; i < g.beads.size(); i++) {
        IPDict* bead = g.beads[i];
        if (i > at && ipBeadGetPageIndex(bead) != page->pageIndex)
            break;
        OLKRect rect;
        if (!beadRect(page, bead, &rect))
            continue;
        if (olkProgressMessage(progress, 1, ipGStr("Gathering article beads...%d"), static_cast<int>(i + 1)))
            return olkErrorOr(OLK_E_CANCEL);
        if (int rc = gatherBead(g, page, &rect))
            return rc;
    }
    *next = i;
    return 0;
}

// The document's page for the gathering: one use of it is held until the
// gathering ends.
OLKPage* holdPage(Gathering& g, int index)
{
    for (OLKPage* page : g.held)
        if (page->pageIndex == index && g.doc->pageMap[index] == page)
            return page;
    OLKPage* page = olkDocGetPage(g.doc, index);
    if (page)
        g.held.push_back(page);
    return page;
}

// The pages' uses given back where another holder keeps the page; a page
// only the gathering holds stays loaded (its items are in the display list)
// until the document's pages are freed.
void releasePages(Gathering& g)
{
    for (OLKPage* page : g.held)
        if (olkPageGetUseCount(page) > 1)
            olkPageFree(page);
    g.held.clear();
}

// Paragraphs that go on from one galley of the article into the next are
// marked on every page the article passes through.
void spanArticle(const Gathering& g)
{
    std::vector<OLKPage*> pages;
    for (const DItem* item : g.items)
        if (item->kind == DITEM_GALLEY && std::find(pages.begin(), pages.end(), item->page) == pages.end())
            pages.push_back(item->page);
    for (OLKPage* page : pages) {
        // A chain list that cannot be rebuilt keeps the old one.
        if (identifyGalleyChains(page))
            olkClearError();
        spanGalleyChains(page);
    }
}

int gatherThread(OLKDoc* doc, int index, IPDict* thread, Gathering& g)
{
    Runway* engine = doc->engine;
    g.doc = doc;
    g.beads = threadBeads(thread);
    if (g.beads.empty())
        return 0;
    if (int rc = olkThreadPreparePages(doc, index))
        return rc;
    int rc = 0;
    for (size_t at = 0; at < g.beads.size() && !rc;) {
        int pageIndex = ipBeadGetPageIndex(g.beads[at]);
        if (pageIndex < 0 || pageIndex >= olkDocGetNumPages(doc)) {
            // A bead on no page of the document shows nothing.
            olkClearError();
            at++;
            continue;
        }
        OLKPage* page = holdPage(g, pageIndex);
        if (!page) {
            rc = olkErrorOr(OLK_E_NO_SUCH_OBJECT);
            break;
        }
        size_t next = at + 1;
        rc = gatherPageBeads(g, page, at, &next);
        at = next;
    }
    if (!rc) {
        spanArticle(g);
        rc = runwayAppendDisplayItems(engine, g.items.data(), static_cast<int>(g.items.size()));
    }
    releasePages(g);
    return rc;
}

// ---------------------------------------------------------------------------
// Macros

struct ThreadInfo {
    Runway* engine;
    int row; // of kInfoRows, -1 none
};

const struct {
    const char* macro;
    const char* key;
} kInfoRows[] = {
    {"THREAD", "Title"},
    {"THREAD_TITLE", "Title"},
    {"THREAD_SUBJECT", "Subject"},
    {"THREAD_AUTHOR", "Author"},
    {"THREAD_KEY", "Keywords"},
};

int threadInfoMatch(const IChar* name, void* data)
{
    auto* info = static_cast<ThreadInfo*>(data);
    if (!info || !name)
        return 0;
    info->row = -1;
    char text[100];
    if (istrtoc(text, sizeof text, name))
        return 0;
    for (int i = 0; i < static_cast<int>(sizeof kInfoRows / sizeof kInfoRows[0]); i++)
        if (std::strcmp(text, kInfoRows[i].macro) == 0) {
            info->row = i;
            return 1;
        }
    return 0;
}

int threadInfoWrite(IChar** position, IChar* limit, void* data)
{
    auto* info = static_cast<ThreadInfo*>(data);
    if (!info || info->row < 0)
        return OLK_SET_ERROR(OLK_E_UNKNOWN_MACRO, "Unknown thread macro");
    const char* macro = kInfoRows[info->row].macro;
    const char* key = kInfoRows[info->row].key;
    OLKDoc* doc = info->engine ? info->engine->currentDoc : nullptr;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active document", macro);
    // No thread is being written: the value is empty.
    int index = doc->currentThread;
    if (index < 0 || index >= olkDocGetThreadCount(doc))
        return 0;
    IPDict* thread = ipDocGetThread(doc->ipDoc, index);
    IChar value[kInfoLimit + 1] = {0};
    int n = thread ? ipThreadGetiInfo(thread, key, value, kInfoLimit) : 0;
    olkClearError();
    if (n <= 0)
        return 0;
    if (limit - *position < n + 1)
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "%s macro", key);
    std::memcpy(*position, value, static_cast<size_t>(n) * sizeof(IChar));
    *position += n;
    **position = 0;
    return 0;
}

int threadInfoExpand(IChar** position, IChar* limit, int, IChar**, void* data)
{
    return threadInfoWrite(position, limit, data);
}

int threadIdMatch(const IChar* name, void*)
{
    return name && istrcmpc(name, "THREAD_ID") == 0;
}

int threadIdWrite(Runway* engine, IChar** position, IChar* limit, long offset)
{
    OLKDoc* doc = engine ? engine->currentDoc : nullptr;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "%s macro out of scope, no active document", "THREAD_ID");
    if (doc->currentThread < 0)
        return OLK_SET_ERROR(OLK_E_NOT_IN_SCOPE, "No Currently Active Thread!");
    if (limit - *position < 22)
        return OLK_SET_ERROR_RAW(OLK_E_BUFFER_TOO_SMALL, "%s", "");
    long number = static_cast<long>(doc->currentThread) + offset + 1;
    if (number < 1)
        number = 1;
    char text[32];
    int n = std::snprintf(text, sizeof text, "%02ld", number);
    for (int i = 0; i < n; i++)
        (*position)[i] = static_cast<IChar>(text[i]);
    *position += n;
    **position = 0;
    return 0;
}

int threadIdGenerate(IChar** position, IChar* limit, void* data)
{
    return threadIdWrite(static_cast<Runway*>(data), position, limit, 0);
}

int threadIdExpand(IChar** position, IChar* limit, int argc, IChar** argv, void* data)
{
    if (argc > 1)
        return OLK_SET_ERROR(OLK_E_TOO_MANY_ARGUMENTS, "Too many arguments for THREAD_ID macro");
    long offset = 0;
    if (argc == 1 && argv && argv[0]) {
        // A decimal integer from at most 19 units; anything else counts 0.
        char digits[20] = {0};
        int n = 0;
        for (const IChar* u = argv[0]; *u && n < 19; u++)
            digits[n++] = *u < 128 ? static_cast<char>(*u) : '?';
        offset = std::strtol(digits, nullptr, 10);
        // The sum stays within what the number can hold.
        offset = std::clamp(offset, -(1L << 40), 1L << 40);
    }
    return threadIdWrite(static_cast<Runway*>(data), position, limit, offset);
}

} // namespace

int olkThreadCompareItems(const DItem* a, const DItem* b)
{
    if (a->rect.top != b->rect.top)
        return a->rect.top > b->rect.top ? -1 : 1;
    if (a->rect.bottom != b->rect.bottom)
        return a->rect.bottom > b->rect.bottom ? -1 : 1;
    return 0;
}

int olkThreadGather(OLKDoc* doc, int threadIndex)
{
    if (!doc || !doc->engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No document for the thread");
    IPDict* thread = threadAt(doc, threadIndex);
    if (!thread)
        return olkErrorOr(OLK_E_RANGE);
    Runway* engine = doc->engine;
    engine->threadOutputActive = 1;
    doc->currentThread = threadIndex;
    runwayResetDisplayList(engine);
    Gathering g;
    return gatherThread(doc, threadIndex, thread, g);
}

int olkThreadOutput(OLKDoc* doc, OLKStyle* style, int threadIndex)
{
    if (!doc || !doc->engine || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkThreadOutput");
    Runway* engine = doc->engine;
    runwaySetCurrentDoc(engine, doc);
    int rc = olkThreadGather(doc, threadIndex);
    runwayClearDisplayMarks(engine);
    if (olkProgressMessage(runwayGetProgress(engine), 1, "%s", ipGStr("Outputting text")) && !rc)
        rc = olkErrorOr(OLK_E_CANCEL);
    if (!rc) {
        rc = olkOutputSection(doc, style, SECTION_THREAD, 1);
        if (!rc)
            rc = runwayOutputDisplayList(engine, style);
        if (!rc)
            rc = olkOutputSection(doc, style, SECTION_THREAD, 0);
    }
    // The pages go: keep the first error across the clean-up.
    OLKErrorState error;
    olkErrorSave(&error);
    runwayClearDisplayMarks(engine);
    engine->threadOutputActive = 0;
    runwayResetDisplayList(engine);
    olkDocFreePages(doc);
    olkErrorRestore(&error);
    return rc;
}

PictureInfo** olkThreadGetImages(OLKDoc* doc, int threadIndex, int* count)
{
    if (count)
        *count = 0;
    if (!doc || !doc->engine) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkThreadGetImages");
        return nullptr;
    }
    Runway* engine = doc->engine;
    int rc = olkThreadGather(doc, threadIndex);
    runwayClearDisplayMarks(engine);
    engine->threadOutputActive = 0;
    std::vector<PictureInfo*> pictures;
    for (int i = 0; !rc && i < engine->displayCount; i++)
        if (engine->displayList[i] && engine->displayList[i]->kind == DITEM_PICTURE)
            pictures.push_back(static_cast<PictureInfo*>(engine->displayList[i]));
    // The list would outlive the pages its items belong to.
    runwayResetDisplayList(engine);
    if (rc || pictures.empty())
        return nullptr;
    auto** out = static_cast<PictureInfo**>(
        olkcallocArray(pictures.size(), sizeof(PictureInfo*), "Thread Image array"));
    if (!out) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for thread image store");
        return nullptr;
    }
    std::copy(pictures.begin(), pictures.end(), out);
    if (count)
        *count = static_cast<int>(pictures.size());
    return out;
}

int* olkThreadListForPage(OLKDoc* doc, int pageIndex, int* count)
{
    if (count)
        *count = 0;
    int threads = olkDocGetThreadCount(doc);
    std::vector<int> found;
    for (int t = 0; t < threads; t++) {
        IPDict* thread = ipDocGetThread(doc->ipDoc, t);
        IPDict* first = thread ? ipThreadGetFirstBead(thread) : nullptr;
        if (first && ipBeadGetPageIndex(first) == pageIndex)
            found.push_back(t);
    }
    olkClearError();
    if (found.empty())
        return nullptr;
    auto* out = static_cast<int*>(olkcallocArray(found.size(), sizeof(int), "Thread list"));
    if (!out) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No room for thread list");
        return nullptr;
    }
    std::copy(found.begin(), found.end(), out);
    if (count)
        *count = static_cast<int>(found.size());
    return out;
}

int olkThreadGetInfo(OLKDoc* doc, int threadIndex, char* buffer, const char* key)
{
    if (buffer)
        *buffer = 0;
    IPDict* thread = doc ? threadAt(doc, threadIndex) : nullptr;
    if (!thread)
        return -1;
    if (!buffer || !key)
        return 0;
    IChar value[kInfoLimit + 1] = {0};
    int n = ipThreadGetiInfo(thread, key, value, kInfoLimit);
    olkClearError();
    if (n <= 0)
        return 0;
    istrtoUTF8(buffer, kInfoLimit + 1, value);
    return static_cast<int>(std::strlen(buffer));
}

int olkThreadGetTitle(OLKDoc* doc, int threadIndex, char* buffer)
{
    return olkThreadGetInfo(doc, threadIndex, buffer, "Title");
}

int olkThreadPreparePages(OLKDoc* doc, int threadIndex)
{
    if (!doc)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkThreadPreparePages");
    IPDict* thread = threadAt(doc, threadIndex);
    if (!thread)
        return olkErrorOr(OLK_E_RANGE);
    std::vector<int> pages;
    for (IPDict* bead : threadBeads(thread)) {
        int index = ipBeadGetPageIndex(bead);
        if (index >= 0 && index < olkDocGetNumPages(doc) && std::find(pages.begin(), pages.end(), index) == pages.end())
            pages.push_back(index);
    }
    olkClearError();
    for (int index : pages)
        if (int rc = olkDocGatherPageStats(doc, index))
            return rc;
    olkDocComputeFontStats(doc);
    return 0;
}

int olkPageAssignThreadBeads(OLKPage* page)
{
    if (!page || !page->doc || !page->doc->ipDoc)
        return 0;
    OLKDoc* doc = page->doc;
    if (olkPageFeatures(page) & OLK_FEATURE_NO_SORTING)
        return 0;
    int threads = olkDocGetThreadCount(doc);
    // One record over every thread: an item goes into the first thread whose
    // beads hold it.
    Gathering g;
    g.doc = doc;
    g.duringAnalysis = true;
    for (int t = 0; t < threads; t++) {
        g.beads = threadBeads(ipDocGetThread(doc->ipDoc, t));
        olkClearError();
        g.lastGalley = nullptr;
        size_t at = 0;
        while (at < g.beads.size() && ipBeadGetPageIndex(g.beads[at]) != page->pageIndex)
            at++;
        if (at == g.beads.size())
            continue;
        size_t firstItem = g.items.size();
        size_t next = at;
        if (int rc = gatherPageBeads(g, page, at, &next))
            return rc;
        clearOutputMarks(g.items.data() + firstItem, static_cast<int>(g.items.size() - firstItem));
    }
    return 0;
}

int runwayRegisterThreadMacros(Runway* engine)
{
    if (!engine || !engine->srep)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "runwayRegisterThreadMacros");
    auto* info = static_cast<ThreadInfo*>(olkcalloc(sizeof(ThreadInfo), "ThreadInfo"));
    if (!info)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ThreadInfo");
    info->engine = engine;
    info->row = -1;
    SrepTarget* family = srepCreateTarget(threadInfoMatch, threadInfoWrite, threadInfoExpand, info);
    if (!family) {
        std::free(info);
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ThreadInfo");
    }
    if (int rc = srepAddTarget(engine->srep, family)) {
        std::free(family);
        std::free(info);
        return rc;
    }
    // The engine is shared, not the macro engine's to free.
    SrepTarget* id = srepCreateTarget(threadIdMatch, threadIdGenerate, threadIdExpand, engine);
    if (!id)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ThreadInfo");
    id->ownsData = 0;
    if (int rc = srepAddTarget(engine->srep, id)) {
        std::free(id);
        return rc;
    }
    return 0;
}
