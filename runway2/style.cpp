// Not built yet: every entry refuses with 26.
#include "runway2/style.h"
#include "global/core/diag.h"
#include "global/text/istr.h"

#include <cstring>

const char* sectionName(int /*kind*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "sectionName is not built yet");
    return nullptr;
}

uint32_t sectionMaskBit(int /*kind*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "sectionMaskBit is not built yet");
}

OLKStyle* olkStyleCreate(Runway* /*engine*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleCreate is not built yet");
    return nullptr;
}

void olkStyleFree(OLKStyle* /*style*/)
{
}

int olkStyleLoad(Runway* /*engine*/, OLKStyle* /*style*/, const Prefs* /*prefs*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleLoad is not built yet");
}

int olkStyleSetSectionMarkup(Runway* /*engine*/, OLKStyle* /*style*/, int /*index*/, const char* /*start*/, const char* /*end*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetSectionMarkup is not built yet");
}

int olkStyleSetSectionMiddle(OLKStyle* /*style*/, int /*index*/, const char* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetSectionMiddle is not built yet");
}

int olkStyleSetSectionForce(OLKStyle* /*style*/, int /*index*/, int /*value*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetSectionForce is not built yet");
}

const IChar* olkStyleGetSectionMarkup(const OLKStyle* /*style*/, int /*index*/, int /*start*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleGetSectionMarkup is not built yet");
    return nullptr;
}

int olkStyleSetElementMarkup(OLKStyle* /*style*/, int /*index*/, const char* /*start*/, const char* /*end*/, int /*nesting*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetElementMarkup is not built yet");
}

int olkStyleSetFontBands(OLKStyle* /*style*/, int /*count*/, int /*normal*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetFontBands is not built yet");
}

int olkStyleGetBandCount(const OLKStyle* /*style*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleGetBandCount is not built yet");
}

int olkStyleSetBandMarkup(OLKStyle* /*style*/, int /*band*/, const char* /*start*/, const char* /*end*/, int /*nesting*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetBandMarkup is not built yet");
}

int olkStyleSetLineEnd(OLKStyle* /*style*/, const char* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetLineEnd is not built yet");
}

int olkStyleSetHyperlinkMarkup(OLKStyle* /*style*/, int /*kind*/, const char* /*start*/, const char* /*end*/, int /*nesting*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleSetHyperlinkMarkup is not built yet");
}

int olkStyleGetHyperlinkMarkup(const OLKStyle* /*style*/, int /*kind*/, IChar** /*start*/, IChar** /*end*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleGetHyperlinkMarkup is not built yet");
}

void olkStyleSetPicStyle(OLKStyle* /*style*/, PicStyle* /*picStyle*/)
{
}

void olkStyleSetOneSizePerWord(OLKStyle* /*style*/, int /*value*/)
{
}

void olkStyleSetOutputFlag(OLKStyle* /*style*/, int /*value*/)
{
}

int olkStyleGetOutputFlag(const OLKStyle* /*style*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkStyleGetOutputFlag is not built yet");
}

void olkStyleSetFormatOption(OLKStyle* /*style*/)
{
}

void olkStyleSetOutputMap(OLKStyle* /*style*/, OutputMap* /*map*/)
{
}

void olkStyleSetCharMarkupMode(OLKStyle* /*style*/, int /*mode*/)
{
}

void olkStyleSetParaSpacing(OLKStyle* /*style*/, int /*mode*/)
{
}

void olkStyleSetTableSpans(OLKStyle* /*style*/, int /*column*/, int /*row*/)
{
}

void olkStyleResetSectionMask(OLKStyle* /*style*/)
{
}

void olkDItemSetEntity(DItem* /*item*/, int /*entity*/)
{
}

PicStyle* olkPicStyleCreate()
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPicStyleCreate is not built yet");
    return nullptr;
}

void olkPicStyleFree(PicStyle* /*picStyle*/)
{
}

void picStyleDefaults(PicStyle* style)
{
    std::memset(style, 0, sizeof *style);
    style->flags = 0x3001;
    style->colourFormat = 4;
    style->quality = 85;
    style->options = 4;
    style->minWidth = 2;
    style->minHeight = 2;
    istrcpyc(style->caption, "Taken from page [PAGENUM] of [TITLE]");
    istrcpyc(style->credit, "[AUTHOR]");
}

void olkPicStyleSetFlags(PicStyle* /*picStyle*/, uint32_t /*flags*/)
{
}

void olkPicStyleSetOptions(PicStyle* /*picStyle*/, int /*options*/)
{
}

void olkPicStyleSetSetting(PicStyle* /*picStyle*/, int /*setting*/)
{
}

void olkPicStyleSetQuality(PicStyle* /*picStyle*/, int /*quality*/)
{
}

int olkPicStyleSetScale(PicStyle* /*picStyle*/, int /*mode*/, float /*scale1*/, float /*scale2*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPicStyleSetScale is not built yet");
}

int olkPicStyleSetColourFormat(PicStyle* /*picStyle*/, int /*format*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPicStyleSetColourFormat is not built yet");
}

void olkPicStyleSetCaptions(PicStyle* /*picStyle*/, const char* /*caption*/, const char* /*credit*/)
{
}

void olkPicStyleGetCaptions(const PicStyle* /*picStyle*/, IChar** /*caption*/, IChar** /*credit*/)
{
}

void olkPicStyleReleaseHook(PicStyle* /*picStyle*/)
{
}

PicOutputHook* olkPicStyleGetHook(const PicStyle* /*picStyle*/)
{
    OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkPicStyleGetHook is not built yet");
    return nullptr;
}

void picStyleScale(const PicStyle* /*picStyle*/, int64_t /*w*/, int64_t /*h*/, float /*rx*/, float /*ry*/, int64_t* /*width*/, int64_t* /*height*/, int* /*resolution*/)
{
}

int olkCSSStyleSet(OLKStyle* /*style*/, const char* /*key*/, const char* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkCSSStyleSet is not built yet");
}

int olkCSSStyleSetPath(OLKStyle* /*style*/, const char* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkCSSStyleSetPath is not built yet");
}

int olkCSSStyleSetFormat(OLKStyle* /*style*/, const char* /*text*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkCSSStyleSetFormat is not built yet");
}

int olkCSSStyleLoad(OLKStyle* /*style*/, const Prefs* /*prefs*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "olkCSSStyleLoad is not built yet");
}

int CSSStyleWrite(OLKDoc* /*doc*/, OLKStyle* /*style*/, const char* /*folder*/)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "CSSStyleWrite is not built yet");
}

void olkRegisterLeadingMacro(Runway* /*engine*/)
{
}
