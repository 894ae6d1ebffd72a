// Questions about the shape of path objects (rectangle, single lines,
// straight polylines, points, fitting a box, edges, empty clips) and the hit
// tests of path objects: a click with a tolerance, a selection rectangle.
// None of them changes the path.
#pragma once
#include "ipbezier.h"

// ---------------------------------------------------------------------------
// Shape queries

// An axis-aligned rectangle of non-zero size visited corner by corner (4
// points, or 5 with the last back on the first).
int ipPathIsRectangle(const IPVisPath* path);
// Exactly two segments, a moveto first or a lineto second.
int ipPathGetLine(const IPVisPath* path, OLKPoint* start, OLKPoint* end);
int ipPathIsHorizontalLine(const IPVisPath* path);
int ipPathIsVerticalLine(const IPVisPath* path);
// The first points of two paths lie less than 1.0 apart in y (x).
int ipPathsShareY(const IPVisPath* a, const IPVisPath* b);
int ipPathsShareX(const IPVisPath* a, const IPVisPath* b);
// Every edge runs in one direction (inverse slopes within 0.01); no curves.
int ipPathIsStraight(const IPVisPath* path);
// (q.x - p.x) / (q.y - p.y); 1000 for a level pair.
float ipPointsInverseSlope(const OLKPoint* p, const OLKPoint* q);
// The points of segments 4, 8, 9, 11, 12, 13 (heap; NULL and 0 for none).
OLKPoint* ipPathGetPoints(const IPVisPath* path, int* count);
// Some point of one list lies within 1.0 of some point of the other in both coordinates.
int ipPointsTouch(const OLKPoint* points, int count, const OLKPoint* others, int otherCount);
// Every point, turned by minus angle (degrees) about the origin, lies in the
// rectangle (0.5 outside allowed); a circle's box equals it within 0.1.
int ipPathInsideRect(const OLKRect* rect, const IPVisPath* path, double angle);
int ipPathsInsideRect(const OLKRect* rect, IPVis* const* objects, double angle, int count);
// Calls edge(previous point, point, context) for every lineto that follows a
// moveto or lineto; a result of 31 stops the walk and is returned.
typedef int (*IPPathEdgeOp)(const OLKPoint* from, const OLKPoint* to, void* context);
int ipPathForEachLine(const IPVisPath* path, IPPathEdgeOp edge, void* context);
// Two movetos whose subpaths hold the same points in the same order: under
// the even-odd rule such a clip clips everything away.
int clipIsStrangeEmptyClip(const IPVisPath* path);

// ---------------------------------------------------------------------------
// Hit tests

// min(5, 5 / scale); a scale at or below 0, or NaN, counts as 1.
float ipPathHitTolerance(float viewScale);
// A click at the view scale touches the path.
int ipPathHitTestPoint(const IPVisPath* path, const OLKPoint* point, float viewScale);
// The same with the caller's tolerance, raised to the drawing line width of a
// stroked path.
int ipPathHitTestPointTol(const IPVisPath* path, const OLKPoint* point, float tolerance);
// A selection rectangle touches the path.
int ipPathHitTestRect(const IPVisPath* path, const OLKRect* rect);
int ipRectPathHitTestPoint(const IPVisPath* path, const OLKPoint* point, float tolerance);
int rectHitPointInside(const OLKRect* rect, const OLKPoint* point, float tolerance);
int rectHitPointBorder(const OLKRect* rect, const OLKPoint* point, float tolerance);
int ipPathHitTestOutline(const IPVisPath* path, const OLKPoint* point, float tolerance);
int ipPathHitTestFlattened(const IPVisPath* path, const OLKPoint* point, float tolerance, int filled);
// Whether an edge of the path (closing sides included) meets the rectangle.
int ipPathSegmentsHitRect(const IPVisPath* path, const OLKRect* rect);
// quad: the rectangle's corners (left, bottom), (left, top), (right, top), (right, bottom).
int ipSegmentHitsQuad(const OLKPoint quad[4], const OLKRect* rect, const OLKPoint* from, const OLKPoint* to);
