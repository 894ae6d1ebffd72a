// Zone output on hand-made page records: the display list of a zone and its
// orders (the page's reading order, content, column, position with its
// tolerance), items between
// chained galleys splitting the chain, the cursor's walk over paragraphs,
// hidden lines and a chain onto the next page, and words broken at a line end
// joined as the word list decides; then the text written through a style of
// short markups: pages, galleys and paragraphs, output switched off, gap
// lines, joins, a chain onto the next page, a fresh cursor for every galley,
// tables cell by cell, and items of unknown kinds.
#include "analysis_test_support.h"

#include "global/files/olknozzle.h"
#include "global/maps/olkinputmap.h"
#include "global/maps/olkoutputmap.h"
#include "global/text/istr.h"
#include "ipd/include/ipsettings.h"
#include "ipd/include/iptext.h"
#include "ipd/include/ipvisual.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/style.h"
#include "runway2/zoneoutput.h"
#include "runway2/zones.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using analysistest::pageRect;
using analysistest::WordJoin;

std::string utf8Of(const IChar* text)
{
    std::string out;
    for (; text && *text; text++)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

class ZoneOutputTest : public opentest::OpenTest, protected analysistest::HandMadePage
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        openPage(0);
        ASSERT_GT(addZone(&page, &page.cropBox, 0, ZONE_KIND_PAGE) + 1, 0);
        ASSERT_NE(findZone(&page, 0), nullptr);
    }
    void TearDown() override
    {
        if (page2.galleyInfo)
            ginfoFree(page2.galleyInfo);
        for (IPVis* v : visuals)
            std::free(v);
        freePictures(true);
        freeZones(&page);
        releasePage();
        OpenTest::TearDown();
    }

    // A galley of one paragraph per entry of paras, each a list of lines
    // (one text each), lines 12 apart from top down at x from left to right.
    GalleyItem* galley(float top, float left, float right, const std::vector<std::vector<std::string>>& paras,
        OLKPage* on = nullptr, uint32_t firstFlags = LINE_NEW_PARA)
    {
        on = on ? on : &page;
        float y = top;
        std::vector<DItem*> runs;
        for (size_t p = 0; p < paras.size(); p++) {
            std::vector<AnalysisLine*> chain;
            for (size_t i = 0; i < paras[p].size(); i++) {
                uint32_t flags = i == 0 ? (p == 0 ? firstFlags : LINE_NEW_PARA) : 0;
                AnalysisLine* l = line(
                    pageRect(left, y - 10, right, y), paras[p][i], 10, "Times", WordJoin::SpaceBreak, flags);
                l->page = on;
                chain.push_back(l);
                y -= 12;
            }
            runs.push_back(run(chain));
            runs.back()->page = on;
        }
        if (!on->galleyInfo) {
            EXPECT_EQ(ginfoCreate(on), 0);
        }
        EXPECT_EQ(newGalley(on, on->galleyInfo, runs[0]), 0);
        GalleyItem* g = on->galleyInfo->galleys[on->galleyInfo->galleyCount - 1];
        g->page = on;
        for (size_t p = 1; p < runs.size(); p++)
            appendRunToGalley(on->galleyInfo, runs[p]);
        return g;
    }
    static void chain(GalleyItem* a, GalleyItem* b)
    {
        a->chainNext = b;
        b->chainPrev = a;
    }
    // A text object standing first in the content at the position given.
    IPVis* visAt(int ordinal)
    {
        auto* v = static_cast<IPVis*>(std::calloc(1, sizeof(IPVis)));
        v->ordinal = ordinal;
        visuals.push_back(v);
        return v;
    }
    std::vector<DItem*> displayList(int zone = 0)
    {
        int count = -1;
        DItem** list = zoneDisplayList(&page, zone, &count);
        std::vector<DItem*> out(list, list + (list ? count : 0));
        std::free(list);
        return out;
    }
    // The engine's word list: the words (sorted) in one block as a list file gives them.
    void useWordList(std::vector<std::string> words)
    {
        std::sort(words.begin(), words.end());
        size_t size = 0;
        for (auto& w : words)
            size += w.size() + 1;
        char* block = static_cast<char*>(std::calloc(size + 1, 1));
        auto** dict = static_cast<char**>(std::calloc(words.size(), sizeof(char*)));
        char* at = block;
        for (size_t i = 0; i < words.size(); i++) {
            std::memcpy(at, words[i].c_str(), words[i].size() + 1);
            dict[i] = at;
            at += words[i].size() + 1;
        }
        engine->wordDict = dict;
        engine->wordDictCount = static_cast<int32_t>(words.size());
    }

    OLKPage page2 {};
    std::vector<IPVis*> visuals;
};

TEST_F(ZoneOutputTest, APageWithoutItemsHasAnEmptyListAndNoError)
{
    olkClearError();
    int count = -1;
    EXPECT_EQ(zoneDisplayList(&page, 0, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(olkGetError(), 0);
    // A zone the page does not have lists nothing either.
    GalleyItem* g = galley(700, 50, 300, {{"one"}});
    (void)g;
    EXPECT_EQ(zoneDisplayList(&page, 7, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(ZoneOutputTest, TheListTakesUnwrittenItemsOfTheZoneAndOfZonesWithinIt)
{
    GalleyItem* kept = galley(700, 50, 300, {{"kept"}});
    GalleyItem* written = galley(600, 50, 300, {{"written"}});
    GalleyItem* inCell = galley(500, 50, 300, {{"cell"}});
    GalleyItem* elsewhere = galley(400, 50, 300, {{"elsewhere"}});
    GalleyItem* sameRect = galley(300, 50, 300, {{"same"}});
    written->output = 1;
    inCell->flags |= DITEM_IN_CELL;
    OLKRect small = pageRect(40, 350, 310, 420);
    addZone(&page, &small, 3, ZONE_KIND_DRAWN_BOX);
    elsewhere->zone = 3;
    // A zone whose rectangle is the page's (within 0.1) counts as this zone.
    OLKRect twin = page.cropBox;
    twin.top += 0.05f;
    addZone(&page, &twin, 4, ZONE_KIND_DRAWN_BOX);
    sameRect->zone = 4;
    // Zones lying within the page's (here both) are listed with it and
    // written as whole zones when their items come up.
    EXPECT_EQ(displayList(0), (std::vector<DItem*> {kept, elsewhere, sameRect}));
    EXPECT_EQ(displayList(3), (std::vector<DItem*> {elsewhere}));
    findZone(&page, 3)->mark = 1;
    EXPECT_TRUE(displayList(3).empty());
    EXPECT_EQ(displayList(0), (std::vector<DItem*> {kept, sameRect}));
}

TEST_F(ZoneOutputTest, PositionalOrderUsesTheTolerance)
{
    // XY Sorting asks for the positional order. Galleys of 10-point lines:
    // tops closer than 10 / 2.5 count as one row.
    doc.features |= OLK_FEATURE_XY_SORTING;
    struct Case {
        const char* name;
        float leftTop, rightTop;
        bool leftFirst;
    } cases[] = {
        {"equal tops", 700, 700, true},
        {"right 3 higher", 700, 703, true},
        {"right 20 higher", 700, 720, false},
        {"left 20 higher", 720, 700, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GalleyItem* right = galley(c.rightTop, 350, 550, {{"right"}, {"more"}, {"lines"}});
        GalleyItem* left = galley(c.leftTop, 50, 300, {{"left"}});
        std::vector<DItem*> list = displayList();
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0], c.leftFirst ? left : right);
        right->output = left->output = 1; // out of the next case's list
    }
    // Between a picture and a galley the tolerance is 10 points.
    GalleyItem* g = galley(400, 350, 550, {{"text"}});
    PictureInfo* p = picture(pageRect(50, 200, 300, 392));
    EXPECT_EQ(displayList(), (std::vector<DItem*> {p, g}));
    EXPECT_EQ(compareItemsPosition(g, p), 1);
    p->rect = pageRect(50, 200, 300, 380);
    EXPECT_EQ(displayList(), (std::vector<DItem*> {g, p}));
}

TEST_F(ZoneOutputTest, FullPageRenderZonePutsPicturesFirst)
{
    GalleyItem* g = galley(700, 50, 300, {{"text"}});
    PictureInfo* p = picture(pageRect(50, 100, 300, 300));
    EXPECT_EQ(displayList(), (std::vector<DItem*> {g, p}));
    doc.features |= OLK_FEATURE_FULL_PAGE_RENDER_ZONE;
    EXPECT_EQ(displayList(), (std::vector<DItem*> {p, g}));
}

TEST_F(ZoneOutputTest, ContentOrderFollowsTheFirstObjects)
{
    GalleyItem* top = galley(700, 50, 300, {{"top"}});
    GalleyItem* middle = galley(500, 50, 300, {{"middle"}});
    PictureInfo* bottom = picture(pageRect(50, 100, 300, 300));
    top->paras[0]->words[0]->vis = visAt(30);
    middle->paras[0]->words[0]->vis = visAt(10);
    bottom->image = visAt(20);
    struct Case {
        uint32_t features;
        std::vector<DItem*> order;
    } cases[] = {
        {OLK_FEATURE_NO_SORTING, {middle, bottom, top}},
        {OLK_FEATURE_NO_SORTING | OLK_FEATURE_XY_SORTING, {top, middle, bottom}},
        {0, {top, middle, bottom}},
    };
    for (const Case& c : cases) {
        doc.features = c.features;
        EXPECT_EQ(displayList(), c.order) << "features " << std::hex << c.features;
    }
}

TEST_F(ZoneOutputTest, ColumnOrderPutsTheLowerColumnFirst)
{
    GalleyItem* second = galley(750, 350, 550, {{"second column"}});
    GalleyItem* first = galley(600, 50, 300, {{"first column"}});
    GalleyItem* noColumn = galley(780, 50, 550, {{"headline"}});
    second->column = 2;
    first->column = 1;
    page.singleFlow = 2;
    doc.features |= OLK_FEATURE_COLUMN_SORTING;
    std::vector<DItem*> list = displayList();
    ASSERT_EQ(list.size(), 3u);
    // Columns decide between numbered galleys; an unnumbered one goes by position.
    EXPECT_EQ(compareItemsColumn(first, second), -1);
    EXPECT_EQ(compareItemsColumn(noColumn, first), -1);
    EXPECT_EQ(list.back() == second || list[1] == second, true);
    EXPECT_LT(std::find(list.begin(), list.end(), first) - list.begin(),
        std::find(list.begin(), list.end(), second) - list.begin());
    // One column group: the page's reading order again.
    page.singleFlow = 1;
    EXPECT_EQ(displayList(), (std::vector<DItem*> {second, first, noColumn}));
}

TEST_F(ZoneOutputTest, TheListFollowsThePagesReadingOrder)
{
    // Two columns made left first, their tops a little apart, so that a
    // positional order would take them row by row; a picture at the top of
    // the right column and one under the left column.
    GalleyItem* left1 = galley(700, 50, 300, {{"left", "one", "more"}});
    GalleyItem* left2 = galley(600, 50, 300, {{"left", "two"}});
    GalleyItem* right1 = galley(640, 350, 550, {{"right", "one"}});
    GalleyItem* right2 = galley(560, 350, 550, {{"right", "two"}});
    PictureInfo* top = picture(pageRect(350, 650, 550, 710));
    PictureInfo* under = picture(pageRect(50, 300, 300, 400));
    struct Case {
        const char* name;
        uint32_t features;
        std::vector<DItem*> order;
    } cases[] = {
        {"default features", olkDocDefaultFeatures(), {left1, left2, under, top, right1, right2}},
        {"no features", 0, {left1, left2, under, top, right1, right2}},
        // Full Page Render Zone puts pictures first, in positional order.
        {"full page render zone", OLK_FEATURE_FULL_PAGE_RENDER_ZONE, {top, under, left1, left2, right1, right2}},
        // Asked for: top to bottom, each row left to right.
        {"XY Sorting", OLK_FEATURE_XY_SORTING, {left1, top, right1, left2, right2, under}},
    };
    for (const Case& c : cases) {
        doc.features = c.features;
        EXPECT_EQ(displayList(), c.order) << c.name;
    }
    // A chain is read to its end before the galleys after its head; a
    // picture that does not lie between its galleys stays out of it.
    doc.features = olkDocDefaultFeatures();
    chain(left1, right1);
    ASSERT_EQ(identifyGalleyChains(&page), 0);
    for (GalleyItem* g : {left1, left2, right1, right2})
        g->output = 0; // the listing's marks, cleared as analysis does
    EXPECT_EQ(displayList(), (std::vector<DItem*> {left1, right1, top, left2, under, right2}));
    EXPECT_EQ(left1->chainNext, right1);
}

TEST_F(ZoneOutputTest, TheReadingOrderFollowsChainsOnThePageOnly)
{
    GalleyItem* a = galley(700, 50, 300, {{"a"}});
    GalleyItem* b = galley(600, 50, 300, {{"b"}});
    GalleyItem* c = galley(500, 50, 300, {{"c"}});
    GalleyItem* d = galley(400, 50, 300, {{"d"}});
    GalleyItem* next = galley(700, 50, 300, {{"next page"}}, &page2);
    GalleyItem* const* list = page.galleyInfo->galleys;
    auto order = [&] {
        EXPECT_EQ(identifyGalleyChains(&page), 0);
        return galleyReadingOrder(&page, list, 4);
    };
    EXPECT_EQ(order(), (std::vector<GalleyItem*> {a, b, c, d}));
    // Heads in list order, each followed along its chain.
    chain(a, c);
    EXPECT_EQ(order(), (std::vector<GalleyItem*> {a, c, b, d}));
    // A chain leaving the page ends there.
    chain(c, next);
    EXPECT_EQ(order(), (std::vector<GalleyItem*> {a, c, b, d}));
    // A circle of links has no head: its galleys come after the chains,
    // each once.
    chain(c, a);
    EXPECT_EQ(order(), (std::vector<GalleyItem*> {b, d, a, c}));
    EXPECT_TRUE(galleyReadingOrder(&page, nullptr, 0).empty());
}

TEST_F(ZoneOutputTest, AnItemBetweenChainedGalleysSplitsTheChain)
{
    enum Kind { Picture, LoneGalley, ChainedGalley };
    struct Case {
        const char* name;
        OLKRect rect;
        Kind kind;
        bool between;
    } cases[] = {
        {"picture in the band", pageRect(60, 420, 290, 560), Picture, true},
        {"picture beside the band", pageRect(350, 420, 550, 560), Picture, false},
        {"picture mostly outside", pageRect(60, 300, 290, 580), Picture, false},
        // A headline the chain passes by is read where it stands; a galley
        // of another chain stays with its own.
        {"lone galley in the band", pageRect(60, 540, 290, 560), LoneGalley, true},
        {"chained galley in the band", pageRect(60, 540, 290, 560), ChainedGalley, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GalleyItem* upper = galley(700, 50, 300, {{"upper"}, {"text"}}); // bottom 678
        GalleyItem* lower = galley(400, 50, 300, {{"lower"}}); // top 400
        chain(upper, lower);
        DItem* item;
        GalleyItem* elsewhere = nullptr;
        if (c.kind == Picture) {
            item = picture(c.rect);
        } else {
            item = galley(c.rect.top, c.rect.left, c.rect.right, {{"Headline"}});
            if (c.kind == ChainedGalley) {
                elsewhere = galley(200, 350, 550, {{"elsewhere"}});
                chain(static_cast<GalleyItem*>(item), elsewhere);
            }
        }
        // A list where the item comes last, then the list as the zone
        // gives it (positional order already has the item in place).
        int count = 3;
        auto** raw = static_cast<DItem**>(std::malloc(3 * sizeof(DItem*)));
        raw[0] = upper;
        raw[1] = lower;
        raw[2] = item;
        ASSERT_EQ(sortBetweenGalleys(&raw, &count, 0), 0);
        std::vector<DItem*> resorted(raw, raw + count);
        std::free(raw);
        bool split = upper->chainNext == nullptr;
        chain(upper, lower);
        std::vector<DItem*> list = displayList();
        EXPECT_EQ(split, c.between);
        if (c.between) {
            EXPECT_EQ(list, (std::vector<DItem*> {upper, item, lower}));
            EXPECT_EQ(resorted, (std::vector<DItem*> {upper, item, lower}));
            EXPECT_EQ(upper->chainNext, nullptr);
            EXPECT_EQ(lower->chainPrev, nullptr);
        } else {
            EXPECT_EQ(resorted[0], upper);
            EXPECT_EQ(resorted[1], lower);
            EXPECT_EQ(upper->chainNext, lower);
        }
        upper->output = lower->output = item->output = 1;
        if (elsewhere)
            elsewhere->output = 1;
    }
}

TEST_F(ZoneOutputTest, TheCursorWalksParagraphsHiddenLinesAndTheChain)
{
    page2.doc = &doc;
    page2.pageIndex = 1;
    page.pageIndex = 0;
    doc.currentPage = 0;
    GalleyItem* g = galley(700, 50, 300, {{"a b", "hidden", "c"}, {"d"}});
    g->paras[0]->next->flags |= LINE_HIDDEN;
    GalleyItem* next = galley(700, 50, 300, {{"e"}}, &page2);
    chain(g, next);
    OutputCursor c {};
    c.galley = g;
    struct Step {
        const char* word;
        uint32_t flagsSet;
        uint32_t flagsClear;
    } steps[] = {
        {"a ", CURSOR_NEW_PARA | CURSOR_LINE_ENTERED, CURSOR_GALLEY_CHANGED},
        {"b", 0, CURSOR_NEW_PARA | CURSOR_LINE_ENTERED},
        {"c", CURSOR_LINE_ENTERED, CURSOR_NEW_PARA},
        {"d", CURSOR_NEW_PARA | CURSOR_LINE_ENTERED, 0},
        {"e", CURSOR_GALLEY_CHANGED | CURSOR_OTHER_PAGE | CURSOR_NEW_PARA, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.word);
        ASSERT_EQ(cursorNextRun(&c), 1);
        EXPECT_EQ(utf8Of(c.runText), s.word);
        EXPECT_EQ(c.flags & s.flagsSet, s.flagsSet);
        EXPECT_EQ(c.flags & s.flagsClear, 0u);
        EXPECT_EQ(c.line->page->outputLine, c.line);
    }
    EXPECT_EQ(c.galley, next);
    EXPECT_EQ(next->output, 1);
    EXPECT_EQ(doc.currentPage, 1);
    EXPECT_EQ(cursorNextRun(&c), 0);
    EXPECT_EQ(c.finished, 1);
    // A successor already written ends the walk where the galley ends.
    OutputCursor again {};
    again.galley = g;
    int words = 0;
    while (cursorNextRun(&again))
        words++;
    EXPECT_EQ(words, 4);
    EXPECT_EQ(again.finished, 1);
}

TEST_F(ZoneOutputTest, AHyphenatedLineEndJoinsAsTheWordListSays)
{
    useWordList({"international", "known", "well"});
    struct Case {
        const char* first;
        const char* second;
        uint32_t features;
        const char* taken;
        bool joinedFlag;
    } cases[] = {
        {"an inter-", "national team", OLK_FEATURE_DEHYPHENATION, "inter", true},
        {"a well-", "known fact", OLK_FEATURE_DEHYPHENATION, "well-", true},
        {"an inter-", "national team", 0, "inter-", false},
        {"an inter", "national team", OLK_FEATURE_DEHYPHENATION, "inter", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        doc.features = c.features;
        GalleyItem* g = galley(700, 50, 300, {{c.first, c.second}});
        OutputCursor cursor {};
        cursor.galley = g;
        ASSERT_EQ(cursorNextRun(&cursor), 1);
        ASSERT_EQ(cursorNextRun(&cursor), 1);
        EXPECT_EQ(utf8Of(cursor.runText), c.taken);
        EXPECT_EQ((cursor.flags & CURSOR_JOINED) != 0, c.joinedFlag);
        // The look-ahead leaves the document and page as they were.
        EXPECT_EQ(doc.features, c.features);
        EXPECT_EQ(page.outputLine, g->paras[0]);
        // The next line continues the word: no break applies before it.
        ASSERT_EQ(cursorNextRun(&cursor), 1);
        EXPECT_EQ((cursor.flags & CURSOR_CONTINUES_JOIN) != 0, c.joinedFlag);
        g->output = 1;
    }
}

TEST_F(ZoneOutputTest, AWordDrawnInPiecesIsJudgedAsAWhole)
{
    // The scan left each word in pieces: separators without spaces.
    useWordList({"canvas", "enthusiastic", "window"});
    doc.features = OLK_FEATURE_DEHYPHENATION;
    struct Case {
        const char16_t* first;
        const char16_t* second;
        const char* taken;
    } cases[] = {
        {u"e\xFFFBnthusi-", u"a\xFFFBstic more", "nthusi"},
        {u"c\xFFFB"
         u"a\xFFFBnvas-",
            u"w\xFFFBindow with", "nvas-"}, // a compound keeps its hyphen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.taken);
        // Lines of one word record per piece.
        auto pieces = [](const char16_t* text) {
            std::string words;
            for (const char16_t* u = text; *u; u++)
                words += *u == 0xFFFB ? ' ' : static_cast<char>(*u);
            return words;
        };
        GalleyItem* g = galley(700, 50, 300, {{pieces(c.first), pieces(c.second)}});
        for (int i = 0; i < 2; i++) {
            AnalysisLine* l = i == 0 ? g->paras[0] : g->paras[0]->next;
            std::u16string text(i == 0 ? c.first : c.second);
            std::memcpy(l->text, text.c_str(), (text.size() + 1) * sizeof(IChar));
            l->textLength = static_cast<int32_t>(text.size());
        }
        OutputCursor cursor {};
        cursor.galley = g;
        int words = g->paras[0]->wordCount;
        for (int i = 0; i < words; i++)
            ASSERT_EQ(cursorNextRun(&cursor), 1);
        EXPECT_EQ(utf8Of(cursor.runText), c.taken);
        EXPECT_NE(cursor.flags & CURSOR_JOINED, 0u);
        g->output = 1;
    }
}

TEST_F(ZoneOutputTest, ALoneHyphenAtTheLineEndJoinsTheWordBeforeIt)
{
    useWordList({"international"});
    doc.features = OLK_FEATURE_DEHYPHENATION;
    // "inter" and "-" are separate words of the line.
    GalleyItem* g = galley(700, 50, 300, {{"inter -", "national"}});
    AnalysisLine* first = g->paras[0];
    // The scan's text: the word, the break, the hyphen (no space between).
    const char16_t text[] = u"inter\xFFFB-";
    std::memcpy(first->text, text, sizeof text);
    first->textLength = 7;
    OutputCursor c {};
    c.galley = g;
    ASSERT_EQ(cursorNextRun(&c), 1);
    EXPECT_EQ(utf8Of(c.runText), "inter");
    EXPECT_EQ(c.runIndex, 2);
    EXPECT_NE(c.flags & CURSOR_JOINED, 0u);
    ASSERT_EQ(cursorNextRun(&c), 1);
    EXPECT_EQ(utf8Of(c.runText), "national");
}

// Output through a style whose sections write short tags, into a memory
// nozzle of the engine.
class ZoneTextTest : public ZoneOutputTest
{
protected:
    void SetUp() override
    {
        ZoneOutputTest::SetUp();
        if (HasFatalFailure())
            return;
        style = olkStyleCreate(engine);
        ASSERT_NE(style, nullptr) << olkGetErrorMessage();
        map = olkOutputMapCreatePlain();
        ASSERT_NE(map, nullptr);
        olkStyleSetOutputMap(style, map);
        const char* tags[][3] = {{"PAGE", "<page [PAGENUM 0 1]>", "</page>"}, {"GALLEY", "<g>", "</g>"},
            {"PARA", "<p>", "</p>"}, {"TABLE", "<t>", "</t>"}, {"ROW", "<r>", "</r>"},
            {"CELL", "<c>", "</c>"}, {"PIC", "<pic>", "</pic>"}};
        int kinds[] = {SECTION_PAGE, SECTION_GALLEY, SECTION_PARA, SECTION_TABLE, SECTION_ROW, SECTION_CELL,
            SECTION_PIC};
        for (int i = 0; i < 7; i++)
            ASSERT_EQ(olkStyleSetSectionMarkup(engine, style, kinds[i], tags[i][1], tags[i][2]), 0)
                << tags[i][0];
        nozzle = olkMemNozzleCreate();
        ASSERT_EQ(runwayPushNozzle(engine, nozzle), 0);
        runwaySetCurrentDoc(engine, &doc);
        doc.currentPage = 0;
    }
    void TearDown() override
    {
        if (engine)
            runwayPopAllNozzles(engine);
        for (TableItem* t = page.tables; t;) {
            TableItem* next = t->nextTable;
            ditemFree(t);
            t = next;
        }
        page.tables = nullptr;
        olkStyleFree(style);
        olkOutputMapFree(map);
        ZoneOutputTest::TearDown();
    }
    // What the nozzle holds, emptied for the next case.
    std::string written()
    {
        size_t count = 0;
        IChar* text = olkMemNozzleGetText(nozzle, &count);
        std::string out = utf8Of(text);
        std::free(text);
        runwayPopNozzle(engine);
        nozzle = olkMemNozzleCreate();
        EXPECT_EQ(runwayPushNozzle(engine, nozzle), 0);
        return out;
    }
    std::string pageText()
    {
        EXPECT_EQ(olkPageOutputZone(&page, style, 0, 0), 0) << olkGetErrorMessage();
        return written();
    }

    OLKStyle* style = nullptr;
    OutputMap* map = nullptr;
    OLKNozzle* nozzle = nullptr;
};

TEST_F(ZoneTextTest, APageWithoutItemsWritesOnlyItsPageMarkup)
{
    EXPECT_EQ(pageText(), "<page 1></page>");
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(ZoneTextTest, GalleysAndParagraphsAsTheStyleAndFeaturesSay)
{
    struct Case {
        const char* name;
        uint32_t features;
        int sectionOutput;
        int spacingMode;
        const char* text;
        float fourTop = 646; // 30 below the first paragraph's lines, 12 apart
    } cases[] = {
        {"markup", 0, 1, 0, "<page 1><g><p>one two\nthree</p><p>four</p></g><g><p>five</p></g></page>"},
        // Output off: each paragraph end is one space.
        {"output off", 0, 0, 0, "one two\nthree four five "},
        // The second paragraph stands well below the first: one blank line
        // before the paragraph ends (two with the spacing mode); the galley
        // far below gets the most, three (and one more).
        {"gaps", OLK_FEATURE_PARA_GAPS | OLK_FEATURE_GALLEY_GAPS, 1, 0,
            "<page 1><g><p>one two\nthree\n</p><p>four</p></g><g>\n\n\n<p>five</p></g></page>"},
        {"gaps doubled", OLK_FEATURE_PARA_GAPS | OLK_FEATURE_GALLEY_GAPS, 1, 2,
            "<page 1><g><p>one two\nthree\n\n</p><p>four</p></g><g>\n\n\n\n<p>five</p></g></page>"},
        // Close paragraphs: no blank line.
        {"no gap", OLK_FEATURE_PARA_GAPS, 1, 0,
            "<page 1><g><p>one two\nthree</p><p>four</p></g><g><p>five</p></g></page>", 676},
        // Line breaks as the style's line end.
        {"line breaks", OLK_FEATURE_LINE_BREAKS, 0, 0, "one two\nthree four five "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.features = c.features;
        style->sectionOutput = c.sectionOutput;
        style->paraSpacingMode = c.spacingMode;
        GalleyItem* first = galley(700, 50, 300, {{"one two", "three"}});
        GalleyItem* more = galley(c.fourTop, 50, 300, {{"four"}});
        first->paras[1] = more->paras[0];
        first->paraCount = 2;
        first->rect.bottom = more->rect.bottom;
        more->output = 1;
        galley(500, 50, 300, {{"five"}});
        EXPECT_EQ(pageText(), c.text);
        findZone(&page, 0)->mark = 0;
        for (int i = 0; i < page.galleyInfo->galleyCount; i++)
            page.galleyInfo->galleys[i]->output = 1;
        page.outputLine = nullptr;
    }
}

TEST_F(ZoneTextTest, AWordBrokenAtALineEndIsWrittenJoined)
{
    useWordList({"international", "known", "well"});
    struct Case {
        const char* first;
        const char* second;
        uint32_t features;
        const char* text;
    } cases[] = {
        {"an inter-", "national team", OLK_FEATURE_DEHYPHENATION, "<g><p>an international team</p></g>"},
        {"a well-", "known fact", OLK_FEATURE_DEHYPHENATION, "<g><p>a well-known fact</p></g>"},
        {"an inter-", "national team", 0, "<g><p>an inter-\nnational team</p></g>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        doc.features = c.features;
        GalleyItem* g = galley(700, 50, 300, {{c.first, c.second}});
        EXPECT_EQ(olkGalleyOutput(style, g), 0) << olkGetErrorMessage();
        EXPECT_EQ(written(), c.text);
    }
}

TEST_F(ZoneTextTest, AChainOntoTheNextPageClosesAndOpensThePages)
{
    doc.pageCount = 2; // page numbers are kept within the page count
    page2.doc = &doc;
    page2.pageIndex = 1;
    GalleyItem* g = galley(700, 50, 300, {{"first page"}});
    GalleyItem* next = galley(700, 50, 300, {{"second page"}}, &page2, 0);
    chain(g, next);
    // The page number in the start markup is the new page's.
    EXPECT_EQ(
        pageText(), "<page 1><g><p>first page</p></g></page><page 2><g><p>\nsecond page</p></g></page>");
    EXPECT_EQ(next->output, 1);
    // A paragraph going on across the pages (SpanGalleys, plain entity) keeps
    // its galley and paragraph open.
    page.galleyInfo->galleys[0]->output = 1;
    findZone(&page, 0)->mark = 0;
    doc.currentPage = 0;
    doc.features = OLK_FEATURE_SPAN_GALLEYS;
    int plain = runwayAddEntity(engine, "Plain");
    ASSERT_GE(plain, 0);
    ASSERT_EQ(runwaySetEntityPlain(engine, plain), 0);
    GalleyItem* a = galley(500, 50, 300, {{"goes"}});
    GalleyItem* b = galley(600, 50, 300, {{"on"}}, &page2, 0);
    a->entity = b->entity = plain;
    chain(a, b);
    EXPECT_EQ(pageText(), "<page 1><g><p>goes</page><page 2>\non</p></g></page>");
}

TEST_F(ZoneTextTest, EveryGalleyStartsWithAFreshCursor)
{
    GalleyItem* other = galley(300, 50, 300, {{"other words here"}});
    GalleyItem* g = galley(700, 50, 300, {{"alpha beta", "gamma"}});
    EXPECT_EQ(olkGalleyOutput(style, g), 0);
    std::string fresh = written();
    EXPECT_EQ(fresh, "<g><p>alpha beta\ngamma</p></g>");
    // A cursor left in the middle of another walk, joined and open.
    g->output = 0;
    std::memset(&style->cursor, 0xFF, sizeof style->cursor);
    style->cursor.line = other->paras[0];
    style->cursor.galley = other;
    style->cursor.runIndex = 2;
    style->paraOpen = 1;
    EXPECT_EQ(olkGalleyOutput(style, g), 0);
    EXPECT_EQ(written(), fresh);
    // A galley already written writes nothing.
    EXPECT_EQ(olkGalleyOutput(style, g), 0);
    EXPECT_EQ(written(), "");
}

TEST_F(ZoneTextTest, TablesAreWrittenRowByRowAndCellByCell)
{
    struct Case {
        const char* name;
        uint32_t features;
        int skipColumnSpans;
        int sectionOutput;
        const char* text;
    } cases[] = {
        {"two columns", 0, 0, 1, "<t><r><c><g><p>left</p></g></c><c><g><p>right</p></g></c><c></c></r></t>"},
        {"right to left", OLK_FEATURE_HEBREW, 0, 1,
            "<t><r><c></c><c><g><p>right</p></g></c><c><g><p>left</p></g></c></r></t>"},
        {"column spans skipped", 0, 1, 1,
            "<t><r><c><g><p>left</p></g></c><c><g><p>right</p></g></c></r></t>"},
        // Output off: the first paragraph of a cell needs no line end, a
        // second one of the same cell does.
        {"output off", 0, 0, 0, "left right \nbelow "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        doc.features = c.features;
        style->sectionOutput = c.sectionOutput;
        style->tableColumnSpan = c.skipColumnSpans;
        TableItem* table = createTable(&page, 1);
        ASSERT_NE(table, nullptr);
        TableRow* row = addTableRow(table);
        OLKRect l = pageRect(50, 600, 300, 700), r = pageRect(300, 600, 550, 700);
        TableCell* left = addTableCell(row, 1, 1, &l, 0, 0);
        TableCell* right = addTableCell(row, 1, 1, &r, 0, 0);
        addTableCell(row, 1, 1, &r, 1, 0); // stands for a column span
        GalleyItem* gl = galley(700, 50, 300, {{"left"}});
        GalleyItem* gr = galley(700, 300, 550, {{"right"}});
        addItemToCell(left, gl);
        addItemToCell(right, gr);
        if (!c.sectionOutput) {
            // A second galley in the cell, lower down, with a chain that the
            // cell does not follow.
            GalleyItem* below = galley(650, 300, 550, {{"below"}});
            GalleyItem* elsewhere = galley(200, 300, 550, {{"elsewhere"}});
            chain(below, elsewhere);
            addItemToCell(right, below);
            elsewhere->output = 1;
        }
        EXPECT_EQ(olkTableOutput(table, style, 0), 0) << olkGetErrorMessage();
        EXPECT_EQ(written(), c.text);
        EXPECT_EQ(table->output, 1);
        EXPECT_EQ(page.currentTable, nullptr);
        // Written once.
        EXPECT_EQ(olkTableOutput(table, style, 0), 0);
        EXPECT_EQ(written(), "");
    }
}

TEST_F(ZoneTextTest, AnItemOfUnknownKindFailsAndRestoresStyleAndPage)
{
    OLKStyle* before = runwayGetCurrentStyle(engine);
    doc.currentPage = 5;
    DItem* info = ditemCreate(DITEM_PARA_INFO, &page);
    ASSERT_NE(info, nullptr);
    looseItems.push_back(info);
    EXPECT_EQ(olkDItemOutput(info, style, 0), OLK_E_UNEXPECTED_FORMAT);
    EXPECT_STREQ(olkGetErrorMessage(), "Unknown display item");
    EXPECT_EQ(runwayGetCurrentStyle(engine), before);
    EXPECT_EQ(doc.currentPage, 5);
    // A widget writes nothing; a galley is written with its page current.
    info->kind = DITEM_WIDGET;
    EXPECT_EQ(olkDItemOutput(info, style, 0), 0);
    GalleyItem* g = galley(700, 50, 300, {{"text"}});
    EXPECT_EQ(olkDItemOutput(g, style, 0), 0);
    EXPECT_EQ(written(), "<g><p>text</p></g>");
    EXPECT_EQ(g->output, 1);
    EXPECT_EQ(doc.currentPage, 5);
}

TEST_F(ZoneTextTest, PiecesInAnIgnoredFontEndTheWord)
{
    // "Gamma" in Helvetica, "Beta" in Courier; the word's text object is
    // split into "Gam" and "ma", and the second piece is given Courier.
    opentest::PdfFile file;
    file.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    file.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    file.object(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>");
    file.stream(4, "", "BT /F1 10 Tf 100 700 Td (Gamma) Tj ET BT /F2 10 Tf 100 600 Td (Beta) Tj ET");
    file.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    file.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    OLKDoc* d = olkDocCreateFromIPDoc(engine, open(file.build()), 0);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    OLKPage* p = olkDocGetPage(d, 0);
    ASSERT_NE(p, nullptr);
    std::vector<IPVis*> vis;
    int status = 0;
    for (IPVis* v = ipPageGetFirstVisObj(p->ipPage, &status); v; v = v->next)
        if (v->kind == IP_VIS_TEXT)
            vis.push_back(v);
    ASSERT_EQ(vis.size(), 2u);
    OLKRect right = pageRect(121, 690, 300, 720);
    ASSERT_EQ(ipTextSplitAtRect(p->ipPage, vis[0], &right), 0);
    ASSERT_EQ(ipTextGetNumParts(vis[0]), 2);
    ipTextGetPart(vis[0], 1)->font = ipTextGetFont(vis[1]);
    WordRecord word {};
    std::u16string text = u"Gamma";
    word.text = const_cast<IChar*>(text.c_str());
    word.vis = vis[0];
    word.lastRun = 1;
    word.font = ipTextGetFont(vis[0]);
    word.fontSize = 10;

    InputMap* input = olkInputMapCreate();
    ASSERT_NE(input, nullptr);
    ipSetFontEncodingMap(input);
    d->currentPage = 0;
    struct Case {
        const char* ignored;
        const char* text;
    } cases[] = {{nullptr, "Gamma"}, {"Courier", "Gam"}, {"Helvetica", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ignored ? c.ignored : "none");
        if (c.ignored) {
            olkInputMapSetTable(input, c.ignored);
            olkInputMapSetIgnore(input, c.ignored, 1);
        }
        olkClearError();
        EXPECT_EQ(outputRun(p, style, &word, text.c_str(), 0), 0) << olkGetErrorMessage();
        EXPECT_EQ(written(), c.text);
        if (c.ignored)
            olkInputMapSetIgnore(input, c.ignored, 0);
    }
    ipSetFontEncodingMap(nullptr);
    olkInputMapFree(input);
    // The document does not free prepareCharMarkup's array yet.
    for (int i = 0; i < d->markupArraySize; i++)
        std::free(d->markupArray[i]);
    std::free(d->markupArray);
    d->markupArray = nullptr;
    d->markupArraySize = 0;
    olkPageFree(p);
    olkDocRelease(d);
}

TEST_F(ZoneTextTest, APictureWritesItsCaptionWhereThePictureComes)
{
    GalleyItem* text = galley(700, 50, 300, {{"text"}});
    PictureInfo* p = picture(pageRect(50, 400, 300, 600));
    GalleyItem* caption = galley(390, 50, 300, {{"caption"}}, nullptr, LINE_NEW_PARA | STORY_LINE_CAPTION);
    caption->captionOf = p;
    GalleyItem* after = galley(300, 50, 300, {{"after"}});
    (void)text;
    (void)after;
    EXPECT_EQ(
        pageText(), "<page 1><g><p>text</p></g><pic><g><p>caption</p></g></pic><g><p>after</p></g></page>");
    EXPECT_EQ(p->output, 1);
    EXPECT_EQ(page.currentItem, nullptr);
    // With pictures only, the galleys stay out and the picture is written
    // (a picture of no story is written only as a rendered page area).
    for (GalleyItem* g : {text, caption, after})
        g->output = 0;
    p->output = 0;
    findZone(&page, 0)->mark = 0;
    style->picturesOnly = 1;
    EXPECT_EQ(pageText(), "<page 1></page>");
    p->itemFlags |= PICTURE_RENDER_AREA;
    findZone(&page, 0)->mark = 0;
    EXPECT_EQ(pageText(), "<page 1><pic><g><p>caption</p></g></pic></page>");
}

TEST_F(ZoneTextTest, TheEngineListIsWrittenWithItsMarksCleared)
{
    page2.doc = &doc;
    page2.pageIndex = 1;
    GalleyItem* first = galley(700, 50, 300, {{"first"}});
    GalleyItem* second = galley(700, 50, 300, {{"second"}}, &page2);
    GalleyItem* third = galley(600, 50, 300, {{"third"}});
    first->next = second; // an item chain, as an article thread links them
    first->output = second->output = third->output = 1;
    DItem* items[] = {first, third};
    runwayResetDisplayList(engine);
    ASSERT_EQ(runwayAppendDisplayItems(engine, items, 2), 0);
    doc.currentPage = 0;
    EXPECT_EQ(runwayOutputDisplayList(engine, style), 0) << olkGetErrorMessage();
    EXPECT_EQ(written(), "<g><p>first</p></g><g><p>second</p></g><g><p>third</p></g>");
    // The walk leaves the last item's page current.
    EXPECT_EQ(doc.currentPage, 0);
    runwayClearDisplayMarks(engine);
    EXPECT_EQ(first->output + second->output + third->output, 0);
    runwayResetDisplayList(engine);
    EXPECT_EQ(runwayOutputDisplayList(engine, style), 0);
    EXPECT_EQ(written(), "");
}

TEST_F(ZoneTextTest, ALineRecordIsWrittenWordByWord)
{
    AnalysisLine* l = line(pageRect(50, 690, 300, 700), "one two three", 10, "Times", WordJoin::SpaceBreak);
    EXPECT_EQ(olkLineRecordOutput(&page, style, l), 0);
    EXPECT_EQ(written(), "one two three");
}

} // namespace
