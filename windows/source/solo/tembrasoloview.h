// The page view of the main window: one vertical column of the open
// document's pages in a scroll area. This is its least form: it keeps the
// zoom, the current page, the scroll position and the mouse mode that the
// shell sets and reads; painting, layout and input come with the page view.
#pragma once
#include "windows/source/solo/docnav.h"

#include <QAbstractScrollArea>
#include <QPoint>

#include <string>
#include <vector>

class CTembraSoloDoc;
class CProgressDialog;
class COCRProgDialog;
struct OLKProgress;

class CTembraSoloView : public QAbstractScrollArea, public NavView
{
    Q_OBJECT
public:
    // Zoom modes.
    enum { ZoomActual = 0, ZoomFitPage = 1, ZoomFitWidth = 2, ZoomFree = 3, ZoomFitVisible = 4 };

    explicit CTembraSoloView(QWidget* parent = nullptr);
    ~CTembraSoloView() override;

    CTembraSoloDoc* GetDocument() const { return m_document; }
    void setDocument(CTembraSoloDoc* document) { m_document = document; }

    // Scroll pixels per PDF point, kept within 0.0833 to 32.
    float getZoom() const { return m_zoom; }
    void setZoom(float zoom);
    int getZoomMode() const { return m_zoomMode; }
    void setZoomMode(int mode);
    // 0-based; -1 before a page is set.
    int getCurrentPage() const { return m_currentPage; }
    void setCurrentPage(int page) { m_currentPage = page < -1 ? -1 : page; }
    QPoint getScrollPosition() const { return m_scrollPosition; }
    void setScrollPosition(QPoint position) { m_scrollPosition = position; }
    // 0 to 36; anything else is ignored.
    int getMouseMode() const { return m_mouseMode; }
    void setMouseMode(int mode);
    // The state a document's opening starts from.
    void resetForDocument();

    // Files dropped on the view, or named together on the command line: the
    // least view records them.
    void handleDroppedFiles(int count, const std::vector<std::string>& paths);
    const std::vector<std::string>& droppedFiles() const { return m_droppedFiles; }

    // The view's progress reporter (range 100, the view's callbacks), made
    // on the first call and reset on every call, so each operation starts
    // fresh.
    OLKProgress* GetProgress();
    // The progress windows open over the view (null when none): the
    // reporter's percentages and cancel follow them.
    CProgressDialog* GetProgressDialog() const { return m_progressDialog; }
    void SetProgressDialog(CProgressDialog* dialog) { m_progressDialog = dialog; }
    COCRProgDialog* GetOCRProgressDialog() const { return m_ocrProgressDialog; }
    void SetOCRProgressDialog(COCRProgDialog* dialog) { m_ocrProgressDialog = dialog; }

    // Navigation's view: the least view keeps the record (page, zoom,
    // scroll position) that destinations and the history move.
    int navCurrentPage() const override { return m_currentPage; }
    void navGoToPage(int page1) override { setCurrentPage(page1 - 1); }
    int navZoomMode() const override { return m_zoomMode; }
    float navZoomFactor() const override { return m_zoom; }
    float navFactorForZoom(float zoom) const override { return zoom; }
    void navApplyZoom(float factor, int mode, bool recordHistory) override;
    void navScrollToPoint(int page, float x, float y) override;
    void navZoomToRect(int page, const OLKRect& rect, bool recordHistory) override;
    void navPostCommand(int id) override;
    void navHideRubberBands() override {}
    bool navVisibleRect(OLKRect*) const override { return false; }

private:
    CTembraSoloDoc* m_document = nullptr;
    OLKProgress* m_progress = nullptr;
    CProgressDialog* m_progressDialog = nullptr;
    COCRProgDialog* m_ocrProgressDialog = nullptr;
    int m_mouseMode = 0;
    float m_zoom = 2.0f;
    int m_zoomMode = ZoomFree;
    int m_currentPage = -1;
    QPoint m_scrollPosition;
    std::vector<std::string> m_droppedFiles;
};
