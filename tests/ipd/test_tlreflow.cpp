// Reflow of a chain of text lines: overset bookkeeping, inner breaks split
// with the caret kept, the gap test that ripples a change down, growth and
// fitting, rotated boxes, text running from box to box and back, and the
// state restored on every exit, failures included.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "global/core/diag.h"
#include "global/files/file.h"
#include "tests/common/files.h"
#include "ipdoc.h"
#include "ipdocinfo.h"
#include "ipfarray.h"
#include "ipfdict.h"
#include "ipfontlist.h"
#include "ipfobject.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptlautofit.h"
#include "iptlchain.h"
#include "iptlclip.h"
#include "iptledit.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlinsert.h"
#include "iptlselect.h"
#include "iptlreflow.h"
#include "iptlstyle.h"
#include "iptlundo.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// Fixture for reflow. galley() reads a page with one box of lines, and splitGalley() cuts the
// chain so that its tail sits in a further linked box. Tests mark lines as changed or edit them,
// run the reflow, and compare the text printed by text() and galleyText(), where break marks and
// positioning spaces are made visible.
class TLReflowTest : public ContentTest
{
protected:
    // The hook belongs to no document, so one left behind by a failed assertion would reach the
    // following tests. The undo records are cleared before the base class does its own teardown.
    void TearDown() override
    {
        ipTLSetReflowFaultHook(nullptr);
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }

    // One galley holding a line per string (Helvetica 10 from y 700, 20
    // apart) in the box; before and after wrap the text in the content.
    IPVis* galley(const std::vector<std::string>& lines, const OLKRect& box, const std::string& before = "",
        const std::string& after = "")
    {
        // Whatever before opens, such as a saved graphics state, after has to close, because the
        // two are put around the content of all lines.
        page = read(quarntest::tlineChainContent(lines, before) + after, kHelveticaF1);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        TLine* first = quarntest::tlineChainOfTextObjects(page, options);
        if (!first)
            return nullptr;
        // Replaces the box made by the helper with the one the test wants. The rectangle is given
        // as top, left, bottom, right. The lines do not move with it, which is how tests get text
        // that hangs below its box.
        OLKQuad q;
        quadFromRect(&q, &box);
        ipTLGalleySetQuad(first->galley, &q);
        return first->galley;
    }
    // Moves the galley's lines from the second on into a galley of their own
    // with the box, linked after the first.
    IPVis* splitGalley(IPVis* head, int keep, const OLKRect& box)
    {
        // Walks to the last line that stays. With keep 2 the third line starts the new galley;
        // with no line after the kept ones the result is null.
        TLine* l = ipTLGalleyGetFirstLine(head);
        for (int i = 1; i < keep && l; i++)
            l = l->next;
        TLine* second = l ? l->next : nullptr;
        if (!second)
            return nullptr;
        // The tail is cut off in both directions and its lines drop their old galley, so that
        // ipTLGalleyCreate gets a separate chain that belongs to no box.
        l->next = nullptr;
        second->prev = nullptr;
        for (TLine* t = second; t; t = t->next)
            t->galley = nullptr;
        if (!ipTLGalleyCreate(second, &box, 0))
            return nullptr;
        OLKQuad q;
        quadFromRect(&q, &box);
        ipTLGalleySetQuad(second->galley, &q);
        // Joins the two parts again only now, when the second has its own galley. The chain then
        // runs from the last kept line straight into the new box.
        ipTLLink(l, second);
        return second->galley;
    }
    static std::string text(TLine* l)
    {
        // Paragraph marks (10) print as '#', line breaks (13) as '^', other markers as '?' and
        // positioning spaces (0xFFFE) as '_'. Ordinary spaces stay spaces, so "cd_ef#" and "cd
        // ef#" are different results.
        std::string s;
        for (int i = 0; i < l->numChars; i++) {
            int u = ipTLGetUnichar(l, i);
            s += ipTLCharIsMarker(l, i) ? (u == 10 ? '#' : u == 13 ? '^' : '?') : u == 0xFFFE ? '_' : char(u);
        }
        return s;
    }
    static std::string galleyText(IPVis* g)
    {
        // Stops at the first line that belongs to another galley, as the chain itself runs on.
        // Every line ends in '|', so an empty one shows as a bar of its own: "ab#||".
        std::string s;
        for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next)
            s += text(l) + "|";
        return s;
    }
    static void markAllChanged(TLine* first)
    {
        // Goes back to the start of the chain first, so any of its lines may be passed.
        for (TLine* l = ipTLGetFirst(first); l; l = l->next)
            l->changed = 1;
    }
    static void putKey(IPVis* g, const char* key, int b)
    {
        // A failed assertion here leaves only this helper; the calling test goes on.
        IPDict* dict = ipTLGalleyGetDict(g);
        ASSERT_NE(dict, nullptr);
        IPObj v;
        ipDictPut(dict, ipNameIntern(key), ipObjSetBool(b, &v));
    }

    // The Overset key as the reflow wrote it (-1 when absent).
    static int oversetKey(IPVis* g)
    {
        // Telling an absent key (-1) from a false one (0) shows whether the update wrote it at
        // all. The error is cleared so that a lookup that found nothing does not turn up in a
        // later failure message.
        IPDict* dict = ipTLGalleyGetDict(g);
        IPObj* v = dict ? ipDictGetQuietStr(dict, "Overset", IPOBJ_BOOL) : nullptr;
        olkClearError();
        return v ? ipObjGetBool(v) : -1;
    }
    static std::string trimmed(std::string s)
    {
        // Drops the bars of empty lines at the end: "ddd#|||" becomes "ddd#|". Empty lines between
        // others are kept, and a box with nothing but empty lines comes out as a single bar.
        while (s.size() >= 2 && s.compare(s.size() - 2, 2, "||") == 0)
            s.pop_back();
        return s;
    }

    // Stays null until galley() has read a page, which is why TearDown tests it.
    IPPage* page = nullptr;
};

TEST_F(TLReflowTest, OversetOnlyForTextHangingBelowTheLastGalley)
{
    // Lines at baselines 700, 680, 660; a box bottom at 675 leaves the third
    // line hanging 15 points below.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        float bottom;
        bool twoGalleys; // the third line in a second galley of the same box
        int firstOverset, lastOverset;
    };
    // With the bottom at 658 the third baseline, 660, is still 2 points inside the box and the
    // line counts as fitting. In the last row the chain is split after its first line, and only
    // the last galley may report overset.
    const Case cases[] = {
        {"all fit", {"ab#", "cd#", "ef#"}, 640, false, 0, 0},
        {"third line hangs", {"ab#", "cd#", "ef#"}, 675, false, 1, 1},
        {"within 0.2 of the ascent", {"ab#", "cd#", "ef#"}, 658, false, 0, 0},
        {"blank line never overset", {"ab#", "cd#", "  #"}, 675, false, 0, 0},
        {"an earlier galley never", {"ab#", "cd#", "ef#"}, 690, true, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley(c.lines, OLKRect {710, 100, c.bottom, 500});
        ASSERT_NE(g, nullptr);
        // With a single galley, last is the same box as g, and both key checks below read the same
        // entry.
        IPVis* last = g;
        if (c.twoGalleys) {
            last = splitGalley(g, 1, OLKRect {710, 100, 675, 500});
            ASSERT_NE(last, nullptr);
        }
        TLine* first = ipTLGalleyGetFirstLine(g);
        ipTLChainUpdateOverset(first);
        EXPECT_EQ(oversetKey(g), c.firstOverset);
        EXPECT_EQ(oversetKey(last), c.lastOverset);
        // Being overset is recorded twice, as a key on the galley and as hidden characters, and
        // the two have to agree.
        TLine* third = ipTLGetLast(first);
        EXPECT_EQ(ipTLAllHidden(third) != 0, c.lastOverset == 1) << "overset text is hidden";
    }
}

TEST_F(TLReflowTest, InnerBreakSplitsTheLineAndKeepsTheCaret)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int caret; // index of the tracked character in the first line
        std::string first, second;
    };
    // In "ab#cd#" index 4 is the "d", which ends up in the second line. In "ab^cd" index 3 is the
    // "c", the first character to move. The last row has no break before its end and must come
    // through unchanged.
    const Case cases[] = {
        {"paragraph mark at the chain's end", {"ab#cd#"}, 4, "ab#", "cd#"},
        // Lines read from a page end without a space: the moved word keeps
        // apart from the next line's with a positioning space.
        {"line break before a following line", {"ab^cd", "ef#"}, 3, "ab^", "cd_ef#"},
        {"line break before a line starting with a space", {"ab^cd", " ef#"}, 3, "ab^", "cd ef#"},
        {"no inner break", {"abcd#"}, 2, "abcd#", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley(c.lines, OLKRect {710, 100, 500, 500});
        ASSERT_NE(g, nullptr);
        TLine* first = ipTLGalleyGetFirstLine(g);
        // The tracked character is held as a pointer, so the split has to move the character
        // objects themselves. Copies would leave the caret pointing at something that is no longer
        // in the line.
        ipTLTrackChar(first, c.caret);
        void* tracked = page->doc->trackedChar;
        ASSERT_EQ(ipTLSplitAtInnerBreak(first), 0) << olkGetErrorMessage();
        EXPECT_EQ(text(first), c.first);
        EXPECT_EQ(first->next ? text(first->next) : std::string(), c.second);
        EXPECT_EQ(page->doc->trackedChar, tracked);
    }
}

TEST_F(TLReflowTest, GapErrorComparesTheBaselineDistanceWithTheLeading)
{
    // "ab" has no mark, so it forms one paragraph with "cd#". "ef#" is a paragraph of its own, and
    // the last line begins with a line break.
    IPVis* g = galley({"ab", "cd#", "ef#", "^gh#"}, OLKRect {710, 100, 500, 500});
    ASSERT_NE(g, nullptr);
    TLine* a = ipTLGalleyGetFirstLine(g);
    TLine* b = a->next;
    float expected = 0;
    // The error is the real distance minus the wanted one, here 20 minus the line spacing of the
    // lower line. It is positive when the lines are too far apart.
    float error = ipTLLineGapError(a, b, &expected);
    EXPECT_NEAR(expected, ipTLGetLineSpacing(b, nullptr), 1e-4);
    EXPECT_NEAR(error, 20 - expected, 1e-3);
    // A line that starts with a break marker is never off.
    EXPECT_EQ(ipTLLineGapError(b->next, b->next->next, nullptr), 0);
    // The first misplaced line from the one above the re-broken line on is
    // marked for re-breaking, and only that one.
    ASSERT_GE(std::fabs(error), 0.1f);
    // Cleared so that the marks checked next can only come from the call below.
    for (TLine* l = a; l; l = l->next)
        l->changed = 0;
    // Called with b, it starts at the gap between a and b. That gap is already off, so b is marked
    // and the search ends there.
    ipTLMarkMisplacedPara(b);
    EXPECT_EQ(b->changed, 1);
    EXPECT_EQ(b->next->changed, 0);
    // Raises b by its error. Its distance to a becomes 20 - (20 - expected) = expected, so the
    // next search passes b and stops at the line below it.
    ipTLShiftGalleyLines(b, 20 - expected);
    for (TLine* l = a; l; l = l->next)
        l->changed = 0;
    ipTLMarkMisplacedPara(b);
    EXPECT_EQ(b->changed, 0) << "now in place";
    EXPECT_EQ(b->next->changed, 1) << "the line below moved away";
}

TEST_F(TLReflowTest, StateIsRestoredOnEveryExit)
{
    // The settings carry values of their own so that a reset to defaults
    // shows; each box angle checks that unrotate and rerotate pair.
    struct Case {
        const char* name;
        int fault; // 0 none, else the failing step
        double angle;
        bool fails;
    };
    // The half degree is there because a small turn has to be undone and redone just as the large
    // one is. Both failing rows use a turned box, so an early exit that forgets to turn it back
    // shows up.
    const Case cases[] = {
        {"success upright", 0, 0, false},
        {"success turned 30 degrees", 0, 30, false},
        {"success turned half a degree", 0, 0.5, false},
        {"paragraph pass fails", IP_TL_REFLOW_FAULT_PARA, 30, true},
        {"growth fails", IP_TL_REFLOW_FAULT_GROW, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley({"ab cd ef#", "gh#"}, OLKRect {710, 100, 600, 500});
        ASSERT_NE(g, nullptr);
        // Without permission to grow, the run might never reach the step that is meant to fail.
        if (c.fault == IP_TL_REFLOW_FAULT_GROW)
            putKey(g, "CanGrow", 1);
        // The turn is about the page's origin and not the box's own corner, so the box also
        // changes its place.
        if (c.angle != 0) {
            IPMatrix m;
            OLKPoint origin = {0, 0};
            ipMatrixMakeRotation(&m, c.angle * M_PI / 180, &origin);
            ASSERT_EQ(ipTLGalleyTransform(page, g, 1.0f, &m), 0);
        }
        // Taken after the turn: the reflow has to bring back the turned box, not the upright one.
        const OLKQuad before = g->quad;
        TLine* first = ipTLGalleyGetFirstLine(g);
        markAllChanged(first);
        IPSelect* sel = ipDocGetSelection(page->doc);
        // The level found before the run is compared afterwards, so the test does not depend on
        // recording being active at the start.
        const int suspended = ipSelectUndoIsSuspended(sel);
        ipSetOversetRemedy(0);
        ipSetWordWrapSingleLineParas(1);
        ipSetJustifySqueeze(0);
        // The plus sign turns the lambda into a plain function pointer. The hook is told which
        // step asks, and a result other than 0 makes that step fail; all other steps get 0 and
        // carry on.
        if (c.fault == IP_TL_REFLOW_FAULT_PARA)
            ipTLSetReflowFaultHook(+[](TLine*, int where) -> int {
                return where == IP_TL_REFLOW_FAULT_PARA ? OLK_SET_ERROR(OLK_E_RANGE, "Cannot justify text")
                                                        : 0;
            });
        if (c.fault == IP_TL_REFLOW_FAULT_GROW)
            ipTLSetReflowFaultHook(+[](TLine*, int where) -> int {
                return where == IP_TL_REFLOW_FAULT_GROW ? OLK_SET_ERROR(OLK_E_RANGE, "Cannot grow") : 0;
            });
        int rc = ipTLReflowChain(first, nullptr);
        EXPECT_EQ(rc != 0, c.fails) << olkGetErrorMessage();
        // Removed before the checks, along with the error it raised, so that neither reaches the
        // next case.
        ipTLSetReflowFaultHook(nullptr);
        olkClearError();
        // The setter returns the former value and so serves as a getter here. A 0 means that the
        // reflow had already lowered the flag itself.
        EXPECT_EQ(ipDocSetTLBuilding(page->doc, 0), 0) << "reflowing flag lowered";
        EXPECT_EQ(ipSelectUndoIsSuspended(sel), suspended) << "undo recording resumed";
        EXPECT_EQ(ipGetOversetRemedy(), 0);
        EXPECT_EQ(ipGetWordWrapSingleLineParas(), 1);
        EXPECT_EQ(ipGetJustifySqueeze(), 0);
        // A depth of 0 means every unrotate was matched by a rerotate, on the failing paths too.
        // The recorded angle must be gone as well, or a later rerotate could turn the box again.
        IPVisGalley* record = ipTLGalleyOf(g);
        EXPECT_EQ(record->unrotateDepth, 0);
        EXPECT_EQ(record->unrotatedAngle, 0);
        // Small tolerances are needed because the box went through two turns in floating point.
        EXPECT_NEAR(quadGetAngle(&g->quad), quadGetAngle(&before), 0.01) << "turned back";
        EXPECT_NEAR(g->quad.ul.x, before.ul.x, 0.05);
        EXPECT_NEAR(g->quad.ul.y, before.ul.y, 0.05);
    }
}

TEST_F(TLReflowTest, SingleLineParagraphWidensItsBoxUnlessWrapping)
{
    struct Case {
        const char* name;
        int wrap;
        bool widened;
    };
    // The text is about 95 points wide in Helvetica 10, while the box runs from x 100 to 150 and
    // has room for 50. Either the box gets wider or the line has to break.
    const Case cases[] = {{"wrapping off widens", 0, true}, {"wrapping on breaks", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley({"aaaa bbbb cccc dddd#"}, OLKRect {712, 100, 698, 150});
        ASSERT_NE(g, nullptr);
        TLine* first = ipTLGalleyGetFirstLine(g);
        // This pass over the page sets noWrap, which the reflow looks at together with the
        // setting. Without it the first row would have no single-line paragraph to widen for.
        ipPageMarkSingleLineGalleys(page);
        ASSERT_EQ(first->noWrap, 1) << "a lone line in its box";
        // Saved and put back before the result is asserted, so that a failed run does not leave
        // the setting changed for other tests.
        const int kept = ipGetWordWrapSingleLineParas();
        ipSetWordWrapSingleLineParas(c.wrap);
        markAllChanged(first);
        int rc = ipTLReflowChain(first, nullptr);
        ipSetWordWrapSingleLineParas(kept);
        ASSERT_EQ(rc, 0) << olkGetErrorMessage();
        // Counts only lines with characters, since empty ones may be left in the chain.
        int withText = 0;
        for (TLine* l = first; l; l = l->next)
            withText += l->numChars > 0;
        OLKRect r;
        ipTLGalleyGetRect(g, &r);
        // The two outcomes exclude each other: one line in a box wider than before, or several
        // lines in a box that kept its right edge.
        EXPECT_EQ(withText == 1, c.widened) << withText;
        EXPECT_EQ(r.right > 150.5f, c.widened) << r.right;
    }
}

TEST_F(TLReflowTest, FitModeNeverGrowsTheBox)
{
    struct Case {
        const char* name;
        int vAlign;
        bool grows;
    };
    // The box runs from 710 down to 690, so the lines at 680 and 660 start out below it. Both rows
    // allow growth, which leaves the vertical alignment as the only difference between them.
    const Case cases[] = {
        {"growable box grows", 0, true},
        {"vertically justified box stays overset", 'F', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley({"ab#", "cd#", "ef#"}, OLKRect {710, 100, 690, 500});
        ASSERT_NE(g, nullptr);
        putKey(g, "CanGrow", 1);
        putKey(g, "MoveObjects", 0);
        // Written straight into the galley record, and before the reflow, which must find it
        // there.
        if (c.vAlign)
            ipTLGalleyOf(g)->vAlign = static_cast<uint8_t>(c.vAlign);
        TLine* first = ipTLGalleyGetFirstLine(g);
        markAllChanged(first);
        ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
        OLKRect r;
        ipTLGalleyGetRect(g, &r);
        // Growing moves the bottom edge down, to a lower y. Being more than a point below 690
        // counts as grown.
        EXPECT_EQ(r.bottom < 689, c.grows) << r.bottom;
        EXPECT_EQ(oversetKey(g), c.grows ? 0 : 1);
    }
}

TEST_F(TLReflowTest, TypedTextRunsIntoTheNextBoxAndDeletionPullsItBack)
{
    // Two boxes of two lines' height; the paragraph fills the first.
    IPVis* g = galley({"aaa bbb ccc#", "ddd#"}, OLKRect {712, 100, 688, 200});
    // Each box is 100 points wide, and the first is high enough for two lines.
    ASSERT_NE(g, nullptr);
    IPVis* second = splitGalley(g, 1, OLKRect {712, 300, 600, 400});
    ASSERT_NE(second, nullptr);
    TLine* first = ipTLGalleyGetFirstLine(g);
    // The split has put "ddd#" into the second box. This first run pulls it up again, since the
    // first box still has room for a second line.
    markAllChanged(first);
    ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
    // Lines that lost their text can stay in the chain, so the empty ones at the end are left out
    // of the comparison.
    const std::string box1 = trimmed(galleyText(g)), box2 = trimmed(galleyText(second));
    ASSERT_EQ(box1, "aaa bbb ccc#|ddd#|") << "the first box takes what fits";

    // Typing a long run at the start of the paragraph pushes text on.
    IChar typed[] = {'x', 'x', 'x', 'x', ' ', 'y', 'y', 'y', 'y', ' ', 'z', 'z', 'z', 'z', ' ', 0};
    // Lends its font to the typed text, so the new letters have the same widths as the old ones.
    IPVisText* style = ipTLGetChar(first, 0);
    ASSERT_GT(ipTLInsertStr(first, 0, typed, static_cast<IPFont*>(style->font), 10, nullptr, nullptr), 0)
        << olkGetErrorMessage();
    // No line is marked by hand this time: the insertion has to mark what it touched, or the
    // reflow would have nothing to do.
    ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
    // "xxxx yyyy zzzz aaa " takes about 88 points. Another "bbb" needs nearly 17 more and would
    // pass the width of 100, so it starts the second line, and "ddd#" no longer fits in this box.
    EXPECT_EQ(trimmed(galleyText(g)), "xxxx yyyy zzzz aaa |bbb ccc#|");
    EXPECT_EQ(trimmed(galleyText(second)), "ddd#|");
    EXPECT_EQ(oversetKey(g), 0);
    EXPECT_EQ(oversetKey(second), 0);

    // Deleting it again pulls the text back.
    TLSelection* sel = ipTLSelectBetween(first, 0, first, 15);
    // Covers exactly the 15 typed characters, three times four letters and a space. The selection
    // belongs to the caller, who releases it with free once it has been used.
    ASSERT_NE(sel, nullptr);
    ASSERT_EQ(ipTLSelectDelete(sel), 0) << olkGetErrorMessage();
    std::free(sel);
    ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
    // Both boxes must be as they were after the first run, which shows that deleting reverses the
    // flow completely.
    EXPECT_EQ(trimmed(galleyText(g)), box1);
    EXPECT_EQ(trimmed(galleyText(second)), box2);
}

TEST_F(TLReflowTest, LinkingABoxFlowsTheChainIntoItAndUndoes)
{
    // One box holds a paragraph that does not fit; a second box stands apart.
    IPVis* g = galley({"aaa bbb ccc ddd eee fff hhh iii jjj kkk lll mmm nnn ooo ppp qqq#", "ggg#"},
        OLKRect {712, 100, 688, 200});
    ASSERT_NE(g, nullptr);
    IPVis* other = splitGalley(g, 1, OLKRect {712, 300, 600, 400});
    ASSERT_NE(other, nullptr);
    TLine* first = ipTLGalleyGetFirstLine(g);
    TLine* otherFirst = ipTLGalleyGetFirstLine(other);
    // splitGalley() links what it creates, so the link is cut by hand on both sides to get two
    // separate chains.
    ipTLGalleyGetLastLine(g)->next = nullptr;
    otherFirst->prev = nullptr;
    ASSERT_EQ(ipTLGalleyUnlink(other), nullptr) << "a lone box has no chain left";
    markAllChanged(first);
    ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
    // The state to which the undo further down must return: a full first box with the rest of the
    // paragraph overset.
    const std::string alone = trimmed(galleyText(g));
    EXPECT_EQ(oversetKey(g), 1) << alone;

    IPSelect* sel = ipDocGetSelection(page->doc);
    // Everything done between begin and end, the reflow of both boxes included, is taken back by a
    // single undo.
    ASSERT_EQ(ipSelectUndoBegin(sel, "Link"), 0);
    // Returns the first line of the joined chain. Joining the same box again finds it already
    // there and gives the same answer.
    EXPECT_EQ(ipTLGalleyJoinChain(g, other), first);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_EQ(ipTLGalleyJoinChain(g, other), first) << "already in the chain";
    EXPECT_EQ(oversetKey(g), 0);
    EXPECT_EQ(oversetKey(other), 0);
    const std::string flowed = trimmed(galleyText(other));
    // The end of the long paragraph and the second box's own text must both be in that box:
    // joining adds the flowing text and does not replace what was there.
    EXPECT_NE(flowed.find("qqq#"), std::string::npos) << flowed;
    EXPECT_NE(flowed.find("ggg#"), std::string::npos) << flowed;
    EXPECT_EQ(ipTLGetLast(first)->galley, other);

    // The undo returns a record owned by the caller, who has to free it.
    IPUndoInfo* info = ipSelectUndo(sel);
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    ipSelectUndoInfoFree(info);
    // Checks the link as well as the text, because undoing only the text would leave the two boxes
    // chained.
    EXPECT_EQ(ipTLGetLast(first)->galley, g) << "the chain ends in the first box again";
    EXPECT_EQ(trimmed(galleyText(g)), alone);
    EXPECT_EQ(ipTLGalleyGetFirstLine(other)->prev, nullptr);
}

TEST_F(TLReflowTest, ChainReflowClosesUpAndSplitsBeforeReBreaking)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int emptied; // line made empty first (-1 none)
        int markAt; // index in the first line where a paragraph mark is typed (-1 none)
        int caret; // index of the tracked character in the first line afterwards
        std::string expected; // lines with characters
    };
    // Typing a mark at index 2 of "abcd#" makes it "ab#cd#", where index 3 is the "c". At index 1
    // it makes "a#bcd#", where index 2 is the "b", and "ef#" has to move down to make room for the
    // new line.
    const Case cases[] = {
        {"empty line closed up", {"ab#", "xy", "cd#"}, 1, -1, 0, "ab#|cd#|"},
        {"paragraph mark typed mid-line", {"abcd#"}, -1, 2, 3, "ab#|cd#|"},
        {"mark typed before a following line", {"abcd#", "ef#"}, -1, 1, 2, "a#|bcd#|ef#|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley(c.lines, OLKRect {710, 100, 500, 500});
        ASSERT_NE(g, nullptr);
        TLine* first = ipTLGalleyGetFirstLine(g);
        if (c.emptied >= 0) {
            TLine* l = first;
            for (int i = 0; i < c.emptied; i++)
                l = l->next;
            // Every removal closes the gap, so the next character is at index 0 again and the loop
            // ends when none is left.
            while (l->numChars > 0)
                ASSERT_EQ(ipTLRemoveChar(l, 0), 0);
        }
        if (c.markAt >= 0) {
            // 10 is the code of a paragraph mark. After the insertion everything from markAt on
            // sits one index further right, and the caret index in the table already counts that.
            ASSERT_EQ(ipTLInsertChar(first, c.markAt, 10, nullptr, 0, nullptr, nullptr), 0)
                << olkGetErrorMessage();
            first->changed = 1;
        }
        ipTLTrackChar(first, c.caret);
        void* tracked = page->doc->trackedChar;
        ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
        std::string got;
        TLine* firstEmpty = nullptr;
        // Besides collecting the text, the loop makes sure that all empty lines come after the
        // last line with characters.
        for (TLine* l = first; l; l = l->next) {
            if (l->numChars > 0 && firstEmpty)
                ADD_FAILURE() << "an empty line before text";
            if (l->numChars > 0)
                got += text(l) + "|";
            else if (!firstEmpty)
                firstEmpty = l;
        }
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(page->doc->trackedChar, tracked) << "the caret stays at its character";
    }
}

TEST_F(TLReflowTest, OcrCorrectionAndInPlaceLayoutKeepTheBox)
{
    // In-place layout puts back every temporary marker and setting: the
    // range's final line break, the paragraph's alignment and indent, and a
    // positioning space after a range that ended mid-paragraph on a letter.
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        int range; // the one line laid out
        int align;
        std::string firstAfter; // '~': ends in a positioning space
        std::string secondAfter;
    };
    // A line taken from the middle of a paragraph has to be treated as if it ended there, which is
    // why temporary breaks, alignment and indent are needed. The third row also ends on a letter,
    // so a positioning space is left behind to keep it apart from "ccc".
    const Case cases[] = {
        {"line ending in a break, centred", {"aaa bbb^", "ccc ddd#"}, 0, 'C', "aaa bbb^", "ccc ddd#"},
        {"second line of a paragraph", {"aaa bbb ", "ccc ddd#"}, 1, 0, "aaa bbb ", "ccc ddd#"},
        {"mid-paragraph line ending on a letter", {"aaa bbb", "ccc ddd#"}, 0, 'R', "aaa bbb~", "ccc ddd#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley(c.lines, OLKRect {712, 100, 680, 300});
        ASSERT_NE(g, nullptr);
        const OLKQuad before = g->quad;
        TLine* first = ipTLGalleyGetFirstLine(g);
        TLine* line = c.range ? first->next : first;
        const int wrap = ipGetWordWrapSingleLineParas(), squeeze = ipGetJustifySqueeze();
        // The range is one line, given as both its start and its end. Negative results are
        // failures; 0 and above are not.
        ASSERT_GE(ipTLReflowInPlace(line, line, c.align), 0) << olkGetErrorMessage();
        // text() prints the closing positioning space in its own way, so the last character is
        // overwritten with '~' to match the table.
        std::string got = text(first);
        if (first->numChars && ipTLGetUnichar(first, first->numChars - 1) == 0xFFFE)
            got.back() = '~';
        EXPECT_EQ(got, c.firstAfter);
        EXPECT_EQ(text(first->next), c.secondAfter);
        // The 'C' or 'R' given for the layout must not be left in the paragraph's attributes, nor
        // an indent that was needed only meanwhile.
        EXPECT_EQ(ipTLGetParaAlignCode(first), 'L') << "the paragraph keeps its alignment";
        EXPECT_EQ(ipTLGetParaAttrib(first, "TextIndent"), nullptr);
        // Compared with no tolerance: layout in place may not touch the box at all, even where the
        // text comes out wider or narrower.
        EXPECT_TRUE(ipQuadEqual(&g->quad, &before));
        EXPECT_EQ(ipGetWordWrapSingleLineParas(), wrap);
        EXPECT_EQ(ipGetJustifySqueeze(), squeeze);
    }

    IPVis* g = galley({"aaa bbb^", "ccc ddd#"}, OLKRect {712, 100, 680, 300});
    ASSERT_NE(g, nullptr);
    const OLKQuad before = g->quad;
    TLine* first = ipTLGalleyGetFirstLine(g);
    // The mode is on only during the run. This is the ordinary reflow, which would otherwise be
    // free to change the box.
    ipDocSetOcrCorrection(page->doc, page->doc);
    markAllChanged(first);
    ASSERT_EQ(ipTLReflowChain(first, nullptr), 0) << olkGetErrorMessage();
    ipDocSetOcrCorrection(page->doc, nullptr);
    EXPECT_TRUE(ipQuadEqual(&g->quad, &before));
    EXPECT_EQ(text(first), "aaa bbb^");
}

TEST_F(TLReflowTest, EveryParagraphOwnsItsAttributesAndItsFieldTabs)
{
    IPVis* g = galley({"ab#", "cd#", "ef#"}, OLKRect {710, 100, 500, 500});
    ASSERT_NE(g, nullptr);
    TLine* first = ipTLGalleyGetFirstLine(g);
    // A paragraph's attributes hang on its closing mark. In "cd#" that is the character at index
    // 2, which is made to point to the same dictionary as the first paragraph's mark.
    IPDict* shared = ipTLGetParaAttribs(first);
    ASSERT_NE(shared, nullptr);
    // The second paragraph's mark shares the first's dictionary.
    ipObjSetDict(shared, &first->next->chars[2]->props);
    // While two marks share one dictionary, a change to one paragraph would also change the other.
    // The first keeps the original and the second gets the copy.
    ASSERT_EQ(ipTLSplitChainBreaks(first), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipTLGetParaAttribs(first), shared);
    EXPECT_NE(ipTLGetParaAttribs(first->next), shared) << "a copy of its own";
    EXPECT_NE(ipTLGetParaAttribs(first->next), nullptr);

    // Tab stops: absent "TabInheritsFID" counts as true.
    struct Case {
        const char* name;
        int inherits; // -1 absent
        int own;
    };
    // A paragraph has a tab of its own only when the key is present and false, so just the last
    // row expects 1.
    const Case cases[] = {{"no key", -1, 0}, {"inherits", 1, 0}, {"own", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDict* stop = ipDictCreate(page->doc);
        IPObj v;
        if (c.inherits >= 0)
            ipDictPut(stop, ipNameIntern("TabInheritsFID"), ipObjSetBool(c.inherits, &v));
        IPArray* tabs = ipArrayCreate(page->doc, 0);
        ipArrayAppend(tabs, ipObjSetDict(stop, &v));
        // Each case puts a new array with one stop under the same key, replacing the one from the
        // case before.
        ipDictPut(ipTLGetParaAttribs(first->next->next), ipNameIntern("Tabs"), ipObjSetArray(tabs, &v));
        EXPECT_EQ(ipTLParaHasOwnFieldTab(first->next->next), c.own);
        EXPECT_EQ(ipTLParaHasOwnFieldTab(first), 0);
    }
}

TEST_F(TLReflowTest, LinesMovedToTheSpareListAndBack)
{
    IPVis* g = galley({"ab#", "cd#", "ef#"}, OLKRect {710, 100, 500, 500});
    ASSERT_NE(g, nullptr);
    TLine* first = ipTLGalleyGetFirstLine(g);
    TLine* second = first->next;
    TLine* third = second->next;
    IPVisGalley* record = ipTLGalleyOf(g);
    // The galley's first line alone is never made spare.
    ASSERT_EQ(ipTLMoveLinesToSpares(first, first), 0);
    // A range that holds only the first line changes nothing, so the galley always keeps a line to
    // start from.
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(record->spareCount, 0);

    IPSelect* sel = ipDocGetSelection(page->doc);
    ASSERT_EQ(ipSelectUndoBegin(sel, "Spares"), 0);
    // The trailing lines of the galley, as layout and linking spare them.
    ASSERT_EQ(ipTLMoveLinesToSpares(first, third), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // The range was first to third, but two lines were taken. They stay linked to each other in
    // the spare list, and the count matches.
    EXPECT_EQ(first->next, nullptr) << "the first line stays; the range starts after it";
    EXPECT_EQ(record->spareLines, second);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(record->spareCount, 2);

    IPUndoInfo* info = ipSelectUndo(sel);
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    ipSelectUndoInfoFree(info);
    // The undo has to put back both the links of the chain and the head of the spare list, or the
    // two lines would belong to both.
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->next, third);
    EXPECT_EQ(third->next, nullptr);
    EXPECT_EQ(record->spareLines, nullptr);
}

// Three boxes, one above the other, chained: the first holds the first
// keepFirst lines, the middle one the next and the last the rest.
class TLChainEditTest : public TLReflowTest
{
protected:
    // The boxes cover y 712 to 690, 690 to 670 and 670 to 600, so lines at 700, 680 and 660 each
    // lie in their own box. Five lines with keepFirst 2 are shared out as 2, 1 and 2. A step that
    // fails leaves the later boxes null, so testing g3 covers all three.
    bool makeThree(const std::vector<std::string>& lines, int keepFirst = 1)
    {
        g1 = galley(lines, OLKRect {712, 100, 690, 500});
        g2 = g1 ? splitGalley(g1, keepFirst, OLKRect {690, 100, 670, 500}) : nullptr;
        g3 = g2 ? splitGalley(g2, 1, OLKRect {670, 100, 600, 500}) : nullptr;
        first = ipTLGalleyGetFirstLine(g1);
        return g3 != nullptr;
    }
    // The galleys of the chain of line in order, by number (1, 2, 3).
    std::string chainOrder(TLine* line) const
    {
        // Adds a digit whenever the galley changes from one line to the next. A box whose lines
        // were not together would therefore appear twice, as in "121", and a box that is none of
        // the three prints '?'.
        std::string s;
        IPVis* current = nullptr;
        for (TLine* l = ipTLGetFirst(line); l; l = l->next) {
            if (l->galley == current)
                continue;
            current = l->galley;
            s += current == g1 ? '1' : current == g2 ? '2' : current == g3 ? '3' : '?';
        }
        return s;
    }
    void undo()
    {
        // Takes back one recorded group, the latest; a test with two groups has to call it twice.
        IPUndoInfo* info = ipSelectUndo(ipDocGetSelection(page->doc));
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        ipSelectUndoInfoFree(info);
    }

    IPVis *g1 = nullptr, *g2 = nullptr, *g3 = nullptr;
    TLine* first = nullptr;
};

TEST_F(TLChainEditTest, PredicatesFollowTheChain)
{
    // Only the last line has a mark, so a single paragraph runs through all three boxes.
    ASSERT_TRUE(makeThree({"aaa bbb", "ccc ddd", "eee fff#"}));
    TLine* last = ipTLGalleyGetLastLine(g3);
    // Belonging to a chain does not depend on direction: asking from the last line for the first
    // gives the same answer.
    EXPECT_EQ(ipTLChainHasLine(first, last), 1);
    EXPECT_EQ(ipTLChainHasLine(last, first), 1);
    EXPECT_EQ(ipTLChainHasGalley(last, g1), 1);
    EXPECT_EQ(ipTLGalleyIsChainEnd(g2), 0);
    EXPECT_EQ(ipTLGalleyIsChainEnd(g3), 1);
    // A null galley counts as an end, while a null line further down belongs to no chain.
    EXPECT_EQ(ipTLGalleyIsChainEnd(nullptr), 1);
    ASSERT_NE(ipTLGalleyUnlink(g3), nullptr);
    EXPECT_EQ(ipTLChainHasLine(first, last), 0);
    EXPECT_EQ(ipTLChainHasGalley(first, g3), 0);
    EXPECT_EQ(ipTLGalleyIsChainEnd(g2), 1);
    EXPECT_EQ(ipTLChainHasGalley(nullptr, g1), 0);
}

TEST_F(TLChainEditTest, ToggledMiddleBoxLeavesAndComesBackAtTheEnd)
{
    ASSERT_TRUE(makeThree({"aaa bbb", "ccc ddd", "eee fff#"}));
    const std::string before = galleyText(g1) + galleyText(g2) + galleyText(g3);
    IPSelect* sel = ipDocGetSelection(page->doc);
    // Starts at 1 so that the 0 shows it was written even though no box was hit.
    float out = 1;
    EXPECT_EQ(ipTLChainToggleGalleyAt(first, page, 300, 50, &out), nullptr) << "no box there";
    EXPECT_EQ(out, 0);

    ASSERT_EQ(ipSelectUndoBegin(sel, "Link"), 0);
    // The point lies in the middle box, between 690 and 670. The box is in the chain, so the first
    // toggle takes it out.
    EXPECT_EQ(ipTLChainToggleGalleyAt(first, page, 300, 680, nullptr), first);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_EQ(chainOrder(first), "13");
    EXPECT_EQ(chainOrder(ipTLGalleyGetFirstLine(g2)), "2");
    EXPECT_EQ(galleyText(g1), "aaa bbb#|") << "the text before the gap ends its paragraph";
    EXPECT_EQ(ipTLGalleyGetFirstLine(g2)->prev, nullptr);
    EXPECT_EQ(ipTLGalleyGetLastLine(g2)->next, nullptr);
    // Passing no chain only looks up the box, which stays alone; the toggle after this one can
    // still add it.
    EXPECT_EQ(ipTLChainToggleGalleyAt(nullptr, page, 300, 680, nullptr), ipTLGalleyGetFirstLine(g2))
        << "without a chain, the box's own first line";

    ASSERT_EQ(ipSelectUndoBegin(sel, "Link"), 0);
    EXPECT_EQ(ipTLChainToggleGalleyAt(first, page, 300, 680, nullptr), first);
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_EQ(chainOrder(first), "132") << "appended at the end";

    // One undo for each toggle, the later first. The paragraph mark that was added to the first
    // box must go too.
    undo();
    undo();
    EXPECT_EQ(chainOrder(first), "123");
    EXPECT_EQ(galleyText(g1) + galleyText(g2) + galleyText(g3), before);
}

TEST_F(TLChainEditTest, EmptiedBoxTakenOutKeepsAPlaceholderMark)
{
    // The mark is set in Times New Roman: Liberation answers to the name.
    const char* folder = "/usr/share/fonts/truetype/liberation2";
    if (!olkFileExists(folder))
        GTEST_SKIP() << folder << " is not installed";
    // The font cache is kept in a temporary folder, so the test does not depend on a cache from
    // earlier runs.
    quarntest::TempDir cache;
    ASSERT_EQ(ipSetFontCacheDir(cache.path().c_str()), 0);
    ASSERT_TRUE(makeThree({"aaa bbb", "ccc ddd", "eee fff#"}));
    int count = 0;
    // The fonts have to be listed before the box is taken out, because setting the mark looks for
    // one of them.
    ASSERT_NE(ipCreateInstalledFontList(&folder, 1, page->doc, &count, nullptr), nullptr);
    TLine* middle = ipTLGalleyGetFirstLine(g2);
    // Selects the whole line. Deleting takes away its characters, but the empty record stays in
    // the box and in the chain.
    TLSelection* all = ipTLSelectBetween(middle, 0, middle, middle->numChars);
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(ipTLSelectDelete(all), 0) << olkGetErrorMessage();
    std::free(all);
    ASSERT_EQ(middle->numChars, 0);
    EXPECT_EQ(ipTLGalleyUnlink(g2), first);
    // A box that stands alone must have at least one character, so the empty line receives a
    // single paragraph mark.
    ASSERT_EQ(middle->numChars, 1);
    EXPECT_EQ(text(middle), "#");
    EXPECT_EQ(chainOrder(first), "13");
}

TEST_F(TLChainEditTest, BoxAppendedToAnAutofittedChainTakesTheChainsSettings)
{
    ASSERT_TRUE(makeThree({"aaa bbb", "ccc ddd", "eee fff#"}));
    // Taken out first so that autofit is applied only to the chain of the first two boxes, and the
    // third has no settings until it is appended.
    ASSERT_NE(ipTLGalleyUnlink(g3), nullptr);
    TLAutoFitSettings fit;
    ipTLAutoFitInit(&fit);
    fit.doShrink = 1;
    fit.shrinkFonts = 1;
    ASSERT_EQ(ipTLGalleyApplyAutoFit(&fit, g1), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipTLGalleyGetFitMode(g1), IP_TL_FIT_AUTO);
    ASSERT_EQ(ipTLGalleyGetFitMode(g3), IP_TL_FIT_NONE);
    // Recorded before the append, for comparison of the text alone.
    const std::string before = galleyText(g1) + galleyText(g2) + galleyText(g3);
    ipTLChainAppendGalley(first, g3);
    EXPECT_EQ(chainOrder(first), "123") << "after the chain's last box, though its text flowed up";
    // Leaves out the bars and the positioning spaces, both of which can change when lines are
    // broken anew. What remains must be the same characters in the same order.
    auto letters = [](std::string t) {
        t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '|' || c == '_'; }), t.end());
        return t;
    };
    EXPECT_EQ(letters(galleyText(g1) + galleyText(g2) + galleyText(g3)), letters(before));
    EXPECT_EQ(ipTLGalleyGetFitMode(g1), IP_TL_FIT_AUTO) << "the chain keeps its fit";
    TLAutoFitSettings appended;
    // Initialised first, so that the values checked below can only be 1 if they were read from the
    // box's own dictionary.
    ipTLAutoFitInit(&appended);
    ASSERT_EQ(ipTLAutoFitRead(&appended, ipTLGalleyGetDict(g3)), 0);
    EXPECT_EQ(appended.doShrink, 1) << "the appended box carries the chain's settings";
    EXPECT_EQ(appended.shrinkFonts, 1);
}

TEST_F(TLChainEditTest, UnlinkAllLeavesEveryBoxAlone)
{
    ASSERT_TRUE(makeThree({"aaa bbb", "ccc ddd", "eee fff#"}));
    // Given the last line of the last box, it still has to separate the boxes before it.
    ipTLChainUnlinkAll(ipTLGalleyGetLastLine(g3));
    EXPECT_EQ(chainOrder(first), "1");
    EXPECT_EQ(chainOrder(ipTLGalleyGetFirstLine(g2)), "2");
    EXPECT_EQ(chainOrder(ipTLGalleyGetFirstLine(g3)), "3");
}

TEST_F(TLChainEditTest, OversetIsPushedOnButNeverOutOfTheLastBox)
{
    // The boxes hold aaa and bbb, then ccc, then ddd and eee.
    ASSERT_TRUE(makeThree({"aaa#", "bbb#", "ccc#", "ddd#", "eee#"}, 2));
    // The first box and the last hide their second lines, as the overset
    // update leaves them.
    TLine* hiddenFirst = first->next;
    TLine* hiddenLast = ipTLGalleyGetLastLine(g3);
    // The overset state is set by hand, as hidden characters and as keys, instead of by a reflow.
    // That way exactly these two lines are overset, whatever the font measures.
    ipTLSetHidden(hiddenFirst, 1);
    ipTLSetHidden(hiddenLast, 1);
    putKey(g1, "Overset", 1);
    putKey(g2, "Overset", 0);
    putKey(g3, "Overset", 1);
    const std::string before = galleyText(g1) + galleyText(g2) + galleyText(g3);
    IPSelect* sel = ipDocGetSelection(page->doc);
    int pushed = -1;
    ASSERT_EQ(ipSelectUndoBegin(sel, "Push Overset"), 0);
    // Only the first box has another to push into, so the count is 1 although two boxes are marked
    // overset.
    ASSERT_EQ(ipTLChainPushOverset(first, &pushed), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    EXPECT_EQ(pushed, 1);
    EXPECT_EQ(galleyText(g1), "aaa#|");
    // rfind with position 0 tests for a beginning. The pushed text must come first in the box,
    // ahead of what was already there.
    EXPECT_EQ(text(ipTLGalleyGetFirstLine(g2)).rfind("bbb#", 0), 0u) << galleyText(g2);
    EXPECT_EQ(ipTLAllHidden(ipTLGalleyGetFirstLine(g2)), 0) << "moved text shows";
    EXPECT_EQ(galleyText(g3), "ddd#|eee#|");
    EXPECT_EQ(ipTLAllHidden(hiddenLast), 1) << "the last box keeps what it cannot show";
    undo();
    EXPECT_EQ(galleyText(g1) + galleyText(g2) + galleyText(g3), before);
}

TEST_F(TLChainEditTest, ClippedTextIsFoundAndItsClipDeletedWithUndo)
{
    struct Case {
        const char* clip; // the rectangle clipping the text (which runs from x 100, y 700)
        int clipped, allOutside;
    };
    // The text starts at x 100 and "aaa" alone reaches to about 117. A clip ending at 112 cuts
    // into that word and leaves part of it visible, the first clip lies far below and to the left,
    // and the last encloses the whole line.
    const Case cases[] = {
        {"0 0 50 50", 1, 1},
        {"0 0 112 800", 1, 0},
        {"0 0 600 800", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip);
        // "W n" makes the rectangle the clip without painting it, and the closing "Q" ends what
        // "q" began.
        IPVis* g = galley({"aaa bbb ccc#"}, OLKRect {712, 100, 690, 500}, std::string("q ") + c.clip + " re W n ",
            " Q");
        ASSERT_NE(g, nullptr);
        TLine* line = ipTLGalleyGetFirstLine(g);
        EXPECT_EQ(ipTLChainHasClippedText(line), c.clipped);
        EXPECT_EQ(ipTLChainAllOutsideClip(line), c.allOutside);
        // The third row does have a clip in its content, but one that cuts nothing off, so none is
        // reported.
        EXPECT_EQ(ipTLLineGetClip(line) != nullptr, c.clipped != 0);
        if (!c.clipped)
            continue;
        IPSelect* sel = ipDocGetSelection(page->doc);
        ASSERT_EQ(ipSelectUndoBegin(sel, "Remove Clips"), 0);
        ASSERT_EQ(ipTLChainRemoveClips(line), 0) << olkGetErrorMessage();
        ASSERT_EQ(ipSelectUndoEnd(sel), 0);
        EXPECT_EQ(ipTLChainHasClippedText(line), 0);
        EXPECT_EQ(ipTLChainAllOutsideClip(line), 0);
        // Undone so that the line is clipped again, which the check of the box's permission below
        // needs.
        undo();
        EXPECT_EQ(ipTLChainHasClippedText(line), 1) << "the clip is back";
        EXPECT_EQ(ipTLGalleyAllowsClippedText(line), 0);
        ipTLGalleySetAllowClippedText(line);
        EXPECT_EQ(ipTLGalleyAllowsClippedText(line), 1);
        // The clip itself is still in place; the permission only stops it from being reported.
        EXPECT_EQ(ipTLChainHasClippedText(line), 0) << "the box allows it";
        // The next case reads a new page, and TearDown clears only the last one's undo records, so
        // these are cleared here.
        ipSelectUndoClear(sel);
    }
}

} // namespace
