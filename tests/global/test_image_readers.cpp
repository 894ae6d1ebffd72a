// The image file readers: what they report for files made by ImageMagick, and
// the samples they decode compared with ImageMagick's raw dumps; damaged and
// refused files.
#include "test_image_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "global/image/olkimage.h"
#include "tests/common/long_path.h"

#include <atomic>
#include <functional>
#include <tiffio.h>
#include <zlib.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Packed gray samples of 1, 2 or 4 bits as bytes of 0 to 255.
std::string expandGray(const std::string& packed, int width, int height, int bits)
{
    std::string out;
    size_t rowBytes = (static_cast<size_t>(width) * bits + 7) / 8;
    int max = (1 << bits) - 1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto byte = static_cast<uint8_t>(packed[y * rowBytes + static_cast<size_t>(x) * bits / 8]);
            int v = (byte >> (8 - bits - (x * bits) % 8)) & max;
            out += static_cast<char>(v * 255 / max);
        }
    }
    return out;
}

class ImageReaders : public GlobalTest
{
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        if (!haveImageMagick())
            GTEST_SKIP() << "ImageMagick is not installed";
        ASSERT_FALSE(dir.path().empty());
    }
    // Runs convert with the arguments and the output; fails the test when it cannot.
    std::string make(
        const std::vector<std::string>& args, const std::string& name, const std::string& prefix = "")
    {
        std::vector<std::string> command = {"convert"};
        command.insert(command.end(), args.begin(), args.end());
        command.push_back(prefix + dir.file(name));
        EXPECT_EQ(runTool(command), 0) << name;
        return dir.file(name);
    }
    std::string rawDump(const std::string& path, const std::string& kind)
    {
        std::string raw = dir.file("dump.raw");
        EXPECT_EQ(runTool({"convert", path + "[0]", "-depth", "8", kind + ":" + raw}), 0);
        return readFile(raw);
    }
    TempDir dir;
};

struct ReaderCase {
    const char* name;
    std::vector<std::string> args; // convert's arguments before the output
    const char* output; // file name, with a coder prefix where needed
    int format, components, bits;
    bool alpha; // an alpha plane is expected
    const char* dump; // ImageMagick's raw form of the expected samples
    int tolerance;
};

const std::vector<std::string> kPlasma = {"-seed", "3", "-size", "37x21", "plasma:fractal", "-depth", "8"};

std::vector<std::string> plasma(std::vector<std::string> more)
{
    std::vector<std::string> args = kPlasma;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

} // namespace

TEST_F(ImageReaders, DecodedSamplesMatchImageMagick)
{
    const ReaderCase cases[] = {
        {"png gray 1 bit",
            plasma({"-colorspace", "gray", "-depth", "1", "-define", "png:bit-depth=1", "-define",
                "png:color-type=0"}),
            "g1.png", OLK_IMAGE_PNG, 1, 1, false, "gray", 0},
        {"png gray 2 bits",
            plasma({"-colorspace", "gray", "-depth", "2", "-define", "png:bit-depth=2", "-define",
                "png:color-type=0"}),
            "g2.png", OLK_IMAGE_PNG, 1, 2, false, "gray", 0},
        {"png gray 4 bits",
            plasma({"-colorspace", "gray", "-depth", "4", "-define", "png:bit-depth=4", "-define",
                "png:color-type=0"}),
            "g4.png", OLK_IMAGE_PNG, 1, 4, false, "gray", 0},
        {"png gray 8 bits", plasma({"-colorspace", "gray"}), "g8.png", OLK_IMAGE_PNG, 1, 8, false, "gray", 0},
        {"png rgb 16 bits", plasma({"-depth", "16"}), "rgb16.png", OLK_IMAGE_PNG, 3, 8, false, "rgb", 1},
        {"png palette with tRNS", plasma({"-colors", "8", "-fill", "none", "-draw", "color 3,3 replace"}),
            "PNG8:pal.png", OLK_IMAGE_PNG, 3, 8, true, "rgba", 0},
        {"png gray and alpha",
            plasma({"-colorspace", "gray", "-size", "37x21", "gradient:", "-alpha", "off", "-compose",
                "CopyOpacity", "-composite", "-define", "png:color-type=4"}),
            "ga.png", OLK_IMAGE_PNG, 1, 8, true, "graya", 1},
        {"png rgba 16 bits",
            plasma({"-size", "37x21", "gradient:", "-rotate", "0", "-alpha", "off", "-compose", "CopyOpacity",
                "-composite", "-depth", "16"}),
            "rgba16.png", OLK_IMAGE_PNG, 3, 8, true, "rgba", 1},
        {"png interlaced", plasma({"-interlace", "PNG"}), "inter.png", OLK_IMAGE_PNG, 3, 8, false, "rgb", 0},
        {"tiff rgb lzw", plasma({"-compress", "lzw"}), "rgb.tif", OLK_IMAGE_TIFF, 3, 8, false, "rgb", 0},
        {"tiff gray deflate predictor",
            plasma({"-colorspace", "gray", "-compress", "zip", "-define", "tiff:predictor=2"}), "gray.tif",
            OLK_IMAGE_TIFF, 1, 8, false, "gray", 0},
        {"tiff palette", plasma({"-colors", "200", "-type", "Palette", "-compress", "lzw"}), "pal.tif",
            OLK_IMAGE_TIFF, 3, 8, false, "rgb", 1},
        {"tiff rgba",
            plasma({"-size", "37x21", "gradient:", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                "-compress", "zip"}),
            "rgba.tif", OLK_IMAGE_TIFF, 3, 8, true, "rgba", 0},
        {"tiff cmyk", plasma({"-colorspace", "CMYK", "-compress", "lzw"}), "cmyk.tif", OLK_IMAGE_TIFF, 4, 8,
            false, "cmyk", 0},
        {"tiff planar", plasma({"-interlace", "plane", "-compress", "lzw"}), "planar.tif", OLK_IMAGE_TIFF, 3,
            8, false, "rgb", 0},
        {"tiff tiled with edge tiles", plasma({"-define", "tiff:tile-geometry=16x16", "-compress", "zip"}),
            "tiled.tif", OLK_IMAGE_TIFF, 3, 8, false, "rgb", 0},
        {"tiff group 4", plasma({"-threshold", "50%", "-depth", "1", "-compress", "group4"}), "g4.tif",
            OLK_IMAGE_TIFF, 1, 1, false, "gray", 0},
        {"tiff jpeg", plasma({"-compress", "jpeg"}), "jpeg.tif", OLK_IMAGE_TIFF, 3, 8, false, "rgb", 2},
        {"bmp 24 bits", kPlasma, "BMP3:b24.bmp", OLK_IMAGE_BMP, 3, 8, false, "rgb", 0},
        {"bmp 32 bits", plasma({"-alpha", "set", "-define", "bmp3:alpha=true"}), "BMP3:b32.bmp",
            OLK_IMAGE_BMP, 3, 8, false, "rgb", 0},
        {"bmp 1 bit", plasma({"-threshold", "50%", "-type", "bilevel"}), "BMP3:b1.bmp", OLK_IMAGE_BMP, 1, 1,
            false, "gray", 0},
        {"jpeg rgb", kPlasma, "rgb.jpg", OLK_IMAGE_JPEG, 3, 8, false, "rgb", 1},
        {"jpeg gray", plasma({"-colorspace", "gray"}), "gray.jpg", OLK_IMAGE_JPEG, 1, 8, false, "gray", 1},
        {"jpeg cmyk", plasma({"-colorspace", "CMYK"}), "cmyk.jpg", OLK_IMAGE_JPEG, 4, 8, false, "cmyk", 1},
    };
    for (const ReaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string output = c.output;
        size_t colon = output.find(':');
        std::string prefix = colon == std::string::npos ? "" : output.substr(0, colon + 1);
        std::string path = make(c.args, output.substr(colon == std::string::npos ? 0 : colon + 1), prefix);
        Opened o;
        ASSERT_TRUE(openImage(path, o)) << olkGetErrorMessage();
        OLKImageStream* s = o.stream;
        EXPECT_EQ(s->format, c.format);
        EXPECT_EQ(s->width, 37);
        EXPECT_EQ(s->height, 21);
        EXPECT_EQ(s->components, c.components);
        EXPECT_EQ(s->bits, c.bits);
        EXPECT_EQ(s->alpha != nullptr || s->hasAlpha, c.alpha);

        std::string data = dir.file("samples.raw");
        ASSERT_EQ(olkImageWriteDataToFile(s, data.c_str()), 0) << olkGetErrorMessage();
        std::string samples = readFile(data);
        size_t rowBytes = (37u * c.components * c.bits + 7) / 8;
        ASSERT_EQ(samples.size(), rowBytes * 21);
        if (c.bits < 8)
            samples = expandGray(samples, 37, 21, c.bits);
        if (s->format == OLK_IMAGE_TIFF && s->photometric == PHOTOMETRIC_MINISWHITE)
            for (char& ch : samples)
                ch = static_cast<char>(255 - static_cast<uint8_t>(ch));
        if (c.alpha) {
            ASSERT_NE(s->alpha, nullptr);
            std::string merged;
            for (size_t i = 0; i < 37u * 21; ++i) {
                merged.append(samples, i * c.components, static_cast<size_t>(c.components));
                merged += static_cast<char>(s->alpha[i]);
            }
            samples = merged;
        }
        std::string expected = rawDump(path, c.dump);
        EXPECT_LE(maxAbsDiff(samples, expected), c.tolerance);
    }
}

TEST_F(ImageReaders, TopDownBmpIsReadTheRightWayUp)
{
    // A bottom-up BMP turned into a top-down one: the rows in reverse order and
    // a negative height. Both must read as the same picture.
    std::string bottomUp = make(kPlasma, "up.bmp", "BMP3:");
    std::string bytes = readFile(bottomUp);
    ASSERT_GT(bytes.size(), 54u);
    uint32_t offset = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
    size_t stored = ((37 * 3) + 3) & ~3u;
    std::string topDown = bytes.substr(0, offset);
    for (int row = 20; row >= 0; --row)
        topDown += bytes.substr(offset + static_cast<size_t>(row) * stored, stored);
    int32_t negative = -21;
    std::memcpy(&topDown[22], &negative, 4); // little-endian, as the file stores it
    std::string path = dir.write("down.bmp", topDown);

    Opened o;
    ASSERT_TRUE(openImage(path, o));
    EXPECT_EQ(o.stream->height, 21);
    ASSERT_EQ(olkImageWriteDataToFile(o.stream, dir.file("down.raw").c_str()), 0);
    EXPECT_EQ(readFile(dir.file("down.raw")), rawDump(bottomUp, "rgb"));
}

TEST_F(ImageReaders, OneBitBmpWithWhiteFirstEntryIsInverted)
{
    std::string path = make(plasma({"-threshold", "50%", "-type", "bilevel"}), "b1.bmp", "BMP3:");
    std::string bytes = readFile(path);
    // Swap the two palette entries and invert the pixel bits: the same picture.
    uint32_t offset = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
    ASSERT_EQ(offset, 62u);
    std::string first = bytes.substr(54, 4), second = bytes.substr(58, 4);
    if (static_cast<uint8_t>(first[0]) == 255)
        GTEST_SKIP() << "ImageMagick already wrote white first";
    bytes.replace(54, 4, second);
    bytes.replace(58, 4, first);
    for (size_t i = offset; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(~static_cast<uint8_t>(bytes[i]));
    std::string swapped = dir.write("swapped.bmp", bytes);
    Opened a, b;
    ASSERT_TRUE(openImage(path, a));
    ASSERT_TRUE(openImage(swapped, b));
    ASSERT_EQ(olkImageWriteDataToFile(a.stream, dir.file("a.raw").c_str()), 0);
    ASSERT_EQ(olkImageWriteDataToFile(b.stream, dir.file("b.raw").c_str()), 0);
    // Pad bits differ; compare the 37 pixels of every row.
    std::string ra = expandGray(readFile(dir.file("a.raw")), 37, 21, 1);
    std::string rb = expandGray(readFile(dir.file("b.raw")), 37, 21, 1);
    EXPECT_EQ(ra, rb);
}

TEST_F(ImageReaders, RefusedFilesGiveTheirCodes)
{
    // A 16-bit TIFF: a known kind of file this program cannot take.
    std::string t16 = make(plasma({"-depth", "16"}), "rgb16.tif");
    char* temp = nullptr;
    olkClearError();
    EXPECT_EQ(olkTIFFFileDecompress(t16.c_str(), &temp), nullptr);
    EXPECT_EQ(olkGetError(), 55);
    EXPECT_EQ(temp, nullptr);

    // An 8-bit BMP: with a colours-used value "indexed", without it "unsupported".
    std::string b8
        = make(plasma({"-colors", "200", "-type", "palette", "-compress", "none"}), "b8.bmp", "BMP3:");
    std::string bytes = readFile(b8);
    ASSERT_EQ(static_cast<uint8_t>(bytes[28]), 8);
    for (int withCount = 1; withCount >= 0; --withCount) {
        if (!withCount)
            std::memset(&bytes[46], 0, 4);
        std::string path = dir.write("b8x.bmp", bytes);
        FILE* f = olkFopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        olkClearError();
        EXPECT_EQ(olkBMPFileDecompress(f, path.c_str()), nullptr);
        std::fclose(f);
        EXPECT_EQ(olkGetError(), 55);
        EXPECT_STREQ(olkGetErrorMessage(),
            withCount ? "Indexed Bitmap Images are not supported" : "Image has an unsupported colour space");
    }

    // Files of another kind are left to the next reader without an error.
    std::string png = make(kPlasma, "x.png");
    FILE* f = olkFopen(png.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    olkClearError();
    EXPECT_EQ(olkBMPFileDecompress(f, png.c_str()), nullptr);
    std::rewind(f);
    OLKImageStream* s = olkPNGFileDecompress(f, nullptr);
    EXPECT_NE(s, nullptr);
    if (s)
        olkPNGStreamFree(s, 1);
    else
        std::fclose(f);
}

TEST_F(ImageReaders, DamagedFilesFailWithCodes)
{
    std::string png = make(plasma({"-compress", "zip"}), "d.png");
    std::string tif = make(plasma({"-compress", "lzw", "-define", "tiff:rows-per-strip=4"}), "d.tif");
    std::string bmp = make(kPlasma, "d.bmp", "BMP3:");
    std::string jpg = make(kPlasma, "d.jpg");
    std::string pngBytes = readFile(png), tifBytes = readFile(tif), bmpBytes = readFile(bmp),
                jpgBytes = readFile(jpg);

    // PNG: a broken header checksum fails the reader; data cut short fails the samples.
    {
        std::string bad = pngBytes;
        bad[29] ^= 0x55; // inside IHDR
        std::string path = dir.write("bad1.png", bad);
        FILE* f = olkFopen(path.c_str(), "rb");
        olkClearError();
        EXPECT_EQ(olkPNGFileDecompress(f, nullptr), nullptr);
        EXPECT_EQ(olkGetError(), 17);
        std::fclose(f);

        size_t idat = pngBytes.find("IDAT");
        ASSERT_NE(idat, std::string::npos);
        path = dir.write("bad2.png", pngBytes.substr(0, idat + 40));
        f = olkFopen(path.c_str(), "rb");
        OLKImageStream* s = olkPNGFileDecompress(f, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(olkPNGWriteDataToFile(s, dir.file("bad2.raw").c_str()), 11);
        EXPECT_FALSE(olkFileExists(dir.file("bad2.raw").c_str()));
        olkPNGStreamFree(s, 1);
    }
    // TIFF: a file cut inside its strips reports the strip that failed.
    {
        std::string path = dir.write("cut.tif", tifBytes);
        // Keep the directory (ImageMagick writes it at the end) but blank the data of later strips.
        Opened o;
        ASSERT_TRUE(openImage(path, o));
        toff_t* offsets = nullptr;
        ASSERT_TRUE(TIFFGetField(o.stream->tiff, TIFFTAG_STRIPOFFSETS, &offsets));
        uint64_t third = offsets[2];
        std::string bad = tifBytes;
        for (size_t i = third; i < third + 30 && i < bad.size(); ++i)
            bad[i] = static_cast<char>(0xFF);
        path = dir.write("bad.tif", bad);
        Opened b;
        ASSERT_TRUE(openImage(path, b));
        EXPECT_EQ(olkTIFFWriteDataToFile(b.stream, dir.file("bad.raw").c_str()), 11);
        EXPECT_NE(std::string(olkGetErrorMessage()).find("strip 2"), std::string::npos)
            << olkGetErrorMessage();
    }
    // BMP: pixel data cut short.
    {
        std::string path = dir.write("cut.bmp", bmpBytes.substr(0, bmpBytes.size() / 2));
        Opened o;
        ASSERT_TRUE(openImage(path, o));
        EXPECT_EQ(olkBMPWriteDataToFile(o.stream, dir.file("cut.raw").c_str()), 11);
        // A header that claims an enormous picture is refused before anything is read.
        std::string huge = bmpBytes;
        int32_t side = 200000;
        std::memcpy(&huge[18], &side, 4);
        std::memcpy(&huge[22], &side, 4);
        path = dir.write("huge.bmp", huge);
        FILE* f = olkFopen(path.c_str(), "rb");
        olkClearError();
        EXPECT_EQ(olkBMPFileDecompress(f, path.c_str()), nullptr);
        EXPECT_EQ(olkGetError(), 17);
        std::fclose(f);
    }
    // JPEG: a header cut short gives code 32 and no stream; the process goes on.
    {
        std::string path = dir.write("cut.jpg", jpgBytes.substr(0, 100));
        FILE* f = olkFopen(path.c_str(), "rb");
        olkClearError();
        EXPECT_EQ(olkJPEGFileDecompress(f), nullptr);
        EXPECT_EQ(olkGetError(), 32);
        std::fclose(f);
    }
}

TEST_F(ImageReaders, ResolutionIsReportedInDotsPerInch)
{
    std::string png = make(plasma({"-units", "PixelsPerInch", "-density", "150"}), "r.png");
    std::string tif = make(plasma({"-units", "PixelsPerCentimeter", "-density", "40"}), "r.tif");
    Opened a, b;
    ASSERT_TRUE(openImage(png, a));
    ASSERT_TRUE(openImage(tif, b));
    EXPECT_NEAR(a.stream->xResolution, 150, 0.1);
    EXPECT_NEAR(b.stream->yResolution, 101.6, 0.1);
}

// A reader keeps the whole path of its file, and the temporary files of palette
// TIFFs and PNG alpha planes are made in a temporary folder with a long path.
TEST_F(ImageReaders, LongPathsAndTemporaryFolders)
{
    std::string deep = makeLongFolder(dir.path(), 1000);
    ASSERT_FALSE(deep.empty());
    std::string below = deep.substr(dir.path().size() + 1) + "/";
    std::string bmp = make(kPlasma, below + "b24.bmp", "BMP3:");
    std::string tiff = make(plasma({"-colors", "200", "-type", "Palette", "-compress", "lzw"}), below + "pal.tif");
    std::string png = make(plasma({"-colors", "8", "-fill", "none", "-draw", "color 3,3 replace"}), below + "pal.png", "PNG8:");
    {
        Opened o;
        ASSERT_TRUE(openImage(bmp, o)) << olkGetErrorMessage();
        EXPECT_EQ(std::string(o.stream->path), bmp);
    }
    // A process makes its temporary folder once: a child with its own TMPDIR
    // makes one below the long folder.
    for (const std::string& path : {tiff, png}) {
        SCOPED_TRACE(path.substr(path.size() - 7));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setenv("TMPDIR", deep.c_str(), 1);
            Opened o;
            int rc = !openImage(path, o)                                                              ? 1
                : o.temporaryPath && std::string(o.temporaryPath).rfind(deep + "/quarn-", 0) != 0 ? 2
                : olkImageWriteDataToFile(o.stream, (deep + "/samples.raw").c_str()) != 0          ? 3
                : readFile(deep + "/samples.raw").size() != 37u * 21 * 3                           ? 4
                                                                                                  : 0;
            _exit(rc);
        }
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1 not read, 2 temporary file elsewhere, 3 or 4 samples not written";
    }
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator reports each allocation; the peak of the bytes
// held is what a reader took.
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, size_t), void (*freeHook)(const volatile void*));
extern "C" size_t __sanitizer_get_current_allocated_bytes();

std::atomic<size_t> g_peak {0};
std::atomic<bool> g_watching {false};

void noteAllocation(const volatile void*, size_t size)
{
    if (!g_watching)
        return;
    size_t held = __sanitizer_get_current_allocated_bytes() + size;
    for (size_t old = g_peak; held > old && !g_peak.compare_exchange_weak(old, held);) { }
}
void noteFree(const volatile void*) { }

// The most bytes held at once while the job ran, above what was held before.
size_t peakDuring(const std::function<void()>& job)
{
    static bool installed = __sanitizer_install_malloc_and_free_hooks(noteAllocation, noteFree) != 0;
    (void)installed;
    size_t before = __sanitizer_get_current_allocated_bytes();
    g_peak = before;
    g_watching = true;
    job();
    g_watching = false;
    return g_peak > before ? g_peak - before : 0;
}
#endif

// Small files whose headers claim huge amounts: a PNG text chunk of 1.8 GB in
// a 204-byte file, a progressive JPEG of 46000 by 46000 pixels (within the
// decoded size the readers take, but its whole-image buffers would need 4 GB).
// Each is refused with its reader's error, and the reader never holds more
// than its cap.
TEST_F(ImageReaders, HostileSizesAreRefusedWithoutTakingTheMemory)
{
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "allocations are watched through the address sanitizer";
#else
    // PNG: signature, a 1x1 gray IHDR, then a tEXt chunk that claims 1.8 GB.
    std::string png = "\x89PNG\r\n\x1a\n";
    auto be32 = [](uint32_t v) {
        return std::string {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    std::string ihdr = "IHDR" + be32(1) + be32(1) + std::string("\x08\x00\x00\x00\x00", 5);
    png += be32(13) + ihdr + be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), 17)));
    png += be32(1800000000) + "tEXtComment" + std::string(1, '\0');
    png += std::string(204 - png.size(), 'A');
    ASSERT_EQ(png.size(), 204u);
    std::string pngPath = dir.write("textbomb.png", png);

    // JPEG: a small progressive gray file whose frame header is made to claim
    // 46000 x 46000 pixels.
    std::string jpeg = readFile(make(plasma({"-colorspace", "gray", "-interlace", "JPEG"}), "p.jpg"));
    size_t sof = jpeg.find("\xff\xc2");
    ASSERT_NE(sof, std::string::npos);
    jpeg[sof + 5] = jpeg[sof + 7] = static_cast<char>(46000 >> 8);
    jpeg[sof + 6] = jpeg[sof + 8] = static_cast<char>(46000 & 0xff);
    std::string jpegPath = dir.write("huge.jpg", jpeg);

    size_t pngPeak = peakDuring([&] {
        FILE* f = olkFopen(pngPath.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        olkClearError();
        EXPECT_EQ(olkPNGFileDecompress(f, nullptr), nullptr);
        std::fclose(f);
        EXPECT_EQ(olkGetError(), OLK_E_INVALID_IMAGE) << olkGetErrorMessage();
    });
    EXPECT_LT(pngPeak, size_t(64) << 20);

    size_t jpegPeak = peakDuring([&] {
        FILE* f = olkFopen(jpegPath.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        OLKImageStream* s = olkJPEGFileDecompress(f);
        ASSERT_NE(s, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(s->width, 46000);
        olkClearError();
        EXPECT_NE(olkJPEGWriteDataToFile(s, dir.file("huge.data").c_str()), 0);
        EXPECT_NE(olkGetError(), 0);
        olkImageStreamClose(s);
        std::fclose(f);
    });
    EXPECT_LT(jpegPeak, (size_t(1) << 30) + (size_t(64) << 20));
#endif
}

} // namespace
