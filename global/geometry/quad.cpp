// Points, rectangles and quadrilaterals.
#include "global/geometry/quad.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// Both factors are doubles, so angles keep double precision until a rotation narrows its sine and
// cosine to float.
const double kRadToDeg = 57.29577951308232;
const double kDegToRad = 0.017453292519943295;

// Angles this close to 0 (degrees) leave a quad unturned and count as level.
const double kZeroAngle = 0.0005;

// Tolerance of the containment test that judges a segment crossing.
const float kCrossingTolerance = 0.1f;

// A double narrowed to float without leaving the float range (a crossing of
// nearly parallel lines may lie far outside it).
float toFloat(double v)
{
    // An infinite value is clamped like any other value out of range. NaN fails both comparisons
    // and passes through as NaN.
    if (v > FLT_MAX)
        return FLT_MAX;
    if (v < -FLT_MAX)
        return -FLT_MAX;
    return static_cast<float>(v);
}

// The affine map [a b c d e f] of the PDF library: (x, y) goes to
// (a x + c y + e, b x + d y + f). Turning here must give the same floats as the
// library's matrix rotation, so the product and the rotation are formed in the
// same order.
struct Affine {
    // The fields stand in the order that the brace initialisers in rotationAbout fill: the linear
    // part a to d first, then the shift e and f.
    float a, b, c, d, e, f;
};

// The result applies m1 first and m2 second, so swapping the arguments gives a different map. The
// shift of m1 goes through the linear part of m2 before m2's own shift is added.
Affine multiply(const Affine& m1, const Affine& m2)
{
    Affine r;
    r.a = m1.a * m2.a + m1.b * m2.c;
    r.b = m1.a * m2.b + m1.b * m2.d;
    r.c = m1.c * m2.a + m1.d * m2.c;
    r.d = m1.c * m2.b + m1.d * m2.d;
    r.e = m1.e * m2.a + m1.f * m2.c + m2.e;
    r.f = m1.e * m2.b + m1.f * m2.d + m2.f;
    return r;
}

// Moves the centre to the origin, turns, and moves back; positive degrees turn anticlockwise when
// y grows upwards. With 90 degrees about (1, 1), the point (2, 1) becomes (1, 0), then (0, 1), and
// ends at (1, 2). Sine and cosine are narrowed before the product, which is therefore formed from
// floats throughout.
Affine rotationAbout(double degrees, float cx, float cy)
{
    double theta = degrees * kDegToRad;
    float cs = static_cast<float>(std::cos(theta));
    float sn = static_cast<float>(std::sin(theta));
    Affine toOrigin = {1, 0, 0, 1, -cx, -cy};
    Affine turn = {cs, sn, -sn, cs, 0, 0};
    Affine back = {1, 0, 0, 1, cx, cy};
    return multiply(multiply(toOrigin, turn), back);
}

void mapPoint(const Affine& m, OLKPoint* p)
{
    // Both coordinates are read before either is written, because the new y still needs the old x.
    float x = p->x, y = p->y;
    p->x = m.a * x + m.c * y + m.e;
    p->y = m.b * x + m.d * y + m.f;
}

// Unlike turnQuad this has no shortcut for small angles and builds the matrix at each call. For
// several points turned alike, one matrix with mapPoint does the same work once.
void turnPoint(OLKPoint* p, double degrees, float cx, float cy)
{
    mapPoint(rotationAbout(degrees, cx, cy), p);
}

// A quad is left alone for an angle within the float tolerance of 0.
void turnQuad(OLKQuad* q, double degrees, float cx, float cy)
{
    if (std::fabs(degrees) < kZeroAngle)
        return;
    Affine m = rotationAbout(degrees, cx, cy);
    mapPoint(m, &q->ll);
    mapPoint(m, &q->ul);
    mapPoint(m, &q->ur);
    mapPoint(m, &q->lr);
}

// Brings a copy of the quad into its own frame; returns the angle to turn back by.
double toOwnFrame(const OLKQuad* quad, OLKQuad* turned)
{
    // The turn is about the page origin, not about the quad's centre, so whatever is taken from
    // the turned copy has to go back by the returned angle about (0, 0) as well. The quad must not
    // be null, since it is copied whatever the angle function returns.
    double angle = quadGetAngle(quad);
    *turned = *quad;
    turnQuad(turned, -angle, 0, 0);
    return angle;
}

// Bounding rectangle of the quad in its own frame.
double ownFrameBounds(const OLKQuad* quad, OLKRect* bounds)
{
    // The bounds are level only in the turned frame. Points taken from them mean nothing on the
    // page until turned back by the returned angle, and page points must be turned by its negative
    // before being tested against them.
    OLKQuad turned;
    double angle = toOwnFrame(quad, &turned);
    quadGetBounds(bounds, &turned);
    return angle;
}

// The ends are sorted on each axis, so a segment drawn right to left or downwards still gives a
// rect that the containment test accepts.
void segmentBounds(OLKRect* r, const OLKPoint* p1, const OLKPoint* p2)
{
    r->top = std::max(p1->y, p2->y);
    r->bottom = std::min(p1->y, p2->y);
    r->left = std::min(p1->x, p2->x);
    r->right = std::max(p1->x, p2->x);
}

// Here w and h fit the page as it stands after the turn. With code 1, w = 800 and h = 600, the
// point (100, 50) goes to (50, 600 - 100) = (50, 500). Codes other than 1, 2 and 3 leave the point
// alone.
void mapForCode(int code, float w, float h, OLKPoint* p)
{
    float x = p->x, y = p->y;
    switch (code) {
    case 1:
        p->x = y;
        p->y = h - x;
        break;
    case 2:
        p->x = w - x;
        p->y = h - y;
        break;
    case 3:
        p->x = w - y;
        p->y = x;
        break;
    default: break;
    }
}

// Turns by the code passed in and ignores the one stored in rotation; no mirror is applied. Each
// corner keeps its name while it moves, so after code 1 the point called ll of a level quad lies
// at the upper left and quadGetAngle gives -90.
void mapQuadForCode(int code, const IPPageRotation* rotation, OLKQuad* quad)
{
    if (!rotation || !quad)
        return;
    mapForCode(code, rotation->width, rotation->height, &quad->ll);
    mapForCode(code, rotation->width, rotation->height, &quad->ul);
    mapForCode(code, rotation->width, rotation->height, &quad->ur);
    mapForCode(code, rotation->width, rotation->height, &quad->lr);
}

} // namespace

// ---------------------------------------------------------------- points

double radToDeg(double radians)
{
    return radians * kRadToDeg;
}

double degToRad(double degrees)
{
    return degrees * kDegToRad;
}

double pointDistance(const OLKPoint* a, const OLKPoint* b)
{
    return pointDistanceXY(a->x, a->y, b->x, b->y);
}

double pointDistanceXY(float x1, float y1, float x2, float y2)
{
    // Differences and squares are held in float and only the root is taken in double, so the
    // result carries float accuracy.
    float dx = x1 - x2, dy = y1 - y2;
    float sum = dx * dx + dy * dy;
    return std::sqrt(static_cast<double>(sum));
}

// The result is in radians, and two equal points give 0. The differences are taken in float before
// widening.
double pointAngleTo(const OLKPoint* from, const OLKPoint* to)
{
    return std::atan2(static_cast<double>(to->y - from->y), static_cast<double>(to->x - from->x));
}

float pointAngleToFloat(const OLKPoint* from, const OLKPoint* to)
{
    return static_cast<float>(pointAngleTo(from, to));
}

double pointAngleDegreesTo(const OLKPoint* from, const OLKPoint* to)
{
    float dy = to->y - from->y;
    float dx = to->x - from->x;
    // A rise below the tolerance is flattened, so that rounding noise in the end points does not
    // tilt a level line.
    if (std::fabs(dy) < OLK_ANGLE_RISE_TOLERANCE)
        dy = 0;
    double degrees = radToDeg(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
    // Shifts the cut in the angle range away from 180: -179.5 becomes 180.5. Lines running almost
    // straight left thus get neighbouring values on both sides of 180 instead of jumping to -180;
    // results run from -179 up to, but not including, 181.
    if (degrees < -179)
        degrees += 360;
    return degrees;
}

// The axes are tested separately, so the accepted area is a square around the point. The
// comparison is strict: a tolerance of 0 accepts nothing, not even equal points.
int pointsNear(const OLKPoint* a, const OLKPoint* b, float tolerance)
{
    return tolerance > std::fabs(a->x - b->x) && tolerance > std::fabs(a->y - b->y);
}

int pointsEqual(const OLKPoint* a, const OLKPoint* b)
{
    return std::fabs(a->x - b->x) < OLK_FLOAT_TOLERANCE && std::fabs(a->y - b->y) < OLK_FLOAT_TOLERANCE;
}

// Compares a / b with c / d by absolute difference: 1 / 2 and 52 / 100 differ by 0.02 and pass. A
// zero divisor leaves the numerator to stand for the ratio, which avoids a division by zero.
int ratiosNearlyEqual(float a, float b, float c, float d)
{
    float r1 = b == 0 ? a : a / b;
    float r2 = d == 0 ? c : c / d;
    return std::fabs(r1 - r2) < 0.05f;
}

// ---------------------------------------------------------------- lines and segments

double lineSlope(double x1, double x2, double y1, double y2)
{
    // Note the argument order: both x values first, then both y values. For a vertical line the
    // rise itself is returned in place of an infinite slope, so a caller that must tell the two
    // apart has to test for a vertical line first, as segmentIntersection does with the same
    // tolerance.
    double run = x2 - x1;
    if (run == 0 || std::fabs(run) < OLK_FLOAT_TOLERANCE)
        return y2 - y1;
    return (y2 - y1) / run;
}

double lineIntercept(double x, double y, double m)
{
    return y - m * x;
}

double lineYAt(double m, double b, double x)
{
    return m * x + b;
}

// Solves m1 x + b1 = m2 x + b2 for x. With slopes 1 and -1 and intercepts 0 and 4 this is (4 - 0)
// / (1 + 1) = 2. When the slopes are nearly equal the division is left out.
double lineCrossingX(double m1, double m2, double b1, double b2)
{
    double dm = m1 - m2;
    if (dm == 0 || std::fabs(dm) < OLK_FLOAT_TOLERANCE)
        return b2 - b1;
    return (b2 - b1) / dm;
}

// Crosses the two infinite lines first, then accepts the crossing only if it lies in the bounding
// rectangles of both segments. For (0,0)-(4,4) and (0,4)-(4,0) the slopes are 1 and -1 and the
// intercepts 0 and 4, so the crossing is (2, 2) and the result is 1. The crossing is also written
// when the result is 0, except for two vertical segments, where it stays untouched.
int segmentIntersection(
    const OLKPoint* a1, const OLKPoint* a2, const OLKPoint* b1, const OLKPoint* b2, OLKPoint* crossing)
{
    // A null crossing is allowed for callers that want only the yes or no; the containment test
    // still needs a point to work on.
    OLKPoint scratch;
    if (!crossing)
        crossing = &scratch;
    bool aVertical = std::fabs(static_cast<double>(a1->x) - a2->x) < OLK_FLOAT_TOLERANCE;
    bool bVertical = std::fabs(static_cast<double>(b1->x) - b2->x) < OLK_FLOAT_TOLERANCE;
    // Two vertical segments never count as meeting, even when they overlap.
    if (aVertical && bVertical)
        return 0;
    double x, y;
    if (aVertical) {
        // A vertical line has no usable slope, so its x is fixed and y is read off the other line
        // there.
        x = a1->x;
        double m = lineSlope(b1->x, b2->x, b1->y, b2->y);
        y = lineYAt(m, lineIntercept(b1->x, b1->y, m), x);
    } else if (bVertical) {
        x = b1->x;
        double m = lineSlope(a1->x, a2->x, a1->y, a2->y);
        y = lineYAt(m, lineIntercept(a1->x, a1->y, m), x);
    } else {
        // A level segment keeps slope 0 and its first point's y as intercept, so a tiny rise
        // cannot tilt the line over a long distance.
        double ma = 0, ca = a1->y, mb = 0, cb = b1->y;
        if (std::fabs(static_cast<double>(a1->y) - a2->y) >= OLK_FLOAT_TOLERANCE) {
            ma = lineSlope(a1->x, a2->x, a1->y, a2->y);
            ca = lineIntercept(a1->x, a1->y, ma);
        }
        if (std::fabs(static_cast<double>(b1->y) - b2->y) >= OLK_FLOAT_TOLERANCE) {
            mb = lineSlope(b1->x, b2->x, b1->y, b2->y);
            cb = lineIntercept(b1->x, b1->y, mb);
        }
        // Parallel lines give an undivided difference here; the bounds test judges it.
        x = lineCrossingX(ma, mb, ca, cb);
        y = lineYAt(ma, ca, x);
    }
    // The clamp matters because converting a double outside the float range is undefined in C++. A
    // clamped coordinate still goes through the bounds test below.
    crossing->x = toFloat(x);
    crossing->y = toFloat(y);
    OLKRect ra, rb;
    segmentBounds(&ra, a1, a2);
    segmentBounds(&rb, b1, b2);
    return rectContainsPointTol(&ra, crossing, kCrossingTolerance)
        && rectContainsPointTol(&rb, crossing, kCrossingTolerance);
}

// The box is given as smallest x, smallest y, largest x, largest y. On success t0 and t1 are the
// fractions of the way from the first point to the second between which the segment is inside:
// from (0,0) to (10,0) with box {2, -1, 5, 1} they become 0.2 and 0.5. After a false result they
// hold only partial values.
bool segmentClipToBox(double x0, double y0, double x1, double y1, const double box[4], double* t0, double* t1)
{
    // Liang-Barsky: each side bounds the parameter from one end.
    double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - box[0], box[2] - x0, y0 - box[1], box[3] - y0};
    *t0 = 0;
    *t1 = 1;
    for (int i = 0; i < 4; i++) {
        // The segment runs parallel to this side, so the side cannot limit t; it only decides
        // whether the whole segment is outside. A point lying exactly on the side stays in. A
        // segment of no length takes this path for all four sides and becomes a plain point test.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0)
            *t0 = std::max(*t0, t);
        else
            *t1 = std::min(*t1, t);
        // Equal values pass, so a segment that only touches the box at one point counts as inside.
        if (*t0 > *t1)
            return false;
    }
    return true;
}

int segmentsIntersect(const OLKPoint* a1, const OLKPoint* a2, const OLKPoint* b1, const OLKPoint* b2)
{
    return segmentIntersection(a1, a2, b1, b2, nullptr);
}

void quadGetEdges(OLKSegment edges[4], const OLKQuad* quad)
{
    // The edges run round the quad, each starting where the one before ends. They follow the
    // corner names, so on a turned quad "top" is the side between ul and ur wherever that lies.
    edges[0] = {quad->ul, quad->ur}; // top
    edges[1] = {quad->ur, quad->lr}; // right
    edges[2] = {quad->lr, quad->ll}; // bottom
    edges[3] = {quad->ll, quad->ul}; // left
}

// Tests edges only, not areas: an upright quad lying well inside another upright one crosses
// nothing and gives 0. Callers that also care about containment need a separate test.
int quadEdgesCross(const OLKQuad* a, const OLKQuad* b)
{
    OLKSegment ea[4], eb[4];
    quadGetEdges(ea, a);
    quadGetEdges(eb, b);
    for (const OLKSegment& sa : ea)
        for (const OLKSegment& sb : eb)
            if (segmentsIntersect(&sa.start, &sa.end, &sb.start, &sb.end))
                return 1;
    return 0;
}

// ---------------------------------------------------------------- rectangles

void rectClear(OLKRect* rect)
{
    rect->top = rect->left = rect->bottom = rect->right = 0;
}

// The comparison is exact, so a very thin rect is not empty, and neither is one whose sides are
// exchanged.
int rectIsEmpty(const OLKRect* rect)
{
    return rect->top == rect->bottom || rect->left == rect->right;
}

// The order kept throughout is top as the larger y and right as the larger x. The containment,
// overlap and join functions rely on it without checking.
void rectNormalise(OLKRect* rect)
{
    float top = std::max(rect->top, rect->bottom);
    float bottom = std::min(rect->top, rect->bottom);
    float left = std::min(rect->left, rect->right);
    float right = std::max(rect->left, rect->right);
    *rect = {top, left, bottom, right};
}

OLKRect rectNormalised(const OLKRect* rect)
{
    OLKRect copy = *rect;
    rectNormalise(&copy);
    return copy;
}

// One NaN or infinite side is enough to fail.
int rectIsFinite(const OLKRect* rect)
{
    return std::isfinite(rect->top) && std::isfinite(rect->left) && std::isfinite(rect->bottom)
        && std::isfinite(rect->right);
}

// The area comes out negative when just one axis has its sides exchanged, and positive again when
// both have.
float rectArea(const OLKRect* rect)
{
    return (rect->right - rect->left) * (rect->top - rect->bottom);
}

void rectGetCentre(OLKPoint* centre, const OLKRect* rect)
{
    centre->x = (rect->left + rect->right) / 2;
    centre->y = (rect->top + rect->bottom) / 2;
}

void rectGetTopMid(OLKPoint* point, const OLKRect* rect)
{
    point->x = (rect->left + rect->right) / 2;
    point->y = rect->top;
}

void rectGetBottomMid(OLKPoint* point, const OLKRect* rect)
{
    point->x = (rect->left + rect->right) / 2;
    point->y = rect->bottom;
}

void rectGetLeftMid(OLKPoint* point, const OLKRect* rect)
{
    point->x = rect->left;
    point->y = (rect->top + rect->bottom) / 2;
}

void rectGetRightMid(OLKPoint* point, const OLKRect* rect)
{
    point->x = rect->right;
    point->y = (rect->top + rect->bottom) / 2;
}

// Negative amounts shrink the rect, and nothing stops the sides from passing each other: a width
// of 4 with dx = -3 ends as -2.
void rectInflate(OLKRect* rect, float dx, float dy)
{
    rect->left -= dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom -= dy;
}

void rectScale(OLKRect* rect, float factor)
{
    float w = rect->right - rect->left;
    float d = (w * factor - w) / 2;
    rect->left -= d;
    rect->right += d;
    float h = rect->top - rect->bottom;
    d = (h * factor - h) / 2;
    rect->top += d;
    rect->bottom -= d;
}

// The else branches rely on normal side order, where a point cannot be beyond both sides of an
// axis. A cleared rect is the point (0, 0), so growing from one keeps the origin inside.
void rectExtendToPoint(const OLKPoint* point, OLKRect* rect)
{
    if (point->x > rect->right)
        rect->right = point->x;
    else if (point->x < rect->left)
        rect->left = point->x;
    if (point->y > rect->top)
        rect->top = point->y;
    else if (point->y < rect->bottom)
        rect->bottom = point->y;
}

// The old bottom yields the new top, which keeps the sides in order. With top 10, bottom 6 and
// centre 5 the result is top 4 and bottom 0.
void rectMirrorVertically(OLKRect* rect, float centreY)
{
    float top = rect->top, bottom = rect->bottom;
    rect->top = 2 * centreY - bottom;
    rect->bottom = 2 * centreY - top;
}

void rectMirrorHorizontally(OLKRect* rect, float centreX)
{
    float left = rect->left, right = rect->right;
    rect->right = 2 * centreX - left;
    rect->left = 2 * centreX - right;
}

// The two types hold the same four values in different orders (top, left, bottom, right here; top,
// bottom, left, right in the zone), so neither can be copied as a block into the other.
void olkRectFromZoneRect(OLKRect* rect, const OLKZoneRect* zone)
{
    OLKZoneRect z = *zone;
    *rect = {z.top, z.left, z.bottom, z.right};
}

void olkRectToZoneRect(OLKZoneRect* zone, const OLKRect* rect)
{
    OLKRect r = *rect;
    *zone = {r.top, r.bottom, r.left, r.right};
}

// All four sides belong to the rect. One with exchanged sides contains no point.
int rectContainsPoint(const OLKRect* rect, const OLKPoint* point)
{
    return rect->left <= point->x && point->x <= rect->right && rect->bottom <= point->y
        && point->y <= rect->top;
}

// The tolerance widens the rect on every side, limit included; a negative one narrows it.
int rectContainsPointTol(const OLKRect* rect, const OLKPoint* point, float tolerance)
{
    if (rect->left - point->x > tolerance || point->x - rect->right > tolerance)
        return 0;
    if (rect->bottom - point->y > tolerance || point->y - rect->top > tolerance)
        return 0;
    return 1;
}

int rectEqual(const OLKRect* a, const OLKRect* b)
{
    return std::fabs(a->top - b->top) < OLK_FLOAT_TOLERANCE
        && std::fabs(a->left - b->left) < OLK_FLOAT_TOLERANCE
        && std::fabs(a->bottom - b->bottom) < OLK_FLOAT_TOLERANCE
        && std::fabs(a->right - b->right) < OLK_FLOAT_TOLERANCE;
}

// Rects that merely share an edge do not intersect, whereas the two single-axis tests below count
// touching as overlap. A rect of no width that lies strictly inside another does count.
int rectsIntersect(const OLKRect* a, const OLKRect* b)
{
    if (a->left >= b->right || b->bottom >= a->top || b->left >= a->right || a->bottom >= b->top)
        return 0;
    return 1;
}

int rectsOverlapVertically(const OLKRect* a, const OLKRect* b)
{
    return !(a->bottom > b->top || b->bottom > a->top);
}

int rectsOverlapHorizontally(const OLKRect* a, const OLKRect* b)
{
    return !(b->left > a->right || a->left > b->right);
}

// One shared axis is enough: two boxes far apart on the same line of text pass. Touching bands do
// not count.
int rectsOverlapOnEitherAxis(const OLKRect* a, const OLKRect* b)
{
    bool vertical = a->bottom < b->top && b->bottom < a->top;
    bool horizontal = a->left < b->right && b->left < a->right;
    return vertical || horizontal;
}

// Asks whether a lies in b, with each side of a allowed to stick out by up to the tolerance, and
// demands a real overlap. With tolerance 0.1, a right side of 10.05 passes against 10. The test is
// one-sided: b may be larger than a by any amount, so exchanging the arguments can change the
// answer.
int rectWithinTol(const OLKRect* a, const OLKRect* b, float tolerance)
{
    if (b->left >= a->right)
        return 0;
    if (a->right - b->right > tolerance)
        return 0;
    if (a->left >= b->right)
        return 0;
    if (b->left - a->left > tolerance)
        return 0;
    if (b->bottom >= a->top)
        return 0;
    if (a->top - b->top > tolerance)
        return 0;
    if (b->bottom - a->bottom > tolerance)
        return 0;
    if (a->bottom >= b->top)
        return 0;
    return 1;
}

// In effect a containment test, as the sizes need not match: a small rect inside a large one
// passes, the large one against the small one does not. rectArraySimplify depends on this
// direction.
int rectsAlmostSame(const OLKRect* a, const OLKRect* b)
{
    return rectWithinTol(a, b, 0.1f);
}

// Tells whether the vertical extent of b lies in that of a. One end of b may stick out by less
// than 1, but not both: against 0 to 10, the extent -0.5 to 8 passes while -0.5 to 10.2 fails.
int rectWithinVertically(const OLKRect* a, const OLKRect* b)
{
    bool below = b->bottom < a->bottom;
    bool above = b->top > a->top;
    if (!below && !above)
        return 1;
    if (below && above)
        return 0;
    if (below)
        return a->bottom - b->bottom < 1.0f;
    return b->top - a->top < 1.0f;
}

int rectsNearlySame(const OLKRect* a, const OLKRect* b)
{
    // Magnitudes are compared, not the difference: b may exceed a by any amount.
    if (std::fabs(a->top) - std::fabs(b->top) > 5 || std::fabs(a->left) - std::fabs(b->left) > 5
        || std::fabs(a->bottom) - std::fabs(b->bottom) > 5 || std::fabs(a->right) - std::fabs(b->right) > 5)
        return 0;
    return 1;
}

// A rect shrunk to a single point, such as a cleared one, counts as nothing, so a running union
// can start from a cleared rect. A rect flat on one axis only still counts. When both are points,
// out is not written and keeps what it held.
void rectUnion(OLKRect* out, const OLKRect* a, const OLKRect* b)
{
    bool aPoint = a->top == a->bottom && a->left == a->right;
    bool bPoint = b->top == b->bottom && b->left == b->right;
    if (aPoint && bPoint)
        return;
    if (aPoint)
        *out = *b;
    else if (bPoint)
        *out = *a;
    else
        rectJoin(out, a, b);
}

// Adds a box to a running total. Only the box has its sides put in order; area is expected to be
// in order already, or cleared before the first box.
void rectUniteNormalised(OLKRect* area, const OLKRect* box)
{
    if (!area || !box)
        return;
    OLKRect r = *box;
    rectNormalise(&r);
    rectUnion(area, area, &r);
}

// Takes both rects at face value: joining with a cleared one pulls the origin into the result,
// which rectUnion avoids. The result is built in a local, so out may be one of the inputs.
void rectJoin(OLKRect* out, const OLKRect* a, const OLKRect* b)
{
    OLKRect r;
    r.top = std::max(a->top, b->top);
    r.bottom = std::min(a->bottom, b->bottom);
    r.left = std::min(a->left, b->left);
    r.right = std::max(a->right, b->right);
    *out = r;
}

// Without a common area out is cleared, not left alone, and this includes rects that only touch.
int rectIntersection(OLKRect* out, const OLKRect* a, const OLKRect* b)
{
    if (!rectsIntersect(a, b)) {
        rectClear(out);
        return 0;
    }
    OLKRect r;
    r.top = std::min(a->top, b->top);
    r.left = std::max(a->left, b->left);
    r.bottom = std::max(a->bottom, b->bottom);
    r.right = std::min(a->right, b->right);
    *out = r;
    return 1;
}

// The return value says whether the vertical extents meet, and percent is written only then. The
// share is taken of the smaller height: 0 to 10 against 6 to 26 overlap by 4, and 4 of 10 gives
// 40. A smaller height near 0 yields 0 percent with result 1, avoiding the division.
int rectVerticalOverlapPercent(const OLKRect* a, const OLKRect* b, float* percent)
{
    if (a->bottom > b->top || b->bottom > a->top)
        return 0;
    float smaller = std::min(a->top - a->bottom, b->top - b->bottom);
    if (std::fabs(smaller) < OLK_FLOAT_TOLERANCE) {
        *percent = 0;
        return 1;
    }
    float overlap = std::min(a->top, b->top) - std::max(a->bottom, b->bottom);
    *percent = std::min(100.0f, overlap * 100 / smaller);
    return 1;
}

float rectDistanceToPoint(const OLKRect* rect, float x, float y)
{
    // Level with the rect, the distance is the straight horizontal gap: a point at (13, 5) is 3
    // away from a rect spanning 0 to 10 on both axes. On a side or inside it is 0.
    if (rect->bottom <= y && y <= rect->top) {
        if (x < rect->left)
            return rect->left - x;
        if (x > rect->right)
            return x - rect->right;
        return 0;
    }
    if (rect->left <= x && x <= rect->right) {
        if (y < rect->bottom)
            return rect->bottom - y;
        if (y > rect->top)
            return y - rect->top;
        return 0;
    }
    // Outside both bands: measured from the centre, not from the nearest corner.
    OLKPoint centre;
    rectGetCentre(&centre, rect);
    return static_cast<float>(pointDistanceXY(centre.x, centre.y, x, y));
}

float rectDistance(const OLKRect* a, const OLKRect* b)
{
    float gap = 0;
    // When the vertical extents meet, the horizontal gap between facing sides is a candidate. A
    // box from 13 to 20 beside one from 0 to 10, at the same height, gives min(20, 3) = 3, which
    // beats the corner distances below.
    if (!(a->bottom > b->top) && !(b->bottom > a->top))
        gap = std::min(std::fabs(a->left - b->right), std::fabs(b->left - a->right));
    if (!(b->left > a->right) && !(a->left > b->right))
        gap = std::min(std::fabs(a->bottom - b->top), std::fabs(b->bottom - a->top));
    // Each of the four pairs joins a corner of a to the opposite corner of b, one pair for each
    // diagonal direction in which b can lie; the smallest is the one that faces.
    float d1 = static_cast<float>(pointDistanceXY(a->right, a->top, b->left, b->bottom));
    float d2 = static_cast<float>(pointDistanceXY(a->right, a->bottom, b->left, b->top));
    float d3 = static_cast<float>(pointDistanceXY(a->left, a->bottom, b->right, b->top));
    float d4 = static_cast<float>(pointDistanceXY(a->left, a->top, b->right, b->bottom));
    float r = gap != 0 ? std::min(gap, d1) : d1;
    return std::min({r, d2, d3, d4});
}

// Working on a mirrored copy leaves one set of formulas for all directions, while the flags
// remember the true side. For a spanning 0 to 10 on both axes and b from 13 to 20 across and 2 to
// 8 up, the copy runs from -10 to -3, the gap is 0 - (-3) = 3 and the direction is right. Equal
// centres count as left and below.
float rectGapAndDirection(const OLKRect* a, const OLKRect* b, uint8_t* direction)
{
    // Mirror a copy of b about a's centre so that it lies towards a's lower left.
    OLKRect m = *b;
    OLKPoint ca, cb;
    rectGetCentre(&ca, a);
    rectGetCentre(&cb, b);
    uint8_t horizontal = OLK_DIR_LEFT, vertical = OLK_DIR_BELOW;
    if (cb.x > ca.x) {
        horizontal = OLK_DIR_RIGHT;
        rectMirrorHorizontally(&m, ca.x);
    }
    if (cb.y > ca.y) {
        vertical = OLK_DIR_ABOVE;
        rectMirrorVertically(&m, ca.y);
    }
    // The extents meet if either one's lower end lies within the other; touching ends count.
    bool v = (m.bottom <= a->bottom && a->bottom <= m.top) || (a->bottom <= m.bottom && m.bottom <= a->top);
    bool h = (m.left <= a->left && a->left <= m.right) || (a->left <= m.left && m.left <= a->right);
    uint8_t dir;
    float result;
    if (v && h) {
        // For overlapping rects the result is a depth, not a gap: the smaller amount by which the
        // copy reaches past a's bottom or left side. It is not negative, so only the overlap flag
        // tells it from a distance.
        result = std::min(m.top - a->bottom, m.right - a->left);
        dir = horizontal | vertical | OLK_DIR_OVERLAP;
    } else if (v) {
        result = a->left - m.right;
        dir = horizontal;
    } else if (h) {
        result = a->bottom - m.top;
        dir = vertical;
    } else {
        // The nearest corners are a's lower left and the copy's upper right; gaps of 3 and 4 give
        // 5.
        float dy = a->bottom - m.top, dx = a->left - m.right;
        result = std::sqrt(dy * dy + dx * dx);
        dir = horizontal | vertical;
    }
    // The direction is optional; a null pointer skips it.
    if (direction)
        *direction = dir;
    return result;
}

// Works in place and returns the new count. The survivors stand at the front in their old order,
// and entries from the returned count onwards are leftovers. Rects that were empty to begin with
// are dropped too, since clearing a rect is also how a removal is marked.
int rectArraySimplify(OLKRect* rects, int count)
{
    if (!rects)
        return 0;
    for (int i = 0; i < count; ++i) {
        OLKRect r = rects[i];
        if (rectIsEmpty(&r))
            continue;
        // Only later rects lying within this one go; one lying within a later rect stays.
        for (int j = i + 1; j < count; ++j)
            if (rectsAlmostSame(&rects[j], &r))
                rectClear(&rects[j]);
    }
    int kept = 0;
    // The write position never passes the read position, so no rect is overwritten before it has
    // been looked at.
    for (int i = 0; i < count; ++i)
        if (!rectIsEmpty(&rects[i]))
            rects[kept++] = rects[i];
    return kept;
}

// ---------------------------------------------------------------- quadrilaterals

void quadFromRect(OLKQuad* quad, const OLKRect* rect)
{
    // Corners are named after the rect's sides as given, so a rect with exchanged sides gives a
    // quad with exchanged corners.
    OLKRect r = *rect;
    quad->ll = {r.left, r.bottom};
    quad->ul = {r.left, r.top};
    quad->ur = {r.right, r.top};
    quad->lr = {r.right, r.bottom};
}

// Takes the extremes over all four corners, so it works for turned or mirrored quads whose corner
// names no longer match their places. For a turned quad the result is larger than the quad itself.
void quadGetBounds(OLKRect* bounds, const OLKQuad* quad)
{
    OLKRect r;
    r.top = std::max({quad->ll.y, quad->ul.y, quad->ur.y, quad->lr.y});
    r.bottom = std::min({quad->ll.y, quad->ul.y, quad->ur.y, quad->lr.y});
    r.left = std::min({quad->ll.x, quad->ul.x, quad->ur.x, quad->lr.x});
    r.right = std::max({quad->ll.x, quad->ul.x, quad->ur.x, quad->lr.x});
    rectNormalise(&r);
    *bounds = r;
}

// The angle is the direction of the bottom edge from ll to lr, in degrees, with the same
// flattening and the same range shift as pointAngleDegreesTo. It follows the corner names: a level
// quad whose lr lies left of its ll gives 180. A null quad gives 0.
double quadGetAngle(const OLKQuad* quad)
{
    if (!quad)
        return 0;
    float dx = quad->lr.x - quad->ll.x;
    float dy = quad->lr.y - quad->ll.y;
    if (dy != 0 && std::fabs(dy) < OLK_ANGLE_RISE_TOLERANCE)
        dy = 0;
    if (dx == 0 && dy == 0) {
        // No bottom edge: the left edge, from point 1 down to point 0, turned a quarter.
        double leftEdge = std::atan2(
            static_cast<double>(quad->ll.y - quad->ul.y), static_cast<double>(quad->ll.x - quad->ul.x));
        // For an upright quad of no width the left edge points straight down, so this is -90 + 90
        // = 0. A quad whose corners all coincide gives 90.
        return radToDeg(leftEdge) + 90;
    }
    double degrees = radToDeg(std::atan2(static_cast<double>(dy), static_cast<double>(dx)));
    if (degrees < -179)
        degrees += 360;
    return degrees;
}

int quadIsZero(const OLKQuad* quad)
{
    return quad->ll.x == 0 && quad->ll.y == 0 && quad->ul.x == 0 && quad->ul.y == 0 && quad->ur.x == 0
        && quad->ur.y == 0 && quad->lr.x == 0 && quad->lr.y == 0;
}

// Meant for a level quad: the top edge decides whether left and right are exchanged, the left edge
// whether top and bottom are. Single coordinates are swapped rather than whole points, so each
// axis is put right without disturbing the other.
void quadNormalise(OLKQuad* quad)
{
    if (quad->ul.x > quad->ur.x) {
        std::swap(quad->ul.x, quad->ur.x);
        std::swap(quad->ll.x, quad->lr.x);
    }
    if (quad->ll.y > quad->ul.y) {
        std::swap(quad->ll.y, quad->ul.y);
        std::swap(quad->lr.y, quad->ur.y);
    }
}

void quadOffset(OLKQuad* quad, float dx, float dy)
{
    quad->ll.x += dx;
    quad->ul.x += dx;
    quad->ur.x += dx;
    quad->lr.x += dx;
    quad->ll.y += dy;
    quad->ul.y += dy;
    quad->ur.y += dy;
    quad->lr.y += dy;
}

// Differs from quadOffset only in accepting a null quad.
void quadTranslate(OLKQuad* quad, float dx, float dy)
{
    if (quad)
        quadOffset(quad, dx, dy);
}

// Moves the left points by -dx and the right points by +dx, the top points by +dy
// and the bottom points by -dy, on a quad in its own frame. A quad whose right
// side lies left of its left side (or top below bottom) has the roles exchanged.
static void moveSidesOwnFrame(OLKQuad* t, float dx, float dy)
{
    // With the sign turned, a positive amount still moves the sides outwards.
    if (t->lr.x < t->ll.x)
        dx = -dx;
    if (t->ul.y < t->ll.y)
        dy = -dy;
    t->ll.x -= dx;
    t->ul.x -= dx;
    t->ur.x += dx;
    t->lr.x += dx;
    t->ul.y += dy;
    t->ur.y += dy;
    t->ll.y -= dy;
    t->lr.y -= dy;
}

// The amounts apply along the quad's own edges, not the page axes. Turning there and back must use
// the same angle and the same centre, or the quad would end up displaced.
void quadInflate(OLKQuad* quad, float dx, float dy)
{
    OLKQuad t;
    double angle = toOwnFrame(quad, &t);
    moveSidesOwnFrame(&t, dx, dy);
    turnQuad(&t, angle, 0, 0);
    *quad = t;
}

void quadScale(OLKQuad* quad, float sx, float sy)
{
    OLKQuad t;
    double angle = toOwnFrame(quad, &t);
    float w = std::fabs(t.ur.x - t.ul.x);
    float h = std::fabs(t.ul.y - t.ll.y);
    // Half of the change goes to each side, so the middle stays put: a width of 10 with sx = 1.2
    // gains 1 on the left and 1 on the right.
    moveSidesOwnFrame(&t, (w * sx - w) / 2, (h * sy - h) / 2);
    turnQuad(&t, angle, 0, 0);
    *quad = t;
}

// Measures the bottom and left edges along the quad's own axes. Either output may be null.
void quadGetSize(const OLKQuad* quad, float* width, float* height)
{
    OLKQuad t;
    toOwnFrame(quad, &t);
    if (width)
        *width = std::fabs(t.lr.x - t.ll.x);
    if (height)
        *height = std::fabs(t.ul.y - t.ll.y);
}

// Measures the top and left edges as plain lengths without turning anything, so for a skewed quad
// the figures can differ from those of quadGetSize. Both outputs are required.
void quadGetEdgeLengths(float* width, float* height, const OLKQuad* quad)
{
    *width = static_cast<float>(pointDistance(&quad->ul, &quad->ur));
    *height = static_cast<float>(pointDistance(&quad->ul, &quad->ll));
}

// One point of the own-frame bounding rectangle, turned back.
static void ownFramePoint(OLKPoint* out, const OLKQuad* quad, void (*pick)(OLKPoint*, const OLKRect*))
{
    // The pick function works on a level rectangle and knows nothing of the angle; its answer is
    // turned back to page coordinates afterwards.
    OLKRect bounds;
    double angle = ownFrameBounds(quad, &bounds);
    pick(out, &bounds);
    turnPoint(out, angle, 0, 0);
}

// This is the middle of the quad's own-frame bounding rectangle. For a skewed quad that need not
// be the mean of its four corners.
void quadGetCentre(OLKPoint* centre, const OLKQuad* quad)
{
    ownFramePoint(centre, quad, rectGetCentre);
}

void quadGetTopMid(OLKPoint* point, const OLKQuad* quad)
{
    ownFramePoint(point, quad, rectGetTopMid);
}

void quadGetBottomMid(OLKPoint* point, const OLKQuad* quad)
{
    ownFramePoint(point, quad, rectGetBottomMid);
}

void quadGetLeftMid(OLKPoint* point, const OLKQuad* quad)
{
    ownFramePoint(point, quad, rectGetLeftMid);
}

void quadGetRightMid(OLKPoint* point, const OLKQuad* quad)
{
    ownFramePoint(point, quad, rectGetRightMid);
}

int quadContainsPoint(const OLKQuad* quad, const OLKPoint* point)
{
    OLKRect bounds;
    double angle = ownFrameBounds(quad, &bounds);
    OLKPoint p = *point;
    // The point is brought into the quad's frame by the same turn about the origin. What is tested
    // there is the bounding rectangle, so a skewed quad also accepts points between its slanted
    // sides and that rectangle.
    turnPoint(&p, -angle, 0, 0);
    return rectContainsPoint(&bounds, &p);
}

// The tolerance is measured along the quad's own edges, not along the page axes.
int quadContainsPointTol(const OLKQuad* quad, const OLKPoint* point, float tolerance)
{
    OLKRect bounds;
    double angle = ownFrameBounds(quad, &bounds);
    OLKPoint p = *point;
    turnPoint(&p, -angle, 0, 0);
    return rectContainsPointTol(&bounds, &p, tolerance);
}

// Returns 1 when the inputs' orientation could be kept and 0 when the angles differ too much and
// their level bounds were joined instead. A null or all-zero quad counts as nothing and the other
// one is copied. If a is nothing and b is null, out is not written.
int quadUnion(OLKQuad* out, const OLKQuad* a, const OLKQuad* b)
{
    if (!a || quadIsZero(a)) {
        if (b)
            *out = *b;
        return 1;
    }
    if (!b || quadIsZero(b)) {
        *out = *a;
        return 1;
    }
    double angleA = quadGetAngle(a), angleB = quadGetAngle(b);
    OLKQuad ca = *a, cb = *b;
    int result = 1;
    bool turnBack = false;
    if (std::fabs(angleA) < kZeroAngle && std::fabs(angleB) < kZeroAngle) {
        quadNormalise(&ca);
        quadNormalise(&cb);
        // Both bottom corners take the lower of their two y values, so each quad goes into the
        // join with a level bottom edge.
        ca.ll.y = ca.lr.y = std::min(ca.ll.y, ca.lr.y);
        cb.ll.y = cb.lr.y = std::min(cb.ll.y, cb.lr.y);
    } else if (static_cast<float>(std::fabs(angleA - angleB)) < 1.0f) {
        // Each quad is straightened by its own angle, so both are level for the join even when
        // they differ by a fraction of a degree. The result is turned back by the angle of a alone
        // and so takes its slant from a.
        turnQuad(&ca, -angleA, 0, 0);
        turnQuad(&cb, -angleB, 0, 0);
        quadNormalise(&ca);
        quadNormalise(&cb);
        turnBack = true;
    } else {
        // Quads at, say, 0 and 90 degrees share no frame. Their page bounds stand in for them, and
        // the result is level.
        OLKRect r;
        quadGetBounds(&r, &ca);
        quadFromRect(&ca, &r);
        quadGetBounds(&r, &cb);
        quadFromRect(&cb, &r);
        result = 0;
    }
    // The join reads the adjusted copies, so out may be the same quad as a or b.
    quadJoinAligned(out, &ca, &cb);
    if (turnBack)
        turnQuad(out, angleA, 0, 0);
    return result;
}

// Joins corner by corner by name, taking the outermost value for each. This is right only if both
// quads are level with each name in its proper place, which quadUnion arranges beforehand.
void quadJoinAligned(OLKQuad* out, const OLKQuad* a, const OLKQuad* b)
{
    OLKQuad r;
    r.ll.x = std::min(a->ll.x, b->ll.x);
    r.ul.x = std::min(a->ul.x, b->ul.x);
    r.ur.x = std::max(a->ur.x, b->ur.x);
    r.lr.x = std::max(a->lr.x, b->lr.x);
    r.ul.y = std::max(a->ul.y, b->ul.y);
    r.ur.y = std::max(a->ur.y, b->ur.y);
    r.ll.y = std::min(a->ll.y, b->ll.y);
    r.lr.y = std::min(a->lr.y, b->lr.y);
    *out = r;
}

// Both quads are turned by the angle of a, so "vertical" means across a's baseline, and exchanging
// the arguments can change the result. Null input and extents that do not meet give 0.
float quadVerticalOverlapPercent(const OLKQuad* a, const OLKQuad* b)
{
    if (!a || !b)
        return 0;
    double angle = quadGetAngle(a);
    OLKQuad ta = *a, tb = *b;
    turnQuad(&ta, -angle, 0, 0);
    turnQuad(&tb, -angle, 0, 0);
    OLKRect ra, rb;
    quadGetBounds(&ra, &ta);
    quadGetBounds(&rb, &tb);
    float percent = 0;
    if (!rectVerticalOverlapPercent(&ra, &rb, &percent))
        return 0;
    return percent;
}

void quadFromLine(OLKQuad* quad, const OLKPoint* start, const OLKPoint* end, float width)
{
    float half = width / 2;
    double angle = pointAngleDegreesTo(start, end);
    OLKPoint s = *start;
    OLKPoint e = *end;
    // Turning the end about the start makes the line level, so from here only e.x is used and s.y
    // serves both ends.
    turnPoint(&e, -angle, s.x, s.y);
    // The segment widened by half the width on both sides and lengthened by it at both ends.
    quad->ll = {s.x - half, s.y - half};
    // For a line from (0,0) to (10,0) of width 2 the corners span -1 to 11 across and -1 to 1 up.
    // Equal ends give a square of side width. The quad's bottom edge runs in the direction of the
    // line, so its angle is that of the line.
    quad->ul = {s.x - half, s.y + half};
    quad->ur = {e.x + half, s.y + half};
    quad->lr = {e.x + half, s.y - half};
    turnQuad(quad, angle, s.x, s.y);
}

// ---------------------------------------------------------------- page rotation

void pointRotateForPage(const IPPageRotation* rotation, OLKPoint* point)
{
    if (!rotation || !point)
        return;
    mapForCode(rotation->code, rotation->width, rotation->height, point);
    // The function pointer doubles as the mark of a mirrored page. The mirror comes after the turn
    // because width is that of the turned page.
    if (rotation->quadFunction == quadMirrorForPage)
        point->x = rotation->width - point->x;
}

void pointUnrotateForPage(const IPPageRotation* rotation, OLKPoint* point)
{
    if (!rotation || !point)
        return;
    // The mirror of right-to-left pages is not undone here.
    float x = point->x, y = point->y, w = rotation->width, h = rotation->height;
    switch (rotation->code) {
    // Inverts the matching case of mapForCode: with h = 600, (50, 500) goes back to (600 - 500,
    // 50) = (100, 50). A change to one of the two switches needs the same change in the other.
    case 1:
        point->x = h - y;
        point->y = x;
        break;
    case 2:
        point->x = w - x;
        point->y = h - y;
        break;
    case 3:
        point->x = y;
        point->y = w - x;
        break;
    default: break;
    }
}

// Two opposite corners are enough because quarter turns and mirrors keep a rect upright. They may
// trade places on the way, so the sides are sorted again, and the result has them in order even if
// the input had not.
static void mapRectCorners(
    const IPPageRotation* rotation, OLKRect* rect, void (*map)(const IPPageRotation*, OLKPoint*))
{
    if (!rotation || !rect)
        return;
    OLKPoint p1 = {rect->left, rect->top};
    OLKPoint p2 = {rect->right, rect->bottom};
    map(rotation, &p1);
    map(rotation, &p2);
    rect->top = std::max(p1.y, p2.y);
    rect->bottom = std::min(p1.y, p2.y);
    rect->left = std::min(p1.x, p2.x);
    rect->right = std::max(p1.x, p2.x);
}

void rectRotateForPage(const IPPageRotation* rotation, OLKRect* rect)
{
    mapRectCorners(rotation, rect, pointRotateForPage);
}

void rectUnrotateForPage(const IPPageRotation* rotation, OLKRect* rect)
{
    mapRectCorners(rotation, rect, pointUnrotateForPage);
}

// Corners keep their names through the turn and the mirror, so the quad still tells which way its
// content faces. Its bounds are unaffected by the naming.
void quadRotateForPage(const IPPageRotation* rotation, OLKQuad* quad)
{
    if (!rotation || !quad)
        return;
    pointRotateForPage(rotation, &quad->ll);
    pointRotateForPage(rotation, &quad->ul);
    pointRotateForPage(rotation, &quad->ur);
    pointRotateForPage(rotation, &quad->lr);
}

void quadUnrotateForPage(const IPPageRotation* rotation, OLKQuad* quad)
{
    if (!rotation || !quad)
        return;
    pointUnrotateForPage(rotation, &quad->ll);
    pointUnrotateForPage(rotation, &quad->ul);
    pointUnrotateForPage(rotation, &quad->ur);
    pointUnrotateForPage(rotation, &quad->lr);
}

// A vector is a difference of two points, so the page size cancels out: for code 1, (h - y2) - (h
// - y1) is -(y2 - y1). What remains of pointUnrotateForPage is the turn alone.
void vectorUnrotateForPage(const IPPageRotation* rotation, OLKPoint* vector)
{
    if (!rotation || !vector)
        return;
    float x = vector->x, y = vector->y;
    switch (rotation->code) {
    case 1:
        vector->x = -y;
        vector->y = x;
        break;
    case 2:
        vector->x = -x;
        vector->y = -y;
        break;
    case 3:
        vector->x = y;
        vector->y = -x;
        break;
    default: break;
    }
}

// The old right side gives the new left, which keeps the sides in order: with width 600, 100 to
// 150 becomes 450 to 500. The rotation code is not looked at, so the rect must already be in
// turned page coordinates.
void rectMirrorForPage(const IPPageRotation* rotation, OLKRect* rect)
{
    if (!rotation || !rect)
        return;
    float left = rect->left;
    rect->left = rotation->width - rect->right;
    rect->right = rotation->width - left;
}

// This and the next two take the same arguments as quadMirrorForPage but have their turn fixed,
// whatever code the rotation holds. They use only its width and height.
void quadRotate90ForPage(const IPPageRotation* rotation, OLKQuad* quad)
{
    mapQuadForCode(1, rotation, quad);
}

void quadRotate180ForPage(const IPPageRotation* rotation, OLKQuad* quad)
{
    mapQuadForCode(2, rotation, quad);
}

void quadRotate270ForPage(const IPPageRotation* rotation, OLKQuad* quad)
{
    mapQuadForCode(3, rotation, quad);
}

void quadMirrorForPage(const IPPageRotation* rotation, OLKQuad* quad)
{
    if (!rotation || !quad)
        return;
    // An inner function that is the mirror itself would recurse without end.
    if (rotation->innerQuadFunction && rotation->innerQuadFunction != quadMirrorForPage)
        rotation->innerQuadFunction(rotation, quad);
    // The mirror follows the inner function, since width belongs to the turned page. Corner names
    // are not exchanged: a level quad ends with lr left of ll and an angle of 180, and in its own
    // frame the top then lies below the bottom, a case moveSidesOwnFrame allows for.
    float w = rotation->width;
    quad->ll.x = w - quad->ll.x;
    quad->ul.x = w - quad->ul.x;
    quad->ur.x = w - quad->ur.x;
    quad->lr.x = w - quad->lr.x;
}

// The block must come from the C allocator. The caller's pointer is passed by value and keeps its
// old address, so it must not be used or freed again.
void olkSafeFree(void* block)
{
    if (block)
        std::free(block);
}
