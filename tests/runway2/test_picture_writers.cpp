// The picture writers on generated images: resolution, texts and page in the
// files as identify and tiffinfo read them, CCITT compression of 1-bit TIFF,
// flipped and mirrored pictures, a 4-bit palette and 4-bit RGB widened in PNG, the
// macros of the picture texts, 8-bit soft masks merged as alpha into PNG and
// TIFF.
#include "ipimage.h"
#include "ippage.h"
#include "runway2/picture.h"
#include "runway2/output.h"
#include "runway2/runway.h"
#include "test_open_support.h"

#include "global/text/istr.h"

#include <cstdlib>
#include <memory>

using namespace filtertest;

namespace {

// ImageMagick's convert decodes what the writers produced, so the checks don't rest on the
// library's own readers. SetUp skips each test when this path is missing.
const char* kConvert = "/usr/bin/convert";

// Decodes a picture file to headerless 8-bit RGB, three bytes per pixel from the top row down, so
// that files of different formats compare byte for byte. A run that fails gives an empty string.
std::string samples(const std::string& path, const std::vector<std::string>& options = {})
{
    std::vector<std::string> argv {kConvert, path};
    argv.insert(argv.end(), options.begin(), options.end());
    // The output arguments come last: convert applies its operators in order to the image already
    // read, so an option such as -flip has to stand between the input and rgb:-.
    argv.insert(argv.end(), {"-depth", "8", "rgb:-"});
    std::string out;
    return run(argv, &out) == 0 ? out : "";
}

// Sets up the chain the writers work on: doc is the open PDF, engine and od the layout side built
// around it, and ops the pages handed out by item(). A test takes an item from a page, passes it
// to one or more writers, reads the files back with outside tools and frees the item before
// TearDown takes the chain apart.
class PictureWriters : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        // A skip here keeps the test body from running, but TearDown still runs, with od and
        // engine null and ops empty.
        for (const char* t : {"/usr/bin/python3", kConvert, "/usr/bin/tiffcp", "/usr/bin/jbig2dec", "/usr/bin/identify",
                 "/usr/bin/tiffinfo"})
            if (!quarntest::haveOracle(t))
                GTEST_SKIP() << t << " is missing";
        // The script writes images.pdf into the test's own directory, so it has to finish before
        // the file is opened.
        ASSERT_EQ(run({"/usr/bin/python3", std::string(QUARN_IPD_TESTS) + "/image_fixtures.py", "pdf", dir.path()},
                      nullptr),
            0);
        doc = openPath(dir.file("images.pdf"));
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        wrap(dir.file("images.pdf"));
        // style has no initialiser in the class, so its fields hold nothing usable until this
        // call. Tests that want other flags change a copy.
        picStyleDefaults(&style);
    }
    // The layout objects go before the base class cleans up, because od was created around doc.
    void TearDown() override
    {
        unwrap();
        OpenTest::TearDown();
    }
    // The layout document around the open IPDoc, named by its file.
    void wrap(const std::string& path)
    {
        // Makes wrap repeatable: the soft mask test calls it a second time for another PDF, after
        // SetUp has already wrapped images.pdf.
        unwrap();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        // The contents come from the member doc, not from path, so a test has to assign doc before
        // it calls wrap.
        od = olkDocCreateFromIPDoc(engine, doc, 0);
        ASSERT_NE(od, nullptr) << olkGetErrorMessage();
        // The path only names the document. The writers put it into the picture texts, as the
        // "Document Name" check on the PNG shows.
        olkDocSetPath(od, path.c_str());
    }
    // Frees in the reverse order of creation: pages, then the layout document, then the engine.
    // The list is cleared and the pointers set to null because this runs again from wrap or
    // TearDown, and nothing may be released twice.
    void unwrap()
    {
        for (OLKPage* p : ops)
            olkPageFree(p);
        ops.clear();
        olkDocRelease(od);
        od = nullptr;
        runwayFree(engine);
        engine = nullptr;
    }
    // The item of the image on a page (0-based).
    PictureInfo item(int index)
    {
        // Starts zeroed, so a missing page or a page with no image gives a null image pointer,
        // which the tests check before they write anything.
        PictureInfo it {};
        OLKPage* page = olkDocGetPage(od, index);
        if (!page)
            return it;
        // The page stays alive until unwrap, because the item made from it is used after this
        // method returns.
        ops.push_back(page);
        // Takes the first image in the page's chain of objects and ignores later ones. The caller
        // owns the item and ends with dItemFree.
        for (IPVis* v = ipPageGetFirstVisObj(page->ipPage, nullptr); v; v = v->next)
            if (ipVisIsImage(v)) {
                dItemFromImage(&it, page, v, 1);
                break;
            }
        return it;
    }
    // Read by wrap; replaced by tests that open another PDF.
    IPDoc* doc = nullptr;
    Runway* engine = nullptr;
    OLKDoc* od = nullptr;
    PicStyle style;
    // Pages fetched from od, freed in unwrap before od itself.
    std::vector<OLKPage*> ops;
};

// Writes one image in three formats at 300 pixels per inch and checks what outside tools read from
// the headers, then that the pixels agree.
TEST_F(PictureWriters, ResolutionTextsAndPageInTheFiles)
{
    // Index 6 is the seventh page. The same page shows up below as 7, 0007 and 6, depending on
    // where it is written.
    PictureInfo rgb = item(6);
    ASSERT_NE(rgb.image, nullptr);
    std::string png = dir.file("rgb.png"), bmp = dir.file("rgb.bmp"), tif = dir.file("rgb.tif");
    ASSERT_EQ(generatePNG(od, &rgb, &style, png.c_str(), nullptr, 61, 43, 300, 0, 0, 1), 0) << olkGetErrorMessage();
    ASSERT_EQ(generateBMP(&rgb, bmp.c_str(), nullptr, 61, 43, 300, 0, 0), 0) << olkGetErrorMessage();
    ASSERT_EQ(generateTIFF(od, &rgb, &style, tif.c_str(), nullptr, 61, 43, 300, 0, 0, 1), 0) << olkGetErrorMessage();
    std::string info;
    run({"/usr/bin/identify", "-verbose", png}, &info);
    // PNG stores pixels per metre. 11808 is 300 x 39.36, slightly below the 11811 that 300 /
    // 0.0254 gives, so a change of the conversion factor shows up here.
    EXPECT_NE(info.find("x_res=11808, y_res=11808"), std::string::npos) << info;
    EXPECT_NE(info.find("Page Number: 7"), std::string::npos) << info;
    EXPECT_NE(info.find("Description: Taken from page 0007 of"), std::string::npos) << info;
    EXPECT_NE(info.find("Document Name: " + dir.file("images.pdf")), std::string::npos) << info;
    run({"/usr/bin/identify", "-verbose", bmp}, &info);
    // The same 11808 per metre, shown by identify per centimetre: 11808 / 100 = 118.08.
    EXPECT_NE(info.find("Resolution: 118.08x118.08"), std::string::npos) << info;
    run({"/usr/bin/tiffinfo", tif}, &info);
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    // The TIFF page number tag counts from 0, so page 7 is stored as 6. The second value is the
    // total number of pages, where 0 means not known.
    EXPECT_NE(info.find("Page Number: 6-0"), std::string::npos) << info;
    EXPECT_NE(info.find("PackBits"), std::string::npos) << info;
    // All three hold the same pixels.
    std::string want = samples(png);
    // Comparing inside EXPECT_TRUE keeps the raw bytes out of a failure message: 61 x 43 pixels
    // are 7869 bytes of samples.
    EXPECT_TRUE(samples(bmp) == want) << "samples(bmp)";
    EXPECT_TRUE(samples(tif) == want) << "samples(tif)";
    dItemFree(&rgb);
}

// Uses a 1-bit image 100 pixels wide. A packed row takes 12.5 bytes, so it ends in 4 unused bits
// that must not turn up in the picture, least of all when the row is reversed.
TEST_F(PictureWriters, BilevelTiffCompressionFlipAndMirror)
{
    PictureInfo fax = item(0);
    ASSERT_NE(fax.image, nullptr);
    std::string plain = dir.file("fax.png");
    ASSERT_EQ(generatePNG(od, &fax, &style, plain.c_str(), nullptr, 100, 37, 72, 0, 0, 1), 0);
    // The PNG written before any flip or mirror is the reference for the rest of the test.
    std::string want = samples(plain);
    for (uint32_t flag : {static_cast<uint32_t>(PIC_TIFF_G3), static_cast<uint32_t>(PIC_TIFF_G4)}) {
        PicStyle s = style;
        // Replaces the default flags instead of adding to them, so the file format and exactly one
        // CCITT scheme are set. generatePicture picks the writer from these flags.
        s.flags = PIC_TIFF | flag;
        // The flag's number in the name keeps the two TIFF files apart.
        std::string tif = dir.file("fax" + std::to_string(flag) + ".tif");
        ASSERT_EQ(generatePicture(od, &fax, &s, tif.c_str(), nullptr, 100, 37, 72, 0), 0) << olkGetErrorMessage();
        std::string info;
        run({"/usr/bin/tiffinfo", tif}, &info);
        EXPECT_NE(info.find(flag == PIC_TIFF_G3 ? "CCITT Group 3" : "CCITT Group 4"), std::string::npos) << info;
        EXPECT_TRUE(samples(tif) == want) << "samples(tif)";
    }
    // Shown flipped: bottom row first in PNG, JPEG and TIFF; mirrored: each row reversed.
    fax.flipped = 1;
    std::string flipped = dir.file("flipped.png");
    ASSERT_EQ(generatePNG(od, &fax, &style, flipped.c_str(), nullptr, 100, 37, 72, 0, 0, 1), 0);
    // The expected picture comes from the unflipped file, turned over by convert: -flip swaps top
    // and bottom, -flop below swaps left and right.
    EXPECT_TRUE(samples(flipped) == samples(plain, {"-flip"})) << "samples(flipped)";
    // BMP files usually hold their rows from the bottom up, so a flip works against the format's
    // own order. Decoding the file first compares the picture as shown, not the stored row order.
    std::string bmp = dir.file("flipped.bmp");
    ASSERT_EQ(generateBMP(&fax, bmp.c_str(), nullptr, 100, 37, 72, 0, 0), 0);
    EXPECT_TRUE(samples(bmp) == samples(plain, {"-flip"})) << "samples(bmp)";
    // Cleared so that mirroring is tested alone.
    fax.flipped = 0;
    fax.mirrored = 1;
    std::string mirrored = dir.file("mirrored.png");
    ASSERT_EQ(generatePNG(od, &fax, &style, mirrored.c_str(), nullptr, 100, 37, 72, 0, 0, 1), 0);
    EXPECT_TRUE(samples(mirrored) == samples(plain, {"-flop"})) << "samples(mirrored)";
    dItemFree(&fax);
}

TEST_F(PictureWriters, PalettesAndMacros)
{
    // A 4-bit palette is widened to 8-bit RGB in PNG, kept as a palette in TIFF.
    PictureInfo indexed = item(7);
    ASSERT_NE(indexed.image, nullptr);
    std::string png = dir.file("index.png"), tif = dir.file("index.tif");
    ASSERT_EQ(generatePNG(od, &indexed, &style, png.c_str(), nullptr, 61, 43, 72, 0, 0, 1), 0);
    ASSERT_EQ(generateTIFF(od, &indexed, &style, tif.c_str(), nullptr, 61, 43, 72, 0, 0, 1), 0);
    std::string info;
    // The "orig" properties report the PNG header as stored, not what ImageMagick makes of the
    // pixels after loading. Colour type 2 is truecolour without a palette, here with 8 bits per
    // sample.
    run({"/usr/bin/identify", "-format", "%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", png}, &info);
    EXPECT_EQ(info, "2 8");
    run({"/usr/bin/tiffinfo", tif}, &info);
    EXPECT_NE(info.find("palette color"), std::string::npos) << info;
    // convert looks up the TIFF's palette while decoding, so equal samples mean that widening for
    // PNG gave the same colours. At 61 pixels of 4 bits a row ends in half a byte.
    EXPECT_TRUE(samples(png) == samples(tif)) << "samples(png)";
    dItemFree(&indexed);

    // The macros of picture texts.
    IChar text[128];
    istrcpyc(text, "Page [PAGENUM] of [TITLE] by [AUTHOR]");
    OLKPage* page = olkDocGetPage(od, 2);
    ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    ops.push_back(page);
    int length = 0;
    // The current page is 0-based and the macro prints it 1-based with four digits, so 2 becomes
    // 0003. It is set back to -1 right after the call.
    od->currentPage = 2;
    IChar* expanded = olkOutputText(od, nullptr, text, &length);
    od->currentPage = -1;
    ASSERT_NE(expanded, nullptr);
    char narrow[256];
    istrtoc(narrow, sizeof narrow, expanded);
    // The fixture has no information dictionary.
    EXPECT_STREQ(narrow, "Page 0003 of (Unknown) by (Unknown)");
    // The length leaves out the terminator: 35 characters here.
    EXPECT_EQ(length, static_cast<int>(std::strlen(narrow)));
    // The expanded text is allocated for the caller, who has to free it.
    std::free(expanded);
}

// The fixture's samples: colour(n) as in image_fixtures.py, the mask's alpha.
std::string fixtureColour(int n, bool invert)
{
    std::string out;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            for (int c = 0; c < n; c++) {
                // Wraps at 256. For x = 4, y = 2, c = 2 the sum is 160 + 40 + 140 = 340, which
                // gives 84, or 171 when inverted.
                int v = (x * 40 + y * 20 + c * 70) & 0xff;
                out += static_cast<char>(invert ? 255 - v : v);
            }
    return out;
}

std::string fixtureAlpha()
{
    // Alpha runs from 0 at the first pixel to 4 x 60 + 2 x 7 = 254 at the last. Under alpha 0 the
    // colour must still come back unchanged, so a writer that multiplied colour by alpha would
    // fail the comparisons.
    std::string out;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++)
            out += static_cast<char>((x * 60 + y * 7) & 0xff);
    return out;
}

// Colour bytes of n per pixel with the alpha after each pixel.
std::string withAlpha(const std::string& colour, int n)
{
    std::string alpha = fixtureAlpha(), out;
    // colour has to hold n bytes for each of the 15 alpha values. With n = 3, pixel 1 takes bytes
    // 3 to 5 and then alpha 60.
    for (size_t p = 0; p < alpha.size(); p++)
        out += colour.substr(p * n, n) + alpha[p];
    return out;
}

// Goes through the colour models with a mask of matching size, then one mask that doesn't match.
// The last argument of the PNG and TIFF writers decides: 0 lets the mask be merged, 1 leaves it
// out.
TEST_F(PictureWriters, SoftMasksMergedAsAlpha)
{
    ASSERT_EQ(
        run({"/usr/bin/python3", std::string(QUARN_IPD_TESTS) + "/image_fixtures.py", "smask", dir.path()},
            nullptr),
        0);
    doc = openPath(dir.file("smask.pdf"));
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    // Drops the layout document that SetUp made around images.pdf and builds one around the new
    // doc.
    wrap(dir.file("smask.pdf"));
    // Gives the colour type digit of the PNG header: 2 is RGB, 4 is gray with alpha, 6 is RGB with
    // alpha.
    auto colourType = [](const std::string& png) {
        std::string out;
        run({"/usr/bin/identify", "-format", "%[png:IHDR.color-type-orig]", png}, &out);
        return out;
    };
    // Unlike samples(), lets the caller name the raw layout, so alpha and CMYK survive the
    // decoding.
    auto pixels = [](const std::string& path, const char* format) {
        std::string out;
        return run({kConvert, path, "-depth", "8", std::string(format) + ":-"}, &out) == 0 ? out : "";
    };

    // RGB: RGBA in both formats, unassociated alpha in TIFF; the picture reads
    // its own samples again afterwards.
    PictureInfo rgb = item(0);
    ASSERT_NE(rgb.image, nullptr);
    std::string png = dir.file("rgb.png"), tif = dir.file("rgb.tif"), plain = dir.file("plain.png");
    ASSERT_EQ(generatePNG(od, &rgb, &style, png.c_str(), nullptr, 5, 3, 72, 0, 0, 0), 0)
        << olkGetErrorMessage();
    ASSERT_EQ(generateTIFF(od, &rgb, &style, tif.c_str(), nullptr, 5, 3, 72, 0, 0, 0), 0)
        << olkGetErrorMessage();
    EXPECT_EQ(colourType(png), "6");
    std::string want = withAlpha(fixtureColour(3, false), 3);
    EXPECT_TRUE(pixels(png, "rgba") == want) << "rgb.png";
    EXPECT_TRUE(pixels(tif, "rgba") == want) << "rgb.tif";
    std::string info;
    run({"/usr/bin/tiffinfo", tif}, &info);
    EXPECT_NE(info.find("Extra Samples: 1<unassoc-alpha>"), std::string::npos) << info;
    // Merging must leave the item as it was, with three components and no alpha. The next call
    // writes the same item without its mask and would go wrong on leftovers.
    EXPECT_EQ(rgb.components, 3);
    EXPECT_EQ(rgb.alpha, 0);
    ASSERT_EQ(
        generatePNG(od, &rgb, &style, plain.c_str(), nullptr, 5, 3, 72, 0, 0, 1), 0); // no-soft-mask option
    EXPECT_EQ(colourType(plain), "2");
    EXPECT_TRUE(pixels(plain, "rgb") == fixtureColour(3, false)) << "plain.png";
    dItemFree(&rgb);

    // Gray under Decode [1 0]: gray with alpha, the samples inverted once.
    PictureInfo gray = item(1);
    ASSERT_NE(gray.image, nullptr);
    png = dir.file("gray.png");
    ASSERT_EQ(generatePNG(od, &gray, &style, png.c_str(), nullptr, 5, 3, 72, 0, 0, 0), 0)
        << olkGetErrorMessage();
    EXPECT_EQ(colourType(png), "4");
    // The first sample is 0 in the PDF and must be written as 255. Inverting twice would bring
    // back 0 and fail.
    std::string inverted = fixtureColour(1, true), grayWant;
    // convert spreads a gray sample over R, G and B when asked for rgba, so the expected bytes
    // repeat each value three times.
    for (char g : inverted)
        grayWant += std::string(3, g);
    EXPECT_TRUE(pixels(png, "rgba") == withAlpha(grayWant, 3)) << "gray.png";
    dItemFree(&gray);

    // CMYK: RGB with alpha in PNG, CMYK with alpha in TIFF.
    PictureInfo cmyk = item(2);
    ASSERT_NE(cmyk.image, nullptr);
    png = dir.file("cmyk.png");
    tif = dir.file("cmyk.tif");
    ASSERT_EQ(generatePNG(od, &cmyk, &style, png.c_str(), nullptr, 5, 3, 72, 0, 0, 0), 0)
        << olkGetErrorMessage();
    ASSERT_EQ(generateTIFF(od, &cmyk, &style, tif.c_str(), nullptr, 5, 3, 72, 0, 0, 0), 0)
        << olkGetErrorMessage();
    EXPECT_EQ(colourType(png), "6");
    std::string alpha;
    // PNG has no CMYK, so the colours depend on the conversion to RGB. Only the alpha is compared
    // exactly here; the ink values are checked in the TIFF.
    run({kConvert, png, "-alpha", "extract", "-depth", "8", "gray:-"}, &alpha);
    EXPECT_TRUE(alpha == fixtureAlpha()) << "cmyk.png alpha";
    run({"/usr/bin/tiffinfo", tif}, &info);
    // Four inks and one alpha sample.
    EXPECT_NE(info.find("Samples/Pixel: 5"), std::string::npos) << info;
    EXPECT_NE(info.find("separated"), std::string::npos) << info;
    EXPECT_TRUE(pixels(tif, "cmyka") == withAlpha(fixtureColour(4, false), 4)) << "cmyk.tif";
    dItemFree(&cmyk);

    // A mask of another size is not merged.
    PictureInfo other = item(3);
    ASSERT_NE(other.image, nullptr);
    png = dir.file("other.png");
    ASSERT_EQ(generatePNG(od, &other, &style, png.c_str(), nullptr, 5, 3, 72, 0, 0, 0), 0)
        << olkGetErrorMessage();
    // The merge was asked for, yet the file is plain RGB, and the call still succeeds.
    EXPECT_EQ(colourType(png), "2");
    dItemFree(&other);
}

} // namespace

namespace {

// Samples (x * 5 + y * 3 + c * 7) % 16 of a 7 x 3 DeviceRGB image of 4 bits.
const char* kRgb4Script = R"(import sys, pikepdf
pdf = pikepdf.new()
w, h = 7, 3
rows = b""
for y in range(h):
    s = [(x * 5 + y * 3 + c * 7) % 16 for x in range(w) for c in range(3)] + [0]
    rows += bytes((s[i] << 4) | s[i + 1] for i in range(0, 3 * w, 2))
img = pikepdf.Stream(pdf, rows, Type=pikepdf.Name.XObject, Subtype=pikepdf.Name.Image, Width=w, Height=h,
                     ColorSpace=pikepdf.Name.DeviceRGB, BitsPerComponent=4)
page = pdf.add_blank_page(page_size=(200, 200))
page.Resources = pikepdf.Dictionary(XObject=pikepdf.Dictionary(Im0=img))
page.Contents = pdf.make_stream(b"q 70 0 0 30 10 10 cm /Im0 Do Q")
pdf.save(sys.argv[1])
)";

} // namespace

// A row of 7 x 3 samples at 4 bits is 10.5 bytes, padded to 11. The writers have to start each row
// on a new byte; reading on without a break would shift rows 1 and 2 by half a byte.
TEST_F(PictureWriters, ColourBelowEightBitsWidenedForPngAndBmp)
{
    if (!quarntest::havePythonModule("pikepdf"))
        GTEST_SKIP() << "pikepdf is missing";
    std::string pdf = dir.file("rgb4.pdf"), script = dir.file("rgb4.py");
    ASSERT_TRUE(writeFile(script, kRgb4Script));
    ASSERT_EQ(run({"/usr/bin/python3", script, pdf}, nullptr), 0);
    doc = openPath(pdf);
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    wrap(pdf);
    std::string expected;
    // Multiplying by 17 stretches 0..15 to exactly 0..255, the same as repeating the four bits.
    // For x = 1, y = 0, c = 1 the sample is 12 and the byte 204, 0xC to 0xCC.
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 7; x++)
            for (int c = 0; c < 3; c++)
                expected += static_cast<char>((x * 5 + y * 3 + c * 7) % 16 * 17);
    PictureInfo picture = item(0);
    ASSERT_NE(picture.image, nullptr);
    std::string png = dir.file("rgb4.png"), bmp = dir.file("rgb4.bmp");
    EXPECT_EQ(generatePNG(od, &picture, &style, png.c_str(), nullptr, 7, 3, 72, 0, 0, 1), 0) << olkGetErrorMessage();
    EXPECT_EQ(generateBMP(&picture, bmp.c_str(), nullptr, 7, 3, 72, 0, 0), 0) << olkGetErrorMessage();
    EXPECT_TRUE(samples(png) == expected) << "png";
    EXPECT_TRUE(samples(bmp) == expected) << "bmp";
    dItemFree(&picture);
}
