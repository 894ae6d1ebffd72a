// Image downsampling and images handed to an external editor: which images
// a run takes by class, threshold and colour-to-grey (masks, Indexed and
// 1-bit CMYK images counted as ignored), the whole run through the tool on a
// photograph placed at 600 dpi, and the page's edit records (one file per
// image, its extension by the image's coding, the files gone with the page).
#include "analysis_test_support.h"
#include "test_filter_support.h"

#include "ipdoc.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ipimageedit.h"
#include "ippage.h"
#include "runway2/imageeditexport.h"
#include "runway2/olkdoc.h"
#include "runway2/olkdownsampleimg.h"
#include "runway2/olkpage.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kNever = INT_MAX;

std::string samples(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((i * 31 + static_cast<size_t>(seed) * 7) & 0xFF);
    return s;
}

// One page painting seven XObject images (object numbers 6 to 12), each named
// after its object: colour 100 x 100 at one inch (100 dpi); grey 100 x 100
// at half an inch (200 dpi); 1-bit grey 100 x 100 at one inch; colour 40 x
// 200 on 10 x 50 points (288 dpi, too narrow to resample); an image mask, an
// Indexed image and a 1-bit CMYK image, 64 x 64 at a quarter inch.
std::string imagesPdf(const std::string& jpeg = std::string())
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Images) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    std::string names, content;
    const char* const placements[] = {"72 0 0 72 10 10", "36 0 0 36 100 10", "72 0 0 72 200 10",
        "10 0 0 50 300 10", "18 0 0 18 10 200", "18 0 0 18 50 200", "18 0 0 18 90 200", "72 0 0 72 10 400"};
    int last = jpeg.empty() ? 12 : 13;
    for (int n = 6; n <= last; n++) {
        names += "/Im" + std::to_string(n) + " " + std::to_string(n) + " 0 R ";
        content += std::string("q ") + placements[n - 6] + " cm /Im" + std::to_string(n) + " Do Q\n";
    }
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Resources << /XObject << " + names
            + ">> >> >>");
    pdf.stream(5, "", content);
    const std::string image = "/Type /XObject /Subtype /Image ";
    pdf.stream(6, image + "/Width 100 /Height 100 /ColorSpace /DeviceRGB /BitsPerComponent 8 ", samples(30000, 1));
    pdf.stream(7, image + "/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 8 ", samples(10000, 2));
    pdf.stream(8, image + "/Width 100 /Height 100 /ColorSpace /DeviceGray /BitsPerComponent 1 ", samples(1300, 3));
    pdf.stream(9, image + "/Width 40 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 ", samples(24000, 4));
    pdf.stream(10, image + "/Width 64 /Height 64 /ImageMask true ", samples(512, 5));
    pdf.stream(11,
        image + "/Width 64 /Height 64 /ColorSpace [/Indexed /DeviceRGB 1 <000000FFFFFF>] /BitsPerComponent 8 ",
        std::string(4096, '\1'));
    pdf.stream(12, image + "/Width 64 /Height 64 /ColorSpace /DeviceCMYK /BitsPerComponent 1 ", samples(2048, 6));
    if (!jpeg.empty())
        pdf.stream(13, image + "/Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode ",
            jpeg);
    return pdf.build();
}

int objectOf(IPVis* image)
{
    return static_cast<int>(ipRefNumber(ipStreamGetObjRef(static_cast<IPVisImage*>(image)->xobject)));
}

class ResampleChoice : public analysistest::WrittenPageTest
{
protected:
    void SetUp() override
    {
        WrittenPageTest::SetUp();
        openPage(open(imagesPdf()), 0);
    }
    // The page's images in display order.
    std::vector<IPVis*> images()
    {
        int count = 0;
        IPVis** array = ipPageGetImageArray(page->ipPage, &count);
        std::vector<IPVis*> out(array, array + count);
        std::free(array);
        return out;
    }
};

TEST_F(ResampleChoice, ImagesTakenByClassThresholdAndGrey)
{
    const struct {
        const char* name;
        int colour, grey, mono, toGrey;
        std::map<int, int> taken; // object -> class
    } cases[] = {
        {"every threshold 150: the 200 dpi grey image", 150, 150, 150, 0, {{7, 2}}},
        {"colour threshold 0 takes colour at any dpi, not one under 50 samples wide", 0, kNever, kNever, 0,
            {{6, 1}}},
        {"colour to grey takes colour images below the threshold, narrow ones too", 300, kNever, kNever, 1,
            {{6, 1}, {9, 1}}},
        {"a 1-bit grey image is of the mono class", kNever, kNever, 99, 0, {{8, 3}}},
        {"a threshold equal to the dpi does not take it", kNever, 200, kNever, 0, {}},
    };
    std::vector<IPVis*> list = images();
    ASSERT_EQ(list.size(), 7u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OLKResampleSettings settings {};
        settings.colourThreshold = c.colour;
        settings.greyThreshold = c.grey;
        settings.monoThreshold = c.mono;
        settings.colourToGrey = c.toGrey;
        OLKResampleStats stats {};
        int count = -1, error = -1;
        OLKResampleEntry* entries = loadImageArrayWithDPI(
            page->ipPage, &settings, list.data(), static_cast<int>(list.size()), &count, &error, &stats);
        EXPECT_EQ(error, 0);
        std::map<int, int> taken;
        for (int i = 0; i < count; i++)
            taken[objectOf(entries[i].image)] = entries[i].colourClass;
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(entries == nullptr, c.taken.empty());
        std::free(entries);
        // The mask, the Indexed and the 1-bit CMYK image, every time.
        EXPECT_EQ(stats.ignored, 3);
        EXPECT_EQ(stats.masks, 1);
        EXPECT_EQ(stats.indexed, 1);
        EXPECT_EQ(stats.cmyk1, 1);
    }
}

TEST(ResampleTool, PhotographAt600DpiBecomes150AndOddImagesStayByteForByte)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    QUARN_NEED_ORACLE(quarntest::haveOracle("/usr/bin/convert"), "imagemagick");
    opentest::TempDir dir;
    ASSERT_TRUE(analysistest::runFixtureScript("pikepdf", "resample_fixtures.py", {"make", dir.path()}));
    std::string in = dir.file("resample.pdf"), out = dir.file("out.pdf"), printed, errors;
    const std::string tool = filtertest::quarntoolPath();
    ASSERT_EQ(quarntest::runSeparately({tool, "resample", in, "--out", out, "--colour", "150:150:0"}, &printed, &errors),
        0)
        << errors;
    EXPECT_EQ(printed, "resampled=1 ignored=3 masks=1 indexed=1 cmyk1=1\n");
    std::string report;
    ASSERT_EQ(opentest::run({"/usr/bin/python3", quarntest::testScript("resample_fixtures.py"), "check", in, out},
                  &report),
        0);
    // A JPEG photograph stays JPEG (quality 75) at a quarter of its size each
    // way, painted by the same matrix; the rest are not touched.
    EXPECT_EQ(report,
        "Cmyk1 200x200 /FlateDecode same 72.000 0.000 0.000 72.000 300.000 100.000\n"
        "Mask 200x200 /FlateDecode same 72.000 0.000 0.000 72.000 100.000 100.000\n"
        "Palette 200x200 /FlateDecode same 72.000 0.000 0.000 72.000 200.000 100.000\n"
        "Photo 600x400 /DCTDecode changed 288.000 0.000 0.000 192.024 100.000 500.000\n");
    if (quarntest::haveOracle("/usr/bin/pdfimages")) {
        std::string list;
        opentest::run({"/usr/bin/pdfimages", "-list", out}, &list);
        EXPECT_NE(list.find("  600   400  rgb     3   8  jpeg"), std::string::npos) << list;
    }
    // Bad usage: no --out, an --out naming the input, a format out of range.
    for (const std::vector<std::string>& args : {std::vector<std::string> {tool, "resample", in},
             {tool, "resample", in, "--out", in}, {tool, "resample", in, "--out", out, "--colour", "150:150:4"}}) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(quarntest::runSeparately(args, &printed, &errors), 2);
    }
}

// The image rows of pdfimages -list: "<width> <height> <color> <bpc> <enc>".
std::string imageRows(const std::string& pdf)
{
    std::string list;
    opentest::run({"/usr/bin/pdfimages", "-list", pdf}, &list);
    std::istringstream lines(list);
    std::string line, rows;
    for (int n = 0; std::getline(lines, line); n++) {
        std::istringstream f(line);
        std::string page, num, type, w, h, color, comp, bpc, enc;
        if (n >= 2 && f >> page >> num >> type >> w >> h >> color >> comp >> bpc >> enc)
            rows += w + " " + h + " " + color + " " + bpc + " " + enc + "\n";
    }
    return rows;
}

TEST(ResampleTool, OutputsByClassAndFormatLookTheSame)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    QUARN_NEED_ORACLE(quarntest::haveOracle("/usr/bin/pdftoppm"), "poppler-utils");
    opentest::TempDir dir;
    ASSERT_TRUE(analysistest::runFixtureScript("pikepdf", "resample_fixtures.py", {"make", dir.path()}));
    // Colour, grey and 1-bit images of 300 dpi, each halved; rows in the
    // order pdfimages lists the objects (colour, grey, mono).
    const struct {
        const char* name;
        std::vector<std::string> options;
        const char* rows;
    } cases[] = {
        {"automatic formats of deflated data: TIFF, PNG, fax",
            {"--colour", "150:150:0", "--grey", "150:150:0", "--mono", "150:150:0"},
            "150 150 rgb 8 image\n150 150 gray 8 image\n150 150 gray 1 image\n"},
        {"PNG, JPEG, group 4", {"--colour", "150:150:2", "--grey", "150:150:1", "--mono", "150:150:2"},
            "150 150 rgb 8 image\n150 150 gray 8 jpeg\n150 150 gray 1 image\n"},
        {"JPEG 2000 asked for is written as JPEG; colour to grey; grey left alone",
            {"--colour", "150:150:3", "--to-grey", "--mono", "150:150:3"},
            "150 150 gray 8 jpeg\n300 300 gray 8 image\n150 150 gray 1 image\n"},
    };
    std::string in = dir.file("classes.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = dir.file("out.pdf"), printed, errors;
        std::vector<std::string> args {filtertest::quarntoolPath(), "resample", in, "--out", out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(quarntest::runSeparately(args, &printed, &errors), 0) << errors;
        EXPECT_EQ(imageRows(out), c.rows);
        // Stripes of ten rows survive halving, in the right sense.
        std::string differ;
        ASSERT_EQ(opentest::run({"/usr/bin/python3", quarntest::testScript("resample_fixtures.py"), "differ", in, out},
                      &differ),
            0);
        EXPECT_LT(std::atof(differ.c_str()), 2.0) << differ;
    }
}

TEST(ResampleTool, ThresholdTargetAndFormatOfPicturesAtOneSampleAPoint)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    QUARN_NEED_ORACLE(quarntest::haveOracle("/usr/bin/pdfimages"), "poppler-utils");
    opentest::TempDir dir;
    ASSERT_TRUE(analysistest::runFixtureScript("pikepdf", "resample_fixtures.py", {"make", dir.path()}));
    // A 200 x 100 and a 40 x 30 image at 72 dpi. The threshold picks images
    // above it, the target is what they are resampled to when above it, and
    // an image under 50 samples either way is never taken.
    const struct {
        const char* colour;
        int resampled;
        const char* wide; // the wide image's row; the small one stays
    } cases[] = {
        {"10:5:1", 1, "14 7 rgb 8 jpeg\n"},
        {"72:5:1", 0, "200 100 rgb 8 image\n"},
        {"0:150:1", 1, "200 100 rgb 8 jpeg\n"},
        {"10:36:2", 1, "100 50 rgb 8 image\n"},
    };
    std::string in = dir.file("natural.pdf"), out = dir.file("out.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        std::string printed, errors;
        ASSERT_EQ(quarntest::runSeparately(
                      {filtertest::quarntoolPath(), "resample", in, "--out", out, "--colour", c.colour}, &printed,
                      &errors),
            0)
            << errors;
        EXPECT_EQ(printed, "resampled=" + std::to_string(c.resampled) + " ignored=0 masks=0 indexed=0 cmyk1=0\n");
        EXPECT_EQ(imageRows(out), std::string(c.wide) + "40 30 rgb 8 image\n");
    }
}

// The fixture script's output for a command and files, or "" when it failed.
std::string fixtureReport(const std::vector<std::string>& args)
{
    std::vector<std::string> argv {"/usr/bin/python3", quarntest::testScript("resample_fixtures.py")};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string report;
    return opentest::run(argv, &report) == 0 ? report : std::string();
}

TEST(ResampleTool, UndecodableAndColourKeyedImagesStayWhileTheOthersGo)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    opentest::TempDir dir;
    ASSERT_TRUE(analysistest::runFixtureScript("pikepdf", "resample_fixtures.py", {"make", dir.path()}));
    std::string in = dir.file("damaged.pdf"), out = dir.file("out.pdf"), printed, errors;
    ASSERT_EQ(quarntest::runSeparately(
                  {filtertest::quarntoolPath(), "resample", in, "--out", out, "--colour", "150:150:2"}, &printed,
                  &errors),
        0)
        << errors;
    // The damaged one is ignored; the keyed one is ignored as a mask.
    EXPECT_EQ(printed, "resampled=1 ignored=2 masks=1 indexed=0 cmyk1=0\n");
    EXPECT_EQ(fixtureReport({"check", in, out}),
        "Bad 300x300 /FlateDecode same 72.000 0.000 0.000 72.000 200.000 50.000\n"
        "Good 150x150 /FlateDecode changed 72.000 0.000 0.000 72.000 50.000 50.000\n"
        "Keyed 300x300 /FlateDecode same 72.000 0.000 0.000 72.000 350.000 50.000\n");
}

TEST(ResampleTool, CropCutsAnImageToWhatItsClipShows)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "python3-pikepdf");
    QUARN_NEED_ORACLE(quarntest::haveOracle("/usr/bin/pdftoppm"), "poppler-utils");
    opentest::TempDir dir;
    ASSERT_TRUE(analysistest::runFixtureScript("pikepdf", "resample_fixtures.py", {"make", dir.path()}));
    std::string in = dir.file("clipped.pdf"), out = dir.file("out.pdf"), printed, errors;
    ASSERT_EQ(quarntest::runSeparately(
                  {filtertest::quarntoolPath(), "resample", in, "--out", out, "--crop"}, &printed, &errors),
        0)
        << errors;
    EXPECT_EQ(printed, "resampled=3 ignored=0 masks=0 indexed=0 cmyk1=0\n");
    // The left half and a margin of ten samples (210 of 400) on 105 points;
    // a clip wider than the image and one beside it cut nothing.
    EXPECT_EQ(fixtureReport({"painted", out}),
        "210x200 105.00 0.00 0.00 100.00 100.00 100.00\n"
        "400x200 200.00 0.00 0.00 100.00 100.00 300.00\n"
        "400x200 200.00 0.00 0.00 100.00 100.00 500.00\n");
    std::string off = fixtureReport({"off", in, out});
    ASSERT_FALSE(off.empty());
    EXPECT_LE(std::atof(off.c_str()), 0.5) << off;
}

class ImageEdits : public analysistest::WrittenPageTest
{
};

TEST_F(ImageEdits, OneFilePerImageByCodingGoneWithThePage)
{
    QUARN_NEED_ORACLE(quarntest::haveOracle("/usr/bin/convert"), "imagemagick");
    opentest::TempDir scratch;
    std::string jpegPath = scratch.file("small.jpg");
    ASSERT_EQ(opentest::run({"/usr/bin/convert", "-size", "8x8", "xc:orange", jpegPath}, nullptr), 0);
    std::ifstream jpegFile(jpegPath, std::ios::binary);
    std::stringstream jpeg;
    jpeg << jpegFile.rdbuf();
    IPDoc* doc = open(imagesPdf(jpeg.str()));
    openPage(doc, 0);
    int count = -1;
    EXPECT_EQ(ipPageGetImageEdits(page->ipPage, &count), nullptr);
    EXPECT_EQ(count, 0);

    int imageCount = 0;
    IPVis** array = ipPageGetImageArray(page->ipPage, &imageCount);
    ASSERT_EQ(imageCount, 8);
    IPVis* flate = array[0];
    IPVis* dct = array[7];
    std::free(array);
    IPVis* asked[] = {flate, dct, flate};
    std::vector<IPImageEditRecord> first = ipImageExportForEdit(page, asked, 3, &count);
    ASSERT_EQ(count, 3) << olkGetErrorMessage();
    EXPECT_EQ(first[0].path.substr(first[0].path.size() - 4), ".png");
    EXPECT_EQ(first[1].path.substr(first[1].path.size() - 4), ".jpg");
    // The same image twice: the same record, written once.
    EXPECT_EQ(first[2].path, first[0].path);
    EXPECT_EQ(first[2].modTime, first[0].modTime);
    for (const auto& r : first) {
        EXPECT_TRUE(std::filesystem::exists(r.path)) << r.path;
        EXPECT_EQ(r.pageIndex, 0);
        EXPECT_EQ(r.takenBack, 0);
    }
    std::filesystem::remove(first[1].path); // a second export writes nothing new
    std::vector<IPImageEditRecord> again = ipImageExportForEdit(page, asked + 1, 1, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(again[0].path, first[1].path);
    EXPECT_FALSE(std::filesystem::exists(again[0].path));
    IPImageEditRecord* records = ipPageGetImageEdits(page->ipPage, &count);
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(records[0].image, flate);

    // Freeing the page (with the document) deletes its files.
    closePage();
    docs.erase(std::remove(docs.begin(), docs.end(), doc), docs.end());
    ipDocFree(doc);
    EXPECT_FALSE(std::filesystem::exists(first[0].path));
}

} // namespace
