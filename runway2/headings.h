// Heading marks of analysed lines: a line set in a font that the document's
// font statistics rank as a heading font carries the heading flag and its
// rank, unless its galley is too long or classed apart from the text.
#pragma once
#include "global/core/olktypes.h"

struct AnalysisLine;
struct OLKPage;

// The line's heading rank (flag 0x20000 set, rank kept in the line), 0 when
// it has none, or the galley's word count when the galley is too long for a
// heading (flag cleared).
int rankHeadingLine(AnalysisLine* line, OLKPage* page, int textEntity);
// Ranks every line of every paragraph of the page. Always 0.
int rankPageHeadings(OLKPage* page);
