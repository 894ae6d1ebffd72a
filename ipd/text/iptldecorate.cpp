// Text decoration records: underline and strike-through parts of characters.
#include "iptldecorate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipcolour.h"
#include "ipmatrix.h"
#include "ipvisual.h"

namespace {

constexpr float kTDAutoUnderOffset = -0.0757f;
constexpr float kTDAutoWidth = 0.0493f;

bool tdPartOk(const TextDecoration* d, int part)
{
    return d && (part == IP_TD_UNDERLINE || part == IP_TD_STRIKE);
}

int tdNotYet(const char* what)
{
    return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE, "%s not available yet", what);
}

// A colour kept in a record: device colours as they are, any other converted
// to RGB so the record holds no reference to a page's resources.
void tdStoreColour(IPColour* out, const IPColour* in)
{
    ipColourReset(out);
    if (!in)
        return;
    if (in->family == IP_COLOUR_DEVICE_GRAY || in->family == IP_COLOUR_DEVICE_RGB
        || in->family == IP_COLOUR_DEVICE_CMYK) {
        out->family = in->family;
        out->count = in->count;
        std::memcpy(out->components, in->components, sizeof out->components);
        return;
    }
    ipColourToRGB(out, in);
    out->base = nullptr;
    out->tint = nullptr;
    out->lookup = nullptr;
    out->resources = nullptr;
    out->spaceName = nullptr;
    out->patternName = nullptr;
    out->patternDict = nullptr;
    out->spaceArray = nullptr;
    out->colourant = nullptr;
    out->patternStream = nullptr;
}

} // namespace

float ipTDAutoOffset(int part, float size)
{
    return part == IP_TD_STRIKE ? size / 3.0f : kTDAutoUnderOffset * size;
}

float ipTDAutoWidth(float size)
{
    return kTDAutoWidth * size;
}

int ipTDIsOn(const TextDecoration* d, int part)
{
    return tdPartOk(d, part) ? d->part[part].on : 0;
}

float ipTDGetOffset(const TextDecoration* d, int part, float size, int* automatic)
{
    bool autoValue = !tdPartOk(d, part) || d->part[part].autoOffset;
    if (automatic)
        *automatic = autoValue ? 1 : 0;
    if (part != IP_TD_UNDERLINE && part != IP_TD_STRIKE)
        return 0.0f;
    return autoValue ? ipTDAutoOffset(part, size) : d->part[part].offset;
}

float ipTDGetWidth(const TextDecoration* d, int part, float size, int* automatic)
{
    bool autoValue = !tdPartOk(d, part) || d->part[part].autoWidth;
    if (automatic)
        *automatic = autoValue ? 1 : 0;
    if (part != IP_TD_UNDERLINE && part != IP_TD_STRIKE)
        return 0.0f;
    return autoValue ? ipTDAutoWidth(size) : d->part[part].width;
}

const IPColour* ipTDGetColour(const TextDecoration* d, int part)
{
    static thread_local IPColour black;
    if (tdPartOk(d, part))
        return &d->part[part].colour;
    ipColourReset(&black);
    return &black;
}

int ipTDGetAutoColour(const TextDecoration* d, int part)
{
    return tdPartOk(d, part) ? d->part[part].autoColour : 1;
}

void ipTDGetOverhang(const TextDecoration* d, int part, float* start, float* end)
{
    if (start)
        *start = tdPartOk(d, part) ? d->part[part].startOverhang : 0.0f;
    if (end)
        *end = tdPartOk(d, part) ? d->part[part].endOverhang : 0.0f;
}

void ipTDSetOn(TextDecoration* d, int part, int on)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].on = on ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_ON);
}

void ipTDSetOffset(TextDecoration* d, int part, float offset)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].offset = offset;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_OFFSET);
}

void ipTDSetWidth(TextDecoration* d, int part, float width)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].width = width;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_WIDTH);
}

void ipTDSetColour(TextDecoration* d, int part, const IPColour* colour)
{
    if (!tdPartOk(d, part))
        return;
    tdStoreColour(&d->part[part].colour, colour);
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_COLOUR);
}

void ipTDSetAutoOffset(TextDecoration* d, int part, int value)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].autoOffset = value ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_AUTO_OFFSET);
}

void ipTDSetAutoWidth(TextDecoration* d, int part, int value)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].autoWidth = value ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_AUTO_WIDTH);
}

void ipTDSetAutoColour(TextDecoration* d, int part, int value)
{
    if (!tdPartOk(d, part))
        return;
    d->part[part].autoColour = value ? 1 : 0;
    d->part[part].mixed &= uint8_t(~IP_TD_MIXED_AUTO_COLOUR);
}

void ipTDSetLabel(TextDecoration* d, const IChar* label)
{
    if (!d)
        return;
    DecorationPart& p = d->part[IP_TD_STRIKE];
    int n = 0;
    for (; label && label[n] && n < IP_TD_LABEL_MAX; ++n)
        p.label[n] = label[n];
    p.label[n] = 0;
    p.mixed &= uint8_t(~IP_TD_MIXED_LABEL);
}

void ipTDReset(TextDecoration* d)
{
    if (!d)
        return;
    d->part[0].on = 0;
    d->part[1].on = 0;
}

void ipTDInit(TextDecoration* d)
{
    if (!d)
        return;
    std::memset(d, 0, sizeof *d);
    for (DecorationPart& p : d->part) {
        p.autoOffset = 1;
        p.autoWidth = 1;
        p.autoColour = 1;
        ipColourReset(&p.colour);
    }
}

void* ipTDDup(OLKChain* arena, void* decoration)
{
    if (!decoration || !arena)
        return nullptr;
    void* copy = olkChainAllocr(arena, sizeof(TextDecoration));
    if (copy)
        std::memcpy(copy, decoration, sizeof(TextDecoration));
    return copy;
}

int ipTDEqual(const TextDecoration* a, const TextDecoration* b)
{
    for (int i = 0; i < 2; ++i) {
        const int onA = ipTDIsOn(a, i), onB = ipTDIsOn(b, i);
        if (onA != onB)
            return 0;
        if (!onA)
            continue;
        const DecorationPart& p = a->part[i];
        const DecorationPart& q = b->part[i];
        if (p.autoWidth != q.autoWidth || (!p.autoWidth && std::fabs(p.width - q.width) > 0.0005f))
            return 0;
        if (p.autoOffset != q.autoOffset || (!p.autoOffset && std::fabs(p.offset - q.offset) > 0.0005f))
            return 0;
        if (p.autoColour != q.autoColour || (!p.autoColour && ipColourDiffers(&p.colour, &q.colour)))
            return 0;
        if (i == IP_TD_STRIKE && std::memcmp(p.label, q.label, sizeof p.label) != 0)
            return 0;
    }
    return 1;
}

int ipTDGetSize()
{
    return int(sizeof(TextDecoration));
}

void ipTDScale(TextDecoration* d, const IPMatrix* m)
{
    if (!d || !m)
        return;
    const float sx = std::sqrt(m->a * m->a + m->b * m->b);
    const float sy = std::sqrt(m->c * m->c + m->d * m->d);
    for (DecorationPart& p : d->part) {
        if (!p.autoWidth)
            p.width *= sy;
        if (!p.autoOffset)
            p.offset *= sy;
        p.startOverhang *= sx;
        p.endOverhang *= sx;
    }
}

int ipTextHasUnderline(const IPVisText* character)
{
    return character ? ipTDIsOn(static_cast<const TextDecoration*>(character->decoration), IP_TD_UNDERLINE) : 0;
}

int ipTextHasStrike(const IPVisText* character)
{
    return character ? ipTDIsOn(static_cast<const TextDecoration*>(character->decoration), IP_TD_STRIKE) : 0;
}

// ---------------------------------------------------------------------------
// Not built yet.

int ipTDEnsure(IPPage*, IPVisText*, int, int)
{
    return tdNotYet("Text decoration");
}

TextDecoration* ipTLSelectGetCommonDecoration(TLSelection*, int)
{
    tdNotYet("Text decoration");
    return nullptr;
}

int ipTLSelectSetDecoration(TLSelection*, const TextDecoration*, int)
{
    return tdNotYet("Text decoration");
}

int ipTLRedactSelection(TLSelection*)
{
    return tdNotYet("Text redaction");
}

int ipPageBuildDecorations(IPPage*, IPVis*, IPVis*)
{
    return 0;
}

int ipPageDecorate(IPPage*, IPVis*, IPVis*)
{
    return 0;
}

void ipPageRemoveDecorations(IPPage*) {}

int ipPageIsDecorationObject(IPPage*, const IPVis*)
{
    return 0;
}

int ipTLDecoratePage(IPPage*, IPVis*, IPVis*)
{
    return 0;
}

char* ipTDToStr(TextDecoration*, int)
{
    return nullptr;
}

void ipTDFromDict(TextDecoration*, int, IPDict*) {}

int ipPageReadDecorationMarks(IPPage*)
{
    return 0;
}

int ipPageReadDecorationPaths(IPPage*)
{
    return 0;
}

TLine* computeDecoration(TLine*)
{
    return nullptr;
}

TLine* ipTLComputeDecoration(TLine* line)
{
    return computeDecoration(line);
}
