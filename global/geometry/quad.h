// Points, rectangles and quadrilaterals: the geometric value types of every
// layer, and the small pure functions on them.
//
// Coordinates are PDF user space (y grows upwards). Angles are degrees unless a
// name says radians; a positive angle turns counter-clockwise. Nothing here
// allocates, records an error or keeps state, so every function may run on any
// thread. Arguments are pointers; results are 1/0 truth values unless stated.
#pragma once
#include "global/core/olktypes.h"

struct OLKPoint {
    float x;
    float y;
};

// Normalised when top >= bottom and right >= left; empty when top == bottom or
// left == right (exact comparison).
struct OLKRect {
    float top;
    float left;
    float bottom;
    float right;
};

// Points 0 to 3: lower-left, upper-left, upper-right, lower-right. The quad's
// angle is the direction of its bottom edge, from point 0 to point 3.
struct OLKQuad {
    OLKPoint ll;
    OLKPoint ul;
    OLKPoint ur;
    OLKPoint lr;
};

struct OLKSegment {
    OLKPoint start;
    OLKPoint end;
};

// The order of the on-page rectangle classes and the zone-rendering interfaces.
struct OLKZoneRect {
    float top;
    float bottom;
    float left;
    float right;
};

// How a page is shown: its displayed width and height (exchanged for quarter
// turns 1 and 3), the function that maps a quad from page space to the displayed
// orientation, and the rotation code (0 none, 1, 2, 3 for 90, 180, 270 degrees).
// The page layer fills it; right-to-left layout installs quadMirrorForPage as
// the quad function and keeps the previous one as the inner function.
struct IPPageRotation;
typedef void (*IPQuadRotateFunction)(const IPPageRotation* rotation, OLKQuad* quad);

struct IPPageRotation {
    float width;
    float height;
    IPQuadRotateFunction quadFunction; // null for code 0
    IPQuadRotateFunction innerQuadFunction; // called by quadMirrorForPage
    uint8_t code;
};

// Tolerances shared by the geometry of every layer.
#define OLK_FLOAT_TOLERANCE 0.0005f
#define OLK_ANGLE_RISE_TOLERANCE 0.01f

// Direction bits of rectGapAndDirection: where b lies from a.
enum {
    OLK_DIR_LEFT = 1,
    OLK_DIR_RIGHT = 2,
    OLK_DIR_ABOVE = 4,
    OLK_DIR_BELOW = 8,
    OLK_DIR_OVERLAP = 0x10,
};

// Conversions and points
double radToDeg(double radians);
double degToRad(double degrees);
double pointDistance(const OLKPoint* a, const OLKPoint* b);
double pointDistanceXY(float x1, float y1, float x2, float y2);
double pointAngleTo(const OLKPoint* from, const OLKPoint* to); // radians
float pointAngleToFloat(const OLKPoint* from, const OLKPoint* to);
// Degrees; a rise below 0.01 counts as none, results below -179 get +360.
double pointAngleDegreesTo(const OLKPoint* from, const OLKPoint* to);
int pointsNear(const OLKPoint* a, const OLKPoint* b, float tolerance);
int pointsEqual(const OLKPoint* a, const OLKPoint* b);
int ratiosNearlyEqual(float a, float b, float c, float d);

// Lines and segments (doubles)
double lineSlope(double x1, double x2, double y1, double y2);
double lineIntercept(double x, double y, double m);
double lineYAt(double m, double b, double x);
double lineCrossingX(double m1, double m2, double b1, double b2);
// 1 when segment a1-a2 meets b1-b2; the crossing goes to *crossing when given.
int segmentIntersection(
    const OLKPoint* a1, const OLKPoint* a2, const OLKPoint* b1, const OLKPoint* b2, OLKPoint* crossing);
int segmentsIntersect(const OLKPoint* a1, const OLKPoint* a2, const OLKPoint* b1, const OLKPoint* b2);
// Cuts the segment from (x0, y0) to (x1, y1) to a box given as left, bottom,
// right, top: false when nothing is left, else the part kept as parameters
// t0 <= t1 of [0, 1].
bool segmentClipToBox(double x0, double y0, double x1, double y1, const double box[4], double* t0, double* t1);
// Top, right, bottom, left.
void quadGetEdges(OLKSegment edges[4], const OLKQuad* quad);
int quadEdgesCross(const OLKQuad* a, const OLKQuad* b);

// Rectangles
void rectClear(OLKRect* rect);
int rectIsEmpty(const OLKRect* rect);
void rectNormalise(OLKRect* rect);
// A normalised copy.
OLKRect rectNormalised(const OLKRect* rect);
float rectArea(const OLKRect* rect);
// 1 when every edge is a finite number (rectangles from damaged matrices are not).
int rectIsFinite(const OLKRect* rect);
void rectGetCentre(OLKPoint* centre, const OLKRect* rect);
void rectGetTopMid(OLKPoint* point, const OLKRect* rect);
void rectGetBottomMid(OLKPoint* point, const OLKRect* rect);
void rectGetLeftMid(OLKPoint* point, const OLKRect* rect);
void rectGetRightMid(OLKPoint* point, const OLKRect* rect);
void rectInflate(OLKRect* rect, float dx, float dy);
void rectScale(OLKRect* rect, float factor);
void rectExtendToPoint(const OLKPoint* point, OLKRect* rect);
void rectMirrorVertically(OLKRect* rect, float centreY);
void rectMirrorHorizontally(OLKRect* rect, float centreX);
void olkRectFromZoneRect(OLKRect* rect, const OLKZoneRect* zone);
void olkRectToZoneRect(OLKZoneRect* zone, const OLKRect* rect);
// Edges count as inside.
int rectContainsPoint(const OLKRect* rect, const OLKPoint* point);
inline int rectHitTest(const OLKRect* rect, const OLKPoint* point)
{
    return rectContainsPoint(rect, point);
}
inline int rectHasPoint(const OLKRect* rect, const OLKPoint* point)
{
    return rectContainsPoint(rect, point);
}
int rectContainsPointTol(const OLKRect* rect, const OLKPoint* point, float tolerance);
int rectEqual(const OLKRect* a, const OLKRect* b);
// Strict: rectangles that only touch do not intersect.
int rectsIntersect(const OLKRect* a, const OLKRect* b);
// Touching counts as overlap.
int rectsOverlapVertically(const OLKRect* a, const OLKRect* b);
int rectsOverlapHorizontally(const OLKRect* a, const OLKRect* b);
int rectsOverlapOnEitherAxis(const OLKRect* a, const OLKRect* b);
// a overlaps b and sticks out of it by at most tolerance on every side.
int rectWithinTol(const OLKRect* a, const OLKRect* b, float tolerance);
int rectsAlmostSame(const OLKRect* a, const OLKRect* b);
int rectWithinVertically(const OLKRect* a, const OLKRect* b);
int rectsNearlySame(const OLKRect* a, const OLKRect* b);
// Skips an operand that is a point; when both are, out keeps its value.
void rectUnion(OLKRect* out, const OLKRect* a, const OLKRect* b);
// Grows area (when given) by a normalised copy of box, as rectUnion joins them.
void rectUniteNormalised(OLKRect* area, const OLKRect* box);
void rectJoin(OLKRect* out, const OLKRect* a, const OLKRect* b);
int rectIntersection(OLKRect* out, const OLKRect* a, const OLKRect* b);
int rectVerticalOverlapPercent(const OLKRect* a, const OLKRect* b, float* percent);
float rectDistanceToPoint(const OLKRect* rect, float x, float y);
float rectDistance(const OLKRect* a, const OLKRect* b);
float rectGapAndDirection(const OLKRect* a, const OLKRect* b, uint8_t* direction);
// Drops empty rects and those lying within an earlier one; returns the new count.
int rectArraySimplify(OLKRect* rects, int count);

// Quadrilaterals. "Own frame": a copy turned by minus the quad's angle about
// the origin, worked on axis-aligned, and results turned back.
void quadFromRect(OLKQuad* quad, const OLKRect* rect);
void quadGetBounds(OLKRect* bounds, const OLKQuad* quad);
double quadGetAngle(const OLKQuad* quad); // degrees, in [-179, 181)
inline double quadAngleDegrees(const OLKQuad* quad)
{
    return quadGetAngle(quad);
}
int quadIsZero(const OLKQuad* quad);
void quadNormalise(OLKQuad* quad);
void quadTranslate(OLKQuad* quad, float dx, float dy);
void quadOffset(OLKQuad* quad, float dx, float dy);
void quadInflate(OLKQuad* quad, float dx, float dy);
void quadScale(OLKQuad* quad, float sx, float sy);
void quadGetSize(const OLKQuad* quad, float* width, float* height);
void quadGetEdgeLengths(float* width, float* height, const OLKQuad* quad);
void quadGetCentre(OLKPoint* centre, const OLKQuad* quad);
void quadGetTopMid(OLKPoint* point, const OLKQuad* quad);
void quadGetBottomMid(OLKPoint* point, const OLKQuad* quad);
void quadGetLeftMid(OLKPoint* point, const OLKQuad* quad);
void quadGetRightMid(OLKPoint* point, const OLKQuad* quad);
int quadContainsPoint(const OLKQuad* quad, const OLKPoint* point);
int quadContainsPointTol(const OLKQuad* quad, const OLKPoint* point, float tolerance);
// 1 when the union kept a common frame, 0 when it fell back to axis-aligned bounds.
int quadUnion(OLKQuad* out, const OLKQuad* a, const OLKQuad* b);
inline int quadJoin(OLKQuad* out, const OLKQuad* a, const OLKQuad* b)
{
    return quadUnion(out, a, b);
}
void quadJoinAligned(OLKQuad* out, const OLKQuad* a, const OLKQuad* b);
float quadVerticalOverlapPercent(const OLKQuad* a, const OLKQuad* b);
void quadFromLine(OLKQuad* quad, const OLKPoint* start, const OLKPoint* end, float width);

// Page rotation: between page space and the displayed orientation.
void pointRotateForPage(const IPPageRotation* rotation, OLKPoint* point);
void pointUnrotateForPage(const IPPageRotation* rotation, OLKPoint* point);
void rectRotateForPage(const IPPageRotation* rotation, OLKRect* rect);
void rectUnrotateForPage(const IPPageRotation* rotation, OLKRect* rect);
void quadRotateForPage(const IPPageRotation* rotation, OLKQuad* quad);
void quadUnrotateForPage(const IPPageRotation* rotation, OLKQuad* quad);
void vectorUnrotateForPage(const IPPageRotation* rotation, OLKPoint* vector);
void rectMirrorForPage(const IPPageRotation* rotation, OLKRect* rect);
void quadRotate90ForPage(const IPPageRotation* rotation, OLKQuad* quad);
void quadRotate180ForPage(const IPPageRotation* rotation, OLKQuad* quad);
void quadRotate270ForPage(const IPPageRotation* rotation, OLKQuad* quad);
void quadMirrorForPage(const IPPageRotation* rotation, OLKQuad* quad);

// Frees a block of the tagged allocator; NULL is ignored.
void olkSafeFree(void* block);
