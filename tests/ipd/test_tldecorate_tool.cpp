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
#include <map>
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

// Drawn bars under text that are no underline of the page's own: a
// translucent highlight a form draws over a heading stays a translucent
// highlight (taken as an underline it came back solid green over the text),
// and an underline a form draws, taken as the words' underline, goes away
// with it (the form went on drawing it, so "underline off" left it there).
TEST(TLDecorateToolTest, FormBarsStayAsDrawnOrGoWithTheirUnderline)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    quarntest::TempDir dir;
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const std::string input = dir.file("bars.pdf"), saved = dir.file("bars-edited.pdf");
    ASSERT_TRUE(quarntest::writeFile(input,
        quarntest::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >>"
            " /XObject << /X1 6 0 R /X2 7 0 R >> >> >>",
            stream("", "BT /F1 24 Tf 72 700 Td (Highlighted) Tj ET /X1 Do\n"
                       "BT /F1 12 Tf 72 650 Td (Underlined in a form) Tj ET /X2 Do"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /ExtGState << /GS1 << /ca 0.3 >> >> >>",
                "/GS1 gs 0 1 0.2 rg 72 695.75 130 28.5 re f"),
            stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792]", "0 0 0 RG 1 w 72 647 m 176 647 l S")})));
    std::string script = dir.file("bars.txt");
    std::ofstream(script) << filtertest::scriptLines(
        "page 0;editable;select-word 1:0;attrs;select-word 2:0;attrs;select-galley 2;underline off")
                          << "\n";
    std::string out;
    ASSERT_EQ(quarntest::run({quarntoolPath(), "edit", input, script, "--out", saved}, &out, "/dev/null", true), 0)
        << out;
    size_t first = out.find("attrs "), second = out.find("attrs ", first + 1);
    ASSERT_NE(second, std::string::npos) << out;
    EXPECT_NE(out.substr(first, second - first).find(" underline=0 "), std::string::npos)
        << "the highlight was taken as an underline: " << out;
    EXPECT_NE(out.substr(second).find(" underline=1 "), std::string::npos) << "the form's underline was not found: " << out;
    // The saved page at 72 dpi: the highlight beside the heading's last
    // letter, and the place of the removed underline.
    std::map<int, std::string> drawn = quarntest::pdftoppmPages({"-r", "72"}, saved, 1, 1, dir.path(), "bars");
    ASSERT_EQ(drawn.count(1), 1u);
    std::ifstream in(drawn[1], std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    std::vector<unsigned char> rgb(static_cast<size_t>(612) * 792 * 3);
    in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    ASSERT_TRUE(magic == "P6" && w == 612 && h == 792 && in) << drawn[1];
    auto red = [&](int x, int y) { return static_cast<int>(rgb[(static_cast<size_t>(y) * 612 + x) * 3]); };
    EXPECT_GT(red(198, 792 - 722), 150) << "the highlight is drawn solid";
    for (int x = 80; x < 170; x += 10)
        EXPECT_GT(red(x, 792 - 647), 200) << "the underline is still drawn at x " << x;
}

} // namespace
