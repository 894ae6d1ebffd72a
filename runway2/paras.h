// Paragraphs of analysed lines: list lines and a line's dominant font. The
// paragraph passes that refine the word scan's line flags join them.
#pragma once
#include "global/core/olktypes.h"

struct AnalysisLine;
struct FontStat;

// 1 when the line is a list line; *index gets the word index of its widest gap.
int isListLine(const AnalysisLine* line, int* index);
// The statistics' font class covering most of the line's characters (the
// first of equal counts), its size in *size; NULL when the statistics have none.
FontStat* getLineDominantFont(const AnalysisLine* line, float* size);
