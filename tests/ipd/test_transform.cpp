// Affine transforms of page objects (paths, text, images, groups), the
// refusals that leave an object whole, and the two stacking steps.
#include "test_select_support.h"

#include "ipfarray.h"
#include "ipimage.h"
#include "ipparsecontext.h"
#include "ipserialise.h"
#include "ipsettings.h"

#include <cmath>

namespace {

using namespace selecttest;

class TransformTest : public SelectTest
{
};

TEST_F(TransformTest, TranslationMovesPointsAndBoxAndKeepsTheWidth)
{
    // The expected values here and in the later tests rest on three objects, bottom to top: a
    // rectangle with box 10 10 110 60, a second one with box 50 30 90 70, and a line from 10,200
    // to 200,200.
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    ASSERT_EQ(v.size(), 3u);
    IPMatrix t {1, 0, 0, 1, 5, -3};
    float width = path(v[2])->lineWidth;
    OLKRect before = v[2]->bbox;
    EXPECT_EQ(ipVisObjTransform(page, v[2], 1.0f, &t), 0);
    // Both ends take the same offset: 10,200 becomes 15,197 and 200,200 becomes 205,197.
    EXPECT_EQ(points(v[2]), "15,197 205,197");
    EXPECT_FLOAT_EQ(v[2]->bbox.left, before.left + 5);
    EXPECT_FLOAT_EQ(v[2]->bbox.top, before.top - 3);
    EXPECT_EQ(path(v[2])->lineWidth, width);
    // A rectangle segment turned by 90 degrees becomes a four-sided subpath.
    IPMatrix r {0, 1, -1, 0, 0, 0};
    // The matrix sends (x, y) to (-y, x), so the rectangle's x range 10 to 110 becomes its y
    // range, and its y range 10 to 60 becomes x from -60 to -10. The box has to be taken from the
    // turned corners, since left and right change places on the way.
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
    // The setting outlives a single test, so it is read here and put back at the end. The checks
    // in between are EXPECTs, which do not return early, so the restore is reached even when one
    // of them fails.
    int setting = ipGetScaleLineWidth();
    ipSetScaleLineWidth(1);
    // The scale is given as -2 and the width still comes out as a positive 4: only the size of the
    // factor counts for a line width, not its sign.
    EXPECT_EQ(ipVisObjTransform(page, line, -2.0f, &s), 0);
    EXPECT_FLOAT_EQ(path(line)->lineWidth, 4.0f);
    EXPECT_FLOAT_EQ(path(line)->baseLineWidth, 2.0f);
    ipSetScaleLineWidth(0);
    // With the setting off the same matrix still goes through and returns 0, but the width stays
    // at the 4 left by the first call instead of becoming 8.
    EXPECT_EQ(ipVisObjTransform(page, line, 2.0f, &s), 0);
    EXPECT_FLOAT_EQ(path(line)->lineWidth, 4.0f);
    ipSetScaleLineWidth(setting);
}

TEST_F(TransformTest, TextScaleGoesToSizeAndHorizontalScaling)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    // The size follows the vertical scale and the horizontal scaling takes the ratio sx / sy, in
    // percent. For {1, 2} the size goes from 10 to 20 and the ratio 1 / 2 gives 50; for {3, 3} the
    // ratio is 1, so the scaling stays at 100 and only the size grows.
    struct Case {
        float sx, sy;
        float size;
        int32_t horizScale;
    } cases[] = {{2, 1, 10, 200}, {1, 2, 20, 50}, {3, 3, 30, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sx) + " " + std::to_string(c.sy));
        // A new text object is made for each case, so the factors do not build up from one case to
        // the next.
        auto* t = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, nullptr));
        t->textMatrix = {10, 0, 0, 10, 100, 100};
        t->fontSize = 10;
        t->horizScale = 100;
        // Quad and box describe the same area, x from 100 to 150 and y from 100 to 110. The box is
        // initialised in the order top, left, bottom, right, so the two must be changed together.
        t->quad = {{100, 100}, {100, 110}, {150, 110}, {150, 100}};
        t->bbox = {110, 100, 100, 150};
        IPMatrix m {c.sx, 0, 0, c.sy, 0, 0};
        EXPECT_EQ(ipVisObjTransform(page, t, 1.0f, &m), 0);
        EXPECT_FLOAT_EQ(t->fontSize, c.size);
        EXPECT_EQ(t->horizScale, c.horizScale);
        // The matrix and the box take the full scale as well, so the size and the horizontal
        // scaling are kept in step with the matrix and do not replace it.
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
        // An image fills the unit square of its matrix, so piece i covers x from 0 to 10 and y
        // from 10 * i to 10 * i + 10. The pieces form one stacked column.
        pieces[i]->info.matrix = {10, 0, 0, 10, 0, float(10 * i)};
        if (i)
            pieces[i - 1]->nextPiece = pieces[i];
    }
    IPMatrix t {1, 0, 0, 1, 7, 0};
    // Only the first piece is passed; the others are reached through nextPiece.
    EXPECT_EQ(ipVisObjTransform(page, pieces[0], 1.0f, &t), 0);
    for (int i = 0; i < 3; i++) {
        EXPECT_FLOAT_EQ(pieces[i]->info.matrix.e, 7);
        // The test sets a matrix but no box or quad, so these values have to be worked out from
        // the moved matrix. Piece 2 ends at 7 20 17 30, with its upper left corner at y 30.
        EXPECT_EQ(box(pieces[i]->bbox), "7 " + std::to_string(10 * i) + " 17 " + std::to_string(10 * i + 10));
        EXPECT_FLOAT_EQ(pieces[i]->quad.ul.y, float(10 * i + 10));
    }
}

TEST_F(TransformTest, AClippingPathTakesItsClipGroupAlong)
{
    // The clip is 50 by 50 while the fill inside it is 100 by 100, so the group's box shows which
    // of the two it was taken from.
    IPPage* page = read("q 0 0 50 50 re W n 1 0 0 rg 0 0 100 100 re f Q");
    ASSERT_NE(page, nullptr);
    IPVis* group = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_TRUE(ipVisIsClipGroup(group));
    IPVis* clip = ipGroupGetFirstChild(group);
    IPMatrix t {1, 0, 0, 1, 20, 20};
    EXPECT_EQ(ipVisObjTransform(page, clip, 1.0f, &t), 0);
    // The clip's 0 0 50 50 moved by 20 gives 20 20 70 70. Only the clip was passed to the
    // transform, yet the box of the group around it has to follow, or the group would go on
    // reporting the old area.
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
    // The segment is well formed apart from its code, 99, so the refusal comes from the code and
    // not from its data.
    IPPathSegment* bad = ipPathNewSegment(page, 99, data, 2);
    ASSERT_NE(bad, nullptr);
    IPPathSegment* last = path(v[2])->segments;
    while (last->next)
        last = last->next;
    last->next = bad;
    // The points are read after the bad segment is appended, so both sides of the later comparison
    // describe the same chain.
    std::string linePoints = points(v[2]);
    IPMatrix t {1, 0, 0, 1, 5, 5};
    EXPECT_EQ(ipVisObjTransform(page, v[2], 1.0f, &t), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "Invalid path op");
    // The line's good segments come before the bad one in the chain. They must not keep the offset
    // of 5, or a refused transform would leave the path half moved.
    EXPECT_EQ(points(v[2]), linePoints);
    // A list transform goes on past the failure and reports it.
    olkClearError();
    EXPECT_EQ(ipVisListTransform(page, v[0], nullptr, &t, 1.0f), OLK_E_NO_SUCH_OBJECT);
    // Both rectangles move by 5 from their first places: 10 10 110 60 becomes 15 15 115 65, and 50
    // 30 90 70 becomes 55 35 95 75. The refused attempt with the flat matrix left nothing behind.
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
    // The rectangle becomes the whole child list of the group, so its link to the next page object
    // has to be cut first.
    rect->next = nullptr;
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, rect, nullptr);
    ASSERT_NE(g, nullptr);
    IPMatrix t {2, 0, 0, 2, 1, 1};
    EXPECT_EQ(ipGroupTransform(page, g, 1.0f, &t), 0);
    // Scaling comes before the offset: left is 2 * 10 + 1 = 21, right 2 * 110 + 1 = 221 and top 2
    // * 60 + 1 = 121.
    EXPECT_EQ(box(rect->bbox), "21 21 221 121");
    EXPECT_EQ(box(g->bbox), "21 21 221 121");
    // The group records the scale in its own matrix in addition to passing it to the child.
    EXPECT_FLOAT_EQ(g->matrix.a, 2);
}

TEST_F(TransformTest, StackingStepsMoveOneStackableObject)
{
    IPPage* page = read(threeObjects());
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    OLKRect area {};
    EXPECT_EQ(ipSelectBringForward(sel(), page, v[0], &area), 0);
    // A later place in the list is higher in the stack, so one step forward swaps v[0] with its
    // successor v[1] and leaves the line on top.
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[1], v[0], v[2]}));
    EXPECT_EQ(ipSelectSendBackward(sel(), page, v[0], &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[0], v[1], v[2]}));
    // The topmost stays topmost; the lowest stays lowest.
    EXPECT_EQ(ipSelectBringForward(sel(), page, v[2], &area), 0);
    EXPECT_EQ(ipSelectSendBackward(sel(), page, v[0], &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[0], v[1], v[2]}));
    // Each step left a removal and a paste record.
    EXPECT_EQ(stack(), "11:paste 10:send backward 11:paste 10:bring forward");
    // One step takes two undos, first of the paste and then of the removal. After this pair the
    // list is back to the order between the two moves, with v[0] above v[1].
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
    // The chain is joined by hand: v[0] leads to v[1], and v[1] must end it, or the group's child
    // list would run on into the page's objects.
    v[0]->next = v[1];
    v[1]->prev = v[0];
    v[1]->next = nullptr;
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, v[0], nullptr);
    ASSERT_NE(g, nullptr);
    ipPageInsertVisBefore(page, g, v[2]);
    OLKRect area {};
    EXPECT_EQ(ipSelectBringForward(sel(), page, v[1], &area), 0);
    // The child lands directly after its group, one step up, and not above the line. The group
    // stays in place with v[0] as its one remaining child.
    EXPECT_EQ(top(page), (std::vector<IPVis*> {g, v[1], v[2]}));
    EXPECT_EQ(ipGroupGetFirstChild(g), v[0]);
    EXPECT_EQ(v[0]->next, nullptr);
    undo();
    undo();
    EXPECT_EQ(top(page), (std::vector<IPVis*> {g, v[2]}));
    // Undo has to put v[1] back inside the group and mend the links in both directions, not just
    // take it off the page's list.
    EXPECT_EQ(v[0]->next, v[1]);
    EXPECT_EQ(v[1]->prev, v[0]);
}

} // namespace

namespace {

using namespace selecttest;

class GuideMoveTest : public SelectTest
{
protected:
    // Collects the user's guides among the top-level objects, in page order. A guide without the
    // IP_GUIDE_USER flag is passed over.
    std::vector<IPVisPath*> guides(IPPage* page)
    {
        std::vector<IPVisPath*> out;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = v->next)
            if (ipVisIsGuide(v) && (path(v)->guideFlags & IP_GUIDE_USER))
                out.push_back(path(v));
        return out;
    }
    static float at(IPArray* array, int i) { return ipNumberToReal(ipArrayGet(array, i)); }
};

// A moved guide writes its new place into the page's guide arrays (only the
// coordinate across it: it still spans the crop box), and the save keeps it.
TEST_F(GuideMoveTest, AMovedGuideTellsThePageItsNewPlace)
{
    IPPage* page = read(contentPdf(threeObjects(),
        "<< /OrlecGuides << /X [100 150] /Y [300] /XLayers [] /YLayers [] >> >>", {}));
    ASSERT_NE(page, nullptr);
    // The two X guides come first and then the Y guide, so g[0] stands at x 100, g[1] at x 150 and
    // g[2] at y 300.
    std::vector<IPVisPath*> g = guides(page);
    ASSERT_EQ(g.size(), 3u);
    OLKRect crop = page->cropBox;
    // Normalising puts the corners in order, so bottom and top can be compared with the two ends
    // of a guide.
    rectNormalise(&crop);
    // A slanting move: each guide takes the part across it.
    IPMatrix m {1, 0, 0, 1, 25, 40};
    ASSERT_EQ(ipVisObjTransform(page, g[0], 1, &m), 0);
    ASSERT_EQ(ipVisObjTransform(page, g[2], 1, &m), 0);
    // The upright guide takes only the 25 (100 becomes 125) and the level one only the 40 (300
    // becomes 340). The guide at 150 was not transformed, so its entry must not change.
    EXPECT_FLOAT_EQ(at(page->guideX, 0), 125);
    EXPECT_FLOAT_EQ(at(page->guideX, 1), 150);
    EXPECT_FLOAT_EQ(at(page->guideY, 0), 340);
    EXPECT_FLOAT_EQ(g[0]->segments->data[0], 125);
    EXPECT_FLOAT_EQ(g[0]->segments->data[1], crop.bottom);
    EXPECT_FLOAT_EQ(g[0]->segments->next->data[1], crop.top);
    EXPECT_FLOAT_EQ(g[2]->segments->data[0], crop.left);
    // An ordinary path is not taken for a guide.
    IPVis* line = top(page)[2];
    ASSERT_EQ(ipVisObjTransform(page, line, 1, &m), 0);
    // Moving the line must not add an entry: the array still holds its two guides.
    EXPECT_EQ(ipArrayGetCount(page->guideX), 2);

    std::string saved = dir.file("guides.pdf");
    ASSERT_EQ(ipDocSerialise(saved.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    IPDoc* again = openPath(saved);
    ASSERT_NE(again, nullptr) << olkGetErrorMessage();
    IPPage* reread = load(again, 0);
    ASSERT_NE(reread, nullptr);
    std::vector<IPVisPath*> after = guides(reread);
    ASSERT_EQ(after.size(), 3u);
    EXPECT_FLOAT_EQ(at(reread->guideX, 0), 125);
    EXPECT_FLOAT_EQ(at(reread->guideY, 0), 340);
}

} // namespace

namespace {

using namespace selecttest;

class PatternMoveTest : public SelectTest
{
protected:
    // Gives the Matrix of a colour's pattern as six rounded numbers, or "none" when there is no
    // such entry. The error state is cleared after the lookup, so a missing Matrix cannot show up
    // in a later check.
    static std::string matrixOf(const IPColour& c)
    {
        IPObj* m = ipDictGetQuietStr(c.patternDict, "Matrix", IPOBJ_ARRAY);
        olkClearError();
        if (!m)
            return "none";
        std::string out;
        for (int i = 0; i < ipArrayGetCount(m->v.array); i++)
            out += (i ? " " : "") + std::to_string(std::lround(ipNumberToReal(ipArrayGet(m->v.array, i))));
        return out;
    }
};

// A moved path takes its tiling pattern with it (a pattern without a Matrix
// counts as the identity); inside a placed form the pattern lives in the
// form's space and moves with the form, so it keeps its matrix; undo of the
// move brings the matrix back.
TEST_F(PatternMoveTest, TheFillPatternMovesWithThePath)
{
    const std::string tiling = "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 ";
    // Pattern 10 has no Matrix and pattern 11 has an offset of 3 4. Pattern 11 is used both on the
    // page and inside the form, so a change written into the shared dictionary would show in the
    // form.
    std::map<int, std::string> objects {
        {10, streamBody(tiling, "0 0 5 5 re f")},
        {11, streamBody(tiling + "/Matrix [1 0 0 1 3 4] ", "0 0 5 5 re f")},
        {12, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 500 500] /Resources << /Pattern << /P 11 0 R >> >> ",
                 "/Pattern cs /P scn 0 0 50 50 re f")},
    };
    IPPage* page = read("/Pattern cs /Bare scn 0 0 50 50 re f /Pattern cs /P scn 60 0 50 50 re f /Fm Do",
        "<< /Pattern << /Bare 10 0 R /P 11 0 R >> /XObject << /Fm 12 0 R >> >>", objects);
    ASSERT_NE(page, nullptr);
    std::vector<IPVis*> v = top(page);
    ASSERT_EQ(v.size(), 3u);
    // The form's painted path (after the clip its BBox makes).
    IPVis* inForm = nullptr;
    for (IPVis* o = ipVisGetNextInTree(v[2]); o && !inForm; o = ipVisGetNextInTree(o))
        if (o->kind == IP_VIS_PATH && path(o)->fillColour.family == IP_COLOUR_PATTERN)
            inForm = o;
    ASSERT_NE(inForm, nullptr);
    // The path may sit directly in the form or one level down, inside the group made by the clip.
    // The walk above does not stop at the end of the form, so this confirms where the path was
    // found.
    ASSERT_EQ(ipVisGetParent(ipVisGetParent(inForm)) == v[2] || ipVisGetParent(inForm) == v[2], true);
    ipSelectAdd(sel(), page, v[0]);
    ipSelectAdd(sel(), page, v[1]);
    ipSelectAdd(sel(), page, v[2]);
    IPMatrix m {1, 0, 0, 1, 20, 30};
    // All three entries move in one call, and the single undo below takes the whole move back.
    ASSERT_EQ(ipSelectTransformEntries(sel(), page, &m, 1, IP_UNDO_MOVE, "move"), 0) << olkGetErrorMessage();
    EXPECT_EQ(matrixOf(path(v[0])->fillColour), "1 0 0 1 20 30");
    // The move is added to the pattern's own offset: 3 + 20 = 23 and 4 + 30 = 34.
    EXPECT_EQ(matrixOf(path(v[1])->fillColour), "1 0 0 1 23 34");
    // The form's path still points to the very dictionary of object 11, so the page's path must
    // have been given a separate one for its moved matrix.
    EXPECT_EQ(path(inForm)->fillColour.patternDict, ipStreamGetDict(resolve(document, 11)->v.stream));
    // The file's patterns are untouched.
    EXPECT_EQ(matrixOf(path(inForm)->fillColour), "1 0 0 1 3 4");
    EXPECT_NE(undo(), "none");
    // Undo leaves an explicit identity matrix here and not "none": the entry added by the move
    // stays, with a value that means the same as its absence.
    EXPECT_EQ(matrixOf(path(v[0])->fillColour), "1 0 0 1 0 0");
    EXPECT_EQ(matrixOf(path(v[1])->fillColour), "1 0 0 1 3 4");
}

} // namespace
