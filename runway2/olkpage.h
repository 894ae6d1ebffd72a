// A page of an OLKDoc as the layout layer sees it: the loaded IPPage, the
// page's geometry (crop box turned into the displayed orientation, media box,
// and the rotation record, the QuadSpace) and, later, the results of page
// analysis. Made by olkDocGetPage; lives while it has uses.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKDoc;
struct IPPage;
struct OLKChain;
struct WordRecord;
struct PageZone;
struct DItem;
struct PictureInfo;
struct TableItem;
struct PageRule;
struct RuleCollector;
struct BoxItem;
struct GalleyInfo;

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
    GalleyInfo* galleyInfo; // null until the page has galleys
    PageRule* verticalRules; // ruled lines of both directions, newest first
    RuleCollector* ruleCollector; // in the arena, made on first use
    BoxItem* boxItems; // illustration boxes, newest first
    int32_t boxCount;
    OLKRect clipRect; // of the illustration walk
    int32_t useCount;
};

// Called only by olkDocGetPage: a page with no uses yet, put in the
// document's pageMap at once; NULL with 4 "OLKPage creation", "Page quadspace
// allocation" or the load's error.
OLKPage* olkPageCreate(OLKDoc* doc, int index);
// Drops one use; frees the page at the last one. The uses left.
int olkPageFree(OLKPage* page);
void olkPageUse(OLKPage* page);
void olkPageUnuse(OLKPage* page);
int olkPageGetUseCount(const OLKPage* page);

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

// Font names compared without "regular", "italic" and "roman" (and a '-'
// before them), ignoring case: -1, 0 or 1; the family test also drops "bold".
int olkFontNameCompare(const char* a, const char* b);
int olkFontNameSameFamily(const char* a, const char* b);
