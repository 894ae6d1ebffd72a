// Moving text between the line records of a chain (closing up, making room,
// moving content and lines, respacing), regrouping a galley's characters in
// line order, copying a line, spacing sums and the fit keys with the font
// sizes they set.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipfdict.h"
#include "ipfobject.h"
#include "ippage.h"
#include "iptext.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "ipvisual.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// Fixture whose chain() reads a page made from the given strings and hands back linked line
// records. Each test then calls the line functions on those records and compares record fields,
// character matrices or the text read back. The tests change the records directly, so each case of
// a table starts again with a new chain().
class TLLinesTest : public ContentTest
{
protected:
    // One line per string at x 100 from baseline 700, 20 apart, size 10;
    // in a galley (box x 100 to 500) when asked.
    TLine* chain(const std::vector<std::string>& lines, bool inGalley = false)
    {
        // The page is kept in the member because some tests need its arena or rotation later. The
        // checks are EXPECT and not ASSERT because a fatal assertion cannot be used in a function
        // that returns a value, so callers test the result for null themselves.
        page = read(quarntest::tlineChainContent(lines), kHelveticaF1);
        EXPECT_NE(page, nullptr);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = inGalley;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    static TLine* nth(TLine* line, int n)
    {
        // Counts from zero, so nth(f, 0) is f itself. Running off the chain gives null, which most
        // callers dereference unchecked; the index has to lie within the chain.
        while (line && n-- > 0)
            line = line->next;
        return line;
    }
    // Each line's text, the chain in order.
    static std::vector<std::string> texts(TLine* first)
    {
        // An empty line adds an empty string, so the size of the result also shows how many
        // records the chain has. Codes are cut to one byte, which is enough for the plain ASCII
        // used in these tests.
        std::vector<std::string> out;
        for (TLine* l = first; l; l = l->next) {
            std::string s;
            for (int i = 0; i < l->numChars; i++)
                s += static_cast<char>(ipTLGetUnichar(l, i));
            out.push_back(s);
        }
        return out;
    }
    // The galley group's text children in list order.
    static std::vector<IPVis*> groupChars(IPVis* galley)
    {
        // Looks at direct children only and passes over any that are not text, so the result can
        // be compared with the characters collected from the line records.
        std::vector<IPVis*> out;
        for (IPVis* v = ipGroupGetFirstChild(galley); v; v = v->next)
            if (v->kind == IP_VIS_TEXT)
                out.push_back(v);
        return out;
    }

    // The page read last; every chain() call replaces it.
    IPPage* page = nullptr;
};

TEST_F(TLLinesTest, MovesTextBetweenLineRecords)
{
    // One row of the table: move gets the first line of the chain and returns 0 on success.
    // expected lists every record afterwards, the empty and the newly appended ones included, so
    // its length is checked too.
    struct MoveCase {
        const char* name;
        std::vector<std::string> lines;
        std::vector<int> emptied; // lines emptied before the move
        std::function<int(TLine*)> move;
        std::vector<std::string> expected;
    };
    // The line passed to ipTLMakeRoomAfter gives up its own text as well: room for 1 at "bb" in
    // aa, bb, cc leaves aa, "", bb, cc. That took one appended record, whereas with an empty third
    // line the same call gives aa, "", bb and appends none.
    const std::vector<MoveCase> cases = {
        {"closing up the only line empties it", {"ab"}, {}, [](TLine* f) { return ipTLCloseUpEmptyLine(f); },
            {""}},
        {"closing up pulls the following text up", {"aa", "xx", "bb", "cc"}, {1},
            [](TLine* f) { return ipTLCloseUpEmptyLine(nth(f, 1)); }, {"aa", "bb", "cc", ""}},
        {"closing up skips a run of empty lines", {"aa", "xx", "yy", "bb", "cc"}, {1, 2},
            [](TLine* f) { return ipTLCloseUpEmptyLine(nth(f, 1)); }, {"aa", "bb", "cc", "", ""}},
        {"closing up with only empty lines after", {"aa", "xx", "yy"}, {1, 2},
            [](TLine* f) { return ipTLCloseUpEmptyLine(nth(f, 1)); }, {"aa", "", ""}},
        {"room for 2 after the first line appends two", {"aa", "bb", "cc"}, {},
            [](TLine* f) { return ipTLMakeRoomAfter(f, 2); }, {"", "", "aa", "bb", "cc"}},
        {"room for 1 in the middle", {"aa", "bb", "cc"}, {},
            [](TLine* f) { return ipTLMakeRoomAfter(nth(f, 1), 1); }, {"aa", "", "bb", "cc"}},
        {"room uses the empty lines at the end", {"aa", "bb", "xx"}, {2},
            [](TLine* f) { return ipTLMakeRoomAfter(nth(f, 1), 1); }, {"aa", "", "bb"}},
        {"room after the text moves nothing", {"aa", "xx"}, {1},
            [](TLine* f) { return ipTLMakeRoomAfter(nth(f, 1), 1); }, {"aa", ""}},
        {"room for 0 does nothing", {"aa", "bb"}, {}, [](TLine* f) { return ipTLMakeRoomAfter(f, 0); },
            {"aa", "bb"}},
        {"an empty line's content empties the receiver", {"aa", "xx", "cc"}, {1},
            [](TLine* f) { return ipTLMoveLineContent(f, nth(f, 1)); }, {"", "", "cc"}},
        {"content replaces the receiver's", {"aa", "bb", "cc"}, {},
            [](TLine* f) { return ipTLMoveLineContent(nth(f, 2), f); }, {"", "bb", "aa"}},
        {"content onto itself stays", {"aa"}, {}, [](TLine* f) { return ipTLMoveLineContent(f, f); }, {"aa"}},
        {"shifting up pairs lines while there is a source", {"aa", "bb", "cc", "dd"}, {},
            [](TLine* f) { return ipTLShiftContentsUp(f, nth(f, 2)); }, {"cc", "dd", "", ""}},
    };
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain(c.lines);
        ASSERT_NE(first, nullptr);
        // Only the count is set to 0. The character objects stay on the page, so the move has to
        // go by numChars to see that a line is empty.
        for (int i : c.emptied)
            nth(first, i)->numChars = 0;
        // Clears the marks, so that any found afterwards were set by the move.
        for (TLine* l = first; l; l = l->next)
            l->changed = l->needsLayout = 0;
        ASSERT_EQ(c.move(first), 0) << olkGetErrorMessage();
        EXPECT_EQ(texts(first), c.expected);
        // Every line whose text changed is marked for layout.
        std::vector<std::string> after = texts(first);
        // Works out what each record held before the move and compares. Room for 2 turns aa, bb,
        // cc, "", "" into "", "", aa, bb, cc, so all five must be marked. A line that is marked
        // without having changed does not fail the test.
        for (size_t i = 0; i < after.size(); i++) {
            // A record held text only if it existed before the move and was not emptied by hand.
            // Appended records lie past the end of c.lines and count as empty.
            bool was = i < c.lines.size()
                && (std::find(c.emptied.begin(), c.emptied.end(), static_cast<int>(i)) == c.emptied.end());
            std::string before = was ? c.lines[i] : "";
            if (after[i] != before) {
                EXPECT_TRUE(nth(first, static_cast<int>(i))->changed) << "line " << i;
            }
        }
    }
}

TEST_F(TLLinesTest, MovedContentSitsOnTheReceivingBaseline)
{
    // The three baselines are 700, 680 and 660, so the receiver, at index 2, is the line at 660.
    TLine* first = chain({"Hello", "x", "y"}, true);
    ASSERT_NE(first, nullptr);
    TLine* to = nth(first, 2);
    // Differs from the sender's start at 100, so the test can tell whose start the moved text
    // takes.
    to->startX = 150;
    // The pointers are copied out first because the move leaves the sender with no characters.
    // Comparing them later proves that the same objects were moved and not replaced by copies.
    std::vector<IPVisText*> moved(first->chars, first->chars + first->numChars);
    ASSERT_EQ(ipTLMoveLineContent(to, first), 0) << olkGetErrorMessage();
    ASSERT_EQ(to->numChars, 5);
    EXPECT_EQ(first->numChars, 0);
    EXPECT_TRUE(first->needsLayout && to->needsLayout);
    EXPECT_FLOAT_EQ(to->chars[0]->textMatrix.e, 150);
    for (int i = 0; i < to->numChars; i++) {
        EXPECT_EQ(to->chars[i], moved[static_cast<size_t>(i)]);
        EXPECT_FLOAT_EQ(to->chars[i]->textMatrix.f, 660) << "char " << i;
        if (i > 0) { // one after another, by advance
            EXPECT_GT(to->chars[i]->textMatrix.e, to->chars[i - 1]->textMatrix.e) << "char " << i;
        }
    }
    // The line's box follows its new text.
    EXPECT_NEAR(to->bbox.left, 150, 1);
    // The box has to reach below the baseline as well as above it, although no letter of "Hello"
    // has a descender.
    EXPECT_LT(to->bbox.bottom, 660);
    EXPECT_GT(to->bbox.top, 660);
}

TEST_F(TLLinesTest, MovesALineInTheDisplayedOrientation)
{
    // The offset is given as seen on the displayed page, so the same 5 and -10 must show at each
    // of these rotations.
    for (int rotate : {0, 90, 270}) {
        SCOPED_TRACE(rotate);
        TLine* first = chain({"ab"}, true);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(ipPageSetRotate(page, rotate), 0);
        // Gives a character's origin as displayed. The rotation function works on a quad, so the
        // point is passed as four equal corners and one is read back; on a page without such a
        // function the point comes back unchanged.
        auto shown = [&](IPVisText* t) {
            OLKPoint p {t->textMatrix.e, t->textMatrix.f};
            OLKQuad q {p, p, p, p};
            if (page->rotation && page->rotation->quadFunction)
                page->rotation->quadFunction(page->rotation, &q);
            return q.ll;
        };
        std::vector<OLKPoint> before;
        for (int i = 0; i < first->numChars; i++)
            before.push_back(shown(first->chars[i]));
        ipTLMoveLine(first, 5, -10);
        for (int i = 0; i < first->numChars; i++) {
            OLKPoint p = shown(first->chars[i]);
            EXPECT_NEAR(p.x - before[static_cast<size_t>(i)].x, 5, 0.01) << "char " << i;
            EXPECT_NEAR(p.y - before[static_cast<size_t>(i)].y, -10, 0.01) << "char " << i;
        }
        // The record takes the plain offset, 700 - 10 = 690, at every rotation, while the
        // characters' matrices take it turned to suit the page. Both have to be kept in step when
        // this code changes.
        EXPECT_FLOAT_EQ(first->baseline, 690);
        EXPECT_FLOAT_EQ(first->origin.y, 690);
    }
}

TEST_F(TLLinesTest, AppendsEmptyLinesWithTheLinesBox)
{
    TLine* first = chain({"aa", "bb"}, true);
    ASSERT_NE(first, nullptr);
    // Kept before the call, since first->next will then be the new line.
    TLine* second = first->next;
    ASSERT_EQ(ipTLAppendLineAfter(first), 0);
    TLine* added = first->next;
    ASSERT_NE(added, second);
    EXPECT_EQ(added->prev, first);
    // Both directions are checked on both sides of the new line, because next and prev are
    // separate links that must agree.
    EXPECT_EQ(added->next, second);
    EXPECT_EQ(second->prev, added);
    EXPECT_EQ(added->numChars, 0);
    EXPECT_EQ(added->galley, first->galley);
    // The new line gets no place of its own: it starts on the baseline of the line it follows,
    // with the same start and end.
    EXPECT_FLOAT_EQ(added->baseline, first->baseline);
    EXPECT_FLOAT_EQ(added->startX, first->startX);
    EXPECT_FLOAT_EQ(added->endX, first->endX);
    EXPECT_FLOAT_EQ(added->fontSize, 10); // no paragraph size
    EXPECT_FLOAT_EQ(added->dirtyRect.left, first->bbox.left);
    EXPECT_FLOAT_EQ(added->dirtyRect.top, first->bbox.top);

    // Goes to the end of the chain although it is given the first line, so the order becomes aa,
    // "", bb, "".
    ASSERT_EQ(ipTLChainAppendLine(first), 0);
    EXPECT_EQ(second->next->prev, second);
    EXPECT_EQ(second->next->next, nullptr);
    EXPECT_EQ(texts(first), (std::vector<std::string> {"aa", "", "bb", ""}));
}

TEST_F(TLLinesTest, RespacingPlacesCharactersOneAfterAnother)
{
    TLine* first = chain({"Wave"});
    ASSERT_NE(first, nullptr);
    // The positions as read serve as the reference, as they already follow from the advances.
    std::vector<float> xs;
    for (int i = 0; i < first->numChars; i++)
        xs.push_back(first->chars[i]->textMatrix.e);
    // Pushes "a" to the right past its neighbours and "e" to the left, so only a placement that
    // ignores the present positions can restore them.
    first->chars[1]->textMatrix.e += 30;
    first->chars[3]->textMatrix.e -= 7;
    first->chars[2]->rise = 0.3f;
    ipTLRespaceLine(first);
    for (int i = 0; i < first->numChars; i++) {
        EXPECT_NEAR(first->chars[i]->textMatrix.e, xs[static_cast<size_t>(i)], 0.01) << "char " << i;
        EXPECT_FLOAT_EQ(first->chars[i]->textMatrix.f, 700) << "char " << i;
    }
    // The rise stays in its own field. It is neither lost nor added to the matrix, whose f is
    // still 700 for that character.
    EXPECT_FLOAT_EQ(first->chars[2]->rise, 0.3f);
}

TEST_F(TLLinesTest, RegroupingPutsAGalleysCharactersInLineOrder)
{
    TLine* first = chain({"abc", "de", "f"}, true);
    ASSERT_NE(first, nullptr);
    IPVis* galley = first->galley;
    ASSERT_NE(galley, nullptr);
    // Characters in line order, from the first line down: the order the group must have in the
    // end.
    std::vector<IPVis*> order;
    for (TLine* l = first; l; l = l->next)
        for (int i = 0; i < l->numChars; i++)
            order.push_back(l->chars[i]);
    // Scramble: the first character to the group's end, a middle one after
    // the last.
    IPVis* last = order.back();
    // With the characters a to f, moving "a" behind "f" gives b c d e f a, and moving "d" behind
    // "a" then gives b c e f a d.
    ipPageRemoveVis(page, order[0]);
    ipPageInsertVisAfter(page, last, order[0]);
    ipPageRemoveVis(page, order[3]);
    ipPageInsertVisAfter(page, order[0], order[3]);
    // Without this check the test would also pass if the scrambling had done nothing.
    ASSERT_NE(groupChars(galley), order);

    // Called with the middle line, yet the characters of the line before it must be put in order
    // too.
    ipTLChainRegroupChars(nth(first, 1));
    EXPECT_EQ(groupChars(galley), order);
    for (IPVis* c : order)
        EXPECT_EQ(ipVisGetParent(c), galley);
    // In order already: nothing moves.
    ipTLChainRegroupChars(first);
    EXPECT_EQ(groupChars(galley), order);
}

TEST_F(TLLinesTest, CopiesALineAndSumsSpacing)
{
    TLine* first = chain({"ab", "cd"}, true);
    ASSERT_NE(first, nullptr);
    // The copy stands alone: it has no galley and no neighbours, even though it is made on the
    // page of its source.
    TLine* copy = ipTLCopyLineToPage(page, page->arena, first);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->page, page);
    EXPECT_EQ(copy->galley, nullptr);
    EXPECT_EQ(copy->prev, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    ASSERT_EQ(copy->numChars, 2);
    // The buffer and the character objects must both be new, or a change to the copy would reach
    // the original line.
    EXPECT_NE(copy->chars, first->chars);
    for (int i = 0; i < 2; i++) {
        EXPECT_NE(copy->chars[i], first->chars[i]);
        EXPECT_EQ(ipTLGetUnichar(copy, i), ipTLGetUnichar(first, i));
        EXPECT_FLOAT_EQ(copy->chars[i]->textMatrix.e, first->chars[i]->textMatrix.e);
    }
    TLine bare {};
    EXPECT_EQ(ipTLCopyLineToPage(page, page->arena, &bare), nullptr); // no buffer

    // Gives the first line a spacing of its own, so that the reset further down has something to
    // clear there too.
    first->chars[0]->charSpace = 0.2f;
    // The amounts are thousandths: 500 becomes 0.5 and -250 becomes -0.25, with no scaling by the
    // font size of 10. They go into the saved fields from the given line on, so the line before it
    // keeps 0.
    ipTLChainAddSpacing(first->next, 500, -250);
    EXPECT_FLOAT_EQ(first->chars[0]->savedWordSpace, 0);
    for (int i = 0; i < 2; i++) {
        EXPECT_FLOAT_EQ(first->next->chars[i]->savedWordSpace, 0.5f);
        EXPECT_FLOAT_EQ(first->next->chars[i]->savedCharSpace, -0.25f);
    }
    first->tight = 1;
    // Without the reset, the second line's characters would still add up to 0.5 - 0.25 = 0.25.
    ipTLChainResetSpacing(first);
    EXPECT_EQ(first->tight, 0);
    for (TLine* l = first; l; l = l->next)
        for (int i = 0; i < l->numChars; i++) {
            IPVisText* t = l->chars[i];
            EXPECT_EQ(t->charSpace + t->wordSpace + t->savedCharSpace + t->savedWordSpace, 0);
        }
}

TEST_F(TLLinesTest, FitKeysLiveInTheFirstGalleysDictionary)
{
    TLine* loose = chain({"aa"});
    ASSERT_NE(loose, nullptr);
    // A chain without a galley has nowhere to keep them.
    ipTLSetLeadingAdjust(loose, 3);
    // Starts at -1 so that the 0 found afterwards proves the getter wrote it.
    float minimum = -1;
    EXPECT_EQ(ipTLGetLeadingAdjust(loose), 0);
    EXPECT_EQ(ipTLGetFontAdjust(loose, &minimum), 0);
    EXPECT_EQ(minimum, 0);

    TLine* first = chain({"aa", "bb"}, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ipTLGetParaAdjust(first), 0);
    // Lowered so that the setters have to raise it again.
    first->changed = 0;
    // Values are set through one line and read through another, which works because they are
    // stored with the galley and not with the line.
    ipTLSetLeadingAdjust(first->next, 1.5f);
    ipTLSetParaAdjust(first, -2);
    ipTLSetFontAdjust(first, -3, 6);
    EXPECT_TRUE(first->changed);
    EXPECT_FLOAT_EQ(ipTLGetLeadingAdjust(first), 1.5f);
    EXPECT_FLOAT_EQ(ipTLGetParaAdjust(first->next), -2);
    EXPECT_FLOAT_EQ(ipTLGetFontAdjust(first, &minimum), -3);
    EXPECT_FLOAT_EQ(minimum, 6);
    // Reads the stored entry directly. A getter and setter that both moved to another key would
    // still agree with each other, but would fail here.
    IPDict* dict = ipTLGalleyGetDict(first->galley);
    ASSERT_NE(dict, nullptr);
    IPObj* v = ipDictGetQuietStr(dict, "FontAdjust", IPOBJ_REAL);
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(ipObjGetReal(v), -3);
}

TEST_F(TLLinesTest, FontAdjustSetsSizesFromTheUnfittedOnes)
{
    struct AdjustCase {
        float adjust;
        float minimum;
        float expected;
    };
    // All start from 12. Adding -20 gives -8, which is raised to the minimum 4, or to 1 when the
    // minimum is 0; -2 gives 10; 3 gives 15, which is raised to the minimum 20.
    for (const AdjustCase& c : std::vector<AdjustCase> {{-20, 4, 4}, {-20, 0, 1}, {-2, 0, 10}, {3, 20, 20}}) {
        SCOPED_TRACE(std::to_string(c.adjust) + " min " + std::to_string(c.minimum));
        TLine* first = chain({"ab", "cd"}, true);
        ASSERT_NE(first, nullptr);
        IPVis* galley = first->galley;
        // Sets 12 in place of the content's 10, so the result 10 in the third row can only come
        // from 12 - 2.
        for (TLine* l = first; l; l = l->next)
            for (int i = 0; i < l->numChars; i++)
                ipTextSetFontSizeKeep(l->chars[i], 12);
        ipTLSetFontAdjust(first, c.adjust, c.minimum);
        for (TLine* l = first; l; l = l->next)
            l->needsLayout = l->changed = 0;
        ipTLGalleyApplyFontAdjust(galley);
        for (TLine* l = first; l; l = l->next) {
            EXPECT_TRUE(l->needsLayout && l->changed);
            // The unfitted size stays in nominalSize while fontSize holds the fitted one.
            // Restoring depends on this, as the fitted size alone no longer tells what it came
            // from once a minimum has applied.
            for (int i = 0; i < l->numChars; i++) {
                EXPECT_FLOAT_EQ(l->chars[i]->fontSize, c.expected);
                EXPECT_FLOAT_EQ(l->chars[i]->nominalSize, 12);
            }
        }
        // Restoring without layout brings the unfitted sizes back and clears
        // the adjustment.
        ASSERT_EQ(ipTLGalleyRestoreFitSizes(galley, nullptr, nullptr, 1), 0);
        float minimum = -1;
        EXPECT_EQ(ipTLGetFontAdjust(first, &minimum), 0);
        EXPECT_EQ(minimum, 0);
        for (TLine* l = first; l; l = l->next)
            for (int i = 0; i < l->numChars; i++)
                EXPECT_FLOAT_EQ(l->chars[i]->fontSize, 12);
    }
}

TEST_F(TLLinesTest, ResettingFitSizesRemembersTheUnfittedSize)
{
    TLine* first = chain({"ab"}, true);
    ASSERT_NE(first, nullptr);
    // Zero stands for "no unfitted size recorded yet".
    for (int i = 0; i < first->numChars; i++)
        EXPECT_EQ(first->chars[i]->nominalSize, 0);
    // Nothing set back: no layout.
    ASSERT_EQ(ipTLGalleyResetFitSizes(first->galley, nullptr, nullptr), 0) << olkGetErrorMessage();
    // The size in use, 10, has now been recorded as the unfitted one.
    for (int i = 0; i < first->numChars; i++)
        EXPECT_FLOAT_EQ(first->chars[i]->nominalSize, 10);
}

} // namespace
