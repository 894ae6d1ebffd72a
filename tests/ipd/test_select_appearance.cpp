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

class SelectAppearanceTest : public SelectTest
{
protected:
    IPPage* page = nullptr;
    std::vector<IPVis*> v;
    void readThree()
    {
        page = read(threeObjects());
        ASSERT_NE(page, nullptr);
        v = top(page);
        ASSERT_EQ(v.size(), 3u);
    }
    std::string regenerate()
    {
        std::string path = dir.file("content");
        EXPECT_EQ(ipPageWriteContentFile(page, path.c_str()), 0) << olkGetErrorMessage();
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void selectOnly(std::initializer_list<IPVis*> objects)
    {
        ipSelectClear(sel());
        for (IPVis* o : objects)
            ASSERT_EQ(ipSelectAddDirect(sel(), page, o), 0);
    }
    // Undoes one group; the stack must be empty after it.
    void undoAll()
    {
        while (sel()->undoTop > 0) {
            IPUndoInfo* info = ipSelectUndo(sel());
            ASSERT_NE(info, nullptr) << olkGetErrorMessage();
            ipSelectUndoInfoFree(info);
        }
    }
    static int entry(IPVis* group, const char* key)
    {
        auto* g = static_cast<IPVisGroup*>(group);
        IPObj* o = ipDictGetQuietStr(g->groupDict, key, IPOBJ_INT);
        olkClearError();
        return o ? o->v.i : -1;
    }
    quarntest::TempDir dir;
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
        std::string before = regenerate();
        std::string listBefore = list(page);
        selectOnly({});
        for (int i : c.selected)
            ipSelectAddDirect(sel(), page, v[i]);
        ASSERT_EQ(c.edit(*this), 0) << olkGetErrorMessage();
        EXPECT_EQ(sel()->undoMarkLevel, 0);
        EXPECT_NE(list(page) + regenerate(), listBefore + before);
        undoAll();
        EXPECT_EQ(list(page), listBefore);
        EXPECT_EQ(regenerate(), before);
    }
}

// A border is the content's box grown by half its width, last in a Border
// group that takes the object's selection slot; removing it dissolves the group.
TEST_F(SelectAppearanceTest, BorderAndBackgroundShareTheirGroup)
{
    readThree();
    selectOnly({v[0]});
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
    selectOnly({galley});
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
        selectOnly({});
        for (int i : c.selected)
            ipSelectAddDirect(sel(), page, v[i]);
        EXPECT_FLOAT_EQ(ipSelectGetOpacity(sel(), 0), c.opacity);
    }
    // A form group set to 0.4 answers 0.4 and becomes a transparency group.
    selectOnly({v[2]});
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
    selectOnly({v[0], v[2]});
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
    selectOnly({v[2], clipped});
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
