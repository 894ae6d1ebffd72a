// Picture captions on hand-made pages: which galleys around a picture become
// its caption candidates (a picture covering most of the page or its full
// width, one without an image; a caption below scored by its distance; a
// galley between blocking a lower candidate unless it is the better one; the
// right and left of a picture, a one-line galley wider than tall; labels
// inside and small text at the top); how candidates are shared out (a caption
// between two pictures, ties with 14 and 16 pictures and beyond a million
// combinations, bylines, overlapping pictures sharing, rings of them); caption
// lines; entities of captions no picture names; links freed from the heap.
#include "test_open_support.h"

#include "global/core/olkchainbuff.h"
#include "ipdoc.h"
#include "runway2/analyse.h"
#include "runway2/captions.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {
// A namespace of its own: the test files are built together.
namespace captiontest {

// top, left, bottom, right from left, bottom, right, top
OLKRect captionBox(float left, float bottom, float right, float top)
{
    return {top, left, bottom, right};
}

// Stands in for a picture's image object, which the caption pass only tests
// for presence.
char gImageStandIn;

class CaptionsTest : public opentest::OpenTest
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
    // A fresh engine, document and page, for each case of a table too.
    void init()
    {
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc.engine = engine;
        doc.features = olkDocDefaultFeatures();
        doc.defaultLeading = 4.0f;
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        addStat("Times", 10, 0);
        addStat("Times", 8, 0);
        addStat("Times", 10.5f, 0);
        addStat("Times-Bold", 24, 1);
        doc.stats->bodySize = 10;
        page.doc = &doc;
        page.cropBox = page.mediaBox = captionBox(0, 0, 600, 800);
        page.chain = olkChainCreate(8192);
        ASSERT_NE(page.chain, nullptr);
        ASSERT_EQ(ginfoCreate(&page), 0);
    }
    void release()
    {
        freeCaptionLinks(&page);
        for (PictureInfo* p = page.pictures; p;) {
            PictureInfo* next = p->nextPicture;
            ditemFree(p);
            p = next;
        }
        page.pictures = nullptr;
        ginfoFree(page.galleyInfo);
        page.galleyInfo = nullptr;
        for (DItem* run = page.paraInfos; run;) {
            DItem* next = run->next;
            ditemFree(run);
            run = next;
        }
        for (AnalysisLine* line : lines)
            std::free(line);
        for (WordRecord* word : words) {
            std::free(word->text);
            std::free(word);
        }
        olkChainFree(page.chain);
        docStatsFree(doc.stats);
        runwayFree(engine);
        page = OLKPage {};
        doc = OLKDoc {};
        lines.clear();
        words.clear();
        stats.clear();
    }
    void reset()
    {
        release();
        init();
    }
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

    // A line of one word per space-separated piece of text filling the box.
    AnalysisLine* line(OLKRect r, const char* text, float size, const char* font)
    {
        auto* l = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
        lines.push_back(l);
        l->page = &page;
        quadFromRect(&l->quad, &r);
        l->startFontSize = l->fontSize = size;
        std::snprintf(l->startFontName, sizeof l->startFontName, "%s", font);
        std::snprintf(l->fontName, sizeof l->fontName, "%s", font);
        std::u16string units;
        std::string all = std::string(text) + ' ', piece;
        for (char c : all) {
            if (c != ' ') {
                piece += c;
                continue;
            }
            if (piece.empty())
                continue;
            auto* w = static_cast<WordRecord*>(std::calloc(1, sizeof(WordRecord)));
            words.push_back(w);
            w->fontSize = size;
            w->quad = l->quad;
            w->bounds = r;
            w->text = static_cast<IChar*>(std::calloc(piece.size() + 1, sizeof(IChar)));
            for (size_t i = 0; i < piece.size(); i++)
                w->text[i] = static_cast<IChar>(piece[i]);
            if (l->wordCount < LINE_MAX_WORDS)
                l->words[l->wordCount++] = w;
            if (!units.empty()) // as the word scan leaves them: a space, then the break
                units += u" \uFFFB";
            for (char ch : piece)
                units += static_cast<char16_t>(ch);
            piece.clear();
        }
        size_t n = std::min(units.size(), size_t(LINE_MAX_TEXT - 1));
        std::memcpy(l->text, units.data(), n * sizeof(IChar));
        l->textLength = static_cast<int32_t>(n);
        return l;
    }
    // One run (a paragraph) of lines with the boxes.
    DItem* run(const std::vector<OLKRect>& boxes, const char* text, float size, const char* font)
    {
        DItem* info = ditemCreate(DITEM_PARA_INFO, &page);
        EXPECT_NE(info, nullptr);
        AnalysisLine* previous = nullptr;
        OLKRect all = boxes[0];
        for (const OLKRect& r : boxes) {
            AnalysisLine* l = line(r, text, size, font);
            l->paraInfo = info;
            if (previous)
                previous->next = l;
            else
                info->firstLine = l;
            previous = l;
            rectJoin(&all, &all, &r);
        }
        info->firstLine->flags |= LINE_NEW_PARA;
        info->rect = all;
        info->next = page.paraInfos;
        page.paraInfos = info;
        page.paraInfoCount++;
        return info;
    }
    // A new galley of one paragraph per entry of paras.
    GalleyItem* galley(const std::vector<std::vector<OLKRect>>& paras, const char* text = "a caption of words",
        float size = 8, const char* font = "Times")
    {
        GalleyInfo* gi = page.galleyInfo;
        EXPECT_EQ(newGalley(&page, gi, run(paras[0], text, size, font)), 0);
        GalleyItem* g = gi->galleys[gi->galleyCount - 1];
        for (size_t p = 1; p < paras.size(); p++) {
            DItem* info = run(paras[p], text, size, font);
            g->paras[g->paraCount++] = info->firstLine;
            rectJoin(&g->rect, &g->rect, &info->rect);
        }
        return g;
    }
    // Lines 8 high with a pitch of 10 from the top down, between left and right.
    static std::vector<OLKRect> stack(float left, float right, float top, int count, float high = 8)
    {
        std::vector<OLKRect> out;
        for (int i = 0; i < count; i++) {
            float t = top - 10.0f * static_cast<float>(i);
            out.push_back(captionBox(left, t - high, right, t));
        }
        return out;
    }
    // A picture appended to the page's list.
    PictureInfo* picture(OLKRect r, bool image = true)
    {
        auto* p = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
        EXPECT_NE(p, nullptr);
        p->pictureRect = p->rect = r;
        p->image = image ? reinterpret_cast<IPVis*>(&gImageStandIn) : nullptr;
        p->order = page.pictureCounter++;
        PictureInfo** tail = &page.pictures;
        while (*tail)
            tail = &(*tail)->nextPicture;
        *tail = p;
        return p;
    }
    // A link put at the end of the picture's list by hand (for the share).
    static void link(PictureInfo* p, GalleyItem* g, float score, uint8_t direction = CAPTION_BELOW)
    {
        auto* l = static_cast<CaptionLink*>(std::calloc(1, sizeof(CaptionLink)));
        l->galley = g;
        l->score = score;
        l->direction = direction;
        l->onHeap = 1;
        CaptionLink** tail = &p->captionLinks;
        while (*tail)
            tail = &(*tail)->next;
        *tail = l;
    }
    static std::vector<const CaptionLink*> links(const PictureInfo* p)
    {
        std::vector<const CaptionLink*> out;
        for (const CaptionLink* l = p->captionLinks; l; l = l->next)
            out.push_back(l);
        return out;
    }
    static bool isCaptionLine(const GalleyItem* g, int para = 0)
    {
        return (g->paras[para]->flags & CAPTION_LINE_FLAG) != 0;
    }

    Runway* engine = nullptr;
    OLKDoc doc {};
    OLKPage page {};
    std::vector<std::unique_ptr<FontStat>> stats;
    std::vector<AnalysisLine*> lines;
    std::vector<WordRecord*> words;
};

// The picture of most cases: 200 x 200 with its bottom at 500.
const OLKRect kPicture = captionBox(100, 500, 300, 700);

TEST_F(CaptionsTest, PicturesCoveringThePageOrItsWidthOrWithoutImageGetNoCaption)
{
    struct Case {
        const char* name;
        OLKRect rect;
        bool image;
        size_t expected;
    } cases[] = {
        {"an ordinary picture", kPicture, true, 1},
        {"70 % of the page", captionBox(10, 100, 590, 680), true, 0},
        {"the page's full width", captionBox(0, 500, 600, 700), true, 0},
        {"no image object", kPicture, false, 0},
        {"no width", captionBox(100, 500, 100, 700), true, 0},
        {"not a number", captionBox(100, std::numeric_limits<float>::quiet_NaN(), 300, 700), true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo* p = picture(c.rect, c.image);
        // A two-line caption just under the picture's bottom edge.
        float bottom = std::isnan(c.rect.bottom) ? 500 : c.rect.bottom;
        galley({stack(120, 280, bottom - 10, 2)});
        EXPECT_EQ(findCaptionCandidates(&page), 0);
        EXPECT_EQ(links(p).size(), c.expected);
        reset();
    }
}

// A two-line caption centred under the picture, moved down: its score falls
// with the distance and is gone half a picture height lower.
TEST_F(CaptionsTest, ACaptionBelowScoresByItsDistance)
{
    PictureInfo* p = picture(kPicture);
    GalleyItem* near = galley({stack(120, 280, 490, 2)});
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    ASSERT_EQ(links(p).size(), 1u);
    EXPECT_EQ(links(p)[0]->galley, near);
    EXPECT_EQ(links(p)[0]->direction, CAPTION_BELOW);
    // centre 481: u = (1 - 19/100)^2, C' = 160/200, t = 1/2, E = 1/0.2, times 10
    EXPECT_NEAR(links(p)[0]->score, 0.6561 * 0.8 * 0.5 * 5 * 10, 1e-3);
    float nearScore = links(p)[0]->score;

    near->rect.top -= 50; // the same caption a quarter picture height lower
    near->rect.bottom -= 50;
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    ASSERT_EQ(links(p).size(), 1u);
    EXPECT_LT(links(p)[0]->score, nearScore);
    EXPECT_GT(links(p)[0]->score, 0.75f);

    near->rect.top -= 50; // half a picture height lower
    near->rect.bottom -= 50;
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    EXPECT_TRUE(links(p).empty());
}

// A galley already given a caption entity is taken below a picture however
// long it is, counts as one line and has its distance halved.
TEST_F(CaptionsTest, ACaptionEntityBelowPassesTheLengthTestAndScoresHigher)
{
    std::string sixty;
    for (int i = 0; i < 60; i++)
        sixty += "word ";
    struct Case {
        const char* name;
        bool entity;
        const char* text;
        float score; // 0: no link
    } cases[] = {
        // centre 426: d = 74, u = (1 - 74/100)^2, C' = 0.8, t = 1/3, E = 5, times 10
        {"plain, short", false, "a caption of words", 0.0676f * 0.8f / 3 * 5 * 10},
        // d halved: u = (1 - 37/100)^2, t = 1
        {"caption entity, short", true, "a caption of words", 0.3969f * 0.8f * 5 * 10},
        {"plain, sixty words", false, sixty.c_str(), 0},
        {"caption entity, sixty words", true, sixty.c_str(), 0.3969f * 0.8f * 5 * 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo* p = picture(kPicture);
        GalleyItem* g = galley({stack(120, 280, 440, 3)}, c.text);
        if (c.entity)
            g->entity = runwayEntityIdByName(engine, "Caption");
        ASSERT_EQ(findCaptionCandidates(&page), 0);
        auto kept = links(p);
        if (c.score > 0.75f) {
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_NEAR(kept[0]->score, c.score, 1e-3);
        } else {
            EXPECT_TRUE(kept.empty());
        }
        reset();
    }
}

// A caption 40 under the picture; what stands between decides whether it is
// reached.
TEST_F(CaptionsTest, AGalleyBetweenBlocksALowerCaptionUnlessItIsTheBetterCandidate)
{
    struct Case {
        const char* name;
        int between; // 0 nothing, 1 body text, 2 a better candidate, 3 a worse one
        bool lowerKept;
        size_t links;
    } cases[] = {
        {"nothing between", 0, true, 1},
        {"body text between", 1, false, 0},
        {"a better candidate across the picture's edge", 2, true, 2},
        {"a worse candidate across the picture's edge", 3, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo* p = picture(kPicture);
        GalleyItem* middle = nullptr;
        if (c.between == 1) // three paragraphs: no caption
            middle = galley({stack(100, 300, 495, 1), stack(100, 300, 485, 1), stack(100, 300, 475, 1)},
                "body text of the page", 10);
        else if (c.between == 2)
            middle = galley({stack(120, 280, 505, 1, 12)});
        else if (c.between == 3) // wider than the picture, two lines, above the body size
            middle = galley({stack(90, 310, 505, 2)}, "a caption of words", 10.5f);
        GalleyItem* lower = galley({stack(120, 280, 460, 1)});
        ASSERT_EQ(findCaptionCandidates(&page), 0);
        auto kept = links(p);
        EXPECT_EQ(kept.size(), c.links);
        bool lowerFound = false;
        for (const CaptionLink* l : kept)
            lowerFound |= l->galley == lower;
        EXPECT_EQ(lowerFound, c.lowerKept);
        if (c.between >= 2) {
            EXPECT_TRUE(!kept.empty() && kept[0]->galley == middle);
        }
        reset();
    }
}

TEST_F(CaptionsTest, GalleysRightOfAPictureAndAOneLineGalleyWiderThanTall)
{
    PictureInfo* p = picture(kPicture);
    // Ten lines ragged on the right, beside the picture.
    std::vector<OLKRect> ragged;
    for (int i = 0; i < 10; i++) {
        float t = 680 - 16.0f * static_cast<float>(i);
        ragged.push_back(captionBox(305, t - 8, i % 2 ? 359 : 395, t));
    }
    GalleyItem* beside = galley({ragged});
    ASSERT_EQ(galleyAlignment(beside), 1024);
    GalleyItem* wide = galley({{captionBox(305, 502, 395, 510)}}, "one line");
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    auto kept = links(p);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->galley, beside);
    EXPECT_EQ(kept[0]->direction, CAPTION_RIGHT);
    // u = 1 - 50/200, C = 152/90, E = 5
    EXPECT_NEAR(kept[0]->score, 0.75 * (152.0 / 90) * 5, 1e-3);
    (void)wide;
}

TEST_F(CaptionsTest, LabelsInsideAndSmallTextAtTheTop)
{
    PictureInfo* p = picture(kPicture);
    GalleyItem* label = galley({stack(120, 280, 600, 1)}, "three word label");
    galley({stack(120, 130, 650, 1)}, "A"); // one letter: dropped
    GalleyItem* title = galley({stack(120, 280, 705, 1)}, "title", 8);
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    auto kept = links(p);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0]->galley, label);
    EXPECT_EQ(kept[0]->direction, CAPTION_INSIDE);
    EXPECT_FLOAT_EQ(kept[0]->score, 3 + 50);
    EXPECT_EQ(kept[1]->galley, title);
    EXPECT_EQ(kept[1]->direction, CAPTION_ABOVE);
    EXPECT_FLOAT_EQ(kept[1]->score, 2 * (10 - 8)); // centre above the top: u = 2
}

// Two pictures side by side and one narrow caption between them: it goes to
// the picture it lies nearer.
TEST_F(CaptionsTest, ACaptionBetweenTwoPicturesGoesToTheOneScoringItHigher)
{
    struct Case {
        const char* name;
        float left;
        int owner; // 0 the left picture, 1 the right one
    } cases[] = {
        {"nearer the left picture", 305, 0},
        {"nearer the right picture", 315, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureInfo* pictures[] = {picture(kPicture), picture(captionBox(340, 500, 540, 700))};
        GalleyItem* g = galley({{captionBox(c.left, 550, c.left + 20, 580)}}, "caption");
        ASSERT_EQ(findCaptionCandidates(&page), 0);
        ASSERT_EQ(links(pictures[0]).size(), 1u);
        ASSERT_EQ(links(pictures[1]).size(), 1u);
        EXPECT_EQ(links(pictures[0])[0]->direction, CAPTION_RIGHT);
        EXPECT_EQ(links(pictures[1])[0]->direction, CAPTION_LEFT);
        ASSERT_EQ(assignCaptions(&page), 0);
        EXPECT_EQ(g->captionOf, pictures[c.owner]);
        EXPECT_EQ(links(pictures[c.owner]).size(), 1u);
        EXPECT_TRUE(links(pictures[1 - c.owner]).empty());
        EXPECT_EQ(pictures[c.owner]->captionCount, 1);
        EXPECT_EQ(pictures[1 - c.owner]->captionCount, 0);
        EXPECT_TRUE(isCaptionLine(g));
        float score = 0;
        EXPECT_EQ(pictureCaptionScore(g, &score), 1);
        EXPECT_GT(score, 0.75f);
        reset();
    }
}

// Two pictures score one galley alike. The exhaustive share keeps the first
// best total it meets, which leaves the first picture without the galley;
// the greedy share gives it to the first picture. 14 pictures share
// exhaustively, 16 greedily, and 14 with too many links to try greedily too.
TEST_F(CaptionsTest, TiesShowWhichShareRan)
{
    struct Case {
        const char* name;
        int pictures;
        bool crowded; // the other pictures hold two links each
        int owner;
    } cases[] = {
        {"14 pictures: exhaustive", 14, false, 1},
        {"16 pictures: greedy", 16, false, 0},
        {"14 pictures past a million combinations: greedy", 14, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PictureInfo*> ps;
        for (int i = 0; i < c.pictures; i++) {
            float x = 20.0f * static_cast<float>(i);
            ps.push_back(picture(captionBox(x, 700, x + 10, 710)));
        }
        GalleyItem* shared = galley({stack(100, 200, 400, 1)});
        link(ps[0], shared, 3);
        link(ps[1], shared, 3);
        for (int i = 2; c.crowded && i < c.pictures; i++) {
            float y = 300 - 20.0f * static_cast<float>(i);
            link(ps[i], galley({stack(100, 200, y, 1)}), 2);
            link(ps[i], galley({stack(300, 400, y, 1)}), 1);
        }
        ASSERT_EQ(assignCaptions(&page), 0);
        EXPECT_EQ(shared->captionOf, ps[c.owner]);
        EXPECT_EQ(ps[c.owner]->captionCount, 1);
        EXPECT_EQ(links(ps[1 - c.owner]).size(), 0u);
        if (c.crowded) {
            EXPECT_EQ(ps[13]->captionCount, 2);
        }
        reset();
    }
}

TEST_F(CaptionsTest, BylinesAreNoCaptionsAndEveryParagraphOfACaptionIsMarked)
{
    PictureInfo* p = picture(kPicture);
    GalleyItem* byline = galley({stack(120, 280, 490, 1)}, "By A Writer");
    byline->entity = runwayEntityIdByName(engine, "Byline");
    GalleyItem* two = galley({stack(120, 280, 470, 1), stack(120, 280, 460, 1)});
    link(p, byline, 9);
    link(p, two, 5);
    ASSERT_EQ(assignCaptions(&page), 0);
    auto kept = links(p);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0]->galley, two);
    EXPECT_EQ(byline->captionOf, nullptr);
    EXPECT_FALSE(isCaptionLine(byline));
    EXPECT_TRUE(isCaptionLine(two, 0));
    EXPECT_TRUE(isCaptionLine(two, 1));
    EXPECT_EQ(p->captionCount, 1);

    // The candidate search leaves bylines out as well.
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    for (const CaptionLink* l : links(p))
        EXPECT_NE(l->galley, byline);
}

// A picture without captions laid over one with captions shares its best
// link to the other's caption: the link goes again with the links the
// picture does not own, and only its raised caption count stays. Overlap
// may run through a picture between; a ring of pictures without captions
// ends.
TEST_F(CaptionsTest, OverlappingPicturesShareACaption)
{
    PictureInfo* owner = picture(kPicture);
    PictureInfo* between = picture(captionBox(250, 550, 350, 650));
    PictureInfo* over = picture(captionBox(320, 560, 420, 640)); // meets only the one between
    GalleyItem* g = galley({stack(120, 280, 490, 2)});
    link(owner, g, 6);
    link(over, g, 2);
    ASSERT_EQ(assignCaptions(&page), 0);
    EXPECT_EQ(g->captionOf, owner);
    EXPECT_EQ(owner->captionCount, 1);
    EXPECT_EQ(over->captionCount, 1);
    EXPECT_TRUE(links(over).empty());
    EXPECT_EQ(between->captionCount, 0); // it held no link to the caption
    EXPECT_EQ(findOverlappingImage(&page, over, &over->pictureRect), owner);

    // Without any captions a ring of overlapping pictures gives nothing.
    owner->captionCount = over->captionCount = 0;
    g->captionOf = nullptr;
    freeCaptionLinks(&page);
    PictureInfo* closing = picture(captionBox(260, 600, 330, 660)); // meets all three
    EXPECT_EQ(findOverlappingImage(&page, closing, &closing->pictureRect), nullptr);
    EXPECT_EQ(findOverlappingImage(&page, over, &over->pictureRect), nullptr);
}

TEST_F(CaptionsTest, CaptionEntitiesNoPictureNamesTakeTheirFontsNextEntity)
{
    int caption = runwayEntityIdByName(engine, "Caption");
    int text = runwayEntityIdByName(engine, "Text");
    auto* font = static_cast<EntityFont*>(std::calloc(1, sizeof(EntityFont)));
    font->pattern = strdup("Helvetica*");
    font->next = engine->entities[caption]->fonts;
    engine->entities[caption]->fonts = font;

    PictureInfo* p = picture(kPicture);
    GalleyItem* named = galley({stack(120, 280, 490, 1)}, "named caption", 8, "Helvetica");
    GalleyItem* orphan = galley({stack(120, 280, 300, 1)}, "orphan caption", 8, "Helvetica");
    GalleyItem* given = galley({stack(120, 280, 200, 1)}, "given caption", 8, "Helvetica");
    for (GalleyItem* g : {named, orphan})
        assignEntityByFont(g, 0);
    given->entity = caption; // by a structure pass, not by its font
    ASSERT_EQ(named->entity, caption);
    ASSERT_EQ(identifyGalleyChains(&page), 0);
    link(p, named, 4);
    ASSERT_EQ(reassignCaptionEntities(&page), 0);
    EXPECT_EQ(named->entity, caption);
    EXPECT_EQ(orphan->entity, text);
    EXPECT_EQ(given->entity, caption);
}

// A thousand small pictures, each with a line under it, and as many piled on
// one spot: every picture keeps its own caption, and the pile ends quickly.
TEST_F(CaptionsTest, ManyPicturesEachKeepTheirOwnCaption)
{
    std::vector<PictureInfo*> ps;
    std::vector<GalleyItem*> gs;
    for (int row = 0; row < 25; row++)
        for (int col = 0; col < 40; col++) {
            float x = 15.0f * static_cast<float>(col), y = 780 - 30.0f * static_cast<float>(row);
            ps.push_back(picture(captionBox(x, y - 12, x + 12, y)));
            gs.push_back(galley({{captionBox(x + 1, y - 16, x + 11, y - 13)}}, "caption"));
        }
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    ASSERT_EQ(assignCaptions(&page), 0);
    for (size_t i = 0; i < ps.size(); i++) {
        ASSERT_EQ(gs[i]->captionOf, ps[i]) << "picture " << i;
        EXPECT_EQ(ps[i]->captionCount, 1);
    }

    reset();
    for (int i = 0; i < 300; i++) {
        picture(kPicture);
        galley({stack(120, 280, 490, 2)});
    }
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    ASSERT_EQ(assignCaptions(&page), 0);
    int captioned = 0;
    for (PictureInfo* p = page.pictures; p; p = p->nextPicture) {
        EXPECT_LE(links(p).size(), 2u);
        captioned += p->captionCount;
    }
    EXPECT_GT(captioned, 0);
}

// Links made without a page arena come from the heap and are given back
// (the leak checker watches).
TEST_F(CaptionsTest, LinksWithoutAnArenaAreFreed)
{
    olkChainFree(page.chain);
    page.chain = nullptr;
    PictureInfo* p = picture(kPicture);
    galley({stack(120, 280, 490, 2)});
    galley({stack(120, 280, 600, 1)}, "inside label");
    ASSERT_EQ(findCaptionCandidates(&page), 0);
    ASSERT_EQ(links(p).size(), 2u);
    EXPECT_TRUE(links(p)[0]->onHeap);
    ASSERT_EQ(findCaptionCandidates(&page), 0); // the first links go
    ASSERT_EQ(assignCaptions(&page), 0);
    EXPECT_EQ(links(p).size(), 2u);
}

// The passes in the analysis of a written page: an image with a line of small
// text under it and a column of body text beside it. The line becomes the
// image's caption; the column does not.
class CaptionsOnAPage : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        setAnalysisHook(HOOK_FIND_CAPTION_CANDIDATES, findCaptionCandidates);
        setAnalysisHook(HOOK_ASSIGN_CAPTIONS, assignCaptions);
        setAnalysisHook(HOOK_REASSIGN_CAPTION_ENTITIES, reassignCaptionEntities);
    }
    void TearDown() override
    {
        for (int h = 0; h < HOOK_COUNT; h++)
            setAnalysisHook(static_cast<AnalysisHook>(h), nullptr);
        olkPageFree(page);
        olkDocRelease(od);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    static std::string text(float x, float y, const std::string& words, float size)
    {
        return "BT /F1 " + std::to_string(size) + " Tf " + std::to_string(x) + " " + std::to_string(y) + " Td ("
            + words + ") Tj ET\n";
    }
    void load(const std::string& content, uint32_t features)
    {
        opentest::PdfFile pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        pdf.object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
            ">> /XObject << /Im1 6 0 R >> >> >>");
        pdf.stream(4, "", content);
        pdf.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        pdf.stream(6, "/Type /XObject /Subtype /Image /Width 4 /Height 3 /ColorSpace /DeviceRGB /BitsPerComponent 8 ",
            std::string(36, '\x80'));
        IPDoc* doc = open(pdf.build());
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        od = olkDocCreateFromIPDoc(engine, doc, features);
        ASSERT_NE(od, nullptr) << olkGetErrorMessage();
        page = olkDocGetPage(od, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    }
    static std::string firstWord(const GalleyItem* g)
    {
        std::string out;
        for (const IChar* t = g->paras[0]->text; *t && *t != ' ' && *t != LINE_WORD_BREAK; t++)
            out += static_cast<char>(*t);
        return out;
    }

    Runway* engine = nullptr;
    OLKDoc* od = nullptr;
    OLKPage* page = nullptr;
};

TEST_F(CaptionsOnAPage, TheLineUnderAnImageCaptionsIt)
{
    std::string content = "q 200 0 0 150 100 450 cm /Im1 Do Q\n" + text(110, 438, "Harbour at dawn", 8);
    const char* body[] = {"The boats came in early that day", "and the market opened before six",
        "while the town was still asleep", "and the gulls waited on the wall", "for the first of the catch",
        "to be carried up the steps", "by the men of the morning crew"};
    for (int i = 0; i < 7; i++)
        content += text(340, 590 - 12.0f * static_cast<float>(i), body[i], 10);
    load(content, olkDocDefaultFeatures() | OLK_FEATURE_CAPTIONS);
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    ASSERT_NE(page->pictures, nullptr);
    ASSERT_EQ(page->pictures->nextPicture, nullptr);
    PictureInfo* picture = page->pictures;
    ASSERT_NE(picture->captionLinks, nullptr);
    EXPECT_EQ(picture->captionLinks->next, nullptr);
    EXPECT_EQ(picture->captionCount, 1);
    GalleyItem* caption = picture->captionLinks->galley;
    EXPECT_EQ(firstWord(caption), "Harbour");
    EXPECT_EQ(picture->captionLinks->direction, CAPTION_BELOW);
    EXPECT_EQ(caption->captionOf, picture);
    EXPECT_TRUE(caption->paras[0]->flags & CAPTION_LINE_FLAG);
    for (int i = 0; i < page->galleyInfo->galleyCount; i++) {
        GalleyItem* g = page->galleyInfo->galleys[i];
        if (g != caption) {
            EXPECT_FALSE(g->paras[0]->flags & CAPTION_LINE_FLAG) << firstWord(g);
        }
    }

    // Without the feature nothing is linked.
    olkPageFree(page);
    olkDocRelease(od);
    page = nullptr;
    od = nullptr;
    load(content, olkDocDefaultFeatures());
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    ASSERT_NE(page->pictures, nullptr);
    EXPECT_EQ(page->pictures->captionLinks, nullptr);
}

} // namespace captiontest
} // namespace
