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
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptljustify.h"
#include "iptlpage.h"
#include "ipvisspan.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

static_assert(sizeof(IPTLProfile) == 32, "a profile record is four 8-byte fields");

namespace {

IPTLProfile* raProfileOf(IPVisGalley* g)
{
    return static_cast<IPTLProfile*>(g->profile);
}

void raFreeProfile(IPVisGalley* g)
{
    std::free(g->profile);
    g->profile = nullptr;
    g->profileCount = 0;
}

// The galley's own frame: turned by minus its angle about its lower-left
// corner, so the box runs from y 0 (bottom) up and from x 0 (left edge).
struct RaFrame {
    IPMatrix toFrame;
    IPMatrix fromFrame;
    OLKPoint origin;
    double angle;
    double height; // the left edge's length
    double width;
};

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
        if (v == galley || ipVisIsDescendantOf(v, galley))
            continue;
        bool picture = ipVisIsImage(v) && ipVisGetIntPropDefault(v, "Runaround", 1) == 1;
        if (!picture && !raIsLiveGalley(v))
            continue;
        OLKRect b = raBounds(&v->quad);
        if (!rectsIntersect(&b, &box))
            continue;
        bool same = false;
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
    if (!(h > 0)) {
        float size = line->fontSize > 0 ? line->fontSize : 12;
        OLKRect box
            = ipTLGalleyGetQuad(line->galley) ? raBounds(ipTLGalleyGetQuad(line->galley)) : OLKRect {};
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
    return count >= IP_TL_PROFILE_MAX ? IP_TL_PROFILE_MAX : static_cast<int>(count);
}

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
        g->profileCount = count;
    } else if (g->profileCount < count) {
        return OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "Profile too small for galley");
    } else {
        count = g->profileCount;
    }
    RaFrame f;
    if (!raFrame(&g->quad, &f))
        return 0;
    IPTLProfile* records = raProfileOf(g);
    for (int i = 0; i < count; i++) {
        IPTLProfile& r = records[i];
        double t = static_cast<double>(i) / count;
        r.position = t;
        OLKPoint p = {static_cast<float>(g->quad.ll.x + t * (g->quad.ul.x - g->quad.ll.x)),
            static_cast<float>(g->quad.ll.y + t * (g->quad.ul.y - g->quad.ll.y))};
        double c, d, span[2];
        if (!ipVisSpanAtHeight(object, objectQuad, &p, f.angle, standoff, &c, &d)
            || !ipVisSpanAtHeight(nullptr, &g->quad, &p, f.angle, 0, &span[0], &span[1]))
            continue;
        double e = span[0], fEnd = span[1];
        if (!ipSpanCut(span, c, d, 0) || span[0] > span[1])
            continue;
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
        if (raised)
            r.object = object;
    }
    return 0;
}

int ipTLGalleyRunaroundGalley(IPVis* galley, IPVis* other, double standoff)
{
    OLKRect box = raBounds(&galley->quad);
    TLine* first = ipTLGalleyGetFirstLine(other);
    for (TLine* l = first; l && l->galley == other; l = l->next) {
        OLKRect lb = raBounds(&l->quad);
        if (rectsIntersect(&box, &lb))
            return ipPageComputeGalleyRunaround(galley, other, standoff, &other->quad);
    }
    for (TLine* l = first; l && l->galley == other; l = l->next) {
        bool text = l->numChars > 1 || (l->numChars == 1 && !ipTLCharIsBreak(l, 0));
        if (!text)
            continue;
        if (int rc = ipPageComputeGalleyRunaround(galley, other, standoff, &l->quad))
            return rc;
    }
    return 0;
}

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
        for (const OLKPoint& p : pts) {
            bottom = std::min<double>(bottom, p.y);
            top = std::max<double>(top, p.y);
            left = std::min<double>(left, p.x);
            right = std::max<double>(right, p.x);
        }
        if (top < 0)
            continue;
        double hi = std::min(1.0, top / f.height + 1 / n);
        double lo = bottom / f.height - 1 / n;
        if (lo < 0 || lo > hi)
            lo = 0;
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
    g->baseQuad = g->quad;
    // A recomputation starts from free bands; the records keep their number.
    for (int i = 0; i < g->profileCount; i++)
        raProfileOf(g)[i] = IPTLProfile {};
    for (IPVis* object : raObjects(page, galley, raBounds(&g->quad))) {
        int rc = ipVisIsImage(object) ? ipPageComputeGalleyRunaround(galley, object, standoff, &object->quad)
                                      : ipTLGalleyRunaroundGalley(galley, object, standoff);
        if (rc)
            return rc;
    }
    if (g->profile)
        ipTLGalleyFitProfileToLines(galley);
    return 0;
}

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

int ipTLLineCrossesObject(TLine* line, IPVis* object, double standoff)
{
    if (!line || !object || line->numChars == 0)
        return 0;
    OLKRect lb = raBounds(&line->quad);
    OLKRect ob = raBounds(&object->quad);
    rectInflate(&ob, static_cast<float>(standoff), static_cast<float>(standoff));
    return rectsIntersect(&lb, &ob);
}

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
    double bottom = std::max(0.0, static_cast<double>(lineBottom.y)) / f.height;
    if (bottom > top)
        bottom = 0;
    const IPTLProfile* records = raProfileOf(g);
    int count = g->profileCount;
    double maxLeft = 0, maxRight = 0;
    for (int i = std::clamp(static_cast<int>(count * bottom), 0, count);
         i < count && records[i].position <= top; i++) {
        if (records[i].position < bottom)
            continue;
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
    if (!ipTLLineApplyRunaround(line, baseline))
        return 0;
    *start = line->startX;
    *end = line->endX;
    return 1;
}

int ipTLGalleyFitColumnWidth(IPVis* galley, float standoff)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    IPPage* page = ipTLGalleyGetPage(galley);
    if (!g || !page || !ipGetGalleyColumns() || !ipTLGalleyIsOnPage(galley))
        return 0;
    if (ipTLGalleyGetIntKey(galley, "GalleyColumn")) {
        if (!quadIsZero(&g->baseQuad)) {
            OLKQuad q = g->baseQuad;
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
    OLKRect stripFrame = {static_cast<float>(f.origin.y + f.height),
        static_cast<float>(f.origin.x + baseRight), f.origin.y, 1000000.0f};
    OLKQuad strip;
    quadFromRect(&strip, &stripFrame);
    ipQuadTransform(&strip, &f.fromFrame, &strip);
    OLKPoint ref = {(g->quad.ll.x + g->quad.ul.x) / 2, (g->quad.ll.y + g->quad.ul.y) / 2};
    double width = f.width, w = width;
    OLKRect box = raBounds(&g->quad);
    for (IPVis* object : raObjects(page, galley, raBounds(&strip))) {
        double s, e;
        if (!ipVisSpanAtHeight(object, &object->quad, &ref, f.angle, standoff, &s, &e) || !(s < w))
            continue;
        OLKRect ob = raBounds(&object->quad);
        float percent = 0;
        if (rectVerticalOverlapPercent(&ob, &box, &percent) && percent > 20)
            w = std::max(s, static_cast<double>(baseWidth));
    }
    if (!(w < width))
        return 0;
    OLKQuad q = g->quad;
    q.lr = {static_cast<float>(g->quad.ll.x + (g->quad.lr.x - g->quad.ll.x) * w / width),
        static_cast<float>(g->quad.ll.y + (g->quad.lr.y - g->quad.ll.y) * w / width)};
    q.ur = {static_cast<float>(g->quad.ul.x + (g->quad.ur.x - g->quad.ul.x) * w / width),
        static_cast<float>(g->quad.ul.y + (g->quad.ur.y - g->quad.ul.y) * w / width)};
    ipTLGalleySetQuad(galley, &q);
    return 1;
}

// ---------------------------------------------------------------------------
// Fake bold: not built yet, each step leaves the page as it is.

int ipPageDetectFakeBold(IPPage*)
{
    return 0;
}

int ipPageAddFakeBoldCopies(IPPage*)
{
    return 0;
}
