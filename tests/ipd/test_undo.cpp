// The undo store: groups and their marks, names, suspension, slots, the undo
// of each object step (stack, area, state, reselection), nested groups
// through the replay, pages going away, and pending redactions.
#include "test_select_support.h"

#include "ipfarray.h"
#include "ipmatrix.h"
#include "ipparsecontext.h"
#include "ippattern.h"
#include "ipserialise.h"

#include <cmath>
#include <functional>

namespace {

using namespace selecttest;

// Drives the selection's undo stack through real edits on small PDFs and checks both the records
// left behind and the page after they are replayed. A typical test loads a page, edits objects
// through the select calls, compares the stack as text, then undoes and compares the objects with
// how they were. The fixtures share one selection, which carries the stack, its mark level and the
// pending redactions, so a count is only meaningful from a known starting depth. In the text the
// newest record comes first, as kind:name, with 22 for an end mark and 21 for a begin mark. The
// replay hands back an info record that the test has to free.
class UndoTest : public SelectTest
{
public:
    IPPage* page = nullptr;
    std::vector<IPVis*> v;
    // Replaces page and v together, so pointers kept from an earlier read no longer describe the
    // current page. The assertion leaves only this helper on failure, not the test that called it.
    void readThree()
    {
        page = read(threeObjects());
        ASSERT_NE(page, nullptr);
        v = top(page);
    }
    // The box to a hundredth (a turned rectangle comes back as four sides).
    static std::string state(IPVis* o)
    {
        // Works on a copy, so putting the edges in order does not alter the object being compared.
        OLKRect r = o->bbox;
        rectNormalise(&r);
        char buffer[96];
        // Adding 0.0 turns a negative zero into a positive one; otherwise "-0.00" and "0.00" would
        // compare as different states.
        std::snprintf(buffer, sizeof buffer, "%.2f %.2f %.2f %.2f", r.left + 0.0, r.bottom + 0.0, r.right + 0.0,
            r.top + 0.0);
        return buffer;
    }
    IPColour rgb(float r, float g, float b)
    {
        IPColour c;
        ipColourReset(&c);
        c.family = IP_COLOUR_DEVICE_RGB;
        c.count = 3;
        c.components[0] = r;
        c.components[1] = g;
        c.components[2] = b;
        return c;
    }
};

// A begin mark alone must not survive: ending a group with no step in it takes the mark off again.
// With one step the stack holds three records, and the group's name is on both marks.
TEST_F(UndoTest, GroupsLeaveMarksOnlyAroundSteps)
{
    readThree();
    EXPECT_EQ(ipSelectUndoBegin(sel(), "empty"), 0);
    EXPECT_EQ(ipSelectUndoEnd(sel()), 0);
    EXPECT_EQ(stack(), "");
    EXPECT_EQ(sel()->undoMarkLevel, 0);
    ipSelectUndoBegin(sel(), "hide it");
    ipSelectUndoSaveHide(sel(), page, v[0]);
    ipSelectUndoEnd(sel());
    EXPECT_EQ(stack(), "22:hide it 4:hide selection 21:hide it");
    EXPECT_STREQ(ipSelectUndoGetName(sel()), "hide it");
    // Names are cut to 39 bytes, never inside a UTF-8 sequence.
    std::string long45(45, 'n');
    // 45 bytes of plain ASCII have no sequence to protect, so the cut falls at exactly 39.
    ipSelectUndoBegin(sel(), long45.c_str());
    ipSelectUndoSaveHide(sel(), page, v[0]);
    ipSelectUndoEnd(sel());
    EXPECT_EQ(std::string(ipSelectUndoGetName(sel())), std::string(39, 'n'));
    // The accented letter takes two bytes, so the name is 40 bytes long and a cut at 39 would
    // split it. The whole letter is dropped instead, leaving 38.
    std::string accented = std::string(38, 'a') + "\xC3\xA9";
    ipSelectUndoBegin(sel(), accented.c_str());
    ipSelectUndoSaveHide(sel(), page, v[0]);
    ipSelectUndoEnd(sel());
    EXPECT_EQ(std::string(ipSelectUndoGetName(sel())), std::string(38, 'a'));
    // Wide names.
    ipSelectUndoBeginW(sel(), u"wide \u00e9");
    ipSelectUndoSaveHide(sel(), page, v[0]);
    ipSelectUndoEnd(sel());
    EXPECT_STREQ(ipSelectUndoGetName(sel()), "wide \xC3\xA9");
    // A mark asked of a step.
    IPUndoRecord* step = ipSelectUndoPeekAt(sel(), 1);
    // Each group here is begin mark, step, end mark, so position 1 is a hide step whichever end it
    // is counted from.
    EXPECT_EQ(ipSelectUndoGetMark(step, nullptr, nullptr), OLK_E_TYPE_CHECK);
    EXPECT_STREQ(olkGetErrorMessage(), "Not a mark");
}

// While suspended, begin, end and the redaction add nothing, yet the hide step is still recorded.
// It then stands on the stack without marks around it.
TEST_F(UndoTest, SuspensionStopsMarksButNotObjectSteps)
{
    readThree();
    EXPECT_EQ(ipSelectUndoSuspend(1, sel()), 1);
    EXPECT_TRUE(ipSelectUndoIsSuspended(sel()));
    ipSelectUndoBegin(sel(), "group");
    ipSelectUndoSaveHide(sel(), page, v[0]);
    ipSelectUndoEnd(sel());
    IChar text[] = {'x', 0};
    ipSelectUndoAddRedaction(sel(), text, 0, 0);
    EXPECT_EQ(stack(), "4:hide selection");
    EXPECT_EQ(ipSelectUndoSuspend(0, sel()), 0);
    // Releasing once more than was suspended still answers 0, so the state does not go negative
    // and a later suspension would start from the same place.
    EXPECT_EQ(ipSelectUndoSuspend(0, sel()), 0);
}

// Popping an empty stack is an error, while undoing with an empty stack is an ordinary answer of
// nothing to do that leaves no error set.
TEST_F(UndoTest, PopAndSlotsOfALongSession)
{
    readThree();
    EXPECT_EQ(ipSelectUndoPop(sel()), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_STACK_UNDERFLOW);
    EXPECT_STREQ(olkGetErrorMessage(), "No undos left");
    // Cleared here so that the zero checked after undo() shows that undo itself raised nothing.
    olkClearError();
    EXPECT_EQ(undo(), "none");
    EXPECT_EQ(olkGetError(), 0);
    int changes = ipDocGetUndoChangeCount(document);
    // No group is opened, so each save adds exactly one record and the depth equals the number of
    // calls.
    for (int i = 0; i < 5000; i++)
        ipSelectUndoSaveHide(sel(), page, v[i % 3]);
    EXPECT_EQ(sel()->undoTop, 5000);
    // Slots grow by doubling.
    EXPECT_EQ(sel()->undoCapacity & (sel()->undoCapacity - 1), 0);
    // The bit test above would also pass for a capacity of 0, so this bound is needed with it. The
    // smallest power of two that satisfies both is 8192, since 8192 & 8191 is 0.
    EXPECT_GE(sel()->undoCapacity, 5000);
    // The document's change count goes up by one for each saved step, not once for each group or
    // each growth of the slots.
    EXPECT_EQ(ipDocGetUndoChangeCount(document), changes + 5000);
}

// Each edit, undone: the stack shrinks by exactly the records of its group,
// the object is as it was, the area covers it, and it is selected again
// where the step says so.
TEST_F(UndoTest, EachEditIsTakenBackWhole)
{
    struct Case {
        const char* name;
        std::function<int(UndoTest&)> edit;
        int records; // left on the stack by the edit
        bool reselected;
    };
    const Case cases[] = {
        {"move",
            [](UndoTest& t) {
                IPMatrix m {1, 0, 0, 1, 10, 20};
                return ipSelectTransformEntries(t.sel(), t.page, &m, 1, IP_UNDO_MOVE, "move");
            },
            3, true},
        {"rotate",
            [](UndoTest& t) {
                // Maps x to 100 - y and y to x, so the box 10 10 110 60 turns into 40 10 90 110.
                // Width and height swap, which a plain move back could not repair.
                IPMatrix m {0, 1, -1, 0, 100, 0};
                return ipSelectTransformEntries(t.sel(), t.page, &m, 1, IP_UNDO_TRANSFORM, "rotate");
            },
            3, true},
        {"hide", [](UndoTest& t) { return ipSelectHide(t.sel(), t.page); }, 3, false},
        {"delete", [](UndoTest& t) { return ipSelectDelete(t.sel(), t.page, "Delete", nullptr); }, 3, true},
        {"fill",
            [](UndoTest& t) {
                IPColour c = t.rgb(0, 1, 0);
                // The colour call records only its own step, so the caller supplies the marks: one
                // step and two marks make the three records expected. The stroke case below works
                // the same way.
                ipSelectUndoBegin(t.sel(), "fill colour");
                int rc = ipSelectSetColour(t.sel(), &c, t.page, 1, 0);
                ipSelectUndoEnd(t.sel());
                return rc;
            },
            3, true},
        {"stroke",
            [](UndoTest& t) {
                IPColour c = t.rgb(0, 1, 0);
                ipSelectUndoBegin(t.sel(), "stroke colour");
                int rc = ipSelectSetColour(t.sel(), &c, t.page, 2, 0);
                ipSelectUndoEnd(t.sel());
                return rc;
            },
            3, true},
        {"remove fill", [](UndoTest& t) { return ipSelectRemovePaint(t.sel(), t.page, 1); }, 3, true},
        {"line width", [](UndoTest& t) { return ipSelectSetLineWidth(t.sel(), t.page, 7); }, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readThree();
        IPVis* rect = v[0];
        // Flattens what the edits can change into one string, so a single comparison also catches
        // an undo that restores one property but disturbs another.
        std::string before = state(rect) + " paint=" + std::to_string(path(rect)->paintOp)
            + " width=" + std::to_string(path(rect)->lineWidth) + " fill=" + std::to_string(path(rect)->fillColour.family)
            + ":" + std::to_string(path(rect)->fillColour.components[0]) + " hidden=" + std::to_string(rect->hidden);
        // Copied before the edit, because the object's own box changes with it.
        OLKRect boxBefore = rect->bbox;
        ipSelectAdd(sel(), page, rect);
        ASSERT_EQ(c.edit(*this), 0) << olkGetErrorMessage();
        EXPECT_EQ(sel()->undoTop, c.records);
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        // Emptied before the undo, so that finding the object selected afterwards can only be the
        // work of the replay.
        ipSelectClear(sel());
        IPUndoInfo* info = ipSelectUndo(sel());
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(sel()->undoTop, 0);
        EXPECT_EQ(info->pageNum, 0);
        OLKRect area = info->area;
        rectNormalise(&area);
        // The area has to reach the place the object returns to, not just the place it leaves.
        // After the move by 10 the object spans 20 to 120 across, and the area must still start at
        // 10 or less.
        EXPECT_LE(area.left, boxBefore.left);
        EXPECT_GE(area.right, boxBefore.right);
        ipSelectUndoInfoFree(info);
        std::string after = state(rect) + " paint=" + std::to_string(path(rect)->paintOp)
            + " width=" + std::to_string(path(rect)->lineWidth) + " fill=" + std::to_string(path(rect)->fillColour.family)
            + ":" + std::to_string(path(rect)->fillColour.components[0]) + " hidden=" + std::to_string(rect->hidden);
        EXPECT_EQ(after, before);
        // Compares pointers in page order: a deleted object must come back as the same object in
        // its old position, not as a copy or at the end.
        EXPECT_EQ(top(page), v);
        // Hide is the one case here whose undo leaves the object unselected.
        EXPECT_EQ(ipSelectIsEntry(sel(), rect) != 0, c.reselected);
    }
}

// Steps that hold only their object (hide, show, lock, unlock): each group
// leaves three records, and undo gives back the flag it changed and nothing else.
TEST_F(UndoTest, PlainStepsGiveBackTheirFlag)
{
    struct Case {
        const char* name;
        bool hiddenBefore, lockedBefore;
        std::function<int(UndoTest&)> edit;
        const char* stack;
        bool lockChanged;
    };
    // The two lock saves only record the step, so the lambda sets the flag itself, inside the
    // group and after the save.
    auto lockStep = [](bool lock) {
        return [lock](UndoTest& t) {
            ipSelectUndoBegin(t.sel(), lock ? "lock" : "unlock");
            int rc = lock ? ipSelectUndoSaveLock(t.sel(), t.page, t.v[0]) : ipSelectUndoSaveUnlock(t.sel(), t.page, t.v[0]);
            ipVisSetLocked(t.v[0], lock);
            ipSelectUndoEnd(t.sel());
            return rc;
        };
    };
    const Case cases[] = {
        {"hide", false, false, [](UndoTest& t) { return ipSelectHide(t.sel(), t.page); },
            "22:hide selection 4:hide selection 21:hide selection", false},
        {"show all", true, false, [](UndoTest& t) { return ipSelectShowAll(t.sel(), t.page); },
            "22:show all 5:show all 21:show all", false},
        {"lock", false, false, lockStep(true), "22:lock 23:lock selection 21:lock", true},
        {"unlock", false, true, lockStep(false), "22:unlock 24:unlock selection 21:unlock", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readThree();
        ipSelectUndoClear(sel());
        // Set directly on the object, so the starting flags add no records to the stack compared
        // below.
        ipVisSetHidden(v[0], c.hiddenBefore);
        ipVisSetLocked(v[0], c.lockedBefore);
        ipSelectAdd(sel(), page, v[0]);
        ASSERT_EQ(c.edit(*this), 0) << olkGetErrorMessage();
        EXPECT_EQ(stack(), c.stack);
        // Confirms that the edit really changed its flag. Without this, an edit that did nothing
        // would pass the checks after the undo.
        bool flipped = c.lockChanged ? (ipVisIsLocked(v[0]) != 0) != c.lockedBefore
                                     : (v[0]->hidden != 0) != c.hiddenBefore;
        EXPECT_TRUE(flipped);
        IPUndoInfo* info = ipSelectUndo(sel());
        ASSERT_NE(info, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(sel()->undoTop, 0);
        // The info tells lock steps apart from visibility steps, so a caller can learn which kind
        // of flag came back.
        EXPECT_EQ(info->lockChanged != 0, c.lockChanged);
        // These steps do not move the object, so the area is exactly its box rather than a union
        // of two places.
        EXPECT_EQ(box(info->area), box(v[0]->bbox));
        ipSelectUndoInfoFree(info);
        EXPECT_EQ(v[0]->hidden != 0, c.hiddenBefore);
        EXPECT_EQ(ipVisIsLocked(v[0]) != 0, c.lockedBefore);
        // The other objects were not touched.
        EXPECT_EQ(v[1]->hidden, 0);
        EXPECT_EQ(ipVisIsLocked(v[1]), 0);
    }
}

// A pattern-matrix step puts back the matrix it holds; the identity is put
// back as no Matrix entry. A path without a pattern records nothing.
TEST_F(UndoTest, APatternMatrixStepPutsTheMatrixBack)
{
    const std::string tiling = "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 ";
    struct Case {
        const char* name;
        const char* dictExtra;
        const char* after; // the Matrix once undone
    } cases[] = {
        {"with a matrix", "/Matrix [2 0 0 2 3 4] ", "2 0 0 2 3 4"},
        {"without one", "", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first rectangle is filled with the pattern, the second with plain grey, giving one
        // object a matrix step applies to and one it does not.
        page = read("/Pattern cs /P scn 0 0 50 50 re f 0 g 60 0 50 50 re f", "<< /Pattern << /P 10 0 R >> >>",
            {{10, streamBody(tiling + c.dictExtra, "0 0 5 5 re f")}});
        ASSERT_NE(page, nullptr);
        v = top(page);
        IPColour* fill = &path(v[0])->fillColour;
        IPObj* old = ipDictGetQuietStr(fill->patternDict, "Matrix", IPOBJ_ARRAY);
        olkClearError();
        // Stands for a missing Matrix entry: the identity is what a PDF pattern uses when it has
        // none.
        IPMatrix saved {1, 0, 0, 1, 0, 0};
        if (old)
            ipMatrixFromArray(&saved, old->v.array);
        ipSelectUndoClear(sel());
        ASSERT_EQ(ipSelectUndoSavePatternMatrix(sel(), page, v[0], &saved), 0);
        // The grey rectangle has no pattern, so the call succeeds without adding anything and the
        // stack text below shows a single record.
        ASSERT_EQ(ipSelectUndoSavePatternMatrix(sel(), page, v[1], &saved), 0);
        EXPECT_EQ(stack(), "51:");
        IPMatrix turn {0, 1, -1, 0, 7, 7};
        ASSERT_EQ(ipPatternTransformMatrix(fill, &turn), 0);
        // The transform writes a Matrix entry even where there was none, so "none" after the undo
        // proves that the entry was removed.
        ASSERT_NE(ipDictGetQuietStr(fill->patternDict, "Matrix", IPOBJ_ARRAY), nullptr);
        EXPECT_EQ(undo(), box(v[0]->bbox));
        IPObj* now = ipDictGetQuietStr(fill->patternDict, "Matrix", IPOBJ_ARRAY);
        olkClearError();
        std::string text = "none";
        if (now) {
            text.clear();
            // Rounded to whole numbers, so that the comparison does not depend on how the reals
            // are stored.
            for (int i = 0; i < ipArrayGetCount(now->v.array); i++)
                text += (i ? " " : "") + std::to_string(std::lround(ipNumberToReal(ipArrayGet(now->v.array, i))));
        }
        EXPECT_EQ(text, c.after);
        EXPECT_EQ(sel()->undoTop, 0);
    }
}

TEST_F(UndoTest, AStrokeStepGivesBackAFillOnlyPaint)
{
    readThree();
    // Even-odd fill without a stroke: the undo has to bring back this exact operator, not just
    // some fill without a stroke.
    path(v[0])->paintOp = IP_PAINT_EOFILL;
    ipSelectAdd(sel(), page, v[0]);
    IPColour green = rgb(0, 1, 0);
    ipSelectUndoBegin(sel(), "stroke colour");
    ASSERT_EQ(ipSelectSetColour(sel(), &green, page, 2, 0), 0);
    ipSelectUndoEnd(sel());
    EXPECT_TRUE(ipVisHasStroke(v[0]));
    EXPECT_NE(undo(), "none");
    EXPECT_EQ(path(v[0])->paintOp, IP_PAINT_EOFILL);
    // The current stroke colour is kept.
    EXPECT_FLOAT_EQ(path(v[0])->strokeColour.components[1], 1.0f);
}

// Inner groups keep their own marks, giving eight records here, and one undo takes them from the
// outer end mark down to its matching begin mark. Stopping at the first begin mark would undo the
// hide but leave the move.
TEST_F(UndoTest, NestedGroupsAreUndoneWithTheOuterOne)
{
    readThree();
    ipSelectUndoBeginEx(sel(), "outer", 7);
    ipSelectAdd(sel(), page, v[0]);
    IPMatrix m {1, 0, 0, 1, 5, 5};
    ASSERT_EQ(ipSelectTransformEntries(sel(), page, &m, 1, IP_UNDO_MOVE, "move"), 0);
    ASSERT_EQ(ipSelectHide(sel(), page), 0);
    ipSelectUndoEnd(sel());
    EXPECT_EQ(stack(), "22:outer 22:hide selection 4:hide selection 21:hide selection 22:move 1:move 21:move 21:outer");
    IPUndoInfo* info = ipSelectUndo(sel());
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    // The number given when the outer group was opened comes back with the info of its undo.
    EXPECT_EQ(info->groupValue, 7u);
    ipSelectUndoInfoFree(info);
    EXPECT_EQ(sel()->undoTop, 0);
    // The move took the box to 15 15 115 65, so this holds only if the inner move was undone as
    // well as the hide.
    EXPECT_EQ(box(v[0]->bbox), "10 10 110 60");
    EXPECT_EQ(v[0]->hidden, 0);
}

TEST_F(UndoTest, FailuresCloseTheirGroup)
{
    readThree();
    float data[2] = {0, 0};
    // Kind 99 is not a path segment kind, so the transform fails part way through, after its group
    // was opened.
    IPPathSegment* bad = ipPathNewSegment(page, 99, data, 2);
    path(v[0])->segments->next = bad;
    ipSelectAdd(sel(), page, v[0]);
    IPMatrix m {1, 0, 0, 1, 5, 5};
    EXPECT_NE(ipSelectTransformEntries(sel(), page, &m, 1, IP_UNDO_MOVE, "move"), 0);
    // The failing call must still close its group. A level left at 1 would make each later group
    // look nested in one that never ends.
    EXPECT_EQ(sel()->undoMarkLevel, 0);
    // A matrix undo could not invert is refused before the group opens.
    IPMatrix flat {0, 0, 0, 0, 1, 1};
    EXPECT_EQ(ipSelectTransformEntries(sel(), page, &flat, 1, IP_UNDO_TRANSFORM, "scale"), OLK_E_RANGE);
    EXPECT_EQ(sel()->undoMarkLevel, 0);
    // A later group is not nested under a dangling begin.
    ipSelectUndoBegin(sel(), "later");
    ipSelectUndoSaveHide(sel(), page, v[1]);
    ipSelectUndoEnd(sel());
    EXPECT_EQ(ipSelectUndoPeek(sel())->kind, IP_UNDO_END);
    IPUndoInfo* info = ipSelectUndo(sel());
    ASSERT_NE(info, nullptr);
    ipSelectUndoInfoFree(info);
}

TEST_F(UndoTest, APageGoingAwayLeavesStepsThatOnlyReportIt)
{
    readThree();
    ipSelectAdd(sel(), page, v[0]);
    ipSelectUndoSaveHide(sel(), page, v[0]);
    IChar text[] = {'s', 'e', 'c', 'r', 'e', 't', 0};
    ipSelectUndoAddRedaction(sel(), text, 1, 0);
    ipSelectUndoForgetPage(sel(), page);
    EXPECT_EQ(ipSelectGetCount(sel()), 0);
    EXPECT_EQ(ipDocHasRedactions(document), 1);
    // Saved again because the redaction is now the newest record, and the check below needs an
    // object step on top.
    ipSelectUndoSaveHide(sel(), page, v[0]);
    ipSelectUndoForgetPage(sel(), page);
    IPUndoRecord* top = ipSelectUndoPeek(sel());
    EXPECT_EQ(top->kind, IP_UNDO_FORGOTTEN);
    // A forgotten step drops its object pointer but keeps the page number, so undoing it touches
    // no object and can still report the page.
    EXPECT_EQ(top->object, nullptr);
    IPUndoInfo* info = ipSelectUndo(sel());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pageNum, 0);
    ipSelectUndoInfoFree(info);
    // Clearing the history keeps the pending redaction.
    ipSelectUndoClear(sel());
    // The object steps are gone, while the redaction record remains: it is work still to be
    // applied, not just history.
    EXPECT_EQ(stack(), "28:");
    int count = 0;
    IPRedaction* list = ipSelectUndoGetRedactions(sel(), &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(list[0].wholeWord, 1);
    EXPECT_EQ(istrcmpc(list[0].text, "secret"), 0);
    // The list and its texts belong to the caller, and the count is needed to free them.
    szFreeRedactions(list, count);
}

// The texts b, a, b come back as a, b: the order of adding is lost and equal texts with equal
// options are merged.
TEST_F(UndoTest, RedactionsAreSortedWithoutRepeats)
{
    readThree();
    for (const char* t : {"b", "a", "b"}) {
        IChar text[] = {static_cast<IChar>(t[0]), 0};
        ipSelectUndoAddRedaction(sel(), text, 0, 0);
    }
    int count = 0;
    IPRedaction* list = ipSelectUndoGetRedactions(sel(), &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0].text[0], 'a');
    EXPECT_EQ(list[1].text[0], 'b');
    szFreeRedactions(list, count);
}

TEST_F(UndoTest, ResizeScalesTheObjectsWithThePage)
{
    page = read(contentPdf(threeObjects(), "<< >>", {}));
    ASSERT_NE(page, nullptr);
    v = top(page);
    OLKRect media = page->mediaBox;
    rectNormalise(&media);
    // Passing the selection makes the resize record an undo step for the objects it scales.
    ASSERT_EQ(ipPageResize(page, sel(), 2.0f, 0.5f, 0, nullptr, nullptr), 0) << olkGetErrorMessage();
    // The scaling is about the lower left corner of the media box. With that corner at 0 0, the
    // box 10 10 110 60 becomes 20 5 220 30. The rectangle is written top, left, bottom, right.
    EXPECT_EQ(box(v[0]->bbox), box(OLKRect {media.bottom + (60 - media.bottom) * 0.5f,
                                   media.left + (10 - media.left) * 2, media.bottom + (10 - media.bottom) * 0.5f,
                                   media.left + (110 - media.left) * 2}));
    // The objects were scaled through the selection, which must not still hold them afterwards.
    EXPECT_EQ(ipSelectGetCount(sel()), 0);
    EXPECT_EQ(stack().substr(0, 16), "22:scale 2:scale");
    EXPECT_NE(undo(), "none");
    EXPECT_EQ(box(v[0]->bbox), "10 10 110 60");
}

} // namespace

namespace {

using namespace selecttest;

class PageListUndoTest : public SelectTest
{
};

TEST_F(PageListUndoTest, RotationsAndBoxesOfListedPagesComeBack)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    std::string kids;
    for (int i = 0; i < 6; i++)
        kids += std::to_string(10 + i) + " 0 R ";
    // The media box sits on the parent and each page has only its own crop box, so the undo of a
    // resize has to bring back an inherited box as well as a direct one.
    pdf.object(3, "<< /Type /Pages /Kids [" + kids + "] /Count 6 /MediaBox [0 0 200 100] >>");
    for (int i = 0; i < 6; i++)
        pdf.object(10 + i, "<< /Type /Page /Parent 3 0 R /CropBox [10 10 190 90] >>");
    document = open(pdf.build());
    ASSERT_NE(document, nullptr) << olkGetErrorMessage();
    const int32_t rotated[] = {2, 5};
    // Saved before the loop turns the pages, since the record has to hold the rotations as they
    // were.
    ASSERT_EQ(ipSelectUndoSaveRotatePage(sel(), rotated, 2), 0);
    for (int32_t p : rotated) {
        IPPage* page = load(document, p);
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(ipPageSetRotate(page, 90), 0);
    }
    // This list counts pages from 1, unlike the rotation list, which counts from 0. Page 4 is
    // therefore loaded with index 3, and the info reports page number 3 while its list still says
    // 4.
    const int32_t resized[] = {4};
    ASSERT_EQ(ipSelectUndoSaveResizePage(sel(), resized, 1), 0);
    IPPage* four = load(document, 3);
    ASSERT_NE(four, nullptr);
    // Without a selection no object steps are recorded, so the stack holds just the two page-list
    // records, with no marks around them.
    ASSERT_EQ(ipPageResize(four, nullptr, 2, 2, 1, nullptr, nullptr), 0);
    EXPECT_EQ(stack(), "47:Resize Page/s 40:Rotate Page");

    IPUndoInfo* info = ipSelectUndo(sel());
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(info->pageNum, 3);
    ASSERT_EQ(info->pageCount, 1);
    EXPECT_EQ(info->pages[0], 4);
    EXPECT_TRUE(info->geometryChanged && info->pagesChanged);
    ipSelectUndoInfoFree(info);
    EXPECT_EQ(box(four->mediaBox), "0 0 200 100");
    EXPECT_EQ(box(four->cropBox), "10 10 190 90");

    // The older record comes second, and its first listed page, 2, serves as the page number.
    info = ipSelectUndo(sel());
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(info->pageCount, 2);
    EXPECT_EQ(info->pages[0], 2);
    EXPECT_EQ(info->pages[1], 5);
    EXPECT_EQ(info->pageNum, 2);
    EXPECT_TRUE(info->geometryChanged && info->pagesChanged);
    ipSelectUndoInfoFree(info);
    for (int32_t p : rotated)
        EXPECT_EQ(load(document, p)->rotationCode, 0);
    EXPECT_EQ(sel()->undoTop, 0);
    // A list still on the stack is freed with it (the address sanitizer sees a leak otherwise).
    ASSERT_EQ(ipSelectUndoSaveRotatePage(sel(), rotated, 2), 0);
}

} // namespace

namespace {

using namespace selecttest;

class FreedPageUndoTest : public SelectTest
{
};

// After a save clears the edit counters, a released page record is freed:
// its steps and the selection's entries must not point into its arena.
TEST_F(FreedPageUndoTest, StepsOfAPageFreedAfterASaveOnlyReportIt)
{
    document = open(contentPdf(threeObjects()).build());
    ASSERT_NE(document, nullptr);
    IPPage* page = ipDocLoadPage(document, 0);
    ASSERT_NE(page, nullptr);
    IPVis* rect = ipPageGetFirstVisObj(page, nullptr);
    ipSelectAdd(sel(), page, rect);
    ASSERT_EQ(ipSelectHide(sel(), page), 0);
    // Gives back the use taken by the load above. The edit still counts against the page until the
    // save.
    ipPageRelease(page);
    ASSERT_EQ(ipDocSerialise(dir.file("saved.pdf").c_str(), document, 0, 0, 0, 0, nullptr, 0), 0)
        << olkGetErrorMessage();
    // Drop what the document still holds of its pages.
    for (int i = 0; i < document->pageCount; i++) {
        IPPage* held = document->pages ? document->pages[i] : nullptr;
        // The slot is compared before the use count is read: once a release frees the record, held
        // points to freed memory and must not be followed.
        while (held && held == document->pages[i] && held->useCount > 0) {
            held->editCount = 0;
            ipPageRelease(held);
        }
    }
    ASSERT_EQ(document->pages[0], nullptr);
    EXPECT_EQ(ipSelectGetCount(sel()), 0);
    // The marks and the step's name survive the page; only the step's kind changes, to 0, so the
    // group can still be undone as a unit.
    EXPECT_EQ(stack(), "22:hide selection 0:hide selection 21:hide selection");
    IPUndoInfo* info = ipSelectUndo(sel());
    ASSERT_NE(info, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(info->pageNum, 0);
    ipSelectUndoInfoFree(info);
    EXPECT_EQ(sel()->undoTop, 0);
}

} // namespace
