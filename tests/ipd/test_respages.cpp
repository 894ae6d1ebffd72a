// Resource pages: the stored forms read at open (hostile counts included),
// setting, removing and extracting them, and the respages tool.
#include "ipfont.h"
#include "iprespage.h"
#include "test_docops_support.h"

using namespace docops;

namespace {

// Two pages of the page tree using font 8, and in the private dictionary the
// given ResourcePage and NumResPages entries; objects 20 and 21 are page
// dictionaries outside the tree (20 uses font 8 as well, 21 fonts 8 and 9).
PdfFile withResourcePages(const std::string& entries)
{
    PdfFile pdf = basicPdf(2);
    // Defining object 1 again replaces the catalogue of the basic document. With empty entries the
    // private dictionary is still there but holds nothing.
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Quarn << " + entries + " >> >>");
    // The two outside pages differ in size, 100 x 200 and 300 x 400, so a listing shows which of
    // them was loaded.
    pdf.object(20, "<< /Type /Page /MediaBox [0 0 100 200] /Resources << /Font << /R1 8 0 R >> >> >>");
    pdf.object(
        21, "<< /Type /Page /MediaBox [0 0 300 400] /Resources << /Font << /R2 9 0 R /R3 8 0 R >> >> >>");
    // Courier is reached only through page 21; font 8 is shared with the page tree. Removal has to
    // tell the two apart.
    pdf.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
    return pdf;
}

class ResPagesTest : public DocOpsTest
{
protected:
    // Gives only the number of pages loaded; the error the call reports through its own parameter
    // is handed on when the caller wants it.
    int loaded(IPDoc* d, int* error = nullptr)
    {
        int count = 0, e = 0;
        ipDocGetResourcePages(d, &count, &e);
        if (error)
            *error = e;
        return count;
    }
};

TEST_F(ResPagesTest, StoredFormsReadAtOpen)
{
    struct Case {
        const char* name;
        std::string entries;
        int pages;
        int error; // recorded when the pages are asked for again
    };
    // A count larger than the array is cut to it: 5 over two elements gives 2. One bad element
    // gives no pages at all, not the one good page, and an array needs its count, while a single
    // dictionary does not.
    const Case cases[] = {
        {"one dictionary", "/ResourcePage 20 0 R", 1, 0},
        {"an array", "/ResourcePage [20 0 R 21 0 R] /NumResPages 2", 2, 0},
        {"an element that is no dictionary", "/ResourcePage [20 0 R 5] /NumResPages 2", 0, 0},
        {"a count beyond the array", "/ResourcePage [20 0 R 21 0 R] /NumResPages 5", 2, 0},
        {"an absurd count", "/ResourcePage [20 0 R 21 0 R] /NumResPages 1000000000", 0, OLK_E_LIMIT},
        {"a negative count", "/ResourcePage [20 0 R] /NumResPages -1", 0, OLK_E_LIMIT},
        {"an array without a count", "/ResourcePage [20 0 R]", 0, 0},
        {"none", "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPDoc* d = open(withResourcePages(c.entries).build());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(loaded(d), c.pages);
        // Resource pages never add to the document's own pages, whatever the entries say.
        EXPECT_EQ(d->pageCount, 2);
        // Dropping the loaded pages makes the next call read the stored entries again, and
        // clearing the error first ties the code checked below to that second read.
        ipDocFreeResourcePages(d);
        olkClearError();
        int error = 0;
        EXPECT_EQ(loaded(d, &error), c.pages);
        // The parameter stays 0 even for the counts over the limit; OLK_E_LIMIT shows only in the
        // library's recorded error.
        EXPECT_EQ(error, 0);
        EXPECT_EQ(olkGetError(), c.error) << olkGetErrorMessage();
        // This asks whether the entry is stored, not whether it loads: the negative count gives 0
        // pages and still answers 1.
        EXPECT_EQ(ipDocHasResourcePages(d), c.entries.empty() ? 0 : 1);
    }
}

TEST_F(ResPagesTest, RemovingKeepsWhatThePageTreeUses)
{
    IPDoc* d = open(withResourcePages("/ResourcePage [20 0 R 21 0 R] /NumResPages 2").build());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(loaded(d), 2);
    IPDict* resourceDict = ipDocResolveRef(d, ipRefMake(20, 0))->v.dict;
    EXPECT_EQ(ipDocIsResourcePageDict(d, resourceDict), 1);
    // A page of the tree is no resource page, even though it uses the same font 8.
    EXPECT_EQ(ipDocIsResourcePageDict(d, ipDocGetPageDict(d, 0)), 0);
    ASSERT_EQ(ipDocRemoveResourcePages(d), 0);
    EXPECT_EQ(loaded(d), 0);
    EXPECT_EQ(ipDocHasResourcePages(d), 0);
    ASSERT_EQ(ipDocRemoveResourcePages(d), 0); // nothing left to remove
    std::string path = save(d, "removed.pdf");
    IPDoc* again = openPath(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(loaded(again), 0);
    // The font both kinds of page used is still there; Courier, which only
    // the resource pages used, is gone.
    QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
    std::string fonts;
    ASSERT_EQ(run({"/usr/bin/pdffonts", path}, &fonts), 0);
    EXPECT_NE(fonts.find("Helvetica"), std::string::npos) << fonts;
    // pdffonts lists only fonts reached from pages, so a Courier object left behind unreferenced
    // would not show there; the file's bytes are searched instead.
    EXPECT_EQ(readFile(path).find("Courier"), std::string::npos);
    EXPECT_EQ(words(path), (std::vector<std::string> {"Page 1", "Page 2"}));
}

TEST_F(ResPagesTest, ToolSetsSavesAndExtracts)
{
    std::string fonts = write(basicPdf(3).build(), "fonts.pdf");
    std::string input = write(withResourcePages("/ResourcePage 21 0 R").build(), "in.pdf");
    std::string before = readFile(input);
    std::string out;
    ASSERT_EQ(tool({"respages", input}, &out), 0);
    // The one page is object 21, by its size; its two fonts are /R2 and /R3.
    EXPECT_EQ(out, "resource-pages: 1\n0\tmedia=0 0 300 400\tfonts=2\n");
    std::string saved = dir.file("saved.pdf"), extracted = dir.file("extracted.pdf");
    // One run replaces the single stored page by the three of fonts.pdf, saves the document and
    // extracts the new set, so the listing printed is already the new one.
    ASSERT_EQ(tool({"respages", input, "--set", fonts, "--save", saved, "--extract", extracted}, &out), 0)
        << out;
    std::string listing = "resource-pages: 3\n0\tmedia=0 0 612 792\tfonts=1\n1\tmedia=0 0 612 792\tfonts=1\n"
                          "2\tmedia=0 0 612 792\tfonts=1\n";
    EXPECT_EQ(out, listing);
    ASSERT_EQ(tool({"respages", saved}, &out), 0);
    EXPECT_EQ(out, listing);
    EXPECT_EQ(tool({"pages", saved}, &out), 0);
    EXPECT_EQ(filtertest::splitText(out, '\n').size(), 3u); // two pages and the end
    IPDoc* reopened = openPath(saved);
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->pageCount, 2);
    // The input stored a single dictionary; with three pages the saved entry is an array.
    IPArray* stored = ipDictGetQuietArray(ipDictGetQuietDict(reopened->catalog, "Quarn"), "ResourcePage");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->count, 3);

    // Saving over the input is refused with 2, while the next call may take its pages from the
    // input, which is only read. One path for both --save and --extract is refused too.
    EXPECT_EQ(tool({"respages", input, "--remove", "--save", input}, &out), 2);
    EXPECT_EQ(tool({"respages", input, "--set", input, "--save", dir.file("x.pdf")}, &out), 0);
    EXPECT_EQ(
        tool({"respages", input, "--save", dir.file("y.pdf"), "--extract", dir.file("y.pdf")}, &out), 2);
    // Here the run ends with 1, and the path to extract to must not exist afterwards.
    EXPECT_EQ(tool({"respages", input, "--remove", "--extract", dir.file("never.pdf")}, &out), 1);
    struct stat st;
    EXPECT_NE(stat(dir.file("never.pdf").c_str(), &st), 0);
    // The input must be byte for byte as it was after all the runs above, the refused save onto
    // itself included.
    EXPECT_EQ(readFile(input), before);

    QUARN_NEED_PROGRAM("/usr/bin/pdffonts");
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
    EXPECT_TRUE(qpdfChecks(extracted, "", &report)) << report;
    EXPECT_EQ(words(extracted), words(fonts));
    // Collects the first column of pdffonts' table, leaving out the heading and the row of dashes.
    // A set makes the order and repeats of fonts irrelevant.
    auto fontNames = [](const std::string& path) {
        std::string text;
        run({"/usr/bin/pdffonts", path}, &text);
        std::set<std::string> names;
        for (const std::string& line : filtertest::splitText(text, '\n'))
            if (!line.empty() && line[0] != '-' && line.compare(0, 4, "name") != 0)
                names.insert(line.substr(0, line.find(' ')));
        return names;
    };
    EXPECT_EQ(fontNames(extracted), fontNames(fonts));
}

TEST_F(ResPagesTest, EditingFontsComeFromTheResourcePages)
{
    PdfFile pdf = withResourcePages("/ResourcePage 20 0 R");
    pdf.object(10, "<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica-Bold >>");
    // Differs from font 9 only in /OffDisc, which is what makes it usable below although no
    // resource page holds it.
    pdf.object(11, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /OffDisc true >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    auto font = [&](int n) { return ipDocGetFont(d, resolve(d, n)->v.dict, nullptr); };
    IPFont* helvetica = font(8);
    IPFont* bold = font(10);
    IPFont* courier = font(9);
    IPFont* system = font(11);
    ASSERT_TRUE(helvetica && bold && courier && system);
    // Only page 20 is a resource page here, so Helvetica is usable and plain Courier, used by page
    // 21 alone, is not.
    EXPECT_EQ(ipDocFontUsable(d, helvetica), 1);
    EXPECT_EQ(ipDocFontUsable(d, courier), 0);
    EXPECT_EQ(ipDocFontUsable(d, system), 1);
    int found = 0;
    // The subset bold font is answered with the Helvetica of page 20, so neither the ABCDEF+
    // prefix nor the missing bold style prevents a match.
    EXPECT_EQ(ipDocFindResourceFont(bold, d, &found), helvetica);
    EXPECT_EQ(found, 1);
    // Without a match the font passed in comes back and found is set to 0, overwriting the 1 left
    // by the call before.
    EXPECT_EQ(ipDocFindResourceFont(courier, d, &found), courier);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(ipDocFindResourceFont(system, d, &found), system);
    EXPECT_EQ(found, 0);
    // Without resource pages every font is usable.
    ASSERT_EQ(ipDocRemoveResourcePages(d), 0);
    // The same Courier was refused above; with the resource pages gone the restriction goes too,
    // and the bold font is no longer replaced.
    EXPECT_EQ(ipDocFontUsable(d, courier), 1);
    EXPECT_EQ(ipDocFindResourceFont(bold, d, &found), bold);
}

} // namespace
