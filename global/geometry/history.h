// The navigation history: the places the user has viewed, for Back and
// Forward. One history per process, used by the GUI thread only (no lock):
// an anchor entry that holds no position, then up to 100 positions, oldest
// first. Each position is a copy of the caller's ViewDest without its page
// value and name.
#pragma once
#include "global/geometry/viewdest.h"

#define OLK_HISTORY_MAX 100

struct OLKHistoryEntry {
    int valid; // 1 for a position, 0 for the anchor
    ViewDest position;
    OLKHistoryEntry* previous;
    OLKHistoryEntry* next;
};

// Starts the history and returns its anchor; NULL with 16 "There is already
// an active history" when one exists, 4 when out of memory.
OLKHistoryEntry* olkHistoryCreate();
// Frees every entry; no history afterwards.
void olkHistoryFree();
// Records a position after the current entry: the entries after it are
// dropped, and at 100 positions the oldest goes. The new entry becomes the
// current one. NULL with 16 for a NULL entry, 4 when out of memory (the
// history is then as it was).
OLKHistoryEntry* olkHistoryAdd(OLKHistoryEntry* current, const ViewDest* position);
// The entry before / after, made current, when it holds a position; else NULL.
OLKHistoryEntry* olkHistoryBack(OLKHistoryEntry* entry);
OLKHistoryEntry* olkHistoryForward(OLKHistoryEntry* entry);
int olkHistoryCanGoBack(const OLKHistoryEntry* entry);
int olkHistoryCanGoForward(const OLKHistoryEntry* entry);
// The stored position of an entry that holds one; else NULL.
const ViewDest* olkHistoryGetPosition(const OLKHistoryEntry* entry);
// The current entry and the number of positions (for tests and the window).
OLKHistoryEntry* olkHistoryGetCurrent();
int olkHistoryGetCount();
