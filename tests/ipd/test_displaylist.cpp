// The page display list on hand-built lists: appending and deleting at the
// end, replacing, the drawable objects and their marks, content bounds, hit
// tests, the tidying after a read, compacting deleted text and the main
// colour family.
#include "test_vis_support.h"

#include "global/files/olkbuffer.h"
#include "iptlpage.h"

namespace {

// Shared fixture: box(), image(), mark() and textWith() put their object on the page themselves,
// while text() leaves the append to the caller, so its colours or characters can be set first.
class DisplayListTest : public PageTest
{
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // Both boxes span 0 to 500 each way, the limit against which the content bounds below are
        // cropped.
        page->mediaBox = page->cropBox = OLKRect {500, 0, 0, 500};
    }
    // q <clip rect> W n <objects> Q: a Clip group holding what `draw` appends.
    template <typename Fn> IPVis* clipGroup(float x, float y, float w, float h, Fn draw)
    {
        // The checks here are EXPECT rather than ASSERT because the helper returns a value, and a
        // fatal assertion can stand only in a void function.
        EXPECT_EQ(ipGStatePush(page), 0);
        clipRect(x, y, w, h);
        draw();
        EXPECT_EQ(ipGStatePop(page), 0);
        // Once the pop has closed the group, lastVis is the group itself and not its last child,
        // so this must be read before anything else is appended.
        return page->lastVis;
    }
    IPVis* mark(int kind)
    {
        IPVis* v = ipVisCreate(page->arena, kind, nullptr);
        ipPageAppendVisObj(page, v);
        return v;
    }
    // Prints left, bottom, right, top, whatever the order of the struct's fields; %g drops
    // trailing zeros, so expected strings can use whole numbers.
    std::string rect(const OLKRect& r)
    {
        char text[100];
        std::snprintf(text, sizeof text, "%g %g %g %g", r.left, r.bottom, r.right, r.top);
        return text;
    }
    IPVisText* textWith(const std::vector<uint16_t>& unicodes, float left)
    {
        // The run is 10 by 10 with its left edge at the given x, so callers passing 0, 20 and 40
        // get runs that don't overlap.
        IPVisText* t = text(left, 0, left + 10, 10);
        std::vector<CharRecord> records(unicodes.size());
        for (size_t i = 0; i < unicodes.size(); i++)
            records[i].unicode = unicodes[i];
        t->chars = ipCharStringCreate(page->arena, records.data(), static_cast<int>(records.size()));
        ipPageAppendVisObj(page, t);
        return t;
    }
};

TEST_F(DisplayListTest, AppendingAfterAGroupStaysAtTheTopLevel)
{
    IPVis* group = clipGroup(0, 0, 100, 100, [&] { box(10, 10, 20, 20); });
    page->parsed = 1;
    IPVisPath* a = box(30, 30, 40, 40);
    // The predecessor is the whole group, not the box inside it, which was the last object drawn
    // before.
    EXPECT_EQ(a->prev, group);
    EXPECT_EQ(ipPageGetLastVisObj(page), a);
    // An object's chain is cut: only the object itself is appended.
    IPVis* b = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    IPVis* c = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    b->next = c;
    ipPageAppendVisObj(page, b);
    EXPECT_EQ(b->next, nullptr);
    // Five objects: the group, its clip path, the box inside, a and b. Had c come along with b,
    // there would be six.
    EXPECT_EQ(checkTree().size(), 5u);
    EXPECT_EQ(ipPageGetLastTopObj(page), b);
}

TEST_F(DisplayListTest, DeletingTheLastObjectMakesItsPredecessorLast)
{
    IPVisPath* first = box(0, 0, 10, 10);
    IPVis* group = clipGroup(0, 0, 100, 100, [&] { box(10, 10, 20, 20); });
    IPVisPath* last = box(30, 30, 40, 40);
    page->parsed = 1;
    ipPageDeleteVisObj(page, last);
    EXPECT_EQ(ipPageGetLastVisObj(page), group);
    EXPECT_GT(ipPageIsEdited(page), 0);
    // The group takes its clip path and box with it, so the last object falls back to first.
    ipPageDeleteVisObj(page, group);
    EXPECT_EQ(ipPageGetLastVisObj(page), first);
    ipPageDeleteVisObj(page, first);
    EXPECT_EQ(ipPageGetLastVisObj(page), nullptr);
    // An empty list is not a null lastVis: it points back at the head sentinel, while the getter
    // reports nullptr for the same state.
    EXPECT_EQ(page->lastVis, &page->head);
    checkTree();
}

TEST_F(DisplayListTest, ReplacingKeepsThePlace)
{
    IPVisPath* inner = nullptr;
    IPVis* group = clipGroup(0, 0, 100, 100, [&] { inner = box(10, 10, 20, 20); });
    IPVisPath* last = box(30, 30, 40, 40);
    IPVis* clip = ipGroupGetFirstChild(group);
    // The clip path's replacements become the group's first children.
    IPVis* r1 = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    IPVis* r2 = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    IPVis* list[] = {r1, r2};
    EXPECT_EQ(ipPageReplaceVisObjList(page, clip, list, 2), 0);
    EXPECT_EQ(ipGroupGetFirstChild(group), r1);
    // The two replacements are spliced in where the clip path stood, so r2 must link on to the box
    // that followed it.
    EXPECT_EQ(r2->next, inner);
    // Replacing the last object moves the last-object pointer.
    IPVis* r3 = ipVisCreate(page->arena, IP_VIS_PATH, nullptr);
    EXPECT_EQ(ipPageReplaceVisObj(last, page, r3), 0);
    EXPECT_EQ(page->lastVis, r3);
    // The order shows both replacements in place, with the old clip path and the old last box gone
    // from the tree.
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {group, r1, r2, inner, r3}));
    EXPECT_TRUE(ipPageOwnsVisObj(page, r3));
    // This object lives on the test's stack and was not created from the page's arena, so the page
    // must not claim it.
    IPVis heap {};
    EXPECT_FALSE(ipPageOwnsVisObj(page, &heap));
}

TEST_F(DisplayListTest, DrawableObjectsFollowTheNoDrawMarks)
{
    IPVisPath* a = box(0, 0, 10, 10);
    IPVisPath* b = box(20, 20, 30, 30);
    // Starting at -1 shows that the call itself writes the count, including the zero in the empty
    // case further down.
    int32_t count = -1;
    IPVis** objects = ipPageGetVisObjects(page->head.next, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(objects[0], a);
    EXPECT_EQ(objects[1], b);
    // The returned array is the caller's to free, but the objects it points to stay with the page.
    std::free(objects);

    // The marks must be saved before hiding, since hiding overwrites them and the restore below
    // brings back what was saved.
    ipPageSaveNoDrawMarks(page);
    ipPageHideObjects(page);
    EXPECT_EQ(ipVisListCountDrawable(page->head.next), 0);
    // With nothing drawable the result is nullptr, which could also mean failure. A stale error is
    // planted to check that the call clears it, so callers can tell the two apart.
    OLK_SET_ERROR(3, "left over");
    EXPECT_EQ(ipPageGetVisObjects(page->head.next, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(olkGetError(), 0);
    ipPageRestoreNoDrawMarks(page);
    EXPECT_EQ(ipVisListCountDrawable(page->head.next), 2);
}

TEST_F(DisplayListTest, MarkOnlyKeepsTheClipOfWhatIsShown)
{
    IPVisPath* outside = box(0, 0, 10, 10);
    IPVisPath* shown = nullptr;
    IPVisPath* hidden = nullptr;
    IPVis* group = clipGroup(0, 0, 100, 100, [&] {
        shown = box(10, 10, 20, 20);
        hidden = box(30, 30, 40, 40);
    });
    IPVis* only[] = {shown};
    // One object is listed, yet its group and the group's clip path must stay drawable too, or the
    // object would vanish or lose its clipping. The sibling in the same group is hidden.
    ipVisListMarkOnly(page->head.next, only, 1);
    EXPECT_EQ(outside->noDraw, 1);
    EXPECT_EQ(group->noDraw, 0);
    EXPECT_EQ(ipGroupGetFirstChild(group)->noDraw, 0);
    EXPECT_EQ(shown->noDraw, 0);
    EXPECT_EQ(hidden->noDraw, 1);
    ipPageShowObjects(page);
    // The count takes in the group and its clip path as well as the three boxes, which makes five.
    EXPECT_EQ(ipVisListCountDrawable(page->head.next), 5);
}

TEST_F(DisplayListTest, ContentBounds)
{
    box(10, 10, 20, 20);
    box(400, 400, 600, 450); // runs off the page
    box(100, 100, 300, 300, IP_PAINT_NONE); // not painted: never counted
    clipGroup(50, 50, 10, 10, [&] { box(0, 0, 200, 200); }); // clipped to 50..60
    // A page guide along the bottom edge. It alone reaches down to 0, so the bounds below show
    // which calls count guides.
    IPVisPath* guide = box(0, 0, 500, 1, IP_PAINT_STROKE);
    guide->guideFlags = IP_GUIDE_PAGE_GUIDE;

    OLKRect r;
    ipPageGetObjectBounds(page, &r);
    // The guide pulls left and bottom to 0, and the box reaching 600 is cropped to the page's 500.
    EXPECT_EQ(rect(r), "0 0 500 450");
    ipPageGetContentBounds(page, &r);
    // Without the guide, left and bottom come from the first box at 10. The clipped box adds just
    // 50 to 60; taken unclipped, it would have pulled them to 0.
    EXPECT_EQ(rect(r), "10 10 500 450");
    ipPageGetPageBBox(page, &r);
    // Guides are left out here too, but nothing is cropped to the page, so the right edge stays at
    // 600.
    EXPECT_EQ(rect(r), "10 10 600 450");
    // Over a range ending in the clip group.
    ipVisListGetBBox(page, page->head.next, page->lastVis->prev, &r, nullptr, 0, 1);
    EXPECT_EQ(rect(r), "10 10 600 450");
}

TEST_F(DisplayListTest, HitTests)
{
    IPVisText* big = text(0, 0, 100, 100);
    IPVisText* small = text(10, 10, 20, 20);
    ipPageAppendVisObj(page, big);
    ipPageAppendVisObj(page, small);
    IPVisImage* img = image(200, 200, 300, 300);
    // Both texts cover this point; the small one, appended later, is found. At 50, 50 the small
    // one no longer reaches, so the big one is.
    EXPECT_EQ(ipPageFindTextAt(page, 15, 15), small);
    EXPECT_EQ(ipPageFindTextAt(page, 50, 50), big);
    EXPECT_EQ(ipPageFindTextAt(page, 250, 250), nullptr);
    EXPECT_EQ(ipPageFindImageAt(page, 250, 250), img);

    OLKPoint p = {250, 250};
    EXPECT_EQ(ipPageFindLockedAt(page, &p), nullptr);
    EXPECT_FALSE(ipPageHasLockedObjects(page));
    // A locked page guide over the whole page, added after the image. It must neither count as a
    // locked object nor hide the locked image at the same point.
    IPVisPath* frame = box(0, 0, 500, 500, IP_PAINT_STROKE);
    frame->guideFlags = IP_GUIDE_PAGE_GUIDE;
    frame->locked = 1;
    EXPECT_FALSE(ipPageHasLockedObjects(page));
    ipVisSetLocked(img, 1);
    EXPECT_TRUE(ipPageHasLockedObjects(page));
    EXPECT_EQ(ipPageFindLockedAt(page, &p), img);
}

TEST_F(DisplayListTest, TidyingAfterARead)
{
    // A begin and end mark with nothing between them, which the tidying drops as a pair.
    IPVis* bdc = mark(IP_VIS_BDC);
    IPVis* emc = mark(IP_VIS_EMC);
    // Three unpainted paths in a row, of which the first alone survives.
    IPVisPath* n1 = box(0, 0, 1, 1, IP_PAINT_NONE);
    IPVisPath* n2 = box(0, 0, 2, 2, IP_PAINT_NONE);
    IPVisPath* n3 = box(0, 0, 3, 3, IP_PAINT_NONE);
    IPVisPath* painted = box(0, 0, 4, 4);
    // A clip that cuts nothing off goes; one that cuts goes not.
    IPVis* loose = clipGroup(0, 0, 100, 100, [&] { box(10, 10, 20, 20); });
    IPVis* tight = clipGroup(0, 0, 15, 15, [&] { box(10, 10, 20, 20); });
    // Fetched before the tidying, because the loose group is gone afterwards and can't be asked
    // for its children.
    IPVis* kept = ipVisGetNextInTree(ipGroupGetFirstChild(loose));
    ipPageTidyMarkedContent(page);
    ipPageTidyClipGroups(page);
    std::vector<IPVis*> order = checkTree();
    EXPECT_EQ(std::count(order.begin(), order.end(), bdc), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), emc), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), n1), 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), n2), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), n3), 0);
    EXPECT_EQ(std::count(order.begin(), order.end(), painted), 1);
    EXPECT_EQ(std::count(order.begin(), order.end(), loose), 0);
    // The box outlives its group and moves up into the group's place, right after the painted
    // path.
    EXPECT_EQ(kept->prev, painted);
    EXPECT_EQ(std::count(order.begin(), order.end(), tight), 1);
}

TEST_F(DisplayListTest, DoubledChangeIdSpansKeepTheInnermost)
{
    // Three change-id spans nested round one object, and a plain BDC pair.
    auto span = [&]() {
        auto* m = static_cast<IPVisMark*>(mark(IP_VIS_BDC));
        ipObjSetName("Span", &m->props);
        IPDict* d = ipDictCreate(doc);
        IPObj ci;
        ipDictPut(d, ipNameIntern("CI"), ipObjSetInt(3, &ci));
        ipObjSetDict(d, &m->operand);
        return static_cast<IPVis*>(m);
    };
    span();
    span();
    IPVis* inner = span();
    IPVis* body = box(0, 0, 1, 1);
    // Marks pair up by nesting, so the first end mark closes the innermost span and the next two
    // close the outer ones.
    IPVis* innerEnd = mark(IP_VIS_EMC);
    mark(IP_VIS_EMC);
    mark(IP_VIS_EMC);
    IPVis* other = mark(IP_VIS_BDC);
    IPVis* otherBody = box(0, 0, 2, 2);
    IPVis* otherEnd = mark(IP_VIS_EMC);
    ipPageTidyMarkedContent(page);
    // Ten objects become six: the two outer begin marks go together with their own end marks, so
    // the rest stays balanced. The plain pair has content and no change id, and is left alone.
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {inner, body, innerEnd, other, otherBody, otherEnd}));
}

TEST_F(DisplayListTest, DeletedCharactersAreCompactedWhenGalleysGo)
{
    // Positioned spaces (0xFFFE) stay text; runs with the deleted bit go.
    IPVisText* spaced = textWith({'a', 0xFFFE, 'b'}, 0);
    IPVisText* gone = textWith({'x', 'y'}, 20);
    gone->textAttr |= IP_TEXT_ATTR_DELETED;
    IPVisText* whole = textWith({'c'}, 40);
    int32_t visible = 0;
    page->parsed = 1;
    // The deleted run is still in the list but is not counted as text, hence two of three.
    EXPECT_EQ(ipPageCountTextObjs(page, &visible), 2);
    EXPECT_EQ(visible, 2);
    // Unedited: nothing is compacted.
    EXPECT_EQ(ipPageFreeGalleys(page), 0);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {spaced, gone, whole}));
    // The edited state is what lets the next call compact; the same call a moment ago left the
    // list as it was.
    ipPageSetEdited(page);
    EXPECT_EQ(ipPageFreeGalleys(page), 0);
    EXPECT_EQ(spaced->chars->count, 3);
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {spaced, whole}));
}

TEST_F(DisplayListTest, MainColourFamily)
{
    IPVisText* t = text(0, 0, 10, 10);
    t->fillColour = gray(0);
    ipPageAppendVisObj(page, t);
    IPVisPath* p = box(20, 20, 30, 30);
    p->fillColour = rgb(1, 0, 0);
    int count = 0;
    // One gray text and one red path are on the page, and gray is the family expected.
    EXPECT_EQ(ipPageGetMainColourFamily(page, &count), IP_COLOUR_DEVICE_GRAY);
    EXPECT_EQ(count, 2);
}

TEST_F(DisplayListTest, DroppingThePendingObject)
{
    IPVisPath* a = box(0, 0, 10, 10);
    IPVis* group = clipGroup(0, 0, 100, 100, [&] { box(10, 10, 20, 20); });
    IPVis* inner = ipVisGetNextInTree(ipGroupGetFirstChild(group));
    ipPageSetPendingObj(page, group);
    EXPECT_TRUE(ipPageHasPendingObj(page));
    // Being pending covers the group's content too, so the box inside counts although the group
    // alone was set.
    EXPECT_TRUE(ipPageIsPendingObj(page, inner));
    EXPECT_FALSE(ipPageIsPendingObj(page, a));
    // This name hides the fixture's box() for the rest of the test, so draw any further boxes
    // above it.
    OLKRect box;
    ipPageDropPendingObj(page, &box);
    // The dropped area is the group's clip of 0 to 100, not the 10 to 20 of the box inside it.
    EXPECT_EQ(rect(box), "0 0 100 100");
    EXPECT_FALSE(ipPageHasPendingObj(page));
    EXPECT_EQ(checkTree(), (std::vector<IPVis*> {a}));
}

TEST_F(DisplayListTest, GalleyAtAPoint)
{
    // Three galleys over one another: one without lines, one not offered for
    // editing, one that is.
    int line = 0;
    Galley galleys[3] = {};
    for (int i = 0; i < 3; i++) {
        IPVisGroup* g = ipGroupCreate(page, IP_GROUP_TEXT, nullptr, nullptr);
        ASSERT_NE(g, nullptr);
        OLKRect r = {100, 0, 0, 100};
        quadFromRect(&g->quad, &r);
        galleys[i].group = g;
        galleys[i].firstLine = galleys[i].lastLine = &line;
        galleys[i].next = i < 2 ? &galleys[i + 1] : nullptr;
    }
    galleys[0].firstLine = galleys[0].lastLine = nullptr;
    galleys[1].flags = 1;
    page->galleys = &galleys[0];
    // All three cover the point, so the search has to pass over the first two and go on down the
    // chain.
    EXPECT_EQ(ipPageGetGalleyAt(page, 50, 50), &galleys[2]);
    EXPECT_EQ(ipPageGetGalleyAt(page, 150, 50), nullptr);
    // Until the text layer links galleys, no page is linked.
    int count = -1;
    EXPECT_EQ(ipPageGetLinkedPages(page, &count), nullptr);
    EXPECT_EQ(count, 0);
    // The galleys live on this test's stack, so the page must let go of them before the test
    // returns.
    page->galleys = nullptr;
}

TEST_F(DisplayListTest, DocumentPairsCountWhileThePageIsUnedited)
{
    EXPECT_FALSE(ipPageIsDocPairSet(page, 7));
    EXPECT_EQ(ipPageSetDocPair(page, 7), 0);
    EXPECT_EQ(ipPageSetDocPair(page, 7), 0);
    // Setting the same pair twice stores it once: two 32-bit integers, not four.
    EXPECT_EQ(olkBufferGetLength(doc->lists[2]), 2 * sizeof(int32_t));
    EXPECT_TRUE(ipPageIsDocPairSet(page, 7));
    EXPECT_FALSE(ipPageIsDocPairSet(page, 8));
    ipPageSetEdited(page);
    EXPECT_FALSE(ipPageIsDocPairSet(page, 7));
    // Editing doesn't erase the pair from the document's buffer; the lookup merely ignores it.
    // Clearing the edited state makes it count again without setting it anew.
    ipPageClearEdited(page);
    EXPECT_TRUE(ipPageIsDocPairSet(page, 7));
}

} // namespace

TEST_F(DisplayListTest, ThinImageRulesArePairsThatStayRemoved)
{
    int32_t count = -1;
    EXPECT_EQ(ipPageGetThinRules(page, &count), nullptr);
    EXPECT_EQ(count, 0);
    // Enough pairs to grow the array more than once.
    for (int i = 0; i < 20; i++) {
        OLKPoint a {float(i), 10}, b {float(i), 90};
        ASSERT_EQ(ipPageAddThinRule(page, &a, &b), 0);
    }
    // Fetched after the last add, since an array that grows may move.
    OLKPoint* rules = ipPageGetThinRules(page, &count);
    ASSERT_NE(rules, nullptr);
    // The count is in points, not rules: rule i takes slots 2i and 2i + 1, so 20 rules give 40 and
    // rule 7 sits at 14 and 15.
    ASSERT_EQ(count, 40);
    EXPECT_EQ(rules[2 * 7].x, 7);
    EXPECT_EQ(rules[2 * 7 + 1].y, 90);
    // The index counts rules, not points, so 0 to 19 are valid here and the two calls after this
    // one must change nothing.
    ipPageRemoveThinRule(page, 7);
    ipPageRemoveThinRule(page, 20); // past the end: nothing
    ipPageRemoveThinRule(page, -1);
    rules = ipPageGetThinRules(page, &count);
    EXPECT_EQ(count, 40) << "removing keeps the pair's slots";
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(rules[14 + i].x, IP_THIN_RULE_REMOVED);
        EXPECT_EQ(rules[14 + i].y, IP_THIN_RULE_REMOVED);
    }
    // The neighbours, rules 6 and 8, keep their slots and values, so indexes held elsewhere stay
    // right after a removal.
    EXPECT_EQ(rules[12].x, 6);
    EXPECT_EQ(rules[16].x, 8);
}
