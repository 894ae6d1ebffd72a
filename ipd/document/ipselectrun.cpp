// Selecting what a paste or an insertion has just linked into a page and
// placing it: centred in a target, at a point from the CropBox's corner, and
// signature groups with the matrix they were saved with. The run's area and
// the page's reading belong to this layer, which is why it sits here.
#include "ipselect.h"

#include "global/core/diag.h"
#include "global/geometry/quad.h"
#include "ipdoc.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipvisual.h"

namespace {

// Placed objects would lie off the page.
constexpr int kPlacedOffPage = 70;

// Adds one object of the run as the object tool would pick it.
int addRunObject(IPSelect* sel, IPPage* page, IPVis* vis)
{
    if (ipVisGetNoDraw(vis) || vis->locked || vis->hidden || ipVisIsGuide(vis))
        return 0;
    if (ipVisIsClipGroup(vis)) {
        for (IPVis* c = ipGroupGetFirstChild(vis); c; c = c->next) {
            if (int rc = addRunObject(sel, page, c))
                return rc;
        }
        return 0;
    }
    if (ipVisIsGroup(vis))
        return ipVisIsSelectableGroup(vis) ? ipSelectAdd(sel, page, vis) : 0;
    // Text is reached through its galley; an unpainted path shows nothing.
    if (!ipVisIsSelectable(vis) || vis->kind == IP_VIS_TEXT)
        return 0;
    if (vis->kind == IP_VIS_PATH && static_cast<IPVisPath*>(vis)->paintOp == IP_PAINT_NONE)
        return 0;
    return ipSelectAdd(sel, page, vis);
}

OLKRect cropOf(IPPage* page)
{
    return rectNormalised(&page->cropBox);
}

} // namespace

int ipSelectPlaceCentred(IPSelect* sel, IPPage* page, const OLKRect* area, const OLKRect* target, OLKRect* out)
{
    if (!sel || !page || !area)
        return 0;
    OLKRect crop = cropOf(page);
    OLKRect t = target ? rectNormalised(target) : crop;
    if (!rectIntersection(&t, &t, &crop))
        t = crop;
    OLKRect from = rectNormalised(area);
    OLKRect to = from;
    float dx = (t.left + t.right) / 2 - (from.left + from.right) / 2;
    float dy = (t.bottom + t.top) / 2 - (from.bottom + from.top) / 2;
    to.left += dx;
    to.right += dx;
    to.bottom += dy;
    to.top += dy;
    if (out)
        *out = to;
    return ipSelectMoveFromTo(&from, sel, &to, page);
}

int ipSelectPlaceAtOffset(IPSelect* sel, IPPage* page, const OLKRect* area, const OLKPoint* point, OLKRect* out)
{
    if (!sel || !page || !area || !point)
        return 0;
    OLKRect crop = cropOf(page);
    OLKRect from = rectNormalised(area);
    OLKRect to = from;
    to.left = crop.left + point->x;
    to.bottom = crop.bottom + point->y;
    to.right = to.left + (from.right - from.left);
    to.top = to.bottom + (from.top - from.bottom);
    // Refused before anything moves: nothing of the run would be seen.
    if (!rectsIntersect(&to, &crop) && !rectWithinTol(&to, &crop, 0.1f))
        return OLK_SET_ERROR(kPlacedOffPage, "The placed objects would lie off the page");
    if (out)
        *out = to;
    return ipSelectMoveFromTo(&from, sel, &to, page);
}

int ipSelectRunAndPlace(IPSelect* sel, IPPage* page, IPVis* after, IPVis* end, int place, const OLKRect* target,
    OLKRect* out, int centre, const OLKPoint* point)
{
    if (out)
        rectClear(out);
    if (!sel || !page)
        return 0;
    ipSelectClear(sel);
    int status = 0;
    IPVis* first = ipPageGetFirstVisObj(page, &status);
    if (status)
        return status;
    IPVis* start = after ? after->next : first;
    for (IPVis* v = start; v; v = v->next) {
        if (int rc = addRunObject(sel, page, v))
            return rc;
        if (v == end)
            break;
    }
    if (!place || !start)
        return 0;
    OLKRect area {};
    ipVisListGetBBox(page, start, end, &area, nullptr, 1, 1);
    if (centre)
        return ipSelectPlaceCentred(sel, page, &area, target, out);
    return point ? ipSelectPlaceAtOffset(sel, page, &area, point, out) : 0;
}

int ipPagePlaceSignature(IPPage* page, IPVis* group, const IPMatrix* matrix, const OLKRect* target, OLKRect* out)
{
    if (out)
        rectClear(out);
    if (!page || !ipVisIsSignatureGroup(group))
        return 0;
    IPSelect* sel = ipDocGetSelection(page->doc);
    ipSelectUndoBegin(sel, "place signature");
    int rc = 0;
    if (matrix && !ipMatrixIsIdentity(matrix)) {
        // About the lower-left corner: the saved matrix turns and scales the
        // group where it stands.
        OLKRect box = rectNormalised(&group->bbox);
        IPMatrix to {1, 0, 0, 1, -box.left, -box.bottom};
        IPMatrix back {1, 0, 0, 1, box.left, box.bottom};
        IPMatrix m;
        ipMatrixMultiply(&m, &to, matrix);
        ipMatrixMultiply(&m, &m, &back);
        rc = sel ? ipVisTransformWithUndo(sel, page, group, &m, 1, IP_UNDO_TRANSFORM, "place signature")
                 : ipVisObjTransform(page, group, 1, &m);
    }
    if (!rc) {
        OLKRect crop = cropOf(page);
        OLKRect box {};
        ipVisListGetBBox(page, group, group, &box, &crop, 1, 1);
        rc = ipSelectPlaceCentred(sel, page, &box, target, out);
    }
    ipSelectUndoEnd(sel);
    return rc;
}
