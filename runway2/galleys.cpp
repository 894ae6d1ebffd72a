// Placeholder bodies: the work behind these declarations is being built.
#include "runway2/galleys.h"

int ginfoCreate(OLKPage* page)
{
    (void)page;
    return 0;
}

void ginfoClear(GalleyInfo* info)
{
    (void)info;
}

void ginfoFree(GalleyInfo* info)
{
    (void)info;
}

int isPartOfGalley(GalleyInfo* info, DItem* paraInfo)
{
    (void)info;
    (void)paraInfo;
    return 0;
}

void appendRunToGalley(GalleyInfo* info, DItem* paraInfo)
{
    (void)info;
    (void)paraInfo;
}

int newGalley(OLKPage* page, GalleyInfo* info, DItem* paraInfo)
{
    (void)page;
    (void)info;
    (void)paraInfo;
    return 0;
}

void linkGalleys(GalleyInfo* info)
{
    (void)info;
}

int canLinkGalleys(GalleyItem* lhs, GalleyItem* rhs)
{
    (void)lhs;
    (void)rhs;
    return 0;
}

int canChainGalleys(GalleyItem* lhs, GalleyItem* rhs, int* relation)
{
    (void)lhs;
    (void)rhs;
    (void)relation;
    return 0;
}

int galleysDiffer(GalleyItem* lhs, GalleyItem* rhs, int relation)
{
    (void)lhs;
    (void)rhs;
    (void)relation;
    return 0;
}

int isChainableGalley(GalleyItem* galley)
{
    (void)galley;
    return 0;
}

int galleyChainFits(GalleyItem* lhs, GalleyItem* rhs)
{
    (void)lhs;
    (void)rhs;
    return 0;
}

int identifyGalleyChains(OLKPage* page)
{
    (void)page;
    return 0;
}

void spanGalleyChains(OLKPage* page)
{
    (void)page;
}

void dropHiddenParas(OLKPage* page)
{
    (void)page;
}

int galleyLineCount(const GalleyItem* galley)
{
    (void)galley;
    return 0;
}

int galleyWordCount(const GalleyItem* galley)
{
    (void)galley;
    return 0;
}

int chainWordCount(const GalleyItem* head)
{
    (void)head;
    return 0;
}

int galleyIsBlank(const GalleyItem* galley)
{
    (void)galley;
    return 0;
}

AnalysisLine* lastLineOfRun(AnalysisLine* first)
{
    (void)first;
    return nullptr;
}

int galleyDominantFont(const GalleyItem* galley, char* name, float* size)
{
    (void)galley;
    (void)name;
    (void)size;
    return 0;
}

int chainDominantFont(const GalleyItem* head, char* name, float* size)
{
    (void)head;
    (void)name;
    (void)size;
    return 0;
}

int areaDominantFont(OLKPage* page, const OLKRect* rect, char* name, float* size)
{
    (void)page;
    (void)rect;
    (void)name;
    (void)size;
    return 0;
}

int galleyRelativePosition(const OLKRect* lhs, const OLKRect* rhs)
{
    (void)lhs;
    (void)rhs;
    return 0;
}

int galleyOverlapRelation(const GalleyItem* lhs, const GalleyItem* rhs)
{
    (void)lhs;
    (void)rhs;
    return 0;
}

int galleyAlignment(const GalleyItem* galley)
{
    (void)galley;
    return 0;
}

int galleyDistance(const GalleyItem* lhs, const GalleyItem* rhs)
{
    (void)lhs;
    (void)rhs;
    return 0;
}

int galleyComesBefore(const GalleyItem* g, const GalleyItem* h)
{
    (void)g;
    (void)h;
    return 0;
}

int collectObstacles(OLKPage* page, const OLKRect* rect, DItem*** items)
{
    (void)page;
    (void)rect;
    (void)items;
    return 0;
}

int obstacleBetween(OLKPage* page, const GalleyItem* g, const GalleyItem* h)
{
    (void)page;
    (void)g;
    (void)h;
    return 0;
}
