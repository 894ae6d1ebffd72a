// Table analysis of table boxes on small written pages (Helvetica words in a
// grid of 80 x 20 cells, drawn with or without rules): a fully ruled table
// whose heading spans three columns, the same words unruled, rows as the
// horizontal rules make them (a cell of two lines, a row span, rules at the
// heading and foot only), words half and two thirds inside the box, a box
// over nothing; 2,000 rows of a hand-made
// page kept; and quarntool tables.
#include "analysis_test_support.h"
#include "test_filter_support.h"

#include "runway2/annot.h"
#include "runway2/tableanal.h"
#include "runway2/zones.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

// Columns start at 100, 180, 260, 340 (right edge 420); rows at the tops
// 700, 680, 660 (bottom 640).
const float kColumn[] = {100, 180, 260, 340, 420};
const float kRowTop[] = {700, 680, 660, 640};

struct Drawing {
    std::string content;

    // A word in the cell at column c of row r.
    void word(int c, int r, const char* text)
    {
        char op[160];
        std::snprintf(
            op, sizeof op, "BT /F1 10 Tf %g %g Td (%s) Tj ET\n", kColumn[c] + 5, kRowTop[r] - 14, text);
        content += op;
    }
    // A word with its baseline at (x, y).
    void text(float x, float y, const char* text)
    {
        char op[160];
        std::snprintf(op, sizeof op, "BT /F1 10 Tf %g %g Td (%s) Tj ET\n", x, y, text);
        content += op;
    }
    void line(float x0, float y0, float x1, float y1)
    {
        char op[160];
        std::snprintf(op, sizeof op, "%g %g m %g %g l S\n", x0, y0, x1, y1);
        content += op;
    }
    std::string pdf() const
    {
        opentest::PdfFile file = opentest::basicPdf(1);
        file.stream(5, "", content);
        return file.build();
    }
};

// The heading row "Header" (over three columns) and "Last", then two rows
// a1..d1 and a2..d2.
Drawing tableWords()
{
    Drawing d;
    d.word(0, 0, "Header");
    d.word(3, 0, "Last");
    const char* letters = "abcd";
    for (int r = 1; r <= 2; r++)
        for (int c = 0; c < 4; c++) {
            char text[4] = {letters[c], static_cast<char>('0' + r), 0};
            d.word(c, r, text);
        }
    return d;
}

// Every rule of the grid, the two inner rules of the heading's span left out.
Drawing ruledTable()
{
    Drawing d = tableWords();
    for (float y : kRowTop)
        d.line(kColumn[0], y, kColumn[4], y);
    for (int c : {0, 3, 4})
        d.line(kColumn[c], kRowTop[3], kColumn[c], kRowTop[0]);
    for (int c : {1, 2})
        d.line(kColumn[c], kRowTop[3], kColumn[c], kRowTop[1]);
    return d;
}

// The texts of a cell's galleys' lines, joined by spaces.
std::string cellText(const TableCell* cell)
{
    std::string out;
    for (const DItem* item = cell->firstItem; item; item = item->next) {
        if (item->kind != DITEM_GALLEY)
            continue;
        const auto* galley = static_cast<const GalleyItem*>(item);
        for (int p = 0; p < galley->paraCount && p < GALLEY_MAX_PARAS; p++)
            for (const AnalysisLine* line = galley->paras[p]; line; line = line->next) {
                if (!out.empty())
                    out += ' ';
                for (int i = 0; i < line->textLength && line->text[i]; i++)
                    if (line->text[i] < 0x80)
                        out += static_cast<char>(line->text[i]);
            }
    }
    return out;
}

// A row as "<colSpan>x<rowSpan> <text>" per cell, "col" for a column-span
// placeholder and "cov" for a covered cell, joined by '|'.
std::string rowSummary(const TableRow* row)
{
    std::string out;
    for (const TableCell* cell = row->firstCell; cell; cell = cell->next) {
        if (!out.empty())
            out += '|';
        if (cell->spannedByColumn)
            out += "col";
        else if (cell->spannedByRow)
            out += "cov";
        else
            out += std::to_string(cell->colSpan) + "x" + std::to_string(cell->rowSpan) + " " + cellText(cell);
    }
    return out;
}

class TableAnalysisTest : public analysistest::WrittenPageTest
{
protected:
    // The page of the drawing with a table box (left, bottom, right, top)
    // analysed and its tables made.
    void analyseWithBox(const Drawing& d, OLKRect box)
    {
        openPage(open(d.pdf()), 0x740401);
        OLKZoneRect zone;
        olkRectToZoneRect(&zone, &box);
        OLKAnnot* item = olkAnnotCreate("Orlec Table Box", "1", &zone);
        ASSERT_NE(item, nullptr) << olkGetErrorMessage();
        ASSERT_EQ(olkAnnotWrite(od, item), 0) << olkGetErrorMessage();
        ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
        ASSERT_EQ(tablesFromStructures(page), 0) << olkGetErrorMessage();
    }
    std::vector<std::string> rows() const
    {
        std::vector<std::string> out;
        if (page->tables)
            for (const TableRow* row = page->tables->firstRow; row; row = row->next)
                out.push_back(rowSummary(row));
        return out;
    }
};

TEST_F(TableAnalysisTest, FullRulingGivesOneCellPerRuledAreaAndTheHeadingSpansThree)
{
    analyseWithBox(ruledTable(), pageRect(90, 630, 430, 710));
    ASSERT_EQ(tableCount(page), 1);
    const TableItem* table = page->tables;
    ASSERT_NE(table->source, nullptr);
    EXPECT_EQ(static_cast<const PageTableStructure*>(table->source)->ruled, 1);
    EXPECT_EQ(tableColumnCount(table), 4);
    EXPECT_EQ(rows(),
        (std::vector<std::string> {
            "3x1 Header|col|col|1x1 Last",
            "1x1 a1|1x1 b1|1x1 c1|1x1 d1",
            "1x1 a2|1x1 b2|1x1 c2|1x1 d2",
        }));
    // The cells stand on the rules: the heading from the left rule to the
    // third column's.
    const TableCell* heading = table->firstRow->firstCell;
    EXPECT_FLOAT_EQ(heading->rect.left, 100);
    EXPECT_FLOAT_EQ(heading->rect.right, 340);
    EXPECT_FLOAT_EQ(heading->next->next->next->rect.right, 420);
    // A structure is made into a table once.
    EXPECT_EQ(tablesFromStructures(page), 0);
    EXPECT_EQ(tableCount(page), 1);
}

TEST_F(TableAnalysisTest, WithoutRulesTheGapsBetweenTheWordsGiveTheColumns)
{
    analyseWithBox(tableWords(), pageRect(90, 630, 430, 710));
    ASSERT_EQ(tableCount(page), 1);
    EXPECT_EQ(static_cast<const PageTableStructure*>(page->tables->source)->ruled, 0);
    EXPECT_EQ(rows(),
        (std::vector<std::string> {
            "1x1 Header|1x1 |1x1 |1x1 Last",
            "1x1 a1|1x1 b1|1x1 c1|1x1 d1",
            "1x1 a2|1x1 b2|1x1 c2|1x1 d2",
        }));
}

TEST_F(TableAnalysisTest, HorizontalRulesDecideTheRowsAndTheirSpans)
{
    struct Case {
        const char* name;
        Drawing drawing;
        std::vector<std::string> rows;
    };
    std::vector<Case> cases;
    {
        // Two columns ruled all round; the second row is taller and its
        // first cell holds two lines.
        Drawing d;
        d.text(105, 686, "h1");
        d.text(185, 686, "h2");
        d.text(105, 666, "one");
        d.text(105, 655, "two");
        d.text(185, 666, "b1");
        d.text(105, 636, "a2");
        d.text(185, 636, "b2");
        for (float y : {700.0f, 680.0f, 650.0f, 630.0f})
            d.line(100, y, 260, y);
        for (float x : {100.0f, 180.0f, 260.0f})
            d.line(x, 630, x, 700);
        cases.push_back(
            {"a cell of two lines is one row", d, {"1x1 h1|1x1 h2", "1x1 one two|1x1 b1", "1x1 a2|1x1 b2"}});
    }
    {
        // The first column has no rule under its second row.
        Drawing d;
        d.text(105, 686, "h1");
        d.text(185, 686, "h2");
        d.text(105, 666, "tall");
        d.text(185, 666, "b1");
        d.text(185, 646, "b2");
        for (float y : {700.0f, 680.0f, 640.0f})
            d.line(100, y, 260, y);
        d.line(180, 660, 260, 660);
        for (float x : {100.0f, 180.0f, 260.0f})
            d.line(x, 640, x, 700);
        cases.push_back({"a cell spans the rows its column has no rule between", d,
            {"1x1 h1|1x1 h2", "1x2 tall|1x1 b1", "cov|1x1 b2"}});
    }
    {
        // Rules above and under the heading and at the foot only: the body
        // rows stay rows of their own.
        Drawing d;
        d.text(105, 686, "h1");
        d.text(185, 686, "h2");
        for (int r = 0; r < 4; r++) {
            std::string a = "a" + std::to_string(r), b = "b" + std::to_string(r);
            d.text(105, 666.0f - 20 * r, a.c_str());
            d.text(185, 666.0f - 20 * r, b.c_str());
        }
        for (float y : {700.0f, 680.0f, 600.0f})
            d.line(100, y, 260, y);
        cases.push_back({"few rules make no spans", d,
            {"1x1 h1|1x1 h2", "1x1 a0|1x1 b0", "1x1 a1|1x1 b1", "1x1 a2|1x1 b2", "1x1 a3|1x1 b3"}});
    }
    for (const Case& c : cases) {
        analyseWithBox(c.drawing, pageRect(90, 590, 270, 710));
        ASSERT_EQ(tableCount(page), 1) << c.name;
        EXPECT_EQ(rows(), c.rows) << c.name;
        closePage();
    }
}

TEST_F(TableAnalysisTest, AWordBelongsToTheTableWhenMoreThanSixtyPercentLiesInTheBox)
{
    // "d1" and "d2" run from 345 to 356.1, "Last" to 363.9.
    struct Case {
        const char* name;
        float right;
        int columns;
        const char* lastRow;
    };
    const Case cases[] = {
        {"half inside", 350.6f, 3, "1x1 a2|1x1 b2|1x1 c2"},
        {"two thirds inside", 352.5f, 4, "1x1 a2|1x1 b2|1x1 c2|1x1 d2"},
    };
    for (const Case& c : cases) {
        analyseWithBox(tableWords(), pageRect(90, 630, c.right, 710));
        ASSERT_EQ(tableCount(page), 1) << c.name;
        EXPECT_EQ(tableColumnCount(page->tables), c.columns) << c.name;
        EXPECT_EQ(rows().back(), c.lastRow) << c.name;
        closePage();
    }
}

TEST_F(TableAnalysisTest, ABoxOverNoWordsLeavesNoStructure)
{
    analyseWithBox(ruledTable(), pageRect(100, 100, 300, 300));
    EXPECT_EQ(page->tableStructures, nullptr);
    EXPECT_EQ(tableCount(page), 0);
}

class TableBandsTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openBarePage();
    }
    void TearDown() override
    {
        freePageTableStructures(&page);
        freeSyntheticZones(&page);
        page.words = nullptr;
        releasePage();
        OpenTest::TearDown();
    }
};

TEST_F(TableBandsTest, TwoThousandRowsAreAllKept)
{
    const int rows = 2000;
    std::vector<WordRecord> words(rows);
    std::u16string text = u"w";
    for (int i = 0; i < rows; i++) {
        std::memset(&words[i], 0, sizeof(WordRecord));
        words[i].bounds = pageRect(100, 4000.0f - 2 * i - 1, 106, 4000.0f - 2 * i);
        words[i].text = const_cast<IChar*>(reinterpret_cast<const IChar*>(text.c_str()));
    }
    page.words = words.data();
    page.wordCount = rows;
    OLKRect box = pageRect(90, 0, 200, 4010);
    ASSERT_EQ(analyseTableBox(&page, &box, 0, 0, nullptr, 7), 0) << olkGetErrorMessage();
    const PageTableStructure* s = page.tableStructures;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->rowCount, rows);
    EXPECT_EQ(s->columnCount, 1);
    EXPECT_EQ(s->tableRef, 7);
    // Every cell a zone of its own, none the page's zone 0.
    EXPECT_EQ(s->cells[0].zone, 1);
    EXPECT_EQ(s->cells[rows - 1].zone, rows);
    EXPECT_FLOAT_EQ(s->cells[rows - 1].rect.bottom, 4000.0f - 2 * (rows - 1) - 1);
}

class TablesToolTest : public ::testing::Test
{
protected:
    void SetUp() override { QUARN_NEED_PROGRAM(filtertest::quarntoolPath()); }
    std::vector<quarntest::ToolBatchRun> tool(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
        EXPECT_EQ(runs.size(), commands.size()) << errors;
        runs.resize(commands.size());
        return runs;
    }
    quarntest::TempDir dir;
};

TEST_F(TablesToolTest, WritesTheTableRowByRowWithSpansAndRefusesBadUsage)
{
    std::string pdf = dir.file("ruled.pdf");
    ASSERT_TRUE(quarntest::writeFile(pdf, ruledTable().pdf()));
    const std::string usage
        = "usage: quarntool tables <pdf> <page> [--box <l> <b> <r> <t> [--flags <n>]]... [--password P]\n";
    std::vector<std::vector<std::string>> commands = {
        {"tables", pdf},
        {"tables", pdf, "0", "--box", "1", "2", "3"},
        {"tables", pdf, "0", "--box", "1", "2", "3", "x"},
        {"tables", pdf, "0", "--flags", "2"},
        {"tables", pdf, "0", "--box", "1", "2", "3", "4", "--flags"},
        {"tables", pdf, "3"},
        {"tables", pdf, "0", "--box", "90", "630", "430", "710"},
        {"tables", pdf, "0"},
    };
    std::vector<quarntest::ToolBatchRun> runs = tool(commands);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(runs[i].rc, 2) << "command " << i;
        EXPECT_EQ(runs[i].errors, usage) << "command " << i;
    }
    EXPECT_EQ(runs[5].rc, 1);
    EXPECT_EQ(runs[5].errors, "quarntool: error 24: Invalid page number specified\n");
    ASSERT_EQ(runs[6].rc, 0) << runs[6].errors;
    std::vector<std::string> lines = quarntest::splitText(runs[6].out, '\n');
    ASSERT_GE(lines.size(), 8u) << runs[6].out;
    EXPECT_TRUE(
        lines[0].rfind("table ", 0) == 0 && lines[0].find(" rows=3 cols=4 ruled=1 100 ") != std::string::npos)
        << lines[0];
    EXPECT_EQ(lines[1], "row 0");
    EXPECT_TRUE(lines[2].rfind("cell 0 span=3x1 100 ", 0) == 0) << lines[2];
    EXPECT_TRUE(
        lines[2].find(" 340 ") != std::string::npos && lines[2].find("\"Header\"") != std::string::npos)
        << lines[2];
    EXPECT_EQ(lines[3], "cell 1 colspan-placeholder");
    EXPECT_EQ(lines[4], "cell 2 colspan-placeholder");
    EXPECT_TRUE(
        lines[5].rfind("cell 3 span=1x1 340 ", 0) == 0 && lines[5].find("\"Last\"") != std::string::npos)
        << lines[5];
    EXPECT_EQ(lines[lines.size() - 2], "dropped=0");
    EXPECT_EQ(runs[7].rc, 0) << runs[7].errors;
    EXPECT_EQ(runs[7].out, "dropped=0\n") << "no box, no table";
}

} // namespace
