// Annotation items: every markup annotation of a page (notes, free text,
// shapes, ink, lines, polygons, text markup, stamps, carets) read into a record
// that holds its texts, colours, rectangles and its normal and down drawings.
//
// The view draws and hit-tests the drawings; the tools move, recolour, retext
// and re-icon items. Dictionary entries change at once; the appearance streams
// of changed drawings are rewritten at save (ipPageUpdateAppearances).
// Functions returning int answer 0 or the error code (the thread's error slot
// holds the message).
#pragma once
#include <cstdint>
#include <string>
#include "global/geometry/quad.h"

struct IPPage;
struct IPDoc;
struct IPDict;
struct IPVis;
struct OLKChain;
struct OLKRange;

// Item kinds; the Subtype each stands for is given by ipAnnotKindName.
enum {
    IP_ANNOT_KIND_OTHER = 0,
    IP_ANNOT_KIND_TEXT = 1,
    IP_ANNOT_KIND_LINK = 2,
    IP_ANNOT_KIND_FREETEXT = 3,
    IP_ANNOT_KIND_SQUARE = 4,
    IP_ANNOT_KIND_INK = 5,
    IP_ANNOT_KIND_CIRCLE = 6,
    IP_ANNOT_KIND_LINE = 7,
    IP_ANNOT_KIND_POLYGON = 8,
    IP_ANNOT_KIND_POPUP = 10,
    IP_ANNOT_KIND_WIDGET = 11,
    IP_ANNOT_KIND_HIGHLIGHT = 12,
    IP_ANNOT_KIND_STAMP = 13,
    IP_ANNOT_KIND_STRIKEOUT = 14,
    IP_ANNOT_KIND_UNDERLINE = 15,
    IP_ANNOT_KIND_CARET = 16,
    IP_ANNOT_KIND_SQUIGGLY = 17,
};

// One drawing of an item: a vis list in its own arena, with its bounding box.
// `mark` is -1 when read and unused otherwise; `dirty` (normal drawing only)
// is 1 when the drawing changed and its appearance must be written at save.
struct IPAnnotDrawing {
    IPVis* list;
    OLKRect box;
    OLKChain* arena;
    float mark;
    int32_t dirty;
};

// One annotation as an item. Made by new (value-initialised: zeros, empty
// names, both scales 1); texts are NUL-terminated UTF-16 from malloc, owned by
// the item; both arenas are the item's.
struct IPAnnotItem {
    uint8_t kind = 0;
    OLKRect rect{};       // page space: R, else Rect
    OLKRect rectAtLoad{}; // as read
    int32_t flags = 0;    // the program's private Flags integer
    IPDict* dict = nullptr;
    int32_t open = 0; // Open of the popup when there is one, else of the annotation
    char16_t* author = nullptr;   // T
    char16_t* contents = nullptr; // Contents, line ends turned into CR
    char16_t* subject = nullptr;  // Subj
    std::string modDate;          // M, at most 99 bytes
    std::string iconName;         // note icon name, or stamp name
    OLKRect popupRect{};          // bottom and right taken as absolute values
    IPDict* popup = nullptr;
    IPAnnotDrawing display{};   // the normal drawing (its dirty flag marks a changed item)
    IPAnnotDrawing down{};      // the down drawing; shares the normal one's list when none
    float colour[3] = {0, 0, 0};       // C
    float colourAtLoad[3] = {0, 0, 0}; // as read or created
    int32_t forceAppearance = 0; // write the appearance even with an unchanged colour
    int32_t pageNum = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    float opacityAtLoad = 1.0f; // CA as read
    float opacity = 1.0f;
    IPAnnotItem* next = nullptr;
};

// Kinds and names. ipAnnotGetKind reads the dictionary's Subtype (0 for any
// other or none); ipAnnotKindName gives "Text" for kind 1 and unknown kinds.
int ipAnnotGetKind(IPDict* annot);
int ipAnnotKindFromName(const char* subtype);
const char* ipAnnotKindName(int kind);
// Width and height of a standard note icon by icon code; 0 for other codes.
int ipAnnotIconBoxSize(int iconCode, float* width, float* height);

// The page's items, read on first use (NULL when none).
IPAnnotItem* ipPageGetAnnotItems(IPPage* page);
// Reads the page's items from Annots (last to first, each put in front);
// links, popups, widgets and unknown subtypes are skipped, as is any
// annotation that cannot be read.
int ipPageReadAnnotItems(IPPage* page);
// Reads one annotation into a new item put in front of *list; 0, or an error
// and nothing added.
int parseTextAnnot(IPPage* page, IPDict* annot, IPAnnotItem** list, int kind);
IPAnnotItem* ipPageFindAnnotItem(IPPage* page, IPDict* annot);
// Copies the rectangles and hands out the item's own texts (any out may be NULL).
void ipAnnotItemGetInfo(IPAnnotItem* item, OLKRect* rect, const char16_t** author,
    const char16_t** subject, const char16_t** contents, const char** date, int* open,
    OLKRect* popupRect);

// Accessors.
IPDict* ipAnnotItemGetDict(IPAnnotItem* item);
IPAnnotItem* ipAnnotItemGetNext(IPAnnotItem* item);
int ipAnnotItemHasPopup(IPAnnotItem* item);
const char* ipAnnotItemGetIconNamePtr(IPAnnotItem* item); // "" for NULL
IPAnnotDrawing* ipAnnotItemGetDisplayList(IPAnnotItem* item);
IPAnnotDrawing* ipAnnotItemGetDownDisplayList(IPAnnotItem* item);
float* ipAnnotItemGetColourPtr(IPAnnotItem* item);
void ipAnnotItemSetDisplayList(IPAnnotItem* item, IPVis* list);
// The normal drawing's box recomputed; the item marked changed.
void ipAnnotItemRefreshBounds(IPAnnotItem* item);

// Creating. The item takes ownership of the three texts (malloc'd, may be
// NULL); rect is resized for notes. NULL on failure (texts freed).
IPAnnotItem* ipAnnotItemCreate(IPDoc* doc, int pageIndex, OLKRect* rect, const char* iconName,
    char16_t* author, char16_t* contents, char16_t* subject, const OLKRect* popupRect,
    const float colour[3], int kind);
int ipAnnotItemWriteNew(IPDoc* doc, IPAnnotItem* item, int kind);

// The page's list.
void ipPageAddAnnotItem(IPPage* page, IPAnnotItem* item);
void ipPageRemoveAnnotItem(IPPage* page, IPAnnotItem* item, int freeItem);
// Puts back a removed item (its dictionary and popup under new object numbers).
int ipPageInsertAnnotItem(IPPage* page, IPAnnotItem* item);

// Changing. Texts are copied; NULL texts leave the item's texts as they are,
// and a NULL rect its rectangle.
int ipAnnotItemUpdate(IPPage* page, IPAnnotItem* item, const OLKRect* rect,
    const OLKRect* popupRect, int open, const char16_t* author, const char16_t* contents,
    const char16_t* subject, const char* date);
// Moves every x,y pair of InkList, L, Vertices or QuadPoints by (dx, dy).
int ipAnnotMovePoints(IPDict* annot, float dx, float dy);
int ipAnnotItemSetContents(IPPage* page, IPAnnotItem* item, const char16_t* contents);
int ipAnnotItemDeletePopup(IPDoc* doc, IPAnnotItem* item);
// Takes a freshly drawn list (allocated in the page's arena or any arena that
// outlives the call; it is copied into the item's arenas) as the item's drawing.
int ipAnnotItemSetDrawing(IPAnnotItem* item, IPPage* page, IPVis* drawing, float lineWidth);

// Point arrays written from a drawing.
int ipAnnotWriteQuadPoints(IPPage* page, IPDict* annot, const IPVis* first);
// L = the end points of the drawing's first painted path [x1 y1 x2 y2].
int ipAnnotWriteLine(IPPage* page, IPDict* annot, const IPVis* first);
// Vertices (ink = 0) or InkList = [points] (ink = 1).
int ipAnnotWriteVertices(IPPage* page, IPDict* annot, const IPVis* first, int ink);

// Every fill and stroke colour of a drawing's paths and texts (groups
// entered) that turns to `from` as RGB takes `to` as DeviceRGB, keeping its
// use marker; forms holding a changed object are marked modified. The number
// of colours changed.
int ipAnnotDrawingReplaceColour(IPVis* first, const float from[3], const float to[3]);

// Colours and lines.
void ipAnnotItemGetFillColour(IPAnnotItem* item, float rgb[3], int* found);
void ipAnnotItemGetStrokeColour(IPAnnotItem* item, float rgb[3], int* found, float* lineWidth);
int ipAnnotItemSetFill(IPAnnotItem* item, int on, const float rgb[3]);
int ipAnnotItemSetFillColour(IPAnnotItem* item, const float rgb[3]);
int ipAnnotItemSetStrokeColour(IPPage* page, IPAnnotItem* item, const float rgb[3]);
int ipAnnotItemSetLineWidth(IPPage* page, IPAnnotItem* item, float width);
int ipAnnotItemReplaceColour(IPPage* page, IPAnnotItem* item, float red, float green, float blue);

int ipAnnotItemChangeIcon(IPPage* page, IPAnnotItem* item, const char* iconName, OLKRect* rect);
int ipAnnotItemPlaceStamp(IPDoc* doc, IPPage* page, IPAnnotItem* item, OLKRect* rect, int userStamp);
int ipAnnotItemHitTest(IPAnnotItem* item, const OLKPoint* point);

// Appearances: key D when down is set, else N.
int ipAnnotItemWriteAppearance(IPPage* page, IPAnnotItem* item, IPAnnotDrawing* drawing, int down);
// The save's step for an edited page: every changed item's normal appearance.
int ipPageUpdateAppearances(IPPage* page);

// Free text.
int ipFreeTextAnnotSetColour(IPPage* page, IPAnnotItem* item, const float rgb[3]);
// DS's colour set to rgb: the "color:#" value rebuilt whatever its length, or
// ";color:#RRGGBB" appended.
int ipFreeTextAnnotUpdateStrokeColour(IPDict* annot, const float rgb[3]);
// A new DS from the drawing's first text font (rgb NULL: the item's colour).
int ipFreeTextAnnotWriteDS(IPPage* page, IPAnnotItem* item, const float* rgb);

// The program's private integers of a link's action (35 "Invalid annotation
// type, not a link" for other subtypes).
int ipLinkSetFlags(IPDict* annot, int flags);
int ipLinkGetFlags(IPDict* annot, int* flags);
int ipLinkSetEnd(IPDict* annot, const OLKRange* range);

// BS W = width (truncated to an integer when integer is set); BS made when missing.
int ipDictPutBorderWidth(IPDoc* doc, IPDict* annot, float width, int integer);
// Index of the page whose Annots holds the annotation, or -1.
int ipDocFindAnnotPage(IPDoc* doc, IPDict* annot);

// Freeing: the three texts, both arenas and the record.
void ipAnnotItemFree(IPAnnotItem* item);
void ipAnnotItemFreeList(IPAnnotItem* list);
// Frees the page's item list (the page is deleted or freed); the page reads
// its items anew on the next request.
void ipPageFreeAnnotItems(IPPage* page);
