// Saving a document as a complete new file: every object once under its own
// number, the classic table and the cross-reference stream, no trace of the
// source's incremental updates or object streams, and the new file put in
// place only when the save succeeded.
#include "ipcontentwriter.h"
#include "test_save_support.h"
#include "tests/common/long_path.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace savetest;

// Catalogue 1, Pages 2 (no pages), Info 5: numbers 3 and 4 are free.
std::string sparsePdf()
{
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
    pdf.object(2, "<< /Type /Pages /Kids [] /Count 0 >>");
    pdf.object(5, "<< /Title (Sparse) >>");
    pdf.withInfo = false;
    pdf.trailerExtra = "/Info 5 0 R ";
    return pdf.build();
}

TEST_F(SaveTest, TableListsFreeNumbersAsAChain)
{
    ipSetWritePDF14(1);
    std::string out = resave(sparsePdf());
    EXPECT_EQ(out.substr(0, 9), "%PDF-1.7\n");
    std::vector<TableEntry> entries = tableEntries(out);
    ASSERT_EQ(entries.size(), 6u) << out;
    // 0 -> 3 -> 4 -> 0; entry 0 has generation 65535, other free ones 1.
    const std::pair<int, int> freeEntries[] = {{0, 3}, {3, 4}, {4, 0}};
    for (auto [number, next] : freeEntries) {
        EXPECT_EQ(entries[number].kind, 'f') << number;
        EXPECT_EQ(entries[number].field, next) << number;
        EXPECT_EQ(entries[number].generation, number == 0 ? 65535 : 1) << number;
    }
    auto headers = objectHeaders(out);
    for (int number : {1, 2, 5}) {
        ASSERT_EQ(entries[number].kind, 'n') << number;
        ASSERT_TRUE(headers.count(number)) << number;
        EXPECT_EQ(entries[number].field, headers[number].second) << number;
    }
    EXPECT_NE(out.find("/Size 6"), std::string::npos);
    EXPECT_TRUE(qpdfClean(dir.file("out.pdf")));
}

TEST_F(SaveTest, StreamFormIsTheDefaultForAFileAndIndexesEveryNumber)
{
    std::string out = resave(basicPdf(2).build());
    EXPECT_EQ(out.find("\nxref\n"), std::string::npos);
    EXPECT_NE(out.find("/Type /XRef"), std::string::npos);
    EXPECT_NE(out.find("/W [1 4 1]"), std::string::npos);
    // The rows are checked by reading the file back: every written object is
    // found where its row says, and qpdf agrees.
    IPDoc* back = openPath(dir.file("out.pdf"));
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(back->xref->repairTried, 0) << "the saved file needed a repair";
    auto headers = objectHeaders(out);
    int size = intAfter(out, "/Size");
    // /Index, when written, covers 0 to Size - 1.
    size_t index = out.find("/Index [");
    if (index != std::string::npos) {
        int first = -1, n = -1;
        std::sscanf(out.c_str() + index, "/Index [%d %d]", &first, &n);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(n, size);
    }
    EXPECT_EQ(size, headers.rbegin()->first + 1);
    for (const auto& [number, at] : headers) {
        int i = ipXRefFind(back->xref, ipRefMake(number, at.first));
        ASSERT_GE(i, 1) << number;
        EXPECT_EQ(back->xref->entries[i].offset, at.second) << number;
    }
    EXPECT_EQ(ipDocGetPageCount(back), 2);
    EXPECT_EQ(pageContent(back, 1), "BT /F1 24 Tf 72 700 Td (Page 2) Tj ET");
    EXPECT_TRUE(qpdfClean(dir.file("out.pdf")));
}

TEST_F(SaveTest, GenerationAbove255ForcesTheTableAndIsKept)
{
    std::string out = resave(pdfWithGenerations({{1, 0, "<< /Type /Catalog /Pages 2 0 R /Extra 3 300 R >>"},
        {2, 0, "<< /Type /Pages /Kids [] /Count 0 >>"}, {3, 300, "<< /Kept true >>"}}));
    std::vector<TableEntry> entries = tableEntries(out);
    ASSERT_GE(entries.size(), 4u) << out;
    EXPECT_EQ(entries[3].generation, 300);
    EXPECT_EQ(entries[3].kind, 'n');
    EXPECT_NE(out.find("/Extra 3 300 R"), std::string::npos);
    EXPECT_NE(out.find("\n3 300 obj\n"), std::string::npos);
    EXPECT_TRUE(qpdfClean(dir.file("out.pdf")));
}

TEST_F(SaveTest, OutputHasNoIncrementalSectionsOrObjectStreams)
{
    struct Case {
        const char* name;
        std::string bytes;
        int pages;
    };
    const Case cases[] = {{"incremental", incrementalPdf(), 4}, {"hybrid", hybridPdf(), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = resave(c.bytes, nullptr, std::string(c.name) + ".pdf");
        EXPECT_EQ(count(out, "%%EOF"), 1);
        EXPECT_EQ(count(out, "startxref"), 1);
        EXPECT_EQ(out.find("/Prev"), std::string::npos);
        EXPECT_EQ(out.find("/ObjStm"), std::string::npos);
        EXPECT_EQ(out.find("/XRefStm"), std::string::npos);
        int duplicates = 0;
        objectHeaders(out, &duplicates);
        EXPECT_EQ(duplicates, 0);
        IPDoc* back = openPath(dir.file(std::string(c.name) + ".pdf"));
        ASSERT_NE(back, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(ipDocGetPageCount(back), c.pages);
        EXPECT_EQ(pageContent(back, 2), "BT /F1 24 Tf 72 700 Td (Page 3) Tj ET");
        EXPECT_EQ(unresolved(back), 0);
        EXPECT_TRUE(qpdfClean(dir.file(std::string(c.name) + ".pdf")));
    }
    // The update's Info replaced the first one.
    IPDoc* updated = openPath(dir.file("incremental.pdf"));
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(title(updated), "Updated");
}

TEST_F(SaveTest, UnreachableObjectsAreLeftOutAndPrivateValuesNeverWritten)
{
    PdfFile pdf = basicPdf(1);
    pdf.object(20, "<< /Orphan true >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    // A private value in the catalogue and an indirect private object it refers to.
    IPDict* priv = ipDictCreateIndirect(d);
    ASSERT_NE(priv, nullptr);
    IPObj op, ref;
    ipObjSetOperator([](IPParseContext*) { return 0; }, &op);
    ipDictPut(d->catalog, ipNameIntern("Secret"), &op);
    ipDictPut(d->catalog, ipNameIntern("Link"), ipObjSetRef(ipDictGetObjRef(priv), &ref));
    *ipDocResolveRef(d, ipDictGetObjRef(priv)) = op;
    ASSERT_EQ(save(d, dir.file("out.pdf")), 0) << lastMessage;
    std::string out = readFile(dir.file("out.pdf"));
    EXPECT_EQ(out.find("Orphan"), std::string::npos);
    EXPECT_EQ(out.find("/Secret"), std::string::npos);
    EXPECT_NE(out.find("/Link null"), std::string::npos);
    EXPECT_TRUE(qpdfClean(dir.file("out.pdf")));
}

// The clean-up hides a catalogue's CleanUp entry while its document is saved
// (the entry, and what only it reaches, stay out of the file) and gives it back
// after. What it hid in one document belongs to that document alone.
TEST_F(SaveTest, CleanUpEntryIsHiddenPerDocument)
{
    PdfFile pdf = basicPdf(1);
    pdf.objects[1] = "<< /Type /Catalog /Pages 3 0 R /CleanUp 20 0 R >>";
    pdf.object(20, "<< /Leftover (only the clean-up reaches this) >>");
    IPDoc* a = openPath(write(pdf.build(), "a.pdf"));
    IPDoc* b = openPath(write(pdf.build(), "b.pdf"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto cleanUpType = [](IPDoc* d) {
        IPDictEntry* e = ipDictFindEntry(d->catalog, ipNameIntern("CleanUp"));
        return e ? static_cast<int>(e->value.type) : -1;
    };
    // a is in the middle of its save when b is saved on the same thread.
    ASSERT_EQ(ipDocCleanUpMark(a), 0);
    EXPECT_NE(cleanUpType(a), IPOBJ_REF);
    ASSERT_EQ(save(b, dir.file("b-out.pdf")), 0) << lastMessage;
    std::string out = readFile(dir.file("b-out.pdf"));
    EXPECT_EQ(out.find("Leftover"), std::string::npos);
    EXPECT_EQ(out.find("/CleanUp"), std::string::npos);
    EXPECT_EQ(cleanUpType(b), IPOBJ_REF) << "b's entry is back after its save";
    EXPECT_NE(cleanUpType(a), IPOBJ_REF) << "a's stays hidden until its own restore";
    ipDocCleanUpRestore(a);
    EXPECT_EQ(cleanUpType(a), IPOBJ_REF);
    ipDocCleanUpRestore(a); // nothing more to give back
    EXPECT_EQ(cleanUpType(a), IPOBJ_REF);

    // A document freed while its entry is hidden leaves nothing behind that
    // another document's restore could reach.
    ASSERT_EQ(ipDocCleanUpMark(a), 0);
    docs.erase(std::find(docs.begin(), docs.end(), a));
    ipDocFree(a);
    ASSERT_EQ(save(b, dir.file("b-again.pdf")), 0) << lastMessage;
    EXPECT_EQ(cleanUpType(b), IPOBJ_REF);
    EXPECT_TRUE(qpdfClean(dir.file("b-again.pdf")));
}

// Runs a save in a child process that cannot write where the process owner
// could (a superuser ignores folder permissions, so the child gives up its
// rights first). Returns the save's code and message.
std::pair<int, std::string> saveWithoutRights(IPDoc* d, const std::string& path)
{
    std::string message;
    int rc = quarntest::runWithoutRights(
        [&](std::string& report) {
            int code = ipDocSerialise(path.c_str(), d, 0, 0, 0, 0, nullptr, 0);
            report = olkGetErrorMessage() ? olkGetErrorMessage() : "";
            return code;
        },
        &message);
    return {rc, message};
}

// A document saved over its own file goes on reading the file it was opened
// from: objects the save did not read (nothing refers to them, so the new file
// lacks them) are read afterwards from their old places, stream data too.
TEST_F(SaveTest, SavedOverItsOwnFileTheDocumentReadsItsOldFile)
{
    PdfFile pdf = basicPdf(2);
    pdf.object(20, "(left behind)");
    pdf.stream(21, "", "data of a stream nothing refers to");
    std::string path = write(pdf.build(), "self.pdf");
    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(save(d, path), 0) << lastMessage;
    EXPECT_EQ(readFile(path).find("left behind"), std::string::npos);
    IPObj* text = ipDocResolveRef(d, ipRefMake(20, 0));
    ASSERT_NE(text, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(text->type, IPOBJ_STRING);
    EXPECT_EQ(std::string(ipStringGetData(text->v.string), static_cast<size_t>(ipStringGetLength(text->v.string))),
        "left behind");
    IPObj* stream = ipDocResolveRef(d, ipRefMake(21, 0));
    ASSERT_NE(stream, nullptr) << olkGetErrorMessage();
    ASSERT_EQ(stream->type, IPOBJ_STREAM);
    ASSERT_EQ(ipStreamRewind(stream->v.stream), 0);
    char data[64] = {};
    int n = ipStreamRead(stream->v.stream, data, sizeof data);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(data, static_cast<size_t>(n)), "data of a stream nothing refers to");
    EXPECT_EQ(d->repaired, 0);
}

TEST_F(SaveTest, ReadOnlyFolderFailsWithTheReasonAndKeepsTheOldFile)
{
    std::string folder = dir.file("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string target = folder + "/doc.pdf";
    ASSERT_TRUE(writeFile(target, "old contents"));
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    IPDoc* d = open(basicPdf(1).build());
    ASSERT_NE(d, nullptr);
    auto [rc, message] = saveWithoutRights(d, target);
    ASSERT_NE(rc, quarntest::kCouldNotDropRights) << "could not give up the superuser's rights";
    EXPECT_EQ(rc, 5);
    EXPECT_NE(message.find("'" + target + "', reason: "), std::string::npos) << message;
    EXPECT_NE(message.find("ermission denied"), std::string::npos) << message;
    EXPECT_EQ(readFile(target), "old contents");
    chmod(folder.c_str(), 0755);
}

// A save to an existing folder says that the target is one and leaves it as it was.
TEST_F(SaveTest, SaveToAFolderSaysSo)
{
    std::string folder = dir.file("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    IPDoc* d = open(basicPdf(1).build());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(save(d, folder), 5);
    EXPECT_EQ(lastMessage.rfind("'" + folder + "', reason: the target is a folder", 0), 0u) << lastMessage;
    std::string listing;
    run({"/bin/ls", "-A", folder}, &listing);
    EXPECT_EQ(listing, "");
}

TEST_F(SaveTest, FailedSaveLeavesNoTraceAndMissingFoldersAreMade)
{
    std::string target = dir.file("target.pdf");
    ASSERT_TRUE(writeFile(target, "old contents"));
    // A document whose catalogue cannot be written: the file is not replaced.
    IPDoc* broken = open(basicPdf(1).build(), nullptr);
    ASSERT_NE(broken, nullptr);
    broken->xref->entries[ipXRefFind(broken->xref, ipXRefGetRoot(broken))].inUse = 0;
    EXPECT_NE(save(broken, target), 0);
    EXPECT_FALSE(lastMessage.empty());
    EXPECT_EQ(readFile(target), "old contents");
    std::string listing;
    run({"/bin/ls", "-A", dir.path()}, &listing);
    EXPECT_EQ(listing, "doc.pdf\ntarget.pdf\n") << "a temporary file was left behind";
    // A save into folders that do not exist yet makes them.
    IPDoc* d = open(basicPdf(1).build());
    ASSERT_NE(d, nullptr);
    std::string deep = dir.file("a/b/c.pdf");
    EXPECT_EQ(save(d, deep), 0) << lastMessage;
    EXPECT_EQ(readFile(deep).substr(0, 5), "%PDF-");
}

// A long target, and a short link to it: the new file is made beside the real
// target, whose path is longer than the link's.
TEST_F(SaveTest, LongPathsAndLinksToThemAreSaved)
{
    std::string deep = makeLongFolder(dir.path(), 1000);
    ASSERT_FALSE(deep.empty());
    std::string target = deep + "/saved.pdf";
    IPDoc* d = open(basicPdf(2).build());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(save(d, target), 0) << lastMessage;
    IPDoc* back = openPath(target);
    ASSERT_NE(back, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(back->pageCount, 2);

    std::string link = dir.file("link.pdf");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    IPDoc* one = openPath(write(basicPdf(1).build(), "one.pdf"));
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(save(one, link), 0) << lastMessage;
    IPDoc* again = openPath(link);
    ASSERT_NE(again, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(again->pageCount, 1);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
}

TEST_F(SaveTest, InfoGetsModDateAndCreatorWithoutLosingItsText)
{
    ipSetAppName("Quarn");
    ipSetAppVersion("1.0");
    ipSetAppPlatform("Linux");
    PdfFile pdf = basicPdf(1);
    pdf.object(2, "<< /Title (Quarn test) /Creator (Writer) >>");
    std::string out = resave(pdf.build());
    IPDoc* back = openPath(dir.file("out.pdf"));
    ASSERT_NE(back, nullptr);
    int info = ipRefNumber(back->xref->info);
    EXPECT_EQ(stringOf(back, info, "Title"), "Quarn test");
    EXPECT_EQ(stringOf(back, info, "Creator"), "Writer(Quarn)");
    EXPECT_EQ(stringOf(back, info, "ModDate").substr(0, 2), "D:");
    // A second save does not append the name again.
    ASSERT_EQ(save(back, dir.file("again.pdf")), 0) << lastMessage;
    IPDoc* again = openPath(dir.file("again.pdf"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(stringOf(again, ipRefNumber(again->xref->info), "Creator"), "Writer(Quarn)");
}

} // namespace

namespace {

// A catalogue whose page tree cannot be read (missing, or not a dictionary)
// opens with no pages; the saved file names an empty page tree instead of
// "/Pages null", so readers accept it.
TEST_F(SaveTest, UnreadablePageTreeIsSavedAsAnEmptyOne)
{
    const char* trees[] = {"(not a dictionary)", "[1 2 3]"};
    for (const char* tree : trees) {
        SCOPED_TRACE(tree);
        PdfFile pdf;
        pdf.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        pdf.object(2, tree);
        std::string out = resave(pdf.build());
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.find("/Pages null"), std::string::npos);
        EXPECT_TRUE(qpdfClean(dir.file("out.pdf")));
        IPDoc* back = openPath(dir.file("out.pdf"));
        ASSERT_NE(back, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(ipDocGetPageCount(back), 0);
    }
}

} // namespace
