// Fonts of pages added to a document.
#include "ipfontmerge.h"

int ipDocMergeFontList(IPPage* page, IPVis* first)
{
    (void)page;
    (void)first;
    return 0;
}
