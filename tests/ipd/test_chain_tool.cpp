// Chain editing through quarntool edit on a reportlab page of three frames
// side by side (chain_fixtures.py three), linked into one chain: toggling the
// middle box out saves a page whose reopened chain runs from the first box to
// the last with the middle one alone, and one undo gives the lines back.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;
using quarntest::splitText;

// One box as `galleys` prints it, in page points. A prev or next of 0 means that the box has no
// neighbour on that side.
struct GalleyRow {
    int id = 0, prev = 0, next = 0;
    double left = 0, bottom = 0, right = 0, top = 0;
};

// The rows of a `galleys` output.
std::vector<GalleyRow> galleyRows(const std::string& out)
{
    std::vector<GalleyRow> rows;
    for (const std::string& line : splitText(out, '\n')) {
        GalleyRow r;
        // A line counts only if all five numbers are read, so the output of other commands in the
        // same script is passed over.
        if (std::sscanf(line.c_str(), "galley %d %lf %lf %lf %lf", &r.id, &r.left, &r.bottom, &r.right, &r.top) != 5)
            continue;
        size_t p = line.find("prev="), n = line.find("next=");
        if (p == std::string::npos || n == std::string::npos)
            continue;
        // Skips the five characters of the key; atoi then stops at the first character that is no
        // digit.
        r.prev = std::atoi(line.c_str() + p + 5);
        r.next = std::atoi(line.c_str() + n + 5);
        rows.push_back(r);
    }
    return rows;
}

// The `tlines` rows of an output (the lines holding a tab).
std::string lineRows(const std::string& out)
{
    std::string rows;
    for (const std::string& line : splitText(out, '\n'))
        if (line.find('\t') != std::string::npos)
            rows += line + "\n";
    return rows;
}

// The row whose box starts at x (within 2 points), or NULL.
const GalleyRow* rowAt(const std::vector<GalleyRow>& rows, double x)
{
    // The result points into the caller's vector and is good only until that vector is changed or
    // assigned anew.
    for (const GalleyRow& r : rows)
        if (std::fabs(r.left - x) < 2)
            return &r;
    return nullptr;
}

class ChainToolTest : public filtertest::GalleyFixtureSuite<ChainToolTest>
{
protected:
    static void SetUpTestSuite()
    {
        // Leaves the list of boxes empty, which SetUp checks for unless the base class has already
        // stopped the test.
        if (!quarntest::havePythonModule("reportlab"))
            return;
        fixtures = new quarntest::TempDir;
        std::string out;
        if (run({"/usr/bin/python3", quarntest::testScript("chain_fixtures.py"), "three", fixtures->path()}, &out)
            != 0)
            return;
        for (const std::string& line : splitText(out, '\n')) {
            std::istringstream in(line);
            std::vector<double> b(4);
            // Each line that begins with four numbers is one frame: left, bottom, right, top.
            // Other output is ignored.
            if (in >> b[0] >> b[1] >> b[2] >> b[3])
                boxes.push_back(b);
        }
    }
    void SetUp() override
    {
        GalleyFixtureSuite::SetUp();
        // A stop in the base class's SetUp returns only from that function, so it has to be asked
        // about here before going on.
        if (stopped())
            return;
        ASSERT_EQ(boxes.size(), 3u) << "chain_fixtures.py three failed";
    }
    std::vector<std::string> editCommand(
        const std::string& input, const std::string& name, const std::string& script, const std::string& out = "")
    {
        // The script file is named after the command. Commands of one batch are all built before
        // the first of them runs, so two with the same name would share the later script.
        std::string path = dir.file(name + ".txt");
        // The stream is a temporary, so the file is closed and complete by the end of the
        // statement.
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        std::vector<std::string> command {"edit", input, path};
        if (!out.empty()) {
            command.push_back("--out");
            command.push_back(out);
        }
        return command;
    }
    // Runs the commands in one batch; every one must succeed.
    std::vector<quarntest::ToolBatchRun> batch(const std::vector<std::vector<std::string>>& commands)
    {
        std::vector<quarntest::ToolBatchRun> runs;
        std::string errors;
        // These checks do not end the test, so a caller asserts the number of runs before it
        // indexes them.
        EXPECT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &errors), 0) << errors;
        EXPECT_EQ(runs.size(), commands.size()) << errors;
        for (const quarntest::ToolBatchRun& r : runs)
            EXPECT_EQ(r.rc, 0) << r.errors;
        return runs;
    }

    static inline std::vector<std::vector<double>> boxes;
};

TEST_F(ChainToolTest, MiddleBoxToggledOutLeavesTheOuterBoxesLinked)
{
    const std::string input = fixture("chain-three.pdf");
    // The links below need box ids, which are known only once the page has been made editable, so
    // a first run lists them.
    auto found = batch({editCommand(input, "ids", "page 0;editable;galleys")});
    ASSERT_EQ(found.size(), 1u);
    std::vector<GalleyRow> rows = galleyRows(found[0].out);
    // Boxes are told apart by their left edges, which differ as the frames stand side by side.
    const GalleyRow *a = rowAt(rows, boxes[0][0]), *b = rowAt(rows, boxes[1][0]), *c = rowAt(rows, boxes[2][0]);
    ASSERT_TRUE(a && b && c) << found[0].out;
    // Kept as text because the rows these pointers lead into are replaced after reopening.
    const std::string ga = std::to_string(a->id), gb = std::to_string(b->id), gc = std::to_string(c->id);
    const std::string linked = "page 0;editable;link " + ga + " " + gb + ";link " + ga + " " + gc + ";";
    std::ostringstream point;
    // The centre of the middle box, the point at which `toggle` is aimed.
    point << (boxes[1][0] + boxes[1][2]) / 2 << " " << (boxes[1][1] + boxes[1][3]) / 2;
    const std::string toggle = "toggle " + ga + " " + point.str();
    const std::string saved = dir.file("toggled.pdf");
    // Each script starts again from the untouched input and repeats the links, so no run depends
    // on another. Only the toggled one is saved.
    auto runs = batch({
        editCommand(input, "input", linked + "tlines " + ga),
        editCommand(input, "toggled", linked + toggle, saved),
        editCommand(input, "undone", linked + toggle + ";undo;tlines " + ga),
        // The page's text is not clipped and nothing hangs over: nothing to push.
        editCommand(input, "checks", linked + "clipped " + ga + ";push-overset " + ga),
    });
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_NE(runs[1].out.find("chain " + ga + "\n"), std::string::npos) << runs[1].out;
    EXPECT_EQ(lineRows(runs[2].out), lineRows(runs[0].out)) << "undo gives the lines back";
    // Two empty listings would also compare equal above, so the lines must really be there.
    EXPECT_FALSE(lineRows(runs[0].out).empty()) << runs[0].out;
    EXPECT_NE(runs[3].out.find("clipped 0 all-outside=0\npushed 0\n"), std::string::npos) << runs[3].out;

    auto reopened = batch({editCommand(saved, "reopened", "page 0;editable;galleys")});
    ASSERT_EQ(reopened.size(), 1u);
    // This assignment ends the life of the old rows, so all three pointers are looked up again
    // before they are used.
    rows = galleyRows(reopened[0].out);
    a = rowAt(rows, boxes[0][0]);
    b = rowAt(rows, boxes[1][0]);
    c = rowAt(rows, boxes[2][0]);
    ASSERT_TRUE(a && b && c) << reopened[0].out;
    // The chain is checked from both ends: the first box leads to the last, the last leads back,
    // and the middle one has no neighbour.
    EXPECT_EQ(a->next, c->id) << reopened[0].out;
    EXPECT_EQ(c->prev, a->id) << reopened[0].out;
    EXPECT_EQ(b->prev, 0) << reopened[0].out;
    EXPECT_EQ(b->next, 0) << reopened[0].out;
}

} // namespace
