// Groups: creation, grouping while a page is read, the group-level edits of
// the tree, the private group dictionary, signatures and group quads.
#include "ipgroup.h"
#include "ipselect.h"

#include "global/core/diag.h"
#include "global/files/olkbuffer.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ippathgeom.h"
#include "ipgstate.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipparsecontext.h"
#include "ipvisualpriv.h"

#include <cmath>
#include <cstring>

using namespace ipvis;

namespace {

IPDict* currentLayer(IPPage* page)
{
    return page ? ipParseContextGetOC(page->parseContext) : nullptr;
}

// A depth of -1 means that no group is open and 0 that one is. The test keeps surplus closes at
// -1, so the next open lands on stack entry 0 again.
void lowerGroupDepth(IPPage* page)
{
    if (page->groupDepth >= 0)
        page->groupDepth--;
}

// Folds a negative angle up by 180 so that a direction and its opposite compare equal: -90 becomes
// 90, and -150 becomes 30.
double childAngle(const IPVis* v)
{
    double a = ipVisGetAngle(v);
    return a < 0 ? a + 180 : a;
}

// Decides which children take part in a group's quad. For a text clip these are text objects and
// groups other than galleys; otherwise invisible paths are left out, and only selectable objects
// and clip groups count.
bool counts(const IPVis* child, bool textClip)
{
    if (textClip)
        return child->kind == IP_VIS_TEXT || (asGroup(child) && !ipVisIsGalley(child));
    if (ipVisIsInvisiblePath(child))
        return false;
    return ipVisIsSelectable(child) || ipVisIsClipGroup(child);
}

// Walks depth first and passes only non-group objects to fn. A visitor cannot stop the walk, so
// those that want to finish early keep a flag and ignore the remaining leaves. The next pointer is
// read after fn returns, so fn must not unlink the leaf it is given.
template <typename Fn> void forLeaves(const IPVis* group, Fn fn)
{
    for (IPVis* c = ipGroupGetFirstChild(group); c; c = c->next) {
        if (asGroup(c))
            forLeaves(c, fn);
        else
            fn(c);
    }
}

bool nearlyEqual(const OLKRect& a, const OLKRect& b)
{
    return std::fabs(a.top - b.top) < OLK_FLOAT_TOLERANCE && std::fabs(a.left - b.left) < OLK_FLOAT_TOLERANCE
        && std::fabs(a.bottom - b.bottom) < OLK_FLOAT_TOLERANCE
        && std::fabs(a.right - b.right) < OLK_FLOAT_TOLERANCE;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

IPVisGroup* ipGroupCreate(IPPage* page, int kind, IPVis* first, const IPMatrix* matrix)
{
    // With no page the layer comes from the first child, and the group is created without an
    // arena.
    IPDict* layer = page ? currentLayer(page) : (first ? first->layer : nullptr);
    auto* g = static_cast<IPVisGroup*>(ipVisCreate(page ? page->arena : nullptr, IP_VIS_GROUP, layer));
    if (!g)
        return nullptr;
    g->groupKind = static_cast<uint8_t>(kind);
    if (matrix)
        g->matrix = *matrix;
    if (first) {
        g->firstChild = first;
        // The prev of a first child points at its group rather than at a sibling; the code below
        // relies on this to tell the two cases apart. The new group itself is not linked anywhere
        // here, and whatever preceded first still points at it, so the caller has to place the
        // group.
        first->prev = g;
        ipGroupComputeQuad(g, 0);
    }
    return g;
}

// Wraps a run of page objects in a form group. With no first object the result is an empty group
// that is not linked into the page.
IPVisForm* ipGroupCreateFormGroup(IPPage* page, IPVis* first, IPVis* stop, int keep)
{
    auto* f = static_cast<IPVisForm*>(
        ipVisCreate(page ? page->arena : nullptr, IP_VIS_FORM_START, currentLayer(page)));
    if (!f || !first)
        return f;
    // The run is swapped for the group while first still has its old prev; the next lines
    // overwrite that link with the parent link.
    replaceRun(page, first, stop, f);
    f->firstChild = first;
    first->prev = f;
    ipGroupComputeQuad(f, 0);
    // Without keep the group leaves the page together with its children, and the caller holds the
    // only use of it through the returned pointer.
    if (!keep)
        ipPageRemoveVis(page, f);
    // The run may have contained the page's last object, so the page's record of it is brought up
    // to date after the relinking.
    ipPageUpdateLastVisObj(page);
    return f;
}

// Turns an existing group into a signature group. A dictionary that is already there is kept and
// only gets its Type, and SignatureID if one is given, set; a page with a document is needed only
// when the dictionary has to be created. If storing an entry fails, the group has already changed
// kind.
int ipGroupMakeSignature(IPPage* page, IPVis* group, const char* signatureId)
{
    IPVisGroup* g = asGroup(group);
    if (!g)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No group for the signature");
    if (!g->groupDict) {
        if (!page || !page->doc)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document for the signature");
        g->groupDict = ipDictCreate(page->doc);
        if (!g->groupDict)
            return olkGetError();
    }
    g->groupKind = IP_GROUP_SIGNATURE;
    IPObj v;
    if (int rc = ipDictPut(g->groupDict, ipNameIntern("Type"), ipObjSetName("Signature", &v)))
        return rc;
    if (signatureId) {
        if (int rc = ipDictPut(g->groupDict, ipNameIntern("SignatureID"), ipObjSetName(signatureId, &v)))
            return rc;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Grouping while reading

int ipPageOpenGroup(IPPage* page, int kind, IPDict* properties)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No page for the group");
    IPVisGroup* g = ipGroupCreate(page, kind, nullptr, nullptr);
    if (!g)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Group");
    // A failure here returns before the group is linked or counted, so the page's list and depth
    // are unchanged.
    if (int rc = ipVisSetExtGStates(page, g))
        return rc;
    // The group is appended as a plain sibling. What is read afterwards follows it in the same
    // list, and ipPageCloseGroup later turns those followers into its children.
    ipPageAppendVisObj(page, g);
    page->groupDepth++;
    if (page->groupDepth < 0)
        page->groupDepth = 0;
    if (page->groupDepth < IP_PAGE_GROUP_STACK_MAX) {
        page->groupStack[page->groupDepth].group = g;
        page->groupStack[page->groupDepth].depth = page->gstateDepth - 1;
        // The mark's Type may change the kind at once; the entry remembers
        // that only the mark's end closes it.
        page->groupStack[page->groupDepth].privateMark = kind == IP_GROUP_PRIVATE;
    } else {
        // Beyond the stack the group is linked but never collects children;
        // the depth still counts it so that closing stays balanced.
        g->groupKind = IP_GROUP_NONE;
    }
    // The group is already open at this point. If setting the properties fails, the error is
    // returned but the group still has to be closed.
    if (properties && page->groupDepth < IP_PAGE_GROUP_STACK_MAX)
        return ipGroupSetProps(page->doc, g, properties);
    return 0;
}

// Closes a group by moving everything that follows it in its list below it. Inner groups must
// therefore be closed before outer ones, otherwise their contents would end up beside them as
// children of the outer group. With A, x, B, y in the list, closing B gives A, x, B(y), and
// closing A then gives A(x, B(y)).
int ipPageCloseGroup(IPPage* page, IPVis* group)
{
    if (!page)
        return 0;
    IPVisGroup* g = asGroup(group);
    // ipPageCloseAllGroups passes null for depths beyond the stack. Nothing is collected then, but
    // the depth must still drop to balance the open.
    if (!g) {
        lowerGroupDepth(page);
        return 0;
    }
    // A closed private group mark is a selection group.
    if (g->groupKind == IP_GROUP_PRIVATE)
        g->groupKind = IP_GROUP_SELECT;
    // Nothing was read since the group was opened, so it stays in the page as an empty group.
    if (!group->next) {
        lowerGroupDepth(page);
        return 0;
    }
    IPVis* first = group->next;
    g->firstChild = first;
    first->prev = group;
    group->next = nullptr;
    // The followers are now children, so the group itself is the last object of the page's list
    // and later objects are appended after it.
    page->lastVis = group;
    ipGroupComputeQuad(group, 0);
    lowerGroupDepth(page);
    // A clip that only clips one image selects as one object.
    if (ipVisIsClipPath(first)) {
        // Looks for the first object in tree order after the clip path that is not an invisible
        // path. The wrapper is made only if that object is an image with nothing pickable after
        // it.
        IPVis* q = ipVisGetNextInTree(first);
        while (q && ipVisIsInvisiblePath(q))
            q = ipVisGetNextInTree(q);
        if (q && ipVisIsImage(q) && !ipVisIsFollowedByPickable(page, q)) {
            IPVisGroup* r = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
            if (!r)
                return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Group");
            // The wrapper takes over the group's position before the group becomes its child. The
            // order matters: the group's prev is needed to find its place and is overwritten
            // below.
            takePlace(group, r);
            r->next = group->next;
            if (r->next)
                r->next->prev = r;
            // The page's last object was set to the group above; since the group moves one level
            // down, the wrapper has to replace it in that role.
            moveLast(page, group, r);
            group->next = nullptr;
            r->firstChild = group;
            group->prev = r;
            r->autoClipGroup = 1;
            ipGroupComputeQuad(r, 0);
        }
    }
    return 0;
}

// Closes the open groups from the innermost outwards until the depth is -1. An error does not stop
// the loop; the first one is remembered and returned once all groups are closed.
int ipPageCloseAllGroups(IPPage* page)
{
    if (!page)
        return 0;
    int first = 0;
    while (page->groupDepth >= 0) {
        int depth = page->groupDepth;
        IPVis* g = depth < IP_PAGE_GROUP_STACK_MAX ? page->groupStack[depth].group : nullptr;
        int rc = ipPageCloseGroup(page, g);
        if (rc && !first)
            first = rc;
        // Forces the depth down if the close did not lower it, so that the loop is certain to end.
        if (page->groupDepth >= depth)
            page->groupDepth = depth - 1;
    }
    return first;
}

// Returns null when no group is open, and also when the innermost one lies beyond the stack and
// has no entry.
IPVis* ipPageGetOpenGroup(IPPage* page)
{
    if (!page || page->groupDepth < 0 || page->groupDepth >= IP_PAGE_GROUP_STACK_MAX)
        return nullptr;
    return page->groupStack[page->groupDepth].group;
}

// Builds a new dictionary from the properties, leaving out the group mark tag, and lets its Type
// choose the group kind. Arrow, Border and Signature change the kind; with another Type, or none,
// the group keeps the kind it had.
int ipGroupSetProps(IPDoc* doc, IPVis* group, IPDict* properties)
{
    IPVisGroup* g = asGroup(group);
    if (!g || !properties)
        return 0;
    IPDict* dict = ipDictCreate(doc);
    if (!dict)
        return OLK_ERROR_OR(OLK_E_OUT_OF_MEMORY, "Group dictionary");
    for (IPDictEntry* e = ipDictFirstEntry(properties); e; e = ipDictNextEntry(e)) {
        if (std::strcmp(e->key->text, IP_GROUP_MARK_TAG) == 0)
            continue;
        if (int rc = ipDictPut(dict, e->key, &e->value))
            return rc;
    }
    // Assigned only after every entry has been stored, so a failure part way leaves the group's
    // previous dictionary and kind in place.
    g->groupDict = dict;
    const IPObj* type = ipDictGetQuietStr(dict, "Type", IPOBJ_NAME);
    if (type && type->v.name) {
        const char* t = type->v.name->text;
        if (std::strcmp(t, "Arrow") == 0)
            g->groupKind = IP_GROUP_ARROWS;
        else if (std::strcmp(t, "Border") == 0)
            g->groupKind = IP_GROUP_BORDER;
        else if (std::strcmp(t, "Signature") == 0)
            g->groupKind = IP_GROUP_SIGNATURE;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Children

void ipGroupPrependChild(IPVis* group, IPVis* vis)
{
    IPVisGroup* g = asGroup(group);
    if (!g || !vis)
        return;
    vis->next = g->firstChild;
    if (vis->next)
        vis->next->prev = vis;
    g->firstChild = vis;
    vis->prev = group;
}

void ipGroupPrependChain(IPVis* group, IPVis* first, IPVis* last)
{
    IPVisGroup* g = asGroup(group);
    if (!g || !first)
        return;
    if (!last)
        last = ipVisGetLastSibling(first);
    last->next = g->firstChild;
    if (last->next)
        last->next->prev = last;
    g->firstChild = first;
    first->prev = group;
}

// Leaves vis->next alone, so a whole chain can be appended by its first object. A single object
// must come with a null next.
void ipGroupAppendChild(IPVis* group, IPVis* vis)
{
    IPVisGroup* g = asGroup(group);
    if (!g || !vis)
        return;
    if (!g->firstChild) {
        g->firstChild = vis;
        vis->prev = group;
        return;
    }
    IPVis* last = ipVisGetLastSibling(g->firstChild);
    last->next = vis;
    vis->prev = last;
}

// Unlike ipGroupAppendChild it does nothing for an empty group, and it ends the list at vis,
// cutting off anything that followed it.
void ipGroupAppendAfterLast(IPVis* group, IPVis* vis)
{
    IPVisGroup* g = asGroup(group);
    if (!g || !vis || !g->firstChild)
        return;
    IPVis* last = ipVisGetLastSibling(g->firstChild);
    last->next = vis;
    vis->prev = last;
    vis->next = nullptr;
}

// Replaces a group by its children in the same position. The return value is the group's old next
// sibling, so a caller walking the list continues after the released children. An empty group is
// left in the tree.
IPVis* ipGroupDissolve(IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    if (!g)
        return nullptr;
    IPVis* oldNext = group->next;
    if (!g->firstChild)
        return oldNext;
    // The page is looked up while the group is still linked, because the relinking below changes
    // the tree it is found through.
    IPPage* page = pageOfTopLevel(group);
    IPVis* first = g->firstChild;
    IPVis* last = ipVisGetLastSibling(first);
    takePlace(group, first);
    last->next = oldNext;
    if (oldNext)
        oldNext->prev = last;
    moveLast(page, group, last);
    return oldNext;
}

// Puts the group vis in the place of group and gives it that group's children. The previous
// children of vis are dropped from it, while its kind, matrix and dictionary stay its own.
void ipGroupReplace(IPVis* vis, IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    IPVisGroup* target = asGroup(vis);
    if (!g || !target || vis == group)
        return;
    IPPage* page = pageOfTopLevel(group);
    // The child list is handed over, not duplicated: both groups now point at the same first
    // child, so group must not be used as a tree node afterwards.
    target->firstChild = g->firstChild;
    if (target->firstChild)
        target->firstChild->prev = vis;
    takePlace(group, vis);
    vis->next = group->next;
    if (vis->next)
        vis->next->prev = vis;
    moveLast(page, group, vis);
}

// Unlinks source first and then appends its children to the end of target's list. An empty source
// is still removed from the tree.
void ipGroupMergeInto(IPPage* page, IPVis* target, IPVis* source)
{
    IPVisGroup* t = asGroup(target);
    IPVisGroup* s = asGroup(source);
    if (!t || !s || target == source)
        return;
    IPVis* first = s->firstChild;
    // The source leaves its place.
    IPVis* p = source->prev;
    IPVis* n = source->next;
    if (p) {
        // prev may be the parent or the previous sibling. Only if that object is a group whose
        // first child is source is it the parent, and then the child pointer has to move on
        // instead of next.
        if (IPVisGroup* pg = asGroup(p); pg && pg->firstChild == source)
            pg->firstChild = n;
        else
            p->next = n;
    }
    if (n)
        n->prev = p;
    // If source was the page's last object, its predecessor takes over; with no predecessor the
    // page's list head stands in.
    moveLast(page, source, p ? p : (page ? &page->head : nullptr));
    if (!first)
        return;
    IPVis* last = ipVisGetLastSibling(first);
    if (t->firstChild) {
        IPVis* end = ipVisGetLastSibling(t->firstChild);
        end->next = first;
        first->prev = end;
    } else {
        t->firstChild = first;
        first->prev = target;
    }
    last->next = nullptr;
}

// The kind is changed around the removal and restored before the insertion, so the galley arrives
// at its new place with the kind it had.
void ipGroupMoveGalleyAfter(IPPage* page, IPVis* after, IPVis* galley)
{
    IPVisGroup* g = asGroup(galley);
    if (!g || !after || after == galley)
        return;
    int kind = g->groupKind;
    g->groupKind = IP_GROUP_SELECT; // not released while it is out of the tree
    ipPageRemoveVis(page, galley);
    g->groupKind = static_cast<uint8_t>(kind);
    // Drops the link to the old neighbour so that it is not carried along to the new position.
    galley->next = nullptr;
    ipPageInsertVisAfter(page, after, galley);
}

// ---------------------------------------------------------------------------
// Queries

const char* ipGroupKindName(int kind)
{
    switch (kind) {
    case IP_GROUP_SELECT: return "Select";
    case IP_GROUP_CLIP: return "Clip";
    case IP_GROUP_SHADE: return "Shade";
    case IP_GROUP_FORM: return "Form";
    case IP_GROUP_TEXT: return "Text";
    case IP_GROUP_INTERACTIVE: return "Interactive Form (Control)";
    case IP_GROUP_ARROWS: return "Arrows";
    case IP_GROUP_BORDER: return "Border";
    case IP_GROUP_SIGNATURE: return "Signature";
    default: return "*** Unknown ***\n";
    }
}

const char* ipGroupGetTypeName(const IPVis* group)
{
    return ipGroupKindName(ipGroupGetType(group));
}

int ipVisSameParent(const IPVis* a, const IPVis* b)
{
    return a && b && ipVisGetParent(a) == ipVisGetParent(b);
}

int ipVisInDifferentClip(const IPVis* a, const IPVis* b)
{
    return ipVisInDifferentClipWith(nullptr, a, b);
}

// Objects with the same parent share a clip. With different parents, both must be clip groups that
// start with a path, and the two path boxes must agree within the tolerance; otherwise the clips
// count as different. Only the boxes are compared, so two shapes with equal bounds are taken as
// the same clip.
int ipVisInDifferentClipWith(const IPVisParents* parents, const IPVis* a, const IPVis* b)
{
    IPVis* pa = ipVisParentsGet(parents, a);
    IPVis* pb = ipVisParentsGet(parents, b);
    if (pa == pb)
        return 0;
    if (!pa || !pb || !ipVisIsClipGroup(pa) || !ipVisIsClipGroup(pb))
        return 1;
    IPVisPath* ca = asPath(asGroup(pa)->firstChild);
    IPVisPath* cb = asPath(asGroup(pb)->firstChild);
    if (ca && cb && nearlyEqual(ca->bbox, cb->bbox))
        return 0;
    return 1;
}

int32_t ipGroupCountLeaves(const IPVis* group, int skipInvisible)
{
    int32_t n = 0;
    forLeaves(group, [&](IPVis* leaf) {
        if (!(skipInvisible && ipVisIsInvisiblePath(leaf)))
            n++;
    });
    return n;
}

int32_t ipGroupCountAllLeaves(const IPVis* group)
{
    return ipGroupCountLeaves(group, 0);
}

int ipGroupCollectLeaves(const IPVis* group, OLKBuffer* buffer)
{
    int rc = 0;
    forLeaves(group, [&](IPVis* leaf) {
        // After the first failed append the remaining leaves are skipped and that error is
        // returned; the leaves appended before it stay in the buffer.
        if (!rc)
            rc = olkBufferAppendPtr(buffer, leaf);
    });
    return rc;
}

// Without an array it returns the full number of images; with one it returns the number written.
// For 5 images and a max of 3 these are 5 and 3.
int32_t ipGroupCollectImages(const IPVis* group, IPVis** array, int32_t max)
{
    int32_t n = 0;
    forLeaves(group, [&](IPVis* leaf) {
        if (leaf->kind == IP_VIS_IMAGE) {
            if (array && n < max)
                array[n] = leaf;
            n++;
        }
    });
    return array && n > max ? max : n;
}

// Looks only inside selection, clip and form groups, so an image within another kind of group is
// not reported, although ipGroupCollectImages would find it.
int ipGroupHasImage(const IPVis* group)
{
    for (IPVis* c = ipGroupGetFirstChild(group); c; c = c->next) {
        if (ipVisIsImage(c))
            return 1;
        int k = kindOf(c);
        if ((k == IP_GROUP_SELECT || k == IP_GROUP_CLIP || k == IP_GROUP_FORM) && ipGroupHasImage(c))
            return 1;
    }
    return 0;
}

int ipGroupHasDrawable(const IPVis* group)
{
    int found = 0;
    forLeaves(group, [&](IPVis* leaf) {
        if (leaf->kind == IP_VIS_TEXT)
            found = 1;
        else if (IPVisPath* p = asPath(leaf); p && (ipPathPaints(p) || p->paintOp == IP_PAINT_NONE))
            found = 1;
    });
    return found;
}

// Collects text groups without looking inside them, and descends only into selection and form
// groups. A null array just counts, which is how ipGroupCountGalleys uses it.
int32_t ipGroupCollectGalleys(const IPVis* group, IPVis** array, int32_t max)
{
    int32_t n = 0;
    for (IPVis* c = ipGroupGetFirstChild(group); c; c = c->next) {
        int k = kindOf(c);
        if (k == IP_GROUP_TEXT) {
            if (array && n < max)
                array[n] = c;
            n++;
        } else if (k == IP_GROUP_SELECT || k == IP_GROUP_FORM) {
            // The nested call gets only the free rest of the array. With max 5 and n 3 it writes
            // from array + 3 with room for 2; once the array is full, room is 0 and nothing more
            // is written.
            int32_t room = array && max > n ? max - n : 0;
            n += ipGroupCollectGalleys(c, array ? array + (n < max ? n : max) : nullptr, room);
        }
    }
    return array && n > max ? max : n;
}

int32_t ipGroupCountGalleys(const IPVis* group)
{
    return ipGroupCollectGalleys(group, nullptr, 0);
}

// Joins the boxes of all leaves, each widened by half its line width because a stroke lies on both
// sides of its path. A group without leaves gives the zero rectangle.
void ipGroupGetRefreshRect(OLKRect* out, const IPVis* group)
{
    if (!out)
        return;
    *out = OLKRect {};
    bool any = false;
    forLeaves(group, [&](IPVis* leaf) {
        OLKRect r = leaf->bbox;
        // The edges must be in order before the box is inflated, or the inflation would shrink it.
        rectNormalise(&r);
        float half = ipVisGetLineWidth(leaf) / 2;
        rectInflate(&r, half, half);
        // The first box is copied rather than joined, as joining it with the zero rectangle would
        // pull the origin into the result.
        if (!any)
            *out = r;
        else
            rectJoin(out, out, &r);
        any = true;
    });
}

int ipGroupHitTest(const IPVis* group, const OLKPoint* point)
{
    if (!asGroup(group) || !point)
        return 0;
    // A galley is tested as one object; for other groups a hit on one leaf is enough.
    if (ipVisIsGalley(group))
        return ipVisHitTestPrecise(group, point);
    int hit = 0;
    forLeaves(group, [&](IPVis* leaf) {
        if (hit)
            return;
        if (IPVisPath* p = asPath(leaf))
            hit = ipPathHitTestPoint(p, point, 1);
        else
            hit = ipVisHitTestPrecise(leaf, point);
    });
    return hit;
}

IPMatrix* ipGroupGetMatrix(IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    return g ? &g->matrix : nullptr;
}

int ipGroupGetScale(const IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    return dictInt(g ? g->groupDict : nullptr, "OrlecScale", 1);
}

int ipGroupGetAlignV(const IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    return dictInt(g ? g->groupDict : nullptr, "OrlecAlignV", 77);
}

int ipGroupGetAlignH(const IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    return dictInt(g ? g->groupDict : nullptr, "OrlecAlignH", 67);
}

int ipVisIsFollowedByPickable(IPPage* page, const IPVis* vis)
{
    if (!vis)
        return 0;
    // Only later siblings are examined, not those of the parent. For a clip group, having a next
    // sibling at all is enough, pickable or not.
    for (IPVis* v = vis->next; v; v = v->next) {
        if (ipSelectIsPickable(page, v))
            return 1;
    }
    return ipVisIsClipGroup(vis) && vis->next;
}

// ---------------------------------------------------------------------------
// Signatures

int ipVisIsSignatureGroup(const IPVis* vis)
{
    return kindOf(vis) == IP_GROUP_SIGNATURE;
}

const char* ipGroupGetSignatureID(const IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    const IPObj* id = g ? ipDictGetQuietStr(g->groupDict, "SignatureID", IPOBJ_NAME) : nullptr;
    return id && id->v.name ? id->v.name->text : nullptr;
}

// Searches vis and what lies below it, depth first, but not its siblings. A null id matches the
// first signature group found, even one without an id.
IPVis* ipVisFindSignature(IPVis* vis, const char* id)
{
    if (!vis)
        return nullptr;
    if (ipVisIsSignatureGroup(vis)) {
        const char* own = ipGroupGetSignatureID(vis);
        if (!id || (own && std::strcmp(own, id) == 0))
            return vis;
    }
    int k = kindOf(vis);
    // The search goes down only through clip and selection groups; signatures within forms or
    // within another signature are not reached.
    if (k == IP_GROUP_CLIP || k == IP_GROUP_SELECT) {
        for (IPVis* c = asGroup(vis)->firstChild; c; c = c->next) {
            if (IPVis* found = ipVisFindSignature(c, id))
                return found;
        }
    }
    return nullptr;
}

// Covers the given object and all its later siblings, with the same matching and descent rules as
// ipVisFindSignature.
int32_t ipVisListCountSignatures(IPVis* first, const char* id)
{
    int32_t n = 0;
    for (IPVis* v = first; v; v = v->next) {
        if (ipVisIsSignatureGroup(v)) {
            const char* own = ipGroupGetSignatureID(v);
            if (!id || (own && std::strcmp(own, id) == 0))
                n++;
        }
        int k = kindOf(v);
        if (k == IP_GROUP_CLIP || k == IP_GROUP_SELECT)
            n += ipVisListCountSignatures(asGroup(v)->firstChild, id);
    }
    return n;
}

int ipPageHasSignature(IPPage* page, const char* id)
{
    // The count must be exactly one: no match and several matches both give 0.
    return page && ipVisListCountSignatures(page->head.next, id) == 1;
}

// ---------------------------------------------------------------------------
// Quads

void ipGroupComputeQuad(IPVis* group, int children)
{
    IPVisGroup* g = asGroup(group);
    if (!g)
        return;
    if (g->groupKind == IP_GROUP_SHADE || (g->groupKind == IP_GROUP_CLIP && !children)) {
        // The clipping path (or the shading's clip) bounds the group.
        IPVis* first = g->firstChild;
        if (!first)
            return;
        g->bbox = first->bbox;
        rectNormalise(&g->bbox);
        quadFromRect(&g->quad, &g->bbox);
        return;
    }
    bool textClip = ipVisIsTextClipGroup(group) != 0;
    bool started = false, common = true;
    double reference = 0;
    OLKQuad q {};
    for (IPVis* c = g->firstChild; c; c = c->next) {
        if (!counts(c, textClip))
            continue;
        // A nested group's quad must be current before it is read below. Galleys keep the quad
        // they have.
        if (asGroup(c) && !ipVisIsGalley(c))
            ipGroupComputeQuad(c, 0);
        if (!started) {
            q = c->quad;
            reference = childAngle(c);
            started = true;
            continue;
        }
        // While the angles agree, both quads are turned back by the common angle, joined there and
        // turned forward again, so rotated contents get a tight rotated quad. With a reference of
        // 30, a child at 30.02 is joined this way, while one at 45 is not.
        if (common && std::fabs(childAngle(c) - reference) < 0.05) {
            OLKQuad a = q, b = c->quad;
            ipQuadRotateAbout(&a, -reference, 0, 0);
            ipQuadRotateAbout(&b, -reference, 0, 0);
            quadJoin(&q, &a, &b);
            ipQuadRotateAbout(&q, reference, 0, 0);
        } else {
            // One differing child switches to joining without rotation for the rest of the list,
            // even if later children match the reference again.
            common = false;
            OLKQuad a = q;
            quadJoin(&q, &a, &c->quad);
        }
    }
    // With no counting child the group keeps its previous quad and box.
    if (!started)
        return;
    g->quad = q;
    quadGetBounds(&g->bbox, &q);
}

void ipGroupUpdateQuad(IPVis* group)
{
    ipGroupComputeQuad(group, 0);
}
