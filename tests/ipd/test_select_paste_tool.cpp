// quarntool edit copying a page's objects and pasting them onto another page
// through memory, and into another document through the clipboard file: the
// pasted copy draws as the source page does (Type 3 glyphs that paint the
// page's resources, a shading in a clip under a graphics state, tags given as
// strings), and the sanitizer trees see no memory of the pasted file's page
// read after it went.
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;

// Writes <folder>/input.pdf, two 300 x 300 pages, the first drawing the named
// case and the second empty, and <folder>/blank.pdf, one empty page.
const char* kFixture = R"(import pikepdf, sys
from pikepdf import Name, Dictionary, Stream
case, folder = sys.argv[1], sys.argv[2]
pdf = pikepdf.new()
page = pdf.add_blank_page(page_size=(300, 300))
pdf.add_blank_page(page_size=(300, 300))
if case == 'type3':
    # Glyph A paints a form of the page's resources (the font has none of its
    # own); glyph B is a triangle.
    square = Stream(pdf, b'0 0 1 rg 0 0 100 100 re f')
    square.Type, square.Subtype, square.BBox = Name.XObject, Name.Form, [0, 0, 100, 100]
    font = Dictionary(Type=Name.Font, Subtype=Name.Type3, FontBBox=[0, 0, 100, 100],
        FontMatrix=[0.01, 0, 0, 0.01, 0, 0], FirstChar=65, LastChar=66, Widths=[110, 110],
        CharProcs=Dictionary(sq=pdf.make_indirect(Stream(pdf, b'110 0 d0 /Sq Do')),
            tri=pdf.make_indirect(Stream(pdf, b'110 0 d0 0 0 m 100 0 l 50 100 l f'))),
        Encoding=Dictionary(Type=Name.Encoding, Differences=[65, Name.sq, Name.tri]))
    page.Resources = Dictionary(Font=Dictionary(T3=pdf.make_indirect(font)),
        XObject=Dictionary(Sq=pdf.make_indirect(square)))
    page.Contents = pdf.make_stream(b'BT /T3 50 Tf 30 120 Td (ABAB) Tj ET')
elif case == 'shading':
    # An axial shading painted with sh inside a clip, half transparent, and
    # a dashed line: graphics-state records the copies share with the page.
    shading = Dictionary(ShadingType=2, ColorSpace=Name.DeviceRGB, Coords=[0, 0, 1, 0], Extend=[True, True],
        Function=Dictionary(FunctionType=2, Domain=[0, 1], C0=[1, 0, 0], C1=[0, 0, 1], N=1))
    page.Resources = Dictionary(Shading=Dictionary(Sh0=pdf.make_indirect(shading)),
        ExtGState=Dictionary(GS0=Dictionary(Type=Name.ExtGState, ca=0.5, CA=0.5)))
    page.Contents = pdf.make_stream(b'q 50 50 m 150 50 l 100 150 l h W n /GS0 gs 100 0 0 100 50 50 cm /Sh0 sh Q '
        b'q [6 3] 0 d 4 w 0 0 1 RG 20 200 m 280 200 l S Q')
elif case == 'tags':
    # Tags written as strings, as some producers write them.
    page.Contents = pdf.make_stream(b'(Span) <</MCID 0>> BDC 0 0 1 rg 50 50 100 100 re f EMC '
        b'(X) BMC 1 0 0 rg 160 160 50 50 re f EMC (P) MP (Q) <</A 1>> DP')
pdf.save(folder + '/input.pdf')
blank = pikepdf.new()
blank.add_blank_page(page_size=(300, 300))
blank.save(folder + '/blank.pdf')
)";

// The marked-content operators of a file's page (1-based), "<op> <tag>" each.
const char* kMarks = R"(import pikepdf, sys
with pikepdf.open(sys.argv[1]) as pdf:
    for operands, op in pikepdf.parse_content_stream(pdf.pages[int(sys.argv[2]) - 1]):
        if str(op) in ('BDC', 'BMC', 'MP', 'DP'):
            print(str(op), str(operands[0]))
)";

class PasteFixture : public ::testing::Test
{
protected:
    explicit PasteFixture(const char* fixtureCase)
        : fixtureCase(fixtureCase)
    {
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_PROGRAM("pdftoppm");
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        ASSERT_EQ(quarntest::python(kFixture, {fixtureCase, dir.path()}), 0);
        input = dir.file("input.pdf");
    }
    // quarntool edit of a file with the script (lines joined by ';'); its
    // output, the run expected to succeed without errors.
    std::string edit(const std::string& in, const std::string& script, const std::string& out = "")
    {
        std::string output, errors;
        std::vector<std::string> options;
        if (!out.empty())
            options = {"--out", out};
        int rc = filtertest::runEditScript(dir, filtertest::scriptLines(script), in, &output, &errors, options);
        EXPECT_EQ(rc, 0) << script << ": " << errors;
        EXPECT_TRUE(errors.empty()) << errors;
        return output;
    }
    // A page (1-based) drawn at 36 dpi.
    std::string draw(const std::string& pdf, int page, const std::string& stem)
    {
        std::string prefix = dir.file(stem);
        EXPECT_EQ(quarntest::run({"/usr/bin/pdftoppm", "-r", "36", "-f", std::to_string(page), "-l",
                      std::to_string(page), "-singlefile", pdf, prefix}),
            0)
            << pdf;
        return prefix + ".ppm";
    }
    // The copies: through memory onto page 1, and through the clipboard file
    // into another document.
    struct Copies {
        std::string memory, file;
    };
    Copies copyAndPaste()
    {
        Copies out {dir.file("memory.pdf"), dir.file("file.pdf")};
        edit(input, "page 0;select-all;copy;page 1;paste", out.memory);
        std::string line = edit(input, "page 0;select-all;copy clipboard");
        std::string clipboard = line.substr(0, line.find('\n'));
        EXPECT_EQ(clipboard.rfind("clipboard ", 0), 0u) << line;
        clipboard = clipboard.substr(std::string("clipboard ").size());
        // The clipboard file outlives the process that wrote it: kept here.
        std::string kept = dir.file("clipboard.pdf");
        std::error_code error;
        std::filesystem::copy_file(clipboard, kept, error);
        EXPECT_FALSE(error) << clipboard;
        std::filesystem::remove(clipboard, error);
        std::filesystem::remove(std::filesystem::path(clipboard).parent_path(), error); // when empty
        edit(dir.file("blank.pdf"), "page 0;paste file " + kept, out.file);
        return out;
    }
    const char* fixtureCase;
    quarntest::TempDir dir;
    std::string input;
};

class SelectPasteToolTest : public PasteFixture, public ::testing::WithParamInterface<const char*>
{
protected:
    SelectPasteToolTest()
        : PasteFixture(GetParam())
    {
    }
};

// The copies draw as the source page does, through either road.
TEST_P(SelectPasteToolTest, ThePastedCopyDrawsAsTheSource)
{
    Copies copies = copyAndPaste();
    std::string source = draw(input, 1, "source");
    const struct {
        const char* name;
        std::string pdf;
        int page;
    } drawn[] = {{"pasted from memory", copies.memory, 2}, {"pasted from the clipboard file", copies.file, 1}};
    for (const auto& d : drawn) {
        SCOPED_TRACE(d.name);
        std::string similarity;
        ASSERT_EQ(quarntest::run({"/usr/bin/python3", std::string(QUARN_TESTS_COMMON) + "/similarity.py", "s",
                                     source, draw(d.pdf, d.page, "copy")},
                      &similarity),
            0);
        EXPECT_GE(std::atof(similarity.c_str()), 0.995) << similarity;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectPasteToolTest, ::testing::Values("type3", "shading", "tags"));

class SelectPasteTagsTest : public PasteFixture
{
protected:
    SelectPasteTagsTest()
        : PasteFixture("tags")
    {
    }
};

// Tags given as strings read as names of the same text: the page written
// anew keeps its marks with names for tags (a named point, MP, goes as it
// does with a name on any page of another producer; the copies carry the
// drawn objects, which the first test compares).
TEST_F(SelectPasteTagsTest, StringTagsAreWrittenAsNames)
{
    std::string rewritten = dir.file("rewritten.pdf");
    edit(input, "page 0;touch", rewritten);
    std::string marks;
    ASSERT_EQ(quarntest::python(kMarks, {rewritten, "1"}, &marks), 0);
    EXPECT_EQ(marks, "BDC /Span\nBMC /X\nDP /Q\n");
}

} // namespace
