// Fitting a chain's text to its boxes: the settings kept in the head galley's
// Galley dictionary, vertical fill (spacing, leading, paragraph space and
// font size searched until the text fills the boxes) and autofit (overset
// text shrunk, underfull text stretched by character spacing, font scale or
// leading scale). Every trial is a layout of the chain (ipTLReflowLines).
#pragma once
#include "global/core/olktypes.h"
#include "iptljustify.h"

#include <cstdint>

struct IPDict;
struct IPVis;
struct TLine;

// 25 fields of 32 bits, in the order of their keys. Spacing limits are in
// thousandths of the font size.
struct TLAutoFitSettings {
    int32_t doShrink; // "DoShrink"
    int32_t shrinkFonts; // "ShrinkFonts"
    int32_t shrinkLeading; // "ShrinkLeading"
    int32_t doStretch; // "DoStretch"
    int32_t stretchFonts; // "StretchFonts"
    int32_t stretchLeading; // "StretchLeading"
    int32_t fitting; // "fitting": kept, not read by the fitting
    int32_t onlyFitIfOverSet; // "OnlyFitIfOverSet"
    int32_t alignment; // "Alignment": a vertical alignment code
    int32_t doLeading; // "DoLeading"
    int32_t doFontSize; // "DoFontSize"
    int32_t doWordSpace; // "DoWordSpace"
    int32_t doCharSpace; // "DoCharSpace"
    int32_t doParaSpace; // "DoParaSpace"
    float minParaSpace; // "MinParaSpace"
    float maxParaSpace; // "MaxParaSpace"
    float absMinFontSize; // no key
    float minFontSize; // "MinFontSize": autofit's smallest scale, or whole points
    float maxFontSize; // "MaxFontSize"
    float minLeading; // "MinLeading"
    float maxLeading; // "MaxLeading"
    int32_t minWordSpace; // "MinWordSpace"
    int32_t maxWordSpace; // "MaxWordSpace"
    int32_t minCharSpace; // "MinCharSpace"
    int32_t maxCharSpace; // "MaxCharSpace"
};
static_assert(sizeof(TLAutoFitSettings) == 25 * 4, "25 fields of 32 bits");

// Fit modes of a chain (ipTLGalleyGetFitMode).
enum { IP_TL_FIT_NONE = 0, IP_TL_FIT_VERTICAL = 1, IP_TL_FIT_AUTO = 3 };

void ipTLAutoFitInit(TLAutoFitSettings* settings);
// The keys present override the fields; a missing limit takes its
// vertical-fill default when neither shrink nor stretch is on. 0.
int ipTLAutoFitRead(TLAutoFitSettings* settings, IPDict* dict);
// One field set by its key name: 0, or 24 for a key the settings lack.
int ipTLAutoFitSetKey(TLAutoFitSettings* settings, const char* key, double value);
// Defaults, then the keys of the chain's head Galley dictionary.
void ipTLGalleyGetAutoFit(TLAutoFitSettings* settings, IPVis* galley);
// Writes the fields that differ from what the dictionary reads as now.
void ipTLAutoFitWrite(const TLAutoFitSettings* settings, IPDict* dict);
// New settings for the galley's chain: font scale undone, leading made
// exact, the settings written to the head galley, its lines marked. The
// caller reflows. 0 or the error.
int ipTLGalleyApplyAutoFit(const TLAutoFitSettings* settings, IPVis* galley);
// IP_TL_FIT_VERTICAL for vertical alignment 'F', IP_TL_FIT_AUTO when the head
// galley (with an id) shrinks or stretches, else IP_TL_FIT_NONE.
int ipTLGalleyGetFitMode(IPVis* galley);

// 1 while a chain fit runs on this thread: its trial layouts never grow a
// galley, whatever alignment a trial uses.
int ipTLFitIsRunning(void);
// The chain fit the reflow runs instead of a plain layout. 0 or the error.
int ipTLGalleyFit(TLine* line, IPTLHyphenFontHook hook, void* hookData);
int ipTLGalleyAutoFit(TLine* line, IPTLHyphenFontHook hook, void* hookData);

// The searches (first: the chain's first line). 0 or the error; out gets the
// word and character spacing found.
int ipTLFitSpacing(const TLAutoFitSettings* settings, TLine* first, float out[2]);
int ipTLFitLeading(const TLAutoFitSettings* settings, TLine* first);
int ipTLFitParaSpace(const TLAutoFitSettings* settings, TLine* first);
int ipTLFitFontSize(const TLAutoFitSettings* settings, TLine* first);
void ipTLAutoFitShrink(const TLAutoFitSettings* settings, TLine* first);
void ipTLAutoFitStretch(const TLAutoFitSettings* settings, TLine* first);
// Character spacing bisected (mode 2 stretches); the fit state reached.
int ipTLFitCharSpacing(const TLAutoFitSettings* settings, TLine* first, int mode);
// One font-scale step: 1 to go on, 0 to stop.
int ipTLShrinkFontsStep(TLine* line, const TLAutoFitSettings* settings);
int ipTLStretchFontsStep(TLine* line, const TLAutoFitSettings* settings);
// Scales every font of the chain: 0, or 19 when the scale is already below 0.05.
int scaleGalleyFonts(TLine* line, double factor);
// Takes the chain's font scale off (the stored one when none is applied).
void ipTLChainResetFontScale(TLine* line);
// The head galley's "TS", 1.0 when missing or 0.
double ipTLGalleyGetTextScale(IPVis* galley);
// "TS" = the head galley's textScale; removed when it is 0 or 1.
void ipTLGalleyStoreTextScale(IPVis* galley);
