// quarntool glyph on fonts written at test time, against fontTools' bounds
// and FreeType's bitmaps of the same program bytes: installed fonts (every
// glyph), and fixtures that reach the corners of the outline readers -
// nested, scaled and point-matched TrueType composites; a CFF font using
// every path operator, the four flex operators, subroutines at both ends of
// their biased numbers and an endchar accent; the same program name-keyed
// under a CID font (CIDs are glyph indexes, through a CIDToGIDMap stream
// when the font has one; bare, as Type1C and in an OpenType wrapper); Type 1 programs with flex
// through othersubrs, seac, hint replacement and lenIV 4, 0 and -1.
#include "test_glyph_support.h"

#include "tests/common/files.h"


using namespace glyphtest;

namespace {

struct FontCase {
    const char* kind;
    const char* file; // nullptr for generated fixtures
    const char* name;
};

class GlyphFonts : public ::testing::TestWithParam<FontCase>
{
};

TEST_P(GlyphFonts, MatchFontToolsAndFreeType)
{
    const FontCase& c = GetParam();
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    if (c.file && !quarntest::pathExists(c.file))
        GTEST_SKIP() << c.file << " is not installed";
    if (std::string(c.kind) == "type1asm" && !quarntest::pathExists("/usr/bin/t1asm"))
        GTEST_SKIP() << "t1asm is not installed";
    quarntest::TempDir dir;
    std::string pdf = dir.path() + "/" + c.name + ".pdf";
    std::vector<std::string> make {"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), c.kind, pdf};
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
    // The Type1C and OpenType programs reach glyph n from CID 10 + n through
    // their CIDToGIDMap (bounds and FreeType ink are compared above).
    if (kind == "cidnamed") {
        for (const char* want : {"\n11 glyph=cid:1 ", "\n17 glyph=cid:7 "}) {
            int seen = 0;
            for (size_t at = tool.find(want); at != std::string::npos; at = tool.find(want, at + 1))
                seen++;
            EXPECT_EQ(seen, 2) << c.name << ": " << want + 1 << "\n" << tool;
        }
    }
}

const FontCase kFonts[] = {
    {"composites", nullptr, "composites"},
    {"cffops", nullptr, "cffops"},
    {"cidnamed", nullptr, "cidnamed"},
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

namespace {

// FreeType's own bitmap of a glyph of the fixture's program, as P5 PGM (top
// row first, 0 for full ink), mono or grey, optionally stroked.
const char* kFreeTypePgm = R"(
import sys, io, pikepdf, freetype
pdf, gid, px, mono, stroke, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "1", float(sys.argv[5]), sys.argv[6]
doc = pikepdf.open(pdf)
data = None
for o in doc.objects:
    if isinstance(o, pikepdf.Dictionary) and o.get("/Subtype") == "/Type0":
        data = bytes(o.DescendantFonts[0].FontDescriptor.FontFile2.read_bytes())
face = freetype.Face(io.BytesIO(data))
face.set_char_size(px * 64, 0, 72, 72)
face.load_glyph(gid, freetype.FT_LOAD_NO_BITMAP | freetype.FT_LOAD_NO_HINTING)
mode = freetype.FT_RENDER_MODE_MONO if mono else freetype.FT_RENDER_MODE_NORMAL
if stroke > 0:
    stroker = freetype.Stroker()
    stroker.set(int(stroke * 64), freetype.FT_STROKER_LINECAP_ROUND, freetype.FT_STROKER_LINEJOIN_ROUND, 0)
    glyph = face.glyph.get_glyph()
    glyph.stroke(stroker, True)
    bm = glyph.to_bitmap(mode, freetype.Vector(0, 0), True).bitmap
else:
    face.glyph.render(mode)
    bm = face.glyph.bitmap
rows = []
for y in range(bm.rows):
    row = bm.buffer[y * bm.pitch:(y + 1) * bm.pitch]
    if mono:
        rows.append(bytes(0 if (row[x >> 3] >> (7 - (x & 7))) & 1 else 255 for x in range(bm.width)))
    else:
        rows.append(bytes(255 - v for v in row[:bm.width]))
open(out, "wb").write(b"P5\n%d %d\n255\n" % (bm.width, bm.rows) + b"".join(rows))
)";

TEST(GlyphBitmaps, MatchFreeTypeTopRowFirst)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    quarntest::TempDir dir;
    std::string pdf = dir.file("composites.pdf");
    std::string out;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), "composites", pdf}, &out, "/dev/null", false), 0)
        << out;
    if (run({"/usr/bin/python3", "-c", "import freetype"}, &out, "/dev/null", false) != 0)
        GTEST_SKIP() << "python3-freetype is not installed";
    // Glyph 5 (nested) is not symmetric top to bottom: a row order or an
    // inversion gone wrong shows.
    struct Case {
        const char* name;
        bool mono;
        const char* stroke;
    } cases[] = {{"grey", false, nullptr}, {"mono", true, nullptr}, {"stroked", false, "1.5"}};
    for (const Case& c : cases) {
        std::string ours = dir.file(std::string(c.name) + "-ours.pgm");
        std::string theirs = dir.file(std::string(c.name) + "-freetype.pgm");
        std::vector<std::string> args {quarntoolPath(), "glyph", pdf, "4", "5", "--size", "40", "--pgm", ours};
        if (c.mono)
            args.push_back("--mono");
        if (c.stroke)
            args.insert(args.end(), {"--stroke", c.stroke});
        ASSERT_EQ(run(args, &out, "/dev/null", false), 0) << c.name << ": " << out;
        ASSERT_EQ(run({"/usr/bin/python3", "-c", kFreeTypePgm, pdf, "5", "40", c.mono ? "1" : "0",
                          c.stroke ? c.stroke : "0", theirs},
                      &out, "/dev/null", false),
            0)
            << out;
        std::string a = quarntest::readFile(ours), b = quarntest::readFile(theirs);
        EXPECT_GT(a.size(), 20u) << c.name;
        EXPECT_TRUE(a == b) << c.name << ": the bitmaps differ (" << a.size() << " and " << b.size() << " bytes)";
    }
}

// Codes 222 and 223 without a glyph of their own draw f followed by i or l,
// the second moved right by f's largest x (f: 100-300, i and l: 50-150).
TEST(GlyphLigatures, FallBackToFAndIOrL)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    quarntest::TempDir dir;
    std::string pdf = dir.file("ligatures.pdf");
    std::string out;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), "ligatures", pdf}, &out, "/dev/null", false), 0)
        << out;
    struct Case {
        const char* code;
        const char* bounds;
    } cases[] = {
        {"102", "100.00,0.00,300.00,700.00"}, // f itself
        {"222", "100.00,0.00,450.00,700.00"}, // f + i
        {"223", "100.00,0.00,450.00,750.00"}, // f + l
        {"221", "empty"}, // no fall-back for other codes
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run({quarntoolPath(), "glyph", pdf, "4", c.code}, &out, "/dev/null", false), 0) << c.code << out;
        EXPECT_EQ(fieldsOf(out)["bounds"], c.bounds) << "code " << c.code << ": " << out;
    }
}

// TrueType programs read as the peers read them: a nonsymbolic font's
// Differences name glyphs by their characters (uniXXXX, uXXXX) through the
// Unicode cmap, and a glyph whose loca entry lies above the next one's keeps
// its outline.
TEST(GlyphTrueTypeLeniency, DifferencesByCharacterAndLocaOutOfOrder)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM(quarntoolPath());
    quarntest::TempDir dir;
    std::string pdf = dir.file("wayward.pdf");
    std::string out;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), "wayward", pdf}, &out, "/dev/null", false), 0)
        << out;
    // The fonts' objects by their names.
    ASSERT_EQ(run({quarntoolPath(), "fonts", pdf}, &out, "/dev/null", false), 0) << out;
    std::map<std::string, std::string> object;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (size_t at = line.find(" name="); at != std::string::npos)
            object[line.substr(at + 6)] = line.substr(0, line.find(' '));
    ASSERT_EQ(object.count("Unnamed") + object.count("Shuffled"), 2u) << out;
    const char* barA = "100.00,0.00,300.00,700.00";
    const char* barB = "50.00,0.00,150.00,500.00";
    struct Case {
        const char* font;
        const char* code;
        const char* bounds;
    } cases[] = {
        {"Unnamed", "65", barB}, // /uni0042
        {"Unnamed", "66", barA}, // /u0041
        {"Unnamed", "67", "empty"}, // left to the encoding: no C in the program
        {"Shuffled", "65", barA}, // stored after B
        {"Shuffled", "66", barB},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run({quarntoolPath(), "glyph", pdf, object[c.font], c.code}, &out, "/dev/null", false), 0)
            << c.font << " " << c.code << out;
        EXPECT_EQ(fieldsOf(out)["bounds"], c.bounds) << "font " << c.font << " code " << c.code << ": " << out;
    }
}

// A code the font's Differences leave to the program's own encoding draws
// that encoding's glyph; a named encoding decides every code itself.
TEST(GlyphProgramEncoding, CodesLeftToTheProgram)
{
    QUARN_NEED_PROGRAM("/usr/bin/python3");
    QUARN_NEED_PROGRAM("t1asm");
    QUARN_NEED_PROGRAM(quarntoolPath());
    quarntest::TempDir dir;
    std::string pdf = dir.file("builtin.pdf");
    std::string out;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), "builtin", pdf}, &out, "/dev/null", false), 0)
        << out;
    struct Case {
        const char* font;
        const char* code;
        const char* glyph;
    } cases[] = {
        {"4", "12", "flexed"}, // Differences [65 /A] leave 12 to the program
        {"4", "65", "A"},
        {"5", "12", ".notdef"}, // WinAnsiEncoding has no glyph at 12
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run({quarntoolPath(), "glyph", pdf, c.font, c.code}, &out, "/dev/null", false), 0) << c.code << out;
        EXPECT_EQ(fieldsOf(out)["glyph"], c.glyph) << "font " << c.font << " code " << c.code << ": " << out;
    }
    // Their text reads the same way: code 14 is the program's "fi" under the
    // Differences, nothing under WinAnsiEncoding.
    std::string shown = dir.file("builtintext.pdf");
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("glyph_fixtures.py"), "builtintext", shown}, &out,
                  "/dev/null", false),
        0)
        << out;
    ASSERT_EQ(run({quarntoolPath(), "text", shown, "0"}, &out, "/dev/null", false), 0) << out;
    EXPECT_EQ(out, "\xEF\xAC\x81" "A\nA\n");
}

} // namespace
