// The document's selection record.
#include "ipselect.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"

#include <cstdlib>

IPSelect* ipSelectCreate(IPDoc* doc)
{
    auto* select = static_cast<IPSelect*>(olkcalloc(sizeof(IPSelect), "IPSelect creation"));
    if (!select)
        return nullptr;
    select->doc = doc;
    return select;
}

void ipSelectFree(IPSelect* select)
{
    std::free(select);
}

void ipSelectUndoClear(IPSelect* select)
{
    (void)select;
}
