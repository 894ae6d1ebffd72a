// Output markup: the strings written around sections, entities and runs of
// characters, and the character markup of words (which markups open and close
// between two pieces of text, in nesting order), the colour and font-class
// tests it needs, the class table of class mode and the tab-table builder.
#pragma once
#include "global/core/olktypes.h"

struct OLKDoc;
struct OLKPage;
struct OLKStyle;
struct Runway;
struct Prefs;
struct WordRecord;
struct DItem;
struct IPVis;
struct IPFont;
struct OLKZoneRect;
struct OLKRect;

struct Markup {
    const char* name; // preferences section of the record's index (markupName)
    IChar* prefix; // of section markups: the "Middle" text
    IChar* start;
    IChar* end;
    IChar* suffix;
    int32_t forceOutput; // section markups: written while the style's output is off
    int32_t nesting; // lower is outer
    int32_t spare;
};

// The 30 element markups of a style, by index.
enum ElementMarkupIndex {
    MARKUP_BOLD = 0,
    MARKUP_ITALIC = 1,
    MARKUP_MONO = 2,
    MARKUP_SERIF = 3,
    MARKUP_SANS = 4,
    MARKUP_SUPER = 5,
    MARKUP_SUB = 6,
    MARKUP_HIGHLIGHT = 7,
    MARKUP_COLOUR = 8,
    MARKUP_COLOUR_ID = 9,
    MARKUP_IS_RAW_CHAR = 10,
    MARKUP_CLASS_SPAN = 11,
    MARKUP_FOOTNOTE_REF = 12,
    MARKUP_PARA = 13,
    MARKUP_TABLE = 14,
    MARKUP_ROW = 15,
    MARKUP_CELL = 16,
    MARKUP_STORY = 17,
    MARKUP_UNDERLINE = 18,
    MARKUP_FONT = 19,
    MARKUP_FONT_SIZE = 20,
    MARKUP_DOC = 21,
    MARKUP_TEXT_RISE = 22,
    MARKUP_TEXT_SCALE = 23,
    MARKUP_BULLET_LIST = 24,
    MARKUP_LIST_ITEM = 25,
    MARKUP_CHARSTYLE_DEFS = 26,
    MARKUP_CHARSTYLE_USE = 27,
    MARKUP_SEGMENTS = 28,
    MARKUP_GALLEY_DEFS = 29,
    MARKUP_ELEMENT_COUNT = 30,
};

// Character attributes.
enum : uint32_t {
    CHAR_BOLD = 0x1,
    CHAR_ITALIC = 0x2,
    CHAR_SERIF = 0x4,
    CHAR_SANS = 0x8,
    CHAR_MONO = 0x10,
    CHAR_SUPER = 0x20,
    CHAR_SUB = 0x40,
    CHAR_HIGHLIGHT = 0x80,
};

// "BOLD MARKUP" … "GALLEY_DEFS MARKUP" by index; NULL past the table.
const char* markupName(int index);

// Records.
Markup* createMarkupTable(int count);
void freeMarkup(Markup* record);
void freeMarkupTable(Markup* table, int count);
// 0 or 4. start and end are UTF-8; null texts give empty ones.
int setMarkup(Markup* record, const char* start, const char* end, int nesting);
int setMarkupFull(Markup* record, const IChar* start, const IChar* prefix, const IChar* suffix,
    const IChar* end, int nesting);
// The 30 element markups from and to preferences sections named by the table.
int loadCharMarkups(Markup* table, const Prefs* prefs);
int saveCharMarkups(const Markup* table, Prefs* prefs);

// Character markup of output.
void resetCharMarkupState(OLKStyle* style);
// One expanded string (or null) per text run of the word, in an array the
// document owns and reuses; NULL on failure (the error recorded).
IChar** prepareCharMarkup(OLKDoc* doc, OLKStyle* style, WordRecord* word, int script);
// link: the hyperlink source node covering the run (null none); entity: the
// word's inline entity (255 none); footnote: its footnote number (0 none).
int closeCharMarkups(OLKDoc* doc, OLKStyle* style, uint32_t attributes, int fontStat, uint32_t colour,
    float size, void* link, int entity, int footnote);
int openCharMarkups(OLKDoc* doc, OLKStyle* style, uint32_t attributes, int fontStat, uint32_t colour,
    float size, void* link, int entity, int footnote);
// Closes every open character markup of the style (section ends, MARKUP off).
int closeAllCharMarkups(OLKDoc* doc, OLKStyle* style);

int fontBandForSize(OLKDoc* doc, OLKStyle* style, float size);
// Packed 0xRRGGBB of a text object's fill colour; soften keeps it readable on
// white.
uint32_t textRunColour(OLKPage* page, const IPVis* run, int soften);
uint32_t fontAttributes(IPFont* font, const char* fontName, Runway* engine);
int fontIsSerif(uint32_t fontFlags, const char* name);
int fontIsMono(uint32_t fontFlags, const char* name);

// One entry of a document's class table (class mode); its index is its class
// number.
struct MarkupClass {
    int32_t fontStat;
    uint32_t colour;
    uint32_t attributes;
};

// Class mode.
int collectPageClasses(OLKPage* page, float span);
int addClass(OLKDoc* doc, int fontStat, uint32_t colour, uint32_t attributes);
int findClass(const OLKDoc* doc, int fontStat, uint32_t colour, uint32_t attributes);

// A table display item from the page's galleys (and pictures) laid out on tab
// stops, put on the page's tables list. 0 or the code.
int buildTabTable(OLKPage* page, int withPictures);
void zoneRectOfItem(const DItem* item, OLKZoneRect* out);

// Frees what character markup keeps in a document: the class table and the
// array prepareCharMarkup reuses. The document's free calls it.
void olkDocFreeMarkupState(OLKDoc* doc);

// Links as character markup sees them, from the page's gathered link sources;
// tests put their own in. findLinkSource: the link source node
// whose area covers the rectangle (page space), or null; linkKind: 2 a place in
// this document, 3 another PDF file, 4 a web address, 5 a file to open;
// takeLinkState: the link becomes the document's current destination, target
// and address (read by the macros of its markup).
struct MarkupLinkHooks {
    void* (*findLinkSource)(OLKPage* page, const OLKRect* rect);
    int (*linkKind)(const void* link);
    void (*takeLinkState)(OLKDoc* doc, const void* link);
};
// Null restores the defaults (no link anywhere).
void setMarkupLinkHooks(const MarkupLinkHooks* hooks);
