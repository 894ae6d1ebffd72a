// Text decorations through quarntool edit on a reportlab page (a Helvetica
// paragraph, a word underlined by a drawn line, a word in red): underline and
// strike-through on words, the drawn line taken as an underline, a label that
// would close its string, redaction, an explicit colour kept over a second
// save, and one undo per group giving the unedited page back. decor_check.py
// checks the saved files (renders, pdftotext, qpdf, pikepdf).
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;

// The paths of a `list` output.
int decorToolPaths(const std::string& list)
{
    int n = 0;
    size_t at = 0;
    while ((at = list.find(" path/", at)) != std::string::npos) {
        n++;
        at++;
    }
    return n;
}

TEST(TLDecorateToolTest, DecorationsSavedReadBackDetectedRedactedAndUndone)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    QUARN_NEED_PROGRAM("pdftoppm");
    QUARN_NEED_PROGRAM("pdftotext");
    QUARN_NEED_PROGRAM("qpdf");
    quarntest::TempDir dir;
    std::string out;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("decor_fixtures.py"), dir.path()}, &out), 0)
        << out;
    const std::string input = dir.file("decor.pdf");
    auto edit = [&](const std::string& in, const std::string& name, const std::string& script,
                    const std::string& saved) {
        std::string path = dir.file(name + ".txt");
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        std::vector<std::string> command {"edit", in, path};
        if (!saved.empty()) {
            command.push_back("--out");
            command.push_back(dir.file(saved));
        }
        return command;
    };
    // "jumps" holds position 1:21, "lazy" 1:36, "fox" 1:17.
    const std::string open = "page 0;editable;";
    const std::string decorate = open + "select-word 1:21;underline on;select-word 1:36;strike on;";
    const std::string redact = open + "select-word 1:21;redact-text;";
    const std::vector<std::vector<std::string>> commands = {
        edit(input, "base", open + "list;touch", "base.pdf"),
        edit(input, "a", decorate, "a.pdf"),
        edit(input, "a-undo", decorate + "undo;undo", "a-undo.pdf"),
        edit(input, "b", "detect-underlines on;" + open + "list;touch", "b.pdf"),
        edit(input, "c", open + "select-word 1:21;decoration strike on=1 label=a)b\\\\c", "c.pdf"),
        edit(input, "d", redact, "d.pdf"),
        edit(input, "d-undo", redact + "undo", "d-undo.pdf"),
        edit(input, "e", open + "select-word 1:17;decoration under on=1 colour=rgb:1,0,0 auto-colour=0", "e.pdf"),
        // Reopened: the written decorations come back as decorations.
        edit(dir.file("a.pdf"), "a2", open + "list;select-word 1:21;attrs;select-word 1:36;attrs;touch", "a2.pdf"),
        edit(dir.file("e.pdf"), "e2", open + "touch", "e2.pdf"),
        edit(input, "c-undo", open + "select-word 1:21;decoration strike on=1 label=a)b\\\\c;undo", "c-undo.pdf"),
        edit(input, "e-undo",
            open + "select-word 1:17;decoration under on=1 colour=rgb:1,0,0 auto-colour=0;undo", "e-undo.pdf"),
        edit(input, "plain", "detect-underlines off;" + open + "list", ""),
        edit(input, "bad", open + "select-word 1:21;decoration under colour", ""),
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    for (size_t i = 0; i + 1 < runs.size(); i++)
        ASSERT_EQ(runs[i].rc, 0) << commands[i][1] << " " << commands[i][2] << ": " << runs[i].errors;
    EXPECT_NE(runs.back().rc, 0);
    EXPECT_NE(runs.back().errors.find("decoration takes <key>=<value>"), std::string::npos) << runs.back().errors;
    // The written decoration paths are not read back as paths of their own;
    // a detected underline leaves the list (detection is on unless turned off).
    const int inputPaths = decorToolPaths(runs[12].out);
    EXPECT_LE(decorToolPaths(runs[8].out), inputPaths);
    EXPECT_EQ(decorToolPaths(runs[3].out), inputPaths - 1);
    EXPECT_EQ(decorToolPaths(runs[0].out), inputPaths - 1);

    // Reopened, the words report their decorations.
    const std::string& reopened = runs[8].out;
    size_t first = reopened.find("\nattrs "), second = reopened.find("\nattrs ", first + 1);
    ASSERT_NE(second, std::string::npos) << reopened;
    EXPECT_NE(reopened.substr(first, second - first).find(" underline=1 "), std::string::npos) << reopened;
    EXPECT_NE(reopened.substr(second).find(" strike=1 "), std::string::npos) << reopened;

    std::string report;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("decor_check.py"), dir.path(), input}, &report),
        0) << report;
    EXPECT_EQ(report, "");
}

} // namespace
