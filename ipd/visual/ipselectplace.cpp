// Finding page objects by what is drawn over them or lies in a rectangle,
// and handing over the matrix a signature group keeps for its placing.
#include "ipselect.h"

#include "global/geometry/quad.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ippage.h"
#include "ipvisual.h"

namespace {

// The first object drawn after the object and everything inside it.
IPVis* nextAfterSubtree(const IPVisParents* parents, const IPVis* vis)
{
    for (const IPVis* v = vis; v; v = ipVisParentsGet(parents, v)) {
        if (v->next)
            return v->next;
    }
    return nullptr;
}

bool isDrawn(IPPage* page, const IPVis* vis)
{
    return !vis->hidden && !vis->noDraw && !ipVisIsHidden(page, vis);
}

} // namespace

IPVis* ipPageFindImageOver(IPPage* page, IPVis* vis)
{
    if (!page || !vis)
        return nullptr;
    OLKRect box = rectNormalised(&vis->bbox);
    // One parent index for the walk: asking a long list for parents one by
    // one would cost its length each time.
    IPVisParents* parents = ipVisParentsCreate(ipPageGetFirstVis(page));
    IPVis* found = nullptr;
    for (IPVis* v = nextAfterSubtree(parents, vis); v && !found; v = ipVisParentsNextInTree(parents, v)) {
        if (!ipVisIsImage(v) || !isDrawn(page, v))
            continue;
        OLKRect r = rectNormalised(&v->bbox);
        if (rectsIntersect(&box, &r))
            found = v;
    }
    ipVisParentsFree(parents);
    return found;
}

int ipPageHasImageOver(IPPage* page, IPVis* vis)
{
    return ipPageFindImageOver(page, vis) != nullptr;
}

IPVis* ipPageFindVisInRect(IPPage* page, IPVis* skip, const OLKRect* rect, int n, IPVisPredicate predicate)
{
    if (!page || !rect || n < 0)
        return nullptr;
    IPVisParents* parents = ipVisParentsCreate(ipPageGetFirstVis(page));
    IPVis* found = nullptr;
    for (IPVis* v = ipPageGetFirstVis(page); v && !found;) {
        if (v == skip) {
            v = nextAfterSubtree(parents, v);
            continue;
        }
        if (!ipVisIsGuide(v) && ipVisMeetsRect(v, rect) && (!predicate || predicate(v)) && n-- == 0)
            found = v;
        v = ipVisParentsNextInTree(parents, v);
    }
    ipVisParentsFree(parents);
    return found;
}

int ipSelectTakeSignatureMatrix(IPPage* page, IPSelect* sel, IPMatrix* out, const char* name)
{
    if (!page || !sel || sel->count == 0 || ipVisListCountSignatures(ipPageGetFirstVis(page), name) == 0)
        return 0;
    for (int32_t i = 0; i < sel->objectsLength; i++) {
        IPVis* signature = sel->objects[i] ? ipVisFindSignature(sel->objects[i], name) : nullptr;
        if (!signature)
            continue;
        auto* g = static_cast<IPVisGroup*>(signature);
        if (out)
            *out = g->signatureMatrix;
        ipMatrixSetIdentity(&g->signatureMatrix);
        return 1;
    }
    return 0;
}
