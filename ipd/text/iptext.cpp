// Text runs: accessors, paint tests, Unicode copies, explode into one-character
// runs, split, and the join tests of page analysis.
#include "iptext.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipfdict.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipdoc.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipstyle.h"
#include "ipstring.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Gives the run behind an object, or nullptr both for null and for an object of another kind, so
// callers need one test for the two cases. It casts const away, which lets the getters and the
// setters share it; a getter that takes a const object can therefore still reach writable data.
IPVisText* asRun(const IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT ? const_cast<IPVisText*>(static_cast<const IPVisText*>(v)) : nullptr;
}

// The stored byte also carries bits outside the mask, so mode numbers have to be compared through
// here and not with renderMode itself.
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

// Measures along x alone, so the quad must first be turned level with upright.
float quadWidth(const OLKQuad& q)
{
    return std::fabs(q.lr.x - q.ll.x);
}

// Both the unusable font and the marker flag are needed; text in such a font without the flag is
// still ordinary text.
bool isMarkerRun(const IPVisText* t)
{
    return t && (ipFontGetTypeFlags(static_cast<const IPFont*>(t->font)) & IP_FONT_UNUSABLE)
        && (t->textFlags & IP_TEXT_MARKER);
}

int valueAt(const IPVisText* t, int i)
{
    return t->chars->records()[i].unicode;
}

// Besides the space and the control codes this takes in two marks: 0xFFFE, which
// ipTextIsPositionSpace looks for, and 0xFFFC, at which ipTextSplitAtMark divides a run.
bool isWhite(int u)
{
    return u <= 32 || u == 0xFFFE || u == 0xFFFC;
}

// The quad of records [from, to) of a run: from the first start to the last
// end, with the height and descent of the run's own quad.
OLKQuad rangeQuad(const IPVisText* t, int from, int to)
{
    // The range must hold at least one record, since the records at from and to - 1 are both read.
    OLKPoint start, end;
    ipCharGetPoints(&t->chars->records()[from], &start, nullptr);
    ipCharGetPoints(&t->chars->records()[to - 1], nullptr, &end);
    OLKPoint up {t->quad.ul.x - t->quad.ll.x, t->quad.ul.y - t->quad.ll.y};
    OLKPoint lowerLeft = start;
    double length = std::sqrt(double(up.x) * up.x + double(up.y) * up.y);
    // A quad without height has no up direction to divide by; its lower left then stays on the
    // start point.
    if (length > 0 && std::isfinite(length)) {
        double dx = t->quad.ll.x - t->textMatrix.e, dy = t->quad.ll.y - t->textMatrix.f;
        // The way from the text origin to the quad's lower left, projected on the up direction,
        // gives the signed descent. With up (0, 10), the origin at y 100 and the lower left at y
        // 98, shift is -2, so the new quad starts 2 below the baseline.
        double shift = (dx * up.x + dy * up.y) / length;
        lowerLeft = {static_cast<float>(start.x + up.x / length * shift),
            static_cast<float>(start.y + up.y / length * shift)};
    }
    OLKPoint along {end.x - start.x, end.y - start.y};
    OLKQuad q;
    q.ll = lowerLeft;
    q.lr = {lowerLeft.x + along.x, lowerLeft.y + along.y};
    q.ul = {lowerLeft.x + up.x, lowerLeft.y + up.y};
    q.ur = {q.lr.x + up.x, q.lr.y + up.y};
    return q;
}

double angleBetween(const OLKQuad& a, const OLKQuad& b)
{
    // Goes the short way round the circle: 359 and 1 degrees differ by 358, which becomes 2.
    double diff = std::fabs(quadGetAngle(&a) - quadGetAngle(&b));
    return diff > 180 ? 360 - diff : diff;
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

// The result is finite and not zero even for a run without a usable size or an object that is no
// run, so it can serve as a divisor.
float ipTextGetSpacingSize(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && t->tfSize != 0 && std::isfinite(t->tfSize) ? t->tfSize : 1.0f;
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

// Replaces the masked mode bits and keeps those of IP_TEXT_MODE_KEEP; bits of the argument outside
// the mask are dropped.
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

int ipTextGetLineStart(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && (t->runFlags & IP_RUN_LINE_START) ? 1 : 0;
}

void ipTextSetLineStart(IPVis* text, int value)
{
    IPVisText* t = asRun(text);
    if (!t)
        return;
    if (value)
        t->runFlags = static_cast<uint16_t>(t->runFlags | IP_RUN_LINE_START);
    else
        t->runFlags = static_cast<uint16_t>(t->runFlags & ~IP_RUN_LINE_START);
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

// An empty string gives nullptr as well, so a caller that tests the pointer may read the first
// record.
CharRecord* ipTextGetFirstRecord(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && t->chars && t->chars->count > 0 ? t->chars->records() : nullptr;
}

// For an object that is no run the matrix is all zeros, not the identity.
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
    // While outlines are shown, text of every mode counts as filled, even mode 3, which paints
    // nothing. ipTextColoursDiffer and ipTextUsesPattern look at the fill colour through this
    // test, so the setting changes their answers too.
    return m == 0 || m == 2 || m == 4 || m == 6 || ipGetShowOutlines() ? 1 : 0;
}

int ipTextIsStroked(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return 0;
    // Unlike the fill test, this one does not depend on the outline setting.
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
    // Without an arena the copy is on the heap, and the caller releases it with std::free, as
    // ipTextGetUniStr does.
    return ipCharStringCreate(nullptr, t->chars->records(), t->chars->count);
}

CharString* ipTextGetRealChars(const IPVis* text)
{
    CharString* cs = ipTextGetCharString(text);
    if (!cs)
        return nullptr;
    // Packs the copy in place; k cannot pass i, so no record is overwritten before it is read. A,
    // dummy, B becomes A, B with a count of 2. If all records are dummies the result is an empty
    // string, not nullptr.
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
    // Control values turn into spaces in the copy alone. No record is dropped, so indexes into the
    // copy still match those of the run.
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
    // Horizontal writing advances along the matrix's x axis, vertical writing against its y axis.
    // A matrix with a = 0 and b = 12 gives the direction (0, 1).
    const IPMatrix& m = t->textMatrix;
    double x = m.a, y = m.b;
    if (ipFontGetWMode(static_cast<IPFont*>(t->font))) {
        x = -m.c;
        y = -m.d;
    }
    double length = std::sqrt(x * x + y * y);
    // Rejects a matrix with no length or with infinite or NaN entries before the division; out is
    // then left untouched.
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
    // Set first, so that every early return leaves a count of 0.
    if (count)
        *count = 0;
    IPVisText* t = asRun(text);
    if (!t || !t->chars)
        return nullptr;
    int n = t->chars->count;
    // Room for at least one pointer, so an empty run still gets a real array and nullptr keeps
    // meaning that nothing could be made. The array is on the heap and the caller frees it, while
    // the runs in it belong to the arena.
    auto** out = static_cast<IPVisText**>(
        olkcalloc(static_cast<size_t>(std::max(n, 1)) * sizeof(IPVisText*), "ipTextExplode"));
    if (!out)
        return nullptr;
    // The flags and line breaks are taken off the source while it is being copied, so the copies
    // start without them. They belong to the run as a whole and go to the first copy at the end.
    // Each way out from here must put them back on the source.
    uint16_t flags = t->runFlags;
    uint8_t breaks = t->lineBreaks;
    t->runFlags = 0;
    t->lineBreaks = 0;
    auto* font = static_cast<IPFont*>(t->font);
    bool vertical = ipFontGetWMode(font) != 0;
    int made = 0;
    for (int i = 0; i < n; i++) {
        const CharRecord& r = t->chars->records()[i];
        // Dummy records make no run, so the result can be shorter than the string and an index
        // into it need not be a record index.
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
        // The copy still holds the source's links. They are cleared so that it is in no tree, line
        // or part list, and the mark of owning the properties stays with the source.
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
        // The copied matrix has the origin of the whole run; each character needs its own.
        c->textMatrix.e = start.x;
        c->textMatrix.f = start.y;
        // Takes the rise out of the origin and keeps it as a fraction of tfSize. With rise 3,
        // tfSize 12 and an upright matrix of scale 12, down is 3, the origin drops by 3 and the
        // rise becomes 0.25. A rise below 0.0005 counts as none.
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
            // The same descent as in rangeQuad: the quad's bottom lies at a fixed distance from
            // the baseline along up, and this is applied at the character's start. Without height
            // the lower left stays on the start point.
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
    // A line start or line break of the run now belongs to its first real character.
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

// Cuts the run before index: the run keeps the records below it and a copy with the rest goes in
// right after it. An index that would leave either side empty returns 0 and does nothing, just as
// success returns 0, so callers look at t->next to learn whether a run was made.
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
    // A split mark at the cut is dropped from the new run. With 5 records and a mark at 2, the old
    // run keeps 0 and 1 and the new one gets 3 and 4. A mark in last place stays, as the new run
    // would otherwise be empty.
    if (t->chars->records()[index].unicode == 0xFFFC && index + 1 < n)
        from = index + 1;
    copy->chars = ipCharStringCreate(page->arena, t->chars->records() + from, n - from);
    if (!copy->chars)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // The corner points are read while the run still has its full count. Both copies are made by
    // now, so running out of memory returns before this function changes the run.
    OLKPoint oldEnd, newEnd, oldStart, newStart;
    ipCharGetPoints(&t->chars->records()[n - 1], nullptr, &oldEnd);
    ipCharGetPoints(&t->chars->records()[index - 1], nullptr, &newEnd);
    ipCharGetPoints(&t->chars->records()[0], &oldStart, nullptr);
    ipCharGetPoints(&copy->chars->records()[0], &newStart, nullptr);
    t->chars->count = index;
    // The old run's right edge moves by the distance between the old and new last ends: from 100
    // to 60 is -40. The new run's left edge moves in the same way by the distance between the two
    // first starts. The other edges stay correct as they are.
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
    // Runs whose directions differ by a degree or more are not on one line.
    if (diff >= 1)
        return 0;
    // Both quads are turned by the first run's angle, so they are compared in one frame where that
    // run lies level.
    OLKQuad qa = upright(ta->quad, angleA), qb = upright(tb->quad, angleA);
    float t = ta->fontSize / 17.5f;
    float g = 0;
    switch (rotation) {
    case 0: {
        // A positive gap is free space between the runs, a negative one is overlap.
        g = qb.ul.x - qa.ur.x;
        float height = std::fabs(qa.ul.y - qa.ll.y);
        // Overlapping runs may lie further apart in height than separate ones: with a height of 12
        // the limit is 3 instead of 0.5.
        float tolerance = g < 0 ? std::max(0.5f, height / 4) : 0.5f;
        if (std::fabs(qa.lr.y - qb.lr.y) > tolerance)
            return 0;
        if (g <= -t && !(g > -quadWidth(qb)))
            return 0;
        if (gap)
            *gap = g;
        // A forward gap passes however wide it is; ipTextCanJoin sets the upper limit. An overlap
        // passes up to t: at size 35, t is 2, so -1.5 passes and -3 does not.
        return std::fabs(g) <= t || g >= 0;
    }
    // The turned pages measure the gap along another axis or the other way round, and test just
    // the alignment across it. How large the gap may be is left to the caller.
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

// Tells whether b can be appended to a and painted as one run. Everything that the joined run
// stores once, such as font, colours, matrix and spacing, has to agree, and the cheap tests come
// before the geometry. The order of a and b matters: the gap is measured from the end of a to the
// start of b.
int ipTextCanJoin(const IPVis* a, const IPVis* b, int rotation)
{
    IPVisText* ta = asRun(a);
    IPVisText* tb = asRun(b);
    if (!ta || !tb || !ta->chars || !tb->chars || ta->chars->count == 0 || tb->chars->count == 0)
        return 0;
    // The attributes are compared by pointer, so two dictionaries with equal content still keep
    // runs apart.
    if (ta->stamp != tb->stamp || ta->attribs != tb->attribs || modeOf(ta) != modeOf(tb))
        return 0;
    if (ipTextHasField(ta) || ipTextHasField(tb) || ipTextColoursDiffer(ta, tb))
        return 0;
    auto* font = static_cast<IPFont*>(ta->font);
    if (ta->font != tb->font)
        return 0;
    // A space character on either side of the seam keeps the runs apart.
    if (ipFontIsSpaceChar(font, ta->chars->records()[ta->chars->count - 1].code)
        || ipFontIsSpaceChar(font, tb->chars->records()[0].code))
        return 0;
    const IPMatrix &ma = ta->textMatrix, &mb = tb->textMatrix;
    auto near = [](float x, float y) { return std::fabs(x - y) < 0.0005f; };
    // The origins e and f are left out, since they differ between neighbours; the position is
    // judged by ipTextIsAdjacent below.
    if (!near(ma.a, mb.a) || !near(ma.b, mb.b) || !near(ma.c, mb.c) || !near(ma.d, mb.d)
        || !near(ta->charSpace, tb->charSpace) || !near(ta->wordSpace, tb->wordSpace))
        return 0;
    float gap = 0;
    if (!ipTextIsAdjacent(a, b, rotation, &gap))
        return 0;
    if ((ipFontGetTypeFlags(font) & IP_FONT_TYPE3) && ta->fontSize < 2)
        return 0;
    if (ipVisInDifferentClip(ta, tb))
        return 0;
    if (ta->chars->count == 1 || tb->chars->count == 1)
        return 0;
    float t = ta->fontSize / 17.5f;
    OLKQuad qa = upright(ta->quad, quadGetAngle(&ta->quad));
    // Needed for the turned pages, where ipTextIsAdjacent does not limit an overlap.
    if (gap < -quadWidth(qa))
        return 0;
    // Large text gets a tighter limit for its size: at 35 the gap must stay below 2, at 70 below
    // 3.2 instead of 4.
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
    // ipTextExplode changes the flags of its source for a while, so it works on a local copy whose
    // string is the one record. The copy keeps the run's quad and matrix, from which the height
    // and descent come.
    IPVisText copy = *t;
    CharString* one = ipCharStringCreate(scratch, &t->chars->records()[index], 1);
    int found = 0;
    if (one) {
        copy.chars = one;
        int count = 0;
        IPVisText** runs = ipTextExplode(scratch, &copy, &count);
        // A dummy record yields no run; the result is then 0 and out stays as it was.
        if (runs && count == 1) {
            *out = runs[0]->quad;
            found = 1;
        }
        std::free(runs);
    }
    // The runs live in this arena, so the quad has to be copied out before it goes.
    olkChainFree(scratch);
    return found;
}

// ---------------------------------------------------------------------------
// Split points, spaces and deleting

int ipTextSplitAtMark(IPPage* page, IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t || !t->chars)
        return 0;
    int n = t->chars->count;
    for (int i = 0; i < n; i++) {
        if (valueAt(t, i) != 0xFFFC)
            continue;
        // Inside the run, ipTextSplit drops the mark itself. The records after it land in a new
        // run, where a later mark is found when that run gets its own turn.
        if (i > 0 && i < n - 1)
            return ipTextSplit(page, t, i);
        // At either end there is nothing to divide, so the mark is rewritten and will not be found
        // again.
        t->chars->records()[i].unicode = 0xFFFD;
        return 0;
    }
    return 0;
}

int ipTextSplitLeadingSpaces(IPPage* page, IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t || !t->chars)
        return 0;
    int n = t->chars->count, k = 0;
    while (k < n && isWhite(valueAt(t, k)))
        k++;
    // Two spaces before "ab" give k = 2: the run keeps the spaces and the new run starts at "a". A
    // run with no leading white, or with nothing else, stays whole.
    return k > 0 && k < n ? ipTextSplit(page, t, k) : 0;
}

int ipTextSplitAtSpaces(IPPage* page, IPVis* text)
{
    IPVisText* t = asRun(text);
    while (t && t->chars) {
        int n = t->chars->count, at = -1;
        // The ends are skipped, so a space that starts a run is not found again. "ab cd ef" splits
        // at 2 into "ab" and " cd ef", and that splits at 3 into " cd" and " ef"; each new run
        // begins with its space.
        for (int i = 1; i < n - 1 && at < 0; i++)
            if (valueAt(t, i) <= 32)
                at = i;
        if (at < 0)
            return 0;
        IPVis* after = t->next;
        if (int rc = ipTextSplit(page, t, at))
            return rc;
        IPVisText* made = asRun(t->next);
        // ipTextSplit also returns 0 when it made nothing. An unchanged neighbour shows this and
        // ends the loop, which could otherwise repeat on the same run.
        if (!made || t->next == after)
            return 0;
        t = made;
    }
    return 0;
}

namespace {

int forEachRun(IPPage* page, int (*step)(IPPage*, IPVis*))
{
    // The next object is looked up after the step, so the walk can come to runs that the step has
    // just put in. The first error ends it.
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            if (int rc = step(page, v))
                return rc;
    return 0;
}

} // namespace

int ipPageSplitTextAtMarks(IPPage* page)
{
    return forEachRun(page, ipTextSplitAtMark);
}

int ipPageSplitLeadingSpaces(IPPage* page)
{
    return forEachRun(page, ipTextSplitLeadingSpaces);
}

int ipTextDeleteChar(IPPage* page, IPVis* text, int index, IPVis** selRun, int* selIndex)
{
    IPVisText* t = asRun(text);
    if (!t || !t->chars || index < 0 || index >= t->chars->count)
        return 0;
    int n = t->chars->count;
    CharRecord* r = t->chars->records();
    // The last record leaves an empty run in the tree; taking the run out is left to the caller.
    if (n == 1) {
        t->chars->count = 0;
        return 0;
    }
    if (index == 0) {
        OLKPoint s0, s1;
        ipCharGetPoints(&r[0], &s0, nullptr);
        ipCharGetPoints(&r[1], &s1, nullptr);
        // The left edge and the text origin move to the second record's start: starts at 10 and 16
        // give dx = 6. This has to be measured before the records shift down. They overlap as they
        // move, hence memmove.
        float dx = s1.x - s0.x, dy = s1.y - s0.y;
        t->quad.ll.x += dx;
        t->quad.ll.y += dy;
        t->quad.ul.x += dx;
        t->quad.ul.y += dy;
        t->textMatrix.e += dx;
        t->textMatrix.f += dy;
        std::memmove(r, r + 1, sizeof(CharRecord) * static_cast<size_t>(n - 1));
        t->chars->count = n - 1;
        ipQuadGetBBox(&t->bbox, &t->quad);
        return 0;
    }
    if (index == n - 1) {
        OLKPoint e0, e1;
        ipCharGetPoints(&r[n - 2], nullptr, &e0);
        ipCharGetPoints(&r[n - 1], nullptr, &e1);
        // The right edge goes back to the end of the record before, and a smaller count is enough
        // to drop the last one.
        float dx = e0.x - e1.x, dy = e0.y - e1.y;
        t->quad.ur.x += dx;
        t->quad.ur.y += dy;
        t->quad.lr.x += dx;
        t->quad.lr.y += dy;
        t->chars->count = n - 1;
        ipQuadGetBBox(&t->bbox, &t->quad);
        return 0;
    }
    // In the middle: split there and delete the new run's first record,
    // unless the split already dropped it (a split point).
    IPVis* after = t->next;
    if (int rc = ipTextSplit(page, t, index))
        return rc;
    IPVisText* made = asRun(t->next);
    if (!made || t->next == after)
        return 0;
    // With 5 records and index 2 a full second half has 3, so its first is the one to delete. If
    // the split dropped a mark there are just 2, and the deletion is already done.
    if (made->chars && made->chars->count == n - index)
        if (int rc = ipTextDeleteChar(page, made, 0, nullptr, nullptr))
            return rc;
    // A selection behind the deleted character now lies in the new run. From index 4 with record 2
    // deleted it becomes 1, as the new run holds the old records 3 and 4.
    if (selRun && selIndex && *selRun == text && *selIndex > index) {
        *selRun = made;
        *selIndex -= index + 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Split views

int ipTextSplitAtRect(IPPage* page, IPVis* text, const OLKRect* rect)
{
    IPVisText* t = asRun(text);
    if (!page || !t || !t->chars || !rect || t->chars->count == 0)
        return 0;
    int n = t->chars->count;
    // A character counts as inside by one point, midway between its start and end in x and at the
    // height of its end, so one that the edge cuts goes to a single side.
    auto testPoint = [&](int i) {
        OLKPoint s, e;
        ipCharGetPoints(&t->chars->records()[i], &s, &e);
        return OLKPoint {(s.x + e.x) / 2, e.y};
    };
    // The edges are put in order first, so a rectangle given upside down or right to left works
    // too.
    auto inside = [](const OLKRect& r, OLKPoint p) {
        return p.x >= std::min(r.left, r.right) && p.x <= std::max(r.left, r.right)
            && p.y >= std::min(r.bottom, r.top) && p.y <= std::max(r.bottom, r.top);
    };
    int points[2];
    int count = 0;
    int from = 0;
    // The first character inside the rectangle starts a part.
    for (int i = 0; i < n; i++)
        if (inside(*rect, testPoint(i))) {
            points[count++] = i;
            from = i + 1;
            break;
        }
    // A second rectangle covers what lies to the right of the first, and its first character
    // starts another part. With ten characters 10 wide from x 0 and a rectangle from 30 to 60, the
    // points are 3 and 6, giving records 0 to 2, 3 to 5 and 6 to 9.
    OLKRect right = *rect;
    right.left = std::max(rect->left, rect->right);
    right.right = t->bbox.right;
    for (int i = from; i < n && right.right > right.left; i++)
        if (inside(right, testPoint(i))) {
            if (count == 0 || points[count - 1] != i)
                points[count++] = i;
            break;
        }
    // Each point adds a part: the records from it to the next point or the end.
    IPVisText* last = t;
    // Parts from an earlier call are kept; new ones go behind them.
    while (last->nextPart)
        last = last->nextPart;
    bool first = true;
    for (int k = 0; k < count; k++) {
        int start = points[k], stop = k + 1 < count ? points[k + 1] : n;
        // A part that would start at record 0 is not made, because the run itself stands for the
        // first part.
        if (start <= 0 || start >= stop)
            continue;
        auto* part = static_cast<IPVisText*>(olkChainMemdup(page->arena, t, sizeof(IPVisText)));
        if (!part)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        part->next = part->prev = part->parent = nullptr;
        part->nextPart = nullptr;
        part->lineLink = nullptr;
        part->propsOwned = 0;
        part->chars = ipCharStringCreate(page->arena, t->chars->records() + start, stop - start);
        if (!part->chars)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        // The part's place in the whole string. ipTextGetPartStarts and ipTextGetPartChars
        // subtract the run's own firstIndex to get back to record numbers.
        part->firstIndex = t->firstIndex + static_cast<uint32_t>(start);
        OLKPoint s;
        ipCharGetPoints(part->chars->records(), &s, nullptr);
        part->textMatrix.e = s.x;
        part->textMatrix.f = s.y;
        part->quad = part->layoutQuad = rangeQuad(t, start, stop);
        ipQuadGetBBox(&part->bbox, &part->quad);
        if (first) {
            // The run keeps its whole string and its full quad. Just its layoutQuad shrinks, to
            // the records before the first new part, and ipTextGetPartQuad returns that for part
            // 0.
            t->layoutQuad = rangeQuad(t, 0, start);
            first = false;
        }
        last->nextPart = part;
        last = part;
    }
    return 0;
}

// The run itself counts as a part, so a run that is not divided gives 1.
int ipTextGetNumParts(const IPVis* text)
{
    IPVisText* t = asRun(text);
    int n = 0;
    for (; t; t = t->nextPart)
        n++;
    return n;
}

IPVisText* ipTextGetPart(const IPVis* text, int n)
{
    IPVisText* t = asRun(text);
    for (; t && n > 0; n--)
        t = t->nextPart;
    // A negative n skips the loop and ends here as nullptr, like an n past the last part.
    return n == 0 ? t : nullptr;
}

int ipTextGetPartStarts(const IPVis* text, int32_t* out, int max)
{
    int n = 0;
    // At most 300 starts are written, whatever room the caller offers.
    max = std::min(max, 300);
    for (IPVisText* t = asRun(text); t && out && n < max; t = t->nextPart)
        out[n++] = static_cast<int32_t>(t == text ? 0 : t->firstIndex - asRun(text)->firstIndex);
    return n;
}

CharString* ipTextGetPartChars(const IPVis* text, int n)
{
    IPVisText* t = asRun(text);
    IPVisText* part = ipTextGetPart(text, n);
    if (!t || !part || !t->chars) {
        olkClearError();
        return nullptr;
    }
    // The records come from the run's own whole string, not from the part's copy; a part ends
    // where the next one starts. In the ten-character example of ipTextSplitAtRect, part 1 covers
    // 3 up to 6.
    int count = t->chars->count;
    int from = n == 0 ? 0 : static_cast<int>(part->firstIndex - t->firstIndex);
    int to = part->nextPart ? static_cast<int>(part->nextPart->firstIndex - t->firstIndex) : count;
    // Keeps the range inside the string even if the stored indexes no longer fit it. An empty
    // range gives nullptr with the error cleared, so it does not count as a failure.
    from = std::clamp(from, 0, count);
    to = std::clamp(to, from, count);
    if (to <= from) {
        olkClearError();
        return nullptr;
    }
    return ipCharStringCreate(nullptr, t->chars->records() + from, to - from);
}

int ipTextGetPartQuad(const IPVis* text, int n, OLKQuad* out)
{
    IPVisText* t = asRun(text);
    IPVisText* part = ipTextGetPart(text, n);
    // Unlike ipTextGetPart and ipTextGetPartChars, this reports a part that does not exist as a
    // range error.
    if (!t || !part || n < 0 || !out)
        return OLK_SET_ERROR(OLK_E_RANGE, "ipTextGetPartQuad");
    *out = n == 0 ? (t->nextPart ? t->layoutQuad : t->quad) : part->quad;
    return 0;
}

// ---------------------------------------------------------------------------
// Joining runs

int ipTextJoinParts(IPPage* page, IPVis* text)
{
    // Merges a run and its parts into one string and one quad. Each part must hold just its own
    // records, as in the lists that ipPageJoinText builds. The head of a split view from
    // ipTextSplitAtRect keeps the whole string, so joining one would repeat records.
    IPVisText* t = asRun(text);
    if (!page || !t || !t->nextPart)
        return 0;
    int total = 0;
    for (IPVisText* p = t; p; p = p->nextPart)
        total += p->chars ? p->chars->count : 0;
    // The joined string lives where the run's own string does.
    CharString* all = ipCharStringAlloc(nullptr, std::max(total, 1));
    if (!all)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    all->count = 0;
    OLKQuad q = t->quad;
    for (IPVisText* p = t; p; p = p->nextPart) {
        // Set to the part's offset in the joined string, so it must be taken before the part's
        // records are added.
        p->firstIndex = static_cast<uint32_t>(all->count);
        if (p->chars && p->chars->count) {
            std::memcpy(all->records() + all->count, p->chars->records(),
                sizeof(CharRecord) * static_cast<size_t>(p->chars->count));
            all->count += p->chars->count;
        }
        if (p != t) {
            OLKQuad u;
            quadUnion(&u, &q, &p->quad);
            q = u;
        }
    }
    // layoutQuad keeps the extent of the first run alone, while quad and bbox grow to cover all
    // parts.
    t->layoutQuad = t->quad;
    t->quad = q;
    ipQuadGetBBox(&t->bbox, &t->quad);
    t->nextPart = nullptr;
    // The heap string was a work area; the run gets a copy in the page's arena, so it needs no
    // free of its own.
    CharString* joined = ipCharStringCreate(page->arena, all->records(), all->count);
    std::free(all);
    if (!joined)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    t->chars = joined;
    return 0;
}

// Walks the page in tree order and gathers neighbouring runs behind a head run, which
// ipTextJoinParts then merges. Gathered runs leave the tree and hang on nextPart. The strings are
// merged once per list, not for each run added.
int ipPageJoinText(IPPage* page)
{
    if (!page)
        return 0;
    int rotation = page->rotation ? page->rotation->code & 3 : 0;
    IPVisText* head = nullptr; // the run that stays in the tree
    IPVisText* last = nullptr; // the last run of its list
    OLKQuad joined {};
    IPVis* visited = nullptr; // the last object seen that is still in the tree
    IPVis* v = ipPageGetFirstVis(page);
    while (v) {
        IPVis* following = ipVisGetNextInTree(v);
        IPVisText* t = asRun(v);
        // The head must be the last object still in the tree, so an object of another kind between
        // two runs keeps them apart and the paint order holds. The join test uses the last
        // gathered run, while the angle is checked against the union of all.
        if (t && head && visited == head && ipTextCanJoin(last, t, rotation)
            && angleBetween(joined, t->quad) < 1) {
            OLKQuad u;
            quadUnion(&u, &joined, &t->quad);
            joined = u;
            // Find the next object before the run leaves the tree.
            following = t->next ? t->next : ipVisGetNextInTree(t);
            ipPageRemoveVis(page, t);
            t->next = nullptr;
            last->nextPart = t;
            last = t;
            v = following;
            continue;
        }
        // The list ends here, because this object does not fit it. It is merged before a new head
        // is taken.
        if (head && head->nextPart)
            if (int rc = ipTextJoinParts(page, head))
                return rc;
        // For an object that is no run both become nullptr, so the next run starts a fresh list.
        head = last = t;
        if (t)
            joined = t->quad;
        visited = v;
        v = following;
    }
    // A list that reaches the end of the page has met no object to end it.
    if (head && head->nextPart)
        return ipTextJoinParts(page, head);
    return 0;
}

// ---------------------------------------------------------------------------
// Colours and paint

void ipTextGetPaintColour(const IPVis* text, IPColour* out)
{
    IPVisText* t = asRun(text);
    if (!out)
        return;
    if (!t) {
        ipColourReset(out);
        return;
    }
    // Modes 1 and 5 stroke without filling, so the stroke colour is what shows. Mode 2 does both
    // and gives the fill colour, unless bit 0x08 is set.
    int m = modeOf(t);
    *out = (t->renderMode & 0x08) || m == 1 || m == 5 ? t->strokeColour : t->fillColour;
}

void ipTextMarkColour(IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return;
    // spaceId is overwritten with a mark that says whether the colour paints in the current mode.
    // It does not follow later mode changes, so ipTextGetColours sets it again before it copies.
    t->fillColour.spaceId = ipTextIsFilled(t) ? IP_COLOUR_USE_PAINTING : IP_COLOUR_USE_NOT_PAINTING;
    t->strokeColour.spaceId = ipTextIsStroked(t) ? IP_COLOUR_USE_PAINTING : IP_COLOUR_USE_NOT_PAINTING;
}

void ipTextGetColours(IPVis* text, IPColour* fill, IPColour* stroke, int forceReal)
{
    IPVisText* t = asRun(text);
    if (!t)
        return;
    ipTextMarkColour(t);
    // While outlines are shown, both colours come back as gray 0, marked as not painting, unless
    // the caller asks for the real ones. Either output may be null.
    if (ipGetShowOutlines() && !forceReal) {
        for (IPColour* c : {fill, stroke})
            if (c) {
                ipColourReset(c);
                c->family = IP_COLOUR_DEVICE_GRAY;
                c->count = 1;
                c->components[0] = 0;
                c->spaceId = IP_COLOUR_USE_NOT_PAINTING;
            }
        return;
    }
    if (fill)
        *fill = t->fillColour;
    if (stroke)
        *stroke = t->strokeColour;
}

void ipTextSetColours(IPVis* text, const IPColour* fill, const IPColour* stroke)
{
    if (IPVisText* t = asRun(text)) {
        if (fill)
            t->fillColour = *fill;
        if (stroke)
            t->strokeColour = *stroke;
    }
}

int ipTextColoursDiffer(const IPVis* a, const IPVis* b)
{
    IPVisText* ta = asRun(a);
    IPVisText* tb = asRun(b);
    // Two objects that are no runs count as equal; a run against such an object counts as
    // different.
    if (!ta || !tb)
        return ta != tb;
    // Which colours matter is decided by the first run's mode alone, so the modes should agree
    // beforehand, as ipTextCanJoin makes sure. A colour that does not paint is not compared.
    if (ipTextIsStroked(ta) && ipColourCompare(&ta->strokeColour, &tb->strokeColour))
        return 1;
    if (ipTextIsFilled(ta) && ipColourCompare(&ta->fillColour, &tb->fillColour))
        return 1;
    return 0;
}

int ipTextUsesPattern(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return 0;
    auto patterned
        = [](const IPColour& c) { return c.family == IP_COLOUR_PATTERN || c.family == IP_COLOUR_SHADING; };
    // A pattern in a colour that the mode does not paint is ignored.
    return (ipTextIsFilled(t) && patterned(t->fillColour))
        || (ipTextIsStroked(t) && patterned(t->strokeColour));
}

float ipTextGetStrokeWidth(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && ipTextIsStroked(t) ? t->strokeWidth : 0;
}

int ipTextHasCodedFont(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t || !t->font)
        return 0;
    auto* font = static_cast<IPFont*>(t->font);
    return (ipFontGetTypeFlags(font) & (IP_FONT_UNUSABLE | IP_FONT_CIDTYPE0 | IP_FONT_CIDTYPE2))
            || font->encodingCMap
        ? 1
        : 0;
}

int ipTextIsSkewed(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return 0;
    // The text's x and y axes are not at right angles.
    const IPMatrix& m = t->textMatrix;
    // The dot product over the two lengths is the cosine between the axes, tested without
    // dividing. Axes (12, 0) and (2, 12) give 24 against a limit of about 0.07, so the text is
    // skewed. An axis of length zero counts as not skewed.
    double dot = double(m.a) * m.c + double(m.b) * m.d;
    double lengths = std::hypot(m.a, m.b) * std::hypot(m.c, m.d);
    return lengths > 0 && std::fabs(dot) > 0.0005 * lengths ? 1 : 0;
}

float ipTextGetHorizScale(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return 0;
    float sx = 0, sy = 0;
    ipMatrixGetScale(&t->textMatrix, &sx, &sy);
    // The width scale as a percentage of the height scale: 6 against 12 gives 50. Without a height
    // scale the answer is 100.
    return sy != 0 ? sx / sy * 100 : 100;
}

void ipTextSetHorizScale(IPVis* text, float percent)
{
    IPVisText* t = asRun(text);
    float current = ipTextGetHorizScale(t);
    // A current scale of 0 cannot be undone, and a new one of 0 could not be undone later. An
    // object that is no run also has scale 0 here.
    if (!t || current == 0 || !std::isfinite(current) || !std::isfinite(percent) || percent == 0)
        return;
    // Scaling applies in text space: before the matrix.
    IPMatrix undo {100 / current, 0, 0, 1, 0, 0}, redo {percent / 100, 0, 0, 1, 0, 0};
    IPMatrix m;
    ipMatrixMultiply(&m, &undo, &t->textMatrix);
    ipMatrixMultiply(&t->textMatrix, &redo, &m);
    // The stored value is rounded to a whole percent, while the matrix keeps the exact one.
    t->horizScale = static_cast<int32_t>(std::lround(percent));
}

// ---------------------------------------------------------------------------
// Hidden text, group render modes, copies

int ipTextSetHidden(IPPage* page, IPVis* text, int on)
{
    IPVisText* t = asRun(text);
    // Returns 1 just for a real change, so a repeated call does not mark the page as edited.
    if (!t || ((t->runFlags & IP_RUN_HIDDEN) != 0) == (on != 0))
        return 0;
    if (on) {
        t->runFlags |= IP_RUN_HIDDEN;
    } else {
        t->runFlags &= static_cast<uint16_t>(~IP_RUN_HIDDEN);
        // Text in mode 3 would still paint nothing with the flag gone, so it goes back to plain
        // fill.
        if (modeOf(t) == 3)
            ipTextSetRenderMode(t, 0);
    }
    if (page)
        ipPageSetEdited(page);
    return 1;
}

void ipGroupSetTextRenderMode(IPVis* object, int mode)
{
    IPVis* v = object;
    // Goes down at most two levels, into a group and then into a text group that is its first
    // child. The loop then covers that child and its later siblings; deeper groups are passed
    // over. A run given directly is handled together with the siblings after it.
    if (v && ipVisIsGroup(v))
        v = ipGroupGetFirstChild(v);
    if (v && ipVisIsGroup(v) && ipGroupGetType(v) == IP_GROUP_TEXT)
        v = ipGroupGetFirstChild(v);
    for (; v; v = v->next) {
        IPVisText* t = asRun(v);
        if (!t)
            continue;
        ipTextSetRenderMode(t, mode);
        // Marker runs get the new mode but keep their colours; other runs are set to gray 0.
        if (!isMarkerRun(t)) {
            ipColourReset(&t->fillColour);
            t->fillColour.family = IP_COLOUR_DEVICE_GRAY;
            t->fillColour.count = 1;
            t->fillColour.components[0] = 0;
        }
    }
}

IPVisText* ipTextCopyToPage(IPPage* page, const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!page || !t)
        return nullptr;
    auto* copy = static_cast<IPVisText*>(ipVisCopy(page, page->arena, t, 0, 0));
    if (!copy)
        return nullptr;
    // The copy belongs to the page's arena but is in no tree yet, so the caller has to insert it.
    // It also lets go of the source's parts, which would otherwise be shared by two runs.
    copy->next = copy->prev = copy->parent = nullptr;
    copy->nextPart = nullptr;
    return copy;
}

// ---------------------------------------------------------------------------
// Further accessors

void ipTextSetFakeBold(IPVis* text, int on)
{
    if (IPVisText* t = asRun(text))
        t->fakeBold = on ? 1 : 0;
}

int ipTextGetFakeBold(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->fakeBold : 0;
}

uint32_t ipTextGetGalleyId(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->galleyId : 0;
}

// An id of 0 stands for none, which is also what ipTextClearGalleyId stores.
int ipTextHasGalleyId(const IPVis* text)
{
    return ipTextGetGalleyId(text) != 0;
}

void ipTextClearGalleyId(IPVis* text)
{
    if (IPVisText* t = asRun(text))
        t->galleyId = 0;
}

IPDict* ipTextGetParaDict(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t ? t->paraDict : nullptr;
}

int ipTextHasParaDict(const IPVis* text)
{
    return ipTextGetParaDict(text) != nullptr;
}

void ipTextClearParaDict(IPVis* text)
{
    if (IPVisText* t = asRun(text))
        t->paraDict = nullptr;
}

int ipTextHasAnalysisMark(const IPVis* text)
{
    return ipTextGetFlags(text) & IP_RUN_ANALYSED ? 1 : 0;
}

void ipTextSetAnalysisMark(IPVis* text, int on)
{
    if (IPVisText* t = asRun(text))
        t->runFlags
            = static_cast<uint16_t>(on ? t->runFlags | IP_RUN_ANALYSED : t->runFlags & ~IP_RUN_ANALYSED);
}

int ipTextIsParaMark(const IPVis* text)
{
    IPVisText* t = asRun(text);
    // isMarkerRun is false for null, so it has to come before the string is looked at.
    return isMarkerRun(t) && t->chars && t->chars->count && t->chars->records()[0].code == 10 ? 1 : 0;
}

int ipTextIsSoftHyphen(IPVis* text)
{
    return asRun(text) && ipVisGetIntPropDefault(text, "SoftHyphen", 0) ? 1 : 0;
}

int ipTextHasField(const IPVis* text)
{
    IPVisText* t = asRun(text);
    return t && t->attribs && ipDictFindEntryStr(t->attribs, "FID") ? 1 : 0;
}

int ipTextIsInCharIdRange(const IPPage* page, const IPVis* text)
{
    IPVisText* t = asRun(text);
    const IPDoc* doc = page ? page->doc : nullptr;
    // A stamp of 0 is outside every range, even one that starts at 0. Both ends of the range are
    // included.
    if (!t || !doc || t->stamp == 0)
        return 0;
    return t->stamp >= doc->changeHighlight[0] && t->stamp <= doc->changeHighlight[1] ? 1 : 0;
}

int ipTextIsTabLeader(const IPVis* text)
{
    IPVisText* t = asRun(text);
    if (!t)
        return 0;
    // A marker run with code 9 counts by itself; other runs need a "TabLeader" entry in their
    // attributes.
    if (isMarkerRun(t) && t->chars && t->chars->count && t->chars->records()[0].code == 9)
        return 1;
    return t->attribs && ipDictFindEntryStr(t->attribs, "TabLeader") ? 1 : 0;
}

int ipTextIsTab(const IPVis* text)
{
    IPVisText* t = asRun(text);
    // The tab flag alone is not enough: without a tab count above 0 the run is no tab.
    return t && (ipTextIsTabLeader(t) || ((t->runFlags & IP_RUN_TAB) && t->tabCount > 0)) ? 1 : 0;
}

int ipTextHasTabMarks(const IPVis* text)
{
    IPVisText* t = asRun(text);
    // Trailers count here and leaders do not, the reverse of ipTextIsTab.
    return t && (((t->runFlags & IP_RUN_TAB) && t->tabCount > 0) || (t->runFlags & IP_RUN_TAB_TRAILERS)) ? 1
                                                                                                         : 0;
}

void ipTextGetSwatches(IPDoc* doc, IPVis* text, int* fill, int* stroke)
{
    // Both start at -1, which stays the answer for a colour that is not painted or when no lookup
    // hook is set.
    if (fill)
        *fill = -1;
    if (stroke)
        *stroke = -1;
    IPVisText* t = asRun(text);
    const IPStyleDocHooks* hooks = ipStyleGetDocHooks();
    if (!t || !doc || !hooks || !hooks->findColourId)
        return;
    // The colours as the colour array lists them (the paint marks of
    // ipTextGetColours would make them differ).
    IPColour f, s;
    ipVisGetFillColour(t, &f);
    ipVisGetStrokeColour(t, &s);
    // Any negative result of the hook is folded into -1, so callers have one value to test.
    if (fill && ipTextIsFilled(t))
        *fill = std::max(-1, hooks->findColourId(doc, &f, 0));
    if (stroke && ipTextIsStroked(t))
        *stroke = std::max(-1, hooks->findColourId(doc, &s, 0));
}
