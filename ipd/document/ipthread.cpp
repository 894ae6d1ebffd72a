// Article threads.
#include "ipthread.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipgstate.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipstring.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// A bead may be followed: a dictionary whose Type is absent or Bead.
bool isBead(IPDict* d)
{
    // A missing entry arrives here as null and is refused, so beadAt can pass on whatever it
    // looked up.
    if (!d)
        return false;
    IPObj* type = ipDictGetQuietStr(d, "Type", -1);
    // Only an absent Type gets the benefit of the doubt. One that is present but is not a name, or
    // names something else, refuses the dictionary.
    return !type || (type->type == IPOBJ_NAME && std::strcmp(ipNameGetStr(type->v.name), "Bead") == 0);
}

IPDict* beadAt(IPDict* d, const char* key)
{
    IPDict* b = d ? ipDictGetQuietDict(d, key) : nullptr;
    return isBead(b) ? b : nullptr;
}

// The beads of a thread from F along N, each once.
std::vector<IPDict*> ring(IPDict* thread)
{
    std::vector<IPDict*> out;
    std::unordered_set<IPDict*> seen;
    // The walk ends at a missing link, at one that is not a bead, or at a bead met before. A
    // closed ring A, B, C, A gives three beads, and so does a broken one where C leads back to B.
    for (IPDict* b = beadAt(thread, "F"); b && seen.insert(b).second; b = beadAt(b, "N"))
        out.push_back(b);
    return out;
}

IPArray* threadsArray(IPDoc* doc)
{
    return doc && doc->catalog ? ipDictGetQuietArray(doc->catalog, "Threads") : nullptr;
}

// Stores the target under the key as a reference, never as a direct value, because beads, threads
// and pages point at one another in circles. Returns 0 or the error.
int putIndirectRef(IPDict* dict, const char* key, IPDict* target)
{
    uint32_t ref = ipDictGetObjRef(target);
    IPDoc* doc = ipDictGetDoc(target);
    // A target without an object number is made indirect first, and its number is then read again.
    // With no document to hold it, the call fails.
    if (!ref && !(doc && ipDictMakeIndirect(doc, target) && (ref = ipDictGetObjRef(target))))
        return olkErrorOr(OLK_E_CREATE_FAILED);
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetRef(ref, &v));
}

// Takes a bead out of its page's B array (an element matches by reference or
// as the same dictionary).
void removeFromPage(IPDict* bead)
{
    IPDict* page = ipDictGetQuietDict(bead, "P");
    IPArray* b = page ? ipDictGetQuietArray(page, "B") : nullptr;
    if (!b)
        return;
    uint32_t ref = ipDictGetObjRef(bead);
    for (int i = 0; i < b->count; i++) {
        const IPObj& item = b->items[i];
        // References are compared by object number alone. A bead that has no reference of its own
        // can match only a dictionary held directly in the array.
        bool match = item.type == IPOBJ_REF ? ref && ipRefNumber(item.v.ref) == ipRefNumber(ref)
                                            : item.type == IPOBJ_DICT && item.v.dict == bead;
        if (match) {
            // At most one entry goes. The loop ends with the deletion, so the index is not used
            // again on the changed array.
            ipArrayDelete(b, i);
            return;
        }
    }
}

// A new bead on the page: P, T, V and N itself, R; listed in the page's B.
IPDict* beadCreate(IPDict* thread, IPPage* page, const OLKRect* rect)
{
    IPDoc* doc = ipPageGetDoc(page);
    IPDict* pageDict = ipPageGetDict(page);
    if (!doc || !pageDict || !rect) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No page for the bead");
        return nullptr;
    }
    IPDict* bead = ipDictCreateIndirect(doc);
    IPArray* r = bead ? ipArrayCreate(doc, 4) : nullptr;
    if (!r || ipRectToArray(rect, r))
        return nullptr;
    IPObj v;
    // V and N lead back to the bead itself, so a lone bead is already a closed ring and
    // ipThreadAddBead has only F to set for a thread's first one.
    if (putIndirectRef(bead, "P", pageDict) || putIndirectRef(bead, "T", thread)
        || putIndirectRef(bead, "V", bead) || putIndirectRef(bead, "N", bead)
        || ipDictPut(bead, ipNameIntern("R"), ipObjSetArray(r, &v)))
        return nullptr;
    IPArray* b = ipDictGetQuietArray(pageDict, "B");
    if (!b) {
        b = ipArrayCreate(doc, 0);
        if (!b || ipDictPut(pageDict, ipNameIntern("B"), ipObjSetArray(b, &v)))
            return nullptr;
        // Read back from the page, so that the append below reaches the array the page dictionary
        // holds.
        b = ipDictGetQuietArray(pageDict, "B");
    }
    if (!b || ipArrayAppend(b, ipObjSetRef(ipDictGetObjRef(bead), &v)))
        return nullptr;
    return bead;
}

} // namespace

// Counts the entries as they stand, dictionaries or not, so ipDocGetThread can still return null
// for an index below this count.
int ipDocGetThreadCount(IPDoc* doc)
{
    IPArray* threads = threadsArray(doc);
    return threads ? threads->count : 0;
}

IPDict* ipDocGetThread(IPDoc* doc, int index)
{
    IPArray* threads = threadsArray(doc);
    if (!threads)
        return nullptr;
    if (index < 0 || index >= threads->count) {
        OLK_SET_ERROR(OLK_E_RANGE, "Array index out of bounds");
        return nullptr;
    }
    // ipDocAddThread appends references, and the test for a dictionary relies on ipArrayGet giving
    // the object behind them.
    IPObj* t = ipArrayGet(threads, index);
    return t && t->type == IPOBJ_DICT ? t->v.dict : nullptr;
}

// Finds the thread by the identity of its dictionary, not by its contents. A null document means
// the thread's own. A thread that is not listed gives -1 with the error cleared, so the answer is
// not a failure.
int ipDocGetThreadIndex(IPDoc* doc, IPDict* thread)
{
    if (!doc)
        doc = ipDictGetDoc(thread);
    IPArray* threads = threadsArray(doc);
    for (int i = 0; thread && threads && i < threads->count; i++) {
        IPObj* t = ipArrayGet(threads, i);
        if (t && t->type == IPOBJ_DICT && t->v.dict == thread)
            return i;
    }
    olkClearError();
    return -1;
}

// The new thread is empty: it has no F until ipThreadAddBead gives it a first bead, and until then
// its bead count is 0.
IPDict* ipDocAddThread(IPDoc* doc)
{
    if (!doc || !doc->catalog)
        return nullptr;
    IPDict* thread = ipDictCreateIndirect(doc);
    if (!thread)
        return nullptr;
    IPArray* threads = threadsArray(doc);
    IPObj v;
    if (!threads) {
        threads = ipArrayCreate(doc, 0);
        uint32_t ref = 0;
        // The array becomes an object of its own and the catalog holds only a reference to it.
        if (!threads || !ipDocAddObj(doc, ipObjSetArray(threads, &v), &ref)
            || ipDictPut(doc->catalog, ipNameIntern("Threads"), ipObjSetRef(ref, &v)))
            return nullptr;
        threads = threadsArray(doc);
        if (!threads)
            return nullptr;
    }
    if (ipArrayAppend(threads, ipObjSetRef(ipDictGetObjRef(thread), &v)))
        return nullptr;
    ipDocSetModified(doc);
    return thread;
}

int ipDocDeleteThread(IPDoc* doc, int index)
{
    IPArray* threads = threadsArray(doc);
    if (!threads || index < 0 || index >= threads->count)
        return OLK_SET_ERROR(OLK_E_RANGE, "Array index out of bounds");
    IPObj* t = ipArrayGet(threads, index);
    if (!t || t->type != IPOBJ_DICT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Thread not a dictionary");
    // The pages let go of the beads while the thread can still be walked from F. The bead
    // dictionaries and the links between them are left as they are.
    for (IPDict* bead : ring(t->v.dict))
        removeFromPage(bead);
    if (int rc = ipArrayDelete(threads, index))
        return rc;
    ipDocSetModified(doc);
    return 0;
}

IPDict* ipThreadGetFirstBead(IPDict* thread)
{
    return beadAt(thread, "F");
}

// In a closed ring the last bead leads to the first again, so a caller that steps through a thread
// must stop when it is back where it began.
IPDict* ipBeadGetNext(IPDict* bead)
{
    return beadAt(bead, "N");
}

int ipThreadGetBeadCount(IPDict* thread)
{
    return static_cast<int>(ring(thread).size());
}

// The index counts from 0 at F. The ring is walked anew on each call, so a loop over all indices
// costs the square of the bead count.
IPDict* ipThreadGetBead(IPDict* thread, int index)
{
    std::vector<IPDict*> beads = ring(thread);
    if (index < 0 || index >= static_cast<int>(beads.size())) {
        OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Only %d beads in thread", static_cast<int>(beads.size()));
        return nullptr;
    }
    return beads[static_cast<size_t>(index)];
}

IPDict* ipBeadGetThread(IPDict* bead)
{
    std::unordered_set<IPDict*> seen;
    // A bead need not carry T itself, so the search goes back along V to the nearest one that
    // does. The set stops it when a ring without any T comes round.
    for (IPDict* b = bead; b && seen.insert(b).second; b = ipDictGetQuietDict(b, "V"))
        if (IPDict* t = ipDictGetQuietDict(b, "T"))
            return t;
    return nullptr;
}

int ipBeadGetIndex(IPDict* bead)
{
    // Without a thread the ring is empty, so such a bead ends in the same error as one its thread
    // does not reach.
    std::vector<IPDict*> beads = ring(ipBeadGetThread(bead));
    auto at = std::find(beads.begin(), beads.end(), bead);
    if (at == beads.end()) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Bead not part of thread");
        return -1;
    }
    return static_cast<int>(at - beads.begin());
}

// The page reference of the first bead from this one on that names a page.
static uint32_t pageRefOf(IPDict* bead)
{
    std::unordered_set<IPDict*> seen;
    for (IPDict* b = bead; b && seen.insert(b).second; b = ipDictGetQuietDict(b, "N")) {
        // P is wanted as the reference itself and not the page dictionary behind it, since
        // ipDocGetPageIndex looks pages up by reference. A bead without one borrows the page of
        // the next bead along N that has it.
        IPObj* p = ipDictGetQuietStr(b, "P", IPOBJ_REF);
        if (p)
            return p->v.ref;
    }
    return 0;
}

IPPage* ipBeadGetPage(IPDoc* doc, IPDict* bead)
{
    uint32_t ref = pageRefOf(bead);
    if (!ref) {
        OLK_SET_ERROR(OLK_E_MISSING_KEY, "No Page reference in article");
        return nullptr;
    }
    int index = ipDocGetPageIndex(doc, ref);
    if (index < 0) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Page ref missing from document");
        return nullptr;
    }
    // The page is loaded for the caller, as in ipThreadAddBeadsToPages, which gives it back with
    // ipPageRelease.
    return ipDocLoadPage(doc, index);
}

int ipBeadGetPageIndex(IPDict* bead)
{
    uint32_t ref = pageRefOf(bead);
    return ref ? ipDocGetPageIndex(ipDictGetDoc(bead), ref) : -1;
}

IPDict* ipThreadAddBead(IPDict* thread, IPPage* page, const OLKRect* rect)
{
    if (!thread) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipThreadAddBead: Invalid thread");
        return nullptr;
    }
    IPDict* bead = beadCreate(thread, page, rect);
    if (!bead)
        return nullptr;
    // The new bead is not linked in yet, so this ring holds the old beads only.
    std::vector<IPDict*> beads = ring(thread);
    if (beads.empty()) {
        if (putIndirectRef(thread, "F", bead))
            return nullptr;
        return bead;
    }
    IPDict* first = beads.front();
    IPDict* last = beads.back();
    // With A and B in the ring and C new: C gets V = B and N = A, then B gets N = C and A gets V =
    // C. The new bead's own links come first, so the ring never leads to a bead that does not lead
    // on. With a single old bead, first and last are the same and both its links point to the new
    // one.
    if (putIndirectRef(bead, "V", last) || putIndirectRef(bead, "N", first) || putIndirectRef(last, "N", bead)
        || putIndirectRef(first, "V", bead))
        return nullptr;
    return bead;
}

IPDict* ipThreadInsertBead(IPDict* thread, IPPage* page, IPDict* after, const OLKRect* rect)
{
    if (!thread) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipThreadInsertBead: Invalid thread");
        return nullptr;
    }
    std::vector<IPDict*> beads = ring(thread);
    auto at = std::find(beads.begin(), beads.end(), after);
    // Only a place between two beads is handled below. A null or unknown bead, or the last one,
    // means appending at the end.
    if (!after || at == beads.end() || at + 1 == beads.end())
        return ipThreadAddBead(thread, page, rect);
    IPDict* bead = beadCreate(thread, page, rect);
    if (!bead)
        return nullptr;
    IPDict* next = *(at + 1);
    if (putIndirectRef(bead, "V", after) || putIndirectRef(bead, "N", next) || putIndirectRef(next, "V", bead)
        || putIndirectRef(after, "N", bead))
        return nullptr;
    return bead;
}

// Repeats the bead's rectangle on each page after its own up to and including lastPage, one new
// bead per page. A bead on page index 2 with lastPage 5 gains beads on 3, 4 and 5; a lastPage not
// beyond the bead's page adds none.
int ipThreadAddBeadsToPages(IPDoc* doc, IPDict* thread, IPDict* bead, int lastPage)
{
    if (!doc || !thread || !bead)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipThreadAddBead: Invalid thread");
    OLKRect rect {0, 0, 0, 0};
    IPArray* r = ipDictGetQuietArray(bead, "R");
    if (!r || ipRectFromArray(&rect, r))
        return olkErrorOr(OLK_E_MISSING_KEY);
    int from = ipBeadGetPageIndex(bead);
    if (from < 0)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Page ref missing from document");
    if (lastPage >= doc->pageCount)
        return OLK_SET_ERROR(OLK_E_RANGE, "Bad pagenumber");
    IPDict* after = bead;
    for (int p = from + 1; p <= lastPage; p++) {
        IPPage* page = ipDocLoadPage(doc, p);
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        // Each new bead becomes the place for the next, which keeps the thread in page order.
        // Inserting after the first bead every time would reverse it.
        after = ipThreadInsertBead(thread, page, after, &rect);
        // Released before the result is tested, so a failed insertion does not keep the page.
        ipPageRelease(page);
        if (!after)
            return olkErrorOr(OLK_E_CREATE_FAILED);
    }
    ipDocSetModified(doc);
    return 0;
}

// Returns the bead that follows the deleted one, which is the first bead when the last is deleted,
// or null on failure. The only bead of a thread is refused; ipThreadDeleteBeadsOnPages deletes the
// whole thread in that case.
IPDict* ipBeadDelete(IPDict* bead)
{
    IPDict* thread = ipBeadGetThread(bead);
    if (!thread)
        return nullptr;
    std::vector<IPDict*> beads = ring(thread);
    auto at = std::find(beads.begin(), beads.end(), bead);
    if (at == beads.end()) {
        OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Bead not part of thread");
        return nullptr;
    }
    if (beads.size() == 1) {
        OLK_SET_ERROR(OLK_E_SYNTAX, "Thread must have at least 1 bead");
        return nullptr;
    }
    // Both values must be taken before the erase below, which invalidates the iterator.
    IPDict* next = at + 1 == beads.end() ? beads.front() : *(at + 1);
    bool wasFirst = at == beads.begin();
    removeFromPage(bead);
    // The beads left are linked into one closed ring, which also mends a ring
    // that never came back to its first bead.
    beads.erase(at);
    for (size_t k = 0; k < beads.size(); k++) {
        // The remainder closes the ring. Of A, B, C, D without B, three are left, and for D at k =
        // 2 the next index is 3 % 3 = 0, which is A. A single bead left over is linked to itself.
        IPDict* after = beads[(k + 1) % beads.size()];
        if (putIndirectRef(beads[k], "N", after) || putIndirectRef(after, "V", beads[k]))
            return nullptr;
    }
    // The new first bead is given T as well as F pointing to it, because ipBeadGetThread needs at
    // least one bead in the ring that names the thread.
    if (wasFirst && (putIndirectRef(thread, "F", next) || putIndirectRef(next, "T", thread)))
        return nullptr;
    if (IPDoc* doc = ipDictGetDoc(bead))
        ipDocSetModified(doc);
    return next;
}

int ipThreadDeleteBeadsOnPages(IPDoc* doc, IPDict* thread, int first, int last)
{
    if (!doc || !thread || first < 0 || last < first)
        return 0;
    // The ring is a copy taken before the loop, so deleting beads does not disturb the iteration.
    for (IPDict* bead : ring(thread)) {
        int page = ipBeadGetPageIndex(bead);
        // A bead for which no page is found has index -1. As first is at least 0, it is passed
        // over and stays.
        if (page < first || page > last)
            continue;
        // Counted afresh each time, since earlier rounds shorten the ring. If three beads all lie
        // in the range, two are deleted singly and the third takes the thread with it.
        if (ipThreadGetBeadCount(thread) <= 1) {
            int index = ipDocGetThreadIndex(doc, thread);
            return index >= 0 ? ipDocDeleteThread(doc, index) : 0;
        }
        if (!ipBeadDelete(bead))
            return olkErrorOr(OLK_E_CREATE_FAILED);
    }
    return 0;
}

int ipThreadInitInfo(IPDict* thread)
{
    if (!thread)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipThreadAddBead: Invalid thread");
    IPDoc* doc = ipDictGetDoc(thread);
    IPObj v;
    IPDict* info = ipDictGetQuietDict(thread, "I");
    if (!info) {
        info = doc ? ipDictCreate(doc) : nullptr;
        if (!info || ipDictPut(thread, ipNameIntern("I"), ipObjSetDict(info, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        info = ipDictGetQuietDict(thread, "I");
    }
    IPString* s = ipStringCreate(doc->arena, "Untitled", 8);
    if (!s)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    return ipDictPut(info, ipNameIntern("Title"), ipObjSetString(s, &v));
}

int ipThreadSetiInfo(IPDict* thread, const char* key, const IChar* text)
{
    if (!thread || !key)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "ipThreadAddBead: Invalid thread");
    IPDoc* doc = ipDictGetDoc(thread);
    IPObj v;
    IPDict* info = ipDictGetQuietDict(thread, "I");
    if (!info) {
        info = doc ? ipDictCreate(doc) : nullptr;
        if (!info || ipDictPut(thread, ipNameIntern("I"), ipObjSetDict(info, &v)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        info = ipDictGetQuietDict(thread, "I");
    }
    size_t units = text ? istrlen(text) : 0;
    // The text is stored as UTF-16 with the byte order mark in front, high byte first: the letter
    // A, 0x0041, becomes FE FF 00 41. Null text leaves the mark alone.
    std::string bytes("\xfe\xff", 2);
    for (size_t i = 0; i < units; i++) {
        bytes += static_cast<char>(text[i] >> 8);
        bytes += static_cast<char>(text[i] & 0xff);
    }
    // The length is passed along because the bytes hold zeros, as in the high byte of plain Latin
    // letters.
    IPString* s = ipStringCreate(doc->arena, bytes.data(), static_cast<int>(bytes.size()));
    if (!s)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "New Thread Info Member");
    if (int rc = ipDictPut(info, ipNameIntern(key), ipObjSetString(s, &v)))
        return rc;
    ipDocSetModified(doc);
    return 0;
}

// Returns the number of units copied without the closing zero, 0 when the key has no string, and
// -1 for a missing dictionary, unusable arguments or a failed decoding.
int ipThreadGetiInfo(IPDict* thread, const char* key, IChar* buffer, int n)
{
    // Emptied before anything can fail, so the buffer is a valid string on every return.
    if (buffer && n > 0)
        buffer[0] = 0;
    IPDict* info = thread ? ipDictGetQuietDict(thread, "I") : nullptr;
    if (!info || !buffer || !key || n <= 0)
        return -1;
    IPObj* s = ipDictGetQuietStr(info, key, IPOBJ_STRING);
    if (!s)
        return 0;
    IChar* text = ipStringDecodeText(s->v.string);
    if (!text)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ipThreadGetiInfo") ? -1 : -1;
    // One place is kept for the closing zero. With n = 5, Untitled is cut to Unti and the result
    // is 4.
    size_t count = std::min(istrlen(text), static_cast<size_t>(n - 1));
    std::copy(text, text + count, buffer);
    buffer[count] = 0;
    // The decoded text belongs to this function once it is returned, and is freed after the copy.
    std::free(text);
    return static_cast<int>(count);
}
