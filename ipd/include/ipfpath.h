// Path objects: the page objects that hold one painted, clipping or shading
// path, their segment lists in page space, painting codes, bounding boxes and
// the current path of a page.
//
// A segment is a node in the page arena: a 32-bit header (kind in the top 8
// bits, number of data words in the low 24), a link, then the data words
// (floats, x y pairs). Every walk checks that a segment carries the words its
// kind needs before reading them; a segment that does not is skipped like an
// unknown kind.
#pragma once
#include "ipvisual.h"

// Segment kinds.
enum {
    IP_SEG_CURVETO = 4, // c: control 1, control 2, end point
    IP_SEG_CLOSEPATH = 7, // h
    IP_SEG_LINETO = 8, // l
    IP_SEG_MOVETO = 9, // m
    IP_SEG_RECT = 11, // two opposite corners of an axis-aligned rectangle
    IP_SEG_CURVE_V = 12, // v: control 2, end (control 1 is the current point)
    IP_SEG_CURVE_Y = 13, // y: control 1, end (control 2 is the end point)
    IP_SEG_CIRCLE = 14, // centre x, centre y, radius
    IP_SEG_QUAD = 24, // quadratic curve: control point, end point
};

// Painting codes.
enum {
    IP_PAINT_FILL_STROKE = 1, // B
    IP_PAINT_EOFILL_STROKE = 3, // B*
    IP_PAINT_FILL = 5, // f
    IP_PAINT_EOFILL = 6, // f*
    IP_PAINT_NONE = 10, // n
    IP_PAINT_STROKE = 15, // S
    IP_PAINT_SHADING = 17, // sh
    IP_PAINT_CLIP = 18, // W n
    IP_PAINT_EOCLIP = 19, // W* n
    IP_PAINT_FILL_STROKE_X = 20, // 1 after its shading fill was expanded
    IP_PAINT_EOFILL_STROKE_X = 21, // 3, expanded
    IP_PAINT_FILL_X = 22, // 5 or 17, expanded
    IP_PAINT_EOFILL_X = 23, // 6, expanded
};

#define IP_SEG_KIND(header) static_cast<int>((header) >> 24)
#define IP_SEG_WORDS(header) static_cast<int>((header)&0xFFFFFF)
// A walk reports at most this many segments of one path.
#define IP_PATH_WALK_LIMIT 100001
// The widest a path is drawn.
#define IP_PATH_MAX_LINE_WIDTH 1000.0f

struct IPPathSegment {
    uint32_t header;
    IPPathSegment* next;
    float data[1]; // at least one word; more follow
};

// The data words a kind needs (-1 for an unknown kind).
int ipPathSegmentWords(int kind);
// Whether a segment carries the words its kind needs (unknown kinds never do).
inline bool ipPathSegmentUsable(const IPPathSegment* s)
{
    int need = ipPathSegmentWords(IP_SEG_KIND(s->header));
    return need >= 0 && IP_SEG_WORDS(s->header) >= need;
}
// The point of a segment's data at an index (an x y pair of words).
inline OLKPoint ipPathSegmentPoint(const IPPathSegment* s, int index)
{
    return OLKPoint {s->data[2 * index], s->data[2 * index + 1]};
}

// The operations of a segment walk; each may be NULL. A segment operation
// returning 0 ends the walk at once (the end operation is then not called).
struct IPPathEnumOps {
    int (*moveTo)(const OLKPoint* p, void* user);
    int (*lineTo)(const OLKPoint* p, void* user);
    int (*curveTo)(const OLKPoint* c1, const OLKPoint* c2, const OLKPoint* end, void* user);
    int (*curveY)(const OLKPoint* c1, const OLKPoint* end, void* user); // kind 13
    int (*curveV)(const OLKPoint* c2, const OLKPoint* end, void* user); // kind 12
    int (*rect)(const OLKPoint* corner0, const OLKPoint* corner1, void* user);
    int (*circle)(float cx, float cy, float radius, void* user);
    int (*quadTo)(const OLKPoint* control, const OLKPoint* end, void* user);
    int (*closePath)(void* user);
    void (*end)(void* user);
};

// ---------------------------------------------------------------------------
// Making paths

// Appends to the page's current path (consecutive movetos collapse into the last).
int ipPathAddSegment(IPPage* page, int kind, const float* data, int words);
// Closes the open subpath (adds a closepath when segments follow the last moveto).
int ipPathClosePending(IPPage* page);
// Makes a path object of the current path painted with the code and resets
// the current path. detached = 0: appended to the page with its ExtGState
// snapshot and marked-content entry; otherwise made on the heap (the caller
// frees it), not appended. The object is returned through out when given.
int ipPathPaint(IPPage* page, int detached, int code, IPVisPath** out);
// Resets the current path to a moveto to point 0 and linetos to the others,
// closed when close is set.
int ipPathSetFromPoints(IPPage* page, const OLKPoint* points, int count, int close);
IPVisPath* ipPathCreateFromPoints(
    IPPage* page, int detached, const OLKPoint* points, int count, int code, int close);
// A closed path of four consecutive curves of a list (ipbezier.h): a moveto
// to the first curve's start, one curveto per curve; painted and appended.
struct IPBezCurve;
IPVisPath* ipPathCreateFromBezCurves(IPPage* page, const IPBezCurve* curves, int code);
// An unlinked segment in the page arena (the heap without a page).
IPPathSegment* ipPathNewSegment(IPPage* page, int kind, const float* data, int words);
// Empties the page's current path.
void ipPageResetPath(IPPage* page);

void ipPathSetColours(IPVisPath* path, const IPColour* fill, const IPColour* stroke);
void ipPathSetPaintOp(IPVisPath* path, int code);
void ipPathMarkExpanded(IPVisPath* path);
void ipPathMarkRedaction(IPVis* path);
void ipPathSetRunMark(IPVisPath* path, int mark);
void ipPathClearPatternState(IPVisPath* path);

// ---------------------------------------------------------------------------
// Reading

void ipPathEnum(const IPVisPath* path, const IPPathEnumOps* ops, void* user);
// The painting code; in outline view every painting code reads as 15.
int ipPathGetPaintOp(const IPVisPath* path);
int ipPathIsFilled(const IPVisPath* path); // 1, 3, 5, 6, 17-23
int ipPathUsesFill(const IPVisPath* path); // 1, 3, 5, 6, 20-23
int ipPathIsPlainFill(const IPVisPath* path); // 1, 3, 5, 6
int ipPathIsStroked(const IPVisPath* path, int extended); // 1, 3, 15; extended also 20, 21
int ipPathPaints(const IPVisPath* path);
// Display colours: outline view (unless force, or a guide) gives light blue;
// otherwise copies with their use markers set.
int ipPathGetColours(const IPVisPath* path, IPColour* fill, IPColour* stroke, int force);
float ipPathGetDrawLineWidth(const IPVisPath* path);
float ipVisListMaxLineWidth(IPVis* first, float start);
int ipPathGetFlatness(const IPVisPath* path);
int ipPathGetLineJoin(const IPVisPath* path);
int ipPathGetLineCap(const IPVisPath* path);
float ipPathGetMiterLimit(const IPVisPath* path);
float ipPathGetDashPhase(const IPVisPath* path);
IPArray* ipPathGetDashArray(const IPVisPath* path);
IPMatrix* ipPathGetMatrix(IPVisPath* path);
float ipPathGetMinLineWidth(const IPVisPath* path);
int ipPathGetGuideFlags(const IPVisPath* path);
int ipPathGetRunMark(const IPVisPath* path);
int ipPathGetPatternState(const IPVisPath* path);
void ipPathGetStartPoint(OLKPoint* out, const IPVisPath* path);
int ipPathCountSegments(const IPVisPath* path);
int ipPathFirstSegmentKind(const IPVisPath* path);
int ipPathCountPoints(const IPVisPath* path);
int ipPathHasCircle(const IPVisPath* path);

// Bounding rectangle of the segments, widened for a stroked path (unless the
// thread's setting says not to) by max(0.5, half the drawing line width).
void ipPathComputeBBox(OLKRect* out, const IPVisPath* path);
// One rectangle per subpath (heap, tag "ipPathComputeBBoxes"; NULL and 0 for none).
OLKRect* ipPathComputeBBoxes(const IPVisPath* path, int* count);
// The path's own rotation in degrees: its matrix's angle, else the slope of a
// single line that is not a multiple of 90 degrees; 0 for anything below 0.001.
double ipPathGetAngle(const IPVisPath* path);
// Recomputes the quad (in the path's own rotation) and the bbox of the object.
void ipPathUpdateBBox(OLKQuad* out, IPVisPath* path);
void ipPathRotatePoints(IPVisPath* path, float cx, float cy, double degrees);
// Links b's segments after a's last (b keeps its pointer to them) and joins
// b's box into a's. Nothing when b's segments are already reachable from a.
void ipPathAppendSegments(IPVisPath* a, IPVisPath* b);
void ipPathListChainSegments(IPVisPath** paths, int count);
// Copies the common part of one object into another.
void ipVisCopyHeader(IPVis* destination, const IPVis* source);

// Hit tests, flattening and shape queries: ippathgeom.h.

// Per-thread setting: while set, boxes of stroked paths are not widened.
void ipSetBBoxIgnoresLineWidth(int value);
int ipGetBBoxIgnoresLineWidth();
