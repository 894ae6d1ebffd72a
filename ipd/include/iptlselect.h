// Text selections: a run of characters of a chain of text lines, possibly
// across lines, galleys and pages. A selection holds character objects, not
// indexes, so it survives reflow: every call finds the current line and index
// of its ends again along the chain of its line. Deleting the selected
// characters makes it stale (ipTLSelectIsValid).
//
// A selection is one block of the tagged allocator, freed with std::free; it
// owns nothing. Null arguments give null or 0 results, never a failure.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"
#include "global/text/istr.h"

struct IPPage;
struct IPVis;
struct IPVisText;
struct IPDict;
struct TLine;

struct TLSelection {
    TLine* line; // a line of the chain; at creation the line that holds first
    IPVisText* first; // the first selected character
    IPVisText* last; // the last selected character, inclusive
    // The length counted when the selection was made (or the count given to
    // ipTLSelectFromCount); it lets ipTLSelectGetEnd rebuild a lost last.
    int32_t length;
};

// ---------------------------------------------------------------------------
// Making selections: a new selection, or NULL.

// Between two characters of the chain of line, in either order; a soft hyphen
// at either end widens the selection by one. NULL with 19 "Cannot reach
// start/end of selection" when neither character's line is in the chain.
TLSelection* ipTLCreateSelection(TLine* line, IPVisText* charA, IPVisText* charB);
// Between a start position and an end position (the end's character is the
// last selected one); out-of-range indexes step to the neighbouring lines.
TLSelection* ipTLSelectFromPositions(TLine* endLine, int endIndex, TLine* startLine, int startIndex);
// Positions in either order: the earlier one starts the selection, the other
// one is the position after its end.
TLSelection* ipTLSelectBetween(TLine* lineA, int indexA, TLine* lineB, int indexB);
// Fills an existing selection with count characters from the position (a
// negative count: the characters before and at it). 1 when filled, 0 when
// nothing happened (no selection, no line, an empty line).
int ipTLSelectFromCount(TLine* line, int index, int count, TLSelection* selection);
// The word at a position (letters, digits, apostrophes, soft hyphens), or
// under a point (page space).
TLSelection* ipTLSelectWord(TLine* line, int index);
TLSelection* ipTLSelectWordAtPoint(TLine* line, float x, float y);
// The line widened to whole words at both ends.
TLSelection* ipTLSelectLineWords(TLine* line);
TLSelection* ipTLSelectPara(TLine* line);
// All text of a galley (given as its group object), of the line's galley.
TLSelection* ipTLSelectGalley(IPVis* galley);
TLSelection* ipTLSelectLineGalley(TLine* line);
// All text of the chain.
TLSelection* ipTLSelectAll(TLine* line);
// The run around the position whose characters share one field id ("FID" of
// their text attributes).
TLSelection* ipTLSelectField(TLine* line, int index);
// From the start of the first to the end of the last paragraph it touches.
TLSelection* ipTLSelectExtendToParas(TLSelection* selection);
TLSelection* ipTLSelectDup(const TLSelection* selection);

// ---------------------------------------------------------------------------
// Queries

// The line and index of first; NULL (index 0) when it is gone.
TLine* ipTLSelectGetStart(TLSelection* selection, int* index);
// The position just after last. When last is no longer in the chain it is
// rebuilt from first and length (the selection's last is updated).
TLine* ipTLSelectGetEnd(TLSelection* selection, int* index);
// Characters plus one per passage from line to line (a soft hyphen ending a
// line before the last not counted); 0 when either end is not found.
int ipTLSelectGetLength(TLSelection* selection);
int ipTLSelectIsValid(TLSelection* selection);
int ipTLSelectEqual(const TLSelection* a, const TLSelection* b);
int ipTLSelectContainsChar(TLSelection* selection, const IPVis* character);
int ipTLSelectIsWithinLine(TLSelection* selection);
// One marker character other than a position space.
int ipTLSelectIsMarker(TLSelection* selection);
int ipTLSelectHasHiddenLine(TLSelection* selection);
// Geometry on one page (by number), rotated for display: one quad per line,
// one quad per character, one rectangle per line (rectangles of one galley
// never overlap). New heap arrays; NULL and count 0 when empty.
OLKQuad* ipTLSelectionGetQuads(TLSelection* selection, int pageNumber, int* count);
OLKQuad* ipTLSelectionGetPageQuads(TLSelection* selection, int pageNumber, int* count);
OLKRect* ipTLSelectionGetBBoxes(TLSelection* selection, int pageNumber, int* count);
// The union of the rectangles: 1, or 0 and an empty rectangle.
int ipTLSelectionGetBBox(TLSelection* selection, int pageNumber, OLKRect* out);
// The rectangles on the page of line when the selection has a start, else NULL.
OLKRect* ipTLSelectGetStartBBoxes(TLSelection* selection, TLine* line, int* count);
// The selected text (soft hyphens left out) as a new istr.
IChar* ipTLSelectGetUnicharStr(TLSelection* selection);
// Trims first and last to the selection's word characters; the index after
// the end moved on over non-letters, or -1 when no character is left.
int ipTLSelectTrimWord(TLSelection* selection);

// Whether a's position comes before b's (or is the same) in chain order.
int ipTLCharIsBefore(TLine* lineA, int indexA, TLine* lineB, int indexB);

// ---------------------------------------------------------------------------
// Walks: a callback's non-zero result stops the walk, which then returns the
// thread's error code; 0 otherwise.

typedef int (*IPTLSelectCharFunction)(IPVisText* character, TLine* line, int index, void* context);
typedef int (*IPTLSelectLineFunction)(TLine* line, void* context);
typedef int (*IPTLSelectParaAttribsFunction)(TLine* line, IPDict* attribs, void* context);
// The find layer's handler of one paragraph's selected characters (count
// entries, lastIndex = count - 1); a non-zero result stops the walk.
typedef int (*IPTLFindParaHandler)(IPVisText** chars, int lastIndex, void* context);

int ipTLSelectEnumChars(TLSelection* selection, IPTLSelectCharFunction callback, void* context);
// Each line from the selection's line to the line of last.
int ipTLSelectEnumLines(TLSelection* selection, IPTLSelectLineFunction callback, void* context);
// Each paragraph's selected characters (soft hyphens left out) to the
// registered paragraph handler; without one the walk does nothing.
int ipTLSelectEnumPara(TLSelection* selection, void* context);
void ipTLSetFindParaHandler(IPTLFindParaHandler handler);
// Each line ending a paragraph, from the selection's first line to the end of
// the paragraph that holds last.
int ipTLSelectEnumParaAttribs(TLSelection* selection, IPTLSelectParaAttribsFunction callback, void* context);
// Splits every selected character object holding several codes into one
// object per code; 0 or the error.
int ipTLSelectExplodeChars(TLSelection* selection, void* context);
// The characters at from (-1: index 0) and to (-1: the last index): 1, or 0
// for an empty line.
int ipTLLineGetCharRange(TLine* line, int from, int to, IPVisText** firstChar, IPVisText** lastChar);

// Drawing a character range alone: the range becomes the page's whole object
// list until restored with the saved links.
struct IPCharRangeLinks {
    IPVis* headNext;
    IPVis* lastVis;
    IPVis* firstPrev;
    IPVis* lastNext;
    int isolated;
};
IPCharRangeLinks ipPageIsolateCharRange(IPPage* page, IPVis* firstChar, IPVis* lastChar);
void ipPageRestoreCharRange(IPPage* page, IPVis* firstChar, IPVis* lastChar, const IPCharRangeLinks* saved);

// ---------------------------------------------------------------------------
// Paragraph and line operations over a selection (iptlselectpara.cpp). A
// paragraph is the run of lines up to the one ending with its mark; its
// attributes are the mark's dictionary (iptlstyle.h). Walks stop at the first
// failure and return the thread's error; changes made stay, with their undo.

struct IPObj;

// Lays the selection out again, then gives every line from the first to the
// last character's line that has characters at or after the start its font
// size and boxes again and marks it for the next reflow.
void ipTLSelectMarkLinesChanged(TLSelection* selection);

// Character attributes (iptlselectattr.cpp). Queries answer the value every
// selected character shares, or say that they differ; markers (and list
// markers) are skipped as each query says. Setters change each character
// with its own undo record and mark the touched lines for the caller's
// reflow; they return 0 or the thread's error (characters already changed
// keep their change). Spacing crosses in thousandths of the character's size.

struct IPColour;
struct IPDoc;
struct IPFont;
struct IPObj;

// The font of every non-marker character, else NULL; *size the nominal size
// (a raised or lowered character counts at its size / 0.625) when all agree
// within 0.05, else -1.
IPFont* ipTLSelectGetCommonFont(TLSelection* selection, float* size);
// The shared family name (a heap string, olkFree/free), else NULL; *marker 1
// when the selection starts at a marker (the paragraph's font is named).
char* ipTLSelectGetCommonFontName(TLSelection* selection, int* marker);
char* ipTLSelectGetFontName(TLSelection* selection);
// Bold counts synthetic bold; the style is IP_STYLE_* bits (0 when mixed).
int ipTLSelectIsBold(TLSelection* selection);
int ipTLSelectGetFontStyle(TLSelection* selection);
int ipTLSelectIsItalic(TLSelection* selection);
// Every non-marker character carries the decoration (0 underline, 1
// strike-through); 0 when the first character has no decoration record.
int ipTLSelectHasDecoration(TLSelection* selection, int decoration);
// Every character can be shown in the font (directly, by a substitute, as a
// space or by its ligature expansion).
int ipTLSelectCanUseFont(TLSelection* selection, IPFont* font);
// 1 and the common value, or 0.
int ipTLSelectGetCharSpace(TLSelection* selection, float* value);
int ipTLSelectGetWordSpace(TLSelection* selection, float* value);
// 1 and the common percent, or 0 with the first character's.
int ipTLSelectGetHorizScale(TLSelection* selection, float* value);
// 1, the rise (a fraction of the size) and the SuperScript value (1, -1, 0).
int ipTLSelectGetTextRise(TLSelection* selection, float* rise, int* position);
// States: -3 one colour for all, -1 none, -2 mixed; *stroked 1, 0 or -2.
// 35 "No Text Selection" without a character.
int ipTLSelectGetColours(TLSelection* selection, IPColour* fill, IPColour* stroke, int* fillState,
    int* strokeState, int* stroked);
// The first character's stroke width, or -1 when they differ; 35 as above.
int ipTLSelectGetLineWidth(TLSelection* selection, float* width);
void ipTLSelectGetAvgSpacing(TLSelection* selection, float* charSpace, float* wordSpace);
int ipTLSelectCountUnicodeChars(TLSelection* selection);
// The distinct fonts of the selected characters as a new font list (name and
// loaded font of each entry; ipFontListFree) and its count; NULL when none.
struct IPFontListEntry;
IPFontListEntry* ipTLSelectGetFontList(IPDoc* doc, TLSelection* selection, int* count);
IPDict* ipTLSelectGetLayer(TLSelection* selection);
// The first character's TextAttribs value under key when all agree, else NULL.
IPObj* ipTLSelectGetCommonCharAttr(TLSelection* selection, const char* key);

// One character to a font (codes re-encoded; a substitute font when the
// font lacks the character): 1 changed, 0 left alone, minus the error.
int ipTLCharSetFont(TLine* line, IPVisText* character, IPFont* font, int unicodeOnly);
int ipTLSelectSetFont(TLSelection* selection, IPFont* font, IPFont* plainFont, int unicodeOnly, int* changed);
// Each character to the family's face of its own style; 15 "Font Family '%s'
// not available" when there is none.
int ipTLSelectSetFamily(TLSelection* selection, const char* family, int* changed);
// The style bits under mask become bits; a family without the bold face
// gives synthetic bold. *ok 0 when some character found no face.
int ipTLSelectSetFontStyle(IPDoc* doc, TLSelection* selection, int mask, int bits, int* ok);
int ipTLSelectSetSize(TLSelection* selection, float size);
// +1 superscript, -1 subscript, 0 normal.
int ipTLSelectSetTextPosition(TLSelection* selection, int position);
// The raised (position 1) or lowered (-1) character to copy size and rise
// from for the character at the position, target the size it would take.
IPVisText* ipTLFindPositionModel(TLine* line, int index, int position, float size);
int ipTLSelectSetRise(TLSelection* selection, float value);
int ipTLSelectSetCharSpace(TLSelection* selection, int mode, float value, float relative);
int ipTLSelectSetWordSpace(TLSelection* selection, int mode, float value);
int ipTLSelectSetHorizScale(TLSelection* selection, float percent);
// A colour in the "no colour" state (family IP_COLOUR_NONE) removes it.
int ipTLSelectSetFillColour(TLSelection* selection, const IPColour* colour, int keepSpace);
int ipTLSelectSetStrokeColour(TLSelection* selection, const IPColour* colour, int keepSpace);
int ipTLSelectRemoveFill(TLSelection* selection);
int ipTLSelectRemoveStroke(TLSelection* selection);
int ipTLSelectSetLineWidth(TLSelection* selection, float width);
// An empty value (null, false, 0, 0.0, an empty name or string) removes key.
int ipTLSelectSetCharAttr(TLSelection* selection, const char* key, const IPObj* value);
int ipTLSelectSetSuperScriptProp(TLSelection* selection, int value);
// Switches a decoration of every character whose state differs (undo record
// each); markers other than position spaces are left alone.
int ipTLSelectSwitchDecoration(TLSelection* selection, int decoration, int on);
// Lines read back from a saved galley: a character set smaller than the
// line's common size by more than 1 and off the baseline by more than 0.15
// of its size gets its SuperScript property (1 raised, -1 lowered) again.
// The count marked.
int ipTLMarkRaisedChars(TLine* line);

// The editor's setters: the font, size or position set, then each selected
// character checked against the layout document's table of output styles
// (its font name without a subset tag and its size); at the first that
// matches none the table is cleared so that it is built again. The table
// belongs to the layout layer, which registers the hooks; without them
// nothing is checked.
struct IPTLOutputStyleHooks {
    // 1 when an entry has the font name and a size within 0.2.
    int (*matches)(void* layoutDoc, const char* fontName, float size);
    void (*clear)(void* layoutDoc);
};
void ipTLSetOutputStyleHooks(const IPTLOutputStyleHooks* hooks);
int ipTLSelectSetFontChecked(
    TLSelection* selection, IPFont* font, void* layoutDoc, IPFont* plainFont, int unicodeOnly, int* changed);
int ipTLSelectSetSizeChecked(TLSelection* selection, void* layoutDoc, float size);
int ipTLSelectSetPositionChecked(TLSelection* selection, int position, void* layoutDoc);
// Sets a key on every paragraph the selection touches (from its line to the
// end of the paragraph that holds last). A paragraph whose value (found with
// inheritance) is already equal is left alone; a shared named style is first
// replaced on the mark by a private dictionary deriving from it. Each change
// is recorded for undo (the chain's snapshots, the old value, a reflow step).
// With relayout, a change marks the widened lines changed. 0 or the error.
int ipTLSelectSetParaAttr(TLSelection* selection, const char* key, const IPObj* value, int relayout);
// The key's value (with inheritance) at the selection's first line when every
// paragraph from there to the end of the last one has an equal value, else
// NULL. With a format, values compare as text formatted with it.
IPObj* ipTLSelectGetCommonParaAttr(TLSelection* selection, const char* key, const char* format);
// The first paragraph's dictionary when every touched paragraph's dictionary
// has the same style name (own or its parent's), else NULL.
IPDict* ipTLSelectGetCommonParaAttribs(TLSelection* selection);
// A real (rounded to three decimals) or the LeadingMode name, as SetParaAttr
// with relayout.
int ipTLSelectSetParaReal(TLSelection* selection, const char* key, float value);
int ipTLSelectSetLeadingMode(TLSelection* selection, const char* name);
// Widens the selection in place to whole paragraphs, then makes every
// paragraph with characters a list item of the type (its level kept).
int ipTLSelectSetListType(TLSelection* selection, int type);
// Indents every touched paragraph (ipTLParaIndent).
int ipTLSelectIndent(TLSelection* selection, float amount);
int ipTLLineIndent(TLine* line, float amount);
// Nothing for a missing or empty line. A list paragraph goes one level up
// (amount > 0) or down and the amount becomes the difference of the levels'
// start indents; another paragraph's StartIndent moves by the amount but not
// below 0, and the change applied is recorded for undo. The paragraph's own
// tab stops other than "Bullet" move by the change. 0 or the error.
int ipTLParaIndent(TLine* line, IPDict* attribs, float amount);
// The left (right) limit of every line from the selection's line to the line
// of last, then the lines are marked changed.
int ipTLSelectSetStartX(TLSelection* selection, float value);
int ipTLSelectSetEndX(TLSelection* selection, float value);
// Every selected line's limits from its box; adjust is its runaround flag and
// lets a paragraph's last line keep the column width of the lines above it.
int ipTLSelectLimitsFromBoxes(TLSelection* selection, int adjust);
// 1 when a line of the selection lies in a galley whose TextPlus key is set
// (error 31 with an empty message is left recorded), else 0.
int ipTLSelectHasTextPlus(TLSelection* selection);
// Stamps the touched paragraphs (CI) and the selected characters with the
// document's change number, with undo. 0 or the error.
int ipTLSelectMarkChange(TLSelection* selection, int relayout);
// Every paragraph from the selection's first line to the line of its last
// character, ended by a paragraph mark (10) and in no field, becomes the text
// of a new field named "TRANSEG" whose Description is its text (UTF-8,
// soft hyphens left out, controls other than 10 and 13 blanked). 0 or the error.
int ipTLSelectMakeTranslationSegments(TLSelection* selection);
// The galleys the selected characters lie in, in order, consecutive repeats
// dropped: a new array (std::free) and its count; NULL and 0 when empty.
int32_t* ipTLSelectGetGalleyIds(TLSelection* selection, int* count);
// Those ids as "1" or "1,2,1": a new string (std::free), NULL when empty.
char* ipTLSelectGalleyIdsString(TLSelection* selection);
