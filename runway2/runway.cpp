// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/runway.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/srep/srep.h"

#include <new>

#pragma GCC diagnostic ignored "-Wunused-parameter"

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

void runwaySetWordMapHooks(RunwayWordMapLoad load, RunwayWordMapFree free)
{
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
    for (int i = 0; i < count; i++)
        engine->limits[keys[i].slot] = keys[i].defaultValue;
    engine->srep = srepCreate();
    engine->nozzleTop = -1;
    engine->displayListBuffer = olkBufferCreate();
    engine->imageNames = olkBufferCreate();
    if (!engine->srep || !engine->displayListBuffer || !engine->imageNames) {
        runwayFree(engine);
        return nullptr;
    }
    (void)wordListPath;
    olkClearError();
    return engine;
}

void runwayFree(Runway* engine)
{
    if (!engine)
        return;
    srepFree(engine->srep);
    olkBufferFree(engine->displayListBuffer);
    olkBufferFree(engine->imageNames);
    delete engine;
}

int runwayGetLimit(const Runway* engine, int slot)
{
    return engine && slot >= 0 && slot < RUNWAY_LIMIT_COUNT ? engine->limits[slot] : 0;
}

void runwaySetLimit(Runway* engine, int slot, int value)
{
}

void runwayMarkLimitLoaded(Runway* engine, int slot)
{
}

int runwayIsBigGapRatioSet(const Runway* engine)
{
    return {};
}

void runwayLoadLimits(Runway* engine, const Prefs* prefs)
{
}

void runwaySetCurrentDoc(Runway* engine, OLKDoc* doc)
{
}

OLKDoc* runwayGetCurrentDoc(const Runway* engine)
{
    return {};
}

void runwaySetCurrentStyle(Runway* engine, OLKStyle* style)
{
}

OLKStyle* runwayGetCurrentStyle(const Runway* engine)
{
    return {};
}

int runwayGetCurrentProForma(const Runway* engine)
{
    return {};
}

void runwaySetOutputMode(Runway* engine, int mode)
{
}

int runwayGetOutputMode(const Runway* engine)
{
    return {};
}

void runwaySetMacroScanOnly(Runway* engine, int value)
{
}

int runwayGetMacroScanOnly(const Runway* engine)
{
    return {};
}

void runwaySetProgress(Runway* engine, OLKProgress* progress)
{
}

OLKProgress* runwayGetProgress(const Runway* engine)
{
    return {};
}

void runwaySetAppDir(Runway* engine, const char* path)
{
}

int runwayLoadWordMap(Runway* engine, const char* path)
{
    return {};
}

void* runwayFindWordMap(const Runway* engine, const char* name)
{
    return {};
}

void runwayFreeWordMaps(Runway* engine)
{
}

int runwayFindEntity(const Runway* engine, const char* name)
{
    return {};
}

int runwayGetEntityCount(const Runway* engine)
{
    return {};
}

int runwayGetProFormaCount(const Runway* engine)
{
    return {};
}

int runwayFindStoryProForma(const Runway* engine)
{
    return {};
}

int runwayClearEntities(Runway* engine)
{
    return {};
}

void runwaySetAnnots(Runway* engine, OLKAnnot* list)
{
}

int runwayAddCropBox(Runway* engine, const char* range, const OLKZoneRect* rect)
{
    return {};
}

void runwayFreeAnnots(Runway* engine)
{
}

void runwayResetDisplayList(Runway* engine)
{
}

int runwayAppendDisplayItems(Runway* engine, DItem** items, int n)
{
    return {};
}

int runwayPushNozzle(Runway* engine, OLKNozzle* nozzle)
{
    return {};
}

int runwayPopNozzle(Runway* engine)
{
    return {};
}

void runwayPopAllNozzles(Runway* engine)
{
}

OLKNozzle* runwayGetTopNozzle(const Runway* engine)
{
    return {};
}

void runwayResetImageNames(Runway* engine)
{
}

int runwayAddImageName(Runway* engine, const char* name)
{
    return {};
}

const char* runwayGetImageNames(const Runway* engine, int* count)
{
    return {};
}

char* runwayExpandMacros(Runway* engine, const char* text, int* length)
{
    return {};
}

int runwayUseSpellChecker(Runway* engine)
{
    return {};
}

void runwaySetTextPlusOnly(Runway* engine, int value)
{
}
