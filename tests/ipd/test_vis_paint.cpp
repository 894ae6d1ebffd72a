// Paint codes and render modes as colours are set and removed, keeping a
// colour's space, line widths, angles, quads, boxes and the hit tests.
#include "test_vis_support.h"

#include <cstdlib>

namespace {

// These tests change the paint state and geometry of page objects on a fresh page and compare the
// result with fixed numbers. Paths are built and painted through the fixture's path helpers, which
// append them to the page, while text objects are made unlinked and images may be. Table-driven
// cases reset the code between calls, because those calls modify the same object. Rectangles
// written as four numbers are in the order top, left, bottom, right.
class VisPaintTest : public PageTest
{
protected:
    // Paints a filled square first and then overwrites its code, so that a starting code never has
    // to pass through the painting call.
    IPVisPath* pathWith(int code)
    {
        IPVisPath* p = box(0, 0, 10, 10, IP_PAINT_FILL);
        p->paintOp = static_cast<int16_t>(code);
        return p;
    }
};

TEST_F(VisPaintTest, PathPaintCodeTransitions)
{
    IPColour red = rgb(1, 0, 0);
    // The columns after the first hold the code expected after one call made from that starting
    // code. Code 5, for example, stays 5 when the stroke is removed, becomes 1 with a stroke, 10
    // without its fill, stays 5 under fill mode 1 and becomes 6 under mode 2.
    struct Case {
        int from;
        int removeStroke, setStroke, removeFill, fillMode1, fillMode2;
    } cases[] = {
        {1, 5, 1, 15, 1, 3},
        {3, 6, 3, 15, 3, 3},
        {5, 5, 1, 10, 5, 6},
        {6, 6, 3, 10, 6, 6},
        {10, 10, 15, 10, 10, 6},
        {15, 10, 15, 15, 3, 3},
        {20, 22, 20, 15, 20, 3},
        {21, 23, 21, 15, 21, 3},
        {22, 22, 20, 10, 22, 6},
        {23, 23, 21, 10, 23, 6},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from);
        IPVisPath* p = pathWith(k.from);
        ipVisRemoveStroke(p);
        EXPECT_EQ(p->paintOp, k.removeStroke) << "remove stroke";
        // The code is put back before the next call, otherwise the expectations would describe a
        // sequence of edits instead of single steps. The colours are not put back.
        p->paintOp = static_cast<int16_t>(k.from);
        ipVisSetStrokeColour(p, page, &red, 0);
        EXPECT_EQ(p->paintOp, k.setStroke) << "set stroke";
        EXPECT_EQ(ipColourCompare(&p->strokeColour, &red), 0);
        p->paintOp = static_cast<int16_t>(k.from);
        ipVisRemoveFill(p);
        EXPECT_EQ(p->paintOp, k.removeFill) << "remove fill";
        // Removing the fill marks the colour itself as well as changing the code, so both have to
        // agree.
        EXPECT_EQ(p->fillColour.spaceId, IP_COLOUR_USE_NOT_PAINTING);
        p->paintOp = static_cast<int16_t>(k.from);
        ipVisSetFillColour(p, page, &red, 1, 0);
        EXPECT_EQ(p->paintOp, k.fillMode1) << "set fill";
        p->paintOp = static_cast<int16_t>(k.from);
        ipVisSetFillColour(p, page, &red, 2, 0);
        EXPECT_EQ(p->paintOp, k.fillMode2) << "set fill, becoming filled";
    }
    EXPECT_GT(page->editCount, 0);
}

TEST_F(VisPaintTest, TextRenderModeTransitionsKeepTheHighBit)
{
    IPColour blue = rgb(0, 0, 1);
    // The columns stand in a different order from the path table: the fill is removed first. Mode
    // 6 becomes 1 without its fill, 4 without its stroke and 2 with a new stroke; fill mode 1
    // leaves it at 6, while mode 2 turns it into 2.
    struct Case {
        int from;
        int removeFill, removeStroke, setStroke, fillMode1, fillMode2;
    } cases[] = {
        {0, 3, 0, 2, 0, 0},
        {1, 1, 3, 1, 2, 2},
        {2, 1, 0, 2, 2, 2},
        {3, 3, 3, 1, 3, 0},
        {6, 1, 4, 2, 6, 2},
        {7, 3, 3, 1, 7, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.from);
        // The extra bit is set in the starting mode and again in the expected one, so a call that
        // rebuilt the mode from scratch would fail here.
        IPVisText* t = text(0, 0, 5, 5, k.from | IP_TEXT_MODE_KEEP);
        ipVisRemoveFill(t);
        EXPECT_EQ(t->renderMode, k.removeFill | IP_TEXT_MODE_KEEP);
        t->renderMode = static_cast<uint8_t>(k.from | IP_TEXT_MODE_KEEP);
        ipVisRemoveStroke(t);
        EXPECT_EQ(t->renderMode, k.removeStroke | IP_TEXT_MODE_KEEP);
        t->renderMode = static_cast<uint8_t>(k.from | IP_TEXT_MODE_KEEP);
        ipVisSetStrokeColour(t, page, &blue, 0);
        EXPECT_EQ(t->renderMode, k.setStroke | IP_TEXT_MODE_KEEP);
        t->renderMode = static_cast<uint8_t>(k.from | IP_TEXT_MODE_KEEP);
        ipVisSetFillColour(t, page, &blue, 1, 0);
        EXPECT_EQ(t->renderMode, k.fillMode1 | IP_TEXT_MODE_KEEP);
        t->renderMode = static_cast<uint8_t>(k.from | IP_TEXT_MODE_KEEP);
        ipVisSetFillColour(t, page, &blue, 2, 0);
        EXPECT_EQ(t->renderMode, k.fillMode2 | IP_TEXT_MODE_KEEP);
    }
    // Marker characters keep their colours unless they take colour.
    IPVisText* marker = text(0, 0, 5, 5);
    // The helper gives text a gray colour and blue is RGB, so a family that is still gray shows
    // that the new colour was refused.
    marker->textFlags = IP_TEXT_MARKER;
    ipVisSetFillColour(marker, page, &blue, 2, 0);
    EXPECT_EQ(marker->fillColour.family, IP_COLOUR_DEVICE_GRAY);
    marker->textFlags = IP_TEXT_MARKER | IP_TEXT_MARKER_TAKES_COLOUR;
    ipVisSetFillColour(marker, page, &blue, 2, 0);
    EXPECT_EQ(ipColourCompare(&marker->fillColour, &blue), 0);
    EXPECT_EQ(marker->renderMode, 0);
}

TEST_F(VisPaintTest, KeepingTheColourSpace)
{
    IPVisPath* p = box(0, 0, 10, 10, IP_PAINT_FILL_STROKE);
    p->fillColour = cmyk(0, 0, 0, 0);
    IPColour red = rgb(1, 0, 0);
    // The last argument asks for the existing colour space to be kept, so red is converted to
    // CMYK. Red has no green in it, hence a magenta component of 1.
    ipVisSetFillColour(p, page, &red, 1, 1);
    EXPECT_EQ(p->fillColour.family, IP_COLOUR_DEVICE_CMYK);
    EXPECT_EQ(p->fillColour.count, 4);
    EXPECT_NEAR(p->fillColour.components[1], 1, 1e-5);
    EXPECT_EQ(p->fillColour.spaceId, IP_COLOUR_USE_PAINTING);
    // Into gray.
    p->strokeColour = gray(1);
    ipVisSetStrokeColour(p, page, &red, 1);
    EXPECT_EQ(p->strokeColour.family, IP_COLOUR_DEVICE_GRAY);
    // The gray value of an RGB colour is 0.3 r + 0.59 g + 0.11 b, which is 0.3 for pure red.
    EXPECT_NEAR(p->strokeColour.components[0], 0.3f, 1e-5);
    // A colour without a family takes the family of the object's other colour.
    p->fillColour = IPColour {};
    // The stroke became gray in the step above, so that is the family the empty fill picks up.
    ipVisSetFillColour(p, page, &red, 1, 1);
    EXPECT_EQ(p->fillColour.family, IP_COLOUR_DEVICE_GRAY);
    // Same family: stored as given.
    IPColour g = gray(0.25f);
    // The fill is gray by now and needs no conversion. The space id stays 0 as in the given
    // colour, where the converted fill above was marked as painting.
    ipVisSetFillColour(p, page, &g, 1, 1);
    EXPECT_EQ(p->fillColour.spaceId, 0);
}

TEST_F(VisPaintTest, ReplacingTheFillKeepsTheFirstOne)
{
    // Set before the box is painted, because the path takes its fill colour from the graphics
    // state at that moment.
    page->gstate.fill = rgb(0, 1, 0);
    IPVisPath* p = box(0, 0, 10, 10);
    IPColour a = rgb(1, 0, 0), b = rgb(0, 0, 1);
    ipVisReplaceFillColour(p, page, &a);
    // The second replacement must not overwrite the saved colour: patternFill still holds green,
    // not the red of the first replacement, while the current fill moves on to blue.
    ipVisReplaceFillColour(p, page, &b);
    ASSERT_NE(p->patternFill, nullptr);
    EXPECT_FLOAT_EQ(p->patternFill->components[1], 1); // the original green
    EXPECT_FLOAT_EQ(p->fillColour.components[2], 1);
    ipPathSetHairline(p, page);
    EXPECT_EQ(p->paintOp, IP_PAINT_STROKE);
    EXPECT_EQ(p->lineWidth, 0);
    EXPECT_EQ(ipVisGetLineWidth(p), 0);
    // Half of the width lies on either side of the outline, so the left edge at 0 moves out to 0 -
    // 4 / 2 = -2.
    ipVisSetLineWidth(page, p, 4, 4);
    EXPECT_FLOAT_EQ(ipVisGetLineWidth(p), 4);
    EXPECT_FLOAT_EQ(p->bbox.left, -2); // the box follows the width
}

TEST_F(VisPaintTest, AnglesOfObjects)
{
    m(0, 0);
    l(10, 0);
    IPVisPath* horizontal = paint(IP_PAINT_STROKE);
    m(0, 0);
    l(10, 10);
    IPVisPath* diagonal = paint(IP_PAINT_STROKE);
    m(0, 0);
    l(0, -10);
    IPVisPath* down = paint(IP_PAINT_STROKE);
    EXPECT_EQ(ipVisGetAngle(horizontal), 0);
    EXPECT_NEAR(ipVisGetAngle(diagonal), 45, 1e-4);
    EXPECT_EQ(ipVisGetAngle(down), 0); // a multiple of 90
    IPVisText* t = text(0, 0, 10, 10);
    OLKPoint origin {0, 0};
    // This replaces the text matrix and leaves the quad unturned, so the 20 degrees can come from
    // the matrix alone.
    ipMatrixMakeRotation(&t->textMatrix, degToRad(20), &origin);
    EXPECT_NEAR(ipVisGetAngle(t), 20, 1e-4);
    IPVisImage* img = image(0, 0, 10, 10, false);
    // For the image it is the other way round: the quad is turned and the matrix is left as it
    // was.
    ipQuadRotateAbout(&img->quad, -30, 0, 0);
    EXPECT_NEAR(ipVisGetAngle(img), -30, 1e-3);
}

TEST_F(VisPaintTest, QuadsOfTheDrawableLeaves)
{
    // A list holding only a clip group of one clipping path gives no quads.
    IPVisPath* clip = box(0, 0, 10, 10, IP_PAINT_CLIP);
    ipPageRemoveVis(page, clip);
    // A removed path keeps its old links, so next is cleared by hand; otherwise any follower would
    // become part of the group's child list.
    clip->next = nullptr;
    IPVisGroup* only = ipGroupCreate(page, IP_GROUP_CLIP, clip, nullptr);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int32_t n = -1;
    OLKQuad* quads = ipVisListGetQuads(only, &n, page);
    ASSERT_NE(quads, nullptr);
    EXPECT_EQ(n, 0);
    // The array belongs to the caller, even when it holds no quads. A missing list differs: it
    // gives a null pointer.
    std::free(quads);
    EXPECT_EQ(ipVisListGetQuads(nullptr, &n, page), nullptr);
    EXPECT_EQ(n, 0);

    // Rotated children give their own quads; Shade and Arrows groups are not entered.
    IPVisImage* img = image(0, 0, 10, 10, false);
    ipQuadRotateAbout(&img->quad, 30, 5, 5);
    IPVisGroup* select = ipGroupCreate(page, IP_GROUP_SELECT, img, nullptr);
    IPVisGroup* arrows = ipGroupCreate(page, IP_GROUP_ARROWS, image(0, 0, 1, 1, false), nullptr);
    IPVisPath* invisible = box(0, 0, 3, 3, IP_PAINT_NONE);
    ipPageRemoveVis(page, invisible);
    invisible->next = nullptr;
    // The list is now the Select group, the Arrows group and the unpainted path. The turned image
    // inside the first is the one object that yields a quad, so n is 1.
    ipVisLink(select, arrows);
    ipVisLink(arrows, invisible);
    quads = ipVisListGetQuads(select, &n, page);
    ASSERT_NE(quads, nullptr);
    ASSERT_EQ(n, 1);
    EXPECT_NEAR(quadGetAngle(&quads[0]), 30, 1e-3);
    std::free(quads);
}

TEST_F(VisPaintTest, VisibleAreaInsideClips)
{
    page->cropBox = OLKRect {500, 0, 0, 500};
    ASSERT_EQ(ipGStatePush(page), 0);
    // Opens a clip group inside the pushed state, so the box painted next becomes its child. The
    // clip spans 100 to 150 both ways, which is what remains of a box of 400 by 400.
    clipRect(100, 100, 50, 50);
    IPVisPath* a = box(0, 0, 400, 400);
    ASSERT_EQ(ipGStatePop(page), 0);
    OLKRect r;
    ASSERT_TRUE(ipVisGetVisibleRect(page, a, &r));
    EXPECT_FLOAT_EQ(r.left, 100);
    EXPECT_FLOAT_EQ(r.right, 150);
    // The crop box now ends at 50, short of the clip that starts at 100, so nothing of the path is
    // visible.
    page->cropBox = OLKRect {50, 0, 0, 50};
    EXPECT_FALSE(ipVisGetVisibleRect(page, a, &r));
    // Meeting a rectangle is judged inside the clip too.
    IPVisImage* img = image(0, 0, 400, 400, false);
    IPVis* clipGroup = ipVisGetParent(a);
    ipGroupAppendChild(clipGroup, img);
    // Both rectangles lie within the image, but the first misses the clip. The second is outside
    // the reduced crop box and still counts, so this test does not look at the crop box.
    OLKRect outsideClip {20, 0, 0, 20}, insideClip {140, 110, 110, 140};
    EXPECT_FALSE(ipVisMeetsRect(img, &outsideClip));
    EXPECT_TRUE(ipVisMeetsRect(img, &insideClip));
}

TEST_F(VisPaintTest, HitTestsOfTextImagesAndGroups)
{
    // A glyph turned by 90 degrees: its box spans 10 wide, 2 high before the turn.
    IPVisText* t = text(0, 0, 10, 2);
    OLKPoint origin {0, 0};
    IPMatrix turn;
    ipMatrixMakeRotation(&turn, degToRad(90), &origin);
    // The old matrix is copied because the product is written over it. Matrix, quad and bounding
    // box are then updated together, so that they describe the same turned glyph.
    IPMatrix m0 = t->textMatrix;
    ipMatrixMultiply(&t->textMatrix, &m0, &turn);
    ipQuadTransform(&t->quad, &turn, &t->quad);
    quadGetBounds(&t->bbox, &t->quad);
    // After the turn the glyph covers x from -2 to 0 and y from 0 to 10, so (-1, 5) is on it and
    // (-5, 5) is to its left.
    OLKPoint inside {-1, 5}, outside {-5, 5};
    EXPECT_TRUE(ipVisHitTest(t, &inside, 0));
    EXPECT_FALSE(ipVisHitTest(t, &outside, 0));
    // The precise test takes a very thin object a few units wide.
    IPVisImage* thin = image(0, 10, 100, 10.2f, false);
    // The image is 0.2 high and ends at y = 10.2. The near point is 0.3 above it and still hits;
    // the far one is 4.8 above and misses.
    OLKPoint near {50, 10.5f}, far {50, 15};
    EXPECT_TRUE(ipVisHitTestPrecise(thin, &near));
    EXPECT_FALSE(ipVisHitTestPrecise(thin, &far));
    // A group is hit through its children; a Shade group through its first child only.
    IPVisImage* img = image(200, 200, 210, 210, false);
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, img, nullptr);
    OLKPoint onImage {205, 205}, offImage {215, 205};
    EXPECT_TRUE(ipVisHitTest(g, &onImage, 0));
    EXPECT_FALSE(ipVisHitTest(g, &offImage, 0));
    EXPECT_TRUE(ipGroupHitTest(g, &onImage));
    // A singular matrix misses.
    IPVisImage* flat = image(300, 300, 310, 310, false);
    // The four scale terms are 0, so the matrix has no inverse. The bounding box still holds the
    // point, hence the miss is due to the matrix, and no error may be left behind.
    flat->info.matrix = IPMatrix {0, 0, 0, 0, 300, 300};
    OLKPoint onFlat {305, 305};
    EXPECT_FALSE(ipVisHitTest(flat, &onFlat, 0));
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(VisPaintTest, BoxUnionsAndSearchesByRectangle)
{
    IPVisPath* a = box(0, 0, 10, 10);
    IPVisPath* b = box(20, 20, 30, 30);
    IPVisPath* locked = box(100, 100, 110, 110);
    locked->locked = 1;
    IPVisPath* none = box(-50, -50, -40, -40, IP_PAINT_NONE);
    OLKRect all;
    ipVisListGetSelectableBBox(&all, a);
    EXPECT_FLOAT_EQ(all.left, -50); // a paint-10 path is selectable
    EXPECT_FLOAT_EQ(all.top, 110);
    OLKRect editable;
    // The editable union leaves out the locked path and the unpainted one, so it runs from 0 to
    // 30, where the selectable union ran from -50 to 110.
    ipVisListGetEditableBBox(&editable, a);
    EXPECT_FLOAT_EQ(editable.left, 0);
    EXPECT_FLOAT_EQ(editable.top, 30);
    OLKRect nothing;
    ipVisListGetSelectableBBox(&nothing, nullptr);
    EXPECT_EQ(nothing.right, 0);
    OLKRect r {25, 0, 5, 25};
    // The search runs backwards from the last argument and passes the locked path, which is too
    // far away, before it reaches b.
    EXPECT_EQ(ipVisFindPrevInRect(&r, nullptr, none), b);
    // With b as the bound the result is null, although both b and a overlap the rectangle: the
    // search ends before it gets to either.
    EXPECT_EQ(ipVisFindPrevInRect(&r, b, none), nullptr);
    EXPECT_TRUE(ipVisListMeetsRect(a, &r));
    // Text meets a rectangle that holds its box, or lies within its height.
    IPVisText* t = text(0, 0, 100, 10);
    // The text covers 0 to 100 by 0 to 10. The first rectangle is 1 larger on all sides, the
    // second lies inside the text's height from 2 to 8, and the third starts 30 above it.
    OLKRect holds {11, -1, -1, 101}, band {8, 40, 2, 60}, away {50, 40, 40, 60};
    EXPECT_TRUE(ipTextMeetsRect(t, &holds));
    EXPECT_TRUE(ipTextMeetsRect(t, &band));
    EXPECT_FALSE(ipTextMeetsRect(t, &away));
}

TEST_F(VisPaintTest, SoftMasksAndAlphaIsShape)
{
    IPVisPath* p = box(0, 0, 10, 10);
    IPDict* outer = ipDictCreate(doc);
    IPDict* inner = ipDictCreate(doc);
    put(outer, "SMask", nameObj("Outer"));
    put(outer, "AIS", [] {
        IPObj o;
        return *ipObjSetBool(1, &o);
    }());
    put(inner, "SMask", nameObj("Inner"));
    IPDict* stack[2] = {outer, inner};
    p->extGStates = stack;
    // The index of the top entry, not a count. The soft mask is taken from the top dictionary,
    // while the alpha flag, missing there, is found in the one below.
    p->extGStateTop = 1;
    IPObj* mask = ipVisGetSoftMask(p);
    ASSERT_NE(mask, nullptr);
    EXPECT_STREQ(mask->v.name->text, "Inner");
    EXPECT_EQ(ipVisGetAlphaIsShape(p), 1);
    // A global setting, under which no soft mask is reported. It is switched off again so that
    // later tests do not run with it.
    ipSetShowOutlines(1);
    EXPECT_EQ(ipVisGetSoftMask(p), nullptr);
    ipSetShowOutlines(0);
    // The array is a local variable while the path lives on in the page's arena until teardown, so
    // the pointer is cleared before the array goes out of scope.
    p->extGStates = nullptr;
    p->extGStateTop = -1;
}

} // namespace
