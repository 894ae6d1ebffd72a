// The page view of the main window: one vertical column of the open
// document's pages in a scroll area, white sheets with shadows on the desk.
// Layout, zoom and mapping are ViewGeometry's; the pages are drawn in tiles by
// a render worker (PageDrawThread) so painting never calls the libraries.
// Input and the on-page tools come later.
#pragma once
#include "windows/source/solo/docnav.h"
#include "windows/source/solo/pagetiles.h"
#include "windows/source/solo/viewcursors.h"
#include "windows/source/solo/viewgeometry.h"
#include "windows/source/solo/viewoverlay.h"
#include "windows/source/solo/viewrules.h"

#include <functional>
#include <map>
#include <memory>

#include <QAbstractScrollArea>
#include <QColor>
#include <QPoint>
#include <QPointer>

#include <string>
#include <vector>

class CTembraSoloDoc;
class CTembraSoloApp;
class TestDriver;
class CProgressDialog;
class COCRProgDialog;
class QComboBox;
class QLineEdit;
struct OLKProgress;
struct IPPage;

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
    float getZoom() const { return m_geometry.getZoom(); }
    void setZoom(float zoom);
    int getZoomMode() const { return m_geometry.getZoomMode(); }
    void setZoomMode(int mode);
    // 0-based; -1 before a page is set.
    int getCurrentPage() const;
    void setCurrentPage(int page);
    QPoint getScrollPosition() const;
    void setScrollPosition(QPoint position);

    // The layout, zoom and mapping arithmetic.
    ViewGeometry& geometry() { return m_geometry; }
    // setZoom of the geometry (factor, mode), then the scroll bars and a repaint.
    void zoomTo(float factor, int mode);
    void goToPage(int page);
    // Takes up the document's current PDF (its page boxes, a new generation
    // of tiles) when it changed; a library call, so under the gate.
    void checkDocument();
    // True when every tile of the visible pages is complete and no job runs.
    bool rendered();
    // The visible pages and their rectangles in client pixels.
    std::vector<std::pair<int, QRect>> visiblePageRects();
    // Whole-view invalidation after an edit: every tile stale, drawn again.
    void invalidatePages();
    // The tools' marks over the pages: reference-counted outside a paint,
    // the paint's own painter inside it.
    ViewOverlay* getViewDC();
    void releaseViewDC();
    ViewOverlay& overlay() { return m_overlay; }
    const TileStore& tiles() const { return m_tiles; }
    // A key that stops the drawing (renderKeyCancels): the page being drawn
    // stays as drawn until the next scroll, zoom or invalidation.
    void renderKey(int key);
    // How many pages a key stopped.
    int keyCancels() const { return m_keyCancels; }
    PageDrawThread* drawThread() const { return m_drawThread.get(); }
    // The pages whose use reference the view holds: those in the window when
    // the last step ran, and any a tool kept; with the loads and releases so
    // far.
    std::vector<int> referencedPages() const;
    int pageLoads() const { return m_pageLoads; }
    int pageReleases() const { return m_pageReleases; }
    // 0 to 36; anything else is ignored.
    int getMouseMode() const { return m_mouseMode; }
    void setMouseMode(int mode);
    // The state a document's opening starts from.
    void resetForDocument();
    // After a document was opened, reloaded or replaced: page -1 shows the
    // first page from the top-left corner, any other page is gone to and the
    // mode's tool selected when editing is permitted (else the hand tool).
    void resetToolsForDocument(int page, int mode);
    // "%d / %d" in the navigation bar's page box (id 1680), at most every
    // 0.1 s unless forced; false while the box has the focus. shown (when
    // given) is set with a page and a document. A change of the current page
    // always forces it.
    bool updatePageNumberBox(int page, bool* shown, bool force);
    // The navigation bar's zoom box (id 1678) reads the zoom as the user
    // knows it, "%d%%" of the display zoom, and is empty without a document.
    // Left alone while its list is open or the user types in it, unless
    // forced.
    void updateZoomBox(bool force);
    // Both boxes show the truth now (the boxes of a rebuilt navigation bar
    // are taken up): the page and zoom, or nothing without a document.
    void updateNavigationBoxes();
    // The boxes: a choice in the zoom box, or Enter in the page box, runs its
    // command (1678, 1680); whatever the command did, the box then shows what
    // is in force. Focused, the page box holds the page number alone,
    // selected, for typing over; leaving it shows "%d / %d" again.
    void chooseZoomInBox();
    void enterPageInBox();
    // Every asked permission bit allowed under the work mode (0 without a
    // document); comments may be added. permittedBits: the bits the work
    // mode leaves of the document's (0 without a document), which the
    // frame's command rules read.
    int isPermitted(unsigned bits) const;
    int mayAddComments() const;
    unsigned permittedBits() const;
    // The work mode the rules read (the stored one until the frame gives its
    // own).
    void setWorkModeSource(std::function<int()> source) { m_workModeSource = std::move(source); }
    // The comparison view beside this one; none until comparing is built.
    QWidget* comparisonView() const { return m_twin; }
    void invalidateTwin();
    // The tool cursors by resource id.
    const ViewCursors& cursors() const { return m_cursors; }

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
    int navCurrentPage() const override { return getCurrentPage(); }
    void navGoToPage(int page1) override { setCurrentPage(page1 - 1); }
    int navZoomMode() const override { return getZoomMode(); }
    float navZoomFactor() const override { return getZoom(); }
    float navFactorForZoom(float zoom) const override { return zoom; }
    void navApplyZoom(float factor, int mode, bool recordHistory) override;
    void navScrollToPoint(int page, float x, float y) override;
    void navZoomToRect(int page, const OLKRect& rect, bool recordHistory) override;
    void navPostCommand(int id) override;
    void navHideRubberBands() override {}
    bool navVisibleRect(OLKRect*) const override { return false; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    // After the column moved from before: the shown pixels follow it.
    void movePixels(ViewPoint before);
    bool event(QEvent* event) override;

private:
    void syncScrollBars();
    void scheduleJobs();
    // The indexes of the pages in the window, top to bottom.
    std::vector<int> visiblePageList();
    // Posts the visible-page step when the pages in the window or the zoom
    // changed since the last one: true while one is due.
    bool queueVisibleStep();
    // The work within margin pixels of the window: what is missing in the
    // window first (a scroll's strip, tile by tile), then the rest of the
    // tiles, current page first, then by distance from the centre.
    std::vector<PageDrawJob> neededTiles(int margin);
    void takeResults();
    // A page whose drawing failed: reported once while the page is unedited
    // (the page carries the mark); a library call, under the gate.
    void reportFailure(const PageDrawResult& result);
    // Message boxes wait for the paint that shows what was drawn, and for a
    // drag (of a scroll bar, of anything) to end: a modal box would break the
    // drag off. They are dropped with the document they speak of.
    void queueBox(std::string text, unsigned type);
    void showQueuedBoxes();
    bool dragRunning() const;
    // The navigation bar's boxes, found on the main frame and hooked once.
    QLineEdit* pageBox();
    QComboBox* zoomBox();
    void showPageBoxForTyping();
    // "Rendering..." while work runs, then the mode's text.
    void showRenderStatus(bool busy);
    void queueRenderStatus();
    void updateRenderStatus();
    // Pages entering and leaving the window take and give back their use
    // references and pass the hooks; the snap distance follows the zoom.
    // Queued by a paint that changed the visible list; under the gate.
    void visibleStep();
    // The preferences the renderer reads from the library record; under the
    // gate.
    void applyDrawSettings();
    // The view's page references go: released while the document is the
    // shown one, else only forgotten (the document freed its pages).
    void dropPageReferences();
    // The document shown is the one open now (not one closed meanwhile).
    bool showingOpenDocument() const;
    double deviceScale() const;
    // A scroll, zoom or invalidation: pages a key stopped are drawn again.
    void releaseKeyHolds() { m_keyHeldPages.clear(); }

    ViewGeometry m_geometry;
    DocPageSource m_pages;
    TileStore m_tiles;
    RipJobRenderer m_renderer;
    std::unique_ptr<PageDrawThread> m_drawThread;
    uint64_t m_generation = 1;
    double m_jobScale = 0;
    IPDoc* m_shownDoc = nullptr;
    int m_shownSerial = -1;
    int m_pendingPage = -1; // a page set before the document's layout
    bool m_syncing = false;
    std::vector<int> m_reportedPages;
    std::vector<int> m_keyHeldPages;
    std::vector<std::pair<std::string, unsigned>> m_queuedBoxes;
    // The queued boxes wait for the buttons' release.
    bool m_boxesAfterDrag = false;
    // Held as plain objects: the filter compares them with objects that may
    // be half destroyed, which a typed pointer must not be made from.
    QPointer<QObject> m_pageBox;
    QPointer<QObject> m_zoomBox;
    QPointer<QObject> m_zoomEdit;
    QPointer<QObject> m_zoomList;
    bool m_zoomListClosing = false; // within the zoom list's closing
    // The frames they were found on.
    QPointer<QObject> m_pageBoxFrame;
    QPointer<QObject> m_zoomBoxFrame;
    bool m_statusBusy = false;
    // A drawing began since the status line last named one.
    bool m_statusDrew = false;
    // A status step is posted and not yet run.
    bool m_statusQueued = false;
    class QTimer* m_statusRetry = nullptr; // offers a dropped status text again
    std::vector<int> m_stepPages; // as the last step saw them
    float m_stepZoom = 0;
    bool m_stepQueued = false;
    std::map<int, IPPage*> m_pageRefs;
    int m_pageLoads = 0;
    int m_pageReleases = 0;
    int m_keyCancels = 0;
    CTembraSoloDoc* m_document = nullptr;
    OLKProgress* m_progress = nullptr;
    CProgressDialog* m_progressDialog = nullptr;
    COCRProgDialog* m_ocrProgressDialog = nullptr;
    int m_mouseMode = 0;
    std::vector<std::string> m_droppedFiles;
    ViewOverlay m_overlay;
    // The pages' shadow blended over the desk colour it was blended for.
    QColor m_shadowDesk;
    QColor m_shadow;
    ViewCursors m_cursors;
    PageNumberBoxRule m_pageNumberBox;
    std::function<int()> m_workModeSource;
    QWidget* m_twin = nullptr;
    int m_wheelRest = 0; // wheel delta not yet scrolled or zoomed
};

// The test driver's verbs of the page view (true with the answer for one of
// them):
//   wait-rendered [ms]   rendered <ms> | not-rendered <ms>   (default limit 60000)
//   view-state           zoom=<f> mode=<m> page=<i>/<n> scroll=<x>,<y> client=<w>x<h> dpi=<d> dpr=<r>
//   view                 the view-state line
//   boxes                boxes page="<page box text>" zoom="<zoom box text>"   (the navigation bar's)
//   page-rects           page <i> <l> <t> <r> <b>, a line per visible page (client pixels)
//   grab <png>           grabbed <w>x<h>
//   zoom <factor> <mode> the view-state line after it
//   goto <n>             (1-based) the view-state line
//   scroll <x> <y>       the view-state line
bool viewDriverVerbs(
    TestDriver* driver, CTembraSoloApp* app, const std::vector<std::string>& words, std::string* line);
