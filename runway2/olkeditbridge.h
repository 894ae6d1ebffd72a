// Making a page editable: the page's text becomes text boxes of text lines
// (one galley per box) that the text tools, find and replace work on.
#pragma once
#include <cstdint>

struct OLKPage;
struct IPPage;
struct IPVis;
struct TLine;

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
