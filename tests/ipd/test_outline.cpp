// Outlines and destinations: resolving destinations of every form, reading
// hostile outlines, editing the tree and saving it, importing the bookmarks of
// inserted pages, and the outline tool.
#include "ipbookmarks.h"
#include "ipdest.h"
#include "ipopenaction.h"
#include "test_docops_support.h"

#include <sys/stat.h>

using namespace docops;

namespace {

// Three pages (objects 4, 6, 8; page 1 has a CropBox) with named
// destinations in a Names tree with Kids and in a Dests dictionary, a page
// object outside the page tree (31) and a page object whose action leads
// back to itself (30).
std::string longName()
{
    // 200 bytes is well past the 127 named by the test case that looks this string up, and it also
    // serves as the upper limit of the tree node.
    return std::string(200, 'x');
}

PdfFile destinationsPdf()
{
    PdfFile pdf = basicPdf(3);
    // There are two tables: strings are looked up in the tree under Names, and names in the Dests
    // dictionary. Objects 1 and 6 take the place of those from basicPdf.
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Names << /Dests 50 0 R >> /Dests 52 0 R >>");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /CropBox [10 20 300 400] >>");
    pdf.object(30, "<< /Type /Page /A << /S /GoTo /D [30 0 R /Fit] >> >>");
    pdf.object(31, "<< /Type /Page /MediaBox [0 0 10 10] >>");
    pdf.object(50, "<< /Kids [51 0 R] >>");
    pdf.object(51,
        "<< /Limits [(short) (" + longName() + ")] /Names [(short) [8 0 R /Fit] (" + longName()
            + ") [6 0 R /Fit]] >>");
    // Both permitted kinds of entry are present: a dictionary with the array under D, and the
    // array itself.
    pdf.object(52, "<< /Chapter << /D [6 0 R /Fit] >> /Bare [4 0 R /FitH 10] >>");
    return pdf;
}

// One row of the table: the entry to resolve and what must come back. The fit values in use are 1
// for Fit, 2 for XYZ, 3 for FitR, 4 for FitBH and 5 for FitH.
struct DestCase {
    const char* name;
    std::string item; // the item dictionary's entries
    int rc;
    int page;
    int fit;
    OLKRect rect; // checked when rc is 0
    float zoom;
    const char* message; // part of the error message when rc is not 0
};

class OutlineTest : public DocOpsTest
{
protected:
    // The listing as "depth:page:title" lines.
    std::string listing(IPDoc* d)
    {
        int count = 0;
        // The list is a heap array that the caller frees, here and in item() below. Its entries
        // follow the order of the outline, each with its depth.
        IPOutlineItem* items = ipDocListOutline(d, &count);
        std::string out;
        char title[IP_BOOKMARK_TITLE_SIZE];
        for (int i = 0; i < count; i++) {
            IPObj v;
            ipObjSetDict(items[i].item, &v);
            ViewDest dest;
            viewDestClear(&dest);
            // -1 stands for two things in a listing: an item whose destination cannot be resolved,
            // and one that resolves to a page outside the page tree.
            int page = viewDestFromItem(d, items[i].item, &dest) == 0 ? dest.page : -1;
            out += std::to_string(items[i].depth) + ":" + std::to_string(page) + ":"
                + ipBookmarkGetTitleUTF8(&v, title) + "\n";
        }
        std::free(items);
        // Items without a usable destination leave an error behind; clearing it keeps later checks
        // of the error state from seeing it.
        olkClearError();
        return out;
    }
    // n is the position in the listing, counted from 0 over all depths. An edit shifts positions,
    // so fetch an item again if it is wanted by number. Past the end the result is a null object.
    IPObj item(IPDoc* d, int n)
    {
        int count = 0;
        IPOutlineItem* items = ipDocListOutline(d, &count);
        IPObj v;
        ipObjSetNull(&v);
        if (n < count)
            ipObjSetDict(items[n].item, &v);
        std::free(items);
        return v;
    }
    // Keeps each converted string until TearDown, so that tests can write text("...") directly in
    // a call without freeing anything.
    IChar* text(const char* utf8)
    {
        IChar* t = utf8toistrAlloc(utf8);
        owned.push_back(t);
        return t;
    }
    void TearDown() override
    {
        for (IChar* t : owned)
            std::free(t);
        DocOpsTest::TearDown();
    }
    std::vector<IChar*> owned;
};

TEST_F(OutlineTest, DestinationsOfEveryForm)
{
    // The fields are in the order top, left, bottom, right, so CropBox [10 20 300 400] becomes
    // {400, 10, 20, 300}.
    const OLKRect media {792, 0, 0, 612};
    const OLKRect crop {400, 10, 20, 300};
    // Edges that a destination does not give come from the page's box: in the first row only the
    // top is replaced, 792 by 700. A coordinate of -32768 is stored as -1 instead.
    const DestCase cases[] = {
        {"xyz keeps the box's left edge", "/Dest [4 0 R /XYZ null 700 0]", 0, 0, 2, {700, 0, 0, 612}, 0, ""},
        {"xyz -32768 is no edge", "/Dest [4 0 R /XYZ -32768 -32768 2]", 0, 0, 2, {-1, -1, 0, 612}, 2, ""},
        {"fith keeps the crop box", "/Dest [6 0 R /FitH 500]", 0, 1, 5, crop, 0, ""},
        {"fitbh", "/Dest [6 0 R /FitBH 500]", 0, 1, 4, crop, 0, ""},
        {"fitr", "/Dest [8 0 R /FitR 1 2 3 4]", 0, 2, 3, {4, 1, 2, 3}, 0, ""},
        {"other fits are fit", "/Dest [4 0 R /FitBV 3]", 0, 0, 1, media, 0, ""},
        {"remote page number", "/Dest [3 /Fit]", 14, 0, 0, {}, 0, "Unexpected destination format"},
        {"empty array", "/Dest []", 3, 0, 0, {}, 0, "Destination invalid"},
        {"string through the tree's kids", "/Dest (short)", 0, 2, 1, media, 0, ""},
        {"a name longer than 127 bytes", "/Dest (" + longName() + ")", 0, 1, 1, crop, 0, ""},
        {"name through the dests dictionary", "/Dest /Chapter", 0, 1, 1, crop, 0, ""},
        {"bare array in the dictionary", "/Dest /Bare", 0, 0, 5, media, 0, ""},
        {"string found in the dictionary", "/Dest (Chapter)", 0, 1, 1, crop, 0, ""},
        {"unknown string", "/Dest (missing)", 3, 0, 0, {}, 0, "Name not found in dests tree - 'missing'"},
        {"unknown name", "/Dest /Missing", 3, 0, 0, {}, 0, "Name not found in dests dictionary - 'Missing'"},
        {"number as destination", "/Dest 12", 14, 0, 0, {}, 0, "Require string for dest not name"},
        {"D when there is no Dest", "/D [8 0 R /Fit]", 0, 2, 1, media, 0, ""},
        {"goto action", "/A << /S /GoTo /D [8 0 R /Fit] >>", 0, 2, 1, media, 0, ""},
        {"goto action with a name", "/A << /S /GoTo /D (short) >>", 0, 2, 1, media, 0, ""},
        {"uri action", "/A << /S /URI /URI (http://example.com) >>", 14, 0, 0, {}, 0,
            "Cannot deal with 'URI' action"},
        {"action without S", "/A << /D [4 0 R /Fit] >>", 14, 0, 0, {}, 0, "'S' missing from action dict"},
        {"goto without D", "/A << /S /GoTo >>", 14, 0, 0, {}, 0, "'D' missing from action dict"},
        {"page whose action leads to itself", "/Dest [30 0 R /Fit]", 14, 0, 0, {}, 0, ""},
        {"page outside the page tree", "/Dest [31 0 R /Fit]", 0, -1, 1, {10, 0, 0, 10}, 0, ""},
        {"nothing to follow", "/Title (x)", 14, 0, 0, {}, 0,
            "Destination missing from bookmark or hyperlink"},
    };
    PdfFile pdf = destinationsPdf();
    // Row i becomes object 60 + i. The second loop counts in the same way, so both must go through
    // the table in the same order.
    int n = 60;
    for (const DestCase& c : cases)
        pdf.object(n++, "<< " + c.item + " >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    n = 60;
    for (const DestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The number has to advance here, before the continue below, or the rows after a failing
        // one would read the wrong object.
        IPObj* item = resolve(d, n++);
        ASSERT_TRUE(item && item->type == IPOBJ_DICT);
        ViewDest dest;
        viewDestClear(&dest);
        olkClearError();
        int rc = viewDestFromItem(d, item->v.dict, &dest);
        EXPECT_EQ(rc, c.rc) << olkGetErrorMessage();
        // For a failure only the code and a part of the message count. An empty expected message
        // is found in every string, so such rows check the code alone.
        if (rc) {
            EXPECT_NE(std::string(olkGetErrorMessage()).find(c.message), std::string::npos)
                << olkGetErrorMessage();
            continue;
        }
        EXPECT_EQ(dest.kind, VIEWDEST_KIND_RESOLVED);
        EXPECT_EQ(dest.page, c.page);
        EXPECT_EQ(dest.fit, c.fit);
        EXPECT_FLOAT_EQ(dest.rect.left, c.rect.left);
        EXPECT_FLOAT_EQ(dest.rect.top, c.rect.top);
        EXPECT_FLOAT_EQ(dest.rect.right, c.rect.right);
        EXPECT_FLOAT_EQ(dest.rect.bottom, c.rect.bottom);
        EXPECT_FLOAT_EQ(dest.zoom, c.zoom);
        // The name stays empty even when the destination was given by name, because it has already
        // been resolved to a page.
        EXPECT_EQ(dest.name[0], 0);
    }
}

TEST_F(OutlineTest, LinkAnnotationsNeedASubtype)
{
    PdfFile pdf = destinationsPdf();
    pdf.object(60, "<< /Type /Annot /Subtype /Link /Dest [8 0 R /XYZ 5 6 0] >>");
    pdf.object(61, "<< /Type /Annot /Dest [8 0 R /XYZ 5 6 0] >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    // Not cleared on purpose: the function has to reset the result itself before it fills it in.
    ViewDest dest;
    EXPECT_EQ(viewDestFromAnnot(d, resolve(d, 60)->v.dict, &dest), 0);
    EXPECT_EQ(dest.page, 2);
    EXPECT_FLOAT_EQ(dest.rect.left, 5);
    EXPECT_EQ(viewDestFromAnnot(d, resolve(d, 61)->v.dict, &dest), OLK_E_UNEXPECTED_FORMAT);
    EXPECT_STREQ(olkGetErrorMessage(), "Subtype missing from annot dict");
    // The first call left 5 and 6 here. Finding -1 shows that a failed call does not keep the
    // values of an earlier one.
    EXPECT_FLOAT_EQ(dest.rect.left, -1);
    EXPECT_FLOAT_EQ(dest.rect.top, -1);
}

// Root 20; items 21 (Next 22, First 23) and 22 (Next back to 21, First the
// root itself); 23 under 21 with First 21 and Next 23.
PdfFile cyclicPdf()
{
    // The pages are objects 4, 6 and 8, so the Dest entries below lead to page indexes 0, 1 and 2
    // for A, B and A1.
    PdfFile pdf = basicPdf(3);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
    pdf.object(20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 3 >>");
    pdf.object(
        21, "<< /Title (A) /Parent 20 0 R /Next 22 0 R /First 23 0 R /Last 23 0 R /Dest [4 0 R /Fit] >>");
    pdf.object(
        22, "<< /Title (B) /Parent 20 0 R /Prev 21 0 R /Next 21 0 R /First 20 0 R /Dest [6 0 R /Fit] >>");
    pdf.object(23, "<< /Title (A1) /Parent 21 0 R /First 21 0 R /Next 23 0 R /Dest [8 0 R /Fit] >>");
    return pdf;
}

TEST_F(OutlineTest, CyclicOutlinesListEachItemOnceAndStayEditable)
{
    IPDoc* d = open(cyclicPdf().build());
    ASSERT_NE(d, nullptr);
    // A1 leads back to A: that chain ends there, and B stays A's sibling.
    EXPECT_EQ(listing(d), "0:0:A\n1:2:A1\n0:1:B\n");
    // Edits walk the same tree: recounting, finding the last child, deleting.
    IPObj b = item(d, 2);
    // Position 2 of the listing is B. Deleting it has to repair A's Next link and the root's Last,
    // in a tree whose links still run in circles.
    EXPECT_EQ(ipBookmarkDelete(d, &b), 0) << olkGetErrorMessage();
    EXPECT_EQ(listing(d), "0:0:A\n1:2:A1\n");
    std::string path = save(d, "saved.pdf");
    // Reopening the saved file shows that the remaining loop under A1 does not stop the writer and
    // does not change the listing.
    IPDoc* again = openPath(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(listing(again), "0:0:A\n1:2:A1\n");
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(path, "", &report)) << report;
}

// A chain of first children or of siblings ends at the first item met
// again, wherever it was met: what follows the loop keeps its own place.
TEST_F(OutlineTest, LoopsEndTheirChainAndLeaveTheRestInPlace)
{
    // Entry i is written as object 21 + i with the title 'A' + i, so 22 0 R in a row means B and
    // 23 0 R means C.
    const struct {
        const char* name;
        std::vector<std::string> items; // objects 21, 22, ... (all under root 20, Dest page 0)
        const char* want;
    } cases[] = {
        {"first child is the item itself", {"/Next 22 0 R /First 21 0 R", "/Prev 21 0 R"}, "0:A\n0:B\n"},
        {"child leads back to its parent", {"/Next 22 0 R /First 23 0 R", "/Prev 21 0 R", "/Next 21 0 R"},
            "0:A\n1:C\n0:B\n"},
        {"child is an earlier sibling", {"/Next 22 0 R", "/Next 23 0 R /First 21 0 R", ""}, "0:A\n0:B\n0:C\n"},
        {"siblings come round", {"/Next 22 0 R", "/Next 23 0 R", "/Next 21 0 R"}, "0:A\n0:B\n0:C\n"},
        {"grandchild leads back to the root", {"/First 22 0 R /Next 23 0 R", "/First 20 0 R", ""}, "0:A\n1:B\n0:C\n"},
    };
    // The second row as an example: A is listed, then its child C. C's Next is A, which was
    // already met, so that chain ends and the walk returns to A's own Next, B, at depth 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile pdf = basicPdf(1);
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
        pdf.object(20, "<< /Type /Outlines /First 21 0 R /Count 3 >>");
        for (size_t i = 0; i < c.items.size(); i++)
            pdf.object(21 + static_cast<int>(i), "<< /Title (" + std::string(1, static_cast<char>('A' + i))
                    + ") /Parent 20 0 R /Dest [4 0 R /Fit] " + c.items[i] + " >>");
        // The case name is part of the file name, so each row writes and opens its own document.
        IPDoc* d = openPath(write(pdf.build(), std::string(c.name) + ".pdf"));
        ASSERT_NE(d, nullptr);
        std::string got;
        int count = 0;
        IPOutlineItem* items = ipDocListOutline(d, &count);
        char title[IP_BOOKMARK_TITLE_SIZE];
        for (int i = 0; i < count; i++) {
            IPObj v;
            ipObjSetDict(items[i].item, &v);
            got += std::to_string(items[i].depth) + ":" + ipBookmarkGetTitleUTF8(&v, title) + "\n";
        }
        std::free(items);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(OutlineTest, FindingByTitleSkipsTheChildrenOfAMatch)
{
    PdfFile pdf = basicPdf(1);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
    pdf.object(20, "<< /Type /Outlines /First 21 0 R /Last 23 0 R >>");
    pdf.object(21, "<< /Title (Intro) /Parent 20 0 R /Next 23 0 R /First 22 0 R /Last 22 0 R >>");
    pdf.object(22, "<< /Title (intro) /Parent 21 0 R >>");
    pdf.object(23, "<< /Title (Other) /Parent 20 0 R /Prev 21 0 R /First 24 0 R /Last 24 0 R >>");
    pdf.object(24, "<< /Title (INTRO) /Parent 23 0 R >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    int count = 0;
    // Titles are compared without regard to case. Intro matches, so its child intro is passed
    // over; Other does not match, so the search goes down to INTRO.
    IPObj* found = ipBookmarkFindByTitle(d, "INTRO", &count);
    ASSERT_EQ(count, 2);
    // The object numbers tell the matches apart, as their titles differ in case only.
    EXPECT_EQ(ipDictGetObjRef(found[0].v.dict), ipRefMake(21, 0));
    EXPECT_EQ(ipDictGetObjRef(found[1].v.dict), ipRefMake(24, 0));
    // The array belongs to the caller. Without a match there is none: the result is null and the
    // count 0.
    std::free(found);
    EXPECT_EQ(ipBookmarkFindByTitle(d, "nothing", &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST_F(OutlineTest, EditsRecountAndSurviveASave)
{
    IPDoc* d = open(basicPdf(3).build());
    ASSERT_NE(d, nullptr);
    // The whole page as top, left, bottom, right; the last argument 0 is the zoom.
    OLKRect box {792, 0, 0, 612};
    // Each bookmark is added after the previous one at the top level, so the positions 0 to 4 used
    // below follow this list.
    for (const char* t : {"One", "Two", "Two a", "Two b", "Three"})
        ASSERT_NE(ipBookmarkAdd(d, text(t), 1, &box, 0), nullptr) << olkGetErrorMessage();
    EXPECT_TRUE(ipDocIsModified(d));
    // Two a and Two b go under Two, Three after Two.
    IPObj two = item(d, 1), twoA = item(d, 2), twoB = item(d, 3), three = item(d, 4);
    // The last argument chooses the place: 0 makes the item the last child of the target, 1 puts
    // it directly after the target as a sibling.
    ASSERT_EQ(ipBookmarkMove(d, &twoA, &two, 0), 0);
    ASSERT_EQ(ipBookmarkMove(d, &twoB, &two, 0), 0);
    ASSERT_EQ(ipBookmarkMove(d, &three, &two, 1), 0);
    EXPECT_EQ(listing(d), "0:1:One\n0:1:Two\n1:1:Two a\n1:1:Two b\n0:1:Three\n");
    IPDict* root = ipDocGetOutlines(d)->v.dict;
    // Count covers all levels below: One, Two, Two a, Two b and Three make 5 for the root, and Two
    // has 2 of its own.
    EXPECT_EQ(ipDictGet(root, "Count", IPOBJ_INT)->v.i, 5);
    EXPECT_EQ(ipDictGet(two.v.dict, "Count", IPOBJ_INT)->v.i, 2);

    // Moving under the parent it has changes nothing; into its own subtree is refused.
    EXPECT_EQ(ipBookmarkMove(d, &twoA, &two, 0), 0);
    // The three refusals are under a descendant, after a child of its own and after itself.
    // Accepting one would cut the item off from the root in a loop.
    EXPECT_EQ(ipBookmarkMove(d, &two, &twoB, 0), OLK_E_SYNTAX);
    EXPECT_EQ(ipBookmarkMove(d, &two, &twoA, 1), OLK_E_SYNTAX);
    EXPECT_EQ(ipBookmarkMove(d, &two, &two, 1), OLK_E_SYNTAX);
    // The listing must be the same as before, so a refused move fails before it unlinks anything.
    EXPECT_EQ(listing(d), "0:1:One\n0:1:Two\n1:1:Two a\n1:1:Two b\n0:1:Three\n");

    // A title beyond plain ASCII and one cut at 200 bytes.
    IPObj one = item(d, 0);
    ASSERT_EQ(ipBookmarkRename(d, &one, text("Übersicht ✓")), 0);
    std::string accents;
    // Each é takes two bytes in UTF-8, 300 in all. 99 of them fill 198 bytes; one more would reach
    // 200 and leave no room for the terminator.
    for (int i = 0; i < 150; i++)
        accents += "é";
    ASSERT_EQ(ipBookmarkRename(d, &three, text(accents.c_str())), 0);
    char buffer[IP_BOOKMARK_TITLE_SIZE];
    EXPECT_EQ(std::string(ipBookmarkGetTitleUTF8(&three, buffer)), accents.substr(0, 198));

    IPObj twoBAgain = item(d, 3);
    ASSERT_EQ(ipBookmarkDelete(d, &twoBAgain), 0);
    // Both ancestors are recounted after the deletion: Two goes from 2 to 1 and the root from 5 to
    // 4.
    EXPECT_EQ(ipDictGet(two.v.dict, "Count", IPOBJ_INT)->v.i, 1);
    EXPECT_EQ(ipDictGet(root, "Count", IPOBJ_INT)->v.i, 4);
    // No page was marked edited for the outline's sake.
    for (int i = 0; i < d->pageCount; i++)
        EXPECT_TRUE(!d->pages[i] || !ipPageIsEdited(d->pages[i]));

    // The same string is compared before saving and after reopening, so the file must keep the
    // order, depths, pages and titles, the shortened one included.
    std::string expected = "0:1:Übersicht ✓\n0:1:Two\n1:1:Two a\n0:1:" + accents.substr(0, 198) + "\n";
    EXPECT_EQ(listing(d), expected);
    std::string path = save(d, "edited.pdf");
    IPDoc* again = openPath(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(listing(again), expected);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(path, "", &report)) << report;
}

TEST_F(OutlineTest, DeletingTheOnlyItemRemovesTheOutline)
{
    IPDoc* d = open(basicPdf(2).build());
    ASSERT_NE(d, nullptr);
    OLKRect box {792, 0, 0, 612};
    ASSERT_NE(ipBookmarkAdd(d, text("Only"), 0, &box, 0), nullptr);
    // Pages are counted from 0, so 2 is the first index outside a document of two pages.
    EXPECT_EQ(ipBookmarkAdd(d, text("Nowhere"), 2, &box, 0), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    IPObj only = item(d, 0);
    ASSERT_EQ(ipBookmarkDelete(d, &only), 0);
    // An absent outline is reported as a null object and not as a null pointer, so the type can be
    // read directly.
    EXPECT_EQ(ipDocGetOutlines(d)->type, IPOBJ_NULL);
    EXPECT_EQ(listing(d), "");
    // The saved file must not have an outline either; an empty root left in the catalogue would
    // show up here.
    IPDoc* again = openPath(save(d, "none.pdf"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ipDocGetOutlines(again)->type, IPOBJ_NULL);
}

TEST_F(OutlineTest, InsertedPagesBringTheirBookmarksButNotOtherPages)
{
    // The source's outline names its pages 0 and 2; only page 0 is inserted.
    PdfFile source = basicPdf(3);
    source.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
    source.object(20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>");
    source.object(21, "<< /Title (First page) /Parent 20 0 R /Next 22 0 R /Dest [4 0 R /Fit] >>");
    source.object(22, "<< /Title (Third page) /Parent 20 0 R /Prev 21 0 R /Dest [8 0 R /Fit] >>");
    std::string sourcePath = write(source.build(), "src.pdf");
    IPDoc* d = open(basicPdf(2).build());
    ASSERT_NE(d, nullptr);
    int first = 0;
    ASSERT_EQ(ipDocInsertPages(d, sourcePath.c_str(), 1, 0, &first, 0, 0, 0), 0) << olkGetErrorMessage();
    // The index of the first inserted page: the two existing pages keep 0 and 1, and the new one
    // follows them.
    EXPECT_EQ(first, 2);
    // The imported items go under a new heading that carries the source's file name and has no
    // page itself. Source page 0 is now page 2; the third page was not inserted, so its bookmark
    // stays but shows -1.
    EXPECT_EQ(listing(d), "0:-1:Bookmarks from src.pdf\n1:2:First page\n1:-1:Third page\n");
    std::string path = save(d, "merged.pdf");
    IPDoc* again = openPath(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(listing(again), "0:-1:Bookmarks from src.pdf\n1:2:First page\n1:-1:Third page\n");
    if (!quarntest::havePythonModule("pikepdf"))
        return;
    // Two pages of its own and one inserted. A bookmark that pulled its target page into the file
    // would make this 4.
    EXPECT_EQ(pageDictCount(path), 3);
}

TEST_F(OutlineTest, ToolEditsSavesAndListsTheResult)
{
    PdfFile pdf = basicPdf(3);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Outlines 20 0 R >>");
    pdf.object(20, "<< /Type /Outlines /First 21 0 R /Last 22 0 R /Count 2 >>");
    // The title holds a real tab character, and the next one a single backslash once the PDF
    // escape is read. Both would be ambiguous in tab-separated output.
    pdf.object(21, "<< /Title (Tab\there) /Parent 20 0 R /Next 22 0 R /Dest [4 0 R /XYZ 0 0 0] >>");
    pdf.object(22, "<< /Title (Back\\\\slash) /Parent 20 0 R /Prev 21 0 R /A << /S /URI /URI (x) >> >>");
    std::string input = write(pdf.build(), "in.pdf");
    // Compared again at the end, to show that no run wrote to its input.
    std::string before = readFile(input);
    std::string out;
    EXPECT_EQ(tool({"outline", input}, &out), 0);
    // The columns are depth, page, fit and title. The fit is 2 for the XYZ destination and 0 where
    // there is none; tabs and backslashes in titles are escaped.
    EXPECT_EQ(out, "0\t0\t2\tTab\\there\n0\t-1\t0\tBack\\\\slash\n");

    std::string saved = dir.file("out.pdf");
    // Edits run in the order given, and item numbers count from 1 in the listing of that moment.
    // New is third, then moves under item 1 and becomes item 2, so the rename hits it and not
    // Back\slash. Deleting item 1 takes its child along, and Last is then added at the end. Page
    // arguments count from 0.
    EXPECT_EQ(tool({"outline", input, "--add", "New", "2", "--move", "3", "under", "1", "--rename", "2",
                       "Renamed", "--delete", "1", "--add", "Last", "1", "--save", saved},
                  &out),
        0)
        << out;
    EXPECT_EQ(out, "0\t-1\t0\tBack\\\\slash\n0\t1\t2\tLast\n");
    EXPECT_EQ(tool({"outline", saved}, &out), 0);
    EXPECT_EQ(out, "0\t-1\t0\tBack\\\\slash\n0\t1\t2\tLast\n");

    // Usage: an output that is the input, an item that does not exist.
    EXPECT_EQ(tool({"outline", input, "--delete", "1", "--save", input}, &out), 2);
    // Status 2 is for a command line that cannot be accepted, here the word over; status 1 is for
    // an edit that fails on this document.
    EXPECT_EQ(tool({"outline", input, "--move", "1", "over", "2"}, &out), 2);
    EXPECT_EQ(tool({"outline", input, "--delete", "7", "--save", dir.file("never.pdf")}, &out), 1);
    struct stat st;
    // A failing edit must not leave an output file behind, not even a partial one.
    EXPECT_NE(stat(dir.file("never.pdf").c_str(), &st), 0);
    EXPECT_EQ(tool({"outline", input, "--move", "1", "under", "1"}, &out), 1);
    EXPECT_EQ(readFile(input), before);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
}

TEST_F(OutlineTest, OpenActionAndPageModeAreReadAtOpen)
{
    // mode is what the catalogue's PageMode reads as, modeAtOpen what ipDocGetPageMode returns.
    // They differ for UseAttachments only, 3 against 0. The zoom is 1 wherever the destination is
    // not XYZ.
    struct Case {
        const char* name;
        std::string catalogue;
        int page, kind;
        float zoom;
        int mode, modeAtOpen;
    };
    const Case cases[] = {
        {"array", "/OpenAction [8 0 R /XYZ 0 0 2] /PageMode /UseOutlines", 2, 2, 2, 1, 1},
        {"goto action", "/OpenAction << /S /GoTo /D [6 0 R /FitH 3] >> /PageMode /UseAttachments", 1, 5, 1, 3,
            0},
        {"named destination", "/OpenAction << /S /GoTo /D (short) >> /PageMode /UseOC", 2, 1, 1, 4, 4},
        {"a page outside the document", "/OpenAction [31 0 R /Fit] /PageMode /UseThumbs", -1, 1, 1, 2, 2},
        {"another action", "/OpenAction << /S /URI /URI (x) >> /PageMode /FullScreen", 0, 0, 1, 0, 0},
        {"a destination that cannot be read", "/OpenAction [3 /Fit]", 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile pdf = destinationsPdf();
        // Replaces the catalogue of destinationsPdf. The names tree is kept, because one row opens
        // at the string (short), but the Dests dictionary is not needed here.
        pdf.object(1,
            "<< /Type /Catalog /Pages 3 0 R /Names << /Dests 50 0 R >> " + c.catalogue
                + " /ViewerPreferences << /HideToolbar true >> >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr);
        // 9 is not an expected value in any row, so an output that the call leaves unwritten fails
        // its check.
        int page = 9, kind = 9, mode = 9;
        float zoom = 9;
        ipDocGetOpenActionInfo(d, &page, &kind, &zoom, &mode);
        EXPECT_EQ(page, c.page);
        EXPECT_EQ(kind, c.kind);
        EXPECT_FLOAT_EQ(zoom, c.zoom);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(ipDocGetPageMode(d), c.modeAtOpen);
        EXPECT_EQ(ipDocGetHideToolbar(d), 1);
    }
}

TEST_F(OutlineTest, SettingTheOpenActionWritesAGoToAction)
{
    IPDoc* d = open(basicPdf(3).build());
    ASSERT_NE(d, nullptr);
    // The arguments are page, zoom, kind and mode. Three pages have the indexes 0 to 2, so 3 is
    // out of range.
    EXPECT_EQ(ipDocSetOpenAction(d, 3, 0, 4, 3), OLK_E_RANGE);
    ASSERT_EQ(ipDocSetOpenAction(d, 2, 0, 4, 3), 0);
    EXPECT_TRUE(ipDocIsModified(d));
    // Clearing the flag first makes the next check meaningful: a repeated setting must return the
    // cancel code and leave the document unmodified.
    ipDocClearModified(d);
    // The same values again change nothing.
    EXPECT_EQ(ipDocSetOpenAction(d, 2, 0, 4, 3), OLK_E_CANCEL);
    EXPECT_FALSE(ipDocIsModified(d));
    std::string path = save(d, "open.pdf");
    IPDoc* again = openPath(path);
    ASSERT_NE(again, nullptr);
    int page = 0, kind = 0, mode = 0;
    float zoom = 0;
    ipDocGetOpenActionInfo(again, &page, &kind, &zoom, &mode);
    EXPECT_EQ(page, 2);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(mode, 3);
    // XYZ keeps its zoom; Fit has two items; mode 0 removes PageMode.
    ASSERT_EQ(ipDocSetOpenAction(again, 1, 1.5f, 2, 0), 0);
    ipDocGetOpenActionInfo(again, &page, &kind, &zoom, &mode);
    EXPECT_EQ(page, 1);
    EXPECT_EQ(kind, 2);
    EXPECT_FLOAT_EQ(zoom, 1.5f);
    EXPECT_EQ(mode, 0);
    // Mode 0 takes the key out of the catalogue instead of writing a default value.
    EXPECT_EQ(ipDictFindEntryStr(again->catalog, "PageMode"), nullptr);

    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    static const char* const kScript = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
oa = pdf.Root.OpenAction
d = oa.D
print(oa.S, pdf.pages.index(pikepdf.Page(d[0])), d[1], repr(d[2]), d[3] is None, d[4] is None, len(d), pdf.Root.PageMode)
)";
    std::string out;
    // The script reads the file saved before the second change, which was made in memory only. It
    // must therefore show page 2, FitBH and UseAttachments.
    ASSERT_EQ(filtertest::python(kScript, {path}, &out), 0) << out;
    // The array has five items: the page, the kind, -32768 as the top and two nulls. -32768 is the
    // number that the reader takes as no edge.
    EXPECT_EQ(out, "/GoTo 2 /FitBH -32768 True True 5 /UseAttachments\n");
}

TEST_F(OutlineTest, OpenActionTool)
{
    std::string input = write(basicPdf(3).build(), "in.pdf");
    std::string before = readFile(input);
    std::string out;
    ASSERT_EQ(tool({"open-action", input}, &out), 0);
    // A document without an open action reports page 0, kind 0, zoom 1 and mode 0.
    EXPECT_EQ(out, "page=0 kind=0 zoom=1 mode=0\n");
    std::string saved = dir.file("out.pdf");
    // A zoom is shown for XYZ only (1 otherwise).
    ASSERT_EQ(tool({"open-action", input, "--set", "2", "4", "0", "3", "--save", saved}, &out), 0);
    // The values after --set are page, kind, zoom and mode. The zoom given was 0, but kind 4 is
    // not XYZ, so 1 is printed.
    EXPECT_EQ(out, "page=2 kind=4 zoom=1 mode=3\n");
    ASSERT_EQ(tool({"open-action", saved}, &out), 0);
    EXPECT_EQ(out, "page=2 kind=4 zoom=1 mode=3\n");
    EXPECT_EQ(tool({"open-action", input, "--set", "2", "4", "0", "3", "--save", input}, &out), 2);
    // An x in place of the zoom is not a number, so the command line itself is refused with 2.
    // Page 5 below is well formed but not in the document, which gives 1.
    EXPECT_EQ(tool({"open-action", input, "--set", "2", "4", "x", "3"}, &out), 2);
    EXPECT_EQ(
        tool({"open-action", input, "--set", "5", "4", "0", "3", "--save", dir.file("never.pdf")}, &out), 1);
    struct stat st;
    // The page is refused before anything is saved, so the output file must not exist.
    EXPECT_NE(stat(dir.file("never.pdf").c_str(), &st), 0);
    EXPECT_EQ(readFile(input), before);
}

} // namespace
