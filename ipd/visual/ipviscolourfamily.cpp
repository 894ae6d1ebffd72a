// Whether an object paints only in grey, or only in CMYK: the page analysis
// asks before converting or reporting a page's colours.
#include "ipviscolourfamily.h"

#include "ipfpath.h"
#include "ipimage.h"
#include "ipvisual.h"

namespace {

// Indexed spaces nest at most this deep in a usable file.
constexpr int kMaxIndexedDepth = 8;

// A colour of the family group: Pattern and shading pass, ICCBased by its
// component count, Indexed by its base.
bool colourIs(const IPColour* colour, int device, int calibrated, int iccComponents)
{
    for (int depth = 0; colour && depth < kMaxIndexedDepth; depth++) {
        int f = colour->family;
        if (f == device || f == calibrated || f == IP_COLOUR_PATTERN || f == IP_COLOUR_SHADING)
            return true;
        if (f == IP_COLOUR_ICC)
            return colour->count == iccComponents;
        if (f != IP_COLOUR_INDEXED)
            return false;
        colour = colour->base;
    }
    return false;
}

int objectColoursAre(IPVis* vis, int device, int calibrated, int iccComponents)
{
    auto is = [&](const IPColour& c) { return colourIs(&c, device, calibrated, iccComponents); };
    switch (vis ? vis->kind : 0) {
    case IP_VIS_TEXT: {
        auto* t = static_cast<IPVisText*>(vis);
        bool ok = (!ipVisHasFill(vis) || is(t->fillColour)) && (!ipVisHasStroke(vis) || is(t->strokeColour));
        return ok ? 1 : 0;
    }
    case IP_VIS_PATH: {
        auto* p = static_cast<IPVisPath*>(vis);
        bool ok = (!ipPathIsFilled(p) || is(p->fillColour)) && (!ipPathIsStroked(p, 1) || is(p->strokeColour));
        return ok ? 1 : 0;
    }
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: {
        IPImageInfo* info = ipImageGetInfo(vis);
        if (!info || !info->data)
            return 1;
        return is(info->data->colourSpace) ? 1 : 0;
    }
    default: return 1;
    }
}

} // namespace

int ipVisColoursAreGrey(IPPage* page, IPVis* vis)
{
    (void)page;
    return objectColoursAre(vis, IP_COLOUR_DEVICE_GRAY, IP_COLOUR_CAL_GRAY, 1);
}

int ipVisColoursAreCMYK(IPPage* page, IPVis* vis)
{
    (void)page;
    return objectColoursAre(vis, IP_COLOUR_DEVICE_CMYK, IP_COLOUR_CAL_CMYK, 4);
}
