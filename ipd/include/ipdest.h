// Destinations: a bookmark's, a link's or an action's destination resolved
// into a view destination record (page, fit, rectangle, zoom).
//
// A destination array names its page by reference; a named destination is
// looked up in the catalogue's Names /Dests tree (strings) or Dests
// dictionary (names), and, when it is not there, in the other one. A page
// dictionary that carries an action (A) is followed as that action; such
// chains stop after IP_DEST_MAX_STEPS steps with 14.
#pragma once
#include "global/geometry/viewdest.h"
#include "ipfobject.h"

#define IP_DEST_MAX_STEPS 8

// The destination of a link annotation: the record is cleared, its top and
// left set to -1; 14 "Subtype missing from annot dict" without Subtype.
int viewDestFromAnnot(IPDoc* doc, IPDict* annot, ViewDest* dest);
// The Dest (else D) entry of a bookmark or link, else its action A; 14
// "Destination missing from bookmark or hyperlink" when it has none. Sets
// kind 2. 0 or the error.
int viewDestFromItem(IPDoc* doc, IPDict* item, ViewDest* dest);
// A GoTo action's D; 14 for a missing S or D, and "Cannot deal with '%s'
// action" for any other action.
int viewDestFromAction(IPDoc* doc, IPDict* action, ViewDest* dest);
// An explicit destination [page /fit ...]: 3 "Destination invalid" for a
// missing page, 14 "Unexpected destination format" when the page is not a
// dictionary. The page index is -1 when the page is not one of the document's.
int viewDestFromArray(IPDoc* doc, IPArray* array, ViewDest* dest);
// A named destination (string or name); 3 when it cannot be found, 14 for
// a value of another type.
int viewDestFromName(IPDoc* doc, const IPObj* name, ViewDest* dest);

// The destination of a name given as bytes and length in the Names /Dests
// tree (the whole name, whatever its length); NULL with 3 when there is no
// tree or no such name.
IPObj* ipDocFindDestBytes(IPDoc* doc, const char* name, int length);

// The page index a destination value (an array, a name or string, or a
// dictionary with D) leads to; -1 when it leads to none (the error slot is
// left as it was). For listings.
int ipDestGetPageIndex(IPDoc* doc, const IPObj* dest);
