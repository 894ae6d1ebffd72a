// Decoration hooks of the page-object tree; the decoration layer gives them their work.
#include "iptldecorate.h"

void* ipTDCopy(OLKChain* arena, void* decoration)
{
    (void)arena;
    return decoration;
}

int ipTLDecoratePage(IPPage* page, IPVis* first, IPVis* end)
{
    (void)page;
    (void)first;
    (void)end;
    return 0;
}
