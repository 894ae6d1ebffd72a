#include "windows/source/solo/tembrasoloview.h"

#include "global/files/olkprogress.h"
#include "platform/qt/commands.h"
#include "windows/source/common/viewprogress.h"
#include "windows/source/solo/tembrasolodoc.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr float kMinZoom = 0.0833f;
constexpr float kMaxZoom = 32.0f;
constexpr int kLastMouseMode = 36;
} // namespace

CTembraSoloView::CTembraSoloView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setObjectName("CTembraSoloView");
}

CTembraSoloView::~CTembraSoloView()
{
    olkProgressFree(m_progress);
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
    if (!std::isfinite(zoom))
        return;
    m_zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
}

void CTembraSoloView::setZoomMode(int mode)
{
    if (mode >= ZoomActual && mode <= ZoomFitVisible)
        m_zoomMode = mode;
}

void CTembraSoloView::setMouseMode(int mode)
{
    if (mode >= 0 && mode <= kLastMouseMode)
        m_mouseMode = mode;
}

void CTembraSoloView::resetForDocument()
{
    m_zoom = 1.0f;
    m_currentPage = -1;
    m_scrollPosition = QPoint();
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
    float before = m_zoom;
    int modeBefore = m_zoomMode;
    if (!fit && factor > 0)
        setZoom(factor);
    setZoomMode(mode);
    // Asking for what is in force already records nothing.
    if (recordHistory && m_document && (m_zoom != before || m_zoomMode != modeBefore))
        PushHistory(*m_document);
}

void CTembraSoloView::navScrollToPoint(int, float x, float y)
{
    m_scrollPosition = QPoint(static_cast<int>(std::lround(x * m_zoom)), static_cast<int>(std::lround(y * m_zoom)));
}

void CTembraSoloView::navZoomToRect(int, const OLKRect&, bool recordHistory)
{
    navApplyZoom(m_zoom, ZoomFree, recordHistory);
}

void CTembraSoloView::navPostCommand(int id)
{
    QTimer::singleShot(0, this, [id]() { commandsExecute(id); });
}
