/*
 * Checks the re-entrant lock, the nested opening of the global record and the data that belongs to
 * one thread. The lock tests run on a fixture that opens a global record, creates a lock and
 * undoes both in reverse order. The remaining tests open the record themselves, or do without it,
 * because its first opening and last closing are part of what they check. Worker threads give up
 * their entry with olkLockThreadExit and are joined before the lock or the record goes.
 */
#include "global/core/diag.h"
#include "global/core/olkthreads.h"
#include "global/files/olkprogress.h"
#include "global/text/ichar.h"
#include "global/text/istr.h"
#include "global/text/utils.h"
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

class Locks : public GlobalTest {
protected:
    void SetUp() override
    {
        GlobalTest::SetUp();
        lock = olkLockCreate("pane");
        ASSERT_NE(lock, nullptr);
    }
    void TearDown() override
    {
        // The test thread's entry goes first, since ThreadDataBlocksArePerThread ends with this
        // thread's block still attached to the lock.
        olkLockThreadExit(lock);
        EXPECT_EQ(olkLockFree(lock), 0);
        GlobalTest::TearDown();
    }
    OLKLock* lock = nullptr;
};

TEST_F(Locks, AReentrantHolderMustReleaseAsOftenAsItTook)
{
    // Three waits by one thread give three holds instead of a deadlock; the other thread gets in
    // after the third release.
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(OLK_LOCK_WAIT(lock), 0);
    std::atomic<bool> acquired{false};
    std::thread other([&] {
        EXPECT_EQ(OLK_LOCK_WAIT(lock), 0);
        acquired = true;
        EXPECT_EQ(olkLockRelease(lock), 0);
        olkLockThreadExit(lock);
    });
    // The flag is read before each release, so even in the last round one hold is left. A lock
    // that let go at the first release would be caught in round i = 1, after the 20 ms pause has
    // given the waiter time to get in. A slow waiter cannot cause a false failure.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(acquired) << "released " << i << " of 3 holds";
        EXPECT_EQ(olkLockRelease(lock), 0);
    }
    other.join();
    EXPECT_TRUE(acquired);
}

TEST_F(Locks, TryReturnsWouldBlockWithoutTouchingTheErrorSlot)
{
    // A known error is stored first, so that a refused try that wrote its own code or message
    // would show in the checks below.
    olkSetError(__FILE__, __LINE__, 12, "earlier");
    // The phase goes from 0 to 1 once the holder has the lock, and to 2 when it may let go. The
    // try below therefore meets a held lock without relying on sleeps.
    std::atomic<int> phase{0};
    std::thread holder([&] {
        OLK_LOCK_WAIT(lock);
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        olkLockRelease(lock);
        olkLockThreadExit(lock);
    });
    while (phase != 1)
        std::this_thread::yield();
    EXPECT_EQ(OLK_LOCK_TRY(lock), 58);
    EXPECT_EQ(olkGetError(), 12);
    EXPECT_STREQ(olkGetErrorMessage(), "earlier");
    phase = 2;
    holder.join();
    // After the join the lock is free again. Two successful tries count as two holds, so two
    // releases follow.
    EXPECT_EQ(OLK_LOCK_TRY(lock), 0);
    EXPECT_EQ(OLK_LOCK_TRY(lock), 0) << "a holder's own try succeeds";
    EXPECT_EQ(olkLockRelease(lock), 0);
    EXPECT_EQ(olkLockRelease(lock), 0);
}

TEST_F(Locks, ReleasingWithoutAHoldIsAnError)
{
    EXPECT_EQ(olkLockRelease(lock), 57);
    // The message carries the calling thread's id in hexadecimal, which can differ from run to
    // run, so the expected text is built here.
    char expected[200];
    std::snprintf(expected, sizeof expected, "Thread %lx has no 'pane' locks",
                  static_cast<unsigned long>(pthread_self()));
    EXPECT_STREQ(olkGetErrorMessage(), expected);
}

TEST_F(Locks, AHeldLockCannotBeFreedAndStaysUsable)
{
    // This uses the record's own lock. The refused free must leave it working, because TearDown
    // still has to close the record.
    ASSERT_EQ(OLK_LOCK_WAIT(global->lock), 0);
    EXPECT_EQ(olkLockFree(global->lock), 57);
    EXPECT_STREQ(olkGetErrorMessage(), "'global' Lock termination: 0 read, 1 write");
    EXPECT_EQ(olkLockRelease(global->lock), 0);
    EXPECT_EQ(OLK_LOCK_TRY(global->lock), 0);
    EXPECT_EQ(olkLockRelease(global->lock), 0);
}

TEST_F(Locks, ThreadDataBlocksArePerThread)
{
    int* mine = static_cast<int*>(olkLockAllocThreadData(lock, sizeof(int), "test data"));
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(*mine, 0);
    *mine = 7;
    // The other thread finds no block although this one has stored a 7. This thread's block is
    // still alive, so a different address means a separate block.
    std::thread other([&] {
        EXPECT_EQ(olkLockGetThreadData(lock), nullptr);
        olkLockAllocThreadData(lock, sizeof(int), "test data");
        EXPECT_NE(olkLockGetThreadData(lock), mine);
        olkLockThreadExit(lock); // frees the other thread's block
    });
    other.join();
    EXPECT_EQ(olkLockGetThreadData(lock), mine);
    // One entry is left, this thread's; the other went with olkLockThreadExit.
    EXPECT_EQ(lock->holderCount, 1);
}

TEST_F(Locks, ManyThreadsCountUnderTheLock)
{
    // The holder table and the counts stay consistent under contention.
    long counter = 0;
    std::vector<std::thread> threads;
    // Eight threads add 2000 each, which gives 16000. The counter is a plain long, so increments
    // could get lost without mutual exclusion, and the double wait tries nested holds while others
    // compete.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                OLK_LOCK_WAIT(lock);
                OLK_LOCK_WAIT(lock);
                ++counter;
                olkLockRelease(lock);
                olkLockRelease(lock);
            }
            olkLockThreadExit(lock);
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(counter, 16000);
    EXPECT_EQ(lock->writeHolds, 0);
}

TEST(NullLock, OperationsReportAMissingLock)
{
    // A null lock gives code 15 from wait and release and a null block from the lookup, but 0 from
    // free.
    EXPECT_EQ(olkLockWait(nullptr, __FILE__, __LINE__), 15);
    EXPECT_STREQ(olkGetErrorMessage(), "Process RW lock not initiated");
    EXPECT_EQ(olkLockRelease(nullptr), 15);
    EXPECT_EQ(olkLockGetThreadData(nullptr), nullptr);
    EXPECT_EQ(olkLockFree(nullptr), 0);
}

TEST(GlobalRecord, NestedInitialisationSharesOneRecord)
{
    OLKGlobal* g = olkGlobalInit();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(olkGlobalInit(), g);
    olkGlobalTerm();
    EXPECT_EQ(olkGlobalGet(), g) << "the first term only lowers the level";
    EXPECT_STREQ(olkGlobalGetLanguage(), "EN");
    olkGlobalSetLanguage("DE");
    EXPECT_STREQ(olkGlobalGetLanguage(), "DE");
    EXPECT_STREQ(olkGlobalGetNumberFormat(), "%.3f");
    EXPECT_EQ(g->tiffCompression, 0xFFFF);
    EXPECT_EQ(g->tiffJpegQuality, 85);
    // The second term matches the first init and removes the record. The getters still answer: the
    // language is EN again, not the DE set above, and the number format is empty.
    olkGlobalTerm();
    EXPECT_EQ(olkGlobalGet(), nullptr);
    EXPECT_STREQ(olkGlobalGetLanguage(), "EN");
    EXPECT_STREQ(olkGlobalGetNumberFormat(), "");
}

TEST(GlobalRecord, LocalBlockStartsWithHexEscapesAndStays)
{
    OLKGlobal* g = olkGlobalInit();
    OLKLocal* local = olkGlobalGetLocal();
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->flags, 2);
    EXPECT_STREQ(local->prefix, "");
    EXPECT_STREQ(local->suffix, "");
    EXPECT_EQ(olkGlobalGetLocal(), local);
    std::thread worker([&] {
        // The worker attaches to the record before it asks for its block, and frees that block
        // before it drops its entry in the record's lock.
        olkGlobalAttach(g);
        OLKLocal* own = olkGlobalGetLocal();
        EXPECT_NE(own, local);
        olkLockFreeThreadData(g->lock);
        olkLockThreadExit(g->lock);
    });
    worker.join();
    olkGlobalTerm();
}

// What the libraries hand back in buffers of their own (character names, the
// current date, pretty font names, debug texts), the title-case word start and
// the last progress percentage belong to the calling thread: two attached
// threads at work at once never see, nor overwrite, each other's.
TEST(GlobalRecord, ScratchResultsBelongToTheirThread)
{
    OLKGlobal* g = olkGlobalInit();
    ASSERT_NE(g, nullptr);
    // Inputs, expected results and outcome for one thread. A thread writes to its own Work alone
    // and the main thread reads both after the joins, so no lock guards them.
    struct Work {
        IChar unit;
        const char* name;
        const char* font;
        const char* pretty;
        std::u16string title, cased;
        const void* buffers[4] = {};
        int wrong = 0;
    };
    Work work[2] = {
        {'A', "LATIN CAPITAL LETTER A", "ArialMT", "Arial MT", u"the lord of the rings", u"The Lord of the Rings"},
        {0x20AC, "EURO SIGN", "TimesNewRoman,Bold", "Times New Roman", u"war and peace", u"War and Peace"},
    };
    std::atomic<int> started {0};
    auto run = [&](Work& w) {
        olkGlobalAttach(g);
        started++;
        while (started < 2)
            std::this_thread::yield();
        // Both threads are alive: their buffers are told apart by address.
        w.buffers[0] = icharName(w.unit);
        w.buffers[1] = olkPDFDateNow();
        w.buffers[2] = olkFontNamePrettify(w.font);
        w.buffers[3] = istrDebugStr(w.title.c_str());
        std::vector<IChar> out(w.title.size() + 1);
        for (int i = 0; i < 2000; ++i) {
            const char* date = olkPDFDateNow();
            // The state is passed by address, so it is reset to 1 for each round instead of
            // carrying over from the last title.
            int state = 1;
            istrChangeCase(out.data(), w.title.c_str(), 3, &state);
            // The date may change between rounds, so its length and prefix are compared rather
            // than its value.
            bool ok = std::strcmp(icharName(w.unit), w.name) == 0 && std::strlen(date) == 16
                && std::strncmp(date, "D:", 2) == 0 && std::strcmp(olkFontNamePrettify(w.font), w.pretty) == 0
                && std::u16string(reinterpret_cast<const char16_t*>(out.data())) == w.cased;
            w.wrong += ok ? 0 : 1;
        }
        olkLockFreeThreadData(g->lock);
        olkLockThreadExit(g->lock);
    };
    std::thread a(run, std::ref(work[0]));
    std::thread b(run, std::ref(work[1]));
    a.join();
    b.join();
    for (int i = 0; i < 4; ++i)
        EXPECT_NE(work[0].buffers[i], work[1].buffers[i]) << "result buffer " << i << " is shared";
    EXPECT_EQ(work[0].wrong, 0);
    EXPECT_EQ(work[1].wrong, 0);

    // A report of 50% on one thread does not hold back one of 52% on another.
    std::vector<std::string> reported;
    // The lambda captures nothing, so it can serve as a plain C callback; the vector reaches it
    // through the user pointer.
    auto onMessage = [](void* user, int, const char* text) {
        static_cast<std::vector<std::string>*>(user)->push_back(text);
    };
    // The threads run one after the other, so the vector needs no lock. With a total of 100, the
    // counts 50 and 52 are also the percentages.
    for (int percent : {50, 52}) {
        std::thread reporter([&] {
            olkGlobalAttach(g);
            OLKProgress* progress = olkProgressCreate(100);
            olkProgressSetCallbacks(progress, onMessage, nullptr, nullptr, nullptr, &reported);
            olkProgressMessagePercent(progress, 0, "Saving ", 100, static_cast<uint64_t>(percent));
            olkProgressFree(progress);
            olkLockFreeThreadData(g->lock);
            olkLockThreadExit(g->lock);
        });
        reporter.join();
    }
    EXPECT_EQ(reported, (std::vector<std::string> {"Saving 50%", "Saving 52%"}));
    olkGlobalTerm();
}
