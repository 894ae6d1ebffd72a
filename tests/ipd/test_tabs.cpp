// Tab stops and leaders: the next stop (default set, own array, zero), the
// selection's stop operations with undo and the common stops, leaders filled
// to a gap, dot runs recognised as leaders, gaps aligned over lines
// recognised as tabs, and tab characters removed or collapsed (a hostile
// run length clipped). Lines are read from Helvetica or Courier content.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipdoc.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptljustify.h"
#include "iptlgalley.h"
#include "iptline.h"
#include "iptlselect.h"
#include "iptlstyle.h"
#include "iptltab.h"
#include "iptlundo.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

const char* const kCourierF1 = "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>";

class TabTest : public ContentTest
{
protected:
    void SetUp() override
    {
        ContentTest::SetUp();
        detect = ipGetDetectTabs();
        ipSetDetectTabs(1);
    }
    void TearDown() override
    {
        ipSetDetectTabs(detect);
        std::free(selection);
        ContentTest::TearDown();
    }
    // One line per string in a galley from x 100 ('#' a paragraph mark with
    // attributes of its own, '^' a line break).
    TLine* chain(const std::vector<std::string>& lines, const char* resources = kHelveticaF1)
    {
        IPPage* page = read(quarntest::tlineChainContent(lines), resources);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        return quarntest::tlineChainOfTextObjects(page, options);
    }
    // '\t' a tab or leader, '#' a paragraph mark, '^' a break.
    static std::string text(TLine* line)
    {
        std::string out;
        for (int i = 0; i < line->numChars; i++) {
            IPVisText* t = line->chars[i];
            int u = ipTLGetUnichar(line, i);
            if (ipTextIsTabLeader(t))
                out += '\t';
            else if (ipTLCharIsParaMark(line, i))
                out += '#';
            else if (ipTLCharIsBreak(line, i))
                out += '^';
            else
                out += u == 0xFFFE ? ' ' : static_cast<char>(u);
        }
        return out;
    }
    IPDict* para(TLine* line) { return ipTLGetParaAttribs(line); }
    IPDict* newPara()
    {
        return ipDictCreate(document);
    }

    int detect = 0;
    TLSelection* selection = nullptr;
};

TEST_F(TabTest, NextStopComesFromTheParagraphOrTheDefaultSet)
{
    ASSERT_NE(chain({"x#"}), nullptr);
    ASSERT_EQ(ipDocCreateDefaultTabs(document), 0);
    IPDict* none = newPara();
    IPDict* own = newPara();
    ASSERT_NE(ipTLTabAdd(own, 'R', 50), nullptr);
    IPDict* empty = newPara();
    ASSERT_NE(ipTLTabAdd(empty, 'L', 10), nullptr);
    ASSERT_EQ(ipTLTabRemove(empty, ipTLTabFindAt(empty, 10)), 0);
    struct Case {
        const char* name;
        IPDict* para;
        float x;
        float want; // -1: no stop
    } cases[] = {
        {"default after 100", none, 100, 144},
        // A stop must lie more than 0.05 beyond x.
        {"default at 143.96", none, 143.96f, 216},
        {"own stop ahead", own, 10, 50},
        {"own array, none beyond", own, 60, -1},
        {"empty own array", empty, 0, -1},
    };
    for (const Case& c : cases) {
        IPDict* stop = ipTLTabNext(c.para, c.x);
        if (c.want < 0)
            EXPECT_EQ(stop, nullptr) << c.name;
        else
            EXPECT_FLOAT_EQ(ipTLTabGetPos(stop), c.want) << c.name;
    }
    // Position 0 is never found by position: each add appends.
    IPDict* p = newPara();
    IPDict* zero = ipTLTabAdd(p, 'L', 0);
    EXPECT_NE(zero, ipTLTabAdd(p, 'R', 0));
    EXPECT_EQ(ipArrayGetCount(ipTLTabsGet(p)), 2);
    IPDict* inch = ipTLTabAdd(p, 'L', 72);
    EXPECT_EQ(inch, ipTLTabAdd(p, 'C', 72));
    EXPECT_EQ(ipArrayGetCount(ipTLTabsGet(p)), 3);
    EXPECT_EQ(ipTLTabGetType(inch), 'C');
}

TEST_F(TabTest, SelectionStopsAreSharedMovedWithUndoAndThinnedToCommon)
{
    TLine* first = chain({"Alpha#", "Beta#", "Gamma#"});
    ASSERT_NE(first, nullptr);
    TLine* last = first->next->next;
    IPSelect* sel = ipDocGetSelection(document);
    selection = ipTLCreateSelection(first, first->chars[0], last->chars[2]);
    ASSERT_NE(selection, nullptr);
    IPDict* stop = ipTLSelectAddTab(selection, 'R', 100);
    ASSERT_NE(stop, nullptr) << olkGetErrorMessage();
    for (TLine* l = first; l; l = l->next)
        EXPECT_NE(ipTLTabFindAt(para(l), 100), nullptr) << text(l);
    ASSERT_NE(ipTLTabAdd(para(last), 'L', 200), nullptr);
    IPArray* common = ipTLSelectGetCommonTabs(selection);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(ipArrayGetCount(common), 1);

    ASSERT_EQ(ipSelectUndoBegin(sel, "Tabs"), 0);
    ASSERT_EQ(ipTLSelectMoveTab(selection, stop, 150), 0);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    for (TLine* l = first; l; l = l->next)
        EXPECT_NE(ipTLTabFindAt(para(l), 150), nullptr) << text(l);
    IPUndoInfo* info = ipSelectUndo(sel);
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    EXPECT_TRUE(info->textChanged);
    ipSelectUndoInfoFree(info);
    for (TLine* l = first; l; l = l->next)
        EXPECT_NE(ipTLTabFindAt(para(l), 100), nullptr) << text(l);

    ASSERT_EQ(ipTLSelectSetTabLeader(selection, stop, '.'), 0);
    EXPECT_EQ(ipTLTabGetLeader(ipTLTabFindAt(para(last), 100)), '.');
    ASSERT_EQ(ipTLSelectRemoveTab(selection, stop), 0);
    EXPECT_EQ(ipTLSelectGetCommonTabs(selection), nullptr);
}

TEST_F(TabTest, LeaderFillsWholeWidthsUpToFiveHundred)
{
    struct Case {
        float widths;
        int records; // 0: left as a plain tab
    } cases[] = {{20, 21}, {20.5f, 21}, {501, 0}};
    for (const Case& c : cases) {
        TLine* line = chain({"A.B#"});
        ASSERT_NE(line, nullptr);
        float w = ipTLGlyphAdvance(line->chars[0], '.');
        ASSERT_GT(w, 0);
        IPVisText* tab = line->chars[1];
        ipTLMakeTabChar(line, tab);
        line->chars[2]->textMatrix.e = tab->textMatrix.e + c.widths * w;
        int filled = ipTLFillLeader(line, 1, '.');
        EXPECT_EQ(filled, c.records ? 1 : 0) << c.widths;
        EXPECT_EQ(tab->chars->count, c.records ? c.records : 1) << c.widths;
        if (c.records) {
            EXPECT_TRUE(ipTLLineHasLeader(line)) << c.widths;
            // The part of the gap no whole leader fills is the tab's width.
            if (c.widths == 20)
                EXPECT_NEAR(tab->tabCount, 0, 1e-3);
            else
                EXPECT_GT(tab->tabCount, 0);
            // Collapsed again: one plain tab.
            ipTLCollapseLeader(line, tab, 1);
            EXPECT_EQ(tab->chars->count, 1) << c.widths;
            EXPECT_FALSE(ipTLLineHasLeader(line)) << c.widths;
        }
    }
}

TEST_F(TabTest, DotRunsBecomeLeadersOnlyFromFourDots)
{
    struct Case {
        const char* line;
        int changed;
        const char* after;
        int trailers; // dots that end the text run on to the line's end
    } cases[] = {
        {"Count . . . . . here#", 0, "Count . . . . . here#", 0},
        {"Summary..... 5#", 1, "Summary\t 5#", 0},
        {"Ab... 5#", 0, "Ab... 5#", 0},
        {"Signature......#", 1, "Signature\t#", 1},
    };
    for (const Case& c : cases) {
        TLine* line = chain({c.line});
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(ipTLDetectLeaders(line), c.changed) << c.line;
        EXPECT_EQ(text(line), c.after) << c.line;
        IPArray* tabs = ipTLTabsGet(para(line));
        if (c.changed) {
            ASSERT_NE(tabs, nullptr) << c.line;
            IPDict* stop = ipObjGetDictResolved(document, ipArrayGet(tabs, 0));
            EXPECT_EQ(ipTLTabGetLeader(stop), '.') << c.line;
            EXPECT_EQ(ipTLTabGetTrailers(stop), c.trailers) << c.line;
            IPObj* align = ipDictGetQuietStr(para(line), "TextAlign", IPOBJ_NAME);
            ASSERT_NE(align, nullptr) << c.line;
            EXPECT_STREQ(ipNameGetStr(align->v.name), "Start") << c.line;
        } else {
            EXPECT_EQ(tabs, nullptr) << c.line;
        }
    }
}

TEST_F(TabTest, AlignedGapsOverThreeLinesBecomeTabs)
{
    struct Case {
        std::vector<std::string> lines;
        bool tabs;
    } cases[] = {
        {{"Name    Alice#", "Town    Paris#", "Country Spain#"}, true},
        {{"Name    Alice#", "Town    Paris#"}, false},
    };
    for (const Case& c : cases) {
        TLine* first = chain(c.lines, kCourierF1);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(ipTLDetectTabs(first), 0) << olkGetErrorMessage();
        for (TLine* l = first; l; l = l->next) {
            EXPECT_EQ(ipTLLineHasTab(l) != 0, c.tabs) << text(l);
            IPDict* stop = ipTLTabFindNear(para(l), 48, 0.5f);
            EXPECT_EQ(stop != nullptr, c.tabs) << text(l);
            if (stop) {
                EXPECT_EQ(ipTLTabGetType(stop), 'L') << text(l);
            }
        }
    }
}

// A tab that wrapped to the start of the next line of its paragraph: when
// the paragraph's last stop has trailers, its leader is drawn from the end of
// the line before to the galley's right edge while decorations exist, and
// taken away after; without trailers nothing is drawn.
TEST_F(TabTest, WrappedLeaderRunsOnToTheLineEndOnlyWithTrailers)
{
    for (int trailers : {1, 0}) {
        TLine* first = chain({"Signed by", " here#"});
        ASSERT_NE(first, nullptr);
        TLine* second = first->next;
        ASSERT_NE(second, nullptr);
        ipTLMakeTabChar(second, second->chars[0]);
        // The box spans the lines' limits, x 100 to 500.
        OLKQuad box {{100, 670}, {100, 712}, {500, 712}, {500, 670}};
        ipTLGalleySetQuad(first->galley, &box);
        IPDict* stop = ipTLTabAdd(para(first), 'R', 300);
        ASSERT_NE(stop, nullptr);
        ipTLTabSetLeader(stop, '.');
        ipTLTabSetTrailers(stop, trailers);
        ASSERT_EQ(ipTLChainApplyLeaders(first), 0);
        EXPECT_EQ(first->trailingLeader, 1) << trailers;
        EXPECT_EQ(second->trailingLeader, 0) << trailers;

        IPPage* page = first->page;
        ASSERT_EQ(ipPageAddTrailingLeaders(page), 0) << olkGetErrorMessage();
        IPVisText* run = first->leaderRun;
        EXPECT_EQ(run != nullptr, trailers == 1);
        if (run) {
            IPVisText* last = first->chars[first->numChars - 1];
            EXPECT_EQ(run->prev, last);
            // Whole dots from the line's end to the galley's edge at x 500.
            float dot = ipTLGlyphAdvance(run, '.');
            ASSERT_GT(dot, 0);
            EXPECT_EQ(run->chars->count, static_cast<int>(std::floor((500 - last->bbox.right) / dot)));
            EXPECT_EQ(run->chars->records()[0].unicode, '.');
        }
        ASSERT_EQ(ipPageRemoveTrailingLeaders(page), 0);
        EXPECT_EQ(first->leaderRun, nullptr);
    }
}

TEST_F(TabTest, TabsRemovedAndRunsCollapsedWithinTheLine)
{
    TLine* line = chain({"a..b#"});
    ASSERT_NE(line, nullptr);
    ipTLMakeTabChar(line, line->chars[1]);
    ipTLMakeTabChar(line, line->chars[2]);
    EXPECT_EQ(ipTLParaRemoveTabs(line), 2);
    EXPECT_EQ(text(line), "ab#");

    // A run's length is clipped to the line, and its marks stay.
    struct Case {
        int len;
        const char* after;
    } cases[] = {{5, "x\ty#"}, {1000, "x\t#"}};
    for (const Case& c : cases) {
        TLine* l = chain({"x.....y#"});
        ASSERT_NE(l, nullptr);
        IPVisText* dot = l->chars[1];
        dot->attribs = ipDictCreate(document);
        IPObj v;
        ipDictPut(dot->attribs, ipNameIntern("TabLeader"), ipObjSetInt(1, &v));
        ipDictPut(dot->attribs, ipNameIntern("Len"), ipObjSetInt(c.len, &v));
        EXPECT_EQ(ipTLChainCollapseLeaders(l), 1) << c.len;
        EXPECT_EQ(text(l), c.after) << c.len;
    }
}

} // namespace
