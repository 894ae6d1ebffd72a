// The document of the layout layer: one IPDoc wrapped with what analysis,
// editing and conversion need per document: a lazily made OLKPage per page,
// per-page bookkeeping bytes, the feature words that steer page analysis, the
// hyperlink lists, the user's boxes and links (annotation items) and an arena.
// The GUI and the conversion open every PDF through it.
#pragma once
#include "global/core/olktypes.h"

struct IPDoc;
struct OLKPage;
struct OLKChain;
struct OLKBuffer;
struct OLKProgress;
struct OLKAnnot;
struct OLKStyle;
struct Runway;
struct Prefs;
struct IPPageRotation;
struct HyperSrc;
struct HyperDest;
struct DocStats;
struct OutputMap;
struct SynthBookmark;
struct BookmarkFont;

// DOCUMENT FEATURES bits.
enum : uint32_t {
    OLK_FEATURE_DEHYPHENATION = 0x1,
    OLK_FEATURE_PARA_GAPS = 0x4,
    OLK_FEATURE_CAPTIONS = 0x10,
    OLK_FEATURE_ARTICLE_SORTING = 0x20,
    OLK_FEATURE_XY_SORTING = 0x40,
    OLK_FEATURE_ILLUSTRATIONS = 0x80,
    OLK_FEATURE_RENDER_TEXT = 0x100,
    OLK_FEATURE_SPLIT_LINES = 0x200,
    OLK_FEATURE_REMOVE_OVERPRINT = 0x400,
    OLK_FEATURE_SPAN_GALLEYS = 0x800,
    OLK_FEATURE_GALLEY_GAPS = 0x1000,
    OLK_FEATURE_LAYOUT = 0x2000,
    OLK_FEATURE_CLASS_MARKUP = 0x4000,
    OLK_FEATURE_LINE_BREAKS = 0x8000,
    OLK_FEATURE_RAW_MAP_WORDS = 0x10000,
    OLK_FEATURE_SYNTHETIC_BOOKMARKS = 0x20000,
    OLK_FEATURE_DROP_CAPS = 0x40000,
    OLK_FEATURE_TAB_TABLE = 0x80000,
    OLK_FEATURE_SPEECHMARKS = 0x100000,
    OLK_FEATURE_CROP_WHITE = 0x200000,
    OLK_FEATURE_COLLAPSE_SPACES = 0x400000,
    OLK_FEATURE_WORD_LIST_PASS = 0x800000,
    OLK_FEATURE_SPLIT_WORDS = 0x1000000,
    OLK_FEATURE_SHATTER_DOCUMENT = 0x2000000,
    OLK_FEATURE_FULL_PAGE_RENDER_ZONE = 0x4000000,
    OLK_FEATURE_HEBREW = 0x8000000,
    OLK_FEATURE_COLUMN_SORTING = 0x10000000,
    OLK_FEATURE_NO_SORTING = 0x20000000,
    OLK_FEATURE_AUTO_CROP_RENDER = 0x40000000,
    OLK_FEATURE_REMOVE_RENDERED_TEXT = 0x80000000,
};
// DOCUMENT XFEATURES bits.
enum : uint32_t {
    OLK_XFEATURE_LIST_BREAKS = 0x1,
    OLK_XFEATURE_ITALIC_SKEW = 0x2,
    OLK_XFEATURE_IGNORE_CLIPS = 0x4,
};

struct OLKFeatureName {
    const char* name;
    uint32_t bits;
};
// The DOCUMENT FEATURES names in the order they are read (29; "Ignore Text",
// two bits, last) and the DOCUMENT XFEATURES names (3).
const OLKFeatureName* olkDocFeatureNames(int* count);
const OLKFeatureName* olkDocXFeatureNames(int* count);

struct OLKDoc {
    IPDoc* ipDoc;
    char* path; // allocated; the file it was opened from, or the GUI's active file
    int ownsIPDoc;
    OLKPage** pageMap; // pageCount entries, null until asked for
    uint8_t* statMap; // 1 once the page's statistics are gathered
    uint8_t* usageMap; // 1 once the page's words are collected
    uint32_t pageCount; // at least 1
    int32_t currentPage; // -1 for none
    uint32_t features;
    uint32_t xFeatures;
    float defaultLeading; // 4.0
    int32_t currentThread; // -1 for none
    HyperDest** hyperDest; // per page
    HyperSrc** hyperSrc; // per page
    OLKChain* chain; // 16 KB blocks
    OLKBuffer* work;
    OLKAnnot* annots; // null until loaded
    // With annotsByPage the items of the leading annotPagesRead pages are in
    // annots (read as a page's analysis asks for them), else every page's.
    int32_t annotPagesRead;
    uint8_t annotsByPage;
    uint8_t ruleFlags; // 1 at creation
    Runway* engine;
    DocStats* stats; // font statistics, colour and footnote tables
    int32_t pictureNumber; // running number of picture items, wraps at 1,000,000
    int32_t lastSavedLineId; // saved line number of the newest galley's first word, 0 none
    int32_t analysisConfidence; // percent, set when a page's falls below MinAnalAccuracy
    // Output.
    OutputMap* outputMap; // of the expansion in progress (not owned)
    int32_t currentDest; // destination id of the open link source, -1 none
    OLKBuffer* classTable; // class mode: {font statistic, colour, attributes} entries
    int32_t classCount;
    IChar** markupArray; // prepareCharMarkup's entries, reused for every word
    int32_t markupArraySize;
    // Link state read by the bookmark and link macros.
    const IChar* bookmarkTitle; // of the entry being written, null outside bookmark output
    int32_t destPage; // current destination page index (0-based)
    int32_t targetId; // current target id
    uint8_t articleTargets; // targets are named as articles
    const char* linkAddress; // current link address (not owned), null none
    int32_t currentDestPage; // page index of currentDest
    int32_t linksGathered; // 1 once olkDocGatherLinks ran
    int32_t linkCount; // link sources made
    // Synthetic bookmarks (headings found by analysis) and the font filter.
    SynthBookmark* synthHead;
    SynthBookmark* synthTail;
    BookmarkFont* bookmarkFonts;
};

// Ruled lines and boxes in page analysis (ruleFlags).
enum {
    OLK_RULES_BOX_ZONES = 1,
    OLK_RULES_VERTICAL = 2,
    OLK_RULES_HORIZONTAL = 4,
};

// Creation: 27 "Toolkit not ready" without an engine, 5 "Document has no
// pages", 4; the open's own errors (29: a password is needed) pass through.
// features 0 stands for olkDocDefaultFeatures().
OLKDoc* olkDocCreate(Runway* engine, const char* path, uint32_t features);
OLKDoc* olkDocCreateFromIPDoc(Runway* engine, IPDoc* ipDoc, uint32_t features);
void olkDocFree(OLKDoc* doc);
void olkDocRelease(OLKDoc* doc);
void olkDocSetOwnsIPDoc(OLKDoc* doc);

// The GUI's active file name, for documents made around an open IPDoc; ""
// until the application installs its answer.
typedef void (*OLKActiveFileName)(char* buffer, size_t size);
void olkDocSetActiveFileNameHook(OLKActiveFileName hook);
void copyActivePdfFileName(char* buffer, size_t size);

// Access.
IPDoc* olkDocGetIPDoc(const OLKDoc* doc);
int olkDocGetNumPages(const OLKDoc* doc);
const char* olkDocGetPath(const OLKDoc* doc);
// At most 511 characters and a terminating zero into a 512-byte buffer.
void olkDocCopyPath(const OLKDoc* doc, char* buffer);
void olkDocSetPath(OLKDoc* doc, const char* path);
// One more use of the page (paired with olkPageFree); 19 "Invalid page number - %d".
OLKPage* olkDocGetPage(OLKDoc* doc, int index);
int olkDocIsPageLoaded(const OLKDoc* doc, int index);
// Clears out and copies the page's QuadSpace; 0 or the page's error.
int olkDocGetPageQuadSpace(IPPageRotation* out, OLKDoc* doc, int index);
void olkDocFreePages(OLKDoc* doc);
void olkDocSetCurrentPage(OLKDoc* doc, int index);
void olkDocSetCurrentThread(OLKDoc* doc, int index);
float olkDocGetBodySize(const OLKDoc* doc);
int olkDocGetThreadCount(const OLKDoc* doc);
void olkDocSetRuleFlags(OLKDoc* doc, int value);
HyperSrc** olkDocGetHyperSrcArray(const OLKDoc* doc);
int olkDocGetPageStat(const OLKDoc* doc, int index);
void olkDocSetPageStat(OLKDoc* doc, int index, int value);

// Feature words.
uint32_t olkDocDefaultFeatures();
uint32_t olkDocDefaultXFeatures();
void olkDocSetFeatures(OLKDoc* doc, uint32_t features, uint32_t xFeatures);
void olkDocGetFeatures(const OLKDoc* doc, uint32_t* features, uint32_t* xFeatures);
int olkDocReadFeatures(const Prefs* prefs, uint32_t* features);
int olkDocReadXFeatures(const Prefs* prefs, uint32_t* xFeatures);
// "true" (any case) or a number above 0 sets a row's bits, anything else
// clears them; absent keys leave them.
void olkReadFeatureBits(
    const Prefs* prefs, uint32_t* word, const OLKFeatureName* table, int count, const char* section);

// Analysis and checks (the overset check makes the overset pages editable).
int olkDocAnalysePages(OLKDoc* doc, int first, int last, OLKProgress* progress, float step);
int olkDocCheckOverset(OLKDoc* doc);

// The PDF library's page callbacks: make text lines, free a page, release every use.
struct OLKPageCallbacks {
    int (*makeTextLines)(void* doc, int index);
    int (*freePage)(void* doc, int index);
    int (*releaseUses)(void* doc, int index);
    OLKDoc* doc;
};
void olkDocSetPageCallbacks(OLKDoc* doc, OLKPageCallbacks* table);


// Annotation items (annot.h): loads them once and joins the engine's.
int olkDocLoadAnnots(OLKDoc* doc);
// The items that can cover the page, for its analysis: a box reaches from its
// own page onwards, so the items of the pages up to it are read, no further.
OLKAnnot* olkDocAnnotsForPage(OLKDoc* doc, int pageIndex);

// Output: a text's macros expanded for the document (no page current), the
// string output of 8-bit text, and a pro forma over the engine's display list.
IChar* olkDocOutputText(OLKDoc* doc, OLKStyle* style, const IChar* text, int* length);
IChar* olkDocOutputTextC(OLKDoc* doc, OLKStyle* style, const char* text, int* length);
int olkDocOutputString(OLKDoc* doc, OLKStyle* style, const char* text);
IChar* olkDocOutputBookmarks(OLKDoc* doc, OLKStyle* style, int* length, int asTree);
int olkDocCountBookmarks(OLKDoc* doc);
int olkDocOutputProForma(OLKDoc* doc, int id, OLKStyle* style);
