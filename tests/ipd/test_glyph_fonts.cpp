// quarntool glyph on fonts written at test time, against fontTools' bounds
// and FreeType's bitmaps of the same program bytes: installed fonts (every
// glyph), and fixtures that reach the corners of the outline readers -
// nested, scaled and point-matched TrueType composites; a CFF font using
// every path operator, the four flex operators, subroutines at both ends of
// their biased numbers and an endchar accent; Type 1 programs with flex
// through othersubrs, seac, hint replacement and lenIV 4, 0 and -1.
#include "test_glyph_support.h"

#include "tests/common/files.h"

#include <sys/stat.h>

using namespace glyphtest;

namespace {

struct FontCase {
    const char* kind;
    const char* file; // nullptr for generated fixtures
    const char* name;
};

bool exists(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0;
}

class GlyphFonts : public ::testing::TestWithParam<FontCase>
{
};

TEST_P(GlyphFonts, MatchFontToolsAndFreeType)
{
    const FontCase& c = GetParam();
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    if (c.file && !exists(c.file))
        GTEST_SKIP() << c.file << " is not installed";
    if (std::string(c.kind) == "type1asm" && !exists("/usr/bin/t1asm"))
        GTEST_SKIP() << "t1asm is not installed";
    quarntest::TempDir dir;
    std::string pdf = dir.path() + "/" + c.name + ".pdf";
    std::vector<std::string> make {"/usr/bin/python3", script("glyph_fixtures.py"), c.kind, pdf};
    if (c.file)
        make.push_back(c.file);
    std::string out;
    ASSERT_EQ(run(make, &out, "/dev/null", false), 0) << c.name << ": " << out;
    std::string tool;
    int compared = compareGlyphs(pdf, "", &tool);
    ASSERT_GT(compared, 0) << c.name << ": nothing compared";
    std::string kind = c.kind;
    // Accented glyphs (seac, endchar with four operands) name their components.
    if (kind == "cffops" || kind == "type1asm") {
        EXPECT_NE(tool.find("composite=A+acute"), std::string::npos) << c.name << "\n" << tool;
    }
}

const FontCase kFonts[] = {
    {"composites", nullptr, "composites"},
    {"cffops", nullptr, "cffops"},
    {"type1asm", nullptr, "type1asm"},
    {"truetype", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVuSans"},
    {"truetype", "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", "LiberationSerif"},
    {"type1", "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", "NimbusSans_t1"},
    {"type1", "/usr/share/fonts/type1/urw-base35/C059-Italic.t1", "C059Italic_t1"},
    {"type1", "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.t1", "StandardSymbols_t1"},
    {"opentype", "/usr/share/fonts/opentype/urw-base35/NimbusRoman-Bold.otf", "NimbusRomanBold_otf"},
    {"opentype", "/usr/share/fonts/opentype/urw-base35/Z003-MediumItalic.otf", "Z003_otf"},
};

INSTANTIATE_TEST_SUITE_P(Fonts, GlyphFonts, ::testing::ValuesIn(kFonts),
    [](const ::testing::TestParamInfo<FontCase>& info) { return std::string(info.param.name); });

} // namespace
