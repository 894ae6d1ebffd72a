/*
 * Lays the pages out in one vertical column and converts between PDF points, scroll pixels (the
 * column at the current zoom) and client pixels (scroll pixels less the scroll position). Page
 * boxes and the widest page are cached in points and survive a zoom; the chain of page tops is in
 * pixels and is dropped when the factor changes. A zoom notes the PDF point under its anchor,
 * changes the factor, recomputes the scroll sizes and then scrolls that point to the window's
 * centre. The fits work out a factor and take the same path.
 */
#include "windows/source/solo/viewgeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {
// Room kept below INT_MAX for the extent's margins and float rounding.
constexpr double kExtentSlack = 4096.0;

// Compares with zero and ignores the sign, because callers divide by both differences.
bool boxHasArea(const OLKRect& b)
{
    return b.right - b.left != 0.0f && b.top - b.bottom != 0.0f;
}

// Takes 64 bits so that callers can add two ints first and limit the sum afterwards.
int clampInt(int64_t v, int lo, int hi)
{
    return static_cast<int>(std::clamp<int64_t>(v, lo, hi));
}
} // namespace

// Zoom, zoom mode and client size carry over to the new source; the current page becomes -1
// without a call to currentPageChanged.
void ViewGeometry::setSource(ViewPageSource* source)
{
    m_source = source;
    freeLayout();
    m_currentPage = -1;
    m_scroll = {0, 0};
    m_contentWidth = m_contentHeight = 0;
    m_totalWidth = m_totalHeight = 0;
}

int ViewGeometry::pageCount() const
{
    if (!m_source)
        return 0;
    return std::max(0, m_source->pageCount());
}

void ViewGeometry::setClientSize(int width, int height)
{
    m_clientWidth = std::max(0, width);
    m_clientHeight = std::max(0, height);
}

void ViewGeometry::resetForDocument()
{
    freeLayout();
    m_currentPage = -1;
    m_scroll = {0, 0};
    m_zoom = 1.0f;
}

// The scroll position is saved as a fraction of the content before anything changes, since a refit
// alters the content size: 500 of 2000 is 0.25, which becomes 750 of 3000.
void ViewGeometry::OnSize(int width, int height, bool restored)
{
    double fx = 0, fy = 0;
    bool hasPage = m_currentPage >= 0;
    if (hasPage) {
        fx = m_contentWidth ? double(m_scroll.x) / double(m_contentWidth) : 0.0;
        fy = m_contentHeight ? double(m_scroll.y) / double(m_contentHeight) : 0.0;
    }
    setClientSize(width, height);
    if (!hasPage)
        return;
    updateScrollSizes();
    // A resize that arrives while applyZoom is running only updates the sizes; refitting here
    // would start a second zoom inside the first.
    if (!restored || m_zoomDepth != 0)
        return;
    applyZoom(m_zoom, m_zoomMode, nullptr);
    updateScrollSizes();
    // The width fit has just jumped to the top of the current page, so the saved fractions put the
    // reader back at the same relative place.
    if (m_zoomMode == ZoomFitWidth)
        scrollToPosition(clampInt(int64_t(double(m_contentWidth) * fx + 0.5), 0, INT_MAX),
            clampInt(int64_t(double(m_contentHeight) * fy + 0.5), 0, INT_MAX));
}

// ---- layout ----

void ViewGeometry::ensureLayoutArrays()
{
    // The caches are indexed by page, so a changed page count discards them all, including the
    // measured column.
    int count = pageCount();
    if (m_layoutCount != count)
        freeLayout();
    if (m_pageBoxes.empty() && count > 0) {
        m_pageBoxes.assign(size_t(count), PageBox{OLKRect{0, 0, 0, 0}, false});
        m_pageChain.assign(size_t(count), PageChain{0.0, false});
        m_layoutCount = count;
    }
}

void ViewGeometry::freeLayout()
{
    m_pageBoxes.clear();
    m_pageChain.clear();
    m_widestPage = -1;
    m_layoutCount = 0;
    m_measured = false;
    m_columnHeightsPt = 0;
}

// Needed whenever the factor changes. Page boxes stay, as they are in points; the window's width
// does not matter here, because the chain stores vertical positions only.
void ViewGeometry::invalidatePageChain()
{
    for (PageChain& c : m_pageChain)
        c = PageChain{0.0, false};
}

// A page whose box cannot be read, or is not finite, yields a zero box that is not cached, so the
// source is asked again next time.
OLKRect ViewGeometry::getPageBox(int page)
{
    int p = resolvePage(page);
    if (p < 0 || p >= pageCount())
        return OLKRect{0, 0, 0, 0};
    ensureLayoutArrays();
    PageBox& entry = m_pageBoxes[size_t(p)];
    if (entry.valid)
        return entry.box;
    OLKRect box{0, 0, 0, 0};
    if (!m_source->rotatedPageBox(p, &box) || !std::isfinite(box.top) || !std::isfinite(box.left)
        || !std::isfinite(box.bottom) || !std::isfinite(box.right))
        return OLKRect{0, 0, 0, 0};
    entry.box = box;
    entry.valid = true;
    return box;
}

float ViewGeometry::getCurrentPageWidth()
{
    OLKRect b = getPageBox(-1);
    return b.right - b.left;
}

float ViewGeometry::getCurrentPageHeight()
{
    OLKRect b = getPageBox(-1);
    return b.top - b.bottom;
}

void ViewGeometry::measureColumn()
{
    if (m_measured)
        return;
    int count = pageCount();
    int best = 0;
    double heights = 0;
    for (int i = 0; i < count; i++) {
        OLKRect b = getPageBox(i);
        int width = int(b.right - b.left);
        if (width > best) {
            best = width;
            m_widestPage = i;
        }
        // An upside-down box adds nothing, so it cannot shrink the total that maxZoom divides by.
        heights += std::max(0.0, double(b.top) - double(b.bottom));
    }
    m_columnHeightsPt = heights;
    m_measured = true;
}

int ViewGeometry::getWidestPagePixelWidth()
{
    if (!m_source)
        return 0;
    ensureLayoutArrays();
    measureColumn();
    if (m_widestPage < 0)
        return 0;
    OLKRect b = getPageBox(m_widestPage);
    return int(m_zoom * (b.right - b.left));
}

// Each chain entry holds the top of the following page. With the previous page's entry valid, one
// step is enough; otherwise the walk restarts at page 0 and fills the chain on its way. Positions
// stay in double so that rounding does not add up down a long column.
bool ViewGeometry::pageRectD(int page, PageRectD* out)
{
    int count = pageCount();
    if (page < 0 || page >= count)
        return false;
    int W = m_clientWidth;
    ensureLayoutArrays();
    int start = 0;
    double y = kTopMargin;
    if (page >= 1 && m_pageChain[size_t(page - 1)].valid) {
        start = page;
        y = m_pageChain[size_t(page - 1)].nextTop;
    }
    int M = getWidestPagePixelWidth();
    PageRectD r{0, 0, 0, 0};
    for (int k = start; k <= page; k++) {
        OLKRect b = getPageBox(k);
        double w = double(m_zoom) * (double(b.right) - double(b.left));
        int t = int(w + 0.5);
        r.top = y;
        r.bottom = y + double(m_zoom) * (double(b.top) - double(b.bottom));
        // A page narrower than the window is centred in it: 600 pixels in 1000 start at 200. A
        // wider one is centred on the widest page: 1000 against 1200 starts at 100 plus
        // kLeftMargin.
        r.left = t < W ? double((W - t) / 2) : double(M - t) * 0.5 + kLeftMargin;
        r.right = r.left + w;
        y = r.bottom + kPageGap;
        m_pageChain[size_t(k)] = PageChain{y, true};
    }
    *out = r;
    return true;
}

bool ViewGeometry::computePageRect(int page, ViewRect* out)
{
    PageRectD r;
    if (!pageRectD(page, &r))
        return false;
    // The zoom limit keeps the column inside the int range.
    out->left = int(std::clamp(r.left, double(INT_MIN), double(INT_MAX)));
    // Converting a double outside the int range is undefined, so the clamp has to come before the
    // cast.
    out->top = int(std::clamp(r.top, double(INT_MIN), double(INT_MAX)));
    out->right = int(std::clamp(r.right, double(INT_MIN), double(INT_MAX)));
    out->bottom = int(std::clamp(r.bottom, double(INT_MIN), double(INT_MAX)));
    return true;
}

// Only the height decides; x is ignored. Points above the first page give page 0, points below the
// last give the last, and -1 means there is no current page.
int ViewGeometry::pageAtScrollPoint(ViewPoint point)
{
    if (m_currentPage < 0)
        return -1;
    int count = pageCount();
    int prevBottom = 0;
    for (int i = 0; i < count; i++) {
        ViewRect r;
        computePageRect(i, &r);
        if (point.y < r.top) {
            if (i == 0)
                return 0;
            // In the gap between two pages the nearer one wins, and a tie goes to the upper: with
            // edges at 100 and 110, y = 105 belongs to the page above.
            return int64_t(r.top) - point.y < int64_t(point.y) - prevBottom ? i : i - 1;
        }
        if (point.y <= r.bottom)
            return i;
        prevBottom = r.bottom;
    }
    return count - 1;
}

int ViewGeometry::findPageNearestCentre()
{
    int count = pageCount();
    ViewPoint c = clientToScroll({m_clientWidth / 2, m_clientHeight / 2});
    // From infinity, so the first page always qualifies however far the
    // centre lies from it (at high zoom a page's centre can be far away).
    double best = std::numeric_limits<double>::infinity();
    double previous = best;
    int result = -1;
    for (int i = 0; i < count; i++) {
        ViewRect r;
        computePageRect(i, &r);
        double d = std::hypot((double(r.left) + double(r.right)) / 2 - c.x, (double(r.top) + double(r.bottom)) / 2 - c.y);
        // The distance is taken to fall and then rise down the column, so the search ends at the
        // first page farther away than its predecessor.
        if (d > previous)
            break;
        if (d < best) {
            best = d;
            result = i;
        }
        previous = d;
    }
    return result;
}

// Has to follow each change of factor or window size, before positions are mapped or scrolled.
// Without pages the old sizes stay.
void ViewGeometry::updateScrollSizes()
{
    int count = pageCount();
    if (count == 0)
        return;
    int W = m_clientWidth;
    int H = m_clientHeight;
    invalidatePageChain();
    PageRectD last;
    // Asking for the last page walks the whole column, which leaves the chain valid for all pages.
    pageRectD(count - 1, &last);
    m_contentHeight = int64_t(last.bottom) + kExtraHeight;
    m_contentWidth = int64_t(getWidestPagePixelWidth()) + kExtraWidth;
    // A page step is two thirds of the window and a line step a tenth of that: 900 pixels give 600
    // and 60.
    m_pageStep = {W, (H / 3) * 2};
    m_lineStep = {int(W / 10.0), int(m_pageStep.y / 10.0)};
    // Content that fits the window gets a total of half its size, which leaves no scroll range on
    // that axis.
    int64_t tw = m_contentWidth <= W ? m_contentWidth / 2 : m_contentWidth;
    int64_t th = m_contentHeight <= H ? m_contentHeight / 2 : m_contentHeight;
    m_totalWidth = clampInt(tw, 0, INT_MAX);
    m_totalHeight = clampInt(th, 0, INT_MAX);
    // Scrolling to the present position brings it back inside the new limits.
    scrollToPosition(m_scroll.x, m_scroll.y);
}

// ---- scrolling ----

int ViewGeometry::maxScrollX() const
{
    return std::max(0, m_totalWidth - m_clientWidth);
}

int ViewGeometry::maxScrollY() const
{
    return std::max(0, m_totalHeight - m_clientHeight);
}

void ViewGeometry::scrollToPosition(int x, int y)
{
    m_scroll = {std::clamp(x, 0, maxScrollX()), std::clamp(y, 0, maxScrollY())};
}

// Returns whether the position really moved, so a scroll against the end of the range answers
// false.
bool ViewGeometry::OnScrollBy(int dx, int dy)
{
    ViewPoint before = m_scroll;
    scrollToPosition(clampInt(int64_t(m_scroll.x) + dx, 0, INT_MAX), clampInt(int64_t(m_scroll.y) + dy, 0, INT_MAX));
    return before.x != m_scroll.x || before.y != m_scroll.y;
}

// The count applies to codes 0 and 1 only. True means the code was known, even when the view was
// already at its limit.
bool ViewGeometry::scrollByCode(int code, int count)
{
    int64_t amount = 0;
    switch (code) {
    case 0: amount = -int64_t(count) * m_lineStep.y; break;
    case 1: amount = int64_t(count) * m_lineStep.y; break;
    case 2: amount = -m_pageStep.y; break;
    case 3: amount = m_pageStep.y; break;
    case 6: amount = -m_scroll.y; break;
    // This overshoots on purpose of the limit: scrollToPosition cuts it to the last valid
    // position.
    case 7: amount = m_contentHeight - m_scroll.y; break;
    default: return false;
    }
    OnScrollBy(0, clampInt(amount, INT_MIN, INT_MAX));
    return true;
}

// ---- current page ----

bool ViewGeometry::setCurrentPage(int page)
{
    if (page < 0 || page >= pageCount())
        return false;
    // Choosing the current page again succeeds without notifying the listener.
    if (page == m_currentPage)
        return true;
    m_currentPage = page;
    if (currentPageChanged)
        currentPageChanged(page);
    return true;
}

// The m_inGoToPage flag makes a nested call return at once, for instance one made from
// currentPageChanged or recordHistory.
void ViewGeometry::goToPage(int page, bool redraw)
{
    if (m_inGoToPage || page < 0 || page >= pageCount())
        return;
    m_inGoToPage = true;
    setCurrentPage(page);
    // At this moment the new page is set, while zoom and scroll position are still those from
    // before the move.
    if (redraw && recordHistory)
        recordHistory();
    // This fit depends on the content of the page, so it is computed afresh; in other modes the
    // factor stays and only the position changes.
    if (m_zoomMode == ZoomFitVisible) {
        applyZoom(m_zoom, ZoomFitVisible, nullptr);
    } else {
        showCurrentPageTop();
    }
    m_inGoToPage = false;
}

bool ViewGeometry::previousPage()
{
    if (m_currentPage <= 0)
        return false;
    goToPage(m_currentPage - 1, true);
    return true;
}

// ---- zoom ----

float ViewGeometry::maxZoom()
{
    // Finds the largest factor at which the column's height and width still fit an int. Pages
    // totalling 1,000,000 points limit it to about 2147, unless kMaxZoom is lower.
    int count = pageCount();
    if (count == 0)
        return kMaxZoom;
    ensureLayoutArrays();
    measureColumn();
    double limit = kMaxZoom;
    // Margins and page gaps do not grow with the zoom, so they are subtracted before dividing by
    // the height in points.
    double fixed = double(kTopMargin) + double(kPageGap) * double(count) + kExtraHeight + kExtentSlack;
    if (m_columnHeightsPt > 0)
        limit = std::min(limit, (double(INT_MAX) - fixed) / m_columnHeightsPt);
    if (m_widestPage >= 0) {
        OLKRect b = getPageBox(m_widestPage);
        double w = double(b.right) - double(b.left);
        if (w > 0)
            limit = std::min(limit, (double(INT_MAX) - kExtraWidth - kExtentSlack) / w);
    }
    return float(std::max(limit, double(kMinZoom)));
}

bool ViewGeometry::setZoom(float zoom, int mode, const ViewPoint* point, bool history)
{
    float top = maxZoom();
    // Written as a negated comparison so that NaN also lands here and becomes kMinZoom.
    if (!(std::min(zoom, top) > kMinZoom))
        zoom = kMinZoom;
    else if (!(zoom < top))
        zoom = top;
    // A fit asked again on a page of the width it was computed for does
    // nothing (its caller does not know the factor, so the comparison below
    // cannot tell); on another width it is computed afresh.
    if ((mode == ZoomFitPage || mode == ZoomFitWidth) && mode == m_zoomMode) {
        // Leaving the fit mode makes the equality test below fail, so applyZoom runs: a fit made
        // for a page 612 wide is redone on one 842 wide.
        if (std::fabs(getCurrentPageWidth() - m_fitPageWidth) >= kZoomTolerance)
            m_zoomMode = ZoomFree;
        else
            return true;
    }
    if (mode == m_zoomMode && std::fabs(zoom - m_zoom) < kZoomTolerance)
        return true;
    applyZoom(zoom, mode, point);
    if (history && recordHistory)
        recordHistory();
    return true;
}

// Sets the factor alone: no anchor is kept, the mode is unchanged, and the scroll position is
// merely limited to the new range. Infinite and NaN values are ignored.
void ViewGeometry::setFactor(float zoom)
{
    if (!std::isfinite(zoom))
        return;
    m_zoom = std::clamp(zoom, kMinZoom, maxZoom());
    invalidatePageChain();
    updateScrollSizes();
}

// Calls can nest, since fitVisible comes back here through zoomToScrollRect; a depth count, unlike
// a flag, stays set until the outermost call ends.
void ViewGeometry::applyZoom(float zoom, int mode, const ViewPoint* point)
{
    m_zoomDepth++;
    switch (mode) {
    // A factor of 1 is one pixel per point, so at 96 dpi actual size is 96 / 72, about 1.333.
    case ZoomActual: zoomAboutPoint(float(m_dpiX / 72.0), point); break;
    case ZoomFitPage: fitPage(); break;
    case ZoomFitWidth: fitWidth(point); break;
    case ZoomFitVisible:
        // The page fit comes first and remains as the result when the page has no visible content
        // box.
        fitPage();
        fitVisible();
        break;
    default: zoomAboutPoint(zoom, point); break;
    }
    m_zoomDepth--;
    // zoomAboutPoint resets the mode to ZoomFree, so the requested mode can only be stored after
    // the work is done.
    if (mode >= ZoomActual && mode <= ZoomFitVisible)
        m_zoomMode = mode;
}

// The point is in scroll pixels and ends at the window's centre, as far as the scroll limits
// allow. Without one, the current centre is the anchor.
void ViewGeometry::zoomAboutPoint(float zoom, const ViewPoint* point)
{
    int W = m_clientWidth;
    int H = m_clientHeight;
    invalidatePageChain();
    OLKPoint pdf{0, 0};
    int page;
    if (point) {
        page = scrollPointToPdf(&pdf, *point);
    } else {
        // At factor zero the pages have no pixel size and could not be mapped back to PDF points.
        if (m_zoom == 0)
            m_zoom = zoom;
        page = scrollPointToPdfOnPage(-1, &pdf, clientToScroll({W / 2, H / 2}));
    }
    m_zoomMode = ZoomFree;
    // The fits are not clamped by the Part's arithmetic; the limits keep a
    // hair-thin page from zooming the column out of range.
    float top = maxZoom();
    m_zoom = std::isfinite(zoom) ? std::clamp(zoom, kMinZoom, top) : top;
    // Has to run before the anchor is mapped again: it rebuilds the page positions and scroll
    // limits for the new factor.
    updateScrollSizes();
    ViewPoint s;
    if (page >= 0 && pdfPointToScroll(page, &s, pdf))
        scrollToPosition(std::max(0, s.x - W / 2), std::max(0, s.y - H / 2));
}

void ViewGeometry::fitWidth(const ViewPoint* point)
{
    float w = getCurrentPageWidth();
    // Remembered so that setZoom can tell whether a repeated fit request meets a page of another
    // width.
    m_fitPageWidth = w;
    if (!(w > 0))
        return;
    zoomAboutPoint(float(m_clientWidth) / w * kFitMargin, point);
    // Kept about the window's centre, a page taller than the window would
    // show its middle, often beside half of the next: a fit of the page
    // shows it from its top. (A point given is the caller's to keep.)
    if (!point)
        showCurrentPageTop();
}

void ViewGeometry::fitPage()
{
    float w = getCurrentPageWidth();
    float h = getCurrentPageHeight();
    float W = float(m_clientWidth);
    float H = float(m_clientHeight);
    // A page without width is replaced by the window's own size, which makes both ratios 1.
    if (w == 0) {
        w = W;
        h = H;
    }
    m_fitPageWidth = w;
    if (!(w > 0) || !(h > 0))
        return;
    // Amounts to taking the smaller ratio: an 800 by 600 page in a 1000 by 500 window would be 750
    // high if fitted by width, so the height decides with 500 / 600.
    bool byWidth = (w >= h && W / w * h <= H) || (h > w && H / h * w > W);
    zoomAboutPoint((byWidth ? W / w : H / h) * kFitMargin, nullptr);
    showCurrentPageTop();
}

void ViewGeometry::showCurrentPageTop()
{
    ViewRect r;
    if (!computePageRect(m_currentPage, &r))
        return;
    // Placed as going to the page places it.
    scrollToPosition(r.right - r.left < m_clientWidth ? 0 : r.left, r.top - kTopMargin);
}

void ViewGeometry::fitVisible()
{
    if (!m_source || m_currentPage < 0)
        return;
    OLKRect box{0, 0, 0, 0};
    if (!m_source->visibleContentBox(m_currentPage, &box))
        return;
    // Both sides must be zero to give up; a box that is merely a line gets its area from the
    // margin added in zoomToPdfRect.
    if (box.right - box.left == 0 && box.top - box.bottom == 0)
        return;
    zoomToPdfRect(box);
    // The zoom to the rectangle ran as ZoomFree, so the mode is set again here.
    m_zoomMode = ZoomFitVisible;
}

void ViewGeometry::zoomToPdfRect(const OLKRect& rect)
{
    // PDF y grows upwards, so the top edge grows by adding and the bottom edge by subtracting.
    OLKRect grown{rect.top + kFitVisibleMargin, rect.left - kFitVisibleMargin, rect.bottom - kFitVisibleMargin,
        rect.right + kFitVisibleMargin};
    ViewRect s;
    if (!pdfRectToScroll(-1, &s, grown))
        return;
    zoomToScrollRect(s);
    // The first mapping is stale after the zoom, hence the second. If the rectangle begins above
    // the window, its top takes precedence over centring.
    if (pdfRectToScroll(-1, &s, grown) && s.top < m_scroll.y)
        scrollToPosition(m_scroll.x, s.top);
}

// Accepts corners in any order and ignores rectangles below kSmallestZoomRect on either side.
void ViewGeometry::zoomToScrollRect(const ViewRect& rect)
{
    int left = std::min(rect.left, rect.right), right = std::max(rect.left, rect.right);
    int top = std::min(rect.top, rect.bottom), bottom = std::max(rect.top, rect.bottom);
    int64_t rw = int64_t(right) - left, rh = int64_t(bottom) - top;
    if (rw < kSmallestZoomRect || rh < kSmallestZoomRect)
        return;
    // The smaller ratio keeps the whole rectangle visible: 200 by 400 in a 1000 by 800 window
    // gives min(5, 2) = 2.
    float factor = m_zoom * float(std::min(double(m_clientWidth) / double(rw), double(m_clientHeight) / double(rh)));
    ViewPoint centre{int((int64_t(left) + right) / 2), int((int64_t(top) + bottom) / 2)};
    applyZoom(factor, ZoomFree, &centre);
}

// A step that would reach the limit is refused and leaves the zoom as it is; zoomOut does the same
// at kMinZoom.
bool ViewGeometry::zoomIn(const ViewPoint* point)
{
    float top = maxZoom();
    float z = std::min(m_zoom * kZoomStep, top);
    if (std::fabs(z - top) < kZoomTolerance)
        return false;
    setZoom(z, ZoomFree, point, true);
    return true;
}

bool ViewGeometry::zoomOut(const ViewPoint* point)
{
    float z = std::max(m_zoom / kZoomStep, kMinZoom);
    if (std::fabs(z - kMinZoom) < kZoomTolerance)
        return false;
    setZoom(z, ZoomFree, point, true);
    return true;
}

// Expresses the factor relative to actual size, rounded to hundredths: at 96 dpi, 1.3333 gives
// 1.0, then 100.5 cut to 100, so 1.00.
float ViewGeometry::getDisplayZoom() const
{
    return float(int((72.0 / m_dpiX * double(m_zoom) + 0.005) * 100.0)) / 100.0f;
}

float ViewGeometry::displayZoomToFactor(float value) const
{
    return float(double(value) / (72.0 / m_dpiX));
}

// ---- mapping ----

ViewRect ViewGeometry::clientRectToScroll(const ViewRect& r) const
{
    return {r.left + m_scroll.x, r.top + m_scroll.y, r.right + m_scroll.x, r.bottom + m_scroll.y};
}

ViewRect ViewGeometry::scrollRectToClient(const ViewRect& r) const
{
    return {r.left - m_scroll.x, r.top - m_scroll.y, r.right - m_scroll.x, r.bottom - m_scroll.y};
}

// Returns 0 and leaves the output alone when the page does not exist or has no area.
int ViewGeometry::pdfRectToScroll(int page, ViewRect* out, const OLKRect& in)
{
    int p = resolvePage(page);
    if (p < 0 || p >= pageCount())
        return 0;
    OLKRect B{0, 0, 0, 0};
    if (!m_source->rotatedPageBox(p, &B) || !boxHasArea(B))
        return 0;
    double W = double(B.right) - B.left, H = double(B.top) - B.bottom;
    ViewRect R;
    computePageRect(p, &R);
    // Scaling uses the page's integer pixel rectangle instead of m_zoom, so mapped content agrees
    // with the page's edges.
    double rw = double(R.right) - R.left, rh = double(R.bottom) - R.top;
    auto mapX = [&](float x) { return int((double(x) - B.left) / W * rw + 0.5 + R.left); };
    // PDF y runs upwards and scroll y downwards: in a box from 0 to 800, y = 600 lies a quarter of
    // the way down.
    auto mapY = [&](float y) { return int((1.0 - (double(y) - B.bottom) / H) * rh + 0.5 + R.top); };
    *out = ViewRect{mapX(in.left), mapY(in.top), mapX(in.right), mapY(in.bottom)};
    return 1;
}

int ViewGeometry::pdfPointToScroll(int page, ViewPoint* out, const OLKPoint& in)
{
    ViewRect r;
    // A point travels as a rectangle of no size, so it is rounded exactly as rectangle corners
    // are.
    if (!pdfRectToScroll(page, &r, OLKRect{in.y, in.x, in.y, in.x}))
        return 0;
    *out = {r.left, r.top};
    return 1;
}

int ViewGeometry::pdfQuadToScroll(int page, ViewPoint out[4], const OLKQuad& in)
{
    ViewRect a, b;
    // Each rectangle carries two opposite corners: a holds upper left and lower right, b lower
    // left and upper right. The output order is lower left, upper left, upper right, lower right.
    if (!pdfRectToScroll(page, &a, OLKRect{in.ul.y, in.ul.x, in.lr.y, in.lr.x})
        || !pdfRectToScroll(page, &b, OLKRect{in.ur.y, in.ll.x, in.ll.y, in.ur.x}))
        return 0;
    out[0] = {b.left, b.bottom};
    out[1] = {a.left, a.top};
    out[2] = {b.right, b.top};
    out[3] = {a.right, a.bottom};
    return 1;
}

int ViewGeometry::scrollPointToPdf(OLKPoint* out, ViewPoint in)
{
    int p = pageAtScrollPoint(in);
    if (p < 0)
        return -1;
    return scrollPointToPdfOnPage(p, out, in);
}

// The inverse of pdfRectToScroll. A point off the page is not rejected but extrapolated beyond the
// page's box; -1 means nothing was written.
int ViewGeometry::scrollPointToPdfOnPage(int page, OLKPoint* out, ViewPoint in)
{
    int p = resolvePage(page);
    if (!m_source || p < 0 || p >= pageCount())
        return -1;
    ViewRect R;
    computePageRect(p, &R);
    OLKRect B = getPageBox(p);
    double rw = double(R.right) - R.left, rh = double(R.bottom) - R.top;
    // A page that could not be loaded (or has no area) maps nowhere.
    if (rw == 0 || rh == 0 || !boxHasArea(B))
        return -1;
    out->x = float((double(in.x) - R.left) / rw * (double(B.right) - B.left) + B.left);
    out->y = float((1.0 - (double(in.y) - R.top) / rh) * (double(B.top) - B.bottom) + B.bottom);
    return p;
}

// The centre of the rectangle picks the page, so one spanning two pages is expressed wholly in the
// coordinates of one.
int ViewGeometry::scrollRectToPdf(OLKRect* out, const ViewRect& in)
{
    ViewPoint centre{int((int64_t(in.left) + in.right) / 2), int((int64_t(in.top) + in.bottom) / 2)};
    int p = pageAtScrollPoint(centre);
    OLKRect r = p < 0 ? OLKRect{0, 0, 0, 0} : scrollRectToPdfOnPage(p, in);
    if (out)
        *out = r;
    return p < 0 ? 0 : 1;
}

// Maps the lower left and upper right corners; if the page cannot be mapped, both stay zero and so
// does the result.
OLKRect ViewGeometry::scrollRectToPdfOnPage(int page, const ViewRect& in)
{
    OLKPoint a{0, 0}, b{0, 0};
    scrollPointToPdfOnPage(page, &a, {in.left, in.bottom});
    scrollPointToPdfOnPage(page, &b, {in.right, in.top});
    return OLKRect{b.y, a.x, a.y, b.x};
}

bool ViewGeometry::scrollRectIntoView(const ViewRect& rect)
{
    ViewRect c = scrollRectToClient(rect);
    int W = m_clientWidth, H = m_clientHeight;
    int dx = (c.left + c.right) / 2 - W / 2;
    int dy = (c.top + c.bottom) / 2 - H / 2;
    // An axis stays put while the rectangle's centre is inside the window. With a width of 1000, a
    // centre at 900 is 400 off and stays; one at 1200 scrolls by the full 700.
    if (std::abs(dx) < W / 2)
        dx = 0;
    if (std::abs(dy) < H / 2)
        dy = 0;
    if (dx == 0 && dy == 0)
        return false;
    OnScrollBy(dx, dy);
    return true;
}

// Unlike scrollRectIntoView it has no tolerance. True means a scroll was asked for, even if the
// limits absorbed it.
bool ViewGeometry::centreScrollRect(const ViewRect& rect)
{
    ViewRect c = scrollRectToClient(rect);
    int dx = (c.left + c.right) / 2 - m_clientWidth / 2;
    int dy = (c.top + c.bottom) / 2 - m_clientHeight / 2;
    if (dx == 0 && dy == 0)
        return false;
    OnScrollBy(dx, dy);
    return true;
}

// Rounds the resolution to thousandths of a dpi to remove float noise: 1.33333337 gives
// 96.0000024, which becomes 96. A value that rounds to zero falls back to the unrounded scale.
double viewDeviceScale(float zoom, double devicePixelRatio)
{
    double scale = double(zoom) * devicePixelRatio;
    double dpi = std::round(scale * 72.0 * 1000.0) / 1000.0;
    return dpi > 0 ? dpi / 72.0 : scale;
}
