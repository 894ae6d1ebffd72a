// Placeholder bodies: the real work replaces them.
#include "runway2/illustrations.h"

int processIllustrations(OLKPage*) { return 0; }
int collectIllustrations(OLKPage*) { return 0; }
int mergeBoxItems(OLKPage*) { return 0; }
void freeBoxItems(OLKPage*) {}
