// The page-object tree: creation, neutral answers for missing objects, walks,
// insertion, removal and copying with their invariants, and a page of
// 100,000 objects.
#include "test_vis_support.h"

#include <algorithm>

namespace {

// These tests build small object trees, edit them, and compare the resulting order with the one
// expected. Two helpers do the setup: one appends a row of squares, the other moves a run of
// siblings into a new group by relinking them by hand. After structural edits the fixture's
// checker walks the tree and verifies its prev and next links and the page's lastVis. Some removed
// objects keep their old links, and several cases rely on that to put them back or to inspect
// them.
class VisTreeTest : public PageTest
{
protected:
    // A run of n filled squares appended to the page.
    std::vector<IPVis*> squares(int n, float y = 0)
    {
        std::vector<IPVis*> out;
        // Square i spans x from 20 i to 20 i + 10, so neighbours are 10 apart and never touch:
        // three squares cover 0-10, 20-30 and 40-50.
        for (int i = 0; i < n; i++)
            out.push_back(box(i * 20.0f, y, i * 20.0f + 10, y + 10));
        return out;
    }
    // Wraps the run first..last (siblings) into a new group in their place.
    IPVisGroup* group(IPVis* first, IPVis* last, int kind = IP_GROUP_SELECT)
    {
        IPVisGroup* g = ipGroupCreate(page, kind, nullptr, nullptr);
        // Read before anything is relinked, since last->next is cut below and the group has to
        // lead on to this object.
        IPVis* after = last->next;
        // Inserting in front of the run also handles a run that starts at a parent's first child:
        // the parent then points to the new group.
        ipPageInsertVisBefore(page, g, first);
        // Skips the run, which the insertion had left as the group's followers. Without this the
        // run would be linked both beside the group and inside it.
        g->next = after;
        if (after)
            after->prev = g;
        // Applies when the run ended the page's top level. A run nested in another group leaves
        // lastVis alone.
        if (page->lastVis == last)
            page->lastVis = g;
        last->next = nullptr;
        g->firstChild = first;
        // A first child's prev points to its group, not to a sibling; this is the link by which a
        // parent can be found.
        first->prev = g;
        // The group was created empty, so its quad can be computed only once the children are in
        // place.
        ipGroupComputeQuad(g, 0);
        return g;
    }
};

TEST_F(VisTreeTest, MissingObjectsGiveNeutralAnswers)
{
    EXPECT_EQ(ipVisGetType(nullptr), 0);
    // A missing object still gives a rectangle that can be read, with all sides 0, so callers need
    // no null check of their own.
    OLKRect* r = ipVisGetBBox(nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->top == 0 && r->left == 0 && r->bottom == 0 && r->right == 0);
    EXPECT_EQ(ipGroupGetType(nullptr), IP_GROUP_SELECT);
    EXPECT_STREQ(ipVisGetTypeName(nullptr), "(null)");
    EXPECT_EQ(ipVisGetNext(nullptr), nullptr);
    EXPECT_EQ(ipVisGetParent(nullptr), nullptr);
    EXPECT_EQ(ipVisGetNextInTree(nullptr), nullptr);
    EXPECT_EQ(ipVisGetPrevInTree(nullptr), nullptr);
    EXPECT_EQ(ipVisGetMatrix(nullptr), nullptr);
    EXPECT_EQ(ipVisIsSelectable(nullptr), 0);
    EXPECT_EQ(ipVisIsHidden(page, nullptr), 0);
    EXPECT_EQ(ipVisGetFitAlignV(nullptr), 77);
    EXPECT_EQ(ipVisGetFitAlignH(nullptr), 67);
    EXPECT_EQ(ipVisGetFitScale(nullptr), 1);
    EXPECT_EQ(ipVisCopy(page, page->arena, nullptr, 1, 0), nullptr);
    // These two calls return nothing to compare; the test passes if they come back without
    // touching the missing object.
    ipPageRemoveVis(page, nullptr);
    ipVisSetHidden(nullptr, 1);
    EXPECT_EQ(ipVisSetLocked(nullptr, 1), 0);
    char text[32];
    ipVisGetDescription(nullptr, text, sizeof text);
    EXPECT_STREQ(text, "(null)");
}

TEST_F(VisTreeTest, CreationByCode)
{
    // The code asked for and the kind stored may differ: a form start, a text galley and an
    // interactive form all become groups and are told apart by groupKind. A groupKind of -1 marks
    // records that are not groups.
    struct Case {
        int code;
        int kind;
        int groupKind;
        const char* name;
    } cases[] = {
        {IP_VIS_TEXT, IP_VIS_TEXT, -1, "Text"},
        {IP_VIS_PATH, IP_VIS_PATH, -1, "Path"},
        {IP_VIS_IMAGE, IP_VIS_IMAGE, -1, "Image"},
        {IP_VIS_INLINE_IMAGE, IP_VIS_INLINE_IMAGE, -1, "InlineImage"},
        {IP_VIS_FORM_START, IP_VIS_GROUP, IP_GROUP_FORM, "Group"},
        {IP_VIS_FORM_END, IP_VIS_FORM_END, -1, "FormEnd"},
        {IP_VIS_BDC, IP_VIS_BDC, -1, "BDC"},
        {IP_VIS_EMC, IP_VIS_EMC, -1, "EMC"},
        {IP_VIS_GROUP, IP_VIS_GROUP, 0, "Group"},
        {IP_VIS_TEXT_GALLEY, IP_VIS_GROUP, IP_GROUP_TEXT, "Group"},
        {IP_VIS_INTERACTIVE_FORM, IP_VIS_GROUP, IP_GROUP_INTERACTIVE, "Group"},
    };
    uint32_t lastSerial = 0;
    bool first = true;
    for (const Case& k : cases) {
        IPVis* v = ipVisCreate(page->arena, k.code, nullptr);
        ASSERT_NE(v, nullptr) << k.code;
        EXPECT_EQ(v->kind, k.kind) << k.code;
        EXPECT_STREQ(ipVisGetTypeName(v), k.name);
        // -1 means an empty stack of graphics state dictionaries, since the field is the index of
        // the top entry.
        EXPECT_EQ(v->extGStateTop, -1);
        EXPECT_FLOAT_EQ(v->opacity, 1.0f);
        // The cast is valid for groups alone, so the -1 rows must not reach it.
        if (k.groupKind >= 0) {
            EXPECT_EQ(static_cast<IPVisGroup*>(v)->groupKind, k.groupKind);
        }
        // Serial numbers rise with each creation. The first record has no predecessor to be
        // compared with.
        if (!first) {
            EXPECT_GT(v->serial, lastSerial);
        }
        lastSerial = v->serial;
        first = false;
        EXPECT_GT(ipVisGetSize(k.code), 0u);
    }
    // A form start is stored as a group but needs a larger record, so the size has to be looked up
    // by creation code and not by the stored kind.
    EXPECT_GT(ipVisGetSize(IP_VIS_FORM_START), ipVisGetSize(IP_VIS_GROUP));
    // Code 4 names no object: its size is 0 and creating it gives null.
    EXPECT_EQ(ipVisGetSize(4), 0u);
    EXPECT_EQ(ipVisCreate(page->arena, 4, nullptr), nullptr);
    // Without an arena the record comes from the heap.
    IPVis* heap = ipVisCreate(nullptr, IP_VIS_PATH, nullptr);
    ASSERT_NE(heap, nullptr);
    // No arena owns this record, so the test has to free it itself.
    std::free(heap);
}

TEST_F(VisTreeTest, RemovingTextClearsLinksAndPathsKeepThem)
{
    std::vector<IPVis*> v = squares(3);
    IPVisText* t = text(0, 50, 10, 60);
    ipPageInsertVisAfter(page, v[2], t);
    EXPECT_EQ(page->lastVis, t);
    ipPageRemoveVis(page, t);
    EXPECT_EQ(t->next, nullptr);
    EXPECT_EQ(t->prev, nullptr);
    EXPECT_EQ(page->lastVis, v[2]); // the last object went: its predecessor is last
    // The neighbours are joined around the removed path, but the path still points to both of
    // them. That is enough to know where it came from.
    ipPageRemoveVis(page, v[1]);
    EXPECT_EQ(v[1]->prev, v[0]);
    EXPECT_EQ(v[1]->next, v[2]);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {v[0], v[2]}));
    // Linked back after its old predecessor, the list is whole again.
    ipPageInsertVisAfter(page, v[0], v[1]);
    EXPECT_EQ(checkTree(), v);
}

TEST_F(VisTreeTest, InsertingAChainAfterTheLastMovesLastVis)
{
    std::vector<IPVis*> v = squares(2);
    IPVis* a = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    IPVis* b = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    ipVisLink(a, b);
    // Takes both ends of the chain, so the page's last object becomes b and not a.
    ipPageInsertVisChainAfter(page, v[1], a, b);
    EXPECT_EQ(page->lastVis, b);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {v[0], v[1], a, b}));
    // Cutting after the first object makes it last.
    ipPageInsertVisAfter(page, v[0], nullptr);
    EXPECT_EQ(page->lastVis, v[0]);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {v[0]}));
    // Linking a chain after the head makes it the whole list.
    ipPageLinkVisAfter(page, &page->head, v[1]);
    EXPECT_EQ(page->lastVis, b);
}

TEST_F(VisTreeTest, InsertBeforeAFirstChildMakesANewFirstChild)
{
    std::vector<IPVis*> v = squares(4);
    IPVisGroup* g = group(v[1], v[2]);
    IPVis* t = text(0, 0, 5, 5);
    // The group has to adopt t as its first child, and v[1] then follows t as an ordinary sibling.
    ipPageInsertVisBefore(page, t, v[1]);
    EXPECT_EQ(g->firstChild, t);
    EXPECT_EQ(ipVisGetParent(t), g);
    IPVis* u = text(0, 0, 5, 5);
    ipPageInsertVisBefore(page, u, g); // before a top-level group: still top level
    EXPECT_EQ(ipVisGetParent(u), nullptr);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {v[0], u, g, t, v[1], v[2], v[3]}));
}

TEST_F(VisTreeTest, WalksForwardAndBackwardAgree)
{
    std::vector<IPVis*> v = squares(8);
    group(v[2], v[4]);
    // Wraps two children of the group just made, so the tree reads v[0], v[1], outer, v[2], inner,
    // v[3], v[4], v[5], last, v[6], v[7].
    IPVisGroup* inner = group(v[3], v[4], IP_GROUP_CLIP);
    IPVisGroup* last = group(v[6], v[7]);
    std::vector<IPVis*> forward = walkForward();
    EXPECT_EQ(forward, checkTree());
    std::vector<IPVis*> backward;
    // Starts at the last top-level object, which is the group itself. Its children v[6] and v[7]
    // come after it in tree order, so the backward walk does not meet them.
    for (IPVis* x = ipVisGetLastSibling(page->head.next); x;) {
        // The last object of the tree: descend into the last group.
        backward.push_back(x);
        x = ipVisGetPrevInTree(x);
    }
    // Walking back from the last top-level object reaches everything before it.
    std::vector<IPVis*> expected(forward.begin(), std::find(forward.begin(), forward.end(), last) + 1);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(backward, expected);
    EXPECT_EQ(ipVisGetPrevInTree(v[7]), v[6]);
    EXPECT_EQ(ipVisGetPrevInTree(v[5]), v[4]); // the last descendant of the group before it
    EXPECT_EQ(ipVisGetParent(v[4]), inner);
    EXPECT_TRUE(ipVisIsDescendantOf(v[4], ipVisGetParent(inner)));
    EXPECT_TRUE(ipVisIsClipped(v[4]));
    // v[2] is in the outer Select group but not in the Clip group within it, so it does not count
    // as clipped.
    EXPECT_FALSE(ipVisIsClipped(v[2]));
    EXPECT_TRUE(ipPageContainsVis(page, v[4]));
    EXPECT_EQ(ipVisGetOutermostGroup(v[4]), ipVisGetParent(inner));
}

TEST_F(VisTreeTest, ParentIndexAgreesWithTheWalk)
{
    // Top-level objects, a group in a group, a clip group whose path differs
    // from another's, and a group that ends the page.
    std::vector<IPVis*> v = squares(10);
    group(v[2], v[5]);
    IPVisGroup* inner = group(v[3], v[4], IP_GROUP_CLIP);
    IPVisGroup* otherClip = group(v[6], v[7], IP_GROUP_CLIP);
    // The first child of a Clip group is its clipping path, so these squares get a clip code to
    // make the groups real clips for the comparisons below.
    static_cast<IPVisPath*>(v[3])->paintOp = IP_PAINT_CLIP;
    static_cast<IPVisPath*>(v[6])->paintOp = IP_PAINT_CLIP;
    group(v[8], v[9]);
    IPVisParents* index = ipVisParentsCreate(page->head.next);
    ASSERT_NE(index, nullptr);
    std::vector<IPVis*> all = walkForward();
    for (IPVis* x : all) {
        EXPECT_EQ(ipVisParentsGet(index, x), ipVisGetParent(x)) << ipVisGetOrdinal(x);
        EXPECT_EQ(ipVisParentsNextInTree(index, x), ipVisGetNextInTree(x)) << ipVisGetOrdinal(x);
        // Compares all pairs, including an object with itself and both orders of a pair: 10
        // squares and 4 groups make 14 times 14 = 196 checks.
        for (IPVis* y : all)
            EXPECT_EQ(ipVisInDifferentClipWith(index, x, y), ipVisInDifferentClip(x, y));
    }
    EXPECT_EQ(ipVisParentsGet(index, v[4]), inner);
    EXPECT_EQ(ipVisParentsGet(index, v[7]), otherClip);
    EXPECT_EQ(ipVisParentsGet(index, nullptr), nullptr);
    // An object added after the index is answered by the walk; a removed
    // text object has no parent.
    IPVisText* added = text(0, 0, 5, 5);
    // The index is not updated by this insertion, so the right answer depends on it falling back
    // to the links of the tree.
    ipPageInsertVisAfter(page, v[4], added);
    EXPECT_EQ(ipVisParentsGet(index, added), inner);
    IPVisText* removed = text(0, 0, 5, 5);
    ipPageInsertVisAfter(page, v[7], removed);
    // Removing a text object clears its links, which leaves the walk nothing from which to find a
    // parent.
    ipPageRemoveVis(page, removed);
    EXPECT_EQ(ipVisParentsGet(index, removed), nullptr);
    ipVisParentsFree(index);
    // Without an index the walk answers; an empty tree gives an empty index.
    EXPECT_EQ(ipVisParentsGet(nullptr, v[4]), inner);
    IPVisParents* empty = ipVisParentsCreate(nullptr);
    ASSERT_NE(empty, nullptr);
    // An index with no entries is no statement that v[4] has no parent; the walk still supplies
    // it.
    EXPECT_EQ(ipVisParentsGet(empty, v[4]), inner);
    ipVisParentsFree(empty);
}

TEST_F(VisTreeTest, RemovingAClipPathDissolvesItsGroup)
{
    // A Clip group that is its parent's first child, holding only its path.
    std::vector<IPVis*> v = squares(3);
    IPVisGroup* outer = group(v[0], v[2]);
    // v[0] is already the outer group's first child, so the new Clip group takes over that place
    // and holds v[0] alone.
    IPVisGroup* clip = group(v[0], v[0], IP_GROUP_CLIP);
    static_cast<IPVisPath*>(v[0])->paintOp = IP_PAINT_CLIP;
    // Without its path the Clip group would be empty, so it goes as well, and the outer group must
    // then start at v[1].
    ipPageRemoveVis(page, v[0]);
    EXPECT_EQ(outer->firstChild, v[1]);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {outer, v[1], v[2]}));
    EXPECT_EQ(clip->firstChild, v[0]); // the removed group keeps its links for undo

    // A Clip group with other children is replaced by them, at the end of the page too.
    std::vector<IPVis*> w = squares(3, 100);
    IPVisGroup* clip2 = group(w[0], w[2], IP_GROUP_CLIP);
    static_cast<IPVisPath*>(w[0])->paintOp = IP_PAINT_EOCLIP;
    EXPECT_EQ(page->lastVis, clip2);
    // The two remaining children move up into the group's place. Since the group ended the page,
    // lastVis has to pass from it to w[2].
    ipPageRemoveVis(page, w[0]);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {outer, v[1], v[2], w[1], w[2]}));
    EXPECT_EQ(page->lastVis, w[2]);
}

TEST_F(VisTreeTest, CopiesAreIndependentTrees)
{
    std::vector<IPVis*> v = squares(3);
    IPVisGroup* g = group(v[0], v[2]);
    IPVisGroup* clip = group(v[1], v[2], IP_GROUP_CLIP);
    (void)clip;
    IPVis* copy = ipVisCopy(page, page->arena, g, 1, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->prev, nullptr);
    EXPECT_EQ(copy->next, nullptr);
    // A copy keeps the serial number of its original, so the serial does not tell the two apart.
    EXPECT_EQ(copy->serial, g->serial);
    // The copy's children are new objects linked to the copy.
    std::vector<IPVis*> before = checkTree();
    // Appended at the end, the copy's 5 objects follow the 5 originals in the same order, so
    // object i has its copy at position 5 + i.
    ipPageAppendVisObj(page, copy);
    std::vector<IPVis*> after = checkTree();
    ASSERT_EQ(after.size(), before.size() * 2);
    for (size_t i = 0; i < before.size(); i++) {
        IPVis* o = before[i];
        IPVis* c = after[before.size() + i];
        EXPECT_NE(o, c);
        EXPECT_EQ(o->kind, c->kind);
        EXPECT_EQ(o->serial, c->serial);
        if (o->kind == IP_VIS_PATH) {
            auto* op = static_cast<IPVisPath*>(o);
            auto* cp = static_cast<IPVisPath*>(c);
            // Separate segment lists are what makes it possible to edit the copied path without
            // changing the original.
            EXPECT_NE(op->segments, cp->segments); // segments duplicated
            EXPECT_EQ(ipPathCountSegments(op), ipPathCountSegments(cp));
        }
    }
    // Changing the copy leaves the original alone.
    ipPathRotatePoints(static_cast<IPVisPath*>(after[before.size() + 1]), 0, 0, 90);
    OLKPoint p;
    ipPathGetStartPoint(&p, static_cast<IPVisPath*>(v[0]));
    EXPECT_FLOAT_EQ(p.x, 0);
    // A list copy takes the followers too.
    IPVis* list = ipVisListCopy(page, page->arena, v[1]);
    ASSERT_NE(list, nullptr);
    EXPECT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->prev, list);
}

TEST_F(VisTreeTest, HidingAGalleyHidesItsCharacters)
{
    IPVis* galley = ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, nullptr);
    IPVisText* a = text(0, 0, 5, 5);
    IPVisText* b = text(5, 0, 10, 5);
    ipGroupAppendChild(galley, a);
    ipGroupAppendChild(galley, b);
    ipPageAppendVisObj(page, galley);
    // Hiding a galley marks the galley and its characters alike.
    ipVisSetHidden(galley, 1);
    EXPECT_EQ(galley->hidden, 1);
    EXPECT_EQ(a->hidden, 1);
    EXPECT_EQ(b->hidden, 1);
    EXPECT_EQ(ipVisIsHidden(page, galley), 1);
    // A Clip group is not selectable: hiding goes to its leaves only.
    std::vector<IPVis*> v = squares(2);
    IPVisGroup* clip = group(v[0], v[1], IP_GROUP_CLIP);
    // The group's own flag stays 0 here, so whether its contents are hidden must be read from the
    // leaves.
    ipVisSetHidden(clip, 1);
    EXPECT_EQ(clip->hidden, 0);
    EXPECT_EQ(v[1]->hidden, 1);
}

TEST_F(VisTreeTest, LayersAnswerFromTheOneEntryCache)
{
    // The lambda below captures nothing, so its counter has to be static. It is set to 0
    // separately because a static keeps its value if the test is run again in the same process.
    static int asked = 0;
    asked = 0;
    ipVisSetLayerVisibleHandler([](IPDoc*, IPDict* layer) {
        asked++;
        return ipDictGetCount(layer) == 0 ? 1 : 0; // a layer with entries is off
    });
    IPDict* on = ipDictCreate(doc);
    IPDict* off = ipDictCreate(doc);
    put(off, "Name", nameObj("Hidden"));
    std::vector<IPVis*> v = squares(3);
    v[0]->layer = on;
    v[1]->layer = off;
    v[2]->layer = off;
    EXPECT_FALSE(ipVisIsHidden(page, v[0]));
    EXPECT_TRUE(ipVisIsHidden(page, v[1]));
    EXPECT_TRUE(ipVisIsHidden(page, v[2]));
    // Three questions need two calls: v[1] and v[2] share a layer and are asked one after the
    // other, so the last answer is still in the cache.
    EXPECT_EQ(asked, 2);
    // The handler is global and counts for this test alone, so it is taken out again before other
    // tests run.
    ipVisSetLayerVisibleHandler(nullptr);
}

TEST_F(VisTreeTest, LockingRefusesToUnlockPageGuides)
{
    std::vector<IPVis*> v = squares(2);
    auto* guide = static_cast<IPVisPath*>(v[0]);
    guide->guideFlags = IP_GUIDE_PAGE_GUIDE;
    guide->locked = 1;
    // A result of 1 reports the refusal and the guide stays locked, whereas 0 below means that the
    // change was made.
    EXPECT_EQ(ipVisSetLocked(guide, 0), 1);
    EXPECT_EQ(guide->locked, 1);
    EXPECT_EQ(ipVisSetLocked(v[1], 1), 0);
    EXPECT_EQ(v[1]->locked, 1);
    // Locking a galley stops at the galley.
    IPVis* galley = ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, nullptr);
    IPVisText* t = text(0, 0, 5, 5);
    ipGroupAppendChild(galley, t);
    // Unlike hiding, locking does not reach the characters, so code that asks a character alone
    // will not see the galley's lock.
    ipVisSetLocked(galley, 1);
    EXPECT_EQ(galley->locked, 1);
    EXPECT_EQ(t->locked, 0);
}

TEST_F(VisTreeTest, PropertyListsAreCreatedAndCopiedOnChange)
{
    std::vector<IPVis*> v = squares(1);
    // An object without a property list reads as 0, and the missing entry is not recorded as an
    // error.
    EXPECT_EQ(ipVisGetIntProp(v[0], "Runaround"), 0);
    EXPECT_EQ(olkGetError(), 0);
    // The first value set creates the list, which also receives a Parent entry.
    ASSERT_EQ(ipVisSetIntProp(doc, v[0], "Runaround", 3), 0);
    EXPECT_EQ(ipVisGetIntProp(v[0], "Runaround"), 3);
    EXPECT_NE(ipVisGetProp(v[0], "Parent"), nullptr);
    EXPECT_EQ(ipVisGetIntPropDefault(v[0], "SuperScript", 9), 9);
    IPVis* copy = ipVisCopy(page, page->arena, v[0], 0, 0);
    // A change to the copy must not write into a list shared with the original: the copy reads 5
    // afterwards and v[0] still reads 3.
    ASSERT_EQ(ipVisSetIntProp(doc, copy, "Runaround", 5), 0);
    EXPECT_EQ(ipVisGetIntProp(copy, "Runaround"), 5);
    EXPECT_EQ(ipVisGetIntProp(v[0], "Runaround"), 3); // the original keeps its own
}

TEST_F(VisTreeTest, WrappingInShadeAndClipGroups)
{
    std::vector<IPVis*> v = squares(4);
    auto* shading = static_cast<IPVisPath*>(v[1]);
    // The path needs both a fill and a stroke here, because the wrapping keeps the stroke as a
    // separate copy behind the Clip group.
    shading->paintOp = IP_PAINT_FILL_STROKE;
    IPDict* dicts[1] = {ipDictCreate(doc)};
    shading->extGStates = dicts;
    shading->extGStateTop = 0;
    // v[3] bounds the run and is not part of it, so it is still the last top-level object
    // afterwards.
    IPVis* shade = ipVisWrapInShadeGroup(page, shading, v[3]);
    ASSERT_NE(shade, nullptr);
    EXPECT_TRUE(ipVisIsShadeGroup(shade));
    IPVis* clip = ipGroupGetFirstChild(shade);
    EXPECT_TRUE(ipVisIsClipGroup(clip));
    EXPECT_EQ(ipGroupGetFirstChild(clip), shading);
    ASSERT_NE(clip->next, nullptr); // the stroke-only copy
    EXPECT_EQ(static_cast<IPVisPath*>(clip->next)->paintOp, IP_PAINT_STROKE);
    // The dictionaries move from the path to the Shade group: the group now has one entry at index
    // 0 and the path's stack is empty.
    EXPECT_EQ(shade->extGStateTop, 0);
    EXPECT_EQ(shading->extGStateTop, -1);
    std::vector<IPVis*> order = checkTree();
    EXPECT_EQ(order.front(), v[0]);
    EXPECT_EQ(order.back(), v[3]);

    // The path turns into the clipping path of its own new group, and the group takes its place as
    // the last object of the page.
    IPVis* wrapped = ipPathWrapInClipGroup(page, v[3]);
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(static_cast<IPVisPath*>(v[3])->paintOp, IP_PAINT_EOCLIP);
    EXPECT_EQ(page->lastVis, wrapped);
    checkTree();
}

TEST_F(VisTreeTest, ClippingARunToARectangle)
{
    std::vector<IPVis*> v = squares(5);
    OLKRect r {50, 0, 0, 50};
    // Both bounds stay outside: v[1] and v[2] go into the clip group, between v[0] and v[3].
    IPVis* clip = ipVisListClipToRect(page, v[0], v[3], &r, 0);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(v[0]->next, clip);
    IPVis* path = ipGroupGetFirstChild(clip);
    EXPECT_TRUE(ipVisIsClipOnlyPath(path));
    // A rectangle has five segments: a moveto, three linetos and a closepath.
    EXPECT_EQ(ipPathCountSegments(static_cast<IPVisPath*>(path)), 5);
    EXPECT_EQ(path->next, v[1]);
    EXPECT_EQ(clip->next, v[3]);
    EXPECT_FLOAT_EQ(clip->bbox.right, 50);
    checkTree();
    // To the end of the page: the clip group becomes last.
    IPVis* tail = ipVisListClipToRect(page, v[3], nullptr, &r, 0);
    EXPECT_EQ(page->lastVis, tail);
    checkTree();
}

TEST_F(VisTreeTest, ReplaceByOrdinalFindsObjectsInClipGroups)
{
    std::vector<IPVis*> v = squares(4);
    group(v[1], v[3], IP_GROUP_CLIP);
    // Objects are matched by ordinal, so the page must be numbered before the copies are given the
    // numbers of the objects they replace.
    ipPageNumberVis(page);
    IPVis* replacement = ipVisCopy(page, page->arena, v[3], 0, 0);
    replacement->ordinal = v[3]->ordinal;
    // Returns the object that was replaced. The match lies inside the Clip group, so the search
    // must go deeper than the list it is given.
    EXPECT_EQ(ipVisListReplaceByOrdinal(page->head.next, replacement), v[3]);
    std::vector<IPVis*> order = checkTree();
    EXPECT_EQ(order.back(), replacement);
    // At top level the last object is kept right too.
    IPVis* last = ipVisCopy(page, page->arena, page->lastVis, 0, 0);
    last->ordinal = page->lastVis->ordinal;
    IPVis* old = ipVisListReplaceByOrdinal(page->head.next, last);
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(page->lastVis, last);
    checkTree();
}

TEST_F(VisTreeTest, AHundredThousandObjectsKeepTheirOrder)
{
    const int n = 100000;
    std::vector<IPVis*> objects;
    objects.reserve(n);
    for (int i = 0; i < n; i++) {
        IPVis* v = ipVisCreate(page->arena, i % 2 ? IP_VIS_TEXT : IP_VIS_PATH, nullptr);
        ASSERT_NE(v, nullptr);
        ipPageAppendVisObj(page, v);
        objects.push_back(v);
    }
    // Groups every 1000 objects, as reading clips would make them.
    for (int i = 0; i < n; i += 1000)
        group(objects[i], objects[i + 999], i % 2000 ? IP_GROUP_CLIP : IP_GROUP_SELECT);
    // The result is one more than the number of objects: 100,000 leaves and 100 groups give
    // 100,101.
    EXPECT_EQ(ipPageNumberVis(page), 1 + n + n / 1000);
    int32_t previous = 0;
    for (IPVis* v : objects) {
        // Groups are numbered too, so ordinals of neighbouring leaves rise but may skip a value
        // where a group begins.
        EXPECT_GT(v->ordinal, previous);
        previous = v->ordinal;
    }
    EXPECT_GT(objects.back()->ordinal, 32767); // ordinals are not 16-bit
    // Remove every third object: the rest keep their order.
    for (int i = 0; i < n; i += 3)
        ipPageRemoveVis(page, objects[i]);
    std::vector<IPVis*> order = checkTree();
    EXPECT_EQ(order.size(), static_cast<size_t>(n - (n + 2) / 3 + n / 1000));
    std::vector<IPVis*> leaves;
    for (IPVis* v : order)
        if (v->kind != IP_VIS_GROUP)
            leaves.push_back(v);
    // The ordinals date from before the removal, so rising values prove that the survivors were
    // not reordered. The assertion stops at the first wrong pair instead of reporting thousands.
    for (size_t i = 1; i < leaves.size(); i++)
        ASSERT_LT(leaves[i - 1]->ordinal, leaves[i]->ordinal);
    // Numbering again closes the gaps, so the result follows the new count: 66,767.
    EXPECT_EQ(ipPageNumberVis(page), static_cast<int32_t>(order.size()) + 1);
    EXPECT_EQ(ipVisListCount(page->head.next), static_cast<int32_t>(order.size()));
    // Cleared ordinals read -1, which cannot be mistaken for a number given out above, as those
    // are greater than 0.
    ipPageClearOrdinals(page);
    EXPECT_EQ(page->lastVis->ordinal, -1);
}

} // namespace
