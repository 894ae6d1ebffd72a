// Classification of galleys by position, size and text.
#include "runway2/classify.h"

int assignGalleyEntitiesByFont(OLKPage*) { return 0; }
int isHeadingGalley(GalleyItem*) { return 0; }
int classifyBreakOuts(int, OLKPage*) { return 0; }
int classifyHeadlinesPlain(int, OLKPage*) { return 0; }
int classifyBylines(int, OLKPage*) { return 0; }
int classifyStoryHeadlines(int, OLKPage*) { return 0; }
int classifyCaptions(OLKPage*) { return 0; }
int splitStoryBylines(OLKPage*) { return 0; }
int galleyHasByWord(GalleyItem*) { return 0; }
int findBylinePara(GalleyItem*) { return -1; }
int classifyBreakOutsPass(OLKPage*) { return 0; }
int classifyHeadlinesPlainPass(OLKPage*) { return 0; }
int classifyBylinesPass(OLKPage*) { return 0; }
int classifyStoryHeadlinesPass(OLKPage*) { return 0; }
