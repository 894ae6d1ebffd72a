// The box of a galley: its display rectangle, the quad made from its lines,
// filling it with empty lines and trimming it back, growth settings, and
// transforming a galley with its lines.
#include "iptlgalley.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlclip.h"
#include "iptledit.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlpage.h"
#include "iptlreflow.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptlundo.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Stays null until ipTLSetScaleTabsHook stores a function; ipTLGalleyTransform tests it before
// calling, so tab scaling is optional.
IPTLScaleTabsHook galScaleTabsHook = nullptr;

// A guard against chains made circular by a fault elsewhere.
constexpr int kBoxLineLimit = 100000;

// Rewrites the quad in place, so callers that still need the unrotated coordinates hand in a copy.
// Without a page or a rotation function the quad stays as it is.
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

// Gives the bounds in display space, with the page rotation applied, which is the space of the
// lines' baselines and limits. A galley without a first line, or whose first line has no page,
// gives 0 and a zero rectangle. ipTLGalleyGetRect returns the stored bbox without that rotation.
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
    // The stored bbox is derived from the quad, so whoever changes one has to bring the other into
    // step.
    quadGetBounds(&galley->bbox, quad);
}

float ipTLGalleyGetWidth(IPVis* galley)
{
    if (!galley)
        return 0;
    // Measured along the bottom edge, so a turned galley keeps its real width: ll (0, 0) and lr
    // (30, 40) give 50, while the bounds are only 30 wide.
    return static_cast<float>(pointDistance(&galley->quad.ll, &galley->quad.lr));
}

void ipTLGalleyComputeQuad(IPVis* galley)
{
    ipTLGalleyComputeQuadTo(galley, nullptr);
}

// Builds the quad as the union of the line quads from the first line up to, but not including,
// stop; a null stop takes the galley's lines to its end. A galley without lines keeps its old
// quad.
void ipTLGalleyComputeQuadTo(IPVis* galley, TLine* stop)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first)
        return;
    OLKQuad old = galley->quad;
    OLKQuad q = first->quad;
    if (boxHasNoBaseText(first)) {
        // Markers and lowered characters do not give a usable top, so it is set 1.2 font sizes
        // above the baseline: baseline 700 and size 10 put it at 712.
        float top = first->baseline + 1.2f * first->fontSize;
        q.ul.y = q.ur.y = top;
    }
    int n = 0;
    for (TLine* l = first->next; l && l != stop && l->galley == galley && n < kBoxLineLimit;
         l = l->next, n++) {
        // The first fully hidden line marks the galley as overset and ends the union, so hidden
        // text does not enlarge the box.
        if (ipTLAllHidden(l)) {
            ipTLGalleySetOverset(galley, 1);
            break;
        }
        OLKQuad u;
        quadUnion(&u, &q, &l->quad);
        q = u;
    }
    // With noWrap on the first line the height is not taken from the lines: the four old y values
    // come back, while the x values still follow the text.
    if (first->noWrap) {
        q.ul.y = old.ul.y;
        q.ur.y = old.ur.y;
        q.ll.y = old.ll.y;
        q.lr.y = old.lr.y;
    }
    galley->quad = q;
    quadGetBounds(&galley->bbox, &q);
}

// Appends one empty line behind the galley's last line, taking it from the spare list before
// creating a new one. Returns 0 on success. The line gets the last line's page, limits and x
// origin; baseline, y origin and bbox are left to the caller, as in ipTLGalleyFillWithLines.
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
        // A spare line still carries the state from when it was dropped. Its character pointer,
        // counts, saved positions and leader run are reset so that it starts empty; its font size
        // is kept.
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
        // The line after the new one usually belongs to the next galley. Its predecessor is now
        // different, so it is marked as changed.
        after->changed = 1;
    }
    line->needsLayout = 1;
    return 0;
}

// Adds empty lines at 1.2 times the font size until a baseline reaches or passes the box bottom.
// With size 10, last baseline 100 and bottom 70, the new baselines are 88, 76 and 64; filling
// stops there because 64 is no longer above 70, so the last line may lie below the box.
void ipTLGalleyFillWithLines(IPVis* galley)
{
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!last)
        return;
    float size = last->fontSize != 0 ? last->fontSize : 10;
    // Baselines can be compared with the box bottom only while the galley is upright, so the box
    // is read after this call, and the chain is turned back once the loop has ended.
    ipTLChainUnrotate(last);
    OLKRect box;
    ipTLGalleyGetBBox(galley, &box);
    for (int n = 0; n < kBoxLineLimit && size > 0; n++) {
        last = ipTLGalleyGetLastLine(galley);
        if (!last || !(last->baseline > box.bottom))
            break;
        if (ipTLGalleyAddLine(galley)) {
            // Filling is best effort: a failure to add a line ends the loop and its error is
            // cleared, since this function has no result to report it.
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

// Moves the lines from the given one to the galley's end onto the spare list and returns how many
// of them still held characters. The lines are not freed; ipTLGalleyAddLine reuses them.
int ipTLGalleyDropLines(TLine* line)
{
    IPVisGalley* g = line ? ipTLGalleyOf(line->galley) : nullptr;
    if (!g)
        return 0;
    TLine* first = ipTLGalleyGetFirstLine(g);
    // The galley's first line is never dropped, because the galley is reached through it. If it is
    // passed in, dropping begins with the line after it, and a galley with a single line loses
    // nothing.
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
    // The dropped run goes in front of the older spare lines, so the most recent ones come first
    // in the list. ipTLGalleyGetSpareBBox relies on that order when it walks by spareCount.
    last->next = g->spareLines;
    g->spareLines = start;
    g->spareCount += moved;
    return withChars;
}

// Lines below the box are dropped once their text was pushed on; a line that
// still holds characters (the push failed) keeps the galley whole.
void ipTLGalleyTrimToBox(IPVis* galley)
{
    TLine* last = ipTLGalleyGetLastLine(galley);
    // The last galley of a chain has nowhere to push text to, so its lines are left as they are.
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
        // The text below the box goes on into the next galley first, so
        // dropping the lines never loses characters from the chain.
        ipTLGalleyPushOverflow(below);
        bool text = false;
        for (TLine* l = below; l && l->galley == galley; l = l->next)
            text = text || l->numChars > 0;
        if (!text)
            ipTLGalleyDropLines(below);
        return;
    }
    // No baseline lies below the box, so there may be room left. The space is filled with empty
    // lines, and the next galley's first line is marked as changed because text may now move back
    // from there.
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

// Sets the galley's lines to the left and right edge of its display box. Lines with
// runaroundLimits keep their own narrower or shifted range.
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

// Brings the line data into step after the galley was moved. The galley quad must already hold its
// new value, because the line limits are reset from it first.
void ipTLGalleyUpdateLines(IPVis* galley, const IPMatrix* matrix)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first || !matrix)
        return;
    ipTLGalleyResetLineLimits(first);
    int n = 0;
    for (TLine* l = first; l && l->galley == galley && n < kBoxLineLimit; l = l->next, n++) {
        if (l->numChars > 0) {
            // A line with characters takes its origin from the first character's text matrix, so
            // the characters have to be in place before this runs. An empty line has nothing to
            // read from, so its origin and quad go through the matrix themselves.
            l->origin = {l->chars[0]->textMatrix.e, l->chars[0]->textMatrix.f};
        } else {
            ipPointTransform(&l->origin, matrix, &l->origin);
            OLKQuad q;
            ipQuadTransform(&q, matrix, &l->quad);
            l->quad = q;
        }
        // The rotation function works on quads, so the origin is passed as a quad of four equal
        // points; the baseline is then the y of any corner in display space.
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

// Transforms the characters first, then the quad, then the lengths in the paragraph attributes,
// and finally the lines, which read the results of the earlier steps. The quad is changed only
// when every object was transformed without an error.
int ipTLGalleyTransform(IPPage* page, IPVis* galley, float scale, const IPMatrix* matrix)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g || !matrix)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley to transform");
    float factor = scale;
    TLine* first = ipTLGalleyGetFirstLine(g);
    int rc = 0;
    // A galley without lines has its child objects transformed directly, since there are no line
    // characters to walk.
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
    // A pure move or turn has scale 1 and must leave indents and spacing alone; differences up to
    // 0.0005 count as rounding.
    if (std::fabs(scale - 1.0f) > 0.0005f) {
        if (galScaleTabsHook)
            galScaleTabsHook(g, scale);
        IPDict* done = nullptr;
        int n = 0;
        for (TLine* l = first; l && l->galley == g && n < kBoxLineLimit; l = l->next, n++) {
            IPDict* para = ipTLGetParaAttribs(l);
            // Neighbouring lines of a paragraph can share one dictionary, which must be scaled
            // once: a StartIndent of 20 at scale 1.5 is to become 30, and a second line would make
            // it 45.
            if (!para || para == done)
                continue;
            done = para;
            boxScaleKey(para, "EndIndent", scale);
            boxScaleKey(para, "StartIndent", scale);
            boxScaleKey(para, "TextIndent", scale);
            boxScaleKey(para, "SpaceAfter", scale);
            IPObj* mode = ipDictGetQuietStr(para, "LeadingMode", IPOBJ_NAME);
            const char* modeName = mode ? ipNameGetStr(mode->v.name) : nullptr;
            // Leading is a length in these two modes. In Auto mode it is a factor of the font
            // size, as ipTLLineGetLineHeight shows, so scaling it as well would count the scale
            // twice.
            if (modeName && (std::string(modeName) == "AtLeast" || std::string(modeName) == "Exactly"))
                boxScaleKey(para, "Leading", scale);
        }
    }
    ipTLGalleyUpdateLines(g, matrix);
    return 0;
}


// ---------------------------------------------------------------------------
// Box, vertical alignment and lines against the box

namespace {

// The smallest change of an edge that counts as a move.
constexpr float kBoxEdgeEpsilon = 0.0005f;

OLKRect boxDisplayOfQuad(const IPPage* page, const OLKQuad& quad)
{
    OLKQuad q = quad;
    boxToDisplay(page, &q);
    OLKRect r;
    quadGetBounds(&r, &q);
    return r;
}

OLKRect boxDisplayOfRect(const IPPage* page, const OLKRect& rect)
{
    OLKQuad q;
    quadFromRect(&q, &rect);
    return boxDisplayOfQuad(page, q);
}

bool boxRectUsable(const OLKRect& r)
{
    return std::isfinite(r.top) && std::isfinite(r.left) && std::isfinite(r.bottom) && std::isfinite(r.right);
}

// The lines follow a box edge drag: a moved top (else a moved bottom) shifts
// them vertically; moved sides move every line's limits with them. Both boxes
// in display space.
void boxFollowEdges(IPVisGalley* g, const OLKRect& before, const OLKRect& after)
{
    TLine* first = ipTLGalleyGetFirstLine(g);
    if (!first)
        return;
    // The top wins when both edges moved. Top 700 to 710 with bottom 500 to 480 shifts the lines
    // up by 10, and the bottom's change is left to the trimming afterwards.
    float dTop = after.top - before.top;
    float dBottom = after.bottom - before.bottom;
    if (std::fabs(dTop) >= kBoxEdgeEpsilon)
        ipTLShiftGalleyLines(first, dTop);
    else if (std::fabs(dBottom) >= kBoxEdgeEpsilon)
        ipTLShiftGalleyLines(first, dBottom);
    float dLeft = after.left - before.left;
    float dRight = after.right - before.right;
    if (std::fabs(dLeft) < kBoxEdgeEpsilon && std::fabs(dRight) < kBoxEdgeEpsilon)
        return;
    int n = 0;
    for (TLine* l = first; l && l->galley == g && n < kBoxLineLimit; l = l->next, n++) {
        l->changed = 1;
        l->bbox.left += dLeft;
        // The limits move by the edge's change instead of being set to the edge, so a line that
        // starts 15 inside the left side still starts 15 inside it.
        l->startX += dLeft;
        l->bbox.right += dRight;
        l->endX += dRight;
    }
}

void boxSetRect(IPVisGalley* g, const OLKRect& r)
{
    g->bbox = r;
    quadFromRect(&g->quad, &r);
}

// Finds the galley that holds the chain's first line; a galley without lines counts as its own
// head.
IPVisGalley* boxHeadGalley(IPVis* galley)
{
    TLine* first = ipTLGetFirst(ipTLGalleyGetFirstLine(galley));
    return first ? ipTLGalleyOf(first->galley) : ipTLGalleyOf(galley);
}

// The crossing of segment a-b with the rectangle's border nearest to inside,
// moving the end that lies outside; an edge that does not cross has its ends
// clamped into the rectangle.
void boxClipEdge(OLKPoint* a, OLKPoint* b, const OLKRect& r)
{
    auto inside = [&r](const OLKPoint* p) {
        return p->x >= r.left && p->x <= r.right && p->y >= r.bottom && p->y <= r.top;
    };
    auto clamp = [&r](OLKPoint* p) {
        p->x = std::min(std::max(p->x, r.left), r.right);
        p->y = std::min(std::max(p->y, r.bottom), r.top);
    };
    bool ina = inside(a), inb = inside(b);
    if (ina != inb) {
        const double box[4] = {r.left, r.bottom, r.right, r.top};
        double t0 = 0, t1 = 1;
        // t0 and t1 are the fractions of the segment where it enters and leaves the rectangle. For
        // x from 0 to 100, an edge from (-50, 50) to (50, 50) enters at t0 = 0.5, so a becomes (0,
        // 50).
        if (segmentClipToBox(a->x, a->y, b->x, b->y, box, &t0, &t1)) {
            OLKPoint pa = *a, pb = *b;
            auto at = [&](double t) {
                return OLKPoint {static_cast<float>(pa.x + (pb.x - pa.x) * t),
                    static_cast<float>(pa.y + (pb.y - pa.y) * t)};
            };
            if (!ina)
                *a = at(t0);
            else
                *b = at(t1);
        }
    }
    // Also runs after a crossing was found, so that rounding to float cannot leave a point
    // slightly outside.
    clamp(a);
    clamp(b);
}

} // namespace

// Sets an upright box in the space of the galley quad and lets the lines follow, without breaking
// them anew; ipTLGalleyResizeBox adds the reflow. A rectangle with a non-finite edge is refused
// before anything is recorded or changed.
int ipTLGalleySetBox(IPVis* galley, const OLKRect* rect)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* first = ipTLGalleyGetFirstLine(g);
    if (!g || !first || !rect || !boxRectUsable(*rect))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No text box to set");
    OLKRect r = rectNormalised(rect);
    // Undo data is recorded before the first change, and a failure here returns with box and lines
    // untouched.
    if (int rc = ipTLRecordChainSnapShots(first))
        return rc;
    if (int rc = ipTLRecordGalleyBBox(nullptr, g))
        return rc;
    // Has to run before boxSetRect, since the old box is still read from the galley quad.
    boxFollowEdges(g, boxDisplayOfQuad(first->page, g->quad), boxDisplayOfRect(first->page, r));
    boxSetRect(g, r);
    ipTLGalleyTrimToBox(g);
    ipTLChainMarkPagesLaidOut(ipTLGalleyGetFirstLine(g));
    return 0;
}

int ipTLGalleyResizeBox(IPVis* galley, const OLKRect* rect)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* first = ipTLGalleyGetFirstLine(g);
    // The lines are broken anew: undo needs them as they stand now, even
    // when the galley kept a snapshot of an earlier edit.
    if (int rc = first ? ipTLRecordChainSnapShotsForce(first) : 0)
        return rc;
    if (int rc = ipTLGalleySetBox(galley, rect))
        return rc;
    int n = 0;
    for (TLine* l = first; l && l->galley == g && n < kBoxLineLimit; l = l->next, n++)
        l->changed = 1;
    return ipTLReflowChain(first, nullptr);
}

// Sets a box given in the turned position: the chain is made upright, the box is turned back by
// the same angle, lines and box are adjusted, and the chain is turned again.
int ipTLGalleySetBoxRotated(IPVis* galley, const OLKRect* rect)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* first = ipTLGalleyGetFirstLine(g);
    if (!g || !first || !rect || !boxRectUsable(*rect))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No text box to set");
    if (int rc = ipTLRecordChainSnapShots(first))
        return rc;
    if (int rc = ipTLRecordGalleyBBox(nullptr, g))
        return rc;
    ipTLChainUnrotate(first);
    // The box is taken off by the angle the unrotation turned the galley.
    OLKQuad turned;
    quadFromRect(&turned, rect);
    if (g->unrotatedAngle != 0) {
        IPMatrix m;
        OLKPoint origin = {0, 0};
        // The rectangle is turned about the origin by the opposite angle and its bounds are taken.
        // At 90 degrees a box 200 wide and 100 high becomes 100 wide and 200 high.
        ipMatrixMakeRotation(&m, degToRad(-g->unrotatedAngle), &origin);
        ipQuadTransform(&turned, &m, &turned);
    }
    OLKRect r;
    quadGetBounds(&r, &turned);
    rectNormalise(&r);
    IPPage* page = first->page;
    boxFollowEdges(g, boxDisplayOfQuad(page, g->quad), boxDisplayOfRect(page, r));
    boxSetRect(g, r);
    // Trimmed while upright: baselines and the box bottom compare only so.
    ipTLGalleyTrimToBox(g);
    ipTLChainRerotate(first);
    int n = 0;
    for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g && n < kBoxLineLimit; l = l->next, n++)
        l->noWrap = 0;
    if (ipTLGalleyGetDict(g))
        ipTLGalleySetStamp(g, "GalleyColumn", 0);
    else
        olkClearError();
    ipTLChainMarkPagesLaidOut(ipTLGalleyGetFirstLine(g));
    return 0;
}

// Transforms the galley's quads and line data, turns growth off and reflows. A missing galley or
// matrix, or a galley without lines, gives 0 and no reflow.
int ipTLGalleyApplyMatrix(IPVis* galley, const IPMatrix* matrix)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g || !matrix)
        return 0;
    OLKQuad q;
    ipQuadTransform(&q, matrix, &g->quad);
    g->quad = q;
    quadGetBounds(&g->bbox, &q);
    if (!quadIsZero(&g->baseQuad)) {
        ipQuadTransform(&q, matrix, &g->baseQuad);
        g->baseQuad = q;
    }
    TLine* first = ipTLGalleyGetFirstLine(g);
    if (!first)
        return 0;
    ipTLGalleyUpdateLines(g, matrix);
    ipTLGalleySetCanGrow(g, 0);
    int n = 0;
    // The mark is set from the start of the chain, not just in this galley, because text may move
    // between the galleys.
    for (TLine* l = ipTLGetFirst(first); l && n < kBoxLineLimit; l = l->next, n++)
        l->changed = 1;
    return ipTLReflowLines(first, nullptr, nullptr);
}

// The galley counts as on the page when more than a tenth of its bounding area lies in the crop
// box: a box of 200 by 100 needs an overlap above 2000. An empty box is never on the page.
int ipTLGalleyIsOnPage(IPVis* galley)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    IPPage* page = ipTLGalleyGetPage(g);
    if (!g || !page)
        return 0;
    OLKQuad q = g->quad;
    // While a chain is unrotated the quad is upright and the angle is kept aside, so it is turned
    // forward again before the comparison with the page.
    if (g->unrotatedAngle != 0) {
        IPMatrix m;
        OLKPoint origin = {0, 0};
        ipMatrixMakeRotation(&m, degToRad(g->unrotatedAngle), &origin);
        ipQuadTransform(&q, &m, &q);
    }
    OLKRect box, crop = rectNormalised(&page->cropBox), overlap;
    quadGetBounds(&box, &q);
    rectNormalise(&box);
    float area = rectArea(&box);
    if (!(area > 0) || !rectIntersection(&overlap, &box, &crop))
        return 0;
    return rectArea(&overlap) > 0.1f * area ? 1 : 0;
}

// Returns 1 when the box was cut, and also when cropping is switched off. It returns 0 when
// nothing was changed, be it that the box already fits, is off the page or would become too small.
int ipTLGalleyCropToPage(IPVis* galley, IPPage* page)
{
    if (!ipGetCropGalleys())
        return 1;
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g || !page || !ipTLGalleyIsOnPage(g))
        return 0;
    OLKQuad crop;
    OLKRect c = rectNormalised(&page->cropBox);
    quadFromRect(&crop, &c);
    if (g->unrotatedAngle != 0) {
        IPMatrix m;
        OLKPoint origin = {0, 0};
        // Here the page is turned into the galley's upright space, opposite to ipTLGalleyIsOnPage,
        // because the result is stored as an upright box.
        ipMatrixMakeRotation(&m, degToRad(-g->unrotatedAngle), &origin);
        ipQuadTransform(&crop, &m, &crop);
    }
    OLKRect inner;
    quadGetBounds(&inner, &crop);
    rectNormalise(&inner);
    // Keeps a margin of 5 to the crop box: a page from 0 to 612 allows x from 5 to 607, so a right
    // side at 700 is cut to 607.
    inner.left += 5;
    inner.bottom += 5;
    inner.right -= 5;
    inner.top -= 5;
    if (inner.left > inner.right || inner.bottom > inner.top)
        return 0;
    OLKQuad q = g->quad;
    OLKPoint* edges[4][2] = {{&q.ll, &q.ul}, {&q.ul, &q.ur}, {&q.ur, &q.lr}, {&q.lr, &q.ll}};
    OLKQuad before = q;
    // Neighbouring edges share a corner, so each edge starts from the corner as the one before
    // left it.
    for (auto& e : edges) {
        OLKPoint a = *e[0], b = *e[1];
        boxClipEdge(&a, &b, inner);
        *e[0] = a;
        *e[1] = b;
    }
    if (ipQuadEqual(&before, &q))
        return 0;
    OLKRect bounds;
    quadGetBounds(&bounds, &q);
    rectNormalise(&bounds);
    if (!(bounds.right - bounds.left > 5) || !(bounds.top - bounds.bottom > 5))
        return 0;
    // A box cut lower than its own text would hide all of it: text larger
    // than the page stays as it is.
    TLine* head = ipTLGalleyGetFirstLine(galley);
    if (head && head->fontSize > 0 && bounds.top - bounds.bottom < head->fontSize)
        return 0;
    if (ipTLGalleySetBox(g, &bounds)) {
        olkClearError();
        return 0;
    }
    return 1;
}

int ipTLGalleyGetVAlign(IPVis* galley)
{
    IPVisGalley* head = boxHeadGalley(galley);
    if (!head || head->vAlign == 0)
        return 'T';
    return head->vAlign;
}

// Sets the alignment on every galley of the chain and marks the lines as changed. Returns 1 for a
// change and 0 when the head galley already has the code; a stored 0 counts as 'T'.
int ipTLGalleySetVAlign(IPVis* galley, int code)
{
    IPVisGalley* head = boxHeadGalley(galley);
    if (!head)
        return 0;
    if (code == 0)
        code = 'T';
    if ((head->vAlign ? head->vAlign : 'T') == code)
        return 0;
    TLine* first = ipTLGetFirst(ipTLGalleyGetFirstLine(head));
    IPVis* current = nullptr;
    int n = 0;
    for (TLine* l = first; l && n < kBoxLineLimit * 10; l = l->next, n++) {
        if (l->galley != current) {
            current = l->galley;
            if (IPVisGalley* g = ipTLGalleyOf(current)) {
                // The old value is recorded before it is overwritten. A failed record is cleared
                // and does not stop the change.
                ipTLRecordVAlign(g);
                olkClearError();
                g->vAlign = static_cast<uint8_t>(code);
            }
        }
        l->changed = 1;
    }
    return 1;
}

void ipTLGalleyApplyVAlign(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    TLine* last = ipTLGalleyGetLastLine(galley);
    // Text is aligned only when this galley holds the whole chain; text that runs through several
    // galleys keeps its place.
    if (!first || !last || first->prev || last->next)
        return;
    ipTLGalleyAlignVertically(galley, ipTLGalleyGetVAlign(galley));
}

void ipTLGalleyAlignVertically(IPVis* galley, int code)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first || code == 'T' || code == 'F' || code == 0)
        return;
    OLKRect box, text;
    if (!ipTLGalleyGetBBox(galley, &box))
        return;
    ipTLGalleyGetTextRect(&text, galley);
    // The text is first brought back to the box top, so aligning it again does not add a second
    // shift to the first. Offsets up to 1 are tolerated.
    if (std::fabs(box.top - text.top) > 1)
        ipTLShiftGalleyLines(first, box.top - text.top);
    float textHeight = text.top - text.bottom;
    float boxHeight = box.top - box.bottom;
    if (!(textHeight <= boxHeight))
        return;
    // With a box 100 high and text 40 high, 60 is spare: 'M' moves the lines down by 30 and 'B' by
    // 60. The shift is negative because y grows upwards.
    float spare = boxHeight - textHeight;
    if (code == 'M')
        ipTLShiftGalleyLines(first, -spare * 0.5f);
    else if (code == 'B')
        ipTLShiftGalleyLines(first, -spare);
}

// Unites the line boxes up to the last line with text, so empty lines used as filling do not count
// as text height. If no line has text, the galley's lines all count.
void ipTLGalleyGetTextRect(OLKRect* out, IPVis* galley)
{
    if (!out)
        return;
    *out = OLKRect {};
    TLine* first = ipTLGalleyGetFirstLine(galley);
    TLine* lastText = ipTLGalleyGetLastTextLine(galley);
    if (!first)
        return;
    *out = first->bbox;
    int n = 0;
    for (TLine* l = first->next; l && l->galley == first->galley && n < kBoxLineLimit; l = l->next, n++) {
        if (lastText == first)
            break;
        OLKRect u;
        rectUnion(&u, out, &l->bbox);
        *out = u;
        if (l == lastText)
            break;
    }
}

// Moves the text from the given line to the galley's end to the start of the next galley's first
// line. Nothing happens at the end of the chain or in a galley of one line. The emptied lines
// stay; ipTLGalleyTrimToBox drops them.
void ipTLGalleyPushOverflow(TLine* line)
{
    IPVis* galley = line ? line->galley : nullptr;
    TLine* first = ipTLGalleyGetFirstLine(galley);
    TLine* last = ipTLGalleyGetLastLine(galley);
    if (!first || !last || !last->next || first == last)
        return;
    TLine* from = line;
    while (from && from != last && from->numChars == 0)
        from = from->next;
    if (!from || from->numChars == 0)
        return;
    TLine* target = last->next;
    TLSelection* sel = ipTLSelectBetween(from, 0, last, last->numChars);
    if (!sel) {
        olkClearError();
        return;
    }
    TLCopy* copy = ipTLCopy(sel);
    // The copy is made before the text is deleted. If either step fails, the copy is freed and
    // nothing is pasted, so the text is not doubled in the next galley.
    int rc = copy ? ipTLSelectDelete(sel) : -1;
    std::free(sel);
    if (rc) {
        std::free(copy);
        olkClearError();
        return;
    }
    ipTLCopySetMove(copy);
    if (target->numChars > 0 && ipTLMakeRoomAfter(target, 1))
        olkClearError();
    if (ipTLPasteChars(target, 0, copy))
        olkClearError();
    std::free(copy);
    ipTLShowInvisibles(last);
}

int ipTLGalleyHasRoomForLine(IPVis* galley)
{
    TLine* first = ipTLGalleyGetFirstLine(galley);
    OLKRect box;
    if (!first || !ipTLGalleyGetBBox(galley, &box))
        return 0;
    // The box must be at least twice as high as the first line's ascent: a top 9 above the
    // baseline needs a height of 18.
    float ascent = first->bbox.top - first->baseline;
    return box.top - box.bottom >= 2 * ascent ? 1 : 0;
}

float ipTLLineGetLineHeight(TLine* line)
{
    if (!line)
        return 0;
    const char* mode = nullptr;
    float value = 0;
    ipTLGetLeading(line, &mode, &value);
    std::string m = mode ? mode : "Auto";
    // At font size 12, Auto with 1.2 gives 14.4, AtLeast with 10 is raised to 12, and Exactly with
    // 10 stays 10 even though the text is taller.
    float height = m == "Auto" ? value * line->fontSize : value;
    if ((m == "Auto" || m == "AtLeast") && line->fontSize > height)
        height = line->fontSize;
    return height;
}

int ipTLGalleyGetSpareCount(TLine* line)
{
    IPVisGalley* g = line ? ipTLGalleyOf(line->galley) : nullptr;
    return g ? g->spareCount : 0;
}

// Resets just the count; the lines stay on the spare list for reuse.
void ipTLGalleyClearSpareCount(TLine* line)
{
    if (IPVisGalley* g = line ? ipTLGalleyOf(line->galley) : nullptr)
        g->spareCount = 0;
}

int ipTLGalleyGetSpareBBox(TLine* line, OLKRect* out)
{
    IPVisGalley* g = line ? ipTLGalleyOf(line->galley) : nullptr;
    if (out)
        *out = OLKRect {};
    if (!g || g->spareCount <= 0)
        return 0;
    TLine* s = g->spareLines;
    int n = 0;
    // Leading spare lines with an empty dirty rectangle are passed over, so the union starts from
    // a line that covers some area. If there is none, the result is 0.
    while (s && rectIsEmpty(&s->dirtyRect) && n < kBoxLineLimit) {
        s = s->next;
        n++;
    }
    if (!s)
        return 0;
    OLKRect area = s->dirtyRect;
    s = s->next;
    for (int i = 1; i < g->spareCount && s; i++, s = s->next) {
        OLKRect u;
        rectUnion(&u, &area, &s->dirtyRect);
        area = u;
    }
    if (out)
        *out = area;
    return 1;
}

// Counts the places where the galley changes along the chain: from a line in the first galley,
// lines in galleys A, A, B, C give 2, and a chain within one galley gives 0.
int ipTLChainCountGalleyChanges(TLine* line)
{
    if (!line)
        return 0;
    IPVis* before = line->galley;
    int changes = 0;
    long n = 0;
    for (TLine* l = ipTLGetFirst(line); l && n < 10000000L; l = l->next, n++) {
        if (l->galley != before)
            changes++;
        before = l->galley;
    }
    return changes;
}
