// quarntool tables and grid over LibreOffice tables (table_fixtures.py, one
// LibreOffice run for the suite, the tool once over every command): a fully
// ruled table whose header cell spans three columns, a table ruled only by
// horizontal lines, an unruled table set with tab stops and a ruled table
// with an empty cell, one a page.
// - tables, with the box stored in the file as an "Orlec Table Box" link
//   (and on the first page with the same box given as --box): one table of
//   exactly the source's rows and columns, the spanning cell "3x1" followed
//   by two column-span placeholders, every cell's text the source cell's;
// - a box over a part of the page without words gives no table;
// - grid of the tab-stop page: every source row one line, its cells in
//   order, each column starting at the same character (within one).
#include "test_filter_support.h"

#include <sstream>

namespace {

const int kPages = 4; // the fixture's tables, one a page
const int kTabsPage = 2;

class TablesAcceptanceTest : public ::testing::Test
{
protected:
    // The runs, in this order: per page the stored box; the first page's
    // box given as --box; the empty box; the grid.
    static int storedRun(int page) { return page; }
    static const int kGivenRun = kPages;
    static const int kEmptyRun = kPages + 1;
    static const int kGridRun = kPages + 2;

    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        usable = quarntest::haveProgram("soffice") && quarntest::haveProgram("pdftotext")
            && quarntest::havePythonModule("pikepdf");
        if (!usable || !quarntest::haveProgram(filtertest::quarntoolPath()))
            return;
        generated
            = quarntest::run({"/usr/bin/python3", quarntest::testScript("table_fixtures.py"), folder->path()},
                  &generatorOutput, "/dev/null", true)
            == 0;
        if (!generated)
            return;
        const std::string plain = folder->file("tables.pdf"), boxed = folder->file("tables-boxed.pdf");
        std::vector<std::vector<std::string>> commands;
        for (int page = 0; page < kPages; page++)
            commands.push_back({"tables", boxed, std::to_string(page)});
        // tables.box: "<page> <l> <b> <r> <t>" a line, the first page's first.
        std::istringstream boxes(quarntest::readFile(folder->file("tables.box")));
        int index = -1;
        std::string l, b, r, t;
        boxes >> index >> l >> b >> r >> t;
        commands.push_back({"tables", plain, "0", "--box", l, b, r, t});
        // Below the ruled table, where the page is blank.
        commands.push_back({"tables", plain, "0", "--box", "72", "100", "500", "300"});
        commands.push_back({"grid", plain, std::to_string(kTabsPage)});
        runs = new std::vector<quarntest::ToolBatchRun>;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, runs, &batchErrors);
        runs->resize(commands.size());
    }
    static void TearDownTestSuite()
    {
        delete runs;
        runs = nullptr;
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        if (!quarntest::oracleAvailable(usable, "soffice (libreoffice-writer-nogui), pdftotext and pikepdf"))
            GTEST_SKIP() << "the table fixtures need LibreOffice, pdftotext and pikepdf";
        ASSERT_TRUE(generated) << "table_fixtures.py: " << generatorOutput;
        ASSERT_NE(runs, nullptr);
    }
    const quarntest::ToolBatchRun& run(int which) const { return (*runs)[static_cast<size_t>(which)]; }
    // A check of table_fixtures.py over a run's output: its report, empty when all holds.
    std::string check(const char* what, int which, int page)
    {
        std::string path = folder->file("out" + std::to_string(which));
        EXPECT_TRUE(quarntest::writeFile(path, run(which).out));
        std::string out;
        int rc = quarntest::run({"/usr/bin/python3", quarntest::testScript("table_fixtures.py"), what, path,
                                    folder->path(), std::to_string(page)},
            &out, "/dev/null", true);
        return rc == 0 ? std::string() : out.empty() ? "check failed" : out;
    }

    static quarntest::TempDir* folder;
    static std::vector<quarntest::ToolBatchRun>* runs;
    static bool usable;
    static bool generated;
    static std::string generatorOutput;
    static std::string batchErrors;
};
quarntest::TempDir* TablesAcceptanceTest::folder = nullptr;
std::vector<quarntest::ToolBatchRun>* TablesAcceptanceTest::runs = nullptr;
bool TablesAcceptanceTest::usable = false;
bool TablesAcceptanceTest::generated = false;
std::string TablesAcceptanceTest::generatorOutput;
std::string TablesAcceptanceTest::batchErrors;

TEST_F(TablesAcceptanceTest, TablesGiveTheSourceRowsSpansAndCellTexts)
{
    for (int page = 0; page <= kPages; page++) {
        int which = page < kPages ? storedRun(page) : kGivenRun;
        const char* how = page < kPages ? "stored box" : "--box";
        int source = page < kPages ? page : 0;
        ASSERT_EQ(run(which).rc, 0) << "page " << source << ", " << how << ": " << run(which).errors
                                    << batchErrors;
        EXPECT_EQ(check("check-tables", which, source), "") << how;
    }
}

TEST_F(TablesAcceptanceTest, BoxWithoutWordsGivesNoTable)
{
    ASSERT_EQ(run(kEmptyRun).rc, 0) << run(kEmptyRun).errors << batchErrors;
    EXPECT_EQ(run(kEmptyRun).out.find("table "), std::string::npos) << run(kEmptyRun).out;
    EXPECT_NE(run(kEmptyRun).out.find("dropped=0"), std::string::npos) << run(kEmptyRun).out;
}

TEST_F(TablesAcceptanceTest, GriddedTextKeepsTabColumnsAligned)
{
    ASSERT_EQ(run(kGridRun).rc, 0) << run(kGridRun).errors << batchErrors;
    EXPECT_EQ(check("check-grid", kGridRun, kTabsPage), "");
}

} // namespace
