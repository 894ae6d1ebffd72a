// Page labels: the label texts of every style, hostile numbers and prefixes,
// trees with Kids, edits saved and read back, and the labels tool.
#include "ippagelabel.h"
#include "test_docops_support.h"

using namespace docops;

namespace {

// The tests write small PDFs with a given page-label tree, open them and compare the label texts
// of a page range, joined by spaces, with one expected string. Edits are checked on the open
// document and again on a saved, reopened copy, so both the tree in memory and the written one
// must give the same labels. The last test drives the same work through the command-line tool and
// has other PDF software read its output.
class LabelsTest : public DocOpsTest
{
protected:
    IPDoc* withLabels(const std::string& pageLabels, int pages = 10)
    {
        PdfFile pdf = basicPdf(pages);
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /PageLabels " + pageLabels + " >>");
        return open(pdf.build());
    }
    // Both the label and its UTF-8 copy belong to the caller and are freed here. A null label
    // becomes "<null>", so a comparison fails readably.
    std::string label(IPDoc* d, int index)
    {
        IChar* text = ipDocGetPageLabelText(d, index);
        char* utf8 = text ? istrtoUTF8Alloc(text) : nullptr;
        std::string out = utf8 ? utf8 : "<null>";
        std::free(utf8);
        std::free(text);
        return out;
    }
    // Both ends are inclusive. The separator depends on the index, not on the text so far, so
    // empty labels still show: two of them before "I" give "  I".
    std::string labels(IPDoc* d, int first, int last)
    {
        std::string out;
        for (int i = first; i <= last; i++)
            out += (i > first ? " " : "") + label(d, i);
        return out;
    }
};

TEST_F(LabelsTest, StylesPrefixesAndNumbers)
{
    struct Case {
        const char* name;
        std::string tree;
        int first, last;
        std::string expected;
    };
    std::string smile;
    // The explicit length 4 keeps the final zero byte, which a plain C string would drop.
    for (int i = 0; i < 60; i++)
        smile += std::string("\xd8\x3d\xde\x00", 4); // U+1F600 in UTF-16BE
    // 49 pairs are 98 UTF-16 units. A 50th would need 100, so a cut at 99 units has to back up by
    // one to keep the pair whole.
    std::string cutSmiles;
    for (int i = 0; i < 49; i++)
        cutSmiles += "\xf0\x9f\x98\x80";
    // Letters repeat instead of counting on: 26 is Z, 27 AA, 28 BB. For 100000, (100000 - 1) % 26
    // is 3, hence a run of D. Numbers below 1 have no roman or letter form and come out in
    // decimal, and pages ahead of the first range count from 1.
    const Case cases[] = {
        {"roman then decimal", "<< /Nums [0 << /S /r >> 4 << /S /D >>] >>", 0, 9, "i ii iii iv 1 2 3 4 5 6"},
        {"letters past Z", "<< /Nums [0 << /S /A /St 25 >>] >>", 0, 3, "Y Z AA BB"},
        {"lower-case letters and roman", "<< /Nums [0 << /S /a /St 27 >> 2 << /S /R /St 1994 >>] >>", 0, 2,
            "aa bb MCMXCIV"},
        {"a prefix alone", "<< /Nums [0 << /P (A-) >>] >>", 0, 1, "A- A-"},
        {"another style letter is decimal", "<< /Nums [0 << /S /Decimal /P (p) /St 7 >>] >>", 0, 1, "p7 p8"},
        {"a UTF-16 prefix", "<< /Nums [0 << /S /D /P <FEFF00DC002D> >>] >>", 0, 0, "Ü-1"},
        {"pages before the first range", "<< /Nums [2 << /S /D /St 5 >>] >>", 0, 3, "1 2 5 6"},
        {"St 0 and below in roman and letters", "<< /Nums [0 << /S /r /St 0 >> 1 << /S /A /St -3 >>] >>", 0,
            2, "0 -3 -2"},
        {"a huge St in letters is cut at 99", "<< /Nums [0 << /S /A /St 100000 >>] >>", 0, 0,
            std::string(99, 'D')},
        {"a prefix is cut before a surrogate pair",
            "<< /Nums [0 << /P <FEFF" +
                [&] {
                    std::string hex;
                    // The unsigned type matters: a negative char such as 0xD8 would print as
                    // FFFFFFD8 and be cut to FF in the three-byte buffer.
                    for (unsigned char c : smile) {
                        char b[3];
                        std::snprintf(b, sizeof b, "%02X", c);
                        hex += b;
                    }
                    return hex;
                }()
                + "> >>] >>",
            0, 0, cutSmiles},
        {"a tree with kids", "<< /Kids [20 0 R 21 0 R] >>", 0, 5, "i ii iii 10 11 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile pdf = basicPdf(10);
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /PageLabels " + c.tree + " >>");
        // Objects 20 and 21 are written for each case, but only the tree with kids refers to them.
        pdf.object(20, "<< /Limits [0 0] /Nums [0 << /S /r >>] >>");
        pdf.object(21, "<< /Limits [3 3] /Nums [3 << /S /D /St 10 >>] >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(labels(d, c.first, c.last), c.expected);
        EXPECT_EQ(olkGetError(), 0) << olkGetErrorMessage();
    }
    // 53 is one past two rounds of 26, so A appears three times.
    char* letters = alphaIndexStr(53);
    EXPECT_STREQ(letters, "AAA");
    std::free(letters);
}

TEST_F(LabelsTest, EditsFlattenKidsAndSurviveASave)
{
    PdfFile pdf = basicPdf(6);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /PageLabels << /Kids [20 0 R 21 0 R] >> >>");
    pdf.object(20, "<< /Limits [0 0] /Nums [0 << /S /r >>] >>");
    pdf.object(21, "<< /Limits [3 3] /Nums [3 << /S /D /St 10 >>] >>");
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr);
    IChar* prefix = utf8toistrAlloc("Anhang ");
    ASSERT_EQ(ipDocSetPageLabel(d, 5, 1, prefix, "A"), 0);
    std::free(prefix);
    EXPECT_TRUE(ipDocIsModified(d));
    IPDict* root = ipDictGetQuietDict(d->catalog, "PageLabels");
    ASSERT_NE(root, nullptr);
    // The edit moves the ranges of both kids into the root, and the labels of pages 0 to 4 must
    // not change by it.
    EXPECT_EQ(ipDictFindEntryStr(root, "Kids"), nullptr);
    EXPECT_EQ(labels(d, 0, 5), "i ii iii 10 11 Anhang A");
    int start = -1, st = 0;
    IChar* p = nullptr;
    IPName* style = nullptr;
    // Ranges are numbered from 0 in page order. They now start at pages 0, 3 and 5, so index 1 is
    // the decimal one and index 3 finds nothing.
    ASSERT_EQ(ipDocGetPageLabelRange(d, 1, &start, &st, &p, &style), 1);
    EXPECT_EQ(start, 3);
    EXPECT_EQ(st, 10);
    EXPECT_EQ(p, nullptr);
    EXPECT_STREQ(ipNameGetStr(style), "D");
    EXPECT_EQ(ipDocGetPageLabelRange(d, 3, &start, &st, &p, &style), 0);

    // Without their own range, pages 3 and 4 continue the roman one from page 0 as iv and v.
    ASSERT_EQ(ipDocDeletePageLabel(d, 3), 0);
    ASSERT_EQ(ipDocDeletePageLabel(d, 4), 0); // no such range
    EXPECT_EQ(labels(d, 0, 5), "i ii iii iv v Anhang A");
    IPDoc* again = openPath(save(d, "labels.pdf"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(labels(again, 0, 5), "i ii iii iv v Anhang A");
}

TEST_F(LabelsTest, SettingOnADocumentWithoutLabelsStartsAtPageZero)
{
    IPDoc* d = open(basicPdf(4).build());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ipDocSetPageLabel(d, 2, 0, nullptr, "R"), 0);
    IPArray* nums = ipDictGetQuietArray(ipDictGetQuietDict(d->catalog, "PageLabels"), "Nums");
    ASSERT_NE(nums, nullptr);
    // Nums holds key and value pairs, so four items are two ranges: the requested one at page 2
    // and an added one at page 0, whose labels are empty.
    ASSERT_EQ(nums->count, 4);
    EXPECT_EQ(nums->items[0].v.i, 0);
    EXPECT_EQ(nums->items[2].v.i, 2);
    EXPECT_EQ(labels(d, 0, 3), "  I II");
    // Setting the range again without a style takes its numbers away.
    IChar* prefix = utf8toistrAlloc("x");
    ASSERT_EQ(ipDocSetPageLabel(d, 2, 1, prefix, nullptr), 0);
    std::free(prefix);
    EXPECT_EQ(labels(d, 0, 3), "  x x");
}

TEST_F(LabelsTest, ToolSetsDeletesAndSaves)
{
    std::string input = write(basicPdf(5).build(), "in.pdf");
    std::string before = readFile(input);
    std::string out;
    ASSERT_EQ(tool({"labels", input}, &out), 0);
    EXPECT_EQ(out, "0\t1\n1\t2\n2\t3\n3\t4\n4\t5\n");
    std::string saved = dir.file("out.pdf");
    // Each --set takes a start page, style, prefix and first number, with "-" for none. The range
    // set at page 4 is deleted in the same command, so that page continues the decimal range as 5.
    ASSERT_EQ(tool({"labels", input, "--set", "0", "r", "-", "1", "--set", "2", "D", "Tab\there", "3",
                       "--set", "4", "-", "End", "1", "--delete", "4", "--save", saved},
                  &out),
        0)
        << out;
    // The listing separates its columns by tabs, so a tab inside a prefix is printed as a
    // backslash and t.
    EXPECT_EQ(out, "0\ti\n1\tii\n2\tTab\\there3\n3\tTab\\there4\n4\tTab\\there5\n");
    ASSERT_EQ(tool({"labels", saved}, &out), 0);
    EXPECT_EQ(out, "0\ti\n1\tii\n2\tTab\\there3\n3\tTab\\there4\n4\tTab\\there5\n");
    EXPECT_EQ(tool({"labels", input, "--set", "0", "X", "-", "1"}, &out), 2);
    // Saving over the input is refused with 2, like the unknown style above, and the input's bytes
    // must stay as they were.
    EXPECT_EQ(tool({"labels", input, "--set", "0", "D", "-", "1", "--save", input}, &out), 2);
    EXPECT_EQ(readFile(input), before);
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
    if (!quarntest::havePythonModule("pikepdf"))
        return;
    std::string labelsOut;
    ASSERT_EQ(filtertest::python("import sys, pikepdf\npdf = pikepdf.open(sys.argv[1])\nprint(' "
                                 "'.join(p.label for p in pdf.pages))",
                  {saved}, &labelsOut),
        0);
    // Here the prefix holds a real tab: the escape belongs to the tool's listing, not to the saved
    // file.
    EXPECT_EQ(labelsOut, "i ii Tab\there3 Tab\there4 Tab\there5\n");
}

} // namespace
