// Runaround on hand-built pages: spans of objects along a line, the bands a
// picture or another box takes from a galley, the limits lines get from
// them, pictures behind text left out, and a column kept off what lies to
// its right.
#include "test_vis_support.h"

#include "iptext.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptljustify.h"
#include "iptlpage.h"
#include "iptlrunaround.h"
#include "ipvisspan.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

class RunaroundTest : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        page->pageIndex = 0;
        page->parsed = 1;
        page->mediaBox = page->cropBox = OLKRect {792, 0, 0, 612};
        ipSetGalleyColumns(1);
    }
    void TearDown() override
    {
        ipSetGalleyColumns(0);
        PageTest::TearDown();
    }
    // A line of one paragraph mark of the size with its baseline at y, its
    // box [left, right] x [y - size / 4, y + 3 size / 4].
    TLine* line(float y, float size = 12, float left = 72, float right = 300)
    {
        TLine* l = ipTLCreate(page);
        EXPECT_NE(l, nullptr);
        l->startX = l->origin.x = left;
        l->endX = right;
        l->baseline = l->origin.y = y;
        l->fontSize = size;
        IPVisText* t = ipTextMakeParaMark(page, nullptr, nullptr, size, left, y);
        EXPECT_NE(t, nullptr);
        t->fontSize = size;
        ipPageAppendVisObj(page, t);
        EXPECT_EQ(ipTLInsertCharObj(l, 0, t), 0);
        OLKRect r = {y + size * 0.75f, left, y - size * 0.25f, right};
        quadFromRect(&l->quad, &r);
        return l;
    }
    // A galley on box whose one line sits at its top.
    IPVis* galley(OLKRect box, float size = 12)
    {
        TLine* l = line(box.top - size, size, box.left, box.right);
        EXPECT_NE(ipTLGalleyCreate(l, &box, 0), nullptr) << olkGetErrorMessage();
        OLKQuad q;
        quadFromRect(&q, &box);
        ipTLGalleySetQuad(l->galley, &q);
        return l->galley;
    }
    std::vector<IPTLProfile> profile(IPVis* g)
    {
        IPVisGalley* r = ipTLGalleyOf(g);
        auto* p = static_cast<IPTLProfile*>(r->profile);
        return p ? std::vector<IPTLProfile>(p, p + r->profileCount) : std::vector<IPTLProfile> {};
    }
};

} // namespace

TEST(SpanCut, KeepsWhatTheObjectLeavesFree)
{
    struct Case {
        const char* name;
        double e, f, c, d, gap;
        int result;
        double start, end;
    } cases[] = {
        {"object inside, right side wider", 0, 100, 15, 55, 0, 1, 55, 100},
        {"object inside, left side wider", 0, 100, 50, 90, 2, 1, 0, 48},
        {"object left of the span", 50, 100, 0, 40, 0, 0, 50, 100},
        {"object right of the span", 0, 40, 50, 90, 0, 0, 0, 40},
        {"object covers the left end", 0, 100, -10, 30, 5, 1, 35, 100},
        {"object covers the right end", 0, 100, 70, 120, 5, 1, 0, 65},
        {"span inside the object", 20, 80, 0, 100, 0, 1, 20, 80},
    };
    for (const Case& c : cases) {
        double span[2] = {c.e, c.f};
        EXPECT_EQ(ipSpanCut(span, c.c, c.d, c.gap), c.result) << c.name;
        EXPECT_DOUBLE_EQ(span[0], c.start) << c.name;
        EXPECT_DOUBLE_EQ(span[1], c.end) << c.name;
    }
}

TEST_F(RunaroundTest, SpanAtHeightTakesTheStandoffAndClipPaths)
{
    IPVisImage* img = image(30, 0, 40, 100);
    OLKPoint p = {0, 50};
    double s = 0, e = 0;
    ASSERT_EQ(ipVisSpanAtHeight(img, &img->quad, &p, 0, 15, &s, &e), 1);
    EXPECT_NEAR(s, 15, 1e-4);
    EXPECT_NEAR(e, 55, 1e-4);
    OLKPoint above = {0, 120};
    EXPECT_EQ(ipVisSpanAtHeight(img, &img->quad, &above, 0, 15, &s, &e), 0);

    // A picture clipped to its left half: the clip (with the standoff) cuts the span.
    ASSERT_EQ(ipGStatePush(page), 0);
    clipRect(30, 0, 5, 100);
    IPVisImage* clipped = image(30, 0, 40, 100);
    ASSERT_EQ(ipGStatePop(page), 0);
    ASSERT_EQ(ipVisIsClipGroup(ipVisGetParent(clipped)), 1);
    ASSERT_EQ(ipVisSpanAtHeight(clipped, &clipped->quad, &p, 0, 15, &s, &e), 1);
    EXPECT_NEAR(s, 15, 1e-4);
    EXPECT_NEAR(e, 50, 1e-4);
}

TEST_F(RunaroundTest, PictureOverTheBoxNarrowsTheBandsItCrosses)
{
    // Box 228 wide, 100 high, size 12: 16 bands of 6.25 points.
    IPVis* g = galley({700, 72, 600, 300});
    IPVisImage* img = image(150, 641, 160, 659);
    ASSERT_EQ(ipTLGalleyComputeRunaround(g, 15), 0) << olkGetErrorMessage();
    std::vector<IPTLProfile> bands = profile(g);
    ASSERT_EQ(bands.size(), 16u);
    for (int i = 0; i < 16; i++) {
        double y = 600 + 6.25 * i;
        bool crossed = y >= 626 && y <= 674;
        EXPECT_DOUBLE_EQ(bands[i].position, i / 16.0) << "band " << i;
        // The span 63..103 of the box's 0..228: the right side is wider.
        EXPECT_NEAR(bands[i].leftInset, crossed ? 103 : 0, 1e-3) << "band " << i;
        EXPECT_EQ(bands[i].rightInset, 0) << "band " << i;
        EXPECT_EQ(bands[i].object, crossed ? img : nullptr) << "band " << i;
    }

    // A line laid out across the picture starts right of it; one above it
    // keeps the box's limits and loses the flag.
    TLine* across = line(650);
    across->galley = g;
    across->runaroundLimits = 0;
    float start = 0, end = 0;
    ASSERT_EQ(ipTLLineGetRunaroundLimits(across, 650, &start, &end), 1);
    EXPECT_NEAR(start, 72 + 103, 1e-3);
    EXPECT_NEAR(end, 300, 1e-3);
    EXPECT_EQ(across->runaroundLimits, 1);
    EXPECT_EQ(ipTLLineApplyRunaround(across, 690), 0);
    EXPECT_EQ(across->runaroundLimits, 0);

    // Off, the profile is not looked at.
    ipSetGalleyColumns(0);
    EXPECT_EQ(ipTLLineApplyRunaround(across, 650), 0);
}

TEST_F(RunaroundTest, BandCountFollowsTheFontSizeWithinBounds)
{
    struct Case {
        const char* name;
        OLKRect box;
        float size;
        int count;
    } cases[] = {
        {"ordinary", {700, 72, 600, 300}, 12, 16},
        {"left edge under half the size", {700, 72, 695, 300}, 12, 0},
        {"hostile size counts as one point", {700, 72, 600, 300}, 0.001f, 200},
        {"tall box is capped", {792, 0, 0, 612}, 0.01f, 1584},
    };
    for (const Case& c : cases) {
        IPVis* g = galley(c.box, c.size);
        EXPECT_EQ(ipTLGalleyProfileCount(g), c.count) << c.name;
        OLKQuad q;
        quadFromRect(&q, &c.box);
        q.ul.y = q.ur.y = q.ll.y + 8000; // as if the box were 8000 high
        IPVisGalley* r = ipTLGalleyOf(g);
        OLKQuad saved = r->quad;
        r->quad = q;
        EXPECT_LE(ipTLGalleyProfileCount(g), IP_TL_PROFILE_MAX) << c.name;
        r->quad = saved;
        IPVisImage* img = image(c.box.left + 10, c.box.bottom, c.box.left + 20, c.box.top);
        ASSERT_EQ(ipPageComputeGalleyRunaround(g, img, 15, &img->quad), 0) << c.name;
        EXPECT_EQ(static_cast<int>(profile(g).size()), c.count) << c.name;
        if (c.count == 0) {
            EXPECT_EQ(r->profile, nullptr) << c.name;
        }
    }
}

TEST_F(RunaroundTest, GrownBoxNeedingMoreBandsIsRefused)
{
    IPVis* g = galley({700, 72, 600, 300});
    IPVisImage* img = image(150, 640, 160, 660);
    ASSERT_EQ(ipPageComputeGalleyRunaround(g, img, 15, &img->quad), 0);
    std::vector<IPTLProfile> before = profile(g);
    OLKQuad q = *ipTLGalleyGetQuad(g);
    q.ll.y = q.lr.y = 500;
    ipTLGalleySetQuad(g, &q);
    EXPECT_EQ(ipPageComputeGalleyRunaround(g, img, 15, &img->quad), 1);
    EXPECT_STREQ(olkGetErrorMessage(), "Profile too small for galley");
    olkClearError();
    std::vector<IPTLProfile> after = profile(g);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); i++)
        EXPECT_EQ(after[i].leftInset, before[i].leftInset) << "band " << i;
}

TEST_F(RunaroundTest, PicturesBetweenLinesFlowAndPicturesBehindLinesDoNot)
{
    IPVis* g = galley({700, 72, 600, 300});
    // The galley's one line spans 685..697: one picture lies under it in the
    // empty part of the box, the other behind the line.
    IPVisImage* between = image(150, 620, 200, 660);
    IPVisImage* behind = image(150, 680, 200, 699);
    ASSERT_EQ(ipPageMarkRunaroundImages(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipVisGetIntPropDefault(between, "Runaround", -1), 1);
    EXPECT_EQ(ipVisGetIntPropDefault(behind, "Runaround", -1), 0);
    // Only the picture between lines shapes the profile.
    ASSERT_EQ(ipPageComputeRunaround(page, 15), 0) << olkGetErrorMessage();
    for (const IPTLProfile& band : profile(g))
        EXPECT_NE(band.object, static_cast<IPVis*>(behind));
    bool any = false;
    for (const IPTLProfile& band : profile(g))
        any = any || band.object == between;
    EXPECT_TRUE(any);
}

TEST_F(RunaroundTest, OtherBoxesTakeTheirLinesOrTheirWholeBox)
{
    struct Case {
        const char* name;
        float lineLeft;
        double inset; // right inset of the bands the other box's line crosses
        double elsewhere; // right inset of the other bands
    } cases[] = {
        // Its line (with the standoff 290..410) only: the box's empty rest is free.
        {"line beside the galley", 320, 10, 0},
        // Its line reaches into the galley: the whole box (250..530) counts.
        {"line over the galley", 290, 50, 50},
    };
    float top = 700;
    for (const Case& c : cases) {
        IPVis* g = galley({top, 72, top - 100, 300});
        IPVis* other = galley({top, 280, top - 100, 500});
        // Its line holds text (a line of only its paragraph mark is passed over).
        TLine* first = ipTLGalleyGetFirstLine(other);
        IPVisText* t = ipTextMakeParaMark(page, nullptr, nullptr, 12, c.lineLeft, top - 40);
        ASSERT_NE(t, nullptr);
        ipPageAppendVisObj(page, t);
        ASSERT_EQ(ipTLInsertCharObj(first, 0, t), 0);
        OLKRect lr = {top - 43, c.lineLeft, top - 55, c.lineLeft + 60};
        quadFromRect(&first->quad, &lr);
        ASSERT_EQ(ipTLGalleyRunaroundGalley(g, other, 30), 0) << c.name;
        std::vector<IPTLProfile> bands = profile(g);
        ASSERT_EQ(bands.size(), 16u) << c.name;
        for (size_t i = 0; i < bands.size(); i++) {
            double y = top - 100 + 6.25 * i;
            bool crossed = y >= top - 85 && y <= top - 13;
            EXPECT_NEAR(bands[i].rightInset, crossed ? c.inset : c.elsewhere, 1e-3)
                << c.name << " band " << i;
        }
        top -= 250;
    }
}

TEST_F(RunaroundTest, ColumnStopsShortOfWhatLiesRightButNotBelowItsBase)
{
    struct Case {
        const char* name;
        float objectLeft;
        float width;
    } cases[] = {
        {"object 100 right of the base's edge", 250, 163},
        {"object at the base's edge", 150, 100},
    };
    float top = 700;
    for (const Case& c : cases) {
        IPVis* g = galley({top, 72, top - 100, 400});
        IPVisGalley* r = ipTLGalleyOf(g);
        OLKRect base = {top, 72, top - 100, 172};
        quadFromRect(&r->baseQuad, &base);
        image(c.objectLeft, top - 100, c.objectLeft + 40, top);
        EXPECT_EQ(ipTLGalleyFitColumnWidth(g, 15), 1) << c.name;
        EXPECT_NEAR(ipTLGalleyGetWidth(g), c.width, 1e-3) << c.name;
        top -= 250;
    }
}
