// Galleys: blocks of running text on a page. Each closed run of lines joins
// the page's last galley or starts a new one; settled galleys that carry one
// text are linked into chains, whose heads are listed in galley order.
#pragma once
#include "global/core/olktypes.h"
#include "global/geometry/quad.h"
#include "runway2/ditem.h"
#include "runway2/lines.h"

#include <type_traits>
#include <vector>

struct OLKPage;
struct GalleyInfo;
struct WordRecord;

// The page's GalleyInfo and its buffer. 0, or 4 "ginfoCreate".
int ginfoCreate(OLKPage* page);
// Frees every galley and the chain list and empties the buffer.
void ginfoClear(GalleyInfo* info);
void ginfoFree(GalleyInfo* info);

// 1 when the run (the newest ParaInfo) joins the page's last galley.
int isPartOfGalley(GalleyInfo* info, DItem* paraInfo);
// The run becomes the last galley's next paragraph; the galley's box widens.
void appendRunToGalley(GalleyInfo* info, DItem* paraInfo);
// A new Galley item for the run, appended. 0, or 4 "Failed to add to GalleyInfo".
int newGalley(OLKPage* page, GalleyInfo* info, DItem* paraInfo);

// Links consecutive galleys that carry one text.
void linkGalleys(GalleyInfo* info);
int canLinkGalleys(GalleyItem* lhs, GalleyItem* rhs);
// lhs may be followed by rhs; *relation gets their overlap relation.
int canChainGalleys(GalleyItem* lhs, GalleyItem* rhs, int* relation);
int galleysDiffer(GalleyItem* lhs, GalleyItem* rhs, int relation);
int isChainableGalley(GalleyItem* galley);
// 1 when the galley's entity keeps it out of text chains: a caption, or a
// byline, which a story writes in a place of its own.
int galleyStandsApart(const GalleyItem* galley);
// The chain fit of rhs after lhs's chain passes (at least 0.85).
int galleyChainFits(GalleyItem* lhs, GalleyItem* rhs);
// Lists the chain heads ("Sorted Galleys"). 0, or 4 "identifyGalleyChains".
int identifyGalleyChains(OLKPage* page);
// The galleys in reading order: the chain heads in the order the list gives
// them (the page's galley order), each followed along its chain while the
// chain stays on the page, then the galleys no chain reached, in list order.
// Each galley of the list comes once; a circle of links ends its chain.
// Layout listings and page output both read a page in this order.
std::vector<GalleyItem*> galleyReadingOrder(const OLKPage* page, GalleyItem* const* galleys, int count);
// With "SpanGalleys": a paragraph that continues into the next galley of a
// chain keeps one paragraph.
void spanGalleyChains(OLKPage* page);
// Paragraphs whose first line is hidden leave galleys of several paragraphs.
void dropHiddenParas(OLKPage* page);

// Queries.

// Walks along a galley's line chains stop after this many steps, so that a
// chain turned into a ring by mistake cannot hold a pass for ever.
constexpr int GALLEY_WALK_LIMIT = 1 << 20;

// The galley's paragraph count, clamped to 0..GALLEY_MAX_PARAS (0 for none).
inline int galleyParaCount(const GalleyItem* galley)
{
    if (!galley || galley->paraCount < 0)
        return 0;
    return galley->paraCount < GALLEY_MAX_PARAS ? galley->paraCount : static_cast<int>(GALLEY_MAX_PARAS);
}
// The line after the last line of paragraph p: the next paragraph's first
// line, or null (each run is a chain of its own).
inline const AnalysisLine* galleyParaEnd(const GalleyItem* galley, int p)
{
    return p + 1 < galleyParaCount(galley) ? galley->paras[p + 1] : nullptr;
}
inline AnalysisLine* galleyFirstLine(const GalleyItem* galley)
{
    return galleyParaCount(galley) > 0 ? galley->paras[0] : nullptr;
}
// The last line of paragraph p (p below galleyParaCount): the walk from its
// first line stops before the next paragraph's first line or after walkLimit
// steps.
AnalysisLine* galleyParaLastLine(const GalleyItem* galley, int p, int walkLimit = GALLEY_WALK_LIMIT);
// The last line of the galley's last paragraph; null for no paragraphs.
AnalysisLine* galleyLastLine(const GalleyItem* galley);

// Calls fn(line) or fn(line, p) for every line of paragraph p (below
// galleyParaCount), at most walkLimit lines.
template <typename Fn>
void forEachParaLine(const GalleyItem* galley, int p, Fn&& fn, int walkLimit = GALLEY_WALK_LIMIT)
{
    const AnalysisLine* end = galleyParaEnd(galley, p);
    int steps = 0;
    for (AnalysisLine* line = galley->paras[p]; line && line != end && steps < walkLimit;
         line = line->next, steps++) {
        if constexpr (std::is_invocable_v<Fn&, AnalysisLine*, int>)
            fn(line, p);
        else
            fn(line);
    }
}
// The same for every line of every paragraph of the galley, in order.
template <typename Fn> void forEachGalleyLine(const GalleyItem* galley, Fn&& fn, int walkLimit = GALLEY_WALK_LIMIT)
{
    int paras = galleyParaCount(galley);
    for (int p = 0; p < paras; p++)
        forEachParaLine(galley, p, fn, walkLimit);
}

// The union of the bounds of paragraph p's lines (p below galleyParaCount,
// its first line present), at most walkLimit lines after the first.
OLKRect galleyParaBounds(const GalleyItem* galley, int p, int walkLimit = GALLEY_WALK_LIMIT);
// The number of galleys in the page's list, 0 without a list.
int pageGalleyCount(const OLKPage* page);
// 1 when a ruled line of the page stands between the centres of the two
// rectangles (vertical or horizontal).
int ruleBetweenCentres(OLKPage* page, const OLKRect* a, const OLKRect* b);

// Both galleys' dominant fonts compare equal, their sizes are equal and their
// widths differ by less than a tenth of lhs's width (a column that goes on).
int sameFontAndWidth(const GalleyItem* lhs, const GalleyItem* rhs);

int galleyLineCount(const GalleyItem* galley);
int galleyWordCount(const GalleyItem* galley);
int chainWordCount(const GalleyItem* head);
int galleyIsBlank(const GalleyItem* galley);
AnalysisLine* lastLineOfRun(AnalysisLine* first);
// Dominant font by characters (name at most 127 bytes); 0 when none wins.
int galleyDominantFont(const GalleyItem* galley, char* name, float* size);
int chainDominantFont(const GalleyItem* head, char* name, float* size);
int areaDominantFont(OLKPage* page, const OLKRect* rect, char* name, float* size);
// Position of rhs against lhs (bits 1 above, 2 below, 4 right, 8 left, 16 intersect).
int galleyRelativePosition(const OLKRect* lhs, const OLKRect* rhs);
// 1 apart, 2 lines overlap, 3 lhs's last line meets rhs's first, 4 boxes overlap.
int galleyOverlapRelation(const GalleyItem* lhs, const GalleyItem* rhs);
int galleyAlignment(const GalleyItem* galley);
// Distance of two galleys in rhs's start font sizes.
int galleyDistance(const GalleyItem* lhs, const GalleyItem* rhs);
int galleyComesBefore(const GalleyItem* g, const GalleyItem* h);
// Order of two galleys: by top (higher first) when galleyComesBefore holds,
// else by left edge; -1, 0 or 1.
int galleyCompare(const GalleyItem* g, const GalleyItem* h);
// Galleys, pictures and tables of the page overlapping the rectangle, into a
// new array (caller frees); count, or -1 with 4 "Failed to allocate obstacle list".
int collectObstacles(OLKPage* page, const OLKRect* rect, DItem*** items);
// 1 when an item stands between g and h, 0 when not, 4 when the list cannot be made.
int obstacleBetween(OLKPage* page, const GalleyItem* g, const GalleyItem* h);
