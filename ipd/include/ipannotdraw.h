// Drawings of markup annotations that have no usable appearance: Square,
// StrikeOut, Underline, Caret and Squiggly, built as path objects from the
// annotation's entries (QuadPoints, BS, Rect) and colour.
#pragma once
#include "global/geometry/quad.h"

struct IPPage;
struct IPVis;
struct IPDict;
struct IPAnnotItem;
struct OLKChain;

// The drawing of the annotation, its objects linked as siblings and made in
// arena (the page's list, reading state and edit count stay as they were);
// NULL for other kinds, when the page cannot be read, and for entries that
// give nothing to draw or are not finite. The colour is the item's (C of the
// dictionary without an item). The union of the objects' page-space boxes
// goes to bounds (may be NULL); the objects are then moved into the
// annotation's own space (rect's lower-left corner at the origin).
IPVis* ipAnnotCreateVisList(
    IPPage* page, IPAnnotItem* item, IPDict* annot, const OLKRect* rect, OLKRect* bounds, OLKChain* arena);

// The builders, in page space, into the page's current arena.
// Square: one rectangle on rect stroked ipAnnotBorderWidth wide.
IPVis* ipSquareAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot, const OLKRect* rect);
// A line of width 1 through the middle of each quad, along the quad's angle.
IPVis* ipStrikeOutAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot);
// A line of width 1 along each quad's lower edge (its points 3 and 4).
IPVis* ipUnderlineAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot);
// A polyline of width 1: lower-left, middle of the top, lower-right of rect.
IPVis* ipCaretAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot, const OLKRect* rect);
// A zig-zag of width 1 along the bottom of each quad's bounds: 10 points up
// to 20 units wide, else one per 2 units (at most 4096), a quarter of the
// height high.
IPVis* ipSquigglyAnnotCreateVisList(IPPage* page, IPAnnotItem* item, IPDict* annot);

// W of the BS dictionary (integer or real); 0 when there is none, NaN when
// it is not finite (the Square then has no drawing).
float ipAnnotBorderWidth(IPDict* annot);
