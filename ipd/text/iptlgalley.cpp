// Galley hooks of the page-object tree; the galley layer gives them their work.
#include "iptlgalley.h"

IPVis* ipTLGalleyCopy(IPPage* page, OLKChain* arena, IPVis* galley, int link)
{
    (void)page;
    (void)arena;
    (void)galley;
    (void)link;
    return nullptr;
}

int ipTLGalleyRelease(IPPage* page, IPVis* galley)
{
    (void)page;
    (void)galley;
    return 0;
}
