// The drawings of annotations: an annotation's appearance read as page
// objects (from its appearance stream, from the program's stamp and note-icon
// files, or drawn from its entries for simple markups), and page objects
// written back as an appearance stream. Also the item-level entries that go
// with a drawing (icon, opacity, scale, quad) and the free-text appearance.
//
// Drawings live in arenas (OLKChain of 16 KB blocks): an item's own arenas,
// or, for stamps drawn from the program's files, the page's stamp cache.
// Errors go to the thread's error slot; functions returning int answer 0 or
// the code.
#pragma once
#include "ipannot.h"
#include <cstddef>
#include <cstdint>
#include "global/geometry/quad.h"

struct IPPage;
struct IPDoc;
struct IPDict;
struct IPStream;
struct IPVis;
struct IPFont;
struct IPGState;
struct IPMatrix;
struct OLKChain;
struct IPAnnotItem;

// ---------------------------------------------------------------------------
// Names of the shipped drawings

// Index (0 .. 6) of a standard note-icon name; -1 otherwise.
int ipAnnotIconIndex(const char* name);
// The data-file path of a note icon (down: the pressed form) into buf. The
// file name comes only from the fixed table: any name that is not one of the
// seven gives "Note"'s file. 0, or 1 when buf is too small.
int ipAnnotIconFilePath(const char* iconName, int down, char* buf, size_t size);
// The data-file path of a standard stamp (index 0 .. 22) for a language code;
// a code that is not 2-3 ASCII letters uses "EN". 0, or 1 when buf is too
// small or the index is out of range.
int ipAnnotStampFilePath(int index, const char* language, char* buf, size_t size);
// The language code stamps are looked up in ("EN" unless set); a code that
// is not 2-3 letters resets it to "EN".
void ipAnnotSetStampLanguage(const char* code);
const char* ipAnnotGetStampLanguage();

// ---------------------------------------------------------------------------
// Reading drawings

// The item's drawing of the normal (normal != 0) or down appearance, built in
// arena: from the AP stream, else from the stamp or icon files (Stamp, Text;
// also when their normal AP stream does not read), else drawn from the
// entries (Square, StrikeOut, Underline, Caret, Squiggly by ipAnnotCreateVisList;
// Highlight, Ink, Line, Polygon and Circle from QuadPoints, InkList, L,
// Vertices or Rect), moved to the rectangle's corner. Stamps from the files
// are copied into arena. rect is the item's rectangle; *outRect gets the
// drawing's rectangle. NULL when there is no drawing.
IPVis* ipAnnotItemLoadAppearance(IPPage* page, IPAnnotItem* item, IPDict* annot, int normal, OLKChain* arena,
    const OLKRect* rect, OLKRect* outRect, int userStamp);
// Makes the item's arena when missing and loads its normal appearance into it.
// When the down drawing is the normal one, the new drawing gets a new arena
// and the old drawing stays readable (kept as the down arena) until the item
// is freed; an item with a down drawing of its own reads into the normal
// arena, and the old normal drawing is gone.
int ipAnnotItemRebuildAppearance(IPPage* page, IPAnnotItem* item);
// The drawing of an appearance stream (its Matrix applied), read on the page
// with black as the starting colour; the page's list is unchanged.
IPVis* ipAnnotParseAppearance(IPPage* page, IPStream* stream, OLKChain* arena);
// The drawing of the first page of a PDF file (its Contents, one stream);
// NULL when the file does not open or its first page has no single stream.
IPVis* ipDocLoadDrawingFromFile(IPDoc* doc, const char* path, OLKChain* arena);

// Stamp drawings from the page's cache (made on first use). The Name of the
// annotation picks the slot; anything not standard draws the fallback
// ("Confidential").
IPVis* ipPageGetStampDrawing(IPAnnotItem* item, IPPage* page, IPDict* annot, OLKRect* outRect, int userStamp);
// Loads a stamp file turned for the page's rotation; the fallback drawing
// when the name is not standard or the file does not load.
IPVis* ipPageLoadStamp(IPPage* page, OLKChain* arena, const char* stampName, OLKRect* slotRect,
    OLKRect* outRect, int userStamp);
// Frees the page's stamp cache (a page being freed or cleared).
void ipPageFreeStampCache(IPPage* page);

// ---------------------------------------------------------------------------
// Writing drawings

// Writes the drawing as the N (down: D) appearance stream of the annotation,
// recoloured from oldColour to newColour (RGB triples); nothing when the
// colours are equal and force is 0. A Text annotation with a standard icon
// loses AP instead. C takes the new colour, or [1 1 0] (N) / [0 0 0] (D)
// when it has fewer than three items.
int ipAnnotWriteAppearance(IPPage* page, IPDict* annot, const float newColour[3], const float oldColour[3],
    IPVis* drawing, int down, int force, float width, float height);
// A new form dictionary for an appearance stream: BBox [0 0 w h], Type,
// Subtype, FormType 1, Matrix and Resources with ProcSet. The stream gets an
// object number when it has none.
IPDict* ipDocNewAppearanceDict(IPDoc* doc, IPStream* stream, float width, float height);

// ---------------------------------------------------------------------------
// Item entries that go with the drawing

// Sets Name (keeping NM), iconName, drops AP and the drawings, rebuilds them
// (rect, when given, becomes the item's rectangle; flag is not used) and
// marks the item dirty.
int ipAnnotItemSetIcon(IPPage* page, IPAnnotItem* item, const char* iconName, const OLKRect* rect, int flag);
int ipAnnotItemGetIconCode(IPAnnotItem* item);
// The union of a markup's quads (QuadPoints), else the item's rectangle.
// 0, or the code for a NULL argument.
int ipAnnotItemGetQuad(IPAnnotItem* item, OLKQuad* quad);
// 1, or 0 when either is NULL.
int ipAnnotItemGetRect(IPAnnotItem* item, OLKRect* rect);
float ipAnnotItemGetOpacity(IPAnnotItem* item);
int ipAnnotItemSetOpacity(IPAnnotItem* item, float opacity);
int ipAnnotItemSetScale(IPAnnotItem* item, float scaleX, float scaleY);
int ipAnnotItemGetScale(IPAnnotItem* item, float* scaleX, float* scaleY);
// A new array (free()) of the items of a list; NULL for an empty list.
IPAnnotItem** ipAnnotListGetArray(IPAnnotItem* first, int* count);
// Applies the matrix to the item's drawing, and to its own down drawing
// (line widths unchanged); the boxes follow and the item is marked changed.
int ipAnnotTransformDisplayList(IPPage* page, IPAnnotItem* item, const IPMatrix* m);

// A highlight's drawing: one Multiply-blended transparency form per quad
// (quads as lower-left, upper-left, upper-right, lower-right), chained as
// siblings; the first has the opacity, the others 1. NULL on failure.
IPVis* ipPageDrawHighlight(IPPage* page, const OLKQuad* quads, int count, const IPGState* state, int arrows,
    float opacity);

// Free text: the group's text lines (in the annotation's own space) become
// the N appearance, written in page space (without a group, or one without
// text, Contents and DA are written first and the appearance is made from
// them by ipFreeTextAnnotBuildAppearance); the item's drawing is read again
// (a drawing that cannot be read leaves the old one); Contents becomes the
// text as a PDF text string; DA names the font (the given one, else the first
// text's) as an escaped PDF name with the first text's size and the item's
// colour; DS is written when missing; RC and IT go; the page is edited.
// ipPageMakeFreeTextGroup wraps the item's drawing in a Select group appended
// to the page (15 "No Existing contents stream for Free Text Annot" without a
// drawing). ipAnnotItemGetAppearanceFont: the first Font resource of AP N.
int ipAnnotItemSetFreeText(IPPage* page, IPVis* group, IPAnnotItem* item, const char16_t* text, IPFont* font);
// A free-text annotation's normal appearance made from its DA (font, size,
// colour; black text without one), Contents and Rect, the text laid out as a
// multi-line field's value is; written as ipAnnotItemSetFreeText writes it.
// The drawing holds at most 1024 UTF-16 units and 32 line breaks of the
// text; a Rect wider or higher than 14400 is refused (19). 0 or the error.
int ipFreeTextAnnotBuildAppearance(IPPage* page, IPDict* annot);
// The same for a free-text annotation that has no normal appearance stream
// (neither the page nor the document counts as edited); other annotations
// are left alone. With a budget (a page's, in characters, a line break
// costing 32), the text drawn is taken from it, and one that costs more than
// is left is not drawn (28). 0 or the error.
#define IP_FREETEXT_PAGE_BUDGET 8192
int ipFreeTextAnnotEnsureAppearance(IPPage* page, IPDict* annot, int64_t* budget);
IPVis* ipPageMakeFreeTextGroup(IPPage* page, IPAnnotItem* item);
IPFont* ipAnnotItemGetAppearanceFont(IPPage* page, IPAnnotItem* item);


