// Drawings of markup annotations that carry no appearance stream, and the
// free-text annotation's text written as its appearance.
#include "ipannotappearance.h"
#include "ipannotdrawscope.h"

#include "global/core/diag.h"
#include "ipcolour.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipobjarray.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipselect.h"
#include "ipvisual.h"
#include "ipfont.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipinteractiveform.h"
#include "ipnametree.h"
#include "ipstring.h"
#include "global/text/utils.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <cmath>
#include <vector>

namespace {

// A zig-zag never has more corners than this, however long a hostile quad is,
// and a drawing takes at most so many quads.
constexpr int kMarkupMaxZigZag = 2000;
constexpr int kMarkupMaxQuads = 4096;
constexpr int kMarkupMaxZigZagTotal = 100000;

float markupNumber(IPDoc* doc, IPObj* v, float fallback)
{
    float out = fallback;
    IPObj* r = ipDocResolveValueQuiet(doc, v);
    if (!r || ipObjToReal(&out, r) || !std::isfinite(out))
        return fallback;
    return out;
}

// C or IC as an RGB colour: one number is grey, three RGB, four CMYK; false
// when the entry is absent or holds no colour.
bool markupColour(IPDoc* doc, IPDict* annot, const char* key, IPColour* out)
{
    IPArray* a = ipDictGetQuietArray(annot, key);
    int n = a ? ipArrayGetCount(a) : 0;
    if (n != 1 && n != 3 && n != 4)
        return false;
    float c[4] = {0, 0, 0, 0};
    for (int i = 0; i < n; i++)
        c[i] = std::clamp(markupNumber(doc, ipArrayGet(a, i), 0), 0.0f, 1.0f);
    float rgb[3];
    if (n == 1) {
        rgb[0] = rgb[1] = rgb[2] = c[0];
    } else if (n == 3) {
        rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
    } else {
        for (int i = 0; i < 3; i++)
            rgb[i] = 1.0f - std::min(1.0f, c[i] + c[3]);
    }
    ipColourReset(out);
    out->family = IP_COLOUR_DEVICE_RGB;
    out->count = 3;
    for (int i = 0; i < 3; i++)
        out->components[i] = rgb[i];
    return true;
}

// BS W first, then the third item of Border; 1 when neither says.
float markupBorderWidth(IPDoc* doc, IPDict* annot)
{
    float w = 1;
    if (IPDict* bs = ipDictGetQuietDict(annot, "BS")) {
        if (IPObj* v = ipDictGetQuietStr(bs, "W", -1))
            w = markupNumber(doc, v, 1);
    } else if (IPArray* border = ipDictGetQuietArray(annot, "Border")) {
        if (ipArrayGetCount(border) >= 3)
            w = markupNumber(doc, ipArrayGet(border, 2), 1);
    }
    return std::clamp(w, 0.0f, 100.0f);
}

// RD: the drawing's inset from the rectangle, each side kept so that some
// of the rectangle remains.
OLKRect markupInnerRect(IPDoc* doc, IPDict* annot, const OLKRect& r)
{
    OLKRect in = r;
    IPArray* rd = ipDictGetQuietArray(annot, "RD");
    if (!rd || ipArrayGetCount(rd) != 4)
        return in;
    float d[4];
    for (int i = 0; i < 4; i++)
        d[i] = std::max(0.0f, markupNumber(doc, ipArrayGet(rd, i), 0));
    float w = r.right - r.left, h = r.top - r.bottom;
    if (d[0] + d[2] < w && d[1] + d[3] < h) {
        in.left += d[0];
        in.bottom += d[1];
        in.right -= d[2];
        in.top -= d[3];
    }
    return in;
}

// A text-markup quad: lower-left, upper-left, upper-right, lower-right.
struct MarkupQuad {
    OLKPoint ll, ul, ur, lr;
};

std::vector<MarkupQuad> markupQuads(IPDoc* doc, IPDict* annot, const OLKRect& r)
{
    std::vector<MarkupQuad> quads;
    IPArray* qp = ipDictGetQuietArray(annot, "QuadPoints");
    int n = qp ? std::min(ipArrayGetCount(qp) / 8, kMarkupMaxQuads) : 0;
    for (int q = 0; q < n; q++) {
        float v[8];
        bool ok = true;
        for (int i = 0; i < 8; i++) {
            v[i] = markupNumber(doc, ipArrayGet(qp, q * 8 + i), NAN);
            ok = ok && std::isfinite(v[i]);
        }
        if (!ok)
            continue;
        // Points outside the rectangle are drawn on its edge: an appearance
        // shows nothing outside its box anyway.
        for (int i = 0; i < 8; i += 2) {
            v[i] = std::clamp(v[i], r.left, r.right);
            v[i + 1] = std::clamp(v[i + 1], r.bottom, r.top);
        }
        // x1 y1 x2 y2 are the top edge, x3 y3 x4 y4 the base.
        quads.push_back({{v[4], v[5]}, {v[0], v[1]}, {v[2], v[3]}, {v[6], v[7]}});
    }
    if (quads.empty())
        quads.push_back({{r.left, r.bottom}, {r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}});
    return quads;
}

OLKPoint markupLerp(const OLKPoint& a, const OLKPoint& b, float t)
{
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}


// Shapes made unlinked, chained here as siblings.
struct MarkupChain {
    IPVis* first = nullptr;
    IPVis* last = nullptr;
    OLKRect box {};
    bool failed = false;

    void add(IPVisPath* p)
    {
        if (!p) {
            failed = true;
            return;
        }
        IPVis* v = p;
        v->prev = last;
        v->next = nullptr;
        v->parent = nullptr;
        if (last)
            last->next = v;
        else
            first = v;
        last = v;
        if (v == first) {
            box = v->bbox;
        } else {
            box.left = std::min(box.left, v->bbox.left);
            box.bottom = std::min(box.bottom, v->bbox.bottom);
            box.right = std::max(box.right, v->bbox.right);
            box.top = std::max(box.top, v->bbox.top);
        }
    }
};

void markupDrawSquare(IPPage* page, IPDict* annot, const OLKRect& rect, const IPColour& stroke, float width,
    MarkupChain& out)
{
    IPColour interior {};
    bool filled = markupColour(page->doc, annot, "IC", &interior);
    OLKRect r = markupInnerRect(page->doc, annot, rect);
    // The stroke stays inside the rectangle.
    float half = std::min(width / 2, std::min(r.right - r.left, r.top - r.bottom) / 4);
    r.left += half;
    r.bottom += half;
    r.right -= half;
    r.top -= half;
    bool stroked = width > 0;
    if (!stroked && !filled)
        return;
    out.add(ipPageAddRectangle(
        page, &r, nullptr, nullptr, 0, stroked ? &stroke : nullptr, filled ? &interior : nullptr, width));
}

void markupDrawCaret(IPPage* page, IPDict* annot, const OLKRect& rect, const IPColour& colour, MarkupChain& out)
{
    OLKRect r = markupInnerRect(page->doc, annot, rect);
    float cx = (r.left + r.right) / 2;
    float h = r.top - r.bottom;
    // A wedge whose flanks bend in, drawn as a filled polygon.
    const OLKPoint pts[] = {{r.left, r.bottom}, {cx - (cx - r.left) * 0.35f, r.bottom + h * 0.55f}, {cx, r.top},
        {cx + (r.right - cx) * 0.35f, r.bottom + h * 0.55f}, {r.right, r.bottom}};
    out.add(ipPageAddPolygon(page, pts, 5, nullptr, nullptr, nullptr, 0, nullptr, &colour, 0, 1));
}

void markupDrawLines(IPPage* page, IPDict* annot, int kind, const OLKRect& rect, const IPColour& colour,
    float width, MarkupChain& out)
{
    if (width <= 0)
        width = 1;
    int cornersLeft = kMarkupMaxZigZagTotal;
    for (const MarkupQuad& q : markupQuads(page->doc, annot, rect)) {
        float hx = q.ul.x - q.ll.x, hy = q.ul.y - q.ll.y;
        float height = std::hypot(hx, hy);
        float length = std::hypot(q.lr.x - q.ll.x, q.lr.y - q.ll.y);
        // A quad flattened to a point or a line has nothing to mark.
        if (!(height > 0.001f) || !(length > 0.001f))
            continue;
        // Across the quad, from its base towards its top, as a fraction.
        float w = std::min(width, height / 2);
        float up = w / 2 / height;
        if (kind == IP_ANNOT_KIND_STRIKEOUT) {
            OLKPoint a = markupLerp(q.ll, q.ul, 0.5f), b = markupLerp(q.lr, q.ur, 0.5f);
            out.add(ipPageAddLine(page, &a, &b, nullptr, 0, &colour, nullptr, w));
        } else if (kind == IP_ANNOT_KIND_UNDERLINE) {
            OLKPoint a = markupLerp(q.ll, q.ul, up), b = markupLerp(q.lr, q.ur, up);
            out.add(ipPageAddLine(page, &a, &b, nullptr, 0, &colour, nullptr, w));
        } else {
            // Squiggly: a zig-zag in the lower part of the quad, its teeth as
            // wide as they are high.
            float amp = std::max(height / 6, w);
            float hi = std::min(up + amp / height, 0.5f);
            int steps = std::clamp(static_cast<int>(length / amp), 2, kMarkupMaxZigZag);
            if (cornersLeft < steps + 1)
                return;
            cornersLeft -= steps + 1;
            std::vector<OLKPoint> pts;
            pts.reserve(steps + 1);
            // The ends stay half a line width inside the quad.
            float margin = length > 2 * w ? w / 2 / length : 0;
            for (int i = 0; i <= steps; i++) {
                float t = margin + (1 - 2 * margin) * static_cast<float>(i) / steps;
                OLKPoint base = markupLerp(q.ll, q.lr, t), top = markupLerp(q.ul, q.ur, t);
                pts.push_back(markupLerp(base, top, i % 2 ? hi : up));
            }
            out.add(ipPageAddPolygon(page, pts.data(), static_cast<int>(pts.size()), nullptr, nullptr, nullptr, 0,
                &colour, nullptr, w, 0));
        }
        if (out.failed)
            return;
    }
}

} // namespace

IPVis* ipAnnotDrawMarkup(
    IPPage* page, IPAnnotItem* item, IPDict* annot, const OLKRect* rect, OLKRect* outRect, OLKChain* arena)
{
    if (!page || !annot || !rect || !arena)
        return nullptr;
    int kind = item ? item->kind : ipAnnotGetKind(annot);
    if (kind != IP_ANNOT_KIND_SQUARE && kind != IP_ANNOT_KIND_STRIKEOUT && kind != IP_ANNOT_KIND_UNDERLINE
        && kind != IP_ANNOT_KIND_CARET && kind != IP_ANNOT_KIND_SQUIGGLY)
        return nullptr;
    OLKRect r = *rect;
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.bottom > r.top)
        std::swap(r.bottom, r.top);
    if (!std::isfinite(r.left) || !std::isfinite(r.right) || !std::isfinite(r.bottom) || !std::isfinite(r.top))
        return nullptr;
    IPColour colour {};
    if (!markupColour(page->doc, annot, "C", &colour)) {
        ipColourReset(&colour);
        colour.family = IP_COLOUR_DEVICE_RGB;
        colour.count = 3;
    }
    float width = markupBorderWidth(page->doc, annot);

    MarkupChain chain;
    {
        IPAnnotDrawScope keep(page, arena);
        if (kind == IP_ANNOT_KIND_SQUARE)
            markupDrawSquare(page, annot, r, colour, width, chain);
        else if (kind == IP_ANNOT_KIND_CARET)
            markupDrawCaret(page, annot, r, colour, chain);
        else
            markupDrawLines(page, annot, kind, r, colour, width, chain);
    }
    if (chain.failed || !chain.first)
        return nullptr;
    if (outRect)
        *outRect = chain.box;
    return chain.first;
}

namespace {

// A number as DA writes it: C locale, at most three decimals, no trailing
// zeros (1 for 1.0, 0.5 for 0.5).
std::string markupDANumber(float value)
{
    char buf[64];
    if (!std::isfinite(value))
        value = 0;
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 3);
    std::string out(buf, res.ptr);
    if (out.find('.') != std::string::npos) {
        while (!out.empty() && out.back() == '0')
            out.pop_back();
        if (!out.empty() && out.back() == '.')
            out.pop_back();
    }
    if (out == "-0")
        out = "0";
    return out;
}

// The font's name as the appearance's resources and DA use it: the base
// font name without a subset tag.
std::string markupFontName(IPFont* font)
{
    IPObj* base = font && font->dict ? ipDictGetQuietStr(font->dict, "BaseFont", IPOBJ_NAME) : nullptr;
    const char* name = base && base->v.name ? olkStripSubsetTag(base->v.name->text) : nullptr;
    return name && *name ? name : "Helv";
}

const IPVisText* markupFirstText(IPVis* first)
{
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT)
            return static_cast<const IPVisText*>(v);
    return nullptr;
}

// DA: "/<name> <size> Tf <r> <g> <b> rg " with the name written as a PDF
// name, so spaces and delimiters in a font's name are escaped.
int markupWriteDA(IPDict* annot, const std::string& fontName, float size, const float rgb[3])
{
    // The formatted name starts with its "/"; 770 bytes hold any name.
    char name[800];
    szFormatName(fontName.c_str(), name, sizeof name);
    int whole = std::isfinite(size) ? static_cast<int>(std::lround(std::clamp(size, 0.0f, 10000.0f))) : 12;
    std::string da = std::string(name) + " " + std::to_string(whole) + " Tf " + markupDANumber(rgb[0]) + " "
        + markupDANumber(rgb[1]) + " " + markupDANumber(rgb[2]) + " rg ";
    IPString* str = ipStringCreate(annot->arena, da.data(), static_cast<int>(da.size()));
    if (!str)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    IPObj v;
    return ipDictPut(annot, ipNameIntern("DA"), ipObjSetString(str, &v));
}

} // namespace

int ipAnnotItemSetFreeText(IPPage* page, IPVis* group, IPAnnotItem* item, const char16_t* text, IPFont* font)
{
    if (!page || !page->doc || !item || !item->dict)
        return OLK_SET_ERROR(OLK_E_MISSING_ARGUMENTS, "ipAnnotItemSetFreeText: missing argument");
    IPDoc* doc = page->doc;
    IPVis* lines = nullptr;
    if (group && group->kind == IP_VIS_GROUP)
        lines = static_cast<IPVisGroup*>(group)->firstChild;
    const IPVisText* firstText = markupFirstText(lines);
    if (!font && firstText)
        font = static_cast<IPFont*>(firstText->font);
    std::string fontName = markupFontName(font);
    // Read before the rebuild below, which may empty the arena the lines
    // were drawn in.
    float size = firstText ? firstText->tfSize : 12.0f;
    // The group's lines lie in the annotation's own space; the stream is
    // written in page space with a Matrix that takes it back.
    if (int rc = ipFieldWriteAppearance(
            doc, page, item->dict, &item->rect, lines, font, font ? fontName.c_str() : nullptr, 0, 1))
        return rc;
    // The drawing read back is what the view shows from now on; a drawing
    // that cannot be read leaves the item's old one, the entries still stand.
    if (ipAnnotItemRebuildAppearance(page, item))
        olkClearError();
    if (int rc = ipAnnotSetText(doc, item->dict, nullptr, text ? text : u"", "Contents"))
        return rc;
    if (int rc = markupWriteDA(item->dict, fontName, size, item->colour))
        return rc;
    if (!ipDictGetQuietStr(item->dict, "DS", -1))
        if (int rc = ipFreeTextAnnotWriteDS(page, item, nullptr))
            return rc;
    for (const char* key : {"RC", "IT"})
        if (int rc = ipAnnotDeleteKey(item->dict, key))
            return rc;
    ipPageSetEdited(page);
    return 0;
}

IPVis* ipPageMakeFreeTextGroup(IPPage* page, IPAnnotItem* item)
{
    if (!page || !item || !item->display.list) {
        OLK_SET_ERROR_RAW(OLK_E_DOES_NOT_EXIST, "No Existing contents stream for Free Text Annot");
        return nullptr;
    }
    IPVisGroup* group = ipGroupCreate(page, IP_GROUP_SELECT, item->display.list, nullptr);
    if (!group) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Free Text group");
        return nullptr;
    }
    if (int rc = ipPageAppendVisObj(page, group)) {
        (void)rc;
        return nullptr;
    }
    return group;
}

IPFont* ipAnnotItemGetAppearanceFont(IPPage* page, IPAnnotItem* item)
{
    if (!page || !page->doc || !item || !item->dict)
        return nullptr;
    // AP as a dictionary (or, oddly, a stream's dictionary), then its N the same way.
    auto dictOf = [](IPObj* v) -> IPDict* {
        if (!v)
            return nullptr;
        if (v->type == IPOBJ_DICT)
            return v->v.dict;
        if (v->type == IPOBJ_STREAM)
            return ipStreamGetDict(v->v.stream);
        return nullptr;
    };
    IPDict* ap = dictOf(ipDictGetQuietStr(item->dict, "AP", -1));
    IPDict* normal = ap ? dictOf(ipDictGetQuietStr(ap, "N", -1)) : nullptr;
    IPDict* resources = normal ? ipDictGetQuietDict(normal, "Resources") : nullptr;
    IPDict* fonts = resources ? ipDictGetQuietDict(resources, "Font") : nullptr;
    IPDictEntry* first = fonts ? ipDictFirstEntry(fonts) : nullptr;
    IPObj* value = first ? ipDocResolveValueQuiet(page->doc, ipDictEntryGetValue(first)) : nullptr;
    if (!value || value->type != IPOBJ_DICT)
        return nullptr;
    return ipDocGetFont(page->doc, value->v.dict, nullptr);
}
