// Type 3 text: each glyph is a content stream of the font (its char proc),
// read in the page's context with the glyph stream's own Resources, then the
// font's, searched first and drawn as the objects it makes, in glyph space
// placed at the glyph's origin. A code is read once per text and drawn at
// each of its positions. While a glyph is drawn no Type 3 text inside it is
// drawn.
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ippage.h"
#include "ipresdict.h"
#include "iptextoutline.h"
#include "ipvisual.h"
#include "rip/ripprivate.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// Distinct codes read per text; the others are drawn from a fresh read each
// time (bounded memory for a text of many codes).
constexpr size_t kKeptCodes = 256;

struct ReadGlyph {
    OLKChain* arena;
    IPVis* first;
};

IPStream* charProcOf(IPFont* font, int code)
{
    if (!font->dict || code < 0 || code > 255 || !font->glyphNames[code])
        return nullptr;
    IPDict* procs = ipDictGetQuietDict(font->dict, "CharProcs");
    IPObj* proc = procs ? ipDictGetQuietStr(procs, font->glyphNames[code], IPOBJ_STREAM) : nullptr;
    return proc ? proc->v.stream : nullptr;
}

// Whether the glyph's description begins with d1: a shape only, whose
// colour operators do not count; all of it, strokes included, is painted in
// the text's fill colour (as a stencil would be).
bool shapeOnly(IPStream* proc)
{
    char head[256];
    if (ipStreamRewind(proc)) {
        olkClearError();
        return false;
    }
    int n = ipStreamRead(proc, head, static_cast<int>(sizeof head));
    ipStreamCloseFiles(proc);
    olkClearError();
    for (int i = 0; i < n;) {
        char c = head[i];
        if (c == '%') {
            while (i < n && head[i] != '\n' && head[i] != '\r')
                i++;
            continue;
        }
        if (std::isalpha(static_cast<unsigned char>(c))) {
            int start = i;
            while (i < n && std::isalnum(static_cast<unsigned char>(head[i])))
                i++;
            return i - start == 2 && head[start] == 'd' && head[start + 1] == '1';
        }
        i++;
    }
    return false;
}

// Every object of a shape-only glyph takes the text's fill colour.
void paintInTextColour(IPVis* first, const IPColour* fill)
{
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        int type = ipVisGetType(v);
        if (type == IP_VIS_PATH) {
            auto* path = static_cast<IPVisPath*>(v);
            path->fillColour = *fill;
            path->strokeColour = *fill;
        } else if (type == IP_VIS_IMAGE || type == IP_VIS_INLINE_IMAGE) {
            auto* image = static_cast<IPVisImage*>(v);
            if (image->info.data && image->info.data->imageMask)
                image->info.fillColour = *fill;
        }
    }
}

} // namespace

int ripDrawType3Text(RipRenderer* job, IPVisText* text, const RipColour* ink, const IPGlyphListEntry* glyphs,
    int count)
{
    (void)ink;
    IPFont* font = static_cast<IPFont*>(text->font);
    IPPage* page = job->page;
    if (!font || !page || job->typeThreeMask)
        return 0;
    // Glyph space to page space without the origin: the FontMatrix, then the
    // text matrix.
    IPMatrix fm = font->matrix;
    fm.e = fm.f = 0;
    if (!(std::fabs(fm.a) + std::fabs(fm.b) + std::fabs(fm.c) + std::fabs(fm.d) > 0))
        fm = IPMatrix {0.001f, 0, 0, 0.001f, 0, 0};
    IPMatrix tm = text->textMatrix;
    tm.e = tm.f = 0;
    IPMatrix glyphToPage;
    ipMatrixMultiply(&glyphToPage, &fm, &tm);
    // The stack holds dictionaries whose Resources entry is searched.
    IPDict* resources = font->dict ? ipDictGetQuietDict(font->dict, "Resources") : nullptr;
    bool pushed = resources && ipPagePushResources(page, font->dict) == 0;
    olkClearError();
    std::map<int, ReadGlyph> read;
    OLKChain* scratch = nullptr;
    const IPMatrix pageMatrix = job->pageMatrix;
    IPVis* const curVis = job->curVis;
    job->typeThreeMask = 1;
    int rc = 0;
    for (int i = 0; i < count && !rc; i++) {
        int code = glyphs[i].code;
        IPStream* proc = charProcOf(font, code);
        if (!proc)
            continue;
        IPVis* first = nullptr;
        bool kept = true;
        auto it = read.find(code);
        if (it != read.end()) {
            first = it->second.first;
        } else {
            OLKChain* arena = nullptr;
            bool keep = read.size() < kKeptCodes;
            if (keep) {
                arena = olkChainCreate(4096);
            } else {
                if (!scratch)
                    scratch = olkChainCreate(4096);
                arena = scratch;
            }
            if (!arena) {
                rc = olkErrorOr(OLK_E_OUT_OF_MEMORY);
                break;
            }
            // Resources some writers give the glyph's own stream are
            // searched before the font's.
            IPDict* own = ipStreamGetDict(proc);
            bool ownPushed = own && ipDictGetQuietDict(own, "Resources") && ipPagePushResources(page, own) == 0;
            first = ipPageParseStream(page, proc, arena, &glyphToPage, &text->fillColour);
            if (ownPushed)
                ipPagePopResources(page);
            // A glyph that cannot be read draws what was read, or nothing.
            olkClearError();
            if (first && shapeOnly(proc))
                paintInTextColour(first, &text->fillColour);
            if (keep)
                read[code] = ReadGlyph {arena, first};
            kept = keep;
        }
        if (!first)
            continue;
        // The glyph's objects at its origin: the origin moves the page.
        IPMatrix shift {1, 0, 0, 1, glyphs[i].position.x, glyphs[i].position.y};
        ipMatrixMultiply(&job->pageMatrix, &shift, &pageMatrix);
        rc = ripRenderVisList(job, first, 1);
        job->pageMatrix = pageMatrix;
        job->curVis = curVis;
        if (!kept)
            ipVisListFreeImageData(page, first, ipPageGetDoc(page));
    }
    job->typeThreeMask = 0;
    // Samples the glyphs' images hold go back before their records do.
    for (auto& entry : read) {
        ipVisListFreeImageData(page, entry.second.first, ipPageGetDoc(page));
        olkChainFree(entry.second.arena);
    }
    if (scratch)
        olkChainFree(scratch);
    if (pushed)
        ipPagePopResources(page);
    return rc;
}
