// The user's boxes and links: areas drawn on pages that steer conversion (a
// table, a picture, a zone, an order, a crop area …) and hyperlinks, stored in
// the PDF as Link annotations whose action type names the kind, with the
// program's "End", "Flags" and "IID" entries in the action. Each OLKDoc keeps
// its items in a list; the engine's own items (crop boxes) are joined behind
// every document's list through a join node.
#pragma once
#include "global/core/olktypes.h"
#include "global/files/range.h"
#include "global/geometry/quad.h"

struct IPName;
struct IPDict;
struct IPDoc;
struct OLKDoc;
struct OLKPage;
struct Runway;

// Destination kinds of a GoTo link (others write a Fit destination).
enum { OLK_DEST_XYZ = 2, OLK_DEST_FITR = 3 };

// End of a box that reaches the last page whatever the page count.
enum { OLK_ANNOT_END_LAST = 2147483647 };

struct OLKAnnot {
    IPName* subtype; // a box name, or "Link"; null only in the join node
    IPName* action; // GoTo, GoToR, URI or Launch for a "Link"; null for boxes
    OLKRange pages;
    OLKRect rect; // bottom below top
    int sourcePage;
    int destPage;
    int destKind;
    float destLeft;
    float destTop;
    float destRight;
    float destBottom;
    float destZoom;
    IPDict* annotation; // the annotation dictionary, once read or written
    char iid[100];
    char* target; // URI or file of a new link (owned)
    uint8_t fromPage; // read from its page's annotations, not added since
    OLKAnnot* next;
};

// Document level.
OLKAnnot* olkDocGetAnnots(OLKDoc* doc);
OLKAnnot* olkDocReadAnnotItems(Runway* engine, IPDoc* ipDoc);
OLKAnnot* olkAnnotJoinLists(OLKAnnot* list, OLKAnnot* engineList);
void olkDocAddAnnotItem(OLKDoc* doc, OLKAnnot* item);
void olkDocRemoveAnnotItem(OLKDoc* doc, OLKAnnot* item);
OLKAnnot* olkDocFindAnnotItem(OLKDoc* doc, IPDict* annotation);

// Making and changing items. Rectangles in zone order.
OLKAnnot* olkAnnotCreate(const char* subtype, const char* range, const OLKZoneRect* rect);
OLKAnnot* olkAnnotCreateForPages(IPName* subtype, const OLKRect* rect, int first, int last);
OLKAnnot* olkAnnotNew();
int olkAnnotAlter(OLKAnnot* item, const char* range, const OLKZoneRect* rect);
void olkAnnotSetIID(OLKAnnot* item, const char* text);
void olkAnnotSetTarget(OLKAnnot* item, const char* target);
void olkAnnotSetSourcePage(OLKAnnot* item, int page);
int olkAnnotGetSourcePage(const OLKAnnot* item);
void olkAnnotSetDest(OLKAnnot* item, int sourcePage, int destPage, int kind);
void olkAnnotSetDestRect(OLKAnnot* item, int sourcePage, int destPage, const OLKRect* rect);
void olkAnnotSetDestPoint(int sourcePage, int destPage, OLKAnnot* item, const OLKPoint* point, float zoom, int kind);
int olkAnnotWrite(OLKDoc* doc, OLKAnnot* item);

// Reading items.
void olkAnnotGetInfo(const OLKAnnot* item, IPName** subtype, OLKZoneRect* rect, const OLKRange** pages, int* flags);
IPDict* olkAnnotGetDict(const OLKAnnot* item);
const OLKRect* olkAnnotGetRect(const OLKAnnot* item);
const OLKRange* olkAnnotGetRange(const OLKAnnot* item);
const char* olkAnnotGetActionName(const OLKAnnot* item);
int olkAnnotIsEditable(const OLKAnnot* item);
int olkAnnotIsRunwaySubtype(const IPName* name);

// The page's link source (a HyperSrc, links.h) covering the item's rectangle;
// null for a null item or when none covers it.
void* olkAnnotFindLinkSource(OLKPage* page, OLKAnnot* item);
// For a GoTo item covered by a link source with a link target, that target's
// kind; 0 otherwise.
int olkAnnotGetTargetKind(OLKPage* page, OLKAnnot* item);

// Walking and freeing lists; the join node is never returned.
OLKAnnot* olkAnnotFindNext(OLKAnnot* item, const char* subtype, int page, int pageCount, OLKRect* rect);
OLKAnnot* olkAnnotNext(const OLKAnnot* item);
OLKAnnot* olkAnnotPrepend(OLKAnnot* list, OLKAnnot* item);
OLKAnnot* olkAnnotRemove(OLKAnnot* list, OLKAnnot* item);
OLKAnnot* olkAnnotFreeOne(OLKAnnot* item);
// Frees up to and including the first join node (the engine's items stay).
void olkAnnotFreeList(OLKAnnot* list);
