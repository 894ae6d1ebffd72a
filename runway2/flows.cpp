// Flow links between galleys: whether a galley may follow another one in a
// flow, links down columns and across the columns of a single-flow page,
// one-line galleys merged into the galley below, order boxes, and circles of
// links. Every walk along links stops after as many steps as the page has
// galleys, so a damaged link set never loops.
#include "runway2/flows.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkbuffer.h"
#include "global/text/istr.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/annot.h"
#include "runway2/captions.h"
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
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Zones a flow line is checked against; a longer list is cut there.
constexpr int kFlowZoneLimit = 1 << 16;
// Steps of a link walk for a galley that belongs to no page list.
constexpr int kLooseWalkLimit = 1 << 16;
// Order boxes looked at on one page.
constexpr int kOrderBoxLimit = 1 << 12;
// First-line flag of a galley made by a gap split.
constexpr uint32_t kLineGapSplit = 0x200000;
// A galley's words above this share of the page's make it a single flow.
constexpr int kSingleFlowTenths = 9;
// Paragraphs two merged galleys may hold together.
constexpr int kMergeParaLimit = GALLEY_MAX_PARAS + 1;
// Two font sizes count as equal when they differ by no more than this, so a rounding difference
// does not part galleys of one style.
constexpr float kSizeTolerance = 0.0005f;

// Steps a walk along the links of the galley may take.
int flowWalkLimit(const GalleyItem* galley)
{
    int count = galley ? pageGalleyCount(galley->page) : 0;
    // A walk over distinct galleys of the page has met them all after count steps, so going on
    // could only repeat some.
    return count > 0 ? count : kLooseWalkLimit;
}

float rectWidthOf(const OLKRect& r)
{
    return r.right - r.left;
}

// Gives 0 for a line without a word, without a visual, or whose first word is not a text visual.
// galleyContinues compares the results, so two such lines count as being in the same group.
int flowClipGroup(const AnalysisLine* line)
{
    const WordRecord* word = firstWordOfLine(line);
    IPVis* vis = word ? word->vis : nullptr;
    return vis && vis->kind == IP_VIS_TEXT ? ipTextGetClipGroup(vis) : 0;
}

bool entityNamed(const OLKPage* page, int entity, const char* name)
{
    Runway* engine = olkPageEngine(page);
    int id = engine ? runwayFindEntity(engine, name) : -1;
    // The test for a negative id matters: without it an unknown name, or a page without an engine,
    // would match a galley whose entity is -1.
    return id >= 0 && id == entity;
}

// The start of the galley's first line, for traces.
std::string flowTraceText(const GalleyItem* galley)
{
    std::string out;
    const AnalysisLine* line = galleyFirstLine(galley);
    // The limit of 40 counts positions in the line, including the word breaks that are left out,
    // so the trace can be shorter than 40 characters.
    for (int i = 0; line && i < line->textLength && i < 40 && line->text[i]; i++) {
        IChar u = line->text[i];
        if (u == LINE_WORD_BREAK)
            continue;
        char bytes[8];
        size_t n = istrPutUtf8(bytes, u == LINE_GAP ? U' ' : static_cast<char32_t>(u));
        out.append(bytes, n);
    }
    return out;
}

// The galley is a caption of the picture: the picture holds a caption link
// to it, owns it, or the galley carries a caption entity.
bool captionOfPicture(const GalleyItem* galley, const PictureInfo* picture)
{
    if (galley->captionOf == picture)
        return true;
    int steps = 0;
    for (const CaptionLink* link = picture->captionLinks; link && steps < kLooseWalkLimit;
         link = link->next, steps++)
        if (link->galley == galley)
            return true;
    // This last test does not look at the picture: a galley with a caption entity passes for
    // whichever picture is asked about.
    return runwayEntityIsCaption(olkPageEngine(galley->page), galley->entity) != 0;
}

// Whether the galleys between the two in their column explain a gap between
// them: the galley right after the upper one is a break-out, or a caption of
// the first picture that stands in the gap, and the lower one follows it.
bool flowGapExplained(GalleyItem* upper, GalleyItem* lower)
{
    OLKPage* page = upper->page;
    // The middle of the upper galley lies strictly between its edges unless it has no width, so
    // the galley itself passes the edge test of galleysThruVLine.
    float x = (upper->rect.left + upper->rect.right) / 2;
    int count = 0;
    GalleyItem** column = galleysThruVLine(page, upper->zone, x, &count);
    if (!column) {
        // A short list explains nothing; the missing memory is no failure of the test.
        if (count < 0)
            olkClearError();
        return false;
    }
    GalleyItem* between = nullptr;
    // Exactly one galley may stand between the two. With the column A, B, C, upper A and lower C
    // give B; if C follows A directly, or two galleys stand between them, nothing explains the
    // gap.
    for (int i = 0; i + 2 < count; i++) {
        if (column[i] == upper) {
            if (column[i + 1] != lower && column[i + 2] == lower)
                between = column[i + 1];
            break;
        }
    }
    std::free(column);
    if (!between)
        return false;
    if (entityNamed(page, between->entity, "BreakOut"))
        return true;
    // The gap is as wide as the upper galley and reaches from its bottom to the top of the lower
    // one. It is normalised before use, and enlarged by a tenth so that a picture slightly larger
    // than the gap still counts.
    OLKRect gap {lower->rect.top, upper->rect.left, upper->rect.bottom, upper->rect.right};
    gap = rectNormalised(&gap);
    rectScale(&gap, 1.1f);
    int steps = 0;
    for (PictureInfo* picture = page ? page->pictures : nullptr; picture && steps < kLooseWalkLimit;
         picture = picture->nextPicture, steps++) {
        if (!rectWithinTol(&picture->rect, &gap, 0.1f))
            continue;
        // The first picture found in the gap decides. If the galley is not its caption, later
        // pictures are not tried.
        if (!captionOfPicture(between, picture))
            return false;
        OLK_LOG("Galley gap due to pic/caption - %s", flowTraceText(between).c_str());
        return true;
    }
    return false;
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
        // Touching an edge is not crossing: x must be strictly inside the box, and the segment
        // must overlap it by more than a point.
        if (!(x > r.left && x < r.right) || bottom >= r.top || top <= r.bottom)
            continue;
        // At least one end must stick out. For a zone from 100 to 300, the segment 150 to 250 lies
        // wholly inside and passes, while 50 to 200 and 50 to 400 both count as crossing.
        if (bottom < r.bottom || top > r.top)
            return true;
    }
    return false;
}

// The last galley of the chain from the galley (the galley itself when a
// walk would not end).
GalleyItem* flowChainTail(GalleyItem* galley)
{
    GalleyItem* tail = galley;
    int limit = flowWalkLimit(galley);
    // The walk stops before a link that leads back to the start, so in a ring of A and B the tail
    // of A is B. In a ring that does not pass through the start, the step limit ends it.
    for (int steps = 0; tail && tail->chainNext && tail->chainNext != galley && steps < limit; steps++)
        tail = tail->chainNext;
    return tail;
}

// Links upper to lower, dropping the links either had on that side.
void setLink(GalleyItem* upper, GalleyItem* lower)
{
    // The old neighbour's back link is cleared only if it really points here, so a link that
    // neighbour has with another galley is left alone. Both old links must be cut before the new
    // one is written, or the old partners would keep pointing into the new pair.
    if (upper->chainNext && upper->chainNext->chainPrev == upper)
        upper->chainNext->chainPrev = nullptr;
    if (lower->chainPrev && lower->chainPrev->chainNext == lower)
        lower->chainPrev->chainNext = nullptr;
    upper->chainNext = lower;
    lower->chainPrev = upper;
}

// The shell sort of the column groups by the left edge of their first
// galley, edges less than 1 apart counting as equal.
struct ColumnGroup {
    // The galley that opened the group. Later galleys are compared with this one alone, and its
    // left edge is the sort key of the whole group.
    GalleyItem* first;
    long words;
};

// Sorts the indices in order and leaves groups as it is, so group numbers noted elsewhere stay
// valid. Each entry of order must be a valid index into groups.
void sortGroupsByLeft(std::vector<ColumnGroup>& groups, std::vector<int>& order)
{
    int n = static_cast<int>(order.size());
    auto key = [&groups](int g) { return groups[static_cast<size_t>(g)].first->rect.left; };
    for (int gap = n / 2; gap > 0; gap /= 2) {
        for (int i = gap; i < n; i++) {
            int moving = order[static_cast<size_t>(i)];
            int j = i;
            for (; j >= gap; j -= gap) {
                // A group moves left only past one whose edge is at least 1 further right: 100.0
                // and 99.5 keep their order, 100 and 98 change places. This comparison is not
                // transitive (0 equals 0.6, 0.6 equals 1.2, but 0 and 1.2 differ), so it must not
                // be handed to std::sort, which requires a strict weak ordering.
                double diff = static_cast<double>(key(order[static_cast<size_t>(j - gap)])) - key(moving);
                // The difference truncated to an integer decides.
                if (!(diff >= 1.0))
                    break;
                order[static_cast<size_t>(j)] = order[static_cast<size_t>(j - gap)];
            }
            order[static_cast<size_t>(j)] = moving;
        }
    }
}

// Galley rectangles of the order boxes of the page, in analysis space.
std::vector<OLKRect> orderBoxRects(OLKPage* page)
{
    // The order of this list carries meaning: applyOrderBoxes turns the position of a box into a
    // column number.
    std::vector<OLKRect> rects;
    OLKDoc* doc = page->doc;
    if (!doc || !olkDocAnnotsForPage(doc, page->pageIndex))
        return rects;
    int pageCount = static_cast<int>(doc->pageCount);
    OLKAnnot* first = olkAnnotFindNext(doc->annots, "Orlec Order Box", page->pageIndex, pageCount, nullptr);
    for (OLKAnnot* box = first; box && static_cast<int>(rects.size()) < kOrderBoxLimit;) {
        OLKRect r = rectNormalised(&box->rect);
        if (page->quadSpace)
            rectRotateForPage(page->quadSpace, &r);
        // Normalised a second time because a rotation can swap which edge is the lower or the left
        // one.
        rects.push_back(rectNormalised(&r));
        box = olkAnnotFindNext(olkAnnotNext(box), "Orlec Order Box", page->pageIndex, pageCount, nullptr);
        // Meeting the first box again means the search has come round, so the list would otherwise
        // fill with repeats up to the limit.
        if (box == first)
            break;
    }
    return rects;
}

} // namespace

// Answers from page->singleFlow once that is settled. The first call that finds galleys settles it
// and, with column sorting on, also writes the column field of the galleys, so calling this is not
// a mere query.
int isSingleFlow(OLKPage* page)
{
    if (!page)
        return 0;
    // The field can also hold a number of column groups, so it is compared with the yes value and
    // not tested for being non-zero.
    if (page->singleFlow != SINGLE_FLOW_UNKNOWN)
        return page->singleFlow == SINGLE_FLOW_YES ? 1 : 0;
    if (page->tables) {
        page->singleFlow = SINGLE_FLOW_NO;
        return 0;
    }
    GalleyInfo* info = page->galleyInfo;
    int galleyCount = pageGalleyCount(page);
    // Before there are galleys nothing is known yet.
    if (galleyCount == 0)
        return 0;

    std::vector<ColumnGroup> groups;
    // Holds the group number of each galley by its index, or -1 for those skipped below, which
    // then keep the column number they had.
    std::vector<int> groupOf(static_cast<size_t>(galleyCount), -1);
    long total = 0;
    for (int i = 0; i < galleyCount; i++) {
        GalleyItem* galley = info->galleys[i];
        AnalysisLine* first = galleyFirstLine(galley);
        if (!first || (first->flags & kLineGapSplit))
            continue;
        int g = 0;
        int n = static_cast<int>(groups.size());
        // A galley joins the first group whose opening galley passes the test, so the grouping
        // depends on the order of the page's galley list.
        while (g < n && !galleyComesBefore(galley, groups[static_cast<size_t>(g)].first))
            g++;
        if (g == n) {
            // The answer is stored here before any column number is given out, so the galleys of
            // such a page keep theirs.
            if (n >= SINGLE_FLOW_MAX_GROUPS) {
                page->singleFlow = SINGLE_FLOW_NO;
                return 0;
            }
            groups.push_back({galley, 0});
        }
        long words = galleyWordCount(galley);
        groups[static_cast<size_t>(g)].words += words;
        groupOf[static_cast<size_t>(i)] = g;
        total += words;
    }
    for (const ColumnGroup& group : groups) {
        // The share must be exceeded: of 1000 words, a group with 901 makes a single flow (9010 >
        // 9000), one with 900 does not.
        if (total > 0 && group.words * 10 > total * kSingleFlowTenths) {
            page->singleFlow = SINGLE_FLOW_YES;
            return 1;
        }
    }
    // Galleys without words tell nothing of columns: not a single flow.
    page->singleFlow = std::max(static_cast<int>(groups.size()), static_cast<int>(SINGLE_FLOW_NO));
    if (olkPageFeatures(page, olkDocDefaultFeatures()) & OLK_FEATURE_COLUMN_SORTING) {
        std::vector<int> order(groups.size());
        for (size_t g = 0; g < order.size(); g++)
            order[g] = static_cast<int>(g);
        sortGroupsByLeft(groups, order);
        // The inverse of order, from group to place. Left edges 300, 20 and 160 give the order 1,
        // 2, 0 and the positions 2, 0, 1, so galleys of group 0 get column 3.
        std::vector<int> position(groups.size());
        for (size_t p = 0; p < order.size(); p++)
            position[static_cast<size_t>(order[p])] = static_cast<int>(p);
        // Numbers start at 1 because galleyContinues takes a column of 0 as not given. Galleys
        // that share a number here can later be linked on that ground.
        for (int i = 0; i < galleyCount; i++)
            if (groupOf[static_cast<size_t>(i)] >= 0)
                info->galleys[i]->column = position[static_cast<size_t>(groupOf[static_cast<size_t>(i)])] + 1;
    }
    return 0;
}

// Lists the galleys that a vertical line at x passes through in the zone, from top to bottom. The
// caller frees the array with std::free. A null result has two meanings told apart by count: 0 for
// no galleys, -1 for no memory.
GalleyItem** galleysThruVLine(OLKPage* page, int zone, float x, int* count)
{
    if (count)
        *count = 0;
    int galleyCount = pageGalleyCount(page);
    if (!count || galleyCount == 0)
        return nullptr;
    // On a single-flow page the zone and x are ignored and the list holds all galleys that have a
    // first line.
    bool every = isSingleFlow(page) == 1;
    std::vector<GalleyItem*> found;
    for (int i = 0; i < galleyCount; i++) {
        GalleyItem* galley = page->galleyInfo->galleys[i];
        if (!galley || !galleyFirstLine(galley))
            continue;
        if (every || (galley->zone == zone && galley->rect.left < x && x < galley->rect.right))
            found.push_back(galley);
    }
    if (found.empty())
        return nullptr;
    // Larger y is higher on the page, so the order is descending. The stable sort keeps galleys on
    // the same height in page order.
    std::stable_sort(found.begin(), found.end(), [](const GalleyItem* a, const GalleyItem* b) {
        return galleyFirstLine(a)->quad.ll.y > galleyFirstLine(b)->quad.ll.y;
    });
    auto** out = static_cast<GalleyItem**>(olkcallocArray(found.size(), sizeof(GalleyItem*), "ThruVLine"));
    if (!out) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for VLine");
        *count = -1;
        return nullptr;
    }
    std::copy(found.begin(), found.end(), out);
    *count = static_cast<int>(found.size());
    return out;
}

// Tells whether the text of upper may run on into lower. It changes no links; the callers do the
// linking. The cheap refusals come first, and the column numbers are looked at only after them, so
// equal numbers do not join galleys of different zones, cells or articles.
int galleyContinues(GalleyItem* upper, GalleyItem* lower, int strict)
{
    if (!upper || !lower || upper == lower)
        return 0;
    AnalysisLine* upperFirst = galleyFirstLine(upper);
    AnalysisLine* lowerFirst = galleyFirstLine(lower);
    AnalysisLine* upperLast = galleyLastLine(upper);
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
    Runway* engine = olkPageEngine(page);
    uint32_t features = olkPageFeatures(page, olkDocDefaultFeatures());
    bool sorting = (features & OLK_FEATURE_ARTICLE_SORTING) != 0;
    bool layout = (features & OLK_FEATURE_LAYOUT) != 0;
    if (galleyIsBlank(upper))
        return 0;
    // With stories, a headline or byline heads the columns under it through
    // the story analysis; flowed into the column below, it would be taken
    // for that column's text and lost as the head of its own story.
    if (sorting
        && (!isChainableGalley(lower) || !isChainableGalley(upper) || galleyStandsApart(upper)
            || galleyStandsApart(lower)))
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
    // The middle of at least one galley must lie within the other. Upper 100 to 200 and lower 140
    // to 400 pass, as 150 is inside the lower; with a lower from 180 to 400 the middles 150 and
    // 290 both miss.
    bool centred = (upperCentre > lower->rect.left && upperCentre < lower->rect.right)
        || (lowerCentre > upper->rect.left && lowerCentre < upper->rect.right);
    if (!centred)
        return 0;

    // Compares the font in which the upper galley ends with the one in which the lower begins. The
    // size bound keeps the comparison within the name field.
    if (layout
        && std::strncmp(upperLast->fontName, lowerFirst->startFontName, sizeof upperLast->fontName) != 0)
        return 0;

    if (layout || sorting) {
        OLKRect last = lineBounds(upperLast);
        float h = last.top - last.bottom;
        if (lowerFirst->flags & LINE_DROP_CAP)
            h *= 2.7f;
        // Overlapping galleys give a negative gap and pass. The search for an explanation builds a
        // column list, so it runs only when the gap is too large.
        if (upper->rect.bottom - lower->rect.top > h && !flowGapExplained(upper, lower))
            return 0;
    }

    // Strict refuses a pair only when neither galley is chainable; one that is suffices. With
    // article sorting both were already required above.
    if (strict && !isChainableGalley(upper) && !isChainableGalley(lower))
        return 0;
    if (galleyDistance(upper, lower) > 30)
        return 0;

    OLKRect joined;
    rectJoin(&joined, &upper->rect, &lower->rect);
    // The line tested runs down the middle of the joined rectangle over its full height, so a user
    // zone beside that middle does not part the galleys.
    float x = (joined.left + joined.right) / 2;
    if (flowCrossesUserZone(page, x, joined.bottom, joined.top))
        return 0;
    return 1;
}

// Links in two passes: first neighbours in the page's list, then each galley without a next link
// down its own column. Returns 0, or an error code when a column list cannot be made; links set
// before that stay.
int linkGalleyFlows(GalleyInfo* info)
{
    if (!info || !info->galleys || info->galleyCount <= 0)
        return 0;
    OLKPage* page = info->galleys[0]->page;
    uint32_t features = olkPageFeatures(page, olkDocDefaultFeatures());
    if (features & OLK_FEATURE_NO_SORTING)
        return 0;
    int count = info->galleyCount;
    bool single = page && isSingleFlow(page) == 1;

    if (!single && !(features & OLK_FEATURE_ARTICLE_SORTING)) {
        for (int i = 0; i + 1 < count; i++) {
            GalleyItem* g = info->galleys[i];
            GalleyItem* h = info->galleys[i + 1];
            // Both ends must be free, since linkGalleysUnlessCircular overwrites links without
            // restoring them.
            if (g->chainNext || h->chainPrev || !galleyContinues(g, h, 0))
                continue;
            linkGalleysUnlessCircular(g, h);
        }
    }

    for (int i = 0; i < count; i++) {
        GalleyItem* r = info->galleys[i];
        if (r->chainNext)
            continue;
        int found = 0;
        float x = (r->rect.left + r->rect.right) / 2;
        GalleyItem** column = galleysThruVLine(page, r->zone, x, &found);
        if (!column) {
            if (found < 0)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            continue;
        }
        int k = 0;
        // If the galley is not in its column list, for want of a first line for example, k ends at
        // found and the loop below does not run.
        while (k < found && column[k] != r)
            k++;
        GalleyItem* current = r;
        for (int j = k + 1; j < found; j++) {
            GalleyItem* candidate = column[j];
            // A galley that already has one before it belongs to another chain, so the walk ends
            // there and does not reach past it.
            if (candidate->chainPrev)
                break;
            if (candidate->rect.top > current->rect.top)
                continue;
            // A galley that does not continue the chain is passed over, not a stop: the next one
            // down is tried against the same current galley.
            if (!galleyContinues(current, candidate, single ? 0 : 1))
                continue;
            // Any galley reached by the walk after the first may already have a next link from an
            // earlier turn. It is kept here because setLink drops it, and is put back if the new
            // link closes a circle.
            GalleyItem* old = current->chainNext;
            setLink(current, candidate);
            if (hasCircularLink(current)) {
                current->chainNext = nullptr;
                candidate->chainPrev = nullptr;
                if (old && !old->chainPrev) {
                    current->chainNext = old;
                    old->chainPrev = current;
                }
                break;
            }
            current = candidate;
        }
        std::free(column);
    }
    return 0;
}

int linkPageGalleyFlows(OLKPage* page)
{
    return page ? linkGalleyFlows(page->galleyInfo) : 0;
}

// Joins the rectangles from this galley onward; galleys before it in the chain are not included,
// so pass the head for the whole chain. Without a galley, out is set to an empty rectangle and the
// result is 0.
int chainBounds(GalleyItem* galley, OLKRect* out)
{
    if (!out)
        return 0;
    *out = OLKRect {};
    if (!galley)
        return 0;
    *out = galley->rect;
    int limit = flowWalkLimit(galley);
    int steps = 0;
    for (GalleyItem* g = galley->chainNext; g && g != galley && steps < limit; g = g->chainNext, steps++)
        rectJoin(out, out, &g->rect);
    return 1;
}

int sameColumnStyle(GalleyItem* r, GalleyItem* c)
{
    if (!r || !c)
        return 0;
    char rName[128] = "", cName[128] = "";
    float rSize = 0, cSize = 0;
    if (!chainDominantFont(r, rName, &rSize) || !chainDominantFont(c, cName, &cSize))
        return 0;
    if (olkFontNameCompare(rName, cName) != 0 || std::fabs(rSize - cSize) > kSizeTolerance)
        return 0;
    OLKRect rb, cb;
    chainBounds(r, &rb);
    chainBounds(c, &cb);
    float rw = rectWidthOf(rb);
    // The tolerance is a tenth of the first chain's width, so the order of the arguments can
    // matter: widths 200 and 181 pass (19 < 20), but 181 and 200 do not (19 < 18.1 fails).
    return std::fabs(rw - rectWidthOf(cb)) < rw / 10 ? 1 : 0;
}

int alignedTopOrBottom(GalleyItem* r, GalleyItem* c)
{
    if (!r || !c)
        return 0;
    OLKRect rb, cb;
    chainBounds(r, &rb);
    chainBounds(c, &cb);
    if (std::fabs(rb.top - cb.top) <= 5)
        return 1;
    // The tops compared above are those of the whole chains, but the bottoms are those of the last
    // galleys, where the text of each chain ends.
    return std::fabs(flowChainTail(r)->rect.bottom - flowChainTail(c)->rect.bottom) <= 5 ? 1 : 0;
}

// Joins the chains of a single-flow page across its columns, the end of one to the head of the
// nearest matching chain on its right. The flows down the columns must be linked and the chain
// heads collected first, because the search works on heads.
int linkColumnGalleys(OLKPage* page)
{
    if (!page || !page->galleyInfo || isSingleFlow(page) != 1)
        return 0;
    GalleyInfo* info = page->galleyInfo;
    if (int rc = linkGalleyFlows(info))
        return rc;
    if (int rc = identifyGalleyChains(page))
        return rc;
    if (!info->chainHeads || info->chainCount <= 0)
        return 0;
    // A copy, so that entries can be struck out below while info->chainHeads stays as it is.
    std::vector<GalleyItem*> heads(info->chainHeads, info->chainHeads + info->chainCount);
    float pageRight = page->cropBox.right;
    for (size_t i = 0; i < heads.size(); i++) {
        GalleyItem* r = heads[i];
        if (!r)
            continue;
        OLKRect rb;
        chainBounds(r, &rb);
        GalleyItem* chosen = nullptr;
        float best = 0;
        for (GalleyItem* c : heads) {
            // A head that gained a previous link in an earlier turn is out, so no chain is
            // continued by two others.
            if (!c || c == r || (c->flags & DITEM_IN_ARTICLE) || c->zone != r->zone || c->chainPrev)
                continue;
            if (!sameColumnStyle(r, c) || !alignedTopOrBottom(r, c))
                continue;
            OLKRect cb;
            chainBounds(c, &cb);
            float gap = cb.left - rb.right;
            // The nearest chain wins, and it must start to the right of this one: with a right
            // edge at 200, heads at 220 and 420 give gaps of 20 and 220, and the first is taken.
            if (gap > 0 && gap < pageRight && (!chosen || gap < best)) {
                chosen = c;
                best = gap;
            }
        }
        if (!chosen)
            continue;
        GalleyItem* last = flowChainTail(r);
        if (last != chosen && !last->chainNext) {
            last->chainNext = chosen;
            chosen->chainPrev = last;
            // Checked from both ends of the new link, and undone completely if either finds a
            // circle.
            if (hasCircularLink(r) || hasCircularLink(chosen)) {
                last->chainNext = nullptr;
                chosen->chainPrev = nullptr;
            }
        }
        // A chain that found its match is no longer offered to later ones, even if the link was
        // undone.
        heads[i] = nullptr;
    }
    return 0;
}

// Takes the galley at index + 1 into the one at index. On 1 the second has been freed and later
// galleys have moved down a place, so pointers to it and saved indices are stale. On 0 nothing has
// changed.
int mergeWithNextGalley(OLKPage* page, int index)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    int count = pageGalleyCount(page);
    if (index < 0 || index + 1 >= count)
        return 0;
    GalleyItem* first = info->galleys[index];
    GalleyItem* second = info->galleys[index + 1];
    int firstParas = std::clamp(first->paraCount, 0, static_cast<int>(GALLEY_MAX_PARAS));
    int secondParas = std::clamp(second->paraCount, 0, static_cast<int>(GALLEY_MAX_PARAS));
    // The limit is one above the size of the paragraph array, so a sum that exactly fills the
    // array is still merged.
    if (firstParas + secondParas >= kMergeParaLimit) {
        OLK_LOG("*** Cannot merge galleys - too long");
        return 0;
    }
    std::copy(second->paras, second->paras + secondParas, first->paras + firstParas);
    first->paraCount = firstParas + secondParas;

    // The first takes over the second's next link; links to the second go.
    GalleyItem* next = second->chainNext;
    if (first->chainNext && first->chainNext != second && first->chainNext->chainPrev == first)
        first->chainNext->chainPrev = nullptr;
    first->chainNext = nullptr;
    if (first->chainPrev == second)
        first->chainPrev = nullptr;
    if (next && next != first && next != second) {
        // The next galley may be claimed by a third one; that link is cut so it ends with a single
        // predecessor.
        if (next->chainPrev && next->chainPrev != second && next->chainPrev->chainNext == next)
            next->chainPrev->chainNext = nullptr;
        first->chainNext = next;
        next->chainPrev = first;
    }
    // The second is about to be freed, so the other galleys must lose their chain and headline
    // pointers to it. The headline lists are closed up in place and keep their order.
    for (int i = 0; i < count; i++) {
        GalleyItem* g = info->galleys[i];
        if (g == second)
            continue;
        if (g->chainNext == second)
            g->chainNext = nullptr;
        if (g->chainPrev == second)
            g->chainPrev = nullptr;
        int kept = 0;
        int headlines = std::clamp(g->headlineCount, 0, static_cast<int>(GALLEY_MAX_HEADLINES));
        for (int h = 0; h < headlines; h++)
            if (g->headlines[h] != second)
                g->headlines[kept++] = g->headlines[h];
        g->headlineCount = kept;
    }
    int steps = 0;
    for (PictureInfo* picture = page->pictures; picture && steps < kLooseWalkLimit;
         picture = picture->nextPicture, steps++) {
        int links = 0;
        for (CaptionLink* link = picture->captionLinks; link && links < kLooseWalkLimit; link = link->next, links++)
            if (link->galley == second)
                link->galley = first;
    }
    for (int h = 0; info->chainHeads && h < info->chainCount; h++) {
        if (info->chainHeads[h] == second) {
            std::memmove(&info->chainHeads[h], &info->chainHeads[h + 1],
                sizeof(GalleyItem*) * static_cast<size_t>(info->chainCount - h - 1));
            info->chainCount--;
            break;
        }
    }

    rectJoin(&first->rect, &first->rect, &second->rect);
    // Closes the gap in the list. With 5 galleys and index 1, the 5 - 1 - 2 = 2 pointers at places
    // 3 and 4 move to 2 and 3.
    std::memmove(&info->galleys[index + 1], &info->galleys[index + 2],
        sizeof(GalleyItem*) * static_cast<size_t>(count - index - 2));
    info->galleyCount--;
    // The buffer's length is in bytes and must follow the galley count; the test keeps it from
    // dropping below zero.
    if (info->galleyBuffer && info->galleyBuffer->length >= sizeof(GalleyItem*))
        info->galleyBuffer->length -= sizeof(GalleyItem*);
    for (int i = index + 1; i < info->galleyCount; i++)
        info->galleys[i]->galleyIndex--;
    // Must come after the links, lists and indices are mended. The chain heads are then collected
    // anew, since the merge may have changed which galleys start a chain.
    ditemFree(second);
    identifyGalleyChains(page);
    return 1;
}

// Finds a one-line text galley between two longer ones of like width and font, and merges it with
// the one below. The galley above is only evidence that the line belongs to the column; it is not
// merged.
int mergeSandwichedGalleys(OLKPage* page)
{
    GalleyInfo* info = page ? page->galleyInfo : nullptr;
    // The count is read again on each turn because a merge shortens the list.
    for (int i = 1; i + 1 < pageGalleyCount(page); i++) {
        GalleyItem* d = info->galleys[i - 1];
        GalleyItem* a = info->galleys[i];
        GalleyItem* e = info->galleys[i + 1];
        AnalysisLine* line = galleyFirstLine(a);
        if (!line || galleyLineCount(a) != 1 || (a->flags & DITEM_IN_CELL) || (line->flags & LINE_HEADING))
            continue;
        if (!entityNamed(page, a->entity, "Text"))
            continue;
        if (galleyLineCount(d) <= 1 || galleyLineCount(e) <= 1)
            continue;
        float dw = rectWidthOf(d->rect), aw = rectWidthOf(a->rect), ew = rectWidthOf(e->rect);
        // The outer two may differ in width by 5, and the single line may be no wider than either
        // of them.
        if (std::fabs(dw - ew) > 5 || dw < aw || ew < aw)
            continue;
        AnalysisLine* dLast = galleyLastLine(d);
        AnalysisLine* eFirst = galleyFirstLine(e);
        if (!dLast || !eFirst)
            continue;
        // The single line must match at both ends: its starting font with the galley above, its
        // ending font with the start of the one below.
        if (std::strncmp(dLast->startFontName, line->startFontName, sizeof line->startFontName) != 0
            || std::strncmp(line->fontName, eFirst->startFontName, sizeof line->fontName) != 0)
            continue;
        if (std::fabs(dLast->fontSize - line->startFontSize) > kSizeTolerance
            || std::fabs(line->startFontSize - eFirst->startFontSize) > kSizeTolerance)
            continue;
        if (d->zone != a->zone || a->zone != e->zone)
            continue;
        // The space below the line may be at most its own font size, so a line of size 10 allows a
        // gap of 10.
        if (galleyRelativePosition(&a->rect, &e->rect) != 2 || a->rect.bottom - e->rect.top > line->startFontSize)
            continue;
        // After a merge the loop moves on, so the joined galley serves as the upper neighbour in
        // the next turn.
        mergeWithNextGalley(page, i);
    }
    return 0;
}

// Numbers galleys by the first order box that holds them, counting from 1; galleys in no box keep
// their number. Galleys in one box thus share a column, which galleyContinues accepts as a flow.
// isSingleFlow can write the same field when it settles the page, so the order of the two calls
// matters.
int applyOrderBoxes(OLKPage* page)
{
    int count = pageGalleyCount(page);
    if (count == 0)
        return 0;
    std::vector<OLKRect> boxes = orderBoxRects(page);
    if (boxes.empty())
        return 0;
    for (int i = 0; i < count; i++) {
        GalleyItem* galley = page->galleyInfo->galleys[i];
        for (size_t b = 0; b < boxes.size(); b++) {
            if (rectWithinTol(&galley->rect, &boxes[b], 0.1f)) {
                galley->column = static_cast<int32_t>(b) + 1;
                break;
            }
        }
    }
    return 0;
}

// Both galleys must exist, with upper's next and lower's previous link free: whatever stood there
// is overwritten, and after a circle both are left null. Returns 1 if the link stays.
int linkGalleysUnlessCircular(GalleyItem* g, GalleyItem* h)
{
    g->chainNext = h;
    h->chainPrev = g;
    if (!hasCircularLink(g))
        return 1;
    g->chainNext = nullptr;
    h->chainPrev = nullptr;
    return 0;
}

// Finds a circle that passes through this galley, in either direction. One further along, as when
// A leads to B and B and C lead to each other, is not reported for A; the walk just runs out of
// steps.
int hasCircularLink(GalleyItem* galley)
{
    if (!galley)
        return 0;
    int limit = flowWalkLimit(galley);
    int steps = 0;
    for (GalleyItem* g = galley->chainNext; g && steps < limit; g = g->chainNext, steps++) {
        if (g == galley) {
            OLK_LOG("Circular child link found");
            return 1;
        }
    }
    steps = 0;
    // The previous links are walked separately because they may not mirror the next links.
    for (GalleyItem* g = galley->chainPrev; g && steps < limit; g = g->chainPrev, steps++) {
        if (g == galley) {
            OLK_LOG("Circular parent link found");
            return 1;
        }
    }
    return 0;
}
