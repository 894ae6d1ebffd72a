// Two-dimensional affine matrices of the PDF library, and the transforms of
// points, rectangles and quadrilaterals built on them.
//
// A point (x, y) maps to (a x + c y + e, b x + d y + f). Matrix builders and
// extractors work in radians; the rotate-about operations take degrees. Zero,
// identity and equality tests allow 0.0005 per value (ipRectIsZero is exact).
// Everything here is a pure function on caller-owned values; only the inverse
// takes a small scratch block.
#pragma once
#include "global/geometry/quad.h"

struct IPMatrix {
    float a, b, c, d, e, f;
};

// Construction and tests
void ipMatrixSetIdentity(IPMatrix* m);
// The page rotation in quarter turns: 1 [0 1 -1 0 0 0], 2 [-1 0 0 -1 0 0],
// 3 [0 -1 1 0 0 0]; any other code the identity.
void ipMatrixFromQuarterTurns(IPMatrix* m, int code);
int ipMatrixIsIdentity(const IPMatrix* m);
// Counter-clockwise about the centre.
void ipMatrixMakeRotation(IPMatrix* out, double radians, const OLKPoint* centre);
// x moves by tan(angle) * y about the centre.
void ipMatrixMakeSkew(IPMatrix* out, double radians, const OLKPoint* centre);

// Arithmetic. out = m1 x m2: m1 applied first. out may be m1 or m2.
void ipMatrixMultiply(IPMatrix* out, const IPMatrix* m1, const IPMatrix* m2);
// 0, or 19 ("non-invertible matrix", out untouched) when |ad - bc| < 4.9e-7,
// or 4 when the scratch block cannot be had. out may be m.
int calcInverseMatrix(IPMatrix* out, const IPMatrix* m);
double ipMatrixGetAngle(const IPMatrix* m); // radians
void ipMatrixGetScale(const IPMatrix* m, float* sx, float* sy);
void ipMatrixGetSignedScale(const IPMatrix* m, float* sx, float* sy);
double ipMatrixGetSkew(const IPMatrix* m); // radians
int ipMatrixIsDistorted(const IPMatrix* m);

// Transforms
void ipMatrixTransformXY(const IPMatrix* m, float x, float y, float* xOut, float* yOut);
void ipPointTransform(OLKPoint* out, const IPMatrix* m, const OLKPoint* point);
// Maps (right, top) and (left, bottom); the result is not normalised. In place allowed.
void ipRectTransform(OLKRect* out, const IPMatrix* m, const OLKRect* rect);
void ipQuadTransform(OLKQuad* out, const IPMatrix* m, const OLKQuad* quad);
void ipQuadGetBBox(OLKRect* out, const OLKQuad* quad);
int ipQuadEqual(const OLKQuad* a, const OLKQuad* b);
int ipRectIsZero(const OLKRect* rect);
void ipPointScale(OLKPoint* point, float sx, float sy);
void ipQuadScale(OLKQuad* quad, float sx, float sy);
void ipPointRotateAbout(OLKPoint* point, float cx, float cy, double degrees);
void ipPointRotateAboutPoint(OLKPoint* point, const OLKPoint* centre, double degrees);
void ipSegmentRotateAbout(OLKPoint* p1, OLKPoint* p2, float cx, float cy, double degrees);
// Leaves the quad alone for an angle within 0.0005 of 0.
void ipQuadRotateAbout(OLKQuad* quad, double degrees, float cx, float cy);
void ipRectRotateAbout(OLKRect* rect, float cx, float cy, double degrees);
// Where the segment p1-p2 crosses the horizontal line at y.
int ipSegmentCrossesHorizontal(OLKPoint* out, const OLKPoint* p1, const OLKPoint* p2, float y);
// The chord of the quad through the point at the given angle: its two ends.
int ipQuadChordAtPoint(OLKPoint* p, OLKPoint* q, const OLKQuad* quad, const OLKPoint* point, double degrees);

// Reading matrices. ipMatrixFromArray: the first six elements, each an integer
// or a real, in order a to f; every element is tried, and any that is missing
// or not a number gives 35 "Cannot convert to real" (out is then untouched).
struct IPArray;
struct IPParseContext;
int ipMatrixFromArray(IPMatrix* out, IPArray* array);
// Pops six numbers: the top becomes f, the sixth from the top a. The first
// failure (21 on an empty stack, 35 for a non-number) ends it; what was popped
// stays popped and out is untouched.
int ipParseContextPopMatrix(IPParseContext* ctx, IPMatrix* out);
