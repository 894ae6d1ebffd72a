// The page view on the offscreen platform: pages of several sizes and turns
// drawn in tiles by the render worker agree with the renderer drawing each
// page whole; the layout the view reports matches what it paints; without a
// document only the desk shows.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "ippage.h"
#include "ipsettings.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/process.h"
#include "tests/common/scoped_env.h"
#include "tests/windows/frame_around.h"
#include "tests/windows/image_compare.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/solo/viewevents.h"
#include "windows/source/solo/viewscrollbar.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

struct FixturePage {
    const char* box; // the MediaBox and any other page keys
    std::string content;
    bool brokenContents = false; // a Contents array holding a number: a parse error
};

std::string buildPdf(const std::vector<FixturePage>& pages)
{
    size_t n = pages.size();
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (size_t i = 0; i < n; i++)
        kids += std::to_string(3 + i) + " 0 R ";
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
    for (size_t i = 0; i < n; i++) {
        std::string stream = std::to_string(3 + n + i) + " 0 R";
        if (pages[i].brokenContents)
            stream = "[" + stream + " 5]";
        objects.push_back(
            std::string("<< /Type /Page /Parent 2 0 R /Contents ") + stream + " /MediaBox " + pages[i].box + " >>");
    }
    for (const FixturePage& page : pages)
        objects.push_back("<< /Length " + std::to_string(page.content.size()) + " >>\nstream\n" + page.content
            + "\nendstream");
    std::string pdf = "%PDF-1.4\n";
    std::string xref = "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t i = 0; i < objects.size(); i++) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", pdf.size());
        xref += line;
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t start = pdf.size();
    pdf += xref + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n"
        + std::to_string(start) + "\n%%EOF\n";
    return pdf;
}

// Four pages: Letter with shapes, A4 landscape, a Letter page turned 90
// degrees and one 2000 points wide, each with colour near its corners.
std::string fixturePdf()
{
    const char* content = "0.9 0.2 0.1 rg 20 20 120 80 re f 0.1 0.3 0.8 RG 6 w 30 700 m 500 600 l S "
                          "0 0.6 0.2 rg 400 100 m 560 180 l 450 300 l h f";
    std::vector<FixturePage> pages;
    for (const char* box : {"[0 0 612 792]", "[0 0 842 595]", "[0 0 612 792] /Rotate 90", "[0 0 2000 400]"})
        pages.push_back({box, content});
    return buildPdf(pages);
}

// A page of 30,000 filled paths (seconds to draw), a plain page, and a page
// whose content cannot be read whole.
std::string heavyPdf()
{
    std::string heavy;
    for (int i = 0; i < 30000; i++) {
        int x = (i * 37) % 580, y = (i * 53) % 760;
        heavy += std::to_string(x) + " " + std::to_string(y) + " m " + std::to_string(x + 30) + " "
            + std::to_string(y + 5) + " l " + std::to_string(x + 8) + " " + std::to_string(y + 25) + " l f\n";
    }
    const char* plain = "0 0 1 rg 10 10 50 50 re f";
    return buildPdf({{"[0 0 612 792]", heavy}, {"[0 0 612 792]", plain}, {"[0 0 612 792]", plain, true}});
}

// Two pages painted by a function-based shading, which the renderer paints
// grey.
std::string shadingPdf()
{
    const char* box = "[0 0 300 300] /Resources << /Shading << /Sh0 << /ShadingType 1 /ColorSpace /DeviceRGB "
                      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>";
    return buildPdf({{box, "/Sh0 sh"}, {box, "/Sh0 sh"}});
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
        heavyPath = folder->write("heavy.pdf", heavyPdf());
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
        // Shown on the screen before a case looks at what the window shows.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    void TearDown() override
    {
        viewPageHooks() = ViewPageHooks();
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
    // Paints and runs what the paints queued.
    void settle()
    {
        for (int i = 0; i < 4; i++) {
            view->viewport()->update();
            QApplication::processEvents();
            GuiGate::instance().releaseNow();
        }
    }
    // The pixels in which what the window shows differs from the view
    // painted whole now (-1: no picture of the window). The screen's picture
    // of the window, not Qt's own copy of it: under X11 a scroll moves the
    // pixels the server holds and leaves Qt's copy stale where nothing was
    // painted since (offscreen, the screen's picture is that copy).
    int shownDiffersFromWhole()
    {
        QWidget* port = view->viewport();
        QPoint at = port->mapTo(view->window(), QPoint(0, 0));
        QScreen* screen = view->window()->screen();
        if (!screen)
            return -1;
        QPixmap shown = screen->grabWindow(view->window()->winId(), at.x(), at.y(), port->width(), port->height());
        if (shown.isNull())
            return -1;
        return differingPixels(shown.toImage(), port->grab().toImage());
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
    static inline std::string heavyPath;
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

namespace {

// The viewport's paint regions, as the events bring them.
struct PaintRegions : QObject {
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

} // namespace

TEST_F(PageView, AScrollMovesTheShownPixelsAndPaintsOnlyWhatItExposed)
{
    ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
    view->goToPage(0);
    view->zoomTo(1, CTembraSoloView::ZoomFree);
    // From the column's top whatever zoom the open chose (the preferences'
    // default zoom, when a case before loaded them): the mark below is then
    // wholly in the window.
    view->setScrollPosition(QPoint(0, 0));
    ASSERT_TRUE(waitRendered());
    // The ring around the window drawn too: no result arrives during the
    // scroll below (each one repaints the window).
    for (int i = 0; i < 10000 && (view->drawThread()->busy() || i < 4); i++) {
        settle();
        QThread::msleep(1);
    }
    ASSERT_FALSE(view->drawThread()->busy());
    settle();
    QWidget* port = view->viewport();
    // A mark of a tool: it keeps its client place through the scroll.
    const WinRect frame {40, 30, 200, 90};
    view->overlay().drawDottedFrame(frame);
    QApplication::processEvents();
    GuiGate::instance().releaseNow();
    PaintRegions regions;
    port->installEventFilter(&regions);
    const int by = 150;
    view->setScrollPosition(view->getScrollPosition() + QPoint(0, by));
    QApplication::processEvents();
    GuiGate::instance().releaseNow();
    port->removeEventFilter(&regions);
    // The exposed strip and the mark, where it is and where the moved pixels
    // put it; nothing else.
    QRect strip(0, port->height() - by, port->width(), by);
    QRect mark(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
    QRegion allowed = QRegion(strip) + mark.adjusted(-2, -2, 2, 2) + mark.adjusted(-2, -2, 2, 2).translated(0, -by);
    EXPECT_TRUE(regions.painted.contains(strip.center()));
    EXPECT_TRUE((regions.painted - allowed).isEmpty()) << "painted " << regions.painted.boundingRect().height()
                                                      << " rows of " << port->height();
    // What the window holds equals the view painted whole now.
    EXPECT_EQ(shownDiffersFromWhole(), 0);
    // The frame's scroll bars paint without waiting for the tile being drawn.
    GuiGate::instance().releaseNow();
    view->verticalScrollBar()->repaint();
    view->horizontalScrollBar()->repaint();
    EXPECT_FALSE(GuiGate::instance().held());
}

TEST_F(PageView, ResultsRepaintTheirTilesOnlyAndTheWindowShowsThemAll)
{
    ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
    view->goToPage(0);
    settle();
    QWidget* port = view->viewport();
    // The zoom paints the window and queues the work; after it only the
    // results paint, each the tiles it drew.
    struct Counter : QObject {
        QWidget* port = nullptr;
        int whole = 0;
        int partial = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                (static_cast<QPaintEvent*>(event)->region() == QRegion(port->rect()) ? whole : partial)++;
            return false;
        }
    } counter;
    counter.port = port;
    port->installEventFilter(&counter);
    view->zoomTo(1.5f, CTembraSoloView::ZoomFree);
    view->goToPage(0);
    // At rest on three looks in a row, the events run between them: an event
    // the zoom posted (the scroll area's new layout) may still ask for tiles
    // after the first look found none.
    QElapsedTimer clock;
    clock.start();
    int calm = 0;
    while (calm < 3 && clock.elapsed() < 30000) {
        QApplication::processEvents();
        GuiGate::instance().releaseNow();
        calm = view->rendered() && !view->drawThread()->busy() ? calm + 1 : 0;
        if (calm < 3)
            QThread::msleep(2);
    }
    port->removeEventFilter(&counter);
    ASSERT_EQ(calm, 3) << "the view never came to rest after the zoom";
    EXPECT_EQ(counter.whole, 1) << "only the zoom repaints the window";
    EXPECT_GT(counter.partial, 0) << "a result repaints the tiles it drew";
    EXPECT_EQ(shownDiffersFromWhole(), 0) << "the window shows every result";
}

TEST_F(PageView, AFitThatNeedsTheBarOnlyWithoutItKeepsTheBar)
{
    // A wide, short page: fitted beside the vertical bar the column fits the
    // window, fitted to the whole width it does not. Fitting the page, the
    // width limits it as well.
    std::string wide = folder->write("wide-page.pdf",
        quarntest::pdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 374 200] >>"}));
    ASSERT_TRUE(document->OnOpenDocument(wide)) << document->lastOpenMessage();
    QWidget* port = view->viewport();
    for (int mode : {CTembraSoloView::ZoomFitWidth, CTembraSoloView::ZoomFitPage}) {
        SCOPED_TRACE(mode == CTembraSoloView::ZoomFitWidth ? "fit width" : "fit page");
        view->resize(800, 434);
        view->zoomTo(1, mode);
        const int width = port->width();
        EXPECT_TRUE(view->verticalScrollBar()->isVisible());
        for (int i = 0; i < 8; i++) {
            QApplication::processEvents();
            GuiGate::instance().releaseNow();
            EXPECT_EQ(port->width(), width) << "round " << i << ": the bar came or went";
        }
        EXPECT_TRUE(waitRendered()) << "the fit settles and the page is drawn";
        EXPECT_NEAR(rectOf(0).width(), 0.95 * port->width(), 1.0);
        // A window tall enough for the page fitted to the whole width: the
        // bar goes.
        view->resize(800, 700);
        QApplication::processEvents();
        EXPECT_FALSE(view->verticalScrollBar()->isVisible());
        EXPECT_NEAR(rectOf(0).width(), 0.95 * port->width(), 1.0);
    }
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

TEST(PageTiles, AWindowStripIsDrawnFirstAndItsTilesCompleteAfterTheRest)
{
    // A page of 1000 x 1200 device pixels at scale 2: two columns and three
    // rows of tiles. Under it, part of the page drawn at scale 1 (red).
    TileStore store;
    const double scale = 2.0;
    auto result = [](const QRect& r, double s, QRgb colour, bool complete, QSize page) {
        PageDrawResult out;
        out.job.page = 3;
        out.job.scale = s;
        out.job.x = r.x();
        out.job.y = r.y();
        out.job.width = r.width();
        out.job.height = r.height();
        out.job.pageWidth = page.width();
        out.job.pageHeight = page.height();
        out.pixels.resize(size_t(r.width()) * size_t(r.height()) * 4);
        for (size_t i = 0; i < out.pixels.size(); i += 4) {
            out.pixels[i] = uint8_t(qBlue(colour));
            out.pixels[i + 1] = uint8_t(qGreen(colour));
            out.pixels[i + 2] = uint8_t(qRed(colour));
            out.pixels[i + 3] = 255;
        }
        out.complete = complete;
        return out;
    };
    const QSize page(1000, 1200);
    store.store(result(QRect(0, 0, 500, 300), 1.0, qRgb(255, 0, 0), true, QSize(500, 600)));
    TileStore::PageWant want;
    want.page = 3;
    want.width = page.width();
    want.height = page.height();
    want.seen = QRect(0, 100, 1000, 400);
    want.wanted = QRect(0, 0, 1000, 1200);
    want.current = true;
    want.centre = QPointF(500, 300);
    auto rectOf = [](const PageDrawJob& j) { return QRect(j.x, j.y, j.width, j.height); };
    // The first jobs cover exactly the region, each within one tile.
    auto leadsWith = [&](const std::vector<PageDrawJob>& jobs, const QRegion& region) {
        QRegion covered;
        size_t i = 0;
        for (; i < jobs.size() && covered != region; i++) {
            QRect r = rectOf(jobs[i]);
            const int t = TileStore::kTile;
            if (!region.contains(r.center()) || r.left() / t != r.right() / t || r.top() / t != r.bottom() / t)
                return false;
            covered += r;
        }
        return covered == region;
    };

    // The window's part comes first (the rows shown, not the whole tiles
    // under them), then the rest of the tiles.
    std::vector<PageDrawJob> jobs = store.plan({want}, scale, nullptr);
    EXPECT_TRUE(leadsWith(jobs, QRegion(want.seen)));
    QRegion planned;
    for (const PageDrawJob& j : jobs) {
        EXPECT_FALSE(planned.intersects(rectOf(j))) << "pixels asked for twice, job at " << j.x << "," << j.y;
        planned += rectOf(j);
        EXPECT_EQ(j.pageWidth, page.width());
    }
    EXPECT_EQ(planned, QRegion(QRect(QPoint(0, 0), page))) << "the tiles' rest is planned";
    store.store(result(want.seen, scale, qRgb(0, 0, 255), true, page));
    EXPECT_TRUE(store.drawn(3, want.seen, scale));
    const TileStore::Tile* tile = store.find(3, 0, 0, scale);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->image.size(), QSize(512, 512));
    EXPECT_FALSE(tile->complete) << "rows above and below the strip are missing";

    // A scroll by 300 rows: the newly shown rows, across a tile boundary,
    // come first; while one of them draws nothing under it is asked for
    // again.
    want.seen = QRect(0, 400, 1000, 400);
    jobs = store.plan({want}, scale, nullptr);
    EXPECT_TRUE(leadsWith(jobs, QRegion(QRect(0, 500, 1000, 300))));
    ASSERT_FALSE(jobs.empty());
    PageDrawJob running = jobs[0];
    jobs = store.plan({want}, scale, &running);
    ASSERT_FALSE(jobs.empty());
    EXPECT_EQ(rectOf(jobs[0]), rectOf(running)) << "the running job stays wanted";
    for (size_t i = 1; i < jobs.size(); i++)
        EXPECT_FALSE(rectOf(jobs[i]).intersects(rectOf(running))) << "job " << i;
    // A job of the window's margin only is no longer wanted once scrolled
    // past.
    PageDrawJob away = running;
    away.page = 4;
    jobs = store.plan({want}, scale, &away);
    EXPECT_TRUE(std::none_of(jobs.begin(), jobs.end(), [](const PageDrawJob& j) { return j.page == 4; }));

    // A stopped job shows what it drew but counts as not drawn.
    store.store(result(QRect(0, 600, 1000, 10), scale, qRgb(0, 255, 0), false, page));
    EXPECT_FALSE(store.drawn(3, QRect(0, 600, 1000, 10), scale));
    QImage painted(page, QImage::Format_RGB32);
    painted.fill(Qt::white);
    {
        QPainter painter(&painted);
        store.paintPage(&painter, 3, QPointF(0, 0), 2.0, scale);
    }
    struct Probe {
        int y;
        QRgb colour;
        const char* why;
    } probes[] = {
        {50, qRgb(255, 0, 0), "above the strip: the old scale"},
        {300, qRgb(0, 0, 255), "the strip"},
        {520, qRgb(255, 0, 0), "below the strip: the old scale"},
        {605, qRgb(0, 255, 0), "the stopped job's part"},
        {900, qRgb(255, 255, 255), "nothing drawn"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(painted.pixel(700, p.y) | 0xFF000000, p.colour) << "row " << p.y << ": " << p.why;

    // The rest of the first tile completes it.
    store.store(result(QRect(0, 0, 512, 100), scale, qRgb(0, 0, 255), true, page));
    EXPECT_FALSE(store.find(3, 0, 0, scale)->complete);
    store.store(result(QRect(0, 500, 512, 12), scale, qRgb(0, 0, 255), true, page));
    EXPECT_TRUE(store.find(3, 0, 0, scale)->complete);
    EXPECT_FALSE(store.find(3, 1, 0, scale)->complete);
    // After an edit everything is drawn again, the old pixels shown meanwhile.
    store.markAllStale();
    EXPECT_FALSE(store.find(3, 0, 0, scale)->complete);
    EXPECT_FALSE(store.drawn(3, QRect(0, 0, 10, 10), scale));
    EXPECT_EQ(QRegion(store.find(3, 0, 0, scale)->shown), QRegion(QRect(0, 0, 512, 512)));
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
    settle();
    EXPECT_TRUE(view->referencedPages().empty());
    EXPECT_EQ(view->pageLoads(), 0);
}

TEST_F(PageView, EscapeStopsAHeavyPageAndLeftOnTheFirstPageDoesNot)
{
    ASSERT_TRUE(document->OnOpenDocument(heavyPath)) << document->lastOpenMessage();
    // The first page in one tile.
    view->zoomTo(0.5f, CTembraSoloView::ZoomFree);
    view->goToPage(0);
    PageDrawThread* worker = view->drawThread();
    ASSERT_NE(worker, nullptr);
    auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &event);
        GuiGate::instance().releaseNow();
    };
    // Runs the events until page 0 draws.
    auto waitDrawing = [&] {
        PageDrawJob job;
        for (int i = 0; i < 20000; i++) {
            QApplication::processEvents();
            GuiGate::instance().releaseNow();
            // (Asking also queues the missing tiles; a window not laid out
            // yet has none, so the first answers do not count.)
            if (view->rendered() && i > 200)
                return false;
            if (worker->runningJob(&job) && job.page == 0)
                return true;
            QThread::msleep(1);
        }
        return false;
    };
    // A page seen drawing; one that finished unseen is drawn again (a few
    // tries: on a busy machine a whole page can pass between two looks).
    auto startDrawing = [&] {
        for (int attempt = 0; attempt < 4; attempt++) {
            if (waitDrawing())
                return true;
            view->invalidatePages();
        }
        return false;
    };
    ASSERT_TRUE(startDrawing()) << "the heavy page drew too fast to be interrupted";
    press(Qt::Key_Left);
    EXPECT_EQ(view->keyCancels(), 0) << "Left on the first page goes nowhere: the drawing goes on";
    // The page may have finished meanwhile (Left let it go on).
    ASSERT_TRUE(startDrawing()) << "after Left the page is drawn still";
    // Stopped: nothing more is drawn and the page stays as drawn, through
    // the paints that follow, until a scroll. A page that ends its last
    // object as the key arrives is whole all the same: then it is drawn
    // again and stopped again (a few tries).
    const TileStore::Tile* tile = nullptr;
    for (int attempt = 0; attempt < 4; attempt++) {
        if (attempt > 0) {
            view->invalidatePages();
            ASSERT_TRUE(startDrawing()) << "try " << attempt;
        }
        int before = view->keyCancels();
        press(Qt::Key_Escape);
        EXPECT_EQ(view->keyCancels(), before + 1);
        QElapsedTimer clock;
        clock.start();
        // The other pages' tiles may still be drawn meanwhile: wait for
        // the quiet that follows, seen on three looks in a row (the worker
        // takes a queued job between two looks as it likes, and a result it
        // hands over makes the view busy again for a moment).
        int calm = 0;
        while (calm < 3 && clock.elapsed() < 30000) {
            view->viewport()->update();
            QApplication::processEvents();
            GuiGate::instance().releaseNow();
            calm = !worker->busy() && view->rendered() ? calm + 1 : 0;
            if (calm < 3)
                QThread::msleep(2);
        }
        EXPECT_EQ(calm, 3) << "the view never came to rest after Escape";
        tile = view->tiles().find(0, 0, 0, 0.5 * view->devicePixelRatioF());
        if (tile == nullptr || !tile->complete)
            break;
    }
    EXPECT_TRUE(tile == nullptr || !tile->complete) << "Escape never stopped the page";
    view->setScrollPosition(view->getScrollPosition() + QPoint(0, 1));
    EXPECT_FALSE(view->rendered()) << "a scroll draws the stopped page again";
}

TEST(PageViewKeys, KeysThatStopTheDrawing)
{
    struct Case {
        int key, page, count;
        bool toolTakesArrows, cancels;
    } cases[] = {
        {Qt::Key_Escape, 0, 3, false, true},
        {Qt::Key_Escape, 1, 3, true, true},
        {Qt::Key_Left, 0, 3, false, false},
        {Qt::Key_Left, 2, 3, false, true},
        {Qt::Key_Right, 2, 3, false, false},
        {Qt::Key_Right, 0, 3, false, true},
        {Qt::Key_Right, 0, 3, true, false},
        {Qt::Key_Left, 2, 3, true, false},
        {Qt::Key_Down, 1, 3, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(renderKeyCancels(c.key, c.page, c.count, c.toolTakesArrows), c.cancels)
            << "key " << c.key << " on page " << c.page << (c.toolTakesArrows ? " with a tool" : "");
}

TEST_F(PageView, AFailedPageReportsOnceWhileUnedited)
{
    std::vector<MsgBoxRecord> boxes;
    msgBoxSetPresenter([&](const MsgBoxRecord& box) {
        boxes.push_back(box);
        return static_cast<int>(IDOK);
    });
    ASSERT_TRUE(document->OnOpenDocument(heavyPath)) << document->lastOpenMessage();
    // The last page (content cannot be read whole) and a little of the plain
    // one above it; the heavy first page stays out of reach.
    view->zoomTo(1, CTembraSoloView::ZoomFree);
    view->goToPage(2);
    ASSERT_TRUE(waitRendered());
    settle();
    ASSERT_EQ(boxes.size(), 1u) << "one report for all the page's tiles";
    EXPECT_EQ(boxes[0].caption, "Quarn");
    EXPECT_NE(boxes[0].text.find("A problem occurred while drawing this page"), std::string::npos) << boxes[0].text;
    EXPECT_NE(boxes[0].text.find("parsing the page"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ICONERROR));
    // Drawn again, the unedited page carries its mark: no second report.
    view->invalidatePages();
    ASSERT_TRUE(waitRendered());
    settle();
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(PageView, PagesEnteringAndLeavingTakeAndGiveBackTheirReferences)
{
    ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
    view->zoomTo(1, CTembraSoloView::ZoomFree);
    ViewRect second;
    ASSERT_TRUE(view->geometry().computePageRect(1, &second));
    // The foot of page 0 and the head of page 1, then the foot of page 1
    // and the head of page 2.
    view->setScrollPosition(QPoint(0, second.top - 300));
    settle();
    ASSERT_EQ(view->referencedPages(), (std::vector<int>{0, 1}));
    int loads = view->pageLoads(), releases = view->pageReleases();
    view->setScrollPosition(QPoint(0, second.bottom - 300));
    settle();
    EXPECT_EQ(view->referencedPages(), (std::vector<int>{1, 2}));
    EXPECT_EQ(view->pageLoads() - loads, 1);
    EXPECT_EQ(view->pageReleases() - releases, 1);
    {
        PageDrawThread::GateGuard gate(view->drawThread());
        EXPECT_FLOAT_EQ(ipGetSnapDistance(), 8.0f);
    }
    // A page a tool works on keeps its reference when it leaves; the hooks
    // hear of every page entering and leaving.
    std::vector<std::string> heard;
    ViewPageHooks& hooks = viewPageHooks();
    hooks.toolUsesPage = [](int page) { return page == 1; };
    hooks.annotationsLeave = [&](int page) { heard.push_back("leave " + std::to_string(page)); };
    hooks.annotationsEnter = [&](IPPage* page) { heard.push_back("enter " + std::to_string(ipPageGetPageNum(page))); };
    ViewRect third;
    ASSERT_TRUE(view->geometry().computePageRect(2, &third));
    view->setScrollPosition(QPoint(0, third.bottom - 300));
    settle();
    EXPECT_EQ(view->referencedPages(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(heard, (std::vector<std::string>{"leave 1", "enter 3"}));
    {
        PageDrawThread::GateGuard gate(view->drawThread());
        EXPECT_FLOAT_EQ(ipGetSnapDistance(), 8.0f);
    }
    view->resetForDocument();
    EXPECT_TRUE(view->referencedPages().empty());
}

TEST_F(PageView, AGreyShadingWarnsOncePerDocumentAndTheStatusFollowsTheDrawing)
{
    std::vector<MsgBoxRecord> boxes;
    msgBoxSetPresenter([&](const MsgBoxRecord& box) {
        boxes.push_back(box);
        return static_cast<int>(IDOK);
    });
    // A frame for the status bar, its throttle on a clock of the case's own:
    // while it flows every text is a second after the last and shows.
    env.set("XDG_DATA_HOME", folder->file("data"));
    profileReset();
    commandsReset();
    auto frame = std::make_unique<CMainFrame>();
    frame->OnCreate();
    ASSERT_EQ(getMainFrame(), frame.get());
    std::chrono::steady_clock::time_point now {std::chrono::hours(1)};
    bool flowing = true;
    frame->statusThrottle().setClock([&] {
        if (flowing)
            now += std::chrono::seconds(1);
        return now;
    });
    // Preferences of the case's own: the view reads the outline setting.
    setPreferencesFolders(folder->file("user"), folder->file("program"), folder->file("common"));
    std::filesystem::create_directories(folder->file("program"));
    TembraPreferences* prefs = initTembraPreferences();
    ASSERT_NE(prefs, nullptr) << olkGetErrorMessage();
    std::string shading = folder->write("shading.pdf", shadingPdf());
    // Runs the events until the pages are drawn and the status line says
    // so, noting each status text on the way.
    std::vector<std::string> texts;
    auto drawNoting = [&] {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 30000) {
            view->viewport()->update();
            QApplication::processEvents();
            GuiGate::instance().releaseNow();
            const char* text = getLastStatusText();
            if (text && (texts.empty() || texts.back() != text))
                texts.push_back(text);
            if (view->rendered() && !view->drawThread()->busy() && !texts.empty() && texts.back() == "Ready")
                return true;
            QThread::msleep(2);
        }
        return false;
    };
    auto saw = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };

    // Painted: the shading is grey, and the warning names its kind once
    // for the document, whichever page and tile drew it first.
    ASSERT_TRUE(document->OnOpenDocument(shading)) << document->lastOpenMessage();
    view->zoomTo(1, CTembraSoloView::ZoomFree);
    EXPECT_TRUE(drawNoting()) << "the status line ends idle";
    EXPECT_TRUE(saw("Rendering...")) << "while drawing";
    EXPECT_FALSE(saw("Rendering Outlines..."));
    settle();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("filled with a Function Based"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].type, unsigned(MB_OK | MB_ICONWARNING));
    view->invalidatePages();
    ASSERT_TRUE(waitRendered());
    settle();
    EXPECT_EQ(boxes.size(), 1u) << "drawn again, the same document warns no more";

    // As outlines: the status line says so.
    prefs->showOutlines = true;
    texts.clear();
    view->invalidatePages();
    EXPECT_TRUE(drawNoting()) << "the status line ends idle";
    EXPECT_TRUE(saw("Rendering Outlines...")) << "while drawing outlines";

    // The throttle drops the idle text that comes too soon after the busy
    // one: it is offered again once time has passed.
    prefs->showOutlines = false;
    flowing = false;
    now += std::chrono::seconds(1);
    view->invalidatePages();
    ASSERT_TRUE(waitRendered());
    settle();
    EXPECT_STREQ(getLastStatusText(), "Rendering...") << "the idle text came too soon";
    now += std::chrono::seconds(1);
    texts.clear();
    EXPECT_TRUE(drawNoting()) << "the idle text offered again";

    document->OnCloseDocument();
    releasePreferences();
    setPreferencesFolders("", "", "");
    frame.reset();
    commandsReset();
    profileReset();
}

namespace {

// The main frame around the fixture's view, for its navigation bar; the view
// goes back to the fixture when it ends.
struct FrameAroundView {
    FrameAroundView(CTembraSoloView* view, CTembraSoloDoc* document) : around(view, document), frame(around.frame)
    {
        frame->resize(1100, 800);
        frame->show();
        frame->activateWindow();
        active = QTest::qWaitForWindowActive(frame.get());
        page = frame->findChild<QLineEdit*>("PageNumberBox");
        zoom = frame->findChild<QComboBox*>("ZoomCombo");
        // The navigation bar shown, whatever the layout chose.
        if (page)
            page->parentWidget()->show();
    }
    FrameAround around;
    std::unique_ptr<CMainFrame>& frame;
    QLineEdit* page = nullptr;
    QComboBox* zoom = nullptr;
    bool active = false;
};

// The zoom box reads the view's zoom: the share of actual size (worked out
// from the factor and the screen) as a whole percentage, within a point.
::testing::AssertionResult readsZoom(QComboBox* box, CTembraSoloView* view)
{
    QString text = box->currentText();
    double percent = view->getZoom() / (view->logicalDpiX() / 72.0) * 100.0;
    bool number = false;
    int shown = text.endsWith('%') ? text.chopped(1).toInt(&number) : 0;
    if (number && std::abs(shown - percent) <= 1.0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "the box reads \"" << text.toStdString() << "\" for " << percent << " %";
}

} // namespace

// The navigation bar's boxes read the page and zoom in force after opening,
// each fit, each zoom step, a scroll and a close; typing in them is left
// alone until the typing ends, and then they read the truth again.
TEST_F(PageView, TheNavigationBoxesReadThePageAndZoomInForce)
{
    env.set("XDG_DATA_HOME", folder->file("data"));
    FrameAroundView around(view.get(), document.get());
    ASSERT_TRUE(around.active);
    ASSERT_NE(around.page, nullptr);
    ASSERT_NE(around.zoom, nullptr);
    QLineEdit* page = around.page;
    QComboBox* zoom = around.zoom;
    EXPECT_EQ(page->text(), "") << "no document";
    EXPECT_EQ(zoom->currentText(), "") << "no document: no zoom, not the first item";

    ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
    EXPECT_EQ(page->text(), "1 / 4");
    EXPECT_TRUE(readsZoom(zoom, view.get())) << "opened";
    // Each fit and each step; the factor differs each time.
    struct Step {
        const char* name;
        std::function<void()> run;
    } steps[] = {
        {"step in", [&] { view->zoomTo(view->getZoom() * 1.5f, CTembraSoloView::ZoomFree); }},
        {"fit page", [&] { view->setZoomMode(CTembraSoloView::ZoomFitPage); }},
        {"fit width", [&] { view->setZoomMode(CTembraSoloView::ZoomFitWidth); }},
        {"actual size", [&] { view->setZoomMode(CTembraSoloView::ZoomActual); }},
        {"step out", [&] { view->zoomTo(view->getZoom() / 1.5f / 1.5f, CTembraSoloView::ZoomFree); }},
        {"resized in fit width",
            [&] {
                view->setZoomMode(CTembraSoloView::ZoomFitWidth);
                int width = view->viewport()->width();
                around.frame->resize(800, 800);
                // The window system may answer the resize later.
                EXPECT_TRUE(QTest::qWaitFor([&] { return view->viewport()->width() != width; }));
            }},
    };
    QString before = zoom->currentText();
    for (const Step& step : steps) {
        step.run();
        EXPECT_TRUE(readsZoom(zoom, view.get())) << step.name;
        EXPECT_NE(zoom->currentText(), before) << step.name << ": the zoom changed";
        before = zoom->currentText();
    }
    // Going to a page, and scrolling to another (the paint finds it).
    view->goToPage(2);
    EXPECT_EQ(page->text(), "3 / 4");
    ViewRect last;
    ASSERT_TRUE(view->geometry().computePageRect(3, &last));
    view->setScrollPosition(QPoint(0, last.top));
    view->viewport()->repaint();
    EXPECT_EQ(view->getCurrentPage(), 3);
    EXPECT_EQ(page->text(), "4 / 4") << "scrolled";

    // Typing in the page box: the page number alone, selected; what is typed
    // stays while the view moves; Enter runs the box's command, after which
    // the box names the page in force.
    int gone = -1;
    commandsRegister(
        CmdLevel::Document, 1680,
        [&](int) {
            gone = page->text().toInt();
            if (gone == 2) {
                view->goToPage(gone - 1);
                view->setFocus();
            }
        },
        [](CCmdUI& ui) { ui.Enable(true); });
    around.frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(around.frame.get()));
    page->setFocus();
    ASSERT_TRUE(page->hasFocus());
    EXPECT_EQ(page->text(), "4");
    EXPECT_EQ(page->selectedText(), "4");
    QTest::keyClicks(page, "3");
    view->goToPage(0);
    EXPECT_EQ(page->text(), "3") << "not overwritten while typed in";
    QTest::keyClick(page, Qt::Key_Return);
    EXPECT_EQ(gone, 3);
    EXPECT_TRUE(page->hasFocus());
    EXPECT_EQ(page->text(), "1") << "the command went nowhere: the page in force, for typing again";
    EXPECT_EQ(page->selectedText(), "1");
    QTest::keyClicks(page, "2");
    QTest::keyClick(page, Qt::Key_Return);
    EXPECT_EQ(gone, 2);
    EXPECT_FALSE(page->hasFocus());
    EXPECT_EQ(page->text(), "2 / 4") << "the command moved the view";
    page->setFocus();
    QTest::keyClicks(page, "4");
    view->setFocus();
    EXPECT_EQ(page->text(), "2 / 4") << "left without Enter: the page in force again";

    // Choosing a zoom runs the box's command; the box then shows the zoom in
    // force, whether the command set it or not.
    bool sets = false;
    int chosen = 0;
    commandsRegister(
        CmdLevel::Document, 1678,
        [&](int) {
            chosen++;
            if (sets)
                view->zoomTo(
                    view->geometry().displayZoomToFactor(zoom->currentText().remove('%').toFloat() / 100.0f),
                    CTembraSoloView::ZoomFree);
        },
        [](CCmdUI& ui) { ui.Enable(true); });
    // "200%" from the list.
    auto pick = [&](int row) {
        zoom->showPopup();
        zoom->view()->setCurrentIndex(zoom->model()->index(row, 0));
        QTest::keyClick(zoom->view(), Qt::Key_Return);
    };
    QString inForce = zoom->currentText();
    pick(3);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(zoom->currentText(), inForce) << "nothing set the zoom: the box does not pretend";
    sets = true;
    pick(3);
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(zoom->currentText(), "200%");
    EXPECT_TRUE(readsZoom(zoom, view.get()));
    // Typed and entered (keys go to the combo, which holds the focus for
    // its field).
    zoom->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), zoom);
    zoom->lineEdit()->selectAll();
    QTest::keyClicks(zoom, "133");
    view->zoomTo(1, CTembraSoloView::ZoomFree);
    EXPECT_EQ(zoom->currentText(), "133") << "not overwritten while typed in";
    QTest::keyClick(zoom, Qt::Key_Return);
    EXPECT_EQ(chosen, 3);
    EXPECT_EQ(zoom->currentText(), "133%");
    EXPECT_TRUE(readsZoom(zoom, view.get()));
    // Left without Enter, a listed zoom in the field (which the combo
    // activates as it loses the focus) is no choice.
    zoom->lineEdit()->selectAll();
    QTest::keyClicks(zoom, "50%");
    view->setFocus();
    EXPECT_EQ(chosen, 3);
    EXPECT_EQ(zoom->currentText(), "133%") << "left without Enter: the zoom in force again";

    // Closed: both empty.
    ASSERT_TRUE(document->OnCloseDocument());
    EXPECT_EQ(page->text(), "");
    EXPECT_EQ(zoom->currentText(), "");
    // A rebuilt navigation bar's boxes show the truth at once.
    ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
    view->goToPage(1);
    around.frame->OnToolbarReset(2874);
    page = around.frame->findChild<QLineEdit*>("PageNumberBox");
    zoom = around.frame->findChild<QComboBox*>("ZoomCombo");
    ASSERT_NE(page, nullptr);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(page->text(), "2 / 4");
    EXPECT_TRUE(readsZoom(zoom, view.get()));
    document->OnCloseDocument();
}

// The renderer's notice of a shading it paints grey waits while the user
// drags a scroll bar: the drag goes on undisturbed and the notice shows when
// it ends, once for the document.
TEST_F(PageView, TheShadingNoticeWaitsForADragToEnd)
{
    struct Shown {
        std::string text;
        bool sliderDown;
    };
    std::vector<Shown> shown;
    auto* bar = static_cast<ViewScrollBar*>(view->verticalScrollBar());
    msgBoxSetPresenter([&](const MsgBoxRecord& box) {
        shown.push_back({box.text, bar->isSliderDown()});
        return static_cast<int>(IDOK);
    });
    // A plain first page, then shadings: at zoom 2 the first page fills the
    // window and the ring drawn around it, so the shading is drawn only once
    // the drag brings it near.
    const char* plain = "0 0 1 rg 10 10 50 50 re f";
    const char* shaded
        = "[0 0 612 792] /Resources << /Shading << /Sh0 << /ShadingType 1 /ColorSpace /DeviceRGB "
          "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>";
    std::string path = folder->write(
        "drag-shading.pdf", buildPdf({{"[0 0 612 792]", plain}, {shaded, "/Sh0 sh"}, {shaded, "/Sh0 sh"}}));
    QPoint grip;
    // Opens the file and presses on the slider with the first page drawn.
    auto openAndPress = [&] {
        ASSERT_TRUE(document->OnOpenDocument(path)) << document->lastOpenMessage();
        view->zoomTo(2, CTembraSoloView::ZoomFree);
        view->setScrollPosition(QPoint(0, 0));
        ASSERT_TRUE(waitRendered());
        settle();
        ASSERT_TRUE(bar->isVisible());
        QStyleOptionSlider option;
        bar->paintOption(&option);
        grip = bar->style()
                   ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar)
                   .center();
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
        ASSERT_TRUE(bar->isSliderDown());
    };
    // Drags the slider a third of the way down: the shaded pages come into
    // the window and are drawn while the slider is held.
    auto dragDown = [&] {
        QPoint to = grip + QPoint(0, (bar->height() - grip.y()) / 3);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(bar->mapToGlobal(to)), Qt::NoButton,
            Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(bar, &move);
        ASSERT_TRUE(bar->isSliderDown()) << "the drag goes on";
        std::vector<int> pages;
        for (const auto& entry : view->visiblePageRects())
            pages.push_back(entry.first);
        ASSERT_NE(std::find(pages.begin(), pages.end(), 1), pages.end()) << "a shaded page in the window";
        ASSERT_TRUE(waitRendered());
        settle();
        grip = to;
    };
    openAndPress();
    EXPECT_TRUE(shown.empty()) << "the first page has no shading";
    dragDown();
    EXPECT_TRUE(shown.empty()) << "no box inside the drag";
    EXPECT_TRUE(bar->isSliderDown());
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grip);
    EXPECT_FALSE(bar->isSliderDown());
    settle();
    ASSERT_EQ(shown.size(), 1u) << "shown when the drag ended";
    EXPECT_NE(shown[0].text.find("filled with a Function Based"), std::string::npos) << shown[0].text;
    EXPECT_NE(shown[0].text.find("will not affect editing"), std::string::npos) << shown[0].text;
    EXPECT_FALSE(shown[0].sliderDown);
    // Drawn again while dragged again: the document has had its notice.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, grip);
    view->invalidatePages();
    ASSERT_TRUE(waitRendered());
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grip);
    settle();
    EXPECT_EQ(shown.size(), 1u);
    // A notice waiting for a drag goes with its document.
    document->OnCloseDocument();
    openAndPress();
    dragDown();
    EXPECT_EQ(shown.size(), 1u) << "held back by the drag";
    document->OnCloseDocument();
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, grip);
    settle();
    EXPECT_EQ(shown.size(), 1u) << "its document closed while it waited";
}
