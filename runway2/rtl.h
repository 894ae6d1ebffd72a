// Right-to-left pages: the word operations of the three analysis rounds of a
// "Hebrew" document. After the first round the words are re-ordered for
// right-to-left reading (the page's QuadSpace already mirrored), after the
// second they are re-sorted inside each galley, after the third runs of
// Latin words are put back into left-to-right order.
#pragma once
#include "global/core/olktypes.h"

struct OLKPage;
struct WordRecord;

// "Re-ordering words": a new word list in right-to-left line order, every
// word's text in its right-to-left form and its quad taken again through the
// QuadSpace. 0, or 4 "New word array" (the page keeps its words).
int reorderPageWords(OLKPage* page);
// "Re-sorting columns": the words inside each galley's rectangle sorted again
// in x-y order. 0, or the error of the sort.
int resortGalleyWords(OLKPage* page);
// "Adjusting Latin words": runs of Latin words inside each line back in
// left-to-right order, the line texts rebuilt. Always 0.
int adjustLatinWords(OLKPage* page);

// 1 and the partner unit when the unit is one of a mirror pair, else 0.
int mirrorChar(IChar unit, IChar* out);
// Every unit with a partner replaced by its partner, in place.
void mirrorText(IChar* text);
// The units of the text in reverse order, in place.
void reverseText(IChar* text);
// More units below 256 (other than " ' - .) than units of 256 and above.
int isLatinDominant(const IChar* text);
// The word's text in its right-to-left form, in place.
void reverseWordText(WordRecord* word);

// The page's QuadSpace mapped through a horizontal mirror: the mapping
// function in use is kept as the inner function and quadMirrorForPage takes
// its place; the crop box is mapped again. Nothing when already mirrored.
void mirrorPageQuadSpace(OLKPage* page);
// Puts back the function kept by mirrorPageQuadSpace and maps the crop box
// again; nothing when the QuadSpace is not mirrored.
void restorePageQuadSpace(OLKPage* page);
