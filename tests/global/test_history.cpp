// The navigation history: Back and Forward over copied view positions, the
// forward history dropped by a new position, the cap of 100 positions.
#include "global/core/diag.h"
#include "global/geometry/history.h"
#include "test_support.h"

#include <cstring>

namespace {

// There is one shared history at a time, so each test starts with olkHistoryCreate and TearDown
// frees what it leaves.
class HistoryTest : public GlobalTest
{
protected:
    void TearDown() override
    {
        olkHistoryFree();
        GlobalTest::TearDown();
    }
    // Builds a resolved position in which only the page varies, so the page number identifies an
    // entry in the checks.
    static ViewDest at(int page)
    {
        ViewDest d;
        viewDestClear(&d);
        d.kind = VIEWDEST_KIND_RESOLVED;
        d.fit = VIEWDEST_FIT_XYZ;
        d.page = page;
        d.rect = OLKRect {700, 10, 0, 600};
        d.zoom = 1.5f;
        return d;
    }
};

TEST_F(HistoryTest, BackForwardAndAPositionThatDropsTheForwardHistory)
{
    OLKHistoryEntry* anchor = olkHistoryCreate();
    ASSERT_NE(anchor, nullptr);
    // A second history is refused while the first exists.
    EXPECT_EQ(olkHistoryCreate(), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_CREATE_FAILED);
    // The anchor is the starting entry that the first position is added to; it has no position of
    // its own.
    EXPECT_EQ(olkHistoryGetPosition(anchor), nullptr);

    ViewDest a = at(1), b = at(2), c = at(3);
    OLKHistoryEntry* ea = olkHistoryAdd(anchor, &a);
    OLKHistoryEntry* eb = olkHistoryAdd(ea, &b);
    ASSERT_TRUE(ea && eb);
    EXPECT_EQ(olkHistoryCanGoBack(eb), 1);
    EXPECT_EQ(olkHistoryBack(eb), ea);
    EXPECT_EQ(olkHistoryGetCurrent(), ea);
    EXPECT_EQ(olkHistoryCanGoBack(ea), 0); // the anchor holds no position
    // Only the anchor lies behind A, so there is nowhere to go back to.
    EXPECT_EQ(olkHistoryBack(ea), nullptr);
    EXPECT_EQ(olkHistoryForward(ea), eb);

    // From A, a new position C replaces B.
    OLKHistoryEntry* ec = olkHistoryAdd(ea, &c);
    ASSERT_NE(ec, nullptr);
    // A and C are counted; B was dropped and the anchor does not count.
    EXPECT_EQ(olkHistoryGetCount(), 2);
    EXPECT_EQ(olkHistoryCanGoForward(ea), 1);
    EXPECT_EQ(olkHistoryForward(ea), ec);
    EXPECT_EQ(olkHistoryGetPosition(ec)->page, 3);
    EXPECT_EQ(olkHistoryCanGoForward(ec), 0);

    // A position needs an existing entry to follow.
    EXPECT_EQ(olkHistoryAdd(nullptr, &c), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_CREATE_FAILED);
}

TEST_F(HistoryTest, PositionsAreCopiedWithoutNameOrPageValue)
{
    OLKHistoryEntry* anchor = olkHistoryCreate();
    ViewDest a = at(7);
    std::strcpy(a.name, "chapter");
    // Any non-null pointer will do here, as the kept copy must hold null instead.
    a.pageValue = reinterpret_cast<const IPObj*>(&a);
    OLKHistoryEntry* e = olkHistoryAdd(anchor, &a);
    a.page = 8; // the caller's record changes later
    const ViewDest* kept = olkHistoryGetPosition(e);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->page, 7);
    EXPECT_EQ(kept->kind, VIEWDEST_KIND_RESOLVED);
    EXPECT_EQ(kept->fit, VIEWDEST_FIT_XYZ);
    EXPECT_FLOAT_EQ(kept->rect.left, 10);
    EXPECT_FLOAT_EQ(kept->zoom, 1.5f);
    EXPECT_STREQ(kept->name, "");
    EXPECT_EQ(kept->pageValue, nullptr);
}

TEST_F(HistoryTest, KeepsTheLatestHundredPositions)
{
    OLKHistoryEntry* current = olkHistoryCreate();
    // Pages 0 to 100 make 101 positions, one more than the cap, so page 0 falls out. The 100 left
    // are pages 1 to 100, and going from the last to the first takes 99 steps.
    for (int i = 0; i < 101; i++) {
        ViewDest d = at(i);
        current = olkHistoryAdd(current, &d);
        ASSERT_NE(current, nullptr);
    }
    EXPECT_EQ(olkHistoryGetCount(), OLK_HISTORY_MAX);
    OLKHistoryEntry* e = current;
    int steps = 0;
    while (olkHistoryCanGoBack(e)) {
        e = olkHistoryBack(e);
        steps++;
    }
    EXPECT_EQ(steps, 99);
    EXPECT_EQ(olkHistoryGetPosition(e)->page, 1); // the second one added
    // Freed and made again: a new history.
    olkHistoryFree();
    EXPECT_EQ(olkHistoryGetCurrent(), nullptr);
    EXPECT_NE(olkHistoryCreate(), nullptr);
}

} // namespace
