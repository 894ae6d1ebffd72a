// Hyperlinks of a document as simple records: one list per page of where a
// link annotation is, what kind it is and where it goes, gathered once from
// the annotation items. A link to a place in the document also gets a link
// target on its destination page, so that output can write an anchor there.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKDoc;
struct IPDict;
struct HyperDest;

// Kinds of link.
enum {
    LINK_KIND_OTHER = 1,
    LINK_KIND_GOTO = 2, // a place in this document
    LINK_KIND_GOTOR = 3, // another PDF file
    LINK_KIND_URI = 4, // a web address
    LINK_KIND_LAUNCH = 5, // a file to open
};

// One link source of a page (allocation tag "HyperSrc").
struct HyperSrc {
    int32_t id; // GoTo: its target's id; URI/GoToR/Launch: a new target id; else 0
    int32_t page; // GoTo resolved: the destination page index; else the link's own page
    IPDict* annot; // the link annotation (the document's)
    int32_t kind; // LINK_KIND_*
    OLKRect rect; // the annotation's rectangle
    char* address; // owned: the web address (kind 4) or file name (3, 5), else null
    HyperDest* target; // kind 2: the target on the destination page (the document's)
    HyperSrc* next;
};

// Gathers every page's links the first time; later calls return 0 at once.
int olkDocGatherLinks(OLKDoc* doc);
int olkDocGatherPageLinks(OLKDoc* doc, int pageIndex);
int olkDocAddLinkSource(OLKDoc* doc, int pageIndex, IPDict* annotation);
void olkDocRemoveLinkSource(OLKDoc* doc, int pageIndex, IPDict* annotation);
void olkDocFreePageLinks(OLKDoc* doc, int pageIndex);
// Frees every page's list (the array of heads stays the document's).
void olkDocFreeLinks(OLKDoc* doc);
