// Paragraphs on hand-made lines and galleys: the gap split of a line (the
// threshold of at least 10, Layout's factor, gaps over 72, list markers,
// several splits of one line), false indents, indented paragraphs centred on
// each other, run-in headings, held line breaks, lists (hanging items and
// a, b, c runs), short lines and gaps, the cut of chains into paragraphs (not
// beyond 149), speech marks, footnote lines, busy leading; the alignment,
// spacing, galley and run queries, unit deletion and the null nozzle. A page
// written object by object shows a gap inside one tagged paragraph kept.
#include "test_open_support.h"

#include "global/files/olknozzle.h"
#include "global/maps/olkinputmap.h"
#include "global/text/istr.h"
#include "ipdoc.h"
#include "ipsettings.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/fontstats.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/paras.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// top, left, bottom, right
OLKRect parasBox(float left, float bottom, float right, float top)
{
    // The parameters come as left, bottom, right, top, while the rectangle stores top first, so
    // they are reordered here: parasBox(0, 0, 600, 800) becomes {800, 0, 0, 600}.
    return {top, left, bottom, right};
}

// One word of a hand-made line: its text and horizontal extent.
struct ParaWord {
    // Taken byte by byte, one text unit for each byte, so a character beyond Latin-1 has to be
    // patched into the finished line.
    std::string text;
    float left, right;
};

// Fixture for paragraph passes on lines built in memory, without a PDF. Word records and font
// statistics belong to the fixture's vectors, while lines are reached from the page through its
// galleys, run records or open run. Tests that loop over cases call TearDown and then SetUp by
// hand, so both have to leave the fixture ready for another round; in that order nothing of the
// previous case is lost before it is freed.
class ParasTest : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        // Assigning fresh values drops the pointers held from the case before, so TearDown must
        // already have freed what they pointed to.
        doc = OLKDoc {};
        page = OLKPage {};
        // Destroys the font statistics of the case before. The table that listed them was freed in
        // TearDown, so nothing refers to them any more.
        stats.clear();
        // Drops bare pointers and frees nothing; the records themselves went in TearDown.
        words.clear();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        doc.engine = engine;
        doc.features = olkDocDefaultFeatures();
        doc.xFeatures = olkDocDefaultXFeatures();
        doc.defaultLeading = 4.0f;
        doc.stats = docStatsCreate();
        ASSERT_NE(doc.stats, nullptr);
        // Each word that line() makes without a font of its own points to this entry.
        body = addStat("Times", 10);
        page.doc = &doc;
        page.cropBox = page.mediaBox = parasBox(0, 0, 600, 800);
        page.lineCount = 100000; // run records walk at most this many lines
        ASSERT_EQ(ginfoCreate(&page), 0);
    }
    // Lines hold pointers to word records, so the structures that reach the lines go first and the
    // words after them. The statistics table and the engine come last because doc refers to both.
    void TearDown() override
    {
        ginfoFree(page.galleyInfo);
        page.galleyInfo = nullptr;
        freeLines(page.runFirstLine);
        olkPageFreeParaInfos(&page);
        for (WordRecord* word : words) {
            // Text and record are two separate calloc blocks made in line(), and the text has to
            // go first because its pointer lives in the record.
            std::free(word->text);
            std::free(word);
        }
        // The FontStat objects named in the table are still alive here. The stats vector owns them
        // and lets them go at the next SetUp or with the fixture.
        docStatsFree(doc.stats);
        runwayFree(engine);
        OpenTest::TearDown();
    }
    // Adds a font entry to the document's table and returns it for the test to adjust. The table
    // gets a bare pointer; ownership goes to the stats vector. Moving the unique_ptr leaves the
    // object where it is, so the pointer stays good when the vector grows.
    FontStat* addStat(const char* name, float size)
    {
        auto stat = std::make_unique<FontStat>();
        std::snprintf(stat->name, sizeof stat->name, "%s", name);
        stat->size = size;
        stat->mark = 1;
        // Fetched before the move below, which leaves stat null.
        FontStat* raw = stat.get();
        doc.stats->entries[doc.stats->entryCount++] = raw;
        stats.push_back(std::move(stat));
        return raw;
    }

    // A line of the words at their extents, 10 high from bottom, in the body
    // font; gaps and offsets as the word scan sets them.
    AnalysisLine* line(const std::vector<ParaWord>& ws, float bottom, float size = 10, FontStat* font = nullptr)
    {
        // Zeroed memory gives the line no flags, no next line and no run until a test sets them.
        // It comes from calloc, so a test that drops a line itself must use std::free.
        auto* l = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
        l->page = &page;
        l->startFontSize = l->fontSize = size;
        std::snprintf(l->startFontName, sizeof l->startFontName, "Times");
        std::snprintf(l->fontName, sizeof l->fontName, "Times");
        // Collects the line's text with a word break between words: "ab", "cdf" and "g" give
        // "ab|cdf|g", 8 units, where | stands for the break.
        std::u16string units;
        for (size_t k = 0; k < ws.size(); k++) {
            auto* w = static_cast<WordRecord*>(std::calloc(1, sizeof(WordRecord)));
            // Registered at once, so TearDown frees the word even when a test has freed the line
            // that pointed to it.
            words.push_back(w);
            OLKRect r = parasBox(ws[k].left, bottom, ws[k].right, bottom + size);
            // The quad and the bounds describe the same upright box, as high as the font size.
            quadFromRect(&w->quad, &r);
            w->bounds = r;
            w->fontSize = size;
            w->fontEntry = font ? font : body;
            // A word gap follows (the scan's mark of a space between words).
            w->spaceAfter = k + 1 < ws.size() && ws[k + 1].left > ws[k].right;
            // One unit more than the text needs, so the zero from calloc ends the string.
            w->text = static_cast<IChar*>(std::calloc(ws[k].text.size() + 1, sizeof(IChar)));
            // The step through unsigned char keeps bytes above 0x7F from being sign-extended into
            // large units.
            for (size_t i = 0; i < ws[k].text.size(); i++)
                w->text[i] = static_cast<IChar>(static_cast<unsigned char>(ws[k].text[i]));
            l->words[k] = w;
            // A gap belongs to the word on its right, and the first word has none. With words at 0
            // to 9 and 20 to 29 the gaps are 0 and 11 and the offsets 0 and 20.
            l->gaps[k] = k ? ws[k].left - ws[k - 1].right : 0;
            l->xOffsets[k] = ws[k].left - ws[0].left;
            if (k)
                units += static_cast<char16_t>(LINE_WORD_BREAK);
            for (char ch : ws[k].text)
                units += static_cast<char16_t>(static_cast<unsigned char>(ch));
            // The first word's quad is copied instead of joined, so the zeroed quad from calloc
            // never takes part in the union.
            if (k == 0)
                l->quad = w->quad;
            else
                quadUnion(&l->quad, &l->quad, &w->quad);
        }
        l->wordCount = static_cast<int32_t>(ws.size());
        // Copies raw units, which relies on IChar being as wide as char16_t. The length is kept in
        // textLength.
        std::memcpy(l->text, units.data(), units.size() * sizeof(IChar));
        l->textLength = static_cast<int32_t>(units.size());
        // Word breaks count as characters here: "abcd|efgh" at size 10 gives 90, not 80. The gap
        // split test depends on this.
        l->charSizeSum = static_cast<float>(units.size()) * size;
        return l;
    }
    // A line of the text's words spread from left to right (4 units wide per
    // character, 4 between words).
    AnalysisLine* text(const std::string& t, float left, float bottom, float right = 0, uint32_t flags = 0)
    {
        // Lays the words out from left: "She said so." at 50 gives 50 to 62, 66 to 82 and 86 to
        // 98. A positive right edge then replaces the end of the last word; 0 keeps the natural
        // width.
        std::vector<ParaWord> ws;
        float x = left;
        size_t start = 0;
        while (start < t.size()) {
            size_t end = t.find(' ', start);
            if (end == std::string::npos)
                end = t.size();
            std::string piece = t.substr(start, end - start);
            ws.push_back({piece, x, x + 4.0f * static_cast<float>(piece.size())});
            x = ws.back().right + 4;
            // Steps over the space. After the last word this lies beyond the end of the text,
            // which ends the loop.
            start = end + 1;
        }
        if (right > 0 && ws.size() > 0)
            ws.back().right = right; // the last word reaches the right edge
        AnalysisLine* l = line(ws, bottom);
        // Written after line() returns, since that function leaves the flags at zero.
        l->flags = flags;
        return l;
    }
    // A run record of the lines (chained through next) at the head of the
    // page's list.
    DItem* run(const std::vector<AnalysisLine*>& chain)
    {
        // The lines are linked before the record is made, because the record is built by walking
        // the chain from its first line. A line passed here loses whatever next link it had.
        chain[0]->next = nullptr;
        for (size_t i = 1; i < chain.size(); i++)
            chain[i - 1]->next = chain[i];
        chain.back()->next = nullptr;
        DItem* info = olkPageAddParaInfo(&page, chain[0]);
        // An EXPECT, since ASSERT macros need a function that returns nothing and this one returns
        // the record.
        EXPECT_NE(info, nullptr);
        return info;
    }
    // A galley of the runs, in order; its chains listed.
    GalleyItem* galley(const std::vector<DItem*>& runs)
    {
        // newGalley starts the galley with the first run. The other runs are appended by hand
        // below, and the chains are listed once the galley is complete.
        GalleyInfo* gi = page.galleyInfo;
        EXPECT_EQ(newGalley(&page, gi, runs[0]), 0);
        GalleyItem* g = gi->galleys[gi->galleyCount - 1];
        for (size_t i = 1; i < runs.size(); i++) {
            // A galley refers to a paragraph by its first line. Nothing here checks the array's
            // room, so callers must pass no more than GALLEY_MAX_PARAS runs.
            g->paras[g->paraCount++] = runs[i]->firstLine;
            // The rectangle has to grow with each run, as the alignment test measures its lines
            // against the galley's edges.
            rectUnion(&g->rect, &g->rect, &runs[i]->rect);
        }
        EXPECT_EQ(identifyGalleyChains(&page), 0);
        return g;
    }
    // A galley of one run per line.
    GalleyItem* galleyOfLines(const std::vector<AnalysisLine*>& ls)
    {
        // With one run for each line, a join shows up both as a missing paragraph and as a missing
        // run record.
        std::vector<DItem*> runs;
        for (AnalysisLine* l : ls)
            runs.push_back(run({l}));
        return galley(runs);
    }
    // A line made the page's current line.
    AnalysisLine* openLine(const std::vector<ParaWord>& ws)
    {
        AnalysisLine* l = line(ws, 700);
        // Head and tail are the same line, so the open run holds just this one. splitGappyLine
        // takes the tail as its subject, and TearDown frees whatever is still in the open run.
        page.runFirstLine = page.lineTail = l;
        return l;
    }
    static std::string textOf(const AnalysisLine* l)
    {
        // Word breaks show as |, and a null line gives an empty string. Units are narrowed to
        // char, so the result suits plain text but not a patched bullet or dash.
        std::string out;
        for (int i = 0; l && i < l->textLength; i++)
            out += l->text[i] == LINE_WORD_BREAK ? '|' : static_cast<char>(l->text[i]);
        return out;
    }
    // The galley's paragraphs: each as its lines' texts joined by " / ".
    static std::vector<std::string> parasOf(const GalleyItem* g)
    {
        // Follows the next links inside a paragraph, so a cut or a join shows directly in the
        // strings: two joined lines read "a / b" in one entry.
        std::vector<std::string> out;
        for (int p = 0; p < g->paraCount; p++) {
            std::string s;
            for (const AnalysisLine* l = g->paras[p]; l; l = l->next)
                s += (s.empty() ? "" : " / ") + textOf(l);
            out.push_back(s);
        }
        return out;
    }

    Runway* engine = nullptr;
    // Held by value and replaced in SetUp, so pointers into it, such as page.doc, stay good across
    // cases.
    OLKDoc doc {};
    OLKPage page {};
    FontStat* body = nullptr;
    // Owns the entries that doc.stats lists by bare pointer.
    std::vector<std::unique_ptr<FontStat>> stats;
    // Owns the records with their text; the lines merely point to them.
    std::vector<WordRecord*> words;
};

using Strings = std::vector<std::string>;

// ---------------------------------------------------------------- gap split


TEST_F(ParasTest, GapSplitThresholdAndFeatures)
{
    // Ratio 8 asking for 16 means 2 for each step of the ratio, so ratio 4 would come to 8 and is
    // lifted to the floor of 10: a gap of 9 stays and 11 splits. Letters are 9 / 4 = 2.25 wide, so
    // Layout's factor gives about 2.7, between the gaps of 2 and 3. A ratio read from the
    // configuration overrides that factor.
    struct Case {
        const char* name;
        float gap;
        uint32_t features; // added to Split Lines
        int bigGapRatio;
        bool loaded; // the ratio was read from the configuration
        bool splits;
    } cases[] = {
        {"gap of 9 under the floor of 10", 9, 0, 4, false, false},
        {"gap of 11 over the floor", 11, 0, 4, false, true},
        {"ratio 8 asks for 16", 11, 0, 8, true, false},
        {"Layout takes 1.2 average widths", 3, OLK_FEATURE_LAYOUT, 4, false, true},
        {"Layout below 1.2 average widths", 2, OLK_FEATURE_LAYOUT, 4, false, false},
        {"Layout with a loaded ratio", 3, OLK_FEATURE_LAYOUT, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so each case first clears that state, or
        // that of the case before, and builds its own.
        TearDown();
        SetUp();
        doc.features = OLK_FEATURE_SPLIT_LINES | c.features;
        runwaySetLimit(engine, RUNWAY_LIMIT_BIG_GAP_RATIO, c.bigGapRatio);
        // Written after the limit itself, so the case's own value stands whatever the setter
        // recorded.
        engine->limitLoaded[RUNWAY_LIMIT_BIG_GAP_RATIO] = c.loaded;
        // For a gap of 11 the second word runs from 20 to 29.
        AnalysisLine* l = openLine({{"abcd", 0, 9}, {"efgh", 9 + c.gap, 18 + c.gap}});
        EXPECT_EQ(splitGappyLine(&page), 0);
        if (!c.splits) {
            EXPECT_EQ(page.lineTail, l);
            EXPECT_EQ(l->wordCount, 2);
            continue;
        }
        // The tail moves to the new line on the right, while the old line keeps its address and
        // the words before the gap.
        AnalysisLine* made = page.lineTail;
        ASSERT_NE(made, l);
        EXPECT_EQ(page.runFirstLine, made) << "the new line opens a run";
        EXPECT_EQ(textOf(l), "abcd");
        EXPECT_EQ(textOf(made), "efgh");
        EXPECT_EQ(l->wordCount, 1);
        EXPECT_EQ(made->wordCount, 1);
        EXPECT_TRUE(made->flags & LINE_GAP_SPLIT);
        // The word was second in the old line, with a gap of 11 and an offset of 20 in the second
        // case. As first word of its own line it needs both at zero.
        EXPECT_EQ(made->gaps[0], 0);
        EXPECT_EQ(made->xOffsets[0], 0);
        // The old line had 9 units with its word break and a sum of 90, so 10 a unit. Each half
        // keeps 4 units, or 40, and the break between them is gone: 80 in total.
        EXPECT_FLOAT_EQ(made->charSizeSum + l->charSizeSum, 8 * 10) << "sizes shared at the old average";
        OLKRect lb, mb;
        quadGetBounds(&lb, &l->quad);
        quadGetBounds(&mb, &made->quad);
        EXPECT_FLOAT_EQ(lb.right, 9);
        EXPECT_FLOAT_EQ(mb.left, 9 + c.gap);
        // Closing the run is what puts the left part into a galley; the right part stays in the
        // open run.
        ASSERT_EQ(page.galleyInfo->galleyCount, 1) << "the old line's run was closed";
        EXPECT_EQ(page.galleyInfo->galleys[0]->paras[0], l);
    }

    // Nothing without Split Lines, on a leader line, or on a page already
    // found to be a single flow (unless Layout).
    for (int variant = 0; variant < 3; variant++) {
        TearDown();
        SetUp();
        doc.features = variant == 0 ? 0u : static_cast<uint32_t>(OLK_FEATURE_SPLIT_LINES);
        // The gap is 31 in each variant, well over the floor of 10, so the line stays whole
        // because of the variant's condition and not its width.
        AnalysisLine* l = variant == 1 ? openLine({{"......", 0, 9}, {"12", 40, 49}})
                                       : openLine({{"abcd", 0, 9}, {"efgh", 40, 49}});
        if (variant == 2)
            page.singleFlow = 1;
        splitGappyLine(&page);
        EXPECT_EQ(page.lineTail, l) << "variant " << variant;
        EXPECT_EQ(l->wordCount, 2) << "variant " << variant;
    }
}

TEST_F(ParasTest, GapSplitsListMarkersAndRepeats)
{
    doc.features = OLK_FEATURE_SPLIT_LINES;
    doc.xFeatures = OLK_XFEATURE_LIST_BREAKS;
    // Against the floor of 10, the marker's gap of 28 - 8 = 20 would split but is held, while 90 -
    // 8 = 82 passes 72 and splits after all. In the third case the gap of 20 is held and the later
    // one of 100 - 64 = 36 splits. In the fourth both gaps, 44 and 46, split. In the last a gap of
    // 40 stays because the word before it is a space.
    struct Case {
        const char* name;
        std::vector<ParaWord> words;
        Strings lines; // the lines made, in order
    } cases[] = {
        {"a marker keeps its text", {{"1.", 0, 8}, {"Item", 28, 44}}, {"1.|Item"}},
        {"a gap over 72 splits even there", {{"1.", 0, 8}, {"Item", 90, 106}}, {"1.", "Item"}},
        {"a refused gap and a later one",
            {{"1.", 0, 8}, {"Item", 28, 44}, {"text", 48, 64}, {"9.99", 100, 116}},
            {"1.|Item|text", "9.99"}},
        {"two splits of one line", {{"left", 0, 16}, {"middle", 60, 84}, {"right", 130, 150}},
            {"left", "middle", "right"}},
        {"a word beginning with a space before the gap", {{"word", 0, 16}, {" ", 16, 20}, {"more", 60, 76}},
            {"word|\u0020|more"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // Set after SetUp, which puts the default features back.
        doc.features = OLK_FEATURE_SPLIT_LINES;
        doc.xFeatures = OLK_XFEATURE_LIST_BREAKS;
        openLine(c.words);
        // A single call has to deal with the whole line, further gaps in the newly made part
        // included.
        splitGappyLine(&page);
        Strings made;
        GalleyInfo* gi = page.galleyInfo;
        // Pieces split off to the left were closed into galleys in reading order, and the
        // rightmost piece is still in the open run. Reading galleys first and the open run second
        // restores the order; an unsplit line appears in the second loop alone.
        for (int g = 0; g < gi->galleyCount; g++)
            for (int p = 0; p < gi->galleys[g]->paraCount; p++)
                for (const AnalysisLine* l = gi->galleys[g]->paras[p]; l; l = l->next)
                    made.push_back(textOf(l));
        for (const AnalysisLine* l = page.runFirstLine; l; l = l->next)
            made.push_back(textOf(l));
        EXPECT_EQ(made, c.lines);
    }
}

// ---------------------------------------------------------------- paragraph passes

TEST_F(ParasTest, FalseIndentsAreDroppedUnlessListsOrForced)
{
    // Paragraph of three lines 300 wide (d = 300, d/60 = 5), then a line
    // "indented" by the offset from the line before it.
    struct Case {
        // The first paragraph runs from 50 to 350. Its sixtieth, 5, lies between the offsets of 3
        // and 6 that the cases try.
        const char* name;
        float offset;
        uint32_t extra;
        bool firstParaOneLine;
        bool keeps;
    } cases[] = {
        {"an indent of 3 is none", 3, 0, false, false},
        {"an indent of 6 stands", 6, 0, false, true},
        {"a forced start stands", 3, LINE_FORCED_PARA, false, true},
        {"after a one-line paragraph", 3, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<AnalysisLine*> first {text("Lines of the first paragraph", 50, 700, 350, LINE_NEW_PARA)};
        if (!c.firstParaOneLine) {
            first.push_back(text("go on to the right edge", 50, 688, 350));
            first.push_back(text("and end here", 50, 676, 350));
        }
        float bottom = c.firstParaOneLine ? 688 : 664;
        AnalysisLine* F = text("Next one", 50 + c.offset, bottom, 0, LINE_NEW_PARA | LINE_INDENT | c.extra);
        galley({run(first), run({F})});
        dropFalseIndents(&page);
        // The two flags go together: a dropped indent also takes away the paragraph start it had
        // caused.
        EXPECT_EQ((F->flags & LINE_NEW_PARA) != 0, c.keeps);
        EXPECT_EQ((F->flags & LINE_INDENT) != 0, c.keeps);
    }
}

TEST_F(ParasTest, CentredIndentedParagraphsJoinOnce)
{
    // Three one-line paragraphs, each narrower on both sides than the one
    // before and centred on it: the second joins the first; the third moved
    // into the second's place and is not looked at again.
    AnalysisLine* a = text("A centred title over the rest", 100, 700, 400, LINE_NEW_PARA);
    // The lines span 100 to 400, 150 to 350 and 200 to 300, so each has its centre at 250.
    AnalysisLine* b = text("second line", 150, 688, 350, LINE_NEW_PARA | LINE_INDENT);
    AnalysisLine* c = text("third", 200, 676, 300, LINE_NEW_PARA | LINE_INDENT);
    GalleyItem* g = galleyOfLines({a, b, c});
    // Remembered before the join, because the record is gone afterwards. From then on it serves as
    // an address to compare and must not be read through.
    DItem* bRun = b->paraInfo;
    joinIndentedParas(&page);
    // Joining b to a moves c from index 2 to index 1. The pass has gone beyond that index by then,
    // so c keeps its start although it is centred too.
    EXPECT_EQ(parasOf(g), (Strings {"A|centred|title|over|the|rest / second|line", "third"}));
    EXPECT_FALSE(b->flags & (LINE_NEW_PARA | LINE_INDENT));
    EXPECT_EQ(b->paraInfo, a->paraInfo) << "the joined run's record is gone";
    for (DItem* r = page.paraInfos; r; r = r->next)
        EXPECT_NE(r, bRun);
    EXPECT_EQ(page.paraInfoCount, 2);
    EXPECT_TRUE(c->flags & LINE_NEW_PARA);

    // Lines offset on one side only, or centred within a character, stay apart.
    TearDown();
    SetUp();
    a = text("A heading line", 100, 700, 400, LINE_NEW_PARA);
    // Both edges move right by 20, so the line is as wide as the one above and inset on one side
    // only.
    b = text("shifted", 120, 688, 420, LINE_NEW_PARA | LINE_INDENT);
    AnalysisLine* d = text("almost", 101, 676, 399, LINE_NEW_PARA | LINE_INDENT);
    g = galleyOfLines({a, b, d});
    joinIndentedParas(&page);
    EXPECT_EQ(g->paraCount, 3);
}

TEST_F(ParasTest, RunInHeadingsJoinTheirParagraph)
{
    // The heading runs from 50 to 200. A join needs the whole paragraph, not just its first line,
    // to stand more than 5 to the right of it. The held break depends on the right edges: 300 -
    // 200 = 100 keeps the heading on its own line inside the joined paragraph, while 210 - 200 =
    // 10 lets the text run on.
    struct Case {
        const char* name;
        float indent; // of the whole paragraph
        float right; // of the paragraph; the heading ends at 200
        uint32_t extra;
        bool firstLineOnly; // the paragraph's other lines start under the heading
        bool joins;
        bool heldBreak;
    } cases[] = {
        {"indent 6, right edges 100 apart", 6, 300, 0, false, true, true},
        {"indent 6, right edges 10 apart", 6, 210, 0, false, true, false},
        {"indent 5 is not enough", 5, 300, 0, false, false, false},
        {"a list item stays", 6, 300, LINE_LIST_ITEM, false, false, false},
        {"a first-line indent under a heading", 20, 300, 0, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AnalysisLine* H = text("Heading", 50, 700, 200, LINE_NEW_PARA);
        AnalysisLine* P = text("Body text starts", 50 + c.indent, 686, c.right, LINE_NEW_PARA | LINE_INDENT | c.extra);
        // With firstLineOnly this line goes back to 50, under the heading, so the indent of 20
        // belongs to the first line alone.
        AnalysisLine* P2 = text("and goes on", c.firstLineOnly ? 50 : 50 + c.indent, 674, c.right - 5);
        GalleyItem* g = galley({run({H}), run({P, P2})});
        joinRunInHeadings(&page);
        EXPECT_EQ(g->paraCount, c.joins ? 1 : 2);
        if (c.joins) {
            // The join is made by linking the chains, so the heading's next line is now the
            // paragraph's first.
            EXPECT_EQ(H->next, P);
            EXPECT_FALSE(P->flags & (LINE_NEW_PARA | LINE_INDENT));
        }
        // Checked for the refused cases as well, where the pass must leave the flag unset.
        EXPECT_EQ((P->flags & LINE_HELD_BREAK) != 0, c.heldBreak);
    }
}

TEST_F(ParasTest, HeldLineBreaksFollowTheInputMap)
{
    InputMap* map = olkInputMapCreate();
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(olkInputMapSetPreserveLineBreaks(map, "Poem*", 1), 0);
    // The map is global and outlives the test, so the previous one is kept here and put back.
    // Between the two calls stand EXPECTs only; an ASSERT would return early and leave the test's
    // map installed.
    void* saved = ipGetFontEncodingMap();
    ipSetFontEncodingMap(map);
    AnalysisLine* a = text("Roses are red", 50, 700);
    // Changes fontName and leaves startFontName at Times. The flag lands on the following line,
    // since that is where the break before it is recorded.
    std::snprintf(a->fontName, sizeof a->fontName, "PoemSerif");
    AnalysisLine* b = text("violets are blue", 50, 688);
    AnalysisLine* c = text("and so on", 50, 676);
    run({a, b, c});
    markHeldLineBreaks(&page);
    EXPECT_TRUE(b->flags & LINE_HELD_BREAK) << "after a line in the poem font";
    EXPECT_FALSE(c->flags & LINE_HELD_BREAK);
    EXPECT_FALSE(a->flags & LINE_HELD_BREAK);
    // The old map goes back before this one is freed, so the global never points to freed memory.
    ipSetFontEncodingMap(saved);
    olkInputMapFree(map);
}

TEST_F(ParasTest, ListsBecomeParagraphs)
{
    doc.xFeatures = OLK_XFEATURE_LIST_BREAKS;
    // a, b and c each followed by a space, in one font and size.
    AnalysisLine* a = line({{"a ", 50, 58}, {"first", 62, 82}}, 700);
    // The letter's word carries its own trailing space, which is why the texts below read "b
    // |second".
    AnalysisLine* b = line({{"b ", 50, 58}, {"second", 62, 86}}, 688);
    AnalysisLine* c = line({{"c ", 50, 58}, {"third", 62, 82}}, 676);
    GalleyItem* g = galley({run({a, b, c})});
    // The pass sets flags and leaves the chain whole; splitParasAtStarts below does the cutting at
    // the flagged lines.
    markListParas(&page);
    EXPECT_TRUE(b->flags & LINE_NEW_PARA);
    EXPECT_TRUE(c->flags & LINE_NEW_PARA);
    splitParasAtStarts(&page);
    EXPECT_EQ(parasOf(g), (Strings {"a |first", "b |second", "c |third"}));
    EXPECT_EQ(a->paraInfo->firstLine, a);
    // A cut must also make a run record for the new part, or queries from b would still lead to
    // the run that starts at a.
    EXPECT_EQ(b->paraInfo->firstLine, b) << "each part has its run";
    EXPECT_EQ(c->paraInfo->firstLine, c);

    // A sequence in another start size is no list; a, c skips a letter.
    TearDown();
    SetUp();
    doc.xFeatures = OLK_XFEATURE_LIST_BREAKS;
    a = line({{"a ", 50, 58}, {"first", 62, 82}}, 700);
    b = line({{"c ", 50, 58}, {"second", 62, 86}}, 688);
    run({a, b});
    markListParas(&page);
    EXPECT_FALSE(b->flags & LINE_NEW_PARA);

    // A bullet item whose next line hangs on its text is an item; one whose
    // next line starts under the bullet is not (it is a run of its own).
    for (bool hanging : {true, false}) {
        TearDown();
        SetUp();
        doc.xFeatures = OLK_XFEATURE_LIST_BREAKS;
        // The bullet stands at 50 and the item's text at 70. A next line at 70.3 counts as hanging
        // on that text, so the comparison allows a small difference; one at 50 lies under the
        // bullet.
        AnalysisLine* item = line({{"o", 50, 54}, {"Item", 70, 86}, {"text", 90, 106}}, 700);
        // A bullet does not fit into the one-byte text of ParaWord, so "o" keeps its place until
        // both copies, the line's and the word's, are patched.
        item->text[0] = item->words[0]->text[0] = 0x2022;
        AnalysisLine* more = line({{"goes", hanging ? 70.3f : 50.0f, 86}, {"on", 90, 98}}, 688);
        run({item, more});
        markListParas(&page);
        EXPECT_EQ((item->flags & LINE_NEW_PARA) != 0, hanging) << (hanging ? "hanging" : "flush");
    }
}

TEST_F(ParasTest, ShortLinesAndGapsMarkParagraphs)
{
    // Step 2: the previous line ends short of the run's right edge (400);
    // the next line's first word (16 wide, 19.2 with its margin) fits there
    // or not. A word drawn in two pieces ("T" and "hen", kerned) is one word.
    struct Case {
        // The first word is 16 wide and needs 16 * 1.2 = 19.2, so room of 19 is too little and 20
        // is enough. Measured alone, the piece "T" would need just 4 * 1.2 = 4.8 and fit into 19;
        // the kerned case without room therefore fails if the pieces are not taken together.
        const char* name;
        float shortBy;
        std::vector<ParaWord> next;
        uint32_t flags;
    } cases[] = {
        {"capital", 100, {{"Then", 50, 66}, {"a", 70, 74}, {"new", 78, 400}}, LINE_NEW_PARA},
        {"lower case", 100, {{"then", 50, 66}, {"more", 70, 86}, {"of", 90, 400}}, LINE_HELD_BREAK},
        {"no room", 19, {{"Then", 50, 66}, {"a", 70, 74}, {"new", 78, 400}}, 0},
        {"a kerned word has no room", 19, {{"T", 50, 54}, {"hen", 54, 66}, {"new", 70, 400}}, 0},
        {"a kerned word with room", 20, {{"T", 50, 54}, {"hen", 54, 66}, {"new", 70, 400}}, LINE_NEW_PARA},
        {"a list marker", 100, {{"b)", 50, 58}, {"item", 62, 400}}, LINE_NEW_PARA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        doc.xFeatures = OLK_XFEATURE_LIST_BREAKS;
        AnalysisLine* a = text("A full line of text", 50, 700, 400, LINE_NEW_PARA);
        AnalysisLine* b = text("ends short.", 50, 688, 400 - c.shortBy);
        AnalysisLine* n = line(c.next, 676);
        // Reaches 400 like the first line, so the run's right edge does not hang on the line under
        // test.
        AnalysisLine* z = text("and the last line", 50, 664, 400);
        GalleyItem* g = galley({run({a, b, n, z})});
        markParaGaps(&page);
        EXPECT_EQ(n->flags & (LINE_NEW_PARA | LINE_HELD_BREAK), c.flags);
        // A paragraph start cuts the chain in two within the same call, while a held break leaves
        // the paragraph whole.
        EXPECT_EQ(g->paraCount, c.flags == LINE_NEW_PARA ? 2 : 1);
    }

    // Step 3: a short line (less than half the galley) ending a sentence
    // before a capital: held break inside a paragraph run, a start otherwise.
    for (bool runStarts : {true, false}) {
        TearDown();
        SetUp();
        body->sampleCount = 1;
        body->sampleSum = 350;
        AnalysisLine* a = text("A full line of text", 50, 700, 400, runStarts ? static_cast<uint32_t>(LINE_NEW_PARA) : 0u);
        // The line is 70 wide, against half of the galley's 350, which is 175.
        AnalysisLine* b = text("Short.", 50, 688, 120);
        // Its first word is too wide for the room the short line leaves.
        AnalysisLine* n = line({{"Next", 50, 300}}, 676);
        AnalysisLine* z = text("x", 50, 664, 400);
        galley({run({a, b, n, z})});
        markParaGaps(&page);
        EXPECT_EQ(n->flags & (LINE_NEW_PARA | LINE_HELD_BREAK),
            runStarts ? static_cast<uint32_t>(LINE_HELD_BREAK) : static_cast<uint32_t>(LINE_NEW_PARA))
            << (runStarts ? "run starts a paragraph" : "run continues one");
    }
}

TEST_F(ParasTest, SplitStopsAtFullGalleys)
{
    // 149 paragraphs: a start inside the last one is not cut.
    std::vector<DItem*> runs;
    // Makes 148 runs, and the two-line run below is the 149th, which fills the galley. The lines
    // are 2 apart, so the last of them stands at 406, still above "Last" at 400.
    for (int i = 0; i < GALLEY_MAX_PARAS - 1; i++)
        runs.push_back(run({text("Para", 50, 700 - 2.0f * static_cast<float>(i), 0, LINE_NEW_PARA)}));
    AnalysisLine* x = text("Last", 50, 400, 0, LINE_NEW_PARA);
    // Flagged as a start inside a run, which is what normally causes a cut.
    AnalysisLine* y = text("Inside", 50, 390, 0, LINE_NEW_PARA);
    runs.push_back(run({x, y}));
    GalleyItem* g = galley(runs);
    ASSERT_EQ(g->paraCount, GALLEY_MAX_PARAS);
    splitParasAtStarts(&page);
    EXPECT_EQ(g->paraCount, GALLEY_MAX_PARAS);
    EXPECT_EQ(x->next, y);

    // One fewer: the cut is made.
    TearDown();
    SetUp();
    runs.clear();
    // 147 runs and the two-line run make 148, so there is room for exactly one more paragraph.
    for (int i = 0; i < GALLEY_MAX_PARAS - 2; i++)
        runs.push_back(run({text("Para", 50, 700 - 2.0f * static_cast<float>(i), 0, LINE_NEW_PARA)}));
    x = text("Last", 50, 400, 0, LINE_NEW_PARA);
    y = text("Inside", 50, 390, 0, LINE_NEW_PARA);
    runs.push_back(run({x, y}));
    g = galley(runs);
    splitParasAtStarts(&page);
    EXPECT_EQ(g->paraCount, GALLEY_MAX_PARAS);
    EXPECT_EQ(x->next, nullptr);
    // The second half of the cut chain takes the last slot of the array.
    EXPECT_EQ(g->paras[GALLEY_MAX_PARAS - 1], y);
}

TEST_F(ParasTest, SpeechMarksStartParagraphs)
{
    struct Case {
        const char* name;
        std::u16string start;
        bool firstEnds;
        bool starts;
    } cases[] = {
        {"em dash after a sentence", u"\u2014", true, true},
        {"en dash after a sentence", u"\u2013", true, true},
        {"quotation mark", u"\u201C", true, true},
        {"two apostrophes", u"''", true, true},
        {"one apostrophe", u"'", true, false},
        {"quotation mark mid-sentence", u"\"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        AnalysisLine* a = text(c.firstEnds ? "She said so." : "She said", 50, 700);
        // The X holds the place for the mark. Only the line's text is patched below, while the
        // word record keeps its X, so the pass has to read the mark from the line.
        AnalysisLine* b = text("Xyes he said", 50, 688);
        b->text[0] = c.start[0];
        if (c.start.size() > 1) {
            // Moves the whole text up by one unit, leaving the first mark at index 1, and index 0
            // then takes the second. For two apostrophes "'yes" becomes "''yes"; memmove is needed
            // because the ranges overlap.
            std::memmove(b->text + 1, b->text, sizeof(IChar) * static_cast<size_t>(b->textLength));
            b->text[0] = c.start[1];
            b->textLength++;
        }
        run({a, b});
        markSpeechParas(&page);
        EXPECT_EQ((b->flags & LINE_NEW_PARA) != 0, c.starts);
    }
}

TEST_F(ParasTest, FootnoteLinesAreMarked)
{
    // A second Times entry at size 7, smaller than the body size of 10 set below, and noted as
    // used for superscripts.
    FontStat* small = addStat("Times", 7);
    small->superscriptUsed = 1;
    doc.stats->bodySize = 10;
    // Marker text ends with a zero unit, so the array holds "1" and its terminator.
    IChar mark[] = {'1', 0};
    ASSERT_EQ(addFootnote(&doc, mark), 1);
    AnalysisLine* text1 = text("Body text of the page.", 50, 700, 0, LINE_NEW_PARA);
    // Starts without a paragraph flag, in the middle of a run, so the LINE_NEW_PARA checked below
    // must come from the pass.
    AnalysisLine* note = text("1 The note itself", 50, 100);
    AnalysisLine* noteMore = text("goes on here.", 50, 90);
    AnalysisLine* unknown = text("7 Another note", 50, 80, 0, LINE_NEW_PARA);
    // Lowers the sizes on the lines and their words together. The quads keep their height of 10,
    // so the geometry does not show that the print is small.
    for (AnalysisLine* l : {note, noteMore, unknown}) {
        l->startFontSize = 7;
        l->fontSize = 7;
        for (int k = 0; k < l->wordCount; k++)
            l->words[k]->fontSize = 7;
    }
    galley({run({text1, note, noteMore}), run({unknown})});
    markFootnoteParas(&page);
    EXPECT_EQ(note->flags & (LINE_FOOTNOTE_PREFIX | LINE_NEW_PARA), LINE_FOOTNOTE_PREFIX | LINE_NEW_PARA);
    // The word holds 1 for the table's entry 0, so the stored number is one above the index.
    EXPECT_EQ(note->words[0]->footnote, 1);
    EXPECT_EQ(doc.stats->footnotes[0].uses, 1);
    EXPECT_FALSE(noteMore->flags & LINE_FOOTNOTE_PREFIX);
    EXPECT_FALSE(unknown->flags & LINE_FOOTNOTE_PREFIX) << "not in the marker table";
    EXPECT_FALSE(text1->flags & LINE_FOOTNOTE_PREFIX);
}

TEST_F(ParasTest, BusyLeadingIsWidenedOnce)
{
    // One galley of 15 one-line paragraphs started by a gap.
    auto build = [&](uint32_t flags) {
        std::vector<DItem*> runs;
        for (int i = 0; i < 15; i++)
            runs.push_back(run({text("Line", 50, 700 - 20.0f * static_cast<float>(i), 0, flags)}));
        return galley(runs);
    };
    SizeEntry& entry = doc.stats->sizes[doc.stats->sizeCount++];
    entry.size = 10;
    entry.leading = 1.2f;
    build(LINE_NEW_PARA | LINE_SPACING_BREAK);
    widenBusyLeading(&page);
    // The leading of 1.2 is doubled, and the page is marked for another scan, since its lines were
    // grouped with the old value.
    EXPECT_FLOAT_EQ(entry.leading, 2.4f);
    EXPECT_EQ(page.rescan, 1);
    // Items of a list are no gap paragraphs; a leading of 4 sizes stays.
    for (int variant = 0; variant < 2; variant++) {
        TearDown();
        SetUp();
        // A new entry has to be taken in each round, because TearDown freed the table that the
        // earlier reference pointed into.
        SizeEntry& e = doc.stats->sizes[doc.stats->sizeCount++];
        e.size = 10;
        e.leading = variant == 0 ? 1.2f : 4.0f;
        build(variant == 0 ? LINE_NEW_PARA | LINE_SPACING_BREAK | LINE_LIST_ITEM : LINE_NEW_PARA | LINE_SPACING_BREAK);
        widenBusyLeading(&page);
        EXPECT_FLOAT_EQ(e.leading, variant == 0 ? 1.2f : 4.0f);
        EXPECT_EQ(page.rescan, 0);
    }
}

// ---------------------------------------------------------------- queries

TEST_F(ParasTest, AlignmentCodes)
{
    // Edges are judged against a galley from 50 to 400. In the centred case the midpoints are (100
    // + 350) / 2, (150 + 300) / 2 and (120 + 330) / 2, each 225 like the galley's own. The ragged
    // left lines share their right edge, but that alone earns no code.
    struct Case {
        const char* name;
        std::vector<std::pair<float, float>> lines; // left, right of each line
        int code;
    } cases[] = {
        {"indented first, full middle, short last", {{70, 400}, {50, 400}, {50, 400}, {50, 200}}, PARA_ALIGN_JUSTIFIED},
        {"one line", {{50, 400}}, PARA_ALIGN_OTHER},
        {"a middle line ends short", {{70, 400}, {50, 300}, {50, 400}, {50, 200}}, PARA_ALIGN_OTHER},
        {"centred in the galley", {{100, 350}, {150, 300}, {120, 330}}, PARA_ALIGN_CENTRED},
        {"ragged left", {{100, 400}, {150, 400}, {50, 400}}, PARA_ALIGN_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<AnalysisLine*> ls;
        float bottom = 700;
        for (auto [left, right] : c.lines) {
            // One word covers the whole line, so its quad has exactly the edges of the case.
            ls.push_back(text("words", left, bottom, right));
            bottom -= 12;
        }
        // The galley is 50 to 400 wide.
        AnalysisLine* frame = text("frame", 50, 500, 400);
        // The frame line is a run of its own, so it widens the galley without becoming part of the
        // paragraph under test.
        GalleyItem* g = galley({run(ls), run({frame})});
        // Stops the case if the galley does not begin at 50, as the expected codes would then mean
        // nothing.
        ASSERT_FLOAT_EQ(g->rect.left, 50);
        EXPECT_EQ(getParaAlignment(ls[0]), c.code);
    }
}

TEST_F(ParasTest, SpacingGalleyAndRunQueries)
{
    AnalysisLine* a = text("one", 50, 700);
    AnalysisLine* b = text("two", 50, 688);
    AnalysisLine* c = text("three", 50, 674);
    AnalysisLine* d = text("up", 50, 690);
    DItem* r = run({a, b, c, d});
    int count = 0;
    // The steps are 700 - 688 = 12 and 688 - 674 = 14, with a mean of 13. The fourth line lies
    // higher than the third, at 690, and is left out.
    EXPECT_FLOAT_EQ(getLineSpacing(a, &count), 13);
    EXPECT_EQ(count, 2) << "the walk stops where a line rises";
    count = -1;
    // With no usable step the result is 0 and the count is not written, so the -1 set above must
    // still be there.
    EXPECT_FLOAT_EQ(getLineSpacing(c, &count), 0) << "the second line rises at once";
    EXPECT_EQ(count, -1);
    EXPECT_FLOAT_EQ(getLineSpacing(d, &count), 10) << "a single line gives its height";
    EXPECT_EQ(count, 1);

    AnalysisLine* e = text("other", 50, 600);
    DItem* r2 = run({e});
    GalleyItem* g = galley({r, r2});
    int para = -1;
    EXPECT_EQ(findLineGalley(c, &para), g);
    EXPECT_EQ(para, 0);
    EXPECT_EQ(findLineGalley(e, &para), g);
    EXPECT_EQ(para, 1);
    // The answer is the first line of the run, not its record, so for c it is a.
    EXPECT_EQ(findLineRun(&page, c), a);
    EXPECT_EQ(findLineRun(&page, e), e);
    AnalysisLine* loose = text("loose", 0, 0);
    EXPECT_EQ(findLineGalley(loose, &para), nullptr);
    EXPECT_EQ(findLineRun(&page, loose), nullptr);
    // The line is in no run record, so it can be found only as part of the open run. This also
    // hands it to TearDown, which frees the open run.
    page.runFirstLine = page.lineTail = loose;
    EXPECT_EQ(findLineRun(&page, loose), loose) << "the open run";
}

TEST_F(ParasTest, DeletingUnits)
{
    // Word and unit are counted from 0. The result counts the unit taken from the word and not the
    // breaks that go with it: deleting "g" shortens "ab|cdf|g" by two units and still returns 1.
    // An index past the word's 3 units or the line's 3 words changes nothing.
    struct Case {
        const char* name;
        int word, unit;
        std::string text;
        int words;
        int removed;
    } cases[] = {
        {"a unit inside a word", 1, 1, "ab|cf|g", 3, 1},
        {"a lone last word takes its separator", 2, 0, "ab|cdf", 2, 1},
        {"a lone first word takes the separator after it", 0, 0, "ab|cdf|g", 3, 1},
        {"outside the word", 1, 3, "ab|cdf|g", 3, 0},
        {"outside the line", 3, 0, "ab|cdf|g", 3, 0},
        {"a lone word after a gap mark", 2, 0, "ab|cdf", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnalysisLine* l = line({{"ab", 0, 8}, {"cdf", 12, 24}, {"g", 28, 32}}, 700);
        // The setup is chosen by words in the case's name, so renaming a case can change what it
        // tests.
        if (std::string(c.name).find("first") != std::string::npos) {
            // A one-unit first word.
            std::free(l);
            // Deleting "x" must also take the break after it, or the line would begin with a
            // separator. What remains reads like the usual line.
            l = line({{"x", 0, 4}, {"ab", 8, 16}, {"cdf", 20, 32}, {"g", 36, 40}}, 700);
        }
        if (std::string(c.name).find("gap mark") != std::string::npos) {
            // "g" follows its separator and a gap mark.
            std::memmove(l->text + 8, l->text + 7, sizeof(IChar) * 2);
            l->text[7] = LINE_GAP;
            l->textLength++;
        }
        int removed = deleteLineUnit(l, c.word, c.unit);
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(textOf(l), c.text);
        EXPECT_EQ(l->wordCount, c.words);
        if (std::string(c.name).find("first") != std::string::npos) {
            EXPECT_EQ(l->words[0]->text[0], 'a');
            // "ab" stood 8 to the right of "x". Offsets count from the first word, so they have to
            // be worked out anew once that word is gone.
            EXPECT_EQ(l->xOffsets[0], 0);
        }
        // These lines never reach the page, so TearDown would not find them. Their words stay
        // registered and are freed there.
        std::free(l);
    }
}

TEST_F(ParasTest, NullNozzleWritesNothing)
{
    OLKNozzle* nozzle = createNullNozzle();
    ASSERT_NE(nozzle, nullptr);
    EXPECT_EQ(nozzle->kind, OLK_NOZZLE_NULL);
    EXPECT_EQ(nozzle->open, 1);
    // A write reports the full length of its text, 9 units here, as if it had been taken, while
    // count below stays 0. Callers that check the result thus see no failure.
    EXPECT_EQ(olkNozzleWrite(nozzle, u"some text"), 9);
    EXPECT_EQ(olkNozzleWriteC(nozzle, ""), 0);
    EXPECT_EQ(nozzle->writeUnit(nozzle, u'x'), 1);
    EXPECT_EQ(nozzle->count, 0);
    size_t n = 5;
    EXPECT_EQ(olkMemNozzleGetText(nozzle, &n), nullptr) << "no memory nozzle";
    olkNozzleClose(nozzle); // frees it (the sanitizer checks)
}

} // namespace

// ---------------------------------------------------------------- whole pages

// Pages written object by object, analysed with the gap split installed.
class ParasPage : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
        // Hooks are set without naming an engine or a page, so they would act on later tests too
        // unless TearDown takes them out again.
        setAnalysisHook(HOOK_SPLIT_GAPPY_LINE, splitGappyLine);
        setAnalysisHook(HOOK_MARK_SPEECH_PARAS, markSpeechParas);
    }
    void TearDown() override
    {
        setAnalysisHook(HOOK_SPLIT_GAPPY_LINE, nullptr);
        setAnalysisHook(HOOK_MARK_SPEECH_PARAS, nullptr);
        // Released from the inside out: the page, then its document, then the engine both were
        // made with. In the first round of a loop nothing has been loaded yet, and page and od are
        // still null here.
        olkPageFree(page);
        olkDocRelease(od);
        runwayFree(engine);
        OpenTest::TearDown();
        // The cases of one test start afresh.
        docs.clear();
        // SetUp creates the engine but leaves page and od alone. Without these resets, the next
        // TearDown would free the same objects a second time.
        page = nullptr;
        od = nullptr;
        engine = nullptr;
    }
    // A page of the content with Helvetica as F1; a structure tree of two
    // "P" elements (marked content 0 and 1) when tagged.
    void load(const std::string& content, bool tagged, uint32_t features)
    {
        opentest::PdfFile pdf;
        // The structure tree and the Marked entry are added together, so an untagged page has no
        // structure at all.
        pdf.object(1, std::string("<< /Type /Catalog /Pages 3 0 R")
                + (tagged ? " /StructTreeRoot 10 0 R /MarkInfo << /Marked true >>" : "") + " >>");
        pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
        // StructParents 0 is the key under which the parent tree in object 20 lists this page's
        // elements. It is written for untagged pages as well, where no tree exists to look it up
        // in.
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /StructParents 0 "
                      "/Resources << /Font << /F1 6 0 R >> >> >>");
        pdf.stream(5, "", content);
        // WinAnsi encoding is what makes byte 0x97 an em dash in the dialogue test.
        pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
        if (tagged) {
            pdf.object(10, "<< /Type /StructTreeRoot /K [11 0 R 12 0 R] /ParentTree 20 0 R >>");
            pdf.object(11, "<< /Type /StructElem /S /P /P 10 0 R /Pg 4 0 R /K 0 >>");
            pdf.object(12, "<< /Type /StructElem /S /P /P 10 0 R /Pg 4 0 R /K 1 >>");
            // The position in the inner array is the marked content number: 0 leads to object 11
            // and 1 to object 12.
            pdf.object(20, "<< /Nums [0 [11 0 R 12 0 R]] >>");
        }
        IPDoc* doc = open(pdf.build());
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        od = olkDocCreateFromIPDoc(engine, doc, features);
        ASSERT_NE(od, nullptr) << olkGetErrorMessage();
        page = olkDocGetPage(od, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    }
    // Every line of the analysed page, galley by galley.
    Strings lines()
    {
        Strings out;
        GalleyInfo* gi = page->galleyInfo;
        // Follows galleys, then paragraphs, then next links. A page without galley information
        // gives an empty list.
        for (int g = 0; gi && g < gi->galleyCount; g++)
            for (int p = 0; p < gi->galleys[g]->paraCount; p++)
                for (const AnalysisLine* l = gi->galleys[g]->paras[p]; l; l = l->next) {
                    std::string s;
                    // Word breaks and gap marks are left out, so two words kept on one line read
                    // "NameValue", while a split gives two entries.
                    for (int i = 0; i < l->textLength; i++)
                        if (l->text[i] != LINE_WORD_BREAK && l->text[i] != LINE_GAP)
                            s += static_cast<char>(l->text[i]);
                    out.push_back(s);
                }
        return out;
    }

    Runway* engine = nullptr;
    OLKDoc* od = nullptr;
    OLKPage* page = nullptr;
};

std::string showText(float x, float y, const std::string& word)
{
    // Each word gets its own BT and ET pair, which resets the text position, so x and y are page
    // coordinates and not offsets from the word before.
    return "BT /F1 14 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + word + ") Tj ET\n";
}

TEST_F(ParasPage, AGapOver72SplitsUnlessOneTaggedParagraphHoldsBoth)
{
    // "Name" ends near 109; "Value" starts 81 further on (within the line
    // builder's reach of 6 sizes, over the split's 72).
    const std::string both = showText(72, 700, "Name") + showText(190, 700, "Value");
    // The gap of 81 lies between the split's 72 and the line builder's 6 * 14 = 84, so the words
    // first land on one line and it is the split that parts them. Within one P element they stay
    // together despite the gap; two elements part them as on an untagged page.
    struct Case {
        const char* name;
        std::string content;
        bool tagged;
        uint32_t features;
        Strings lines;
    } cases[] = {
        {"untagged", both, false, OLK_FEATURE_SPLIT_LINES, {"Name", "Value"}},
        {"without Split Lines", both, false, 0, {"NameValue"}},
        {"one P element", "/P << /MCID 0 >> BDC\n" + both + "EMC\n", true, OLK_FEATURE_SPLIT_LINES, {"NameValue"}},
        {"two P elements",
            "/P << /MCID 0 >> BDC\n" + showText(72, 700, "Name") + "EMC\n/P << /MCID 1 >> BDC\n"
                + showText(190, 700, "Value") + "EMC\n",
            true, OLK_FEATURE_SPLIT_LINES, {"Name", "Value"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // The case's features are added to the defaults, so the case with 0 works because the
        // defaults do not include Split Lines.
        load(c.content, c.tagged, olkDocDefaultFeatures() | c.features);
        ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
        EXPECT_EQ(lines(), c.lines);
    }
}

TEST_F(ParasPage, DialogueDashesStartParagraphsWithSpeechmarkRecognition)
{
    // A sentence, then a line opening with an em dash (WinAnsi 0x97) under it.
    const std::string content = showText(72, 700, "She said so.") + showText(72, 684, "\x97Yes, he did");
    for (bool speech : {true, false}) {
        SCOPED_TRACE(speech ? "with Speechmark Recognition" : "without");
        TearDown();
        SetUp();
        uint32_t features = olkDocDefaultFeatures() | OLK_FEATURE_SPEECHMARKS;
        // The feature is set or cleared outright, so neither round depends on what the defaults
        // contain.
        load(content, false, speech ? features : features & ~static_cast<uint32_t>(OLK_FEATURE_SPEECHMARKS));
        ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
        ASSERT_EQ(lines().size(), 2u);
        // The dash line is still reached through next, in the same paragraph chain as the sentence
        // before it, so the flag alone tells the two rounds apart.
        const AnalysisLine* dash = page->galleyInfo->galleys[0]->paras[0]->next;
        ASSERT_NE(dash, nullptr) << "one run holds both lines";
        EXPECT_EQ((dash->flags & LINE_NEW_PARA) != 0, speech);
    }
}
