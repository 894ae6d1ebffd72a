// The in-memory PDF document: the record, its creation from a file (the header
// check, the cross-reference, the catalogue and the page tree, then the
// document-level structures), its release, and the modified flag.
//
// A document belongs to the thread that opened it: it reads that thread's
// settings and passwords and must be used and freed there, or on a worker the
// thread lent its record to (ipdLendRecord, ipd.h), while the owner makes no
// library call.
#pragma once
#include "ipdecrypt.h"
#include "ipfobject.h"

struct IPXRef;
struct IPObjArray;
struct IPPage;
struct IPSelect;
struct IPFont;
struct IPFontListEntry;
struct IPCollectionEntry;
struct IPStructTree;
struct IPImageData;
struct OLKBuffer;
struct FT_LibraryRec_;

// A file regenerated content streams are appended to, and its size.
struct IPContentStore {
    char* path;
    int64_t size;
};

// The document's lists (nodes in the document's arena, the newest first).
struct IPSourceDoc {
    IPDoc* doc; // a document opened as the source of inserted pages
    IPSourceDoc* next;
};
struct IPKeptPage {
    IPPage* page; // a page kept loaded by a page operation, released with the document
    IPKeptPage* next;
};

struct IPDoc {
    IPStream* fileStream; // the whole file; NULL for a document made in memory
    char* path; // the file opened (UTF-8, owned, any length); NULL for a document made in memory
    float version; // from the header
    int64_t headerOffset; // position of "%PDF-" in the file; every offset of the file counts from it
    IPXRef* xref;
    int repaired; // the cross-reference was rebuilt from a scan of the file
    char docId[20]; // 19 random letters: tells documents apart in imports
    IPObjArray* objects; // the loaded indirect objects
    OLKChain* arena; // holds every dictionary, array and string of the document
    IPParseContext* parseContext;

    // Pages: one reference per page in page order (0 marks a missing page
    // object), one slot per page (NULL while the page is not loaded). Both
    // arrays are on the heap with room for pageCapacity pages; page-list
    // operations replace them.
    uint32_t* pageRefs;
    IPPage** pages;
    int pageCount;
    int pageCapacity;
    uint8_t pageTreeChanged; // set when pages are reordered, inserted or deleted
    IPDict* catalog;

    // The security handler's records: what the file was read with, and what the
    // next save writes (both P 0xfffc while not encrypted).
    IPSecurity security;
    IPSecurity saveSecurity;

    // The font layer's records.
    void* fontChain; // the document's fonts
    IPFont* editFont; // the record the text editor draws with
    IPFont* markerFont; // marker characters of editable text, made on first use (iptlinsert.h)
    int unnamedFontCount; // fonts without a name so far (named UnnamedFont_<n>)
    void* fontTable;
    void* rawFonts; // the font programs read for the document's fonts (iprawfont.h)
    int nextGlyphRunId;
    int maxGIDLoaded; // MaxGID as loaded

    IPDict* namedStyles;
    // Named styles (ipstyle.h): the last number used for a generated Para
    // style name ("PStyle<n>"); set while pages are imported into the
    // document (galley ids read from their content are renewed); held at 1
    // while a kind's array of styles is walked.
    int pstyleCounter;
    uint8_t importingPages;
    uint8_t objectWalk;
    int serial; // tells the documents of one thread apart
    OLKBuffer* lists[3]; // lists kept for the text layers
    IPDict* cmapCache; // CMaps read by name: name to the CMap (one use each)
    IPParseContext* cmapContext; // the context CMap streams are read on, made on first use
    IPSelect* selection;

    IPSourceDoc* sourceDocs;
    IPKeptPage* keptPages;
    void* tempFiles; // files the document deletes when it is freed (ipDocAddTempFile)
    IPFontListEntry* docFontList; // the fonts of the document (font substitutes)
    int docFontCount;
    IPFontListEntry* installedFontList; // the machine's faces, kept once built
    int installedFontCount;
    IPStructTree* structTree;

    uint16_t changeNumber; // one more than the entries of the private change list
    uint16_t modified;
    uint16_t changeHighlight[2]; // start and end of the highlighted change ids
    int modificationSuspended; // while non-zero, ipDocSetModified does nothing
    int dropXFA; // the save leaves out the form's XFA (ipDocSetDropXFA)
    FT_LibraryRec_* freeType; // the opening thread's FreeType library

    IPPage** extraPages; // further loaded pages, released with the document
    int extraPageCount;

    // Portfolios: the members of this document, the initial member, the parent.
    IPCollectionEntry* collectionEntries;
    int collectionEntryCount;
    int initialEntry;
    IPDoc* parentCollection;

    int structureValid;
    int structureInvalidated;
    // The saved text box (the text layer's galley id, 0 for none) page analysis
    // is in: that of the last word appended to a line; words of another saved
    // box start a new line.
    uint32_t galleyNode;

    void* openAction;
    int pageMode;
    int hideToolbar;

    int showGrid;
    int showGuides;
    int snapToGrid;
    float gridSpacing;
    int gridDivisions;

    char** sortedStrings;
    int sortedStringCount;
    void* fontRecords;
    void* appearanceFonts; // fonts rebuilt field appearances drew in, with their codes (form layer)
    int fontRecordCount;
    void* imageCache; // decoded images kept for drawing
    void* ocrCorrection;
    IPDict* defaultTabs;
    IPArray* commonTabs; // scratch answer of ipTLSelectGetCommonTabs

    int targetLang;
    char docUid[200];

    char* comparePath; // owned; NULL when none
    IPDoc* compareDoc;
    int compareKeep;

    // The graphics layer's default ExtGState, made on first use (an indirect
    // dictionary of the document).
    IPDict* defaultExtGState;
    // The catalogue's CleanUp value while a save has it hidden (its type then
    // reads as a private value), and the type the restore gives back.
    IPObj* cleanUpHidden;
    uint8_t cleanUpHiddenType;

    // The parse context calculator functions run in (made on first use).
    IPParseContext* functionContext;
    // Image samples held on the heap: their bytes, and the records holding them.
    int64_t imageBytes;
    IPImageData* heldImages;
    // Optional content: the catalogue's /OCProperties once looked up, and a
    // count of the layer-state changes.
    IPDict* ocProperties;
    int layerChanges;
    // While pages of this document are extracted or inserted into another:
    // the page references an import may bring along (sorted), their count,
    // and whether the pages keep their Annots (extraction) or leave them to
    // the caller (insertion). NULL while no such operation runs.
    uint32_t* extractionList;
    int extractionCount;
    uint8_t extractionAnnots;

    // State the text, font and rendering layers keep on the document
    // (ipdocinfo.h's accessors).
    uint8_t hyphenationOff; // hyphenation switched off for the document's text
    uint8_t renderFlag; // set by the renderer, only ever to 1
    void* textSlot; // the text layer's slot and its count
    int textSlotCount;
    int textValue;
    int anonStyleStart; // first anonymous paragraph style still to process
    IChar** fontNames; // sorted unique font names (heap istr each, the array on the heap)
    int fontNameCount;
    void* fontCache; // the renderer's font cache (not owned)
    void* unicodeMap; // the Unicode font-map record (not owned)
    // Text lines: the tracked character (a one-character run) and whether the
    // position is after it; set while the page-analysis builder makes lines.
    void* trackedChar;
    uint8_t trackedAfter;
    uint8_t buildingTextLines;
    void* fontLookup; // the stored glyphs of drawn fonts (ipglyph.h), freed with the fonts

    // Resource pages (iprespage.h): the loaded pages, one use each, and
    // their count; NULL until first asked for and after removal.
    IPPage** resourcePages;
    int resourcePageCount;
    // The colour array (ipcolourarray.h): its entries (heap), their count and
    // the id given before the first entry; NULL until first built.
    struct IPColourEntry* colourEntries;
    int colourCount;
    int colourBaseId;
    // While a save runs: how many pages use each Resources dictionary and
    // each of their categories, counted once (ipDocCountResourceUses).
    void* resourceUses;
    // What the last save's page steps did: pages whose content was written
    // anew, and the indexes (heap array) of those among them whose content
    // read stopped at an error.
    int32_t regeneratedPages;
    int32_t* incompletePages;
    int32_t incompleteCount;
    // The temporary file (one of the document's) that regenerated content
    // streams are appended to, each stream over its own stretch; its size.
    char* contentStore;
    int64_t contentStoreSize;
    // Fonts given a fresh subset tag (ipFontRenameWithNewTag with logging):
    // IPFontRenameRecord entries, made on first use, and their count.
    OLKBuffer* renameLog;
    int renameCount;
    // The built-in fonts folder's catalogue (IPBuiltInFontList, ipdiscfont.h),
    // read on first use.
    void* builtInFonts;
    // The large installed font that stands in for fonts no other program
    // serves (IPRawFont), its file and its face name (heap; NULL until chosen).
    void* largeFallback;
    char* largeFallbackPath;
    char* largeFallbackName;
    // A changed form is written while the stream that places it is still
    // being written: each writer open at the same time appends to a store of
    // its own (the first is contentStore), so no stretch is written over.
    // contentWriters counts the writers open; nestedStores (heap, paths on
    // the heap) holds the stores of the writers after the first.
    int32_t contentWriters;
    int32_t nestedStoreCount;
    struct IPContentStore* nestedStores;
    // The UniFont record (IPUniFont, ipunifont.h): made when a font first
    // needs it, its file open until the document is freed.
    void* uniFont;
    // Set once the renderer has announced a shading kind it paints in grey.
    uint8_t shadingWarned;
    // The colour profiles of the document's ICCBased spaces, each read on
    // first use (ipColourGetProfile); freed with the document.
    void* colourProfiles;
};

// Opens a PDF file (UTF-8 path; NULL takes the application's active document):
// the header, the cross-reference (repaired when damaged), the catalogue, the
// page tree and the document-level structures. NULL on failure with the
// thread's error set (14 not a PDF, 29 wrong password, 24 unsupported
// encryption, the cross-reference or page-tree error otherwise); nothing of a
// failed attempt survives. An encrypted file is opened with the thread's user
// password (ipSetUserPassword).
IPDoc* ipDocCreate(const char* path);
// The open proper on a record made by ipDocCreate; the document or NULL.
IPDoc* ipDocOpen(IPDoc* doc, const char* path);
// Finds "%PDF-" in the first 50 lines of the file: the header offset and the
// version. 1, or 0 with error 14 "Not a PDF document - '%s'".
int ipDocCheckHeader(IPDoc* doc);
// A new document without a source file: arena, parse context, object table and
// cross-reference. NULL on failure with the error recorded.
IPDoc* ipDocCreateEmpty();
// Frees the document and the whole portfolio family it belongs to; NULL does nothing.
void ipDocFree(IPDoc* doc);
// 1 when the file opens (the document is freed again at once), else 0 with the thread's error.
int ipDocTryOpen(const char* path);

// The application tells the library how to find the file of its active
// document (used by ipDocOpen for a NULL path). NULL removes it.
typedef const char* (*IPActiveFileNameSource)();
void ipDocSetActiveFileNameSource(IPActiveFileNameSource source);
const char* getActivePdfFileName();

// Temporary files the document made for itself (regenerated content, font
// and ToUnicode files): deleted when the document is freed. Add copies the
// path (0, or 4 when out of memory); delete removes a registered file now and
// answers 1, and answers 0 for any path the document did not register.
int ipDocAddTempFile(IPDoc* doc, const char* path);
// Writes the bytes to a new temporary file registered with the document; its
// path goes into path (size at least 512). 0 or the error (16 the file could
// not be made, 22 written).
int ipDocWriteTempFile(IPDoc* doc, const void* data, size_t length, char* path, size_t size);
int ipDocIsTempFile(const IPDoc* doc, const char* path);
int ipDocDeleteTempFile(IPDoc* doc, const char* path);
void ipDocDeleteTempFiles(IPDoc* doc);
// Takes a registered path off the list; the file stays. 1 when it was listed.
int ipDocRemoveTempFile(IPDoc* doc, const char* path);

// Modified flag.
void ipDocSetModified(IPDoc* doc);
int ipDocIsModified(const IPDoc* doc);
void ipDocSetModifiedSuspended(IPDoc* doc, int value);
int ipDocIsModifiedSuspended(const IPDoc* doc);
void ipDocClearModified(IPDoc* doc);

// Accessors; 0 or NULL for a NULL document.
// The whole path the document was opened from; "" for a document made in memory.
const char* ipDocGetPath(const IPDoc* doc);
float ipDocGetVersion(const IPDoc* doc);
IPDict* ipDocGetCatalog(const IPDoc* doc);
// The catalogue's OCProperties names optional-content groups.
int ipDocHasOptionalContent(IPDoc* doc);
// The save-time permissions P.
int32_t ipDocGetPermissions(const IPDoc* doc);
IPSelect* ipDocGetSelection(const IPDoc* doc);
IPStructTree* ipDocGetStructTree(const IPDoc* doc);
int ipDocIsRepaired(const IPDoc* doc);
OLKChain* ipDocGetArena(const IPDoc* doc);
IPParseContext* ipDocGetParseContext(const IPDoc* doc);
// Empties the stacks of the document's parse context.
void ipDocResetParseContext(IPDoc* doc);

// Pages. The number of pages the document holds: once its page tree has been
// walked, the pages the walk found (never more than the root's /Count), so
// that every loop over pages is bounded by pages that exist whatever /Count
// claims; before that, the root's /Count. -1 when the document has no page
// and its tree has no root or no /Count.
int ipDocGetPageCount(IPDoc* doc);
// What the root of the page tree claims: /Count of the catalogue's Pages node;
// when a catalogue (Type Catalog) has none, the first Pages dictionary among
// the objects (ipDocFindPagesNode) becomes it. -1 when none is found or /Count
// is absent. Only the tree's walk and repairs take it; it counts no pages.
int ipDocGetPageTreeCount(IPDoc* doc);
IPObj* ipDocFindPagesNode(IPDoc* doc);
// The page reference of an index; 0 outside the page list.
uint32_t ipDocGetPageRef(IPDoc* doc, int index);
