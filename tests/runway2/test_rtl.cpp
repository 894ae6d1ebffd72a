// Right-to-left words: the mirror pairs, Latin dominance, the right-to-left
// form of word texts (the Hebrew word with a number in parentheses), the
// re-ordered word list of a hand-made page (hidden paragraphs and words on
// no line dropped, "WordProgression not set", a word list that would
// overflow), Latin runs put back in their line, and a page analysed in three
// right-to-left rounds that reads as it does left to right, its QuadSpace
// mirrored and put back.
#include "test_open_support.h"

#include "ipdoc.h"
#include "runway2/analyse.h"
#include "runway2/ditem.h"
#include "runway2/galleys.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/rtl.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads up to the first zero unit and takes a null pointer as empty text, so a word without text
// compares as "" instead of crashing the test.
std::u16string rtlUnits(const IChar* text)
{
    std::u16string out;
    for (const IChar* t = text; t && *t; t++)
        out += static_cast<char16_t>(*t);
    return out;
}

// Five Hebrew letters: alef, bet, gimel, dalet, he.
const std::u16string kHebrew = u"\u05D0\u05D1\u05D2\u05D3\u05D4";

TEST(RightToLeftText, MirrorPairsMapBothWays)
{
    // Each pair is checked in both directions below, so the table lists a pair once, in either
    // order: '>' with '<' also covers '<' with '>'.
    const char16_t pairs[][2] = {{u'(', u')'}, {u'>', u'<'}, {u'[', u']'}, {u'{', u'}'}, {0xAB, 0xBB},
        {0x2018, 0x2019}, {0x201C, 0x201D}, {0x301D, 0x301E}, {0x2032, 0x2035}, {0x2033, 0x2036},
        {0x2034, 0x2037}, {0x2039, 0x203A}, {0x2045, 0x2046}};
    for (const auto& pair : pairs) {
        IChar out = 0;
        EXPECT_EQ(mirrorChar(pair[0], &out), 1) << std::hex << int(pair[0]);
        EXPECT_EQ(out, pair[1]);
        EXPECT_EQ(mirrorChar(pair[1], &out), 1) << std::hex << int(pair[1]);
        EXPECT_EQ(out, pair[0]);
    }
    // Units without a partner must return 0 and leave the output alone, which is why it starts at
    // 7 and not 0. 0x201E is a quotation mark too, but has no partner here.
    for (IChar unit : {IChar('a'), IChar('1'), IChar(0x201E), IChar(0x05D0), IChar('/')}) {
        IChar out = 7;
        EXPECT_EQ(mirrorChar(unit, &out), 0) << std::hex << int(unit);
        EXPECT_EQ(out, 7);
    }
    IChar text[] = {'(', 'a', '>', 0x2018, 0};
    mirrorText(text);
    EXPECT_EQ(rtlUnits(text), u")a<\u2019");
    reverseText(text);
    EXPECT_EQ(rtlUnits(text), u"\u2019<a)");
}

// Dominance needs a strict majority: four digits against two Hebrew letters make a word Latin, two
// against four or one against one do not. A Latin word is turned unit by unit, with brackets
// mirrored so that "[ab]" gives "[ba]" and not "]ba[". In other words a run of letters or of
// digits keeps its inner order and only the runs and signs change sides, so "(1)" moves to the
// front still readable.
TEST(RightToLeftText, LatinDominanceAndRightToLeftForms)
{
    const struct {
        const char* name;
        std::u16string text;
        int latin;
        std::u16string rightToLeft;
    } cases[] = {
        {"Hebrew word with (1)", kHebrew + u"(1)", 0, u"(1)" + kHebrew},
        {"Hebrew word with a digit run", u"\u05D0\u05D1\u05D2\u05D3-12", 0, u"12-\u05D0\u05D1\u05D2\u05D3"},
        {"digits outnumbering letters are Latin", u"\u05D0\u05D1-2024", 1, u"4202-\u05D1\u05D0"},
        {"Latin word", u"Smith", 1, u"htimS"},
        {"Latin in brackets", u"[ab]", 1, u"[ba]"},
        {"quotes, hyphens and full stops do not count", u"\u05D0.-'\"", 0, u"\"'-.\u05D0"},
        {"as many Latin units as Hebrew", u"\u05D0a", 0, u"\u05D0a"},
        {"a surrogate pair stays whole", u"\u05D0\U0001D400!", 0, u"!\u05D0\U0001D400"},
        {"empty", u"", 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // reverseWordText rewrites the buffer itself, so each case gets a writable copy with its
        // own terminating zero. The record only borrows the vector's memory.
        std::vector<IChar> text(c.text.begin(), c.text.end());
        text.push_back(0);
        EXPECT_EQ(isLatinDominant(text.data()), c.latin);
        WordRecord word {};
        word.text = text.data();
        reverseWordText(&word);
        EXPECT_EQ(rtlUnits(text.data()), c.rightToLeft);
    }
    // A null record must be accepted; the call passes if it returns at all.
    reverseWordText(nullptr);
}

// A page record with a word array of its own and one galley of runs.
class RightToLeftPage : public ::testing::Test
{
protected:
    // The status byte of the page is set to 1, which stands for the word progression being
    // present. Tests that need the other case clear statMap[0] after this has run.
    void SetUp() override
    {
        doc.pageCount = 1;
        doc.statMap = statMap;
        statMap[0] = 1;
        page.doc = &doc;
        ASSERT_EQ(ginfoCreate(&page), 0);
    }
    void TearDown() override
    {
        // The galley info goes first, then the runs with their lines, each run's successor read
        // before the run is freed. page.words may by now be the array that reorderPageWords put in
        // place. The texts are freed from their own list, because records on no line are dropped
        // and their texts could not be reached through the page.
        ginfoFree(page.galleyInfo);
        for (DItem* run = page.paraInfos; run;) {
            DItem* next = run->next;
            freeLines(run->firstLine);
            ditemFree(run);
            run = next;
        }
        std::free(page.words);
        for (IChar* text : texts)
            std::free(text);
    }
    // The page's words, one per text.
    void setWords(const std::vector<std::u16string>& list)
    {
        // Call this once per set-up and before addRun: the lines keep pointers into this array, so
        // it must have its final size and address by then.
        page.words = static_cast<WordRecord*>(std::calloc(list.size(), sizeof(WordRecord)));
        page.wordCount = static_cast<uint32_t>(list.size());
        for (size_t i = 0; i < list.size(); i++) {
            auto* text = static_cast<IChar*>(std::calloc(list[i].size() + 1, sizeof(IChar)));
            std::copy(list[i].begin(), list[i].end(), text);
            texts.push_back(text);
            page.words[i].text = text;
            // Every word starts with a gap after it; a test that needs two words to touch clears
            // the mark on the first one.
            page.words[i].spaceAfter = 1;
        }
    }
    // A run of lines of the words of those indexes; a paragraph of its own
    // in the page's one galley.
    void addRun(const std::vector<std::vector<int>>& lineWords, uint32_t flags = 0)
    {
        // Each call makes one paragraph. Its lines are chained through next, and the run's
        // firstLine is the head of that chain.
        DItem* run = ditemCreate(DITEM_PARA_INFO, &page);
        ASSERT_NE(run, nullptr);
        AnalysisLine* previous = nullptr;
        for (const auto& indexes : lineWords) {
            auto* line = static_cast<AnalysisLine*>(std::calloc(1, sizeof(AnalysisLine)));
            line->page = &page;
            line->paraInfo = run;
            line->flags = flags;
            for (int i : indexes) {
                // The word's index doubles as its script mark, so a test can tell whether marks
                // stay with their words when the records move. The index must fit in a byte.
                line->scriptMarks[line->wordCount] = static_cast<uint8_t>(i);
                line->words[line->wordCount++] = &page.words[i];
            }
            if (previous)
                previous->next = line;
            else
                run->firstLine = line;
            previous = line;
        }
        // Runs are pushed on the front of the page's list, which therefore holds them last to
        // first, while the galley keeps its paragraphs in the order they were added. lineAt counts
        // by the galley.
        run->next = page.paraInfos;
        page.paraInfos = run;
        if (page.galleyInfo->galleyCount == 0)
            ASSERT_EQ(newGalley(&page, page.galleyInfo, run), 0);
        else
            appendRunToGalley(page.galleyInfo, run);
    }
    AnalysisLine* lineAt(int paragraph, int index)
    {
        // paras holds the first line of each paragraph, and the rest are reached through next.
        // Neither index is checked, so the caller must ask for a line that exists.
        AnalysisLine* line = page.galleyInfo->galleys[0]->paras[paragraph];
        for (int i = 0; i < index; i++)
            line = line->next;
        return line;
    }
    // Reads the page's own array, in contrast to lineWords, which follows a line's pointers. The
    // two orders differ once the page's words have been reordered.
    std::u16string wordTexts() const
    {
        std::u16string out;
        for (uint32_t i = 0; i < page.wordCount; i++)
            out += (i ? u"|" : u"") + rtlUnits(page.words[i].text);
        return out;
    }
    static std::u16string lineWords(const AnalysisLine* line)
    {
        std::u16string out;
        for (int i = 0; i < line->wordCount; i++)
            out += (i ? u"|" : u"") + rtlUnits(line->words[i]->text);
        return out;
    }

    // Document and page are plain zeroed records owned by the fixture, not made by an engine, so
    // TearDown frees only what the helpers hung on them.
    OLKDoc doc {};
    uint8_t statMap[1] = {};
    OLKPage page {};
    std::vector<IChar*> texts;
};

TEST_F(RightToLeftPage, WordsAreListedInRightToLeftLineOrder)
{
    setWords({u"\u05D0\u05D1", u"\u05D2", u"Dan", u"(7)", u"\u05D3", u"hidden", u"stray"});
    // The lines hold words 0, 1 and 2, 3, 4. Each line is listed from its last word to its first,
    // with the lines themselves in order: 1, 0, then 4, 3, 2. The texts are turned as well, so
    // "Dan" becomes "naD" while "(7)" reads the same.
    addRun({{0, 1}, {2, 3, 4}});
    addRun({{5}}, LINE_HIDDEN);
    WordRecord* before = page.words;
    ASSERT_EQ(reorderPageWords(&page), 0);
    EXPECT_NE(page.words, before);
    ASSERT_EQ(page.wordCount, 5u) << "hidden paragraphs and words on no line are dropped";
    EXPECT_EQ(wordTexts(), u"\u05D2|\u05D0\u05D1|\u05D3|(7)|naD");
    // The lines hold the new records, in their old order.
    EXPECT_EQ(lineAt(0, 0)->words[0], &page.words[1]);
    // Word 0 was listed second on its line, so it is now record 1 − 1 = 0 for the line's other
    // slot: the line's pointers cross over while its slots stay put.
    EXPECT_EQ(lineAt(0, 0)->words[1], &page.words[0]);
    EXPECT_EQ(lineAt(0, 1)->words[2], &page.words[2]);
    // The third slot was word 4 and is now record 2, yet its mark is still 4: marks belong to the
    // line's slots and are not renumbered.
    EXPECT_EQ(lineAt(0, 1)->scriptMarks[2], 4);
    // The hidden line stays in its galley but loses its words, since their records are gone from
    // the new array.
    EXPECT_EQ(lineAt(1, 0)->wordCount, 0);
}

TEST_F(RightToLeftPage, WordsStayWhenTheirOrderCannotBeMade)
{
    const struct {
        const char* name;
        bool counted;
        bool shared; // a word on two lines: more copies than words
    } cases[] = {{"WordProgression not set", false, false}, {"more words than before", true, true}};
    // Both cases share one test body, so the fixture is torn down and set up again by hand. The
    // page is zeroed and the text list emptied in between, or the next TearDown would free the
    // same memory twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        page = OLKPage {};
        texts.clear();
        SetUp();
        // This has to follow SetUp, which sets the byte to 1.
        statMap[0] = c.counted ? 1 : 0;
        setWords({u"one", u"two"});
        addRun({{0, 1}});
        if (c.shared)
            addRun({{1}});
        WordRecord* before = page.words;
        // Declining is not an error: the result is 0 and array, texts and line pointers stay as
        // they were. In the second case the lines ask for three records (0, 1 and 1 again) where
        // the page has two.
        ASSERT_EQ(reorderPageWords(&page), 0);
        EXPECT_EQ(page.words, before);
        EXPECT_EQ(wordTexts(), u"one|two");
        EXPECT_EQ(lineAt(0, 0)->words[0], &page.words[0]);
    }
}

TEST_F(RightToLeftPage, LatinRunsTurnBackInTheirLines)
{
    // After the first two rounds a line reads right to left: the Latin words
    // of "Hebrew John Smith (2) Hebrew" came back reversed.
    setWords({u"\u05D0", u"(2)", u"htimS", u"nhoJ", u"\u05D1"});
    // The first line mixes Hebrew and Latin, the second holds only the number and a Hebrew word.
    // Word 0 is on both lines.
    addRun({{0, 2, 3, 4}, {1, 0}});
    page.words[3].spaceAfter = 0; // no gap between the last Latin word and the Hebrew one
    ASSERT_EQ(adjustLatinWords(&page), 0);
    AnalysisLine* first = lineAt(0, 0);
    EXPECT_EQ(lineWords(first), u"\u05D0|John|Smith|\u05D1");
    // The gap marks stay with the places, not the words. "nhoJ" stood last in the Latin run with
    // no gap after it; now "Smith" is last and takes the 0, while "John" takes the 1.
    EXPECT_EQ(page.words[3].spaceAfter, 1);
    EXPECT_EQ(page.words[2].spaceAfter, 0);
    // The line's text is rebuilt from its words: 0xFFFB stands between any two words, and 0xFFFE
    // follows it only where there is a gap. Hence Smith and the last Hebrew word are parted by
    // 0xFFFB alone.
    std::u16string expected = u"\u05D0\uFFFB\uFFFEJohn\uFFFB\uFFFESmith\uFFFB\u05D1";
    EXPECT_EQ(rtlUnits(first->text), expected);
    EXPECT_EQ(first->textLength, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(lineWords(lineAt(0, 1)), u"(2)|\u05D0") << "turned and mirrored back";

    // Without the word-progression mark Latin words are mirrored, not reversed.
    statMap[0] = 0;
    // This call works on the lines as the first call left them. The two Latin words change places
    // again but keep their letters in order, and "(2)" has its brackets mirrored without being
    // turned, giving ")2(".
    ASSERT_EQ(adjustLatinWords(&page), 0);
    EXPECT_EQ(lineWords(lineAt(0, 0)), u"\u05D0|Smith|John|\u05D1");
    EXPECT_EQ(lineWords(lineAt(0, 1)), u")2(|\u05D0");
}

// Helvetica, WinAnsi.
const char* kRtlFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string rtlText(float x, float y, const std::string& word)
{
    std::string escaped;
    for (char c : word) {
        // Brackets and backslashes delimit or escape a PDF literal string, so they need a
        // backslash to be drawn as characters.
        if (c == '(' || c == ')' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return "BT /F1 12 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + escaped + ") Tj ET\n";
}

class RightToLeftAnalysis : public opentest::OpenTest
{
protected:
    void SetUp() override
    {
        OpenTest::SetUp();
        engine = runwayCreate(nullptr);
        ASSERT_NE(engine, nullptr);
    }
    void TearDown() override
    {
        // Hooks are set without naming an engine, so they would stay in force for later tests if
        // they were not cleared here. Page and document are released before the engine they were
        // made with.
        setAnalysisHook(HOOK_REORDER_PAGE_WORDS, nullptr);
        setAnalysisHook(HOOK_RESORT_GALLEY_WORDS, nullptr);
        setAnalysisHook(HOOK_ADJUST_LATIN_WORDS, nullptr);
        close();
        runwayFree(engine);
        OpenTest::TearDown();
    }
    void close()
    {
        // The page is freed before its document. Both pointers are cleared because TearDown calls
        // this again after tests that have already closed.
        olkPageFree(page);
        page = nullptr;
        olkDocRelease(od);
        od = nullptr;
    }
    // One page of the content, turned by the rotation.
    void load(const std::string& content, uint32_t features, int rotate = 0)
    {
        opentest::PdfFile pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        pdf.object(2, "<< /Title (RTL) >>");
        pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Rotate " + std::to_string(rotate)
                + " /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>");
        pdf.stream(5, "", content);
        // The font is read from the member at this point, so a test that wants another one must
        // assign it before calling load.
        pdf.object(6, kFont);
        IPDoc* doc = open(pdf.build());
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
        // od and page are overwritten without being released, so a test that loads twice calls
        // close() in between.
        od = olkDocCreateFromIPDoc(engine, doc, features);
        ASSERT_NE(od, nullptr) << olkGetErrorMessage();
        page = olkDocGetPage(od, 0);
        ASSERT_NE(page, nullptr) << olkGetErrorMessage();
    }
    // The words of the page's galley lines in order, one line a row; with
    // texts, the lines' texts with word gaps as spaces.
    std::string galleyWords(bool texts = false) const
    {
        std::string out;
        GalleyInfo* info = page->galleyInfo;
        for (int g = 0; info && g < info->galleyCount; g++) {
            GalleyItem* galley = info->galleys[g];
            for (int p = 0; p < galley->paraCount; p++) {
                // A paragraph ends where the next one begins: the chain of lines can run on into
                // the following paragraph, whose lines would otherwise be listed twice.
                AnalysisLine* end = p + 1 < galley->paraCount ? galley->paras[p + 1] : nullptr;
                for (AnalysisLine* line = galley->paras[p]; line && line != end; line = line->next) {
                    // Only one of the two inner loops runs, depending on texts. Units are narrowed
                    // to char, so this suits ASCII pages only; the Hebrew test collects its units
                    // itself.
                    for (int u = 0; texts && u < line->textLength; u++)
                        if (line->text[u] != LINE_WORD_BREAK)
                            out += line->text[u] == LINE_GAP ? ' ' : static_cast<char>(line->text[u]);
                    for (int w = 0; !texts && w < line->wordCount; w++) {
                        out += w ? " " : "";
                        for (const IChar* t = line->words[w]->text; t && *t; t++)
                            out += static_cast<char>(*t);
                    }
                    out += "\n";
                }
            }
        }
        return out;
    }

    Runway* engine = nullptr;
    OLKDoc* od = nullptr;
    OLKPage* page = nullptr;
    std::string kFont = kRtlFont;
};

TEST_F(RightToLeftAnalysis, LatinPageReadsTheSameAfterTheThreeRounds)
{
    const std::string content = rtlText(72, 700, "Alpha") + rtlText(120, 700, "beta") + rtlText(160, 700, "(one)")
        + rtlText(72, 685, "gamma") + rtlText(125, 685, "delta.");
    // The first pass runs without hooks or the Hebrew feature and gives the reference for the
    // second.
    load(content, olkDocDefaultFeatures());
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    std::string leftToRight = galleyWords();
    EXPECT_EQ(leftToRight, "Alpha beta (one)\ngamma delta.\n");
    std::string lineTexts = galleyWords(true);
    close();

    setAnalysisHook(HOOK_REORDER_PAGE_WORDS, reorderPageWords);
    setAnalysisHook(HOOK_RESORT_GALLEY_WORDS, resortGalleyWords);
    setAnalysisHook(HOOK_ADJUST_LATIN_WORDS, adjustLatinWords);
    load(content, olkDocDefaultFeatures() | OLK_FEATURE_HEBREW);
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    EXPECT_EQ(galleyWords(), leftToRight);
    EXPECT_EQ(galleyWords(true), lineTexts) << "word gaps are kept";
    // The words were mapped through the mirror: the first word of the page
    // now lies at the right, its quad reading left to right.
    OLKRect first = page->words[0].bounds;
    // Unmirrored, the top line's words start between 72 and 160 and end near 188. Mirrored in a
    // page 612 wide, their left edges lie beyond about 424, so the bound of 412 separates the two
    // cases.
    EXPECT_GT(first.left, 612 - 200);
    EXPECT_LT(page->words[0].quad.ll.x, page->words[0].quad.lr.x);
}

// Helvetica with codes A to F drawn as the Hebrew letters alef to vav, every
// code 500 wide.
std::string hebrewFont()
{
    std::string widths;
    // One width for each code from FirstChar 32 to LastChar 90, 59 in all; the count must match
    // that range.
    for (int c = 32; c <= 90; c++)
        widths += "500 ";
    return "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 90 /Widths [" + widths
        + "] /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [65 /afii57664 "
          "/afii57665 /afii57666 /afii57667 /afii57668 /afii57669] >> >>";
}

// Text objects that hold a right-to-left line in page order, as office
// programs write it: each object's letters left to right, numbers whole.
TEST_F(RightToLeftAnalysis, HebrewWrittenInPageOrderReadsInLogicalOrder)
{
    kFont = hebrewFont();
    // Every character is 6 points wide (500/1000 of 12), so the six of the first object end at 136
    // and the "7" ends at 142: the objects touch. Read from the right, the line gives ABC, DE,
    // "(", 7, ")", DEF and the full stop.
    const std::string content = rtlText(100, 700, ".FED )") + rtlText(136, 700, "7") + rtlText(142, 700, "( ED CBA");
    setAnalysisHook(HOOK_REORDER_PAGE_WORDS, reorderPageWords);
    setAnalysisHook(HOOK_RESORT_GALLEY_WORDS, resortGalleyWords);
    setAnalysisHook(HOOK_ADJUST_LATIN_WORDS, adjustLatinWords);
    load(content, olkDocDefaultFeatures() | OLK_FEATURE_HEBREW);
    ASSERT_EQ(olkPageAnalyse(page), 0) << olkGetErrorMessage();
    std::u16string read;
    GalleyInfo* info = page->galleyInfo;
    ASSERT_NE(info, nullptr);
    // Starting at the first paragraph and following next covers the galley's later lines too.
    for (int g = 0; g < info->galleyCount; g++)
        for (AnalysisLine* line = info->galleys[g]->paras[0]; line; line = line->next)
            for (int u = 0; u < line->textLength; u++)
                if (line->text[u] != LINE_WORD_BREAK)
                    read += line->text[u] == LINE_GAP ? u' ' : static_cast<char16_t>(line->text[u]);
    EXPECT_EQ(read, u"\u05D0\u05D1\u05D2 \u05D3\u05D4 (7) \u05D3\u05D4\u05D5.");
}

TEST_F(RightToLeftAnalysis, QuadSpaceIsMirroredAndPutBack)
{
    for (int rotate : {0, 90}) {
        SCOPED_TRACE(rotate);
        load(rtlText(72, 700, "word"), olkDocDefaultFeatures() | OLK_FEATURE_HEBREW, rotate);
        IPPageRotation* q = page->quadSpace;
        ASSERT_NE(q, nullptr);
        // The page may have no quad function of its own, so it is called only if set; the mirror
        // has to work on top of either.
        IPQuadRotateFunction own = q->quadFunction;
        OLKRect crop = page->cropBox;
        OLKRect probe {20, 10, 0, 30};
        OLKQuad plain, mirroredQuad;
        quadFromRect(&plain, &probe);
        mirroredQuad = plain;
        if (own)
            own(q, &plain);
        mirrorPageQuadSpace(page);
        EXPECT_EQ(q->quadFunction, quadMirrorForPage);
        EXPECT_EQ(q->innerQuadFunction, own);
        // Both quads start equal. One went through the page's own function alone, the other goes
        // through the installed one, so the result must be the first reflected across the page
        // width, with y unchanged.
        q->quadFunction(q, &mirroredQuad);
        EXPECT_FLOAT_EQ(mirroredQuad.ll.x, q->width - plain.ll.x);
        EXPECT_FLOAT_EQ(mirroredQuad.ll.y, plain.ll.y);
        mirrorPageQuadSpace(page); // twice is once
        // Had the second call stacked another mirror, the inner function would now be
        // quadMirrorForPage and the page's own would be lost.
        EXPECT_EQ(q->innerQuadFunction, own);
        restorePageQuadSpace(page);
        EXPECT_EQ(q->quadFunction, own);
        EXPECT_EQ(q->innerQuadFunction, nullptr);
        EXPECT_FLOAT_EQ(page->cropBox.left, crop.left);
        EXPECT_FLOAT_EQ(page->cropBox.right, crop.right);
        restorePageQuadSpace(page); // nothing to put back
        EXPECT_EQ(q->quadFunction, own);
        // The next rotation loads a new document into the same members.
        close();
    }
}

} // namespace
