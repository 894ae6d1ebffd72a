// Text drawn twice to look bold, through quarntool edit on reportlab pages
// (fakebold_fixtures.py): a word drawn twice 0.3 points apart in one colour
// becomes one bold word in the page's lines, and the saved page still draws
// it bold (pdftoppm at 150 dpi over the word's box: nearer the input than the
// word drawn once). Copies in different colours,
// or with a picture drawn between them, stay two words.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;

size_t occurrences(const std::string& text, const std::string& word)
{
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        n++;
    return n;
}

// The page's box [l b r t] (points, page height 400) drawn at 150 dpi.
std::string drawnBox(const std::string& pdf, const std::string& prefix, const std::vector<double>& box)
{
    const double k = 150.0 / 72;
    auto px = [](double v) { return std::to_string(static_cast<int>(v)); };
    if (quarntest::run({"/usr/bin/pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-singlefile", "-x",
            px(box[0] * k), "-y", px((400 - box[3]) * k), "-W", px((box[2] - box[0]) * k), "-H",
            px((box[3] - box[1]) * k), pdf, prefix})
        != 0)
        return "";
    return prefix + ".ppm";
}

TEST(FakeBoldToolTest, DoubledWordIsOneBoldWordUnlessColoursOrAPictureTellThemApart)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    quarntest::TempDir dir;
    std::string made;
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("fakebold_fixtures.py"), dir.path()}, &made), 0)
        << made;
    std::vector<double> box;
    {
        std::istringstream in(made.substr(made.find("word ") + 5));
        double v;
        while (box.size() < 4 && in >> v)
            box.push_back(v);
    }
    ASSERT_EQ(box.size(), 4u) << made;

    struct Case {
        const char* file;
        size_t words; // times "Heading" shows in the lines of the word's chain
    };
    const std::vector<Case> cases = {{"double.pdf", 1}, {"colours.pdf", 2}, {"picture.pdf", 2}};
    std::vector<std::vector<std::string>> commands;
    for (const Case& c : cases) {
        std::string script = dir.file(std::string(c.file) + ".txt");
        std::ofstream(script) << filtertest::scriptLines(
            "bold-detection on;page 0;editable;tlines 2;touch")
                              << "\n";
        commands.push_back({"edit", dir.file(c.file), script, "--out", dir.file(std::string("out-") + c.file)});
    }
    std::vector<quarntest::ToolBatchRun> runs;
    std::string batchErrors;
    ASSERT_EQ(quarntest::toolBatch({quarntoolPath()}, commands, &runs, &batchErrors), 0) << batchErrors;
    ASSERT_EQ(runs.size(), commands.size()) << batchErrors;
    for (size_t i = 0; i < cases.size(); i++) {
        ASSERT_EQ(runs[i].rc, 0) << cases[i].file << ": " << runs[i].errors;
        EXPECT_EQ(occurrences(runs[i].out, "Heading"), cases[i].words) << cases[i].file << ":\n" << runs[i].out;
    }

    // The saved page draws the merged word bold: nearer the input than the
    // word drawn once is. The copies stand the font size / 50 either side of
    // the kept character, wider than the input's 0.3 points, so stroke edges
    // differ by up to a pixel: at most 10 % of the word's box.
    std::string input = drawnBox(dir.file("double.pdf"), dir.file("in"), box);
    std::string saved = drawnBox(dir.file("out-double.pdf"), dir.file("out"), box);
    std::string once = drawnBox(dir.file("single.pdf"), dir.file("once"), box);
    ASSERT_FALSE(input.empty() || saved.empty() || once.empty()) << "pdftoppm failed";
    auto differing = [&](const std::string& a, const std::string& b) {
        std::string report;
        EXPECT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("render_difference.py"), a, b}, &report), 0)
            << report;
        size_t at = report.find("over25=");
        return at == std::string::npos ? 1.0 : std::stod(report.substr(at + 7));
    };
    const double bold = differing(input, saved), plain = differing(input, once);
    EXPECT_LT(bold, plain) << "double.pdf: saved " << bold << ", drawn once " << plain;
    EXPECT_LE(bold, 0.10) << "double.pdf";
}

} // namespace
