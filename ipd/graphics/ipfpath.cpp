// Path objects: the current path of a page, painting it into a path object,
// the segment walk, bounding boxes and quads, and the path accessors.
#include "ipfpath.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipd.h"
#include "ipgstate.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipsettings.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Builds the current path of a page as a linked list of segments, and measures, walks and edits
// the lists that path objects hold. Construction runs through ipPathAddSegment, which appends at
// pathTail behind the dummy pathHolder and keeps pathOpen up to date; ipPageResetPath empties the
// list before a fresh path. Readers follow next and mostly skip segments that ipPathSegmentUsable
// refuses. Questions about painting go through ipPathGetPaintOp, so outline view changes what
// counts as filled or stroked, and with it the widened boxes. ipPathUpdateBBox stores its results,
// so it has to run again after points change.
constexpr double kPi = 3.14159265358979323846;

// Kept per thread: a value set on one thread does not change boxes computed on another. It stays
// in force until it is set again, so a caller that switches it on for one computation should put
// the earlier value back.
thread_local int t_bboxIgnoresLineWidth = 0;

// The setting is asked for only when ipGetGlobal gives something; without a global state, outline
// view counts as off.
bool outlineView()
{
    return ipGetGlobal() && ipGetShowOutlines();
}

int segKind(const IPPathSegment* s)
{
    return IP_SEG_KIND(s->header);
}

// The header packs the kind into the top 8 bits and the number of floats into the low 24, so kind
// 2 with 6 floats becomes 0x02000006. The ranges are not checked here; ipPathNewSegment does that
// before calling.
IPPathSegment* allocSegment(OLKChain* arena, int kind, const float* data, int words)
{
    // The floats lie directly behind the fixed fields, so the size is counted from the offset of
    // data. Room for one float is kept even when words is 0, as for a closepath.
    size_t bytes = offsetof(IPPathSegment, data) + sizeof(float) * static_cast<size_t>(words > 0 ? words : 1);
    auto* s = static_cast<IPPathSegment*>(olkChainAlloc(arena, bytes));
    if (!s)
        return nullptr;
    // Zeroing also sets next to null, which ends the list until another segment is linked behind
    // this one, and leaves zeros as coordinates when data is null.
    std::memset(s, 0, bytes);
    s->header = (static_cast<uint32_t>(kind) << 24) | static_cast<uint32_t>(words);
    if (data && words > 0)
        std::memcpy(s->data, data, sizeof(float) * static_cast<size_t>(words));
    return s;
}

// The widest of the fill tests: it also takes codes 17 to 19, which ipPathUsesFill leaves out, and
// 17 to 23, which ipPathIsPlainFill leaves out. Keep the three lists apart when adding a code.
bool isFillCode(int code)
{
    return code == 1 || code == 3 || code == 5 || code == 6 || (code >= 17 && code <= 23);
}

// Turns the point about the origin, counterclockwise with y pointing up: (1, 0) by 90 degrees
// becomes (0, 1).
void turn(OLKPoint* p, double degrees)
{
    // Returning early keeps unrotated points bit for bit, with no trip through double and back.
    if (degrees == 0)
        return;
    double r = degToRad(degrees);
    double c = std::cos(r), s = std::sin(r);
    // Both coordinates are copied first because the new y still needs the old x.
    double x = p->x, y = p->y;
    p->x = static_cast<float>(x * c - y * s);
    p->y = static_cast<float>(x * s + y * c);
}

// ---------------------------------------------------------------------------
// Bounding boxes

struct BoxBuilder {
    OLKRect r {};
    bool started = false;
    double angle = 0; // points are turned by minus this angle first

    OLKPoint map(OLKPoint p) const
    {
        turn(&p, -angle);
        return p;
    }
    // The first point sets all four sides, so the zero rectangle the builder starts with never
    // pulls the box towards the origin. After that top is the largest y and bottom the smallest.
    void extend(const OLKPoint& p)
    {
        if (!started) {
            r = OLKRect {p.y, p.x, p.y, p.x};
            started = true;
            return;
        }
        if (p.y > r.top)
            r.top = p.y;
        if (p.y < r.bottom)
            r.bottom = p.y;
        if (p.x < r.left)
            r.left = p.x;
        if (p.x > r.right)
            r.right = p.x;
    }
    // The box of the segment p-q stroked hw wide on either side (no caps or joins).
    void strokeBox(const OLKPoint& p, const OLKPoint& q, float hw)
    {
        // The stroke edges lie hw away at right angles to the direction of p-q, and both offsets
        // are added to both ends. For (0,0) to (10,0) with hw 2 the corners are (0,2), (0,-2),
        // (10,2) and (10,-2). When p equals q, atan2(0, 0) gives 0, so the point still gets
        // height.
        double a = std::atan2(static_cast<double>(q.y - p.y), static_cast<double>(q.x - p.x));
        double dx1 = std::cos(a + kPi / 2) * hw, dy1 = std::sin(a + kPi / 2) * hw;
        double dx2 = std::cos(a - kPi / 2) * hw, dy2 = std::sin(a - kPi / 2) * hw;
        for (const OLKPoint& base : {p, q}) {
            extend(OLKPoint {static_cast<float>(base.x + dx1), static_cast<float>(base.y + dy1)});
            extend(OLKPoint {static_cast<float>(base.x + dx2), static_cast<float>(base.y + dy2)});
        }
    }
    void grow(float hw)
    {
        r.top += hw;
        r.bottom -= hw;
        r.left -= hw;
        r.right += hw;
    }
};

// Walks the segments and collects their points in a frame turned by minus angle, so the result is
// a rectangle in that frame and the caller has to turn it back. Curves count with their control
// points, which enclose the curve, so the box can be larger than the drawn shape. With no path or
// no starting point the result is the zero rectangle.
void computeBox(OLKRect* out, const IPVisPath* path, double angle)
{
    *out = OLKRect {};
    if (!path)
        return;
    // Half the line width, but at least 0.5, so hairlines still get a box with some thickness: a
    // width of 0.2 gives 0.5, a width of 4 gives 2.
    float hw = path->lineWidth * 0.5f;
    if (hw < 0.5f)
        hw = 0.5f;
    // The extended test is used, so codes 20 and 21 widen the box too, and in outline view the
    // replaced paint code decides.
    bool widened = ipPathIsStroked(path, 1) && !t_bboxIgnoresLineWidth;
    BoxBuilder box;
    box.angle = angle;
    // The box starts at the first point of the first segment.
    for (const IPPathSegment* s = path->segments; s; s = s->next) {
        if (!ipPathSegmentUsable(s))
            continue;
        // Just the first usable segment is looked at. If it carries no point, as a closepath does,
        // the box stays unstarted and the function returns the zero rectangle.
        if (IP_SEG_WORDS(s->header) >= 2)
            box.extend(box.map(ipPathSegmentPoint(s, 0)));
        break;
    }
    if (!box.started)
        return;
    bool hasPrev = false;
    OLKPoint prev {}, start {};
    for (const IPPathSegment* s = path->segments; s; s = s->next) {
        if (!ipPathSegmentUsable(s))
            continue;
        int kind = segKind(s);
        switch (kind) {
        case IP_SEG_CURVETO:
        case IP_SEG_LINETO:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y: {
            int points = kind == IP_SEG_CURVETO ? 3 : kind == IP_SEG_LINETO ? 1 : 2;
            for (int i = 0; i < points; i++) {
                OLKPoint p = box.map(ipPathSegmentPoint(s, i));
                box.extend(p);
                // The stroke of a curve is approximated by stroking the lines between its
                // successive control points.
                if (widened && hasPrev)
                    box.strokeBox(prev, p, hw);
                prev = p;
                hasPrev = true;
            }
            break;
        }
        case IP_SEG_MOVETO:
            // A moveto at the very end of the list draws nothing and is passed over. ipPathEnum,
            // ipPathCountPoints and ipPathComputeBBoxes treat it the same way, so keep them in
            // step.
            if (s->next) {
                OLKPoint p = box.map(ipPathSegmentPoint(s, 0));
                box.extend(p);
                prev = start = p;
                hasPrev = true;
            }
            break;
        case IP_SEG_CLOSEPATH:
            if (widened && hasPrev) {
                box.strokeBox(prev, start, hw);
                // After a close the current point is the start of the subpath, so a line that
                // follows without a moveto is stroked from there.
                prev = start;
            }
            break;
        case IP_SEG_RECT:
            box.extend(box.map(ipPathSegmentPoint(s, 0)));
            box.extend(box.map(ipPathSegmentPoint(s, 1)));
            if (widened)
                box.grow(hw);
            break;
        case IP_SEG_CIRCLE: {
            OLKPoint c = box.map(OLKPoint {s->data[0], s->data[1]});
            float radius = std::fabs(s->data[2]);
            box.r = OLKRect {c.y + radius, c.x - radius, c.y - radius, c.x + radius};
            if (widened)
                box.grow(hw);
            break;
        }
        default: break;
        }
    }
    *out = box.r;
}

} // namespace

// ---------------------------------------------------------------------------
// Settings

void ipSetBBoxIgnoresLineWidth(int value)
{
    t_bboxIgnoresLineWidth = value ? 1 : 0;
}

int ipGetBBoxIgnoresLineWidth()
{
    return t_bboxIgnoresLineWidth;
}

// ---------------------------------------------------------------------------
// Making paths

int ipPathSegmentWords(int kind)
{
    // The number of floats, not points, for each kind: a curveto has three points and so 6, while
    // a circle has 3 for centre and radius. A closepath gives 0 and an unknown kind -1, so callers
    // can tell the two apart.
    switch (kind) {
    case IP_SEG_CURVETO: return 6;
    case IP_SEG_CLOSEPATH: return 0;
    case IP_SEG_LINETO:
    case IP_SEG_MOVETO: return 2;
    case IP_SEG_RECT:
    case IP_SEG_CURVE_V:
    case IP_SEG_CURVE_Y:
    case IP_SEG_QUAD: return 4;
    case IP_SEG_CIRCLE: return 3;
    default: return -1;
    }
}

IPPathSegment* ipPathNewSegment(IPPage* page, int kind, const float* data, int words)
{
    // The limits are those of the packed header: 24 bits for the count and 8 for the kind. A
    // larger value would spill from one field into the other.
    if (words < 0 || words > 0xFFFFFF || kind < 0 || kind > 255) {
        OLK_SET_ERROR(OLK_E_RANGE, "Bad path segment");
        return nullptr;
    }
    return allocSegment(page ? page->arena : nullptr, kind, data, words);
}

void ipPageResetPath(IPPage* page)
{
    if (!page || !page->pathHolder)
        return;
    // The holder itself stays and becomes the tail again; the old segments are merely unlinked,
    // since they belong to the arena.
    page->pathHolder->next = nullptr;
    page->pathTail = page->pathHolder;
    page->pathOpen = 0;
}

int ipPathAddSegment(IPPage* page, int kind, const float* data, int words)
{
    if (!page || !page->pathHolder)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No page for the path");
    IPPathSegment* tail = page->pathTail ? page->pathTail : page->pathHolder;
    // The holder is ruled out first because it is a list head and not a real segment. The size has
    // to match as well, since the new data is written over the old in place.
    if (kind == IP_SEG_MOVETO && tail != page->pathHolder && segKind(tail) == IP_SEG_MOVETO
        && IP_SEG_WORDS(tail->header) == words) {
        // Consecutive movetos collapse into the last one.
        if (data && words > 0)
            std::memcpy(tail->data, data, sizeof(float) * static_cast<size_t>(words));
        return 0;
    }
    IPPathSegment* s = ipPathNewSegment(page, kind, data, words);
    if (!s)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Path segment");
    tail->next = s;
    page->pathTail = s;
    // The path is open when something was drawn since the last moveto or closepath.
    // ipPathClosePending relies on this to decide whether a closepath is due.
    page->pathOpen = kind == IP_SEG_MOVETO || kind == IP_SEG_CLOSEPATH ? 0 : 1;
    return 0;
}

// Does nothing when nothing is pending, so it can be called repeatedly without piling up
// closepaths. The flag is cleared even when adding failed, so the next call does not try again.
int ipPathClosePending(IPPage* page)
{
    if (!page || !page->pathOpen)
        return 0;
    int rc = ipPathAddSegment(page, IP_SEG_CLOSEPATH, nullptr, 0);
    page->pathOpen = 0;
    return rc;
}

// Replaces whatever path the page had. The first point becomes a moveto and the rest linetos; a
// single point leaves the path not open, so no closepath is added even when close is set. An error
// part way leaves the points added so far in the path.
int ipPathSetFromPoints(IPPage* page, const OLKPoint* points, int count, int close)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No page for the path");
    ipPageResetPath(page);
    for (int i = 0; points && i < count; i++) {
        float xy[2] = {points[i].x, points[i].y};
        if (int rc = ipPathAddSegment(page, i == 0 ? IP_SEG_MOVETO : IP_SEG_LINETO, xy, 2))
            return rc;
    }
    return close ? ipPathClosePending(page) : 0;
}

void ipPathSetColours(IPVisPath* path, const IPColour* fill, const IPColour* stroke)
{
    if (!path)
        return;
    if (fill)
        path->fillColour = *fill;
    if (stroke)
        path->strokeColour = *stroke;
}

void ipPathSetPaintOp(IPVisPath* path, int code)
{
    if (path)
        path->paintOp = static_cast<int16_t>(code);
}

// Swaps the paint code for its _X counterpart. Codes outside the list, among them the _X ones
// already set, stay as they are, so marking twice does no harm.
void ipPathMarkExpanded(IPVisPath* path)
{
    if (!path)
        return;
    switch (path->paintOp) {
    case IP_PAINT_FILL_STROKE: path->paintOp = IP_PAINT_FILL_STROKE_X; break;
    case IP_PAINT_EOFILL_STROKE: path->paintOp = IP_PAINT_EOFILL_STROKE_X; break;
    case IP_PAINT_FILL:
    case IP_PAINT_SHADING: path->paintOp = IP_PAINT_FILL_X; break;
    case IP_PAINT_EOFILL: path->paintOp = IP_PAINT_EOFILL_X; break;
    default: break;
    }
}

void ipPathMarkRedaction(IPVis* path)
{
    // The kind is checked before the cast because the field exists in IPVisPath and not in every
    // IPVis.
    if (path && path->kind == IP_VIS_PATH)
        static_cast<IPVisPath*>(path)->redactMark = 1;
}

void ipPathSetRunMark(IPVisPath* path, int mark)
{
    // Kept in 8 bits, so just the low byte of mark survives: 256 would be stored as 0.
    if (path)
        path->runMark = static_cast<uint8_t>(mark);
}

void ipPathClearPatternState(IPVisPath* path)
{
    if (path)
        path->patternState = 0;
}

// ---------------------------------------------------------------------------
// The segment walk

void ipPathEnum(const IPVisPath* path, const IPPathEnumOps* ops, void* user)
{
    // Calls the matching callback for each usable segment in list order, and a null callback means
    // that kind is passed over. A callback that returns 0 stops the walk at once and without end,
    // whereas reaching the limit or an exception still leads to end. Callers that finish their
    // work in end must allow for both.
    if (!path)
        return;
    static const IPPathEnumOps kNone {};
    const IPPathEnumOps& o = ops ? *ops : kNone;
    int count = 0;
    try {
        for (const IPPathSegment* s = path->segments; s; s = s->next) {
            // The limit counts recognised, usable segments, so skipped ones do not use it up. It
            // keeps a huge list from running without bound.
            if (count >= IP_PATH_WALK_LIMIT) {
                OLK_LOG("Skipping long path [%d]\n", count);
                break;
            }
            if (!ipPathSegmentUsable(s))
                continue;
            int kind = segKind(s);
            if (kind != IP_SEG_MOVETO && kind != IP_SEG_LINETO && kind != IP_SEG_CURVETO
                && kind != IP_SEG_CURVE_Y && kind != IP_SEG_CURVE_V && kind != IP_SEG_RECT
                && kind != IP_SEG_CIRCLE && kind != IP_SEG_QUAD && kind != IP_SEG_CLOSEPATH)
                continue;
            count++;
            OLKPoint p0 = {}, p1 = {}, p2 = {};
            // The word count tells how many points may be read: 2 for one, 4 for two, 6 for three.
            // For a circle it is 3, so p0 is its centre; the callback takes the raw floats
            // instead.
            int words = ipPathSegmentWords(kind);
            if (words >= 2)
                p0 = ipPathSegmentPoint(s, 0);
            if (words >= 4)
                p1 = ipPathSegmentPoint(s, 1);
            if (words >= 6)
                p2 = ipPathSegmentPoint(s, 2);
            int go = 1;
            switch (kind) {
            case IP_SEG_MOVETO:
                if (s->next && o.moveTo)
                    go = o.moveTo(&p0, user);
                break;
            case IP_SEG_LINETO:
                if (o.lineTo)
                    go = o.lineTo(&p0, user);
                break;
            case IP_SEG_CURVETO:
                if (o.curveTo)
                    go = o.curveTo(&p0, &p1, &p2, user);
                break;
            case IP_SEG_CURVE_Y:
                if (o.curveY)
                    go = o.curveY(&p0, &p1, user);
                break;
            case IP_SEG_CURVE_V:
                if (o.curveV)
                    go = o.curveV(&p0, &p1, user);
                break;
            case IP_SEG_RECT:
                if (o.rect)
                    go = o.rect(&p0, &p1, user);
                break;
            case IP_SEG_CIRCLE:
                if (o.circle)
                    go = o.circle(s->data[0], s->data[1], s->data[2], user);
                break;
            case IP_SEG_QUAD:
                if (o.quadTo)
                    go = o.quadTo(&p0, &p1, user);
                break;
            case IP_SEG_CLOSEPATH:
                if (o.closePath)
                    go = o.closePath(user);
                break;
            default: break;
            }
            if (!go)
                return;
        }
    } catch (...) {
        OLK_LOG("BANG! %s - %d\n", "ipPathEnum", count);
    }
    if (o.end)
        o.end(user);
}

// ---------------------------------------------------------------------------
// Reading

int ipPathGetPaintOp(const IPVisPath* path)
{
    if (!path)
        return 0;
    // In outline view, codes that fill or stroke are reported as a plain stroke, while other codes
    // come through unchanged. The stored code is not touched, so leaving outline view brings the
    // real painting back.
    int code = path->paintOp;
    if (outlineView()
        && (code == 1 || code == 3 || code == 5 || code == 6 || code == 15 || (code >= 17 && code <= 23)))
        return IP_PAINT_STROKE;
    return code;
}

int ipPathIsFilled(const IPVisPath* path)
{
    return path && isFillCode(ipPathGetPaintOp(path));
}

int ipPathUsesFill(const IPVisPath* path)
{
    if (!path)
        return 0;
    int code = ipPathGetPaintOp(path);
    return code == 1 || code == 3 || code == 5 || code == 6 || (code >= 20 && code <= 23);
}

int ipPathIsPlainFill(const IPVisPath* path)
{
    if (!path)
        return 0;
    int code = ipPathGetPaintOp(path);
    return code == 1 || code == 3 || code == 5 || code == 6;
}

// Codes 1, 3 and 15 count as stroked; codes 20 and 21 do so just when extended is set.
int ipPathIsStroked(const IPVisPath* path, int extended)
{
    if (!path)
        return 0;
    int code = ipPathGetPaintOp(path);
    if (code == 1 || code == 3 || code == 15)
        return 1;
    return extended && (code == 20 || code == 21);
}

int ipPathPaints(const IPVisPath* path)
{
    return ipPathIsStroked(path, 1) || ipPathIsFilled(path);
}

int ipPathGetColours(const IPVisPath* path, IPColour* fill, IPColour* stroke, int force)
{
    if (!path)
        return 0;
    // In outline view both colours become a light blue, unless the path has guide flags or the
    // caller forces the real colours. The colour space id is left at the zero of the fresh record
    // here.
    if (!force && outlineView() && !path->guideFlags) {
        IPColour light {};
        light.family = IP_COLOUR_DEVICE_RGB;
        light.count = 3;
        light.components[0] = 0.7f;
        light.components[1] = 0.7f;
        light.components[2] = 0.95f;
        if (fill)
            *fill = light;
        if (stroke)
            *stroke = light;
        return 0;
    }
    int code = path->paintOp;
    if (fill) {
        *fill = path->fillColour;
        // The id is changed in the caller's copy, to tell whether the paint code makes use of that
        // colour; the path keeps its own.
        fill->spaceId = ipPathUsesFill(path) ? IP_COLOUR_USE_PAINTING : IP_COLOUR_USE_NOT_PAINTING;
    }
    if (stroke) {
        *stroke = path->strokeColour;
        stroke->spaceId
            = code == 1 || code == 3 || code == 15 ? IP_COLOUR_USE_PAINTING : IP_COLOUR_USE_NOT_PAINTING;
    }
    return 0;
}

// Gives 0 for a path without a stroke and for each path in outline view, so a stored width that
// has no effect is not reported.
float ipPathGetDrawLineWidth(const IPVisPath* path)
{
    if (!path || outlineView() || !ipPathIsStroked(path, 1))
        return 0;
    return path->lineWidth;
}

int ipPathGetFlatness(const IPVisPath* path)
{
    return path ? static_cast<int>(path->flatness) : 0;
}
int ipPathGetLineJoin(const IPVisPath* path)
{
    return path ? path->lineJoin : 0;
}
int ipPathGetLineCap(const IPVisPath* path)
{
    return path ? path->lineCap : 0;
}
float ipPathGetMiterLimit(const IPVisPath* path)
{
    return path ? path->miterLimit : 0;
}
float ipPathGetDashPhase(const IPVisPath* path)
{
    return path ? path->dashPhase : 0;
}
IPArray* ipPathGetDashArray(const IPVisPath* path)
{
    return path ? path->dashArray : nullptr;
}
IPMatrix* ipPathGetMatrix(IPVisPath* path)
{
    return path ? &path->matrix : nullptr;
}
float ipPathGetMinLineWidth(const IPVisPath* path)
{
    return path ? path->minLineWidth : 0;
}
int ipPathGetGuideFlags(const IPVisPath* path)
{
    return path ? path->guideFlags : 0;
}
int ipPathGetRunMark(const IPVisPath* path)
{
    return path ? path->runMark : 0;
}
int ipPathGetPatternState(const IPVisPath* path)
{
    return path ? path->patternState : 0;
}

void ipPathGetStartPoint(OLKPoint* out, const IPVisPath* path)
{
    if (!out)
        return;
    *out = OLKPoint {};
    const IPPathSegment* s = path ? path->segments : nullptr;
    // Just the first segment is considered: if it is unusable or has no point, the result is (0,
    // 0) and later segments are not tried.
    if (s && IP_SEG_WORDS(s->header) >= 2 && ipPathSegmentUsable(s))
        *out = ipPathSegmentPoint(s, 0);
}

int ipPathCountSegments(const IPVisPath* path)
{
    int n = 0;
    for (const IPPathSegment* s = path ? path->segments : nullptr; s; s = s->next)
        n++;
    return n;
}

int ipPathFirstSegmentKind(const IPVisPath* path)
{
    return path && path->segments ? segKind(path->segments) : -1;
}

// A rectangle counts as five points and a circle or closepath as none. A moveto, lineto, curveto
// and closepath give 1 + 1 + 3 + 0 = 5.
int ipPathCountPoints(const IPVisPath* path)
{
    int n = 0;
    for (const IPPathSegment* s = path ? path->segments : nullptr; s; s = s->next) {
        if (!ipPathSegmentUsable(s))
            continue;
        switch (segKind(s)) {
        case IP_SEG_CURVETO: n += 3; break;
        case IP_SEG_LINETO: n += 1; break;
        case IP_SEG_MOVETO: n += s->next ? 1 : 0; break;
        case IP_SEG_RECT: n += 5; break;
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y:
        case IP_SEG_QUAD: n += 2; break;
        default: break;
        }
    }
    return n;
}

int ipPathHasCircle(const IPVisPath* path)
{
    for (const IPPathSegment* s = path ? path->segments : nullptr; s; s = s->next) {
        if (segKind(s) == IP_SEG_CIRCLE && ipPathSegmentUsable(s))
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Boxes

void ipPathComputeBBox(OLKRect* out, const IPVisPath* path)
{
    if (out)
        computeBox(out, path, 0);
}

// Gives one box per subpath, with no line width added, in a newly allocated array that passes to
// the caller. The result is null with count 0 when there is no box or the allocation fails.
OLKRect* ipPathComputeBBoxes(const IPVisPath* path, int* count)
{
    if (count)
        *count = 0;
    std::vector<OLKRect> rects;
    BoxBuilder open;
    bool isOpen = false, used = false;
    // used tells whether something was drawn since the box was opened. It lets a run of movetos
    // share one box instead of producing an empty box for each.
    auto startAt = [&](const OLKPoint& p) {
        open = BoxBuilder {};
        open.extend(p);
        isOpen = true;
        used = false;
    };
    auto finish = [&]() {
        if (isOpen)
            rects.push_back(open.r);
        isOpen = false;
    };
    for (const IPPathSegment* s = path ? path->segments : nullptr; s; s = s->next) {
        if (!ipPathSegmentUsable(s))
            continue;
        int kind = segKind(s);
        switch (kind) {
        case IP_SEG_CURVETO:
        case IP_SEG_LINETO:
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y: {
            int points = kind == IP_SEG_CURVETO ? 3 : kind == IP_SEG_LINETO ? 1 : 2;
            if (!isOpen)
                startAt(ipPathSegmentPoint(s, 0));
            for (int i = 0; i < points; i++)
                open.extend(ipPathSegmentPoint(s, i));
            used = true;
            break;
        }
        case IP_SEG_MOVETO:
            if (!s->next)
                break;
            // A moveto after drawing ends the current box and opens the next; after nothing but
            // another moveto it widens the open one.
            if (isOpen && used)
                finish();
            if (!isOpen)
                startAt(ipPathSegmentPoint(s, 0));
            else
                open.extend(ipPathSegmentPoint(s, 0));
            break;
        case IP_SEG_CLOSEPATH:
            // A closepath with no open rectangle carries no point: it adds nothing.
            finish();
            break;
        case IP_SEG_RECT:
            if (!isOpen)
                startAt(ipPathSegmentPoint(s, 0));
            open.extend(ipPathSegmentPoint(s, 0));
            open.extend(ipPathSegmentPoint(s, 1));
            // A rectangle is complete in itself, so its box is closed at once. If a box was
            // already open, the rectangle's corners join that box first.
            finish();
            break;
        case IP_SEG_CIRCLE: {
            float cx = s->data[0], cy = s->data[1], radius = std::fabs(s->data[2]);
            open = BoxBuilder {};
            open.r = OLKRect {cy + radius, cx - radius, cy - radius, cx + radius};
            open.started = isOpen = true;
            finish();
            break;
        }
        default: break;
        }
    }
    // The last subpath need not end with a closepath, so a box still open is added here.
    finish();
    if (rects.empty())
        return nullptr;
    auto* out = static_cast<OLKRect*>(olkcallocArray(rects.size(), sizeof(OLKRect), "ipPathComputeBBoxes"));
    if (!out)
        return nullptr;
    std::memcpy(out, rects.data(), sizeof(OLKRect) * rects.size());
    if (count)
        *count = static_cast<int>(rects.size());
    return out;
}

// The angle in degrees, taken from the matrix. When that gives none, a path of exactly one moveto
// and one lineto uses the direction of its line instead, so a slanted line gets a tight quad.
double ipPathGetAngle(const IPVisPath* path)
{
    if (!path)
        return 0;
    const IPVisPath* p = path;
    double angle = ipMatrixGetAngle(&p->matrix) * 180.0 / kPi;
    if (std::fabs(angle) < 0.001) {
        angle = 0;
        const IPPathSegment* m = p->segments;
        const IPPathSegment* l = m ? m->next : nullptr;
        if (m && l && !l->next && IP_SEG_KIND(m->header) == IP_SEG_MOVETO
            && IP_SEG_KIND(l->header) == IP_SEG_LINETO && IP_SEG_WORDS(m->header) >= 2
            && IP_SEG_WORDS(l->header) >= 2) {
            double dx = l->data[0] - m->data[0], dy = l->data[1] - m->data[1];
            if (dx != 0 || dy != 0) {
                angle = std::atan2(dy, dx) * 180.0 / kPi;
                // Horizontal and vertical lines count as unrotated, with a tolerance of 0.01
                // degrees: 89.995 leaves a remainder of 89.995, and 90 minus that is 0.005, so the
                // angle becomes 0.
                double off = std::fmod(std::fabs(angle), 90.0);
                if (off < 0.01 || 90.0 - off < 0.01)
                    angle = 0;
            }
        }
    }
    return std::fabs(angle) < 0.001 ? 0 : angle;
}

void ipPathUpdateBBox(OLKQuad* out, IPVisPath* path)
{
    if (!path)
        return;
    // Worked out in the path's own rotation on turned copies of the points, so
    // that the stored points do not drift.
    double angle = ipPathGetAngle(path);
    OLKRect r;
    // The box is measured in the turned frame and its quad turned back by the same angle. A
    // stroked line from (0,0) to (10,10) of width 2 has angle 45, measures about 14.14 by 2, and
    // ends up as a slanted quad around the line. bbox is then the upright box of that quad.
    computeBox(&r, path, angle);
    OLKQuad q;
    quadFromRect(&q, &r);
    ipQuadRotateAbout(&q, angle, 0, 0);
    path->quad = q;
    quadGetBounds(&path->bbox, &q);
    // out may point at the path's own quad, which already holds the result.
    if (out && out != &path->quad)
        *out = q;
}

void ipPathRotatePoints(IPVisPath* path, float cx, float cy, double degrees)
{
    for (IPPathSegment* s = path ? path->segments : nullptr; s; s = s->next) {
        if (!ipPathSegmentUsable(s))
            continue;
        int points = 0;
        switch (segKind(s)) {
        case IP_SEG_CURVETO: points = 3; break;
        case IP_SEG_LINETO: points = 1; break;
        case IP_SEG_CURVE_V:
        case IP_SEG_CURVE_Y:
        case IP_SEG_RECT: points = 2; break;
        case IP_SEG_MOVETO:
        case IP_SEG_CIRCLE: points = s->next ? 1 : 0; break;
        default: break;
        }
        for (int i = 0; i < points; i++) {
            OLKPoint p = ipPathSegmentPoint(s, i);
            ipPointRotateAbout(&p, cx, cy, degrees);
            // The turned point is written back into the segment, so repeated small turns add up
            // rounding errors. The stored bbox and quad are not updated here.
            s->data[2 * i] = p.x;
            s->data[2 * i + 1] = p.y;
        }
    }
}

// Links b's segments behind a's without copying. Both paths then share those segments, so a later
// change to b's points shows in a as well.
void ipPathAppendSegments(IPVisPath* a, IPVisPath* b)
{
    if (!a || !b || !b->segments || a == b)
        return;
    // Linking a list into one it already reaches, or that reaches it, would
    // make a cycle that no walk could leave.
    IPPathSegment* last = nullptr;
    for (IPPathSegment* s = a->segments; s; s = s->next) {
        if (s == b->segments)
            return;
        last = s;
    }
    for (IPPathSegment* s = b->segments; s; s = s->next) {
        if (s == a->segments)
            return;
    }
    if (last)
        last->next = b->segments;
    else
        a->segments = b->segments;
    rectUnion(&a->bbox, &a->bbox, &b->bbox);
}

void ipPathListChainSegments(IPVisPath** paths, int count)
{
    // Each path is linked to the next one present, with null entries skipped. Because the lists
    // are shared, earlier paths reach through later ones: with 2, 3 and 1 segments the walks then
    // cover 6, 4 and 1.
    IPVisPath* previous = nullptr;
    for (int i = 0; paths && i < count; i++) {
        if (!paths[i])
            continue;
        if (previous)
            ipPathAppendSegments(previous, paths[i]);
        previous = paths[i];
    }
}

void ipVisCopyHeader(IPVis* destination, const IPVis* source)
{
    // Assignment through the base type copies just the IPVis part. What a derived object such as
    // IPVisPath adds to it stays as it was in the destination.
    if (destination && source)
        *destination = *source;
}

