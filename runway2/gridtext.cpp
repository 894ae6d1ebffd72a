// Gridded text: the lines of an area laid on a grid of character cells.
#include "runway2/gridtext.h"

#include "global/core/diag.h"
#include "global/files/olknozzle.h"
#include "global/files/olkprogress.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/utils.h"
#include "runway2/entity.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/markup.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/wordlist.h"
#include "runway2/zoneoutput.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// A leading or trailing space of a gridded line: it takes no cell and
// writes nothing.
constexpr IChar kGridBlank = 0xFFFA;

// Sums the elements left off over every grid written on this thread until gridResetDroppedCount is
// called; grid->dropped counts those of a single grid.
thread_local int tGridDropped = 0;

// The usable length of the line's text: textLength clamped to 0..LINE_MAX_TEXT - 1, cut at the
// first zero unit. A textLength of 12 with a zero at index 5 gives 5.
int gridLineUnits(const AnalysisLine* line)
{
    int n = std::min<int>(std::max<int>(line->textLength, 0), LINE_MAX_TEXT - 1);
    for (int i = 0; i < n; i++)
        if (!line->text[i])
            return i;
    return n;
}

// Leading and trailing spaces become U+FFFA, so that they neither take a
// cell nor reach the output.
void gridBlankEdgeSpaces(AnalysisLine* line)
{
    // The text of the page's own line is changed in place. Replacing a space by a non-zero unit
    // leaves n valid for both loops, and a second pass over the same line changes nothing. In a
    // line of spaces only, the first loop blanks them all and the second stops at once.
    int n = gridLineUnits(line);
    for (int i = 0; i < n && line->text[i] == 0x20; i++)
        line->text[i] = kGridBlank;
    for (int i = n - 1; i >= 0 && line->text[i] == 0x20; i--)
        line->text[i] = kGridBlank;
}

// The number of cells the line takes. Inner spaces count, edge spaces only drop out once
// gridBlankEdgeSpaces has replaced them, so that call has to come first.
int gridCharCount(const AnalysisLine* line)
{
    int n = gridLineUnits(line);
    int count = 0;
    for (int i = 0; i < n; i++)
        if (line->text[i] != kGridBlank && line->text[i] != LINE_WORD_BREAK)
            count++;
    return count;
}

// Whether the line's quad bounds lie more than 65 % inside the area.
bool gridMostlyInside(const OLKRect& bounds, const OLKRect& area)
{
    double lineArea = (static_cast<double>(bounds.top) - bounds.bottom)
        * (static_cast<double>(bounds.right) - bounds.left);
    // Written as a negated comparison so that a NaN area is refused along with zero and negative
    // ones, before it is used as a divisor.
    if (!(lineArea > 0) || !std::isfinite(lineArea))
        return false;
    OLKRect inside;
    if (!rectIntersection(&inside, &bounds, &area))
        return false;
    double insideArea = (static_cast<double>(inside.top) - inside.bottom)
        * (static_cast<double>(inside.right) - inside.left);
    return 100.0 / lineArea * insideArea > 65.0;
}

// Visits the lines of all runs on the page, not just those in the area; callers filter with
// gridMostlyInside. The visiting order becomes the order of grid->elements, which decides who sets
// a band or left edge and who gets a contested cell. The run limit ends a list that has become a
// ring.
template <typename Fn> void forEachGridAreaLine(OLKPage* page, Fn&& fn)
{
    int runs = 0;
    for (DItem* run = page->paraInfos; run && runs < GALLEY_WALK_LIMIT; run = run->next, runs++)
        if (run->firstLine)
            forEachLineOfRun(run, fn, GALLEY_WALK_LIMIT);
}

// May return null, which gridStepProgress accepts, so stages need no check of their own.
OLKProgress* gridProgress(const GriddedText* grid)
{
    Runway* engine = grid->page ? olkPageEngine(grid->page) : nullptr;
    return engine ? runwayGetProgress(engine) : nullptr;
}

// One call per item: count calls add up to the stage's share. A share of 0.2 over 50 elements
// steps 0.004 each time.
void gridStepProgress(OLKProgress* progress, float share, size_t count)
{
    if (progress && count > 0)
        olkProgressStep(progress, share / static_cast<float>(count));
}

// A count of grid lines (a gap divided by the line height), truncated; none
// for a count that is not positive or a height of 0.
int gridLineEndCount(double gap, double height)
{
    // A gap of 30 at height 12 gives 2. A NaN quotient fails the test for n > 0 and gives 0, and
    // the cap is applied while n is still a double, so the cast to int stays in range.
    if (!(height != 0) || !std::isfinite(height))
        return 0;
    double n = std::trunc(gap / height);
    if (!(n > 0))
        return 0;
    return static_cast<int>(std::min<double>(n, GRID_MAX_LINE_ENDS));
}

// count copies of a unit in one write: line ends through the style's
// output map, spaces as they are.
int gridEmitRepeated(OLKDoc* doc, OutputMap* map, IChar unit, int count)
{
    // This test must come before the cast to size_t, which would turn a negative count into a huge
    // length.
    if (count <= 0)
        return 0;
    std::u16string text(static_cast<size_t>(count), static_cast<char16_t>(unit));
    return olkEmit(text.c_str(), map, doc, map ? 1 : 0);
}

int gridEmitLineEnds(OLKDoc* doc, OLKStyle* style, int count)
{
    return gridEmitRepeated(doc, style->outputMap, '\n', count);
}

int gridEmitSpaces(OLKDoc* doc, int count)
{
    return gridEmitRepeated(doc, nullptr, ' ', count);
}

} // namespace

int gridDroppedCount()
{
    return tGridDropped;
}

void gridResetDroppedCount()
{
    tGridDropped = 0;
}

namespace {

// A point turned clockwise by quarter turns.
OLKPoint gridTurnPoint(OLKPoint p, int turn)
{
    // Text running up the page has direction (0, 1), which turn 1 makes (1, 0); turn 3 does the
    // same for (0, -1). The turn is about the origin, so turned coordinates may be negative and
    // only their differences matter.
    switch (turn & 3) {
    case 1: return OLKPoint {p.y, -p.x};
    case 2: return OLKPoint {-p.x, -p.y};
    case 3: return OLKPoint {-p.y, p.x};
    default: return p;
    }
}

OLKRect gridTurnRect(const OLKRect& r, int turn)
{
    if ((turn & 3) == 0)
        return r;
    // A turn changes which corner is lower left, so the sides are rebuilt by min and max. Left 10,
    // bottom 20, right 30, top 100 at turn 1 gives the points (20, -10) and (100, -30), hence left
    // 20, right 100, bottom -30, top -10.
    OLKPoint a = gridTurnPoint(OLKPoint {r.left, r.bottom}, turn);
    OLKPoint b = gridTurnPoint(OLKPoint {r.right, r.top}, turn);
    OLKRect out;
    out.left = std::min(a.x, b.x);
    out.right = std::max(a.x, b.x);
    out.bottom = std::min(a.y, b.y);
    out.top = std::max(a.y, b.y);
    return out;
}

// The quarter turn that brings most of the area's text (by characters) to
// run left to right: 1 for text running up the page, 2 upside down, 3 down.
int gridTextTurn(OLKPage* page, const OLKRect& area)
{
    long weight[4] = {0, 0, 0, 0};
    forEachGridAreaLine(page, [&](AnalysisLine* line) {
        if (!gridMostlyInside(lineBounds(line), area))
            return;
        float dx = line->quad.lr.x - line->quad.ll.x;
        float dy = line->quad.lr.y - line->quad.ll.y;
        // A line without a usable baseline has no direction and casts no vote.
        if (!std::isfinite(dx) || !std::isfinite(dy) || (dx == 0 && dy == 0))
            return;
        // The longer component of the baseline decides, and a tie counts as horizontal. A baseline
        // of dx 0, dy 40 votes for quarter 1.
        int quarter = std::fabs(dx) >= std::fabs(dy) ? (dx > 0 ? 0 : 2) : (dy > 0 ? 1 : 3);
        weight[quarter] += std::max(line->textLength, 1);
    });
    // The strict comparison gives ties to the lower quarter, and an area without votes stays
    // unturned.
    int best = 0;
    for (int q = 1; q < 4; q++)
        if (weight[q] > weight[best])
            best = q;
    return best;
}

} // namespace

// Fills grid->elements and measures the cell size. When elements are found, grid->area is replaced
// by its turned form at the end, so a second call on the same grid would start from the wrong
// rectangle. An area without lines returns 0 with no elements and the area left as it was.
int getElements(GriddedText* grid)
{
    if (!grid || !grid->page)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "getElements");
    OLKPage* page = grid->page;
    grid->elements.clear();
    grid->minHeight = 0;
    grid->charWidth = 0;
    grid->lineHeight = 0;
    char fontName[128] = {0};
    float fontSize = 0;
    areaDominantFont(page, &grid->area, fontName, &fontSize);

    // The turn has to be known before the second pass, because the rectangles stored there are
    // already in the turned frame. The inside tests of both passes still use page coordinates.
    grid->turn = gridTextTurn(page, grid->area);
    // The first pass only counts, so that the vector can be reserved once; the size check in the
    // second pass keeps push_back within that reserve.
    size_t count = 0;
    forEachGridAreaLine(page, [&](AnalysisLine* line) {
        if (gridMostlyInside(lineBounds(line), grid->area))
            count++;
    });
    if (count == 0)
        return 0;
    try {
        grid->elements.reserve(count);
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Gridded Text Elements");
    }
    OLKProgress* progress = gridProgress(grid);
    bool measured = false;
    bool haveHeight = false;
    forEachGridAreaLine(page, [&](AnalysisLine* line) {
        OLKRect bounds = lineBounds(line);
        if (grid->elements.size() >= count || !gridMostlyInside(bounds, grid->area))
            return;
        // Must precede gridCharCount below, or edge spaces would be counted as cells and make the
        // measured character width too small.
        gridBlankEdgeSpaces(line);
        GridElement e {};
        e.line = line;
        e.rect = gridTurnRect(bounds, grid->turn);
        // Left and right come from the first and last words where there are any, while top and
        // bottom stay those of the line. The word boxes are turned first, since "left" means left
        // in the text's frame.
        if (const WordRecord* first = firstWordOfLine(line))
            e.rect.left = gridTurnRect(first->bounds, grid->turn).left;
        if (const WordRecord* last = lastWordOfLine(line))
            e.rect.right = gridTurnRect(last->bounds, grid->turn).right;
        e.count = gridCharCount(line);
        // A line whose words have no finite place cannot stand on the grid.
        if (!rectIsFinite(&e.rect))
            return;
        grid->elements.push_back(e);
        float height = e.rect.top - e.rect.bottom;
        // minHeight starts at 0, which no ordinary height would undercut, so haveHeight lets the
        // first element set it. All elements count here, whatever their font.
        if (!haveHeight || height < grid->minHeight)
            grid->minHeight = height;
        haveHeight = true;
        // Only lines whose baseline is level in the turned frame are measured, since a slanted
        // line's box is taller than its text. Slanted lines still get a place on the grid.
        bool level = std::fabs(gridTurnPoint(line->quad.ll, grid->turn).y
                         - gridTurnPoint(line->quad.lr, grid->turn).y)
            < 0.0005f;
        if (line->startFontSize == fontSize && std::strcmp(line->startFontName, fontName) == 0 && level) {
            if (e.count > 1) {
                // The smallest average width wins: 120 wide with 20 characters gives 6, another
                // line of 110 with 20 gives 5.5, and 5.5 is kept. A narrow cell gives more cells
                // per line and so fewer clashes.
                float width = (e.rect.right - e.rect.left) / static_cast<float>(e.count);
                // A line whose last word ends left of its first word's start
                // has no width to measure.
                if (width > 0 && (!measured || width < grid->charWidth)) {
                    grid->charWidth = width;
                    measured = true;
                }
            }
            // Each matching line overwrites this, so the last one in visiting order sets the line
            // height.
            grid->lineHeight = height;
            gridStepProgress(progress, grid->stageShare, count);
        }
    });
    // From here on the grid works in the text's frame.
    grid->area = gridTurnRect(grid->area, grid->turn);
    return 0;
}

// Settles the cell width and the number of cells per line. It belongs after getElements, which
// measures, and before setLeftEdges and assignElementsToLines, which use both results.
void applyGridCharWidth(GriddedText* grid)
{
    if (!grid)
        return;
    float width = grid->charWidth;
    if (!std::isfinite(width) || width < 0)
        width = 0;
    Runway* engine = grid->page ? olkPageEngine(grid->page) : nullptr;
    if (engine) {
        // The cached width belongs to one document: another one's page
        // starts it afresh.
        if (engine->gridCharWidthDoc != grid->page->doc) {
            engine->gridCharWidthDoc = nullptr;
            engine->gridCharWidth = 0;
        }
        // With 5 cached, a page measuring 6 differs by 100 - 83.3 = 16.7 and takes 5; one
        // measuring 6.5 differs by 23.1, keeps 6.5 and puts it in the cache.
        float cached = engine->gridCharWidth;
        // Pages of one document whose widths differ by less than a fifth
        // keep the first width, so that their columns line up alike.
        if (cached != 0 && width != 0 && std::fabs(100.0 - 100.0 / width * cached) < 20.0) {
            width = cached;
        } else {
            engine->gridCharWidthDoc = grid->page->doc;
            engine->gridCharWidth = width;
        }
    }
    // The defaults replace width and height together, even if a height was measured. They are not
    // cached: the engine holds 0 for such a page, so the next measured page sets its own width.
    if (width == 0) {
        width = GRID_DEFAULT_CHAR_WIDTH;
        grid->lineHeight = GRID_DEFAULT_LINE_HEIGHT;
    }
    grid->charWidth = width;
    // An area 500 wide with cells of 6 gives 83 + 1 = 84 cells. The next test turns NaN or a
    // negative count into 1, and the cap is applied before the narrowing cast.
    double cells = std::trunc(static_cast<double>(grid->area.right - grid->area.left) / width) + 1;
    if (!(cells >= 1))
        cells = 1;
    grid->cellsPerLine = static_cast<int32_t>(std::min<double>(cells, GRID_MAX_CELLS_PER_LINE));
}

void buildLineBands(GriddedText* grid)
{
    if (!grid)
        return;
    grid->bands.clear();
    OLKProgress* progress = gridProgress(grid);
    // A band reaches a third of the smallest line height either side of its first element's
    // centre. With minHeight 9, a centre at 700 makes the band 697 to 703; 702 falls into it, 704
    // starts a band of its own from 701 to 707. Bands may therefore overlap.
    float third = grid->minHeight / 3;
    for (const GridElement& e : grid->elements) {
        gridStepProgress(progress, grid->stageShare, grid->elements.size());
        float c = (e.rect.top + e.rect.bottom) / 2;
        bool held = std::any_of(grid->bands.begin(), grid->bands.end(),
            [c](const GridBand& b) { return b.bottom <= c && c <= b.top; });
        if (held)
            continue;
        try {
            grid->bands.push_back(GridBand {c + third, c - third, {}});
        } catch (const std::bad_alloc&) {
            // An element without a band is left off the grid.
        }
    }
    if (grid->bands.size() > 1) {
        // The bands are sorted by their tops only; their cells are filled later.
        std::vector<std::pair<float, float>> ranges;
        ranges.reserve(grid->bands.size());
        for (const GridBand& b : grid->bands)
            ranges.emplace_back(b.top, b.bottom);
        // Highest band first, because y grows upwards and writeGrid works down the page. Copying
        // back only top and bottom is enough while the slots are still empty, so sorting must
        // happen before assignElementsToLines.
        shell_sort(ranges.data(), ranges.size(), sizeof ranges[0], [](const void* a, const void* b) {
            float ta = static_cast<const std::pair<float, float>*>(a)->first;
            float tb = static_cast<const std::pair<float, float>*>(b)->first;
            return ta > tb ? -1 : ta < tb ? 1 : 0;
        });
        for (size_t i = 0; i < ranges.size(); i++) {
            grid->bands[i].top = ranges[i].first;
            grid->bands[i].bottom = ranges[i].second;
        }
    }
}

int setLeftEdges(GriddedText* grid)
{
    if (!grid)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "setLeftEdges");
    grid->leftEdges.clear();
    OLKProgress* progress = gridProgress(grid);
    // Lefts closer than half a cell to a known edge snap to it, so that columns start in one cell.
    // At width 6, 72 becomes an edge, 74.5 moves to 72, and 76 starts a new edge. The first edge
    // in reach is taken, not the nearest.
    float half = grid->charWidth / 2;
    for (GridElement& e : grid->elements) {
        gridStepProgress(progress, grid->stageShare, grid->elements.size());
        float left = e.rect.left;
        auto edge = std::find_if(grid->leftEdges.begin(), grid->leftEdges.end(),
            [left, half](float x) { return x - half < left && left < x + half; });
        if (edge != grid->leftEdges.end()) {
            e.rect.left = *edge;
            continue;
        }
        try {
            grid->leftEdges.push_back(left);
        } catch (const std::bad_alloc&) {
            return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Gridded output Left edges");
        }
    }
    return 0;
}

// Gives each element a band and a cell. The slots hold pointers into grid->elements, so that
// vector must not grow or be reordered from here until writeGrid is done.
int assignElementsToLines(GriddedText* grid)
{
    if (!grid)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "assignElementsToLines");
    OLKProgress* progress = gridProgress(grid);
    const int32_t cells = std::max<int32_t>(grid->cellsPerLine, 1);
    const double width = static_cast<double>(grid->area.right) - grid->area.left;
    for (GridElement& e : grid->elements) {
        gridStepProgress(progress, grid->stageShare, grid->elements.size());
        float c = (e.rect.top + e.rect.bottom) / 2;
        // Where bands overlap, the first match is the higher one, as they are sorted by now.
        auto band = std::find_if(grid->bands.begin(), grid->bands.end(),
            [c](const GridBand& b) { return b.bottom <= c && c <= b.top; });
        if (band == grid->bands.end())
            continue;
        // With 84 cells over a width of 500, an element 100 from the left lands at 16.8, so cell
        // 16. A width that is not positive puts all elements at cell 0 to begin with.
        double at = width > 0 ? std::trunc((e.rect.left - grid->area.left) * (cells / width)) : 0;
        // A line starting left of the area (it may still lie mostly inside)
        // takes the first cell; one past the end the last.
        int32_t cell = !(at > 0) ? 0 : at >= cells ? cells - 1 : static_cast<int32_t>(at);
        // Slots stay sorted by cell with no cell used twice; writeGrid relies on this for its
        // padding.
        std::vector<GridSlot>& slots = band->slots;
        auto pos = std::lower_bound(
            slots.begin(), slots.end(), cell, [](const GridSlot& s, int32_t c) { return s.cell < c; });
        // A taken cell sends the element to the first free cell right of it.
        while (pos != slots.end() && pos->cell == cell) {
            // Cell and position advance together, so the insertion keeps the order. With 4, 5 and
            // 7 taken, an element wanting 4 ends in 6, just before 7.
            cell++;
            ++pos;
        }
        if (cell >= cells) {
            OLK_LOG("Gridded Output Cell Clash: no free cell left in the band for a line at %.3f %.3f",
                static_cast<double>(e.rect.left), static_cast<double>(c));
            grid->dropped++;
            tGridDropped++;
            continue;
        }
        try {
            slots.insert(pos, GridSlot {cell, &e});
        } catch (const std::bad_alloc&) {
            return OLK_SET_ERROR_RAW(OLK_E_OUT_OF_MEMORY, "assignElementsToLines");
        }
    }
    return 0;
}

// Writes the bands from top to bottom, turning gaps into line ends and spaces. It overwrites the
// bands' ranges, so it has to be the last stage.
int writeGrid(GriddedText* grid, OLKStyle* style)
{
    if (!grid || !grid->page || !style)
        return OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "writeGrid");
    OLKPage* page = grid->page;
    OLKDoc* doc = page->doc;
    if (style->outputMap)
        if (int rc = olkOutputMapSetC(style->outputMap, kGridBlank, ""))
            return rc;
    // Until now the bands were narrow ranges for matching centres. Here each becomes one full text
    // line about the same centre: 697 to 703 with height 12 becomes 694 to 706, so the gaps
    // between bands can be counted in lines.
    const double h = grid->lineHeight;
    for (GridBand& band : grid->bands) {
        double c = (static_cast<double>(band.top) + band.bottom) / 2;
        band.top = static_cast<float>(c + h / 2);
        band.bottom = static_cast<float>(c - h / 2);
    }
    if (grid->bands.empty())
        return 0;
    OLKProgress* progress = gridProgress(grid);
    int rc = gridEmitLineEnds(
        doc, style, gridLineEndCount(static_cast<double>(grid->area.top) - grid->bands.front().top, h));
    for (size_t b = 0; b < grid->bands.size() && !rc; b++) {
        gridStepProgress(progress, grid->stageShare, grid->bands.size());
        const GridBand& band = grid->bands[b];
        if (band.slots.empty()) {
            rc = gridEmitSpaces(doc, grid->cellsPerLine);
        } else {
            // The cell number of the first slot is the indent of the row.
            rc = gridEmitSpaces(doc, band.slots.front().cell);
            for (size_t i = 0; i < band.slots.size() && !rc; i++) {
                const GridSlot& slot = band.slots[i];
                page->outputLine = slot.element->line;
                rc = olkLineRecordOutput(page, style, slot.element->line);
                // Character markups are closed after each element, before the padding, so that
                // they do not run on across the blanks.
                if (!rc)
                    rc = closeCharMarkups(doc, style, 0, 0, 0, 0, style->markupState.link, ENTITY_NONE, 0);
                // An element at cell 10 with 8 characters ends at 18: a next one at 24 gets 6
                // spaces, one at 15 gets the minimum of 1. In the second case it lands in column
                // 19, and the shift of 4 is not made up later in the row.
                int64_t end = static_cast<int64_t>(slot.cell) + std::max(slot.element->count, 0);
                // An element that starts where the one before still runs
                // (text set narrower than the measured character width) is
                // kept one blank apart, so that two words never run together.
                if (!rc && i + 1 < band.slots.size())
                    rc = gridEmitSpaces(
                        doc, static_cast<int>(std::max<int64_t>(band.slots[i + 1].cell - end, 1)));
            }
        }
        if (!rc)
            rc = gridEmitLineEnds(doc, style, 1);
        // One line end has closed the row already, so these are blank lines. A band ending at 694
        // and the next starting at 670 leave 24, which at height 12 gives two.
        if (!rc && b + 1 < grid->bands.size())
            rc = gridEmitLineEnds(
                doc, style, gridLineEndCount(static_cast<double>(band.bottom) - grid->bands[b + 1].top, h));
    }
    if (!rc)
        rc = gridEmitLineEnds(doc, style,
            gridLineEndCount(static_cast<double>(grid->bands.back().bottom) - grid->area.bottom, h));
    page->outputLine = nullptr;
    return rc;
}

// Works from the page's present analysis without starting one; olkPageGriddedText sees to that
// first. Its errors carry that function's name.
IChar* griddedTextOfResults(OLKPage* page, OLKStyle* style, const OLKRect* area, int* length)
{
    if (length)
        *length = 0;
    if (!page || !style || !area) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageGriddedText");
        return nullptr;
    }
    Runway* engine = olkPageEngine(page);
    OLKDoc* doc = page->doc;
    if (!engine || !doc) {
        OLK_SET_ERROR(OLK_E_NOT_READY, "olkPageGriddedText");
        return nullptr;
    }
    runwaySetCurrentDoc(engine, doc);
    runwaySetCurrentStyle(engine, style);
    doc->currentPage = page->pageIndex;
    page->outputRect = *area;
    page->outputLine = nullptr;

    // Run by olkOutputCapture, which gets the return code. The grid lives only inside this call,
    // and the catch covers allocations the stages leave unguarded, such as the padding strings and
    // the band ranges.
    auto write = [&]() -> int {
        int rc = 0;
        try {
            GriddedText grid;
            grid.page = page;
            grid.area = *area;
            // Five stages report progress, a fifth each: getElements, buildLineBands,
            // setLeftEdges, assignElementsToLines and writeGrid.
            grid.stageShare = page->progressShare / 5;
            // The page section is opened and closed even for an area without text; after an error
            // the closing part is not written.
            rc = olkOutputSection(doc, style, SECTION_PAGE, 1);
            if (!rc)
                rc = getElements(&grid);
            if (!rc && !grid.elements.empty()) {
                applyGridCharWidth(&grid);
                buildLineBands(&grid);
                rc = setLeftEdges(&grid);
                if (!rc)
                    rc = assignElementsToLines(&grid);
                if (!rc)
                    rc = writeGrid(&grid, style);
            }
            if (!rc) {
                page->outputRect = *area;
                rc = olkOutputSection(doc, style, SECTION_PAGE, 0);
            }
        } catch (const std::bad_alloc&) {
            rc = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "olkPageGriddedText");
        }
        return rc;
    };
    return olkOutputCapture(engine, "olkPageGriddedText", write, length);
}

IChar* olkPageGriddedText(OLKPage* page, OLKStyle* style, const OLKZoneRect* area, int* length)
{
    if (length)
        *length = 0;
    if (!page || !style) {
        OLK_SET_ERROR(OLK_E_INVALID_ARGUMENT, "olkPageGriddedText");
        return nullptr;
    }
    olkClearError();
    // Without an area the whole crop box is gridded.
    OLKRect rect = page->cropBox;
    if (area)
        olkRectFromZoneRect(&rect, area);
    if (olkPageEnsureAnalysed(page))
        return nullptr;
    return griddedTextOfResults(page, style, &rect, length);
}
