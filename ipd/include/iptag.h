// The structure tree of a tagged document, read at open and freed with the document.
#pragma once
#include "ipfobject.h"

struct IPStructTree;
struct IPPage;

// Builds the document's structure record at open; 0 or the error.
int ipDocLoadStructTree(IPDoc* doc);
void ipDocFreeStructTree(IPStructTree* tree);
// Records a tag (a name, or a properties dictionary's /TagName) as a key of
// the document's tag catalogue. No catalogue is kept yet: 0.
int ipDocAddTagName(IPStructTree* tree, const IPObj* tag);
// Links a properties dictionary with /MCID to its structure element. Nothing
// is linked until the structure tree is read.
void ipTagLinkMCID(IPPage* page, IPDict* properties);
