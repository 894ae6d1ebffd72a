// Page rules on generated pages: strokes and thin filled rectangles by length
// and width, the document's rule switches, boxes pruned while lone and
// collinear rules stay, duplicates stored once, the queries between two
// points (inclusive ends), thin-image rules through the page rotation and
// once removed, the broken-list check on hand-built galleys, and the
// complexity stop of the page walk.
#include "rules_test_support.h"

#include "global/files/olkprogress.h"
#include "ippage.h"
#include "iptext.h"
#include "runway2/ditem.h"
#include "runway2/lines.h"
#include "runway2/wordlist.h"

#include <cstdlib>
#include <cstring>

namespace {

using rulestest::RulePagesTest;
using Rules = std::vector<std::string>;

class PageRulesTest : public RulePagesTest
{
protected:
    // The page's rules as the illustration walk collects them.
    OLKPage* collected(int index, int ruleFlags, bool prune)
    {
        OLKPage* page = loadPage(index, 0, ruleFlags);
        if (!page)
            return nullptr;
        EXPECT_EQ(collectIllustrations(page), 0) << "page " << index << ": " << olkGetErrorMessage();
        if (prune)
            pruneRules(page);
        return page;
    }
};

TEST_F(PageRulesTest, StrokesAndThinRectanglesByLengthWidthAndSwitches)
{
    const Rules strokes = {"h 100 400 201 400", "v 100 130 100 100"};
    struct Case {
        int page;
        int ruleFlags;
        Rules expected;
    } cases[] = {
        // 30 pt tall and 101 pt wide are rules; 25 and 100 pt are not.
        {0, OLK_RULES_BOX_ZONES | OLK_RULES_VERTICAL | OLK_RULES_HORIZONTAL, strokes},
        {0, OLK_RULES_BOX_ZONES, {}},
        {0, OLK_RULES_VERTICAL, {"v 100 130 100 100"}},
        {0, OLK_RULES_HORIZONTAL, {"h 100 400 201 400"}},
        // A 3-wide filled rectangle is a rule along its left edge; 4 wide is not.
        {1, OLK_RULES_BOX_ZONES | OLK_RULES_VERTICAL | OLK_RULES_HORIZONTAL, {"v 100 140 100 100"}},
        {1, OLK_RULES_BOX_ZONES, {}},
        // Three draws within 2 pt of each other are one rule; 4 pt off is another.
        {3, OLK_RULES_VERTICAL, {"v 100 200 100 100", "v 104 200 104 100"}},
    };
    for (const Case& c : cases) {
        OLKPage* page = collected(c.page, c.ruleFlags, false);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(rulesOf(page), c.expected) << "page " << c.page << ", ruleFlags " << c.ruleFlags;
    }
}

TEST_F(PageRulesTest, PruningDropsBoxesAndKeepsLoneAndCollinearRules)
{
    OLKPage* page = collected(2, OLK_RULES_VERTICAL | OLK_RULES_HORIZONTAL, false);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(rulesOf(page).size(), 7u) << "the box's four strokes are rules before pruning";
    pruneRules(page);
    EXPECT_EQ(rulesOf(page), (Rules {"v 400 500 400 400", "v 400 600 400 500", "v 500 200 500 100"}));
}

TEST_F(PageRulesTest, QueriesBetweenTwoPointsIncludeTheEnds)
{
    OLKPage* page = collected(0, OLK_RULES_VERTICAL | OLK_RULES_HORIZONTAL, true);
    ASSERT_NE(page, nullptr);
    // The page's rules: vertical x=100 y 100-130, horizontal y=400 x 100-201.
    struct Case {
        bool vertical;
        OLKPoint p1, p2;
        int expected;
    } cases[] = {
        {true, {90, 130}, {110, 100}, 1}, // both end y inside
        {true, {90, 130.5f}, {110, 120}, 0},
        {true, {90, 99.5f}, {110, 110}, 0},
        {true, {100, 120}, {120, 120}, 1}, // on the rule is not beside it
        {true, {101, 120}, {120, 120}, 0},
        {false, {100, 390}, {201, 410}, 1}, // both end x inside
        {false, {99, 390}, {150, 410}, 0},
        {false, {150, 401}, {150, 420}, 0},
        {false, {150, 400}, {160, 420}, 1},
    };
    for (const Case& c : cases) {
        int kind = -1;
        int found
            = c.vertical ? findVLineBetween(page, &c.p1, &c.p2, &kind) : findHLineBetween(page, &c.p1, &c.p2);
        EXPECT_EQ(found, c.expected) << (c.vertical ? "vertical" : "horizontal") << " query (" << c.p1.x
                                     << ", " << c.p1.y << ") - (" << c.p2.x << ", " << c.p2.y << ")";
        if (c.vertical) {
            EXPECT_EQ(kind, 0);
        }
    }
}

TEST_F(PageRulesTest, ThinImageRulesGoThroughTheRotationAndStayRemoved)
{
    OLKPage* page = collected(5, OLK_RULES_VERTICAL | OLK_RULES_HORIZONTAL, true);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(olkPageGetRotation(page), 1);
    // A vertical stroke of the turned page is a horizontal rule of analysis space.
    Rules rules = rulesOf(page);
    ASSERT_EQ(rules.size(), 1u);
    const PageRule* rule = page->verticalRules;
    EXPECT_EQ(rules[0][0], 'h') << rules[0];
    EXPECT_FLOAT_EQ(rule->x1 - rule->x0, 150);

    // A thin image drawn across the page space is upright once turned.
    OLKPoint a {100, 500}, b {300, 500};
    ASSERT_EQ(ipPageAddThinRule(page->ipPage, &a, &b), 0);
    OLKPoint ta = a, tb = b;
    pointRotateForPage(page->quadSpace, &ta);
    pointRotateForPage(page->quadSpace, &tb);
    ASSERT_NEAR(ta.x, tb.x, 0.01);
    float midY = (ta.y + tb.y) / 2;
    OLKPoint p1 {ta.x - 10, midY}, p2 {ta.x + 10, midY};
    int kind = -1;
    EXPECT_EQ(findVLineBetween(page, &p1, &p2, &kind), 1);
    EXPECT_EQ(kind, 1);

    removeThinRulesBetween(page, &p1, &p2);
    kind = -1;
    EXPECT_EQ(findVLineBetween(page, &p1, &p2, &kind), 0);
    EXPECT_EQ(kind, 0);
    int32_t count = 0;
    const OLKPoint* thin = ipPageGetThinRules(page->ipPage, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(thin[0].x, IP_THIN_RULE_REMOVED);
    // Where the turn takes a removed pair, nothing stands either.
    OLKPoint gone {IP_THIN_RULE_REMOVED, IP_THIN_RULE_REMOVED};
    pointRotateForPage(page->quadSpace, &gone);
    OLKPoint q1 {gone.x - 1, gone.y}, q2 {gone.x + 1, gone.y};
    EXPECT_EQ(findVLineBetween(page, &q1, &q2, nullptr), 0);
}

// Three galleys of one line each; the middle galley's first line and the
// last line of the first stand side by side with a thin-image rule between.
struct ListGalleys {
    AnalysisLine* lines[3];
    GalleyItem* galleys[3];
    WordRecord word {};
    IPVis* text;
    GalleyInfo info {};

    ListGalleys(int lastWords, int lastText, float firstTop, int middleWords)
    {
        text = ipVisCreate(nullptr, IP_VIS_TEXT, nullptr);
        word.vis = text;
        const OLKRect boxes[3] = {{500, 100, 490, 110}, {firstTop, 200, 490, 400}, {300, 100, 290, 400}};
        const int counts[3] = {lastWords, middleWords, 20};
        for (int i = 0; i < 3; i++) {
            lines[i] = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
            galleys[i] = static_cast<GalleyItem*>(std::calloc(1, sizeof(GalleyItem)));
            quadFromRect(&lines[i]->quad, &boxes[i]);
            lines[i]->wordCount = counts[i];
            galleys[i]->paras[0] = lines[i];
            galleys[i]->paraCount = 1;
        }
        lines[0]->textLength = lastText;
        lines[0]->words[0] = &word;
        info.galleys = galleys;
        info.galleyCount = 3;
    }
    ~ListGalleys()
    {
        for (int i = 0; i < 3; i++) {
            std::free(lines[i]);
            std::free(galleys[i]);
        }
        std::free(text);
    }
};

TEST_F(PageRulesTest, BrokenListCheckReleasesALoneListNumber)
{
    struct Case {
        const char* name;
        int lastWords, lastText;
        float firstTop;
        int middleWords;
        int released;
    } cases[] = {
        {"a list number beside its item", 1, 2, 500.5f, 12, 1},
        {"three words on the short line", 3, 5, 500, 12, 0},
        {"seven text units on the short line", 2, 7, 500, 12, 0},
        {"tops more than 1 apart", 1, 2, 501.5f, 12, 0},
        {"eleven words in the galley", 1, 2, 500, 11, 0},
    };
    for (const Case& c : cases) {
        OLKPage* page = loadPage(0, 0, OLK_RULES_BOX_ZONES);
        ASSERT_NE(page, nullptr);
        OLKPoint a {150, 480}, b {150, 510};
        ASSERT_EQ(ipPageAddThinRule(page->ipPage, &a, &b), 0);
        ListGalleys lists(c.lastWords, c.lastText, c.firstTop, c.middleWords);
        page->galleyInfo = &lists.info;
        EXPECT_EQ(brokenListCheck(page), c.released) << c.name;
        EXPECT_EQ(ipTextGetLineStart(lists.text), c.released) << c.name;
        int32_t count = 0;
        const OLKPoint* thin = ipPageGetThinRules(page->ipPage, &count);
        EXPECT_EQ(thin[0].x == IP_THIN_RULE_REMOVED, c.released == 1) << c.name;
        // A removed rule no longer separates: a second check finds nothing.
        EXPECT_EQ(brokenListCheck(page), 0) << c.name;
        page->galleyInfo = nullptr;
    }
}

void keepMessage(void* user, int, const char* text)
{
    static_cast<std::vector<std::string>*>(user)->push_back(text);
}

TEST_F(PageRulesTest, ComplexPageStopsTheWalkAndKeepsWhatItFound)
{
    std::vector<std::string> messages;
    OLKProgress* progress = olkProgressCreate(0);
    ASSERT_NE(progress, nullptr);
    olkProgressSetCallbacks(progress, keepMessage, nullptr, nullptr, nullptr, &messages);
    runwaySetProgress(engine, progress);
    OLKPage* page = loadPage(6, 0, OLK_RULES_VERTICAL | OLK_RULES_HORIZONTAL);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(collectIllustrations(page), OLK_E_RANGE);
    // The 10,000th path is taken before the stop; the 10,001st is not.
    EXPECT_EQ(rulesOf(page), (Rules {"v 50 200 50 100", "v 60 200 60 100"}));
    EXPECT_NE(
        std::find(messages.begin(), messages.end(), "Aborting illustration analysis due to page complexity"),
        messages.end());
    runwaySetProgress(engine, nullptr);
    olkProgressFree(progress);
}

} // namespace
