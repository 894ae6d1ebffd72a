// Making a page editable: the page's text becomes text boxes of text lines
// (one galley per box) that the text tools, find and replace work on.
#pragma once
#include <cstdint>

struct OLKPage;
struct IPPage;
struct IPVis;
struct TLine;
struct Runway;
struct GalleyItem;
struct AnalysisLine;

// Makes the page editable. The document keeps the editing features (Split
// Lines on, Drop Caps and Collapse Spaces off) afterwards. A page that was
// not edited before stays unedited: building its text lines is no edit.
// *boxCount (may be NULL) receives the number of boxes built by this call
// (0 when the lines were current or the page has no text). 0 or the error.
int olkPageBeginEdit(OLKPage* page, int* boxCount);

// The build with one repair: a page that claims a valid editing structure
// but yields a box without lines (39 "Corrupt structure") is read again with
// the structure marked invalid and built once more; that result is returned.
int olkPageMakeTLines(OLKPage* page, int* boxCount);

// The build itself: nothing when the thread's make-text-lines switch is off
// or the page's lines are current (not edited, the document's galleys and
// the TextPlus choice unchanged since the last build). 0 or the error.
int olkPageBuildTLines(OLKPage* page, int* boxCount);

// The build from the page analysis: one text box per analysed galley (in
// the galley's order), one paragraph per analysed paragraph, one text line
// per line record. A page without analysed galleys, or whose characters
// carry galley ids of a saved structure, is built in content order.

// Runs the display-list output of the items into a nozzle that discards
// everything: what output works out for the line records (words joined
// over a line end, their hyphen dropped) is set on them. The items' output
// marks are cleared after. 0 or the output's error.
int olkGalleysPrepare(Runway* engine, GalleyItem** items, int count);

// The text box of paragraphs 0..last of the item (hidden paragraphs left
// out): its chain's first line, the galley made around it and registered
// with the page. NULL when no paragraph gave a line (no error) or with the
// error.
TLine* olkGalleyBuildTLines(GalleyItem* item, int last);

// The paragraph's chain, one line per line record from first up to end
// (exclusive; hidden line records left out): a line that runs on into the
// next ends with a spacer unless it ends in a space, hyphen, soft hyphen or
// spacer or the next starts in a tab. With style the paragraph is styled
// (olkParaApplyStyle). NULL when no line has characters, or with the error.
TLine* olkParaBuildTLines(AnalysisLine* first, const AnalysisLine* end, bool withStyle);

// One line of the line record's words: their text objects become one
// character each in the page's object tree; words marked raised or lowered
// give every character "SuperScript" 1 or -1; words output joined over the
// line end mark the line's soft hyphen. NULL with the error.
TLine* tlineFromPara(AnalysisLine* record);

// A line of the text objects (non-text, hidden or NULL entries, and runs
// no longer in the object tree, already taken, are passed over): each is
// exploded into characters that take its place in the object tree;
// characters the CropBox does not show are left out; a spacer goes between
// characters a word gap apart (the content-order rule); covered spaces are
// dropped. NULL with the error.
TLine* olkTLineFromObjects(IPPage* ipPage, IPVis** objects, int count, OLKPage* page);

// Ends the paragraph chain (from chain to the end of its lines) with a
// paragraph mark holding the paragraph style of its dominant font and size.
// The chain's first line, or NULL with the error.
TLine* olkParaApplyStyle(TLine* chain, AnalysisLine* first);

// The leading of every paragraph of the chain, line by line: each line that
// runs on into the next of its paragraph gets "LeadingMode" and "Leading"
// from the gap to it; where the gap jumps by more than 0.9 between lines of
// the same height and size, the paragraph is parted (a paragraph end) and
// the next line takes "Auto" 1.2. 0 or the error.
int olkInferLeading(TLine* first);

// Spaces and spacers (0xFFFE) inside the line, neither first nor last,
// whose box lies wholly in the box of the character before them are drawn
// over: they leave the line and the page, and the line is laid out again.
// 0 or the error of a removal.
int olkTLineDropCoveredSpaces(TLine* line);

// Takes a temporary object (for instance a free-text annotation's text made
// editable for a moment) out of the page, forgets the page's analysis and
// makes the page editable again. 0 or the error of that.
int olkPageRemoveTempAndRebuild(OLKPage* page, IPPage* ipPage, IPVis* object);

// The missing-character prompt's "do not ask again" choice is forgotten, so
// the next replacement that meets a character its font lacks asks again.
// The settings layer of the GUI fills the hook; without it nothing happens.
typedef void (*OLKResetMissCharPromptHook)();
void olkSetResetMissCharPromptHook(OLKResetMissCharPromptHook hook);
void olkResetMissCharPrompt();
