// Heading marks of analysed lines.
#include "runway2/headings.h"

int rankHeadingLine(AnalysisLine*, OLKPage*, int) { return 0; }
int rankPageHeadings(OLKPage*) { return 0; }
