// Text runs: accessors, paint tests, Unicode copies, explode into one-character
// runs, split, and the join tests of page analysis.
#include "iptext.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

IPVisText* asRun(const IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT ? const_cast<IPVisText*>(static_cast<const IPVisText*>(v)) : nullptr;
}

int modeOf(const IPVisText* t)
{
    return t->renderMode & IP_TEXT_MODE_MASK;
}

// Turns a quad by minus an angle (degrees) about the origin.
OLKQuad upright(const OLKQuad& q, double degrees)
{
    OLKQuad out = q;
    ipQuadRotateAbout(&out, -degrees, 0, 0);
    return out;
}

float quadWidth(const OLKQuad& q)
{
    return std::fabs(q.lr.x - q.ll.x);
}

} // namespace

// ---------------------------------------------------------------------------
// Accessors

IPFont* ipTextGetFont(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? static_cast<IPFont*>(t->font) : nullptr;
}

float ipTextGetFontSize(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->fontSize : 0;
}

float ipTextGetRise(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->rise : 0;
}

int ipTextGetRenderMode(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? modeOf(t) : 0;
}

void ipTextSetRenderMode(IPVis* text, int mode)
{
    if (IPVisText* t = asRun(text))
        t->renderMode
            = static_cast<uint8_t>((t->renderMode & IP_TEXT_MODE_KEEP) | (mode & IP_TEXT_MODE_MASK));
}

int ipTextGetClipGroup(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->clipGroup : 0;
}

int ipTextGetLineBreaks(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->lineBreaks : 0;
}

int ipTextGetFlags(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->runFlags : 0;
}

int ipTextGetNumChars(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && t->chars ? t->chars->count : 0;
}

CharRecord* ipTextGetFirstRecord(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && t->chars && t->chars->count > 0 ? t->chars->records() : nullptr;
}

IPMatrix ipTextGetMatrix(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->textMatrix : IPMatrix {0, 0, 0, 0, 0, 0};
}

double ipTextGetAngle(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? radToDeg(ipMatrixGetAngle(&t->textMatrix)) : 0;
}

int ipTextIsHidden(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && (t->runFlags & IP_RUN_HIDDEN) ? 1 : 0;
}

int ipTextIsFilled(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return 0;
    int m = modeOf(t);
    return m == 0 || m == 2 || m == 4 || m == 6 || ipGetShowOutlines() ? 1 : 0;
}

int ipTextIsStroked(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return 0;
    int m = modeOf(t);
    return m == 1 || m == 2 || m == 5 || m == 6 ? 1 : 0;
}

int ipTextIsPositionSpace(const IPVis* text)
{
    const CharRecord* r = ipTextGetFirstRecord(text);
    return r && r->unicode == 0xFFFE ? 1 : 0;
}

CharString* ipTextGetCharString(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t || !t->chars)
        return nullptr;
    return ipCharStringCreate(nullptr, t->chars->records(), t->chars->count);
}

CharString* ipTextGetRealChars(const IPVis* text)
{
    CharString* cs = ipTextGetCharString(text);
    if (!cs)
        return nullptr;
    int k = 0;
    for (int i = 0; i < cs->count; i++)
        if (!ipTextCharIsDummy(&cs->records()[i]))
            cs->records()[k++] = cs->records()[i];
    cs->count = k;
    return cs;
}

CharString* ipTextGetUniChars(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t || !t->chars)
        return nullptr;
    CharString* cs = ipCharStringCreate(nullptr, t->chars->records(), t->chars->count);
    if (!cs)
        return nullptr;
    for (int i = 0; i < cs->count; i++)
        if (cs->records()[i].unicode < 32)
            cs->records()[i].unicode = 32;
    return cs;
}

IChar* ipTextGetUniStr(const IPVis* text)
{
    CharString* cs = ipTextGetUniChars(text);
    if (!cs)
        return nullptr;
    IChar* s = istrdupcs(cs, nullptr);
    std::free(cs);
    return s;
}

int ipTextGetUnichar(const IPVis* text)
{
    const CharRecord* r = ipTextGetFirstRecord(text);
    return r ? r->unicode : 0;
}

int ipTextGetDirection(const IPVis* text, OLKPoint* out)
{
    IPVisText* t = asRun(text);
    if (!t || !out)
        return 0;
    const IPMatrix& m = t->textMatrix;
    double x = m.a, y = m.b;
    if (ipFontGetWMode(static_cast<IPFont*>(t->font))) {
        x = -m.c;
        y = -m.d;
    }
    double length = std::sqrt(x * x + y * y);
    if (!std::isfinite(length) || length <= 0)
        return 0;
    out->x = static_cast<float>(x / length);
    out->y = static_cast<float>(y / length);
    return 1;
}

// ---------------------------------------------------------------------------
// Explode and split

IPVisText** ipTextExplode(OLKChain* arena, IPVis* text, int* count)
{
    if (count)
        *count = 0;
    IPVisText* t = asRun(text);
    if (!t || !t->chars)
        return nullptr;
    int n = t->chars->count;
    auto** out = static_cast<IPVisText**>(
        olkcalloc(static_cast<size_t>(std::max(n, 1)) * sizeof(IPVisText*), "ipTextExplode"));
    if (!out)
        return nullptr;
    uint16_t flags = t->runFlags;
    uint8_t breaks = t->lineBreaks;
    t->runFlags = 0;
    t->lineBreaks = 0;
    auto* font = static_cast<IPFont*>(t->font);
    bool vertical = ipFontGetWMode(font) != 0;
    int made = 0;
    for (int i = 0; i < n; i++) {
        const CharRecord& r = t->chars->records()[i];
        if (ipTextCharIsDummy(&r))
            continue;
        // A plain copy of the record: the run's own string is not copied along.
        auto* c = arena ? static_cast<IPVisText*>(olkChainMemdup(arena, t, sizeof(IPVisText))) : nullptr;
        if (!c) {
            t->runFlags = flags;
            t->lineBreaks = breaks;
            std::free(out);
            return nullptr;
        }
        c->nextPart = nullptr;
        c->next = c->prev = c->parent = nullptr;
        c->lineLink = nullptr;
        c->propsOwned = 0;
        c->chars = ipCharStringCreate(arena, &r, 1);
        if (!c->chars) {
            t->runFlags = flags;
            t->lineBreaks = breaks;
            std::free(out);
            return nullptr;
        }
        ipFontMarkBlankGlyphs(font, c->chars);
        OLKPoint start, end;
        ipCharGetPoints(&r, &start, &end);
        c->textMatrix.e = start.x;
        c->textMatrix.f = start.y;
        if (std::fabs(c->rise) >= 0.0005f && c->tfSize != 0 && std::isfinite(c->tfSize)) {
            float sx = 1, sy = 1;
            ipMatrixGetScale(&c->textMatrix, &sx, &sy);
            float down = c->rise * sy / c->tfSize;
            c->textMatrix.e -= c->textMatrix.c / (sy != 0 ? sy : 1) * down;
            c->textMatrix.f -= c->textMatrix.d / (sy != 0 ? sy : 1) * down;
            c->rise = c->rise / c->tfSize;
        }
        (void)vertical;
        // The character's own quad and box: from its start to its end, the
        // run's height.
        OLKQuad q = t->quad;
        OLKPoint along {end.x - start.x, end.y - start.y};
        OLKPoint up {t->quad.ul.x - t->quad.ll.x, t->quad.ul.y - t->quad.ll.y};
        // The quad's lower edge runs through the baseline below the start.
        OLKPoint base {t->quad.ll.x - t->textMatrix.e, t->quad.ll.y - t->textMatrix.f};
        (void)base;
        OLKPoint lowerLeft {start.x + (t->quad.ll.x - t->quad.ll.x), start.y};
        float descentShift = 0;
        {
            // Distance from the baseline to the quad's bottom, along up.
            double ul = std::sqrt(double(up.x) * up.x + double(up.y) * up.y);
            if (ul > 0) {
                double dx = t->quad.ll.x - t->textMatrix.e, dy = t->quad.ll.y - t->textMatrix.f;
                descentShift = static_cast<float>((dx * up.x + dy * up.y) / ul);
                OLKPoint unit {static_cast<float>(up.x / ul), static_cast<float>(up.y / ul)};
                lowerLeft = {start.x + unit.x * descentShift, start.y + unit.y * descentShift};
            }
        }
        q.ll = lowerLeft;
        q.lr = {lowerLeft.x + along.x, lowerLeft.y + along.y};
        q.ul = {lowerLeft.x + up.x, lowerLeft.y + up.y};
        q.ur = {q.lr.x + up.x, q.lr.y + up.y};
        c->quad = c->layoutQuad = q;
        ipQuadGetBBox(&c->bbox, &q);
        out[made++] = c;
    }
    if (made > 0) {
        out[0]->runFlags = flags;
        out[0]->lineBreaks = breaks;
    }
    t->runFlags = flags;
    t->lineBreaks = breaks;
    if (count)
        *count = made;
    return out;
}

int ipTextSplit(IPPage* page, IPVis* text, int index)
{
    IPVisText* t = asRun(text);
    if (!page || !t || !t->chars || index < 1 || index > t->chars->count - 1)
        return 0;
    int n = t->chars->count;
    auto* copy = static_cast<IPVisText*>(ipVisCopy(page, page->arena, t, 0, 0));
    if (!copy)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    int from = index;
    if (t->chars->records()[index].unicode == 0xFFFC && index + 1 < n)
        from = index + 1;
    copy->chars = ipCharStringCreate(page->arena, t->chars->records() + from, n - from);
    if (!copy->chars)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    OLKPoint oldEnd, newEnd, oldStart, newStart;
    ipCharGetPoints(&t->chars->records()[n - 1], nullptr, &oldEnd);
    ipCharGetPoints(&t->chars->records()[index - 1], nullptr, &newEnd);
    ipCharGetPoints(&t->chars->records()[0], &oldStart, nullptr);
    ipCharGetPoints(&copy->chars->records()[0], &newStart, nullptr);
    t->chars->count = index;
    float dx = newEnd.x - oldEnd.x, dy = newEnd.y - oldEnd.y;
    t->quad.ur.x += dx;
    t->quad.ur.y += dy;
    t->quad.lr.x += dx;
    t->quad.lr.y += dy;
    dx = newStart.x - oldStart.x;
    dy = newStart.y - oldStart.y;
    copy->quad.ll.x += dx;
    copy->quad.ll.y += dy;
    copy->quad.ul.x += dx;
    copy->quad.ul.y += dy;
    t->textMatrix.e = oldStart.x;
    t->textMatrix.f = oldStart.y;
    copy->textMatrix.e = newStart.x;
    copy->textMatrix.f = newStart.y;
    ipQuadGetBBox(&t->bbox, &t->quad);
    ipQuadGetBBox(&copy->bbox, &copy->quad);
    t->layoutQuad = t->quad;
    copy->layoutQuad = copy->quad;
    ipPageInsertVisAfter(page, t, copy);
    return 0;
}

// ---------------------------------------------------------------------------
// Joining

int ipTextIsAdjacent(const IPVis* a, const IPVis* b, int rotation, float* gap)
{
    IPVisText* ta = asRun(a);
    IPVisText* tb = asRun(b);
    if (gap)
        *gap = 0;
    if (!ta || !tb)
        return 0;
    double angleA = quadGetAngle(&ta->quad), angleB = quadGetAngle(&tb->quad);
    double diff = std::fabs(angleA - angleB);
    if (diff > 180)
        diff = 360 - diff;
    if (diff >= 1)
        return 0;
    OLKQuad qa = upright(ta->quad, angleA), qb = upright(tb->quad, angleA);
    float t = ta->fontSize / 17.5f;
    float g = 0;
    switch (rotation) {
    case 0: {
        g = qb.ul.x - qa.ur.x;
        float height = std::fabs(qa.ul.y - qa.ll.y);
        float tolerance = g < 0 ? std::max(0.5f, height / 4) : 0.5f;
        if (std::fabs(qa.lr.y - qb.lr.y) > tolerance)
            return 0;
        if (g <= -t && !(g > -quadWidth(qb)))
            return 0;
        if (gap)
            *gap = g;
        return std::fabs(g) <= t || g >= 0;
    }
    case 1:
        g = qb.ul.y - qa.ur.y;
        if (gap)
            *gap = g;
        return std::fabs(qa.lr.x - qb.ll.x) <= 0.5f;
    case 2:
        g = qa.ur.x - qb.ul.x;
        if (gap)
            *gap = g;
        return std::fabs(qa.ur.y - qb.ul.y) <= 0.5f;
    case 3:
        g = qa.lr.y - qb.ll.y;
        if (gap)
            *gap = g;
        return std::fabs(qa.lr.x - qb.ll.x) <= 0.5f;
    default: return 0;
    }
}

int ipTextCanJoin(const IPVis* a, const IPVis* b, int rotation)
{
    IPVisText* ta = asRun(a);
    IPVisText* tb = asRun(b);
    if (!ta || !tb || !ta->chars || !tb->chars || ta->chars->count == 0 || tb->chars->count == 0)
        return 0;
    if (ta->stamp != tb->stamp || ta->attribs != tb->attribs || modeOf(ta) != modeOf(tb))
        return 0;
    if (std::memcmp(&ta->fillColour.components, &tb->fillColour.components, sizeof ta->fillColour.components)
            != 0
        || ta->fillColour.family != tb->fillColour.family)
        return 0;
    auto* font = static_cast<IPFont*>(ta->font);
    if (ta->font != tb->font)
        return 0;
    if (ipFontIsSpaceChar(font, ta->chars->records()[ta->chars->count - 1].code)
        || ipFontIsSpaceChar(font, tb->chars->records()[0].code))
        return 0;
    const IPMatrix &ma = ta->textMatrix, &mb = tb->textMatrix;
    auto near = [](float x, float y) { return std::fabs(x - y) < 0.0005f; };
    if (!near(ma.a, mb.a) || !near(ma.b, mb.b) || !near(ma.c, mb.c) || !near(ma.d, mb.d)
        || !near(ta->charSpace, tb->charSpace) || !near(ta->wordSpace, tb->wordSpace))
        return 0;
    float gap = 0;
    if (!ipTextIsAdjacent(a, b, rotation, &gap))
        return 0;
    if ((ipFontGetTypeFlags(font) & IP_FONT_TYPE3) && ta->fontSize < 2)
        return 0;
    if (ta->chars->count == 1 || tb->chars->count == 1)
        return 0;
    float t = ta->fontSize / 17.5f;
    OLKQuad qa = upright(ta->quad, quadGetAngle(&ta->quad));
    if (gap < -quadWidth(qa))
        return 0;
    return ta->fontSize > 40 ? gap < 0.8f * t : gap < t;
}

int ipTextGetCharQuad(OLKQuad* out, const IPVis* text, int index)
{
    IPVisText* t = asRun(text);
    if (!out || !t || !t->chars || index < 0 || index >= t->chars->count)
        return 0;
    // One character's run made in a scratch arena of its own.
    OLKChain* scratch = olkChainCreate(32 * 1024);
    if (!scratch)
        return 0;
    IPVisText copy = *t;
    CharString* one = ipCharStringCreate(scratch, &t->chars->records()[index], 1);
    int found = 0;
    if (one) {
        copy.chars = one;
        int count = 0;
        IPVisText** runs = ipTextExplode(scratch, &copy, &count);
        if (runs && count == 1) {
            *out = runs[0]->quad;
            found = 1;
        }
        std::free(runs);
    }
    olkChainFree(scratch);
    return found;
}
