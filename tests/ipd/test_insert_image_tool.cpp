// quarntool insert-image, image-to-pdf, join and edit's insert-image line on
// generated files, against pikepdf (the placing cm), pdfimages (the stream
// bytes and pixels) and ImageMagick (the files' own pixels).
#include "test_filter_support.h"

#include "tests/common/files.h"
#include "tests/common/oracles.h"
#include "tests/common/process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using filtertest::kConvert;
using filtertest::quarntoolPath;
using quarntest::readFile;
using quarntest::run;

// Each test runs quarntool as a process of its own and lets other programs judge the result, so an
// error shared by the library's reader and writer would still show. The input files are made once
// by a script and shared, while outputs go to a folder that belongs to the single test. Names for
// both go through Files::file, which picks the folder.
class InsertImageTool : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // SetUp asks for the same program and module before it looks at made, so stopping here is
        // not reported as a failed script.
        if (!quarntest::haveProgram(kConvert) || !quarntest::havePythonModule("pikepdf"))
            return;
        shared = new quarntest::TempDir();
        made = run({"/usr/bin/python3", quarntest::testScript("insert_image_fixtures.py"), shared->path()})
            == 0;
    }
    static void TearDownTestSuite()
    {
        delete shared;
        shared = nullptr;
    }
    void SetUp() override
    {
        QUARN_NEED_PROGRAM(quarntoolPath());
        QUARN_NEED_PROGRAM(kConvert);
        QUARN_NEED_PROGRAM("/usr/bin/pdfimages");
        QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
        ASSERT_TRUE(made) << "insert_image_fixtures.py failed";
    }
    // Puts the program's path in front of a private copy of the arguments and returns the exit
    // status. The tests expect 0 for success, 1 for a file that is refused and 2 for a wrong
    // command line. Output and errors stay apart, so a test can compare the output exactly.
    int tool(std::vector<std::string> args, std::string* out, std::string* errors)
    {
        args.insert(args.begin(), quarntoolPath());
        return quarntest::runSeparately(args, out, errors);
    }
    // 8-bit samples of an image file in an ImageMagick map (rgb, gray).
    std::string samples(const std::string& path, const std::vector<std::string>& options, const char* map)
    {
        // The options follow the input path so that they act on the image already read. The result
        // is written to standard output as bare samples without a header, which makes files of
        // different formats comparable.
        std::vector<std::string> argv {kConvert, path};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {"-depth", "8", std::string(map) + ":-"});
        std::string out;
        EXPECT_EQ(run(argv, &out), 0) << path;
        return out;
    }
    // The generated files are shared; outputs go to each case's own folder.
    struct Files {
        // A name that exists in the shared folder wins, and the others fall to the test's own
        // folder: a4.pdf is the shared input, out.pdf a private output. An output must therefore
        // not bear the name of a generated file, unless a clash is wanted.
        std::string file(const std::string& name) const
        {
            return std::ifstream(shared->file(name)).good() ? shared->file(name) : own.file(name);
        }
        std::string path() const { return own.path(); }
        // A new fixture object is built for each test, so this folder is new each time too.
        quarntest::TempDir own;
    };
    static quarntest::TempDir* shared;
    static bool made;
    Files dir;
};

quarntest::TempDir* InsertImageTool::shared = nullptr;
bool InsertImageTool::made = false;

// The acceptance picture: natural size, centred, the JPEG's bytes as they are.
TEST_F(InsertImageTool, JpegIsCentredWithItsBytesUnchanged)
{
    std::string out, errors, saved = dir.file("out.pdf");
    ASSERT_EQ(
        tool({"insert-image", dir.file("a4.pdf"), "0", dir.file("photo.jpg"), "--out", saved}, &out, &errors),
        0)
        << errors;
    // The origin is (595 - 300) / 2 = 147.5 and (842 - 200) / 2 = 321 on the A4 page.
    EXPECT_EQ(out, "matrix=300 0 0 200 147.5 321\n");
    std::string cm;
    // The script remembers the latest cm and prints it at each Do. It does not multiply nested
    // matrices, so the expected line holds only while a single cm places the picture.
    ASSERT_EQ(run({"/usr/bin/python3", "-c",
                      "import pikepdf,sys\n"
                      "pdf=pikepdf.open(sys.argv[1])\n"
                      "p=pdf.pages[0]\n"
                      "m=None\n"
                      "for ops,op in pikepdf.parse_content_stream(p):\n"
                      "    if str(op)=='cm': m=[float(x) for x in ops]\n"
                      "    if str(op)=='Do': print(' '.join('%g'%v for v in m))\n",
                      saved},
                  &cm),
        0);
    EXPECT_EQ(cm, "300 0 0 200 147.5 321\n");
    // With -j a JPEG stream is written out as it is, so equal files mean that the picture was not
    // encoded again.
    ASSERT_EQ(run({"/usr/bin/pdfimages", "-j", saved, dir.file("x")}), 0);
    EXPECT_EQ(readFile(dir.file("x-000.jpg")), readFile(dir.file("photo.jpg")));
}

// Decoded formats: the saved image's pixels are the file's, a PNG's alpha is
// its soft mask.
TEST_F(InsertImageTool, DecodedFormatsKeepTheirPixels)
{
    for (const char* name : {"alpha.png", "rgb.bmp", "rgb8.tif"}) {
        std::string out, errors, saved = dir.file(std::string(name) + ".pdf");
        ASSERT_EQ(
            tool({"insert-image", dir.file("a4.pdf"), "0", dir.file(name), "--out", saved}, &out, &errors), 0)
            << name << ": " << errors;
        std::string prefix = dir.file(std::string(name) + "-img");
        ASSERT_EQ(run({"/usr/bin/pdfimages", "-png", saved, prefix}), 0) << name;
        // Alpha is switched off in the source because the PDF keeps the colours in the image and
        // the alpha in a separate mask.
        EXPECT_EQ(samples(prefix + "-000.png", {}, "rgb"), samples(dir.file(name), {"-alpha", "off"}, "rgb"))
            << name;
        if (std::string(name) == "alpha.png") {
            // pdfimages writes the soft mask as the next image after its picture, hence 001.
            EXPECT_EQ(samples(prefix + "-001.png", {}, "gray"),
                samples(dir.file(name), {"-alpha", "extract"}, "gray"));
        }
    }
}

// A fill replacement of object 0, refusals and usage.
TEST_F(InsertImageTool, ReplacesAndRefuses)
{
    std::string out, errors;
    // The 400 x 400 square in the 100 x 50 slot is scaled by 50 / 400 to 50 x 50, and L puts it at
    // the slot's left edge, x = 100.
    ASSERT_EQ(tool({"insert-image", dir.file("old.pdf"), "0", dir.file("square.png"), "--out",
                       dir.file("r.pdf"), "--replace", "0", "--fit", "fit", "--halign", "L"},
                  &out, &errors),
        0)
        << errors;
    EXPECT_EQ(out, "matrix=50 0 0 50 100 600\n");
    EXPECT_EQ(
        tool({"insert-image", dir.file("a4.pdf"), "0", dir.file("text.txt"), "--out", dir.file("t.pdf")},
            &out, &errors),
        1);
    EXPECT_NE(errors.find("quarntool: error 14: The file: \""), std::string::npos) << errors;
    // a4.pdf is a generated file, so both uses of the name give the same shared path. Writing over
    // the input must be turned down.
    EXPECT_EQ(
        tool({"insert-image", dir.file("a4.pdf"), "0", dir.file("photo.jpg"), "--out", dir.file("a4.pdf")},
            &out, &errors),
        2);
    // Here --data-only comes without --replace, so there is no old image whose pixels could be
    // exchanged.
    EXPECT_EQ(tool({"insert-image", dir.file("a4.pdf"), "0", dir.file("photo.jpg"), "--out",
                       dir.file("d.pdf"), "--data-only"},
                  &out, &errors),
        2);
}

// image-to-pdf makes a page the picture's size; join places an image on a
// page of its own; edit inserts and undoes.
TEST_F(InsertImageTool, ImageDocumentsJoinAndEdit)
{
    std::string out, errors, list;
    ASSERT_EQ(
        tool({"image-to-pdf", dir.file("photo.jpg"), dir.file("a4.pdf"), dir.file("one.pdf")}, &out, &errors),
        0)
        << errors;
    ASSERT_EQ(run({"/usr/bin/pdfinfo", dir.file("one.pdf")}, &list), 0);
    // The page must take the picture's 300 x 200 and not the 595 x 842 of a4.pdf, which is also on
    // the command line.
    EXPECT_NE(list.find("Page size:       300 x 200 pts"), std::string::npos) << list;

    ASSERT_EQ(
        tool({"join", dir.file("joined.pdf"), dir.file("a4.pdf"), dir.file("alpha.png")}, &out, &errors), 0)
        << errors;
    ASSERT_EQ(run({"/usr/bin/pdfimages", "-list", dir.file("joined.pdf")}, &list), 0);
    // The row says page 2, image number 0, 40 x 30, three components of 8 bits. Number 0 also
    // shows that the first page brought no image along.
    EXPECT_NE(list.find("   2     0 image      40    30  rgb     3   8  image  no "), std::string::npos)
        << list;

    std::string script = "page 0\ninsert-image " + dir.file("photo.jpg") + "\nundo";
    ASSERT_EQ(filtertest::runEditScript(dir.own, script, dir.file("a4.pdf"), &out, &errors), 0) << errors;
    // The line gives the box as left, bottom, right and top: 147.5 + 300 = 447.5 and 321 + 200 =
    // 521.
    EXPECT_NE(out.find("insert-image 0 147.5 321 447.5 521"), std::string::npos) << out;
    EXPECT_NE(out.find("undo page=0"), std::string::npos) << out;
}

} // namespace
