// Text selections over chains of lines made from page content: making them
// in either order, from positions, counts, words, paragraphs and fields;
// their length and end after the last character went; their geometry per
// page; their text; and the walks over characters, lines and paragraphs.
#include "test_content_support.h"
#include "test_tline_support.h"
#include "test_vis_support.h"

#include "ipfdict.h"
#include "ipfobject.h"
#include "ipfont.h"
#include "ipnametree.h"
#include "ipstring.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlselect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// Selections made by the calls under test are released with free, so a unique_ptr needs this in
// place of delete.
struct SelectionFree {
    void operator()(TLSelection* s) const { std::free(s); }
};
using Selection = std::unique_ptr<TLSelection, SelectionFree>;

// The text as UTF-8 with a paragraph mark shown as '#', a line break as '^'.
std::string tlselText(const IChar* s)
{
    // One character goes out for each one read, and a null string gives an empty text. The curly
    // apostrophe 8217 becomes a plain one, other values from 128 up become '?', and a mark of
    // value 1 passes through as \1, which the paragraph test expects.
    std::string out;
    for (const IChar* p = s; p && *p; p++)
        out += *p == 10 ? '#' : *p == 13 ? '^' : *p == 8217 ? '\'' : *p < 128 ? static_cast<char>(*p) : '?';
    return out;
}

// chain() turns strings into linked lines on a real page, and nth() and soft() reach into them.
// ends() and text() put a selection into a string, by position or by content, so that tables of
// cases can compare it.
class TLSelectTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        // The marker font is emptied for each test and handed to the line builder in chain(). It
        // is a member so that it lasts as long as the lines.
        marker = {};
        marker.typeFlags = IP_FONT_UNUSABLE;
    }

    // One line per string, `step` points apart from y 700, Helvetica 10; '#'
    // is a paragraph mark, '^' a line break, '1' a mark without attributes.
    TLine* chain(const std::vector<std::string>& lines, float step = 20)
    {
        // The text position moves down after each non-empty string only. An empty line thus takes
        // no space on the page: with a step of 20, {"def", "", "gh"} puts gh 20 points below def.
        std::string content = "BT /F1 10 Tf 100 700 Td ";
        for (const std::string& l : lines)
            if (!l.empty())
                content += "(" + l + ") Tj 0 -" + num(step) + " Td ";
        // A second call in one test moves page to the new page, and soft() then works with that
        // page's document.
        page = read(content + "ET", kHelveticaF1);
        EXPECT_NE(page, nullptr);
        TLine* first = page ? quarntest::linesOfTextObjects(page, &marker) : nullptr;
        // An empty string is an empty line of its own.
        TLine* at = nullptr;
        // The lines built from the page lack the empty ones, which are put in here. With {"abc",
        // "def", "", "gh"} and i at 2, at is def and next is gh, so the new line is linked between
        // the two and becomes at. The first string must not be empty, because first keeps pointing
        // at the first line with text.
        for (size_t i = 0; first && i < lines.size(); i++) {
            TLine* next = at ? at->next : first;
            if (lines[i].empty()) {
                TLine* empty = ipTLCreate(page);
                ipTLLink(at, empty);
                ipTLLink(empty, next);
                next = empty;
            }
            at = next;
        }
        return first;
    }
    static TLine* nth(TLine* line, int n)
    {
        // Counts from the line given, which is 0, and gives null past the end of the chain.
        while (line && n-- > 0)
            line = line->next;
        return line;
    }
    // The hyphen itself comes from the page content; this property is what makes it a soft one.
    void soft(TLine* line, int index) { ipVisSetIntProp(page->doc, line->chars[index], "SoftHyphen", 1); }
    static std::string text(TLSelection* s)
    {
        // The string belongs to the caller and is freed once it has been converted.
        IChar* t = ipTLSelectGetUnicharStr(s);
        std::string out = tlselText(t);
        std::free(t);
        return out;
    }
    // "<line>:<index>" of the selection's first and last characters.
    static std::string ends(TLSelection* s)
    {
        if (!s)
            return "null";
        int a = 0, b = 0;
        // Both characters are searched for in the chain that s->line belongs to, so the result
        // does not depend on which line the selection stores.
        TLine* la = ipTLGetLineOfChar(s->line, s->first, &a);
        TLine* lb = ipTLGetLineOfChar(s->line, s->last, &b);
        // Lines are numbered from the first of the chain, empty ones included. A character found
        // on no line shows as -1.
        auto lineNo = [](TLine* l) {
            int n = 0;
            for (TLine* p = ipTLGetFirst(l); p && p != l; p = p->next)
                n++;
            return l ? n : -1;
        };
        return std::to_string(lineNo(la)) + ":" + std::to_string(a) + "-" + std::to_string(lineNo(lb)) + ":"
            + std::to_string(b);
    }

    IPFont marker;
    IPPage* page = nullptr;
};

TEST_F(TLSelectTest, MadeFromTwoCharactersInEitherOrderWithLengthAndSoftHyphens)
{
    TLine* first = chain({"abcde", "fghij", "", "kl-", "mno"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    soft(nth(first, 3), 2);
    struct Case {
        const char* name;
        TLine* lineA;
        int a;
        TLine* lineB;
        int b;
        const char* ends;
        int length;
    };
    // A length counts the characters and one for each join between lines with text. From j over
    // the empty line to k that is 1 + 1 + 1 = 3. In the soft hyphen cases the hyphen is left out:
    // k, l, join, m, n, o make 6; l, join, m make 3; k, l, join, m make 4.
    const Case cases[] = {
        {"two full lines of five: 5 + join + 5", first, 0, second, 4, "0:0-1:4", 11},
        {"the later character first", second, 4, first, 0, "0:0-1:4", 11},
        {"within a line", first, 3, first, 1, "0:1-0:3", 3},
        {"an empty line between counts nothing", second, 4, nth(first, 3), 0, "1:4-3:0", 3},
        {"a soft hyphen ending a line is not counted, its join is", nth(first, 3), 0, nth(first, 4), 2,
            "3:0-4:2", 6},
        {"a soft hyphen first starts one earlier", nth(first, 3), 2, nth(first, 4), 0, "3:1-4:0", 3},
        {"a soft hyphen last ends one later", nth(first, 3), 0, nth(first, 3), 2, "3:0-4:0", 4},
    };
    for (const Case& c : cases) {
        // The line passed in just names the chain; the characters may be on other lines of it.
        Selection s(ipTLCreateSelection(first, c.lineA->chars[c.a], c.lineB->chars[c.b]));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(ends(s.get()), c.ends) << c.name;
        EXPECT_EQ(s->length, c.length) << c.name;
        // The length stored when the selection was made must agree with the one counted afresh.
        EXPECT_EQ(ipTLSelectGetLength(s.get()), c.length) << c.name;
    }
    // Order independence: the same record either way round.
    Selection ab(ipTLCreateSelection(first, first->chars[1], second->chars[2]));
    // Here the chain is named by its second line and the characters come in reverse, yet the
    // record must still start on the first line.
    Selection ba(ipTLCreateSelection(second, second->chars[2], first->chars[1]));
    EXPECT_TRUE(ipTLSelectEqual(ab.get(), ba.get()));
    EXPECT_EQ(ab->line, first);
    // A character of no line of the chain.
    TLine* other = chain({"xy"});
    // Cleared so that the range error must come from the next call, where one of the characters
    // belongs to another chain.
    olkClearError();
    EXPECT_EQ(ipTLCreateSelection(first, first->chars[0], other->chars[0]), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    EXPECT_EQ(ipTLCreateSelection(first, nullptr, first->chars[0]), nullptr);
}

TEST_F(TLSelectTest, PositionsBetweenAndCounts)
{
    TLine* first = chain({"abc", "def", "", "gh"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    TLine* empty = nth(first, 2);
    TLine* last = nth(first, 3);
    // From positions (end line, end index, start line, start index).
    struct PosCase {
        const char* name;
        TLine* endLine;
        int endIndex;
        TLine* startLine;
        int startIndex;
        const char* ends;
    };
    // An index here names a character, and both ends are included: end 1 on the second line
    // selects up to its second letter. An index outside its line moves to the nearest character of
    // the line before or after, and ends given in the wrong order are exchanged.
    const PosCase positions[] = {
        {"start -1 on the first line, end 0: nothing", first, 0, first, -1, "null"},
        {"plain", second, 1, first, 1, "0:1-1:1"},
        {"start -1 steps back a line", second, 1, second, -1, "0:2-1:1"},
        {"start beyond a line steps forward", last, 0, first, 3, "1:0-3:0"},
        {"end beyond a line steps forward over the empty line", second, 5, first, 0, "0:0-3:0"},
        {"end -1 steps back", second, -1, first, 0, "0:0-0:2"},
        {"end before everything turns around", first, -1, second, 2, "0:0-1:1"},
        {"an empty end line and a start after its line, put in order", empty, 0, last, 9, "3:0-3:1"},
    };
    for (const PosCase& c : positions) {
        Selection s(ipTLSelectFromPositions(c.endLine, c.endIndex, c.startLine, c.startIndex));
        EXPECT_EQ(ends(s.get()), c.ends) << c.name;
    }
    // Between: either order; the other position is the one after the end.
    Selection a(ipTLSelectBetween(first, 1, second, 2));
    Selection b(ipTLSelectBetween(second, 2, first, 1));
    EXPECT_EQ(ends(a.get()), "0:1-1:1");
    EXPECT_TRUE(ipTLSelectEqual(a.get(), b.get()));
    EXPECT_EQ(ipTLSelectBetween(first, 2, first, 2), nullptr) << "equal positions select nothing";
    // Position 3 lies after the last of three letters and is still on this line.
    Selection toLineEnd(ipTLSelectBetween(first, 0, first, 3));
    EXPECT_EQ(ends(toLineEnd.get()), "0:0-0:2");

    // Counts: forward, back, zero; the length is the count given.
    struct CountCase {
        TLine* line;
        int index;
        int count;
        const char* ends;
    };
    // Counting goes by characters, and a join does not count: 4 from 0:1 takes b, c, d and e. A
    // negative count goes back and includes the character it starts from, so -3 from 1:1 takes e,
    // d and c.
    const CountCase counts[] = {
        {first, 1, 4, "0:1-1:1"}, {second, 1, -3, "0:2-1:1"}, {second, 2, 0, "1:0-1:0"},
        {last, 0, 50, "3:0-3:1"}, // the chain ends first
    };
    for (const CountCase& c : counts) {
        // The caller supplies the record, so there is nothing to free. Its length is not measured:
        // the count of 50 stays 50 although only two characters are selected.
        TLSelection s {};
        EXPECT_EQ(ipTLSelectFromCount(c.line, c.index, c.count, &s), 1);
        EXPECT_EQ(ends(&s), c.ends) << c.count;
        EXPECT_EQ(s.length, std::abs(c.count)) << c.count;
    }
    // Starting on an empty line gives 0 and leaves the record as it was.
    TLSelection untouched {};
    EXPECT_EQ(ipTLSelectFromCount(empty, 0, 2, &untouched), 0);
    EXPECT_EQ(untouched.first, nullptr);
}

TEST_F(TLSelectTest, Words)
{
    // An index in the cases can be a character's or the position after the last one. In the first
    // line the apostrophe is 3, the space 5 and the p 9, so 10 is the end of the line. In the
    // third the leading apostrophe is 0, the comma 7 and the two trailing spaces 10 and 11.
    TLine* first = chain({"don't stop", "don''t", "'tis ab,cd  ", "exam-", "ple end#"});
    ASSERT_NE(first, nullptr);
    TLine* hyphenLine = nth(first, 3);
    // This joins "exam" and "ple" into one word over the line end. Without the property the hyphen
    // would be ordinary punctuation.
    soft(hyphenLine, 4);
    struct Case {
        int line;
        int index;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, "don't"},
        {0, 2, "don't"},
        {0, 3, "don't"},
        {0, 4, "don't"},
        {0, 5, "don't"}, // a space steps back onto the word
        {0, 10, "stop"}, // the position after the last character
        {1, 5, "'t"}, // two apostrophes: the word starts at the one next to the t
        {1, 0, "don''t"}, // two in a row do not end the word forward
        {2, 1, "tis"}, // a leading apostrophe stays out
        {2, 0, "tis"},
        {2, 5, "ab"},
        {2, 8, "cd"},
        {2, 7, ","}, // punctuation selects itself
        {2, 11, "cd"}, // trailing spaces step back
        {3, 1, "example"}, // across a soft break, the hyphen left out of the text
        {4, 1, "example"},
        {4, 6, "end"},
    };
    for (const Case& c : cases) {
        Selection s(ipTLSelectWord(nth(first, c.line), c.index));
        ASSERT_NE(s, nullptr) << c.line << ":" << c.index;
        EXPECT_EQ(text(s.get()), c.text) << c.line << ":" << c.index;
    }
    // A lone quote opening a line selects itself, not the space after it.
    TLine* quote = chain({"' x"});
    Selection alone(ipTLSelectWord(quote, 0));
    EXPECT_EQ(text(alone.get()), "'");
    // An index before the line or no line at all selects nothing.
    EXPECT_EQ(ipTLSelectWord(first, -1), nullptr);
    EXPECT_EQ(ipTLSelectWord(nullptr, 0), nullptr);
    // Under a point: the caret index there.
    Selection at(ipTLSelectWordAtPoint(first, 140, 702));
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(text(at.get()), "stop");
    // Line words: whole words at both ends; a paragraph mark stays out.
    Selection words(ipTLSelectLineWords(nth(first, 4)));
    EXPECT_EQ(text(words.get()), "example end");
    Selection lineWords(ipTLSelectLineWords(nth(first, 2)));
    EXPECT_EQ(text(lineWords.get()), "tis ab,cd  ") << "the word at 0 leaves its apostrophe out";
}

TEST_F(TLSelectTest, ParagraphsAllAndExtension)
{
    TLine* first = chain({"ab", "cd#", "ef1", "gh^", "ij#", "kl"});
    ASSERT_NE(first, nullptr);
    struct Case {
        int line;
        const char* para;
    };
    const Case cases[] = {
        {0, "abcd#"},
        {1, "abcd#"},
        {3, "ef\1gh^ij#"},
        {5, "kl"},
    };
    for (const Case& c : cases) {
        Selection s(ipTLSelectPara(nth(first, c.line)));
        EXPECT_EQ(text(s.get()), c.para) << c.line;
    }
    // Any line of the chain will do as the start; the selection goes back to the first line by
    // itself.
    Selection all(ipTLSelectAll(nth(first, 3)));
    EXPECT_EQ(text(all.get()), "abcd#ef\1gh^ij#kl");
    // This covers d, the paragraph mark and e, so it touches two paragraphs without filling
    // either. Extending it takes both in whole.
    Selection some(ipTLSelectBetween(first->next, 1, nth(first, 2), 1));
    Selection paras(ipTLSelectExtendToParas(some.get()));
    EXPECT_EQ(text(paras.get()), "abcd#ef\1gh^ij#");
    Selection copy(ipTLSelectDup(paras.get()));
    EXPECT_TRUE(ipTLSelectEqual(copy.get(), paras.get()));
    EXPECT_NE(copy.get(), paras.get());
    // Each line ending a paragraph, to the end of the paragraph holding the last.
    std::vector<TLine*> seen;
    EXPECT_EQ(ipTLSelectEnumParaAttribs(
                  some.get(),
                  [](TLine* line, IPDict*, void* c) {
                      static_cast<std::vector<TLine*>*>(c)->push_back(line);
                      return 0;
                  },
                  &seen),
        0);
    EXPECT_EQ(seen, (std::vector<TLine*> {first->next, nth(first, 4)}));
}

TEST_F(TLSelectTest, EndRebuiltAfterTheLastCharacterWent)
{
    TLine* first = chain({"abcde", "fgh"});
    ASSERT_NE(first, nullptr);
    // From b to g: four letters, the join and two letters make 7. This stored length is what the
    // end is rebuilt from later.
    Selection s(ipTLCreateSelection(first, first->chars[1], first->next->chars[1]));
    ASSERT_EQ(s->length, 7);
    int index = 0;
    // The end is the position after the last character, so index 2 for the g at 1.
    EXPECT_EQ(ipTLSelectGetEnd(s.get(), &index), first->next);
    EXPECT_EQ(index, 2);
    // Another operation removes the last character ("g") from its line.
    TLine* second = first->next;
    IPVisText* g = second->chars[1];
    // One pointer moves down, so the line holds f and h. The g object still exists and is just no
    // longer on any line.
    std::memmove(second->chars + 1, second->chars + 2, sizeof(IPVisText*));
    second->numChars--;
    // Asking for the length does not repair the selection, it gives 0 while the last character is
    // missing. Asking for the end does: it counts the stored 7 from b again, lands on h and stores
    // that as the new last character. The order of these two checks therefore matters.
    EXPECT_EQ(ipTLSelectGetLength(s.get()), 0);
    EXPECT_EQ(ipTLSelectGetEnd(s.get(), &index), second);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(s->last, second->chars[1]); // "h": seven again from "b"
    EXPECT_NE(s->last, g);
    EXPECT_TRUE(ipTLSelectIsValid(s.get()));
    // The first character gone too: stale.
    std::memmove(first->chars + 1, first->chars + 2, 3 * sizeof(IPVisText*));
    first->numChars--;
    EXPECT_FALSE(ipTLSelectIsValid(s.get()));
    EXPECT_EQ(ipTLSelectGetStart(s.get(), &index), nullptr);
    EXPECT_EQ(ipTLSelectGetLength(s.get()), 0);
}

TEST_F(TLSelectTest, QueriesOnLinesMarkersAndHiddenText)
{
    TLine* first = chain({"abc", "de#", "fg"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    // These select "ab", "bc" and "bc" with the d of the next line. The second stays on one line
    // by its characters, but its end is a line end and so counts as the start of the next line.
    Selection inLine(ipTLSelectBetween(first, 0, first, 2));
    Selection toLineEnd(ipTLSelectBetween(first, 1, first, 3));
    Selection across(ipTLSelectBetween(first, 1, second, 1));
    EXPECT_TRUE(ipTLSelectIsWithinLine(inLine.get()));
    EXPECT_FALSE(ipTLSelectIsWithinLine(toLineEnd.get())) << "the end position lies on the next line";
    EXPECT_FALSE(ipTLSelectIsWithinLine(across.get()));
    EXPECT_TRUE(ipTLSelectContainsChar(across.get(), second->chars[0]));
    EXPECT_FALSE(ipTLSelectContainsChar(across.get(), second->chars[1]));
    EXPECT_FALSE(ipTLSelectContainsChar(across.get(), first->chars[0]));
    // Index 2 of the second line is its paragraph mark, and index 1 is the letter before it.
    Selection mark(ipTLCreateSelection(first, second->chars[2], second->chars[2]));
    Selection letter(ipTLCreateSelection(first, second->chars[1], second->chars[1]));
    EXPECT_TRUE(ipTLSelectIsMarker(mark.get()));
    EXPECT_FALSE(ipTLSelectIsMarker(letter.get()));
    EXPECT_FALSE(ipTLSelectHasHiddenLine(across.get()));
    // Hiding takes effect on selections made earlier, because the lines are asked when the query
    // is made.
    ipTLSetHidden(second, 1);
    EXPECT_TRUE(ipTLSelectHasHiddenLine(across.get()));
    EXPECT_FALSE(ipTLSelectHasHiddenLine(inLine.get()));
    // Hidden lines have no boxes.
    int n = -1;
    OLKRect* boxes = ipTLSelectionGetBBoxes(across.get(), 0, &n);
    EXPECT_EQ(n, 1);
    std::free(boxes);
    IPVisText* a = nullptr;
    IPVisText* b = nullptr;
    // A pair of -1 asks for the whole line, and an end beyond the line, as the 9 below, is brought
    // back to its last character.
    EXPECT_EQ(ipTLLineGetCharRange(first, -1, -1, &a, &b), 1);
    EXPECT_EQ(a, first->chars[0]);
    EXPECT_EQ(b, first->chars[2]);
    EXPECT_EQ(ipTLLineGetCharRange(first, 1, 9, &a, &b), 1);
    EXPECT_EQ(a, first->chars[1]);
    EXPECT_EQ(b, first->chars[2]);
}

TEST_F(TLSelectTest, QuadsAndBoxesPerPage)
{
    // Lines 6 points apart, so that their glyph boxes overlap.
    TLine* first = chain({"abc", "def", "ghi"}, 6);
    ASSERT_NE(first, nullptr);
    // Covers bc, def and gh: three lines, and 2 + 3 + 2 = 7 characters.
    Selection s(ipTLSelectBetween(first, 1, nth(first, 2), 2));
    int n = -1;
    EXPECT_EQ(ipTLSelectionGetQuads(s.get(), 1, &n), nullptr);
    EXPECT_EQ(n, 0) << "a page without the selection";
    // This call gives one quad per line, ipTLSelectionGetPageQuads below one per character. Both
    // arrays are the caller's to free.
    OLKQuad* quads = ipTLSelectionGetQuads(s.get(), 0, &n);
    ASSERT_EQ(n, 3);
    // The first line's quad runs from "b" to its end.
    EXPECT_NEAR(quads[0].ll.x, first->chars[1]->quad.ll.x, 0.01);
    EXPECT_NEAR(quads[0].lr.x, first->chars[2]->quad.lr.x, 0.01);
    std::free(quads);
    OLKQuad* chars = ipTLSelectionGetPageQuads(s.get(), 0, &n);
    EXPECT_EQ(n, 2 + 3 + 2);
    std::free(chars);

    // These stand for galleys by their addresses alone. They live on the stack, so the lines must
    // let go of them before the test ends.
    IPVis galleyA {};
    IPVis galleyB {};
    struct Case {
        const char* name;
        IPVis* galleys[3];
        bool overlapAllowed;
    };
    // Lines of one galley get boxes cut so that they do not overlap. In the second case the middle
    // line differs from both neighbours, so the full boxes stay and overlap.
    const Case cases[] = {
        {"one galley", {&galleyA, &galleyA, &galleyA}, false},
        {"each line a galley of its own", {&galleyA, &galleyB, &galleyA}, true},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 3; i++)
            nth(first, i)->galley = c.galleys[i];
        OLKRect* boxes = ipTLSelectionGetBBoxes(s.get(), 0, &n);
        ASSERT_EQ(n, 3) << c.name;
        bool overlap = false;
        for (int i = 1; i < n; i++) {
            EXPECT_GE(boxes[i].top, boxes[i].bottom) << c.name;
            // y grows upwards, so a box overlaps the one above it when its top is higher than that
            // one's bottom. The small margin lets touching boxes pass.
            overlap = overlap || boxes[i].top > boxes[i - 1].bottom + 0.001f;
        }
        EXPECT_EQ(overlap, c.overlapAllowed) << c.name;
        // The box around the whole selection reaches from the top of the first line to the bottom
        // of the last, in both cases.
        OLKRect all {};
        EXPECT_EQ(ipTLSelectionGetBBox(s.get(), 0, &all), 1);
        EXPECT_FLOAT_EQ(all.top, boxes[0].top);
        EXPECT_FLOAT_EQ(all.bottom, boxes[2].bottom);
        std::free(boxes);
    }
    OLKRect* start = ipTLSelectGetStartBBoxes(s.get(), first, &n);
    EXPECT_EQ(n, 3);
    std::free(start);
    // On a page shown turned a quarter, a line's box is turned with it.
    OLKRect* upright = ipTLSelectionGetBBoxes(s.get(), 0, &n);
    ASSERT_EQ(n, 3);
    OLKRect plain = upright[1];
    std::free(upright);
    ASSERT_NE(page->rotation, nullptr);
    // The page's rotation record is changed in place, so a copy is kept to put back afterwards.
    IPPageRotation saved = *page->rotation;
    page->rotation->code = 1;
    page->rotation->width = 792;
    page->rotation->height = 612;
    page->rotation->quadFunction = quadRotate90ForPage;
    OLKRect* turned = ipTLSelectionGetBBoxes(s.get(), 0, &n);
    ASSERT_EQ(n, 3);
    // After a quarter turn the line's width is the box's height and the other way round.
    EXPECT_NEAR(turned[1].top - turned[1].bottom, plain.right - plain.left, 0.01);
    EXPECT_NEAR(turned[1].right - turned[1].left, plain.top - plain.bottom, 0.01);
    // If the box were nearly square, the two checks above would pass without any turn, so its
    // sides must differ by more than a point.
    EXPECT_GT(std::fabs(plain.top - plain.bottom - (plain.right - plain.left)), 1)
        << "a box that shows the turn";
    std::free(turned);
    *page->rotation = saved;
    // The galley objects end with this function, so no line may still point to them.
    for (TLine* l = first; l; l = l->next)
        l->galley = nullptr;
}

TEST_F(TLSelectTest, TextTrimmingAndExplodedLetters)
{
    TLine* first = chain({"--abc, ", "de.!"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    Selection all(ipTLSelectAll(first));
    EXPECT_EQ(text(all.get()), "--abc, de.!");
    // Trimming changes the selection itself: the two hyphens at the front and ".!" at the back go,
    // while the comma and space between letters stay. The result is 4, the number of characters on
    // the last line.
    int after = ipTLSelectTrimWord(all.get());
    EXPECT_EQ(after, 4) << "the last line's count: only non-letters follow";
    EXPECT_EQ(text(all.get()), "abc, de");
    EXPECT_EQ(all->length, ipTLSelectGetLength(all.get()));
    // This selects just ".!", which has no letter to keep, so the result is -1.
    Selection dots(ipTLSelectBetween(second, 2, second, 4));
    EXPECT_EQ(ipTLSelectTrimWord(dots.get()), -1);

    // A character holding two letters (a ligature) gives both, and splits in two.
    IPVisText* fi = second->chars[0];
    // Both records start as copies of the d and get new Unicode values but keep its code. The code
    // 'i' checked after the split therefore cannot come from the copy and must have been looked up
    // in the font.
    CharRecord records[2] = {fi->chars->records()[0], fi->chars->records()[0]};
    records[0].unicode = 'f';
    records[1].unicode = 'i';
    fi->chars = ipCharStringCreate(page->arena, records, 2);
    ASSERT_NE(fi->chars, nullptr);
    Selection word(ipTLSelectBetween(second, 0, second, 2));
    EXPECT_EQ(text(word.get()), "fie");
    EXPECT_EQ(ipTLSelectExplodeChars(word.get(), nullptr), 0);
    // The line held four objects, the pair, e, dot and exclamation mark, and has five after the
    // split. The selection still ends at the e, which moved from index 1 to 2.
    EXPECT_EQ(second->numChars, 5);
    EXPECT_EQ(second->chars[0]->chars->count, 1);
    EXPECT_EQ(second->chars[1]->chars->records()[0].unicode, 'i');
    EXPECT_EQ(second->chars[1]->chars->records()[0].code, 'i') << "the letter's own code in the font";
    EXPECT_EQ(text(word.get()), "fie");
}

TEST_F(TLSelectTest, FieldRuns)
{
    TLine* first = chain({"abcdef", "gh"});
    ASSERT_NE(first, nullptr);
    TLine* second = first->next;
    IPDict* one = ipDictCreateInArena(page->doc, page->arena);
    IPDict* two = ipDictCreateInArena(page->doc, page->arena);
    IPObj id;
    ipObjSetInt(7, &id);
    ipDictPut(one, ipNameIntern("FID"), &id);
    ipObjSetInt(8, &id);
    ipDictPut(two, ipNameIntern("FID"), &id);
    // The field runs from c to the end of the first line and on to g, the first letter of the
    // second. The h after it has another id, so the field has to end between two neighbours on the
    // same line.
    IPVisText* withOne[]
        = {first->chars[2], first->chars[3], first->chars[4], first->chars[5], second->chars[0]};
    for (IPVisText* t : withOne)
        t->attribs = one;
    second->chars[1]->attribs = two;
    // The search starts inside the field and goes both ways, so any of its characters would serve.
    Selection s(ipTLSelectField(first, 3));
    EXPECT_EQ(ends(s.get()), "0:2-1:0");
    Selection other(ipTLSelectField(second, 1));
    EXPECT_EQ(ends(other.get()), "1:1-1:1");
    EXPECT_EQ(ipTLSelectField(first, 1), nullptr) << "no field id";
    // The first line has six characters, so index 6 is one past the last.
    EXPECT_EQ(ipTLSelectField(first, 6), nullptr) << "outside the line";
}

TEST_F(TLSelectTest, WalksStopAtTheFirstNonZeroResult)
{
    TLine* first = chain({"ab-", "cd#", "ef", "gh#", "ij"});
    ASSERT_NE(first, nullptr);
    soft(first, 2);
    Selection s(ipTLSelectBetween(first, 1, nth(first, 4), 1));
    // What the callback gathers and when it stops. The default of -1 never equals a length, so the
    // first walk runs to its end.
    struct Visit {
        std::string chars;
        int stopAt = -1;
    } visit;
    // It captures nothing, so that it can be passed as a plain function; its state comes through
    // the context pointer.
    auto onChar = [](IPVisText* c, TLine*, int, void* v) {
        auto* visit = static_cast<Visit*>(v);
        visit->chars
            += static_cast<char>(c->chars->records()[0].unicode == 10 ? '#' : c->chars->records()[0].unicode);
        if (static_cast<int>(visit->chars.size()) == visit->stopAt) {
            OLK_SET_ERROR(OLK_E_RANGE, "stop");
            return 1;
        }
        return 0;
    };
    // The soft hyphen is an ordinary character to this walk, unlike the paragraph walk below,
    // which leaves it out.
    EXPECT_EQ(ipTLSelectEnumChars(s.get(), onChar, &visit), 0);
    EXPECT_EQ(visit.chars, "b-cd#efgh#i");
    visit = {"", 3};
    olkClearError();
    // The callback returns 1, but the walk answers with the error that the callback had set. The
    // third character has already been stored by then, hence "b-c".
    EXPECT_EQ(ipTLSelectEnumChars(s.get(), onChar, &visit), OLK_E_RANGE);
    EXPECT_EQ(visit.chars, "b-c");
    olkClearError();

    int lines = 0;
    // The counter is raised before the comparison and so is not 0 here, which makes the callback
    // return 0 and the walk visit all five lines.
    EXPECT_EQ(ipTLSelectEnumLines(
                  s.get(), [](TLine*, void* n) { return ++*static_cast<int*>(n) == 0 ? 1 : 0; }, &lines),
        0);
    EXPECT_EQ(lines, 5);

    // Paragraphs go to the find layer's handler, soft hyphens left out.
    EXPECT_EQ(ipTLSelectEnumPara(s.get(), nullptr), 0) << "no handler: nothing to do";
    // Static, since the handler captures nothing and could not reach a local. Cleared first,
    // because its contents would otherwise survive a repeated run of the test.
    static std::vector<std::string> paras;
    paras.clear();
    // The last index is inclusive, so the loop runs up to and including it.
    ipTLSetFindParaHandler([](IPVisText** chars, int lastIndex, void*) {
        std::string p;
        for (int i = 0; i <= lastIndex; i++) {
            int u = chars[i]->chars->records()[0].unicode;
            p += static_cast<char>(u == 10 ? '#' : u);
        }
        paras.push_back(p);
        return 0;
    });
    EXPECT_EQ(ipTLSelectEnumPara(s.get(), nullptr), 0);
    // The handler is shared by later callers, so it is taken out before the results are checked.
    ipTLSetFindParaHandler(nullptr);
    // Characters from several lines arrive as one paragraph, and the last one is handed over
    // although it has no mark.
    EXPECT_EQ(paras, (std::vector<std::string> {"bcd#", "efgh#", "i"}));
}

TEST_F(TLSelectTest, CharacterRangeStandsAloneAndGoesBack)
{
    page = read("BT /F1 10 Tf 100 700 Td (abc) Tj (de) Tj (fg) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    // Each of the three Tj operators gives a text object in the page's top list, starting with a,
    // d and f.
    std::vector<IPVis*> runs;
    for (IPVis* v = page->head.next; v; v = v->next)
        if (v->kind == IP_VIS_TEXT)
            runs.push_back(v);
    ASSERT_EQ(runs.size(), 3u);
    // Writes the first character of each object in tree order, a dot for other kinds, and a bar
    // when the page has a last object set. Two equal strings mean that the list was put back as it
    // was.
    auto order = [&]() {
        std::string out;
        for (IPVis* v = page->head.next; v; v = ipVisGetNextInTree(v))
            out += v->kind == IP_VIS_TEXT
                ? static_cast<char>(static_cast<IPVisText*>(v)->chars->records()[0].unicode)
                : '.';
        return out + (page->lastVis ? "|" : "");
    };
    std::string before = order();
    IPVis* lastBefore = page->lastVis;
    // While isolated, the page's list consists of the second and third objects alone. The saved
    // links are needed to undo this, together with the same two objects.
    IPCharRangeLinks saved = ipPageIsolateCharRange(page, runs[1], runs[2]);
    EXPECT_EQ(order(), "df|");
    EXPECT_EQ(page->lastVis, runs[2]);
    ipPageRestoreCharRange(page, runs[1], runs[2], &saved);
    EXPECT_EQ(order(), before);
    EXPECT_EQ(page->lastVis, lastBefore);
    // A range whose last object does not follow its first is left alone.
    IPCharRangeLinks none = ipPageIsolateCharRange(page, runs[2], runs[0]);
    EXPECT_EQ(none.isolated, 0);
    EXPECT_EQ(order(), before);
}

// Two galleys of one chain on a page record: lines of paragraph marks.
class TLSelectGalleyTest : public PageTest
{
protected:
    // There is no content to read in these tests, so the page record is filled in by hand. A
    // rectangle is given as top, left, bottom, right: 792 high and 612 wide.
    void SetUp() override
    {
        PageTest::SetUp();
        page->pageIndex = 0;
        page->parsed = 1;
        page->mediaBox = page->cropBox = OLKRect {792, 0, 0, 612};
    }
    void TearDown() override
    {
        page->galleys = nullptr;
        PageTest::TearDown();
    }
    // Makes a line from x 72 to 300 that holds nothing but paragraph marks. Each mark is added
    // both to the page's objects and at the end of the line.
    TLine* line(float y, int count)
    {
        TLine* l = ipTLCreate(page);
        EXPECT_NE(l, nullptr);
        l->startX = l->origin.x = 72;
        l->endX = 300;
        l->baseline = l->origin.y = y;
        l->fontSize = 12;
        for (int i = 0; i < count; i++) {
            IPVisText* t = ipTextMakeParaMark(page, nullptr, nullptr, 12, 72, y);
            EXPECT_NE(t, nullptr);
            ipPageAppendVisObj(page, t);
            EXPECT_EQ(ipTLInsertCharObj(l, l->numChars, t), 0);
        }
        return l;
    }
    IPVis* galley(TLine* l, float top, int32_t id)
    {
        // The box is 40 points high. Just the line given is tied to the galley; further lines have
        // to be set by the caller.
        OLKRect box = {top, 72, top - 40, 300};
        EXPECT_NE(ipTLGalleyCreate(l, &box, id), nullptr) << olkGetErrorMessage();
        return l->galley;
    }
};

TEST_F(TLSelectGalleyTest, GalleyAndChainSelections)
{
    TLine* a0 = line(700, 3);
    IPVis* ga = galley(a0, 712, 1);
    TLine* a1 = line(686, 2);
    ipTLLink(a0, a1);
    // The second line is put in the first line's galley by hand. It is linked first, and the line
    // at 600 then joins the same chain while keeping a galley of its own.
    a1->galley = ga;
    TLine* b0 = line(600, 2);
    IPVis* gb = galley(b0, 612, 2);
    ipTLLink(a1, b0);
    ASSERT_NE(ga, nullptr);
    ASSERT_NE(gb, nullptr);
    struct Case {
        const char* name;
        TLSelection* selection;
        IPVisText* first;
        IPVisText* last;
        int length;
    };
    // Joins count as one again: 3 + 1 + 2 = 6 for the first galley and 3 + 1 + 2 + 1 + 2 = 9 for
    // the chain. The selections are made as the table is built, and the loop takes them over to
    // free them.
    const Case cases[] = {
        {"a galley of two lines", ipTLSelectGalley(ga), a0->chars[0], a1->chars[1], 6},
        {"the galley of a line", ipTLSelectLineGalley(b0), b0->chars[0], b0->chars[1], 2},
        {"the chain", ipTLSelectAll(a1), a0->chars[0], b0->chars[1], 9},
    };
    for (const Case& c : cases) {
        Selection s(c.selection);
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->first, c.first) << c.name;
        EXPECT_EQ(s->last, c.last) << c.name;
        EXPECT_EQ(s->length, c.length) << c.name;
    }
    EXPECT_EQ(ipTLSelectGalley(nullptr), nullptr);
    Selection all(ipTLSelectAll(a0));
    int n = 0;
    OLKRect* boxes = ipTLSelectionGetBBoxes(all.get(), 0, &n);
    // The chain has three lines, one box for each. The first two have baselines 14 points apart,
    // and their boxes must not overlap within the galley.
    ASSERT_EQ(n, 3);
    EXPECT_LE(boxes[1].top, boxes[0].bottom) << "lines of one galley";
    std::free(boxes);
}

} // namespace
