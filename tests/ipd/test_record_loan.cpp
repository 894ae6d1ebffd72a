// A worker thread drawing a document under the record of the thread that
// opened it, and the owner's calls while the record is out.
#include "ipd_support.h"
#include "ippage.h"
#include "ipsettings.h"
#include "tests/common/files.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Two pages with the same text and box: one read by the owner, one by the worker.
const char* kTwoPages = R"(%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R
  /Resources << /Font << /F1 6 0 R >> >> >> endobj
4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R
  /Resources << /Font << /F1 6 0 R >> >> >> endobj
5 0 obj << /Length 90 >> stream
BT /F1 24 Tf 72 700 Td (Lent to a worker) Tj ET 0.5 g 100 100 200 50 re f 90 600 m 400 620 l S
endstream endobj
6 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >> endobj
trailer << /Root 1 0 R >>
%%EOF
)";

struct PageReading {
    OLKRect bounds{0, 0, 0, 0};
    int drawable = -1;
};

PageReading readPage(IPDoc* doc, int index)
{
    PageReading r;
    IPPage* page = ipDocLoadPage(doc, index);
    if (!page)
        return r;
    // The first object asked for reads the content (fonts, settings: the record's).
    int status = 0;
    r.drawable = ipVisListCountDrawable(ipPageGetFirstVisObj(page, &status));
    ipPageGetContentBounds(page, &r.bounds);
    ipPageRelease(page);
    return r;
}

class RecordLoan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(olkGlobalInit(), nullptr);
        ASSERT_EQ(ipdInit(), 0);
        path = dir.write("two.pdf", kTwoPages);
        doc = ipDocCreate(path.c_str());
        ASSERT_NE(doc, nullptr) << olkGetErrorMessage();
    }
    void TearDown() override
    {
        ipDocFree(doc);
        while (ipdGetLevel() > 0)
            ipdTerm();
        olkGlobalTerm();
    }
    quarntest::TempDir dir;
    std::string path;
    IPDoc* doc = nullptr;
};

} // namespace

TEST_F(RecordLoan, AWorkerReadsTheOwnersDocumentAsTheOwnerDoes)
{
    // A setting of the owner's that a worker's own record would not have.
    ipSetSnapDistance(3.5f);
    PageReading mine = readPage(doc, 0);
    ASSERT_GT(mine.drawable, 0) << olkGetErrorMessage();
    IPGlobal* record = ipGetGlobal();
    PageReading theirs;
    float snap = 0;
    int secondLend = 0, levelUnder = 0, termUnder = 0;
    IPGlobal* after = record;
    std::thread worker([&] {
        olkGlobalAttach(olkGlobalGet());
        if (ipdLendRecord(record) != 0)
            return;
        secondLend = ipdLendRecord(record);
        levelUnder = ipdGetLevel();
        snap = ipGetSnapDistance();
        theirs = readPage(doc, 1);
        ipdTerm(); // does nothing under a loan
        termUnder = ipdGetLevel();
        ipdReturnRecord();
        after = ipGetGlobal();
    });
    worker.join();
    EXPECT_FLOAT_EQ(snap, 3.5f);
    EXPECT_NE(secondLend, 0) << "one loan at a time";
    EXPECT_EQ(levelUnder, 1);
    EXPECT_EQ(termUnder, 1);
    EXPECT_EQ(after, nullptr) << "the worker is left as it was";
    EXPECT_EQ(theirs.drawable, mine.drawable);
    EXPECT_FLOAT_EQ(theirs.bounds.left, mine.bounds.left);
    EXPECT_FLOAT_EQ(theirs.bounds.right, mine.bounds.right);
    EXPECT_FLOAT_EQ(theirs.bounds.top, mine.bounds.top);
    EXPECT_FLOAT_EQ(theirs.bounds.bottom, mine.bounds.bottom);
    // Returned, the record is the owner's again.
    EXPECT_EQ(ipGetGlobal(), record);
    EXPECT_EQ(readPage(doc, 1).drawable, mine.drawable);
    EXPECT_NE(ipdLendRecord(nullptr), 0);
}

#ifndef NDEBUG
namespace {

// Lends the record to a worker, then reads a page on the owner meanwhile.
void readWhileLent(IPDoc* doc)
{
    IPGlobal* record = ipGetGlobal();
    std::mutex m;
    std::condition_variable cv;
    bool lent = false;
    bool done = false;
    std::thread worker([&] {
        olkGlobalAttach(olkGlobalGet());
        ipdLendRecord(record);
        std::unique_lock<std::mutex> lock(m);
        lent = true;
        cv.notify_all();
        cv.wait(lock, [&] { return done; });
        ipdReturnRecord();
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return lent; });
    }
    readPage(doc, 0); // the owner's call
    {
        std::lock_guard<std::mutex> lock(m);
        done = true;
    }
    cv.notify_all();
    worker.join();
}

} // namespace

TEST_F(RecordLoan, AnOwnersCallWhileLentAborts)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(readWhileLent(doc), "called by its owner while its record is lent");
}
#endif
