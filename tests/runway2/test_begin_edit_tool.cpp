// quarntool begin-edit on editbridge_fixtures.py's document: bad usage, a
// page the document lacks, an output naming the input, the listing of every
// page (boxes and their text, no page edited), one page alone, and a saved
// copy whose words are the input's.
#include "test_filter_support.h"

#include <regex>
#include <sstream>

namespace {

// Runs the command-line tool against one generated PDF and checks exit codes, error text and
// listings. The suite setup writes the PDF into a shared temporary folder once, and each test then
// hands its commands over as one batch and reads the results by index. Because the folder and the
// success flag are static, they outlive the fixture object that each test gets anew. A failed
// generation is only recorded there, and the per-test setup turns it into a skip.
class BeginEditTool : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        std::string out;
        // The chain stops at the first failure, so without reportlab the script is not started and
        // the output printed below is empty.
        made = quarntest::havePythonModule("reportlab")
            && quarntest::run({"/usr/bin/python3", quarntest::testScript("editbridge_fixtures.py"), folder->path()},
                   &out, "/dev/null", true)
                == 0;
        if (!made)
            std::fprintf(stderr, "editbridge_fixtures.py: %s\n", out.c_str());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        if (!made)
            GTEST_SKIP() << "editbridge_fixtures.py needs python3-reportlab";
        pdf = folder->file("edit.pdf");
    }
    std::vector<quarntest::ToolBatchRun> tool(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
        EXPECT_EQ(runs.size(), commands.size()) << errors;
        // The size check above does not end the test, so a short batch is padded with default
        // entries to keep the callers' fixed indices in range.
        runs.resize(commands.size());
        return runs;
    }
    // Splitting at whitespace makes the comparison ignore spacing and line breaks, while the order
    // of the words still counts.
    static std::vector<std::string> words(const std::string& path)
    {
        std::string text;
        EXPECT_EQ(quarntest::run({"pdftotext", "-raw", path, "-"}, &text), 0) << path;
        std::istringstream in(text);
        std::vector<std::string> out;
        for (std::string w; in >> w;)
            out.push_back(w);
        return out;
    }

    static quarntest::TempDir* folder;
    static bool made;
    std::string pdf;
};
quarntest::TempDir* BeginEditTool::folder = nullptr;
bool BeginEditTool::made = false;

TEST_F(BeginEditTool, UsageAndFailures)
{
    const std::string usage = "usage: quarntool begin-edit <pdf> [<page>] [--out <out.pdf>] [--password P]\n";
    // The positions matter: 0 to 4 must print the usage text, and 5, 6 and 7 are checked one by
    // one below.
    std::vector<std::vector<std::string>> commands = {
        {"begin-edit"},
        {"begin-edit", pdf, "first"},
        {"begin-edit", pdf, "0", "1"},
        {"begin-edit", pdf, "--out"},
        {"begin-edit", pdf, "--out", "a.pdf", "--out", "b.pdf"},
        {"begin-edit", pdf, "--out", pdf},
        {"begin-edit", pdf, "5"},
        {"begin-edit", folder->file("missing.pdf")},
    };
    std::vector<quarntest::ToolBatchRun> runs = tool(commands);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(runs[i].rc, 2) << "command " << i;
        EXPECT_EQ(runs[i].errors, usage) << "command " << i;
        EXPECT_EQ(runs[i].out, "") << "command " << i;
    }
    EXPECT_EQ(runs[5].rc, 2) << runs[5].errors;
    EXPECT_EQ(runs[5].out, "");
    EXPECT_EQ(runs[6].rc, 1);
    EXPECT_EQ(runs[6].errors, "quarntool: error 19: Invalid page number - 5\n");
    EXPECT_EQ(runs[7].rc, 1);
    // The match must span the whole error text, and a dot does not match a newline, so exactly one
    // line passes, with any error number.
    EXPECT_TRUE(std::regex_match(runs[7].errors, std::regex("quarntool: error [0-9]+: .+\n"))) << runs[7].errors;
}

TEST_F(BeginEditTool, ListsBoxesAndSavesTheSameWords)
{
    const std::string out = folder->file("out.pdf");
    std::vector<quarntest::ToolBatchRun> runs = tool({{"begin-edit", pdf, "--out", out}, {"begin-edit", pdf, "2"}});
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    const std::string& listing = runs[0].out;
    // Every page is listed unedited; the page without text has no box.
    std::smatch m;
    // The iterator keeps a pointer to this expression, so it must be a named object that outlives
    // the loop.
    std::regex pageLine("page ([0-9]+) boxes=([0-9]+) edited=([01])\n");
    std::vector<std::string> seen;
    // Box counts shrink to none or some, so "page 1 boxes=0 edited=0" becomes "1:none:0" and exact
    // counts stay open.
    for (auto it = std::sregex_iterator(listing.begin(), listing.end(), pageLine); it != std::sregex_iterator(); ++it)
        seen.push_back((*it)[1].str() + ":" + ((*it)[2].str() == "0" ? "none" : "some") + ":" + (*it)[3].str());
    EXPECT_EQ(seen, (std::vector<std::string> {"0:some:0", "1:none:0", "2:some:0"})) << listing;
    // Boxes hold their text; a paragraph's lines run on.
    for (const char* text : {"Quarterly Report", "The first column holds a short paragraph of plain words here.",
             "apples and pears", "Energy equals mc2"})
        EXPECT_NE(listing.find(text), std::string::npos) << text << " in\n" << listing;
    // The leading newline means that the box line must follow another line.
    EXPECT_TRUE(std::regex_search(listing, std::regex("\nbox 0 [-0-9.]+ [-0-9.]+ [-0-9.]+ [-0-9.]+ \"")))
        << listing;
    // One page alone.
    ASSERT_EQ(runs[1].rc, 0) << runs[1].errors;
    // A whole match rules out lines of other pages; pages count from 0, so 2 is the third.
    EXPECT_TRUE(std::regex_match(
        runs[1].out, std::regex("page 2 boxes=1 edited=0\nbox 0 [-0-9.]+ [-0-9.]+ [-0-9.]+ [-0-9.]+ \"A lone line of "
                                "text\\s*\"\n")))
        << runs[1].out;
    // The saved copy reads as the input.
    if (!quarntest::haveOracle("pdftotext"))
        return;
    EXPECT_EQ(words(out), words(pdf));
}

} // namespace
