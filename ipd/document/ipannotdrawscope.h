// The page state the annotation drawings borrow; not part of the library's
// interface.
#pragma once
#include "ipdoc.h"
#include "ipfpath.h"
#include "ippage.h"

// The page's reading state, kept while the drawing operations use the page
// to draw an annotation's shapes into an item's arena, and put back
// afterwards: the shapes go into that arena and nowhere else, and the page is
// not marked edited.
struct IPAnnotDrawScope {
    IPPage* page;
    IPVis* first;
    IPVis* last;
    OLKChain* arena;
    IPPathSegment* holderNext;
    IPPathSegment* tail;
    uint8_t open;
    uint8_t clip;
    IPDict** cache;
    int32_t cacheTop;
    IPGState gstate;
    int32_t depth;
    int32_t editCount;

    IPAnnotDrawScope(IPPage* p, OLKChain* drawArena)
        : page(p)
        , first(p->head.next)
        , last(p->lastVis)
        , arena(p->arena)
        , holderNext(p->pathHolder ? p->pathHolder->next : nullptr)
        , tail(p->pathTail)
        , open(p->pathOpen)
        , clip(p->pathClip)
        , cache(p->extGStateCache)
        , cacheTop(p->extGStateCacheTop)
        , gstate(p->gstate)
        , depth(p->gstateDepth)
        , editCount(p->editCount)
    {
        p->head.next = nullptr;
        p->lastVis = &p->head;
        p->arena = drawArena;
        if (p->pathHolder) {
            p->pathHolder->next = nullptr;
            p->pathTail = p->pathHolder;
        }
        p->pathOpen = 0;
        p->pathClip = 0;
        if (p->doc)
            p->doc->modificationSuspended++;
    }
    IPAnnotDrawScope(const IPAnnotDrawScope&) = delete;
    IPAnnotDrawScope& operator=(const IPAnnotDrawScope&) = delete;
    ~IPAnnotDrawScope()
    {
        if (page->doc)
            page->doc->modificationSuspended--;
        page->head.next = first;
        page->lastVis = last;
        page->arena = arena;
        if (page->pathHolder)
            page->pathHolder->next = holderNext;
        page->pathTail = tail;
        page->pathOpen = open;
        page->pathClip = clip;
        page->extGStateCache = cache;
        page->extGStateCacheTop = cacheTop;
        page->gstate = gstate;
        page->gstateDepth = depth;
        page->editCount = editCount;
    }
};
