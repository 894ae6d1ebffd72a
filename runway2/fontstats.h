// Font statistics of a document: for every font and size of its words the
// characters it sets; from them the body size, the range of sizes, heading
// ranks and weights, the usual leading of each size, the font-name classes,
// and the document's colour and footnote-marker tables.
#pragma once
#include "global/core/olktypes.h"

struct OLKDoc;
struct OLKPage;
struct IPFont;
struct GalleyItem;

enum {
    FONTSTAT_MAX_ENTRIES = 1999,
    FONTSTAT_MAX_NAMES = 1999,
    FONTSTAT_MAX_SIZES = 49,
    FONTSTAT_MAX_RATIOS = 49,
    FONTSTAT_MAX_COLOURS = 255,
    FONTSTAT_MAX_FOOTNOTES = 999,
};

struct FontStat {
    IPFont* font; // of the first word met in this font and size
    char name[128]; // without subset prefix
    float size;
    int32_t chars;
    int32_t boldness;
    int32_t mark; // 1 at creation
    int32_t firstPage;
    int16_t rank; // 1 most outstanding, 0 none
    uint8_t bodyUsed;
    uint8_t superscriptUsed;
    float weight;
    int32_t sampleCount;
    float sampleSum;
};

enum FontClass { FONT_CLASS_SERIF = 1, FONT_CLASS_SANS = 2, FONT_CLASS_MONO = 3 };

struct FontNameEntry {
    char name[128];
    int32_t fontClass;
};

struct SizeEntry {
    float size;
    float ratios[50]; // line-spacing ratios
    int32_t counts[50];
    int32_t ratioCount;
    float leading; // the chosen ratio
};

struct FootnoteEntry {
    IChar* text;
    int32_t uses;
};

// The statistics record of an OLKDoc (doc->stats), made with the document.
struct DocStats {
    FontStat* entries[FONTSTAT_MAX_ENTRIES + 1];
    int32_t entryCount;
    uint8_t dirty;
    FontNameEntry* names; // FONTSTAT_MAX_NAMES entries
    int32_t nameCount;
    SizeEntry sizes[FONTSTAT_MAX_SIZES];
    int32_t sizeCount;
    int32_t wordCount;
    int32_t charCount;
    double areaSum;
    float bodySize;
    float maxSize;
    float minSize;
    int32_t bodyEntry;
    uint32_t colours[FONTSTAT_MAX_COLOURS];
    int32_t colourCount;
    FootnoteEntry footnotes[FONTSTAT_MAX_FOOTNOTES];
    int32_t footnoteCount;
};

DocStats* docStatsCreate();
void docStatsFree(DocStats* stats);

int olkDocGatherPageStats(OLKDoc* doc, int pageIndex);
int olkPageGatherFontStats(OLKPage* page);
void olkDocComputeFontStats(OLKDoc* doc);
void olkDocResetStats(OLKDoc* doc);
int findFontStat(const OLKDoc* doc, const char* name, float size);
int fontStatRank(const OLKDoc* doc, const char* name, float size);
float fontWeight(const GalleyItem* galley);
int isNearHeadingFont(const OLKDoc* doc, const char* name, float size);
int isBodySize(const OLKDoc* doc, float size);
void markFontStatHeading(OLKDoc* doc, const char* name, float size);
void markGalleyBodyFonts(GalleyItem* galley);
void addFontStatSample(OLKDoc* doc, const char* name, float size, float value);
const char* findFontStatName(const OLKDoc* doc, IPFont* font);
IPFont* fontStatFont(const OLKDoc* doc, const char* name);
float leadingForSize(const OLKDoc* doc, float size);
void addColour(OLKDoc* doc, uint32_t colour);
int colourIndex(const OLKDoc* doc, uint32_t colour);
int findFootnote(OLKDoc* doc, const IChar* text);
int addFootnote(OLKDoc* doc, const IChar* text);
// The font name after a subset prefix ("ABCDEF+Name" gives "Name"), at most
// 127 bytes, into a 128-byte buffer.
void fontStatBaseName(const char* fontName, char* out);
