// A page of an OLKDoc as the layout layer sees it: the loaded IPPage, the
// page's geometry (crop box turned into the displayed orientation, media box,
// and the rotation record, the QuadSpace) and, later, the results of page
// analysis. Made by olkDocGetPage; lives while it has uses.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKDoc;
struct IPPage;
struct IPVisParents;
struct OLKChain;
struct WordRecord;
struct PageZone;
struct DItem;
struct PictureInfo;
struct TableItem;
struct PageTableStructure;
struct PageRule;
struct RuleCollector;
struct BoxItem;
struct GalleyInfo;
struct AnalysisLine;
struct GalleyItem;
struct PicStyle;
struct TableCell;
struct IPDict;
struct Runway;
struct OLKStyle;

struct OLKPage {
    OLKDoc* doc;
    IPPage* ipPage; // one use held until the record is freed
    int32_t pageIndex; // 0-based
    uint8_t threadOrdered;
    uint8_t rescan;
    uint8_t analysed;
    OLKRect cropBox; // turned through the QuadSpace
    OLKRect mediaBox; // unrotated
    OLKRect textBounds;
    IPPageRotation* quadSpace;
    float progressShare;
    int32_t editStamp; // the IPPage's edit counter at the last analysis
    // Analysis results (freed by olkPageResetAnalysis).
    OLKChain* chain; // page arena, 8192-byte blocks; word texts live here
    WordRecord* words; // one block ("Word list")
    uint32_t wordCount;
    PageZone* zones; // newest first
    PageZone* syntheticZones;
    PageZone* deadZones;
    int32_t zoneCounter;
    DItem* paraInfos; // newest first, through next
    int32_t paraInfoCount;
    int32_t lineCount;
    PictureInfo* pictures; // newest first, through nextPicture
    int32_t pictureCounter; // page-order index of the next picture
    TableItem* tables; // newest first, through nextTable
    PageTableStructure* tableStructures; // grids of the table boxes, newest first
    GalleyInfo* galleyInfo; // null until the page has galleys
    PageRule* verticalRules; // ruled lines of both directions, newest first
    RuleCollector* ruleCollector; // in the arena, made on first use
    BoxItem* boxItems; // illustration boxes, newest first
    int32_t boxCount;
    OLKRect clipRect; // of the illustration walk
    int32_t useCount;

    // Run state of the word scan. lineTail is the page's current line, null
    // while the open run is empty; runFirstLine is the open run's first line
    // (the first line of the current galley), null when none is open.
    AnalysisLine* runFirstLine;
    AnalysisLine* lineTail;
    uint8_t oneWordLine; // a line of one text unit was made
    uint8_t dropCapPending; // the next word is tested as text beside a drop cap
    uint8_t dropCapFound; // dropCapRect holds a drop cap's line
    OLKRect dropCapRect;
    IPDict* structElem; // structure element of the run's words, or null
    TableCell* currentCell; // text-box node (table cell) of the current word
    TableCell* previousCell;
    TableCell* lineCell; // the node of the current line's words
    // Words a structure pass places later into lines ("Fragment table"):
    // PAGE_MAX_FRAGS records.
    WordRecord* frags;
    int32_t fragCount;
    void* widgetList; // "Page WidgetList": made empty on first use
    int32_t widgetCount;
    void* storyTable; // stories of Article Sorting, null until built
    int32_t singleFlow; // 0 not yet known, 1 single flow, 2+ not (column groups found)
    // Parents of the page's objects, made with the word list and freed with
    // it: the analysis asks for the parents of words' objects again and
    // again, and the walk to a parent costs the length of a long list.
    IPVisParents* visParents;
    // The open run's lines before its current line, which do not change
    // while the run is open: their bounds and count, kept and extended as the
    // run grows so that the paragraph test does not walk the whole run for
    // every word. Valid while runFirstLine is prefixFirst.
    const AnalysisLine* prefixFirst;
    const AnalysisLine* prefixLast;
    int32_t prefixCount;
    OLKRect prefixBounds;

    // Output state: what the macros read while a markup is expanded.
    OLKRect outputRect; // of the zone, galley, line or cell being written
    AnalysisLine* outputLine; // the current line record, null none
    TableItem* currentTable; // while a table is written
    DItem* currentItem; // the picture the picture macros describe
};

enum { PAGE_MAX_FRAGS = 100 };

// Called only by olkDocGetPage: a page with no uses yet, put in the
// document's pageMap at once; NULL with 4 "OLKPage creation", "Page quadspace
// allocation" or the load's error.
OLKPage* olkPageCreate(OLKDoc* doc, int index);
// Drops one use; frees the page at the last one. The uses left.
int olkPageFree(OLKPage* page);
void olkPageUse(OLKPage* page);
void olkPageUnuse(OLKPage* page);
int olkPageGetUseCount(const OLKPage* page);

// The document's engine, feature words and LIMITS as the analysis sees them
// from a page. A page with no document (or a document with no engine) has no
// engine, the feature word noDocument, no extended features, and the limit
// fallback.
Runway* olkPageEngine(const OLKPage* page);
uint32_t olkPageFeatures(const OLKPage* page, uint32_t noDocument = 0);
uint32_t olkPageXFeatures(const OLKPage* page);
int olkPageLimit(const OLKPage* page, int slot, int fallback);

// Analysis state.
int olkPageIsStale(const OLKPage* page);
int olkPageIsAnalysed(OLKPage* page);
void olkPageResetAnalysis(OLKPage* page);
int olkPageEnsureAnalysed(OLKPage* page);

// Geometry. Rectangles in zone order have their second and third edges swapped.
IPPageRotation* olkPageGetQuadSpace(const OLKPage* page);
void olkPageTransformRect(const OLKPage* page, OLKZoneRect* rect);
void olkPageTransformPoint(const OLKPage* page, float* x, float* y);
int olkPageGetRotation(const OLKPage* page);
OLKRect* olkPageGetCropBox(OLKPage* page);
void olkPageSetCropBox(OLKPage* page, const OLKRect* rect);
void olkPageGetBoxes(const OLKPage* page, OLKZoneRect* crop, OLKZoneRect* media);
void olkPageSetBoxes(OLKPage* page, const OLKRect* crop, const OLKRect* media);
void olkPageSetGeometry(OLKPage* page);
// 19 "Angle must be multiple of 90 degrees".
int olkPageRotate(OLKPage* page, int degrees);
int olkPageUpdateGeometry(OLKPage* page, IPPage* ipPage);

void olkPageSetProgressShare(OLKPage* page, float share);
// "Orlec Table Box" items on the page; -1 with 24 "Invalid page number specified".
int olkPageCountTableBoxes(OLKPage* page);

// Services of page analysis.
// Closes a run: a ParaInfo at the head of paraInfos holding the run from
// firstLine, every line pointing back to it, its box from the lines, its zone
// the page zone holding the box when ruleFlags bit 1 is set (else 0). NULL
// when memory is short (4).
DItem* olkPageAddParaInfo(OLKPage* page, AnalysisLine* firstLine);
// Article beads on this page become zones of kind 17, their words re-sorted
// in place. 0 or the failure code.
int olkPageAddBeadZones(OLKPage* page);
// The words inside every synthetic zone of kind 2 re-sorted in place.
void olkPageSortZoneWords(OLKPage* page);
// Frees every ParaInfo with its lines; the fragment count goes to 0.
void olkPageFreeParaInfos(OLKPage* page);

// Page services (each analyses the page first; the caller frees the array).
// Pictures of the kind (0 all) at least the picture style's minimum size (2 x
// 2 without a style); NULL with count 0 when there is none, NULL with count
// -1 and 4 when memory is short.
PictureInfo** olkPageGetImages(OLKPage* page, int kind, int* count, const PicStyle* picStyle);
// Galleys of the kind (0 all) in the order they were made, which is reading
// order; NULL with count 0 when none.
GalleyItem** olkPageGetGalleys(OLKPage* page, int kind, int* count);
// The text of every word of the page in word-list order, ligatures expanded;
// a new string, NULL on failure.
IChar* olkPageGetText(OLKPage* page);

// The page's colour class for scanned-page handling: 3 grey (1 for a
// one-bit image), 5 CMYK, 4 other colour, the largest over its paths (guides
// left out) and images, 4 when it has none. *maxResolution gets the largest
// horizontal image resolution, whole, or 0 with more than 10 paths. The page
// is made editable first. 1 when the page holds no text, else 0.
int olkPageGetColourClass(int* colourClass, OLKPage* page, int* maxResolution);

// Font names compared without "regular", "italic" and "roman" (and a '-'
// before them), ignoring case: -1, 0 or 1; the family test also drops "bold".
// Output: the page's text through the style (a new string, *length its
// units; NULL on failure), and a text's macros expanded for this page.
IChar* olkPageOutputText(OLKPage* page, OLKStyle* style, int* length);
IChar* olkPageOutputString(OLKPage* page, OLKStyle* style, const IChar* text, int* length);
IChar* olkPageOutputStringC(OLKPage* page, OLKStyle* style, const char* text, int* length);

int olkFontNameCompare(const char* a, const char* b);
int olkFontNameSameFamily(const char* a, const char* b);
