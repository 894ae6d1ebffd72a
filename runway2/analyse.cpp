// Placeholder bodies: the work behind these declarations is being built.
#include "runway2/analyse.h"

int olkPageAnalyse(OLKPage* page)
{
    (void)page;
    return 0;
}

void resetPageAnalysis(OLKPage* page, int freeWords)
{
    (void)page;
    (void)freeWords;
}

void freeAnalysisResults(OLKPage* page)
{
    (void)page;
}

int analysePageLayout(OLKPage* page)
{
    (void)page;
    return 0;
}

int analyseStructure(OLKPage* page)
{
    (void)page;
    return 0;
}

int addZoneBoxes(OLKPage* page)
{
    (void)page;
    return 0;
}

int scanTableBoxes(OLKPage* page)
{
    (void)page;
    return 0;
}

void computeTextBounds(OLKPage* page)
{
    (void)page;
}

void updateParaInfoBounds(OLKPage* page)
{
    (void)page;
}

int reorderRightToLeft(OLKPage* page, int counter)
{
    (void)page;
    (void)counter;
    return 0;
}

void setAnalysisHook(AnalysisHook hook, AnalysisPass pass)
{
    (void)hook;
    (void)pass;
}

int runAnalysisHook(AnalysisHook hook, OLKPage* page)
{
    (void)hook;
    (void)page;
    return 0;
}
