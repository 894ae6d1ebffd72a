// Page tables on hand-made page records (a 600 x 800 crop box): the overlap
// decision between two cells, the cells of galleys and pictures (a picture
// without width or height is none), the grid of one galley away from the
// crop box's corner (three rows), two galleys overlapping by 10 points split
// at the middle, every galley of a crowded page in the table exactly once,
// and the table an area picks.
#include "analysis_test_support.h"

#include "runway2/pagetable.h"
#include "runway2/zones.h"

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

// Comparing cells as text shows all four edges in a failure message. The item pointer is left out,
// so only geometry counts.
std::string pageCellText(const PageGridCell& c)
{
    return "t=" + std::to_string(c.top) + " b=" + std::to_string(c.bottom) + " l=" + std::to_string(c.left)
        + " r=" + std::to_string(c.right);
}

// Builds a cell without an item. The order is top, bottom, left, right, and top is the smaller
// number because grid coordinates run downwards.
PageGridCell pageGridCell(float top, float bottom, float left, float right)
{
    return PageGridCell {nullptr, top, bottom, left, right};
}

// Each case gives two cells and the shape both must have afterwards. Which edges move depends on
// how the cells lie to each other, and the order of the arguments matters when neither side is
// preferred, as with equal cells.
TEST(PageTableOverlap, DecisionCases)
{
    struct Case {
        const char* name;
        PageGridCell a, b; // before
        PageGridCell a2, b2; // after
    };
    const Case cases[] = {
        {"side by side, 10 points: split at the middle", pageGridCell(0, 20, 0, 110),
            pageGridCell(0, 20, 100, 200), pageGridCell(0, 20, 0, 105), pageGridCell(0, 20, 105, 200)},
        {"the same from the right", pageGridCell(0, 20, 100, 200), pageGridCell(0, 20, 0, 110),
            pageGridCell(0, 20, 105, 200), pageGridCell(0, 20, 0, 105)},
        {"one above the other", pageGridCell(0, 30, 0, 100), pageGridCell(20, 50, 0, 100),
            pageGridCell(0, 25, 0, 100), pageGridCell(25, 50, 0, 100)},
        // A inside B: the smallest overlap is above A, so B starts below it.
        {"contained", pageGridCell(10, 20, 10, 40), pageGridCell(0, 100, 0, 200),
            pageGridCell(10, 20, 10, 40), pageGridCell(20, 100, 0, 200)},
        // Equal rectangles are split across the middle of their height.
        {"equal", pageGridCell(0, 100, 0, 200), pageGridCell(0, 100, 0, 200), pageGridCell(0, 50, 0, 200),
            pageGridCell(50, 100, 0, 200)},
        // Only A's top-left corner in B, the overlap narrower than high: cut
        // across, at the middle of its width.
        {"corner", pageGridCell(10, 50, 10, 50), pageGridCell(0, 20, 0, 15), pageGridCell(10, 50, 12.5f, 50),
            pageGridCell(0, 20, 0, 12.5f)},
        // A bar across a column: A's top and bottom inside B, no corner.
        {"crossing", pageGridCell(10, 20, 0, 100), pageGridCell(0, 30, 40, 60), pageGridCell(10, 15, 0, 100),
            pageGridCell(15, 30, 40, 60)},
        {"apart", pageGridCell(0, 10, 0, 10), pageGridCell(20, 30, 20, 30), pageGridCell(0, 10, 0, 10),
            pageGridCell(20, 30, 20, 30)},
    };
    for (const Case& c : cases) {
        PageGridCell a = c.a, b = c.b;
        // Both cells are changed in place, hence the copies of the constant cases. Side by side,
        // the shared strip from 100 to 110 is cut at 105. In the crossing case the shared height
        // from 10 to 20 is cut at 15, so A ends there and B starts there, losing its part from 0
        // to 15.
        tableFixOverlap(&a, &b);
        EXPECT_EQ(pageCellText(a), pageCellText(c.a2)) << c.name;
        EXPECT_EQ(pageCellText(b), pageCellText(c.b2)) << c.name;
    }
}

// Joins the open library environment with a page assembled by hand, so that tests can place
// galleys and pictures at exact positions without a document that contains them.
class PageTableTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openPage(0);
    }
    // The tables go first, while the items their cells link to still exist; then the pictures and
    // the page, and the base class last, as it was set up first.
    void TearDown() override
    {
        olkPageFreeTables(&page);
        freePictures(false);
        releasePage();
        OpenTest::TearDown();
    }
    // Takes page coordinates, where y grows upwards, unlike the grid cells. The galley is recorded
    // in looseItems, so tests use the pointer without freeing it.
    GalleyItem* galleyAt(float left, float bottom, float right, float top)
    {
        auto* g = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
        EXPECT_NE(g, nullptr);
        g->rect = pageRect(left, bottom, right, top);
        looseItems.push_back(g);
        return g;
    }
    // Rows as lists of "colSpan x rowSpan l b r t [items]".
    static std::vector<std::vector<std::string>> rowsOf(const TableItem* table)
    {
        // Follows the rows, the cells in each row and the items in each cell through their next
        // pointers, so the result has the order of the lists.
        std::vector<std::vector<std::string>> rows;
        for (const TableRow* row = table->firstRow; row; row = row->next) {
            rows.emplace_back();
            for (const TableCell* cell = row->firstCell; cell; cell = cell->next) {
                char text[160];
                int items = 0;
                for (const DItem* item = cell->firstItem; item; item = item->next)
                    items++;
                // The %g format drops trailing zeros, so whole coordinates appear as "800" and the
                // expected strings stay short.
                std::snprintf(text, sizeof text, "%dx%d %g %g %g %g [%d]", cell->colSpan, cell->rowSpan,
                    cell->rect.left, cell->rect.bottom, cell->rect.right, cell->rect.top, items);
                rows.back().push_back(text);
            }
        }
        return rows;
    }
};

// The galley's edges and the crop box's corner give the columns 0 to 100 and 100 to 300. The first
// row has no height, 800 to 800, the second spans both columns down to 700, and the third holds
// the galley. Nothing is added to the right of 300 or below 600.
TEST_F(PageTableTest, OneGalleyAwayFromTheCornerGivesThreeRows)
{
    GalleyItem* g = galleyAt(100, 600, 300, 700);
    ASSERT_EQ(buildPageGridTable(&page, &g, 1, nullptr, 0), 0) << olkGetErrorMessage();
    ASSERT_NE(page.tables, nullptr);
    const std::vector<std::vector<std::string>> expected = {
        {"1x1 0 800 100 800 [0]", "1x1 100 800 300 800 [0]"}, // along the crop box's top
        {"2x1 0 700 300 800 [0]"}, // above the galley
        {"1x1 0 600 100 700 [0]", "1x1 100 600 300 700 [1]"},
    };
    EXPECT_EQ(rowsOf(page.tables), expected);
    // The link also works backwards: the galley points at the second cell of the third row, the
    // one that lists it.
    EXPECT_EQ(g->cell, page.tables->firstRow->next->next->firstCell->next);
}

// The galleys share the strip from 300 to 310. Cut at 305, each keeps its own cell, and the two
// cells meet without a gap.
TEST_F(PageTableTest, GalleysOverlappingBy10PointsAreSplitAtTheMiddle)
{
    GalleyItem* galleys[] = {galleyAt(100, 600, 310, 700), galleyAt(300, 600, 500, 700)};
    ASSERT_EQ(buildPageGridTable(&page, galleys, 2, nullptr, 0), 0) << olkGetErrorMessage();
    const std::vector<std::string> last = rowsOf(page.tables).back();
    EXPECT_EQ(last,
        (std::vector<std::string> {
            "1x1 0 600 100 700 [0]", "1x1 100 600 305 700 [1]", "1x1 305 600 500 700 [1]"}));
}

TEST_F(PageTableTest, PicturesWithoutWidthOrHeightAreNoCells)
{
    GalleyItem* flat = galleyAt(10, 500, 200, 500); // a galley without height still is one
    // The first picture has no width and the second no height, so both are dropped; only the third
    // becomes a cell.
    PictureInfo* pictures[] = {picture(pageRect(300, 100, 300, 400)), picture(pageRect(300, 100, 500, 100)),
        picture(pageRect(300.5f, 100.5f, 500.5f, 400.5f))};
    std::vector<PageGridCell> cells;
    ASSERT_EQ(tableBuildCells(&page, &flat, 1, pictures, 3, cells), 0);
    // Galleys come before pictures, so index 0 is the flat galley and index 1 the third picture.
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0].item, flat);
    // The galley's top is 800 minus 500, or 300. Its bottom would be the same, so it is given one
    // point of height and ends at 301.
    EXPECT_EQ(pageCellText(cells[0]), pageCellText(pageGridCell(300, 301, 10, 200)));
    EXPECT_EQ(cells[1].item, pictures[2]);
    // Whole points from the crop box's top-left corner, truncated.
    EXPECT_EQ(pageCellText(cells[1]), pageCellText(pageGridCell(399, 699, 300, 500)));
}

TEST_F(PageTableTest, EveryGalleyOfACrowdedPageIsInTheTableOnce)
{
    // A fixed seed, so a failing round comes up again on the next run.
    std::mt19937 random(7);
    // Positions and sizes are chosen so that galleys overlap often and some reach past the 600 x
    // 800 box: a left edge of 560 plus a width of 120 ends at 680. The smallest side is 5, so none
    // is flat.
    std::uniform_int_distribution<int> x(0, 560), y(0, 760), size(5, 120);
    for (int round = 0; round < 20; round++) {
        // Drops the previous round's table, so the one read below belongs to this round. Earlier
        // galleys remain allocated but are not passed to the build.
        olkPageFreeTables(&page);
        std::vector<GalleyItem*> galleys;
        for (int i = 0; i < 30; i++) {
            float l = static_cast<float>(x(random)), b = static_cast<float>(y(random));
            galleys.push_back(
                galleyAt(l, b, l + static_cast<float>(size(random)), b + static_cast<float>(size(random))));
        }
        ASSERT_EQ(buildPageGridTable(&page, galleys.data(), static_cast<int>(galleys.size()), nullptr, 0), 0);
        // Counts how often each item turns up in the cells. Looking up a galley that never did
        // gives 0, so a lost galley fails the check just as a doubled one does.
        std::map<const DItem*, int> seen;
        for (const TableRow* row = page.tables->firstRow; row; row = row->next)
            for (const TableCell* cell = row->firstCell; cell; cell = cell->next) {
                EXPECT_GE(cell->colSpan, 1);
                EXPECT_GE(cell->rowSpan, 1);
                for (const DItem* item = cell->firstItem; item; item = item->next)
                    seen[item]++;
            }
        for (GalleyItem* g : galleys)
            EXPECT_EQ(seen[g], 1) << "round " << round;
    }
}

TEST_F(PageTableTest, ACellUnderAnotherGoesIntoTheCellCoveringIt)
{
    // Cells that still overlap (as the grid gets them) must not stop the
    // walk: the inner one cannot be placed and joins the cell over its corner,
    // and the cell after it is placed as usual.
    GalleyItem* outer = galleyAt(100, 500, 300, 700);
    GalleyItem* inner = galleyAt(150, 550, 200, 600);
    GalleyItem* after = galleyAt(400, 550, 500, 600);
    // The cells are written directly in grid coordinates, which skips the overlap removal. The
    // outer one runs from 800 minus 700, or 100, down to 300, and the inner one lies wholly within
    // it.
    std::vector<PageGridCell> cells
        = {{outer, 100, 300, 100, 300}, {inner, 200, 250, 150, 200}, {after, 200, 250, 400, 500}};
    std::vector<float> xs, ys;
    ASSERT_EQ(tableCellCoords(cells, xs, ys), 0);
    TableItem* table = tableBuildGrid(&page, cells, xs, ys);
    ASSERT_NE(table, nullptr) << olkGetErrorMessage();
    ASSERT_NE(outer->cell, nullptr);
    EXPECT_EQ(inner->cell, outer->cell);
    // The tops and bottoms 100, 200, 250 and 300 divide the outer cell's height into three rows,
    // so the inner galley's edges count in the grid even though it gets no cell of its own.
    EXPECT_EQ(outer->cell->rowSpan, 3);
    ASSERT_NE(after->cell, nullptr);
    EXPECT_NE(after->cell, outer->cell);
    // The third galley starts in the same row as the inner one and further right, so its correct
    // left edge shows that the walk went on past the cell it could not place.
    EXPECT_EQ(after->cell->rect.left, 400);
}

// Covers both sides of the limit on the number of cells, and that a build which fails halfway
// leaves the page and its galleys as they were.
TEST_F(PageTableTest, AGridOfTooManyCellsLeavesNoTable)
{
    GalleyItem* galleys[] = {galleyAt(100, 600, 300, 700), galleyAt(300, 600, 500, 700)};
    std::vector<PageGridCell> cells;
    ASSERT_EQ(tableBuildCells(&page, galleys, 2, nullptr, 0, cells), 0);
    std::vector<float> xs, ys;
    ASSERT_EQ(tableCellCoords(cells, xs, ys), 0);
    // The grid takes seven cells, the second galley's last: the first galley,
    // placed already, leaves its cell again.
    EXPECT_EQ(tableBuildGrid(&page, cells, xs, ys, 6), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    EXPECT_EQ(page.tables, nullptr);
    for (GalleyItem* g : galleys) {
        EXPECT_EQ(g->cell, nullptr);
        // Pointer and flag both have to be undone; a flag left behind would mark the galley as
        // placed in a table that no longer exists.
        EXPECT_EQ(g->flags & DITEM_IN_CELL, 0u);
    }
    // The limit is inclusive, and the same cells and coordinates can be used again after the
    // failure.
    ASSERT_NE(tableBuildGrid(&page, cells, xs, ys, 7), nullptr);
    for (GalleyItem* g : galleys)
        EXPECT_NE(g->cell, nullptr);
}

// The first area covers 50 points of the lower table's height and all 400 of the upper two, which
// tie. The second covers 300 of the lower and 50 of the upper. The third lies in the gap between
// 300 and 400, so no table is picked.
TEST_F(PageTableTest, TheAreaPicksTheTableItOverlapsMost)
{
    TableItem* low = createTable(&page, 1);
    low->rect = pageRect(0, 0, 600, 300);
    TableItem* high = createTable(&page, 2);
    high->rect = pageRect(0, 400, 600, 800);
    TableItem* twin = createTable(&page, 3); // the list's first: newest
    twin->rect = high->rect;
    struct Case {
        const char* name;
        OLKRect area;
        const TableItem* expected;
    };
    const Case cases[] = {
        {"mostly the upper two: the first listed of a tie", pageRect(0, 250, 600, 800), twin},
        {"mostly the lower one", pageRect(0, 0, 600, 450), low},
        {"between them", pageRect(0, 310, 600, 390), nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(olkPageLargestTableIn(&page, &c.area), c.expected) << c.name;
}

// A page of three text blocks and a 2 x 2 image drawn 100 x 50 points
// (612 x 792), and a blank page.
std::string pageTableToolPdf()
{
    // The builder receives numbered objects that refer to each other by number: the page tree is
    // object 3, the page with content 4 and the blank page 6.
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (page table) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count 2 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /Font << /F1 8 0 R >> /XObject << /Im1 9 0 R >> >> >>");
    // Left and right blocks share the baseline 600, so they should fall into one table row, with
    // the heading at 700 above them. The cm operator scales the unit square of the image to 100 x
    // 50 and moves it to 72, 400.
    pdf.stream(5, "",
        "BT /F1 12 Tf 72 700 Td (Heading across) Tj ET\n"
        "BT /F1 10 Tf 72 600 Td (Left block) Tj ET\n"
        "BT /F1 10 Tf 350 600 Td (Right block) Tj ET\n"
        "q 100 0 0 50 72 400 cm /Im1 Do Q\n");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>");
    pdf.stream(7, "", "");
    pdf.object(8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The length 4 is given explicitly because the image data starts with a zero byte, which would
    // end a plain C string at once.
    pdf.stream(9,
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 ",
        std::string("\x00\xff\xff\x00", 4));
    return pdf.build();
}

class PageTablePicturesTest : public analysistest::WrittenPageTest
{
};

// Builds the same page's table with and without pictures and asks for the pictures inside the crop
// box, then inside an area that misses the table, then with no area at all.
TEST_F(PageTablePicturesTest, TheTablesPicturesAreFoundByItsArea)
{
    const std::string path = write(pageTableToolPdf());
    for (int withPictures : {1, 0}) {
        SCOPED_TRACE(withPictures ? "with pictures" : "without pictures");
        openPage(openPath(path), 0);
        ASSERT_EQ(olkPageBuildTable(page, withPictures), 0) << olkGetErrorMessage();
        OLKZoneRect crop {};
        olkPageGetBoxes(page, &crop, nullptr);
        // Starts at a value no result can have, so a call that forgot to write the count would be
        // noticed.
        int count = -2;
        PictureInfo** pictures = olkPageTableGetImages(page, &crop, &count);
        // The page has one image, so the expected count equals the flag: 1 with pictures, 0
        // without.
        EXPECT_EQ(count, withPictures);
        if (withPictures) {
            ASSERT_NE(pictures, nullptr);
            EXPECT_EQ(pictures[0]->kind, DITEM_PICTURE);
            EXPECT_NE(pictures[0]->cell, nullptr);
        }
        // The caller frees the array but not the pictures in it. Without pictures the pointer may
        // be null, which free accepts.
        std::free(pictures);
        // An area away from the table, and no area.
        OLKRect corner = pageRect(600, 0, 612, 10);
        OLKZoneRect away {};
        olkRectToZoneRect(&away, &corner);
        EXPECT_EQ(olkPageTableGetImages(page, &away, &count), nullptr);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(olkPageTableGetImages(page, nullptr, &count), nullptr);
        EXPECT_EQ(count, 0);
        // Closed at the end of each pass because the next one opens the page again, without the
        // table built here.
        closePage();
    }
}

// Runs the command line program on a written PDF and style file, so the tests check exit codes and
// output text rather than page records.
class PageTableToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        pdf = dir.file("table.pdf");
        style = dir.file("table.cfg");
        ASSERT_TRUE(quarntest::writeFile(pdf, pageTableToolPdf()));
        // Table, row, cell and picture get a tag each, which makes the layout readable from the
        // output. The paragraph markup is empty, so a block's text stands directly between the
        // cell tags.
        ASSERT_TRUE(quarntest::writeFile(style,
            "ORLEC PREFS\nOWNER:Quarn\nVERSION:1\n\n"
            "[TABLE]\nStart =<table>;\nEnd =</table>;\n[-- END --]\n\n"
            "[ROW]\nStart =<tr>;\nEnd =</tr>;\n[-- END --]\n\n"
            "[CELL]\nStart =<td>;\nEnd =</td>;\n[-- END --]\n\n"
            "[PIC]\nStart =<pic>;\nEnd =</pic>;\n[-- END --]\n\n"
            "[PARA]\nStart =;\nEnd =;\n[-- END --]\n"));
    }
    std::vector<quarntest::ToolBatchRun> tool(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
        EXPECT_EQ(runs.size(), commands.size()) << errors;
        // If the batch returned fewer runs than commands, the mismatch is reported above and the
        // list is filled up, so tests can index it by command without running past the end.
        runs.resize(commands.size());
        return runs;
    }
    static size_t countOf(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search moves on by one character after a match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }

    quarntest::TempDir dir;
    std::string pdf, style;
};

TEST_F(PageTableToolTest, EveryGalleyIsWrittenOnceInItsCell)
{
    // Page 0 without pictures, page 0 with pictures, and the blank page 1. The checks below rely
    // on this order.
    std::vector<quarntest::ToolBatchRun> runs = tool({
        {"page-table", pdf, "0", "--style", style},
        {"page-table", pdf, "0", "--style", style, "--pictures"},
        {"page-table", pdf, "1", "--style", style},
    });
    for (const quarntest::ToolBatchRun& run : runs)
        ASSERT_EQ(run.rc, 0) << run.errors;
    for (int i = 0; i < 2; i++) {
        const std::string& out = runs[static_cast<size_t>(i)].out;
        EXPECT_EQ(out.rfind("<table><tr>", 0), 0u) << out;
        for (const char* text : {"Heading across", "Left block", "Right block"})
            EXPECT_EQ(countOf(out, text), 1u) << text << "\n" << out;
        // Left and right blocks stand in one row, the heading in one above.
        EXPECT_NE(out.find("Left block</td><td></td><td>Right block"), std::string::npos) << out;
        EXPECT_LT(out.find("Heading across"), out.find("Left block")) << out;
        // Pictures appear only when asked for: run 1 has the option and must contain the page's
        // one image, run 0 none.
        EXPECT_EQ(countOf(out, "<pic>"), i == 1 ? 1u : 0u) << out;
    }
    EXPECT_EQ(runs[2].out, "") << "a page without galleys has no table";
}

// Exit code 2 goes with wrong arguments and prints the usage; exit code 1 goes with correct
// arguments whose files or page cannot be used.
TEST_F(PageTableToolTest, BadUsageExitsTwoAndWhatCannotBeReadOne)
{
    // Each line breaks one rule: no arguments, no style, no page number, a style option without
    // its value, an option given twice, a second page number, and a negative one.
    const std::vector<std::vector<std::string>> usage = {
        {"page-table"},
        {"page-table", pdf, "0"},
        {"page-table", pdf, "--style", style},
        {"page-table", pdf, "0", "--style"},
        {"page-table", pdf, "0", "--style", style, "--style", style},
        {"page-table", pdf, "0", "--style", style, "--pictures", "--pictures"},
        {"page-table", pdf, "0", "1", "--style", style},
        {"page-table", pdf, "-1", "--style", style},
    };
    std::vector<quarntest::ToolBatchRun> runs = tool(usage);
    for (size_t i = 0; i < usage.size(); i++) {
        EXPECT_EQ(runs[i].rc, 2) << i << runs[i].errors;
        EXPECT_NE(runs[i].errors.find("usage: quarntool page-table"), std::string::npos)
            << i << runs[i].errors;
    }
    // Here the arguments are well formed. The style file is missing, then the PDF, and in the last
    // run the page is out of range, since the document has only pages 0 and 1.
    runs = tool({{"page-table", pdf, "0", "--style", dir.file("missing.cfg")},
        {"page-table", dir.file("missing.pdf"), "0", "--style", style},
        {"page-table", pdf, "2", "--style", style}});
    for (const quarntest::ToolBatchRun& run : runs) {
        EXPECT_EQ(run.rc, 1);
        // A failing run leaves standard output empty, so a script that collects it never gets half
        // a table.
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errors.rfind("quarntool: error ", 0), 0u) << run.errors;
    }
}

} // namespace
