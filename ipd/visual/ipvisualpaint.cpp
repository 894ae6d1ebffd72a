// Paint, colours and geometry of visual objects: fill and stroke changes with
// the matching paint code or render mode, line widths, soft masks, angles,
// visible areas, quads, box unions and the hit tests of the pointer tools.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/geometry/olkcolor.h"
#include "iparrow.h"
#include "ipd.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ippathgeom.h"
#include "ipimage.h"
#include "ipgroup.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipsettings.h"
#include "ipvisualpriv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace ipvis;

namespace {

// Before the global state exists this reports the normal view, so the getters that use it work
// without an interpreter.
bool outlineView()
{
    return ipGetGlobal() && ipGetShowOutlines();
}

void setMode(IPVisText* t, int m)
{
    // Just the mode bits are replaced; the other flags packed into renderMode survive. Passing
    // mode 2 therefore changes how the glyphs are painted and nothing else.
    t->renderMode = static_cast<uint8_t>((t->renderMode & ~IP_TEXT_MODE_MASK) | (m & IP_TEXT_MODE_MASK));
}

bool pathFills(const IPVisPath* p)
{
    int c = ipPathGetPaintOp(p);
    // Codes 1, 3, 20 and 21 also appear in pathStrokes, so they both fill and stroke; 5, 6, 22 and
    // 23 fill without stroking. A new paint code has to be entered in both tests as it applies,
    // because the colour setters and removers choose their operator from them.
    return c == 1 || c == 3 || c == 5 || c == 6 || (c >= 20 && c <= 23);
}

bool pathStrokes(const IPVisPath* p)
{
    int c = ipPathGetPaintOp(p);
    // Code 15 is the one here that strokes without filling. ipVisGetLineWidth repeats this list on
    // the stored operator, so the two must change together.
    return c == 1 || c == 3 || c == 15 || c == 20 || c == 21;
}

void clearLinks(IPColour* c)
{
    // These pointers describe the space or pattern of the colour that was copied. Once the
    // components are converted to another family they no longer match, and a reader following them
    // would use the wrong tint, lookup table or pattern. The base pointer is left to the caller,
    // since some families still need it.
    c->tint = nullptr;
    c->lookup = nullptr;
    c->resourceKind = 0;
    c->resources = nullptr;
    c->spaceName = nullptr;
    c->patternName = nullptr;
    c->patternDict = nullptr;
    c->patternStream = nullptr;
}

// The colour expressed in the family of the object's current colour (target);
// other is the object's other colour, whose family stands in when the target has none.
IPColour convertInto(IPPage* page, const IPColour& target, const IPColour& other, const IPColour& colour)
{
    IPColour t = target;
    if (t.family == IP_COLOUR_NONE) {
        // With no family on either side there is nothing to convert to, so the new colour is taken
        // as it is, links included.
        if (other.family == IP_COLOUR_NONE)
            return colour;
        t = other;
    }
    // Starting from a copy carries over the fields the converters do not set; family and count are
    // then written explicitly so that calibrated targets keep their own family instead of the
    // device one.
    IPColour out = colour;
    switch (t.family) {
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_CAL_RGB:
        ipColourToRGB(&out, &colour);
        out.family = t.family;
        out.count = 3;
        break;
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_CMYK:
        ipColourToCMYK(&out, &colour);
        out.family = t.family;
        out.count = 4;
        break;
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_CAL_GRAY:
        ipColourToGray(&out, &colour);
        out.family = t.family;
        out.count = 1;
        break;
    case IP_COLOUR_LAB: {
        IPColour rgb;
        ipColourToRGB(&rgb, &colour);
        uint8_t bytes[3], lab[3];
        for (int i = 0; i < 3; i++) {
            // Adding 0.5 before the cast rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 =
            // 128. The clamp keeps components outside 0 to 1 from wrapping round in the cast.
            float v = rgb.components[i] * 255.0f + 0.5f;
            bytes[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
        convertRGBtoLab(lab, bytes);
        out = colour;
        out.family = IP_COLOUR_LAB;
        out.count = 3;
        out.base = nullptr;
        // The byte result is stored as fractions of 255, so a Lab colour made here has components
        // from 0 to 1 and not in the usual L, a and b ranges.
        for (int i = 0; i < 3; i++)
            out.components[i] = lab[i] / 255.0f;
        break;
    }
    default: {
        // Other families, such as ICC, cannot be converted to directly. The target's device
        // equivalent is found first and the colour is converted to that.
        IPColour device = t;
        if (ipColourToDeviceColour(page, &device, &t, nullptr) || device.family == IP_COLOUR_NONE
            || device.family > IP_COLOUR_LAB) {
            // A failed lookup is not an error for the caller: the pending error is cleared and the
            // colour is used unconverted.
            olkClearError();
            return colour;
        }
        IPColour converted = convertInto(page, device, device, colour);
        // Equal component counts let the values sit in the target's own space: an ICC target with
        // three components and an RGB equivalent stays ICC and takes the three RGB values. With
        // different counts, say one against four, the values would not fit, so the device colour
        // itself is used.
        if (converted.count == t.count) {
            out = t;
            std::memcpy(out.components, converted.components, sizeof out.components);
        } else {
            out = converted;
        }
        break;
    }
    }
    clearLinks(&out);
    // The base space has a meaning for these three families; for the others a leftover pointer
    // would describe the space of the source colour.
    if (out.family != IP_COLOUR_ICC && out.family != IP_COLOUR_SEPARATION && out.family != IP_COLOUR_DEVICE_N)
        out.base = nullptr;
    return out;
}

void changed(IPPage* page, IPVis* vis)
{
    // An object inside a placed form is part of that form's content, so the enclosing forms must
    // be marked as well as the page.
    ipVisMarkEnclosingFormsModified(vis);
    ipPageSetEdited(page);
}

bool meets(const OLKRect& a, const OLKRect& b)
{
    // Edges count as part of the rectangle, so boxes that merely touch do meet, and a box of zero
    // width or height can still be found. Both arguments must be normalised, with top at or above
    // bottom, since y grows upwards.
    return !(a.right < b.left || a.left > b.right || a.top < b.bottom || a.bottom > b.top);
}

OLKRect normalised(const OLKRect& r)
{
    // Works on a copy, so stored boxes keep their orientation.
    OLKRect n = r;
    rectNormalise(&n);
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Colours

void ipVisGetFillColour(const IPVis* vis, IPColour* out)
{
    // Objects that are neither text nor path get a gray colour marked as not painting, so callers
    // can test spaceId without looking at the kind first.
    if (!out)
        return;
    if (IPVisText* t = asText(vis)) {
        *out = t->fillColour;
    } else if (IPVisPath* p = asPath(vis)) {
        *out = p->fillColour;
    } else {
        *out = IPColour {};
        out->family = IP_COLOUR_DEVICE_GRAY;
        out->spaceId = IP_COLOUR_USE_NOT_PAINTING;
    }
}

void ipVisGetStrokeColour(const IPVis* vis, IPColour* out)
{
    if (!out)
        return;
    if (IPVisText* t = asText(vis)) {
        *out = t->strokeColour;
    } else if (IPVisPath* p = asPath(vis)) {
        *out = p->strokeColour;
    } else {
        *out = IPColour {};
        out->family = IP_COLOUR_DEVICE_GRAY;
        out->spaceId = IP_COLOUR_USE_NOT_PAINTING;
    }
}

// Sets the colour first, then makes sure the object really shows it. paintMode 2 switches the fill
// on whatever the object did before; with other values a fill is added just to an object that was
// stroke-only, and an object that paints nothing stays unpainted. With keepSpace the colour is
// converted to the object's present family instead of replacing it.
void ipVisSetFillColour(IPVis* vis, IPPage* page, const IPColour* colour, int paintMode, int keepSpace)
{
    if (!vis || !colour)
        return;
    IPVisText* t = asText(vis);
    IPVisPath* p = asPath(vis);
    if (!t && !p)
        return;
    // Marker text ignores a new fill colour unless its flag says that it takes one.
    if (t && (t->textFlags & IP_TEXT_MARKER) && !(t->textFlags & IP_TEXT_MARKER_TAKES_COLOUR))
        return;
    IPColour* fill = t ? &t->fillColour : &p->fillColour;
    const IPColour* other = t ? &t->strokeColour : &p->strokeColour;
    if (keepSpace && colour->family != fill->family) {
        *fill = convertInto(page, *fill, *other, *colour);
        // The converted colour may carry the spaceId of either side, so it is marked as painting
        // here. A colour copied unchanged keeps the spaceId the caller gave it.
        fill->spaceId = IP_COLOUR_USE_PAINTING;
    } else {
        *fill = *colour;
    }
    if (p) {
        // Whether the path strokes is read from the old operator, so a stroke present before is
        // kept beside the new fill.
        if (paintMode == 2)
            p->paintOp = pathStrokes(p) ? IP_PAINT_EOFILL_STROKE : IP_PAINT_EOFILL;
        else if (p->paintOp == IP_PAINT_STROKE)
            p->paintOp = IP_PAINT_EOFILL_STROKE;
        // Arrowheads are refreshed after both the colour and the operator are final, because the
        // refresh works from the path as it then stands.
        ipArrowsRefresh(page, vis);
    } else if (!(t->textFlags & IP_TEXT_MARKER)) {
        // For text, mode 2 fills and strokes, 0 fills and 1 strokes. Stroke-only text thus goes
        // from 1 to 2, keeping its outline.
        if (paintMode == 2)
            setMode(t, textStrokes(t) ? 2 : 0);
        else if (textMode(t) == 1)
            setMode(t, 2);
    }
    changed(page, vis);
}

void ipVisSetStrokeColour(IPVis* vis, IPPage* page, const IPColour* colour, int keepSpace)
{
    if (!vis || !colour)
        return;
    IPVisText* t = asText(vis);
    IPVisPath* p = asPath(vis);
    if (!t && !p)
        return;
    // Unlike the fill setter, this has no flag that lets marker text take the colour.
    if (t && (t->textFlags & IP_TEXT_MARKER))
        return;
    IPColour* stroke = t ? &t->strokeColour : &p->strokeColour;
    const IPColour* other = t ? &t->fillColour : &p->fillColour;
    if (keepSpace && colour->family != stroke->family) {
        *stroke = convertInto(page, *stroke, *other, *colour);
        stroke->spaceId = IP_COLOUR_USE_PAINTING;
    } else {
        *stroke = *colour;
    }
    if (p) {
        // Each fill-only operator gets its counterpart with a stroke, which preserves the winding
        // rule and the _X variant. Operators that already stroke fall through unchanged.
        switch (p->paintOp) {
        case IP_PAINT_EOFILL: p->paintOp = IP_PAINT_EOFILL_STROKE; break;
        case IP_PAINT_FILL: p->paintOp = IP_PAINT_FILL_STROKE; break;
        case IP_PAINT_EOFILL_X: p->paintOp = IP_PAINT_EOFILL_STROKE_X; break;
        case IP_PAINT_FILL_X: p->paintOp = IP_PAINT_FILL_STROKE_X; break;
        default: break;
        }
        // Tested after the switch, so it catches paths that had no fill to preserve: one that
        // painted nothing becomes a plain stroke.
        if (!pathFills(p))
            p->paintOp = IP_PAINT_STROKE;
        ipArrowsRefresh(page, vis);
    } else {
        setMode(t, textFills(t) ? 2 : 1);
    }
    changed(page, vis);
}

// Takes no page, so it marks the enclosing forms but leaves marking the page as edited to the
// caller. The colour's components are kept; just its spaceId says that it no longer paints.
void ipVisRemoveFill(IPVis* vis)
{
    if (IPVisPath* p = asPath(vis)) {
        // A path that strokes keeps its stroke; one that was fill-only ends up painting nothing
        // but remains in the page.
        p->paintOp = pathStrokes(p) ? IP_PAINT_STROKE : IP_PAINT_NONE;
        p->fillColour.spaceId = IP_COLOUR_USE_NOT_PAINTING;
    } else if (IPVisText* t = asText(vis)) {
        if (t->textFlags & IP_TEXT_MARKER)
            return;
        // Mode 2 becomes 1 and keeps the outline, while mode 0 becomes 3, which is invisible text.
        setMode(t, textStrokes(t) ? 1 : 3);
        t->fillColour.spaceId = IP_COLOUR_USE_NOT_PAINTING;
    } else {
        return;
    }
    ipVisMarkEnclosingFormsModified(vis);
}

void ipVisRemoveStroke(IPVis* vis)
{
    if (IPVisPath* p = asPath(vis)) {
        if (pathStrokes(p)) {
            // The reverse of the switch in ipVisSetStrokeColour: each pair drops its stroke and
            // keeps its winding rule and variant. A plain stroke has nothing left to paint.
            switch (p->paintOp) {
            case IP_PAINT_FILL_STROKE: p->paintOp = IP_PAINT_FILL; break;
            case IP_PAINT_EOFILL_STROKE: p->paintOp = IP_PAINT_EOFILL; break;
            case IP_PAINT_STROKE: p->paintOp = IP_PAINT_NONE; break;
            case IP_PAINT_FILL_STROKE_X: p->paintOp = IP_PAINT_FILL_X; break;
            case IP_PAINT_EOFILL_STROKE_X: p->paintOp = IP_PAINT_EOFILL_X; break;
            default: break;
            }
        } else if (!pathFills(p)) {
            p->paintOp = IP_PAINT_NONE;
        }
        // There is no page at hand, so the arrows are refreshed with a null one.
        ipArrowsRefresh(nullptr, vis);
    } else if (IPVisText* t = asText(vis)) {
        if (t->textFlags & IP_TEXT_MARKER)
            return;
        // The stroke goes; whether the text fills and clips stays as it was.
        int m = textMode(t);
        // The stroking modes map to the same mode without the stroke: 1 to 3, 2 to 0, 5 to 7 and 6
        // to 4.
        if (textStrokes(t))
            setMode(t, m == 1 ? 3 : m == 2 ? 0 : m == 5 ? 7 : 4);
        else if (!textFills(t))
            setMode(t, 3);
        t->strokeColour.spaceId = IP_COLOUR_USE_NOT_PAINTING;
    } else {
        return;
    }
    ipVisMarkEnclosingFormsModified(vis);
}

// Swaps the colour without touching the paint operator or marking anything as edited. A path
// remembers the fill it had before the first swap in patternFill.
void ipVisReplaceFillColour(IPVis* vis, IPPage* page, const IPColour* colour)
{
    if (!colour)
        return;
    if (IPVisPath* p = asPath(vis)) {
        // The saved colour is written once. After replacing A with B and then B with C,
        // patternFill still holds A. If the allocation fails, the fill is left as it was, so the
        // original cannot be lost.
        if (!p->patternFill) {
            p->patternFill = olkChainNew<IPColour>(page ? page->arena : nullptr);
            if (!p->patternFill)
                return;
            *p->patternFill = p->fillColour;
        }
        p->fillColour = *colour;
    } else if (IPVisText* t = asText(vis)) {
        t->fillColour = *colour;
    }
}

// A bare assignment: paint operator, arrows and edited marks stay as they are, unlike
// ipVisSetStrokeColour.
void ipVisPutStrokeColour(const IPColour* colour, IPVis* vis)
{
    if (!colour)
        return;
    if (IPVisPath* p = asPath(vis))
        p->strokeColour = *colour;
    else if (IPVisText* t = asText(vis))
        t->strokeColour = *colour;
}

void ipPathSetHairline(IPVis* path, IPPage* page)
{
    IPVisPath* p = asPath(path);
    if (!p)
        return;
    // A zero width asks for the thinnest line the device can draw, whatever the zoom. The path
    // also loses its fill, since the operator becomes a plain stroke.
    p->lineWidth = 0;
    p->paintOp = IP_PAINT_STROKE;
    // The value-initialised components are all zero, which is black in RGB.
    IPColour black {};
    black.family = IP_COLOUR_DEVICE_RGB;
    black.count = 3;
    p->strokeColour = black;
    changed(page, path);
}

void ipVisSetLineWidth(IPPage* page, IPVis* vis, float width, float baseWidth)
{
    if (IPVisText* t = asText(vis)) {
        t->strokeWidth = width;
    } else if (IPVisPath* p = asPath(vis)) {
        IPVis* arrows = ipPathGetArrowGroup(vis);
        // The arrows are handled once, through the first child of the arrow group; other members
        // of that group get their new width without disturbing them.
        bool withArrows = arrows && ipGroupGetFirstChild(arrows) == vis;
        // The arrows come off while the old width is still set and go back on once the new one is
        // in place. Setting the width between the two steps keeps each of them working with the
        // width that belongs to it.
        if (withArrows)
            ipArrowsTakeOff(page, vis);
        p->lineWidth = width;
        p->baseLineWidth = baseWidth;
        if (withArrows)
            ipArrowsPutOn(page, vis);
        // The width affects how far the stroke reaches, so the box is recomputed once the path has
        // its final shape.
        ipPathUpdateBBox(nullptr, p);
    } else {
        return;
    }
    changed(page, vis);
}

// Gives the width that is actually drawn: a path that does not stroke reports 0 even if a width is
// stored, and so does every path in outline view. Text reports its stored width in either case.
float ipVisGetLineWidth(const IPVis* vis)
{
    if (IPVisText* t = asText(vis))
        return t->strokeWidth;
    if (IPVisPath* p = asPath(vis)) {
        int c = p->paintOp;
        bool stroked = c == 1 || c == 3 || c == 15 || c == 20 || c == 21;
        return stroked && !outlineView() ? p->lineWidth : 0;
    }
    return 0;
}

IPObj* ipVisGetSoftMask(IPVis* vis)
{
    if (!vis || outlineView())
        return nullptr;
    // An image names its mask in its own dictionary, with SMask preferred over Mask; its graphics
    // states are not consulted.
    if (IPVisImage* img = asImage(vis)) {
        if (IPObj* m = ipDictGetQuietStr(ipImageGetDict(img), "SMask", -1))
            return m;
        return ipDictGetQuietStr(ipImageGetDict(img), "Mask", -1);
    }
    // The states are searched from the top of the stack down, so the most recently applied one
    // that mentions a soft mask wins. Without a stack the index starts at -1 and the loop does not
    // run.
    for (int i = vis->extGStates ? vis->extGStateTop : -1; i >= 0; i--) {
        if (IPObj* m = ipDictGetQuietStr(vis->extGStates[i], "SMask", -1))
            return m;
    }
    return nullptr;
}

int ipVisGetAlphaIsShape(const IPVis* vis)
{
    if (!vis)
        return 0;
    IPName* a = ipNameLookup("AIS");
    // The topmost state with an AIS entry decides, even when it says false or holds something
    // other than a boolean; states below it are then not looked at. If the name is unknown the
    // loop is skipped and the answer is 0.
    for (int i = vis->extGStates ? vis->extGStateTop : -1; i >= 0 && a; i--) {
        IPDictEntry* e = ipDictFindEntry(vis->extGStates[i], a);
        if (e)
            return e->value.type == IPOBJ_BOOL ? e->value.v.i : 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Geometry

double ipVisGetAngle(const IPVis* vis)
{
    if (!vis)
        return 0;
    double angle = 0;
    if (IPVisText* t = asText(vis)) {
        angle = radToDeg(ipMatrixGetAngle(&t->textMatrix));
    } else if (IPVisPath* p = asPath(vis)) {
        angle = ipPathGetAngle(p);
    } else {
        angle = quadGetAngle(&vis->quad);
    }
    // Rounding in the matrix leaves tiny angles on upright objects; below a thousandth of a degree
    // they are reported as exactly 0, so callers can compare with zero.
    return std::fabs(angle) < 0.001 ? 0 : angle;
}

// Starts from the crop box and cuts it down by the box of each enclosing clip. For example, a crop
// box 0 to 600 wide with a clip from 100 to 300 leaves 100 to 300. Returns 0, with out untouched,
// when nothing remains. Clip shapes are taken by their bounding boxes, so the result can be larger
// than what really shows.
int ipVisGetVisibleRect(IPPage* page, const IPVis* vis, OLKRect* out)
{
    if (!page || !vis)
        return 0;
    OLKRect r = normalised(page->cropBox);
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        if (!ipVisIsClipGroup(p))
            continue;
        IPVis* clip = ipGroupGetFirstChild(p);
        // A group's first child is its clipping path. When that path is the object asked about, it
        // is not limited by itself, but clips further out still apply.
        if (!clip || clip == vis)
            continue;
        OLKRect c = normalised(clip->bbox);
        OLKRect both;
        if (!rectIntersection(&both, &r, &c))
            return 0;
        r = both;
    }
    if (out)
        *out = r;
    return 1;
}

// Groups count as well as their contents, at every depth: a group with two objects gives 3. That
// makes the result an upper bound for the array in ipVisListGetQuads.
int32_t ipVisListCount(const IPVis* first)
{
    int32_t n = 0;
    for (const IPVis* v = first; v; v = v->next) {
        n++;
        if (IPVis* c = ipGroupGetFirstChild(v))
            n += ipVisListCount(c);
    }
    return n;
}

namespace {

void collectQuads(const IPVis* first, OLKQuad* array, int32_t* n, int32_t max)
{
    for (const IPVis* v = first; v; v = v->next) {
        if (IPVisGroup* g = asGroup(v)) {
            // A group adds no quad of its own, just those of its members. The four kinds listed
            // are skipped with everything in them.
            int k = g->groupKind;
            if (k != IP_GROUP_SHADE && k != IP_GROUP_INTERACTIVE && k != IP_GROUP_ARROWS
                && k != IP_GROUP_BORDER)
                collectQuads(g->firstChild, array, n, max);
            continue;
        }
        bool take = false;
        if (v->kind == IP_VIS_TEXT || ipVisIsImage(v))
            take = ipVisIsSelectable(v);
        else if (v->kind == IP_VIS_PATH)
            take = !ipVisIsClipPath(v) && !ipVisIsInvisiblePath(v);
        // The bound protects the array; max comes from ipVisListCount over the same list.
        if (take && *n < max)
            array[(*n)++] = v->quad;
    }
}

void editableBBox(const IPVis* first, OLKRect* out, bool* any)
{
    for (const IPVis* v = first; v; v = v->next) {
        // Tested before the group check, so a hidden or locked clip group keeps its whole content
        // out of the box.
        if (v->noDraw || v->locked || ipVisIsInvisiblePath(v))
            continue;
        // A clip group is entered and its members measured one by one. Other groups are taken
        // whole by their own box if they are selectable.
        if (ipVisIsClipGroup(v)) {
            editableBBox(ipGroupGetFirstChild(v), out, any);
            continue;
        }
        if (!ipVisIsSelectable(v))
            continue;
        OLKRect r = normalised(v->bbox);
        // The first box is copied, not joined: joining with the zero rectangle would stretch the
        // result to the page origin.
        if (*any)
            rectJoin(out, out, &r);
        else
            *out = r;
        *any = true;
    }
}

} // namespace

// The caller owns the returned array. It is sized for every object in the tree, so it usually has
// unused slots at the end and count says how many are filled. A non-null array with a count of 0
// is possible when no object qualifies.
OLKQuad* ipVisListGetQuads(const IPVis* first, int32_t* count, IPPage* page)
{
    (void)page;
    if (count)
        *count = 0;
    int32_t max = ipVisListCount(first);
    if (max <= 0)
        return nullptr;
    auto* array
        = static_cast<OLKQuad*>(olkcallocArray(static_cast<size_t>(max), sizeof(OLKQuad), "ipVisListGetQuads"));
    if (!array)
        return nullptr;
    int32_t n = 0;
    collectQuads(first, array, &n, max);
    if (count)
        *count = n;
    return array;
}

// An empty result is the zero rectangle, which looks the same as a zero-sized box at the origin.
// Contrast ipVisListGetEditableBBox, which goes by sibling lists and skips locked and undrawn
// objects.
void ipVisListGetSelectableBBox(OLKRect* out, const IPVis* first)
{
    if (!out)
        return;
    *out = OLKRect {};
    bool any = false;
    for (const IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (!ipVisIsSelectable(v))
            continue;
        OLKRect r = normalised(v->bbox);
        if (any)
            rectJoin(out, out, &r);
        else
            *out = r;
        any = true;
    }
}

void ipVisListGetEditableBBox(OLKRect* out, const IPVis* first)
{
    if (!out)
        return;
    *out = OLKRect {};
    bool any = false;
    editableBBox(first, out, &any);
}

// ---------------------------------------------------------------------------
// Hit tests

int ipVisHitTestPrecise(const IPVis* vis, const OLKPoint* point)
{
    // Moves the point into the object's own space and tests it there against an upright box, so a
    // rotated image is not hit in the empty corners of its page box. Groups and objects without a
    // matrix are tested by their page quad.
    if (!vis || !point)
        return 0;
    if (asGroup(vis))
        return quadContainsPoint(&vis->quad, point);
    const IPMatrix* m = ipVisGetMatrix(const_cast<IPVis*>(vis));
    if (!m)
        return quadContainsPoint(&vis->quad, point);
    IPMatrix inverse;
    // A matrix that cannot be inverted, such as one with a zero scale, counts as a miss and leaves
    // no error pending.
    if (calcInverseMatrix(&inverse, m)) {
        olkClearError();
        return 0;
    }
    OLKPoint p, o0, o1;
    ipPointTransform(&p, &inverse, point);
    OLKPoint zero {0, 0}, one {1, 1};
    ipPointTransform(&o0, &inverse, &zero);
    ipPointTransform(&o1, &inverse, &one);
    // The size of one page unit in object space. For an upright matrix scaling by 10, the inverse
    // scales by 0.1 and both units are 0.1.
    float unitX = std::fabs(o1.x - o0.x), unitY = std::fabs(o1.y - o0.y);
    OLKQuad q;
    ipQuadTransform(&q, &inverse, &vis->quad);
    OLKRect b;
    quadGetBounds(&b, &q);
    // Very thin objects would be nearly impossible to point at. With units of 0.1, a box no more
    // than 0.2 high or wide is grown by 0.4, which is four page units, in both directions.
    if (b.top - b.bottom <= 2 * unitY || b.right - b.left <= 2 * unitX)
        rectInflate(&b, 4 * unitX, 4 * unitY);
    return rectContainsPoint(&b, &p);
}

int ipVisHitTest(const IPVis* vis, const OLKPoint* point, float tolerance)
{
    if (!vis || !point)
        return 0;
    switch (vis->kind) {
    case IP_VIS_TEXT:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: {
        // The cheap box test comes first and spares the matrix inversion for most objects. The
        // tolerance is used for paths alone.
        OLKRect r = normalised(vis->bbox);
        return rectContainsPoint(&r, point) && ipVisHitTestPrecise(vis, point);
    }
    case IP_VIS_PATH: return ipPathHitTestPointTol(static_cast<const IPVisPath*>(vis), point, tolerance);
    case IP_VIS_GROUP: {
        if (ipVisIsGalley(vis))
            return ipVisHitTestPrecise(vis, point);
        if (ipVisIsTextClipGroup(vis)) {
            OLKRect r = normalised(vis->bbox);
            return rectContainsPoint(&r, point) && ipVisHitTestPrecise(vis, point);
        }
        if (ipVisIsShadeGroup(vis))
            return ipVisHitTest(ipGroupGetFirstChild(vis), point, tolerance);
        // An ordinary group is hit through its members, so a click in the gap between them misses,
        // whereas a galley is hit anywhere in its quad.
        return ipVisListHitTest(ipGroupGetFirstChild(vis), point, tolerance);
    }
    default: return 0;
    }
}

int ipVisListHitTest(const IPVis* first, const OLKPoint* point, float tolerance)
{
    for (const IPVis* v = first; v; v = v->next) {
        if (ipVisHitTest(v, point, tolerance))
            return 1;
    }
    return 0;
}

int ipVisMeetsRectClipped(const IPVis* vis, const OLKRect* rect)
{
    if (!vis || !rect)
        return 0;
    // Carries the part of the rectangle still visible outwards through the enclosing clips, and
    // finally tests the object against that remainder. Comparing the object with each clip
    // separately would accept it even where the clips leave nothing in common.
    OLKRect r = normalised(*rect);
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        if (!ipVisIsClipGroup(p))
            continue;
        IPVis* clip = ipGroupGetFirstChild(p);
        if (!clip || clip == vis)
            continue;
        OLKRect c = normalised(clip->bbox);
        if (!meets(r, c))
            return 0;
        // The intersection, with y growing upwards: the lower top, the higher bottom. A rectangle
        // 0 to 100 wide and a clip from 50 to 200 leave 50 to 100. The meets test above guarantees
        // that the result is not inverted.
        r = OLKRect {std::min(r.top, c.top), std::max(r.left, c.left), std::max(r.bottom, c.bottom),
            std::min(r.right, c.right)};
    }
    return meets(normalised(vis->bbox), r);
}

int ipVisMeetsRect(const IPVis* vis, const OLKRect* rect)
{
    if (!vis || !rect)
        return 0;
    OLKRect r = normalised(*rect);
    OLKRect box = normalised(vis->bbox);
    // Nearly equal boxes go on even when rounding has left a gap between them, which matters for
    // flat boxes such as a horizontal line's.
    if (!meets(box, r) && !rectsAlmostSame(&box, &r))
        return 0;
    switch (vis->kind) {
    case IP_VIS_TEXT:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: return ipVisMeetsRectClipped(vis, &r);
    case IP_VIS_PATH: {
        auto* path = static_cast<const IPVisPath*>(vis);
        if (ipPathHasCircle(path))
            return 0;
        // A path whose box lies within the rectangle is touched; otherwise its edges decide.
        if (box.left >= r.left && box.right <= r.right && box.bottom >= r.bottom && box.top <= r.top)
            return 1;
        return ipPathHitTestRect(path, &r);
    }
    case IP_VIS_GROUP:
        // A shading is judged by the shape that bounds it, its first child, not by the other
        // members of the group.
        if (ipVisIsShadeGroup(vis))
            return ipVisMeetsRect(ipGroupGetFirstChild(vis), &r);
        return ipVisListMeetsRect(ipGroupGetFirstChild(vis), &r);
    default: return 0;
    }
}

int ipVisListMeetsRect(const IPVis* first, const OLKRect* rect)
{
    for (const IPVis* v = first; v; v = v->next) {
        if (ipVisMeetsRect(v, rect))
            return 1;
    }
    return 0;
}

int ipTextMeetsRect(const IPVis* vis, const OLKRect* rect)
{
    if (!rect)
        return 0;
    const IPVis* v = vis;
    // A group is represented by its innermost first child; later members do not take part. An
    // empty group gives 0.
    while (v && asGroup(v))
        v = ipGroupGetFirstChild(v);
    if (!v)
        return 0;
    OLKRect r = normalised(*rect);
    OLKRect box = normalised(v->bbox);
    if (!meets(box, r))
        return 0;
    if (rectWithinTol(&box, &r, 1.0f))
        return 1;
    // Text need not fit sideways: a long line that sticks out left or right still counts, as long
    // as its height lies within the rectangle. Other objects have to be inside to within one unit.
    return v->kind == IP_VIS_TEXT && rectWithinVertically(&box, &r);
}

IPVis* ipVisFindPrevInRect(const OLKRect* rect, const IPVis* stop, const IPVis* vis)
{
    if (!rect || !vis)
        return nullptr;
    OLKRect r = normalised(*rect);
    // The walk goes backwards from the object before vis and ends ahead of stop, so neither of the
    // two is ever returned. A null stop searches to the beginning.
    for (IPVis* v = ipVisGetPrevInTree(vis); v && v != stop; v = ipVisGetPrevInTree(v)) {
        if (!ipVisIsSelectable(v) || v->kind == IP_VIS_TEXT || ipVisIsClipPath(v) || asGroup(v)
            || ipVisIsInvisiblePath(v))
            continue;
        if (meets(normalised(v->bbox), r))
            return v;
    }
    return nullptr;
}
