// Hit tests on page 1 of every corpus file that poppler renders: quarntool
// hit f 0 --grid 32 and hit f 0 --rect over the middle third of the CropBox
// exit 0 without a sanitizer finding, and the grid prints a line for each of
// its 1,024 points. One test per file (its name ends in the file's); skipped
// without the corpus, pdftoppm, pdfinfo or the tool.
#include "test_page_support.h"

#include <sstream>

namespace {

using filtertest::CorpusFile;

class CorpusHit : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

// pdfinfo -box: page 1's CropBox (left bottom right top); false when unread.
bool cropBox(const CorpusFile& file, double box[4])
{
    std::vector<std::string> argv {"/usr/bin/pdfinfo", "-box", "-f", "1", "-l", "1"};
    if (!file.user.empty())
        argv.insert(argv.end(), {"-upw", file.user});
    argv.push_back(file.path);
    std::string out;
    if (filtertest::run(argv, &out) != 0)
        return false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("CropBox:") == std::string::npos)
            continue;
        std::istringstream f(line.substr(line.find(':') + 1));
        return static_cast<bool>(f >> box[0] >> box[1] >> box[2] >> box[3]);
    }
    return false;
}

bool clean(const std::string& out)
{
    return out.find("Sanitizer") == std::string::npos && out.find("runtime error") == std::string::npos;
}

TEST_P(CorpusHit, GridAndRectangleRunCleanly)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        GTEST_SKIP() << "AES-256 is not supported";
    if (!quarntest::haveOracle("/usr/bin/pdftoppm") || !quarntest::haveOracle("/usr/bin/pdfinfo"))
        GTEST_SKIP() << "poppler-utils are not installed";
    std::string tool = filtertest::quarntoolPath();
    if (!quarntest::haveOracle(tool.c_str()))
        GTEST_SKIP() << "no quarntool at " << tool;
    // Only files whose first page poppler renders.
    std::vector<std::string> render {"/usr/bin/pdftoppm", "-f", "1", "-l", "1", "-scale-to", "16"};
    if (!file.user.empty())
        render.insert(render.end(), {"-upw", file.user});
    render.push_back(file.path);
    std::string ignored;
    double box[4];
    if (filtertest::run(render, &ignored) != 0 || !cropBox(file, box))
        GTEST_SKIP() << "poppler does not render page 1";
    std::vector<std::string> password;
    if (!file.user.empty())
        password = {"--password", file.user};
    // A page tree that neither we nor qpdf can read holds no page 0, though
    // poppler finds one by scanning the file.
    if (filtertest::qpdfPageCount(file.path, file.user) == 0) {
        std::string listing;
        std::vector<std::string> info {tool, "info", file.path};
        info.insert(info.end(), password.begin(), password.end());
        if (filtertest::run(info, &listing) == 0 && listing.find("pages: 0\n") != std::string::npos)
            GTEST_SKIP() << "no page tree to read";
    }

    // The grid and the rectangle in one process of the tool (a command
    // each); a command's output and messages are judged together.
    double w = box[2] - box[0], h = box[3] - box[1];
    std::vector<std::vector<std::string>> commands {{"hit", file.path, "0", "--grid", "32"},
        {"hit", file.path, "0", "--rect", std::to_string(box[0] + w / 3), std::to_string(box[1] + h / 3),
            std::to_string(box[0] + 2 * w / 3), std::to_string(box[1] + 2 * h / 3)}};
    std::string batchErrors;
    std::vector<quarntest::ToolBatchRun> runs = quarntest::toolBatchEach(tool, commands, password, &batchErrors);
    std::string out = runs[0].out + runs[0].errors;
    ASSERT_EQ(runs[0].rc, 0) << out.substr(0, 2000);
    EXPECT_TRUE(clean(out + batchErrors)) << (out + batchErrors).substr(0, 2000);
    std::istringstream lines(out);
    std::set<std::string> points;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string x, y;
        if (f >> x >> y)
            points.insert(x + " " + y);
    }
    EXPECT_EQ(points.size(), 1024u);
    out = runs[1].out + runs[1].errors;
    ASSERT_EQ(runs[1].rc, 0) << out.substr(0, 2000);
    EXPECT_TRUE(clean(out + batchErrors)) << (out + batchErrors).substr(0, 2000);
}

QUARN_CORPUS_FILES(CorpusHit);

} // namespace
