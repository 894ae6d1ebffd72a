// The layout engine: what the documents opened on one thread share. One engine
// per thread that analyses or converts pages (the GUI keeps one); it holds the
// LIMITS that tune page analysis, the output entities and pro formas, the word
// maps, the macro engine with the layout macros, the stack of output nozzles,
// the display list of the output, the names of image files written, the
// progress reporter, the application folder, the hyphenation word list and the
// engine's own annotation items (crop boxes joined behind each document's).
//
// Errors go to the thread's error slot; functions return 0 or the code.
#pragma once
#include "global/core/olktypes.h"

#include <string>

struct Srep;
struct OLKNozzle;
struct OLKProgress;
struct OLKBuffer;
struct Prefs;
struct OLKDoc;
struct OLKStyle;
struct OLKAnnot;
struct Entity;
struct ProForma;
struct DItem;
struct OLKZoneRect;
struct SpellChecker;

// LIMITS slots (the table order of the preferences section is another).
enum RunwayLimit {
    RUNWAY_LIMIT_MAX_WORDS_IN_HEADING = 0,
    RUNWAY_LIMIT_MIN_BUFF_SIZE = 1,
    RUNWAY_LIMIT_BIG_GAP_RATIO = 2,
    RUNWAY_LIMIT_BREAK_OUT_LINES = 3,
    RUNWAY_LIMIT_BREAK_OUT_LEN = 4,
    RUNWAY_LIMIT_FONT_SIZE_DIFF = 5,
    RUNWAY_LIMIT_ANGLE_DIFF_LIMIT = 6,
    RUNWAY_LIMIT_SUPER_SCRIPT_SIZE_RATIO = 7,
    RUNWAY_LIMIT_PARA_FONT_DIFF = 8,
    RUNWAY_LIMIT_TABLE_SPACING_FACTOR = 9,
    RUNWAY_LIMIT_MIN_FONT_SIZE = 10,
    RUNWAY_LIMIT_MIN_ANAL_ACCURACY = 11,
    RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO = 12,
    RUNWAY_LIMIT_PAGE_COMPLEXITY = 13,
    RUNWAY_LIMIT_GALLEY_TOLERANCE = 14,
    RUNWAY_LIMIT_COUNT = 15,
};

enum {
    RUNWAY_MAX_ENTITIES = 999,
    // Entity slots: slot 255 stays empty, since 255 stands for "no entity"
    // wherever an id is stored.
    RUNWAY_ENTITY_SLOTS = 1000,
    RUNWAY_MAX_PRO_FORMAS = 50, // 49 used
    RUNWAY_MAX_WORD_MAPS = 50,
    RUNWAY_MAX_NOZZLES = 40,
    // Macro expansion doubles its buffer from MinBuffSize up to this many units.
    RUNWAY_EXPAND_LIMIT = 2072576,
};

// One row of the LIMITS table, in the order the preferences are read.
struct RunwayLimitKey {
    int slot;
    const char* key;
    int defaultValue;
};
// The 15 rows; *count receives 15.
const RunwayLimitKey* runwayLimitKeys(int* count);

struct Runway {
    std::string wordListPath; // resolved; empty for none
    char** wordDict; // the words in file order; wordDict[0] also starts the text block
    int32_t wordDictCount;
    // Spelling check of de-hyphenation (non-zero: spelled right), or null; its
    // data is handed back on every call.
    int (*wordCheck)(const IChar* word, void* data);
    void* wordCheckData;
    SpellChecker* spellChecker; // the engine's reference, once runwayUseSpellChecker made it
    Entity* entities[RUNWAY_ENTITY_SLOTS]; // by id; slot 255 null
    int32_t entityCount; // slots in use
    ProForma* proFormas[RUNWAY_MAX_PRO_FORMAS];
    int32_t proFormaCount;
    void* wordMaps[RUNWAY_MAX_WORD_MAPS];
    char* wordMapNames[RUNWAY_MAX_WORD_MAPS];
    int32_t wordMapCount;
    OLKAnnot* annots; // crop boxes of the engine, newest first
    int32_t limits[RUNWAY_LIMIT_COUNT];
    uint8_t limitLoaded[RUNWAY_LIMIT_COUNT];
    uint8_t threadOutputActive;
    uint8_t textPlusOnly;
    uint8_t textPlusOnlyUsed;
    DItem** displayList; // inside displayListBuffer
    int32_t displayCount;
    OLKBuffer* displayListBuffer;
    int32_t currentProForma; // 0 at creation, -1 for none
    OLKDoc* currentDoc;
    OLKStyle* currentStyle;
    Srep* srep;
    OLKNozzle* nozzles[RUNWAY_MAX_NOZZLES];
    int32_t nozzleTop; // -1 when empty
    OLKProgress* progress;
    OLKBuffer* imageNames; // zero-terminated names one after another
    int32_t imageNameCount;
    std::string appDir;
    int32_t includeCroppedText;
    int32_t outputMode; // of the macro engine: 1 writes no text
    int32_t highlightCount; // further words that get the HIGHLIGHT markup
    // Character width of gridded text measured on an earlier page of
    // gridCharWidthDoc (0: none measured), so that the pages of one document
    // line up alike. Per engine: each thread keeps its own.
    OLKDoc* gridCharWidthDoc;
    float gridCharWidth;
    // Bookmarks and link targets.
    int32_t bookmarkDepth; // nesting depth of bookmark output
    int32_t bookmarkCounter; // entries written, for progress
    int32_t targetCounter; // id of the newest link target, -1 at creation
};

// Life. runwayCreate: path of the hyphenation word list or null; its macros are
// expanded and it is resolved as an include file of the preferences reader.
// NULL with 5 "Wordlist '%s'" when it cannot be found, or with the error of a
// list that cannot be read; 4 for memory.
Runway* runwayCreate(const char* wordListPath);
void runwayFree(Runway* engine);

// Limits.
int runwayGetLimit(const Runway* engine, int slot);
void runwaySetLimit(Runway* engine, int slot, int value);
void runwayMarkLimitLoaded(Runway* engine, int slot);
int runwayIsBigGapRatioSet(const Runway* engine);
void runwayLoadLimits(Runway* engine, const Prefs* prefs);

// Current objects of an output run.
void runwaySetCurrentDoc(Runway* engine, OLKDoc* doc);
OLKDoc* runwayGetCurrentDoc(const Runway* engine);
void runwaySetCurrentStyle(Runway* engine, OLKStyle* style);
OLKStyle* runwayGetCurrentStyle(const Runway* engine);
int runwayGetCurrentProForma(const Runway* engine);
void runwaySetOutputMode(Runway* engine, int mode);
int runwayGetOutputMode(const Runway* engine);
void runwaySetMacroScanOnly(Runway* engine, int value);
int runwayGetMacroScanOnly(const Runway* engine);

// Progress (also the thread's reporter of the PDF library) and folders.
void runwaySetProgress(Runway* engine, OLKProgress* progress);
OLKProgress* runwayGetProgress(const Runway* engine);
void runwaySetAppDir(Runway* engine, const char* path);

// Word maps (lookup lists, global/lookup/lookup.h): every map is named
// "WordMap", so a load replaces the previous one; a failed load keeps it.
int runwayLoadWordMap(Runway* engine, const char* path);
void* runwayFindWordMap(const Runway* engine, const char* name);
void runwayFreeWordMaps(Runway* engine);

// Entities and pro formas (the records: entity.h, proforma.h).
int runwayFindEntity(const Runway* engine, const char* name); // -1 when missing
int runwayGetEntityCount(const Runway* engine);
int runwayGetProFormaCount(const Runway* engine);
int runwayFindStoryProForma(const Runway* engine); // -1 when missing
int runwayClearEntities(Runway* engine);

// The engine's annotation items.
void runwaySetAnnots(Runway* engine, OLKAnnot* list);
// A crop box for the pages of the range text, in front of the engine's items.
int runwayAddCropBox(Runway* engine, const char* range, const OLKZoneRect* rect);
void runwayFreeAnnots(Runway* engine);

// Display list of the output.
void runwayResetDisplayList(Runway* engine);
int runwayAppendDisplayItems(Runway* engine, DItem** items, int n);

// Clears the output marks of the display list's items (along item chains and
// galley chains) and of the current pro forma's nodes.
void runwayClearDisplayMarks(Runway* engine);
// Writes every item of the display list not yet written. 0 or the code.
int runwayOutputDisplayList(Runway* engine, OLKStyle* style);

// Nozzle stack: 20 "Too many nozzles", 21 "Nozzle stack".
int runwayPushNozzle(Runway* engine, OLKNozzle* nozzle);
int runwayPopNozzle(Runway* engine);
void runwayPopAllNozzles(Runway* engine);
OLKNozzle* runwayGetTopNozzle(const Runway* engine);

// Image names written by the output.
void runwayResetImageNames(Runway* engine);
int runwayAddImageName(Runway* engine, const char* name);
const char* runwayGetImageNames(const Runway* engine, int* count);

// A new UTF-8 text with the macros expanded, *length its length in 16-bit
// units; NULL with the error (1 "%d bytes required" past the largest buffer).
char* runwayExpandMacros(Runway* engine, const char* text, int* length);

// Hyphenation.
// Installs the application's spelling check; 26 when no checker can be made.
int runwayUseSpellChecker(Runway* engine);
void runwaySetTextPlusOnly(Runway* engine, int value);
