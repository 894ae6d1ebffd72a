// Text galleys: the text boxes that hold a page's editable lines. A galley is
// a Text group of the page's object tree (IPVisGalley, ipvisual.h) whose
// characters are its children; the page keeps a list entry for it (Galley,
// iptlpage.h) that holds its first line and links the page's galleys. The
// lines of one flow of text form a chain (TLine prev/next) that runs through
// one or more galleys, across pages; a galley's lines are the run from its
// first line while each line's galley is this one.
//
// A galley is handed about as its group object (IPVis*, as TLine::galley
// holds it). Accessors accept NULL and answer NULL, 0 or the value shown.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct IPPage;
struct IPVis;
struct IPVisGalley;
struct IPVisText;
struct IPDoc;
struct IPDict;
struct IPSelect;
struct IPFont;
struct IPMatrix;
struct OLKChain;
struct TLine;
struct Galley;
struct IPColour;

// ---------------------------------------------------------------------------
// Hooks of the page-object tree

// A copy of a galley group with its own lines in the arena, or NULL when the
// galley layer cannot make one (the caller then copies the group record and
// its children). link as for ipVisCopy. With a page the copy is pushed on its
// galley list and takes a new id; a galley without characters cannot be
// copied to a page (3 "Cannot copy empty galley").
IPVis* ipTLGalleyCopy(IPPage* page, OLKChain* arena, IPVis* galley, int link);
// Cuts a galley out of its galley chain and marks it deleted; 0 or the error.
int ipTLGalleyRelease(IPPage* page, IPVis* galley);

// ---------------------------------------------------------------------------
// The record

// The galley of a group object (NULL when it is no galley group), the page's
// list entry of a galley, and the group of a list entry.
IPVisGalley* ipTLGalleyOf(IPVis* galley);
Galley* ipTLGalleyGetEntry(IPVis* galley);
IPVis* ipTLGalleyOfEntry(const Galley* entry);

// ---------------------------------------------------------------------------
// Accessors

IPVis* ipTLGetGalley(TLine* line);
TLine* ipTLGalleyGetFirstLine(IPVis* galley);
TLine* ipTLGalleyGetLastLine(IPVis* galley);
// The last line of the run with characters, else the first line.
TLine* ipTLGalleyGetLastTextLine(IPVis* galley);
IPVisText* ipTLGalleyGetFirstChar(IPVis* galley);
int32_t ipTLGalleyGetId(IPVis* galley);
// Gives the galley the document's next id; its dictionary, when it has one,
// becomes a copy under the new id (the old one keeps the old id). For a
// galley written out again as another galley of the document (a form placed
// on several pages): a document holds one galley of an id. 0 or the error.
int ipTLGalleyTakeNewId(IPVis* galley);
IPPage* ipTLGalleyGetPage(IPVis* galley);
int ipTLGalleyIsEmpty(IPVis* galley); // 1 for NULL
int ipTLGalleyIsDeleted(IPVis* galley); // 1 for NULL
int ipTLGalleyIsLocked(IPVis* galley);
int ipTLGalleyIsLive(IPVis* galley);
int ipTLGalleyGetSearched(IPVis* galley);
void ipTLGalleySetSearched(IPVis* galley, int value);
// Lines from the first to the last line with characters (1 when empty).
int ipTLGalleyCountLines(IPVis* galley);
int ipTLGalleyCountAllLines(IPVis* galley);
int ipTLChainCountTextLines(IPVis* galley);
// Characters that are neither markers nor tabs.
int ipTLGalleyCountVisibleChars(IPVis* galley);
void ipTLGalleySetChanged(IPVis* galley);
// The galley before it in the page's list (NULL for the head or not found).
IPVis* ipPageGetPrevGalley(IPVis* galley, IPPage* page);
IPVis* ipTLGetGalleyOfVis(IPPage* page, IPVis* object);
int ipTLChainHasChar(TLine* line, IPVis* object);
IPVis* ipTLChainGetVisAfter(TLine* line);
IPVis* ipVisFindTextGroup(IPVis* object);
int ipTLLineGetRunaround(TLine* line);
void ipTLLineSetRunaround(TLine* line, int value);

// Galleys of a chain in chain order (lines of page pageNumber, -1 every
// page); a heap array (tag "ipTLGetGalleys", the caller frees it) or NULL.
IPVis** ipTLGetGalleys(TLine* line, int pageNumber, int* count, int textPlusOnly);
IPVis** ipTLGetGalleysOnPage(TLine* line, int pageNumber, int* count);
// 1 when the point lies within margin of the quad of an unlocked galley of
// the chain on the page.
int ipTLChainGalleyAtPoint(TLine* line, IPPage* page, float x, float y, float margin);

// ---------------------------------------------------------------------------
// Making and removing galleys

// Makes the galley of the run of lines from line; rect is its box (page
// space), id 0 for a new galley or the saved id. The page object that follows
// the galley's text, or NULL with the error set (the galley itself when no
// object follows: see the source). The new galley is the page's list head.
IPVis* ipTLGalleyCreate(TLine* line, const OLKRect* rect, int32_t id);
int ipTLGalleySetUp(IPVis* galley, const OLKRect* rect);
IPVis* ipTLGalleyCreateEmpty(IPPage* page, int32_t id);
void ipPageCreateEmptyGalleys(IPPage* page);
int ipPageHasGalleyId(IPPage* page, int32_t id);
void ipDocLinkGalleys(IPDoc* doc);
void ipTLGalleyApplyLastLine(IPVis* galley, TLine* line);
void ipTLGalleyAddPlaceholder(TLine* line);
// A new text box; rect in display space. A page whose content has not been
// read is read first. The first line, or NULL.
TLine* ipTLCreateTextBox(IPPage* page, const OLKRect* rect, float size, IPFont* font, void* layoutPage);
TLine* ipDocCreateTextBoxAt(IPPage* page, const OLKRect* rect, float size, IPFont* font);
// Undo of the step a new text box records: the box leaves its chain and the
// page (the text layer registers it at start-up).
struct IPSelect;
struct TLUndoStep;
struct IPUndoRecord;
struct IPUndoInfo;
int ipTLUndoNewGalley(IPSelect* sel, const TLUndoStep* step, IPUndoRecord* record, IPUndoInfo* info);
void ipTLGalleyFree(IPVis* galley);
void ipTLGalleyDelete(IPVis* galley);

// ---------------------------------------------------------------------------
// Page build steps

void ipTLGalleyRestoreBreaks(IPVis* galley);
void ipPageMarkSingleLineGalleys(IPPage* page);
void ipTLGalleySetNoWrap(IPVis* galley, int value);
void ipPageCentreColumns(IPPage* page);
// 'L', 'F' or 'C'.
int ipTLGalleyGuessAlign(IPVis* galley);
void ipTLGalleySetCentred(IPVis* galley);

// ---------------------------------------------------------------------------
// Walks and editor operations

typedef void* (*IPTLCharFunction)(IPVisText* character, void* data);
int ipTLGalleyEnumChars(IPVis* galley, IPTLCharFunction function, void* data);
int ipTLLineIndexAtPoint(TLine* line, float x, float y);
int ipTLLineGetCaretRect(TLine* line, int index, OLKRect* out);
void ipTLGalleyMoveInStack(IPPage* page, TLine* line, IPVis* before);
void ipPageSaveRenderModes(IPPage* page, int restore);

// ---------------------------------------------------------------------------
// Box (iptlgalleybox.cpp)

// 1 and the box in display space, or 0 and an empty rectangle.
int ipTLGalleyGetBBox(IPVis* galley, OLKRect* out);
void ipTLGalleyGetRect(IPVis* galley, OLKRect* out);
OLKQuad* ipTLGalleyGetQuad(IPVis* galley);
void ipTLGalleySetQuad(IPVis* galley, const OLKQuad* quad);
float ipTLGalleyGetWidth(IPVis* galley);
void ipTLGalleyComputeQuad(IPVis* galley);
// The same over the galley's lines before stop (NULL: all of them).
void ipTLGalleyComputeQuadTo(IPVis* galley, TLine* stop);
void ipTLGalleyFillWithLines(IPVis* galley);
int ipTLGalleyAddLine(IPVis* galley);
void ipTLGalleyTrimToBox(IPVis* galley);
// Moves lines from line to the galley's last into its spare lines (the
// galley's first line stays); the number of them that held characters.
int ipTLGalleyDropLines(TLine* line);
void ipTLGalleySetCanGrow(IPVis* galley, int value);
void ipTLGalleyResetLineLimits(TLine* line);
void ipTLGalleyUpdateLines(IPVis* galley, const IPMatrix* matrix);
int ipTLGalleyTransform(IPPage* page, IPVis* galley, float scale, const IPMatrix* matrix);
// Scales the galley's tab stops of kind 1 by scale: the tab layer installs it.
typedef void (*IPTLScaleTabsHook)(IPVis* galley, float scale);
void ipTLSetScaleTabsHook(IPTLScaleTabsHook hook);

// Resizing or moving the box (page space) with the lines shifted and trimmed;
// the rotated form works on the box with the galley's angle taken off.
// Both record the box and the chain's lines for undo. 0 or the error.
int ipTLGalleySetBox(IPVis* galley, const OLKRect* rect);
int ipTLGalleySetBoxRotated(IPVis* galley, const OLKRect* rect);
// A box stretched as a box (the selection's stretch): the box set as above,
// then every line of the galley marked changed and the chain reflowed into
// it. 0 or the error.
int ipTLGalleyResizeBox(IPVis* galley, const OLKRect* rect);
// Moves the box by a matrix (selection moves, undo of transforms) and lays
// the chain out again. 0 or the error.
int ipTLGalleyApplyMatrix(IPVis* galley, const IPMatrix* matrix);
// 1 when more than 10 per cent of the box lies on the page's crop box.
int ipTLGalleyIsOnPage(IPVis* galley);
// Clips the box to 5 points inside the crop box: 1 when the box changed (or
// cropping is switched off), 0 otherwise.
int ipTLGalleyCropToPage(IPVis* galley, IPPage* page);

// ---------------------------------------------------------------------------
// Vertical alignment ('T', 'M', 'B', 'F'; the chain's head galley counts)

int ipTLGalleyGetVAlign(IPVis* galley);
// 0 when the head galley already has code, else 1 (undo recorded, every
// galley of the chain set, every line marked changed).
int ipTLGalleySetVAlign(IPVis* galley, int code);
// Applies the code to a galley alone in its chain.
void ipTLGalleyApplyVAlign(IPVis* galley);
void ipTLGalleyAlignVertically(IPVis* galley, int code);
// The union of the boxes of the lines up to the last with characters.
void ipTLGalleyGetTextRect(OLKRect* out, IPVis* galley);

// ---------------------------------------------------------------------------
// Lines and the box

// Pushes the text from line to the galley's last line into the next galley.
void ipTLGalleyPushOverflow(TLine* line);
// 1 when the box is at least twice as high as the first line's ascent.
int ipTLGalleyHasRoomForLine(IPVis* galley);
// The line's paragraph leading, or its font size when larger (Auto, AtLeast).
float ipTLLineGetLineHeight(TLine* line);
int ipTLGalleyGetSpareCount(TLine* line);
void ipTLGalleyClearSpareCount(TLine* line);
// 1 and the repaint area of the lines layout made spare, else 0.
int ipTLGalleyGetSpareBBox(TLine* line, OLKRect* out);
// Walking the chain from its first line, the lines whose galley differs from
// the one before (line's galley counts as the one before the first line).
int ipTLChainCountGalleyChanges(TLine* line);

// ---------------------------------------------------------------------------
// Growth (iptlgalleygrow.cpp)

// 1 when the galley may grow, with its smallest height; else 0.
int ipTLGalleyGetCanGrow(IPVis* galley, int* minHeight);
float ipTLGalleyGetGrowthStep(IPVis* galley);
int ipTLGalleyGetMoveObjects(IPVis* galley);
// Lets the chain's last galley follow its text, snapping, pushing the objects
// below and lengthening the page. 0 or the error.
int ipTLGalleyGrow(TLine* line);
// Reflows the chain that holds line after an edit made by typing, as the
// editor does: when its text then overflows and the head galley's CanGrow is
// not false, the head gets CanGrow (MinHeight 4) and the chain is reflowed
// again, so that a box of a chain of its own grows to the text typed into
// it instead of hiding it. 0 or the error.
int ipTLReflowChainGrowing(TLine* line);
// Moves the objects below the galley's old bottom by growth (the move of the
// bottom in display space: negative when the box grew down) and stretches the
// ones across it, each with a transform undo step (a stretched path has
// none). 0 or the error.
int ipTLGalleyPushObjects(IPPage* page, IPVis* galley, float oldBottom, float growth);
// Stretches one object for a growth of the box between top and oldBottom:
// points below oldBottom move by growth, points above it by a share that
// falls to 0 at top. Text objects stay where they are.
int ipVisStretchForGrowth(IPPage* page, IPVis* object, float top, float oldBottom, float growth);
// Scales the page's height for a growth of delta (negative when it grew).
int ipTLGalleyGrowPage(IPPage* page, IPVis* galley, float delta);
// 1 and the percentage when autofit changed the text size by more than limit.
int ipTLGalleyGetFitChange(IPVis* galley, int* percent, float limit);
// What growth needs of the page layer above: the matrix from page space to
// the page as displayed, and resizing the page's boxes (ipPageResize's
// arguments). The document layer registers them; unset, display space reads
// as page space and the page keeps its length.
struct IPTLGalleyPageOps {
    void (*pageMatrix)(const IPPage* page, IPMatrix* out);
    int (*pageResize)(IPPage* page, IPSelect* selection, float sx, float sy, int mode,
        const IPPageRotation* rotation, void* data);
    // Reads a page's content into its arena (the first object, or NULL).
    IPVis* (*pageRead)(IPPage* page, int* status);
};
void ipTLSetGalleyPageOps(const IPTLGalleyPageOps* ops);
// Reads a page's content if it has not been read yet; errors are cleared (a
// content error leaves what was read).
void ipTLPageEnsureRead(IPPage* page);

// ---------------------------------------------------------------------------
// Unrotation for editing (iptlrotate.cpp): every layout of a chain runs
// between a paired unrotate and rerotate; nested pairs only count.

void ipTLChainUnrotate(TLine* line);
void ipTLChainRerotate(TLine* line);
void ipTLGalleyRerotate(IPPage* page, IPVis* galley);

// ---------------------------------------------------------------------------
// Text boxes made with their text (iptltextbox.cpp)

// A text box described by values. Zero it, then fill what applies.
struct IPTextBoxDesc {
    int32_t pageNumber; // 0-based; the page must be loaded
    OLKRect box; // display space; a box without height is raised by 200
    IPFont* font; // a font of the document, else:
    const char* fontFile; // a font file to load, else:
    const char* fontName; // a font of the document or an installed face of that name
    float fontSize; // 0 or less: 12
    const IChar* text; // zero-terminated; 10 ends a paragraph, 13 breaks a line;
                       // NULL or empty makes an empty box
    int32_t align; // 'L', 'C', 'R' or 'F' (0: 'L')
    int32_t vAlign; // 'T', 'M', 'B' or 'F' (0: 'T')
    const IPColour* fill; // colours of the inserted text, or NULL (the font's
    const IPColour* stroke; // defaults)
};
// Makes the box on the page, puts the text in and lays the chain out. The new
// galley, or NULL with the error (26 "Font %s not available" when no font is
// found; a box already made stays, and undo takes it away).
IPVis* ipDocCreateTextBox(IPDoc* doc, const IPTextBoxDesc* desc);

// Page build: each chain of the page that holds a line with a paragraph mark
// or line break before its last character is reflowed from that line, so the
// break ends its line. 0 or the first error (the other galleys are still
// done).
int ipPageReflowInnerBreaks(IPPage* page);
// The same for one chain (any line of it). 0 or the error.
int ipTLChainReflowInnerBreaks(TLine* line);
