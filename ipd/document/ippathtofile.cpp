// Path, paint and colour writers: one path object into content text, writing
// only the colours and line state that differ from what the output has in
// force, and colours in their non-stroking or stroking form.
#include "ipcontentwritepriv.h"

#include "global/core/diag.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipparsecontext.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

// Turns a path object into content operators. ipPathToFile first passes over paths that write
// nothing, then writes state, colours, line settings, marked-content openings, segments and the
// paint operator, in that order. w->st mirrors what the output has in force: colours and line
// settings are compared with it and it is updated beside the write, so the two must change
// together. Segments reach the text through callbacks that ipPathEnum runs over a SegmentWriter.
// Fill and stroke colours share colourToFile, which picks lower or upper case operators; a shading
// is not set as a colour there but painted later with sh.
constexpr double kCoordLimit = 1e9;

// Every float of every segment is finite and within the limit.
bool coordinatesSound(const IPVisPath* path)
{
    int n = 0;
    for (const IPPathSegment* s = path->segments; s; s = s->next) {
        // The count ends the walk even if the segment list loops back on itself.
        if (++n > IP_PATH_WALK_LIMIT)
            break;
        int words = IP_SEG_WORDS(s->header);
        for (int i = 0; i < words; i++) {
            float v = s->data[i];
            // The isfinite test is needed beside the limits, because a NaN compares false against
            // both of them.
            if (!std::isfinite(v) || v > kCoordLimit || v < -kCoordLimit)
                return false;
        }
    }
    return true;
}

// State carried between the segment callbacks. Content operators take their starting point
// implicitly, but quadTo has to compute with it, so each callback that moves the point must keep
// current up to date.
struct SegmentWriter {
    IPContentWriter* w;
    OLKPoint current; // where the next segment starts
    OLKPoint start; // the start of the open subpath
};

// The user pointer handed to ipPathEnum must be a SegmentWriter, as this cast does not check it.
SegmentWriter* segs(void* user)
{
    return static_cast<SegmentWriter*>(user);
}

IPContentWriter* of(void* user)
{
    return segs(user)->w;
}

int moveTo(const OLKPoint* p, void* user)
{
    ipwCat(of(user), "\n", ipwNum(p->x), " ", ipwNum(p->y), " m");
    segs(user)->current = segs(user)->start = *p;
    return 1;
}

int lineTo(const OLKPoint* p, void* user)
{
    ipwCat(of(user), "\n", ipwNum(p->x), " ", ipwNum(p->y), " l");
    segs(user)->current = *p;
    return 1;
}

int curveTo(const OLKPoint* c1, const OLKPoint* c2, const OLKPoint* e, void* user)
{
    ipwCat(of(user), "\n", ipwNum(c1->x), " ", ipwNum(c1->y), " ", ipwNum(c2->x), " ", ipwNum(c2->y), " ",
        ipwNum(e->x), " ", ipwNum(e->y), " c");
    segs(user)->current = *e;
    return 1;
}

// The y form leaves out the second control point, which coincides with the end point e.
int curveY(const OLKPoint* c1, const OLKPoint* e, void* user)
{
    ipwCat(of(user), "\n", ipwNum(c1->x), " ", ipwNum(c1->y), " ", ipwNum(e->x), " ", ipwNum(e->y), " y");
    segs(user)->current = *e;
    return 1;
}

// The v form leaves out the first control point, which is the current point.
int curveV(const OLKPoint* c2, const OLKPoint* e, void* user)
{
    ipwCat(of(user), "\n", ipwNum(c2->x), " ", ipwNum(c2->y), " ", ipwNum(e->x), " ", ipwNum(e->y), " v");
    segs(user)->current = *e;
    return 1;
}

// The two points are opposite corners, while re takes a corner with a width and height: (10, 20)
// and (110, 70) give "10 20 100 50 re". The sizes are signed, so a must stay the corner that is
// written. Afterwards the current point is back at a, as re closes its own subpath.
int rect(const OLKPoint* a, const OLKPoint* b, void* user)
{
    ipwCat(of(user), "\n", ipwNum(a->x), " ", ipwNum(a->y), " ", ipwNum(double(b->x) - a->x), " ",
        ipwNum(double(b->y) - a->y), " re");
    segs(user)->current = segs(user)->start = *a;
    return 1;
}

// A quadratic curve as the cubic that draws it: each control point two
// thirds of the way from an end point to the quadratic's control point.
int quadTo(const OLKPoint* q, const OLKPoint* e, void* user)
{
    // Current is copied before it is moved on to e. From (0, 0) with control point (3, 3) and end
    // (6, 0), the cubic's control points come out as (2, 2) and (4, 2).
    const OLKPoint p = segs(user)->current;
    double c1x = p.x + (2.0 / 3.0) * (double(q->x) - p.x), c1y = p.y + (2.0 / 3.0) * (double(q->y) - p.y);
    double c2x = e->x + (2.0 / 3.0) * (double(q->x) - e->x), c2y = e->y + (2.0 / 3.0) * (double(q->y) - e->y);
    ipwCat(of(user), "\n", ipwNum(c1x), " ", ipwNum(c1y), " ", ipwNum(c2x), " ", ipwNum(c2y), " ", ipwNum(e->x),
        " ", ipwNum(e->y), " c");
    segs(user)->current = *e;
    return 1;
}

// After h the current point is the start of the subpath, so a quadTo that follows without a moveTo
// computes from there.
int closePath(void* user)
{
    ipwPut(of(user), "\nh");
    segs(user)->current = segs(user)->start;
    return 1;
}

// Paints a shading with sh under the path's matrix. The q and Q keep that matrix from reaching
// later content, and BX and EX, if asked for, let a reader that does not know sh pass over it. It
// returns 0 even when the shading is left out, so the rest of the page is still written.
int shadingToFile(IPContentWriter* w, IPVisPath* path, const IPColour* colour, bool bracketed)
{
    IPName* name = ipwColourSpaceName(w, path, colour);
    if (!name) {
        // A shading without a resource in its source is left out; the page
        // counts it so the save can say so.
        OLK_LOG("Page %d: a shading left out: %s", w->page->pageIndex + 1, olkGetErrorMessage());
        w->page->shadingsLeftOut++;
        olkClearError();
        return 0;
    }
    ipwPut(w, "\nq");
    ipwMatrix(w, &path->matrix, "cm");
    if (bracketed)
        ipwPrintf(w, "\nBX\n%s sh\nEX\nQ", ipwName(name).c_str());
    else
        ipwPrintf(w, "\n%s sh\nQ", ipwName(name).c_str());
    return 0;
}

// Accepts null, which a path without a saved fill passes in. Either the family or the resource
// kind is enough to make a colour a shading.
bool isShading(const IPColour* c)
{
    return c && (c->family == IP_COLOUR_SHADING || c->resourceKind == IP_COLOUR_RESOURCE_SHADING);
}

// Writes the operator that ends the path whose segments were just written. The _X codes share the
// operators of their plain forms. The only failure it reports is a code it does not know.
int paintOp(IPContentWriter* w, IPVisPath* path, const IPColour* savedFill)
{
    switch (path->paintOp) {
    case IP_PAINT_FILL_STROKE:
    case IP_PAINT_FILL_STROKE_X: ipwPut(w, "\nB"); return 0;
    case IP_PAINT_EOFILL_STROKE:
    case IP_PAINT_EOFILL_STROKE_X: ipwPut(w, "\nB*"); return 0;
    case IP_PAINT_FILL:
    case IP_PAINT_FILL_X:
        if (isShading(savedFill)) {
            // The shading fills the path: the path clips inside a save of
            // its own, so the clip does not outlive the fill.
            return shadingToFile(w, path, savedFill, true);
        }
        ipwPut(w, "\nf");
        return 0;
    case IP_PAINT_EOFILL:
    case IP_PAINT_EOFILL_X: ipwPut(w, "\nf*"); return 0;
    case IP_PAINT_NONE: ipwPut(w, "\nn"); return 0;
    case IP_PAINT_STROKE: ipwPut(w, "\nS"); return 0;
    case IP_PAINT_SHADING: return shadingToFile(w, path, &path->fillColour, false);
    // W only marks the path as a clip; it takes effect at the next painting operator, so n must
    // follow to end the path without painting it.
    case IP_PAINT_CLIP: ipwPut(w, "\nW\nn"); return 0;
    case IP_PAINT_EOCLIP: ipwPut(w, "\nW*\nn"); return 0;
    default: return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "Unknown Path painting operator");
    }
}

// The last sibling of a path that paints with its saved fill: the band
// objects a render inserted after it are not written.
IPVis* lastSibling(IPVis* v)
{
    while (v->next)
        v = v->next;
    return v;
}

} // namespace

// Returns 1 when the colour has to be written again. Families outside the listed ones, patterns
// and shadings among them, always count as different, so they are never skipped on the strength of
// the saved state.
int ipwColourDiffers(const IPColour* a, const IPColour* b)
{
    if (a->family != b->family)
        return 1;
    switch (a->family) {
    case IP_COLOUR_DEVICE_GRAY:
    case IP_COLOUR_DEVICE_RGB:
    case IP_COLOUR_DEVICE_CMYK:
    case IP_COLOUR_CAL_GRAY:
    case IP_COLOUR_CAL_RGB:
    case IP_COLOUR_CAL_CMYK:
    case IP_COLOUR_LAB:
    case IP_COLOUR_ICC:
    case IP_COLOUR_SEPARATION:
    case IP_COLOUR_DEVICE_N: break;
    default: return 1;
    }
    if (a->count != b->count)
        return 1;
    // Components closer than 0.0005 count as equal: 0.5 and 0.5004 match, 0.5 and 0.501 do not.
    // The negated test makes a NaN count as different.
    for (int i = 0; i < a->count && i < IP_COLOUR_MAX_COMPONENTS; i++)
        if (!(std::fabs(a->components[i] - b->components[i]) < 0.0005f))
            return 1;
    if (a->family >= IP_COLOUR_ICC) {
        // Named spaces are the same space only through the same resource.
        if (a->spaceName != b->spaceName || a->resources != b->resources || a->patternName != b->patternName
            || a->tint != b->tint || a->colourant != b->colourant)
            return 1;
    }
    return 0;
}

namespace {

// Picks the operator by the number of components, not by the family: one gives g, three rg, four
// k, or their upper case stroking forms. Any other count writes nothing.
void componentsByCount(IPContentWriter* w, const IPColour* c, bool upper)
{
    auto comp = [&](int i) { return ipwNum(c->components[i]); };
    switch (c->count) {
    case 1: ipwPrintf(w, "\n%s %s", comp(0), upper ? "G" : "g"); break;
    case 3:
        ipwPrintf(w, "\n%s %s", comp(0), comp(1));
        ipwPrintf(w, " %s %s", comp(2), upper ? "RG" : "rg");
        break;
    case 4:
        ipwPrintf(w, "\n%s %s", comp(0), comp(1));
        ipwPrintf(w, " %s %s %s", comp(2), comp(3), upper ? "K" : "k");
        break;
    default: break;
    }
}

// Writes one colour, trying the forms in order: device and calibrated families by component count,
// shadings only flagged through the optional shading pointer, colours without a named space by
// count, patterns, then named spaces. A space or pattern that gets no resource name has its error
// cleared and returns 0, so the path itself is still written.
int colourToFile(IPContentWriter* w, IPVis* vis, const IPColour* in, bool upper, int* shading)
{
    IPColour c = *in;
    if (shading)
        *shading = 0;
    if (c.family >= IP_COLOUR_DEVICE_GRAY && c.family <= IP_COLOUR_CAL_CMYK) {
        componentsByCount(w, &c, upper);
        return 0;
    }
    if (isShading(&c)) {
        if (shading)
            *shading = 1;
        return 0;
    }
    if (!c.spaceName && c.family != IP_COLOUR_PATTERN) {
        componentsByCount(w, &c, upper);
        return 0;
    }
    const char* cs = upper ? "CS" : "cs";
    int components = c.count;
    if (c.family == IP_COLOUR_PATTERN) {
        // Both types stay 1 when the dictionary gives no integer for them.
        int paintType = 1, patternType = 1;
        if (IPObj* v = ipDictGetQuietStr(c.patternDict, "PaintType", IPOBJ_INT))
            paintType = v->v.i;
        if (IPObj* v = ipDictGetQuietStr(c.patternDict, "PatternType", IPOBJ_INT))
            patternType = v->v.i;
        olkClearError();
        // A pattern with paint type 1 carries its own colours and needs just the Pattern space.
        // Any other type takes its colour from outside, so its own space is selected and the
        // underlying components go before the pattern name.
        if (paintType != 1) {
            IPName* space = ipwColourSpaceName(w, vis, &c);
            if (!space) {
                olkClearError();
                return 0;
            }
            ipwPrintf(w, "\n%s %s\n", ipwName(space).c_str(), cs);
            // The components come from the base colour if there is one; without it a single
            // component of the colour itself is written.
            components = c.base ? c.base->count : 1;
            for (int i = 0; i < components && i < IP_COLOUR_MAX_COMPONENTS; i++)
                ipwPrintf(w, " %s", ipwNum(c.base ? c.base->components[i] : c.components[i]));
        } else {
            ipwPrintf(w, "\n/Pattern %s\n", cs);
        }
        (void)patternType;
        IPName* pattern = ipwPatternName(w, vis, &c);
        if (!pattern) {
            olkClearError();
            return 0;
        }
        ipwPrintf(w, " %s %s", ipwName(pattern).c_str(), upper ? "SCN" : "scn");
        return 0;
    }
    IPName* space = ipwColourSpaceName(w, vis, &c);
    if (!space) {
        olkClearError();
        return 0;
    }
    ipwPrintf(w, "\n%s %s\n", ipwName(space).c_str(), cs);
    // Lab components are held as 0 to 1 and written in Lab units: 0.5, 0, 1 becomes 50, -128, 127.
    // The scaling works on the local copy, so the caller's colour and the saved state keep the 0
    // to 1 form that ipwColourDiffers compares.
    if (c.family == IP_COLOUR_LAB && c.count >= 3) {
        c.components[0] *= 100;
        c.components[1] = c.components[1] * 255 - 128;
        c.components[2] = c.components[2] * 255 - 128;
    }
    for (int i = 0; i < components && i < IP_COLOUR_MAX_COMPONENTS; i++)
        ipwPrintf(w, " %s", ipwNum(c.components[i]));
    ipwPrintf(w, " %s", upper ? "SC" : "sc");
    return 0;
}

} // namespace

int ipFillColourToFile(IPContentWriter* w, IPVis* vis, const IPColour* colour, int* shading)
{
    return colourToFile(w, vis, colour, false, shading);
}

// Passes no shading pointer, so a stroke colour that is a shading writes nothing and the caller is
// not told.
int ipStrokeColourToFile(IPContentWriter* w, IPVis* vis, const IPColour* colour)
{
    return colourToFile(w, vis, colour, true, nullptr);
}

// Returns the last object this call accounts for, or nullptr on failure. A path that is passed
// over returns the same result as a written one, so skipping is not an error. Those checks come
// before any output, which leaves w->st true to the text already written.
IPVis* ipPathToFile(IPContentWriter* w, IPVisPath* path)
{
    int code = path->paintOp;
    // The range test relies on the _X paint codes being declared next to each other, from
    // IP_PAINT_FILL_STROKE_X to IP_PAINT_EOFILL_X.
    bool expanded = code >= IP_PAINT_FILL_STROKE_X && code <= IP_PAINT_EOFILL_X;
    IPVis* result = expanded ? lastSibling(path) : path;
    IPVis* parent = path->parent; // filled before the page is written
    if (ipPathIsStroked(path, 0) && parent && parent->kind == IP_VIS_GROUP
        && static_cast<IPVisGroup*>(parent)->groupKind == IP_GROUP_SHADE)
        return result;
    if (path->guideFlags)
        return result;
    // A path without segments (the n after a W the clip took over) paints nothing.
    if (!path->segments && code != IP_PAINT_SHADING)
        return result;
    if (!coordinatesSound(path))
        return result;
    if (path->segments && !path->segments->next && IP_SEG_KIND(path->segments->header) == IP_SEG_MOVETO
        && code != IP_PAINT_SHADING) {
        // A single moveto is the last segment, which the walk never reports:
        // an empty moveto after it makes it one that is.
        IPPathSegment* extra = ipPathNewSegment(w->page, IP_SEG_MOVETO, nullptr, 0);
        // The added segment stays on the path. A second write then finds two segments and does not
        // add another.
        if (extra)
            path->segments->next = extra;
    }
    bool clipOnly = code == IP_PAINT_CLIP || code == IP_PAINT_EOCLIP;
    // Clipping and unpainted paths put no marks on the page, so rendering intent and extended
    // graphics state are left alone for them.
    if (!clipOnly && code != IP_PAINT_NONE) {
        ipwWriteIntent(w, path->renderingIntent);
        if (!w->st.textClip) {
            IPMatrix m = path->matrix;
            if (ipwExtGState(w, path, true, false, &m))
                return nullptr;
        }
    }
    int shading = 0;
    // The fill that paintOp will look at: the saved pattern fill, replaced below by the path's own
    // fill colour if that is a shading.
    const IPColour* savedFill = path->patternFill;
    if (code == IP_PAINT_FILL_STROKE || code == IP_PAINT_EOFILL_STROKE || code == IP_PAINT_FILL
        || code == IP_PAINT_EOFILL) {
        if (ipwColourDiffers(&path->fillColour, &w->st.fill)) {
            w->st.fill = path->fillColour;
            if (ipFillColourToFile(w, path, &path->fillColour, &shading))
                return nullptr;
        }
        if (isShading(&path->fillColour))
            savedFill = &path->fillColour;
    } else if (expanded && savedFill) {
        // The saved fill of an expanded path is written without comparing it first. If it is a
        // shading, no colour operator comes out; shading is set and the fill happens in paintOp.
        w->st.fill = *savedFill;
        if (ipFillColourToFile(w, path, savedFill, &shading))
            return nullptr;
    }
    if (code == IP_PAINT_FILL_STROKE || code == IP_PAINT_EOFILL_STROKE || code == IP_PAINT_STROKE
        || code == IP_PAINT_FILL_STROKE_X || code == IP_PAINT_EOFILL_STROKE_X) {
        // A stroke with a saved pattern fill is painted with that pattern, in its stroking form,
        // instead of the stroke colour.
        if (code == IP_PAINT_STROKE && savedFill && savedFill->family == IP_COLOUR_PATTERN) {
            w->st.stroke = *savedFill;
            if (ipStrokeColourToFile(w, path, savedFill))
                return nullptr;
        } else if (ipwColourDiffers(&path->strokeColour, &w->st.stroke)) {
            w->st.stroke = path->strokeColour;
            if (ipStrokeColourToFile(w, path, &path->strokeColour))
                return nullptr;
        }
        if (path->lineJoin != w->st.join) {
            w->st.join = path->lineJoin;
            ipwPrintf(w, "\n%d j", path->lineJoin);
        }
        if (path->lineCap != w->st.cap) {
            w->st.cap = path->lineCap;
            ipwPrintf(w, "\n%d J", path->lineCap);
        }
        // A miter limit that is not finite falls back to 10, the format's default.
        float miter = std::isfinite(path->miterLimit) ? path->miterLimit : 10.0f;
        if (miter != w->st.miter) {
            w->st.miter = miter == 0 ? 10.0f : miter;
            ipwPrintf(w, "\n%s M", ipwNum(miter));
        }
        float width = std::isfinite(path->lineWidth) ? path->lineWidth : 0;
        // The comparison is with the width last written, not that of the previous path, so a run
        // of tiny changes cannot drift away from the output: after 1.0 is written, 1.0004 is
        // skipped but 1.0008 is written.
        if (std::fabs(width - w->st.width) >= 0.0005f) {
            w->st.width = width;
            ipwPrintf(w, "\n%s w", width > 0 ? ipwNum(width) : "0");
        }
        if (path->dashArray && path->dashArray != w->st.dash) {
            // The lengths were read into page space with the segments.
            const float scale = 1.0f;
            ipwPut(w, "\n[");
            for (int i = 0; i < ipArrayGetCount(path->dashArray); i++) {
                float x = 0;
                // An entry that cannot be read as a number has its error cleared and still takes
                // its place, so the array keeps its length.
                if (ipObjToReal(&x, ipArrayGet(path->dashArray, i)))
                    olkClearError();
                ipwPrintf(w, "%s ", ipwNum(double(x) * scale));
            }
            ipwPrintf(w, "] %s d\n", ipwNum(double(path->dashPhase) * scale));
            w->st.dash = path->dashArray;
            w->st.dashPhase = path->dashPhase;
        } else if (!path->dashArray && w->st.dash) {
            // An empty array with phase 0 brings back the solid line, needed because the earlier
            // dash would otherwise stay in force.
            ipwPut(w, "[] 0 d\n");
            w->st.dash = nullptr;
            w->st.dashPhase = 0;
        }
    }
    // The lock mark opens outside the redact mark. EMC closes whichever mark was opened last, so
    // the closings at the end must repeat both conditions in reverse order.
    if (path->locked)
        ipwPrintf(w, "\n%s BMC\n", ipwNameText("OrlecLock").c_str());
    if (path->redactMark)
        ipwPrintf(w, "\n%s BMC\n", ipwNameText("Redact").c_str());
    // An expanded shading fill is written as the path clipping the shading.
    if (code != IP_PAINT_SHADING && (!shading || expanded)) {
        if (path->flatness != w->st.flatness) {
            w->st.flatness = static_cast<int>(path->flatness);
            ipwPut(w, "\n0 i");
        }
        bool shadingFill = isShading(savedFill) && (code == IP_PAINT_FILL || code == IP_PAINT_FILL_X);
        SegmentWriter sw {w, {0, 0}, {0, 0}};
        // The table is filled by position, so the callbacks must keep the order of the fields in
        // IPPathEnumOps.
        IPPathEnumOps ops {moveTo, lineTo, curveTo, curveY, curveV, rect, nullptr, quadTo, closePath, nullptr};
        // A shading fill comes out as q, the segments, W* and n to clip, the shading from paintOp
        // inside its own q and Q, then a last Q that drops the clip. Without this outer pair the
        // clip would cut off everything written after it.
        if (shadingFill)
            ipwPut(w, "\nq");
        ipPathEnum(path, &ops, &sw);
        if (shadingFill)
            ipwPut(w, "\nW*\nn");
        if (int rc = paintOp(w, path, savedFill); rc)
            return nullptr;
        if (shadingFill)
            ipwPut(w, "\nQ");
    } else if (code == IP_PAINT_SHADING) {
        // A plain shading object writes no segments and no clip of its own, just the sh sequence.
        if (paintOp(w, path, savedFill))
            return nullptr;
    }
    if (path->redactMark)
        ipwPut(w, "\nEMC\n");
    if (path->locked)
        ipwPut(w, "\nEMC\n");
    return result;
}
