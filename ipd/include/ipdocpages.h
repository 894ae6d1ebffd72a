// The document's page list as a whole: page lookup, deleting, inserting,
// moving and extracting pages, joining files, new pages and page copies
// between documents, and the Pages tree written at save.
//
// - The page list is the document's page references and page slots (heap
//   arrays of IPDoc, with room for pageCapacity pages). An operation builds
//   new arrays, copies the entries in their new order, gives loaded pages
//   their new indices, installs the arrays, stores the new /Count in the
//   catalogue's Pages node and sets the page-tree changed flag; a failure
//   leaves the old list as it was. The Pages tree itself is rewritten only at
//   save (ipDocFlattenPageTree, ipDocRebuildPagesTree), flat: one node holding
//   every page, which takes over what it inherited.
// - Page numbers are 0-based. Ranges outside the document, a first page after
//   the last and a move target inside the moved block give 19.
// - Pages copied from another document (ipDocCopyPage) come without their
//   Annots (the caller handles annotations) and without Parent and B; they
//   take what they inherited (Resources, MediaBox, CropBox, Rotate) into
//   their own dictionary. While pages are copied from a source, references to
//   the source's other pages become null (ipdocmerge.h).
// - Sources of inserted pages stay open until the document is freed
//   (imported streams read their data from them): see ipdoclists.h.
#pragma once
#include "global/geometry/quad.h"
#include "ipfobject.h"

struct IPPage;
struct IPVis;
struct IPPageRotation;
struct IPPageCallbacks;

// ---------------------------------------------------------------------------
// The page arrays

// Installs page arrays (heap blocks the document takes over; NULL makes a
// zeroed array of the capacity) holding count pages; the arrays they replace
// are freed. 0 or 4.
int ipDocSetPageArrays(IPDoc* doc, uint32_t* refs, IPPage** pages, int count, int capacity);

// ---------------------------------------------------------------------------
// Lookup

// Stores /Count of the catalogue's Pages node; the thread's error (34 when
// none was recorded) when there is no Pages node or it has no /Count.
int ipDocSetPageCount(IPDoc* doc, int count);
// The index of a page reference in the page list, or -1.
int ipDocGetPageIndex(IPDoc* doc, uint32_t ref);
// The page dictionary of an index: 14 "ipDocGetPage: page dictionary" when
// the page has no object or it is no dictionary, 34 "Type missing from Page
// dictionary" without a Type name, 35 "Incorrect type for page dictionary"
// for another Type. NULL with the error.
IPDict* ipDocGetPageDict(IPDoc* doc, int index);
// The first page whose GIDArray holds the glyph-run id, or -1.
int ipDocFindPageByGlyphRun(IPDoc* doc, int id);
// The loaded page whose arena holds the address, or NULL.
IPPage* ipDocFindPageOwning(IPDoc* doc, const void* address);
// Copies the rotation record of a page into out; nothing for an index
// outside the list or a page that cannot be loaded.
void ipDocGetPageRotationInfo(IPDoc* doc, int index, IPPageRotation* out);
// 1 when the reference is a node of the Pages tree (the root or an
// intermediate node), else 0.
int ipDocIsPagesTreeRef(IPDoc* doc, uint32_t ref);
// Fills the rotation record from the page's rotation code and MediaBox
// (width and height swapped for 90 and 270); returns the code.
int ipPageComputeRotationInfo(IPPage* page, IPPageRotation* out);
// The 1-based position of an annotation among the page's Link annotations,
// its dictionary into *out; 0 when it is not a Link of the page.
int ipPageGetLinkIndex(IPPage* page, IPDict* annot, IPDict** out);

// ---------------------------------------------------------------------------
// Page-list operations

// Deletes pages first .. first + count - 1. A negative first does nothing; a
// range outside the list gives 19 "Bad pagenumber". The pages' widgets leave
// the AcroForm fields; a page dictionary and content stream that no remaining
// page uses are dropped from the object table (what else only they reached
// goes at the save's clean-up); the page records stay until the document is
// freed. 0 or the error.
int ipDocDeletePages(IPDoc* doc, int first, int count);
int ipDocDeletePage(IPDoc* doc, int index);
// Inserts pages first .. last of the PDF file at the path (-1 for either: the
// whole file) before or after page `position` (an empty document takes them
// as its pages); *firstInserted gets the index of the first new page. With
// markEdited the pages are read and marked edited. The source stays open
// with the document. 0, 31 when cancelled, 19 for a range or position
// outside the documents, or the error.
int ipDocInsertPages(IPDoc* doc, const char* path, int position, int before, int* firstInserted, int first,
    int last, int markEdited);
// The same from a document that is already open (it is not taken over).
int ipDocInsertPagesFrom(IPDoc* doc, IPDoc* source, int position, int before, int* firstInserted, int first,
    int last, int markEdited);
// Inserts a blank page before or after page `position` (19 "Invalid page
// number to insert new page" outside the list; an empty document takes it as
// its page), width × height points, or with width -1 the boxes of the
// reference page (page 0 when that is not loaded; 200 × 500 without any).
// It takes the reference page's rotation and the margins of the page before
// it. 0 or the error.
int ipDocInsertBlankPage(IPDoc* doc, int position, int before, int referenceIndex, float width, float height);
// Moves the block of count pages from first to just before (before = 1) or
// after page target; 19 for a block outside the list or a target inside it.
int ipDocMovePages(IPDoc* doc, int first, int count, int target, int before);
// Saves pages first .. first + count - 1 as a new PDF file (the document is
// left as it was): mode 0 pages, 1 and 2 a selection copied or extracted
// (progress texts). Links to pages not extracted become null; an edited page
// has its content written anew. 35
// "ipDocExtractPages" without a path or pages, 19 "Document only has %d
// pages" when the range passes the last page. 0 or the error.
int ipDocExtractPages(IPDoc* doc, const char* path, int first, int count, int mode, int strip,
    int serialiseOption, const IPPageCallbacks* callbacks);
// Saves the page as a new PDF file holding only the given objects (through
// ipDocExtractPages, as an edited page); the page's edit counter and no-draw
// marks are left as they were.
int ipPageExtractObjects(IPPage* page, const char* path, IPVis* const* objects, int count, int serialiseOption,
    const IPPageCallbacks* callbacks);
// A new document holding every page of the files in order (portfolios give
// their members' pages). A file that is not a PDF (an image file) becomes a
// page of its own showing its picture. Every 300 pages the result is saved to a temporary
// file and opened again, so that the sources can be freed. NULL with the
// error (31 when cancelled).
IPDoc* ipDocJoinFiles(const char* const* paths, int count, const char* fallbackPath, void* gstate, int markEdited);
// Places a page of another PDF file on a page: the placement is an
// IPPlaceSettings (ippageplace.h); option 0 the form way, else the object way.
// 0 or the error.
int ipDocPlacePage(IPDoc* doc, void* placement, int option);
// Places the first page of a file, fitted, on page 0 (firstPage) or on a new
// last page of 594 x 828; the CropBox becomes the placed box. An image file
// is inserted on that page as a new image fitted into its crop box.
int ipDocAddFileAsPage(IPDoc* doc, const char* path, int firstPage, void* gstate);
// Page index of another PDF file loaded into this document (in memory only);
// the source is kept open with the document. NULL with the error.
IPPage* ipDocLoadPageFromFile(IPDoc* doc, const char* path, int index, int invalidate);

// The pages first .. last (clipped to the document) as the document's
// extraction list, replacing any list it had: while it is set, copying from
// this document brings no page outside the list along (ipdocmerge.h). Only
// the pages being copied are listed, not every page: a link from one of them
// to another page would otherwise ship that page and what it shows. 0 or 4.
int ipDocImportPagesForExtraction(IPDoc* doc, int first, int last);
// Frees the document's extraction list (ipDocFree frees it too).
void ipDocEndExtraction(IPDoc* doc);

// Before a save when the page list changed: every page takes over what it
// inherited (Resources, MediaBox, CropBox, Rotate) and the old Pages nodes
// leave the object table; then one new Pages node holds every page. 0 or the
// error (a page that cannot be had ends the rebuild with its error).
int ipDocFlattenPageTree(IPDoc* doc);
int ipDocRebuildPagesTree(IPDoc* doc);

// ---------------------------------------------------------------------------
// New pages and page copies

// Inserts the page's dictionary reference at an index of the page list (the
// arrays grow by doubling), gives the page that index and its slot, and marks
// the page list changed. 0 or the error.
int ipDocInsertPageRef(IPDoc* doc, IPPage* page, int index);
// A new page of the document (not in the page list yet): an indirect page
// dictionary with an empty Resources dictionary and MediaBox and CropBox
// [0 0 612 792]; one use. NULL with the error.
IPPage* ipPageCreateBlank(IPDoc* doc);
// Writes the page's MediaBox and CropBox and a copy of its resources into its
// page dictionary. 0 or the error.
int ipPageStoreBoxes(IPPage* page);
// Copies a page of another document into this one (its dictionary and what
// it reaches, inherited attributes taken into the copy) and builds its page
// record, with one use and the source page's index. Without keep the copied
// dictionary leaves the object table (the page lives in memory only). The
// document's version becomes the higher of the two. NULL with the error.
IPPage* ipDocCopyPage(IPDoc* doc, IPDoc* source, IPPage* sourcePage, int keep);
// Loads page n of the source, copies it (remembering the source page's
// reference) and releases the source page.
IPPage* ipDocCopyPageByIndex(IPDoc* doc, IPDoc* source, int n, int keep);

// ---------------------------------------------------------------------------
// Hooks of other layers the page operations call

// Removes the page's widget annotations from the AcroForm field tree (the
// fields left without widgets go too). 0 or the error.
int ipDocDeleteWidgetsForPage(IPDoc* doc, IPPage* page);
