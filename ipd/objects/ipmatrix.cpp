// Affine matrices and the transforms built on them.
#include "ipmatrix.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipfarray.h"
#include "ipoperators.h"
#include "ipparsecontext.h"

#include <cmath>
#include <cstdlib>

namespace {

// Computes with affine matrices of six floats in the row-vector convention: a point maps to x' =
// ax + cy + e, y' = bx + dy + f. A product applies its left operand first, so turns and skews
// about a centre are built as move to the origin, turn or skew, move back. Points, rects and quads
// are mapped through ipMatrixTransformXY, and the chord search adds segment intersection to that.
// Nearness to zero is judged with an absolute tolerance of 0.0005, whatever the scale of the
// matrix.
bool nearZero(double v)
{
    return std::fabs(v) < 0.0005;
}

IPMatrix translation(float dx, float dy)
{
    return IPMatrix {1, 0, 0, 1, dx, dy};
}

// The copy with its translation dropped and its rotation taken out.
IPMatrix withoutRotation(const IPMatrix* m, bool onlyWhenTurned)
{
    IPMatrix copy = *m;
    // With e and f at 0 the callers can transform a point and read the result as a direction from
    // the origin.
    copy.e = copy.f = 0;
    double theta = ipMatrixGetAngle(&copy);
    if (!onlyWhenTurned || std::fabs(theta) >= 0.0005) {
        float cs = static_cast<float>(std::cos(-theta));
        float sn = static_cast<float>(std::sin(-theta));
        // Multiplied in after the copy, the turn by -theta lays (a, b) on the positive x axis: b
        // becomes about 0 and a the length of the old pair. (0, 2, -2, 0) has theta 90 degrees and
        // becomes (2, 0, 0, 2).
        IPMatrix unturn = {cs, sn, -sn, cs, 0, 0};
        ipMatrixMultiply(&copy, &copy, &unturn);
    }
    return copy;
}

// The far ends of the horizontal line a segment is tested against.
const float kHorizontalReach = 1000000.0f;

} // namespace

// ---------------------------------------------------------------- construction and tests

void ipMatrixSetIdentity(IPMatrix* m)
{
    *m = IPMatrix {1, 0, 0, 1, 0, 0};
}

// The code counts turns of 90 degrees from the x axis towards the y axis: code 1 sends (1, 0) to
// (0, 1). Codes are not reduced modulo 4, so 0, 4 and negative codes give the identity.
void ipMatrixFromQuarterTurns(IPMatrix* m, int code)
{
    switch (code) {
    case 1: *m = IPMatrix {0, 1, -1, 0, 0, 0}; break;
    case 2: *m = IPMatrix {-1, 0, 0, -1, 0, 0}; break;
    case 3: *m = IPMatrix {0, -1, 1, 0, 0, 0}; break;
    default: ipMatrixSetIdentity(m); break;
    }
}

int ipMatrixIsIdentity(const IPMatrix* m)
{
    return nearZero(m->a - 1.0) && nearZero(m->d - 1.0) && nearZero(m->b) && nearZero(m->c) && nearZero(m->e)
        && nearZero(m->f);
}

// A positive angle turns the x axis towards the y axis, and the centre stays where it is: 90
// degrees about (10, 0) takes (11, 0) to (10, 1).
void ipMatrixMakeRotation(IPMatrix* out, double radians, const OLKPoint* centre)
{
    float cs = static_cast<float>(std::cos(radians));
    float sn = static_cast<float>(std::sin(radians));
    IPMatrix toOrigin = translation(-centre->x, -centre->y);
    IPMatrix turn = {cs, sn, -sn, cs, 0, 0};
    IPMatrix back = translation(centre->x, centre->y);
    IPMatrix m;
    ipMatrixMultiply(&m, &toOrigin, &turn);
    ipMatrixMultiply(out, &m, &back);
}

void ipMatrixMakeSkew(IPMatrix* out, double radians, const OLKPoint* centre)
{
    IPMatrix toOrigin = translation(-centre->x, -centre->y);
    // Only x moves, by tan(radians) times the height above the centre: at 45 degrees a point 2
    // above the centre shifts right by 2.
    IPMatrix skew = {1, 0, static_cast<float>(std::tan(radians)), 1, 0, 0};
    IPMatrix back = translation(centre->x, centre->y);
    IPMatrix m;
    ipMatrixMultiply(&m, &toOrigin, &skew);
    ipMatrixMultiply(out, &m, &back);
}

// ---------------------------------------------------------------- arithmetic

void ipMatrixMultiply(IPMatrix* out, const IPMatrix* m1, const IPMatrix* m2)
{
    // All six are formed before any is stored: out may be m1 or m2.
    IPMatrix r;
    r.a = m1->a * m2->a + m1->b * m2->c;
    r.b = m1->a * m2->b + m1->b * m2->d;
    r.c = m1->c * m2->a + m1->d * m2->c;
    r.d = m1->c * m2->b + m1->d * m2->d;
    // The translation of m1 passes through m2 before m2 adds its own. Moving by 5 and then scaling
    // by 2 gives e = 10; scaling first and then moving gives e = 5, so operands can't be swapped.
    r.e = m1->e * m2->a + m1->f * m2->c + m2->e;
    r.f = m1->e * m2->b + m1->f * m2->d + m2->f;
    *out = r;
}

// Returns 0, or an error code with out left as it was. The input is copied to s first, so out may
// be m itself.
int calcInverseMatrix(IPMatrix* out, const IPMatrix* m)
{
    // 3 x 3, row-vector convention: [a b 0; c d 0; e f 1].
    auto* s = static_cast<double*>(olkcallocArray(9, sizeof(double), "calcInverseMatrix"));
    if (!s)
        return olkGetError();
    s[0] = m->a, s[1] = m->b, s[2] = 0;
    s[3] = m->c, s[4] = m->d, s[5] = 0;
    s[6] = m->e, s[7] = m->f, s[8] = 1;
    double det = s[0] * (s[4] * s[8] - s[5] * s[7]) - s[1] * (s[3] * s[8] - s[5] * s[6])
        + s[2] * (s[3] * s[7] - s[4] * s[6]);
    // With the third column 0, 0, 1 the determinant comes to ad - bc. The limit is absolute, so a
    // uniform scale of 0.001 (determinant 1e-6) is inverted, while 0.0005 (2.5e-7) is refused.
    if (std::fabs(det) < 4.9e-7) {
        std::free(s);
        return OLK_SET_ERROR(OLK_E_RANGE, "non-invertible matrix");
    }
    // The adjugate divided by the determinant; only six of its entries are needed.
    IPMatrix r;
    r.a = static_cast<float>(s[4] / det);
    r.b = static_cast<float>(-s[1] / det);
    r.c = static_cast<float>(-s[3] / det);
    r.d = static_cast<float>(s[0] / det);
    // The inverse translation undoes e and f through the inverted scale: for (2, 0, 0, 2, 10, 0)
    // the determinant is 4 and e becomes (0 - 2 * 10) / 4 = -5, which takes x = 10 back to 0.
    r.e = static_cast<float>((s[3] * s[7] - s[4] * s[6]) / det);
    r.f = static_cast<float>((s[1] * s[6] - s[0] * s[7]) / det);
    std::free(s);
    *out = r;
    return 0;
}

// Radians from -pi to pi, taken from the image of the x axis alone; c and d have no say, so a skew
// made by ipMatrixMakeSkew reads as angle 0.
double ipMatrixGetAngle(const IPMatrix* m)
{
    return std::atan2(static_cast<double>(m->b), static_cast<double>(m->a));
}

void ipMatrixGetScale(const IPMatrix* m, float* sx, float* sy)
{
    *sx = static_cast<float>(std::sqrt(static_cast<double>(m->a) * m->a + static_cast<double>(m->b) * m->b));
    *sy = static_cast<float>(std::sqrt(static_cast<double>(m->c) * m->c + static_cast<double>(m->d) * m->d));
}

// The sign comes from the entries, not from the determinant: one negative entry in a pair is
// enough to negate that scale. A half turn gives -1 and -1.
void ipMatrixGetSignedScale(const IPMatrix* m, float* sx, float* sy)
{
    ipMatrixGetScale(m, sx, sy);
    if (m->a < 0 || m->b < 0)
        *sx = -*sx;
    if (m->c < 0 || m->d < 0)
        *sy = -*sy;
}

double ipMatrixGetSkew(const IPMatrix* m)
{
    // Leaving early keeps a plain flip from counting as skew: with c = 0 and d = -1 the arctangent
    // below would give pi.
    if ((nearZero(m->b) && nearZero(m->c)) || ipMatrixIsIdentity(m))
        return 0;
    IPMatrix copy = withoutRotation(m, true);
    float x, y;
    ipMatrixTransformXY(&copy, 0, 1, &x, &y);
    // The angle of the transformed y axis from the vertical.
    return std::atan2(static_cast<double>(x), static_cast<double>(y));
}

int ipMatrixIsDistorted(const IPMatrix* m)
{
    if ((nearZero(m->b) && nearZero(m->c)) || ipMatrixIsIdentity(m))
        return 0;
    IPMatrix copy = withoutRotation(m, false);
    float x, y;
    ipMatrixTransformXY(&copy, 1, 1, &x, &y);
    return std::fabs((x - 1) - (y - 1)) > 1.0f;
}

// ---------------------------------------------------------------- transforms

void ipMatrixTransformXY(const IPMatrix* m, float x, float y, float* xOut, float* yOut)
{
    float nx = m->a * x + m->c * y + m->e;
    float ny = m->b * x + m->d * y + m->f;
    *xOut = nx;
    *yOut = ny;
}

// The coordinates go in by value, so out may be the same point.
void ipPointTransform(OLKPoint* out, const IPMatrix* m, const OLKPoint* point)
{
    ipMatrixTransformXY(m, point->x, point->y, &out->x, &out->y);
}

// Maps the right-top and left-bottom corners only and does not sort the edges afterwards. A
// quarter turn (code 1) of left 0, bottom 0, right 10, top 5 gives right -5 and top 10, with left
// still 0.
void ipRectTransform(OLKRect* out, const IPMatrix* m, const OLKRect* rect)
{
    float right, top, left, bottom;
    ipMatrixTransformXY(m, rect->right, rect->top, &right, &top);
    ipMatrixTransformXY(m, rect->left, rect->bottom, &left, &bottom);
    out->top = top;
    out->left = left;
    out->bottom = bottom;
    out->right = right;
}

// Corners keep their names, not their places: after a half turn ll holds the upper right point.
// ipQuadGetBBox finds the extents whichever way the quad is turned.
void ipQuadTransform(OLKQuad* out, const IPMatrix* m, const OLKQuad* quad)
{
    OLKQuad q = *quad;
    ipPointTransform(&out->ll, m, &q.ll);
    ipPointTransform(&out->ul, m, &q.ul);
    ipPointTransform(&out->ur, m, &q.ur);
    ipPointTransform(&out->lr, m, &q.lr);
}

// The y axis points up here: top is the largest y and bottom the smallest.
void ipQuadGetBBox(OLKRect* out, const OLKQuad* quad)
{
    OLKQuad q = *quad;
    out->top = std::fmax(std::fmax(q.ll.y, q.ul.y), std::fmax(q.ur.y, q.lr.y));
    out->bottom = std::fmin(std::fmin(q.ll.y, q.ul.y), std::fmin(q.ur.y, q.lr.y));
    out->left = std::fmin(std::fmin(q.ll.x, q.ul.x), std::fmin(q.ur.x, q.lr.x));
    out->right = std::fmax(std::fmax(q.ll.x, q.ul.x), std::fmax(q.ur.x, q.lr.x));
}

// Corners are compared name by name, so the same outline starting from another corner does not
// match.
int ipQuadEqual(const OLKQuad* a, const OLKQuad* b)
{
    return pointsEqual(&a->ll, &b->ll) && pointsEqual(&a->ul, &b->ul) && pointsEqual(&a->ur, &b->ur)
        && pointsEqual(&a->lr, &b->lr);
}

int ipRectIsZero(const OLKRect* rect)
{
    return rect->top == 0 && rect->left == 0 && rect->bottom == 0 && rect->right == 0;
}

void ipPointScale(OLKPoint* point, float sx, float sy)
{
    point->x *= sx;
    point->y *= sy;
}

void ipQuadScale(OLKQuad* quad, float sx, float sy)
{
    if (!quad)
        return;
    ipPointScale(&quad->ul, sx, sy);
    ipPointScale(&quad->ur, sx, sy);
    ipPointScale(&quad->ll, sx, sy);
    ipPointScale(&quad->lr, sx, sy);
}

void ipPointRotateAbout(OLKPoint* point, float cx, float cy, double degrees)
{
    OLKPoint centre = {cx, cy};
    IPMatrix m;
    ipMatrixMakeRotation(&m, degToRad(degrees), &centre);
    ipPointTransform(point, &m, point);
}

void ipPointRotateAboutPoint(OLKPoint* point, const OLKPoint* centre, double degrees)
{
    ipPointRotateAbout(point, centre->x, centre->y, degrees);
}

void ipSegmentRotateAbout(OLKPoint* p1, OLKPoint* p2, float cx, float cy, double degrees)
{
    ipPointRotateAbout(p1, cx, cy, degrees);
    ipPointRotateAbout(p2, cx, cy, degrees);
}

// The angle comes before the centre here, unlike in the point, segment and rect versions; the
// compiler would accept either order, as the numbers convert. Angles under 0.0005 degrees leave
// the quad untouched, free of rounding.
void ipQuadRotateAbout(OLKQuad* quad, double degrees, float cx, float cy)
{
    if (nearZero(degrees))
        return;
    OLKPoint centre = {cx, cy};
    IPMatrix m;
    ipMatrixMakeRotation(&m, degToRad(degrees), &centre);
    ipQuadTransform(quad, &m, quad);
}

void ipRectRotateAbout(OLKRect* rect, float cx, float cy, double degrees)
{
    OLKPoint centre = {cx, cy};
    IPMatrix m;
    ipMatrixMakeRotation(&m, degToRad(degrees), &centre);
    ipRectTransform(rect, &m, rect);
}

int ipSegmentCrossesHorizontal(OLKPoint* out, const OLKPoint* p1, const OLKPoint* p2, float y)
{
    // The comparisons are strict, so a segment that only touches y, or lies along it, still goes
    // on to the intersection test. On this early return out is not written.
    if ((p1->y > y && p2->y > y) || (p1->y < y && p2->y < y))
        return 0;
    OLKPoint h1 = {-kHorizontalReach, y};
    OLKPoint h2 = {kHorizontalReach, y};
    return segmentIntersection(p1, p2, &h1, &h2, out);
}

// Finds where the line through point at the given angle cuts the outline. The quad is turned back
// by that angle so the line becomes horizontal, and the crossings are turned forward again. For a
// square from 0 to 10, point (5, 5) and 0 degrees, they are (0, 5) and (10, 5). With fewer than
// two crossings it returns 0 and leaves p and q alone.
int ipQuadChordAtPoint(OLKPoint* p, OLKPoint* q, const OLKQuad* quad, const OLKPoint* point, double degrees)
{
    OLKQuad t = *quad;
    ipQuadRotateAbout(&t, -degrees, point->x, point->y);
    const OLKPoint* corners[4] = {&t.ll, &t.ul, &t.ur, &t.lr};
    OLKPoint crossings[4];
    int found = 0;
    for (int i = 0; i < 4; ++i) {
        // The slot advances only on a hit, so a miss is overwritten by the next edge; four edges
        // can't overrun the four slots. Edges run ll-ul, ul-ur, ur-lr, lr-ll, and the first two
        // hits are the ones used.
        if (ipSegmentCrossesHorizontal(&crossings[found], corners[i], corners[(i + 1) % 4], point->y))
            ++found;
    }
    if (found < 2)
        return 0;
    ipPointRotateAbout(&crossings[0], point->x, point->y, degrees);
    ipPointRotateAbout(&crossings[1], point->x, point->y, degrees);
    *p = crossings[0];
    *q = crossings[1];
    return 1;
}

// ---------------------------------------------------------------- reading matrices

int ipMatrixFromArray(IPMatrix* out, IPArray* array)
{
    float v[6] = {0, 0, 0, 0, 0, 0};
    int rc = 0;
    int count = ipArrayGetCount(array);
    for (int i = 0; i < 6; i++) {
        IPObj* item = i < count ? ipArrayGet(array, i) : nullptr;
        // A missing element counts as a type error, while elements past the sixth are ignored. The
        // loop goes on after a failure, but the first code is the one returned.
        int r = item ? ipObjToReal(&v[i], item) : OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Cannot convert to real");
        if (r && !rc)
            rc = r;
    }
    if (rc)
        return rc;
    // Written only once six numbers have converted; a null out makes the call a mere check.
    if (out)
        *out = IPMatrix {v[0], v[1], v[2], v[3], v[4], v[5]};
    return 0;
}

int ipParseContextPopMatrix(IPParseContext* ctx, IPMatrix* out)
{
    float v[6];
    // v is not initialised, so it may be read only after this succeeds.
    if (int rc = ipPopReals(ctx, v, 6, 6))
        return rc;
    if (out)
        *out = IPMatrix {v[0], v[1], v[2], v[3], v[4], v[5]};
    return 0;
}
