// quarntool fonts against poppler's pdffonts, one test per corpus file (with
// the manifest's user password; AES-256 files left out): the tool exits 0
// (1 with a message where pdffonts cannot read the file either); rows matched
// by object number agree on name, type, emb, sub and uni, and Type 0 fonts on
// their encoding; the object sets are equal (in widget-tagged files pdffonts
// may list more: fonts that only form fields name); direct dictionaries agree
// as sets. Then `fonts --codes` of every listed font exits 0 in its form, a
// simple font's widths equal its Widths from FirstChar on and a Type 0 font's
// dw its DW (1000 when absent), both as pikepdf reads them (font_widths.py).
// These comparisons run in the optimised tree; `quarntool sweep` lists the same
// fonts of every file under the sanitizers (tests/tools/test_sweep.cpp).
#include "test_font_support.h"

using namespace fonttest;

namespace {

class CorpusFonts : public ::testing::TestWithParam<quarntest::CorpusParam>
{
};

TEST_P(CorpusFonts, MatchPdffonts)
{
    const CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    QUARN_NEED_PROGRAM(quarntoolPath());
    checkFonts(file.path, file.user, file.tagged("widget"));
}

QUARN_CORPUS_FILES(CorpusFonts, [](const CorpusFile& f) { return !f.unsupported(); });

} // namespace
