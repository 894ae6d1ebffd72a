// The field box at a click: the smallest drawn box or rule under the point,
// narrowed by vertical rules, or an underscore run, or a text box already
// marked as a field box.
#include "ipfieldbox.h"

#include "global/core/diag.h"
#include "global/core/olkerrors.h"
#include "global/text/istr.h"
#include "ipfont.h"
#include "ipfpath.h"
#include "ippage.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kFieldBoxUnderscore = 0x5F;
// A page of absurd content cannot keep the narrowing going for long: every
// change makes the box narrower, and this bounds the passes all the same.
constexpr int kFieldBoxMaxPasses = 1000;

bool fieldBoxIsText(const IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT;
}

// The galley (text box) a text object sits in, or NULL.
IPVis* fieldBoxGalleyOf(const IPVis* v)
{
    int depth = 0;
    for (IPVis* p = ipVisGetParent(v); p && depth < 10000; p = ipVisGetParent(p), depth++) {
        if (ipVisIsGalley(p))
            return p;
    }
    return nullptr;
}

OLKRect fieldBoxGalleyRect(IPVis* galley)
{
    OLKRect r;
    ipTLGalleyGetRect(galley, &r);
    return rectNormalised(&r);
}

float fieldBoxWidth(const OLKRect& r)
{
    return r.right - r.left;
}

float fieldBoxHeight(const OLKRect& r)
{
    return r.top - r.bottom;
}

// The area two rectangles share (0 when they do not).
float fieldBoxOverlapArea(const OLKRect& a, const OLKRect& b)
{
    float w = std::min(a.right, b.right) - std::max(a.left, b.left);
    float h = std::min(a.top, b.top) - std::max(a.bottom, b.bottom);
    return w > 0 && h > 0 ? w * h : 0;
}

// The characters of a text object that stand for something (placeholders
// skipped), counted.
int fieldBoxRealCount(const IPVis* text)
{
    const CharRecord* r = ipTextGetFirstRecord(text);
    int n = ipTextGetNumChars(text), real = 0;
    for (int i = 0; r && i < n; i++)
        real += ipTextCharIsPlaceholder(&r[i]) ? 0 : 1;
    return real;
}

// A text object of one character that is white space.
bool fieldBoxIsSingleSpace(const IPVis* text)
{
    const CharRecord* r = ipTextGetFirstRecord(text);
    int n = ipTextGetNumChars(text);
    if (!r || n != 1)
        return false;
    return r[0].unicode <= 32 || r[0].unicode == 0xFFFE || r[0].unicode == 0xA0;
}

IPVis* fieldBoxNextText(const IPVis* v)
{
    for (IPVis* n = ipVisGetNextInTree(v); n; n = ipVisGetNextInTree(n))
        if (fieldBoxIsText(n))
            return n;
    return nullptr;
}

IPVis* fieldBoxPrevText(const IPVis* v)
{
    for (IPVis* p = ipVisGetPrevInTree(v); p && p->kind != IP_VIS_HEAD; p = ipVisGetPrevInTree(p))
        if (fieldBoxIsText(p))
            return p;
    return nullptr;
}

bool fieldBoxFontUnusable(const IPVis* text)
{
    IPFont* font = ipTextGetFont(text);
    return font && (ipFontGetTypeFlags(font) & IP_FONT_UNUSABLE);
}

// Whether an object may join an underscore run.
bool fieldBoxJoinsRun(const IPVis* text)
{
    return ipTextIsUnderscores(text) || fieldBoxFontUnusable(text);
}

bool fieldBoxAdjacent(const IPVis* a, const IPVis* b, int rotation)
{
    float gap = 0;
    return ipTextIsAdjacent(a, b, rotation, &gap) && gap <= 1;
}

// One vertical segment of a path, for the narrowing.
struct FieldBoxRule {
    float x, low, high;
};

// The vertical straight segments of a path: runs of a move-to followed by
// line-tos; anything else breaks the run.
void fieldBoxVerticalSegments(const IPVisPath* path, std::vector<FieldBoxRule>* out)
{
    bool open = false;
    OLKPoint at {0, 0};
    int count = 0;
    for (const IPPathSegment* s = path->segments; s && count < IP_PATH_WALK_LIMIT; s = s->next, count++) {
        if (!ipPathSegmentUsable(s)) {
            open = false;
            continue;
        }
        int kind = IP_SEG_KIND(s->header);
        if (kind == IP_SEG_MOVETO) {
            at = ipPathSegmentPoint(s, 0);
            open = true;
        } else if (kind == IP_SEG_LINETO && open) {
            OLKPoint p = ipPathSegmentPoint(s, 0);
            if (std::fabs(p.x - at.x) <= 0.0005f && std::isfinite(p.x) && std::isfinite(p.y)
                && std::isfinite(at.y))
                out->push_back(FieldBoxRule {at.x, std::min(at.y, p.y), std::max(at.y, p.y)});
            at = p;
        } else {
            open = false;
        }
    }
}

// The underscore run's box: the union of its quads moved up by 4 in their
// own upright frame.
OLKRect fieldBoxRaisedRun(IPVis* first, IPVis* last)
{
    OLKQuad q = *ipVisGetQuad(first);
    for (IPVis* v = first; v && v != last;) {
        v = ipVisGetNextInTree(v);
        if (fieldBoxIsText(v)) {
            OLKQuad u;
            quadUnion(&u, &q, ipVisGetQuad(v));
            q = u;
        }
    }
    double a = quadGetAngle(&q) * M_PI / 180.0;
    float dx = static_cast<float>(-4.0 * std::sin(a)), dy = static_cast<float>(4.0 * std::cos(a));
    quadTranslate(&q, dx, dy);
    OLKRect r;
    quadGetBounds(&r, &q);
    return r;
}

} // namespace

int rectCatchesPoint(OLKRect* rect, const OLKPoint* point, float g)
{
    if (!rect || !point)
        return 0;
    OLKRect copy = rectNormalised(rect);
    if (!rectIsFinite(&copy))
        return 0;
    if (rectContainsPoint(&copy, point)) {
        *rect = copy;
        return 1;
    }
    // A horizontal rule stands for the line a value is written on: it
    // catches clicks in the height of a line of text above it.
    if (fieldBoxWidth(copy) > 35 && fieldBoxHeight(copy) < 2) {
        copy.top = copy.bottom + g;
        if (rectContainsPoint(&copy, point)) {
            *rect = copy;
            return 1;
        }
    }
    return 0;
}

int ipTextIsUnderscores(const IPVis* text)
{
    if (!fieldBoxIsText(text))
        return 0;
    const CharRecord* r = ipTextGetFirstRecord(text);
    int n = ipTextGetNumChars(text), seen = 0;
    for (int i = 0; r && i < n; i++) {
        if (ipTextCharIsPlaceholder(&r[i]))
            continue;
        if (r[i].unicode != kFieldBoxUnderscore)
            return 0;
        seen++;
    }
    return seen > 0;
}

int ipTextIsolateUnderscores(IPPage* page, IPVis* text)
{
    if (!page || !fieldBoxIsText(text))
        return 0;
    IPFont* font = ipTextGetFont(text);
    int code = font ? ipFontUnicodeToCode(font, kFieldBoxUnderscore) : kFieldBoxUnderscore;
    olkClearError();
    if (code < 0 || code == 0xFFFE)
        return 0;
    const CharRecord* r = ipTextGetFirstRecord(text);
    int n = ipTextGetNumChars(text), first = -1;
    for (int i = 0; r && i < n; i++) {
        if (r[i].code == code && !ipTextCharIsPlaceholder(&r[i])) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return 0;
    IPVis* piece = text;
    if (first > 0) {
        IPVis* after = ipVisGetNext(text);
        if (ipTextSplit(page, text, first) != 0)
            return 0;
        piece = ipVisGetNext(text);
        if (!piece || piece == after)
            return 0;
    }
    r = ipTextGetFirstRecord(piece);
    n = ipTextGetNumChars(piece);
    int k = 0;
    while (r && k < n && r[k].code == code && !ipTextCharIsPlaceholder(&r[k]))
        k++;
    if (k > 0 && k < n && ipTextSplit(page, piece, k) != 0)
        return 0;
    return 1;
}

int ipPageFindUnderscoreRun(IPPage* page, IPVis* text, const OLKPoint* point, OLKRect* out)
{
    if (!page || !fieldBoxIsText(text) || !point || !out)
        return 0;
    OLKRect box = rectNormalised(ipVisGetBBox(text));
    if (!rectContainsPoint(&box, point))
        return 0;
    IPVis* hit = text;
    if (ipTextGetNumChars(text) > 1) {
        IPVis* stop = ipVisGetNext(text);
        if (!ipTextIsolateUnderscores(page, text))
            return 0;
        hit = nullptr;
        for (IPVis* v = text; v && v != stop; v = ipVisGetNext(v)) {
            OLKRect r = rectNormalised(ipVisGetBBox(v));
            if (fieldBoxIsText(v) && rectContainsPoint(&r, point)) {
                hit = v;
                break;
            }
        }
        if (!hit)
            return 0;
    }
    if (!ipTextIsUnderscores(hit))
        return 0;
    int rotation = page->rotationCode;
    IPVis* first = hit;
    IPVis* last = hit;
    // Forwards: each following text object joins while it is underscores
    // lying right after the run.
    for (IPVis* n = fieldBoxNextText(last); n; n = fieldBoxNextText(last)) {
        if (ipTextGetNumChars(n) > 1)
            ipTextIsolateUnderscores(page, n);
        if (!fieldBoxJoinsRun(n) || !fieldBoxAdjacent(last, n, rotation))
            break;
        last = n;
    }
    // Backwards: a preceding object is split first, so that the piece next to
    // the run is what is tested.
    for (IPVis* p = fieldBoxPrevText(first); p; p = fieldBoxPrevText(first)) {
        if (ipTextGetNumChars(p) > 1 && ipTextIsolateUnderscores(page, p))
            p = fieldBoxPrevText(first);
        if (!p || !fieldBoxJoinsRun(p) || !fieldBoxAdjacent(p, first, rotation))
            break;
        first = p;
    }
    *out = fieldBoxRaisedRun(first, last);
    return 1;
}

void ipPageNarrowBoxByRules(IPPage* page, const OLKPoint* point, OLKRect* box)
{
    if (!page || !point || !box)
        return;
    float startHeight = fieldBoxHeight(*box);
    // Narrowing moves only the box's sides, so the rules that may split it
    // (long enough, across its height) are found once.
    std::vector<FieldBoxRule> rules, found;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextSibling(v)) {
        if (v->kind != IP_VIS_PATH)
            continue;
        OLKRect r = rectNormalised(ipVisGetBBox(v));
        float overlap = std::min(r.top, box->top) - std::max(r.bottom, box->bottom);
        if (!(overlap >= startHeight / 3))
            continue;
        found.clear();
        fieldBoxVerticalSegments(static_cast<const IPVisPath*>(v), &found);
        for (const FieldBoxRule& s : found) {
            float length = s.high - s.low;
            if (length >= 4 && length >= startHeight / 2 && s.high > box->bottom && s.low < box->top)
                rules.push_back(s);
        }
    }
    for (int pass = 0; pass < kFieldBoxMaxPasses; pass++) {
        bool changed = false;
        for (const FieldBoxRule& s : rules) {
            if (!(s.x > box->left && s.x < box->right))
                continue;
            OLKRect left = *box, right = *box;
            left.right = s.x;
            right.left = s.x;
            if (rectContainsPoint(&left, point)) {
                *box = left;
                changed = true;
            } else if (rectContainsPoint(&right, point)) {
                *box = right;
                changed = true;
            }
        }
        if (!changed)
            break;
    }
}

int ipPageFindFieldBox(IPPage* page, const OLKPoint* point, OLKRect* out, int* textField, int* checkBox,
    float fontSize, int preferCheckBox)
{
    if (textField)
        *textField = 0;
    if (checkBox)
        *checkBox = 0;
    if (!page || !point || !out || !std::isfinite(point->x) || !std::isfinite(point->y))
        return 0;
    OLKRect crop = rectNormalised(&page->cropBox);
    if (!rectContainsPoint(&crop, point))
        return 0;
    // The page is one on view: its objects have been read.
    IPVis* firstVis = ipPageGetFirstVis(page);
    if (!firstVis)
        return 0;
    float g = fontSize > 0 && std::isfinite(fontSize) ? 1.4f * fontSize : 14.0f;
    float cropArea = rectArea(&crop);

    // The smallest thing drawn under the point.
    IPVis* candidate = nullptr;
    OLKRect best {0, 0, 0, 0};
    float bestArea = 1000000;
    for (IPVis* v = firstVis; v; v = ipVisGetNextInTree(v)) {
        if (ipVisIsGalley(v)) {
            OLKRect r = fieldBoxGalleyRect(v);
            if (ipTLGalleyGetTextPlus(v) && rectCatchesPoint(&r, point, g)) {
                *out = r;
                if (checkBox)
                    *checkBox = ipTLGalleyGetCheckBox(v) ? 1 : 0;
                return 1;
            }
            continue;
        }
        if (v->kind == IP_VIS_PATH) {
            if (ipVisIsGuide(v))
                continue;
            int count = 0;
            OLKRect* rects = ipPathComputeBBoxes(static_cast<const IPVisPath*>(v), &count);
            for (int i = 0; i < count; i++) {
                OLKRect r = rects[i];
                if (rectCatchesPoint(&r, point, g) && rectArea(&r) < bestArea) {
                    bestArea = rectArea(&r);
                    best = r;
                    candidate = v;
                }
            }
            std::free(rects);
            continue;
        }
        if (v->kind != IP_VIS_TEXT && v->kind != IP_VIS_IMAGE && v->kind != IP_VIS_INLINE_IMAGE)
            continue;
        OLKRect r = *ipVisGetBBox(v);
        if (!rectCatchesPoint(&r, point, g))
            continue;
        if (v->kind != IP_VIS_TEXT && !(rectArea(&r) < 0.5f * cropArea))
            continue;
        if (rectArea(&r) < bestArea) {
            bestArea = rectArea(&r);
            best = r;
            candidate = v;
        }
    }
    if (!candidate)
        return 0;
    if (fieldBoxIsText(candidate)) {
        IPVis* galley = fieldBoxGalleyOf(candidate);
        if (galley && ipTLGalleyGetTextPlus(galley)) {
            *out = fieldBoxGalleyRect(galley);
            return 1;
        }
    }

    OLKRect box = best;
    ipPageNarrowBoxByRules(page, point, &box);

    // Text in the box: a text box marked as a field box gives its own box;
    // anything else written there must be underscores to write on.
    for (IPVis* v = ipPageGetFirstVis(page); v; v = ipVisGetNextInTree(v)) {
        if (!fieldBoxIsText(v) || fieldBoxRealCount(v) == 0)
            continue;
        OLKRect r = rectNormalised(ipVisGetBBox(v));
        float own = rectArea(&r);
        if (!(own > 0) || fieldBoxOverlapArea(r, box) < 0.4f * own)
            continue;
        IPVis* galley = fieldBoxGalleyOf(v);
        if (galley && ipTLGalleyGetTextPlus(galley)) {
            box = fieldBoxGalleyRect(galley);
            break;
        }
        if (!galley && fieldBoxIsSingleSpace(v))
            continue;
        // The run is looked for from the object under the point; the object
        // found here may only be a label beside it.
        IPVis* at = v;
        OLKRect atBox = r;
        if (!rectContainsPoint(&atBox, point)) {
            at = nullptr;
            for (IPVis* w = v; w; w = ipVisGetNextInTree(w)) {
                OLKRect wr = rectNormalised(ipVisGetBBox(w));
                if (fieldBoxIsText(w) && fieldBoxOverlapArea(wr, box) >= 0.4f * rectArea(&wr)
                    && rectContainsPoint(&wr, point)) {
                    at = w;
                    break;
                }
            }
        }
        OLKRect run;
        if (!at || !ipPageFindUnderscoreRun(page, at, point, &run))
            return 0;
        *out = run;
        if (textField)
            *textField = 1;
        return 1;
    }

    if (candidate->kind == IP_VIS_PATH) {
        float h = fieldBoxHeight(box), w = fieldBoxWidth(box);
        if (w < g / 1.5f || h < g * 0.5f)
            return 0;
        OLKRect own = rectNormalised(ipVisGetBBox(candidate));
        float ow = fieldBoxWidth(own), oh = fieldBoxHeight(own);
        if (ow > oh) {
            if (textField)
                *textField = 1;
        } else if ((std::fabs(ow - oh) <= 2 && ow < g * 1.2f) || preferCheckBox) {
            if (checkBox)
                *checkBox = 1;
            *out = own;
            return 1;
        } else if (std::fabs(w - h) <= 2 && w < g * 1.2f) {
            if (checkBox)
                *checkBox = 1;
            *out = box;
            return 1;
        }
    }
    rectInflate(&box, -1, -1);
    *out = box;
    return 1;
}
