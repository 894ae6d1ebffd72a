// quarntool edit's placing and finding lines on the object-editing base page:
// a run placed and saved draws like its page written by hand and, with one
// undo, like the input; the finding lines and the repaint rectangle of a
// deletion print what the page holds.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;

// Each test gets its own folder: SetUp has a Python script write the fixtures there and takes the
// scenarios from what it prints, and edit then runs quarntool on the input. The tests use edit
// only after SetUp has filled input.
class PlaceToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both checks come before the script runs, so a machine without the tool or pikepdf skips
        // the test instead of failing on the exit code below.
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        std::string out;
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("place_fixtures.py"), "make", dir.path()}, &out), 0);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            // A line is a name, a tab and an edit script. Only the first tab splits, so later ones
            // stay in the script.
            size_t tab = line.find('\t');
            ASSERT_NE(tab, std::string::npos) << line;
            scenarios.push_back({line.substr(0, tab), line.substr(tab + 1)});
        }
        input = dir.file("input.pdf");
    }
    // Returns the exit code for a script whose lines are joined by ';'. An empty out leaves --out
    // off.
    int edit(const std::string& script, const std::string& out, std::string* output, std::string* errors)
    {
        std::vector<std::string> options;
        if (!out.empty())
            options = {"--out", out};
        return filtertest::runEditScript(dir, filtertest::scriptLines(script), input, output, errors, options);
    }

    quarntest::TempDir dir;
    // Name and script; the name also selects the expected-, out- and undone- files.
    std::vector<std::pair<std::string, std::string>> scenarios;
    std::string input;
};

TEST_F(PlaceToolTest, PlacedRunsDrawLikeTheirExpectedPagesAndUndoToTheInput)
{
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("pdftoppm");
    // Without this, an empty list would skip the loop and check no page.
    ASSERT_EQ(scenarios.size(), 3u);
    std::vector<std::string> measures;
    std::vector<std::string> labels;
    for (const auto& [name, script] : scenarios) {
        SCOPED_TRACE(name);
        std::string output, errors;
        std::string saved = dir.file("out-" + name + ".pdf");
        ASSERT_EQ(edit("page 0;" + script, saved, &output, &errors), 0) << errors;
        EXPECT_EQ(run({"qpdf", "--check", saved}), 0);
        // Three arguments go in per label, so three scenarios give 18 arguments and 6 labels, and
        // off[i] belongs to labels[i].
        measures.insert(measures.end(), {"diff", saved, dir.file("expected-" + name + ".pdf")});
        labels.push_back(name + " saved");
        std::string undone = dir.file("undone-" + name + ".pdf");
        // A single undo has to take back the whole scenario script.
        ASSERT_EQ(edit("page 0;" + script + ";undo", undone, &output, &errors), 0) << errors;
        measures.insert(measures.end(), {"diff", undone, input});
        labels.push_back(name + " undone");
    }
    std::vector<double> off = filtertest::editFixtureShares(measures, labels.size());
    for (size_t i = 0; i < labels.size(); i++)
        EXPECT_LE(off[i], 0.005) << labels[i];
}

TEST_F(PlaceToolTest, LinesPrintWhatTheyFindAndWhatToRepaint)
{
    // Output is compared whole, newline included. In the last row, object 1 (100 50 160 110) and
    // the image, 200 150 240 190 before any move, join to 100 50 240 190.
    struct Case {
        const char* script;
        const char* output;
    } cases[] = {
        {"page 0;run-place 0 1 centre 0 0 300 300", "run-place 1 120 120 180 180\n"},
        {"page 0;run-place - 2", "run-place 3 0 0 0 0\n"},
        // The image moved onto the rectangle: drawn over it, not over the line.
        {"page 0;select 3;move -100 -110;image-over 0;image-over 2",
            "image-over 3 image 100 40 140 80\nimage-over none\n"},
        {"page 0;vis-in-rect 0 0 30 30;vis-in-rect 0 0 10 10", "vis-in-rect 0 path/5 20 20 140 80\nvis-in-rect none\n"},
        {"page 0;vis-in-rect 135 75 165 105 1", "vis-in-rect 1 path/5 100 50 160 110\n"},
        {"page 0;select 1 3;delete;repaint?", "repaint 100 50 240 190\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string output, errors;
        EXPECT_EQ(edit(c.script, "", &output, &errors), 0) << errors;
        EXPECT_EQ(output, c.output);
    }
    // A point this far out must fail the command, with the code in the error text.
    std::string output, errors;
    EXPECT_EQ(edit("page 0;run-place 0 1 at 5000 5000", "", &output, &errors), 1);
    EXPECT_NE(errors.find("(70)"), std::string::npos) << errors;
}

} // namespace
