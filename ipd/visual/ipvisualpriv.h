// Helpers shared by the modules of the page-object tree.
#pragma once
#include "ipfdict.h"
#include "ippagerecord.h"
#include "ipselect.h"
#include "ipvisual.h"

#include <cstddef>

namespace ipvis {

// The render mode of a text object (0 to 7).
inline int textMode(const IPVisText* t)
{
    return t->renderMode & IP_TEXT_MODE_MASK;
}

// Render modes 0, 2, 4 and 6 fill the glyphs; 1, 2, 5 and 6 stroke them.
inline bool textFills(const IPVisText* t)
{
    int m = textMode(t);
    return m == 0 || m == 2 || m == 4 || m == 6;
}

inline bool textStrokes(const IPVisText* t)
{
    int m = textMode(t);
    return m == 1 || m == 2 || m == 5 || m == 6;
}

// An integer entry (a reference followed), or the fallback.
inline int dictInt(IPDict* dict, const char* key, int fallback)
{
    const IPObj* v = ipDictGetQuietStr(dict, key, IPOBJ_INT);
    return v ? v->v.i : fallback;
}

inline IPVisGroup* asGroup(const IPVis* v)
{
    return v && v->kind == IP_VIS_GROUP ? const_cast<IPVisGroup*>(static_cast<const IPVisGroup*>(v))
                                        : nullptr;
}

inline IPVisPath* asPath(const IPVis* v)
{
    return v && v->kind == IP_VIS_PATH ? const_cast<IPVisPath*>(static_cast<const IPVisPath*>(v)) : nullptr;
}

inline IPVisText* asText(const IPVis* v)
{
    return v && v->kind == IP_VIS_TEXT ? const_cast<IPVisText*>(static_cast<const IPVisText*>(v)) : nullptr;
}

inline IPVisImage* asImage(const IPVis* v)
{
    return v && (v->kind == IP_VIS_IMAGE || v->kind == IP_VIS_INLINE_IMAGE)
        ? const_cast<IPVisImage*>(static_cast<const IPVisImage*>(v))
        : nullptr;
}

// The group kind, or -1 for an object that is no group.
inline int kindOf(const IPVis* v)
{
    IPVisGroup* g = asGroup(v);
    return g ? g->groupKind : -1;
}

// The page whose list head a record is (heads live only in page records).
inline IPPage* pageOfHead(IPVis* head)
{
    if (!head || head->kind != IP_VIS_HEAD || head->prev || head->serial != IP_PAGE_HEAD_SERIAL
        || head->extGStateTop != IP_PAGE_HEAD_EXTGSTATE_TOP)
        return nullptr;
    return reinterpret_cast<IPPage*>(reinterpret_cast<char*>(head) - offsetof(IPPage, head));
}

// The previous sibling, or NULL for a first child, the first top-level object
// or an unlinked object.
inline IPVis* prevSibling(const IPVis* v)
{
    IPVis* p = v ? v->prev : nullptr;
    if (!p)
        return nullptr;
    if (IPVisGroup* g = asGroup(p); g && g->firstChild == v)
        return nullptr;
    if (p->kind == IP_VIS_HEAD && !p->prev)
        return nullptr;
    return p;
}

// Where an object stands: 0 unlinked, 1 top level of a page (its head goes to
// *head), 2 inside a group. Walks the previous siblings.
inline int placeOf(const IPVis* v, IPVis** head)
{
    if (v && v->kind == IP_VIS_HEAD && !v->prev) {
        if (head)
            *head = const_cast<IPVis*>(v);
        return 1;
    }
    const IPVis* cur = v;
    for (IPVis* p = v ? v->prev : nullptr; p; cur = p, p = p->prev) {
        if (IPVisGroup* g = asGroup(p); g && g->firstChild == cur)
            return 2;
        if (p->kind == IP_VIS_HEAD && !p->prev) {
            if (head)
                *head = p;
            return 1;
        }
    }
    return 0;
}

// The page of a top-level object, or NULL.
inline IPPage* pageOfTopLevel(const IPVis* v)
{
    IPVis* head = nullptr;
    return placeOf(v, &head) == 1 ? pageOfHead(head) : nullptr;
}

// Links `with` into the place of `old` (as its parent's first child when old
// is one): with takes old's prev, and that prev now leads to with. Next links
// are the caller's.
inline void takePlace(IPVis* old, IPVis* with)
{
    IPVis* p = old->prev;
    with->prev = p;
    if (!p)
        return;
    if (IPVisGroup* g = asGroup(p); g && g->firstChild == old)
        g->firstChild = with;
    else
        p->next = with;
}

// Keeps a page's lastVis: when `was` was the last top-level object, `now` is.
inline void moveLast(IPPage* page, const IPVis* was, IPVis* now)
{
    if (page && page->lastVis == was)
        page->lastVis = now;
}

// Puts `group` in the place of the run of siblings from `first` up to (not
// including) `stop` or the end of the list, and detaches the run: its last
// object's next is cleared. The caller hangs the run under the group.
inline void replaceRun(IPPage* page, IPVis* first, IPVis* stop, IPVis* group)
{
    IPVis* last = first;
    while (last->next && last->next != stop)
        last = last->next;
    takePlace(first, group);
    group->next = last->next;
    if (group->next)
        group->next->prev = group;
    moveLast(page, last, group);
    last->next = nullptr;
}

} // namespace ipvis

// Opens an undo group of the selection and closes it on every way out.
struct IPSelectUndoGroup {
    IPSelect* sel;
    IPSelectUndoGroup(IPSelect* s, const char* name)
        : sel(s)
    {
        ipSelectUndoBegin(sel, name);
    }
    ~IPSelectUndoGroup() { ipSelectUndoEnd(sel); }
};

// Undo of the clip-mask steps (kinds 13, 14) and the layer step (25).
int ipUndoClipStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info);
int ipUndoLayersStep(IPSelect* sel, IPUndoRecord* r, IPUndoInfo* info);

// Frees what the undo of a selection keeps between its steps (ipselectundo.cpp).
void ipSelectUndoFreeTouched(IPSelect* sel);
