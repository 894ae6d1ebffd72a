// The object selection: membership, toggling, picking, rectangles, select-all,
// what may be picked, and the cycle through stacked objects.
#include "test_select_support.h"

#include "ipdocinfo.h"
#include "ipdocprivate.h"

#include <chrono>

namespace {

using namespace selecttest;

// Builds small pages from content streams and drives the document's selection on them: toggling,
// adding, picking by point, gathering by rectangle and taking everything. Page order is paint
// order, so a later element of top(page) lies above an earlier one, and the tests name their
// objects by index in that list. Flags on the objects and settings of the document then decide
// what is accepted. Outcomes are read mainly from the selection's count and from two different
// questions: being an entry, and being contained, which also holds for a member of a selected
// group.
class SelectionTest : public SelectTest
{
};

TEST_F(SelectionTest, TogglingTwiceEmptiesTheSelection)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    IPVis* rect = top(page)[0];
    // Starts at -1 so that the 0 expected after the first toggle proves the call wrote it: 0 means
    // added, 1 means taken out.
    int removed = -1;
    EXPECT_EQ(ipSelectToggle(sel(), rect, page, &removed, 0), 0);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
    EXPECT_EQ(sel()->pageNum, 0);
    EXPECT_EQ(ipSelectToggle(sel(), rect, page, &removed, 0), 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(ipSelectGetCount(sel()), 0);
    // The slot array must shrink too, not just the count, which is checked separately.
    EXPECT_EQ(sel()->objectsLength, 0);
    // Adding twice lists once.
    ipSelectAdd(sel(), page, rect);
    ipSelectAdd(sel(), page, rect);
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
}

TEST_F(SelectionTest, AnObjectInsideASelectGroupSelectsTheGroup)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    // The object leaves the page's list and loses its link to the next sibling before it becomes
    // the group's first child, so that the group starts with this one object.
    ipPageRemoveVis(page, v[0]);
    v[0]->next = nullptr;
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, v[0], nullptr);
    ASSERT_NE(g, nullptr);
    ipPageInsertVisBefore(page, g, v[1]);
    int removed = -1;
    ipSelectToggle(sel(), v[0], page, &removed, 0);
    EXPECT_TRUE(ipSelectIsEntry(sel(), g));
    EXPECT_TRUE(ipSelectContains(sel(), v[0]));
    EXPECT_FALSE(ipSelectIsEntry(sel(), v[0]));
    // The object is no entry, so toggling it again adds the group again: it stays.
    ipSelectToggle(sel(), v[0], page, &removed, 0);
    EXPECT_EQ(removed, 0);
    EXPECT_TRUE(ipSelectIsEntry(sel(), g));
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
}

TEST_F(SelectionTest, RefusedObjectsAreNeitherPickedNorToggled)
{
    // The extra path ends in n, neither filled nor stroked, yet it still becomes a fourth object
    // on the page.
    IPPage* page = read(threeObjects() + std::string("0 0 m 5 5 l n\n"));
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    ASSERT_EQ(v.size(), 4u);
    struct Case {
        const char* name;
        std::function<void(IPVis*)> make;
        std::function<void(IPVis*)> undo;
    } cases[] = {
        {"locked", [](IPVis* o) { o->locked = 1; }, [](IPVis* o) { o->locked = 0; }},
        {"hidden", [](IPVis* o) { o->hidden = 1; }, [](IPVis* o) { o->hidden = 0; }},
        {"guide while guides are hidden", [](IPVis* o) { static_cast<IPVisPath*>(o)->guideFlags = IP_GUIDE_USER; },
            [](IPVis* o) { static_cast<IPVisPath*>(o)->guideFlags = 0; }},
    };
    ipDocSetShowGuides(document, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(v[1]);
        EXPECT_FALSE(ipSelectIsPickable(page, v[1]));
        int removed = -1;
        EXPECT_EQ(ipSelectToggle(sel(), v[1], page, &removed, 0), 0);
        // The toggle returns 0 even when it refuses, so the count has to tell. A hidden object is
        // not pickable but the toggle still takes it; the other two cases leave the selection
        // empty.
        EXPECT_EQ(ipSelectGetCount(sel()) > 0, std::string(c.name) == "hidden");
        ipSelectClear(sel());
        c.undo(v[1]);
        EXPECT_TRUE(ipSelectIsPickable(page, v[1]));
    }
    // A path painted with nothing is selectable but not pickable.
    EXPECT_TRUE(ipVisIsSelectable(v[3]));
    EXPECT_FALSE(ipSelectIsPickable(page, v[3]));
    // An image while OCR correction is on.
    auto* image = static_cast<IPVisImage*>(ipVisCreate(page->arena, IP_VIS_IMAGE, nullptr));
    EXPECT_TRUE(ipSelectIsPickable(page, image));
    int mode = 1;
    ipDocSetOcrCorrection(document, &mode);
    EXPECT_FALSE(ipSelectIsPickable(page, image));
    ipDocSetOcrCorrection(document, nullptr);
}

TEST_F(SelectionTest, PickingTakesTheTopmostHitAndHitTestTogglesNothing)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    // The first point lies in both the rectangle (10 10 to 110 60) and the square above it, the
    // second in the rectangle alone, the third in no object.
    OLKPoint overlap {60, 40}, below {20, 20}, nowhere {300, 300};
    EXPECT_EQ(ipPageHitTest(page, &overlap, 0), v[1]);
    EXPECT_EQ(ipPageHitTest(page, &below, 0), v[0]);
    EXPECT_EQ(ipPageHitTest(page, &nowhere, 0), nullptr);
    EXPECT_EQ(ipSelectGetCount(sel()), 0);
    int removed = -1;
    EXPECT_EQ(ipSelectPick(sel(), page, &overlap, &removed, 0), 0);
    EXPECT_TRUE(ipSelectIsEntry(sel(), v[1]));
    // Locked objects are found by the pick and refused by its toggle.
    v[0]->locked = 1;
    EXPECT_EQ(ipPageHitTest(page, &below, 0), nullptr);
    ipSelectPick(sel(), page, &below, &removed, 0);
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
    // The cycle below the square at the overlap reaches the rectangle once unlocked.
    v[0]->locked = 0;
    // The search goes down from the given object and wraps round to the top, so from the rectangle
    // it comes back to the square.
    EXPECT_EQ(ipSelectFindPrevAt(page, v[1], &overlap), v[0]);
    EXPECT_EQ(ipSelectFindPrevAt(page, v[0], &overlap), v[1]);
}

TEST_F(SelectionTest, FindPrevAtEndsAfterOneRoundWhenItsStartHasGone)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    // With its start off the page's list, the search can never meet that object again to know it
    // has come full circle, so it has to stop by itself.
    ipPageRemoveVis(page, v[1]);
    OLKPoint nothing {500, 500}, below {20, 20};
    EXPECT_EQ(ipSelectFindPrevAt(page, v[1], &nothing), nullptr);
    EXPECT_EQ(ipSelectFindPrevAt(page, v[1], &below), v[0]);
}

TEST_F(SelectionTest, RectanglesKeepPathsOverGuidesAndAGuideAlone)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    ipDocSetShowGuides(document, 1);
    path(v[2])->guideFlags = IP_GUIDE_USER | IP_GUIDE_HORIZONTAL;
    // The rectangle reversed: it is normalised first.
    OLKRect both {0, 300, 220, 0};
    EXPECT_EQ(ipSelectObjectsInRect(sel(), page, &both), 0);
    EXPECT_EQ(ipSelectGetCount(sel()), 2);
    EXPECT_FALSE(ipSelectIsEntry(sel(), v[2]));
    ipSelectClear(sel());
    // Left 210 and right 190 are swapped here, and the area holds only the guide. With no ordinary
    // path to prefer, the guide is kept.
    OLKRect guideOnly {210, 0, 190, 300};
    EXPECT_EQ(ipSelectObjectsInRect(sel(), page, &guideOnly), 0);
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
    EXPECT_TRUE(ipSelectIsEntry(sel(), v[2]));
    ipDocSetShowGuides(document, 0);
}

TEST_F(SelectionTest, SelectAllTakesWhatIsDrawnAndScalesLinearly)
{
    std::string content;
    const int n = 20000;
    // Unit squares in 500 columns and 40 rows: number 19999 sits at 499 39 and reaches 500 40.
    for (int i = 0; i < n; i++)
        content += std::to_string(i % 500) + " " + std::to_string(i / 500) + " 1 1 re f\n";
    IPPage* page = read(content);
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    v[0]->locked = 1;
    v[1]->hidden = 1;
    v[2]->noDraw = 1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ipSelectAll(sel(), page), 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(ipSelectGetCount(sel()), n - 3);
    EXPECT_FALSE(ipSelectContains(sel(), v[0]));
    EXPECT_TRUE(ipSelectContains(sel(), v[n - 1]));
    // A scan per addition would take minutes here.
    EXPECT_LT(seconds, 10.0);
    OLKRect area;
    ASSERT_NE(ipSelectGetRefreshRect(sel(), page, &area), nullptr);
    // The three left out are at 0 0, 1 0 and 2 0. Square 3 still touches the bottom edge and
    // square 500 the left one, so the box covers the whole grid.
    EXPECT_EQ(box(area), "0 0 500 40");
}

} // namespace
