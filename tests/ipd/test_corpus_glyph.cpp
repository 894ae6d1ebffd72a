// quarntool glyph against fontTools and FreeType, one test per corpus file
// (with the manifest's user password): for every font whose embedded Type 1,
// CFF or TrueType program fontTools reads, each glyph line's bounds agree
// within 1.0 with fontTools' bounds of the glyph the line names (empty only
// where fontTools draws nothing), and its ink equals FreeType's coverage sum
// for the same index at 32 px. These comparisons run in the optimised tree;
// `quarntool sweep` draws every file's glyphs under the sanitizers
// (tests/tools/test_sweep.cpp).
#include "test_glyph_support.h"

using namespace glyphtest;

namespace {

class CorpusGlyphs : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusGlyphs, MatchFontToolsAndFreeType)
{
    const CorpusFile& file = GetParam().get();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    if (compareGlyphs(file.path, file.user) < 0)
        GTEST_SKIP() << "pikepdf cannot read the file";
}

QUARN_CORPUS_FILES(CorpusGlyphs, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
