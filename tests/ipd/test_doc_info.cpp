// What a document says about itself: Info texts (hexadecimal digits in a
// string, UTF-16 and PDFDocEncoding), setting and resetting Info, facts from
// the catalogue and trailer, evaluation of text through the interpreter;
// auto-save names, writing and recovery; temporary files and the
// comparison document; the state other layers keep on the document and the
// document-wide text passes.
#include "test_docops_support.h"

#include "ipfont.h"
#include "ippage.h"

#include <sys/stat.h>
#include <utime.h>

namespace {

using namespace docops;

class DocInfoTest : public DocOpsTest
{
protected:
    std::string infoText(IPDoc* d, const char* key)
    {
        IChar* text = ipDocGetInfoStr(d, key);
        if (!text)
            return "<null>";
        char* utf8 = istrtoUTF8Alloc(text);
        std::string s = utf8 ? utf8 : "";
        std::free(text);
        std::free(utf8);
        return s;
    }
};

TEST_F(DocInfoTest, InfoTexts)
{
    PdfFile pdf = basicPdf(1);
    pdf.object(2, "<< /Title (<48656C6C6F>) /Subject <FEFF00DC006E0069> /Author (\\200 x) /Keywords (<4A6F>) >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(infoText(d, "Title"), "Hello");
    EXPECT_EQ(infoText(d, "Subject"), "Üni");
    EXPECT_EQ(infoText(d, "Author"), "• x"); // PDFDocEncoding 0x80
    EXPECT_EQ(infoText(d, "Keywords"), "Jo");
    EXPECT_EQ(infoText(d, "Creator"), "<null>");
    PdfFile bare = basicPdf(1);
    bare.withInfo = false;
    bare.objects.erase(2);
    IPDoc* none = open(bare.build(), nullptr);
    EXPECT_EQ(infoText(none, "Title"), "(Unknown)");
}

TEST_F(DocInfoTest, SettingAndResettingInfo)
{
    IPDoc* d = open(basicPdf(1).build());
    IChar* title = utf8toistrAlloc("Über");
    IChar* author = utf8toistrAlloc("Me");
    ASSERT_EQ(ipDocSetInfo(d, title, nullptr, author, nullptr), 0);
    EXPECT_TRUE(ipDocIsModified(d));
    EXPECT_EQ(infoText(d, "Title"), "Über");
    EXPECT_EQ(infoText(d, "Producer"), "tests"); // left alone
    EXPECT_EQ(ipDocSetInfo(nullptr, title, nullptr, nullptr, nullptr), OLK_E_NO_SUCH_OBJECT);
    if (quarntest::haveOracle("/usr/bin/pdfinfo")) {
        std::string info;
        run({"/usr/bin/pdfinfo", save(d, "info.pdf")}, &info);
        EXPECT_NE(info.find("Title:           Über"), std::string::npos) << info;
        EXPECT_NE(info.find("Author:          Me"), std::string::npos) << info;
    }
    ASSERT_EQ(ipDocResetInfo(d, "Maker", author), 0);
    EXPECT_EQ(infoText(d, "Creator"), "Maker");
    EXPECT_EQ(infoText(d, "Producer"), "Maker");
    EXPECT_EQ(infoText(d, "Author"), "Me");
    EXPECT_EQ(infoText(d, "Title"), "<null>");
    IPObj* raw = ipDictGetQuietStr(ipDocGetInfoDict(d), "Author", IPOBJ_STRING);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(raw->v.string->data(), 2), "\xFE\xFF"); // UTF-16 with its mark
    ASSERT_EQ(ipDocResetInfo(d, "Maker", nullptr), 0);
    EXPECT_EQ(infoText(d, "Author"), "<null>");
    std::free(title);
    std::free(author);
    // The document id is made once and kept.
    int id = ipDocGetDocumentId(d);
    EXPECT_EQ(ipDocGetDocumentId(d), id);
}

TEST_F(DocInfoTest, FactsOfTheCatalogueAndTrailer)
{
    PdfFile pdf = basicPdf(1);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /MarkInfo << /Marked true >> /Metadata 20 0 R "
                  "/AcroForm << /Fields [21 0 R] >> /OCProperties << /OCGs [22 0 R] /D << >> >> /Perms << /X 1 >> "
                  "/Names << /Dests << /Names [(here) [4 0 R /Fit]] >> /EmbeddedFiles << /Names [] >> >> >>");
    pdf.stream(20, "/Type /Metadata /Subtype /XML", "<x/>");
    pdf.object(21, "<< /FT /Tx /T (f) >>");
    pdf.object(22, "<< /Type /OCG /Name (L) >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ipDocIsTagged(d), 1);
    EXPECT_NE(ipDocGetMetadata(d), nullptr);
    EXPECT_EQ(ipDocHasFormFields(d), 1);
    EXPECT_EQ(ipDocHasOptionalContent(d), 1);
    EXPECT_NE(ipDocGetEmbeddedFiles(d), nullptr);
    IPObj* dest = ipDocFindDest(d, "here");
    ASSERT_NE(dest, nullptr);
    EXPECT_EQ(ipDocFindDest(d, "elsewhere"), nullptr);
    EXPECT_EQ(ipDocCanCopy(d), 1);
    EXPECT_EQ(ipDocGetEncryptDict(d), nullptr);
    EXPECT_EQ(ipDocIsLinearized(d), 0);
    ipDocRemovePerms(d);
    EXPECT_EQ(ipDictFindEntryStr(d->catalog, "Perms"), nullptr);
    IPDoc* plain = open(basicPdf(1).build());
    EXPECT_EQ(ipDocIsTagged(plain), 0);
    EXPECT_EQ(ipDocHasFormFields(plain), 0);
    EXPECT_EQ(ipDocFindDest(plain, "here"), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NO_SUCH_OBJECT);

    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string source = write(basicPdf(2).build(), "two.pdf");
    std::string linear = dir.file("linear.pdf"), locked = dir.file("locked.pdf");
    ASSERT_EQ(run({"/usr/bin/qpdf", "--linearize", source, linear}, nullptr), 0);
    ASSERT_EQ(run({"/usr/bin/qpdf", "--encrypt", "", "o", "128", "--use-aes=y", "--extract=n", "--", source, locked},
                  nullptr),
        0);
    EXPECT_EQ(ipDocIsLinearized(openPath(linear)), 1);
    IPDoc* l = openPath(locked);
    ASSERT_NE(l, nullptr);
    EXPECT_NE(ipDocGetEncryptDict(l), nullptr);
    EXPECT_EQ(ipDocCanCopy(l), 0);
}

TEST_F(DocInfoTest, EvaluatingText)
{
    IPDoc* d = open(basicPdf(1).build());
    IPParseContext* ctx = ipDocGetParseContext(d);
    IPObj out;
    ASSERT_EQ(ipDocEvaluate(ctx, &out, "3 [1 2]", IPOBJ_ARRAY), 0) << olkGetErrorMessage();
    EXPECT_EQ(out.type, IPOBJ_ARRAY);
    ipParseContextClearOperands(ctx);
    EXPECT_EQ(ipDocEvaluate(ctx, &out, "/Name", IPOBJ_INT), OLK_E_TYPE_CHECK);
    EXPECT_EQ(out.type, IPOBJ_NULL);
    ipParseContextClearOperands(ctx);
    EXPECT_EQ(ipDocEvaluate(ctx, &out, "", IPOBJ_INT), OLK_E_STACK_UNDERFLOW);
}

TEST_F(DocInfoTest, AutoSaveNames)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"/a/b.pdf", "/a/b(autosave).pdf"},
        {"/a/b", "/a/b(autosave)."},
        {"b.pdf", "b(autosave).pdf"},
        {"/a.d/b", "/a.d/b(autosave)."},
        {"/a/b.c.pdf", "/a/b.c(autosave).pdf"},
    };
    char out[PATH_MAX];
    for (const Case& c : cases) {
        ASSERT_EQ(ipDocAutoSavePath(out, sizeof out, c.path), 0) << c.path;
        EXPECT_STREQ(out, c.expected);
    }
    ASSERT_EQ(ipDocRecoveredPath(out, sizeof out, "/a/b.pdf"), 0);
    EXPECT_STREQ(out, "/a/b(recovered).pdf");
    // A name that does not fit is refused, never cut.
    char small[16];
    EXPECT_EQ(ipDocAutoSavePath(small, sizeof small, "/folder/long.pdf"), OLK_E_NAME_TOO_LONG);
    EXPECT_EQ(ipDocAutoSavePath(small, 18, "/folder/long.pdf"), OLK_E_NAME_TOO_LONG);
}

TEST_F(DocInfoTest, AutoSaveWrittenAndRecovered)
{
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string plain = write(basicPdf(2).build(), "plain.pdf");
    std::string path = dir.file("doc.pdf");
    ASSERT_EQ(run({"/usr/bin/qpdf", "--encrypt", "u", "o", "128", "--use-aes=y", "--", plain, path}, nullptr), 0);
    std::string autoSave = dir.file("doc(autosave).pdf"), recovered = dir.file("doc(recovered).pdf");
    IPDoc* d = openPath(path, "u");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ipDocDeletePage(d, 0), 0);
    ASSERT_EQ(ipDocWriteAutoSave(d, nullptr, 0, nullptr), 0) << olkGetErrorMessage();
    EXPECT_TRUE(ipDocIsModified(d));
    EXPECT_EQ(readFile(path).size() > 0, true);
    // Make the document older than its auto-save.
    struct utimbuf old {1000000, 1000000};
    utime(path.c_str(), &old);
    EXPECT_EQ(ipDocAutoSaveIsNewer(path.c_str()), 1);
    EXPECT_EQ(ipDocAutoSaveIsNewer(plain.c_str()), 0);
    // The auto-save is encrypted like the document.
    EXPECT_NE(run({"/usr/bin/qpdf", "--show-npages", autoSave}, nullptr), 0);
    std::string pages;
    run({"/usr/bin/qpdf", "--password=u", "--show-npages", autoSave}, &pages);
    EXPECT_EQ(pages, "1\n");
    // A copy that does not open (no password) leaves the auto-saved file as
    // the one copy of the work, and no half-recovered file beside it.
    ipSetUserPassword("", 0);
    EXPECT_EQ(ipDocRecoverAutoSave(path.c_str()), nullptr);
    EXPECT_TRUE(olkFileExists(autoSave.c_str()));
    EXPECT_FALSE(olkFileExists(recovered.c_str()));
    olkClearError();
    ipSetUserPassword("u", 1);
    IPDoc* back = ipDocRecoverAutoSave(path.c_str());
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    docs.push_back(back);
    EXPECT_EQ(back->pageCount, 1);
    EXPECT_TRUE(ipDocIsModified(back));
    EXPECT_FALSE(olkFileExists(autoSave.c_str()));
    EXPECT_TRUE(olkFileExists(recovered.c_str()));
    // The recovered document keeps the file's encryption for its next save.
    std::string again = save(back, "again.pdf");
    EXPECT_NE(run({"/usr/bin/qpdf", "--show-npages", again}, nullptr), 0);
    // Freeing a document deletes its auto-save file.
    ASSERT_EQ(ipDocWriteAutoSave(d, nullptr, 0, nullptr), 0);
    EXPECT_TRUE(olkFileExists(autoSave.c_str()));
    docs.erase(std::find(docs.begin(), docs.end(), d));
    ipDocFree(d);
    EXPECT_FALSE(olkFileExists(autoSave.c_str()));
}

TEST_F(DocInfoTest, TemporaryFilesAndTheComparisonDocument)
{
    IPDoc* d = open(basicPdf(3).build());
    std::string gone = write("x", "gone.tmp"), stays = write("y", "stays.tmp");
    ASSERT_EQ(ipDocAddTempFile(d, gone.c_str()), 0);
    ASSERT_EQ(ipDocAddTempFile(d, stays.c_str()), 0);
    EXPECT_EQ(ipDocIsTempFile(d, gone.c_str()), 1);
    EXPECT_EQ(ipDocRemoveTempFile(d, stays.c_str()), 1);
    EXPECT_EQ(ipDocIsTempFile(d, stays.c_str()), 0);
    // The comparison document: one page fewer gets a blank first page.
    std::string two = write(basicPdf(2).build(), "two.pdf");
    ASSERT_EQ(ipDocOpenCompareDoc(d, two.c_str(), 1), 0) << olkGetErrorMessage();
    EXPECT_EQ(ipDocHasCompareDoc(d), 1);
    EXPECT_EQ(ipDocGetCompareDoc(d)->pageCount, 3);
    EXPECT_STREQ(ipDocGetComparePath(d), two.c_str());
    EXPECT_EQ(ipDocGetCompareKeep(d), 1);
    ASSERT_EQ(ipDocReopenCompareDoc(d), 0);
    EXPECT_EQ(ipDocGetCompareDoc(d)->pageCount, 3);
    ipDocCloseCompareDoc(d);
    EXPECT_EQ(ipDocHasCompareDoc(d), 0);
    docs.erase(std::find(docs.begin(), docs.end(), d));
    ipDocFree(d);
    EXPECT_FALSE(olkFileExists(gone.c_str()));
    EXPECT_TRUE(olkFileExists(stays.c_str()));
    EXPECT_TRUE(olkFileExists(two.c_str())); // kept: the keep flag was set
}

TEST_F(DocInfoTest, FontNamesStaySortedAndUnique)
{
    IPDoc* d = open(basicPdf(1).build());
    // Each step adds one name; the list after it, in istrcmp order.
    const struct {
        const char* name;
        std::vector<std::string> after;
    } kSteps[] = {
        {"Times", {"Times"}},
        {"Arial", {"Arial", "Times"}},
        {"Times", {"Arial", "Times"}},
        {"arial", {"Arial", "Times", "arial"}},
        {"Zapf", {"Arial", "Times", "Zapf", "arial"}},
        {"Arial", {"Arial", "Times", "Zapf", "arial"}},
        {"", {"", "Arial", "Times", "Zapf", "arial"}},
    };
    for (const auto& step : kSteps) {
        std::u16string name(step.name, step.name + std::strlen(step.name)); // ASCII
        EXPECT_EQ(ipDocAddFontName(d, name.c_str()), 0) << step.name;
        int count = 0;
        const IChar* const* names = ipDocGetFontNames(d, &count);
        std::vector<std::string> listed;
        for (int i = 0; i < count; i++) {
            char* utf8 = istrtoUTF8Alloc(names[i]);
            listed.push_back(utf8 ? utf8 : "<null>");
            std::free(utf8);
        }
        EXPECT_EQ(listed, step.after) << "after adding '" << step.name << "'";
    }
    ipDocFreeFontNames(d);
    int count = -1;
    EXPECT_EQ(ipDocGetFontNames(d, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_NE(ipDocAddFontName(nullptr, u"X"), 0);
    EXPECT_NE(ipDocAddFontName(d, nullptr), 0);
    olkClearError();
    // Names left on the list are freed with the document (ASan sees leaks).
    EXPECT_EQ(ipDocAddFontName(d, u"Kept"), 0);
}

TEST_F(DocInfoTest, StateOtherLayersKeepOnTheDocument)
{
    IPDoc* d = open(basicPdf(1).build());
    int a = 0, c = 0;
    // Every getter answers 0 or NULL for no document, and a fresh document
    // holds nothing but hyphenation on.
    int count = -1;
    EXPECT_EQ(ipDocGetTextSlot(nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ipDocGetFontCache(nullptr), nullptr);
    EXPECT_EQ(ipDocGetUnicodeMap(nullptr), nullptr);
    EXPECT_EQ(ipDocGetRenderFlag(nullptr), 0);
    EXPECT_EQ(ipDocGetTextValue(nullptr), 0);
    EXPECT_EQ(ipDocGetLayerCount(nullptr), 0);
    EXPECT_EQ(ipDocGetHyphenation(nullptr), 0);
    EXPECT_EQ(ipDocFindFontListEntry(nullptr, nullptr), -1);
    EXPECT_EQ(ipDocGetHyphenation(d), 1);
    EXPECT_EQ(ipDocGetRenderFlag(d), 0);
    EXPECT_EQ(ipDocGetFontCache(d), nullptr);

    ipDocSetTextSlot(d, &a, 7);
    EXPECT_EQ(ipDocGetTextSlot(d, &count), &a);
    EXPECT_EQ(count, 7);
    ipDocSetFontCache(d, &c);
    EXPECT_EQ(ipDocGetFontCache(d), &c);
    ipDocSetFontCache(d, nullptr); // detached: the caller keeps the cache
    EXPECT_EQ(ipDocGetFontCache(d), nullptr);
    ipDocSetUnicodeMap(d, &a);
    EXPECT_EQ(ipDocGetUnicodeMap(d), &a);
    ipDocSetRenderFlag(d);
    EXPECT_EQ(ipDocGetRenderFlag(d), 1);
    ipDocSetTextValue(d, -3);
    EXPECT_EQ(ipDocGetTextValue(d), -3);
    d->layerChanges = 5;
    EXPECT_EQ(ipDocGetLayerCount(d), 5);
    for (int on : {0, 0, 1, 2, 0}) {
        ipDocSetHyphenation(d, on);
        EXPECT_EQ(ipDocGetHyphenation(d), on ? 1 : 0) << on;
    }
    // With no styles collected, and any start index, nothing is processed.
    ipDocSetAnonStyleStart(d, 99);
    EXPECT_EQ(ipDocApplyAnonStyles(d), 0);

    // Entries of the font list are found by their font.
    IPFont fonts[3] = {};
    auto* list = static_cast<IPFontListEntry*>(std::calloc(2, sizeof(IPFontListEntry)));
    ASSERT_NE(list, nullptr);
    list[0].font = &fonts[0];
    list[1].font = &fonts[1];
    d->docFontList = list;
    d->docFontCount = 2;
    EXPECT_EQ(ipDocFindFontListEntry(d, &fonts[0]), 0);
    EXPECT_EQ(ipDocFindFontListEntry(d, &fonts[1]), 1);
    EXPECT_EQ(ipDocFindFontListEntry(d, &fonts[2]), -1);
    EXPECT_EQ(ipDocFindFontListEntry(d, nullptr), -1);
}

// The document-wide text passes: a page with a text object is marked edited
// and pages without are left alone; the export-mark pass hands on the pages
// that have paragraph styles but no galleys.
std::vector<int> gStyledPages;

TEST_F(DocInfoTest, DocumentWideTextPasses)
{
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Passes) >>");
    pdf.object(3, "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 /MediaBox [0 0 300 400] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R /Resources << /Font << /F1 9 0 R >> >> >>");
    pdf.object(5, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Resources << /Para << /P0 << /SpaceAfter 2 >> >> >> >>");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R /Resources << /Para << /P0 << /SpaceAfter 2 >> >> >> >>");
    pdf.stream(7, "", "BT /F1 12 Tf 20 200 Td (Text) Tj ET");
    pdf.stream(8, "", "0 0 m 100 100 l S");
    pdf.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);

    gStyledPages.clear();
    EXPECT_EQ(ipDocClearMarkForExport(d, [](int index) { gStyledPages.push_back(index); }), 0) << olkGetErrorMessage();
    EXPECT_EQ(gStyledPages, (std::vector<int> {1, 2}));
    EXPECT_EQ(ipDocClearMarkForExport(d, nullptr), 0);
    for (int i = 0; i < 3; i++) // no galley carried a mark: nothing was edited
        EXPECT_TRUE(!d->pages[i] || !ipPageIsEdited(d->pages[i])) << "page " << i;

    // Page 1 gets a text object of its own (held loaded by one use, as an
    // editor holds a page); the others have none.
    IPPage* first = ipDocLoadPage(d, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(ipPageGetFirstVisObj(first, nullptr), nullptr);
    IPVis* text = ipVisCreate(first->arena, IP_VIS_TEXT, nullptr);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(ipPageAppendVisObj(first, text), 0);
    ipPageClearEdited(first);
    EXPECT_EQ(ipDocMarkAllTextEdited(d), 0) << olkGetErrorMessage();
    const bool kEdited[] = {true, false, false};
    for (int i = 0; i < 3; i++) {
        IPPage* page = ipDocGetPage(d, i);
        EXPECT_EQ(page && ipPageIsEdited(page), kEdited[i]) << "page " << i;
    }
    ipPageRelease(first);
    EXPECT_EQ(ipDocMarkAllTextEdited(nullptr), 0);
}

} // namespace
