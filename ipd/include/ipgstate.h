// The graphics state of page content as it is read into page objects, the
// stack of ExtGState dictionaries from which each object's opacity and blend
// mode are worked out, the drawing defaults of the editing tools, and the
// conversions between PDF rectangle and quadrilateral arrays and OLKRect /
// OLKQuad.
//
// A page holds one current state and IP_GSTATE_STACK_MAX saved ones (q / Q).
// When a page object is made it takes a snapshot of the ExtGState stack: an
// array in the page arena, shared by consecutive objects while the stack does
// not change.
#pragma once
#include "ipcolour.h"

struct IPVis;
struct IPDict;
struct IPArray;
struct IPName;
struct IPPage;
struct IPDoc;
struct IPParseContext;
struct OLKChain;

#define IP_GSTATE_STACK_MAX 256 // saved states (q nesting)
#define IP_EXTGSTATE_MAX 256 // stacked ExtGState dictionaries

// Blend-mode codes (any name not listed is Normal).
enum : uint8_t {
    IP_BLEND_NORMAL = 0,
    IP_BLEND_MULTIPLY = 1,
    IP_BLEND_DARKEN = 2,
    IP_BLEND_SCREEN = 3,
    IP_BLEND_LIGHTEN = 4,
    IP_BLEND_OVERLAY = 5,
    IP_BLEND_SOFTLIGHT = 6,
    IP_BLEND_HARDLIGHT = 7,
    IP_BLEND_COLORDODGE = 8,
    IP_BLEND_COLORBURN = 9,
    IP_BLEND_DIFFERENCE = 10,
    IP_BLEND_EXCLUSION = 11,
    // The non-separable modes: hue, saturation and luminosity of the colour
    // as a whole, not of each component.
    IP_BLEND_HUE = 12,
    IP_BLEND_SATURATION = 13,
    IP_BLEND_COLOR = 14,
    IP_BLEND_LUMINOSITY = 15,
};

struct IPGState {
    IPMatrix ctm; // identity
    float currentX, currentY; // last point of the path being built, page space
    IPVis* clip; // the clipping object of the last W / W* (or clipping text)
    IPDict* lastExtGState; // dictionary of the last gs, so a repeated gs does nothing
    IPDict* mergedExtGState; // all entries of the stacked dictionaries
    IPDict* extGStates[IP_EXTGSTATE_MAX]; // in force, oldest first
    int32_t extGStateTop; // newest entry; -1 when empty
    int32_t noWrapper; // 1 after initialisation (see the content writer)
    IPColour fill; // DeviceGray black
    IPColour stroke; // DeviceGray black
    float lineWidth; // 1.0, page space
    uint8_t flatness; // 0..100
    uint8_t lineJoin; // 0..2
    uint8_t lineCap; // 0..2
    float miterLimit; // 10.0
    IPName* renderingIntent;
    float dashPhase;
    IPArray* dashArray; // NULL: solid
    uint8_t pendingClip; // a W put off because its path was empty
    // Text state, kept for the text operators and the text layer.
    float charSpacing;
    float wordSpacing;
    float horizontalScaling; // percent; 100
    float leading; // stored negated
    float rise;
    float fontSize;
    void* font; // IPFont of the font layer
    char fontName[100];
    uint8_t renderMode;
    uint8_t invisible; // content writer only
    uint8_t textClip; // content writer only
    IPMatrix textMatrix;
    IPMatrix textLineMatrix;
    IPMatrix textRenderMatrix; // Trm: its translation is the pen
    float renderedSize;
    IPVis* clipText; // the text object of the state's text-clip group
    // The CTM scale w and cm applied to lineWidth (1 when the width was set
    // otherwise): a stroke under a turned CTM is scaled only by the rest.
    float lineWidthScale;
};

// Resets the state to the defaults; a matrix with any number other than 0 becomes the CTM.
void ipGStateInit(IPGState* state, const IPMatrix* matrix);

// q and Q on a page's state stack. Push fails with 20 "GState stack" at depth
// IP_GSTATE_STACK_MAX (nothing saved). Pop does nothing at depth 0; otherwise it
// restores the saved state and closes the groups opened at the restored depth
// (not a private group mark), returning the first failure of a close.
int ipGStatePush(IPPage* page);
int ipGStatePop(IPPage* page);
// What ipGStatePop calls to end each group opened at the depth it pops (the
// visual layer, which owns groups, installs ipPageCloseGroup at start-up).
typedef int (*IPGroupCloser)(IPPage* page, IPVis* group);
void ipGStateSetGroupCloser(IPGroupCloser closer);
// A new dictionary in the arena holding the entries of every dictionary of the
// state's ExtGState stack, oldest first; the state's merged dictionary when a
// copy fails.
IPDict* ipGStateMergeExtGStates(IPDoc* doc, const IPGState* state, OLKChain* arena);
// The q and Q handlers on a parse context's page.
int ipfSaveGState(IPParseContext* ctx);
int ipfRestoreGState(IPParseContext* ctx);

// Gives a new page object the state's rendering intent and a snapshot of its
// ExtGState stack (shared with the previous object when equal). 19
// "ExtGStack Overflow" for more than IP_EXTGSTATE_MAX entries.
int ipVisSetExtGStates(IPPage* page, IPVis* vis);
// Drops the page's cached snapshot, so that the next object gets a new array.
void ipPageResetExtGStateCache(IPPage* page);
// The cached snapshot and its top handed out (*top gets the top), and put
// back: kept across a nested read such as a pattern cell's.
IPDict** ipPageSaveParseState(IPPage* page, int32_t* top);
void ipPageRestoreParseState(IPPage* page, IPDict** snapshot, int32_t top);

// Opacity from the ca / CA entries of the object's ExtGState stack (innermost
// first; the first dictionary with an opacity ends the search), stored in the
// object with its blend mode; an explicitly set opacity is returned unchanged.
float ipVisComputeOpacity(IPVis* vis);
int ipVisGetBlendMode(IPVis* vis);
// Sets the opacity and explicit flag of an object and every following sibling.
void ipVisListSetOpacity(IPVis* first, float opacity, int explicitFlag);
// Recomputes the opacity of a sibling list and of everything inside its groups.
void ipVisListUpdateOpacity(IPVis* first);
void ipPageUpdateOpacity(IPPage* page);

// The document's default ExtGState dictionary (AIS false, BM /Normal, CA 1,
// OP false, OPM 0, SA true, SMask /None, Type /ExtGState, ca 1, op false), an
// indirect object made on first use.
int ipDocCreateDefaultExtGState(IPDoc* doc);
IPDict* ipDocGetDefaultExtGState(IPDoc* doc);
// Gives an object the default dictionary as a one-entry ExtGState stack.
int ipVisSetDefaultExtGState(IPDoc* doc, IPVis* vis);

// Rectangle arrays [x0 y0 x1 y1] read into left, bottom, right, top (not
// reordered); quad arrays [x1 y1 x0 y0 x2 y2 x3 y3] (upper-left, lower-left,
// upper-right, lower-right).
int ipRectFromArrayObj(OLKRect* out, const IPObj* object);
int ipRectFromArray(OLKRect* out, IPArray* array);
int ipRectToArray(const OLKRect* rect, IPArray* array);
int ipQuadFromArray(OLKQuad* out, IPArray* array);
int ipQuadToArray(const OLKQuad* quad, IPArray* array);

// Drawing defaults of the editing tools: a state on the heap. Every function
// accepts NULL and then does nothing.
IPGState* ipvGStateCreate();
void ipvGStateInit(IPGState* state); // identity CTM, no stroke (family 0)
void ipvGStateSet(IPGState* state, const IPColour* fill, float lineWidth, const IPColour* stroke);
void ipvGStateSetFillColour(IPGState* state, const IPColour* colour);
void ipvGStateSetStrokeColour(IPGState* state, const IPColour* colour);
void ipvGStateSetLineWidth(IPGState* state, float width);
void ipvGStateGetFillColour(const IPGState* state, IPColour* out);
void ipvGStateGetStrokeColour(const IPGState* state, IPColour* out);
float ipvGStateGetLineWidth(const IPGState* state); // 0 for none
void ipvGStateEnsureStrokeColour(IPGState* state); // no stroke becomes DeviceGray black
