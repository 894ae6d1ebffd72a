// Article threads: the catalogue's Threads array of thread dictionaries, each
// with its first bead (F) and an information dictionary (I); beads form a
// ring (N next, V previous), each naming its page (P), its rectangle (R) and
// its thread (T); each page lists its beads in its B array.
//
// - Threads and beads are passed as dictionaries. A bead is followed only
//   when its Type is absent or Bead.
// - A ring is walked from the first bead along N and ends where it comes back
//   to the first bead or meets a bead a second time (a ring A, B, C, B ends
//   after C): counts, indexes and deletions act on the beads so seen.
// - Removed beads and threads are unlinked from the thread, the pages' B
//   arrays and Threads; the save leaves out what nothing reaches any more.
#pragma once
#include "global/geometry/quad.h"
#include "global/text/istr.h"
#include "ipfobject.h"

struct IPPage;

// Threads of the document.
int ipDocGetThreadCount(IPDoc* doc);
// The thread at an index; NULL (19 "Array index out of bounds" outside the array).
IPDict* ipDocGetThread(IPDoc* doc, int index);
// The index of a thread in Threads (the thread's own document when doc is
// NULL); -1 with the error slot cleared when it is not there.
int ipDocGetThreadIndex(IPDoc* doc, IPDict* thread);
// A new empty thread at the end of Threads (made when missing); NULL on failure.
IPDict* ipDocAddThread(IPDoc* doc);
// Removes the thread at the index with its beads. 35 "Thread not a dictionary".
int ipDocDeleteThread(IPDoc* doc, int index);

// Beads.
IPDict* ipThreadGetFirstBead(IPDict* thread);
IPDict* ipBeadGetNext(IPDict* bead);
int ipThreadGetBeadCount(IPDict* thread);
// The bead at a position; NULL with 3 "Only %d beads in thread" past the end.
IPDict* ipThreadGetBead(IPDict* thread, int index);
// The bead's T, or that of the nearest bead before it; NULL when none has one.
IPDict* ipBeadGetThread(IPDict* bead);
// The bead's position in its thread; -1 with 26 "Bead not part of thread".
int ipBeadGetIndex(IPDict* bead);
// The loaded page of the bead (one use taken): the first bead from it on that
// names a page gives it. NULL with 34 "No Page reference in article" or 26
// "Page ref missing from document".
IPPage* ipBeadGetPage(IPDoc* doc, IPDict* bead);
// The page index of the bead, -1 when none.
int ipBeadGetPageIndex(IPDict* bead);
// Appends a bead on the page with the rectangle; the new bead or NULL (35
// "ipThreadAddBead: Invalid thread").
IPDict* ipThreadAddBead(IPDict* thread, IPPage* page, const OLKRect* rect);
// Inserts a bead after a bead (appends without one); the new bead or NULL.
IPDict* ipThreadInsertBead(IPDict* thread, IPPage* page, IPDict* after, const OLKRect* rect);
// Adds a bead with the given bead's rectangle on each page after the bead's
// page up to the last page index. 0 or the error.
int ipThreadAddBeadsToPages(IPDoc* doc, IPDict* thread, IPDict* bead, int lastPage);
// Removes a bead from its thread and page; the next bead, or NULL (12
// "Thread must have at least 1 bead" for a thread's only bead).
IPDict* ipBeadDelete(IPDict* bead);
// Removes the beads on pages first to last; when every bead goes, the thread
// goes too. 0 or the error.
int ipThreadDeleteBeadsOnPages(IPDoc* doc, IPDict* thread, int first, int last);

// The thread's information dictionary I.
int ipThreadInitInfo(IPDict* thread);
int ipThreadSetiInfo(IPDict* thread, const char* key, const IChar* text);
// At most n units (and a terminator) of an entry; the units copied, 0 when the
// entry is absent or empty, -1 without I, buffer or key.
int ipThreadGetiInfo(IPDict* thread, const char* key, IChar* buffer, int n);
