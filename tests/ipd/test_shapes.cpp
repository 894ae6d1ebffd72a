// Shapes and shading bands: axial shadings expanded into bands after the
// shaded path (horizontal, vertical, slanted, an axis of no length, outline
// view), the shape constructors, and pattern-stroked lines made rectangles.
#include "test_content_support.h"

#include "ippathgeom.h"
#include "ippattern.h"
#include "ipshape.h"

#include <vector>

namespace {

using namespace contenttest;

// Turns axial shadings into plain bands behind a path and compares their edges, colours and order;
// the later tests check shapes built one at a time and stroked lines made into rectangles.
// shaded() reads a one-path page and fills a record from object 10, an expand call adds bands
// after an anchor, after() collects them and rectOf() reads their edges. Without reuse a new band
// goes directly after the anchor, so the list runs from the last made to the first. An OLKRect
// here is written top, left, bottom, right.
const char kRamp[] = "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>";

class ShapeTest : public ContentTest
{
protected:
    void TearDown() override
    {
        // The outline switch is put back because the other tests count on 40 bands, whichever
        // order they run in.
        if (record)
            ipT2PFree(record);
        ipSetShowOutlines(0);
        ContentTest::TearDown();
    }
    // A page holding one filled path, and an axial shading record along the coordinates.
    IPVisPath* shaded(const std::string& coords)
    {
        std::map<int, std::string> objects {{10,
            "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [" + coords + "] /Function " + kRamp + " >>"}};
        page = read("0 0 m 500 0 l 500 200 l 0 200 l h f", "<< >>", objects);
        if (!page)
            return nullptr;
        IPObj* o = ipDocResolveRef(document, ipRefMake(10, 0));
        record = ipT2PCreate();
        // Both loads fill the same record, the axial one second. A failure is reported but the
        // path is still returned. Call this once per test, as TearDown frees just the record held
        // last.
        EXPECT_EQ(ipT2PLoadFromShading(page, o->v.dict, record), 0) << olkGetErrorMessage();
        EXPECT_EQ(ipT2PLoadAxial(page, o->v.dict, record), 0) << olkGetErrorMessage();
        auto* path = static_cast<IPVisPath*>(ipPageGetFirstVisObj(page, nullptr));
        EXPECT_TRUE(path && path->kind == IP_VIS_PATH);
        return path;
    }
    // Lists what follows the anchor, nearest first. The cast is unchecked, so apart from guides
    // only paths may stand there.
    std::vector<IPVisPath*> after(IPVis* anchor)
    {
        std::vector<IPVisPath*> out;
        for (IPVis* v = anchor->next; v; v = v->next) {
            if (!ipVisIsGuide(v))
                out.push_back(static_cast<IPVisPath*>(v));
        }
        return out;
    }
    // Gives left, bottom, right, top, or nothing when the first segment is no rectangle, so a
    // comparison then fails.
    static std::vector<float> rectOf(const IPVisPath* p)
    {
        const IPPathSegment* s = p->segments;
        if (!s || IP_SEG_KIND(s->header) != IP_SEG_RECT)
            return {};
        return {s->data[0], s->data[1], s->data[2], s->data[3]};
    }
    IPPage* page = nullptr;
    IPT2P* record = nullptr;
};

TEST_F(ShapeTest, HorizontalAxisMakesVerticalStripsThatOverlap)
{
    IPVisPath* path = shaded("0 100 400 100");
    ASSERT_NE(path, nullptr);
    OLKRect r {200, 50, 0, 450};
    IPColour out {};
    // The axis of 400 is cut into 40 steps of 10; with the last argument 0 each step adds a band.
    ASSERT_EQ(ipShadingExpandAlongX(page, record, path, &out, &r, path, 0), 0) << olkGetErrorMessage();
    auto bands = after(path);
    ASSERT_EQ(bands.size(), 40u);
    // Made first, the start band sits last in the list: from x 0 (the left
    // lowered to the start) to 10, grown by 4 to the right and top.
    EXPECT_EQ(rectOf(bands.back()), (std::vector<float> {0, 0, 14, 204}));
    // The last band runs past the axis end to the right edge: 390 to 450, plus the 4 of overlap.
    EXPECT_EQ(rectOf(bands.front()), (std::vector<float> {390, 0, 454, 204}));
    EXPECT_EQ(rectOf(bands[20]), (std::vector<float> {190, 0, 204, 204}));
    EXPECT_EQ(bands.back()->paintOp, IP_PAINT_FILL);
    EXPECT_EQ(colourText(bands.back()->fillColour), "DeviceRGB:1,0,0");
    EXPECT_EQ(colourText(path->fillColour), "DeviceRGB:1,0,0");
    EXPECT_EQ(colourText(out), "DeviceRGB:1,0,0");
    // Again with reuse, anchored after the bands: each band is overwritten in
    // place, stepping back, and nothing is added.
    IPVis* anchor = bands.back()->next;
    // after() found 40 bands up to the end of the list, so what stands behind the last one can
    // only be a guide.
    ASSERT_NE(anchor, nullptr);
    OLKRect taller {300, 50, 0, 450};
    ASSERT_EQ(ipShadingExpandAlongX(page, record, path, nullptr, &taller, anchor, 1), 0)
        << olkGetErrorMessage();
    auto again = after(path);
    ASSERT_EQ(again.size(), 40u);
    EXPECT_EQ(again.back(), bands.back());
    EXPECT_EQ(rectOf(again.back()), (std::vector<float> {0, 0, 14, 304}));
    EXPECT_EQ(rectOf(again.front()), (std::vector<float> {390, 0, 454, 304}));
}

TEST_F(ShapeTest, OutlineViewMakesFiveBands)
{
    IPVisPath* path = shaded("0 100 400 100");
    ASSERT_NE(path, nullptr);
    ipSetShowOutlines(1);
    OLKRect r {200, 50, 0, 450};
    ASSERT_EQ(ipShadingExpandAlongX(page, record, path, nullptr, &r, path, 0), 0);
    EXPECT_EQ(after(path).size(), 5u);
}

TEST_F(ShapeTest, VerticalAxisStartsAtTheTopEnd)
{
    IPVisPath* path = shaded("0 0 0 200");
    ASSERT_NE(path, nullptr);
    OLKRect r {200, 0, 0, 500};
    ASSERT_EQ(ipShadingExpandAlongY(page, record, path, nullptr, &r, path, 0), 0);
    auto bands = after(path);
    ASSERT_EQ(bands.size(), 40u);
    // The axis of 200 gives steps of 5. The first band covers 195 to 200 and the next 190 to 195,
    // each grown by 4 at the top; the right edge grows from 500 to 504.
    EXPECT_EQ(rectOf(bands.back()), (std::vector<float> {0, 195, 504, 204}));
    EXPECT_EQ(rectOf(bands[bands.size() - 2]), (std::vector<float> {0, 190, 504, 199}));
    EXPECT_EQ(rectOf(bands.front()), (std::vector<float> {0, 0, 504, 9}));
    // The first band takes t1, the end colour.
    EXPECT_EQ(colourText(bands.back()->fillColour), "DeviceRGB:0,0,1");
}

TEST_F(ShapeTest, SlantedAxisMakesLinesAndAStartQuad)
{
    IPVisPath* path = shaded("0 0 400 200");
    ASSERT_NE(path, nullptr);
    OLKRect r {200, 0, 0, 500};
    ASSERT_EQ(ipShadingExpandAxial(page, record, path, nullptr, &r, path, 0), 0) << olkGetErrorMessage();
    auto bands = after(path);
    ASSERT_EQ(bands.size(), 41u);
    int lines = 0, quads = 0;
    for (IPVisPath* b : bands) {
        lines += b->paintOp == IP_PAINT_STROKE;
        quads += b->paintOp == IP_PAINT_FILL_STROKE;
    }
    EXPECT_EQ(lines, 40);
    EXPECT_EQ(quads, 1);
    EXPECT_EQ(bands.front()->paintOp, IP_PAINT_FILL_STROKE); // made last
    // The width is one step plus 2: the axis is about 447.2 long, a fortieth is 11.18, so 13.18.
    EXPECT_NEAR(bands.back()->lineWidth, std::hypot(400.f, 200.f) / 40 + 2, 1e-3);
    EXPECT_FLOAT_EQ(bands.back()->minLineWidth, 3);
}

TEST_F(ShapeTest, AnAxisOfNoLengthMakesOneBand)
{
    for (const char* coords : {"100 100 100 100"}) {
        IPVisPath* path = shaded(coords);
        ASSERT_NE(path, nullptr);
        OLKRect r {200, 0, 0, 500};
        // No length leaves nothing to step along, so one band is made. The second call has the
        // same anchor and no reuse, so its band is added to this one.
        ASSERT_EQ(ipShadingExpandAxial(page, record, path, nullptr, &r, path, 0), 0);
        ASSERT_EQ(after(path).size(), 1u);
        ASSERT_EQ(ipShadingExpandAlongX(page, record, path, nullptr, &r, path, 0), 0);
        EXPECT_EQ(after(path).size(), 2u);
    }
}

TEST_F(ShapeTest, ConstructorsAndReuse)
{
    page = read("");
    ASSERT_NE(page, nullptr);
    IPColour red {};
    red.family = IP_COLOUR_DEVICE_RGB;
    red.count = 3;
    red.components[0] = 1;
    IPVisPath* circle = ipShapeCircle(page, &red, 10, 20, 5, 0, nullptr);
    ASSERT_NE(circle, nullptr);
    EXPECT_FLOAT_EQ(circle->bbox.top, 25);
    EXPECT_FLOAT_EQ(circle->bbox.left, 5);
    EXPECT_FLOAT_EQ(circle->flatness, 0.2f);
    IPVisPath* rect = ipShapeRect(page, &red, 0, 10, 0, 10, 0, nullptr); // unordered edges
    ASSERT_NE(rect, nullptr);
    // The edges come in two pairs, each put in order, and the larger edge is grown by 4: 0 and 10
    // become 0 to 14.
    EXPECT_EQ(rectOf(rect), (std::vector<float> {0, 0, 14, 14}));
    IPVisPath* again = ipShapeRect(page, &red, 50, 0, 50, 0, 1, rect);
    EXPECT_EQ(again, rect);
    EXPECT_EQ(rectOf(rect), (std::vector<float> {0, 0, 54, 54}));
    OLKPoint a {0, 0}, b {100, 0};
    // Reuse with no path object from the given one onward: NULL, no error.
    EXPECT_EQ(ipShapeLine(page, &a, &b, 400, &red, 1, nullptr), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    IPVisPath* line = ipShapeLine(page, &a, &b, 400, &red, 0, nullptr);
    ASSERT_NE(line, nullptr);
    // Again a fortieth of the given length plus 2: 400 / 40 + 2 = 12. The inflated rectangle below
    // moves its left edge out by as much.
    EXPECT_FLOAT_EQ(line->lineWidth, 12);
    OLKRect grown {10, 0, 0, 10};
    ipShapeInflateForBands(&grown, 400);
    EXPECT_FLOAT_EQ(grown.left, -12);
    OLKPoint ends[2];
    OLKRect box {100, 0, 0, 100};
    // The line is y = -x + 100, given by slope and intercept; it meets the box at two opposite
    // corners.
    ipLineCrossRect(ends, &box, -1, 100);
    EXPECT_NEAR(ends[0].x, 0, 1e-4);
    EXPECT_NEAR(ends[0].y, 100, 1e-4);
    EXPECT_NEAR(ends[1].x, 100, 1e-4);
    EXPECT_NEAR(ends[1].y, 0, 1e-4);
}

TEST_F(ShapeTest, PatternStrokedLinesBecomeRectangles)
{
    // The lines are 4 wide, so the box reaches 2 to either side: y 10 becomes 8 to 12. Cap 2 also
    // adds 2 at both ends, making x 10 to 110 into 8 to 112. Cap 1 has round ends, which no
    // rectangle can match, so that path is left alone.
    struct Case {
        int cap;
        bool vertical;
        std::vector<float> box; // left bottom right top, or empty when not replaced
    } cases[] = {
        {0, false, {10, 8, 110, 12}},
        {2, false, {8, 8, 112, 12}},
        {1, false, {}},
        {0, true, {8, 10, 12, 110}},
        {2, true, {8, 8, 12, 112}},
    };
    for (const Case& t : cases) {
        std::string content = "4 w " + std::to_string(t.cap) + " J "
            + (t.vertical ? "10 10 m 10 110 l S" : "10 10 m 110 10 l S");
        page = read(content);
        ASSERT_NE(page, nullptr);
        auto* path = static_cast<IPVisPath*>(ipPageGetFirstVisObj(page, nullptr));
        ASSERT_NE(path, nullptr);
        IPVis* made = nullptr;
        int replaced = ipPathStrokedLineToRect(page, path, &made);
        EXPECT_EQ(replaced, t.box.empty() ? 0 : 1) << "cap " << t.cap;
        if (!replaced)
            continue;
        ASSERT_NE(made, nullptr);
        // The rectangle takes the old path's place at the head of the list; being an area now, it
        // is filled.
        EXPECT_EQ(ipPageGetFirstVisObj(page, nullptr), made);
        EXPECT_FALSE(ipPageContainsVis(page, path));
        auto* r = static_cast<IPVisPath*>(made);
        EXPECT_EQ(r->paintOp, IP_PAINT_FILL);
        EXPECT_TRUE(ipPathIsRectangle(r));
        OLKRect b = r->bbox;
        EXPECT_EQ((std::vector<float> {b.left, b.bottom, b.right, b.top}), t.box) << "cap " << t.cap;
    }
}

} // namespace
