// quarntool text-outlines on generated files with text in a standard font,
// an embedded TrueType and a CFF font, a Type 3 font, invisible text and a
// font without a program: the converted pages hold no text for pdftotext
// (what stays by design aside: invisible text and Type 3 text), draw as the input does (pdftoppm at 150 dpi:
// at most 0.5 % of the pixels differ by more than a quarter of full scale),
// pass qpdf's check; the input is unchanged and an output that is the input
// is refused.
#include "test_filter_support.h"

#include <cstdio>
#include <sstream>

namespace {

using filtertest::quarntoolPath;
using filtertest::TempDir;
using quarntest::readFile;
using quarntest::run;
using quarntest::runSeparately;

std::string squeezed(std::string text)
{
    std::string out;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c)))
            out += c;
    return out;
}

// The first page drawn at 150 dpi; "" when pdftoppm cannot.
std::string drawn(const std::string& pdf, const std::string& prefix)
{
    if (run({"/usr/bin/pdftoppm", "-r", "150", "-f", "1", "-l", "1", "-singlefile", pdf, prefix}) != 0)
        return "";
    return prefix + ".ppm";
}

// render_difference.py's share of pixels more than 25 % apart; -1 on failure.
double differing(const std::string& a, const std::string& b, std::string* report)
{
    if (run({"/usr/bin/python3", quarntest::testScript("render_difference.py"), a, b}, report) != 0)
        return -1;
    size_t at = report->find("over25=");
    return at == std::string::npos ? -1 : std::atof(report->c_str() + at + 7);
}

class TextOutlineToolTest : public ::testing::Test
{
protected:
    TempDir dir;
};

TEST_F(TextOutlineToolTest, ConvertedPagesHoldNoTextAndLookTheSame)
{
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    for (const char* p : {"/usr/bin/qpdf", "/usr/bin/pdftotext", "/usr/bin/pdftoppm"})
        QUARN_NEED_PROGRAM(p);
    QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab") && quarntest::havePythonModule("pikepdf")
            && quarntest::havePythonModule("numpy") && quarntest::havePythonModule("PIL"),
        "python3-reportlab, python3-pikepdf, python3-numpy, python3-pil");
    struct Case {
        const char* kind;
        const char* stays; // the text pdftotext still finds, spaces left out ("" for none)
        int kept; // text objects kept for want of a program; -1: 0 or 1, as the machine's substitutes allow
    };
    const Case cases[] = {
        {"standard", "StandardHelveticatext", -1},
        {"truetype", "", 0},
        {"cff", "", 0},
        {"type3", "abba", 0},
        {"mode3", "Hiddenwords", 0},
        {"noprogram", "Unknownface", -1},
        {"clip", "", 0},
        {"form", "", 0}, // the form is written anew with outlines
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string in = dir.file(std::string(c.kind) + ".pdf"), out = dir.file(std::string(c.kind) + "-out.pdf");
        std::string made;
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("outline_fixtures.py"), c.kind, in}, &made), 0) << made;
        std::string original = readFile(in);
        std::string printed, errors;
        ASSERT_EQ(runSeparately({tool, "text-outlines", in, out}, &printed, &errors), 0) << errors;
        int pages = -1, kept = -1;
        ASSERT_EQ(std::sscanf(printed.c_str(), "pages: %d\nkept: %d", &pages, &kept), 2) << printed;
        EXPECT_EQ(pages, 1);
        if (c.kept >= 0)
            EXPECT_EQ(kept, c.kept);
        else
            EXPECT_TRUE(kept == 0 || kept == 1) << kept;
        EXPECT_EQ(readFile(in), original);

        std::string check;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", out}, &check), 0) << check;
        std::string text;
        run({"/usr/bin/pdftotext", out, "-"}, &text);
        // Text kept for want of a program stays, and so does what stays by design.
        EXPECT_EQ(squeezed(text), c.kept < 0 && kept == 0 ? "" : c.stays);

        std::string a = drawn(in, dir.file(std::string(c.kind) + "-in"));
        std::string b = drawn(out, dir.file(std::string(c.kind) + "-out"));
        ASSERT_FALSE(a.empty() || b.empty());
        std::string report;
        double share = differing(a, b, &report);
        std::printf("text-outlines %s: %s", c.kind, report.c_str());
        EXPECT_GE(share, 0) << report;
        EXPECT_LE(share, 0.005) << report;
    }
}

TEST_F(TextOutlineToolTest, AnOutputThatIsTheInputIsRefused)
{
    std::string tool = quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    std::string in = dir.file("type3.pdf");
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("outline_fixtures.py"), "type3", in}), 0);
    std::string original = readFile(in);
    std::string printed, errors;
    EXPECT_EQ(runSeparately({tool, "text-outlines", in, in}, &printed, &errors), 2);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(readFile(in), original);
    EXPECT_EQ(runSeparately({tool, "text-outlines", in}, &printed, &errors), 2);
}

} // namespace
