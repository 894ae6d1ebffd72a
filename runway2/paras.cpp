// Placeholder bodies: the work behind these declarations is being built.
#include "runway2/paras.h"

int isListLine(const AnalysisLine* line, int* index)
{
    (void)line;
    (void)index;
    return 0;
}

FontStat* getLineDominantFont(const AnalysisLine* line, float* size)
{
    (void)line;
    (void)size;
    return nullptr;
}
