// Rendered blocks copied into the view's image: page 0 of each of the first
// corpus files, drawn at 72 dpi in bands of about 64 rows whose blocks go
// through BlitJavaObject, equals the page drawn in one band, pixel for pixel.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ipdoc.h"
#include "ipdocpages.h"
#include "ippage.h"
#include "rip/rip.h"
#include "rip/ripprivate.h"
#include "tests/common/corpus.h"
#include "windows/source/common/overlay.h"

#include <QImage>
#include <algorithm>
#include <string>
#include <cstring>
#include <gtest/gtest.h>

namespace {

constexpr size_t kFilesChecked = 10;
constexpr int kBandRows = 64;

bool firstFiles(const quarntest::CorpusFile& file)
{
    const auto& all = quarntest::corpusFiles();
    for (size_t i = 0; i < std::min(all.size(), kFilesChecked); i++)
        if (&all[i] == &file)
            return true;
    return false;
}

// The view's side of a render: each block lands through the blitter, its
// last row given in the band's rows and shifted by the band's top.
int blitBand(void* sink, RipRenderer* job, uint8_t* bitmap, int x, int y, int width, int rows, int rowPixels, int)
{
    auto* blitter = static_cast<OffscreenBlitter*>(sink);
    BlitJavaObject(blitter, static_cast<float>(x), static_cast<float>(y + rows - 1), rows, width, bitmap, rowPixels,
        static_cast<float>(job->bandTop));
    return 0;
}

// The reference: the band's rows copied straight into the image (one band
// holds the whole page).
int copyBand(void* sink, RipRenderer* job, uint8_t* bitmap, int x, int y, int width, int rows, int rowPixels, int)
{
    auto* image = static_cast<QImage*>(sink);
    for (int r = 0; r < rows; r++) {
        int row = static_cast<int>(job->bandTop) + y + r;
        if (row < 0 || row >= image->height() || x < 0 || x + width > image->width())
            continue;
        uint8_t* to = image->scanLine(row) + x * 4;
        std::memcpy(to, bitmap + (static_cast<size_t>(y + r) * static_cast<size_t>(rowPixels) + static_cast<size_t>(x)) * 4,
            static_cast<size_t>(width) * 4);
        for (int c = 0; c < width; c++)
            to[c * 4 + 3] = 255;
    }
    return 0;
}

class BlitCorpus : public ::testing::TestWithParam<quarntest::CorpusParam>
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
    }
    void TearDown() override
    {
        if (page_)
            ipPageRelease(page_);
        ipDocFree(doc_);
        ipdTerm();
        olkGlobalTerm();
    }
    IPDoc* doc_ = nullptr;
    IPPage* page_ = nullptr;
};

} // namespace

TEST_P(BlitCorpus, BandedBlocksEqualOneBand)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported() || file.hasUser)
        GTEST_SKIP() << "needs a password or is unsupported";
    doc_ = ipDocCreate(file.path.c_str());
    if (!doc_)
        GTEST_SKIP() << "does not open: " << olkGetErrorMessage();
    page_ = ipDocLoadPage(doc_, 0);
    if (!page_)
        GTEST_SKIP() << "page 0 does not load: " << olkGetErrorMessage();
    OLKRect area {};
    ripPageArea(page_, &area);
    int width = static_cast<int>(area.right - area.left + 0.5f);
    int height = static_cast<int>(area.top - area.bottom + 0.5f);
    if (width <= 0 || height <= 0 || width > 5000 || height > 5000)
        GTEST_SKIP() << "page of " << width << " x " << height;
    RipRequest request {};
    request.doc = doc_;
    request.page = page_;
    request.area = &area;
    request.outputWidth = static_cast<float>(width);
    request.outputHeight = static_cast<float>(height);

    QImage whole(width, height, QImage::Format_RGB32);
    whole.fill(Qt::white);
    request.bandMemoryKB = (width * 4 * height) / 1024 + 64;
    request.bandOutput = copyBand;
    request.outputSink = &whole;
    int wholeStatus = ripRenderPage(&request);

    QImage banded(width, height, QImage::Format_RGB32);
    banded.fill(Qt::white);
    OffscreenBlitter blitter {&banded, 0, 0};
    request.bandMemoryKB = std::max(1, (width * 4 * kBandRows) / 1024);
    request.bandOutput = blitBand;
    request.outputSink = &blitter;
    int bandedStatus = ripRenderPage(&request);
    EXPECT_EQ(bandedStatus, wholeStatus) << file.name;
    // The same bands copied straight: the blit must match them exactly.
    QImage copied(width, height, QImage::Format_RGB32);
    copied.fill(Qt::white);
    request.bandOutput = copyBand;
    request.outputSink = &copied;
    ripRenderPage(&request);
    for (int y = 0; y < height; y++)
        ASSERT_EQ(std::memcmp(banded.constScanLine(y), copied.constScanLine(y), static_cast<size_t>(width) * 4), 0)
            << file.name << ": blitted row " << y << " differs from the band's row";
    // And the bands together equal the page drawn at once.
    for (int y = 0; y < height; y++)
        ASSERT_EQ(std::memcmp(banded.constScanLine(y), whole.constScanLine(y), static_cast<size_t>(width) * 4), 0)
            << file.name << ": row " << y << " differs from the page drawn in one band";
}

QUARN_CORPUS_FILES(BlitCorpus, firstFiles);
