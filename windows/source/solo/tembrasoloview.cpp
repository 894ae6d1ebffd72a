#include "windows/source/solo/tembrasoloview.h"

#include "global/files/olkprogress.h"
#include "platform/qt/commands.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/common/viewprogress.h"
#include "windows/source/solo/cmdrules.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/idle.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolodoc.h"

#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoc.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {
constexpr int kLastMouseMode = 36;
// The worker's wake: results are waiting.
const QEvent::Type kResultsReady = static_cast<QEvent::Type>(QEvent::User + 682);
constexpr int kShadow = 4;
} // namespace

CTembraSoloView::CTembraSoloView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_overlay([this](const QRect& r) { viewport()->update(r); })
{
    setObjectName("CTembraSoloView");
    m_geometry.setDpi(logicalDpiX());
    m_geometry.setSource(&m_pages);
    // The paint covers every pixel: nothing beneath is painted first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

CTembraSoloView::~CTembraSoloView()
{
    if (m_drawThread) {
        GuiGate::instance().detach(m_drawThread.get());
        m_drawThread.reset();
    }
    olkProgressFree(m_progress);
}

double CTembraSoloView::deviceScale() const
{
    return double(m_geometry.getZoom()) * devicePixelRatioF();
}

int CTembraSoloView::getCurrentPage() const
{
    return m_shownDoc ? m_geometry.getCurrentPageNum() : m_pendingPage;
}

void CTembraSoloView::setCurrentPage(int page)
{
    checkDocument();
    if (!m_shownDoc) {
        m_pendingPage = page < -1 ? -1 : page;
        return;
    }
    goToPage(page);
}

void CTembraSoloView::goToPage(int page)
{
    m_geometry.goToPage(page, false);
    syncScrollBars();
    viewport()->update();
    updatePageNumberBox(m_geometry.getCurrentPageNum(), nullptr, true);
}

QPoint CTembraSoloView::getScrollPosition() const
{
    ViewPoint p = m_geometry.GetScrollPosition();
    return QPoint(p.x, p.y);
}

void CTembraSoloView::setScrollPosition(QPoint position)
{
    m_geometry.scrollToPosition(position.x(), position.y());
    syncScrollBars();
    viewport()->update();
}

void CTembraSoloView::zoomTo(float factor, int mode)
{
    checkDocument();
    m_geometry.setDpi(logicalDpiX());
    m_geometry.setClientSize(viewport()->width(), viewport()->height());
    m_geometry.setZoom(factor, mode, nullptr, false);
    syncScrollBars();
    viewport()->update();
}

void CTembraSoloView::checkDocument()
{
    IPDoc* doc = m_document ? m_document->GetPdDoc() : nullptr;
    int serial = doc ? doc->serial : -1;
    if (doc == m_shownDoc && serial == m_shownSerial)
        return;
    // The document changed or went: nothing of the old one is drawn again.
    // The page boxes are read under the gate (held already when an event
    // took it).
    std::optional<PageDrawThread::GateGuard> gate;
    if (m_drawThread && !GuiGate::instance().held())
        gate.emplace(m_drawThread.get());
    if (m_drawThread)
        m_drawThread->clear();
    m_generation++;
    m_tiles.clear();
    m_reportedPages.clear();
    m_shownDoc = doc;
    m_shownSerial = serial;
    float zoom = m_geometry.getZoom();
    int mode = m_geometry.getZoomMode();
    m_pages.load(doc);
    m_geometry.setSource(&m_pages);
    m_geometry.setClientSize(viewport()->width(), viewport()->height());
    m_geometry.setMode(mode);
    m_geometry.setFactor(zoom);
    if (!doc) {
        m_renderer.setDocument(nullptr, nullptr);
        viewport()->update();
        return;
    }
    m_renderer.setDocument(doc, ipGetGlobal());
    if (!m_drawThread) {
        m_drawThread = std::make_unique<PageDrawThread>(&m_renderer, [this] {
            // The one call from the worker: a posted event wakes the GUI thread.
            QCoreApplication::postEvent(this, new QEvent(kResultsReady));
        });
        GuiGate::instance().attach(m_drawThread.get(), viewport(), [this] { checkDocument(); });
        // An idle pass whose timer found the worker drawing is skipped.
        IdleHooks hooks = idleHooks();
        hooks.busy = [previous = hooks.busy]() { return (previous && previous()) || !GuiGate::instance().libraryFree(); };
        setIdleHooks(hooks);
    }
    int page = m_pendingPage >= 0 && m_pendingPage < m_pages.pageCount() ? m_pendingPage : 0;
    m_pendingPage = -1;
    if (m_pages.pageCount() > 0)
        m_geometry.goToPage(page, false);
    syncScrollBars();
    viewport()->update();
}

void CTembraSoloView::syncScrollBars()
{
    m_syncing = true;
    m_geometry.updateScrollSizes();
    horizontalScrollBar()->setRange(0, m_geometry.maxScrollX());
    verticalScrollBar()->setRange(0, m_geometry.maxScrollY());
    horizontalScrollBar()->setPageStep(std::max(1, m_geometry.pageStep().x));
    verticalScrollBar()->setPageStep(std::max(1, m_geometry.pageStep().y));
    horizontalScrollBar()->setSingleStep(std::max(1, m_geometry.lineStep().x));
    verticalScrollBar()->setSingleStep(std::max(1, m_geometry.lineStep().y));
    ViewPoint p = m_geometry.GetScrollPosition();
    horizontalScrollBar()->setValue(p.x);
    verticalScrollBar()->setValue(p.y);
    m_syncing = false;
}

void CTembraSoloView::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    m_geometry.scrollToPosition(horizontalScrollBar()->value(), verticalScrollBar()->value());
    viewport()->update();
}

void CTembraSoloView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    m_geometry.setDpi(logicalDpiX());
    m_geometry.OnSize(viewport()->width(), viewport()->height(), true);
    syncScrollBars();
}

bool CTembraSoloView::event(QEvent* event)
{
    if (event->type() == kResultsReady) {
        takeResults();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

std::vector<std::pair<int, QRect>> CTembraSoloView::visiblePageRects()
{
    std::vector<std::pair<int, QRect>> out;
    if (!m_shownDoc)
        return out;
    m_geometry.setClientSize(viewport()->width(), viewport()->height());
    int count = m_pages.pageCount();
    ViewPoint scroll = m_geometry.GetScrollPosition();
    int top = scroll.y, bottom = scroll.y + viewport()->height();
    int first = std::max(0, m_geometry.pageAtScrollPoint({0, top}) - 1);
    for (int i = first; i < count; i++) {
        ViewRect r;
        if (!m_geometry.computePageRect(i, &r))
            break;
        if (r.top > bottom)
            break;
        if (r.bottom < top)
            continue;
        ViewRect c = m_geometry.scrollRectToClient(r);
        out.push_back({i, QRect(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1))});
    }
    return out;
}

void CTembraSoloView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Dark));
    if (!m_shownDoc)
        return;
    ViewPoint origin = m_geometry.GetScrollPosition();
    m_overlay.setOrigin(QPoint(origin.x, origin.y));
    double scale = deviceScale();
    double zoom = m_geometry.getZoom();
    for (const auto& [page, rect] : visiblePageRects()) {
        painter.fillRect(rect.translated(kShadow, kShadow), QColor(0, 0, 0, 96));
        painter.fillRect(rect, Qt::white);
        painter.save();
        painter.setClipRect(rect);
        // Old scales first, scaled, until the current one replaces them.
        for (const TileStore::Placed& placed : m_tiles.tilesOf(page, scale)) {
            double f = zoom / placed.tile->scale;
            QRectF target(rect.left() + placed.column * TileStore::kTile * f,
                rect.top() + placed.row * TileStore::kTile * f, placed.tile->image.width() * f,
                placed.tile->image.height() * f);
            painter.drawImage(target, placed.tile->image);
        }
        painter.restore();
    }
    m_overlay.replay(&painter);
    m_overlay.beginPaint(&painter);
    // The tools' marks of this paint go here.
    m_overlay.endPaint();
    // The current page follows the centre and the visible pages' missing
    // tiles become work; neither calls the libraries.
    int nearest = m_geometry.findPageNearestCentre();
    if (nearest >= 0)
        m_geometry.setCurrentPage(nearest);
    updatePageNumberBox(m_geometry.getCurrentPageNum(), nullptr, false);
    scheduleJobs();
}

std::vector<PageDrawJob> CTembraSoloView::neededTiles(int margin)
{
    std::vector<PageDrawJob> jobs;
    if (!m_shownDoc)
        return jobs;
    double scale = deviceScale();
    if (scale != m_jobScale) {
        // A new zoom: the old zoom's work is dropped.
        m_jobScale = scale;
        m_generation++;
    }
    double dpr = devicePixelRatioF();
    int W = viewport()->width(), H = viewport()->height();
    QRect window(-margin, -margin, W + 2 * margin, H + 2 * margin);
    QPoint centre(W / 2, H / 2);
    int current = m_geometry.getCurrentPageNum();
    struct Ranked {
        bool current;
        double distance;
        PageDrawJob job;
    };
    std::vector<Ranked> ranked;
    int count = m_pages.pageCount();
    ViewPoint scroll = m_geometry.GetScrollPosition();
    int first = std::max(0, m_geometry.pageAtScrollPoint({0, scroll.y - margin}) - 1);
    for (int page = first; page < count; page++) {
        ViewRect pr;
        if (!m_geometry.computePageRect(page, &pr))
            break;
        ViewRect c = m_geometry.scrollRectToClient(pr);
        if (c.top > window.bottom())
            break;
        QRect rect(QPoint(c.left, c.top), QPoint(c.right - 1, c.bottom - 1));
        QRect shown = rect.intersected(window);
        if (shown.isEmpty())
            continue;
        OLKRect box = m_geometry.getPageBox(page);
        int64_t pageW = int64_t(std::ceil((double(box.right) - box.left) * scale - 1e-6));
        int64_t pageH = int64_t(std::ceil((double(box.top) - box.bottom) * scale - 1e-6));
        if (pageW <= 0 || pageH <= 0)
            continue;
        // The shown part in the page's device pixels.
        int64_t x0 = int64_t(std::floor((shown.left() - rect.left()) * dpr));
        int64_t y0 = int64_t(std::floor((shown.top() - rect.top()) * dpr));
        int64_t x1 = int64_t(std::ceil((shown.right() + 1 - rect.left()) * dpr));
        int64_t y1 = int64_t(std::ceil((shown.bottom() + 1 - rect.top()) * dpr));
        const int T = TileStore::kTile;
        for (int64_t row = std::max<int64_t>(0, y0 / T); row * T < std::min(y1, pageH); row++) {
            for (int64_t col = std::max<int64_t>(0, x0 / T); col * T < std::min(x1, pageW); col++) {
                const TileStore::Tile* have = m_tiles.find(page, int(col), int(row), scale);
                if (have && have->complete && !have->stale)
                    continue;
                PageDrawJob job;
                job.generation = m_generation;
                job.page = page;
                job.scale = scale;
                job.x = int(col * T);
                job.y = int(row * T);
                job.width = int(std::min<int64_t>(T, pageW - col * T));
                job.height = int(std::min<int64_t>(T, pageH - row * T));
                QPointF mid(rect.left() + (job.x + job.width / 2.0) / dpr, rect.top() + (job.y + job.height / 2.0) / dpr);
                ranked.push_back(Ranked{page == current, std::hypot(mid.x() - centre.x(), mid.y() - centre.y()), job});
            }
        }
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.current != b.current)
            return a.current;
        return a.distance < b.distance;
    });
    for (const Ranked& r : ranked)
        jobs.push_back(r.job);
    return jobs;
}

void CTembraSoloView::scheduleJobs()
{
    if (!m_drawThread || !m_shownDoc)
        return;
    std::vector<PageDrawJob> jobs = neededTiles(viewport()->height());
    m_drawThread->setJobs(std::move(jobs), m_generation);
}

void CTembraSoloView::takeResults()
{
    if (!m_drawThread)
        return;
    bool any = false;
    for (const PageDrawResult& result : m_drawThread->takeResults()) {
        if (result.job.generation != m_generation)
            continue;
        if (result.status != 0 && std::find(m_reportedPages.begin(), m_reportedPages.end(), result.job.page) == m_reportedPages.end())
            m_reportedPages.push_back(result.job.page);
        m_tiles.store(result);
        any = true;
    }
    if (!any)
        return;
    auto shown = visiblePageRects();
    if (!shown.empty())
        m_tiles.evict(shown.front().first, shown.back().first, deviceScale());
    viewport()->update();
}

bool CTembraSoloView::rendered()
{
    if (!m_shownDoc)
        return true;
    // Work is queued by paints; a window that is not painted (offscreen, or
    // hidden) still gets the missing tiles queued when asked.
    scheduleJobs();
    return neededTiles(0).empty() && !(m_drawThread && m_drawThread->busy());
}

void CTembraSoloView::invalidatePages()
{
    m_tiles.markAllStale();
    m_overlay.invalidated(viewport()->rect());
    viewport()->update();
}

ViewOverlay* CTembraSoloView::getViewDC()
{
    ViewPoint origin = m_geometry.GetScrollPosition();
    m_overlay.setOrigin(QPoint(origin.x, origin.y));
    return m_overlay.getViewDC();
}

void CTembraSoloView::releaseViewDC()
{
    m_overlay.releaseViewDC();
}

OLKProgress* CTembraSoloView::GetProgress()
{
    if (!m_progress) {
        m_progress = olkProgressCreate(100);
        if (!m_progress)
            return nullptr;
        olkProgressSetCallbacks(
            m_progress, viewProgressMessage, viewProgressPercent, viewProgressCancelTest, nullptr, this);
    }
    olkProgressReset(m_progress);
    return m_progress;
}

void CTembraSoloView::setZoom(float zoom)
{
    m_geometry.setFactor(zoom);
    syncScrollBars();
    viewport()->update();
}

void CTembraSoloView::setZoomMode(int mode)
{
    // With pages shown a fit or actual size is worked out from the window at
    // once; free zoom keeps the factor.
    if (m_shownDoc && mode != ZoomFree && mode >= ZoomActual && mode <= ZoomFitVisible) {
        zoomTo(getZoom(), mode);
        return;
    }
    m_geometry.setMode(mode);
}

void CTembraSoloView::setMouseMode(int mode)
{
    if (mode >= 0 && mode <= kLastMouseMode)
        m_mouseMode = mode;
}

void CTembraSoloView::resetForDocument()
{
    m_geometry.resetForDocument();
    m_overlay.clear();
    m_pendingPage = -1;
    checkDocument();
    syncScrollBars();
    viewport()->update();
}

void CTembraSoloView::resetToolsForDocument(int page, int mode)
{
    // The tools (selection, object, crop, the drag tools and the text
    // editor) come with input; there is none to drop or make yet.
    checkDocument();
    if (page == -1) {
        goToPage(0);
        setScrollPosition(QPoint(0, 0));
    } else {
        goToPage(page);
        selectToolForMode(isPermitted(kPermitModify) ? mode : 0);
    }
    m_wheelRest = 0;
    resetClippedTextPrompt();
}

bool CTembraSoloView::updatePageNumberBox(int page, bool* shown, bool force)
{
    if (page == -1 || !m_shownDoc)
        return false;
    if (shown)
        *shown = true;
    CMainFrame* frame = getMainFrame();
    QLineEdit* box = frame ? frame->findChild<QLineEdit*>("PageNumberBox") : nullptr;
    std::string current = box ? box->text().toStdString() : std::string();
    bool focused = box && box->hasFocus();
    std::string text = m_pageNumberBox.next(
        page, m_pages.pageCount(), focused, force, current, PageNumberBoxRule::Clock::now());
    if (focused)
        return false;
    if (box && !text.empty())
        box->setText(QString::fromStdString(text));
    return true;
}

int CTembraSoloView::isPermitted(unsigned bits) const
{
    IPDoc* doc = m_document ? m_document->GetPdDoc() : nullptr;
    if (!doc)
        return 0;
    int mode = m_workModeSource ? m_workModeSource() : workModeRead();
    return viewPermits(bits, ipDocGetPermissions(doc), ipDocHasOwnerAccess(doc) != 0, mode) ? 1 : 0;
}

int CTembraSoloView::mayAddComments() const
{
    IPDoc* doc = m_document ? m_document->GetPdDoc() : nullptr;
    if (!doc)
        return 0;
    int mode = m_workModeSource ? m_workModeSource() : workModeRead();
    return viewMayAddComments(ipDocGetPermissions(doc), ipDocHasOwnerAccess(doc) != 0, mode) ? 1 : 0;
}

void CTembraSoloView::invalidateTwin()
{
    if (m_twin)
        m_twin->update();
}

void CTembraSoloView::handleDroppedFiles(int count, const std::vector<std::string>& paths)
{
    int n = std::min(count, static_cast<int>(paths.size()));
    for (int i = 0; i < n; i++)
        m_droppedFiles.push_back(paths[static_cast<size_t>(i)]);
}

void CTembraSoloView::navApplyZoom(float factor, int mode, bool recordHistory)
{
    // The fits work their factor out from the window; the least view keeps
    // the one it has.
    bool fit = mode == ZoomFitPage || mode == ZoomFitWidth || mode == ZoomFitVisible;
    float before = getZoom();
    int modeBefore = getZoomMode();
    if (!fit && factor > 0)
        setZoom(factor);
    // The fits work their factor out from the window.
    setZoomMode(mode);
    // Asking for what is in force already records nothing.
    if (recordHistory && m_document && (getZoom() != before || getZoomMode() != modeBefore))
        PushHistory(*m_document);
}

void CTembraSoloView::navScrollToPoint(int, float x, float y)
{
    float zoom = getZoom();
    setScrollPosition(QPoint(static_cast<int>(std::lround(x * zoom)), static_cast<int>(std::lround(y * zoom))));
}

void CTembraSoloView::navZoomToRect(int, const OLKRect&, bool recordHistory)
{
    navApplyZoom(getZoom(), ZoomFree, recordHistory);
}

void CTembraSoloView::navPostCommand(int id)
{
    QTimer::singleShot(0, this, [id]() { commandsExecute(id); });
}
