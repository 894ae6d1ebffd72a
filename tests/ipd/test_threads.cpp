// Article threads: walking bead rings (hostile ones too), adding, inserting,
// extending and deleting beads and threads, thread information, and the
// threads tool checked against a pikepdf walk and qpdf.
#include "ipthread.h"
#include "test_docops_support.h"

using namespace docops;

namespace {

// Three pages (4, 6, 8). Thread 20 has beads 21, 22, 23 on pages 0, 1, 2;
// thread 30's beads run 31 -> 32 -> 33 -> 32 (a ring that never returns to
// its first bead).
PdfFile threadsPdf()
{
    // Each object written below replaces the one of that number or adds a new one. Pages are
    // rewritten only to carry a B array, which lists one bead of each thread, so a count of 2 per
    // page is the starting point for the deletion tests.
    PdfFile pdf = basicPdf(3);
    pdf.object(1, "<< /Type /Catalog /Pages 3 0 R /Threads [20 0 R 30 0 R] >>");
    pdf.object(4, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /B [21 0 R 31 0 R] >>");
    pdf.object(6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /B [22 0 R 32 0 R] >>");
    pdf.object(8, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /B [23 0 R 33 0 R] >>");
    pdf.object(20, "<< /Type /Thread /F 21 0 R /I << /Title (Story) >> >>");
    pdf.object(21, "<< /Type /Bead /T 20 0 R /P 4 0 R /N 22 0 R /V 23 0 R /R [1 2 3 4] >>");
    pdf.object(22, "<< /Type /Bead /T 20 0 R /P 6 0 R /N 23 0 R /V 21 0 R /R [5 6 7 8] >>");
    // This bead has neither Type nor T. Its thread can be found only by stepping back through V to
    // bead 22, whose T names thread 20.
    pdf.object(23, "<< /P 8 0 R /N 21 0 R /V 22 0 R /R [9 10 11 12] >>");
    pdf.object(30, "<< /F 31 0 R >>");
    pdf.object(31, "<< /T 30 0 R /P 4 0 R /N 32 0 R /V 33 0 R /R [0 0 1 1] >>");
    // Bead 32 names 31 as its V, but 33 leads back to 32. A walk that waits for the first bead to
    // come round again would therefore circle between 32 and 33 forever.
    pdf.object(32, "<< /P 6 0 R /N 33 0 R /V 31 0 R /R [0 0 1 1] >>");
    pdf.object(33, "<< /P 8 0 R /N 32 0 R /V 32 0 R /R [0 0 1 1] >>");
    return pdf;
}

// The helpers reduce a thread to its page order and a page to its bead count, so a test can check
// both sides of a change: the ring of beads and the B arrays of the pages.
class ThreadsTest : public DocOpsTest
{
protected:
    // "page,page,..." of a thread's beads.
    std::string pages(IPDict* thread)
    {
        std::string out;
        // The count is taken once, and each bead is then looked up by index, so the string also
        // checks that count and lookup agree. Beads on pages 0, 1 and 2 give "0,1,2".
        int n = ipThreadGetBeadCount(thread);
        for (int j = 0; j < n; j++)
            out += (j ? "," : "") + std::to_string(ipBeadGetPageIndex(ipThreadGetBead(thread, j)));
        return out;
    }
    // The number of beads listed in a page's B.
    int beadsOnPage(IPDoc* d, int index)
    {
        IPDict* page = ipDocGetPageDict(d, index);
        // A missing page and a page without B both count as 0, so a test cannot tell an emptied B
        // from one that was removed.
        IPArray* b = page ? ipDictGetQuietArray(page, "B") : nullptr;
        return b ? b->count : 0;
    }
};

TEST_F(ThreadsTest, ReadingRingsIncludingOneThatNeverCloses)
{
    IPDoc* d = open(threadsPdf().build());
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(ipDocGetThreadCount(d), 2);
    IPDict* story = ipDocGetThread(d, 0);
    IPDict* ring = ipDocGetThread(d, 1);
    EXPECT_EQ(pages(story), "0,1,2");
    // The open ring also counts three beads: the walk takes 31, 32 and 33 and ends when 33 leads
    // to 32 again.
    EXPECT_EQ(pages(ring), "0,1,2");
    // Valid indexes are 0 and 1, so 2 is the first one past the end. A bad thread index and a bad
    // bead index report different error codes.
    EXPECT_EQ(ipDocGetThread(d, 2), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_RANGE);
    EXPECT_EQ(ipThreadGetBead(story, 3), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_NO_SUCH_OBJECT);
    EXPECT_STREQ(olkGetErrorMessage(), "Only 3 beads in thread");
    IPDict* third = ipThreadGetBead(story, 2);
    EXPECT_EQ(ipBeadGetThread(third), story); // through V: it has no T of its own
    EXPECT_EQ(ipBeadGetIndex(third), 2);
    // The index is found with a null document, so a caller holding only the thread dictionary can
    // ask for it.
    EXPECT_EQ(ipDocGetThreadIndex(nullptr, ring), 1);
    // The page comes with a reference that the caller has to give back, hence the release below.
    IPPage* page = ipBeadGetPage(d, ipThreadGetBead(ring, 2));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(ipPageGetPageNum(page), 2);
    ipPageRelease(page);
    IChar title[16];
    EXPECT_EQ(ipThreadGetiInfo(story, "Title", title, 16), 5);
    EXPECT_EQ(ipThreadGetiInfo(ring, "Title", title, 16), -1);
    EXPECT_EQ(ipThreadGetiInfo(story, "Author", title, 16), 0);
}

TEST_F(ThreadsTest, DeletingBeads)
{
    IPDoc* d = open(threadsPdf().build());
    ASSERT_NE(d, nullptr);
    IPDict* story = ipDocGetThread(d, 0);
    IPDict* first = ipThreadGetBead(story, 0);
    // Fetched before the deletion, because afterwards index 1 would name bead 23.
    IPDict* second = ipThreadGetBead(story, 1);
    // Deleting the first bead makes the next one F, with the thread as T.
    EXPECT_EQ(ipBeadDelete(first), second);
    EXPECT_EQ(ipThreadGetFirstBead(story), second);
    EXPECT_EQ(ipDictGetQuietDict(second, "T"), story);
    // Page 0 listed beads 21 and 31. Only the deleted one leaves B, and the other thread's bead
    // stays.
    EXPECT_EQ(beadsOnPage(d, 0), 1);
    // The beads on pages 1 to 2 go, but the last one stays, its ring closed on itself.
    IPDoc* d2 = open(threadsPdf().build());
    IPDict* s2 = ipDocGetThread(d2, 0);
    // The page range includes both ends, so 1 to 2 removes beads 22 and 23.
    ASSERT_EQ(ipThreadDeleteBeadsOnPages(d2, s2, 1, 2), 0);
    EXPECT_EQ(pages(s2), "0");
    IPDict* only = ipThreadGetFirstBead(s2);
    EXPECT_EQ(ipDictGetQuietDict(only, "N"), only);
    EXPECT_EQ(ipDictGetQuietDict(only, "V"), only);
    // A thread's sole bead cannot be deleted this way. The null result comes with an error code,
    // while a successful deletion returned the bead that followed.
    EXPECT_EQ(ipBeadDelete(only), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_SYNTAX);
    // Every page: the thread goes with its Threads entry. On the open ring,
    // the deletions act on the beads seen.
    ASSERT_EQ(ipThreadDeleteBeadsOnPages(d2, s2, 0, 2), 0);
    // The story was entry 0, so the ring moves down to index 0 and must be fetched again by its
    // new index.
    ASSERT_EQ(ipDocGetThreadCount(d2), 1);
    IPDict* ring = ipDocGetThread(d2, 0);
    // Bead 32 is the one the ring closes on. After its removal the walk has to go from 31 to 33
    // and end there.
    ASSERT_EQ(ipThreadDeleteBeadsOnPages(d2, ring, 1, 1), 0);
    EXPECT_EQ(pages(ring), "0,2");
    ASSERT_EQ(ipThreadDeleteBeadsOnPages(d2, ring, 0, 2), 0);
    EXPECT_EQ(ipDocGetThreadCount(d2), 0);
    // Beads of both threads must be gone from the pages too, or a B array would still name beads
    // that belong to no thread.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(beadsOnPage(d2, i), 0) << "page " << i;
    IPDoc* again = openPath(save(d2, "none.pdf"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ipDocGetThreadCount(again), 0);
}

TEST_F(ThreadsTest, BuildingAThreadAndSavingIt)
{
    IPDoc* d = open(basicPdf(3).build());
    ASSERT_NE(d, nullptr);
    IPDict* t = ipDocAddThread(d);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ipThreadInitInfo(t), 0);
    IChar title[64];
    // Initialising the information already supplies a title of 8 units, which the call below
    // replaces.
    ASSERT_EQ(ipThreadGetiInfo(t, "Title", title, 64), 8);
    // The text holds a character outside Latin-1, so it survives only if the stored string uses a
    // Unicode form. The converted string is allocated and freed by the test.
    IChar* text = utf8toistrAlloc("Überschrift ✓");
    ASSERT_EQ(ipThreadSetiInfo(t, "Title", text), 0);
    ASSERT_EQ(ipThreadGetiInfo(t, "Title", title, 64), static_cast<int>(istrlen(text)));
    EXPECT_EQ(istrcmp(title, text), 0);
    std::free(text);
    IPPage* page = ipDocLoadPage(d, 0);
    OLKRect rect {400, 10, 20, 300};
    IPDict* bead = ipThreadAddBead(t, page, &rect);
    ipPageRelease(page);
    ASSERT_NE(bead, nullptr);
    // A single bead forms a ring of one and is its own next bead.
    EXPECT_EQ(ipDictGetQuietDict(bead, "N"), bead);
    // The bead on page 0 is extended by two pages, which gives beads on pages 1 and 2.
    ASSERT_EQ(ipThreadAddBeadsToPages(d, t, bead, 2), 0);
    EXPECT_EQ(pages(t), "0,1,2");
    // Inserting after the last bead appends.
    page = ipDocLoadPage(d, 1);
    IPDict* last = ipThreadInsertBead(t, page, ipThreadGetBead(t, 2), &rect);
    ipPageRelease(page);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(pages(t), "0,1,2,1");
    // In a closed ring the first bead's V is the last bead, so an append has to update this link
    // as well as the N of the old last bead.
    EXPECT_EQ(ipDictGetQuietDict(ipThreadGetFirstBead(t), "V"), last);
    EXPECT_EQ(ipThreadAddBead(nullptr, nullptr, &rect), nullptr);
    EXPECT_EQ(olkGetError(), OLK_E_TYPE_CHECK);
    IPDoc* again = openPath(save(d, "thread.pdf"));
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(ipDocGetThreadCount(again), 1);
    EXPECT_EQ(pages(ipDocGetThread(again, 0)), "0,1,2,1");
    // Page 1 got one bead from the extension and one from the insertion, and both must be in its B
    // after saving.
    EXPECT_EQ(beadsOnPage(again, 1), 2);
}

TEST_F(ThreadsTest, ToolAgreesWithAPikepdfWalk)
{
    std::string input = write(threadsPdf().build(), "in.pdf");
    std::string before = readFile(input);
    std::string out;
    ASSERT_EQ(tool({"threads", input}, &out), 0);
    EXPECT_EQ(out,
        "thread\t0\t3\tStory\nbead\t0\t0\t1 2 3 4\nbead\t1\t1\t5 6 7 8\nbead\t2\t2\t9 10 11 12\n"
        "thread\t1\t3\t\nbead\t0\t0\t0 0 1 1\nbead\t1\t1\t0 0 1 1\nbead\t2\t2\t0 0 1 1\n");
    std::string saved = dir.file("out.pdf");
    // The expected result depends on the edits' order. Deleting thread 1 frees that index for the
    // new one, which starts on page 1 and gains a bead with the same rectangle on page 2. The
    // story then loses its bead on page 0 and keeps those on pages 1 and 2.
    ASSERT_EQ(tool({"threads", input, "--delete", "1", "--new", "1", "10", "20", "30.5", "40", "New\tone",
                       "--extend", "1", "2", "--delete-beads", "0", "0", "0", "--save", saved},
                  &out),
        0)
        << out;
    // The tab in the title is printed as a backslash and a t, because a real tab would read as
    // another field.
    std::string expected = "thread\t0\t2\tStory\nbead\t0\t1\t5 6 7 8\nbead\t1\t2\t9 10 11 12\n"
                           "thread\t1\t2\tNew\\tone\nbead\t0\t1\t10 20 30.5 40\nbead\t1\t2\t10 20 30.5 40\n";
    EXPECT_EQ(out, expected);
    ASSERT_EQ(tool({"threads", saved}, &out), 0);
    EXPECT_EQ(out, expected);
    // Saving over the input gives exit code 2, while a thread index that does not exist gives 1.
    // Neither may touch the input, which is compared byte for byte below.
    EXPECT_EQ(tool({"threads", input, "--delete", "0", "--save", input}, &out), 2);
    EXPECT_EQ(tool({"threads", input, "--delete", "5"}, &out), 1);
    EXPECT_EQ(readFile(input), before);

    QUARN_NEED_PROGRAM("/usr/bin/qpdf");
    std::string report;
    EXPECT_TRUE(qpdfChecks(saved, "", &report)) << report;
    QUARN_NEED_ORACLE(quarntest::havePythonModule("pikepdf"), "pikepdf");
    // The script follows N from F until a bead repeats, and prints in the tool's format. Numbers
    // are cut to three decimals and stripped of trailing zeros, so 30.500 becomes 30.5. The raw
    // string leaves the \t sequences for Python to interpret.
    static const char* const kScript = R"(
import sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
pages = {p.obj.objgen: i for i, p in enumerate(pdf.pages)}
def num(x):
    s = '%.3f' % float(x)
    return s.rstrip('0').rstrip('.') if '.' in s else s
for i, t in enumerate(pdf.Root.get('/Threads', [])):
    beads, seen, b = [], set(), t.get('/F')
    while b is not None and b.objgen not in seen:
        seen.add(b.objgen)
        beads.append(b)
        b = b.get('/N')
    title = str(t.I.Title) if '/I' in t and '/Title' in t.I else ''
    print('thread\t%d\t%d\t%s' % (i, len(beads), title.replace('\t', '\\t')))
    for j, b in enumerate(beads):
        print('bead\t%d\t%d\t%s' % (j, pages.get(b.P.objgen, -1), ' '.join(num(x) for x in b.R)))
)";
    std::string walk;
    ASSERT_EQ(filtertest::python(kScript, {saved}, &walk), 0) << walk;
    EXPECT_EQ(walk, expected);
}

} // namespace
