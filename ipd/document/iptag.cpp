// The structure tree. Not read yet: a document opens without a structure
// record, tagged or not.
#include "iptag.h"

int ipDocLoadStructTree(IPDoc* doc)
{
    (void)doc;
    return 0;
}

void ipDocFreeStructTree(IPStructTree* tree)
{
    (void)tree;
}

int ipDocAddTagName(IPStructTree* tree, const IPObj* tag)
{
    (void)tree;
    (void)tag;
    return 0;
}

void ipTagLinkMCID(IPPage* page, IPDict* properties)
{
    (void)page;
    (void)properties;
}
