// Text runs and lines: explode (placeholders, rise, the flags of the first
// run), split, paint tests, the join tolerances, character quads; lines with
// their characters, navigation, empty-line boxes and words.
#include "test_content_support.h"

#include "ipfont.h"
#include "ipresdict.h"
#include "iptext.h"
#include "iptline.h"
#include "iptlselect.h"

#include <cstdlib>

namespace {

using namespace contenttest;

class TextRunsTest : public ContentTest
{
protected:
    // Returns null when the page has no text, so tests assert on the result before they use it.
    IPVisText* firstText(IPPage* page)
    {
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_TEXT)
                return static_cast<IPVisText*>(v);
        return nullptr;
    }
    // A run of n characters as the operators make it, size as given.
    IPVisText* run(IPPage* page, const std::string& content)
    {
        // New content goes after what the page already holds, so the last text object in tree
        // order is the run just made.
        exec(page, content);
        IPVisText* last = nullptr;
        for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v))
            if (v->kind == IP_VIS_TEXT)
                last = static_cast<IPVisText*>(v);
        return last;
    }
};

TEST_F(TextRunsTest, ExplodeSkipsPlaceholdersAndMovesTheRise)
{
    IPPage* page = read("BT /F1 12 Tf 100 700 Td 3 Ts (ABC) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    IPVisText* t = firstText(page);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->chars->count, 3);
    // The placeholder stays in the string, so t still counts three characters, but explode makes
    // no run for it. That is why two runs, A and C, are expected below.
    ipTextCharSetDummy(&t->chars->records()[1]);
    EXPECT_TRUE(ipTextCharIsDummy(&t->chars->records()[1]));
    t->runFlags = IP_RUN_LINE_BREAK;
    t->lineBreaks = 2;
    int count = 0;
    // The array comes from malloc and is released with free. The runs it points to are made with
    // the page's arena and are not freed one by one.
    IPVisText** runs = ipTextExplode(page->arena, t, &count);
    ASSERT_NE(runs, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(runs[0]->chars->count, 1);
    EXPECT_EQ(runs[0]->chars->records()[0].unicode, 'A');
    EXPECT_EQ(runs[1]->chars->records()[0].unicode, 'C');
    // The rise is kept as a fraction of the font size: 3 / 12 = 0.25.
    EXPECT_FLOAT_EQ(runs[0]->rise, 0.25f);
    // The origin moves down by the rise: the baseline of the string.
    EXPECT_NEAR(runs[0]->textMatrix.f, 700, 0.001);
    EXPECT_NEAR(runs[0]->textMatrix.e, 100, 0.001);
    EXPECT_EQ(runs[0]->runFlags, IP_RUN_LINE_BREAK);
    EXPECT_EQ(runs[0]->lineBreaks, 2);
    // Only the first run takes over the line-break flag and count. If every run had them, one
    // break would be counted once per character.
    EXPECT_EQ(runs[1]->runFlags, 0);
    EXPECT_EQ(runs[1]->lineBreaks, 0);
    EXPECT_EQ(t->runFlags, IP_RUN_LINE_BREAK); // the exploded run keeps them
    // Each character's box spans its own advance.
    EXPECT_NEAR(runs[0]->bbox.left, 100, 0.01);
    // A is 667 units wide, which is 8.004 at size 12.
    EXPECT_NEAR(runs[0]->bbox.right, 108.004, 0.01);
    std::free(runs);
    OLKQuad q;
    // This function returns 1 when it has filled the quad and 0 for an index past the last
    // character, unlike the functions here that return 0 for success.
    EXPECT_EQ(ipTextGetCharQuad(&q, t, 0), 1);
    EXPECT_EQ(ipTextGetCharQuad(&q, t, 3), 0);
}

TEST_F(TextRunsTest, SplitMovesTheTail)
{
    IPPage* page = read("BT /F1 10 Tf 100 700 Td (ABCD) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    IPVisText* t = firstText(page);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ipTextSplit(page, t, 0), 0); // nothing changes
    EXPECT_EQ(ipTextSplit(page, t, 4), 0);
    EXPECT_EQ(t->chars->count, 4);
    // The return value is 0 for a real split as well as for the two calls above that change
    // nothing, so only the character counts tell them apart.
    ASSERT_EQ(ipTextSplit(page, t, 2), 0);
    EXPECT_EQ(t->chars->count, 2);
    // The tail is linked directly after the shortened run. The cast happens before the kind is
    // known, so the check of kind has to come before any text field is read.
    auto* tail = static_cast<IPVisText*>(t->next);
    ASSERT_NE(tail, nullptr);
    ASSERT_EQ(tail->kind, IP_VIS_TEXT);
    EXPECT_EQ(tail->chars->count, 2);
    EXPECT_EQ(tail->chars->records()[0].unicode, 'C');
    EXPECT_NEAR(t->bbox.right, tail->bbox.left, 0.001);
    EXPECT_NEAR(tail->textMatrix.e, 100 + 13.34, 0.01);
}

TEST_F(TextRunsTest, PaintTestsByRenderMode)
{
    IPPage* page = read("BT /F1 10 Tf (A) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    IPVisText* t = firstText(page);
    ASSERT_NE(t, nullptr);
    // Position i in each string stands for mode i: 0, 2, 4 and 6 fill, and 1, 2, 5 and 6 stroke.
    std::string filled, stroked;
    for (int mode = 0; mode < 8; mode++) {
        ipTextSetRenderMode(t, mode);
        filled += ipTextIsFilled(t) ? '1' : '0';
        stroked += ipTextIsStroked(t) ? '1' : '0';
    }
    EXPECT_EQ(filled, "10101010");
    EXPECT_EQ(stroked, "01100110");
    // The flag shares a field with the mode, so setting the mode has to replace the mode alone and
    // leave the flag as it was.
    t->renderMode |= IP_TEXT_MODE_KEEP;
    ipTextSetRenderMode(t, 3);
    EXPECT_EQ(t->renderMode, IP_TEXT_MODE_KEEP | 3);
    EXPECT_TRUE(ipTextHasEditFlag(t));
    EXPECT_EQ(ipTextGetRenderMode(nullptr), 0);
}

TEST_F(TextRunsTest, JoinTolerances)
{
    // Two runs of one font and matrix; the gap between them in points.
    struct Case {
        float size;
        float gap;
        bool joins;
    };
    // The tolerance grows with the size, but not in strict proportion: a gap of a twentieth of the
    // size joins at 10 (0.5) and not at 50 (2.5). A small overlap joins as well, up to 0.5 but not
    // 1 at size 10.
    const Case cases[] = {{10, 0.5f, true}, {10, 0.6f, false}, {50, 2.5f, false}, {50, 2.2f, true},
        {10, -0.5f, true}, {10, -1, false}};
    for (const Case& c : cases) {
        IPPage* page = read("", kHelveticaF1);
        ASSERT_NE(page, nullptr);
        std::string size = num(c.size);
        IPVisText* a = run(page, "BT /F1 " + size + " Tf 100 500 Td (AB) Tj ET");
        ASSERT_NE(a, nullptr);
        // The second run is placed from the measured right edge of the first, so the gap does not
        // depend on the letter widths.
        float right = a->bbox.right;
        IPVisText* b = run(page, "BT /F1 " + size + " Tf " + num(right + c.gap) + " 500 Td (CD) Tj ET");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(ipTextCanJoin(a, b, 0) != 0, c.joins) << c.size << " " << c.gap;
        // A run of one character never joins.
        IPVisText* one = run(page, "BT /F1 " + size + " Tf " + num(b->bbox.right) + " 500 Td (E) Tj ET");
        EXPECT_FALSE(ipTextCanJoin(b, one, 0));
    }
}

TEST_F(TextRunsTest, LinesHoldCharacters)
{
    IPPage* page = read("BT /F1 10 Tf 100 700 Td (AB) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    IPVisText* t = firstText(page);
    ASSERT_NE(t, nullptr);
    TLine* line = ipTLCreate(page);
    ASSERT_NE(line, nullptr);
    TLine* empty = ipTLCreate(page);
    TLine* second = ipTLCreate(page);
    // The chain is line, empty, second. The empty line in the middle is there for the navigation
    // checks to pass over.
    ipTLLink(line, empty);
    ipTLLink(empty, second);
    int count = 0;
    IPVisText** runs = ipTextExplode(page->arena, t, &count);
    ASSERT_EQ(count, 2);
    ASSERT_EQ(ipTLAppendChar(line, runs[0]), 0);
    ASSERT_EQ(ipTLAppendChar(line, runs[1]), 0);
    // Exploding the same text again gives new runs, so the second line gets an A of its own and
    // shares none with the first.
    IPVisText** more = ipTextExplode(page->arena, t, &count);
    ASSERT_EQ(ipTLAppendChar(second, more[0]), 0);
    std::free(runs);
    std::free(more);
    EXPECT_EQ(ipTLGetNumChars(line), 2);
    EXPECT_EQ(ipTLGetChar(line, 2), line->chars[1]); // clamped to the last
    // The error is cleared first so that the range error read below can only come from the call
    // with -1.
    olkClearError();
    EXPECT_EQ(ipTLGetChar(line, -1), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    EXPECT_EQ(ipTLGetChar(empty, 0), nullptr);
    IChar* s = ipTLGetLineStr(line);
    EXPECT_EQ(istrcmpc(s, "AB"), 0);
    std::free(s);
    EXPECT_EQ(ipTLGetFirst(second), line);
    EXPECT_EQ(ipTLGetNextNonEmpty(line), second);
    EXPECT_EQ(ipTLGetPrevNonEmpty(second), line);
    // Navigation skips the empty line.
    TLine* at = line;
    // Index 1 is the B, the last character of the line, so a step forward lands on index 0 of the
    // second line and a step back returns to the B.
    int index = 1;
    EXPECT_EQ(ipTLStepForward(&at, &index), 1);
    EXPECT_EQ(at, second);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(ipTLStepBack(&at, &index), 1);
    EXPECT_EQ(at, line);
    EXPECT_EQ(index, 1);
    at = line;
    index = 0;
    // There is nothing before the first character of the first line, so the step reports 0.
    EXPECT_EQ(ipTLStepBack(&at, &index), 0);
    // Geometry.
    ipTLComputeBBox(line);
    EXPECT_NEAR(line->bbox.left, 100, 0.01);
    EXPECT_NEAR(line->bbox.right, 113.34, 0.01);
    // An empty line's box: baseline - 0.2 size to + 1.2 size, lowered by a tenth.
    empty->baseline = 0;
    empty->startX = 50;
    ipTLComputeBBox(empty);
    // A line without characters has no run to take a size from and gets 12. The expected box is
    // 14.4 high from -2.4 to 12, with only its bottom lowered by a further 1.44, giving -3.84.
    EXPECT_FLOAT_EQ(empty->fontSize, 12);
    EXPECT_NEAR(empty->bbox.bottom, -3.84, 0.001);
    EXPECT_NEAR(empty->bbox.top, 12, 0.001);
    OLKQuad q;
    // Index 2 equals the character count and is accepted as the place after the last character; 3
    // is out of range.
    EXPECT_EQ(ipTLGetCharBBox(line, 3, &q), OLK_E_RANGE);
    EXPECT_EQ(ipTLGetCharBBox(line, 2, &q), 0);
}

TEST_F(TextRunsTest, WordsOfAChain)
{
    IPPage* page = read("BT /F1 10 Tf 100 700 Td (ab cd) Tj 0 -20 Td (ef) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    TLine* first = ipTLCreate(page);
    TLine* next = ipTLCreate(page);
    ipTLLink(first, next);
    // The first text object fills the first line and the target then moves on, so "ab cd" and "ef"
    // end up on separate lines.
    TLine* target = first;
    for (IPVis* v = ipPageGetFirstVisObj(page, nullptr); v; v = ipVisGetNextInTree(v)) {
        if (v->kind != IP_VIS_TEXT)
            continue;
        int count = 0;
        IPVisText** runs = ipTextExplode(page->arena, v, &count);
        for (int i = 0; i < count; i++)
            ipTLAppendChar(target, runs[i]);
        std::free(runs);
        target = next;
    }
    TLWordEnum* words = ipTLEnumWords(first, 0, nullptr, 0);
    ASSERT_NE(words, nullptr);
    std::string all;
    IChar* text = nullptr;
    TLine* line = nullptr;
    int start = 0, end = 0;
    // Each word's text belongs to the caller and is freed inside the loop. The start index counts
    // within its line: c is 3 after a, b and the space, and e is 0 again.
    while (ipTLWordNext(words, &text, &line, &start, &end)) {
        char buffer[32];
        istrtoc(buffer, sizeof buffer, text);
        all += std::string(buffer) + "@" + std::to_string(start) + " ";
        std::free(text);
    }
    EXPECT_EQ(all, "ab@0 cd@3 ef@0 ");
    EXPECT_EQ(ipTLWordNext(words, &text, &line, &start, &end), 0); // stays ended
    ipTLEnumWordsFree(words);
    // Index 4 is the d, so the selection has to reach back to the c at 3 and end at the d itself.
    TLSelection* word = ipTLSelectWord(first, 4);
    ASSERT_NE(word, nullptr);
    int s = 0;
    EXPECT_EQ(ipTLSelectGetStart(word, &s), first);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(word->last, first->chars[4]);
    std::free(word);
}

} // namespace
