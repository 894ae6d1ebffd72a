// A page's annotation items.
#include "ipannot.h"

void ipPageClearAnnots(IPPage* page)
{
    (void)page;
}
