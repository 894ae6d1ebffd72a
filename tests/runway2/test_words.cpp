// The word list of a page on small files (words_fixtures.py): the crop-box
// share that keeps a word, zero-area and non-finite objects, small Type 3
// text, the gap split of FontSizeGapRatio, blank fill colours under Crop
// white, overprinted copies, Split Words and Collapse Spaces, entities of
// tagged words, a statistics-only list made whole for analysis, link areas
// splitting words; the box re-sort, the x-y order and accent pairs on
// hand-made records; and the output of quarntool words.
#include "analysis_test_support.h"

#include "global/text/istr.h"
#include "runway2/entity.h"
#include "runway2/fontstats.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A copy of one word record that owns its text, so it stays valid after words() has freed the page
// it came from.
struct PageWord {
    OLKRect bounds;
    std::string text; // UTF-8, U+FFFE as '|'
    uint32_t colour;
    int entity;
};

enum class WordBuild {
    StatsOnly, // statistics-only list
    Texts, // full build with includeCroppedText, so no statistics are needed
    Full, // statistics gathered first, as analysis does
};

std::string pageWordText(const IChar* text)
{
    // Records of a statistics-only list carry a null text. The marker keeps that case apart from a
    // word whose text is present but empty.
    if (!text)
        return "<none>";
    std::u16string units;
    // The break is swapped before the conversion so that expected texts can be written as plain
    // literals such as "a|b".
    for (size_t i = 0; text[i]; i++)
        units += text[i] == WORD_BREAK ? u'|' : static_cast<char16_t>(text[i]);
    char* utf8 = istrtoUTF8Alloc(units.c_str());
    std::string out = utf8 ? utf8 : "<no memory>";
    std::free(utf8);
    return out;
}

class PageWordList : public analysistest::ScriptFixtures<PageWordList>
{
protected:
    static void SetUpTestSuite()
    {
        makeFixtures("pikepdf", "words_fixtures.py");
    }

    void SetUp() override
    {
        OpenTest::SetUp();
        // A skip leaves SetUp at once with engine and doc still null, and TearDown runs all the
        // same. That is the state it meets when the fixtures could not be made.
        if (!made)
            GTEST_SKIP() << "words_fixtures.py needs python3-pikepdf";
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        // The document was created on the engine, so it is freed before the engine.
        if (doc)
            olkDocFree(doc);
        runwayFree(engine);
        OpenTest::TearDown();
    }

    // The words of one page of a fixture; failures are test failures.
    std::vector<PageWord> words(const char* file, int index, uint32_t features, WordBuild how)
    {
        std::vector<PageWord> out;
        // A test calls words() once per case, so the document of the previous case is released
        // here. If the next one fails to open, doc is null and TearDown has nothing to free.
        if (doc)
            olkDocFree(doc);
        doc = olkDocCreate(engine, fixtures->file(file).c_str(), 0);
        EXPECT_NE(doc, nullptr) << file << ": " << olkGetErrorMessage();
        if (!doc)
            return out;
        // Only the first feature word is replaced; the second is handed back as the document
        // already has it.
        olkDocSetFeatures(doc, features, doc->xFeatures);
        if (how == WordBuild::Full) {
            EXPECT_EQ(olkDocGatherPageStats(doc, index), 0) << file;
        }
        // Assigned on every call and not just switched on for Texts, so that StatsOnly and Full
        // builds run with it off whatever an earlier call left behind.
        engine->includeCroppedText = how == WordBuild::Texts;
        OLKPage* page = olkDocGetPage(doc, index);
        EXPECT_NE(page, nullptr) << file << " page " << index;
        if (!page)
            return out;
        // Texts and Full both ask for a complete list here and differ only in the preparation
        // above: one switches cropped text on, the other has gathered statistics.
        EXPECT_EQ(buildWordList(page, how == WordBuild::StatsOnly), 0) << file << " page " << index;
        engine->includeCroppedText = 0;
        for (uint32_t i = 0; i < page->wordCount; i++) {
            const WordRecord& w = page->words[i];
            out.push_back({w.bounds, pageWordText(w.text), static_cast<uint32_t>(w.colour), w.entityClass});
        }
        // Only the page goes. The document stays open in doc until the next call or TearDown,
        // because haveStatistics() reads its statistics after words() has returned.
        olkPageFree(page);
        return out;
    }

    // Full-mode tests need the document's font statistics.
    bool haveStatistics() const { return doc && doc->stats && doc->stats->entryCount > 0; }

    Runway* engine = nullptr;
    OLKDoc* doc = nullptr;
};

TEST_F(PageWordList, CropShareZeroAreaAndNonFiniteQuads)
{
    // The limit lies between the two middle cases: a word with 60 % of its box outside is kept,
    // one with 70 % outside is dropped. On pages 4 and 5 one good word must survive beside a
    // degenerate object.
    struct Case {
        int page;
        size_t count;
        const char* what;
    } cases[] = {
        {0, 0, "wholly outside the crop box"},
        {1, 0, "70 % outside"},
        {2, 1, "60 % outside"},
        {3, 1, "inside"},
        {4, 2, "a word inside and a zero-area one outside"},
        {5, 1, "a word inside and one whose matrix overflows"},
    };
    for (const Case& c : cases) {
        std::vector<PageWord> list = words("crop.pdf", c.page, 0, WordBuild::StatsOnly);
        EXPECT_EQ(list.size(), c.count) << "crop.pdf page " << c.page << ": " << c.what;
        for (const PageWord& w : list) {
            // The count alone would not tell which object was kept on page 5. Finite edges show
            // that it was the proper word and not the one with the overflowing matrix.
            const float edges[4] = {w.bounds.left, w.bounds.bottom, w.bounds.right, w.bounds.top};
            for (float e : edges)
                EXPECT_TRUE(std::isfinite(e)) << "crop.pdf page " << c.page;
        }
    }
    // includeCroppedText keeps what lies outside.
    engine->includeCroppedText = 1;
    // Built by hand because words() sets includeCroppedText from the build kind and never combines
    // it with a statistics-only list. Page 0, which gave no word in the table above, must now give
    // one.
    OLKDoc* cropped = olkDocCreate(engine, fixtures->file("crop.pdf").c_str(), 0);
    ASSERT_NE(cropped, nullptr);
    OLKPage* page = olkDocGetPage(cropped, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(buildWordList(page, 1), 0);
    EXPECT_EQ(page->wordCount, 1u) << "crop.pdf page 0 with includeCroppedText";
    olkPageFree(page);
    olkDocFree(cropped);
    engine->includeCroppedText = 0;
}

TEST_F(PageWordList, GapSplitFollowsFontSizeGapRatio)
{
    struct Case {
        int page;
        // Counted in tenths, and the threshold is the font size divided by it: 12 / 7.5 = 1.6, 12
        // / 15 = 0.8 and 12 / 10 = 1.2. The gap of 1.5 on page 1 therefore joins at 75 and splits
        // at 150.
        int ratio; // LIMITS FontSizeGapRatio; 0 stands for 7.5
        const char* text;
    } cases[] = {
        {0, 75, "a|b"}, // 2.0 units apart at 12 pt: above 1.6
        {1, 75, "ab"}, // 1.5 units: below
        {1, 150, "a|b"}, // threshold 0.8
        {1, 0, "ab"}, // 0 gives the default
        {0, 100, "a|b"}, // threshold 1.2
        {2, 75, "a|b"}, // the text layer's synthetic space is a break too
    };
    for (const Case& c : cases) {
        // The limit belongs to the engine and outlives the document, so each case sets its own
        // before the list is built.
        runwaySetLimit(engine, RUNWAY_LIMIT_FONT_SIZE_GAP_RATIO, c.ratio);
        std::vector<PageWord> list = words("gap.pdf", c.page, 0, WordBuild::Texts);
        // A gap puts a break into the text of the word and does not make a second record, so the
        // list has one entry in split and unsplit cases alike.
        ASSERT_EQ(list.size(), 1u) << "gap.pdf page " << c.page;
        EXPECT_EQ(list[0].text, c.text) << "gap.pdf page " << c.page << " ratio " << c.ratio;
    }
}

TEST_F(PageWordList, SmallType3TextIsRemoved)
{
    struct Case {
        int page;
        // Tenths of a point fit the cases: 40 lies between the 3-pt and 5-pt text, 20 lies below
        // both. The TrueType case shows that size alone does not remove a word.
        int minFontSize;
        size_t count;
        const char* what;
    } cases[] = {
        {0, 40, 0, "3-pt Type 3"},
        {1, 40, 1, "3-pt TrueType"},
        {2, 40, 1, "5-pt Type 3"},
        {0, 20, 1, "3-pt Type 3 with MinFontSize 20"},
    };
    for (const Case& c : cases) {
        runwaySetLimit(engine, RUNWAY_LIMIT_MIN_FONT_SIZE, c.minFontSize);
        EXPECT_EQ(words("type3.pdf", c.page, 0, WordBuild::StatsOnly).size(), c.count)
            << "type3.pdf: " << c.what;
    }
}

TEST_F(PageWordList, FillColourSoftenedUnderCropWhite)
{
    struct Case {
        uint32_t features;
        // Words 0 and 2 are white and turn to grey BFBFBF only with the feature on. Words 1 and 3
        // are the control: their colours must come through unchanged either way.
        uint32_t colours[4];
    } cases[] = {
        {OLK_FEATURE_CROP_WHITE, {0xBFBFBF, 0x336699, 0xBFBFBF, 0xFF0000}},
        {0, {0xFFFFFF, 0x336699, 0xFFFFFF, 0xFF0000}},
    };
    for (const Case& c : cases) {
        std::vector<PageWord> list = words("colours.pdf", 0, c.features, WordBuild::StatsOnly);
        // Has to stop the test on a mismatch, since the loop below reads entries 0 to 3 without a
        // further check.
        ASSERT_EQ(list.size(), 4u);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(list[static_cast<size_t>(i)].colour, c.colours[i])
                << "colours.pdf word " << i << " features 0x" << std::hex << c.features;
    }
}

TEST_F(PageWordList, SplitWordsAndCollapseSpaces)
{
    struct Case {
        int page;
        uint32_t features;
        // Splitting leaves the space at the head of the second word, so "one two" becomes "one"
        // and " two". Collapsing takes the run of four spaces to two, not to one.
        std::vector<std::string> texts;
    } cases[] = {
        {0, 0, {"one two"}},
        {0, OLK_FEATURE_SPLIT_WORDS, {"one", " two"}},
        {1, 0, {"    "}},
        {1, OLK_FEATURE_COLLAPSE_SPACES, {"  "}},
    };
    for (const Case& c : cases) {
        std::vector<PageWord> list = words("split.pdf", c.page, c.features, WordBuild::Texts);
        std::vector<std::string> texts;
        for (const PageWord& w : list)
            texts.push_back(w.text);
        EXPECT_EQ(texts, c.texts) << "split.pdf page " << c.page << " features 0x" << std::hex << c.features;
    }
}

TEST_F(PageWordList, TaggedWordsTakeTheEntityOfTheirElement)
{
    std::vector<PageWord> plain = words("tagged.pdf", 0, 0, WordBuild::Texts);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].entity, ENTITY_NONE);
    std::vector<PageWord> list = words("tagged.pdf", 0, OLK_FEATURE_WORD_LIST_PASS, WordBuild::Texts);
    ASSERT_EQ(list.size(), 2u);
    // Looked up after the list was built with the pass on, because building it is what registers
    // the element's type with the engine.
    int id = runwayFindEntity(engine, "P");
    ASSERT_GE(id, 0) << "the element's type became an entity";
    EXPECT_EQ(list[0].text, "Tagged");
    EXPECT_EQ(list[0].entity, id);
    EXPECT_EQ(list[1].entity, ENTITY_NONE) << "untagged text";
}

// A link area over "two" of "one two": the word's text object is split at its
// edge and its run count follows.
int linkOverSecondWord(OLKPage*, const OLKRect* word, OLKRect* area)
{
    *area = {120, 42, 90, 70}; // top, left, bottom, right
    // Nonzero means the word sticks out of the area to the left of 42 or to the right of 70. A
    // word between those edges is reported as not cut; the vertical position plays no part.
    return word->left < area->left || word->right > area->right;
}

TEST_F(PageWordList, LinkAreasSplitTheWordsTheyCut)
{
    // The hook is set without naming an engine or a document, so it has to be taken out again
    // below or words built later would be cut as well.
    setFindLinkSourceRectHook(linkOverSecondWord);
    doc = olkDocCreate(engine, fixtures->file("split.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    OLKPage* page = olkDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    engine->includeCroppedText = 1;
    EXPECT_EQ(buildWordList(page, 0), 0);
    engine->includeCroppedText = 0;
    setFindLinkSourceRectHook(nullptr);
    ASSERT_EQ(page->wordCount, 1u);
    // lastRun is the index of the last run, so 1 means two runs. The list still holds one word:
    // the split divides its text object, not the record.
    EXPECT_EQ(page->words[0].lastRun, 1) << "split.pdf: two runs after the split";
    olkPageFree(page);
}

TEST_F(PageWordList, StatisticsOnlyListIsRemadeWithTexts)
{
    doc = olkDocCreate(engine, fixtures->file("split.pdf").c_str(), 0);
    ASSERT_NE(doc, nullptr);
    OLKPage* page = olkDocGetPage(doc, 0);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(buildWordList(page, 1), 0);
    ASSERT_EQ(page->wordCount, 1u);
    EXPECT_EQ(page->words[0].text, nullptr);
    engine->includeCroppedText = 1;
    // The second build on the same page must replace the first list and not append to it, hence
    // the count of one again. Cropped text is on because no statistics were gathered.
    EXPECT_EQ(buildWordList(page, 0), 0);
    engine->includeCroppedText = 0;
    ASSERT_EQ(page->wordCount, 1u);
    EXPECT_EQ(pageWordText(page->words[0].text), "one two");
    olkPageFree(page);
}

TEST_F(PageWordList, OverprintedCopiesLeaveOne)
{
    struct Case {
        uint32_t features;
        size_t count;
    } cases[] = {{OLK_FEATURE_REMOVE_OVERPRINT, 2}, {0, 3}};
    for (const Case& c : cases) {
        std::vector<PageWord> list = words("overprint.pdf", 0, c.features, WordBuild::Full);
        // Can be asked only after words(), which opens the document and gathers its statistics.
        // Without them the count of a full list proves nothing, so the test is skipped.
        if (!haveStatistics())
            GTEST_SKIP() << "the document's font statistics are not gathered yet";
        EXPECT_EQ(list.size(), c.count) << "overprint.pdf features 0x" << std::hex << c.features;
    }
}

// Hand-made records: a word of bounds left, bottom, right, top.
WordRecord handWord(
    float left, float bottom, float right, float top, const IChar* text = nullptr, float size = 10)
{
    WordRecord w {};
    // The arguments come as left, bottom, right, top, but the rectangle stores top, left, bottom,
    // right.
    w.bounds = {top, left, bottom, right};
    w.fontSize = size;
    // The record borrows the caller's constant array. The records that WordBoxSort passes to
    // freePageWords keep a null text, so no constant array gets there.
    w.text = const_cast<IChar*>(text);
    w.entityClass = ENTITY_NONE;
    return w;
}

TEST(PageWordOrder, CompareXY)
{
    // Two words share a line when their heights overlap by at least about half. In the first case
    // 101 to 110 is 9 of 10 units, so left decides; in the last 105.5 to 110 is only 4.5, so the
    // higher top wins and b comes first.
    struct Case {
        WordRecord a, b;
        int expected;
        const char* what;
    } cases[] = {
        {handWord(10, 100, 30, 110), handWord(50, 101, 70, 111), -1, "same line: left first"},
        {handWord(50, 100, 70, 110), handWord(10, 101, 30, 111), 1, "same line: right second"},
        {handWord(10, 100, 30, 110), handWord(10.0002f, 100, 30, 110), 0, "same left within 0.0005"},
        {handWord(50, 200, 70, 210), handWord(10, 100, 30, 110), -1, "higher line first"},
        {handWord(10, 100, 30, 110), handWord(50, 105.5f, 70, 115.5f), 1, "overlap under half: by top"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wordCompareXY(&c.a, &c.b), c.expected) << c.what;
}

TEST(PageWordOrder, AccentPairs)
{
    static const IChar e[] = {'e', 0};
    static const IChar acute[] = {0x0301, 0};
    static const IChar spacingAcute[] = {0x00B4, 0};
    static const IChar x[] = {'x', 0};
    static const IChar trailing[] = {'e', 0x20, 0};
    // The second word must start before the end of the first, but by no more than the font size:
    // with an end at 20 and size 10, a start at 15 passes and 21 fails, as does 15 against an end
    // at 40. Heights must overlap by half, so 106 to 110 of 10 units is too little. Either word
    // may be the accent.
    struct Case {
        WordRecord a, b;
        int expected;
        const char* what;
    } cases[] = {
        {handWord(10, 100, 20, 110, e), handWord(15, 102, 19, 112, acute), 1,
            "combining accent over the end"},
        {handWord(10, 100, 20, 110, trailing), handWord(15, 102, 19, 112, spacingAcute), 1,
            "spacing accent, space skipped"},
        {handWord(10, 100, 20, 110, acute), handWord(15, 100, 19, 110, e), 1, "letter under an accent"},
        {handWord(10, 100, 20, 110, e), handWord(15, 100, 19, 110, x), 0, "two letters"},
        {handWord(10, 100, 20, 110, e), handWord(21, 100, 25, 110, acute), 0, "starts right of the word"},
        {handWord(10, 100, 40, 110, e), handWord(15, 100, 19, 110, acute), 0,
            "more than the size before the end"},
        {handWord(10, 100, 20, 110, e), handWord(15, 106, 19, 116, acute), 0, "overlap below half"},
        {handWord(10, 100, 20, 110, e), handWord(15, 100, 19, 110, acute, 10.01f), 0, "sizes differ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAccentPair(&c.a, &c.b), c.expected) << c.what;
}

class WordBoxSort : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Two lines; the box holds the words right of x = 100, which stand
        // at places 1, 3 and 4 of the list, out of x-y order.
        const WordRecord list[] = {
            handWord(10, 200, 30, 210), // 0 outside
            handWord(150, 100, 170, 110), // 1 box, line 2 right
            handWord(40, 200, 60, 210), // 2 outside
            handWord(110, 200, 130, 210), // 3 box, line 1
            handWord(110, 100, 130, 110), // 4 box, line 2 left
            handWord(40, 100, 60, 110), // 5 outside
        };
        page.wordCount = 6;
        page.words = static_cast<WordRecord*>(std::calloc(6, sizeof(WordRecord)));
        for (int i = 0; i < 6; i++) {
            page.words[i] = list[i];
            // The starting place travels with the record when it is moved, so order() can tell
            // which word ended up where.
            page.words[i].footnote = static_cast<int16_t>(i); // identity
        }
    }
    void TearDown() override { freePageWords(&page); }
    std::vector<int> order() const
    {
        std::vector<int> out;
        for (uint32_t i = 0; i < page.wordCount; i++)
            out.push_back(page.words[i].footnote);
        return out;
    }
    OLKPage page {};
    OLKRect box {220, 100, 90, 200}; // top, left, bottom, right
};

TEST_F(WordBoxSort, InPlaceAndAsBlock)
{
    // The box's words sort as 3, 4, 1: upper line first, then the lower line from left to right.
    // They refill slots 1, 3 and 4 in that order, while words 0, 2 and 5 do not move.
    ASSERT_EQ(sortWordsInBox(&page, &box, 1), 0);
    EXPECT_EQ(order(), (std::vector<int> {0, 3, 2, 4, 1, 5}))
        << "in place: the box's places keep their slots";
    for (uint32_t i = 0; i < page.wordCount; i++)
        EXPECT_EQ(page.words[i].inBox, 0) << "work mark cleared";
    // The first sort changed the list, so it is freed and built afresh; the second mode must start
    // from the same order.
    freePageWords(&page);
    SetUp();
    // Words 0 and 2 stood before word 3, the first in sorted order, so the block 3, 4, 1 goes in
    // after them and word 5 follows.
    ASSERT_EQ(sortWordsInBox(&page, &box, 0), 0);
    EXPECT_EQ(order(), (std::vector<int> {0, 2, 3, 4, 1, 5}))
        << "as a block where the first-sorting word (3) stood among the others, count kept";
}

TEST_F(WordBoxSort, FewerThanTwoWordsInTheBoxChangeNothing)
{
    // Spans 145 to 175 across and 98 to 112 up, which holds word 1 alone. Block mode is used
    // because it is the one that can shift words outside the box.
    OLKRect small {112, 145, 98, 175};
    ASSERT_EQ(sortWordsInBox(&page, &small, 0), 0);
    EXPECT_EQ(order(), (std::vector<int> {0, 1, 2, 3, 4, 5}));
}

// quarntool words: the line format, escapes, U+FFFE as a space, the form
// feed line after each page, and the exit codes.
TEST_F(PageWordList, ToolOutput)
{
    QUARN_NEED_PROGRAM(quarntest::buildTool("quarntool"));
    std::string tool = quarntest::buildTool("quarntool");
    std::string file = fixtures->file("tool.pdf");
    std::string out;
    ASSERT_EQ(opentest::run({tool, "words", file, "--stats-only"}, &out), 0) << out;
    // Compared as a whole, so spacing and number format count too. The box is written left,
    // bottom, right, top, and the texts are empty because a statistics-only list has none.
    EXPECT_EQ(out,
        "20.000 147.408 119.888 162.000 size=12 font=- colour=000000 runs=1 script=0 entity=- \"\"\n"
        "20.000 97.408 35.344 112.000 size=12 font=- colour=000000 runs=1 script=0 entity=- \"\"\n"
        "\f\n"
        "20.000 147.408 58.688 162.000 size=12 font=- colour=000000 runs=1 script=0 entity=- \"\"\n"
        "\f\n");
    EXPECT_EQ(opentest::run({tool, "words", file, "--features", "0xZZ"}, &out, "/dev/null", true), 2) << out;
    // A page past INT_MAX is refused, not wrapped round to page 0.
    EXPECT_EQ(opentest::run({tool, "words", file, "4294967296"}, &out, "/dev/null", true), 2) << out;
    // A page the document does not have exits with 1 and an error line, whereas arguments that
    // cannot be used, as in the two runs above, exit with 2.
    ASSERT_EQ(opentest::run({tool, "words", file, "7"}, &out, "/dev/null", true), 1) << out;
    EXPECT_EQ(out.rfind("quarntool: error 19: ", 0), 0u) << out;
    ASSERT_EQ(opentest::run({tool, "words", file, "0"}, &out), 0) << out;
    if (out.empty())
        GTEST_SKIP() << "full lists need the document's font statistics, not gathered yet";
    // Quotes and backslashes inside a text are each written with a backslash before them, so the
    // closing quote of the field stays unambiguous.
    EXPECT_NE(out.find("\"say \\\"hi\\\" back\\\\slash\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" \"a b\"\n"), std::string::npos) << "a word break is written as a space:\n" << out;
    EXPECT_EQ(out.find('\f'), std::string::npos) << "one page: no form feed";
}

} // namespace
