// Drawing new path objects: the paint chosen from the colours given, the
// shapes' points, the "add" steps and their undo, and preview shapes.
#include "test_select_support.h"

#include "ipserialise.h"

namespace {

using namespace selecttest;

// Drawing calls are checked on a page already holding three objects: rectangle, line, ellipse and
// polygon, plus the preview polygon. The tests read the path that comes back, then the page's
// top-level objects and the undo stack of the selection. The record flag decides the outcome: with
// 1 the shape joins the page as one undoable step, with 0 the caller gets a loose path that
// neither the page nor the stack knows. A preview is a third kind, in the page but not on the
// stack. The last test swaps in a page of its own and saves and reopens it.
class PageDrawTest : public SelectTest
{
protected:
    IPPage* page = nullptr;
    void SetUp() override
    {
        SelectTest::SetUp();
        page = read(threeObjects());
        ASSERT_NE(page, nullptr);
    }
    // The reset matters: a colour that is merely zeroed, like none in the first test, counts as
    // not given, and black is used instead.
    static IPColour gray(float g)
    {
        IPColour c;
        ipColourReset(&c);
        c.components[0] = g;
        return c;
    }
};

TEST_F(PageDrawTest, ThePaintFollowsTheColoursGiven)
{
    IPColour red = gray(0.5f);
    IPColour none {};
    OLKRect r {60, 10, 20, 50}; // top, left, bottom, right
    OLKPoint a {0, 0}, b {0, 10};
    // The last three arguments of each call are the stroke colour, the fill colour and the line
    // width, so the fill-only cases pass null first. The calls sit in lambdas so that each runs
    // under its own trace name.
    struct Case {
        const char* name;
        std::function<IPVisPath*()> draw;
        int paint;
        bool blackFill, blackStroke;
    } cases[] = {
        {"rectangle, fill only", [&] { return ipPageAddRectangle(page, &r, nullptr, "r", 0, nullptr, &red, 1); },
            IP_PAINT_EOFILL, false, false},
        {"rectangle, fill and stroke", [&] { return ipPageAddRectangle(page, &r, nullptr, "r", 0, &red, &red, 1); },
            IP_PAINT_EOFILL_STROKE, false, false},
        {"rectangle, neither", [&] { return ipPageAddRectangle(page, &r, nullptr, "r", 0, nullptr, nullptr, 1); },
            IP_PAINT_EOFILL, true, false},
        {"rectangle, colours of no family", [&] { return ipPageAddRectangle(page, &r, nullptr, "r", 0, &none, &none, 1); },
            IP_PAINT_EOFILL, true, false},
        {"line, fill only", [&] { return ipPageAddLine(page, &a, &b, nullptr, 0, nullptr, &red, 1); }, IP_PAINT_STROKE,
            false, true},
        {"line, stroke", [&] { return ipPageAddLine(page, &a, &b, nullptr, 0, &red, nullptr, 1); }, IP_PAINT_STROKE,
            false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVisPath* p = c.draw();
        ASSERT_NE(p, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(p->paintOp, c.paint);
        // A false flag means the colour is left unchecked, not that it must differ from black. A
        // line ignores the fill colour: given only that, it still strokes, in black.
        if (c.blackFill) {
            EXPECT_EQ(p->fillColour.components[0], 0.0f);
        }
        if (c.blackStroke) {
            EXPECT_EQ(p->strokeColour.components[0], 0.0f);
        }
        EXPECT_FLOAT_EQ(p->opacity, 1.0f);
        // Not recorded: not in the page.
        EXPECT_EQ(p->next, nullptr);
        EXPECT_EQ(p->prev, nullptr);
    }
    IPVisPath* rect = cases[0].draw();
    // From left 10, bottom 20, right 50, top 60 the outline starts at the lower left corner, goes
    // up first and repeats its start as a fifth point.
    EXPECT_EQ(points(rect), "10,20 10,60 50,60 50,20 10,20");
    // Seven shapes have been drawn by now, all with the record flag 0, so the stack must still be
    // empty.
    EXPECT_EQ(sel()->undoTop, 0);
    // Degenerate shapes draw nothing and record no error.
    OLKPoint near {0.0004f, 0.0004f};
    // Cleared first, so that the check for error 0 below speaks for these three calls alone.
    olkClearError();
    EXPECT_EQ(ipPageAddLine(page, &a, &near, nullptr, 1, nullptr, nullptr, 1), nullptr);
    // Top and bottom are both 20: 40 wide but without height. The flag is 1 here, so a shape that
    // did get through would land in the page.
    OLKRect flat {20, 10, 20, 50};
    EXPECT_EQ(ipPageAddRectangle(page, &flat, nullptr, "r", 1, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(ipPageAddEllipse(page, &flat, nullptr, 1, nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(PageDrawTest, EllipseControlPointsLieOnTheTangents)
{
    OLKRect r {20, 0, -20, 90}; // 0..90 by -20..20: centre (45, 0), half-axes 45 and 20
    IPVisPath* p = ipPageAddEllipse(page, &r, nullptr, 1, nullptr, nullptr, 1);
    ASSERT_NE(p, nullptr) << olkGetErrorMessage();
    // Thirteen points: the start and three for each of four curves. The control points lie 5/9 of
    // a half-axis from the axis ends: 45 * 5/9 = 25 gives x 70, and 20 * 5/9 = 11.1111 gives the y
    // values.
    EXPECT_EQ(points(p),
        "45,20 70,20 90,11.1111 90,0 90,-11.1111 70,-20 45,-20 20,-20 0,-11.1111 0,0 0,11.1111 20,20 45,20");
    EXPECT_EQ(ipPageGetLastVisObj(page), p);
    EXPECT_EQ(stack(), "44:add ellipse");
}

TEST_F(PageDrawTest, ARecordedPolygonIsOneStepThatUndoDeletes)
{
    std::vector<IPVis*> before = top(page);
    const OLKPoint pts[] = {{0, 0}, {100, 0}, {50, 80}};
    OLKRect bbox {};
    IPVisPath* p = ipPageAddPolygon(page, pts, 3, &bbox, nullptr, nullptr, 1, nullptr, nullptr, 2, 1);
    ASSERT_NE(p, nullptr) << olkGetErrorMessage();
    // The box handed back is that of the bare points; the line width of 2 does not widen it.
    EXPECT_EQ(box(bbox), "0 0 100 80");
    EXPECT_EQ(stack(), "44:add polygon");
    EXPECT_EQ(top(page).size(), before.size() + 1);
    EXPECT_EQ(undo(), "0 0 100 80");
    // The lists hold pointers, so this also proves that the older objects are the same ones in the
    // same order.
    EXPECT_EQ(top(page), before);
    EXPECT_EQ(sel()->undoTop, 0);
    // An add step needs the object that its undo would delete; a null one is refused with an
    // error.
    EXPECT_EQ(ipSelectUndoSaveAdd(page, sel(), nullptr, "x"), OLK_E_DOES_NOT_EXIST);
    EXPECT_STREQ(olkGetErrorMessage(), "No object to delete");
}

TEST_F(PageDrawTest, APreviewIsReplacedByTheNextAndTakenOutWithThePage)
{
    std::vector<IPVis*> before = top(page);
    const OLKPoint pts[] = {{0, 0}, {100, 0}, {50, 80}};
    IPVisPath* first = ipPagePreviewPolygon(page, pts, 3, nullptr, nullptr, nullptr);
    ASSERT_NE(first, nullptr) << olkGetErrorMessage();
    // The fifth argument names the preview to replace. Without it the page would collect one more
    // shape for each redraw.
    IPVisPath* second = ipPagePreviewPolygon(page, pts, 2, nullptr, first, nullptr);
    ASSERT_NE(second, nullptr) << olkGetErrorMessage();
    std::vector<IPVis*> now = top(page);
    // One more than before, not two: the second preview took the place of the first.
    ASSERT_EQ(now.size(), before.size() + 1);
    EXPECT_EQ(now.back(), second);
    EXPECT_EQ(page->previewVis, second);
    EXPECT_EQ(sel()->undoTop, 0);
    // A save takes it out before the page is written.
    ASSERT_EQ(ipDocSerialise(dir.file("saved.pdf").c_str(), document, 0, 0, 0, 0, nullptr, 0), 0)
        << olkGetErrorMessage();
    EXPECT_EQ(page->previewVis, nullptr);
    EXPECT_EQ(top(page), before);
    // A preview still in the list when the page goes is freed with it (a
    // leak under the address sanitizer otherwise).
    ASSERT_NE(ipPagePreviewPolygon(page, pts, 3, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(PageDrawTest, DrawnShapesResetTheStateAndTakeTheWidth)
{
    // The content leaves width 5 and a round cap in the graphics state. The line below must show
    // its own width 3 and the default cap 0 instead.
    exec(page, "5 w 1 J");
    OLKPoint a {0, 0}, b {30, 40};
    IPColour blue = gray(0.2f);
    IPVisPath* line = ipPageAddLine(page, &a, &b, nullptr, 1, &blue, nullptr, 3);
    ASSERT_NE(line, nullptr);
    EXPECT_FLOAT_EQ(line->lineWidth, 3);
    EXPECT_EQ(line->lineCap, 0);
    EXPECT_TRUE(ipMatrixIsIdentity(&line->matrix));
    EXPECT_EQ(stack(), "44:add line");
}

// A shape that stays carries the document's default graphics-state
// dictionary, so a half-transparent state set by the content around it does
// not reach it in the saved file; previews and unrecorded shapes carry none.
TEST_F(PageDrawTest, RecordedShapesCarryTheDefaultGraphicsState)
{
    // The page's only object is painted at half opacity, and that state is still in force where
    // the content ends, just where a new shape is written.
    page = read("/Half gs 0 0 1 rg 10 10 100 50 re f", "<< /ExtGState << /Half << /ca 0.5 /CA 0.5 >> >> >>");
    ASSERT_NE(page, nullptr);
    OLKRect r {80, 20, 30, 60}; // top, left, bottom, right
    IPVisPath* kept = ipPageAddRectangle(page, &r, nullptr, "add rectangle", 1, nullptr, nullptr, 1);
    ASSERT_NE(kept, nullptr) << olkGetErrorMessage();
    // The top is an index into the object's stack of state dictionaries: 0 means one entry, -1
    // none.
    ASSERT_EQ(kept->extGStateTop, 0);
    ASSERT_NE(ipDocGetDefaultExtGState(document), nullptr);
    EXPECT_EQ(kept->extGStates[0], ipDocGetDefaultExtGState(document));
    EXPECT_FLOAT_EQ(ipVisComputeOpacity(kept), 1.0f);
    const OLKPoint pts[] = {{0, 0}, {100, 0}, {50, 80}};
    IPVisPath* loose = ipPageAddRectangle(page, &r, nullptr, "r", 0, nullptr, nullptr, 1);
    IPVisPath* preview = ipPagePreviewPolygon(page, pts, 3, nullptr, nullptr, nullptr);
    ASSERT_NE(loose, nullptr);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(loose->extGStateTop, -1);
    EXPECT_EQ(preview->extGStateTop, -1);

    std::string saved = dir.file("drawn.pdf");
    ASSERT_EQ(ipDocSerialise(saved.c_str(), document, 0, 0, 0, 0, nullptr, 0), 0) << olkGetErrorMessage();
    IPDoc* again = openPath(saved);
    ASSERT_NE(again, nullptr) << olkGetErrorMessage();
    IPPage* reread = load(again, 0);
    ASSERT_NE(reread, nullptr);
    std::vector<IPVis*> objects = top(reread);
    // Two objects: the original rectangle and the kept one. The loose rectangle was never in the
    // page, and saving takes the preview out.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NEAR(ipVisComputeOpacity(objects[0]), 0.5f, 1e-4);
    // Had the shape been written without a state of its own, it would read 0.5 here, like the
    // object before it.
    EXPECT_NEAR(ipVisComputeOpacity(objects[1]), 1.0f, 1e-4);
    ASSERT_GE(objects[1]->extGStateTop, 0);
    // The index was checked just above, since -1 would read in front of the array.
    IPDict* state = objects[1]->extGStates[objects[1]->extGStateTop];
    IPObj* blend = ipDictGetQuietStr(state, "BM", IPOBJ_NAME);
    ASSERT_NE(blend, nullptr);
    EXPECT_STREQ(ipNameGetStr(blend->v.name), "Normal");
}

} // namespace
