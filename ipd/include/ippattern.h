// Patterns and shadings: the shading record that the renderer loads from a
// shading or a shading pattern and evaluates along its axis, the matrix of a
// tiling pattern when an object filled with it is transformed, and the
// questions the selection asks about pattern fills. The sh operator is in
// ipoperators.h; pattern cells are read as display lists by
// ipPageParseContentList (ipcontent.h).
#pragma once
#include "ipcolour.h"
#include "ipvisual.h"

struct IPFunction;
struct OLKChain;

// A shading record.
struct IPT2P {
    int32_t type; // ShadingType
    OLKRect area; // the region to cover when the caller gives none (set by the renderer)
    IPMatrix matrix; // shading space to page space
    IPColour colour; // the shading's colour space; its components hold the last colour evaluated
    float start[3]; // x0, y0 in page space, r0
    float end[3]; // x1, y1 in page space, r1
    float domain[2]; // t0, t1 (0 and 1 without /Domain)
    int32_t extend[2]; // start and end flags
    IPFunction* functions; // one per component when Function is an array
    int32_t functionCount; // 0 for a single function
    IPFunction* function; // the single function
    OLKChain* arena; // the functions' records and arrays
};

IPT2P* ipT2PCreate();
void ipT2PFree(IPT2P* record);
// The value with its low byte replaced by the record's type (cleared for no record).
int ipT2PGetType(int value, const IPT2P* record);

// Loading. From a shading pattern: its Shading is handed out, the matrix is
// the pattern's Matrix times the pattern colour's matrix (the CTM at scn).
// From a shading (sh): the matrix is left for the renderer. 0 or the error (3
// with the messages of the shading's faults).
int ipT2PLoadFromPattern(IPPage* page, IPDict* pattern, IPDict** shading, IPT2P* record, const IPColour* colour);
int ipT2PLoadFromShading(IPPage* page, IPDict* shading, IPT2P* record);
int ipT2PLoadAxial(IPPage* page, IPDict* shading, IPT2P* record);
int ipT2PLoadRadial(IPPage* page, IPDict* shading, IPT2P* record);
int ipT2PLoadAxialCoords(IPPage* page, IPDict* shading, IPT2P* record);
int ipT2PLoadRadialCoords(IPPage* page, IPDict* shading, IPT2P* record);
int ipT2PLoadDomain(IPPage* page, IPDict* shading, IPT2P* record);
int ipT2PLoadFunction(IPPage* page, IPDict* shading, IPT2P* record);
int ipT2PLoadFunctionObject(IPPage* page, const IPObj* object, IPFunction* out, OLKChain* arena);
// The Extend flags (0 and 0 without the entry; a missing element gives 0).
int ipShadingGetExtend(IPDict* shading, int32_t* start, int32_t* end);
// A pattern's Matrix (the identity without one); 3 for a bad one.
int ipShadingGetMatrix(IPDict* pattern, IPMatrix* out);

// Evaluation: the colour at t into the record's colour. A Function array
// gives one component per function (as many as the colour has).
int ipT2PEvalColour(IPParseContext* ctx, IPT2P* record, float t);
// The colour halfway through the domain, put in the place of the given colour
// (keeping its resource kind, resources and names).
int ipT2PMidColour(IPPage* page, IPT2P* record, IPColour* colour);
int ipT2PMidColourEx(IPPage* page, IPT2P* record, IPColour* colour);

// Accessors (0 or NULL for no record).
int ipT2PGetFunctionCount(const IPT2P* record);
IPFunction* ipT2PGetFunction(IPT2P* record, int index);
void ipT2PGetPoints(const IPT2P* record, float* start, float* end);
IPColour* ipT2PGetColour(IPT2P* record);
float ipT2PGetDomainStart(const IPT2P* record);
float ipT2PGetDomainEnd(const IPT2P* record);
void ipT2PSetMatrix(IPT2P* record, const IPMatrix* matrix);

// The matrix of a tiling pattern colour when its object is transformed by the
// matrix: the colour gets its own copy of the pattern (the pattern's stream
// with a copied dictionary whose Matrix is Matrix x matrix), so that other
// objects filled with the pattern do not move; a pattern without a Matrix
// counts as the identity. 0 or the error.
int ipPatternTransformMatrix(IPColour* colour, const IPMatrix* matrix);

// Questions about pattern fills (the visual layer).
int ipVisFillIsPattern(const IPVis* vis);
int ipVisStrokeIsPattern(const IPVis* vis);
int ipPathFillIsTilingPattern(const IPVisPath* path);
int ipPathFillPatternHasImage(IPDoc* doc, const IPVisPath* path);
IPStream* ipPathFillPatternImageStream(IPPage* page, const IPVisPath* path);
IPVis* ipPathFillPatternImage(IPPage* page, const IPVisPath* path);
void ipPathReplaceFill(IPVisPath* path, IPPage* page, IPColour* out, const IPColour* colour);
void ipPathReplaceStroke(IPVis* vis, IPColour* out, const IPColour* colour);
