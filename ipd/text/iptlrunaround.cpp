// Runaround: lines of a galley keep clear of pictures and other text boxes
// lying over it. Fake bold: text drawn several times over itself becomes one
// character shown bold.
#include "iptlrunaround.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/core/olkmalloc.h"
#include "ipd.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptljustify.h"
#include "iptlpage.h"
#include "ipvisspan.h"
#include "ipvisual.h"
#include "iptext.h"
#include "iptldecorate.h"
#include "global/files/olkprogress.h"
#include "global/core/olkchainbuff.h"
#include "global/core/gstr.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

// Works out, for each galley, how far pictures and other galleys push its lines in, and separately
// turns text drawn over itself into single characters marked bold. A galley's profile is a table
// of bands up its left edge, each with a left and a right inset. ipTLGalleyComputeRunaround clears
// the table, raises the insets object by object, then lowers them to suit lines already laid out;
// line layout later reads the widest insets over a line's height. The bold half finds overlapping
// characters, keeps one and deletes its copies, while ipPageAddFakeBoldCopies goes the other way
// and draws a marked run again on either side.
static_assert(sizeof(IPTLProfile) == 32, "a profile record is four 8-byte fields");

namespace {

IPTLProfile* raProfileOf(IPVisGalley* g)
{
    return static_cast<IPTLProfile*>(g->profile);
}

// Pointer and count are cleared together: loops over profileCount then do nothing, and the next
// computation allocates a table with a new count.
void raFreeProfile(IPVisGalley* g)
{
    std::free(g->profile);
    g->profile = nullptr;
    g->profileCount = 0;
}

// The galley's own frame: turned by minus its angle about its lower-left
// corner, so the box runs from y 0 (bottom) up and from x 0 (left edge).
struct RaFrame {
    // Both matrices turn about origin and leave that point where it is, so turned coordinates
    // still contain it. raInFrame subtracts it afterwards, and code that starts from frame
    // distances must add it again before using fromFrame.
    IPMatrix toFrame;
    IPMatrix fromFrame;
    OLKPoint origin;
    double angle;
    double height; // the left edge's length
    double width;
};

// Fails for a left edge of length zero or a side that is not finite, because callers divide by
// height. A width of zero is accepted. A galley at 30 degrees gets -30 in toFrame and 30 in
// fromFrame.
bool raFrame(const OLKQuad* quad, RaFrame* f)
{
    f->origin = quad->ll;
    f->angle = quadGetAngle(quad);
    f->height = pointDistance(&quad->ll, &quad->ul);
    f->width = pointDistance(&quad->ll, &quad->lr);
    ipMatrixMakeRotation(&f->toFrame, degToRad(-f->angle), &f->origin);
    ipMatrixMakeRotation(&f->fromFrame, degToRad(f->angle), &f->origin);
    return std::isfinite(f->height) && std::isfinite(f->width) && f->height > 0;
}

// A point in the frame, relative to its origin.
OLKPoint raInFrame(const RaFrame& f, const OLKPoint& p)
{
    OLKPoint out;
    ipPointTransform(&out, &f.toFrame, &p);
    out.x -= f.origin.x;
    out.y -= f.origin.y;
    return out;
}

// The result is an upright box, so for a turned quad it takes in more than the quad itself. Tests
// on it are coarse; exact spans come from ipVisSpanAtHeight.
OLKRect raBounds(const OLKQuad* quad)
{
    OLKRect r;
    quadGetBounds(&r, quad);
    return rectNormalised(&r);
}

bool raIsLiveGalley(IPVis* v)
{
    IPVisGalley* g = ipTLGalleyOf(v);
    return g && !g->deleted;
}

// Pictures (Runaround 1 or unset) and other galleys whose boxes meet box, in
// tree order; an object whose box is almost that of an earlier one is left out.
std::vector<IPVis*> raObjects(IPPage* page, IPVis* galley, const OLKRect& box)
{
    std::vector<IPVis*> found;
    std::vector<OLKRect> boxes;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        // The galley's own contents must not count as obstacles, or its text would be pushed aside
        // by itself.
        if (v == galley || ipVisIsDescendantOf(v, galley))
            continue;
        bool picture = ipVisIsImage(v) && ipVisGetIntPropDefault(v, "Runaround", 1) == 1;
        if (!picture && !raIsLiveGalley(v))
            continue;
        OLKRect b = raBounds(&v->quad);
        if (!rectsIntersect(&b, &box))
            continue;
        bool same = false;
        // The test runs both ways so that a small box inside a large one still counts as a
        // separate object; only boxes that agree to within 0.1 on either side are taken as the
        // same.
        for (const OLKRect& e : boxes)
            same = same || (rectWithinTol(&b, &e, 0.1f) && rectWithinTol(&e, &b, 0.1f));
        if (same)
            continue;
        found.push_back(v);
        boxes.push_back(b);
    }
    return found;
}

// A quad for a line being laid out at baseline: its own, moved there when
// it lies more than a point away; a line without a box yet gets one from its
// font size.
OLKQuad raLineQuadAt(TLine* line, float baseline)
{
    OLKQuad q = line->quad;
    float w = 0, h = 0;
    quadGetEdgeLengths(&w, &h, &q);
    // Written as a negated comparison so that a height that is not a number also takes this
    // branch.
    if (!(h > 0)) {
        float size = line->fontSize > 0 ? line->fontSize : 12;
        OLKRect box
            = ipTLGalleyGetQuad(line->galley) ? raBounds(ipTLGalleyGetQuad(line->galley)) : OLKRect {};
        // The fields run top, left, bottom, right. With size 12 and baseline 100 the box reaches
        // from 97 to 109, three quarters of the size above the baseline and one quarter below.
        OLKRect r = {line->baseline + size * 0.75f, box.left, line->baseline - size * 0.25f, box.right};
        quadFromRect(&q, &r);
    }
    if (std::fabs(baseline - line->baseline) > 1)
        quadTranslate(&q, 0, baseline - line->baseline);
    return q;
}

} // namespace

// ---------------------------------------------------------------------------
// Profiles

int ipTLGalleyProfileCount(IPVis* galley)
{
    // The table has two bands to each font size of height: a left edge of 300 with 12 point text
    // gives floor(600 / 12) = 50 bands. A galley lower than half the unit gets 0, which callers
    // take as having no profile.
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g)
        return 0;
    float size = 0;
    ipTLGetMostCommonFontOfGalley(galley, &size);
    // A hostile size near 0 would ask for billions of bands: below a point
    // counts as a point, and the bands only get finer up to the cap.
    double unit = std::isfinite(size) && size >= 1 ? size : 1.0;
    double length = pointDistance(&g->quad.ll, &g->quad.ul);
    if (!std::isfinite(length) || length <= 0)
        return 0;
    double count = std::floor(2 * length / unit);
    // The cap is compared while the count is still a double, so a huge value is never converted to
    // int.
    return count >= IP_TL_PROFILE_MAX ? IP_TL_PROFILE_MAX : static_cast<int>(count);
}

// Adds one object to the galley's table. Insets are only ever raised here, so several objects can
// be applied one after another in any order and each band ends with the largest inset on each
// side. Returns 0 or an error code; bands the object does not reach stay as they are.
int ipPageComputeGalleyRunaround(IPVis* galley, IPVis* object, double standoff, const OLKQuad* objectQuad)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    if (!g || !objectQuad)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No galley for runaround");
    int count = ipTLGalleyProfileCount(galley);
    if (count == 0) {
        raFreeProfile(g);
        return 0;
    }
    if (!g->profile) {
        g->profile
            = olkcallocArray(static_cast<size_t>(count), sizeof(IPTLProfile), "ipPageComputeGalleyRunaround");
        if (!g->profile)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // The count is stored with the table because it fixes the band spacing for every later
        // reader.
        g->profileCount = count;
    } else if (g->profileCount < count) {
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Profile too small for galley");
    } else {
        // An existing table that is larger than needed is used whole, so that positions i / count
        // still spread over the full left edge.
        count = g->profileCount;
    }
    RaFrame f;
    if (!raFrame(&g->quad, &f))
        return 0;
    IPTLProfile* records = raProfileOf(g);
    for (int i = 0; i < count; i++) {
        IPTLProfile& r = records[i];
        // Positions run from 0 at the lower-left corner up to just short of 1. With 50 bands, band
        // 10 sits at 0.2, which is 60 up a left edge of 300.
        double t = static_cast<double>(i) / count;
        r.position = t;
        OLKPoint p = {static_cast<float>(g->quad.ll.x + t * (g->quad.ul.x - g->quad.ll.x)),
            static_cast<float>(g->quad.ll.y + t * (g->quad.ul.y - g->quad.ll.y))};
        double c, d, span[2];
        // The standoff widens the object's span only; the galley's own span is measured with 0, as
        // it is the room being shared out.
        if (!ipVisSpanAtHeight(object, objectQuad, &p, f.angle, standoff, &c, &d)
            || !ipVisSpanAtHeight(nullptr, &g->quad, &p, f.angle, 0, &span[0], &span[1]))
            continue;
        // The full span is saved first because ipSpanCut changes it in place, and the insets are
        // the difference between the two.
        double e = span[0], fEnd = span[1];
        if (!ipSpanCut(span, c, d, 0) || span[0] > span[1])
            continue;
        // If the galley spans 0 to 200 and the cut leaves 0 to 150, left is 0 and right is 50.
        double left = span[0] - e, right = fEnd - span[1];
        bool raised = false;
        if (left > r.leftInset) {
            r.leftInset = left;
            raised = true;
        }
        if (right > r.rightInset) {
            r.rightInset = right;
            raised = true;
        }
        // Names the last object that raised either inset, which need not be the one behind both.
        if (raised)
            r.object = object;
    }
    return 0;
}

// Chooses how much of the other galley counts. If one of its lines meets this galley's box, its
// whole quad is applied once. If the boxes meet but no line does, each line with text is applied
// by its own quad, so empty parts of the other galley push nothing away.
int ipTLGalleyRunaroundGalley(IPVis* galley, IPVis* other, double standoff)
{
    OLKRect box = raBounds(&galley->quad);
    TLine* first = ipTLGalleyGetFirstLine(other);
    // The list of lines runs on into the next galley of the chain, so the walk has to stop where
    // the galley changes.
    for (TLine* l = first; l && l->galley == other; l = l->next) {
        OLKRect lb = raBounds(&l->quad);
        if (rectsIntersect(&box, &lb))
            return ipPageComputeGalleyRunaround(galley, other, standoff, &other->quad);
    }
    for (TLine* l = first; l && l->galley == other; l = l->next) {
        // A line holding nothing but a single break character shows no text and takes no room.
        bool text = l->numChars > 1 || (l->numChars == 1 && !ipTLCharIsBreak(l, 0));
        if (!text)
            continue;
        if (int rc = ipPageComputeGalleyRunaround(galley, other, standoff, &l->quad))
            return rc;
    }
    return 0;
}

// Lowers insets that lines already laid out contradict: where a line starts at 20 from the left
// edge, no band beside it may keep a left inset above 20. It stops at the first line that needs
// layout, since the quads from there on are not settled. Must run after the objects are applied,
// as it only ever lowers values.
void ipTLGalleyFitProfileToLines(IPVis* galley)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    RaFrame f;
    if (!g || !g->profile || !raFrame(&g->quad, &f))
        return;
    IPTLProfile* records = raProfileOf(g);
    double n = g->profileCount;
    for (TLine* l = ipTLGalleyGetFirstLine(galley); l && l->galley == galley && !l->needsLayout;
         l = l->next) {
        if (l->numChars == 0)
            continue;
        OLKPoint pts[4] = {raInFrame(f, l->quad.ll), raInFrame(f, l->quad.ul), raInFrame(f, l->quad.ur),
            raInFrame(f, l->quad.lr)};
        double bottom = pts[0].y, top = pts[0].y, left = pts[0].x, right = pts[0].x;
        // All four corners are taken, because a line may be turned against its galley and then no
        // single corner gives its extremes.
        for (const OLKPoint& p : pts) {
            bottom = std::min<double>(bottom, p.y);
            top = std::max<double>(top, p.y);
            left = std::min<double>(left, p.x);
            right = std::max<double>(right, p.x);
        }
        if (top < 0)
            continue;
        // One band of slack is added at each end. With 50 bands over a height of 300, a line from
        // 60 to 72 covers 0.20 to 0.24 and limits the bands from 0.18 to 0.26.
        double hi = std::min(1.0, top / f.height + 1 / n);
        double lo = bottom / f.height - 1 / n;
        // The lower end passes the upper one when a line lies above the box, since hi stops at 1;
        // the range then starts from the bottom.
        if (lo < 0 || lo > hi)
            lo = 0;
        // A line sticking out past an edge gives a negative distance, held at 0 so that an inset
        // cannot turn negative.
        double maxLeft = std::max(0.0, left), maxRight = std::max(0.0, f.width - right);
        for (int i = 0; i < g->profileCount; i++) {
            IPTLProfile& r = records[i];
            if (r.position < lo || r.position > hi)
                continue;
            r.leftInset = std::min(r.leftInset, maxLeft);
            r.rightInset = std::min(r.rightInset, maxRight);
        }
    }
}

int ipTLGalleyComputeRunaround(IPVis* galley, double standoff)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    IPPage* page = ipTLGalleyGetPage(galley);
    if (!g || !page || !ipGetGalleyColumns())
        return 0;
    // Kept as the width before any fitting: ipTLGalleyFitColumnWidth restores it or uses it as the
    // least width.
    g->baseQuad = g->quad;
    // A recomputation starts from free bands; the records keep their number.
    for (int i = 0; i < g->profileCount; i++)
        raProfileOf(g)[i] = IPTLProfile {};
    for (IPVis* object : raObjects(page, galley, raBounds(&g->quad))) {
        int rc = ipVisIsImage(object) ? ipPageComputeGalleyRunaround(galley, object, standoff, &object->quad)
                                      : ipTLGalleyRunaroundGalley(galley, object, standoff);
        // An error leaves the remaining objects unapplied and skips the fit to the lines.
        if (rc)
            return rc;
    }
    if (g->profile)
        ipTLGalleyFitProfileToLines(galley);
    return 0;
}

// A failure in one galley does not stop the others from being computed; the first error code is
// the one returned.
int ipPageComputeRunaround(IPPage* page, double standoff)
{
    if (!page || !ipGetGalleyColumns())
        return 0;
    int first = 0;
    for (Galley* e = page->galleys; e; e = e->next) {
        IPVis* galley = ipTLGalleyOfEntry(e);
        if (!raIsLiveGalley(galley) || !ipTLGalleyIsOnPage(galley))
            continue;
        int rc = ipTLGalleyComputeRunaround(galley, standoff);
        if (rc && !first)
            first = rc;
    }
    return first;
}

// Compares upright boxes, with the object's box grown by standoff on its sides. A line without
// characters crosses nothing.
int ipTLLineCrossesObject(TLine* line, IPVis* object, double standoff)
{
    if (!line || !object || line->numChars == 0)
        return 0;
    OLKRect lb = raBounds(&line->quad);
    OLKRect ob = raBounds(&object->quad);
    rectInflate(&ob, static_cast<float>(standoff), static_cast<float>(standoff));
    return rectsIntersect(&lb, &ob);
}

// Decides which pictures raObjects will take as obstacles, so it has to run before the runaround
// is computed to have an effect. Only pictures whose box meets a live galley on the page get the
// property; others keep what they had, and unset counts as 1.
int ipPageMarkRunaroundImages(IPPage* page)
{
    if (!page)
        return 0;
    for (Galley* e = page->galleys; e; e = e->next) {
        IPVis* galley = ipTLGalleyOfEntry(e);
        if (!raIsLiveGalley(galley) || !ipTLGalleyIsOnPage(galley))
            continue;
        OLKRect box = raBounds(&galley->quad);
        for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
            if (!ipVisIsImage(v))
                continue;
            OLKRect b = raBounds(&v->quad);
            if (!rectsIntersect(&b, &box))
                continue;
            // A picture the lines already run across lies behind the text.
            int value = 1;
            // The walk goes on through the chain past this galley, so the page is checked to leave
            // out lines that lie elsewhere.
            for (TLine* l = ipTLGalleyGetFirstLine(galley); l && value; l = l->next)
                if (l->page == page && ipTLLineCrossesObject(l, v, 0))
                    value = 0;
            if (int rc = ipVisSetIntProp(page->doc, v, "Runaround", value))
                return rc;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Line limits

int ipTLGalleyProfileLimits(IPVis* galley, const OLKQuad* lineQuad, float* left, float* right)
{
    // Looks up the bands beside lineQuad and gives the x limits that clear all of them. Returns 1
    // with both limits set, or 0 with them untouched when there is no profile, the line lies below
    // the box or no band beside it has an inset.
    IPVisGalley* g = ipTLGalleyOf(galley);
    RaFrame f;
    if (!g || !g->profile || !lineQuad || !raFrame(&g->quad, &f))
        return 0;
    OLKPoint lineBottom = raInFrame(f, lineQuad->ll);
    OLKPoint lineTop = raInFrame(f, lineQuad->ul);
    double top = lineTop.y / f.height;
    if (!(top >= 0))
        return 0;
    top = std::min(top, 1.0);
    // A line hanging partly below the box is measured from the bottom edge, so its fraction stays
    // within 0 to 1.
    double bottom = std::max(0.0, static_cast<double>(lineBottom.y)) / f.height;
    if (bottom > top)
        bottom = 0;
    const IPTLProfile* records = raProfileOf(g);
    int count = g->profileCount;
    double maxLeft = 0, maxRight = 0;
    // Positions ascend, so the walk can start near bottom and stop at the first band above top.
    // The start index is rounded down and may be one band too low, hence the check inside. With 50
    // bands, bottom 0.21 and top 0.25, it starts at band 10 (0.20), skips it, uses 11 and 12, and
    // stops at 13 (0.26).
    for (int i = std::clamp(static_cast<int>(count * bottom), 0, count);
         i < count && records[i].position <= top; i++) {
        if (records[i].position < bottom)
            continue;
        // The largest inset on each side wins, so the line is clear over its whole height and not
        // just at its baseline.
        maxLeft = std::max(maxLeft, records[i].leftInset);
        maxRight = std::max(maxRight, records[i].rightInset);
    }
    if (maxLeft == 0 && maxRight == 0)
        return 0;
    // The box's edges at the line's bottom, moved in and turned back.
    OLKPoint a = {static_cast<float>(f.origin.x + maxLeft), f.origin.y + lineBottom.y};
    OLKPoint b = {static_cast<float>(f.origin.x + f.width - maxRight), f.origin.y + lineBottom.y};
    OLKPoint pa, pb;
    ipPointTransform(&pa, &f.fromFrame, &a);
    ipPointTransform(&pb, &f.fromFrame, &b);
    *left = pa.x;
    *right = pb.x;
    return 1;
}

// Returns 1 only when the line's startX and endX were replaced by limits from the profile. When
// the profile gives no limits the line's runaround mark is cleared, so a mark from an earlier
// layout does not linger.
int ipTLLineApplyRunaround(TLine* line, float baseline)
{
    if (!line || !ipGetGalleyColumns())
        return 0;
    IPVisGalley* g = ipTLGalleyOf(line->galley);
    float left = 0, right = 0;
    OLKQuad q = g && g->profile ? raLineQuadAt(line, baseline) : OLKQuad {};
    if (!g || !g->profile || !ipTLGalleyProfileLimits(line->galley, &q, &left, &right)) {
        ipTLLineSetRunaround(line, 0);
        return 0;
    }
    // The insets from the two sides meet and leave no room; the line keeps its limits and its mark
    // as they were.
    if (left >= right)
        return 0;
    line->startX = left;
    line->endX = right;
    ipTLLineSetRunaround(line, 1);
    return 1;
}

// Line breaking asks through these for a line's limits and a column's width.
int ipTLLineGetRunaroundLimits(TLine* line, float baseline, float* start, float* end)
{
    // Asking has a side effect: the limits are written to the line as well. On 0, start and end
    // are left untouched.
    if (!ipTLLineApplyRunaround(line, baseline))
        return 0;
    *start = line->startX;
    *end = line->endX;
    return 1;
}

// Sets the galley's width for column layout and returns 1 when the galley is settled. With
// GalleyColumn set it goes back to baseQuad; otherwise it is narrowed to end before objects that
// lie to the right of the base box. It is never made wider in the second case.
int ipTLGalleyFitColumnWidth(IPVis* galley, float standoff)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    IPPage* page = ipTLGalleyGetPage(galley);
    if (!g || !page || !ipGetGalleyColumns() || !ipTLGalleyIsOnPage(galley))
        return 0;
    if (ipTLGalleyGetIntKey(galley, "GalleyColumn")) {
        if (!quadIsZero(&g->baseQuad)) {
            OLKQuad q = g->baseQuad;
            // While the chain is held upright, the galley has been turned by minus this angle
            // about the page origin. The stored base quad gets the same turn, or it would be set
            // at the old slant.
            if (g->unrotatedAngle != 0) {
                IPMatrix m;
                OLKPoint origin = {0, 0};
                ipMatrixMakeRotation(&m, degToRad(-g->unrotatedAngle), &origin);
                ipQuadTransform(&q, &m, &q);
            }
            ipTLGalleySetQuad(galley, &q);
        }
        return 1;
    }
    RaFrame f;
    if (!raFrame(&g->quad, &f))
        return 0;
    // The strip right of the base box, out to where nothing lies.
    float baseWidth = 0, baseHeight = 0;
    quadGetEdgeLengths(&baseWidth, &baseHeight, &g->baseQuad);
    double baseRight = quadIsZero(&g->baseQuad) ? f.width : raInFrame(f, g->baseQuad.lr).x;
    // Again top, left, bottom, right. Frame distances get the origin added because fromFrame turns
    // about that point; the far right value stands for an open end.
    OLKRect stripFrame = {static_cast<float>(f.origin.y + f.height),
        static_cast<float>(f.origin.x + baseRight), f.origin.y, 1000000.0f};
    OLKQuad strip;
    quadFromRect(&strip, &stripFrame);
    ipQuadTransform(&strip, &f.fromFrame, &strip);
    // Spans are measured at the middle of the left edge, and their starts are compared directly
    // with the galley's width.
    OLKPoint ref = {(g->quad.ll.x + g->quad.ul.x) / 2, (g->quad.ll.y + g->quad.ul.y) / 2};
    double width = f.width, w = width;
    OLKRect box = raBounds(&g->quad);
    for (IPVis* object : raObjects(page, galley, raBounds(&strip))) {
        double s, e;
        // Objects that start beyond the width reached so far cannot narrow it further.
        if (!ipVisSpanAtHeight(object, &object->quad, &ref, f.angle, standoff, &s, &e) || !(s < w))
            continue;
        OLKRect ob = raBounds(&object->quad);
        float percent = 0;
        // Objects that share 20 per cent or less of the height are ignored. The width stops at the
        // base width: from 300 with a base of 200, an object starting at 250 gives 250, and one
        // starting at 180 gives 200.
        if (rectVerticalOverlapPercent(&ob, &box, &percent) && percent > 20)
            w = std::max(s, static_cast<double>(baseWidth));
    }
    if (!(w < width))
        return 0;
    OLKQuad q = g->quad;
    // The right corners slide along the bottom and top edges, so the left edge and the slant stay.
    // Going from 300 to 250 puts them five sixths of the way out.
    q.lr = {static_cast<float>(g->quad.ll.x + (g->quad.lr.x - g->quad.ll.x) * w / width),
        static_cast<float>(g->quad.ll.y + (g->quad.lr.y - g->quad.ll.y) * w / width)};
    q.ur = {static_cast<float>(g->quad.ul.x + (g->quad.ur.x - g->quad.ul.x) * w / width),
        static_cast<float>(g->quad.ul.y + (g->quad.ur.y - g->quad.ul.y) * w / width)};
    ipTLGalleySetQuad(galley, &q);
    return 1;
}

// ---------------------------------------------------------------------------
// Fake bold

namespace {

// One drawn character, named by its text object and its index there. Entry 0 is the character
// being examined; the entries after it are its copies.
struct FBEntry {
    IPVisText* object;
    int index;
    OLKQuad quad;
    // Entry 0's quad is worked out only once a likely copy turns up, as most of the tests need no
    // quad.
    bool quadKnown;
};

// The size of the entry array; both loops that add copies stop at it.
constexpr int kFBMaxEntries = 100;
constexpr size_t kFBScratch = 8192;

IPVisText* fbText(IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT ? static_cast<IPVisText*>(v) : nullptr;
}

// Looks at all ancestors, not just the parent, so text nested deeper in a galley is found too.
bool fbInGalley(const IPVis* v)
{
    for (IPVis* g = ipVisGetParent(v); g; g = ipVisGetParent(g))
        if (ipVisIsGalley(g))
            return true;
    return false;
}

// Each side is held at 0 before multiplying. Without that, boxes apart in both directions would
// give sides such as -5 and -4 and an area of 20.
double fbArea(const OLKRect& r)
{
    return std::max(0.0, double(r.right) - r.left) * std::max(0.0, double(r.top) - r.bottom);
}

double fbOverlapArea(const OLKRect& a, const OLKRect& b)
{
    OLKRect c {};
    c.left = std::max(a.left, b.left);
    c.bottom = std::max(a.bottom, b.bottom);
    c.right = std::min(a.right, b.right);
    c.top = std::min(a.top, b.top);
    return fbArea(c);
}

// Both quads turned to angle 0 about entry 0's lower-left corner, as boxes.
double fbQuadOverlap(const OLKQuad& a, const OLKQuad& b)
{
    // Gives the share of a's box that b covers, so swapping the arguments can change the result.
    // For a box 10 wide, a copy shifted by 0.5 along the text covers 0.95 and one shifted by 3
    // covers 0.7. Without area in a the result is 0.
    double angle = std::atan2(double(a.lr.y) - a.ll.y, double(a.lr.x) - a.ll.x);
    double c = std::cos(-angle), s = std::sin(-angle);
    auto box = [&](const OLKQuad& q) {
        OLKRect r {};
        r.left = r.bottom = 1e30f;
        r.right = r.top = -1e30f;
        for (const OLKPoint& p : {q.ll, q.lr, q.ul, q.ur}) {
            double x = p.x - a.ll.x, y = p.y - a.ll.y;
            float rx = float(x * c - y * s), ry = float(x * s + y * c);
            r.left = std::min(r.left, rx);
            r.right = std::max(r.right, rx);
            r.bottom = std::min(r.bottom, ry);
            r.top = std::max(r.top, ry);
        }
        return r;
    };
    OLKRect ra = box(a), rb = box(b);
    double area = fbArea(ra);
    return area > 0 ? fbOverlapArea(ra, rb) / area : 0;
}

// The font must be the same object, and sizes may differ by 0.0005 at most. Only the low four bits
// of the render mode are compared.
bool fbSameLook(const IPVisText* a, const IPVisText* b)
{
    return a->font == b->font && std::fabs(a->fontSize - b->fontSize) <= 0.0005f
        && !ipTextColoursDiffer(a, b) && (a->renderMode & 0x0F) == (b->renderMode & 0x0F);
}

// A cheap test that spares taking a text apart when it lacks the character. The caller has to make
// sure that chars is set.
bool fbHasCode(const IPVisText* t, uint32_t code)
{
    for (int i = 0; i < t->chars->count; i++)
        if (t->chars->records()[i].code == code)
            return true;
    return false;
}

} // namespace

// More than 90 per cent of the text's box lies in the box of another text object.
int ipTextIsCoveredByText(IPPage* page, IPVis* text)
{
    // The share is taken of this text's own area, so a short text under a long run counts as
    // covered while the long run does not. One object must cover it alone; partial covers are not
    // added up.
    double area = fbArea(text->bbox);
    if (!(area > 0))
        return 0;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        IPVisText* t = fbText(v);
        if (!t || v == text || !t->chars || t->chars->count == 0)
            continue;
        if (fbOverlapArea(text->bbox, v->bbox) > 0.9 * area)
            return 1;
    }
    return 0;
}

// Whether a selectable object other than text is drawn between a and b.
int ipPageHasObjectBetween(IPPage*, IPVis* a, IPVis* b)
{
    // The caller need not know which object is drawn first: one pass walks from a looking for b,
    // the other from b looking for a. An object found on the way counts only if the walk then
    // reaches its goal. If neither reaches the other, the answer is 0.
    for (int pass = 0; pass < 2; pass++) {
        IPVis* from = pass ? b : a;
        IPVis* to = pass ? a : b;
        bool between = false;
        for (IPVis* v = ipVisGetNextInTree(from); v; v = ipVisGetNextInTree(v)) {
            if (v == to)
                return between ? 1 : 0;
            if (!between && v->kind != IP_VIS_TEXT && v->kind != IP_VIS_GROUP && ipVisIsSelectable(v))
                between = true;
        }
    }
    return 0;
}

// Collects the copies of entries[0]'s character: the number of entries.
int ipPageFindFakeBoldCopies(IPPage* page, FBEntry* entries, OLKChain* scratch)
{
    // The caller fills in the object and index of entries[0]. Other text objects go through the
    // cheap tests of box, look and character code first; only those that pass are taken apart into
    // single characters to compare angle and overlap.
    IPVisText* first = entries[0].object;
    uint32_t code = first->chars->records()[entries[0].index].code;
    int count = 1;
    for (IPVis* v = ipPageGetFirstVis(page); v && count < kFBMaxEntries; v = ipVisGetNextInTree(v)) {
        IPVisText* q = fbText(v);
        if (!q || q == first || !q->chars || q->chars->count == 0 || !rectsIntersect(&first->bbox, &q->bbox)
            || !fbSameLook(first, q) || !fbHasCode(q, code))
            continue;
        if (!entries[0].quadKnown) {
            if (!ipTextGetCharQuad(&entries[0].quad, first, entries[0].index))
                break;
            entries[0].quadKnown = true;
        }
        // Something drawn between the two would change how they look together, so such a pair is
        // not one bold character.
        if (ipPageHasObjectBetween(page, first, q))
            continue;
        olkChainReset(scratch);
        int n = 0;
        IPVisText** singles = ipTextExplode(scratch, q, &n);
        if (!singles)
            continue;
        double angle0 = ipTextGetAngle(first);
        // Index i is used for both the pieces and q's characters, which only holds if there is one
        // piece for each character.
        if (n == q->chars->count) {
            for (int i = 0; i < n && count < kFBMaxEntries; i++) {
                IPVisText* c = singles[i];
                if (c->chars->records()[0].code != code)
                    continue;
                // Angles wrap at 360: 359.95 against 0 differs by 0.05 and still passes.
                double d = std::fabs(ipTextGetAngle(c) - angle0);
                if (d > 180)
                    d = 360 - d;
                if (d > 0.1 || !(fbQuadOverlap(entries[0].quad, c->quad) > 0.75))
                    continue;
                // Records q and the index with the quad copied by value, so the entry does not
                // depend on the pieces once the scratch chain is reset.
                entries[count++] = {q, i, c->quad, true};
            }
        }
        std::free(singles);
    }
    olkChainReset(scratch);
    return count;
}

// Keeps entries[0]'s character alone in a run marked fake bold and deletes its copies.
int ipPageMergeFakeBold(IPPage* page, FBEntry* entries, int count)
{
    // Copies are grouped by object with the highest index first. Deleting characters 5 and then 2
    // of one object keeps index 2 valid; the other way round, 5 would have moved to 4. Entry 0
    // stays in front.
    std::sort(entries + 1, entries + count, [](const FBEntry& a, const FBEntry& b) {
        return a.object != b.object ? a.object < b.object : a.index > b.index;
    });
    for (int i = 1; i < count; i++) {
        IPVisText* t = entries[i].object;
        if (!t->chars || t->chars->count == 0)
            continue;
        if (t->chars->count == 1) {
            // The last character is dropped by count alone and the object stays linked, because
            // the caller is still walking the page. ipPageRemoveEmptyText unlinks it afterwards.
            t->chars->count = 0;
            continue;
        }
        if (int rc = ipTextDeleteChar(page, t, entries[i].index, nullptr, nullptr))
            return rc;
    }
    // Index k still holds after the deletions, as copies never come from the first object itself.
    // For "abc" with k = 1, the first split leaves "a" and "bc", the second cuts "bc" into "b" and
    // "c", and "b" gets the mark.
    IPVisText* t = entries[0].object;
    int k = entries[0].index, n = t->chars->count;
    IPVisText* kept = t;
    if (k > 0) {
        if (int rc = ipTextSplit(page, t, k))
            return rc;
        kept = fbText(t->next);
    }
    if (kept && kept->chars && kept->chars->count > 1 && (k == 0 || k < n - 1))
        if (int rc = ipTextSplit(page, kept, 1))
            return rc;
    if (kept)
        kept->fakeBold = 1;
    return 0;
}

// Unlinks the text objects whose characters were all taken away.
void ipPageRemoveEmptyText(IPPage* page)
{
    // The next object is fetched before the removal, since a removed object can no longer lead on
    // to it.
    for (IPVis* v = ipPageGetFirstVis(page); v;) {
        IPVis* next = ipVisGetNextInTree(v);
        if (IPVisText* t = fbText(v); t && t->chars && t->chars->count == 0)
            ipPageRemoveVis(page, v);
        v = next;
    }
}

// Returns 1 if copies were found, else 0. Errors are cleared and not passed on: detection is an
// extra, and the page goes on without it.
int ipPageDetectFakeBold(IPPage* page)
{
    if (!page || !ipGetDetectBold() || !ipPageGetFirstVis(page))
        return 0;
    OLKChain* scratch = olkChainCreate(kFBScratch);
    if (!scratch) {
        olkClearError();
        return 0;
    }
    std::vector<FBEntry> entries(kFBMaxEntries);
    OLKProgress* progress = ipGetProgress();
    int examined = 0, merged = 0;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        IPVisText* t = fbText(v);
        if (!t || !t->chars || t->chars->count == 0 || fbInGalley(v) || ipTextIsHidden(v))
            continue;
        examined++;
        // Progress is reported only on pages with many texts, first at the 1010th and then at each
        // tenth.
        if (progress && examined > 1000 && examined % 10 == 0) {
            olkProgressMessage(progress, 0, ipGStr("Detecting bold text...%d"), examined);
            // Cancelling leaves only the loop, so the emptied texts are still unlinked and the
            // scratch chain is freed.
            if (olkProgressCheckCancel(progress))
                break;
        }
        if (!ipTextIsCoveredByText(page, v))
            continue;
        // Text reaching more than 0.1 outside the crop box is not examined.
        for (int i = 0; i < t->chars->count && rectWithinTol(&v->bbox, &page->cropBox, 0.1f); i++) {
            entries[0] = {t, i, {}, false};
            int count = ipPageFindFakeBoldCopies(page, entries.data(), scratch);
            if (count > 1) {
                if (ipPageMergeFakeBold(page, entries.data(), count))
                    olkClearError();
                merged++;
                // Merging may have split t, so its old indexes no longer apply. The characters
                // split off follow it in the tree and the outer walk comes to them next.
                break;
            }
        }
    }
    ipPageRemoveEmptyText(page);
    olkChainFree(scratch);
    return merged > 0 ? 1 : 0;
}

// A copy of a fake-bold run moved by offset along its text direction, on the heap.
IPVisText* ipTextMakeBoldCopy(IPPage* page, IPVisText* text, float offset)
{
    // Without a known direction the copy is moved along x.
    OLKPoint dir {1, 0};
    if (!ipTextGetDirection(text, &dir))
        dir = {1, 0};
    auto* copy = static_cast<IPVisText*>(std::malloc(sizeof(IPVisText)));
    if (!copy)
        return nullptr;
    std::memcpy(static_cast<void*>(copy), text, sizeof(IPVisText));
    // The memcpy shares the character string with the original. The copy needs its own, or moving
    // its characters would move the original's too.
    copy->chars = ipCharStringCreate(nullptr, text->chars->records(), text->chars->count);
    if (!copy->chars) {
        std::free(copy);
        return nullptr;
    }
    // These links came over with the memcpy and belong to the original; they are cleared before
    // the copy is inserted. Clearing propsOwned and fakeBold keeps the copy from claiming the
    // shared properties or being doubled in turn.
    copy->next = copy->prev = copy->parent = nullptr;
    copy->nextPart = nullptr;
    copy->lineLink = nullptr;
    copy->propsOwned = 0;
    copy->fakeBold = 0;
    const float dx = dir.x * offset, dy = dir.y * offset;
    for (int i = 0; i < copy->chars->count; i++) {
        CharRecord* r = &copy->chars->records()[i];
        OLKPoint a, b;
        ipCharGetPoints(r, &a, &b);
        a = {a.x + dx, a.y + dy};
        b = {b.x + dx, b.y + dy};
        ipCharSetPoints(r, &a, &b);
    }
    // The matrix, quads and box have to move by the same amount as the character points, or the
    // copy would be drawn and measured in different places.
    copy->textMatrix.e += dx;
    copy->textMatrix.f += dy;
    for (OLKPoint* p : {&copy->quad.ll, &copy->quad.lr, &copy->quad.ul, &copy->quad.ur})
        *p = {p->x + dx, p->y + dy};
    copy->layoutQuad = copy->quad;
    ipQuadGetBBox(&copy->bbox, &copy->quad);
    ipPageInsertVisAfter(page, text, copy);
    ipPageAddDecorationObject(page, copy);
    return copy;
}

// Draws each marked run twice more, shifted forward and back along its text. Markers and objects
// already registered as decoration are passed over. On failure, the copies made so far stay on the
// page.
int ipPageAddFakeBoldCopies(IPPage* page)
{
    if (!page)
        return 0;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        IPVisText* t = fbText(v);
        if (!t || !t->fakeBold || (t->textFlags & IP_TEXT_MARKER) || !t->chars || t->chars->count == 0
            || ipPageIsDecorationObject(page, v))
            continue;
        // A 12 point run gets copies 0.24 to either side.
        const float s = t->fontSize / 50;
        for (float offset : {s, -s}) {
            IPVisText* copy = ipTextMakeBoldCopy(page, t, offset);
            if (!copy)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            // Moves the walk on to the copy. The second copy is inserted directly after t and so
            // before the first, which the walk meets next and skips because its fakeBold is 0.
            v = copy;
        }
    }
    return 0;
}
