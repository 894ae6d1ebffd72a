// Placeholder bodies: the work behind these declarations is being built.
#include "runway2/collect.h"

int collectPageWords(OLKPage* page, float span)
{
    (void)page;
    (void)span;
    return 0;
}

void collectWord(OLKPage* page, WordRecord* word)
{
    (void)page;
    (void)word;
}

void splitDistantLines(OLKPage* page)
{
    (void)page;
}

int closeGalley(OLKPage* page)
{
    (void)page;
    return 0;
}

int lineEndsWithHyphen(const IChar* text, const char* fontName)
{
    (void)text;
    (void)fontName;
    return 0;
}

int sortPagePictures(OLKPage* page)
{
    (void)page;
    return 0;
}

void markCoveredPictures(OLKPage* page)
{
    (void)page;
}

void removeDeletedPictures(OLKPage* page)
{
    (void)page;
}

int countPagePictures(const OLKPage* page)
{
    (void)page;
    return 0;
}

int olkPageGetWidgetList(OLKPage* page)
{
    (void)page;
    return 0;
}
