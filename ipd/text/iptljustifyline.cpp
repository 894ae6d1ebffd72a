// The paragraph passes by alignment and what follows the search: lines given
// their TLines, characters committed with their positions, spacing per line,
// the changed test, and the advances layout measures with.
#include "iptljustify.h"

#include "global/core/diag.h"

namespace {
int justifyLineStub()
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "Paragraph layout is not available yet");
}
const IPTLTabHooks* gJustifyLineTabHooks = nullptr;
} // namespace

void ipTLSetTabHooks(const IPTLTabHooks* hooks)
{
    gJustifyLineTabHooks = hooks;
}
const IPTLTabHooks* ipTLGetTabHooks()
{
    return gJustifyLineTabHooks;
}
int ipTLLineGetRunaroundLimits(TLine* line, float baseline, float* start, float* end)
{
    (void)line;
    (void)baseline;
    (void)start;
    (void)end;
    return 0;
}
int ipTLGalleyFitColumnWidth(IPVis* galley, float standoff)
{
    (void)galley;
    (void)standoff;
    return 0;
}

int ipTLLayoutJustified(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLLayoutLeft(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLLayoutRight(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLLayoutCentred(TLine** line, IPTLHyphenFontHook hook, void* hookData)
{
    (void)line;
    (void)hook;
    (void)hookData;
    return justifyLineStub();
}
int ipTLJustifyAssignLines(JustifyState* state)
{
    (void)state;
    return justifyLineStub();
}
int ipTLJustifyCommitLine(JustifyState* state, JLine* line)
{
    (void)state;
    (void)line;
    return justifyLineStub();
}
void ipTLJustifySpaceLine(JustifyState* state, JLine* line)
{
    (void)state;
    (void)line;
}
int ipTLJustifySavePositions(OLKChain* arena, TLine* line)
{
    (void)arena;
    (void)line;
    return justifyLineStub();
}
void ipTLJustifyRestoreLine(TLine* line)
{
    (void)line;
}
int ipTLJustifyLineChanged(TLine* line)
{
    (void)line;
    return 1;
}
float ipTLCharAdvance(IPVisText* character, IPFont* font, float cs, int code)
{
    (void)character;
    (void)font;
    (void)cs;
    (void)code;
    return 0;
}
float ipTLGlyphAdvance(IPVisText* character, int code)
{
    (void)character;
    (void)code;
    return 0;
}
float ipTLPageToTextDistance(IPVisText* character, float distance)
{
    (void)character;
    return distance;
}
