// Page-list operations: deleting, inserting, moving and extracting pages
// against qpdf --pages on small files (text per page, inherited boxes and
// rotation, links, bookmarks, an AES-128 source), the bounds that give 19,
// shared content that survives a deletion, extraction that brings no other
// page along, and new documents and page copies.
#include "test_docops_support.h"

namespace {

using namespace docops;

class DocPagesTest : public DocOpsTest
{
protected:
    // Page i's content as decoded.
    std::string content(IPDoc* d, int i) { return pageContent(d, i); }
    // Which words' pages a document holds, in order, from their content.
    std::string order(IPDoc* d)
    {
        std::string out;
        for (int i = 0; i < d->pageCount; i++) {
            std::string c = content(d, i);
            size_t open = c.find('('), close = c.find(')');
            out += (open != std::string::npos && close > open ? c.substr(open + 1, close - open - 1) : "?");
            out += i + 1 < d->pageCount ? " " : "";
        }
        return out;
    }
};

TEST_F(DocPagesTest, OperationsMatchQpdfPages)
{
    QUARN_NEED_ORACLE(oraclesInstalled(), "qpdf or poppler-utils");
    std::string words = write(wordsPdf().build(), "words.pdf");
    std::string aes = dir.file("aes.pdf");
    ASSERT_EQ(run({"/usr/bin/qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", words, aes}, nullptr), 0);
    struct Case {
        const char* name;
        std::function<int(IPDoc*)> op;
        std::vector<std::string> pages; // qpdf --pages arguments, "W" the words file
    };
    int first = 0;
    const Case cases[] = {
        {"delete first", [](IPDoc* d) { return ipDocDeletePage(d, 0); }, {"W", "2-z"}},
        {"delete middle two", [](IPDoc* d) { return ipDocDeletePages(d, 1, 2); }, {"W", "1,4-z"}},
        {"insert all after 1", [&](IPDoc* d) { return ipDocInsertPages(d, words.c_str(), 0, 0, &first, -1, -1, 0); },
            {"W", "1", "W", "1-z", "W", "2-z"}},
        {"insert AES 2-4 before 1",
            [&](IPDoc* d) { return ipDocInsertPages(d, aes.c_str(), 0, 1, &first, 1, 3, 0); },
            {"A", "2-4", "W", "1-z"}},
        {"move 4-5 before 2", [](IPDoc* d) { return ipDocMovePages(d, 3, 2, 1, 1); }, {"W", "1", "W", "4-5", "W", "2-3"}},
        {"move 1 after 5", [](IPDoc* d) { return ipDocMovePages(d, 0, 1, 4, 0); }, {"W", "2-5", "W", "1"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The AES source opens with the thread's password; the words file ignores it.
        IPDoc* d = openPath(words, "u");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(c.op(d), 0) << olkGetErrorMessage();
        EXPECT_EQ(ipDocGetPageCount(d), d->pageCount);
        std::string ours = save(d, "ours" + std::to_string(n) + ".pdf");
        std::string theirs = dir.file("theirs" + std::to_string(n++) + ".pdf");
        std::vector<std::string> argv {"/usr/bin/qpdf", words, "--pages"};
        for (const std::string& p : c.pages) {
            if (p == "W") {
                argv.push_back(words);
            } else if (p == "A") {
                argv.push_back(aes);
                argv.push_back("--password=u");
            } else {
                argv.push_back(p);
            }
        }
        argv.insert(argv.end(), {"--", theirs});
        ASSERT_EQ(run(argv, nullptr), 0);
        EXPECT_EQ(pageTexts(ours), pageTexts(theirs));
        EXPECT_EQ(pageBoxes(ours), pageBoxes(theirs));
        std::string report;
        EXPECT_TRUE(qpdfChecks(ours, "", &report)) << report;
        int pages = static_cast<int>(pageTexts(theirs).size());
        int dicts = pageDictCount(ours);
        if (dicts >= 0) {
            EXPECT_EQ(dicts, pages);
        }
    }
}

TEST_F(DocPagesTest, EdgeCasesOfThePageList)
{
    // The last page of two goes: one page left, /Count 1, the tree to be rebuilt.
    IPDoc* two = open(basicPdf(2).build());
    ASSERT_NE(two, nullptr);
    ASSERT_EQ(ipDocDeletePage(two, 1), 0);
    EXPECT_EQ(two->pageCount, 1);
    EXPECT_EQ(ipDocGetPageCount(two), 1);
    EXPECT_TRUE(two->pageTreeChanged);
    EXPECT_EQ(ipDocDeletePage(two, 2), OLK_E_RANGE);
    EXPECT_EQ(ipDocDeletePage(two, -1), 0);
    EXPECT_EQ(two->pageCount, 1);

    // Three pages after page 0 of two: new pages at 1 to 3; with before, at 0 to 2.
    std::string three = write(basicPdf(3).build(), "three.pdf");
    for (int before : {0, 1}) {
        IPDoc* d = open(basicPdf(2).build());
        int first = -1;
        ASSERT_EQ(ipDocInsertPages(d, three.c_str(), 0, before, &first, -1, -1, 0), 0) << olkGetErrorMessage();
        EXPECT_EQ(d->pageCount, 5);
        EXPECT_EQ(first, before ? 0 : 1);
        EXPECT_EQ(order(d), before ? "Page 1 Page 2 Page 3 Page 1 Page 2" : "Page 1 Page 1 Page 2 Page 3 Page 2");
    }

    // Pages 3 and 4 of six before page 1: 0 3 4 1 2 5.
    IPDoc* six = open(basicPdf(6).build());
    ASSERT_EQ(ipDocMovePages(six, 3, 2, 1, 1), 0);
    EXPECT_EQ(order(six), "Page 1 Page 4 Page 5 Page 2 Page 3 Page 6");

    // Inserting into an empty document appends, whatever the position.
    IPDoc* empty = ipDocCreateEmpty();
    ASSERT_NE(empty, nullptr);
    docs.push_back(empty);
    int first = -1;
    ASSERT_EQ(ipDocInsertPages(empty, three.c_str(), 7, 0, &first, 1, 2, 0), 0) << olkGetErrorMessage();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(order(empty), "Page 2 Page 3");
    EXPECT_EQ(ipDocGetPageCount(empty), 2);
}

TEST_F(DocPagesTest, BoundsGiveOutOfRange)
{
    std::string three = write(basicPdf(3).build(), "three.pdf");
    struct Case {
        const char* name;
        std::function<int(IPDoc*)> op;
    };
    int first = 0;
    const Case cases[] = {
        {"move target inside the block", [](IPDoc* d) { return ipDocMovePages(d, 1, 3, 2, 1); }},
        {"move target is the block", [](IPDoc* d) { return ipDocMovePages(d, 5, 1, 5, 0); }},
        {"move block past the end", [](IPDoc* d) { return ipDocMovePages(d, 4, 3, 0, 1); }},
        {"move no pages", [](IPDoc* d) { return ipDocMovePages(d, 1, 0, 3, 1); }},
        {"move target outside", [](IPDoc* d) { return ipDocMovePages(d, 0, 1, 6, 1); }},
        {"delete past the end", [](IPDoc* d) { return ipDocDeletePages(d, 4, 3); }},
        {"insert position outside", [&](IPDoc* d) { return ipDocInsertPages(d, three.c_str(), 6, 0, &first, -1, -1, 0); }},
        {"insert range outside", [&](IPDoc* d) { return ipDocInsertPages(d, three.c_str(), 0, 0, &first, 1, 3, 0); }},
        {"insert first after last", [&](IPDoc* d) { return ipDocInsertPages(d, three.c_str(), 0, 0, &first, 2, 1, 0); }},
        {"blank page outside", [](IPDoc* d) { return ipDocInsertBlankPage(d, 6, 1, 0, 100, 100); }},
        {"extract past the end", [this](IPDoc* d) {
             return ipDocExtractPages(d, dir.file("x.pdf").c_str(), 5, 2, 0, 0, 0, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = open(basicPdf(6).build());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(c.op(d), OLK_E_RANGE) << olkGetErrorMessage();
        // The page list is as it was.
        EXPECT_EQ(order(d), "Page 1 Page 2 Page 3 Page 4 Page 5 Page 6");
        EXPECT_FALSE(d->pageTreeChanged);
    }
    EXPECT_FALSE(olkFileExists(dir.file("x.pdf").c_str()));
}

TEST_F(DocPagesTest, DeletingKeepsWhatRemainingPagesUse)
{
    QUARN_NEED_ORACLE(oraclesInstalled(), "qpdf or poppler-utils");
    // Pages 1 and 3 share their content stream.
    std::string shared = write(sharedContentPdf().build(), "shared.pdf");
    IPDoc* d = openPath(shared);
    ASSERT_EQ(ipDocDeletePage(d, 0), 0);
    EXPECT_EQ(pageTexts(save(d, "a.pdf")), (std::vector<std::string> {"Own", "Shared"}));
    // A page listed twice: deleting one listing keeps the page.
    IPDoc* e = openPath(shared);
    auto* refs = static_cast<uint32_t*>(std::calloc(4, sizeof(uint32_t)));
    ASSERT_NE(refs, nullptr);
    refs[0] = e->pageRefs[0];
    refs[1] = e->pageRefs[1];
    refs[2] = e->pageRefs[1];
    refs[3] = e->pageRefs[2];
    ASSERT_EQ(ipDocSetPageArrays(e, refs, nullptr, 4, 4), 0);
    ASSERT_EQ(ipDocDeletePage(e, 1), 0);
    std::string saved = save(e, "b.pdf");
    EXPECT_EQ(pageTexts(saved), (std::vector<std::string> {"Shared", "Own", "Shared"}));
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
}

TEST_F(DocPagesTest, ExtractionBringsNoOtherPageAlong)
{
    QUARN_NEED_ORACLE(oraclesInstalled(), "qpdf or poppler-utils");
    static const char* const kLinks = R"(
import sys, pikepdf
with pikepdf.open(sys.argv[1]) as pdf:
    pages = [p.obj for p in pdf.pages]
    dicts = sum(1 for o in pdf.objects if isinstance(o, pikepdf.Dictionary) and o.get('/Type') == '/Page')
    dest = pages[0].Annots[0].Dest[0]
    where = 'null' if not isinstance(dest, pikepdf.Dictionary) else str([p.objgen for p in pages].index(dest.objgen) + 1)
    print(len(pages), dicts, where)
)";
    std::string words = write(wordsPdf().build(), "words.pdf");
    IPDoc* d = openPath(words);
    ASSERT_NE(d, nullptr);
    // Page 1 links to page 3: extracted alone the link goes nowhere; with
    // page 3 it leads there.
    std::string one = dir.file("one.pdf"), three = dir.file("three.pdf");
    ASSERT_EQ(ipDocExtractPages(d, one.c_str(), 0, 1, 0, 0, 0, nullptr), 0) << olkGetErrorMessage();
    ASSERT_EQ(ipDocExtractPages(d, three.c_str(), 0, 3, 0, 0, 0, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(pageTexts(one), (std::vector<std::string> {"Alpha"}));
    EXPECT_EQ(pageBoxes(one)[0], pageBoxes(words)[0]);
    std::string out;
    if (filtertest::python(kLinks, {one}, &out) == 0) {
        EXPECT_EQ(out, "1 1 null\n");
        ASSERT_EQ(filtertest::python(kLinks, {three}, &out), 0);
        EXPECT_EQ(out, "3 3 3\n");
    }
    // The document is as it was.
    EXPECT_FALSE(ipDocIsModified(d));
    EXPECT_EQ(d->pageCount, 5);
    // The extraction list names the pages asked for (clipped), sorted, and
    // goes when the operation ends.
    EXPECT_EQ(d->extractionList, nullptr);
    ASSERT_EQ(ipDocImportPagesForExtraction(d, 3, 9), 0);
    ASSERT_EQ(d->extractionCount, 2);
    EXPECT_EQ(std::vector<uint32_t>(d->extractionList, d->extractionList + 2),
        (std::vector<uint32_t> {ipDocGetPageRef(d, 3), ipDocGetPageRef(d, 4)}));
    ASSERT_EQ(ipDocImportPagesForExtraction(d, 2, 1), 0);
    EXPECT_NE(d->extractionList, nullptr); // empty, yet present: no page comes along
    EXPECT_EQ(d->extractionCount, 0);
    ipDocEndExtraction(d);
    EXPECT_EQ(d->extractionList, nullptr);
    // An edited page is written anew: its objects and the pages around it
    // are extracted with its text, and asking for some of its objects leaves
    // its edit counter as it was.
    EXPECT_EQ(ipDocHasEditedPages(d), 0);
    IPPage* page = ipDocLoadPage(d, 1);
    ASSERT_NE(page, nullptr);
    std::string part = dir.file("part.pdf");
    EXPECT_EQ(ipPageExtractObjects(page, part.c_str(), nullptr, 0, 0, nullptr), 0) << olkGetErrorMessage();
    EXPECT_EQ(page->editCount, 0);
    // No object asked for: a page without text.
    EXPECT_EQ(pageTexts(part), (std::vector<std::string> {""}));
    EXPECT_EQ(ipDocHasEditedPages(d), 0);
    ipPageSetEdited(page);
    EXPECT_EQ(ipDocHasEditedPages(d), 1);
    std::string edited = dir.file("edited.pdf");
    EXPECT_EQ(ipDocExtractPages(d, edited.c_str(), 0, 2, 0, 0, 0, nullptr), 0) << olkGetErrorMessage();
    std::vector<std::string> all = pageTexts(words);
    EXPECT_EQ(pageTexts(edited), (std::vector<std::string>(all.begin(), all.begin() + 2)));
    EXPECT_EQ(d->extractionList, nullptr);
    ipPageRelease(page);
}

TEST_F(DocPagesTest, PagesTakeOverWhatTheyInheritOrHoldAsNull)
{
    // Page 1 holds Rotate and CropBox as null, which count as absent; page 2
    // sits under a node whose Parent leads back to itself.
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(3, "<< /Type /Pages /Kids [10 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 400] /Rotate 90"
                  " /CropBox 5 0 R >>");
    pdf.object(4, "<< /Type /Pages /Parent 4 0 R /Kids [12 0 R] /Count 1 /Rotate 180 >>");
    pdf.object(5, "[10 10 290 390]");
    pdf.object(10, "<< /Type /Page /Parent 3 0 R /Rotate null /CropBox null >>");
    pdf.object(12, "<< /Type /Page /Parent 4 0 R >>");
    IPDoc* d = openPath(write(pdf.build(), "inherit.pdf"));
    ASSERT_NE(d, nullptr);
    IPObj* first = ipDocResolveRef(d, ipDocGetPageRef(d, 0));
    IPObj* second = ipDocResolveRef(d, ipDocGetPageRef(d, 1));
    ASSERT_TRUE(first && first->type == IPOBJ_DICT && second && second->type == IPOBJ_DICT);
    ASSERT_EQ(ipPageDictTakeInherited(d, first->v.dict), 0);
    ASSERT_EQ(ipPageDictTakeInherited(d, second->v.dict), 0);
    struct Case {
        IPDict* page;
        const char* key;
        const char* value; // as written, "" when absent
    } const cases[] = {
        {first->v.dict, "Rotate", "90"},
        {first->v.dict, "CropBox", "5 0 R"}, // a shared value stays shared
        {first->v.dict, "MediaBox", "[0 0 300 400]"},
        {second->v.dict, "Rotate", "180"},
        {second->v.dict, "MediaBox", ""}, // its node's Parent loop ends the search
        {second->v.dict, "Resources", ""},
    };
    for (const Case& c : cases) {
        IPDictEntry* e = ipDictFindEntryStr(c.page, c.key);
        EXPECT_EQ(e ? text(e->value, d) : "", c.value) << c.key;
    }
}

TEST_F(DocPagesTest, NewDocumentsBlankPagesAndCopies)
{
    IPDoc* fresh = ipDocCreateEmpty();
    ASSERT_NE(fresh, nullptr);
    docs.push_back(fresh);
    ASSERT_NE(fresh->catalog, nullptr);
    IPObj* pages = ipDictGet(fresh->catalog, "Pages", IPOBJ_DICT);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(ipArrayGetCount(ipDictGetQuietArray(pages->v.dict, "Kids")), 0);
    EXPECT_EQ(ipDocGetPageCount(fresh), 0);
    IPDict* info = ipDocGetInfoDict(fresh);
    ASSERT_NE(info, nullptr);
    EXPECT_NE(ipDictGetQuietStr(info, "Producer", IPOBJ_STRING), nullptr);
    char* date = ipDocGetInfoUTF8(fresh, "CreationDate");
    ASSERT_NE(date, nullptr);
    EXPECT_TRUE(std::regex_match(date, std::regex("D:[0-9]{14}")));
    std::free(date);

    // A blank page: Letter boxes and empty resources.
    IPPage* blank = ipPageCreateBlank(fresh);
    ASSERT_NE(blank, nullptr);
    EXPECT_EQ(text(*ipDictGetQuietStr(blank->dict, "MediaBox", -1)), "[0 0 612 792]");
    EXPECT_EQ(text(*ipDictGetQuietStr(blank->dict, "CropBox", -1)), "[0 0 612 792]");
    EXPECT_EQ(ipDictGetCount(ipDictGetQuietDict(blank->dict, "Resources")), 0);
    ASSERT_EQ(ipDocInsertPageRef(fresh, blank, 0), 0);
    EXPECT_EQ(ipDocGetPageCount(fresh), 1);

    // A copy of a page whose MediaBox and Rotate come from its ancestors
    // carries them itself; without keep it is not in the object table.
    IPDoc* words = open(wordsPdf().build());
    IPPage* source = ipDocLoadPage(words, 2);
    ASSERT_NE(source, nullptr);
    IPPage* copy = ipDocCopyPage(fresh, words, source, 0);
    ASSERT_NE(copy, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(text(*ipDictGetQuietStr(copy->dict, "MediaBox", -1)), "[0 0 300 400]");
    EXPECT_EQ(ipDictGetQuietStr(copy->dict, "Rotate", IPOBJ_INT)->v.i, 90);
    EXPECT_EQ(ipDictFindEntryStr(copy->dict, "Parent"), nullptr);
    EXPECT_FALSE(ipXRefIsInUse(fresh, ipDictGetObjRef(copy->dict)));
    EXPECT_EQ(copy->rotationCode, 1);
    ipPageRecordFree(copy);
    ipPageRelease(source);

    // Blank pages take the reference page's boxes and rotation, or 200 x 500
    // with no page to take them from.
    IPDoc* w = open(wordsPdf().build());
    IPPage* reference = ipDocLoadPage(w, 2);
    ASSERT_EQ(ipDocInsertBlankPage(w, 2, 0, 2, -1, -1), 0) << olkGetErrorMessage();
    ipPageRelease(reference);
    IPPage* made = ipDocLoadPage(w, 3);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mediaBox.right, 300);
    EXPECT_EQ(made->rotationCode, 1);
    ipPageRelease(made);
    PdfFile broken = basicPdf(2);
    broken.objects.erase(4);
    broken.objects.erase(6);
    IPDoc* none = open(broken.build());
    ASSERT_NE(none, nullptr);
    ASSERT_EQ(ipDocInsertBlankPage(none, 0, 1, 5, -1, -1), 0) << olkGetErrorMessage();
    IPPage* small = ipDocLoadPage(none, 0);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->mediaBox.right - small->mediaBox.left, 200);
    EXPECT_EQ(small->mediaBox.top - small->mediaBox.bottom, 500);
    ipPageRelease(small);
}

} // namespace
