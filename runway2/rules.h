// Ruled lines that separate text: gathered from the page's paths (strokes and
// thin filled rectangles), boxes and grids pruned, and queried between two
// points together with the page's thin-image rules.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"

struct OLKPage;
struct IPVis;

struct PageRule {
    float x0, y0; // vertical: the upper end; horizontal: the left end
    float x1, y1;
    int32_t pruned;
    PageRule* next;
};

enum { RULE_POINT_LIMIT = 199 };

// The page's rule collector.
struct RuleCollector {
    OLKPoint points[RULE_POINT_LIMIT];
    int32_t count;
    OLKPoint start; // the current sub-path start
    int32_t startPending;
};

void collectPathRules(OLKPage* page, IPVis* path);
void pruneRules(OLKPage* page);
// kind (may be null): 0 a rule of the list, 1 a thin-image rule.
int findVLineBetween(OLKPage* page, const OLKPoint* p1, const OLKPoint* p2, int* kind);
int findHLineBetween(const OLKPage* page, const OLKPoint* p1, const OLKPoint* p2);
void removeThinRulesBetween(OLKPage* page, const OLKPoint* p1, const OLKPoint* p2);
void removeThinRulesBetweenRects(OLKPage* page, const OLKRect* r1, const OLKRect* r2);
int brokenListCheck(OLKPage* page);
void freePageRules(OLKPage* page);
