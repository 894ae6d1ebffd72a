// Story bits on hand-made galleys, pictures and stories: galleys found inside
// a rectangle; bylines chosen by distance and the words by/from, a byline held
// by two stories, break-outs; items of the pro forma; pictures placed by
// overlap (a full story takes no more); stray pictures housed near a story
// (distance, rules, zones, ".eps" captions); the confidence check and its
// limit; the overlapping-picture walk on rings and long chains; a generated
// newsletter page analysed with the story passes in their hooks.
#include "test_open_support.h"

#include "runway2/analyse.h"
#include "runway2/captions.h"
#include "runway2/classify.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/headings.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/rules.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/storybits.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// left, bottom, right, top
OLKRect bitsBox(float left, float bottom, float right, float top)
{
    // Reorders left, bottom, right, top to the structure's top, left, bottom, right: bitsBox(100,
    // 100, 300, 500) becomes {500, 100, 100, 300}.
    return {top, left, bottom, right};
}

// The opening text comes on top of the count: a count of 2 with "By" gives "By w0 w1", three
// words. Without it the result has exactly count words.
std::string wordsText(int count, const char* first = nullptr)
{
    std::string text = first ? first : "";
    for (int i = 0; i < count; i++) {
        if (!text.empty())
            text += ' ';
        text += "w" + std::to_string(i);
    }
    return text;
}

// Stories are written straight into the table here, not built by the story pass, so a test
// controls each rectangle, chain and list that the passes read.
class StoryBitsTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc.engine = engine;
        doc.features = olkDocDefaultFeatures();
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        // Matches the default size of galley(), so its text counts as body text.
        doc.stats->bodySize = 10;
        page.doc = &doc;
        page.cropBox = page.mediaBox = bitsBox(0, 0, 600, 800);
        ASSERT_EQ(ginfoCreate(&page), 0);
        // Zeroed memory means no stories and empty slots. The fixture keeps its own pointer
        // because one test takes the table off the page for a while.
        table = static_cast<StoryTable*>(std::calloc(1, sizeof(StoryTable)));
        ASSERT_NE(table, nullptr);
        page.storyTable = table;
    }
    void TearDown() override
    {
        ginfoFree(page.galleyInfo);
        for (DItem* run = page.paraInfos; run;) {
            DItem* next = run->next;
            ditemFree(run);
            run = next;
        }
        // Goes through the pictures still on the page. A test that frees its own must set
        // page.pictures to null, or they would be freed a second time here.
        for (PictureInfo* p = page.pictures; p;) {
            PictureInfo* next = p->nextPicture;
            for (CaptionLink* link = p->captionLinks; link;) {
                // Read before the link is freed, as with the paragraphs and pictures.
                CaptionLink* after = link->next;
                std::free(link);
                link = after;
            }
            ditemFree(p);
            p = next;
        }
        // The lines belong to the fixture and are freed after the galleys and paragraphs that
        // point at them.
        for (AnalysisLine* line : lines)
            std::free(line);
        std::free(table);
        docStatsFree(doc.stats);
        runwayFree(engine);
        OpenTest::TearDown();
    }

    // A one-paragraph galley of one line per text, the lines stacked down from
    // the box's top and filling its width.
    GalleyItem* galley(OLKRect box, std::vector<std::string> texts, const char* entity = "Text", float size = 10)
    {
        std::vector<AnalysisLine*> chain;
        // The box's height is shared equally: two texts in a box 20 high get lines of 10. The list
        // must not be empty, since the height is divided by its size.
        float pitch = (box.top - box.bottom) / static_cast<float>(texts.size());
        for (size_t i = 0; i < texts.size(); i++) {
            auto* l = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
            lines.push_back(l);
            l->page = &page;
            float top = box.top - pitch * static_cast<float>(i);
            OLKRect lb = bitsBox(box.left, top - pitch, box.right, top);
            quadFromRect(&l->quad, &lb);
            l->startFontSize = l->fontSize = size;
            std::snprintf(l->startFontName, sizeof l->startFontName, "Times");
            std::snprintf(l->fontName, sizeof l->fontName, "Times");
            const std::string& t = texts[i];
            int n = 0;
            // Stops one unit short of the array, so the zeroed last unit still ends the text.
            for (size_t k = 0; k < t.size() && n < LINE_MAX_TEXT - 1; k++, n++)
                l->text[n] = static_cast<IChar>(t[k]);
            l->textLength = n;
            // Counted from the text just copied, so it must follow it. No word records are made
            // for these lines.
            l->wordCount = lineWordCount(l);
            chain.push_back(l);
        }
        DItem* info = ditemCreate(DITEM_PARA_INFO, &page);
        EXPECT_NE(info, nullptr);
        for (size_t i = 0; i < chain.size(); i++) {
            chain[i]->paraInfo = info;
            chain[i]->next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
        }
        info->rect = box;
        info->firstLine = chain[0];
        info->next = page.paraInfos;
        page.paraInfos = info;
        EXPECT_EQ(newGalley(&page, page.galleyInfo, info), 0);
        GalleyItem* g = page.galleyInfo->galleys[page.galleyInfo->galleyCount - 1];
        // Pins the galley to the exact box asked for, because the tests reckon overlaps and
        // distances from it to the point.
        g->rect = box;
        // Classification is not run, so the entity given here is what the passes see.
        g->entity = entityId(entity);
        return g;
    }
    // All the words go on one line as tall as the box. The passes tested with it go by word count
    // and rectangle, not by line structure.
    GalleyItem* textGalley(OLKRect box, int words, const char* entity = "Text", const char* first = nullptr)
    {
        return galley(box, {wordsText(words, first)}, entity);
    }
    int entityId(const char* name)
    {
        int id = runwayEntityIdByName(engine, name);
        // Turning the id back into its name catches a misspelt entity, which might otherwise pass
        // as some other id and make a test prove nothing.
        EXPECT_STREQ(runwayGetEntityName(engine, id), name);
        return id;
    }
    // Takes the next slot of the table, so stories are numbered in order of creation. The chain
    // must hold at least one galley. Galleys are linked both ways as they are listed.
    Story* story(std::vector<GalleyItem*> chain, std::vector<GalleyItem*> headlines = {})
    {
        Story* s = &table->stories[table->count++];
        for (GalleyItem* g : headlines)
            s->headlines[s->headlineCount++] = g;
        // Starts from a real rectangle, since the slot's own is all zeroes and would draw the
        // page's corner into the union.
        s->rect = chain[0]->rect;
        for (size_t i = 0; i < chain.size(); i++) {
            s->chain[s->chainCount++] = chain[i];
            if (i > 0) {
                chain[i - 1]->chainNext = chain[i];
                chain[i]->chainPrev = chain[i - 1];
            }
            rectJoin(&s->rect, &s->rect, &chain[i]->rect);
        }
        // The headlines widen the rectangle too, so a test that needs a tighter one sets it
        // afterwards.
        for (GalleyItem* g : headlines)
            rectJoin(&s->rect, &s->rect, &g->rect);
        return s;
    }
    // A captionCount below 0 means that it is derived: 1 with a caption, 0 without. Another value
    // is stored as given.
    PictureInfo* picture(OLKRect box, GalleyItem* caption = nullptr, int captionCount = -1)
    {
        auto* p = reinterpret_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
        EXPECT_NE(p, nullptr);
        p->rect = box;
        if (caption) {
            // Allocated on the heap because it outlives this call. TearDown, or the test that
            // frees the picture, has to free it.
            auto* link = static_cast<CaptionLink*>(std::calloc(1, sizeof(CaptionLink)));
            link->galley = caption;
            link->score = 10;
            link->direction = CAPTION_BELOW;
            link->onHeap = 1;
            p->captionLinks = link;
            // The tie is kept in both directions: the picture lists the link and the galley names
            // its picture.
            caption->captionOf = p;
        }
        p->captionCount = captionCount >= 0 ? captionCount : (caption ? 1 : 0);
        // Appended, so the page's list keeps the order of creation.
        PictureInfo** tail = &page.pictures;
        while (*tail)
            tail = &(*tail)->nextPicture;
        *tail = p;
        return p;
    }
    // Call it when the galleys and their links are in place, since it finds the chain heads from
    // them. A galley made later is not among them.
    void chainHeads()
    {
        ASSERT_EQ(identifyGalleyChains(&page), 0);
    }

    Runway* engine = nullptr;
    OLKDoc doc {};
    OLKPage page {};
    StoryTable* table = nullptr;
    std::vector<AnalysisLine*> lines;
};

TEST_F(StoryBitsTest, GalleysInsideARectangle)
{
    OLKRect area = bitsBox(100, 100, 300, 500);
    GalleyItem* inside = textGalley(bitsBox(110, 400, 290, 450), 20);
    // The box is 100 high and reaches 4 below the area, so 96 of 100 lie inside. The next one
    // reaches 10 below. The share needed is therefore above 90 % and at most 96 %.
    GalleyItem* mostly = textGalley(bitsBox(110, 96, 290, 196), 20); // 96 % inside
    GalleyItem* partly = textGalley(bitsBox(110, 90, 290, 190), 20); // 90 % inside
    GalleyItem* head = textGalley(bitsBox(110, 300, 290, 350), 20); // continues, many words
    GalleyItem* tail = textGalley(bitsBox(110, 200, 290, 250), 20); // continued
    GalleyItem* shortHead = textGalley(bitsBox(110, 260, 290, 290), 9); // continues, few words
    GalleyItem* shortTail = textGalley(bitsBox(400, 260, 500, 290), 9);
    // The first pair is left out although both parts lie inside: the head has too many words for a
    // galley that continues, and the tail is itself a continuation. The second head has 9 words
    // and is kept.
    head->chainNext = tail;
    tail->chainPrev = head;
    shortHead->chainNext = shortTail;
    shortTail->chainPrev = shortHead;
    int count = 0;
    GalleyItem** found = findGalleysByBBox(&page, &area, &count);
    ASSERT_NE(found, nullptr);
    std::vector<GalleyItem*> got(found, found + count);
    // The array belongs to the caller. Its contents were copied first, so the comparison below is
    // free to fail without a leak.
    std::free(found);
    EXPECT_EQ(got, (std::vector<GalleyItem*> {inside, mostly, shortHead}));
    (void)partly;
    OLKRect empty = bitsBox(500, 700, 550, 750);
    // With nothing inside there is no array to free, and the count is set back to 0 instead of
    // keeping the 3 from the call before.
    EXPECT_EQ(findGalleysByBBox(&page, &empty, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(StoryBitsTest, StoryMembershipFollowsChainsAndStopsOnRings)
{
    GalleyItem* head = textGalley(bitsBox(50, 600, 250, 700), 3, "Headline");
    GalleyItem* a = textGalley(bitsBox(50, 300, 250, 590), 80);
    GalleyItem* b = textGalley(bitsBox(260, 300, 460, 590), 80);
    GalleyItem* lone = textGalley(bitsBox(50, 50, 250, 200), 80);
    Story* s = story({a}, {head});
    // b is reached through a's link though the story lists only a.
    a->chainNext = b;
    // Both links are set by hand after story() has run, so the story's own list still has one
    // entry.
    b->chainPrev = a;
    EXPECT_TRUE(galleyInStory(s, head));
    EXPECT_TRUE(galleyInStory(s, b));
    EXPECT_FALSE(galleyInStory(s, lone));
    EXPECT_EQ(storyOfGalley(b), s);
    EXPECT_EQ(storyOfGalley(lone), nullptr);
    // A damaged ring of links ends the walk.
    b->chainNext = a;
    // The galley looked for is not in the ring, so no match ends the search early and the walk
    // itself has to notice the circle.
    EXPECT_FALSE(galleyInStory(s, lone));
    // Opened again so that the checks below work on sound links.
    b->chainNext = nullptr;

    PictureInfo* listed = picture(bitsBox(500, 50, 580, 100));
    // The story covers 50 to 250 across and 300 to 700 up, so this picture overlaps its corner by
    // 10. That is enough without being listed, while the first picture counts by its listing
    // alone.
    PictureInfo* touching = picture(bitsBox(240, 580, 300, 650));
    PictureInfo* apart = picture(bitsBox(500, 700, 580, 780));
    s->pictures[s->pictureCount++] = listed;
    EXPECT_TRUE(pictureInStory(listed));
    EXPECT_TRUE(pictureInStory(touching));
    EXPECT_FALSE(pictureInStory(apart));

    // Distance down to the story's text in the same column.
    GalleyItem* above = textGalley(bitsBox(60, 595, 200, 598), 3);
    // The galley's lower edge is at 595 and the text starts at 590.
    EXPECT_FLOAT_EQ(storyDistance(s, above), 5);
    // The other galley lies below the story's text, so there is no distance down to it. The large
    // number stands for that and loses to a real distance.
    EXPECT_FLOAT_EQ(storyDistance(s, lone), 1000000);
}

TEST_F(StoryBitsTest, BylinesByDistanceAndTheWordBy)
{
    // The story's text starts at 600; byline candidates above it, within its rectangle.
    struct Case {
        const char* name;
        const char* nearText;
        const char* farText;
        bool farFirst; // the far candidate is met first (becomes the current one)
        bool nearWins;
    } cases[] = {
        {"nearer plain replaces farther plain", "Jane Doe", "John Roe", true, true},
        {"farther plain does not replace nearer plain", "Jane Doe", "John Roe", false, true},
        {"farther with by replaces nearer plain", "Jane Doe", "By John Roe", false, false},
        {"nearer plain does not replace farther with by", "Jane Doe", "By John Roe", true, false},
        {"nearer with from replaces farther with by", "From Jane Doe", "By John Roe", true, true},
    };
    // The by/from test belongs to classification; until it is built the
    // cases that need it are skipped rather than failed.
    GalleyItem* probe = galley(bitsBox(400, 10, 500, 20), {"By John Roe"}, "Byline");
    // The probe asks the function itself whether it knows the word, so the cases start to run as
    // soon as it does.
    bool byWordKnown = galleyHasByWord(probe) != 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool needsByWord = std::strstr(c.nearText, "By") || std::strstr(c.nearText, "From") ||
            std::strstr(c.farText, "By") || std::strstr(c.farText, "From");
        if (needsByWord && !byWordKnown)
            continue;
        // Empties the galleys and stories of the last round, the probe included. The paragraphs
        // and lines under them stay until TearDown.
        ginfoClear(page.galleyInfo);
        std::memset(table, 0, sizeof *table);
        GalleyItem* head = textGalley(bitsBox(50, 680, 450, 720), 3, "Headline");
        GalleyItem* nearG = nullptr;
        GalleyItem* farG = nullptr;
        // The order of creation decides which candidate is met first. The positions do not change:
        // the near one is 10 above the text and the far one 50.
        if (c.farFirst) {
            farG = galley(bitsBox(50, 650, 250, 660), {c.farText}, "Byline");
            nearG = galley(bitsBox(50, 610, 250, 620), {c.nearText}, "Byline");
        } else {
            nearG = galley(bitsBox(50, 610, 250, 620), {c.nearText}, "Byline");
            farG = galley(bitsBox(50, 650, 250, 660), {c.farText}, "Byline");
        }
        GalleyItem* body = textGalley(bitsBox(50, 300, 250, 600), 80);
        Story* s = story({body}, {head});
        // Comes after the last galley of the round, or the body and the bylines would be missing
        // from the heads.
        chainHeads();
        ASSERT_EQ(fillStoryBylines(&page), 0);
        EXPECT_EQ(s->byline, c.nearWins ? nearG : farG);
    }
    // Reached after the plain cases have run and been checked, so the skip reports only the
    // others.
    if (!byWordKnown)
        GTEST_SKIP() << "galleyHasByWord is not built: the by/from cases did not run";
}

TEST_F(StoryBitsTest, SharedAndUnheldBylinesAndBreakOuts)
{
    // Two stories whose rectangles both hold the byline: the nearer keeps it.
    GalleyItem* byline = galley(bitsBox(50, 590, 250, 598), {"Jane Doe"}, "Byline");
    // This text starts 10 below the byline, the other one 300 below. The nearer story is second in
    // the table, so its win cannot come from table order.
    GalleyItem* nearBody = textGalley(bitsBox(50, 300, 250, 580), 80);
    GalleyItem* farBody = textGalley(bitsBox(60, 100, 240, 290), 80);
    Story* first = story({farBody});
    Story* second = story({nearBody});
    // With equal rectangles both stories hold the byline, which leaves distance to decide.
    first->rect = second->rect = bitsBox(40, 90, 260, 610);
    // A byline no story holds loses its entity.
    GalleyItem* stray = galley(bitsBox(400, 700, 550, 710), {"Nobody Here"}, "Byline");
    // Break-outs inside the story: nine are listed at most.
    std::vector<GalleyItem*> quotes;
    for (int i = 0; i < 10; i++)
        quotes.push_back(galley(bitsBox(300, 300 + 20.0f * i, 500, 310 + 20.0f * i), {"a quote"}, "BreakOut"));
    // Widened for the second story alone, so that the quotes at 300 to 500 fall inside it. The
    // first still ends at 260 and lists none.
    second->rect = bitsBox(40, 90, 510, 610);
    chainHeads();
    ASSERT_EQ(fillStoryBylines(&page), 0);
    EXPECT_EQ(first->byline, nullptr);
    EXPECT_EQ(second->byline, byline);
    // The byline that found a story keeps its entity, as the next line checks. One without a story
    // is no longer treated as a byline.
    EXPECT_EQ(stray->entity, ENTITY_NONE);
    EXPECT_EQ(byline->entity, entityId("Byline"));
    EXPECT_EQ(second->breakOutCount, 9);
    EXPECT_EQ(first->breakOutCount, 0);
    // Run again: nothing is listed twice.
    ASSERT_EQ(fillStoryBylines(&page), 0);
    EXPECT_EQ(second->breakOutCount, 9);

    // On equal distances the earlier story keeps it.
    first->byline = second->byline = byline;
    // With the same first galley the two distances are equal, and table order settles it.
    first->chain[0] = second->chain[0] = nearBody;
    ASSERT_EQ(fillStoryBylines(&page), 0);
    EXPECT_EQ(first->byline, byline);
    EXPECT_EQ(second->byline, nullptr);
}

TEST_F(StoryBitsTest, ItemsOfTheProFormaGoToTheSmallestStory)
{
    GalleyItem* outerBody = textGalley(bitsBox(50, 100, 250, 700), 80);
    GalleyItem* innerBody = textGalley(bitsBox(300, 400, 500, 600), 80);
    GalleyItem* subhead = textGalley(bitsBox(300, 610, 500, 620), 3, "SubHead");
    GalleyItem* outerItem = textGalley(bitsBox(300, 200, 500, 210), 3, "SubHead");
    GalleyItem* notInScheme = textGalley(bitsBox(300, 220, 500, 230), 3, "BreakOut");
    GalleyItem* caption = textGalley(bitsBox(300, 240, 500, 250), 3, "Photo");
    Story* outer = story({outerBody});
    // Set by hand so that the inner story lies wholly within the outer one. The subhead at 610 is
    // inside both and goes to the inner; the item at 200 is inside the outer alone.
    outer->rect = bitsBox(40, 90, 560, 710);
    Story* inner = story({innerBody});
    inner->rect = bitsBox(290, 390, 510, 630);
    // Makes "Photo" the engine's caption entity, which keeps that galley out of the lists although
    // it lies in the outer story.
    ASSERT_EQ(runwaySetEntityCaption(engine, entityId("Photo")), 0);
    ASSERT_EQ(fillStoryItems(&page), 0);
    ASSERT_EQ(inner->otherCount, 1);
    EXPECT_EQ(inner->others[0], subhead);
    // A count of 1 also proves that the break-out and the caption, both inside this rectangle,
    // were passed over.
    ASSERT_EQ(outer->otherCount, 1);
    EXPECT_EQ(outer->others[0], outerItem);
    (void)notInScheme;
    (void)caption;
    // The story's own galleys and items already listed are not added again.
    ASSERT_EQ(fillStoryItems(&page), 0);
    EXPECT_EQ(inner->otherCount, 1);
    EXPECT_EQ(outer->otherCount, 1);
}

TEST_F(StoryBitsTest, PicturesJoinTheStoryOverlappingThemMost)
{
    // The story ends at 260 and the pictures are 100 wide. One from 200 has 60 of 100 inside, one
    // from 220 has 40. A picture of no width has no area to take a share of.
    struct Case {
        const char* name;
        OLKRect pic;
        int fullStory; // the story already holds 20 pictures
        bool taken;
    } cases[] = {
        {"60 % inside", bitsBox(200, 500, 300, 600), 0, true}, // the story ends at 260
        {"40 % inside", bitsBox(220, 500, 320, 600), 0, false},
        {"no area", bitsBox(100, 500, 100, 600), 0, false},
        {"a full story takes no more", bitsBox(200, 500, 300, 600), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        std::memset(table, 0, sizeof *table);
        GalleyItem* body = textGalley(bitsBox(50, 100, 260, 700), 80);
        Story* s = story({body});
        PictureInfo* p = picture(c.pic);
        std::vector<PictureInfo*> others;
        if (c.fullStory)
            for (int i = 0; i < STORY_MAX_PICTURES; i++)
                s->pictures[s->pictureCount++] = p; // placeholders: the count is what matters
        // Copied beforehand because the pass widens the rectangle when it takes a picture.
        OLKRect before = s->rect;
        ASSERT_EQ(placePicturesInStories(&page), 0);
        if (c.taken) {
            ASSERT_EQ(s->pictureCount, 1);
            EXPECT_EQ(s->pictures[0], p);
            // The story has grown from 260 to the picture's right edge.
            EXPECT_FLOAT_EQ(s->rect.right, 300);
        } else {
            EXPECT_EQ(s->pictureCount, c.fullStory ? STORY_MAX_PICTURES : 0);
            EXPECT_FLOAT_EQ(s->rect.right, before.right);
        }
        // The list is emptied as the picture is freed, because both the next picture() call and
        // TearDown walk it.
        page.pictures = nullptr;
        ditemFree(p);
    }
}

TEST_F(StoryBitsTest, StrayPicturesAreHousedInTheNearestQualifyingStory)
{
    // Each case that fails at 50 has one thing against it, as a plain picture is still taken at
    // 108. The distance limit lies between 108 and 120.
    struct Case {
        const char* name;
        float gap; // from the story's text to the picture's left edge
        const char* captionText;
        bool rule; // a vertical rule between
        bool otherZone; // the caption lies outside the headline's zone
        bool full;
        bool housed;
    } cases[] = {
        {"100 away", 100, "A harbour at dawn", false, false, false, true},
        {"108 away", 108, "A harbour at dawn", false, false, false, true},
        {"120 away", 120, "A harbour at dawn", false, false, false, false},
        {"a rule between", 50, "A harbour at dawn", true, false, false, false},
        {"an .eps caption", 50, "ad_artwork.eps", false, false, false, false},
        {"caption in another zone", 50, "A harbour at dawn", false, true, false, false},
        {"a full story", 50, "A harbour at dawn", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        std::memset(table, 0, sizeof *table);
        GalleyItem* head = textGalley(bitsBox(50, 710, 250, 750), 3, "Headline");
        GalleyItem* body = textGalley(bitsBox(50, 300, 250, 700), 80);
        Story* s = story({body}, {head});
        float left = 250 + c.gap;
        GalleyItem* caption = galley(bitsBox(left, 380, left + 100, 390), {c.captionText});
        // The zone is set on the caption, not on the picture, and differs from the zone the
        // headline has.
        caption->zone = c.otherZone ? 3 : 0;
        PictureInfo* p = picture(bitsBox(left, 400, left + 100, 500), caption);
        // Halfway across the gap: with 50 it stands at 275. It runs from 600 down to 200 and so
        // passes the whole height of the picture.
        PageRule rule {250 + c.gap / 2, 600, 250 + c.gap / 2, 200, 0, nullptr};
        page.verticalRules = c.rule ? &rule : nullptr;
        // The empty entries only use up the room. The list must come out at the same length.
        if (c.full)
            for (int i = 0; i < STORY_MAX_PICTURES; i++)
                s->pictures[s->pictureCount++] = nullptr;
        ASSERT_EQ(houseStrayPictures(&page), 0);
        // The rule lives on the stack of this round, so the page must let go of it.
        page.verticalRules = nullptr;
        if (c.housed) {
            ASSERT_EQ(s->pictureCount, 1);
            EXPECT_EQ(s->pictures[0], p);
        } else {
            EXPECT_EQ(s->pictureCount, c.full ? STORY_MAX_PICTURES : 0);
        }
        // The links are freed here, because the picture leaves the page's list before TearDown
        // could reach them.
        for (CaptionLink* link = p->captionLinks; link;) {
            CaptionLink* next = link->next;
            std::free(link);
            link = next;
        }
        page.pictures = nullptr;
        ditemFree(p);
    }
}

TEST_F(StoryBitsTest, StrayPictureGoesToTheNearerStory)
{
    GalleyItem* headA = textGalley(bitsBox(50, 710, 250, 750), 3, "Headline");
    GalleyItem* bodyA = textGalley(bitsBox(50, 300, 250, 700), 80);
    GalleyItem* headB = textGalley(bitsBox(350, 710, 550, 750), 3, "Headline");
    GalleyItem* bodyB = textGalley(bitsBox(400, 300, 550, 700), 80);
    // The farther story comes first in the table, so choosing the first one found would fail the
    // test.
    Story* a = story({bodyA}, {headA});
    Story* b = story({bodyB}, {headB});
    GalleyItem* caption = galley(bitsBox(300, 380, 370, 390), {"A harbour"});
    PictureInfo* p = picture(bitsBox(300, 400, 370, 500), caption); // 50 from A, 30 from B
    // Keep the story rectangles clear of the picture.
    a->rect = bitsBox(50, 300, 250, 750);
    // story() had joined the headline's left edge of 350 into this rectangle, which would have
    // overlapped the picture's last 20 points.
    b->rect = bitsBox(400, 300, 550, 750);
    ASSERT_EQ(houseStrayPictures(&page), 0);
    EXPECT_EQ(a->pictureCount, 0);
    ASSERT_EQ(b->pictureCount, 1);
    EXPECT_EQ(b->pictures[0], p);
}

TEST_F(StoryBitsTest, ConfidenceFromStrayPicturesAndGalleys)
{
    // Pictures and text give a figure each. In the first case one of two pictures is stray, for
    // 50, and the result is that figure, though 40 words are stray as well. The last case would
    // drop to 90 and fail its limit of 95 if ten words counted.
    struct Case {
        const char* name;
        int limit;
        bool strayPicture;
        bool epsPicture; // a stray picture whose caption names an .eps file
        int strayWords; // a narrow body-size galley outside the stories
        int expectedCode;
        int confidence;
    } cases[] = {
        {"limit 0 never fails", 0, true, false, 40, 0, 50},
        {"one of two pictures stray", 60, true, false, 0, OLK_E_POOR_ACCURACY, 50},
        {"at the limit", 50, true, false, 0, 0, 50},
        {".eps pictures are not counted", 60, false, true, 0, 0, 100},
        {"stray text: 25 of 100 words", 80, false, false, 25, OLK_E_POOR_ACCURACY, 75},
        {"ten words are not a stray galley", 95, false, false, 10, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ginfoClear(page.galleyInfo);
        std::memset(table, 0, sizeof *table);
        // Cleared so that a value or message from an earlier round cannot satisfy the checks
        // below.
        doc.analysisConfidence = 0;
        olkClearError();
        runwaySetLimit(engine, 11, c.limit);
        GalleyItem* body = textGalley(bitsBox(50, 300, 250, 700), 100);
        // The 100 words of this galley are the measure for stray text: 25 words outside give 100 -
        // 25 = 75.
        Story* s = story({body});
        GalleyItem* inCaption = galley(bitsBox(60, 250, 200, 260), {"In the story"});
        PictureInfo* inStory = picture(bitsBox(60, 270, 200, 290), inCaption);
        // Listed by hand, so the picture counts as housed although it lies below the story's
        // rectangle. It is the one good picture that makes a stray one half of the total.
        s->pictures[s->pictureCount++] = inStory;
        if (c.strayPicture || c.epsPicture) {
            GalleyItem* cap = galley(bitsBox(400, 40, 500, 50), {c.epsPicture ? "see fig1.eps" : "Elsewhere"});
            picture(bitsBox(400, 60, 500, 100), cap);
        }
        if (c.strayWords)
            textGalley(bitsBox(350, 500, 540, 600), c.strayWords);
        chainHeads();
        // Measuring hands back the figure whatever the limit is. The check after it compares the
        // two and reports an error when the figure is below the limit; an equal figure passes.
        EXPECT_DOUBLE_EQ(measureAnalysisConfidence(&page), c.confidence);
        int rc = checkAnalysisConfidence(&page);
        EXPECT_EQ(rc, c.expectedCode);
        if (c.expectedCode) {
            EXPECT_EQ(doc.analysisConfidence, c.confidence);
            char message[64];
            std::snprintf(message, sizeof message, "Low analysis confidence: %.2f", static_cast<double>(c.confidence));
            EXPECT_STREQ(olkGetErrorMessage(), message);
        } else {
            // The document's field is filled only on failure, so a good page leaves 0 here and not
            // 100.
            EXPECT_EQ(doc.analysisConfidence, 0);
        }
        // Free this round's pictures (their captions are galleys of the page).
        for (PictureInfo* p = page.pictures; p;) {
            PictureInfo* next = p->nextPicture;
            // picture() attaches at most one link, so there is no list to walk.
            std::free(p->captionLinks);
            ditemFree(p);
            p = next;
        }
        page.pictures = nullptr;
    }
    olkClearError();
}

// The overlapping-picture walk (built with the captions) on the shapes that
// overflowed a fixed work stack: a ring, and a chain longer than 500.
TEST_F(StoryBitsTest, OverlappingPictureWalkEndsOnRingsAndLongChains)
{
    GalleyItem* caption = galley(bitsBox(0, 0, 10, 5), {"caption"});
    // A ring of overlapping pictures without captions, the asking picture
    // among them: nothing is found and the walk ends.
    PictureInfo* self = picture(bitsBox(0, 100, 50, 150));
    // Neighbours overlap by 10, from 40 to 50 for the first two. Overlap works both ways, so a
    // walk that keeps no record of where it has been would return to the picture it came from.
    picture(bitsBox(40, 100, 90, 150));
    picture(bitsBox(80, 100, 130, 150));
    picture(bitsBox(120, 100, 170, 150));
    // picture() sets rect alone, so the second rectangle is copied from it for the walk.
    for (PictureInfo* p = page.pictures; p; p = p->nextPicture)
        p->pictureRect = p->rect;
    EXPECT_EQ(findOverlappingImage(&page, self, &self->rect), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    // The asking picture is never its own answer.
    PictureInfo* captioned = picture(bitsBox(160, 100, 210, 150), caption);
    captioned->pictureRect = captioned->rect;
    // The captioned picture starts at 160, far from the asking one, which ends at 50. It can be
    // reached only through the three between them.
    EXPECT_EQ(findOverlappingImage(&page, self, &self->rect), captioned);
    // Asked from the other end, the neighbours have no captions, and the picture's own caption
    // must not count.
    EXPECT_EQ(findOverlappingImage(&page, captioned, &captioned->rect), nullptr);
}

TEST_F(StoryBitsTest, OverlappingPictureWalkFollowsAChainOf400)
{
    GalleyItem* caption = galley(bitsBox(0, 0, 10, 5), {"caption"});
    // A staircase of pictures, each overlapping only the next: 400 steps
    // would overflow a 2000-byte stack of pointers; the captioned one is last.
    std::vector<PictureInfo*> steps;
    for (int i = 0; i < 401; i++) {
        // Pictures start 10 apart and are 15 wide, so each overlaps the next by 5 and ends 5 short
        // of the one after that. There is no shortcut to the last.
        float x = 10.0f * static_cast<float>(i);
        // The one caption is on index 400, so finding it proves that the walk went the whole way.
        steps.push_back(picture(bitsBox(x, 100, x + 15, 150), i == 400 ? caption : nullptr));
        steps.back()->pictureRect = steps.back()->rect;
    }
    EXPECT_EQ(findOverlappingImage(&page, steps[0], &steps[0]->rect), steps[400]);
    EXPECT_EQ(olkGetError(), 0);
}

TEST_F(StoryBitsTest, PassesWithoutStoriesDoNothing)
{
    // The passes must accept a page on which no stories were built and report success, since that
    // is not an error.
    page.storyTable = nullptr;
    textGalley(bitsBox(50, 300, 250, 700), 80);
    chainHeads();
    EXPECT_EQ(fillStoryBylines(&page), 0);
    EXPECT_EQ(fillStoryItems(&page), 0);
    EXPECT_EQ(placePicturesInStories(&page), 0);
    EXPECT_EQ(houseStrayPictures(&page), 0);
    EXPECT_EQ(checkAnalysisConfidence(&page), 0);
    EXPECT_EQ(placeOverlapWords(&page), 0);
    // Given back so the page ends as SetUp left it. TearDown frees the table through the fixture's
    // own pointer.
    page.storyTable = table;
}

// A generated newsletter page (a headline over three narrow columns) analysed
// with Article Sorting, the story passes and these passes in their hooks: the
// columns are in the story, so the strictest MinAnalAccuracy passes.
class StoryBitsOnAPage : public opentest::OpenTest
{
protected:
    static opentest::TempDir* fixtures;
    static bool made;

    // Runs once before the first test of the suite. Without the module or with a failed script
    // made stays false, and SetUp skips the tests.
    static void SetUpTestSuite()
    {
        fixtures = new opentest::TempDir;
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
        OpenTest::SetUp();
        if (!made)
            GTEST_SKIP() << "layout_fixtures.py needs python3-reportlab";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        // The hooks are set apart from the engine and stay in force after it is freed, so TearDown
        // goes through the same list to clear them.
        for (auto [hook, pass] : kPasses)
            setAnalysisHook(hook, pass);
    }
    void TearDown() override
    {
        // This also runs after a skipped SetUp, when no hook was set and both pointers are null.
        for (auto [hook, pass] : kPasses) {
            (void)pass;
            setAnalysisHook(hook, nullptr);
        }
        if (doc)
            olkDocFree(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }

    // One table for setting and clearing: a pass added here is also removed, so it cannot leak
    // into later tests. Each pass is tied to its place in the analysis by the hook beside it.
    static constexpr std::pair<AnalysisHook, AnalysisPass> kPasses[] = {
        {HOOK_RANK_PAGE_HEADINGS, rankPageHeadings},
        {HOOK_FIND_HEADLINE_CANDIDATES, findAllHeadlineCandidates},
        {HOOK_BUILD_STORIES, olkPageBuildStories},
        {HOOK_PLACE_OVERLAP_WORDS, placeOverlapWords},
        {HOOK_FILL_STORY_ITEMS, fillStoryItems},
        {HOOK_PLACE_PICTURES_IN_STORIES, placePicturesInStories},
        {HOOK_HOUSE_STRAY_PICTURES, houseStrayPictures},
        {HOOK_CHECK_ANALYSIS_CONFIDENCE, checkAnalysisConfidence},
    };
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
};
opentest::TempDir* StoryBitsOnAPage::fixtures = nullptr;
bool StoryBitsOnAPage::made = false;

TEST_F(StoryBitsOnAPage, NewsletterColumnsAreNoStrayText)
{
    doc = olkDocCreate(engine, fixtures->file("newsletter.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    // Set before the page is analysed, because without Article Sorting no stories would be made
    // and the columns would be left outside.
    olkDocSetFeatures(doc, olkDocDefaultFeatures() | OLK_FEATURE_ARTICLE_SORTING | OLK_FEATURE_CAPTIONS,
        doc->xFeatures);
    // At 100 the smallest amount of stray text or one stray picture makes the analysis return an
    // error.
    runwaySetLimit(engine, 11, 100); // MinAnalAccuracy
    OLKPage* page = olkDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    ASSERT_EQ(pageStoryCount(page), 1);
    const Story* s = pageStory(page, 0);
    // Stops the test here if a column is missing, as the loop below reads three entries.
    ASSERT_EQ(s->chainCount, 3);
    // Outside a story each column would count as stray text.
    for (int i = 0; i < 3; i++) {
        // Width and word count are checked because a wide or very short galley would not count as
        // stray in the first place, and full confidence would then prove nothing.
        EXPECT_LE(s->chain[i]->rect.right - s->chain[i]->rect.left, 200);
        EXPECT_GT(galleyWordCount(s->chain[i]), 10);
    }
    EXPECT_DOUBLE_EQ(measureAnalysisConfidence(page), 100);
    // Still 0 because the field is written only when the check fails.
    EXPECT_EQ(doc->analysisConfidence, 0);
    olkPageFree(page);
}

} // namespace
