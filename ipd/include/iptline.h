// Text lines: one visual line of editable text, an ordered list of
// one-character text runs with its geometry, in doubly linked chains. Lines
// and their character arrays live in the page's arena and go with it.
//
// Marker characters (a font whose type flags carry 0x80) hold their code in
// both values: 10 paragraph mark, 1 paragraph mark without attributes, 13
// line break, 9 tab. A text position is (line, index), index 0..numChars.
#pragma once
#include "global/geometry/quad.h"
#include "global/text/istr.h"

struct IPPage;
struct IPVis;
struct IPVisText;
struct IPFont;

struct TLine {
    IPPage* page;
    void* layoutPage; // the page-analysis page the line was built from
    IPVisText** chars; // in the page's arena; grows by doubling
    int32_t capacity;
    int32_t numChars;
    OLKQuad quad; // page space
    OLKRect bbox; // display space
    OLKRect dirtyRect;
    OLKRect inkRect;
    float startX;
    float endX;
    OLKPoint origin;
    float baseline;
    float fontSize;
    float charSpaceRatio;
    float wordSpaceRatio;
    uint8_t needsLayout;
    uint8_t changed;
    uint8_t runaroundLimits;
    uint8_t tabOverflow;
    uint8_t tight;
    int32_t fieldGalleyDone;
    IPVisText* leaderRun;
    IPVis* galley; // NULL until galleys are made
    int32_t noWrap;
    void* savedPositions;
    TLine* prev;
    TLine* next;
};

// Creation and structure
TLine* ipTLCreate(IPPage* page);
void ipTLLink(TLine* a, TLine* b);
// Appends a one-character run. 0 or the error.
int ipTLAppendChar(TLine* line, IPVisText* run);
void ipTLChainFreeChars(TLine* line);

// Chain walking (NULL at the ends)
TLine* ipTLGetFirst(TLine* line);
TLine* ipTLGetLast(TLine* line);
TLine* ipTLGetNext(TLine* line);
TLine* ipTLGetNextNonEmpty(TLine* line);
TLine* ipTLGetPrevNonEmpty(TLine* line);

// Characters
int ipTLGetNumChars(const TLine* line);
// The character at an index (clamped to the last); NULL with 19 for an empty
// line or a negative index.
IPVisText* ipTLGetChar(TLine* line, int index);
// The Unicode value (0xFFFE when the font gives 0); 0 outside the line.
int ipTLGetUnichar(TLine* line, int index);
// New heap strings: the first n characters (text of several units between
// angle brackets), all characters.
IChar* ipTLGetStr(TLine* line, int n);
IChar* ipTLGetLineStr(TLine* line);
int ipTLGetNumRecords(const TLine* line);
int ipTLCharIsMarker(TLine* line, int index);
int ipTLCharIsBreak(TLine* line, int index);
int ipTLCharIsParaMark(TLine* line, int index);
int ipTLIsBlank(TLine* line);
int ipTLEndsWithHyphen(TLine* line);

// Geometry: the quad of the glyphs, the box in display space (an empty line:
// startX, baseline - 0.2 size to + 1.2 size, size 0 read as 12), the ink.
void ipTLComputeBBox(TLine* line);
// A caret position's quad and rectangle; 19 out of 0..numChars.
int ipTLGetCharBBox(TLine* line, int index, OLKQuad* out);
int ipTLGetCharRect(TLine* line, int index, OLKRect* out);

// Navigation by position: 1 and the new position, 0 when there is none.
int ipTLStepForward(TLine** line, int* index);
int ipTLStepBack(TLine** line, int* index);

// Words: the word around a position (letters and digits), as [start, end).
int ipTLSelectWord(TLine* line, int index, int* start, int* end);
struct TLWordEnum;
TLWordEnum* ipTLEnumWords(TLine* startLine, int startIndex, TLine* endLine, int endIndex);
// The next word's text (heap, the caller frees) and line and range; 0 at the end.
int ipTLWordNext(TLWordEnum* words, IChar** text, TLine** line, int* start, int* end);
void ipTLEnumWordsFree(TLWordEnum* words);
