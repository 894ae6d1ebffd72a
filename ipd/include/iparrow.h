// Arrowheads of line paths: an Arrows group holds a path (its first child)
// and the arrowheads drawn at its ends.
#pragma once

struct IPPage;
struct IPVis;

// The path's Arrows group when its parent is one, else NULL.
IPVis* ipPathGetArrowGroup(IPVis* path);
// Takes the arrowheads off a path before its geometry changes, and puts them
// back after; refreshes them after a colour change. 0 or the error. The
// arrowhead shapes are made by the arrow layer; until it exists these change nothing.
int ipArrowsTakeOff(IPPage* page, IPVis* path);
int ipArrowsPutOn(IPPage* page, IPVis* path);
int ipArrowsRefresh(IPPage* page, IPVis* path);
