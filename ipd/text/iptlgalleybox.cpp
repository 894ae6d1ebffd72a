// The box of a galley: its display rectangle, the quad made from its lines,
// filling it with empty lines and trimming it back, growth settings, and
// transforming a galley with its lines.
#include "iptlgalley.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlstyle.h"
#include "ipvisual.h"

#include <cmath>
#include <string>

namespace {

IPTLScaleTabsHook galScaleTabsHook = nullptr;

// A guard against chains made circular by a fault elsewhere.
constexpr int kBoxLineLimit = 100000;

void boxToDisplay(const IPPage* page, OLKQuad* q)
{
    if (page && page->rotation && page->rotation->quadFunction)
        page->rotation->quadFunction(page->rotation, q);
}

// A line with no ordinary text: every character is a marker or lowered.
bool boxHasNoBaseText(TLine* line)
{
    for (int i = 0; i < line->numChars; i++) {
        IPVisText* t = line->chars[i];
        bool marker = (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
            && (t->textFlags & IP_TEXT_MARKER);
        if (!marker && t->rise >= 0)
            return false;
    }
    return true;
}

void boxPutBool(IPDict* dict, const char* key, int value)
{
    IPObj v;
    ipDictPut(dict, ipNameIntern(key), ipObjSetBool(value ? 1 : 0, &v));
}

void boxScaleKey(IPDict* dict, const char* key, float scale)
{
    IPObj* v = ipDictGetQuietStr(dict, key, -1);
    if (!v || (v->type != IPOBJ_INT && v->type != IPOBJ_REAL))
        return;
    float value = v->type == IPOBJ_INT ? static_cast<float>(v->v.i) : v->v.r;
    IPObj r;
    ipObjSetReal(value * scale, &r);
    ipDictPut(dict, ipNameIntern(key), &r);
}

} // namespace

void ipTLSetScaleTabsHook(IPTLScaleTabsHook hook)
{
    galScaleTabsHook = hook;
}

int ipTLGalleyGetBBox(IPVis* galley, OLKRect* out)
{
    OLKRect empty {};
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first || !first->page) {
        if (out)
            *out = empty;
        return 0;
    }
    OLKQuad q = galley->quad;
    boxToDisplay(first->page, &q);
    if (out)
        quadGetBounds(out, &q);
    return 1;
}

void ipTLGalleyGetRect(IPVis* galley, OLKRect* out)
{
    if (out)
        *out = galley ? galley->bbox : OLKRect {};
}

OLKQuad* ipTLGalleyGetQuad(IPVis* galley)
{
    return galley ? &galley->quad : nullptr;
}

void ipTLGalleySetQuad(IPVis* galley, const OLKQuad* quad)
{
    if (!galley || !quad)
        return;
    galley->quad = *quad;
    quadGetBounds(&galley->bbox, quad);
}

float ipTLGalleyGetWidth(IPVis* galley)
{
    if (!galley)
        return 0;
    return static_cast<float>(pointDistance(&galley->quad.ll, &galley->quad.lr));
}

void ipTLGalleyComputeQuad(IPVis* galley)
{
    ipTLGalleyComputeQuadTo(galley, nullptr);
}

void ipTLGalleyComputeQuadTo(IPVis* galley, TLine* stop)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return;
    OLKQuad old = galley->quad;
    OLKQuad q = first->quad;
    if (boxHasNoBaseText(first)) {
        float top = first->baseline + 1.2f * first->fontSize;
        q.ul.y = q.ur.y = top;
    }
    int n = 0;
    for (TLine* l = first->next; l && l != stop && l->galley == galley && n < kBoxLineLimit;
         l = l->next, n++) {
        if (ipTLAllHidden(l)) {
            ipTLGalleySetOverset(galley, 1);
            break;
        }
        OLKQuad u;
        quadUnion(&u, &q, &l->quad);
        q = u;
    }
    if (first->noWrap) {
        q.ul.y = old.ul.y;
        q.ur.y = old.ur.y;
        q.ll.y = old.ll.y;
        q.lr.y = old.lr.y;
    }
    galley->quad = q;
    quadGetBounds(&galley->bbox, &q);
}

int ipTLGalleyAddLine(IPVis* galley)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!g || !last)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley for the line");
    TLine* line = g->spareLines;
    if (line) {
        g->spareLines = line->next;
        line->prev = line->next = nullptr;
        line->chars = nullptr;
        line->numChars = line->capacity = 0;
        line->savedPositions = nullptr;
        line->leaderRun = nullptr;
    } else {
        line = ipTLCreate(last->page);
        if (!line)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        line->fontSize = last->fontSize;
        line->layoutPage = last->layoutPage;
    }
    line->page = last->page;
    line->galley = g;
    line->startX = last->startX;
    line->endX = last->endX;
    line->origin.x = last->origin.x;
    TLine* after = last->next;
    line->next = after;
    line->prev = last;
    last->next = line;
    if (after) {
        after->prev = line;
        after->changed = 1;
    }
    line->needsLayout = 1;
    return 0;
}

void ipTLGalleyFillWithLines(IPVis* galley)
{
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!last)
        return;
    float size = last->fontSize != 0 ? last->fontSize : 10;
    ipTLChainUnrotate(last);
    OLKRect box;
    ipTLGalleyGetBBox(galley, &box);
    for (int n = 0; n < kBoxLineLimit && size > 0; n++) {
        last = ipTLGalleyGetLastLine(galley);
        if (!last || !(last->baseline > box.bottom))
            break;
        if (ipTLGalleyAddLine(galley)) {
            olkClearError();
            break;
        }
        TLine* added = last->next;
        added->baseline = added->origin.y = last->baseline - 1.2f * size;
        if (added->fontSize == 0)
            added->fontSize = size;
        ipTLComputeBBox(added);
        // A line whose baseline does not move down ends the filling.
        if (!(added->baseline < last->baseline))
            break;
    }
    ipTLChainRerotate(ipTLGalleyGetFirstLine(galley));
}

int ipTLGalleyDropLines(TLine* line)
{
    IPVisGalley* g = line ? ipTLGalleyOf(line->galley) : nullptr;
    if (!g)
        return 0;
    TLine* first = ipTLGalleyGetFirstLine(g);
    TLine* start = line == first ? line->next : line;
    TLine* last = ipTLGalleyGetLastLine(g);
    if (!start || start->galley != g || !last)
        return 0;
    TLine* before = start->prev;
    TLine* after = last->next;
    int withChars = 0, moved = 0;
    for (TLine* l = start;; l = l->next) {
        l->savedPositions = nullptr;
        withChars += l->numChars > 0;
        moved++;
        if (l == last)
            break;
    }
    if (before)
        before->next = after;
    if (after)
        after->prev = before;
    start->prev = nullptr;
    last->next = g->spareLines;
    g->spareLines = start;
    g->spareCount += moved;
    return withChars;
}

// Without pushing text on to the next galley, only lines without characters
// are taken off below the box: text is never dropped from the chain.
void ipTLGalleyTrimToBox(IPVis* galley)
{
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!last || !last->next)
        return;
    OLKRect box;
    ipTLGalleyGetBBox(galley, &box);
    TLine* below = nullptr;
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley; l = l->next) {
        if (l->baseline < box.bottom) {
            below = l;
            break;
        }
    }
    if (below) {
        bool text = false;
        for (TLine* l = below; l && l->galley == galley; l = l->next)
            text = text || l->numChars > 0;
        if (!text)
            ipTLGalleyDropLines(below);
        return;
    }
    ipTLGalleyFillWithLines(galley);
    if (TLine* l = ipTLGalleyGetLastLine(galley); l && l->next)
        l->next->changed = 1;
}

void ipTLGalleySetCanGrow(IPVis* galley, int value)
{
    IPDict* dict = ipTLGalleyGetDict(galley);
    if (!dict) {
        olkClearError();
        return;
    }
    boxPutBool(dict, "CanGrow", value);
    IPObj v;
    ipDictPut(dict, ipNameIntern("MinHeight"), ipObjSetInt(4, &v));
}

void ipTLGalleyResetLineLimits(TLine* line)
{
    IPVis* galley = line ? line->galley : nullptr;
    OLKRect box;
    if (!ipTLGalleyGetBBox(galley, &box))
        return;
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley; l = l->next) {
        if (l->runaroundLimits)
            continue;
        l->startX = box.left;
        l->endX = box.right;
    }
}

void ipTLGalleyUpdateLines(IPVis* galley, const IPMatrix* matrix)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first || !matrix)
        return;
    ipTLGalleyResetLineLimits(first);
    int n = 0;
    for (TLine* l = first; l && l->galley == galley && n < kBoxLineLimit; l = l->next, n++) {
        if (l->numChars > 0) {
            l->origin = {l->chars[0]->textMatrix.e, l->chars[0]->textMatrix.f};
        } else {
            ipPointTransform(&l->origin, matrix, &l->origin);
            OLKQuad q;
            ipQuadTransform(&q, matrix, &l->quad);
            l->quad = q;
        }
        OLKQuad at = {l->origin, l->origin, l->origin, l->origin};
        boxToDisplay(l->page, &at);
        l->baseline = at.ll.y;
        OLKRect dirty;
        ipRectTransform(&dirty, matrix, &l->dirtyRect);
        rectNormalise(&dirty);
        l->dirtyRect = dirty;
        if (l->numChars > 0)
            ipTLComputeBBox(l);
        else {
            OLKQuad shown = l->quad;
            boxToDisplay(l->page, &shown);
            quadGetBounds(&l->bbox, &shown);
        }
    }
}

int ipTLGalleyTransform(IPPage* page, IPVis* galley, float scale, const IPMatrix* matrix)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g || !matrix)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley to transform");
    float factor = scale;
    TLine* first = ipTLGalleyGetFirstLine(g);
    int rc = 0;
    if (!first) {
        for (IPVis* c = g->firstChild; c && !rc; c = c->next)
            rc = ipVisObjTransform(page, c, factor, matrix);
    } else {
        int n = 0;
        for (TLine* l = first; l && l->galley == g && !rc && n < kBoxLineLimit; l = l->next, n++)
            for (int i = 0; i < l->numChars && !rc; i++)
                rc = ipVisObjTransform(page, l->chars[i], factor, matrix);
    }
    if (rc)
        return rc;
    OLKQuad q;
    ipQuadTransform(&q, matrix, &g->quad);
    g->quad = q;
    quadGetBounds(&g->bbox, &q);
    if (std::fabs(scale - 1.0f) > 0.0005f) {
        if (galScaleTabsHook)
            galScaleTabsHook(g, scale);
        IPDict* done = nullptr;
        int n = 0;
        for (TLine* l = first; l && l->galley == g && n < kBoxLineLimit; l = l->next, n++) {
            IPDict* para = ipTLGetParaAttribs(l);
            if (!para || para == done)
                continue;
            done = para;
            boxScaleKey(para, "EndIndent", scale);
            boxScaleKey(para, "StartIndent", scale);
            boxScaleKey(para, "TextIndent", scale);
            boxScaleKey(para, "SpaceAfter", scale);
            IPObj* mode = ipDictGetQuietStr(para, "LeadingMode", IPOBJ_NAME);
            const char* modeName = mode ? ipNameGetStr(mode->v.name) : nullptr;
            if (modeName && (std::string(modeName) == "AtLeast" || std::string(modeName) == "Exactly"))
                boxScaleKey(para, "Leading", scale);
        }
    }
    ipTLGalleyUpdateLines(g, matrix);
    return 0;
}

// ---------------------------------------------------------------------------
// Box, vertical alignment and lines against the box

int ipTLGalleySetBox(IPVis* galley, const OLKRect* rect)
{
    (void)galley;
    (void)rect;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Setting a text box is not available yet");
}
int ipTLGalleySetBoxRotated(IPVis* galley, const OLKRect* rect)
{
    (void)galley;
    (void)rect;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Setting a text box is not available yet");
}
int ipTLGalleyApplyMatrix(IPVis* galley, const IPMatrix* matrix)
{
    (void)galley;
    (void)matrix;
    return 0;
}
int ipTLGalleyIsOnPage(IPVis* galley)
{
    (void)galley;
    return 1;
}
int ipTLGalleyCropToPage(IPVis* galley, IPPage* page)
{
    (void)galley;
    (void)page;
    return 0;
}
int ipTLGalleyGetVAlign(IPVis* galley)
{
    (void)galley;
    return 'T';
}
int ipTLGalleySetVAlign(IPVis* galley, int code)
{
    (void)galley;
    (void)code;
    return 0;
}
void ipTLGalleyApplyVAlign(IPVis* galley)
{
    (void)galley;
}
void ipTLGalleyAlignVertically(IPVis* galley, int code)
{
    (void)galley;
    (void)code;
}
void ipTLGalleyGetTextRect(OLKRect* out, IPVis* galley)
{
    (void)galley;
    if (out)
        *out = OLKRect{};
}
void ipTLGalleyPushOverflow(TLine* line)
{
    (void)line;
}
int ipTLGalleyHasRoomForLine(IPVis* galley)
{
    (void)galley;
    return 1;
}
float ipTLLineGetLineHeight(TLine* line)
{
    return line ? 1.2f * line->fontSize : 0;
}
int ipTLGalleyGetSpareCount(TLine* line)
{
    (void)line;
    return 0;
}
void ipTLGalleyClearSpareCount(TLine* line)
{
    (void)line;
}
int ipTLGalleyGetSpareBBox(TLine* line, OLKRect* out)
{
    (void)line;
    if (out)
        *out = OLKRect{};
    return 0;
}
int ipTLChainCountGalleyChanges(TLine* line)
{
    (void)line;
    return 0;
}
