// The structure tree of a tagged document, read at open and freed with the document.
#pragma once
#include "ipfobject.h"

struct IPStructTree;

// Builds the document's structure record at open; 0 or the error.
int ipDocLoadStructTree(IPDoc* doc);
void ipDocFreeStructTree(IPStructTree* tree);
