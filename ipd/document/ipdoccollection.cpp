// Portfolios: the members of a document are read at open. Nothing is read yet:
// every document opens as an ordinary one.
#include "ipdoccollection.h"

#include "ipdoc.h"

int ipDocLoadCollection(IPDoc* doc)
{
    (void)doc;
    return 0;
}

IPDoc* ipDocGetParentCollection(IPDoc* doc)
{
    return doc ? doc->parentCollection : nullptr;
}

void ipDocSetParentCollection(IPDoc* child, IPDoc* parent)
{
    if (child)
        child->parentCollection = parent;
}
