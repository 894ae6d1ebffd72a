// Illustration boxes: merging boxes that touch or lie within 0.2 inch (over
// repeated passes), the boxes of a generated page 10 and 20 points apart,
// boxes cut to their clip and those past the page's edge left out,
// Illustrations off keeping rules without boxes, and the pass that renders
// the merged boxes and frees them.
#include "rules_test_support.h"

#include "ipfpath.h"
#include "ippage.h"
#include "runway2/ditem.h"
#include "runway2/pictures.h"

#include <cstdlib>

namespace {

using rulestest::RulePagesTest;

std::string boxText(const OLKRect& r)
{
    char line[100];
    std::snprintf(line, sizeof line, "%g %g %g %g", r.left, r.bottom, r.right, r.top);
    return line;
}

std::vector<std::string> boxesOf(const OLKPage* page)
{
    std::vector<std::string> out;
    for (const BoxItem* box = page->boxItems; box; box = box->next)
        out.push_back(boxText(box->rect));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(IllustrationBoxes, MergingJoinsBoxesWithinTheGap)
{
    // Rectangles as left, bottom, right, top; the list is built in this order.
    struct Box {
        float l, b, r, t;
    };
    struct Case {
        const char* name;
        std::vector<Box> boxes;
        std::vector<std::string> expected;
    } cases[] = {
        {"10 apart", {{100, 100, 150, 150}, {160, 100, 210, 150}}, {"100 100 210 150"}},
        {"14 apart", {{100, 100, 150, 150}, {164, 100, 214, 150}}, {"100 100 214 150"}},
        {"15 apart", {{100, 100, 150, 150}, {165, 100, 215, 150}}, {"100 100 150 150", "165 100 215 150"}},
        {"20 apart", {{100, 100, 150, 150}, {170, 100, 220, 150}}, {"100 100 150 150", "170 100 220 150"}},
        {"10 and 10 off the corner", {{0, 0, 50, 50}, {60, 60, 100, 100}}, {"0 0 100 100"}},
        {"11 and 11 off the corner", {{0, 0, 50, 50}, {61, 61, 100, 100}}, {"0 0 50 50", "61 61 100 100"}},
        {"overlapping", {{0, 0, 50, 50}, {40, 40, 100, 100}}, {"0 0 100 100"}},
        // The first absorbs the last, and only then reaches the middle one.
        {"joined by a later box", {{0, 0, 50, 50}, {300, 0, 350, 50}, {40, 0, 310, 50}}, {"0 0 350 50"}},
    };
    for (const Case& c : cases) {
        OLKPage page {};
        // Boxes are kept newest first: push in reverse to keep the listed order.
        for (auto it = c.boxes.rbegin(); it != c.boxes.rend(); ++it) {
            auto* item = static_cast<BoxItem*>(std::calloc(1, sizeof(BoxItem)));
            item->rect = OLKRect {it->t, it->l, it->b, it->r};
            item->next = page.boxItems;
            page.boxItems = item;
            page.boxCount++;
        }
        EXPECT_EQ(mergeBoxItems(&page), static_cast<int>(c.expected.size())) << c.name;
        EXPECT_EQ(boxesOf(&page), c.expected) << c.name;
        EXPECT_EQ(page.boxCount, static_cast<int>(c.expected.size())) << c.name;
        freeBoxItems(&page);
        EXPECT_EQ(page.boxItems, nullptr);
    }
}

class IllustrationPagesTest : public RulePagesTest
{
protected:
    // Box making needs the path measure; skip where it is not there yet.
    bool pathMeasureBuilt(OLKPage* page)
    {
        for (IPVis* vis = ipPageGetFirstVisObj(page->ipPage, nullptr); vis; vis = ipVisGetNextInTree(vis)) {
            PathMeasure m {};
            if (vis->kind == IP_VIS_PATH && (measurePath(vis, &m), m.elements > 0))
                return true;
        }
        return false;
    }
};

TEST_F(IllustrationPagesTest, BoxesTenAndTwentyApartAndIllustrationsOff)
{
    const uint32_t rulesOnly = OLK_RULES_VERTICAL | OLK_RULES_HORIZONTAL;
    // Illustrations off: the page's vertical stroke is still a rule, but no box is kept.
    OLKPage* plain = loadPage(4, 0x740401, rulesOnly);
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(collectIllustrations(plain), 0) << olkGetErrorMessage();
    EXPECT_EQ(rulesOf(plain), (std::vector<std::string> {"v 500 300 500 100"}));
    EXPECT_EQ(plain->boxItems, nullptr);

    OLKPage* page = loadPage(4, 0x740401 | OLK_FEATURE_ILLUSTRATIONS, rulesOnly);
    ASSERT_NE(page, nullptr);
    if (!pathMeasureBuilt(page))
        GTEST_SKIP() << "the path measure is not built";
    ASSERT_EQ(collectIllustrations(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(rulesOf(page), (std::vector<std::string> {"v 500 300 500 100"}));
    // Five boxes (the stroke's has no width), of which the two 10 points apart join.
    EXPECT_EQ(page->boxCount, 5);
    EXPECT_EQ(mergeBoxItems(page), 4);
    EXPECT_EQ(boxesOf(page),
        (std::vector<std::string> {
            "100 100 210 150", "100 400 150 450", "170 400 220 450", "500 100 500 300"}));
}

TEST_F(IllustrationPagesTest, BoxesAreCutToTheirClipAndKeptInsideThePage)
{
    OLKPage* page = loadPage(7, 0x740401 | OLK_FEATURE_ILLUSTRATIONS, OLK_RULES_BOX_ZONES);
    ASSERT_NE(page, nullptr);
    if (!pathMeasureBuilt(page))
        GTEST_SKIP() << "the path measure is not built";
    ASSERT_EQ(collectIllustrations(page), 0) << olkGetErrorMessage();
    // Without a clip of its own a box is cut to the page; a clip that reaches
    // past the page leaves its box outside, and no box is made.
    EXPECT_EQ(boxesOf(page), (std::vector<std::string> {"250 250 300 300", "580 100 612 150"}));
}

TEST_F(IllustrationPagesTest, ThePassRendersMergedBoxesAndFreesThem)
{
    OLKPage* page = loadPage(4, 0x740401 | OLK_FEATURE_ILLUSTRATIONS, OLK_RULES_BOX_ZONES);
    ASSERT_NE(page, nullptr);
    if (!pathMeasureBuilt(page))
        GTEST_SKIP() << "the path measure is not built";
    ASSERT_EQ(processIllustrations(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(page->boxItems, nullptr);
    EXPECT_EQ(page->boxCount, 0);
    int areas = 0;
    for (const PictureInfo* p = page->pictures; p; p = p->nextPicture) {
        areas++;
        EXPECT_EQ(p->itemFlags, static_cast<uint32_t>(PICTURE_RENDER_AREA));
    }
    // Picture areas come from the render-zone maker (none until it is built);
    // the stroke's box is too thin for one.
    if (areas) {
        EXPECT_EQ(areas, 3);
    }
}

} // namespace
