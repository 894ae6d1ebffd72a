// quarntool edit-pages, join, portfolio and tags as commands: exit codes 0,
// 1 and 2, outputs that may not be inputs, nothing written when a command
// fails (and an existing file at the output left as it was), inputs
// unchanged, and a join of 400 one-page files.
#include "test_docops_support.h"

#include <algorithm>

namespace {

using namespace docops;

class ToolPagesTest : public DocOpsTest
{
protected:
    void SetUp() override
    {
        DocOpsTest::SetUp();
        QUARN_NEED_PROGRAM(filtertest::quarntoolPath());
        // words has five pages, Alpha first, Charlie third and Echo last. other has two, "Page 1"
        // and "Page 2".
        words = write(wordsPdf().build(), "words.pdf");
        other = write(basicPdf(2).build(), "other.pdf");
    }
    std::string words, other;
};

TEST_F(ToolPagesTest, ExitCodesAndOutputs)
{
    // out is never created here, so its mere existence after a command means something was
    // written. kept exists beforehand and must survive failing commands unchanged.
    std::string out = dir.file("out.pdf");
    std::string kept = write("an existing file\n", "kept.pdf");
    const std::string wordsBytes = readFile(words);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int rc;
    };
    // Code 2 goes with faults in the command itself, such as one file named as both input and
    // output, an unknown operation or a page that is no number. Code 1 goes with commands that
    // fail on the documents, such as page 99999, a missing source or portfolio index 0. In the row
    // that deletes page 7 of five, the extract before it is valid, yet its file must not appear
    // either.
    const Case cases[] = {
        {"output is the input", {"edit-pages", words, words, "delete", "1"}, 2},
        {"extract over the input", {"edit-pages", words, out, "extract", "1-1", words}, 2},
        {"extract over a source", {"edit-pages", words, out, "insert", other, "1", "after", "1", "extract", "1", other}, 2},
        {"join over an input", {"join", other, words, other}, 2},
        {"portfolio saved over itself", {"portfolio", words, "--save", words}, 2},
        {"unknown operation", {"edit-pages", words, out, "shuffle", "1"}, 2},
        {"missing operand", {"edit-pages", words, out, "move", "1-2", "before"}, 2},
        {"bad page number", {"edit-pages", words, out, "move", "x", "before", "1"}, 2},
        {"no operation", {"edit-pages", words, out}, 2},
        {"page past the end", {"edit-pages", words, kept, "delete", "99999"}, 1},
        {"later operation fails", {"edit-pages", words, kept, "extract", "1-2", out, "delete", "7"}, 1},
        {"first page after the last", {"edit-pages", words, kept, "insert", other, "2-1", "after", "1"}, 1},
        {"target inside the block", {"edit-pages", words, kept, "move", "2-4", "after", "3"}, 1},
        {"missing source", {"edit-pages", words, kept, "insert", dir.file("none.pdf"), "1", "after", "1"}, 1},
        {"portfolio index outside", {"portfolio", words, "--delete", "0", "--save", kept}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string message;
        EXPECT_EQ(tool(c.args, &message), c.rc) << message;
        // Nothing written, nothing changed.
        EXPECT_FALSE(olkFileExists(out.c_str()));
        EXPECT_EQ(readFile(kept), "an existing file\n");
        // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of the whole
        // document.
        EXPECT_TRUE(readFile(words) == wordsBytes);
    }
    // Nothing is left beside the targets either.
    std::string listing;
    // The option -A also lists names that begin with a dot, so a hidden temporary file would show
    // up. ls sorts the names and writes one per line when its output is not a terminal.
    run({"/bin/ls", "-A", dir.path()}, &listing);
    EXPECT_EQ(listing, "kept.pdf\nother.pdf\nwords.pdf\n");
}

TEST_F(ToolPagesTest, EditPagesRunsItsOperationsInOrder)
{
    QUARN_NEED_ORACLE(oraclesInstalled(), "qpdf or poppler-utils");
    std::string out = dir.file("out.pdf"), first = dir.file("first.pdf");
    std::string message;
    // The pages of one list are numbered as they stand before the operation. Deleting 2 and 4 from
    // five pages leaves Alpha, Charlie and Echo, whereas renumbering after the first deletion
    // would have removed Echo. Each later operation sees the result of the one before, and # means
    // the last page at that point.
    ASSERT_EQ(tool({"edit-pages", words, out, "delete", "2,4", "insert", other, "1-#", "before", "#", "move", "1",
                       "after", "#", "blank", "after", "1", "100", "200", "rotate", "2-3", "180", "extract", "2-3",
                       first, "set-info", "author", "Ünïcode"},
                  &message),
        0)
        << message;
    // Alpha Charlie Echo, then Page 1 Page 2 before Echo, then Alpha to the
    // end, then a blank page after the first.
    EXPECT_EQ(pageTexts(out), (std::vector<std::string> {"Charlie", "", "Page 1", "Page 2", "Echo", "Alpha"}));
    // The extract takes pages 2 and 3 as they are at its place in the sequence, after the blank
    // page went in, so it gets the blank page and "Page 1".
    EXPECT_EQ(pageTexts(first), (std::vector<std::string> {"", "Page 1"}));
    std::vector<std::string> boxes = pageBoxes(out);
    ASSERT_EQ(boxes.size(), 6u);
    EXPECT_NE(boxes[1].find("MediaBox=0.00     0.00   100.00   200.00"), std::string::npos) << boxes[1];
    EXPECT_NE(boxes[1].find("rot=180"), std::string::npos) << boxes[1];
    // The rotation covered pages 2 and 3 only, so the 90 on the first page is what Charlie brought
    // along from the source.
    EXPECT_NE(boxes[0].find("rot=90"), std::string::npos) << boxes[0];
    std::string info;
    run({"/usr/bin/pdfinfo", out}, &info);
    EXPECT_NE(info.find("Author:          Ünïcode"), std::string::npos) << info;
    std::string report;
    EXPECT_TRUE(qpdfChecks(out, "", &report)) << report;
    EXPECT_TRUE(qpdfChecks(first, "", &report)) << report;
}

// A root that claims ten billion pages, or three, over one: every command
// that walks the pages walks the one (before, doc-fonts and font-audit ran
// up to the claim and stamp failed to add its template page after it).
TEST_F(ToolPagesTest, CommandsOverPagesStopAtThePagesThatExist)
{
    // The larger claim does not fit in 32 bits. The smaller one is a believable count that is
    // still wrong.
    for (const char* claimed : {"10000000000", "3"}) {
        SCOPED_TRACE(claimed);
        PdfFile pdf;
        pdf.withInfo = false;
        pdf.object(1, "<< /Type /Catalog /Pages 3 0 R >>");
        // Kids names a single page, so only the Count entry is false.
        pdf.object(3, std::string("<< /Type /Pages /Kids [4 0 R] /Count ") + claimed + " >>");
        pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 400] /Contents 5 0 R "
                      "/Resources << /Font << /F1 6 0 R >> >> >>");
        pdf.stream(5, "", "BT /F1 24 Tf 40 200 Td (Alpha) Tj ET");
        pdf.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        std::string in = write(pdf.build(), "claims.pdf");
        std::string out, stamped = dir.file("stamped.pdf");
        ASSERT_EQ(tool({"stamp", stamped, in, "--item", "pos=1;text=Stamped"}, &out), 0) << out;
        // The space after the 1 keeps a count such as 10 from matching.
        EXPECT_NE(out.find("stamped=1 "), std::string::npos) << out;
        EXPECT_EQ(tool({"text", stamped}, &out), 0) << out;
        // The text output has one form feed for each page, so a single one shows that the stamped
        // file has exactly one page. Both the stamp and the old text must be on it.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 1) << out;
        EXPECT_NE(out.find("Stamped"), std::string::npos) << out;
        EXPECT_NE(out.find("Alpha"), std::string::npos) << out;
        ASSERT_EQ(tool({"doc-fonts", in}, &out), 0) << out;
        // One line of output for the one font on the one page.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_NE(out.find("Helvetica"), std::string::npos) << out;
        EXPECT_EQ(tool({"font-audit", in, in}, &out), 0) << out;
    }
}

TEST_F(ToolPagesTest, JoinOf400Files)
{
    QUARN_NEED_ORACLE(oraclesInstalled(), "qpdf or poppler-utils");
    std::vector<std::string> args {"join", dir.file("joined.pdf")};
    for (int i = 0; i < 400; i++) {
        PdfFile one = basicPdf(1);
        // Object 5 is replaced with text that carries the file's number, so each page of the
        // result tells which input it came from.
        one.stream(5, "", "BT /F1 24 Tf 72 700 Td (File " + std::to_string(i) + ") Tj ET");
        args.push_back(write(one.build(), "f" + std::to_string(i) + ".pdf"));
    }
    std::string message;
    ASSERT_EQ(tool(args, &message), 0) << message;
    std::vector<std::string> texts = pageTexts(dir.file("joined.pdf"));
    ASSERT_EQ(texts.size(), 400u);
    // The first, a middle and the last page are enough to reveal a wrong order. Sorting by name,
    // for instance, would put f99.pdf last.
    EXPECT_EQ(texts[0], "File 0");
    EXPECT_EQ(texts[301], "File 301");
    EXPECT_EQ(texts[399], "File 399");
    std::string report;
    EXPECT_TRUE(qpdfChecks(dir.file("joined.pdf"), "", &report)) << report;
}

} // namespace
