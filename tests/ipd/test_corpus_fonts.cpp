// quarntool fonts against poppler's pdffonts, one test per corpus file (with
// the manifest's user password; AES-256 files left out): the tool exits 0
// (1 with a message where pdffonts cannot read the file either); rows matched
// by object number agree on name, type, emb, sub and uni, and Type 0 fonts on
// their encoding; the object sets are equal (in widget-tagged files pdffonts
// may list more: fonts that only form fields name); direct dictionaries agree
// as sets. Then `fonts --codes` of every listed font exits 0 in its form, a
// simple font's widths equal its Widths from FirstChar on and a Type 0 font's
// dw its DW (1000 when absent), both as pikepdf reads them (font_widths.py).
// The tool of the sanitizer tree makes this the sanitizer run over the corpus.
#include "test_font_support.h"

#include <cctype>
#include <ostream>

using namespace fonttest;

namespace {

// One corpus file (an empty one when there is no corpus).
struct FontsCase {
    CorpusFile file;
};

// Test names and failures show the file's name, not the record's bytes.
void PrintTo(const FontsCase& c, std::ostream* os)
{
    *os << (c.file.name.empty() ? "no corpus" : c.file.name);
}

std::vector<FontsCase> corpusCases()
{
    std::vector<FontsCase> cases;
    for (const CorpusFile& f : corpusFiles())
        if (!f.unsupported())
            cases.push_back({f});
    if (cases.empty())
        cases.push_back({CorpusFile {}}); // skips: no corpus
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<FontsCase>& info)
{
    std::string name = info.param.file.name.empty() ? "NoCorpus" : info.param.file.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class CorpusFonts : public ::testing::TestWithParam<FontsCase>
{
};

TEST_P(CorpusFonts, MatchPdffonts)
{
    const CorpusFile& file = GetParam().file;
    if (file.path.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;
    if (!executable("/usr/bin/pdffonts") || !executable("/usr/bin/python3"))
        GTEST_SKIP() << "pdffonts or python3 is not installed";
    if (!executable(quarntoolPath().c_str()))
        GTEST_SKIP() << "no quarntool at " << quarntoolPath();
    checkFonts(file.path, file.user, file.tagged("widget"));
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFonts, ::testing::ValuesIn(corpusCases()), caseName);

} // namespace
