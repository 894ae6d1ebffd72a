// Placeholder bodies: the real work replaces them.
#include "runway2/pictures.h"

int scanPictures(OLKPage*) { return 0; }
PictureInfo* makePictureItem(OLKPage*, IPVis*, int) { return nullptr; }
int addRenderZone(OLKPage*, const OLKRect*, int) { return 0; }
void freePagePictures(OLKPage*) {}
void measurePath(IPVis*, PathMeasure*) {}
const char* romanNumeral(int) { return nullptr; }
