// quarntool embed-font over installed TrueType and OpenType CFF fonts: with
// --subset, --text, --no-subset --text and --simple --text the output passes
// qpdf --check; pdffonts lists the font with the kind, embedding, subset and
// ToUnicode marks expected; pdftotext gives the text; page 1 renders the same
// pixels whether the save subset the font or not; the embedded programs read
// back in fontTools as the source draws them (subsets) or as a CID-keyed copy
// of its charstrings with the source's widths (CFF), and subsets pass
// ots-sanitize. A collection member comes from a collection made by the
// fixture script whose tables all precede the member's directory.
#include "test_font_support.h"

#include "test_subset_support.h"
#include "tests/common/files.h"

namespace {

using namespace fonttest;
using quarntest::haveProgram;
using quarntest::oracleAvailable;

const char* const kMixed = "Quarn ÀéĀ€Ωфﬁ";

struct EmbedFont {
    const char* name;
    const char* path; // "@name": a font the fixture script makes
    bool cff;
    int index; // collection member
};

std::ostream& operator<<(std::ostream& out, const EmbedFont& f)
{
    return out << f.name;
}

// The characters of text the font maps (fontTools' best cmap).
std::string mappedText(const std::string& font, int index, const std::string& text)
{
    std::string out;
    int rc = quarntest::python("import sys\nfrom fontTools.ttLib import TTFont\n"
                               "c = TTFont(sys.argv[1], fontNumber=int(sys.argv[3])).getBestCmap()\n"
                               "sys.stdout.write(''.join(ch for ch in sys.argv[2] if ord(ch) in c))\n",
        {font, text, std::to_string(index)}, &out);
    return rc == 0 ? out : text;
}

std::string codesOf(const std::string& utf8)
{
    std::string out;
    int rc = quarntest::python(
        "import sys\nprint(','.join(sorted({str(ord(c)) for c in sys.argv[1]}, key=int)))\n", {utf8}, &out);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return rc == 0 ? out : "";
}

// The row pdffonts prints for the file's one font: type, emb, sub, uni
// (columns as the dashes under the heading mark them).
std::string pdffontsRow(const std::string& pdf)
{
    std::string out;
    if (quarntest::run({"/usr/bin/pdffonts", pdf}, &out) != 0)
        return "pdffonts failed";
    std::vector<std::string> lines = splitText(out, '\n');
    if (lines.size() < 3)
        return "no font";
    const std::string& dashes = lines[1];
    std::vector<std::string> cells;
    for (size_t at = 0; at < dashes.size();) {
        size_t end = dashes.find(' ', at);
        if (end == std::string::npos)
            end = dashes.size();
        std::string cell = at < lines[2].size() ? lines[2].substr(at, end - at) : "";
        while (!cell.empty() && cell.back() == ' ')
            cell.pop_back();
        cells.push_back(cell);
        at = end + 1;
    }
    if (cells.size() < 6)
        return lines[2];
    return cells[1] + " emb=" + cells[3] + " sub=" + cells[4] + " uni=" + cells[5];
}

std::string extractProgram(const std::string& pdf, const std::string& out)
{
    std::string text;
    int rc = quarntest::python("import sys, pikepdf\n"
                               "p = pikepdf.open(sys.argv[1])\n"
                               "for _, f in p.pages[0].Resources.Font.items():\n"
                               "    d = f.DescendantFonts[0] if '/DescendantFonts' in f else f\n"
                               "    fd = d.FontDescriptor\n"
                               "    s = fd.get('/FontFile2') if '/FontFile2' in fd else fd.get('/FontFile3')\n"
                               "    open(sys.argv[2], 'wb').write(s.read_bytes())\n",
        {pdf, out}, &text);
    return rc == 0 ? "" : "extraction failed: " + text;
}

class EmbedFontToolTest : public ::testing::TestWithParam<EmbedFont>
{
protected:
    void SetUp() override
    {
        fontPath = GetParam().path;
        if (fontPath[0] == '@') {
            if (!subsettest::fixturesReady())
                GTEST_SKIP() << "fontTools is missing";
            fontPath = subsettest::fixture(fontPath.substr(1));
        }
        if (access(fontPath.c_str(), R_OK) != 0)
            GTEST_SKIP() << fontPath << " is not installed";
        for (const char* p : {"qpdf", "pdffonts", "pdftotext", "pdftoppm"})
            if (!oracleAvailable(haveProgram(p), p))
                GTEST_SKIP() << p << " is missing";
        if (!quarntest::havePythonModule("fontTools") || !quarntest::havePythonModule("pikepdf"))
            GTEST_SKIP() << "fontTools or pikepdf is missing";
        blank = dir.file("blank.pdf");
        ASSERT_TRUE(makePdf(blank, ""));
    }

    // Runs embed-font; the output file's path.
    std::string embed(const std::string& name, const std::vector<std::string>& options)
    {
        std::string out = dir.file(name);
        std::vector<std::string> args {
            "embed-font", blank, out, fontPath, "--index", std::to_string(GetParam().index)};
        args.insert(args.end(), options.begin(), options.end());
        std::string text;
        EXPECT_EQ(tool(args, &text), 0) << name << ": " << text;
        EXPECT_NE(text.find("font: "), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
        std::string check;
        EXPECT_EQ(quarntest::run({"qpdf", "--check", out}, &check, "/dev/null", true), 0) << name << ": " << check;
        return out;
    }

    std::string text(const std::string& pdf)
    {
        std::string out;
        quarntest::run({"/usr/bin/pdftotext", pdf, "-"}, &out);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\f'))
            out.pop_back();
        return out;
    }

    std::string render(const std::string& pdf, const std::string& stem)
    {
        quarntest::run({"/usr/bin/pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", "-singlefile", pdf, dir.file(stem)});
        return quarntest::readFile(dir.file(stem + ".png"));
    }

    TempDir dir;
    std::string blank;
    std::string fontPath;
};

TEST_P(EmbedFontToolTest, EmbedsSubsetsAndRegeneratesTheText)
{
    const EmbedFont& f = GetParam();
    std::string shown = mappedText(fontPath, f.index, kMixed);
    std::string subset = embed("subset.pdf", {"--subset", shown});
    std::string edited = embed("text.pdf", {"--text", shown});
    std::string whole = embed("whole.pdf", {"--no-subset", "--text", shown});
    std::string simple = embed("simple.pdf", {"--simple", "--text", "Quarn Text"});

    // Type 0 fonts are subset whatever their outlines; a simple CFF font
    // is written whole.
    const std::string cidType = f.cff ? "CID Type 0C" : "CID TrueType";
    const std::string simpleSub = f.cff ? "no" : "yes";
    EXPECT_EQ(pdffontsRow(subset), cidType + " emb=yes sub=yes uni=yes");
    EXPECT_EQ(pdffontsRow(edited), cidType + " emb=yes sub=yes uni=yes");
    EXPECT_EQ(pdffontsRow(whole), cidType + " emb=yes sub=no uni=yes");
    EXPECT_EQ(pdffontsRow(simple),
        std::string(f.cff ? "Type 1C" : "TrueType") + " emb=yes sub=" + simpleSub + " uni=no");

    EXPECT_EQ(text(edited), shown);
    EXPECT_EQ(text(whole), shown);
    EXPECT_EQ(text(simple), "Quarn Text");
    std::string a = render(edited, "edited"), b = render(whole, "whole");
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << "page 1 differs between the subset and the whole font";

    // The programs themselves.
    if (f.cff) {
        for (const std::string& pdf : {subset, edited}) {
            std::string out;
            EXPECT_EQ(quarntest::python(quarntest::readFile(quarntest::testScript("cidcff_check.py")), {pdf, fontPath}, &out), 0)
                << pdf << ": " << out;
        }
        return;
    }
    struct Program {
        std::string pdf, codes;
    };
    for (const Program& p : {Program {subset, codesOf(shown)}, Program {edited, codesOf(shown)},
             Program {simple, codesOf("Quarn Text")}}) {
        SCOPED_TRACE(p.pdf);
        std::string ttf = p.pdf + ".ttf";
        ASSERT_EQ(extractProgram(p.pdf, ttf), "");
        std::string out;
        EXPECT_EQ(quarntest::run({"/usr/bin/python3", quarntest::testScript("subset_check.py"), fontPath, ttf, p.codes, "auto",
                                     "--index=" + std::to_string(f.index)},
                      &out, "/dev/null", true),
            0)
            << out;
        if (oracleAvailable(haveProgram("ots-sanitize"), "ots-sanitize")) {
            EXPECT_EQ(quarntest::run({"ots-sanitize", ttf}, &out, "/dev/null", true), 0) << out;
            EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, EmbedFontToolTest,
    ::testing::Values(EmbedFont {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false, 0},
        EmbedFont {"DejaVuSerifBold", "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", false, 0},
        EmbedFont {"LiberationSans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", false, 0},
        EmbedFont {"LiberationMonoItalic", "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf", false, 0},
        EmbedFont {"NimbusSans", "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", true, 0},
        EmbedFont {"C059", "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", true, 0},
        // a collection member whose tables lie before its table directory
        EmbedFont {"CollectionMember", "@pair.ttc", false, 1}),
    [](const ::testing::TestParamInfo<EmbedFont>& info) { return std::string(info.param.name); });

} // namespace
