// The image filters: fax codings made by libtiff and ImageMagick against the
// pattern they coded, JBIG2 generic regions against the jbig2dec program, DCT
// and JPEG 2000 data written by ImageMagick against its own decoding, and the
// size checks that keep a hostile header from exhausting memory; JPEG 2000
// data marked YCC are turned into RGB.
#include "ipfilters.h"
#include "ipsettings.h"
#include "test_filter_support.h"
#include "test_open_support.h"

#include <chrono>
#include <cmath>
#include <map>
#include <vector>

using namespace filtertest;

namespace {

bool haveTools(std::initializer_list<const char*> tools)
{
    for (const char* t : tools)
        if (!quarntest::haveOracle(t))
            return false;
    return true;
}

// Rows of a P4 file (after its header), each (width + 7) / 8 bytes.
std::string pbmRows(const std::string& pbm, int* width, int* height)
{
    std::istringstream in(pbm);
    std::string magic;
    in >> magic >> *width >> *height;
    in.get();
    std::string rest(pbm.substr(static_cast<size_t>(in.tellg())));
    return rest;
}

std::string invert(std::string bytes)
{
    for (char& c : bytes)
        c = static_cast<char>(~c);
    return bytes;
}

// Equal rows, ignoring the pad bits after width.
void expectSameRows(const std::string& got, const std::string& want, int width, const std::string& name)
{
    size_t rowBytes = static_cast<size_t>(width + 7) / 8;
    ASSERT_EQ(got.size(), want.size()) << name;
    uint8_t pad = static_cast<uint8_t>(width % 8 ? 0xFF << (8 - width % 8) : 0xFF);
    for (size_t i = 0; i < got.size(); i++) {
        uint8_t mask = (i + 1) % rowBytes == 0 ? pad : 0xFF;
        if ((got[i] & mask) != (want[i] & mask)) {
            ADD_FAILURE() << name << ": row " << i / rowBytes << " differs at byte " << i % rowBytes;
            return;
        }
    }
}

class ImageFilterTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        ipSetDecodeLimit(0);
    }
    void TearDown() override
    {
        ipSetDecodeLimit(0);
        OpenTest::TearDown();
    }
};

TEST_F(ImageFilterTest, FaxCodingsDecodeToThePatternTheyCoded)
{
    if (!haveTools({"/usr/bin/python3", filtertest::kConvert, "/usr/bin/tiffcp"}))
        GTEST_SKIP() << "python3, ImageMagick or tiffcp missing";
    TempDir dir;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "fax", dir.path()}, nullptr), 0);
    int width = 0, height = 0;
    std::string pattern = pbmRows(readFile(dir.file("pattern.pbm")), &width, &height);
    ASSERT_EQ(width, 100);
    std::istringstream lines(readFile(dir.file("fax.txt")));
    std::string name;
    int count = 0;
    IPFaxParms p {};
    int blackIs1, align, eol;
    while (lines >> name >> p.k >> p.columns >> p.rows >> blackIs1 >> align >> eol) {
        SCOPED_TRACE(name);
        p.blackIs1 = static_cast<uint8_t>(blackIs1);
        p.encodedByteAlign = static_cast<uint8_t>(align);
        p.endOfLine = static_cast<uint8_t>(eol);
        // 0 is black in the rows either way: BlackIs1 says which runs are
        // black, and libtiff codes MinIsBlack strips with black as white runs.
        std::string want = invert(pattern);
        std::string data = readFile(dir.file(name + ".bin"));
        // With Rows, and without (the data's own end), read in pieces and byte by byte.
        for (int rows : {p.rows, 0}) {
            IPFaxParms q = p;
            q.rows = rows;
            IPFeed* top = ipFaxFeedCreateParms(bytesFeed(data), -1, &q);
            ASSERT_NE(top, nullptr);
            EXPECT_EQ(top->kind, p.k < 0 ? IPFEED_FAX4 : IPFEED_FAX);
            int failed = 0;
            expectSameRows(drain(top, rows ? 7 : 1, &failed), want, width, name);
            EXPECT_EQ(failed, 0) << olkGetErrorMessage();
            closeChain(top);
        }
        count++;
    }
    EXPECT_EQ(count, 6);
}

TEST_F(ImageFilterTest, FaxFeedsStayWithinTheirRowsOnHostileData)
{
    // Columns beyond 2^20 and below 1 are refused; the source stays the caller's.
    IPFeed* source = bytesFeed("x");
    IPFaxParms p {-1, 1 << 30, 0, 0, 0, 0};
    EXPECT_EQ(ipFaxFeedCreateParms(source, -1, &p), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_LIMIT);
    p.columns = 0;
    EXPECT_EQ(ipFaxFeedCreateParms(source, -1, &p), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    closeChain(source);

    // Noise and runs of codes that never close a row end the data; a Rows
    // count stops the rows even where the data would go on.
    std::string noise;
    uint32_t seed = 7;
    for (int i = 0; i < 5000; i++) {
        seed = seed * 1664525 + 1013904223;
        noise.push_back(static_cast<char>(seed >> 24));
    }
    for (int k : {-1, 0, 1}) {
        for (const std::string& data : {noise, std::string(4000, '\0'), std::string(4000, '\xff'),
                 std::string(4000, '\x01'), std::string(3000, '\x88')}) {
            IPFaxParms q {k, 37, 0, 0, 0, 1};
            IPFeed* top = ipFaxFeedCreateParms(bytesFeed(data), -1, &q);
            ASSERT_NE(top, nullptr);
            std::string out = drain(top, 100);
            EXPECT_LE(out.size(), data.size() * 8 * 5) << k;
            EXPECT_EQ(out.size() % 5, 0u);
            closeChain(top);
        }
    }
    // All-white rows of 100 pixels, Group 4 (vertical 0 per row): Rows 5 stops at 5.
    IPFaxParms q {-1, 100, 5, 0, 0, 0};
    IPFeed* top = ipFaxFeedCreateParms(bytesFeed(std::string(100, '\xff')), -1, &q);
    ASSERT_NE(top, nullptr);
    std::string out = drain(top);
    EXPECT_EQ(out.size(), 5u * 13);
    EXPECT_EQ(out.substr(0, 13), std::string(13, '\xff'));
    closeChain(top);
    // The decode limit holds the rows back too.
    ipSetDecodeLimit(30);
    q.rows = 0;
    top = ipFaxFeedCreateParms(bytesFeed(std::string(100, '\xff')), -1, &q);
    int failed = 0;
    out = drain(top, 4096, &failed);
    EXPECT_EQ(out.size(), 26u);
    EXPECT_EQ(failed, OLK_E_LIMIT);
    closeChain(top);
}

TEST_F(ImageFilterTest, Jbig2GenericRegionsDecodeAsJbig2decDoes)
{
    if (!haveTools({"/usr/bin/python3", filtertest::kConvert, "/usr/bin/tiffcp", "/usr/bin/jbig2dec"}))
        GTEST_SKIP() << "python3, ImageMagick, tiffcp or jbig2dec missing";
    TempDir dir;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "jbig2", dir.path()}, nullptr), 0);
    int width = 0, height = 0;
    std::string reference = pbmRows(readFile(dir.file("reference.pbm")), &width, &height);
    std::string page = readFile(dir.file("page.jb2"));
    std::string globals = readFile(dir.file("globals.jb2"));
    // Without globals, at the feed.
    IPFeed* top = ipJBIG2FeedCreate(bytesFeed(page), -1, nullptr);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->kind, IPFEED_JBIG2);
    int failed = 0;
    expectSameRows(drain(top, 9, &failed), invert(reference), width, "page");
    EXPECT_EQ(failed, 0) << olkGetErrorMessage();
    // A clone decodes on its own.
    IPFeed* copy = ipFeedClone(top);
    ASSERT_NE(copy, nullptr);
    expectSameRows(drain(copy), invert(reference), width, "clone");
    closeChain(copy);
    closeChain(top);

    // Cut data give what the segments read make of the page (or an error);
    // a page of absurd size fails at once.
    top = ipJBIG2FeedCreate(bytesFeed(page.substr(0, 60)), -1, nullptr);
    std::string cut = drain(top, 4096, &failed);
    EXPECT_TRUE(failed != 0 || cut.size() == 481u) << cut.size();
    closeChain(top);
    std::string huge = page;
    huge[11] = '\x80'; // page width 2^31 + 100
    huge[15] = '\x00';
    huge[14] = '\x01'; // height 256 + 37
    auto start = std::chrono::steady_clock::now();
    top = ipJBIG2FeedCreate(bytesFeed(huge), -1, nullptr);
    std::string out = drain(top, 4096, &failed);
    EXPECT_TRUE(out.empty());
    EXPECT_NE(failed, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    closeChain(top);
}

// One JBIG2 segment in embedded form: number, type, no referred segments, page 1.
std::string jbig2Segment(uint32_t number, int type, const std::string& data)
{
    std::string s;
    auto be32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s += static_cast<char>(v >> shift & 0xFF);
    };
    be32(number);
    s += static_cast<char>(type);
    s += '\0';
    s += '\1';
    be32(static_cast<uint32_t>(data.size()));
    return s + data;
}

std::string jbig2PageInfo(uint32_t width, uint32_t height)
{
    std::string s;
    for (uint32_t v : {width, height, 0u, 0u})
        for (int shift = 24; shift >= 0; shift -= 8)
            s += static_cast<char>(v >> shift & 0xFF);
    return s + std::string(3, '\0');
}

TEST_F(ImageFilterTest, Jbig2DecodeHoldsLibraryPageAndCopyWithinTheLimit)
{
    // A blank page costs the library its bitmap and the feed a copy of it:
    // the two together stay under the decode limit or the decode fails.
    struct Case {
        uint32_t width, height;
        bool fits;
    } cases[] = {{4096, 1400, true}, {4096, 2048, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        std::string page = jbig2Segment(1, 48, jbig2PageInfo(c.width, c.height)) + jbig2Segment(2, 49, "");
        IPFeed* top = ipJBIG2FeedCreate(bytesFeed(page), -1, nullptr);
        ASSERT_NE(top, nullptr);
        ipFeedSetDecodeLimit(top, 1536 * 1024);
        int failed = 0;
        std::string out = drain(top, 65536, &failed);
        if (c.fits) {
            EXPECT_EQ(failed, 0) << olkGetErrorMessage();
            EXPECT_EQ(out, std::string(c.width / 8 * c.height, '\xff'));
        } else {
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(failed, OLK_E_LIMIT);
        }
        closeChain(top);
    }
}

TEST_F(ImageFilterTest, Jbig2SegmentTheLibraryRefusesLeavesThePageDrawnSoFar)
{
    if (!haveTools({"/usr/bin/python3", filtertest::kConvert, "/usr/bin/tiffcp", "/usr/bin/jbig2dec"}))
        GTEST_SKIP() << "python3, ImageMagick, tiffcp or jbig2dec missing";
    TempDir dir;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "jbig2", dir.path()}, nullptr), 0);
    int width = 0, height = 0;
    std::string reference = pbmRows(readFile(dir.file("reference.pbm")), &width, &height);
    std::string page = readFile(dir.file("page.jb2"));
    // An intermediate generic region (a kind the library does not decode)
    // after the drawn region, before the end of the page.
    std::string region(18, '\0');
    region[3] = 8;
    region[7] = 8;
    std::string refused = jbig2Segment(4, 36, region + std::string(16, '\0'));
    std::string data = page.substr(0, page.size() - 11) + refused + page.substr(page.size() - 11);
    IPFeed* top = ipJBIG2FeedCreate(bytesFeed(data), -1, nullptr);
    ASSERT_NE(top, nullptr);
    int failed = 0;
    expectSameRows(drain(top, 4096, &failed), invert(reference), width, "page");
    EXPECT_EQ(failed, 0) << olkGetErrorMessage();
    closeChain(top);
}

TEST_F(ImageFilterTest, JpxDeliversColourChannelsAsBytesAsPdfimagesDoes)
{
    // Opacity (a fourth sRGB component, or one the channel definitions name)
    // is left out, channels stored out of order come out in colour order, and
    // 16-bit samples are rounded to bytes, a palette gives its colours; the
    // .raw files hold what pdfimages gives for each.
    if (!haveTools({"/usr/bin/python3"}))
        GTEST_SKIP() << "python3 missing";
    TempDir dir;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "jpx", dir.path()}, nullptr), 0);
    struct Case {
        const char* name;
        int components;
    } cases[] = {{"rgba", 3}, {"bgra", 3}, {"gray16", 1}, {"palette", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data = readFile(dir.file(std::string(c.name) + ".jp2"));
        IPFeed* top = ipJP2FeedCreate(bytesFeed(data), -1, 0, 0);
        ASSERT_NE(top, nullptr);
        IPJPXInfo info {};
        EXPECT_EQ(ipFeedGetJPXInfo(top, &info), 0) << olkGetErrorMessage();
        EXPECT_EQ(info.components, c.components);
        EXPECT_EQ(info.precision, 8);
        int failed = 0;
        EXPECT_EQ(drain(top, 4096, &failed), readFile(dir.file(std::string(c.name) + ".raw")));
        EXPECT_EQ(failed, 0) << olkGetErrorMessage();
        closeChain(top);
    }
    // A palette image whose stream gives its own Indexed space: the indices.
    IPFeed* top = ipJP2FeedCreate(bytesFeed(readFile(dir.file("palette.jp2"))), -1, 0, 0);
    ASSERT_NE(top, nullptr);
    ipJP2FeedKeepIndices(top);
    IPJPXInfo info {};
    EXPECT_EQ(ipFeedGetJPXInfo(top, &info), 0) << olkGetErrorMessage();
    EXPECT_EQ(info.components, 1);
    int failed = 0;
    EXPECT_EQ(drain(top, 4096, &failed), readFile(dir.file("palette.idx")));
    EXPECT_EQ(failed, 0) << olkGetErrorMessage();
    closeChain(top);
}

class ImageFilterFileTest : public opentest::OpenTest
{
};

TEST_F(ImageFilterFileTest, Jbig2GlobalsAndFaxParametersComeFromTheFile)
{
    if (!haveTools({"/usr/bin/python3", filtertest::kConvert, "/usr/bin/tiffcp", "/usr/bin/jbig2dec"}))
        GTEST_SKIP() << "python3, ImageMagick, tiffcp or jbig2dec missing";
    TempDir dir;
    ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "jbig2", dir.path()}, nullptr), 0);
    int width = 0, height = 0;
    std::string reference = pbmRows(readFile(dir.file("reference.pbm")), &width, &height);
    std::string page = readFile(dir.file("page.jb2"));
    std::string globals = readFile(dir.file("globals.jb2"));
    std::string g3 = readFile(dir.file("g3_2d.bin"));
    // With globals, in a file: the filter in an array takes its own DecodeParms.
    opentest::PdfFile pdf = opentest::basicPdf(1);
    pdf.object(7, "<< /Length " + std::to_string(page.size())
            + " /Filter [/JBIG2Decode] /DecodeParms [<< /JBIG2Globals 8 0 R >>] >>\nstream\n" + page
            + "\nendstream");
    pdf.object(8, "<< /Length " + std::to_string(globals.size()) + " >>\nstream\n" + globals + "\nendstream");
    // Globals that lead back to the stream itself end, without a loop.
    // Two-dimensional Group 3 (K > 0) with its parameters; Columns 2^30 refused.
    pdf.object(10, "<< /Length " + std::to_string(g3.size())
            + " /Filter /CCITTFaxDecode /DecodeParms << /K 1 /Columns 100 /Rows 37 /BlackIs1 true >> >>\nstream\n"
            + g3 + "\nendstream");
    pdf.object(11, "<< /Length " + std::to_string(g3.size())
            + " /Filter /CCF /DecodeParms << /K -1 /Columns 1073741824 >> >>\nstream\n" + g3 + "\nendstream");
    pdf.object(9, "<< /Length " + std::to_string(page.size())
            + " /Filter /JBIG2Decode /DecodeParms << /JBIG2Globals 9 0 R >> >>\nstream\n" + page
            + "\nendstream");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    int rc = 0;
    expectSameRows(streamData(d, 7, &rc), invert(reference), width, "with globals");
    EXPECT_EQ(rc, 0);
    std::string self = streamData(d, 9, &rc);
    EXPECT_TRUE(rc != 0 || self.size() == 481u);

    expectSameRows(streamData(d, 10, &rc), invert(reference), width, "fax");
    EXPECT_EQ(rc, 0);
    streamData(d, 11, &rc);
    EXPECT_EQ(rc, OLK_E_LIMIT);
}

// Raw 8-bit samples of an image file as ImageMagick decodes it.
std::string magickSamples(const std::string& path, const char* map, int depth = 8)
{
    std::string out;
    std::string format = std::string(map) + ":-";
    if (run({filtertest::kConvert, path, "-depth", std::to_string(depth), "-endian", "MSB", format}, &out) != 0)
        return "";
    return out;
}

TEST_F(ImageFilterTest, DctDataDecodeAsLibjpegDoes)
{
    if (!haveTools({filtertest::kConvert}))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    std::string source = dir.file("source.png");
    ASSERT_EQ(run({filtertest::kConvert, "-size", "67x45", "gradient:red-blue", "-swirl", "90", source}, nullptr), 0);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* map;
        int components;
    } cases[] = {
        {"rgb", {}, "rgb", 3},
        {"gray", {"-colorspace", "Gray"}, "gray", 1},
        {"progressive", {"-interlace", "JPEG"}, "rgb", 3},
        {"cmyk", {"-colorspace", "CMYK"}, "cmyk", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jpeg = dir.file(std::string(c.name) + ".jpg");
        std::vector<std::string> argv {filtertest::kConvert, source};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(jpeg);
        ASSERT_EQ(run(argv, nullptr), 0);
        std::string want = magickSamples(jpeg, c.map);
        ASSERT_EQ(want.size(), 67u * 45 * static_cast<size_t>(c.components));
        IPFeed* top = ipDCTFeedCreate(bytesFeed(readFile(jpeg)), -1, nullptr);
        ASSERT_NE(top, nullptr);
        int failed = 0;
        std::string got = drain(top, 1000, &failed);
        EXPECT_EQ(failed, 0) << olkGetErrorMessage();
        ASSERT_EQ(got.size(), want.size());
        if (c.components == 4) {
            // ImageMagick undoes the inversion of Adobe CMYK data; the feed
            // delivers them as stored, as PDF readers take them.
            got = invert(got);
        }
        EXPECT_LE(filtertest::meanByteDifference(got, want), 1.0);
        closeChain(top);
    }
    // Cut in the middle of the entropy-coded data: still a whole image.
    std::string rgb = readFile(dir.file("rgb.jpg"));
    IPFeed* top = ipDCTFeedCreate(bytesFeed(rgb.substr(0, rgb.size() / 2)), -1, nullptr);
    int failed = 0;
    EXPECT_EQ(drain(top, 4096, &failed).size(), 67u * 45 * 3);
    EXPECT_EQ(failed, 0);
    closeChain(top);
    // Not JPEG data: 32 at the reset.
    top = ipDCTFeedCreate(bytesFeed("not a jpeg at all"), -1, nullptr);
    EXPECT_TRUE(drain(top, 4096, &failed).empty());
    EXPECT_EQ(failed, OLK_E_SYSTEM);
    closeChain(top);
    // A header of 65500 x 65500: refused before anything is allocated for it.
    std::string huge = rgb;
    size_t sof = huge.find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    huge[sof + 5] = huge[sof + 7] = '\xff';
    huge[sof + 6] = huge[sof + 8] = '\xdc';
    top = ipDCTFeedCreate(bytesFeed(huge), -1, nullptr);
    EXPECT_TRUE(drain(top, 4096, &failed).empty());
    EXPECT_EQ(failed, OLK_E_LIMIT);
    closeChain(top);
}

TEST_F(ImageFilterTest, Jpeg2000DataDecodeAsOpenJpegDoes)
{
    if (!haveTools({filtertest::kConvert}))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    std::string source = dir.file("source.png");
    ASSERT_EQ(run({filtertest::kConvert, "-size", "53x31", "gradient:yellow-navy", "-swirl", "120", source}, nullptr), 0);
    for (int depth : {8, 16}) {
        SCOPED_TRACE(depth);
        std::string jp2 = dir.file("image" + std::to_string(depth) + ".jp2");
        ASSERT_EQ(run({filtertest::kConvert, source, "-depth", std::to_string(depth), jp2}, nullptr), 0);
        // Either depth comes out in bytes, as the other PDF readers give it.
        std::string want = magickSamples(jp2, "rgb", 8);
        ASSERT_EQ(want.size(), 53u * 31 * 3);
        IPFeed* top = ipJP2FeedCreate(bytesFeed(readFile(jp2)), -1, 0, 0);
        ASSERT_NE(top, nullptr);
        int failed = 0;
        std::string got = drain(top, 999, &failed);
        EXPECT_EQ(failed, 0) << olkGetErrorMessage();
        EXPECT_LE(filtertest::meanByteDifference(got, want), 2.0);
        // The header alone.
        IPJPXInfo info {};
        EXPECT_EQ(ipFeedGetJPXInfo(top, &info), 0);
        EXPECT_EQ(info.width, 53);
        EXPECT_EQ(info.height, 31);
        EXPECT_EQ(info.components, 3);
        EXPECT_EQ(info.precision, 8);
        EXPECT_EQ(info.family, 2);
        closeChain(top);
    }
    // No image: error 5 and the end of the data, never an endless source.
    IPFeed* top = ipJP2FeedCreate(bytesFeed(std::string(5000, '\xff')), -1, 0, 0);
    int failed = 0;
    EXPECT_TRUE(drain(top, 4096, &failed).empty());
    EXPECT_EQ(failed, OLK_E_OPEN_FAILED);
    closeChain(top);
    // A codestream whose size says 60000 x 60000: refused before decoding.
    std::string j2k = dir.file("image.j2k");
    ASSERT_EQ(run({filtertest::kConvert, source, j2k}, nullptr), 0);
    std::string data = readFile(j2k);
    size_t siz = data.find("\xff\x51");
    ASSERT_NE(siz, std::string::npos);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            data[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
    };
    put32(siz + 6, 60000); // Xsiz
    put32(siz + 10, 60000); // Ysiz
    put32(siz + 22, 60000); // XTsiz
    put32(siz + 26, 60000); // YTsiz
    auto start = std::chrono::steady_clock::now();
    top = ipJP2FeedCreate(bytesFeed(data), -1, 0, 0);
    EXPECT_TRUE(drain(top, 4096, &failed).empty());
    EXPECT_EQ(failed, OLK_E_LIMIT) << olkGetErrorMessage();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    closeChain(top);
}

TEST_F(ImageFilterTest, Jpeg2000YccDataAreDeliveredAsRgb)
{
    // The conversion: neutral chroma keeps the luma, the extremes clamp.
    struct {
        uint32_t ycc[3];
        int precision;
        uint32_t rgb[3];
    } cases[] = {
        {{100, 128, 128}, 8, {100, 100, 100}},
        {{76, 85, 255}, 8, {254, 0, 0}},
        {{255, 0, 0}, 8, {76, 255, 28}},
        {{0, 255, 255}, 8, {178, 0, 225}},
        {{30000, 33768, 30768}, 16, {27196, 31084, 31772}},
        {{65535, 32768, 32768}, 16, {65535, 65535, 65535}},
    };
    for (const auto& c : cases) {
        uint32_t rgb[3];
        ipJPXYccToRgb(c.ycc, c.precision, rgb);
        EXPECT_EQ(std::vector<uint32_t>(rgb, rgb + 3), std::vector<uint32_t>(c.rgb, c.rgb + 3))
            << c.ycc[0] << " " << c.ycc[1] << " " << c.ycc[2] << " at " << c.precision << " bits";
    }
    // A JP2 file whose colour box says sYCC (18) or e-sYCC (24) in place of
    // sRGB (16): the stored samples read as YCbCr.
    if (!haveTools({filtertest::kConvert}))
        GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    std::string source = dir.file("source.png"), jp2 = dir.file("image.jp2");
    ASSERT_EQ(run({filtertest::kConvert, "-size", "53x31", "gradient:yellow-navy", "-swirl", "120", source}, nullptr), 0);
    ASSERT_EQ(run({filtertest::kConvert, source, "-depth", "8", jp2}, nullptr), 0);
    std::string data = readFile(jp2);
    size_t colr = data.find("colr");
    ASSERT_NE(colr, std::string::npos);
    ASSERT_EQ(data.substr(colr + 4, 7), std::string("\x01\x00\x00\x00\x00\x00\x10", 7)); // enumerated sRGB
    IPFeed* top = ipJP2FeedCreate(bytesFeed(data), -1, 0, 0);
    int failed = 0;
    std::string stored = drain(top, 999, &failed);
    closeChain(top);
    ASSERT_EQ(stored.size(), 53u * 31 * 3);
    for (char space : {'\x12', '\x18'}) {
        SCOPED_TRACE(static_cast<int>(space));
        data[colr + 10] = space;
        top = ipJP2FeedCreate(bytesFeed(data), -1, 0, 0);
        std::string got = drain(top, 999, &failed);
        EXPECT_EQ(failed, 0) << olkGetErrorMessage();
        closeChain(top);
        ASSERT_EQ(got.size(), stored.size());
        int wrong = 0;
        for (size_t p = 0; p < stored.size(); p += 3) {
            double y = static_cast<uint8_t>(stored[p]), cb = static_cast<uint8_t>(stored[p + 1]) - 128.0,
                   cr = static_cast<uint8_t>(stored[p + 2]) - 128.0;
            double want[3] = {y + 1.402 * cr, y - 0.344136 * cb - 0.714136 * cr, y + 1.772 * cb};
            for (int c = 0; c < 3; c++) {
                double clamped = want[c] < 0 ? 0 : want[c] > 255 ? 255 : want[c];
                if (std::abs(static_cast<uint8_t>(got[p + static_cast<size_t>(c)]) - clamped) > 0.51)
                    wrong++;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
