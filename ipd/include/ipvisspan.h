// Where a straight line crosses a page object: the geometry text uses to flow
// around pictures and other boxes. Reads only object quads and clip paths.
#pragma once
#include "global/geometry/quad.h"

struct IPVis;

// The span where the line through point at angle (degrees) crosses quad
// inflated by standoff on every side, cut down to each clip path around
// object (object may be NULL: the quad alone). Offsets along the line from
// point, start <= end. 1 with the span, 0 when the line misses the quad or
// a clip path.
int ipVisSpanAtHeight(IPVis* object, const OLKQuad* quad, const OLKPoint* point, double angle,
    double standoff, double* start, double* end);

// What remains of the line span [span[0], span[1]] beside the object span
// [c, d], gap kept free beside the object. 0 when they do not overlap (span
// unchanged), else 1 with span set to what remains: the wider side when the
// object lies strictly inside, the side the object leaves free when it covers
// one end; a line span lying strictly inside the object span is unchanged.
int ipSpanCut(double span[2], double c, double d, double gap);
