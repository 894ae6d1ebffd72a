// Picture files: output size and resolution by scaling mode, the format bits,
// file names from output templates (picture macros, document text kept to
// one name component, names too long refused whole), render areas left
// alone without Illustrations, a text clip kept in them when text is left
// out, image extraction with its samples in the file (DeviceN images of
// several colourants through their tint transform), the picture macros and
// their errors, text expanded for a picture, pictures found by rectangle, the
// suffix rule, and picture files written by the zone output.
#include "analysis_test_support.h"

#include "global/maps/olkoutputmap.h"
#include "global/srep/srep.h"
#include "global/text/istr.h"
#include "ipfobject.h"
#include "ipfstream.h"
#include "ipimage.h"
#include "ippage.h"
#include "rip/rip.h"
#include "runway2/ditem.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/olkpic.h"
#include "runway2/picture.h"
#include "runway2/renderarea.h"
#include "runway2/runway.h"
#include "runway2/style.h"
#include "runway2/zones.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

std::string utf8(const IChar* text, int length = -1)
{
    if (!text)
        return "<null>";
    std::u16string units
        = length < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(length));
    char* out = istrtoUTF8Alloc(units.c_str());
    std::string s = out ? out : "";
    std::free(out);
    return s;
}

// A picture of w x h samples placed at W x H points, with its own sample
// description.
struct HandPicture {
    IPImageInfo info {};
    PictureInfo item {};
    HandPicture(int w, int h, float placedW, float placedH)
    {
        info.width = w;
        info.height = h;
        item.kind = DITEM_PICTURE;
        item.info = &info;
        item.placedWidth = placedW;
        item.placedHeight = placedH;
    }
};

TEST(PictureOutputSize, ScalingModes)
{
    // 1200 x 900 samples over 4 x 3 inches: 300 dpi both ways.
    const struct {
        const char* name;
        int mode;
        float v1, v2;
        int w, h, dpi;
    } cases[] = {
        {"native", 0, 0, 0, 1200, 900, 300},
        {"resolution 150", 4, 150, 0, 600, 450, 150},
        {"fit within 800 by any", 2, 800, 0, 800, 600, 200},
        {"fit within a box larger than the image", 2, 5000, 5000, 1200, 900, 300},
        {"size with a derived height", 1, 600, 0, 600, 450, 150},
        {"percent, the second taking the first", 3, 50, 0, 600, 450, 150},
        {"size with both values 0", 1, 0, 0, 1200, 900, 300},
    };
    HandPicture picture(1200, 900, 288, 216);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PicStyle style;
        picStyleDefaults(&style);
        olkPicStyleSetScale(&style, c.mode, c.v1, c.v2);
        int w = -1, h = -1, dpi = -1;
        olkPicGetOutputSize(&style, &picture.item, &w, &h, &dpi);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(dpi, c.dpi);
    }
    // Without a placed size nothing is scaled and the resolution stays 72.
    HandPicture unplaced(1200, 900, 0, 216);
    PicStyle style;
    picStyleDefaults(&style);
    olkPicStyleSetScale(&style, 4, 150, 0);
    int w = -1, h = -1, dpi = -1;
    olkPicGetOutputSize(&style, &unplaced.item, &w, &h, &dpi);
    EXPECT_EQ(dpi, 72);
    EXPECT_EQ(w, 1200);
}

TEST(PictureStyleFormatName, FirstFormatBitTheWritersTake)
{
    const struct {
        uint32_t flags;
        const char* name;
    } cases[] = {
        {0x3001, "jpeg"},
        {0x4, "tiff"},
        {0x10, "png"},
        {0x20, "bmp"},
        {0x30, "bmp"},
        {0x14, "tiff"},
        {0x3000, ""},
    };
    for (const auto& c : cases) {
        PicStyle style;
        picStyleDefaults(&style);
        style.flags = c.flags;
        EXPECT_STREQ(olkPicStyleFormatName(&style), c.name) << std::hex << c.flags;
    }
    EXPECT_STREQ(olkPicStyleFormatName(nullptr), "");
}

TEST(AddSuffixToImageName, AppendsUnlessTheNameEndsInIt)
{
    const struct {
        const char* name;
        const char* suffix;
        const char* result;
    } cases[] = {
        {"photo.JPG", ".jpg", "photo.JPG"},
        {"photo.jpg", ".jpg", "photo.jpg"},
        {"photo", ".jpg", "photo.jpg"},
        {"a.jpg.png", ".jpg", "a.jpg.png.jpg"},
        {"a.jpg.jpg", ".jpg", "a.jpg.jpg"}, // already ends in it, though it holds it earlier too
        {"pg", ".jpg", "pg"}, // shorter than the suffix
        {"photo", ".JPG", "photo.JPG"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(addSuffixToImageName(c.name, c.suffix), c.result) << c.name << " + " << c.suffix;
    // Long names are kept whole.
    std::string longName(2000, 'x');
    EXPECT_EQ(addSuffixToImageName(longName, ".png"), longName + ".png");
}

TEST(PictureAccessors, NullAndScale)
{
    EXPECT_EQ(olkPicGetFlags(nullptr), 0);
    EXPECT_EQ(olkPicGetImage(nullptr), nullptr);
    OLKRect r = pageRect(1, 2, 3, 4);
    olkPicGetVisibleRect(nullptr, &r);
    EXPECT_EQ(r.right, 0);
    olkPicSetScale(nullptr, 1);
    auto* p = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, nullptr));
    ASSERT_NE(p, nullptr);
    p->itemFlags = PICTURE_RENDER_AREA;
    EXPECT_EQ(olkPicGetFlags(p), 2);
    olkPicSetScale(p, 0.25f);
    olkPicSetScale(p, 0.5f);
    ASSERT_NE(p->data, nullptr);
    EXPECT_FLOAT_EQ(static_cast<PictureOutputData*>(p->data)->scale, 0.5f);
    ditemFree(p); // frees the data block
}

TEST(PictureFindByRect, FirstPictureWithinTheRectangle)
{
    OLKPage page {};
    auto* a = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
    auto* b = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
    ASSERT_TRUE(a && b);
    a->visibleRect = pageRect(100, 100, 200, 200);
    b->visibleRect = pageRect(120, 120, 180, 180);
    page.pictures = b;
    b->nextPicture = a;
    const struct {
        const char* name;
        OLKRect rect;
        PictureInfo* found;
    } cases[] = {
        {"both inside: the first of the list", pageRect(0, 0, 600, 800), b},
        {"edges beyond by 0.1", pageRect(100.1f, 100.1f, 199.9f, 199.9f), a},
        {"only the smaller", pageRect(110, 110, 190, 190), b},
        {"an edge beyond by 0.2", pageRect(120.2f, 100, 200, 200), nullptr},
    };
    for (const auto& c : cases) {
        if (c.found == a)
            page.pictures = a; // a first
        EXPECT_EQ(olkPicFindByRect(&page, &c.rect), c.found) << c.name;
        page.pictures = b;
    }
    EXPECT_EQ(olkPicFindByRect(nullptr, &cases[0].rect), nullptr);
    ditemFree(a);
    ditemFree(b);
}

// A page with a 4 x 3 RGB XObject without a name, a 2 x 2 one named
// "my/../pic", and a 2 x 2 gray inline image.
std::string picturePdf()
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Pictures) /Author (Tester) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R "
        "/Resources << /XObject << /Im0 6 0 R /Im1 7 0 R >> >> >>");
    pdf.stream(5, "",
        "q 40 0 0 30 100 600 cm /Im0 Do Q\n"
        "q 20 0 0 20 300 600 cm /Im1 Do Q\n"
        "q 20 0 0 20 100 300 cm BI /W 2 /H 2 /CS /G /BPC 8 ID "
            + std::string("\x00\x40\x80\xff", 4) + " EI Q\n");
    std::string rgb;
    for (int i = 0; i < 36; i++)
        rgb += static_cast<char>(i * 7);
    pdf.stream(6,
        "/Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 ", rgb);
    pdf.stream(7,
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 "
        "/OrlecName /my#2F..#2Fpic ",
        std::string("\x10\x20\x30\x40", 4));
    return pdf.build();
}

class PictureFiles : public analysistest::WrittenPageTest
{
protected:
    void SetUp() override
    {
        WrittenPageTest::SetUp();
        IPDoc* doc = open(picturePdf());
        openPage(doc, 0);
        olkDocSetPath(od, dir.file("doc.pdf").c_str());
        ASSERT_EQ(olkPageEnsureAnalysed(page), 0) << olkGetErrorMessage();
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
        map = olkOutputMapCreatePlain();
        olkStyleSetOutputMap(style, map);
        picStyleDefaults(&picStyle);
        picStyle.flags = PIC_PNG;
        olkStyleSetPicStyle(style, &picStyle);
    }
    void TearDown() override
    {
        olkStyleSetPicStyle(style, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        WrittenPageTest::TearDown();
    }
    // The page's pictures: the unnamed XObject, the named one, the inline image.
    std::vector<PictureInfo*> pictures() const
    {
        std::vector<PictureInfo*> out(3, nullptr);
        size_t count = 0;
        for (PictureInfo* p = page->pictures; p; p = p->nextPicture, count++) {
            uint32_t ref = p->stream ? ipStreamGetObjRef(p->stream) : 0;
            out[ref == ipRefMake(6, 0) ? 0 : ref == ipRefMake(7, 0) ? 1 : 2] = p;
        }
        EXPECT_EQ(count, 3u);
        return out;
    }
    std::vector<std::string> imageNames() const
    {
        int count = 0;
        const char* at = runwayGetImageNames(engine, &count);
        std::vector<std::string> out;
        for (int i = 0; i < count && at; i++, at += std::strlen(at) + 1)
            out.push_back(at);
        return out;
    }
    std::vector<std::string> filesIn(const std::string& folder) const
    {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // RGB bytes of an image file as ImageMagick reads them.
    static std::string rgbOf(const std::string& path)
    {
        std::string out;
        return opentest::run({"/usr/bin/convert", path, "-depth", "8", "rgb:-"}, &out) == 0 ? out
                                                                                            : "<unreadable>";
    }

    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    PicStyle picStyle;
};

TEST_F(PictureFiles, TemplatesNameTheFilesWithThePictureCurrent)
{
    auto list = pictures();
    ASSERT_EQ(list.size(), 3u);
    std::string folder = dir.file("out");
    std::filesystem::create_directory(folder);
    // XObject numbers, the name "Image" for an unnamed image and 0 for an
    // inline one; a document's name for an image is one name component.
    for (PictureInfo* p : list) {
        olkClearError();
        ASSERT_EQ(olkPicWrite(p, style, (folder + "/[IMAGE_XID]-[IMAGE_TAG].png").c_str()), 0)
            << olkGetErrorMessage();
    }
    EXPECT_EQ(filesIn(folder), (std::vector<std::string> {"0-Image.png", "6-Image.png", "7-my____pic.png"}));
    EXPECT_EQ(imageNames(),
        (std::vector<std::string> {
            folder + "/6-Image.png", folder + "/7-my____pic.png", folder + "/0-Image.png"}));
    // The picture is no longer current afterwards.
    EXPECT_EQ(page->currentItem, nullptr);
    // The samples of the XObject and the inline image are in the files.
    if (quarntest::haveOracle("/usr/bin/convert")) {
        std::string rgb;
        for (int i = 0; i < 36; i++)
            rgb += static_cast<char>(i * 7);
        EXPECT_EQ(rgbOf(folder + "/6-Image.png"), rgb);
        EXPECT_EQ(rgbOf(folder + "/0-Image.png"),
            std::string("\x00\x00\x00\x40\x40\x40\x80\x80\x80\xff\xff\xff", 12));
    }
}

TEST_F(PictureFiles, RefusalsWriteNothing)
{
    PictureInfo* p = pictures()[0];
    std::string folder = dir.file("refused");
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        uint32_t flags;
        std::string path;
        int code;
    } cases[] = {
        {"no format bit", 0x3000, folder + "/a.png", OLK_E_RANGE},
        {"a name too long for the writers", PIC_PNG, folder + "/" + std::string(PATH_MAX, 'n'),
            OLK_E_NAME_TOO_LONG},
        {"a name made too long by a macro", PIC_PNG,
            folder + "/" + std::string(PATH_MAX - 30, 'n') + "[IMAGE_TAG]", OLK_E_NAME_TOO_LONG},
        {"an unknown macro", PIC_PNG, folder + "/[NO_SUCH_MACRO].png", OLK_E_UNKNOWN_MACRO},
        {"an empty name", PIC_PNG, "", OLK_E_BAD_FILENAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picStyle.flags = c.flags;
        olkClearError();
        EXPECT_EQ(olkPicWrite(p, style, c.path.c_str()), c.code) << olkGetErrorMessage();
        EXPECT_TRUE(filesIn(folder).empty());
        EXPECT_TRUE(imageNames().empty());
    }
}

// What the renderer's export was asked for.
struct CapturedExport {
    int calls = 0;
    std::string path;
    OLKRect area {};
    float width = 0, height = 0;
    uint32_t resolution = 0;
};
CapturedExport g_capturedExport;

int captureExport(const RipRequest* request)
{
    g_capturedExport.calls++;
    g_capturedExport.path = request->outputPath;
    if (request->area)
        g_capturedExport.area = *request->area;
    g_capturedExport.width = request->outputWidth;
    g_capturedExport.height = request->outputHeight;
    g_capturedExport.resolution = request->resolution;
    return 0;
}

TEST_F(PictureFiles, RenderAreasNeedIllustrationsOrAnImageBox)
{
    PictureInfo* p = pictures()[0];
    p->itemFlags = PICTURE_RENDER_AREA;
    std::string path = dir.file("area.png");
    g_capturedExport = CapturedExport();
    setRipExportHandler(captureExport);
    // Without the feature and without an image box: success, nothing asked.
    olkDocSetFeatures(od, od->features & ~uint32_t {OLK_FEATURE_ILLUSTRATIONS}, od->xFeatures);
    EXPECT_EQ(olkPicWrite(p, style, path.c_str()), 0) << olkGetErrorMessage();
    EXPECT_EQ(g_capturedExport.calls, 0);
    // Either of them asks for the picture's visible area (page space on this
    // upright page) at the output size and resolution; a layer without the
    // area render refuses with 26.
    const struct {
        const char* name;
        uint32_t flags;
        bool illustrations;
    } cases[] = {{"image box", PICTURE_RENDER_AREA | PICTURE_IMAGE_BOX, false},
        {"Illustrations", PICTURE_RENDER_AREA, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p->itemFlags = c.flags;
        uint32_t features = c.illustrations ? od->features | OLK_FEATURE_ILLUSTRATIONS
                                            : od->features & ~uint32_t {OLK_FEATURE_ILLUSTRATIONS};
        olkDocSetFeatures(od, features, od->xFeatures);
        g_capturedExport = CapturedExport();
        olkClearError();
        int rc = olkPicWrite(p, style, path.c_str());
        if (rc == OLK_E_NOT_AVAILABLE && g_capturedExport.calls == 0)
            continue;
        EXPECT_EQ(rc, 0) << olkGetErrorMessage();
        EXPECT_EQ(g_capturedExport.calls, 1);
        EXPECT_EQ(g_capturedExport.path, path);
        EXPECT_NEAR(g_capturedExport.area.left, 100, 0.01);
        EXPECT_NEAR(g_capturedExport.area.bottom, 600, 0.01);
        EXPECT_NEAR(g_capturedExport.area.right, 140, 0.01);
        EXPECT_NEAR(g_capturedExport.area.top, 630, 0.01);
        EXPECT_EQ(g_capturedExport.width, 4);
        EXPECT_EQ(g_capturedExport.height, 3);
        EXPECT_EQ(g_capturedExport.resolution, 7u);
    }
    setRipExportHandler(nullptr);
}

TEST_F(PictureFiles, ImageExtractionWritesTheSamplesByFormat)
{
    IPVis* image = pictures()[0]->image;
    ASSERT_NE(image, nullptr);
    const struct {
        int format;
        const char* file;
        const char* magick;
    } cases[] = {{0, "x.jpg", "JPEG"}, {1, "x.tif", "TIFF"}, {2, "x.png", "PNG"}, {3, "x.bmp", "BMP3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = dir.file(c.file);
        olkClearError();
        ASSERT_EQ(olkImageExtract(page, image, path.c_str(), c.format, "Author", "Title", 0), 0)
            << olkGetErrorMessage();
        ASSERT_TRUE(std::filesystem::exists(path));
        if (!quarntest::haveOracle("/usr/bin/identify"))
            continue;
        std::string info;
        opentest::run({"/usr/bin/identify", "-format", "%m %wx%h", path}, &info);
        EXPECT_EQ(info, std::string(c.magick) + " 4x3");
        if (c.format == 2) {
            opentest::run({"/usr/bin/identify", "-verbose", path}, &info);
            EXPECT_NE(info.find("Description: Taken from page 1 of Title"), std::string::npos) << info;
            EXPECT_NE(info.find("Copyright: Author"), std::string::npos) << info;
        }
    }
    // A path is a file name, not a template; a folder that is missing fails
    // (every allocation freed on the way out, as on success).
    std::string bracketed = dir.file("[IMAGE_TAG].png");
    EXPECT_EQ(olkImageExtract(page, image, bracketed.c_str(), 2, nullptr, nullptr, 0), 0)
        << olkGetErrorMessage();
    EXPECT_TRUE(std::filesystem::exists(bracketed));
    olkClearError();
    EXPECT_NE(olkImageExtract(page, image, dir.file("missing/x.png").c_str(), 2, nullptr, nullptr, 0), 0);
    EXPECT_EQ(olkImageExtract(page, nullptr, dir.file("y.png").c_str(), 2, nullptr, nullptr, 0),
        OLK_E_INVALID_ARGUMENT);
    // Nothing of the page changed: no picture was added or numbered.
    EXPECT_EQ(pictures().size(), 3u);
}

// DeviceN images of several colourants, each 4 x 2 samples: three colourants
// over DeviceRGB whose transform gives (1 - c3, 1 - c2, 1 - c1) at 8 bits
// under Decode [1 0 1 0 1 0], at 4 and at 16 bits, and two colourants over
// DeviceCMYK as cyan and magenta. Each picture's first row shows one colour
// and its second row another, as mutool draws them (pdftoppm too, but for
// its own CMYK conversion of the last).
std::string deviceNPdf()
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (DeviceN) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 200 400] /Contents 5 0 R "
        "/Resources << /XObject << /I8 6 0 R /I4 7 0 R /I16 8 0 R /Two 9 0 R >> >> >>");
    pdf.stream(5, "",
        "q 160 0 0 80 20 310 cm /I8 Do Q q 160 0 0 80 20 210 cm /I4 Do Q\n"
        "q 160 0 0 80 20 110 cm /I16 Do Q q 160 0 0 80 20 10 cm /Two Do Q\n");
    const std::string three = "/ColorSpace [/DeviceN [/Ink1 /Ink2 /Ink3] /DeviceRGB 10 0 R] ";
    const std::string image = "/Type /XObject /Subtype /Image /Width 4 /Height 2 ";
    auto repeat = [](const std::string& pixel, int times) {
        std::string out;
        for (int i = 0; i < times; i++)
            out += pixel;
        return out;
    };
    // Rows (ink 1 only) and (ink 3 only), the first through the inversion.
    pdf.stream(6, image + three + "/BitsPerComponent 8 /Decode [1 0 1 0 1 0] ",
        repeat(std::string("\x00\xff\xff", 3), 4) + repeat(std::string("\xff\xff\x00", 3), 4));
    pdf.stream(7, image + three + "/BitsPerComponent 4 ",
        repeat(std::string("\xf0\x0f\x00", 3), 2) + repeat(std::string("\x00\xf0\x0f", 3), 2));
    pdf.stream(8, image + three + "/BitsPerComponent 16 ",
        repeat(std::string("\xff\xff\x00\x00\x00\x00", 6), 4) + repeat(std::string("\x00\x00\x00\x00\xff\xff", 6), 4));
    pdf.stream(9,
        image + "/ColorSpace [/DeviceN [/Ink1 /Ink2] /DeviceCMYK 11 0 R] /BitsPerComponent 8 ",
        repeat(std::string("\xff\x00", 2), 4) + repeat(std::string("\x00\xff", 2), 4));
    pdf.stream(10, "/FunctionType 4 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] ",
        "{ 1 exch sub 3 1 roll 1 exch sub 3 1 roll 1 exch sub 3 1 roll exch 3 -1 roll }");
    pdf.stream(11, "/FunctionType 4 /Domain [0 1 0 1] /Range [0 1 0 1 0 1 0 1] ", "{ 0 0 }");
    return pdf.build();
}

class DeviceNPictures : public analysistest::WrittenPageTest
{
};

TEST_F(DeviceNPictures, SeveralColourantsGoThroughTheirTintTransform)
{
    if (!quarntest::haveOracle("/usr/bin/convert"))
        GTEST_SKIP() << "ImageMagick is missing";
    openPage(open(deviceNPdf()), 0);
    ASSERT_EQ(olkPageEnsureAnalysed(page), 0) << olkGetErrorMessage();
    auto rgbOf = [](const std::string& path) {
        std::string out;
        return opentest::run({"/usr/bin/convert", path, "-depth", "8", "rgb:-"}, &out) == 0 ? out : "<unreadable>";
    };
    const std::string yellow("\xff\xff\x00", 3), cyan("\x00\xff\xff", 3), magenta("\xff\x00\xff", 3);
    auto rows = [](const std::string& first, const std::string& second) {
        std::string out;
        for (int i = 0; i < 4; i++)
            out += first;
        for (int i = 0; i < 4; i++)
            out += second;
        return out;
    };
    // By the picture's place on the page, from the top.
    const std::string expected[] = {rows(yellow, cyan), rows(yellow, cyan), rows(yellow, cyan), rows(cyan, magenta)};
    std::vector<PictureInfo*> list;
    for (PictureInfo* p = page->pictures; p; p = p->nextPicture)
        list.push_back(p);
    ASSERT_EQ(list.size(), 4u);
    std::sort(list.begin(), list.end(),
        [](const PictureInfo* a, const PictureInfo* b) { return a->image->bbox.top > b->image->bbox.top; });
    const struct {
        int format;
        const char* suffix;
    } formats[] = {{1, ".tif"}, {2, ".png"}, {3, ".bmp"}};
    for (size_t i = 0; i < list.size(); i++) {
        for (const auto& f : formats) {
            std::string path = dir.file("devicen" + std::to_string(i) + f.suffix);
            SCOPED_TRACE(path);
            olkClearError();
            ASSERT_EQ(olkImageExtract(page, list[i]->image, path.c_str(), f.format, nullptr, nullptr, 0), 0)
                << olkGetErrorMessage();
            EXPECT_EQ(rgbOf(path), expected[i]);
        }
    }
    // The command as a user runs it writes all four.
    std::string out;
    EXPECT_EQ(opentest::run({quarntest::buildTool("quarntool"), "pictures", dir.file("doc.pdf"), "0",
                  dir.file("devicen")},
                  &out, "/dev/null", true),
        0)
        << out;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("devicen")),
                  std::filesystem::directory_iterator {}),
        4);
}

// A blue drawing, or a blue image, clipped by the word "HOLE" set in a
// clipping mode, between two lines of text: 360 x 140 at (20, 80) of a
// 400 x 300 page, showing only inside the letters.
std::string textClipPdf(int mode, bool image)
{
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Clip) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 400 300] /Contents 5 0 R "
        "/Resources << /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >> >>");
    pdf.stream(5, "",
        "BT /F1 12 Tf 20 270 Td (Body text above) Tj ET\n"
        "q BT 1 0 0 rg " + std::to_string(mode) + " Tr /F1 120 Tf 20 100 Td (HOLE) Tj ET\n"
        + (image ? "360 0 0 140 20 80 cm /Im1 Do Q\n" : "0.15 0.35 0.8 rg 20 80 m 380 80 l 380 220 l 20 220 l h f Q\n")
        + "BT /F1 12 Tf 20 40 Td (A caption under the picture) Tj ET\n");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
    std::string blue;
    for (int i = 0; i < 64; i++)
        blue += "\x26\x59\xcc";
    pdf.stream(7, "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceRGB /BitsPerComponent 8 ",
        blue);
    return pdf.build();
}

class TextClipPictures : public analysistest::WrittenPageTest
{
};

// Text is left out of rendered areas unless Render Text is set; the clip of
// a clipping text stays all the same: the drawing, or the image, shows as
// the letters, as pdftoppm draws that area, not as a filled box. The drawing
// is rendered by Illustrations, the image through a user's image box over it.
TEST_F(TextClipPictures, ClipStaysWhenItsTextIsLeftOut)
{
    if (!quarntest::haveOracle("/usr/bin/pdftoppm") || !quarntest::haveOracle("/usr/bin/convert"))
        GTEST_SKIP() << "pdftoppm or ImageMagick is missing";
    auto inkOf = [](const std::string& path) {
        std::string rgb;
        EXPECT_EQ(opentest::run({"/usr/bin/convert", path, "-depth", "8", "rgb:-"}, &rgb), 0) << path;
        std::vector<bool> ink;
        for (size_t i = 0; i + 2 < rgb.size(); i += 3)
            ink.push_back(std::min({static_cast<uint8_t>(rgb[i]), static_cast<uint8_t>(rgb[i + 1]),
                                  static_cast<uint8_t>(rgb[i + 2])})
                < 200);
        return ink;
    };
    std::string tool = quarntest::buildTool("quarntool");
    const uint32_t withoutText = olkDocDefaultFeatures() & ~uint32_t {OLK_FEATURE_RENDER_TEXT};
    const struct {
        const char* name;
        int mode;
        bool image;
        uint32_t features;
    } cases[] = {{"drawing, clip", 7, false, withoutText | OLK_FEATURE_ILLUSTRATIONS},
        {"drawing, fill and clip", 4, false, withoutText | OLK_FEATURE_ILLUSTRATIONS},
        {"image in an image box", 7, true, withoutText}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = "clip" + std::to_string(n++), out;
        std::string pdf = write(textClipPdf(c.mode, c.image), name + ".pdf");
        if (c.image) {
            std::string boxed = dir.file(name + "-box.pdf");
            ASSERT_EQ(opentest::run({tool, "boxes", pdf, "--add", "Orlec Image Box", "1", "20", "80", "380", "220",
                          "--out", boxed},
                          &out, "/dev/null", true),
                0)
                << out;
            pdf = boxed;
        }
        char word[16];
        std::snprintf(word, sizeof word, "0x%x", c.features);
        std::string folder = dir.file(name);
        ASSERT_EQ(opentest::run({tool, "pictures", pdf, "0", folder, "--features", word}, &out, "/dev/null", true), 0)
            << out;
        ASSERT_EQ(out, "0 " + folder + "/picture0.png 360x140 dpi=72\n");
        std::string reference = dir.file(name + "-ref");
        ASSERT_EQ(opentest::run({"/usr/bin/pdftoppm", "-r", "72", "-x", "20", "-y", "80", "-W", "360", "-H", "140",
                      "-singlefile", pdf, reference}),
            0);
        std::vector<bool> ours = inkOf(folder + "/picture0.png"), theirs = inkOf(reference + ".ppm");
        ASSERT_EQ(ours.size(), size_t {360 * 140});
        ASSERT_EQ(theirs.size(), ours.size());
        size_t both = 0, either = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            both += ours[i] && theirs[i];
            either += ours[i] || theirs[i];
        }
        EXPECT_GE(static_cast<double>(both) / static_cast<double>(either), 0.9) << both << " of " << either;
    }
}

TEST_F(PictureFiles, MacrosAndTextExpandedForAPicture)
{
    auto list = pictures();
    int length = 0;
    IChar* text = olkPicExpandTextC(list[1], style, "[IMAGE_TAG] [IMAGE_XID] on page [PAGENUM]", &length);
    EXPECT_EQ(utf8(text, length), "my/../pic 7 on page 0001");
    std::free(text);
    text = olkPicExpandTextC(list[2], style, "[IMAGE_TAG] [IMAGE_XID]", &length);
    EXPECT_EQ(utf8(text, length), "Image 0");
    std::free(text);
    EXPECT_EQ(page->currentItem, nullptr);
    // No text: 15 and a length of -1.
    olkClearError();
    EXPECT_EQ(olkPicExpandText(list[0], style, nullptr, &length), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_DOES_NOT_EXIST);
    EXPECT_EQ(length, -1);
    // The macros without a current picture, with a picture that is a render
    // area, and with no engine; case counts.
    list[0]->itemFlags = PICTURE_RENDER_AREA;
    IPVis* image = list[0]->image;
    list[0]->image = nullptr;
    olkClearError();
    EXPECT_EQ(olkPicExpandTextC(list[0], style, "[IMAGE_NUM]", &length), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NOT_IN_SCOPE);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("image missing from imageNumberGen"), std::string::npos);
    list[0]->image = image;
    olkClearError();
    EXPECT_EQ(olkPicExpandTextC(list[0], style, "[image_tag]", &length), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_UNKNOWN_MACRO);
    SrepTarget* tag = nullptr;
    for (int i = 0; i < engine->srep->targetCount; i++)
        if (engine->srep->targets[i]->matcher(u"IMAGE_TAG", engine->srep->targets[i]->data))
            tag = engine->srep->targets[i];
    ASSERT_NE(tag, nullptr);
    IChar buffer[64];
    IChar* at = buffer;
    olkClearError();
    EXPECT_EQ(tag->generator(&at, buffer + 64, nullptr), OLK_E_NOT_IN_SCOPE);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("NULL Runway pointer"), std::string::npos);
    // Fewer than 22 units left: 1, to be retried with a larger buffer.
    runwaySetCurrentDoc(engine, od);
    od->currentPage = 0;
    page->currentItem = list[0];
    EXPECT_EQ(tag->generator(&at, buffer + 21, tag->data), OLK_E_BUFFER_TOO_SMALL);
    EXPECT_EQ(at, buffer);
    EXPECT_EQ(tag->generator(&at, buffer + 22, tag->data), 0);
    EXPECT_EQ(utf8(buffer, static_cast<int>(at - buffer)), "Image");
    page->currentItem = nullptr;
    od->currentPage = -1;
    runwaySetCurrentDoc(engine, nullptr);
}

TEST_F(PictureFiles, ZoneOutputWritesPictureFilesWhenTheStyleHasAPictureStyle)
{
    ASSERT_EQ(olkStyleSetSectionMarkup(engine, style, SECTION_PIC, "<pic>", "</pic>"), 0);
    std::string folder = dir.file("conv");
    std::filesystem::create_directory(folder);
    for (PictureInfo* p : pictures()) {
        std::string name = folder + "/p[IMAGE_XID]";
        p->name = strdup(name.c_str());
    }
    int length = 0;
    IChar* text = olkPageOutputText(page, style, &length);
    ASSERT_NE(text, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(utf8(text, length), "<pic></pic><pic></pic><pic></pic>");
    std::free(text);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string> {"p0.png", "p6.png", "p7.png"}));
    // Without a picture style, output writes the markup alone.
    for (PictureInfo* p : pictures())
        p->output = 0;
    for (PageZone* z = page->zones; z; z = z->next)
        z->mark = 0;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    olkStyleSetPicStyle(style, nullptr);
    runwayResetImageNames(engine);
    text = olkPageOutputText(page, style, &length);
    ASSERT_NE(text, nullptr) << olkGetErrorMessage();
    std::free(text);
    EXPECT_TRUE(filesIn(folder).empty());
    EXPECT_TRUE(imageNames().empty());
}

TEST_F(PictureFiles, PicturesCommandWritesEveryPictureOfThePage)
{
    std::string tool = quarntest::buildTool("quarntool");
    std::string pdf = dir.file("doc.pdf");
    std::string folder = dir.file("tool/out");
    std::string out;
    ASSERT_EQ(opentest::run({tool, "pictures", pdf, "0", folder}, &out), 0) << out;
    EXPECT_EQ(filesIn(folder).size(), 3u);
    size_t lines = 0;
    for (size_t at = 0; (at = out.find('\n', at)) != std::string::npos; at++)
        lines++;
    EXPECT_EQ(lines, 3u) << out;
    // 4 x 3 samples over 40 x 30 points: 7.2 dpi, written as 7.
    EXPECT_NE(out.find(".png 4x3 dpi=7\n"), std::string::npos) << out;
    EXPECT_NE(out.find(".png 2x2 dpi=7\n"), std::string::npos) << out;
    EXPECT_EQ(opentest::run({tool, "pictures", pdf, "1", folder}, &out, "/dev/null", true), 1);
    EXPECT_EQ(out.rfind("quarntool: error 19: ", 0), 0u) << out;
    for (std::vector<std::string> bad : {std::vector<std::string> {tool, "pictures", pdf, "0"},
             {tool, "pictures", pdf, "0", dir.file("a[b]")},
             {tool, "pictures", pdf, "0", folder, "--features", "green"}})
        EXPECT_EQ(opentest::run(bad, nullptr), 2) << bad.back();
}

} // namespace
