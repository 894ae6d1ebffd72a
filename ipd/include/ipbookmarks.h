// The document outline (bookmarks): the catalogue's Outlines root and its
// items, linked through First, Last, Next, Prev and Parent, each with a Title
// and a destination (Dest, or an action A).
//
// - Items are passed as IPObj pointers to dictionary values; an absent item
//   is the shared null value (ipObjGetNull). New items are indirect
//   dictionaries, so the links between them are references.
// - Every walk over the tree (listing, finding by title, recounting, finding
//   the last sibling, the checks of a move) is iterative: it stops at an item
//   it has met already and below IP_OUTLINE_MAX_DEPTH levels, since real
//   files hold outlines whose First, Next or Parent links form cycles.
// - After a structural change the tree is recounted: every item with
//   children gets Count = the number of its descendants (positive: shown
//   open), the root Count = the number of all items. A change marks the
//   document modified.
#pragma once
#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "ipfobject.h"

#define IP_OUTLINE_MAX_DEPTH 64
#define IP_BOOKMARK_TITLE_SIZE 200

// One item of a listing, in depth-first order (depth 0 for the top level).
struct IPOutlineItem {
    IPDict* item;
    IPDict* parent; // the item (or root) it was reached from
    int depth;
};

// ---------------------------------------------------------------------------
// Reading

// The catalogue's Outlines dictionary value (a stream's value when it is one),
// else the null value.
IPObj* ipDocGetOutlines(IPDoc* doc);
// First, Last, Next of an item, Parent of an item: the dictionary value or the null value.
IPObj* ipOutlineGetFirst(const IPObj* item);
IPObj* ipOutlineGetLast(const IPObj* item);
IPObj* ipOutlineGetNext(const IPObj* item);
IPObj* ipBookmarkGetParent(const IPObj* item);
int ipBookmarkHasChildren(const IPObj* item);
// The Title as a new heap istr; NULL without one; 35 "Dictionary expected in
// ipBookmarkGetiTitle" for a value that is no dictionary.
IChar* ipBookmarkGetiTitle(const IPObj* item);
// The Title as UTF-8 in a buffer of IP_BOOKMARK_TITLE_SIZE bytes, cut at a
// whole character; "" without one. Returns the buffer.
char* ipBookmarkGetTitleUTF8(const IPObj* item, char* buffer);
// The private mark the bookmark pane keeps per item (never saved); 0 when absent.
int ipBookmarkGetVisited(const IPObj* item);
int ipBookmarkSetVisited(const IPObj* item, int value);
// The items of the outline in depth-first order, each once; a new heap array
// (free()) with the count; NULL (count 0) without an outline or items.
IPOutlineItem* ipDocListOutline(IPDoc* doc, int* count);
// The items whose UTF-8 title equals the text ignoring case, depth-first (the
// children of a match are not searched): a new heap array of item values
// (free()); NULL with count 0 when none.
IPObj* ipBookmarkFindByTitle(IPDoc* doc, const char* title, int* count);

// ---------------------------------------------------------------------------
// Changing (0 or the error unless noted)

// Adds an item at the end of the top level whose Dest is [page /XYZ left top
// zoom]; the root is made when the document has none. The new item or NULL.
IPObj* ipBookmarkAdd(IPDoc* doc, const IChar* title, int pageIndex, const OLKRect* rect, float zoom);
// Replaces the Title (UTF-16BE with a byte-order mark; units 0xFFFB dropped).
int ipBookmarkRename(IPDoc* doc, const IPObj* item, const IChar* title);
// Unlinks the item with its subtree; deleting the only item removes the outline.
int ipBookmarkDelete(IPDoc* doc, const IPObj* item);
// after = 1: the item goes right after the target, at its level; after = 0:
// it becomes the target's last child (nothing when it is already the
// target's child). 12 when the target is the item or lies inside its subtree.
int ipBookmarkMove(IPDoc* doc, const IPObj* item, const IPObj* target, int after);
// Copies the other document's outline in as one item titled "Bookmarks from
// <file name>": destinations on the pages already copied from it lead to
// those copies, others become null. Nothing without an outline.
int ipDocImportBookmarks(IPDoc* doc, IPDoc* other);

// Building blocks.
IPObj* ipBookmarkAddChild(IPDoc* doc, const IPObj* parent, const IPObj* item);
IPObj* ipBookmarkAppendSibling(IPDoc* doc, const IPObj* item, const IPObj* added);
IPObj* ipBookmarkCreateFirstChild(IPDoc* doc, const IPObj* item);
IPObj* ipDocCreateOutlineRoot(IPDoc* doc);
int ipDocCreateOutlines(IPDoc* doc, const IPObj* item);
int ipDocSetOutlines(IPDoc* doc, const IPObj* root);
int ipBookmarkSetTitleAndDest(
    IPDoc* doc, const IPObj* item, const IChar* title, const OLKRect* rect, int pageIndex, float zoom);
// Sets the item's Last to its last child (removes it when it has none).
int ipBookmarkFixLast(const IPObj* item);
IPObj* ipBookmarkGetLastSibling(const IPObj* item);
int ipOutlineRecount(IPDoc* doc, const IPObj* root);
