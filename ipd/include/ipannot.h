// A page's annotations as the annotation layer keeps them: the page's Annots
// array, the entries of an annotation dictionary (rectangle, border, the
// program's IID label) and its action (type, URI, launch file, go-to
// destinations, the program's Flags and End integers).
//
// Every change marks the document modified, so that the next save (always a
// complete rewrite) writes it. Errors go to the thread's error slot; functions
// returning int answer 0 or the code.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct IPPage;
struct IPDoc;
struct IPDict;
struct IPName;

// Clears each annotation item of the page (a page that is deleted) through
// the handler the document layer (owner of the items) installs; nothing
// happens until one is installed. NULL removes the handler.
typedef void (*IPPageClearAnnotsProc)(IPPage* page);
void ipAnnotSetClearHandler(IPPageClearAnnotsProc handler);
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
// Removes the entry at index; a reference entry's object is deleted from the
// object table too unless keep is non-zero. 19 "Index for ipPageDeleteAnnot"
// outside 0 to count - 1.
int ipPageDeleteAnnot(IPPage* page, int index, int keep);
// Removes every entry, deleting the referenced objects; Annots stays, empty.
int ipPageDeleteAllAnnots(IPPage* page);
// Index of the entry that refers to the dictionary (references by the
// dictionary's own reference, direct entries by identity), or -1.
int ipPageFindAnnot(IPPage* page, IPDict* annot);

// A new indirect Link annotation <</Type /Annot /C [0 0 0] /H /I /Rect [l b r t]
// /Border [0 0 1] /Subtype /Link>>, on no page yet.
IPDict* ipDocCreateLinkAnnot(IPDoc* doc, const OLKRect* rect);
// A new indirect annotation of the kind (annotation kind codes: 1 Text, 2
// Link, 3 FreeText, 4 Square, 5 Ink, 6 Circle, 7 Line, 8 Polygon, 10 Popup, 11
// Widget, 12 Highlight, 13 Stamp, 14 StrikeOut, 15 Underline, 16 Caret, 17
// Squiggly; any other code is Text) with a new indirect Popup that is appended
// to the page's Annots. The annotation itself is not added to the page.
IPDict* ipDocCreateAnnotWithPopup(
    IPDoc* doc, IPPage* page, const OLKRect* rect, const OLKRect* popupRect, int open, int kind);
// The Subtype name of an annotation kind code ("Text" for an unknown code).
const char* ipAnnotKindSubtype(int kind);

// Entries. 35 with the operation's message for a NULL annotation.
// Border width: 0 and no dash without Border; the third item (an integer, a
// real cut to an integer, anything else or a short array reads 1); hasDash is
// 1 when the array has four items.
int ipAnnotGetBorderWidth(IPDict* annot, int* width, int* hasDash);
int ipAnnotSetBorderWidth(IPDict* annot, int width);
// C (absent: 0 0 0 without error; fewer than three items: 12 "Array too short
// for annot colour"). Setting writes three reals to C when which is non-zero,
// else to IC.
int ipAnnotGetColour(IPDict* annot, float* red, float* green, float* blue);
int ipAnnotSetColour(IPDict* annot, int which, float red, float green, float blue);
// R when present, else Rect; edges in the order stored (a rectangle stored
// upside down reads upside down). 14 when neither is a 4-number array.
int ipAnnotGetRect(IPDict* annot, OLKRect* rect);
int ipAnnotSetRect(IPDict* annot, const OLKRect* rect);
// A new Rect array, whatever R holds.
int ipAnnotPutRect(IPDoc* doc, IPDict* annot, const OLKRect* rect);
IPName* ipAnnotGetSubtype(IPDict* annot);
// Sets the icon Name and removes NM; NULL removes Name.
int ipAnnotSetName(IPDoc* doc, IPDict* annot, const char* name);
// Sets key to a string: the 8-bit (UTF-8) text, else the 16-bit text as a
// PDF text string; with neither the key is removed.
int ipAnnotSetText(IPDoc* doc, IPDict* annot, const char* text, const IChar* wtext, const char* key);
int ipAnnotDeleteKey(IPDict* annot, const char* key);
int ipAnnotSetOpen(IPDict* annot, int open);
// T and Contents as new strings (free()), or NULL.
char* ipAnnotGetAuthor(IPDict* annot);
IChar* ipAnnotGetAuthorW(IPDict* annot);
IChar* ipAnnotGetContentsW(IPDict* annot);
// Raster snapshot settings: the integers Format, Depth, Rez, Transparent.
// Reading leaves absent ones as they are and sets found when any was present.
int ipAnnotSetSnapshotSettings(IPDict* dict, int format, int depth, int resolution, int transparent);
int ipAnnotGetSnapshotSettings(
    IPDict* dict, int* format, int* depth, int* resolution, int* transparent, int* found);
// A line for lists (new, free()): a Stamp's "Name:", else with withSubtype
// "Subtype:", then a Link's URL or launch file, other kinds' Contents; every
// character below U+0020 removed. NULL for a NULL annotation.
IChar* ipAnnotGetSummary(IPDict* annot, int withSubtype);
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
int ipAnnotHasURL(IPDict* annot);
// Needs an existing A: backslashes become slashes; a file specification F
// gets both F and UF, otherwise A's F is the string. The getter gives A's F
// string, else the specification's UF, else its F (free()), or NULL.
int ipAnnotSetLaunchFile(IPDict* annot, const char* path);
char* ipAnnotGetLaunchFile(IPDict* annot);
int ipAnnotHasLaunchFile(IPDict* annot);
// The URL, else the launch file (free()), or NULL.
char* ipAnnotGetTarget(IPDict* annot);
// The annotation's own NewWindow: 0 absent, 1 true, 2 false; setting 0 removes it.
int ipAnnotGetNewWindow(IPDict* annot);
int ipAnnotSetNewWindow(IPDict* annot, int value);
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

// Icons of Text annotations. The icon name for drawing: Name without a
// leading "SB" or "SH" when it is a name the program ships a drawing for,
// else "Note"; an empty text for a NULL dictionary. The out buffer holds
// size bytes (at least 16 recommended). Never a name that could leave the
// icon folder.
void ipAnnotItemGetIconName(IPDict* annot, char* out, int size);
// 1 Note, 2 Comment, 3 Help, 4 Insert, 5 Key, 6 NewParagraph, 7 Paragraph;
// absent or unknown names count as 1.
int ipAnnotGetIconCode(IPDict* annot);
// 1 for a Text annotation whose Name is absent or one of the seven icons.
int ipAnnotHasStandardIcon(IPDict* annot);
// The seven icon names by code (1-7), NULL outside.
const char* ipAnnotIconName(int code);
// The 23 standard stamp names (index 0-22), NULL outside; the index of a name
// (a leading "SB"/"SH" dropped) or -1.
const char* ipAnnotStampName(int index);
int ipAnnotStampIndex(const char* name);
