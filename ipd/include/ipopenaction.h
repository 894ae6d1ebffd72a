// The open action and page mode of a document: the view a reader opens it
// at (the catalogue's OpenAction, a destination array or a GoTo action) and
// the pane it shows (PageMode).
//
// Page-mode codes: 0 none, 1 UseOutlines, 2 UseThumbs, 3 UseAttachments,
// 4 UseOC. The open action's kind is its fit code: 1 Fit, 2 XYZ, 4 FitBH,
// 5 FitH (ViewDest's codes).
#pragma once
#include "global/geometry/viewdest.h"
#include "ipfobject.h"

// At open: the open action, then PageMode (1, 2 and 4 recognised) and
// ViewerPreferences /HideToolbar into the document. 0.
int ipDocLoadPageMode(IPDoc* doc);
// Reads the open action into the document's record: an array, or a GoTo
// action's destination; other actions and destinations that cannot be read
// leave no record. 0, or the thread's error for an action without S.
int ipDocLoadOpenAction(IPDoc* doc);
// The open action's record (NULL when none), and the page mode read at open.
const ViewDest* ipDocGetOpenAction(const IPDoc* doc);
int ipDocGetPageMode(const IPDoc* doc);
int ipDocGetHideToolbar(const IPDoc* doc);
// Page index (-1 when the destination's page is not a page of the
// document), kind, zoom (for XYZ only) and the PageMode code; without a
// record 0, 0, 1.0.
void ipDocGetOpenActionInfo(IPDoc* doc, int* page, int* kind, float* zoom, int* pageMode);
// Makes the open action a GoTo action to the page with the kind's view
// ([page /Fit], [page /FitBH -32768 null null], [page /FitH -32768 null null]
// or [page /XYZ -32768 -32768 zoom]) and sets PageMode (0 removes it). 0, 31
// when both were as asked already, 19 for a page outside the document.
int ipDocSetOpenAction(IPDoc* doc, int page, float zoom, int kind, int pageMode);
// Frees the record (the document's release).
void ipDocFreeOpenAction(IPDoc* doc);
