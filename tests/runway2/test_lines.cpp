// Lines of words on hand-made words of a one-page document: separators and
// word gaps, a letter drawn twice, accents drawn apart from their letters
// (the composition table checked against Unicode's), a backspaced space whose
// text object leaves the page, the line capacities, the run breaks and their
// reasons, drop capitals, list lines, and the text tests and counts.
#include "analysis_test_support.h"

#include "global/text/istr.h"
#include "ipd.h"
#include "ippage.h"
#include "iptext.h"
#include "ipvisual.h"
#include "runway2/fontstats.h"
#include "runway2/lines.h"
#include "runway2/olkdoc.h"
#include "runway2/olkpage.h"
#include "runway2/paras.h"
#include "runway2/runway.h"
#include "runway2/wordlist.h"
#include "tests/common/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The stored length bounds the copy, not the terminator, so a wrong textLength shows up in text
// comparisons. The terminating zero is checked separately where it matters.
std::u16string linesTextOf(const AnalysisLine* line)
{
    return std::u16string(line->text, static_cast<size_t>(line->textLength));
}

// Fixture that opens page 0 of a fresh one-page document for each test. Words are made by hand
// with word(), then createNewLine and addWordToLine hang the resulting lines on the page's open
// run. TearDown frees that run, so a test that uses the fixture's page need not free its lines,
// while a test that opens a second document must free that document's lines itself.
class LinesTest : public analysistest::WrittenPageTest
{
protected:
    void SetUp() override
    {
        WrittenPageTest::SetUp();
        openPage(open(opentest::basicPdf(1).build()), 0);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, so the page may never
        // have been opened.
        if (page) {
            // Lines go before the base class tears down the page that heads them. Clearing both
            // the head and the tail leaves no pointer to a freed line behind.
            freeLines(page->runFirstLine);
            page->runFirstLine = nullptr;
            page->lineTail = nullptr;
            olkPageFreeParaInfos(page);
        }
        WrittenPageTest::TearDown();
    }

    // A word whose box runs from left to right with its bottom at bottom and
    // a height of its size.
    WordRecord* word(const std::u16string& text, float left, float right, float bottom = 700, float size = 10,
        uint8_t scriptMark = 0)
    {
        texts.push_back(text);
        WordRecord& w = words.emplace_back();
        w.text = texts.back().data();
        w.fontSize = size;
        w.scriptMark = scriptMark;
        // The order is top, left, bottom, right. With the defaults, bottom 700 and size 10 give a
        // top of 710. The quad below is computed from this box, so the box must be filled first.
        w.bounds = {bottom + size, left, bottom, right};
        quadFromRect(&w.quad, &w.bounds);
        return &w;
    }
    // A line on the page's open run made of the words in order.
    AnalysisLine* line(std::initializer_list<WordRecord*> list)
    {
        // The first word opens the line and the rest go through addWordToLine, the route on which
        // separators, overprints and accents are handled. An empty list gives null.
        AnalysisLine* made = nullptr;
        for (WordRecord* w : list) {
            if (!made)
                made = createNewLine(page, w);
            else
                addWordToLine(made, w);
        }
        return made;
    }
    // A line of one-word-per-entry words 5 apart on the baseline.
    AnalysisLine* textLine(const std::vector<std::u16string>& list, float left, float bottom, float size = 10)
    {
        // A character is half the size wide and the space between words is 0.3 of the size. At
        // size 10 from x 100, "This" spans 100 to 120 and the next word starts at 123; that gap of
        // 3 is over the 1.333 limit, so it counts as a word gap.
        AnalysisLine* made = nullptr;
        float x = left;
        for (const std::u16string& t : list) {
            float width = size * 0.5f * static_cast<float>(t.size());
            WordRecord* w = word(t, x, x + width, bottom, size);
            if (!made)
                made = createNewLine(page, w);
            else
                addWordToLine(made, w);
            x += width + size * 0.3f;
        }
        return made;
    }
    // Appends an entry to the document's size table, clearing the slot first so that no old values
    // remain in its other fields. The leading is a factor of the size: 1.2 at size 10 means
    // baselines 12 apart.
    void setLeading(float size, float leading)
    {
        DocStats* stats = od->stats;
        SizeEntry& e = stats->sizes[stats->sizeCount++];
        e = SizeEntry {};
        e.size = size;
        e.leading = leading;
    }

    // Both containers are deques because appending to a deque leaves its elements where they are.
    // A WordRecord points into its string's buffer, and lines hold pointers to WordRecords; a
    // growing vector would move the elements and leave those pointers dangling.
    std::deque<std::u16string> texts;
    std::deque<WordRecord> words;
};

TEST_F(LinesTest, SeparatorsGapsAndOverprint)
{
    // Size 10 under the default FontSizeGapRatio 75: a gap over 1.333 is a word gap.
    struct Case {
        const char* name;
        std::u16string second;
        float left;
        std::u16string text;
        int words;
        bool spaceAfter;
    } cases[] = {
        {"touching", u"cd", 110, u"ab\uFFFBcd", 2, false},
        {"gap of 12 % of the size", u"cd", 111.2f, u"ab\uFFFBcd", 2, false},
        {"gap of 15 % of the size", u"cd", 111.5f, u"ab\uFFFB\uFFFEcd", 2, true},
        {"wide gap", u"cd", 140, u"ab\uFFFB\uFFFEcd", 2, true},
        {"gap before a drawn space", u" cd", 140, u"ab\uFFFB cd", 2, false},
    };
    for (const Case& c : cases) {
        // Lines from earlier cases stay on the page's run, which does no harm because the checks
        // look at the returned line alone. TearDown frees them together.
        AnalysisLine* l = line({word(u"ab", 100, 110), word(c.second, c.left, c.left + 10)});
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(linesTextOf(l), c.text) << c.name;
        EXPECT_EQ(l->wordCount, c.words) << c.name;
        // The flag sits on the word before the gap, not on the one after it.
        EXPECT_EQ(l->words[0]->spaceAfter, c.spaceAfter) << c.name;
        // Index 1 belongs to the second word: its gap is measured from the first word's right edge
        // at 110, its offset from the line's left edge at 100. For the wide gap these are 30 and
        // 40.
        EXPECT_FLOAT_EQ(l->gaps[1], c.left - 110) << c.name;
        EXPECT_FLOAT_EQ(l->xOffsets[1], c.left - 100) << c.name;
        EXPECT_FLOAT_EQ(l->quad.ur.x, c.left + 10) << c.name;
        // Separator and gap marks add their size to the sum as letters do: "ab", U+FFFB and "cd"
        // make 5 units and 50, and a U+FFFE raises that to 60.
        EXPECT_FLOAT_EQ(l->charSizeSum, static_cast<float>(l->textLength) * 10) << c.name;
        EXPECT_EQ(l->text[l->textLength], 0) << c.name;
    }

    // Simulated bold: a one-letter line whose letter is drawn again a little
    // to the right keeps one letter; further right, or another letter, is a word.
    struct Bold {
        // The letter is 6 wide, so an eighth of its width is 0.75. A shift of 0.5 falls within
        // that and the second copy is dropped; a shift of 3 does not, and the copy becomes a
        // second word.
        const char* name;
        std::u16string second;
        float left;
        std::u16string text;
    } bold[] = {
        {"drawn again 0.5 right", u"T", 100.5f, u"T"},
        {"drawn again exactly", u"T", 100, u"T"},
        {"drawn 3 right (over an eighth of its width)", u"T", 103, u"T\uFFFBT"},
        {"another letter", u"I", 100.5f, u"T\uFFFBI"},
    };
    for (const Bold& c : bold) {
        AnalysisLine* l = line({word(u"T", 100, 106), word(c.second, c.left, c.left + 6)});
        EXPECT_EQ(linesTextOf(l), c.text) << c.name;
        // The expected count follows from the text, as the words have one letter and a separator
        // between them: 1 unit gives (1 + 1) / 2 = 1 word, 3 units give (3 + 1) / 2 = 2.
        EXPECT_EQ(l->wordCount, static_cast<int>(c.text.size() + 1) / 2) << c.name;
    }
}

// An accent drawn as its own word must merge with the letter it lies over, whichever of the two
// comes first. On a merge the separator between them goes away and the word count does not rise.
// Where the accent barely touches the letter (104.5 against an end of 105), or the pair has no
// composed form, both stay as separate words.
TEST_F(LinesTest, AccentsDrawnApartCompose)
{
    struct Case {
        const char* name;
        // The words in drawing order, with the left and right edge of each.
        std::vector<std::pair<std::u16string, std::pair<float, float>>> words;
        std::u16string text;
        int count;
    } cases[] = {
        {"e then acute over its end", {{u"Caf", {80, 95}}, {u"e", {95, 100}}, {u"\u00B4", {96.5f, 99.5f}}},
            u"Caf\uFFFB\u00E9", 2},
        {"letter and combining accent in one word", {{u"fe", {90, 100}}, {u"\u0301", {96, 99}}}, u"f\u00E9",
            1},
        {"acute then e under it", {{u"\u00B4", {100, 104}}, {u"e", {100.5f, 105.5f}}}, u"\u00E9", 1},
        {"acute as a word of its own, then e",
            {{u"Caf", {80, 95}}, {u"\u00B4", {96, 99}}, {u"e", {95.5f, 100.5f}}}, u"Caf\uFFFB\u00E9", 2},
        {"dotless i and circumflex", {{u"\u0131", {100, 103}}, {u"\u02C6", {100.5f, 102.5f}}}, u"\u00EE", 1},
        {"ASCII tilde over n", {{u"n", {100, 105}}, {u"~", {101, 104}}}, u"\u00F1", 1},
        {"accent right of the letter", {{u"e", {100, 105}}, {u"\u00B4", {104.5f, 107}}}, u"e\uFFFB\u00B4", 2},
        {"letters that do not compose", {{u"q", {100, 105}}, {u"\u00B4", {101, 104}}}, u"q\uFFFB\u00B4", 2},
    };
    for (const Case& c : cases) {
        AnalysisLine* l = nullptr;
        for (const auto& [t, x] : c.words) {
            WordRecord* w = word(t, x.first, x.second);
            if (!l)
                l = createNewLine(page, w);
            else
                addWordToLine(l, w);
        }
        EXPECT_EQ(linesTextOf(l), c.text) << c.name;
        EXPECT_EQ(l->wordCount, c.count) << c.name;
    }
    // The word records carry the composed letter too.
    WordRecord* e = word(u"e", 100, 105);
    // Reads the record's own text, not the line's copy, so code that goes back to the words after
    // the line is built sees the same letter as the line does.
    AnalysisLine* l = line({e, word(u"\u00B4", 101.5f, 104.5f)});
    EXPECT_EQ(std::u16string(e->text), u"\u00E9");
    EXPECT_EQ(l->wordCount, 1);
}

// Every base letter with every drawn accent form composes as Unicode's NFC
// does within Latin-1 and Latin Extended-A (the dotless i as i).
TEST_F(LinesTest, AccentTableAgreesWithUnicodeComposition)
{
    const char* script = R"(
import unicodedata
forms = {0xB4: 0x301, 0x301: 0x301, 0x2CA: 0x301, 0x60: 0x300, 0x300: 0x300, 0x2C4: 0x302, 0x2C6: 0x302,
         0x302: 0x302, 0x7E: 0x303, 0x2DC: 0x303, 0x303: 0x303, 0xA8: 0x308, 0x308: 0x308, 0x2DA: 0x30A,
         0x30A: 0x30A, 0xB8: 0x327, 0x327: 0x327, 0x2C7: 0x30C, 0x30C: 0x30C, 0xAF: 0x304, 0x2C9: 0x304,
         0x304: 0x304, 0x2D8: 0x306, 0x306: 0x306, 0x2E: 0x307, 0x307: 0x307, 0x2DD: 0x30B, 0x30B: 0x30B}
bases = [chr(c) for c in range(0x41, 0x5B)] + [chr(c) for c in range(0x61, 0x7B)] + ['\u0131']
for b in bases:
    for f, m in forms.items():
        s = unicodedata.normalize('NFC', ('i' if b == '\u0131' else b) + chr(m))
        v = ord(s) if len(s) == 1 and 0xC0 <= ord(s) < 0x180 else 0
        print(ord(b), f, v)
)";
    std::string out;
    // The test needs a Python 3 at this path; a script that cannot run or exits with an error
    // stops the test here instead of leaving it with no rows to compare.
    ASSERT_EQ(quarntest::run({"/usr/bin/python3", "-c", script}, &out), 0);
    std::istringstream in(out);
    int base = 0, form = 0, expected = 0, rows = 0, composed = 0;
    while (in >> base >> form >> expected) {
        rows++;
        composed += expected != 0;
        EXPECT_EQ(composeAccent(static_cast<IChar>(base), static_cast<IChar>(form)), expected)
            << "base U+" << std::hex << base << " accent U+" << form;
    }
    // The read loop ends quietly at the first row it cannot parse, so the total is checked: 52
    // ASCII letters and the dotless i, times 28 accent forms, is 1484. The count of composed pairs
    // guards against output that is nearly all zeros.
    EXPECT_EQ(rows, 53 * 28);
    EXPECT_GT(composed, 200);
}

// Uses a document of its own because the effect reaches past the line: the struck space's text
// object must disappear from the page, which takes real objects in a content stream.
TEST_F(LinesTest, BackspacedSpaceLeavesThePage)
{
    // Three text objects: a word, a space, and a letter drawn back over the space.
    opentest::PdfFile three;
    three.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    three.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    three.object(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>");
    // Each string has its own BT/ET pair and Tj, giving three text objects. The c starts at 108,
    // left of the space at 110, as if the writer had stepped back over it.
    three.stream(4, "",
        "BT /F1 10 Tf 100 700 Td (ab) Tj ET BT /F1 10 Tf 110 700 Td ( ) Tj ET "
        "BT /F1 10 Tf 108 700 Td (c) Tj ET");
    three.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    OLKDoc* d = olkDocCreateFromIPDoc(engine, open(three.build()), 0);
    ASSERT_NE(d, nullptr);
    OLKPage* p = olkDocGetPage(d, 0);
    ASSERT_NE(p, nullptr);
    // The text objects are collected in page order, so indexes 0, 1 and 2 are the word, the space
    // and the letter. The size check must hold before they are indexed below.
    std::vector<IPVis*> vis;
    int status = 0;
    for (IPVis* v = ipPageGetFirstVisObj(p->ipPage, &status); v; v = v->next)
        if (v->kind == IP_VIS_TEXT)
            vis.push_back(v);
    ASSERT_EQ(vis.size(), 3u);
    // The boxes are set by hand; the vis pointers are what tie these words to the page. The c
    // spans 108 to 113 and so covers the whole of the space at 110 to 113.
    WordRecord* ab = word(u"ab", 100, 110);
    WordRecord* space = word(u" ", 110, 113);
    WordRecord* c = word(u"c", 108, 113);
    ab->vis = vis[0];
    space->vis = vis[1];
    c->vis = vis[2];
    AnalysisLine* l = createNewLine(p, ab);
    ASSERT_NE(l, nullptr);
    addWordToLine(l, space);
    EXPECT_EQ(linesTextOf(l), u"ab\uFFFB ");
    addWordToLine(l, c);
    // The c takes the space's place in the line instead of being added after it, so the count
    // stays at 2 and index 1 now holds c.
    EXPECT_EQ(linesTextOf(l), u"ab\uFFFBc");
    EXPECT_EQ(l->wordCount, 2);
    EXPECT_EQ(l->words[1], c);
    // Just the struck object leaves the page; its neighbours on both sides must still be there.
    EXPECT_FALSE(ipPageContainsVis(p->ipPage, vis[1]));
    EXPECT_TRUE(ipPageContainsVis(p->ipPage, vis[0]));
    EXPECT_TRUE(ipPageContainsVis(p->ipPage, vis[2]));
    // TearDown knows nothing of this page, so it is cleaned up here, from the inside out: lines,
    // then the page, then the document.
    freeLines(p->runFirstLine);
    p->runFirstLine = p->lineTail = nullptr;
    olkPageFree(p);
    olkDocRelease(d);
}

// Here the space is the last character of the first word, not a word of its own, so striking over
// it shortens that word's text while the separator remains. Starting exactly at 112, where the
// letters end, already counts as striking over; starting at 112.6 does not.
TEST_F(LinesTest, SpaceOverlappedByTheNextWordStaysUnlessItIsStruckOver)
{
    // "ab " in Courier 10 at x 100: letters end at 112, the space at 118.
    // A word placed inside the space's advance but clear of the letters
    // (words set one by one with narrower metrics) keeps the space; one
    // drawn back onto the letters strikes over it.
    struct
    {
        float at;
        const char16_t* text;
    } cases[] = {{113.5f, u"ab \uFFFBcd"}, {112.6f, u"ab \uFFFBcd"}, {112.0f, u"ab\uFFFBcd"},
        {110.0f, u"ab\uFFFBcd"}};
    for (const auto& c : cases) {
        char at[32];
        // The same position goes into the content stream and into the word's box below, so the
        // drawn object and the hand-made word agree.
        std::snprintf(at, sizeof at, "%.2f", static_cast<double>(c.at));
        opentest::PdfFile file;
        file.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        file.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        file.object(3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
            "/Resources << /Font << /F1 5 0 R >> >> >>");
        file.stream(4, "",
            std::string("BT /F1 10 Tf 100 700 Td (ab ) Tj ET BT /F1 10 Tf ") + at + " 700 Td (cd) Tj ET");
        file.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
        OLKDoc* d = olkDocCreateFromIPDoc(engine, open(file.build()), 0);
        ASSERT_NE(d, nullptr);
        OLKPage* p = olkDocGetPage(d, 0);
        ASSERT_NE(p, nullptr);
        std::vector<IPVis*> vis;
        int status = 0;
        for (IPVis* v = ipPageGetFirstVisObj(p->ipPage, &status); v; v = v->next)
            if (v->kind == IP_VIS_TEXT)
                vis.push_back(v);
        ASSERT_EQ(vis.size(), 2u);
        // Courier advances 6 per character at size 10, so three characters run from 100 to 118 and
        // the two of the second word are 12 wide.
        WordRecord* ab = word(u"ab ", 100, 118);
        WordRecord* cd = word(u"cd", c.at, c.at + 12);
        ab->vis = vis[0];
        cd->vis = vis[1];
        AnalysisLine* l = createNewLine(p, ab);
        ASSERT_NE(l, nullptr);
        addWordToLine(l, cd);
        EXPECT_EQ(linesTextOf(l), c.text) << "second word at " << at;
        freeLines(p->runFirstLine);
        p->runFirstLine = p->lineTail = nullptr;
        olkPageFree(p);
        olkDocRelease(d);
    }
}

// Tries three limits in turn, each on a line of its own: units used up by many short words, the
// word count, and one overlong word.
TEST_F(LinesTest, CapacitiesAreKept)
{
    // Touching one-letter words take two units each (separator and letter):
    // the units run out at 249 words; separators still added stay within 499
    // units and the text stays zero-terminated.
    AnalysisLine* l = createNewLine(page, word(u"w", 0, 1));
    for (int i = 1; i < 300; i++)
        addWordToLine(l, word(u"w", static_cast<float>(i), static_cast<float>(i) + 1));
    // 249 letters and the 248 separators between them take 497 units. The 250th word would need
    // two more for a total of 499, which is refused, though its separator may still go in; hence
    // the small range allowed for the length.
    EXPECT_EQ(l->wordCount, 249);
    EXPECT_GE(l->textLength, LINE_MAX_TEXT - 2);
    EXPECT_LE(l->textLength, LINE_MAX_TEXT - 1);
    EXPECT_EQ(l->text[l->textLength], 0);
    // A zero anywhere inside the text would make the scanned length shorter than the stored one.
    EXPECT_EQ(static_cast<int>(istrlen(l->text)), l->textLength);

    // A line holding 250 words (as prefix words can make it) takes no 251st.
    AnalysisLine* full = createNewLine(page, word(u"a", 0, 5));
    // Repeats one record to reach the word limit without adding text. The line still has ample
    // room for units, so the refusal of the next word can come from the word limit alone.
    for (int i = 1; i < LINE_MAX_WORDS; i++)
        full->words[i] = full->words[0];
    full->wordCount = LINE_MAX_WORDS;
    addWordToLine(full, word(u"b", 5, 10));
    EXPECT_EQ(full->wordCount, LINE_MAX_WORDS);
    // The refused word must not leave even a separator behind.
    EXPECT_EQ(linesTextOf(full), u"a");

    // A 600-unit word fills the line to 498 units; nothing more goes in.
    std::u16string huge(600, u'x');
    AnalysisLine* big = createNewLine(page, word(huge, 0, 600));
    EXPECT_EQ(big->textLength, LINE_MAX_TEXT - 2);
    // Two attempts, because the first may still add a separator; the second shows that the length
    // does not creep on past the limit.
    addWordToLine(big, word(u"more", 601, 610));
    addWordToLine(big, word(u"more", 611, 620));
    EXPECT_LE(big->textLength, LINE_MAX_TEXT - 1);
    EXPECT_EQ(big->text[big->textLength], 0);
    EXPECT_EQ(big->wordCount, 1);
    // Words that did not fit were dropped without opening further lines: three calls to
    // createNewLine, three lines.
    EXPECT_EQ(page->lineCount, 3);
}

// Each case builds a run of two lines with baselines at 712 and 700, then asks whether a further
// word starts a new run. With the spacing of 12, a drop of 18 is 1.5 spacings and 14.4 is 1.2. The
// first letter matters at 14.4: a capital after a finished sentence breaks there, a lower-case
// word does not.
TEST_F(LinesTest, RunBreaksAndTheirReasons)
{
    setLeading(10, 1.2f);
    struct Case {
        const char* name;
        uint32_t xFeatures;
        std::vector<std::u16string> lines[2];
        std::u16string next;
        // The lines start at 100, so 100 is the margin and 120 is an indent of 20.
        float left;
        float drop; // below the last line's baseline
        int result;
        // 0 here means that the reason must be left unwritten, not that 0 is written to it.
        uint32_t reason;
    } cases[] = {
        {"next line at the same spacing", 0, {{u"This", u"is", u"a."}, {u"Line", u"two", u"is", u"a."}},
            u"The", 100, 12, 0, 0},
        {"capital 1.5 spacings lower after a sentence", 0,
            {{u"This", u"is"}, {u"Line", u"two", u"is", u"a."}}, u"The", 100, 18, 1, LINE_SPACING_BREAK},
        {"capital 1.2 spacings lower after a sentence", 0,
            {{u"This", u"is"}, {u"Line", u"two", u"is", u"a."}}, u"The", 100, 14.4f, 1, LINE_SPACING_BREAK},
        {"lower case 1.2 spacings lower", 0, {{u"This", u"is"}, {u"Line", u"two", u"is", u"a."}}, u"the", 100,
            14.4f, 0, 0},
        {"above the line", 0, {{u"This", u"is"}, {u"Line", u"two"}}, u"up", 100, -12, 1, LINE_SPACING_BREAK},
        {"indented capital", 0, {{u"This", u"is"}, {u"Line", u"two", u"is", u"a."}}, u"Next", 120, 12, 1,
            LINE_INDENT},
        {"indented number with List Breaks", OLK_XFEATURE_LIST_BREAKS, {{u"This", u"is"}, {u"Line", u"two"}},
            u"1.", 120, 12, 1, LINE_LIST_ITEM},
        {"number at the margin with List Breaks", OLK_XFEATURE_LIST_BREAKS,
            {{u"This", u"is"}, {u"Line", u"two"}}, u"2.", 100, 12, 1, LINE_LIST_ITEM},
        {"e.g. at the margin with List Breaks", OLK_XFEATURE_LIST_BREAKS,
            {{u"This", u"is"}, {u"Line", u"two"}}, u"e.g.", 100, 12, 0, 0},
        {"same baseline further right", 0, {{u"This", u"is"}, {u"Line", u"two"}}, u"and", 200, 0, 1,
            LINE_NEW_PARA},
        {"after a leader line", 0, {{u"This", u"is"}, {u"Contents", u"....."}}, u"Next", 100, 12, 1,
            LINE_AFTER_LEADER},
    };
    for (const Case& c : cases) {
        // isNewParagraph judges the word against the page's open run, so the last case's lines
        // must be gone before new ones are built.
        freeLines(page->runFirstLine);
        page->runFirstLine = page->lineTail = nullptr;
        od->xFeatures = c.xFeatures;
        textLine(c.lines[0], 100, 712);
        AnalysisLine* last = textLine(c.lines[1], 100, 700);
        ASSERT_NE(last, nullptr) << c.name;
        WordRecord* w = word(c.next, c.left, c.left + 15, 700 - c.drop);
        // A marker value that shows whether the call wrote a reason at all; without a break it
        // must come back unchanged.
        uint32_t reason = 0xDEAD;
        EXPECT_EQ(isNewParagraph(page, w, &reason, 0), c.result) << c.name;
        EXPECT_EQ(reason, c.result && c.reason ? c.reason : 0xDEAD) << c.name;
    }
    // No open run: a new run without a reason.
    freeLines(page->runFirstLine);
    page->runFirstLine = page->lineTail = nullptr;
    uint32_t reason = 0xDEAD;
    EXPECT_EQ(isNewParagraph(page, word(u"A", 0, 5), &reason, 0), 1);
    EXPECT_EQ(reason, 0xDEADu);
    // Shatter Document breaks everywhere.
    textLine({u"This", u"is"}, 100, 712);
    // Comes last because the flag stays set on the document. The word is lower case and one normal
    // spacing of 12 below the line, so its layout offers no cause for a break.
    od->features |= OLK_FEATURE_SHATTER_DOCUMENT;
    EXPECT_EQ(isNewParagraph(page, word(u"next", 100, 110, 700), &reason, 0), 1);
}

// The initial is 40 high from 660 to 700, and the word beside it, at size 10 from 690, shares its
// top edge. That is the layout of a drop capital whose first text line continues the word.
TEST_F(LinesTest, DropCapJoinsTheWordBesideIt)
{
    // With Drop Caps the word beside the initial joins its line as one word.
    od->features |= OLK_FEATURE_DROP_CAPS;
    WordRecord* initial = word(u"T", 100, 130, 660, 40);
    AnalysisLine* l = createNewLine(page, initial);
    WordRecord* he = word(u"he", 132, 142, 690, 10);
    joinDropCap(page, l, he);
    EXPECT_EQ(linesTextOf(l), u"The");
    EXPECT_EQ(l->wordCount, 1);
    // The small word's record takes over the line's first slot and its box is stretched left to
    // 100 to cover the initial. The line then counts as size 10 throughout: three letters give a
    // sum of 30, the T not counting with its 40.
    EXPECT_EQ(l->words[0], he);
    EXPECT_TRUE(l->flags & LINE_DROP_CAP);
    EXPECT_FLOAT_EQ(l->startFontSize, 10);
    EXPECT_FLOAT_EQ(l->charSizeSum, 30);
    EXPECT_FLOAT_EQ(l->quad.ll.x, 100);
    EXPECT_FLOAT_EQ(he->quad.ll.x, 100);
    EXPECT_TRUE(page->dropCapFound);
    EXPECT_FLOAT_EQ(page->dropCapRect.top, 700);

    // Without it the word starts a line of its own flagged as beside a drop cap.
    od->features &= ~OLK_FEATURE_DROP_CAPS;
    AnalysisLine* cap = createNewLine(page, word(u"O", 100, 130, 560, 40));
    joinDropCap(page, cap, word(u"nce", 132, 147, 590, 10));
    // Stops the test if no new line was opened, since the checks after it read the tail as the new
    // line.
    ASSERT_NE(page->lineTail, cap);
    EXPECT_EQ(linesTextOf(page->lineTail), u"nce");
    EXPECT_TRUE(page->lineTail->flags & LINE_DROP_CAP);
    EXPECT_EQ(linesTextOf(cap), u"O");
}

// A list line here starts with a short mark set off by the widest gap of the line. The letter o
// passes as a mark in a font other than the body's but not in the body font, and "1." or a longer
// word does not pass even in the other font.
TEST_F(LinesTest, ListLinesAndDominantFont)
{
    od->xFeatures = OLK_XFEATURE_LIST_BREAKS;
    FontStat bulletFont {}, body {};
    std::snprintf(bulletFont.name, sizeof bulletFont.name, "Symbol");
    bulletFont.size = 10;
    std::snprintf(body.name, sizeof body.name, "Body");
    body.size = 10;
    // Builds a line of a first word and three body words 3 apart, so a gap of 10 after the first
    // word is the widest and a gap of 1 is not. Each call frees the line of the call before, so a
    // returned line is good until the next call.
    auto listLine = [&](std::u16string first, FontStat* firstFont, float gap) {
        freeLines(page->runFirstLine);
        page->runFirstLine = page->lineTail = nullptr;
        WordRecord* a = word(first, 100, 105);
        a->fontEntry = firstFont;
        AnalysisLine* l = createNewLine(page, a);
        float x = 105 + gap;
        for (const char16_t* t : {u"Item", u"text", u"here"}) {
            WordRecord* w = word(t, x, x + 20);
            w->fontEntry = &body;
            addWordToLine(l, w);
            x += 23;
        }
        return l;
    };
    struct Case {
        const char* name;
        std::u16string first;
        FontStat* font;
        float gap;
        int list;
    } cases[] = {
        {"bullet character", u"\u2022", &body, 10, 1},
        {"private bullet in its own font", u"o", &bulletFont, 10, 1},
        {"private bullet in the body font", u"o", &body, 10, 0},
        {"numbered", u"1.", &bulletFont, 10, 0},
        {"long first word", u"Item:", &bulletFont, 10, 0},
        {"widest gap later in the line", u"\u2022", &body, 1, 0},
    };
    for (const Case& c : cases) {
        AnalysisLine* l = listLine(c.first, c.font, c.gap);
        if (std::string(c.name) == "widest gap later in the line")
            l->gaps[3] = 30;
        int index = -1;
        EXPECT_EQ(isListLine(l, &index), c.list) << c.name;
        if (c.list) {
            // The index names the word after the widest gap, where the item's text begins.
            EXPECT_EQ(index, 1) << c.name;
        }
        float size = 0;
        // The body font wins by weight of text: its three words have 12 letters, against at most 5
        // in the first word.
        EXPECT_EQ(getLineDominantFont(l, &size), &body) << c.name;
        EXPECT_FLOAT_EQ(size, 10) << c.name;
    }
    od->xFeatures = 0;
    // The same bullet line that passed above is no list line once List Breaks is off. The call
    // also shows that the index may be null.
    EXPECT_EQ(isListLine(listLine(u"\u2022", &body, 10), nullptr), 0);
}

// These functions work on bare strings, so no page or line is built. The two zeroed documents
// serve only to switch List Breaks on and off.
TEST_F(LinesTest, TextTests)
{
    OLKDoc lists {};
    lists.xFeatures = OLK_XFEATURE_LIST_BREAKS;
    OLKDoc plain {};
    struct Marker {
        std::u16string text;
        int kind;
    } markers[] = {
        {u"\u2022", LIST_BULLET},
        {u"*", LIST_BULLET},
        {u"(\u00B7", LIST_BULLET},
        {u"1.", LIST_NUMBER},
        {u"12)", LIST_NUMBER},
        {u"[3]", LIST_NUMBER},
        {u"100.", LIST_NONE},
        {u"ii.", LIST_ROMAN},
        {u"(iv)", LIST_ROMAN},
        {u"X.", LIST_ROMAN},
        {u"a.", LIST_LETTER},
        {u"b)", LIST_LETTER},
        {u"e.g.", LIST_NONE},
        {u"i.e.", LIST_ROMAN},
        {u"a.m", LIST_LETTER},
        {u"12 Apples", LIST_NUMBER},
        {u"1 apple", LIST_NONE},
        {u"\u2013 Then", LIST_NUMBER},
        {u"- then", LIST_NONE},
        {u"1\uFFFB.", LIST_NUMBER},
        {u"word", LIST_NONE},
        {u"", LIST_NONE},
    };
    for (const Marker& m : markers) {
        EXPECT_EQ(isListMarker(&lists, m.text.c_str(), nullptr), m.kind) << "list marker \"" << m.text.size();
        EXPECT_EQ(isListMarker(&plain, m.text.c_str(), nullptr), LIST_NONE);
    }

    struct Sentence {
        std::u16string text;
        int ends;
    } sentences[] = {
        {u"It ends.", 1},
        {u"Really?\uFFFB ", 1},
        {u"quoted.\u201D", 1},
        {u"goes on", 0},
        {u"number 42", 0},
        {u"and,", 0},
        {u"list:", 0},
        {u"hyphen-", 0},
        {u"soft\u00AD", 0},
        {u"(", 0},
        {u"mail@", 0},
        {u"more...", 0},
        {u"...", 1},
        {u"", 0},
        {u"  \uFFFB", 0},
    };
    for (const Sentence& s : sentences)
        EXPECT_EQ(endsSentence(s.text.c_str()), s.ends) << "sentence of " << s.text.size() << " units";

    struct Leader {
        std::u16string text;
        int leader;
    } leaders[] = {
        {u"Contents .....", 1},
        {u"Contents ....", 0},
        {u". . . . .", 1},
        {u"__________", 1},
        {u"-.-.-.-.-.", 0},
        {u"Title\uFFFB\uFFFE.....\uFFFB12", 1},
        {u"a..b..c..", 0},
    };
    for (const Leader& l : leaders)
        EXPECT_EQ(isLeaderLine(l.text.c_str()), l.leader) << "leader of " << l.text.size() << " units";

    EXPECT_EQ(startsLowerCase(u"  lower"), 1);
    EXPECT_EQ(startsLowerCase(u"Upper"), 0);
    EXPECT_EQ(startsLowerCase(u"1st"), 0);
    EXPECT_EQ(isBlankText(u" \t\uFFFB\uFFFE"), 1);
    EXPECT_EQ(isBlankText(u" x "), 0);

    // The separators are dropped and the gap mark is kept. The result is a new buffer that the
    // caller releases with free.
    IChar* plainText = convertWordBreak(u"ab\uFFFB\uFFFEcd\uFFFB");
    ASSERT_NE(plainText, nullptr);
    EXPECT_EQ(std::u16string(plainText), u"ab\uFFFEcd");
    std::free(plainText);
}

TEST_F(LinesTest, GapCountsAndCounting)
{
    struct Gap {
        const char* name;
        uint32_t flags;
        // Given as top, left, bottom, right, like the boxes in word().
        OLKRect upper, lower;
        int count;
    } gaps[] = {
        {"lines touching", 0, {712, 100, 700, 300}, {700, 100, 688, 300}, 0},
        {"one blank line (12 below at size 10)", 0, {712, 100, 700, 300}, {688, 100, 676, 300}, 1},
        {"0.7 of a line counts as one", 0, {712, 100, 700, 300}, {691.6f, 100, 680, 300}, 1},
        {"2.5 lines truncated", 0, {712, 100, 700, 300}, {670, 100, 660, 300}, 2},
        {"vertical, far apart", LINE_VERTICAL_RL, {700, 200, 600, 210}, {700, 150, 600, 160}, 4},
        {"vertical, close and beside", LINE_VERTICAL_RL, {700, 200, 600, 210}, {700, 199, 600, 201}, 0},
        {"vertical left to right swaps the blocks", LINE_VERTICAL_LR, {700, 150, 600, 160},
            {700, 200, 600, 210}, 4},
    };
    for (const Gap& g : gaps)
        EXPECT_EQ(lineGapCount(page, g.flags, &g.upper, &g.lower, 10), g.count) << g.name;

    // Counting over a run of two lines.
    AnalysisLine* first = line({word(u"ab", 100, 110), word(u"cd", 120, 130)});
    AnalysisLine* second = createNewLine(page, word(u"efg", 100, 115, 688));
    // The gap of 10 puts both marks between the words, but only U+FFFE is counted as a character.
    // The second line adds its three letters, for 8 in the run.
    EXPECT_EQ(lineCharCount(first), 5); // a b U+FFFE c d
    EXPECT_EQ(runCharCount(first), 8);
    EXPECT_EQ(lineWordCount(first), 2);
    EXPECT_EQ(runWordCount(first), 3);
    EXPECT_EQ(runLineCount(first), 2);
    // Counting goes forward from the line it is given, not from the head of the run.
    EXPECT_EQ(runLineCount(second), 1);
    OLKRect bounds = runBounds(first);
    EXPECT_FLOAT_EQ(bounds.left, 100);
    EXPECT_FLOAT_EQ(bounds.right, 130);
    EXPECT_FLOAT_EQ(bounds.bottom, 688);
    EXPECT_FLOAT_EQ(bounds.top, 710);
    IChar* text = lineText(first);
    ASSERT_NE(text, nullptr);
    // The gap mark comes out as a space ahead of the separator. The first line has another after
    // it and ends with a space and a separator; the last line of the run, below, ends with the
    // separator alone.
    EXPECT_EQ(std::u16string(text), u"ab \uFFFBcd \uFFFB");
    std::free(text);
    text = lineText(second);
    EXPECT_EQ(std::u16string(text), u"efg\uFFFB");
    std::free(text);

    // Trimming a gap mark the last word left at the line's end.
    AnalysisLine* trailing = createNewLine(page, word(u"end\uFFFE", 100, 120, 676));
    trimLineEnd(page);
    EXPECT_EQ(linesTextOf(trailing), u"end");
    EXPECT_EQ(sameTaggedParagraph(nullptr, nullptr), -1);
}

} // namespace
