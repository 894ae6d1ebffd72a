// Affine transforms of page objects (paths, text, images, groups), the
// refusals that leave an object whole, and the two stacking steps.
#include "test_select_support.h"

#include "ipimage.h"
#include "ipsettings.h"

#include <cmath>

namespace {

using namespace selecttest;

class TransformTest : public SelectTest
{
};

TEST_F(TransformTest, TranslationMovesPointsAndBoxAndKeepsTheWidth)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    ASSERT_EQ(v.size(), 3u);
    IPMatrix t {1, 0, 0, 1, 5, -3};
    float width = path(v[2])->lineWidth;
    OLKRect before = v[2]->bbox;
    EXPECT_EQ(ipVisObjTransform(page, v[2], 1.0f, &t), 0);
    EXPECT_EQ(points(v[2]), "15,197 205,197");
    EXPECT_FLOAT_EQ(v[2]->bbox.left, before.left + 5);
    EXPECT_FLOAT_EQ(v[2]->bbox.top, before.top - 3);
    EXPECT_EQ(path(v[2])->lineWidth, width);
    // A rectangle segment turned by 90 degrees becomes a four-sided subpath.
    IPMatrix r {0, 1, -1, 0, 0, 0};
    EXPECT_EQ(ipVisObjTransform(page, v[0], 1.0f, &r), 0);
    EXPECT_EQ(box(v[0]->bbox), "-60 10 -10 110");
    EXPECT_GT(page->editCount, 0);
}

TEST_F(TransformTest, LineWidthScalesOnlyWhenTheSettingAsks)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    IPVis* line = top(page)[2];
    IPMatrix s {2, 0, 0, 2, 0, 0};
    int setting = ipGetScaleLineWidth();
    ipSetScaleLineWidth(1);
    EXPECT_EQ(ipVisObjTransform(page, line, -2.0f, &s), 0);
    EXPECT_FLOAT_EQ(path(line)->lineWidth, 4.0f);
    EXPECT_FLOAT_EQ(path(line)->baseLineWidth, 2.0f);
    ipSetScaleLineWidth(0);
    EXPECT_EQ(ipVisObjTransform(page, line, 2.0f, &s), 0);
    EXPECT_FLOAT_EQ(path(line)->lineWidth, 4.0f);
    ipSetScaleLineWidth(setting);
}

TEST_F(TransformTest, TextScaleGoesToSizeAndHorizontalScaling)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    struct Case {
        float sx, sy;
        float size;
        int32_t horizScale;
    } cases[] = {{2, 1, 10, 200}, {1, 2, 20, 50}, {3, 3, 30, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + " " + std::to_string(c.sy));
        auto* t = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, nullptr));
        t->textMatrix = {10, 0, 0, 10, 100, 100};
        t->fontSize = 10;
        t->horizScale = 100;
        t->quad = {{100, 100}, {100, 110}, {150, 110}, {150, 100}};
        t->bbox = {110, 100, 100, 150};
        IPMatrix m {c.sx, 0, 0, c.sy, 0, 0};
        EXPECT_EQ(ipVisObjTransform(page, t, 1.0f, &m), 0);
        EXPECT_FLOAT_EQ(t->fontSize, c.size);
        EXPECT_EQ(t->horizScale, c.horizScale);
        EXPECT_FLOAT_EQ(t->textMatrix.a, 10 * c.sx);
        EXPECT_FLOAT_EQ(t->textMatrix.e, 100 * c.sx);
        EXPECT_FLOAT_EQ(t->bbox.right, 150 * c.sx);
    }
}

TEST_F(TransformTest, EveryPieceOfAnImageMoves)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    IPVisImage* pieces[3];
    for (int i = 0; i < 3; i++) {
        pieces[i] = static_cast<IPVisImage*>(ipVisCreate(page->arena, IP_VIS_IMAGE, nullptr));
        pieces[i]->info.matrix = {10, 0, 0, 10, 0, float(10 * i)};
        if (i)
            pieces[i - 1]->nextPiece = pieces[i];
    }
    IPMatrix t {1, 0, 0, 1, 7, 0};
    EXPECT_EQ(ipVisObjTransform(page, pieces[0], 1.0f, &t), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(pieces[i]->info.matrix.e, 7);
        EXPECT_EQ(box(pieces[i]->bbox), "7 " + std::to_string(10 * i) + " 17 " + std::to_string(10 * i + 10));
        EXPECT_FLOAT_EQ(pieces[i]->quad.ul.y, float(10 * i + 10));
    }
}

TEST_F(TransformTest, AClippingPathTakesItsClipGroupAlong)
{
    IPPage* page = read("q 0 0 50 50 re W n 1 0 0 rg 0 0 100 100 re f Q");
    ASSERT_NE(page, nullptr);
    IPVis* group = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_TRUE(ipVisIsClipGroup(group));
    IPVis* clip = ipGroupGetFirstChild(group);
    IPMatrix t {1, 0, 0, 1, 20, 20};
    EXPECT_EQ(ipVisObjTransform(page, clip, 1.0f, &t), 0);
    EXPECT_EQ(box(group->bbox), "20 20 70 70");
}

TEST_F(TransformTest, RefusalsLeaveTheObjectWhole)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    std::string pointsBefore = points(v[0]);
    OLKRect boxBefore = v[0]->bbox;
    // A matrix that flattens everything: undo could not invert it.
    IPMatrix flat {1, 2, 2, 4, 0, 0};
    EXPECT_EQ(ipVisObjTransform(page, v[0], 1.0f, &flat), OLK_E_RANGE);
    EXPECT_EQ(points(v[0]), pointsBefore);
    EXPECT_EQ(box(v[0]->bbox), box(boxBefore));
    // A segment code no transform knows, after points that could move.
    float data[2] = {1, 1};
    IPPathSegment* bad = ipPathNewSegment(page, 99, data, 2);
    ASSERT_NE(bad, nullptr);
    IPPathSegment* last = path(v[2])->segments;
    while (last->next)
        last = last->next;
    last->next = bad;
    std::string linePoints = points(v[2]);
    IPMatrix t {1, 0, 0, 1, 5, 5};
    EXPECT_EQ(ipVisObjTransform(page, v[2], 1.0f, &t), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid path op");
    EXPECT_EQ(points(v[2]), linePoints);
    // A list transform goes on past the failure and reports it.
    olkClearError();
    EXPECT_EQ(ipVisListTransform(page, v[0], nullptr, &t, 1.0f), OLK_E_NO_SUCH_OBJECT);
    EXPECT_EQ(box(v[0]->bbox), "15 15 115 65");
    EXPECT_EQ(box(v[1]->bbox), "55 35 95 75");
    // First equal to stop: nothing.
    EXPECT_EQ(ipVisListTransform(page, v[0], v[0], &t, 1.0f), 0);
    EXPECT_EQ(box(v[0]->bbox), "15 15 115 65");
}

TEST_F(TransformTest, GroupsTransformTheirChildrenAndTheirBox)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    IPVis* rect = top(page)[0];
    ipPageRemoveVis(page, rect);
    rect->next = nullptr;
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, rect, nullptr);
    ASSERT_NE(g, nullptr);
    IPMatrix t {2, 0, 0, 2, 1, 1};
    EXPECT_EQ(ipGroupTransform(page, g, 1.0f, &t), 0);
    EXPECT_EQ(box(rect->bbox), "21 21 221 121");
    EXPECT_EQ(box(g->bbox), "21 21 221 121");
    EXPECT_FLOAT_EQ(g->matrix.a, 2);
}

TEST_F(TransformTest, StackingStepsMoveOneStackableObject)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    OLKRect area {};
    EXPECT_EQ(ipSelectBringForward(sel(), page, v[0], &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[1], v[0], v[2]}));
    EXPECT_EQ(ipSelectSendBackward(sel(), page, v[0], &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[0], v[1], v[2]}));
    // The topmost stays topmost; the lowest stays lowest.
    EXPECT_EQ(ipSelectBringForward(sel(), page, v[2], &area), 0);
    EXPECT_EQ(ipSelectSendBackward(sel(), page, v[0], &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[0], v[1], v[2]}));
    // Each step left a removal and a paste record.
    EXPECT_EQ(stack(), "11:paste 10:send backward 11:paste 10:bring forward");
    EXPECT_EQ(undo(), box(v[0]->bbox));
    EXPECT_EQ(undo(), box(v[0]->bbox));
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[1], v[0], v[2]}));
    undo();
    undo();
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[0], v[1], v[2]}));
    EXPECT_EQ(sel()->undoTop, 0);
}

TEST_F(TransformTest, TheTopmostChildOfAGroupComesForwardOutOfIt)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    // Group the two rectangles; the line stays after the group.
    ipPageRemoveVis(page, v[0]);
    ipPageRemoveVis(page, v[1]);
    v[0]->next = v[1];
    v[1]->prev = v[0];
    v[1]->next = nullptr;
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, v[0], nullptr);
    ASSERT_NE(g, nullptr);
    ipPageInsertVisBefore(page, g, v[2]);
    OLKRect area {};
    EXPECT_EQ(ipSelectBringForward(sel(), page, v[1], &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {g, v[1], v[2]}));
    EXPECT_EQ(ipGroupGetFirstChild(g), v[0]);
    EXPECT_EQ(v[0]->next, nullptr);
    undo();
    undo();
    EXPECT_EQ(top(page), (std::vector<IPVis*> {g, v[2]}));
    EXPECT_EQ(v[0]->next, v[1]);
    EXPECT_EQ(v[1]->prev, v[0]);
}

} // namespace
