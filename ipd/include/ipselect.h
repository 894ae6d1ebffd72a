// The selection of a document: the page objects the user has selected on one
// page, and the document's undo store. Each document has one, made when it
// opens and freed with it.
//
// Selection entries are never reordered: removing one clears it to NULL. A
// membership set keeps "is this object selected" a lookup rather than a scan,
// so selecting every object of a large page stays linear.
//
// The undo store is one stack of records shared by every editing layer, kept
// in a chain arena of 64 KB blocks: a popped record stays readable until the
// next allocation, so undo code reads a record fully before recording anything
// new. Records are bracketed into named groups by begin (21) and end (22)
// marks; text-layer records carry kinds 0x8000 and up and are undone by the
// group replay the text layer registers (ipSelectSetGroupReplay).
#pragma once
#include "global/geometry/quad.h"
#include "ipcolour.h"
#include "ipfobject.h"
#include "ipmatrix.h"

struct IPVis;
struct IPVisPath;
struct IPPage;
struct IPGState;
struct OLKChain;
struct IPRedaction;

// Step kinds of the undo store.
enum : int16_t {
    IP_UNDO_FORGOTTEN = 0,
    IP_UNDO_MOVE = 1,
    IP_UNDO_TRANSFORM = 2,
    IP_UNDO_STRETCH = 3,
    IP_UNDO_HIDE = 4,
    IP_UNDO_SHOW = 5,
    IP_UNDO_UNGROUP = 7,
    IP_UNDO_REMOVE = 10,
    IP_UNDO_PASTE = 11,
    IP_UNDO_INSERT_IMAGE = 12,
    IP_UNDO_UNCLIP = 13,
    IP_UNDO_CLIP_MASK = 14,
    IP_UNDO_FILL = 17,
    IP_UNDO_STROKE = 18,
    IP_UNDO_REMOVE_FILL = 19,
    IP_UNDO_REMOVE_STROKE = 20,
    IP_UNDO_BEGIN = 21,
    IP_UNDO_END = 22,
    IP_UNDO_LOCK = 23,
    IP_UNDO_UNLOCK = 24,
    IP_UNDO_LAYERS = 25,
    IP_UNDO_ARROWS = 26,
    IP_UNDO_TEXT_CLIP = 27,
    IP_UNDO_REDACTION = 28,
    IP_UNDO_TIDY_PARAS = 29,
    IP_UNDO_ROTATE_PAGE = 40,
    IP_UNDO_ADD = 44,
    IP_UNDO_LINE_WIDTH = 45,
    IP_UNDO_RESIZE_PAGE = 47,
    IP_UNDO_OPACITY = 49,
    IP_UNDO_BORDER = 50,
    IP_UNDO_PATTERN_MATRIX = 51,
    IP_UNDO_CROP_PAGE = 54,
    IP_UNDO_ANNOT = 55,
    IP_UNDO_FORM_CHANGE = 56,
    IP_UNDO_ADD_FORM_ELEMENT = 57,
    IP_UNDO_DELETE_FORM_ELEMENT = 58,
    IP_UNDO_LINE_POINTS = 59,
};

#define IP_UNDO_NAME_SIZE 40
// Text-layer records carry a kind with this bit set.
#define IP_UNDO_TEXT_KIND 0x8000

// The payload of a begin or end mark.
struct IPUndoMark {
    int32_t level;
    uint32_t value; // begin marks: the caller's value (0 when none)
    char name[IP_UNDO_NAME_SIZE];
};

// The payload of a pending redaction (kind 28): a request to the next save.
struct IPUndoRedaction {
    IChar* text; // heap; survives clearing the store
    uint8_t wholeWord;
    uint8_t wildcard;
};

// One step. Zero-filled when made; the kind-specific values sit beside the
// common fields (each kind uses the ones its saver fills).
struct IPUndoRecord {
    uint16_t kind;
    char name[IP_UNDO_NAME_SIZE];
    uint8_t reselect;
    int16_t savedPaint;
    IPVis* object;
    IPVis* prev;
    IPVis* next;
    IPVis* group;
    IPVis* last;
    IPPage* page; // NULL once the page went away (the step is then kind 0)
    int32_t pageNum;
    int32_t count;
    void* payload; // mark, redaction, page lists, copied arrays (arena)
    void* guiObject; // opaque handles of the GUI (kinds 55-58)
    void* guiObject2;
    IPMatrix matrix;
    float scale;
    float width; // kind 45: lineWidth (text: stroke width)
    float baseWidth; // kind 45: baseLineWidth
    uint32_t value;
    // Kinds 17-20: the colours, in the store's arena (colour records are
    // large; most steps carry none).
    IPColour* fill;
    IPColour* stroke;
    OLKRect rect;
    OLKRect mediaBox;
    OLKPoint points[2];
    uint8_t mediaSaved;
};

// What one undo changed.
struct IPUndoInfo {
    OLKRect area;
    OLKRect area2;
    int32_t pageNum;
    uint32_t groupValue;
    uint8_t galleyRemoved;
    uint8_t geometryChanged;
    uint8_t textChanged;
    uint8_t reflowMode;
    uint8_t pagesChanged;
    uint8_t lockChanged;
    uint8_t hasSelection;
    uint32_t colourRestored;
    void* selection; // the text layer's selection to restore
    IPVis* signatureObject;
    void* guiObject;
    void* guiObject2;
    int32_t guiKind;
    int32_t* pages; // heap, owned
    int32_t pageCount;
    IPPage* page; // the record of pageNum when it was held
};

struct IPSelect {
    IPDoc* doc;
    uint32_t changeCount; // raised by every change of the document; the GUI polls it
    // Entries: NULL where one was removed; never reordered.
    IPVis** objects;
    int32_t objectsLength; // entries, NULL ones included
    int32_t objectsCapacity;
    int32_t count; // non-NULL entries
    int32_t pageNum; // page of the entries
    IPPage* page; // that page's record while entries are held
    IPVis* clipboard; // the copied chain, on the heap (ipselectcopy.h)
    int32_t clipboardPage; // page the copied chain came from
    void* members; // membership set of the entries
    int32_t groupEntries; // entries that are groups (containment needs a walk up only then)
    void* touched; // objects undo changed, whose enclosing forms are marked when it ends
    int32_t undoDepth; // ipSelectUndo calls under way (the group replay nests them)
    IPUndoRecord* undoReleased; // the lowest record released since the last allocation
    // The undo store.
    IPUndoRecord** undoSlots;
    IPUndoRecord** undoSlotData;
    OLKChain* undoArena;
    int32_t undoTop;
    int32_t undoCapacity;
    int32_t undoMarkLevel;
    int32_t undoSuspend;
    int32_t undoChangeCount;
};

// ---------------------------------------------------------------------------
// Life and membership

// A new, empty selection of the document; NULL with error 4 "IPSelect creation".
IPSelect* ipSelectCreate(IPDoc* doc);
void ipSelectFree(IPSelect* sel);
void ipSelectClear(IPSelect* sel);
// Appends the object unless it is contained already.
int ipSelectAddDirect(IPSelect* sel, IPPage* page, IPVis* vis);
// Adds the outermost selectable group around the object (the object itself with direct).
int ipSelectAdd(IPSelect* sel, IPPage* page, IPVis* vis);
int ipSelectAddEx(IPSelect* sel, IPPage* page, IPVis* vis, int direct);
// Removes an entry or adds the object; refused (status 0, nothing changes)
// for locked objects, images in OCR correction, hidden guides, layers off.
int ipSelectToggle(IPSelect* sel, IPVis* vis, IPPage* page, int* removed, int direct);
// The object is an entry or lies inside an entry that is a group.
int ipSelectContains(const IPSelect* sel, const IPVis* vis);
int ipSelectIsEntry(const IPSelect* sel, const IPVis* vis);
int ipSelectGetCount(const IPSelect* sel);
// The non-NULL entries in order (heap; the caller frees); NULL for none.
IPVis** ipSelectGetEntries(const IPSelect* sel, int32_t* count);
void ipDocReplaceSelected(IPDoc* doc, IPVis* old, IPVis* replacement);
void ipSelectDropGuides(IPSelect* sel);
// Clears the entries that lie on the page (its record is going away).
void ipSelectForgetPage(IPSelect* sel, IPPage* page);

// Picking: selectable, not a paint-10 path, not locked, not hidden, not an
// image while OCR correction is on, not a guide while guides are hidden.
int ipSelectIsPickable(IPPage* page, const IPVis* vis);
// The topmost object a click at the point picks (NULL: none); nothing changes.
IPVis* ipSelectFindTopAt(IPPage* page, const OLKPoint* point, float tolerance);
int ipSelectPickAt(IPSelect* sel, IPPage* page, const OLKPoint* point, int* removed, float tolerance);
int ipSelectPick(IPSelect* sel, IPPage* page, const OLKPoint* point, int* removed, float tolerance);
IPVis* ipSelectFindLastPickable(IPPage* page, IPVis* vis);
// The next pickable object below the given one that the precise test hits;
// one round at most, even when the start object has left the page.
IPVis* ipSelectFindPrevAt(IPPage* page, IPVis* vis, const OLKPoint* point);
int ipSelectObjectsInRect(IPSelect* sel, IPPage* page, const OLKRect* rect);
int ipSelectAll(IPSelect* sel, IPPage* page);
int ipSelectHitTest(const IPSelect* sel, const OLKPoint* point);
// What ipSelectPickAt would find (tolerance from extra), nothing toggled.
IPVis* ipPageHitTest(IPPage* page, const OLKPoint* point, float extra);

// Queries
OLKRect* ipSelectGetRefreshRect(IPSelect* sel, IPPage* page, OLKRect* out);
// The selected leaves (groups expanded), heap; NULL for none.
IPVis** ipSelectGetLeafArray(IPSelect* sel, int32_t* count);
// Some selected leaf paints: text, or a path that is not a guide and is
// filled, stroked or unpainted (paint 10).
int ipSelectHasPaint(IPSelect* sel);
int ipVisIsBorderPath(const IPVis* vis);
// Marks the Form groups around the objects modified, with one walk of the
// page for their parents (a walk up per object would be quadratic).
void ipPageMarkFormsAround(IPPage* page, IPVis* const* objects, int32_t count);
int ipVisIsBackgroundPath(const IPVis* vis);

// Edits (each in its named undo group unless said otherwise)
// which: 1 fill, 2 stroke. No group of its own.
int ipSelectSetColour(IPSelect* sel, const IPColour* colour, IPPage* page, int which, int keepSpace);
int ipSelectRemovePaint(IPSelect* sel, IPPage* page, int which);
int ipSelectSetLineWidth(IPSelect* sel, IPPage* page, float width);
int ipSelectHide(IPSelect* sel, IPPage* page);
int ipSelectShowAll(IPSelect* sel, IPPage* page);
// Arrowheads are not built: styles read 0, setting fails with 26.
int ipSelectSetArrows(IPSelect* sel, IPPage* page, int start, int end);
int ipSelectGetArrows(IPSelect* sel, int* start, int* end, IPPage* page);
int ipSelectRemoveFromClip(IPSelect* sel, IPPage* page, IPVis* vis, OLKRect* area, int reselect);

// ---------------------------------------------------------------------------
// Transforms

// Applies M to the object by kind. 19 before anything changes for a matrix
// that cannot be inverted; 3 "Invalid path op" with the path unchanged.
int ipVisObjTransform(IPPage* page, IPVis* vis, float lineWidthScale, const IPMatrix* m);
// Every sibling from first up to stop (exclusive); the first failure after
// transforming the rest.
int ipVisListTransform(IPPage* page, IPVis* first, IPVis* stop, const IPMatrix* m, float lineWidthScale);
int ipGroupTransform(IPPage* page, IPVis* group, float lineWidthScale, const IPMatrix* m);
int ipPathSetLinePoints(IPPage* page, IPVis* path, const OLKPoint* start, const OLKPoint* end);
IPVis* ipVisGetNextStackable(IPVis* vis);
IPVis* ipVisGetPrevStackable(IPVis* vis);
int ipSelectBringForward(IPSelect* sel, IPPage* page, IPVis* vis, OLKRect* area);
int ipSelectSendBackward(IPSelect* sel, IPPage* page, IPVis* vis, OLKRect* area);
// Undoes a transform step: the inverse matrix (and 1/scale), no step recorded.
int ipSelectUndoTransform(IPSelect* sel, IPPage* page, IPVis* vis, int kind, const IPMatrix* m, float scale);
// In the named group: per entry a transform step of the kind (1 move, 2
// scale/rotate/skew, 3 stretch) and the transform with the line-width factor.
// 19 before anything changes for a matrix that cannot be inverted.
int ipSelectTransformEntries(IPSelect* sel, IPPage* page, const IPMatrix* m, float factor, int kind, const char* name);
// Deletes every entry (undo name "Delete"); clears the selection after. 0 or
// the error. The boxes of what went (a clip path's: its Clip group's), joined
// with what the removal asked to repaint and cut to the CropBox, become the
// thread's pending repaint rectangle and join area (when given).
int ipSelectDelete(IPSelect* sel, IPPage* page, const char* name, OLKRect* area);
// Deletes one object of the page, selected or not, with its removal step
// (undo name "Delete" when name is NULL) in the caller's undo group; its box
// (a clip path's: its Clip group's) joins area when given; the caller brings
// the page's last object up to date after. 0 or the error.
int ipSelectDeleteObject(IPSelect* sel, IPPage* page, IPVis* vis, const char* name, OLKRect* area);
// The same with a 16-bit undo name.
int ipSelectDeleteW(IPSelect* sel, IPPage* page, const char16_t* name, OLKRect* area);
// One object's transform step of the kind and the transform; a transform that
// failed leaves no step behind.
int ipVisTransformWithUndo(
    IPSelect* sel, IPPage* page, IPVis* vis, const IPMatrix* m, float factor, int kind, const char* name);

// Selection-wide transforms, each in its named undo group ("move", "scale",
// "rotate", "skew", "reposition line", "align", "distribute"); 0 or the error.
int ipSelectMove(IPSelect* sel, float dx, float dy, IPPage* page);
// Moves by the offset of to's lower-left corner from from's.
int ipSelectMoveFromTo(const OLKRect* from, IPSelect* sel, const OLKRect* to, IPPage* page);
// The fixed point stays while a handle drags quad before to quad after
// (corners ll, ul, ur, lr); dragged past the opposite edge, an axis is
// mirrored. 14 "stretchfrom variable not valid" for a fixed point on no
// corner or edge of after. A text galley's box is resized through the text
// layer unless galleysAsObjects is set.
int ipSelectStretch(IPSelect* sel, const OLKPoint* fixed, const OLKQuad* before, const OLKQuad* after, IPPage* page,
    int recordUndo, int galleysAsObjects);
// Scales about the anchor in the frame of a single rotated or skewed object
// (turned about centre; NULL: the anchor).
int ipSelectScale(IPSelect* sel, const OLKPoint* anchor, float sx, float sy, const OLKPoint* centre, IPPage* page,
    int recordUndo);
int ipSelectRotate(IPSelect* sel, const OLKPoint* centre, double radians, IPPage* page);
// A horizontal skew, in a single object's own frame.
int ipSelectSkew(IPSelect* sel, const OLKPoint* centre, double radians, IPPage* page);
int ipSelectRepositionLine(IPSelect* sel, const OLKPoint* oldStart, const OLKPoint* oldEnd, const OLKPoint* newStart,
    const OLKPoint* newEnd, IPPage* page);
// The align code that means on screen what code means on an upright page,
// for the rotation code (1 to 3 quarter turns); unknown codes give 'C'.
int ipAlignCodeForRotation(int code, int rotationCode);
// Code 'T', 'B', 'L', 'R', 'M' (vertical centre) or 'C' (horizontal centre);
// a single object aligns to the CropBox instead of target.
int ipSelectAlign(IPSelect* sel, const OLKRect* target, IPPage* page, int code);
// direction 1 horizontal, 2 vertical; fewer than three objects: nothing.
int ipSelectDistribute(IPSelect* sel, IPPage* page, int direction);

// Drawing order, clipping masks and layers; area receives what to repaint.
int ipSelectMoveForward(IPSelect* sel, IPPage* page, OLKRect* area);
int ipSelectMoveBackward(IPSelect* sel, IPPage* page, OLKRect* area);
int ipSelectBringToFront(IPSelect* sel, IPPage* page, OLKRect* area);
int ipSelectSendToBack(IPSelect* sel, IPPage* page, OLKRect* area);
// The topmost selected path clips the other selected objects; 42 with
// nothing changed when no path is selected.
int ipSelectMakeClipMask(IPSelect* sel, IPPage* page, OLKRect* area);
// Each selected clip path's group is dissolved and the path drawn as a black outline.
int ipSelectReleaseClipMask(IPSelect* sel, IPPage* page, OLKRect* area);
// Selected objects leave every clip group they lie in.
int ipSelectReleaseFromClips(IPSelect* sel, IPPage* page, OLKRect* area);
// Adds the one selected object to the selected clip path's group; 42 with
// nothing changed unless exactly a clip path and one object are selected.
int ipSelectAddToClip(IPSelect* sel, IPPage* page);
int ipSelectSetLayer(IPSelect* sel, IPPage* page, IPDict* layer, OLKRect* area);
int ipSelectUndoSaveClipMask(IPSelect* sel, IPPage* page, IPVis* path);
int ipSelectUndoSaveUnclip(IPSelect* sel, IPPage* page, IPVis* path);
int ipSelectUndoSaveLayers(IPSelect* sel, IPPage* page, IPVis* const* objects, int32_t count);
// A path's line-ending styles before they change (kind 26, "Line Arrows");
// undo sets them again.
int ipSelectUndoSaveArrows(IPSelect* sel, IPPage* page, IPVis* path, int start, int end);

// Arrays (heap, the caller frees; NULL with count 0 when empty).
IPVis** ipSelectGetVisArray(IPSelect* sel, int32_t* count);
// The outermost ancestors of the entries, sorted by address, no repeats.
IPVis** ipSelectGetTopLevelArray(IPSelect* sel, int32_t* count);
IPVis** ipSelectGetGalleyArray(IPSelect* sel, int32_t* count);
int32_t ipSelectCountImages(IPSelect* sel);
// The selected images (and those inside selected groups), top row first;
// with convertPatterns a pattern-filled path becomes an image through the
// handler the renderer installs (26 without one).
IPVis** ipSelectGetImageArray(IPSelect* sel, int32_t* count, int convertPatterns);
typedef IPVis* (*IPSelectPatternImageProc)(IPPage* page, IPVis* path);
void ipSelectSetPatternImageHandler(IPSelectPatternImageProc handler);
IPVis** ipPageGetRedactPathArray(IPPage* page, int32_t* count);
// Images overlapping one of the paths' boxes (touching does not count).
IPVis** ipPageGetRedactImageArray(IPPage* page, int32_t* count, IPVis* const* paths, int32_t pathCount);
// What is drawn over an object: the first image, drawn after it (and after
// everything inside it), shown and not hidden, whose box overlaps the
// object's (touching does not count); NULL when none.
IPVis* ipPageFindImageOver(IPPage* page, IPVis* vis);
int ipPageHasImageOver(IPPage* page, IPVis* vis);
// A test of one object (non-zero: it counts).
typedef int (*IPVisPredicate)(const IPVis* vis);
// Walks the page's objects in drawing order, groups and what is inside them,
// leaving out guides and the skipped object with its insides; of those that
// meet the rectangle (wholly or partly inside it) and pass the predicate
// (NULL: every one), passes over n and gives the next; NULL when none.
IPVis* ipPageFindVisInRect(IPPage* page, IPVis* skip, const OLKRect* rect, int n, IPVisPredicate predicate);
// Flips "MarkForExport" of the selected galleys.
int ipSelectToggleMarkForExport(IPSelect* sel);
// Deletes one object with a removal step; without an object, the selection's delete.
int ipPageDeleteVisObjUndo(IPPage* page, IPVis* vis);
// Removes every pickable object meeting one of the rectangles, with undo. The
// number removed, or -1 with the error.
int ipPageRemoveObjectsInRects(IPPage* page, const OLKRect* rects, int count);

// ---------------------------------------------------------------------------
// Placing what was pasted or inserted

// Moves the selection so that area's centre falls on the centre of target cut
// to the CropBox (the CropBox for NULL or a target outside it); out (when
// given) receives area moved.
int ipSelectPlaceCentred(IPSelect* sel, IPPage* page, const OLKRect* area, const OLKRect* target, OLKRect* out);
// Moves the selection so that area's lower-left corner lies at point from the
// CropBox's lower-left corner; out receives area moved. 70 with nothing
// moved when that rectangle would lie off the CropBox.
int ipSelectPlaceAtOffset(IPSelect* sel, IPPage* page, const OLKRect* area, const OLKPoint* point, OLKRect* out);
// Selects the run from the object after `after` (the page's first object for
// NULL) through `end` (NULL: the list's end): what is drawn, not locked,
// hidden or a guide; a Clip group's insides rather than the group; no text
// outside galleys and no unpainted paths. With place, the run's area (half
// line widths included) is then placed: centred in target, or else at the
// reference point (nothing placed without one). out receives the placed
// area (cleared otherwise). 0, the page's read error, or the placing's.
int ipSelectRunAndPlace(IPSelect* sel, IPPage* page, IPVis* after, IPVis* end, int place, const OLKRect* target,
    OLKRect* out, int centre, const OLKPoint* point);
// When the page holds a signature group of the name (any for NULL) and a
// selected object is one or holds one, that group's signature matrix is
// copied to out and reset to the identity: 1. Otherwise 0.
int ipSelectTakeSignatureMatrix(IPPage* page, IPSelect* sel, IPMatrix* out, const char* name);
// A signature group: a matrix that is not the identity is applied about the
// group's lower-left corner, then the document's selection is moved so that
// the group's rectangle within the CropBox is centred in target; one undo
// group "place signature". out receives the group's rectangle (cleared, and
// left so, for an object that is no signature group).
int ipPagePlaceSignature(IPPage* page, IPVis* group, const IPMatrix* matrix, const OLKRect* target, OLKRect* out);

// ---------------------------------------------------------------------------
// Drawing new objects. record: link the path and push its "add" step.

IPVisPath* ipPageAddLine(IPPage* page, const OLKPoint* p1, const OLKPoint* p2, const IPGState* state, int record,
    const IPColour* stroke, const IPColour* fill, float width);
IPVisPath* ipPageAddRectangle(IPPage* page, const OLKRect* rect, const IPGState* state, const char* name,
    int record, const IPColour* stroke, const IPColour* fill, float width);
IPVisPath* ipPageAddEllipse(IPPage* page, const OLKRect* rect, const IPGState* state, int record,
    const IPColour* stroke, const IPColour* fill, float width);
IPVisPath* ipPageAddPolygon(IPPage* page, const OLKPoint* points, int count, OLKRect* bbox, IPVis* oldPreview,
    const IPGState* state, int record, const IPColour* stroke, const IPColour* fill, float width, int closed);
// A temporary closed shape drawn in the page (no undo); the old preview is taken out and freed.
IPVisPath* ipPagePreviewPolygon(
    IPPage* page, const OLKPoint* points, int count, OLKRect* bbox, IPVis* oldPreview, const IPGState* state);
// Takes a preview out of the page and frees it.
void ipPageDropPreview(IPPage* page, IPVis* preview);
IPVisPath* ipPageAddLineAfter(IPPage* page, IPVis* after, const OLKPoint* p1, const OLKPoint* p2,
    const IPColour* stroke, const IPColour* fill);
int ipPageAddWhiteRectangle(IPPage* page, const OLKRect* rect);

// ---------------------------------------------------------------------------
// The undo store

void ipSelectUndoPush(IPSelect* sel, IPUndoRecord* record);
IPUndoRecord* ipSelectUndoPop(IPSelect* sel);
IPUndoRecord* ipSelectUndoPeek(IPSelect* sel);
// The record n places below the top (0: the top), or NULL.
IPUndoRecord* ipSelectUndoPeekAt(IPSelect* sel, int n);
// Marks the record and all made after it for reuse by the next allocation.
void ipSelectUndoRelease(IPSelect* sel, IPUndoRecord* record);
// A zeroed record from the store's arena (NULL with error 4).
IPUndoRecord* ipSelectUndoNewRecord(IPSelect* sel, int kind, const char* name);
int ipSelectUndoBegin(IPSelect* sel, const char* name);
int ipSelectUndoBeginEx(IPSelect* sel, const char* name, uint32_t value);
int ipSelectUndoBeginW(IPSelect* sel, const char16_t* name);
int ipSelectUndoBeginExW(IPSelect* sel, const char16_t* name, uint32_t value);
int ipSelectUndoEnd(IPSelect* sel);
int ipSelectUndoGetMark(const IPUndoRecord* record, char* name, int* level);
const char* ipSelectUndoGetName(IPSelect* sel);
int ipSelectUndoSuspend(int on, IPSelect* sel);
int ipSelectUndoIsSuspended(const IPSelect* sel);
// Drops every record but the pending redactions.
void ipSelectUndoClear(IPSelect* sel);
// Steps of the page become kind 0 (they then only report the page).
void ipSelectUndoForgetPage(IPSelect* sel, IPPage* page);
int ipDocGetUndoChangeCount(const IPDoc* doc);
int ipSelectUndoAddRedaction(IPSelect* sel, const IChar* text, int wholeWord, int wildcard);
// The pending redactions, newest first, sorted by text with equal texts
// dropped (heap array with heap texts); NULL when none.
IPRedaction* ipSelectUndoGetRedactions(IPSelect* sel, int* count);

IPUndoInfo* ipSelectUndo(IPSelect* sel);
IPUndoInfo* ipSelectUndoWithPageRotation(IPSelect* sel);
void ipSelectUndoInfoFree(IPUndoInfo* info);
// Unites the later info into the first (areas, pages, flags).
void ipSelectUndoInfoMerge(IPUndoInfo* into, const IPUndoInfo* from, int kind);

// The group replay (end marks and text steps): installed by the text layer.
typedef int (*IPUndoGroupReplay)(IPSelect* sel, IPUndoInfo* info);
void ipSelectSetGroupReplay(IPUndoGroupReplay replay);
// Page lists (kinds 40 and 47) reach pages through the document layer, which
// installs these at start-up: load (one use) and release a page, set its
// rotation in degrees, put back its MediaBox and CropBox.
struct IPUndoPageOps {
    IPPage* (*load)(IPDoc* doc, int index);
    void (*release)(IPPage* page);
    int (*setRotate)(IPPage* page, int degrees);
    int (*setBoxes)(IPPage* page, const OLKRect* media, const OLKRect* crop);
};
void ipSelectSetPageOps(const IPUndoPageOps* ops);

// Savers (0 or the error; a page number whose page is not held records nothing).
int ipSelectUndoSaveTransform(IPSelect* sel, IPPage* page, IPVis* vis, float scale, const IPMatrix* m, int kind,
    const char* name);
int ipSelectUndoSaveHide(IPSelect* sel, IPPage* page, IPVis* vis);
int ipSelectUndoSaveShow(IPSelect* sel, IPPage* page, IPVis* vis);
int ipSelectUndoSaveRemove(IPSelect* sel, IPVis* vis, IPPage* page, const char* name, int reselect);
int ipSelectUndoSavePaste(IPSelect* sel, IPPage* page, IPVis* before, IPVis* after);
// Kind 12 "insert image": placed is what the insertion put on the page (the
// image, or the clip group around it); replaced the object it took the place
// of, or NULL. Undo removes placed and links replaced back in its place.
int ipSelectUndoSaveInsertImage(IPSelect* sel, IPPage* page, IPVis* placed, IPVis* replaced);
int ipSelectUndoSaveColour(IPSelect* sel, IPPage* page, IPVis* vis, int kind, int reselect);
int ipSelectUndoSaveRemoveColour(IPSelect* sel, IPPage* page, IPVis* vis, int kind);
int ipSelectUndoSaveLock(IPSelect* sel, IPPage* page, IPVis* vis);
// A "remove text clip" step: undo gives the text run its render mode back.
int ipSelectUndoSaveTextClip(IPSelect* sel, IPPage* page, IPVis* text);
int ipSelectUndoSaveUnlock(IPSelect* sel, IPPage* page, IPVis* vis);
int ipSelectUndoSaveAdd(IPPage* page, IPSelect* sel, IPVis* vis, const char* name);
int ipSelectUndoSaveLineWidth(IPSelect* sel, IPPage* page, IPVis* vis);
// pages: 0-based numbers for rotation, 1-based for resizing.
int ipSelectUndoSaveRotatePage(IPSelect* sel, const int32_t* pages, int count);
int ipSelectUndoSaveResizePage(IPSelect* sel, const int32_t* pages, int count);
// A step whose undo removes the page's paragraph ends (marker characters 10)
// that no galley holds (kind 29, "tidy paras"). 0 or the error.
int ipSelectUndoSaveTidyParas(IPSelect* sel, IPPage* page);
int ipSelectUndoSaveLinePoints(IPSelect* sel, IPVis* path, const OLKPoint* start, const OLKPoint* end, IPPage* page);
// Kind 51: the matrix a path's pattern fill had before a change (nothing for
// a path without a pattern dictionary); undo puts it back as the pattern's
// Matrix (the identity as no entry).
int ipSelectUndoSavePatternMatrix(IPSelect* sel, IPPage* page, IPVis* path, const IPMatrix* matrix);
