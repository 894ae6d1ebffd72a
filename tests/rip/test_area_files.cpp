// Page areas drawn by the renderer into image files through the layout
// layer's area render: the area under an image at the image's size, upright
// on turned pages, and a file name that is only ever a name.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ippage.h"
#include "ipvisual.h"
#include "rip/rip.h"
#include "rip_support.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/pagerender.h"
#include "runway2/renderarea.h"
#include "runway2/runway.h"
#include "runway2/style.h"

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

using namespace riptest;

namespace {

// One page turned by rotate, with a 640 x 480 RGB image (left half red,
// right half blue) placed at 320 x 240 points from (100, 200).
std::string imagePdf(int rotate)
{
    std::string samples;
    samples.reserve(640 * 480 * 3);
    // The length 3 is given because both colours contain zero bytes; without it "\x00\x00\xff"
    // would become an empty string and the stream would be short.
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            samples += x < 320 ? std::string("\xff\x00\x00", 3) : std::string("\x00\x00\xff", 3);
    // The matrix stretches the unit square to 320 x 240 points at (100, 200), so the 640 x 480
    // image has two pixels per point.
    std::string content = "q 320 0 0 240 100 200 cm /Im1 Do Q";
    std::map<int, std::string> objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate)
                + " /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> >>"},
        {4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"},
        {5,
            "<< /Type /XObject /Subtype /Image /Width 640 /Height 480 /BitsPerComponent 8 /ColorSpace "
            "/DeviceRGB "
            "/Length "
                + std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream"},
    };
    std::string out = "%PDF-1.7\n";
    std::vector<size_t> offsets;
    // The map iterates by object number, so the offsets line up with cross-reference rows 1 to 5.
    // Each offset is taken before its object is appended.
    for (const auto& [n, body] : objects) {
        offsets.push_back(out.size());
        out += std::to_string(n) + " 0 obj\n" + body + "\nendobj\n";
    }
    size_t xref = out.size();
    // The 6 counts the free entry 0 and the five objects; it must change together with Size in the
    // trailer when an object is added.
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        // A row is exactly 20 bytes, as the format demands: 10 digits, a space, 5 digits, a space,
        // the letter, a space and the newline. The 21st byte holds the terminating zero.
        char row[21];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", o);
        out += row;
    }
    return out + "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

class AreaFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        ripRegister();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        // The documents go before the engine they were made with, and the libraries end last, in
        // reverse order of SetUp.
        close();
        runwayFree(engine);
        ipdTerm();
        olkGlobalTerm();
    }
    void load(int rotate)
    {
        // A case may load several pages in turn, so the previous one is released first.
        close();
        std::string path = dir.file("page" + std::to_string(rotate) + ".pdf");
        ASSERT_TRUE(quarntest::writeFile(path, imagePdf(rotate)));
        ipDoc = ipDocCreate(path.c_str());
        ASSERT_NE(ipDoc, nullptr) << olkGetErrorMessage();
        doc = olkDocCreateFromIPDoc(engine, ipDoc, 0);
        ASSERT_NE(doc, nullptr);
        page = olkDocGetPage(doc, 0);
        ASSERT_NE(page, nullptr);
    }
    void close()
    {
        // The page goes before its document, and that before the IPDoc it was created from.
        // Setting each pointer to null keeps the next close, from load or TearDown, from releasing
        // it twice.
        olkPageFree(page);
        page = nullptr;
        olkDocRelease(doc);
        doc = nullptr;
        ipDocFree(ipDoc);
        ipDoc = nullptr;
    }
    IPVis* firstImage()
    {
        for (IPVis* v = ipPageGetFirstVisObj(page->ipPage, nullptr); v; v = v->next)
            if (v->kind == IP_VIS_IMAGE)
                return v;
        return nullptr;
    }
    bool readBack(const std::string& path, Ppm* ppm)
    {
        std::string converted = dir.file("back.ppm");
        // An old conversion is removed so that a picture from the previous case can't be read as
        // this one's result.
        std::filesystem::remove(converted);
        if (quarntest::run({"convert", path, "-strip", converted}) != 0)
            return false;
        return readPpm(converted, ppm);
    }

    quarntest::TempDir dir;
    Runway* engine = nullptr;
    IPDoc* ipDoc = nullptr;
    OLKDoc* doc = nullptr;
    OLKPage* page = nullptr;
};

TEST_F(AreaFiles, RedactedImageIsTheAreaAtTheImagesSizeUpright)
{
    QUARN_NEED_PROGRAM("convert");
    // Shown upright, the image's left half lies left on an unturned page and
    // on top on a page turned a quarter clockwise.
    const struct {
        int rotate;
        // Expected size in pixels: the image's own 640 x 480, not its 320 x 240 points, with the
        // sides swapped for the quarter turn.
        int width, height;
    } cases[] = {{0, 640, 480}, {90, 480, 640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        load(c.rotate);
        IPVis* image = firstImage();
        ASSERT_NE(image, nullptr);
        // The returned path is the caller's to free.
        char* path = createRedactedImage(engine, page, image, dir.path().c_str());
        ASSERT_NE(path, nullptr) << olkGetErrorMessage();
        Ppm ppm;
        ASSERT_TRUE(readBack(path, &ppm)) << path;
        EXPECT_EQ(ppm.width, c.width);
        EXPECT_EQ(ppm.height, c.height);
        std::free(path);
        // The probes are computed from the expected size, so on a smaller picture they could index
        // past the pixel data.
        if (ppm.width != c.width || ppm.height != c.height)
            continue;
        // Top left and bottom right, away from where the halves meet.
        int red[2] = {0, 0};
        // Unturned these are (160, 120) and (480, 360), turned (120, 160) and (360, 480). One pair
        // thus serves both a left/right and a top/bottom split.
        const int probes[2][2] = {{c.width / 4, c.height / 4}, {c.width * 3 / 4, c.height * 3 / 4}};
        for (int i = 0; i < 2; i++)
            red[i]
                = ppm.at(probes[i][0], probes[i][1], 0) > 200 && ppm.at(probes[i][0], probes[i][1], 2) < 60;
        // The last probe has to be strongly blue and must not also have counted as red.
        int blue = !red[1] && ppm.at(probes[1][0], probes[1][1], 2) > 200;
        EXPECT_TRUE(red[0]) << "the image's left half first";
        EXPECT_TRUE(blue) << "its right half last";
    }
}

TEST_F(AreaFiles, FileNameWithAPipeIsOnlyAName)
{
    load(0);
    char* cwd = getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    // The working folder becomes the temporary one, so if the words after the pipe were run as a
    // command, its relative "pwned.png" would appear where the last check looks.
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    OLKStyle* style = olkStyleCreate(engine);
    PicStyle* picStyle = olkPicStyleCreate();
    olkPicStyleSetFlags(picStyle, 0x10);
    olkStyleSetPicStyle(style, picStyle);
    std::string name = dir.file("x|touch pwned.png");
    OLKRect area {300, 100, 200, 300};
    // The request only points at page, area, style and name, so all of them must live until the
    // render call returns.
    OLKZoneRender z {};
    z.page = page;
    z.zone = &area;
    z.style = style;
    z.path = name.c_str();
    z.resolution = 36;
    z.exportFlag = 1;
    z.smoothThreshold = 100000; // read and written again by the image library
    int rc = olkPageRenderZoneSmooth(&z);
    // The folder is restored and the styles are freed before rc is asserted, since a failed ASSERT
    // leaves the case at once.
    EXPECT_EQ(chdir(cwd), 0);
    std::free(cwd);
    olkStyleFree(style);
    // The picture style is freed separately; handing it to the style did not give up ownership.
    olkPicStyleFree(picStyle);
    ASSERT_EQ(rc, 0) << olkGetErrorMessage();
    EXPECT_TRUE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(dir.file("pwned.png")));
}

} // namespace
