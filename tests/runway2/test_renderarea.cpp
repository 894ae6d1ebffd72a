// Area renders for export, driven through an export handler of the test's
// own that records what the renderer was asked (and writes a plain image of
// the asked size when a test wants a file): format refusals, the request,
// text left out as a choice of the job, smoothing and its failure, feature
// words put back, long paths, redacted areas and fitting resolutions.
#include "analysis_test_support.h"

#include "global/image/olkimage.h"
#include "ippage.h"
#include "ipsettings.h"
#include "ipvisual.h"
#include "rip/rip.h"
#include "runway2/pagerender.h"
#include "runway2/renderarea.h"
#include "runway2/style.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// What the handler saw of one call.
struct Seen {
    // Copied by value, so pointers inside it still point at the renderer's own data. What they
    // pointed to is copied into the fields below, to be read after the export has returned.
    RipRequest request;
    OLKRect area;
    // Empty both for a null description and for an empty one; the pointer kept in request tells
    // the two apart.
    std::string descriptionA;
    std::string descriptionB;
    int showOutlines;
    // The document's feature word as it stood during the call, which is how a test sees a change
    // that is undone before the render returns.
    uint32_t features;
};

// What the handler leaves at the output path once it has recorded a call. Garbage still answers 0,
// so the export looks successful and the trouble shows when the file is read back.
enum class Writes { Nothing, Image, Garbage };

// Script and log of the handler: a test sets the answers before it renders and reads calls
// afterwards. It is a member of the fixture, so each test starts with an empty one.
struct Recorder {
    std::vector<Seen> calls;
    Writes writes = Writes::Nothing;
    // Set by load(); while it is null the recorded feature word is 0.
    OLKDoc* doc = nullptr;
    // Anything but 0 is returned before a file is written, whatever writes says.
    int status = 0; // what the export answers
    int parseStatus = 0; // what it says of the page's content
};
// The handler gets nothing but the request, so it finds its recorder here. SetUp points it at the
// fixture's member and TearDown clears it.
Recorder* g_recorder = nullptr;

// A gray ramp of the asked size: halving it gives a file of known size.
int writeImage(const RipRequest* r)
{
    // The request holds its sizes as floating point; the cast drops any fraction.
    int w = static_cast<int>(r->outputWidth), h = static_cast<int>(r->outputHeight);
    OLKImageStream* s = olkImageStreamCreate(OLK_IMAGE_PNG, r->outputPath);
    if (!s)
        return olkGetError();
    int rc = s->beginImage(s, w, h, static_cast<int>(r->resolution), nullptr, nullptr, OLK_COLOUR_RGB);
    // Three bytes a pixel, to match the OLK_COLOUR_RGB given to beginImage.
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    for (int y = 0; y < h && !rc; y++) {
        // i counts bytes, not pixels: row 0 starts 0, 1, 2, row 1 starts 1, 2, 3, and values wrap
        // to 0 after 255.
        for (size_t i = 0; i < row.size(); i++)
            row[i] = static_cast<uint8_t>((y + i) & 0xFF);
        rc = s->writeRow(s, row.data());
    }
    // Marked before the close, so that the stream is already known as failed when it is closed.
    // The close itself runs on both paths.
    if (rc)
        s->failed = 1;
    olkImageStreamClose(s);
    return rc;
}

// Stands in for the renderer's export. The order matters: the call is logged first, then the parse
// status is handed back, then a scripted failure returns, and last a file is written. A failing
// export is therefore still counted in calls.
int recordExport(const RipRequest* r)
{
    Seen seen {};
    seen.request = *r;
    // A request without an area is recorded as an all-zero rectangle.
    seen.area = r->area ? *r->area : OLKRect {};
    seen.descriptionA = r->descriptionA ? r->descriptionA : "";
    seen.descriptionB = r->descriptionB ? r->descriptionB : "";
    seen.showOutlines = ipGetShowOutlines();
    seen.features = g_recorder->doc ? g_recorder->doc->features : 0;
    g_recorder->calls.push_back(seen);
    // The parse status travels apart from the return value, so a test can set the two
    // independently.
    if (r->stats)
        r->stats->parseStatus = g_recorder->parseStatus;
    if (g_recorder->status)
        return g_recorder->status;
    if (g_recorder->writes == Writes::Image)
        return writeImage(r);
    if (g_recorder->writes == Writes::Garbage) {
        std::ofstream(r->outputPath) << "not an image at all";
        return 0;
    }
    return 0;
}

// A page with a line of text and a 640 x 480 RGB image placed at 320 x 240
// points, from (100, 200); the page turned by rotate.
std::string imagePage(int rotate, const char* colourSpace = "/DeviceRGB", int components = 3)
{
    // Object 4 is the page and carries the rotation; 5 is its content, 6 the font and 7 the image.
    // The tests' area of 100, 200, 420, 440 is the image's box on this page.
    opentest::PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Quarn test) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate)
            + " /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> /XObject << /Im1 7 0 R >> >> >>");
    // The matrix maps the unit square to x 100 to 420 and y 200 to 440. With 640 samples over 320
    // points the image has two samples a point, or 144 dpi.
    pdf.stream(5, "", "BT /F1 24 Tf 72 700 Td (Hello words) Tj ET q 320 0 0 240 100 200 cm /Im1 Do Q");
    pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // The sample count must agree with the colour space named in the dictionary: 921,600 bytes for
    // three components, 307,200 for one.
    std::string samples(static_cast<size_t>(640 * 480 * components), '\x80');
    pdf.stream(7,
        std::string("/Type /XObject /Subtype /Image /Width 640 /Height 480 /BitsPerComponent 8 /ColorSpace ")
            + colourSpace + " ",
        samples);
    return pdf.build();
}

// A page of the size in points with one word.
std::string sizedPage(int width, int height)
{
    // Starts from the one-page basic file and states object 4 again with its own MediaBox. Parent
    // 3, content 5 and font 6 are those of the basic file, so its numbering must stay as it is.
    opentest::PdfFile pdf = opentest::basicPdf(1);
    pdf.object(4,
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height)
            + "] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>");
    return pdf.build();
}

// Fixture with the recording handler installed and a style set to PNG. A test calls load() first,
// since render(), zone() and objects() all work on the page it opens, then renders and looks at
// recorder.calls.
class RenderArea : public analysistest::WrittenPageTest
{
protected:
    void SetUp() override
    {
        // The base comes first because olkStyleCreate below needs the engine.
        WrittenPageTest::SetUp();
        // Set before the handler is installed, since recordExport uses it without a null check.
        g_recorder = &recorder;
        setRipExportHandler(recordExport);
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
        picStyle = olkPicStyleCreate();
        ASSERT_NE(picStyle, nullptr);
        // 0x10 is the PNG bit, as the table in the first test shows.
        olkPicStyleSetFlags(picStyle, 0x10);
        olkStyleSetPicStyle(style, picStyle);
    }
    void TearDown() override
    {
        // The reverse of SetUp: the handler goes before the recorder it uses, the style before the
        // picture style it refers to, and the base last.
        setRipExportHandler(nullptr);
        g_recorder = nullptr;
        olkStyleFree(style);
        olkPicStyleFree(picStyle);
        WrittenPageTest::TearDown();
    }
    // Opens the bytes as the current page with the given feature word, and tells the recorder
    // which document to read features from during an export.
    void load(const std::string& bytes, uint32_t features)
    {
        openPage(open(bytes), features);
        recorder.doc = od;
    }
    // Gathers the page's visible objects of one kind. The array from ipPageGetVisObjects is freed
    // here, but the pointers handed back still refer to the page's own objects, so they must not
    // be used after closePage().
    std::vector<IPVis*> objects(int kind) const
    {
        std::vector<IPVis*> out;
        int32_t count = 0;
        IPVis** all = ipPageGetVisObjects(ipPageGetFirstVisObj(page->ipPage, nullptr), &count);
        for (int32_t i = 0; i < count; i++)
            if (all[i]->kind == kind)
                out.push_back(all[i]);
        std::free(all);
        return out;
    }
    // A null rect asks for no particular area. The 1 among the last arguments marks the call as an
    // export; RequestFromPageStyleAndArguments passes 0 there and sees image progress asked for.
    int render(const OLKRect* rect, const std::string& path, float w = 100, float h = 100)
    {
        return renderArea(page, rect, w, h, 0, style, path.c_str(), 72, nullptr, 0, 1, 0, 0, 0);
    }
    // The result keeps a pointer into path, so the string must outlive it. Callers hold the path
    // in a named variable; a temporary would be gone before the render. The zone pointer stays
    // null unless the test sets it.
    OLKZoneRender zone(const std::string& path, double dpi, int threshold)
    {
        OLKZoneRender z {};
        z.page = page;
        z.style = style;
        z.path = path.c_str();
        z.resolution = dpi;
        z.exportFlag = 1;
        z.smoothThreshold = threshold;
        return z;
    }

    Recorder recorder;
    OLKStyle* style = nullptr;
    PicStyle* picStyle = nullptr;
};

// Each pair of format bits and colour gives either a format and device code in the request or an
// error. A refused pair must leave no export call and no stream on the picture style.
TEST_F(RenderArea, FormatAndColourPairsRefusedBeforeAnythingIsDone)
{
    load(imagePage(0), olkDocDefaultFeatures());
    const struct {
        uint32_t bits;
        int colour;
        int code;
        uint32_t format, device;
    } cases[] = {
        {0x4, 5, 0, RIP_FORMAT_TIFF, RIP_DEVICE_CMYK},
        {0x400004, 3, 0, RIP_FORMAT_TIFF_MULTI, RIP_DEVICE_GRAY},
        {0x20, 4, 0, RIP_FORMAT_BMP, RIP_DEVICE_RGB}, {0x10, 1, 0, RIP_FORMAT_PNG, RIP_DEVICE_MONO},
        {0x10, 5, OLK_E_INVALID_ARGUMENT, 0, 0}, // CMYK only in TIFF
        {0x1, 1, OLK_E_INVALID_ARGUMENT, 0, 0}, // no bitmap JPEG
        {0x1, 2, OLK_E_INVALID_ARGUMENT, 0, 0}, // no dithered JPEG
        {0x2, 4, OLK_E_UNEXPECTED_FORMAT, 0, 0}, // no format bit
        {0x10, 7, OLK_E_UNEXPECTED_FORMAT, 0, 0}, // no such colour
    };
    // Outlines are turned on so that the test can see them off (0) during the export and on again
    // (1) afterwards, in the refused cases too.
    ipSetShowOutlines(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits 0x" << std::hex << c.bits << " colour " << c.colour);
        recorder.calls.clear();
        // The multi-page TIFF case leaves its stream on the picture style. Releasing it before
        // each case makes the null check below speak of the present case alone.
        olkPicStyleReleaseHook(picStyle);
        picStyle->flags = c.bits;
        picStyle->colourFormat = c.colour;
        std::string path = dir.file("out.img");
        EXPECT_EQ(render(nullptr, path), c.code);
        EXPECT_EQ(ipGetShowOutlines(), 1);
        if (c.code) {
            EXPECT_TRUE(recorder.calls.empty());
            EXPECT_EQ(olkPicStyleGetHook(picStyle), nullptr);
        } else {
            ASSERT_EQ(recorder.calls.size(), 1u);
            EXPECT_EQ(recorder.calls[0].request.formatCode, c.format);
            EXPECT_EQ(recorder.calls[0].request.deviceCode, c.device);
            EXPECT_EQ(recorder.calls[0].showOutlines, 0);
        }
        // Holds for the accepted pairs as well, because the recorder is left at Writes::Nothing.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The setting belongs to no page or engine, so it would otherwise carry over into later tests.
    ipSetShowOutlines(0);
}

TEST_F(RenderArea, RefusedWithoutTheRenderersExport)
{
    load(imagePage(0), olkDocDefaultFeatures());
    // Undoes what SetUp installed, leaving the renderer with no export to call.
    setRipExportHandler(nullptr);
    EXPECT_EQ(render(nullptr, dir.file("a.png")), OLK_E_NOT_AVAILABLE);
}

TEST_F(RenderArea, RequestFromPageStyleAndArguments)
{
    // The text feature is taken away here, which is what makes the request below say skipText.
    load(imagePage(90), olkDocDefaultFeatures() & ~uint32_t {OLK_FEATURE_RENDER_TEXT});
    olkPicStyleSetQuality(picStyle, 60);
    olkPicStyleSetCaptions(picStyle, "Page [PAGENUM]", "");
    // 320 points wide and 240 high in the page's own coordinates, before the quarter turn.
    OLKRect rect = analysistest::pageRect(100, 200, 420, 440);
    ASSERT_EQ(
        renderArea(page, &rect, 240, 320, 0, style, dir.file("a.png").c_str(), 72, nullptr, 0, 0, 1, 0, 1),
        0);
    ASSERT_EQ(recorder.calls.size(), 1u);
    const Seen& s = recorder.calls[0];
    EXPECT_EQ(s.request.page, page->ipPage);
    EXPECT_STREQ(s.request.outputPath, dir.file("a.png").c_str());
    EXPECT_EQ(s.request.outputWidth, 240);
    EXPECT_EQ(s.request.outputHeight, 320);
    EXPECT_EQ(s.request.resolution, 72u);
    EXPECT_EQ(s.request.jpegQuality, 60);
    EXPECT_EQ(s.request.bandMemoryKB, 20000);
    EXPECT_EQ(s.request.noAnnotations, 1u);
    EXPECT_EQ(s.request.useSystemSmoothing, 1u);
    EXPECT_EQ(s.request.imageProgress, 1); // not an export
    EXPECT_EQ(s.request.skipText, 1u);
    EXPECT_EQ(s.descriptionA, "Page 0001");
    EXPECT_EQ(s.request.descriptionB, nullptr); // an empty template gives none
    // On a page turned a quarter the 320 x 240 point area is 240 wide and 320 high.
    EXPECT_NEAR(s.area.right - s.area.left, 240, 0.01);
    EXPECT_NEAR(s.area.top - s.area.bottom, 320, 0.01);
}

TEST_F(RenderArea, TextLeftOutByTheJobAndEveryNoDrawMarkKept)
{
    load(imagePage(0), olkDocDefaultFeatures() & ~uint32_t {OLK_FEATURE_RENDER_TEXT});
    std::vector<IPVis*> texts = objects(IP_VIS_TEXT);
    // Without a text object the loops below would check nothing and still pass.
    ASSERT_FALSE(texts.empty());
    // A mark set before the render (by an edit, say) stays set; the others stay clear.
    ipVisSetNoDraw(texts[0], 1);
    std::vector<int> before;
    for (IPVis* t : texts)
        before.push_back(ipVisGetNoDraw(t));
    ASSERT_EQ(render(nullptr, dir.file("a.png")), 0);
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_EQ(ipVisGetNoDraw(texts[i]), before[i]) << "text object " << i;
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].request.skipText, 1u);

    uint32_t features = 0, x = 0;
    // Both words are read and the second is written back as it was, so the text bit is the one
    // thing that changes between the two renders.
    olkDocGetFeatures(od, &features, &x);
    olkDocSetFeatures(od, features | OLK_FEATURE_RENDER_TEXT, x);
    ASSERT_EQ(render(nullptr, dir.file("a.png")), 0);
    EXPECT_EQ(recorder.calls.at(1).request.skipText, 0u);
}

TEST_F(RenderArea, PageDrawnAsFarAsItsContentWasReadCountsAsDone)
{
    load(imagePage(0), olkDocDefaultFeatures());
    const struct {
        int status, parseStatus, expected;
    } cases[] = {
        {OLK_E_PARSE, OLK_E_PARSE, 0}, // drawn as far as read
        {OLK_E_PARSE, 0, OLK_E_PARSE}, // the export itself failed
        {OLK_E_OUT_OF_MEMORY, OLK_E_PARSE, OLK_E_OUT_OF_MEMORY},
    };
    // The error is forgiven just when the export's answer and the page's parse status are both
    // OLK_E_PARSE; either one alone leaves the export's answer standing.
    for (const auto& c : cases) {
        recorder.status = c.status;
        recorder.parseStatus = c.parseStatus;
        EXPECT_EQ(render(nullptr, dir.file("a.png")), c.expected) << c.status << " " << c.parseStatus;
    }
}

TEST_F(RenderArea, PathLongerThanTheRequestHoldsIsRefusedNotCut)
{
    load(imagePage(0), olkDocDefaultFeatures());
    // The file name by itself is already longer than the request's buffer, so the result does not
    // depend on how long the temporary directory's path is.
    std::string path = dir.file(std::string(sizeof(RipRequest::outputPath), 'a') + ".png");
    EXPECT_EQ(render(nullptr, path), OLK_E_NAME_TOO_LONG);
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(RenderArea, MultiPageTiffStreamKeptOnTheStyleUntilReleased)
{
    load(imagePage(0), olkDocDefaultFeatures());
    picStyle->flags = 0x400004;
    ASSERT_EQ(render(nullptr, dir.file("m.tif")), 0);
    ASSERT_EQ(render(nullptr, dir.file("m.tif")), 0);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_NE(recorder.calls[0].request.imageStream, nullptr);
    // The same pointer in both requests shows that the second render went on with the open stream
    // instead of starting a new file.
    EXPECT_EQ(recorder.calls[0].request.imageStream, recorder.calls[1].request.imageStream);
    EXPECT_NE(olkPicStyleGetHook(picStyle), nullptr);
    // A single-page render afterwards closes the open file.
    picStyle->flags = 0x10;
    ASSERT_EQ(render(nullptr, dir.file("a.png")), 0);
    EXPECT_EQ(olkPicStyleGetHook(picStyle), nullptr);
}

TEST_F(RenderArea, SmoothedRenderIsDrawnDoubleAndHalved)
{
    load(imagePage(0), olkDocDefaultFeatures());
    // Smoothing reads the drawn file back, and the test reads its header, so a real image has to
    // be written.
    recorder.writes = Writes::Image;
    OLKRect rect = analysistest::pageRect(0, 0, 144, 72); // 2 x 1 inches
    const struct {
        int threshold;
        bool smoothed;
    } cases[] = {{0, false}, {199, false}, {200, true}, {100000, true}};
    // At 100 dpi the 2 x 1 inch zone is 200 x 100 pixels. A threshold of 199 leaves it plain and
    // 200 smooths it, so the limit itself counts; the height of 100 being under 199 is not enough.
    // Smoothed, it is drawn at 400 x 200 and halved to 200 x 100.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.threshold);
        recorder.calls.clear();
        std::string path = dir.file("s" + std::to_string(c.threshold) + ".png");
        OLKZoneRender z = zone(path, 100, c.threshold);
        z.zone = &rect;
        ASSERT_EQ(olkPageRenderZoneSmooth(&z), 0) << olkGetErrorMessage();
        ASSERT_EQ(recorder.calls.size(), 1u);
        float drawn = c.smoothed ? 400 : 200;
        EXPECT_EQ(recorder.calls[0].request.outputWidth, drawn);
        EXPECT_EQ(recorder.calls[0].request.outputHeight, drawn / 2);
        // The output rectangle holds the size drawn, the file the size asked for.
        EXPECT_EQ(z.outputRect.right - z.outputRect.left, drawn);
        EXPECT_EQ(z.outputRect.top - z.outputRect.bottom, drawn / 2);
        std::ifstream png(path, std::ios::binary);
        // A PNG has 8 bytes of signature, then 4 of length and 4 of chunk type, so the width
        // starts at byte 16 and the height at byte 20, both high byte first. The zeroed buffer
        // makes a missing or short file fail the checks.
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        int width = (header[16] << 24) | (header[17] << 16) | (header[18] << 8) | header[19];
        int height = (header[20] << 24) | (header[21] << 16) | (header[22] << 8) | header[23];
        EXPECT_EQ(width, 200);
        EXPECT_EQ(height, 100);
    }
}

TEST_F(RenderArea, ZoneSizedAsThePageIsShown)
{
    const struct {
        int rotate;
        float width, height;
    } cases[] = {{0, 200, 100}, {90, 100, 200}, {180, 200, 100}, {270, 100, 200}};
    OLKRect rect = analysistest::pageRect(100, 100, 244, 172); // 2 x 1 inches of the page
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotate);
        recorder.calls.clear();
        // Each rotation needs a file of its own, so the page of the round before is closed first.
        // In the first round none has been opened yet.
        closePage();
        load(imagePage(c.rotate), olkDocDefaultFeatures());
        std::string path = dir.file("z.png");
        OLKZoneRender z = zone(path, 100, 0);
        z.zone = &rect;
        ASSERT_EQ(olkPageRenderZoneSmooth(&z), 0) << olkGetErrorMessage();
        ASSERT_EQ(recorder.calls.size(), 1u);
        EXPECT_EQ(recorder.calls[0].request.outputWidth, c.width);
        EXPECT_EQ(recorder.calls[0].request.outputHeight, c.height);
        // The area is in points and the output in pixels: at 100 dpi one pixel is 0.72 points, so
        // 200 pixels answer to 144 points.
        EXPECT_NEAR(recorder.calls[0].area.right - recorder.calls[0].area.left, c.width * 0.72f, 0.01);
    }
}

TEST_F(RenderArea, UnreadableSmoothedOutputFailsWith32)
{
    load(imagePage(0), olkDocDefaultFeatures());
    // The export reports success, so the error can come from nowhere but the smoothing step, which
    // the high threshold below makes sure is taken.
    recorder.writes = Writes::Garbage;
    std::string path = dir.file("bad.png");
    OLKZoneRender z = zone(path, 72, 100000);
    EXPECT_EQ(olkPageRenderZoneSmooth(&z), OLK_E_SYSTEM);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Could not smooth Page Render with ImageMagick."),
        std::string::npos)
        << olkGetErrorMessage();
}

TEST_F(RenderArea, FeatureWordsPutBackAfterPageAndZoneRenders)
{
    // Both bits start cleared, so each bit seen during an export was put there by the render.
    const uint32_t start
        = olkDocDefaultFeatures() & ~uint32_t {OLK_FEATURE_RENDER_TEXT | OLK_FEATURE_ILLUSTRATIONS};
    load(imagePage(0), start);
    std::string zonePath = dir.file("z.png");
    OLKZoneRender z = zone(zonePath, 72, 0);
    ASSERT_EQ(olkPageRenderZoneSmooth(&z), 0);
    OLKRenderRequest r {};
    r.page = page;
    std::string path = dir.file("p.png");
    r.path = path.c_str();
    r.colourFormat = 4;
    r.formatFlags = 0x10;
    r.scaleMode = 4;
    r.valueX = 72;
    ASSERT_EQ(olkPageRenderToFile(engine, &r, 72, nullptr), 0);
    ASSERT_EQ(recorder.calls.size(), 2u);
    // The zone render adds illustrations but leaves text as the document has it; the page render
    // turns on both, hence its skipText of 0.
    EXPECT_EQ(recorder.calls[0].features, start | OLK_FEATURE_ILLUSTRATIONS);
    EXPECT_EQ(recorder.calls[1].features, start | OLK_FEATURE_ILLUSTRATIONS | OLK_FEATURE_RENDER_TEXT);
    EXPECT_EQ(recorder.calls[1].request.skipText, 0u);
    // After both renders the word is back at its start, although each export saw a different one.
    EXPECT_EQ(od->features, start);
}

TEST_F(RenderArea, RedactedImageAskedAtTheImagesSizeUprightOnTurnedPages)
{
    const struct {
        int rotate;
        const char* space;
        int components;
        float width, height;
        uint32_t device;
    } cases[] = {
        {0, "/DeviceRGB", 3, 640, 480, RIP_DEVICE_RGB},
        {90, "/DeviceRGB", 3, 480, 640, RIP_DEVICE_RGB},
        {270, "/DeviceGray", 1, 480, 640, RIP_DEVICE_GRAY},
        {180, "/DeviceGray", 1, 640, 480, RIP_DEVICE_GRAY},
    };
    // The picture is asked for at the image's own 640 x 480 samples, with the sides swapped on
    // quarter turns, and the device follows the image's colour space.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotate << " " << c.space);
        recorder.calls.clear();
        closePage();
        load(imagePage(c.rotate, c.space, c.components), olkDocDefaultFeatures());
        std::vector<IPVis*> images = objects(IP_VIS_IMAGE);
        ASSERT_EQ(images.size(), 1u);
        // Marked as not drawn beforehand, so the check after the call can tell a restored mark
        // from one that was simply cleared.
        ipVisSetNoDraw(images[0], 1);
        char* path = createRedactedImage(engine, page, images[0], "/app");
        ASSERT_NE(path, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(ipVisGetNoDraw(images[0]), 1); // its own mark back
        ASSERT_EQ(recorder.calls.size(), 1u);
        const Seen& s = recorder.calls[0];
        EXPECT_EQ(s.request.formatCode, RIP_FORMAT_PNG);
        EXPECT_EQ(s.request.deviceCode, c.device);
        EXPECT_EQ(s.request.outputWidth, c.width);
        EXPECT_EQ(s.request.outputHeight, c.height);
        // The area is the image's box turned with the page: its sides in
        // the proportion of the picture asked for.
        EXPECT_NEAR((s.area.right - s.area.left) / (s.area.top - s.area.bottom), c.width / c.height, 1e-3);
        EXPECT_EQ(std::string(path).substr(std::strlen(path) - 4), ".png");
        EXPECT_EQ(engine->appDir, "/app");
        // The path returned belongs to the caller and is released with free.
        std::free(path);
    }
}

TEST_F(RenderArea, FitResolutionLowersByAFifthUntilTheRasterFits)
{
    const struct {
        int width, height, dpi, colour, expected;
    } cases[] = {
        {595, 842, 600, 4, 600}, // 4958 x 3 x 7017 = 104,370,858 bytes
        {595, 842, 1200, 4, 491}, // 1200, 960, 768, 614, 491
        {595, 842, 2400, 1, 2400}, // 2480 bytes x 28,067 rows
        {595, 842, 1200, 3, 960},
        {10240, 10240, 72, 3, 72}, // exactly 104,857,600 bytes
        {10241, 10240, 72, 3, 58},
    };
    // A raster may take up to 104,857,600 bytes. Colour 4 takes three bytes a pixel, colour 3 one
    // byte, and colour 1 eight pixels to a byte. Gray A4 at 1200 dpi needs about 139 million
    // bytes, and at 960 about 89 million, which fits. Each step is rounded to the nearest whole
    // number: 72 becomes 57.6 and so 58, while 614 becomes 491.2 and so 491.
    for (const auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << c.width << "x" << c.height << " at " << c.dpi << " colour " << c.colour);
        closePage();
        // Opened without load(), since nothing is exported here and the recorder needs no
        // document.
        openPage(open(sizedPage(c.width, c.height)), olkDocDefaultFeatures());
        EXPECT_EQ(olkPageFitResolution(page, c.dpi, c.colour), c.expected);
    }
    // With no page to measure, the resolution asked for comes back unchanged.
    EXPECT_EQ(olkPageFitResolution(nullptr, 300, 4), 300);
}

} // namespace

namespace {

// The commands over written pages, all in one run of the tool.
TEST(RenderAreaTool, OutputLinesRefusalsAndUsage)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    quarntest::TempDir dir;
    std::string pdf = dir.file("page.pdf"), a4 = dir.file("a4.pdf");
    ASSERT_TRUE(quarntest::writeFile(pdf, imagePage(0)));
    ASSERT_TRUE(quarntest::writeFile(a4, sizedPage(595, 842)));
    std::string png = dir.file("a.png"), jpeg = dir.file("refused.jpg");
    // A null out or errors is not compared, while an empty string demands that nothing was
    // printed. Usage errors end with 2 and failed renders with 1. At 36 dpi a point is half a
    // pixel, so the 612 x 792 page gives 306 x 396 and the 320 x 240 area 160 x 120.
    const struct {
        std::vector<std::string> command;
        int rc;
        const char* out;
        const char* errors;
    } cases[] = {
        {{"render-area", pdf, "0", png, "--dpi", "36"}, 0, "size=306x396 rect=0 0 306 396\n", ""},
        {{"render-area", pdf, "0", png, "--dpi", "36", "--area", "100", "200", "420", "440"}, 0,
            "size=160x120 rect=0 0 160 120\n", ""}, // corner scaled by the style's values, 0 in mode 0
        {{"render-area", pdf, "0", jpeg, "--format", "jpeg", "--colour", "1"}, 1, "",
            "quarntool: error 24: Bitmap output not available for JPEG\n"},
        {{"render-area", pdf, "0", png, "--format", "gif"}, 2, nullptr, nullptr},
        {{"render-area", pdf, "0-1", png}, 2, nullptr, nullptr}, // a range only with mtiff
        {{"render-area", pdf, "3", png}, 1, "", nullptr},
        {{"fit-resolution", a4, "0", "1200", "4"}, 0, "491\n", ""},
        {{"fit-resolution", a4, "0", "2400", "1"}, 0, "2400\n", ""},
    };
    std::vector<std::vector<std::string>> commands;
    for (const auto& c : cases)
        commands.push_back(c.command);
    std::vector<quarntest::ToolBatchRun> runs;
    std::string errors;
    quarntest::toolBatch({filtertest::quarntoolPath()}, commands, &runs, &errors);
    // Results are matched to cases by index, so a short batch has to stop the test here.
    ASSERT_EQ(runs.size(), commands.size()) << errors;
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(testing::Message() << "command " << i << ": " << cases[i].command[0]);
        EXPECT_EQ(runs[i].rc, cases[i].rc) << runs[i].errors;
        if (cases[i].out) {
            EXPECT_EQ(runs[i].out, cases[i].out);
        }
        if (cases[i].errors) {
            EXPECT_EQ(runs[i].errors, cases[i].errors);
        }
    }
    // No other command uses this name, so its absence shows that the refused render left no file;
    // the PNG path is shared and could not show that.
    EXPECT_FALSE(std::filesystem::exists(jpeg));
}

} // namespace
