// Line endings: bars, squares, circles and arrow heads drawn as path objects
// beside the line they end, in an Arrows group whose dictionary keeps the
// styles. Taking heads off and putting them on always go together, so a
// line end carries the shortening of exactly one head.
#include "iparrow.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipvisual.h"

#include <cmath>
#include <vector>

namespace {

// Shortens a line at the ends of its subpaths and builds a head object there, and can later undo
// that shortening. ipPathSetArrows drives a change: it finds the line, groups it if needed, takes
// old heads off, stores the styles and draws again. Drawing, undoing and counting share the same
// two walks over the segments. The group holds the line as first child and the heads after it; SA
// styles the last points of the subpaths, EA the first points. Undoing recomputes the shortening
// from the stored styles and the line width, so neither may change while heads are on.
constexpr double kArrowPi = 3.14159265358979323846;

IPVisPath* arrowPathOf(IPVis* vis)
{
    return vis && vis->kind == IP_VIS_PATH ? static_cast<IPVisPath*>(vis) : nullptr;
}

IPVisGroup* arrowGroupOf(IPVis* vis)
{
    if (!vis || vis->kind != IP_VIS_GROUP)
        return nullptr;
    auto* g = static_cast<IPVisGroup*>(vis);
    return g->groupKind == IP_GROUP_ARROWS ? g : nullptr;
}

// Decides between filling and stroking in ipArrowHeadSetPaint. The other drawable styles, 1, 3, 5,
// 9 and 10, are stroked with the line's own width.
bool arrowStyleFilled(int style)
{
    return style == 2 || style == 4 || style == 6 || style == 7 || style == 8;
}

// The head's size s for a line of width w.
double arrowStyleSize(int style, double w)
{
    // A width of 2 gives s = 4 for styles 1 to 5 and 13 for style 6. The floor of 1 keeps heads
    // visible on hairlines: a width of 0.2 gives 1 rather than 0.4.
    switch (style) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5: return std::max(1.0, 2 * w);
    case 6: return 4 * w + 5;
    case 7: return 2 * w + 4;
    case 8: return 3 * w + 4;
    case 9: return 1.5 * w + 4;
    case 10: return 3 * w + 5;
    default: return 0;
    }
}

// How far the line's end moves in under a head of size s.
double arrowStyleShortening(int style, double s, double w)
{
    // For the bar and squares, the shortening leaves the painted head's outer edge on the original
    // end. With w = 2 and s = 4, style 3 moves the end by 9; its far side lies 8 further back, 1
    // inside the old end, and half the stroke width covers that 1.
    switch (style) {
    case 1: return w / 2;
    case 2: return 2 * s;
    case 3:
    case 5: return 2 * s + w / 2;
    case 4: return s;
    // These tips stay on the original end and the line stops inside the head, where the head is
    // already wider than the line. Style 8 with w = 2 has s = 10, and 5 behind the tip it is 5 *
    // tan 20, about 1.8, to either side against the line's 1.
    case 6:
    case 7:
    case 8: return s / 2;
    // A mitred corner with half-angle a reaches w / 2 / sin a past its vertex; this moves the
    // vertex in by 1 less than that. The result may be negative: w = 1 gives about 0.78 - 1 =
    // -0.22, so the end moves slightly outwards.
    case 9: return w / 2 / std::sin(40 * kArrowPi / 180) - 1;
    case 10: return w / 2 / std::sin(20 * kArrowPi / 180) - 1;
    default: return 0;
    }
}

// A style stored in the group's dictionary; 0 when absent or out of range.
int arrowStoredStyle(IPVisGroup* g, const char* key)
{
    // A missing group or dictionary becomes -1, which fails the range test below. The resulting 0
    // means no head to arrowRunWalk.
    int v = g && g->groupDict ? ipDictGetInt(g->groupDict, key) : -1;
    return v >= 0 && v <= IP_ARROW_STYLE_MAX ? v : 0;
}

// The line of a group: its first child when that is a path.
IPVisPath* arrowLineOf(IPVisGroup* g)
{
    return g ? arrowPathOf(g->firstChild) : nullptr;
}

// The line a call is about, given the line, a head or the group; NULL when
// the object is neither.
IPVisPath* arrowResolveLine(IPVis* vis)
{
    if (IPVisGroup* g = arrowGroupOf(vis))
        return arrowLineOf(g);
    // The line and its heads are siblings, so either leads to the group and from there to its
    // first child. A path outside an arrows group falls through and stands for itself.
    if (IPVisGroup* g = arrowGroupOf(ipPathGetArrowGroup(vis)))
        return arrowLineOf(g);
    return arrowPathOf(vis);
}

// Draw shortens the line and adds heads, Restore moves the ends back without touching the heads,
// and Count changes nothing.
enum class ArrowWalk { Draw, Restore, Count };

// The number of points a segment holds that count as the path's points
// (rectangles and circles have no ends).
int arrowSegmentPoints(const IPPathSegment* s)
{
    // The counts must match the layout of the segment's data, because arrowWalkEnds steps through
    // it two floats per point. A close adds no point, so a closed subpath still ends at its last
    // listed point.
    switch (IP_SEG_KIND(s->header)) {
    case IP_SEG_MOVETO:
    case IP_SEG_LINETO: return 1;
    case IP_SEG_CURVETO: return 3;
    case IP_SEG_CURVE_V:
    case IP_SEG_CURVE_Y:
    case IP_SEG_QUAD: return 2;
    default: return 0;
    }
}

// Exact comparison is enough: the walks copy a moved end bit for bit onto its duplicate, so the
// pair still compares equal when the heads are taken off.
bool arrowSamePoint(const float* a, const float* b)
{
    return a[0] == b[0] && a[1] == b[1];
}

// State of one walk in one style. rc keeps the first error, and after it no further end is moved.
struct ArrowHeadWalk {
    IPPage* page;
    IPVisPath* line;
    int style;
    ArrowWalk mode;
    int heads = 0;
    int rc = 0;

    // A head at end looking towards toward.
    void head(float* end, const float* toward)
    {
        // Counted before the early return, so the number depends on the path's structure and not
        // on the mode or an error.
        heads++;
        if (mode == ArrowWalk::Count || rc)
            return;
        OLKPoint q {toward[0], toward[1]};
        rc = ipArrowHeadDraw(page, line, end, &q, style, mode == ArrowWalk::Restore);
    }
};

// The last ten points of the subpath being walked.
struct ArrowPointRing {
    // Pointers into the segments' own data, so writing through them moves the path. Slots are
    // reused modulo ten: the twelfth point goes to index 1, and back(0) then reads (12 - 1) % 10 =
    // 1. back(k) needs k below held().
    float* at[10];
    int count = 0;
    void push(float* p) { at[count++ % 10] = p; }
    int held() const { return std::min(count, 10); }
    float* back(int k) const { return at[(count - 1 - k) % 10]; }
};

// A head at the last point of every subpath, looking back along it.
void arrowWalkEnds(ArrowHeadWalk& walk)
{
    ArrowPointRing ring;
    auto finish = [&]() {
        // A subpath with a single point has no direction to look back along and gets no head.
        if (ring.held() < 2)
            return;
        float* e = ring.back(0);
        float* f = ring.back(1);
        float* duplicate = nullptr;
        // A repeated last point gives no direction, so the point before the pair is used. With
        // just two equal points there is none, and ipArrowHeadDraw falls back to angle 0.
        if (arrowSamePoint(e, f) && ring.held() > 2) {
            duplicate = f;
            f = ring.back(2);
        }
        walk.head(e, f);
        // The twin follows the moved end. Left behind, it would differ from the end, and Restore
        // would then take its direction from the twin instead of the third point.
        if (duplicate && walk.mode != ArrowWalk::Count) {
            duplicate[0] = e[0];
            duplicate[1] = e[1];
        }
    };
    int seen = 0;
    // The limit also stops the walk on a segment list that loops back on itself.
    for (IPPathSegment* s = walk.line->segments; s && seen < IP_PATH_WALK_LIMIT; s = s->next, seen++) {
        if (!ipPathSegmentUsable(s))
            continue;
        if (IP_SEG_KIND(s->header) == IP_SEG_MOVETO) {
            // A move closes off the previous subpath, so its head is placed before the ring is
            // emptied for the new one. Before the first move the ring is empty and nothing
            // happens.
            finish();
            ring.count = 0;
        }
        for (int i = 0, n = arrowSegmentPoints(s); i < n; i++)
            ring.push(&s->data[2 * i]);
    }
    // The last subpath has no following move to finish it.
    finish();
}

// A head at the start of every subpath, looking along its first line or curve.
void arrowWalkStarts(ArrowHeadWalk& walk)
{
    int seen = 0;
    for (IPPathSegment* s = walk.line->segments; s && seen < IP_PATH_WALK_LIMIT; s = s->next, seen++) {
        if (!ipPathSegmentUsable(s) || IP_SEG_KIND(s->header) != IP_SEG_MOVETO)
            continue;
        float* start = s->data;
        // Looks ahead to the first usable line or curve of this subpath. Other kinds, such as a
        // close, are passed over, and a move straight after this one leaves the start without a
        // head.
        for (IPPathSegment* t = s->next; t && IP_SEG_KIND(t->header) != IP_SEG_MOVETO; t = t->next) {
            if (!ipPathSegmentUsable(t))
                continue;
            int kind = IP_SEG_KIND(t->header);
            // The first stored point gives the direction for both kinds: the line's end, or for a
            // V curve its second control point, since its first one coincides with the start.
            if (kind == IP_SEG_LINETO || kind == IP_SEG_CURVE_V) {
                walk.head(start, t->data);
                break;
            }
            if (kind == IP_SEG_CURVETO || kind == IP_SEG_CURVE_Y || kind == IP_SEG_QUAD) {
                // A first control point on the start gives no direction: the
                // next point does, and the control point follows the start.
                float* control = t->data;
                bool onStart = arrowSamePoint(control, start);
                walk.head(start, onStart ? t->data + 2 : control);
                if (onStart && walk.mode != ArrowWalk::Count) {
                    control[0] = start[0];
                    control[1] = start[1];
                }
                break;
            }
        }
    }
}

int arrowRunWalk(IPPage* page, IPVisPath* line, int style, ArrowWalk mode, bool ends, int* heads = nullptr)
{
    // Returns without writing *heads, so a caller that wants the count must set it to 0 first.
    if (!style)
        return 0;
    ArrowHeadWalk walk {page, line, style, mode};
    if (ends)
        arrowWalkEnds(walk);
    else
        arrowWalkStarts(walk);
    if (heads)
        *heads = walk.heads;
    return walk.rc;
}

// A path object painted like the line, without segments.
IPVisPath* arrowNewHead(IPPage* page, IPVisPath* line)
{
    // The segments are detached just for the copy and put back before the result is tested, so the
    // line keeps them on failure too.
    IPPathSegment* segments = line->segments;
    line->segments = nullptr;
    IPVis* copy = ipVisCopy(page, page ? page->arena : nullptr, line, 0, 0);
    line->segments = segments;
    IPVisPath* head = arrowPathOf(copy);
    if (!head) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Arrow head");
        return nullptr;
    }
    // The head must not carry the line's links: it belongs to no list until ipPageInsertVisAfter
    // places it.
    head->prev = head->next = head->parent = nullptr;
    head->patternFill = nullptr;
    ipMatrixSetIdentity(&head->matrix);
    return head;
}

} // namespace

// ---------------------------------------------------------------------------
// Groups

IPVis* ipPathGetArrowGroup(IPVis* path)
{
    if (!path || path->kind != IP_VIS_PATH)
        return nullptr;
    IPVis* parent = ipVisGetParent(path);
    return arrowGroupOf(parent);
}

int ipVisIsArrowHead(const IPVis* vis)
{
    IPVis* v = const_cast<IPVis*>(vis);
    IPVisGroup* g = arrowGroupOf(ipPathGetArrowGroup(v));
    // In an arrows group, a path other than the first child counts as a head. Code that reorders
    // or inserts children must therefore keep the line first.
    return g && g->firstChild != vis;
}

IPVis* ipGroupCreateTyped(IPPage* page, IPVis* group, int kind, IPVis* member, const char* typeName)
{
    if (!page || (!group && !member) || !typeName) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipGroupCreateTyped: missing argument");
        return nullptr;
    }
    IPVisGroup* g = group && group->kind == IP_VIS_GROUP ? static_cast<IPVisGroup*>(group) : nullptr;
    // The dictionary is built before the tree is touched, so a failure here leaves the member
    // where it was. A group passed in gets this new dictionary in place of its old one, and its
    // stored styles go with that.
    IPDict* dict = ipDictCreate(page->doc);
    if (!dict || ipDictPutNameStr(dict, "Type", typeName)) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Group dictionary");
        return nullptr;
    }
    if (!g) {
        g = ipGroupCreate(page, kind, nullptr, nullptr);
        if (!g) {
            OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Group");
            return nullptr;
        }
        g->layer = member->layer;
        // The member marks the place for the new group, so the group goes in before the member is
        // taken out. Its links are then cleared before it becomes the group's child.
        ipPageInsertVisBefore(page, g, member);
        ipPageRemoveVis(page, member);
        member->prev = member->next = nullptr;
        ipGroupAppendChild(g, member);
    }
    g->groupKind = static_cast<uint8_t>(kind);
    g->groupDict = dict;
    ipGroupComputeQuad(g, 1);
    return g;
}

// Stores styles without redrawing; -1 leaves a key as it is. Heads must be off at this point,
// because ipPathRemoveArrows reads the stored styles to undo the shortening. The range is checked
// by ipPathSetArrows, not here.
int ipArrowGroupSetStyles(IPVis* group, int start, int end)
{
    IPVisGroup* g = arrowGroupOf(group);
    if (!g)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipArrowGroupSetStyles: no arrow group");
    if (!g->groupDict)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipArrowGroupSetStyles: group without dictionary");
    if (start != -1)
        if (int rc = ipDictPutInt(g->groupDict, ipNameIntern("SA"), start))
            return rc;
    if (end != -1)
        if (int rc = ipDictPutInt(g->groupDict, ipNameIntern("EA"), end))
            return rc;
    return 0;
}

// Accepts the line, a head or the group, and either output may be null. A guide, or a path without
// an arrows group, reports 0 for both.
void ipPathGetArrows(IPVis* path, int* start, int* end)
{
    int sa = 0, ea = 0;
    IPVisPath* line = arrowResolveLine(path);
    IPVisGroup* g = line ? arrowGroupOf(ipPathGetArrowGroup(line)) : nullptr;
    if (g && !ipVisIsGuide(line)) {
        sa = arrowStoredStyle(g, "SA");
        ea = arrowStoredStyle(g, "EA");
    }
    if (start)
        *start = sa;
    if (end)
        *end = ea;
}

// ---------------------------------------------------------------------------
// Heads

void ipArrowHeadSetPaint(IPVisPath* head, const IPVisPath* line, int style)
{
    if (!head || !line)
        return;
    // The heads of an unstroked line stay in the group unpainted, so their number and order still
    // match what ipArrowGroupRepaint expects.
    if (!ipPathIsStroked(line, 0)) {
        head->paintOp = IP_PAINT_NONE;
        return;
    }
    head->strokeColour = line->strokeColour;
    // A filled head takes the line's stroke colour as its fill. Only paint is set here; a head's
    // size stays as it was when drawn.
    if (arrowStyleFilled(style)) {
        head->fillColour = line->strokeColour;
        head->paintOp = IP_PAINT_EOFILL;
    } else {
        head->lineWidth = line->lineWidth;
        head->baseLineWidth = line->baseLineWidth;
        head->paintOp = IP_PAINT_STROKE;
    }
}

// Moves end by the shortening and, unless restoring, adds the head. For a line from (0,0) to
// (100,0) of width 2 with style 2 at (100,0), the angle is 180 degrees, s = 4 and d = 8, so the
// end becomes (92,0) and the square covers x from 92 to 100. Restoring starts at (92,0) with d =
// -8 and returns to (100,0).
int ipArrowHeadDraw(IPPage* page, IPVisPath* line, float* end, const OLKPoint* toward, int style, int restore)
{
    if (!line || !end || !toward || style <= 0 || style > IP_ARROW_STYLE_MAX)
        return 0;
    // The original end is kept because end is overwritten below; arrow tips of styles 6 to 8 are
    // placed on it.
    const double px = end[0], py = end[1];
    double dx = toward->x - px, dy = toward->y - py;
    double theta = dx || dy ? std::atan2(dy, dx) : 0;
    double c = std::cos(theta), sn = std::sin(theta);
    double w = line->lineWidth;
    double s = arrowStyleSize(style, w);
    double d = arrowStyleShortening(style, s, w) * (restore ? -1 : 1);
    end[0] = static_cast<float>(px + d * c);
    end[1] = static_cast<float>(py + d * sn);
    if (restore)
        return 0;

    // Built with the line running along +x from the end, then turned by theta.
    const double mx = end[0], my = end[1];
    std::vector<OLKPoint> pts;
    bool closed = true;
    OLKPoint anchor {static_cast<float>(mx), static_cast<float>(my)};
    auto add = [&](double x, double y) { pts.push_back({static_cast<float>(x), static_cast<float>(y)}); };
    switch (style) {
    case 1:
        add(mx, my + s);
        add(mx, my - s);
        closed = false;
        break;
    case 2:
    case 3:
        add(mx, my + s);
        add(mx - 2 * s, my + s);
        add(mx - 2 * s, my - s);
        add(mx, my - s);
        break;
    case 4:
    case 5: {
        double cx = style == 4 ? mx : mx - s;
        anchor = {static_cast<float>(cx), static_cast<float>(my)};
        // Twenty-four corners 15 degrees apart approximate the circle; the close joins the one at
        // 345 degrees back to the first.
        for (int k = 0; k < 24; k++) {
            double a = k * 15 * kArrowPi / 180;
            add(cx + s * std::cos(a), my + s * std::sin(a));
        }
        break;
    }
    case 6: {
        double a = 20 * kArrowPi / 180;
        anchor = {static_cast<float>(px), static_cast<float>(py)};
        add(px, py);
        add(px + s * std::cos(a), py + s * std::sin(a));
        // The wings reach back s * cos 20, about 0.94 s, so this point at 0.75 s cuts a notch into
        // the back of the head.
        add(px + 0.75 * s, py);
        add(px + s * std::cos(a), py - s * std::sin(a));
        break;
    }
    default: {
        double a = (style == 7 || style == 9 ? 40 : 20) * kArrowPi / 180;
        // Open heads have their corner on the moved end, where the line now stops; filled ones
        // keep their tip on the original end.
        bool open = style >= 9;
        double tx = open ? mx : px, ty = open ? my : py;
        anchor = {static_cast<float>(tx), static_cast<float>(ty)};
        add(tx + s * std::cos(a), ty + s * std::sin(a));
        add(tx, ty);
        add(tx + s * std::cos(a), ty - s * std::sin(a));
        closed = !open;
        break;
    }
    }

    IPVisPath* head = arrowNewHead(page, line);
    if (!head)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int rc = ipPathMoveTo(page, head, pts[0].x, pts[0].y);
    for (size_t i = 1; i < pts.size() && !rc; i++)
        rc = ipPathLineTo(page, head, pts[i].x, pts[i].y);
    if (!rc && closed)
        rc = ipPathClose(page, head);
    if (rc)
        return rc;
    // Must come before the line's matrix is assigned, because the rotation resets the head's
    // matrix to identity.
    ipPathRotateAbout(page, head, theta * 180 / kArrowPi, &anchor);
    // Heads of a line drawn through a matrix are drawn through it too.
    head->matrix = line->matrix;
    ipArrowHeadSetPaint(head, line, style);
    ipPathUpdateBBox(nullptr, head);
    // The head is linked in only once complete. Inserting directly after the line puts later heads
    // in front of earlier ones, an order ipArrowGroupRepaint relies on.
    ipPageInsertVisAfter(page, line, head);
    return 0;
}

// Draws heads from the stored styles. Expects none to be present: a second call without
// ipPathRemoveArrows would shorten the line again and add a second set.
int ipPathApplyArrows(IPPage* page, IPVis* path)
{
    IPVisPath* line = arrowPathOf(path);
    IPVisGroup* g = arrowGroupOf(ipPathGetArrowGroup(line));
    // Page guides and grids never carry line endings.
    if (!g || g->firstChild != line || !line->segments || ipVisIsGuide(line))
        return 0;
    int rc = arrowRunWalk(page, line, arrowStoredStyle(g, "SA"), ArrowWalk::Draw, true);
    if (!rc)
        rc = arrowRunWalk(page, line, arrowStoredStyle(g, "EA"), ArrowWalk::Draw, false);
    // Bounds are refreshed even after an error, since some ends may already have moved.
    ipPathUpdateBBox(nullptr, line);
    ipGroupComputeQuad(g, 1);
    return rc;
}

// Deletes the heads and moves the ends back, leaving the styles in the dictionary so that
// ipPathApplyArrows can draw the same heads again.
int ipPathRemoveArrows(IPPage* page, IPVis* path)
{
    IPVisPath* line = arrowPathOf(path);
    IPVisGroup* g = arrowGroupOf(ipPathGetArrowGroup(line));
    if (!g || g->firstChild != line)
        return 0;
    // Whatever follows the line in the group is treated as a head, so nothing else may be kept
    // there.
    while (line->next)
        ipPageRemoveVis(page, line->next);
    if (!ipVisIsGuide(line) && line->segments) {
        // The reverse of drawing: the starts first, then the ends.
        arrowRunWalk(page, line, arrowStoredStyle(g, "EA"), ArrowWalk::Restore, false);
        arrowRunWalk(page, line, arrowStoredStyle(g, "SA"), ArrowWalk::Restore, true);
    }
    ipPathUpdateBBox(nullptr, line);
    ipGroupComputeQuad(g, 1);
    return 0;
}

// Sets either or both styles; -1 keeps the current one and 0 means no head. The caller may pass a
// head, which the removal below unlinks, so the rest of the method works with line and group
// instead of path.
int ipPathSetArrows(IPPage* page, IPVis* path, int start, int end)
{
    if (start < -1 || start > IP_ARROW_STYLE_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "Start Arrow head");
    if (end < -1 || end > IP_ARROW_STYLE_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "End Arrow head");
    IPVisPath* line = arrowResolveLine(path);
    if (!page || !line)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipPathSetArrows: no path");
    if (ipVisIsGuide(line))
        return 0;
    IPVis* group = ipPathGetArrowGroup(line);
    int sa = 0, ea = 0;
    ipPathGetArrows(line, &sa, &ea);
    if (!group && !(group = ipGroupCreateTyped(page, nullptr, IP_GROUP_ARROWS, line, "Arrow")))
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Same styles as before: the heads already drawn stay as they are.
    if ((start == -1 || start == sa) && (end == -1 || end == ea))
        return 0;
    // Has to precede storing the new styles. If a style 2 end shortened by 8 were undone after
    // style 1 was stored, it would move back by w / 2 instead.
    if (int rc = ipPathRemoveArrows(page, line))
        return rc;
    if (int rc = ipArrowGroupSetStyles(group, start, end))
        return rc;
    int rc = ipPathApplyArrows(page, line);
    ipVisMarkEnclosingFormsModified(group);
    ipPageSetEdited(page);
    return rc;
}

// Recolours existing heads after the line's paint changed, without moving or resizing anything.
// The line must be the group's first child.
void ipArrowGroupRepaint(IPVis* group, IPVis* line)
{
    IPVisGroup* g = arrowGroupOf(group);
    IPVisPath* l = arrowPathOf(line);
    if (!g || !l || g->firstChild != line)
        return;
    int sa = arrowStoredStyle(g, "SA"), ea = arrowStoredStyle(g, "EA");
    // The start heads were drawn last, so they come first.
    int startHeads = 0;
    // Counting returns before the page is used, so null is fine here. With two open subpaths and
    // both styles set, the children are the line, two EA heads and two SA heads; the count of 2
    // gives indexes 0 and 1 the EA style and the rest SA.
    arrowRunWalk(nullptr, l, ea, ArrowWalk::Count, false, &startHeads);
    int i = 0;
    for (IPVis* v = line->next; v; v = v->next, i++)
        if (IPVisPath* head = arrowPathOf(v))
            ipArrowHeadSetPaint(head, l, i < startHeads ? ea : sa);
}

// ---------------------------------------------------------------------------
// Segments

namespace {

int arrowAppendSegment(IPPage* page, IPVisPath* path, int kind, const float* data, int words)
{
    if (!path)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "No path for the segment");
    // The segment is created before the list is touched, so a failure leaves the path unchanged.
    IPPathSegment* s = ipPathNewSegment(page, kind, data, words);
    if (!s)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Path segment");
    // Finds the tail anew on each call, which is fine for heads of at most 25 segments but grows
    // quadratically on long paths.
    IPPathSegment** at = &path->segments;
    while (*at)
        at = &(*at)->next;
    *at = s;
    return 0;
}

} // namespace

int ipPathMoveTo(IPPage* page, IPVisPath* path, float x, float y)
{
    const float xy[2] = {x, y};
    return arrowAppendSegment(page, path, IP_SEG_MOVETO, xy, 2);
}

int ipPathLineTo(IPPage* page, IPVisPath* path, float x, float y)
{
    const float xy[2] = {x, y};
    return arrowAppendSegment(page, path, IP_SEG_LINETO, xy, 2);
}

int ipPathClose(IPPage* page, IPVisPath* path)
{
    const float none[1] = {0};
    return arrowAppendSegment(page, path, IP_SEG_CLOSEPATH, none, 0);
}

// Turns the points themselves and discards the path's previous matrix; a caller that needs a
// matrix must set it afterwards.
void ipPathRotateAbout(IPPage* page, IPVisPath* path, double degrees, const OLKPoint* about)
{
    (void)page;
    if (!path || !about)
        return;
    ipMatrixSetIdentity(&path->matrix);
    ipPathRotatePoints(path, about->x, about->y, degrees);
    ipPathUpdateBBox(nullptr, path);
}

// ---------------------------------------------------------------------------
// Hooks of the object tree

namespace {

bool arrowIsGroupLine(IPVis* path)
{
    IPVisGroup* g = arrowGroupOf(ipPathGetArrowGroup(path));
    return g && g->firstChild == path;
}

} // namespace

// Call before changing the line's points or width, with ipArrowsPutOn afterwards, so that the
// shortening is undone with the values it was made with. Anything but the line of an arrows group
// is left alone and gives 0.
int ipArrowsTakeOff(IPPage* page, IPVis* path)
{
    return arrowIsGroupLine(path) ? ipPathRemoveArrows(page, path) : 0;
}

// Counterpart of ipArrowsTakeOff: redraws from the styles still in the dictionary, fitted to the
// line's new shape and width.
int ipArrowsPutOn(IPPage* page, IPVis* path)
{
    return arrowIsGroupLine(path) ? ipPathApplyArrows(page, path) : 0;
}

// For changes of paint alone. Heads keep their size and the line its shortening, so a new width
// needs the take-off and put-on pair instead.
int ipArrowsRefresh(IPPage* page, IPVis* path)
{
    (void)page;
    if (arrowIsGroupLine(path))
        ipArrowGroupRepaint(ipPathGetArrowGroup(path), path);
    return 0;
}
