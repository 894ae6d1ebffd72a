// Damaged and hostile files opened, listed, saved and read back as a user
// would: direct trailer entries, pages the tree cannot give, trees with loops,
// pages met twice and absurd counts, /Prev chains that lead back, nesting far
// beyond the limit. A save either fails with the page's or the file's message
// or writes a file that qpdf's check passes and that holds the pages the
// source shows, each once. Skipped pieces need qpdf or the tool.
#include "global/files/file.h"
#include "test_page_support.h"
#include "test_save_support.h"

#include <sys/stat.h>

namespace {

using namespace savetest;

// Pages 4, 6 and 8 (sizes 100, 110, 120) with contents 5, 7 and 9, under the
// Pages node 3 with the Kids and /Count given.
PdfFile threePages(const std::string& kids = "4 0 R 6 0 R 8 0 R", const std::string& count = "3")
{
    PdfFile pdf;
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    pdf.object(2, "<< /Title (Damaged) >>");
    pdf.object(3, "<< /Type /Pages /Kids [" + kids + "] /Count " + count + " >>");
    for (int p = 0; p < 3; p++) {
        int n = 4 + 2 * p;
        std::string size = std::to_string(100 + 10 * p);
        pdf.object(n, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 " + size + " " + size + "] /Contents "
                + std::to_string(n + 1) + " 0 R >>");
        pdf.stream(n + 1, "", "0 0 " + size + " 10 re f");
    }
    return pdf;
}

// The MediaBox widths of a document's pages, in order ("100 110 120").
std::string widths(IPDoc* d)
{
    std::string out;
    for (int i = 0; i < d->pageCount; i++) {
        IPPage* page = ipDocLoadPage(d, i);
        out += (out.empty() ? "" : " ") + (page ? pagetest::boxText(page->mediaBox).substr(4, 3) : std::string("?"));
        ipPageRelease(page);
    }
    return out;
}

class DamagedSaveTest : public SaveTest
{
protected:
    // Saves a document that opened, and reads the result back: qpdf's check
    // passes, qpdf and the library see the pages of the source (by width,
    // each once, in order; the widths given, or those the source shows). The
    // document read back, or NULL.
    IPDoc* saveAndReopen(
        IPDoc* d, const std::string& name, const char* password = nullptr, std::string source = "")
    {
        if (source.empty())
            source = widths(d);
        std::string out = dir.file(name);
        EXPECT_EQ(save(d, out), 0) << lastMessage;
        std::string report;
        int check = qpdfCheck(out, password ? password : "", &report);
        if (check != -2) {
            EXPECT_EQ(check, 0) << report;
            EXPECT_EQ(filtertest::qpdfPageCount(out, password ? password : ""), d->pageCount);
        }
        IPDoc* back = openPath(out, password);
        EXPECT_NE(back, nullptr) << olkGetErrorMessage();
        if (!back)
            return nullptr;
        EXPECT_EQ(back->repaired, 0);
        EXPECT_EQ(back->pageCount, d->pageCount);
        EXPECT_EQ(ipDocGetPageCount(back), d->pageCount);
        EXPECT_EQ(widths(back), source);
        return back;
    }
};

// Trees a reader would not walk to each page once: each is written as the
// document shows it, every node counting the pages beneath it.
TEST_F(DamagedSaveTest, PageTreesAreWrittenWithEachPageOnceAndTrueCounts)
{
    struct Case {
        const char* name;
        PdfFile pdf;
        const char* pages; // the widths the document shows
    } cases[] = {
        {"an absurd /Count", threePages("4 0 R 6 0 R 8 0 R", "9999999999"), "100 110 120"},
        {"a negative /Count", threePages("4 0 R 6 0 R 8 0 R", "-5"), "100 110 120"},
        {"a /Count too large", threePages("4 0 R 6 0 R 8 0 R", "5"), "100 110 120"},
        {"a /Count too small", threePages("4 0 R 6 0 R 8 0 R", "2"), "100 110"},
        {"a loop through the root", threePages("4 0 R 3 0 R 6 0 R 8 0 R"), "100 110 120"},
        {"a page listed twice", threePages("4 0 R 6 0 R 6 0 R 8 0 R", "4"), "100 110 120"},
    };
    // A loop below the root: node 10 holds page 6 and leads back to the root.
    PdfFile below = threePages("4 0 R 10 0 R 8 0 R");
    below.object(10, "<< /Type /Pages /Parent 3 0 R /Kids [6 0 R 3 0 R] /Count 1 >>");
    // Inherited attributes above a loop stay with their pages.
    PdfFile inherited = threePages("4 0 R 11 0 R");
    inherited.object(11, "<< /Type /Pages /Parent 3 0 R /Rotate 90 /Kids [6 0 R 8 0 R 11 0 R] /Count 2 >>");
    inherited.object(6, "<< /Type /Page /Parent 11 0 R /Contents 7 0 R >>");
    inherited.object(3, "<< /Type /Pages /Kids [4 0 R 11 0 R] /Count 3 /MediaBox [0 0 130 130] >>");
    int rebuiltRotation = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile pdf = c.pdf;
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(widths(d), c.pages);
        saveAndReopen(d, std::string("tree-") + std::to_string(&c - cases) + ".pdf");
    }
    {
        SCOPED_TRACE("a loop below the root");
        IPDoc* d = open(below.build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(widths(d), "100 110 120");
        saveAndReopen(d, "tree-below.pdf");
    }
    {
        SCOPED_TRACE("inherited attributes above a loop");
        IPDoc* d = open(inherited.build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(widths(d), "100 130 120");
        IPDoc* back = saveAndReopen(d, "tree-inherited.pdf");
        ASSERT_NE(back, nullptr);
        IPPage* second = ipDocLoadPage(back, 1);
        ASSERT_NE(second, nullptr);
        rebuiltRotation = ipPageGetRotation(second) * 90;
        ipPageRelease(second);
    }
    EXPECT_EQ(rebuiltRotation, 90);

    // Trees the document takes no pages from are written as an empty tree.
    PdfFile noCount = threePages();
    noCount.objects[3] = "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] >>";
    PdfFile pageRoot = threePages();
    pageRoot.objects[1] = "<< /Type /Catalog /Pages 4 0 R >>";
    const std::pair<const char*, PdfFile> empty[] = {{"a root without /Count", noCount}, {"a page as the root", pageRoot}};
    for (size_t i = 0; i < std::size(empty); i++) {
        SCOPED_TRACE(empty[i].first);
        IPDoc* d = open(PdfFile(empty[i].second).build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->pageCount, 0);
        saveAndReopen(d, "empty-" + std::to_string(i) + ".pdf");
    }

    // The saved /Count of the absurd tree is the pages written.
    PdfFile absurd = threePages("4 0 R 6 0 R 8 0 R", "9999999999");
    std::string saved = resave(absurd.build(), nullptr, "absurd.pdf");
    EXPECT_EQ(saved.find("9999999999"), std::string::npos);
    EXPECT_EQ(saved.find("2147483647"), std::string::npos);
    EXPECT_NE(saved.find("/Count 3"), std::string::npos);
}

// A sound tree is written as it is: the same nodes, only wrong counts mended.
TEST_F(DamagedSaveTest, SoundTreesKeepTheirNodes)
{
    PdfFile pdf = threePages("4 0 R 10 0 R", "3");
    pdf.object(10, "<< /Type /Pages /Parent 3 0 R /Kids [6 0 R 8 0 R] /Count 7 >>");
    pdf.object(6, "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 110 110] /Contents 7 0 R >>");
    pdf.object(8, "<< /Type /Page /Parent 10 0 R /MediaBox [0 0 120 120] /Contents 9 0 R >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    IPDoc* back = saveAndReopen(d, "sound.pdf");
    ASSERT_NE(back, nullptr);
    IPObj* root = ipDictGet(back->catalog, "Pages", IPOBJ_DICT);
    ASSERT_NE(root, nullptr);
    IPObj* kids = ipDictGet(root->v.dict, "Kids", IPOBJ_ARRAY);
    ASSERT_NE(kids, nullptr);
    ASSERT_EQ(kids->v.array->count, 2);
    IPObj* node = ipDocResolveRef(back, kids->v.array->items[1].v.ref);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ipDictGet(node->v.dict, "Count", IPOBJ_INT)->v.i, 2);
}

// A page the tree cannot give is never left out: with a neighbour it becomes
// a blank page of the neighbour's size, as loading makes it; alone, the save
// fails with the page's number and the cause, and writes nothing.
TEST_F(DamagedSaveTest, PagesThatCannotBeHadFailTheSaveOrAreRepaired)
{
    PdfFile alone;
    alone.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
    alone.object(3, "<< /Type /Pages /Kids [4 0 R] /Count 1 >>");
    alone.stream(5, "", "0 0 10 10 re f");
    IPDoc* d = open(alone.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, 1);
    std::string out = dir.file("alone.pdf");
    EXPECT_EQ(save(d, out), OLK_E_NO_SUCH_OBJECT);
    EXPECT_EQ(lastMessage, "Page 1: object 4 0 does not exist");
    struct stat st;
    EXPECT_NE(stat(out.c_str(), &st), 0);

    // Missing pages with neighbours, not loaded before the save: blank pages
    // the size of the page after them.
    struct {
        const char* kids;
        const char* widths;
    } repaired[] = {{"4 0 R 6 0 R 40 0 R 8 0 R", "100 110 120 120"}, {"null 4 0 R 6 0 R null 8 0 R", "100 100 110 120 120"}};
    for (const auto& c : repaired) {
        SCOPED_TRACE(c.kids);
        IPDoc* missing = open(threePages(c.kids, "9").build());
        ASSERT_NE(missing, nullptr) << olkGetErrorMessage();
        saveAndReopen(missing, "repaired.pdf", nullptr, c.widths);
    }

    // The tool names the page and the cause.
    std::string tool = filtertest::quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    std::string path = write(alone.build(), "alone-source.pdf");
    for (const char* command : {"pages", "save"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> argv {tool, command, path};
        if (std::string(command) == "save")
            argv.push_back(dir.file("alone-tool.pdf"));
        std::string text;
        EXPECT_EQ(run(argv, &text, "/dev/null", true), 1);
        EXPECT_NE(text.find("Page 1: object 4 0 does not exist"), std::string::npos) << text;
    }
    EXPECT_NE(stat(dir.file("alone-tool.pdf").c_str(), &st), 0);
}

// Trailer entries given directly: an Encrypt dictionary is used (the file is
// encrypted and stays so when saved), a Root dictionary opens as a catalogue.
TEST_F(DamagedSaveTest, DirectTrailerEntries)
{
    // Root and Info.
    PdfFile pdf = threePages();
    pdf.objects.erase(1);
    pdf.withInfo = false;
    std::string bytes = pdf.build();
    bytes = replaceFirst(bytes, "/Root 1 0 R", "/Root << /Type /Catalog /Pages 3 0 R >> /Info << /Title (Direct) >>");
    IPDoc* d = open(bytes);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(widths(d), "100 110 120");
    ASSERT_NE(d->catalog, nullptr);
    EXPECT_NE(ipXRefGetRoot(d), 0u);
    IPDoc* back = saveAndReopen(d, "direct-root.pdf");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(title(back), "Direct");

    // Encrypt: qpdf's RC4 file with its Encrypt dictionary moved into the trailer.
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string encrypted = qpdf(write(threePages().build(), "plain.pdf"),
        {"--encrypt", "user", "owner", "128", "--use-aes=n", "--", "--allow-weak-crypto", "--object-streams=disable"},
        "encrypted.pdf");
    ASSERT_FALSE(encrypted.empty()) << "qpdf failed";
    std::string file = readFile(encrypted);
    size_t trailer = file.rfind("trailer");
    ASSERT_NE(trailer, std::string::npos);
    size_t ref = file.find("/Encrypt ", trailer);
    ASSERT_NE(ref, std::string::npos);
    int number = std::atoi(file.c_str() + ref + 9);
    std::string header = "\n" + std::to_string(number) + " 0 obj\n";
    size_t at = file.find(header);
    ASSERT_NE(at, std::string::npos);
    size_t start = at + header.size(), end = file.find("\nendobj", start);
    std::string dict = file.substr(start, end - start);
    size_t refEnd = file.find(" R", ref) + 2;
    file.replace(ref, refEnd - ref, "/Encrypt " + dict);
    IPDoc* e = open(file, "user");
    ASSERT_NE(e, nullptr) << olkGetErrorMessage();
    EXPECT_STREQ(ipDocGetEncryptionKind(e), "rc4-128");
    EXPECT_EQ(pageContent(e, 0), "0 0 100 10 re f");
    IPDoc* saved = saveAndReopen(e, "direct-encrypt.pdf", "user");
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(ipDocGetEncryptionKind(saved), "rc4-128");
    EXPECT_EQ(pageContent(saved, 2), "0 0 120 10 re f");
    EXPECT_EQ(readFile(dir.file("direct-encrypt.pdf")).find("0 0 100 10 re f"), std::string::npos);
}

// A /Prev chain that leads back ends where it meets a section twice; a file
// nested far beyond the limit fails with the depth and where it stood.
TEST_F(DamagedSaveTest, PrevLoopsAndDeepNesting)
{
    PdfFile pdf = threePages();
    std::string base = pdf.build();
    // An update of page 1's content whose section names itself as /Prev.
    std::string file = base;
    int64_t object = static_cast<int64_t>(file.size());
    file += "5 0 obj\n<< /Length 14 >>\nstream\n0 0 50 50 re f\nendstream\nendobj\n";
    int64_t section = static_cast<int64_t>(file.size());
    file += "xref\n5 1\n" + num10(object) + " 00000 n \ntrailer\n<< /Size 10 /Root 1 0 R /Prev "
        + std::to_string(section) + " >>\nstartxref\n" + std::to_string(section) + "\n%%EOF\n";
    IPDoc* d = open(file);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(widths(d), "100 110 120");
    EXPECT_EQ(pageContent(d, 0), "0 0 50 50 re f");
    saveAndReopen(d, "prev-self.pdf");

    // 100,000 dictionaries deep in the catalogue.
    PdfFile deep = threePages();
    std::string nest;
    for (int i = 0; i < 100000; i++)
        nest += "<< /A ";
    for (int i = 0; i < 100000; i++)
        nest += ">> ";
    deep.object(1, "<< /Type /Catalog /Pages 3 0 R /Deep " + nest + ">>");
    std::string bytes = deep.build();
    EXPECT_EQ(open(bytes), nullptr);
    std::string message = olkGetErrorMessage();
    EXPECT_EQ(olkGetError(), OLK_E_STACK_OVERFLOW) << message;
    long long where = -1;
    ASSERT_EQ(std::sscanf(message.c_str(), "Dictionary stack: 513 nested dictionaries at byte %lld", &where), 1)
        << message;
    // Inside the catalogue, after the 512 dictionaries it took.
    size_t catalog = bytes.find("1 0 obj");
    EXPECT_GT(where, static_cast<long long>(catalog + 512 * 6));
    EXPECT_LT(where, static_cast<long long>(catalog + 520 * 6 + 60));
}

} // namespace
