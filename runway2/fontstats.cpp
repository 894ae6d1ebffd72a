// Placeholder bodies: the real work replaces them.
#include "runway2/fontstats.h"

DocStats* docStatsCreate() { return nullptr; }
void docStatsFree(DocStats*) {}
int olkDocGatherPageStats(OLKDoc*, int) { return 0; }
int olkPageGatherFontStats(OLKPage*) { return 0; }
void olkDocComputeFontStats(OLKDoc*) {}
void olkDocResetStats(OLKDoc*) {}
int findFontStat(const OLKDoc*, const char*, float) { return 0; }
int fontStatRank(const OLKDoc*, const char*, float) { return 0; }
float fontWeight(const GalleyItem*) { return 0; }
int isNearHeadingFont(const OLKDoc*, const char*, float) { return 0; }
int isBodySize(const OLKDoc*, float) { return 0; }
void markFontStatHeading(OLKDoc*, const char*, float) {}
void markGalleyBodyFonts(GalleyItem*) {}
void addFontStatSample(OLKDoc*, const char*, float, float) {}
const char* findFontStatName(const OLKDoc*, IPFont*) { return nullptr; }
IPFont* fontStatFont(const OLKDoc*, const char*) { return nullptr; }
float leadingForSize(const OLKDoc*, float) { return 0; }
void addColour(OLKDoc*, uint32_t) {}
int colourIndex(const OLKDoc*, uint32_t) { return 0; }
int findFootnote(OLKDoc*, const IChar*) { return 0; }
int addFootnote(OLKDoc*, const IChar*) { return 0; }
void fontStatBaseName(const char*, char*) {}
