// Table analysis of the user's table boxes. The words of a box give the row
// bands; ruling lines drawn in the box, or the gaps between the words, give
// the column lines; a walk over bands and column positions then builds the
// grid, cell by cell, with spans where a line does not cross a row.
#include "runway2/tableanal.h"

#include "global/core/diag.h"
#include "global/core/olkmalloc.h"
#include "global/files/olkprogress.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "iptext.h"
#include "runway2/annot.h"
#include "runway2/ditem.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/tablegaps.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {
namespace tanal {

// Lines whose x differ by at most this much are one line.
const float kLineMergeDistance = 4.0f;
// Share of a word's area that must lie inside the box.
const float kWordInsideShare = 0.6f;
// A grid larger than this is refused as too complex (19): each cell becomes a
// zone, and a hostile page could otherwise ask for billions of them.
const int64_t kMaxGridCells = 1 << 20;
// Band look-ups of the row pass before a box is too complex.
const int64_t kMaxBandWork = 200000000;

void freeStructure(PageTableStructure* s)
{
    if (!s)
        return;
    std::free(s->cells);
    std::free(s);
}

OLKProgress* pageProgress(const OLKPage* page)
{
    Runway* engine = olkPageEngine(page);
    return engine ? runwayGetProgress(engine) : nullptr;
}

void stepProgress(const OLKPage* page, float amount)
{
    if (OLKProgress* progress = pageProgress(page); progress && amount > 0)
        olkProgressStep(progress, amount);
}

bool blankUnit(IChar c)
{
    return c == 0x20 || c == 0x09 || c == 0x0A || c == 0x0D || c == 0xA0 || (c >= 0x2000 && c <= 0x200B)
        || c == 0x3000 || c == 0xFEFF;
}

int textLength(const IChar* text)
{
    int n = 0;
    while (text && text[n])
        n++;
    return n;
}

bool blankText(const IChar* text)
{
    for (int i = 0; text && text[i]; i++)
        if (!blankUnit(text[i]))
            return false;
    return true;
}

bool editControlFont(const WordRecord* word)
{
    IPFont* font = word->font ? word->font : (word->vis ? ipTextGetFont(word->vis) : nullptr);
    if (!font)
        return false;
    char name[256] = "";
    ipFontGetName(font, name, sizeof name);
    return std::strcmp(name, "EditControl") == 0;
}

float rectWidth(const OLKRect& r)
{
    return r.right - r.left;
}

float rectHeight(const OLKRect& r)
{
    return r.top - r.bottom;
}

bool wordInBox(const OLKRect& bounds, const OLKRect& box)
{
    float area = rectWidth(bounds) * rectHeight(bounds);
    if (!(area > 0))
        return false;
    OLKRect cut;
    if (!rectIntersection(&cut, &bounds, &box))
        return false;
    return rectWidth(cut) * rectHeight(cut) > kWordInsideShare * area;
}

void joinRect(OLKRect* into, bool* any, const OLKRect& r)
{
    if (!*any) {
        *into = r;
        *any = true;
        return;
    }
    into->top = std::max(into->top, r.top);
    into->bottom = std::min(into->bottom, r.bottom);
    into->left = std::min(into->left, r.left);
    into->right = std::max(into->right, r.right);
}

// Step 1: the words of the box from the pages of its range.
int gatherBoxWords(TableInfo* info, const OLKRange* pages, std::vector<OLKPage*>* held)
{
    OLKPage* page = info->page;
    OLKDoc* doc = page->doc;
    std::vector<OLKPage*> sources;
    if (!pages || !doc) {
        sources.push_back(page);
    } else {
        int pageCount = static_cast<int>(doc->pageCount);
        for (int p = 0; p < pageCount; p++) {
            if (!olkRangeContains(p, pageCount, pages))
                continue;
            if (p == page->pageIndex) {
                sources.push_back(page);
                continue;
            }
            OLKPage* other = olkDocGetPage(doc, p);
            if (!other)
                return olkErrorOr(OLK_E_OUT_OF_MEMORY);
            held->push_back(other);
            if (!other->words)
                if (int rc = buildWordList(other, 0))
                    return rc;
            sources.push_back(other);
        }
    }
    double widths = 0;
    int64_t units = 0;
    bool any = false;
    for (OLKPage* source : sources) {
        for (uint32_t i = 0; source->words && i < source->wordCount; i++) {
            const WordRecord* word = &source->words[i];
            OLKRect bounds = rectNormalised(&word->bounds);
            if (!rectIsFinite(&bounds) || !wordInBox(bounds, info->box) || blankText(word->text)
                || editControlFont(word))
                continue;
            info->words.push_back(TableWord {word, bounds, 0, 0});
            float height = rectHeight(bounds);
            if (!any || height < info->minWordHeight)
                info->minWordHeight = height;
            joinRect(&info->wordBounds, &any, bounds);
            widths += rectWidth(bounds);
            units += textLength(word->text);
        }
    }
    // Whole width units per text unit; a width that does not fit stays 0.
    info->charWidth = 0;
    if (units > 0 && widths >= 0 && widths < 4294967296.0)
        info->charWidth = static_cast<float>(static_cast<uint32_t>(widths) / static_cast<uint64_t>(units));
    return 0;
}

bool bandHolds(const TableBand& band, float c)
{
    return band.bottom <= c && c <= band.top;
}

float centreY(const OLKRect& r)
{
    return (r.top + r.bottom) / 2;
}

// Step 2: row bands from the words' centres, and each word's band.
int buildBands(TableInfo* info)
{
    // Each word looks through the bands made before it: a box of many
    // words on as many rows would cost their square, so the work has a
    // bound, past which the table is too complex.
    int64_t work = 0;
    float h = info->minWordHeight / 2;
    for (const TableWord& w : info->words) {
        float c = centreY(w.bounds);
        bool found = false;
        for (TableBand& band : info->bands) {
            ++work;
            if (!bandHolds(band, c))
                continue;
            band.top = std::max(band.top, c + h);
            band.bottom = std::min(band.bottom, c - h);
            found = true;
            break;
        }
        if (!found)
            info->bands.push_back(TableBand {c + h, c - h});
        if (work > kMaxBandWork)
            return OLK_SET_ERROR(OLK_E_RANGE, "Table too complex");
    }
    std::stable_sort(info->bands.begin(), info->bands.end(),
        [](const TableBand& a, const TableBand& b) { return a.top > b.top; });
    for (TableWord& w : info->words) {
        w.band = 0;
        float c = centreY(w.bounds);
        for (size_t b = 0; b < info->bands.size(); b++) {
            ++work;
            if (bandHolds(info->bands[b], c)) {
                w.band = static_cast<int32_t>(b);
                break;
            }
        }
        if (work > 2 * kMaxBandWork)
            return OLK_SET_ERROR(OLK_E_RANGE, "Table too complex");
    }
    std::stable_sort(info->words.begin(), info->words.end(), [](const TableWord& a, const TableWord& b) {
        return a.band != b.band ? a.band < b.band : a.bounds.left < b.bounds.left;
    });
    for (size_t i = 0; i < info->words.size(); i++)
        info->words[i].endOfRow
            = i + 1 == info->words.size() || info->words[i + 1].band != info->words[i].band;
    return 0;
}

void sortLinesByX(std::vector<TableLine>& lines)
{
    std::stable_sort(
        lines.begin(), lines.end(), [](const TableLine& a, const TableLine& b) { return a.x < b.x; });
}

void sortLinesFromTop(std::vector<TableLine>& lines)
{
    std::stable_sort(
        lines.begin(), lines.end(), [](const TableLine& a, const TableLine& b) { return a.x > b.x; });
}

// The ranges of a line are kept sorted and joined (coalesceRanges), so a
// crossing is one search.
bool lineCrosses(const TableLine& line, float at)
{
    auto after = std::upper_bound(line.ranges.begin(), line.ranges.end(), at,
        [](float value, const TableLineRange& r) { return value < r.from; });
    return after != line.ranges.begin() && at <= std::prev(after)->to;
}

void coalesceRanges(TableLine& line)
{
    auto& ranges = line.ranges;
    std::sort(ranges.begin(), ranges.end(),
        [](const TableLineRange& a, const TableLineRange& b) { return a.from < b.from; });
    size_t kept = 0;
    for (size_t i = 1; i < ranges.size(); i++) {
        if (ranges[i].from <= ranges[kept].to)
            ranges[kept].to = std::max(ranges[kept].to, ranges[i].to);
        else
            ranges[++kept] = ranges[i];
    }
    if (!ranges.empty())
        ranges.resize(kept + 1);
}

// The first of the horizontal lines (sorted from the top) below y.
std::vector<TableLine>::const_iterator firstLineBelow(const std::vector<TableLine>& lines, float y)
{
    return std::partition_point(
        lines.begin(), lines.end(), [y](const TableLine& line) { return line.x >= y; });
}

// Lines that no word lies beyond are the table's edges, not column
// separators: a box drawn a little larger than a fully ruled table would
// otherwise give it an empty column at each side. They narrow the area.
void takeEdgeLines(TableInfo* info, OLKRect* area)
{
    std::vector<TableLine> inner;
    for (TableLine& line : info->columnLines) {
        if (line.x <= info->wordBounds.left) {
            area->left = std::max(area->left, line.x);
            continue;
        }
        if (line.x >= info->wordBounds.right) {
            area->right = std::min(area->right, line.x);
            continue;
        }
        inner.push_back(std::move(line));
    }
    info->columnLines.swap(inner);
}

struct GridBuild {
    TableInfo* info;
    OLKRect area; // the table area the grid fills
    bool recording;
    float share;
    PageTableStructure* structure;
    std::vector<size_t> bandStart; // first word of each band (words sorted by band)
};

PageTableCell& gridCell(PageTableStructure* s, int row, int col)
{
    return s
        ->cells[static_cast<size_t>(row) * static_cast<size_t>(s->columnCount) + static_cast<size_t>(col)];
}

float columnLineX(const GridBuild& g, int index)
{
    // Index -1 is the area's left edge, the line count its right edge.
    const auto& lines = g.info->columnLines;
    if (index < 0)
        return g.area.left;
    if (static_cast<size_t>(index) >= lines.size())
        return g.area.right;
    return lines[static_cast<size_t>(index)].x;
}

// Rows from row down to the first horizontal line below it whose ranges hold x.
int rowSpanToLine(const GridBuild& g, int row, float x)
{
    const auto& bands = g.info->bands;
    int rows = static_cast<int>(bands.size());
    float centre = (bands[static_cast<size_t>(row)].top + bands[static_cast<size_t>(row)].bottom) / 2;
    const TableLine* below = nullptr;
    for (auto it = firstLineBelow(g.info->rowLines, centre); it != g.info->rowLines.end(); ++it)
        if (lineCrosses(*it, x)) {
            below = &*it;
            break;
        }
    int span = 0;
    for (int r = row; r < rows; r++) {
        float c = (bands[static_cast<size_t>(r)].top + bands[static_cast<size_t>(r)].bottom) / 2;
        if (below && c < below->x)
            break;
        span++;
    }
    return std::max(span, 1);
}

int buildGrid(GridBuild& g)
{
    TableInfo* info = g.info;
    OLKPage* page = info->page;
    int rows = static_cast<int>(info->bands.size());
    int lines = static_cast<int>(info->columnLines.size());
    int64_t cellCount = static_cast<int64_t>(rows) * (lines + 1);
    if (rows <= 0)
        return 0;
    if (cellCount > kMaxGridCells)
        return OLK_SET_ERROR(OLK_E_RANGE, "Table too complex");
    auto* s = static_cast<PageTableStructure*>(olkcalloc(sizeof(PageTableStructure), "Page Table Structure"));
    if (!s)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for the Page table structure");
    s->cells = static_cast<PageTableCell*>(
        olkcallocArray(static_cast<size_t>(cellCount), sizeof(PageTableCell), "Page Table Cells"));
    if (!s->cells) {
        std::free(s);
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "No memory for the Page table cells");
    }
    s->rowCount = rows;
    s->columnCount = lines + 1;
    s->ruled = info->ruled;
    s->box = info->box;
    g.structure = s;
    bool anyArea = false;
    float rowStep = g.share / static_cast<float>(rows);

    for (int r = 0; r < rows; r++) {
        const TableBand& band = info->bands[static_cast<size_t>(r)];
        float rowCentre = (band.top + band.bottom) / 2;
        float left = g.area.left;
        for (int c = 0; c <= lines;) {
            PageTableCell& cell = gridCell(s, r, c);
            if (cell.covered) {
                // Keeps the span a cell above gave it.
                int span = std::max(1, std::min(cell.colSpan, lines + 1 - c));
                for (int k = c; k < c + span; k++) {
                    PageTableCell& under = gridCell(s, r, k);
                    under.rect.left = columnLineX(g, k - 1);
                    under.rect.right = columnLineX(g, k);
                    under.endX = under.rect.right;
                }
                left = columnLineX(g, c + span - 1);
                c += span;
                continue;
            }
            // The span runs over lines that do not cross the row, and stops
            // before a cell that a span above covers.
            int k = c;
            while (k < lines && !lineCrosses(info->columnLines[static_cast<size_t>(k)], rowCentre)
                && !gridCell(s, r, k + 1).covered)
                k++;
            int colSpan = k - c + 1;
            float rightX = columnLineX(g, k);
            int rowSpan = 1;
            if (info->rowsRuled)
                rowSpan = rowSpanToLine(g, r, (left + rightX) / 2);
            else if (g.recording)
                rowSpan = rows - r;
            for (int below = r + 1; below < r + rowSpan; below++)
                for (int col = c; col <= k; col++) {
                    PageTableCell& under = gridCell(s, below, col);
                    if (under.covered)
                        continue;
                    under.covered = 1;
                    under.colSpan = col == c ? colSpan : 1;
                    under.rowSpan = 1;
                    const TableBand& b = info->bands[static_cast<size_t>(below)];
                    under.rect = OLKRect {b.top, left, b.bottom, rightX};
                    under.endX = rightX;
                }
            // The cell's area from the words of its rows between its edges.
            OLKRect areaRect {0, left, 0, rightX};
            bool anyWord = false;
            for (int row = r; row < r + rowSpan; row++) {
                // The band's words are sorted by their left edges.
                auto first = info->words.begin()
                    + static_cast<std::ptrdiff_t>(g.bandStart[static_cast<size_t>(row)]);
                auto end = info->words.begin()
                    + static_cast<std::ptrdiff_t>(g.bandStart[static_cast<size_t>(row) + 1]);
                first = std::lower_bound(
                    first, end, left, [](const TableWord& w, float x) { return w.bounds.left < x; });
                for (auto it = first; it != end && it->bounds.left < rightX; ++it) {
                    const OLKRect& wb = it->bounds;
                    if (!anyWord) {
                        areaRect.top = wb.top;
                        areaRect.bottom = wb.bottom;
                        anyWord = true;
                    } else {
                        areaRect.top = std::max(areaRect.top, wb.top);
                        areaRect.bottom = std::min(areaRect.bottom, wb.bottom);
                    }
                    areaRect.right = std::max(areaRect.right, wb.right);
                }
            }
            if (!anyWord) {
                areaRect.top = band.top;
                areaRect.bottom = info->bands[static_cast<size_t>(r + rowSpan - 1)].bottom;
            }
            // The further columns of the span keep their own edges in the
            // row, for the placeholders that will stand for them.
            for (int col = c + 1; col <= k; col++) {
                PageTableCell& spanned = gridCell(s, r, col);
                spanned.rect = OLKRect {band.top, columnLineX(g, col - 1), band.bottom, columnLineX(g, col)};
                spanned.endX = spanned.rect.right;
            }
            cell.colSpan = colSpan;
            cell.rowSpan = rowSpan;
            cell.rect = areaRect;
            cell.rect.right = rightX;
            cell.endX = areaRect.right;
            if (g.recording) {
                if (int rc = addRecordedCell(info, &areaRect)) {
                    freeStructure(s);
                    g.structure = nullptr;
                    return rc;
                }
            } else {
                // Zone 0 is the page's own: the cells' zones are numbered
                // after it even though the boxes come before the page zone.
                if (page->zoneCounter == 0)
                    page->zoneCounter = 1;
                cell.zone = addSyntheticZone(page, &areaRect, ZONE_KIND_SYNTHETIC_BLOCK);
                if (!cell.zone && olkGetError() == OLK_E_OUT_OF_MEMORY) {
                    freeStructure(s);
                    g.structure = nullptr;
                    return OLK_E_OUT_OF_MEMORY;
                }
            }
            joinRect(&s->rect, &anyArea, areaRect);
            left = rightX;
            c = k + 1;
        }
        stepProgress(page, rowStep);
    }
    return 0;
}

} // namespace tanal
} // namespace
using namespace tanal;

void addLineToTabInfo(std::vector<TableLine>& lines, float x, float from, float to)
{
    if (!std::isfinite(x) || !std::isfinite(from) || !std::isfinite(to))
        return;
    try {
        TableLine line;
        line.x = x;
        line.ranges.push_back(TableLineRange {std::min(from, to), std::max(from, to)});
        lines.push_back(std::move(line));
    } catch (const std::bad_alloc&) {
        // A line that cannot be kept is left out, as the table would be
        // without it.
    }
}

void mergeTabLines(std::vector<TableLine>& lines)
{
    if (lines.empty())
        return;
    size_t kept = 0;
    for (size_t i = 1; i < lines.size(); i++) {
        TableLine& last = lines[kept];
        if (std::fabs(lines[i].x - last.x) <= kLineMergeDistance) {
            try {
                last.ranges.insert(last.ranges.end(), lines[i].ranges.begin(), lines[i].ranges.end());
            } catch (const std::bad_alloc&) { }
            continue;
        }
        if (++kept != i)
            lines[kept] = std::move(lines[i]);
    }
    lines.resize(kept + 1);
}

int addRecordedCell(TableInfo* info, const OLKRect* rect)
{
    if (!info || !rect)
        return 0;
    try {
        info->recordedCells.push_back(*rect);
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Could not allocate memory for recorded table cell");
    }
    return 0;
}

namespace {
namespace tanal {

void fillBandStarts(GridBuild& g)
{
    const TableInfo* info = g.info;
    g.bandStart.assign(info->bands.size() + 1, info->words.size());
    for (size_t w = info->words.size(); w-- > 0;)
        g.bandStart[static_cast<size_t>(info->words[w].band)] = w;
    // A band without words starts where the next one does.
    for (size_t b = info->bands.size(); b-- > 0;)
        g.bandStart[b] = std::min(g.bandStart[b], g.bandStart[b + 1]);
}

bool lineBetween(const TableInfo* info, float upper, float lower)
{
    auto it = firstLineBelow(info->rowLines, upper);
    return it != info->rowLines.end() && it->x > lower;
}

// The words re-banded by the horizontal lines. When lines separate most
// neighbouring bands the table is ruled row by row: bands that no line
// separates are the lines of one row's cells and become one band. When few
// do (a rule under the heading, one at the foot), the rows stay as the words
// give them and the lines make no row spans: else every body row would
// span down to the foot rule.
void rebandByRowLines(TableInfo* info)
{
    info->rowsRuled = 0;
    size_t bands = info->bands.size();
    if (info->rowLines.empty() || bands < 2)
        return;
    std::vector<bool> ruledGap(bands - 1);
    size_t ruled = 0;
    for (size_t i = 0; i + 1 < bands; i++) {
        const TableBand& a = info->bands[i];
        const TableBand& b = info->bands[i + 1];
        ruledGap[i] = lineBetween(info, (a.top + a.bottom) / 2, (b.top + b.bottom) / 2);
        ruled += ruledGap[i] ? 1 : 0;
    }
    if (ruled == 0 || ruled * 2 < bands - 1)
        return;
    info->rowsRuled = 1;
    if (ruled == bands - 1)
        return;
    std::vector<int32_t> newIndex(bands);
    std::vector<TableBand> merged;
    for (size_t i = 0; i < bands; i++) {
        const TableBand& band = info->bands[i];
        if (i == 0 || ruledGap[i - 1]) {
            merged.push_back(band);
        } else {
            TableBand& last = merged.back();
            last.top = std::max(last.top, band.top);
            last.bottom = std::min(last.bottom, band.bottom);
        }
        newIndex[i] = static_cast<int32_t>(merged.size() - 1);
    }
    info->bands.swap(merged);
    for (TableWord& w : info->words)
        w.band = newIndex[static_cast<size_t>(w.band)];
    std::stable_sort(info->words.begin(), info->words.end(), [](const TableWord& a, const TableWord& b) {
        return a.band != b.band ? a.band < b.band : a.bounds.left < b.bounds.left;
    });
    for (size_t i = 0; i < info->words.size(); i++)
        info->words[i].endOfRow
            = i + 1 == info->words.size() || info->words[i + 1].band != info->words[i].band;
}

// The box narrowed to what the table draws in it: its words and its lines.
OLKRect tableArea(const TableInfo* info)
{
    OLKRect content = info->wordBounds;
    for (const TableLine& line : info->columnLines) {
        content.left = std::min(content.left, line.x);
        content.right = std::max(content.right, line.x);
    }
    for (const TableLine& line : info->rowLines)
        for (const TableLineRange& r : line.ranges) {
            content.left = std::min(content.left, r.from);
            content.right = std::max(content.right, r.to);
        }
    OLKRect area = info->box;
    area.left = std::max(area.left, content.left);
    area.right = std::min(area.right, content.right);
    if (!(area.right > area.left))
        area = info->box;
    return area;
}

void sortAndMergeLines(TableInfo* info)
{
    sortLinesByX(info->columnLines);
    mergeTabLines(info->columnLines);
    sortLinesFromTop(info->rowLines);
    // Merging needs neighbours by distance: the list from the top is merged
    // as it stands, the x values falling.
    mergeTabLines(info->rowLines);
    for (TableLine& line : info->columnLines)
        coalesceRanges(line);
    for (TableLine& line : info->rowLines)
        coalesceRanges(line);
}

int analyseBox(TableInfo* info, float share)
{
    OLKPage* page = info->page;

    // Columns.
    int error = 0;
    bool useGaps = (info->options & TABLE_BOX_GAPS_ONLY) != 0;
    if (!useGaps && !collectTableRules(info, share / 4))
        useGaps = true;
    sortAndMergeLines(info);
    if (useGaps) {
        info->columnLines.clear();
        info->rowLines.clear();
        processTableGaps(&error, info, nullptr, 0, share / 4);
    } else if (info->columnLines.empty()) {
        bool fewRows = info->rowLines.size() * 3 < info->bands.size();
        processTableGaps(&error, info, nullptr, fewRows ? 1 : 0, share / 4);
    } else {
        info->ruled = 1;
        rebandByRowLines(info);
        OLKRect area = tableArea(info);
        takeEdgeLines(info, &area);
        GridBuild record {info, area, true, share / 8, nullptr, {}};
        fillBandStarts(record);
        if (int rc = buildGrid(record))
            return rc;
        freeStructure(record.structure);
        float each = share / 8 / static_cast<float>(std::max<size_t>(1, info->columnLines.size()));
        std::vector<OLKRect> cells;
        cells.swap(info->recordedCells);
        for (const OLKRect& cell : cells) {
            processTableGaps(&error, info, &cell, 0, each);
            if (error)
                break;
        }
    }
    if (error)
        return error;
    sortAndMergeLines(info);
    rebandByRowLines(info);
    OLKRect area = tableArea(info);
    takeEdgeLines(info, &area);

    GridBuild final {info, area, false, share / 4, nullptr, {}};
    fillBandStarts(final);
    if (int rc = buildGrid(final))
        return rc;
    if (final.structure) {
        final.structure->next = page->tableStructures;
        page->tableStructures = final.structure;
    }
    return 0;
}

} // namespace tanal
} // namespace
using namespace tanal;

int analyseTableBox(OLKPage* page, const OLKRect* box, float progressShare, uint32_t options,
    const OLKRange* pages, int32_t tableRef)
{
    if (!page || !box)
        return 0;
    OLKRect r = rectNormalised(box);
    if (!rectIsFinite(&r))
        return 0;
    auto* info = new (std::nothrow) TableInfo();
    if (!info)
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Could not allocate memory for Table structure");
    info->page = page;
    info->options = options;
    info->box = r;
    std::vector<OLKPage*> held;
    int rc = 0;
    try {
        rc = gatherBoxWords(info, pages, &held);
        if (!rc && !info->words.empty()) {
            rc = buildBands(info);
            stepProgress(page, progressShare / 4);
            PageTableStructure* before = page->tableStructures;
            if (!rc)
                rc = analyseBox(info, progressShare);
            if (!rc && page->tableStructures != before)
                page->tableStructures->tableRef = tableRef;
        }
    } catch (const std::bad_alloc&) {
        rc = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "table link zone words");
    }
    for (OLKPage* other : held)
        olkPageFree(other);
    delete info;
    return rc;
}

int scanTableBoxes(OLKPage* page, float progressShare)
{
    if (!page || !page->doc)
        return 0;
    int boxes = olkPageCountTableBoxes(page);
    if (boxes <= 0) {
        olkClearError();
        stepProgress(page, progressShare);
        return 0;
    }
    OLKDoc* doc = page->doc;
    int pageCount = static_cast<int>(doc->pageCount);
    float each = progressShare / static_cast<float>(boxes);
    for (OLKAnnot* item = olkAnnotFindNext(olkDocAnnotsForPage(doc, page->pageIndex), "Orlec Table Box",
             page->pageIndex, pageCount, nullptr);
         item; item
         = olkAnnotFindNext(olkAnnotNext(item), "Orlec Table Box", page->pageIndex, pageCount, nullptr)) {
        if (!item->annotation)
            if (int rc = olkAnnotWrite(doc, item))
                return rc;
        int flags = 0;
        olkAnnotGetInfo(item, nullptr, nullptr, nullptr, &flags);
        OLKRect box = rectNormalised(&item->rect);
        if (page->quadSpace)
            rectRotateForPage(page->quadSpace, &box);
        box = rectNormalised(&box);
        OLKRange range {};
        range.lowest = 1000000;
        if (int rc = olkRangeAddPart(&range, page->pageIndex, page->pageIndex))
            return rc;
        int32_t ref = item->annotation ? ipRefNumber(item->annotation->ownRef) : 0;
        if (int rc = analyseTableBox(page, &box, each, static_cast<uint32_t>(flags), &range, ref))
            return rc;
    }
    return 0;
}

int scanPageTableBoxes(OLKPage* page)
{
    return scanTableBoxes(page, 0);
}

namespace {
namespace tanal {

// The cells keep the edges of the grid they came from. The bounds pass sets
// widths for tables whose cells carry no column placeholders; here each
// placeholder after a spanning cell would count as a column of its own and
// push the row's last cells past the table's edge.
void keepGridEdges(TableItem* table, const PageTableStructure* s)
{
    int r = 0;
    for (TableRow* row = table->firstRow; row && r < s->rowCount; row = row->next, r++) {
        int c = 0;
        for (TableCell* cell = row->firstCell; cell && c < s->columnCount; cell = cell->next, c++) {
            const PageTableCell& g = gridCell(const_cast<PageTableStructure*>(s), r, c);
            cell->rect = g.rect;
        }
    }
}

} // namespace tanal
} // namespace

int tablesFromStructures(OLKPage* page)
{
    if (!page)
        return 0;
    int galleyCount = 0, pictureCount = 0;
    GalleyItem** galleys = nullptr;
    PictureInfo** pictures = nullptr;
    bool fetched = false;
    int rc = 0;
    Runway* engine = olkPageEngine(page);
    int textEntity = engine ? runwayFindEntity(engine, "Text") : -1;
    for (PageTableStructure* s = page->tableStructures; s && !rc; s = s->next) {
        if (s->converted)
            continue;
        s->converted = 1;
        if (!fetched) {
            fetched = true;
            galleys = olkPageGetGalleys(page, 0, &galleyCount);
            olkClearError();
            pictures = olkPageGetImages(page, 0, &pictureCount, nullptr);
            if (pictureCount < 0)
                pictureCount = 0;
            olkClearError();
        }
        TableItem* table = createTable(page, s->tableRef);
        if (!table)
            return OLK_E_OUT_OF_MEMORY;
        table->source = s;
        table->rect = s->rect;
        for (int r = 0; r < s->rowCount && !rc; r++) {
            TableRow* row = addTableRow(table);
            if (!row) {
                rc = OLK_E_OUT_OF_MEMORY;
                break;
            }
            for (int c = 0; c < s->columnCount && !rc; c++) {
                const PageTableCell& g = gridCell(s, r, c);
                int extra = std::max(0, std::min(g.colSpan, s->columnCount - c) - 1);
                if (g.covered) {
                    if (!addTableCell(row, g.colSpan, 1, &g.rect, 0, 1)) {
                        rc = OLK_E_OUT_OF_MEMORY;
                        break;
                    }
                    for (int k = 0; k < extra && !rc; k++)
                        if (!addTableCell(row, 1, 1, nullptr, 1, 1))
                            rc = OLK_E_OUT_OF_MEMORY;
                    c += extra;
                    continue;
                }
                TableCell* cell = addTableCell(row, g.colSpan, g.rowSpan, &g.rect, 0, 0);
                if (!cell) {
                    rc = OLK_E_OUT_OF_MEMORY;
                    break;
                }
                // A cell whose zone could not be made holds nothing: zone 0 is
                // the whole page.
                for (int i = 0; g.zone && i < galleyCount; i++)
                    if (galleys[i] && galleys[i]->zone == g.zone && !galleys[i]->cell) {
                        if (textEntity >= 0)
                            galleys[i]->entity = textEntity;
                        addItemToCell(cell, galleys[i]);
                    }
                for (int i = 0; g.zone && i < pictureCount; i++)
                    if (pictures[i] && pictures[i]->zone == g.zone && !pictures[i]->cell)
                        addItemToCell(cell, pictures[i]);
                for (int k = 0; k < extra && !rc; k++)
                    if (!addTableCell(row, 1, 1, nullptr, 1, 0))
                        rc = OLK_E_OUT_OF_MEMORY;
                c += extra;
            }
        }
        computeTableBounds(table);
        keepGridEdges(table, s);
    }
    std::free(galleys);
    std::free(pictures);
    return rc;
}

void freePageTableStructures(OLKPage* page)
{
    if (!page)
        return;
    for (PageTableStructure* s = page->tableStructures; s;) {
        PageTableStructure* next = s->next;
        freeStructure(s);
        s = next;
    }
    page->tableStructures = nullptr;
}
