// quarntool images and image-extract on generated files: fax (Group 4, Group 3
// one- and two-dimensional), JBIG2 with an MMR region, JPEG 2000 at 8 and 16
// bits, Flate RGB and a 4-bit Indexed image, against pdfimages and the
// pattern the fax data coded; writers checked with identify and tiffinfo; and
// the bombs, which each end fast with exit 1 and a message.
#include "ipmd5.h"
#include "test_page_support.h"

#include <chrono>
#include <cstdlib>

using namespace filtertest;

namespace {

// Raw 8-bit samples of an image file through ImageMagick.
std::string samples(const std::string& path, const char* map)
{
    std::string out;
    if (run({filtertest::kConvert, path, "-depth", "8", std::string(map) + ":-"}, &out) != 0)
        return "";
    return out;
}

class ImageTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tool = quarntoolPath();
        for (const char* t : {"/usr/bin/python3", filtertest::kConvert, "/usr/bin/tiffcp", "/usr/bin/jbig2dec", "/usr/bin/pdfimages"})
            if (!quarntest::haveOracle(t))
                GTEST_SKIP() << t << " is missing";
        if (!quarntest::haveOracle(tool.c_str()))
            GTEST_SKIP() << "no quarntool at " << tool;
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "pdf", dir.path()}, nullptr), 0);
    }
    std::string tool;
    TempDir dir;
};

TEST_F(ImageTool, ListsAndDecodesEveryFilter)
{
    std::string out;
    ASSERT_EQ(run({tool, "images", dir.file("images.pdf"), "--decode"}, &out), 0) << out;
    const char* expected[] = {
        "0 image 100 37 gray 1 1 ccitt 12",
        "1 image 100 37 gray 1 1 ccitt 14",
        "2 image 100 37 gray 1 1 ccitt 16",
        "3 image 100 37 gray 1 1 jbig2 18",
        "4 image 61 43 rgb 3 8 jpx 20",
        "5 image 61 43 rgb 3 8 jpx 22",
        "6 image 61 43 rgb 3 8 image 24",
        "7 image 61 43 index 1 4 image 26",
    };
    std::istringstream lines(out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 8u) << out;
    // The four bilevel pages decode to the same rows: the pattern, 0 for black.
    int width = 0, height = 0;
    std::string pbm = readFile(dir.file("pattern.pbm"));
    std::istringstream header(pbm);
    std::string magic;
    header >> magic >> width >> height;
    std::string inverted = pbm.substr(pbm.size() - static_cast<size_t>((width + 7) / 8 * height));
    for (char& c : inverted)
        c = static_cast<char>(~c);
    auto md5 = [](const std::string& bytes) {
        MD5 m;
        m.update(bytes.data(), bytes.size());
        m.finalize();
        char* hex = m.hex_digest();
        std::string text = hex;
        std::free(hex);
        return text;
    };
    // 0 for black on every page; page 2 (BlackIs1, its runs coded the other
    // way round) leaves its pad bits 0.
    for (int page : {0, 1, 3})
        EXPECT_NE(got[static_cast<size_t>(page)].find("md5=" + md5(inverted)), std::string::npos) << got[static_cast<size_t>(page)];
    std::string padded = inverted;
    for (size_t i = 12; i < padded.size(); i += 13)
        padded[i] = static_cast<char>(padded[i] & 0xF0);
    EXPECT_NE(got[2].find("md5=" + md5(padded)), std::string::npos) << got[2];
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(got[i]);
        EXPECT_EQ(got[i].compare(0, std::strlen(expected[i]), expected[i]), 0);
        std::string sizes[] = {"481", "481", "481", "481", "7869", "7869", "7869", "1333"};
        EXPECT_NE(got[i].find("decoded=" + sizes[i] + " "), std::string::npos);
    }
    // pdfimages lists the same (the 16-bit JPEG 2000 image too, as 8 bits).
    std::string list;
    ASSERT_EQ(run({"/usr/bin/pdfimages", "-list", dir.file("images.pdf")}, &list), 0);
    EXPECT_NE(list.find("index   1   4  image"), std::string::npos) << list;
}

TEST_F(ImageTool, ExtractedPixelsMatchPdfimages)
{
    ASSERT_EQ(run({"/usr/bin/pdfimages", "-png", dir.file("images.pdf"), dir.file("p")}, nullptr), 0);
    const int objects[] = {12, 14, 16, 18, 20, 22, 24, 26};
    const char* const exts[] = {".png", ".ppm", ".tif", ".bmp", ".jpg"};
    // Every extraction in one process of the tool, each as its own process
    // would run it: each image in every format, one scaled, and two refusals
    // (no object of that number is an image: exit 1; a bad extension: usage).
    std::vector<std::vector<std::string>> extracts;
    for (int object : objects)
        for (const char* ext : exts)
            extracts.push_back({"image-extract", dir.file("images.pdf"), std::to_string(object),
                dir.file("ours-" + std::to_string(object) + ext)});
    std::string half = dir.file("half.png");
    extracts.push_back({"image-extract", dir.file("images.pdf"), "24", half, "--size", "30x21"});
    extracts.push_back({"image-extract", dir.file("images.pdf"), "3", dir.file("x.png")});
    extracts.push_back({"image-extract", dir.file("images.pdf"), "12", dir.file("x.gif")});
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    ASSERT_EQ(quarntest::toolBatch({tool}, extracts, &runs, &errors), 0) << errors;
    ASSERT_EQ(runs.size(), extracts.size()) << errors;
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(objects[i]);
        char theirs[32];
        std::snprintf(theirs, sizeof theirs, "p-%03d.png", i);
        std::string want = samples(dir.file(theirs), "rgb");
        ASSERT_FALSE(want.empty());
        for (int e = 0; e < 4; e++) {
            const char* ext = exts[e];
            std::string mine = dir.file("ours-" + std::to_string(objects[i]) + ext);
            ASSERT_EQ(runs[static_cast<size_t>(i * 5 + e)].rc, 0) << ext << ": " << errors;
            std::string got = samples(mine, "rgb");
            if (i == 4 || i == 5)
                EXPECT_LE(filtertest::meanByteDifference(got, want), 2.0) << ext;
            else
                EXPECT_TRUE(got == want) << ext << " differs, mean " << filtertest::meanByteDifference(got, want);
        }
        // JPEG is lossy: close to the source.
        std::string jpeg = dir.file("ours-" + std::to_string(objects[i]) + ".jpg");
        ASSERT_EQ(runs[static_cast<size_t>(i * 5 + 4)].rc, 0) << errors;
        EXPECT_LE(filtertest::meanByteDifference(samples(jpeg, "rgb"), want), i < 4 ? 40.0 : 8.0);
    }
    // Scaled by the picture feed.
    ASSERT_EQ(runs[40].rc, 0) << errors;
    std::string info;
    run({"/usr/bin/identify", "-format", "%w %h", half}, &info);
    EXPECT_EQ(info, "30 21");
    // Descriptive texts and the page in PNG, the photometric and tags in TIFF.
    run({"/usr/bin/identify", "-verbose", dir.file("ours-24.png")}, &info);
    EXPECT_NE(info.find("Written using Orlec Technology"), std::string::npos) << info;
    EXPECT_NE(info.find("Taken from page 0007 of"), std::string::npos) << info;
    run({"/usr/bin/tiffinfo", dir.file("ours-12.tif")}, &info);
    EXPECT_NE(info.find("Photometric Interpretation: min-is-black"), std::string::npos) << info;
    EXPECT_NE(info.find("Software: Written using Orlec Technology"), std::string::npos) << info;
    run({"/usr/bin/tiffinfo", dir.file("ours-26.tif")}, &info);
    EXPECT_NE(info.find("palette color"), std::string::npos) << info;
    EXPECT_EQ(runs[41].rc, 1);
    EXPECT_EQ(runs[42].rc, 2);
    EXPECT_NE(access(dir.file("x.png").c_str(), F_OK), 0);
}

TEST_F(ImageTool, BombsEndFastWithAMessage)
{
    std::string out;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run({tool, "images", dir.file("bombs.pdf"), "--decode"}, &out, "/dev/null", true), 1) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    size_t errors = 0;
    for (size_t at = 0; (at = out.find("decoded=error", at)) != std::string::npos; at++)
        errors++;
    EXPECT_EQ(errors, 5u) << out;
    EXPECT_NE(out.find("quarntool: page 4:"), std::string::npos) << out;
    for (int object : {9, 11, 13, 15, 17}) {
        SCOPED_TRACE(object);
        start = std::chrono::steady_clock::now();
        std::string target = dir.file("bomb-" + std::to_string(object) + ".png");
        EXPECT_EQ(run({tool, "image-extract", dir.file("bombs.pdf"), std::to_string(object), target}, &out,
                      "/dev/null", true),
            1);
        EXPECT_NE(out.find("quarntool:"), std::string::npos) << out;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        // Nothing is left at the target.
        EXPECT_NE(access(target.c_str(), F_OK), 0);
    }
}

} // namespace

namespace {

// The rows of pdfimages -list and of quarntool images as "page type width
// height colour comp bpc enc", pages from 1, in their order.
std::vector<std::string> listRows(const std::string& text, bool poppler)
{
    std::vector<std::string> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::vector<std::string> w;
        for (std::string word; f >> word;)
            w.push_back(word);
        if (w.size() < 9 || !std::isdigit(static_cast<unsigned char>(w[0][0])))
            continue;
        size_t at = poppler ? 2 : 1;
        std::string row = poppler ? w[0] : std::to_string(std::stoi(w[0]) + 1);
        for (size_t i = at; i < at + 7; i++)
            row += " " + w[i];
        rows.push_back(row);
    }
    return rows;
}

class MaskListing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tool = quarntoolPath();
        for (const char* t : {"/usr/bin/python3", filtertest::kConvert, "/usr/bin/pdfimages"})
            if (!quarntest::haveOracle(t))
                GTEST_SKIP() << t << " is missing";
        if (!quarntest::haveOracle(tool.c_str()))
            GTEST_SKIP() << "no quarntool at " << tool;
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "masks", dir.path()}, nullptr), 0);
    }
    std::string tool;
    TempDir dir;
};

// Mask streams by their own encoding, soft masks as smask, the image a
// soft-mask group draws once for its gs, inline images by their abbreviated
// filters: as pdfimages lists them.
TEST_F(MaskListing, ListsAsPdfimages)
{
    std::string ours, theirs;
    ASSERT_EQ(run({tool, "images", dir.file("masks.pdf"), "--decode"}, &ours), 0) << ours;
    ASSERT_EQ(run({"/usr/bin/pdfimages", "-list", dir.file("masks.pdf")}, &theirs), 0);
    std::vector<std::string> want = listRows(theirs, true);
    ASSERT_EQ(want.size(), 10u) << theirs;
    EXPECT_EQ(listRows(ours, false), want) << ours << theirs;
}

// 1-bit Indexed images extract as pdfimages writes them (black and white
// tables, which it writes as they are): under Decode [1 0] with a stencil
// mask, and with a table of 256 entries.
TEST_F(MaskListing, IndexedImagesExtractAsPdfimages)
{
    std::string ours;
    ASSERT_EQ(run({tool, "images", dir.file("masks.pdf")}, &ours), 0);
    std::vector<std::string> objects;
    std::istringstream lines(ours);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::string page, type, width, height, colour, comp, bpc, enc, object;
        if (f >> page >> type >> width >> height >> colour >> comp >> bpc >> enc >> object && colour == "index")
            objects.push_back(object);
    }
    ASSERT_EQ(objects.size(), 2u) << ours;
    ASSERT_EQ(run({"/usr/bin/pdfimages", "-png", dir.file("masks.pdf"), dir.file("p")}, nullptr), 0);
    const char* theirs[] = {"p-005.png", "p-007.png"};
    for (size_t i = 0; i < objects.size(); i++) {
        std::string want = samples(dir.file(theirs[i]), "rgb");
        ASSERT_FALSE(want.empty());
        for (const char* ext : {".png", ".tif", ".bmp", ".ppm"}) {
            SCOPED_TRACE(objects[i] + ext);
            std::string mine = dir.file("ours-" + objects[i] + ext);
            std::string out;
            ASSERT_EQ(run({tool, "image-extract", dir.file("masks.pdf"), objects[i], mine}, &out, "/dev/null", true), 0)
                << out;
            EXPECT_TRUE(samples(mine, "rgb") == want);
        }
    }
}

} // namespace

namespace {

class PeerConstructions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tool = quarntoolPath();
        for (const char* t : {"/usr/bin/python3", filtertest::kConvert, "/usr/bin/jbig2dec", "/usr/bin/pdfimages"})
            if (!quarntest::haveOracle(t))
                GTEST_SKIP() << t << " is missing";
        if (!quarntest::haveOracle(tool.c_str()))
            GTEST_SKIP() << "no quarntool at " << tool;
        ASSERT_EQ(run({"/usr/bin/python3", quarntest::testScript("image_fixtures.py"), "peers", dir.path()}, nullptr), 0);
    }
    std::string tool;
    TempDir dir;
};

// The largest difference of two sample strings of one size, 256 when the sizes differ.
int largestDifference(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty())
        return 256;
    int worst = 0;
    for (size_t i = 0; i < a.size(); i++)
        worst = std::max(worst, std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
    return worst;
}

// Images in optional content that is off and an image that does not give its
// depth are left out, as pdfimages leaves them out; the others extract as the
// peers show them: a JBIG2 stream holding a whole file (as jbig2dec reads the
// file; pdfimages misreads it), DCT data after junk, a JPEG smaller than its
// dictionary (the rest 0xFF), Indexed images over Lab with and without Decode,
// a JPEG 2000 palette image as indices of its Indexed space and as colours.
TEST_F(PeerConstructions, ListAndPixelsAsThePeers)
{
    std::string ours, theirs;
    ASSERT_EQ(run({tool, "images", dir.file("peers.pdf")}, &ours), 0) << ours;
    run({"/usr/bin/pdfimages", "-list", dir.file("peers.pdf")}, &theirs, "/dev/null");
    std::vector<std::string> want = listRows(theirs, true);
    ASSERT_EQ(want.size(), 8u) << theirs;
    EXPECT_EQ(listRows(ours, false), want) << ours << theirs;

    std::vector<std::string> objects;
    std::istringstream lines(ours);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream f(line);
        std::vector<std::string> w;
        for (std::string word; f >> word;)
            w.push_back(word);
        if (w.size() >= 9)
            objects.push_back(w[8]);
    }
    ASSERT_EQ(objects.size(), 8u) << ours;
    run({"/usr/bin/pdfimages", "-png", dir.file("peers.pdf"), dir.file("p")}, nullptr, "/dev/null");
    const char* cases[] = {"JBIG2 file", "shown in optional content", "junk before the JPEG",
        "JPEG smaller than its dictionary", "Indexed Lab under Decode", "Indexed Lab", "JPX palette under Indexed",
        "JPX palette"};
    for (size_t i = 0; i < objects.size(); i++) {
        SCOPED_TRACE(cases[i]);
        std::string mine = dir.file("ours-" + objects[i] + ".ppm");
        std::string out;
        ASSERT_EQ(run({tool, "image-extract", dir.file("peers.pdf"), objects[i], mine}, &out, "/dev/null", true), 0)
            << out;
        if (i == 0) {
            EXPECT_EQ(samples(mine, "gray"), samples(dir.file("reference.pbm"), "gray"));
            continue;
        }
        char peer[32];
        std::snprintf(peer, sizeof peer, "p-%03zu.png", i);
        EXPECT_LE(largestDifference(samples(mine, "rgb"), samples(dir.file(peer), "rgb")), 16);
    }
}

} // namespace
