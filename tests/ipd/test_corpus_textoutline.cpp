// Text turned into outlines over the corpus (files with fonts that qpdf
// checks clean, no passwords, the largest left out for time):
// quarntool text-outlines succeeds, leaves its input as it was and writes a
// file qpdf checks clean with the same page count; the first page, drawn by
// pdftoppm at 150 dpi, looks as the source's does (similarity 0.98, the
// render tests' rule). The share of pixels more than 25 % apart is printed.
#include "test_filter_support.h"

#include <sstream>

using namespace filtertest;
using quarntest::runSeparately;

namespace {

bool hasFonts(const quarntest::CorpusFile& f)
{
    return f.checkRc == 0 && !f.hasUser && !f.hasOwner && !f.unsupported() && f.bytes < 1700000
        && (f.tagged("type1") || f.tagged("truetype") || f.tagged("cff") || f.tagged("cid") || f.tagged("type3"));
}

std::string drawnFirstPage(const std::string& pdf, const std::string& prefix)
{
    run({"/usr/bin/pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-singlefile", pdf, prefix});
    return std::filesystem::exists(prefix + ".ppm") ? prefix + ".ppm" : "";
}

class CorpusTextOutlines : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusTextOutlines, OutlinedPagesCheckCleanAndLookTheSame)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("numpy") && quarntest::havePythonModule("PIL"),
        "python3-numpy, python3-pil");
    int pages = qpdfPageCount(file.path, "");
    if (pages < 0)
        return; // qpdf does not open it: nothing to check against
    TempDir dir;
    std::string out = dir.file("out.pdf");
    std::string original = readFile(file.path);
    std::string printed, errors;
    ASSERT_EQ(runSeparately({tool, "text-outlines", file.path, out}, &printed, &errors), 0) << errors;
    EXPECT_NE(printed.find("kept: "), std::string::npos) << printed;
    EXPECT_EQ(readFile(file.path), original);
    std::string check;
    EXPECT_EQ(run({"/usr/bin/qpdf", "--check", out}, &check), 0) << check;
    EXPECT_EQ(qpdfPageCount(out, ""), pages);

    std::string a = drawnFirstPage(file.path, dir.file("in")), b = drawnFirstPage(out, dir.file("out"));
    if (a.empty())
        return; // pdftoppm cannot draw the source
    ASSERT_FALSE(b.empty());
    // One run gives similarity.py's pair line and then the difference figures.
    std::string script = std::string(QUARN_TEST_FIXTURES);
    script = script.substr(0, script.rfind('/')) + "/render_difference.py";
    std::string report;
    run({"/usr/bin/python3", script, a, b, "--similarity"}, &report);
    size_t eol = report.find('\n');
    std::string pair = report.substr(0, eol);
    std::string difference = eol == std::string::npos ? "" : report.substr(eol + 1);
    int size[4] = {};
    double s = 0;
    std::istringstream fields(pair);
    ASSERT_TRUE(static_cast<bool>(fields >> size[0] >> size[1] >> size[2] >> size[3] >> s)) << report;
    EXPECT_EQ(size[0], size[2]);
    EXPECT_EQ(size[1], size[3]);
    EXPECT_GE(s, 0.98) << file.name;
    std::string kept = printed.substr(printed.find("kept"));
    kept.erase(kept.find_last_not_of('\n') + 1);
    std::printf("text-outlines %s %s s=%.4f %s", file.name.c_str(), kept.c_str(), s, difference.c_str());
}

QUARN_CORPUS_FILES(CorpusTextOutlines, hasFonts);

} // namespace
