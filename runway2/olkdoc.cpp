// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/olkdoc.h"

const OLKFeatureName* olkDocFeatureNames(int* /*count*/)
{
    return {};
}

const OLKFeatureName* olkDocXFeatureNames(int* /*count*/)
{
    return {};
}

OLKDoc* olkDocCreate(Runway* /*engine*/, const char* /*path*/, uint32_t /*features*/)
{
    return {};
}

OLKDoc* olkDocCreateFromIPDoc(Runway* /*engine*/, IPDoc* /*ipDoc*/, uint32_t /*features*/)
{
    return {};
}

void olkDocFree(OLKDoc* /*doc*/)
{
}

void olkDocRelease(OLKDoc* /*doc*/)
{
}

void olkDocSetOwnsIPDoc(OLKDoc* /*doc*/)
{
}

void olkDocSetActiveFileNameHook(OLKActiveFileName /*hook*/)
{
}

void copyActivePdfFileName(char* /*buffer*/, size_t /*size*/)
{
}

IPDoc* olkDocGetIPDoc(const OLKDoc* /*doc*/)
{
    return {};
}

int olkDocGetNumPages(const OLKDoc* /*doc*/)
{
    return {};
}

const char* olkDocGetPath(const OLKDoc* /*doc*/)
{
    return {};
}

void olkDocCopyPath(const OLKDoc* /*doc*/, char* /*buffer*/)
{
}

void olkDocSetPath(OLKDoc* /*doc*/, const char* /*path*/)
{
}

OLKPage* olkDocGetPage(OLKDoc* /*doc*/, int /*index*/)
{
    return {};
}

int olkDocIsPageLoaded(const OLKDoc* /*doc*/, int /*index*/)
{
    return {};
}

int olkDocGetPageQuadSpace(IPPageRotation* /*out*/, OLKDoc* /*doc*/, int /*index*/)
{
    return {};
}

void olkDocFreePages(OLKDoc* /*doc*/)
{
}

void olkDocSetCurrentPage(OLKDoc* /*doc*/, int /*index*/)
{
}

void olkDocSetCurrentThread(OLKDoc* /*doc*/, int /*index*/)
{
}

float olkDocGetBodySize(const OLKDoc* /*doc*/)
{
    return {};
}

int olkDocGetThreadCount(const OLKDoc* /*doc*/)
{
    return {};
}

void olkDocSetRuleFlags(OLKDoc* /*doc*/, int /*value*/)
{
}

HyperSrc** olkDocGetHyperSrcArray(const OLKDoc* /*doc*/)
{
    return {};
}

int olkDocGetPageStat(const OLKDoc* /*doc*/, int /*index*/)
{
    return {};
}

void olkDocSetPageStat(OLKDoc* /*doc*/, int /*index*/, int /*value*/)
{
}

uint32_t olkDocDefaultFeatures()
{
    return {};
}

uint32_t olkDocDefaultXFeatures()
{
    return {};
}

void olkDocSetFeatures(OLKDoc* /*doc*/, uint32_t /*features*/, uint32_t /*xFeatures*/)
{
}

void olkDocGetFeatures(const OLKDoc* /*doc*/, uint32_t* /*features*/, uint32_t* /*xFeatures*/)
{
}

int olkDocReadFeatures(const Prefs* /*prefs*/, uint32_t* /*features*/)
{
    return {};
}

int olkDocReadXFeatures(const Prefs* /*prefs*/, uint32_t* /*xFeatures*/)
{
    return {};
}

void olkReadFeatureBits(const Prefs* /*prefs*/, uint32_t* /*word*/, const OLKFeatureName* /*table*/, int /*count*/, const char* /*section*/)
{
}

int olkDocAnalysePages(OLKDoc* /*doc*/, int /*first*/, int /*last*/, OLKProgress* /*progress*/, float /*step*/)
{
    return {};
}

int olkDocCheckOverset(OLKDoc* /*doc*/)
{
    return {};
}

void olkDocSetPageCallbacks(OLKDoc* /*doc*/, OLKPageCallbacks* /*table*/)
{
}

void olkDocSetHooks(const OLKDocHooks* /*hooks*/)
{
}

int olkDocLoadAnnots(OLKDoc* /*doc*/)
{
    return {};
}

IChar* olkDocOutputText(OLKDoc* /*doc*/, OLKStyle* /*style*/, const IChar* /*text*/, int* /*length*/)
{
    return {};
}

IChar* olkDocOutputTextC(OLKDoc* /*doc*/, OLKStyle* /*style*/, const char* /*text*/, int* /*length*/)
{
    return {};
}

IChar* olkDocOutputBookmarks(OLKDoc* /*doc*/, OLKStyle* /*style*/, int* /*length*/, int /*asTree*/)
{
    return {};
}

int olkDocCountBookmarks(OLKDoc* /*doc*/)
{
    return {};
}

int olkDocOutputProForma(OLKDoc* /*doc*/, int /*id*/, OLKStyle* /*style*/)
{
    return {};
}
