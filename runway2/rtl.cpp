// Right-to-left pages: word re-ordering, galley re-sorting and Latin runs.
#include "runway2/rtl.h"

int reorderPageWords(OLKPage* page)
{
    (void)page;
    return 0;
}

int resortGalleyWords(OLKPage* page)
{
    (void)page;
    return 0;
}

int adjustLatinWords(OLKPage* page)
{
    (void)page;
    return 0;
}

int mirrorChar(IChar unit, IChar* out)
{
    (void)unit;
    (void)out;
    return 0;
}

void mirrorText(IChar* text)
{
    (void)text;
}

void reverseText(IChar* text)
{
    (void)text;
}

int isLatinDominant(const IChar* text)
{
    (void)text;
    return 0;
}

void reverseWordText(WordRecord* word)
{
    (void)word;
}
