// Placeholder bodies: the real work replaces them.
#include "runway2/rules.h"

void collectPathRules(OLKPage*, IPVis*) {}
void pruneRules(OLKPage*) {}
int findVLineBetween(OLKPage*, const OLKPoint*, const OLKPoint*, int*) { return 0; }
int findHLineBetween(const OLKPage*, const OLKPoint*, const OLKPoint*) { return 0; }
void removeThinRulesBetween(OLKPage*, const OLKPoint*, const OLKPoint*) {}
void removeThinRulesBetweenRects(OLKPage*, const OLKRect*, const OLKRect*) {}
int brokenListCheck(OLKPage*) { return 0; }
void freePageRules(OLKPage*) {}
