// quarntool font-program against fontTools, one test per corpus file (with the
// manifest's user password; AES-256 files left out): every font whose
// embedded program pikepdf and fontTools read (and every Type 3 font) agrees
// on kind, glyph count, outlines, glyph-name style, charset, encoding, cmap,
// ordering, CIDToGIDMap, glyph names and advances (within 0.01), and has a
// FreeType face and no substitute. These comparisons run in the optimised
// tree; `quarntool sweep` reads every file's font programs under the
// sanitizers (tests/tools/test_sweep.cpp).
#include "test_fontprogram_support.h"


using namespace fontprogramtest;

namespace {


class CorpusFontPrograms : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusFontPrograms, MatchFontTools)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    compareWithOracle(file.path, file.user);
}

QUARN_CORPUS_FILES(CorpusFontPrograms, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
