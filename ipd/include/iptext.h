// Text runs: the text objects (IPVisText, ipvisual.h) that the text
// operators make from page content, one per shown string, with a start and
// end point for every character; their layout, accessors, paint tests, and
// explode, split and join.
//
// Character records (CharRecord, istr.h): the Unicode value, the code, then
// four floats (start x, start y, end x, end y, page space) and four bytes for
// the text layers. The placeholder record has the points (99, 98), (97, 96).
// Reserved values: 0xFFFE a space made by positioning, 0xFFFC a split point
// (a synthetic space), 0xFFFD a neutralised split point.
#pragma once
#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "ipmatrix.h"

struct IPVis;
struct IPVisText;
struct IPPage;
struct IPFont;
struct IPColour;
struct OLKChain;

#define IP_TEXT_SCRATCH_RECORDS 10916

// Character points.
void ipCharGetPoints(const CharRecord* r, OLKPoint* start, OLKPoint* end);
void ipCharSetPoints(CharRecord* r, const OLKPoint* start, const OLKPoint* end);
int ipTextCharIsDummy(const CharRecord* r);
void ipTextCharSetDummy(CharRecord* r);

// ---------------------------------------------------------------------------
// Layout

// Lays a stored text object out again from its matrix (its Trm; NULL: its
// own): every character's points, the quad and box; *out (optional) receives
// the matrix moved to the end of the text.
int ipTextLayout(IPVis* text, const IPMatrix* matrix, IPMatrix* out);
// The paint code of a render mode: 1 and 5 stroke (15), 2 and 6 fill and
// stroke (1), 7 clip (18), others fill (5).
int ipTextRenderModeToPaint(int mode);
int ipTextHasEditFlag(const IPVis* text);
// A free-standing text object (heap; the caller frees it and its string) for
// drawing characters: black DeviceRGB fill, Trm [size 0 0 ±size 0 0].
IPVis* ipTextCreateForChar(IPFont* font, float size, int flip, const OLKRect* bbox, const CharString* chars);

// ---------------------------------------------------------------------------
// Accessors (0, NULL or a zero value for NULL)

IPFont* ipTextGetFont(const IPVis* text);
float ipTextGetFontSize(const IPVis* text);
float ipTextGetRise(const IPVis* text);
int ipTextGetRenderMode(const IPVis* text);
void ipTextSetRenderMode(IPVis* text, int mode);
int ipTextGetClipGroup(const IPVis* text);
int ipTextGetLineBreaks(const IPVis* text);
int ipTextGetFlags(const IPVis* text);
int ipTextGetNumChars(const IPVis* text);
CharRecord* ipTextGetFirstRecord(const IPVis* text);
IPMatrix ipTextGetMatrix(const IPVis* text);
double ipTextGetAngle(const IPVis* text); // degrees
int ipTextIsHidden(const IPVis* text);
int ipTextIsFilled(const IPVis* text);
int ipTextIsStroked(const IPVis* text);
int ipTextIsPositionSpace(const IPVis* text);
// New heap copies: all records; without placeholders; Unicode values (values
// below 32 read as 32).
CharString* ipTextGetCharString(const IPVis* text);
CharString* ipTextGetRealChars(const IPVis* text);
CharString* ipTextGetUniChars(const IPVis* text);
IChar* ipTextGetUniStr(const IPVis* text);
int ipTextGetUnichar(const IPVis* text);
// The advance direction of a run in page space (a unit vector): Trm's x axis,
// its negative y axis for vertical fonts. 0 when it has none.
int ipTextGetDirection(const IPVis* text, OLKPoint* out);

// ---------------------------------------------------------------------------
// Explode, split and join

// One text run per record (placeholders skipped), in the arena; a new heap
// array of them (the caller frees it) and their count. NULL on failure.
IPVisText** ipTextExplode(OLKChain* arena, IPVis* text, int* count);
// Splits a run before index (1 .. count-1; otherwise nothing changes): the
// records from there on go to a copy linked after the run. 0 or the error.
int ipTextSplit(IPPage* page, IPVis* text, int index);
// Whether b can join a: same font, matrices, spacing, colours, adjacent.
int ipTextCanJoin(const IPVis* a, const IPVis* b, int rotation);
int ipTextIsAdjacent(const IPVis* a, const IPVis* b, int rotation, float* gap);
// The quad of one character (0 beyond the run).
int ipTextGetCharQuad(OLKQuad* out, const IPVis* text, int index);
