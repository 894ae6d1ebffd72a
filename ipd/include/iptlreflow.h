// Laying out a chain of text lines again after an edit: the dispatch of one
// paragraph to its pass by alignment, the chain walk that re-breaks the
// changed paragraphs, and the steps that walk calls by themselves.
//
// The chain walk here re-breaks every changed paragraph and finishes with the
// galley's growth and vertical alignment; closing up empty lines, splitting at
// inner breaks, overset bookkeeping and re-homing characters between pages
// come with in-place editing of typed text.
#pragma once
#include "iptljustify.h"

struct TLine;

// Lays out the paragraph that starts at line by its "TextAlign" ('C', 'F',
// 'R', else left); a line whose first character's font writes vertically is
// only respaced. The paragraph's last line, or NULL with the error set.
TLine* ipTLReflowPara(TLine* line, IPTLHyphenFontHook hook, void* hookData);

// Re-breaks the changed paragraphs of the chain from its first line, then
// grows the last galley when it may grow and applies the chain's vertical
// alignment. 0 or the error.
int ipTLReflowLines(TLine* line, IPTLHyphenFontHook hook, void* hookData);

// Moves the lines from line while they stay in its galley by (0, dy) and
// marks them for layout.
void ipTLShiftGalleyLines(TLine* line, float dy);

// Each page that holds a line of the chain counts as laid out at its present
// edit.
void ipTLChainMarkPagesLaidOut(TLine* line);
