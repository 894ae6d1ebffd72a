// Classification of galleys and heading marks on hand-made pages: a quoted
// pull quote between two body galleys becomes a break-out (18 words, not 21,
// not one that starts with a letter); a short galley under a big headline
// becomes a byline; the by-word test ("nearby." matches); headlines without
// Article Sorting, captions, story headlines; the byline paragraph split off
// a story galley (never a one-word line); the heading galley test; the
// heading rank of lines (long galleys and galleys classed apart refused).
#include "test_open_support.h"

#include "global/files/olkbuffer.h"
#include "runway2/analyse.h"
#include "runway2/classify.h"
#include "runway2/ditem.h"
#include "runway2/entity.h"
#include "runway2/flows.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/headings.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/stories.h"
#include "runway2/storybits.h"
#include "runway2/wordlist.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// top, left, bottom, right
OLKRect clsBox(float left, float bottom, float right, float top)
{
    return {top, left, bottom, right};
}

// n words "w1 w2 …" with an opening and a closing quotation mark.
std::string clsQuoted(int n)
{
    std::string text = "\xe2\x80\x9c";
    for (int i = 1; i <= n; i++)
        text += "w" + std::to_string(i) + (i < n ? " " : "");
    return text + "\xe2\x80\x9d";
}

std::u16string clsUtf16(const std::string& s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char16_t>(c);
            i++;
        } else if ((c & 0xE0) == 0xC0) {
            out += static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else {
            out += static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        }
    }
    return out;
}

class ClassifyTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc.engine = engine;
        doc.features = olkDocDefaultFeatures();
        doc.defaultLeading = 4.0f;
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        doc.stats->bodySize = 10;
        stat("Times", 10, 0);
        stat("Times", 9, 0);
        stat("Times-Italic", 9, 0);
        stat("Times-Bold", 30, 1);
        stat("Times-Bold", 14, 2);
        page.doc = &doc;
        page.cropBox = page.mediaBox = clsBox(0, 0, 600, 800);
        ASSERT_EQ(ginfoCreate(&page), 0);
        text = runwayFindEntity(engine, "Text");
        headline = runwayFindEntity(engine, "Headline");
        breakOut = runwayFindEntity(engine, "BreakOut");
        byline = runwayFindEntity(engine, "Byline");
        caption = runwayFindEntity(engine, "Caption");
    }
    void TearDown() override
    {
        ginfoFree(page.galleyInfo);
        page.galleyInfo = nullptr;
        for (DItem* run = page.paraInfos; run;) {
            DItem* next = run->next;
            ditemFree(run);
            run = next;
        }
        std::free(page.storyTable);
        for (AnalysisLine* line : lines)
            std::free(line);
        for (WordRecord* word : words) {
            std::free(word->text);
            std::free(word);
        }
        lines.clear();
        words.clear();
        docStatsFree(doc.stats);
        stats.clear();
        runwayFree(engine);
        engine = nullptr;
        page = OLKPage {};
        doc = OLKDoc {};
        OpenTest::TearDown();
    }
    void stat(const char* name, float size, int rank)
    {
        auto entry = std::make_unique<FontStat>();
        std::snprintf(entry->name, sizeof entry->name, "%s", name);
        entry->size = size;
        entry->mark = 1;
        entry->rank = static_cast<int16_t>(rank);
        doc.stats->entries[doc.stats->entryCount++] = entry.get();
        stats.push_back(std::move(entry));
    }
    FontStat* statOf(const char* name, float size)
    {
        for (auto& entry : stats)
            if (std::strcmp(entry->name, name) == 0 && entry->size == size)
                return entry.get();
        return nullptr;
    }
    // A line of the space-separated words of text (UTF-8), as the word scan
    // writes it: U+FFFB and a gap U+FFFE between words.
    AnalysisLine* line(OLKRect r, const std::string& words_, float size = 10, const char* font = "Times")
    {
        auto* l = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
        lines.push_back(l);
        l->page = &page;
        quadFromRect(&l->quad, &r);
        l->startFontSize = l->fontSize = size;
        std::snprintf(l->startFontName, sizeof l->startFontName, "%s", font);
        std::snprintf(l->fontName, sizeof l->fontName, "%s", font);
        std::u16string units;
        std::u16string all = clsUtf16(words_) + u" ";
        std::u16string piece;
        for (char16_t c : all) {
            if (c != u' ') {
                piece += c;
                continue;
            }
            if (piece.empty())
                continue;
            auto* w = static_cast<WordRecord*>(std::calloc(1, sizeof(WordRecord)));
            words.push_back(w);
            w->fontSize = size;
            w->fontEntry = statOf(font, size);
            w->quad = l->quad;
            w->bounds = r;
            w->text = static_cast<IChar*>(std::calloc(piece.size() + 1, sizeof(IChar)));
            std::memcpy(w->text, piece.data(), piece.size() * sizeof(IChar));
            if (l->wordCount < LINE_MAX_WORDS)
                l->words[l->wordCount++] = w;
            if (!units.empty()) {
                units += static_cast<char16_t>(LINE_WORD_BREAK);
                units += static_cast<char16_t>(LINE_GAP);
            }
            units += piece;
            piece.clear();
        }
        size_t n = std::min(units.size(), size_t(LINE_MAX_TEXT - 1));
        std::memcpy(l->text, units.data(), n * sizeof(IChar));
        l->textLength = static_cast<int32_t>(n);
        l->charSizeSum = static_cast<float>(n) * size;
        return l;
    }
    // count lines of the text from top down, each size high, pitch apart.
    std::vector<AnalysisLine*> block(float left, float right, float top, int count, const std::string& t,
        float size = 10, const char* font = "Times", float pitch = 0)
    {
        if (pitch == 0)
            pitch = size * 1.2f;
        std::vector<AnalysisLine*> out;
        for (int i = 0; i < count; i++) {
            float y = top - pitch * static_cast<float>(i);
            out.push_back(line(clsBox(left, y - size, right, y), t, size, font));
        }
        return out;
    }
    // A galley of paragraphs, each a run of its own, appended to the page.
    GalleyItem* galley(const std::vector<std::vector<AnalysisLine*>>& paras)
    {
        auto* g = static_cast<GalleyItem*>(ditemCreate(DITEM_GALLEY, &page));
        EXPECT_NE(g, nullptr);
        bool first = true;
        for (const auto& chain : paras) {
            DItem* info = ditemCreate(DITEM_PARA_INFO, &page);
            EXPECT_NE(info, nullptr);
            for (size_t i = 0; i < chain.size(); i++) {
                chain[i]->paraInfo = info;
                chain[i]->next = i + 1 < chain.size() ? chain[i + 1] : nullptr;
                OLKRect b;
                quadGetBounds(&b, &chain[i]->quad);
                if (first)
                    g->rect = b;
                else
                    rectJoin(&g->rect, &g->rect, &b);
                first = false;
                page.lineCount++;
            }
            info->firstLine = chain[0];
            info->next = page.paraInfos;
            page.paraInfos = info;
            page.paraInfoCount++;
            g->paras[g->paraCount++] = chain[0];
        }
        GalleyInfo* gi = page.galleyInfo;
        g->galleyIndex = gi->galleyCount;
        EXPECT_EQ(olkBufferAppendPtr(gi->galleyBuffer, g), 0);
        gi->galleys = static_cast<GalleyItem**>(olkBufferGetData(gi->galleyBuffer));
        gi->galleyCount++;
        return g;
    }
    GalleyItem* galley(const std::vector<AnalysisLine*>& para) { return galley(std::vector<std::vector<AnalysisLine*>> {para}); }
    // The column walk of flow linking finds the page's galleys.
    bool columnsWork()
    {
        int count = 0;
        GalleyItem** found = galleysThruVLine(&page, 0, 300, &count);
        std::free(found);
        return count > 0;
    }
    Story* newStory()
    {
        if (!page.storyTable) {
            EXPECT_EQ(resetStories(&page), 0);
        }
        auto* table = static_cast<StoryTable*>(page.storyTable);
        return &table->stories[table->count++];
    }

    Runway* engine = nullptr;
    OLKDoc doc {};
    OLKPage page {};
    int text = -1, headline = -1, breakOut = -1, byline = -1, caption = -1;
    std::vector<std::unique_ptr<FontStat>> stats;
    std::vector<AnalysisLine*> lines;
    std::vector<WordRecord*> words;
};

const char* const kClsBody = "body text of the column runs on here";

// A pull quote of the given text (14 points, three lines) between two body
// galleys of one font in a 300-point column.
struct PullQuoteCase {
    const char* name;
    std::string firstLine;
    int words; // words of its other two lines together
    bool breakOut;
};

TEST_F(ClassifyTest, PullQuotesBetweenBodyGalleys)
{
    // 18 words (6 a line) are a break-out, 21 are too many, and a quote
    // that opens with a letter is none.
    const PullQuoteCase cases[] = {
        {"18 words", "\xe2\x80\x9cw1 w2 w3 w4 w5 w6", 12, true},
        {"21 words", "\xe2\x80\x9cw1 w2 w3 w4 w5 w6 w7", 14, false},
        {"starts with a letter", "w1 w2 w3 w4 w5 w6", 12, false},
    };
    for (const PullQuoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        galley(block(100, 400, 700, 8, kClsBody));
        std::string second, third;
        for (int i = 0; i < c.words / 2; i++)
            second += (i ? " x" : "x") + std::to_string(i);
        for (int i = 0; i < c.words - c.words / 2; i++)
            third += (i ? " y" : "y") + std::to_string(i);
        third += "\xe2\x80\x9d";
        std::vector<AnalysisLine*> quote = {line(clsBox(120, 586, 380, 600), c.firstLine, 14, "Times-Bold"),
            line(clsBox(120, 569, 380, 583), second, 14, "Times-Bold"),
            line(clsBox(120, 552, 380, 566), third, 14, "Times-Bold")};
        GalleyItem* q = galley(quote);
        galley(block(100, 400, 540, 8, kClsBody));
        ASSERT_TRUE(columnsWork());
        ASSERT_EQ(rankPageHeadings(&page), 0);
        ASSERT_EQ(classifyBreakOutsPass(&page), 0);
        EXPECT_EQ(q->entity == breakOut, c.breakOut);
    }
}

TEST_F(ClassifyTest, BylineUnderAHeadline)
{
    // A two-line 9-point galley starting with By between a 30-point
    // headline and 10-point body text; the same galley between two body
    // galleys stays text.
    GalleyItem* head = galley(block(100, 400, 750, 1, "Big News Today", 30, "Times-Bold"));
    GalleyItem* by = galley(block(100, 300, 700, 2, "By Jane Doe", 9));
    galley(block(100, 400, 670, 10, kClsBody));
    GalleyItem* body2 = galley(block(100, 400, 520, 5, kClsBody));
    GalleyItem* by2 = galley(block(100, 300, 450, 2, "By Jane Doe", 9));
    galley(block(100, 400, 420, 5, kClsBody));
    // Under a picture's caption it is a byline too (a photographer's credit).
    GalleyItem* legend = galley(block(100, 400, 380, 2, "The new harbour wall"));
    auto* picture = static_cast<PictureInfo*>(ditemCreate(DITEM_PICTURE, &page));
    ASSERT_NE(picture, nullptr);
    legend->captionOf = picture;
    GalleyItem* credit = galley(block(100, 300, 340, 2, "Photo Joe Bloggs", 9));
    galley(block(100, 400, 310, 5, kClsBody));
    ASSERT_TRUE(columnsWork());
    ASSERT_EQ(rankPageHeadings(&page), 0);
    ASSERT_TRUE(isHeadingGalley(head));
    ASSERT_EQ(classifyBylinesPass(&page), 0);
    EXPECT_EQ(by->entity, byline);
    EXPECT_EQ(by2->entity, text);
    EXPECT_EQ(body2->entity, text);
    EXPECT_EQ(credit->entity, byline);
    ditemFree(picture);
}

TEST_F(ClassifyTest, ByWordTest)
{
    struct Case {
        const char* text;
        int match;
    } cases[] = {
        {"By Jane Doe", 1},
        {"Pictures from Reuters", 1},
        {"the house nearby.", 1}, // only the unit after the match is looked at
        {"stand by", 1},
        {"Bystanders watched", 0},
        {"a byword", 0},
        {"FROMAGE frais", 0},
        {"no such words", 0},
    };
    float top = 700;
    for (const Case& c : cases) {
        GalleyItem* g = galley(block(100, 400, top, 1, c.text));
        top -= 20;
        EXPECT_EQ(galleyHasByWord(g), c.match) << c.text;
    }
    // A word in a later galley of the chain counts; a ring of links ends.
    GalleyItem* a = galley(block(100, 400, 300, 1, "nothing here"));
    GalleyItem* b = galley(block(100, 400, 280, 1, "written by me"));
    GalleyItem* c = galley(block(100, 400, 260, 1, "nor here"));
    a->chainNext = b;
    EXPECT_EQ(galleyHasByWord(a), 1);
    a->chainNext = c;
    c->chainNext = a;
    EXPECT_EQ(galleyHasByWord(a), 0);
    c->chainNext = nullptr;
}

TEST_F(ClassifyTest, HeadingGalleys)
{
    // Heading lines are marked first, as the structure pass does.
    GalleyItem* big = galley(block(100, 400, 750, 2, "Big News", 14, "Times-Bold"));
    GalleyItem* body = galley(block(100, 400, 700, 6, kClsBody));
    std::vector<AnalysisLine*> mixed = block(100, 400, 600, 2, "Big News", 14, "Times-Bold");
    mixed[1]->words[1]->fontEntry = statOf("Times", 10);
    mixed[1]->words[1]->fontSize = 10;
    GalleyItem* mixedFonts = galley(mixed);
    GalleyItem* bodySize = galley(block(100, 400, 500, 2, "Small Heading", 10, "Times-Bold"));
    GalleyItem* byFont = galley(block(100, 400, 400, 6, kClsBody));
    stat("Times-Bold", 10, 3);
    ASSERT_EQ(rankPageHeadings(&page), 0);
    byFont->entity = runwayFindEntity(engine, "SubHead");
    byFont->entityByFont = 1;
    EXPECT_EQ(isHeadingGalley(big), 1);
    EXPECT_EQ(isHeadingGalley(body), 0);
    EXPECT_EQ(isHeadingGalley(mixedFonts), 0);
    EXPECT_EQ(isHeadingGalley(bodySize), 0); // 10 is not above 1.05 x 10
    EXPECT_EQ(isHeadingGalley(byFont), 1);
    byFont->entityByFont = 0;
    EXPECT_EQ(isHeadingGalley(byFont), 0);
    EXPECT_EQ(isHeadingGalley(nullptr), 0);
}

TEST_F(ClassifyTest, HeadingRankOfLines)
{
    std::string thirty;
    for (int i = 0; i < 10; i++)
        thirty += "three more words ";
    GalleyItem* head = galley(block(100, 400, 750, 1, "Big News", 30, "Times-Bold"));
    GalleyItem* body = galley(block(100, 400, 700, 1, "plain words", 10));
    GalleyItem* longHead = galley(block(100, 400, 650, 1, thirty, 14, "Times-Bold"));
    GalleyItem* captioned = galley(block(100, 400, 600, 1, "Caption words", 14, "Times-Bold"));
    captioned->entity = caption;
    GalleyItem* headEntity = galley(block(100, 400, 550, 1, thirty, 14, "Times-Bold"));
    headEntity->entity = headline;
    // The line's first font sets most of it: its size lies nearer the
    // average character size.
    GalleyItem* mixed = galley(block(100, 400, 500, 1, "Big start small end", 30, "Times-Bold"));
    AnalysisLine* m = mixed->paras[0];
    std::snprintf(m->fontName, sizeof m->fontName, "Times");
    m->fontSize = 10;
    m->charSizeSum = static_cast<float>(m->textLength) * 25;
    body->paras[0]->flags |= LINE_HEADING;
    captioned->paras[0]->flags |= LINE_HEADING;

    EXPECT_EQ(rankHeadingLine(head->paras[0], &page, text), 1);
    EXPECT_TRUE(head->paras[0]->flags & LINE_HEADING);
    EXPECT_EQ(head->paras[0]->headingLevel, 1);
    EXPECT_EQ(rankHeadingLine(body->paras[0], &page, text), 0);
    EXPECT_FALSE(body->paras[0]->flags & LINE_HEADING); // an unranked font clears the mark
    EXPECT_EQ(rankHeadingLine(longHead->paras[0], &page, text), 30); // its word count
    EXPECT_FALSE(longHead->paras[0]->flags & LINE_HEADING);
    EXPECT_EQ(rankHeadingLine(captioned->paras[0], &page, text), 0);
    EXPECT_TRUE(captioned->paras[0]->flags & LINE_HEADING); // left as it was
    EXPECT_EQ(rankHeadingLine(headEntity->paras[0], &page, text), 2);
    EXPECT_EQ(rankHeadingLine(m, &page, text), 1);
    AnalysisLine* empty = line(clsBox(0, 0, 10, 10), "", 30, "Times-Bold");
    EXPECT_EQ(rankHeadingLine(empty, &page, text), 0);
    EXPECT_EQ(rankHeadingLine(nullptr, &page, text), 0);

    // The page pass marks every line of every paragraph.
    for (AnalysisLine* l : lines)
        l->flags &= ~static_cast<uint32_t>(LINE_HEADING);
    GalleyItem* two = galley(std::vector<std::vector<AnalysisLine*>> {
        block(100, 400, 300, 2, "First Head", 14, "Times-Bold"), block(100, 400, 260, 2, "Second Head", 14, "Times-Bold")});
    ASSERT_EQ(rankPageHeadings(&page), 0);
    int marked = 0;
    for (int p = 0; p < two->paraCount; p++)
        for (AnalysisLine* l = two->paras[p]; l; l = l->next)
            marked += (l->flags & LINE_HEADING) && l->headingLevel == 2;
    EXPECT_EQ(marked, 4);
    EXPECT_TRUE(head->paras[0]->flags & LINE_HEADING);
    EXPECT_FALSE(longHead->paras[0]->flags & LINE_HEADING);
}

TEST_F(ClassifyTest, HeadlinesWithoutArticleSorting)
{
    GalleyItem* all = galley(std::vector<std::vector<AnalysisLine*>> {
        block(100, 400, 750, 1, "Head One", 14, "Times-Bold"), block(100, 400, 730, 1, "Head Two", 14, "Times-Bold")});
    GalleyItem* partly = galley(std::vector<std::vector<AnalysisLine*>> {
        block(100, 400, 700, 1, "Head", 14, "Times-Bold"), block(100, 400, 680, 3, kClsBody)});
    GalleyItem* captionLine = galley(block(100, 400, 600, 1, "Head", 14, "Times-Bold"));
    GalleyItem* quote = galley(block(100, 400, 550, 2, clsQuoted(4), 14, "Times-Bold"));
    quote->entity = breakOut;
    ASSERT_EQ(rankPageHeadings(&page), 0);
    captionLine->paras[0]->flags |= 0x40000;
    ASSERT_EQ(classifyHeadlinesPlainPass(&page), 0);
    EXPECT_EQ(all->entity, headline);
    EXPECT_EQ(partly->entity, text);
    EXPECT_EQ(captionLine->entity, text);
    EXPECT_EQ(quote->entity, breakOut); // a class given before stays
}

TEST_F(ClassifyTest, CaptionsAndStoryHeadlines)
{
    GalleyItem* marked = galley(block(100, 400, 750, 2, "A picture of it"));
    GalleyItem* own = galley(block(100, 400, 700, 2, "A picture of it"));
    GalleyItem* plain = galley(block(100, 400, 650, 2, kClsBody));
    int legend = runwayAddEntity(engine, "Legend");
    ASSERT_EQ(runwaySetEntityCaption(engine, legend), 0);
    own->entity = legend;
    marked->paras[0]->flags |= 0x40000;
    own->paras[0]->flags |= 0x40000;
    ASSERT_EQ(classifyCaptions(&page), 0);
    EXPECT_EQ(marked->entity, caption);
    EXPECT_EQ(own->entity, legend); // already a caption entity
    EXPECT_EQ(plain->entity, text);

    GalleyItem* h1 = galley(block(100, 400, 600, 1, "Head", 30, "Times-Bold"));
    GalleyItem* h2 = galley(block(100, 400, 560, 1, "By line", 9));
    h2->entity = byline;
    Story* story = newStory();
    story->headlines[story->headlineCount++] = h1;
    story->headlines[story->headlineCount++] = h2;
    ASSERT_EQ(classifyStoryHeadlinesPass(&page), 0);
    EXPECT_EQ(h1->entity, headline);
    EXPECT_EQ(h2->entity, byline);
}

// A story galley: a first paragraph (or two) and then body paragraphs.
struct BylineParaCase {
    const char* name;
    std::vector<const char*> heads; // opening paragraphs, 9-point italic, one line each
    const char* firstFont; // font of the first opening paragraph
    int expected; // findBylinePara
};

TEST_F(ClassifyTest, BylineParagraphsOfStoryGalleys)
{
    const BylineParaCase cases[] = {
        {"byline then body", {"By Jane Doe"}, "Times-Italic", 1},
        {"two byline paragraphs", {"By Jane Doe", "Staff Writer"}, "Times-Italic", 2},
        {"one-word line", {"Reuters"}, "Times-Italic", -1},
        {"no by word", {"Jane Doe reports"}, "Times-Italic", -1},
        {"the body font", {"By Jane Doe"}, "Times", -1},
    };
    for (const BylineParaCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<std::vector<AnalysisLine*>> paras;
        float top = 700;
        for (size_t i = 0; i < c.heads.size(); i++) {
            bool first = i == 0;
            float size = first && std::strcmp(c.firstFont, "Times") == 0 ? 10 : 9;
            paras.push_back(block(100, 400, top, 1, c.heads[i], size, first ? c.firstFont : "Times-Italic"));
            top -= 14;
        }
        paras.push_back(block(100, 400, top, 6, kClsBody));
        paras.push_back(block(100, 400, top - 80, 6, kClsBody));
        GalleyItem* g = galley(paras);
        int count = g->paraCount;
        float top0 = g->rect.top;
        EXPECT_EQ(findBylinePara(g), c.expected);
        Story* story = newStory();
        story->chain[story->chainCount++] = g;
        ASSERT_EQ(splitStoryBylines(&page), 0);
        if (c.expected <= 0) {
            EXPECT_EQ(story->byline, nullptr);
            EXPECT_EQ(g->paraCount, count);
            EXPECT_EQ(page.galleyInfo->galleyCount, 1);
            continue;
        }
        ASSERT_NE(story->byline, nullptr);
        GalleyItem* by = story->byline;
        EXPECT_EQ(by->entity, byline);
        EXPECT_EQ(by->paraCount, c.expected);
        EXPECT_EQ(page.galleyInfo->galleyCount, 2);
        EXPECT_EQ(page.galleyInfo->galleys[1], by);
        EXPECT_EQ(by->galleyIndex, 1);
        EXPECT_EQ(g->paraCount, count - c.expected);
        EXPECT_FLOAT_EQ(by->rect.top, top0);
        OLKRect first;
        quadGetBounds(&first, &g->paras[0]->quad);
        EXPECT_FLOAT_EQ(g->rect.top, first.top);
        EXPECT_EQ(galleyLineCount(by) + galleyLineCount(g), static_cast<int>(c.heads.size()) + 12);
        // A story with a byline is left alone.
        ASSERT_EQ(splitStoryBylines(&page), 0);
        EXPECT_EQ(page.galleyInfo->galleyCount, 2);
    }
}

TEST_F(ClassifyTest, EveryGalleyTakesTheEntityOfItsFont)
{
    auto* font = static_cast<EntityFont*>(std::calloc(1, sizeof(EntityFont)));
    font->pattern = strdup("Times-Bold");
    font->size = 30;
    engine->entities[headline]->fonts = font;
    GalleyItem* a = galley(block(100, 400, 750, 1, "Big News", 30, "Times-Bold"));
    GalleyItem* b = galley(block(100, 400, 700, 3, kClsBody));
    GalleyItem* c = galley(block(100, 400, 600, 1, "Other News", 30, "Times-Bold"));
    ASSERT_EQ(assignGalleyEntitiesByFont(&page), 0);
    EXPECT_EQ(a->entity, headline);
    EXPECT_EQ(a->entityByFont, 1);
    EXPECT_EQ(b->entity, text);
    EXPECT_EQ(b->entityByFont, 0);
    EXPECT_EQ(c->entity, headline);
    EXPECT_EQ(assignGalleyEntitiesByFont(nullptr), 0);
}

} // namespace

// The passes on a real page (classify_fixtures.py): the analysis gathers the
// font statistics, the hooks give entities and heading marks.
class ClassifyPageTest : public opentest::OpenTest
{
protected:
    static void SetUpTestSuite()
    {
        folder = new opentest::TempDir;
        if (quarntest::havePythonModule("reportlab"))
            made = opentest::run({"/usr/bin/python3", quarntest::testScript("classify_fixtures.py"),
                                     folder->file("article.pdf")},
                       nullptr)
                == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        OpenTest::SetUp();
        if (!quarntest::havePythonModule("reportlab"))
            GTEST_SKIP() << "classify_fixtures.py needs python3-reportlab";
        ASSERT_TRUE(made);
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        setAnalysisHook(HOOK_ASSIGN_GALLEY_ENTITIES, assignGalleyEntitiesByFont);
        setAnalysisHook(HOOK_RANK_PAGE_HEADINGS, rankPageHeadings);
        setAnalysisHook(HOOK_CLASSIFY_BREAK_OUTS, classifyBreakOutsPass);
        setAnalysisHook(HOOK_CLASSIFY_HEADLINES_PLAIN, classifyHeadlinesPlainPass);
        setAnalysisHook(HOOK_CLASSIFY_BYLINES, classifyBylinesPass);
        setAnalysisHook(HOOK_CLASSIFY_STORY_HEADLINES, classifyStoryHeadlinesPass);
        setAnalysisHook(HOOK_CLASSIFY_CAPTIONS, classifyCaptions);
        setAnalysisHook(HOOK_SPLIT_STORY_BYLINES, splitStoryBylines);
    }
    void TearDown() override
    {
        for (int h = 0; h < HOOK_COUNT; h++)
            setAnalysisHook(static_cast<AnalysisHook>(h), nullptr);
        if (page)
            olkPageFree(page);
        if (doc)
            olkDocFree(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    OLKPage* analysed(uint32_t features)
    {
        doc = olkDocCreate(engine, folder->file("article.pdf").c_str(), features);
        EXPECT_NE(doc, nullptr);
        if (!doc)
            return nullptr;
        page = olkDocGetPage(doc, 0);
        EXPECT_NE(page, nullptr);
        if (page)
            EXPECT_EQ(olkPageAnalyse(page), 0);
        return page;
    }
    // The galley whose first line starts with the text.
    static GalleyItem* galleyStarting(OLKPage* page, const char* start)
    {
        GalleyInfo* info = page->galleyInfo;
        for (int i = 0; info && i < info->galleyCount; i++) {
            AnalysisLine* first = info->galleys[i]->paras[0];
            std::u16string text(reinterpret_cast<const char16_t*>(first->text));
            std::u16string want = clsUtf16(start);
            if (text.compare(0, want.size(), want) == 0)
                return info->galleys[i];
        }
        return nullptr;
    }

    static opentest::TempDir* folder;
    static bool made;
    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
    OLKPage* page = nullptr;
};
opentest::TempDir* ClassifyPageTest::folder = nullptr;
bool ClassifyPageTest::made = false;

TEST_F(ClassifyPageTest, HeadlineAndPullQuote)
{
    ASSERT_NE(analysed(0), nullptr);
    GalleyItem* head = galleyStarting(page, "Harbour");
    GalleyItem* quote = galleyStarting(page, "\xe2\x80\x9cWe");
    GalleyItem* body = galleyStarting(page, "the");
    ASSERT_NE(head, nullptr);
    ASSERT_NE(quote, nullptr);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(head->entity, runwayFindEntity(engine, "Headline"));
    EXPECT_EQ(quote->entity, runwayFindEntity(engine, "BreakOut"));
    EXPECT_EQ(body->entity, runwayFindEntity(engine, "Text"));
    EXPECT_TRUE(head->paras[0]->flags & LINE_HEADING);
    EXPECT_EQ(head->paras[0]->headingLevel, 1);
    EXPECT_FALSE(body->paras[0]->flags & LINE_HEADING);
}

TEST_F(ClassifyPageTest, BylineUnderTheHeadlineWithArticleSorting)
{
    // With Article Sorting the two byline lines under the headline are a
    // Byline galley, which the story takes as its byline.
    setAnalysisHook(HOOK_FIND_HEADLINE_CANDIDATES, findAllHeadlineCandidates);
    setAnalysisHook(HOOK_BUILD_STORIES, olkPageBuildStories);
    ASSERT_NE(analysed(olkDocDefaultFeatures() | OLK_FEATURE_ARTICLE_SORTING), nullptr);
    GalleyItem* by = galleyStarting(page, "By");
    ASSERT_NE(by, nullptr);
    EXPECT_EQ(by->entity, runwayFindEntity(engine, "Byline"));
    ASSERT_GE(pageStoryCount(page), 1);
    EXPECT_EQ(pageStory(page, 0)->byline, by);
}
