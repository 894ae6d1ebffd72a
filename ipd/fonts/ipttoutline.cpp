// TrueType glyph outlines: a glyf entry, simple or composite, read from the
// program's bytes into the segments of an IPFontPath in 1/1000 em.
//
// Every read stays inside the glyph's own bytes: contour ends must ascend,
// flags and coordinates that run past the glyph fail it. Composite glyphs
// draw their components (nested up to 8 deep); a point-matched component is
// placed so that its point argument2 lands on point argument1 of the glyph
// built so far.
#include "ipglyph.h"

#include "global/core/diag.h"
#include "ipfpath.h"
#include "iprawfont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxComponentDepth = 8;

struct Outline {
    std::vector<float> x, y; // font units
    std::vector<uint8_t> on;
    std::vector<int> ends;
};

struct Bytes {
    const uint8_t* p;
    size_t size;
    size_t at;
    bool bad;
    int u8()
    {
        if (at + 1 > size) {
            bad = true;
            return 0;
        }
        return p[at++];
    }
    int u16()
    {
        if (at + 2 > size) {
            bad = true;
            return 0;
        }
        int v = (p[at] << 8) | p[at + 1];
        at += 2;
        return v;
    }
    int s16() { return static_cast<int16_t>(u16()); }
};

bool tableOf(const IPRawFont* raw, const char* tag, size_t* offset, size_t* length)
{
    const IPTrueTypeTable* t = ipTrueTypeFindTable(raw->tt.tableDir.data(), raw->tt.tableCount, tag);
    if (!t)
        return false;
    size_t size = raw->programData.size();
    if (t->offset > size || t->length > size - t->offset)
        return false;
    *offset = t->offset;
    *length = t->length;
    return true;
}

// The glyph's bytes in the program; false for a glyph without an outline.
bool glyphBytes(const IPRawFont* raw, int glyph, Bytes* out)
{
    size_t locaOffset, locaLength, glyfOffset, glyfLength;
    if (!tableOf(raw, "loca", &locaOffset, &locaLength) || !tableOf(raw, "glyf", &glyfOffset, &glyfLength))
        return false;
    const uint8_t* d = raw->programData.data();
    size_t entry = raw->tt.locFormat ? 4 : 2;
    size_t at = static_cast<size_t>(glyph) * entry;
    if (at + 2 * entry > locaLength)
        return false;
    auto read = [&](size_t o) -> uint64_t {
        const uint8_t* q = d + locaOffset + o;
        if (entry == 4)
            return (static_cast<uint64_t>(q[0]) << 24) | (q[1] << 16) | (q[2] << 8) | q[3];
        return ((static_cast<uint64_t>(q[0]) << 8) | q[1]) * 2;
    };
    uint64_t start = read(at), end = read(at + entry);
    // Entries out of order (a glyph stored after the next one's) bound the
    // glyph by the end of the table: its own header says how much it uses.
    if (end < start)
        end = glyfLength;
    if (start >= end || end > glyfLength)
        return false;
    *out = {d + glyfOffset + start, static_cast<size_t>(end - start), 0, false};
    return true;
}

// 0, 19 for a component outside the glyphs, 36 for malformed data.
int loadGlyph(const IPRawFont* raw, int glyph, int depth, Outline& out)
{
    if (glyph < 0 || glyph >= raw->tt.numGlyphs)
        return OLK_SET_ERROR(OLK_E_RANGE, "index into fonts loca table out of range");
    Bytes b;
    if (!glyphBytes(raw, glyph, &b))
        return 0;
    int contours = b.s16();
    b.at += 8; // bounding box
    if (b.bad || b.at > b.size)
        return OLK_E_PARSE;
    if (contours >= 0) {
        std::vector<int> ends(static_cast<size_t>(contours));
        int last = -1;
        for (int i = 0; i < contours; i++) {
            ends[static_cast<size_t>(i)] = b.u16();
            if (ends[static_cast<size_t>(i)] <= last)
                return OLK_E_PARSE;
            last = ends[static_cast<size_t>(i)];
        }
        if (contours == 0)
            return 0;
        int points = last + 1;
        int instructions = b.u16();
        b.at += static_cast<size_t>(instructions);
        if (b.bad || b.at > b.size)
            return OLK_E_PARSE;
        std::vector<uint8_t> flags(static_cast<size_t>(points));
        for (int i = 0; i < points;) {
            int f = b.u8();
            flags[static_cast<size_t>(i++)] = static_cast<uint8_t>(f);
            if (f & 8) {
                int repeat = b.u8();
                if (i + repeat > points)
                    return OLK_E_PARSE;
                while (repeat-- > 0)
                    flags[static_cast<size_t>(i++)] = static_cast<uint8_t>(f);
            }
            if (b.bad)
                return OLK_E_PARSE;
        }
        size_t base = out.x.size();
        out.x.resize(base + static_cast<size_t>(points));
        out.y.resize(base + static_cast<size_t>(points));
        out.on.resize(base + static_cast<size_t>(points));
        int v = 0;
        for (int i = 0; i < points; i++) {
            int f = flags[static_cast<size_t>(i)];
            if (f & 2)
                v += (f & 16) ? b.u8() : -b.u8();
            else if (!(f & 16))
                v += b.s16();
            out.x[base + static_cast<size_t>(i)] = static_cast<float>(v);
            out.on[base + static_cast<size_t>(i)] = f & 1;
        }
        v = 0;
        for (int i = 0; i < points; i++) {
            int f = flags[static_cast<size_t>(i)];
            if (f & 4)
                v += (f & 32) ? b.u8() : -b.u8();
            else if (!(f & 32))
                v += b.s16();
            out.y[base + static_cast<size_t>(i)] = static_cast<float>(v);
        }
        if (b.bad)
            return OLK_E_PARSE;
        for (int e : ends)
            out.ends.push_back(static_cast<int>(base) + e);
        return 0;
    }
    if (depth >= kMaxComponentDepth)
        return OLK_E_PARSE;
    int flags;
    do {
        flags = b.u16();
        int component = b.u16();
        int arg1, arg2;
        if (flags & 1) {
            arg1 = (flags & 2) ? b.s16() : b.u16();
            arg2 = (flags & 2) ? b.s16() : b.u16();
        } else {
            arg1 = (flags & 2) ? static_cast<int8_t>(b.u8()) : b.u8();
            arg2 = (flags & 2) ? static_cast<int8_t>(b.u8()) : b.u8();
        }
        float a = 1, bb = 0, c = 0, d = 1;
        if (flags & 8) {
            a = d = b.s16() / 16384.0f;
        } else if (flags & 0x40) {
            a = b.s16() / 16384.0f;
            d = b.s16() / 16384.0f;
        } else if (flags & 0x80) {
            a = b.s16() / 16384.0f;
            bb = b.s16() / 16384.0f;
            c = b.s16() / 16384.0f;
            d = b.s16() / 16384.0f;
        }
        if (b.bad)
            return OLK_E_PARSE;
        Outline part;
        if (int rc = loadGlyph(raw, component, depth + 1, part))
            return rc;
        for (size_t i = 0; i < part.x.size(); i++) {
            float x = part.x[i], y = part.y[i];
            part.x[i] = a * x + c * y;
            part.y[i] = bb * x + d * y;
        }
        float dx, dy;
        if (flags & 2) {
            dx = static_cast<float>(arg1);
            dy = static_cast<float>(arg2);
            // Offsets are in the parent's space unless the component asks
            // for them scaled.
            if ((flags & 0x800) && !(flags & 0x1000)) {
                float x = dx, y = dy;
                dx = a * x + c * y;
                dy = bb * x + d * y;
            }
        } else {
            if (arg1 < 0 || static_cast<size_t>(arg1) >= out.x.size() || arg2 < 0
                || static_cast<size_t>(arg2) >= part.x.size())
                return OLK_SET_ERROR(OLK_E_RANGE, "uninitialised truetype character data");
            dx = out.x[static_cast<size_t>(arg1)] - part.x[static_cast<size_t>(arg2)];
            dy = out.y[static_cast<size_t>(arg1)] - part.y[static_cast<size_t>(arg2)];
        }
        size_t base = out.x.size();
        for (size_t i = 0; i < part.x.size(); i++) {
            out.x.push_back(part.x[i] + dx);
            out.y.push_back(part.y[i] + dy);
            out.on.push_back(part.on[i]);
        }
        for (int e : part.ends)
            out.ends.push_back(static_cast<int>(base) + e);
    } while ((flags & 0x20) && !b.bad);
    return b.bad ? OLK_E_PARSE : 0;
}

struct Emitter {
    IPFontPath* path;
    float lx = 0, ly = 0;
    bool ok = true;
    void add(int kind, const float* pts, int pairs)
    {
        float n[4];
        float px = lx, py = ly;
        for (int i = 0; i < pairs; i++) {
            n[i * 2] = pts[i * 2] - px;
            n[i * 2 + 1] = pts[i * 2 + 1] - py;
            px = pts[i * 2];
            py = pts[i * 2 + 1];
        }
        if (!ipFontPathAddSegment(path, kind, n, pairs * 2))
            ok = false;
        lx = px;
        ly = py;
    }
};

// One contour, from point first to point last (absolute, 1/1000 em).
void emitContour(Emitter& e, const float* x, const float* y, const uint8_t* on, int first, int last)
{
    if (last - first < 1)
        return;
    float startX, startY;
    int i = first, end = last;
    if (on[first]) {
        startX = x[first];
        startY = y[first];
        i = first + 1;
    } else if (on[last]) {
        startX = x[last];
        startY = y[last];
        end = last - 1;
    } else {
        startX = (x[first] + x[last]) / 2;
        startY = (y[first] + y[last]) / 2;
    }
    float p[4] = {startX, startY};
    e.add(IP_SEG_MOVETO, p, 1);
    float penX = startX, penY = startY;
    while (i <= end) {
        if (on[i]) {
            p[0] = x[i];
            p[1] = y[i];
            e.add(IP_SEG_LINETO, p, 1);
            penX = x[i];
            penY = y[i];
            i++;
            continue;
        }
        int j = i;
        while (j <= end && !on[j])
            j++;
        float endX = j <= end ? x[j] : startX, endY = j <= end ? y[j] : startY;
        // Off-curve points i..j-1 between the pen and the end point.
        for (int k = i; k < j; k++) {
            float cx = x[k], cy = y[k];
            float ex = k + 1 < j ? (x[k] + x[k + 1]) / 2 : endX;
            float ey = k + 1 < j ? (y[k] + y[k + 1]) / 2 : endY;
            p[0] = cx;
            p[1] = cy;
            p[2] = ex;
            p[3] = ey;
            e.add(IP_SEG_QUAD, p, 2);
        }
        penX = endX;
        penY = endY;
        i = j <= end ? j + 1 : j;
    }
    if (penX != startX || penY != startY) {
        p[0] = startX;
        p[1] = startY;
        e.add(IP_SEG_LINETO, p, 1);
    }
}

// The glyph whose metrics a glyph takes: a composite's last component that
// says USE_MY_METRICS (followed into nested composites), else the glyph.
int metricsGlyph(const IPRawFont* raw, int glyph)
{
    for (int depth = 0; depth < kMaxComponentDepth; depth++) {
        Bytes b;
        if (!glyphBytes(raw, glyph, &b) || b.size < 10)
            return glyph;
        if (static_cast<int16_t>((b.p[0] << 8) | b.p[1]) >= 0)
            return glyph;
        b.at = 10;
        int owner = -1;
        int flags;
        do {
            flags = b.u16();
            int component = b.u16();
            b.at += (flags & 1) ? 4 : 2;
            if (flags & 8)
                b.at += 2;
            else if (flags & 0x40)
                b.at += 4;
            else if (flags & 0x80)
                b.at += 8;
            if (b.bad || b.at > b.size)
                break;
            if ((flags & 0x200) && component >= 0 && component < raw->tt.numGlyphs)
                owner = component;
        } while (flags & 0x20);
        if (owner < 0 || owner == glyph)
            return glyph;
        glyph = owner;
    }
    return glyph;
}

// How far the glyph moves so that its left edge stands at its hmtx left
// side bearing, as other readers place it (0 when the tables lack it). A
// composite whose component lends it its metrics (USE_MY_METRICS) moves as
// that component does: the composite's own side bearing is not used.
float sideBearingShift(const IPRawFont* raw, int glyph)
{
    glyph = metricsGlyph(raw, glyph);
    size_t hheaOffset, hheaLength, hmtxOffset, hmtxLength;
    Bytes g;
    if (!glyphBytes(raw, glyph, &g) || g.size < 10 || !tableOf(raw, "hhea", &hheaOffset, &hheaLength)
        || hheaLength < 36 || !tableOf(raw, "hmtx", &hmtxOffset, &hmtxLength))
        return 0;
    const uint8_t* d = raw->programData.data();
    int metrics = (d[hheaOffset + 34] << 8) | d[hheaOffset + 35];
    if (metrics <= 0)
        return 0;
    size_t at = glyph < metrics ? static_cast<size_t>(glyph) * 4 + 2
                                : static_cast<size_t>(metrics) * 4 + static_cast<size_t>(glyph - metrics) * 2;
    if (at + 2 > hmtxLength)
        return 0;
    int lsb = static_cast<int16_t>((d[hmtxOffset + at] << 8) | d[hmtxOffset + at + 1]);
    int xMin = static_cast<int16_t>((g.p[2] << 8) | g.p[3]);
    return static_cast<float>(lsb - xMin);
}

} // namespace

namespace {

// A glyph's points in 1/1000 em, placed at its left side bearing.
int placedOutline(IPRawFont* raw, int glyph, Outline& o)
{
    if (int rc = loadGlyph(raw, glyph, 0, o))
        return rc;
    float shift = sideBearingShift(raw, glyph);
    float scale = raw->tt.unitsScale > 0 ? raw->tt.unitsScale : 1.0f;
    for (size_t i = 0; i < o.x.size(); i++) {
        o.x[i] = (o.x[i] + shift) / scale;
        o.y[i] /= scale;
        if (!std::isfinite(o.x[i]) || !std::isfinite(o.y[i]))
            return OLK_E_PARSE;
    }
    return 0;
}

// Appends an outline's contours; one emitter carries the pen (segments are
// relative) from one outline to the next.
int emitOutline(Emitter& e, const Outline& o)
{
    int first = 0;
    for (int end : o.ends) {
        if (end >= static_cast<int>(o.x.size()))
            break;
        emitContour(e, o.x.data(), o.y.data(), o.on.data(), first, end);
        first = end + 1;
    }
    return e.ok ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

// Whether a glyph id names a glyph record with an outline of its own.
bool hasGlyphRecord(const IPRawFont* raw, int glyph)
{
    Bytes b;
    return glyph > 0 && glyph < raw->tt.numGlyphs && glyphBytes(raw, glyph, &b);
}

} // namespace

int ipTrueTypeGetGlyphPath(IPRawFont* raw, IPFontPath* path, int glyph)
{
    if (!raw || !path || raw->programData.empty())
        return 0;
    Outline o;
    if (int rc = placedOutline(raw, glyph, o))
        return rc;
    Emitter e {path};
    return emitOutline(e, o);
}

int ipTrueTypeJoinGlyphs(IPRawFont* raw, IPFontPath* path, int first, int second)
{
    if (!raw || !path || raw->programData.empty())
        return 0;
    Outline a, b;
    if (!hasGlyphRecord(raw, first) || !hasGlyphRecord(raw, second))
        return 0;
    if (int rc = placedOutline(raw, first, a))
        return rc;
    if (int rc = placedOutline(raw, second, b))
        return rc;
    if (a.x.empty() || b.x.empty())
        return 0;
    float right = *std::max_element(a.x.begin(), a.x.end());
    for (float& x : b.x)
        x += right;
    Emitter e {path};
    if (int rc = emitOutline(e, a))
        return rc;
    return emitOutline(e, b);
}

int ipTrueTypeLigaturePath(IPFont* font, IPRawFont* raw, IPFontPath* path, int code)
{
    if (code != 222 && code != 223)
        return 0;
    char name[IP_FONT_NAME_SIZE];
    ipFontGetName(font, name, sizeof name);
    int f = ipTrueTypeCodeToGlyph(font, raw, 'f', name);
    int second = ipTrueTypeCodeToGlyph(font, raw, code == 222 ? 'i' : 'l', name);
    return ipTrueTypeJoinGlyphs(raw, path, f, second);
}

void ipTrueTypeGetCharPath(IPFont* font, IPRawFont* raw, IPFontPath* path, int code)
{
    if (!raw || !path)
        return;
    int glyph;
    if (raw->type == IP_PROGRAM_TRUETYPE) {
        char name[IP_FONT_NAME_SIZE];
        ipFontGetName(font, name, sizeof name);
        glyph = ipTrueTypeCodeToGlyph(font, raw, code, name);
    } else {
        glyph = ipCIDTrueTypeCodeToGlyph(&raw->tt, font, code);
    }
    if (raw->tt.hMetrics.empty())
        return;
    if (glyph >= 0 && static_cast<size_t>(glyph) * 2 < raw->tt.hMetrics.size()) {
        path->advanceX = raw->tt.hMetrics[static_cast<size_t>(glyph) * 2];
        path->advanceY = 0;
        path->totalX += path->advanceX;
    }
    path->sideBearing = {0, 0};
    path->outline = nullptr;
    OLKErrorState saved;
    olkErrorSave(&saved);
    int rc;
    // Only a code that selects no glyph at all falls back: one the cmap
    // sends to an existing blank glyph stays blank.
    if (raw->type == IP_PROGRAM_TRUETYPE && (code == 222 || code == 223) && (glyph <= 0 || glyph >= raw->tt.numGlyphs))
        rc = ipTrueTypeLigaturePath(font, raw, path, code);
    else
        rc = glyph > 0 ? ipTrueTypeGetGlyphPath(raw, path, glyph) : 0;
    if (rc) {
        // A glyph that fails leaves no outline.
        path->firstSegment = path->lastSegment = nullptr;
    }
    olkErrorRestore(&saved);
}
