// Output of analysed pages: the display list of a zone, its reading order
// and the re-ordering around chained galleys, and the item, story, table and
// picture writers over the galley walk (galleyoutput.cpp).
#include "runway2/zoneoutput.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olknozzle.h"
#include "global/files/olkprogress.h"
#include "global/geometry/quad.h"
#include "global/text/ichar.h"
#include "global/text/utils.h"
#include "ipd/include/iptext.h"
#include "ipd/include/ipvisual.h"
#include "runway2/bookmarks.h"
#include "runway2/dehyphenate.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"
#include "runway2/output.h"
#include "runway2/paras.h"
#include "runway2/proforma.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runway2/galleyoutput.h"

using namespace zoneout;

namespace {

// The rectangle of the item as the sorts see it: a picture by its picture
// rectangle when it has one.
OLKRect sortRect(const DItem* item)
{
    // A picture rectangle with no height or no width counts as unset, and the item's own rectangle
    // is used instead.
    if (item->kind == DITEM_PICTURE) {
        const auto* p = static_cast<const PictureInfo*>(item);
        if (p->pictureRect.top != p->pictureRect.bottom && p->pictureRect.left != p->pictureRect.right)
            return p->pictureRect;
    }
    return item->rect;
}

// Height of the galley's first line, or 0 for a galley without lines. compareItemsPosition derives
// its tolerance from this, so a galley without lines leaves no slack between two tops. The item
// must be a galley, because the cast does not check it.
float firstLineHeight(const DItem* item)
{
    const AnalysisLine* line = galleyFirstLine(static_cast<const GalleyItem*>(item));
    if (!line)
        return 0;
    OLKRect r = lineBounds(line);
    return std::fabs(r.top - r.bottom);
}

// The position in the page's content of the item's first visual object;
// items without one come last.
int contentKey(const DItem* item, int depth = 0)
{
    // Cells can hold tables, so the search calls itself. Beyond 16 levels it gives up and ranks
    // the item last, which also ends a table that contains itself.
    if (!item || depth > 16)
        return INT_MAX;
    switch (item->kind) {
    case DITEM_GALLEY: {
        const WordRecord* word = firstWordOfLine(galleyFirstLine(static_cast<const GalleyItem*>(item)));
        // The ordinals must have been assigned beforehand. sortItems calls ipPageNumberVis before
        // it sorts with this key.
        return word && word->vis ? ipVisGetOrdinal(word->vis) : INT_MAX;
    }
    case DITEM_TABLE: {
        const auto* table = static_cast<const TableItem*>(item);
        const TableRow* row = table->firstRow;
        const TableCell* cell = row ? row->firstCell : nullptr;
        // The first item of the first cell in the first row stands for the whole table. If that
        // cell is empty the table sorts last, even when later cells hold text.
        return cell ? contentKey(cell->firstItem, depth + 1) : INT_MAX;
    }
    case DITEM_PICTURE: {
        const auto* p = static_cast<const PictureInfo*>(item);
        return p->image ? ipVisGetOrdinal(p->image) : INT_MAX;
    }
    default: return INT_MAX;
    }
}

// Column number used by compareItemsColumn. A table borrows the column of its first galley, and 0
// means the item has none, which makes the comparison fall back to position.
int columnOf(const DItem* item)
{
    if (item->kind == DITEM_TABLE)
        item = tableFirstGalley(const_cast<TableItem*>(static_cast<const TableItem*>(item)));
    if (item && item->kind == DITEM_GALLEY)
        return static_cast<const GalleyItem*>(item)->column;
    return 0;
}

int compareLeft(float a, float b)
{
    // When neither value is smaller the result is 0, and that includes a NaN on either side.
    return a < b ? -1 : a > b ? 1 : 0;
}

// Adapter between shell_sort_r and the item comparisons. The sort passes addresses of array
// elements, hence the extra level of pointer, and the comparison itself travels through data.
// Whatever is passed there must have exactly this function type, or the cast back is undefined.
int shellCompare(const void* a, const void* b, void* data)
{
    auto compare = reinterpret_cast<int (*)(const DItem*, const DItem*)>(data);
    return compare(*static_cast<DItem* const*>(a), *static_cast<DItem* const*>(b));
}

// Blank lines and markup around one item of a zone.
int outputZoneItem(OLKPage* page, DItem* item, OLKStyle* style)
{
    switch (item->kind) {
    case DITEM_GALLEY: {
        // Returns without setting the output mark, because nothing was written for the galley.
        if (style->picturesOnly)
            return 0;
        auto* galley = static_cast<GalleyItem*>(item);
        Story* story = nullptr;
        // A galley that heads a story, or is its first galley, writes the complete story. Headline
        // and first galley may both be in the list; whichever comes second finds story->output set
        // in olkStoryOutput and adds nothing.
        if (storyOfHeadline(galley, &story) || storyOfFirstGalley(galley, &story)) {
            int rc = olkStoryOutput(story, page, style);
            galley->output = 1;
            return rc;
        }
        const AnalysisLine* first = galleyFirstLine(galley);
        // Captions are left to olkPictureOutput, which writes them inside the picture's section.
        // The return comes before the output mark is set, since that function skips galleys
        // already marked.
        if (first && (first->flags & STORY_LINE_CAPTION))
            return 0;
        int rc = olkGalleyOutput(style, galley);
        galley->output = 1;
        return rc;
    }
    case DITEM_TABLE: return olkTableOutput(static_cast<TableItem*>(item), style, 0);
    case DITEM_PICTURE: {
        auto* picture = static_cast<PictureInfo*>(item);
        // A style limited to pictures writes those in a story's list and those flagged
        // PICTURE_RENDER_AREA. Other pictures are passed over and stay unmarked. Without that
        // limit, all three kinds go through.
        if (pictureInStoryList(picture) || !style->picturesOnly || (picture->itemFlags & PICTURE_RENDER_AREA))
            return olkPictureOutput(picture, style, 0);
        return 0;
    }
    case DITEM_WIDGET: return 0;
    // The error goes back through rc and stops the zone's item loop, so the items after this one
    // are not written.
    default: return OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unknown display item");
    }
}

// The display list of a zone before sorting: galleys, pictures, tables.
std::vector<DItem*> collectZoneItems(OLKPage* page, const PageZone* zone)
{
    // Gathers the items not yet written that belong to this zone, or to another zone with nearly
    // the same rectangle. The foreign ones act as placeholders: olkPageOutputZone answers them by
    // writing their own zone.
    std::vector<DItem*> items;
    // Zones by number (the first of a number, as findZone finds it): a page
    // may hold many zones and many items.
    std::unordered_map<int, PageZone*> zones;
    int steps = 0;
    // The walk limit ends the loop even if the linked list runs in a circle. emplace keeps the
    // existing entry, so the first zone with a given number wins.
    for (PageZone* z = page->zones; z && steps < kWalkLimit; z = z->next, steps++)
        zones.emplace(z->number, z);
    auto take = [&](DItem* item) {
        if (!item || item->output)
            return;
        auto found = zones.find(item->zone);
        // An item whose zone number is unknown is dropped, and so are the items of a marked zone.
        // The mark is set while a zone is being written, so a nested zone cannot pull the outer
        // zone's items into its own list.
        PageZone* own = found == zones.end() ? nullptr : found->second;
        if (!own || own->mark)
            return;
        if (item->zone == zone->number || rectsAlmostSame(&own->rect, &zone->rect))
            items.push_back(item);
    };
    if (page->galleyInfo)
        for (int i = 0; i < page->galleyInfo->galleyCount; i++) {
            GalleyItem* g = page->galleyInfo->galleys[i];
            // Galleys and pictures inside table cells are left out here, because outputCell writes
            // them together with their table.
            if (g && !(g->flags & DITEM_IN_CELL))
                take(g);
        }
    steps = 0;
    for (PictureInfo* p = page->pictures; p && steps < kWalkLimit; p = p->nextPicture, steps++)
        if (!(p->flags & DITEM_IN_CELL))
            take(p);
    steps = 0;
    for (TableItem* t = page->tables; t && steps < kWalkLimit; t = t->nextTable, steps++)
        take(t);
    return items;
}

// Upper bound for the display list: all galleys, pictures, tables and widgets of the page,
// whatever their zone. collectZoneItems takes a subset of these, so the array may have unused room
// at its end.
int itemCapacity(const OLKPage* page)
{
    long n = page->galleyInfo ? page->galleyInfo->galleyCount : 0;
    int steps = 0;
    for (const PictureInfo* p = page->pictures; p && steps < kWalkLimit; p = p->nextPicture, steps++)
        n++;
    steps = 0;
    for (const TableItem* t = page->tables; t && steps < kWalkLimit; t = t->nextTable, steps++)
        n++;
    n += std::max(page->widgetCount, 0);
    // The sum is built as a long and clamped to INT_MAX before it is narrowed to int.
    return static_cast<int>(std::min(n, static_cast<long>(INT_MAX)));
}

// Pairs of a loose item and a ranked one looked at when loose items are placed.
constexpr double kLoosePlacementBudget = 1 << 24;

// The item's place in the page's reading order: a galley's own, a table's
// that of the earliest galley in its cells; -1 for items the order does not
// reach (pictures, tables without text).
int readingRank(const DItem* item, const std::unordered_map<const DItem*, int>& ranks)
{
    if (item->kind == DITEM_GALLEY) {
        auto found = ranks.find(item);
        // A galley missing from the ranks gets -1 and is handled as a loose item by
        // sortByReadingOrder.
        return found == ranks.end() ? -1 : found->second;
    }
    if (item->kind != DITEM_TABLE)
        return -1;
    int best = -1;
    // One step counter is shared by rows, cells and items, so the limit covers the whole table and
    // not each row. Tables nested in cells are not searched.
    int steps = 0;
    const auto* table = static_cast<const TableItem*>(item);
    for (const TableRow* row = table->firstRow; row && steps < kWalkLimit; row = row->next, steps++)
        for (const TableCell* cell = row->firstCell; cell && steps < kWalkLimit; cell = cell->next, steps++)
            for (const DItem* in = cell->firstItem; in && steps < kWalkLimit; in = in->next, steps++) {
                auto found = in->kind == DITEM_GALLEY ? ranks.find(in) : ranks.end();
                // Keeps the smallest rank found. A table whose cells hold galleys ranked 7, 4 and
                // 9 is placed at 4.
                if (found != ranks.end() && (best < 0 || found->second < best))
                    best = found->second;
            }
    return best;
}

// Where an item the reading order does not reach goes among the ranked ones
// (in reading order): right after the latest one above it in its column
// when none of its column stands below it, else right before the earliest
// one below it; with no ranked item in its column, before the first one
// whose top lies lower than its own. A place inside a chain moves to the
// chain's end: whether an item splits a chain is for the items-between rule.
// The slot: 2i before ranked[i], 2i + 1 right after it.
size_t looseItemSlot(const DItem* item, const std::vector<DItem*>& ranked)
{
    OLKRect r = sortRect(item);
    // The middle is compared, not the top, so a ranked item that starts within the upper half of
    // the loose one still counts as above it. Tops are larger than bottoms here: a smaller value
    // lies lower on the page.
    float middle = (r.top + r.bottom) / 2;
    size_t slot = SIZE_MAX;
    for (size_t i = 0; i < ranked.size() && slot == SIZE_MAX; i++) {
        OLKRect other = sortRect(ranked[i]);
        // Example: ranked A has top 700 and B top 500 in one column, and the loose item runs from
        // 600 to 560. Its middle is 580, so A is not below it, B is, and the slot becomes 2, right
        // before B.
        if (rectsOverlapHorizontally(&r, &other) && other.top < middle)
            slot = 2 * i;
    }
    // Reached when no ranked item of the column lies below, so the last overlapping one in reading
    // order is the latest above. Walking backwards finds it first.
    if (slot == SIZE_MAX)
        for (size_t i = ranked.size(); i-- > 0 && slot == SIZE_MAX;) {
            OLKRect other = sortRect(ranked[i]);
            if (rectsOverlapHorizontally(&r, &other))
                slot = 2 * i + 1;
        }
    for (size_t i = 0; i < ranked.size() && slot == SIZE_MAX; i++)
        if (sortRect(ranked[i]).top < r.top)
            slot = 2 * i;
    // Nothing lies lower either, so the item goes to the end. With no ranked items at all this is
    // slot 0, the single slot there is.
    if (slot == SIZE_MAX)
        slot = 2 * ranked.size();
    // Tells whether entry i and the one after it are consecutive galleys of one chain. It is false
    // for the last entry and beyond, which keeps the loop further down within the list.
    auto chainedOn = [&](size_t i) {
        return i + 1 < ranked.size() && ranked[i]->kind == DITEM_GALLEY
            && static_cast<const GalleyItem*>(ranked[i])->chainNext == ranked[i + 1];
    };
    size_t at = slot / 2;
    // An even slot lies between entries at - 1 and at. It is kept unless these two are chained;
    // otherwise the walk starts at the earlier one and runs to the end of the chain. In the
    // example with A chained to B, slot 2 becomes slot 3, after B.
    if (slot % 2 == 0) {
        if (at == 0 || !chainedOn(at - 1))
            return slot;
        at--;
    }
    while (chainedOn(at))
        at++;
    return 2 * at + 1;
}

// The list in the page's reading order, the one the layout listing gives:
// galleys (and tables through their cells' galleys) as the reading order
// ranks them; every other item, in positional order among its kind, placed
// where it stands beside them.
void sortByReadingOrder(OLKPage* page, DItem** list, int count)
{
    std::unordered_map<const DItem*, int> ranks;
    const GalleyInfo* info = page->galleyInfo;
    if (info && info->galleys) {
        std::vector<GalleyItem*> order = galleyReadingOrder(page, info->galleys, info->galleyCount);
        // If a galley occurs twice in the order, emplace keeps its earlier rank.
        for (size_t i = 0; i < order.size(); i++)
            ranks.emplace(order[i], static_cast<int>(i));
    }
    std::vector<std::pair<int, DItem*>> ranked;
    std::vector<DItem*> loose;
    for (int i = 0; i < count; i++) {
        int rank = readingRank(list[i], ranks);
        if (rank >= 0)
            ranked.emplace_back(rank, list[i]);
        else
            loose.push_back(list[i]);
    }
    // Stable, so entries of equal rank keep the order they had in the list.
    std::stable_sort(ranked.begin(), ranked.end(),
        [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each loose item looks at every ranked one: a page beyond the budget
    // (thousands of both) is read positionally, so a hostile page stays quick.
    if (static_cast<double>(loose.size()) * static_cast<double>(ranked.size()) > kLoosePlacementBudget) {
        // The limit is 16,777,216 pairs: 4,096 loose by 4,096 ranked items are still placed one by
        // one, 4,097 by 4,097 are not. The list has not been changed up to here, so the fallback
        // sorts all of its items.
        shell_sort_r(list, static_cast<size_t>(count), sizeof(DItem*), shellCompare,
            reinterpret_cast<void*>(compareItemsPosition));
        return;
    }
    std::vector<DItem*> ordered;
    for (const auto& entry : ranked)
        ordered.push_back(entry.second);
    if (!loose.empty())
        shell_sort_r(loose.data(), loose.size(), sizeof(DItem*), shellCompare,
            reinterpret_cast<void*>(compareItemsPosition));
    // One slot before and one after each ranked item, plus one at the end. Two ranked items give
    // slots 0 to 4: before the first, after the first, before the second, after the second, end.
    std::vector<std::vector<DItem*>> slots(2 * ordered.size() + 1);
    // With this feature pictures go ahead of everything in slot 0, in agreement with
    // compareItemsPosition, which puts them first too.
    bool picturesFirst = (featuresOf(page) & OLK_FEATURE_FULL_PAGE_RENDER_ZONE) != 0;
    // The loose items are already in positional order, so those sharing a slot are appended in
    // that order.
    for (DItem* item : loose)
        slots[picturesFirst && item->kind == DITEM_PICTURE ? 0 : looseItemSlot(item, ordered)].push_back(item);
    int k = 0;
    // Writes the slots back over the list. An even slot 2i is followed by ranked item i, which
    // puts slot 2i + 1 right behind that item. Loose and ranked items together number count, so
    // the list is filled exactly.
    for (size_t i = 0; i < slots.size(); i++) {
        for (DItem* item : slots[i])
            list[k++] = item;
        if (i % 2 == 0 && i / 2 < ordered.size())
            list[k++] = ordered[i / 2];
    }
}

void sortItems(OLKPage* page, DItem** list, int count)
{
    uint32_t features = featuresOf(page);
    int (*compare)(const DItem*, const DItem*);
    // Positional sorting has precedence: when both flags are set, the NO_SORTING branch is not
    // taken.
    if ((features & OLK_FEATURE_NO_SORTING) && !(features & OLK_FEATURE_XY_SORTING)) {
        // compareItemsContent reads the ordinals of visual objects, so they have to be numbered
        // before the first comparison.
        if (page->ipPage)
            ipPageNumberVis(page->ipPage);
        compare = compareItemsContent;
    } else if (features & OLK_FEATURE_XY_SORTING) {
        // Asked for: top to bottom, rows left to right.
        compare = compareItemsPosition;
    } else if ((features & OLK_FEATURE_COLUMN_SORTING) && page->singleFlow > 1) {
        compare = compareItemsColumn;
    } else {
        // This path rearranges the list by itself and has no pairwise comparison to hand to the
        // common sort below, hence the early return.
        sortByReadingOrder(page, list, count);
        return;
    }
    shell_sort_r(
        list, static_cast<size_t>(count), sizeof(DItem*), shellCompare, reinterpret_cast<void*>(compare));
}

// An item that may be written between two chained galleys: any item but a
// galley, and a galley of the zone that belongs to no chain (a headline the
// chain passes by is read where it stands, not after the whole chain).
bool standsApart(const DItem* item, int zone)
{
    // Pictures and tables qualify whatever their zone; the zone test applies to galleys. Chained
    // galleys are excluded because sortBetweenGalleys places them while it follows the chain.
    if (item->kind != DITEM_GALLEY)
        return true;
    const auto* g = static_cast<const GalleyItem*>(item);
    return item->zone == zone && !g->chainNext && !g->chainPrev;
}

// The items that may stand between chained galleys, in a grid of their
// centres: an item with more than 75 % of its area inside a band has its
// centre inside the band, so a band looks at the cells it covers only, and
// items taken leave the grid.
class BandCandidates
{
public:
    // Builds the grid once for the whole list. It stores list indices, not pointers, so that
    // between can notice an entry set to null since then. The caller must pass that same list to
    // between and must not reorder it.
    BandCandidates(DItem* const* list, int count, int zone)
    {
        std::vector<int> members;
        for (int i = 0; i < count; i++) {
            if (!list[i] || !standsApart(list[i], zone))
                continue;
            OLKPoint c = centre(list[i]);
            // An infinite or NaN centre would spoil the bounds of the grid and could not be turned
            // into a cell number.
            if (!std::isfinite(c.x) || !std::isfinite(c.y))
                continue;
            if (members.empty()) {
                minX = maxX = c.x;
                minY = maxY = c.y;
            }
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
            members.push_back(i);
        }
        // The side is the first power of two whose square reaches the number of members, at most
        // 64. For 100 members 8 is too small (64 cells) and 16 is chosen (256 cells). There is one
        // cell even without members.
        side = 1;
        while (side < 64 && side * side < static_cast<int>(members.size()))
            side *= 2;
        cells.resize(static_cast<size_t>(side * side));
        for (int i : members) {
            OLKPoint c = centre(list[i]);
            cells[static_cast<size_t>(cellY(c.y) * side + cellX(c.x))].push_back(i);
        }
    }

    // The items after from still in the list that lie in the band between g
    // and n, in the order they are written: the highest top of their part
    // inside the band first, then the smaller left edge of it.
    std::vector<int> between(DItem* const* list, int from, const GalleyItem* g, const GalleyItem* n)
    {
        std::vector<int> found;
        // The galleys must be on the same page and in relative position 2, otherwise there is no
        // band and nothing goes between them.
        if (g->page != n->page || galleyRelativePosition(&g->rect, &n->rect) != 2)
            return found;
        // The band reaches from the bottom of g to the top of n and is as wide as both together.
        // With g ending at 500 and n starting at 400 it covers heights 500 down to 400.
        OLKRect band;
        band.top = g->rect.bottom;
        band.bottom = n->rect.top;
        band.left = std::min(g->rect.left, n->rect.left);
        band.right = std::max(g->rect.right, n->rect.right);
        // The first two tests are written as negations so that a NaN edge is rejected as well as
        // an empty band. The others skip bands that miss the area in which the centres lie.
        if (!(band.top > band.bottom) || !(band.right > band.left) || band.right < minX || band.left > maxX
            || band.top < minY || band.bottom > maxY)
            return found;
        std::vector<std::pair<OLKRect, int>> hits;
        for (int y = cellY(band.bottom); y <= cellY(band.top); y++)
            for (int x = cellX(band.left); x <= cellX(band.right); x++) {
                std::vector<int>& cell = cells[static_cast<size_t>(y * side + x)];
                for (size_t k = 0; k < cell.size();) {
                    int i = cell[k];
                    if (!list[i]) { // taken: out of the grid for good
                        // The last index of the cell moves into the gap, and k stays where it is
                        // so that the moved index is examined next. The order within a cell is
                        // lost, which does no harm because the hits are sorted afterwards.
                        cell[k] = cell.back();
                        cell.pop_back();
                        continue;
                    }
                    k++;
                    OLKRect cut;
                    if (i <= from || !rectIntersection(&cut, &list[i]->rect, &band))
                        continue;
                    float area = rectArea(&list[i]->rect);
                    // Example: an item 100 wide and 20 high has area 2000. With 16 of its 20 units
                    // of height in the band the cut is 1600, above 1500, and it is taken; with 15
                    // it is exactly 1500 and is not. Items without area are not taken.
                    if (area > 0 && rectArea(&cut) > 0.75f * area)
                        hits.emplace_back(cut, i);
                }
            }
        std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) {
            if (a.first.top != b.first.top)
                return a.first.top > b.first.top;
            if (a.first.left != b.first.left)
                return a.first.left < b.first.left;
            // The list index settles equal tops and lefts, so the result does not depend on the
            // order in which the cells were visited.
            return a.second < b.second;
        });
        for (const auto& hit : hits)
            found.push_back(hit.second);
        return found;
    }

private:
    static OLKPoint centre(const DItem* item)
    {
        return {(item->rect.left + item->rect.right) / 2, (item->rect.top + item->rect.bottom) / 2};
    }
    // Maps a coordinate to a cell number from 0 to side - 1. Values outside the range go to the
    // border cells, and a NaN or an empty range gives 0. With low 0, high 600 and side 4, the
    // value 300 falls in cell 2.
    static int cellOf(float v, float low, float high, int side)
    {
        if (!(high > low) || !(v > low))
            return 0;
        if (!(v < high))
            return side - 1;
        // The minimum catches a value just under high whose quotient rounds up to 1 in float
        // arithmetic.
        return std::min(side - 1, static_cast<int>((v - low) / (high - low) * static_cast<float>(side)));
    }
    int cellX(float x) const { return cellOf(x, minX, maxX, side); }
    int cellY(float y) const { return cellOf(y, minY, maxY, side); }

    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    int side = 1;
    std::vector<std::vector<int>> cells;
};

// Counts the galleys from g to the end of its chain, g included. Earlier members are not counted,
// and the limit ends a chain that runs in a circle.
int chainLength(const GalleyItem* g)
{
    int n = 1;
    for (const GalleyItem* c = g->chainNext; c && n < kWalkLimit; c = c->chainNext)
        n++;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// Ordering

int compareItemsContent(const DItem* a, const DItem* b)
{
    int ka = contentKey(a), kb = contentKey(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int compareItemsPosition(const DItem* a, const DItem* b)
{
    if (featuresOf(a->page) & OLK_FEATURE_FULL_PAGE_RENDER_ZONE) {
        // When one of the two is a picture it comes first regardless of position. This must agree
        // with picturesFirst in sortByReadingOrder.
        bool pa = a->kind == DITEM_PICTURE, pb = b->kind == DITEM_PICTURE;
        if (pa != pb)
            return pa ? -1 : 1;
    }
    OLKRect ra = sortRect(a), rb = sortRect(b);
    float midA = (ra.top + ra.bottom) / 2, midB = (rb.top + rb.bottom) / 2;
    // Two items of one kind are side by side when the middle of each lies within the height of the
    // other, and then the left edge decides. A from 700 to 600 and B from 690 to 640 have middles
    // 650 and 665, so they form a row although their tops differ.
    if (a->kind == b->kind && rb.top > midA && rb.bottom < midA && ra.top > midB && ra.bottom < midB)
        return compareLeft(ra.left, rb.left);
    // Tops closer than this count as level. For two galleys it follows the smaller first line:
    // heights 10 and 15 give 10 / 2.5 = 4. The slack means this is no strict weak order: with tops
    // 100, 92 and 84 and tolerance 10, neighbours are level but the first and last are not. It
    // therefore does not fit std::sort.
    float tolerance = 10;
    if (a->kind == DITEM_GALLEY && b->kind == DITEM_GALLEY)
        tolerance = std::min(firstLineHeight(a), firstLineHeight(b)) / 2.5f;
    if (ra.top - rb.top > tolerance)
        return -1;
    if (rb.top - ra.top > tolerance)
        return 1;
    return compareLeft(ra.left, rb.left);
}

int compareItemsColumn(const DItem* a, const DItem* b)
{
    int ca = columnOf(a), cb = columnOf(b);
    // Columns decide when both items have one and they differ. An item without a column is
    // compared by position.
    if (ca > 0 && cb > 0 && ca != cb)
        return ca < cb ? -1 : 1;
    return compareItemsPosition(a, b);
}

// Rebuilds the list so that a chain of the zone is written in sequence, with the items lying
// between two of its galleys placed between them. On success the old array is freed and replaced,
// and the count may change. On failure both are left alone and the caller still owns the array.
int sortBetweenGalleys(DItem*** list, int* count, int zone)
{
    DItem** old = *list;
    int n = *count;
    if (!old || n <= 0)
        return 0;
    // Estimates the room needed. Following a chain can add galleys the list does not hold, so each
    // galley of the zone counts with the rest of its chain: three chained galleys, all listed,
    // count 3 + 2 + 1 = 6.
    long size = 0;
    for (int i = 0; i < n; i++) {
        DItem* item = old[i];
        if (item->kind != DITEM_GALLEY)
            size++;
        else if (item->zone == zone)
            size += chainLength(static_cast<GalleyItem*>(item));
        else
            size++;
    }
    // Keeps the size in bytes within INT_MAX. The loops below test k against size, so a lowered
    // value shortens the result instead of overrunning the array.
    size = std::min(size, static_cast<long>(INT_MAX / sizeof(DItem*)));
    auto** out
        = static_cast<DItem**>(olkmalloc(static_cast<size_t>(size) * sizeof(DItem*), "sortBetweenGalleys"));
    if (!out)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "sortBetweenGalleys");
    // Must be built before the loop below starts to clear entries of the list.
    BandCandidates candidates(old, n, zone);
    std::unordered_map<const DItem*, std::vector<int>> places;
    for (int i = 0; i < n; i++)
        if (old[i]->kind == DITEM_GALLEY)
            places[old[i]].push_back(i);
    int k = 0;
    for (int i = 0; i < n && k < size; i++) {
        DItem* item = old[i];
        if (!item)
            continue;
        // Null means that the entry has been written. Both this loop and the grid in candidates
        // rely on it.
        old[i] = nullptr;
        out[k++] = item;
        // A galley of another zone is copied as a single entry. Its chain is followed when its own
        // zone is ordered.
        if (item->kind != DITEM_GALLEY || item->zone != zone)
            continue;
        auto* g = static_cast<GalleyItem*>(item);
        int steps = 0;
        while (g->chainNext && k < size && steps++ < kWalkLimit) {
            GalleyItem* next = g->chainNext;
            for (int best : candidates.between(old, i, g, next)) {
                if (k >= size)
                    break;
                out[k++] = old[best];
                old[best] = nullptr;
            }
            if (k >= size)
                break;
            out[k++] = next;
            // Listed once: where the chain puts it.
            auto found = places.find(next);
            if (found != places.end())
                for (int j : found->second)
                    if (j > i)
                        old[j] = nullptr;
            g = next;
        }
    }
    // From here on the new array replaces the old one, and the caller has to free it.
    std::free(old);
    // A link survives where the next galley directly follows in the list. For g, a picture, n, the
    // link between g and n is cut on both sides. This changes the galleys themselves, so the
    // effect lasts beyond this list.
    for (int i = 0; i < k; i++) {
        if (out[i]->kind != DITEM_GALLEY || out[i]->zone != zone)
            continue;
        auto* g = static_cast<GalleyItem*>(out[i]);
        if (g->chainNext && (i + 1 >= k || out[i + 1] != g->chainNext)) {
            // The back link is cleared if it really points to g, so a link to some other galley is
            // left intact.
            if (g->chainNext->chainPrev == g)
                g->chainNext->chainPrev = nullptr;
            g->chainNext = nullptr;
        }
    }
    *list = out;
    *count = k;
    return 0;
}

namespace {

// The zone's items in a new array of the page's item capacity (tag "Display
// List"), unsorted; NULL with count 0 when there are none, NULL with 4 when
// memory is short.
DItem** buildDisplayList(OLKPage* page, const PageZone* zone, int* count)
{
    *count = 0;
    int capacity = itemCapacity(page);
    if (capacity == 0)
        return nullptr;
    std::vector<DItem*> items = collectZoneItems(page, zone);
    if (items.empty())
        return nullptr;
    auto** list
        = static_cast<DItem**>(olkmalloc(static_cast<size_t>(capacity) * sizeof(DItem*), "Display List"));
    if (!list) {
        // The recorded error is what separates this null from the one for a zone without items.
        // olkPageOutputZone checks it for that reason.
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Failed to allocate display list");
        return nullptr;
    }
    int n = static_cast<int>(std::min(items.size(), static_cast<size_t>(capacity)));
    std::copy(items.begin(), items.begin() + n, list);
    *count = n;
    return list;
}

// Reading order, then the items between chained galleys put between them.
int orderDisplayList(OLKPage* page, DItem*** list, int* count, int zone)
{
    // Sorting has to come first: sortBetweenGalleys walks the list forwards and starts a chain at
    // the first member it meets.
    sortItems(page, *list, *count);
    // With this feature the chain links also stay as they are, because the cutting happens in the
    // step that is skipped.
    if (featuresOf(page) & OLK_FEATURE_ARTICLE_SORTING)
        return 0;
    return sortBetweenGalleys(list, count, zone);
}

} // namespace

// Gives the caller an array to release with free. A missing zone, a zone without items and a
// failure all return null with count 0. Asking for the list is not free of effects, since ordering
// may cut chain links between galleys.
DItem** zoneDisplayList(OLKPage* page, int zone, int* count)
{
    *count = 0;
    PageZone* z = page ? findZone(page, zone) : nullptr;
    if (!z)
        return nullptr;
    int n = 0;
    DItem** list = buildDisplayList(page, z, &n);
    if (!list)
        return nullptr;
    // List and count are passed by address because ordering can replace the array and change its
    // length. When it fails, the array is still ours to free.
    if (orderDisplayList(page, &list, &n, zone)) {
        std::free(list);
        return nullptr;
    }
    *count = n;
    return list;
}

// ---------------------------------------------------------------------------
// Zones and items

int olkPageOutputZone(OLKPage* page, OLKStyle* style, float span, int zone)
{
    if (!page || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageOutputZone");
    PageZone* z = findZone(page, zone);
    // A marked zone counts as done, which ends the recursion when two zones with nearly the same
    // rectangle list each other's items.
    if (!z || z->mark)
        return 0;
    OLKDoc* doc = docOf(page);
    Runway* engine = engineOf(page);
    int n = 0;
    // Clears old errors, because an error left over from an earlier call would make an empty zone
    // look like a failed allocation two lines further down.
    olkClearError();
    DItem** list = buildDisplayList(page, z, &n);
    if (!list && olkGetError())
        return olkGetError();
    clearOutputMarks(list, n);
    page->outputRect = z->rect;
    if (engine)
        runwaySetCurrentStyle(engine, style);
    int rc = 0;
    // Zone 0 stands for the page as a whole: it opens the page section, writes the targets and
    // closes the section at the end.
    if (zone == 0) {
        rc = olkOutputSection(doc, style, SECTION_PAGE, 1);
        if (!rc)
            rc = olkPageOutputTargets(page, style);
    }
    if (!rc && n > 0) {
        // Must follow buildDisplayList, which skips the items of marked zones and would otherwise
        // return an empty list for this one. The mark is not taken back in this function.
        z->mark = 1;
        rc = orderDisplayList(page, &list, &n, zone);
        OLKProgress* progress = engine ? runwayGetProgress(engine) : nullptr;
        // Computed after ordering, because that may change the number of entries. A span of 1 over
        // 20 entries advances the progress by 0.05 for each.
        float share = span / static_cast<float>(n);
        for (int i = 0; i < n && !rc; i++) {
            if (progress)
                olkProgressStep(progress, share);
            DItem* item = list[i];
            // An item of another zone causes that whole zone to be written at this place. Later
            // items of the same zone find it marked and add nothing. The nested call gets span 0,
            // since the step for this entry has already been counted.
            if (item->zone == zone)
                rc = outputZoneItem(page, item, style);
            else
                rc = olkPageOutputZone(page, style, 0, item->zone);
        }
    }
    std::free(list);
    if (rc)
        return rc;
    // Nested zones, tables and pictures move outputRect, so it is set back before the page section
    // is closed.
    page->outputRect = z->rect;
    if (zone == 0)
        rc = olkOutputSection(doc, style, SECTION_PAGE, 0);
    return rc;
}

int olkDItemOutput(DItem* item, OLKStyle* style, int argument)
{
    if (!item || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkDItemOutput");
    OLKPage* page = item->page;
    OLKDoc* doc = docOf(page);
    Runway* engine = engineOf(page);
    // Style and current page are saved here and put back on success and on failure alike, so the
    // caller's state survives the item.
    OLKStyle* savedStyle = engine ? runwayGetCurrentStyle(engine) : nullptr;
    int32_t savedPage = doc ? doc->currentPage : -1;
    if (engine)
        runwaySetCurrentStyle(engine, style);
    setCurrentPage(doc, page);
    int rc;
    switch (item->kind) {
    case DITEM_GALLEY: rc = olkGalleyOutput(style, static_cast<GalleyItem*>(item)); break;
    case DITEM_TABLE: rc = olkTableOutput(static_cast<TableItem*>(item), style, argument); break;
    case DITEM_PICTURE: rc = olkPictureOutput(static_cast<PictureInfo*>(item), style, argument); break;
    case DITEM_WIDGET: rc = 0; break;
    default: rc = OLK_SET_ERROR(OLK_E_UNEXPECTED_FORMAT, "Unknown display item"); break;
    }
    // Set even when writing failed, so the item is not tried again until its mark is cleared.
    item->output = 1;
    if (engine)
        runwaySetCurrentStyle(engine, savedStyle);
    if (doc)
        doc->currentPage = savedPage;
    return rc;
}

int olkStoryOutput(Story* story, OLKPage* page, OLKStyle* style)
{
    if (!story || !page || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkStoryOutput");
    // A story can be reached from its headline and from its first galley, and this lets the first
    // one write it.
    if (story->output)
        return 0;
    Runway* engine = engineOf(page);
    if (!engine)
        return OLK_SET_ERROR(OLK_E_NOT_READY, "olkStoryOutput");
    std::vector<DItem*> items;
    auto add = [&](DItem* item) {
        if (item)
            items.push_back(item);
    };
    // The counts are limited to the sizes of the fixed arrays. Items enter the engine's list in
    // this order: headlines, first galley of the chain, pictures, others, break-outs, byline.
    for (int i = 0; i < std::min(story->headlineCount, static_cast<int32_t>(STORY_MAX_HEADLINES)); i++)
        add(story->headlines[i]);
    if (story->chainCount > 0)
        add(story->chain[0]);
    for (int i = 0; i < std::min(story->pictureCount, static_cast<int32_t>(STORY_MAX_PICTURES)); i++)
        add(story->pictures[i]);
    for (int i = 0; i < std::min(story->otherCount, static_cast<int32_t>(STORY_MAX_OTHERS)); i++)
        add(story->others[i]);
    for (int i = 0; i < std::min(story->breakOutCount, static_cast<int32_t>(STORY_MAX_BREAKOUTS)); i++)
        add(story->breakOuts[i]);
    add(story->byline);
    // A story written while another list is being written leaves that list
    // as it found it.
    std::vector<DItem*> outer(engine->displayList, engine->displayList + std::max(engine->displayCount, 0));
    // The engine has a single display list, and the pro forma is run with the story's items in it.
    // It is emptied before and after, and the outer entries are then put back.
    runwayResetDisplayList(engine);
    int rc
        = items.empty() ? 0 : runwayAppendDisplayItems(engine, items.data(), static_cast<int>(items.size()));
    if (!rc)
        rc = olkDocOutputProForma(docOf(page), runwayFindStoryProForma(engine), style);
    runwayResetDisplayList(engine);
    // A failure to restore the outer list is reported unless writing the story has already failed,
    // in which case the first error is kept.
    if (!outer.empty() && runwayAppendDisplayItems(engine, outer.data(), static_cast<int>(outer.size()))
        && !rc)
        rc = olkGetError();
    story->output = 1;
    return rc;
}

// ---------------------------------------------------------------------------
// Tables and pictures

namespace {

// Items of a cell: those overlapping horizontally by their tops (highest
// first), others by their left edges.
bool cellItemBefore(const DItem* a, const DItem* b)
{
    // Which test applies depends on the pair at hand, so a column of items can compare by top
    // among themselves and by left against a neighbour.
    if (rectsOverlapHorizontally(&a->rect, &b->rect))
        return a->rect.top > b->rect.top;
    return a->rect.left < b->rect.left;
}

int outputCell(OLKPage* page, TableCell* cell, OLKStyle* style)
{
    std::vector<DItem*> items;
    int steps = 0;
    for (DItem* item = cell->firstItem; item && steps < kWalkLimit; item = item->next, steps++)
        items.push_back(item);
    // Insertion sort: the order is not a strict weak one, so the result must
    // not depend on a library sort's choices.
    for (size_t i = 1; i < items.size(); i++)
        for (size_t j = i; j > 0 && cellItemBefore(items[j], items[j - 1]); j--)
            std::swap(items[j], items[j - 1]);
    OLKDoc* doc = docOf(page);
    // The line and rectangle of the cell are set before its section opens. When the first item in
    // sorted order is not a galley, the line is null.
    page->outputLine = !items.empty() && items[0]->kind == DITEM_GALLEY
        ? galleyFirstLine(static_cast<GalleyItem*>(items[0]))
        : nullptr;
    page->outputRect = cell->rect;
    int rc = olkOutputSection(doc, style, SECTION_CELL, 1);
    bool firstGalley = true;
    for (size_t i = 0; i < items.size() && !rc; i++) {
        DItem* item = items[i];
        switch (item->kind) {
        case DITEM_GALLEY: {
            auto* galley = static_cast<GalleyItem*>(item);
            // Only the first galley of the cell has its first line flagged CURSOR_NO_LINE_END, and
            // this must happen before the galley is written.
            if (firstGalley && galleyFirstLine(galley))
                galleyFirstLine(galley)->flags |= CURSOR_NO_LINE_END;
            firstGalley = false;
            GalleyItem* chained = galley->chainNext;
            // The chain link is removed for the duration of the call, so the galley is written
            // without its successor, which may stand in another cell. It is restored before rc is
            // examined, hence also after an error.
            galley->chainNext = nullptr;
            rc = olkGalleyOutput(style, galley);
            galley->chainNext = chained;
            break;
        }
        // The argument 1 marks the table as nested, which leaves out its entity markup.
        case DITEM_TABLE: rc = olkTableOutput(static_cast<TableItem*>(item), style, 1); break;
        case DITEM_PICTURE: rc = olkPictureOutput(static_cast<PictureInfo*>(item), style, 1); break;
        default: rc = OLK_SET_ERROR_RAW(OLK_E_UNEXPECTED_FORMAT, "%s", ""); break;
        }
    }
    if (!rc)
        rc = olkOutputSection(doc, style, SECTION_CELL, 0);
    return rc;
}

} // namespace

int olkTableOutput(TableItem* table, OLKStyle* style, int nested)
{
    if (!table || !style || !table->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkTableOutput");
    if (table->output)
        return 0;
    OLKPage* page = table->page;
    OLKDoc* doc = docOf(page);
    // Tables in cells come back into this function through outputCell, so the outer table and
    // structure element are saved and restored at the end.
    TableItem* savedTable = page->currentTable;
    IPDict* savedElement = page->structElem;
    page->currentTable = table;
    page->structElem = table->element;
    page->outputRect = table->rect;
    page->outputLine = nullptr;
    int rc = 0;
    if (!nested)
        rc = olkOutputEntityMarkup(doc, style, table->entity, 1);
    if (!rc)
        rc = olkOutputSection(doc, style, SECTION_TABLE, 1);
    bool hebrew = (featuresOf(page) & OLK_FEATURE_HEBREW) != 0;
    int number = 0;
    int steps = 0;
    for (TableRow* row = table->firstRow; row && !rc && steps < kWalkLimit; row = row->next, steps++) {
        page->outputRect = row->rect;
        page->structElem = row->element;
        // Row and number are stored before the row section opens. Numbers start at 1.
        table->currentRow = row;
        table->currentRowNumber = ++number;
        rc = olkOutputSection(doc, style, SECTION_ROW, 1);
        std::vector<TableCell*> cells;
        int cellSteps = 0;
        for (TableCell* cell = row->firstCell; cell && cellSteps < kWalkLimit; cell = cell->next, cellSteps++)
            cells.push_back(cell);
        // Cells are written in reverse, but currentCellNumber keeps the stored order: with three
        // cells the numbers run 3, 2, 1.
        if (hebrew)
            std::reverse(cells.begin(), cells.end());
        for (size_t i = 0; i < cells.size() && !rc; i++) {
            TableCell* cell = cells[i];
            // A cell covered by a span is dropped when the style writes that kind of span;
            // otherwise it is written as a cell of its own. Dropped cells still count in the
            // numbering, because i runs over all cells of the row.
            if ((cell->spannedByColumn && style->tableColumnSpan)
                || (cell->spannedByRow && style->tableRowSpan))
                continue;
            row->currentCell = cell;
            page->structElem = cell->element;
            row->currentCellNumber = static_cast<int32_t>(hebrew ? cells.size() - i : i + 1);
            rc = outputCell(page, cell, style);
        }
        if (!rc)
            rc = olkOutputSection(doc, style, SECTION_ROW, 0);
    }
    if (!rc)
        rc = olkOutputSection(doc, style, SECTION_TABLE, 0);
    if (!rc && !nested)
        rc = olkOutputEntityMarkup(doc, style, table->entity, 0);
    // Reached after errors too, so the mark is set and the page's table and element are restored
    // in either case.
    table->output = 1;
    page->currentTable = savedTable;
    page->structElem = savedElement;
    return rc;
}

int olkPictureOutput(PictureInfo* picture, OLKStyle* style, int /*nested*/)
{
    if (!picture || !style || !picture->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPictureOutput");
    OLKPage* page = picture->page;
    OLKDoc* doc = docOf(page);
    // Saved so that an enclosing item is current again once this picture is done.
    DItem* savedItem = page->currentItem;
    page->currentItem = picture;
    page->outputRect = picture->rect;
    int rc = olkOutputSection(doc, style, SECTION_PIC, 1);
    // A style with a picture style writes the picture's file too.
    if (!rc && style->picStyle)
        rc = olkPicWrite(picture, style, olkPicOutputName(picture, style->picStyle).c_str());
    if (page->galleyInfo)
        for (int i = 0; i < page->galleyInfo->galleyCount && !rc; i++) {
            GalleyItem* g = page->galleyInfo->galleys[i];
            // These are the galleys outputZoneItem passed over. Writing them before the closing
            // section places the captions inside the picture's section.
            if (g && g->captionOf == picture && !g->output)
                rc = olkGalleyOutput(style, g);
        }
    // Writing captions may have moved the rectangle, so it is set again for the closing section.
    page->outputRect = picture->rect;
    if (!rc)
        rc = olkOutputSection(doc, style, SECTION_PIC, 0);
    picture->output = 1;
    page->currentItem = savedItem;
    return rc;
}

// ---------------------------------------------------------------------------
// Page and engine entry points

IChar* olkPageOutputText(OLKPage* page, OLKStyle* style, int* length)
{
    // The length is cleared first, so each early return leaves the caller with null and 0.
    if (length)
        *length = 0;
    if (!page || !style) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageOutputText");
        return nullptr;
    }
    if (olkPageEnsureAnalysed(page))
        return nullptr;
    Runway* engine = engineOf(page);
    OLKDoc* doc = docOf(page);
    if (!engine || !doc) {
        OLK_SET_ERROR(OLK_E_NOT_READY, "olkPageOutputText");
        return nullptr;
    }
    // Document, page, line and display list are put in a known state before the capture starts, so
    // nothing from an earlier output carries over.
    runwaySetCurrentDoc(engine, doc);
    doc->currentPage = page->pageIndex;
    page->outputLine = nullptr;
    runwayResetDisplayList(engine);
    // Starting at zone 0 writes the page section, and the other zones follow as their items turn
    // up in the list. The page's progress share is spread over the entries of zone 0.
    return olkOutputCapture(
        engine, "olkPageOutputText", [&] { return olkPageOutputZone(page, style, page->progressShare, 0); },
        length);
}

void runwayClearDisplayMarks(Runway* engine)
{
    if (!engine)
        return;
    clearOutputMarks(engine->displayList, engine->displayCount);
    int id = engine->currentProForma;
    // With an id outside the table, or an empty slot, there are no node marks to clear, and the
    // item marks have been cleared already.
    if (id >= 0 && id < engine->proFormaCount && engine->proFormas[id]) {
        int steps = 0;
        for (ProFormaNode* node = engine->proFormas[id]->nodes; node && steps < kWalkLimit;
             node = node->next, steps++)
            node->output = 0;
    }
}

int runwayOutputDisplayList(Runway* engine, OLKStyle* style)
{
    if (!engine)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "runwayOutputDisplayList");
    if (engine->displayCount <= 0 || !engine->displayList)
        return 0;
    // Clearing the marks first allows the same list to be written again, for instance with another
    // style.
    runwayClearDisplayMarks(engine);
    // Writing an item may refill the engine's list (a story's pro forma):
    // the walk goes over the entries as they were.
    std::vector<DItem*> entries(engine->displayList, engine->displayList + engine->displayCount);
    for (DItem* entry : entries) {
        int steps = 0;
        // An entry may be the head of a list linked through next, and all of that list is written.
        for (DItem* item = entry; item && steps < kWalkLimit; item = item->next, steps++) {
            // The page is set before the mark is tested, so the current page follows the walk even
            // across items that are skipped.
            setCurrentPage(docOf(item->page), item->page);
            // An item can be listed itself and also hang behind an earlier entry. The mark set by
            // olkDItemOutput keeps it from being written a second time.
            if (item->output)
                continue;
            if (int rc = olkDItemOutput(item, style, 0))
                return rc;
        }
    }
    return 0;
}
