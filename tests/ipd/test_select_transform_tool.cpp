// quarntool edit's selection-wide lines on the object-editing base page:
// each scenario saved draws like its page written by hand, and with one
// undo per group it draws like the input; refused clip edits change nothing.
#include "test_select_tool_support.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace {

using quarntest::run;

// One line of the fixture script's output. expected says whether a hand-written page exists to
// compare with, groups how many undo steps take the whole script back, and script holds the edit
// commands that follow "page 0;".
struct Scenario {
    std::string name;
    bool expected;
    int groups;
    std::string script;
};

class TransformToolTest : public selecttest::SelectToolTest
{
protected:
    TransformToolTest()
        : SelectToolTest("transform_fixtures.py", "make")
    {
    }
    void SetUp() override
    {
        // The base set-up has to come first, since the loop below reads fixtureLines.
        SelectToolTest::SetUp();
        for (const std::string& line : fixtureLines) {
            std::vector<std::string> f = fields(line, 4);
            // A line with fewer than four fields is passed over without an error here; the count
            // of scenarios checked in the first test is what notices a scenario lost this way.
            if (f.size() < 4)
                continue;
            scenarios.push_back(Scenario {f[0], f[1] == "1", std::stoi(f[2]), f[3]});
        }
    }

    std::vector<Scenario> scenarios;
};

TEST_F(TransformToolTest, ScenariosDrawLikeTheirExpectedPagesAndUndoToTheInput)
{
    QUARN_NEED_PROGRAM("qpdf");
    QUARN_NEED_PROGRAM("pdftoppm");
    // Without a fixed count, an empty list would let the loop pass with nothing compared. A
    // scenario added to the fixtures needs this number raised.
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
            // Each comparison adds three words to measures and one entry to labels. The two must
            // grow together, because labels.size() is passed as the number of comparisons and
            // off[i] is reported under labels[i].
            measures.insert(measures.end(), {"diff", saved, dir.file("expected-" + s.name + ".pdf")});
            labels.push_back(s.name + " saved");
        }
        // The undo run is made for each scenario, also for those without an expected page. With
        // groups = 2 the script becomes "page 0;...;undo;undo", and the result is measured against
        // the untouched input.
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
        // The cases share one file name and nothing deletes it in between, so a file saved by one
        // case would also fail the cases after it.
        std::string saved = dir.file("never.pdf");
        EXPECT_EQ(edit(c.script, saved, &errors), 1);
        EXPECT_EQ(errors, c.error);
        EXPECT_NE(access(saved.c_str(), F_OK), 0);
    }
}

// A text box stretched by its right edge keeps its text size: the box takes
// the new width, the text breaks into more lines within it, and undo gives
// back the box and its lines as they were.
TEST_F(TransformToolTest, AStretchedTextBoxReflowsIntoItsNewWidth)
{
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far away";
    struct Box {
        std::string galley; // the galleys line
        std::vector<std::string> lines; // tlines: box and text of each line holding text
        // The extent starts inside out, so the first line read replaces both values through min
        // and max.
        float right = -1e9f, left = 1e9f; // the extent of those lines
        std::string joined; // their text
    };
    std::string out, errors;
    // The galley and its lines are printed three times: as made, after the stretch and after the
    // undo. The last eight numbers of the stretch are the new corners: those at x = 240 go to 140,
    // those at x = 40 stay.
    ASSERT_EQ(edit("page 0;new-text-box 40 120 240 160 10 Helvetica L T " + text
                  + ";galleys;tlines 1;select 5;"
                    "stretch 40 160 40 120 40 160 240 160 240 120 40 120 40 160 140 160 140 120;"
                    "galleys;tlines 1;undo;galleys;tlines 1",
                  "", &errors, &out),
        0)
        << errors;
    std::vector<Box> boxes;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("galley 1 ", 0) == 0) {
            boxes.emplace_back();
            // The line count after " lines=" is cut off, so that the galley's box can be compared
            // by itself.
            boxes.back().galley = line.substr(0, line.find(" lines="));
            continue;
        }
        std::vector<std::string> f = fields(line, 4);
        if (boxes.empty() || f.size() < 4 || f[3].empty() || f[3] == "\\p")
            continue;
        Box& b = boxes.back();
        b.lines.push_back(f[2] + " " + f[3]);
        float l, bottom, r, t;
        ASSERT_EQ(std::sscanf(f[2].c_str(), "%f %f %f %f", &l, &bottom, &r, &t), 4) << line;
        b.left = std::min(b.left, l);
        b.right = std::max(b.right, r);
        // The closing "\p" mark is taken off so that joined holds just the text typed in.
        std::string words = f[3];
        if (words.size() >= 2 && words.compare(words.size() - 2, 2, "\\p") == 0)
            words.resize(words.size() - 2);
        b.joined += words;
    }
    ASSERT_EQ(boxes.size(), 3u) << out;
    const Box &made = boxes[0], &stretched = boxes[1], &undone = boxes[2];
    EXPECT_EQ(made.galley, "galley 1 40 120 240 160");
    EXPECT_EQ(stretched.galley, "galley 1 40 120 140 160");
    EXPECT_GT(stretched.lines.size(), made.lines.size()) << out;
    EXPECT_GE(stretched.left, 40 - 0.5f) << out;
    EXPECT_LE(stretched.right, 140 + 0.5f) << out;
    // A space at a line break may belong to either line or to none, so the texts are compared with
    // their spaces removed.
    auto squeeze = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
        return s;
    };
    EXPECT_EQ(squeeze(stretched.joined), squeeze(text)) << "the words, in order, after the reflow";
    EXPECT_EQ(undone.galley, made.galley);
    EXPECT_EQ(undone.lines, made.lines) << out;
}

} // namespace
