// The Galley dictionary and its saved form: making, reading and completing a
// galley's dictionary, the stamps tools put in it, and writing it into a
// page's content as a marked-content point in front of the galley's text.
#include "iptlgalleydict.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipdocprivate.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ipobjprint.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

IPVisGalley* gdGalley(IPVis* v)
{
    return ipTLGalleyOf(v);
}

// The document is reached through the galley's page, so a galley that is on no page gives null and
// callers must allow for it.
IPDoc* gdDoc(IPVis* galley)
{
    IPPage* page = ipTLGalleyGetPage(galley);
    return page ? page->doc : nullptr;
}

// Gives the entry only when it is an integer, and null for a null dictionary. The error state is
// cleared so that a missing key does not look like a failure to a later check.
IPObj* gdInt(IPDict* dict, const char* key)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, IPOBJ_INT) : nullptr;
    olkClearError();
    return v;
}

// Looks the name up without interning it, so dropping a key does not add its name to the table;
// with no such name there is nothing to delete.
void gdDrop(IPDict* dict, const char* key)
{
    if (IPName* k = ipNameLookup(key))
        ipDictDelete(dict, k);
    olkClearError();
}

// A number of the quad array as a float; 0 for anything else.
bool gdNumberAt(IPArray* a, int i, float* out)
{
    // Only the upper end of the index is checked here; callers pass constants or loop counters
    // from 0 up.
    if (!a || i >= a->count)
        return false;
    const IPObj& o = a->items[i];
    if (o.type == IPOBJ_INT) {
        *out = static_cast<float>(o.v.i);
        return true;
    }
    // A real that is infinite or not a number is refused like a wrong type. On refusal the output
    // is left untouched, so callers must test the result before using it.
    if (o.type == IPOBJ_REAL && std::isfinite(o.v.r)) {
        *out = o.v.r;
        return true;
    }
    return false;
}

// The upright rectangle around the four corners. The walk starts at ll and needs the corners to
// lie one after another in OLKQuad; their order does not matter. Corners (0,0), (0,10), (5,12),
// (5,2) give left 0, right 5, bottom 0, top 12.
OLKRect gdBounds(const OLKQuad& q)
{
    OLKRect r;
    const OLKPoint* p = &q.ll;
    r.left = r.right = p[0].x;
    r.top = r.bottom = p[0].y;
    for (int i = 1; i < 4; i++) {
        r.left = std::fmin(r.left, p[i].x);
        r.right = std::fmax(r.right, p[i].x);
        r.bottom = std::fmin(r.bottom, p[i].y);
        r.top = std::fmax(r.top, p[i].y);
    }
    return r;
}

// The corners run lower left, upper left, upper right, lower right. The Quad entry is read and
// written in the same order.
OLKQuad gdQuad(const OLKRect& r)
{
    OLKQuad q;
    q.ll = OLKPoint {r.left, r.bottom};
    q.ul = OLKPoint {r.left, r.top};
    q.ur = OLKPoint {r.right, r.top};
    q.lr = OLKPoint {r.right, r.bottom};
    return q;
}

// The page index a page number of the file names, or -1 when none.
int gdPageNumber(IPDoc* doc, const IPObj* v)
{
    if (!doc || !v || v->type != IPOBJ_INT)
        return -1;
    // Page numbers here count from 0: in a document of 10 pages, 9 is accepted and 10 gives -1.
    return v->v.i >= 0 && v->v.i < doc->pageCount ? v->v.i : -1;
}

// Returns a reference so that callers can assign to the slot. One slot holds the pointer last
// written to content, another is used as an integer counter of overset galleys.
void*& gdSlot(IPPage* page, int slot)
{
    return page->galleyWriter[slot];
}

} // namespace

// Gets the id list of a page whether or not the page is loaded. The lists of the page in memory
// come first because they can be newer than those in its dictionary.
IPArray* ipDocGetPageIds(IPDoc* doc, int index, const char* key)
{
    if (!doc || !key || index < 0 || index >= doc->pageCount)
        return nullptr;
    bool galleys = std::strcmp(key, "GIDArray") == 0;
    if (IPPage* page = doc->pages ? doc->pages[index] : nullptr) {
        IPArray* own = galleys ? page->galleyIds : page->fieldIds;
        // For a loaded page, a missing field list is the final answer, while a missing galley list
        // falls through to the page dictionary. Any key other than GIDArray is taken as the field
        // list here.
        if (own || !galleys)
            return own;
    }
    if (!doc->pageRefs)
        return nullptr;
    IPObj* value = ipDocResolveRef(doc, doc->pageRefs[index]);
    IPDict* dict = value && value->type == IPOBJ_DICT ? value->v.dict : nullptr;
    // The value is fetched with any type and then resolved, so an array stored through a reference
    // is found too.
    IPObj* ids = dict ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, key, -1)) : nullptr;
    olkClearError();
    return ids && ids->type == IPOBJ_ARRAY ? ids->v.array : nullptr;
}

// Zero is never an id, and both signs are allowed because a page's list stores the negated id for
// a galley without text. The 64-bit parameter lets callers test wide values before narrowing them.
int ipTLGalleyIdIsValid(int64_t id)
{
    return (id >= 1 && id <= IP_GALLEY_ID_MAX) || (id <= -1 && id >= -int64_t(IP_GALLEY_ID_MAX));
}

// ---------------------------------------------------------------------------
// The dictionary

IPDict* ipTLGalleyGetDict(IPVis* galley)
{
    // Makes the dictionary on first use and returns the same one afterwards. The line test comes
    // first, so a galley without lines gets null even if it already holds a dictionary.
    IPVisGalley* g = gdGalley(galley);
    if (!g || !ipTLGalleyGetFirstLine(galley))
        return nullptr;
    if (g->dict)
        return g->dict;
    IPDoc* doc = gdDoc(galley);
    if (!doc)
        return nullptr;
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return nullptr;
    if (ipDictPutNameStr(dict, "Type", "Galley") || ipDictPutIntStr(dict, "ID", g->id))
        return nullptr;
    if (ipStyleAddToKind("Galley", dict))
        return nullptr;
    // Kept only after the entries and the registration have succeeded, so a failure leaves the
    // galley without a dictionary and the next call starts again.
    g->dict = dict;
    return dict;
}

void ipTLGalleyReadDict(IPDoc* doc, IPVis* galley)
{
    // Attaches the saved dictionary to the galley and copies its geometry, alignment, links and
    // scale. An id of 0 means there is nothing to look up.
    IPVisGalley* g = gdGalley(galley);
    if (!doc || !g || g->id == 0)
        return;
    IPDict* dict = ipStyleFindGalley(doc, g->id);
    olkClearError();
    if (!dict)
        return;
    g->dict = dict;
    IPArray* box = ipDictGetQuietArray(dict, "BBox");
    olkClearError();
    float v[8];
    if (box && box->count == 4 && gdNumberAt(box, 0, &v[0]) && gdNumberAt(box, 1, &v[1]) && gdNumberAt(box, 2, &v[2])
        && gdNumberAt(box, 3, &v[3])) {
        // The two corners may come in either order: a box of 100 700 20 650 becomes left 20, right
        // 100, bottom 650, top 700.
        OLKRect r;
        r.left = std::fmin(v[0], v[2]);
        r.right = std::fmax(v[0], v[2]);
        r.bottom = std::fmin(v[1], v[3]);
        r.top = std::fmax(v[1], v[3]);
        galley->bbox = r;
        galley->quad = gdQuad(r);
    }
    // Read after BBox so that it wins: a quad can hold a rotated galley, which a box cannot. If it
    // does not have exactly eight usable numbers, the result from BBox stays.
    IPArray* quad = ipDictGetQuietArray(dict, "Quad");
    olkClearError();
    bool whole = quad && quad->count == 8;
    for (int i = 0; whole && i < 8; i++)
        whole = gdNumberAt(quad, i, &v[i]);
    if (whole) {
        OLKQuad q;
        q.ll = OLKPoint {v[0], v[1]};
        q.ul = OLKPoint {v[2], v[3]};
        q.ur = OLKPoint {v[4], v[5]};
        q.lr = OLKPoint {v[6], v[7]};
        galley->quad = q;
        galley->bbox = gdBounds(q);
    }
    // A missing or unknown alignment ends up as 'T', since the name lookup gives that for null as
    // well.
    IPObj* align = ipDictGetQuietStr(dict, "VAlign", IPOBJ_NAME);
    olkClearError();
    g->vAlign = static_cast<uint8_t>(ipTLVAlignFromName(align && align->v.name ? ipNameGetStr(align->v.name) : nullptr));
    // Only ids a file may name wait for the link pass.
    if (IPObj* next = gdInt(dict, "NextID"); next && ipTLGalleyIdIsValid(next->v.i))
        g->pendingNextId = next->v.i;
    if (IPObj* prev = gdInt(dict, "PrevID"); prev && ipTLGalleyIdIsValid(prev->v.i))
        g->pendingPrevId = prev->v.i;
    // A scale must be a finite number above 0. Anything else is stored as 0, which stands for no
    // scale and makes the writer drop the TS entry.
    IPObj* scale = ipStyleGet(dict, "TS");
    olkClearError();
    float ts = 0;
    if (scale && (scale->type == IPOBJ_INT || scale->type == IPOBJ_REAL) && ipObjToReal(&ts, scale) == 0
        && std::isfinite(ts) && ts > 0)
        g->textScale = ts;
    else
        g->textScale = 0;
    olkClearError();
}

// ---------------------------------------------------------------------------
// Stamps and marks

namespace {

// The last time value and counter used for stamps. They are kept per thread, so threads do not
// share the count.
thread_local uint32_t gdStampTime = 0;
thread_local uint32_t gdStampSequence = 0;

} // namespace

// Sets or clears a stamp, making the dictionary if needed. The result is 0 both when a key was
// cleared and when something failed, so it tells of failure only when the caller asked for on.
uint32_t ipTLGalleySetStamp(IPVis* galley, const char* key, int on)
{
    IPDict* dict = key ? ipTLGalleyGetDict(galley) : nullptr;
    if (!dict)
        return 0;
    uint32_t stamp = 0;
    if (on) {
        // The time in seconds shifted by a byte, kept to 32 bits; the low
        // byte counts stamps made within the same second.
        auto shifted = static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr)) << 8);
        // A new second restarts the counter; the same second raises it, going back to 0 after 255.
        // At second 0x12345678 the first stamp is 0x34567800 and the next 0x34567801.
        if (shifted != gdStampTime) {
            gdStampTime = shifted;
            gdStampSequence = 0;
        } else {
            gdStampSequence = (gdStampSequence + 1) & 0xFF;
        }
        stamp = shifted | gdStampSequence;
        // Zero reads as "not set": a stamp that comes out as 0 is made 1.
        if (stamp == 0)
            stamp = 1;
    }
    // Clearing stores 0 and does not remove the key. Stamps from 0x80000000 up become negative
    // integers, so readers must test for nonzero, not for greater than 0.
    IPObj v;
    if (ipDictPut(dict, ipNameIntern(key), ipObjSetInt(static_cast<int32_t>(stamp), &v)))
        return 0;
    if (IPPage* page = ipTLGalleyGetPage(galley))
        ipPageSetEdited(page);
    return stamp;
}

int ipTLGalleyGetIntKey(IPVis* galley, const char* key)
{
    // A missing key, one that is not an integer and a stored 0 all read as 0.
    IPVisGalley* g = gdGalley(galley);
    if (!g || !key)
        return 0;
    // A galley that has no dictionary yet has no keys: asking makes none.
    IPObj* v = gdInt(g->dict, key);
    return v ? v->v.i : 0;
}

int ipTLGalleySetTextPlus(IPVis* galley, int on)
{
    if (!gdGalley(galley))
        return 0;
    // Nothing is done when the state would not change, so switching on twice keeps the first stamp
    // and does not mark the page edited again.
    int was = ipTLGalleyGetIntKey(galley, "TextPlus") != 0;
    if ((on != 0) == was)
        return 0;
    // A stamp of 0 is the normal answer when switching off, so it counts as an error only when
    // switching on.
    if (!ipTLGalleySetStamp(galley, "TextPlus", on) && on)
        return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
    ipTLGalleySetNoWrap(galley, 1);
    return 0;
}

int ipTLGalleyGetTextPlus(IPVis* galley)
{
    return ipTLGalleyGetIntKey(galley, "TextPlus") != 0;
}

int ipTLGalleySetCheckBox(IPVis* galley)
{
    if (!gdGalley(galley))
        return 0;
    // Each successful call writes a fresh stamp, even if the key was already set; SetTextPlus by
    // contrast leaves an existing one alone.
    return ipTLGalleySetStamp(galley, "CheckBox", 1) ? 0 : olkErrorOr(OLK_E_NO_SUCH_OBJECT);
}

int ipTLGalleyGetCheckBox(IPVis* galley)
{
    return ipTLGalleyGetIntKey(galley, "CheckBox") != 0;
}

int ipDocGalleyIsTextPlus(IPDoc* doc, int id)
{
    if (!doc || !ipTLGalleyIdIsValid(id))
        return 0;
    // Asks the saved dictionary by id, so the answer does not need the galley object to exist.
    IPDict* dict = ipStyleFindGalley(doc, id);
    IPObj* v = gdInt(dict, "TextPlus");
    if (!v) {
        // The key may also be stored as a boolean; an integer entry is tried first.
        IPObj* b = dict ? ipDictGetQuietStr(dict, "TextPlus", IPOBJ_BOOL) : nullptr;
        olkClearError();
        return b && b->v.i ? 1 : 0;
    }
    return v->v.i != 0;
}

int ipTLGalleySetOverset(IPVis* galley, int value)
{
    IPDict* dict = ipTLGalleyGetDict(galley);
    // An object that is not a galley is passed over quietly with 0; a galley for which no
    // dictionary could be had is an error.
    if (!dict)
        return gdGalley(galley) ? olkErrorOr(OLK_E_NO_SUCH_OBJECT) : 0;
    IPObj v;
    return ipDictPut(dict, ipNameIntern("Overset"), ipObjSetBool(value ? 1 : 0, &v));
}

int ipTLGalleyIsOverset(IPVis* galley)
{
    IPVisGalley* g = gdGalley(galley);
    if (!g)
        return 0;
    // A stored true settles the matter at once. A stored false does not: the lines are still
    // measured, so clearing the flag cannot hide text that does not fit.
    IPObj* b = g->dict ? ipDictGetQuietStr(g->dict, "Overset", IPOBJ_BOOL) : nullptr;
    olkClearError();
    if (b && b->v.i)
        return 1;
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return 0;
    // Fit state 1: the chain hangs below its last galley or a line is squeezed too tight.
    return ipTLChainFitState(first, nullptr) == 1 ? 1 : 0;
}

// Names are compared with exact case, and anything unknown counts as top, so a strange value in a
// file still gives a usable code.
int ipTLVAlignFromName(const char* name)
{
    if (!name)
        return 'T';
    if (std::strcmp(name, "Middle") == 0)
        return 'M';
    if (std::strcmp(name, "Bottom") == 0)
        return 'B';
    if (std::strcmp(name, "Full") == 0)
        return 'F';
    return 'T';
}

// The inverse of ipTLVAlignFromName; the unset code 0 is named Top too.
const char* ipTLVAlignToName(int code)
{
    switch (code) {
    case 'B': return "Bottom";
    case 'F': return "Full";
    case 'M': return "Middle";
    default: return "Top";
    }
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void gdAppend(IPPrinter* printer, const char* text, size_t n)
{
    // The printer's data must point to a std::string; ipTLDictContentText sets it so.
    static_cast<std::string*>(printer->data)->append(text, n);
}

// Content has no indirect references: one inside a value is written as null.
int gdNoReferences(IPPrinter* printer, const IPObj* value, int, int, int* rc)
{
    // Returns 0 without writing for ordinary values, and 1 after it has written the replacement
    // itself.
    if (value->type != IPOBJ_REF)
        return 0;
    gdAppend(printer, "null", 4);
    *rc = 0;
    return 1;
}

// The index of the page a reference names, or -1.
int gdPageOfRef(IPDoc* doc, uint32_t ref)
{
    for (int i = 0; doc && doc->pageRefs && i < doc->pageCount; i++)
        if (doc->pageRefs[i] == ref)
            return i;
    return -1;
}

} // namespace

// "<</Type /Galley /ID 7 ... >>": Type first, then every entry in the
// dictionary's order; private values are never written. Page references
// (NextPg and PrevPg as a file was read) become page numbers again; other
// references cannot stand in content and are left out.
int ipTLDictContentText(IPDict* dict, std::string* text)
{
    // On failure the text may be left half built, so callers print into a string of their own and
    // copy it on only after success.
    IPPrinter printer {};
    printer.put = gdAppend;
    printer.value = gdNoReferences;
    printer.flags = IP_PRINT_HIDE_UID;
    printer.data = text;
    *text = "<<";
    IPDictEntry* type = ipDictFindEntryStr(dict, "Type");
    // Pass 0 visits just the Type entry and stops; pass 1 walks all entries and skips that one.
    // Without a Type entry pass 0 does nothing.
    for (int pass = 0; pass < 2; pass++) {
        for (IPDictEntry* e = pass ? ipDictFirstEntry(dict) : type; e; e = pass ? ipDictNextEntry(e) : nullptr) {
            if ((pass && e == type) || e->value.type == IPOBJ_OPERATOR)
                continue;
            // Works on a copy, so turning a reference into a number does not alter the dictionary.
            IPObj value = e->value;
            if (value.type == IPOBJ_REF) {
                const char* key = ipNameGetStr(e->key);
                // A NextPg that refers to the third page is written as 2. A reference under
                // another key, or to something that is not a page, leaves out the whole entry.
                int page = std::strcmp(key, "NextPg") == 0 || std::strcmp(key, "PrevPg") == 0
                    ? gdPageOfRef(ipDictGetDoc(dict), value.v.ref)
                    : -1;
                if (page < 0)
                    continue;
                ipObjSetInt(page, &value);
            }
            // A length above 2 means something already follows the opening brackets, so the first
            // entry gets no space before it.
            if (text->size() > 2)
                *text += ' ';
            char name[3 * 256 + 8];
            szFormatName(ipNameGetStr(e->key), name, sizeof name);
            *text += name;
            *text += ' ';
            if (int rc = ipPrintValue(&printer, &value, 1, 0))
                return rc;
        }
    }
    *text += " >>";
    olkClearError();
    return 0;
}

namespace {

// Stores the corners in the order ipTLGalleyReadDict expects. An existing array of eight is
// refilled in place; otherwise a new one in the document's arena replaces it.
int gdPutQuad(IPDict* dict, const OLKQuad& q)
{
    const float v[8] = {q.ll.x, q.ll.y, q.ul.x, q.ul.y, q.ur.x, q.ur.y, q.lr.x, q.lr.y};
    IPArray* a = ipDictGetQuietArray(dict, "Quad");
    olkClearError();
    if (!a || a->count != 8) {
        // Made with its eight items; they are set below.
        IPDoc* doc = ipDictGetDoc(dict);
        a = doc ? ipArrayCreateInArena(doc, 8, doc->arena) : nullptr;
        if (!a)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        IPObj value;
        if (int rc = ipDictPut(dict, ipNameIntern("Quad"), ipObjSetArray(a, &value)))
            return rc;
    }
    for (int i = 0; i < 8; i++) {
        IPObj n;
        // Infinite and not-a-number coordinates are written as 0, since they have no form in
        // content.
        if (int rc = ipArrayPut(a, i, ipObjSetReal(std::isfinite(v[i]) ? v[i] : 0.0f, &n)))
            return rc;
    }
    return 0;
}

int gdPageIndex(TLine* line)
{
    return line && line->page ? line->page->pageIndex : -1;
}

IPVis* gdGalleyOfText(IPVis* object)
{
    // The search starts at the parent and stops at the nearest galley, so a galley passed in is
    // not its own answer.
    for (IPVis* p = object ? object->parent : nullptr; p; p = p->parent)
        if (gdGalley(p))
            return p;
    return nullptr;
}

} // namespace

// Brings the dictionary up to date from the live galley and its line chain, then appends it to the
// content. Returns 1 when the point was written and 0 when it was skipped.
int ipTLGalleyWrite(std::string* out, IPPage* page, IPVis* galley)
{
    IPVisGalley* g = gdGalley(galley);
    if (!out || !page || !g || ipTLGalleyIsDeleted(galley))
        return 0;
    int code = g->vAlign ? g->vAlign : 'T';
    IPDict* dict = ipTLGalleyGetDict(galley);
    // A galley without a dictionary is skipped, not failed, so the error is cleared.
    if (!dict) {
        olkClearError();
        return 0;
    }
    if (gdPutQuad(dict, galley->quad))
        return 0;
    // Top is what a reader assumes, so it is written only over an existing entry: a galley changed
    // from Middle to Top must not keep saying Middle.
    if (code != 'T' || ipDictFindEntryStr(dict, "VAlign"))
        ipDictPutNameStr(dict, "VAlign", ipTLVAlignToName(code));
    olkClearError();
    // A scale closer to 1 than 0.0005 counts as none: 1.0004 is dropped, 1.25 is written. Dropping
    // also removes an old TS that no longer holds.
    if (g->textScale > 0 && std::fabs(g->textScale - 1.0) >= 0.0005) {
        IPObj v;
        ipDictPut(dict, ipNameIntern("TS"), ipObjSetReal(static_cast<float>(g->textScale), &v));
    } else {
        gdDrop(dict, "TS");
    }
    // The pointer slot serves as a plain counter here. ipPageGalleyWriterBegin sets it to null,
    // which starts the count, and ipPageGalleyWriterEnd returns the total.
    auto& overset = reinterpret_cast<intptr_t&>(gdSlot(page, IP_GALLEY_WRITER_OVERSET));
    overset += ipTLGalleyIsOverset(galley);

    // Links are taken from the line chain: the line before this galley's first one belongs to the
    // previous galley.
    TLine* first = ipTLGalleyGetFirstLine(galley);
    TLine* prev = first ? first->prev : nullptr;
    if (prev && gdGalley(prev->galley)) {
        ipDictPutIntStr(dict, "PrevID", gdGalley(prev->galley)->id);
        TLine* prevFirst = ipTLGalleyGetFirstLine(prev->galley);
        int prevPage = gdPageIndex(prevFirst);
        // The page number is stored only when the link crosses pages; within one page an old
        // number is removed.
        if (prev->page != first->page && prevPage >= 0)
            ipDictPutIntStr(dict, "PrevPg", prevPage);
        else
            gdDrop(dict, "PrevPg");
    } else {
        // Only the page number goes. A PrevID already present stays, because ipTLLineGetLinkedPage
        // uses it to find a galley outside the chain.
        gdDrop(dict, "PrevPg");
    }
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!last)
        last = first;
    TLine* next = last ? last->next : nullptr;
    if (next && next->galley != galley && gdGalley(next->galley)) {
        ipDictPutIntStr(dict, "NextID", gdGalley(next->galley)->id);
        if (next->page != last->page && gdPageIndex(next) >= 0)
            ipDictPutIntStr(dict, "NextPg", gdPageIndex(next));
        else
            gdDrop(dict, "NextPg");
        // Records how the galley's last text line ends: with a paragraph, with a forced break, or
        // simply wrapped into the next galley. An empty line leaves the entry as it was.
        TLine* text = ipTLGalleyGetLastTextLine(galley);
        if (text && text->numChars > 0) {
            const char* how = ipTLEndsPara(text) ? "ParaBreak" : ipTLEndsWithBreak(text) ? "LineBreak" : "LineWrap";
            ipDictPutNameStr(dict, "LastLine", how);
        }
    } else {
        gdDrop(dict, "NextPg");
    }
    olkClearError();

    // Printed apart first, so a failure adds nothing to the content.
    std::string text;
    if (ipTLDictContentText(dict, &text))
        return 0;
    // Content syntax, never a translatable text.
    *out += "/OrlecObject ";
    *out += text;
    *out += " DP\n";
    // Lists the id on the page and remembers the galley, so that the next text object of the same
    // galley does not write a second point.
    ipPageAddGalleyId(page, g->id);
    gdSlot(page, IP_GALLEY_WRITER_LAST) = galley;
    return 1;
}

namespace {

// Writes a saved Galley dictionary as it stands, for a page whose galleys
// were never made; the id joins GIDArray (negative: no text). 1 when written.
int gdWriteSaved(std::string* out, IPPage* page, IPDict* dict, int id, bool withText)
{
    std::string text;
    if (ipTLDictContentText(dict, &text))
        return 0;
    *out += "/OrlecObject ";
    *out += text;
    *out += " DP\n";
    // There are no built lines to measure on such a page, so the saved flag alone decides whether
    // the galley counts as overset.
    IPObj* overset = ipDictGetQuietStr(dict, "Overset", IPOBJ_BOOL);
    olkClearError();
    if (overset && overset->v.i)
        reinterpret_cast<intptr_t&>(gdSlot(page, IP_GALLEY_WRITER_OVERSET))++;
    // The id may arrive with either sign; the sign in the list is chosen below. With text, 7 is
    // listed as 7, without text as -7, and not at all if either form is there already.
    int absolute = std::abs(id);
    if (withText) {
        ipPageAddGalleyId(page, absolute);
    } else if (page->galleyIds && ipArrayFindId(page->galleyIds, absolute) < 0) {
        IPObj v;
        ipArrayAppend(page->galleyIds, ipObjSetInt(-absolute, &v));
        olkClearError();
    }
    return 1;
}

// The saved dictionary of a text object's galley on a page whose galleys
// were never made (the page was edited without its text being made
// editable): the text still names it, and a save must not lose it.
IPDict* gdSavedDictOfText(IPPage* page, IPVis* object, int* id)
{
    // Once the page's lines are built, the live galleys are the source and the saved dictionary
    // must not be used in their place.
    if (page->linesBuilt || !object || object->kind != IP_VIS_TEXT || !page->doc)
        return nullptr;
    auto galleyId = static_cast<int64_t>(static_cast<IPVisText*>(object)->galleyId);
    if (!ipTLGalleyIdIsValid(galleyId))
        return nullptr;
    *id = static_cast<int>(galleyId);
    IPDict* dict = ipStyleFindGalley(page->doc, *id);
    olkClearError();
    return dict;
}

} // namespace

// Called for a text object before its content: writes the galley's point when the galley differs
// from the last one. Returns 1 when the text stands behind such a point.
int ipTLGalleyWriteForVis(std::string* out, IPPage* page, IPVis* text)
{
    if (!page)
        return 0;
    IPVis* galley = gdGalleyOfText(text);
    if (!galley) {
        int id = 0;
        IPDict* saved = out ? gdSavedDictOfText(page, text, &id) : nullptr;
        // For unbuilt pages the slot holds the dictionary's pointer instead of the galley's; the
        // slot is only compared, so either kind will do.
        if (saved && gdSlot(page, IP_GALLEY_WRITER_LAST) == saved)
            return 1;
        if (saved && gdWriteSaved(out, page, saved, id, true)) {
            gdSlot(page, IP_GALLEY_WRITER_LAST) = saved;
            return 1;
        }
        // Text outside a galley breaks the run, so later text of the earlier galley gets its point
        // again.
        gdSlot(page, IP_GALLEY_WRITER_LAST) = nullptr;
        return 0;
    }
    // Texts of galleys A, A, B, A produce points for A, B and A; the id list still names A once.
    if (gdSlot(page, IP_GALLEY_WRITER_LAST) == galley)
        return 1;
    return ipTLGalleyWrite(out, page, galley);
}

int ipPageWriteGalleys(std::string* out, IPPage* page)
{
    if (!out || !page)
        return 0;
    // Catches the galleys that no text object brought in. It must run after the page's text is
    // written, because the id list shows which ones are done.
    for (Galley* entry = page->galleys; entry; entry = entry->next) {
        IPVis* galley = ipTLGalleyOfEntry(entry);
        IPVisGalley* g = gdGalley(galley);
        if (!g || !ipTLGalleyGetFirstLine(galley) || ipTLGalleyIsDeleted(galley) || g->id == 0)
            continue;
        if (ipArrayFindId(page->galleyIds, g->id) >= 0)
            continue;
        if (!ipTLGalleyWrite(out, page, galley))
            continue;
        IPArray* ids = page->galleyIds;
        // ipTLGalleyWrite has just listed the id as one with text; the sign is turned here, so 7
        // becomes -7 to mark a galley without text.
        for (int i = 0; ids && i < ids->count; i++)
            if (ids->items[i].type == IPOBJ_INT && ids->items[i].v.i == g->id)
                ids->items[i].v.i = -std::abs(g->id);
    }
    return 0;
}

void ipPageAddGalleyId(IPPage* page, int id)
{
    if (!page || !page->galleyIds || !ipTLGalleyIdIsValid(id))
        return;
    // An id listed under either sign is not added again, and its sign is not changed.
    if (ipArrayFindId(page->galleyIds, id) >= 0)
        return;
    IPObj v;
    ipArrayAppend(page->galleyIds, ipObjSetInt(id, &v));
    olkClearError();
}

// Finds an id under either sign: looking for 7 also finds -7. Items that are not integers are
// passed over.
int ipArrayFindId(const IPArray* array, int id)
{
    if (!array)
        return -1;
    // Minus INT_MIN does not exist: such an id matches only itself.
    int64_t minus = -static_cast<int64_t>(id);
    for (int i = 0; i < array->count; i++) {
        const IPObj& o = array->items[i];
        if (o.type == IPOBJ_INT && (o.v.i == id || o.v.i == minus))
            return i;
    }
    return -1;
}

// Must run before the first text of the page is written, since the other writer functions rely on
// the cleared slots and the fresh id lists.
int ipPageGalleyWriterBegin(IPPage* page)
{
    if (!page)
        return 0;
    for (void*& slot : page->galleyWriter)
        slot = nullptr;
    // A new array: the one read with the page may be the file's object or
    // shared with another page's dictionary.
    // In the document's arena: it outlives the page's records in the page dictionary.
    page->galleyIds = page->doc ? ipArrayCreateInArena(page->doc, 0, page->doc->arena) : nullptr;
    // The fields with text on the page are listed again as their text is written.
    page->fieldIds = page->doc ? ipArrayCreateInArena(page->doc, 0, page->doc->arena) : nullptr;
    return page->galleyIds && page->fieldIds ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

// Writes the galleys still left and ends the page. Returns the number of overset galleys, or a
// negative value on error.
int ipPageGalleyWriterEnd(std::string* out, IPPage* page)
{
    if (!page)
        return 0;
    // The code is negated to keep it apart from the count, which is 0 or more.
    if (int rc = ipPageWriteGalleys(out, page))
        return -rc;
    // A page whose galleys were never made keeps the empty galleys its
    // dictionary listed (the GIDArray read with it is still in place here).
    if (out && !page->linesBuilt && page->doc && page->dict) {
        IPObj* old = ipDocResolveValueQuiet(page->doc, ipDictGetQuietStr(page->dict, "GIDArray", -1));
        olkClearError();
        IPArray* ids = old && old->type == IPOBJ_ARRAY ? old->v.array : nullptr;
        for (int i = 0; ids && i < ids->count; i++) {
            const IPObj& o = ids->items[i];
            // Only negative entries are carried over, as they stand for galleys without text; the
            // others are written when their text is. Ids already in the new list are skipped.
            if (o.type != IPOBJ_INT || o.v.i >= 0 || !ipTLGalleyIdIsValid(o.v.i)
                || ipArrayFindId(page->galleyIds, o.v.i) >= 0)
                continue;
            IPDict* dict = ipStyleFindGalley(page->doc, o.v.i);
            olkClearError();
            if (dict)
                gdWriteSaved(out, page, dict, o.v.i, false);
        }
    }
    auto overset = reinterpret_cast<intptr_t>(page->galleyWriter[IP_GALLEY_WRITER_OVERSET]);
    return static_cast<int>(overset);
}

int ipTLVisHasGalleyText(IPPage* page, IPVis* object)
{
    (void)page;
    IPVis* galley = gdGalleyOfText(object);
    if (!galley)
        return 0;
    // Lines of linked galleys form one chain, so the walk must stop where the next galley begins.
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley; l = l->next)
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* c = l->chars[i];
            if (!c)
                continue;
            // Marker characters do not count as text, except those whose markerChar is 9. One that
            // counts is enough to return.
            if (!(c->textFlags & IP_TEXT_MARKER) || c->markerChar == 9)
                return 1;
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Linked pages

int ipTLLineGetLinkedPage(TLine* line, const char* key)
{
    if (!line || !key || !line->page)
        return -1;
    IPDoc* doc = line->page->doc;
    if (!doc || !ipDocIsStructureValid(doc))
        return -1;
    TLine* from = nullptr;
    // A backward link hangs on the first line of the whole chain, a forward link on its last line
    // that has characters; empty lines at the end are passed over.
    if (std::strcmp(key, "PrevID") == 0) {
        from = ipTLGetFirst(line);
    } else {
        for (TLine* l = ipTLGetLast(line); l; l = l->prev)
            if (l->numChars > 0) {
                from = l;
                break;
            }
    }
    if (!from || !gdGalley(from->galley))
        return -1;
    // Reads the dictionary the galley already has and makes none, so a mere question does not
    // change the document.
    IPDict* dict = gdGalley(from->galley)->dict;
    IPObj* id = gdInt(dict, key);
    if (!id || !ipTLGalleyIdIsValid(id->v.i))
        return -1;
    int here = from->page ? from->page->pageIndex : -1;
    for (int i = 0; i < doc->pageCount; i++) {
        // The page the line stands on is skipped, since the link sought leads to another page.
        if (i == here)
            continue;
        // Pages not loaded are searched through their dictionaries, and a negative entry matches
        // as well, so a linked galley without text is found. The lowest matching page index is
        // returned.
        if (ipArrayFindId(ipDocGetPageIds(doc, i, "GIDArray"), id->v.i) >= 0)
            return i;
    }
    return -1;
}

int ipTLChainGetLinkedPage(TLine* line)
{
    int page = ipTLLineGetLinkedPage(line, "PrevID");
    // The previous page is preferred; the next one is tried only when there is none.
    return page >= 0 ? page : ipTLLineGetLinkedPage(line, "NextID");
}

// ---------------------------------------------------------------------------
// Reading

int ipTLGalleyCheckSavedDict(IPDoc* doc, IPDict* dict)
{
    // Returns 0 for a null dictionary or one without a valid ID. Both tests come before the
    // repairs, so a dictionary that is turned down is not altered.
    if (!dict)
        return 0;
    IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    olkClearError();
    // A dictionary of another type is accepted unchanged, as the rules below concern galleys only.
    if (!type || !type->v.name || std::strcmp(ipNameGetStr(type->v.name), "Galley") != 0)
        return 1;
    IPObj* id = gdInt(dict, "ID");
    if (!id || !ipTLGalleyIdIsValid(id->v.i))
        return 0;
    for (const char* key : {"NextID", "PrevID"}) {
        IPDictEntry* e = ipDictFindEntryStr(dict, key);
        // A bad link costs only its own entry; the galley itself is kept, merely without that
        // link.
        if (e && (e->value.type != IPOBJ_INT || !ipTLGalleyIdIsValid(e->value.v.i)))
            gdDrop(dict, key);
    }
    // A page number names a page of this document or nothing: it never
    // becomes a reference to an object that is not a page.
    for (const char* key : {"NextPg", "PrevPg"}) {
        IPDictEntry* e = ipDictFindEntryStr(dict, key);
        // Only integers are tested; an entry that is already a reference is left alone. With 10
        // pages, a NextPg of 10 is dropped and 9 stays.
        if (e && e->value.type == IPOBJ_INT && gdPageNumber(doc, &e->value) < 0)
            gdDrop(dict, key);
    }
    olkClearError();
    return 1;
}
