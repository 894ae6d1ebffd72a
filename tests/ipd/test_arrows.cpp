// Line endings: heads drawn at a line's ends in an Arrows group, the line
// shortened under them and lengthened back when they go, kept in step with
// the line's width, colour and position, and undone.
#include "test_select_support.h"

#include "iparrow.h"
#include "ipfdict.h"
#include "ipvisual.h"

#include <cmath>

namespace {

using namespace selecttest;

// The helpers look the line, group and heads up afresh on each call, since setting or removing
// arrows changes what surrounds the line.
class ArrowsTest : public SelectPageTest
{
public:
    IPVis* line() { return v[0]; }
    IPVis* group() { return ipPathGetArrowGroup(line()); }
    // Heads are the siblings that follow the line inside its group. Without the group check, a
    // line with no arrows would report whatever comes next on the page, such as the filled
    // rectangle in the selection test.
    std::vector<IPVisPath*> heads()
    {
        std::vector<IPVisPath*> out;
        for (IPVis* h = line()->next; group() && h; h = h->next)
            out.push_back(path(h));
        return out;
    }
    // Collects only move and line points. Curve segments are left out, so this describes heads
    // with straight sides, not circles.
    static std::vector<OLKPoint> pointList(IPVisPath* p)
    {
        std::vector<OLKPoint> out;
        for (IPPathSegment* s = p->segments; s; s = s->next)
            if (IP_SEG_KIND(s->header) == IP_SEG_MOVETO || IP_SEG_KIND(s->header) == IP_SEG_LINETO)
                out.push_back(ipPathSegmentPoint(s, 0));
        return out;
    }
    static void expectPoints(IPVisPath* p, const std::vector<OLKPoint>& want, const std::string& name)
    {
        std::vector<OLKPoint> got = pointList(p);
        // The sizes must agree before the loop, which indexes both lists by the same counter.
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_NEAR(got[i].x, want[i].x, 0.001) << name << " point " << i;
            EXPECT_NEAR(got[i].y, want[i].y, 0.001) << name << " point " << i;
        }
    }
};

TEST_F(ArrowsTest, LineEndsMoveInUnderTheHeadsAndBackWhenTheyGo)
{
    // The start style acts on the last point of a subpath and the end style on the first. Style 7
    // has size 6 on width 1 and moves the end by half of it, 200 to 197. Each subpath gets its own
    // heads, so two subpaths with both styles make 4. Where the first control point equals the
    // start, the direction comes from the next distinct point: 3 units at 45 degrees give 102.121
    // for both.
    const struct Case {
        const char* name;
        const char* content;
        int start, end;
        const char* shortened; // the line's points with the heads on
        size_t heads;
    } cases[] = {
        {"closed arrow on width 1", "1 w 100 100 m 200 100 l S", 7, 0, "100,100 197,100", 1},
        {"closed arrow as end style", "1 w 100 100 m 200 100 l S", 0, 7, "103,100 200,100", 1},
        {"filled circle on width 2", "2 w 100 100 m 200 100 l S", 4, 0, "100,100 196,100", 1},
        {"bar on width 2", "2 w 100 100 m 200 100 l S", 1, 1, "101,100 199,100", 2},
        {"filled square on width 1", "1 w 100 100 m 100 200 l S", 2, 0, "100,100 100,196", 1},
        {"open arrow reaches past the end", "1 w 100 100 m 200 100 l S", 9, 0, "100,100 200.222,100", 1},
        {"two subpaths", "1 w 100 100 m 200 100 l 100 150 m 200 150 l S", 7, 7, "103,100 197,100 103,150 197,150",
            4},
        {"equal last points", "1 w 100 100 m 200 100 l 200 100 l S", 7, 0, "100,100 197,100 197,100", 1},
        {"curve whose first control is its start", "1 w 100 100 m 100 100 150 150 200 100 c S", 0, 7,
            "102.121,102.121 102.121,102.121 150,150 200,100", 1},
    };
    for (const Case& c : cases) {
        readPage(c.content);
        // Kept as text, so that removing the heads must give back the same printed points, not
        // just a line of similar length.
        std::string original = points(line());
        ASSERT_EQ(ipPathSetArrows(page, line(), c.start, c.end), 0) << c.name << ": " << olkGetErrorMessage();
        ASSERT_NE(group(), nullptr) << c.name;
        EXPECT_EQ(points(line()), c.shortened) << c.name;
        EXPECT_EQ(heads().size(), c.heads) << c.name;
        // -2 is not a style the setter accepts, so a value left unwritten cannot pass for a
        // result.
        int sa = -2, ea = -2;
        ipPathGetArrows(line(), &sa, &ea);
        EXPECT_EQ(sa, c.start) << c.name;
        EXPECT_EQ(ea, c.end) << c.name;
        // The group's box holds the heads.
        const OLKRect& all = group()->bbox;
        for (IPVisPath* h : heads())
            EXPECT_TRUE(all.left <= h->bbox.left && all.bottom <= h->bbox.bottom && all.right >= h->bbox.right
                && all.top >= h->bbox.top)
                << c.name;
        ASSERT_EQ(ipPathSetArrows(page, line(), 0, 0), 0) << c.name;
        EXPECT_EQ(points(line()), original) << c.name;
        EXPECT_TRUE(heads().empty()) << c.name;
    }
}

TEST_F(ArrowsTest, HeadShapesFollowTheTable)
{
    // The offsets of a wing from the tip, about 4.596 and 3.857. The wings of the arrow at 200,100
    // thus lie near 195.404,96.143 and 195.404,103.857.
    const double c40 = std::cos(40 * M_PI / 180) * 6, s40 = std::sin(40 * M_PI / 180) * 6;
    const struct Case {
        const char* name;
        int style;
        int paint;
        std::vector<OLKPoint> points;
    } cases[] = {
        // s = 6 on width 1, wings at 40 degrees from the tip at the old end.
        {"closed arrow", 7, IP_PAINT_EOFILL,
            {{static_cast<float>(200 - c40), static_cast<float>(100 - s40)}, {200, 100},
                {static_cast<float>(200 - c40), static_cast<float>(100 + s40)}}},
        // s = 2 across the moved end 199.5.
        {"bar", 1, IP_PAINT_STROKE, {{199.5f, 98}, {199.5f, 102}}},
        // s = 2: the square sits on the moved end 195.5, towards the old end.
        {"open square", 3, IP_PAINT_STROKE, {{195.5f, 98}, {199.5f, 98}, {199.5f, 102}, {195.5f, 102}}},
    };
    for (const Case& c : cases) {
        readPage("1 w 0 0 1 RG 100 100 m 200 100 l S");
        ASSERT_EQ(ipPathSetArrows(page, line(), c.style, 0), 0) << c.name;
        ASSERT_EQ(heads().size(), 1u) << c.name;
        IPVisPath* h = heads()[0];
        expectPoints(h, c.points, c.name);
        EXPECT_EQ(h->paintOp, c.paint) << c.name;
        // A head takes the line's stroke colour, in its fill when it is filled and in its stroke
        // when it is outlined. Component 2 is the blue set by "0 0 1 RG".
        const IPColour& shown = c.paint == IP_PAINT_EOFILL ? h->fillColour : h->strokeColour;
        EXPECT_EQ(shown.components[2], 1.0f) << c.name;
        EXPECT_TRUE(ipVisIsArrowHead(h)) << c.name;
        EXPECT_FALSE(ipVisIsArrowHead(line())) << c.name;
    }
}

TEST_F(ArrowsTest, SameStylesDrawNothingNewAndBadStylesChangeNothing)
{
    readPage("1 w 100 100 m 200 100 l S");
    ASSERT_EQ(ipPathSetArrows(page, line(), 7, 4), 0);
    // These are pointers, so the later comparisons ask for the same head objects in the same
    // order, not just heads that look alike.
    std::vector<IPVisPath*> before = heads();
    std::string shortened = points(line());
    // -1 keeps a style; a head or the group stands for the line.
    ASSERT_EQ(ipPathSetArrows(page, before[0], 7, -1), 0);
    ASSERT_EQ(ipPathSetArrows(page, group(), -1, 4), 0);
    EXPECT_EQ(heads(), before);
    EXPECT_EQ(points(line()), shortened);
    EXPECT_EQ(ipDictGetInt(static_cast<IPVisGroup*>(group())->groupDict, "SA"), 7);
    olkClearError();
    // -1 means keep, so the refused values start at -2 below and include 11 above. Each end has
    // its own message, and a refusal leaves the heads and the shortened line as they were.
    EXPECT_EQ(ipPathSetArrows(page, line(), 11, 0), OLK_E_RANGE);
    EXPECT_STREQ(olkGetErrorMessage(), "Start Arrow head");
    EXPECT_EQ(ipPathSetArrows(page, line(), 0, -2), OLK_E_RANGE);
    EXPECT_STREQ(olkGetErrorMessage(), "End Arrow head");
    EXPECT_EQ(heads(), before);
    EXPECT_EQ(points(line()), shortened);
}

TEST_F(ArrowsTest, HeadsFollowTheLinesWidthColourAndMove)
{
    readPage("1 w 0 0 0 RG 100 100 m 200 100 l S");
    ASSERT_EQ(ipPathSetArrows(page, line(), 7, 0), 0);
    // Width 2: s = 8, the end moves in by 4 from where it was.
    ipVisSetLineWidth(page, line(), 2, 2);
    EXPECT_EQ(points(line()), "100,100 196,100");
    ASSERT_EQ(heads().size(), 1u);
    const double c40 = std::cos(40 * M_PI / 180) * 8, s40 = std::sin(40 * M_PI / 180) * 8;
    expectPoints(heads()[0],
        {{static_cast<float>(200 - c40), static_cast<float>(100 - s40)}, {200, 100},
            {static_cast<float>(200 - c40), static_cast<float>(100 + s40)}},
        "width 2");
    // The braces zero the other components, so only the red one needs setting.
    IPColour red {};
    red.family = IP_COLOUR_DEVICE_RGB;
    red.count = 3;
    red.components[0] = 1;
    ipVisSetStrokeColour(line(), page, &red, 0);
    EXPECT_EQ(heads()[0]->fillColour.components[0], 1.0f);
    EXPECT_EQ(heads()[0]->paintOp, IP_PAINT_EOFILL);
    // Moving the selected group moves the heads with the line.
    select({group()});
    ASSERT_EQ(ipSelectMove(sel(), 10, 5, page), 0) << olkGetErrorMessage();
    EXPECT_EQ(points(line()), "110,105 206,105");
    std::vector<OLKPoint> tip = pointList(heads()[0]);
    // An arrow's points run wing, tip, wing, so index 1 is the tip. It started at 200,100 and must
    // land on 210,105, still 4 beyond the line's end at 206.
    ASSERT_EQ(tip.size(), 3u);
    EXPECT_NEAR(tip[1].x, 210, 0.001);
    EXPECT_NEAR(tip[1].y, 105, 0.001);
}

TEST_F(ArrowsTest, SelectionSetsReadsAndUndoesStyles)
{
    readPage("1 w 100 100 m 200 100 l S 1 0 0 rg 10 10 20 20 re f");
    std::string original = points(line());
    select({line(), v[1]});
    ASSERT_EQ(ipSelectSetArrows(sel(), page, 7, 4), 0) << olkGetErrorMessage();
    // The line's new group took its place in the selection; the fill was passed over.
    EXPECT_TRUE(ipSelectIsEntry(sel(), group()));
    EXPECT_FALSE(ipSelectIsEntry(sel(), line()));
    // The arrows entry sits between two entries carrying the name of the change. The single undo
    // below must bring back the line's points and remove the heads together.
    EXPECT_EQ(stack(), "22:change line arrows 26:Line Arrows 21:change line arrows");
    int sa = 0, ea = 0;
    ipSelectGetArrows(sel(), &sa, &ea, page);
    EXPECT_EQ(sa, 7);
    EXPECT_EQ(ea, 4);
    EXPECT_NE(undo(), "none");
    EXPECT_EQ(points(line()), original);
    EXPECT_TRUE(heads().empty());
    // The variables still hold 7 and 4 here, so reading 0 shows that the call writes both styles
    // even for a line without arrows.
    ipSelectGetArrows(sel(), &sa, &ea, page);
    EXPECT_EQ(sa, 0);
    EXPECT_EQ(ea, 0);
    EXPECT_EQ(ipSelectSetArrows(sel(), page, -3, 0), OLK_E_RANGE);
}

} // namespace
