// quarntool edit's selection-wide lines on the object-editing base page:
// each scenario saved draws like its page written by hand, and with one
// undo per group it draws like the input; refused clip edits change nothing.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;

struct Scenario {
    std::string name;
    bool expected;
    int groups;
    std::string script;
};

class TransformToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        std::string out;
        ASSERT_EQ(
            run({"/usr/bin/python3", quarntest::testScript("transform_fixtures.py"), "make", dir.path()}, &out), 0);
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            Scenario s;
            std::string expected, groups;
            std::getline(fields, s.name, '\t');
            std::getline(fields, expected, '\t');
            std::getline(fields, groups, '\t');
            std::getline(fields, s.script);
            s.expected = expected == "1";
            s.groups = std::stoi(groups);
            scenarios.push_back(s);
        }
        input = dir.file("input.pdf");
    }
    int edit(const std::string& script, const std::string& out, std::string* errors)
    {
        std::string output;
        std::vector<std::string> options;
        if (!out.empty())
            options = {"--out", out};
        return filtertest::runEditScript(dir, filtertest::scriptLines(script), input, &output, errors, options);
    }

    quarntest::TempDir dir;
    std::vector<Scenario> scenarios;
    std::string input;
};

TEST_F(TransformToolTest, ScenariosDrawLikeTheirExpectedPagesAndUndoToTheInput)
{
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("pdftoppm");
    ASSERT_EQ(scenarios.size(), 9u);
    std::vector<std::string> measures;
    std::vector<std::string> labels;
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        std::string errors;
        if (s.expected) {
            std::string saved = dir.file("out-" + s.name + ".pdf");
            ASSERT_EQ(edit("page 0;" + s.script, saved, &errors), 0) << errors;
            EXPECT_EQ(run({"qpdf", "--check", saved}), 0);
            measures.insert(measures.end(), {"diff", saved, dir.file("expected-" + s.name + ".pdf")});
            labels.push_back(s.name + " saved");
        }
        std::string undone = dir.file("undone-" + s.name + ".pdf");
        std::string script = "page 0;" + s.script;
        for (int i = 0; i < s.groups; i++)
            script += ";undo";
        ASSERT_EQ(edit(script, undone, &errors), 0) << errors;
        EXPECT_EQ(run({"qpdf", "--check", undone}), 0);
        measures.insert(measures.end(), {"diff", undone, input});
        labels.push_back(s.name + " undone");
    }
    std::vector<double> off = filtertest::editFixtureShares(measures, labels.size());
    for (size_t i = 0; i < labels.size(); i++)
        EXPECT_LE(off[i], 0.005) << labels[i];
}

TEST_F(TransformToolTest, RefusedLinesNameTheirReasonAndSaveNothing)
{
    struct Case {
        const char* script;
        const char* error;
    } cases[] = {
        {"page 0;select 3;clip-make", "line 3: Select a path to make the clipping mask of (42)\n"},
        {"page 0;select 0;clip-add", "line 3: Select one clip path and one object to add to it (42)\n"},
        {"page 0;select 0 1 3;clip-add", "line 3: You can only add a single object/group to a clip (42)\n"},
        {"page 0;select 0;stretch 500 500 20 20 20 80 140 80 140 20 20 20 20 110 200 110 200 20",
            "line 3: stretchfrom variable not valid (14)\n"},
        {"page 0;select 0;align Q", "line 3: align takes T|B|L|R|M|C and [<l> <b> <r> <t>]\n"},
        {"page 0;select 0;layer nowhere", "line 3: no layer nowhere\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string errors;
        std::string saved = dir.file("never.pdf");
        EXPECT_EQ(edit(c.script, saved, &errors), 1);
        EXPECT_EQ(errors, c.error);
        EXPECT_NE(access(saved.c_str(), F_OK), 0);
    }
}

} // namespace
