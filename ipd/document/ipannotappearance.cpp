// Annotation drawings: reading appearance streams and the shipped stamp and
// note-icon files as page objects, and writing drawings back as appearance
// streams.
#include "ipannotappearance.h"
#include "ipannotdraw.h"
#include "ipannotdrawscope.h"
#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipcolour.h"
#include "ipcontent.h"
#include "ipdoc.h"
#include "ipdoclists.h"
#include "ipdocmerge.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipform.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipselect.h"
#include "ipvisual.h"
#include "platform/folders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

thread_local char appearStampLanguage[4] = "EN";

bool appearIsLanguageCode(const char* code)
{
    if (!code)
        return false;
    size_t n = strlen(code);
    if (n < 2 || n > 3)
        return false;
    for (size_t i = 0; i < n; i++)
        if (!isalpha(static_cast<unsigned char>(code[i])))
            return false;
    return true;
}

// A page's stamps drawn from the shipped files: one slot per standard name
// and one for the fallback, each reading into an arena of its own (a read
// empties the arena it fills).
struct AppearStampSlot {
    OLKChain* arena = nullptr;
    IPVis* drawing = nullptr;
    OLKRect rect {};
    // The stamp file as the document keeps it open: a slot whose document
    // no longer holds that file belongs to a page gone before.
    std::string path;
    const IPDoc* source = nullptr;
};
struct AppearStampCache {
    AppearStampSlot slots[23];
    AppearStampSlot fallback;
    AppearStampCache() = default;
    AppearStampCache(const AppearStampCache&) = delete;
    AppearStampCache& operator=(const AppearStampCache&) = delete;
    ~AppearStampCache()
    {
        for (AppearStampSlot& slot : slots)
            olkChainFree(slot.arena);
        olkChainFree(fallback.arena);
    }
    // Every drawing made still comes from a file the page's document holds.
    bool heldBy(IPDoc* owner) const
    {
        auto held = [&](const AppearStampSlot& slot) {
            return !slot.drawing || ipDocFindSourceDoc(owner, slot.path.c_str()) == slot.source;
        };
        for (const AppearStampSlot& slot : slots)
            if (!held(slot))
                return false;
        return held(fallback);
    }
};
// The union of the boxes of a sibling run, each edge kept within 0 to 1000.
OLKRect appearRunRect(IPVis* first, bool clamp)
{
    OLKRect r {0, 0, 0, 0};
    bool any = false;
    for (IPVis* v = first; v; v = v->next) {
        const OLKRect& b = v->bbox;
        if (!any) {
            r = b;
            any = true;
            continue;
        }
        r.left = std::min(r.left, b.left);
        r.bottom = std::min(r.bottom, b.bottom);
        r.right = std::max(r.right, b.right);
        r.top = std::max(r.top, b.top);
    }
    if (clamp) {
        auto c = [](float v) { return std::min(1000.0f, std::max(0.0f, v)); };
        r.left = c(r.left);
        r.bottom = c(r.bottom);
        r.right = c(r.right);
        r.top = c(r.top);
    }
    return r;
}

} // namespace

int ipAnnotIconIndex(const char* name)
{
    if (!name)
        return -1;
    for (int i = 0; i < 7; i++)
        if (strcmp(name, ipAnnotIconName(i + 1)) == 0)
            return i;
    return -1;
}

int ipAnnotIconFilePath(const char* iconName, int down, char* buf, size_t size)
{
    // The file name is taken from the table only: a Name read from a file
    // never reaches the path, so "../" or a slash cannot pick another file.
    int index = ipAnnotIconIndex(iconName);
    const char* name = ipAnnotIconName(index < 0 ? 1 : index + 1);
    std::string folder = platformProgramDataFolder();
    int n = snprintf(buf, size, "%s/icons/%s%s.pdf", folder.c_str(), name, down ? "Down" : "");
    return n < 0 || static_cast<size_t>(n) >= size ? 1 : 0;
}

int ipAnnotStampFilePath(int index, const char* language, char* buf, size_t size)
{
    if (index < 0 || index >= 23)
        return 1;
    const char* lang = appearIsLanguageCode(language) ? language : "EN";
    std::string folder = platformProgramDataFolder();
    int n = snprintf(buf, size, "%s/stamps-%s/%s.pdf", folder.c_str(), lang, ipAnnotStampName(index));
    return n < 0 || static_cast<size_t>(n) >= size ? 1 : 0;
}

void ipAnnotSetStampLanguage(const char* code)
{
    const char* use = appearIsLanguageCode(code) ? code : "EN";
    snprintf(appearStampLanguage, sizeof appearStampLanguage, "%s", use);
}

const char* ipAnnotGetStampLanguage()
{
    return appearStampLanguage;
}

IPVis* ipAnnotParseAppearance(IPPage* page, IPStream* stream, OLKChain* arena)
{
    if (!page || !stream || !arena)
        return nullptr;
    IPMatrix matrix = {1, 0, 0, 1, 0, 0};
    IPDict* dict = ipStreamGetDict(stream);
    IPObj* m = dict ? ipDocResolveValueQuiet(page->doc, ipDictGetQuietStr(dict, "Matrix", -1)) : nullptr;
    if (m && m->type == IPOBJ_ARRAY && ipMatrixFromArray(&matrix, m->v.array)) {
        // A Matrix that is not six numbers counts as absent.
        olkClearError();
        matrix = {1, 0, 0, 1, 0, 0};
    }
    IPColour black {};
    black.family = IP_COLOUR_DEVICE_RGB;
    black.count = 3;
    IPVis* first = ipPageParseContentList(page, stream, arena, &black, &matrix, nullptr);
    if (first)
        first->prev = nullptr;
    return first;
}

IPVis* ipDocLoadDrawingFromFile(IPDoc* doc, const char* path, OLKChain* arena)
{
    if (!doc || !path || !arena)
        return nullptr;
    // The file stays open with the document (freed with it): the drawing's
    // objects use its fonts and resources.
    IPDoc* source = ipDocOpenSourceDoc(doc, path, 0);
    if (!source)
        return nullptr;
    IPPage* src = ipDocGetPage(source, 0);
    if (!src)
        src = ipDocLoadPage(source, 0);
    if (!src || !src->dict)
        return nullptr;
    IPObj* contents = ipDocResolveValueQuiet(src->doc, ipDictGetQuietStr(src->dict, "Contents", -1));
    if (!contents || contents->type != IPOBJ_STREAM) {
        // A page drawn from several streams is not a drawing this reads.
        OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Drawing file has no single content stream");
        return nullptr;
    }
    if (!src->parsed && ipPageParse(src))
        return nullptr;
    IPVis* first = ipPageParseStream(src, contents->v.stream, arena, nullptr, nullptr);
    if (first) {
        ipVisListUpdateOpacity(first);
        first->prev = nullptr;
    }
    return first;
}

namespace {

// A dictionary of another document (a stamp or icon file's) as one of the
// page's document, copied over once (the document remembers the pairs).
IPDict* appearAdoptDict(IPDoc* doc, IPDict* dict)
{
    if (!dict || dict->owner == doc)
        return dict;
    IPDoc* source = dict->owner;
    if (uint32_t ref = ipDictGetObjRef(dict)) {
        uint32_t mine = ipDocImportRef(doc, source, ref);
        IPObj r;
        IPObj* o = mine ? ipDocResolveValueQuiet(doc, ipObjSetRef(mine, &r)) : nullptr;
        return o && o->type == IPOBJ_DICT ? o->v.dict : nullptr;
    }
    return ipDocImportDict(doc, source, dict);
}

// A drawing read from one of the program's files names that file's fonts and
// graphics states; written into this document as an appearance, those must
// be this document's objects, so they are copied over. What cannot be copied
// is left out (the default state, the text without its font is dropped by
// the writer's own checks).
void appearAdoptForeign(IPPage* page, IPVis* first)
{
    IPDoc* doc = page->doc;
    std::map<const void*, void*> done;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (v->kind == IP_VIS_TEXT) {
            auto* text = static_cast<IPVisText*>(v);
            auto* font = static_cast<IPFont*>(text->font);
            if (font && font->dict && font->dict->owner != doc) {
                auto it = done.find(font);
                if (it == done.end()) {
                    IPDict* dict = appearAdoptDict(doc, font->dict);
                    IPFont* adopted = dict ? ipDocGetFont(doc, dict, nullptr) : nullptr;
                    it = done.emplace(font, adopted ? adopted : font).first;
                }
                text->font = it->second;
            }
        }
        if (!v->extGStates || v->extGStateTop < 0)
            continue;
        bool foreign = false;
        for (int i = 0; i <= v->extGStateTop; i++)
            foreign = foreign || (v->extGStates[i] && v->extGStates[i]->owner != doc);
        if (!foreign)
            continue;
        auto it = done.find(v->extGStates);
        if (it == done.end()) {
            size_t n = static_cast<size_t>(v->extGStateTop) + 1;
            auto** stack = static_cast<IPDict**>(olkChainAlloc(page->arena, sizeof(IPDict*) * n));
            if (stack)
                for (size_t i = 0; i < n; i++)
                    stack[i] = appearAdoptDict(doc, v->extGStates[i]);
            it = done.emplace(v->extGStates, stack).first;
        }
        if (it->second)
            v->extGStates = static_cast<IPDict**>(it->second);
        else
            v->extGStateTop = -1;
    }
    olkClearError();
}

// Text-markup appearances are often drawn as thick strokes; the item works
// on filled shapes, so a stroke-only path becomes an even-odd fill in its
// stroke colour.
void appearStrokesToFills(IPVis* first)
{
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_PATH)
            continue;
        IPVisPath* path = static_cast<IPVisPath*>(v);
        if (path->paintOp != IP_PAINT_STROKE)
            continue;
        path->paintOp = IP_PAINT_EOFILL;
        path->fillColour = path->strokeColour;
    }
}

bool appearIsTextMarkup(int kind)
{
    return kind == IP_ANNOT_KIND_HIGHLIGHT || kind == IP_ANNOT_KIND_STRIKEOUT
        || kind == IP_ANNOT_KIND_UNDERLINE || kind == IP_ANNOT_KIND_SQUIGGLY;
}

// A stamp's own appearance is scaled (from the origin) to fill the item's
// rectangle, keeping its proportions; one already the rectangle's size is
// left alone.
void appearScaleToFit(IPPage* page, IPVis* first, const OLKRect& r)
{
    OLKRect d;
    ipVisListGetSelectableBBox(&d, first);
    float w = r.right - r.left;
    float h = r.top - r.bottom;
    auto near = [](float a, float b) { return std::fabs(a - b) <= 0.1f; };
    if (near(d.left, 0) && near(d.bottom, 0) && near(d.right, w) && near(d.top, h))
        return;
    float f = d.top - h > d.right - w ? (d.top > 0 ? h / d.top : 0) : (d.right > 0 ? w / d.right : 0);
    if (!(f > 0) || !std::isfinite(f))
        return;
    IPMatrix m = {f, 0, 0, f, 0, 0};
    if (ipVisListTransform(page, first, nullptr, &m, f))
        olkClearError();
}

// The colour an icon is drawn in: the item's, else C of the dictionary.
void appearItemColour(IPDoc* doc, IPAnnotItem* item, IPDict* annot, float rgb[3])
{
    rgb[0] = rgb[1] = rgb[2] = 0;
    if (item) {
        for (int i = 0; i < 3; i++)
            rgb[i] = item->colour[i];
        return;
    }
    IPArray* c = ipDictGetQuietArray(annot, "C");
    for (int i = 0; c && i < 3 && i < ipArrayGetCount(c); i++) {
        IPObj* o = ipDocResolveValueQuiet(doc, ipArrayGet(c, i));
        float v = 0;
        if (o && (o->type == IPOBJ_INT || o->type == IPOBJ_REAL) && ipObjToReal(&v, o) == 0)
            rgb[i] = v;
    }
}

IPVis* appearLoadIcon(
    IPPage* page, IPAnnotItem* item, IPDict* annot, int normal, OLKChain* arena, OLKRect* outRect)
{
    if (!arena)
        return nullptr;
    // The path comes from the fixed table only: an absent, unknown or
    // hostile Name draws the plain note.
    char name[1024];
    ipAnnotItemGetIconName(annot, name, static_cast<int>(sizeof name));
    char path[4096];
    if (ipAnnotIconFilePath(name, normal ? 0 : 1, path, sizeof path))
        return nullptr;
    IPVis* first = ipDocLoadDrawingFromFile(page->doc, path, arena);
    if (!first)
        return nullptr;
    appearAdoptForeign(page, first);
    // A note without a colour of its own keeps the file's yellow, the
    // colour its written appearance is given too.
    IPArray* c = ipDictGetQuietArray(annot, "C");
    olkClearError();
    if (c && ipArrayGetCount(c) > 0) {
        float rgb[3];
        appearItemColour(page->doc, item, annot, rgb);
        // Yellow is the icon files' mark for "the note's colour".
        static const float kIconMark[3] = {1, 1, 0};
        ipAnnotDrawingReplaceColour(first, kIconMark, rgb);
    }
    first->prev = nullptr;
    if (outRect)
        ipVisListGetSelectableBBox(outRect, first);
    return first;
}

} // namespace

namespace {

bool appearReadNumber(IPDoc* doc, IPArray* array, int i, float* out)
{
    IPObj* o = ipDocResolveValueQuiet(doc, ipArrayGet(array, i));
    return o && (o->type == IPOBJ_INT || o->type == IPOBJ_REAL) && ipObjToReal(out, o) == 0
        && std::isfinite(*out);
}

// The numbers of an array entry (at most max of them; a non-number ends the
// run read so far).
std::vector<float> appearNumbers(IPDoc* doc, IPArray* array, size_t max)
{
    std::vector<float> out;
    int n = array ? ipArrayGetCount(array) : 0;
    for (int i = 0; i < n && out.size() < max; i++) {
        float v = 0;
        if (!appearReadNumber(doc, array, i, &v))
            break;
        out.push_back(v);
    }
    return out;
}

// The line width of a markup: BS W, else the third item of Border, else 1.
float appearBorderWidth(IPDoc* doc, IPDict* annot)
{
    IPObj* bs = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(annot, "BS", -1));
    float w = 1;
    if (bs && bs->type == IPOBJ_DICT) {
        IPObj* v = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(bs->v.dict, "W", -1));
        if (v && (v->type == IPOBJ_INT || v->type == IPOBJ_REAL) && ipObjToReal(&w, v) == 0
            && std::isfinite(w))
            return std::min(std::max(w, 0.0f), 100.0f);
    }
    IPArray* border = ipDictGetQuietArray(annot, "Border");
    std::vector<float> b = appearNumbers(doc, border, 3);
    olkClearError();
    return b.size() == 3 ? std::min(std::max(b[2], 0.0f), 100.0f) : 1.0f;
}

// Reading a drawing moves and scales objects of lists that are not the
// page's own; none of it is an edit of the page.
struct AppearQuietPage {
    IPPage* page;
    int32_t editCount;
    explicit AppearQuietPage(IPPage* p)
        : page(p)
        , editCount(p->editCount)
    {
        if (p->doc)
            p->doc->modificationSuspended++;
    }
    AppearQuietPage(const AppearQuietPage&) = delete;
    AppearQuietPage& operator=(const AppearQuietPage&) = delete;
    ~AppearQuietPage()
    {
        if (page->doc)
            page->doc->modificationSuspended--;
        page->editCount = editCount;
    }
};


// Shapes a viewer draws from the entries of a markup that has no appearance
// stream and that the markup drawing does not cover (highlights, ink,
// circles, lines, polygons): the item keeps them rather than losing the
// annotation. Built in the arena, handed back linked as siblings.
IPVis* appearDrawPlainMarkup(IPPage* page, IPAnnotItem* item, IPDict* annot, int kind, OLKChain* arena)
{
    IPDoc* doc = page->doc;
    IPAnnotDrawScope keep(page, arena);
    float rgb[3];
    appearItemColour(doc, item, annot, rgb);
    IPArray* c = ipDictGetQuietArray(annot, "C");
    bool hasColour = c && ipArrayGetCount(c) >= 3;
    IPArray* ic = ipDictGetQuietArray(annot, "IC");
    std::vector<float> interior = appearNumbers(doc, ic, 3);
    olkClearError();
    IPColour stroke = ipColourRGB(rgb);
    IPColour fillColour {};
    bool filled = interior.size() == 3;
    if (filled)
        fillColour = ipColourRGB(interior.data());
    float width = appearBorderWidth(doc, annot);
    std::vector<IPVis*> shapes;
    auto polyline = [&](const std::vector<float>& xy, bool closed) {
        std::vector<OLKPoint> points;
        for (size_t i = 0; i + 1 < xy.size(); i += 2)
            points.push_back(OLKPoint {xy[i], xy[i + 1]});
        if (closed && points.size() > 2)
            points.push_back(points.front());
        if (points.size() < 2)
            return;
        OLKRect box {};
        IPVisPath* p = ipPageAddPolygon(page, points.data(), static_cast<int>(points.size()), &box, nullptr,
            nullptr, 0, &stroke, closed && filled ? &fillColour : nullptr, width, closed ? 1 : 0);
        if (p)
            shapes.push_back(p);
    };
    const size_t maxNumbers = 1u << 20;
    if (kind == IP_ANNOT_KIND_HIGHLIGHT) {
        std::vector<float> q = appearNumbers(doc, ipDictGetQuietArray(annot, "QuadPoints"), maxNumbers);
        std::vector<OLKQuad> quads;
        for (size_t i = 0; i + 7 < q.size(); i += 8)
            quads.push_back(
                OLKQuad {{q[i + 4], q[i + 5]}, {q[i], q[i + 1]}, {q[i + 2], q[i + 3]}, {q[i + 6], q[i + 7]}});
        if (quads.empty())
            return nullptr;
        // Without a colour of its own a highlight is the usual yellow.
        const float yellow[3] = {1, 1, 0};
        IPGState state {};
        ipGStateInit(&state, nullptr);
        state.fill = ipColourRGB(hasColour ? rgb : yellow);
        state.stroke = IPColour {};
        float opacity = item ? item->opacity : 1.0f;
        return ipPageDrawHighlight(page, quads.data(), static_cast<int>(quads.size()), &state, 0, opacity);
    }
    if (kind == IP_ANNOT_KIND_INK) {
        IPArray* ink = ipDictGetQuietArray(annot, "InkList");
        int n = ink ? ipArrayGetCount(ink) : 0;
        for (int i = 0; i < n && i < 10000; i++) {
            IPObj* stroke = ipDocResolveValueQuiet(doc, ipArrayGet(ink, i));
            if (stroke && stroke->type == IPOBJ_ARRAY)
                polyline(appearNumbers(doc, stroke->v.array, maxNumbers), false);
        }
    } else if (kind == IP_ANNOT_KIND_LINE) {
        std::vector<float> l = appearNumbers(doc, ipDictGetQuietArray(annot, "L"), 4);
        if (l.size() == 4)
            polyline(l, false);
    } else if (kind == IP_ANNOT_KIND_POLYGON) {
        polyline(appearNumbers(doc, ipDictGetQuietArray(annot, "Vertices"), maxNumbers), true);
    } else if (kind == IP_ANNOT_KIND_CIRCLE) {
        OLKRect r {};
        if (ipAnnotGetRect(annot, &r) == 0) {
            rectNormalise(&r);
            rectInflate(&r, -width / 2, -width / 2);
            IPVisPath* p
                = ipPageAddEllipse(page, &r, nullptr, 0, &stroke, filled ? &fillColour : nullptr, width);
            if (p)
                shapes.push_back(p);
        }
    }
    olkClearError();
    IPVis* first = nullptr;
    IPVis* last = nullptr;
    for (IPVis* v : shapes) {
        v->next = nullptr;
        v->prev = last;
        if (last)
            last->next = v;
        else
            first = v;
        last = v;
    }
    return first;
}

} // namespace

IPVis* ipAnnotItemLoadAppearance(IPPage* page, IPAnnotItem* item, IPDict* annot, int normal, OLKChain* arena,
    const OLKRect* rect, OLKRect* outRect, int userStamp)
{
    if (!page || !page->doc || !annot) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemLoadAppearance: missing argument");
        return nullptr;
    }
    AppearQuietPage quiet(page);
    // Appearance streams are read in the page's context.
    if (!page->parsed) {
        if (ipPageParse(page) && !page->parsed)
            return nullptr;
        olkClearError();
    }
    IPDoc* doc = page->doc;
    int kind = item ? item->kind : ipAnnotGetKind(annot);
    IPObj* ap = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(annot, "AP", -1));
    // A note or stamp whose normal appearance cannot be read (a dictionary
    // of states, a broken stream) is drawn from the program's files instead
    // of being lost; a missing down appearance is the normal one's business.
    bool filesInstead = normal && (kind == IP_ANNOT_KIND_TEXT || kind == IP_ANNOT_KIND_STAMP);
    IPVis* first = nullptr;
    if (ap && ap->type == IPOBJ_DICT) {
        IPObj* s = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap->v.dict, normal ? "N" : "D", -1));
        // A dictionary of states (check boxes and the like) is no drawing.
        if (s && s->type == IPOBJ_STREAM && arena)
            first = ipAnnotParseAppearance(page, s->v.stream, arena);
        if (!first && !filesInstead)
            return nullptr;
        if (!first)
            olkClearError();
    }
    if (first) {
        if (appearIsTextMarkup(kind))
            appearStrokesToFills(first);
        ipVisListUpdateOpacity(first);
        first->prev = nullptr;
        if (kind == IP_ANNOT_KIND_STAMP && rect)
            appearScaleToFit(page, first, *rect);
        if (outRect)
            ipVisListGetSelectableBBox(outRect, first);
        return first;
    }
    if (kind == IP_ANNOT_KIND_STAMP) {
        OLKRect box {};
        IPVis* cached = ipPageGetStampDrawing(item, page, annot, &box, userStamp);
        if (!cached)
            return nullptr;
        // The item takes a copy: its drawing is recoloured and moved on its
        // own, while the cached one serves every stamp of the page.
        IPVis* copy = arena ? ipVisListCopy(page, arena, cached) : cached;
        if (!copy)
            return nullptr;
        if (arena)
            appearAdoptForeign(page, copy);
        copy->prev = nullptr;
        if (outRect)
            *outRect = box;
        return copy;
    }
    if (kind == IP_ANNOT_KIND_TEXT)
        return appearLoadIcon(page, item, annot, normal, arena, outRect);
    if (!arena)
        return nullptr;
    OLKRect own {};
    const OLKRect* where = rect;
    if (!where && ipAnnotGetRect(annot, &own) == 0)
        where = &own;
    olkClearError();
    // The markup drawings come in the annotation's own space already.
    OLKRect drawn {};
    first = where ? ipAnnotCreateVisList(page, item, annot, where, &drawn, arena) : nullptr;
    if (first) {
        if (outRect)
            *outRect = drawn;
        if (!rect) {
            IPMatrix back = {1, 0, 0, 1, where->left, where->bottom};
            if (ipVisListTransform(page, first, nullptr, &back, 1.0f))
                olkClearError();
        }
        return first;
    }
    if (normal) {
        olkClearError();
        first = appearDrawPlainMarkup(page, item, annot, kind, arena);
    }
    if (!first)
        return nullptr;
    first->prev = nullptr;
    if (outRect)
        ipVisListGetSelectableBBox(outRect, first);
    if (rect) {
        // Drawn in page space; the item keeps its drawing relative to its
        // rectangle's corner.
        IPMatrix move = {1, 0, 0, 1, -rect->left, -rect->bottom};
        if (ipVisListTransform(page, first, nullptr, &move, 1.0f))
            olkClearError();
    }
    return first;
}

int ipAnnotItemRebuildAppearance(IPPage* page, IPAnnotItem* item)
{
    if (!page || !item || !item->dict)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemRebuildAppearance: no item");
    OLKChain* old = item->display.list ? item->display.arena : nullptr;
    bool sharedDown = !item->down.list || item->down.list == item->display.list;
    // Reading empties the arena it reads into. The old drawing may still be
    // held (a free-text group being edited wraps it), so when the down
    // drawing is the normal one, the new drawing gets an arena of its own and
    // the old one is kept, as the down drawing's, until the item goes.
    OLKChain* arena = item->display.arena;
    if (!arena || (old && sharedDown))
        arena = olkChainCreate(16 * 1024);
    if (!arena)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Annot Item");
    OLKRect box {};
    IPVis* first = ipAnnotItemLoadAppearance(page, item, item->dict, 1, arena, &item->rect, &box, -1);
    if (!first) {
        if (arena != item->display.arena)
            olkChainFree(arena);
        return olkErrorOr(OLK_E_DOES_NOT_EXIST);
    }
    if (arena != item->display.arena) {
        if (old) {
            if (item->down.arena && item->down.arena != old)
                olkChainFree(item->down.arena);
            item->down.arena = old;
        } else if (item->display.arena && item->display.arena != item->down.arena) {
            olkChainFree(item->display.arena);
        }
        item->display.arena = arena;
    }
    if (sharedDown) {
        item->down.list = first;
        item->down.box = box;
    }
    item->display.list = first;
    item->display.box = box;
    return 0;
}

namespace {

// Reads a stamp file into the slot, moved to the origin and turned for the
// page's rotation.
IPVis* appearLoadStampSlot(IPPage* page, AppearStampSlot& slot, int index, const char* language)
{
    char path[4096];
    if (ipAnnotStampFilePath(index, language, path, sizeof path))
        return nullptr;
    if (!slot.arena)
        slot.arena = olkChainCreate(16384);
    if (!slot.arena)
        return nullptr;
    IPVis* first = ipDocLoadDrawingFromFile(page->doc, path, slot.arena);
    if (!first)
        return nullptr;
    OLKRect r = appearRunRect(first, true);
    IPMatrix toOrigin = {1, 0, 0, 1, -r.left, -r.bottom};
    ipVisListTransform(page, first, nullptr, &toOrigin, 1.0f);
    float w = r.right - r.left;
    float h = r.top - r.bottom;
    IPMatrix turn = {1, 0, 0, 1, 0, 0};
    switch (page->rotationCode) {
    case 1: turn = {0, 1, -1, 0, h, 0}; break;
    case 2: turn = {-1, 0, 0, -1, w, h}; break;
    case 3: turn = {0, -1, 1, 0, 0, w}; break;
    default: break;
    }
    if (page->rotationCode >= 1 && page->rotationCode <= 3)
        ipVisListTransform(page, first, nullptr, &turn, 1.0f);
    slot.drawing = first;
    slot.rect = appearRunRect(first, true);
    slot.path = path;
    slot.source = ipDocFindSourceDoc(page->doc, path);
    return first;
}

IPVis* appearFallbackStamp(IPPage* page, AppearStampCache& cache, OLKRect* slotRect, OLKRect* outRect)
{
    AppearStampSlot& slot = cache.fallback;
    // The fallback must draw something: a language without its own
    // Confidential stamp borrows the English one.
    if (!slot.drawing
        && !appearLoadStampSlot(page, slot, ipAnnotStampIndex("Confidential"), ipAnnotGetStampLanguage()))
        appearLoadStampSlot(page, slot, ipAnnotStampIndex("Confidential"), "EN");
    olkClearError();
    if (slot.drawing) {
        if (slotRect)
            *slotRect = slot.rect;
        if (outRect)
            *outRect = slot.rect;
    }
    return slot.drawing;
}

} // namespace

IPVis* ipPageGetStampDrawing(IPAnnotItem* item, IPPage* page, IPDict* annot, OLKRect* outRect, int userStamp)
{
    (void)item;
    if (!page || !annot)
        return nullptr;
    IPObj* name = ipDocResolveValueQuiet(page->doc, ipDictGetQuietStr(annot, "Name", -1));
    olkClearError();
    // A stamp without a Name is a Draft stamp (the format's default).
    const char* text = name && name->type == IPOBJ_NAME && name->v.name ? name->v.name->text : "Draft";
    OLKRect slotRect;
    return ipPageLoadStamp(page, nullptr, text, &slotRect, outRect, userStamp);
}

IPVis* ipPageLoadStamp(
    IPPage* page, OLKChain* arena, const char* stampName, OLKRect* slotRect, OLKRect* outRect, int userStamp)
{
    (void)arena;
    (void)userStamp;
    if (!page || !page->doc)
        return nullptr;
    AppearQuietPage quiet(page);
    // The cache lives on the page record and goes with it.
    auto* found = static_cast<AppearStampCache*>(page->stampCache);
    if (found && !found->heldBy(page->doc)) {
        ipPageFreeStampCache(page);
        found = nullptr;
    }
    if (!found)
        page->stampCache = found = new AppearStampCache;
    AppearStampCache& cache = *found;
    int index = ipAnnotStampIndex(stampName);
    if (index < 0)
        return appearFallbackStamp(page, cache, slotRect, outRect);
    AppearStampSlot& slot = cache.slots[index];
    if (!slot.drawing && !appearLoadStampSlot(page, slot, index, ipAnnotGetStampLanguage()))
        return appearFallbackStamp(page, cache, slotRect, outRect);
    if (slotRect)
        *slotRect = slot.rect;
    if (outRect)
        *outRect = slot.rect;
    return slot.drawing;
}

void ipPageFreeStampCache(IPPage* page)
{
    if (!page)
        return;
    delete static_cast<AppearStampCache*>(page->stampCache);
    page->stampCache = nullptr;
}

namespace {

int appearPutNumbers(IPDoc* doc, IPDict* dict, const char* key, const float* values, int count, bool integers)
{
    IPArray* array = ipArrayCreate(doc, 0);
    if (!array)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    for (int i = 0; i < count; i++) {
        if (integers)
            ipObjSetInt(static_cast<int>(values[i]), &v);
        else
            ipObjSetReal(values[i], &v);
        if (int rc = ipArrayAppend(array, &v))
            return rc;
    }
    return ipDictPut(dict, ipNameIntern(key), ipObjSetArray(array, &v));
}

} // namespace

int ipAnnotWriteAppearance(IPPage* page, IPDict* annot, const float newColour[3], const float oldColour[3],
    IPVis* drawing, int down, int force, float width, float height)
{
    if (!page || !page->doc || !annot || !newColour || !oldColour)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotWriteAppearance: missing argument");
    IPDoc* doc = page->doc;
    bool same = newColour[0] == oldColour[0] && newColour[1] == oldColour[1] && newColour[2] == oldColour[2];
    if (same && !force)
        return 0;
    if (!same)
        ipAnnotDrawingReplaceColour(drawing, oldColour, newColour);
    if (ipAnnotHasStandardIcon(annot)) {
        // Viewers draw the standard note icons themselves.
        ipDictDelete(annot, ipNameIntern("AP"));
    } else {
        const char* key = down ? "D" : "N";
        IPDict* ap = ipDictGetQuietDict(annot, "AP");
        IPObj v;
        if (!ap) {
            ap = ipDictCreateIndirect(doc);
            if (!ap)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc = ipDictPut(annot, ipNameIntern("AP"), ipObjSetRef(ipDictGetObjRef(ap), &v)))
                return rc;
        }
        IPObj* old = ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap, key, -1));
        IPStream* stream = old && old->type == IPOBJ_STREAM ? old->v.stream : nullptr;
        if (!stream) {
            stream = ipStreamCreate(doc, doc->arena);
            if (!stream || !ipDocNewAppearanceDict(doc, stream, width, height))
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc = ipDictPut(ap, ipNameIntern(key), ipObjSetRef(ipStreamGetObjRef(stream), &v)))
                return rc;
        } else {
            const float box[4] = {0, 0, width, height};
            if (int rc = appearPutNumbers(doc, ipStreamGetDict(stream), "BBox", box, 4, false))
                return rc;
        }
        // The names the content uses go into the form's own resources (a
        // form without any would otherwise name them in the page's).
        IPDict* form = ipStreamGetDict(stream);
        IPDict* resources = ipDictGetQuietDict(form, "Resources");
        olkClearError();
        if (!resources) {
            resources = ipDictCreateIndirect(doc);
            if (!resources)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            if (int rc
                = ipDictPut(form, ipNameIntern("Resources"), ipObjSetRef(ipDictGetObjRef(resources), &v)))
                return rc;
        }
        // The content is written into the stream in place, so an existing
        // appearance keeps its object number.
        if (int rc = ipFormCreateContentStream(page, stream, drawing, nullptr))
            return rc;
        if (int rc = ipResDictFlushTmpRes(resources))
            return rc;
    }
    IPArray* c = ipDictGetQuietArray(annot, "C");
    if (c && ipArrayGetCount(c) > 2) {
        IPObj v;
        for (int i = 0; i < 3; i++)
            if (int rc = ipArrayPut(c, i, ipObjSetReal(newColour[i], &v)))
                return rc;
        return 0;
    }
    const float normal[3] = {1, 1, 0};
    const float pressed[3] = {0, 0, 0};
    return appearPutNumbers(doc, annot, "C", down ? pressed : normal, 3, false);
}

IPDict* ipDocNewAppearanceDict(IPDoc* doc, IPStream* stream, float width, float height)
{
    if (!doc || !stream)
        return nullptr;
    IPDict* dict = ipDictCreate(doc);
    IPDict* resources = ipDictCreateIndirect(doc);
    if (!dict || !resources)
        return nullptr;
    ipStreamSetDict(stream, dict);
    IPObj v;
    if (!ipStreamGetObjRef(stream)) {
        uint32_t ref = 0;
        if (!ipDocAddObj(doc, ipObjSetStream(stream, &v), &ref))
            return nullptr;
    }
    const float box[4] = {0, 0, width, height};
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    IPArray* procSet = ipArrayCreate(doc, 0);
    if (!procSet || appearPutNumbers(doc, dict, "BBox", box, 4, false)
        || ipDictPutNameStr(dict, "Type", "XObject") || ipDictPutNameStr(dict, "Subtype", "Form")
        || ipDictPutIntStr(dict, "FormType", 1) || appearPutNumbers(doc, dict, "Matrix", identity, 6, true)
        || ipArrayAppend(procSet, ipObjSetName("PDF", &v))
        || ipDictPut(resources, ipNameIntern("ProcSet"), ipObjSetArray(procSet, &v))
        || ipDictPut(dict, ipNameIntern("Resources"), ipObjSetRef(ipDictGetObjRef(resources), &v)))
        return nullptr;
    return dict;
}

int ipAnnotItemSetIcon(IPPage* page, IPAnnotItem* item, const char* iconName, const OLKRect* rect, int flag)
{
    (void)flag;
    if (!page || !page->doc || !item || !item->dict || !iconName)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemSetIcon: no item");
    // NM stays: the annotation is the same one with another icon.
    if (int rc = ipDictPutNameStr(item->dict, "Name", iconName))
        return rc;
    item->iconName = iconName;
    if (ipDictFindEntryStr(item->dict, "AP"))
        ipDictDelete(item->dict, ipNameIntern("AP"));
    olkClearError();
    if (item->down.arena && item->down.arena != item->display.arena)
        olkChainFree(item->down.arena);
    olkChainFree(item->display.arena);
    item->display = IPAnnotDrawing {};
    item->down = IPAnnotDrawing {};
    item->display.mark = item->down.mark = -1.0f;
    if (rect)
        item->rect = *rect;
    item->display.arena = olkChainCreate(16 * 1024);
    item->down.arena = olkChainCreate(16 * 1024);
    if (!item->display.arena || !item->down.arena)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Annot Item");
    item->display.list = ipAnnotItemLoadAppearance(
        page, item, item->dict, 1, item->display.arena, &item->rect, &item->display.box, -1);
    item->down.list = ipAnnotItemLoadAppearance(
        page, item, item->dict, 0, item->down.arena, &item->rect, &item->down.box, -1);
    if (!item->down.list) {
        item->down.list = item->display.list;
        item->down.box = item->display.box;
    }
    olkClearError();
    if (item->kind == IP_ANNOT_KIND_TEXT && ipAnnotHasStandardIcon(item->dict)) {
        // A standard note shows its icon at the icon's own size.
        float w, h;
        if (ipAnnotIconBoxSize(ipAnnotGetIconCode(item->dict), &w, &h)) {
            const OLKRect& r = item->rect;
            item->display.box = OLKRect {r.bottom + h, r.left, r.bottom, r.left + w};
            item->down.box = item->display.box;
        }
    }
    item->forceAppearance = 1;
    item->display.dirty = 1;
    return 0;
}

int ipAnnotItemGetIconCode(IPAnnotItem* item)
{
    int index = item ? ipAnnotIconIndex(item->iconName.c_str()) : -1;
    return index < 0 ? 1 : index + 1;
}

int ipAnnotItemGetQuad(IPAnnotItem* item, OLKQuad* quad)
{
    if (!item || !quad)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemGetQuad: no item");
    quadFromRect(quad, &item->rect);
    if (!appearIsTextMarkup(item->kind) || !item->dict)
        return 0;
    IPArray* points = ipDictGetQuietArray(item->dict, "QuadPoints");
    olkClearError();
    if (!points)
        return 0;
    IPDoc* doc = item->dict->owner;
    int count = ipArrayGetCount(points) / 8;
    bool any = false;
    OLKQuad all {};
    for (int q = 0; q < count; q++) {
        float v[8];
        bool ok = true;
        for (int i = 0; i < 8 && ok; i++)
            ok = appearReadNumber(doc, points, q * 8 + i, &v[i]);
        if (!ok)
            continue; // a quad with a non-number is left out
        // Stored upper-left, upper-right, lower-left, lower-right.
        OLKQuad one {{v[4], v[5]}, {v[0], v[1]}, {v[2], v[3]}, {v[6], v[7]}};
        if (!any)
            all = one;
        else
            quadUnion(&all, &all, &one);
        any = true;
    }
    olkClearError();
    if (any)
        *quad = all;
    return 0;
}

int ipAnnotItemGetRect(IPAnnotItem* item, OLKRect* rect)
{
    if (!item || !rect)
        return 0;
    *rect = item->rect;
    return 1;
}

float ipAnnotItemGetOpacity(IPAnnotItem* item)
{
    return item ? item->opacity : 1.0f;
}

int ipAnnotItemSetOpacity(IPAnnotItem* item, float opacity)
{
    if (!item || !item->dict)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemSetOpacity: no item");
    if (!std::isfinite(opacity))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetOpacity: opacity is not a number");
    opacity = std::min(1.0f, std::max(0.0f, opacity));
    item->opacity = opacity;
    IPObj v;
    if (int rc = ipDictPut(item->dict, ipNameIntern("CA"), ipObjSetReal(opacity, &v)))
        return rc;
    item->display.dirty = 1;
    return 0;
}

int ipAnnotItemSetScale(IPAnnotItem* item, float scaleX, float scaleY)
{
    if (!item)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemSetScale: no item");
    if (!std::isfinite(scaleX) || !std::isfinite(scaleY))
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "ipAnnotItemSetScale: scale is not a number");
    item->scaleX = scaleX;
    item->scaleY = scaleY;
    item->display.dirty = 1;
    return 0;
}

int ipAnnotItemGetScale(IPAnnotItem* item, float* scaleX, float* scaleY)
{
    if (scaleX)
        *scaleX = item ? item->scaleX : 1.0f;
    if (scaleY)
        *scaleY = item ? item->scaleY : 1.0f;
    return item ? 0 : OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemGetScale: no item");
}

IPAnnotItem** ipAnnotListGetArray(IPAnnotItem* first, int* count)
{
    int n = 0;
    for (IPAnnotItem* item = first; item; item = item->next)
        n++;
    if (count)
        *count = 0;
    if (n == 0)
        return nullptr;
    auto** array = static_cast<IPAnnotItem**>(malloc(sizeof(IPAnnotItem*) * static_cast<size_t>(n)));
    if (!array) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "ipAnnotListGetArray");
        return nullptr;
    }
    int i = 0;
    for (IPAnnotItem* item = first; item; item = item->next)
        array[i++] = item;
    if (count)
        *count = n;
    return array;
}

int ipAnnotTransformDisplayList(IPPage* page, IPAnnotItem* item, const IPMatrix* m)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "Page missing for ipAnnotTransformDisplayList");
    if (!item || !m)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotTransformDisplayList: no item");
    int rc = ipVisListTransform(page, item->display.list, nullptr, m, 1.0f);
    // A down drawing of its own moves with the normal one.
    if (rc == 0 && item->down.list && item->down.list != item->display.list) {
        rc = ipVisListTransform(page, item->down.list, nullptr, m, 1.0f);
        if (rc == 0)
            ipVisListGetSelectableBBox(&item->down.box, item->down.list);
    }
    bool shared = item->down.list == item->display.list;
    ipAnnotItemRefreshBounds(item);
    if (shared)
        item->down.box = item->display.box;
    return rc;
}

namespace {

// A Multiply-blended transparency form holding one highlight shape: its
// ExtGState gives the blend and the opacity, its form stream is written
// from the shape when the appearance is saved.
IPVis* appearHighlightForm(IPPage* page, IPVis* shape, float opacity)
{
    IPDoc* doc = page->doc;
    auto* form = static_cast<IPVisForm*>(ipVisCreate(page->arena, IP_VIS_FORM_START, nullptr));
    IPDict* gs = ipDictCreate(doc);
    IPDict* group = ipDictCreate(doc);
    IPStream* stream = ipStreamCreate(doc, doc->arena);
    auto** stack = static_cast<IPDict**>(olkChainAlloc(page->arena, sizeof(IPDict*)));
    if (!form || !gs || !group || !stream || !stack)
        return nullptr;
    IPObj v;
    if (ipDictPutNameStr(gs, "Type", "ExtGState") || ipDictPutNameStr(gs, "BM", "Multiply")
        || ipDictPut(gs, ipNameIntern("CA"), ipObjSetReal(opacity, &v))
        || ipDictPut(gs, ipNameIntern("ca"), ipObjSetReal(opacity, &v))
        || ipDictPutNameStr(group, "S", "Transparency") || ipDictPutNameStr(group, "CS", "DeviceRGB"))
        return nullptr;
    // The form's dictionary: the writer gives it its box, matrix and
    // resources when the shape is written.
    IPDict* dict = ipDictCreate(doc);
    if (!dict || ipDictPutNameStr(dict, "Type", "XObject") || ipDictPutNameStr(dict, "Subtype", "Form")
        || ipDictPut(dict, ipNameIntern("Group"), ipObjSetDict(group, &v)))
        return nullptr;
    ipStreamSetDict(stream, dict);
    stack[0] = gs;
    form->extGStates = stack;
    form->extGStateTop = 0;
    form->blendMode = IP_BLEND_MULTIPLY;
    form->opacity = opacity;
    form->opacitySet = 1;
    form->formOpacity = opacity;
    form->form = stream;
    form->formRef = ipStreamGetObjRef(stream);
    form->formModified = 1;
    form->firstChild = shape;
    shape->prev = form;
    shape->next = nullptr;
    ipGroupComputeQuad(form, 0);
    return form;
}

} // namespace

IPVis* ipPageDrawHighlight(
    IPPage* page, const OLKQuad* quads, int count, const IPGState* state, int arrows, float opacity)
{
    (void)arrows; // a closed highlight shape has no ends to draw arrows on
    if (!page || !page->doc || !page->arena || !quads || count <= 0) {
        OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipPageDrawHighlight: nothing to draw");
        return nullptr;
    }
    if (!std::isfinite(opacity))
        opacity = 1.0f;
    opacity = std::min(1.0f, std::max(0.0f, opacity));
    IPVis* first = nullptr;
    IPVis* last = nullptr;
    for (int i = 0; i < count; i++) {
        const OLKQuad& q = quads[i];
        const OLKPoint points[5] = {q.ll, q.lr, q.ur, q.ul, q.ll};
        OLKRect box {};
        IPVisPath* shape = ipPageAddPolygon(
            page, points, 5, &box, nullptr, state, 0, nullptr, nullptr, state ? state->lineWidth : 1.0f, 1);
        IPVis* form = shape ? appearHighlightForm(page, shape, i == 0 ? opacity : 1.0f) : nullptr;
        if (!form) {
            olkErrorOr(OLK_E_OUT_OF_MEMORY);
            return nullptr;
        }
        if (last) {
            last->next = form;
            form->prev = last;
        } else {
            first = form;
            form->prev = nullptr;
        }
        last = form;
    }
    return first;
}
