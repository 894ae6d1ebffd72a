// Placeholder bodies: each answers its neutral value until the work behind it lands.
#include "runway2/runway.h"

const RunwayLimitKey* runwayLimitKeys(int* /*count*/)
{
    return {};
}

void runwaySetWordMapHooks(RunwayWordMapLoad /*load*/, RunwayWordMapFree /*free*/)
{
}

Runway* runwayCreate(const char* /*wordListPath*/)
{
    return {};
}

void runwayFree(Runway* /*engine*/)
{
}

int runwayGetLimit(const Runway* /*engine*/, int /*slot*/)
{
    return {};
}

void runwaySetLimit(Runway* /*engine*/, int /*slot*/, int /*value*/)
{
}

void runwayMarkLimitLoaded(Runway* /*engine*/, int /*slot*/)
{
}

int runwayIsBigGapRatioSet(const Runway* /*engine*/)
{
    return {};
}

void runwayLoadLimits(Runway* /*engine*/, const Prefs* /*prefs*/)
{
}

void runwaySetCurrentDoc(Runway* /*engine*/, OLKDoc* /*doc*/)
{
}

OLKDoc* runwayGetCurrentDoc(const Runway* /*engine*/)
{
    return {};
}

void runwaySetCurrentStyle(Runway* /*engine*/, OLKStyle* /*style*/)
{
}

OLKStyle* runwayGetCurrentStyle(const Runway* /*engine*/)
{
    return {};
}

int runwayGetCurrentProForma(const Runway* /*engine*/)
{
    return {};
}

void runwaySetOutputMode(Runway* /*engine*/, int /*mode*/)
{
}

int runwayGetOutputMode(const Runway* /*engine*/)
{
    return {};
}

void runwaySetMacroScanOnly(Runway* /*engine*/, int /*value*/)
{
}

int runwayGetMacroScanOnly(const Runway* /*engine*/)
{
    return {};
}

void runwaySetProgress(Runway* /*engine*/, OLKProgress* /*progress*/)
{
}

OLKProgress* runwayGetProgress(const Runway* /*engine*/)
{
    return {};
}

void runwaySetAppDir(Runway* /*engine*/, const char* /*path*/)
{
}

int runwayLoadWordMap(Runway* /*engine*/, const char* /*path*/)
{
    return {};
}

void* runwayFindWordMap(const Runway* /*engine*/, const char* /*name*/)
{
    return {};
}

void runwayFreeWordMaps(Runway* /*engine*/)
{
}

int runwayFindEntity(const Runway* /*engine*/, const char* /*name*/)
{
    return {};
}

int runwayGetEntityCount(const Runway* /*engine*/)
{
    return {};
}

int runwayGetProFormaCount(const Runway* /*engine*/)
{
    return {};
}

int runwayFindStoryProForma(const Runway* /*engine*/)
{
    return {};
}

int runwayClearEntities(Runway* /*engine*/)
{
    return {};
}

void runwaySetAnnots(Runway* /*engine*/, OLKAnnot* /*list*/)
{
}

int runwayAddCropBox(Runway* /*engine*/, const char* /*range*/, const OLKZoneRect* /*rect*/)
{
    return {};
}

void runwayFreeAnnots(Runway* /*engine*/)
{
}

void runwayResetDisplayList(Runway* /*engine*/)
{
}

int runwayAppendDisplayItems(Runway* /*engine*/, DItem** /*items*/, int /*n*/)
{
    return {};
}

int runwayPushNozzle(Runway* /*engine*/, OLKNozzle* /*nozzle*/)
{
    return {};
}

int runwayPopNozzle(Runway* /*engine*/)
{
    return {};
}

void runwayPopAllNozzles(Runway* /*engine*/)
{
}

OLKNozzle* runwayGetTopNozzle(const Runway* /*engine*/)
{
    return {};
}

void runwayResetImageNames(Runway* /*engine*/)
{
}

int runwayAddImageName(Runway* /*engine*/, const char* /*name*/)
{
    return {};
}

const char* runwayGetImageNames(const Runway* /*engine*/, int* /*count*/)
{
    return {};
}

char* runwayExpandMacros(Runway* /*engine*/, const char* /*text*/, int* /*length*/)
{
    return {};
}

int runwayUseSpellChecker(Runway* /*engine*/)
{
    return {};
}

void runwaySetTextPlusOnly(Runway* /*engine*/, int /*value*/)
{
}
