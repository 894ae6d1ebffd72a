// Borders and backgrounds, opacity, locking, grouping and pattern-fill
// transforms of the selected objects, with their undo steps.
#include "ipselectappearance.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipfstream.h"
#include "ipgroup.h"
#include "ipgstate.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipparsecontext.h"
#include "ippattern.h"
#include "ipvisual.h"
#include "ipvisualpriv.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ipvis;

namespace {

constexpr float kOpacityTolerance = 0.0005f;

// The page of the selection's entries, when it is the page asked for.
IPPage* loadedPage(IPSelect* sel, int pageIndex)
{
    IPPage* page = sel && sel->page && sel->page->pageIndex == pageIndex ? sel->page : nullptr;
    if (!page)
        OLK_ERROR_OR(OLK_E_NO_SUCH_OBJECT, "Page %d is not loaded", pageIndex);
    return page;
}

// The selected objects in slot order (empty slots left out).
std::vector<IPVis*> entriesOf(const IPSelect* sel)
{
    std::vector<IPVis*> out;
    for (int32_t i = 0; sel && i < sel->objectsLength; i++) {
        if (sel->objects[i])
            out.push_back(sel->objects[i]);
    }
    return out;
}

// Keeps the page's group clean-up (galleys released when a group leaves the
// page) off while objects are only moved or wrapped.
struct GroupCleanupOff {
    IPPage* page;
    uint8_t saved;
    explicit GroupCleanupOff(IPPage* p)
        : page(p)
        , saved(p->galleyRelease)
    {
        page->galleyRelease = 0;
    }
    ~GroupCleanupOff() { page->galleyRelease = saved; }
};

int putName(IPDict* dict, const char* key, const char* value)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetName(value, &v));
}

int putInt(IPDict* dict, const char* key, int value)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetInt(value, &v));
}

int putReal(IPDict* dict, const char* key, float value)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetReal(value, &v));
}

int putBool(IPDict* dict, const char* key, int value)
{
    IPObj v;
    return ipDictPut(dict, ipNameIntern(key), ipObjSetBool(value, &v));
}

// ---------------------------------------------------------------------------
// Border groups

bool hasBorder(const IPVisGroup* g)
{
    return dictInt(g->groupDict, "Border", -1) == 1;
}

bool hasBackground(const IPVisGroup* g)
{
    return dictInt(g->groupDict, "Background", -1) == 2;
}

IPVisGroup* borderGroupOf(IPVis* vis)
{
    if (ipVisIsBorderGroup(vis))
        return asGroup(vis);
    IPVis* parent = vis ? ipVisGetParent(vis) : nullptr;
    return ipVisIsBorderGroup(parent) ? asGroup(parent) : nullptr;
}

IPVis* contentOf(IPVisGroup* g)
{
    IPVis* first = g ? g->firstChild : nullptr;
    return first && hasBackground(g) && first->kind == IP_VIS_PATH && first->next ? first->next : first;
}

IPVisPath* borderPathOf(IPVisGroup* g)
{
    IPVis* last = g && hasBorder(g) && g->firstChild ? ipVisGetLastSibling(g->firstChild) : nullptr;
    return last && last != contentOf(g) ? asPath(last) : nullptr;
}

IPVisPath* backgroundPathOf(IPVisGroup* g)
{
    IPVis* first = g && hasBackground(g) ? g->firstChild : nullptr;
    return first && first != contentOf(g) ? asPath(first) : nullptr;
}

// The object in a new Border group in its place; NULL with the error.
IPVisGroup* wrapInBorderGroup(IPPage* page, IPVis* vis)
{
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_BORDER, nullptr, nullptr);
    IPDict* dict = g ? ipDictCreate(page->doc) : nullptr;
    if (!dict || putName(dict, "Type", "Border")) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Border group");
        return nullptr;
    }
    g->groupDict = dict;
    g->layer = vis->layer;
    replaceRun(page, vis, vis->next, g);
    g->firstChild = vis;
    vis->prev = g;
    ipGroupComputeQuad(g, 0);
    ipDocReplaceSelected(page->doc, vis, g);
    return g;
}

// The group's children take its place; the selection follows to the content.
IPVis* dissolveBorderGroup(IPPage* page, IPVisGroup* g)
{
    IPVis* content = contentOf(g);
    ipGroupDissolve(g);
    ipPageUpdateLastVisObj(page);
    ipDocReplaceSelected(page->doc, g, content);
    return content;
}

// Takes the border (which 1) or the background (2) off; a group left with
// its content alone is dissolved. The object that stands in the group's
// place afterwards (the group, or the content).
IPVis* removePart(IPPage* page, IPVisGroup* g, int which)
{
    IPVisPath* part = which == 1 ? borderPathOf(g) : backgroundPathOf(g);
    bool other = which == 1 ? hasBackground(g) : hasBorder(g);
    if (!(which == 1 ? hasBorder(g) : hasBackground(g)))
        return g;
    if (part)
        ipPageRemoveVis(page, part);
    ipDictDelete(g->groupDict, ipNameIntern(which == 1 ? "Border" : "Background"));
    olkClearError();
    ipPageSetEdited(page);
    if (!other)
        return dissolveBorderGroup(page, g);
    ipGroupComputeQuad(g, 0);
    return g;
}

// The content's quad grown by d on every side in its own rotation.
OLKQuad grownQuad(const OLKQuad& q, float d)
{
    double angle = quadGetAngle(&q);
    OLKQuad turned = q;
    ipQuadRotateAbout(&turned, -angle, 0, 0);
    OLKRect r;
    quadGetBounds(&r, &turned);
    r.left -= d;
    r.bottom -= d;
    r.right += d;
    r.top += d;
    OLKQuad out;
    quadFromRect(&out, &r);
    ipQuadRotateAbout(&out, angle, 0, 0);
    return out;
}

IPVisPath* makePart(IPPage* page, const OLKQuad& q, bool border, float width, const IPColour* colour)
{
    // Border: ll ul ur lr; background: ll lr ur ul; both closed on their first point.
    const OLKPoint pts[5] = {q.ll, border ? q.ul : q.lr, q.ur, border ? q.lr : q.ul, q.ll};
    IPColour none;
    std::memset(&none, 0, sizeof none);
    IPVisPath* p = ipPageAddPolygon(page, pts, 5, nullptr, nullptr, nullptr, 0, border ? colour : &none,
        border ? &none : colour, border ? width : 0, 1);
    if (!p) {
        OLK_ERROR_OR(OLK_E_INVALID_DATA, "Cannot draw the border");
        return nullptr;
    }
    p->lineJoin = 0;
    return p;
}

// One object's border (which 1) or background (2); the object that takes its
// selection slot, or NULL with the error. Objects it does not apply to come
// back unchanged.
IPVis* applyPart(IPSelect* sel, IPPage* page, IPVis* vis, int which, const IPGState* style, int white, bool record)
{
    if (ipVisIsGuide(vis) || ipVisIsClipPath(vis) || !(ipVisIsSelectable(vis) || ipVisIsSelectableGroup(vis)))
        return vis;
    if (record && ipSelectUndoSaveBorder(sel, page, vis, which))
        return nullptr;
    IPVisGroup* g = borderGroupOf(vis);
    IPVis* content = g ? contentOf(g) : vis;
    if (g) {
        IPVis* stands = removePart(page, g, which);
        if (stands != g)
            g = nullptr;
    }
    if (!g && !(g = wrapInBorderGroup(page, content)))
        return nullptr;
    // The border is stroked outside the content in the style's width and
    // stroke colour (black without one); the background fills the content's
    // quad in white or black.
    bool border = which == 1;
    float width = 0;
    OLKQuad quad = content->quad;
    IPColour colour;
    ipColourReset(&colour);
    if (border) {
        width = style ? style->lineWidth : 1.0f;
        if (!std::isfinite(width) || width < 0)
            width = 1.0f;
        if (style && style->stroke.family)
            colour = style->stroke;
        quad = grownQuad(content->quad, width / 2);
    } else {
        colour.components[0] = white ? 1.0f : 0.0f;
    }
    IPVisPath* p = makePart(page, quad, border, width, &colour);
    if (!p)
        return nullptr;
    p->layer = g->layer;
    if (border)
        ipGroupAppendChild(g, p);
    else
        ipGroupPrependChild(g, p);
    if (putInt(g->groupDict, border ? "Border" : "Background", border ? 1 : 2))
        return nullptr;
    ipGroupComputeQuad(g, 0);
    ipPageSetEdited(page);
    return g;
}

bool takesBackground(IPVis* vis)
{
    if (ipVisIsGalley(vis))
        return true;
    IPVisGroup* g = ipVisIsBorderGroup(vis) ? asGroup(vis) : nullptr;
    return g && (hasBackground(g) || ipVisIsGalley(contentOf(g)));
}

// Set border / set background over the selection.
int applyToSelection(IPSelect* sel, int pageIndex, int which, const IPGState* style, int white)
{
    if (!sel || sel->count == 0)
        return 0;
    IPPage* page = loadedPage(sel, pageIndex);
    if (!page)
        return olkGetError();
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    IPSelectUndoGroup group(sel, "border/background");
    GroupCleanupOff cleanup(page);
    for (IPVis* v : entriesOf(sel)) {
        if (which == 2 && !takesBackground(v))
            continue;
        IPVis* made = applyPart(sel, page, v, which, style, white, true);
        if (!made)
            return olkErrorOr(OLK_E_INVALID_DATA);
        if (made != v)
            ipDocReplaceSelected(sel->doc, v, made);
    }
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return 0;
}

// ---------------------------------------------------------------------------
// Opacity

struct OpacityTally {
    bool any = false;
    bool differ = false;
    bool emptyGroup = false;
    float value = 1.0f;
    void add(IPVis* v)
    {
        float o = ipVisComputeOpacity(v);
        if (any && std::fabs(o - value) >= kOpacityTolerance)
            differ = true;
        if (!any)
            value = o;
        any = true;
    }
};

bool countsForOpacity(IPVis* v)
{
    int k = kindOf(v);
    if (k == IP_GROUP_FORM || k == IP_GROUP_SHADE)
        return true;
    if (k >= 0 || !ipVisIsSelectable(v) || ipVisIsClipOnlyPath(v))
        return false;
    IPVisPath* p = asPath(v);
    return !p || p->paintOp != IP_PAINT_NONE;
}

bool lookedInto(int kind)
{
    return kind == IP_GROUP_SELECT || kind == IP_GROUP_CLIP || kind == IP_GROUP_TEXT;
}

void tallyInside(IPVis* group, OpacityTally& t)
{
    for (IPVis* c = ipGroupGetFirstChild(group); c; c = c->next) {
        int k = kindOf(c);
        if (lookedInto(k))
            tallyInside(c, t);
        else if (k >= 0 && k != IP_GROUP_FORM && k != IP_GROUP_SHADE)
            continue;
        else if (!ipVisIsClipPath(c) && countsForOpacity(c))
            t.add(c);
    }
}

bool withinOpacity(const IPObj* ca, float opacity, float* out)
{
    if (!ca || (ca->type != IPOBJ_REAL && ca->type != IPOBJ_INT))
        return false;
    float v = ca->type == IPOBJ_REAL ? ca->v.r : static_cast<float>(ca->v.i);
    if (out)
        *out = v;
    return std::fabs(v - opacity) < kOpacityTolerance;
}

int appendToGStateList(IPPage* page, IPDict* dict)
{
    size_t n = static_cast<size_t>(page->gstateListCount);
    auto* grown = static_cast<IPDict**>(olkmalloc(sizeof(IPDict*) * (n + 1), "ipPageGetOpacityExtGState"));
    if (!grown)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (n)
        std::memcpy(grown, page->gstateList, sizeof(IPDict*) * n);
    grown[n] = dict;
    std::free(page->gstateList);
    page->gstateList = grown;
    page->gstateListCount = static_cast<int32_t>(n + 1);
    return 0;
}

const char* blendName(int blend)
{
    switch (blend) {
    case IP_BLEND_MULTIPLY: return "Multiply";
    case IP_BLEND_DARKEN: return "Darken";
    case IP_BLEND_SCREEN: return "Screen";
    case IP_BLEND_LIGHTEN: return "Lighten";
    case 6: return "SoftLight";
    case 7: return "HardLight";
    default: return "Normal";
    }
}

// A Form group's form becomes a transparency group.
int makeTransparencyGroup(IPPage* page, IPVisForm* form)
{
    IPDict* dict = form->form ? ipStreamGetDict(form->form) : nullptr;
    if (!dict)
        return 0;
    IPDict* group = ipDictGetQuietDict(dict, "Group");
    olkClearError();
    if (!group) {
        group = ipDictCreateIndirect(page->doc);
        IPObj ref;
        if (!group || ipDictPut(dict, ipNameIntern("Group"), ipObjSetRef(group->ownRef, &ref)))
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    }
    for (int rc : {putBool(group, "I", 0), putBool(group, "K", 0), putName(group, "S", "Transparency"),
             putName(group, "Type", "Group")}) {
        if (rc)
            return rc;
    }
    form->formModified = 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Grouping

// The outermost ancestors of the selected objects in drawing order, each once.
std::vector<IPVis*> topLevelUnits(IPSelect* sel, IPPage* page)
{
    ipPageSetParents(page);
    std::vector<IPVis*> units;
    for (IPVis* v : entriesOf(sel)) {
        while (v->parent)
            v = v->parent;
        units.push_back(v);
    }
    std::sort(units.begin(), units.end());
    units.erase(std::unique(units.begin(), units.end()), units.end());
    ipPageNumberVis(page);
    std::sort(units.begin(), units.end(), [](IPVis* a, IPVis* b) { return a->ordinal < b->ordinal; });
    return units;
}

// Selects the pickable objects of a run (clip paths left out), looking into Clip groups.
int selectRun(IPSelect* sel, IPPage* page, IPVis* first, IPVis* stop)
{
    for (IPVis* v = first; v && v != stop; v = v->next) {
        if (ipVisIsClipGroup(v)) {
            if (int rc = selectRun(sel, page, ipGroupGetFirstChild(v), nullptr))
                return rc;
            continue;
        }
        if (ipSelectIsPickable(page, v) && !ipVisIsClipPath(v) && !v->noDraw && !ipVisIsGuide(v)) {
            if (int rc = ipSelectAddDirect(sel, page, v))
                return rc;
        }
    }
    return 0;
}

// Kind 7 records: a dissolved group (0), or a group grouping made, which
// undo takes out of the page again.
constexpr uint32_t kMadeByGrouping = 1;
int saveGroupStep(IPSelect* sel, IPPage* page, IPVis* group, uint32_t made);

// Kind 50 records: the old border's width (-1 none) and colour, whether a
// background was there and whether it was white.
struct BorderMemo {
    IPColour stroke;
    float width;
    int hadBackground;
    int white;
};

} // namespace

// ---------------------------------------------------------------------------
// Borders and backgrounds

int ipVisIsBorderGroup(const IPVis* vis)
{
    return kindOf(vis) == IP_GROUP_BORDER ? 1 : 0;
}

IPColour* ipBorderGroupGetBorderColour(IPVis* group)
{
    IPVisPath* p = ipVisIsBorderGroup(group) ? borderPathOf(asGroup(group)) : nullptr;
    return p ? &p->strokeColour : nullptr;
}

IPColour* ipBorderGroupGetBackgroundColour(IPVis* group)
{
    IPVisPath* p = ipVisIsBorderGroup(group) ? backgroundPathOf(asGroup(group)) : nullptr;
    return p ? &p->fillColour : nullptr;
}

int ipSelectSetBorder(IPSelect* sel, int pageIndex, const IPGState* style)
{
    return applyToSelection(sel, pageIndex, 1, style, 0);
}

int ipSelectSetBackground(IPSelect* sel, int pageIndex, int white)
{
    return applyToSelection(sel, pageIndex, 2, nullptr, white);
}

int ipSelectRemoveBorder(IPSelect* sel, int pageIndex, int which)
{
    IPPage* page = loadedPage(sel, pageIndex);
    if (!page)
        return olkGetError();
    GroupCleanupOff cleanup(page);
    for (IPVis* v : entriesOf(sel)) {
        IPVisGroup* g = ipVisIsGuide(v) ? nullptr : borderGroupOf(v);
        if (g)
            removePart(page, g, which == 2 ? 2 : 1);
    }
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return 0;
}

int ipSelectAllHaveBorder(IPSelect* sel, int pageIndex)
{
    if (!loadedPage(sel, pageIndex))
        return 0;
    std::vector<IPVis*> all = entriesOf(sel);
    for (IPVis* v : all) {
        IPVisGroup* g = borderGroupOf(v);
        if (!g || !hasBorder(g))
            return 0;
    }
    return all.empty() ? 0 : 1;
}

int ipSelectNoneHasBorder(IPSelect* sel, int pageIndex)
{
    if (!loadedPage(sel, pageIndex))
        return 1;
    for (IPVis* v : entriesOf(sel)) {
        IPVisGroup* g = borderGroupOf(v);
        if (g && hasBorder(g))
            return 0;
    }
    return 1;
}

float ipSelectGetBorderWidth(IPSelect* sel, int pageIndex)
{
    if (!loadedPage(sel, pageIndex))
        return -1;
    float width = -1;
    bool first = true;
    for (IPVis* v : entriesOf(sel)) {
        IPVisPath* p = borderPathOf(borderGroupOf(v));
        if (!p)
            return -1;
        if (!first && std::fabs(p->lineWidth - width) >= kOpacityTolerance)
            return -1;
        width = p->lineWidth;
        first = false;
    }
    return width;
}

const IPColour* ipSelectGetBackgroundColour(IPSelect* sel, int pageIndex, int* has)
{
    if (has)
        *has = 0;
    if (!loadedPage(sel, pageIndex))
        return nullptr;
    const IPColour* found = nullptr;
    bool mixed = false;
    for (IPVis* v : entriesOf(sel)) {
        if (ipVisIsGalley(v))
            mixed = true;
        IPVisPath* p = backgroundPathOf(borderGroupOf(v));
        if (!p)
            continue;
        if (has)
            *has = 1;
        if (found && ipColourCompare(found, &p->fillColour) != 0)
            mixed = true;
        found = &p->fillColour;
    }
    return mixed ? nullptr : found;
}

int ipBorderGroupRebuild(IPPage* page, IPVis* vis)
{
    IPVisGroup* g = page ? borderGroupOf(vis) : nullptr;
    if (!g)
        return 0;
    bool border = hasBorder(g), background = hasBackground(g);
    IPColour stroke, fill;
    ipColourReset(&stroke);
    ipColourReset(&fill);
    fill.components[0] = 1.0f;
    if (IPVisPath* p = borderPathOf(g))
        stroke = p->strokeColour;
    if (IPVisPath* p = backgroundPathOf(g))
        fill = p->fillColour;
    IPVis* content = contentOf(g);
    GroupCleanupOff cleanup(page);
    IPVis* stands = removePart(page, g, 1);
    if (stands == g)
        stands = removePart(page, g, 2);
    IPVis* at = content;
    if (border) {
        IPGState style;
        ipGStateInit(&style, nullptr);
        style.stroke = stroke;
        if (!(at = applyPart(nullptr, page, at, 1, &style, 0, false)))
            return olkErrorOr(OLK_E_INVALID_DATA);
    }
    if (background) {
        int white = !(fill.family == IP_COLOUR_DEVICE_GRAY && fill.components[0] == 0);
        if (!applyPart(nullptr, page, at, 2, nullptr, white, false))
            return olkErrorOr(OLK_E_INVALID_DATA);
    }
    ipPageUpdateLastVisObj(page);
    return 0;
}

// ---------------------------------------------------------------------------
// Opacity

int ipVisHasOpacity(const IPVis* vis)
{
    int k = kindOf(vis);
    if (k == IP_GROUP_FORM || k == IP_GROUP_SHADE)
        return 1;
    return k < 0 && ipVisIsSelectable(vis) && !ipVisIsClipOnlyPath(vis) ? 1 : 0;
}

int ipVisOpacityDiffers(IPVis* a, IPVis* b)
{
    return std::fabs(ipVisComputeOpacity(a) - ipVisComputeOpacity(b)) >= kOpacityTolerance ? 1 : 0;
}

int ipVisSetOpacity(IPPage* page, IPVis* vis, float opacity)
{
    if (!page || !vis)
        return 0;
    if (!std::isfinite(opacity) || opacity < 0 || opacity > 1)
        return OLK_SET_ERROR(OLK_E_RANGE, "Opacity %g out of range", static_cast<double>(opacity));
    int k = kindOf(vis);
    if (k == IP_GROUP_FORM || k == IP_GROUP_SHADE) {
        vis->opacity = opacity;
        vis->opacitySet = 1;
        IPVisGroup* g = asGroup(vis);
        if (k == IP_GROUP_FORM && g->recordCode == IP_VIS_FORM_START)
            return makeTransparencyGroup(page, static_cast<IPVisForm*>(g));
        return 0;
    }
    if (k >= 0) {
        for (IPVis* c = ipGroupGetFirstChild(vis); c; c = c->next) {
            if (int rc = ipVisSetOpacity(page, c, opacity))
                return rc;
        }
        return 0;
    }
    if (ipVisIsSelectable(vis) && !ipVisIsClipOnlyPath(vis)) {
        vis->opacity = opacity;
        vis->opacitySet = 1;
    }
    return 0;
}

int ipSelectSetOpacity(IPSelect* sel, int pageIndex, float opacity)
{
    if (!sel || sel->count == 0)
        return 0;
    IPPage* page = loadedPage(sel, pageIndex);
    if (!page)
        return olkGetError();
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    IPSelectUndoGroup group(sel, "set opacity");
    for (IPVis* v : entriesOf(sel)) {
        if (int rc = ipSelectUndoSaveOpacity(sel, page, v, "set opacity"))
            return rc;
        if (int rc = ipVisSetOpacity(page, v, opacity))
            return rc;
    }
    ipPageSetEdited(page);
    return 0;
}

float ipSelectGetOpacity(IPSelect* sel, int pageIndex)
{
    if (!loadedPage(sel, pageIndex)) {
        olkClearError();
        return -1;
    }
    OpacityTally all;
    for (IPVis* v : entriesOf(sel)) {
        int k = kindOf(v);
        if (lookedInto(k) || k == IP_GROUP_BORDER) {
            OpacityTally inside;
            tallyInside(v, inside);
            if (!inside.any) {
                all.emptyGroup = true;
                continue;
            }
            if (all.any && std::fabs(inside.value - all.value) >= kOpacityTolerance)
                all.differ = true;
            all.differ |= inside.differ;
            if (!all.any)
                all.value = inside.value;
            all.any = true;
        } else if (countsForOpacity(v)) {
            all.add(v);
        }
    }
    if (!all.any)
        return all.emptyGroup ? 1.0f : -1.0f;
    return all.differ || all.emptyGroup ? 1.0f : all.value;
}

IPDict* ipDocCreateOpacityExtGState(IPPage* page, int blend, float opacity)
{
    IPDict* dict = page && page->doc ? ipDictCreateIndirect(page->doc) : nullptr;
    if (!dict) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Opacity ExtGState");
        return nullptr;
    }
    for (int rc : {putBool(dict, "AIS", 1), putBool(dict, "SA", 1), putBool(dict, "OP", 0), putBool(dict, "op", 0),
             putInt(dict, "OPM", 1), putName(dict, "SMask", "None"), putName(dict, "Type", "ExtGState"),
             putReal(dict, "CA", opacity), putReal(dict, "ca", opacity), putName(dict, "BM", blendName(blend))}) {
        if (rc)
            return nullptr;
    }
    return dict;
}

IPDict* ipPageGetOpacityExtGState(IPPage* page, IPDict* templ, float opacity)
{
    if (!page || !page->doc)
        return nullptr;
    auto** list = static_cast<IPDict**>(page->gstateList);
    IPDict* wanted = ipDictCreate(page->doc);
    if (!wanted || (templ && ipDictCopyEntries(wanted, templ)) || putReal(wanted, "CA", opacity)
        || putReal(wanted, "ca", opacity)) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Opacity ExtGState");
        return nullptr;
    }
    for (int32_t i = 0; i < page->gstateListCount; i++) {
        IPDict* d = list[i];
        if (templ ? ipDictCompare(wanted, d) == 0 : withinOpacity(ipDictGetQuietStr(d, "ca", -1), opacity, nullptr))
            return d;
    }
    olkClearError();
    if (!ipDictMakeIndirect(page->doc, wanted) || appendToGStateList(page, wanted))
        return nullptr;
    return wanted;
}

void ipPageFreeGStateList(IPPage* page)
{
    if (!page)
        return;
    std::free(page->gstateList);
    page->gstateList = nullptr;
    page->gstateListCount = 0;
}

int ipVisApplyOpacity(IPPage* page, IPVis* vis)
{
    if (!page || !ipVisHasOpacity(vis))
        return 0;
    float opacity = ipVisComputeOpacity(vis);
    int top = vis->extGStates ? vis->extGStateTop : -1;
    if (top < 0 && std::fabs(opacity - 1.0f) < kOpacityTolerance)
        return 0;
    IPDict* templ = nullptr;
    for (int i = top; i >= 0 && !templ; i--) {
        IPDict* d = vis->extGStates[i];
        float ca = 1;
        if (d && withinOpacity(ipDictGetQuietStr(d, "ca", -1), opacity, &ca)) {
            olkClearError();
            return 0;
        }
        if (d && ipDictGetQuietStr(d, "ca", -1))
            templ = d;
    }
    for (int i = top; i >= 0 && !templ; i--) {
        if (vis->extGStates[i] && ipDictGetCount(vis->extGStates[i]) > 0)
            templ = vis->extGStates[i];
    }
    olkClearError();
    IPDict* state = ipPageGetOpacityExtGState(page, templ, opacity);
    if (!state)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    if (top + 2 > IP_EXTGSTATE_MAX)
        return OLK_SET_ERROR(OLK_E_RANGE, "ExtGStack Overflow");
    auto** stack = static_cast<IPDict**>(olkChainAlloc(page->arena, sizeof(IPDict*) * static_cast<size_t>(top + 2)));
    if (!stack)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "ExtGState list");
    for (int i = 0; i <= top; i++)
        stack[i] = vis->extGStates[i];
    stack[top + 1] = state;
    vis->extGStates = stack;
    vis->extGStateTop = static_cast<int16_t>(top + 1);
    return 0;
}

IPVisForm* ipPageMakeTransparencyForm(IPPage* page, IPVis* first, float opacity, IPVis* last, int blend)
{
    if (!page || !first || !last)
        return nullptr;
    IPDict* state = ipDocCreateOpacityExtGState(page, blend, opacity);
    auto** stack = state ? static_cast<IPDict**>(olkChainAlloc(page->arena, sizeof(IPDict*))) : nullptr;
    if (!stack) {
        OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Transparency form");
        return nullptr;
    }
    IPVisForm* form = ipGroupCreateFormGroup(page, first, last->next, 1);
    if (!form)
        return nullptr;
    stack[0] = state;
    form->extGStates = stack;
    form->extGStateTop = 0;
    form->opacitySet = 0;
    ipVisComputeOpacity(form);
    ipPageSetEdited(page);
    return form;
}

// ---------------------------------------------------------------------------
// Locking

int ipSelectLock(IPSelect* sel, int pageIndex)
{
    if (!sel || sel->count == 0)
        return 0;
    IPPage* page = loadedPage(sel, pageIndex);
    if (!page)
        return olkGetError();
    {
        IPSelectUndoGroup group(sel, "lock selection");
        for (IPVis* v : entriesOf(sel)) {
            if (int rc = ipSelectUndoSaveLock(sel, page, v))
                return rc;
            ipVisSetLocked(v, 1);
        }
    }
    ipSelectClear(sel);
    ipPageSetEdited(page);
    return 0;
}

int ipSelectUnlockVis(IPSelect* sel, IPPage* page, IPVis* vis)
{
    if (!sel || !page || !vis)
        return 0;
    ipVisSetLocked(vis, 0);
    ipSelectClear(sel);
    if (int rc = ipSelectAddDirect(sel, page, vis))
        return rc;
    if (int rc = ipSelectUndoSaveUnlock(sel, page, vis))
        return rc;
    ipPageSetEdited(page);
    return 0;
}

int ipSelectUnlockAll(IPSelect* sel, IPPage* page)
{
    if (!sel || !page)
        return 0;
    ipSelectClear(sel);
    IPSelectUndoGroup group(sel, "unlock all");
    // Locked objects at the top level and inside Clip groups, at any depth.
    std::vector<IPVis*> todo;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = v->next)
        todo.push_back(v);
    for (size_t i = 0; i < todo.size(); i++) {
        IPVis* v = todo[i];
        if (ipVisIsClipGroup(v)) {
            for (IPVis* c = ipGroupGetFirstChild(v); c; c = c->next)
                todo.push_back(c);
        }
        IPVisPath* p = asPath(v);
        bool pageGuide = p && (p->guideFlags & IP_GUIDE_PAGE_GUIDE) == IP_GUIDE_PAGE_GUIDE;
        if (!v->locked || pageGuide || !(ipVisIsSelectable(v) || ipVisIsSelectableGroup(v)))
            continue;
        if (int rc = ipSelectUndoSaveUnlock(sel, page, v))
            return rc;
        ipVisSetLocked(v, 0);
        if (int rc = ipSelectAddDirect(sel, page, v))
            return rc;
    }
    for (IPVis* v = ipPageGetFirstVis(page); v; v = v->next) {
        if (v->locked)
            ipVisSetLocked(v, 0);
    }
    ipPageSetEdited(page);
    return 0;
}

// ---------------------------------------------------------------------------
// Grouping

IPVis* ipPageGroupRun(IPPage* page, IPVis* first, IPVis* last)
{
    if (!page || !first || !last)
        return nullptr;
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    if (!g)
        return nullptr;
    g->layer = first->layer;
    replaceRun(page, first, last->next, g);
    g->firstChild = first;
    first->prev = g;
    ipGroupComputeQuad(g, 0);
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return g;
}

int ipSelectGroup(IPSelect* sel, int pageIndex, int unused, OLKRect* area)
{
    (void)unused;
    if (!sel || sel->count == 0)
        return 0;
    IPPage* page = loadedPage(sel, pageIndex);
    if (!page)
        return olkGetError();
    // With optional content the group's objects all go to the layer of the
    // object in the first slot (the group takes its first child's).
    std::vector<IPVis*> entries = entriesOf(sel);
    if (entries.empty())
        return 0;
    IPDict* layer = entries.front()->layer;
    bool layered = ipDocHasOptionalContent(page->doc) != 0;
    olkClearError();
    std::vector<IPVis*> units = topLevelUnits(sel, page);
    ipPageMarkFormsAround(page, units.data(), static_cast<int32_t>(units.size()));
    IPSelectUndoGroup group(sel, "group selection");
    GroupCleanupOff cleanup(page);
    // The units leave their places (each step puts one back), then come
    // together at the front of the page, where the new group takes them.
    for (IPVis* u : units) {
        if (int rc = ipSelectUndoSaveRemove(sel, u, page, "group selection", 0))
            return rc;
        rectUniteNormalised(area, &u->bbox);
        ipPageRemoveVis(page, u);
        u->next = nullptr;
    }
    ipPageUpdateLastVisObj(page);
    IPVis* after = page->lastVis ? page->lastVis : &page->head;
    for (IPVis* u : units) {
        ipPageInsertVisAfter(page, after, u);
        after = u;
    }
    if (layered) {
        if (int rc = ipSelectSetLayer(sel, page, layer, nullptr))
            return rc;
    }
    IPVis* made = ipPageGroupRun(page, units.front(), units.back());
    if (!made)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    // Undoing this step takes the new group (with the units) out again; the
    // removal steps then put each unit back.
    if (int rc = saveGroupStep(sel, page, made, kMadeByGrouping))
        return rc;
    ipSelectClear(sel);
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return ipSelectAddDirect(sel, page, made);
}

namespace {

// The opacity an object draws at inside a form: its own setting, else the
// innermost constant alpha its form's content set (states above the form's
// own), else 1.
float opacityInsideForm(IPVis* vis, int formTop)
{
    if (vis->opacitySet)
        return vis->opacity;
    for (int i = vis->extGStates ? vis->extGStateTop : -1; i > formTop && i < IP_EXTGSTATE_MAX; i--) {
        IPDict* dict = vis->extGStates[i];
        for (const char* key : {"ca", "CA"}) {
            const IPObj* v = dict ? ipDictGetQuietStr(dict, key, -1) : nullptr;
            if (v && v->type == IPOBJ_REAL)
                return v->v.r;
            if (v && v->type == IPOBJ_INT)
                return static_cast<float>(v->v.i);
        }
    }
    olkClearError();
    return 1.0f;
}

// A form drawn at an opacity set on it (rather than drawn from its content
// stream's states) hands that opacity to its objects before it dissolves, so
// they keep their look: each draws at the form's opacity times its own
// inside the form. Each change is an opacity step of the open undo group.
int passFormOpacity(IPSelect* sel, IPPage* page, IPVis* form)
{
    if (kindOf(form) != IP_GROUP_FORM || !form->opacitySet || !std::isfinite(form->opacity)
        || std::fabs(form->opacity - 1.0f) < kOpacityTolerance)
        return 0;
    const float opacity = form->opacity;
    const int formTop = form->extGStates ? form->extGStateTop : -1;
    struct Walk {
        IPSelect* sel;
        IPPage* page;
        float opacity;
        int formTop;
        int pass(IPVis* v, int depth)
        {
            int k = kindOf(v);
            if (k >= 0 && k != IP_GROUP_FORM && k != IP_GROUP_SHADE) {
                if (depth > 64)
                    return 0;
                for (IPVis* c = ipGroupGetFirstChild(v); c; c = c->next)
                    if (int rc = pass(c, depth + 1))
                        return rc;
                return 0;
            }
            if (!ipVisHasOpacity(v))
                return 0;
            float inside = opacityInsideForm(v, formTop);
            if (int rc = ipSelectUndoSaveOpacity(sel, page, v, "ungroup selection"))
                return rc;
            v->opacity = std::min(1.0f, std::max(0.0f, opacity * inside));
            v->opacitySet = 1;
            return 0;
        }
    } walk {sel, page, opacity, formTop};
    for (IPVis* c = ipGroupGetFirstChild(form); c; c = c->next)
        if (int rc = walk.pass(c, 0))
            return rc;
    return 0;
}

} // namespace

int ipSelectUngroup(IPSelect* sel, int pageIndex, OLKRect* area)
{
    if (!sel || sel->count == 0)
        return 0;
    IPPage* page = loadedPage(sel, pageIndex);
    if (!page)
        return olkGetError();
    // Selection groups and placed forms dissolve; a group inside another one
    // dissolved here comes out with that one's run. A form's children already
    // stand where the form's matrix put them.
    std::vector<IPVis*> groups;
    for (IPVis* v : entriesOf(sel)) {
        if (kindOf(v) == IP_GROUP_SELECT || kindOf(v) == IP_GROUP_FORM)
            groups.push_back(v);
    }
    ipPageSetParents(page);
    const std::vector<IPVis*> selected = groups;
    auto withinAnother = [&](IPVis* g) {
        for (IPVis* p = g->parent; p; p = p->parent)
            if (std::find(selected.begin(), selected.end(), p) != selected.end())
                return true;
        return false;
    };
    groups.erase(std::remove_if(groups.begin(), groups.end(), withinAnother), groups.end());
    if (groups.empty())
        return 0;
    ipPageNumberVis(page);
    std::sort(groups.begin(), groups.end(), [](IPVis* a, IPVis* b) { return a->ordinal < b->ordinal; });
    ipPageMarkFormsAround(page, groups.data(), static_cast<int32_t>(groups.size()));
    IPSelectUndoGroup group(sel, "ungroup selection");
    std::vector<std::pair<IPVis*, IPVis*>> freed;
    for (IPVis* g : groups) {
        IPVis* first = ipGroupGetFirstChild(g);
        if (!first)
            continue;
        if (int rc = ipSelectUndoSaveUngroup(sel, page, g))
            return rc;
        if (int rc = passFormOpacity(sel, page, g))
            return rc;
        rectUniteNormalised(area, &g->bbox);
        IPVis* stop = ipGroupDissolve(g);
        ipDocReplaceSelected(sel->doc, g, nullptr);
        freed.emplace_back(first, stop);
    }
    ipPageUpdateLastVisObj(page);
    ipSelectClear(sel);
    for (const auto& [first, stop] : freed) {
        if (int rc = selectRun(sel, page, first, stop))
            return rc;
    }
    ipPageSetEdited(page);
    return 0;
}

void ipSelectReplaceByGrandparent(IPDoc* doc, IPVis* vis)
{
    IPVis* parent = vis ? ipVisGetParent(vis) : nullptr;
    IPVis* grandparent = parent ? ipVisGetParent(parent) : nullptr;
    if (grandparent)
        ipDocReplaceSelected(doc, vis, grandparent);
}

// ---------------------------------------------------------------------------
// Pattern fills

int ipPathTransformPattern(IPPage* page, IPVis* path, const IPMatrix* m, int record)
{
    IPVisPath* p = asPath(path);
    if (!p || !m || !ipVisHasFill(p))
        return 0;
    IPColour* c = &p->fillColour;
    if ((c->family != IP_COLOUR_PATTERN && c->family != IP_COLOUR_SHADING) || !c->patternDict)
        return 0;
    IPMatrix old;
    ipMatrixSetIdentity(&old);
    if (IPArray* a = ipDictGetQuietArray(c->patternDict, "Matrix")) {
        float v[6];
        if (ipArrayGetCount(a) == 6) {
            for (int i = 0; i < 6; i++)
                ipObjToReal(&v[i], ipArrayGet(a, i));
            old = IPMatrix {v[0], v[1], v[2], v[3], v[4], v[5]};
        }
    }
    olkClearError();
    IPSelect* sel = page && page->doc ? page->doc->selection : nullptr;
    if (record && sel)
        if (int rc = ipSelectUndoSavePatternMatrix(sel, page, path, &old))
            return rc;
    if (int rc = ipPatternTransformMatrix(c, m))
        return rc;
    if (page)
        ipPageSetEdited(page);
    return 0;
}

// ---------------------------------------------------------------------------
// Undo steps

int ipSelectUndoSaveUngroup(IPSelect* sel, IPPage* page, IPVis* group)
{
    return saveGroupStep(sel, page, group, 0);
}

namespace {

int saveGroupStep(IPSelect* sel, IPPage* page, IPVis* group, uint32_t made)
{
    IPVis* first = ipGroupGetFirstChild(group);
    if (!sel || !page || !first)
        return 0;
    IPUndoRecord* r
        = ipSelectUndoNewRecord(sel, IP_UNDO_UNGROUP, made ? "group selection" : "ungroup selection");
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->page = page;
    r->pageNum = page->pageIndex;
    r->object = group;
    r->group = first;
    r->last = ipVisGetLastSibling(first);
    r->value = made;
    ipSelectUndoPush(sel, r);
    return 0;
}

} // namespace

int ipSelectUndoSaveOpacity(IPSelect* sel, IPPage* page, IPVis* vis, const char* name)
{
    if (!sel || !page || !vis)
        return 0;
    if (lookedInto(kindOf(vis))) {
        for (IPVis* c = ipGroupGetFirstChild(vis); c; c = c->next) {
            if (int rc = ipSelectUndoSaveOpacity(sel, page, c, name))
                return rc;
        }
        return 0;
    }
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, IP_UNDO_OPACITY, name);
    if (!r)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->page = page;
    r->pageNum = page->pageIndex;
    r->object = vis;
    r->scale = ipVisComputeOpacity(vis);
    r->value = vis->opacitySet;
    r->payload = vis->extGStates;
    r->count = vis->extGStateTop;
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoSaveBorder(IPSelect* sel, IPPage* page, IPVis* vis, int which)
{
    if (!sel || !page || !vis)
        return 0;
    IPUndoRecord* r = ipSelectUndoNewRecord(sel, IP_UNDO_BORDER, "border/background");
    auto* memo = r ? olkChainNew<BorderMemo>(sel->undoArena) : nullptr;
    if (!memo)
        return olkErrorOr(OLK_E_OUT_OF_MEMORY);
    r->page = page;
    r->pageNum = page->pageIndex;
    // The content is recorded: a group this step replaces goes away.
    r->object = ipVisIsBorderGroup(vis) ? contentOf(asGroup(vis)) : vis;
    r->value = static_cast<uint32_t>(which);
    IPVisGroup* g = borderGroupOf(vis);
    memo->width = -1;
    if (IPVisPath* p = borderPathOf(g)) {
        memo->width = p->lineWidth;
        memo->stroke = p->strokeColour;
    }
    if (IPVisPath* p = backgroundPathOf(g)) {
        memo->hadBackground = 1;
        memo->white = !(p->fillColour.family == IP_COLOUR_DEVICE_GRAY && p->fillColour.components[0] == 0);
    }
    r->payload = memo;
    ipSelectUndoPush(sel, r);
    return 0;
}

int ipSelectUndoUngroupStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    IPPage* page = r->page;
    auto* g = asGroup(r->object);
    IPVis* first = r->group;
    IPVis* last = r->last;
    if (!page || !g || !first || !last)
        return 0;
    if (r->value == kMadeByGrouping) {
        // The group leaves with its children, its galleys kept as they are.
        rectUniteNormalised(&info->area, &g->bbox);
        GroupCleanupOff cleanup(page);
        ipDocReplaceSelected(page->doc, g, nullptr);
        ipPageRemoveVis(page, g);
        ipPageUpdateLastVisObj(page);
        ipPageSetEdited(page);
        return 0;
    }
    replaceRun(page, first, last->next, g);
    g->firstChild = first;
    first->prev = g;
    ipGroupComputeQuad(g, 0);
    ipPageUpdateLastVisObj(page);
    rectUniteNormalised(&info->area, &g->bbox);
    if (!ipSelectContains(sel, g))
        ipSelectAddDirect(sel, page, g);
    ipVisMarkEnclosingFormsModified(g);
    ipPageSetEdited(page);
    return 0;
}

int ipSelectUndoOpacityStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    (void)sel;
    IPVis* vis = r->object;
    if (!r->page || !vis)
        return 0;
    vis->opacity = r->scale;
    vis->opacitySet = static_cast<uint8_t>(r->value);
    vis->extGStates = static_cast<IPDict**>(r->payload);
    vis->extGStateTop = static_cast<int16_t>(r->count);
    ipVisComputeOpacity(vis);
    rectUniteNormalised(&info->area, &vis->bbox);
    ipVisMarkEnclosingFormsModified(vis);
    ipPageSetEdited(r->page);
    return 0;
}

int ipSelectUndoBorderStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info)
{
    (void)sel;
    IPPage* page = r->page;
    auto* memo = static_cast<BorderMemo*>(r->payload);
    IPVisGroup* g = page && memo ? borderGroupOf(r->object) : nullptr;
    if (!g)
        return 0;
    rectUniteNormalised(&info->area, &g->bbox);
    int which = r->value == 2 ? 2 : 1;
    IPVis* content = contentOf(g);
    GroupCleanupOff cleanup(page);
    removePart(page, g, which);
    // What the step replaced comes back.
    if (which == 1 && memo->width >= 0) {
        IPGState style;
        ipGStateInit(&style, nullptr);
        style.lineWidth = memo->width;
        style.stroke = memo->stroke;
        if (!applyPart(nullptr, page, content, 1, &style, 0, false))
            return olkErrorOr(OLK_E_INVALID_DATA);
    } else if (which == 2 && memo->hadBackground) {
        if (!applyPart(nullptr, page, content, 2, nullptr, memo->white, false))
            return olkErrorOr(OLK_E_INVALID_DATA);
    }
    ipPageUpdateLastVisObj(page);
    ipVisMarkEnclosingFormsModified(content);
    ipPageSetEdited(page);
    return 0;
}
