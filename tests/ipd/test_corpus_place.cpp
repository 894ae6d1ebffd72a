// quarntool place over the corpus: page 1 of each file that qpdf opens gets a
// small page placed on it as a form and as objects; the result either fails
// with a message or keeps the page count and passes qpdf's check whenever the
// input does (one qpdf run an output gives both). Skipped without the corpus.
#include "test_filter_support.h"
#include "test_open_support.h"

#include "tests/common/corpus.h"

#include <sys/stat.h>

using namespace filtertest;

namespace {

class CorpusPlace : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

// A letter page with a filled rectangle and a stroked line.
std::string sourcePdf()
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Producer (tests) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>");
    pdf.stream(5, "", "1 0 0 rg 50 500 200 100 re f 0 0 1 RG 8 w 60 60 m 550 700 l S");
    return pdf.build();
}

TEST_P(CorpusPlace, PlacedPagesKeepTheFileSound)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    int pages = qpdfPageCount(file.path, file.user);
    if (pages <= 0)
        return; // qpdf does not open it: nothing to check against
    TempDir dir;
    std::string source = dir.file("source.pdf");
    ASSERT_TRUE(quarntest::writeFile(source, sourcePdf()));
    for (const char* way : {"form", "objects"}) {
        SCOPED_TRACE(way);
        std::string placed = dir.file(std::string(way) + ".pdf");
        std::vector<std::string> argv {tool, "place", file.path, "0", source, "0", "--out", placed, "--fit", "fit"};
        if (file.hasUser)
            argv.insert(argv.end(), {"--password", file.user});
        if (std::string(way) == "objects")
            argv.push_back("--objects");
        std::string out, err;
        int rc = quarntest::runSeparately(argv, &out, &err);
        if (file.unsupported() || rc != 0) {
            EXPECT_EQ(rc, 1) << err;
            EXPECT_EQ(err.rfind("quarntool: ", 0), 0u) << err;
            struct stat st;
            EXPECT_NE(stat(placed.c_str(), &st), 0) << "a failed placing left a file";
            continue;
        }
        EXPECT_EQ(out.rfind("placed=", 0), 0u) << out;
        // One qpdf run checks the output and counts its pages; a check that
        // stops before the count falls back to counting alone.
        std::string report;
        int checked = run({"/usr/bin/qpdf", "--password=" + file.user, "--check", "--show-npages", placed}, &report,
            "/dev/null", true);
        int count = qpdfPrintedPageCount(report);
        EXPECT_EQ(count >= 0 ? count : qpdfPageCount(placed, file.user), pages) << report;
        if (file.checkRc == 0) {
            EXPECT_EQ(checked, 0) << report;
        }
    }
}

QUARN_CORPUS_FILES(CorpusPlace);

} // namespace
