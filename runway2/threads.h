// Article threads for export: a thread's beads turned into the engine's
// display list (galleys, tables and pictures inside them, in bead order, one
// article chain), written with the output style; its images, title and the
// threads that start on a page; page items ordered along threads.
#pragma once
#include "global/core/olktypes.h"

struct OLKDoc;
struct OLKPage;
struct OLKStyle;
struct Runway;
struct PictureInfo;

int olkThreadOutput(OLKDoc* doc, OLKStyle* style, int threadIndex);
// The thread's picture items (the caller frees the array), or null with 0.
PictureInfo** olkThreadGetImages(OLKDoc* doc, int threadIndex, int* count);
int* olkThreadListForPage(OLKDoc* doc, int pageIndex, int* count);
// Length of the key's value copied into buffer (at most 398 bytes and a zero).
int olkThreadGetInfo(OLKDoc* doc, int threadIndex, char* buffer, const char* key);
int olkThreadGetTitle(OLKDoc* doc, int threadIndex, char* buffer);
int olkThreadPreparePages(OLKDoc* doc, int threadIndex);
int olkPageAssignThreadBeads(OLKPage* page);
int runwayRegisterThreadMacros(Runway* engine);
