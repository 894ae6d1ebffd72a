// Synthetic bookmarks: numbering by level and the duplicates (running heads
// at one place on every page, repeats with only deeper headings between,
// titles compared without their digits), titles as kept (short ones give
// none), the nested list with its nesting depth given back, insertion into
// the outline (smaller orders climb, larger nest, equal ones are siblings; a
// record without target rectangle is refused with 3), automatic runs that
// give their feature back and change nothing when cancelled, the headings a
// page's galleys give, a paragraph's text written through a style (the
// page's link targets and a running highlight untouched), and automatic
// bookmarks on a LibreOffice report through quarntool.
#include "analysis_test_support.h"
#include "test_filter_support.h"

#include "global/maps/olkoutputmap.h"
#include "ipd/include/ipbookmarks.h"
#include "ipd/include/ipdest.h"
#include "runway2/autobookmarks.h"
#include "runway2/bookmarks.h"
#include "runway2/markup.h"
#include "runway2/style.h"
#include "runway2/zones.h"
#include "runway2/zonetext.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;
using analysistest::utf16Of;

// Turns 16-bit text into bytes so that it can be compared with plain literals. Reading ends at a
// zero unit or after count units, whichever comes first, and a null text gives an empty string.
// Units from 0x80 up become '?', so an unexpected character shows in a failed comparison instead
// of vanishing.
std::string narrow(const IChar* text, size_t count = std::string::npos)
{
    std::string out;
    for (size_t i = 0; text && i < count && text[i]; i++)
        out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
}

// A heading as a test lays it out: level, title, page, and the line's left
// edge, bottom and width (14 points high).
struct Heading {
    // Levels need not be consecutive: one numbering case uses 3, 7 and 12.
    int level;
    const char* title;
    int page;
    float left, bottom, width;
};

// A written three-page document opened through an engine of the test's own.
class SyntheticDocTest : public analysistest::WrittenPageTest
{
protected:
    // The three pages, 0 to 2, are the pages that headings may name; page 0 is the one opened.
    void SetUp() override
    {
        WrittenPageTest::SetUp();
        openPage(open(opentest::basicPdf(3).build()), 0);
    }
    void TearDown() override
    {
        // The engine lets go of the style before it is freed, and the style is freed before the
        // map it was given. The engine is tested first because SetUp may have stopped before there
        // was one.
        if (engine)
            runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        WrittenPageTest::TearDown();
    }

    int add(const Heading& h)
    {
        // This string dies on return while the tests read the record's title later, so the record
        // has to keep its own text.
        std::u16string title = utf16Of(h.title);
        // A heading with left 72, bottom 700 and width 100 gives a rectangle from 72 to 172 across
        // and from 700 to 714 upwards.
        OLKRect bounds = pageRect(h.left, h.bottom, h.left + h.width, h.bottom + 14);
        return olkDocAddSyntheticBookmark(
            od, h.page, h.level, reinterpret_cast<const IChar*>(title.c_str()), &bounds);
    }
    // Drops the earlier records first, so a table-driven test can call this for each case in turn.
    // A failed assertion in here leaves this helper, not the test that called it.
    void addAll(const std::vector<Heading>& headings)
    {
        olkDocFreeSyntheticBookmarks(od);
        for (const Heading& h : headings)
            ASSERT_EQ(add(h), 0) << h.title;
    }
    // The pointers are borrowed from the document's list in its own order; they dangle once the
    // records are freed, which the next addAll does.
    std::vector<SynthBookmark*> records() const
    {
        std::vector<SynthBookmark*> out;
        for (SynthBookmark* b = od->synthHead; b; b = b->next)
            out.push_back(b);
        return out;
    }
    // The outline as "depth:title@page" an item.
    std::string outline()
    {
        // Walks the flat listing of the document's outline and resolves each item's destination
        // again, so the text shows what was stored in the file's objects and not what the records
        // said.
        int n = 0;
        IPOutlineItem* items = ipDocListOutline(od->ipDoc, &n);
        std::string out;
        for (int i = 0; i < n; i++) {
            IPObj v;
            ipObjSetDict(items[i].item, &v);
            char title[IP_BOOKMARK_TITLE_SIZE];
            ViewDest dest;
            // A destination that cannot be resolved prints as -9, which no page index of the
            // document equals.
            int page = viewDestFromItem(od->ipDoc, items[i].item, &dest) == 0 ? dest.page : -9;
            out += (out.empty() ? "" : " ") + std::to_string(items[i].depth) + ":"
                + ipBookmarkGetTitleUTF8(&v, title) + "@" + std::to_string(page);
        }
        std::free(items);
        return out;
    }
    // A style of the bookmark markups given ({start, end} of tree, entry,
    // source and list), with an output map of its own.
    void makeStyle(const std::vector<std::pair<const char*, const char*>>& markups, int entriesNest)
    {
        // The markups are taken by position, so a caller gives at most four and in the order of
        // the slots below. The new style and map replace the members without freeing them: a test
        // that calls this again has to free the old pair first.
        style = olkStyleCreate(engine);
        map = olkOutputMapCreate();
        ASSERT_NE(style, nullptr);
        ASSERT_NE(map, nullptr);
        olkStyleSetOutputMap(style, map);
        const int slots[]
            = {LINK_BOOKMARK_TREE, LINK_BOOKMARK_ENTRY, LINK_BOOKMARK_SOURCE, LINK_BOOKMARK_LIST};
        for (size_t i = 0; i < markups.size(); i++)
            ASSERT_EQ(setMarkup(&style->linkMarkups[slots[i]], markups[i].first, markups[i].second, 0), 0);
        // Nonzero puts the list of deeper entries inside the parent's entry, before its end
        // markup; zero puts it after the entry has been closed.
        style->bookmarkEntriesNest = entriesNest;
    }

    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
};

// Numbering writes two things into a record, an order and a duplicate mark, and a duplicate still
// has its order: "1d" is order 1 and marked. In the last case levels 3, 7, 3 and 12 become 1, 2, 1
// and 3. In the running head case all three "Harbour Report" records are marked, the first
// included, whereas a repeat with deeper headings between marks the later one alone.
TEST_F(SyntheticDocTest, NumberingDropsRunningHeadsAndRepeats)
{
    // Expected: each record's order, "d" when it is a duplicate.
    struct Case {
        const char* what;
        std::vector<Heading> headings;
        const char* expected;
    } const cases[] = {
        {"running head at one place on every page",
            {{1, "Harbour Report", 0, 72, 740, 200}, {1, "Northgate", 0, 72, 600, 120},
                {1, "Harbour Report", 1, 72, 740, 200}, {1, "Saltmarsh", 1, 72, 600, 120},
                {1, "Harbour Report", 2, 72, 740, 200}},
            "1d 1 1d 1 1d"},
        {"repeat with only deeper headings between",
            {{1, "Harbour", 0, 72, 700, 90}, {2, "Boats", 0, 72, 600, 60}, {3, "Nets", 0, 72, 500, 50},
                {1, "Harbour", 1, 72, 400, 90}},
            "1 2 3 1d"},
        {"repeat with a heading of its level between",
            {{1, "Harbour", 0, 72, 700, 90}, {1, "Quay", 0, 72, 600, 60}, {1, "Harbour", 1, 72, 400, 90}},
            "1 1 1"},
        {"repeat with a higher heading between",
            {{2, "Boats", 0, 72, 700, 60}, {1, "Quay", 0, 72, 600, 60}, {2, "Boats", 1, 72, 400, 60}},
            "2 1 2"},
        {"page numbers at one place: digits are skipped",
            {{4, "Page 3", 0, 300, 40, 40}, {1, "Northgate", 0, 72, 700, 120},
                {4, "Page 14", 1, 300, 40, 46}},
            "2d 1 2d"},
        {"the same words at another place stay",
            {{1, "Page 3", 0, 300, 40, 40}, {1, "Page 14", 1, 300, 300, 46}}, "1 1"},
        {"a title that begins another at one place",
            {{1, "Harbour", 0, 72, 740, 90}, {1, "Harbour Lights", 1, 72, 740, 96}}, "1d 1d"},
        {"orders are dense over the levels",
            {{3, "Alpha", 0, 72, 700, 60}, {7, "Beta", 0, 72, 600, 60}, {3, "Gamma", 0, 72, 500, 60},
                {12, "Delta", 1, 72, 400, 60}},
            "1 2 1 3"},
    };
    for (const Case& c : cases) {
        addAll(c.headings);
        // Called directly on the list, without making an outline, so that the marks can be read
        // from records that are still there.
        numberSyntheticBookmarks(od->synthHead);
        std::string got;
        for (SynthBookmark* b : records())
            got += (got.empty() ? "" : " ") + std::to_string(b->order) + (b->duplicate ? "d" : "");
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

// A title that is refused is not an error: the call returns 0 and the list stays empty.
TEST_F(SyntheticDocTest, TitlesAreKeptCleanAndShortOnesGiveNone)
{
    std::string longTitle(100, 'x');
    struct Case {
        // The second title is written as two literals because B is a hexadecimal digit: joined,
        // the B would be read as part of the escape before it. In the third title a space follows
        // the escape, so it needs no split.
        std::string title;
        const char* expected; // null: no record
    } const cases[] = {
        {"AB", nullptr},
        {"  A\xEF\xBF\xBB"
         "B  ",
            nullptr}, // U+FFFB between two letters
        {"Harbour\xEF\xBF\xBB Lights", "Harbour Lights"}, {"  Two\nLines \t", "Two Lines"},
        {longTitle, nullptr}, // cut to 79 units (checked below)
    };
    for (const Case& c : cases) {
        olkDocFreeSyntheticBookmarks(od);
        Heading h {1, c.title.c_str(), 1, 72, 700, 100};
        ASSERT_EQ(add(h), 0) << c.title;
        std::vector<SynthBookmark*> list = records();
        // The last row is known by its address, and its null does not mean "no record" as in the
        // other rows: 100 letters give one record of 79. A row added before it has to move this
        // index.
        if (&c == &cases[4]) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(narrow(list[0]->title), std::string(79, 'x'));
            continue;
        }
        if (!c.expected) {
            EXPECT_TRUE(list.empty()) << c.title;
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << c.title;
        EXPECT_EQ(narrow(list[0]->title), c.expected);
        // Its target is a synthetic one over the line, on its page.
        const OLKRect* rect = olkDocFindTargetRect(od, 1, list[0]->target);
        ASSERT_NE(rect, nullptr) << c.title;
        // The heading's bottom of 700 plus the 14 points that add gives a line.
        EXPECT_FLOAT_EQ(rect->top, 714);
        EXPECT_FLOAT_EQ(rect->left, 72);
        EXPECT_EQ(list[0]->page, 1);
    }
}

// The same five headings are written with both nesting modes. Pages are counted from 1 in the
// output and from 0 in the records, so "Nets" on page 1 comes out as p02. "Quay" at level 1 has to
// close two open lists, which is where the two expected texts differ most.
TEST_F(SyntheticDocTest, ListNestsLevelsAndGivesTheDepthBack)
{
    // The second "Harbour" repeats the title taken before it: passed over.
    const std::vector<Heading> headings {{1, "Harbour", 0, 72, 700, 90}, {2, "Harbour", 0, 72, 650, 90},
        {2, "Boats", 0, 72, 600, 60}, {3, "Nets", 1, 72, 500, 50}, {1, "Quay", 2, 72, 400, 60}};
    struct Case {
        int nest;
        const char* expected;
    } const cases[] = {
        {0,
            "<nav><ul><li01 p01>{Harbour}</li><ul><li02 p01>{Boats}</li><ul><li03 p02>{Nets}</li></ul></ul>"
            "<li01 p03>{Quay}</li></ul></nav>"},
        {1,
            "<nav><ul><li01 p01>{Harbour}<ul><li02 p01>{Boats}<ul><li03 p02>{Nets}</li></ul></li></ul></li>"
            "<li01 p03>{Quay}</li></ul></nav>"},
    };
    for (const Case& c : cases) {
        addAll(headings);
        // The pair of the case before goes before makeStyle overwrites the members, and the engine
        // drops its style first so that it does not point at freed memory.
        runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        makeStyle({{"<ul>", "</ul>"}, {"<li[NESTING] p[PAGEREF]>", "</li>"}, {"{", "}"}, {"<nav>", "</nav>"}},
            c.nest);
        // Starts from a known depth. The headings go down to level 3, so a list left open in the
        // count would show as a nonzero value after the call.
        engine->bookmarkDepth = 0;
        int length = 0;
        IChar* text = olkDocOutputBookmarks(od, style, &length, 1);
        ASSERT_NE(text, nullptr) << olkGetErrorMessage();
        // The text is read by the length given back; the caller owns the buffer and frees it.
        EXPECT_EQ(narrow(text, static_cast<size_t>(length)), c.expected) << "nest " << c.nest;
        EXPECT_EQ(engine->bookmarkDepth, 0) << "nest " << c.nest;
        std::free(text);
    }
}

// Depth follows the parents that are really there and not the level. In the first case "Delta" at
// level 3 lies under "Gamma" at depth 2, while "Zeta", also at level 3, comes straight after
// "Epsilon" and gets depth 1. In the second case "Alpha" at level 2 has no parent and stays at
// depth 0, and "Beta" at level 1 becomes its sibling.
TEST_F(SyntheticDocTest, InsertionClimbsNestsAndAddsSiblings)
{
    struct Case {
        const char* what;
        std::vector<Heading> headings;
        const char* expected;
    } const cases[] = {
        {"climb, nest, siblings",
            {{1, "Alpha", 0, 72, 700, 60}, {2, "Beta", 0, 72, 650, 60}, {2, "Gamma", 1, 72, 600, 60},
                {3, "Delta", 1, 72, 550, 60}, {1, "Epsilon", 2, 72, 500, 60}, {3, "Zeta", 2, 72, 450, 60}},
            "0:Alpha@0 1:Beta@0 1:Gamma@1 2:Delta@1 0:Epsilon@2 1:Zeta@2"},
        {"a deeper first record stays at the top",
            {{2, "Alpha", 0, 72, 700, 60}, {1, "Beta", 1, 72, 650, 60}, {2, "Gamma", 2, 72, 600, 60}},
            "0:Alpha@0 0:Beta@1 1:Gamma@2"},
    };
    for (const Case& c : cases) {
        // Takes away the outline of the case before, so that the text compared below holds this
        // case's items alone.
        ASSERT_EQ(ipDocSetOutlines(od->ipDoc, nullptr), 0);
        addAll(c.headings);
        ASSERT_EQ(olkDocInsertAutoBookmarks(od), 0) << c.what << ": " << olkGetErrorMessage();
        EXPECT_EQ(outline(), c.expected) << c.what;
    }
    EXPECT_NE(od->ipDoc->modified, 0);
}

// The refusal does not end the insertion: the records on either side of the bad one still reach
// the outline, though the call as a whole returns the error.
TEST_F(SyntheticDocTest, RecordWithoutTargetRectangleIsRefusedWith3)
{
    addAll({{1, "Alpha", 0, 72, 700, 60}, {1, "Beta", 1, 72, 650, 60}, {1, "Gamma", 2, 72, 600, 60}});
    // The record stays in the list with its title and page intact; just its link to a rectangle is
    // broken, as no target has this id.
    records()[1]->target = 9999;
    EXPECT_EQ(olkDocInsertAutoBookmarks(od), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "unable to insert auto bookmark, Invalid bbox");
    EXPECT_EQ(outline(), "0:Alpha@0 0:Gamma@2");
}

// Cancels the run once it reports the page given.
struct CancelAtPage {
    // The page number as the progress message writes it, counted from 1.
    std::string page;
    std::vector<std::string> messages;
    static void onMessage(void* self, int, const char* text)
    {
        static_cast<CancelAtPage*>(self)->messages.push_back(text);
    }
    static int onCancelTest(void* self)
    {
        auto* w = static_cast<CancelAtPage*>(self);
        // Looks at the latest message alone, so the cancel holds while that page's message is the
        // last one. The test for an empty list comes first because back() on an empty vector is
        // undefined.
        return !w->messages.empty() && w->messages.back() == "Creating bookmarks for page " + w->page + "...";
    }
};

// The feature word is compared whole before and after, so a bit that a run sets for itself and
// leaves behind would be seen, on the finished run and on the cancelled one.
TEST_F(SyntheticDocTest, AutomaticRunsLeaveNoFeatureAndACancelledOneNoOutline)
{
    // Pages of one font give no heading: no outline is made.
    const uint32_t before = od->features;
    ASSERT_EQ(olkDocCreateAutoBookmarks(od, 0), 0) << olkGetErrorMessage();
    EXPECT_EQ(od->features, before);
    EXPECT_EQ(ipDocGetOutlines(od->ipDoc)->type, IPOBJ_NULL);

    CancelAtPage watch {"2", {}};
    watchProgress(CancelAtPage::onMessage, CancelAtPage::onCancelTest, &watch);
    // Puts a record in the list beforehand: the null list head expected below then shows that a
    // cancelled run clears the records and not merely that none were made.
    addAll({{1, "Alpha", 0, 72, 700, 60}});
    EXPECT_EQ(olkDocCreateAutoBookmarks(od, 0), OLK_E_CANCEL);
    EXPECT_EQ(od->features, before);
    EXPECT_EQ(ipDocGetOutlines(od->ipDoc)->type, IPOBJ_NULL);
    EXPECT_EQ(od->synthHead, nullptr);
    // Page 1 was announced once before the cancel at page 2, so the run did get under way.
    EXPECT_EQ(
        std::count(watch.messages.begin(), watch.messages.end(), "Creating bookmarks for page 1..."), 1);
}

// Hand-made pages: the headings a page's galleys give, and a paragraph's
// text through a style.
class PageHeadingsTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        wordsKnowTheirStat = true;
        openPage(0);
        // The sum lets index 0 pass and -1 fail.
        ASSERT_GT(addZone(&page, &page.cropBox, 0, ZONE_KIND_PAGE) + 1, 0);
        // The last number ranks the font: text in "Heading" gives bookmarks of level 1, text in
        // "Sub" level 2, and "Body" with 0 gives none.
        addStat("Heading", 18, 1);
        addStat("Sub", 14, 2);
        addStat("Body", 10, 0);
    }
    void TearDown() override
    {
        // The document record belongs to the test, so what the tests hang on it is freed here
        // piece by piece. The array of targets goes after the targets reached through it, and the
        // zones go before the page is released.
        olkDocFreeSyntheticBookmarks(&doc);
        olkDocFreeBookmarkFonts(&doc);
        olkDocFreeTargets(&doc);
        std::free(doc.hyperDest);
        if (engine)
            runwaySetCurrentStyle(engine, nullptr);
        olkStyleFree(style);
        olkOutputMapFree(map);
        freeZones(&page);
        releasePage();
        OpenTest::TearDown();
    }
    // A galley of one paragraph of one line per text, 20 apart from top down.
    GalleyItem* galleyOf(const std::vector<std::pair<const char*, const char*>>& lines, float top)
    {
        std::vector<AnalysisLine*> chain;
        for (const auto& [font, text] : lines) {
            // Finds the size the font was registered with by trying 18, then 14, and falling back
            // to 10, so that the line matches the statistics made in SetUp. Every line is 14 high
            // whatever its size: a second line under a top of 540 lies from 506 to 520.
            float size = statOf(font, 18) ? 18 : statOf(font, 14) ? 14 : 10;
            chain.push_back(line(pageRect(72, top - 14, 400, top), text, size, font));
            top -= 20;
        }
        // The first line alone starts a paragraph, so the others run on in it. The list given must
        // not be empty.
        chain[0]->flags |= LINE_NEW_PARA;
        GalleyItem* g = newGalleyOf(run(chain));
        g->page = &page;
        return g;
    }
    std::string titles()
    {
        std::string out;
        for (SynthBookmark* b = doc.synthHead; b; b = b->next)
            out += (out.empty() ? "" : "|") + std::to_string(b->level) + " " + narrow(b->title);
        return out;
    }
    // Without a map the style is left as created, which is what the refusal at the end of the
    // paragraph test needs. With one, the ampersand is mapped to its entity, so the text shows
    // whether it passed through the map.
    void makeStyle(bool withMap)
    {
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr);
        if (!withMap)
            return;
        map = olkOutputMapCreate();
        ASSERT_NE(map, nullptr);
        ASSERT_EQ(olkOutputMapSet(map, '&', u"&amp;"), 0);
        olkStyleSetOutputMap(style, map);
    }

    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
};

// Two of the six galleys give a bookmark. The body font has rank 0, the contents line ends in dot
// leaders, "2024" has no letter and "AB" is too short. In the last galley the first line decides
// the level, 2, although the second line is in the higher ranked font, and both lines are joined
// into one title.
TEST_F(PageHeadingsTest, FirstLinesInRankedFontsWithLettersBecomeBookmarks)
{
    galleyOf({{"Heading", "Harbour Lights"}}, 760);
    galleyOf({{"Body", "Plain running text of the page"}}, 700);
    galleyOf({{"Heading", "Contents . . . . . . 3"}}, 660);
    galleyOf({{"Heading", "2024"}}, 620);
    galleyOf({{"Heading", "AB"}}, 580);
    galleyOf({{"Sub", "Tidal Channels"}, {"Heading", "Second line of the paragraph"}}, 540);
    ASSERT_EQ(addPageSyntheticBookmarks(&page), 0) << olkGetErrorMessage();
    EXPECT_EQ(titles(), "1 Harbour Lights|2 Tidal Channels Second line of the paragraph");
    // The engine's style is given back.
    EXPECT_EQ(runwayGetCurrentStyle(engine), nullptr);

    // A filter of other families leaves the headings out.
    olkDocFreeSyntheticBookmarks(&doc);
    // Zero-filled, so its next pointer ends the list. Once hung on the document it is freed with
    // the document's fonts, hence calloc.
    auto* other = static_cast<BookmarkFont*>(std::calloc(1, sizeof(BookmarkFont)));
    std::snprintf(other->family, sizeof other->family, "%s", "courier");
    doc.bookmarkFonts = other;
    ASSERT_EQ(addPageSyntheticBookmarks(&page), 0);
    EXPECT_EQ(titles(), "");
    // One of the heading's family (in any case) lets its lines through.
    auto* heading = static_cast<BookmarkFont*>(std::calloc(1, sizeof(BookmarkFont)));
    std::snprintf(heading->family, sizeof heading->family, "%s", "HEADING");
    // Both families are now in the filter, in one list. "Sub" is in neither, so "Tidal Channels"
    // stays out and one title remains.
    heading->next = other;
    doc.bookmarkFonts = heading;
    ASSERT_EQ(addPageSyntheticBookmarks(&page), 0);
    EXPECT_EQ(titles(), "1 Harbour Lights");
}

// The second galley can be reached in two ways, from the page and through the first one's next
// pointer; without a guard its heading would appear twice.
TEST_F(PageHeadingsTest, GalleyReachedAgainAlongAnItemChainGivesItsHeadingsOnce)
{
    GalleyItem* first = galleyOf({{"Heading", "Harbour Lights"}}, 760);
    GalleyItem* second = galleyOf({{"Sub", "Tidal Channels"}}, 700);
    first->next = second;
    ASSERT_EQ(addPageSyntheticBookmarks(&page), 0) << olkGetErrorMessage();
    EXPECT_EQ(titles(), "1 Harbour Lights|2 Tidal Channels");
    // The link was the test's own and is taken off before the fixture releases the page.
    first->next = nullptr;
}

// The text is made by running the output path for one paragraph, and that path shares state with
// normal output. The test sets the shared values to something recognisable and checks that they
// are unchanged after three runs.
TEST_F(PageHeadingsTest, ParagraphTextGoesThroughTheStyleAndLeavesTheOutputStateAlone)
{
    AnalysisLine* a = line(pageRect(72, 700, 400, 714), "Harbour & Quay", 18, "Heading");
    AnalysisLine* b = line(pageRect(72, 680, 400, 694), "Lights", 18, "Heading");
    AnalysisLine* c = line(pageRect(72, 660, 400, 674), "Body text", 10, "Body");
    // The middle line is left unflagged, so it continues the first line's paragraph until a case
    // says otherwise.
    a->flags = c->flags = LINE_NEW_PARA;
    run({a, b, c});
    // A position target above the words, as outline output leaves them.
    doc.pageCount = 1;
    // One slot for the one page the document claims to have; TearDown frees the array.
    doc.hyperDest = static_cast<HyperDest**>(std::calloc(1, sizeof(HyperDest*)));
    int id = -1;
    // Lies above the first line, whose top is 714, so output going down the page would pass this
    // target before the text. It has to stay unwritten.
    OLKRect above = pageRect(72, 770, 400, 790);
    HyperDest* target = olkDocAddPageTarget(&doc, 0, &id, &above, TARGET_KIND_POSITION);
    ASSERT_NE(target, nullptr);
    // This value and the highlight count below are arbitrary nonzero numbers, so that a reset to
    // zero would be noticed.
    doc.currentDest = 7;
    engine->highlightCount = 5;

    makeStyle(true);
    struct Case {
        const AnalysisLine* end;
        uint32_t secondFlags;
        const char* expected;
    } const cases[] = {
        {nullptr, 0, "Harbour &amp; Quay\nLights\n"}, // the next line flagged as a paragraph stops it
        {b, 0, "Harbour &amp; Quay\n"}, // the zone ends where the caller says
        {nullptr, LINE_NEW_PARA, "Harbour &amp; Quay\n"},
    };
    for (const Case& k : cases) {
        // Sets the whole flag word, so nothing is left from the case before. With 0 the text runs
        // on through "Lights" and stops at the flagged body line; with the paragraph flag it stops
        // after the first line. In the second case the end line itself is left out of the text.
        b->flags = k.secondFlags;
        int length = 0;
        IChar* text = ipTLZoneTextViaNozzle(&page, a, k.end, style, &length);
        ASSERT_NE(text, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(narrow(text, static_cast<size_t>(length)), k.expected);
        std::free(text);
    }
    EXPECT_EQ(target->written, 0);
    EXPECT_EQ(doc.currentDest, 7);
    EXPECT_EQ(doc.hyperDest[0], target);
    EXPECT_EQ(engine->highlightCount, 5);

    // Without an output map the style cannot write: 12, and no text.
    olkStyleFree(style);
    // Frees the map and clears the member in one step. The next makeStyle sets no map, so without
    // the null TearDown would free the old one a second time.
    map = (olkOutputMapFree(map), nullptr);
    makeStyle(false);
    // Here the length pointer is null too: a caller that does not want the length may leave it
    // out.
    EXPECT_EQ(ipTLZoneTextViaNozzle(&page, a, nullptr, style, nullptr), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_SYNTAX);
    EXPECT_STREQ(olkGetErrorMessage(), "No output map set in style");
}

// quarntool bookmarks --auto over the LibreOffice report
// (autobookmarks_fixtures.py), the saved outline read by quarntool outline,
// pikepdf (autobookmarks_acceptance.py) and qpdf --check.
class AutoBookmarksReportTest : public analysistest::ScriptFixtures<AutoBookmarksReportTest>
{
protected:
    static void SetUpTestSuite()
    {
        // Looked up once for the suite. Without the program no fixtures are attempted, and the
        // test below uses the same flag to skip.
        office = quarntest::haveProgram("soffice");
        if (office)
            makeFixtures("pikepdf", "autobookmarks_fixtures.py");
    }
    static inline bool office = false;
};

TEST_F(AutoBookmarksReportTest, HeadingsBecomeTheNestedOutlineWithoutTheRunningHeader)
{
    // The checks for needed programs come before the assertion on the fixtures, so a machine
    // without them skips the test while a failing fixture script on a complete machine fails it.
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    if (!quarntest::oracleAvailable(office && quarntest::havePythonModule("pikepdf"),
            "soffice (libreoffice-writer-nogui) and pikepdf"))
        GTEST_SKIP() << "the report fixture needs LibreOffice and pikepdf";
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    ASSERT_TRUE(made) << "autobookmarks_fixtures.py failed";
    // The saved file links the steps: the first command writes it, and the outline listing, the
    // acceptance script and qpdf each read it.
    const std::string report = fixtures->file("report.pdf"), saved = fixtures->file("auto.pdf");
    std::string out;
    ASSERT_EQ(opentest::run({filtertest::quarntoolPath(), "bookmarks", report, "--style",
                                quarntest::testScript("styles/html.cfg"), "--auto", saved},
                  &out),
        0)
        << out;
    std::string listing;
    ASSERT_EQ(opentest::run({filtertest::quarntoolPath(), "outline", saved}, &listing), 0) << listing;
    // The tool's listing is handed to the script as a file, next to the saved document and the
    // description of the report.
    ASSERT_TRUE(opentest::writeFile(fixtures->file("outline.txt"), listing));
    std::string report2;
    EXPECT_EQ(opentest::run({"/usr/bin/python3", quarntest::testScript("autobookmarks_acceptance.py"), saved,
                                fixtures->file("report.json"), fixtures->file("outline.txt")},
                  &report2),
        0)
        << report2;
    std::string check;
    EXPECT_EQ(opentest::run({"/usr/bin/qpdf", "--check", saved}, &check), 0) << check;

    // Without --auto the tool analyses the pages itself for the list.
    std::string list;
    // Reads the original report and not the saved copy, so the titles found come from analysing
    // the pages and not from an outline already stored.
    ASSERT_EQ(opentest::run({filtertest::quarntoolPath(), "bookmarks", report, "--style",
                                quarntest::testScript("styles/bookmarks.cfg"), "--synthetic"},
                  &list),
        0)
        << list;
    for (const char* title : {"Northgate Harbour", "Moorings and Berths", "Eastwick Quay"})
        EXPECT_NE(list.find(title), std::string::npos) << title << " missing from\n" << list;
    // The running header is at the same place on page after page, which numbering marks as
    // duplicate, so it must be missing from the list while the real headings are present.
    EXPECT_EQ(list.find("Harbour Survey Annual Report"), std::string::npos) << list;
}

} // namespace
