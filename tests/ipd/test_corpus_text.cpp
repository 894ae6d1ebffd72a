// quarntool text against pdftotext -raw, one test per corpus file (with the
// manifest's user password; files whose password needs normalisation left out): the tool exits 0 (1 only
// where pdftotext cannot read the file either), and the word agreement of its
// text with pdftotext's text of the file without annotations
// (text_agreement.py) is printed; a held file (at least 20 words, no font
// whose text needs its program) agrees at 0.98 or more. The files listed
// below disagree for reasons the builder's rule does not cover; they must not
// fall below their floor.
#include "test_font_support.h"

#include <cstdlib>
#include <map>

using namespace fonttest;

namespace {

// Known disagreements: file, floor, reason.
struct Known {
    double floor;
    const char* reason;
};
const std::map<std::string, Known> kKnown = {
    {"poppler_ClarityOCGs.pdf",
        {0.45,
            "pdftotext -raw joins words across space characters 0.14 to 0.21 em wide (\"wanted.Skin\"), "
            "where a gap above 0.09 em is a word break; it prints the forms whose /OC group is off, which "
            "the builder leaves out as the render, pdftoppm and mutool do"}},
    {"verapdf_TWG_test_suite_A008-pdfa1-pass-a.pdf",
        {0.0, "vertical text: pdftotext -raw writes each character as a line of its own"}},
};

std::string field(const std::string& line, const std::string& key)
{
    size_t at = line.find(key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 1;
    return line.substr(at, line.find(' ', at) - at);
}

class CorpusText : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusText, AgreesWithPdftotext)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("pdftotext");
    QUARN_NEED_PROGRAM("pdffonts");
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    std::string script = quarntest::testScript("text_agreement.py");
    std::vector<std::string> argv {"/usr/bin/python3", script, quarntoolPath(), file.path};
    if (!file.user.empty())
        argv.push_back(file.user);
    std::string out;
    ASSERT_EQ(run(argv, &out), 0) << out;
    std::string line = out.substr(0, out.find('\n'));
    std::printf("%s %s\n", file.name.c_str(), line.c_str());
    int toolRc = std::atoi(field(line, "tool").c_str());
    int oracleRc = std::atoi(field(line, "oracle").c_str());
    if (oracleRc == 0)
        EXPECT_EQ(toolRc, 0) << line;
    else
        EXPECT_LE(toolRc, 1) << line;
    if (field(line, "held") != "1")
        return;
    double agreement = std::atof(field(line, "agreement").c_str());
    auto known = kKnown.find(file.name);
    if (known != kKnown.end()) {
        EXPECT_GE(agreement, known->second.floor) << line << " (" << known->second.reason << ")";
        return;
    }
    EXPECT_GE(agreement, 0.98) << line;
}

QUARN_CORPUS_FILES(CorpusText, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
