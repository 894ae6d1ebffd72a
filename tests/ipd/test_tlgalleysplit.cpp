// Splitting, joining, merging and tidying galleys on hand-built chains: a
// galley split after each paragraph (two leading lone marks kept with the
// paragraph after them) and the split undone; stacked boxes merged into one
// and undone, boxes on two pages refused with 75; paragraph marks at box ends
// removed only where the sentence runs on (comma, full stop, letters), the
// tidy run once, and its undo dropping paragraph ends no galley holds; the
// text under a covering box taken out of its galley in reading order.
#include "test_tline_support.h"
#include "test_vis_support.h"

#include "global/geometry/quad.h"
#include "ipdoc.h"
#include "ipselect.h"
#include "ipstyle.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlgalleysplit.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlpage.h"
#include "iptlundo.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// One box of a hand-built chain: its page and its lines ('#' a paragraph mark).
struct BoxSpec {
    int page;
    std::vector<std::string> lines;
};

class GalleySplitTest : public IpdTest
{
protected:
    void SetUp() override
    {
        IpdTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(pages.install(doc));
        sel = ipDocGetSelection(doc);
        ASSERT_NE(sel, nullptr);
        body = ipDictCreateIndirect(doc);
        ipStyleSetName(body, "Type", "Para");
        ipStyleSetName(body, "Name", "Body");
        ASSERT_EQ(ipStyleLoadPara(nullptr, body), 0);
    }
    void TearDown() override
    {
        ipSelectUndoClear(sel);
        pages.restore();
        IpdTest::TearDown();
    }

    // Paragraph marks carry the body style.
    IPVisText* glyph(IPPage* page, int code, float x, float y)
    {
        IPVisText* t = quarntest::tlineGlyph(page, code, x, y);
        if (t && code == 10)
            ipObjSetDict(ipStyleDerive(body), &t->props);
        return t;
    }
    // The boxes' lines in one chain, 20 apart from 700 down each page (a
    // box leaves a gap of 20 under the one before it), each box a galley.
    TLine* chain(const std::vector<BoxSpec>& boxes)
    {
        TLine* first = nullptr;
        TLine* prev = nullptr;
        float y[2] = {700, 700};
        for (const BoxSpec& b : boxes) {
            IPPage* page = pages[b.page];
            TLine* boxFirst = nullptr;
            float top = y[b.page] + 15;
            for (const std::string& text : b.lines) {
                TLine* l = ipTLCreate(page);
                l->startX = l->origin.x = 72;
                l->endX = 300;
                l->baseline = l->origin.y = y[b.page];
                l->fontSize = 12;
                for (char ch : text) {
                    IPVisText* t = glyph(page, ch == '#' ? 10 : ch, 72, y[b.page]);
                    ipPageAppendVisObj(page, t);
                    EXPECT_EQ(ipTLInsertCharObj(l, l->numChars, t), 0);
                }
                ipTLComputeBBox(l);
                ipTLLink(prev, l);
                first = first ? first : l;
                boxFirst = boxFirst ? boxFirst : l;
                prev = l;
                y[b.page] -= 20;
            }
            OLKRect box {};
            box.left = 72;
            box.right = 300;
            box.top = top;
            box.bottom = y[b.page] + 15;
            EXPECT_NE(ipTLGalleyCreate(boxFirst, &box, 0), nullptr) << olkGetErrorMessage();
            y[b.page] -= 20;
        }
        olkClearError();
        return first;
    }
    // The chain's text: '#' a paragraph mark, '/' between lines, '|' between galleys.
    static std::string text(TLine* first)
    {
        std::string out;
        // Empty lines (layout's spares) are no text.
        IPVis* galley = first->galley;
        bool any = false;
        for (TLine* l = first; l; l = l->next) {
            if (l->numChars == 0)
                continue;
            if (any)
                out += l->galley != galley ? "|" : "/";
            any = true;
            galley = l->galley;
            for (int i = 0; i < l->numChars; i++) {
                int c = ipTLGetUnichar(l, i);
                out += c == 10 ? '#' : static_cast<char>(c);
            }
        }
        return out;
    }
    static int galleyCount(IPPage* page)
    {
        int n = 0;
        for (Galley* g = page->galleys; g; g = g->next)
            n++;
        return n;
    }
    void undo()
    {
        IPUndoInfo* info = ipSelectUndo(sel);
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        ipSelectUndoInfoFree(info);
    }
    // Every character of each line hangs under the line's galley group.
    static void expectGathered(TLine* first)
    {
        for (TLine* l = first; l; l = l->next)
            for (int i = 0; i < l->numChars; i++)
                EXPECT_EQ(l->chars[i]->parent, l->galley) << text(first);
    }

    FakePages<2> pages;
    IPSelect* sel = nullptr;
    IPDict* body = nullptr;
};

TEST_F(GalleySplitTest, SplitParagraphsEndsAGalleyAfterEachParagraphAndUndoes)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* split;
    };
    const Case cases[] = {
        {"paragraphs", {"ab#", "cd", "ef#", "gh#"}, "ab#|cd/ef#|gh#"},
        {"two lone marks on top", {"#", "#", "ab#", "cd#"}, "#/#/ab#|cd#"},
        {"one paragraph", {"ab", "cd#"}, "ab/cd#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain({{0, c.lines}});
        std::string before = text(first);
        IPVis* g = first->galley;
        int id = ipTLGalleyGetId(g);
        ASSERT_EQ(ipSelectUndoBegin(sel, "Split"), 0);
        EXPECT_EQ(ipTLChainSplitParagraphs(first), 0) << olkGetErrorMessage();
        ipSelectUndoEnd(sel);
        EXPECT_EQ(text(first), c.split);
        expectGathered(first);
        // New galleys take new ids and follow the old one down the page.
        TLine* second = ipTLGalleyGetLastLine(g)->next;
        if (second) {
            EXPECT_GT(ipTLGalleyGetId(second->galley), id);
            EXPECT_LT(second->galley->bbox.top, g->bbox.top);
            EXPECT_NEAR(second->galley->bbox.top, second->bbox.top, 0.01);
            EXPECT_NEAR(g->bbox.bottom, ipTLGalleyGetLastLine(g)->bbox.bottom, 0.01);
            bool after = false;
            for (IPVis* v = g->next; v && !after; v = v->next)
                after = v == second->galley;
            EXPECT_TRUE(after);
        }
        if (text(first) != before) {
            undo();
            EXPECT_EQ(text(first), before);
            expectGathered(first);
        }
        ipSelectUndoClear(sel);
    }
}

TEST_F(GalleySplitTest, MergeVerticallyJoinsStackedBoxesAndRefusesOtherPages)
{
    TLine* first = chain({{0, {"ab#", "cd#"}}, {0, {"ef#", "gh#"}}, {0, {"ij#"}}});
    IPVis* g = first->galley;
    OLKRect top = g->bbox;
    ASSERT_EQ(galleyCount(pages[0]), 3);
    ASSERT_TRUE(ipTLGalleysAreStacked(g, ipTLGalleyGetLastLine(g)->next->galley));
    ASSERT_EQ(ipSelectUndoBegin(sel, "Merge"), 0);
    EXPECT_EQ(ipTLChainMergeVertically(first), 0) << olkGetErrorMessage();
    ipSelectUndoEnd(sel);
    EXPECT_EQ(text(first), "ab#/cd#/ef#/gh#/ij#");
    EXPECT_EQ(galleyCount(pages[0]), 1);
    EXPECT_EQ(pages[0]->galleys->group, g);
    EXPECT_EQ(g->bbox.top, top.top);
    EXPECT_LT(g->bbox.bottom, ipTLGetLast(first)->bbox.bottom + 1);
    expectGathered(first);
    undo();
    EXPECT_EQ(text(first), "ab#/cd#|ef#/gh#|ij#");
    EXPECT_EQ(galleyCount(pages[0]), 3);
    EXPECT_EQ(g->bbox.bottom, top.bottom);
    expectGathered(first);

    // Boxes on two pages are not stacked: counted and reported, left apart.
    TLine* other = chain({{0, {"kl#"}}, {1, {"mn#"}}});
    EXPECT_EQ(ipTLChainMergeVertically(other), OLK_E_GALLEY_JOIN);
    EXPECT_STREQ(olkGetErrorMessage(), "Failed to join 1 Galley/s");
    EXPECT_EQ(text(other), "kl#|mn#");
    olkClearError();
}

TEST_F(GalleySplitTest, TidyRemovesABoxEndMarkOnlyWhereTheSentenceRunsOn)
{
    struct Case {
        const char* name;
        std::vector<std::string> upper, lower;
        int removed;
        const char* after;
    };
    const Case cases[] = {
        {"comma then lower case", {"one,#"}, {"two and#"}, 1, "one,|two and#"},
        {"full stop then capital", {"one.#"}, {"Two and#"}, 0, "one.#|Two and#"},
        {"letters on both sides", {"one#"}, {"two#"}, 0, "one#|two#"},
        {"spaces before the mark", {"one,  #"}, {"two#"}, 1, "one,  |two#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLine* first = chain({{0, c.upper}, {0, c.lower}});
        std::string before = text(first);
        // A paragraph end left on the page without a galley.
        IPVisText* orphan = glyph(pages[0], 10, 400, 100);
        ipPageAppendVisObj(pages[0], orphan);
        ASSERT_EQ(ipSelectUndoBegin(sel, "Tidy"), 0);
        EXPECT_EQ(ipTLGalleyTidyParaBreaks(first->galley), c.removed);
        // The chain is tidied once.
        EXPECT_EQ(ipTLGalleyTidyParaBreaks(first->galley), 0);
        ipSelectUndoEnd(sel);
        EXPECT_EQ(text(first), c.after);
        auto onPage = [&](IPVis* object) {
            for (IPVis* v = ipPageGetFirstVis(pages[0]); v; v = ipVisGetNextInTree(v))
                if (v == object)
                    return true;
            return false;
        };
        if (c.removed) {
            undo();
            EXPECT_EQ(text(first), before);
            // Undone last, the page's step drops the orphan but no line's mark.
            EXPECT_FALSE(onPage(orphan));
            for (TLine* l = first; l; l = l->next)
                for (int i = 0; i < l->numChars; i++)
                    EXPECT_TRUE(onPage(l->chars[i]));
        } else {
            EXPECT_EQ(sel->undoTop, 0);
            EXPECT_TRUE(onPage(orphan));
            ipPageRemoveVis(pages[0], orphan);
        }
        ipSelectUndoClear(sel);
    }
}

TEST_F(GalleySplitTest, RebuildMovesTheTextUnderABoxToThePageEndInReadingOrder)
{
    TLine* first = chain({{0, {"ab#", "cd#"}}});
    std::vector<IPVis*> letters = {first->chars[0], first->chars[1], first->next->chars[0], first->next->chars[1]};
    // Letters 6 wide side by side on their lines.
    for (size_t i = 0; i < letters.size(); i++) {
        OLKRect r {};
        r.left = 72 + 6 * float(i % 2);
        r.right = r.left + 6;
        r.bottom = 700 - 20 * float(i / 2) - 2;
        r.top = r.bottom + 10;
        letters[i]->bbox = r;
        quadFromRect(&letters[i]->quad, &r);
    }
    IPVis* moved = nullptr;
    IPVis* last = nullptr;
    ASSERT_EQ(ipSelectUndoBegin(sel, "Rebuild"), 0);
    OLKRect box {};
    box.left = 72;
    box.right = 300;
    box.bottom = 660;
    box.top = 715;
    EXPECT_EQ(ipPageRebuildTextInRect(pages[0], &box, &moved, &last), 0) << olkGetErrorMessage();
    ipSelectUndoEnd(sel);
    EXPECT_EQ(moved, letters[0]);
    EXPECT_EQ(last, letters[3]);
    // The letters follow one another at the page's end, out of any galley;
    // the galley left with its marks alone is gone.
    std::vector<IPVis*> tail;
    for (IPVis* v = ipPageGetFirstVis(pages[0]); v; v = ipVisGetNextInTree(v))
        if (v->kind == IP_VIS_TEXT && !ipTLGetGalleyOfVis(pages[0], v))
            tail.push_back(v);
    EXPECT_EQ(tail, letters);
    EXPECT_EQ(text(first), "#/#");
    EXPECT_EQ(galleyCount(pages[0]), 0);
}

TEST(SentenceBreak, BoundaryAfterAFullStopAndSpaceOnly)
{
    const std::u16string stop = u"It ends. The next", comma = u"It ends, the next";
    EXPECT_EQ(ipTLCouldBeSentenceBreak(reinterpret_cast<const IChar*>(stop.c_str()), 9), 1);
    EXPECT_EQ(ipTLCouldBeSentenceBreak(reinterpret_cast<const IChar*>(comma.c_str()), 9), 0);
    EXPECT_EQ(ipTLCouldBeSentenceBreak(nullptr, 0), 1);
}

} // namespace
