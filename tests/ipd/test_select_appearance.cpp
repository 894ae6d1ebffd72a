// Borders, opacity, locking and grouping of the object selection: the tree
// each edit leaves, the page's list of opacity graphics states, and undo
// giving back the page (its regenerated content equal to the input's).
#include "test_select_support.h"

#include "ipcontentwriter.h"
#include "ipfstream.h"
#include "ipgstate.h"
#include "ipselectappearance.h"
#include "iptlgalley.h"
#include "iptline.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace selecttest;

class SelectAppearanceTest : public SelectPageTest
{
protected:
    void readThree()
    {
        readPage(threeObjects());
        ASSERT_EQ(v.size(), 3u);
    }
    static int entry(IPVis* group, const char* key)
    {
        auto* g = static_cast<IPVisGroup*>(group);
        IPObj* o = ipDictGetQuietStr(g->groupDict, key, IPOBJ_INT);
        olkClearError();
        return o ? o->v.i : -1;
    }
};

// Each edit of the selection leaves the stack with its group, and undo gives
// back a page whose content is written exactly as before.
TEST_F(SelectAppearanceTest, UndoGivesBackThePage)
{
    struct Case {
        const char* name;
        std::vector<int> selected;
        std::function<int(SelectAppearanceTest&)> edit;
    };
    const Case cases[] = {
        {"border", {0, 2},
            [](SelectAppearanceTest& t) {
                IPGState style;
                ipGStateInit(&style, nullptr);
                style.lineWidth = 3;
                return ipSelectSetBorder(t.sel(), 0, &style);
            }},
        {"border twice", {1},
            [](SelectAppearanceTest& t) {
                IPGState style;
                ipGStateInit(&style, nullptr);
                int rc = ipSelectSetBorder(t.sel(), 0, &style);
                style.lineWidth = 5;
                return rc ? rc : ipSelectSetBorder(t.sel(), 0, &style);
            }},
        {"opacity", {0, 1}, [](SelectAppearanceTest& t) { return ipSelectSetOpacity(t.sel(), 0, 0.5f); }},
        {"lock", {0, 1, 2}, [](SelectAppearanceTest& t) { return ipSelectLock(t.sel(), 0); }},
        {"group", {0, 2}, [](SelectAppearanceTest& t) { return ipSelectGroup(t.sel(), 0, 0, nullptr); }},
        {"group then ungroup", {0, 2},
            [](SelectAppearanceTest& t) {
                int rc = ipSelectGroup(t.sel(), 0, 0, nullptr);
                return rc ? rc : ipSelectUngroup(t.sel(), 0, nullptr);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readThree();
        ipPageSetEdited(page);
        std::string before = content();
        std::string listBefore = list(page);
        select({});
        for (int i : c.selected)
            ipSelectAddDirect(sel(), page, v[i]);
        ASSERT_EQ(c.edit(*this), 0) << olkGetErrorMessage();
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        EXPECT_NE(list(page) + content(), listBefore + before);
        undoAll();
        EXPECT_EQ(list(page), listBefore);
        EXPECT_EQ(content(), before);
    }
}

// A border is the content's box grown by half its width, last in a Border
// group that takes the object's selection slot; removing it dissolves the group.
TEST_F(SelectAppearanceTest, BorderAndBackgroundShareTheirGroup)
{
    readThree();
    select({v[0]});
    IPGState style;
    ipGStateInit(&style, nullptr);
    style.lineWidth = 4;
    ASSERT_EQ(ipSelectSetBorder(sel(), 0, &style), 0) << olkGetErrorMessage();
    IPVis* g = top(page)[0];
    ASSERT_TRUE(ipVisIsBorderGroup(g));
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
    EXPECT_TRUE(ipSelectIsEntry(sel(), g));
    // The frame: the rectangle 10 10 110 60 grown by half the width.
    IPVis* frame = ipGroupGetLastChild(g);
    EXPECT_TRUE(ipVisIsBorderPath(frame));
    EXPECT_EQ(box(frame->bbox), "6 6 114 64");
    EXPECT_EQ(entry(g, "Border"), 1);
    EXPECT_FLOAT_EQ(ipSelectGetBorderWidth(sel(), 0), 4);
    EXPECT_TRUE(ipSelectAllHaveBorder(sel(), 0));
    // A border group around a path takes no background.
    ASSERT_EQ(ipSelectSetBackground(sel(), 0, 0), 0);
    IPVis* content = v[0];
    EXPECT_EQ(ipGroupGetFirstChild(g), content);
    EXPECT_EQ(entry(g, "Background"), -1);
    ASSERT_EQ(ipSelectRemoveBorder(sel(), 0, 1), 0);
    EXPECT_EQ(top(page)[0], content) << "the border alone: removal dissolves the group";
    EXPECT_TRUE(ipSelectNoneHasBorder(sel(), 0));
    EXPECT_FLOAT_EQ(ipSelectGetBorderWidth(sel(), 0), -1);
    EXPECT_EQ(top(page).size(), 3u);
}

// A text galley takes a background (first child); a border then comes last
// and its removal leaves the background; removing the background then
// dissolves the group.
TEST_F(SelectAppearanceTest, BackgroundOfAGalley)
{
    page = read("BT /F1 12 Tf 72 700 Td (Boxed) Tj ET", kHelveticaF1);
    ASSERT_NE(page, nullptr);
    OLKRect r;
    r.left = 100;
    r.bottom = 100;
    r.right = 300;
    r.top = 200;
    TLine* line = ipTLCreateTextBox(page, &r, 12, nullptr, nullptr);
    ASSERT_NE(line, nullptr) << olkGetErrorMessage();
    IPVis* galley = line->galley;
    select({galley});
    ASSERT_EQ(ipSelectSetBackground(sel(), 0, 1), 0) << olkGetErrorMessage();
    IPVis* g = ipVisGetParent(galley);
    ASSERT_TRUE(ipVisIsBorderGroup(g));
    EXPECT_TRUE(ipVisIsBackgroundPath(ipGroupGetFirstChild(g)));
    EXPECT_EQ(entry(g, "Background"), 2);
    IPColour* fill = ipBorderGroupGetBackgroundColour(g);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->components[0], 1.0f);
    int has = 0;
    EXPECT_EQ(ipSelectGetBackgroundColour(sel(), 0, &has), fill);
    EXPECT_EQ(has, 1);
    IPGState style;
    ipGStateInit(&style, nullptr);
    ASSERT_EQ(ipSelectSetBorder(sel(), 0, &style), 0);
    EXPECT_EQ(ipVisGetParent(galley), g);
    EXPECT_TRUE(ipVisIsBackgroundPath(ipGroupGetFirstChild(g)));
    EXPECT_TRUE(ipVisIsBorderPath(ipGroupGetLastChild(g)));
    ASSERT_EQ(ipSelectRemoveBorder(sel(), 0, 1), 0);
    EXPECT_EQ(ipVisGetParent(galley), g) << "the background keeps its group";
    EXPECT_EQ(ipBorderGroupGetBorderColour(g), nullptr);
    EXPECT_EQ(entry(g, "Border"), -1);
    ASSERT_EQ(ipSelectRemoveBorder(sel(), 0, 2), 0);
    EXPECT_EQ(ipVisGetParent(galley), nullptr) << "the content takes the group's place";
    EXPECT_TRUE(ipSelectIsEntry(sel(), galley));
}

// The common opacity of the selection.
TEST_F(SelectAppearanceTest, CommonOpacity)
{
    page = read("/GS1 gs 1 0 0 rg 0 0 10 10 re f /GS2 gs 0 0 1 rg 20 0 10 10 re f /Fm1 Do",
        "<< /ExtGState << /GS1 << /ca 0.5 >> /GS2 << /ca 0.7 >> >> /XObject << /Fm1 10 0 R >> >>",
        {{10, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << >> ", "0 0 5 5 re f")}});
    ASSERT_NE(page, nullptr);
    v = top(page);
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(ipGroupGetType(v[2]), IP_GROUP_FORM);
    struct Case {
        std::vector<int> selected;
        float opacity;
    } cases[] = {{{}, -1}, {{0}, 0.5f}, {{0, 1}, 1.0f}, {{1}, 0.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.size());
        select({});
        for (int i : c.selected)
            ipSelectAddDirect(sel(), page, v[i]);
        EXPECT_FLOAT_EQ(ipSelectGetOpacity(sel(), 0), c.opacity);
    }
    // A form group set to 0.4 answers 0.4 and becomes a transparency group.
    select({v[2]});
    ASSERT_EQ(ipSelectSetOpacity(sel(), 0, 0.4f), 0);
    EXPECT_FLOAT_EQ(ipSelectGetOpacity(sel(), 0), 0.4f);
    IPDict* group = ipDictGetQuietDict(ipStreamGetDict(static_cast<IPVisForm*>(v[2])->form), "Group");
    ASSERT_NE(group, nullptr);
    IPObj* s = ipDictGetQuietStr(group, "S", IPOBJ_NAME);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->v.name->text, "Transparency");
}

// The page's list: an opacity equal to the stack's leaves it; two objects
// with the same template share one dictionary; blend codes name BM.
TEST_F(SelectAppearanceTest, OpacityStatesAreSharedThroughThePageList)
{
    page = read("/GS1 gs 1 0 0 rg 0 0 10 10 re f 20 0 10 10 re f 40 0 10 10 re f",
        "<< /ExtGState << /GS1 << /ca 0.5 /LW 2 >> >> >>");
    ASSERT_NE(page, nullptr);
    v = top(page);
    ASSERT_EQ(v.size(), 3u);
    IPDict** stack = v[0]->extGStates;
    ASSERT_EQ(ipVisSetOpacity(page, v[0], 0.5002f), 0);
    ASSERT_EQ(ipVisApplyOpacity(page, v[0]), 0);
    EXPECT_EQ(v[0]->extGStates, stack) << "within 0.0005 of the stack's ca";
    EXPECT_EQ(v[0]->extGStateTop, 0);
    for (IPVis* o : {v[1], v[2]}) {
        ASSERT_EQ(ipVisSetOpacity(page, o, 0.25f), 0);
        ASSERT_EQ(ipVisApplyOpacity(page, o), 0);
        ASSERT_EQ(o->extGStateTop, 1);
    }
    EXPECT_EQ(v[1]->extGStates[1], v[2]->extGStates[1]);
    EXPECT_EQ(page->gstateListCount, 1);
    IPDict* made = v[1]->extGStates[1];
    EXPECT_NE(made->ownRef, 0u) << "an indirect dictionary";
    IPObj* lw = ipDictGetQuietStr(made, "LW", IPOBJ_INT);
    ASSERT_NE(lw, nullptr) << "a copy of the template";
    // Blend codes.
    struct Blend {
        int code;
        const char* name;
    } blends[] = {{0, "Normal"}, {1, "Multiply"}, {5, "Normal"}, {6, "SoftLight"}, {7, "HardLight"}, {12, "Normal"}};
    for (const Blend& b : blends) {
        SCOPED_TRACE(b.code);
        IPDict* d = ipDocCreateOpacityExtGState(page, b.code, 0.3f);
        ASSERT_NE(d, nullptr);
        IPObj* bm = ipDictGetQuietStr(d, "BM", IPOBJ_NAME);
        ASSERT_NE(bm, nullptr);
        EXPECT_STREQ(bm->v.name->text, b.name);
        EXPECT_EQ(ipDictGetCount(d), 10);
    }
    ipPageResetGStateList(page);
    EXPECT_EQ(page->gstateListCount, 0);
}

// Locked objects leave the selection and select-all; unlock-all selects them
// again and one undo locks them once more.
TEST_F(SelectAppearanceTest, LockAndUnlockAll)
{
    readThree();
    select({v[0], v[2]});
    ASSERT_EQ(ipSelectLock(sel(), 0), 0);
    EXPECT_EQ(ipSelectGetCount(sel()), 0);
    ASSERT_EQ(ipSelectAll(sel(), page), 0);
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
    EXPECT_TRUE(ipSelectIsEntry(sel(), v[1]));
    ASSERT_EQ(ipSelectUnlockAll(sel(), page), 0);
    EXPECT_EQ(ipSelectGetCount(sel()), 2);
    EXPECT_FALSE(v[0]->locked || v[2]->locked);
    IPUndoInfo* info = ipSelectUndo(sel());
    ASSERT_NE(info, nullptr);
    ipSelectUndoInfoFree(info);
    EXPECT_TRUE(v[0]->locked && v[2]->locked);
}

// Grouping gathers the selection at the front of the page into one Select
// group, which alone is selected; objects of a Clip group come with it.
TEST_F(SelectAppearanceTest, GroupGathersAtTheFront)
{
    page = read("q 0 0 50 50 re W n 1 0 0 rg 0 0 100 100 re f Q 0 0 1 rg 200 0 10 10 re f 0 g 300 0 10 10 re f");
    ASSERT_NE(page, nullptr);
    v = top(page);
    ASSERT_EQ(v.size(), 3u);
    ASSERT_TRUE(ipVisIsClipGroup(v[0]));
    IPVis* clipped = ipGroupGetFirstChild(v[0])->next;
    select({v[2], clipped});
    OLKRect area {};
    ASSERT_EQ(ipSelectGroup(sel(), 0, 0, &area), 0) << olkGetErrorMessage();
    std::vector<IPVis*> now = top(page);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0], v[1]);
    EXPECT_EQ(ipGroupGetType(now[1]), IP_GROUP_SELECT);
    EXPECT_EQ(ipGroupGetFirstChild(now[1]), v[0]);
    EXPECT_EQ(v[0]->next, v[2]);
    EXPECT_EQ(ipSelectGetCount(sel()), 1);
    EXPECT_TRUE(ipSelectIsEntry(sel(), now[1]));
    EXPECT_EQ(page->lastVis, now[1]);
    ASSERT_EQ(ipSelectUngroup(sel(), 0, &area), 0);
    EXPECT_EQ(top(page), (std::vector<IPVis*> {v[1], v[0], v[2]}));
    std::string selected;
    for (IPVis* o : std::vector<IPVis*>(sel()->objects, sel()->objects + sel()->objectsLength))
        selected += o ? describe(o) + ";" : "";
    EXPECT_EQ(ipSelectGetCount(sel()), 2) << selected;
}

} // namespace

namespace {

using namespace selecttest;

// The leaf paths of the page at every depth, in tree order, as "l b r t" boxes.
std::string pathBoxes(IPPage* page)
{
    std::string out;
    for (IPVis* o = ipPageGetFirstVisObj(page, nullptr); o; o = ipVisGetNextInTree(o))
        if (o->kind == IP_VIS_PATH && !ipVisIsClipPath(o) && !ipVisIsGuide(o))
            out += SelectTest::box(o->bbox) + ";";
    return out;
}

class SelectGroupingTest : public SelectPageTest
{
};

// A placed form dissolves like a selection group: its objects stay where the
// form drew them, at the form's place in the list, selected. A form inside a
// selection group dissolved with it only comes out of that group. Undo puts
// the form back, drawn by name.
TEST_F(SelectGroupingTest, UngroupDissolvesPlacedForms)
{
    readPage("0 0 1 rg 300 300 20 20 re f q 2 0 0 2 100 100 cm /Fm1 Do Q 0 g 400 400 5 5 re f",
        "<< /XObject << /Fm1 10 0 R >> >>",
        {{10, streamBody("/Type /XObject /Subtype /Form /BBox [0 0 50 50] /Resources << >> ",
                  "1 0 0 rg 0 0 10 10 re f 0 1 0 rg 20 20 10 10 re f")}});
    ASSERT_EQ(v.size(), 3u);
    ASSERT_EQ(ipGroupGetType(v[1]), IP_GROUP_FORM);
    ipPageSetEdited(page);
    std::string before = content(), listBefore = list(page), boxes = pathBoxes(page);
    ASSERT_NE(before.find("/Fm1 Do"), std::string::npos) << before;
    EXPECT_EQ(boxes, "300 300 320 320;100 100 120 120;140 140 160 160;400 400 405 405;");
    struct Case {
        const char* name;
        bool inSelectGroup; // the form first grouped with the last square, both selected
    } cases[] = {{"form alone", false}, {"form inside a selection group", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        select({v[1]});
        if (c.inSelectGroup) {
            select({v[1], v[2]});
            ASSERT_EQ(ipSelectGroup(sel(), 0, 0, nullptr), 0) << olkGetErrorMessage();
            select({top(page).back(), v[1]});
        }
        OLKRect area {};
        ASSERT_EQ(ipSelectUngroup(sel(), 0, &area), 0) << olkGetErrorMessage();
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        std::vector<IPVis*> now = top(page);
        int forms = 0;
        for (IPVis* o : now)
            forms += ipGroupGetType(o) == IP_GROUP_FORM;
        EXPECT_EQ(forms, c.inSelectGroup ? 1 : 0);
        EXPECT_EQ(now.front(), v[0]);
        EXPECT_EQ(pathBoxes(page), boxes) << "the form's squares stay where it drew them";
        EXPECT_EQ(content().find("/Fm1 Do") != std::string::npos, c.inSelectGroup) << content();
        EXPECT_EQ(ipSelectGetCount(sel()), 2) << "the freed objects are selected";
        EXPECT_EQ(box(area), c.inSelectGroup ? "100 100 405 405" : "100 100 200 200") << "the form's box";
        undoAll();
        EXPECT_EQ(list(page), listBefore);
        EXPECT_EQ(content(), before);
    }
}

// With optional content, grouping moves every object to the layer of the
// object in the selection's first slot; undo gives each its layer back.
TEST_F(SelectGroupingTest, GroupTakesTheFirstObjectsLayer)
{
    readPage(contentPdf("/OC /P1 BDC 1 0 0 rg 0 0 10 10 re f EMC /OC /P2 BDC 0 0 1 rg 20 0 10 10 re f EMC "
                        "0 g 40 0 10 10 re f",
        "<< /Properties << /P1 20 0 R /P2 21 0 R >> >>",
        {{20, "<< /Type /OCG /Name (One) >>"}, {21, "<< /Type /OCG /Name (Two) >>"}},
        "/OCProperties << /OCGs [20 0 R 21 0 R] /D << /Order [20 0 R 21 0 R] >> >> "));
    std::vector<IPVis*> paths;
    for (IPVis* o : v)
        if (o->kind == IP_VIS_PATH)
            paths.push_back(o);
    ASSERT_EQ(paths.size(), 3u);
    IPDict* one = paths[0]->layer;
    IPDict* two = paths[1]->layer;
    ASSERT_TRUE(one && two && one != two && !paths[2]->layer);
    ipPageSetEdited(page);
    std::string before = content();
    select({paths[1], paths[0], paths[2]});
    ASSERT_EQ(ipSelectGroup(sel(), 0, 0, nullptr), 0) << olkGetErrorMessage();
    IPVis* made = top(page).back();
    ASSERT_EQ(ipGroupGetType(made), IP_GROUP_SELECT);
    EXPECT_EQ(made->layer, two);
    for (IPVis* p : paths)
        EXPECT_EQ(p->layer, two) << describe(p);
    undoAll();
    EXPECT_EQ(paths[0]->layer, one);
    EXPECT_EQ(paths[1]->layer, two);
    EXPECT_EQ(paths[2]->layer, nullptr);
    EXPECT_EQ(content(), before);
}

} // namespace
