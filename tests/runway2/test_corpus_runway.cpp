// The layout layer's document over the shared corpus, one case per file (with
// the manifest's user password; files marked unsupported left out): every
// file that qpdf opens opens as an OLKDoc with qpdf's page count, and each
// page's rotation, QuadSpace and turned crop box agree with pdfinfo -box (the
// CropBox turned by the page's quarter turns, the MediaBox size exchanged for
// 90 and 270 degrees) within 0.01; its boxes and links are the Link
// annotations qpdf --json shows (corpus_boxes.h); its information macros
// expand to the Info entries pikepdf reads (corpus_expand.h). The document is opened once per file and
// every check of the layer runs on it; a new check is one more function
// called from the case.
#include "corpus_boxes.h"
#include "corpus_expand.h"
#include "corpus_links.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "test_page_support.h"
#include "tests/common/corpus.h"

#include <cmath>

namespace {

// One corpus file opened through the layout layer, shared by the checks.
struct RunwayFile {
    const quarntest::CorpusFile* file = nullptr;
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    int qpdfPages = -1; // qpdf --show-npages, -1 when qpdf does not open it
};

// The pdfinfo CropBox of a page turned as the page shows it: the rotation
// record's mapping, whose size is the MediaBox's (exchanged for quarter turns).
OLKRect turnedCrop(const pagetest::PopplerPage& p, int code, float* width, float* height)
{
    float w = p.media[2] - p.media[0], h = p.media[3] - p.media[1];
    bool quarter = code == 1 || code == 3;
    *width = quarter ? h : w;
    *height = quarter ? w : h;
    auto turn = [&](float x, float y, float* tx, float* ty) {
        switch (code) {
        case 1: *tx = y, *ty = w - x; break;
        case 2: *tx = w - x, *ty = h - y; break;
        case 3: *tx = h - y, *ty = x; break;
        default: *tx = x, *ty = y; break;
        }
    };
    float x1, y1, x2, y2;
    turn(p.crop[0], p.crop[1], &x1, &y1);
    turn(p.crop[2], p.crop[3], &x2, &y2);
    OLKRect r;
    r.left = std::fmin(x1, x2);
    r.right = std::fmax(x1, x2);
    r.bottom = std::fmin(y1, y2);
    r.top = std::fmax(y1, y2);
    return r;
}

// Page count, rotation, QuadSpace and crop box of every page against qpdf and pdfinfo.
void checkGeometry(RunwayFile& f)
{
    EXPECT_EQ(olkDocGetNumPages(f.doc), f.qpdfPages);
    int popplerPages = 0;
    std::map<int, pagetest::PopplerPage> expected
        = pagetest::pdfinfoBoxes(f.file->path, f.file->user, &popplerPages);
    int compared = 0;
    for (int i = 0; i < olkDocGetNumPages(f.doc); i++) {
        auto it = expected.find(i + 1);
        if (it == expected.end())
            continue;
        SCOPED_TRACE("page " + std::to_string(i + 1));
        OLKPage* page = olkDocGetPage(f.doc, i);
        if (!page) {
            ADD_FAILURE() << "page " << i + 1 << ": " << olkGetErrorMessage();
            continue;
        }
        const pagetest::PopplerPage& p = it->second;
        int code = ((p.rotate % 360 + 360) % 360) / 90;
        EXPECT_EQ(olkPageGetRotation(page), code);
        float width = 0, height = 0;
        OLKRect crop = turnedCrop(p, code, &width, &height);
        const IPPageRotation* quad = olkPageGetQuadSpace(page);
        EXPECT_NEAR(quad->width, width, 0.0101) << "quad width";
        EXPECT_NEAR(quad->height, height, 0.0101) << "quad height";
        const OLKRect& ours = *olkPageGetCropBox(page);
        EXPECT_TRUE(std::fabs(ours.left - crop.left) <= 0.0101f
            && std::fabs(ours.bottom - crop.bottom) <= 0.0101f
            && std::fabs(ours.right - crop.right) <= 0.0101f && std::fabs(ours.top - crop.top) <= 0.0101f)
            << "crop " << pagetest::boxText(ours) << " vs turned " << pagetest::boxText(crop);
        olkPageFree(page);
        compared++;
    }
    ::testing::Test::RecordProperty("pages", compared);
}

class RunwayCorpus : public opentest::OpenTest, public ::testing::WithParamInterface<quarntest::CorpusParam>
{
};

TEST_P(RunwayCorpus, OpensAsLayoutDocument)
{
    const quarntest::CorpusFile& file = GetParam();
    QUARN_NEED_CORPUS_FILE(file);
    if (file.unsupported())
        return;
    if (!quarntest::haveOracle("/usr/bin/qpdf") || !quarntest::haveOracle("/usr/bin/pdfinfo"))
        GTEST_SKIP() << "qpdf or pdfinfo is missing";
    RunwayFile f;
    f.file = &file;
    f.qpdfPages = filtertest::qpdfPageCount(file.path, file.user);
    if (f.qpdfPages <= 0)
        return; // qpdf does not open it: nothing to compare with
    f.engine = runwayCreate(nullptr);
    ASSERT_NE(f.engine, nullptr);
    ipSetUserPassword(file.user.c_str(), static_cast<int>(file.user.size()));
    olkClearError();
    f.doc = olkDocCreate(f.engine, file.path.c_str(), 0);
    EXPECT_NE(f.doc, nullptr) << olkGetError() << " " << olkGetErrorMessage();
    if (f.doc)
        checkGeometry(f);
    olkDocFree(f.doc);
    runwayFree(f.engine);
    std::string boxes = corpusBoxesCheck(file.path, file.user.empty() ? nullptr : file.user.c_str());
    if (boxes.rfind("skip:", 0) != 0) {
        EXPECT_EQ(boxes, "") << "boxes and links";
    }
    // Hyperlink gathering (corpus_links.h): `quarntool links` against qpdf and pikepdf.
    std::string links = corpusLinksCheck(file.path, file.user.empty() ? nullptr : file.user.c_str());
    if (links.rfind("skip:", 0) != 0) {
        EXPECT_EQ(links, "") << "hyperlinks";
    }
    runwaytest::expectExpandMatchesInfo(quarntest::buildTool("quarntool"), file.path, file.user);
}

QUARN_CORPUS_FILES(RunwayCorpus);

} // namespace
