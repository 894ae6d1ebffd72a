// Ruled lines of a page. Paths are walked point by point into a small
// collector: two points that line up make a stroke rule, four or five that
// close a rectangle make a thin-rectangle rule (and a drawn box zone). Rules
// are kept in analysis space, newest first, in the page's arena.
#include "runway2/rules.h"

#include "global/core/diag.h"
#include "global/core/olkchainbuff.h"
#include "ipfpath.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <cmath>
#include <cstring>

namespace {

// Path points go from the enumeration callbacks into the page's one collector, and a move, close,
// rectangle or end of path hands the collected run to a classifier. What qualifies is mapped
// through the page's QuadSpace and stored by recordRule in one list, verticalRules, which holds
// both directions. pruneRules takes out only what is listed when it runs, so it belongs after the
// collecting. The find functions then tell whether a rule parts two points. Thin-image rules stay
// with the ipPage and are mapped again at each query; brokenListCheck removes those that part a
// short line from its text.
const size_t kRuleArenaBlock = 8192;
// Collected points closer than this line up.
const float kRulePointNear = 10.0f;
// End points this close are the same point (duplicates, corners).
const float kRuleEndSame = 2.0f;
// Both lengths must be exceeded: an upright stroke of exactly 25 is not kept.
const float kVerticalRuleMin = 25.0f;
const float kHorizontalRuleMin = 100.0f;
// A rectangle thinner than this is drawn as a rule.
const float kThinRectangle = 3.5f;
// A rule segment given as a rectangle: thinner than this across.
const float kRectRuleAcross = 1.0f;
// Galleys and list lines of the broken-list check.
const int kBrokenListGalleyWords = 12;
// These limits are inclusive: a line of 2 words and 6 text units still passes.
const int kBrokenListLineWords = 2;
const int kBrokenListLineText = 6;
const float kBrokenListTopSlack = 1.0f;

// The test is strict: 9.5 apart is near, 10 is not.
bool rulePointsNear(float a, float b)
{
    return std::fabs(a - b) < kRulePointNear;
}

// Each axis is compared by itself and the limit is included, so ends 2 apart in both x and y still
// count as one point.
bool ruleEndsSame(float ax, float ay, float bx, float by)
{
    return std::fabs(ax - bx) <= kRuleEndSame && std::fabs(ay - by) <= kRuleEndSame;
}

// The arena is made at the first need and shared by the collector and the rules. The result can be
// null, so callers test it.
OLKChain* ruleArena(OLKPage* page)
{
    if (!page->chain)
        page->chain = olkChainCreate(kRuleArenaBlock);
    return page->chain;
}

RuleCollector* pageRuleCollector(OLKPage* page)
{
    OLKChain* chain = ruleArena(page);
    if (!chain)
        return nullptr;
    // A collector is trusted only while it lies in the page's present arena.
    if (page->ruleCollector && olkChainContains(chain, page->ruleCollector))
        return page->ruleCollector;
    auto* collector = static_cast<RuleCollector*>(olkChainAlloc(chain, sizeof(RuleCollector)));
    if (!collector)
        return nullptr;
    std::memset(collector, 0, sizeof *collector);
    page->ruleCollector = collector;
    return collector;
}

// Maps a copy, because pointRotateForPage changes the point it is given and the path's own points
// must stay as they are.
OLKPoint rulePointForPage(const OLKPage* page, const OLKPoint* point)
{
    OLKPoint p = *point;
    pointRotateForPage(page->quadSpace, &p);
    return p;
}

// Stores a rule in analysis space unless the document keeps no rules of its
// direction or an equal one is stored already.
void recordRule(OLKPage* page, OLKPoint a, OLKPoint b, bool vertical)
{
    int bit = vertical ? OLK_RULES_VERTICAL : OLK_RULES_HORIZONTAL;
    if (!page->doc || !(page->doc->ruleFlags & bit))
        return;
    // Ends are put in a fixed order, upper first or left first. The duplicate test below compares
    // first with first, so a line drawn the other way would otherwise be stored twice; the find
    // functions also rely on y1 <= y0 for vertical rules and x0 <= x1 for horizontal ones.
    bool swap = vertical ? a.y < b.y : a.x > b.x;
    if (swap) {
        OLKPoint t = a;
        a = b;
        b = t;
    }
    // The list mixes both directions, and a record has no field for its direction; only its end
    // points tell.
    for (PageRule* rule = page->verticalRules; rule; rule = rule->next)
        if (ruleEndsSame(rule->x0, rule->y0, a.x, a.y) && ruleEndsSame(rule->x1, rule->y1, b.x, b.y))
            return;
    OLKChain* chain = ruleArena(page);
    auto* rule = chain ? static_cast<PageRule*>(olkChainAlloc(chain, sizeof(PageRule))) : nullptr;
    if (!rule)
        return;
    rule->x0 = a.x;
    rule->y0 = a.y;
    rule->x1 = b.x;
    rule->y1 = b.y;
    rule->pruned = 0;
    rule->next = page->verticalRules;
    page->verticalRules = rule;
}

// Two points near on both axes are a dot and match neither branch. An upright of 20 is lined up
// but too short; one of 30 is stored.
void classifyTwoPoints(OLKPage* page, const OLKPoint* points)
{
    OLKPoint a = rulePointForPage(page, &points[0]);
    OLKPoint b = rulePointForPage(page, &points[1]);
    float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
    if (rulePointsNear(a.x, b.x) && !rulePointsNear(a.y, b.y)) {
        if (dy > kVerticalRuleMin)
            recordRule(page, a, b, true);
    } else if (rulePointsNear(a.y, b.y) && !rulePointsNear(a.x, b.x) && dx > kHorizontalRuleMin) {
        recordRule(page, a, b, false);
    }
}

// Accepts corners walked up first or across first. Only four points are looked at, so a fifth
// closing point is not checked, and an open run of three sides passes as well.
bool pointsFormRectangle(const OLKPoint* p)
{
    bool upFirst = rulePointsNear(p[0].x, p[1].x) && rulePointsNear(p[1].y, p[2].y)
        && rulePointsNear(p[2].x, p[3].x) && rulePointsNear(p[3].y, p[0].y);
    bool acrossFirst = rulePointsNear(p[0].y, p[1].y) && rulePointsNear(p[1].x, p[2].x)
        && rulePointsNear(p[2].y, p[3].y) && rulePointsNear(p[3].x, p[0].x);
    return upFirst || acrossFirst;
}

void classifyRectangle(OLKPage* page, const OLKPoint* points)
{
    if (!pointsFormRectangle(points))
        return;
    // Points 0 and 2 are opposite corners. Mapping can swap the sides, so the rectangle is
    // normalised before its width and height are taken.
    OLKRect r {points[0].y, points[0].x, points[2].y, points[2].x};
    rectRotateForPage(page->quadSpace, &r);
    rectNormalise(&r);
    float width = r.right - r.left, height = r.top - r.bottom;
    // A thin rectangle is reduced to one edge: 2 wide and 300 high becomes a vertical rule along
    // its left side, 2 high and 300 wide a horizontal one along its top.
    if (width < kThinRectangle && height > kVerticalRuleMin)
        recordRule(page, OLKPoint {r.left, r.top}, OLKPoint {r.left, r.bottom}, true);
    else if (height < kThinRectangle && width > kHorizontalRuleMin)
        recordRule(page, OLKPoint {r.left, r.top}, OLKPoint {r.right, r.top}, false);
    // This does not depend on the size tests above, so a thin rectangle can give both a rule and a
    // zone. page->doc was tested by collectPathRules.
    if ((page->doc->ruleFlags & OLK_RULES_BOX_ZONES) && rectsIntersect(&r, &page->cropBox))
        addSyntheticZone(page, &r, ZONE_KIND_DRAWN_BOX);
}

// Runs of other lengths are dropped. The count is cleared in every case, so the next sub-path
// starts empty.
void classifyPendingPoints(OLKPage* page, RuleCollector* c)
{
    if (c->count == 2)
        classifyTwoPoints(page, c->points);
    else if (c->count == 4 || c->count == 5)
        classifyRectangle(page, c->points);
    c->count = 0;
}

// Points past the limit are dropped while the count stays at RULE_POINT_LIMIT, so a long outline
// cannot be taken for a run of 2, 4 or 5.
void collectorAdd(RuleCollector* c, const OLKPoint* p)
{
    if (c->count < RULE_POINT_LIMIT)
        c->points[c->count++] = *p;
}

struct RuleWalk {
    OLKPage* page;
    RuleCollector* collector;
};

// The new start is held back until a line follows, so a move without a line adds no point. The
// previous run is classified first, as both use the same collector.
int ruleMoveTo(const OLKPoint* p, void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    classifyPendingPoints(w->page, w->collector);
    w->collector->start = *p;
    w->collector->startPending = 1;
    return 1;
}

int ruleLineTo(const OLKPoint* p, void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    if (w->collector->startPending) {
        collectorAdd(w->collector, &w->collector->start);
        w->collector->startPending = 0;
    }
    collectorAdd(w->collector, p);
    return 1;
}

// Curves add no points and do not end the run; lines before and after a curve are collected
// together.
int ruleCurveTo(const OLKPoint*, const OLKPoint*, const OLKPoint*, void*)
{
    return 1;
}

int ruleShortCurve(const OLKPoint*, const OLKPoint*, void*)
{
    return 1;
}

int ruleClosePath(void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    classifyPendingPoints(w->page, w->collector);
    return 1;
}

// A rectangle stands by itself: the pending run is closed before it, and its own five corners are
// classified at once.
int ruleRect(const OLKPoint* p, const OLKPoint* q, void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    RuleCollector* c = w->collector;
    classifyPendingPoints(w->page, c);
    const OLKPoint corners[5] = {*p, {p->x, q->y}, *q, {q->x, p->y}, *p};
    for (const OLKPoint& corner : corners)
        collectorAdd(c, &corner);
    classifyPendingPoints(w->page, c);
    // A sliver is also tried by its two given corners. If classifyRectangle already stored it with
    // ends within kRuleEndSame, recordRule drops this copy.
    OLKPoint a = rulePointForPage(w->page, p), b = rulePointForPage(w->page, q);
    float dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
    if (dx < kRectRuleAcross && dy > kVerticalRuleMin)
        recordRule(w->page, a, b, true);
    else if (dy < kRectRuleAcross && dx > kHorizontalRuleMin)
        recordRule(w->page, a, b, false);
    return 1;
}

// Tries the four pairings of ends. A rule that ends in the middle of another does not join it
// here.
bool rulesJoinAtEnds(const PageRule* a, const PageRule* b)
{
    const float ax[2] = {a->x0, a->x1}, ay[2] = {a->y0, a->y1};
    const float bx[2] = {b->x0, b->x1}, by[2] = {b->y0, b->y1};
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            if (ruleEndsSame(ax[i], ay[i], bx[j], by[j]))
                return true;
    return false;
}

// All four ends must lie near the first end of a on one axis. Two uprights laid end to end are
// thus one broken line, not a corner.
bool rulesCollinear(const PageRule* a, const PageRule* b)
{
    bool sameX = rulePointsNear(a->x1, a->x0) && rulePointsNear(b->x0, a->x0) && rulePointsNear(b->x1, a->x0);
    bool sameY = rulePointsNear(a->y1, a->y0) && rulePointsNear(b->y0, a->y0) && rulePointsNear(b->y1, a->y0);
    return sameX || sameY;
}

bool thinRuleRemoved(const OLKPoint* p)
{
    return p[0].x == IP_THIN_RULE_REMOVED && p[0].y == IP_THIN_RULE_REMOVED && p[1].x == IP_THIN_RULE_REMOVED
        && p[1].y == IP_THIN_RULE_REMOVED;
}

// The thin-image rule of a pair in analysis space when it is a live vertical
// one that the segment from p1 to p2 crosses.
bool thinRuleCrossed(const OLKPage* page, const OLKPoint* pair, const OLKPoint* p1, const OLKPoint* p2)
{
    if (thinRuleRemoved(pair))
        return false;
    // The pair is stored in page space while p1 and p2 are in analysis space, so it is mapped
    // before the two are compared.
    OLKPoint a = rulePointForPage(page, &pair[0]), b = rulePointForPage(page, &pair[1]);
    return std::fabs(a.x - b.x) < kRectRuleAcross && segmentsIntersect(p1, p2, &a, &b);
}

// The lines of a paragraph: its first line and those that follow it with the
// same paragraph record.
const AnalysisLine* brokenListParaEnd(const AnalysisLine* line, int* words)
{
    for (;;) {
        // Adds to the caller's total, which therefore has to start at a set value.
        if (words)
            *words += line->wordCount;
        const AnalysisLine* next = line->next;
        if (!next || next->paraInfo != line->paraInfo)
            return line;
        line = next;
    }
}

int brokenListGalleyWords(const GalleyItem* galley)
{
    int words = 0;
    // paraCount can be larger than the array, so it is cut to GALLEY_MAX_PARAS; entries may also
    // be null.
    int paras = galley->paraCount < GALLEY_MAX_PARAS ? galley->paraCount : GALLEY_MAX_PARAS;
    for (int i = 0; i < paras; i++)
        if (galley->paras[i])
            brokenListParaEnd(galley->paras[i], &words);
    return words;
}

const AnalysisLine* brokenListFirstLine(const GalleyItem* galley)
{
    return galley->paraCount > 0 ? galley->paras[0] : nullptr;
}

// Goes back from the last paragraph to one that has a line, then follows it to its end. Null when
// no paragraph has lines.
const AnalysisLine* brokenListLastLine(const GalleyItem* galley)
{
    int paras = galley->paraCount < GALLEY_MAX_PARAS ? galley->paraCount : GALLEY_MAX_PARAS;
    for (int i = paras - 1; i >= 0; i--)
        if (galley->paras[i])
            return brokenListParaEnd(galley->paras[i], nullptr);
    return nullptr;
}

} // namespace

void collectPathRules(OLKPage* page, IPVis* path)
{
    if (!page || !page->doc || !path || path->kind != IP_VIS_PATH)
        return;
    auto* p = static_cast<IPVisPath*>(path);
    // Paths that only clip, or are neither stroked nor filled, draw nothing and give no rules.
    if (ipVisIsClipOnlyPath(path) || (!ipPathIsStroked(p, 0) && !ipPathIsFilled(p)))
        return;
    RuleCollector* collector = pageRuleCollector(page);
    if (!collector)
        return;
    // The collector outlives the path, so points left from an earlier one must not join this run.
    collector->count = 0;
    collector->startPending = 0;
    RuleWalk walk {page, collector};
    IPPathEnumOps ops {};
    ops.moveTo = ruleMoveTo;
    ops.lineTo = ruleLineTo;
    ops.curveTo = ruleCurveTo;
    ops.curveY = ruleShortCurve;
    ops.curveV = ruleShortCurve;
    ops.rect = ruleRect;
    ops.quadTo = ruleShortCurve;
    ops.closePath = ruleClosePath;
    ipPathEnum(p, &ops, &walk);
    // The last sub-path may end without a close or another move, which would leave its points
    // unclassified.
    classifyPendingPoints(page, collector);
}

// Rules meeting at a corner are taken as parts of boxes or grids: of four strokes forming a box,
// each meets its neighbours at right angles and all four go. Marking is finished before unlinking,
// so a marked rule can still mark its other neighbours.
void pruneRules(OLKPage* page)
{
    if (!page)
        return;
    for (PageRule* a = page->verticalRules; a; a = a->next)
        for (PageRule* b = a->next; b; b = b->next)
            if (rulesJoinAtEnds(a, b) && !rulesCollinear(a, b))
                a->pruned = b->pruned = 1;
    // Walking by link removes the head like any other rule. The memory stays in the arena.
    PageRule** link = &page->verticalRules;
    while (*link) {
        if ((*link)->pruned)
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
}

// Rules of the list are tried before thin-image ones, so kind 1 means that no listed rule matched.
// kind is also 0 when nothing is found; the return value tells these apart.
int findVLineBetween(OLKPage* page, const OLKPoint* p1, const OLKPoint* p2, int* kind)
{
    if (kind)
        *kind = 0;
    if (!page || !p1 || !p2)
        return 0;
    for (const PageRule* rule = page->verticalRules; rule; rule = rule->next) {
        bool bothLeft = p1->x < rule->x0 && p2->x < rule->x0;
        bool bothRight = p1->x > rule->x0 && p2->x > rule->x0;
        if (bothLeft || bothRight)
            continue;
        // Both points must lie within the rule's height; the crossing itself is not computed. For
        // a rule at x 100 from y 500 down to 200, the points (80, 300) and (150, 310) are parted,
        // but (80, 300) and (150, 150) are not.
        if (p1->y >= rule->y1 && p1->y <= rule->y0 && p2->y >= rule->y1 && p2->y <= rule->y0)
            return 1;
    }
    int32_t count = 0;
    const OLKPoint* thin = ipPageGetThinRules(page->ipPage, &count);
    for (int32_t i = 0; thin && i + 1 < count; i += 2)
        if (thinRuleCrossed(page, thin + i, p1, p2)) {
            if (kind)
                *kind = 1;
            return 1;
        }
    return 0;
}

// The same test turned by a quarter: the points lie on different sides of y0, or on it, and both
// within x0 to x1. Thin-image rules are not consulted.
int findHLineBetween(const OLKPage* page, const OLKPoint* p1, const OLKPoint* p2)
{
    if (!page || !p1 || !p2)
        return 0;
    for (const PageRule* rule = page->verticalRules; rule; rule = rule->next) {
        bool bothBelow = p1->y < rule->y0 && p2->y < rule->y0;
        bool bothAbove = p1->y > rule->y0 && p2->y > rule->y0;
        if (bothBelow || bothAbove)
            continue;
        if (p1->x >= rule->x0 && p1->x <= rule->x1 && p2->x >= rule->x0 && p2->x <= rule->x1)
            return 1;
    }
    return 0;
}

void removeThinRulesBetween(OLKPage* page, const OLKPoint* p1, const OLKPoint* p2)
{
    if (!page || !p1 || !p2)
        return;
    int32_t count = 0;
    const OLKPoint* thin = ipPageGetThinRules(page->ipPage, &count);
    for (int32_t i = 0; thin && i + 1 < count; i += 2)
        if (thinRuleCrossed(page, thin + i, p1, p2))
            ipPageRemoveThinRule(page->ipPage, i / 2);
}

void removeThinRulesBetweenRects(OLKPage* page, const OLKRect* r1, const OLKRect* r2)
{
    if (!r1 || !r2)
        return;
    OLKPoint c1, c2;
    rectGetCentre(&c1, r1);
    rectGetCentre(&c2, r2);
    removeThinRulesBetween(page, &c1, &c2);
}

// Looks for a galley of text whose short first column, such as list numbers, was cut off by a
// thin-image rule. The rule is removed and the short line's first word marked as a line start.
// Returns how many places were released.
int brokenListCheck(OLKPage* page)
{
    if (!page || !page->galleyInfo || !page->galleyInfo->galleys)
        return 0;
    GalleyInfo* info = page->galleyInfo;
    int released = 0;
    // A galley is examined only when it has one before and one after it.
    for (int i = 1; i + 1 < info->galleyCount; i++) {
        const GalleyItem* galley = info->galleys[i];
        const GalleyItem* previous = info->galleys[i - 1];
        if (!galley || !previous || brokenListGalleyWords(galley) < kBrokenListGalleyWords)
            continue;
        const AnalysisLine* first = brokenListFirstLine(galley);
        const AnalysisLine* last = brokenListLastLine(previous);
        if (!first || !last || last->wordCount > kBrokenListLineWords
            || last->textLength > kBrokenListLineText)
            continue;
        OLKRect firstBox = lineBounds(first), lastBox = lineBounds(last);
        if (std::fabs(firstBox.top - lastBox.top) > kBrokenListTopSlack)
            continue;
        OLKPoint from {firstBox.left, firstBox.bottom}, to {lastBox.left, lastBox.bottom};
        int kind = 0;
        // A rule of the list keeps the two apart; only a thin-image rule is given up.
        if (!findVLineBetween(page, &from, &to, &kind) || kind != 1)
            continue;
        removeThinRulesBetween(page, &from, &to);
        if (last->wordCount > 0 && last->words[0])
            ipTextSetLineStart(last->words[0]->vis, 1);
        released++;
    }
    return released;
}

// ruleCollector keeps its value, since pageRuleCollector checks it against the present arena
// before use.
void freePageRules(OLKPage* page)
{
    if (!page)
        return;
    // The rules and the collector live in the page arena, which goes with the analysis.
    page->verticalRules = nullptr;
}
