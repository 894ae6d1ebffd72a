// The page view on the offscreen platform: pages of several sizes and turns
// drawn in tiles by the render worker agree with the renderer drawing each
// page whole; the layout the view reports matches what it paints; without a
// document only the desk shows.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "platform/qt/msgbox.h"
#include "tests/common/files.h"
#include "tests/common/process.h"
#include "tests/common/scoped_env.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Four pages: Letter with shapes, A4 landscape, a Letter page turned 90
// degrees and one 2000 points wide, each with colour near its corners.
std::string fixturePdf()
{
    const char* content = "0.9 0.2 0.1 rg 20 20 120 80 re f 0.1 0.3 0.8 RG 6 w 30 700 m 500 600 l S "
                          "0 0.6 0.2 rg 400 100 m 560 180 l 450 300 l h f";
    std::string stream = std::string(content);
    const char* boxes[] = {"[0 0 612 792]", "[0 0 842 595]", "[0 0 612 792] /Rotate 90", "[0 0 2000 400]"};
    std::string pdf = "%PDF-1.4\n";
    std::string objects[8];
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>";
    for (int i = 0; i < 4; i++)
        objects[2 + i] = std::string("<< /Type /Page /Parent 2 0 R /Contents 7 0 R /MediaBox ") + boxes[i] + " >>";
    objects[6] = "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream";
    std::string xref = "xref\n0 8\n0000000000 65535 f \n";
    for (int i = 0; i < 7; i++) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        xref += line;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size 8 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
    return pdf;
}

// The share of the page's shown pixels that equal the whole drawing (each
// channel within 2).
double agreement(const QImage& grabbed, const QRect& rect, const QImage& whole)
{
    int64_t same = 0, total = 0;
    QRect shown = rect.intersected(grabbed.rect());
    for (int y = shown.top(); y <= shown.bottom(); y++) {
        for (int x = shown.left(); x <= shown.right(); x++) {
            int wx = x - rect.left(), wy = y - rect.top();
            if (wx >= whole.width() || wy >= whole.height())
                continue;
            QRgb a = grabbed.pixel(x, y), b = whole.pixel(wx, wy);
            total++;
            if (std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
                && std::abs(qBlue(a) - qBlue(b)) <= 2)
                same++;
        }
    }
    return total ? double(same) / double(total) : 0.0;
}

class PageView : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder = new quarntest::TempDir;
        path = folder->write("pages.pdf", fixturePdf());
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        env.set("XDG_CONFIG_HOME", folder->file("config"));
        olkGlobalInit();
        ipdInit();
        msgBoxSetPresenter([](const MsgBoxRecord&) { return static_cast<int>(IDNO); });
        document = std::make_unique<CTembraSoloDoc>();
        view = std::make_unique<CTembraSoloView>();
        view->setDocument(document.get());
        document->setView(view.get());
        view->resize(900, 700);
        view->show();
    }
    void TearDown() override
    {
        // The view (and its worker) goes first: the document is freed after.
        document->setView(nullptr);
        view.reset();
        document.reset();
        msgBoxSetPresenter(nullptr);
        ipdTerm();
        olkGlobalTerm();
    }
    // Runs the events until the visible pages are drawn (false after 30 s).
    bool waitRendered()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            view->viewport()->update();
            QApplication::processEvents();
            GuiGate::instance().releaseNow();
            if (view->rendered())
                return true;
            QThread::msleep(5);
        }
        return false;
    }
    QRect rectOf(int page)
    {
        for (const auto& [index, rect] : view->visiblePageRects())
            if (index == page)
                return rect;
        return {};
    }

    static inline quarntest::TempDir* folder = nullptr;
    static inline std::string path;
    quarntest::ScopedEnv env;
    std::unique_ptr<CTembraSoloDoc> document;
    std::unique_ptr<CTembraSoloView> view;
};

} // namespace

TEST_F(PageView, TilesAgreeWithTheRenderToolOnEverySizeAndTurn)
{
    // The render tool draws every page whole at 72 x zoom dpi.
    const float zoom = 0.75f;
    std::string out;
    ASSERT_EQ(quarntest::run({quarntest::buildTool("quarntool"), "render", path, "all", folder->file("whole"), "--dpi",
                  "54"},
                  &out, "/dev/null", true),
        0)
        << out;
    ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
    view->zoomTo(zoom, CTembraSoloView::ZoomFree);
    struct Case {
        int page;
        int width, height; // the page's rectangle in the window
    } cases[] = {
        {0, 459, 594},
        {1, 632, 446},
        {2, 594, 459}, // turned: landscape
        {3, 1500, 300}, // wider than the window: scrolled to its left edge
    };
    for (const Case& c : cases) {
        view->goToPage(c.page);
        ASSERT_TRUE(waitRendered()) << "page " << c.page;
        QRect rect = rectOf(c.page);
        EXPECT_NEAR(rect.width(), c.width, 1) << "page " << c.page;
        EXPECT_NEAR(rect.height(), c.height, 1) << "page " << c.page;
        QImage grabbed = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QImage whole(QString::fromStdString(folder->file("whole-" + std::to_string(c.page) + ".png")));
        ASSERT_FALSE(whole.isNull()) << "page " << c.page;
        EXPECT_NEAR(whole.width(), rect.width(), 1) << "page " << c.page;
        EXPECT_GE(agreement(grabbed, rect, whole.convertToFormat(QImage::Format_RGB32)), 0.99) << "page " << c.page;
    }
    EXPECT_GT(view->tiles().count(), 0u);
    EXPECT_LE(view->tiles().peakBytes(), TileStore::kBudget + 16 * 1024 * 1024);
}

TEST_F(PageView, FitWidthAndTheLastPageFollowTheWindow)
{
    ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
    view->goToPage(0);
    view->zoomTo(1, CTembraSoloView::ZoomFitWidth);
    int client = view->viewport()->width();
    EXPECT_NEAR(rectOf(0).width(), 0.95 * client, 1.0);
    view->goToPage(3);
    EXPECT_EQ(view->getCurrentPage(), 3);
    ASSERT_TRUE(waitRendered());
    EXPECT_EQ(view->getCurrentPage(), view->geometry().findPageNearestCentre())
        << "the current page is the one nearest the centre after painting";
}

TEST(PageTiles, OldScalesGoWhenReplacedAndFarPagesWhenOverBudget)
{
    const int64_t tileBytes = int64_t(TileStore::kTile) * TileStore::kTile * 4;
    TileStore store(3 * tileBytes);
    auto result = [](int page, double scale, bool complete) {
        PageDrawResult r;
        r.job.page = page;
        r.job.scale = scale;
        r.job.width = TileStore::kTile;
        r.job.height = TileStore::kTile;
        r.pixels.assign(size_t(TileStore::kTile) * TileStore::kTile * 4, 0xFF);
        r.complete = complete;
        return r;
    };
    store.store(result(5, 1.0, true));
    store.store(result(5, 2.0, false));
    store.evict(5, 5, 2.0);
    EXPECT_NE(store.find(5, 0, 0, 1.0), nullptr) << "the old scale shows until the new tile is complete";
    store.store(result(5, 2.0, true));
    store.evict(5, 5, 2.0);
    EXPECT_EQ(store.find(5, 0, 0, 1.0), nullptr);
    ASSERT_EQ(store.tilesOf(5, 2.0).size(), 1u);
    // Over the budget the pages farthest from the visible ones go first.
    for (int page : {0, 9, 4, 6})
        store.store(result(page, 2.0, true));
    store.evict(5, 5, 2.0);
    EXPECT_LE(store.bytes(), 3 * tileBytes);
    for (int page : {4, 5, 6})
        EXPECT_NE(store.find(page, 0, 0, 2.0), nullptr) << "page " << page;
    for (int page : {0, 9})
        EXPECT_EQ(store.find(page, 0, 0, 2.0), nullptr) << "page " << page;
    EXPECT_EQ(store.peakBytes(), 5 * tileBytes);
}

TEST_F(PageView, WithoutADocumentOnlyTheDeskShows)
{
    QImage grabbed = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QRgb desk = view->palette().color(QPalette::Dark).rgb();
    int other = 0;
    for (int y = 0; y < grabbed.height(); y += 7)
        for (int x = 0; x < grabbed.width(); x += 7)
            other += (grabbed.pixel(x, y) | 0xFF000000) != (desk | 0xFF000000);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(view->visiblePageRects().empty());
    EXPECT_TRUE(view->rendered());
}
