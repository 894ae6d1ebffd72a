// Line building: whether a word joins the page's current line, the line's
// modal baseline and reference word, superscripts and subscripts inside a
// line, a small raised word placed in front of a line, text along a curved
// path, and vertical rules that keep words apart. Appending an accepted word
// is the line records' work (lines.h).
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct WordRecord;
struct AnalysisLine;

// 1 when the word joins the line. lineRect is the line's bounding rectangle
// on entry and may be rewritten in the rotated frame; *splitByRule is 0 on
// entry and 1 when a vertical rule between line and word refused it.
int wordFitsLine(AnalysisLine* line, OLKRect* lineRect, WordRecord* word, int* splitByRule);
// The geometric test of wordFitsLine; may set script marks and footnote indexes.
int wordJoinsLine(AnalysisLine* line, OLKRect* lineRect, WordRecord* word, const OLKRect* wordRect,
    WordRecord* refWord, const OLKRect* refRect, int* splitByRule, float refAngle, float wordAngle);
// The most common baseline of the line's words (a tie keeps the baseline
// that reached the count first). 0; 4 when memory is short (recorded); 3
// when no word has a baseline (nothing recorded, *baseline untouched).
int getModalBaseLine(float* baseline, const AnalysisLine* line);
// The line's reference word; NULL when the line text is empty.
WordRecord* getLineRefWord(const AnalysisLine* line);
// The word's bounding rectangle with its bottom at the baseline of its first
// character; 0 when the text object has no characters.
int getWordBaseLineRect(const OLKPage* page, const WordRecord* word, OLKRect* rect);
int isSuperscriptWord(
    const AnalysisLine* line, const OLKRect* lineRect, const WordRecord* word, const OLKRect* wordRect);
int isSubscriptWord(const AnalysisLine* line, const OLKRect* lineRect, const WordRecord* word);
// Marks superscripts and subscripts on the page's current line.
void markLineScripts(OLKPage* page);
// 1 when the word was placed at the front of the line as a superscript; 0
// leaves line and word as they were.
int tryPrefixWord(AnalysisLine* line, WordRecord* word);
// The word's rectangle stands just left of the line's, raised and no taller.
int isPrefixWordRect(const OLKRect* lineRect, const OLKRect* wordRect);
// Puts the word in front of the line's words and text; 0 (nothing changes)
// when the line holds 249 words or its text would pass 499 units.
int prependWordToLine(AnalysisLine* line, WordRecord* word);
// The line text ends in more than two full stops (spaces between allowed).
int lineEndsWithLeader(const AnalysisLine* line);
// The last unit that is neither a space nor U+FFFB (the first unit when all are).
IChar lineLastChar(const AnalysisLine* line);
// A vertical rule stands between the line and the word.
int vlineSeparates(OLKPage* page, const OLKRect* lineRect, const OLKRect* wordRect);
// The saved text box (the text layer's galley id) of the word's text object
// when the page's galley structure is trusted; 0 for none. The document's
// galleyNode (IPDoc) holds this value for the last word appended to a line.
uint32_t wordSavedTextBox(const OLKPage* page, const WordRecord* word);
// Copies the text object's quad into the word, through the QuadSpace's point
// mapping when one is set (the bounds are left to the caller).
void refreshWordQuad(const OLKPage* page, WordRecord* word);
