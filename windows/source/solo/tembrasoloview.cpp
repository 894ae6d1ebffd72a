#include "windows/source/solo/tembrasoloview.h"

#include "global/files/olkprogress.h"
#include "windows/source/common/viewprogress.h"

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
