// Drawn illustrations: one walk over the page's drawn objects that hands every
// path to the rule collector and, with Illustrations, gathers the boxes of
// painted paths, merges those that touch or lie close, and renders each box
// and each image box annotation as a picture area.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;

struct BoxItem {
    OLKRect rect;
    int32_t merged;
    BoxItem* next;
};

int processIllustrations(OLKPage* page);
int collectIllustrations(OLKPage* page);
// Joins boxes that intersect or lie within 14.4 points; the count left.
int mergeBoxItems(OLKPage* page);
void freeBoxItems(OLKPage* page);
