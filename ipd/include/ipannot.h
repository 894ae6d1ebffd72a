// A page's annotations as the annotation layer keeps them: the page's Annots
// array, the entries of an annotation dictionary (rectangle, border, the
// program's IID label) and its action (type, URI, launch file, go-to
// destinations, the program's Flags and End integers).
//
// Every change marks the document modified, so that the next save (always a
// complete rewrite) writes it. Errors go to the thread's error slot; functions
// returning int answer 0 or the code.
#pragma once
#include "global/geometry/quad.h"

struct IPPage;
struct IPDoc;
struct IPDict;
struct IPName;

// Clears each annotation item of the page (a page that is deleted). The
// annotation layer keeps no items yet: nothing to clear.
void ipPageClearAnnots(IPPage* page);

// The page's Annots array.
// Number of entries (0 when absent, or when the page dictionary belongs to
// another document).
int ipPageGetAnnotCount(IPPage* page);
// The annotation dictionary at index (references resolved; NULL for an entry
// that is not a dictionary); 19 "Array index out of bounds" outside 0 to count - 1.
IPDict* ipPageGetAnnot(IPPage* page, int index);
// Appends a reference to the dictionary (made indirect when it is direct),
// creating Annots when the page has none.
int ipPageAddAnnot(IPPage* page, IPDict* annot);

// A new indirect Link annotation <</Type /Annot /C [0 0 0] /H /I /Rect [l b r t]
// /Border [0 0 1] /Subtype /Link>>, on no page yet.
IPDict* ipDocCreateLinkAnnot(IPDoc* doc, const OLKRect* rect);

// Entries. 35 with the operation's message for a NULL annotation.
int ipAnnotSetBorderWidth(IPDict* annot, int width);
// R when present, else Rect; edges in the order stored (a rectangle stored
// upside down reads upside down). 14 when neither is a 4-number array.
int ipAnnotGetRect(IPDict* annot, OLKRect* rect);
int ipAnnotSetRect(IPDict* annot, const OLKRect* rect);
IPName* ipAnnotGetSubtype(IPDict* annot);
// The IID label: an empty or NULL text removes it. The getter gives a new
// UTF-8 string (free()) or NULL.
int ipAnnotSetIID(IPDict* annot, const char* text);
char* ipAnnotGetIID(IPDict* annot);

// Actions.
// A new indirect action dictionary with S set to the type, stored as A; NULL on failure.
IPDict* ipAnnotAddAction(IPDict* annot, const char* type);
// The action type: A's S, or GoTo for an annotation with Dest and no A. NULL
// without a message for a NULL annotation; 35 "Not an annotation" for a Type
// other than Annot, 35 "Not a link annotation" without Type for a Subtype other
// than Link, 12 "Not a valid annot (no dest or action)".
IPName* ipAnnotGetActionType(IPDict* annot);
// Needs an existing A: a text with neither "://" nor "mailto:" gets "http://"
// in front. The getter gives a new string (free()) or NULL.
int ipAnnotSetURL(IPDict* annot, const char* url);
char* ipAnnotGetURL(IPDict* annot);
// Needs an existing A: backslashes become slashes; a file specification F
// gets both F and UF, otherwise A's F is the string. The getter gives A's F
// string, else the specification's UF, else its F (free()), or NULL.
int ipAnnotSetLaunchFile(IPDict* annot, const char* path);
char* ipAnnotGetLaunchFile(IPDict* annot);
// D of the existing A: [page /Fit], [page /XYZ x y zoom] or [page /FitR x1 y2
// x2 y1], page a reference to the page of that index; 19 for an index that is
// not a page of the document.
int ipAnnotSetDestFit(IPDoc* doc, IPDict* annot, int pageIndex);
int ipAnnotSetDestXYZ(IPDoc* doc, IPDict* annot, int pageIndex, const OLKPoint* point, float zoom);
int ipAnnotSetDestFitR(
    IPDoc* doc, IPDict* annot, int pageIndex, const OLKPoint* first, const OLKPoint* second);

// The program's integers of a Link annotation's action: Flags (0 when absent)
// and End (pages the box applies to from its own page; 1 when absent). 35
// "Invalid annotation type, not a link" for any other annotation; setting
// needs an existing A (12 "Not a valid annot (no dest or action)").
int ipAnnotGetActionFlags(IPDict* annot, int* flags);
int ipAnnotSetActionFlags(IPDict* annot, int flags);
int ipAnnotGetActionEnd(IPDict* annot, int* end);
int ipAnnotSetActionEnd(IPDict* annot, int end);

// The program's own stamps carry an integer under the stamp key (per thread;
// "OrlecStamp" until start-up replaces it, at most 99 bytes).
void ipSetStampKeyName(const char* name);
const char* ipGetStampKeyName();
// 1 for an annotation that carries the stamp key (the current name, or the
// default one a file from another installation carries).
int ipAnnotIsStamp(IPDict* annot);
