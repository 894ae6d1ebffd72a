// The image streams: format codes, the files written for every colour format
// (checked with ImageMagick and by their bytes), refusals, and library
// failures that must end in an error code rather than the process.
#include "test_image_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/geometry/olkcolor.h"
#include "global/image/olkimage.h"
#include "tests/common/long_path.h"

#include <tiffio.h>

#include <climits>
#include <cstdarg>

namespace {

// 33 is one past a multiple of 8, so a bilevel row needs five bytes with seven pad bits in the
// last, and BMP rows need padding in each depth tested: 5 bytes become 8, 33 become 36 and 99
// become 100.
const int kWidth = 33, kHeight = 7;

// A test pattern of the colour format: pixel (x, y) of every row.
std::vector<uint8_t> patternRow(int colour, int y)
{
    std::vector<uint8_t> row;
    if (colour == OLK_COLOUR_BILEVEL || colour == OLK_COLOUR_BILEVEL2) {
        row.assign((kWidth + 7) / 8, 0);
        // Diagonal stripes, one pixel in three. In row 0 pixels 0, 3 and 6 are set, so the first
        // byte is 0x80 | 0x10 | 0x02 = 0x92.
        for (int x = 0; x < kWidth; ++x)
            if ((x + y) % 3 == 0)
                row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        return row;
    }
    // Smooth ramps (no jumps that lossy coding would blur).
    int bytes = colour == OLK_COLOUR_GRAY ? 1 : colour == OLK_COLOUR_RGB ? 3 : 4;
    // The largest sample is 32 * 4 + 6 * 8 + 3 * 25 = 251, so the ramp never wraps within a byte.
    // A larger width, height or step could pass 255 and bring back the jumps that JPEG blurs.
    for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < bytes; ++c)
            row.push_back(static_cast<uint8_t>(x * 4 + y * 8 + c * 25));
    return row;
}

// The pattern as ImageMagick dumps it: one byte a sample, rows top first.
std::string patternDump(int colour, bool withAlpha)
{
    std::string out;
    for (int y = 0; y < kHeight; ++y) {
        std::vector<uint8_t> row = patternRow(colour, y);
        // Each packed bit becomes a whole byte, because an 8-bit gray dump gives white as 255 and
        // black as 0. A set bit therefore counts as white.
        if (colour == OLK_COLOUR_BILEVEL) {
            for (int x = 0; x < kWidth; ++x)
                out += (row[x / 8] & (0x80 >> (x % 8))) ? '\xff' : '\0';
        } else if (colour == OLK_COLOUR_RGBX && !withAlpha) {
            for (int x = 0; x < kWidth; ++x)
                out.append(reinterpret_cast<const char*>(&row[4 * x]), 3);
        } else {
            // Gray, RGB and CMYK rows, and RGBX rows whose fourth sample is wanted, already have
            // the layout of the dump.
            out.append(row.begin(), row.end());
        }
    }
    return out;
}

// Writes the pattern; BMP streams take the bottom row first.
int writePattern(OLKImageStream* s, int colour, int resolution = 72, const char* copyright = nullptr,
    const char* comment = nullptr)
{
    int rc = s->beginImage(s, kWidth, kHeight, resolution, copyright, comment, colour);
    for (int i = 0; rc == 0 && i < kHeight; ++i) {
        // For BMP, i = 0 gives y = 6, the bottom row, so the picture ends up the same way up in
        // every format.
        int y = s->format == OLK_IMAGE_BMP ? kHeight - 1 - i : i;
        std::vector<uint8_t> row = patternRow(colour, y);
        // Eight spare zero bytes follow the samples, so a stream that touches padding past the
        // row's end stays inside the vector.
        row.resize(row.size() + 8);
        rc = s->writeRow(s, row.data());
    }
    return rc;
}

// Reads the little-endian fields of a BMP header. The caller must make sure that at + 3 lies
// inside the string.
uint32_t le32(const std::string& b, size_t at)
{
    // The casts to uint8_t stop a negative char from spreading its sign over the higher bytes. The
    // top byte is widened to uint32_t before the shift, since 0x80 or more shifted by 24 would not
    // fit an int.
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8
        | static_cast<uint8_t>(b[at + 2]) << 16
        | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The same for big-endian fields, as PNG stores them.
uint32_t be32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) << 24 | static_cast<uint8_t>(b[at + 1]) << 16
        | static_cast<uint8_t>(b[at + 2]) << 8 | static_cast<uint8_t>(b[at + 3]);
}

// googletest builds a new fixture for every test, so each has its own directory object. SetUp runs
// the base class first and ends the test at once if no directory could be made, since every test
// writes into it.
class ImageStreams : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
    }
    // A failed run is recorded without ending the test, and whatever text was collected is
    // returned for the caller's searches.
    std::string identify(const std::string& path)
    {
        std::string out;
        EXPECT_EQ(runTool({"identify", "-verbose", path}, &out), 0);
        return out;
    }
    // The kind prefix, such as "gray" or "cmyk", makes ImageMagick write headerless samples, and
    // the depth of 8 makes each one byte, which matches patternDump. Each call overwrites the same
    // raw file, so the result is returned as a string.
    std::string dump(const std::string& path, const std::string& kind)
    {
        std::string raw = dir.file("dump.raw");
        EXPECT_EQ(runTool({"convert", path, "-depth", "8", kind + ":" + raw}), 0);
        return readFile(raw);
    }
    TempDir dir;
};

} // namespace

TEST_F(ImageStreams, FormatCodesAreMasked)
{
    // 0x44 and 0x104 are the TIFF code 4 with a further bit set, and those bits are ignored.
    struct {
        int code;
        int format;
    } made[] = {{1, OLK_IMAGE_JPEG}, {4, OLK_IMAGE_TIFF}, {0x44, OLK_IMAGE_TIFF}, {0x104, OLK_IMAGE_TIFF},
        {16, OLK_IMAGE_PNG}, {32, OLK_IMAGE_BMP}};
    for (const auto& m : made) {
        OLKImageStream* s = olkImageStreamCreate(m.code, dir.file("x").c_str());
        ASSERT_NE(s, nullptr) << m.code;
        EXPECT_EQ(s->format, m.format);
        olkImageStreamClose(s); // never begun: nothing is written
        EXPECT_FALSE(olkFileExists(dir.file("x").c_str()));
    }
    // 64 is the bit ignored in 0x44, but alone it names no format. 5 joins the JPEG and TIFF codes
    // and is refused rather than resolved to either.
    for (int code : {0, 2, 5, 64}) {
        // Without clearing, the 14 left by the previous round would satisfy the check below even
        // if this call set no error.
        olkClearError();
        EXPECT_EQ(olkImageStreamCreate(code, dir.file("x").c_str()), nullptr);
        EXPECT_EQ(olkGetError(), 14);
        EXPECT_STREQ(olkGetErrorMessage(), "Unknown output format");
    }
    // PATH_MAX characters leave no room for the terminating null. The last error was 14, so the 13
    // must come from this call.
    std::string longPath(PATH_MAX, 'a');
    EXPECT_EQ(olkImageStreamCreate(OLK_IMAGE_PNG, longPath.c_str()), nullptr);
    EXPECT_EQ(olkGetError(), 13);
}

TEST_F(ImageStreams, LongPathsAreWrittenWhole)
{
    std::string deep = makeLongFolder(dir.path(), 1000);
    ASSERT_FALSE(deep.empty());
    for (int format : {OLK_IMAGE_JPEG, OLK_IMAGE_TIFF, OLK_IMAGE_PNG, OLK_IMAGE_BMP}) {
        SCOPED_TRACE(format);
        std::string path = deep + "/picture." + std::to_string(format);
        OLKImageStream* s = olkImageStreamCreate(format, path.c_str());
        ASSERT_NE(s, nullptr) << olkGetErrorMessage();
        // The path kept in the stream is compared whole, so a cut would show here even if a file
        // could still be created under the shorter name.
        EXPECT_EQ(std::string(s->path), path);
        EXPECT_EQ(writePattern(s, OLK_COLOUR_RGB, 72, nullptr, nullptr), 0) << olkGetErrorMessage();
        // The file is read back only after the close, which completes it.
        olkImageStreamClose(s);
        EXPECT_GT(readFile(path).size(), 20u);
    }
}

TEST_F(ImageStreams, WrittenSamplesReadBackThroughImageMagick)
{
    if (!haveImageMagick())
        GTEST_SKIP() << "ImageMagick is not installed";
    // The dump kind must give the samples in the same channels as the colour format, as the bytes
    // are compared one by one. Lossless formats allow no difference; JPEG may be off by 4 levels
    // in gray and 8 in RGB.
    struct Case {
        int format;
        int colour;
        const char* name;
        const char* dump;
        int tolerance;
    } cases[] = {
        {OLK_IMAGE_PNG, OLK_COLOUR_BILEVEL, "b.png", "gray", 0},
        {OLK_IMAGE_PNG, OLK_COLOUR_GRAY, "g.png", "gray", 0},
        {OLK_IMAGE_PNG, OLK_COLOUR_RGB, "c.png", "rgb", 0},
        {OLK_IMAGE_PNG, OLK_COLOUR_RGBX, "a.png", "rgba", 0},
        {OLK_IMAGE_BMP, OLK_COLOUR_BILEVEL, "b.bmp", "gray", 0},
        {OLK_IMAGE_BMP, OLK_COLOUR_GRAY, "g.bmp", "gray", 0},
        {OLK_IMAGE_BMP, OLK_COLOUR_RGB, "c.bmp", "rgb", 0},
        {OLK_IMAGE_TIFF, OLK_COLOUR_GRAY, "g.tif", "gray", 0},
        {OLK_IMAGE_TIFF, OLK_COLOUR_RGB, "c.tif", "rgb", 0},
        {OLK_IMAGE_TIFF, OLK_COLOUR_CMYK, "k.tif", "cmyk", 0},
        {OLK_IMAGE_JPEG, OLK_COLOUR_GRAY, "g.jpg", "gray", 4},
        {OLK_IMAGE_JPEG, OLK_COLOUR_RGB, "c.jpg", "rgb", 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(c.name);
        OLKImageStream* s = olkImageStreamCreate(c.format, path.c_str());
        ASSERT_NE(s, nullptr);
        // Quality 100 keeps the JPEG loss within those tolerances. It is set before beginImage,
        // and on the lossless streams too.
        olkImageStreamSetQuality(s, 100);
        EXPECT_EQ(writePattern(s, c.colour), 0) << olkGetErrorMessage();
        olkImageStreamClose(s);
        ASSERT_TRUE(olkFileExists(path.c_str()));
        // Only the "rgba" dump carries the fourth sample, so it alone asks patternDump to keep it.
        std::string expected = patternDump(c.colour, std::string(c.dump) == "rgba");
        EXPECT_LE(maxAbsDiff(dump(path, c.dump), expected), c.tolerance);
    }
}

TEST_F(ImageStreams, BmpFileLayout)
{
    // Width 1 in RGB: three row bytes and one pad byte; 72 dpi is 2834 pixels a metre.
    std::string path = dir.file("one.bmp");
    OLKImageStream* s = olkImageStreamCreate(OLK_IMAGE_BMP, path.c_str());
    ASSERT_EQ(s->beginImage(s, 1, 5, 72, nullptr, nullptr, OLK_COLOUR_RGB), 0);
    // The first row handed over is the bottom one and comes first in the file, so the bytes at
    // offset 54 belong to y = 0.
    for (int y = 0; y < 5; ++y) {
        uint8_t rgb[3] = {10, 20, static_cast<uint8_t>(30 + y)};
        ASSERT_EQ(s->writeRow(s, rgb), 0);
        EXPECT_EQ(rgb[0], 30 + y); // the caller's row is turned into B G R
    }
    olkImageStreamClose(s);
    std::string b = readFile(path);
    // 54 is the 14-byte file header plus the 40-byte info header; an RGB file has no palette
    // between them and the pixels.
    ASSERT_EQ(b.size(), 54u + 4 * 5);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(le32(b, 2), 54u + 20);
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), 1u);
    EXPECT_EQ(le32(b, 22), 5u);
    // The bit depth is a 16-bit field, so the mask drops the compression field that shares these
    // four bytes.
    EXPECT_EQ(le32(b, 28) & 0xFFFF, 24u);
    EXPECT_EQ(le32(b, 34), 20u);
    EXPECT_EQ(le32(b, 38), 2834u);
    EXPECT_EQ(le32(b, 42), 2834u);
    EXPECT_EQ(le32(b, 46), 0u);
    // Blue 30, green 20, red 10, then the pad byte. The explicit length keeps the zero byte, at
    // which a plain C string would end.
    EXPECT_EQ(b.substr(54, 4), std::string("\x1e\x14\x0a\x00", 4));

    // Gray: 256 palette entries i, i, i, 0; bilevel: black then white.
    for (int colour : {OLK_COLOUR_GRAY, OLK_COLOUR_BILEVEL}) {
        s = olkImageStreamCreate(OLK_IMAGE_BMP, path.c_str());
        ASSERT_EQ(writePattern(s, colour), 0);
        olkImageStreamClose(s);
        b = readFile(path);
        uint32_t colours = colour == OLK_COLOUR_GRAY ? 256 : 2;
        EXPECT_EQ(le32(b, 46), colours);
        // The palette pushes the pixels back by four bytes an entry: to 54 + 1024 = 1078 for gray
        // and to 54 + 8 = 62 for bilevel.
        EXPECT_EQ(le32(b, 10), 54 + 4 * colours);
        if (colour == OLK_COLOUR_GRAY)
            EXPECT_EQ(b.substr(54 + 4 * 200, 4), std::string("\xc8\xc8\xc8\x00", 4));
        else
            EXPECT_EQ(b.substr(54, 8), std::string("\0\0\0\0\xff\xff\xff\xff", 8));
    }

    // A palette set by the caller: 16 entries, blue green red.
    FILE* f = std::fopen(dir.file("pal.bmp").c_str(), "wb");
    OLKBMPInfo* info = olkBMPInfoCreate(f, 4, 1, 96, 4, 1);
    ASSERT_NE(info, nullptr);
    const uint8_t rgb[6] = {1, 2, 3, 4, 5, 6};
    // The palette goes in before the header is written. Two colours are given, yet the count
    // becomes 16, the full range of 4 bits.
    EXPECT_EQ(olkBMPSetPalette(info, 2, rgb), 0);
    EXPECT_EQ(info->coloursUsed, 16u);
    EXPECT_EQ(olkBMPWriteHeader(info), 0);
    // Freeing the info leaves the FILE open, so the caller closes it afterwards.
    olkBMPInfoFree(info);
    std::fclose(f);
    b = readFile(dir.file("pal.bmp"));
    // The caller's 1, 2, 3 is stored as 3, 2, 1, 0, so the palette is reordered like the pixel
    // rows.
    EXPECT_EQ(b.substr(54, 8), std::string("\x03\x02\x01\x00\x06\x05\x04\x00", 8));
    EXPECT_EQ(le32(b, 38), 3779u); // 96 dpi
    // No header is written from this info or the next, so they are made without a file.
    OLKBMPInfo* rgbInfo = olkBMPInfoCreate(nullptr, 4, 1, 96, 8, 3);
    EXPECT_EQ(olkBMPSetPalette(rgbInfo, 2, rgb), 0); // 8 bits per channel takes a palette
    olkBMPInfoFree(rgbInfo);
    OLKBMPInfo* oneBit = olkBMPInfoCreate(nullptr, 4, 1, 96, 1, 1);
    // One bit a pixel refuses a caller's palette with code 14.
    EXPECT_EQ(olkBMPSetPalette(oneBit, 2, rgb), 14);
    olkBMPInfoFree(oneBit);
}

TEST_F(ImageStreams, PngCarriesResolutionAndTexts)
{
    std::string path = dir.file("t.png");
    OLKImageStream* s = olkImageStreamCreate(OLK_IMAGE_PNG, path.c_str());
    ASSERT_EQ(writePattern(s, OLK_COLOUR_RGB, 72, "(c) Someone", "made in a test"), 0);
    olkImageStreamClose(s);
    std::string b = readFile(path);
    // The search finds the chunk's type, and its data starts four bytes later: two 4-byte
    // densities, then the unit byte at offset 12.
    size_t phys = b.find("pHYs");
    ASSERT_NE(phys, std::string::npos);
    EXPECT_EQ(be32(b, phys + 4), 2834u);
    EXPECT_EQ(be32(b, phys + 8), 2834u);
    EXPECT_EQ(b[phys + 12], 1); // metre
    // The lengths count the null between keyword and text: 4 + 7 + 1 + 14 = 26 here and 4 + 9 + 1
    // + 11 = 25 below.
    EXPECT_NE(b.find(std::string("tEXtComment\0made in a test", 26)), std::string::npos);
    EXPECT_NE(b.find(std::string("tEXtCopyright\0(c) Someone", 25)), std::string::npos);
    if (haveImageMagick()) {
        std::string info = identify(path);
        // ImageMagick reports the density per centimetre, so 2834 a metre reads as 28.34.
        EXPECT_NE(info.find("Resolution: 28.34x28.34"), std::string::npos) << info;
        EXPECT_NE(info.find("made in a test"), std::string::npos);
    }
}

TEST_F(ImageStreams, TiffPagesTagsAndBilevelInversion)
{
    std::string path = dir.file("p.tif");
    OLKImageStream* s = olkImageStreamCreate(OLK_IMAGE_TIFF, path.c_str());
    // Inversion must be set before the rows are written. Set bits stand for white in the pattern,
    // and once inverted white is 0, which agrees with the MINISWHITE tag expected below.
    olkImageStreamSetInvertBilevel(s);
    EXPECT_EQ(writePattern(s, OLK_COLOUR_BILEVEL, 150), 0) << olkGetErrorMessage();
    // Each beginImage on the open stream starts another page, so three calls give three
    // directories, each with its own colour format and texts.
    EXPECT_EQ(writePattern(s, OLK_COLOUR_RGBX, 150, "owner", "note"), 0) << olkGetErrorMessage();
    EXPECT_EQ(writePattern(s, OLK_COLOUR_CMYK, 150), 0) << olkGetErrorMessage();
    olkImageStreamClose(s);

    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    EXPECT_EQ(TIFFNumberOfDirectories(tif), 3u);
    struct {
        uint16_t bits, samples, photometric, compression;
        const char* description;
    } expected[] = {{1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, " "},
        {8, 4, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS, "note owner"},
        {8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_PACKBITS, " "}};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        ASSERT_TRUE(TIFFSetDirectory(tif, static_cast<tdir_t>(d)));
        // The values start at zero, so a tag that is missing from the file fails the comparisons
        // instead of passing on leftover memory.
        uint16_t bits = 0, samples = 0, photometric = 0, compression = 0, unit = 0, extra = 0;
        uint16_t* extraValues = nullptr;
        float xres = 0;
        char* description = nullptr;
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description);
        EXPECT_EQ(bits, expected[d].bits);
        EXPECT_EQ(samples, expected[d].samples);
        EXPECT_EQ(photometric, expected[d].photometric);
        EXPECT_EQ(compression, expected[d].compression);
        EXPECT_FLOAT_EQ(xres, 150.0f);
        EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit)); // the default unit, the inch
        // The fourth RGBX sample is not declared as an extra sample, although the page has four
        // samples a pixel.
        EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraValues));
        ASSERT_NE(description, nullptr);
        EXPECT_STREQ(description, expected[d].description);
        if (d == 2) {
            uint16_t inkset = 0;
            EXPECT_TRUE(TIFFGetField(tif, TIFFTAG_INKSET, &inkset));
            EXPECT_EQ(inkset, INKSET_CMYK);
        }
        if (d == 0) {
            // The 33-pixel rows were inverted whole, pad bits included.
            std::vector<uint8_t> row(static_cast<size_t>(TIFFScanlineSize(tif)));
            ASSERT_EQ(row.size(), 5u);
            // Group 4 rows are read in order.
            EXPECT_EQ(TIFFReadScanline(tif, row.data(), 0, 0), 1);
            // Row 1 replaces row 0 in the buffer, so the comparison uses pattern row 1. Its first
            // byte, 0x24, must come back as 0xDB.
            EXPECT_EQ(TIFFReadScanline(tif, row.data(), 1, 0), 1);
            std::vector<uint8_t> original = patternRow(OLK_COLOUR_BILEVEL, 1);
            // Only the top bit of the fifth byte is a pixel; the other seven are padding and are
            // masked out. In row 1 that pixel is set, so it must read back as 0.
            for (size_t i = 0; i < 5; ++i) // the 33rd pixel is the first bit of the fifth byte
                EXPECT_EQ(row[i] & (i < 4 ? 0xFF : 0x80),
                    static_cast<uint8_t>(~original[i]) & (i < 4 ? 0xFF : 0x80));
        }
    }
    TIFFClose(tif);
    // The inversion is done in the caller's row, all five bytes of it.
    s = olkImageStreamCreate(OLK_IMAGE_TIFF, dir.file("inv.tif").c_str());
    olkImageStreamSetInvertBilevel(s);
    ASSERT_EQ(s->beginImage(s, 33, 1, 72, nullptr, nullptr, OLK_COLOUR_BILEVEL), 0);
    uint8_t row[5] = {0x00, 0x0F, 0xF0, 0xFF, 0x80};
    EXPECT_EQ(s->writeRow(s, row), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(row), 5), std::string("\xff\xf0\x0f\x00\x7f", 5));
    olkImageStreamClose(s);
    if (haveImageMagick()) {
        // ImageMagick counts pages from 0, so [2] is the third one, the CMYK page.
        std::string info = identify(path + "[2]");
        EXPECT_NE(info.find("Colorspace: CMYK"), std::string::npos) << info;
        EXPECT_NE(info.find("tiff:photometric: separated"), std::string::npos);
    }
}

TEST_F(ImageStreams, JpegDensityCommentsAndCmykRows)
{
    std::string path = dir.file("k.jpg");
    OLKImageStream* s = olkImageStreamCreate(OLK_IMAGE_JPEG, path.c_str());
    // The default quality, which this test keeps; the loss allowed for the rows below is therefore
    // larger than in the test at quality 100.
    EXPECT_EQ(s->quality, 85);
    std::vector<uint8_t> cmyk = patternRow(OLK_COLOUR_CMYK, 0);
    ASSERT_EQ(writePattern(s, OLK_COLOUR_CMYK, 300, "owner", "note"), 0);
    olkImageStreamClose(s);
    std::string b = readFile(path);
    // JFIF density in dots per inch, then the copyright and the comment markers.
    size_t jfif = b.find(std::string("JFIF\0", 5));
    ASSERT_NE(jfif, std::string::npos);
    EXPECT_EQ(b[jfif + 7], 1);
    // The density is big-endian: 300 is stored as 0x01 0x2C, and 1 << 8 | 44 gives it back.
    EXPECT_EQ(static_cast<uint8_t>(b[jfif + 8]) << 8 | static_cast<uint8_t>(b[jfif + 9]), 300);
    size_t first = b.find("\xff\xfe");
    ASSERT_NE(first, std::string::npos);
    // The text starts four bytes in, after the two marker bytes and a two-byte length.
    EXPECT_EQ(b.substr(first + 4, 5), "owner");
    // Starting two bytes on steps over the first marker, which the search would otherwise find
    // again.
    size_t second = b.find("\xff\xfe", first + 2);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(b.substr(second + 4, 4), "note");
    if (haveImageMagick()) {
        std::string info = identify(path);
        EXPECT_NE(info.find("Colorspace: sRGB"), std::string::npos) << info;
        EXPECT_NE(info.find("Resolution: 300x300"), std::string::npos);
        // The CMYK rows became RGB by the colour conversion.
        std::vector<uint8_t> rgb(3 * kWidth);
        // The count is in CMYK bytes: 33 * 4 = 132 go in and 33 * 3 = 99 come out, the size of the
        // buffer.
        convertCMYKtoRGB(rgb.data(), cmyk.data(), cmyk.size());
        // The dump holds rows top first, so its first 99 bytes are row 0, the row converted above.
        std::string top = dump(path, "rgb").substr(0, rgb.size());
        EXPECT_LE(maxAbsDiff(top, std::string(rgb.begin(), rgb.end())), 24);
    }
}

TEST_F(ImageStreams, RefusedColourFormatsLeaveNoFile)
{
    // BMP and JPEG refuse a colour format with 19, PNG and TIFF with 14.
    struct {
        int format, colour, code;
    } refused[] = {{OLK_IMAGE_BMP, OLK_COLOUR_RGBX, 19}, {OLK_IMAGE_BMP, OLK_COLOUR_CMYK, 19},
        {OLK_IMAGE_BMP, OLK_COLOUR_BILEVEL2, 19}, {OLK_IMAGE_JPEG, OLK_COLOUR_RGBX, 19},
        {OLK_IMAGE_JPEG, OLK_COLOUR_BILEVEL, 19}, {OLK_IMAGE_PNG, OLK_COLOUR_CMYK, 14},
        {OLK_IMAGE_TIFF, 7, 14}};
    for (const auto& r : refused) {
        // Format and colour go into one number, so a failure shows which pair caused it.
        SCOPED_TRACE(r.format * 100 + r.colour);
        std::string path = dir.file("refused");
        OLKImageStream* s = olkImageStreamCreate(r.format, path.c_str());
        EXPECT_EQ(s->beginImage(s, 4, 4, 72, nullptr, nullptr, r.colour), r.code);
        // A stream whose beginImage was refused must still be closed, and the close must not
        // create the file either.
        olkImageStreamClose(s);
        EXPECT_FALSE(olkFileExists(path.c_str()));
    }
    // Sizes beyond the limit are refused as invalid images.
    OLKImageStream* s = olkImageStreamCreate(OLK_IMAGE_BMP, dir.file("big.bmp").c_str());
    // 60000 * 60000 * 3 is 10.8 billion bytes, more than 32 bits can count. RGB is a colour format
    // BMP accepts, so the refusal is about size and the code is 17, not 19.
    EXPECT_EQ(s->beginImage(s, 60000, 60000, 72, nullptr, nullptr, OLK_COLOUR_RGB), 17);
    olkImageStreamClose(s);
    EXPECT_EQ(olkImageCheckSize(0, 10, 1, 8), 17);
    // 46340 squared is 2147395600, just under 2^31 - 1 = 2147483647. Doubling the third argument
    // on the next line passes that limit.
    EXPECT_EQ(olkImageCheckSize(46340, 46340, 1, 8), 0);
    EXPECT_EQ(olkImageCheckSize(46340, 46340, 2, 8), 17);
}

TEST_F(ImageStreams, CodecFailuresEndInErrorCodes)
{
    // libjpeg: finishing with rows missing is a library error; the target
    // keeps its old contents.
    std::string path = dir.write("keep.jpg", "old contents");
    OLKImageStream* s = olkImageStreamCreate(OLK_IMAGE_JPEG, path.c_str());
    // Sixteen rows are announced and only one is written, which leaves the close to fail.
    ASSERT_EQ(s->beginImage(s, 16, 16, 72, nullptr, nullptr, OLK_COLOUR_GRAY), 0);
    std::vector<uint8_t> row(16, 128);
    EXPECT_EQ(s->writeRow(s, row.data()), 0);
    // The close has no result checked here, so the error is cleared first and the 32 read below
    // must come from the close itself.
    olkClearError();
    olkImageStreamClose(s);
    EXPECT_EQ(olkGetError(), 32);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("JPEG Compression Engine : "), std::string::npos);
    EXPECT_EQ(readFile(path), "old contents");

    // libpng: a width beyond its limit fails inside the library.
    s = olkImageStreamCreate(OLK_IMAGE_PNG, dir.file("wide.png").c_str());
    // One pixel above libpng's default width limit of a million. At about 1 MB the gray image
    // passes the size check, so the failure is the library's 22 and not 17.
    EXPECT_EQ(s->beginImage(s, 1000001, 1, 72, nullptr, nullptr, OLK_COLOUR_GRAY), 22);
    EXPECT_EQ(std::string(olkGetErrorMessage()).rfind("PNG engine failed", 0), 0u);
    olkImageStreamClose(s);
    EXPECT_FALSE(olkFileExists(dir.file("wide.png").c_str()));

    // libtiff: the stream's handler turns the size limit into code 68, anything else into 67.
    s = olkImageStreamCreate(OLK_IMAGE_TIFF, dir.file("h.tif").c_str());
    olkImageStreamClose(s);
    TIFFErrorExt(nullptr, "test", "Maximum TIFF file size exceeded");
    EXPECT_EQ(olkGetError(), 68);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("maximum size of 4GB"), std::string::npos);
    // The arguments are formatted into the message, and the module name "test" is left out of it.
    TIFFErrorExt(nullptr, "test", "Something %d", 42);
    EXPECT_EQ(olkGetError(), 67);
    EXPECT_STREQ(olkGetErrorMessage(), "Something 42");

    // Rows without an image under way.
    s = olkImageStreamCreate(OLK_IMAGE_TIFF, dir.file("norow.tif").c_str());
    // No beginImage has been called, so the row must be refused with some non-zero code; which one
    // is left open.
    EXPECT_NE(s->writeRow(s, row.data()), 0);
    olkImageStreamClose(s);
}
