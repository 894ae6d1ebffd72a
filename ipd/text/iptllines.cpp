// Moving text between the fixed line records of a chain (appending, closing
// up, making room, moving a line's content or the line itself), keeping each
// galley's character objects in line order, copying a line to a page, and
// the per-chain fit adjustments with the character changes they cause.
#include "iptledit.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlreflow.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A point of the page's displayed orientation taken back into page space:
// three more quarter turns undo the one the rotation applies.
void tllinesFromDisplay(const IPPage* page, OLKPoint* p)
{
    if (!page || !page->rotation || !page->rotation->quadFunction)
        return;
    OLKQuad q {*p, *p, *p, *p};
    for (int i = 0; i < 3; i++)
        page->rotation->quadFunction(page->rotation, &q);
    *p = q.ll;
}

// The line holds no characters; its buffer is kept for the next content.
void tllinesEmpty(TLine* line)
{
    if (line->chars && line->numChars > 0)
        std::memset(line->chars, 0, sizeof(IPVisText*) * static_cast<size_t>(line->numChars));
    line->numChars = 0;
    line->needsLayout = 1;
    line->changed = 1;
    line->savedPositions = nullptr;
}

// Room for count character pointers, the content dropped when it grows.
int tllinesReserve(TLine* line, int count)
{
    if (count <= line->capacity)
        return 0;
    if (!line->page || !line->page->arena)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No page for the line");
    int capacity = std::max(16, count);
    auto** grown = static_cast<IPVisText**>(
        olkChainAllocr(line->page->arena, sizeof(IPVisText*) * static_cast<size_t>(capacity)));
    if (!grown)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    line->chars = grown;
    line->capacity = capacity;
    return 0;
}

// Each character placed at the pen, starting at the first one's position.
void tllinesReplace(TLine* line)
{
    if (line->numChars <= 0)
        return;
    // The pen is on the baseline, below a raised first character.
    const IPVisText* first = line->chars[0];
    float rise = std::isfinite(first->rise) ? first->rise : 0;
    OLKPoint pen {first->textMatrix.e - first->textMatrix.c * rise, first->textMatrix.f - first->textMatrix.d * rise};
    ipTLRepositionFrom(line, 0, &pen);
}

// The chain's last line record, empty or not.
TLine* tllinesLastRecord(TLine* line)
{
    while (line && line->next)
        line = line->next;
    return line;
}

// Position of a line in its chain counted from the first, -1 when the chain
// does not hold it.
int tllinesIndexOf(TLine* first, const TLine* line)
{
    int i = 0;
    for (TLine* l = first; l; l = l->next, i++)
        if (l == line)
            return i;
    return -1;
}

// The Galley dictionary of the chain's first galley: made on first use when
// asked for, else only the one it already has.
IPDict* tllinesFitDict(TLine* line, bool make)
{
    TLine* first = ipTLGetFirst(line);
    IPVis* galley = first ? first->galley : nullptr;
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g)
        return nullptr;
    if (!make)
        return g->dict;
    IPDict* dict = ipTLGalleyGetDict(galley);
    olkClearError();
    return dict;
}

void tllinesPutReal(IPDict* dict, const char* key, float value)
{
    if (!std::isfinite(value))
        return;
    IPObj v;
    ipObjSetReal(value, &v);
    if (ipDictPut(dict, ipNameIntern(key), &v))
        olkClearError();
}

float tllinesGetReal(IPDict* dict, const char* key)
{
    if (!dict)
        return 0;
    IPObj* v = ipDictGetQuietStr(dict, key, -1);
    float f = 0;
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL) || ipObjToReal(&f, v) || !std::isfinite(f)) {
        olkClearError();
        return 0;
    }
    return f;
}

void tllinesSetFitKey(TLine* line, const char* key, float value)
{
    IPDict* dict = tllinesFitDict(line, true);
    if (!dict)
        return;
    tllinesPutReal(dict, key, value);
    if (TLine* first = ipTLGetFirst(line))
        first->changed = 1;
}

// Sets the size a character is drawn at: a superscript character is asked
// for the size it stands for.
void tllinesSetDrawnSize(IPVisText* t, float drawn)
{
    float asked = drawn;
    if (t->fontSize != 0 && std::isfinite(t->fontSize))
        asked = drawn * (ipTextGetSizeOf(t) / t->fontSize);
    ipTextSetFontSize(t, asked);
}

bool tllinesSizeDiffers(float a, float b)
{
    return std::fabs(a - b) > 0.005f;
}

// Marks for layout every line a selection spans (nothing without one).
void tllinesMarkSelected(TLSelection* selection)
{
    if (!selection)
        return;
    int startIndex = 0;
    int endIndex = 0;
    TLine* start = ipTLSelectGetStart(selection, &startIndex);
    TLine* end = ipTLSelectGetEnd(selection, &endIndex);
    for (TLine* l = start; l; l = l->next) {
        l->needsLayout = 1;
        l->changed = 1;
        if (l == end)
            break;
    }
    std::free(selection);
    olkClearError();
}

} // namespace

// ---------------------------------------------------------------------------
// Line moves

int ipTLChainAppendLine(TLine* line)
{
    TLine* last = tllinesLastRecord(line);
    if (!last)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    return ipTLAppendLineAfter(last);
}

int ipTLAppendLineAfter(TLine* line)
{
    if (!line)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No line");
    TLine* added = ipTLCreate(line->page);
    if (!added)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    added->startX = line->startX;
    added->endX = line->endX;
    added->baseline = line->baseline;
    added->galley = line->galley;
    added->layoutPage = line->layoutPage;
    added->origin = line->origin;
    added->quad = line->quad;
    added->bbox = line->bbox;
    float size = ipTLGetParaReal(line, "FontSize");
    olkClearError();
    added->fontSize = size > 0 && std::isfinite(size) ? size : 10;
    added->dirtyRect = added->bbox;
    TLine* next = line->next;
    ipTLLink(line, added);
    ipTLLink(added, next);
    return 0;
}

void ipTLMoveLine(TLine* line, float dx, float dy)
{
    if (!line || !std::isfinite(dx) || !std::isfinite(dy))
        return;
    // The move is given as the page is shown: take both ends back into page
    // space and move by their difference.
    OLKPoint from {0, 0};
    OLKPoint to {dx, dy};
    tllinesFromDisplay(line->page, &from);
    tllinesFromDisplay(line->page, &to);
    float px = to.x - from.x;
    float py = to.y - from.y;
    for (int i = 0; i < line->numChars; i++) {
        line->chars[i]->textMatrix.e += px;
        line->chars[i]->textMatrix.f += py;
    }
    tllinesReplace(line);
    line->baseline += dy;
    line->origin.y += dy;
    ipTLComputeBBox(line);
}

int ipTLCloseUpEmptyLine(TLine* line)
{
    if (!line)
        return 0;
    if (!line->next) {
        tllinesEmpty(line);
        return 0;
    }
    line->savedPositions = nullptr;
    line->changed = 1;
    TLine* p = line->next;
    for (;;) {
        if (p->numChars > 0)
            break;
        p->changed = 1;
        p->savedPositions = nullptr;
        if (!p->next)
            break;
        p = p->next;
    }
    return ipTLShiftContentsUp(line, p);
}

int ipTLMakeRoomAfter(TLine* line, int n)
{
    if (!line || n <= 0)
        return 0;
    int spare = 0;
    for (TLine* l = tllinesLastRecord(line); l && l->numChars == 0; l = l->prev)
        spare++;
    for (; spare < n; spare++)
        if (int rc = ipTLChainAppendLine(line))
            return rc;
    TLine* first = ipTLGetFirst(line);
    TLine* p = tllinesLastRecord(line);
    TLine* q = p;
    for (int i = 0; i < n && q->prev; i++) {
        q = q->prev;
        if (q->numChars > 0)
            break;
    }
    // Nothing from line on to push down: q already lies before it.
    int lineAt = tllinesIndexOf(first, line);
    int qAt = tllinesIndexOf(first, q);
    if (q == p || qAt < lineAt)
        return 0;
    for (; p && q; p = p->prev, q = q->prev) {
        if (int rc = ipTLMoveLineContent(p, q))
            return rc;
        if (q == line)
            break;
    }
    return 0;
}

int ipTLShiftContentsUp(TLine* target, TLine* source)
{
    for (; target && source && target != source; target = target->next, source = source->next)
        if (int rc = ipTLMoveLineContent(target, source))
            return rc;
    return 0;
}

int ipTLMoveLineContent(TLine* to, TLine* from)
{
    if (!to || !from || to == from)
        return 0;
    ipPageSetEdited(to->page);
    if (from->page != to->page)
        ipPageSetEdited(from->page);
    if (from->numChars > 0) {
        if (!from->chars)
            return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Line without characters");
        if (int rc = tllinesReserve(to, from->numChars))
            return rc;
        OLKPoint at {to->startX, to->baseline};
        tllinesFromDisplay(to->page, &at);
        int count = from->numChars;
        std::memmove(to->chars, from->chars, sizeof(IPVisText*) * static_cast<size_t>(count));
        if (from->chars == to->chars) {
            // Two records on one buffer: from lets it go rather than clear
            // what to now holds.
            from->chars = nullptr;
            from->capacity = 0;
        }
        to->numChars = count;
        for (int i = 0; i < count; i++)
            to->chars[i]->textMatrix.f = at.y;
        tllinesEmpty(from);
        to->needsLayout = 1;
        to->changed = 1;
        to->chars[0]->textMatrix.e = at.x;
        tllinesReplace(to);
        ipTLComputeBBox(to);
    } else if (to->numChars > 0) {
        tllinesEmpty(to);
    }
    return 0;
}

void ipTLRespaceLine(TLine* line)
{
    if (!line || line->numChars <= 0 || !line->chars)
        return;
    // Raised or lowered characters advance the pen as if on the baseline.
    std::vector<float> rises(static_cast<size_t>(line->numChars));
    for (int i = 0; i < line->numChars; i++) {
        rises[static_cast<size_t>(i)] = line->chars[i]->rise;
        line->chars[i]->rise = 0;
    }
    tllinesReplace(line);
    for (int i = 0; i < line->numChars; i++)
        line->chars[i]->rise = rises[static_cast<size_t>(i)];
    ipTLComputeBBox(line);
}

void ipTLChainRegroupChars(TLine* line)
{
    if (!line)
        return;
    TLine* first = line->galley ? ipTLGalleyGetFirstLine(line->galley) : nullptr;
    if (!first)
        first = ipTLGetFirst(line);
    while (first && first->numChars == 0)
        first = first->next;
    if (!first || (!first->next && first->numChars <= 1))
        return;
    IPVis* galley = nullptr;
    IPVisText* previous = nullptr;
    for (TLine* l = first; l; l = l->next) {
        IPPage* page = l->page;
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* c = l->chars[i];
            if (!c || c == previous)
                continue;
            IPVisGalley* g = ipTLGalleyOf(l->galley);
            if (!previous || l->galley != galley) {
                galley = l->galley;
                previous = c;
                if (!g || g->firstChild == c)
                    continue;
                // The galley's first character opens its group.
                ipPageRemoveVis(page, c);
                if (g->firstChild) {
                    ipPageInsertVisBefore(page, c, g->firstChild);
                } else {
                    g->firstChild = c;
                    c->prev = g;
                    c->next = nullptr;
                }
                c->parent = g;
                continue;
            }
            if (previous->next != c) {
                ipPageRemoveVis(page, c);
                ipPageInsertVisAfter(page, previous, c);
                c->parent = previous->parent;
            }
            previous = c;
        }
    }
}

TLine* ipTLCopyLineToPage(IPPage* page, OLKChain* arena, TLine* line)
{
    if (!page || !arena || !line || !line->chars || line->numChars < 0)
        return nullptr;
    auto* copy = olkChainNew<TLine>(arena);
    if (!copy)
        return nullptr;
    *copy = *line;
    copy->prev = copy->next = nullptr;
    copy->page = page;
    copy->galley = nullptr;
    copy->savedPositions = nullptr;
    int capacity = std::max({line->capacity, line->numChars, 1});
    copy->chars
        = static_cast<IPVisText**>(olkChainAllocr(arena, sizeof(IPVisText*) * static_cast<size_t>(capacity)));
    if (!copy->chars)
        return nullptr;
    std::memset(copy->chars, 0, sizeof(IPVisText*) * static_cast<size_t>(capacity));
    copy->capacity = capacity;
    for (int i = 0; i < line->numChars; i++) {
        IPVis* c = ipVisCopy(page, arena, line->chars[i], 0, 0);
        if (!c || c->kind != IP_VIS_TEXT)
            return nullptr;
        copy->chars[i] = static_cast<IPVisText*>(c);
    }
    return copy;
}

void ipTLChainResetSpacing(TLine* line)
{
    for (TLine* l = line; l; l = l->next) {
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            t->charSpace = t->wordSpace = 0;
            t->savedCharSpace = t->savedWordSpace = 0;
        }
        l->tight = 0;
    }
}

void ipTLChainAddSpacing(TLine* line, float w, float c)
{
    if (!std::isfinite(w) || !std::isfinite(c))
        return;
    for (TLine* l = line; l; l = l->next)
        for (int i = 0; i < l->numChars; i++) {
            l->chars[i]->savedWordSpace += w / 1000;
            l->chars[i]->savedCharSpace += c / 1000;
        }
}

// ---------------------------------------------------------------------------
// Fit adjustments

void ipTLSetLeadingAdjust(TLine* line, float value)
{
    tllinesSetFitKey(line, "LeadingAdjust", value);
}

float ipTLGetLeadingAdjust(TLine* line)
{
    return tllinesGetReal(tllinesFitDict(line, false), "LeadingAdjust");
}

void ipTLSetParaAdjust(TLine* line, float value)
{
    tllinesSetFitKey(line, "ParaAdjust", value);
}

float ipTLGetParaAdjust(TLine* line)
{
    return tllinesGetReal(tllinesFitDict(line, false), "ParaAdjust");
}

void ipTLSetFontAdjust(TLine* line, float adjust, float minimum)
{
    IPDict* dict = tllinesFitDict(line, true);
    if (!dict)
        return;
    tllinesPutReal(dict, "FontAdjust", adjust);
    tllinesPutReal(dict, "AbsMinFontSize", minimum);
    if (TLine* first = ipTLGetFirst(line))
        first->changed = 1;
}

float ipTLGetFontAdjust(TLine* line, float* minimum)
{
    IPDict* dict = tllinesFitDict(line, false);
    if (minimum)
        *minimum = tllinesGetReal(dict, "AbsMinFontSize");
    return tllinesGetReal(dict, "FontAdjust");
}

namespace {

// Every character from first on takes its unfitted size back; one without an
// unfitted size remembers its present size as that when remember is set.
// Whether any size changed.
bool tllinesRestoreSizes(TLine* first, bool remember)
{
    bool changed = false;
    for (TLine* l = first; l; l = l->next)
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            if (t->nominalSize != 0) {
                if (tllinesSizeDiffers(t->fontSize, t->nominalSize)) {
                    tllinesSetDrawnSize(t, t->nominalSize);
                    changed = true;
                }
            } else if (remember) {
                t->nominalSize = t->fontSize;
            }
        }
    return changed;
}

} // namespace

int ipTLGalleyResetFitSizes(IPVis* galley, IPTLHyphenFontHook hook, void* hookData)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first || !tllinesRestoreSizes(first, true))
        return 0;
    tllinesMarkSelected(ipTLSelectAll(first));
    return ipTLReflowLines(first, hook, hookData);
}

int ipTLGalleyRestoreFitSizes(IPVis* galley, IPTLHyphenFontHook hook, void* hookData, int noReflow)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return 0;
    bool changed = tllinesRestoreSizes(first, false);
    // Cleared only where the keys can live: a galley without a dictionary
    // gets none for them.
    if (tllinesFitDict(first, false))
        ipTLSetFontAdjust(first, 0, 0);
    if (!changed)
        return 0;
    TLine* head = ipTLGetFirst(first);
    tllinesMarkSelected(ipTLSelectAll(head));
    if (noReflow)
        return 0;
    return ipTLReflowLines(head, hook, hookData);
}

void ipTLGalleyApplyFontAdjust(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return;
    float minimum = 0;
    float adjust = ipTLGetFontAdjust(first, &minimum);
    for (TLine* l = first; l; l = l->next)
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            float unfitted = t->nominalSize != 0 ? t->nominalSize : t->fontSize;
            if (t->nominalSize == 0)
                t->nominalSize = t->fontSize;
            tllinesSetDrawnSize(t, std::max(minimum, std::max(1.0f, unfitted + adjust)));
        }
    tllinesMarkSelected(ipTLSelectLineGalley(first));
}
