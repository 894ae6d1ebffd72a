// The first analysed text line that holds a keyword of a lookup list (the
// byline macro looks for "By", "Written by" and their like this way).
#pragma once
#include "global/core/olktypes.h"

struct AnalysisLine;
struct LookupList;

// Walks the lines from first through their next pointers and returns the
// first whose text (word-break marks taken out) holds a keyword of the
// sorted list, every word of the line being tried. The keyword's value
// (after its ':', or the whole entry), pointing into the list, is stored in
// *value. NULL when no line holds one, and *value is then left as it was;
// NULL too, with the error, when memory runs out.
AnalysisLine* olkFindLineWithKeyword(AnalysisLine* first, const LookupList* list, const IChar** value);
