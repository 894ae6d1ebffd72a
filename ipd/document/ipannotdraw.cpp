// Drawings of markup annotations that carry no usable appearance, made from
// their entries: the objects the annotation layer turns into an appearance.
#include "ipannotdraw.h"
#include "ipannotdrawscope.h"

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipmatrix.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipselect.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// A hostile QuadPoints array draws at most so many quads, a zig-zag at most
// so many points, and all zig-zags of one annotation together so many.
constexpr int kMarkupDrawMaxQuads = 4096;
constexpr int kMarkupDrawZigZag = 4096;
// The total is 131072 points, which is 32 zig-zags at the full 4096.
constexpr int kMarkupDrawZigZagTotal = 1 << 17;

// Reads one number through the document, so an indirect value works as well as a direct one.
// Callers pick the fallback to suit: 0 for a colour component, NAN for a coordinate, so that a bad
// coordinate can be told from a real zero.
float markupDrawNumber(IPDoc* doc, IPObj* v, float fallback)
{
    float out = fallback;
    IPObj* r = ipDocResolveValueQuiet(doc, v);
    if (!r || ipObjToReal(&out, r))
        return fallback;
    return out;
}

// The stroke colour: the item's, else C of the dictionary (one number grey,
// three RGB, four CMYK), else black; always DeviceRGB.
IPColour markupDrawColour(IPDoc* doc, IPAnnotItem* item, IPDict* annot)
{
    // Black stays in place when there is neither an item nor a C array, and when C has a count
    // other than one, three or four. The item's colour wins even if the dictionary also has a C.
    float rgb[3] = {0, 0, 0};
    if (item) {
        for (int i = 0; i < 3; i++)
            rgb[i] = item->colour[i];
    } else if (IPArray* a = ipDictGetQuietArray(annot, "C")) {
        int n = ipArrayGetCount(a);
        float c[4] = {0, 0, 0, 0};
        // At most four entries are read, whatever the array's length, but the choice below goes by
        // the true count, so a five-number array gives black. For four numbers, black ink is added
        // to each of the others: 0.2 0 0 0.5 becomes red 0.3, green 0.5, blue 0.5.
        for (int i = 0; i < n && i < 4; i++)
            c[i] = std::clamp(markupDrawNumber(doc, ipArrayGet(a, i), 0), 0.0f, 1.0f);
        if (n == 1)
            rgb[0] = rgb[1] = rgb[2] = c[0];
        else if (n == 3)
            rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
        else if (n == 4)
            for (int i = 0; i < 3; i++)
                rgb[i] = 1.0f - std::min(1.0f, c[i] + c[3]);
    }
    IPColour colour {};
    ipColourReset(&colour);
    colour.family = IP_COLOUR_DEVICE_RGB;
    colour.count = 3;
    // The item's components arrive here unclamped, so this is where a NaN or infinity from either
    // source is turned into 0.
    for (int i = 0; i < 3; i++)
        colour.components[i] = std::isfinite(rgb[i]) ? rgb[i] : 0.0f;
    return colour;
}

// The quads of QuadPoints, eight numbers each (a short tail is ignored);
// false when a number is not finite.
bool markupDrawQuads(IPDoc* doc, IPDict* annot, std::vector<OLKQuad>& quads)
{
    IPArray* qp = ipDictGetQuietArray(annot, "QuadPoints");
    if (!qp) {
        // Without quads the annotation's Rect marks the text, as the
        // appearance it had before being drawn anew showed it.
        IPArray* rect = ipDictGetQuietArray(annot, "Rect");
        // A missing or malformed Rect is no error: the quads stay empty, and the callers then
        // return null because they have nothing to chain.
        if (!rect || ipArrayGetCount(rect) != 4)
            return true;
        float v[4];
        for (int i = 0; i < 4; i++) {
            v[i] = markupDrawNumber(doc, ipArrayGet(rect, i), NAN);
            if (!std::isfinite(v[i]))
                return false;
        }
        OLKRect r {v[3], v[0], v[1], v[2]}; // top left bottom right from [l b r t]
        // Rect may name its corners in either order, so it is put in order before it becomes a
        // quad.
        rectNormalise(&r);
        OLKQuad q;
        quadFromRect(&q, &r);
        quads.push_back(q);
        return true;
    }
    // Whole division drops the tail: 20 numbers give two quads and the last four are not read.
    int n = std::min(ipArrayGetCount(qp) / 8, kMarkupDrawMaxQuads);
    // One bad number gives up the entire annotation, not just its own quad, since the callers draw
    // nothing on false.
    for (int q = 0; q < n; q++) {
        float v[8];
        for (int i = 0; i < 8; i++) {
            v[i] = markupDrawNumber(doc, ipArrayGet(qp, q * 8 + i), NAN);
            if (!std::isfinite(v[i]))
                return false;
        }
        // x1 y1 x2 y2 the upper edge, x3 y3 x4 y4 the lower one.
        quads.push_back({{v[4], v[5]}, {v[0], v[1]}, {v[2], v[3]}, {v[6], v[7]}});
    }
    return true;
}

// Objects made unlinked, chained here as siblings in the order made.
struct MarkupDrawChain {
    // The chain only links the objects and frees none of them. Callers hand on the first one,
    // which stays null if nothing was added.
    IPVis* first = nullptr;
    IPVis* last = nullptr;

    void add(IPVis* v)
    {
        v->prev = last;
        v->next = nullptr;
        v->parent = nullptr;
        if (last)
            last->next = v;
        else
            first = v;
        last = v;
    }
};


} // namespace

// Gives 0 when there is no BS, no W, or a W that is not a number, and NAN for a W that is not
// finite. Callers must test for NAN before they draw with the result.
float ipAnnotBorderWidth(IPDict* annot)
{
    IPDict* bs = ipDictGetQuietDict(annot, "BS");
    IPObj* w = bs ? ipDictGetQuietStr(bs, "W", -1) : nullptr;
    if (!w || (w->type != IPOBJ_INT && w->type != IPOBJ_REAL))
        return 0;
    float out = w->type == IPOBJ_INT ? static_cast<float>(w->v.i) : w->v.r;
    return std::isfinite(out) ? out : NAN;
}

IPVis* ipSquareAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot, const OLKRect* rect)
{
    // A rectangle with no width or no height is refused, as is one with a coordinate that is not
    // finite.
    if (!page || !rect || rect->top == rect->bottom || rect->left == rect->right || !rectIsFinite(rect))
        return nullptr;
    float width = ipAnnotBorderWidth(annot);
    if (!std::isfinite(width))
        return nullptr;
    IPColour colour = markupDrawColour(page->doc, item, annot);
    return ipPageAddRectangle(page, rect, nullptr, nullptr, 0, &colour, nullptr, width);
}

IPVis* ipStrikeOutAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot)
{
    std::vector<OLKQuad> quads;
    if (!page || !markupDrawQuads(page->doc, annot, quads))
        return nullptr;
    IPColour colour = markupDrawColour(page->doc, item, annot);
    MarkupDrawChain chain;
    // The quad is taken by value because it is turned in place. A level quad from (10, 100) to
    // (60, 112) gives a line from (10, 106) to (60, 106).
    for (OLKQuad q : quads) {
        // Turned level, the line runs through the middle of the quad's box.
        double angle = quadGetAngle(&q);
        // Turning about the origin by the opposite angle makes the bounds fit the text tightly;
        // the end points are then turned back about the same origin, which restores their place.
        // Note that the two rotate calls take the angle in different positions.
        ipQuadRotateAbout(&q, -angle, 0, 0);
        OLKRect b {};
        quadGetBounds(&b, &q);
        float y = b.bottom + (b.top - b.bottom) / 2;
        OLKPoint a {b.left, y}, e {b.right, y};
        ipPointRotateAbout(&a, 0, 0, angle);
        ipPointRotateAbout(&e, 0, 0, angle);
        IPVisPath* line = ipPageAddLine(page, &a, &e, nullptr, 0, &colour, nullptr, 1);
        // A failed line ends the loop, but the lines already chained are still returned.
        if (!line)
            break;
        chain.add(line);
    }
    return chain.first;
}

IPVis* ipUnderlineAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot)
{
    std::vector<OLKQuad> quads;
    if (!page || !markupDrawQuads(page->doc, annot, quads))
        return nullptr;
    IPColour colour = markupDrawColour(page->doc, item, annot);
    MarkupDrawChain chain;
    // The lower edge is used corner to corner, so a tilted quad needs no turning here.
    for (const OLKQuad& q : quads) {
        IPVisPath* line = ipPageAddLine(page, &q.ll, &q.lr, nullptr, 0, &colour, nullptr, 1);
        if (!line)
            break;
        chain.add(line);
    }
    return chain.first;
}

IPVis* ipCaretAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot, const OLKRect* rect)
{
    if (!page || !rect || !rectIsFinite(rect))
        return nullptr;
    IPColour colour = markupDrawColour(page->doc, item, annot);
    // An upward wedge: both lower corners, with the tip at the middle of the top edge. This relies
    // on top lying above bottom, which the caller ensures by normalising the rectangle.
    const OLKPoint pts[3] = {{rect->left, rect->bottom}, {rect->left + (rect->right - rect->left) / 2, rect->top},
        {rect->right, rect->bottom}};
    return ipPageAddPolygon(page, pts, 3, nullptr, nullptr, nullptr, 0, &colour, nullptr, 1, 0);
}

IPVis* ipSquigglyAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot)
{
    std::vector<OLKQuad> quads;
    if (!page || !markupDrawQuads(page->doc, annot, quads))
        return nullptr;
    IPColour colour = markupDrawColour(page->doc, item, annot);
    MarkupDrawChain chain;
    int left = kMarkupDrawZigZagTotal;
    std::vector<OLKPoint> pts;
    for (const OLKQuad& q : quads) {
        OLKRect b {};
        quadGetBounds(&b, &q);
        // The differences are taken in double so that two far apart but finite floats cannot
        // overflow to infinity.
        double w = static_cast<double>(b.right) - b.left;
        double h = (static_cast<double>(b.top) - b.bottom) * 0.25;
        // Roughly one point for every two units of width, with ten for narrow quads. The cap is
        // applied before the cast, so a huge width cannot overflow the int. A width of 100 gives
        // 50 points, 2 apart, the last at 98 from the left.
        int n = w <= 20 ? 10 : static_cast<int>(std::min(w * 0.5, static_cast<double>(kMarkupDrawZigZag)));
        // A quad that would exceed the shared budget stops the drawing; the zig-zags made before
        // it are kept.
        if (n > left)
            break;
        left -= n;
        double step = w / n;
        pts.assign(static_cast<size_t>(n), OLKPoint {});
        double x = b.left;
        for (int i = 0; i < n; i++) {
            if (i)
                x += step;
            // Even points lie on the bottom of the box and odd ones a quarter of its height above,
            // so a box 12 high swings by 3.
            pts[i] = {static_cast<float>(x), static_cast<float>(i % 2 ? b.bottom + h : b.bottom)};
        }
        IPVisPath* zig = ipPageAddPolygon(page, pts.data(), n, nullptr, nullptr, nullptr, 0, &colour, nullptr, 1, 0);
        if (!zig)
            return nullptr;
        chain.add(zig);
    }
    return chain.first;
}

// Draws one of five markup kinds and returns the first object of the sibling list, or null if
// nothing was drawn. On null, bounds is left untouched. The rectangle shapes the square and the
// caret; for the other kinds it serves only as the origin the drawing is moved to.
IPVis* ipAnnotCreateVisList(
    IPPage* page, IPAnnotItem* item, IPDict* annot, const OLKRect* rect, OLKRect* bounds, OLKChain* arena)
{
    if (!page || !annot || !rect || !arena || !rectIsFinite(rect))
        return nullptr;
    int kind = item ? item->kind : ipAnnotGetKind(annot);
    // Other kinds leave before the page is parsed, and this test is also what lets the switch
    // below treat its default case as squiggly.
    if (kind != IP_ANNOT_KIND_SQUARE && kind != IP_ANNOT_KIND_STRIKEOUT && kind != IP_ANNOT_KIND_UNDERLINE
        && kind != IP_ANNOT_KIND_CARET && kind != IP_ANNOT_KIND_SQUIGGLY)
        return nullptr;
    if (ipPageParse(page))
        return nullptr;
    OLKRect r = *rect;
    rectNormalise(&r);
    IPVis* first = nullptr;
    // Must stand before any object is made and last until the return, so that both the drawing and
    // the move fall within it.
    IPAnnotDrawScope keep(page, arena);
    switch (kind) {
    case IP_ANNOT_KIND_SQUARE: first = ipSquareAnnotCreateVisList(page, item, annot, &r); break;
    case IP_ANNOT_KIND_STRIKEOUT: first = ipStrikeOutAnnotCreateVisList(page, item, annot); break;
    case IP_ANNOT_KIND_UNDERLINE: first = ipUnderlineAnnotCreateVisList(page, item, annot); break;
    case IP_ANNOT_KIND_CARET: first = ipCaretAnnotCreateVisList(page, item, annot, &r); break;
    default: first = ipSquigglyAnnotCreateVisList(page, item, annot); break;
    }
    if (!first)
        return nullptr;
    first->prev = nullptr;
    // Measured before the move below, so the bounds are in page coordinates while the objects end
    // up relative to the rectangle's lower left corner. With that corner at (100, 200), a point at
    // (110, 205) moves to (10, 5).
    if (bounds) {
        *bounds = first->bbox;
        rectNormalise(bounds);
        for (IPVis* v = first->next; v; v = v->next)
            rectUniteNormalised(bounds, &v->bbox);
    }
    // Moved while the page's state is kept: the page is not marked edited.
    IPMatrix move = {1, 0, 0, 1, -r.left, -r.bottom};
    if (ipVisListTransform(page, first, nullptr, &move, 1.0f))
        olkClearError();
    return first;
}
