// Stories on hand-made galleys: a headline over three columns chains them
// left to right into one story; two stories claiming one headline leave it
// with the higher or further left one (the other keeps its own headlines or
// is dissolved); short galleys and captions take no headline; heading lines of
// more than 30 words end the headline walk; the 80th story is not made;
// headline-less body galleys join a story's chain; damaged link sets end; and
// the lookups output uses. Then a generated page through the whole analysis:
// a headline over three columns of text.
#include "test_open_support.h"

#include "runway2/analyse.h"
#include "runway2/captions.h"
#include "runway2/classify.h"
#include "runway2/headings.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/wordlist.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// left, bottom, right, top
OLKRect storyBox(float left, float bottom, float right, float top)
{
    // The fields are filled in the order top, left, bottom, right, so the arguments change places
    // here: storyBox(50, 606, 200, 700) becomes {700, 50, 606, 200}. Heights grow upwards, so top
    // is the larger number.
    return {top, left, bottom, right};
}

// Joins numbered words with single spaces: a count of 3 gives "w0 w1 w2", and 0 gives an empty
// string, from which line() makes no words.
std::string storyWordsText(int count)
{
    std::string text;
    for (int i = 0; i < count; i++)
        text += (i ? " w" : "w") + std::to_string(i);
    return text;
}

// The document and page are plain members filled by hand, so their parts have different owners.
// The vectors keep what the page's own lists do not reach, and release() has to free both kinds.
class StoriesTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        init();
    }
    void TearDown() override
    {
        release();
        OpenTest::TearDown();
    }
    // A new empty page and document for the next case of a table.
    void fresh()
    {
        // SetUp has already built one page, so the first call in a table drops an unused one.
        // release() empties each member it frees, which is what lets init() run again on the same
        // fixture.
        release();
        init();
    }
    void init()
    {
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc.engine = engine;
        // Stories are built only with Article Sorting; captions come with it.
        doc.features = olkDocDefaultFeatures() | OLK_FEATURE_ARTICLE_SORTING | OLK_FEATURE_CAPTIONS;
        doc.defaultLeading = 4.0f;
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        // Body type gets rank 0 and the two heading fonts ranks 1 and 2, the larger size first.
        // The tests pick a galley's role through these three name and size pairs.
        addStat("Times", 10, 0);
        addStat("Times-Bold", 24, 1);
        addStat("Times-Bold", 14, 2);
        doc.stats->bodySize = 10;
        page.doc = &doc;
        page.cropBox = page.mediaBox = storyBox(0, 0, 600, 800);
        // galley() hands page.galleyInfo to newGalley, so it must exist before a case makes its
        // first galley.
        ASSERT_EQ(ginfoCreate(&page), 0);
    }
    // Frees from the holders down to what they point at: galleys, paragraphs, lines, then words.
    // The containers are cleared at the end so that a second call finds nothing left to free.
    void release()
    {
        ginfoFree(page.galleyInfo);
        for (DItem* run = page.paraInfos; run;) {
            // The link is read before the item that holds it is freed.
            DItem* next = run->next;
            ditemFree(run);
            run = next;
        }
        // Pictures made by a test are in no paragraph list, so they reach this point only if the
        // test put them in looseItems.
        for (DItem* item : looseItems)
            ditemFree(item);
        for (AnalysisLine* l : lines)
            std::free(l);
        for (WordRecord* w : words) {
            // The text is a block of its own, allocated in line(), and would be lost if the record
            // went first.
            std::free(w->text);
            std::free(w);
        }
        // The pointer is null when a case built no stories, and freeing null does nothing.
        std::free(page.storyTable);
        docStatsFree(doc.stats);
        runwayFree(engine);
        engine = nullptr;
        // Overwriting both structures with empty ones removes the pointers just freed, so init()
        // starts from zeroes as at construction.
        doc = OLKDoc {};
        page = OLKPage {};
        stats.clear();
        lines.clear();
        words.clear();
        looseItems.clear();
    }
    // The table stores a bare pointer while the stats vector owns the object. Growth of the vector
    // moves the owning pointers but not the FontStat objects, so the addresses in the table stay
    // good.
    void addStat(const char* name, float size, int rank)
    {
        auto stat = std::make_unique<FontStat>();
        std::snprintf(stat->name, sizeof stat->name, "%s", name);
        stat->size = size;
        stat->mark = 1;
        stat->rank = static_cast<int16_t>(rank);
        doc.stats->entries[doc.stats->entryCount++] = stat.get();
        stats.push_back(std::move(stat));
    }
    // Builds a line together with its word records. Each word gets the rectangle of the whole
    // line, so results that depend on where a word stands within its line cannot be tested with
    // it.
    AnalysisLine* line(OLKRect r, const std::string& text, float size, const char* font, uint32_t flags)
    {
        // Zeroed memory gives the fields not set below a defined value and ends the text with a
        // zero. The line is stored in the vector at once so that release() frees it.
        auto* l = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
        lines.push_back(l);
        l->page = &page;
        l->flags = flags;
        quadFromRect(&l->quad, &r);
        l->startFontSize = l->fontSize = size;
        std::snprintf(l->startFontName, sizeof l->startFontName, "%s", font);
        std::snprintf(l->fontName, sizeof l->fontName, "%s", font);
        std::u16string units;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find(' ', start);
            // The last word has no space after it. Its end is then the text's length, start moves
            // one past that, and the loop stops.
            if (end == std::string::npos)
                end = text.size();
            std::string piece = text.substr(start, end - start);
            start = end + 1;
            if (piece.empty())
                continue;
            auto* w = static_cast<WordRecord*>(std::calloc(1, sizeof(WordRecord)));
            words.push_back(w);
            w->fontSize = size;
            w->quad = l->quad;
            w->bounds = r;
            // One extra zeroed unit ends the word's text.
            w->text = static_cast<IChar*>(std::calloc(piece.size() + 1, sizeof(IChar)));
            for (size_t i = 0; i < piece.size(); i++)
                w->text[i] = static_cast<IChar>(piece[i]);
            // Words beyond LINE_MAX_WORDS are left out of the line's array but still add to its
            // text, and the words vector still frees them.
            if (l->wordCount < LINE_MAX_WORDS)
                l->words[l->wordCount++] = w;
            // As the word scan joins them: the space ends the word.
            if (!units.empty())
                units += u" " + std::u16string(1, static_cast<char16_t>(LINE_WORD_BREAK));
            for (char ch : piece)
                units += static_cast<char16_t>(ch);
        }
        // The last unit of the array is kept back as the closing zero, so an overlong text is cut
        // at LINE_MAX_TEXT - 1.
        size_t n = std::min(units.size(), size_t(LINE_MAX_TEXT - 1));
        std::memcpy(l->text, units.data(), n * sizeof(IChar));
        l->textLength = static_cast<int32_t>(n);
        // The count includes the space and the break mark between words. "w0 w1" is stored as 6
        // units, which at size 10 gives a sum of 60.
        l->charSizeSum = static_cast<float>(n) * size;
        return l;
    }
    // A galley of its own: `count` lines stacked down from top, wordsPerLine
    // words each, all lines carrying flags.
    GalleyItem* galley(float left, float right, float top, int count, int wordsPerLine, float size = 10,
        const char* font = "Times", uint32_t flags = 0)
    {
        std::vector<AnalysisLine*> chain;
        // Lines are 1.2 times the size apart. Eight lines of size 10 from 700 have tops at 700,
        // 688 and so on to 616, so the galley ends at 606.
        float pitch = size * 1.2f;
        for (int i = 0; i < count; i++) {
            float t = top - pitch * static_cast<float>(i);
            chain.push_back(line(storyBox(left, t - size, right, t), storyWordsText(wordsPerLine), size, font, flags));
        }
        // From here the lines become one paragraph: they are linked top to bottom, point back to
        // it, and their joined bounds become its rectangle. At least one line is needed, since
        // chain[0] is read without a test.
        DItem* info = ditemCreate(DITEM_PARA_INFO, &page);
        EXPECT_NE(info, nullptr);
        OLKRect r;
        quadGetBounds(&r, &chain[0]->quad);
        for (size_t i = 0; i < chain.size(); i++) {
            chain[i]->paraInfo = info;
            chain[i]->next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
            OLKRect b;
            quadGetBounds(&b, &chain[i]->quad);
            rectJoin(&r, &r, &b);
        }
        info->rect = r;
        info->firstLine = chain[0];
        // The paragraph goes to the front of the page's list, which therefore runs from newest to
        // oldest, while the galley array is in order of creation.
        info->next = page.paraInfos;
        page.paraInfos = info;
        page.paraInfoCount++;
        EXPECT_EQ(newGalley(&page, page.galleyInfo, info), 0);
        // The galley just made is read from the last used slot.
        return page.galleyInfo->galleys[page.galleyInfo->galleyCount - 1];
    }
    // A one-line headline in the 24-point ranked font.
    GalleyItem* headline(float left, float right, float top, int wordCount = 3)
    {
        // The heading flag is set by hand because the pass that ranks headings is not run in these
        // tests. A top of 760 gives a box from 736 to 760.
        return galley(left, right, top, 1, wordCount, 24, "Times-Bold", LINE_HEADING);
    }
    // A body column of 8 lines of 4 words.
    GalleyItem* column(float left, float right, float top = 700)
    {
        // That makes 32 words, above the 25 a galley needs to take a headline without being
        // continued.
        return galley(left, right, top, 8, 4);
    }
    // Keeps the order the passes need: the first fills the headline slots of the galleys, and the
    // second makes stories from them.
    int build()
    {
        EXPECT_EQ(findAllHeadlineCandidates(&page), 0);
        return olkPageBuildStories(&page);
    }
    std::vector<GalleyItem*> candidates(const GalleyItem* g)
    {
        // The slots are not declared as GalleyItem pointers, so the array is viewed through a
        // cast. Copying it to a vector lets one comparison check both members and order.
        return std::vector<GalleyItem*>(reinterpret_cast<GalleyItem* const*>(g->headlines),
            reinterpret_cast<GalleyItem* const*>(g->headlines) + g->headlineCount);
    }
    std::vector<GalleyItem*> chainOf(const Story* s)
    {
        return std::vector<GalleyItem*>(s->chain, s->chain + s->chainCount);
    }
    std::vector<GalleyItem*> headlinesOf(const Story* s)
    {
        return std::vector<GalleyItem*>(s->headlines, s->headlines + s->headlineCount);
    }
    // Tells whether a galley still starts a chain of the page. A column joined to the one before
    // it must be gone from this list.
    bool isChainHead(const GalleyItem* g)
    {
        for (int i = 0; i < page.galleyInfo->chainCount; i++)
            if (page.galleyInfo->chainHeads[i] == g)
                return true;
        return false;
    }

    Runway* engine = nullptr;
    OLKDoc doc {};
    OLKPage page {};
    // Owns the entries that doc.stats points at, so it is cleared only after docStatsFree.
    std::vector<std::unique_ptr<FontStat>> stats;
    std::vector<AnalysisLine*> lines;
    std::vector<WordRecord*> words;
    // Items outside the page's paragraph list, put here by the test that makes them.
    std::vector<DItem*> looseItems;
};

TEST_F(StoriesTest, HeadlineOverThreeColumnsMakesOneChainedStory)
{
    // The headline spans 50 to 560 and so lies over all three columns, which are 30 apart and
    // start at the same height.
    GalleyItem* h = headline(50, 560, 760);
    GalleyItem* c1 = column(50, 200);
    GalleyItem* c2 = column(230, 380);
    GalleyItem* c3 = column(410, 560);
    ASSERT_EQ(build(), 0);

    for (GalleyItem* c : {c1, c2, c3})
        EXPECT_EQ(c->headlineCount, 1);
    // The candidate pass also marks the line of a galley it has chosen as a headline.
    EXPECT_NE(h->paras[0]->flags & STORY_LINE_CANDIDATE, 0u);
    EXPECT_EQ(h->headlineCount, 0); // a heading galley takes no headline itself

    ASSERT_EQ(pageStoryCount(&page), 1);
    Story* s = pageStory(&page, 0);
    EXPECT_EQ(headlinesOf(s), std::vector<GalleyItem*>({h}));
    EXPECT_EQ(chainOf(s), std::vector<GalleyItem*>({c1, c2, c3}));
    EXPECT_EQ(c1->chainNext, c2);
    EXPECT_EQ(c3->chainPrev, c2);
    // The second and third columns leave the chain list.
    EXPECT_TRUE(isChainHead(c1));
    EXPECT_FALSE(isChainHead(c2));
    EXPECT_FALSE(isChainHead(c3));
    // The story's rectangle takes in the headline as well as the text: its top is 760, not the
    // columns' 700.
    EXPECT_EQ(s->rect.top, h->rect.top);
    EXPECT_EQ(s->rect.right, c3->rect.right);
    EXPECT_EQ(s->output, 0);

    Story* found = nullptr;
    // The lookups return 1 and set the pointer on a hit. On a miss they return 0 and set it to
    // null, so a result left from an earlier call cannot be mistaken for a new one.
    EXPECT_EQ(storyOfHeadline(h, &found), 1);
    EXPECT_EQ(found, s);
    EXPECT_EQ(storyOfFirstGalley(c1, &found), 1);
    EXPECT_EQ(found, s);
    EXPECT_EQ(pageStoryTable(&page)->current, 0);
    EXPECT_EQ(storyOfFirstGalley(c2, &found), 0); // not the first of the chain
    EXPECT_EQ(found, nullptr);
    // The caller may pass null when only the yes or no matters.
    EXPECT_EQ(storyOfHeadline(c1, nullptr), 0);
}

// Two columns too far apart to chain both find the headline: the left one's
// story keeps it; the right one keeps its own subhead, or is dissolved and
// never written when it has none.
TEST_F(StoriesTest, SharedHeadlineStaysWithTheFirstStory)
{
    for (bool subhead : {false, true}) {
        SCOPED_TRACE(subhead ? "right column has a subhead" : "right column has only the shared headline");
        fresh();
        GalleyItem* h = headline(50, 560, 780);
        // The subhead covers 400 to 560 between the headline and the right column, so the left
        // column does not meet it.
        GalleyItem* s = subhead ? galley(400, 560, 740, 1, 3, 14, "Times-Bold", LINE_HEADING) : nullptr;
        // The gap to the right column is 250, against 30 in the chained layout above.
        GalleyItem* left = column(50, 150);
        GalleyItem* right = column(400, 560);
        ASSERT_EQ(build(), 0);

        EXPECT_EQ(candidates(left), std::vector<GalleyItem*>({h}));
        if (subhead) {
            EXPECT_EQ(candidates(right), std::vector<GalleyItem*>({h, s})); // farthest first
        }
        EXPECT_EQ(left->chainNext, nullptr);
        // Both stories stay in the table in either round. A dissolved one keeps its slot, so the
        // count does not tell them apart.
        ASSERT_EQ(pageStoryCount(&page), 2);
        Story* first = pageStory(&page, 0);
        Story* second = pageStory(&page, 1);
        EXPECT_EQ(chainOf(first), std::vector<GalleyItem*>({left}));
        EXPECT_EQ(headlinesOf(first), std::vector<GalleyItem*>({h}));
        if (subhead) {
            EXPECT_EQ(headlinesOf(second), std::vector<GalleyItem*>({s}));
            EXPECT_EQ(chainOf(second), std::vector<GalleyItem*>({right}));
            EXPECT_EQ(second->output, 0);
            // Giving up the shared headline also shrinks the rectangle: its top is now the
            // subhead's 740 instead of 780.
            EXPECT_EQ(second->rect.top, s->rect.top);
        } else {
            // A dissolved story counts as already written, which keeps it out of the output, and
            // its lists are emptied.
            EXPECT_EQ(second->output, 1);
            EXPECT_EQ(second->chainCount, 0);
            EXPECT_EQ(second->headlineCount, 0);
            // The galley loses its candidate too and is an ordinary galley again, which the
            // first-galley lookup no longer finds.
            EXPECT_EQ(right->headlineCount, 0);
            EXPECT_EQ(storyOfFirstGalley(right, nullptr), 0);
        }
        Story* found = nullptr;
        EXPECT_EQ(storyOfHeadline(h, &found), 1);
        EXPECT_EQ(found, first);
    }
}

// A galley of fewer than 25 words under a big line takes it only when the
// next galley of the list continues it or its font gave it a body entity.
TEST_F(StoriesTest, ShortGalleysTakeAHeadlineOnlyWhenContinued)
{
    // The cases sit on both sides of the limit: 6 lines of 4 words make 24, and 5 lines of 5 make
    // 25. The last two keep 8 words and change one condition each.
    struct Case {
        const char* name;
        int lines; // of 4 words, or of 5 when lines is 5
        bool continued;
        bool bodyByFont;
        int expected;
    } cases[] = {
        {"8 words alone", 2, false, false, 0},
        {"24 words alone", 6, false, false, 0},
        {"25 words alone", 5, false, false, 1},
        {"next galley continues it", 2, true, false, 1},
        {"body entity by font", 2, false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        headline(50, 400, 760);
        // Two lines from 700 end at 678. The continuing galley stands beside it at the same
        // height, while the small note starts 178 lower.
        GalleyItem* g = galley(50, 200, 700, c.lines, c.lines == 5 ? 5 : 4);
        if (c.continued)
            galley(230, 380, 700, c.lines, 4);
        else
            galley(50, 200, 500, 1, 4, 7); // a small note well below
        if (c.bodyByFont) {
            g->entityByFont = 1;
            g->entity = runwayEntityIdByName(engine, "Text");
        }
        findAllHeadlineCandidates(&page);
        EXPECT_EQ(g->headlineCount, c.expected);
        // nextHeadline is the index of the last candidate, which is the nearest: 0 when there is
        // one, -1 when there is none.
        EXPECT_EQ(g->nextHeadline, c.expected - 1);
    }
}

TEST_F(StoriesTest, CaptionsTakeNoHeadline)
{
    // The two link cases hold the score limit in place: 6 keeps the headline away, 5 does not.
    struct Case {
        const char* name;
        bool owned;
        bool captionEntity;
        float score;
        int expected;
    } cases[] = {
        {"plain column", false, false, 0, 1},
        {"caption entity of a picture", true, true, 0, 0},
        {"strong caption link", false, false, 6, 0},
        {"weak caption link", false, false, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        auto* picture = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
        ASSERT_NE(picture, nullptr);
        // release() does not walk page.pictures, so the picture is freed through this vector.
        looseItems.push_back(picture);
        picture->rect = storyBox(400, 500, 560, 700);
        page.pictures = picture;
        headline(50, 200, 760);
        GalleyItem* g = column(50, 200);
        // The link lives on the stack of this round and must be unhooked before the round ends.
        CaptionLink link {g, c.score, CAPTION_BELOW, 1, nullptr};
        if (c.score > 0)
            picture->captionLinks = &link;
        if (c.owned)
            g->captionOf = picture;
        if (c.captionEntity)
            g->entity = runwayEntityIdByName(engine, "Caption");
        findAllHeadlineCandidates(&page);
        EXPECT_EQ(g->headlineCount, c.expected);
        // Unhooked before link goes out of scope, since the next fresh() still frees the picture
        // that points at it.
        picture->captionLinks = nullptr;
        page.pictures = nullptr;
    }
}

// Heading lines of more than MaxWordsInHeading words end the walk: neither
// that galley nor the headline above it becomes a candidate.
TEST_F(StoriesTest, LongHeadingLinesEndTheHeadlineWalk)
{
    // The two counts are the last one allowed and the first one refused.
    for (int wordCount : {30, 31}) {
        SCOPED_TRACE(wordCount);
        fresh();
        GalleyItem* h = headline(50, 400, 780);
        // Three lines of the ranked 14-point font (10, 10 and the rest).
        std::vector<AnalysisLine*> ls;
        // The words still to be placed: 30 splits into 10, 10 and 10, and 31 into 10, 10 and 11.
        // The helper galley() cannot make this, as it gives its lines equal counts.
        int left = wordCount;
        for (int i = 0; i < 3; i++) {
            int n = i < 2 ? 10 : left;
            left -= n;
            float t = 740 - 17 * static_cast<float>(i);
            ls.push_back(line(storyBox(50, t - 14, 400, t), storyWordsText(n), 14, "Times-Bold", LINE_HEADING));
        }
        DItem* info = ditemCreate(DITEM_PARA_INFO, &page);
        for (size_t i = 0; i < ls.size(); i++) {
            ls[i]->paraInfo = info;
            ls[i]->next = i + 1 < ls.size() ? ls[i + 1] : nullptr;
        }
        // The line tops are 740, 723 and 706. The last line is 14 high, so the box ends at 692.
        info->rect = storyBox(50, 740 - 34 - 14, 400, 740);
        info->firstLine = ls[0];
        info->next = page.paraInfos;
        page.paraInfos = info;
        ASSERT_EQ(newGalley(&page, page.galleyInfo, info), 0);
        // Index 0 is the headline, because galleys are numbered in order of creation.
        GalleyItem* deck = page.galleyInfo->galleys[1];
        GalleyItem* body = column(50, 400, 660);
        findAllHeadlineCandidates(&page);
        // With 31 words the search stops at the long heading, so the headline above is not reached
        // although it would qualify by itself.
        if (wordCount == 30)
            EXPECT_EQ(candidates(body), std::vector<GalleyItem*>({h, deck}));
        else
            EXPECT_EQ(candidates(body), std::vector<GalleyItem*>());
    }
}

// Candidates are set by hand: 80 galleys each under its own headline make 79
// stories; the 80th galley stays a plain galley.
TEST_F(StoriesTest, EightiethStoryIsNotMade)
{
    std::vector<GalleyItem*> bodies;
    for (int i = 0; i < 80; i++) {
        // Eight columns 70 apart and ten rows 75 apart. Galley 79 stands in the last column at
        // 490, under a headline whose top is 105.
        float left = static_cast<float>(i % 8) * 70;
        float top = 780 - static_cast<float>(i / 8) * 75;
        GalleyItem* h = headline(left, left + 60, top, 1);
        GalleyItem* g = galley(left, left + 60, top - 30, 2, 2);
        bodies.push_back(g);
        // These three fields are what the story pass reads from a galley with one candidate. The
        // candidate pass is not called, so the pairs stay as set here.
        g->headlines[0] = h;
        g->headlineCount = 1;
        g->nextHeadline = 0;
    }
    ASSERT_EQ(olkPageBuildStories(&page), 0);
    ASSERT_EQ(pageStoryCount(&page), STORY_MAX);
    EXPECT_EQ(pageStoryTable(&page)->count, 79);
    // Index 78 is the 79th galley and gets the last story. Index 79 keeps its candidate, but no
    // story lists that headline.
    EXPECT_EQ(storyOfFirstGalley(bodies[78], nullptr), 1);
    EXPECT_EQ(storyOfFirstGalley(bodies[79], nullptr), 0);
    EXPECT_EQ(storyOfHeadline(static_cast<GalleyItem*>(bodies[79]->headlines[0]), nullptr), 0);
    EXPECT_EQ(pageStory(&page, 79), nullptr);
}

// A body galley beside a story's last column, with nothing above it, joins
// the story's chain.
TEST_F(StoriesTest, HeadlinelessBodyGalleyJoinsAChain)
{
    // The headline ends at 380 and the third column starts at 410, so that column finds no
    // candidate and can enter only through the chain.
    GalleyItem* h = headline(50, 380, 760);
    GalleyItem* c1 = column(50, 200);
    GalleyItem* c2 = column(230, 380);
    GalleyItem* c3 = column(410, 560);
    ASSERT_EQ(build(), 0);
    EXPECT_EQ(c3->headlineCount, 0);
    ASSERT_EQ(pageStoryCount(&page), 1);
    Story* s = pageStory(&page, 0);
    EXPECT_EQ(headlinesOf(s), std::vector<GalleyItem*>({h}));
    EXPECT_EQ(chainOf(s), std::vector<GalleyItem*>({c1, c2, c3}));
    EXPECT_EQ(c2->chainNext, c3);
    EXPECT_FALSE(isChainHead(c3));
    EXPECT_EQ(s->rect.right, c3->rect.right);
}

// Links that run in a circle, and candidates that name a freed slot or the
// galley itself, end without hanging or reading past the lists.
TEST_F(StoriesTest, DamagedLinksEnd)
{
    headline(50, 560, 760);
    GalleyItem* c1 = column(50, 200);
    GalleyItem* c2 = column(230, 380);
    ASSERT_EQ(findAllHeadlineCandidates(&page), 0);
    // The two columns now follow each other in a circle, so a walk that waits for a null link
    // would not end.
    c1->chainNext = c2;
    c2->chainPrev = c1;
    c2->chainNext = c1;
    c1->chainPrev = c2;
    c2->headlineCount = 99; // beyond the slots
    EXPECT_EQ(olkPageBuildStories(&page), 0);
    // None or one story is accepted. The point is that the pass returns, not which story it makes
    // of the damage.
    EXPECT_LE(pageStoryCount(&page), 1);
}

TEST_F(StoriesTest, TableAppendsStopAtTheirLimits)
{
    auto story = std::make_unique<Story>();
    GalleyItem* g = column(50, 200);
    auto* picture = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
    looseItems.push_back(picture);
    // Pairs each append function with the count it raises, so that one loop can test five lists.
    // The lambdas capture nothing and so convert to plain function pointers.
    struct Limit {
        const char* name;
        int limit;
        int (*add)(Story*, GalleyItem*, PictureInfo*);
        const int32_t Story::*count;
    } limits[] = {
        {"headlines", STORY_MAX_HEADLINES, [](Story* s, GalleyItem* g, PictureInfo*) { return storyAddHeadline(s, g); },
            &Story::headlineCount},
        {"break-outs", STORY_MAX_BREAKOUTS, [](Story* s, GalleyItem* g, PictureInfo*) { return storyAddBreakOut(s, g); },
            &Story::breakOutCount},
        {"chain", STORY_MAX_CHAIN, [](Story* s, GalleyItem* g, PictureInfo*) { return storyAddChainGalley(s, g); },
            &Story::chainCount},
        {"pictures", STORY_MAX_PICTURES, [](Story* s, GalleyItem*, PictureInfo* p) { return storyAddPicture(s, p); },
            &Story::pictureCount},
        {"others", STORY_MAX_OTHERS, [](Story* s, GalleyItem* g, PictureInfo*) { return storyAddOther(s, g); },
            &Story::otherCount},
    };
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.name);
        // One story serves the five limits, so the counts of the last round are wiped first.
        std::memset(story.get(), 0, sizeof(Story));
        // The same galley is added again and again: the appends do not look for duplicates, only
        // for room.
        for (int i = 0; i < l.limit; i++)
            ASSERT_EQ(l.add(story.get(), g, picture), 1);
        // The add beyond the limit returns 0 and leaves the count where it was.
        EXPECT_EQ(l.add(story.get(), g, picture), 0);
        EXPECT_EQ((*story).*(l.count), l.limit);
    }
    // Pictures in a story's list are found; others are not.
    ASSERT_EQ(resetStories(&page), 0);
    StoryTable* table = pageStoryTable(&page);
    // The count is raised by hand so that slot 0 is searched. The picture was also added to the
    // separate story above, but that one is not in the page's table and does not count.
    table->count = 1;
    EXPECT_EQ(pictureInStoryList(picture), 0);
    storyAddPicture(&table->stories[0], picture);
    EXPECT_EQ(pictureInStoryList(picture), 1);
    EXPECT_EQ(pictureInStoryList(nullptr), 0);
}

// The whole analysis of a generated newsletter page (a headline over three
// columns) with Article Sorting and the story passes in their hooks; a second
// analysis builds the table afresh.
class StoriesOnAPage : public opentest::OpenTest
{
protected:
    // Generating the page needs an outside script, so it is done once for the suite and shared.
    static opentest::TempDir* fixtures;
    static bool made;

    static void SetUpTestSuite()
    {
        fixtures = new opentest::TempDir;
        // The script runs only if the module was found, and a result other than 0 leaves made
        // false. The tests are then skipped, not failed.
        made = quarntest::havePythonModule("reportlab")
            && opentest::run({"/usr/bin/python3", quarntest::testScript("layout_fixtures.py"), fixtures->path(),
                                 "newsletter"},
                   nullptr)
                == 0;
    }
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override
    {
        // The skip below leaves SetUp early, but TearDown still runs and then finds both pointers
        // null.
        OpenTest::SetUp();
        if (!made)
            GTEST_SKIP() << "layout_fixtures.py needs python3-reportlab";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        // Hooks are set without naming an engine, so they outlast this one and must be removed in
        // TearDown.
        setAnalysisHook(HOOK_RANK_PAGE_HEADINGS, rankPageHeadings);
        setAnalysisHook(HOOK_FIND_HEADLINE_CANDIDATES, findAllHeadlineCandidates);
        setAnalysisHook(HOOK_BUILD_STORIES, olkPageBuildStories);
    }
    void TearDown() override
    {
        for (AnalysisHook h : {HOOK_RANK_PAGE_HEADINGS, HOOK_FIND_HEADLINE_CANDIDATES, HOOK_BUILD_STORIES})
            setAnalysisHook(h, nullptr);
        // The document was created on the engine, so it goes first.
        if (doc)
            olkDocFree(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    // Copies printable ASCII from the first line and stops at the first space, control or other
    // character. A null or empty galley gives an empty string.
    static std::string firstWord(const GalleyItem* g)
    {
        std::string out;
        const AnalysisLine* line = g && g->paraCount > 0 ? g->paras[0] : nullptr;
        for (int i = 0; line && i < line->textLength && line->text[i] > 0x20 && line->text[i] < 0x7F; i++)
            out += static_cast<char>(line->text[i]);
        return out;
    }

    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
};
opentest::TempDir* StoriesOnAPage::fixtures = nullptr;
bool StoriesOnAPage::made = false;

TEST_F(StoriesOnAPage, NewsletterIsOneStoryOfThreeColumns)
{
    doc = olkDocCreate(engine, fixtures->file("newsletter.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    // The extra features are passed back unchanged. The call comes before the analysis, which
    // reads the features to decide what to build.
    olkDocSetFeatures(doc, olkDocDefaultFeatures() | OLK_FEATURE_ARTICLE_SORTING | OLK_FEATURE_CAPTIONS,
        doc->xFeatures);
    OLKPage* page = olkDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    // The second round would find two stories if the table were added to instead of rebuilt.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round ? "analysed again" : "first analysis");
        if (round)
            olkPageResetAnalysis(page);
        ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
        ASSERT_EQ(pageStoryCount(page), 1);
        const Story* s = pageStory(page, 0);
        ASSERT_EQ(s->headlineCount, 1);
        EXPECT_EQ(firstWord(s->headlines[0]), "Harbour");
        ASSERT_EQ(s->chainCount, 3);
        // The opening words identify the columns, so these lines check reading order from left to
        // right as well as number.
        EXPECT_EQ(firstWord(s->chain[0]), "The");
        EXPECT_EQ(firstWord(s->chain[1]), "Along");
        EXPECT_EQ(firstWord(s->chain[2]), "By");
        EXPECT_EQ(s->chain[0]->chainNext, s->chain[1]);
        EXPECT_EQ(s->chain[1]->chainNext, s->chain[2]);
        EXPECT_EQ(s->output, 0);
        EXPECT_GE(s->rect.top, s->headlines[0]->rect.top);
    }
    // The page is released before TearDown frees its document.
    olkPageFree(page);
}

} // namespace
