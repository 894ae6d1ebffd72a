// quarntool edit: its lines, errors and exit codes, and the acceptance
// scenarios: object edits of a generated page saved and drawn like a page
// with the edit written by hand, and like the input once undone.
#include "test_filter_support.h"

#include "global/core/diag.h"
#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"
#include "tests/common/run_cache.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::runSeparately;

class EditToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        std::string out;
        ASSERT_TRUE(quarntest::fixtureScriptInto(
            {"/usr/bin/python3", quarntest::testScript("edit_fixtures.py"), "make"}, dir.path(), &out));
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            size_t tab = line.find('\t');
            scenarios.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        }
        input = dir.file("input.pdf");
    }
    // Runs the script (lines joined by ';') on a file; exit code, output and errors.
    int edit(const std::string& script, const std::string& in, const std::string& out, std::string* output,
        std::string* errors = nullptr)
    {
        std::vector<std::string> options;
        if (!out.empty())
            options = {"--out", out};
        return filtertest::runEditScript(dir, filtertest::scriptLines(script), in, output, errors, options);
    }
    // For each pair of files, the share of page 1's pixels more than 10 % off
    // between them, all measured by one run of the script; 1 for a pair it
    // cannot tell.
    std::vector<double> pixelsOff(const std::vector<std::pair<std::string, std::string>>& pairs)
    {
        std::vector<std::string> measures;
        for (const auto& [a, b] : pairs)
            measures.insert(measures.end(), {"diff", a, b});
        return filtertest::editFixtureShares(measures, pairs.size());
    }
    bool qpdfChecks(const std::string& path) { return run({"qpdf", "--check", path}) == 0; }

    quarntest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> scenarios;
    std::string input;
};

TEST_F(EditToolTest, ListSelectionAndStack)
{
    std::string out, errors;
    ASSERT_EQ(edit("page 0;list;select 0 2;selection;stack;begin a;end;stack;move 1 1;stack;"
                   "begin " + std::string(45, 'x') + ";hide;end;stack",
                  input, "", &out, &errors),
        0)
        << errors;
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_GE(lines.size(), 5u);
    // The text's box depends on the font's metrics: its start is checked.
    EXPECT_EQ(lines[4].substr(0, 15), "4 0 text 20 176") << lines[4];
    lines.erase(lines.begin() + 4);
    std::string x39(39, 'x');
    const std::vector<std::string> expected {"0 0 path/5 20 20 140 80", "1 0 path/5 100 50 160 110",
        "2 0 path/15 20 248 280 252", "3 0 image 200 150 240 190", "selection 2", "0 path/5 20 20 140 80",
        "2 path/15 20 248 280 252", "stack 0", "stack 0", "stack 4", "22\tmove", "1\tmove", "1\tmove", "21\tmove",
        "stack 10", "22\t" + x39, "22\thide selection", "4\thide selection", "4\thide selection",
        "21\thide selection", "21\t" + x39, "22\tmove", "1\tmove", "1\tmove", "21\tmove"};
    EXPECT_EQ(lines, expected);
}

TEST_F(EditToolTest, ErrorsNameTheLineAndSaveNothing)
{
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"list", "line 1: no page loaded (use: page <n>)\n"},
        {"page 0;;# note;page 9", "line 4: no page 9 (the document has 1)\n"},
        {"page 0;select 99", "line 2: no object 99\n"},
        {"page 0;fill purple", "line 2: not a colour: purple\n"},
        {"page 0;select 0;transform 0 0 0 0 1 1", "line 3: non-invertible matrix (19)\n"},
        {"page 0;frobnicate", "line 2: unknown line: frobnicate\n"},
        {"page 0;draw-rect 1 1 1 5", "line 2: nothing drawn: the shape is empty\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string out, errors;
        std::string saved = dir.file("never.pdf");
        EXPECT_EQ(edit(c.script, input, saved, &out, &errors), 1);
        EXPECT_EQ(errors, c.error);
        EXPECT_NE(access(saved.c_str(), F_OK), 0);
    }
    // The output may not be the input; the input is never changed.
    std::string before = quarntest::readFile(input);
    std::string out;
    EXPECT_EQ(edit("page 0;select-all;delete", input, input, &out), 2);
    EXPECT_EQ(quarntest::readFile(input), before);
    EXPECT_EQ(run({quarntoolPath(), "edit", input}), 2);
}

TEST_F(EditToolTest, UndoReportsItsPageAreaAndGroup)
{
    std::string out, errors;
    ASSERT_EQ(edit("page 0;undo;select 0;move 10 20;undo;undo", input, "", &out, &errors), 0) << errors;
    EXPECT_EQ(out, "undo none\nundo page=0 area=20 20 150 100 group=0\nundo none\n");
}

TEST_F(EditToolTest, RedactionReachesTheSavedInfo)
{
    QUARN_NEED_PROGRAM("qpdf");
    std::string titled = dir.file("titled.pdf");
    ASSERT_EQ(quarntest::python("import pikepdf, sys\n"
                                "p = pikepdf.open(sys.argv[1])\n"
                                "p.docinfo['/Title'] = 'top secret plan'\n"
                                "p.save(sys.argv[2])\n",
                  {input, titled}),
        0);
    std::string saved = dir.file("redacted.pdf");
    std::string out, errors;
    ASSERT_EQ(edit("redact secret", titled, saved, &out, &errors), 0) << errors;
    std::string title;
    ASSERT_EQ(quarntest::python("import pikepdf, sys\nprint(pikepdf.open(sys.argv[1]).docinfo['/Title'])\n", {saved},
                  &title),
        0);
    EXPECT_EQ(title, "top XXXX plan\n");
}

// Each scenario saved passes qpdf --check, draws like its expected page, and
// with undo appended draws like the input.
TEST_F(EditToolTest, ScenariosDrawLikeTheirExpectedPages)
{
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("pdftoppm");
    ASSERT_EQ(scenarios.size(), 14u);
    // Each scenario's saved page against its expected page, then its undone
    // page against the input.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [name, script] : scenarios) {
        SCOPED_TRACE(name);
        std::string saved = dir.file("out-" + name + ".pdf");
        std::string out, errors;
        ASSERT_EQ(edit("page 0;" + script, input, saved, &out, &errors), 0) << errors;
        EXPECT_TRUE(qpdfChecks(saved));
        pairs.emplace_back(saved, dir.file("expected-" + name + ".pdf"));
        std::string undone = dir.file("undone-" + name + ".pdf");
        ASSERT_EQ(edit("page 0;" + script + ";undo", input, undone, &out, &errors), 0) << errors;
        EXPECT_TRUE(qpdfChecks(undone));
        pairs.emplace_back(undone, input);
    }
    std::vector<double> off = pixelsOff(pairs);
    for (size_t i = 0; i < scenarios.size(); i++) {
        SCOPED_TRACE(scenarios[i].first);
        EXPECT_LE(off[2 * i], 0.002) << "saved";
        EXPECT_LE(off[2 * i + 1], 0.002) << "undone";
    }
    // The saved file lists the moved box.
    std::string out, errors;
    ASSERT_EQ(edit("page 0;list", dir.file("out-move-rect.pdf"), "", &out, &errors), 0) << errors;
    EXPECT_EQ(out.substr(0, out.find('\n')), "0 0 path/5 30 40 150 100");
    ASSERT_EQ(edit("page 0;list", dir.file("out-move-image.pdf"), "", &out, &errors), 0) << errors;
    EXPECT_NE(out.find("image 230 110 270 150\n"), std::string::npos) << out;
}

// Tiling cells follow the shapes they fill: two pattern-filled paths moved
// (one pattern with a Matrix, one without) draw like the page written with
// moved patterns, a third path sharing the first pattern keeps its cells, and
// undo draws like the input.
TEST_F(EditToolTest, PatternCellsMoveWithTheirShape)
{
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("pdftoppm");
    std::string script;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("edit_fixtures.py"), "pattern", dir.path()}, &script), 0);
    script = script.substr(0, script.find('\n'));
    std::string patterned = dir.file("pattern-input.pdf");
    // S of page 1 of each pair of files drawn at 72 dpi, by one run of the
    // similarity script; 0 for a pair that cannot be drawn or compared.
    auto similarities = [&](const std::vector<std::pair<std::string, std::string>>& pairs) {
        std::vector<double> s(pairs.size(), 0.0);
        std::vector<std::string> argv {
            "/usr/bin/python3", std::string(QUARN_TESTS_COMMON) + "/similarity.py", "pairs"};
        for (size_t i = 0; i < pairs.size(); i++)
            for (const std::string* pdf : {&pairs[i].first, &pairs[i].second}) {
                std::string stem = dir.file("render" + std::to_string(argv.size()));
                if (run({"pdftoppm", "-r", "72", "-singlefile", *pdf, stem}) != 0)
                    return s;
                argv.push_back(stem + ".ppm");
            }
        std::string out;
        run(argv, &out);
        std::istringstream lines(out);
        std::string line;
        for (double& one : s) {
            int size[4];
            std::getline(lines, line);
            std::istringstream fields(line);
            if (!(fields >> size[0] >> size[1] >> size[2] >> size[3] >> one))
                one = 0.0;
        }
        return s;
    };
    std::string saved = dir.file("pattern-moved.pdf");
    std::string out, errors;
    ASSERT_EQ(edit("page 0;" + script, patterned, saved, &out, &errors), 0) << errors;
    EXPECT_TRUE(qpdfChecks(saved));
    std::string undone = dir.file("pattern-undone.pdf");
    ASSERT_EQ(edit("page 0;" + script + ";undo", patterned, undone, &out, &errors), 0) << errors;
    EXPECT_TRUE(qpdfChecks(undone));
    std::vector<double> s = similarities({{saved, dir.file("pattern-expected.pdf")}, {undone, patterned}});
    // Cells left in place score about 0.92 here.
    EXPECT_GE(s[0], 0.98) << "moved";
    EXPECT_GE(s[1], 0.98) << "undone";
}

} // namespace
