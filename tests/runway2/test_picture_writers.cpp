// The picture writers on generated images: resolution, texts and page in the
// files as identify and tiffinfo read them, CCITT compression of 1-bit TIFF,
// flipped and mirrored pictures, a 4-bit palette widened to RGB in PNG, the
// macros of the picture texts.
#include "ipimage.h"
#include "ippage.h"
#include "runway2/picture.h"
#include "test_open_support.h"

#include "global/text/istr.h"

#include <cstdlib>
#include <memory>

using namespace filtertest;

namespace {

const char* kConvert = "/usr/bin/convert";

std::string samples(const std::string& path, const std::vector<std::string>& options = {})
{
    std::vector<std::string> argv {kConvert, path};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-depth", "8", "rgb:-"});
    std::string out;
    return run(argv, &out) == 0 ? out : "";
}

class PictureWriters : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        for (const char* t : {"/usr/bin/python3", kConvert, "/usr/bin/tiffcp", "/usr/bin/jbig2dec", "/usr/bin/identify",
                 "/usr/bin/tiffinfo"})
            if (!quarntest::haveOracle(t))
                GTEST_SKIP() << t << " is missing";
        ASSERT_EQ(run({"/usr/bin/python3", std::string(QUARN_IPD_TESTS) + "/image_fixtures.py", "pdf", dir.path()},
                      nullptr),
            0);
        doc = openPath(dir.file("images.pdf"));
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        std::snprintf(od.path, sizeof od.path, "%s", dir.file("images.pdf").c_str());
        od.doc = doc;
        picStyleDefaults(&style);
    }
    void TearDown() override
    {
        for (IPPage* p : pages)
            ipPageRelease(p);
        OpenTest::TearDown();
    }
    // The item of the image on a page (0-based).
    DItem item(int index)
    {
        DItem it {};
        IPPage* page = ipDocLoadPage(doc, index);
        if (!page)
            return it;
        pages.push_back(page);
        ops.push_back(std::make_unique<OLKPage>(OLKPage {index, &od}));
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = v->next)
            if (ipVisIsImage(v)) {
                dItemFromImage(&it, ops.back().get(), v, 1);
                break;
            }
        return it;
    }
    IPDoc* doc = nullptr;
    OLKDoc od {};
    PicStyle style;
    std::vector<IPPage*> pages;
    std::vector<std::unique_ptr<OLKPage>> ops;
};

TEST_F(PictureWriters, ResolutionTextsAndPageInTheFiles)
{
    DItem rgb = item(6);
    ASSERT_NE(rgb.image, nullptr);
    std::string png = dir.file("rgb.png"), bmp = dir.file("rgb.bmp"), tif = dir.file("rgb.tif");
    ASSERT_EQ(generatePNG(&od, &rgb, &style, png.c_str(), nullptr, 61, 43, 300, 0, 0, 1), 0) << olkGetErrorMessage();
    ASSERT_EQ(generateBMP(&rgb, bmp.c_str(), nullptr, 61, 43, 300, 0, 0), 0) << olkGetErrorMessage();
    ASSERT_EQ(generateTIFF(&od, &rgb, &style, tif.c_str(), nullptr, 61, 43, 300, 0, 0, 1), 0) << olkGetErrorMessage();
    std::string info;
    run({"/usr/bin/identify", "-verbose", png}, &info);
    EXPECT_NE(info.find("x_res=11808, y_res=11808"), std::string::npos) << info;
    EXPECT_NE(info.find("Page Number: 7"), std::string::npos) << info;
    EXPECT_NE(info.find("Description: Taken from page 7 of"), std::string::npos) << info;
    EXPECT_NE(info.find("Document Name: " + dir.file("images.pdf")), std::string::npos) << info;
    run({"/usr/bin/identify", "-verbose", bmp}, &info);
    EXPECT_NE(info.find("Resolution: 118.08x118.08"), std::string::npos) << info;
    run({"/usr/bin/tiffinfo", tif}, &info);
    EXPECT_NE(info.find("Resolution: 300, 300 pixels/inch"), std::string::npos) << info;
    EXPECT_NE(info.find("Page Number: 6-0"), std::string::npos) << info;
    EXPECT_NE(info.find("PackBits"), std::string::npos) << info;
    // All three hold the same pixels.
    std::string want = samples(png);
    EXPECT_TRUE(samples(bmp) == want) << "samples(bmp)";
    EXPECT_TRUE(samples(tif) == want) << "samples(tif)";
    dItemFree(&rgb);
}

TEST_F(PictureWriters, BilevelTiffCompressionFlipAndMirror)
{
    DItem fax = item(0);
    ASSERT_NE(fax.image, nullptr);
    std::string plain = dir.file("fax.png");
    ASSERT_EQ(generatePNG(&od, &fax, &style, plain.c_str(), nullptr, 100, 37, 72, 0, 0, 1), 0);
    std::string want = samples(plain);
    for (uint32_t flag : {static_cast<uint32_t>(PIC_TIFF_G3), static_cast<uint32_t>(PIC_TIFF_G4)}) {
        PicStyle s = style;
        s.flags = PIC_TIFF | flag;
        std::string tif = dir.file("fax" + std::to_string(flag) + ".tif");
        ASSERT_EQ(generatePicture(&od, &fax, &s, tif.c_str(), nullptr, 100, 37, 72, 0), 0) << olkGetErrorMessage();
        std::string info;
        run({"/usr/bin/tiffinfo", tif}, &info);
        EXPECT_NE(info.find(flag == PIC_TIFF_G3 ? "CCITT Group 3" : "CCITT Group 4"), std::string::npos) << info;
        EXPECT_TRUE(samples(tif) == want) << "samples(tif)";
    }
    // Shown flipped: bottom row first in PNG, JPEG and TIFF; mirrored: each row reversed.
    fax.flipped = 1;
    std::string flipped = dir.file("flipped.png");
    ASSERT_EQ(generatePNG(&od, &fax, &style, flipped.c_str(), nullptr, 100, 37, 72, 0, 0, 1), 0);
    EXPECT_TRUE(samples(flipped) == samples(plain, {"-flip"})) << "samples(flipped)";
    std::string bmp = dir.file("flipped.bmp");
    ASSERT_EQ(generateBMP(&fax, bmp.c_str(), nullptr, 100, 37, 72, 0, 0), 0);
    EXPECT_TRUE(samples(bmp) == samples(plain, {"-flip"})) << "samples(bmp)";
    fax.flipped = 0;
    fax.mirrored = 1;
    std::string mirrored = dir.file("mirrored.png");
    ASSERT_EQ(generatePNG(&od, &fax, &style, mirrored.c_str(), nullptr, 100, 37, 72, 0, 0, 1), 0);
    EXPECT_TRUE(samples(mirrored) == samples(plain, {"-flop"})) << "samples(mirrored)";
    dItemFree(&fax);
}

TEST_F(PictureWriters, PalettesAndMacros)
{
    // A 4-bit palette is widened to 8-bit RGB in PNG, kept as a palette in TIFF.
    DItem indexed = item(7);
    ASSERT_NE(indexed.image, nullptr);
    std::string png = dir.file("index.png"), tif = dir.file("index.tif");
    ASSERT_EQ(generatePNG(&od, &indexed, &style, png.c_str(), nullptr, 61, 43, 72, 0, 0, 1), 0);
    ASSERT_EQ(generateTIFF(&od, &indexed, &style, tif.c_str(), nullptr, 61, 43, 72, 0, 0, 1), 0);
    std::string info;
    run({"/usr/bin/identify", "-format", "%[png:IHDR.color-type-orig] %[png:IHDR.bit-depth-orig]", png}, &info);
    EXPECT_EQ(info, "2 8");
    run({"/usr/bin/tiffinfo", tif}, &info);
    EXPECT_NE(info.find("palette color"), std::string::npos) << info;
    EXPECT_TRUE(samples(png) == samples(tif)) << "samples(png)";
    dItemFree(&indexed);

    // The macros of picture texts.
    IChar text[128];
    istrcpyc(text, "Page [PAGENUM] of [TITLE] by [AUTHOR] [OTHER]");
    OLKPage page {2, &od};
    int length = 0;
    IChar* expanded = olkOutputText(&od, &page, nullptr, text, &length);
    ASSERT_NE(expanded, nullptr);
    char narrow[256];
    istrtoc(narrow, sizeof narrow, expanded);
    EXPECT_STREQ(narrow, "Page 3 of  by  [OTHER]");
    EXPECT_EQ(length, static_cast<int>(std::strlen(narrow)));
    std::free(expanded);
}

} // namespace
