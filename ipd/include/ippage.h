// Pages: the page record (IPPage) and everything the library does with a page
// as a whole.
//
// - The page tree: walked once at open into the array of page references (one
//   per page in reading order). Pages are built later, when somebody asks for
//   them (ipDocLoadPage), and their content is read into the display list only
//   when somebody first asks for an object of the page (ipPageGetFirstVisObj).
// - The record: resources (a Resources dictionary of its own, copied from an
//   inherited one when the page has none), the four boxes with inheritance
//   applied, the rotation and its IPPageRotation record, and the working state
//   of the interpreter, the graphics layer, the text layer and the renderer.
// - Loading and release: every ipDocLoadPage is paired with one ipPageRelease;
//   the last release frees an unedited page. An edited page stays in memory
//   until its document is freed. ipDocGetPage takes no use.
// - The display list: the tree of IPVis objects (ipvisual.h) under the page's
//   list head, and the page-level operations on it (walks, bounds, hit tests,
//   no-draw marks, deletion, galleys).
//
// Guides, grid and margins are in ipguides.h.
#pragma once
#include "global/geometry/quad.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipvisual.h"

struct IPPathSegment;
struct IPDict;
struct IPArray;
struct IPDoc;
struct IPName;
struct IPParseContext;
struct IPSelect;
struct IPStream;
struct OLKBuffer;
struct OLKChain;
struct Galley;

#define IP_PAGE_RESOURCE_STACK_MAX 50
// The list head of a page record carries these marks (no object made by
// ipVisCreate can), so that the page of a top-level object can be found.
#define IP_PAGE_HEAD_SERIAL 0xFFFFFFFFu
#define IP_PAGE_HEAD_EXTGSTATE_TOP (-2)
#define IP_PAGE_MC_STACK_MAX 256
#define IP_PAGE_GROUP_STACK_MAX 1024
#define IP_PAGE_HIT_AREAS 22
// Page-tree levels followed, up through Parent or down through Kids: deeper
// trees do not occur (a save takes one as damaged), and a chain that loops
// ends there.
#define IP_PAGE_TREE_MAX_LEVELS 256

// One open group while a page is read, with the graphics-state depth at which it closes.
struct IPOpenGroup {
    IPVis* group;
    int32_t depth;
    int32_t privateMark; // opened by the program's group mark: only its end closes it
};

// An annotation hit area of the page (kept by the annotation layer).
struct IPPageHitArea {
    OLKRect rect;
    int32_t value;
};

struct IPPage {
    int32_t pageIndex; // 0-based; kept current when pages are inserted or deleted before it
    IPDoc* doc;
    IPDict* dict; // the page dictionary
    IPDict* resources; // the page's own Resources dictionary
    IPArray* galleyIds; // GIDArray, or NULL
    IPArray* fieldIds; // FIDArray, or NULL
    // Form XObject and pattern dictionaries being read or drawn, whose
    // Resources are searched before the page's own.
    IPDict* resourceStack[IP_PAGE_RESOURCE_STACK_MAX];
    int32_t resourceTop; // -1 when empty

    // Boxes with inheritance applied: the CropBox lies inside the MediaBox, the
    // BleedBox and TrimBox inside the CropBox (the CropBox when absent).
    OLKRect mediaBox;
    OLKRect cropBox;
    int32_t hasBleedBox;
    OLKRect bleedBox;
    int32_t hasTrimBox;
    OLKRect trimBox;
    uint8_t rotationCode; // 0, 1, 2, 3 for 0, 90, 180, 270 degrees
    IPPageRotation* rotation; // owned; rebuilt whenever the rotation changes

    IPParseContext* parseContext; // owned

    // Graphics state while the content is read.
    IPGState gstate;
    // Saved states (q / Q): grown on demand up to IP_GSTATE_STACK_MAX, so a
    // page whose content nests little does not carry room for the deepest.
    IPGState* gstateStack;
    int32_t gstateCapacity;
    int32_t gstateDepth; // 0 when empty
    IPMatrix baseMatrix; // the matrix the graphics state starts from
    // The snapshot of the ExtGState stack last handed to an object (shared by
    // the next one while the stack does not change).
    IPDict** extGStateCache;
    int32_t extGStateCacheTop;

    // The path under construction: a holder whose next is the first segment,
    // the tail (the holder while empty) and the open-subpath flag.
    IPPathSegment* pathHolder;
    IPPathSegment* pathTail;
    uint8_t pathOpen;
    // The clip a W or W* asked of the current path (its painting code, 0 for
    // none): it takes effect after the path's painting operator.
    uint8_t pathClip;

    uint8_t parsed; // the content has been read into the display list
    uint8_t linesBuilt; // the text layer's lines exist
    uint8_t renderMark; // kept by the renderer
    int32_t editCount; // 0: unchanged since load or the last save
    int32_t editCountAtLineBuild;
    uint16_t changeCount; // raised by the path and placement code and the page view
    uint16_t stylesMark; // content named a paragraph style
    int32_t placementWord; // kept by page placement
    char* contentFile; // regenerated content stream (temporary file; owned path, NULL when none)
    char* contentFile2;
    int32_t redactionCount;
    int32_t textClipCount;

    // The display list: head's next is the first object; lastVis the last at top level.
    IPVis head;
    IPVis* lastVis;
    OLKChain* arena; // 256 KB blocks: every object and page-local PDF value
    OLKChain* textArena; // 16 KB blocks: text lines
    OLKChain* scratchArena; // 1 KB blocks

    // Groups opened and not yet closed while the content is read.
    IPOpenGroup groupStack[IP_PAGE_GROUP_STACK_MAX];
    int32_t groupDepth; // -1 when none is open
    int32_t mcStack[IP_PAGE_MC_STACK_MAX];
    int32_t mcTop; // -1 when empty

    Galley* galleys; // the page's text galleys (text layer)
    // While text is laid out the page is seen unturned: its rotation record
    // waits here, counted by the galleys laid out (text layer).
    IPPageRotation* heldRotation;
    int32_t rotationHolds;
    void* decoration; // underline and decoration analysis (text layer)
    OLKChain* decorationArena; // 16 KB blocks
    int32_t textOpWord; // kept by the text operators
    uint8_t textOpByte;
    int32_t useCount; // holders of the page
    void* galleyWriter[4]; // galley and field writers' state
    void* structure; // structure-tree link
    uint16_t nextMcId; // marked-content ids of annotations, objects and content writing
    void* annotItems; // annotation items (annotation layer)
    void* stampCache; // stamp drawings the page has drawn (annotation layer)
    void* fields; // form-field records (form layer)
    IPVis* pendingVis; // one object held outside the display list
    void* gstateList; // ExtGState snapshots made for opacity changes
    int32_t gstateListCount;
    int64_t renderTime; // seconds, set by the renderer

    // Guides (ipguides.h): X and Y positions with their layers, never NULL
    // once the page is built; the guide arena (made on first use) and the
    // list head of the grid lines.
    IPArray* guideX;
    IPArray* guideY;
    IPArray* guideXLayers;
    IPArray* guideYLayers;
    OLKChain* guideArena;
    IPVis guideHead;
    IPVis* guideLast;
    int32_t noMarginFrame;

    int32_t selectionAppearance; // 1 at creation
    int32_t docChangeAtLineBuild;
    OLKChain* renderArena;
    IPPageHitArea hitAreas[IP_PAGE_HIT_AREAS];
    int32_t hitAreaCount;
    OLKBuffer* contentBuffer; // used by the document writer

    // Content reading: the text-id value stamped on new text objects, the
    // graphics-state depth a Q may not go below (a form's own content cannot
    // restore its caller's states), the watermark form, the image objects whose
    // PicInfo entries point at them, and whether the list being read lies in
    // an arena of someone else's (no PicInfo entries then).
    uint16_t textId;
    int32_t gstateFloor;
    IPVis* watermarkForm;
    IPVisImage* picInfoOwners;
    uint8_t foreignArena;

    uint8_t galleyRelease; // removing a group releases its text galleys (on at creation)
    IPDict* layerCacheKey; // the last layer whose visibility was asked, and the answer
    int32_t layerCacheOff;
    int32_t layerCacheStamp; // the document's layer-change count when it was asked
    uint32_t sourcePageRef; // the page dictionary of another document it was copied from (0: none)
    int32_t contentReadError; // the error that ended the content read early (0: read whole)
    int32_t shadingsLeftOut; // shadings the last content write left out: no resource named them
    IPVis* previewVis; // the drawing tools' preview shape: a heap object in the list, or NULL
    // Rules drawn as thin images: point pairs (one segment each), heap, freed
    // with the record; a removed pair keeps its slots at -1000000.
    OLKPoint* thinRules;
    int32_t thinRuleCount; // points
    int32_t thinRuleCapacity; // points
    // Images written to files for an external editor (ipimageedit.h): NULL
    // until the first one, freed with the page together with the files.
    struct IPImageEditList* imageEdits;
    int32_t imageEditCount;
};

// ---------------------------------------------------------------------------
// The page tree

// Receives each page of a walk: the kid value as found in its parent's Kids (a
// reference, or a reference with object number 0 for a null kid). Non-zero
// stops the walk.
typedef int (*IPPageTreeCallback)(IPDoc* doc, IPObj* kid, void* data);

// Walks the tree at open: the page count (pages beyond /Count are dropped,
// fewer pages than /Count make the count smaller) and the page reference
// array. 0, or 3 "Page Tree Missing from Dictionary" when the document has no
// Pages node, or the walk's error.
int ipDocLoadPageTree(IPDoc* doc);
// One walk of the whole tree from the catalogue's Pages node with a new stamp.
int ipDocWalkPagesTree(IPDoc* doc, IPPageTreeCallback callback, void* data);
// Walks the tree below a node value. Every node entered gets the private entry
// Visited = stamp, so loops and shared nodes are entered once per walk; Pages
// nodes stored as arrays become dictionaries, nodes without Type count as Pages
// nodes, nodes of other types are skipped. The collector, when given, receives
// the reference of every intermediate node entered through a reference
// (olkBufferAppendPtr). 0 or the error code.
int ipPagesTreeWalk(IPDoc* doc, IPObj* node, OLKBuffer* collector, IPPageTreeCallback callback, int stamp,
    void* data);
// Before a save: makes the stored tree what the document holds. Pages whose
// object is missing are repaired as loading repairs them (3 "Page %d: <cause>"
// when one cannot be); a tree that a reader would not walk to each of the
// document's pages once and in order (a loop, a node or page met twice, a kid
// that is no dictionary, pages beyond the document's count) is replaced by one
// Pages node holding them all, each page taking over what it inherited; and
// every node's /Count becomes the number of pages beneath it. 0 or the error.
int ipDocMendPageTree(IPDoc* doc);

// ---------------------------------------------------------------------------
// Loading and release

// The loaded page of an index, or NULL (not loaded, or 19 "ipDocGetPage:
// pageNum (%d)" for an index out of range). Takes no use.
IPPage* ipDocGetPage(IPDoc* doc, int index);
// The page of an index, built on first use; takes one use. A page whose
// object is missing becomes a blank page the size of the next page that has
// one (3 "Page %d" when none follows, or in a one-page document); the first
// such load repairs every missing page that can be repaired, in one walk of
// the tree. NULL with the error.
IPPage* ipDocLoadPage(IPDoc* doc, int index);
IPPage* ipDocLoadPageInternal(IPDoc* doc, int index);
// Gives one use back; the last use of an unedited page frees it (an edited
// page keeps one use and stays until its document is freed).
void ipPageRelease(IPPage* page);
// The first step of the release: the uses left (an edited page keeps one).
int ipPageUnref(IPPage* page);
void ipPageAddUse(IPPage* page);
void ipPageDropUse(IPPage* page);
int ipPageGetUseCount(const IPPage* page);
// Frees every loaded page of a document, whatever its uses (document release).
void ipDocFreePages(IPDoc* doc);

// Edit counter: raised by every change of a page's objects, text, boxes or
// rotation (and the document marked modified), unless the document suspends
// modification marking.
void ipPageSetEdited(IPPage* page);
int ipPageIsEdited(const IPPage* page);
void ipPageClearEdited(IPPage* page);

// Content on demand. The first object of the display list, reading the
// content first when needed (the read's status into *status when given).
IPVis* ipPageGetFirstVisObj(IPPage* page, int* status);
// Reads the content into the display list once; 0 or the error (a content
// error leaves what was read before it, and the page counts as read).
int ipPageParse(IPPage* page);
int ipPageParseContents(IPPage* page);
// Reads another stream in the page's context into a list of its own in the
// given arena (which is emptied first): the matrix is applied on top of the
// page's initial one, the colour (when given) becomes the fill colour. The
// page's own list is unchanged. The first object read, or NULL (36 "Page has
// not yet been parsed" for an unread page).
IPVis* ipPageParseStream(IPPage* page, IPStream* stream, OLKChain* arena, const IPMatrix* matrix,
    const IPColour* fill);
// Forgets the display list so that the next access reads the content again.
void ipPageUnparse(IPPage* page);
// Empties the graphics-state stack and re-initialises the current state; with
// resetArena the page arena is emptied too and with it the display list.
int ipPageResetParseState(IPPage* page, int resetArena);

// Tidying after a read: empty BDC/EMC pairs, doubled change-id spans and runs
// of unpainted paths go; clip groups that clip nothing away lose their clip.
void ipPageTidyMarkedContent(IPPage* page);
// Removes a BDC and its matching EMC; 1 when removed.
int ipPageRemoveSpanPair(IPPage* page, IPVis* bdc);
void ipPageTidyClipGroups(IPPage* page);
// Removes the clipping path of a clip group; 1 when removed.
int ipPageDropRedundantClip(IPPage* page, IPVis* clipGroup);

// ---------------------------------------------------------------------------
// The record, boxes and rotation

// A zeroed record with its arenas, parse context and rotation record; NULL on failure.
IPPage* ipPageAlloc(IPDoc* doc);
// Builds the page of a page dictionary (resources, boxes, rotation, ids,
// guides); NULL with the error (16 "Cannot create page" for a dictionary of
// another document; 12 or 35 for an unusable CropBox, BleedBox or TrimBox).
IPPage* ipPageFromDict(IPDoc* doc, IPDict* dict, int index);
// A page record outside the document's slots, for code that reads content on
// its own (the dictionary may be NULL); free it with ipPageRecordFree.
IPPage* ipPageRecordCreate(IPDoc* doc, IPDict* pageDict);
// Frees a record and everything it owns (no use counting).
void ipPageRecordFree(IPPage* page);

// Accessors; a NULL page gives NULL, 0 or an all-zero rectangle.
int ipPageGetPageNum(const IPPage* page);
IPDoc* ipPageGetDoc(const IPPage* page);
IPDict* ipPageGetDict(const IPPage* page);
IPDict* ipPageGetResources(const IPPage* page);
// The Resources the page reads: its own, else the nearest up the page tree
// (64 levels at most); NULL when there are none.
IPDict* ipPageInheritedResources(const IPPage* page);
// Copies of the boxes into out; return out.
OLKRect* ipPageGetMediaBox(const IPPage* page, OLKRect* out);
OLKRect* ipPageGetCropBox(const IPPage* page, OLKRect* out);
OLKRect* ipPageGetBleedBox(const IPPage* page, OLKRect* out);
OLKRect* ipPageGetTrimBox(const IPPage* page, OLKRect* out);
// A copy of the rotation record; returns the rotation code.
int ipPageGetRotationInfo(const IPPage* page, IPPageRotation* out);
// The inherited Rotate integer as stored (0 when absent; 35 "/Rotate should be
// integer" and 0 for another type).
int ipPageGetRotate(const IPPage* page);
// The rotation code of the inherited Rotate: the value taken modulo 360, so
// that 90, -270 and 450 give 1; 180, -180 and 540 give 2; 270 and -90 give 3;
// values that are no multiple of 90 give 0.
int ipPageGetRotation(const IPPage* page);
// The code of a Rotate value (the same rule).
int ipRotateToCode(int degrees);
IPArray* ipPageGetBeads(const IPPage* page);
int ipPageHasFields(const IPPage* page);
void ipPageClearFields(IPPage* page);
int ipPageUsesStyles(const IPPage* page);
int ipPageHasValidStructure(IPPage* page);
void ipPageSetValidStructure(IPPage* page, int valid);

// Writes a rectangle (the MediaBox when NULL) as [left bottom right top]
// reals under a key of the page dictionary; marks the document modified. 0 or the error.
int ipPageWriteBoxKey(IPPage* page, const OLKRect* rect, const char* key);
int ipPageStoreMediaBox(IPPage* page, const OLKRect* rect);
// A NULL CropBox becomes the MediaBox.
int ipPageStoreCropBox(IPPage* page, const OLKRect* rect);
int ipPageSetCropBox(IPPage* page, const OLKRect* rect, int alsoMedia);
// Stores Rotate (a multiple of 90, normalised to 0..270) in the page
// dictionary and rebuilds the rotation record; 19 "Angle must be multiple of
// 90 degrees" otherwise (nothing changes).
int ipPageSetRotate(IPPage* page, int degrees);
int ipPageSetRotateAngle(IPPage* page, int degrees);
// Resizes the page boxes by the factors: mode 0 scales with the content (the
// objects are scaled when a selection is given), 1 about the centres, 2 keeps
// the top in the displayed orientation (through the rotation record, the
// page's own when NULL). 0 or the error. Mode 0 with a selection scales the
// objects in the MediaBox about its lower-left corner, a "scale" step each.
int ipPageResize(IPPage* page, IPSelect* selection, float sx, float sy, int mode, const IPPageRotation* rotation,
    void* argument);
// Puts back a MediaBox and CropBox an undo step saved. 0 or the error.
int ipPageRestoreBoxes(IPPage* page, const OLKRect* media, const OLKRect* crop);
// The matrix that turns the MediaBox about its centre into the displayed orientation.
void ipPageGetRotationMatrix(const IPPage* page, IPMatrix* out);
// Page space to unscaled device space: the identity for rotation 0, else the
// turn of the page's rotation (clockwise, as the page is displayed) about the
// centre of its CropBox, so that the turned CropBox keeps that centre.
void ipPageGetMatrix(const IPPage* page, IPMatrix* out);
// New Rotate values for pages turned by mode 0 (90 anticlockwise), 1 (90
// clockwise) or 2 (180): a heap array of count integers (the caller frees),
// or NULL when a page cannot be loaded or the mode is unknown.
int* ipPageRangeGetRotationAngles(IPDoc* doc, const int* indices, int count, int mode);
// The page's identifier (OLOID), made and stored on first use: 19 letters and
// a terminator in a 20-byte buffer.
void ipPageGetUID(IPPage* page, char* buffer);

// ---------------------------------------------------------------------------
// Resources

// The value of a key in the page dictionary or the nearest ancestor that has
// it (not null); NULL when none. Parent loops end the search.
IPObj* ipPageGetInheritedKey(const IPPage* page, const char* key);
// The same for a page dictionary of a document: the entry's own value (a
// reference stays one), skipping values that are or resolve to null; each node
// once, at most 256 levels. No error is left behind.
IPObj* ipPageDictGetInherited(IPDoc* doc, IPDict* pageDict, const char* key);
// A page dictionary takes over the inheritable attributes (Resources,
// MediaBox, CropBox, Rotate) its ancestors give it and it lacks (or holds as
// null), so that it keeps them when it leaves its tree. 0 or the error.
int ipPageDictTakeInherited(IPDoc* doc, IPDict* pageDict);
// The inheritable page attributes, NULL-terminated.
extern const char* const kIPPageInheritedKeys[];
// Stores Parent = the reference in a node (a dictionary or a reference to one);
// 35 "ipPageObjSetParent obj is not a dict it is: %s" otherwise.
int ipPageObjSetParent(IPDoc* doc, IPObj* node, uint32_t parentRef);
// Stores a value under a name in the OrlecGuides category of the page
// dictionary's own Resources (the page resources when it has none); the
// category is made as an indirect dictionary when missing. 0 or the error.
int ipPageAddGuidesResource(IPPage* page, const char* name, const IPObj* value);
// The name under which a colour's colour space (a shading colour: its
// shading) is known on the page: DeviceGray, DeviceRGB, DeviceCMYK and
// Pattern as they are; the name it already has in the page's resources or
// the resource stack; its own name when its Resources are ones the page
// reads; else it gets a temporary name in the page resources (the value is
// stored under it when they are flushed: ipPageFlushResources). NULL
// with 3 "Missing colourSpace resource '%s'" when the colour's Resources lack
// it (and for Resources of another document, which this cannot name).
IPName* ipPageImportColourSpaceRes(IPPage* page, const IPColour* colour);
// The same for a pattern colour's pattern; a pattern new to the page is
// named in the Resources of the form or pattern on top of the resource stack
// (stored when those are flushed), else in the page resources.
IPName* ipPageImportPatternRes(IPPage* page, const IPColour* colour);
// Visits every font reachable from a resource dictionary: its Font entries,
// the Font entries of the page tree above a page node (when given and the
// dictionary has none), and those of the form XObjects it uses, each
// dictionary once (a set of its own, so the object table's marks stay the
// save's). A non-zero callback result ends the walk and is returned.
typedef int (*IPFontEnumCallback)(IPDoc* doc, const IPName* name, IPObj* font, void* data);
int ipResourcesEnumFonts(IPDict* resources, IPDict* pageNode, IPFontEnumCallback callback, void* data);

// ---------------------------------------------------------------------------
// The display list

// The last top-level object (NULL while the list is empty); the top-level
// ancestor of the last object.
IPVis* ipPageGetLastVisObj(IPPage* page);
IPVis* ipPageGetLastTopObj(IPPage* page);
// The chain becomes the list; the last object is replaced when given.
void ipPageSetDisplayList(IPPage* page, IPVis* first, IPVis* last);
// Sets lastVis to the last object reachable from the head by next.
void ipPageUpdateLastVisObj(IPPage* page);
// Cuts the object's chain after it and links it after the last top-level object.
int ipPageAppendVisObj(IPPage* page, IPVis* vis);
// Unlinks an object (ipPageRemoveVis) and marks the page edited.
void ipPageDeleteVisObj(IPPage* page, IPVis* vis);
// Puts the objects, in order, in the place of one object (as a group's first
// children when it was a first child). 0 or the error.
int ipPageReplaceVisObjList(IPPage* page, IPVis* vis, IPVis* const* objects, int count);
int ipPageReplaceVisObj(IPVis* vis, IPPage* page, IPVis* replacement);
int ipPageOwnsVisObj(IPPage* page, const IPVis* vis);
// Releases the cached image data of the objects from one to another, then
// links next after the second (the list ends there without one).
void ipPageRelinkAfter(IPVis* from, IPVis* to, IPPage* page, IPVis* next);
// Objects without the no-draw mark from the object on, in tree order.
int32_t ipVisListCountDrawable(const IPVis* first);
// Array of those objects (heap, tag "ipPageGetVisObjects"); none: count 0 and NULL.
IPVis** ipPageGetVisObjects(IPVis* first, int32_t* count);
IPVis** ipPageGetVisArray(IPPage* page, int32_t* count);
// Text objects with characters, and in *visible those drawn; -1 when the content cannot be read.
int32_t ipPageCountTextObjs(IPPage* page, int32_t* visible);
// Content objects of the list: every object in tree order but guide paths.
int32_t ipPageCountContentObjs(IPPage* page);
int ipPagePrepareTextObjs(IPPage* page);

// Content bounds.
int ipVisCountsForBounds(const IPVis* vis);
void ipVisListGetBBox(IPPage* page, const IPVis* from, const IPVis* to, OLKRect* out, const OLKRect* clip,
    int growStroked, int clearFirst);
void ipPageGetPageBBox(IPPage* page, OLKRect* out);
void ipVisListClippedBounds(IPPage* page, const IPVis* first, const OLKRect* clip, OLKRect* out);
void ipPageGetContentBounds(IPPage* page, OLKRect* out);
void ipVisListUnionBounds(IPPage* page, const IPVis* first, OLKRect* out);
void ipPageGetObjectBounds(IPPage* page, OLKRect* out);

// Hit tests.
IPVis* ipPageFindTextAt(IPPage* page, float x, float y);
IPVis* ipPageFindImageAt(IPPage* page, float x, float y);
IPVis* ipPageFindLockedAt(IPPage* page, const OLKPoint* point);
int ipPageHasLockedObjects(IPPage* page);

// No-draw marks.
void ipPageShowObjects(IPPage* page);
void ipPageHideObjects(IPPage* page);
int ipPageSetAllNoDraw(IPPage* page, int mark);
void ipPageShowAll(IPPage* page);
void ipPageShowObjectsHideGalleyText(IPPage* page);
void ipPageSaveNoDrawMarks(IPPage* page);
void ipPageRestoreNoDrawMarks(IPPage* page);
void ipVisListMarkOnly(IPVis* first, IPVis* const* objects, int count);

// The pending object.
int ipPageHasPendingObj(const IPPage* page);
int ipPageIsPendingObj(const IPPage* page, const IPVis* vis);
void ipPageSetPendingObj(IPPage* page, IPVis* vis);
void ipPageDropPendingObj(IPPage* page, OLKRect* box);

// Galleys.
int ipPageHasGalleys(const IPPage* page);
Galley** ipPageGetGalleys(IPPage* page, int* count);
// Exclusions: pairs of (page index, galley) to hide; count of pairs.
struct IPGalleyExclusion {
    int32_t pageIndex;
    Galley* galley;
};
Galley** ipPageGetVisibleGalleys(IPPage* page, const IPGalleyExclusion* exclusions, int exclusionCount, int* count);
// The first galley offered for editing at a point: it has lines, its flag
// byte is clear, it is not locked while it holds characters, and its quad
// holds the point. NULL when none.
Galley* ipPageGetGalleyAt(IPPage* page, float x, float y);
// Indexes of the pages the page's galleys link to (next and previous page,
// the page of the chain's other end), each once: a heap array (tag
// "ipPageGetLinkedPages") and its length in *count; NULL when none.
int32_t* ipPageGetLinkedPages(IPPage* page, int* count);
int ipPageFreeGalleys(IPPage* page);
void ipPageCompactText(IPPage* page);
int ipGalleyReflow(IPPage* page, Galley* galley);
int ipPageReflowGalleys(IPPage* page);
int ipPageCheckGalleyText(IPPage* page);
int ipPageFixGalleyText(IPPage* page);
int ipPageDeleteGalleyClips(IPPage* page);
int ipPageHasParaStyles(IPPage* page);
int ipPageGetOverset(IPPage* page);
int ipPageSetOverset(IPPage* page, int flag);
void ipPagesMarkLinesBuilt(IPPage* page);
int ipPageNeedsLineBuild(IPPage* page, int check);
void ipPageSetLineBuildStamp(IPPage* page, int number);

// Other page operations.
int ipPageAdoptObjects(IPPage* page);
// The next page after this one that holds text fields (with wrap the search
// goes on from the first page); carries one use. NULL when none.
IPPage* ipPageFindNextWithFields(IPPage* page, int wrap);
// The document's pair list, through which the renderer and the view keep a
// key per page: a pair counts only while its page is unedited; setting adds
// a pair once. 0 or the error.
int ipPageIsDocPairSet(IPPage* page, int32_t key);
int ipPageSetDocPair(IPPage* page, int32_t key);
// The colour family used most by stroked or filled text and paths (-1 when
// none), with its count in *count.
int ipPageGetMainColourFamily(IPPage* page, int* count);

// Accessors of the page's working objects.
OLKChain* ipPageGetArena(const IPPage* page);
void ipPageSetArena(IPPage* page, OLKChain* arena);
OLKChain* ipPageGetTextArena(const IPPage* page);
void ipPageSetTextArena(IPPage* page, OLKChain* arena);
OLKChain* ipPageGetRenderArena(const IPPage* page);
void ipPageSetRenderArena(IPPage* page, OLKChain* arena);
IPParseContext* ipPageGetParseContext(const IPPage* page);
IPVis* ipPageGetFirstGuideObj(IPPage* page);
int ipPageGetRenderMark(const IPPage* page);
void ipPageSetRenderMark(IPPage* page, int mark);
void ipPageSetLinesBuilt(IPPage* page, int value);
int ipPageGetChangeCount(const IPPage* page);
void ipPageBumpChangeCount(IPPage* page);
void ipPageStampRenderTime(IPPage* page);
void ipPageResetGStateStack(IPPage* page);

// ---------------------------------------------------------------------------
// Thin-image rules

// Both points of a removed pair; never inside a page.
#define IP_THIN_RULE_REMOVED (-1000000.0f)
// The page's thin-image rules, points taken in pairs, and the number of
// points into *count; NULL (count 0) when the page has none.
OLKPoint* ipPageGetThinRules(IPPage* page, int32_t* count);
// Sets both points of the pair to IP_THIN_RULE_REMOVED; an index out of range
// does nothing.
void ipPageRemoveThinRule(IPPage* page, int32_t pair);
// Appends a pair; 0, or 4 "Thin rules" when memory is short.
int ipPageAddThinRule(IPPage* page, const OLKPoint* p0, const OLKPoint* p1);
