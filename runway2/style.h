// Output styles: how analysed pages become text. A style holds the markup of
// every section kind, of character formatting, font-size bands, links and
// entities, the line end, which sections reset the character markup, the
// output map, the picture style and the CSS definitions; output changes its
// character markup state and its galley cursor while it runs.
#pragma once
#include "global/core/olktypes.h"
#include "runway2/markup.h"

#include <string>

struct Runway;
struct OLKDoc;
struct OutputMap;
struct Prefs;
struct GalleyItem;
struct AnalysisLine;
struct WordRecord;
struct DItem;

// Section kinds (indexes of sectionMarkups).
enum SectionKind {
    SECTION_DOCUMENT = 0,
    SECTION_PAGE = 1,
    SECTION_STORY = 2,
    SECTION_HEADLINE = 3,
    SECTION_CAPTION = 4,
    SECTION_GALLEY = 5,
    SECTION_PARA = 6,
    SECTION_TABLE = 7,
    SECTION_ROW = 8,
    SECTION_CELL = 9,
    SECTION_PIC = 10,
    SECTION_STORYTEXT = 11,
    SECTION_BYLINE = 12,
    SECTION_WIDGET = 13,
    SECTION_WIDGET_TEXT = 14,
    SECTION_WIDGET_BUTTON = 15,
    SECTION_WIDGET_CHECKBOX = 16,
    SECTION_WIDGET_RADIO = 17,
    SECTION_WIDGET_COMBO = 18,
    SECTION_WIDGET_LIST = 19,
    SECTION_THREAD = 20,
    SECTION_WORD = 21,
    SECTION_FOOTNOTE_DEF = 22,
    SECTION_COUNT = 23,
};
// The style-file section name of a kind ("DOCUMENT" …); NULL out of range.
const char* sectionName(int kind);
// The sectionMask bit tested when a section of the kind ends; 0 for none.
uint32_t sectionMaskBit(int kind);

// Link markups.
enum LinkMarkupIndex {
    LINK_BOOKMARK_TREE = 0,
    LINK_BOOKMARK_ENTRY = 1,
    LINK_HYPERLINK_SOURCE = 2,
    LINK_BOOKMARK_SOURCE = 3,
    LINK_DESTINATION = 4,
    LINK_WEB = 5,
    LINK_FILE = 6,
    LINK_BOOKMARK_LIST = 7,
    LINK_MARKUP_COUNT = 8,
};

enum { STYLE_MAX_FONT_BANDS = 19, STYLE_RUN_TEXT_UNITS = 500 };

struct FontBands {
    int32_t count; // 1 to 19
    int32_t normal; // band of body text
    Markup bands[STYLE_MAX_FONT_BANDS + 1]; // numbered from 1 (largest sizes)
};

struct CSSStyle {
    char* path; // the CSS file name (macros allowed)
    IChar* format; // template of the file
    IChar* fontDef;
    IChar* colorDef;
    IChar* pictureDef;
    IChar* galleyDef;
    IChar* paraDef;
    IChar* genSetDef;
};

// Character markup state of a style.
struct CharMarkupState {
    uint32_t openBits; // CHAR_* attributes open
    int32_t band; // 0 none
    int32_t fontStat; // -1 none
    uint32_t colour; // 0xRRGGBB, 0 none
    int32_t classIndex; // -1 none
    int32_t footnote; // open footnote reference, 0 none
    int32_t footnoteDef; // footnote whose definition is being written, 0 none
    void* link; // open hyperlink source node, null none
    int32_t entity; // open inline entity, 255 none
};

// Output cursor flags (the line's flags are ORed in as lines are entered).
enum : uint32_t {
    CURSOR_FORCED_BREAK = 0x100, // a line break stays before the line
    CURSOR_NEW_PARA = 0x200,
    CURSOR_LIST_ITEM = 0x1000,
    CURSOR_LINE_ENTERED = 0x2000,
    CURSOR_GALLEY_CHANGED = 0x8000,
    CURSOR_OTHER_PAGE = 0x400000,
    CURSOR_NO_LINE_END = 0x2000000, // first paragraph of a table cell
    CURSOR_JOINED = 0x8000000, // the current word was joined with the next line
    CURSOR_CONTINUES_JOIN = 0x10000000, // the line continues a joined word
};

// The galley walk: zeroed at the start of every galley.
struct OutputCursor {
    uint32_t flags;
    uint8_t runFlags; // script byte of the current word (0x20 super, 0x40 sub)
    int32_t finished; // 1 when the chain is exhausted
    GalleyItem* galley;
    int32_t paraIndex;
    AnalysisLine* line;
    WordRecord* runFont; // the current word
    IChar runText[STYLE_RUN_TEXT_UNITS + 1];
    int32_t runIndex; // of the current word in its line
    int32_t textPos; // in the line's text
};

// Picture settings of a style, read by the picture writers.
enum : uint32_t {
    PIC_JPEG = 1,
    PIC_TIFF = 4,
    PIC_PNG = 0x10,
    PIC_BMP = 0x20,
    PIC_PROGRESSIVE = 0x40,
    PIC_TIFF_G3 = 0x200,
    PIC_TIFF_G4 = 0x400,
    PIC_CMYK_TO_RGB = 0x1000,
    PIC_LAB_TO_RGB = 0x2000,
};

enum { PIC_CAPTION_UNITS = 100 };

struct PicOutputHook {
    void (*close)(PicOutputHook* hook);
};

struct PicStyle {
    uint32_t flags; // 0x3001
    int32_t colourFormat; // render colour format 1 to 5 (4)
    int32_t quality; // 5 to 100 (85)
    int32_t options; // 4
    float scale1, scale2;
    int32_t minWidth, minHeight; // smaller pictures (pixels) are ignored (2, 2)
    uint8_t scaleMode; // 0 native, 1 pixels, 2 fit a box, 3 percent, 4 resolution
    int32_t setting;
    IChar caption[PIC_CAPTION_UNITS]; // "Taken from page [PAGENUM] of [TITLE]"
    IChar credit[PIC_CAPTION_UNITS]; // "[AUTHOR]"
    PicOutputHook* outputHook;
    int32_t sizeLimit; // of a smoothed page render, 0 none
    int32_t noSoftMask; // PNG and TIFF keep an image's soft mask apart
};

struct OLKStyle {
    uint32_t sectionMask; // -1 at creation
    int32_t charMarkupMode; // 1: character markup starts are written
    int32_t sectionOutput; // 1: section output on (SECTION on/off)
    uint8_t oneSizePerWord;
    uint8_t outputFlag;
    uint8_t picturesOnly;
    CharMarkupState markupState;
    Markup* sectionMarkups; // SECTION_COUNT
    Markup* elementMarkups; // MARKUP_ELEMENT_COUNT
    IChar* lineEnd; // "\n"
    int32_t paraSpacingMode; // 2 or more: one more line end in every gap
    int32_t formatOption;
    FontBands* fontBands;
    OutputMap* outputMap; // not owned
    int32_t ownsPicStyle;
    PicStyle* picStyle;
    CSSStyle* css;
    Markup linkMarkups[LINK_MARKUP_COUNT];
    int32_t bookmarkEntriesNest;
    int32_t tableColumnSpan;
    int32_t tableRowSpan;
    // The galley walk of the output.
    OutputCursor cursor;
    GalleyItem* currentGalley;
    AnalysisLine* currentLine; // the current line record of the walk
    int32_t paraOpen;
    int32_t fontStat; // current font statistic of the PARA macros, -1 none
};

// Life.
OLKStyle* olkStyleCreate(Runway* engine);
void olkStyleFree(OLKStyle* style);
int olkStyleLoad(Runway* engine, OLKStyle* style, const Prefs* prefs);

// Setters (0 or the code).
int olkStyleSetSectionMarkup(Runway* engine, OLKStyle* style, int index, const char* start, const char* end);
int olkStyleSetSectionMiddle(OLKStyle* style, int index, const char* text);
int olkStyleSetSectionForce(OLKStyle* style, int index, int value);
const IChar* olkStyleGetSectionMarkup(const OLKStyle* style, int index, int start);
int olkStyleSetElementMarkup(OLKStyle* style, int index, const char* start, const char* end, int nesting);
int olkStyleSetFontBands(OLKStyle* style, int count, int normal);
int olkStyleGetBandCount(const OLKStyle* style);
int olkStyleSetBandMarkup(OLKStyle* style, int band, const char* start, const char* end, int nesting);
int olkStyleSetLineEnd(OLKStyle* style, const char* text);
int olkStyleSetHyperlinkMarkup(OLKStyle* style, int kind, const char* start, const char* end, int nesting);
int olkStyleGetHyperlinkMarkup(const OLKStyle* style, int kind, IChar** start, IChar** end);
void olkStyleSetPicStyle(OLKStyle* style, PicStyle* picStyle);
void olkStyleSetOneSizePerWord(OLKStyle* style, int value);
void olkStyleSetOutputFlag(OLKStyle* style, int value);
int olkStyleGetOutputFlag(const OLKStyle* style);
void olkStyleSetFormatOption(OLKStyle* style);
void olkStyleSetOutputMap(OLKStyle* style, OutputMap* map);
void olkStyleSetCharMarkupMode(OLKStyle* style, int mode);
void olkStyleSetParaSpacing(OLKStyle* style, int mode);
void olkStyleSetTableSpans(OLKStyle* style, int column, int row);
void olkStyleResetSectionMask(OLKStyle* style);
void olkDItemSetEntity(DItem* item, int entity);

// Picture styles.
PicStyle* olkPicStyleCreate();
void olkPicStyleFree(PicStyle* picStyle);
// The defaults of a new picture style, into a record the caller owns.
void picStyleDefaults(PicStyle* picStyle);
void olkPicStyleSetFlags(PicStyle* picStyle, uint32_t flags);
void olkPicStyleSetOptions(PicStyle* picStyle, int options);
void olkPicStyleSetSetting(PicStyle* picStyle, int setting);
void olkPicStyleSetQuality(PicStyle* picStyle, int quality);
int olkPicStyleSetScale(PicStyle* picStyle, int mode, float scale1, float scale2);
int olkPicStyleSetColourFormat(PicStyle* picStyle, int format);
void olkPicStyleSetCaptions(PicStyle* picStyle, const char* caption, const char* credit);
// New copies (free()); either pointer may be null.
void olkPicStyleGetCaptions(const PicStyle* picStyle, IChar** caption, IChar** credit);
void olkPicStyleReleaseHook(PicStyle* picStyle);
PicOutputHook* olkPicStyleGetHook(const PicStyle* picStyle);
// The output size of a w x h picture placed at resolutions rx, ry (pixels per
// inch) under the style's scale mode.
void picStyleScale(const PicStyle* picStyle, int64_t w, int64_t h, float rx, float ry, int64_t* width,
    int64_t* height, int* resolution);

// CSS.
int olkCSSStyleSet(OLKStyle* style, const char* key, const char* text);
int olkCSSStyleSetPath(OLKStyle* style, const char* text);
int olkCSSStyleSetFormat(OLKStyle* style, const char* text);
int olkCSSStyleLoad(OLKStyle* style, const Prefs* prefs);
// Writes the style's CSS file into folder (null: the path alone).
int CSSStyleWrite(OLKDoc* doc, OLKStyle* style, const char* folder);
// The same CSS text under a name the caller fixed (a path relative to the
// folder, taken as it stands), for a package that names the file itself.
int CSSStyleWriteAs(OLKDoc* doc, OLKStyle* style, const char* folder, const char* name);
// A file-name template with its macros expanded for the document (no output
// map: a file name is no markup), UTF-8, each macro call's result made one
// file-name component (separators, control characters and ".." replaced), so
// that text from a document can name a file but never reach another folder.
int olkExpandFileName(OLKDoc* doc, const char* path, std::string& out);
// The LEADING macro: the leading of the line being output (the page's
// outputLine of the engine's current document) in points or in a unit.
void olkRegisterLeadingMacro(Runway* engine);
// The leading of a line record in points and its font size: the distance to
// the next line of its paragraph (else to the one before) across the line's
// direction, exact (0); a line alone in its paragraph has automatic leading
// (1), 1.2 times its font size.
int olkLineLeading(const AnalysisLine* line, float* leading, float* fontSize);
