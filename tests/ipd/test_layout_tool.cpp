// quarntool edit's paragraph layout lines on a reportlab page of one box of
// two left-aligned paragraphs (galley_fixtures.py left): each alignment laid
// out in the box as built and in a narrower one, with and without
// hyphenation, read back with pdftotext -bbox (layout_check.py); each edit
// undone renders as the page saved unedited; and the lines' errors.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::TempDir;
using quarntest::splitText;
using quarntest::TempDir;

class LayoutToolTest : public filtertest::GalleyFixtureSuite<LayoutToolTest>
{
protected:
    static void SetUpTestSuite()
    {
        if (!quarntest::havePythonModule("reportlab"))
            return;
        fixtures = new quarntest::TempDir;
        std::string out;
        if (run({"/usr/bin/python3", quarntest::testScript("galley_fixtures.py"), "left", fixtures->path()},
                &out)
            != 0)
            return;
        std::istringstream in(out);
        std::string name;
        in >> name >> frame[0] >> frame[1] >> frame[2] >> frame[3];
        made = static_cast<bool>(in);
    }
    void SetUp() override
    {
        GalleyFixtureSuite::SetUp();
        if (stopped())
            return;
        ASSERT_TRUE(made) << "galley_fixtures.py left failed";
    }
    // An edit command of quarntool batch: the script's lines joined by ';'.
    std::vector<std::string> editCommand(
        const std::string& name, const std::string& script, const std::string& out)
    {
        std::string path = dir.file(name + ".txt");
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        std::vector<std::string> command {"edit", fixture("left-box.pdf"), path};
        if (!out.empty()) {
            command.push_back("--out");
            command.push_back(out);
        }
        return command;
    }

    static inline bool made = false;
    static inline double frame[4] = {0, 0, 0, 0}; // l b r t of the frame reportlab filled
};

// The last "galley <id> <l> <b> <r> <t> ..." line of an output: the box.
bool lastGalleyBox(const std::string& out, double box[4])
{
    bool found = false;
    for (const std::string& line : splitText(out, '\n')) {
        int id = 0;
        if (std::sscanf(line.c_str(), "galley %d %lf %lf %lf %lf", &id, &box[0], &box[1], &box[2], &box[3])
            == 5)
            found = true;
    }
    return found;
}

TEST_F(LayoutToolTest, AlignmentsBreakTheParagraphInsideItsBox)
{
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("numpy"), "python3-numpy");
    // The box as the page builder makes it, then narrower by 60 points and
    // deeper, so that the longer paragraph still fits.
    std::string base = "page 0;editable;squeeze off;justify-budget 20000;";
    std::string narrow = "box 1 72 400 " + std::to_string(frame[2] - 60) + " 700;";
    struct Scenario {
        const char* name;
        std::string change; // lines after editable
        char align;
        int maxHyphens;
        bool narrower; // more lines than the paragraph had
    };
    const Scenario scenarios[] = {
        {"left", "hyphenate off;para-set 1:0 TextAlign /Start;layout 1:0", 'L', 0, false},
        {"right", "hyphenate off;para-set 1:0 TextAlign /End;layout 1:0", 'R', 0, false},
        {"centred", "hyphenate off;para-set 1:0 TextAlign /Center;layout 1:0", 'C', 0, false},
        {"justified", "hyphenate off;para-set 1:0 TextAlign /Justify;layout 1:0", 'F', 0, false},
        {"narrow-left", "hyphenate off;" + narrow + "para-set 1:0 TextAlign /Start;layout 1:0", 'L', 0, true},
        {"narrow-justified", "hyphenate off;" + narrow + "para-set 1:0 TextAlign /Justify;layout 1:0", 'F', 0,
            true},
        {"hyphenated-justified", "hyphenate en-us;" + narrow + "para-set 1:0 TextAlign /Justify;layout 1:0",
            'F', 8, true},
        {"hyphenated-left", "hyphenate en-us;" + narrow + "para-set 1:0 TextAlign /Start;layout 1:0", 'L', 1,
            true},
    };
    const int kLinesBefore = 7; // of the first paragraph, as reportlab set it

    // One batch: the page saved unedited, then each scenario saved, and saved
    // again with one undo per group it opened.
    std::vector<std::vector<std::string>> commands {
        editCommand("unedited", "page 0;editable;touch", dir.file("unedited.pdf"))};
    for (const Scenario& s : scenarios) {
        std::string undos;
        for (const std::string& line : splitText(s.change, ';'))
            if (line.rfind("box ", 0) == 0 || line.rfind("para-set ", 0) == 0
                || line.rfind("layout ", 0) == 0)
                undos += ";undo";
        commands.push_back(
            editCommand(s.name, base + s.change + ";galleys;touch", dir.file(std::string(s.name) + ".pdf")));
        commands.push_back(editCommand(std::string(s.name) + "-undone", base + s.change + undos + ";touch",
            dir.file(std::string(s.name) + "-undone.pdf")));
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    ASSERT_EQ(runs[0].rc, 0) << runs[0].errors;
    for (const quarntest::ToolBatchRun& r : runs)
        EXPECT_EQ(r.errors.find("not available yet"), std::string::npos) << r.errors;

    // The checks of every saved file in one run of the checker.
    std::string jobs;
    std::vector<const Scenario*> checked;
    std::vector<std::string> reported; // the layout line of each checked scenario
    for (size_t i = 0; i < std::size(scenarios); i++) {
        const Scenario& s = scenarios[i];
        const quarntest::ToolBatchRun& edited = runs[1 + 2 * i];
        const quarntest::ToolBatchRun& undone = runs[2 + 2 * i];
        EXPECT_EQ(edited.rc, 0) << s.name << ": " << edited.errors;
        EXPECT_EQ(undone.rc, 0) << s.name << " undone: " << undone.errors;
        double box[4];
        if (edited.rc != 0 || undone.rc != 0 || !lastGalleyBox(edited.out, box)) {
            ADD_FAILURE() << s.name << ": no box in " << edited.out;
            continue;
        }
        std::ostringstream job;
        job << "lines " << dir.file(std::string(s.name) + ".pdf") << " " << fixture("left-box.pdf") << " "
            << box[0] << " " << box[1] << " " << box[2] << " " << box[3] << " " << s.align << " 0\n"
            << "render " << dir.file("unedited.pdf") << " " << dir.file(std::string(s.name) + "-undone.pdf")
            << "\n";
        jobs += job.str();
        checked.push_back(&s);
        size_t at = edited.out.find("layout lines=");
        reported.push_back(
            at == std::string::npos ? "" : edited.out.substr(at, edited.out.find('\n', at) - at));
    }
    // The checker itself: the unedited page's left-aligned lines are no
    // right-aligned ones.
    jobs += "lines " + dir.file("unedited.pdf") + " " + fixture("left-box.pdf") + " "
        + std::to_string(frame[0]) + " " + std::to_string(frame[1]) + " " + std::to_string(frame[2]) + " "
        + std::to_string(frame[3]) + " R 0\n";
    std::string jobsFile = dir.file("jobs.txt"), results;
    std::ofstream(jobsFile) << jobs;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("layout_check.py"), jobsFile}, &results), 0)
        << results;
    std::vector<std::string> rows = splitText(results, '\n');
    if (!rows.empty() && rows.back().empty())
        rows.pop_back();
    std::vector<std::string> joined; // scenarios whose words ran together at the source's line ends
    ASSERT_EQ(rows.size(), 2 * checked.size() + 1) << results;
    EXPECT_EQ(rows.back().rfind("fail ", 0), 0u) << "the checker passes a left-aligned page as right-aligned";
    for (size_t i = 0; i < checked.size(); i++) {
        const Scenario& s = *checked[i];
        SCOPED_TRACE(s.name);
        int lines = 0, hyphens = 0;
        char words[16] = "";
        ASSERT_EQ(
            std::sscanf(rows[2 * i].c_str(), "ok lines=%d hyphens=%d words=%15s", &lines, &hyphens, words), 3)
            << rows[2 * i];
        if (std::string(words) != "same")
            joined.push_back(s.name);
        EXPECT_LE(hyphens, s.maxHyphens);
        // The justified paragraph in the narrow box has long words to divide:
        // no hyphen there means the patterns were not taken up.
        if (s.maxHyphens > 1) {
            EXPECT_GE(hyphens, 1);
        }
        if (s.narrower) {
            EXPECT_GT(lines, kLinesBefore);
        }
        // The tool's count of the paragraph agrees with what was drawn.
        int toolLines = -1, toolHyphens = -1, tight = -1;
        ASSERT_EQ(std::sscanf(reported[i].c_str(), "layout lines=%d hyphens=%d tight=%d", &toolLines,
                      &toolHyphens, &tight),
            3)
            << reported[i];
        EXPECT_EQ(toolLines, lines);
        EXPECT_EQ(toolHyphens, hyphens);
        double off = 1;
        ASSERT_EQ(std::sscanf(rows[2 * i + 1].c_str(), "off=%lf", &off), 1) << rows[2 * i + 1];
        EXPECT_LE(off, 0.001) << "undone render differs from the unedited page";
    }
    // Words of the page's lines that ended without a space stay apart.
    EXPECT_TRUE(joined.empty()) << "words run together at the source's line ends in " << joined.size()
                                << " scenarios, first " << (joined.empty() ? "" : joined[0]);
}

// box, valign, galley-set and grow on the galley: the box taken, the text
// put at its bottom, in its middle, or the box shrunk to the text; one undo
// per group gives the box back.
TEST_F(LayoutToolTest, BoxAlignmentAndGrowthMoveTextAndBox)
{
    double before[4];
    {
        std::string out, errors;
        ASSERT_EQ(filtertest::runEditScript(
                      dir, "page 0\neditable\ngalleys", fixture("left-box.pdf"), &out, &errors),
            0)
            << errors;
        ASSERT_TRUE(lastGalleyBox(out, before)) << out;
    }
    std::string deeper = "box 1 72 400 " + std::to_string(before[2]) + " 700;";
    struct Case {
        const char* name;
        std::string change;
        int undos;
        double boxBottom; // the galley's bottom after the change
        char place; // the text's lines: 'B' at the bottom, 'M' in the middle, 'T' at the top
    };
    const Case cases[] = {
        {"bottom", deeper + "valign 1 B", 2, 400, 'B'},
        {"middle", deeper + "valign 1 M", 2, 400, 'M'},
        {"bottom-rotated-form", "box-rotated" + deeper.substr(3) + "valign 1 B", 2, 400, 'B'},
        // Raising the top moves the lines with it; the grown box ends at
        // the text's bottom.
        {"grown",
            "box 1 72 400 " + std::to_string(before[2])
                + " 720;galley-set 1 CanGrow true;galley-set 1 MinHeight 4;grow 1",
            2, before[1] + 20, 'T'},
    };
    std::vector<std::vector<std::string>> commands;
    for (const Case& c : cases) {
        std::string script = "page 0;editable;" + c.change + ";galleys;tlines 1";
        for (int i = 0; i < c.undos; i++)
            script += ";undo";
        commands.push_back(editCommand(c.name, script + ";galleys", ""));
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(runs[i].rc, 0) << runs[i].errors;
        std::vector<double> boxes; // l b r t of each galleys line, in turn
        double top = -1, bottom = 1e9; // of the lines with text
        for (const std::string& line : splitText(runs[i].out, '\n')) {
            double b[4];
            std::vector<std::string> cols = splitText(line, '\t');
            if (lastGalleyBox(line, b)) {
                boxes.insert(boxes.end(), b, b + 4);
            } else if (cols.size() == 4 && cols[3].find_first_not_of(" \\p") != std::string::npos
                && std::sscanf(cols[2].c_str(), "%lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]) == 4) {
                top = std::max(top, b[3]);
                bottom = std::min(bottom, b[1]);
            }
        }
        ASSERT_EQ(boxes.size(), 8u) << runs[i].out;
        EXPECT_NEAR(boxes[1], c.boxBottom, 1.0);
        EXPECT_NEAR(boxes[3], c.place == 'T' ? 720 : 700, 0.01);
        if (c.place == 'B')
            EXPECT_NEAR(bottom, boxes[1], 1.5) << runs[i].out;
        else if (c.place == 'M')
            EXPECT_NEAR(boxes[3] - top, bottom - boxes[1], 1.5) << runs[i].out;
        else
            EXPECT_NEAR(top, boxes[3], 1.5) << runs[i].out;
        for (int k = 0; k < 4; k++)
            EXPECT_NEAR(boxes[4 + k], before[k], 0.01) << "undone, edge " << k;
    }
}

// Bad lines stop the script with the line's number and what is wrong.
TEST_F(LayoutToolTest, BadLayoutLinesAreReported)
{
    const std::pair<const char*, const char*> cases[] = {
        {"valign 1 X", "line 3: valign takes T, M, B or F"},
        {"box 1 300 500 100 700", "line 3: box takes a box with <l> < <r> and <b> < <t>"},
        {"layout 9:0", "line 3: no galley 9"},
        {"justify-budget 0", "line 3: justify-budget takes a positive step count or clock"},
        {"squeeze maybe", "line 3: squeeze takes on or off"},
        {"hyphenate no-such-language", "line 3: "},
    };
    std::vector<std::vector<std::string>> commands;
    for (size_t i = 0; i < std::size(cases); i++)
        commands.push_back(
            editCommand("bad" + std::to_string(i), std::string("page 0;editable;") + cases[i].first, ""));
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(runs[i].rc, 1) << cases[i].first;
        EXPECT_EQ(runs[i].errors.rfind(cases[i].second, 0), 0u) << cases[i].first << ": " << runs[i].errors;
    }
}

} // namespace
