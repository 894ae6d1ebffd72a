// Shapes made without the graphics state (circle, rectangle, line and
// quadrilateral path objects), axial shadings expanded into bands of flat
// colour, pattern-stroked straight lines turned into filled rectangles, and
// the questions about a page's path objects that walk its display list.
#pragma once
#include "ipbezier.h"
#include "ipgstate.h"
#include "ippattern.h"

// Bands an expansion makes: 5 in outline view, 40 otherwise.
int ipShapeBandCount();

// Constructors. reuse set: the given object is overwritten (its other fields
// kept) instead of a new one being made in the page arena. NULL when a
// segment or the object cannot be allocated.
IPVisPath* ipShapeCircle(
    IPPage* page, const IPColour* colour, float cx, float cy, float r, int reuse, IPVis* object);
IPVisPath* ipShapeRect(IPPage* page, const IPColour* colour, float top, float left, float right, float bottom,
    int reuse, IPVis* object);
// With reuse, the first path object from the given one onward in tree order
// is overwritten; NULL (no error) when none is left.
IPVisPath* ipShapeLine(IPPage* page, const OLKPoint* a, const OLKPoint* b, float length,
    const IPColour* colour, int reuse, IPVis* object);
IPVisPath* ipShapeQuad(
    IPPage* page, const OLKPoint points[4], float length, const IPColour* colour, int reuse, IPVis* object);
IPVisPath* ipPathRecomputeBoxes(IPVisPath* path);
void ipShapeInflateForBands(OLKRect* rect, float length);

// Expansions of an axial shading filling path into bands placed after anchor
// (reuse: overwriting the objects before it). The first band's colour
// replaces the path's fill and is copied to out. 0 or the error.
int ipShadingExpandAlongX(IPPage* page, IPT2P* shading, IPVisPath* path, IPColour* out, const OLKRect* rect,
    IPVis* anchor, int reuse);
int ipShadingExpandAlongY(IPPage* page, IPT2P* shading, IPVisPath* path, IPColour* out, const OLKRect* rect,
    IPVis* anchor, int reuse);
int ipShadingExpandAxial(IPPage* page, IPT2P* shading, IPVisPath* path, IPColour* out, const OLKRect* rect,
    IPVis* anchor, int reuse);
// The two points where the line y = m x + b leaves the rectangle.
void ipLineCrossRect(OLKPoint out[2], const OLKRect* rect, double m, double b);
// A pattern-stroked level or upright line becomes a filled rectangle in its
// place; 1 when replaced.
int ipPathStrokedLineToRect(IPPage* page, IPVisPath* path, IPVis** out);


// The painting path objects connected to path through points within 1.0 of
// each other, directly or through others (heap array in tree order; NULL and
// 0 for none).
IPVis** ipPathCollectConnected(IPPage* page, const IPVisPath* path, int* count);
int ipVisArrayContains(const OLKBuffer* buffer, const IPVis* object);
int ipPageCountPaintedVis(IPPage* page);
