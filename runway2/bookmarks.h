// Bookmarks and link targets in output: the macros through which templates
// write bookmark titles, page references, anchors and link addresses; the
// per-page link targets whose anchors page output writes; the document's
// outline written as a nested list; the link source covering a rectangle.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKDoc;
struct OLKPage;
struct OLKStyle;
struct Runway;
struct Markup;
struct HyperSrc;

// Kinds of link target (others come from links).
enum {
    TARGET_KIND_PAGE = 1,
    TARGET_KIND_POSITION = 2,
    TARGET_KIND_SYNTHETIC = 3,
};

// A place a bookmark or link points to (allocation tag "Page target").
struct HyperDest {
    int32_t id; // unique in the engine
    int32_t written; // 1 once its anchor was output
    uint8_t viewKind0; // first byte of the view destination
    uint8_t kind; // TARGET_KIND_* or a link's destination kind
    int32_t destPage; // destination data copied by link gathering
    float destLeft, destTop, destZoom;
    char destName[63];
    OLKRect rect;
    int32_t spare;
    HyperDest* next;
};

// The next link target id of the engine (its counter raised by one).
int runwayNextTargetId(Runway* engine);
// Registers TARGET, HYPERDEST/IFHYPERDEST, BOOKMARK_TITLE, PAGEREF, NESTING,
// URL/RTF_URL in that order.
int runwayRegisterBookmarkMacros(Runway* engine);

HyperDest* olkDocAddPageTarget(OLKDoc* doc, int pageIndex, int* targetId, const OLKRect* rect, int kind);
const OLKRect* olkDocFindTargetRect(OLKDoc* doc, int pageIndex, int targetId);
void olkDocFreeTargets(OLKDoc* doc);
int olkPageOutputTargets(OLKPage* page, OLKStyle* style);
// The anchor markup when a word's rectangle reaches an unwritten target of the
// page, else null.
const Markup* findTargetForWord(OLKPage* page, OLKStyle* style, const OLKRect* wordRect);

HyperSrc* findLinkSource(OLKPage* page, const OLKRect* rect);
const Markup* linkMarkupForKind(OLKStyle* style, int kind);
// Writes the start of the link markup covering the rectangle; its end string,
// or null when no source covers it.
const IChar* outputLinkStart(OLKPage* page, OLKStyle* style, const OLKRect* rect);
// The rectangle (page space) of the first link source of the page that
// covers more than 75% of the rectangle's height without covering its whole
// width: the area at which a word is split; null when none.
const OLKRect* findLinkSourceRect(OLKPage* page, const OLKRect* rect);
// The link becomes the document's current destination page, target id and
// address, as the link macros read them.
void olkDocTakeLinkState(OLKDoc* doc, const HyperSrc* source);

// The outline as nested levels: the prologue, the entries whose destination
// leads to a page of the document (an entry that leads nowhere is left out,
// its children are not), the epilogue. Nothing without an outline.
int outputOutline(OLKDoc* doc, OLKStyle* style);
int countResolvedBookmarks(OLKDoc* doc, int* count);
