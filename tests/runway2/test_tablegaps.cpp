// Table gaps: the density cells of a table region (their number, in 64 bits,
// and the refusals for no width), the valley walk over hand-made densities
// (a white column in ten lines, the minimum allowed, valleys that never
// rise again, the emptiness of a valley not taken), the whole pass on
// hand-made word entries (integer width 0, the second call on a table with
// column lines, row lines between rows, 300 gaps kept), the ruling lines of
// drawn paths, and the engine's character-width cache of gridded text.
#include "analysis_test_support.h"

#include "runway2/tableanal.h"
#include "runway2/tablegaps.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

// Word records of a test, with texts, kept alive while the table uses them.
struct Entries {
    std::vector<std::unique_ptr<WordRecord>> words;
    std::vector<std::u16string> texts;

    // An entry of the table: a word of `units` letters over [left, right] on
    // row band `band`, bottom to top.
    void add(TableInfo& info, float left, float right, float bottom, float top, int band, int units)
    {
        texts.push_back(std::u16string(static_cast<size_t>(units), u'x'));
        auto word = std::make_unique<WordRecord>();
        std::memset(word.get(), 0, sizeof(WordRecord));
        word->text = const_cast<IChar*>(reinterpret_cast<const IChar*>(texts.back().c_str()));
        word->bounds = pageRect(left, bottom, right, top);
        info.words.push_back(TableWord {word.get(), word->bounds, band, 0});
        words.push_back(std::move(word));
    }
    // One entry list with a sound texts' storage: reserve before adding.
    Entries() { texts.reserve(4096); }
};

void markRowEnds(TableInfo& info)
{
    for (size_t i = 0; i < info.words.size(); i++)
        info.words[i].endOfRow = i + 1 == info.words.size() || info.words[i + 1].band != info.words[i].band;
}

class TableGapsTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openBarePage();
        info.page = &page;
    }
    void TearDown() override
    {
        releasePage();
        OpenTest::TearDown();
    }

    TableInfo info {};
    Entries entries;
};

TEST_F(TableGapsTest, CellCountsAreRoundedCharactersTimesTheFactorAndNoWidthIsRefused)
{
    struct Case {
        const char* name;
        float width;
        float charWidth;
        float perChar;
        int rc;
        int64_t cells;
    };
    const Case cases[] = {
        {"300 wide at 6", 300, 6, 1, 0, 50},
        {"half-character cells", 300, 6, 0.5f, 0, 25},
        {"rounded to nearest", 304, 6, 1, 0, 51},
        {"width past the 32-bit product", 50000000, 1000, 1, 0, 50000},
        {"no character width", 300, 0, 1, OLK_E_RANGE, 0},
        {"under one unit wide", 0.5f, 6, 1, OLK_E_RANGE, 0},
        {"negative width", -300, 6, 1, OLK_E_RANGE, 0},
        {"too many cells", 4.0e9f, 1, 1, OLK_E_RANGE, 0},
        {"negative spacing factor", 300, 6, -1, OLK_E_RANGE, 0},
    };
    for (const Case& c : cases) {
        TableGaps gaps {};
        gaps.rect = pageRect(0, 0, c.width, 100);
        gaps.charWidth = c.charWidth;
        olkClearError();
        EXPECT_EQ(recordGaps(&info, &gaps, c.perChar, 0, nullptr), c.rc) << c.name;
        if (c.rc) {
            EXPECT_STREQ(olkGetErrorMessage(), "recordGaps") << c.name;
            continue;
        }
        EXPECT_EQ(gaps.cellCount, c.cells) << c.name;
        EXPECT_EQ(gaps.density.size(), static_cast<size_t>(c.cells)) << c.name;
    }
}

TEST_F(TableGapsTest, DensityCountsEachLineOnceAndCountsLines)
{
    // 60 wide at 6: ten cells. Line 0: two words overlapping in cells 3 and
    // 4; line 1: one word over cells 2..9 running past the right edge.
    entries.add(info, 0, 24, 10, 20, 0, 4);
    entries.add(info, 18, 30, 10, 20, 0, 2);
    entries.add(info, 12, 60.05f, 0, 8, 1, 8);
    entries.add(info, 70, 80, 0, 8, 2, 2); // outside the rectangle
    markRowEnds(info);
    TableGaps gaps {};
    gaps.rect = pageRect(0, 0, 60, 20);
    gaps.charWidth = 6;
    ASSERT_EQ(recordGaps(&info, &gaps, 1, 0, nullptr), 0);
    EXPECT_EQ(gaps.lineCount, 2);
    EXPECT_EQ(gaps.density, (std::vector<uint32_t> {1, 1, 2, 2, 2, 2, 1, 1, 1, 1}));
}

TEST_F(TableGapsTest, ValleysBecomeGapsWhenDeepAndEmptyEnough)
{
    struct Case {
        const char* name;
        int lines;
        std::vector<uint32_t> density;
        std::vector<int64_t> gaps;
    };
    const Case cases[] = {
        {"white column in ten lines", 10, {10, 10, 10, 0, 10, 10, 10}, {3}},
        {"minimum of three lines", 10, {10, 10, 10, 3, 10, 10, 10}, {3}},
        {"minimum of four lines", 10, {10, 10, 10, 4, 10, 10, 10}, {}},
        {"equal minima: the later cell", 10, {10, 0, 0, 10, 10}, {2}},
        {"two columns", 10, {10, 0, 10, 10, 0, 10, 9}, {1, 4}},
        {"a valley that never rises", 10, {10, 10, 0, 0, 0}, {}},
        {"falling to the end", 10, {10, 9, 8, 7}, {}},
        {"rising to the end", 10, {10, 0, 5, 10}, {1}},
        {"no lines", 0, {0, 0, 0}, {}},
        {"no cells", 10, {}, {}},
    };
    for (const Case& c : cases) {
        TableGaps gaps {};
        gaps.lineCount = c.lines;
        gaps.density = c.density;
        gaps.cellCount = static_cast<int64_t>(c.density.size());
        EXPECT_EQ(findGapValleys(&gaps, 1, nullptr), c.gaps.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(gaps.gaps, c.gaps) << c.name;
    }
}

TEST_F(TableGapsTest, AShallowValleyLendsItsEmptinessToTheNextOne)
{
    // 30 cells, ten lines: a valley of minimum 4 (not taken) leaves its
    // emptiness of 6 to the next valley, whose own 3 + 3 would fall short of
    // the bar (10000 / 90 per mill of 300) only without it... both are judged
    // on the whole table, so the second is taken either way; the first never.
    std::vector<uint32_t> d(30, 10);
    d[5] = 4;
    d[20] = 3;
    TableGaps gaps {};
    gaps.lineCount = 10;
    gaps.density = d;
    gaps.cellCount = 30;
    EXPECT_EQ(findGapValleys(&gaps, 1, nullptr), 1);
    EXPECT_EQ(gaps.gaps, (std::vector<int64_t> {20}));
}

TEST_F(TableGapsTest, IntegerWidthZeroGivesNoSeparators)
{
    // Ten units over five points: the width per unit truncates to 0.
    for (int row = 0; row < 6; row++)
        entries.add(info, 0, 5, 100 - 10.0f * row - 8, 100 - 10.0f * row, row, 10);
    markRowEnds(info);
    info.box = pageRect(0, 0, 300, 100);
    TableGaps gaps {};
    gaps.rect = info.box;
    tableCharWidth(&info, &gaps);
    EXPECT_EQ(gaps.charWidth, 0);
    int error = -1;
    EXPECT_EQ(processTableGaps(&error, &info, &info.box, 1, 1), 0);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(info.columnLines.empty());
    EXPECT_TRUE(info.rowLines.empty());
}

// Rows of two words, "xx" at 0..12 and "xx" at 30..42, character width 6:
// the white between them is a column gap.
void twoColumns(TableInfo& info, Entries& entries, int rows)
{
    for (int row = 0; row < rows; row++) {
        float top = 200 - 10.0f * row;
        info.bands.push_back(TableBand {top, top - 8});
        entries.add(info, 0, 12, top - 8, top, row, 2);
        entries.add(info, 30, 42, top - 8, top, row, 2);
    }
    markRowEnds(info);
    info.box = pageRect(0, 200 - 10.0f * rows, 42, 200);
    info.charWidth = 6;
}

TEST_F(TableGapsTest, GapsAddColumnLinesAndRowLinesBetweenTheRows)
{
    twoColumns(info, entries, 3);
    int error = -1;
    ASSERT_EQ(processTableGaps(&error, &info, nullptr, 1, 1), 1);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(info.columnLines.size(), 1u);
    // Seven cells of 6: the valley's minimum is the last empty cell, 4.
    EXPECT_FLOAT_EQ(info.columnLines[0].x, 24);
    ASSERT_EQ(info.columnLines[0].ranges.size(), 1u);
    EXPECT_FLOAT_EQ(info.columnLines[0].ranges[0].from, info.box.bottom);
    EXPECT_FLOAT_EQ(info.columnLines[0].ranges[0].to, info.box.top);
    std::vector<float> rows;
    for (const TableLine& line : info.rowLines)
        rows.push_back(line.x);
    EXPECT_EQ(rows, (std::vector<float> {191, 181}));
}

TEST_F(TableGapsTest, ASecondCallOnARuledTableNeedsFiveLinesAndHalvesTheCells)
{
    for (int rows : {4, 5}) {
        TableInfo table {};
        table.page = &page;
        Entries words;
        // Rows of "xx" at 0..12 and at 60..72.
        for (int row = 0; row < rows; row++) {
            float top = 200 - 10.0f * row;
            table.bands.push_back(TableBand {top, top - 8});
            words.add(table, 0, 12, top - 8, top, row, 2);
            words.add(table, 60, 72, top - 8, top, row, 2);
        }
        markRowEnds(table);
        table.box = pageRect(0, 200 - 10.0f * rows, 72, 200);
        addLineToTabInfo(table.columnLines, 100, 0, 200);
        int error = -1;
        int found = processTableGaps(&error, &table, &table.box, 0, 1);
        EXPECT_EQ(error, 0) << rows << " lines";
        if (rows == 4) {
            EXPECT_EQ(found, 0) << "fewer than five lines";
            EXPECT_EQ(table.columnLines.size(), 1u);
            continue;
        }
        // Twelve characters, halved: six cells of 12; the white runs over
        // cells 2 to 4 and its last cell is the gap (54 with whole cells).
        ASSERT_EQ(found, 1);
        ASSERT_EQ(table.columnLines.size(), 2u);
        EXPECT_FLOAT_EQ(table.columnLines[1].x, 48);
    }
}

TEST_F(TableGapsTest, ThreeHundredGapsAreAllKept)
{
    // One line of 301 words two letters wide, two characters' white apart
    // (a word's last cell is the one its right edge rounds to).
    for (int i = 0; i < 301; i++)
        entries.add(info, 24.0f * i, 24.0f * i + 12, 0, 8, 0, 2);
    markRowEnds(info);
    info.bands.push_back(TableBand {8, 0});
    info.box = pageRect(0, 0, 24.0f * 300 + 12, 8);
    info.charWidth = 6;
    int error = -1;
    ASSERT_EQ(processTableGaps(&error, &info, nullptr, 0, 1), 1);
    EXPECT_EQ(info.columnLines.size(), 300u);
}

TEST_F(TableGapsTest, MergingJoinsLinesWithinFourPoints)
{
    std::vector<TableLine> lines;
    for (float x : {10.0f, 14.0f, 18.5f, 30.0f})
        addLineToTabInfo(lines, x, x, x + 1);
    mergeTabLines(lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].ranges.size(), 2u);
    EXPECT_FLOAT_EQ(lines[1].x, 18.5f);
    EXPECT_FLOAT_EQ(lines[2].x, 30);
}

// Ruling lines of one drawn path each, against a table box at 50 50 300 300.
class TableRulesTest : public analysistest::WrittenPageTest
{
};

std::string pdfWithContent(const std::string& content)
{
    opentest::PdfFile pdf = opentest::basicPdf(1);
    pdf.stream(5, "", content);
    return pdf.build();
}

// "v<x> <from>..<to>" and "h<y> <from>..<to>" of every line, in order.
std::string linesOf(const TableInfo& info)
{
    std::string out;
    char text[80];
    for (const TableLine& l : info.columnLines)
        for (const TableLineRange& r : l.ranges) {
            std::snprintf(text, sizeof text, "v%g %g..%g;", l.x, r.from, r.to);
            out += text;
        }
    for (const TableLine& l : info.rowLines)
        for (const TableLineRange& r : l.ranges) {
            std::snprintf(text, sizeof text, "h%g %g..%g;", l.x, r.from, r.to);
            out += text;
        }
    return out;
}

TEST_F(TableRulesTest, SegmentsAndRectanglesBecomeRowAndColumnLines)
{
    struct Case {
        const char* name;
        const char* content;
        const char* lines;
    };
    const Case cases[] = {
        {"line-to 4 apart across", "100 100 m 104 200 l S", "v100 100..200;"},
        {"line-to 5 apart across", "100 100 m 105 200 l S", ""},
        {"level line-to", "60 120 m 250 120 l S", "h120 60..250;"},
        {"line-to 4 apart upright", "60 120 m 250 124 l S", "h120 60..250;"},
        {"line-to 5 apart upright", "60 120 m 250 125 l S", ""},
        {"outside the box", "20 120 m 20 200 l 320 120 m 400 120 l S", ""},
        {"closed side", "100 100 m 100 200 l 102 200 l h S", "v100 100..200;v102 100..200;h200 100..102;"},
        {"thin wide rectangle", "60 150 200 2 re f", "h151 60..260;"},
        {"narrow tall rectangle", "80 60 3 150 re f", "v80 60..210;"},
        {"wide filled rectangle", "60 60 100 100 re f", ""},
        {"stroked rectangle: its sides", "60 60 100 100 re S",
            "v160 60..160;v60 60..160;h60 60..160;h160 60..160;"},
        {"not painted", "100 100 m 100 200 l n", ""},
        {"curve only moves", "100 100 m 100 150 100 150 100 200 c S", ""},
    };
    for (const Case& c : cases) {
        openPage(open(pdfWithContent(c.content)), 0);
        TableInfo info {};
        info.page = page;
        info.box = pageRect(50, 50, 300, 300);
        int any = collectTableRules(&info, 1);
        EXPECT_EQ(linesOf(info), c.lines) << c.name;
        EXPECT_EQ(any, *c.lines ? 1 : 0) << c.name;
        closePage();
    }
}

TEST(GridCharWidthCache, NearWidthsOfOneDocumentShareTheCachedWidth)
{
    Runway engine {};
    OLKDoc a {}, b {};
    struct Step {
        const char* name;
        OLKDoc* doc;
        float measured;
        float used;
        float cached;
    };
    const Step steps[] = {
        {"first page measures", &a, 5, 5, 5},
        {"within 20 %", &a, 5.9f, 5, 5},
        {"20 % or more", &a, 6.25f, 6.25f, 6.25f},
        {"no body line: width 0 cached", &a, 0, 0, 0},
        {"after 0 the next width is taken", &a, 6, 6, 6},
        {"another document starts afresh", &b, 6.5f, 6.5f, 6.5f},
    };
    for (const Step& s : steps) {
        gridCharWidthCacheCheck(&engine, s.doc);
        EXPECT_FLOAT_EQ(gridCharWidthCacheApply(&engine, s.doc, s.measured), s.used) << s.name;
        EXPECT_FLOAT_EQ(engine.gridCharWidth, s.cached) << s.name;
        EXPECT_EQ(engine.gridCharWidthDoc, s.doc) << s.name;
    }
    gridCharWidthCacheCheck(&engine, &a);
    EXPECT_EQ(engine.gridCharWidth, 0) << "a change of document clears the width";
}

} // namespace
