// Changing how a chain's text is divided into galleys: splitting a box at
// paragraph boundaries or after a line, joining a galley with the one after
// it, merging boxes stacked on one page, and tidying paragraph marks at the
// ends of boxes whose text runs on. Each records its undo steps; the caller
// reflows the chain afterwards (ipTLReflowChain).
#pragma once
#include "global/core/olktypes.h"
#include "global/text/istr.h"

struct IPVis;
struct IPPage;
struct IPSelect;
struct OLKRect;
struct TLine;
struct IPUndoInfo;
struct TLStepSplitGalleys;
struct TLStepJoinGalleys;

// Splits each galley of the chain after every paragraph (two lone paragraph
// marks at a galley's top stay with the paragraph after them). 0 or the error.
int ipTLChainSplitParagraphs(TLine* line);
int ipTLGalleySplitParagraphs(IPVis* galley);
// Ends the line's galley after the line: the lines after it go to a new
// galley (a new id) placed after the old one. 0 or the error.
int ipTLGalleySplitAfter(TLine* line);
// Joins into the line's galley the galley that follows it in the chain (on
// the same page), over the union of both boxes. 0 or the error (75).
int ipTLGalleyJoinNext(TLine* line);
// 1 when b's lines continue a's downwards on the same page.
int ipTLGalleysAreStacked(IPVis* a, IPVis* b);
// Joins each stacked pair of the chain from its head galley; 0, or 75
// "Failed to join %d Galley/s" when some pairs were not stacked (the others
// stay merged).
int ipTLChainMergeVertically(TLine* line);
// Removes the paragraph marks at the ends of the chain's galleys where the
// text runs on without a sentence boundary; runs once per chain (the head
// galley's snapshot counter). The number removed.
int ipTLGalleyTidyParaBreaks(IPVis* galley);
// 1 when offset is a sentence boundary of the text (or ICU cannot tell).
int ipTLCouldBeSentenceBreak(const IChar* text, int offset);

// Rebuilding: the text objects under the galley's box (the galleys found
// there recorded for undo) leave their galleys for the end of the page's
// object list in reading order, to be built into the box by the caller;
// galleys left without text are deleted. first/last get the first moved
// object and the page's last object. 0 or the error.
int ipTLGalleyRebuild(IPVis* galley, IPVis** firstOut, IPVis** lastOut);
// The galleys whose objects lie in the rectangle (heap, the caller frees).
IPVis** ipPageGetGalleysInRect(IPPage* page, const OLKRect* rect, int* count);
// The same for the text objects of the selection on the page.
int ipTLSelectRegroup(IPSelect* sel, IPPage* page, IPVis** firstOut, IPVis** lastOut);
// The page's text objects almost the box, or more than half inside it.
int ipPageRebuildTextInRect(IPPage* page, const OLKRect* rect, IPVis** firstOut, IPVis** lastOut);
int ipPageRegroupText(IPPage* page, IPVis** objects, int count, IPVis** firstOut, IPVis** lastOut);
// Reading order of two text objects with the angle (degrees) taken off:
// side by side (vertical overlap above half) by left edge, else by top.
int ipTLTextObjCompare(const IPVis* a, const IPVis* b, double angle);
// Leading lines of nothing but markers and positioning spaces lose their
// characters and the box's top moves down to the first line of text (its
// box recorded for undo). 0 or the error.
int ipTLGalleyDropLeadingBlank(IPVis* galley);

// Undo of the split and join steps (the text undo calls them).
int ipTLUndoSplitGalleys(const TLStepSplitGalleys* step, IPUndoInfo* info);
int ipTLUndoJoinGalleys(const TLStepJoinGalleys* step, IPUndoInfo* info);

// Puts the characters of the galley's lines under its group in line order.
void ipTLGalleyGatherChars(IPVis* galley);
