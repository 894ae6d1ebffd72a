// The page view against the renderer alone, in-process on the offscreen
// platform. For each file (a fresh document each time):
//   first    the renderer drawing page 0's visible area on a thread of its
//            own, and the view from the end of the open to every pixel
//            under that area drawn (best of the repetitions each);
//   frame    the GUI thread's time for each frame while the view scrolls by a
//            third of the window every 16 ms;
//   exposed  for each area a scroll exposed, the time from the scroll until
//            every pixel under it was drawn at the view's scale (a tile may
//            be drawn in parts; only the part under the area counts), and at
//            least until the end of the scroll's frame; the renderer's time
//            for the same area; the time without the frame (an area drawn
//            before the scroll counts as drawn once the scroll is done); and 1
//            when the area was drawn before the scroll, else 0;
//   cancel   a zoom change while a tile draws: the time until the worker
//            has left the renderer;
//   gate     the GUI thread taking the document while a tile draws;
//   peak     the tile store's peak bytes.
// Usage: quarn_view_bench <list> [repetitions]
//   list: lines "<pdf>\t<password>" (the password may be empty).
// Printed: one line per figure, tab-separated, led by its name and the file;
// bench/view.sh reads them.
#include "global/core/diag.h"
#include "global/core/global.h"
#include "ipd.h"
#include "platform/qt/msgbox.h"
#include "windows/source/solo/pagetiles.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"

#include <QApplication>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

const int kLimitMs = 60000;
const int kFrames = 12;

// A fresh document in a fresh view.
struct Session {
    std::unique_ptr<CTembraSoloDoc> document;
    std::unique_ptr<CTembraSoloView> view;
    bool opened = false;

    Session(const std::string& path, const std::string& password, bool withView)
    {
        setPasswordPrompt([password](int attempts, std::string* out) {
            if (attempts > 0 || password.empty())
                return false;
            *out = password;
            return true;
        });
        document = std::make_unique<CTembraSoloDoc>();
        if (withView) {
            view = std::make_unique<CTembraSoloView>();
            view->setDocument(document.get());
            document->setView(view.get());
            view->resize(900, 700);
            view->show();
        }
        opened = document->OnOpenDocument(path) && document->GetPdDoc();
        setPasswordPrompt(nullptr);
    }
    ~Session()
    {
        // The view (and its worker) goes first.
        if (view)
            document->setView(nullptr);
        view.reset();
        document.reset();
    }
};

// One round of the GUI thread's events; the gate goes back to the worker.
void pump()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    GuiGate::instance().releaseNow();
}

// An area of a page in device pixels at the view's scale.
struct Area {
    int page;
    PageDrawJob job;
};

double scaleOf(CTembraSoloView* view)
{
    return viewDeviceScale(view->getZoom(), view->devicePixelRatioF());
}

// The parts of the pages under a client rectangle.
std::vector<Area> areasUnder(CTembraSoloView* view, const QRect& client)
{
    std::vector<Area> out;
    double dpr = view->devicePixelRatioF();
    for (const auto& [page, rect] : view->visiblePageRects()) {
        QRect shown = rect.intersected(client);
        if (shown.isEmpty())
            continue;
        PageDrawJob job;
        job.page = page;
        job.scale = scaleOf(view);
        job.x = int((shown.left() - rect.left()) * dpr);
        job.y = int((shown.top() - rect.top()) * dpr);
        job.width = std::max(1, int(shown.width() * dpr));
        job.height = std::max(1, int(shown.height() * dpr));
        out.push_back({page, job});
    }
    return out;
}

// Whether every pixel under the areas is drawn at the view's scale (by jobs
// that ran to their end; the rest of a tile may still be missing).
bool complete(CTembraSoloView* view, const std::vector<Area>& areas)
{
    double scale = scaleOf(view);
    for (const Area& a : areas)
        if (!view->tiles().drawn(a.page, QRect(a.job.x, a.job.y, a.job.width, a.job.height), scale))
            return false;
    return true;
}

// Runs the events until the areas are drawn: the milliseconds, or
// -1 at the limit.
double waitComplete(CTembraSoloView* view, const std::vector<Area>& areas, Clock::time_point start)
{
    while (msSince(start) < kLimitMs) {
        view->viewport()->update();
        pump();
        view->rendered(); // queues the missing tiles of an unpainted window
        if (complete(view, areas))
            return msSince(start);
        QThread::usleep(200);
    }
    return -1;
}

// The renderer alone drawing the areas of the document on a worker of its
// own, under the GUI thread's record as the view's worker draws them; the GUI
// thread makes no library call meanwhile. The milliseconds.
double rendererTime(IPDoc* doc, const std::vector<Area>& areas)
{
    RipJobRenderer renderer;
    renderer.setDocument(doc, ipGetGlobal());
    double ms = 0;
    std::thread worker([&] {
        renderer.workerStarted();
        auto start = Clock::now();
        for (const Area& a : areas) {
            std::vector<uint8_t> pixels(size_t(a.job.width) * size_t(a.job.height) * 4, 255);
            renderer.render(a.job, pixels.data(), [] { return false; });
        }
        ms = msSince(start);
        renderer.workerStopping();
    });
    worker.join();
    return ms;
}

void print(const char* figure, const std::string& file, const std::vector<double>& values)
{
    std::printf("%s\t%s", figure, file.c_str());
    for (double v : values)
        std::printf("\t%.3f", v);
    std::printf("\n");
    std::fflush(stdout);
}

void benchFile(const std::string& path, const std::string& password, int repetitions)
{
    // First paint: the view, then the renderer on the same area.
    double viewBest = -1, rendererBest = -1;
    std::vector<Area> visible;
    for (int r = 0; r < repetitions; r++) {
        Session s(path, password, true);
        if (!s.opened)
            return;
        auto start = Clock::now();
        pump();
        std::vector<Area> areas;
        for (const Area& a : areasUnder(s.view.get(), s.view->viewport()->rect()))
            if (a.page == 0)
                areas.push_back(a);
        if (areas.empty())
            return;
        double ms = waitComplete(s.view.get(), areas, start);
        if (ms < 0)
            return;
        viewBest = viewBest < 0 ? ms : std::min(viewBest, ms);
        visible = areas;
    }
    for (int r = 0; r < repetitions; r++) {
        Session s(path, password, false);
        if (!s.opened)
            return;
        double ms = rendererTime(s.document->GetPdDoc(), visible);
        rendererBest = rendererBest < 0 ? ms : std::min(rendererBest, ms);
    }
    print("first", path, {viewBest, rendererBest});

    // Scrolling by thirds every 16 ms; each exposed strip timed until every
    // pixel under it is drawn.
    struct Exposed {
        std::vector<Area> areas;
        Clock::time_point at;
        // From the scroll to the area drawn; an area drawn before the scroll
        // counts as drawn once the scroll is done.
        double ms = -1;
        // The first look after the scroll's frame: the frame's own time
        // counts whatever was drawn before.
        double afterFrame = -1;
        bool drawnBefore = false;
    };
    std::vector<Exposed> exposed;
    {
        Session s(path, password, true);
        if (!s.opened)
            return;
        CTembraSoloView* view = s.view.get();
        waitComplete(view, areasUnder(view, view->viewport()->rect()), Clock::now());
        int third = std::max(1, view->viewport()->height() / 3);
        std::vector<double> frames;
        auto settleExposed = [&] {
            for (Exposed& e : exposed)
                if (e.ms < 0 && complete(view, e.areas))
                    e.ms = msSince(e.at);
        };
        for (int f = 0; f < kFrames; f++) {
            auto start = Clock::now();
            QPoint before = view->getScrollPosition();
            view->setScrollPosition(before + QPoint(0, third));
            // An area drawn before the scroll showed it is complete as it
            // is shown.
            bool moved = view->getScrollPosition().y() != before.y();
            if (moved) {
                QRect strip(0, view->viewport()->height() - third, view->viewport()->width(), third);
                exposed.push_back({areasUnder(view, strip), start});
                settleExposed();
                exposed.back().drawnBefore = exposed.back().ms >= 0;
            }
            // The frame paints what the scroll exposed (the pixels shown
            // move), as the event loop does.
            pump();
            frames.push_back(msSince(start));
            settleExposed();
            if (moved)
                exposed.back().afterFrame = msSince(start);
            // The event loop runs on until the next frame: results come in.
            while (msSince(start) < 16) {
                pump();
                settleExposed();
                QThread::usleep(200);
            }
        }
        // The strips still shown are finished; those scrolled away the view
        // need not draw, and are left out.
        auto start = Clock::now();
        while (!view->rendered() && msSince(start) < kLimitMs) {
            view->viewport()->update();
            pump();
            settleExposed();
            QThread::usleep(200);
        }
        settleExposed();
        print("frame", path, frames);

        // Cancel latency and gate waits: a zoom change, or the gate taken,
        // while a tile draws.
        std::vector<double> cancels, gates;
        auto busyAfter = [&](int ms) {
            auto settle = Clock::now();
            while (msSince(settle) < ms) {
                view->viewport()->update();
                pump();
                view->rendered();
            }
            return !view->rendered();
        };
        const float zooms[] = {1.5f, 2.0f, 1.25f, 3.0f};
        for (float zoom : zooms) {
            view->zoomTo(zoom, CTembraSoloView::ZoomFree);
            if (busyAfter(10)) {
                auto at = Clock::now();
                view->zoomTo(zoom * 1.1f, CTembraSoloView::ZoomFree);
                view->viewport()->repaint(); // the new scale's generation cancels the job
                GuiGate::instance().take(GuiGate::Wait);
                cancels.push_back(msSince(at));
                GuiGate::instance().releaseNow();
            }
            if (busyAfter(10)) {
                auto at = Clock::now();
                GuiGate::instance().take(GuiGate::Cancel);
                gates.push_back(msSince(at));
                GuiGate::instance().releaseNow();
            }
        }
        print("cancel", path, cancels);
        print("gate", path, gates);
        print("peak", path, {double(view->tiles().peakBytes())});
    }

    // The renderer's time for each exposed strip, on a fresh document (the
    // view and its worker are gone).
    Session alone(path, password, false);
    if (!alone.opened)
        return;
    for (const Exposed& e : exposed)
        if (e.ms >= 0)
            print("exposed", path, {std::max(e.ms, e.afterFrame), rendererTime(alone.document->GetPdDoc(), e.areas), e.ms,
                e.drawnBefore ? 1.0 : 0.0});
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: quarn_view_bench <list> [repetitions]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QApplication app(argc, argv);
    if (!olkGlobalInit() || ipdInit() != 0) {
        std::fprintf(stderr, "quarn_view_bench: the libraries did not start\n");
        return 1;
    }
    msgBoxSetPresenter([](const MsgBoxRecord&) { return static_cast<int>(IDNO); });
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);) {
        size_t tab = line.find('\t');
        std::string path = line.substr(0, tab);
        std::string password = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        if (!path.empty())
            benchFile(path, password, repetitions);
    }
    msgBoxSetPresenter(nullptr);
    ipdTerm();
    olkGlobalTerm();
    return 0;
}
