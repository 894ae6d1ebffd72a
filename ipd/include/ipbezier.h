// Paths as straight edges: lists of cubic curves divided at t = 0.5 until
// flat, path objects flattened into polylines, and the polyline tests built on
// them (a point on an edge, a point inside by a fill rule, where a widened
// line crosses the path).
//
// Flattening is bounded: a curve is divided at most IP_BEZ_MAX_DEPTH times
// deep (huge points are never flat; a curve with a NaN or infinite point is
// not divided at all), and one path gives at
// most IP_PATH_MAX_RECORDS records and subdivisions; beyond that the
// flattening fails with 28 "Limit check".
#pragma once
#include "global/files/olkbuffer.h"
#include "global/geometry/quad.h"
#include "ipfpath.h"

#define IP_BEZ_MAX_DEPTH 16
#define IP_PATH_MAX_RECORDS (1 << 21)

// One cubic curve of a list (heap, zeroed).
struct IPBezCurve {
    OLKPoint P0; // start point
    OLKPoint P1; // first control point
    OLKPoint P2; // second control point
    OLKPoint P3; // end point
    OLKRect bounds; // of the four points as set from a segment; not kept up by division
    IPBezCurve* next;
    int32_t depth; // how many divisions made this piece
};

// A point of a flattened path.
struct IPPolyPoint {
    float x;
    float y;
    int32_t start; // 1 on the first point of a subpath
};

// Where an edge crosses a scan line.
struct IPCrossing {
    float x;
    float y;
    uint8_t direction; // 0: the edge ends below its start; 1: at or above; 2: level
};

// Work done by the calls of this thread since the last reset (for tests that
// bound the work of hostile input without timing it).
struct IPGeomCounters {
    int64_t subdivisions; // curve divisions
    int64_t records; // polyline records made by flattening
    int64_t passes; // walks over a page's objects
};
void ipGeomCountersReset();
IPGeomCounters ipGeomCountersGet();
void ipGeomCountPass();

IPBezCurve* ipBezCurveCreate();
void ipBezCurveFreeList(IPBezCurve* first);
// kind 4: c, data 0, data 1, data 2; kind 12: c, c, data 0, data 1; kind 13:
// c, data 0, data 1, data 1; 24 (quadratic): the cubic that draws the same
// curve. The bounds are then computed.
void ipBezCurveSetFromSegment(IPBezCurve* node, const OLKPoint* current, const float* data, int kind);
int ipBezCurveIsFlat(const IPBezCurve* node, float tolerance);
// Splits the node at t = 0.5: the node keeps the first half, the second half
// follows it. 0, or 4 with nothing changed.
int ipBezCurveDivide(IPBezCurve* node);
void ipBezCurveSplitInto(IPBezCurve* node, IPBezCurve* first, IPBezCurve* second);
// Divides each node until flat within 1.0 (or IP_BEZ_MAX_DEPTH deep). 0, 4,
// or 28 when the pieces pass IP_PATH_MAX_RECORDS.
int ipBezCurveFlattenList(IPBezCurve* first);
int ipBezCurveListHitsQuad(const OLKPoint quad[4], const OLKRect* rect, IPBezCurve* first);

// The path as a polyline (IPPolyPoint records) in page space, through the
// object matrix when that is not the identity. Curves (4, 12, 13, 24) are
// flattened; a rectangle segment (11) is a closed subpath of its own; circles
// are left out. With close set every subpath ends back at its start. NULL
// (count 0) with the error on failure.
OLKBuffer* ipPathFlatten(const IPVisPath* path, int* count, int close);
// Whether the segment after this one (NULL: none) is a moveto or there is none.
int ipPathNextIsMoveTo(const IPPathSegment* segment);

int ipSegmentHitsPoint(const OLKPoint* p, const OLKPoint* q, float tolerance, const OLKPoint* point);
int ipPolylineHitsPoint(const IPPolyPoint* points, int count, const OLKPoint* point, float tolerance);
// Inside by the painting code's rule (useRule), or exactly on a crossing of
// its scan line (useRule clear). A point on a level edge is inside.
int pointIsInPath(const IPPolyPoint* points, int count, const OLKPoint* point, int useRule, int code);
// Even-odd painting codes: 3, 6, 19, 21, 23.
int ipPaintIsEvenOdd(int code);

void ipPolylineFromQuad(IPPolyPoint out[5], const OLKPoint quad[4]);
// The first and last crossings, by x, of the polyline with the line y widened
// by halfWidth on both sides; 1 when more than one crossing was found.
int ipPolylineCrossLine(
    IPCrossing* first, IPCrossing* last, const IPPolyPoint* points, int count, float y, float halfWidth);
void ipPointsRotate(IPPolyPoint* points, int count, double degrees, const OLKPoint* centre);
// Where a line through centre at angle (degrees) enters and leaves the path.
int ipPathCrossLine(const IPVisPath* path, const OLKPoint* centre, float halfWidth, double degrees,
    OLKPoint* first, OLKPoint* last);
