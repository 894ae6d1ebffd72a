// Every page written anew and saved twice, over the corpus (files qpdf opens,
// AES-256 left out): quarntool save --regenerate --again succeeds and counts
// every page; both outputs pass qpdf's check with the page count kept; the
// first reads back in quarntool; both give the same text; for sources qpdf
// checks clean the text is the source's (or each page's multiset of words
// is), and the first ten pages and the last, drawn by pdftoppm at 72 dpi,
// keep their size and look as the source's do (similarity 0.98).
#include "test_filter_support.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

using namespace filtertest;

namespace {

std::string textOf(const std::string& path, const std::string& password)
{
    std::string out;
    run({"/usr/bin/pdftotext", "-upw", password, path, "-"}, &out);
    return out;
}

// Each page's words, U+00A0 counted as white space.
std::vector<std::multiset<std::string>> wordsByPage(std::string text)
{
    for (size_t at; (at = text.find("\xc2\xa0")) != std::string::npos;)
        text.replace(at, 2, " ");
    std::vector<std::multiset<std::string>> pages;
    for (const std::string& page : splitText(text, '\f')) {
        std::multiset<std::string> words;
        std::string word;
        for (char c : page + " ") {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!word.empty())
                    words.insert(word);
                word.clear();
            } else {
                word += c;
            }
        }
        pages.push_back(words);
    }
    return pages;
}

// A page's characters, white space left out, in order.
std::string charactersOf(const std::multiset<std::string>& words)
{
    std::string all;
    for (const std::string& w : words)
        all += w;
    std::sort(all.begin(), all.end());
    return all;
}

// Pages first..last (1-based) of a file drawn by pdftoppm at 72 dpi, one run
// for them all: {page: path} of those it draws.
std::map<int, std::string> renderPages(
    const std::string& pdf, const std::string& password, int first, int last, const std::string& folder,
    const std::string& stem)
{
    return quarntest::pdftoppmPages({"-upw", password, "-r", "72"}, pdf, first, last, folder, stem);
}

// Drawn pages compared two by two, by the one rule the render tests share
// (tests/common/similarity.py), in one run of the script: for each pair its
// sizes and similarity S; false for a pair it could not compare.
struct Compared {
    bool ok = false;
    int size[4] = {0, 0, 0, 0};
    double s = 0;
};

std::vector<Compared> compareDrawn(const std::vector<std::pair<std::string, std::string>>& pairs)
{
    std::vector<std::string> argv {
        "/usr/bin/python3", std::string(QUARN_TESTS_COMMON) + "/similarity.py", "pairs"};
    for (const auto& [a, b] : pairs)
        argv.insert(argv.end(), {a, b});
    std::string out;
    run(argv, &out);
    std::vector<Compared> results(pairs.size());
    std::istringstream lines(out);
    std::string line;
    for (Compared& c : results) {
        if (!std::getline(lines, line))
            break;
        std::istringstream fields(line);
        c.ok = static_cast<bool>(fields >> c.size[0] >> c.size[1] >> c.size[2] >> c.size[3] >> c.s);
    }
    return results;
}

class CorpusRegenerate : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusRegenerate, PagesWrittenAnewKeepTheirTextAndLook)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    if (file.unsupported())
        return;
    int pages = qpdfPageCount(file.path, file.user);
    if (pages < 0)
        return; // qpdf does not open it: nothing to check against
    TempDir dir;
    std::vector<std::string> password;
    if (file.hasUser)
        password = {"--password", file.user};
    std::string first = dir.file("first.pdf"), second = dir.file("second.pdf");
    // The save, the source's page list and the saved file's, in one process
    // of the tool (a command each, run in that order).
    std::vector<std::vector<std::string>> commands {
        {"save", file.path, first, "--regenerate", "--again", second}, {"pages", file.path}, {"pages", first}};
    std::vector<quarntest::ToolBatchRun> runs = quarntest::toolBatchEach(tool, commands, password);
    int rc = runs[0].rc;
    if (rc != 0 && pages == 0)
        return; // a file without a page the tool can read refuses with its message
    ASSERT_EQ(rc, 0) << runs[0].errors;
    const std::string& out = runs[0].out;

    const std::string& listed = runs[1].out;
    int count = 0;
    for (const std::string& line : splitText(listed, '\n'))
        count += line.find(" media=") != std::string::npos ? 1 : 0;
    EXPECT_EQ(splitText(out, '\n').at(0), "regenerated: " + std::to_string(count));

    for (const std::string& saved : {first, second}) {
        // One qpdf run checks the file and counts its pages (the last line
        // that is a number).
        std::string check;
        int checked = run({"/usr/bin/qpdf", "--password=" + file.user, "--check", "--show-npages", saved}, &check,
            "/dev/null", true);
        // Damage a source holds in data the save keeps (images, fonts) may stay a warning.
        EXPECT_TRUE(checked == 0 || (checked == 3 && file.checkRc != 0)) << saved << "\n" << check;
        EXPECT_EQ(qpdfPrintedPageCount(check), count) << saved;
    }
    const std::string& reread = runs[2].out;
    EXPECT_EQ(runs[2].rc, 0) << runs[2].errors;
    int lines = 0;
    for (const std::string& line : splitText(reread, '\n'))
        lines += line.find(" media=") != std::string::npos ? 1 : 0;
    EXPECT_EQ(lines, count);

    std::string firstText = textOf(first, file.user);
    EXPECT_EQ(firstText, textOf(second, file.user)) << "the two saves give different text";
    if (file.checkRc != 0)
        return;
    std::string sourceText = textOf(file.path, file.user);
    if (sourceText != firstText) {
        auto theirs = wordsByPage(sourceText), ours = wordsByPage(firstText);
        ASSERT_EQ(theirs.size(), ours.size());
        for (size_t i = 0; i < theirs.size(); i++) {
            if (theirs[i] == ours[i])
                continue;
            // pdftotext groups stacked characters (a fraction's numerator over
            // its denominator) into words by heuristics that the way a text
            // matrix is written sways; the page's characters must still be the same.
            EXPECT_EQ(charactersOf(theirs[i]), charactersOf(ours[i])) << "text of page " << i + 1 << " differs";
        }
    }
    // The first ten pages and the last, each file's drawn by one run a range.
    std::map<int, std::string> theirPages, ourPages;
    std::vector<std::pair<int, int>> ranges {{1, std::min(count, 10)}};
    if (count > 10)
        ranges.emplace_back(count, count);
    for (auto [from, to] : ranges) {
        theirPages.merge(renderPages(file.path, file.user, from, to, dir.path(), "a" + std::to_string(from)));
        ourPages.merge(renderPages(first, file.user, from, to, dir.path(), "b" + std::to_string(from)));
    }
    std::vector<int> pageOf;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& [p, theirs] : theirPages) {
        // A page pdftoppm cannot draw in the source is not compared.
        auto ours = ourPages.find(p);
        ASSERT_NE(ours, ourPages.end()) << "page " << p;
        pageOf.push_back(p);
        pairs.emplace_back(ours->second, theirs);
    }
    if (pairs.empty())
        return;
    std::vector<Compared> results = compareDrawn(pairs);
    for (size_t i = 0; i < pairs.size(); i++) {
        int p = pageOf[i];
        const Compared& c = results[i];
        ASSERT_TRUE(c.ok) << "page " << p;
        EXPECT_EQ(c.size[0], c.size[2]) << "page " << p;
        EXPECT_EQ(c.size[1], c.size[3]) << "page " << p;
        EXPECT_GE(c.s, 0.98) << "page " << p;
    }
}

QUARN_CORPUS_FILES(CorpusRegenerate);

} // namespace
