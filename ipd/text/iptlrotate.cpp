// Unrotation for editing: a chain's galleys are turned upright while the
// chain is laid out, and turned back afterwards.
#include "iptlgalley.h"

#include "iptline.h"

void ipTLChainUnrotate(TLine* line)
{
    (void)line;
}

void ipTLChainRerotate(TLine* line)
{
    (void)line;
}

void ipTLGalleyRerotate(IPPage* page, IPVis* galley)
{
    (void)page;
    (void)galley;
}
