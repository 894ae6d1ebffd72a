// Converting read images into image files: the colour format each output
// format takes, the rows turned into it, and whole files that read back as
// the pixels they came from.
#include "test_image_support.h"

#include "global/core/diag.h"
#include "global/geometry/olkcolor.h"

namespace {

class ImageConvert : public GlobalTest {};

using Bytes = std::vector<uint8_t>;

// A read image as the readers describe one (only what the conversion reads).
OLKImageStream* describe(int fileFormat, int components, int bits, int photometric = 2, int width = 4)
{
    // One static record serves every call, so a pointer from an earlier call shows the newest
    // description. Finish with one before asking for the next.
    static OLKImageStream s;
    // Starting from a fresh value clears the alpha pointer a previous case may have set.
    s = OLKImageStream {};
    s.format = static_cast<uint8_t>(fileFormat);
    s.components = components;
    s.bits = bits;
    s.photometric = photometric;
    s.width = width;
    s.height = 1;
    return &s;
}

TEST_F(ImageConvert, EachOutputFormatTakesAColourFormat)
{
    uint8_t alpha[4] = {};
    // The output decides as much as the input. Alpha is kept for PNG but dropped for BMP, CMYK
    // stays in JPEG and TIFF but becomes RGB in PNG and BMP, and 1-bit gray is widened for JPEG.
    // The photometric value matters in the TIFF rows; the others leave it at 2, even for gray and
    // CMYK.
    struct Case {
        const char* name;
        int fileFormat, components, bits, photometric;
        bool withAlpha;
        int output;
        int colour; // 0: refused with 55
    } cases[] = {
        {"1-bit gray", OLK_IMAGE_PNG, 1, 1, 2, false, OLK_IMAGE_PNG, OLK_COLOUR_BILEVEL},
        {"1-bit gray in JPEG", OLK_IMAGE_PNG, 1, 1, 2, false, OLK_IMAGE_JPEG, OLK_COLOUR_GRAY},
        {"min-is-white bilevel TIFF", OLK_IMAGE_TIFF, 1, 1, 0, false, OLK_IMAGE_BMP, OLK_COLOUR_BILEVEL},
        {"2-bit gray", OLK_IMAGE_PNG, 1, 2, 2, false, OLK_IMAGE_TIFF, OLK_COLOUR_GRAY},
        {"gray with alpha in PNG", OLK_IMAGE_PNG, 1, 8, 2, true, OLK_IMAGE_PNG, OLK_COLOUR_RGBX},
        {"gray with alpha in BMP", OLK_IMAGE_PNG, 1, 8, 2, true, OLK_IMAGE_BMP, OLK_COLOUR_GRAY},
        {"RGB with alpha in PNG", OLK_IMAGE_PNG, 3, 8, 2, true, OLK_IMAGE_PNG, OLK_COLOUR_RGBX},
        {"RGB in JPEG", OLK_IMAGE_BMP, 3, 8, 2, false, OLK_IMAGE_JPEG, OLK_COLOUR_RGB},
        {"CMYK in JPEG", OLK_IMAGE_JPEG, 4, 8, 2, false, OLK_IMAGE_JPEG, OLK_COLOUR_CMYK},
        {"separated TIFF in TIFF", OLK_IMAGE_TIFF, 4, 8, 5, false, OLK_IMAGE_TIFF, OLK_COLOUR_CMYK},
        {"CMYK in PNG", OLK_IMAGE_JPEG, 4, 8, 2, false, OLK_IMAGE_PNG, OLK_COLOUR_RGB},
        {"CMYK in BMP", OLK_IMAGE_JPEG, 4, 8, 2, false, OLK_IMAGE_BMP, OLK_COLOUR_RGB},
        {"16-bit RGB", OLK_IMAGE_PNG, 3, 16, 2, false, OLK_IMAGE_PNG, 0},
        {"3-bit gray", OLK_IMAGE_TIFF, 1, 3, 1, false, OLK_IMAGE_PNG, 0},
        {"two components", OLK_IMAGE_PNG, 2, 8, 2, false, OLK_IMAGE_PNG, 0},
        {"palette TIFF", OLK_IMAGE_TIFF, 1, 8, 3, false, OLK_IMAGE_PNG, 0},
        {"mask TIFF", OLK_IMAGE_TIFF, 1, 1, 4, false, OLK_IMAGE_PNG, 0},
        {"Lab TIFF", OLK_IMAGE_TIFF, 3, 8, 8, false, OLK_IMAGE_PNG, 0},
    };
    for (const Case& c : cases) {
        OLKImageStream* in = describe(c.fileFormat, c.components, c.bits, c.photometric);
        // Set after describe(), which clears the field.
        in->alpha = c.withAlpha ? alpha : nullptr;
        // Without this the code left by a refused row would fail the next accepted one, which
        // expects 0.
        olkClearError();
        EXPECT_EQ(olkImageOutputColour(in, c.output), c.colour) << c.name;
        EXPECT_EQ(olkGetError(), c.colour ? 0 : OLK_E_IMAGE_COLOUR_SPACE) << c.name;
    }
}

TEST_F(ImageConvert, RowsTakeTheOutputColourFormat)
{
    uint8_t cmyk[8] = {0, 0, 0, 0, 10, 200, 30, 40};
    uint8_t rgb[6];
    // The expected RGB comes from the library's own conversion, so the "CMYK made RGB" row checks
    // that both agree, not the colour formula itself.
    convertCMYKtoRGB(rgb, cmyk, sizeof cmyk);
    struct Case {
        const char* name;
        OLKImageStream* in;
        int colour;
        Bytes samples, alpha, expected;
    };
    // Each case is made when it runs: describe() hands out one record.
    auto run = [](const Case& c) {
        // Four bytes a pixel fit the widest format, RGBX, with four to spare. The 0xee filling
        // makes a byte that was never written show up as a mismatch.
        Bytes out(4 * static_cast<size_t>(c.in->width) + 4, 0xee);
        olkImageConvertRow(c.in, c.colour, c.samples.data(), c.alpha.empty() ? nullptr : c.alpha.data(), out.data());
        // Cut to the expected length, so what lies beyond the row's own bytes is not compared.
        out.resize(c.expected.size());
        EXPECT_EQ(out, c.expected) << c.name;
    };
    // 0x1b is 00 01 10 11 in bits, the values 0 to 3, and each is multiplied by 85 to reach 255 at
    // the top.
    run({"2-bit gray scaled to 8 bits", describe(OLK_IMAGE_PNG, 1, 2), OLK_COLOUR_GRAY, {0x1b}, {}, {0, 85, 170, 255}});
    // 0x0f holds the pixels 0 and 15, which scale to 0 and 255 and are then turned round.
    run({"4-bit gray of a min-is-white TIFF turned round", describe(OLK_IMAGE_TIFF, 1, 4, 0, 2), OLK_COLOUR_GRAY,
        {0x0f}, {}, {255, 0}});
    // Whole bytes are inverted: 0x40 becomes 0xbf, including the six padding bits after the tenth
    // pixel.
    run({"bilevel of a min-is-white TIFF turned round", describe(OLK_IMAGE_TIFF, 1, 1, 0, 10), OLK_COLOUR_BILEVEL,
        {0xf0, 0x40}, {}, {0x0f, 0xbf}});
    run({"bilevel as it is", describe(OLK_IMAGE_PNG, 1, 1, 2, 10), OLK_COLOUR_BILEVEL, {0xf0, 0x40}, {},
        {0xf0, 0x40}});
    run({"1-bit gray for JPEG", describe(OLK_IMAGE_PNG, 1, 1, 2, 3), OLK_COLOUR_GRAY, {0xa0}, {}, {255, 0, 255}});
    // The gray value fills the three colour bytes and the alpha goes into the fourth.
    run({"gray with alpha", describe(OLK_IMAGE_PNG, 1, 8, 2, 2), OLK_COLOUR_RGBX, {10, 20}, {1, 2},
        {10, 10, 10, 1, 20, 20, 20, 2}});
    run({"RGB with alpha", describe(OLK_IMAGE_PNG, 3, 8, 2, 2), OLK_COLOUR_RGBX, {1, 2, 3, 4, 5, 6}, {7, 8},
        {1, 2, 3, 7, 4, 5, 6, 8}});
    run({"RGB as it is", describe(OLK_IMAGE_BMP, 3, 8, 2, 2), OLK_COLOUR_RGB, {1, 2, 3, 4, 5, 6}, {},
        {1, 2, 3, 4, 5, 6}});
    run({"CMYK made RGB", describe(OLK_IMAGE_JPEG, 4, 8, 2, 2), OLK_COLOUR_RGB, Bytes(cmyk, cmyk + 8), {},
        Bytes(rgb, rgb + 6)});
    run({"CMYK as it is", describe(OLK_IMAGE_JPEG, 4, 8, 2, 2), OLK_COLOUR_CMYK, Bytes(cmyk, cmyk + 8), {},
        Bytes(cmyk, cmyk + 8)});
}

// The samples and alpha plane of an image file as the readers give them.
struct Read {
    int width = 0, height = 0, components = 0, bits = 0;
    std::string samples, alpha;
};

Read readBack(const std::string& path)
{
    Read r;
    Opened o;
    // A file that does not open gives an empty Read with zero sizes, which the callers' checks
    // then report.
    if (!openImage(path, o))
        return r;
    OLKImageStream* s = o.stream;
    r.width = s->width;
    r.height = s->height;
    r.components = s->components;
    r.bits = s->bits;
    if (s->alpha)
        r.alpha.assign(reinterpret_cast<const char*>(s->alpha), static_cast<size_t>(s->width) * s->height);
    std::string raw = path + ".raw";
    // If writing fails, samples stays empty and the later comparison fails.
    if (olkImageWriteDataToFile(s, raw.c_str()) == 0)
        r.samples = readFile(raw);
    // Bits after a row's last pixel are no samples: compared as 0.
    size_t rowBits = static_cast<size_t>(r.width) * r.components * r.bits;
    // Ten 1-bit pixels take two bytes, and 10 % 8 is 2. The mask 0xff00 >> 2 is 0x3fc0, whose low
    // byte 0xc0 keeps the two real pixels of the last byte.
    if (rowBits % 8)
        for (size_t end = (rowBits + 7) / 8; end <= r.samples.size(); end += (rowBits + 7) / 8)
            r.samples[end - 1] = static_cast<char>(r.samples[end - 1] & (0xff00 >> (rowBits % 8)));
    return r;
}

// Writes an image through a stream of the path's format (rows top first).
void writeImage(int format, const std::string& path, int colour, int width, const std::vector<Bytes>& rows,
    bool minIsWhite = false)
{
    OLKImageStream* s = olkImageStreamCreate(format, path.c_str());
    // The ASSERT macros return from the function on failure, which is why this helper returns
    // void.
    ASSERT_NE(s, nullptr);
    if (minIsWhite)
        olkImageStreamSetInvertBilevel(s);
    int height = static_cast<int>(rows.size());
    ASSERT_EQ(s->beginImage(s, width, height, 150, nullptr, nullptr, colour), 0);
    for (int y = 0; y < height; ++y) {
        // BMP takes its rows bottom first, so of two rows y 0 passes the second one. Callers list
        // rows from the top in either case.
        Bytes row = rows[static_cast<size_t>(format == OLK_IMAGE_BMP ? height - 1 - y : y)];
        // The row is a copy with eight zero bytes after it, so a writer may change it or read
        // slightly past the last pixel.
        row.resize(row.size() + 8);
        ASSERT_EQ(s->writeRow(s, row.data()), 0);
    }
    olkImageStreamClose(s);
}

TEST_F(ImageConvert, ConvertedFilesReadBackAsTheirSource)
{
    TempDir dir;
    // RGB with alpha, three pixels by two rows, rows told apart.
    std::string rgba = dir.file("rgba.png");
    writeImage(OLK_IMAGE_PNG, rgba, OLK_COLOUR_RGBX, 3,
        {{10, 20, 30, 255, 40, 50, 60, 128, 70, 80, 90, 0}, {200, 0, 0, 9, 0, 200, 0, 99, 0, 0, 200, 199}});
    Read source = readBack(rgba);
    // The fourth byte is split off when read back: three components remain, and the alpha plane
    // has one byte for each of the 3 x 2 pixels.
    ASSERT_EQ(source.components, 3);
    ASSERT_EQ(source.alpha.size(), 6u);
    // Bilevel, ten pixels a row (the last byte padded), written min-is-white.
    std::string bilevel = dir.file("bilevel.tif");
    writeImage(OLK_IMAGE_TIFF, bilevel, OLK_COLOUR_BILEVEL, 10, {{0xf0, 0x40}, {0x0f, 0x80}}, true);
    Read bits = readBack(bilevel);
    ASSERT_EQ(bits.bits, 1);
    std::string inverted = bits.samples;
    // Odd indexes are the second bytes of the two-byte rows, where only the top two bits are
    // pixels. A byte 0x40 there becomes 0xbf and, masked, 0x80.
    for (size_t i = 0; i < inverted.size(); i++)
        inverted[i] = static_cast<char>(~inverted[i] & (i % 2 ? 0xc0 : 0xff)); // padding compares as 0

    // Alpha must survive only in PNG. The min-is-white source keeps its samples in TIFF, while PNG
    // and BMP must hold the inverted ones.
    struct Case {
        const char* name;
        std::string from;
        int format;
        const char* extension;
        std::string samples, alpha; // what the converted file reads back as
    } cases[] = {
        {"RGB with alpha to PNG", rgba, OLK_IMAGE_PNG, "png", source.samples, source.alpha},
        {"RGB with alpha to TIFF", rgba, OLK_IMAGE_TIFF, "tif", source.samples, ""},
        {"RGB with alpha to BMP", rgba, OLK_IMAGE_BMP, "bmp", source.samples, ""},
        {"min-is-white bilevel to TIFF", bilevel, OLK_IMAGE_TIFF, "tif", bits.samples, ""},
        {"min-is-white bilevel to PNG", bilevel, OLK_IMAGE_PNG, "png", inverted, ""},
        {"min-is-white bilevel to BMP", bilevel, OLK_IMAGE_BMP, "bmp", inverted, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened in;
        ASSERT_TRUE(openImage(c.from, in));
        // Rows with the same extension overwrite each other's file, so their order decides what is
        // left after the loop.
        std::string out = dir.file(std::string("out.") + c.extension);
        ASSERT_EQ(olkImageConvert(in.stream, c.format, out.c_str()), 0) << olkGetErrorMessage();
        Read back = readBack(out);
        EXPECT_EQ(back.width, in.stream->width);
        EXPECT_EQ(back.height, in.stream->height);
        EXPECT_EQ(back.samples, c.samples);
        EXPECT_EQ(back.alpha, c.alpha);
    }

    // The PNG reader zeroes the bits after a row's last pixel (libpng leaves
    // them as they were in its row buffer).
    {
        Opened png;
        // This is the bilevel conversion, the last row to write out.png. The check for 1 bit fails
        // if the table order changes that.
        ASSERT_TRUE(openImage(dir.file("out.png"), png));
        ASSERT_EQ(png.stream->bits, 1);
        std::string raw = dir.file("png.raw");
        ASSERT_EQ(olkImageWriteDataToFile(png.stream, raw.c_str()), 0);
        // Read directly and not through readBack(), which would clear the padding itself and hide
        // an error.
        std::string rows = readFile(raw);
        ASSERT_EQ(rows.size(), 4u);
        // Each row has two bytes, so bytes 1 and 3 end the rows, and 0x3f covers their six padding
        // bits.
        EXPECT_EQ(rows[1] & 0x3f, 0);
        EXPECT_EQ(rows[3] & 0x3f, 0);
    }

    // A JPEG keeps the size; the samples are near (lossy coding).
    Opened in;
    ASSERT_TRUE(openImage(rgba, in));
    std::string jpeg = dir.file("out.jpg");
    ASSERT_EQ(olkImageConvert(in.stream, OLK_IMAGE_JPEG, jpeg.c_str()), 0) << olkGetErrorMessage();
    Read back = readBack(jpeg);
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.components, 3);

    // What no stream takes leaves no file.
    Opened again;
    ASSERT_TRUE(openImage(rgba, again));
    // The file itself has 8 bits; changing the open stream's field is enough to have the colour
    // format refused.
    again.stream->bits = 16;
    std::string refused = dir.file("refused.png");
    EXPECT_EQ(olkImageConvert(again.stream, OLK_IMAGE_PNG, refused.c_str()), OLK_E_IMAGE_COLOUR_SPACE);
    // Passes only if nothing exists under that name, so a refusal must not leave an empty or
    // partial file behind.
    EXPECT_NE(access(refused.c_str(), F_OK), 0);
}

} // namespace
