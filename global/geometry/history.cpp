// The navigation history.
#include "global/geometry/history.h"

#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/core/olkmalloc.h"

#include <cstdlib>

namespace {

// The process's history: used by the GUI thread only.
struct History {
    // Owns the chain: following next from here reaches the entries to be freed.
    OLKHistoryEntry* anchor;
    OLKHistoryEntry* current;
    // Positions only, the anchor not counted.
    int count;
};
History g_history;

// Frees this entry and those after it. The entry before it keeps its link, so the caller must
// reset that.
void freeFrom(OLKHistoryEntry* entry)
{
    while (entry) {
        OLKHistoryEntry* next = entry->next;
        std::free(entry);
        entry = next;
    }
}

} // namespace

OLKHistoryEntry* olkHistoryCreate()
{
    if (g_history.anchor) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "There is already an active history");
        return nullptr;
    }
    auto* anchor = static_cast<OLKHistoryEntry*>(olkcalloc(sizeof(OLKHistoryEntry), "New History"));
    if (!anchor)
        return nullptr;
    g_history.anchor = g_history.current = anchor;
    g_history.count = 0;
    // Registered so that the history is released at termination; olkHistoryFree does nothing
    // harmful when the history is already gone.
    olkGlobalAddCleanup(OLK_CLEANUP_TERM, olkHistoryFree);
    return anchor;
}

void olkHistoryFree()
{
    freeFrom(g_history.anchor);
    g_history = History {};
}

OLKHistoryEntry* olkHistoryAdd(OLKHistoryEntry* current, const ViewDest* position)
{
    if (!current) {
        OLK_SET_ERROR(OLK_E_CREATE_FAILED, "Cannot insert a new position from a NULL History position.");
        return nullptr;
    }
    // Allocated first, so that running out of memory leaves the history as it was.
    auto* entry = static_cast<OLKHistoryEntry*>(olkcalloc(sizeof(OLKHistoryEntry), "New History Pos"));
    if (!entry)
        return nullptr;
    // The forward history is lost.
    for (OLKHistoryEntry* e = current->next; e; e = e->next)
        g_history.count--;
    freeFrom(current->next);
    current->next = nullptr;
    // The oldest position is spared when it is the current one, as the new entry is about to be
    // linked to it. With 100 positions and the newest current, the first is freed, the count drops
    // to 99 and returns to 100 below. Adding from the 60th of 100 first drops 40, so nothing old
    // has to go.
    if (g_history.count >= OLK_HISTORY_MAX && g_history.anchor && g_history.anchor->next
        && g_history.anchor->next != current) {
        OLKHistoryEntry* oldest = g_history.anchor->next;
        g_history.anchor->next = oldest->next;
        if (oldest->next)
            oldest->next->previous = g_history.anchor;
        std::free(oldest);
        g_history.count--;
    }
    // Set even for a NULL position, so such an entry still counts as a step for Back and Forward.
    entry->valid = 1;
    if (position)
        viewDestCopy(&entry->position, position);
    entry->previous = current;
    current->next = entry;
    g_history.count++;
    g_history.current = entry;
    return entry;
}

OLKHistoryEntry* olkHistoryBack(OLKHistoryEntry* entry)
{
    if (!olkHistoryCanGoBack(entry))
        return nullptr;
    g_history.current = entry->previous;
    return entry->previous;
}

OLKHistoryEntry* olkHistoryForward(OLKHistoryEntry* entry)
{
    if (!olkHistoryCanGoForward(entry))
        return nullptr;
    g_history.current = entry->next;
    return entry->next;
}

// The anchor's valid is 0, so Back stops at the first position although a previous entry exists.
int olkHistoryCanGoBack(const OLKHistoryEntry* entry)
{
    return entry && entry->previous && entry->previous->valid ? 1 : 0;
}

int olkHistoryCanGoForward(const OLKHistoryEntry* entry)
{
    return entry && entry->next && entry->next->valid ? 1 : 0;
}

const ViewDest* olkHistoryGetPosition(const OLKHistoryEntry* entry)
{
    return entry && entry->valid ? &entry->position : nullptr;
}

OLKHistoryEntry* olkHistoryGetCurrent()
{
    return g_history.current;
}

int olkHistoryGetCount()
{
    return g_history.count;
}
