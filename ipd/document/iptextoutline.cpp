// Text to outlines (iptextoutline.h): the glyphs of text objects become path
// objects of the page, painted as the text was, and the text objects leave
// the page. The pages are written anew at save like any edited page.
#include "iptextoutline.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfont.h"
#include "ipfontunicode.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipglyph.h"
#include "ipglyphlist.h"
#include "ipgroup.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "iprawfont.h"
#include "ipsettings.h"
#include "iptext.h"
#include "ipvisual.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The path painting code that draws glyph outlines as a text render mode
// paints them. Glyphs fill by the non-zero winding rule, as text does: an
// even-odd fill leaves holes where a glyph's contours overlap. The clipping
// modes paint as their painting part does, with the plain codes (the
// expanded ones, 20-23, mark a path followed by the band objects of its
// shading, which the content writer leaves out); their clip is a path of its
// own (convertText). Modes past 7 are no PDF modes: they paint nothing.
int paintCodeOf(int mode)
{
    switch (mode) {
    case 0: return IP_PAINT_FILL;
    case 1: return IP_PAINT_STROKE;
    case 2: return IP_PAINT_FILL_STROKE;
    case 4: return IP_PAINT_FILL;
    case 5: return IP_PAINT_STROKE;
    case 6: return IP_PAINT_FILL_STROKE;
    case 7: return IP_PAINT_CLIP;
    default: return IP_PAINT_NONE;
    }
}

// Glyph-unit point (gx, gy) to page space.
void toPage(const IPMatrix& m, double gx, double gy, float x, float y, float* out)
{
    out[0] = static_cast<float>(x + gx * m.a + gy * m.c);
    out[1] = static_cast<float>(y + gx * m.b + gy * m.d);
}

// The template every path of one text object starts from.
void makeTemplate(const IPVisText* text, IPVisPath* templ)
{
    std::memset(static_cast<void*>(templ), 0, sizeof(IPVisPath));
    static_cast<IPVis&>(*templ) = static_cast<const IPVis&>(*text);
    templ->kind = IP_VIS_PATH;
    templ->next = templ->prev = templ->parent = nullptr;
    templ->ordinal = -1;
    templ->propsOwned = 0; // the paths share the text's property list
    templ->fillColour = text->fillColour;
    templ->strokeColour = text->strokeColour;
    float width = std::isfinite(text->strokeWidth) && text->strokeWidth > 0 ? text->strokeWidth : 0;
    if (width > IP_PATH_MAX_LINE_WIDTH)
        width = IP_PATH_MAX_LINE_WIDTH;
    templ->baseLineWidth = templ->lineWidth = width;
    templ->lineJoin = text->lineJoin;
    templ->lineCap = text->lineCap;
    templ->miterLimit = 6.0f;
    ipMatrixSetIdentity(&templ->matrix);
    ipMatrixSetIdentity(&templ->paintCTM);
    templ->paintOp = static_cast<int16_t>(paintCodeOf(text->renderMode & IP_TEXT_MODE_MASK));
}

// The matrix from glyph units to page space for the glyph last asked for
// (a CID-keyed program's Font DICT follows the glyph): the program's font
// matrix, then the text matrix, translations dropped.
void glyphMatrix(IPVisText* text, IPFont* font, IPRawFont* raw, IPMatrix* out)
{
    IPMatrix fm;
    ipFontGetOutlineMatrix(font, raw, &fm);
    IPMatrix tm = text->textMatrix;
    tm.e = tm.f = 0;
    ipMatrixMultiply(out, &fm, &tm);
}

// The code of a glyph name in the font's encoding, -1 when it has none.
int encodingCodeOf(const IPFont* font, const char* name)
{
    if (!font || !name)
        return -1;
    for (int c = 0; c < 256; c++)
        if (font->glyphNames[c] && std::strcmp(font->glyphNames[c], name) == 0)
            return c;
    return -1;
}

// One component of a composite glyph at the origin plus its offset: by its
// code in the encoding, else by name in a Type 1 or CFF program. 0, 15 when
// it cannot be found, or the error.
int addComponent(IPPage* page, IPVisText* text, IPFont* font, IPRawFont* raw, const IPVisPath* templ,
    IPFontPath* scratch, int glyphIndex, float dx, float dy, float x, float y)
{
    const char* name = ipGlyphNameFromIndex(glyphIndex);
    if (!name)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Composite glyph component %d not found", glyphIndex);
    IPDoc* doc = ipPageGetDoc(page);
    ipFontPathReset(scratch);
    IPVisPath* outline = nullptr;
    int code = encodingCodeOf(font, name);
    if (code >= 0) {
        outline = ipFontGetCharPath(doc, text, font, raw, scratch, code, font->encoding, IP_CHARPATH_NO_HINTS);
    } else if (raw->type == IP_PROGRAM_TYPE1 || raw->type == IP_PROGRAM_TYPE1C) {
        outline = ipFontGetCharPathByName(doc, text, font, raw, scratch, name, IP_CHARPATH_NO_HINTS);
    } else {
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Composite glyph component '%s' not found", name);
    }
    if (!outline)
        return OLK_SET_ERROR(OLK_E_DOES_NOT_EXIST, "Composite glyph component '%s' has no outline", name);
    IPMatrix m;
    glyphMatrix(text, font, raw, &m);
    float at[2];
    toPage(m, dx, dy, x, y, at);
    olkClearError();
    if (!ipTextAddGlyphPath(page, text, templ, scratch, &m, at[0], at[1]) && olkGetError())
        return olkGetError();
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Glyph list

IPGlyphListEntry* ipTextGetGlyphList(IPRawFont* raw, IPFont* font, IPVisText* text, IPStream* glyphSource,
    int* count)
{
    (void)raw;
    (void)glyphSource; // the records carry the codes and positions already
    if (count)
        *count = 0;
    if (!text || !count) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid arguments to function ipTextGetGlyphList");
        return nullptr;
    }
    if (!font)
        font = static_cast<IPFont*>(text->font);
    int n = text->chars ? text->chars->count : 0;
    auto* out = static_cast<IPGlyphListEntry*>(
        olkcallocArray(static_cast<size_t>(n > 0 ? n : 1), sizeof(IPGlyphListEntry), "Glyph list"));
    if (!out)
        return nullptr;
    // Extents along the writing direction are compared in text space.
    IPMatrix inverse;
    bool invertible = calcInverseMatrix(&inverse, &text->textMatrix) == 0;
    olkClearError();
    bool vertical = font && ipFontGetWMode(font) == 1;
    int k = 0;
    OLKPoint lastEnd = {0, 0};
    for (int i = 0; i < n; i++) {
        const CharRecord& r = text->chars->records()[i];
        if (ipTextCharIsPlaceholder(&r))
            continue;
        OLKPoint start, end;
        ipCharGetPoints(&r, &start, &end);
        // A code whose Unicode text has several units was split into as many
        // records, each a part of the code's extent: the first one is the glyph.
        if (k > 0 && invertible && font && out[k - 1].code == r.code && lastEnd.x == start.x
            && lastEnd.y == start.y) {
            double ex = double(lastEnd.x) - out[k - 1].position.x, ey = double(lastEnd.y) - out[k - 1].position.y;
            double tx = ex * inverse.a + ey * inverse.c, ty = ex * inverse.b + ey * inverse.d;
            double extent = std::fabs(vertical ? ty : tx);
            double full = std::fabs(double(ipFontGetCharWidthOrDefault(font, r.code, -1)) / 1000.0);
            if ((font->typeFlags & IP_FONT_TYPE3) && !vertical)
                full *= std::fabs(font->matrix.a * 1000.0);
            olkClearError();
            if (full > 0 && extent < full * 0.99) {
                lastEnd = end;
                continue;
            }
        }
        out[k].code = r.code;
        out[k].position = start;
        k++;
        lastEnd = end;
    }
    *count = k;
    return out;
}

// ---------------------------------------------------------------------------
// Outlines to page paths

IPPathSegment* ipGlyphPathToPage(IPPage* page, const IPFontPath* glyph, const IPMatrix* matrix, float x, float y,
    int* failed)
{
    if (failed)
        *failed = 0;
    if (!page || !glyph || !matrix)
        return nullptr;
    const IPMatrix& m = *matrix;
    IPPathSegment* first = nullptr;
    IPPathSegment* last = nullptr;
    auto append = [&](int kind, const float* data, int words) {
        IPPathSegment* s = ipPathNewSegment(page, kind, data, words);
        if (!s)
            return false;
        if (last)
            last->next = s;
        else
            first = s;
        last = s;
        return true;
    };
    // The current point and the subpath's start, in glyph units.
    double cx = 0, cy = 0, sx = 0, sy = 0;
    int walked = 0;
    for (auto* s = static_cast<const IPPathSegment*>(glyph->firstSegment); s && walked < IP_PATH_WALK_LIMIT;
         s = s->next, walked++) {
        int kind = IP_SEG_KIND(s->header), words = IP_SEG_WORDS(s->header);
        const float* d = s->data;
        float out[6];
        bool ok = true;
        if (kind == IP_SEG_MOVETO && words >= 2) {
            cx += d[0];
            cy += d[1];
            sx = cx;
            sy = cy;
            toPage(m, cx, cy, x, y, out);
            ok = append(IP_SEG_MOVETO, out, 2);
        } else if (kind == IP_SEG_LINETO && words >= 2) {
            cx += d[0];
            cy += d[1];
            toPage(m, cx, cy, x, y, out);
            ok = append(IP_SEG_LINETO, out, 2);
        } else if (kind == IP_SEG_CURVETO && words >= 6) {
            for (int p = 0; p < 3; p++) {
                cx += d[p * 2];
                cy += d[p * 2 + 1];
                toPage(m, cx, cy, x, y, out + p * 2);
            }
            ok = append(IP_SEG_CURVETO, out, 6);
        } else if (kind == IP_SEG_QUAD && words >= 4) {
            // The cubic that equals the quadratic: controls two thirds of the
            // way from each end to the quadratic's control point.
            double qx = cx + d[0], qy = cy + d[1];
            double ex = qx + d[2], ey = qy + d[3];
            toPage(m, cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), x, y, out);
            toPage(m, ex + 2.0 / 3 * (qx - ex), ey + 2.0 / 3 * (qy - ey), x, y, out + 2);
            toPage(m, ex, ey, x, y, out + 4);
            cx = ex;
            cy = ey;
            ok = append(IP_SEG_CURVETO, out, 6);
        } else if (kind == IP_SEG_CLOSEPATH) {
            cx = sx;
            cy = sy;
            ok = append(IP_SEG_CLOSEPATH, nullptr, 0);
        }
        if (!ok) {
            int rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (failed)
                *failed = rc;
            return nullptr;
        }
    }
    return first;
}

int ipPathCloseSubpaths(IPPage* page, IPVisPath* path)
{
    if (!path)
        return 0;
    for (IPPathSegment* s = path->segments; s; s = s->next) {
        int kind = IP_SEG_KIND(s->header);
        bool endsSubpath = !s->next || IP_SEG_KIND(s->next->header) == IP_SEG_MOVETO;
        if (!endsSubpath || kind == IP_SEG_CLOSEPATH || kind == IP_SEG_MOVETO)
            continue;
        IPPathSegment* close = ipPathNewSegment(page, IP_SEG_CLOSEPATH, nullptr, 0);
        if (!close)
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        close->next = s->next;
        s->next = close;
        s = close;
    }
    return 0;
}

IPVisPath* ipTextAddGlyphPath(IPPage* page, IPVisText* text, const IPVisPath* templ, const IPFontPath* glyph,
    const IPMatrix* matrix, float x, float y)
{
    if (!page || !text || !templ || !glyph || !matrix) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid arguments to function ipTextAddGlyphPath");
        return nullptr;
    }
    int failed = 0;
    IPPathSegment* segments = ipGlyphPathToPage(page, glyph, matrix, x, y, &failed);
    if (!segments)
        return nullptr; // failed has recorded its error; no segments is no path
    auto* path = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, templ->layer));
    if (!path) {
        olkErrorOr(OLK_E_OUT_OF_MEMORY);
        return nullptr;
    }
    uint32_t serial = path->serial;
    std::memcpy(static_cast<void*>(path), static_cast<const void*>(templ), sizeof(IPVisPath));
    path->serial = serial;
    path->segments = segments;
    if (ipPathCloseSubpaths(page, path))
        return nullptr;
    OLKRect box;
    ipPathComputeBBox(&box, path);
    path->bbox = box;
    quadFromRect(&path->quad, &box);
    ipPageInsertVisAfter(page, text, path);
    return path;
}

int ipTextAddCompositeGlyph(IPPage* page, IPVisText* text, IPFont* font, IPRawFont* raw, const IPVisPath* templ,
    IPFontPath* scratch, const int32_t* composite, float x, float y)
{
    if (!page || !text || !font || !raw || !templ || !scratch || !composite)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid arguments to function ipTextAddCompositeGlyph");
    // The record goes with the scratch path's next glyph: keep a copy.
    int32_t record[7];
    std::memcpy(record, composite, sizeof record);
    if (int rc = addComponent(page, text, font, raw, templ, scratch, record[IP_COMPOSITE_BASE], 0, 0, x, y))
        return rc;
    return addComponent(page, text, font, raw, templ, scratch, record[IP_COMPOSITE_ACCENT],
        static_cast<float>(record[IP_COMPOSITE_DX]), static_cast<float>(record[IP_COMPOSITE_DY]), x, y);
}

// ---------------------------------------------------------------------------
// Text objects, lists, documents

namespace {

// The walk of one list: the clipping path made from the clipping text met
// last, while only such text has followed it.
struct ClipRun {
    IPVisPath* path = nullptr;
    // A list walked whole marks the forms that hold it once, at its end
    // (found from each object, the holder costs a walk back over its
    // siblings: the walk of a page of text would grow with its square).
    bool holderMarksForms = false;
    bool removedAny = false;
};

bool clipsText(const IPVis* v)
{
    if (!v || v->kind != IP_VIS_TEXT)
        return false;
    int mode = static_cast<const IPVisText*>(v)->renderMode & IP_TEXT_MODE_MASK;
    return mode >= 4 && mode <= 7;
}

// Adds a glyph's outline to the clipping path of a run of clipping text.
int addToClip(IPPage* page, IPVisPath* clip, const IPFontPath* glyph, const IPMatrix* m, float x, float y)
{
    int failed = 0;
    IPPathSegment* segments = ipGlyphPathToPage(page, glyph, m, x, y, &failed);
    if (!segments)
        return failed;
    if (!clip->segments) {
        clip->segments = segments;
    } else {
        IPPathSegment* last = clip->segments;
        while (last->next)
            last = last->next;
        last->next = segments;
    }
    return 0;
}

int convertText(IPPage* page, IPVis* vis, int* kept, ClipRun* run)
{
    if (!page || !vis || vis->kind != IP_VIS_TEXT)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid arguments to function ipTextToOutlines");
    auto* text = static_cast<IPVisText*>(vis);
    auto* font = static_cast<IPFont*>(text->font);
    if (!font)
        return 0;
    int mode = text->renderMode & IP_TEXT_MODE_MASK;
    if (mode == 3)
        return 0;
    IPRawFont* raw = ipFontGetRawFontIn(font, ipGetBuiltInFontsDir());
    if (!raw) {
        // Without a program there is nothing to draw the glyphs from: the
        // text stays as it is, and is counted.
        olkClearError();
        if (kept)
            ++*kept;
        return 0;
    }
    if (raw->type == IP_PROGRAM_TYPE3)
        return 0;
    int count = 0;
    IPGlyphListEntry* glyphs = ipTextGetGlyphList(raw, font, text, nullptr, &count);
    if (!glyphs)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    OLKChain* arena = olkChainCreate(4096);
    IPFontPath* scratch = arena ? ipFontPathCreate(page, arena) : nullptr;
    if (!scratch) {
        std::free(glyphs);
        if (arena)
            olkChainFree(arena);
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    IPVisPath templ;
    makeTemplate(text, &templ);
    // Clipping text clips with the union of its glyphs, and of the glyphs of
    // the clipping text shown with it, once all of them are painted: one
    // clipping path for the run, placed after the paths that paint.
    IPVisPath* clip = nullptr;
    bool clipping = mode >= 4 && mode <= 7;
    if (clipping) {
        if (run->path) {
            clip = run->path;
            ipPageRemoveVis(page, clip);
            clip->next = nullptr;
        } else {
            clip = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, templ.layer));
            if (clip) {
                uint32_t serial = clip->serial;
                std::memcpy(static_cast<void*>(clip), static_cast<const void*>(&templ), sizeof(IPVisPath));
                clip->serial = serial;
                clip->segments = nullptr;
                clip->paintOp = IP_PAINT_CLIP;
            }
        }
    }
    IPDoc* doc = ipPageGetDoc(page);
    IPVis* tail = nullptr; // the path that ends the text's run of paths
    int rc = clipping && !clip ? olkErrorOr(OLK_E_OUT_OF_MEMORY) : 0;
    bool paints = mode != 7;
    for (int i = 0; i < count && !rc; i++) {
        const IPGlyphListEntry& g = glyphs[i];
        ipFontPathReset(scratch);
        IPVisPath* outline =
            ipFontGetCharPath(doc, text, font, raw, scratch, g.code, font->encoding, IP_CHARPATH_NO_HINTS);
        if (outline) {
            IPMatrix m;
            glyphMatrix(text, font, raw, &m);
            olkClearError();
            if (paints) {
                IPVisPath* made = ipTextAddGlyphPath(page, text, &templ, scratch, &m, g.position.x, g.position.y);
                if (!made)
                    rc = olkGetError();
                else if (!tail)
                    tail = made;
            }
            if (!rc && clip)
                rc = addToClip(page, clip, scratch, &m, g.position.x, g.position.y);
        } else if (paints) {
            if (int32_t* composite = ipFontPathGetComposite(scratch)) {
                IPVis* before = vis->next;
                rc = ipTextAddCompositeGlyph(page, text, font, raw, &templ, scratch, composite, g.position.x,
                    g.position.y);
                if (rc == OLK_E_DOES_NOT_EXIST)
                    rc = 0; // a composite whose parts are missing draws nothing
                if (!tail && vis->next != before) {
                    tail = vis->next;
                    while (tail->next && tail->next != before)
                        tail = tail->next;
                }
            }
        }
        if (!rc)
            olkClearError(); // a glyph without outline is skipped
    }
    ipFontPathFree(scratch);
    olkChainFree(arena);
    std::free(glyphs);
    if (!rc && clip) {
        rc = ipPathCloseSubpaths(page, clip);
        OLKRect box;
        ipPathComputeBBox(&box, clip);
        clip->bbox = box;
        quadFromRect(&clip->quad, &box);
        ipPageInsertVisAfter(page, tail ? tail : vis, clip);
        run->path = clip;
    }
    if (rc)
        return rc;
    // A form the text was drawn in is written anew with the page.
    if (run->holderMarksForms)
        run->removedAny = true;
    else
        ipVisMarkEnclosingFormsModified(vis);
    ipPageRemoveVis(page, vis);
    return 0;
}

// Marks the Form groups that hold the objects of a list: its holder (a group
// or NULL for the page's list) and the groups around it.
void markFormsHolding(IPVis* holder)
{
    if (!holder)
        return;
    auto* group = static_cast<IPVisGroup*>(holder);
    if (group->recordCode == IP_VIS_FORM_START)
        static_cast<IPVisForm*>(group)->formModified = 1;
    ipVisMarkEnclosingFormsModified(holder);
}

// Converts the text of the list from first on and of the groups in it;
// holder is the group the list belongs to.
int convertList(IPPage* page, IPVis* first, int* kept, IPVis* holder)
{
    ClipRun run;
    run.holderMarksForms = true;
    int rc = 0;
    for (IPVis* v = first; v && !rc;) {
        IPVis* next = v->next; // the paths made are linked after v: pass over them
        if (!clipsText(v))
            run.path = nullptr;
        if (ipVisIsGroup(v)) {
            rc = convertList(page, ipGroupGetFirstChild(v), kept, v);
            if (!rc && ipVisIsTextGroup(v)) {
                auto* g = static_cast<IPVisGroup*>(v);
                IPVis* child = g->firstChild;
                if (child) {
                    IPVis* last = ipVisGetLastSibling(child);
                    g->firstChild = nullptr;
                    ipPageInsertVisChainAfter(page, v, child, last);
                }
                run.removedAny = true;
                ipPageRemoveVis(page, v);
            }
        } else if (v->kind == IP_VIS_TEXT) {
            rc = convertText(page, v, kept, &run);
        }
        v = next;
    }
    if (run.removedAny)
        markFormsHolding(holder);
    return rc;
}

} // namespace

int ipTextToOutlines(IPPage* page, IPVis* vis, int* kept)
{
    ClipRun run;
    return convertText(page, vis, kept, &run);
}

int ipPageConvertTextToOutlines(IPPage* page, IPVis* first, int* kept)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid arguments to function ipPageConvertTextToOutlines");
    return convertList(page, first, kept, ipVisGetParent(first));
}

int ipDocConvertTextToOutlines(IPDoc* doc, int* kept)
{
    if (kept)
        *kept = 0;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid arguments to function ipDocConvertTextToOutlines");
    int pages = ipDocGetPageCount(doc);
    if (pages < 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "StartPage or endPage invalid for ipDocConvertTextToOutlines");
    OLKProgress* progress = ipGetProgress();
    int left = 0;
    for (int i = 0; i < pages; i++) {
        olkProgressMessage(progress, 0, ipGStr("converting text on page %d..."), i + 1);
        IPPage* page = ipDocLoadPage(doc, i);
        if (!page)
            return olkErrorOr(OLK_E_NO_SUCH_OBJECT);
        int status = 0;
        IPVis* first = ipPageGetFirstVisObj(page, &status);
        int rc = status ? status : ipPageConvertTextToOutlines(page, first, &left);
        if (rc) {
            // A page whose content could not be read whole is not written anew.
            if (kept)
                *kept = left;
            OLKErrorState saved;
            olkErrorSave(&saved);
            ipPageRelease(page);
            olkErrorRestore(&saved);
            return rc;
        }
        // Marked edited, the page keeps its load's use and stays.
        ipPageSetEdited(page);
    }
    if (kept)
        *kept = left;
    if (left > 0)
        return OLK_SET_ERROR(OLK_E_NOT_AVAILABLE,
            "%d text objects were kept: their fonts have no usable program", left);
    return 0;
}

int ipDocCreateTextOutlines(IPDoc* doc, int* kept)
{
    if (kept)
        *kept = 0;
    if (!doc)
        return OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Invalid arguments to function ipDocCreateTextOutlines");
    int rc = ipDocConvertTextToOutlines(doc, kept);
    olkProgressMessage(ipGetProgress(), 0, "%s", "");
    return rc;
}
