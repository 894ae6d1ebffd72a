// Picture items of a page: one per visible image, and the areas of the page
// to render as pictures; the path measure that classifies drawn boxes and the
// Roman numerals of page labels.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct IPVis;
struct PictureInfo;

int scanPictures(OLKPage* page);
PictureInfo* makePictureItem(OLKPage* page, IPVis* image, int keepOrientation);
int addRenderZone(OLKPage* page, const OLKRect* area, int imageBox);
void freePagePictures(OLKPage* page);

// The inputs of page analysis up to its picture scan, in the driver's order:
// the page's statistics and word list, zone 0 and the zone boxes, drawn
// illustrations and their render areas, pruned rules, synthetic zones, the
// pictures, then the zones that cut words, lie under boxes or coincide with
// pictures removed. 0 or the code of the word list or the picture scan (the
// page's analysis is reset after a failing scan).
int preparePageInputs(OLKPage* page);

struct PathMeasure {
    OLKRect bounds;
    int32_t rectangles;
    int32_t curves;
    int32_t lines;
    int32_t drawing; // a curve, or a diagonal line and more than one element
    int32_t elements;
};
void measurePath(IPVis* path, PathMeasure* out);

// Lower-case Roman numeral in a per-thread buffer, valid until the next call
// on the thread; decimal from 4,000,000 on.
const char* romanNumeral(int number);
