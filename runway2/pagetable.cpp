// Page tables: the grid of a page's galleys and pictures, and the tables of
// an area written or asked for their pictures.
#include "runway2/pagetable.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olknozzle.h"
#include "runway2/ditem.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/tableanal.h"
#include "runway2/zoneoutput.h"
#include "runway2/zones.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// A NaN edge would break the ordering that the sorts and binary searches on grid lines rely on,
// and an infinite one would give a row or column without a usable size, so tableBuildCells leaves
// such items out.
bool pageTableFiniteItem(const DItem* item)
{
    const OLKRect& r = item->rect;
    return std::isfinite(r.top) && std::isfinite(r.left) && std::isfinite(r.bottom) && std::isfinite(r.right);
}

// The index of a value in an ascending list of distinct values; -1 when it
// is not there.
int gridValueIndex(const std::vector<float>& values, float v)
{
    // Exact float comparison works here because the grid lines are copies of the cells' own edges.
    // It stops working if a cell is moved after tableCellCoords has collected them.
    auto at = std::lower_bound(values.begin(), values.end(), v);
    return at != values.end() && *at == v ? static_cast<int>(at - values.begin()) : -1;
}

// The borders count as inside, so cells that only touch are reported too. That does no harm where
// the overlap is halved: it is then 0 and neither edge moves.
bool gridCornerIn(const PageGridCell& b, float x, float y)
{
    return b.left <= x && x <= b.right && b.top <= y && y <= b.bottom;
}

float gridCellWidth(const PageGridCell& c)
{
    return c.right - c.left;
}

float gridCellHeight(const PageGridCell& c)
{
    return c.bottom - c.top;
}

// The eight ways of making two overlapping cells meet (X and Y as the
// decision names them).
void applyOverlapAction(int action, PageGridCell& x, PageGridCell& y)
{
    float m;
    switch (action) {
    case 0:
        // Cases 0 to 3 share the overlap equally, so both cells end on the same line. With y from
        // 0 to 12 and x from 10 to 20, m is 1 and both edges become 11.
        m = (y.right - x.left) / 2;
        y.right -= m;
        x.left += m;
        break;
    case 1:
        m = (x.right - y.left) / 2;
        x.right -= m;
        y.left += m;
        break;
    case 2:
        m = (y.bottom - x.top) / 2;
        y.bottom -= m;
        x.top += m;
        break;
    case 3:
        m = (x.bottom - y.top) / 2;
        x.bottom -= m;
        y.top += m;
        break;
    case 4:
        if (y.left - x.left > gridCellWidth(x)) {
            y.right = x.left;
        } else {
            m = gridCellWidth(x) / 2;
            y.right = x.left + m;
            x.left += m;
        }
        break;
    case 5:
        // If y reaches beyond x by more than x's width, y keeps only that part and x stays whole;
        // otherwise they meet in the middle of x. With x 10 to 20, a y of 0 to 50 becomes 20 to
        // 50. A y of 0 to 25 becomes 15 to 25 and x shrinks to 10 to 15.
        if (y.right - x.right > gridCellWidth(x)) {
            y.left = x.right;
        } else {
            m = gridCellWidth(x) / 2;
            y.left = x.right - m;
            x.right -= m;
        }
        break;
    case 6:
        if (y.top - x.top > gridCellHeight(x)) {
            y.bottom = x.top;
        } else {
            m = gridCellHeight(x) / 2;
            y.bottom = x.top + m;
            x.top += m;
        }
        break;
    case 7:
        // The same rule as case 5, applied downwards: y keeps what lies below x when that is
        // taller than x, or else x is halved and y starts at its middle.
        if (y.bottom - x.bottom > gridCellHeight(x)) {
            y.top = x.bottom;
        } else {
            m = gridCellHeight(x) / 2;
            y.top = x.bottom - m;
            x.bottom -= m;
        }
        break;
    default: break;
    }
}

// Grid coordinates run right and down from the crop box's top-left corner, while page coordinates
// run up. With a crop top of 800, a grid y of 100 is 700 on the page, so y0, the smaller value,
// gives the rectangle's top.
OLKRect gridRectToPage(const OLKRect& crop, float x0, float y0, float x1, float y1)
{
    OLKRect r;
    r.top = crop.top - y0;
    r.left = crop.left + x0;
    r.bottom = crop.top - y1;
    r.right = crop.left + x1;
    return r;
}

// The table of the area as the callers find it: the page analysed, then its
// largest table in the area. NULL without one (failed: the error recorded).
TableItem* pageTableOfArea(OLKPage* page, const OLKZoneRect* area, int* failed)
{
    *failed = 0;
    if (olkPageEnsureAnalysed(page)) {
        *failed = olkErrorOr(OLK_E_NOT_AVAILABLE);
        return nullptr;
    }
    OLKRect rect;
    olkRectFromZoneRect(&rect, area);
    return olkPageLargestTableIn(page, &rect);
}

// The rows and cells of the grid (tableBuildGrid). 0 or the code.
int fillPageGrid(OLKPage* page, TableItem* table, const std::vector<PageGridCell>& cells,
    const std::vector<float>& xs, const std::vector<float>& ys, long cellLimit)
{
    const OLKRect crop = page->cropBox;
    const int columns = static_cast<int>(xs.size()) - 1;
    // For each column, how many further rows are still covered by a cell placed higher up; 0 means
    // the column is free in the row being built.
    std::vector<int32_t> spans(xs.size(), 0);
    // Per column, the grid cell that holds it in the row being built, and
    // the cell spanning down over it from a row above.
    std::vector<TableCell*> holder(std::max(columns, 1), nullptr);
    std::vector<TableCell*> spanning(std::max(columns, 1), nullptr);
    // A page of a few thousand scattered items could ask for millions of
    // empty cells: past this many the page is too complex for one table.
    long budget = cellLimit;
    auto addCell = [&](TableRow* row, int colSpan, int rowSpan, const OLKRect& r) -> TableCell* {
        // Every grid cell counts, the empty ones and those of the first row included. A limit of
        // 10 lets ten cells through and fails on the eleventh.
        if (--budget < 0) {
            OLK_SET_ERROR(OLK_E_RANGE, "Page too complex for a page table");
            return nullptr;
        }
        return addTableCell(row, colSpan, rowSpan, &r, 0, 0);
    };
    auto failed = []() { return olkErrorOr(OLK_E_OUT_OF_MEMORY); };

    // The first row has no height and holds one cell per column, so every column exists on its own
    // even where later rows only span it. It also fills holder, which placeStray needs before any
    // item has been placed.
    TableRow* row = addTableRow(table);
    if (!row)
        return failed();
    for (int i = 0; i < columns; i++)
        if (!(holder[i] = addCell(row, 1, 1, gridRectToPage(crop, xs[i], 0, xs[i + 1], 0))))
            return failed();

    // The walk takes the cells strictly in order, each one once, so they must arrive sorted by top
    // and then by left.
    size_t next = 0;
    // A cell the walk passed by goes into the grid cell over its top-left
    // corner, so that no item is lost.
    auto placeStray = [&](const PageGridCell& c) {
        int column = static_cast<int>(std::upper_bound(xs.begin(), xs.end(), c.left) - xs.begin()) - 1;
        column = std::min(std::max(column, 0), std::max(columns - 1, 0));
        if (columns > 0 && holder[column])
            addItemToCell(holder[column], c.item);
    };
    // Each pair of neighbouring y lines makes one table row. Within it, c is the first column not
    // yet dealt with, and each turn of the inner loop handles an empty stretch, a stretch covered
    // from above, or a new cell.
    for (int j = 0; j + 1 < static_cast<int>(ys.size()); j++) {
        if (!(row = addTableRow(table)))
            return failed();
        int c = 0;
        while (c < columns) {
            // A cell of this row whose corner the walk has passed (it
            // overlaps one placed before) is not waited for.
            while (next < cells.size() && cells[next].top == ys[j] && cells[next].left < xs[c])
                placeStray(cells[next++]);
            // Moves k to the next column that is covered from above or where the next cell starts.
            // The free columns passed on the way become one empty cell: from c = 1 to k = 4 it
            // spans three columns.
            int k = c;
            for (; k < columns; k++) {
                if (spans[k] != 0)
                    break;
                if (next < cells.size() && cells[next].top == ys[j] && cells[next].left == xs[k])
                    break;
            }
            if (k > c) {
                TableCell* empty
                    = addCell(row, k - c, 1, gridRectToPage(crop, xs[c], ys[j], xs[k], ys[j + 1]));
                if (!empty)
                    return failed();
                for (int m = c; m < k; m++)
                    holder[m] = empty;
                c = k;
            }
            if (k >= columns)
                break;
            if (spans[k] != 0) {
                // These columns belong to cells of earlier rows, so no cell is added; each column
                // just uses up one row of its span. The holder is set again so that a stray item
                // landing here joins the spanning cell.
                int m = k;
                for (; m < columns && spans[m] != 0; m++) {
                    spans[m]--;
                    holder[m] = spanning[m];
                }
                c = m;
                continue;
            }
            // Only a cell starting exactly at this row and column can have stopped the search at
            // this point, so next is a valid index.
            const PageGridCell& cell = cells[next++];
            // A cell whose edges collapsed still takes one column and row.
            int colEnd = std::min(std::max(gridValueIndex(xs, cell.right), k + 1), columns);
            int rowEnd = std::max(gridValueIndex(ys, cell.bottom), j + 1);
            int colSpan = colEnd - k, rowSpan = rowEnd - j;
            TableCell* placed
                = addCell(row, colSpan, rowSpan, gridRectToPage(crop, xs[k], ys[j], xs[colEnd], ys[rowEnd]));
            if (!placed)
                return failed();
            addItemToCell(placed, cell.item);
            for (int m = k; m < colEnd; m++) {
                holder[m] = placed;
                // This row is already used, so only the remaining rows are noted: a span of 3
                // stores 2, and the column is free again three rows down.
                if (rowSpan > 1) {
                    spans[m] = rowSpan - 1;
                    spanning[m] = placed;
                }
            }
            c = colEnd;
        }
        // Cells of this row that the walk never reached, for example because a spanning cell
        // covers their corner, have to go before the next row starts. One left at next would never
        // match a later line and would hold up all the cells behind it.
        while (next < cells.size() && cells[next].top <= ys[j])
            placeStray(cells[next++]);
    }
    // A cell whose top is the last line has no row to start in, so it goes into whatever cell held
    // its column last.
    while (next < cells.size())
        placeStray(cells[next++]);
    return 0;
}

// A table that could not be built: its items leave its cells, it leaves the
// page's list and is freed.
void discardPageTable(OLKPage* page, TableItem* table)
{
    // The items outlive the table, so their links to its cells and the in-cell mark are cleared;
    // otherwise they would point into freed memory. The next item is read before its link is cut.
    for (TableRow* row = table->firstRow; row; row = row->next)
        for (TableCell* cell = row->firstCell; cell; cell = cell->next)
            for (DItem* item = cell->firstItem; item;) {
                DItem* after = item->next;
                item->next = nullptr;
                item->cell = nullptr;
                item->flags &= ~DITEM_IN_CELL;
                item = after;
            }
    // Walking the links rather than the tables lets the first entry and a later one be removed in
    // the same way. This comes before the free, so that the page's list never holds a dead table.
    for (TableItem** link = &page->tables; *link; link = &(*link)->nextTable)
        if (*link == table) {
            *link = table->nextTable;
            break;
        }
    ditemFree(table);
}

} // namespace

// Turns galleys and then pictures into cells measured from the crop box's top-left corner. Null
// entries are skipped and null arrays are accepted; a result of 0 with no cells means there was
// nothing to lay out.
int tableBuildCells(OLKPage* page, GalleyItem** galleys, int galleyCount, PictureInfo** pictures,
    int pictureCount, std::vector<PageGridCell>& cells)
{
    cells.clear();
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "tableBuildCells");
    const OLKRect crop = page->cropBox;
    auto add = [&](DItem* item) {
        // An item without a finite place has no edges for the grid.
        if (!item || !pageTableFiniteItem(item))
            return;
        PageGridCell c;
        c.item = item;
        // Dropping the fractions makes edges that differ by less than a point fall on one line in
        // most cases, which keeps the grid small. With a crop top of 800, item tops of 700.6 and
        // 700.2 both give 99.
        c.top = std::trunc(crop.top - item->rect.top);
        c.bottom = std::trunc(crop.top - item->rect.bottom);
        c.left = std::trunc(item->rect.left - crop.left);
        c.right = std::trunc(item->rect.right - crop.left);
        // Truncation can close up a thin item, such as one from 99.4 to 99.8. It gets one unit of
        // size so that its two edges remain separate grid lines.
        if (c.bottom == c.top)
            c.bottom += 1;
        if (c.right == c.left)
            c.right += 1;
        cells.push_back(c);
    };
    try {
        cells.reserve(static_cast<size_t>(std::max(galleyCount, 0)) + std::max(pictureCount, 0));
        for (int i = 0; galleys && i < galleyCount; i++)
            add(galleys[i]);
        for (int i = 0; pictures && i < pictureCount; i++) {
            PictureInfo* p = pictures[i];
            // Pictures without width or height are left out, whereas a galley that flat is widened
            // to one unit by add.
            if (p && p->rect.top != p->rect.bottom && p->rect.left != p->rect.right)
                add(p);
        }
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Table Build Cells");
    }
    return 0;
}

// Changes both cells in place so that they meet instead of overlapping. It first finds which sides
// of a run through b, then picks the cut from that pattern. The cells must have top no greater
// than bottom and left no greater than right.
void tableFixOverlap(PageGridCell* pa, PageGridCell* pb)
{
    if (!pa || !pb)
        return;
    PageGridCell& a = *pa;
    PageGridCell& b = *pb;
    // Testing a's corners alone misses an a that is wider or taller than b: its edge can cross b
    // while both corners lie outside. These two flags cover that case.
    const bool spansH = a.left <= b.left && b.right <= a.right;
    const bool spansV = a.top <= b.top && b.bottom <= a.bottom;
    const bool top = gridCornerIn(b, a.left, a.top) || gridCornerIn(b, a.right, a.top)
        || (spansH && b.top <= a.top && a.top <= b.bottom);
    const bool bottom = gridCornerIn(b, a.left, a.bottom) || gridCornerIn(b, a.right, a.bottom)
        || (spansH && b.top <= a.bottom && a.bottom <= b.bottom);
    const bool left = gridCornerIn(b, a.left, a.top) || gridCornerIn(b, a.left, a.bottom)
        || (spansV && b.left <= a.left && a.left <= b.right);
    const bool right = gridCornerIn(b, a.right, a.top) || gridCornerIn(b, a.right, a.bottom)
        || (spansV && b.left <= a.right && a.right <= b.right);

    if ((spansH && spansV) || (top && bottom && left && right)) {
        // One holds the other: the smallest of the four overlaps is cut.
        bool aInB = gridCornerIn(b, a.left, a.top);
        PageGridCell& p = aInB ? b : a;
        PageGridCell& q = aInB ? a : b;
        // Each distance is the depth of the strip p would lose if it were cut on that side of q.
        // The smallest wins, and on a tie the cuts above and below come first. Two equal cells of
        // 10 by 4 get action 7, which leaves one the rows 0 to 2 and the other 2 to 4.
        float d1 = q.right - p.left, d2 = q.bottom - p.top, d3 = p.right - q.left, d4 = p.bottom - q.top;
        int action = d2 <= d1 && d2 <= d3 && d2 <= d4 ? 7
            : d4 <= d1 && d4 <= d2 && d4 <= d3        ? 6
            : d1 <= d2 && d1 <= d3 && d1 <= d4        ? 5
                                                      : 4;
        applyOverlapAction(action, q, p);
        return;
    }
    // With one corner inside, the cut goes across the smaller overlap. For a at 10 to 30 by 8 to
    // 20 and b at 0 to 16 by 0 to 10, the overlap is 6 wide and 2 high, so action 2 makes them
    // meet at y = 9. When a runs right through b, b loses its smaller side.
    int action = -1;
    if (top && bottom && left && !right)
        action = 0;
    else if (top && bottom && right && !left)
        action = 1;
    else if (top && bottom)
        action = a.top - b.top <= b.bottom - a.bottom ? 7 : 6;
    else if (left && right && !top && !bottom)
        action = a.left - b.left <= b.right - a.right ? 5 : 4;
    else if (top && left == right)
        action = 2;
    else if (bottom && left == right)
        action = 3;
    else if (top && left)
        action = b.right - a.left > b.bottom - a.top ? 2 : 0;
    else if (bottom && left)
        action = b.right - a.left > a.bottom - b.top ? 3 : 0;
    else if (top && right)
        action = a.right - b.left > b.bottom - a.top ? 2 : 1;
    else if (bottom && right)
        action = a.right - b.left > a.bottom - b.top ? 3 : 1;
    else if (left)
        action = 0;
    else if (right)
        action = 1;
    // No side of a in b means that the cells are apart, and both stay as they are.
    if (action >= 0)
        applyOverlapAction(action, a, b);
}

int tableCellCoords(const std::vector<PageGridCell>& cells, std::vector<float>& xs, std::vector<float>& ys)
{
    try {
        xs.assign(1, 0.0f);
        ys.assign(1, 0.0f);
        xs.reserve(cells.size() * 2 + 1);
        ys.reserve(cells.size() * 2 + 1);
        for (const PageGridCell& c : cells) {
            xs.push_back(c.left);
            xs.push_back(c.right);
            ys.push_back(c.top);
            ys.push_back(c.bottom);
        }
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Table Cells X coords");
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    return 0;
}

// Expects cells sorted by top and then left, and lines collected from those same cells in their
// present state. On failure it returns NULL and the page keeps no half-built table.
TableItem* tableBuildGrid(OLKPage* page, const std::vector<PageGridCell>& cells, const std::vector<float>& xs,
    const std::vector<float>& ys, long cellLimit)
{
    if (!page || xs.empty() || ys.empty()) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "tableBuildGrid");
        return nullptr;
    }
    TableItem* table = createTable(page, 0);
    if (!table)
        return nullptr;
    int rc = 0;
    try {
        rc = fillPageGrid(page, table, cells, xs, ys, cellLimit);
    } catch (const std::bad_alloc&) {
        rc = OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "Table Row spans");
    }
    if (rc) {
        discardPageTable(page, table);
        return nullptr;
    }
    computeTableBounds(table);
    return table;
}

int buildPageGridTable(
    OLKPage* page, GalleyItem** galleys, int galleyCount, PictureInfo** pictures, int pictureCount)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageBuildTable");
    std::vector<PageGridCell> cells;
    if (int rc = tableBuildCells(page, galleys, galleyCount, pictures, pictureCount, cells))
        return rc;
    if (cells.empty())
        return 0;
    // Each pair is handled once, in list order, and later pairs see the edges that earlier ones
    // moved. An overlap can therefore come back; fillPageGrid copes by placing such cells as
    // strays.
    for (size_t i = 0; i < cells.size(); i++)
        for (size_t j = i + 1; j < cells.size(); j++)
            tableFixOverlap(&cells[i], &cells[j]);
    std::vector<float> xs, ys;
    // Lines are collected and cells sorted only now, because the overlap pass changes the very
    // edges that both steps use.
    if (int rc = tableCellCoords(cells, xs, ys))
        return rc;
    // The stable sort keeps cells with the same corner in the order they were added, galleys
    // before pictures.
    std::stable_sort(cells.begin(), cells.end(), [](const PageGridCell& a, const PageGridCell& b) {
        return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return tableBuildGrid(page, cells, xs, ys) ? 0 : olkErrorOr(OLK_E_OUT_OF_MEMORY);
}

int olkPageBuildTable(OLKPage* page, int withPictures)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageBuildTable");
    if (olkPageFeatures(page) & OLK_FEATURE_TAB_TABLE) {
        if (int rc = olkPageEnsureAnalysed(page))
            return rc;
        return buildTabTable(page, withPictures);
    }
    // A NULL galley list can mean either an empty page or a failure, and only the error slot tells
    // them apart, so an old error must not remain in it.
    olkClearError();
    int galleyCount = 0, pictureCount = 0;
    GalleyItem** galleys = olkPageGetGalleys(page, 0, &galleyCount);
    if (!galleys && olkGetError())
        return olkGetError();
    PictureInfo** pictures = nullptr;
    if (withPictures) {
        pictures = olkPageGetImages(page, 0, &pictureCount, nullptr);
        // Unlike the galleys, the pictures report failure through a negative count.
        if (pictureCount < 0) {
            std::free(galleys);
            return olkErrorOr(OLK_E_OUT_OF_MEMORY);
        }
    }
    int rc = 0;
    if (galleyCount > 0 || pictureCount > 0)
        rc = buildPageGridTable(page, galleys, galleyCount, pictures, pictureCount);
    // Only the two arrays are released; the items in them are now in the table's cells.
    std::free(galleys);
    std::free(pictures);
    return rc;
}

int olkPageAnalyseTables(OLKPage* page)
{
    if (!page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageAnalyseTables");
    if (int rc = olkPageEnsureAnalysed(page))
        return rc;
    return tablesFromStructures(page);
}

// Compares how much of each table lies inside the area, not the tables' full sizes, and the
// earliest wins a tie. The step limit ends the walk should the list run in a circle.
TableItem* olkPageLargestTableIn(OLKPage* page, const OLKRect* area)
{
    if (!page || !area)
        return nullptr;
    // Each side as a whole number of points, so that the comparison is exact.
    auto side = [](float a, float b) -> uint64_t {
        // With each side capped at 32 bits, the product of two always fits in 64. Sides that are
        // not finite count as 0.
        double d = std::fabs(static_cast<double>(a) - b);
        return std::isfinite(d) ? static_cast<uint64_t>(std::min<double>(d, UINT32_MAX)) : 0;
    };
    TableItem* best = nullptr;
    uint64_t bestArea = 0;
    int steps = 0;
    for (TableItem* t = page->tables; t && steps < (1 << 20); t = t->nextTable, steps++) {
        OLKRect inside;
        if (!rectIntersection(&inside, &t->rect, area))
            continue;
        uint64_t a = side(inside.top, inside.bottom) * side(inside.right, inside.left);
        // The first table that meets the area is taken even if its overlap rounds down to 0, so a
        // very thin one can still be found.
        if (!best || a > bestArea) {
            best = t;
            bestArea = a;
        }
    }
    return best;
}

IChar* olkPageTableOutput(OLKPage* page, const OLKZoneRect* area, OLKStyle* style, int* length)
{
    if (length)
        *length = 0;
    if (!page || !area || !style) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageTableOutput");
        return nullptr;
    }
    // NULL is also the answer when the area has no table, so an earlier call's error must not be
    // mistaken for a failure of this one.
    olkClearError();
    int failed = 0;
    TableItem* table = pageTableOfArea(page, area, &failed);
    if (!table)
        return nullptr;
    Runway* engine = olkPageEngine(page);
    OLKDoc* doc = page->doc;
    if (!engine || !doc) {
        OLK_SET_ERROR(OLK_E_NOT_READY, "olkPageTableOutput");
        return nullptr;
    }
    runwaySetCurrentDoc(engine, doc);
    doc->currentPage = page->pageIndex;
    // A table written before is written again in full.
    table->output = 0;
    return olkOutputCapture(
        engine, "olkPageTableOutput", [&] { return olkDItemOutput(table, style, 0); }, length);
}

// A count of -1 means failure, and 0 with NULL means no table or no pictures in it. Otherwise the
// result is a new array whose entries point to the page's own items.
PictureInfo** olkPageTableGetImages(OLKPage* page, const OLKZoneRect* area, int* count)
{
    if (count)
        *count = 0;
    if (!page || !area || !count)
        return nullptr;
    int failed = 0;
    TableItem* table = pageTableOfArea(page, area, &failed);
    if (failed) {
        *count = -1;
        return nullptr;
    }
    if (!table)
        return nullptr;
    std::vector<PictureInfo*> found;
    try {
        // The counter runs on across all cells, so it limits the total number of items visited and
        // stops an item chain that loops.
        int steps = 0;
        for (TableRow* row = table->firstRow; row && steps < (1 << 22); row = row->next)
            for (TableCell* cell = row->firstCell; cell && steps < (1 << 22); cell = cell->next)
                for (DItem* item = cell->firstItem; item && steps < (1 << 22); item = item->next, steps++)
                    if (item->kind == DITEM_PICTURE)
                        found.push_back(static_cast<PictureInfo*>(item));
    } catch (const std::bad_alloc&) {
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Not enough memory for image array");
        *count = -1;
        return nullptr;
    }
    if (found.empty()) {
        olkClearError();
        return nullptr;
    }
    auto** out
        = static_cast<PictureInfo**>(olkcallocArray(found.size(), sizeof(PictureInfo*), "olkPageGetImages"));
    if (!out) {
        olkClearError();
        OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Not enough memory for image array");
        *count = -1;
        return nullptr;
    }
    std::copy(found.begin(), found.end(), out);
    *count = static_cast<int>(found.size());
    return out;
}
