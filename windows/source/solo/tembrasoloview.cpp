#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/solo/viewscrollbar.h"

#include "global/files/olkprogress.h"
#include "global/core/diag.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/strings.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/common/viewprogress.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/cmdrules.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/idle.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/viewevents.h"
#include "windows/source/utils/strres.h"

#include "ipd.h"
#include "ipdecrypt.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ippage.h"
#include "ipsettings.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>

namespace {
constexpr int kLastMouseMode = 36;
// The worker's wake: results are waiting.
const QEvent::Type kResultsReady = static_cast<QEvent::Type>(QEvent::User + 682);
// Message boxes of the drawing are waiting.
const QEvent::Type kShowBoxes = static_cast<QEvent::Type>(QEvent::User + 683);
// The page-pair key that marks a page whose failure was reported.
constexpr int32_t kReportedMark = 72;
// Status texts: drawing, drawing as outlines, and the frame's idle text.
constexpr int kStrRendering = 2532;
constexpr int kStrRenderingOutlines = 1003;
constexpr int kStrIdle = 57345;
constexpr int kStrCaption = 2002;
constexpr int kStrDrawFailed = 2156;
constexpr int kStrShadingGrey = 4455;
// Pages entered or left the window.
const QEvent::Type kVisibleStep = static_cast<QEvent::Type>(QEvent::User + 684);
// The drawing started or ended: the status bar follows.
const QEvent::Type kRenderStatus = static_cast<QEvent::Type>(QEvent::User + 685);
// Guides snap within this many screen pixels.
constexpr float kSnapPixels = 8.0f;
// The change-highlight range when changes are shown.
constexpr int kHighlightAll = 100000;
constexpr int kShadow = 4;
// The navigation bar's boxes and their commands.
constexpr int kCmdPageNumberBox = 1680;
constexpr int kCmdZoomBox = 1678;
} // namespace

CTembraSoloView::CTembraSoloView(QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_overlay([this](const QRect& r) { viewport()->update(r); })
{
    setObjectName("CTembraSoloView");
    setVerticalScrollBar(new ViewScrollBar(Qt::Vertical));
    setHorizontalScrollBar(new ViewScrollBar(Qt::Horizontal));
    m_geometry.setDpi(logicalDpiX());
    m_geometry.setSource(&m_pages);
    // However the current page changes (a paint following the scroll, a
    // fit, a destination), the page box names it at once.
    m_geometry.currentPageChanged = [this](int page) { updatePageNumberBox(page, nullptr, true); };
    // The paint covers every pixel: nothing beneath is painted first.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
}

CTembraSoloView::~CTembraSoloView()
{
    // Whether the document is still open is unknown here: the references
    // are forgotten (closing the document frees its pages whatever their
    // uses).
    m_pageRefs.clear();
    if (m_drawThread) {
        GuiGate::instance().detach(m_drawThread.get());
        m_drawThread.reset();
    }
    olkProgressFree(m_progress);
}

double CTembraSoloView::deviceScale() const
{
    return viewDeviceScale(m_geometry.getZoom(), devicePixelRatioF());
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
    releaseKeyHolds();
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
    releaseKeyHolds();
    ViewPoint before = m_geometry.GetScrollPosition();
    m_geometry.scrollToPosition(position.x(), position.y());
    syncScrollBars();
    // What the scroll shows is drawn while the window paints.
    scheduleJobs();
    movePixels(before);
}

void CTembraSoloView::zoomTo(float factor, int mode)
{
    checkDocument();
    releaseKeyHolds();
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
    GuiGate::Hold gate;
    if (m_drawThread)
        m_drawThread->clear();
    m_generation++;
    m_tiles.clear();
    m_reportedPages.clear();
    // A notice still waiting speaks of the document that went.
    m_queuedBoxes.clear();
    releaseKeyHolds();
    // The old document's pages went with it.
    m_pageRefs.clear();
    m_stepPages.clear();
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
        updateNavigationBoxes();
        return;
    }
    m_renderer.setDocument(doc, ipGetGlobal());
    applyDrawSettings();
    if (!m_drawThread) {
        m_drawThread = std::make_unique<PageDrawThread>(&m_renderer, [this] {
            // The one call from the worker: a posted event wakes the GUI thread.
            QCoreApplication::postEvent(this, new QEvent(kResultsReady));
        });
        GuiGate::instance().attach(m_drawThread.get(), viewport(), [this] { checkDocument(); });
        GuiGate::instance().setKeyHook([this](QObject* receiver, int key) {
            // Keys of the view's own window only (not a dialog's).
            auto* widget = qobject_cast<QWidget*>(receiver);
            if (widget && widget->window() == window())
                renderKey(key);
        });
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
    // The page count may be new while the page is not.
    updateNavigationBoxes();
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
    // A fit (to the width, or to a page the width limits) that needs the
    // vertical bar only while the bar is hidden would show and hide it for
    // ever, each change of the client width fitting the page again: when the
    // page fitted to the whole width needs the bar, the bar stays, and the
    // page fits beside it. Decided here, the fit is final when the zoom
    // returns.
    bool keepBar = false;
    int mode = m_geometry.getZoomMode();
    if (mode == ZoomFitWidth || mode == ZoomFitVisible || mode == ZoomFitPage) {
        ViewGeometry wider = m_geometry;
        wider.recordHistory = nullptr;
        wider.currentPageChanged = nullptr;
        int bar = verticalScrollBar()->isVisible() ? verticalScrollBar()->width() : 0;
        wider.OnSize(viewport()->width() + bar, viewport()->height(), true);
        wider.updateScrollSizes();
        keepBar = wider.maxScrollY() > 0;
    }
    // Every change of the zoom ends here.
    updateZoomBox(false);
    // Last: a changed policy resizes the viewport, which syncs again.
    Qt::ScrollBarPolicy policy = keepBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
}

void CTembraSoloView::scrollContentsBy(int, int)
{
    if (m_syncing)
        return;
    releaseKeyHolds();
    ViewPoint before = m_geometry.GetScrollPosition();
    m_geometry.scrollToPosition(horizontalScrollBar()->value(), verticalScrollBar()->value());
    scheduleJobs();
    movePixels(before);
}

void CTembraSoloView::movePixels(ViewPoint before)
{
    ViewPoint after = m_geometry.GetScrollPosition();
    int dx = before.x - after.x, dy = before.y - after.y;
    if (dx == 0 && dy == 0) {
        viewport()->update();
        return;
    }
    // The pixels already shown move by what the column moved; only the strip
    // the scroll exposed is painted, and the marks, which keep their client
    // position.
    viewport()->scroll(dx, dy, viewport()->rect());
    m_overlay.scrolled(dx, dy);
}

void CTembraSoloView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    releaseKeyHolds();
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
    if (event->type() == kVisibleStep) {
        visibleStep();
        return true;
    }
    if (event->type() == kRenderStatus) {
        updateRenderStatus();
        return true;
    }
    if (event->type() == kShowBoxes) {
        showQueuedBoxes();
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
    QColor desk = palette().color(QPalette::Dark);
    painter.fillRect(viewport()->rect(), desk);
    if (!m_shownDoc)
        return;
    ViewPoint origin = m_geometry.GetScrollPosition();
    m_overlay.setOrigin(QPoint(origin.x, origin.y));
    double scale = deviceScale();
    // Client pixels per point at the scale the tiles are drawn at, so that
    // the current tiles land one device pixel on one.
    double zoom = scale / devicePixelRatioF();
    // The shadow falls on the desk only: its colour there is blended once,
    // and the edges are filled opaque. A translucent fill a few pixels wide
    // and many rows high goes through Qt's thread pool, which costs a scroll's
    // frame more than its pixels.
    if (desk != m_shadowDesk) {
        QImage blend(1, 1, QImage::Format_RGB32);
        blend.fill(desk);
        QPainter(&blend).fillRect(blend.rect(), QColor(0, 0, 0, 96));
        m_shadowDesk = desk;
        m_shadow = blend.pixelColor(0, 0);
    }
    const QColor shadow = m_shadow;
    for (const auto& [page, rect] : visiblePageRects()) {
        // Only the shadow's edges beyond the sheet show.
        painter.fillRect(QRect(rect.right() + 1, rect.top() + kShadow, kShadow, rect.height()), shadow);
        painter.fillRect(QRect(rect.left() + kShadow, rect.bottom() + 1, rect.width() - kShadow, kShadow), shadow);
        painter.fillRect(rect, Qt::white);
        painter.save();
        painter.setClipRect(rect);
        // Old scales first, scaled, until the current one replaces them.
        m_tiles.paintPage(&painter, page, rect.topLeft(), zoom, scale);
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
    // Loading and releasing pages are library calls: a step of their own,
    // queued here when the visible pages changed.
    scheduleJobs();
}

void CTembraSoloView::visibleStep()
{
    m_stepQueued = false;
    // The pages visible now (a scroll since the paint counts).
    std::vector<int> visible = visiblePageList();
    if (!showingOpenDocument() || visible.empty())
        return;
    VisibleChange change = compareVisiblePages(m_stepPages, visible);
    m_stepPages = visible;
    bool zoomed = m_geometry.getZoom() != m_stepZoom;
    m_stepZoom = m_geometry.getZoom();
    GuiGate::Hold gate;
    const ViewPageHooks& hooks = viewPageHooks();
    for (int page : change.left) {
        if (hooks.annotationsLeave)
            hooks.annotationsLeave(page);
        if (hooks.hitWindowsLeave)
            hooks.hitWindowsLeave(page);
        auto ref = m_pageRefs.find(page);
        if (ref == m_pageRefs.end() || (hooks.toolUsesPage && hooks.toolUsesPage(page)))
            continue;
        ipPageRelease(ref->second);
        m_pageRefs.erase(ref);
        m_pageReleases++;
    }
    if (zoomed && hooks.hitWindowsMove)
        hooks.hitWindowsMove();
    bool madeEditable = false;
    for (int page : change.entered) {
        IPPage* loaded = nullptr;
        auto ref = m_pageRefs.find(page);
        if (ref != m_pageRefs.end()) {
            loaded = ref->second; // a tool kept it
        } else if ((loaded = ipDocLoadPage(m_shownDoc, page))) {
            m_pageRefs[page] = loaded;
            m_pageLoads++;
        }
        if (!loaded)
            continue;
        if (hooks.annotationsEnter)
            hooks.annotationsEnter(loaded);
        if (hooks.hitWindowsEnter)
            hooks.hitWindowsEnter(loaded);
        if (hooks.makeEditableOnSight && hooks.makeEditableOnSight(loaded))
            madeEditable = true;
    }
    olkClearError();
    ipSetSnapDistance(kSnapPixels / m_stepZoom);
    applyDrawSettings();
    if (madeEditable)
        invalidatePages();
    scheduleJobs();
}

bool CTembraSoloView::showingOpenDocument() const
{
    // A new document may sit where a freed one was: the serial tells them
    // apart.
    IPDoc* doc = m_document ? m_document->GetPdDoc() : nullptr;
    return doc && doc == m_shownDoc && doc->serial == m_shownSerial;
}

void CTembraSoloView::applyDrawSettings()
{
    const TembraPreferences* prefs = GetPreferences();
    if (!m_shownDoc || !prefs)
        return;
    ipDocSetChangeHighlight(m_shownDoc, prefs->showChanges ? kHighlightAll : 0);
    ipSetShowFields(prefs->showFields);
    ipSetShowOutlines(prefs->showOutlines);
}

void CTembraSoloView::dropPageReferences()
{
    if (showingOpenDocument() && !m_pageRefs.empty()) {
        GuiGate::Hold gate;
        for (const auto& entry : m_pageRefs) {
            ipPageRelease(entry.second);
            m_pageReleases++;
        }
    }
    m_pageRefs.clear();
    m_stepPages.clear();
}

std::vector<int> CTembraSoloView::referencedPages() const
{
    std::vector<int> pages;
    for (const auto& entry : m_pageRefs)
        pages.push_back(entry.first);
    return pages;
}

std::vector<PageDrawJob> CTembraSoloView::neededTiles(int margin)
{
    if (!m_shownDoc)
        return {};
    double scale = deviceScale();
    if (scale != m_jobScale) {
        // A new zoom: the old zoom's work is dropped.
        m_jobScale = scale;
        m_generation++;
    }
    double dpr = devicePixelRatioF();
    int W = viewport()->width(), H = viewport()->height();
    QRect client(0, 0, W, H);
    QRect window(-margin, -margin, W + 2 * margin, H + 2 * margin);
    int current = m_geometry.getCurrentPageNum();
    std::vector<TileStore::PageWant> wants;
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
        if (!rect.intersects(window))
            continue;
        if (std::find(m_keyHeldPages.begin(), m_keyHeldPages.end(), page) != m_keyHeldPages.end())
            continue;
        OLKRect box = m_geometry.getPageBox(page);
        int64_t pageW = int64_t(std::ceil((double(box.right) - box.left) * scale - 1e-6));
        int64_t pageH = int64_t(std::ceil((double(box.top) - box.bottom) * scale - 1e-6));
        if (pageW <= 0 || pageH <= 0 || pageW > INT_MAX || pageH > INT_MAX)
            continue;
        // A part of the window in the page's device pixels.
        auto device = [&](const QRect& part) {
            QRect shown = rect.intersected(part);
            if (shown.isEmpty())
                return QRect();
            int64_t x0 = int64_t(std::floor((shown.left() - rect.left()) * dpr));
            int64_t y0 = int64_t(std::floor((shown.top() - rect.top()) * dpr));
            int64_t x1 = std::min(pageW, int64_t(std::ceil((shown.right() + 1 - rect.left()) * dpr)));
            int64_t y1 = std::min(pageH, int64_t(std::ceil((shown.bottom() + 1 - rect.top()) * dpr)));
            return x1 > x0 && y1 > y0 ? QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0)) : QRect();
        };
        TileStore::PageWant want;
        want.page = page;
        want.width = int(pageW);
        want.height = int(pageH);
        want.seen = device(client);
        want.wanted = device(window);
        want.current = page == current;
        want.centre = QPointF((W / 2.0 - rect.left()) * dpr, (H / 2.0 - rect.top()) * dpr);
        wants.push_back(want);
    }
    PageDrawJob running;
    bool drawing = m_drawThread && m_drawThread->runningJob(&running) && running.generation == m_generation;
    std::vector<PageDrawJob> jobs = m_tiles.plan(wants, scale, drawing ? &running : nullptr);
    for (PageDrawJob& job : jobs)
        job.generation = m_generation;
    return jobs;
}

std::vector<int> CTembraSoloView::visiblePageList()
{
    std::vector<int> pages;
    for (const auto& entry : visiblePageRects())
        pages.push_back(entry.first);
    return pages;
}

bool CTembraSoloView::queueVisibleStep()
{
    if (!showingOpenDocument())
        return false;
    std::vector<int> visible = visiblePageList();
    if (visible.empty() || (visible == m_stepPages && m_geometry.getZoom() == m_stepZoom))
        return false;
    if (!m_stepQueued) {
        m_stepQueued = true;
        QCoreApplication::postEvent(this, new QEvent(kVisibleStep));
    }
    return true;
}

void CTembraSoloView::scheduleJobs()
{
    if (!m_drawThread || !m_shownDoc)
        return;
    // Pages coming into view (or a new zoom) get their step first, which
    // loads them and holds them: a job started before it would be stopped by
    // its hold on the document and would parse the page, and decode its
    // images, once more. The step schedules the jobs when it is done.
    if (queueVisibleStep())
        return;
    std::vector<PageDrawJob> jobs = neededTiles(viewport()->height());
    // Jobs handed over are a drawing begun, even one the worker has finished
    // before it is asked whether it is busy.
    const bool handed = !jobs.empty();
    m_drawThread->setJobs(std::move(jobs), m_generation);
    showRenderStatus(handed || m_drawThread->busy());
}

void CTembraSoloView::reportFailure(const PageDrawResult& result)
{
    int page = result.job.page;
    // A page's other tiles fail alike: one look at its mark.
    if (std::find(m_reportedPages.begin(), m_reportedPages.end(), page) != m_reportedPages.end())
        return;
    m_reportedPages.push_back(page);
    bool marked = false;
    {
        GuiGate::Hold gate;
        if (IPPage* loaded = ipDocLoadPage(m_shownDoc, page)) {
            marked = ipPageIsDocPairSet(loaded, kReportedMark) > 0;
            if (!marked)
                ipPageSetDocPair(loaded, kReportedMark);
            ipPageRelease(loaded);
        }
        olkClearError();
    }
    if (!marked)
        queueBox(loadStringResourceWith(kStrDrawFailed, {loadErrorMessageUTF8(result.status), result.message}),
            MB_OK | MB_ICONERROR);
}

void CTembraSoloView::queueBox(std::string text, unsigned type)
{
    if (m_queuedBoxes.empty())
        QCoreApplication::postEvent(this, new QEvent(kShowBoxes));
    m_queuedBoxes.emplace_back(std::move(text), type);
}

bool CTembraSoloView::dragRunning() const
{
    return QGuiApplication::mouseButtons() != Qt::NoButton || verticalScrollBar()->isSliderDown()
        || horizontalScrollBar()->isSliderDown();
}

void CTembraSoloView::showQueuedBoxes()
{
    if (m_queuedBoxes.empty())
        return;
    // A modal box shown during a drag would take the pointer from it: the
    // boxes wait for the release (watched wherever it happens).
    if (dragRunning()) {
        if (!m_boxesAfterDrag) {
            m_boxesAfterDrag = true;
            qApp->installEventFilter(this);
        }
        return;
    }
    // What was drawn shows first.
    viewport()->repaint();
    // The boxes take no library call: the hold an event of this loop took
    // goes back, so the worker draws on while a box waits for its answer.
    // (Inside a handler's own dialog the handler keeps it.)
    GuiGate::instance().release();
    std::vector<std::pair<std::string, unsigned>> boxes;
    boxes.swap(m_queuedBoxes);
    for (const auto& [text, type] : boxes)
        msgBoxShow(this, text, loadStringResource(kStrCaption), type);
}

bool CTembraSoloView::eventFilter(QObject* watched, QEvent* event)
{
    QEvent::Type type = event->type();
    if (m_boxesAfterDrag && type == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton) {
        // Shown once the release has ended the drag (a button still held
        // waits again).
        m_boxesAfterDrag = false;
        qApp->removeEventFilter(this);
        QCoreApplication::postEvent(this, new QEvent(kShowBoxes));
    }
    // A box's own menu or list opening and closing is no end of typing.
    bool focusMoved = (type == QEvent::FocusIn || type == QEvent::FocusOut)
        && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason;
    if (focusMoved && watched == m_pageBox.data()) {
        if (type == QEvent::FocusIn)
            showPageBoxForTyping();
        else
            updatePageNumberBox(m_geometry.getCurrentPageNum(), nullptr, true);
    } else if (focusMoved && type == QEvent::FocusOut
        && (watched == m_zoomBox.data() || watched == m_zoomEdit.data())) {
        updateZoomBox(false);
    } else if (type == QEvent::Hide && watched == m_zoomList.data()) {
        // A choice in the list activates its item as the list closes, within
        // this event; a list closed without one leaves nothing behind.
        m_zoomListClosing = true;
        QMetaObject::invokeMethod(
            this, [this] { m_zoomListClosing = false; }, Qt::QueuedConnection);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

void CTembraSoloView::showRenderStatus(bool busy)
{
    if (busy == m_statusBusy)
        return;
    m_statusBusy = busy;
    // A drawing that began is named on the status line even when it ends
    // before the line is set.
    if (busy)
        m_statusDrew = true;
    queueRenderStatus();
}

void CTembraSoloView::queueRenderStatus()
{
    // The status bar reads the document (its security pane): a step of its
    // own under the gate, never inside a paint; one at a time.
    if (m_statusQueued)
        return;
    m_statusQueued = true;
    QCoreApplication::postEvent(this, new QEvent(kRenderStatus));
}

void CTembraSoloView::updateRenderStatus()
{
    m_statusQueued = false;
    GuiGate::Hold gate;
    const TembraPreferences* prefs = GetPreferences();
    bool outlines = prefs && prefs->showOutlines;
    bool busy = m_statusBusy || m_statusDrew;
    // A drawing over before the line named it: named all the same, and the
    // idle text follows when the retry comes.
    bool over = busy && !m_statusBusy;
    m_statusDrew = false;
    int id = busy ? (outlines ? kStrRenderingOutlines : kStrRendering) : kStrIdle;
    // The status line takes one text in each throttle interval and drops the
    // others: a text dropped so is offered again once the interval has
    // passed, or the line would go on saying the view draws when it has
    // finished (drawings often take less than the interval).
    bool shown = setStatusTextResource(id);
    if (!getMainFrame())
        return;
    if (!over) {
        if (shown)
            return;
        const char* last = getLastStatusText();
        if (last && stringsGet(id) == last)
            return;
    }
    if (!m_statusRetry) {
        // A widget's repeating timer: its ticks take no hold on the document.
        m_statusRetry = new QTimer(this);
        connect(m_statusRetry, &QTimer::timeout, this, [this] {
            m_statusRetry->stop();
            queueRenderStatus();
        });
    }
    m_statusRetry->start(kStatusThrottleMs);
}

void CTembraSoloView::takeResults()
{
    if (!m_drawThread)
        return;
    bool any = false;
    auto shown = visiblePageRects();
    // Only what the results changed is painted again: the tiles under each,
    // whole (a tile of another size is replaced), where the window shows them.
    QRegion changed;
    const double clientPerDevice = deviceScale() / devicePixelRatioF();
    for (PageDrawResult& result : m_drawThread->takeResults()) {
        // The renderer names a shading it paints grey once per document.
        if (!result.warning.empty())
            queueBox(loadStringResourceWith(kStrShadingGrey, {result.warning}), MB_OK | MB_ICONWARNING);
        if (result.job.generation != m_generation)
            continue;
        if (result.status != 0)
            reportFailure(result);
        const PageDrawJob& job = result.job;
        for (const auto& [page, rect] : shown) {
            if (page != job.page || job.scale <= 0)
                continue;
            const int t = TileStore::kTile;
            int left = job.x / t * t, top = job.y / t * t;
            int right = (job.x + job.width + t - 1) / t * t, bottom = (job.y + job.height + t - 1) / t * t;
            double f = clientPerDevice / job.scale;
            QRect client(QPoint(rect.left() + int(std::floor(left * f)) - 1, rect.top() + int(std::floor(top * f)) - 1),
                QPoint(rect.left() + int(std::ceil(right * f)) + 1, rect.top() + int(std::ceil(bottom * f)) + 1));
            changed += client.intersected(rect);
        }
        m_tiles.store(std::move(result));
        any = true;
    }
    showRenderStatus(m_drawThread->busy());
    if (!any)
        return;
    if (!shown.empty())
        m_tiles.evict(shown.front().first, shown.back().first, deviceScale());
    if (!changed.isEmpty())
        viewport()->update(changed);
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
    releaseKeyHolds();
    // An edited page that fails again is reported again (its mark went
    // with the edit).
    m_reportedPages.clear();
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

void CTembraSoloView::renderKey(int key)
{
    PageDrawJob job;
    if (!m_drawThread || !m_shownDoc || !m_drawThread->runningJob(&job) || job.generation != m_generation)
        return;
    const auto& hooks = viewPageHooks();
    bool toolTakesArrows = hooks.toolTakesArrows && hooks.toolTakesArrows();
    if (!renderKeyCancels(key, m_geometry.getCurrentPageNum(), m_pages.pageCount(), toolTakesArrows))
        return;
    if (std::find(m_keyHeldPages.begin(), m_keyHeldPages.end(), job.page) != m_keyHeldPages.end())
        return; // the same press seen again on its way up the widgets
    m_keyHeldPages.push_back(job.page);
    m_keyCancels++;
    // The page's work leaves the queue; the running job, no longer wanted,
    // stops and delivers what it drew. The key itself is handled after.
    scheduleJobs();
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
    dropPageReferences();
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
    QLineEdit* box = pageBox();
    std::string current = box ? box->text().toStdString() : std::string();
    bool focused = box && box->hasFocus();
    std::string text = m_pageNumberBox.next(
        page, m_pages.pageCount(), focused, force, current, PageNumberBoxRule::Clock::now());
    if (focused)
        return false;
    if (text.empty())
        return true;
    if (box)
        box->setText(QString::fromStdString(text));
    // The thumbnail pane follows the page the box names.
    if (ThumbnailPane* thumbnails = frame ? frame->thumbnailPane() : nullptr)
        thumbnails->setCurrentPage(page);
    return true;
}

namespace {
// Marks a box the view has hooked: true the first time only.
bool firstHook(QObject* box)
{
    const char* name = "viewHooked";
    if (box->property(name).toBool())
        return false;
    box->setProperty(name, true);
    return true;
}
} // namespace

QLineEdit* CTembraSoloView::pageBox()
{
    CMainFrame* frame = getMainFrame();
    if (m_pageBox && m_pageBoxFrame == frame)
        return qobject_cast<QLineEdit*>(m_pageBox.data());
    m_pageBoxFrame = frame;
    QLineEdit* box = frame ? frame->findChild<QLineEdit*>("PageNumberBox") : nullptr;
    m_pageBox = box;
    if (box && firstHook(box)) {
        box->installEventFilter(this);
        connect(box, &QLineEdit::returnPressed, this, &CTembraSoloView::enterPageInBox);
    }
    return box;
}

QComboBox* CTembraSoloView::zoomBox()
{
    CMainFrame* frame = getMainFrame();
    if (m_zoomBox && m_zoomBoxFrame == frame)
        return qobject_cast<QComboBox*>(m_zoomBox.data());
    m_zoomBoxFrame = frame;
    QComboBox* box = frame ? frame->findChild<QComboBox*>("ZoomCombo") : nullptr;
    m_zoomBox = box;
    m_zoomEdit = box ? box->lineEdit() : nullptr;
    m_zoomList = box ? box->view() : nullptr;
    if (box && firstHook(box)) {
        box->installEventFilter(this);
        // A zoom chosen from the list, or typed and entered. The combo also
        // activates an item whose text the field holds when the field loses
        // the focus or takes Enter: only an activation the list's closing
        // brought counts as a choice (Enter has its own).
        if (QWidget* list = box->view())
            list->installEventFilter(this);
        connect(box, &QComboBox::activated, this, [this] {
            if (m_zoomListClosing) {
                m_zoomListClosing = false;
                chooseZoomInBox();
            }
        });
        if (QLineEdit* edit = box->lineEdit()) {
            edit->installEventFilter(this);
            connect(edit, &QLineEdit::returnPressed, this, &CTembraSoloView::chooseZoomInBox);
        }
    }
    return box;
}

void CTembraSoloView::updateZoomBox(bool force)
{
    QComboBox* box = zoomBox();
    if (!box)
        return;
    bool typing = box->hasFocus() || (box->lineEdit() && box->lineEdit()->hasFocus());
    bool listOpen = box->view() && box->view()->isVisible();
    if (!force && (typing || listOpen))
        return;
    QString text = showingOpenDocument() ? QString::fromStdString(zoomBoxText(m_geometry.getDisplayZoom()))
                                         : QString();
    if (box->currentText() == text)
        return;
    // No item is current: the text is the zoom in force, whichever item
    // matches it or none.
    box->setCurrentIndex(-1);
    box->setEditText(text);
}

void CTembraSoloView::updateNavigationBoxes()
{
    updateZoomBox(false);
    if (showingOpenDocument() && m_geometry.getCurrentPageNum() >= 0) {
        updatePageNumberBox(m_geometry.getCurrentPageNum(), nullptr, true);
        return;
    }
    QLineEdit* box = pageBox();
    if (box && !box->text().isEmpty())
        box->clear();
}

void CTembraSoloView::showPageBoxForTyping()
{
    QLineEdit* box = pageBox();
    int page = m_geometry.getCurrentPageNum();
    if (!box || !m_shownDoc || page < 0)
        return;
    box->setText(QString::number(page + 1));
    box->selectAll();
    // A click that gave the focus places the caret after this: the
    // selection is made again once the click is done.
    QMetaObject::invokeMethod(
        box,
        [box] {
            if (box->hasFocus())
                box->selectAll();
        },
        Qt::QueuedConnection);
}

void CTembraSoloView::enterPageInBox()
{
    commandsExecute(kCmdPageNumberBox);
    // The command moved the view or not: the box names the page shown, for
    // typing again while it keeps the focus.
    QLineEdit* box = pageBox();
    if (box && box->hasFocus())
        showPageBoxForTyping();
    else
        updatePageNumberBox(m_geometry.getCurrentPageNum(), nullptr, true);
}

void CTembraSoloView::chooseZoomInBox()
{
    commandsExecute(kCmdZoomBox);
    // Whether the command set the zoom or not, the box shows the one in
    // force, never the choice alone.
    updateZoomBox(true);
}

int CTembraSoloView::isPermitted(unsigned bits) const
{
    IPDoc* doc = m_document ? m_document->GetPdDoc() : nullptr;
    if (!doc)
        return 0;
    int mode = m_workModeSource ? m_workModeSource() : workModeRead();
    return viewPermits(bits, ipDocGetPermissions(doc), ipDocHasOwnerAccess(doc) != 0, mode) ? 1 : 0;
}

unsigned CTembraSoloView::permittedBits() const
{
    IPDoc* doc = m_document ? m_document->GetPdDoc() : nullptr;
    if (!doc)
        return 0;
    int mode = m_workModeSource ? m_workModeSource() : workModeRead();
    return viewPermittedBits(ipDocGetPermissions(doc), ipDocHasOwnerAccess(doc) != 0, mode);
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
    std::vector<std::string> files(paths.begin(), paths.begin() + std::max(n, 0));
    // Several files and no document to add them to: each opens in a window,
    // the first in this one.
    if (n >= 2 && m_document && !m_document->GetPdDoc()) {
        CTembraSoloDoc* document = m_document;
        openEachInItsOwnWindow(files, [document](const std::string& path) { return document->OnOpenDocument(path); });
        return;
    }
    for (const std::string& path : files)
        m_droppedFiles.push_back(path);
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

void CTembraSoloView::navScrollToPoint(int page, float x, float y)
{
    // The point of the page's own space comes to the window's top left; a
    // coordinate not given (-1) keeps its place.
    ViewPoint now = m_geometry.GetScrollPosition();
    ViewPoint at {};
    if (!m_geometry.pdfPointToScroll(page, &at, OLKPoint {x == -1 ? 0.0f : x, y == -1 ? 0.0f : y}))
        return;
    setScrollPosition(QPoint(x == -1 ? now.x : at.x, y == -1 ? now.y : at.y));
}

void CTembraSoloView::navZoomToRect(int, const OLKRect&, bool recordHistory)
{
    navApplyZoom(getZoom(), ZoomFree, recordHistory);
}

void CTembraSoloView::navPostCommand(int id)
{
    QTimer::singleShot(0, this, [id]() { commandsExecute(id); });
}
