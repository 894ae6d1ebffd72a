// Flow links on hand-made page records: galleys merged (80 and 69 paragraphs
// but not 80 and 70; a one-line galley sandwiched between two of its style),
// single-flow pages (91 % and 90 %, tables, Column Sorting), the galleys
// through a vertical line, links down a column across a picture with its
// caption or a break-out, No Sorting, circles refused and damaged link sets,
// columns of a single-flow page linked left to right, and order boxes.
#include "analysis_test_support.h"

#include "global/files/olkbuffer.h"
#include "runway2/annot.h"
#include "runway2/captions.h"
#include "runway2/ditem.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;

// wordCount words "wa wb …" (letters over again past z), at most a line's.
std::string flowWords(int wordCount)
{
    std::string text;
    // The count is cut off at LINE_MAX_WORDS without any sign, so a test that counts words must
    // stay below that limit or its line comes out shorter than asked.
    for (int i = 0; i < wordCount && i < LINE_MAX_WORDS; i++) {
        if (i > 0)
            text += ' ';
        text += 'w';
        // Word 0 is "wa", word 25 is "wz" and word 26 is "wa" again, so a text may repeat words
        // but keeps the word count asked for.
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}

// Tests add galleys with galleyAt(), which take their places in page.galleyInfo in the order of
// the calls. Several tests depend on that: some check positions in the list, others create galleys
// out of reading order on purpose.
class FlowsTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openPage(olkDocDefaultFeatures());
        // With one page in the document, an order box for page 2 can be told apart from one that
        // applies here.
        doc.pageCount = 1;
        addStat("Times", 10);
        addStat("Times-Bold", 10);
        text = runwayFindEntity(engine, "Text");
        caption = runwayFindEntity(engine, "Caption");
        breakOut = runwayFindEntity(engine, "BreakOut");
        // An entity that is not found would stay negative and the caption and break-out cases
        // would then test nothing useful, so the set-up stops here.
        ASSERT_GE(caption, 0);
        ASSERT_GE(breakOut, 0);
    }
    void TearDown() override
    {
        // Pictures and annotations go before releasePage(), while the page and document records
        // they hang on are still in place.
        freePictures(false);
        if (doc.annots)
            olkAnnotFreeList(doc.annots);
        releasePage();
        OpenTest::TearDown();
    }
    // A line of one word per piece of the text, filling the rectangle.
    AnalysisLine* line(OLKRect r, int wordCount = 4, float size = 10, const char* font = "Times")
    {
        // The base class name must be spelled out, because this member hides the one it calls.
        return HandMadePage::line(r, flowWords(wordCount), size, font, analysistest::WordJoin::Space);
    }
    // A galley of count lines of the height size, pitch apart from top, of
    // wordsPerLine words each (one paragraph).
    GalleyItem* galleyAt(float left, float right, float top, int count, int wordsPerLine = 4, float size = 10,
        const char* font = "Times", float pitch = 12)
    {
        // With top 700, three lines, size 10 and pitch 12, the lines start at 700, 688 and 676,
        // and the galley spans 700 to 676 - 10 = 666. The gap between lines is the pitch less the
        // size, here 2.
        std::vector<AnalysisLine*> chain;
        for (int i = 0; i < count; i++) {
            float t = top - pitch * static_cast<float>(i);
            chain.push_back(line(pageRect(left, t - size, right, t), wordsPerLine, size, font));
        }
        // The bounds are worked out from the same numbers as the lines, so the rectangle ends
        // exactly at the bottom of the last line. Change both together.
        OLKRect bounds = pageRect(left, top - pitch * static_cast<float>(count - 1) - size, right, top);
        GalleyItem* g = newGalleyOf(run(chain, &bounds, false));
        // Galleys start as Text; a test that needs a caption or break-out overwrites the entity
        // afterwards.
        g->entity = text;
        return g;
    }
    PictureInfo* picture(OLKRect r)
    {
        PictureInfo* p = HandMadePage::picture(r, false);
        p->pictureRect = r;
        return p;
    }
    // The index is not checked, so tests assert or already know the galley count before they ask
    // for one.
    GalleyItem* galley(int i) { return page.galleyInfo->galleys[i]; }
    int galleyCount() const { return page.galleyInfo->galleyCount; }
    // Galleys, pictures, links and the single-flow state thrown away.
    void clearPage()
    {
        ginfoClear(page.galleyInfo);
        freePictures(false);
        // isSingleFlow() keeps its first answer in this field, so without the reset a case would
        // get the result of the case before it.
        page.singleFlow = 0;
        // The field may hold the address of a test's local table, which must not be used after
        // that test's loop body ends.
        page.tables = nullptr;
    }

    int text = 0, caption = -1, breakOut = -1;
};

// The limit is on the sum of both paragraph counts: 80 + 70 = 150 is refused, 80 + 69 = 149 is
// merged.
TEST_F(FlowsTest, GalleysMergeUnlessTheyWouldHoldOneHundredAndFiftyParagraphs)
{
    const struct {
        int first, second;
        int merged;
    } cases[] = {{80, 70, 0}, {80, 69, 1}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " and " + std::to_string(c.second));
        clearPage();
        GalleyItem* a = galleyAt(50, 250, 700, 2);
        // This galley is 10 wider and lies lower, so the merged rectangle has to grow to the right
        // and downwards to hold both.
        GalleyItem* b = galleyAt(50, 260, 600, 2);
        GalleyItem* after = galleyAt(300, 500, 700, 2);
        GalleyItem* last = galleyAt(300, 500, 500, 2);
        // The first line is remembered now because b is gone after a merge and must not be read
        // then.
        AnalysisLine* bFirst = b->paras[0];
        // Paragraphs beyond the first repeat the galley's first line.
        for (int i = 1; i < c.first; i++)
            a->paras[i] = a->paras[0];
        for (int i = 1; i < c.second; i++)
            b->paras[i] = b->paras[0];
        a->paraCount = c.first;
        b->paraCount = c.second;
        // The links run last, b, after. A merge has to hand the link to after over to a, and cut
        // the one from last.
        b->chainNext = after;
        after->chainPrev = b;
        last->chainNext = b; // a stray link to the galley that goes
        b->chainPrev = last;

        EXPECT_EQ(mergeWithNextGalley(&page, 0), c.merged);
        // A refused merge must leave the list and the first galley's count as they were.
        if (!c.merged) {
            EXPECT_EQ(galleyCount(), 4);
            EXPECT_EQ(a->paraCount, c.first);
            continue;
        }
        ASSERT_EQ(galleyCount(), 3);
        EXPECT_EQ(galley(0), a);
        EXPECT_EQ(galley(1), after);
        // With b taken out, the galleys behind it move up one place, and their stored index must
        // follow: after goes from 2 to 1, last from 3 to 2.
        EXPECT_EQ(after->galleyIndex, 1);
        EXPECT_EQ(last->galleyIndex, 2);
        EXPECT_EQ(a->paraCount, c.first + c.second);
        // The paragraphs of b are appended behind those of a, so its first one lands at index
        // c.first, for instance 80 after 80 paragraphs.
        EXPECT_EQ(a->paras[c.first], bFirst);
        EXPECT_EQ(a->chainNext, after);
        EXPECT_EQ(after->chainPrev, a);
        // The stray link is cleared and not redirected to a.
        EXPECT_EQ(last->chainNext, nullptr);
        EXPECT_FLOAT_EQ(a->rect.right, 260);
        EXPECT_FLOAT_EQ(a->rect.bottom, 600 - 12 - 10);
        // The buffer length counts bytes, so it has to shrink by one pointer along with the galley
        // count.
        EXPECT_EQ(page.galleyInfo->galleyBuffer->length, 3 * sizeof(GalleyItem*));
    }
    // The last case merged, so three galleys are left and index 2 is the final one.
    EXPECT_EQ(mergeWithNextGalley(&page, 2), 0) << "the last galley has none after it";
    EXPECT_EQ(mergeWithNextGalley(&page, -1), 0);
}

// A one-line galley between two galleys of its style joins the one below.
TEST_F(FlowsTest, SandwichedOneLineGalleyJoinsTheGalleyBelow)
{
    struct Case {
        const char* name;
        int middleLines;
        const char* middleFont;
        uint32_t middleFlags;
        bool middleCaption;
        float lowerTop; // the one-line galley spans 650 .. 640
        float lowerRight;
        int lowerZone;
        int expected; // galleys left
    } cases[] = {
        {"merged", 1, "Times", 0, false, 638, 250, 0, 2},
        {"two lines", 2, "Times", 0, false, 626, 250, 0, 3},
        {"another font", 1, "Times-Bold", 0, false, 638, 250, 0, 3},
        {"a heading line", 1, "Times", LINE_HEADING, false, 638, 250, 0, 3},
        {"a caption", 1, "Times", 0, true, 638, 250, 0, 3},
        {"widths 6 apart", 1, "Times", 0, false, 638, 256, 0, 3},
        {"widths 5 apart", 1, "Times", 0, false, 638, 255, 0, 2},
        {"another zone", 1, "Times", 0, false, 638, 250, 1, 3},
        {"its size above the next", 1, "Times", 0, false, 630, 250, 0, 2},
        {"more than its size above the next", 1, "Times", 0, false, 629, 250, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearPage();
        // The upper galley has the same style and width as the middle one, yet it must stay
        // separate: the join goes downwards only.
        galleyAt(50, 250, 700, 3); // 700 .. 666
        // One line spans 650 to 640 and two lines span 650 to 628. The two-line case therefore
        // puts the lower galley at 626, keeping the gap at 2 so that only the line count differs.
        GalleyItem* a = galleyAt(50, 250, 650, c.middleLines, 4, 10, c.middleFont);
        a->paras[0]->flags |= c.middleFlags;
        if (c.middleCaption)
            a->entity = caption;
        // The gap may be as large as the type size: a top of 630 leaves 640 - 630 = 10 and merges,
        // 629 leaves 11 and does not. Widths may differ by 5 (205 against 200) but not by 6.
        GalleyItem* e = galleyAt(50, c.lowerRight, c.lowerTop, 3);
        e->zone = c.lowerZone;
        // The return value is 0 whether or not anything was joined, so the outcome shows only in
        // the galley count.
        EXPECT_EQ(mergeSandwichedGalleys(&page), 0);
        EXPECT_EQ(galleyCount(), c.expected);
        if (c.expected == 2) {
            // The middle galley survives and takes in the lower one's paragraph, so it keeps its
            // place at index 1.
            EXPECT_EQ(galley(1), a);
            EXPECT_EQ(a->paraCount, 2);
        }
    }
}

// Column groups: one group above 90 % of the words makes a single flow.
TEST_F(FlowsTest, SingleFlowWhenOneColumnHoldsMoreThanNinetyPercent)
{
    struct Case {
        const char* name;
        int mainWords, otherWords; // words of the left column and of the side galley
        bool table;
        int expected;
        int state;
    } cases[] = {
        {"91 %", 91, 9, false, 1, 1},
        {"90 %", 90, 10, false, 0, 2},
        {"one column", 100, 0, false, 1, 1},
        {"a table", 100, 0, true, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearPage();
        // The main column is split over two galleys, 45 and 46 words for 91, so the share comes
        // out right only if galleys of one column are added up. Each half must fit within
        // LINE_MAX_WORDS.
        galleyAt(50, 250, 700, 1, c.mainWords / 2);
        galleyAt(50, 250, 680, 1, c.mainWords - c.mainWords / 2);
        if (c.otherWords)
            galleyAt(300, 500, 700, 1, c.otherWords);
        TableItem table {};
        if (c.table)
            page.tables = &table;
        EXPECT_EQ(isSingleFlow(&page), c.expected);
        // The field keeps 1 for a single flow and 2 for a page found not to be one; 0 means not
        // yet decided.
        EXPECT_EQ(page.singleFlow, c.state);
        // The answer is kept: a changed page is not looked at again.
        page.tables = c.table ? nullptr : &table;
        EXPECT_EQ(isSingleFlow(&page), c.expected);
        // The table is local to this pass of the loop, so the page must let go of it here.
        page.tables = nullptr;
    }
}

TEST_F(FlowsTest, ColumnSortingNumbersTheGroupsFromTheLeft)
{
    doc.features |= OLK_FEATURE_COLUMN_SORTING;
    // The rightmost galley is created first, so numbering by list order instead of by position
    // would fail.
    GalleyItem* right = galleyAt(400, 550, 700, 3);
    GalleyItem* left = galleyAt(50, 200, 700, 3);
    GalleyItem* leftLower = galleyAt(50, 200, 600, 3);
    GalleyItem* middle = galleyAt(225.5f, 375, 700, 3);
    GalleyItem* split = galleyAt(225, 375, 500, 3);
    split->paras[0]->flags |= 0x200000; // made by a gap split: not counted
    EXPECT_EQ(isSingleFlow(&page), 0);
    // Column Sorting leaves a state of its own, 3, while the answer to the caller is still 0.
    EXPECT_EQ(page.singleFlow, 3);
    // Numbers start at 1, and galleys stacked at the same left edge share one.
    EXPECT_EQ(left->column, 1);
    EXPECT_EQ(leftLower->column, 1);
    EXPECT_EQ(middle->column, 2);
    EXPECT_EQ(right->column, 3);
    // The flagged galley stays at 0 although it stands almost exactly under the middle column, at
    // 225 against 225.5.
    EXPECT_EQ(split->column, 0);
}

TEST_F(FlowsTest, GalleysThroughAVerticalLineComeTopToBottom)
{
    // The lower galley comes first in the list, so the result must be sorted by position.
    GalleyItem* low = galleyAt(50, 250, 400, 2);
    GalleyItem* high = galleyAt(50, 250, 700, 2);
    GalleyItem* beside = galleyAt(300, 500, 650, 2);
    GalleyItem* otherZone = galleyAt(50, 250, 550, 2);
    otherZone->zone = 2;
    // A galley that merely touches the line at x = 150 with its left edge does not count as
    // crossed by it.
    GalleyItem* edge = galleyAt(150, 300, 300, 2); // its left edge on the line
    page.singleFlow = 2;
    int count = 0;
    GalleyItem** found = galleysThruVLine(&page, 0, 150, &count);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(found[0], high);
    EXPECT_EQ(found[1], low);
    // The returned array belongs to the caller and is released with free(); the galleys in it stay
    // with the page.
    std::free(found);
    // No galley reaches x = 550. The result is then null with a count of 0, so there is nothing to
    // free.
    EXPECT_EQ(galleysThruVLine(&page, 0, 550, &count), nullptr);
    EXPECT_EQ(count, 0);
    (void)edge;

    // In this state neither the line's position nor the zone filters anything, so beside,
    // otherZone and edge come back too, still ordered from top to bottom.
    page.singleFlow = 1; // every galley on a single-flow page
    found = galleysThruVLine(&page, 0, 150, &count);
    ASSERT_NE(found, nullptr);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(found[0], high);
    EXPECT_EQ(found[1], beside);
    EXPECT_EQ(found[2], otherZone);
    EXPECT_EQ(found[3], low);
    std::free(found);
}

// A column interrupted by a picture with its caption, or by a break-out.
TEST_F(FlowsTest, AGapIsExplainedByACaptionedPictureOrABreakOut)
{
    struct Case {
        const char* name;
        bool pictureInGap;
        int middleEntity; // 0 Text, 1 Caption, 2 BreakOut
        bool captionLink; // the picture holds a caption link to the middle galley
        uint32_t features;
        int continues;
    } cases[] = {
        {"caption under a picture", true, 1, false, OLK_FEATURE_ARTICLE_SORTING, 1},
        {"a linked caption of Text", true, 0, true, OLK_FEATURE_ARTICLE_SORTING, 1},
        {"text under a picture", true, 0, false, OLK_FEATURE_ARTICLE_SORTING, 0},
        {"a caption without its picture", false, 1, false, OLK_FEATURE_ARTICLE_SORTING, 0},
        {"a break-out", false, 2, false, OLK_FEATURE_ARTICLE_SORTING, 1},
        {"a caption with Layout", true, 1, false, OLK_FEATURE_LAYOUT, 1},
        {"no gap test without Layout or Article Sorting", false, 0, false, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearPage();
        doc.features = olkDocDefaultFeatures() | c.features;
        GalleyItem* upper = galleyAt(50, 250, 700, 3); // 700 .. 666
        // The middle galley lies in the gap between 666 and 500, just under the picture that spans
        // 640 to 560. The cases vary what it is and whether the picture is there.
        GalleyItem* middle = galleyAt(60, 240, 550, 1); // 550 .. 540
        GalleyItem* lower = galleyAt(50, 250, 500, 3);
        middle->entity = c.middleEntity == 1 ? caption : c.middleEntity == 2 ? breakOut : text;
        // The link names the middle galley as the picture's caption, which has to count even when
        // the galley's entity is Text.
        CaptionLink link {middle, 2.0f, CAPTION_BELOW, 0, nullptr};
        if (c.pictureInGap) {
            PictureInfo* p = picture(pageRect(50, 560, 250, 640));
            if (c.captionLink)
                p->captionLinks = &link;
        }
        picture(pageRect(300, 100, 500, 300)); // a picture elsewhere is never looked at
        EXPECT_EQ(galleyContinues(upper, lower, 0), c.continues);
        if (c.features == OLK_FEATURE_ARTICLE_SORTING) {
            // The kept state is dropped so that linking starts from an undecided page.
            page.singleFlow = 0;
            ASSERT_EQ(linkGalleyFlows(page.galleyInfo), 0);
            // Linking must agree with galleyContinues(): upper leads to lower exactly when the gap
            // was explained.
            EXPECT_EQ(upper->chainNext == lower, c.continues == 1);
            // The galley in the gap is not made the successor of the upper one, even where the
            // column does not go on.
            EXPECT_EQ(middle->chainPrev, nullptr);
        }
    }
}

TEST_F(FlowsTest, ColumnsAreLinkedDownwardsButNotWithNoSorting)
{
    const struct {
        const char* name;
        uint32_t features;
        bool linked;
    } cases[] = {
        {"default", 0, true},
        {"No Sorting", OLK_FEATURE_NO_SORTING, false},
        {"Article Sorting", OLK_FEATURE_ARTICLE_SORTING, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearPage();
        doc.features = olkDocDefaultFeatures() | c.features;
        // The columns alternate in the list, so linking each galley to the next one in the list
        // would join the wrong ones. The lower galleys start at 664, only 2 below the bottom at
        // 666.
        GalleyItem* a = galleyAt(50, 250, 700, 3);
        GalleyItem* b = galleyAt(300, 500, 700, 3);
        GalleyItem* a2 = galleyAt(50, 250, 664, 3);
        GalleyItem* b2 = galleyAt(300, 500, 664, 3);
        ASSERT_EQ(linkGalleyFlows(page.galleyInfo), 0);
        EXPECT_EQ(a->chainNext == a2 && a2->chainPrev == a, c.linked);
        EXPECT_EQ(b->chainNext == b2 && b2->chainPrev == b, c.linked);
        // The foot of the left column must not run on into the head of the right one.
        EXPECT_EQ(a2->chainNext, nullptr);
        EXPECT_EQ(b->chainPrev, nullptr);
    }
}

TEST_F(FlowsTest, ALinkThatWouldCloseACircleIsNotKept)
{
    GalleyItem* a = galleyAt(50, 250, 700, 3);
    GalleyItem* b = galleyAt(50, 250, 664, 3);
    // b already leads back to a.
    b->chainNext = a;
    a->chainPrev = b;
    ASSERT_EQ(linkGalleyFlows(page.galleyInfo), 0);
    // Refusing the link means that neither side of it is set, so no half link is left behind.
    EXPECT_EQ(a->chainNext, nullptr);
    EXPECT_EQ(b->chainPrev, nullptr);
    EXPECT_EQ(hasCircularLink(a), 0);
}

TEST_F(FlowsTest, CircularLinksAreFoundAndDamagedLinkSetsEnd)
{
    GalleyItem* g[4];
    for (int i = 0; i < 4; i++)
        g[i] = galleyAt(50, 250, 700 - 40.0f * static_cast<float>(i), 2);
    // 0 -> 1 -> 2 -> 1: 0 lies on no circle, 1 and 2 do.
    g[0]->chainNext = g[1];
    g[1]->chainNext = g[2];
    g[2]->chainNext = g[1];
    // The walk from 0 goes round between 1 and 2 and does not return to its start. It must still
    // end, and the answer is 0 because only a circle through the start counts.
    EXPECT_EQ(hasCircularLink(g[0]), 0);
    EXPECT_EQ(hasCircularLink(g[1]), 1);
    EXPECT_EQ(hasCircularLink(g[2]), 1);
    OLKRect bounds;
    // The bounds must also end on this damaged chain after taking in each galley: the third spans
    // 620 to 598, which gives the bottom.
    EXPECT_EQ(chainBounds(g[0], &bounds), 1);
    EXPECT_FLOAT_EQ(bounds.bottom, g[2]->rect.bottom);
    // A galley linked to itself through its previous link.
    g[3]->chainPrev = g[3];
    EXPECT_EQ(hasCircularLink(g[3]), 1);
    g[3]->chainPrev = nullptr;
    EXPECT_EQ(hasCircularLink(g[3]), 0);
    // A null galley is allowed and counts as having no circle.
    EXPECT_EQ(hasCircularLink(nullptr), 0);
}

// On a single-flow page each column's chain goes on in the column at its
// right when the two look alike.
TEST_F(FlowsTest, SingleFlowColumnsLinkLeftToRight)
{
    struct Case {
        const char* name;
        const char* rightFont;
        float rightTop;
        float rightWidth;
        int singleFlow;
        bool linked;
    } cases[] = {
        {"alike", "Times", 700, 200, 1, true},
        {"not a single flow", "Times", 700, 200, 2, false},
        {"another font", "Times-Bold", 700, 200, 1, false},
        {"tops 5 apart", "Times", 695, 200, 1, true},
        {"tops and bottoms 6 apart", "Times", 694, 200, 1, false},
        {"a fifth wider", "Times", 700, 240, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearPage();
        // Six lines span 700 to 630. Moving the right galley's top to 695 moves its bottom to 625,
        // so both edges are 5 apart and still alike; at 694 both are 6 apart and the link is
        // refused.
        GalleyItem* left = galleyAt(50, 250, 700, 6);
        GalleyItem* right = galleyAt(300, 300 + c.rightWidth, c.rightTop, 6, 4, 10, c.rightFont);
        GalleyItem* far = galleyAt(560, 760, 700, 6);
        // The state is set by hand, so the test does not depend on the word counts of the three
        // columns.
        page.singleFlow = c.singleFlow;
        ASSERT_EQ(linkColumnGalleys(&page), 0);
        EXPECT_EQ(left->chainNext == right && right->chainPrev == left, c.linked);
        if (c.linked) {
            // The chain must run on through the middle column to the third, not stop after one
            // link.
            EXPECT_EQ(right->chainNext, far);
        }
        EXPECT_EQ(left->chainPrev, nullptr);
    }
}

TEST_F(FlowsTest, OrderBoxesNumberTheGalleysTheyHold)
{
    GalleyItem* a = galleyAt(50, 250, 700, 3);
    GalleyItem* b = galleyAt(300, 500, 700, 3);
    GalleyItem* c = galleyAt(50, 500, 400, 3);
    const struct {
        const char* range;
        OLKRect rect;
    } boxes[] = {
        {"1", pageRect(299.95f, 600, 500.05f, 710)}, // b, within 0.1
        {"2", pageRect(0, 0, 600, 800)}, // another page
        {"1", pageRect(40, 300, 520, 720)}, // a and c (b is taken)
    };
    for (const auto& item : boxes) {
        OLKZoneRect zone;
        olkRectToZoneRect(&zone, &item.rect);
        OLKAnnot* annot = olkAnnotCreate("Orlec Order Box", item.range, &zone);
        ASSERT_NE(annot, nullptr);
        // The end mark has to be set before the box is appended, as the walk to the tail relies on
        // it.
        annot->next = nullptr;
        if (!doc.annots) {
            doc.annots = annot;
        } else {
            // Boxes are appended at the tail to keep the list in the order of the table above,
            // since they take effect in that order. TearDown() frees the list.
            OLKAnnot* tail = doc.annots;
            while (tail->next)
                tail = tail->next;
            tail->next = annot;
        }
    }
    EXPECT_EQ(applyOrderBoxes(&page), 0);
    EXPECT_EQ(b->column, 1);
    // The number is 2 and not 3, so the box for the other page does not use up a number.
    EXPECT_EQ(a->column, 2);
    EXPECT_EQ(c->column, 2);
}

} // namespace
