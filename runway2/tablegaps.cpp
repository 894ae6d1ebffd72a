// Table gaps: column separators found in the white space between a table's
// words, and the ruling lines drawn inside it. The gap method counts, for
// cells about a character wide, the words that cover each cell; a valley of
// low counts that is deep and wide enough is a column separator.
#include "runway2/tablegaps.h"

#include "global/core/diag.h"
#include "global/files/olkprogress.h"
#include "ipfpath.h"
#include "ippage.h"
#include "ipvisual.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/tableanal.h"
#include "runway2/wordlist.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

namespace {
namespace tgaps {

// Word entries may stick out of the examined rectangle by this much.
const float kInsideTolerance = 0.1f;
// Segments whose ends differ by more than this across are not upright.
const int kRuleSlant = 4;
// A row line is thinner than this.
const int kRuleThin = 5;
// Groups nest at most this deep in a walk for rules.
const int kRuleWalkDepth = 64;

OLKProgress* tableProgress(const TableInfo* info)
{
    Runway* engine = info && info->page ? olkPageEngine(info->page) : nullptr;
    return engine ? runwayGetProgress(engine) : nullptr;
}

void step(OLKProgress* progress, float amount)
{
    if (progress && amount > 0 && std::isfinite(amount))
        olkProgressStep(progress, amount);
}

// All four sides must fit, so a word cut by the rectangle's edge counts neither for the character
// width nor for the density.
bool entryInside(const OLKRect& word, const OLKRect& rect)
{
    return word.left >= rect.left - kInsideTolerance && word.right <= rect.right + kInsideTolerance
        && word.bottom >= rect.bottom - kInsideTolerance && word.top <= rect.top + kInsideTolerance;
}

int unitsOf(const WordRecord* word)
{
    int n = 0;
    while (word && word->text && word->text[n])
        n++;
    return n;
}

// The valley judge: the minimum at most a third of the lines and the
// valley's emptiness at least a third of a line's worth.
bool valleyIsGap(int64_t lines, int64_t cells, int64_t minimum, int64_t emptiness)
{
    // Both sides of the last test are whole numbers in ten-thousandths of the grid's total. With
    // 12 lines and 100 cells the total is 1200 and the threshold 120000 / 3600 = 33: an emptiness
    // of 4 gives 33 and passes, 3 gives 25 and fails. A total of 0 would divide by 0.
    int64_t total = cells * lines;
    if (total == 0 || minimum > lines / 3)
        return false;
    return emptiness * 10000 / total >= lines * 10000 / (3 * total);
}

} // namespace tgaps
} // namespace
using namespace tgaps;

void tableCharWidth(const TableInfo* info, TableGaps* gaps)
{
    if (!gaps)
        return;
    // Cleared first, so that a table without usable words leaves 0, on which processTableGaps
    // skips the gap search.
    gaps->charWidth = 0;
    if (!info)
        return;
    double width = 0;
    int64_t units = 0;
    for (const TableWord& entry : info->words) {
        if (!entryInside(entry.bounds, gaps->rect))
            continue;
        width += entry.bounds.right - entry.bounds.left;
        units += unitsOf(entry.word);
    }
    // Whole-number division: words 31.5 and 20 wide with 9 units together give 51 / 9 = 5. An
    // average below 1 becomes 0, the same as no text.
    if (units > 0 && width >= 0 && width < 4294967296.0)
        gaps->charWidth = static_cast<float>(static_cast<uint32_t>(width) / static_cast<uint64_t>(units));
}

int recordGaps(TableInfo* info, TableGaps* gaps, float cellsPerChar, float progressShare, OLKProgress* progress)
{
    if (!info || !gaps)
        return 0;
    float widthF = gaps->rect.right - gaps->rect.left;
    // Truncated to whole units; a width that does not fit is no width.
    uint64_t w = widthF >= 1 && widthF < 4294967296.0f ? static_cast<uint64_t>(widthF) : 0;
    if (!(gaps->charWidth > 0) || w == 0)
        return OLK_SET_ERROR_RAW(OLK_E_RANGE, "recordGaps");
    // Rounded to the nearest whole number in 64 bits, so no width overflows.
    double perChar = static_cast<double>(static_cast<int64_t>(static_cast<double>(w) * 100 / gaps->charWidth + 50) / 100);
    // With w 300 and charWidth 7, perChar is (30000 / 7 + 50) / 100 = 43; a cellsPerChar of 1
    // gives 43 cells, one of 0.5 gives 21.5, cut to 21 below.
    double cells = perChar * cellsPerChar;
    if (!(cells < static_cast<double>(TABLE_GAP_MAX_CELLS + 1)))
        return OLK_SET_ERROR_RAW(OLK_E_RANGE, "recordGaps");
    int64_t n = static_cast<int64_t>(cells);
    gaps->cellCount = n;
    try {
        gaps->density.assign(static_cast<size_t>(n), 0);
    } catch (const std::bad_alloc&) {
        return OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Gap Density array in table analyse");
    }
    double scale = static_cast<double>(n) / static_cast<double>(w);
    float perEntry = info->words.empty() ? 0 : progressShare / static_cast<float>(info->words.size());
    int32_t lines = 0;
    const TableWord* previous = nullptr;
    int64_t previousLast = -1;
    for (const TableWord& entry : info->words) {
        step(progress, perEntry);
        if (!entryInside(entry.bounds, gaps->rect))
            continue;
        // A line is counted whenever the band differs from that of the word before, so the words
        // of one band must stand together in the list.
        if (!previous || previous->band != entry.band)
            lines++;
        // Both ends round to the nearest cell and both cells are covered: at a scale of 43 / 300,
        // a word from 70 to 105 fills cells 10 to 15. The limits are needed because the tolerance
        // lets a word stick out and a word ending at the right edge rounds to n.
        int64_t first = static_cast<int64_t>((entry.bounds.left - gaps->rect.left) * scale + 0.5);
        int64_t last = std::min(static_cast<int64_t>((entry.bounds.right - gaps->rect.left) * scale + 0.5), n - 1);
        first = std::max<int64_t>(first, 0);
        // Overlapping words of one line count once.
        if (previous && !previous->endOfRow && previousLast >= first)
            first = previousLast + 1;
        for (int64_t i = first; i <= last; i++)
            gaps->density[static_cast<size_t>(i)]++;
        previous = &entry;
        previousLast = last;
    }
    gaps->lineCount = lines;
    return 0;
}

int findGapValleys(TableGaps* gaps, float progressShare, OLKProgress* progress)
{
    if (!gaps)
        return 0;
    // The states follow the counts from left to right. With 6 lines and counts 6 6 0 0 0 6 6, cell
    // 2 opens the valley, cells 3 and 4 extend it, cell 5 starts the rise and the end of the cells
    // has it judged: minimum 0, emptiness 18, separator at cell 4, the last of the lowest stretch.
    enum { Start, Falling, Valley, Rising } state = Start;
    const int64_t lines = gaps->lineCount;
    const int64_t n = std::min<int64_t>(gaps->cellCount, static_cast<int64_t>(gaps->density.size()));
    const std::vector<uint32_t>& d = gaps->density;
    float perCell = n > 0 ? progressShare / static_cast<float>(n) : 0;
    int64_t peak = 0, minimum = 0, minIndex = 0, risePeak = 0, riseStart = 0, emptiness = 0;
    bool found = false;
    // Adds the rising flank, the cells between the minimum and upTo, before asking valleyIsGap.
    // The cells up to the minimum were added as the walk passed them.
    auto judge = [&](int64_t upTo) {
        for (int64_t j = minIndex + 1; j < upTo; j++)
            emptiness += lines - static_cast<int64_t>(d[static_cast<size_t>(j)]);
        if (!valleyIsGap(lines, n, minimum, emptiness))
            return false;
        gaps->gaps.push_back(minIndex);
        found = true;
        return true;
    };
    for (int64_t i = 0; i < n; i++) {
        int64_t v = d[static_cast<size_t>(i)];
        switch (state) {
        case Start:
            peak = v;
            state = Falling;
            break;
        // White space before the first word opens no valley: from 0 the counts can only rise, and
        // a rise here merely moves the peak.
        case Falling:
            if (v < peak) {
                minimum = v;
                minIndex = i;
                emptiness += lines - v;
                state = Valley;
            } else {
                peak = v;
            }
            break;
        case Valley:
            if (v > minimum) {
                risePeak = v;
                riseStart = i;
                state = Rising;
            } else {
                minimum = v;
                minIndex = i;
                emptiness += lines - v;
            }
            break;
        case Rising:
            // The first drop after a rise closes the valley. An accepted one starts the next sum
            // with this cell, while a rejected one leaves its emptiness in place for the valley
            // that follows.
            if (v < risePeak) {
                if (judge(riseStart))
                    emptiness = lines - v;
                peak = risePeak;
                minimum = v;
                minIndex = i;
                state = Valley;
            } else if (v > risePeak) {
                risePeak = v;
                riseStart = i;
            }
            break;
        }
        step(progress, perCell);
    }
    // A rise still open at the last cell is judged here. A valley that does not rise again, such
    // as white space right of the last column, gives no separator.
    if (state == Rising)
        judge(n);
    (void)peak;
    step(progress, perCell);
    return found ? 1 : 0;
}

int processTableGaps(int* errorCode, TableInfo* info, const OLKRect* rect, int addRowLines, float progressShare)
{
    int ignored = 0;
    int& error = errorCode ? *errorCode : ignored;
    error = 0;
    if (!info)
        return 0;
    auto* gaps = new (std::nothrow) TableGaps();
    if (!gaps) {
        error = OLK_SET_ERROR(OLK_E_OUT_OF_MEMORY, "Failed to allocate memory for Table Gaps");
        return 0;
    }
    OLKProgress* progress = tableProgress(info);
    if (rect) {
        gaps->rect = rectNormalised(rect);
        tableCharWidth(info, gaps);
    } else {
        gaps->rect = info->box;
        gaps->charWidth = info->charWidth;
    }
    int result = 0;
    if (gaps->charWidth > 0) {
        float factor = static_cast<float>(olkPageLimit(info->page, RUNWAY_LIMIT_TABLE_SPACING_FACTOR, 1));
        bool hadColumns = !info->columnLines.empty();
        // Where columns exist already the cells become twice as wide, so white space must be
        // broader to leave one uncovered.
        if (hadColumns)
            factor /= 2;
        error = recordGaps(info, gaps, factor, progressShare / 3, progress);
        // With fewer than 5 lines the valleys are searched only if the table had no columns
        // before. After a failed recordGaps lineCount is still 0 from the new record.
        bool tooFewLines = gaps->lineCount < 5 && hadColumns;
        if (!error && !tooFewLines && findGapValleys(gaps, progressShare / 3, progress)) {
            const OLKRect& r = gaps->rect;
            // A separator was found, so cellCount is above 0 here. In a rectangle from 100 to 400
            // with 43 cells, separator 4 becomes x = 100 + 4 * 6.98 = 127.9.
            double cellWidth = static_cast<double>(r.right - r.left) / static_cast<double>(gaps->cellCount);
            // The new lines go in beside any existing ones, so columnLines must be in order of x
            // again before mergeTabLines sees it.
            for (int64_t k : gaps->gaps)
                addLineToTabInfo(info->columnLines, static_cast<float>(r.left + static_cast<double>(k) * cellWidth),
                    r.bottom, r.top);
            if (addRowLines) {
                const auto& bands = info->bands;
                for (size_t i = 0; i + 1 < bands.size(); i++) {
                    float m1 = (bands[i].top + bands[i].bottom) / 2;
                    float m2 = (bands[i + 1].top + bands[i + 1].bottom) / 2;
                    // Both bands must have their middle inside the rectangle. Bands 700 to 688 and
                    // 680 to 668 get a line at 684.
                    if (m1 < r.bottom || m1 > r.top || m2 < r.bottom || m2 > r.top)
                        continue;
                    addLineToTabInfo(info->rowLines, (bands[i].bottom + bands[i + 1].top) / 2, r.left, r.right);
                }
            }
            result = 1;
        }
        step(progress, progressShare / 3);
    }
    delete gaps;
    return result;
}

namespace {
namespace tgaps {

struct RuleWalk {
    TableInfo* info;
    const OLKPage* page;
    OLKPoint current;
    OLKPoint start;
};

OLKPoint pagePoint(const RuleWalk* w, const OLKPoint* p)
{
    // The box is in analysis space, so path points must take the page's rotation before they are
    // compared with it.
    OLKPoint q = *p;
    if (w->page->quadSpace)
        pointRotateForPage(w->page->quadSpace, &q);
    return q;
}

bool withinX(const OLKRect& box, float x)
{
    return x >= box.left && x <= box.right;
}

bool withinY(const OLKRect& box, float y)
{
    return y >= box.bottom && y <= box.top;
}

bool spanOverlaps(float a, float b, float low, float high)
{
    return std::max(a, b) >= low && std::min(a, b) <= high;
}

int64_t truncated(float v)
{
    return std::isfinite(v) && std::fabs(v) < 1e15f ? static_cast<int64_t>(v) : INT32_MAX;
}

// From (100, 200) to (103, 500) dx is 3, giving a column line at x 100; from (100, 200) to (300,
// 204) comes a row line at y 200; a diagonal of 50 by 50 gives neither. The first point sets the
// position and must lie within the box in that direction, while the span need only overlap it and
// is passed on unclipped.
void segment(RuleWalk* w, OLKPoint a, OLKPoint b)
{
    const OLKRect& box = w->info->box;
    int64_t dx = truncated(b.x - a.x), dy = truncated(b.y - a.y);
    if (std::llabs(dx) > kRuleSlant || a.y == b.y) {
        if (std::llabs(dy) < kRuleThin && withinY(box, a.y) && spanOverlaps(a.x, b.x, box.left, box.right))
            addLineToTabInfo(w->info->rowLines, a.y, a.x, b.x);
    } else if (withinX(box, a.x) && spanOverlaps(a.y, b.y, box.bottom, box.top)) {
        addLineToTabInfo(w->info->columnLines, a.x, a.y, b.y);
    }
}

int ruleMoveTo(const OLKPoint* p, void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    w->current = w->start = pagePoint(w, p);
    return 1;
}

int ruleLineTo(const OLKPoint* p, void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    OLKPoint q = pagePoint(w, p);
    segment(w, w->current, q);
    w->current = q;
    return 1;
}

int ruleCurveTo(const OLKPoint*, const OLKPoint*, const OLKPoint* end, void* user)
{
    // A curve is not recorded as a rule, but the current point must follow it, or the next
    // straight side would start from the wrong place.
    auto* w = static_cast<RuleWalk*>(user);
    w->current = pagePoint(w, end);
    return 1;
}

int ruleShortCurve(const OLKPoint*, const OLKPoint* end, void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    w->current = pagePoint(w, end);
    return 1;
}

// A close draws the side back to the sub-path's start.
int ruleClose(void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    if (w->current.x != w->start.x || w->current.y != w->start.y)
        segment(w, w->current, w->start);
    w->current = w->start;
    return 1;
}

int ruleRect(const OLKPoint* p, const OLKPoint* q, void* user)
{
    auto* w = static_cast<RuleWalk*>(user);
    OLKPoint a = pagePoint(w, p), b = pagePoint(w, q);
    // Rotation can swap the corners, so the sides are sorted again. A bar from 100 to 400 across
    // and 500 to 501 up becomes a row line at 500.5, a narrow upright one a column line at its
    // left side, and a box of 200 by 50 neither.
    OLKRect r {std::max(a.y, b.y), std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x)};
    const OLKRect& box = w->info->box;
    if (std::llabs(truncated(b.x - a.x)) > kRuleSlant) {
        if (r.top - r.bottom < kRuleThin && withinY(box, r.top) && spanOverlaps(r.left, r.right, box.left, box.right))
            addLineToTabInfo(w->info->rowLines, (r.top + r.bottom) / 2, r.left, r.right);
    } else if (withinX(box, r.left) && spanOverlaps(r.bottom, r.top, box.bottom, box.top)) {
        addLineToTabInfo(w->info->columnLines, r.left, r.bottom, r.top);
    }
    w->current = w->start = a;
    return 1;
}

bool rulePaint(int code)
{
    return code == IP_PAINT_FILL_STROKE || code == IP_PAINT_EOFILL_STROKE || code == IP_PAINT_FILL
        || code == IP_PAINT_EOFILL || code == IP_PAINT_STROKE;
}

void walkForRules(RuleWalk* w, IPVis* first, int depth)
{
    if (depth > kRuleWalkDepth)
        return;
    IPPathEnumOps ops {};
    ops.moveTo = ruleMoveTo;
    ops.lineTo = ruleLineTo;
    ops.curveTo = ruleCurveTo;
    ops.curveY = ruleShortCurve;
    ops.curveV = ruleShortCurve;
    ops.quadTo = ruleShortCurve;
    ops.rect = ruleRect;
    ops.closePath = ruleClose;
    for (IPVis* vis = first; vis; vis = vis->next) {
        if (ipVisIsGroup(vis)) {
            walkForRules(w, ipGroupGetFirstChild(vis), depth + 1);
            continue;
        }
        if (vis->kind != IP_VIS_PATH)
            continue;
        auto* path = static_cast<IPVisPath*>(vis);
        if (!rulePaint(ipPathGetPaintOp(path)))
            continue;
        // Reset for each path, so that one without a leading move does not continue from the end
        // of the path before.
        w->current = w->start = OLKPoint {0, 0};
        ipPathEnum(path, &ops, w);
    }
}

} // namespace tgaps
} // namespace
using namespace tgaps;

int collectTableRules(TableInfo* info, float progressShare)
{
    if (!info || !info->page)
        return 0;
    OLKProgress* progress = tableProgress(info);
    OLKPage* page = info->page;
    if (page->ipPage) {
        // The whole page is walked; the box is tested for each segment and rectangle. The status
        // is not looked at, so a page whose objects cannot be listed simply adds no lines.
        int status = 0;
        IPVis* first = ipPageGetFirstVisObj(page->ipPage, &status);
        tgaps::RuleWalk walk {info, page, {0, 0}, {0, 0}};
        walkForRules(&walk, first, 0);
        olkClearError();
    }
    for (int i = 0; i < 5; i++)
        step(progress, progressShare / 5);
    return info->columnLines.empty() && info->rowLines.empty() ? 0 : 1;
}

void gridCharWidthCacheCheck(Runway* engine, const OLKDoc* doc)
{
    // Call this before gridCharWidthCacheApply, which does not compare documents itself and could
    // otherwise return the width of another one.
    if (!engine || engine->gridCharWidthDoc == doc)
        return;
    engine->gridCharWidthDoc = nullptr;
    engine->gridCharWidth = 0;
}

float gridCharWidthCacheApply(Runway* engine, const OLKDoc* doc, float measured)
{
    if (!engine)
        return measured;
    // The difference is relative to the measured width: measured 10 and cached 11 differ by 10 and
    // give 11, while cached 7 differs by 30 and the cache takes 10. A measured 0 is stored too,
    // which empties the cache.
    float cached = engine->gridCharWidth;
    // A measured width of 0 never divides: it is simply not near the cache.
    if (cached != 0 && measured > 0 && std::fabs(100 - 100 / measured * cached) < 20)
        return cached;
    engine->gridCharWidthDoc = const_cast<OLKDoc*>(doc);
    engine->gridCharWidth = measured;
    return measured;
}
