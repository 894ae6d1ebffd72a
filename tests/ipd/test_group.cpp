// Groups opened and closed as the interpreter reads content (clip groups at
// W n and Q, the automatic Select group around a clipped image, the program's
// private group marks), group edits, signatures and group quads.
#include "test_vis_support.h"

#include "global/files/olkbuffer.h"

namespace {

// Builds small pages by making the group and graphics-state calls that stand for content
// operators, then checks the tree that results. Page helpers add paths and images, q and Q become
// a push and a pop, and a clip path opens a group that the matching pop closes. checkTree lists
// the objects parent first, so comparing it with a vector checks both nesting and order.
// groupDepth is the index of the innermost open group and -1 when none is open. Later tests skip
// the operators and build groups by hand; there an object made by box must leave the page list
// before it gets a new parent.
class GroupTest : public PageTest
{
protected:
    // Fills a fresh dictionary of the document with the entries, in the shape ipPageOpenGroup
    // takes as the properties of a mark.
    IPDict* markProps(std::initializer_list<std::pair<const char*, IPObj>> entries)
    {
        IPDict* d = ipDictCreate(doc);
        for (auto& e : entries)
            put(d, e.first, e.second);
        return d;
    }
    // An image whose quad is the rectangle turned by the angle about its lower-left corner.
    IPVisImage* turnedImage(float x, float y, float w, float hgt, double degrees)
    {
        IPVisImage* img = image(x, y, x + w, y + hgt, false);
        // Turning changes the quad only, so the bounding box has to be taken from it again
        // afterwards; otherwise it would still describe the upright rectangle.
        ipQuadRotateAbout(&img->quad, degrees, x, y);
        quadGetBounds(&img->bbox, &img->quad);
        return img;
    }
};

TEST_F(GroupTest, SaveClipDrawRestoreGivesAClipGroup)
{
    // The push has to come before the clip: a pop closes only groups opened since its own push.
    ASSERT_EQ(ipGStatePush(page), 0); // q
    // clipRect takes a corner with width and height, while box takes two opposite corners, so the
    // next path runs from x 10 to x 200.
    IPVisPath* clip = clipRect(0, 0, 100, 100); // 0 0 100 100 re W n
    IPVisPath* a = box(10, 10, 200, 20); // drawn through the clip
    IPVisPath* b = box(50, 50, 60, 60);
    // The group is in the page list while still open; the pop finishes it rather than creating it.
    EXPECT_EQ(page->head.next->kind, IP_VIS_GROUP);
    ASSERT_EQ(ipGStatePop(page), 0); // Q
    IPVis* g = page->head.next;
    ASSERT_TRUE(ipVisIsClipGroup(g));
    EXPECT_EQ(g->next, nullptr);
    EXPECT_EQ(page->lastVis, g);
    // The clip path is kept as the group's first child, ahead of everything it clips.
    EXPECT_EQ(ipGroupGetFirstChild(g), clip);
    EXPECT_EQ(clip->paintOp, IP_PAINT_CLIP);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {g, clip, a, b}));
    // The box is that of the clip, 0 to 100, although the first path reaches x 200.
    EXPECT_FLOAT_EQ(g->bbox.left, 0);
    EXPECT_FLOAT_EQ(g->bbox.bottom, 0);
    EXPECT_FLOAT_EQ(g->bbox.right, 100);
    EXPECT_FLOAT_EQ(g->bbox.top, 100);
    EXPECT_EQ(page->groupDepth, -1);
    // Objects after Q are the group's siblings.
    IPVisPath* after = box(0, 0, 1, 1);
    EXPECT_EQ(g->next, after);
}

// When a clip group closes around a single image, it is wrapped in a Select group. The nesting is
// then Select group, clip group, and inside that the clip path followed by the image.
TEST_F(GroupTest, AClipOverOneImageSelectsAsOneObject)
{
    ASSERT_EQ(ipGStatePush(page), 0);
    clipRect(0, 0, 50, 50);
    IPVisImage* img = image(0, 0, 80, 80);
    ASSERT_EQ(ipGStatePop(page), 0);
    IPVis* top = page->head.next;
    ASSERT_EQ(ipGroupGetType(top), IP_GROUP_SELECT);
    // The flag tells this wrapper, made by the pop, from a Select group created directly.
    EXPECT_EQ(static_cast<IPVisGroup*>(top)->autoClipGroup, 1);
    IPVis* clip = ipGroupGetFirstChild(top);
    EXPECT_TRUE(ipVisIsClipGroup(clip));
    EXPECT_EQ(clip->next, nullptr);
    EXPECT_EQ(ipVisGetParent(img), clip);
    // The end of the page list must move to the wrapper, because the clip group is now inside it
    // and no longer a page-level object.
    EXPECT_EQ(page->lastVis, top);
    checkTree();
    // The image reaches 80, but the clip ends at 50 and the wrapper takes that edge.
    EXPECT_FLOAT_EQ(top->bbox.right, 50); // the clipped area

    // An invisible path between the clip and the image does not matter; a
    // drawn path after the image does.
    ASSERT_EQ(ipGStatePush(page), 0);
    clipRect(0, 0, 50, 50);
    box(0, 0, 5, 5, IP_PAINT_NONE);
    image(0, 0, 80, 80);
    ASSERT_EQ(ipGStatePop(page), 0);
    EXPECT_EQ(ipGroupGetType(page->lastVis), IP_GROUP_SELECT);
    ASSERT_EQ(ipGStatePush(page), 0);
    clipRect(0, 0, 50, 50);
    image(0, 0, 80, 80);
    // With a second painted object the group no longer stands for one image, so it stays a plain
    // clip group with no wrapper.
    box(0, 0, 5, 5);
    ASSERT_EQ(ipGStatePop(page), 0);
    EXPECT_EQ(ipGroupGetType(page->lastVis), IP_GROUP_CLIP);
    checkTree();
}

TEST_F(GroupTest, NestedClipsCloseAtTheirOwnRestore)
{
    ASSERT_EQ(ipGStatePush(page), 0);
    clipRect(0, 0, 100, 100);
    ASSERT_EQ(ipGStatePush(page), 0);
    // Opened while the outer clip group is open, so the new group becomes its child.
    clipRect(10, 10, 20, 20);
    IPVisPath* inner = box(12, 12, 14, 14);
    ASSERT_EQ(ipGStatePop(page), 0);
    // The inner pop has made the outer group the open one again, so this box lands beside the
    // inner group and not in it.
    IPVisPath* outerChild = box(50, 50, 60, 60);
    ASSERT_EQ(ipGStatePop(page), 0);
    IPVis* outer = page->head.next;
    ASSERT_TRUE(ipVisIsClipGroup(outer));
    IPVis* innerGroup = ipVisGetParent(inner);
    ASSERT_TRUE(ipVisIsClipGroup(innerGroup));
    EXPECT_EQ(ipVisGetParent(innerGroup), outer);
    EXPECT_EQ(ipVisGetParent(outerChild), outer);
    // The inner clip starts at 10 and is 20 wide, which puts its right edge at 30.
    EXPECT_FLOAT_EQ(innerGroup->bbox.right, 30);
    checkTree();
}

TEST_F(GroupTest, AClipOutsideAnySaveStaysOpenUntilTheEnd)
{
    // No push precedes this clip, so no pop belongs to it.
    clipRect(0, 0, 10, 10);
    IPVisPath* a = box(1, 1, 2, 2);
    // A balanced pair after the clip must not close it: the group was already open at the push.
    ASSERT_EQ(ipGStatePush(page), 0);
    ASSERT_EQ(ipGStatePop(page), 0);
    EXPECT_EQ(page->groupDepth, 0); // still open
    EXPECT_EQ(ipPageGetOpenGroup(page), page->head.next);
    // Closing at the end of the page is what ends a group that no pop reached.
    ASSERT_EQ(ipPageCloseAllGroups(page), 0);
    EXPECT_EQ(page->groupDepth, -1);
    EXPECT_EQ(ipVisGetParent(a), page->head.next);
    checkTree();
}

TEST_F(GroupTest, PrivateGroupMarksCloseAtTheirEnd)
{
    // Of these three entries the first only marks the group as private; the other two describe it
    // and are kept.
    IPDict* props
        = markProps({{"OrlecGroup", intObj(1)}, {"Type", nameObj("Border")}, {"OrlecScale", intObj(2)}});
    ASSERT_EQ(ipGStatePush(page), 0);
    // The group opens after the push, yet the pop below leaves it open: a private group waits for
    // its own close call.
    ASSERT_EQ(ipPageOpenGroup(page, IP_GROUP_PRIVATE, props), 0);
    // Taken before anything is drawn, while the new group is the page's last object; the pointer
    // is needed later to close exactly this group.
    IPVis* g = page->lastVis;
    EXPECT_EQ(ipGroupGetType(g), IP_GROUP_BORDER); // Type decides at once
    IPVisPath* a = box(0, 0, 10, 10);
    ASSERT_EQ(ipGStatePop(page), 0);
    EXPECT_EQ(page->groupDepth, 0); // not closed by Q
    ASSERT_EQ(ipPageCloseGroup(page, g), 0); // its EMC
    EXPECT_EQ(ipVisGetParent(a), g);
    IPDict* dict = static_cast<IPVisGroup*>(g)->groupDict;
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(ipDictGetCount(dict), 2); // OrlecGroup itself is not kept
    EXPECT_EQ(ipGroupGetScale(g), 2);
    // The mark gives no vertical alignment, so this is what the getter returns without an entry.
    EXPECT_EQ(ipGroupGetAlignV(g), 77);
    EXPECT_STREQ(ipGroupGetTypeName(g), "Border");

    // A plain mark becomes a Select group; with nothing inside it stays empty.
    ASSERT_EQ(ipPageOpenGroup(page, IP_GROUP_PRIVATE, markProps({{"OrlecGroup", intObj(1)}})), 0);
    IPVis* empty = page->lastVis;
    ASSERT_EQ(ipPageCloseGroup(page, empty), 0);
    EXPECT_EQ(ipGroupGetType(empty), IP_GROUP_SELECT);
    EXPECT_EQ(ipGroupGetFirstChild(empty), nullptr);
    // Closing an empty group does not drop it; it stays in the page list as the last object.
    EXPECT_EQ(page->lastVis, empty);
    checkTree();
}

TEST_F(GroupTest, MoreThan1024OpenGroupsStayBalanced)
{
    // Goes past the size of the group stack on purpose: opening must still succeed there, and each
    // close must find its partner.
    const int n = IP_GROUP_STACK_MAX + 100;
    for (int i = 0; i < n; i++) {
        ASSERT_EQ(ipPageOpenGroup(page, IP_GROUP_PRIVATE, nullptr), 0);
        box(0, 0, 1, 1);
    }
    // The depth goes on counting beyond the stack's size; as it is an index, n open groups give n
    // - 1.
    EXPECT_EQ(page->groupDepth, n - 1);
    for (int i = 0; i < n; i++)
        ASSERT_EQ(ipPageCloseGroup(page, ipPageGetOpenGroup(page)), 0);
    EXPECT_EQ(page->groupDepth, -1);
    // Each level adds one group and one box, so the walk meets 2n objects.
    std::vector<IPVis*> order = checkTree();
    EXPECT_EQ(order.size(), static_cast<size_t>(2 * n));
    // The outermost group holds everything.
    EXPECT_EQ(page->head.next->next, nullptr);
}

TEST_F(GroupTest, GroupEditsKeepTheTreeWhole)
{
    IPVisPath* a = box(0, 0, 1, 1);
    IPVisPath* b = box(2, 0, 3, 1);
    IPVisPath* c0 = box(4, 0, 5, 1);
    IPVisPath* d = box(6, 0, 7, 1);
    // Group b and c in their place, with the form group maker.
    IPVisForm* form = ipGroupCreateFormGroup(page, b, d, 1);
    // The run goes from b up to, but not including, d. The final 1 puts the new group where b
    // stood.
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {a, form, b, c0, d}));
    EXPECT_FLOAT_EQ(form->formOpacity, 1.0f);
    // Dissolving puts the children back.
    EXPECT_EQ(ipGroupDissolve(form), d);
    // Dissolving returned d, the object that followed the group, so a caller walking the list can
    // carry on from there.
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {a, b, c0, d}));
    // A form group of the last objects, taken out again.
    IPVisForm* out = ipGroupCreateFormGroup(page, c0, nullptr, 0);
    // A null end means the run goes to the end of the list, and the 0 leaves the new group off the
    // page. c0 and d leave with it.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {a, b}));
    EXPECT_EQ(ipGroupGetFirstChild(out), c0);

    // Merge one group into another.
    IPVisGroup* g1 = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    IPVisGroup* g2 = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    ipPageAppendVisObj(page, g1);
    ipPageAppendVisObj(page, g2);
    // b has to leave the page list before it joins a group, or two lists would share its links.
    // Clearing next makes it a single object instead of the head of a chain.
    ipPageRemoveVis(page, b);
    b->next = nullptr;
    ipGroupAppendChild(g2, b);
    // The children of g2 move into g1, and g2 itself leaves the page.
    ipGroupMergeInto(page, g1, g2);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {a, g1, b}));
    // Replace: a new group takes g1's children and place.
    IPVisGroup* g3 = ipGroupCreate(page, IP_GROUP_BORDER, nullptr, nullptr);
    // g3 was never appended; the replacement alone puts it into the page list.
    ipGroupReplace(g3, g1);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {a, g3, b}));
    // Prepend a chain.
    IPVis* x = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    IPVis* y = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    // The chain is linked first because the prepend call is given only its first and last object.
    ipVisLink(x, y);
    ipGroupPrependChain(g3, x, y);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {a, g3, x, y, b}));
    // Prepending must leave the group's last child as it was.
    EXPECT_EQ(ipGroupGetLastChild(g3), b);
    EXPECT_EQ(ipGroupCountAllLeaves(g3), 3);
}

TEST_F(GroupTest, QuadKeepsTheChildrensCommonRotation)
{
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    // The lower-left corners lie at x 0, 30 and 60, and each child is turned about its own corner,
    // so all three share one angle.
    for (int i = 0; i < 3; i++)
        ipGroupAppendChild(g, turnedImage(i * 30.0f, 0, 20, 10, 30));
    ipGroupComputeQuad(g, 0);
    EXPECT_NEAR(quadGetAngle(&g->quad), 30, 0.01);
    // In the turned frame the children are 20 x 10 boxes whose corners step
    // by 30 along the unturned x axis: the union is 60 cos 30 + 20 wide and
    // 60 sin 30 + 10 high.
    float w, hgt;
    quadGetEdgeLengths(&w, &hgt, &g->quad);
    // About 51.96 + 20 = 71.96 wide, and below 30 + 10 = 40 high. An upright union would give
    // other lengths.
    EXPECT_NEAR(w, 60 * std::cos(degToRad(30)) + 20, 1e-3);
    EXPECT_NEAR(hgt, 60 * std::sin(degToRad(30)) + 10, 1e-3);
    OLKRect bounds;
    quadGetBounds(&bounds, &g->quad);
    // The group's box has to follow its quad; the two are computed together.
    EXPECT_FLOAT_EQ(g->bbox.left, bounds.left);
    // From a child at another angle on, joins are axis-aligned.
    ipGroupAppendChild(g, turnedImage(0, 50, 10, 10, 0));
    ipGroupComputeQuad(g, 0);
    EXPECT_NEAR(quadGetAngle(&g->quad), 0, 0.01);
    // The mixed angles leave no simple figure to expect, so the test asks that the group's box
    // reach around the children, within a small rounding margin.
    for (IPVis* c = g->firstChild; c; c = c->next) {
        OLKRect r = c->bbox;
        EXPECT_LE(g->bbox.left, r.left + 1e-3);
        EXPECT_GE(g->bbox.top, r.top - 1e-3);
        EXPECT_GE(g->bbox.right, r.right - 1e-3);
    }
}

TEST_F(GroupTest, ClipAndShadeGroupsTakeTheirFirstChildsBox)
{
    // box puts the path on the page, so it is taken off and its next link cleared before the chain
    // is built by hand.
    IPVisPath* clip = box(0, 0, 10, 10, IP_PAINT_CLIP);
    ipPageRemoveVis(page, clip);
    clip->next = nullptr;
    IPVisImage* img = image(-50, -50, 50, 50, false);
    // Both directions are linked, since the group takes over the chain through its first object
    // alone.
    clip->next = img;
    img->prev = clip;
    IPVisGroup* g = ipGroupCreate(page, IP_GROUP_CLIP, clip, nullptr);
    // The image spans -50 to 50, but the group gets the clip's 0 to 10, because what lies outside
    // the clip does not show.
    EXPECT_FLOAT_EQ(g->bbox.left, 0);
    EXPECT_FLOAT_EQ(g->bbox.right, 10);
    // With the children flag the union of the children counts.
    ipGroupComputeQuad(g, 1);
    EXPECT_FLOAT_EQ(g->bbox.left, -50);
    EXPECT_FLOAT_EQ(g->bbox.right, 50);
}

TEST_F(GroupTest, CollectionsAndTests)
{
    IPVisGroup* outer = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    // The tree is a galley holding one text, beside a form group holding an image and an unpainted
    // path.
    IPVis* galley = ipVisCreate(page->arena, IP_VIS_TEXT_GALLEY, nullptr);
    IPVisGroup* form = ipGroupCreate(page, IP_GROUP_FORM, nullptr, nullptr);
    IPVisImage* img = image(0, 0, 10, 10, false);
    IPVisPath* hidden = box(0, 0, 1, 1, IP_PAINT_NONE);
    ipPageRemoveVis(page, hidden);
    hidden->next = nullptr;
    ipGroupAppendChild(form, img);
    ipGroupAppendChild(form, hidden);
    ipGroupAppendChild(outer, galley);
    ipGroupAppendChild(outer, form);
    ipGroupAppendChild(galley, text(0, 0, 5, 5));
    EXPECT_EQ(ipGroupCountGalleys(outer), 1);
    IPVis* found[4] = {};
    EXPECT_EQ(ipGroupCollectGalleys(outer, found, 4), 1);
    // The array has four slots, and that size is passed as the limit; the return value tells how
    // many were filled.
    EXPECT_EQ(found[0], galley);
    // The image sits one group further down, so the search has to enter nested groups.
    EXPECT_TRUE(ipGroupHasImage(outer));
    EXPECT_TRUE(ipGroupHasDrawable(outer));
    // The galley with its text accounts for one leaf, the image and the unpainted path for the
    // others. With the flag set, the unpainted path drops out and 2 remain.
    EXPECT_EQ(ipGroupCountLeaves(outer, 0), 3);
    EXPECT_EQ(ipGroupCountLeaves(outer, 1), 2);
    EXPECT_EQ(ipGroupCollectImages(outer, found, 4), 1);
    OLKBuffer* buffer = olkBufferCreate();
    ASSERT_EQ(ipGroupCollectLeaves(outer, buffer), 0);
    // The buffer receives bare object pointers, one for each leaf counted with flag 0. The caller
    // creates the buffer and frees it.
    EXPECT_EQ(olkBufferGetLength(buffer), 3 * sizeof(void*));
    olkBufferFree(buffer);
}

TEST_F(GroupTest, SignaturesByIdentity)
{
    IPVisGroup* sig = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    ASSERT_EQ(ipGroupMakeSignature(page, sig, "Sig1"), 0);
    EXPECT_TRUE(ipVisIsSignatureGroup(sig));
    EXPECT_STREQ(ipGroupGetSignatureID(sig), "Sig1");
    // The signature becomes a child of a clip group, so finding it from there means searching
    // below the starting object.
    IPVisGroup* clip = ipGroupCreate(page, IP_GROUP_CLIP, sig, nullptr);
    ipPageAppendVisObj(page, clip);
    EXPECT_EQ(ipVisFindSignature(clip, "Sig1"), sig);
    // A null name matches a signature of any name.
    EXPECT_EQ(ipVisFindSignature(clip, nullptr), sig);
    EXPECT_EQ(ipVisFindSignature(clip, "Other"), nullptr);
    EXPECT_TRUE(ipPageHasSignature(page, "Sig1"));
    IPVisGroup* second = ipGroupCreate(page, IP_GROUP_SELECT, nullptr, nullptr);
    ASSERT_EQ(ipGroupMakeSignature(page, second, "Sig1"), 0);
    ipPageAppendVisObj(page, second);
    // One match is nested in the clip group and one is at page level; the count includes both.
    EXPECT_EQ(ipVisListCountSignatures(page->head.next, "Sig1"), 2);
    EXPECT_FALSE(ipPageHasSignature(page, "Sig1")); // exactly one is asked for
}

TEST_F(GroupTest, DifferentClipsAreToldApartByTheirPaths)
{
    // The first two clips are separate objects with the same outline; the third is 20 wide instead
    // of 10.
    IPVisPath* c1 = box(0, 0, 10, 10, IP_PAINT_CLIP);
    IPVisPath* c2 = box(0, 0, 10, 10, IP_PAINT_CLIP);
    IPVisPath* c3 = box(0, 0, 20, 10, IP_PAINT_CLIP);
    for (IPVisPath* p : {c1, c2, c3}) {
        ipPageRemoveVis(page, p);
        p->next = nullptr;
    }
    IPVis* x = image(0, 0, 1, 1, false);
    IPVis* y = image(0, 0, 1, 1, false);
    IPVis* z = image(0, 0, 1, 1, false);
    // The clip goes first in each chain, as a clip group expects its path to be the first child.
    ipVisLink(c1, x);
    ipVisLink(c2, y);
    ipVisLink(c3, z);
    // The returned groups are not needed: the comparison below reaches them through the parents of
    // x, y and z.
    ipGroupCreate(page, IP_GROUP_CLIP, c1, nullptr);
    ipGroupCreate(page, IP_GROUP_CLIP, c2, nullptr);
    ipGroupCreate(page, IP_GROUP_CLIP, c3, nullptr);
    // Equal outlines count as the same clip even though the groups and path objects differ.
    EXPECT_FALSE(ipVisInDifferentClip(x, y));
    EXPECT_TRUE(ipVisInDifferentClip(x, z));
    EXPECT_FALSE(ipVisInDifferentClip(x, x));
    IPVis* loose = image(0, 0, 1, 1, false);
    // An object outside any clip group differs from one that is clipped.
    EXPECT_TRUE(ipVisInDifferentClip(x, loose));
}

} // namespace
