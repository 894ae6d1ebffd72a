// Growth of a galley to its text: the settings, snapping to the growth step,
// pushing and stretching the objects below and lengthening the page.
#include "iptlgalley.h"

#include "global/core/diag.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ippage.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptlgalleydict.h"
#include "iptlreflow.h"
#include "iptline.h"
#include "iptlundo.h"
#include "iptlautofit.h"
#include "ipvisual.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

const IPTLGalleyPageOps* growPageOps = nullptr;

// A guard against chains made circular by a fault elsewhere.
constexpr long kGrowLineLimit = 10000000L;

IPDict* growDictOf(IPVis* galley)
{
    IPDict* dict = ipTLGalleyGetDict(galley);
    if (!dict)
        olkClearError();
    return dict;
}

bool growBoolKey(IPDict* dict, const char* key, bool* value)
{
    IPObj* v = dict ? ipDictGetQuietStr(dict, key, -1) : nullptr;
    if (!v || v->type != IPOBJ_BOOL)
        return false;
    *value = v->v.i != 0;
    return true;
}

// A one-line box runs on past its edge instead of growing, until its line
// meets the column or the page and wraps: from then on the lines below it are
// text like any other box's, and hiding them would hide what was typed.
bool growWrapped(TLine* first)
{
    long n = 0;
    for (TLine* l = first->next; l && n < kGrowLineLimit; l = l->next, n++) {
        if (l->numChars > 0)
            return true;
    }
    return false;
}

OLKRect growDisplayBox(IPPage* page, const OLKQuad& quad)
{
    OLKQuad q = quad;
    if (page && page->rotation && page->rotation->quadFunction)
        page->rotation->quadFunction(page->rotation, &q);
    OLKRect r;
    quadGetBounds(&r, &q);
    return r;
}

float growCropHeight(IPPage* page)
{
    OLKRect crop = rectNormalised(&page->cropBox);
    bool sideways = page->rotationCode == 1 || page->rotationCode == 3;
    return sideways ? crop.right - crop.left : crop.top - crop.bottom;
}

// The page-space translation of a vertical move by dy in display space.
IPMatrix growShift(IPPage* page, float dy)
{
    OLKPoint a = {0, 0}, b = {0, dy};
    if (page && page->rotation) {
        pointUnrotateForPage(page->rotation, &a);
        pointUnrotateForPage(page->rotation, &b);
    }
    return IPMatrix {1, 0, 0, 1, b.x - a.x, b.y - a.y};
}

// Where a display-space y goes when the box between top and oldBottom grows
// by growth (a move of the bottom, negative downwards).
float growMap(float y, float top, float oldBottom, float growth)
{
    if (y <= oldBottom)
        return y + growth;
    if (y < top && top - oldBottom > 0)
        return y + growth * (top - y) / (top - oldBottom);
    return y;
}

// Applies m to the object with a transform undo step of its own: the object
// is selected alone while the step is recorded.
int growTransformWithUndo(IPPage* page, IPVis* object, const IPMatrix* m)
{
    IPSelect* sel = page->doc ? ipDocGetSelection(page->doc) : nullptr;
    int rc = 0;
    if (sel) {
        ipSelectClear(sel);
        if (ipSelectAddDirect(sel, page, object) == 0)
            rc = ipSelectUndoSaveTransform(sel, page, object, 1.0f, m, IP_UNDO_TRANSFORM, "Move");
        else
            olkClearError();
    }
    if (!rc)
        rc = ipVisObjTransform(page, object, 1.0f, m);
    if (sel)
        ipSelectClear(sel);
    return rc;
}

bool growSkip(IPPage* page, IPVis* v, IPVis* galley)
{
    if (v == galley)
        return true;
    if (ipVisIsClipGroup(v))
        return false;
    return !ipVisIsSelectable(v) || ipVisIsHidden(page, v) || ipVisIsLocked(v);
}

int growPushList(IPPage* page, IPVis* first, IPVis* galley, float top, float oldBottom, float growth, int depth)
{
    if (depth > 64)
        return 0;
    // The list is taken first: moving an object never changes the walk.
    std::vector<IPVis*> objects;
    for (IPVis* v = first; v && objects.size() < 10000000; v = v->next)
        objects.push_back(v);
    for (IPVis* v : objects) {
        if (growSkip(page, v, galley))
            continue;
        if (ipVisIsClipGroup(v)) {
            auto* group = static_cast<IPVisGroup*>(v);
            if (int rc = growPushList(page, group->firstChild, galley, top, oldBottom, growth, depth + 1))
                return rc;
            ipGroupComputeQuad(v, 1);
            continue;
        }
        OLKRect box = growDisplayBox(page, v->quad);
        if (box.top < oldBottom) {
            IPMatrix m = growShift(page, growth);
            if (int rc = growTransformWithUndo(page, v, &m))
                return rc;
        } else if (box.bottom < top) {
            if (int rc = ipVisStretchForGrowth(page, v, top, oldBottom, growth))
                return rc;
        }
    }
    return 0;
}

} // namespace

int ipTLGalleyGetCanGrow(IPVis* galley, int* minHeight)
{
    if (minHeight)
        *minHeight = 4;
    TLine* first = ipTLGalleyGetFirstLine(galley);
    if (!first || ipTLGalleyGetFitMode(galley) || ipTLFitIsRunning() || (first->noWrap && !growWrapped(first)))
        return 0;
    if (ipTLChainCountGalleyChanges(first) > 1)
        return 0;
    IPDict* dict = growDictOf(galley);
    bool canGrow = false;
    if (growBoolKey(dict, "CanGrow", &canGrow)) {
        IPObj* v = ipDictGetQuietStr(dict, "MinHeight", IPOBJ_INT);
        if (minHeight)
            *minHeight = v ? static_cast<int>(v->v.i) : INT_MAX;
        return canGrow ? 1 : 0;
    }
    return ipGetOversetRemedy() ? 1 : 0;
}

int ipTLReflowChainGrowing(TLine* line)
{
    if (int rc = ipTLReflowChain(line, nullptr))
        return rc;
    TLine* first = ipTLGetFirst(line);
    TLine* last = first ? ipTLGetLast(first) : nullptr;
    IPVis* head = first ? first->galley : nullptr;
    if (!head || !last || !last->galley || !ipTLGalleyIsOverset(last->galley))
        return 0;
    // A box made to hold its text (new text boxes, fields) says CanGrow
    // false; one that already says true has had its chance in the reflow.
    bool canGrow = false;
    if (growBoolKey(growDictOf(head), "CanGrow", &canGrow))
        return 0;
    ipTLGalleySetCanGrow(head, 1);
    // Only the box that holds the chain's last lines grows; when that is not
    // the head, the chain is left as the first reflow laid it out.
    if (!ipTLGalleyGetCanGrow(last->galley, nullptr))
        return 0;
    return ipTLReflowChain(first, nullptr);
}

float ipTLGalleyGetGrowthStep(IPVis* galley)
{
    IPDict* dict = growDictOf(galley);
    if (!dict)
        return 1.0f;
    IPObj* v = ipDictGetQuietStr(dict, "GrowthStep", -1);
    if (v && v->type == IPOBJ_REAL)
        return v->v.r;
    if (v && v->type == IPOBJ_INT)
        return static_cast<float>(v->v.i);
    return 0;
}

int ipTLGalleyGetMoveObjects(IPVis* galley)
{
    IPDict* dict = growDictOf(galley);
    if (!dict)
        return 1;
    bool move = false;
    return growBoolKey(dict, "MoveObjects", &move) && move ? 1 : 0;
}

int ipTLGalleyGrow(TLine* line)
{
    IPVis* g = line ? line->galley : nullptr;
    int minHeight = 4;
    if (!g || !ipTLGalleyGetCanGrow(g, &minHeight))
        return 0;
    // The chain's last galley is the one that grows, and everything is
    // measured against its own box, also when growth was asked for the head
    // of a chain of two.
    IPVis* last = g;
    long n = 0;
    for (TLine* end = ipTLGalleyGetLastLine(last); end && end->next && n < kGrowLineLimit; n++) {
        last = end->next->galley;
        end = ipTLGalleyGetLastLine(last);
    }
    IPVisGalley* L = ipTLGalleyOf(last);
    TLine* q = ipTLGalleyGetFirstLine(L);
    IPPage* page = ipTLGalleyGetPage(L);
    if (!L || !q || !page)
        return 0;
    n = 0;
    while (q->next && q->next->galley == L && q->next->numChars > 0 && n++ < kGrowLineLimit)
        q = q->next;
    OLKRect box = growDisplayBox(page, L->quad);
    float oldBottom = box.bottom;
    float height = box.top - box.bottom;
    if (minHeight > height) {
        minHeight = static_cast<int>(height);
        if (IPDict* dict = growDictOf(L)) {
            IPObj v;
            ipDictPut(dict, ipNameIntern("MinHeight"), ipObjSetInt(minHeight, &v));
        }
    }
    if (std::fabs(q->bbox.bottom - box.bottom) > 1)
        box.bottom = q->bbox.bottom;
    if (minHeight > box.top - box.bottom)
        box.bottom = box.top - minHeight;
    float step = ipTLGalleyGetGrowthStep(L);
    if (step > 0) {
        float h = growCropHeight(page);
        float grown = oldBottom - box.bottom;
        double v = (h + grown) / step;
        if (v - std::trunc(v) >= 0.005)
            box.bottom -= static_cast<float>((std::trunc(v) + 1) * step - (h + grown));
    }
    // A box that leaves the page as it is (MoveObjects off) grows no further
    // than the page's crop box, less the margin a box cut back to the page
    // keeps: lines below the page would be out of sight with nothing to say
    // so, where lines left below the box are flagged overset.
    if (!ipTLGalleyGetMoveObjects(L) && L->unrotatedAngle == 0) {
        OLKRect crop = rectNormalised(&page->cropBox);
        OLKQuad cropQuad;
        quadFromRect(&cropQuad, &crop);
        float floor = growDisplayBox(page, cropQuad).bottom + 5;
        if (box.bottom < floor)
            box.bottom = std::min(oldBottom, floor);
    }
    float delta = box.bottom - oldBottom;
    if (!std::isfinite(delta) || std::fabs(delta) < 0.0005f)
        return 0;
    if (int rc = ipTLRecordGalleyBBox(nullptr, L))
        return rc;
    OLKRect pageBox = box;
    if (page->rotation)
        rectUnrotateForPage(page->rotation, &pageBox);
    rectNormalise(&pageBox);
    L->bbox = pageBox;
    quadFromRect(&L->quad, &pageBox);
    if (!ipTLGalleyGetMoveObjects(L))
        return 0;
    if (int rc = ipTLGalleyPushObjects(page, L, oldBottom, delta))
        return rc;
    return ipTLGalleyGrowPage(page, L, delta);
}

int ipTLGalleyPushObjects(IPPage* page, IPVis* galley, float oldBottom, float growth)
{
    IPVisGalley* g = ipTLGalleyOf(galley);
    TLine* first = ipTLGalleyGetFirstLine(g);
    if (!page || !g)
        return 0;
    ipTLChainRerotate(first);
    OLKRect box = growDisplayBox(page, g->quad);
    int rc = growPushList(page, ipPageGetFirstVis(page), g, box.top, oldBottom, growth, 0);
    ipTLChainUnrotate(first);
    return rc;
}

int ipVisStretchForGrowth(IPPage* page, IPVis* object, float top, float oldBottom, float growth)
{
    if (!page || !object || object->kind == IP_VIS_TEXT)
        return 0;
    if (object->kind == IP_VIS_PATH) {
        auto* p = static_cast<IPVisPath*>(object);
        if (p->paintOp == IP_PAINT_NONE)
            return 0;
        IPMatrix back;
        bool own = !ipMatrixIsIdentity(&p->matrix);
        if (own && calcInverseMatrix(&back, &p->matrix)) {
            olkClearError();
            return 0;
        }
        int n = 0;
        for (IPPathSegment* s = p->segments; s && n < IP_PATH_WALK_LIMIT; s = s->next, n++) {
            if (!ipPathSegmentUsable(s))
                continue;
            int words = ipPathSegmentWords(IP_SEG_KIND(s->header));
            for (int i = 0; i + 1 < words; i += 2) {
                // The segments are in the path's own space: its matrix
                // takes them to the page, and display space follows.
                OLKPoint pt = {s->data[i], s->data[i + 1]};
                if (own)
                    ipPointTransform(&pt, &p->matrix, &pt);
                if (page->rotation)
                    pointRotateForPage(page->rotation, &pt);
                pt.y = growMap(pt.y, top, oldBottom, growth);
                if (page->rotation)
                    pointUnrotateForPage(page->rotation, &pt);
                if (own)
                    ipPointTransform(&pt, &back, &pt);
                s->data[i] = pt.x;
                s->data[i + 1] = pt.y;
            }
        }
        ipPathUpdateBBox(&p->quad, p);
        quadGetBounds(&p->bbox, &p->quad);
        ipPageSetEdited(page);
        return 0;
    }
    bool galleyGroup = object->kind == IP_VIS_GROUP
        && static_cast<IPVisGroup*>(object)->groupKind == IP_GROUP_TEXT;
    if (object->kind == IP_VIS_IMAGE || galleyGroup) {
        OLKRect box = growDisplayBox(page, object->quad);
        float newTop = growMap(box.top, top, oldBottom, growth);
        float newBottom = growMap(box.bottom, top, oldBottom, growth);
        float oldHeight = box.top - box.bottom;
        if (!(oldHeight > 0))
            return 0;
        // Display space: y' = bottom' + (y - bottom) * scale; then to page space.
        float scale = (newTop - newBottom) / oldHeight;
        IPMatrix display = {1, 0, 0, scale, 0, newBottom - box.bottom * scale};
        IPMatrix m = display;
        if (page->rotation && page->rotationCode != 0) {
            IPMatrix toDisplay, fromDisplay, t;
            if (!growPageOps || !growPageOps->pageMatrix)
                return 0;
            growPageOps->pageMatrix(page, &toDisplay);
            if (calcInverseMatrix(&fromDisplay, &toDisplay)) {
                olkClearError();
                return 0;
            }
            ipMatrixMultiply(&t, &toDisplay, &display);
            ipMatrixMultiply(&m, &t, &fromDisplay);
        }
        return growTransformWithUndo(page, object, &m);
    }
    if (object->kind == IP_VIS_GROUP) {
        auto* group = static_cast<IPVisGroup*>(object);
        std::vector<IPVis*> members;
        for (IPVis* c = group->firstChild; c && members.size() < 10000000; c = c->next)
            members.push_back(c);
        for (IPVis* c : members)
            if (int rc = ipVisStretchForGrowth(page, c, top, oldBottom, growth))
                return rc;
        ipGroupComputeQuad(object, 1);
    }
    return 0;
}

int ipTLGalleyGrowPage(IPPage* page, IPVis* galley, float delta)
{
    (void)galley;
    if (!page)
        return 0;
    float h = growCropHeight(page);
    if (!(h > 0) || !std::isfinite(delta))
        return 0;
    // The page's boxes are saved first, so that undoing the growth gives
    // the page its length back.
    if (IPSelect* sel = page->doc ? ipDocGetSelection(page->doc) : nullptr) {
        int32_t number = page->pageIndex + 1;
        if (int rc = ipSelectUndoSaveResizePage(sel, &number, 1))
            return rc;
    }
    if (!growPageOps || !growPageOps->pageResize)
        return 0;
    return growPageOps->pageResize(page, nullptr, 1.0f, (h - delta) / h, 2, nullptr, nullptr);
}

void ipTLSetGalleyPageOps(const IPTLGalleyPageOps* ops)
{
    growPageOps = ops;
}

void ipTLPageEnsureRead(IPPage* page)
{
    if (!page || page->parsed || !growPageOps || !growPageOps->pageRead)
        return;
    int status = 0;
    growPageOps->pageRead(page, &status);
    olkClearError();
}

int ipTLGalleyGetFitChange(IPVis* galley, int* percent, float limit)
{
    if (percent)
        *percent = 0;
    if (!galley)
        return 0;
    TLAutoFitSettings settings;
    ipTLGalleyGetAutoFit(&settings, galley);
    double ts = ipTLGalleyGetTextScale(galley);
    int p = 0;
    if (settings.shrinkFonts && 1 - ts > limit)
        p = static_cast<int>((1 - ts) * 100 + 0.5);
    else if (settings.stretchFonts && ts - 1 > limit)
        p = static_cast<int>((ts - 1) * 100 + 0.5);
    if (percent)
        *percent = p;
    return p ? 1 : 0;
}
