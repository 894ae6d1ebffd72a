// Visual objects: creation, copying, the tree links and walks, list editing,
// predicates, flags, property lists and the page services built on them.
#include "ipvisual.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "global/core/olkmalloc.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfpath.h"
#include "ipgroup.h"
#include "ipimage.h"
#include "ipnametree.h"
#include "ippagerecord.h"
#include "ipsettings.h"
#include "ipstring.h"
#include "ipvisualpriv.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

// Builds, copies and edits the tree of objects drawn on a page, and answers questions about it.
// Objects are chained by next and prev; a group's first child has the group itself as its prev, so
// a parent is found by walking back, and list edits must keep that link right. The top-level chain
// starts at the page's head, and lastVis names its end, which edits there have to move. Creation
// gives an unlinked record, the list calls place it, and the walks, flags and numbering then rely
// on the links.
static_assert(std::is_standard_layout<IPPage>::value, "the page's list head is found from the record");

using namespace ipvis;

namespace {

std::atomic<IPLayerVisibleProc> g_layerVisible {nullptr};
std::atomic<const IPVisTextHooks*> g_textHooks {nullptr};

// Gives null when no table is set, so callers test the result before calling it. The acquire load
// pairs with the release store in ipVisSetTextHooks: a thread that sees the table also sees its
// entries filled in.
template <typename Member> Member textHook(Member IPVisTextHooks::*member)
{
    const IPVisTextHooks* hooks = g_textHooks.load(std::memory_order_acquire);
    return hooks ? hooks->*member : nullptr;
}

// An arena record lives as long as its arena, while one made without an arena is a heap block of
// its own. Both come back zeroed, so ipVisCreate sets only the fields whose starting value is not
// zero.
IPVis* allocRecord(OLKChain* arena, size_t size)
{
    void* p = arena ? olkChainAlloc(arena, size) : olkmalloc(size, "ipVisCreate");
    if (p)
        std::memset(p, 0, size);
    return static_cast<IPVis*>(p);
}

// A form or galley has kind IP_VIS_GROUP, and its real record type is in recordCode. Taking the
// size from kind would cut the larger records short when they are copied. A recordCode of zero
// counts as a plain group.
size_t recordSize(const IPVis* v)
{
    if (IPVisGroup* g = asGroup(v))
        return ipVisGetSize(g->recordCode ? static_cast<int>(g->recordCode) : static_cast<int>(IP_VIS_GROUP));
    return ipVisGetSize(v->kind);
}

IPName* atom(const char* key)
{
    return ipNameIntern(key);
}

// Tests recordCode rather than groupKind because the cast is valid only for a record allocated as
// IPVisGalley.
void clearGalleyMark(IPVis* v)
{
    IPVisGroup* g = asGroup(v);
    if (g && g->recordCode == IP_VIS_TEXT_GALLEY)
        static_cast<IPVisGalley*>(g)->galleyMark = 0;
}

// Calls fn on the object and everything below it (not its followers).
template <typename Fn> void forSubtree(IPVis* root, Fn fn)
{
    if (!root)
        return;
    fn(root);
    IPVisGroup* g = asGroup(root);
    // The links are read after fn has run on the object, so a change fn makes to firstChild or
    // next steers the rest of the walk.
    for (IPVis* c = g ? g->firstChild : nullptr; c; c = c->next)
        forSubtree(c, fn);
}

// Copies each child deep and chains the copies in source order. Only the first gets the group as
// its prev, which is the mark ipVisGetParent looks for; the others point back to their sibling.
IPVis* copyChildren(IPPage* page, OLKChain* arena, IPVisGroup* group, const IPVisGroup* source)
{
    // The record was copied byte for byte, so until this line the new group still points at the
    // source's children.
    group->firstChild = nullptr;
    IPVis* previous = nullptr;
    for (IPVis* c = source->firstChild; c; c = c->next) {
        IPVis* copy = ipVisCopy(page, arena, c, 1, 0);
        if (!copy)
            break; // a partly made copy keeps the children copied so far
        if (previous) {
            previous->next = copy;
            copy->prev = previous;
        } else {
            group->firstChild = copy;
            copy->prev = group;
        }
        previous = copy;
    }
    return group;
}

// Null means either an empty source or a failed allocation, so the caller has to look at the
// source list to tell the two apart.
IPPathSegment* copySegments(OLKChain* arena, const IPPathSegment* s)
{
    IPPathSegment* first = nullptr;
    IPPathSegment* last = nullptr;
    for (; s; s = s->next) {
        int words = IP_SEG_WORDS(s->header);
        // The record ends in a float array whose length comes from the header. A segment with 2
        // words takes the offset of data plus 2 floats; one with 0 words still gets room for 1.
        size_t bytes
            = offsetof(IPPathSegment, data) + sizeof(float) * static_cast<size_t>(words > 0 ? words : 1);
        auto* copy = static_cast<IPPathSegment*>(olkChainMemdup(arena, s, bytes));
        if (!copy)
            return nullptr;
        copy->next = nullptr;
        if (last)
            last->next = copy;
        else
            first = copy;
        last = copy;
    }
    return first;
}

} // namespace

// ---------------------------------------------------------------------------
// Creation and copying

size_t ipVisGetSize(int code)
{
    switch (code) {
    case IP_VIS_TEXT: return sizeof(IPVisText);
    case IP_VIS_PATH: return sizeof(IPVisPath);
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: return sizeof(IPVisImage);
    case IP_VIS_FORM_START: return sizeof(IPVisForm);
    case IP_VIS_FORM_END:
    case IP_VIS_EMC: return sizeof(IPVis);
    case IP_VIS_BDC:
    case IP_VIS_BMC:
    case IP_VIS_MP:
    case IP_VIS_DP: return sizeof(IPVisMark);
    case IP_VIS_GROUP: return sizeof(IPVisGroup);
    case IP_VIS_TEXT_GALLEY: return sizeof(IPVisGalley);
    case IP_VIS_INTERACTIVE_FORM: return sizeof(IPVisFieldGroup);
    default: return 0;
    }
}

const char* ipVisCodeName(int code)
{
    switch (code) {
    case IP_VIS_TEXT: return "Text";
    case IP_VIS_PATH: return "Path";
    case IP_VIS_IMAGE: return "Image";
    case IP_VIS_INLINE_IMAGE: return "InlineImage";
    case IP_VIS_FORM_START: return "FormStart";
    case IP_VIS_FORM_END: return "FormEnd";
    case IP_VIS_BDC: return "BDC";
    case IP_VIS_BMC: return "BMC";
    case IP_VIS_MP: return "MP";
    case IP_VIS_DP: return "DP";
    case IP_VIS_EMC: return "EMC";
    case IP_VIS_GROUP: return "Group";
    case IP_VIS_TEXT_GALLEY: return "TextGalley";
    case IP_VIS_INTERACTIVE_FORM: return "Interactive Form";
    default: return "Unknown";
    }
}

// Goes by kind, so a form or a galley reads as "Group" here; pass recordCode to ipVisCodeName to
// get its own name.
const char* ipVisGetTypeName(const IPVis* vis)
{
    return vis ? ipVisCodeName(vis->kind) : "(null)";
}

// The four group codes all become kind IP_VIS_GROUP and keep their code in recordCode.
// IP_VIS_FORM_START, for example, gives kind IP_VIS_GROUP, recordCode IP_VIS_FORM_START and
// groupKind IP_GROUP_FORM. A code without a record size returns null with the error set.
IPVis* ipVisCreate(OLKChain* arena, int code, IPDict* layer)
{
    size_t size = ipVisGetSize(code);
    if (!size) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Bad page object kind %d", code);
        return nullptr;
    }
    IPVis* v = allocRecord(arena, size);
    if (!v)
        return nullptr;
    bool group = code == IP_VIS_FORM_START || code == IP_VIS_TEXT_GALLEY || code == IP_VIS_INTERACTIVE_FORM
        || code == IP_VIS_GROUP;
    v->kind = static_cast<uint8_t>(group ? IP_VIS_GROUP : code);
    // Minus one goes with a null extGStates; ipVisWrapInShadeGroup leaves the same pair behind on
    // an object whose states it has moved.
    v->extGStateTop = -1;
    v->opacity = 1.0f;
    v->layer = layer;
    // Without the global state the serial is 0, so it tells objects apart only once that state
    // exists. The byte copy in ipVisCopy carries the source's serial over.
    v->serial = ipGetGlobal() ? static_cast<uint32_t>(ipNextVisId()) : 0;
    // A plain IP_VIS_GROUP matches none of the cases below and keeps groupKind zero until it is
    // given one, for instance by ipGroupSetType.
    if (group) {
        auto* g = static_cast<IPVisGroup*>(v);
        g->recordCode = static_cast<uint8_t>(code);
        ipMatrixSetIdentity(&g->matrix);
        ipMatrixSetIdentity(&g->signatureMatrix);
        if (code == IP_VIS_FORM_START) {
            g->groupKind = IP_GROUP_FORM;
            auto* f = static_cast<IPVisForm*>(g);
            f->formOpacity = 1.0f;
            ipMatrixSetIdentity(&f->formMatrix);
        } else if (code == IP_VIS_TEXT_GALLEY) {
            g->groupKind = IP_GROUP_TEXT;
        } else if (code == IP_VIS_INTERACTIVE_FORM) {
            g->groupKind = IP_GROUP_INTERACTIVE;
        }
    } else if (code == IP_VIS_PATH) {
        ipMatrixSetIdentity(&static_cast<IPVisPath*>(v)->matrix);
        ipMatrixSetIdentity(&static_cast<IPVisPath*>(v)->paintCTM);
    } else if (code == IP_VIS_TEXT) {
        ipMatrixSetIdentity(&static_cast<IPVisText*>(v)->textMatrix);
    } else if (code == IP_VIS_IMAGE || code == IP_VIS_INLINE_IMAGE) {
        ipMatrixSetIdentity(&static_cast<IPVisImage*>(v)->info.matrix);
    }
    return v;
}

// Copies the record's bytes, then replaces by kind the parts the two objects must not share.
// Children are copied for a form, a selectable group or when deep is set. A clip group copied with
// deep 0 gets no children, unless page and link are both given: then it keeps pointing at the
// source's.
IPVis* ipVisCopy(IPPage* page, OLKChain* arena, IPVis* vis, int deep, int link)
{
    if (!vis)
        return nullptr;
    IPVis* copy = nullptr;
    IPVisGroup* group = asGroup(vis);
    // A galley is offered to the text hook first. If there is no hook, or it returns null, the
    // galley is copied like other groups below.
    if (group && group->groupKind == IP_GROUP_TEXT) {
        auto galleyCopy = textHook(&IPVisTextHooks::galleyCopy);
        copy = galleyCopy ? galleyCopy(page, arena, vis, link) : nullptr;
        if (copy)
            return copy;
    }
    size_t size = recordSize(vis);
    if (!size) {
        OLK_SET_ERROR(OLK_E_TYPE_CHECK, "Bad page object kind %d", vis->kind);
        return nullptr;
    }
    copy = arena ? static_cast<IPVis*>(olkChainMemdup(arena, vis, size)) : allocRecord(nullptr, size);
    if (!copy)
        return nullptr;
    // olkChainMemdup has already copied the bytes for an arena record, whereas the heap record is
    // only zeroed so far.
    if (!arena)
        std::memcpy(static_cast<void*>(copy), vis, size);
    // The copy's property list is shared until one of the two changes it.
    copy->propsOwned = 0;
    switch (vis->kind) {
    case IP_VIS_TEXT: {
        auto* t = static_cast<IPVisText*>(copy);
        auto* src = static_cast<IPVisText*>(vis);
        if (src->chars)
            t->chars = ipCharStringCreate(arena, src->chars->records(), src->chars->count);
        if (src->decoration) {
            // Without the hook both text objects point at the same decoration.
            auto decorationCopy = textHook(&IPVisTextHooks::decorationCopy);
            t->decoration = decorationCopy ? decorationCopy(arena, src->decoration) : src->decoration;
        }
        if (src->privateDict)
            t->privateDict = ipDictCopy(src->privateDict);
        // Text with markerChar 10 gets its own property dictionary at once and is marked as owning
        // it, so ipVisSetProp can change it in place. If the dictionary can't be copied, the
        // shared one stays and propsOwned remains 0.
        if (src->markerChar == 10 && src->props.type == IPOBJ_DICT && src->props.v.dict) {
            if (IPDict* attrs = ipDictCopy(src->props.v.dict)) {
                ipObjSetDict(attrs, &t->props);
                t->propsOwned = 1;
            }
        }
        t->lineLink = nullptr;
        break;
    }
    case IP_VIS_PATH: {
        auto* p = static_cast<IPVisPath*>(copy);
        auto* src = static_cast<IPVisPath*>(vis);
        p->segments = copySegments(arena, src->segments);
        // A null list is a failure only when the source had segments; a path without any is copied
        // as an empty path.
        if (src->segments && !p->segments) {
            if (!arena)
                std::free(copy);
            return nullptr;
        }
        if (src->patternFill) {
            // The colour record is duplicated, so giving one path another pattern fill leaves the
            // other alone. If the allocation fails the copy goes on without one.
            p->patternFill = olkChainNew<IPColour>(arena);
            if (p->patternFill)
                *p->patternFill = *src->patternFill;
        }
        break;
    }
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: {
        // Stream, dictionaries and the sample record are shared; the copy
        // owns no PicInfo entry.
        static_cast<IPVisImage*>(copy)->nextPicInfoOwner = nullptr;
        break;
    }
    case IP_VIS_GROUP: {
        auto* g = static_cast<IPVisGroup*>(copy);
        bool form = g->recordCode == IP_VIS_FORM_START || g->groupKind == IP_GROUP_FORM;
        if (form || deep || ipGroupKindIsSelectable(g->groupKind)) {
            // A form goes on sharing groupDict with its source, while other groups whose children
            // are copied get a dictionary of their own.
            if (!form && group->groupDict)
                g->groupDict = ipDictCopy(group->groupDict);
            copyChildren(page, arena, g, group);
        } else if (!(page && link)) {
            // The copied pointer still names the source's first child, whose prev can name only
            // one parent. A copy that is not linked must therefore let go of it.
            g->firstChild = nullptr;
        }
        break;
    }
    default: break;
    }
    copy->next = nullptr;
    // A linked copy keeps the source's prev, but the neighbour there still points at the source;
    // nothing here changes that neighbour.
    if (!(page && link))
        copy->prev = nullptr;
    return copy;
}

// Stops with null at the first failed copy, unlike copyChildren, which keeps what it has. An empty
// list gives null too.
IPVis* ipVisListCopy(IPPage* page, OLKChain* arena, IPVis* first)
{
    IPVis* head = nullptr;
    IPVis* last = nullptr;
    for (IPVis* v = first; v; v = v->next) {
        IPVis* copy = ipVisCopy(page, arena, v, 1, 0);
        if (!copy)
            return nullptr;
        if (last) {
            last->next = copy;
            copy->prev = last;
        } else {
            head = copy;
        }
        last = copy;
    }
    return head;
}

// ---------------------------------------------------------------------------
// Accessors

int ipVisGetType(const IPVis* vis)
{
    return vis ? vis->kind : 0;
}

// Never returns null: without an object it hands out a zero rectangle kept per thread. That is
// cleared on every such call, so values written through an earlier pointer don't show up later.
OLKRect* ipVisGetBBox(IPVis* vis)
{
    static thread_local OLKRect zero;
    if (!vis) {
        zero = OLKRect {};
        return &zero;
    }
    return &vis->bbox;
}

void ipVisSetBBox(IPVis* vis, const OLKRect* rect)
{
    if (vis && rect)
        vis->bbox = *rect;
}

OLKQuad* ipVisGetQuad(IPVis* vis)
{
    return vis ? &vis->quad : nullptr;
}

void ipVisSetQuad(IPVis* vis, const OLKQuad* quad)
{
    if (vis && quad)
        vis->quad = *quad;
}

IPVis* ipVisGetNext(const IPVis* vis)
{
    return vis ? vis->next : nullptr;
}

// Sets one direction only: the follower's prev and the page's lastVis stay as they were. ipVisLink
// sets both directions.
void ipVisSetNext(IPVis* vis, IPVis* next)
{
    if (vis)
        vis->next = next;
}

void ipVisClearNext(IPVis* vis)
{
    if (vis)
        vis->next = nullptr;
}

IPVis* ipVisGetPrev(const IPVis* vis)
{
    return vis ? vis->prev : nullptr;
}

IPVis* ipVisGetPrevSibling(const IPVis* vis)
{
    return ipVisGetPrev(vis);
}

IPVis* ipVisGetNextSibling(const IPVis* vis)
{
    return ipVisGetNext(vis);
}

int ipVisGetOrdinal(const IPVis* vis)
{
    return vis ? vis->ordinal : 0;
}

IPObj* ipVisGetProps(IPVis* vis)
{
    return vis && vis->props.type != IPOBJ_NULL ? &vis->props : nullptr;
}

// Reads the value last stored by ipVisListSetParents, which is null at the top level.
// ipVisGetParent works from the links instead and so follows edits made since.
IPVis* ipVisGetCachedParent(const IPVis* vis)
{
    return vis ? vis->parent : nullptr;
}

IPDict* ipVisGetLayer(const IPVis* vis)
{
    return vis ? vis->layer : nullptr;
}

// The invisible flag of a text object overrides noDraw, so clearing noDraw alone does not bring
// such text back.
int ipVisGetNoDraw(const IPVis* vis)
{
    if (!vis)
        return 0;
    if (IPVisText* t = asText(vis); t && (t->textFlags & IP_TEXT_INVISIBLE))
        return 1;
    return vis->noDraw;
}

// There is one saved value per object, so a second save before the restore overwrites the first;
// the pair can't be nested.
void ipVisSaveNoDraw(IPVis* vis)
{
    if (vis)
        vis->savedNoDraw = vis->noDraw;
}

void ipVisRestoreNoDraw(IPVis* vis)
{
    if (vis)
        vis->noDraw = vis->savedNoDraw;
}

int ipVisIsLocked(const IPVis* vis)
{
    return vis ? vis->locked : 0;
}

float ipVisGetOpacityValue(const IPVis* vis)
{
    return vis ? vis->opacity : 1.0f;
}

// The pointer leads into the record itself, so writing through it changes the object. Marks and
// other kinds without a matrix give null.
IPMatrix* ipVisGetMatrix(IPVis* vis)
{
    if (IPVisText* t = asText(vis))
        return &t->textMatrix;
    if (IPVisPath* p = asPath(vis))
        return &p->matrix;
    if (IPVisImage* i = asImage(vis))
        return &i->info.matrix;
    if (IPVisGroup* g = asGroup(vis))
        return &g->matrix;
    return nullptr;
}

// No group at all reads as IP_GROUP_SELECT, while an object that is not a group reads as 0.
int ipGroupGetType(const IPVis* group)
{
    if (!group)
        return IP_GROUP_SELECT;
    IPVisGroup* g = asGroup(group);
    return g ? g->groupKind : 0;
}

void ipGroupSetType(IPVis* group, int kind)
{
    if (IPVisGroup* g = asGroup(group))
        g->groupKind = static_cast<uint8_t>(kind);
}

IPVis* ipGroupGetFirstChild(const IPVis* group)
{
    IPVisGroup* g = asGroup(group);
    return g ? g->firstChild : nullptr;
}

// The chain behind child comes along through its next links. The former children keep their links,
// so their prev may still name this group.
void ipGroupSetFirstChild(IPVis* group, IPVis* child)
{
    IPVisGroup* g = asGroup(group);
    if (!g)
        return;
    g->firstChild = child;
    if (child)
        child->prev = group;
}

// ---------------------------------------------------------------------------
// Tree walking

IPVis* ipVisGetParent(const IPVis* vis)
{
    const IPVis* cur = vis;
    // A group met on the way back may be just an earlier sibling. With group A followed by B, B's
    // prev is A, but A's firstChild is not B, so the walk goes on. The cost grows with the number
    // of siblings in front, which is what IPVisParents saves.
    for (IPVis* p = vis ? vis->prev : nullptr; p; cur = p, p = p->prev) {
        if (IPVisGroup* g = asGroup(p); g && g->firstChild == cur)
            return p;
    }
    return nullptr;
}

// Gives drawing order: first child, then follower, then the follower of the nearest ancestor that
// has one. A group G holding a and b, followed by t, is walked G, a, b, t. The climb does not know
// where a walk began, so one started inside a group runs on to the end of the whole list.
IPVis* ipVisGetNextInTree(const IPVis* vis)
{
    if (!vis)
        return nullptr;
    if (IPVisGroup* g = asGroup(vis); g && g->firstChild)
        return g->firstChild;
    for (const IPVis* v = vis; v; v = ipVisGetParent(v)) {
        if (v->next)
            return v->next;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Parent index

struct IPVisParents {
    // Holds the parent as it was when the index was made, null at the top level. Later edits are
    // not carried over, so a moved object needs a new index.
    struct Entry {
        const IPVis* vis;
        IPVis* parent;
    };
    Entry* entries; // sorted by object address
    size_t count;
};

namespace {

// Far more objects than a page holds; a larger tree is indexed this far and
// answered by the walk beyond.
constexpr size_t kParentIndexLimit = size_t(1) << 22;

// Visits every object of the tree from first in drawing order with its parent,
// keeping the open groups on a stack of its own. False when out of memory.
template <typename Visit> bool walkWithParents(const IPVis* first, Visit visit)
{
    // Holds the groups whose children are being visited, outermost first. An explicit stack keeps
    // deep nesting from using up the call stack.
    IPVis** stack = nullptr;
    size_t depth = 0, capacity = 0, seen = 0;
    const IPVis* v = first;
    bool ok = true;
    while (seen < kParentIndexLimit) {
        // At the end of a chain the walk returns to the open group and goes on with its follower.
        // Several groups can end at the same object, hence the loop.
        while (!v && depth > 0)
            v = stack[--depth]->next;
        if (!v)
            break;
        visit(v, depth > 0 ? stack[depth - 1] : nullptr);
        seen++;
        IPVisGroup* g = asGroup(v);
        if (!g || !g->firstChild) {
            v = v->next;
            continue;
        }
        if (depth == capacity) {
            size_t grown = capacity ? capacity * 2 : 64;
            // On failure realloc leaves the old block in place, so its pointer is kept until the
            // new one is known to be good and is still freed below. The stack grows 64, 128, 256
            // and so on.
            auto* bigger = static_cast<IPVis**>(std::realloc(stack, grown * sizeof(IPVis*)));
            if (!bigger) {
                ok = false;
                break;
            }
            stack = bigger;
            capacity = grown;
        }
        stack[depth++] = const_cast<IPVis*>(v);
        v = g->firstChild;
    }
    std::free(stack);
    return ok;
}

// The built-in < gives no dependable order for pointers to unrelated objects; std::less does, and
// both the sort and the search need one.
bool entryBefore(const IPVisParents::Entry& a, const IPVisParents::Entry& b)
{
    return std::less<const IPVis*>()(a.vis, b.vis);
}

} // namespace

// Walks the tree once to count and once to fill, then sorts by address for the search in
// ipVisParentsGet. Both walks stop at the same limit. An empty tree gives a valid index with no
// entries; null means out of memory, and ipVisParentsGet accepts null.
IPVisParents* ipVisParentsCreate(const IPVis* first)
{
    auto* parents = static_cast<IPVisParents*>(std::calloc(1, sizeof(IPVisParents)));
    if (!parents)
        return nullptr;
    size_t count = 0;
    if (!walkWithParents(first, [&](const IPVis*, IPVis*) { count++; })) {
        std::free(parents);
        return nullptr;
    }
    if (count > 0) {
        parents->entries = static_cast<IPVisParents::Entry*>(std::malloc(count * sizeof(IPVisParents::Entry)));
        if (!parents->entries) {
            std::free(parents);
            return nullptr;
        }
        size_t filled = 0;
        bool ok = walkWithParents(first, [&](const IPVis* v, IPVis* parent) {
            if (filled < count)
                parents->entries[filled++] = {v, parent};
        });
        if (!ok) {
            ipVisParentsFree(parents);
            return nullptr;
        }
        std::sort(parents->entries, parents->entries + filled, entryBefore);
        parents->count = filled;
    }
    return parents;
}

void ipVisParentsFree(IPVisParents* parents)
{
    if (!parents)
        return;
    std::free(parents->entries);
    std::free(parents);
}

// Searches the sorted entries and falls back to walking the links when there is no index or the
// object is not in it, as with one added later or beyond the limit.
IPVis* ipVisParentsGet(const IPVisParents* parents, const IPVis* vis)
{
    // An object without a prev link (removed from its page) has no parent.
    if (!parents || !vis || !vis->prev)
        return ipVisGetParent(vis);
    IPVisParents::Entry key {vis, nullptr};
    const IPVisParents::Entry* begin = parents->entries;
    // An empty index has null entries and count 0, so begin equals end and the search finds
    // nothing.
    const IPVisParents::Entry* end = begin + parents->count;
    const IPVisParents::Entry* found = std::lower_bound(begin, end, key, entryBefore);
    if (found != end && found->vis == vis)
        return found->parent;
    return ipVisGetParent(vis);
}

// Keeps the order of ipVisGetNextInTree but climbs through the index, so leaving a long list of
// children does not mean walking back over all of them.
IPVis* ipVisParentsNextInTree(const IPVisParents* parents, const IPVis* vis)
{
    if (!vis)
        return nullptr;
    if (IPVisGroup* g = asGroup(vis); g && g->firstChild)
        return g->firstChild;
    for (const IPVis* v = vis; v; v = ipVisParentsGet(parents, v)) {
        if (v->next)
            return v->next;
    }
    return nullptr;
}

// The reverse of ipVisGetNextInTree. With group G holding a and b, followed by t, it goes from t
// to b, then a, then G.
IPVis* ipVisGetPrevInTree(const IPVis* vis)
{
    if (!vis || !vis->prev)
        return nullptr;
    IPVis* p = vis->prev;
    // The page's head is a link holder and not a drawn object, so the first top-level object has
    // nothing before it.
    if (p->kind == IP_VIS_HEAD && !p->prev)
        return nullptr;
    if (IPVisGroup* g = asGroup(p); g && g->firstChild == vis)
        return p; // the parent
    // The object drawn just before is the last one inside the previous sibling, so go down through
    // last children until reaching an object with none.
    while (IPVisGroup* g = asGroup(p)) {
        if (!g->firstChild)
            break;
        p = ipVisGetLastSibling(g->firstChild);
    }
    return p;
}

// An object is not its own descendant: the test starts at its parent.
int ipVisIsDescendantOf(const IPVis* vis, const IPVis* group)
{
    if (!vis || !group)
        return 0;
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        if (p == group)
            return 1;
    }
    return 0;
}

int ipGroupContains(const IPVis* group, const IPVis* vis)
{
    return ipVisIsDescendantOf(vis, group);
}

IPVis* ipVisGetLastSibling(const IPVis* vis)
{
    if (!vis)
        return nullptr;
    while (vis->next)
        vis = vis->next;
    return const_cast<IPVis*>(vis);
}

IPVis* ipVisGetLastInChain(const IPVis* first)
{
    return ipVisGetLastSibling(first);
}

IPVis* ipGroupGetLastChild(const IPVis* group)
{
    return ipVisGetLastSibling(ipGroupGetFirstChild(group));
}

IPVis* ipVisGetPrevNonGuide(const IPVis* vis)
{
    for (IPVis* p = prevSibling(vis); p; p = prevSibling(p)) {
        if (!ipVisIsGuide(p))
            return p;
    }
    return nullptr;
}

// Does not stop at the first match or at a clip group on the way up, so the selectable group
// nearest the top level wins. The object itself is not considered.
IPVis* ipVisGetOutermostGroup(const IPVis* vis)
{
    IPVis* outermost = nullptr;
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        if (ipVisIsSelectableGroup(p))
            outermost = p;
    }
    return outermost;
}

IPVis* ipPageGetFirstVis(IPPage* page)
{
    return page ? page->head.next : nullptr;
}

// vis is only compared by address and not read, and every nested object is searched, so the cost
// is that of a full walk.
int ipPageContainsVis(IPPage* page, const IPVis* vis)
{
    if (!page || !vis)
        return 0;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v)) {
        if (v == vis)
            return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// List editing

void ipPageInsertVisAfter(IPPage* page, IPVis* after, IPVis* vis)
{
    // Without a place to insert after, vis is only made the start of a chain of its own.
    if (!after) {
        if (vis)
            vis->prev = nullptr;
        return;
    }
    if (!vis) {
        // A null vis cuts the chain behind after. Only a cut in the top-level list ends the page's
        // list there, so lastVis stays put for one inside a group.
        bool top = placeOf(after, nullptr) == 1;
        after->next = nullptr;
        if (page && top)
            page->lastVis = after;
        return;
    }
    IPVis* oldNext = after->next;
    // The chain behind the object comes along; a chain that already runs into
    // the place (an object linked back where it was) stops there.
    IPVis* last = vis;
    // Say group B was removed from A, B, C and still points to C. Putting it back after A makes
    // oldNext C, so the loop stops at B at once and C is not taken in twice.
    while (last->next && last->next != oldNext && last->next != after)
        last = last->next;
    after->next = vis;
    vis->prev = after;
    last->next = oldNext;
    if (oldNext)
        oldNext->prev = last;
    moveLast(page, after, last);
}

// Unlike ipPageInsertVisAfter this drops whatever stood behind vis: other and its followers
// replace it, and a null other ends the chain at vis.
void ipPageLinkVisAfter(IPPage* page, IPVis* vis, IPVis* other)
{
    if (!vis)
        return;
    bool top = placeOf(vis, nullptr) == 1;
    vis->next = other;
    if (other)
        other->prev = vis;
    if (page && top)
        page->lastVis = other ? ipVisGetLastSibling(other) : vis;
}

void ipPageInsertVisChainAfter(IPPage* page, IPVis* after, IPVis* first, IPVis* last)
{
    if (!after || !first)
        return;
    if (!last)
        last = ipVisGetLastSibling(first);
    // The run may come with only its next links right, so prev is rebuilt up to last before the
    // run is joined in.
    for (IPVis* v = first; v != last && v->next; v = v->next)
        v->next->prev = v;
    IPVis* oldNext = after->next;
    after->next = first;
    first->prev = after;
    // Whatever followed last until now is left out; only the run from first to last goes in.
    last->next = oldNext;
    if (oldNext)
        oldNext->prev = last;
    moveLast(page, after, last);
    // This walk does not stop at last. It goes on through the rest of the tree, so galleys
    // standing after the inserted run lose their mark as well.
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v))
        clearGalleyMark(v);
}

// Inserts the single object vis; its old next is overwritten, so no chain comes along.
void ipPageInsertVisBefore(IPPage* page, IPVis* vis, IPVis* other)
{
    (void)page; // other follows the object, so lastVis stays
    if (!vis || !other)
        return;
    IPVis* p = other->prev;
    vis->prev = p;
    if (p) {
        // If other is a first child, its prev is the group, and firstChild has to move. Writing
        // p->next would replace the group's own follower instead.
        if (IPVisGroup* g = asGroup(p); g && g->firstChild == other)
            g->firstChild = vis;
        else
            p->next = vis;
    }
    vis->next = other;
    other->prev = vis;
}

// Works in a fixed order: the text hooks run while the object still stands among its neighbours,
// then it is unlinked, then its image data is released. The record itself is not freed here.
void ipPageRemoveVis(IPPage* page, IPVis* vis)
{
    if (!vis)
        return;
    // Taking away the path that leads a clip group dissolves the group, so that case is handed
    // over before anything is unlinked.
    if (ipVisIsClipPath(vis)) {
        IPVis* parent = vis->prev;
        IPVisGroup* g = asGroup(parent);
        if (g && g->groupKind == IP_GROUP_CLIP && g->firstChild == vis) {
            ipPageRemoveClipPath(page, vis);
            return;
        }
    }
    if (page && page->galleyRelease && asGroup(vis)) {
        forSubtree(vis, [&](IPVis* v) {
            if (kindOf(v) == IP_GROUP_TEXT) {
                // Recorded first: the step keeps the chain's lines around the
                // galley, which the release cuts it from.
                if (auto record = textHook(&IPVisTextHooks::recordGalleyDelete))
                    record(page, v);
                if (auto release = textHook(&IPVisTextHooks::galleyRelease))
                    release(page, v);
            }
        });
    }
    IPVis* p = vis->prev;
    IPVis* n = vis->next;
    if (p) {
        if (IPVisGroup* g = asGroup(p); g && g->firstChild == vis)
            g->firstChild = n;
        else
            p->next = n;
    }
    if (n)
        n->prev = p;
    // For the last top-level object p is the sibling before it or the page's head, so an emptied
    // page ends with lastVis on the head.
    if (page && page->lastVis == vis)
        page->lastVis = p ? p : &page->head;
    // Other kinds keep their old next and prev after removal, which ipPageInsertVisAfter allows
    // for when such an object is put back.
    if (vis->kind == IP_VIS_TEXT) {
        vis->next = nullptr;
        vis->prev = nullptr;
    }
    // The object's own decoded images go; nothing after it is touched.
    forSubtree(vis, [&](IPVis* v) {
        for (IPVisImage* img = asImage(v); img; img = img->nextPiece)
            ipImageVisFreeData(page ? page->doc : nullptr, img);
    });
}

// Removes what lies strictly between vis and stop; both of them stay. With a null stop everything
// behind vis in its chain goes.
void ipPageRemoveVisRange(IPPage* page, IPVis* vis, IPVis* stop)
{
    if (!vis)
        return;
    IPVis* n = vis->next;
    while (n && n != stop) {
        // Read before the removal, which clears the links of a text object.
        IPVis* following = n->next;
        ipPageRemoveVis(page, n);
        n = following;
    }
}

// Dissolves the clip group, and its other children move up into its place. P, G(path, a, b), S
// becomes P, a, b, S; with nothing but the path inside, G simply drops out and P is joined to S.
void ipPageRemoveClipPath(IPPage* page, IPVis* clipPath)
{
    if (!clipPath)
        return;
    IPVis* g = clipPath->prev;
    IPVisGroup* group = asGroup(g);
    if (!group || group->firstChild != clipPath) {
        // Not the first child of a group: an ordinary unlink.
        IPVis* p = clipPath->prev;
        if (p)
            p->next = clipPath->next;
        if (clipPath->next)
            clipPath->next->prev = p;
        if (page && page->lastVis == clipPath)
            page->lastVis = p ? p : &page->head;
        return;
    }
    IPVis* r = g->prev;
    IPVis* s = g->next;
    IPVisGroup* rGroup = asGroup(r);
    // If the group is itself a first child, its prev is the enclosing group, and that group's
    // firstChild has to change rather than its next.
    bool firstOfR = rGroup && rGroup->firstChild == g;
    IPVis* followers = clipPath->next;
    if (followers) {
        IPVis* lastFollower = ipVisGetLastSibling(followers);
        if (firstOfR)
            rGroup->firstChild = followers;
        else if (r)
            r->next = followers;
        // Right in both cases: r is the enclosing group for a first child and the previous sibling
        // otherwise.
        followers->prev = r;
        lastFollower->next = s;
        if (s)
            s->prev = lastFollower;
        moveLast(page, g, lastFollower);
    } else {
        if (firstOfR)
            rGroup->firstChild = s;
        else if (r)
            r->next = s;
        if (s)
            s->prev = r;
        moveLast(page, g, r ? r : (page ? &page->head : nullptr));
    }
}

// Joins two objects in both directions and accepts null on either side. It knows no page, so
// lastVis is left to the caller.
void ipVisLink(IPVis* vis, IPVis* other)
{
    if (vis)
        vis->next = other;
    if (other)
        other->prev = vis;
}

// Puts replacement where the object with the same ordinal stands and returns the displaced object,
// or null if there is none. Ordinals must be current, as given by ipPageNumberVis. The search
// enters clip groups but no other kind of group.
IPVis* ipVisListReplaceByOrdinal(IPVis* first, IPVis* replacement)
{
    if (!replacement)
        return nullptr;
    for (IPVis* v = first; v; v = v->next) {
        if (v->ordinal == replacement->ordinal && v != replacement) {
            IPVis* head = nullptr;
            // Asked before the swap, while v still holds its place in the list.
            bool top = placeOf(v, &head) == 1;
            takePlace(v, replacement);
            replacement->next = v->next;
            if (v->next)
                v->next->prev = replacement;
            if (top) {
                IPPage* page = pageOfHead(head);
                moveLast(page, v, replacement);
            }
            forSubtree(replacement, clearGalleyMark);
            return v;
        }
        if (kindOf(v) == IP_GROUP_CLIP) {
            if (IPVis* found = ipVisListReplaceByOrdinal(asGroup(v)->firstChild, replacement))
                return found;
        }
    }
    return nullptr;
}

// The run starting at vis gives way to a shade group that holds a clip group that holds vis. Null
// means the groups could not be made or an argument was missing.
IPVis* ipVisWrapInShadeGroup(IPPage* page, IPVis* vis, IPVis* stop)
{
    if (!page || !vis)
        return nullptr;
    IPVisGroup* clip = ipGroupCreate(page, IP_GROUP_CLIP, nullptr, nullptr);
    IPVisGroup* shade = ipGroupCreate(page, IP_GROUP_SHADE, nullptr, ipVisGetMatrix(vis));
    // Both groups have to exist before the first link changes, so a failure here leaves the list
    // as it was.
    if (!clip || !shade)
        return nullptr;
    replaceRun(page, vis, stop, shade);
    clip->firstChild = vis;
    vis->prev = clip;
    shade->firstChild = clip;
    clip->prev = shade;
    IPVisPath* path = asPath(vis);
    // Inside the clip group the path serves as an outline, so its stroke is kept as a separate
    // copy. That copy stands behind the clip group, still within the shade group, and so is drawn
    // later and not clipped.
    if (path && ipPathIsStroked(path, 1)) {
        if (IPVis* copy = ipVisCopy(page, page->arena, vis, 0, 0)) {
            static_cast<IPVisPath*>(copy)->paintOp = IP_PAINT_STROKE;
            clip->next = copy;
            copy->prev = clip;
        }
    }
    // The graphics states move to the outer group, where they cover all it holds, and vis gives
    // them up so that they are not held in both places.
    shade->extGStates = vis->extGStates;
    shade->extGStateTop = vis->extGStateTop;
    vis->extGStates = nullptr;
    vis->extGStateTop = -1;
    ipGroupComputeQuad(clip, 0);
    ipGroupComputeQuad(shade, 0);
    return shade;
}

// The path itself becomes the clip: its paintOp is overwritten, so a fill or stroke it had is
// gone. The new group takes its place in the list with the path as its only child.
IPVis* ipPathWrapInClipGroup(IPPage* page, IPVis* path)
{
    IPVisPath* p = asPath(path);
    if (!page || !p)
        return nullptr;
    IPVisGroup* clip = ipGroupCreate(page, IP_GROUP_CLIP, nullptr, nullptr);
    if (!clip)
        return nullptr;
    p->paintOp = IP_PAINT_EOCLIP;
    takePlace(path, clip);
    clip->next = path->next;
    if (clip->next)
        clip->next->prev = clip;
    moveLast(page, path, clip);
    // Cleared only after clip->next has taken over the follower; otherwise the rest of the list
    // would also appear inside the group.
    path->next = nullptr;
    clip->firstChild = path;
    path->prev = clip;
    ipGroupComputeQuad(clip, 0);
    return clip;
}

namespace {

// A five-point rectangle path (W* n) in the page arena, not linked.
IPVisPath* rectClipPath(IPPage* page, const OLKRect* rect)
{
    auto* path = static_cast<IPVisPath*>(ipVisCreate(page->arena, IP_VIS_PATH, nullptr));
    if (!path)
        return nullptr;
    OLKRect r = *rect;
    rectNormalise(&r);
    // The fifth point repeats the first to close the outline. Left 0, bottom 0, right 10, top 20
    // gives (0,0), (10,0), (10,20), (0,20), (0,0).
    const float pts[5][2]
        = {{r.left, r.bottom}, {r.right, r.bottom}, {r.right, r.top}, {r.left, r.top}, {r.left, r.bottom}};
    IPPathSegment* last = nullptr;
    for (int i = 0; i < 5; i++) {
        IPPathSegment* s = ipPathNewSegment(page, i ? IP_SEG_LINETO : IP_SEG_MOVETO, pts[i], 2);
        if (!s)
            return nullptr;
        if (last)
            last->next = s;
        else
            path->segments = s;
        last = s;
    }
    path->paintOp = IP_PAINT_EOCLIP;
    // The new record is zeroed, so these are set to the values a PDF page starts with: line width
    // 1, miter limit 10 and gray colours.
    path->lineWidth = path->baseLineWidth = 1.0f;
    path->miterLimit = 10.0f;
    path->fillColour.family = path->strokeColour.family = IP_COLOUR_DEVICE_GRAY;
    path->fillColour.count = path->strokeColour.count = 1;
    ipPathUpdateBBox(nullptr, path);
    return path;
}

} // namespace

// Encloses a run of objects in a new clip group led by the rectangle path. Without intoChildren,
// vis, a, b, stop becomes vis, clip(path, a, b), stop, with vis itself outside the clip. With it,
// the run is the children of vis up to stop.
IPVis* ipVisListClipToRect(IPPage* page, IPVis* vis, IPVis* stop, const OLKRect* rect, int intoChildren)
{
    if (!page || !vis || !rect)
        return nullptr;
    IPVisGroup* owner = asGroup(vis);
    // A group with no follower has no run behind it, so its children are taken even when the
    // caller did not ask for that.
    bool children = intoChildren || (owner && !vis->next);
    if (children && !owner)
        return nullptr;
    IPVis* run = children ? owner->firstChild : vis->next;
    // An empty run is allowed; the clip group then holds only its path.
    if (run == stop)
        run = nullptr;
    IPVis* runLast = nullptr;
    if (run) {
        runLast = run;
        while (runLast->next && runLast->next != stop)
            runLast = runLast->next;
        // The run is cut off before the path and group are made, so the failure branch below has
        // to join it to stop again.
        runLast->next = nullptr;
    }
    IPVisPath* path = rectClipPath(page, rect);
    IPVisGroup* clip = path ? ipGroupCreate(page, IP_GROUP_CLIP, nullptr, nullptr) : nullptr;
    if (!clip) {
        if (runLast)
            runLast->next = stop; // the run stays where it was
        return nullptr;
    }
    // If the run ended the page's list, its last object now goes inside a group and can't stay
    // lastVis. The mark passes to vis here and on to the clip group further down.
    if (runLast)
        moveLast(page, runLast, vis);
    path->next = run;
    if (run)
        run->prev = path;
    clip->firstChild = path;
    path->prev = clip;
    clip->next = stop;
    if (stop)
        stop->prev = clip;
    if (children) {
        owner->firstChild = clip;
    } else {
        vis->next = clip;
        moveLast(page, vis, clip);
    }
    // Fits both cases: vis is the parent when the clip group is a first child, and the previous
    // sibling otherwise.
    clip->prev = vis;
    ipGroupComputeQuad(clip, 0);
    return clip;
}

// ---------------------------------------------------------------------------
// Predicates

int ipGroupKindIsSelectable(int kind)
{
    // Clip and interactive groups are not in this list. ipVisCopy therefore copies their children
    // only when deep is set, and ipGroupSetHidden and ipGroupSetLocked leave the group's own flag
    // alone.
    return kind == IP_GROUP_SELECT || kind == IP_GROUP_SHADE || kind == IP_GROUP_FORM || kind == IP_GROUP_TEXT
        || kind == IP_GROUP_ARROWS || kind == IP_GROUP_BORDER || kind == IP_GROUP_SIGNATURE;
}

int ipVisIsGroup(const IPVis* vis)
{
    return asGroup(vis) != nullptr;
}
int ipVisIsClipGroup(const IPVis* vis)
{
    return kindOf(vis) == IP_GROUP_CLIP;
}
int ipVisIsShadeGroup(const IPVis* vis)
{
    return kindOf(vis) == IP_GROUP_SHADE;
}
int ipVisIsFormGroup(const IPVis* vis)
{
    return kindOf(vis) == IP_GROUP_FORM;
}
int ipVisIsTextGroup(const IPVis* vis)
{
    return kindOf(vis) == IP_GROUP_TEXT;
}
int ipVisIsGalley(const IPVis* vis)
{
    return ipVisIsTextGroup(vis);
}
int ipVisIsSelectOrFormGroup(const IPVis* vis)
{
    int k = kindOf(vis);
    return k == IP_GROUP_SELECT || k == IP_GROUP_FORM;
}
int ipVisIsSelectableGroup(const IPVis* vis)
{
    return asGroup(vis) && ipGroupKindIsSelectable(kindOf(vis));
}

// In PDF, text mode 7 adds the glyphs to the clip and paints nothing. For a text group the first
// child alone decides.
int ipVisIsClipText(const IPVis* vis)
{
    if (IPVisText* t = asText(vis))
        return textMode(t) == 7;
    if (ipVisIsTextGroup(vis)) {
        IPVisText* first = asText(asGroup(vis)->firstChild);
        return first && textMode(first) == 7;
    }
    return 0;
}

int ipVisIsTextClipGroup(const IPVis* vis)
{
    return kindOf(vis) == IP_GROUP_SELECT && ipVisIsClipText(asGroup(vis)->firstChild);
}

int ipVisIsUnitGroup(const IPVis* vis)
{
    int k = kindOf(vis);
    return ipVisIsTextClipGroup(vis) || k == IP_GROUP_ARROWS || k == IP_GROUP_BORDER
        || k == IP_GROUP_SIGNATURE;
}

int ipVisInShadeGroup(const IPVis* vis)
{
    return ipVisIsShadeGroup(ipVisGetParent(vis));
}

// A group led by clip text counts as clipped itself. For the ancestors only clip groups are
// tested, so lying inside such a text-led group is not enough.
int ipVisIsClipped(const IPVis* vis)
{
    if (!vis)
        return 0;
    if (ipVisIsTextClipGroup(vis))
        return 1;
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        if (ipVisIsClipGroup(p))
            return 1;
    }
    return 0;
}

int ipVisIsImage(const IPVis* vis)
{
    return asImage(vis) != nullptr;
}

int ipVisIsSplitImage(const IPVis* vis)
{
    IPVisImage* img = asImage(vis);
    return img && img->nextPiece ? 1 : 0;
}

// A range test, so it depends on the order of the IP_PAINT_ constants: an operator added between
// the two ends counts as a clip.
int ipVisIsClipPath(const IPVis* vis)
{
    IPVisPath* p = asPath(vis);
    return p && p->paintOp >= IP_PAINT_CLIP && p->paintOp <= IP_PAINT_EOFILL_X;
}

int ipVisIsClipOnlyPath(const IPVis* vis)
{
    IPVisPath* p = asPath(vis);
    return p && (p->paintOp == IP_PAINT_CLIP || p->paintOp == IP_PAINT_EOCLIP);
}

// Covers operators that clip and paint in one step, and also any path with patternPaint set,
// whatever its operator.
int ipVisIsPaintingClip(const IPVis* vis)
{
    IPVisPath* p = asPath(vis);
    return p
        && ((p->paintOp >= IP_PAINT_FILL_STROKE_X && p->paintOp <= IP_PAINT_EOFILL_X) || p->patternPaint);
}

int ipVisIsInvisiblePath(const IPVis* vis)
{
    IPVisPath* p = asPath(vis);
    return p && p->paintOp == IP_PAINT_NONE;
}

int ipVisIsSelectable(const IPVis* vis)
{
    if (!vis)
        return 0;
    switch (vis->kind) {
    case IP_VIS_TEXT:
    case IP_VIS_IMAGE:
    case IP_VIS_INLINE_IMAGE: return 1;
    case IP_VIS_PATH: {
        // These are paintOp values compared by number: 15 passes, 16 does not. Renumbering the
        // IP_PAINT_ constants would change this test and those in ipVisHasFill, ipVisHasPlainFill
        // and ipVisHasStroke.
        int c = static_cast<const IPVisPath*>(vis)->paintOp;
        return c == 1 || c == 3 || c == 5 || c == 6 || c == 10 || c == 15 || (c >= 17 && c <= 23);
    }
    case IP_VIS_GROUP: return ipGroupKindIsSelectable(kindOf(vis));
    default: return 0;
    }
}

// Returns the flag bits themselves, so test for nonzero and don't compare with 1.
int ipVisIsGuide(const IPVis* vis)
{
    IPVisPath* p = asPath(vis);
    return p ? p->guideFlags : 0;
}

int ipVisIsPageGuide(const IPVis* vis)
{
    IPVisPath* p = asPath(vis);
    // Compares with the whole mask, so a path with only part of these bits is a guide but not a
    // page guide.
    return p && (p->guideFlags & IP_GUIDE_PAGE_GUIDE) == IP_GUIDE_PAGE_GUIDE;
}

// Keeps the pointer and not a copy, so the table must stay alive and unchanged while it is set.
// Null takes the hooks away.
void ipVisSetTextHooks(const IPVisTextHooks* hooks)
{
    g_textHooks.store(hooks, std::memory_order_release);
}

const IPVisTextHooks* ipVisGetTextHooks()
{
    return g_textHooks.load(std::memory_order_acquire);
}

void ipVisSetLayerVisibleHandler(IPLayerVisibleProc handler)
{
    g_layerVisible.store(handler);
}

// Looks at the object's own layer and flag, not at those of its ancestors. A group's layer is
// ignored and only its hidden flag counts.
int ipVisIsHidden(IPPage* page, const IPVis* vis)
{
    if (!vis)
        return 0;
    if (!asGroup(vis) && vis->layer) {
        int off = 0;
        // The answer is kept until another layer is asked or a layer changes state.
        int stamp = page && page->doc ? page->doc->layerChanges : 0;
        if (page && page->layerCacheKey == vis->layer && page->layerCacheStamp == stamp) {
            off = page->layerCacheOff;
        } else {
            // Without a handler every layer counts as visible.
            IPLayerVisibleProc visible = g_layerVisible.load();
            off = visible ? !visible(page ? page->doc : nullptr, vis->layer) : 0;
            if (page) {
                // The page remembers one layer only. Starting empty, objects in layers A, A, B, A
                // ask the handler for the first, third and fourth. Without a page nothing is
                // remembered.
                page->layerCacheKey = vis->layer;
                page->layerCacheOff = off;
                page->layerCacheStamp = stamp;
            }
        }
        if (off)
            return 1;
    }
    return vis->hidden;
}

// For a group it is enough that one child, at whatever depth, has a fill.
int ipVisHasFill(const IPVis* vis)
{
    if (IPVisText* t = asText(vis))
        return textFills(t);
    if (IPVisPath* p = asPath(vis)) {
        int c = ipPathGetPaintOp(p);
        return c == 1 || c == 3 || c == 5 || c == 6 || (c >= 20 && c <= 23);
    }
    if (IPVisGroup* g = asGroup(vis)) {
        for (IPVis* c = g->firstChild; c; c = c->next) {
            if (ipVisHasFill(c))
                return 1;
        }
    }
    return 0;
}

// Leaves out the operators 20 to 23 that ipVisHasFill accepts, and does not look into groups.
int ipVisHasPlainFill(const IPVis* vis)
{
    if (IPVisText* t = asText(vis))
        return textFills(t);
    if (IPVisPath* p = asPath(vis)) {
        int c = ipPathGetPaintOp(p);
        return c == 1 || c == 3 || c == 5 || c == 6;
    }
    return 0;
}

// Operators 1, 3, 20 and 21 count both here and in ipVisHasFill; 15 counts only as a stroke, 5 and
// 6 only as a fill.
int ipVisHasStroke(const IPVis* vis)
{
    if (IPVisText* t = asText(vis))
        return textStrokes(t);
    if (IPVisPath* p = asPath(vis)) {
        int c = ipPathGetPaintOp(p);
        return c == 1 || c == 3 || c == 15 || c == 20 || c == 21;
    }
    if (IPVisGroup* g = asGroup(vis)) {
        for (IPVis* c = g->firstChild; c; c = c->next) {
            if (ipVisHasStroke(c))
                return 1;
        }
    }
    return 0;
}

int ipVisIsDummyChar(const IPVis* vis)
{
    IPVisText* t = asText(vis);
    return t && (t->textFlags & IP_TEXT_MARKER) ? 1 : 0;
}

// Each colour the path really uses has to be white. A path that neither fills nor strokes is not
// white, and a colour it does not use is ignored.
int ipVisIsWhitePath(IPPage* page, const IPVis* vis)
{
    IPVisPath* p = asPath(vis);
    if (!p)
        return 0;
    bool filled = ipPathUsesFill(p), stroked = ipPathIsStroked(p, 1);
    if (!filled && !stroked)
        return 0;
    if (filled && !ipColourIsWhite(page, &p->fillColour))
        return 0;
    if (stroked && !ipColourIsWhite(page, &p->strokeColour))
        return 0;
    return 1;
}

int ipVisHasMask(const IPVis* vis)
{
    IPVisImage* img = asImage(vis);
    if (!img)
        return 0;
    return ipDictGetQuietStr(ipImageGetDict(img), "Mask", -1) ? 1 : 0;
}

// An object also counts when it lies inside a selectable group of the array. Other groups in the
// array, such as clip groups, match only themselves.
int ipVisIsInList(const IPVis* vis, IPVis* const* array, int count)
{
    if (!vis || !array)
        return 0;
    for (int i = 0; i < count; i++) {
        if (array[i] == vis)
            return 1;
        if (ipVisIsSelectableGroup(array[i]) && ipVisIsDescendantOf(vis, array[i]))
            return 1;
    }
    return 0;
}

// A mark keeps its tag in props and its dictionary in operand. /Span <</CI 5>> BDC passes; a named
// property list as operand, or a CI that is not an integer, does not.
int ipVisIsCharIdSpan(const IPVis* vis)
{
    if (!vis || vis->kind != IP_VIS_BDC)
        return 0;
    const auto* mark = static_cast<const IPVisMark*>(vis);
    if (mark->props.type != IPOBJ_NAME || !mark->props.v.name
        || std::strcmp(mark->props.v.name->text, "Span") != 0)
        return 0;
    if (mark->operand.type != IPOBJ_DICT)
        return 0;
    return ipDictGetQuietStr(mark->operand.v.dict, "CI", IPOBJ_INT) != nullptr;
}

int ipTextIsChartwell(const IPVis* vis)
{
    IPVisText* t = asText(vis);
    if (!t || !t->fontName)
        return 0;
    std::string name(t->fontName);
    // The whole name is lowered so that the search below ignores case. The cast matters because
    // tolower is undefined for negative char values.
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name.find("chartwell") != std::string::npos;
}

namespace {

bool selectablePainted(const IPVis* v)
{
    if (!ipVisIsSelectable(v) || ipVisIsGuide(v))
        return false;
    IPVisPath* p = asPath(v);
    return !p || ipPathPaints(p);
}

} // namespace

int ipPageIsFirstSelectable(IPPage* page, const IPVis* vis)
{
    if (!page || !vis)
        return 0;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v)) {
        if (selectablePainted(v))
            return v == vis;
    }
    return 0;
}

// The walk starts with the object's own children, so a group with a selectable painted child is
// not the last one. Whether vis itself is selectable is not tested.
int ipVisIsLastSelectable(int flag, const IPVis* vis)
{
    (void)flag;
    if (!vis)
        return 0;
    for (IPVis* v = ipVisGetNextInTree(vis); v; v = ipVisGetNextInTree(v)) {
        if (selectablePainted(v))
            return 0;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Flags

void ipVisSetNoDraw(IPVis* vis, int value)
{
    // Follows first children only: the object, its first child, that one's first child and so on.
    // Their siblings keep their value; ipVisListSetNoDraw reaches those too.
    for (IPVis* v = vis; v; v = ipGroupGetFirstChild(v))
        v->noDraw = static_cast<uint8_t>(value);
}

// Covers everything from vis to the end of the tree, including what follows the groups around it.
void ipVisListSetNoDraw(IPVis* vis, int value)
{
    for (IPVis* v = vis; v; v = ipVisGetNextInTree(v))
        v->noDraw = static_cast<uint8_t>(value);
}

// The group's own flag changes only for selectable kinds, but the value goes down to the children
// in every case. Hiding a clip group therefore hides its content and leaves its own flag as it
// was.
void ipGroupSetHidden(IPVis* group, int value)
{
    IPVisGroup* g = asGroup(group);
    if (!g)
        return;
    if (ipGroupKindIsSelectable(g->groupKind))
        g->hidden = static_cast<uint8_t>(value);
    for (IPVis* c = g->firstChild; c; c = c->next)
        ipVisSetHidden(c, value);
}

void ipVisSetHidden(IPVis* vis, int value)
{
    if (!vis)
        return;
    if (asGroup(vis))
        ipGroupSetHidden(vis, value);
    else
        vis->hidden = static_cast<uint8_t>(value);
}

int ipGroupSetLocked(IPVis* group, int value)
{
    IPVisGroup* g = asGroup(group);
    if (!g)
        return 0;
    if (ipGroupKindIsSelectable(g->groupKind))
        g->locked = static_cast<uint8_t>(value);
    // Locking stops at a text group, whose own flag is enough; unlocking goes on into the children
    // and clears any lock they hold.
    if (g->groupKind == IP_GROUP_TEXT && value == 1)
        return 0;
    for (IPVis* c = g->firstChild; c; c = c->next)
        ipVisSetLocked(c, value);
    return 0;
}

int ipVisSetLocked(IPVis* vis, int value)
{
    if (!vis)
        return 0;
    if (asGroup(vis))
        return ipGroupSetLocked(vis, value);
    // A page guide refuses to be unlocked, and 1 reports that. When the call comes through
    // ipGroupSetLocked the result is dropped, so a group reports 0 even if a guide in it stayed
    // locked.
    if (!value && ipVisIsPageGuide(vis))
        return 1;
    vis->locked = static_cast<uint8_t>(value);
    ipVisMarkEnclosingFormsModified(vis);
    return 0;
}

void ipVisListSetLayer(IPVis* first, IPDict* layer)
{
    for (IPVis* v = first; v; v = v->next) {
        v->layer = layer;
        if (IPVis* c = ipGroupGetFirstChild(v))
            ipVisListSetLayer(c, layer);
    }
}

// ---------------------------------------------------------------------------
// Properties

int ipVisSetProp(IPDoc* doc, IPVis* vis, const char* key, const IPObj* value)
{
    // A missing argument counts as nothing to do and returns 0, the same as success.
    if (!vis || !key || !value)
        return 0;
    // The first property creates the dictionary, which needs a document. Whatever props held
    // before that was not a dictionary, such as a name, is replaced.
    if (vis->props.type != IPOBJ_DICT || !vis->props.v.dict) {
        if (!doc)
            return OLK_SET_ERROR(OLK_E_NO_SUCH_OBJECT, "No document for the property list");
        IPDict* dict = ipDictCreate(doc);
        if (!dict)
            return olkGetError();
        IPObj null;
        // The dictionary is attached to the object only after this succeeds, so a failure leaves
        // props unchanged.
        if (int rc = ipDictPut(dict, atom("Parent"), ipObjSetNull(&null)))
            return rc;
        ipObjSetDict(dict, &vis->props);
        vis->propsOwned = 1;
    }
    IPDict* dict = vis->props.v.dict;
    const IPObj* current = ipDictEntryGetValue(ipDictFindEntryStr(dict, key));
    // Returning before the ownership test means that setting an equal value makes no copy of a
    // shared dictionary.
    if (current && ipObjEqual(current, value))
        return 0;
    if (!vis->propsOwned) {
        // Shared with a copy (or read from the page): change a copy of its own.
        IPDict* copy = ipDictCopy(dict);
        if (!copy)
            return olkGetError();
        ipObjSetDict(copy, &vis->props);
        vis->propsOwned = 1;
        dict = copy;
    }
    return ipDictPut(dict, atom(key), value);
}

int ipVisSetIntProp(IPDoc* doc, IPVis* vis, const char* key, int value)
{
    IPObj v;
    return ipVisSetProp(doc, vis, key, ipObjSetInt(value, &v));
}

IPObj* ipVisGetProp(IPVis* vis, const char* key)
{
    if (!vis || vis->props.type != IPOBJ_DICT || !key)
        return nullptr;
    return ipDictEntryGetValue(ipDictFindEntryStr(vis->props.v.dict, key));
}

// A missing property, one that is not an integer and a stored 0 all read as 0, and the error left
// by a failed lookup is cleared. Use ipVisGetIntPropDefault to tell a missing value from 0.
int ipVisGetIntProp(IPVis* vis, const char* key)
{
    IPObj* v = ipVisGetProp(vis, key);
    if (!v) {
        olkClearError();
        return 0;
    }
    return v->type == IPOBJ_INT ? v->v.i : 0;
}

int ipVisGetIntPropDefault(IPVis* vis, const char* key, int fallback)
{
    IPObj* v = ipVisGetProp(vis, key);
    return v && v->type == IPOBJ_INT ? v->v.i : fallback;
}

// ---------------------------------------------------------------------------
// Page services

int32_t ipPageNumberVis(IPPage* page)
{
    if (!page)
        return 0;
    // The head takes 0 and the objects count from 1 in drawing order. A page with three objects
    // numbers them 1, 2, 3 and returns 4, one more than the number of objects.
    int32_t n = 0;
    page->head.ordinal = n++;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v))
        v->ordinal = n++;
    return n;
}

// Minus one is never given out by ipPageNumberVis, so it marks an object as not numbered.
void ipPageClearOrdinals(IPPage* page)
{
    if (!page)
        return;
    page->head.ordinal = -1;
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v))
        v->ordinal = -1;
}

// Stores the enclosing group in each object for ipVisGetCachedParent. The page passes null for its
// top level, so the head is never reported as a parent.
void ipVisListSetParents(IPVis* first, IPVis* parent)
{
    for (IPVis* v = first; v; v = v->next) {
        v->parent = parent;
        if (IPVis* c = ipGroupGetFirstChild(v))
            ipVisListSetParents(c, v);
    }
}

void ipPageSetParents(IPPage* page)
{
    if (page)
        ipVisListSetParents(page->head.next, nullptr);
}

// Returns 1 if at least one text object was changed. Text inside shade groups is neither changed
// nor counted.
int ipVisListMakeTextInvisible(IPVis* first)
{
    int found = 0;
    for (IPVis* v = first; v; v = v->next) {
        if (IPVisText* t = asText(v)) {
            // Text mode 3 in PDF neither fills nor strokes. The bits under IP_TEXT_MODE_KEEP are
            // carried over unchanged.
            t->renderMode = static_cast<uint8_t>((t->renderMode & IP_TEXT_MODE_KEEP) | 3);
            found = 1;
        } else if (asGroup(v) && !ipVisIsShadeGroup(v)) {
            found |= ipVisListMakeTextInvisible(asGroup(v)->firstChild);
        }
    }
    return found;
}

// Follows the tree order, so it goes on past first's own chain to the end of the tree. A split
// image has its data freed piece by piece.
void ipVisListFreeImageData(IPPage* page, IPVis* first, IPDoc* doc)
{
    (void)page;
    for (IPVis* v = first; v; v = ipVisGetNextInTree(v)) {
        for (IPVisImage* img = asImage(v); img; img = img->nextPiece)
            ipImageVisFreeData(doc, img);
    }
}

// The text is cut to fit size and always terminated. A missing object is described as "(null)".
void ipVisGetDescription(const IPVis* vis, char* out, size_t size)
{
    if (!out || !size)
        return;
    if (IPVisGroup* g = asGroup(vis)) {
        std::snprintf(out, size, "%s Group", ipGroupKindName(g->groupKind));
    } else if (vis && vis->kind == IP_VIS_MP) {
        const char* tag = vis->props.type == IPOBJ_NAME ? ipNameGetStr(vis->props.v.name) : "";
        std::snprintf(out, size, "MP %s", tag);
    } else {
        std::snprintf(out, size, "%s", ipVisGetTypeName(vis));
    }
}

void ipPageDumpVisList(IPPage* page)
{
    if (!page)
        return;
    OLK_LOG("\nDUMP DISPLAY LIST - Page %d of %d\n", page->pageIndex + 1, page->pageIndex + 1);
    for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v)) {
        char text[128];
        ipVisGetDescription(v, text, sizeof text);
        OLK_LOG("%d %s [%g %g %g %g]\n", v->ordinal, text, v->bbox.left, v->bbox.bottom, v->bbox.right,
            v->bbox.top);
    }
    OLK_LOG("DUMP END\n\n");
}

// An image keeps the entry in its own dictionary, a select group in groupDict. Every other object
// gets the default 1; the two alignment calls below look things up in the same way.
int ipVisGetFitScale(const IPVis* vis)
{
    if (IPVisImage* img = asImage(vis))
        return dictInt(ipImageGetDict(img), "OrlecScale", 1);
    if (kindOf(vis) == IP_GROUP_SELECT)
        return dictInt(asGroup(vis)->groupDict, "OrlecScale", 1);
    return 1;
}

int ipVisGetFitAlignV(const IPVis* vis)
{
    if (IPVisImage* img = asImage(vis))
        return dictInt(ipImageGetDict(img), "OrlecAlignV", 77);
    if (kindOf(vis) == IP_GROUP_SELECT)
        return dictInt(asGroup(vis)->groupDict, "OrlecAlignV", 77);
    return 77;
}

int ipVisGetFitAlignH(const IPVis* vis)
{
    if (IPVisImage* img = asImage(vis))
        return dictInt(ipImageGetDict(img), "OrlecAlignH", 67);
    if (kindOf(vis) == IP_GROUP_SELECT)
        return dictInt(asGroup(vis)->groupDict, "OrlecAlignH", 67);
    return 67;
}

// Marks every form around the object, not just the nearest, and not the object itself. The test
// uses recordCode because formModified exists only in an IPVisForm record. The result is the
// argument, not a form.
IPVis* ipVisMarkEnclosingFormsModified(IPVis* vis)
{
    for (IPVis* p = ipVisGetParent(vis); p; p = ipVisGetParent(p)) {
        IPVisGroup* g = asGroup(p);
        if (g->recordCode == IP_VIS_FORM_START)
            static_cast<IPVisForm*>(g)->formModified = 1;
    }
    return vis;
}

// ---------------------------------------------------------------------------
// The page's top-level list

void ipPageUpdateLastVisObj(IPPage* page)
{
    if (!page)
        return;
    // Follows next only and never goes into groups, so the result lies at the top level. An empty
    // page ends at its head.
    IPVis* v = &page->head;
    while (v->next)
        v = v->next;
    page->lastVis = v;
}

// A null lastVis is taken to mean an empty list, so a page that already has objects needs
// ipPageUpdateLastVisObj first. Old neighbours of vis are not adjusted; it must be unlinked
// beforehand.
int ipPageAppendVisObj(IPPage* page, IPVis* vis)
{
    if (!page || !vis)
        return 0;
    // Only this one object is appended. A leftover next would bring old followers along, and
    // lastVis would no longer be the end of the list.
    vis->next = nullptr;
    // lastVis is kept at the top level, so an object appended after a group
    // goes after the group, not into it.
    IPVis* after = page->lastVis ? page->lastVis : &page->head;
    after->next = vis;
    vis->prev = after;
    page->lastVis = vis;
    return 0;
}
