// Flow links between galleys: whether a galley may follow another one in a
// flow, and whether links have closed a circle.
#include "runway2/flows.h"

#include "iptext.h"
#include "ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Zones a flow line is checked against; a longer list is cut there.
constexpr int kFlowZoneLimit = 1 << 16;

OLKRect flowLineBounds(const AnalysisLine* line)
{
    OLKRect r;
    quadGetBounds(&r, &line->quad);
    return r;
}

AnalysisLine* flowFirstLine(const GalleyItem* galley)
{
    return galley->paraCount > 0 ? galley->paras[0] : nullptr;
}

AnalysisLine* flowLastLine(const GalleyItem* galley)
{
    if (galley->paraCount <= 0)
        return nullptr;
    int last = std::min(galley->paraCount, static_cast<int32_t>(GALLEY_MAX_PARAS)) - 1;
    return lastLineOfRun(galley->paras[last]);
}

int flowClipGroup(const AnalysisLine* line)
{
    const WordRecord* word = line && line->wordCount > 0 ? line->words[0] : nullptr;
    IPVis* vis = word ? word->vis : nullptr;
    return vis && vis->kind == IP_VIS_TEXT ? ipTextGetClipGroup(vis) : 0;
}

// Whether the galleys between the two in their column explain a gap between
// them (a break-out, or the caption of a picture standing in the gap). The
// column lists and the caption pass are not built yet: no gap is explained.
int flowGapExplained(GalleyItem* upper, GalleyItem* lower)
{
    (void)upper;
    (void)lower;
    return 0;
}

// The vertical segment at x from bottom to top enters or leaves a user zone
// box (lies partly inside it).
bool flowCrossesUserZone(const OLKPage* page, float x, float bottom, float top)
{
    int steps = 0;
    for (const PageZone* zone = page ? page->zones : nullptr; zone && steps < kFlowZoneLimit;
         zone = zone->next, steps++) {
        if (!(zone->kind & ZONE_USER))
            continue;
        const OLKRect& r = zone->rect;
        if (!(x > r.left && x < r.right) || bottom >= r.top || top <= r.bottom)
            continue;
        if (bottom < r.bottom || top > r.top)
            return true;
    }
    return false;
}

// Floyd's walk along one direction of links: 1 when it never ends.
template <typename Next> bool linksLoop(GalleyItem* start, Next next)
{
    GalleyItem* slow = start;
    GalleyItem* fast = start;
    while (fast && next(fast)) {
        slow = next(slow);
        fast = next(next(fast));
        if (slow == fast)
            return true;
    }
    return false;
}

} // namespace

int galleyContinues(GalleyItem* upper, GalleyItem* lower, int strict)
{
    if (!upper || !lower)
        return 0;
    AnalysisLine* upperFirst = flowFirstLine(upper);
    AnalysisLine* lowerFirst = flowFirstLine(lower);
    AnalysisLine* upperLast = flowLastLine(upper);
    if (!upperFirst || !lowerFirst || !upperLast || lowerFirst->wordCount <= 0)
        return 0;
    if (upper->zone != lower->zone || upper->cell != lower->cell)
        return 0;
    if ((upper->flags & DITEM_IN_ARTICLE) || (lower->flags & DITEM_IN_ARTICLE))
        return 0;
    if ((upperFirst->flags & LINE_HIDDEN) || (lowerFirst->flags & LINE_HIDDEN))
        return 0;
    if (lower->rect.top > upper->rect.top)
        return 0;

    // Reading-order numbers given to both decide alone.
    if (upper->column > 0 && upper->column == lower->column)
        return 1;

    OLKPage* page = upper->page;
    OLKDoc* doc = page ? page->doc : nullptr;
    Runway* engine = doc ? doc->engine : nullptr;
    uint32_t features = doc ? doc->features : olkDocDefaultFeatures();
    bool sorting = (features & OLK_FEATURE_ARTICLE_SORTING) != 0;
    bool layout = (features & OLK_FEATURE_LAYOUT) != 0;
    if (galleyIsBlank(upper))
        return 0;
    if (sorting && !isChainableGalley(lower))
        return 0;
    if (!runwayEntityIsStyled(engine, upper->entity) || !runwayEntityIsStyled(engine, lower->entity))
        return 0;
    if (flowClipGroup(upperFirst) != flowClipGroup(lowerFirst))
        return 0;

    int relation = galleyOverlapRelation(upper, lower);
    if (relation == 2 || relation == 4)
        return 0;
    float upperCentre = (upper->rect.left + upper->rect.right) / 2;
    float lowerCentre = (lower->rect.left + lower->rect.right) / 2;
    bool centred = (upperCentre > lower->rect.left && upperCentre < lower->rect.right)
        || (lowerCentre > upper->rect.left && lowerCentre < upper->rect.right);
    if (!centred)
        return 0;

    if (layout
        && std::strncmp(upperLast->fontName, lowerFirst->startFontName, sizeof upperLast->fontName) != 0)
        return 0;

    if (layout || sorting) {
        OLKRect last = flowLineBounds(upperLast);
        float h = last.top - last.bottom;
        if (lowerFirst->flags & LINE_DROP_CAP)
            h *= 2.7f;
        if (upper->rect.bottom - lower->rect.top > h && !flowGapExplained(upper, lower))
            return 0;
    }

    if (strict && !isChainableGalley(upper) && !isChainableGalley(lower))
        return 0;
    if (galleyDistance(upper, lower) > 30)
        return 0;

    OLKRect joined;
    rectJoin(&joined, &upper->rect, &lower->rect);
    float x = (joined.left + joined.right) / 2;
    if (flowCrossesUserZone(page, x, joined.bottom, joined.top))
        return 0;
    return 1;
}

int hasCircularLink(GalleyItem* galley)
{
    if (!galley)
        return 0;
    if (linksLoop(galley, [](GalleyItem* g) { return g->chainNext; }))
        return 1;
    if (linksLoop(galley, [](GalleyItem* g) { return g->chainPrev; }))
        return 1;
    return 0;
}

int isSingleFlow(OLKPage* page)
{
    (void)page;
    return 0;
}

GalleyItem** galleysThruVLine(OLKPage* page, int zone, float x, int* count)
{
    (void)page;
    (void)zone;
    (void)x;
    if (count)
        *count = 0;
    return nullptr;
}

int linkGalleyFlows(GalleyInfo* info)
{
    (void)info;
    return 0;
}

int linkPageGalleyFlows(OLKPage* page)
{
    return page ? linkGalleyFlows(page->galleyInfo) : 0;
}

int linkColumnGalleys(OLKPage* page)
{
    (void)page;
    return 0;
}

int sameColumnStyle(GalleyItem* r, GalleyItem* c)
{
    (void)r;
    (void)c;
    return 0;
}

int alignedTopOrBottom(GalleyItem* r, GalleyItem* c)
{
    (void)r;
    (void)c;
    return 0;
}

int mergeSandwichedGalleys(OLKPage* page)
{
    (void)page;
    return 0;
}

int mergeWithNextGalley(OLKPage* page, int index)
{
    (void)page;
    (void)index;
    return 0;
}

int applyOrderBoxes(OLKPage* page)
{
    (void)page;
    return 0;
}

int chainBounds(GalleyItem* galley, OLKRect* out)
{
    (void)galley;
    if (out)
        *out = OLKRect {};
    return 0;
}
