// Placeholder bodies: the work behind these declarations is being built.
#include "runway2/linebuild.h"

int wordFitsLine(AnalysisLine* line, OLKRect* lineRect, WordRecord* word, int* splitByRule)
{
    (void)line;
    (void)lineRect;
    (void)word;
    (void)splitByRule;
    return 0;
}

int wordJoinsLine(AnalysisLine* line, OLKRect* lineRect, WordRecord* word, const OLKRect* wordRect, WordRecord* refWord, const OLKRect* refRect, int* splitByRule, float refAngle, float wordAngle)
{
    (void)line;
    (void)lineRect;
    (void)word;
    (void)wordRect;
    (void)refWord;
    (void)refRect;
    (void)splitByRule;
    (void)refAngle;
    (void)wordAngle;
    return 0;
}

int getModalBaseLine(float* baseline, const AnalysisLine* line)
{
    (void)baseline;
    (void)line;
    return 0;
}

WordRecord* getLineRefWord(const AnalysisLine* line)
{
    (void)line;
    return nullptr;
}

int getWordBaseLineRect(const OLKPage* page, const WordRecord* word, OLKRect* rect)
{
    (void)page;
    (void)word;
    (void)rect;
    return 0;
}

int isSuperscriptWord(const AnalysisLine* line, const OLKRect* lineRect, const WordRecord* word, const OLKRect* wordRect)
{
    (void)line;
    (void)lineRect;
    (void)word;
    (void)wordRect;
    return 0;
}

int isSubscriptWord(const AnalysisLine* line, const OLKRect* lineRect, const WordRecord* word)
{
    (void)line;
    (void)lineRect;
    (void)word;
    return 0;
}

void markLineScripts(OLKPage* page)
{
    (void)page;
}

int tryPrefixWord(AnalysisLine* line, WordRecord* word)
{
    (void)line;
    (void)word;
    return 0;
}

int lineEndsWithLeader(const AnalysisLine* line)
{
    (void)line;
    return 0;
}

IChar lineLastChar(const AnalysisLine* line)
{
    (void)line;
    return 0;
}

int vlineSeparates(OLKPage* page, const OLKRect* lineRect, const OLKRect* wordRect)
{
    (void)page;
    (void)lineRect;
    (void)wordRect;
    return 0;
}

void refreshWordQuad(const OLKPage* page, WordRecord* word)
{
    (void)page;
    (void)word;
}
