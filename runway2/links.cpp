// Stub: replaced by the work that builds it.
#include "runway2/links.h"
#include "global/core/diag.h"
#include "runway2/olkdoc.h"

int olkDocGatherLinks(OLKDoc*)
{
    return 0;
}
int olkDocGatherPageLinks(OLKDoc*, int)
{
    return 0;
}
int olkDocAddLinkSource(OLKDoc*, int, IPDict*)
{
    return 0;
}
void olkDocRemoveLinkSource(OLKDoc*, int, IPDict*) { }
void olkDocFreePageLinks(OLKDoc*, int) { }
void olkDocFreeLinks(OLKDoc*) { }
