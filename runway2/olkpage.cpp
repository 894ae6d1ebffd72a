// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/olkpage.h"

OLKPage* olkPageCreate(OLKDoc* /*doc*/, int /*index*/)
{
    return {};
}

int olkPageFree(OLKPage* /*page*/)
{
    return {};
}

void olkPageUse(OLKPage* /*page*/)
{
}

void olkPageUnuse(OLKPage* /*page*/)
{
}

int olkPageGetUseCount(const OLKPage* /*page*/)
{
    return {};
}

int olkPageIsStale(const OLKPage* /*page*/)
{
    return {};
}

int olkPageIsAnalysed(OLKPage* /*page*/)
{
    return {};
}

void olkPageResetAnalysis(OLKPage* /*page*/)
{
}

int olkPageEnsureAnalysed(OLKPage* /*page*/)
{
    return {};
}

IPPageRotation* olkPageGetQuadSpace(const OLKPage* /*page*/)
{
    return {};
}

void olkPageTransformRect(const OLKPage* /*page*/, OLKZoneRect* /*rect*/)
{
}

void olkPageTransformPoint(const OLKPage* /*page*/, float* /*x*/, float* /*y*/)
{
}

int olkPageGetRotation(const OLKPage* /*page*/)
{
    return {};
}

OLKRect* olkPageGetCropBox(OLKPage* /*page*/)
{
    return {};
}

void olkPageSetCropBox(OLKPage* /*page*/, const OLKRect* /*rect*/)
{
}

void olkPageGetBoxes(const OLKPage* /*page*/, OLKZoneRect* /*crop*/, OLKZoneRect* /*media*/)
{
}

void olkPageSetBoxes(OLKPage* /*page*/, const OLKRect* /*crop*/, const OLKRect* /*media*/)
{
}

void olkPageSetGeometry(OLKPage* /*page*/)
{
}

int olkPageRotate(OLKPage* /*page*/, int /*degrees*/)
{
    return {};
}

int olkPageUpdateGeometry(OLKPage* /*page*/, IPPage* /*ipPage*/)
{
    return {};
}

void olkPageSetProgressShare(OLKPage* /*page*/, float /*share*/)
{
}

int olkPageCountTableBoxes(OLKPage* /*page*/)
{
    return {};
}

int olkFontNameCompare(const char* /*a*/, const char* /*b*/)
{
    return {};
}

int olkFontNameSameFamily(const char* /*a*/, const char* /*b*/)
{
    return {};
}
