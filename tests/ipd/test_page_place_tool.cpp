// quarntool place: a page placed as a form or as objects, fitted into the
// target's CropBox, draws like qpdf's overlay of the same page on plain,
// turned and cropped targets; the tool's usage and failures; reals far
// beyond the integer range as place, save and edit write them.
#include "test_filter_support.h"
#include "test_open_support.h"

#include "tests/common/files.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using filtertest::quarntoolPath;
using quarntest::run;

class PagePlaceToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        QUARN_NEED_ORACLE(quarntest::havePythonModule("reportlab"), "python3-reportlab");
        std::string out;
        ASSERT_EQ(run({"/usr/bin/python3", script(), "make", dir.path()}, &out), 0) << out;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            targets.push_back(line);
        source = dir.file("source.pdf");
    }
    static std::string script() { return quarntest::testScript("page_place_fixtures.py"); }
    int place(std::vector<std::string> args, std::string* out)
    {
        args.insert(args.begin(), {quarntoolPath(), "place"});
        return run(args, out, "/dev/null", true);
    }

    quarntest::TempDir dir;
    std::vector<std::string> targets;
    std::string source;
};

TEST_F(PagePlaceToolTest, FittedPagesDrawLikeQpdfOverlays)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    ASSERT_EQ(targets.size(), 3u);
    for (const std::string& name : targets) {
        std::string target = dir.file(name + ".pdf");
        std::string expected = dir.file(name + "-qpdf.pdf");
        ASSERT_EQ(run({"/usr/bin/qpdf", target, "--overlay", source, "--to=1", "--from=1", "--", expected}), 0);
        for (const char* way : {"form", "objects"}) {
            SCOPED_TRACE(name + " " + way);
            std::string placed = dir.file(name + "-" + way + ".pdf");
            std::vector<std::string> args {target, "0", source, "0", "--out", placed, "--fit", "fit"};
            if (std::string(way) == "objects")
                args.push_back("--objects");
            std::string out;
            ASSERT_EQ(place(args, &out), 0) << out;
            EXPECT_EQ(out.rfind("placed=", 0), 0u) << out;
            EXPECT_EQ(run({"/usr/bin/qpdf", "--check", placed}), 0);
            std::string share;
            ASSERT_EQ(run({"/usr/bin/python3", script(), "compare", placed, expected}, &share), 0);
            EXPECT_LE(std::stod(share), 0.005) << "share of pixels off";
        }
    }
}

// Tiles on the grid, the contents box with what lies outside the CropBox
// dropped, and stamps: the object way draws what the form way draws with the
// matching options (the first tile of the grid is the form way's area).
TEST_F(PagePlaceToolTest, TilesContentsBoxesAndStampsDrawLikeTheFormWay)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    QUARN_NEED_PROGRAM("/usr/bin/pdftoppm");
    std::string target = dir.file("plain.pdf");
    struct Case {
        const char* name;
        const char* source;
        std::vector<std::string> objects, form; // the two ways' own options
        const char* placed; // what both print
    } cases[] = {
        // 200 x 150 tiles through (100, 50): the one at the CropBox's corner
        // starts at (-100, -100).
        {"grid tile", "small.pdf", {"--fit", "tile", "--tile-origin", "100", "50"},
            {"--fit", "tile", "--area", "-100", "-100", "100", "50"}, "placed=-100 -100 100 50\n"},
        {"contents box", "contents.pdf", {"--box", "contents", "--area", "100", "100", "500", "700"},
            {"--box", "contents", "--area", "100", "100", "500", "700"}, "placed=100 150 500 650\n"},
        {"stamp", "source.pdf", {"--stamp", "--fit", "fit"}, {"--fit", "fit"}, "placed=0 0 612 792\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string source = dir.file(c.source);
        std::string expected = dir.file(std::string(c.name) + "-form.pdf");
        std::string placed = dir.file(std::string(c.name) + "-objects.pdf");
        std::vector<std::string> form {target, "0", source, "0", "--out", expected};
        form.insert(form.end(), c.form.begin(), c.form.end());
        std::vector<std::string> objects {target, "0", source, "0", "--out", placed, "--objects"};
        objects.insert(objects.end(), c.objects.begin(), c.objects.end());
        std::string out;
        ASSERT_EQ(place(form, &out), 0) << out;
        EXPECT_EQ(out, c.placed);
        ASSERT_EQ(place(objects, &out), 0) << out;
        EXPECT_EQ(out, c.placed);
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", placed}), 0);
        std::string share;
        ASSERT_EQ(run({"/usr/bin/python3", script(), "compare", placed, expected}, &share), 0);
        EXPECT_LE(std::stod(share), 0.005) << "share of pixels off";
    }
}

TEST_F(PagePlaceToolTest, UsageAndFailures)
{
    std::string target = dir.file("plain.pdf");
    std::string out = dir.file("out.pdf");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rc;
        const char* output; // the start of what the tool prints
    } cases[] = {
        {"placed box of a letter page on a letter page", {target, "0", source, "0", "--out", out}, 0,
            "placed=0 0 612 792\n"},
        {"a half-size area, aligned left", {target, "0", source, "0", "--out", out, "--area", "0", "0", "612", "396",
            "--halign", "L"}, 0, "placed=0 0 306 396\n"},
        {"--out naming the input", {target, "0", source, "0", "--out", target}, 2, ""},
        {"--out naming the source", {target, "0", source, "0", "--out", source}, 2, ""},
        {"unknown fit", {target, "0", source, "0", "--out", out, "--fit", "squash"}, 2, "usage"},
        {"rotation not a quarter turn", {target, "0", source, "0", "--out", out, "--rotate", "45"}, 2, "usage"},
        {"no --out", {target, "0", source, "0"}, 2, "usage"},
        {"a stamp is made of objects", {target, "0", source, "0", "--out", out, "--stamp"}, 2, "usage"},
        {"missing source", {target, "0", dir.file("none.pdf"), "0", "--out", out}, 1,
            "Cannot open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(place(c.args, &text), c.rc) << text;
        if (c.rc != 2 || *c.output) {
            EXPECT_NE(text.find(c.output), std::string::npos) << text;
        }
    }
}

// A real stays a real (digits with a point, never an exponent) in every
// writer, however large: qpdf then reads the page back instead of
// overflowing an integer and taking the page for null.
TEST(RealNumbersTool, HugeRealsKeepTheirRealFormInEveryWriter)
{
    QUARN_NEED_PROGRAM(quarntoolPath());
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    quarntest::TempDir dir;
    opentest::PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    pdf.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
                  "/Foo [-340000000000000000000000000000000000000.0 1.5 2147483648.0 2147483520.0 0.000001] >>");
    pdf.stream(4, "", "0 0 1 rg 10 10 50 50 re f");
    const std::string bytes = pdf.build();
    std::string source = dir.file("source.pdf");
    ASSERT_TRUE(quarntest::writeFile(source, bytes));
    std::string script = dir.file("move.txt");
    ASSERT_TRUE(quarntest::writeFile(script, "page 0\nselect-all\nmove 5 5\n"));
    const struct {
        const char* name;
        std::vector<std::string> args; // the output file follows
    } cases[] = {
        {"save", {"save", source}},
        {"edit", {"edit", source, script, "--out"}},
        {"place", {"place", source, "0", source, "0", "--out"}},
        {"place-objects", {"place", source, "0", source, "0", "--objects", "--out"}},
    };
    // The floats read: -3.4e38 and 2^31 keep a point; 2147483520 (2^31 - 128)
    // is within the integer range and needs none.
    const std::string want = "[-339999995214436424907732413799364296704.0 1.5 2147483648.0 2147483520 0.000001]";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir.file(std::string(c.name) + ".pdf");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), quarntoolPath());
        args.push_back(out);
        std::string messages;
        ASSERT_EQ(run(args, &messages, "/dev/null", true), 0) << messages;
        std::string report;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--check", out}, &report, "/dev/null", true), 0) << report;
        std::string pages;
        EXPECT_EQ(run({"/usr/bin/qpdf", "--show-npages", out}, &pages, "/dev/null", true), 0) << pages;
        EXPECT_EQ(pages, "1\n");
        // The writer may break the array across lines: white space as one blank.
        std::string written;
        for (char ch : quarntest::readFile(out)) {
            bool blank = ch == ' ' || ch == '\n' || ch == '\r';
            if (!blank || written.empty() || written.back() != ' ')
                written += blank ? ' ' : ch;
        }
        size_t at = written.find("/Foo ");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(written.substr(at + 5, want.size()), want);
    }
}

} // namespace
