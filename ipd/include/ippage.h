// The page tree of a document: walked once at open into the array of page
// references (one per page in reading order). Pages themselves are built later,
// when somebody asks for them.
#pragma once
#include "ipfobject.h"

struct OLKBuffer;

// Receives each page of a walk: the kid value as found in its parent's Kids (a
// reference, or a reference with object number 0 for a null kid). Non-zero
// stops the walk.
typedef int (*IPPageTreeCallback)(IPDoc* doc, IPObj* kid, void* data);

// Walks the tree at open: the page count (pages beyond /Count are dropped,
// fewer pages than /Count make the count smaller) and the page reference
// array. 0, or 3 "Page Tree Missing from Dictionary" when the document has no
// Pages node, or the walk's error.
int ipDocLoadPageTree(IPDoc* doc);
// One walk of the whole tree from the catalogue's Pages node with a new stamp.
int ipDocWalkPagesTree(IPDoc* doc, IPPageTreeCallback callback, void* data);
// Walks the tree below a node value. Every node entered gets the private entry
// Visited = stamp, so loops and shared nodes are entered once per walk; Pages
// nodes stored as arrays become dictionaries, nodes without Type count as Pages
// nodes, nodes of other types are skipped. The collector, when given, receives
// the reference of every intermediate node entered through a reference
// (olkBufferAppendPtr). 0 or the error code.
int ipPagesTreeWalk(IPDoc* doc, IPObj* node, OLKBuffer* collector, IPPageTreeCallback callback, int stamp,
    void* data);
