// Article threads for export: a thread's beads turned into the engine's
// display list (galleys, tables and pictures inside them, in bead order, one
// article chain), written with the output style; its images, title and the
// threads that start on a page; page items ordered along threads.
//
// A thread's beads are walked from its first bead along the chain, each bead
// once: a chain that comes back to any bead already met ends there, so a
// damaged ring whose loop leaves out the first bead still ends. An item lying
// in several beads is taken once, into the first. Errors go to the thread's
// error slot.
#pragma once
#include "global/core/olktypes.h"

struct OLKDoc;
struct OLKPage;
struct OLKStyle;
struct Runway;
struct PictureInfo;
struct DItem;

// Writes the thread (the THREAD section around its items) to the engine's
// nozzle stack, then frees the document's pages. 0 or the code: 19 "Doc has
// only %d threads" for an index out of range, else the gathering's or the
// output's error.
int olkThreadOutput(OLKDoc* doc, OLKStyle* style, int threadIndex);
// The thread's picture items in bead order (the caller frees the array), or
// null with 0 (also on failure, the error recorded). The items belong to the
// document's pages, which stay loaded until olkDocFreePages.
PictureInfo** olkThreadGetImages(OLKDoc* doc, int threadIndex, int* count);
// Indexes of the threads whose first bead lies on the page (the caller frees
// the array), or null with 0 (4 "No room for thread list" on failure).
int* olkThreadListForPage(OLKDoc* doc, int pageIndex, int* count);
// Length of the key's value copied into buffer as UTF-8 (at most 398 bytes
// and a zero; never a split character), 0 when absent; -1 with 19 for an
// index out of range.
int olkThreadGetInfo(OLKDoc* doc, int threadIndex, char* buffer, const char* key);
int olkThreadGetTitle(OLKDoc* doc, int threadIndex, char* buffer);
// Font statistics of every page the thread passes through, then the
// document's statistics completed. 0 or the code (19 out of range).
int olkThreadPreparePages(OLKDoc* doc, int threadIndex);
// The analysis step: the page's items linked into article chains along the
// threads that pass through it, in thread order; nothing with "No Sorting".
// Runs while the page is analysed, so it takes the page as it stands.
int olkPageAssignThreadBeads(OLKPage* page);
int runwayRegisterThreadMacros(Runway* engine);

// Gathers the thread into the engine's display list (the engine's thread
// output flag on, the document's current thread set), for callers that
// write the list themselves. 0 or the code. The items are linked into one
// article chain and marked written: clear the marks before output.
int olkThreadGather(OLKDoc* doc, int threadIndex);
// Item order within a bead: the higher top first, then the higher bottom;
// -1, 0 or 1.
int olkThreadCompareItems(const DItem* a, const DItem* b);
