// The structure tree: the tag catalogue read at open (with and without a role
// map, cycles in /K), root children, parent-tree lookups, role and class
// chains (cycles end), ancestors through a cyclic /P, table cells and
// attributes, a damaged tree that leaves the document readable, and quarntool tags.
#include "iptag.h"
#include "test_docops_support.h"

namespace {

using namespace docops;

class TagsTest : public DocOpsTest
{
protected:
    // A page (4) and a structure tree whose root (10) and elements are given.
    IPDoc* tagged(const std::string& root, const std::vector<std::pair<int, std::string>>& objects)
    {
        PdfFile pdf = basicPdf(1);
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>");
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /StructParents 0 "
                      "/Resources << /Font << /F1 6 0 R >> >> >>");
        pdf.object(10, root);
        for (const auto& [n, body] : objects)
            pdf.object(n, body);
        return open(pdf.build());
    }
    std::string catalogue(IPDoc* d)
    {
        int count = 0;
        IPName** names = ipDocGetTagCatalogue(d, &count);
        std::string out;
        for (int i = 0; i < count; i++)
            out += std::string(i ? " " : "") + names[i]->text;
        std::free(names);
        return out;
    }
    IPDict* element(IPDoc* d, int n) { return resolve(d, n)->v.dict; }
};

TEST_F(TagsTest, CatalogueFromTheTree)
{
    // Elements with children name their types; leaves (Span, no /K) do not;
    // 13's /K leads back to 11, and the walk ends.
    IPDoc* d = tagged("<< /Type /StructTreeRoot /K [11 0 R 12 0 R] /ParentTree 20 0 R >>",
        {{11, "<< /Type /StructElem /S /Sect /P 10 0 R /K [13 0 R 14 0 R] >>"},
            {12, "<< /S /Table /P 10 0 R /K [15 0 R] >>"}, {13, "<< /S /P /P 11 0 R /K [0 11 0 R] >>"},
            {14, "<< /S /Span /P 11 0 R >>"}, {15, "<< /S /TR /P 12 0 R /K 16 0 R >>"},
            {16, "<< /S /TD /P 15 0 R /K 1 /A [<< /O /Layout /Width 5 >> << /O /Table /ColSpan 2 >>] >>"},
            {20, "<< /Nums [0 [13 0 R 16 0 R]] >>"}});
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(catalogue(d), "P Sect TD TR Table");
    EXPECT_EQ(ipTagRootChildCount(d), 2);
    // Content tags join the catalogue.
    IPObj tag;
    ipObjSetName("Figure", &tag);
    ASSERT_EQ(ipDocAddTagName(ipDocGetStructTree(d), &tag), 0);
    EXPECT_EQ(catalogue(d), "Figure P Sect TD TR Table");

    // Parent tree, ancestors, table cells and attributes.
    IPPage* page = ipDocLoadPage(d, 0);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ipPageGetStructParents(page), 0);
    EXPECT_EQ(ipTagLookupMCID(page, 0, 1), element(d, 16));
    EXPECT_EQ(ipTagLookupMCID(page, 0, 5), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NO_SUCH_OBJECT);
    IPDict* cell = nullptr;
    IPDict* row = nullptr;
    IPDict* table = nullptr;
    EXPECT_EQ(ipTagGetTableCell(element(d, 16), &cell, &row, &table), 1);
    EXPECT_EQ(cell, element(d, 16));
    EXPECT_EQ(row, element(d, 15));
    EXPECT_EQ(table, element(d, 12));
    IPObj* span = ipTagGetAttribute(element(d, 16), "Table", "ColSpan");
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(span->v.i, 2);
    EXPECT_EQ(ipTagGetAttribute(element(d, 16), "Table", "Width"), nullptr);
    // A properties dictionary with an MCID is linked to its element.
    IPDict* props = ipDictCreate(d);
    IPObj v;
    ipDictPut(props, ipNameIntern("MCID"), ipObjSetInt(0, &v));
    ipTagLinkMCID(page, props);
    EXPECT_EQ(ipTagGetStructDef(props), element(d, 13));
    EXPECT_EQ(ipTagFindAncestor(props, "Sect"), element(d, 11));
    ipPageRelease(page);
    // Children.
    EXPECT_EQ(ipTagGetChildCount(element(d, 11)), 2);
    EXPECT_EQ(ipTagGetChildCount(element(d, 15)), 1);
    EXPECT_EQ(ipTagGetChild(element(d, 14), 0), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_TYPE_CHECK);
}

TEST_F(TagsTest, RoleMapChainsAndCycles)
{
    // With a role map the catalogue is the role map's keys; a content tag
    // already a key keeps its mapping. Heading1 maps to H1; A and B map to
    // each other; the /P of 12 and 13 form a loop.
    IPDoc* d = tagged("<< /Type /StructTreeRoot /K 11 0 R /RoleMap << /Heading1 /H1 /A /B /B /A >> "
                      "/ClassMap << /Big << /O /Layout /Height 9 >> >> >>",
        {{11, "<< /S /Heading1 /P 10 0 R /K 0 /C /Big >>"}, {12, "<< /S /A /P 13 0 R >>"},
            {13, "<< /S /B /P 12 0 R >>"}});
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(catalogue(d), "A B Heading1");
    IPObj tag;
    ipObjSetName("Heading1", &tag);
    ipDocAddTagName(ipDocGetStructTree(d), &tag);
    ipObjSetName("Quote", &tag);
    ipDocAddTagName(ipDocGetStructTree(d), &tag);
    EXPECT_EQ(catalogue(d), "A B Heading1 Quote");
    EXPECT_EQ(ipTagRoleMap(d, ipNameIntern("Heading1")), ipNameIntern("H1"));
    EXPECT_EQ(ipTagRoleIs(element(d, 11), "H1"), 1);
    EXPECT_EQ(ipTagRoleIs(element(d, 11), "H2"), 0);
    EXPECT_EQ(ipTagRoleIs(element(d, 12), "C"), 0); // A -> B -> A ends
    EXPECT_EQ(ipTagRoleIs(element(d, 12), "B"), 1);
    EXPECT_EQ(ipTagFindAncestor(element(d, 12), "Table"), nullptr); // the /P loop ends
    EXPECT_EQ(ipTagGetAttribute(element(d, 11), "Layout", "Height")->v.i, 9);
    // One root kid: child 1 does not exist.
    EXPECT_EQ(ipTagRootChildCount(d), 1);
    EXPECT_NE(ipTagRootChild(d, 0), nullptr);
    EXPECT_EQ(ipTagRootChild(d, 1), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
}

TEST_F(TagsTest, ElementNamesAndLeaves)
{
    IPDoc* d = open(basicPdf(1).build());
    IPObj value = *ipObjSetName("Span", &value);
    EXPECT_EQ(ipTagGetName(&value), ipNameIntern("Span"));
    IPDict* e = ipDictCreate(d);
    IPObj v;
    ipObjSetDict(e, &value);
    EXPECT_EQ(ipTagGetName(&value), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_MISSING_KEY);
    ipDictPut(e, ipNameIntern("Type"), ipObjSetName("OBJR", &v));
    olkClearError();
    EXPECT_EQ(ipTagGetName(&value), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    ipObjSetInt(3, &value);
    EXPECT_EQ(ipTagGetName(&value), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_TYPE_CHECK);
    EXPECT_EQ(ipTagLeafGetMCID(&value), 3);
    ipDictPut(e, ipNameIntern("MCID"), ipObjSetInt(7, &v));
    ipObjSetDict(e, &value);
    EXPECT_EQ(ipTagLeafGetMCID(&value), 7);
    ipObjSetName("X", &value);
    EXPECT_EQ(ipTagLeafGetMCID(&value), -1);
    // Untagged: nothing to look up, nothing linked, no error left.
    IPPage* page = ipDocLoadPage(d, 0);
    EXPECT_EQ(ipTagLookupMCID(page, 0, 0), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NO_SUCH_OBJECT);
    olkClearError();
    IPDict* props = ipDictCreate(d);
    ipDictPut(props, ipNameIntern("MCID"), ipObjSetInt(0, &v));
    ipTagLinkMCID(page, props);
    EXPECT_EQ(ipTagGetStructDef(props), nullptr);
    EXPECT_EQ(olkGetError(), 0);
    ipPageRelease(page);
}

// A damaged structure tree never fails the document: kids that cannot be read
// (a missing object, an object that does not parse) leave the tree without
// elements, and the page and its marked content read as before.
TEST_F(TagsTest, DamagedTreeObjectsDoNotFailTheOpen)
{
    const std::string page = "BT /P << /MCID 0 >> BDC /F1 24 Tf 72 700 Td (Tagged) Tj EMC ET";
    struct Case {
        const char* name;
        const char* root;
        std::vector<std::pair<int, std::string>> objects;
        int kids; // root children read
    } cases[] = {
        {"kids name a missing object", "<< /Type /StructTreeRoot /K 30 0 R /ParentTree 20 0 R >>",
            {{20, "<< /Nums [0 [11 0 R]] >>"}}, 0},
        {"kids array does not parse", "<< /Type /StructTreeRoot /K 12 0 R /ParentTree 20 0 R >>",
            {{12, "[11 0 R >> ]"}, {20, "<< /Nums [0 [11 0 R]] >>"}}, 0},
        {"element and parent tree do not parse", "<< /Type /StructTreeRoot /K [11 0 R] /ParentTree 20 0 R >>",
            {{11, "<< /S /P /K 0 /P 10 0 R ]"}, {20, "<< /Nums [0 [11 0 R ) >>"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile pdf = basicPdf(1);
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /StructTreeRoot 10 0 R /MarkInfo << /Marked true >> >>");
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /StructParents 0 "
                      "/Resources << /Font << /F1 6 0 R >> >> >>");
        pdf.stream(5, "", page);
        pdf.object(10, c.root);
        for (const auto& [n, body] : c.objects)
            pdf.object(n, body);
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(ipTagRootChildCount(d), c.kids);
        IPPage* p = ipDocLoadPage(d, 0);
        ASSERT_NE(p, nullptr) << olkGetErrorMessage();
        EXPECT_NE(ipPageGetFirstVisObj(p, nullptr), nullptr) << olkGetErrorMessage();
    }
}

TEST_F(TagsTest, ToolListsRootKidsAndCatalogue)
{
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    PdfFile pdf = basicPdf(1);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /StructTreeRoot 10 0 R >>");
    pdf.object(10, "<< /Type /StructTreeRoot /K [11 0 R 12 0 R 13 0 R] >>");
    pdf.object(11, "<< /S /Document /K [12 0 R] >>");
    pdf.object(12, "<< /S /Part /K [11 0 R] >>");
    pdf.object(13, "<< /S /Note >>");
    std::string out;
    ASSERT_EQ(tool({"tags", write(pdf.build(), "t.pdf")}, &out), 0) << out;
    EXPECT_EQ(out, "root-kids: 3\nDocument\nPart\n");
    ASSERT_EQ(tool({"tags", write(basicPdf(1).build(), "u.pdf")}, &out), 0) << out;
    EXPECT_EQ(out, "root-kids: 0\n");
}

} // namespace
