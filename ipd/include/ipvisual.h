// Visual objects: the tree of drawable items a page's content is read into.
//
// Every drawing operator and marked-content operator of a page becomes one
// IPVis: text, a path, an image, a marked-content mark or a group holding
// other objects. The objects form one ordered tree per page, in painting
// order; the interpreter builds it, the renderer walks it, the content writer
// writes it back and every editing layer changes pages only by changing it.
//
// Objects live in the chain arena of their page and are never freed one by
// one: a removed object stays readable so that undo can link it back. An
// object made without an arena comes from the heap and belongs to the caller.
//
// Tree links: siblings are doubly linked by next and prev; the first child of
// a group has prev pointing to the group, and the first top-level object has
// prev pointing to the page's head record (kind 0, prev NULL). The parent of
// an object is found by walking prev (ipVisGetParent); `parent` is only a
// cache filled by ipPageSetParents. A clipping path is the first child of its
// Clip group; the group's other children are what it clips.
//
// Every function accepts a NULL object and then gives its neutral result
// (0, NULL, kind 0, group kind 1).
#pragma once
#include "global/text/istr.h"
#include "ipcolour.h"
#include "ipfobject.h"

struct IPPage;
struct IPSelect;
struct IPDoc;
struct IPDict;
struct IPArray;
struct IPName;
struct IPStream;
struct IPPathSegment;
struct OLKBuffer;

// Creation codes (also the kind byte, except that codes 7, 17 and 18 make a group).
enum : uint8_t {
    IP_VIS_HEAD = 0, // the page's list head
    IP_VIS_TEXT = 1,
    IP_VIS_PATH = 2,
    IP_VIS_IMAGE = 3,
    IP_VIS_INLINE_IMAGE = 6,
    IP_VIS_FORM_START = 7,
    IP_VIS_FORM_END = 8,
    IP_VIS_BDC = 9,
    IP_VIS_BMC = 10,
    IP_VIS_MP = 11,
    IP_VIS_DP = 12,
    IP_VIS_EMC = 13,
    IP_VIS_GROUP = 16,
    IP_VIS_TEXT_GALLEY = 17,
    IP_VIS_INTERACTIVE_FORM = 18,
};

// Group kinds.
enum : uint8_t {
    IP_GROUP_NONE = 0, // an open group beyond the stack limit while a page is read
    IP_GROUP_SELECT = 1,
    IP_GROUP_CLIP = 2,
    IP_GROUP_SHADE = 3,
    IP_GROUP_FORM = 4,
    IP_GROUP_TEXT = 5, // a text galley
    IP_GROUP_PRIVATE = 6, // an open private group mark while the page is read
    IP_GROUP_INTERACTIVE = 7,
    IP_GROUP_ARROWS = 8,
    IP_GROUP_BORDER = 9,
    IP_GROUP_SIGNATURE = 10,
};

// Guide flags of guide paths.
enum : uint8_t {
    IP_GUIDE_USER = 0x01,
    IP_GUIDE_GRID_A = 0x02,
    IP_GUIDE_GRID_B = 0x04,
    IP_GUIDE_PAGE = 0x08,
    IP_GUIDE_VERTICAL = 0x10,
    IP_GUIDE_HORIZONTAL = 0x20,
};
#define IP_GUIDE_PAGE_GUIDE (IP_GUIDE_PAGE | IP_GUIDE_VERTICAL | IP_GUIDE_HORIZONTAL)

// The common part of every object.
struct IPVis {
    uint8_t kind;
    uint8_t hidden; // hidden by the user
    uint8_t noDraw; // the renderer skips the object
    uint8_t savedNoDraw;
    uint8_t locked;
    uint8_t blendMode; // IP_BLEND_*
    uint8_t opacitySet; // opacity set explicitly, not computed
    uint8_t propsOwned; // props holds a dictionary made for this object alone
    IPDict* layer; // optional-content group, or NULL
    IPName* renderingIntent;
    OLKRect bbox; // page space
    OLKQuad quad; // the box turned with the object, page space
    IPObj props; // a mark's tag, or the object's own property list
    IPObj mcTag; // the marked-content entry the object was read in (null when none)
    int32_t ordinal; // number in tree order (ipPageNumberVis); -1 when cleared
    uint32_t serial; // identity, copied with the object
    IPDict** extGStates; // ExtGState dictionaries in force, outermost first
    int16_t extGStateTop; // innermost entry; -1 when none
    float opacity; // 1.0 when made
    IPVis* next;
    IPVis* prev;
    IPVis* parent; // cache of ipPageSetParents
};

// Text (kind 1): the parts of a text object this layer reads and writes; the
// text layer owns the rest of its meaning.
enum : uint8_t {
    IP_TEXT_INVISIBLE = 0x01, // the text's own invisible bit
    IP_TEXT_MARKER = 0x02, // a marker character of a text line, not a drawn glyph
    IP_TEXT_MARKER_TAKES_COLOUR = 0x04, // a marker character that takes fill colours
    IP_TEXT_FILLED = 0x08, // derived from the render mode by the text layer
};
#define IP_TEXT_MODE_MASK 0x0F
#define IP_TEXT_MODE_KEEP 0x10

struct IPVisText : IPVis {
    IPMatrix textMatrix;
    IPColour fillColour;
    IPColour strokeColour;
    float strokeWidth;
    uint8_t renderMode; // PDF mode in the low four bits; bit 0x10 is kept through changes
    uint8_t textFlags; // IP_TEXT_*
    uint8_t lineJoin;
    uint8_t lineCap;
    uint16_t markerChar; // character of a marker: 10 paragraph end, 13 line break, 9 tab…
    void* font; // IPFont of the font layer
    const char* fontName;
    CharString* chars;
    void* decoration; // TextDecoration of the text layer
    IPDict* privateDict;
    uint32_t stamp; // character-change stamp
    IPVis* lineLink; // the text layer's link to the next character of a line
    // The text run: what the text operators and the text layer keep.
    float fontSize; // rendered size: the size as drawn on the page
    float tfSize; // the Tf size operand
    int32_t horizScale; // Tz, percent
    IPDict* attribs; // the run's text-attributes dictionary, or NULL
    uint16_t runFlags; // IP_RUN_*: the marks the text was read under
    uint8_t textAttr; // IP_TEXT_ATTR_*
    uint8_t savedRenderMode;
    uint8_t fakeBold;
    uint8_t clipGroup; // text-clip group number
    uint8_t lineBreaks; // line-break marks before the text
    uint8_t mode7Count; // the page's count of Tr 7 when the run was made
    uint32_t firstIndex; // index of the run's first character within a joined run
    uint32_t galleyId; // galley in effect when the text was shown
    uint16_t textId; // text-id value of the page's marks
    OLKQuad layoutQuad; // quad when parsed or last split
    float charSpace;
    float wordSpace;
    float savedCharSpace;
    float savedWordSpace;
    float rise;
    float nominalSize;
    float recordedFontSize;
    float tabCount;
    IPDict* paraDict;
    IPVisText* nextPart; // next run of a split or join list
};

// textAttr bits.
enum : uint8_t {
    IP_TEXT_ATTR_DELETED = 0x80, // the run's characters were deleted
};

// runFlags bits.
enum : uint16_t {
    IP_RUN_HIDDEN = 0x0001,
    IP_RUN_LINE_BREAK = 0x0008,
    IP_RUN_LINE_WRAP = 0x0010,
    IP_RUN_TAB = 0x0020,
    IP_RUN_TAB_TRAILERS = 0x0040,
    IP_RUN_PARA_BREAK = 0x0080,
    IP_RUN_UNICODE = 0x0200, // the character values are Unicode values, not font codes
    IP_RUN_HYPHEN = 0x0400,
    IP_RUN_LIST_MARKER = 0x0800,
    IP_RUN_ANALYSED = 0x1000,
    IP_RUN_LINE_START = 0x2000, // page analysis starts a new line at this text
};

struct IPVisPath : IPVis {
    int16_t paintOp; // IP_PAINT_*
    uint8_t runMark;
    uint8_t patternState; // the renderer's pattern working byte
    uint8_t patternPaint; // 0x80: paints with a pattern or shading
    IPColour* patternFill; // the fill as it was before it was first replaced (page arena)
    float baseLineWidth; // line width as read, page space, at most 1000
    float lineWidth; // drawn and written width, scaled by transforms
    float minLineWidth; // smallest drawing width in device pixels
    float flatness;
    float miterLimit;
    uint8_t lineJoin;
    uint8_t lineCap;
    uint8_t redactMark;
    uint8_t guideFlags; // IP_GUIDE_*
    void* guide; // the guide record of a guide path
    float dashPhase;
    IPArray* dashArray; // NULL: solid
    IPMatrix matrix; // applied on top of the segments when drawing
    IPMatrix paintCTM; // the CTM when the path was painted
    IPPathSegment* segments;
    IPColour fillColour;
    IPColour strokeColour;
};

struct IPImageData;

// The sample description of an image object: sizes, where it was painted, the
// fill colour an image mask paints with, and the sample record (ipimage.h).
// Copied as one block when an XObject is painted again (its PicInfo entry).
struct IPImageInfo {
    int32_t width; // samples per row (Width)
    int32_t height; // rows (Height; lowered to the rows read when the data end early)
    int32_t heldHeight; // rows of the samples held when they differ from height (0: the same)
    int32_t heldWidth; // samples per held row when they differ from width (0: the same)
    int32_t fullWidth; // size of the coded image when the decoder delivers a reduced one; 0 otherwise
    int32_t fullHeight;
    IPMatrix matrix; // the unit square onto user space: the CTM when painted
    uint32_t fillRGB; // the fill colour as 0xRRGGBB (image masks)
    IPColour fillColour; // the fill colour when painted: an image mask's paint
    IPImageData* data;
};

// An image: kind 3 (an XObject painted by Do) or 6 (an inline image).
struct IPVisImage : IPVis {
    IPObj imageStream; // the XObject stream, or the inline image's stream
    IPStream* inlineStream; // inline images: the stream carrying the inline dictionary
    IPStream* xobject; // XObject images: the stream, whose dictionary is the image's
    IPObj* opiDict; // XObject images: the 1.3 or 2.0 entry of its OPI dictionary
    IPName* resName; // the Do operand; NULL for inline images
    IPImageInfo info;
    IPVisImage* nextPiece; // a following piece of the same image (none made here)
    IPVisImage* nextPicInfoOwner; // the page's list of images whose PicInfo entries point at them
};

struct IPVisMark : IPVis {
    IPObj operand; // inline property dictionary or resource name, as read
    IPDict* properties; // the resolved property list of a named operand
};

struct IPVisGroup : IPVis {
    uint8_t groupKind; // IP_GROUP_*
    uint8_t recordCode; // creation code (16, 7, 17 or 18): which record this is
    IPMatrix matrix;
    IPDict* groupDict; // private group dictionary
    OLKRect signatureRect;
    IPMatrix signatureMatrix;
    int32_t autoClipGroup; // a Select group made around a clip of one image
    IPVis* firstChild;
};

struct IPVisForm : IPVisGroup {
    IPStream* form;
    IPName* formName;
    uint8_t formModified;
    uint32_t formRef;
    uint32_t resourcesRef;
    float formOpacity;
    IPMatrix formMatrix;
    // The text state the form's content inherited where the page drew it.
    float formCharSpace;
    float formWordSpace;
    float formRise;
    uint8_t formRenderMode;
};

// A text galley: the group part, and the text layer's galley state. The
// page's list entry (Galley, iptlpage.h) holds the galley's first line.
struct TLine;
struct IPVisGalley : IPVisGroup {
    uint8_t galleyMark;
    void* galley; // the page's list entry (Galley)
    double unrotatedAngle; // degrees taken off while the chain is unrotated; 0 otherwise
    int32_t snapshotCount; // line-structure snapshots recorded for undo
    uint8_t vAlign; // 'T' (0 reads so), 'M', 'B', 'F'; the chain's head galley counts
    uint8_t deleted; // finders, writers and placement skip it
    int32_t id; // galley id (> 0), the ID of its Galley dictionary
    IPDict* dict; // its Galley dictionary, made on first use
    int32_t fromSaved; // set up with an id it already had
    int32_t pendingNextId; // the saved NextID waiting for the link pass; 0 none
    int32_t pendingPrevId;
    TLine* spareLines; // lines layout took out of the galley, kept for reuse
    int32_t spareCount; // lines made spare since the view last repainted
    int32_t searched; // set while Find walks the galley
    int32_t unrotateDepth; // nesting of chain unrotations
    double textScale; // autofit's font scale; 0 none
    double leadingScale; // autofit's leading scale; 0 none
    void* profile; // runaround profile records (heap, owned)
    int32_t profileCount;
    OLKQuad baseQuad; // the quad before runaround or fitting changed it
};

struct IPVisFieldGroup : IPVisGroup {
    void* field;
};

// ---------------------------------------------------------------------------
// Creation and copying

// A zeroed object of the code's size with kind, extGStateTop -1, opacity 1,
// layer and serial set; from the arena, or the heap (caller frees) for NULL.
IPVis* ipVisCreate(OLKChain* arena, int code, IPDict* layer);
size_t ipVisGetSize(int code);
const char* ipVisGetTypeName(const IPVis* vis);
const char* ipVisCodeName(int code);
// A copy in the arena. With a page and link, only next is cleared (prev is
// left for the caller to link); otherwise both. Groups are copied with their
// children when deep or when their kind is selectable.
IPVis* ipVisCopy(IPPage* page, OLKChain* arena, IPVis* vis, int deep, int link);
// Copies of the object and its following siblings, linked in order.
IPVis* ipVisListCopy(IPPage* page, OLKChain* arena, IPVis* first);

// Accessors
int ipVisGetType(const IPVis* vis);
OLKRect* ipVisGetBBox(IPVis* vis);
void ipVisSetBBox(IPVis* vis, const OLKRect* rect);
OLKQuad* ipVisGetQuad(IPVis* vis);
void ipVisSetQuad(IPVis* vis, const OLKQuad* quad);
IPVis* ipVisGetNext(const IPVis* vis);
void ipVisSetNext(IPVis* vis, IPVis* next);
void ipVisClearNext(IPVis* vis);
IPVis* ipVisGetPrev(const IPVis* vis);
IPVis* ipVisGetPrevSibling(const IPVis* vis);
IPVis* ipVisGetNextSibling(const IPVis* vis);
int ipVisGetOrdinal(const IPVis* vis);
IPObj* ipVisGetProps(IPVis* vis);
IPVis* ipVisGetCachedParent(const IPVis* vis);
IPDict* ipVisGetLayer(const IPVis* vis);
int ipVisGetNoDraw(const IPVis* vis);
void ipVisSaveNoDraw(IPVis* vis);
void ipVisRestoreNoDraw(IPVis* vis);
int ipVisIsLocked(const IPVis* vis);
float ipVisGetOpacityValue(const IPVis* vis);
IPMatrix* ipVisGetMatrix(IPVis* vis);
int ipGroupGetType(const IPVis* group);
void ipGroupSetType(IPVis* group, int kind);
IPVis* ipGroupGetFirstChild(const IPVis* group);
void ipGroupSetFirstChild(IPVis* group, IPVis* child);

// Tree walking
IPVis* ipVisGetNextInTree(const IPVis* vis);
IPVis* ipVisGetPrevInTree(const IPVis* vis);
IPVis* ipVisGetParent(const IPVis* vis);
int ipVisIsDescendantOf(const IPVis* vis, const IPVis* group);
int ipGroupContains(const IPVis* group, const IPVis* vis);
IPVis* ipVisGetLastSibling(const IPVis* vis);
IPVis* ipVisGetLastInChain(const IPVis* first);
IPVis* ipGroupGetLastChild(const IPVis* group);
IPVis* ipVisGetPrevNonGuide(const IPVis* vis);
IPVis* ipVisGetOutermostGroup(const IPVis* vis);
IPVis* ipPageGetFirstVis(IPPage* page);
int ipPageContainsVis(IPPage* page, const IPVis* vis);

// The parents of a tree's objects, found by one walk of it. ipVisGetParent
// walks back over every earlier sibling, which on a page of many objects in
// one list costs that list's length on every call; work that asks again and
// again (page analysis) asks the index instead. The index knows the objects
// of the tree when it was made: an object added later is answered by the
// walk, and a removed object (its prev link gone) has no parent, as the walk
// says. Work that moves objects between groups must make a new index.
struct IPVisParents;
// The index of the tree from first (a page's first object) and everything
// after and below it. NULL when out of memory, with no error kept: the
// callers then fall back to the walk.
IPVisParents* ipVisParentsCreate(const IPVis* first);
void ipVisParentsFree(IPVisParents* parents);
// ipVisGetParent through the index; with a NULL index, ipVisGetParent itself.
IPVis* ipVisParentsGet(const IPVisParents* parents, const IPVis* vis);
// ipVisGetNextInTree through the index.
IPVis* ipVisParentsNextInTree(const IPVisParents* parents, const IPVis* vis);

// List editing (each keeps the page's lastVis right)
void ipPageInsertVisAfter(IPPage* page, IPVis* after, IPVis* vis);
void ipPageLinkVisAfter(IPPage* page, IPVis* vis, IPVis* other);
void ipPageInsertVisChainAfter(IPPage* page, IPVis* after, IPVis* first, IPVis* last);
// Puts the object immediately before other, as its previous sibling (as the
// parent's first child when other is one).
void ipPageInsertVisBefore(IPPage* page, IPVis* vis, IPVis* other);
void ipPageRemoveVis(IPPage* page, IPVis* vis);
void ipPageRemoveVisRange(IPPage* page, IPVis* vis, IPVis* stop);
void ipPageRemoveClipPath(IPPage* page, IPVis* clipPath);
void ipVisLink(IPVis* vis, IPVis* other);
IPVis* ipVisListReplaceByOrdinal(IPVis* first, IPVis* replacement);
IPVis* ipVisWrapInShadeGroup(IPPage* page, IPVis* vis, IPVis* stop);
IPVis* ipPathWrapInClipGroup(IPPage* page, IPVis* path);
IPVis* ipVisListClipToRect(IPPage* page, IPVis* vis, IPVis* stop, const OLKRect* rect, int intoChildren);

// Predicates
int ipVisIsGroup(const IPVis* vis);
int ipVisIsClipGroup(const IPVis* vis);
int ipVisIsShadeGroup(const IPVis* vis);
int ipVisIsFormGroup(const IPVis* vis);
int ipVisIsTextGroup(const IPVis* vis);
int ipVisIsGalley(const IPVis* vis);
int ipVisIsSelectOrFormGroup(const IPVis* vis);
int ipVisIsSelectableGroup(const IPVis* vis);
int ipGroupKindIsSelectable(int kind);
int ipVisIsTextClipGroup(const IPVis* vis);
int ipVisIsUnitGroup(const IPVis* vis);
int ipVisInShadeGroup(const IPVis* vis);
int ipVisIsClipped(const IPVis* vis);
int ipVisIsImage(const IPVis* vis);
int ipVisIsSplitImage(const IPVis* vis);
int ipVisIsClipPath(const IPVis* vis);
int ipVisIsClipOnlyPath(const IPVis* vis);
int ipVisIsPaintingClip(const IPVis* vis);
int ipVisIsInvisiblePath(const IPVis* vis);
int ipVisIsClipText(const IPVis* vis);
int ipVisIsSelectable(const IPVis* vis);
int ipVisIsGuide(const IPVis* vis);
int ipVisIsPageGuide(const IPVis* vis);
int ipVisIsHidden(IPPage* page, const IPVis* vis);
int ipVisHasFill(const IPVis* vis);
int ipVisHasPlainFill(const IPVis* vis);
int ipVisHasStroke(const IPVis* vis);
int ipVisIsDummyChar(const IPVis* vis);
int ipVisIsWhitePath(IPPage* page, const IPVis* vis);
int ipVisHasMask(const IPVis* vis);
int ipVisIsInList(const IPVis* vis, IPVis* const* array, int count);
int ipVisIsCharIdSpan(const IPVis* vis);
int ipTextIsChartwell(const IPVis* vis);
int ipPageIsFirstSelectable(IPPage* page, const IPVis* vis);
int ipVisIsLastSelectable(int flag, const IPVis* vis);

// What an object made while content is read takes from the reading: the
// ExtGState snapshot and rendering intent of the graphics state, the innermost
// marked-content entry and the lock of the tags around it; *redact (when
// given) is set inside a redaction mark. 0 or the error.
int ipVisTakeParseState(IPPage* page, IPVis* vis, int* redact);

// Layer visibility: asked of the optional-content layer through this handler
// (every layer is visible until one is installed).
typedef int (*IPLayerVisibleProc)(IPDoc* doc, IPDict* layer);
void ipVisSetLayerVisibleHandler(IPLayerVisibleProc handler);

// A moved guide path tells the page's guides its new place through this
// handler, which the document layer (owner of the guide arrays) installs.
typedef void (*IPGuideMovedProc)(IPPage* page, IPVisPath* guide);
void ipVisSetGuideMovedHandler(IPGuideMovedProc handler);

// What the text layer does when the tree copies or removes its objects: copy a
// galley group with its lines (NULL: copy the group as a plain group), cut a
// removed galley out of its chain, record the undo step that puts it back, and
// copy a character's decoration record (NULL: share it). The text layer
// installs them at start-up; a NULL member, or no table, means the default.
struct IPVisTextHooks {
    IPVis* (*galleyCopy)(IPPage* page, OLKChain* arena, IPVis* galley, int link);
    int (*galleyRelease)(IPPage* page, IPVis* galley);
    int (*recordGalleyDelete)(IPPage* page, IPVis* galley);
    void* (*decorationCopy)(OLKChain* arena, void* decoration);
    // Moves a galley's box, lines and base quad with its group (0 or the error).
    int (*galleyApplyMatrix)(IPVis* galley, const IPMatrix* matrix);
    // Gives a galley a new box (page space) and lays its chain out again,
    // recording the change for undo (0 or the error).
    int (*galleySetBox)(IPVis* galley, const OLKRect* rect);
    // Takes the clip away from a text-clip group: its box joins area, the
    // selection's groups dissolve and its clipping text is painted instead
    // (undoably). 0 or the error; NULL: refused as not available.
    int (*removeTextClip)(IPSelect* sel, IPPage* page, IPVis* group, OLKRect* area);
};
void ipVisSetTextHooks(const IPVisTextHooks* hooks);
// The hooks set, or NULL before the text layer registered them.
const IPVisTextHooks* ipVisGetTextHooks();

// Flags
void ipVisSetNoDraw(IPVis* vis, int value);
void ipVisListSetNoDraw(IPVis* vis, int value);
void ipVisSetHidden(IPVis* vis, int value);
void ipGroupSetHidden(IPVis* group, int value);
// Unlocking a page guide is refused: 1, nothing changes.
int ipVisSetLocked(IPVis* vis, int value);
int ipGroupSetLocked(IPVis* group, int value);
void ipVisListSetLayer(IPVis* first, IPDict* layer);

// Properties (the object's own property list)
int ipVisSetProp(IPDoc* doc, IPVis* vis, const char* key, const IPObj* value);
int ipVisSetIntProp(IPDoc* doc, IPVis* vis, const char* key, int value);
IPObj* ipVisGetProp(IPVis* vis, const char* key);
int ipVisGetIntProp(IPVis* vis, const char* key);
int ipVisGetIntPropDefault(IPVis* vis, const char* key, int fallback);

// Page services
// Numbers every object in tree order (the head 0); returns the records numbered.
int32_t ipPageNumberVis(IPPage* page);
void ipPageClearOrdinals(IPPage* page);
void ipPageSetParents(IPPage* page);
void ipVisListSetParents(IPVis* first, IPVis* parent);
int ipVisListMakeTextInvisible(IPVis* first);
void ipVisListFreeImageData(IPPage* page, IPVis* first, IPDoc* doc);
void ipImageVisFreeData(IPDoc* doc, IPVis* image);
void ipPageDumpVisList(IPPage* page);
// "%s Group", "MP %s" or the kind name, into out (size bytes).
void ipVisGetDescription(const IPVis* vis, char* out, size_t size);
int ipVisGetFitScale(const IPVis* vis);
int ipVisGetFitAlignV(const IPVis* vis);
int ipVisGetFitAlignH(const IPVis* vis);
// Marks every Form group that holds the object as modified; returns the object.
IPVis* ipVisMarkEnclosingFormsModified(IPVis* vis);

// ---------------------------------------------------------------------------
// Paint, colours and geometry

// Fill and stroke colours of text and paths; others give DeviceGray with use marker -1.
void ipVisGetFillColour(const IPVis* vis, IPColour* out);
void ipVisGetStrokeColour(const IPVis* vis, IPColour* out);
// paintMode 2 asks for the object to become filled.
void ipVisSetFillColour(IPVis* vis, IPPage* page, const IPColour* colour, int paintMode, int keepSpace);
void ipVisSetStrokeColour(IPVis* vis, IPPage* page, const IPColour* colour, int keepSpace);
void ipVisRemoveFill(IPVis* vis);
void ipVisRemoveStroke(IPVis* vis);
void ipVisReplaceFillColour(IPVis* vis, IPPage* page, const IPColour* colour);
void ipVisPutStrokeColour(const IPColour* colour, IPVis* vis);
void ipPathSetHairline(IPVis* path, IPPage* page);
void ipVisSetLineWidth(IPPage* page, IPVis* vis, float width, float baseWidth);
float ipVisGetLineWidth(const IPVis* vis);
IPObj* ipVisGetSoftMask(IPVis* vis);
int ipVisGetAlphaIsShape(const IPVis* vis);

// Geometry
double ipVisGetAngle(const IPVis* vis); // degrees
int ipVisGetVisibleRect(IPPage* page, const IPVis* vis, OLKRect* out);
int32_t ipVisListCount(const IPVis* first);
// Quads of the drawable leaves of a list (heap, tag "ipVisListGetQuads"; the caller frees).
OLKQuad* ipVisListGetQuads(const IPVis* first, int32_t* count, IPPage* page);
void ipVisListGetSelectableBBox(OLKRect* out, const IPVis* first);
void ipVisListGetEditableBBox(OLKRect* out, const IPVis* first);

// Hit tests. The precise test maps the point and the object's quad through
// the inverse of its matrix (a group tests its quad directly).
int ipVisHitTestPrecise(const IPVis* vis, const OLKPoint* point);
int ipVisHitTest(const IPVis* vis, const OLKPoint* point, float tolerance);
int ipVisListHitTest(const IPVis* first, const OLKPoint* point, float tolerance);
int ipVisMeetsRect(const IPVis* vis, const OLKRect* rect);
int ipVisListMeetsRect(const IPVis* first, const OLKRect* rect);
int ipVisMeetsRectClipped(const IPVis* vis, const OLKRect* rect);
int ipTextMeetsRect(const IPVis* vis, const OLKRect* rect);
IPVis* ipVisFindPrevInRect(const OLKRect* rect, const IPVis* stop, const IPVis* vis);
