// Runaround through quarntool edit on a reportlab page: a paragraph whose box
// a picture lies over beside its short lines. With galley columns on the box
// gets bands beside the picture, and text typed into it flows around the
// picture (runaround_check.py reads the saved words with pdftotext -bbox);
// with galley columns off the box has no profile.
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

TEST(RunaroundToolTest, TypedTextFlowsAroundThePictureOverTheBox)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("pdftotext");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run(
                  {"/usr/bin/python3", quarntest::testScript("runaround_fixtures.py"), dir.path()}, &made),
        0)
        << made;
    size_t at = made.find("image ");
    ASSERT_NE(at, std::string::npos) << made;
    std::vector<std::string> rect;
    for (size_t p = at + 6, q; rect.size() < 4; p = q + 1) {
        q = made.find_first_of(" \n", p);
        rect.push_back(made.substr(p, q - p));
    }
    const std::string input = dir.file("runaround.pdf");
    // 200 characters of words, the last a space so the paragraph's first word stays whole.
    std::string typed;
    while (typed.size() < 199)
        typed += "alpha beta gamma delta epsilon zeta theta kappa lambda sigma omega ";
    typed = typed.substr(0, 199);
    typed = typed.substr(0, typed.rfind(' ')) + std::string(199 - typed.rfind(' '), 'x') + " ";
    ASSERT_EQ(typed.size(), 200u);

    auto edit = [&](const std::string& name, const std::string& script, const std::string& saved) {
        std::string path = dir.file(name + ".txt");
        std::ofstream(path) << filtertest::scriptLines(script) << "\n";
        std::vector<std::string> command {"edit", input, path};
        if (!saved.empty()) {
            command.push_back("--out");
            command.push_back(dir.file(saved));
        }
        return command;
    };
    const std::vector<std::vector<std::string>> commands = {
        edit("on", "galley-columns on;page 0;editable;runaround 1;type 1:0 " + typed + ";touch", "on.pdf"),
        edit("off", "galley-columns off;page 0;editable;runaround 1", ""),
    };
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    for (size_t i = 0; i < runs.size(); i++)
        ASSERT_EQ(runs[i].rc, 0) << commands[i][2] << ": " << runs[i].errors;
    // Bands beside the picture keep the lines off its side of the box.
    EXPECT_NE(runs[0].out.find("\nband "), std::string::npos) << runs[0].out;
    EXPECT_NE(runs[1].out.find("\nprofile none\n"), std::string::npos) << runs[1].out;

    std::string report;
    std::vector<std::string> check {
        "/usr/bin/python3", quarntest::testScript("runaround_check.py"), input, dir.file("on.pdf")};
    check.insert(check.end(), rect.begin(), rect.end());
    check.push_back(typed);
    EXPECT_EQ(quarntest::run(check, &report), 0) << report;
}

} // namespace
