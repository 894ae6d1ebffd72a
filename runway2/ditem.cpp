// Placeholder bodies: the real work replaces them.
#include "runway2/ditem.h"

struct GalleyItem;

DItem* ditemCreate(int, OLKPage*) { return nullptr; }
void ditemFree(DItem*) {}
int findEntityForFont(const Runway*, const char*, float, int) { return 0; }
void assignEntityByFont(GalleyItem*, int) {}
int olkDocAddStructEntities(OLKDoc*) { return 0; }
void clearOutputMarks(DItem**, int) {}
GalleyItem* linkItemChain(DItem**, int, GalleyItem*) { return nullptr; }
int collectGalleysInRect(OLKBuffer*, OLKPage*, const OLKRect*) { return 0; }
int collectTablesInRect(OLKBuffer*, OLKPage*, const OLKRect*) { return 0; }
int collectPicturesInRect(OLKBuffer*, OLKPage*, const OLKRect*) { return 0; }
