// TIFF to PDF conversion: the PDF of a set of generated TIFF files passes
// qpdf's check and renders like the reference converter's (libtiff-tools'
// tiff2pdf); the structure of what is written for the cases that decide it.
#include "test_image_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/image/olkimage.h"
#include "global/image/tifftopdf.h"

#include <jpeglib.h>
#include <tiffio.h>

#include <clocale>
#include <functional>
#include <map>

namespace {

// Writes a one-directory TIFF of the given layout; fill gives the byte i of
// the uncompressed image data.
struct TiffSpec {
    uint32_t width = 16, length = 8;
    uint16_t bits = 8, samples = 1, photometric = PHOTOMETRIC_MINISBLACK;
    uint16_t compression = COMPRESSION_NONE;
    uint32_t rowsPerStrip = 0; // 0: all rows in one strip
    // Called after the standard fields are set and before the first row is written, so it can add
    // tags or replace any of those fields. When empty it is skipped.
    std::function<void(TIFF*)> tags;
};

// Returns false when the file cannot be created or a row is refused. In the second case the file
// is still closed, and what was written stays on disk.
bool writeTiff(const std::string& path, const TiffSpec& spec)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.length);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip ? spec.rowsPerStrip : spec.length);
    if (spec.tags)
        spec.tags(tif);
    // Rounded up to whole bytes: 16 one-bit samples take 2 bytes, 40 RGB pixels of 8 bits take
    // 120.
    size_t rowBytes = (static_cast<size_t>(spec.width) * spec.samples * spec.bits + 7) / 8;
    std::vector<uint8_t> row(rowBytes);
    bool ok = true;
    for (uint32_t y = 0; y < spec.length && ok; ++y) {
        // A fixed pattern that differs between rows and columns, so rows or bytes in the wrong
        // place change the result. Row 1, byte 0 gives 37 ^ 0xA5 = 0x80; row 0, byte 1 gives 11 ^
        // 0x5A = 0x51.
        for (size_t i = 0; i < rowBytes; ++i)
            row[i] = static_cast<uint8_t>((y * 37 + i * 11) ^ (i % 3 ? 0x5A : 0xA5));
        // A negative result ends the loop through its condition, so that TIFFClose is still
        // reached.
        ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The bytes of the first stream after a marker text in a PDF.
std::string streamAfter(const std::string& pdf, const std::string& marker)
{
    // Any text that comes before the stream in the same object works as the marker, as the search
    // simply runs forward from it. An empty result stands for a missing marker or stream as well
    // as for an empty stream.
    size_t at = pdf.find(marker);
    if (at == std::string::npos)
        return "";
    size_t start = pdf.find("stream\r\n", at);
    size_t end = pdf.find("\rendstream", start);
    // A failed search for the start makes the search for the end fail too, so both positions are
    // known to be good before the subtraction below.
    if (start == std::string::npos || end == std::string::npos)
        return "";
    // The 8 skipped bytes are "stream" with its CR LF. The CR before "endstream" belongs to the
    // PDF syntax and is left out, so the result can be compared byte for byte.
    return pdf.substr(start + 8, end - start - 8);
}

class TiffToPdf : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        ASSERT_FALSE(dir.path().empty());
    }
    // Converts to a file beside the input (a.tif gives a.tif.pdf) and returns the PDF's bytes. A
    // failure is recorded with EXPECT, since ASSERT cannot be used in a function that returns a
    // value; the caller goes on and its own checks then fail as well.
    std::string convert(const std::string& tiff)
    {
        std::string pdf = tiff + ".pdf";
        EXPECT_EQ(tiffToPDF(tiff.c_str(), pdf.c_str()), 0) << olkGetErrorMessage();
        return readFile(pdf);
    }
    TempDir dir;
};

// Which file tiff2pdf is given: the input itself, its copy by tiffcp without compression, or
// ImageMagick's copy with the alpha turned off. Our converter gets the input itself in all three
// cases.
enum Reference { kDirect, kUncompressed, kAlphaOff };

// The steps are command lines run in order; the last one has to leave the file to convert at {in}.
struct AcceptanceCase {
    const char* name;
    std::vector<std::vector<std::string>> steps; // {base}, {tall}, {in} and {tmp} are replaced
    Reference reference;
};

} // namespace

// The reference converter mishandles some files (JPEG data, an alpha sample,
// predicted Deflate tiles); for those it converts an equivalent file instead:
// the input decompressed by tiffcp, or ImageMagick's copy without the alpha.
TEST_F(TiffToPdf, RendersLikeTheReferenceConverter)
{
    for (const char* tool : {"convert", "tiffcp", "tiffset", "tiff2pdf", "qpdf", "pdftoppm"})
        QUARN_NEED_PROGRAM(tool);
    // Fixed seeds keep the pictures the same from run to run. The tall one has 100 rows, so strips
    // of 16 rows make seven strips, the last with 4 rows.
    std::string base = dir.file("base.png"), tall = dir.file("tall.png");
    ASSERT_EQ(runTool({"convert", "-seed", "7", "-size", "72x40", "plasma:fractal", "-depth", "8", base}), 0);
    ASSERT_EQ(
        runTool({"convert", "-seed", "8", "-size", "72x100", "plasma:fractal", "-depth", "8", tall}), 0);
    // At 72 dots per inch a pixel is one PDF point, so the pages rendered at 72 below have one
    // output pixel for each image pixel and no scaling blurs the comparison.
    const std::vector<std::string> dpi = {"-units", "PixelsPerInch", "-density", "72"};
    // Builds a single convert step. The options come after the source and the density, so they act
    // on the picture already read, and {in} stays a placeholder until the case is run.
    auto im = [&](const char* source, std::vector<std::string> options) {
        std::vector<std::string> step = {"convert", source};
        step.insert(step.end(), dpi.begin(), dpi.end());
        step.insert(step.end(), options.begin(), options.end());
        step.push_back("{in}");
        return std::vector<std::vector<std::string>> {step};
    };
    // Builds two steps joined by {tmp}: convert writes a plain TIFF, then tiffcp rewrites it with
    // the strip height, tile size, fill order or JPEG coding that the case is about.
    auto imThen = [&](const char* source, std::vector<std::string> options, std::vector<std::string> tiffcp) {
        std::vector<std::string> step = {"convert", source};
        step.insert(step.end(), dpi.begin(), dpi.end());
        step.insert(step.end(), options.begin(), options.end());
        step.push_back("{tmp}");
        tiffcp.insert(tiffcp.begin(), "tiffcp");
        tiffcp.push_back("{tmp}");
        tiffcp.push_back("{in}");
        return std::vector<std::vector<std::string>> {step, tiffcp};
    };
    // Uses a gradient as the opacity of the picture. Its size is that of the base picture, so
    // cases with alpha start from {base}.
    const std::vector<std::string> alpha
        = {"-size", "72x40", "gradient:", "-alpha", "off", "-compose", "CopyOpacity", "-composite"};
    // Joins two option lists. The first is taken by value, so the shared alpha list is not
    // changed.
    auto with = [](std::vector<std::string> a, std::vector<std::string> b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The sizes are chosen for their edges. Tiles of 32x32 over 72x40 give 3 x 2 tiles, with 8
    // useful columns in the right ones and 8 useful rows in the bottom ones. Asking for 1000 rows
    // per strip puts all 40 rows in one strip. The multi-page case has pages of different heights,
    // so a size carried over from the first page would show.
    const AcceptanceCase cases[] = {
        {"rgb uncompressed", im("{base}", {"-compress", "none"}), kDirect},
        {"gray lzw predictor",
            im("{base}", {"-colorspace", "gray", "-compress", "lzw", "-define", "tiff:predictor=2"}),
            kDirect},
        {"gray 4 bits", im("{base}", {"-colorspace", "gray", "-depth", "4", "-compress", "none"}), kDirect},
        {"palette 4 bits", im("{base}", {"-colors", "16", "-type", "Palette", "-compress", "lzw"}), kDirect},
        {"palette 8 bits",
            im("{tall}", {"-colors", "200", "-type", "Palette", "-depth", "8", "-compress", "lzw"}), kDirect},
        {"rgba deflate", im("{base}", with(alpha, {"-compress", "zip"})), kAlphaOff},
        {"gray and alpha", im("{base}", with({"-colorspace", "gray"}, with(alpha, {"-compress", "lzw"}))),
            kAlphaOff},
        {"cmyk lzw", im("{base}", {"-colorspace", "CMYK", "-compress", "lzw"}), kDirect},
        {"planar", im("{base}", {"-interlace", "plane", "-compress", "lzw"}), kDirect},
        {"lab", im("{base}", {"-colorspace", "Lab", "-compress", "none"}), kDirect},
        {"deflate predictor one strip",
            im("{base}",
                {"-compress", "zip", "-define", "tiff:predictor=2", "-define", "tiff:rows-per-strip=1000"}),
            kDirect},
        {"tiled with edge tiles", im("{base}", {"-define", "tiff:tile-geometry=32x32", "-compress", "zip"}),
            kUncompressed},
        {"tiled deflate predictor",
            im("{base}",
                {"-define", "tiff:tile-geometry=16x16", "-compress", "zip", "-define", "tiff:predictor=2"}),
            kUncompressed},
        {"tiled and turned",
            im("{base}", {"-define", "tiff:tile-geometry=32x16", "-orient", "RightTop", "-compress", "zip"}),
            kUncompressed},
        {"group 4 one strip", im("{tall}", {"-threshold", "50%", "-depth", "1", "-compress", "group4"}),
            kDirect},
        {"group 4 strips", imThen("{tall}", {"-threshold", "50%", "-depth", "1"}, {"-c", "g4", "-r", "16"}),
            kDirect},
        {"group 4 lsb fill order",
            imThen("{tall}", {"-threshold", "50%", "-depth", "1"}, {"-c", "g4", "-f", "lsb2msb"}), kDirect},
        {"bilevel min-is-black lzw", im("{tall}", {"-threshold", "50%", "-depth", "1", "-compress", "lzw"}),
            kDirect},
        {"bilevel min-is-white lzw",
            im("{tall}",
                {"-threshold", "50%", "-depth", "1", "-compress", "lzw", "-define",
                    "quantum:polarity=min-is-white"}),
            kDirect},
        {"multi-page",
            {{"convert", "{base}", "{tall}", "-units", "PixelsPerInch", "-density", "72", "-compress", "lzw",
                "{in}"}},
            kDirect},
        {"orientation 2", im("{base}", {"-orient", "TopRight", "-compress", "lzw"}), kDirect},
        {"orientation 3", im("{base}", {"-orient", "BottomRight", "-compress", "lzw"}), kDirect},
        {"orientation 6", im("{base}", {"-orient", "RightTop", "-compress", "lzw"}), kDirect},
        {"orientation 8", im("{base}", {"-orient", "LeftBottom", "-compress", "lzw"}), kDirect},
        {"jpeg rgb", im("{base}", {"-compress", "jpeg"}), kUncompressed},
        {"jpeg gray", im("{base}", {"-colorspace", "gray", "-compress", "jpeg"}), kUncompressed},
        {"jpeg ycbcr strips", imThen("{tall}", {"-compress", "none"}, {"-c", "jpeg", "-r", "16"}),
            kUncompressed},
        {"jpeg ycbcr tiles",
            imThen("{base}", {"-compress", "none"}, {"-c", "jpeg", "-t", "-w", "32", "-l", "32"}),
            kUncompressed},
    };
    // Numbers the cases so that each has its own file prefix. The page loop below stops at the
    // first missing file, so pages left by an earlier case under the same name would be taken for
    // this one's.
    int index = 0;
    for (const AcceptanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string prefix = dir.file("c" + std::to_string(index++));
        std::string in = prefix + ".tif", tmp = prefix + "-tmp.tif";
        // The step is copied because the placeholders are replaced in place and the table is
        // const.
        for (std::vector<std::string> step : c.steps) {
            for (std::string& a : step) {
                // A placeholder is replaced when it is the whole argument; one inside a longer
                // argument would be passed on as it stands.
                if (a == "{base}")
                    a = base;
                else if (a == "{tall}")
                    a = tall;
                else if (a == "{in}")
                    a = in;
                else if (a == "{tmp}")
                    a = tmp;
            }
            ASSERT_EQ(runTool(step), 0) << step[0];
        }
        std::string ours = prefix + "-ours.pdf";
        ASSERT_EQ(tiffToPDF(in.c_str(), ours.c_str()), 0) << olkGetErrorMessage();
        // qpdf exits with 3 for warnings and 2 for errors, so a PDF that merely draws a warning
        // fails here too.
        EXPECT_EQ(runTool({"qpdf", "--check", ours}), 0);

        std::string referenceIn = in;
        if (c.reference == kUncompressed) {
            referenceIn = prefix + "-plain.tif";
            ASSERT_EQ(runTool({"tiffcp", "-c", "none", in, referenceIn}), 0);
        } else if (c.reference == kAlphaOff) {
            referenceIn = prefix + "-plain.tif";
            ASSERT_EQ(runTool({"convert", in, "-alpha", "off", "-compress", "none", referenceIn}), 0);
            // ImageMagick's copy gains chromaticity tags the input may lack;
            // they would change the colour space.
            TIFF* tif = TIFFOpen(in.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            // Receives a pointer to memory that libtiff owns, so it is not freed. The values are
            // not used; the return value tells whether the tag is in the file.
            float* values = nullptr;
            bool white = TIFFGetField(tif, TIFFTAG_WHITEPOINT, &values);
            bool primaries = TIFFGetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, &values);
            TIFFClose(tif);
            // Each tag is removed from the copy just when the input lacks it. If the input has it,
            // both converters should see it.
            if (!white) {
                ASSERT_EQ(runTool({"tiffset", "-u", "318", referenceIn}), 0);
            }
            if (!primaries) {
                ASSERT_EQ(runTool({"tiffset", "-u", "319", referenceIn}), 0);
            }
        }
        std::string reference = prefix + "-reference.pdf";
        ASSERT_EQ(runTool({"tiff2pdf", "-o", reference, referenceIn}), 0);
        // pdftoppm adds the page number and .ppm to the prefix, giving names such as
        // c0-ours-1.ppm.
        ASSERT_EQ(runTool({"pdftoppm", "-r", "72", ours, prefix + "-ours"}), 0);
        ASSERT_EQ(runTool({"pdftoppm", "-r", "72", reference, prefix + "-ref"}), 0);
        // The pages of the reference drive the loop, so a page that our PDF lacks fails when its
        // raster is read.
        for (int page = 1; olkFileExists((prefix + "-ref-" + std::to_string(page) + ".ppm").c_str());
             ++page) {
            Raster a, b;
            ASSERT_TRUE(readPNM(prefix + "-ours-" + std::to_string(page) + ".ppm", a)) << "page " << page;
            ASSERT_TRUE(readPNM(prefix + "-ref-" + std::to_string(page) + ".ppm", b));
            // The limit is in sample units out of 255 and leaves room for rounding and small
            // colour differences. Rasters of different sizes give 1e9, so a wrong page size fails
            // here as well.
            EXPECT_LT(meanAbsDiff(a, b), 2.0) << "page " << page;
        }
    }
}

// LZW data cannot go into the PDF as Group 4 without being coded again, so this covers the path
// that decodes and re-encodes. The 16 columns and 8 rows expected are the defaults of TiffSpec.
TEST_F(TiffToPdf, BilevelImagesBecomeGroup4)
{
    for (uint16_t photometric : {PHOTOMETRIC_MINISWHITE, PHOTOMETRIC_MINISBLACK}) {
        std::string path = dir.file("bilevel" + std::to_string(photometric) + ".tif");
        TiffSpec spec;
        spec.bits = 1;
        spec.photometric = photometric;
        spec.compression = COMPRESSION_LZW;
        ASSERT_TRUE(writeTiff(path, spec));
        std::string pdf = convert(path);
        EXPECT_NE(
            pdf.find("/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 8"), std::string::npos);
        // The space and bracket keep this from matching /DecodeParms, which is present.
        EXPECT_EQ(pdf.find("/Decode ["), std::string::npos);
        // Compares two truth values: /BlackIs1 true has to be there for min-is-black and absent
        // for min-is-white. Polarity is thus expressed by the filter's parameter and not by a
        // /Decode array.
        EXPECT_EQ(pdf.find("/BlackIs1 true") != std::string::npos, photometric == PHOTOMETRIC_MINISBLACK);
    }
}

// Reads the coded strip back from the TIFF and expects the same bytes in the PDF. With
// rowsPerStrip left at 0 the image is one strip, which is what allows the data to be copied
// without decoding.
TEST_F(TiffToPdf, SingleStripGroup4IsPassedThrough)
{
    for (uint16_t fill : {FILLORDER_MSB2LSB, FILLORDER_LSB2MSB}) {
        std::string path = dir.file("g4-" + std::to_string(fill) + ".tif");
        TiffSpec spec;
        spec.bits = 1;
        spec.photometric = PHOTOMETRIC_MINISWHITE;
        spec.compression = COMPRESSION_CCITTFAX4;
        // The fill order has to be known before the first row is coded, which the call from
        // writeTiff ensures.
        spec.tags = [fill](TIFF* t) { TIFFSetField(t, TIFFTAG_FILLORDER, fill); };
        ASSERT_TRUE(writeTiff(path, spec));
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        std::vector<uint8_t> raw(static_cast<size_t>(TIFFGetStrileByteCount(tif, 0)));
        // A raw read returns the bytes as stored, without decoding them or changing their bit
        // order. A short read would leave zeros at the end of the expected data, so the count is
        // checked.
        ASSERT_EQ(TIFFReadRawStrip(tif, 0, raw.data(), static_cast<tmsize_t>(raw.size())),
            static_cast<tmsize_t>(raw.size()));
        TIFFClose(tif);
        // PDF filters take the high bit of a byte first, so for the other fill order the expected
        // data has each byte reversed: 0x01 becomes 0x80.
        if (fill == FILLORDER_LSB2MSB)
            TIFFReverseBits(raw.data(), static_cast<tmsize_t>(raw.size()));
        std::string pdf = convert(path);
        EXPECT_EQ(streamAfter(pdf, "/Name /Im1"), std::string(raw.begin(), raw.end()));
    }
}

TEST_F(TiffToPdf, PageGeometry)
{
    // Sizes are pixels * 72 / resolution. Without resolution tags 300 dots per inch is assumed:
    // 720 pixels give 172.8 points and 360 give 86.4. Orientation 6 swaps the sides, so 100 x 50
    // becomes a page of 50 x 100; its matrix sends the image's top left corner (0,1) to (50,100),
    // the top right of the page, a quarter turn clockwise. Orientation 3 negates both axes and
    // moves the origin to (100,50) to bring the picture back onto the page.
    struct {
        uint32_t width, length;
        float resolution; // 0: no resolution tags
        uint16_t orientation;
        const char* mediaBox;
        const char* drawing;
    } cases[] = {
        {720, 360, 72, 1, "/MediaBox [0.0000 0.0000 720.0000 360.0000]",
            "q  720.0000 0.0000 0.0000 360.0000 0.0000 0.0000 cm /Im1 Do Q\r"},
        {720, 360, 0, 1, "/MediaBox [0.0000 0.0000 172.8000 86.4000]",
            "q  172.8000 0.0000 0.0000 86.4000 0.0000 0.0000 cm /Im1 Do Q\r"},
        {100, 50, 72, 6, "/MediaBox [0.0000 0.0000 50.0000 100.0000]",
            "q  0.0000 -100.0000 50.0000 0.0000 0.0000 100.0000 cm /Im1 Do Q\r"},
        {100, 50, 72, 3, "/MediaBox [0.0000 0.0000 100.0000 50.0000]",
            "q  -100.0000 0.0000 0.0000 -50.0000 100.0000 50.0000 cm /Im1 Do Q\r"},
    };
    // Numbers are written the same in a locale with a decimal comma.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    std::string saved = old ? old : "C";
    // When this locale is not installed the call returns null and changes nothing; the cases then
    // run in the current locale.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mediaBox);
        std::string path = dir.file("geometry.tif");
        TiffSpec spec;
        spec.width = c.width;
        spec.length = c.length;
        // Capturing by reference is enough, as writeTiff calls the function within this iteration.
        spec.tags = [&c](TIFF* t) {
            // For a resolution of 0 all three tags are left out, which is not the same as writing
            // a zero.
            if (c.resolution > 0) {
                TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<double>(c.resolution));
                TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<double>(c.resolution));
                TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            }
            TIFFSetField(t, TIFFTAG_ORIENTATION, c.orientation);
        };
        ASSERT_TRUE(writeTiff(path, spec));
        std::string pdf = convert(path);
        EXPECT_NE(pdf.find(c.mediaBox), std::string::npos);
        EXPECT_NE(pdf.find(c.drawing), std::string::npos);
    }
    // The locale belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST_F(TiffToPdf, ColourSpacesAndFilters)
{
    // Four RGB samples without ExtraSamples: inverse CMYK.
    std::string cmyk = dir.file("rgb4.tif");
    TiffSpec spec;
    spec.samples = 4;
    spec.photometric = PHOTOMETRIC_RGB;
    ASSERT_TRUE(writeTiff(cmyk, spec));
    std::string pdf = convert(cmyk);
    // Each pair "1 0" inverts one of the four components.
    EXPECT_NE(pdf.find("/ColorSpace /DeviceCMYK \r/Decode [ 1 0 1 0 1 0 1 0 ]\r >>"), std::string::npos);

    // An ICC profile: version 1.3, the profile as a stream before the image.
    std::string icc = dir.file("icc.tif");
    const std::string profile = readFile("/usr/share/color/icc/ghostscript/srgb.icc");
    // Starts again from the defaults, so the four samples of the previous file do not carry over.
    spec = TiffSpec();
    spec.samples = 3;
    spec.photometric = PHOTOMETRIC_RGB;
    // The profile comes from the system's Ghostscript files; without it this part is left out and
    // the rest of the test still runs.
    if (!profile.empty()) {
        spec.tags = [&profile](TIFF* t) {
            // TIFFSetField takes variable arguments, which are not converted to the type it reads,
            // so the size_t length is cast to the 32-bit count expected.
            TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
        };
        ASSERT_TRUE(writeTiff(icc, spec));
        pdf = convert(icc);
        // rfind with position 0 can match only at the start, so this tests the prefix without
        // searching the whole file.
        EXPECT_EQ(pdf.rfind("%PDF-1.3 ", 0), 0u);
        // The 7 is an object number, so this also depends on the order in which the converter
        // numbers its objects.
        EXPECT_NE(pdf.find("/ColorSpace [/ICCBased 7 0 R] \r"), std::string::npos);
        EXPECT_EQ(streamAfter(pdf, "/N 3 \r/Alternate /DeviceRGB \r"), profile);
    }

    // Deflate with the horizontal predictor is passed through with its parameters.
    std::string zip = dir.file("zip.tif");
    spec = TiffSpec();
    spec.width = 40;
    spec.samples = 3;
    spec.photometric = PHOTOMETRIC_RGB;
    spec.compression = COMPRESSION_ADOBE_DEFLATE;
    // The predictor tag belongs to the codec: libtiff knows it only once the compression is set,
    // which writeTiff does before it calls this.
    spec.tags = [](TIFF* t) { TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL); };
    ASSERT_TRUE(writeTiff(zip, spec));
    pdf = convert(zip);
    EXPECT_EQ(pdf.rfind("%PDF-1.2 ", 0), 0u);
    // The parameters follow the TIFF: 3 samples, 8 bits and a width of 40. A reader cannot undo
    // the differencing without them, since it works sample by sample along each row.
    EXPECT_NE(
        pdf.find(
            "/Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 3 /BitsPerComponent 8 /Columns 40 >>"),
        std::string::npos);

    // Data that needs converting is never passed through: RGBA Deflate is
    // decoded and written without the alpha and without a filter.
    std::string rgba = dir.file("rgba.tif");
    // The width, photometric and Deflate compression stay from the file above; replacing the tags
    // function drops the predictor.
    spec.samples = 4;
    spec.tags = [](TIFF* t) {
        uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    };
    ASSERT_TRUE(writeTiff(rgba, spec));
    pdf = convert(rgba);
    EXPECT_EQ(pdf.find("/Filter"), std::string::npos);
    // 40 pixels x 8 rows x 3 samples are 960 bytes; with the alpha left in there would be 1280.
    EXPECT_EQ(streamAfter(pdf, "/Name /Im1").size(), 40u * 8 * 3);
}

TEST_F(TiffToPdf, CrossReferenceOffsetsPointAtTheirObjects)
{
    std::string path = dir.file("pages.tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // Three directories; the middle one is a reduced-resolution image, not a page.
    for (int d = 0; d < 3; ++d) {
        // The tags are set for each directory, because TIFFWriteDirectory finishes the current one
        // and starts another that is empty.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, d == 1 ? FILETYPE_REDUCEDIMAGE : FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
        // The name holds the characters that need care in a PDF string: parentheses and the
        // backslash get a backslash, and the control byte is expected as the octal escape \001.
        if (d == 0)
            TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, "Name (with parens) \\ \x01");
        uint8_t row[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (uint32_t y = 0; y < 4; ++y)
            TIFFWriteScanline(tif, row, y, 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    std::string pdf = convert(path);
    EXPECT_NE(pdf.find("/Count 2 "), std::string::npos);
    EXPECT_NE(pdf.find("/Title (Name \\(with parens\\) \\\\ \\001)\r"), std::string::npos);
    // Searched from the end, since a reader finds the table through the last startxref. The
    // keyword and its CR are the 10 bytes skipped below; stoul stops at the first character that
    // is not a digit.
    size_t startxref = pdf.rfind("startxref\r");
    ASSERT_NE(startxref, std::string::npos);
    size_t xref = std::stoul(pdf.substr(startxref + 10));
    // The 7 bytes are the keyword, its CR, and the first object number 0 with a space. The number
    // of entries follows them.
    ASSERT_EQ(pdf.compare(xref, 7, "xref\r0 "), 0);
    size_t count = std::stoul(pdf.substr(xref + 7));
    // Entry 0, three objects for the document and five for each of the two pages make 14. An
    // object added to the converter's output changes this sum.
    EXPECT_EQ(count, 1u + 3 + 2 * 5);
    // Entries are exactly 20 bytes, line end included, so skipping the free entry 0 leads to
    // object 1 and entry n lies (n - 1) * 20 bytes further.
    size_t entry = pdf.find("0000000000 65535 f\r\n", xref) + 20;
    for (size_t n = 1; n < count; ++n) {
        size_t offset = std::stoul(pdf.substr(entry + (n - 1) * 20, 10));
        // The length is that of the digits of n plus the 7 bytes of " 0 obj\r", so the object has
        // to start exactly at the offset, with its own number.
        EXPECT_EQ(pdf.compare(offset, std::to_string(n).size() + 7, std::to_string(n) + " 0 obj\r"), 0) << n;
    }
    EXPECT_EQ(pdf.substr(pdf.size() - 7), "\r%%EOF\r");
}

TEST_F(TiffToPdf, FailuresLeaveNoFile)
{
    // 16 bits per sample is refused; an existing output stays as it was.
    std::string path = dir.file("deep.tif");
    TiffSpec spec;
    spec.bits = 16;
    ASSERT_TRUE(writeTiff(path, spec));
    // The output exists beforehand, so this shows that a refused input neither truncates nor
    // removes it. The two cases below start without an output and expect none to be created.
    std::string out = dir.write("out.pdf", "previous");
    EXPECT_EQ(tiffToPDF(path.c_str(), out.c_str()), -1);
    std::string message = olkGetErrorMessage();
    EXPECT_NE(message.find("An error occurred in converting TIFF"), std::string::npos);
    EXPECT_NE(message.find("with 16 bits per sample"), std::string::npos) << message;
    EXPECT_EQ(readFile(out), "previous");

    // Not a TIFF at all.
    std::string text = dir.write("text.tif", "this is not a TIFF file at all");
    EXPECT_EQ(tiffToPDF(text.c_str(), dir.file("t.pdf").c_str()), -1);
    EXPECT_FALSE(olkFileExists(dir.file("t.pdf").c_str()));

    // A strip that does not decode.
    std::string lzw = dir.file("lzw.tif");
    spec = TiffSpec();
    spec.width = 64;
    spec.length = 64;
    spec.compression = COMPRESSION_LZW;
    // 64 rows make four strips. The damage goes into the second, so the header and the first strip
    // are good and the failure comes while image data is being converted.
    spec.rowsPerStrip = 16;
    ASSERT_TRUE(writeTiff(lzw, spec));
    TIFF* tif = TIFFOpen(lzw.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint64_t offset = TIFFGetStrileOffset(tif, 1);
    TIFFClose(tif);
    std::string bytes = readFile(lzw);
    // An LZW strip starts with the 9-bit clear code 256, while bytes of 0xFF read as code 511.
    for (size_t i = offset; i < offset + 40; ++i)
        bytes[i] = static_cast<char>(0xFF);
    std::string bad = dir.write("bad.tif", bytes);
    EXPECT_EQ(tiffToPDF(bad.c_str(), dir.file("bad.pdf").c_str()), -1);
    EXPECT_EQ(olkGetError(), 11);
    EXPECT_FALSE(olkFileExists(dir.file("bad.pdf").c_str()));
}

// ---- Old-style JPEG -------------------------------------------------------------------

namespace {

// A baseline YCbCr JPEG (2 x 2 chroma subsampling) with a restart marker
// after every row of MCUs.
std::string encodeJpeg(int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The default handler ends the process on a fatal error, so the calls below have no error
    // paths. It must live as long as cinfo, which points to it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory and stores its address and length in these
    // variables when compression finishes. They have to stay in scope until then.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space to be set already: for RGB input it chooses YCbCr with 2 x 2
    // subsampling, and it would overwrite settings made earlier, such as the quality and the
    // restart interval.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    // Subsampled MCUs are 16 rows high, so a picture of 32 rows has two rows of MCUs with one
    // restart marker between them.
    cinfo.restart_in_rows = 1;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Smooth ramps, which JPEG keeps well. At 48 x 32 they stay in range: the largest
            // values are 235 and 217, and blue falls no lower than 52.
            row[3 * x] = static_cast<uint8_t>(x * 5);
            row[3 * x + 1] = static_cast<uint8_t>(y * 7);
            row[3 * x + 2] = static_cast<uint8_t>(255 - x * 3 - y * 2);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The size is final after jpeg_finish_compress. The bytes are copied, since the buffer came
    // from malloc and has to be freed here.
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
}

// A little-endian TIFF written by hand (libtiff does not write old-style JPEG).
class TiffBuilder
{
public:
    // Appends data to the file body; returns its offset.
    uint32_t add(const std::string& data)
    {
        // The file header takes 8 bytes, so the first piece lies at 8. Pieces are padded to an
        // even length because TIFF offsets have to be even: after 5 bytes at 8 the next piece is
        // at 14. The padding is not reported, so callers keep the true length themselves.
        uint32_t at = static_cast<uint32_t>(8 + body.size());
        body += data;
        if (body.size() % 2)
            body += '\0';
        return at;
    }
    // Type 3 stores the values as 16 bits, any other type as 32 bits. Entries are written in the
    // order of these calls.
    void tag(uint16_t number, uint16_t type, std::vector<uint32_t> values)
    {
        entries.push_back({number, type, std::move(values)});
    }
    // Lays out the header, the body and then the directory. It appends the long arrays to the
    // body, so it is meant to be called once, after all data and tags have been added.
    std::string build()
    {
        // Writes the low byte first; the casts drop the higher bits.
        auto le16
            = [](std::string& s, uint32_t v) { s += static_cast<char>(v), s += static_cast<char>(v >> 8); };
        auto le32 = [&](std::string& s, uint32_t v) { le16(s, v & 0xFFFF), le16(s, v >> 16); };
        // Arrays that do not fit in an entry go to the body first.
        std::vector<uint32_t> stored(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            size_t width = e.type == 3 ? 2 : 4;
            // An entry has 4 bytes for its values: {2, 2} as 16-bit values fits, {8, 8, 8} needs 6
            // bytes and goes to the body, with its offset kept for the second pass.
            if (e.values.size() * width > 4) {
                std::string data;
                for (uint32_t v : e.values)
                    width == 2 ? le16(data, v) : le32(data, v);
                stored[i] = add(data);
            }
        }
        std::string file = "II";
        le16(file, 42);
        // The directory follows the body, so this offset is right only after the loop above has
        // added the last array.
        le32(file, static_cast<uint32_t>(8 + body.size()));
        file += body;
        le16(file, static_cast<uint32_t>(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            le16(file, e.number);
            le16(file, e.type);
            // The count is in values, not in bytes.
            le32(file, static_cast<uint32_t>(e.values.size()));
            size_t width = e.type == 3 ? 2 : 4;
            if (e.values.size() * width > 4) {
                le32(file, stored[i]);
            } else {
                std::string inline4;
                for (uint32_t v : e.values)
                    width == 2 ? le16(inline4, v) : le32(inline4, v);
                // Short values stand at the start of the field and zeros fill the rest: a 16-bit 3
                // is stored as 03 00 00 00.
                inline4.resize(4, '\0');
                file += inline4;
            }
        }
        // A next-directory offset of zero ends the chain, so the file has one page.
        le32(file, 0);
        return file;
    }

private:
    struct Entry {
        uint16_t number, type;
        std::vector<uint32_t> values;
    };
    std::string body;
    std::vector<Entry> entries;
};

} // namespace

// Takes a new JPEG apart and stores its pieces as old-style JPEG in two layouts. Both must give a
// PDF whose single JPEG stream decodes to the same samples as the JPEG they came from.
TEST_F(TiffToPdf, OldStyleJpegIsRebuiltAsOneJpegStream)
{
    QUARN_NEED_PROGRAM("pdftoppm");
    // With MCUs of 16 x 16 this is 3 x 2 MCUs, so each strip of 16 rows is one row of MCUs, that
    // is, one restart interval.
    const int width = 48, height = 32;
    std::string jpeg = encodeJpeg(width, height);
    // The pieces of the JPEG: its tables, the end of its scan header and the
    // scan data cut at the restart markers.
    std::vector<std::string> qTables, dcTables, acTables;
    // The first two bytes are the start marker, which has no length field.
    size_t pos = 2, scanStart = 0;
    while (pos + 4 <= jpeg.size()) {
        auto marker = static_cast<uint8_t>(jpeg[pos + 1]);
        // The length is stored high byte first and counts its own two bytes but not the marker's
        // two, so the next segment is at pos + 2 + length.
        size_t length = static_cast<uint8_t>(jpeg[pos + 2]) << 8 | static_cast<uint8_t>(jpeg[pos + 3]);
        if (marker == 0xDB) {
            // A segment may hold several tables, each an identifier byte and 64 values. The
            // identifier is dropped, because the TIFF tags point at the bare values.
            for (size_t t = pos + 4; t + 65 <= pos + 2 + length; t += 65)
                qTables.push_back(jpeg.substr(t + 1, 64));
        } else if (marker == 0xC4) {
            for (size_t t = pos + 4; t < pos + 2 + length;) {
                // A Huffman table is an identifier byte, 16 counts and as many symbols as the
                // counts add up to. With 12 symbols 28 bytes are kept and the step is 29. Bit 0x10
                // of the identifier marks an AC table.
                size_t total = 0;
                for (int i = 0; i < 16; ++i)
                    total += static_cast<uint8_t>(jpeg[t + 1 + i]);
                (jpeg[t] & 0x10 ? acTables : dcTables).push_back(jpeg.substr(t + 1, 16 + total));
                t += 17 + total;
            }
        } else if (marker == 0xDA) {
            // The coded data after the scan header has no length fields, so the walk has to stop
            // here.
            scanStart = pos + 2 + length;
            break;
        }
        pos += 2 + length;
    }
    // One table of each kind for luma and one for chroma; the indexing below relies on both being
    // there.
    ASSERT_EQ(qTables.size(), 2u);
    ASSERT_EQ(dcTables.size(), 2u);
    ASSERT_EQ(acTables.size(), 2u);
    std::string scan = jpeg.substr(scanStart, jpeg.size() - 2 - scanStart); // without the end marker
    // In coded data a 0xFF byte is followed by a stuffed zero, so this pair can only be the
    // marker. It is left out of both strips, and the converter has to put it back when it joins
    // them.
    size_t restart = scan.find("\xff\xd0");
    ASSERT_NE(restart, std::string::npos);
    std::vector<std::string> strips = {scan.substr(0, restart), scan.substr(restart + 2)};

    // The reference: the JPEG decoded by libjpeg.
    std::string jpegPath = dir.write("ref.jpg", jpeg);
    FILE* f = olkFopen(jpegPath.c_str(), "rb");
    OLKImageStream* decoded = olkJPEGFileDecompress(f);
    ASSERT_NE(decoded, nullptr);
    ASSERT_EQ(olkJPEGWriteDataToFile(decoded, dir.file("ref.raw").c_str()), 0);
    // The stream is freed before the file it reads from is closed.
    olkJPEGStreamFree(decoded);
    std::fclose(f);
    Raster expected;
    expected.width = width, expected.height = height, expected.channels = 3;
    std::string raw = readFile(dir.file("ref.raw"));
    expected.pixels.assign(raw.begin(), raw.end());

    // The first pass gives the tables and two strips without markers. The second adds the complete
    // JPEG headers and has one strip with the restart marker still in it.
    for (bool interchange : {false, true}) {
        SCOPED_TRACE(interchange ? "interchange stream" : "tables");
        TiffBuilder b;
        std::vector<uint32_t> offsets, counts;
        if (interchange) {
            uint32_t headers = b.add(jpeg.substr(0, scanStart));
            b.tag(513, 4, {headers});
            b.tag(514, 4, {static_cast<uint32_t>(scanStart)});
            offsets.push_back(b.add(scan));
            counts.push_back(static_cast<uint32_t>(scan.size()));
        } else {
            for (const std::string& strip : strips) {
                offsets.push_back(b.add(strip));
                counts.push_back(static_cast<uint32_t>(strip.size()));
            }
        }
        // Both layouts carry the separate tables.
        uint32_t q0 = b.add(qTables[0]), q1 = b.add(qTables[1]);
        uint32_t dc0 = b.add(dcTables[0]), dc1 = b.add(dcTables[1]);
        uint32_t ac0 = b.add(acTables[0]), ac1 = b.add(acTables[1]);
        b.tag(256, 4, {width});
        b.tag(257, 4, {height});
        b.tag(258, 3, {8, 8, 8});
        b.tag(259, 3, {COMPRESSION_OJPEG});
        b.tag(262, 3, {PHOTOMETRIC_YCBCR});
        b.tag(273, 4, offsets);
        b.tag(277, 3, {3});
        // Has to agree with the strips stored above: one of 32 rows or two of 16.
        b.tag(278, 4, {interchange ? static_cast<uint32_t>(height) : 16u});
        b.tag(279, 4, counts);
        b.tag(284, 3, {1});
        b.tag(512, 3, {JPEGPROC_BASELINE});
        // One offset for each component: luma uses the first table, and both chroma components
        // share the second.
        b.tag(519, 4, {q0, q1, q1});
        b.tag(520, 4, {dc0, dc1, dc1});
        b.tag(521, 4, {ac0, ac1, ac1});
        // Repeats the subsampling that encodeJpeg uses; the MCU size, and with it the place of the
        // restart markers, follows from it.
        b.tag(530, 3, {2, 2});
        std::string tiff = dir.write("old.tif", b.build());
        std::string pdf = dir.file("old.pdf");
        ASSERT_EQ(tiffToPDF(tiff.c_str(), pdf.c_str()), 0) << olkGetErrorMessage();
        std::string bytes = readFile(pdf);
        EXPECT_NE(bytes.find("/Filter /DCTDecode"), std::string::npos);
        // The rebuilt stream decodes to exactly the original picture.
        std::string rebuilt = dir.write("rebuilt.jpg", streamAfter(bytes, "/Name /Im1"));
        f = olkFopen(rebuilt.c_str(), "rb");
        decoded = olkJPEGFileDecompress(f);
        ASSERT_NE(decoded, nullptr) << olkGetErrorMessage();
        // EXPECT rather than ASSERT, so that the stream and the file are closed even when decoding
        // fails.
        EXPECT_EQ(olkJPEGWriteDataToFile(decoded, dir.file("rebuilt.raw").c_str()), 0)
            << olkGetErrorMessage();
        olkJPEGStreamFree(decoded);
        std::fclose(f);
        // Equality can be asked for because the same decoder reads the same coefficients; a wrong
        // table, a lost marker or swapped strips would change the samples.
        EXPECT_EQ(readFile(dir.file("rebuilt.raw")), raw);
        // A renderer shows it (its own decoder upsamples the chroma a little differently).
        // No resolution: 300 dots per inch.
        ASSERT_EQ(runTool({"pdftoppm", "-r", "300", pdf, dir.file("old")}), 0);
        Raster rendered;
        ASSERT_TRUE(readPNM(dir.file("old-1.ppm"), rendered));
        EXPECT_LT(meanAbsDiff(rendered, expected), 4.0);
    }
}
