// The page view's arithmetic without a window: where each page of the column
// lies in scroll coordinates, the scroll extent and position, the current
// page, the zoom factor and its modes, and the mappings between client, scroll
// and PDF coordinates. The view feeds it the client size and the screen
// resolution and reads the results; the pages come through ViewPageSource, so
// tests drive it with fake page boxes.
//
// Scroll coordinates are the pixels of the whole column (origin at its top-left
// corner); client coordinates are those minus the scroll position. The column
// is laid out in doubles and its height is 64-bit; the zoom limit is lowered so
// that the extent still fits the scroll bars' int range.
#pragma once
#include "global/geometry/quad.h"

#include <cstdint>
#include <functional>
#include <vector>

// A rectangle in scroll or client pixels (edges, right and bottom exclusive).
struct ViewRect {
    int left;
    int top;
    int right;
    int bottom;
};

struct ViewPoint {
    int x;
    int y;
};

// The device scale the view draws a zoom at: zoom x device pixel ratio, to a
// thousandth of a dot per inch. The zoom is held as a float, whose actual
// size at 96 dpi is 1.3333334: drawn at that scale a page's samples and edges
// that fall on pixel boundaries can land a pixel apart from an export at
// 96 dpi, which draws at 96 / 72 exactly.
double viewDeviceScale(float zoom, double devicePixelRatio);

// The pages the view shows.
class ViewPageSource
{
public:
    virtual ~ViewPageSource() = default;
    virtual int pageCount() = 0;
    // The page's crop box turned by its rotation (PDF points); false when the
    // page cannot be loaded.
    virtual bool rotatedPageBox(int page, OLKRect* box) = 0;
    // The bounding box of the page's visible content turned like the crop box;
    // false or an empty box when the page shows nothing.
    virtual bool visibleContentBox(int page, OLKRect* box)
    {
        (void)page;
        (void)box;
        return false;
    }
};

class ViewGeometry
{
public:
    enum { ZoomActual = 0, ZoomFitPage = 1, ZoomFitWidth = 2, ZoomFree = 3, ZoomFitVisible = 4 };
    static constexpr float kMinZoom = 0.0833f;
    static constexpr float kMaxZoom = 32.0f;
    static constexpr float kZoomTolerance = 0.0005f;
    static constexpr float kZoomStep = 1.5f;
    static constexpr float kFitMargin = 0.95f;
    static constexpr float kFitVisibleMargin = 10.0f;
    static constexpr int kSmallestZoomRect = 3;
    static constexpr int kTopMargin = 15;
    static constexpr int kPageGap = 30;
    static constexpr int kLeftMargin = 15;
    static constexpr int kExtraWidth = 30;
    static constexpr int kExtraHeight = 15;

    // Called when a zoom or page change asks for a navigation history entry.
    std::function<void()> recordHistory;

    // A new source (or none) drops the layout, the current page and the
    // scroll position; the zoom is the caller's.
    void setSource(ViewPageSource* source);
    ViewPageSource* source() const { return m_source; }
    int pageCount() const;
    void setClientSize(int width, int height);
    int clientWidth() const { return m_clientWidth; }
    int clientHeight() const { return m_clientHeight; }
    // The screen's horizontal resolution (dots per inch): actual size is dpi / 72.
    void setDpi(double dpiX) { m_dpiX = dpiX > 0 ? dpiX : 96.0; }
    double dpi() const { return m_dpiX; }

    // The state of a view before a document.
    void resetForDocument();
    // The window's client area changed size; restored is false for a
    // minimise. Keeps the relative scroll position in fit width.
    void OnSize(int width, int height, bool restored);
    // Told of every change of the current page (the view loads and releases
    // the pages and updates the page-number box).
    std::function<void(int)> currentPageChanged;

    // Layout.
    void ensureLayoutArrays();
    void freeLayout();
    void invalidatePageChain();
    // The page's rotated crop box (cached); the zero rectangle when the page
    // cannot be loaded (not cached). -1 is the current page.
    OLKRect getPageBox(int page);
    float getCurrentPageWidth();
    float getCurrentPageHeight();
    int getWidestPagePixelWidth();
    // The page's rectangle in scroll coordinates; false for no such page.
    bool computePageRect(int page, ViewRect* out);
    int pageAtScrollPoint(ViewPoint point);
    int findPageNearestCentre();
    void updateScrollSizes();
    int64_t contentWidth() const { return m_contentWidth; }
    int64_t contentHeight() const { return m_contentHeight; }
    // The size handed to the scroll bars: a dimension that fits the window is
    // halved, so no bar shows for it.
    int totalWidth() const { return m_totalWidth; }
    int totalHeight() const { return m_totalHeight; }
    ViewPoint pageStep() const { return m_pageStep; }
    ViewPoint lineStep() const { return m_lineStep; }

    // Scrolling.
    ViewPoint GetScrollPosition() const { return m_scroll; }
    int maxScrollX() const;
    int maxScrollY() const;
    void scrollToPosition(int x, int y);
    // Scrolls by the amount (limited to the range); true when the view moved.
    bool OnScrollBy(int dx, int dy);
    bool scrollByCode(int code, int count);

    // Current page.
    int getCurrentPageNum() const { return m_currentPage; }
    bool setCurrentPage(int page);
    void goToPage(int page, bool redraw);
    void goToPageNumber(int number, bool redraw) { goToPage(number - 1, redraw); }
    void firstPage() { goToPage(0, true); }
    bool previousPage();
    void nextPage() { goToPage(m_currentPage + 1, true); }
    void lastPage() { goToPage(pageCount() - 1, true); }

    // Zoom.
    float getZoom() const { return m_zoom; }
    int getZoomMode() const { return m_zoomMode; }
    // The largest factor whose column still fits the scroll bars.
    float maxZoom();
    bool setZoom(float zoom, int mode, const ViewPoint* point, bool history);
    // The factor alone (clamped; not a number is ignored), the mode kept; the
    // layout follows.
    void setFactor(float zoom);
    void setMode(int mode)
    {
        if (mode >= ZoomActual && mode <= ZoomFitVisible)
            m_zoomMode = mode;
    }
    void applyZoom(float zoom, int mode, const ViewPoint* point);
    void zoomAboutPoint(float zoom, const ViewPoint* point);
    // The fits show the current page from its top (fitWidth about a point
    // given keeps that point instead).
    void fitWidth(const ViewPoint* point);
    void fitPage();
    void fitVisible();
    void zoomToPdfRect(const OLKRect& rect);
    void zoomToScrollRect(const ViewRect& rect);
    bool zoomIn(const ViewPoint* point);
    bool zoomOut(const ViewPoint* point);
    float getDisplayZoom() const;
    float displayZoomToFactor(float value) const;
    int zoomDepth() const { return m_zoomDepth; }

    // Mapping.
    ViewPoint clientToScroll(ViewPoint p) const { return {p.x + m_scroll.x, p.y + m_scroll.y}; }
    ViewRect clientRectToScroll(const ViewRect& r) const;
    ViewPoint scrollToClient(ViewPoint p) const { return {p.x - m_scroll.x, p.y - m_scroll.y}; }
    ViewRect scrollRectToClient(const ViewRect& r) const;
    // Non-zero on success; fails without the page or onto a zero-size box.
    int pdfRectToScroll(int page, ViewRect* out, const OLKRect& in);
    int pdfPointToScroll(int page, ViewPoint* out, const OLKPoint& in);
    int pdfQuadToScroll(int page, ViewPoint out[4], const OLKQuad& in);
    int scrollPointToPdf(OLKPoint* out, ViewPoint in);
    // The page, or -1 without a document or onto a zero-size page.
    int scrollPointToPdfOnPage(int page, OLKPoint* out, ViewPoint in);
    int scrollRectToPdf(OLKRect* out, const ViewRect& in);
    OLKRect scrollRectToPdfOnPage(int page, const ViewRect& in);
    bool scrollRectIntoView(const ViewRect& rect);
    bool centreScrollRect(const ViewRect& rect);

private:
    struct PageBox {
        OLKRect box;
        bool valid;
    };
    struct PageChain {
        double nextTop;
        bool valid;
    };
    struct PageRectD {
        double left, top, right, bottom;
    };
    bool pageRectD(int page, PageRectD* out);
    void measureColumn();
    // Scrolls the current page's top (and its left edge when it is wider
    // than the window) to the window's top left, with the top margin above.
    void showCurrentPageTop();
    int resolvePage(int page) const { return page == -1 ? m_currentPage : page; }

    ViewPageSource* m_source = nullptr;
    int m_clientWidth = 0;
    int m_clientHeight = 0;
    double m_dpiX = 96.0;
    std::vector<PageBox> m_pageBoxes;
    std::vector<PageChain> m_pageChain;
    int m_layoutCount = 0;
    int m_widestPage = -1;
    double m_columnHeightsPt = 0; // sum of page heights, with m_widestPage
    int64_t m_contentWidth = 0;
    int64_t m_contentHeight = 0;
    int m_totalWidth = 0;
    int m_totalHeight = 0;
    ViewPoint m_pageStep{0, 0};
    ViewPoint m_lineStep{0, 0};
    ViewPoint m_scroll{0, 0};
    int m_currentPage = -1;
    float m_zoom = 2.0f;
    int m_zoomMode = ZoomFree;
    float m_fitPageWidth = 0;
    int m_zoomDepth = 0;
    bool m_inGoToPage = false;
    bool m_measured = false;
};
