// The translation exchange of galley text. Character styles: a paragraph's
// characters grouped by font, size, rise, horizontal scaling, paint colour
// and underline, each group named after the word that first used it, so that
// exported text can name its runs and imported text gets its formatting back.
#pragma once
#include "global/geometry/quad.h"
#include "ipcolour.h"
#include "iptlautofit.h"

#include <cstdint>
#include <cstdio>
#include <string>

struct IPDoc;
struct IPFont;
struct IPFontAudit;
struct IPPage;
struct IPVis;
struct IPVisText;
struct OLKBuffer;
struct OutputMap;
struct Prefs;
struct Srep;
struct TLine;
struct TLSelection;
struct ezxml;

struct CharStyle {
    char16_t name[30]; // the first 29 units of the word around firstChar, zero-terminated
    IPVisText* firstChar; // the character that first used the style
    int32_t horizScalePercent; // rounded
    float fontSize;
    float rise;
    IPColour paintColour; // the colour that shows the glyphs (a copy)
    IPFont* font;
    int32_t underlined; // the character carries an underline
};

// The styles of one paragraph. The style index of each character lives here,
// never in the character object, so a paragraph may hold any number of
// styles; it is meaningful until the table is freed.
struct CharStyleTable {
    CharStyle** styles; // room for one entry per character of the paragraph
    int32_t capacity;
    int32_t* charStyles; // per character from the paragraph's first line on: its index, -1 for markers
    int32_t charCount;
};

// Builds the style table of the paragraph holding the line; the number of
// styles made goes to *count. NULL when the paragraph is empty (*count left
// as it was) or with the error (the entries made so far freed).
CharStyleTable* ipTLComputeCharStyles(TLine* line, int* count);
void ipCharStyleFill(CharStyle* style, IPVisText* character);
// 1 when the two are the same style: rises within 0.01, the same underline,
// scalings at most 10 percent apart, sizes within 0.0005; outside space mode
// also the same BaseFont (subset tags ignored; a font without one never
// matches) and equal paint colours (device, CIE-based and ICC families
// component by component within 0.0005, Separation and DeviceN also by
// colourant; other families never). 0 when either is NULL.
int ipCharStyleMatches(const CharStyle* a, const CharStyle* b, int spaceMode);
// The first of the table's first count entries that matches, its index in
// *outIndex (when given); NULL when none.
CharStyle* ipCharStyleFind(const CharStyleTable* table, int count, const CharStyle* style, int* outIndex, int spaceMode);
// Stores a new copy of the style at the index (below the capacity). 0, or
// the error (out of memory, an index out of range).
int ipCharStyleAdd(CharStyleTable* table, int index, const CharStyle* style);
// Frees the first count entries, the indexes and the table.
void ipCharStyleFreeAll(CharStyleTable* table, int count);

// ---------------------------------------------------------------------------
// The translation context: exporting stories as tagged segments through the
// markup templates of a translation configuration, and reading translated
// text back. One context serves one export or one import on the document's
// thread; undo recording stays suspended while it lives.

// The markup entries of a translation configuration, in table order.
enum TransMarkupIndex {
    TRANS_BOLD = 0,
    TRANS_ITALIC = 1,
    TRANS_MONO = 2,
    TRANS_SERIF = 3,
    TRANS_SANS = 4,
    TRANS_SUPER = 5,
    TRANS_SUB = 6,
    TRANS_HIGHLIGHT = 7,
    TRANS_COLOUR = 8,
    TRANS_COLOUR_ID = 9,
    TRANS_IS_RAW_CHAR = 10,
    TRANS_CLASS_SPAN = 11,
    TRANS_FOOTNOTE_REF = 12,
    TRANS_PARA = 13,
    TRANS_TABLE = 14,
    TRANS_ROW = 15,
    TRANS_CELL = 16,
    TRANS_STORY = 17,
    TRANS_UNDERLINE = 18,
    TRANS_FONT = 19,
    TRANS_FONT_SIZE = 20,
    TRANS_DOC = 21,
    TRANS_TEXT_RISE = 22,
    TRANS_TEXT_SCALE = 23,
    TRANS_BULLET_LIST = 24,
    TRANS_LIST_ITEM = 25,
    TRANS_CHARSTYLE_DEFS = 26,
    TRANS_CHARSTYLE_USE = 27,
    TRANS_SEGMENTS = 28,
    TRANS_GALLEY_DEFS = 29,
    TRANS_MARKUP_COUNT = 30,
    TRANS_MARKUP_STACK = 100,
};

// One markup entry: its templates (istr, never NULL once loaded; a missing
// key reads as an empty text), its nesting level and its markup state.
struct TransMarkup {
    IChar* start;
    IChar* prefix;
    IChar* suffix;
    IChar* end;
    int32_t nesting; // "Nesting Level"; below 0 when the entry does not nest
    int32_t state; // 1 while BOLD, ITALIC or UNDERLINE is open; list depth; style number; colour index
    float value; // the size, rise or scale that opened the entry
    IPFont* font; // FONT: the font that opened it
};

// The configuration section of each entry ("BOLD MARKUP" ...); NULL past the table.
const char* ipTranslateMarkupName(int index);
// The 30 entries of the configuration (missing sections give empty
// templates); NULL with the error. The text-scale entry's state starts at 100.
TransMarkup* ipTranslateMarkupTableRead(const Prefs* config);
void ipTranslateMarkupTableFree(TransMarkup* table);

// A font of the file's font table (names kept to 99 bytes).
struct TransFontLut {
    int32_t id;
    std::string name;
    TransFontLut* next;
};

struct IPTranslatePageCallbacks {
    int (*makeEditable)(void* userData, int pageIndex); // 0 or the error
    void (*release)(void* userData, int pageIndex);
    void* userData;
};

// The translation font check: the fonts of the text to translate and, per
// page, whether the translation's characters can be shown.
struct IPTransFontCheck {
    int32_t fontCount;
    IPFont** fonts; // heap array
    int32_t pageCount;
    int32_t* pageProblems; // per page: characters its fonts cannot show
    int32_t* annotsAdded; // per page, allocated by the import
    // The complete check's audit records (owned, freed by freeRecords) and
    // their count; problems is 1 when a record shows characters missing.
    IPFontAudit* records;
    int32_t recordCount;
    int32_t problems;
    void (*freeRecords)(IPFontAudit* records, int count);
};

struct TransSegment {
    IChar* text; // the current sentence (not owned)
    int32_t hasAlpha;
};

struct IPTranslate {
    IPDoc* document;
    IPPage* page; // used by the import
    FILE* file; // output; NULL when the context only imports
    int32_t resetSpacing;
    int32_t firstPage;
    int32_t lastPage;
    int32_t markedOnly;
    void* fitOwner;
    TLAutoFitSettings fit;
    std::string outputPath;
    std::string inputFile;
    int32_t targetId; // -1: all
    IPVis* currentGalley;
    int32_t parasDone;
    int32_t parasTotal;
    int32_t listDepth;
    IPTranslatePageCallbacks pageCallbacks;
    TLSelection* selection; // not owned
    Prefs* config;
    OLKBuffer* text; // 16-bit text of the paragraph being written
    OutputMap* outputMap;
    TransMarkup* markup; // TRANS_MARKUP_COUNT entries
    TransMarkup fontLutMarkup; // the "FONTLUT" section (start, prefix, end)
    std::string textConfig;
    TransFontLut* fontList;
    std::string currentFontName;
    int32_t currentFontId; // -1 at creation
    Srep* macros;
    TLine* currentLine;
    IPVisText* currentChar;
    int32_t fieldId;
    uint8_t alignment;
    OLKRect box;
    int32_t styleNumber;
    CharStyle* charStyle;
    TransSegment segment;
    int32_t markupStack[TRANS_MARKUP_STACK];
    int32_t markupTop; // -1: empty
    int32_t openList[TRANS_MARKUP_STACK];
    int32_t openCount;
    int32_t closeList[TRANS_MARKUP_STACK];
    int32_t closeCount;
    int32_t importedCount;
    IPTransFontCheck* fontAudit;
    int32_t auditPageCount;
    int32_t importMode;
    char fallbackFont[100];
    int32_t fieldsRequired; // 1 at creation
    int32_t showHidden; // 0 at creation
    IPColour openColour; // the colour that opened COLOUR
    CharStyleTable* paraStyles; // the styles of the paragraph being written
    int32_t storiesWritten; // by the export so far
    int32_t parasWritten;
    int32_t savedWordWrap; // the thread's single-line wrapping, restored at the end
};

// Creation and options. A NULL output path makes a context that only imports.
// The thread's "Word-wrap Single-Line Paras" is off while the context lives
// (imported text widens a one-line box rather than wrapping, as typed text
// does) and is given back by ipTranslateEnd.
IPTranslate* ipTranslateBegin(IPDoc* document, const char* outputPath, const char* configPath);
void ipTranslateEnd(IPTranslate* context);
void ipTranslateSetFit(IPTranslate* context, void* owner, const TLAutoFitSettings* settings);
void ipTranslateSetPage(IPTranslate* context, IPPage* page);
void ipTranslateSetPageRange(IPTranslate* context, int first, int last);
void ipTranslateGetPageRange(const IPTranslate* context, int* first, int* last);
void ipTranslateSetMarkedOnly(IPTranslate* context, int on);
void ipTranslateSetDocument(IPTranslate* context, IPDoc* document);
void ipTranslateSetTargetId(IPTranslate* context, int id);
void ipTranslateSetInputFile(IPTranslate* context, const char* path);
void ipTranslateSetPageCallbacks(IPTranslate* context, const IPTranslatePageCallbacks* callbacks);
void ipTranslateSetSelection(IPTranslate* context, TLSelection* selection);
void ipTranslateSetTextConfig(IPTranslate* context, const char* path);
void ipTranslateSetFallbackFont(IPTranslate* context, const char* name);
const char* ipTranslateGetFallbackFont(const IPTranslate* context);
int ipTranslateGetImportedCount(const IPTranslate* context);

// Makes text fit for a translation file (XML 1.0 at that), in place: a
// control code other than tab, line feed and return (a symbol font's code
// point) becomes a space and half of a surrogate pair (a broken ToUnicode
// entry) U+FFFD.
void ipTranslateCleanText(IChar* text);

// Export. Each returns 0 or the error code (31 when cancelled: the pages
// step the thread's progress reporter once each). A font the FONTID or
// FONTNAME macro writes is marked (translationFlag 1, translationCount raised
// at each expansion that names it); the export clears the marks of every document font first.
int ipTranslateExport(IPTranslate* context, int noHeader, int withTrailer);
int ipTranslateExportSelection(IPTranslate* context);
int ipTranslateExportPages(IPTranslate* context);
int ipTranslateExportStory(IPTranslate* context, TLSelection* selection);
int ipTranslateExportPara(IPTranslate* context, TLSelection* para);
int ipTranslateParaStart(IPTranslate* context, TLSelection* para);
int ipTranslateParaEnd(IPTranslate* context, TLine* nextParaLine);
// Appends the End of every list still open (BULLET LIST's state is the open
// depth, which drops to 0). 0 or the error.
int ipTranslateCloseLists(IPTranslate* context);
int ipTranslateExportChar(IPTranslate* context, TLine* line, int index);
int ipTranslateWriteFontTable(IPTranslate* context);

// The export pass counter of the document (raised by every export and count),
// kept as a transient catalogue entry; the new pass.
int ipDocNextTranslatePass(IPDoc* document);

// Counting. Words and letters of the pages' stories; the word count, or
// below 0 with the error.
int ipTranslateCountWords(IPDoc* document, int firstPage, int lastPage, const IPTranslatePageCallbacks* callbacks,
    int textPlusOnly, int* letters);
int ipTLSelectCountWords(TLSelection* selection);
int ipTLSelectCountAlnum(TLSelection* selection);

// The font table of a translated file.
void transFontLutAdd(IPTranslate* context, int id, const char* name);
const char* ipTranslateFontLutFind(const IPTranslate* context, int id);

// The translation font check and its handler: the document layer installs
// the complete check; without one the least check runs.
IPTransFontCheck* ipTranslateFlightCheck(IPTranslate* context);
int ipTranslateFlightCheckHasProblems(const IPTransFontCheck* audit, int pageCount);
void ipTransFontCheckFree(IPTransFontCheck* audit);
typedef IPTransFontCheck* (*IPTranslateFlightCheckProc)(IPTranslate* context);
void ipTranslateSetFlightCheckHandler(IPTranslateFlightCheckProc handler);

// Import of a translated file (ipTranslateImport and its readers).
int ipTranslateImport(IPTranslate* context);
int ipTranslateCheckReady(IPTranslate* context);
ezxml* loadTranslationXMLFile(const char* fileName, IPTranslate* context, char** text);
int ipTranslateImportStory(IPPage* page, ezxml* story, IPTranslate* context, const IPTranslatePageCallbacks* callbacks);
int ipTranslateImportPara(IPPage* page, IPTranslate* context, TLSelection* para, ezxml* translated, ezxml* current, int id);
ezxml* ipTranslateFindStoryById(ezxml* story, const char* id);
int ipTranslateXmlCompare(ezxml* a, ezxml* b, int withSiblings, int depth);
int ipTranslateTextCompare(const char* a, const char* b);
size_t ipTranslateDecodeBreaks(char* text, size_t length);
int ipTranslateReadFontTable(IPTranslate* context, char* text);
char* ipTranslateTextToXml(const char* text, IPTranslate* context, TransMarkup* textMarkup);
TransMarkup* ipTranslateLoadMarkupTable(const char* configPath);
// The earliest code in text: its entry (or -1), its number, its start and the
// position after it.
int ipTranslateFindNextCode(const TransMarkup* table, const char* text, int* number, const char** codeStart,
    const char** codeEnd);
int ipTranslateParseCode(const TransMarkup* entry, const char* at, int* number, const char** codeEnd);
