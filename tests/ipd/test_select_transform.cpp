// Operations on the whole selection: align, distribute, stretch with its
// mirroring, scale and skew in a single object's frame, drawing order, clip
// masks and layers, the arrays of the selection, and the undo of each, which
// gives back the page's content as it was written before.
#include "test_select_support.h"

#include "ipcontentwriter.h"
#include "ipmatrix.h"
#include "tests/common/files.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace selecttest;

class SelectTransformTest : public SelectPageTest
{
};

// Three small squares of widths 20 in a row; the middle one off centre.
const char* threeSquares()
{
    return "1 0 0 rg 10 10 20 20 re f\n0 1 0 rg 40 10 20 20 re f\n0 0 1 rg 100 10 20 20 re f\n";
}

// A gray square, a clip group (a clip path and the red square it clips), a
// blue and a green square.
const char* clipPage()
{
    return "0.5 g 400 400 10 10 re f\n"
           "q 0 0 100 100 re W n 1 0 0 rg 10 10 50 50 re f Q\n"
           "0 0 1 rg 200 200 50 50 re f\n0 1 0 rg 300 300 20 20 re f\n";
}

TEST_F(SelectTransformTest, AlignMovesEachObjectToTheTargetEdge)
{
    struct Case {
        const char* name;
        int rotation; // quarter turns of the page
        bool both; // the rectangle and the square, else the rectangle alone
        int code;
        const char* rect; // the rectangle's box after
    };
    // The rectangle is 10 10 110 60, the square 50 30 90 70; the target 0 0 300 300.
    const Case cases[] = {
        {"one object aligns to the CropBox", 0, false, 'R', "512 10 612 60"},
        {"two objects align to the given box", 0, true, 'R', "200 10 300 60"},
        {"top", 0, true, 'T', "10 250 110 300"},
        {"vertical centre", 0, true, 'M', "10 125 110 175"},
        {"M on a page turned 90 degrees centres across", 1, true, 'M', "100 10 200 60"},
        {"T on a page turned 270 degrees is the right edge", 3, true, 'T', "200 10 300 60"},
        {"an unknown code centres", 0, true, 'X', "100 10 200 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readPage(threeObjects());
        page->rotationCode = static_cast<uint8_t>(c.rotation);
        if (c.both)
            select({v[0], v[1]});
        else
            select({v[0]});
        OLKRect target {};
        target.right = 300;
        target.top = 300;
        ASSERT_EQ(ipSelectAlign(sel(), &target, page, c.code), 0) << olkGetErrorMessage();
        EXPECT_EQ(box(v[0]->bbox), c.rect);
        EXPECT_EQ(sel()->undoMarkLevel, 0);
    }
}

TEST_F(SelectTransformTest, DistributeSpacesTheInnerObjectsEvenly)
{
    readPage(threeSquares());
    std::string before = content();
    // Two objects: nothing moves and nothing is recorded.
    select({v[0], v[2]});
    ASSERT_EQ(ipSelectDistribute(sel(), page, 1), 0);
    EXPECT_EQ(sel()->undoTop, 0);
    // Three: the middle one sits halfway between its neighbours' facing edges.
    select({v[2], v[1], v[0]});
    ASSERT_EQ(ipSelectDistribute(sel(), page, 1), 0) << olkGetErrorMessage();
    EXPECT_EQ(box(v[1]->bbox), "55 10 75 30");
    EXPECT_EQ(box(v[0]->bbox), "10 10 30 30");
    EXPECT_EQ(box(v[2]->bbox), "100 10 120 30");
    EXPECT_EQ(stack(), "22:distribute 1:distribute 1:distribute 1:distribute 21:distribute");
    undoAll();
    EXPECT_EQ(content(), before);
}

TEST_F(SelectTransformTest, StretchMirrorsTheAxisDraggedPastTheOppositeEdge)
{
    struct Case {
        const char* name;
        OLKPoint fixed;
        OLKQuad after;
        int rc;
        const char* rect; // the rectangle's box after (before: 10 10 110 60)
    };
    const OLKQuad before {{10, 10}, {10, 60}, {110, 60}, {110, 10}};
    const Case cases[] = {
        {"upper-right corner dragged out", {10, 10}, {{10, 10}, {10, 110}, {160, 110}, {160, 10}}, 0,
            "10 10 160 110"},
        {"dragged past the left edge: x mirrored only", {10, 10}, {{-30, 10}, {-30, 90}, {10, 90}, {10, 10}}, 0,
            "-30 10 10 90"},
        {"right edge dragged", {10, 35}, {{10, 10}, {10, 60}, {60, 60}, {60, 10}}, 0, "10 10 60 60"},
        {"a fixed point on no corner or edge", {500, 500}, {{10, 10}, {10, 110}, {160, 110}, {160, 10}}, 14,
            "10 10 110 60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readPage(threeObjects());
        std::string original = content();
        select({v[0]});
        EXPECT_EQ(ipSelectStretch(sel(), &c.fixed, &before, &c.after, page, 1, 0), c.rc);
        EXPECT_EQ(box(v[0]->bbox), c.rect);
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        undoAll();
        EXPECT_EQ(content(), original);
    }
}

// An image 100 by 10 turned 30 degrees about (100, 100), and a square.
const char* turnedImage()
{
    return "q 86.6025 50 -5 8.66025 100 100 cm /Im1 Do Q\n0 0 1 rg 300 300 40 40 re f\n";
}

TEST_F(SelectTransformTest, ScaleAndSkewWorkInTheFrameOfASingleTurnedObject)
{
    struct Case {
        const char* name;
        bool alone;
        bool skew;
        float width, height; // edge lengths of the turned image's quad after (-1: not looked at)
        double angle; // its angle after
    };
    const Case cases[] = {
        {"scaled alone: twice as long along its own x", true, false, 200, 10, 30},
        {"skewed alone: its base keeps its direction", true, true, 100, -1, 30},
        {"scaled with another object: along the page's x", false, false, -1, -1, -1},
        {"skewed with another object: its base turns", false, true, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ipSelectClear(sel());
        page = read(turnedImage(), "<< /XObject << /Im1 10 0 R >> >>",
            {{10, streamBody("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                             "/BitsPerComponent 8 ",
                      "\x80")}});
        ASSERT_NE(page, nullptr);
        v = top(page);
        const OLKQuad original = v[0]->quad;
        ASSERT_NEAR(ipVisGetAngle(v[0]), 30, 0.01);
        if (c.alone)
            select({v[0]});
        else
            select({v[0], v[1]});
        OLKPoint anchor {100, 100};
        ASSERT_EQ(c.skew ? ipSelectSkew(sel(), &anchor, 20 * 3.14159265358979 / 180, page)
                         : ipSelectScale(sel(), &anchor, 2, 1, &anchor, page, 1),
            0)
            << olkGetErrorMessage();
        float w = 0, h = 0;
        quadGetEdgeLengths(&w, &h, &v[0]->quad);
        if (c.width > 0) {
            EXPECT_NEAR(w, c.width, 0.1);
            if (c.height > 0) {
                EXPECT_NEAR(h, c.height, 0.1);
            }
            EXPECT_NEAR(quadGetAngle(&v[0]->quad), c.angle, 0.1);
        } else {
            // In the page's frame the turned rectangle is distorted off its own axes.
            EXPECT_FALSE(std::fabs(w - 200) < 0.5 && std::fabs(h - 10) < 0.5) << w << " x " << h;
            EXPECT_FALSE(c.skew && std::fabs(quadGetAngle(&v[0]->quad) - 30) < 0.1);
        }
        // Undone to within the rounding of an inverted matrix.
        undoAll();
        const OLKPoint* now = &v[0]->quad.ll;
        const OLKPoint* was = &original.ll;
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(now[k].x, was[k].x, 0.01);
            EXPECT_NEAR(now[k].y, was[k].y, 0.01);
        }
    }
}

TEST_F(SelectTransformTest, OrderOperationsMoveTheClipGroupAndRecordTheirSteps)
{
    // Send backward with the clip path and an object it does not clip: both move.
    readPage(clipPage());
    std::string original = content();
    std::string listed = list(page);
    IPVis* clipPath = ipGroupGetFirstChild(v[1]);
    ASSERT_TRUE(ipVisIsClipPath(clipPath));
    select({clipPath, v[3]});
    OLKRect area {};
    ASSERT_EQ(ipSelectMoveBackward(sel(), page, &area), 0) << olkGetErrorMessage();
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[1], v[0], v[3], v[2]}));
    undoAll();
    EXPECT_EQ(list(page), listed);
    EXPECT_EQ(content(), original);

    // Bring to front of the front object: the order stays, the steps are recorded.
    select({v[3]});
    ASSERT_EQ(ipSelectBringToFront(sel(), page, &area), 0);
    EXPECT_EQ(top(page), v);
    EXPECT_EQ(stack(), "22:bring to front 11:paste 10:bring to front 21:bring to front");
    undoAll();
    EXPECT_EQ(top(page), v);

    // Send to back of the clip path and the green square: the group goes with it.
    select({v[3], clipPath});
    ASSERT_EQ(ipSelectSendToBack(sel(), page, &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[1], v[3], v[0], v[2]}));
    EXPECT_EQ(box(area), "0 0 320 320");
    undoAll();
    EXPECT_EQ(top(page), v);
    EXPECT_EQ(content(), original);
}

TEST_F(SelectTransformTest, ClipMasksAreMadeReleasedAndRefusedWithoutChange)
{
    struct Case {
        const char* name;
        std::function<std::vector<IPVis*>(SelectTransformTest&)> selection;
        std::function<int(SelectTransformTest&, OLKRect*)> op;
        int rc;
        const char* listed; // the page after, top-level kinds
    };
    auto make = [](SelectTransformTest& t, OLKRect* a) { return ipSelectMakeClipMask(t.sel(), t.page, a); };
    auto release = [](SelectTransformTest& t, OLKRect* a) { return ipSelectReleaseClipMask(t.sel(), t.page, a); };
    auto add = [](SelectTransformTest& t, OLKRect*) { return ipSelectAddToClip(t.sel(), t.page); };
    auto removeFrom = [](SelectTransformTest& t, OLKRect* a) { return ipSelectReleaseFromClips(t.sel(), t.page, a); };
    auto clipPathOf = [](SelectTransformTest& t) { return ipGroupGetFirstChild(t.v[1]); };
    const Case cases[] = {
        {"the blue square clips the gray one", [](SelectTransformTest& t) { return std::vector {t.v[0], t.v[2]}; },
            make, 0, "group clip\n  path 19 200,200,250,250\n  path 5 400,400,410,410\n"},
        {"a clip path is no path to make a mask of",
            [=](SelectTransformTest& t) { return std::vector {clipPathOf(t)}; }, make, 42, nullptr},
        {"released: the path is drawn as an outline",
            [=](SelectTransformTest& t) { return std::vector {clipPathOf(t)}; }, release, 0,
            "path 15 0,0,100,100\npath 10 0,0,0,0\npath 5 10,10,60,60\n"},
        {"the green square added to the clip",
            [=](SelectTransformTest& t) { return std::vector {clipPathOf(t), t.v[3]}; }, add, 0,
            "group clip\n  path 18 0,0,100,100\n  path 10 0,0,0,0\n  path 5 10,10,60,60\n  path 5 300,300,320,320\n"},
        {"three objects cannot be added",
            [=](SelectTransformTest& t) { return std::vector {clipPathOf(t), t.v[2], t.v[3]}; }, add, 42, nullptr},
        {"one object has no clip to go into", [](SelectTransformTest& t) { return std::vector {t.v[3]}; }, add, 42,
            nullptr},
        {"the red square leaves its clip",
            [](SelectTransformTest& t) { return std::vector {ipGroupGetLastChild(t.v[1])}; }, removeFrom, 0,
            "group clip\n  path 18 0,0,100,100\n  path 10 0,0,0,0\npath 5 10,10,60,60\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readPage(clipPage());
        std::string original = content();
        std::string listed = list(page);
        ipSelectClear(sel());
        for (IPVis* o : c.selection(*this))
            ipSelectAddDirect(sel(), page, o);
        OLKRect area {};
        olkClearError();
        EXPECT_EQ(c.op(*this, &area), c.rc);
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        if (c.rc) {
            EXPECT_EQ(olkGetError(), c.rc);
            EXPECT_EQ(sel()->undoTop, 0);
            EXPECT_EQ(list(page), listed);
            continue;
        }
        EXPECT_NE(list(page).find(c.listed), std::string::npos) << list(page);
        undoAll();
        EXPECT_EQ(list(page), listed);
        EXPECT_EQ(content(), original);
    }
}

TEST_F(SelectTransformTest, LayerChangeReachesEveryDescendantAndUndoes)
{
    readPage(clipPage());
    std::string listed = list(page);
    IPDict* layer = ipDictCreate(document);
    ASSERT_NE(layer, nullptr);
    // The red square inside the clip group moves its outermost group.
    select({ipGroupGetLastChild(v[1]), v[3]});
    OLKRect area {};
    ASSERT_EQ(ipSelectSetLayer(sel(), page, layer, &area), 0) << olkGetErrorMessage();
    EXPECT_EQ(list(page),
        "path 5 400,400,410,410\ngroup clip layer\n  path 18 0,0,100,100 layer\n  path 10 0,0,0,0 layer\n  path 5 10,10,60,60 layer\n"
        "path 5 200,200,250,250\npath 5 300,300,320,320 layer\n");
    EXPECT_EQ(box(area), "0 0 320 320");
    EXPECT_EQ(stack(), "25:Layer Change");
    undoAll();
    EXPECT_EQ(list(page), listed);
}

TEST_F(SelectTransformTest, ArraysHoldNoEmptySlots)
{
    readPage(clipPage());
    select({v[0], v[2], v[3]});
    int removed = 0;
    ipSelectToggle(sel(), v[2], page, &removed, 1);
    ASSERT_EQ(removed, 1);
    int32_t n = 0;
    IPVis** all = ipSelectGetVisArray(sel(), &n);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(all[0], v[0]);
    EXPECT_EQ(all[1], v[3]);
    std::free(all);
    // Outermost ancestors once each.
    select({ipGroupGetFirstChild(v[1]), ipGroupGetLastChild(v[1]), v[0]});
    IPVis** outer = ipSelectGetTopLevelArray(sel(), &n);
    ASSERT_EQ(n, 2);
    EXPECT_TRUE((outer[0] == v[0] && outer[1] == v[1]) || (outer[0] == v[1] && outer[1] == v[0]));
    std::free(outer);
    ipSelectClear(sel());
    EXPECT_EQ(ipSelectGetVisArray(sel(), &n), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(SelectTransformTest, RepositionedLinesAndPaintOfTheSelection)
{
    readPage(clipPage() + std::string("2 w 0 0 0 RG 10 200 m 200 200 l S\n"));
    std::string original = content();
    IPVis* line = v.back();
    select({line, v[0]});
    OLKPoint oldStart {10, 200}, oldEnd {200, 200}, newStart {20, 100}, newEnd {150, 180};
    ASSERT_EQ(ipSelectRepositionLine(sel(), &oldStart, &oldEnd, &newStart, &newEnd, page), 0);
    // Only the straight line changes; the square is no line.
    EXPECT_EQ(points(line), "20,100 150,180");
    EXPECT_EQ(points(v[0]), "400,400 410,400 410,410 400,410");
    undoAll();
    EXPECT_EQ(content(), original);
    // Paint: a clip-only path has none, a filled path has.
    struct Case {
        const char* name;
        IPVis* object;
        int paints;
    } cases[] = {
        {"clip path", ipGroupGetFirstChild(v[1]), 0},
        {"filled square", v[2], 1},
        {"stroked line", line, 1},
        {"clip group holding a filled square", v[1], 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select({c.object});
        EXPECT_EQ(ipSelectHasPaint(sel()), c.paints);
    }
}

} // namespace
