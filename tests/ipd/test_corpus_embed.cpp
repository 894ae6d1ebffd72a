// quarntool embed-font over the corpus, one case per file that qpdf opens:
// DejaVu Sans subset to "Quarn ĀΩ" and added to page 1. The output passes
// qpdf --check (warnings allowed only where qpdf's own rewrite of the source
// gets them too), keeps the page count and the text pdftotext reads, and
// pdffonts lists the subset font. A file the plain save cannot write may
// fail here too, with a message. Skipped without the corpus.
#include "test_filter_support.h"

#include <cctype>
#include <set>

using namespace filtertest;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::set<std::string> checkFindings(const std::string& path, const std::string& password, int* rc)
{
    std::string text;
    *rc = run({"/usr/bin/qpdf", "--password=" + password, "--check", path}, &text, "/dev/null", true);
    std::set<std::string> found;
    for (std::string line : splitText(text, '\n')) {
        if (line.rfind("WARNING", 0) != 0 && line.rfind("ERROR", 0) != 0)
            continue;
        for (size_t at; (at = line.find(path)) != std::string::npos;)
            line.replace(at, path.size(), "FILE");
        std::string plain;
        for (size_t i = 0; i < line.size(); i++) {
            if (!std::isdigit(static_cast<unsigned char>(line[i]))) {
                plain += line[i];
                continue;
            }
            plain += 'N';
            while (i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1])))
                i++;
        }
        found.insert(plain);
    }
    return found;
}

std::string pdftotext(const std::string& path, const std::string& password)
{
    std::string out;
    run({"/usr/bin/pdftotext", "-upw", password, path, "-"}, &out);
    return out;
}

class CorpusEmbed : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusEmbed, SubsetFontJoinsPageOneAndNothingElseChanges)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
    QUARN_NEED_PROGRAM("/usr/bin/pdftotext");
    if (file.unsupported() || access(kFont, R_OK) != 0)
        return;
    int pages = qpdfPageCount(file.path, file.user);
    if (pages <= 0)
        return; // qpdf does not open it, or it has no pages
    TempDir dir;
    std::vector<std::string> password;
    if (file.hasUser)
        password = {"--password", file.user};

    std::string out = dir.file("embedded.pdf");
    std::vector<std::string> embed {tool, "embed-font", file.path, out, kFont, "--subset", "Quarn ĀΩ"};
    embed.insert(embed.end(), password.begin(), password.end());
    std::string text, errors;
    int rc = quarntest::runSeparately(embed, &text, &errors);
    ASSERT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    ASSERT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    if (rc != 0) {
        EXPECT_EQ(rc, 1) << errors;
        EXPECT_EQ(errors.rfind("quarntool: ", 0), 0u) << errors;
        // The plain save must fail on it too: the font is not the cause.
        std::vector<std::string> save {tool, "save", file.path, dir.file("saved.pdf")};
        save.insert(save.end(), password.begin(), password.end());
        std::string ignored, why;
        EXPECT_NE(quarntest::runSeparately(save, &ignored, &why), 0) << "embed-font failed where save does not: " << errors;
        return;
    }
    EXPECT_NE(text.find("subtype: Type0"), std::string::npos) << text;

    EXPECT_EQ(qpdfPageCount(out, file.user), pages);
    std::string fonts;
    run({"/usr/bin/pdffonts", "-upw", file.user, out}, &fonts);
    EXPECT_NE(fonts.find("+DejaVu Sans"), std::string::npos) << fonts;
    EXPECT_EQ(pdftotext(out, file.user), pdftotext(file.path, file.user));

    int checkRc = -1;
    std::set<std::string> ours = checkFindings(out, file.user, &checkRc);
    if (checkRc == 0)
        return;
    std::string rewrite = dir.file("qpdf-rewrite.pdf");
    std::string ignored;
    run({"/usr/bin/qpdf", "--password=" + file.user, file.path, rewrite}, &ignored);
    int theirRc = -1;
    std::set<std::string> theirs = checkFindings(rewrite, file.user, &theirRc);
    std::string extra;
    for (const std::string& line : ours)
        if (!theirs.count(line))
            extra += line + "\n";
    EXPECT_EQ(extra, "") << "qpdf --check exit " << checkRc << " (" << theirRc << " for qpdf's own rewrite)";
}

QUARN_CORPUS_FILES(CorpusEmbed);

} // namespace
