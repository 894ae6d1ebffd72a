// Paragraph attributes of text lines: the dictionary held by a paragraph's
// mark (a named Para style, or a private dictionary deriving from one), its
// lookup with inheritance, copy-on-write changes, leading and space after for
// layout, the space-after statistics, and the paragraph points written into
// page content at save.
#pragma once
#include "ipfobject.h"

#include <string>

struct TLine;
struct IPPage;
struct OLKRect;
struct IPVisText;
struct IPColour;
struct IPUndoRecord;

// The slot of IPPage::galleyWriter the paragraph writer keeps its state in
// while a page's content is written (the paragraph dictionary written last
// and the galley it was written in); the page's writer clears every slot
// before the page.
#define IP_GALLEY_WRITER_LAST_PARA 3

// ---------------------------------------------------------------------------
// Lookup

// From the line on, the first line ending with a mark of code 10 or 1, back
// over that run of marks to its first mark: the mark's property dictionary
// (NULL when it has none). The mark goes to *outMark and the index of the
// last character before the marks (-1 when the marks start the line) to
// *outBeforeMarks, the line holding them to *outLine (each when given). NULL,
// no mark, -1 and no line when no later line ends with such a mark.
IPDict* ipTLGetParaAttribs(
    TLine* line, IPVisText** outMark = nullptr, int* outBeforeMarks = nullptr, TLine** outLine = nullptr);
// The value of a key with inheritance, or NULL.
IPObj* ipTLGetParaAttrib(TLine* line, const char* key);
// A number as a float; 0 when absent or not a number.
float ipTLGetParaReal(TLine* line, const char* key);
// The TextAlign code ('L' when absent).
int ipTLGetParaAlignCode(TLine* line);
// The LeadingMode name's text, or NULL.
const char* ipTLGetLeadingMode(TLine* line);
int ipTLGetNoHyphenate(TLine* line);
// Each out-value is written only when its key is present and not 0.
void ipTLGetSqueezeLimits(
    TLine* line, float* outMinChar, float* outMaxChar, float* outMinWord, float* outMaxWord);
// The paragraph's fill and stroke colours from FSwatch and SSwatch; when
// neither resolves, the fill is DeviceGray black. Returns the number resolved.
int ipTLGetParaColours(TLine* line, IPColour* outFill, IPColour* outStroke);

// ---------------------------------------------------------------------------
// Writing (copy on write, change marks, undo)

// Stores a key in the paragraph dictionary of a mark: nothing when the value
// found with inheritance is equal; a shared named style is first replaced on
// the mark by a private derived copy. 0 or the error.
int ipTLParaDictPut(TLine* line, IPDict* dict, IPVisText* mark, const char* key, const IPObj* value);
// The text undo step of a paragraph-attribute (or character SuperScript)
// change: its payload holds the value before (the null value when the key was
// absent), the dictionary changed and the key.
#define IP_TL_UNDO_PARA_ATTRIB 0x8018
struct IPTLParaUndo {
    IPObj old;
    IPDict* dict;
    IPName* key;
};
// Puts the old value back (removes the key when it had none). 0 or the error.
int ipTLUndoParaAttrib(IPUndoRecord* record);
// Fails with the current error when the paragraph has no dictionary.
int ipTLSetParaAttrib(TLine* line, const char* key, const IPObj* value);
// A real rounded to three decimals.
int ipTLSetParaReal(TLine* line, const char* key, float value);
int ipTLSetLeadingMode(TLine* line, const char* mode);
// Makes the dictionary the paragraph's attributes (a code-1 mark is given to
// a paragraph without one). 0 or the error.
int ipTLSetParaDict(TLine* line, IPDict* dict);
// The font, size and swatches of the character typing at index 0 would take.
int ipTLSetParaFontFromText(TLine* line);
// The "SuperScript" entry of a character's property dictionary.
int ipTLCharSetSuperScript(TLine* line, IPVisText* run, const IPObj* value);
// Lowers the minimum and raises the maximum squeeze limits (read over
// defaults of 1) where the given values lie outside them.
int ipTLWidenSqueezeLimits(TLine* line, float minChar, float maxChar, float minWord, float maxWord);
// One leading step of the line's paragraph (1 point, or x1.1 / x0.9 for Auto);
// the per-paragraph action of a selection walk (arg unused). 0 or the error.
int ipTLStepLeading(TLine* line, void* arg, int up);
// 1 when converted, else 0.
int ipTLLeadingToAuto(TLine* line);
int ipTLLeadingToExactly(TLine* line);

// ---------------------------------------------------------------------------
// Layout queries

// The mode ("Auto", "AtLeast", "Exactly") and value; "Auto" 1.2 when none.
void ipTLGetLeading(TLine* line, const char** outMode, float* outValue);
// The baseline distance; *outExact 1 for "Exactly" (when given).
float ipTLGetLineSpacing(TLine* line, int* outExact);
float ipTLApplyLeading(const char* mode, float naturalHeight, float value);
float ipTLGetSpaceAfter(TLine* line);

// ---------------------------------------------------------------------------
// Space-after statistics

// Counts each paragraph end's space after into its dictionary's StatRecord,
// then sets SpaceAfter of every private paragraph dictionary and Para style
// from its histogram. 0 or the error.
int ipTLCollectSpaceAfter(TLine* line);
// Adds a value to a dictionary's StatRecord histogram. 0 or the error.
int ipStyleAddSpaceAfterStat(IPDict* dict, float value);
// SpaceAfter from the StatRecord's most counted value; the record is freed
// and removed. 0 or the error.
int ipStyleSpaceAfterFromStats(IPDict* dict);
// Frees and removes a StatRecord (nothing when there is none).
void ipStyleDropStatRecord(IPDict* dict);

// ---------------------------------------------------------------------------
// Inference from page layout (iptlinfer.cpp): paragraph attributes and
// spacing of lines built from a page this program did not write.

// Edge differences of a line and the next, upright by the angle of the
// line's first character: first characters' upper-left x (0 when the next
// line is missing or empty, 1 without characters) and last visible
// characters' upper-right x (0 when either has none); a next line in another
// galley adds the difference of the galleys' left edges.
float ipTLLeftDiff(TLine* line);
float ipTLRightDiff(TLine* line);
float ipTLGalleyLeftOffset(TLine* line, TLine* next);
// The last index above 0 that is no marker or space; 0 when none.
int ipTLLastVisibleIndex(TLine* line);
// A quarter of the chain's most common font size.
float ipTLAlignTolerance(TLine* line);

// Character and word gaps the page used, kept per character and as the
// line's ratios.
void ipTLComputeSpacing(TLine* line);
// Rise and "SuperScript" of characters off the most common baseline.
void ipTLMarkSuperScripts(TLine* line);
// The largest size of the line's text characters (back along the chain when
// it has none); the caller stores it.
float ipTLComputeFontSize(TLine* line);
void ipTLSpreadWordSpace(TLine* line);
void ipTLMarkSoftHyphen(TLine* line);
// The most frequent baseline y in the first character's text space; the
// first character on it goes to *outIndex.
float mostCommonBaseline(TLine* line, int* outIndex);
int ipTLMostCommonBaselineIndex(IPVisText** chars, int count, float angle);

// Alignment of the paragraph from its first line: sets "TextAlign" and
// returns the code.
int ipTLComputeParaAlign(TLine* line);
// The smallest and largest spacing ratios (characters and words) of the
// lines up to the first break, each range holding 1, widen the paragraph's
// squeeze limits: a justified paragraph keeps the spacing the page used. 0
// or the error.
int olkTLChainSetScaleRange(TLine* first);
int ipTLIsLeftAligned(TLine* line, float tolerance);
int ipTLIsRightAligned(TLine* line, int* shortCount, float tolerance);
int ipTLIsJustified(TLine* line, float tolerance);
int ipTLIsCentred(TLine* line, float tolerance);
int ipTLWordSpacingUniform(TLine* line);
int ipTLSpaceWidthsAgree(TLine* line);
int ipTLMostCommonSpaceWidth(TLine* line);
// A later line of the paragraph ends with a line break.
int ipTLHasInnerBreak(TLine* line);
void ipTLRestoreSavedSpacing(TLine* line);
void ipTLFixCentredParas(TLine* line);
int ipTLLinesAlike(TLine* a, TLine* b, float tolerance);
int ipTLLikeNeighbours(TLine* line, float tolerance);
void ipTLDetectJustified(IPPage* page);

// Indents of every paragraph from the line's to the chain's end. 0 or the error.
int ipTLComputeIndents(TLine* line);
TLine* ipTLLargestPortion(OLKRect* outRect, TLine* line);
void ipTLIndentBox(TLine* line, OLKRect* outRect, int code);
// Paragraph marks where a left-aligned paragraph's left edge jumps. 0 or the error.
int ipTLComputeIndentParaBreaks(TLine* line);
void ipTLAddBlankLineBreaks(TLine* line);
void ipTLNormalisePara(TLine* line);

// Leading between a line and the one before: 0 (no mode) after a paragraph
// end, else "Auto" with 1.2, 1.8 or 2.4, or "Exactly" with the distance.
float ipTLDeriveLeading(TLine* prev, TLine* line, const char** outMode);
float ipTLDeriveLeadingFromBaselines(TLine* prev, TLine* line, const char** outMode);
float ipTLAdjustFirstLineLeading(TLine* line, float space);
int ipTLComputeSpaceAfterChain(TLine* line);
float ipTLComputeSpaceAfter(TLine* line);
// The union of the paragraph's line boxes in its first line's galley; the
// display form turned for the page's rotation.
void ipTLGetParaRect(TLine* line, OLKRect* outRect);
void ipTLGetParaRectDisplay(TLine* line, OLKRect* outRect);

// ---------------------------------------------------------------------------
// Saving

// The paragraph points before a character of the galley being written,
// appended to out: a Para DP (the dictionary named in the resources under
// "Para" through the temporary names) when the paragraph dictionary differs
// from the one written last (1), else at a line's first character the line
// joint's MP points (0). Nothing for a character of no line or a paragraph
// without attributes; a dictionary that cannot be named writes nothing (0).
int ipTLWriteParaMarks(std::string* out, IPPage* page, IPDict* resources, IPVisText* run);
