// Portfolios: a document whose catalogue has a Collection dictionary and
// whose embedded files (the whole Names /EmbeddedFiles name tree, Kids
// included) are its members. Opening reads the members into entries of the
// parent document, sorted as the Collection's Sort says; a member's file is
// extracted to a temporary file when it is first needed (never at open), and
// a PDF member opens as a child document linked to its parent. Saving a
// portfolio writes every opened PDF member back into its embedded file first
// (szCollection). Adding, deleting and moving members write one flat Names
// array at the root of the name tree, sorted by the private integer field
// OrlecSort of each member's collection item.
//
// Member names are UTF-8, cut to 511 bytes at a character boundary; they are
// never used as paths: an extracted member is a temporary file named by the
// library, with the member's extension only when it is 1 to 8 letters and digits.
#pragma once
#include "ipfobject.h"

struct IPPageCallbacks;

// One member of a portfolio.
struct IPCollectionEntry {
    uint8_t kind; // 0 no extension, 1 PDF, 2 image, 3 audio or video, 4 other
    char name[512];
    char* docPath; // owned paths of any length; NULL until the member is extracted
    char* extractedPath;
    IPDict* fileSpec;
    IPDict* collectionItem;
    void* sortContext;
    IPDoc* child; // the member's document once opened
    int32_t changed;
};

// Loads the members at open (a document without Collection has none). A
// member that cannot be read leaves the document without members and the
// error on the thread. 0 or the error.
int ipDocLoadCollection(IPDoc* doc);
// Frees the members (their documents included) with the document.
void ipDocFreeCollection(IPDoc* doc);

int ipDocIsCollection(const IPDoc* doc);
IPCollectionEntry* ipDocGetCollectionEntries(IPDoc* doc, int* count);
int ipDocGetEntryCount(const IPDoc* doc);
// The member the Collection's D names (0 when none).
int ipDocGetInitialEntry(const IPDoc* doc);
IPDoc* ipDocGetParentCollection(IPDoc* doc);
void ipDocSetParentCollection(IPDoc* child, IPDoc* parent);
// Of a member document: its name (NULL when not a member) and index (-1).
const char* ipDocGetCollectionName(IPDoc* child);
int ipDocGetCollectionIndex(IPDoc* child);
// The index of the entry of the document's parent with this name, or -1.
int ipDocFindEntryByName(IPDoc* doc, const char* name);
// The file a member opens from (a PDF member's extracted file; for others a
// placeholder document), extracting it on first use. NULL with the error.
const char* ipDocGetEntryDocPath(IPDoc* doc, int index);
// The member's own file (for kinds other than PDF), extracted on first use.
const char* ipDocGetEntryFilePath(IPDoc* doc, int index);
// The member's document, opened from its file and linked to the parent on
// first use. NULL with the error.
IPDoc* ipDocGetMember(IPDoc* doc, int index);
// The member after this one (after the last: the first).
IPDoc* ipDocGetNextMember(IPDoc* child);
// A member's page count (a member that is not open is opened and freed again); 0 on failure.
int ipDocGetEntryPageCount(IPDoc* doc, int index);
// The members' pages (of the parent when a member is given); the document's
// own count when it has no members.
int ipDocGetTotalPageCount(IPDoc* doc);
int ipDocIsAnyMemberModified(IPDoc* doc);
void ipDocMarkPdfMembersChanged(IPDoc* doc);
// Prepares the cover document for saving after its members were changed in
// place: every opened PDF member is marked changed (the save writes it back
// into its embedded file) and the cover modified. 0, or 24 for a document
// that is not a portfolio.
int ipCollectionPrepareSave(IPDoc* doc);
void ipDocSetMembersChanged(IPDoc* doc, int value);
// The Names array at the root of the EmbeddedFiles name tree, or NULL.
IPArray* ipDocGetEmbeddedNames(IPDoc* doc);
IPDict* ipDocGetCollectionSort(IPDoc* doc);
// The decoded size of a member's embedded file; -1 when it cannot be read.
int64_t ipDocGetEntrySize(IPDoc* doc, int index);

// Extracts an embedded file (a reference to its stream) into a new temporary
// file of the document named with the extension (dropped unless 1 to 8
// letters and digits): a new heap path, NULL with 35 "Unexpected embedded
// file type" for anything but a stream, or the read's error.
char* saveEmbeddedFileStream(IPDoc* doc, uint32_t ref, const char* extension);
int ipFileTypeSupported(const char* extension);
// "application/pdf" and the like; "" for an unknown extension.
const char* ipFileMimeType(const char* extension);

// A new portfolio made from the template document at templatePath and the
// files (PDF files, the members of portfolios among them, and files of the
// supported types; other files are skipped). NULL with the error.
IPDoc* ipDocCreateCollection(const char* const* paths, int count, const char* templatePath);
// Adds files as members (merged by name). 0 or the error (the old members stay).
int ipDocAddToCollection(IPDoc* doc, const char* const* paths, int count);
// Removes a member: 19 "bad index for ipDocDeletePortfolio" outside 0 .. count - 1.
int ipDocDeletePortfolio(IPDoc* doc, int index);
// Moves a member before (before = 1) or after another; 19 outside the members.
int ipDocMoveCollectionEntry(IPDoc* doc, int index, int target, int before);
// Saves a portfolio: each opened PDF member is saved to a temporary file and
// becomes its member's embedded file, then the parent is saved. 0 or the error.
int szCollection(const char* path, IPDoc* parent, int plain, int batch, int noSubset, int subsetOption,
    const IPPageCallbacks* callbacks);
