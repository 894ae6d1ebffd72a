// Opening documents: the header, the catalogue, encrypted files with their
// passwords (and the encryption this library refuses), the last-file record,
// the modified flag, the page tree with its repairs, and the quarntool info,
// object and stream commands.
#include "test_open_support.h"

#include "global/files/file.h"
#include "global/text/istr.h"
#include "ipselect.h"
#include "tests/common/long_path.h"

#include <unistd.h>

using namespace opentest;

namespace {

// Builds small PDFs in memory, writes them to the fixture's folder and checks what the library,
// and then the command-line tool, make of them. The documents stay open until TearDown, while
// open() writes to the same doc.pdf each time, so checks on one document come before the next
// open(). Error codes can be compared directly because openPath() clears the last error before it
// opens anything.
class DocOpenTest : public OpenTest
{
};

TEST_F(DocOpenTest, HeaderMayFollowOtherTextForFortyNineLines)
{
    std::string lines;
    for (int i = 0; i < 49; i++)
        lines += "text before the header\n";
    // The offsets in the built table count from the %PDF line, not from the start of the file.
    // With 49 lines of 23 bytes in front, each is 1127 short of its file position, and
    // headerOffset must be that 1127.
    IPDoc* d = open(lines + basicPdf(1).build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_FLOAT_EQ(d->version, 1.7f);
    EXPECT_EQ(d->headerOffset, static_cast<int64_t>(lines.size()));
    EXPECT_EQ(d->pageCount, 1);

    EXPECT_EQ(open(lines + "one line too many\n" + basicPdf(1).build()), nullptr);
    EXPECT_EQ(olkGetError(), 14);
    EXPECT_NE(std::string(olkGetErrorMessage()).find("Not a PDF document"), std::string::npos);
    EXPECT_EQ(openPath(dir.file("missing.pdf")), nullptr);
    EXPECT_EQ(olkGetError(), 5);
}

TEST_F(DocOpenTest, CatalogueMustBeADictionary)
{
    PdfFile pdf = basicPdf(1);
    // The keys are those of a valid catalogue, so only the array type can cause the refusal. A
    // Pages node in the same form is accepted and converted, as PageTreeIsWalkedAndRepaired shows.
    pdf.objects[1] = "[/Type /Catalog /Pages 3 0 R]";
    EXPECT_EQ(open(pdf.build()), nullptr);
    EXPECT_EQ(olkGetError(), 35);
    EXPECT_STREQ(olkGetErrorMessage(), "Catalogue ");
    // A Root whose entry points to the wrong place opens after one rebuild.
    PdfFile moved = basicPdf(1);
    std::string file = moved.build();
    // build() has to run first, since it fills offsets. Object 1 starts after the 15-byte header,
    // so 0000000015 becomes 0000000017, which lands on "0 obj" inside "1 0 obj". The text keeps
    // its length, so the other entries and startxref stay right.
    file = replaceFirst(file, num10(moved.offsets[1]) + " 00000 n", num10(moved.offsets[1] + 2) + " 00000 n");
    IPDoc* d = open(file);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->repaired, 1);
    EXPECT_EQ(d->pageCount, 1);
}

TEST_F(DocOpenTest, EncryptedFilesOpenWithTheUserOrTheOwnerPassword)
{
    std::string base = write(basicPdf(2).build(), "base.pdf");
    struct Case {
        const char* kind;
        std::vector<std::string> args;
    };
    // Two kinds appear twice because the reported name doesn't tell the variants apart: strings in
    // object streams are encrypted with the whole stream and not one by one, and --force-R5
    // selects another revision of the 256-bit scheme. The inner "--" ends qpdf's encryption
    // options.
    std::vector<Case> cases = {
        {"rc4-40", {"--allow-weak-crypto", "--encrypt", "user", "owner", "40", "--"}},
        {"rc4-128", {"--allow-weak-crypto", "--encrypt", "user", "owner", "128", "--use-aes=n", "--"}},
        {"aes-128", {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}},
        {"aes-128", {"--object-streams=generate", "--encrypt", "user", "owner", "128", "--use-aes=y", "--"}},
        {"aes-256", {"--encrypt", "user", "owner", "256", "--"}},
        {"aes-256", {"--encrypt", "user", "owner", "256", "--force-R5", "--"}},
    };
    // qpdf() returns an empty path both when the program is absent and when it fails. Asking for
    // the program first lets an empty path in the loop count as a failure.
    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::string path = qpdf(base, c.args, "encrypted.pdf");
        ASSERT_FALSE(path.empty()) << "qpdf failed";
        // The previous case ended with the password "owner" set, so this call also shows that a
        // null password replaces the old one; otherwise the file would open.
        EXPECT_EQ(openPath(path), nullptr);
        EXPECT_EQ(olkGetError(), 29);
        EXPECT_EQ(openPath(path, "wrong"), nullptr);
        EXPECT_EQ(olkGetError(), 29);
        for (const char* password : {"user", "owner"}) {
            IPDoc* d = openPath(path, password);
            ASSERT_NE(d, nullptr) << password << ": " << olkGetErrorMessage();
            EXPECT_STREQ(ipDocGetEncryptionKind(d), c.kind);
            EXPECT_EQ(d->pageCount, 2);
            // The title needs a decrypted string and the page content a decrypted stream. Both are
            // reached through references, not fixed numbers, because qpdf may renumber the
            // objects.
            EXPECT_EQ(title(d), "Quarn test");
            EXPECT_EQ(pageContent(d, 1), "BT /F1 24 Tf 72 700 Td (Page 2) Tj ET");
            EXPECT_EQ(unresolved(d), 0);
        }
    }
}

TEST_F(DocOpenTest, LastFileRecordTakesPdfPathsOnly)
{
    std::string record = dir.file("lastFileOpenned.txt");
    ipSetLastFileRecord(record.c_str());
    std::string upper = write(basicPdf(1).build(), "UPPER.PDF");
    ASSERT_NE(openPath(upper), nullptr);
    EXPECT_EQ(readFile(record), upper);
    // The content is a valid PDF and opens, so the record keeps the earlier path because of the
    // file name alone. UPPER.PDF above shows that the case of the extension doesn't matter.
    std::string other = write(basicPdf(1).build(), "document.bin");
    ASSERT_NE(openPath(other), nullptr);
    EXPECT_EQ(readFile(record), upper);
    // The record path belongs to the library and not to a document, so the test replaces it
    // instead of leaving a path into its own folder.
    ipSetLastFileRecord("");
}

// Linux takes paths of up to 4095 bytes; none may be cut on the way to the file.
TEST_F(DocOpenTest, PathsOfAnyLengthOpenWhole)
{
    std::string folder = makeLongFolder(dir.path(), 1000);
    ASSERT_FALSE(folder.empty());
    std::string path = folder + "/long.pdf";
    ASSERT_GE(path.size(), 1000u);
    ASSERT_TRUE(writeFile(path, basicPdf(2).build()));
    std::string record = folder + "/lastFileOpenned.txt";
    ipSetLastFileRecord(record.c_str());
    EXPECT_EQ(std::string(ipGetLastFileRecord()), record);

    IPDoc* d = openPath(path);
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(std::string(ipDocGetPath(d)), path);
    EXPECT_EQ(d->pageCount, 2);
    EXPECT_EQ(title(d), "Quarn test");
    EXPECT_EQ(readFile(record), path);
    // One IChar for each byte of the path is enough, as UTF-8 text never has more characters than
    // bytes; the extra ten leave room for the terminator.
    std::vector<IChar> line(path.size() + 10);
    ipReadLastFileRecord(line.data(), line.size());
    // The result is allocated for the caller, who frees it. A null result is compared as an empty
    // string, which fails the check without building a std::string from null.
    char* back = istrtoUTF8Alloc(line.data());
    EXPECT_EQ(std::string(back ? back : ""), path);
    std::free(back);
    ipSetLastFileRecord("");

    std::string tool = filtertest::quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    std::string out;
    EXPECT_EQ(run({tool, "info", path}, &out), 0) << out;
    // Three fixed objects, two for each of the two pages and the font give 3 + 4 + 1 = 8. The
    // trailer's Size is 9 because it also counts entry 0.
    EXPECT_EQ(out, "version: 1.7\npages: 2\nencrypted: none\nrepaired: no\nobjects: 8\n");
}

TEST_F(DocOpenTest, ModifiedFlagHonoursSuspension)
{
    IPDoc* d = open(basicPdf(1).build());
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->selection, nullptr);
    EXPECT_EQ(ipDocIsModified(d), 0);
    ipDocSetModifiedSuspended(d, 1);
    ipDocSetModified(d);
    EXPECT_EQ(ipDocIsModified(d), 0);
    ipDocSetModifiedSuspended(d, 0);
    // Read after the suspension ends, so the expected step of one belongs to the second
    // ipDocSetModified() alone.
    uint32_t changes = d->selection->changeCount;
    ipDocSetModified(d);
    EXPECT_EQ(ipDocIsModified(d), 1);
    EXPECT_EQ(d->selection->changeCount, changes + 1);
    ipDocClearModified(d);
    EXPECT_EQ(ipDocIsModified(d), 0);
}

TEST_F(DocOpenTest, PageTreeIsWalkedAndRepaired)
{
    struct Case {
        const char* name;
        std::string pages; // object 3
        // Count is an upper limit: four kids with Count 3 give 3, and three kids with Count 5 also
        // give 3. A null or unresolved kid keeps its place, so 4, the gap and 6 make 3. A kid of
        // the wrong type counts only if it names a parent: 13 does, 14 and 2 don't. Without a
        // numeric Count in the root the result is 0, whatever Kids holds.
        int expected;
    };
    // Pages 4, 6 and 8 exist; 11 is a fourth page; 12 an intermediate node.
    std::vector<Case> cases = {
        {"count below the pages found", "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R 11 0 R] /Count 3 >>", 3},
        {"count above the pages found", "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] /Count 5 >>", 3},
        {"kids holding their parent", "<< /Type /Pages /Kids [4 0 R 3 0 R 12 0 R] /Count 3 >>", 3},
        {"node without Type", "<< /Kids [4 0 R 12 0 R] /Count 3 >>", 3},
        {"null kid", "<< /Type /Pages /Kids [4 0 R null 6 0 R] /Count 3 >>", 3},
        {"kid that does not resolve", "<< /Type /Pages /Kids [4 0 R 40 0 R 6 0 R] /Count 3 >>", 3},
        {"kid of another type", "<< /Type /Pages /Kids [4 0 R 2 0 R 6 0 R] /Count 3 >>", 2},
        {"page given directly", "<< /Type /Pages /Kids [4 0 R << /Type /Page /MediaBox [0 0 9 9] >>] /Count 2 >>", 2},
        {"no Kids", "<< /Type /Pages /Count 0 >>", 0},
        {"kid typed neither Page nor Pages", "<< /Type /Pages /Kids [4 0 R 13 0 R 6 0 R] /Count 3 >>", 3},
        {"such a kid naming no parent", "<< /Type /Pages /Kids [4 0 R 14 0 R 6 0 R] /Count 3 >>", 2},
        {"root without Count", "<< /Type /Pages /Kids [4 0 R 6 0 R 8 0 R] >>", 0},
        {"root with a Count that is no number", "<< /Type /Pages /Kids [4 0 R 6 0 R] /Count (2) >>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFile pdf = basicPdf(3);
        pdf.objects[3] = c.pages;
        pdf.object(11, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 10 10] >>");
        // Listing 3 0 R here closes a loop through the parent. Reached from [4 0 R 3 0 R 12 0 R],
        // the walk must skip both links to 3 and still find 4, 6 and 8.
        pdf.object(12, "<< /Type /Pages /Parent 3 0 R /Kids [6 0 R 8 0 R 3 0 R] /Count 2 >>");
        pdf.object(13, "<< /Type /Template /Parent 3 0 R /MediaBox [0 0 20 10] >>");
        pdf.object(14, "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] >>");
        IPDoc* d = open(pdf.build());
        ASSERT_NE(d, nullptr) << olkGetErrorMessage();
        EXPECT_EQ(d->pageCount, c.expected);
        if (c.expected > 0) {
            EXPECT_EQ(ipDocGetPageRef(d, 0), ipRefMake(4, 0));
        }
        // Every page listed loads, a misnamed one too.
        for (int i = 0; i < d->pageCount; i++) {
            IPPage* page = ipDocLoadPage(d, i);
            EXPECT_NE(page, nullptr) << "page " << i << ": " << olkGetErrorMessage();
            ipPageRelease(page);
        }
    }
    // A Pages node stored as an array of keys and values becomes a dictionary.
    PdfFile array = basicPdf(2);
    array.objects[3] = "[/Type /Pages /Kids [4 0 R 6 0 R] /Count 2]";
    IPDoc* d = open(array.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, 2);
    // Resolving object 3 again shows that the stored object itself was converted, not just a copy
    // used for counting.
    IPObj* pages = resolve(d, 3);
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->type, IPOBJ_DICT);
    // Each walk has a new stamp; a second walk sees every page again.
    int seen = 0;
    auto count = [](IPDoc*, IPObj*, void* data) {
        ++*static_cast<int*>(data);
        return 0;
    };
    // Opening has already walked this tree to get pageCount. The callback is counted twice, for
    // pages 4 and 6, so the Pages node itself isn't passed to it.
    EXPECT_EQ(ipDocWalkPagesTree(d, count, &seen), 0);
    EXPECT_EQ(seen, 2);
}

TEST_F(DocOpenTest, MissingPageTreeOpensWithoutPages)
{
    PdfFile pdf = basicPdf(1);
    pdf.objects[1] = "<< /Type /Catalog >>";
    // Object 3 has to go as well: left as a Pages node it would be found by the search that the
    // next case relies on.
    pdf.objects[3] = "(not a page tree)";
    IPDoc* d = open(pdf.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, 0);
    // The open succeeds despite the missing tree, so the loader is called again directly to see
    // its return code and message.
    EXPECT_EQ(ipDocLoadPageTree(d), 3);
    EXPECT_STREQ(olkGetErrorMessage(), "Page Tree Missing from Dictionary");
    // Without Pages in the catalogue the first Pages node of the file serves.
    PdfFile found = basicPdf(2);
    found.objects[1] = "<< /Type /Catalog >>";
    d = open(found.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, 2);
    // A Root that is no catalogue (here the information dictionary) has no
    // page tree, however many Pages nodes the file holds; nor has a catalogue
    // whose Pages is a page.
    PdfFile info = basicPdf(2);
    // The trailer still names object 1 as Root. A dictionary of the wrong kind opens with no
    // pages, whereas the array in CatalogueMustBeADictionary is refused.
    info.objects[1] = "<< /Title (Quarn test) /Producer (tests) >>";
    d = open(info.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, 0);
    PdfFile page = basicPdf(2);
    page.objects[1] = "<< /Type /Catalog /Pages 4 0 R >>";
    d = open(page.build());
    ASSERT_NE(d, nullptr) << olkGetErrorMessage();
    EXPECT_EQ(d->pageCount, 0);
}

TEST_F(DocOpenTest, ToolPrintsInfoObjectsAndStreams)
{
    std::string tool = filtertest::quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    std::string path = write(basicPdf(2).build());
    std::string out;
    EXPECT_EQ(run({tool, "info", path}, &out), 0);
    EXPECT_EQ(out, "version: 1.7\npages: 2\nencrypted: none\nrepaired: no\nobjects: 8\n");
    EXPECT_EQ(run({tool, "object", path, "2"}, &out), 0);
    // Object 2 is written with Title first, so the expected text follows the tool's own key order,
    // not the file's.
    EXPECT_EQ(out, "<< /Producer (tests) /Title (Quarn test) >>\n");
    EXPECT_EQ(run({tool, "object", path, "5"}, &out), 0);
    EXPECT_EQ(out, "<< /Length 37 >>\nstream-length: 37\n");
    EXPECT_EQ(run({tool, "stream", path, "5"}, &out), 0);
    // The 37 bytes come out exactly as stored, with no newline added, unlike the output of
    // "object".
    EXPECT_EQ(out, "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
    // Exit 1 means the request was understood but failed, here because object 2 is no stream; exit
    // 2 below means an argument is missing.
    EXPECT_EQ(run({tool, "stream", path, "2"}, &out), 1);
    EXPECT_EQ(run({tool, "object", path}, &out), 2);
    EXPECT_EQ(run({tool, "info", dir.file("missing.pdf")}, &out), 1);
    // Only the remaining checks need qpdf, so without it the test ends early and keeps the results
    // above.
    std::string encrypted = qpdf(path, {"--encrypt", "user", "owner", "128", "--use-aes=y", "--"}, "aes.pdf");
    if (encrypted.empty())
        return;
    EXPECT_EQ(run({tool, "info", encrypted, "--password", "owner"}, &out), 0);
    // Only this line is compared, because qpdf may change the number of objects in the file it
    // writes.
    EXPECT_NE(out.find("encrypted: aes-128\n"), std::string::npos);
    // The content of the first page, whatever number qpdf gave it.
    IPDoc* d = openPath(encrypted, "user");
    ASSERT_NE(d, nullptr);
    IPObj* page = ipDocResolveRef(d, ipDocGetPageRef(d, 0));
    // Asking for IPOBJ_REF yields the reference itself, whose number the tool needs; pageContent()
    // asks for IPOBJ_STREAM to get the data.
    IPObj* contents = page ? ipDictGet(page->v.dict, "Contents", IPOBJ_REF) : nullptr;
    ASSERT_NE(contents, nullptr);
    EXPECT_EQ(run({tool, "stream", encrypted, std::to_string(ipRefNumber(contents->v.ref)), "--password", "user"}, &out), 0);
    EXPECT_EQ(out, "BT /F1 24 Tf 72 700 Td (Page 1) Tj ET");
    EXPECT_EQ(run({tool, "info", encrypted, "--password", "wrong"}, &out), 1);
}

// Help on standard output with exit 0: the list of commands for --help, one
// command's arguments for "<command> --help", which is never a file's name.
TEST_F(DocOpenTest, ToolHelpGoesToStandardOutput)
{
    std::string tool = filtertest::quarntoolPath();
    QUARN_NEED_PROGRAM(tool);
    std::string out;
    EXPECT_EQ(run({tool, "--help"}, &out), 0);
    // The line break, two spaces and trailing space make the name match only as a whole word at
    // the start of a list entry, not inside a sentence or a longer command.
    for (const char* command : {"info", "pages", "save", "image-convert", "decode"})
        EXPECT_NE(out.find("\n  " + std::string(command) + " "), std::string::npos) << command << ":\n" << out;
    // Each usage is only the start of the expected output, so the text for save can stop before
    // its options. That case also shows that --help wins over a missing output argument.
    struct {
        std::vector<std::string> args;
        const char* usage;
    } cases[] = {
        {{"pages", "--help"}, "usage: quarntool pages <pdf> [--password P]\n"},
        {{"info", "--help"}, "usage: quarntool info <pdf> [--password P]\n"},
        {{"save", "in.pdf", "--help"}, "usage: quarntool save <in> <out> "},
        {{"image-info", "--help"}, "usage: quarntool image-info <file>\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv {tool};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(run(argv, &out), 0) << c.args[0];
        // rfind() with position 0 can match only at the very start, so this is a prefix test that
        // doesn't search the rest of the output.
        EXPECT_EQ(out.rfind(c.usage, 0), 0u) << out;
    }
    // A call it cannot take still goes to standard error with exit 2.
    EXPECT_EQ(run({tool, "pages"}, &out), 2);
    // run() hands back standard output alone, so an empty string shows that the complaint didn't
    // go there.
    EXPECT_EQ(out, "");
    EXPECT_EQ(run({tool, "no-such-command"}, &out), 2);
    EXPECT_EQ(out, "");
}

} // namespace
