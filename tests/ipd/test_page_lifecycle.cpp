// The page tree with loading and release: use counts, edited pages that stay
// until their document goes, missing page objects replaced by blank pages,
// content read on demand (and its failures), damaged trees, and the bounds
// of the resource and graphics-state stacks.
#include "test_page_support.h"

#include "ipfontlist.h"
#include "ipgstate.h"
#include "ipresdict.h"

#include <climits>

using namespace pagetest;

namespace {

// Pages 4, 6, ... with the Kids and /Count given.
PdfFile treeOf(const std::string& kids, int count, int pages)
{
    PdfFile pdf;
    pdf.withInfo = false;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
    for (int p = 0; p < pages; p++) {
        int size = 100 + 10 * p;
        pdf.object(4 + 2 * p, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 " + std::to_string(size) + " "
                + std::to_string(size) + "] >>");
    }
    return pdf;
}

std::string kidsOf(int pages)
{
    std::string kids;
    for (int p = 0; p < pages; p++)
        kids += std::to_string(4 + 2 * p) + " 0 R ";
    return kids;
}

using PageLifecycleTest = PageDocTest;

TEST_F(PageLifecycleTest, UsesAndEdits)
{
    IPDoc* d = open(treeOf(kidsOf(2), 2, 2).build());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ipDocGetPage(d, 0), nullptr);
    IPPage* a = ipDocLoadPage(d, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ipDocLoadPage(d, 0), a);
    EXPECT_EQ(ipPageGetUseCount(a), 2);
    EXPECT_EQ(ipDocGetPage(d, 0), a);
    EXPECT_EQ(ipPageGetUseCount(a), 2);
    ipPageRelease(a);
    EXPECT_EQ(ipDocGetPage(d, 0), a);
    ipPageRelease(a);
    EXPECT_EQ(ipDocGetPage(d, 0), nullptr);

    // An edited page survives every release and goes with its document.
    IPPage* b = ipDocLoadPage(d, 1);
    ASSERT_NE(b, nullptr);
    ipPageSetEdited(b);
    EXPECT_EQ(ipPageIsEdited(b), 1);
    EXPECT_TRUE(ipDocIsModified(d));
    ipPageRelease(b);
    ipPageRelease(b);
    EXPECT_EQ(ipDocGetPage(d, 1), b);
    EXPECT_EQ(ipPageGetUseCount(b), 1);
    // Once its edits are saved, the last release frees it.
    ipPageClearEdited(b);
    ipPageRelease(b);
    EXPECT_EQ(ipDocGetPage(d, 1), nullptr);

    // Marking is suspended: no edit.
    IPPage* c = load(d, 0);
    ipDocSetModifiedSuspended(d, 1);
    ipPageSetEdited(c);
    EXPECT_EQ(ipPageIsEdited(c), 0);
    ipDocSetModifiedSuspended(d, 0);

    // Out of range.
    EXPECT_EQ(ipDocLoadPage(d, 2), nullptr);
    EXPECT_EQ(olkGetError(), 19);
    EXPECT_EQ(ipDocGetPage(d, -1), nullptr);
    EXPECT_EQ(olkGetError(), 19);
}

TEST_F(PageLifecycleTest, EditedPagesAreFreedWithTheirDocument)
{
    // Run under the leak checker: nothing of the page may stay behind.
    IPDoc* d = ipDocCreate(write(treeOf(kidsOf(1), 1, 1).build()).c_str());
    ASSERT_NE(d, nullptr);
    IPPage* page = ipDocLoadPage(d, 0);
    ASSERT_NE(page, nullptr);
    ipPageGetFirstVisObj(page, nullptr);
    ipPageSetEdited(page);
    ipPageRelease(page);
    ipDocFree(d);
}

TEST_F(PageLifecycleTest, MissingPageObjectsBecomeBlankPages)
{
    // A null kid and a kid whose object is missing, each followed by a page.
    IPDoc* d = open(treeOf("4 0 R null 6 0 R 90 0 R 8 0 R", 5, 3).build());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(d->pageCount, 5);
    IPPage* blank = load(d, 1);
    ASSERT_NE(blank, nullptr) << olkGetErrorMessage();
    // The size of the page after it.
    EXPECT_EQ(boxText(blank->mediaBox), "0 0 110 110");
    IPPage* second = load(d, 3);
    ASSERT_NE(second, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(boxText(second->mediaBox), "0 0 120 120");
    // The tree holds the new pages in their places.
    IPObj* pages = resolve(d, 3);
    IPArray* kids = ipDictGet(pages->v.dict, "Kids", IPOBJ_ARRAY)->v.array;
    EXPECT_EQ(kids->items[1].type, IPOBJ_REF);
    EXPECT_EQ(kids->items[1].v.ref, ipDocGetPageRef(d, 1));
    EXPECT_EQ(kids->items[3].v.ref, ipDocGetPageRef(d, 3));
    // Whose Parent is the node that holds them.
    EXPECT_EQ(ipPageGetInheritedKey(blank, "Parent")->v.ref, ipRefMake(3, 0));
    EXPECT_TRUE(ipDocIsModified(d));

    // Many missing pages before the page whose size they take, and a run
    // between two pages: the first load repairs them all in one walk of the
    // tree (a walk per page would make such a file take quadratic time).
    std::string nulls;
    for (int i = 0; i < 3000; i++)
        nulls += "null ";
    IPDoc* many = open(treeOf(nulls + "4 0 R null null 6 0 R", 3004, 2).build());
    ASSERT_NE(many, nullptr);
    ASSERT_EQ(many->pageCount, 3004);
    IPPage* p = load(many, 0);
    ASSERT_NE(p, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(boxText(p->mediaBox), "0 0 100 100");
    IPArray* manyKids = ipDictGet(resolve(many, 3)->v.dict, "Kids", IPOBJ_ARRAY)->v.array;
    for (int i = 0; i < manyKids->count; i++) {
        EXPECT_NE(ipDocGetPageRef(many, i), 0u) << i;
        EXPECT_EQ(manyKids->items[i].v.ref, ipDocGetPageRef(many, i)) << i;
    }
    for (int i : {2999, 3002}) {
        p = load(many, i);
        ASSERT_NE(p, nullptr) << i << ": " << olkGetErrorMessage();
        EXPECT_EQ(boxText(p->mediaBox), i < 3000 ? "0 0 100 100" : "0 0 110 110");
    }

    // A missing last page has no neighbour to take the size of.
    IPDoc* last = open(treeOf("4 0 R null", 2, 1).build());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(ipDocLoadPage(last, 1), nullptr);
    EXPECT_EQ(olkGetError(), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "Page 2: the page tree names no object for it");
    // A one-page document with its page missing cannot load it.
    IPDoc* one = open(treeOf("null", 1, 0).build());
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(ipDocLoadPage(one, 0), nullptr);
    EXPECT_EQ(olkGetError(), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "Page 1: the page tree names no object for it");
}

TEST_F(PageLifecycleTest, DamagedTreesAreWalkedOnce)
{
    struct Case {
        const char* name;
        PdfFile pdf;
        int pages;
    };
    PdfFile loop = treeOf("4 0 R 3 0 R 6 0 R", 2, 2); // the root among its own kids
    PdfFile fewer = treeOf(kidsOf(4), 3, 4);
    PdfFile more = treeOf(kidsOf(3), 5, 3);
    PdfFile absurd = treeOf(kidsOf(2), 2147483647, 2);
    PdfFile negative = treeOf(kidsOf(2), -4, 2);
    PdfFile shared = treeOf("10 0 R 10 0 R", 2, 2);
    shared.object(10, "<< /Type /Pages /Parent 3 0 R /Kids [4 0 R 6 0 R] /Count 2 >>");
    // A Pages node stored as an array of pairs, a node without Type (a Pages
    // node), and a kid of another type (skipped).
    PdfFile odd = treeOf("10 0 R 11 0 R 12 0 R", 2, 2);
    odd.object(10, "[/Type /Pages /Parent 3 0 R /Kids [4 0 R] /Count 1]");
    odd.object(11, "<< /Parent 3 0 R /Kids [6 0 R] >>");
    odd.object(12, "<< /Type /Annot /Subtype /Text >>");
    Case cases[] = {{"loop", loop, 2}, {"fewer", fewer, 3}, {"more", more, 3}, {"absurd", absurd, 2},
        {"negative", negative, 2}, {"shared", shared, 2}, {"odd nodes", odd, 2}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = open(c.pdf.build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->pageCount, c.pages);
        EXPECT_EQ(ipDocGetPageCount(d), c.pages);
        for (int i = 0; i < d->pageCount; i++)
            EXPECT_NE(load(d, i), nullptr) << i << ": " << olkGetErrorMessage();
    }
}

// A root whose /Count claims more pages than the tree holds: the document
// reports the pages that exist, and walks over its pages (the document font
// list, which the GUI builds at open) end with them. The root keeps its
// claim until the document changes its pages.
TEST_F(PageLifecycleTest, PageCountIsThePagesThatExistWhateverTheRootClaims)
{
    const struct {
        const char* count;
        int claimed;
    } cases[] = {{"10000000000", INT_MAX}, {"3", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        PdfFile pdf = treeOf(kidsOf(1), 1, 1);
        pdf.object(3, std::string("<< /Type /Pages /Kids [4 0 R] /Count ") + c.count
                + " /Resources << /Font << /F1 5 0 R >> >> >>");
        pdf.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        ASSERT_EQ(ipDocGetPageCount(d), 1);
        EXPECT_EQ(ipDocGetPageTreeCount(d), c.claimed);
        int fonts = -1;
        EXPECT_NE(ipDocGetFontList(d, &fonts), nullptr) << olkGetErrorMessage();
        EXPECT_EQ(fonts, 1);
        EXPECT_EQ(ipDocLoadPage(d, 1), nullptr);
        EXPECT_EQ(olkGetError(), 19);
    }
}

TEST_F(PageLifecycleTest, ParentLoopsEndInheritedLookups)
{
    // The page's Parent leads to a node whose Parent is the page again.
    PdfFile pdf = treeOf("4 0 R", 1, 0);
    pdf.object(4, "<< /Type /Page /Parent 10 0 R >>");
    pdf.object(10, "<< /Type /Pages /Parent 4 0 R /Kids [] >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ipPageGetInheritedKey(page, "CropBox"), nullptr);
    EXPECT_EQ(boxText(page->mediaBox), "0 0 612 792");
    EXPECT_EQ(ipPageFindResource(page, "Font", ipNameIntern("F1")), nullptr);
}

// Content read on demand. Content that cannot be read leaves the page parsed,
// its error recorded and nothing built from it (no guides, margin frame or
// grid; the edit counter as it was); a Contents reference to a missing
// object is an empty page.
TEST_F(PageLifecycleTest, ContentIsReadOnDemand)
{
    // Status -1: some error code.
    struct Case {
        const char* name;
        std::string page;
        int status;
        bool built; // the page's guides, margin frame and grid are made
    } cases[] = {
        {"no contents", "", 0, true},
        {"stream", "/Contents 5 0 R", 0, true},
        {"array of streams", "/Contents [5 0 R 5 0 R]", 0, true},
        {"missing object", "/Contents 40 0 R", 0, false},
        {"a number", "/Contents 7", 35, false},
        {"a dictionary", "/Contents << /A 1 >>", 35, false},
        {"array holding a number", "/Contents [5 0 R 7]", 12, false},
        {"array with a missing stream", "/Contents [5 0 R 41 0 R]", -1, false},
    };
    const std::string guides = "/Resources << /OrlecGuides << /X [100] /Y [50] >> >> /MediaBox [0 0 200 200] ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = open(onePage(guides + c.page, "", "q 0 0 10 10 re f").build());
        ASSERT_NE(d, nullptr);
        d->showGrid = 1;
        IPPage* page = load(d, 0);
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->parsed);
        ipPageSetEdited(page);
        int status = 0;
        IPVis* first = ipPageGetFirstVisObj(page, &status);
        if (c.status < 0) {
            EXPECT_NE(status, 0);
        } else {
            EXPECT_EQ(status, c.status) << olkGetErrorMessage();
        }
        if (status) {
            EXPECT_EQ(olkGetError(), status);
        }
        EXPECT_TRUE(page->parsed);
        int guideObjects = 0;
        for (IPVis* v = first; v; v = v->next)
            guideObjects += ipVisIsGuide(v) ? 1 : 0;
        EXPECT_EQ(guideObjects, c.built ? 3 : 0);
        EXPECT_EQ(ipPageGetFirstGuideObj(page) != nullptr, c.built);
        EXPECT_EQ(ipPageIsEdited(page), c.built ? 0 : 1);
        // Read once: a content error is not met again.
        ipPageGetFirstVisObj(page, &status);
        EXPECT_EQ(status, 0);
    }
}

TEST_F(PageLifecycleTest, UnparseForgetsTheList)
{
    IPDoc* d = open(onePage("/MediaBox [0 0 100 100]").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    // The margin frame is drawn after the content.
    IPVis* first = ipPageGetFirstVisObj(page, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(ipVisIsPageGuide(first));
    EXPECT_EQ(ipPageCountContentObjs(page), 0);
    ipPageUnparse(page);
    EXPECT_FALSE(page->parsed);
    EXPECT_EQ(page->head.next, nullptr);
    EXPECT_NE(ipPageGetFirstVisObj(page, nullptr), nullptr);
    EXPECT_TRUE(page->parsed);
}

TEST_F(PageLifecycleTest, ParseStreamNeedsAParsedPage)
{
    IPDoc* d = open(onePage("/Contents 5 0 R", "", "q Q").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPObj* stream = resolve(d, 5);
    ASSERT_NE(stream, nullptr);
    OLKChain* arena = olkChainCreate(4096);
    EXPECT_EQ(ipPageParseStream(page, stream->v.stream, arena, nullptr, nullptr), nullptr);
    EXPECT_EQ(olkGetError(), 36);
    ipPageGetFirstVisObj(page, nullptr);
    IPVis* own = page->head.next;
    IPVis* last = page->lastVis;
    IPMatrix shift = {1, 0, 0, 1, 10, 10};
    ipPageParseStream(page, stream->v.stream, arena, &shift, nullptr);
    EXPECT_EQ(page->head.next, own);
    EXPECT_EQ(page->lastVis, last);
    EXPECT_EQ(page->arena, ipParseContextGetArena(page->parseContext));
    EXPECT_EQ(page->gstateDepth, 0);
    olkChainFree(arena);
}

TEST_F(PageLifecycleTest, StacksRefusePushesBeyondTheirLimits)
{
    IPDoc* d = open(onePage("").build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    IPDict* form = ipDictCreate(d);
    for (int i = 0; i < IP_PAGE_RESOURCE_STACK_MAX; i++)
        ASSERT_EQ(ipPagePushResources(page, form), 0) << i;
    EXPECT_EQ(ipPagePushResources(page, form), 20);
    EXPECT_EQ(page->resourceTop, IP_PAGE_RESOURCE_STACK_MAX - 1);
    for (int i = 0; i < IP_PAGE_RESOURCE_STACK_MAX + 3; i++)
        ipPagePopResources(page);
    EXPECT_EQ(page->resourceTop, -1);

    for (int i = 0; i < IP_GSTATE_STACK_MAX; i++)
        ASSERT_EQ(ipGStatePush(page), 0) << i;
    EXPECT_EQ(ipGStatePush(page), 20);
    EXPECT_EQ(page->gstateDepth, IP_GSTATE_STACK_MAX);
    ipPageResetGStateStack(page);
    EXPECT_EQ(page->gstateDepth, 0);
}

int collectFont(IPDoc*, const IPName* name, IPObj*, void* data)
{
    static_cast<std::vector<std::string>*>(data)->push_back(ipNameGetStr(name));
    return 0;
}

TEST_F(PageLifecycleTest, FontEnumerationLeavesTheSaveMarksAlone)
{
    // Fonts of the page, of a form it draws, and of a form the form draws
    // back into the page's own resources (a loop).
    PdfFile pdf = onePage("/Resources 10 0 R");
    pdf.object(10, "<< /Font << /F1 20 0 R >> /XObject << /X1 11 0 R >> >>");
    pdf.stream(11, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 12 0 R ", "");
    pdf.object(12, "<< /Font << /F2 20 0 R /F3 20 0 R >> /XObject << /X2 11 0 R /X3 13 0 R >> >>");
    pdf.stream(13, "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources 10 0 R ", "");
    pdf.object(20, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IPPage* page = load(d, 0);
    ASSERT_NE(page, nullptr);
    for (int n : {10, 11, 12, 13, 20})
        ASSERT_NE(resolve(d, n), nullptr);
    ipObjArrayClearMarks(d);
    std::vector<std::string> names;
    EXPECT_EQ(ipResourcesEnumFonts(page->resources, page->dict, collectFont, &names), 0);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"F1", "F2", "F3"}));
    for (int n : {10, 11, 12, 13, 20})
        EXPECT_FALSE(ipObjArrayIsMarked(d, ipRefMake(n, 0))) << n;
    // A second walk sees the same fonts.
    names.clear();
    ipResourcesEnumFonts(page->resources, page->dict, collectFont, &names);
    EXPECT_EQ(names.size(), 3u);
}

} // namespace

namespace {

// Integers beyond 32 bits in file objects and a page tree's /Count read as
// the nearest 32-bit integer, never as a wrapped one.
TEST_F(PageLifecycleTest, IntegersBeyond32BitsKeepTheirNearestValue)
{
    PdfFile pdf = onePage("/MediaBox [0 0 200 200]");
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 9999999999 >>");
    pdf.object(6, "<< /AtMax 2147483647 /Over 2147483648 /Huge 9999999999 /AtMin -2147483648 /Under -2147483649 >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    IPObj* o = resolve(d, 6);
    ASSERT_NE(o, nullptr);
    struct {
        const char* key;
        int value;
    } cases[] = {{"AtMax", INT_MAX}, {"Over", INT_MAX}, {"Huge", INT_MAX}, {"AtMin", INT_MIN}, {"Under", INT_MIN}};
    for (const auto& c : cases) {
        IPObj* v = ipDictGet(o->v.dict, c.key, IPOBJ_INT);
        ASSERT_NE(v, nullptr) << c.key;
        EXPECT_EQ(v->v.i, c.value) << c.key;
    }
    EXPECT_EQ(ipDocGetPageTreeCount(d), INT_MAX);
    EXPECT_EQ(ipDocGetPageCount(d), 1);
    EXPECT_EQ(d->pageCount, 1);
}

} // namespace
