// Galleys on hand-made page records: a run joins the last galley or starts a
// new one (gaps of 3, 4 and 8 line heights, a rule, sizes, features, a full
// galley of 149 paragraphs, table cells); columns chain left to right and a
// caption between them breaks the chain unless it continues the column; the
// chain list and circles; relative positions and overlap relations; a
// sentence broken across two columns keeps one paragraph; obstacles between
// galleys; hidden paragraphs leave their galleys.
#include "analysis_test_support.h"

#include "global/text/istr.h"
#include "runway2/ditem.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "runway2/zones.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>


namespace {

using analysistest::pageRect;

class GalleysTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openPage(olkDocDefaultFeatures());
        doc.defaultLeading = 4.0f; // as documents are made
        addStat("Times", 10);
        addStat("Times", 7);
        addStat("Times-Bold", 10);
    }
    void TearDown() override
    {
        releasePage();
        OpenTest::TearDown();
    }

    // A line of one word per space-separated piece of text, set in the font
    // and size, filling the box. owned: freed by the test (else left to
    // freeLines).
    AnalysisLine* line(OLKRect box, const char* text = "some words of text", float size = 10,
        const char* font = "Times", bool owned = true)
    {
        return HandMadePage::line(box, text, size, font, analysistest::WordJoin::Break, 0, owned);
    }
    // A run of lines (linked through next) as a ParaInfo at the head of the
    // page's list; its box is the lines' union.
    DItem* run(std::vector<AnalysisLine*> chain) { return HandMadePage::run(chain); }
    // Lines of height size stacked from top with the pitch, one run.
    DItem* column(float left, float right, float top, int count, float size = 10, float pitch = 12,
        const char* font = "Times")
    {
        std::vector<AnalysisLine*> chain;
        for (int i = 0; i < count; i++) {
            float t = top - pitch * static_cast<float>(i);
            chain.push_back(line(pageRect(left, t - size, right, t), "some words of text", size, font));
        }
        return run(chain);
    }
    // What the word scan does with a closed run.
    void attach(DItem* info)
    {
        GalleyInfo* gi = page.galleyInfo;
        if (gi->galleyCount > 0 && isPartOfGalley(gi, info))
            appendRunToGalley(gi, info);
        else
            ASSERT_EQ(newGalley(&page, gi, info), 0);
    }
    GalleyItem* galley(int i)
    {
        return page.galleyInfo->galleys[i];
    }

};

// A run below a three-line column whose last line is 10 high: whether it joins.
TEST_F(GalleysTest, RunJoinsTheLastGalleyByGapSizeAndFeatures)
{
    struct Case {
        const char* name;
        float gapLines; // gap between the galley's bottom and the run's top, in line heights
        uint32_t features;
        float runSize;
        bool rule; // a horizontal rule across the gap
        int zone;
        int expected;
    } cases[] = {
        {"3 line heights joins", 3, 0, 10, false, 0, 1},
        {"4 line heights does not", 4, 0, 10, false, 0, 0},
        {"8 line heights does not", 8, 0, 10, false, 0, 0},
        {"touching joins", 0.2f, 0, 10, false, 0, 1},
        {"a rule between", 0.2f, 0, 10, true, 0, 0},
        {"another zone", 0.2f, 0, 10, false, 1, 0},
        {"four times the size", 0.2f, 0, 40, false, 0, 0},
        {"Article Sorting: 3 line heights is too far", 3, OLK_FEATURE_ARTICLE_SORTING, 10, false, 0, 0},
        {"Article Sorting: 1 line height joins", 1, OLK_FEATURE_ARTICLE_SORTING, 10, false, 0, 1},
        {"Tab Table", 0.2f, OLK_FEATURE_TAB_TABLE, 10, false, 0, 0},
        {"Layout", 0.2f, OLK_FEATURE_LAYOUT, 10, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        doc.features = olkDocDefaultFeatures() | c.features;
        DItem* upper = column(50, 250, 700, 3);
        ASSERT_EQ(newGalley(&page, page.galleyInfo, upper), 0);
        float bottom = galley(0)->rect.bottom; // 666
        float top = bottom - c.gapLines * 10;
        DItem* lower = run({line(pageRect(50, top - c.runSize, 250, top), "more words", c.runSize)});
        lower->zone = c.zone;
        PageRule rule {0, bottom - 1, 600, bottom - 1, 0, nullptr};
        page.verticalRules = c.rule ? &rule : nullptr;
        EXPECT_EQ(isPartOfGalley(page.galleyInfo, lower), c.expected);
        page.verticalRules = nullptr;
    }
}

TEST_F(GalleysTest, TheHundredAndFiftiethParagraphStartsANewGalley)
{
    // One-line paragraphs 4 high every 5 units: each joins the one above.
    for (int i = 0; i < GALLEY_MAX_PARAS + 1; i++) {
        float top = 780 - 5.0f * static_cast<float>(i);
        attach(run({line(pageRect(50, top - 4, 250, top), "a line", 4)}));
    }
    ASSERT_EQ(page.galleyInfo->galleyCount, 2);
    EXPECT_EQ(galley(0)->paraCount, GALLEY_MAX_PARAS);
    EXPECT_EQ(galley(1)->paraCount, 1);
    EXPECT_EQ(galley(1)->galleyIndex, 1);
    EXPECT_FLOAT_EQ(galley(0)->rect.top, 780);
    EXPECT_FLOAT_EQ(galley(0)->rect.bottom, 780 - 5.0f * (GALLEY_MAX_PARAS - 1) - 4);
    // A galley already full takes no paragraph even when asked directly.
    appendRunToGalley(page.galleyInfo, page.paraInfos);
    EXPECT_EQ(galley(1)->paraCount, 2);
    for (int i = 0; i < GALLEY_MAX_PARAS; i++)
        appendRunToGalley(page.galleyInfo, page.paraInfos);
    EXPECT_EQ(galley(1)->paraCount, GALLEY_MAX_PARAS);
}

TEST_F(GalleysTest, GalleysOfATableCellStayWithTheirCell)
{
    TableCell cell {};
    page.currentCell = &cell;
    DItem* first = column(50, 250, 700, 2);
    ASSERT_EQ(newGalley(&page, page.galleyInfo, first), 0);
    EXPECT_TRUE(galley(0)->flags & DITEM_IN_CELL);
    EXPECT_EQ(galley(0)->cell, &cell);
    EXPECT_EQ(cell.firstItem, galley(0));
    // The next run lies in the same cell: it joins; outside the cell it does not.
    DItem* next = column(50, 250, 674, 1);
    EXPECT_EQ(isPartOfGalley(page.galleyInfo, next), 1);
    page.currentCell = nullptr;
    EXPECT_EQ(isPartOfGalley(page.galleyInfo, next), 0);
}

// Two columns side by side; optionally a third galley made between them.
TEST_F(GalleysTest, ColumnsChainLeftToRightUnlessACaptionStandsBetween)
{
    struct Case {
        const char* name;
        int between; // 0 none, 1 a narrow caption in a smaller size, 2 a piece of the left column
        bool leftToRight;
    } cases[] = {
        {"two columns", 0, true},
        {"a caption between", 1, false},
        {"a piece of the column between", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 700, 25)), 0);
        if (c.between == 1) {
            ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 170, 370, 1, 7, 9)), 0);
        } else if (c.between == 2) {
            ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 370, 1)), 0);
        }
        ASSERT_EQ(newGalley(&page, page.galleyInfo, column(300, 500, 700, 25)), 0);
        GalleyItem* left = galley(0);
        GalleyItem* right = galley(page.galleyInfo->galleyCount - 1);
        linkGalleys(page.galleyInfo);
        ASSERT_EQ(identifyGalleyChains(&page), 0);
        // Following the chain from the left column reaches the right one.
        bool reached = false;
        for (GalleyItem* g = left; g; g = g->chainNext)
            reached = reached || g == right;
        EXPECT_EQ(reached, c.leftToRight);
        EXPECT_EQ(page.galleyInfo->chainCount, c.leftToRight ? 1 : 2);
        EXPECT_EQ(page.galleyInfo->chainHeads[0], left);
        EXPECT_EQ(hasCircularLink(left), 0);
    }

    // No Sorting links nothing.
    ginfoClear(page.galleyInfo);
    doc.features |= OLK_FEATURE_NO_SORTING;
    ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 700, 25)), 0);
    ASSERT_EQ(newGalley(&page, page.galleyInfo, column(300, 500, 700, 25)), 0);
    linkGalleys(page.galleyInfo);
    EXPECT_EQ(galley(0)->chainNext, nullptr);
    doc.features &= ~OLK_FEATURE_NO_SORTING;

    // A link that would close a circle is undone.
    galley(1)->chainNext = galley(0);
    galley(0)->chainPrev = galley(1);
    EXPECT_EQ(hasCircularLink(galley(0)), 0);
    linkGalleys(page.galleyInfo);
    EXPECT_EQ(galley(0)->chainNext, nullptr);
    EXPECT_EQ(galley(1)->chainPrev, nullptr);
    // A ring is found from either direction; a hidden first line heads no chain.
    galley(0)->chainNext = galley(1);
    galley(1)->chainPrev = galley(0);
    EXPECT_EQ(hasCircularLink(galley(0)), 1);
    galley(0)->chainNext = galley(1)->chainPrev = nullptr;
    galley(1)->chainNext = galley(0)->chainPrev = nullptr;
    galley(0)->paras[0]->flags |= LINE_HIDDEN;
    ASSERT_EQ(identifyGalleyChains(&page), 0);
    ASSERT_EQ(page.galleyInfo->chainCount, 1);
    EXPECT_EQ(page.galleyInfo->chainHeads[0], galley(1));
    EXPECT_EQ(galley(0)->output, 0);
    EXPECT_EQ(galley(1)->output, 1);
}

// A third column joins the chain of the first two only when it fits it:
// the chain's font, size and width, and no drop cap the chain's head lacks.
TEST_F(GalleysTest, AThirdColumnJoinsTheChainWhenItFits)
{
    struct Case {
        const char* name;
        const char* font;
        float width;
        bool dropCap;
        bool linked;
    } cases[] = {
        {"same font and width", "Times", 150, false, true},
        {"bold font", "Times-Bold", 150, false, false},
        {"narrower", "Times", 90, false, false},
        {"a drop cap", "Times", 150, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        ASSERT_EQ(newGalley(&page, page.galleyInfo, column(40, 190, 700, 25)), 0);
        ASSERT_EQ(newGalley(&page, page.galleyInfo, column(220, 370, 700, 25)), 0);
        DItem* third = column(400, 400 + c.width, 700, 25, 10, 12, c.font);
        if (c.dropCap)
            third->firstLine->flags |= LINE_DROP_CAP;
        ASSERT_EQ(newGalley(&page, page.galleyInfo, third), 0);
        linkGalleys(page.galleyInfo);
        EXPECT_EQ(galley(0)->chainNext, galley(1));
        EXPECT_EQ(galley(1)->chainNext == galley(2), c.linked);
        EXPECT_EQ(galleyChainFits(galley(1), galley(2)), c.linked ? 1 : 0);
    }
}

// A column split by a gap: whether the lower part may follow the upper one.
TEST_F(GalleysTest, ALowerGalleyContinuesTheUpperOne)
{
    struct Case {
        const char* name;
        float lowerLeft, lowerTop;
        uint32_t features;
        int lowerEntity;
        int order; // reading-order number given to both
        bool userZoneBetween;
        int strict;
        int expected;
    } cases[] = {
        {"below in the column", 50, 600, 0, 0, 0, false, 0, 1},
        {"above the upper one", 50, 720, 0, 0, 0, false, 0, 0},
        {"beside it", 300, 600, 0, 0, 0, false, 0, 0},
        {"more than 30 sizes away", 50, 300, 0, 0, 0, false, 0, 0},
        {"far away with one order number", 50, 300, 0, 0, 1, false, 0, 1},
        {"an unstyled entity", 50, 600, 0, 1, 0, false, 0, 0},
        {"a user zone box across the gap", 50, 600, 0, 0, 0, true, 0, 0},
        {"a gap Article Sorting cannot explain", 50, 600, OLK_FEATURE_ARTICLE_SORTING, 0, 0, false, 0, 0},
        {"touching under Article Sorting", 50, 664, OLK_FEATURE_ARTICLE_SORTING, 0, 0, false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        doc.features = olkDocDefaultFeatures() | c.features;
        ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 700, 3)), 0); // 700 .. 666
        ASSERT_EQ(
            newGalley(&page, page.galleyInfo, column(c.lowerLeft, c.lowerLeft + 200, c.lowerTop, 3)), 0);
        galley(1)->entity = c.lowerEntity;
        galley(0)->column = galley(1)->column = c.order;
        PageZone zone {1, ZONE_KIND_ZONE_BOX, 0, pageRect(0, 620, 600, 640), 0, nullptr};
        page.zones = c.userZoneBetween ? &zone : nullptr;
        EXPECT_EQ(galleyContinues(galley(0), galley(1), c.strict), c.expected);
        page.zones = nullptr;
    }
}

TEST_F(GalleysTest, ChainableGalleys)
{
    struct Case {
        const char* name;
        uint32_t lineFlags;
        int entity; // 0 Text, 1 Headline
        bool byFont;
        int expected;
    } cases[] = {
        {"body lines", 0, 0, false, 1},
        {"a hidden first line", LINE_HIDDEN, 0, false, 0},
        {"heading lines of few words", LINE_HEADING, 0, false, 0},
        {"a heading entity by font", 0, 1, true, 0},
        {"the Text entity by font", LINE_HEADING, 0, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        DItem* info = column(50, 250, 700, 2);
        for (AnalysisLine* l = info->firstLine; l; l = l->next)
            l->flags |= c.lineFlags;
        ASSERT_EQ(newGalley(&page, page.galleyInfo, info), 0);
        galley(0)->entity = c.entity;
        galley(0)->entityByFont = c.byFont;
        EXPECT_EQ(isChainableGalley(galley(0)), c.expected);
    }
}

TEST_F(GalleysTest, RelativePositionsAndOverlapRelations)
{
    const OLKRect lhs = pageRect(100, 100, 200, 200);
    struct Position {
        OLKRect rhs;
        int expected;
    } positions[] = {
        {pageRect(300, 300, 400, 400), 1 + 4}, // above, right
        {pageRect(300, 0, 400, 50), 2 + 4}, // below, right
        {pageRect(0, 0, 50, 50), 2 + 8}, // below, left
        {pageRect(150, 150, 250, 250), 16}, // intersecting
        {pageRect(250, 110, 350, 190), 4}, // right, beside
        {pageRect(250, 150, 350, 400), 5}, // right, higher
        {pageRect(250, 0, 350, 150), 6}, // right, lower
        {pageRect(120, 250, 180, 300), 1}, // above
        {pageRect(120, 0, 180, 50), 2}, // below
        {pageRect(0, 110, 50, 190), 8}, // left, beside
        {pageRect(0, 150, 50, 400), 9}, // left, higher
        {pageRect(0, 0, 50, 150), 10}, // left, lower
    };
    for (const Position& p : positions) {
        EXPECT_EQ(galleyRelativePosition(&lhs, &p.rhs), p.expected)
            << p.rhs.left << "," << p.rhs.bottom << "," << p.rhs.right << "," << p.rhs.top;
    }

    struct Relation {
        const char* name;
        float rhsLeft, rhsTop; // a three-line galley 100 wide
        int expected;
    } relations[] = {
        {"apart", 300, 700, 1},
        {"lines cross in the middle", 150, 690, 2},
        {"last line meets first line", 150, 676, 3},
        {"lines between the lines", 150, 683, 4},
    };
    for (const Relation& r : relations) {
        SCOPED_TRACE(r.name);
        ginfoClear(page.galleyInfo);
        ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 700, 3, 4, 12)),
            0); // lines 700-696, 688-684, 676-672
        ASSERT_EQ(
            newGalley(&page, page.galleyInfo, column(r.rhsLeft, r.rhsLeft + 100, r.rhsTop, 3, 4, 12)), 0);
        EXPECT_EQ(galleyOverlapRelation(galley(0), galley(1)), r.expected);
    }

    // Galleys of one column compare by their tops, others by their left edges.
    ginfoClear(page.galleyInfo);
    ASSERT_EQ(newGalley(&page, page.galleyInfo, column(300, 500, 700, 3)), 0);
    ASSERT_EQ(newGalley(&page, page.galleyInfo, column(320, 480, 600, 3)), 0);
    ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 500, 3)), 0);
    EXPECT_EQ(galleyComesBefore(galley(1), galley(0)), 1);
    EXPECT_EQ(galleyCompare(galley(1), galley(0)), 1);
    EXPECT_EQ(galleyCompare(galley(0), galley(1)), -1);
    EXPECT_EQ(galleyComesBefore(galley(0), galley(2)), 0);
    EXPECT_EQ(galleyCompare(galley(0), galley(2)), 1);
}

TEST_F(GalleysTest, SpanGalleysKeepsASentenceAcrossColumnsOneParagraph)
{
    struct Case {
        const char* name;
        uint32_t features;
        const char* lastText;
        const char* nextText;
        const char* nextFont;
        uint32_t nextFlags;
        bool newParagraph;
        bool needsSentenceTest; // only meaningful with a sentence-end test
    } cases[] = {
        {"broken sentence", OLK_FEATURE_SPAN_GALLEYS, "the sentence goes", "on here.", "Times", 0, false,
            false},
        {"without SpanGalleys", 0, "the sentence goes", "on here.", "Times", 0, true, false},
        {"another font", OLK_FEATURE_SPAN_GALLEYS, "the sentence goes", "on here.", "Times-Bold", 0, true,
            false},
        {"a list item", OLK_FEATURE_SPAN_GALLEYS, "the sentence goes", "on here.", "Times", LINE_LIST_ITEM,
            true, false},
        {"a finished sentence", OLK_FEATURE_SPAN_GALLEYS, "the sentence ends.", "New one.", "Times", 0, true,
            true},
    };
    const IChar finished[] = {'e', 'n', 'd', 's', '.', 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsSentenceTest && !endsSentence(finished))
            continue;
        ginfoClear(page.galleyInfo);
        doc.features = olkDocDefaultFeatures() | c.features;
        std::vector<AnalysisLine*> leftLines, rightLines;
        for (int i = 0; i < 5; i++) {
            float top = 700 - 12.0f * static_cast<float>(i);
            leftLines.push_back(
                line(pageRect(50, top - 10, 250, top), i == 4 ? c.lastText : "words of text"));
            rightLines.push_back(line(pageRect(300, top - 10, 500, top),
                i == 0 ? c.nextText : "words of text", 10, i == 0 ? c.nextFont : "Times"));
        }
        rightLines[0]->flags = LINE_NEW_PARA | c.nextFlags;
        ASSERT_EQ(newGalley(&page, page.galleyInfo, run(leftLines)), 0);
        ASSERT_EQ(newGalley(&page, page.galleyInfo, run(rightLines)), 0);
        galley(0)->chainNext = galley(1);
        galley(1)->chainPrev = galley(0);
        ASSERT_EQ(identifyGalleyChains(&page), 0);
        spanGalleyChains(&page);
        EXPECT_EQ((rightLines[0]->flags & LINE_NEW_PARA) != 0, c.newParagraph);
        // The run state is left as it was.
        EXPECT_EQ(page.runFirstLine, nullptr);
        EXPECT_EQ(page.lineTail, nullptr);
    }
}

TEST_F(GalleysTest, ObstaclesBetweenGalleys)
{
    ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 700, 3)), 0); // 700 .. 666
    ASSERT_EQ(newGalley(&page, page.galleyInfo, column(50, 250, 500, 3)), 0); // 500 .. 466
    EXPECT_EQ(obstacleBetween(&page, galley(0), galley(1)), 0);

    auto* picture = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
    ASSERT_NE(picture, nullptr);
    looseItems.push_back(picture);
    picture->rect = pageRect(60, 550, 240, 640);
    page.pictures = picture;
    EXPECT_EQ(obstacleBetween(&page, galley(0), galley(1)), 1);
    DItem** items = nullptr;
    OLKRect band = pageRect(0, 0, 600, 800);
    EXPECT_EQ(collectObstacles(&page, &band, &items), 3);
    std::free(items);
    // A picture of a table cell is no obstacle, nor one beside the band.
    TableCell cell {};
    picture->cell = &cell;
    EXPECT_EQ(obstacleBetween(&page, galley(0), galley(1)), 0);
    picture->cell = nullptr;
    picture->rect = pageRect(400, 550, 500, 640);
    EXPECT_EQ(obstacleBetween(&page, galley(0), galley(1)), 0);
    page.pictures = nullptr;
}

TEST_F(GalleysTest, HiddenParagraphsLeaveGalleysOfSeveral)
{
    // Galley 0: visible, hidden, visible paragraphs; galley 1: one hidden paragraph.
    DItem* first = column(50, 250, 700, 2);
    ASSERT_EQ(newGalley(&page, page.galleyInfo, first), 0);
    AnalysisLine* hidden = line(pageRect(50, 666, 250, 676), "hidden", 10, "Times", false);
    hidden->flags |= LINE_HIDDEN;
    DItem* hiddenRun = run({hidden});
    appendRunToGalley(page.galleyInfo, hiddenRun);
    DItem* last = column(50, 250, 664, 2);
    appendRunToGalley(page.galleyInfo, last);
    DItem* alone = column(300, 500, 700, 1);
    alone->firstLine->flags |= LINE_HIDDEN;
    ASSERT_EQ(newGalley(&page, page.galleyInfo, alone), 0);
    int runs = page.paraInfoCount;

    dropHiddenParas(&page);
    ASSERT_EQ(galley(0)->paraCount, 2);
    EXPECT_EQ(galley(0)->paras[0], first->firstLine);
    EXPECT_EQ(galley(0)->paras[1], last->firstLine);
    EXPECT_EQ(galley(1)->paraCount, 1);
    EXPECT_EQ(page.paraInfoCount, runs - 1);
    for (DItem* item = page.paraInfos; item; item = item->next) {
        EXPECT_NE(item, hiddenRun);
    }
    EXPECT_EQ(galleyLineCount(galley(0)), 4);
}

} // namespace
