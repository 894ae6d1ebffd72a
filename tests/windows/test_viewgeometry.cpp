// The page column's layout, zoom and coordinate mapping, driven with fake page
// boxes (no window, no document).
#include "windows/source/solo/viewgeometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// Takes the edges in the PDF order left, bottom, right, top and reorders them for OLKRect, whose
// fields start with top. PDF y grows upwards, so top is the larger value.
OLKRect box(float left, float bottom, float right, float top)
{
    return OLKRect{top, left, bottom, right};
}

// Stands in for a document: the tests set the page boxes, the pages that refuse to load and the
// content box directly, and the geometry reads them through the ViewPageSource calls.
struct FakePages : ViewPageSource {
    std::vector<OLKRect> boxes;
    std::vector<int> unloadable; // pages whose load fails
    OLKRect content{0, 0, 0, 0};
    int pageCount() override { return int(boxes.size()); }
    bool rotatedPageBox(int page, OLKRect* out) override
    {
        // A page listed as unloadable returns false before out is written, so the caller's
        // rectangle keeps its old value.
        for (int u : unloadable)
            if (u == page)
                return false;
        *out = boxes[size_t(page)];
        return true;
    }
    // The page index is ignored: all pages report the same content box, and the call succeeds even
    // while that box is empty, which is how a blank page is played.
    bool visibleContentBox(int, OLKRect* out) override
    {
        *out = content;
        return true;
    }
};

// A geometry over the pages at zoom 1 in a window of the given size, on page 0.
struct Column {
    // The pages are declared before the geometry, so they outlive it: members are destroyed in
    // reverse order. The geometry keeps a pointer to pages and a callback holding this, so a
    // Column must stay where it was built and not be copied or moved.
    FakePages pages;
    ViewGeometry g;
    int history = 0;
    Column(std::vector<OLKRect> boxes, int width, int height, float zoom = 1.0f)
    {
        pages.boxes = std::move(boxes);
        g.setSource(&pages);
        g.setClientSize(width, height);
        g.recordHistory = [this] { history++; };
        g.setCurrentPage(0);
        g.setZoom(zoom, ViewGeometry::ZoomFree, nullptr, false);
        g.updateScrollSizes();
        // Whatever the setup calls recorded is wiped, so a test counts only its own history
        // entries.
        history = 0;
    }
    ViewRect rect(int page)
    {
        // The rectangle starts zeroed because the check below does not stop the test; a failed
        // layout then gives zeros, not random numbers.
        ViewRect r{};
        EXPECT_TRUE(g.computePageRect(page, &r)) << "page " << page;
        return r;
    }
};

const OLKRect kLetter = box(0, 0, 612, 792);

} // namespace

TEST(ViewGeometry, PagesAreCentredOrAlignedOnTheWidestWithGapsAndMargins)
{
    // In an 801 pixel window a 400 wide page starts at (801 - 400) / 2 = 200, rounded down. In the
    // 500 pixel window the 800 wide page starts at the 15 pixel margin and the 600 wide one lines
    // up with it, while the 300 wide page fits and is centred at 100. Downwards the pages follow
    // with gaps of 30: 115 + 30 = 145, then 345 + 30 = 375.
    struct Case {
        const char* name;
        std::vector<OLKRect> boxes;
        int window;
        std::vector<ViewRect> expected;
    } cases[] = {
        {"narrow page centred with integer halves", {box(0, 0, 400, 500)}, 801, {{200, 15, 600, 515}}},
        {"origin of the box does not move the page", {box(-50, 100, 350, 600)}, 801, {{200, 15, 600, 515}}},
        {"mixed widths: wide pages align on the widest, narrow ones stay centred",
            {box(0, 0, 300, 100), box(0, 0, 800, 200), box(0, 0, 600, 50)}, 500,
            {{100, 15, 400, 115}, {15, 145, 815, 345}, {115, 375, 715, 425}}},
        {"page as wide as the window counts as wide", {box(0, 0, 500, 100), box(0, 0, 200, 100)}, 500,
            {{15, 15, 515, 115}, {150, 145, 350, 245}}},
    };
    for (auto& c : cases) {
        Column col(c.boxes, c.window, 400);
        for (size_t i = 0; i < c.expected.size(); i++) {
            ViewRect r = col.rect(int(i));
            const ViewRect& e = c.expected[i];
            EXPECT_TRUE(r.left == e.left && r.top == e.top && r.right == e.right && r.bottom == e.bottom)
                << c.name << " page " << i << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

TEST(ViewGeometry, ScrollExtentHalvesWhatFitsAndStepsFollowTheWindow)
{
    // Two Letter pages at zoom 0.5: 306 wide, column 15 + 396 + 30 + 396 = 837.
    Column col({kLetter, kLetter}, 801, 600, 0.5f);
    // Margins and gaps are in pixels and do not shrink with the zoom: 306 is half of 612, but the
    // 15 on each side stays whole.
    EXPECT_EQ(col.g.contentWidth(), 306 + 30);
    EXPECT_EQ(col.g.contentHeight(), 837 + 15);
    EXPECT_EQ(col.g.totalWidth(), 336 / 2) << "a width that fits shows no bar";
    EXPECT_EQ(col.g.totalHeight(), 852);
    EXPECT_EQ(col.g.maxScrollX(), 0);
    // The scroll limit is the content less the window: 852 - 600 = 252.
    EXPECT_EQ(col.g.maxScrollY(), 252);
    EXPECT_EQ(col.g.pageStep().y, 400);
    EXPECT_EQ(col.g.lineStep().x, 80);
    EXPECT_EQ(col.g.lineStep().y, 40);
    // Code 7 goes to the end at 252. Code 0 with 2 goes back two line steps of 40, to 172. Code 4
    // is not handled and returns false.
    col.g.scrollByCode(7, 1);
    EXPECT_EQ(col.g.GetScrollPosition().y, 252);
    col.g.scrollByCode(0, 2);
    EXPECT_EQ(col.g.GetScrollPosition().y, 172);
    EXPECT_FALSE(col.g.scrollByCode(4, 1));
}

TEST(ViewGeometry, PointsPickThePageUnderThemOrTheNearer)
{
    // Pages 100 high: page 0 at 15-115, page 1 at 145-245, page 2 at 275-375.
    Column col({box(0, 0, 100, 100), box(0, 0, 100, 100), box(0, 0, 100, 100)}, 300, 200);
    // A point in a gap goes to the page whose edge is closer. The gap from 115 to 145 has its
    // middle at 130, so 131 is the first point of page 1; in the next gap 260 still belongs to
    // page 1 and 261 to page 2. Points above the column or past its end take the first or last
    // page.
    struct {
        int y;
        int page;
    } cases[] = {{0, 0}, {14, 0}, {15, 0}, {115, 0}, {125, 0}, {129, 0}, {130, 0} /* tie: upper */, {131, 1},
        {145, 1}, {260, 1}, {261, 2}, {5000, 2}};
    for (auto c : cases)
        EXPECT_EQ(col.g.pageAtScrollPoint({50, c.y}), c.page) << "y " << c.y;
    // A rectangle centred in the top margin maps onto page 0.
    OLKRect r;
    EXPECT_EQ(col.g.scrollRectToPdf(&r, {40, 0, 60, 10}), 1);
    // The mapping is not cut off at the page: scroll y 0 lies 15 pixels above the page's top edge,
    // so at zoom 1 the result is about 115 on a page 100 high.
    EXPECT_GT(r.top, 100.0f) << "above the page's top";
}

TEST(ViewGeometry, SetZoomClampsAndSkipsWhatIsInForce)
{
    // The limits are 0.0833 and 32. NAN needs its own row because every ordered comparison with it
    // is false, so a plain pair of limit checks would let it through; it must end at the lower
    // limit.
    struct {
        float asked;
        float got;
    } cases[] = {{100, 32}, {0, 0.0833f}, {-1, 0.0833f}, {1.5f, 1.5f}, {32, 32}, {NAN, 0.0833f}};
    for (auto c : cases) {
        Column col({kLetter}, 800, 600);
        col.g.setZoom(c.asked, ViewGeometry::ZoomFree, nullptr, true);
        EXPECT_FLOAT_EQ(col.g.getZoom(), c.got) << "asked " << c.asked;
    }
    Column col({kLetter, box(0, 0, 400, 792)}, 800, 600);
    col.g.setZoom(1.5f, ViewGeometry::ZoomFree, nullptr, true);
    // A difference of 0.0002 counts as the same zoom. Without that tolerance, rounding in a
    // repeated request would fill the history with equal entries.
    col.g.setZoom(1.5002f, ViewGeometry::ZoomFree, nullptr, true);
    EXPECT_EQ(col.history, 1) << "the same zoom again records no history";
    col.g.setZoom(1, ViewGeometry::ZoomFitWidth, nullptr, true);
    // The fit modes work out their own factor and ignore the 1 that is passed: 800 / 612 * 0.95 is
    // about 1.242.
    EXPECT_FLOAT_EQ(col.g.getZoom(), 800.0f / 612 * 0.95f);
    col.g.setZoom(1, ViewGeometry::ZoomFitWidth, nullptr, true);
    EXPECT_EQ(col.history, 2) << "fit width again on a page of the same width does nothing";
    // Going to a page of another width keeps the mode but makes its factor stale, so the same
    // request must now be carried out: 800 / 400 * 0.95 = 1.9.
    col.g.goToPage(1, false);
    col.g.setZoom(1, ViewGeometry::ZoomFitWidth, nullptr, true);
    EXPECT_FLOAT_EQ(col.g.getZoom(), 800.0f / 400 * 0.95f) << "another width recomputes";
    EXPECT_EQ(col.g.getZoomMode(), ViewGeometry::ZoomFitWidth);
}

TEST(ViewGeometry, FitsAndStepsStopShortOfTheLimits)
{
    Column col({kLetter, box(0, 0, 792, 612)}, 800, 600);
    col.g.setZoom(1, ViewGeometry::ZoomFitPage, nullptr, false);
    EXPECT_FLOAT_EQ(col.g.getZoom(), 600.0f / 792 * 0.95f) << "a tall page fits by height";
    col.g.goToPage(1, false);
    col.g.setZoom(1, ViewGeometry::ZoomFitPage, nullptr, false);
    // At full width the factor would be 800 / 792, about 1.01, which makes the page 618 pixels
    // high in a 600 pixel window. The height therefore decides.
    EXPECT_FLOAT_EQ(col.g.getZoom(), 600.0f / 612 * 0.95f) << "a landscape page too high at full width fits by height";
    col.g.setDpi(96);
    col.g.setZoom(1, ViewGeometry::ZoomActual, nullptr, false);
    EXPECT_FLOAT_EQ(col.g.getZoom(), 96.0f / 72);
    // The displayed zoom is relative to the screen: 96 / 72 is the inner factor at 96 dpi, and the
    // user sees that as 100 percent.
    EXPECT_FLOAT_EQ(col.g.getDisplayZoom(), 1.0f);

    col.g.setZoom(21.4f, ViewGeometry::ZoomFree, nullptr, false);
    // A step multiplies or divides by 1.5 and is refused whole when it would pass a limit, not
    // shortened to reach it: 21.4 * 1.5 = 32.1 is above 32, and 0.12 / 1.5 = 0.08 is below 0.0833.
    // Upwards, 0.12 becomes 0.18.
    EXPECT_FALSE(col.g.zoomIn(nullptr));
    EXPECT_FLOAT_EQ(col.g.getZoom(), 21.4f);
    col.g.setZoom(0.12f, ViewGeometry::ZoomFree, nullptr, false);
    EXPECT_FALSE(col.g.zoomOut(nullptr));
    EXPECT_FLOAT_EQ(col.g.getZoom(), 0.12f);
    EXPECT_TRUE(col.g.zoomIn(nullptr));
    EXPECT_FLOAT_EQ(col.g.getZoom(), 0.18f);

    col.g.zoomToScrollRect({100, 100, 102, 300});
    EXPECT_FLOAT_EQ(col.g.getZoom(), 0.18f) << "a 2 by 200 rectangle is ignored";

    // Fit visible on a blank page keeps the fit-page factor, with mode 4.
    col.g.setZoom(1, ViewGeometry::ZoomFitVisible, nullptr, false);
    EXPECT_FLOAT_EQ(col.g.getZoom(), 600.0f / 612 * 0.95f);
    EXPECT_EQ(col.g.getZoomMode(), ViewGeometry::ZoomFitVisible);
    col.pages.content = box(100, 100, 300, 200);
    // The free zoom in between takes the fit out of force, so the next request has to compute
    // again and reads the new content box.
    col.g.setZoom(2, ViewGeometry::ZoomFree, nullptr, false);
    col.g.setZoom(1, ViewGeometry::ZoomFitVisible, nullptr, false);
    // The content is 200 wide and 100 high; with 10 on each side it is 220 by 120. The width
    // allows 800 / 220, about 3.64, and the height 600 / 120 = 5, so the width decides.
    EXPECT_NEAR(col.g.getZoom(), 800.0f / 220, 0.05f) << "the content and its margin fill the window";
}

// A fit shows the current page from its top, wherever in the page (or past
// it, the window's centre on the next page) the window stood before.
TEST(ViewGeometry, AFitShowsTheCurrentPageFromItsTop)
{
    struct Case {
        int mode;
        int page;
        float zoomBefore;
        double at; // where the window's top stood: a share of the page's height
    } cases[] = {
        {ViewGeometry::ZoomFitWidth, 4, 1.0f, 0.5},
        {ViewGeometry::ZoomFitWidth, 4, 1.0f, 0.9}, // the centre on page 5
        {ViewGeometry::ZoomFitWidth, 4, 3.0f, 0.3},
        {ViewGeometry::ZoomFitWidth, 4, 0.3f, -0.5}, // the page's top low in the window
        {ViewGeometry::ZoomFitWidth, 9, 1.0f, 0.6}, // the last page: the scroll stops at the end
        {ViewGeometry::ZoomFitPage, 4, 1.0f, 0.5},
        {ViewGeometry::ZoomFitPage, 4, 3.0f, 0.9},
        {ViewGeometry::ZoomFitPage, 0, 2.0f, 0.7},
        {ViewGeometry::ZoomFitVisible, 4, 2.0f, 0.5}, // a blank page fits as a page
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " page " + std::to_string(c.page) + " from zoom "
            + std::to_string(c.zoomBefore) + " at " + std::to_string(c.at));
        Column col(std::vector<OLKRect>(10, kLetter), 800, 600, c.zoomBefore);
        col.g.goToPage(c.page, false);
        ViewRect before = col.rect(c.page);
        // This scroll moves the window but is not meant to change the current page. With at 0.9 on
        // a Letter page at zoom 1 about 79 pixels of the page remain, so the window's centre, 300
        // pixels down, is already on the next page, and the fit must still choose c.page.
        col.g.scrollToPosition(0, int(before.top + c.at * (before.bottom - before.top)));
        col.g.setZoom(1, c.mode, nullptr, false);
        EXPECT_EQ(col.g.getCurrentPageNum(), c.page);
        ViewRect r = col.rect(c.page);
        int top = col.g.GetScrollPosition().y;
        EXPECT_GE(r.top, top) << "the page's top is in the window";
        EXPECT_LT(r.top, top + 600) << "the page's top is in the window";
        EXPECT_LE(r.top - top, ViewGeometry::kTopMargin) << "at the window's top";
        // Fit width is left out because its page is taller than the window: 792 * 1.242 is about
        // 983 pixels against 600.
        if (c.mode != ViewGeometry::ZoomFitWidth) {
            EXPECT_LE(r.bottom, top + 600) << "the whole page shows";
        }
    }
    // A fit about a point keeps the point where it was.
    Column col(std::vector<OLKRect>(10, kLetter), 800, 600);
    col.g.goToPage(4, false);
    ViewRect r = col.rect(4);
    ViewPoint point {400, (r.top + r.bottom) / 2};
    // The point is placed 300 pixels below the window's top, and its PDF position is noted before
    // the zoom. Mapped back afterwards, it must again be 300 pixels down, give or take one for
    // rounding.
    col.g.scrollToPosition(0, point.y - 300);
    OLKPoint pdf {};
    ASSERT_EQ(col.g.scrollPointToPdf(&pdf, point), 4);
    col.g.setZoom(1, ViewGeometry::ZoomFitWidth, &point, false);
    ViewPoint back {};
    ASSERT_TRUE(col.g.pdfPointToScroll(4, &back, pdf));
    EXPECT_NEAR(back.y - col.g.GetScrollPosition().y, 300, 1);
}

TEST(ViewGeometry, ScrollToPdfAndBackLandsWithinOnePixelOnEveryRotation)
{
    // Rotated crop boxes as the document layer gives them for 0, 90, 180, 270.
    std::vector<OLKRect> boxes{box(0, 0, 612, 792), box(0, -612, 792, 0), box(-612, -792, 0, 0), box(-792, 0, 0, 612)};
    for (float zoom : {0.37f, 1.0f, 3.3f}) {
        Column col(boxes, 700, 500, zoom);
        for (int page = 0; page < 4; page++) {
            ViewRect r = col.rect(page);
            // The three points are the first corner, one inside, and the last pixel within the
            // page, since right and bottom lie just past it.
            for (ViewPoint p : {ViewPoint{r.left, r.top}, ViewPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 3},
                     ViewPoint{r.right - 1, r.bottom - 1}}) {
                OLKPoint pdf;
                ASSERT_EQ(col.g.scrollPointToPdfOnPage(page, &pdf, p), page);
                ViewPoint back;
                ASSERT_EQ(col.g.pdfPointToScroll(page, &back, pdf), 1);
                EXPECT_LE(std::abs(back.x - p.x), 1) << "zoom " << zoom << " page " << page;
                EXPECT_LE(std::abs(back.y - p.y), 1) << "zoom " << zoom << " page " << page;
            }
            // The page box maps onto the page rectangle.
            ViewRect m;
            ASSERT_EQ(col.g.pdfRectToScroll(page, &m, boxes[size_t(page)]), 1);
            // The four edge errors are added up, so the limit of 4 allows about one pixel of
            // rounding for each edge.
            EXPECT_LE(std::abs(m.left - r.left) + std::abs(m.top - r.top) + std::abs(m.right - r.right)
                    + std::abs(m.bottom - r.bottom),
                4)
                << "page " << page;
        }
    }
    // A quad maps each corner as a point does.
    Column col(boxes, 700, 500);
    // The corners run lower left, upper left, upper right, lower right, and the result keeps that
    // order: corners[0] matches q.ll, and corners[1], higher on the page, has the smaller screen
    // y.
    OLKQuad q{{10, 20}, {10, 60}, {90, 60}, {90, 20}};
    ViewPoint corners[4];
    ASSERT_EQ(col.g.pdfQuadToScroll(0, corners, q), 1);
    ViewPoint ll;
    col.g.pdfPointToScroll(0, &ll, q.ll);
    EXPECT_TRUE(corners[0].x == ll.x && corners[0].y == ll.y);
    EXPECT_LT(corners[1].y, corners[0].y) << "y grows downwards on screen";
}

TEST(ViewGeometry, CurrentPageFollowsTheCentreAtHighZoom)
{
    // At zoom 32 a Letter page is 25344 px high: page 0's centre lies more
    // than 10000 px from the window's centre once page 5 is shown.
    Column col(std::vector<OLKRect>(8, kLetter), 900, 700, 32);
    for (int page : {0, 5, 7}) {
        col.g.goToPage(page, false);
        EXPECT_EQ(col.g.findPageNearestCentre(), page) << "page " << page;
    }
    EXPECT_EQ(col.g.getCurrentPageNum(), 7);
    col.g.goToPage(8, true);
    // Eight pages have the indices 0 to 7, so 8 is the first one out of range; the call must leave
    // both the page and the history as they were.
    EXPECT_EQ(col.g.getCurrentPageNum(), 7) << "an index equal to the count does nothing";
    EXPECT_EQ(col.history, 0);
}

TEST(ViewGeometry, AnUnloadablePageIsAnEmptyEntryThatMapsNowhere)
{
    Column col({kLetter, kLetter, kLetter}, 800, 600);
    col.pages.unloadable = {1};
    // The constructor has already laid the column out with all pages loadable. Without dropping
    // that layout, the failure set above would not be noticed.
    col.g.freeLayout();
    ViewRect r1 = col.rect(1), r2 = col.rect(2);
    EXPECT_EQ(r1.bottom, r1.top);
    // The empty page still takes up a gap of 30, so the pages after it keep their indices and stay
    // in order.
    EXPECT_EQ(r2.top, r1.top + 30);
    ViewRect out{7, 7, 7, 7};
    EXPECT_EQ(col.g.pdfRectToScroll(1, &out, kLetter), 0);
    EXPECT_EQ(out.left, 7) << "out untouched";
    OLKPoint p{0, 0};
    EXPECT_EQ(col.g.scrollPointToPdfOnPage(1, &p, {r1.left, r1.top}), -1);
    // Zooming about a point on it, and fitting to it, stay finite.
    col.g.goToPage(1, false);
    // An empty page has no width to divide by, so a fit that did not guard against it would give
    // an infinite zoom, which would then spread to the layout and later zooms.
    col.g.setZoom(1, ViewGeometry::ZoomFitWidth, nullptr, false);
    col.g.setZoom(2, ViewGeometry::ZoomFree, nullptr, false);
    EXPECT_TRUE(std::isfinite(col.g.getZoom()));
}

TEST(ViewGeometry, AColumnPastTheIntRangeLowersTheZoomLimit)
{
    // 20000 pages 14400 pt high: 9.2e9 px at zoom 32.
    Column col(std::vector<OLKRect>(20000, box(0, 0, 14400, 14400)), 1000, 800);
    col.g.setZoom(32, ViewGeometry::ZoomFree, nullptr, false);
    float z = col.g.getZoom();
    // The pages alone are 2.88e8 points high, and INT_MAX divided by that is about 7.46; the fixed
    // gaps take a little more. The zoom therefore ends between 7 and 32, and the check against
    // half of INT_MAX makes sure it was not lowered further than needed.
    EXPECT_LT(z, 32.0f);
    EXPECT_GT(z, 7.0f);
    EXPECT_LE(col.g.contentHeight(), int64_t(INT_MAX));
    EXPECT_GT(col.g.contentHeight(), int64_t(INT_MAX) / 2);
    EXPECT_FALSE(col.g.zoomIn(nullptr));
    col.g.lastPage();
    ViewRect r = col.rect(19999);
    EXPECT_GT(r.bottom, r.top);
    EXPECT_EQ(col.g.findPageNearestCentre(), 19999);
    OLKPoint pdf;
    ViewPoint p{r.left + 5, r.bottom - 5}, back;
    ASSERT_EQ(col.g.scrollPointToPdfOnPage(19999, &pdf, p), 19999);
    col.g.pdfPointToScroll(19999, &back, pdf);
    EXPECT_LE(std::abs(back.y - p.y), 1) << "doubles keep the far end of the column exact";
}

TEST(ViewGeometry, ResizingInFitWidthKeepsTheRelativePosition)
{
    Column col(std::vector<OLKRect>(4, kLetter), 800, 600);
    col.g.setZoom(1, ViewGeometry::ZoomFitWidth, nullptr, false);
    col.g.scrollToPosition(0, col.g.maxScrollY() / 2);
    // The position is compared as a share of the content height, because the zoom halves with the
    // window. The gaps and margins stay the same size in pixels, so the two shares agree closely
    // but not exactly.
    double before = double(col.g.GetScrollPosition().y) / double(col.g.contentHeight());
    col.g.OnSize(400, 600, true);
    EXPECT_FLOAT_EQ(col.g.getZoom(), 400.0f / 612 * 0.95f);
    double after = double(col.g.GetScrollPosition().y) / double(col.g.contentHeight());
    EXPECT_NEAR(after, before, 0.002);
    // Scrolling a rectangle into view moves only along an axis it is out on.
    ViewRect r = col.rect(3);
    // The first call has to scroll and returns true; the second finds the same rectangle in view
    // and returns false.
    EXPECT_TRUE(col.g.scrollRectIntoView({r.left, r.top, r.left + 10, r.top + 10}));
    EXPECT_FALSE(col.g.scrollRectIntoView({r.left, r.top, r.left + 10, r.top + 10}));
}

// Actual size on a 96-dpi screen is 96/72 exactly, as an export at 96 dpi
// draws; other zooms move by less than a thousandth of a dot per inch.
TEST(ViewGeometry, DeviceScaleIsTheZoomToAThousandthOfADotPerInch)
{
    // A float cannot hold 96 / 72 exactly, so multiplying alone would miss the exact double.
    // Rounding the dots per inch to a thousandth brings about 96.000002 back to 96, and that makes
    // the strict comparison hold.
    EXPECT_EQ(viewDeviceScale(float(96.0 / 72.0), 1.0), 96.0 / 72.0);
    EXPECT_EQ(viewDeviceScale(float(96.0 / 72.0), 2.0), 192.0 / 72.0);
    EXPECT_EQ(viewDeviceScale(0.5f, 1.25), 0.625);
    // Rounding to a thousandth is off by at most 0.0005 dots per inch, which is 0.0005 / 72 as a
    // scale. The bound is not multiplied by 1.5, so the rounding has to come after the screen's
    // ratio is applied.
    for (float zoom : {0.12f, 0.7071f, 1.0f, 3.3333333f, 21.4f, 32.0f})
        EXPECT_NEAR(viewDeviceScale(zoom, 1.5), double(zoom) * 1.5, 0.0005 / 72) << zoom;
}
