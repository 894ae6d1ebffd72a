// quarntool edit's appearance lines: a border and an opacity saved draw like
// pages written by hand and like the input once undone; grouping and a
// galley background undone draw like the input; locked objects stay out of
// select-all until unlock-all selects them; the queries' lines.
#include "test_select_tool_support.h"

namespace {

using quarntest::run;

class AppearanceToolTest : public selecttest::SelectToolTest
{
protected:
    AppearanceToolTest()
        : SelectToolTest("edit_fixtures.py", "appearance")
    {
    }
    void SetUp() override
    {
        SelectToolTest::SetUp();
        for (const std::string& line : fixtureLines) {
            std::vector<std::string> f = fields(line, 2);
            scenarios.emplace_back(f[0], f.size() > 1 ? f[1] : "");
        }
    }

    std::vector<std::pair<std::string, std::string>> scenarios;
};

TEST_F(AppearanceToolTest, EditsDrawLikeTheirPagesAndUndoLikeTheInput)
{
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("pdftoppm");
    ASSERT_EQ(scenarios.size(), 2u);
    // Scenarios checked against their expected page, then by their undo;
    // the rest by their undo only (one undo per group).
    std::vector<std::pair<std::string, std::string>> checks; // script, the file it draws like
    for (const auto& [name, script] : scenarios) {
        checks.emplace_back(script, dir.file("expected-" + name + ".pdf"));
        checks.emplace_back(script + ";undo", input);
    }
    for (const char* script : {"select 0 1 3;group;ungroup;undo;undo", "select-all;group;undo",
             "select 0 2;border 2 rgb:1,0,0;border 5;undo;undo", "select 1;opacity 0.3;opacity 1;undo;undo",
             "editable;select-all;background white;undo"})
        checks.emplace_back(script, input);
    std::vector<std::string> measures;
    for (size_t i = 0; i < checks.size(); i++) {
        SCOPED_TRACE(checks[i].first);
        std::string saved = dir.file("out-" + std::to_string(i) + ".pdf");
        std::string out, errors;
        ASSERT_EQ(edit("page 0;" + checks[i].first, saved, &errors, &out), 0) << errors;
        EXPECT_EQ(run({"qpdf", "--check", saved}), 0);
        measures.insert(measures.end(), {"diff", saved, checks[i].second});
    }
    std::vector<double> off = filtertest::editFixtureShares(measures, checks.size());
    for (size_t i = 0; i < checks.size(); i++)
        EXPECT_LE(off[i], 0.005) << checks[i].first;
}

TEST_F(AppearanceToolTest, LockingAndQueries)
{
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        // Locked objects stay out of select-all; unlock-all selects them.
        {"select 0 1;lock;select-all;selection;unlock-all;selection",
            "selection 3\n2 path/15 20 248 280 252\n3 image 200 150 240 190\n4 text|"
            "selection 2\n0 path/5 20 20 140 80\n1 path/5 100 50 160 110\n"},
        {"select 0;opacity?;opacity 0.5;opacity?;select 0 1;opacity?;clear;opacity?",
            "opacity 1\nopacity 0.5\nopacity 1\nopacity -1\n"},
        {"select 0;border?;border 3;border?;select 3;border?",
            "border all=0 none=1 width=-1\nborder all=1 none=0 width=3\nborder all=0 none=0 width=-1\n"},
        {"select 0;galley-attrs", "galley-attrs font=mixed size=-1 bold=0 italic=0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        std::string out, errors;
        ASSERT_EQ(edit(std::string("page 0;") + c.script, "", &errors, &out), 0) << errors;
        // '|' stands for the rest of a line (a text's box depends on its font).
        std::string expected = c.expected, got = out;
        for (size_t bar; (bar = expected.find('|')) != std::string::npos;) {
            size_t end = got.find('\n', bar);
            if (end == std::string::npos)
                break;
            got.replace(bar, end + 1 - bar, "|");
            expected = expected.substr(0, bar) + "\x01" + expected.substr(bar + 1);
        }
        for (char& ch : expected)
            ch = ch == '\x01' ? '|' : ch;
        EXPECT_EQ(got, expected) << out;
    }
    std::string out, errors;
    EXPECT_EQ(edit("page 0;select 0;opacity 2", "", &errors, &out), 1);
    EXPECT_EQ(errors, "line 3: opacity takes a value from 0 to 1\n");
}

// The page placed on itself as a form: an opacity set on the form in the
// session and then ungrouped draws as the ungrouped form placed at that
// opacity does (its objects keep their look), and undoing the ungrouping
// draws as the form with its opacity.
TEST_F(AppearanceToolTest, FormOpacitySetInTheSessionSurvivesUngrouping)
{
    QUARN_NEED_PROGRAM("pdftoppm");
    const std::string plain = dir.file("placed.pdf"), faded = dir.file("placed-faded.pdf");
    std::string out;
    ASSERT_EQ(run({filtertest::quarntoolPath(), "place", input, "0", input, "0", "--area", "100", "100", "300", "300",
                  "--out", plain},
                  &out),
        0)
        << out;
    ASSERT_EQ(run({filtertest::quarntoolPath(), "place", input, "0", input, "0", "--area", "100", "100", "300", "300",
                  "--opacity", "0.4", "--out", faded},
                  &out),
        0)
        << out;
    // The form's list number.
    std::string listed, errors;
    input = plain;
    ASSERT_EQ(edit("page 0;list", "", &errors, &listed), 0) << errors;
    std::string form;
    for (const std::string& line : quarntest::splitText(listed, '\n')) {
        std::vector<std::string> f = quarntest::splitText(line, ' ');
        if (f.size() > 2 && f[1] == "0" && f[2] == "group/form")
            form = f[0];
    }
    ASSERT_FALSE(form.empty()) << listed;
    const std::string set = dir.file("set.pdf"), ungrouped = dir.file("set-ungrouped.pdf"),
                      undone = dir.file("set-undone.pdf"), reference = dir.file("faded-ungrouped.pdf");
    ASSERT_EQ(edit("page 0;select " + form + ";opacity 0.4", set, &errors), 0) << errors;
    ASSERT_EQ(edit("page 0;select " + form + ";opacity 0.4;ungroup", ungrouped, &errors), 0) << errors;
    ASSERT_EQ(edit("page 0;select " + form + ";opacity 0.4;ungroup;undo", undone, &errors), 0) << errors;
    input = faded;
    ASSERT_EQ(edit("page 0;select " + form + ";ungroup", reference, &errors), 0) << errors;
    std::vector<double> off = filtertest::editFixtureShares(
        {"diff", ungrouped, reference, "diff", undone, set, "diff", ungrouped, plain}, 3);
    ASSERT_EQ(off.size(), 3u);
    EXPECT_LE(off[0], 0.005) << "the ungrouped objects keep the form's opacity";
    EXPECT_LE(off[1], 0.005) << "undo gives the faded form back";
    EXPECT_GT(off[2], 0.01) << "the opacity shows";
}

} // namespace
