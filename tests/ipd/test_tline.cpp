// Text lines as the editor uses them: paragraphs and blocks, the caret index
// and the line under a point, the most common font, fit, the tracked
// character, positions normalised, characters adopted into the page and the
// commit after an edit.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipfdict.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptline.h"

#include <cstdlib>

namespace {

using namespace contenttest;

class TLineTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        marker = {};
        marker.typeFlags = IP_FONT_UNUSABLE;
    }

    // One line per string, at x 100 and 20 points apart from y 700, size 10;
    // in a string '#' is a paragraph mark, '^' a line break, '1' a mark
    // without attributes.
    TLine* chain(const std::vector<std::string>& lines)
    {
        std::string content = "BT /F1 10 Tf 100 700 Td ";
        for (size_t i = 0; i < lines.size(); i++)
            content += "(" + lines[i] + ") Tj 0 -20 Td ";
        page = read(content + "ET", kHelveticaF1);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        return quarntest::linesOfTextObjects(page, &marker);
    }
    static TLine* nth(TLine* line, int n)
    {
        while (line && n-- > 0)
            line = line->next;
        return line;
    }

    IPFont marker;
    IPPage* page = nullptr;
};

TEST_F(TLineTest, ParagraphsAndBlocks)
{
    TLine* first = chain({"ab", "cd^", "ef#", "gh", "ij1", "kl"});
    ASSERT_NE(first, nullptr);
    // Line: paragraph start, block start, lines and characters to the paragraph's end.
    struct Case {
        int line;
        int paraStart;
        int blockStart;
        int paraLines;
        int paraChars;
    };
    const Case cases[] = {
        {0, 0, 0, 3, 8}, {1, 0, 0, 2, 6}, {2, 0, 2, 1, 3},
        {3, 3, 3, 4, 7}, // the mark without attributes does not end a line's paragraph
        {5, 3, 3, 2, 2}, // the chain ends first: one more than the lines passed
    };
    for (const Case& c : cases) {
        TLine* line = nth(first, c.line);
        EXPECT_EQ(ipTLGetParaStart(line), nth(first, c.paraStart)) << c.line;
        EXPECT_EQ(ipTLGetBlockStart(line), nth(first, c.blockStart)) << c.line;
        EXPECT_EQ(ipTLCountParaLines(line), c.paraLines) << c.line;
        EXPECT_EQ(ipTLGetParaNumChars(line), c.paraChars) << c.line;
    }
    EXPECT_EQ(ipTLGetNextPara(first), nth(first, 3));
    EXPECT_EQ(ipTLGetNextPara(nth(first, 3)), nullptr);
    EXPECT_TRUE(ipTLEndsWithBreak(nth(first, 1)));
    EXPECT_FALSE(ipTLEndsPara(nth(first, 1)));
    // The mark without attributes is a paragraph end for the attribute lookup.
    EXPECT_EQ(ipTLGetParaMark(nth(first, 3)), nth(first, 4)->chars[2]);
}

TEST_F(TLineTest, AlignmentFromTheParagraphMark)
{
    TLine* first = chain({"ab#"});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ipTLGetAlign(first), 'L'); // no attributes
    EXPECT_EQ(ipTLSetAlign(first, 'C'), OLK_E_RANGE);
    IPVisText* mark = first->chars[2];
    IPDict* attrs = ipDictCreateInArena(page->doc, page->arena);
    ASSERT_NE(attrs, nullptr);
    ipObjSetDict(attrs, &mark->props);
    const struct {
        int code;
        int read;
    } cases[] = {{'C', 'C'}, {'R', 'R'}, {'F', 'F'}, {0, 0}, {'L', 'L'}, {'x', 'L'}};
    for (const auto& c : cases) {
        EXPECT_EQ(ipTLSetAlign(first, c.code), 0) << c.code;
        EXPECT_EQ(ipTLGetAlign(first), c.read) << c.code;
    }
}

TEST_F(TLineTest, CaretIndexAndTheLineAtAPoint)
{
    // Helvetica 10: A 100-106.67, B -113.34, C -120.56, D -127.78.
    TLine* first = chain({"ABCD", "EF^"});
    ASSERT_NE(first, nullptr);
    const struct {
        float x;
        int index;
    } cases[] = {{90, 0}, {103, 0}, {104, 1}, {116, 2}, {124, 3}, {125, 4}, {300, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(ipTLIndexAtX(first, c.x, 702), c.index) << c.x;
    // After a final break the caret stays before it.
    EXPECT_EQ(ipTLIndexAtX(first->next, 300, 682), 2);
    // A list marker is passed over.
    first->chars[0]->runFlags |= IP_RUN_LIST_MARKER;
    EXPECT_EQ(ipTLIndexAtX(first, 90, 702), 1);

    const struct {
        OLKPoint point;
        int line;
    } points[] = {{{110, 703}, 0}, {{105, 683}, 1}, {{300, 702}, 0}, {{105, 695}, 0}, {{105, 600}, 1}};
    for (const auto& p : points)
        EXPECT_EQ(ipTLFindLineAt(first->next, page, &p.point), nth(first, p.line))
            << p.point.x << "," << p.point.y;
    OLKPoint p {110, 703};
    EXPECT_EQ(ipTLFindLineAt(first, nullptr, &p), nullptr); // no line on that page
}

TEST_F(TLineTest, MostCommonFont)
{
    TLine* first = chain({"AAAAAA", "BB"});
    ASSERT_NE(first, nullptr);
    float size = 0;
    auto* font = static_cast<IPFont*>(first->chars[0]->font);
    EXPECT_EQ(ipTLGetMostCommonFont(first->next, &size), font);
    EXPECT_FLOAT_EQ(size, 10);
    // Sizes within 0.0005 count as one; the first pair counted wins a tie.
    for (int i = 0; i < 4; i++)
        first->chars[i]->fontSize = 12.0002f;
    EXPECT_EQ(ipTLGetMostCommonFontOfLine(first, &size), font);
    EXPECT_FLOAT_EQ(size, 12.0002f);
    EXPECT_EQ(ipTLGetMostCommonFont(first, &size), font);
    EXPECT_FLOAT_EQ(size, 12.0002f); // 4 against 4: the first counted
    // Pairs beyond the 500th are not counted.
    TLine* many = ipTLCreate(page);
    for (int i = 0; i < 503; i++) {
        auto* c = static_cast<IPVisText*>(olkChainMemdup(page->arena, first->chars[0], sizeof(IPVisText)));
        c->fontSize = i < 500 ? 100.0f + i : 50;
        ipTLAppendChar(many, c);
    }
    EXPECT_EQ(ipTLGetMostCommonFontOfLine(many, &size), font);
    EXPECT_FLOAT_EQ(size, 100);
    TLine* none = ipTLCreate(page);
    EXPECT_EQ(ipTLGetMostCommonFontOfLine(none, &size), nullptr);
    EXPECT_FLOAT_EQ(size, 1);
}

TEST_F(TLineTest, FitWithoutGalleysAndTightLines)
{
    TLine* first = chain({"ab", "cd"});
    ASSERT_NE(first, nullptr);
    int state = 7;
    float distance = 5;
    EXPECT_EQ(ipTLGetFitState(first, &state, &distance), 0);
    EXPECT_EQ(state, 7); // left as it was
    EXPECT_EQ(ipTLChainFitState(first, &distance), 3);
    first->next->tight = 1;
    EXPECT_EQ(ipTLChainFitState(first, &distance), 1);
    EXPECT_FLOAT_EQ(distance, 1000000);
}

TEST_F(TLineTest, TrackedCharacterAndNormalisedPositions)
{
    TLine* first = chain({"ab", "cd"});
    ASSERT_NE(first, nullptr);
    TLine* last = first->next;
    TLine* empty = ipTLCreate(page);
    ipTLLink(first, empty);
    ipTLLink(empty, last);
    int index = 0;
    ipTLTrackChar(last, 2); // after the last character
    EXPECT_EQ(ipTLGetTrackedPos(first, &index), last);
    EXPECT_EQ(index, 2);
    ipTLTrackChar(first, 1);
    EXPECT_EQ(ipTLGetTrackedPos(last, &index), first);
    EXPECT_EQ(index, 1);

    const struct {
        TLine* line;
        int index;
        TLine* toLine;
        int toIndex;
    } cases[] = {{empty, 0, last, 0}, {first, 5, first, 2}, {first, 1, first, 1}, {last, 2, last, 2}};
    for (const auto& c : cases) {
        TLine* l = c.line;
        int i = c.index;
        ipTLNormalisePos(&l, &i);
        EXPECT_EQ(l, c.toLine);
        EXPECT_EQ(i, c.toIndex);
    }
    // An empty last line moves back to the previous line's end.
    TLine* tail = ipTLCreate(page);
    ipTLLink(last, tail);
    TLine* l = tail;
    int i = 0;
    ipTLNormalisePos(&l, &i);
    EXPECT_EQ(l, last);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(ipTLGetLineOfChar(tail, last->chars[1], &i), last);
    EXPECT_EQ(i, 1);
}

TEST_F(TLineTest, WordStepsAndTheStyleCharacter)
{
    TLine* first = chain({"ab cd#", "ef"});
    ASSERT_NE(first, nullptr);
    TLine* l = first;
    int i = 0;
    EXPECT_EQ(ipTLNextWord(&l, &i), 1);
    EXPECT_EQ(l, first);
    EXPECT_EQ(i, 3);
    EXPECT_EQ(ipTLNextWord(&l, &i), 1); // stops on the paragraph mark
    EXPECT_EQ(i, 5);
    // Back to the start of the word, or of the word before from a word's start.
    const struct {
        int from;
        int to;
    } back[] = {{4, 3}, {5, 3}, {3, 0}, {1, 0}};
    for (const auto& b : back) {
        l = first;
        i = b.from;
        EXPECT_EQ(ipTLPrevWord(&l, &i), 1) << b.from;
        EXPECT_EQ(i, b.to) << b.from;
    }
    l = first;
    i = 0;
    EXPECT_EQ(ipTLPrevWord(&l, &i), 0);
    // The style for typing comes from the next real character, else the one before.
    int fallback = 1;
    EXPECT_EQ(ipTLGetStyleChar(first, 5, &fallback), first->chars[4]);
    EXPECT_EQ(fallback, 0);
    EXPECT_EQ(ipTLGetStyleChar(first, 1, &fallback), first->chars[1]);
    float size = 0;
    EXPECT_EQ(ipTLGetTypingFont(first, 2, nullptr, &size), first->chars[1]->font);
    EXPECT_FLOAT_EQ(size, 10);
    i = 5;
    EXPECT_EQ(ipTLNearestTextChar(first, &i), first);
    EXPECT_EQ(i, 4);
}

TEST_F(TLineTest, CommitAdoptsHidesMarkersAndClearsWordSpacing)
{
    TLine* first = chain({"a b#"});
    ASSERT_NE(first, nullptr);
    // A character made elsewhere is copied into the page's arena.
    OLKChain* elsewhere = olkChainCreate(4096);
    auto* stranger = static_cast<IPVisText*>(olkChainMemdup(elsewhere, first->chars[0], sizeof(IPVisText)));
    stranger->chars = ipCharStringCreate(elsewhere, first->chars[0]->chars->records(), 1);
    stranger->next = stranger->prev = nullptr;
    first->chars[0] = stranger;
    for (int k = 0; k < first->numChars; k++)
        first->chars[k]->wordSpace = 2;
    page->editCount = 0;
    first->needsLayout = 1;
    int shown = ipGetShowInvisibles();
    ipSetShowInvisibles(0);
    ASSERT_EQ(ipTLChainCommit(first), 0);
    ipSetShowInvisibles(shown);
    EXPECT_NE(first->chars[0], stranger);
    EXPECT_TRUE(olkChainContains(page->arena, first->chars[0]));
    EXPECT_TRUE(olkChainContains(page->arena, first->chars[0]->chars));
    olkChainFree(elsewhere);
    EXPECT_EQ(first->chars[0]->chars->records()[0].unicode, 'a');
    EXPECT_FLOAT_EQ(first->chars[0]->wordSpace, 0);
    EXPECT_FLOAT_EQ(first->chars[1]->wordSpace, 2); // the space keeps it
    EXPECT_EQ(ipTextGetRenderMode(first->chars[3]), 3); // the marker is hidden
    EXPECT_GT(page->editCount, 0);
    EXPECT_EQ(ipDocSetTLBuilding(page->doc, 1), 0);
    EXPECT_FALSE(ipDocTLUndoOn(page->doc));
    EXPECT_EQ(ipDocSetTLBuilding(page->doc, 0), 1);
    EXPECT_TRUE(ipDocTLUndoOn(page->doc));
}

TEST_F(TLineTest, StringsOfSeveralUnitsAndFlags)
{
    TLine* first = chain({"xy"});
    ASSERT_NE(first, nullptr);
    // A character whose text is f and i reads between angle brackets.
    IPVisText* fi = first->chars[1];
    CharRecord records[2] = {fi->chars->records()[0], fi->chars->records()[0]};
    records[0].unicode = 'f';
    records[1].unicode = 'i';
    fi->chars = ipCharStringCreate(page->arena, records, 2);
    IChar* s = ipTLGetStr(first, 2);
    EXPECT_EQ(istrcmpc(s, "x<fi>"), 0);
    std::free(s);
    s = ipTLGetUnicharStr(first, 1);
    EXPECT_EQ(istrcmpc(s, "fi"), 0);
    std::free(s);
    char* debug = ipTLDebugStr(nullptr);
    EXPECT_STREQ(debug, "(NULL)");
    std::free(debug);
    EXPECT_FALSE(ipTLAllHidden(first));
    ipTLSetHidden(first, 1);
    EXPECT_TRUE(ipTLAllHidden(first));
    EXPECT_TRUE(ipTLTakeChanged(first));
    EXPECT_FALSE(ipTLTakeChanged(first));
    ipTLSetLimits(first, 90, 300);
    OLKRect box;
    ipTLGetLineBox(first, &box);
    EXPECT_FLOAT_EQ(box.left, 90);
    EXPECT_FLOAT_EQ(box.right, 300);
    EXPECT_TRUE(ipTLChainNeedsLayout(first));
    ipTLChainClearNeedsLayout(first);
    EXPECT_FALSE(ipTLChainNeedsLayout(first));
}

TEST_F(TLineTest, MarkersDroppedBeforeTheLastLineAndWordSkips)
{
    TLine* first = chain({"ab#", "c^d", "ef#"});
    ASSERT_NE(first, nullptr);
    IPVisText* lastMark = first->next->next->chars[2];
    ipTLChainDropMarkers(first);
    IChar* s = ipTLGetLineStr(first);
    EXPECT_EQ(istrcmpc(s, "ab"), 0);
    std::free(s);
    EXPECT_EQ(first->next->numChars, 2);
    EXPECT_EQ(first->next->next->chars[2], lastMark); // the last line keeps its marks

    TLWordEnum* words = ipTLEnumWords(first, 0, nullptr, 0);
    ipTLWordSkip(words, first, 2); // past the line's end: on to the next letter
    IChar* text = nullptr;
    TLine* line = nullptr;
    int start = 0, end = 0;
    ASSERT_EQ(ipTLWordNext(words, &text, &line, &start, &end), 1);
    EXPECT_EQ(line, first->next);
    EXPECT_EQ(istrcmpc(text, "cd"), 0);
    std::free(text);
    ipTLEnumWordsFree(words);
}

} // namespace
