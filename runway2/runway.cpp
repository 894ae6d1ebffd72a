// The layout engine: creation and freeing, LIMITS, the current objects of an
// output run, word maps, the engine's crop boxes, the display list, the nozzle
// stack, image names, macro expansion and the spelling check of de-hyphenation.
#include "runway2/runway.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/files/olknozzle.h"
#include "global/files/prefs.h"
#include "global/language/spellcheck.h"
#include "global/lookup/lookup.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipd.h"
#include "platform/folders.h"
#include "runway2/annot.h"
#include "runway2/dehyphenate.h"
#include "runway2/entity.h"
#include "runway2/macros.h"
#include "runway2/proforma.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Builds one engine object that the rest of the program asks for limits, names, maps and output
// state. runwayCreate fills it in a fixed order, because macros need the limits and word list
// paths may need macros; on failure it hands the partly built engine to runwayFree. Later calls
// mostly read or replace fields and accept a null engine. The display list and image names live in
// growing buffers, with counts kept beside them. Macro text passes through srep with a buffer that
// doubles until the result fits.
const char kEngineWordMapName[] = "WordMap";
// A MinBuffSize below this (0 from a value made of letters) would never grow
// by doubling.
const int kLeastExpandUnits = 256;
// The spelling check's language when the engine asks for it.
const char kSpellLanguage[] = "en";

// Guards the arrays limits and limitLoaded, which are both indexed by slot.
bool limitSlotValid(int slot)
{
    return slot >= 0 && slot < RUNWAY_LIMIT_COUNT;
}

// Fits the spelling library to the form of the engine's wordCheck callback; data is the
// SpellChecker that runwayUseSpellChecker stored in wordCheckData.
int spellCheckerAccepts(const IChar* word, void* data)
{
    return olkSpellCheckWord(static_cast<SpellChecker*>(data), word, nullptr, nullptr, 0, 0, 0);
}

// The word list path with its macros expanded (only a path holding a macro
// call goes through the macro engine), resolved as an include file is.
int resolveWordListPath(Runway* engine, const char* path)
{
    std::string expanded = path;
    if (std::strchr(path, '[')) {
        int length = 0;
        char* text = runwayExpandMacros(engine, path, &length);
        if (!text)
            return olkErrorOr(OLK_E_OPEN_FAILED);
        // The expansion is copied into the string, so the buffer from runwayExpandMacros can be
        // freed at once.
        expanded = text;
        std::free(text);
    }
    std::string found;
    if (!olkPrefsFindInclude(expanded, "", found))
        return OLK_SET_ERROR(OLK_E_OPEN_FAILED, "Wordlist '%s'", expanded.c_str());
    engine->wordListPath = found;
    return 0;
}

} // namespace

// The rows are not in slot order (7 comes after 11, 6 after 13), so a limit is reached through its
// slot and not through its row number. The table is static, and the pointer stays valid.
const RunwayLimitKey* runwayLimitKeys(int* count)
{
    static const RunwayLimitKey keys[] = {
        {0, "MaxWordsInHeading", 30},
        {1, "MinBuffSize", 4096},
        {2, "BigGapRatio", 4},
        {3, "BreakOutLines", 6},
        {4, "BreakOutLen", 20},
        {5, "FontSizeDiff", 18},
        {8, "ParaFontDiff", 0},
        {9, "TableSpacingFactor", 1},
        {10, "MinFontSize", 40},
        {11, "MinAnalAccuracy", 0},
        {7, "SuperScriptSizeRatio", 85},
        {12, "FontSizeGapRatio", 75},
        {13, "PageComplexity", 10000},
        {6, "AngleDiffLimit", 1},
        {14, "GalleyTolerance", 50},
    };
    *count = (int)(sizeof(keys) / sizeof(keys[0]));
    return keys;
}

Runway* runwayCreate(const char* wordListPath)
{
    Runway* engine = new (std::nothrow) Runway();
    if (!engine) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Cannot create Runway");
        return nullptr;
    }
    int count = 0;
    const RunwayLimitKey* keys = runwayLimitKeys(&count);
    // The defaults come before any macro work, since runwayExpandMacros reads its first buffer
    // size from the limits.
    for (int i = 0; i < count; i++)
        engine->limits[keys[i].slot] = keys[i].defaultValue;
    // The stack index points at the top entry, so -1 is the empty stack; 0 would mean that one
    // nozzle is open.
    engine->nozzleTop = -1;
    engine->targetCounter = -1;
    engine->srep = srepCreate();
    if (!engine->srep) {
        runwayFree(engine);
        return nullptr;
    }
    if (runwayInstallMacros(engine) != 0) {
        runwayFree(engine);
        return nullptr;
    }
    engine->outputMode = 0;
    // The path can hold a macro call, so this step has to follow srepCreate and the installing of
    // the macros. Only the path is settled here; the list is read further down.
    if (wordListPath && *wordListPath && resolveWordListPath(engine, wordListPath) != 0) {
        runwayFree(engine);
        return nullptr;
    }
    // The schemes name entities, so they are compiled once the entities exist.
    if (runwayCreateDefaultEntities(engine) != 0 || runwayInitProFormas(engine) != 0) {
        runwayFree(engine);
        return nullptr;
    }
    engine->currentProForma = 0;
    // A list that was named and found but cannot be read fails the engine:
    // de-hyphenation without its list would silently join every word.
    if (!engine->wordListPath.empty()) {
        // Creation clears the thread's error at its end anyway; an earlier
        // one must not pass for the list's.
        olkClearError();
        engine->wordDict = olkWordListCreate(&engine->wordDictCount, engine->wordListPath.c_str());
        if (!engine->wordDict && olkGetError()) {
            runwayFree(engine);
            return nullptr;
        }
    }
    engine->displayListBuffer = olkBufferCreate();
    if (!engine->displayListBuffer) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Display list buffer");
        runwayFree(engine);
        return nullptr;
    }
    engine->imageNames = olkBufferCreate();
    if (!engine->imageNames) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Image names buffer");
        runwayFree(engine);
        return nullptr;
    }
    // Errors left over from steps that did not fail the creation are dropped, so a caller does not
    // see an error beside a valid engine.
    olkClearError();
    return engine;
}

// Also called by runwayCreate on a partly built engine, so the counts must match what has been
// filled. The current document, style and progress object are not freed here.
void runwayFree(Runway* engine)
{
    if (!engine)
        return;
    runwayPopAllNozzles(engine);
    olkWordListFree(engine->wordDict, engine->wordDictCount);
    for (int i = 0; i < engine->entityCount; i++)
        runwayFreeEntity(engine->entities[i]);
    for (int i = 0; i < engine->proFormaCount; i++)
        olkProFormaFree(engine->proFormas[i]);
    runwayFreeWordMaps(engine);
    // runwayFreeAnnots releases one item at a call, hence the loop.
    while (engine->annots)
        runwayFreeAnnots(engine);
    olkBufferFree(engine->displayListBuffer);
    olkBufferFree(engine->imageNames);
    srepFree(engine->srep);
    olkSpellCheckerRelease(engine->spellChecker);
    delete engine;
}

// A null engine or a bad slot gives 0, which cannot be told from a limit that is set to 0.
int runwayGetLimit(const Runway* engine, int slot)
{
    return engine && limitSlotValid(slot) ? engine->limits[slot] : 0;
}

// Changes the value without marking it as loaded, so runwayIsBigGapRatioSet does not notice a
// ratio set this way.
void runwaySetLimit(Runway* engine, int slot, int value)
{
    if (engine && limitSlotValid(slot))
        engine->limits[slot] = value;
}

void runwayMarkLimitLoaded(Runway* engine, int slot)
{
    if (engine && limitSlotValid(slot))
        engine->limitLoaded[slot] = 1;
}

// Tells whether the ratio was marked as loaded, not whether it differs from its default: a
// preference of 4 counts as set although 4 is the default.
int runwayIsBigGapRatioSet(const Runway* engine)
{
    return engine ? engine->limitLoaded[RUNWAY_LIMIT_BIG_GAP_RATIO] : 0;
}

void runwayLoadLimits(Runway* engine, const Prefs* prefs)
{
    if (!engine || !prefs || !olkPrefsHasLimits(prefs))
        return;
    int count = 0;
    const RunwayLimitKey* keys = runwayLimitKeys(&count);
    for (int i = 0; i < count; i++) {
        // A key that is absent keeps both its current value and its loaded mark, so loading a
        // second set of preferences only overlays the first.
        if (!olkPrefsGetValue(prefs, "LIMITS", keys[i].key))
            continue;
        engine->limits[keys[i].slot] = olkPrefsGetDecimal(prefs, "LIMITS", keys[i].key);
        engine->limitLoaded[keys[i].slot] = 1;
    }
}

void runwaySetCurrentDoc(Runway* engine, OLKDoc* doc)
{
    if (engine)
        engine->currentDoc = doc;
}

OLKDoc* runwayGetCurrentDoc(const Runway* engine)
{
    return engine ? engine->currentDoc : nullptr;
}

void runwaySetCurrentStyle(Runway* engine, OLKStyle* style)
{
    if (engine)
        engine->currentStyle = style;
}

OLKStyle* runwayGetCurrentStyle(const Runway* engine)
{
    return engine ? engine->currentStyle : nullptr;
}

// 0 for a null engine is also the index that runwayCreate sets.
int runwayGetCurrentProForma(const Runway* engine)
{
    return engine ? engine->currentProForma : 0;
}

// Sets scanOnly anew at each call: mode 1 turns it on, modes 0 and 2 turn it off. A value given
// earlier through runwaySetMacroScanOnly is lost.
void runwaySetOutputMode(Runway* engine, int mode)
{
    if (!engine)
        return;
    engine->outputMode = mode;
    // Mode 1 is the macro engine's scan: calls are checked, nothing written.
    if (engine->srep)
        engine->srep->scanOnly = mode == 1;
}

int runwayGetOutputMode(const Runway* engine)
{
    return engine ? engine->outputMode : 0;
}

// Changes the macro engine alone; outputMode keeps its value, and the next runwaySetOutputMode
// overrides this one.
void runwaySetMacroScanOnly(Runway* engine, int value)
{
    if (engine && engine->srep)
        engine->srep->scanOnly = value;
}

int runwayGetMacroScanOnly(const Runway* engine)
{
    return engine && engine->srep ? engine->srep->scanOnly : 0;
}

// The same object goes to the engine and, through ipSetProgress, to a setting that is not tied to
// this engine.
void runwaySetProgress(Runway* engine, OLKProgress* progress)
{
    if (!engine)
        return;
    engine->progress = progress;
    ipSetProgress(progress);
}

OLKProgress* runwayGetProgress(const Runway* engine)
{
    return engine ? engine->progress : nullptr;
}

void runwaySetAppDir(Runway* engine, const char* path)
{
    if (engine)
        engine->appDir = path ? path : "";
}

// Maps loaded here share one name, so a second load replaces the first. The new map is read before
// the old one is freed, and a failed load leaves the old one in use. An empty path does nothing
// and returns 0.
int runwayLoadWordMap(Runway* engine, const char* path)
{
    if (!engine || !path || !*path)
        return 0;
    olkClearError();
    LookupList* map = lookupLoad(path);
    if (!map)
        return OLK_ERROR_OR(OLK_E_OPEN_FAILED, "Cannot load word map '%s'", path);
    for (int i = 0; i < engine->wordMapCount; i++) {
        if (std::strcmp(engine->wordMapNames[i], kEngineWordMapName) == 0) {
            // Pointers that runwayFindWordMap gave out for the old map end here.
            lookupFree(static_cast<LookupList*>(engine->wordMaps[i]));
            engine->wordMaps[i] = map;
            return 0;
        }
    }
    // The limit matters only for a new entry; replacing an existing map works even when the table
    // is full.
    if (engine->wordMapCount >= RUNWAY_MAX_WORD_MAPS) {
        lookupFree(map);
        return OLK_SET_ERROR(OLK_E_LIMIT, "Too many luts loaded");
    }
    // The name is a heap copy because runwayFreeWordMaps frees each name.
    auto* name = static_cast<char*>(olkmalloc(sizeof kEngineWordMapName, "WordMap"));
    if (name)
        std::memcpy(name, kEngineWordMapName, sizeof kEngineWordMapName);
    if (!name) {
        lookupFree(map);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "WordMap");
    }
    // Both arrays are filled before the count goes up, so a counted entry has its name and its
    // map.
    engine->wordMapNames[engine->wordMapCount] = name;
    engine->wordMaps[engine->wordMapCount] = map;
    engine->wordMapCount++;
    return 0;
}

// The map still belongs to the engine; the caller must not free it or keep it past the next load.
void* runwayFindWordMap(const Runway* engine, const char* name)
{
    if (!engine || !name)
        return nullptr;
    for (int i = 0; i < engine->wordMapCount; i++)
        if (std::strcmp(engine->wordMapNames[i], name) == 0)
            return engine->wordMaps[i];
    return nullptr;
}

void runwayFreeWordMaps(Runway* engine)
{
    if (!engine)
        return;
    for (int i = 0; i < engine->wordMapCount; i++) {
        lookupFree(static_cast<LookupList*>(engine->wordMaps[i]));
        std::free(engine->wordMapNames[i]);
        engine->wordMaps[i] = nullptr;
        engine->wordMapNames[i] = nullptr;
    }
    // With the count at 0, a second call finds nothing to free.
    engine->wordMapCount = 0;
}

// Returns the first index with exactly this name, case included. Empty slots are skipped, and -1
// means not found.
int runwayFindEntity(const Runway* engine, const char* name)
{
    if (!engine || !name)
        return -1;
    for (int i = 0; i < engine->entityCount; i++)
        if (engine->entities[i] && std::strcmp(engine->entities[i]->name, name) == 0)
            return i;
    return -1;
}

// Leaves the ENTITY_NONE slot out of the number once the list reaches it: 10 filled slots give 9.
// The result is therefore not a bound for a loop over entity indices.
int runwayGetEntityCount(const Runway* engine)
{
    if (!engine)
        return 0;
    return engine->entityCount > ENTITY_NONE ? engine->entityCount - 1 : engine->entityCount;
}

int runwayGetProFormaCount(const Runway* engine)
{
    return engine ? engine->proFormaCount : 0;
}

// Unlike the entity search this has no null test, so the slots below proFormaCount must be filled.
int runwayFindStoryProForma(const Runway* engine)
{
    if (!engine)
        return -1;
    for (int i = 0; i < engine->proFormaCount; i++)
        if (std::strcmp(engine->proFormas[i]->name, "Story") == 0)
            return i;
    return -1;
}

// Empties markup and fonts while the entities stay in their slots, so indices remain valid. The
// first failure stops the loop, with earlier entities cleared and later ones untouched.
int runwayClearEntities(Runway* engine)
{
    if (!engine)
        return 0;
    for (int i = 0; i < engine->entityCount; i++) {
        if (!engine->entities[i])
            continue;
        int rc = runwaySetEntityMarkup(engine, i, "", "");
        if (rc == 0)
            rc = runwayClearEntityFonts(engine, i);
        if (rc != 0)
            return OLK_SET_ERROR(rc, "Error in clearing entities");
    }
    return 0;
}

// The previous list is not freed here, so a caller has to release it first. The new one then
// belongs to the engine, as runwayFree frees it.
void runwaySetAnnots(Runway* engine, OLKAnnot* list)
{
    if (engine)
        engine->annots = list;
}

int runwayAddCropBox(Runway* engine, const char* range, const OLKZoneRect* rect)
{
    if (!engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No engine for the crop box");
    OLKAnnot* item = olkAnnotCreate("Orlec Crop Box", range, rect);
    if (!item)
        return OLK_ERROR_OR(OLK_E_INVALID_ARGUMENT, "Cannot make the crop box");
    // The new item goes to the head, so the list runs from the newest box to the oldest.
    item->next = engine->annots;
    engine->annots = item;
    return 0;
}

// Frees only the head of the list; callers repeat it until annots is null.
void runwayFreeAnnots(Runway* engine)
{
    if (!engine || !engine->annots)
        return;
    OLKAnnot* item = engine->annots;
    engine->annots = item->next;
    // Cut loose before freeing, so the item no longer leads to the rest of the list.
    item->next = nullptr;
    olkAnnotFreeOne(item);
}

// The pointer into the buffer is dropped together with its contents. The buffer itself stays for
// the next run, and the items it pointed to are not freed.
void runwayResetDisplayList(Runway* engine)
{
    if (!engine)
        return;
    engine->displayCount = 0;
    engine->displayList = nullptr;
    olkBufferReset(engine->displayListBuffer);
}

// Appends the pointers, not the items, which must outlive the list. Nothing to add is a success,
// and on failure the count is unchanged.
int runwayAppendDisplayItems(Runway* engine, DItem** items, int n)
{
    if (!engine || n <= 0)
        return 0;
    // Written as a subtraction because displayCount + n could itself overflow.
    if (n > INT32_MAX - engine->displayCount)
        return OLK_SET_ERROR(OLK_E_LIMIT, "Display list buffer");
    if (olkBufferAppend(engine->displayListBuffer, items, (size_t)n * sizeof(DItem*)) != 0)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Display list buffer");
    // Taken again after every append, as growing may have moved the data; a copy of displayList
    // held from before must not be used.
    engine->displayList = static_cast<DItem**>(olkBufferGetData(engine->displayListBuffer));
    engine->displayCount += n;
    return 0;
}

// The engine closes the nozzle when it is popped. A refused nozzle is neither stored nor closed
// and stays with the caller.
int runwayPushNozzle(Runway* engine, OLKNozzle* nozzle)
{
    if (!engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "Nozzle stack");
    if (engine->nozzleTop >= RUNWAY_MAX_NOZZLES - 1)
        return OLK_SET_ERROR(OLK_E_STACK_OVERFLOW, "Too many nozzles");
    engine->nozzles[++engine->nozzleTop] = nozzle;
    return 0;
}

int runwayPopNozzle(Runway* engine)
{
    if (!engine || engine->nozzleTop < 0)
        return OLK_SET_ERROR(OLK_E_STACK_UNDERFLOW, "Nozzle stack");
    OLKNozzle* nozzle = engine->nozzles[engine->nozzleTop];
    // The entry leaves the stack before the nozzle is closed, so during the close the nozzle below
    // is already on top.
    engine->nozzles[engine->nozzleTop--] = nullptr;
    if (nozzle)
        olkNozzleClose(nozzle);
    return 0;
}

void runwayPopAllNozzles(Runway* engine)
{
    while (engine && engine->nozzleTop >= 0)
        runwayPopNozzle(engine);
}

OLKNozzle* runwayGetTopNozzle(const Runway* engine)
{
    return engine && engine->nozzleTop >= 0 ? engine->nozzles[engine->nozzleTop] : nullptr;
}

void runwayResetImageNames(Runway* engine)
{
    if (!engine)
        return;
    olkBufferReset(engine->imageNames);
    engine->imageNameCount = 0;
}

int runwayAddImageName(Runway* engine, const char* name)
{
    if (!engine || !name)
        return 0;
    // The closing zero is stored too, as it is what parts the names: "a.png" and "b.gif" take 12
    // bytes.
    if (olkBufferAppend(engine->imageNames, name, std::strlen(name) + 1) != 0)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Image names buffer");
    engine->imageNameCount++;
    return 0;
}

// The names lie back to back, each ended by a zero; step by strlen + 1, count times. Without names
// the result is null and the count 0. Resetting or adding may invalidate the pointer.
const char* runwayGetImageNames(const Runway* engine, int* count)
{
    if (count)
        *count = engine ? engine->imageNameCount : 0;
    if (!engine || engine->imageNameCount == 0)
        return nullptr;
    return static_cast<const char*>(olkBufferGetData(engine->imageNames));
}

// The result is UTF-8 text that the caller frees with std::free, or null with the error set.
// length counts the IChar units of the expansion, so it can differ from the byte length of the
// returned text.
char* runwayExpandMacros(Runway* engine, const char* text, int* length)
{
    int unused = 0;
    if (!length)
        length = &unused;
    *length = 0;
    if (!engine || !engine->srep) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "macro expansion");
        return nullptr;
    }
    IChar* source = utf8toistrAlloc(text ? text : "");
    if (!source) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "macro expansion");
        return nullptr;
    }
    int capacity = engine->limits[RUNWAY_LIMIT_MIN_BUFF_SIZE];
    if (capacity < kLeastExpandUnits)
        capacity = kLeastExpandUnits;
    // With the default of 4096 the tries go 4096, 8192, 16384 and so on while below
    // RUNWAY_EXPAND_LIMIT. Each try starts over from the source. A MinBuffSize at or above that
    // limit allows no try and ends in the error below the loop.
    while (capacity < RUNWAY_EXPAND_LIMIT) {
        auto* buffer = static_cast<IChar*>(olkcalloc((size_t)capacity * sizeof(IChar), "Parse Text buff"));
        if (!buffer) {
            std::free(source);
            OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "macro expansion");
            return nullptr;
        }
        // Passed in as the room available and read back as the units written, so it has to be set
        // again for each try.
        int written = capacity;
        int rc = srepExpand(engine->srep, buffer, &written, source, nullptr);
        if (rc == OLK_E_BUFFER_TOO_SMALL) {
            // Too small is no failure while a larger buffer can be tried.
            olkClearError();
            std::free(buffer);
            capacity *= 2;
            continue;
        }
        std::free(source);
        if (rc != 0) {
            std::free(buffer);
            olkErrorOr(rc);
            return nullptr;
        }
        // The index is held inside the buffer: a result that fills it gives up its last unit to
        // the terminator.
        buffer[written < capacity ? written : capacity - 1] = 0;
        char* result = istrtoUTF8Alloc(buffer);
        std::free(buffer);
        if (!result) {
            OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "macro expansion");
            return nullptr;
        }
        *length = written;
        return result;
    }
    std::free(source);
    // Failure told as such: a caller must not take it for an empty result.
    OLK_SET_ERROR(OLK_E_BUFFER_TOO_SMALL, "%d bytes required", capacity * (int)sizeof(IChar));
    return nullptr;
}

// The checker is created at the first call and reused afterwards; runwayFree releases it. On
// failure wordCheck keeps its earlier value.
int runwayUseSpellChecker(Runway* engine)
{
    if (!engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "No engine for the spelling checker");
    if (!engine->spellChecker) {
        SpellChecker* checker = olkSpellCheckerCreate(
            platformProgramDataFolder().c_str(), platformUserDataFolder().c_str(), kSpellLanguage, -1);
        if (!checker) {
            // The reason is copied before the new error is set, since the new message quotes it.
            std::string reason = olkGetErrorMessage();
            return OLK_SET_ERROR(
                OLK_E_NOT_AVAILABLE, "The spelling checker is not available (%s)", reason.c_str());
        }
        engine->spellChecker = checker;
    }
    engine->wordCheck = spellCheckerAccepts;
    engine->wordCheckData = engine->spellChecker;
    return 0;
}

// Any non-zero value is stored as 1.
void runwaySetTextPlusOnly(Runway* engine, int value)
{
    if (engine)
        engine->textPlusOnly = value ? 1 : 0;
}
