// The box of a galley: its display rectangle, the quad made from its lines,
// filling it with empty lines and trimming it back, growth settings, and
// transforming a galley with its lines.
#include "iptlgalley.h"

#include "global/core/diag.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "iptline.h"
#include "iptlpage.h"
#include "ipvisual.h"

namespace {

IPTLScaleTabsHook galScaleTabsHook = nullptr;

} // namespace

void ipTLSetScaleTabsHook(IPTLScaleTabsHook hook)
{
    galScaleTabsHook = hook;
}

int ipTLGalleyGetBBox(IPVis* galley, OLKRect* out)
{
    (void)galley;
    if (out)
        *out = {};
    return 0;
}

void ipTLGalleyGetRect(IPVis* galley, OLKRect* out)
{
    if (out)
        *out = galley ? galley->bbox : OLKRect {};
}

OLKQuad* ipTLGalleyGetQuad(IPVis* galley)
{
    return galley ? &galley->quad : nullptr;
}

void ipTLGalleySetQuad(IPVis* galley, const OLKQuad* quad)
{
    if (!galley || !quad)
        return;
    galley->quad = *quad;
    quadGetBounds(&galley->bbox, quad);
}

float ipTLGalleyGetWidth(IPVis* galley)
{
    (void)galley;
    return 0;
}

void ipTLGalleyComputeQuad(IPVis* galley)
{
    (void)galley;
}

void ipTLGalleyFillWithLines(IPVis* galley)
{
    (void)galley;
}

int ipTLGalleyAddLine(IPVis* galley)
{
    (void)galley;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "ipTLGalleyAddLine");
}

void ipTLGalleyTrimToBox(IPVis* galley)
{
    (void)galley;
}

int ipTLGalleyDropLines(TLine* line)
{
    (void)line;
    return 0;
}

void ipTLGalleySetCanGrow(IPVis* galley, int value)
{
    (void)galley;
    (void)value;
}

void ipTLGalleyResetLineLimits(TLine* line)
{
    (void)line;
}

void ipTLGalleyUpdateLines(IPVis* galley, const IPMatrix* matrix)
{
    (void)galley;
    (void)matrix;
}

int ipTLGalleyTransform(IPPage* page, IPVis* galley, float scale, const IPMatrix* matrix)
{
    (void)page;
    (void)galley;
    (void)scale;
    (void)matrix;
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "ipTLGalleyTransform");
}
