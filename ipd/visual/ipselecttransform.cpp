// Operations on the selection as a whole that the object tools need first:
// deleting, undoing a transform, the leaves of the selection, and removing
// what lies in rectangles.
#include "ipselect.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ippage.h"
#include "ipvisual.h"
#include "ipvisualpriv.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

void collectLeaves(IPVis* vis, std::vector<IPVis*>& out)
{
    if (vis->kind == IP_VIS_GROUP) {
        for (IPVis* c = ipGroupGetFirstChild(vis); c; c = c->next)
            collectLeaves(c, out);
    } else {
        out.push_back(vis);
    }
}

// Takes an object out of the page with a removal step; its box joins area.
int removeWithUndo(IPSelect* sel, IPPage* page, IPVis* vis, const char* name, OLKRect* area)
{
    if (int rc = ipSelectUndoSaveRemove(sel, vis, page, name, 1))
        return rc;
    if (area) {
        OLKRect r = vis->bbox;
        rectNormalise(&r);
        rectUnion(area, area, &r);
    }
    ipPageRemoveVis(page, vis);
    ipPageSetEdited(page);
    return 0;
}

} // namespace

int ipVisIsBorderPath(const IPVis* vis)
{
    // The frame a Border group draws around its object: its last child.
    IPVis* parent = vis && vis->kind == IP_VIS_PATH ? ipVisGetParent(vis) : nullptr;
    return parent && ipGroupGetType(parent) == IP_GROUP_BORDER && !vis->next && ipGroupGetFirstChild(parent) != vis;
}

int ipVisIsBackgroundPath(const IPVis* vis)
{
    // The background of a Border group: its first child, drawn under the object.
    IPVis* parent = vis && vis->kind == IP_VIS_PATH ? ipVisGetParent(vis) : nullptr;
    return parent && ipGroupGetType(parent) == IP_GROUP_BORDER && ipGroupGetFirstChild(parent) == vis && vis->next;
}

void ipPageMarkFormsAround(IPPage* page, IPVis* const* objects, int32_t count)
{
    if (!page || !objects || count <= 0)
        return;
    ipPageSetParents(page);
    for (int32_t i = 0; i < count; i++) {
        IPVis* v = objects[i];
        for (IPVis* p = v ? v->parent : nullptr; p; p = p->parent) {
            auto* g = static_cast<IPVisGroup*>(p);
            if (p->kind == IP_VIS_GROUP && g->recordCode == IP_VIS_FORM_START)
                static_cast<IPVisForm*>(g)->formModified = 1;
        }
    }
}

IPVis** ipSelectGetLeafArray(IPSelect* sel, int32_t* count)
{
    if (count)
        *count = 0;
    if (!sel || sel->count == 0)
        return nullptr;
    std::vector<IPVis*> leaves;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        if (sel->objects[i])
            collectLeaves(sel->objects[i], leaves);
    }
    if (leaves.empty())
        return nullptr;
    auto* out = static_cast<IPVis**>(olkmalloc(sizeof(IPVis*) * leaves.size(), "ipSelectGetLeafArray"));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < leaves.size(); i++)
        out[i] = leaves[i];
    if (count)
        *count = static_cast<int32_t>(leaves.size());
    return out;
}

int ipSelectHasPaint(IPSelect* sel)
{
    int32_t n = 0;
    IPVis** leaves = ipSelectGetLeafArray(sel, &n);
    int found = 0;
    for (int32_t i = 0; i < n && !found; i++) {
        IPVis* v = leaves[i];
        if (v->kind == IP_VIS_TEXT)
            found = 1;
        else if (v->kind == IP_VIS_PATH && !ipVisIsClipPath(v) && !ipVisIsGuide(v))
            found = 1;
    }
    std::free(leaves);
    return found;
}

int ipSelectUndoTransform(IPSelect* sel, IPPage* page, IPVis* vis, int kind, const IPMatrix* m, float scale)
{
    (void)sel;
    (void)kind;
    if (!page || !vis || !m)
        return 0;
    IPMatrix inverse;
    if (int rc = calcInverseMatrix(&inverse, m))
        return rc;
    float factor = scale != 0 && std::isfinite(scale) ? 1.0f / scale : 1.0f;
    return ipVisObjTransform(page, vis, factor, &inverse);
}

int ipSelectDelete(IPSelect* sel, IPPage* page, const char* name, OLKRect* area)
{
    if (!sel || !page || sel->count == 0)
        return 0;
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    int rc = 0;
    {
        IPSelectUndoGroup group(sel, name ? name : "Delete");
        for (int32_t i = 0; i < sel->objectsLength && !rc; i++) {
            IPVis* v = sel->objects[i];
            if (!v)
                continue;
            // A clipping path goes with its Clip group's new box.
            if (ipVisIsClipPath(v)) {
                if (IPVis* parent = ipVisGetParent(v))
                    ipGroupComputeQuad(parent, 1);
            }
            rc = removeWithUndo(sel, page, v, name ? name : "Delete", area);
        }
    }
    if (area) {
        OLKRect crop = page->cropBox;
        rectNormalise(&crop);
        rectIntersection(area, area, &crop);
    }
    // The selection is cleared after the objects went: clearing it first
    // would leave nothing to delete.
    ipSelectClear(sel);
    ipPageUpdateLastVisObj(page);
    ipPageSetEdited(page);
    return rc;
}

int ipPageDeleteVisObjUndo(IPPage* page, IPVis* vis)
{
    IPSelect* sel = page && page->doc ? page->doc->selection : nullptr;
    if (!page || !sel)
        return 0;
    if (!vis)
        return ipSelectDelete(sel, page, "Delete", nullptr);
    ipPageMarkFormsAround(page, &vis, 1);
    IPSelectUndoGroup group(sel, "Delete");
    if (ipSelectIsEntry(sel, vis)) {
        int removed = 0;
        ipSelectToggle(sel, vis, page, &removed, 1);
    }
    return removeWithUndo(sel, page, vis, "Delete", nullptr);
}

int ipPageRemoveObjectsInRects(IPPage* page, const OLKRect* rects, int count)
{
    IPSelect* sel = page && page->doc ? page->doc->selection : nullptr;
    if (!page || !sel || !rects || count <= 0)
        return 0;
    std::vector<IPVis*> doomed;
    std::vector<OLKRect> boxes(rects, rects + count);
    for (OLKRect& r : boxes)
        rectNormalise(&r);
    // Top-level objects and the insides of Clip groups.
    std::vector<IPVis*> todo;
    for (IPVis* v = ipPageGetFirstVis(page); v; v = v->next)
        todo.push_back(v);
    for (size_t i = 0; i < todo.size(); i++) {
        IPVis* v = todo[i];
        if (ipVisIsClipGroup(v)) {
            for (IPVis* c = ipGroupGetFirstChild(v); c; c = c->next)
                todo.push_back(c);
            continue;
        }
        if (!ipSelectIsPickable(page, v))
            continue;
        for (const OLKRect& r : boxes) {
            if (ipVisMeetsRect(v, &r)) {
                doomed.push_back(v);
                break;
            }
        }
    }
    ipPageMarkFormsAround(page, doomed.data(), static_cast<int32_t>(doomed.size()));
    int rc = 0;
    {
        IPSelectUndoGroup group(sel, "Delete");
        for (IPVis* v : doomed) {
            if (ipSelectIsEntry(sel, v)) {
                int removed = 0;
                ipSelectToggle(sel, v, page, &removed, 1);
            }
            if ((rc = removeWithUndo(sel, page, v, "Delete", nullptr)) != 0)
                break;
        }
    }
    return rc ? -1 : static_cast<int>(doomed.size());
}

int ipSelectTransformEntries(
    IPSelect* sel, IPPage* page, const IPMatrix* m, float factor, int kind, const char* name)
{
    if (!sel || !page || !m || sel->count == 0)
        return 0;
    // Refused before the group opens: undo applies the inverse.
    double det = double(m->a) * m->d - double(m->b) * m->c;
    if (!(std::fabs(det) >= 4.9e-7) || !std::isfinite(m->e) || !std::isfinite(m->f) || !std::isfinite(factor))
        return OLK_SET_ERROR(OLK_E_RANGE, "non-invertible matrix");
    ipPageMarkFormsAround(page, sel->objects, sel->objectsLength);
    IPSelectUndoGroup group(sel, name);
    int rc = 0;
    for (int32_t i = 0; i < sel->objectsLength && !rc; i++) {
        IPVis* v = sel->objects[i];
        if (!v)
            continue;
        if ((rc = ipSelectUndoSaveTransform(sel, page, v, factor, m, kind, name)) != 0)
            break;
        IPUndoRecord* step = ipSelectUndoPeek(sel);
        rc = ipVisObjTransform(page, v, factor, m);
        // A transform that did not happen must not be undone.
        if (rc && step && ipSelectUndoPeek(sel) == step && step->object == v) {
            OLKErrorState saved;
            olkErrorSave(&saved);
            ipSelectUndoRelease(sel, ipSelectUndoPop(sel));
            olkErrorRestore(&saved);
        }
    }
    return rc;
}
