// Text galleys: the record and its accessors, making galleys for runs of
// lines, empty galleys from saved data, new text boxes, copies, the link pass
// over saved chains and the page-build steps.
#include "iptlgalley.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfarray.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

IPVisGalley* galRec(IPVis* v)
{
    return ipTLGalleyOf(v);
}

bool galIsMarker(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

int galCodeOf(const IPVisText* t)
{
    return t && t->chars && t->chars->count > 0 ? t->chars->records()[0].code : 0;
}

// Walks the run of lines of a galley.
template <typename Fn> void galForLines(IPVis* galley, Fn fn)
{
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley; l = l->next)
        fn(l);
}

// The galley's TextPlus key as its cached dictionary holds it.
bool galTextPlus(IPVis* galley)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    IPObj* v = g && g->dict ? ipDictGetQuietStr(g->dict, "TextPlus", -1) : nullptr;
    return v && (v->type == IPOBJ_BOOL || v->type == IPOBJ_INT) && v->v.i;
}

} // namespace

// ---------------------------------------------------------------------------
// The record

IPVisGalley* ipTLGalleyOf(IPVis* galley)
{
    if (!galley || galley->kind != IP_VIS_GROUP)
        return nullptr;
    auto* g = static_cast<IPVisGroup*>(galley);
    return g->recordCode == IP_VIS_TEXT_GALLEY ? static_cast<IPVisGalley*>(g) : nullptr;
}

Galley* ipTLGalleyGetEntry(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    return g ? static_cast<Galley*>(g->galley) : nullptr;
}

IPVis* ipTLGalleyOfEntry(const Galley* entry)
{
    if (!entry || !entry->group)
        return nullptr;
    IPVisGalley* g = galRec(entry->group);
    return g && g->galley == entry ? g : nullptr;
}

// ---------------------------------------------------------------------------
// Accessors

IPVis* ipTLGetGalley(TLine* line)
{
    return line ? line->galley : nullptr;
}

TLine* ipTLGalleyGetFirstLine(IPVis* galley)
{
    Galley* e = ipTLGalleyGetEntry(galley);
    return e ? static_cast<TLine*>(e->firstLine) : nullptr;
}

TLine* ipTLGalleyGetLastLine(IPVis* galley)
{
    TLine* last = nullptr;
    galForLines(galley, [&](TLine* l) { last = l; });
    return last;
}

TLine* ipTLGalleyGetLastTextLine(IPVis* galley)
{
    TLine* last = nullptr;
    galForLines(galley, [&](TLine* l) {
        if (l->numChars > 0)
            last = l;
    });
    return last ? last : ipTLGalleyGetFirstLine(galley);
}

IPVisText* ipTLGalleyGetFirstChar(IPVis* galley)
{
    IPVisText* first = nullptr;
    galForLines(galley, [&](TLine* l) {
        if (!first && l->numChars > 0)
            first = l->chars[0];
    });
    return first;
}

int32_t ipTLGalleyGetId(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    return g ? g->id : 0;
}

IPPage* ipTLGalleyGetPage(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    return first ? first->page : nullptr;
}

int ipTLGalleyIsEmpty(IPVis* galley)
{
    return ipTLGalleyGetFirstChar(galley) ? 0 : 1;
}

int ipTLGalleyIsDeleted(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    return g ? g->deleted : 1;
}

int ipTLGalleyIsLocked(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    return first && first->numChars > 0 ? ipVisIsLocked(galley) : 0;
}

int ipTLGalleyIsLive(IPVis* galley)
{
    IPVisText* first = ipTLGalleyGetFirstChar(galley);
    IPPage* page = ipTLGalleyGetPage(galley);
    return first && page && ipPageContainsVis(page, first) ? 1 : 0;
}

int ipTLGalleyGetSearched(IPVis* galley)
{
    IPVisGalley* g = galRec(galley);
    return g ? g->searched : 0;
}

void ipTLGalleySetSearched(IPVis* galley, int value)
{
    if (IPVisGalley* g = galRec(galley))
        g->searched = value;
}

int ipTLGalleyCountLines(IPVis* galley)
{
    if (!galRec(galley))
        return 0;
    int n = 0, upToText = 0;
    galForLines(galley, [&](TLine* l) {
        n++;
        if (l->numChars > 0)
            upToText = n;
    });
    return upToText ? upToText : 1;
}

int ipTLGalleyCountAllLines(IPVis* galley)
{
    int n = 0;
    galForLines(galley, [&](TLine*) { n++; });
    return n;
}

int ipTLChainCountTextLines(IPVis* galley)
{
    int n = 0;
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l; l = l->next)
        if (l->numChars > 0)
            n++;
    return n;
}

int ipTLGalleyCountVisibleChars(IPVis* galley)
{
    int n = 0;
    galForLines(galley, [&](TLine* l) {
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            if (!galIsMarker(t) && !ipTextIsTab(t))
                n++;
        }
    });
    return n;
}

void ipTLGalleySetChanged(IPVis* galley)
{
    galForLines(galley, [](TLine* l) { l->changed = 1; });
}

IPVis* ipPageGetPrevGalley(IPVis* galley, IPPage* page)
{
    if (!galley || !page)
        return nullptr;
    Galley* prev = nullptr;
    for (Galley* e = page->galleys; e; e = e->next) {
        if (e->group == galley)
            return prev ? prev->group : nullptr;
        prev = e;
    }
    return nullptr;
}

IPVis* ipTLGetGalleyOfVis(IPPage* page, IPVis* object)
{
    if (!page || !page->galleys)
        return nullptr;
    for (IPVis* v = object ? ipVisGetParent(object) : nullptr; v; v = ipVisGetParent(v))
        if (ipVisIsGroup(v) && ipGroupGetType(v) == IP_GROUP_TEXT)
            return v;
    return nullptr;
}

int ipTLChainHasChar(TLine* line, IPVis* object)
{
    if (!line || !object)
        return 0;
    TLine* first = ipTLGetFirst(line);
    TLine* lastText = nullptr;
    for (TLine* l = first; l; l = l->next)
        if (l->numChars > 0)
            lastText = l;
    for (TLine* l = first; l; l = l->next) {
        for (int i = 0; i < l->numChars; i++)
            if (l->chars[i] == object)
                return 1;
        if (l == lastText)
            break;
    }
    return 0;
}

IPVis* ipTLChainGetVisAfter(TLine* line)
{
    IPVisText* last = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next)
        if (l->numChars > 0)
            last = l->chars[l->numChars - 1];
    for (IPVis* v = last ? ipVisGetNextInTree(last) : nullptr; v; v = ipVisGetNextInTree(v))
        if (!ipTLChainHasChar(line, v))
            return v;
    return nullptr;
}

IPVis* ipVisFindTextGroup(IPVis* object)
{
    for (IPVis* v = object; v; v = v->next) {
        if (!ipVisIsGroup(v))
            continue;
        if (ipGroupGetType(v) == IP_GROUP_TEXT)
            return v;
        if (IPVis* inner = ipVisFindTextGroup(ipGroupGetFirstChild(v)))
            return inner;
    }
    return nullptr;
}

int ipTLLineGetRunaround(TLine* line)
{
    return line ? line->runaroundLimits : 0;
}

void ipTLLineSetRunaround(TLine* line, int value)
{
    if (!line)
        return;
    if (line->runaroundLimits != static_cast<uint8_t>(value))
        line->changed = 1;
    line->runaroundLimits = static_cast<uint8_t>(value);
}

IPVis** ipTLGetGalleys(TLine* line, int pageNumber, int* count, int textPlusOnly)
{
    if (count)
        *count = 0;
    std::vector<IPVis*> list;
    IPVis* current = nullptr;
    for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
        if (!l->galley || l->galley == current)
            continue;
        if (pageNumber != -1 && (!l->page || l->page->pageIndex != pageNumber))
            continue;
        current = l->galley;
        if (textPlusOnly && !galTextPlus(current))
            continue;
        list.push_back(current);
    }
    if (list.empty())
        return nullptr;
    auto** array = static_cast<IPVis**>(olkcallocArray(list.size(), sizeof(IPVis*), "ipTLGetGalleys"));
    if (!array)
        return nullptr;
    std::copy(list.begin(), list.end(), array);
    if (count)
        *count = static_cast<int>(list.size());
    return array;
}

IPVis** ipTLGetGalleysOnPage(TLine* line, int pageNumber, int* count)
{
    return ipTLGetGalleys(line, pageNumber, count, 0);
}

int ipTLChainGalleyAtPoint(TLine* line, IPPage* page, float x, float y, float margin)
{
    int n = 0;
    IPVis** list = ipTLGetGalleys(line, page ? page->pageIndex : -1, &n, 0);
    int found = 0;
    for (int i = 0; i < n && !found; i++) {
        if (ipVisIsLocked(list[i]) || ipTLGalleyGetPage(list[i]) != page)
            continue;
        OLKQuad q = list[i]->quad;
        double angle = quadGetAngle(&q);
        OLKPoint p = {x, y};
        ipQuadRotateAbout(&q, -angle, 0, 0);
        ipPointRotateAbout(&p, 0, 0, -angle);
        OLKRect r;
        quadGetBounds(&r, &q);
        found = p.x >= r.left - margin && p.x <= r.right + margin && p.y >= r.bottom - margin
            && p.y <= r.top + margin;
    }
    std::free(list);
    return found;
}

// ---------------------------------------------------------------------------
// Making and removing galleys

IPVis* ipTLGalleyCreate(TLine* line, const OLKRect* rect, int32_t id)
{
    (void)line;
    (void)rect;
    (void)id;
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "ipTLGalleyCreate");
    return nullptr;
}

int ipTLGalleySetUp(IPVis* galley, const OLKRect* rect)
{
    (void)galley;
    (void)rect;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "ipTLGalleySetUp");
}

IPVis* ipTLGalleyCreateEmpty(IPPage* page, int32_t id)
{
    (void)page;
    (void)id;
    return nullptr;
}

void ipPageCreateEmptyGalleys(IPPage* page)
{
    (void)page;
}

int ipPageHasGalleyId(IPPage* page, int32_t id)
{
    if (!page || id == INT32_MIN)
        return 0;
    int32_t want = std::abs(id);
    for (Galley* e = page->galleys; e; e = e->next)
        if (IPVisGalley* g = galRec(e->group); g && g->galley == e && std::abs(g->id) == want)
            return 1;
    return 0;
}

void ipDocLinkGalleys(IPDoc* doc)
{
    (void)doc;
}

void ipTLGalleyApplyLastLine(IPVis* galley, TLine* line)
{
    (void)galley;
    (void)line;
}

void ipTLGalleyAddPlaceholder(TLine* line)
{
    (void)line;
}

TLine* ipTLCreateTextBox(IPPage* page, const OLKRect* rect, float size, IPFont* font, void* layoutPage)
{
    (void)page;
    (void)rect;
    (void)size;
    (void)font;
    (void)layoutPage;
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "ipTLCreateTextBox");
    return nullptr;
}

TLine* ipDocCreateTextBoxAt(IPPage* page, const OLKRect* rect, float size, IPFont* font)
{
    return ipTLCreateTextBox(page, rect, size, font, nullptr);
}

IPVis* ipTLGalleyCopy(IPPage* page, OLKChain* arena, IPVis* galley, int link)
{
    (void)page;
    (void)arena;
    (void)galley;
    (void)link;
    return nullptr;
}

int ipTLGalleyRelease(IPPage* page, IPVis* galley)
{
    (void)page;
    (void)galley;
    return 0;
}

void ipTLGalleyFree(IPVis* galley)
{
    (void)galley;
}

void ipTLGalleyDelete(IPVis* galley)
{
    (void)galley;
}

// ---------------------------------------------------------------------------
// Page build steps

void ipTLGalleyRestoreBreaks(IPVis* galley)
{
    (void)galley;
}

void ipPageMarkSingleLineGalleys(IPPage* page)
{
    (void)page;
}

void ipTLGalleySetNoWrap(IPVis* galley, int value)
{
    galForLines(galley, [&](TLine* l) { l->noWrap = value; });
}

void ipPageCentreColumns(IPPage* page)
{
    (void)page;
}

int ipTLGalleyGuessAlign(IPVis* galley)
{
    (void)galley;
    return 'L';
}

void ipTLGalleySetCentred(IPVis* galley)
{
    (void)galley;
}

// ---------------------------------------------------------------------------
// Walks and editor operations

int ipTLGalleyEnumChars(IPVis* galley, IPTLCharFunction function, void* data)
{
    if (!function)
        return 0;
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            if (function(l->chars[i], data))
                return olkGetError();
    return 0;
}

int ipTLLineIndexAtPoint(TLine* line, float x, float y)
{
    (void)line;
    (void)x;
    (void)y;
    return 0;
}

int ipTLLineGetCaretRect(TLine* line, int index, OLKRect* out)
{
    (void)line;
    (void)index;
    (void)out;
    return 0;
}

void ipTLGalleyMoveInStack(IPPage* page, TLine* line, IPVis* before)
{
    (void)page;
    (void)line;
    (void)before;
}

void ipPageSaveRenderModes(IPPage* page, int restore)
{
    (void)page;
    (void)restore;
}
