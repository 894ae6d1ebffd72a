// Resource pages: pages kept in the private dictionary, outside the page tree
// (never shown, printed or counted), that hold resources, above all fonts that
// text editing can use. "ResourcePage" is one page dictionary, or an array of
// page references whose length "NumResPages" gives.
//
// - Loaded once at open (one use each), freed with the document.
// - At most IP_MAX_RESOURCE_PAGES are loaded: a larger NumResPages opens the
//   document without resource pages (28 recorded); a NumResPages beyond the
//   array loads the array's pages.
// - Removing them takes the keys out of the private dictionary: the save then
//   leaves out what only they reached, while objects that pages of the page
//   tree also use (fonts put into edited text) stay.
#pragma once
#include "ipfobject.h"

struct IPPage;
struct IPFont;
struct IPPageCallbacks;

#define IP_MAX_RESOURCE_PAGES 1000

// The loaded resource pages and their count; NULL (count 0) when the document
// has none or they cannot be loaded; *error is set when a page failed to load.
IPPage** ipDocGetResourcePages(IPDoc* doc, int* count, int* error);
// Whether the private dictionary has a ResourcePage dictionary or array.
int ipDocHasResourcePages(IPDoc* doc);
// Whether the dictionary is that of a loaded resource page.
int ipDocIsResourcePageDict(IPDoc* doc, IPDict* dict);
// Replaces the resource pages by copies of every page of the PDF file. 35
// "Invalid source document" without a document; else 0 or the failing step's error.
int ipDocSetResourcePages(IPDoc* doc, const char* path);
// Removes the resource pages (and the font lists and colour array built with
// them). 0 or the error.
int ipDocRemoveResourcePages(IPDoc* doc);
// Writes the resource pages as the pages of a new PDF file: 35
// "ipDocExtractPages" without a document or path, 35 "No resource page in
// document" without resource pages; else 0 or the save's error.
int ipDocExtractResourcePages(IPDoc* doc, const char* path, const IPPageCallbacks* callbacks);
// Whether text editing may use a font: 1 when the document has no resource
// pages, when the font is a system font (OffDisc) or one of the resource
// pages' fonts; else 0.
int ipDocFontUsable(IPDoc* doc, IPFont* font);
// The font to edit with in place of a font: a resource page's font of the
// same family (found 1), else the font itself (found 0).
IPFont* ipDocFindResourceFont(IPFont* font, IPDoc* doc, int* found);
// Releases the loaded pages (the document's release).
void ipDocFreeResourcePages(IPDoc* doc);
