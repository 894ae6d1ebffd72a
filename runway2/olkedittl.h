// Services of the text lines that making a page editable needs: tab runs read
// from a saved page become tab characters again, characters whose font lacks
// their glyph take the style of the character before them, a justified
// paragraph's spacing range.
#pragma once
#include "iptlstyle.h" // olkTLChainSetScaleRange lives with the text layer

struct IPPage;
struct IPVisText;
struct TLine;

// The tabs a character read under tab points stands for (at most 32); 0 for
// every other character (a leader, a marker, a tab character made here).
int olkTextTabRunCount(const IPVisText* c);

// A character read under a tab point carries the tab run flag and a count:
// the flag is cleared and that many tab characters go in before it. A
// flagged first character puts its tabs at the end of the previous line
// instead, unless that line ends a paragraph; *inPrevious (may be NULL) is
// then set to 1. The number of tabs inserted, or -1 with the error.
int olkTLineExpandTabRuns(TLine* line, int* inPrevious);

// The above over every line of the chain from first: each changed line is
// broken again by its own alignment (from the chain's first line when tabs
// went into a previous line), then the chain is reflowed and the page's
// lines laid out again. The number of tabs inserted, or -1 with the error.
int olkTLChainExpandTabRuns(IPPage* page, TLine* first);

// Every character whose font cannot show its code takes the font, size and
// colours of the character before it (the line's first keeps its own). The
// number of characters changed.
int olkTLineFixMissingGlyphs(TLine* line);
