// Gridded text on hand-made page records (lines of Courier 10 whose boxes are
// six points a character and twelve high, on a 600 x 800 page: 101 cells a
// line): columns kept apart on one text line, blank lines for vertical gaps,
// left edges within half a character snapped together, clashes moved right
// or dropped at the band's end, lines starting left of the area, the 65 %
// rule, the width cache of the engine and a page of 2,000 bands. Then the
// grid tool over a written PDF.
#include "analysis_test_support.h"

#include "global/maps/olkoutputmap.h"
#include "runway2/gridtext.h"
#include "runway2/style.h"

#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

std::string gridUtf8(const IChar* text, int length)
{
    std::string out;
    for (int i = 0; text && i < length; i++)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

std::string gridSpaces(int n)
{
    return std::string(static_cast<size_t>(n), ' ');
}

std::string gridNewlines(int n)
{
    return std::string(static_cast<size_t>(n), '\n');
}

std::vector<std::string> gridTextLines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A line of the page: its left edge, its baseline box bottom and its text,
// one Courier cell (6 points) a character unless width is given.
struct GridLine {
    float left;
    float bottom;
    const char* text;
    float width = 0;
    float height = 12;
};

class GridTextTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openPage(0);
        addStat("Courier", 10);
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
        map = olkOutputMapCreatePlain();
        ASSERT_NE(map, nullptr);
        olkStyleSetOutputMap(style, map);
        gridResetDroppedCount();
    }
    void TearDown() override
    {
        runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        releasePage();
        OpenTest::TearDown();
    }
    // The lines as one run, in the order given.
    void lay(const std::vector<GridLine>& specs)
    {
        std::vector<AnalysisLine*> chain;
        for (const GridLine& s : specs) {
            float width = s.width > 0 ? s.width : 6.0f * static_cast<float>(std::strlen(s.text));
            chain.push_back(
                line(pageRect(s.left, s.bottom, s.left + width, s.bottom + s.height), s.text, 10, "Courier"));
        }
        run(chain);
    }
    std::string grid(const OLKRect* area = nullptr)
    {
        OLKRect rect = area ? *area : page.cropBox;
        int length = -1;
        IChar* text = griddedTextOfResults(&page, style, &rect, &length);
        EXPECT_NE(text, nullptr) << olkGetErrorMessage();
        std::string out = gridUtf8(text, length);
        std::free(text);
        return out;
    }

    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
};

TEST_F(GridTextTest, ColumnsShareATextLineAndADoubleGapIsOneBlankLine)
{
    lay({{60, 700, "alpha"}, {300, 700, "beta"}, {60, 676, "gamma"}});
    // Seven line ends above (88 points of 12), the second column at its own
    // cell (300 / 6 = 50), one blank line for the line two heights lower,
    // and 56 line ends below.
    EXPECT_EQ(grid(),
        gridNewlines(7) + gridSpaces(10) + "alpha" + gridSpaces(35) + "beta\n" + "\n" + gridSpaces(10)
            + "gamma\n" + gridNewlines(56));
}

TEST_F(GridTextTest, LayoutCases)
{
    struct Case {
        const char* name;
        std::vector<GridLine> lines;
        OLKRect area;
        std::vector<std::string> expected; // the output's lines that hold text
        int dropped;
    };
    const OLKRect whole = pageRect(0, 0, 600, 800);
    const std::vector<Case> cases = {
        // 61 lies within half a cell of 59 and starts in its column; 62.5
        // does not and keeps its own cell.
        {"left edges within half a character", {{59, 700, "aaaa"}, {61, 676, "bbbb"}, {62.5f, 652, "cccc"}},
            whole, {gridSpaces(9) + "aaaa", gridSpaces(9) + "bbbb", gridSpaces(10) + "cccc"}, 0},
        // Each clashing line takes the next free cell; starting where the
        // line before ends, it stays one blank apart so that no two words
        // run together.
        {"clashes move right", {{60, 700, "aa"}, {61, 700, "bb"}, {61.5f, 700, "cc"}}, whole,
            {gridSpaces(10) + "aa bb cc"}, 0},
        // The last cell (100) taken, the lines clashing there have no cell
        // left: they are dropped, not written past the band.
        {"clashes at the band's end are dropped",
            {{0, 750, "abcdefghij"}, {595, 700, "x", 1}, {595, 700, "y", 1}, {595.5f, 700, "z", 1}}, whole,
            {"abcdefghij", gridSpaces(100) + "x"}, 2},
        // A line starting left of the area but lying mostly in it takes the
        // first cell (the area is 300 wide: 51 cells).
        {"a line left of the area", {{95, 700, "abcdefg"}, {130, 676, "xy"}}, pageRect(100, 0, 400, 800),
            {"abcdefg", gridSpaces(5) + "xy"}, 0},
        // 40 of 60 points inside is more than 65 %; 38 of 60 is not.
        {"lines more than 65 % inside", {{560, 700, "abcdefghij"}, {562, 600, "klmnopqrst"}, {0, 500, "uv"}},
            whole, {gridSpaces(94) + "abcdefghij", "uv"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        releasePage();
        openPage(0);
        addStat("Courier", 10);
        gridResetDroppedCount();
        lay(c.lines);
        EXPECT_EQ(gridTextLines(grid(&c.area)), c.expected);
        EXPECT_EQ(gridDroppedCount(), c.dropped);
    }
}

TEST_F(GridTextTest, AnAreaWithoutLinesWritesThePageMarkupAlone)
{
    ASSERT_EQ(olkStyleSetSectionMarkup(engine, style, SECTION_PAGE, "<p>", "</p>"), 0);
    lay({{60, 700, "alpha"}});
    OLKRect empty = pageRect(200, 100, 400, 300);
    EXPECT_EQ(grid(&empty), "<p></p>");
    EXPECT_EQ(gridTextLines(grid()), (std::vector<std::string> {"<p>", gridSpaces(10) + "alpha", "</p>"}));
}

TEST_F(GridTextTest, EveryBandOfADensePageIsKept)
{
    // 2,000 lines 0.35 points apart, each its own band.
    std::vector<std::string> texts;
    std::vector<GridLine> specs;
    for (int i = 0; i < 2000; i++)
        texts.push_back("w" + std::to_string(i));
    for (int i = 0; i < 2000; i++)
        specs.push_back(
            {60, 50 + 0.35f * static_cast<float>(i), texts[static_cast<size_t>(i)].c_str(), 0, 0.3f});
    lay(specs);
    std::vector<std::string> lines = gridTextLines(grid());
    ASSERT_EQ(lines.size(), 2000u);
    EXPECT_EQ(lines.front(), gridSpaces(10) + "w1999");
    EXPECT_EQ(lines.back(), gridSpaces(10) + "w0");
    EXPECT_EQ(gridDroppedCount(), 0);
}

TEST_F(GridTextTest, TheEnginesWidthServesPagesOfItsDocumentWithinAFifth)
{
    OLKDoc other {};
    struct Case {
        const char* name;
        const OLKDoc* cachedDoc;
        float cached;
        float measured;
        float width; // the grid's
        float lineHeight;
        float cachedAfter;
        int cells;
    };
    const Case cases[] = {
        {"8 % narrower: the cached width", &doc, 6, 6.5f, 6, 10, 6, 101},
        {"20 % apart: the new width", &doc, 6, 7.5f, 7.5f, 10, 7.5f, 81},
        {"another document's width is not used", &other, 6, 6.5f, 6.5f, 10, 6.5f, 93},
        {"no width cached", &doc, 0, 6.5f, 6.5f, 10, 6.5f, 93},
        {"nothing measured: 6 and 12, the cache holds 0", &doc, 6, 0, 6, 12, 0, 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine->gridCharWidthDoc = const_cast<OLKDoc*>(c.cachedDoc);
        engine->gridCharWidth = c.cached;
        GriddedText g;
        g.page = &page;
        g.area = page.cropBox;
        g.charWidth = c.measured;
        g.lineHeight = 10;
        applyGridCharWidth(&g);
        EXPECT_FLOAT_EQ(g.charWidth, c.width);
        EXPECT_FLOAT_EQ(g.lineHeight, c.lineHeight);
        EXPECT_EQ(g.cellsPerLine, c.cells);
        EXPECT_EQ(engine->gridCharWidthDoc, &doc);
        EXPECT_FLOAT_EQ(engine->gridCharWidth, c.cachedAfter);
    }
}

// A Courier 10 page (612 x 792) of a two-column listing: each character
// one 6-point cell.
std::string gridToolPdf()
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (grid) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R 9 0 R] /Count 3 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 8 0 R >> >> >>");
    pdf.stream(5, "",
        "BT /F1 10 Tf 72 700 Td (Name Age) Tj ET\n"
        "BT /F1 10 Tf 300 700 Td (Right column) Tj ET\n"
        "BT /F1 10 Tf 72 676 Td (Alice 30) Tj ET\n"
        "BT /F1 10 Tf 72 628 Td (Bob 4) Tj ET\n"
        "BT /F1 10 Tf 300 628 Td (more) Tj ET\n");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>");
    pdf.stream(7, "", "");
    pdf.object(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    // The first page's listing on a page turned a quarter: on the displayed
    // page its lines run up the page.
    pdf.object(9,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Rotate 90 /Contents 5 0 R "
        "/Resources << /Font << /F1 8 0 R >> >> >>");
    return pdf.build();
}

class GridToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        pdf = dir.file("grid.pdf");
        ASSERT_TRUE(quarntest::writeFile(pdf, gridToolPdf()));
    }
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
    std::string pdf;
};

TEST_F(GridToolTest, ColumnsStartAtTheCellsOfTheirLeftEdges)
{
    std::vector<quarntest::ToolBatchRun> runs = tool({
        {"grid", pdf, "0"},
        {"grid", pdf, "0", "--area", "290", "0", "612", "792"},
        {"grid", pdf, "1"},
        {"grid", pdf, "2"},
    });
    for (const quarntest::ToolBatchRun& run : runs)
        ASSERT_EQ(run.rc, 0) << run.errors;
    // 72 / 6 = cell 12, 300 / 6 = cell 50; the line 48 points (four lines of
    // a little over 12) lower than the one before comes after two blank lines.
    EXPECT_EQ(gridTextLines(runs[0].out),
        (std::vector<std::string> {gridSpaces(12) + "Name Age" + gridSpaces(30) + "Right column",
            gridSpaces(12) + "Alice 30", gridSpaces(12) + "Bob 4" + gridSpaces(33) + "more"}));
    EXPECT_NE(runs[0].out.find("Alice 30\n\n\n" + gridSpaces(12) + "Bob"), std::string::npos) << runs[0].out;
    // The area holds the right column alone: 322 points of 54 cells.
    EXPECT_EQ(gridTextLines(runs[1].out), (std::vector<std::string> {" Right column", " more"}));
    EXPECT_EQ(runs[2].out, "");
    // Text set across a turned page is gridded in its own frame, line by line.
    EXPECT_EQ(gridTextLines(runs[3].out), gridTextLines(runs[0].out)) << runs[3].out;
}

TEST_F(GridToolTest, BadUsageExitsTwoAndAMissingPageOne)
{
    const std::vector<std::vector<std::string>> usage = {
        {"grid"},
        {"grid", pdf},
        {"grid", pdf, "-1"},
        {"grid", pdf, "x"},
        {"grid", pdf, "0", "1"},
        {"grid", pdf, "0", "--area", "0", "0", "10"},
        {"grid", pdf, "0", "--area", "10", "0", "0", "10"},
        {"grid", pdf, "0", "--area", "0", "0", "10", "nan"},
        {"grid", pdf, "0", "--bogus"},
    };
    std::vector<quarntest::ToolBatchRun> runs = tool(usage);
    for (size_t i = 0; i < usage.size(); i++) {
        EXPECT_EQ(runs[i].rc, 2) << i << runs[i].errors;
        EXPECT_NE(runs[i].errors.find("usage: quarntool grid"), std::string::npos) << i << runs[i].errors;
    }
    runs = tool({{"grid", pdf, "3"}, {"grid", dir.file("missing.pdf"), "0"}});
    for (const quarntest::ToolBatchRun& run : runs) {
        EXPECT_EQ(run.rc, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors.rfind("quarntool: error ", 0), 0u) << run.errors;
    }
}

} // namespace
