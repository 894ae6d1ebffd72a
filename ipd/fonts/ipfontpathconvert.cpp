// Absolute glyph outlines: the relative segments of glyph outlines turned
// into page positions for a text object, each character at its own position.
#include "ipglyph.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "iprawfont.h"

#include <cstring>

namespace {

// Fills out from the dictionary's FontMatrix and returns true only for an array of exactly six
// numbers. Otherwise out is left as it was, so a caller can preload a default. The two translation
// values are read but dropped.
bool matrixOf(IPDict* dict, IPMatrix* out)
{
    IPObj* value = dict ? ipDictGetQuietStr(dict, "FontMatrix", -1) : nullptr;
    IPArray* a = value && (value->type & 7) == 7 ? value->v.array : nullptr;
    if (!a || a->count != 6)
        return false;
    float v[6];
    for (int i = 0; i < 6; i++) {
        IPObj* o = ipArrayGet(a, i);
        if (!o || (o->type != IPOBJ_INT && o->type != IPOBJ_REAL))
            return false;
        v[i] = o->type == IPOBJ_INT ? static_cast<float>(o->v.i) : o->v.r;
    }
    *out = {v[0], v[1], v[2], v[3], 0, 0};
    return true;
}

// Applies the linear part alone: the operands are displacements, and a translation would be added
// again with each pair of them.
void apply(const IPMatrix& m, float dx, float dy, float* x, float* y)
{
    *x = m.a * dx + m.c * dy;
    *y = m.b * dx + m.d * dy;
}

} // namespace

// The program's own FontMatrix wins, then the font's matrix, and the 0.001 scale serves when there
// is neither. The result has no translation when it comes from any of these.
void ipFontGetOutlineMatrix(IPFont* font, IPRawFont* raw, IPMatrix* out)
{
    IPMatrix m = {0.001f, 0, 0, 0.001f, 0, 0};
    ipRawFontEnsure(raw);
    if (!matrixOf(raw ? raw->fontDict : nullptr, &m) && font) {
        const IPMatrix* fm = ipFontGetMatrix(font);
        m = {fm->a, fm->b, fm->c, fm->d, 0, 0};
    }
    // A CID-keyed program's Font DICT of the glyph last chosen scales first.
    if (raw && raw->type == IP_PROGRAM_CIDCFF && raw->currentSubrs) {
        // The current Font DICT is found by address: currentSubrs points at the subrs member of
        // one fdArray element. The result therefore depends on the glyph chosen before the call.
        for (const IPCFFFontDict& fd : raw->fdArray) {
            IPMatrix fdm;
            if (&fd.subrs == raw->currentSubrs && fd.dict && matrixOf(fd.dict, &fdm)) {
                // A matrix left at its default stands for none, on either
                // side: a program scaled by its Top DICT alone (an OpenType
                // em other than 1000) keeps that scale.
                auto isDefault = [](const IPMatrix& x) {
                    return x.a == 0.001f && x.b == 0 && x.c == 0 && x.d == 0.001f;
                };
                IPMatrix product;
                ipMatrixMultiply(&product, &fdm, &m);
                // With the program at the default 0.001 and a Font DICT of 0.0005, the result is
                // 0.0005; multiplying would give 0.0000005. The product is used only when both
                // differ from the default.
                m = isDefault(m) ? fdm : isDefault(fdm) ? m : product;
                break;
            }
        }
    }
    *out = m;
}

// Rewrites the segments in place, adding up transformed displacements from the start point x, y.
// Run it once per path: a second run would take the absolute positions for displacements. Returns
// 0 on success.
int ipFontPathConvertToAbsolute(IPFontPath* path, const IPMatrix* matrix, float x, float y)
{
    if (!path || !matrix)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipFontPathConvertToAbsolute");
    const IPMatrix& m = *matrix;
    // px, py is the current point; sx, sy is where the current subpath began, to which a closepath
    // returns.
    float px = x, py = y, sx = x, sy = y;
    IPPathSegment* previous = nullptr;
    for (auto* s = static_cast<IPPathSegment*>(path->firstSegment); s; previous = s, s = s->next) {
        int kind = IP_SEG_KIND(s->header), words = IP_SEG_WORDS(s->header);
        if (kind == IP_SEG_MOVETO && words >= 2) {
            // A moveto that ends the list opens no subpath, so it is skipped with its operands
            // unchanged.
            if (!s->next)
                continue;
            // A moveto after other segments ends the subpath before it, so a closepath is linked
            // in between the two.
            if (previous) {
                size_t bytes = offsetof(IPPathSegment, data) + sizeof(float);
                auto* close = static_cast<IPPathSegment*>(olkChainAlloc(path->arena, bytes));
                if (!close)
                    return olkErrorOr(OLK_E_OUT_OF_MEMORY);
                std::memset(close, 0, bytes);
                close->header = static_cast<uint32_t>(IP_SEG_CLOSEPATH) << 24;
                // The loop goes on from s and does not visit the inserted closepath, so px, py
                // stays at the last drawn point. The moveto's displacement counts from there, not
                // from the subpath's start.
                close->next = s;
                previous->next = close;
            }
            float dx, dy;
            apply(m, s->data[0], s->data[1], &dx, &dy);
            px += dx;
            py += dy;
            s->data[0] = px;
            s->data[1] = py;
            sx = px;
            sy = py;
        } else if ((kind == IP_SEG_LINETO && words >= 2) || (kind == IP_SEG_CURVETO && words >= 6)
            || (kind == IP_SEG_QUAD && words >= 4)) {
            // Control points are chained too: each pair is relative to the one before it. At a
            // scale of 0.012 from (10, 10), a curve of (100, 0), (0, 100), (50, 0) becomes (11.2,
            // 10), (11.2, 11.2), (11.8, 11.2).
            int pairs = kind == IP_SEG_LINETO ? 1 : kind == IP_SEG_QUAD ? 2 : 3;
            for (int i = 0; i < pairs; i++) {
                float dx, dy;
                apply(m, s->data[i * 2], s->data[i * 2 + 1], &dx, &dy);
                px += dx;
                py += dy;
                s->data[i * 2] = px;
                s->data[i * 2 + 1] = py;
            }
        } else if (kind == IP_SEG_CLOSEPATH) {
            px = sx;
            py = sy;
        }
    }
    if (path->lastSegment || path->firstSegment) {
        IPPathSegment* last = static_cast<IPPathSegment*>(path->firstSegment);
        // The tail is found by walking the links, and lastSegment is then moved to the closepath
        // added here.
        while (last->next)
            last = last->next;
        size_t bytes = offsetof(IPPathSegment, data) + sizeof(float);
        auto* close = static_cast<IPPathSegment*>(olkChainAlloc(path->arena, bytes));
        if (!close)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        std::memset(close, 0, bytes);
        close->header = static_cast<uint32_t>(IP_SEG_CLOSEPATH) << 24;
        last->next = close;
        path->lastSegment = close;
    }
    return 0;
}

// The paths array must have an entry for each character; a null entry, or one without an outline,
// leaves null in the result. The caller owns the returned array, but its elements are the paths'
// own outlines, converted in place.
IPVisPath** ipFontPathArrayConvertToAbsolute(IPVisText* text, IPFont* font, const CharString* chars,
    IPFontPath** paths)
{
    if (!text || !chars || !paths)
        return nullptr;
    if (!font)
        font = static_cast<IPFont*>(text->font);
    IPRawFont* raw = font ? font->program : nullptr;
    if (!raw) {
        OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "RawFont pointer is NULL");
        return nullptr;
    }
    IPMatrix fm;
    ipFontGetOutlineMatrix(font, raw, &fm);
    IPMatrix tm = text->textMatrix;
    // The text matrix gives scale and slant only; the position comes from each character's record.
    tm.e = tm.f = 0;
    IPMatrix m;
    ipMatrixMultiply(&m, &fm, &tm);
    int count = chars->count;
    // At least one slot is allocated, so an empty string still gives a non-null array, distinct
    // from failure.
    auto* out = static_cast<IPVisPath**>(
        olkcalloc(sizeof(IPVisPath*) * static_cast<size_t>(count > 0 ? count : 1), "ipFontPathArrayConvertToAbsolute"));
    if (!out)
        return nullptr;
    for (int i = 0; i < count; i++) {
        IPFontPath* path = paths[i];
        if (!path || !path->outline)
            continue;
        // The character's start point: the first two floats of its record.
        float position[2];
        std::memcpy(position, chars->records()[i].data, sizeof position);
        if (ipFontPathConvertToAbsolute(path, &m, position[0], position[1])) {
            std::free(out);
            return nullptr;
        }
        out[i] = static_cast<IPVisPath*>(path->outline);
    }
    return out;
}
