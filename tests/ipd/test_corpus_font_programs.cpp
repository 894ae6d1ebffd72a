// quarntool font-program against fontTools, one test per corpus file (with the
// manifest's user password; AES-256 files left out): every font whose
// embedded program pikepdf and fontTools read (and every Type 3 font) agrees
// on kind, glyph count, outlines, glyph-name style, charset, encoding, cmap,
// ordering, CIDToGIDMap, glyph names and advances (within 0.01), and has a
// FreeType face and no substitute. The tool of the sanitizer tree makes this
// the sanitizer run of font-program over the corpus.
#include "test_fontprogram_support.h"

#include <cctype>
#include <ostream>

using namespace fontprogramtest;

namespace {

struct ProgramCase {
    CorpusFile file;
};

void PrintTo(const ProgramCase& c, std::ostream* os)
{
    *os << (c.file.name.empty() ? "no corpus" : c.file.name);
}

std::vector<ProgramCase> corpusCases()
{
    std::vector<ProgramCase> cases;
    for (const CorpusFile& f : corpusFiles())
        if (!f.unsupported())
            cases.push_back({f});
    if (cases.empty())
        cases.push_back({CorpusFile {}});
    return cases;
}

std::string caseName(const ::testing::TestParamInfo<ProgramCase>& info)
{
    std::string name = info.param.file.name.empty() ? "NoCorpus" : info.param.file.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

class CorpusFontPrograms : public ::testing::TestWithParam<ProgramCase>
{
};

TEST_P(CorpusFontPrograms, MatchFontTools)
{
    const CorpusFile& file = GetParam().file;
    if (file.path.empty())
        GTEST_SKIP() << "no corpus at " << QUARN_CORPUS;
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    compareWithOracle(file.path, file.user);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusFontPrograms, ::testing::ValuesIn(corpusCases()), caseName);

} // namespace
