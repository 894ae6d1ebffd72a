// The annotation pass: each annotation's normal appearance drawn over the
// page content in the annotation's rectangle.

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipannotappearance.h"
#include "ipdoc.h"
#include "ipfannot.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipobjarray.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ipresdict.h"
#include "ipsettings.h"
#include "ipvisual.h"
#include "ripprivate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// Annotation flags (/F) that decide whether a drawing shows.
constexpr uint32_t kRipAnnotHidden = 1u << 1;
constexpr uint32_t kRipAnnotPrint = 1u << 2;
constexpr uint32_t kRipAnnotNoView = 1u << 5;

uint32_t ripAnnotsFlags(IPDict* dict)
{
    IPObj* f = dict ? ipDocResolveValueQuiet(ipDictGetDoc(dict), ipDictGetQuietStr(dict, "F", -1)) : nullptr;
    return f && f->type == IPOBJ_INT ? static_cast<uint32_t>(f->v.i) : 0;
}

// The normal appearance stream of an annotation, or NULL (none, or a
// dictionary of states).
IPStream* ripAnnotsNormalStream(IPDoc* doc, IPDict* dict)
{
    IPObj* ap = dict ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, "AP", -1)) : nullptr;
    IPObj* n = ap && ap->type == IPOBJ_DICT ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(ap->v.dict, "N", -1)) : nullptr;
    return n && n->type == IPOBJ_STREAM ? n->v.stream : nullptr;
}

bool ripAnnotsNumbers(IPDoc* doc, IPDict* dict, const char* key, float* out, int count)
{
    IPObj* a = dict ? ipDocResolveValueQuiet(doc, ipDictGetQuietStr(dict, key, -1)) : nullptr;
    if (!a || a->type != IPOBJ_ARRAY || ipArrayGetCount(a->v.array) < count)
        return false;
    for (int i = 0; i < count; i++)
        if (ipObjToReal(&out[i], ipDocResolveValueQuiet(doc, ipArrayGet(a->v.array, i))) || !std::isfinite(out[i]))
            return false;
    return true;
}

// The matrix from the item's drawing to the page. A drawing starts at its
// own origin (a form's drawing at the corner of its box) and is moved to the
// rectangle's lower-left corner, scaled by the item's scale factors first. A
// drawing read from an appearance stream whose box differs in size from the
// rectangle is stretched to fill it, as PDF places forms: moving it by the
// corner alone would draw it at the box's size.
IPMatrix ripAnnotsPlacement(IPDoc* doc, IPAnnotItem* item)
{
    OLKRect r = item->rect;
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.bottom > r.top)
        std::swap(r.bottom, r.top);
    float sx = 1, sy = 1;
    if (std::fabs(item->scaleX) >= 0.0005f && std::fabs(item->scaleY) >= 0.0005f) {
        sx = item->scaleX;
        sy = item->scaleY;
    }
    IPMatrix m {sx, 0, 0, sy, r.left, r.bottom};
    // Stamps are fitted when read; a changed drawing is already the item's own.
    OLKRect box;
    if (item->kind == IP_ANNOT_KIND_STAMP || item->display.dirty
        || !ripAppearanceBox(doc, ripAnnotsNormalStream(doc, item->dict), &box))
        return m;
    float fx = (r.right - r.left) / (box.right - box.left), fy = (r.top - r.bottom) / (box.top - box.bottom);
    // A rectangle within a hundredth of the box keeps the drawing's size.
    if (std::fabs(fx - 1) < 0.01f && std::fabs(fy - 1) < 0.01f)
        return m;
    if (!(fx > 0) || !(fy > 0) || !std::isfinite(fx) || !std::isfinite(fy) || fx > 1e4f || fy > 1e4f)
        return m;
    m.a = sx * fx;
    m.d = sy * fy;
    return m;
}

// Whether the drawing is one group already composited in Multiply.
bool ripAnnotsMultiplied(IPVis* first)
{
    return first && !first->next && ipVisGetType(first) == IP_VIS_GROUP && ipVisGetBlendMode(first) == IP_BLEND_MULTIPLY;
}

// Draws one item's normal drawing.
int ripAnnotsDrawItem(RipRenderer* job, RipRenderContext* context, IPAnnotItem* item)
{
    IPVis* first = item->display.list;
    if (!first)
        return 0;
    IPPage* page = context->page;
    // Shading and pattern colours of the drawing are readied as the page's are.
    if (int rc = ripPrepareVisList(job, &first, 0))
        return rc;
    item->display.list = first;
    // A highlight darkens what lies under it; the item's opacity applies to
    // its drawing as a whole. Both come from a form group made around the
    // drawing for this draw only: the item keeps its drawing as it was.
    bool multiply = item->kind == IP_ANNOT_KIND_HIGHLIGHT && !ripAnnotsMultiplied(first);
    float opacity = std::isfinite(item->opacity) ? std::min(1.0f, std::max(0.0f, item->opacity)) : 1.0f;
    IPVis* wrapper = nullptr;
    IPVis* firstPrev = first->prev;
    if (multiply || opacity < 0.9995f) {
        wrapper = ipVisCreate(nullptr, IP_VIS_FORM_START, nullptr);
        if (!wrapper)
            return olkGetError();
        auto* g = static_cast<IPVisGroup*>(wrapper);
        g->firstChild = first;
        first->prev = wrapper;
        ipGroupComputeQuad(wrapper, 0);
        wrapper->opacity = opacity;
        wrapper->opacitySet = 1;
        wrapper->blendMode = multiply ? IP_BLEND_MULTIPLY : IP_BLEND_NORMAL;
    }
    IPStream* stream = ripAnnotsNormalStream(ipPageGetDoc(page), item->dict);
    IPDict* resources = stream ? ipDictGetQuietDict(ipStreamGetDict(stream), "Resources") : nullptr;
    bool pushed = resources && ipPagePushResources(page, resources) == 0;
    olkClearError();
    IPMatrix saved = job->pageMatrix, placement = ripAnnotsPlacement(ipPageGetDoc(page), item);
    ipMatrixMultiply(&job->pageMatrix, &placement, &saved);
    int savedAppearance = job->inAppearance;
    job->inAppearance = 1;
    int showOutlines = ipGetShowOutlines();
    ipSetShowOutlines(0);
    // A drawing read from the stream is clipped to the stream's box; one made
    // or changed here (stamps fitted when read, edited drawings) is the
    // item's own and is not.
    OLKRect box;
    // The drawing was read with its box's corner at its origin.
    bool clipped = stream && item->kind != IP_ANNOT_KIND_STAMP && !item->display.dirty
        && ripAppearanceBox(ipPageGetDoc(page), stream, &box);
    olkClearError();
    if (clipped)
        box = OLKRect {box.top - box.bottom, 0, 0, box.right - box.left};
    int rc = ripRenderAppearanceList(job, wrapper ? wrapper : first, clipped ? &box : nullptr);
    ipSetShowOutlines(showOutlines);
    job->inAppearance = savedAppearance;
    job->pageMatrix = saved;
    job->opacity = 1.0f;
    if (pushed)
        ipPagePopResources(page);
    ipVisListFreeImageData(page, first, ipPageGetDoc(page));
    if (wrapper) {
        first->prev = firstPrev;
        std::free(wrapper);
    }
    return rc;
}

} // namespace

// The box of an appearance stream in the space its drawing was read in:
// BBox through Matrix. False when the stream has no usable BBox.
bool ripAppearanceBox(IPDoc* doc, IPStream* stream, OLKRect* out)
{
    IPDict* d = stream ? ipStreamGetDict(stream) : nullptr;
    float b[4], m[6] = {1, 0, 0, 1, 0, 0};
    if (!ripAnnotsNumbers(doc, d, "BBox", b, 4))
        return false;
    if (!ripAnnotsNumbers(doc, d, "Matrix", m, 6)) {
        olkClearError();
        m[0] = m[3] = 1;
        m[1] = m[2] = m[4] = m[5] = 0;
    }
    float xs[4] = {b[0], b[2], b[2], b[0]}, ys[4] = {b[1], b[1], b[3], b[3]};
    float l = 0, r = 0, lo = 0, hi = 0;
    for (int k = 0; k < 4; k++) {
        float x = m[0] * xs[k] + m[2] * ys[k] + m[4], y = m[1] * xs[k] + m[3] * ys[k] + m[5];
        l = k ? std::min(l, x) : x;
        r = k ? std::max(r, x) : x;
        lo = k ? std::min(lo, y) : y;
        hi = k ? std::max(hi, y) : y;
    }
    out->left = l;
    out->bottom = lo;
    out->right = r;
    out->top = hi;
    return r - l > 1e-3f && hi - lo > 1e-3f;
}


int ripRenderAppearanceList(RipRenderer* job, IPVis* first, const OLKRect* box)
{
    if (box) {
        if (int rc = job->context->callbacks.clipSave(job))
            return rc;
        ripClipNarrow(job, box);
    }
    int rc = ripRenderVisList(job, first, 0);
    if (box) {
        int restore = job->context->callbacks.clipRestore(job);
        if (!rc)
            rc = restore;
    }
    return rc;
}

bool ripAnnotIsDrawn(int kind, uint32_t flags, uint32_t exportMode, uint32_t printing)
{
    // Links, popups and widgets have no drawing of their own here (widgets
    // are form fields, drawn by their own pass); a note shows as the view's
    // note object, so only an export draws its icon.
    if (kind <= 0 || kind == RIP_ANNOT_LINK || kind == RIP_ANNOT_POPUP || kind == RIP_ANNOT_WIDGET)
        return false;
    if (kind == RIP_ANNOT_NOTE && !exportMode)
        return false;
    if (flags & kRipAnnotHidden)
        return false;
    // No-view keeps an annotation off the screen and out of image files
    // but not off paper; a printout holds only what asks to be printed.
    if (printing)
        return (flags & kRipAnnotPrint) != 0;
    return !(flags & kRipAnnotNoView);
}

int ripRenderAnnotations(RipRenderer* job, RipRenderContext* context)
{
    if (!job || !context || !context->page)
        return 0;
    IPAnnotItem* items = ipPageGetAnnotItems(context->page);
    // Items that cannot be read are left out of the list; the page draws on.
    olkClearError();
    uint8_t showClipPaths = job->showClipPaths;
    job->showClipPaths = 0;
    int rc = 0;
    // The list is in Annots order, and a later annotation paints over an
    // earlier one, as every viewer draws them.
    for (IPAnnotItem* item = items; item && !rc; item = ipAnnotItemGetNext(item)) {
        if (!item || !ripAnnotIsDrawn(item->kind, ripAnnotsFlags(item->dict), job->exportMode, job->printing))
            continue;
        rc = ripAnnotsDrawItem(job, context, item);
    }
    job->showClipPaths = showClipPaths;
    return rc;
}
