// Not built yet: every entry refuses with 26.
#include "runway2/markup.h"
#include "global/core/diag.h"

const char* markupName(int /*index*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "markupName is not built yet");
    return nullptr;
}

Markup* createMarkupTable(int /*count*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "createMarkupTable is not built yet");
    return nullptr;
}

void freeMarkup(Markup* /*record*/)
{
}

void freeMarkupTable(Markup* /*table*/, int /*count*/)
{
}

int setMarkup(Markup* /*record*/, const char* /*start*/, const char* /*end*/, int /*nesting*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "setMarkup is not built yet");
}

int setMarkupFull(Markup* /*record*/, const IChar* /*start*/, const IChar* /*prefix*/, const IChar* /*suffix*/, const IChar* /*end*/, int /*nesting*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "setMarkupFull is not built yet");
}

int loadCharMarkups(Markup* /*table*/, const Prefs* /*prefs*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "loadCharMarkups is not built yet");
}

int saveCharMarkups(const Markup* /*table*/, Prefs* /*prefs*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "saveCharMarkups is not built yet");
}

void resetCharMarkupState(OLKStyle* /*style*/)
{
}

IChar** prepareCharMarkup(OLKDoc* /*doc*/, OLKStyle* /*style*/, WordRecord* /*word*/, int /*script*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "prepareCharMarkup is not built yet");
    return nullptr;
}

int closeCharMarkups(OLKDoc* /*doc*/, OLKStyle* /*style*/, uint32_t /*attributes*/, int /*fontStat*/, uint32_t /*colour*/, float /*size*/, void* /*link*/, int /*entity*/, int /*footnote*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "closeCharMarkups is not built yet");
}

int openCharMarkups(OLKDoc* /*doc*/, OLKStyle* /*style*/, uint32_t /*attributes*/, int /*fontStat*/, uint32_t /*colour*/, float /*size*/, void* /*link*/, int /*entity*/, int /*footnote*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "openCharMarkups is not built yet");
}

int closeAllCharMarkups(OLKDoc* /*doc*/, OLKStyle* /*style*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "closeAllCharMarkups is not built yet");
}

int fontBandForSize(OLKDoc* /*doc*/, OLKStyle* /*style*/, float /*size*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "fontBandForSize is not built yet");
}

uint32_t textRunColour(OLKPage* /*page*/, IPVis* /*run*/, int /*soften*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "textRunColour is not built yet");
}

uint32_t fontAttributes(IPFont* /*font*/, const char* /*fontName*/, Runway* /*engine*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "fontAttributes is not built yet");
}

int fontIsSerif(uint32_t /*fontFlags*/, const char* /*name*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "fontIsSerif is not built yet");
}

int fontIsMono(uint32_t /*fontFlags*/, const char* /*name*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "fontIsMono is not built yet");
}

int collectPageClasses(OLKPage* /*page*/, float /*span*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "collectPageClasses is not built yet");
}

int addClass(OLKDoc* /*doc*/, int /*fontStat*/, uint32_t /*colour*/, uint32_t /*attributes*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "addClass is not built yet");
}

int findClass(const OLKDoc* /*doc*/, int /*fontStat*/, uint32_t /*colour*/, uint32_t /*attributes*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "findClass is not built yet");
}

int buildTabTable(OLKPage* /*page*/, int /*withPictures*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "buildTabTable is not built yet");
}

void zoneRectOfItem(const DItem* /*item*/, OLKZoneRect* /*out*/)
{
}
