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
struct IPDoc;
struct IPDict;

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
    IPVisText* leaderRun; // the trailing-leader object while decorations are drawn
    uint8_t trailingLeader; // the next line continues this line's leader
    uint8_t hasLeaders; // leader detection changed the line
    IPVis* galley; // NULL until galleys are made
    int32_t noWrap;
    void* savedPositions;
    TLine* prev;
    TLine* next;
};

// Creation and structure
TLine* ipTLCreate(IPPage* page);
void ipTLLink(TLine* a, TLine* b);
// Room in the line's character array for one more character (0 or the error).
int ipTLReserveChar(TLine* line);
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

// Words: an enumeration of the runs of letters and digits of a range.
struct TLWordEnum;
TLWordEnum* ipTLEnumWords(TLine* startLine, int startIndex, TLine* endLine, int endIndex);
// The next word's text (heap, the caller frees) and line and range; 0 at the end.
int ipTLWordNext(TLWordEnum* words, IChar** text, TLine** line, int* start, int* end);
void ipTLEnumWordsFree(TLWordEnum* words);

// ---------------------------------------------------------------------------
// Structure

// Cuts the chain before the first and after the last line of the line's galley.
void ipTLDetachGalleyLines(TLine* line);
// Characters outside the page's arena are copied into it, taking the old
// object's place in the object list and in the line. The copy, or NULL.
IPVisText* ipTLAdoptChar(IPPage* page, IPVisText* run);
int ipTLChainAdoptChars(TLine* line);
// After an edit of a chain: adopts characters; when the page is edited or a
// line needs layout, marks the page edited and the forms around the galleys
// modified, hides marker characters and clears the word spacing of every
// character that is not a space. 0 or the error.
int ipTLChainCommit(TLine* line);
// The line's marker characters in render mode 3 (unless invisibles are
// shown); the chain-wide forms are in iptlclip.h.
void ipTLHideLineMarkers(TLine* line);
// The document's flag that lines are being built; returns the old value.
int ipDocSetTLBuilding(IPDoc* doc, int on);
// Text-line undo steps are recorded: a document whose lines are not being built.
int ipDocTLUndoOn(IPDoc* doc);

// Paragraphs and blocks
int ipTLEndsPara(TLine* line); // the last character is a paragraph mark (10)
// The paragraph dictionary a saved file gave the text of lines [from, to]
// (that of its last character read with one), or NULL: text that was not
// read from this program's saved paragraphs has none.
IPDict* ipTLFindReadParaDict(TLine* from, TLine* to);
int ipTLEndsWithBreak(TLine* line); // ... a paragraph mark or a line break (13)
TLine* ipTLGetParaStart(TLine* line);
TLine* ipTLGetBlockStart(TLine* line);
TLine* ipTLGetNextPara(TLine* line);
int ipTLCountParaLines(TLine* line);
int ipTLGetParaNumChars(TLine* line);
TLine* ipTLGetNextGalleyLine(TLine* line);
// The paragraph's mark (code 10 or 1) from this line on; its attributes are
// ipTLGetParaAttribs (iptlstyle.h).
IPVisText* ipTLGetParaMark(TLine* line);
// The alignment code of the paragraph's "TextAlign": 'L', 'C', 'R', 'F' or 0
// ("Auto"); 'L' when absent. Setting needs a paragraph mark with attributes.
int ipTLGetAlign(TLine* line);
int ipTLSetAlign(TLine* line, int code);
// The galley's n-th line (-1: the last); NULL when it has fewer.
TLine* ipTLGetGalleyLine(IPVis* galley, int n);

// Characters and flags
IChar* ipTLGetUnicharStr(TLine* line, int index);
char* ipTLDebugStr(TLine* line); // heap UTF-8; "(NULL)" for no line
int ipTLCharIsSoftHyphen(TLine* line, int index);
int ipTLCharIsListMarker(TLine* line, int index);
int ipTLAllHidden(TLine* line);
void ipTLSetHidden(TLine* line, int on);
void ipTLSetShowInvisibles(TLine* line, int bit);
void ipTLStampChange(TLine* line, int index);
int ipTLIsOnPage(TLine* line);

// Geometry and layout state
IPPage* ipTLGetPage(TLine* line);
int ipTLGetPageNum(TLine* line);
OLKQuad* ipTLGetQuad(TLine* line);
OLKRect* ipTLGetBBox(TLine* line);
int ipTLGetGalleyQuad(TLine* line, OLKQuad* out); // 0 without a galley
void ipTLGetLimits(TLine* line, float* startX, float* endX);
void ipTLSetLimits(TLine* line, float startX, float endX);
void ipTLGetLineBox(TLine* line, OLKRect* out);
void ipTLSetChanged(TLine* line);
int ipTLTakeChanged(TLine* line);
void ipTLSetParaChanged(TLine* line);
int ipTLChainNeedsLayout(TLine* line);
void ipTLChainClearNeedsLayout(TLine* line);
void ipTLGetRedrawRect(TLine* line, OLKRect* out);
int ipTLIsLoneFirstLine(TLine* line);
// Fit of a chain in its galleys: state 1 hangs below, 2 above, 3 fits. A line
// without a galley has no fit: 0 and the state untouched.
int ipTLGetFitState(TLine* line, int* state, float* distance);
int ipTLChainFitState(TLine* line, float* distance);

// More navigation (1 and the new position, 0 when there is none)
int ipTLStepForwardText(TLine** line, int* index);
int ipTLStepBackText(TLine** line, int* index);
int ipTLStepForwardEditable(TLine** line, int* index);
int ipTLStepBackEditable(TLine** line, int* index);
int ipTLNextWord(TLine** line, int* index);
int ipTLPrevWord(TLine** line, int* index);
// An empty line's position moves to the next line with characters (else the
// previous); one beyond the end steps back.
void ipTLNormalisePos(TLine** line, int* index);

// Lookup
// The line holding a character object (searched along the line's chain), the
// position normalised; NULL and index 0 when not found.
TLine* ipTLGetLineOfChar(TLine* line, const IPVis* run, int* index);
void ipTLTrackChar(TLine* line, int index);
TLine* ipTLGetTrackedPos(TLine* line, int* index);
TLine* ipTLNearestTextChar(TLine* line, int* index);
IPVisText* ipTLGetStyleChar(TLine* line, int index, int* fallback);
IPFont* ipTLGetTypingFont(TLine* line, int index, const int* selectionEnd, float* size);
// The line of the chain on the page at the point (hit test, tolerance 1).
TLine* ipTLFindLineAt(TLine* line, IPPage* page, const OLKPoint* point);
// The caret index at a point: the first character (not a list marker) whose
// centre lies right of it in the line's upright frame.
int ipTLIndexAtX(TLine* line, float x, float y);
// The (font, size) pair used most (first wins ties; at most 500 pairs counted):
// over the chain, one line, or one galley's lines. Size 1 when none.
IPFont* ipTLGetMostCommonFont(TLine* line, float* size);
IPFont* ipTLGetMostCommonFontOfLine(TLine* line, float* size);
IPFont* ipTLGetMostCommonFontOfGalley(IPVis* galley, float* size);

// Deletes the marker characters of every line of the chain but the last.
void ipTLChainDropMarkers(TLine* line);
// The last galley of the page's list; NULL when it has none.
struct Galley;
Galley* ipTLGetLastGalley(IPPage* page);
// The line holding a character, searched from the first line of the galley
// whose group holds the object; the page form answers NULL for a page
// without galleys.
TLine* ipTLFindCharInGalley(IPPage* page, const IPVis* run, int* index);
TLine* ipTLFindCharOnPage(IPPage* page, const IPVis* run, int* index);
// Moves a word enumeration to a position and on to the next letter.
void ipTLWordSkip(TLWordEnum* words, TLine* line, int index);
// Clears the hidden bit of every character of the galley's lines.
void ipTLGalleyClearHidden(IPVis* galley);
