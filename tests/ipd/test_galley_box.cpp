// A galley's box: dragging its edges, vertical alignment, growth to its text
// (snapping, smallest height, the objects below and the page), cropping to
// the page, and moving or turning a galley with the object tools, undone.
#include "test_content_support.h"
#include "test_tline_support.h"

#include "ipdoc.h"
#include "ipfdict.h"
#include "ipfobject.h"
#include "ipmatrix.h"
#include "ipnametree.h"
#include "ipselect.h"
#include "ipsettings.h"
#include "iptext.h"
#include "iptlgalley.h"
#include "iptlgalleydict.h"
#include "iptline.h"
#include "iptlreflow.h"
#include "iptlinsert.h"
#include "iptlundo.h"

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace contenttest;

// The fixture builds its own page for each case: galley() parses fresh content and chains its text
// into lines, and linkGalley() extends that chain on the same page. Rectangles are written top,
// left, bottom, right, with y growing upwards, so a lower box bottom means a taller box and a
// negative shift means down.
class GalleyBoxTest : public ContentTest
{
protected:
    void TearDown() override
    {
        // The undo records are reached through the page's document, so they are cleared before the
        // base class tears down. The page is null when no galley was built or the last read
        // failed.
        if (page && page->doc)
            ipSelectUndoClear(ipDocGetSelection(page->doc));
        ContentTest::TearDown();
    }

    // The page of the content (before the text) with one galley holding a
    // line per string (Helvetica 10 from y 700, 20 apart), its box set to box.
    IPVis* galley(const std::vector<std::string>& lines, const OLKRect& box, const std::string& before = "")
    {
        // Each call replaces the page, so galleys and lines from an earlier call must not be mixed
        // with the new ones. A null return means the content or the chain could not be built, and
        // callers assert on it before going on.
        page = read(quarntest::tlineChainContent(lines, before), kHelveticaF1);
        if (!page)
            return nullptr;
        quarntest::TLineChainOptions options;
        options.inGalley = true;
        TLine* first = quarntest::tlineChainOfTextObjects(page, options);
        if (!first)
            return nullptr;
        OLKQuad q;
        quadFromRect(&q, &box);
        // Only the box is set here; the lines stay at the baselines of the content.
        // ipTLGalleySetBox, by contrast, shifts the lines along, which would spoil the known
        // distances between text and box that the cases rely on.
        ipTLGalleySetQuad(first->galley, &q);
        return first->galley;
    }
    // A second galley of one line (a paragraph mark) linked after the first.
    IPVis* linkGalley(IPVis* head, const OLKRect& box)
    {
        // The line is put together by hand: limits from the sides of the box, baseline 10 below
        // its top, then the mark as its only object. The bounding box is computed after the mark
        // is in.
        TLine* l = ipTLCreate(page);
        l->startX = l->origin.x = box.left;
        l->endX = box.right;
        l->baseline = l->origin.y = box.top - 10;
        l->fontSize = 10;
        IPVisText* mark = ipTextMakeParaMark(page, nullptr, nullptr, 10, box.left, box.top - 10);
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return without a value
        // and so work only in void functions.
        EXPECT_NE(mark, nullptr);
        ipPageAppendVisObj(page, mark);
        EXPECT_EQ(ipTLInsertCharObj(l, 0, mark), 0);
        ipTLComputeBBox(l);
        EXPECT_NE(ipTLGalleyCreate(l, &box, 0), nullptr) << olkGetErrorMessage();
        OLKQuad q;
        quadFromRect(&q, &box);
        ipTLGalleySetQuad(l->galley, &q);
        // The link goes from the last line of the head, so walking next from the head's first line
        // reaches this line after all of the head's own.
        ipTLLink(ipTLGalleyGetLastLine(head), l);
        return l->galley;
    }
    static void putKey(IPVis* g, const char* key, const IPObj& value)
    {
        // A fatal failure here leaves only this helper; the calling test runs on without the key.
        IPDict* dict = ipTLGalleyGetDict(g);
        ASSERT_NE(dict, nullptr);
        IPObj v = value;
        ipDictPut(dict, ipNameIntern(key), &v);
    }
    static IPObj boolean(int b)
    {
        IPObj v;
        // The object is returned by value, so nothing points to the local once the helper has
        // ended.
        return *ipObjSetBool(b, &v);
    }
    static IPObj integer(int i)
    {
        IPObj v;
        return *ipObjSetInt(i, &v);
    }
    static std::vector<float> baselines(IPVis* g)
    {
        std::vector<float> out;
        // In a chain, next runs on into the following galley, so the loop also stops at the first
        // line that belongs to another one.
        for (TLine* l = ipTLGalleyGetFirstLine(g); l && l->galley == g; l = l->next)
            out.push_back(l->baseline);
        return out;
    }
    static OLKRect rect(IPVis* g)
    {
        OLKRect r;
        ipTLGalleyGetRect(g, &r);
        return r;
    }

    // Set by galley() and used by linkGalley(), the tests and TearDown(). In a test that loops
    // over cases it holds the page of the latest case.
    IPPage* page = nullptr;
};

TEST_F(GalleyBoxTest, VerticalAlignmentPlacesTextInALoneGalleyOnly)
{
    struct Case {
        const char* name;
        int code;
        float boxBottom;
        bool chained;
    };
    const Case cases[] = {
        {"bottom", 'B', 620, false},
        {"middle", 'M', 620, false},
        {"top leaves the text", 'T', 620, false},
        {"text taller than the box only goes to the top", 'B', 700, false},
        {"a chain of two is not aligned", 'B', 620, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The text starts 30 below the box top.
        IPVis* g = galley({"ab#", "cd#"}, OLKRect {740, 100, c.boxBottom, 500});
        ASSERT_NE(g, nullptr);
        if (c.chained)
            linkGalley(g, OLKRect {400, 100, 300, 500});
        // The setter answers 1 for a change and 0 for none. A new galley is already at 'T', so
        // that case gives 0 the first time as well.
        EXPECT_EQ(ipTLGalleySetVAlign(g, c.code), c.code != 'T' ? 1 : 0);
        EXPECT_EQ(ipTLGalleySetVAlign(g, c.code), 0) << "already set";
        EXPECT_EQ(ipTLGalleyGetVAlign(g), c.code);
        OLKRect before;
        ipTLGalleyGetTextRect(&before, g);
        // Taken after the alignment is set but before it is applied, so the difference measured
        // below is the work of ipTLGalleyApplyVAlign alone.
        std::vector<float> was = baselines(g);
        ipTLGalleyApplyVAlign(g);
        OLKRect text;
        ipTLGalleyGetTextRect(&text, g);
        std::vector<float> now = baselines(g);
        float moved = now[0] - was[0];
        float textHeight = before.top - before.bottom;
        float expect = 0;
        if (c.code != 'T' && !c.chained) {
            // The expected move first brings the text up to the box top, then down by the spare
            // height, or by half of it for the middle. With a text top of 710 and a text height of
            // 30 in the box 740 to 620, the spare is 90: bottom gives 30 - 90 = -60 and middle 30
            // - 45 = -15. Negative spare is not subtracted, so the text stops at the top.
            float spare = 740 - c.boxBottom - textHeight;
            expect = 740 - before.top;
            if (spare >= 0)
                expect -= c.code == 'M' ? spare / 2 : spare;
        }
        EXPECT_NEAR(moved, expect, 0.01);
        EXPECT_NEAR(now[1] - now[0], was[1] - was[0], 0.01) << "lines keep their spacing";
        EXPECT_NEAR(text.top - before.top, expect, 0.01);
    }
}

TEST_F(GalleyBoxTest, SettingTheAlignmentIsUndoneForEveryGalleyOfTheChain)
{
    IPVis* g = galley({"ab#"}, OLKRect {740, 100, 620, 500});
    ASSERT_NE(g, nullptr);
    IPVis* second = linkGalley(g, OLKRect {400, 100, 300, 500});
    IPSelect* sel = ipDocGetSelection(page->doc);
    // Changes between begin and end form one undo step, so the single ipTLUndo below has to bring
    // back both galleys.
    ASSERT_EQ(ipSelectUndoBegin(sel, "Alignment"), 0);
    EXPECT_EQ(ipTLGalleySetVAlign(second, 'M'), 1) << "set through any galley of the chain";
    ASSERT_EQ(ipSelectUndoEnd(sel), 0);
    // The record of each galley is read directly, which shows that the code is stored in both and
    // not merely looked up through the head.
    EXPECT_EQ(ipTLGalleyOf(g)->vAlign, 'M');
    EXPECT_EQ(ipTLGalleyOf(second)->vAlign, 'M');
    IPUndoInfo info {};
    ASSERT_EQ(ipTLUndo(sel, &info), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipTLGalleyGetVAlign(g), 'T');
    EXPECT_EQ(ipTLGalleyOf(second)->vAlign, 'T');
    EXPECT_TRUE(info.textChanged);
    // The undo fills a struct owned by the caller, and its two arrays have to be released with
    // free.
    std::free(info.selection);
    std::free(info.pages);
}

TEST_F(GalleyBoxTest, DraggingAnEdgeShiftsOrWidensTheLinesAndUndoes)
{
    struct Case {
        const char* name;
        OLKRect box;
        float shift; // of every baseline
        float startX, endX; // of the first line afterwards
    };
    // All cases start from the box 720 to 600, 100 to 500. Moving only the bottom to 560 takes the
    // lines down by 40. With the top also moved to 730, the lines follow the top by +10 and the
    // -40 of the bottom has no effect. Moving the sides changes the line limits, not the
    // baselines.
    const Case cases[] = {
        {"bottom edge only", {720, 100, 560, 500}, -40, 100, 500},
        {"top edge wins over the bottom", {730, 100, 560, 500}, 10, 100, 500},
        {"sides move the limits", {720, 80, 600, 520}, 0, 80, 520},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley({"ab#", "cd#"}, OLKRect {720, 100, 600, 500});
        ASSERT_NE(g, nullptr);
        TLine* first = ipTLGalleyGetFirstLine(g);
        std::vector<float> was = baselines(g);
        IPSelect* sel = ipDocGetSelection(page->doc);
        ASSERT_EQ(ipSelectUndoBegin(sel, "Box"), 0);
        ASSERT_EQ(ipTLGalleySetBox(g, &c.box), 0) << olkGetErrorMessage();
        ASSERT_EQ(ipSelectUndoEnd(sel), 0);
        OLKRect now = rect(g);
        EXPECT_TRUE(rectEqual(&now, &c.box));
        std::vector<float> lines = baselines(g);
        ASSERT_GE(lines.size(), 2u);
        for (size_t i = 0; i < 2; i++)
            EXPECT_NEAR(lines[i] - was[i], c.shift, 0.01) << "line " << i;
        // The line pointer was taken before the drag, so this also checks that the same line
        // object was adjusted, not a replacement.
        EXPECT_FLOAT_EQ(first->startX, c.startX);
        EXPECT_FLOAT_EQ(first->endX, c.endX);

        IPUndoInfo info {};
        ASSERT_EQ(ipTLUndo(sel, &info), 0) << olkGetErrorMessage();
        OLKRect old = {720, 100, 600, 500};
        now = rect(g);
        EXPECT_TRUE(rectEqual(&now, &old));
        EXPECT_FLOAT_EQ(first->startX, 100);
        EXPECT_FLOAT_EQ(first->endX, 500);
        EXPECT_NEAR(ipTLGalleyGetFirstLine(g)->baseline, was[0], 0.01);
        std::free(info.selection);
        std::free(info.pages);
    }
}

TEST_F(GalleyBoxTest, GrowthSnapsToTheStepAndKeepsTheSmallestHeightPossible)
{
    struct Case {
        const char* name;
        float boxBottom;
        float textBottom; // the last text line's box bottom
        int minHeight; // 0: the key left out
        float step;
        float bottom; // the box bottom afterwards
        int minHeightAfter; // 0: not checked
    };
    // The box top is 700 throughout. A text bottom 5 below the box with step 12 grows it by a
    // whole 12, to 638; step 0 gives exactly 645. A minimum of 100 on a box 80 high is lowered to
    // 80, so the half point of spare does not shrink it. A minimum of 70 stops the shrinking at
    // 700 - 70 = 630, although the text would allow 660.
    const Case cases[] = {
        {"growth of 5 snaps to 12", 650, 645, 4, 12, 638, 0},
        {"growth of 0 left alone", 650, 650, 4, 12, 650, 0},
        {"no step: follows the text", 650, 645, 4, 0, 645, 0},
        {"shrinks to the text", 600, 640, 4, 0, 640, 0},
        {"MinHeight above the height is lowered", 620, 620.5f, 100, 0, 620, 80},
        {"MinHeight keeps the box from shrinking", 600, 660, 70, 0, 630, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley({"ab#"}, OLKRect {700, 100, c.boxBottom, 500});
        ASSERT_NE(g, nullptr);
        TLine* first = ipTLGalleyGetFirstLine(g);
        // The line's bounding box is overwritten so that the needed growth is an exact number,
        // independent of font metrics. Recomputing it before the growth would lose that.
        first->bbox.bottom = c.textBottom;
        putKey(g, "CanGrow", boolean(1));
        putKey(g, "MinHeight", integer(c.minHeight));
        putKey(g, "MoveObjects", boolean(0));
        IPObj step;
        putKey(g, "GrowthStep", *ipObjSetReal(c.step, &step));
        int minHeight = 0;
        ASSERT_EQ(ipTLGalleyGetCanGrow(g, &minHeight), 1);
        EXPECT_EQ(minHeight, c.minHeight);
        ASSERT_EQ(ipTLGalleyGrow(first), 0) << olkGetErrorMessage();
        EXPECT_NEAR(rect(g).bottom, c.bottom, 0.01);
        EXPECT_FLOAT_EQ(rect(g).top, 700);
        if (c.minHeightAfter) {
            EXPECT_EQ(ipTLGalleyGetIntKey(g, "MinHeight"), c.minHeightAfter);
        }
        EXPECT_FLOAT_EQ(page->cropBox.bottom, 0) << "MoveObjects off: the page keeps its length";
    }
}

TEST_F(GalleyBoxTest, GrowthSettingsAndWhoMayGrow)
{
    IPVis* g = galley({"ab#"}, OLKRect {700, 100, 650, 500});
    ASSERT_NE(g, nullptr);
    // The overset remedy is a global setting, so it is saved here and put back once the two checks
    // that depend on it are done.
    int savedRemedy = ipGetOversetRemedy();
    int minHeight = 0;
    // Without CanGrow the thread's overset remedy decides.
    ipSetOversetRemedy(0);
    EXPECT_EQ(ipTLGalleyGetCanGrow(g, &minHeight), 0);
    ipSetOversetRemedy(1);
    EXPECT_EQ(ipTLGalleyGetCanGrow(g, &minHeight), 1);
    EXPECT_EQ(minHeight, 4);
    ipSetOversetRemedy(savedRemedy);
    EXPECT_FLOAT_EQ(ipTLGalleyGetGrowthStep(g), 0) << "missing key";
    EXPECT_EQ(ipTLGalleyGetMoveObjects(g), 0) << "missing key";
    // The step is written as an integer here and as a real in the growth test; both have to be
    // read as a number.
    putKey(g, "GrowthStep", integer(6));
    EXPECT_FLOAT_EQ(ipTLGalleyGetGrowthStep(g), 6);
    putKey(g, "CanGrow", boolean(1));
    ASSERT_EQ(ipTLGalleyGetCanGrow(g, &minHeight), 1);
    // Without the key the largest int comes back. A minimum above the current height is lowered to
    // that height when growing, as the growth test shows, so such a box may grow but does not
    // shrink.
    EXPECT_EQ(minHeight, 2147483647) << "no MinHeight";
    // Full alignment is a fit mode: fitting never grows a box.
    ipTLGalleyOf(g)->vAlign = 'F';
    EXPECT_EQ(ipTLGalleyGetCanGrow(g, &minHeight), 0);
    ipTLGalleyOf(g)->vAlign = 'T';
    // The head of two galleys may grow; the second of them finds two changes.
    IPVis* second = linkGalley(g, OLKRect {400, 100, 300, 500});
    putKey(second, "CanGrow", boolean(1));
    EXPECT_EQ(ipTLGalleyGetCanGrow(g, &minHeight), 1);
    // The second galley's own CanGrow key does not help: its place in the chain decides, and
    // growth is asked for through the head.
    EXPECT_EQ(ipTLGalleyGetCanGrow(second, &minHeight), 0);
    EXPECT_EQ(ipTLChainCountGalleyChanges(ipTLGalleyGetFirstLine(g)), 1);
    EXPECT_EQ(ipTLChainCountGalleyChanges(ipTLGalleyGetFirstLine(second)), 2);
    // A null galley gives other defaults than a missing key: step 1 instead of 0, and moving
    // objects on instead of off.
    EXPECT_EQ(ipTLGalleyGetGrowthStep(nullptr), 1.0f);
    EXPECT_EQ(ipTLGalleyGetMoveObjects(nullptr), 1);
}

TEST_F(GalleyBoxTest, GrowingPushesAndStretchesObjectsBelowAndLengthensThePage)
{
    // Below the box: a rectangle; across its bottom: a filled path; and a
    // text object across it that is not the galley's (added below).
    const std::string before = "100 400 100 50 re f 300 550 100 100 re f ";
    struct Case {
        const char* name;
        bool chained; // grown through the head of a chain of two
    };
    for (const Case& c : {Case {"alone", false}, Case {"second galley of a chain", true}}) {
        SCOPED_TRACE(c.name);
        // The galley of the objects: alone, it is the text's galley with its
        // box on 600..700; chained, the text's galley sits high on the page
        // and an empty second galley on 600..700 grows.
        IPVis* g = galley({"ab#"}, c.chained ? OLKRect {760, 100, 740, 500} : OLKRect {700, 100, 600, 500}, before);
        ASSERT_NE(g, nullptr);
        IPVis* grows = c.chained ? linkGalley(g, OLKRect {700, 100, 600, 500}) : g;
        // In the chained case the keys are split: CanGrow is read from the head, while MoveObjects
        // sits on the galley whose box grows.
        putKey(g, "CanGrow", boolean(1));
        putKey(grows, "MoveObjects", boolean(1));
        TLine* last = ipTLGalleyGetFirstLine(grows);
        last->bbox.bottom = 580; // 20 below the box
        std::vector<IPVis*> objects;
        // Paths are collected in page order, so index 0 is the lower rectangle and index 1 the
        // path across the box bottom. Guides are skipped, since they would shift these indexes.
        for (IPVis* v = ipPageGetFirstVis(page); v; v = v->next)
            if (v->kind == IP_VIS_PATH && !ipVisIsGuide(v))
                objects.push_back(v);
        // Allocated in the page's arena, so the test does not free it. It is appended to the page
        // but put into no line, which keeps it out of the galley's text.
        auto* text = static_cast<IPVisText*>(ipVisCreate(page->arena, IP_VIS_TEXT, nullptr));
        ASSERT_NE(text, nullptr);
        text->textMatrix = IPMatrix {10, 0, 0, 10, 400, 590};
        text->bbox = OLKRect {600, 400, 590, 410};
        quadFromRect(&text->quad, &text->bbox);
        ipPageAppendVisObj(page, text);
        objects.push_back(text);
        ASSERT_EQ(objects.size(), 3u);
        OLKRect textBefore = objects[2]->bbox;
        // Growth starts from the head's first line in both cases; in the chain it is the second
        // box that has to go from 600 to 580.
        ASSERT_EQ(ipTLGalleyGrow(ipTLGalleyGetFirstLine(g)), 0) << olkGetErrorMessage();
        EXPECT_NEAR(rect(grows).bottom, 580, 0.01);
        EXPECT_NEAR(objects[0]->bbox.bottom, 380, 0.01) << "moved by the growth";
        EXPECT_NEAR(objects[0]->bbox.top, 430, 0.01);
        // Points below the old bottom move by the growth, points above it by
        // a share of it: 650 is half way up to the box top.
        EXPECT_NEAR(objects[1]->bbox.bottom, 530, 0.01) << "stretched";
        EXPECT_NEAR(objects[1]->bbox.top, 640, 0.01);
        EXPECT_TRUE(rectEqual(&objects[2]->bbox, &textBefore)) << "text left alone";
        // The page was 792 high and gains the same 20 as the box. The top stays at 792, so the
        // crop box bottom goes to -20 and existing coordinates keep their meaning.
        EXPECT_NEAR(page->cropBox.top - page->cropBox.bottom, 812, 0.01) << "page lengthened";
        EXPECT_NEAR(page->cropBox.top, 792, 0.01) << "at its bottom";
    }
}

TEST_F(GalleyBoxTest, CroppingToThePageClipsOnlyABoxMostlyOnIt)
{
    struct Case {
        const char* name;
        OLKRect box;
        int changed;
        OLKRect after;
    };
    // The expected edges are those of a page 612 by 792 with a margin of 5: right 612 - 5 = 607,
    // top 792 - 5 = 787, left 5. In the third case only 10 of the box's 200 width lies on the
    // page, too little for it to count as on the page.
    const Case cases[] = {
        {"30 per cent off the right", {500, 500, 400, 700}, 1, {500, 500, 400, 607}},
        {"off the top and left", {800, -20, 700, 180}, 1, {787, 5, 700, 180}},
        {"5 per cent on is left alone", {500, 602, 400, 802}, 0, {500, 602, 400, 802}},
        {"inside is left alone", {500, 100, 400, 300}, 0, {500, 100, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPVis* g = galley({"ab#"}, c.box);
        ASSERT_NE(g, nullptr);
        // A right edge of 802 marks the one case that is mostly off the page; the other three must
        // count as on it.
        EXPECT_EQ(ipTLGalleyIsOnPage(g), c.after.right != 802 ? 1 : 0);
        EXPECT_EQ(ipTLGalleyCropToPage(g, page), c.changed);
        OLKRect r = rect(g);
        EXPECT_NEAR(r.top, c.after.top, 0.01);
        EXPECT_NEAR(r.left, c.after.left, 0.01);
        EXPECT_NEAR(r.bottom, c.after.bottom, 0.01);
        EXPECT_NEAR(r.right, c.after.right, 0.01);
    }
    // Cropping switched off: nothing changes and the answer is 1.
    IPVis* g = galley({"ab#"}, OLKRect {500, 500, 400, 700});
    // Cropping is a global switch, so the old value is restored before the last check.
    int saved = ipGetCropGalleys();
    ipSetCropGalleys(0);
    EXPECT_EQ(ipTLGalleyCropToPage(g, page), 1);
    ipSetCropGalleys(saved);
    EXPECT_FLOAT_EQ(rect(g).right, 700);
}

TEST_F(GalleyBoxTest, ObjectToolsMoveAndTurnTheGalleyWithItsLinesAndUndo)
{
    struct Case {
        const char* name;
        IPMatrix m;
    };
    const double turn = 30 * M_PI / 180;
    // The first matrix moves by 15 and -40, taking the box to 680, 115, 620, 515. The second turns
    // by 30 degrees counterclockwise about the page origin, not the box centre, so the box also
    // travels.
    const Case cases[] = {
        {"moved", {1, 0, 0, 1, 15, -40}},
        {"turned", {float(std::cos(turn)), float(std::sin(turn)), float(-std::sin(turn)), float(std::cos(turn)), 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OLKRect box = {720, 100, 660, 500};
        IPVis* g = galley({"ab#", "cd#"}, box);
        ASSERT_NE(g, nullptr);
        IPVisGalley* record = ipTLGalleyOf(g);
        // The base quad is given the same box as the quad, so one expected result serves for both
        // after the transform.
        quadFromRect(&record->baseQuad, &box);
        TLine* first = ipTLGalleyGetFirstLine(g);
        // Laid out once in its box, so that the layout after the move has
        // only the move to follow.
        for (TLine* l = first; l; l = l->next)
            l->changed = 1;
        ASSERT_EQ(ipTLReflowLines(first, nullptr, nullptr), 0) << olkGetErrorMessage();
        // Read after the layout, because that may itself move the line; an earlier value would mix
        // both movements.
        OLKPoint origin = first->origin;
        IPSelect* sel = ipDocGetSelection(page->doc);
        ipSelectClear(sel);
        // Only the galley is selected, not its text, so the lines can move only by following their
        // box.
        ASSERT_EQ(ipSelectAddDirect(sel, page, g), 0);
        // The transform records its own undo step under the given name, so there is no begin and
        // end around it.
        ASSERT_EQ(ipSelectTransformEntries(sel, page, &c.m, 1.0f, IP_UNDO_TRANSFORM, "Move"), 0)
            << olkGetErrorMessage();
        // Compared as quads because a turned box is no longer an upright rectangle; its bounding
        // rectangle would hide a wrong corner.
        OLKQuad expect;
        quadFromRect(&expect, &box);
        ipQuadTransform(&expect, &c.m, &expect);
        EXPECT_TRUE(ipQuadEqual(&record->quad, &expect)) << "box moved with the group";
        EXPECT_TRUE(ipQuadEqual(&record->baseQuad, &expect)) << "base quad too";
        OLKPoint moved;
        ipPointTransform(&moved, &c.m, &origin);
        EXPECT_NEAR(first->origin.x, moved.x, 0.01);
        EXPECT_NEAR(first->origin.y, moved.y, 0.01);
        EXPECT_EQ(ipTLGalleyGetFirstLine(g), first) << "the lines stay the galley's";

        IPUndoInfo* info = ipSelectUndo(sel);
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        OLKQuad back;
        quadFromRect(&back, &box);
        EXPECT_TRUE(ipQuadEqual(&record->quad, &back)) << "undone";
        EXPECT_NEAR(first->origin.x, origin.x, 0.01);
        EXPECT_NEAR(first->origin.y, origin.y, 0.01);
        // This undo call returns an allocated struct, which has its own release function, unlike
        // the caller's struct filled by ipTLUndo.
        ipSelectUndoInfoFree(info);
        // The selection is emptied before the next case reads a new page.
        ipSelectClear(sel);
    }
}

} // namespace
