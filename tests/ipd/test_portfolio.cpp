// Portfolios: members read from the whole EmbeddedFiles tree and sorted as
// the Collection says, extracted only when needed and never outside the
// library's temporary folder whatever their names, opened, deleted, moved,
// written back at save, and made by quarntool portfolio-create (checked by
// qpdf --list-attachments and --show-attachment).
#include "ipdoccollection.h"
#include "test_docops_support.h"

namespace {

using namespace docops;

const char kPicture[] = "\x89PNG\r\n\x1a\nnot really a picture \x00\xff";

class PortfolioTest : public DocOpsTest
{
protected:
    // Four members under a name tree of two leaves: a PDF, a file named
    // "<x>a.b", one whose name climbs folders, and a picture. Sorted by Size
    // descending; D names the PDF.
    std::string portfolio(const std::string& sort = "/Sort << /S /Size /A false >>")
    {
        PdfFile pdf = basicPdf(1);
        std::string member = basicPdf(2).build();
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Collection << /Type /Collection " + sort
                + " /D (<x>report.pdf) >> /Names << /EmbeddedFiles 20 0 R >> >>");
        pdf.object(20, "<< /Kids [21 0 R 22 0 R] >>");
        pdf.object(21, "<< /Names [(<x>a.b) 30 0 R (<x>report.pdf) 31 0 R] >>");
        pdf.object(22, "<< /Names [(../../etc/passwd) 32 0 R (dir/pic.png) 33 0 R] >>");
        const struct {
            int n;
            int size;
            std::string data;
        } files[] = {{30, 1, "bees"}, {31, 3, member}, {32, 2, "root:x:0:0"}, {33, 10, std::string(kPicture, sizeof kPicture - 1)}};
        for (const auto& f : files) {
            pdf.object(f.n, "<< /Type /Filespec /F (x) /EF << /F " + std::to_string(f.n + 10) + " 0 R >> /CI << /Size "
                    + std::to_string(f.size) + " >> >>");
            pdf.stream(f.n + 10, "/Type /EmbeddedFile", f.data);
        }
        return write(pdf.build(), "portfolio.pdf");
    }
    std::string names(IPDoc* d)
    {
        int count = 0;
        IPCollectionEntry* e = ipDocGetCollectionEntries(d, &count);
        std::string out;
        for (int i = 0; i < count; i++)
            out += std::string(i ? "|" : "") + e[i].name + ":" + std::to_string(e[i].kind);
        return out;
    }
};

TEST_F(PortfolioTest, MembersAreReadSortedAndExtractedOnDemand)
{
    IPDoc* d = openPath(portfolio());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ipDocIsCollection(d), 1);
    EXPECT_EQ(names(d), "dir/pic.png:2|report.pdf:1|../../etc/passwd:4|<x>a.b:4");
    EXPECT_EQ(ipDocGetInitialEntry(d), 1);
    // Nothing is extracted at open.
    for (int i = 0; i < ipDocGetEntryCount(d); i++) {
        EXPECT_EQ(d->collectionEntries[i].docPath, nullptr);
        EXPECT_EQ(d->collectionEntries[i].extractedPath, nullptr);
    }
    // A member's file lies in the library's temporary folder, named by it.
    const char* climbing = ipDocGetEntryFilePath(d, 2);
    ASSERT_NE(climbing, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(std::string(climbing).find("passwd"), std::string::npos) << climbing;
    EXPECT_EQ(std::string(climbing).find(".."), std::string::npos) << climbing;
    EXPECT_EQ(readFile(climbing), "root:x:0:0");
    EXPECT_EQ(ipDocGetEntrySize(d, 0), static_cast<int64_t>(sizeof kPicture - 1));
    const char* picture = ipDocGetEntryFilePath(d, 0);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(std::string(picture).substr(std::string(picture).size() - 4), ".png");
    // The PDF member opens as a child of the portfolio.
    IPDoc* child = ipDocGetMember(d, 1);
    ASSERT_NE(child, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(child->pageCount, 2);
    EXPECT_STREQ(ipDocGetCollectionName(child), "report.pdf");
    EXPECT_EQ(ipDocGetCollectionIndex(child), 1);
    EXPECT_EQ(ipDocFindEntryByName(child, "dir/pic.png"), 0);
    EXPECT_EQ(ipDocGetEntryPageCount(d, 1), 2);
    EXPECT_EQ(ipDocGetNextMember(child), ipDocGetMember(d, 2));
    EXPECT_EQ(ipDocIsAnyMemberModified(d), 0);
    std::string temp(climbing);
    // Freeing the portfolio takes its member files along.
    docs.erase(std::find(docs.begin(), docs.end(), d));
    ipDocFree(d);
    EXPECT_FALSE(olkFileExists(temp.c_str()));

    // Without Sort: by name, ignoring case.
    IPDoc* plain = openPath(portfolio(""));
    EXPECT_EQ(names(plain), "../../etc/passwd:4|<x>a.b:4|dir/pic.png:2|report.pdf:1");
}

TEST_F(PortfolioTest, DeletingAndMovingMembers)
{
    IPDoc* d = openPath(portfolio());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ipDocDeletePortfolio(d, 4), OLK_E_RANGE);
    EXPECT_EQ(ipDocDeletePortfolio(d, -1), OLK_E_RANGE);
    EXPECT_FALSE(ipDocIsModified(d));
    ASSERT_EQ(ipDocDeletePortfolio(d, 2), 0);
    EXPECT_TRUE(ipDocIsModified(d));
    EXPECT_EQ(names(d), "dir/pic.png:2|report.pdf:1|<x>a.b:4");
    // One flat Names array at the root.
    EXPECT_EQ(ipArrayGetCount(ipDocGetEmbeddedNames(d)), 6);
    EXPECT_EQ(ipDocMoveCollectionEntry(d, 0, 3, 1), OLK_E_RANGE);
    ASSERT_EQ(ipDocMoveCollectionEntry(d, 2, 0, 1), 0);
    EXPECT_EQ(names(d), "<x>a.b:4|dir/pic.png:2|report.pdf:1");
    ASSERT_EQ(ipDocMoveCollectionEntry(d, 0, 2, 0), 0);
    EXPECT_EQ(names(d), "dir/pic.png:2|report.pdf:1|<x>a.b:4");
    // Saved and read again: the same members in the same order.
    std::string saved = save(d, "saved.pdf");
    IPDoc* back = openPath(saved);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(names(back), "dir/pic.png:2|report.pdf:1|<x>a.b:4");
    EXPECT_EQ(ipDocGetEntrySize(back, 0), static_cast<int64_t>(sizeof kPicture - 1));
}

TEST_F(PortfolioTest, OnlyOpenedMembersAreWrittenBack)
{
    IPDoc* d = openPath(portfolio());
    ASSERT_NE(d, nullptr);
    IPDoc* child = ipDocGetMember(d, 1);
    ASSERT_NE(child, nullptr);
    IChar* edited = utf8toistrAlloc("Edited");
    ASSERT_EQ(ipDocSetInfo(child, edited, nullptr, nullptr, nullptr), 0);
    std::free(edited);
    EXPECT_EQ(ipDocIsAnyMemberModified(d), 1);
    // Saving the member saves the portfolio it belongs to.
    std::string saved = save(child, "saved.pdf");
    IPDoc* back = openPath(saved);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ipDocGetEntryCount(back), 4);
    IPDoc* member = ipDocGetMember(back, 1);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(title(member), "Edited");
    // The members that were not opened are as they were.
    EXPECT_EQ(readFile(ipDocGetEntryFilePath(back, 0)), std::string(kPicture, sizeof kPicture - 1));
}

TEST_F(PortfolioTest, CreatedByTheTool)
{
    QUARN_NEED_ORACLE(oraclesInstalled(), "qpdf or poppler-utils");
    QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
    std::string cover = write(basicPdf(1).build(), "cover.pdf");
    std::string member = write(basicPdf(3).build(), "member.pdf");
    std::string picture = write(std::string(kPicture, sizeof kPicture - 1), "pic.png");
    std::string note = write("plain words\n", "note.txt");
    std::string archive = write("PK\x03\x04", "junk.zip");
    std::string out = dir.file("portfolio.pdf"), fewer = dir.file("fewer.pdf");
    std::string listing;
    ASSERT_EQ(tool({"portfolio-create", out, cover, member, picture, note, archive}, &listing), 0) << listing;
    std::vector<std::string> lines = filtertest::splitText(listing, '\n');
    ASSERT_EQ(lines.size(), 4u) << listing;
    // Sorted by name: the PDF (saved anew), the text, the picture.
    EXPECT_EQ(lines[0].substr(0, 4), "0\t1\t");
    EXPECT_EQ(lines[0].substr(lines[0].rfind('\t') + 1), "member.pdf");
    EXPECT_EQ(lines[1], "1\t4\t12\tnote.txt");
    EXPECT_EQ(lines[2], "2\t2\t" + std::to_string(sizeof kPicture - 1) + "\tpic.png");
    std::string attachments;
    ASSERT_EQ(run({"/usr/bin/qpdf", "--list-attachments", out}, &attachments), 0);
    EXPECT_EQ(filtertest::splitText(attachments, '\n').size(), 4u) << attachments;
    std::string bytes;
    run({"/usr/bin/qpdf", "--show-attachment=pic.png", out}, &bytes);
    EXPECT_TRUE(bytes == std::string(kPicture, sizeof kPicture - 1));
    run({"/usr/bin/qpdf", "--show-attachment=note.txt", out}, &bytes);
    EXPECT_EQ(bytes, "plain words\n");
    run({"/usr/bin/qpdf", "--show-attachment=member.pdf", out}, &bytes);
    std::string extracted = write(bytes, "extracted.pdf");
    EXPECT_EQ(pageTexts(extracted), pageTexts(member));
    std::string report;
    EXPECT_TRUE(qpdfChecks(out, "", &report)) << report;
    // Deleting the first member leaves two.
    ASSERT_EQ(tool({"portfolio", out, "--delete", "0", "--save", fewer}, &listing), 0) << listing;
    EXPECT_EQ(filtertest::splitText(listing, '\n').size(), 3u) << listing;
    run({"/usr/bin/qpdf", "--list-attachments", fewer}, &attachments);
    EXPECT_EQ(filtertest::splitText(attachments, '\n').size(), 3u) << attachments;
    EXPECT_EQ(attachments.find("member.pdf"), std::string::npos);
    // Adding one back, by name order.
    ASSERT_EQ(tool({"portfolio", fewer, "--add", member}, &listing), 0) << listing;
    EXPECT_NE(listing.find("member.pdf"), std::string::npos) << listing;
}

} // namespace
