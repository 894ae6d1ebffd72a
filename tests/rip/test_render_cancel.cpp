// A view's render stops soon after its cancel: inside the load of a large
// image as well as between objects and image rows, leaving nothing half
// loaded behind.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "global/files/olkprogress.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipimage.h"
#include "ippage.h"
#include "rip_support.h"

#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// A one-page PDF of width x height points whose page is one Flate image
// (gray, bits per sample) stretched over it; samples holds its rows.
std::string imagePage(int width, int height, int imageWidth, int imageHeight, int bits,
    const std::vector<uint8_t>& samples)
{
    uLongf packedSize = compressBound(samples.size());
    std::string packed(packedSize, '\0');
    compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedSize, samples.data(), samples.size(), 1);
    packed.resize(packedSize);
    std::string content = "q " + std::to_string(width) + " 0 0 " + std::to_string(height) + " 0 0 cm /Im0 Do Q";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " + std::to_string(height)
            + "] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /XObject /Subtype /Image /Width " + std::to_string(imageWidth) + " /Height "
            + std::to_string(imageHeight) + " /ColorSpace /DeviceGray /BitsPerComponent " + std::to_string(bits)
            + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n" + packed
            + "\nendstream",
    };
    return quarntest::pdfFromObjects(objects);
}


// The cancel tests a render makes: each is told whether the page's image
// holds its samples at that moment; the test turns true from call cancelAt
// on (0: never).
struct Watch {
    IPImageData* samples = nullptr;
    int calls = 0;
    int callsUnloaded = 0; // tests made while the samples were not loaded
    int callsLoaded = 0;
    int cancelAt = 0;
};

// Whether pixels from..to (B, G, R, A) are all paper: white.
bool paper(std::vector<uint8_t>::const_iterator from, std::vector<uint8_t>::const_iterator to)
{
    for (auto p = from; p < to; p += 4)
        if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFF)
            return false;
    return true;
}

int watchCancel(void* userData)
{
    auto* w = static_cast<Watch*>(userData);
    w->calls++;
    if (w->samples && w->samples->byteCount > 0)
        w->callsLoaded++;
    else
        w->callsUnloaded++;
    return w->cancelAt > 0 && w->calls >= w->cancelAt;
}

class RenderCancel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        progress = olkProgressCreate(100);
        ASSERT_NE(progress, nullptr);
        olkProgressSetCallbacks(progress, nullptr, nullptr, watchCancel, nullptr, &watch);
    }
    void TearDown() override
    {
        olkProgressFree(progress);
        for (IPDoc* doc : docs)
            ipDocFree(doc);
        ipdTerm();
        olkGlobalTerm();
    }
    IPPage* open(const std::string& pdf)
    {
        std::string path = dir.path() + "/page" + std::to_string(docs.size()) + ".pdf";
        quarntest::writeFile(path, pdf);
        IPDoc* doc = ipDocCreate(path.c_str());
        if (!doc)
            return nullptr;
        docs.push_back(doc);
        return ipDocLoadPage(doc, 0);
    }
    // The page's one image's sample record (shared by every object of it).
    static IPImageData* imageSamples(IPPage* page)
    {
        int count = 0;
        IPVis** images = ipPageGetImageArray(page, &count);
        IPImageData* data = count == 1 ? ipImageGetSamples(ipImageGetInfo(images[0])) : nullptr;
        std::free(images);
        return data;
    }
    // The page drawn whole in one band at its size in points; cancelAt as
    // in Watch (the tests counted afresh), progress only when asked.
    int draw(IPPage* page, riptest::ViewPage* out, int cancelAt, bool withProgress = true)
    {
        OLKRect area {};
        ripPageArea(page, &area);
        out->width = static_cast<int>(area.right - area.left);
        out->height = static_cast<int>(area.top - area.bottom);
        out->bgra.assign(static_cast<size_t>(out->width) * out->height * 4, 0xFF);
        RipRequest r = riptest::memoryRender(
            ipPageGetDoc(page), page, &area, out->width, out->height, 4096, riptest::copyViewBand, out);
        if (withProgress)
            r.progress = progress;
        watch = Watch {};
        watch.samples = imageSamples(page);
        watch.cancelAt = cancelAt;
        olkProgressReset(progress);
        olkClearError();
        return ripRenderPage(&r);
    }
    riptest::TempDir dir;
    std::vector<IPDoc*> docs;
    OLKProgress* progress = nullptr;
    Watch watch;
};

TEST_F(RenderCancel, CancelInsideAnImageLoadLeavesItUnloadedAndDrawsItLater)
{
    // 1200 x 1200 gray samples, 1.4 MB: several chunks of the sample read.
    const int side = 1200;
    std::vector<uint8_t> samples(static_cast<size_t>(side) * side);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++)
            samples[static_cast<size_t>(y) * side + x] = static_cast<uint8_t>((x / 40 * 37 + y / 30 * 11) & 0xFF);
    std::string pdf = imagePage(160, 120, side, side, 8, samples);

    // Uncancelled: the read itself tests the cancel, well beyond the walk's
    // few tests before the image.
    IPPage* reference = open(pdf);
    ASSERT_NE(reference, nullptr);
    riptest::ViewPage whole;
    ASSERT_EQ(draw(reference, &whole, 0), 0) << olkGetErrorMessage();
    int unloaded = watch.callsUnloaded;
    EXPECT_GE(unloaded, 5) << "the sample read tests the cancel between its chunks";
    ASSERT_GT(imageSamples(reference)->byteCount, 0);

    // Cancelled at the load's last test: no error, nothing drawn, and the
    // image left unloaded, its size as the file gives it.
    IPPage* page = open(pdf);
    ASSERT_NE(page, nullptr);
    riptest::ViewPage cut;
    ASSERT_EQ(draw(page, &cut, unloaded), 0) << olkGetErrorMessage();
    EXPECT_EQ(watch.callsLoaded, 0) << "the render went on after the cancel";
    IPImageData* data = imageSamples(page);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->byteCount, 0);
    EXPECT_EQ(data->samples, nullptr);
    EXPECT_EQ(data->converted, nullptr);
    int count = 0;
    IPVis** images = ipPageGetImageArray(page, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ipImageGetInfo(images[0])->height, side);
    std::free(images);
    EXPECT_EQ(ipPageGetDoc(page)->imageBytes, 0);
    EXPECT_TRUE(paper(cut.bgra.begin(), cut.bgra.end())) << "no image row was painted";
    EXPECT_FALSE(paper(whole.bgra.begin(), whole.bgra.end()));

    // The same page drawn again, uncancelled and without a reporter: the
    // image whole, as a fresh document draws it; no reporter stays behind.
    riptest::ViewPage again;
    ASSERT_EQ(draw(page, &again, 0, false), 0) << olkGetErrorMessage();
    EXPECT_EQ(watch.calls, 0);
    EXPECT_EQ(again.bgra, whole.bgra);
    EXPECT_EQ(ipImageSetWorkProgress(nullptr), nullptr);
}

TEST_F(RenderCancel, MuchShrunkImageTestsTheCancelByItsWork)
{
    // 10000 x 500 one-bit samples on a page 1000 x 50: each pixel averages
    // ten by ten samples, so 50 rows are a lot of work between two tests.
    const int width = 10000, height = 500, rowBytes = width / 8;
    std::vector<uint8_t> samples(static_cast<size_t>(rowBytes) * height);
    for (int y = 0; y < height; y++)
        for (int b = 0; b < rowBytes; b++)
            samples[static_cast<size_t>(y) * rowBytes + b] = static_cast<uint8_t>(y % 7 < 3 ? 0xF0 : 0x3C);
    IPPage* page = open(imagePage(1000, 50, width, height, 1, samples));
    ASSERT_NE(page, nullptr);
    riptest::ViewPage whole;
    ASSERT_EQ(draw(page, &whole, 0), 0) << olkGetErrorMessage();
    // 50 rows of 1000 pixels at 100 samples each: the rows alone would test
    // once; the work rule tests about every ten rows.
    EXPECT_GE(watch.callsLoaded, 4);
    // Drawn again (the samples held): a cancel at the fourth test, among the
    // first rows, stops them; the page's lower rows stay blank.
    riptest::ViewPage cut;
    ASSERT_EQ(draw(page, &cut, 4), 0) << olkGetErrorMessage();
    EXPECT_EQ(watch.calls, 4);
    auto lastRow = static_cast<long>(cut.width) * 4;
    EXPECT_TRUE(paper(cut.bgra.end() - lastRow, cut.bgra.end())) << "rows drawn after the cancel";
    EXPECT_FALSE(paper(cut.bgra.begin(), cut.bgra.begin() + lastRow)) << "no row drawn before it";
    EXPECT_FALSE(paper(whole.bgra.end() - lastRow, whole.bgra.end()));
}

} // namespace

TEST_F(RenderCancel, EveryRenderOfAPageReportsWhatItsReadMet)
{
    // The second piece of the contents is no stream: the page is read as far
    // as the first. A render stopped after the read leaves the page read; the
    // next render of it reports the same error, not a whole page.
    std::string content = "0 0 1 rg 10 10 50 50 re f";
    IPPage* page = open(quarntest::pdfFromObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents [4 0 R 5 0 R] >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Not /AStream >>",
    }));
    ASSERT_NE(page, nullptr);
    riptest::ViewPage first, second;
    int status = draw(page, &first, 1);
    ASSERT_NE(status, 0) << "the read's error";
    EXPECT_EQ(draw(page, &second, 0), status);
    EXPECT_EQ(draw(page, &second, 0, false), status);
    // Drawn as far as read.
    size_t inside = (static_cast<size_t>(second.height - 30) * second.width + 30) * 4;
    EXPECT_EQ(second.bgra[inside], 255) << "blue";
    EXPECT_EQ(second.bgra[inside + 2], 0) << "red";
}
