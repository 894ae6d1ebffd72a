// Breaking a paragraph into lines: characters and words, the fill of a line,
// the line score and the search for the cheapest breaks, hyphenation.
#include "iptljustify.h"

#include "global/core/diag.h"

#define IP_TL_STUB return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Paragraph layout is not available yet")

void ipTLJustifyInitParams(JustifyState* state, int align)
{
    (void)state;
    (void)align;
}
int ipTLJustify(JustifyState* state, TLine* first)
{
    (void)state;
    (void)first;
    IP_TL_STUB;
}
JChar* createJCFromTLine(JustifyState* state, TLine* first, int* count)
{
    (void)state;
    (void)first;
    if (count)
        *count = 0;
    return nullptr;
}
int createJWords(JustifyState* state)
{
    (void)state;
    IP_TL_STUB;
}
JLine* createJLine(JustifyState* state, TLine* line, float baseline)
{
    (void)state;
    (void)line;
    (void)baseline;
    return nullptr;
}
int addJCWordToLine(JustifyState* state, JLine* line, const JWord* word, int measure)
{
    (void)state;
    (void)line;
    (void)word;
    (void)measure;
    IP_TL_STUB;
}
int ipTLJustifyFill(JustifyState* state, JLine* line, float* letterAdd, float* wordAdd, float* letterRatio,
    float* wordRatio)
{
    (void)state;
    (void)line;
    (void)letterAdd;
    (void)wordAdd;
    (void)letterRatio;
    (void)wordRatio;
    return 0;
}
float ipTLJustifyLineScore(JustifyState* state, JLine* line, int* hyphenCount, float* emptyCarry, int isLast)
{
    (void)state;
    (void)line;
    (void)hyphenCount;
    (void)emptyCarry;
    (void)isLast;
    return IP_TL_COST_IMPOSSIBLE;
}
float ipTLJustifySearch(JustifyState* state, int k, JLine* line)
{
    (void)state;
    (void)k;
    (void)line;
    return IP_TL_COST_IMPOSSIBLE;
}
void ipTLJustifyFreeLines(JustifyState* state, JLine* from)
{
    (void)state;
    (void)from;
}
