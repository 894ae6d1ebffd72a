// The page view's render worker with a fake renderer: the order of jobs,
// cancelling by scroll, zoom and the document gate, dropped generations and
// idle duties that never wait.
#include "windows/source/solo/pagedrawthread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Draws a job as its page number in the first byte. While held, a job waits
// (polling its cancel test as the renderer does between objects) until let go
// or cancelled.
struct FakeRenderer : PageJobRenderer {
    std::mutex m;
    std::condition_variable cv;
    std::vector<int> started;
    bool hold = false;
    int render(const PageDrawJob& job, uint8_t* pixels, const std::function<bool()>& cancelled) override
    {
        std::unique_lock<std::mutex> lock(m);
        started.push_back(job.page);
        cv.notify_all();
        while (hold) {
            if (cancelled())
                return 0; // a cancelled render returns 0, having drawn part
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
        pixels[0] = uint8_t(job.page);
        return 0;
    }
    void setHold(bool on)
    {
        std::lock_guard<std::mutex> lock(m);
        hold = on;
        cv.notify_all();
    }
    // Waits until n jobs have started.
    void waitStarted(size_t n)
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return started.size() >= n; });
    }
    std::vector<int> startedPages()
    {
        std::lock_guard<std::mutex> lock(m);
        return started;
    }
};

struct Worker {
    FakeRenderer renderer;
    std::mutex m;
    std::condition_variable cv;
    int wakes = 0;
    std::vector<PageDrawResult> results;
    PageDrawThread thread{&renderer, [this] {
                              std::lock_guard<std::mutex> lock(m);
                              wakes++;
                              cv.notify_all();
                          }};
    // Collects results until n have come.
    void waitResults(size_t n)
    {
        for (;;) {
            for (auto& r : thread.takeResults())
                results.push_back(std::move(r));
            if (results.size() >= n)
                return;
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    void waitIdle()
    {
        while (thread.busy()) {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::milliseconds(1));
        }
    }
};

PageDrawJob job(int page, uint64_t generation = 1, int x = 0)
{
    PageDrawJob j;
    j.generation = generation;
    j.page = page;
    j.x = x;
    j.width = 8;
    j.height = 8;
    return j;
}

} // namespace

TEST(PageDrawThread, JobsRunInTheOrderGivenAndOlderGenerationsAreDropped)
{
    Worker w;
    w.renderer.setHold(true);
    w.thread.setJobs({job(9)}, 1);
    w.renderer.waitStarted(1);
    // While page 9 draws, the queue is replaced: priority order, and a job
    // of generation 1 among generation-2 work is dropped.
    w.thread.setJobs({job(3, 2), job(1, 1), job(1, 2), job(2, 2)}, 2);
    w.renderer.setHold(false);
    w.waitIdle();
    w.waitResults(3);
    EXPECT_EQ(w.renderer.startedPages(), (std::vector<int>{9, 3, 1, 2}));
    ASSERT_EQ(w.results.size(), 3u) << "the zoomed-away job delivers nothing";
    for (const auto& r : w.results) {
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.job.generation, 2u);
        EXPECT_EQ(r.pixels[0], uint8_t(r.job.page));
        EXPECT_EQ(r.pixels[4], 0xFF) << "the job image starts white";
    }
    EXPECT_EQ(w.thread.cancelCount(), 1);
}

TEST(PageDrawThread, AJobScrolledAwayIsCancelledOneStillWantedIsNot)
{
    Worker w;
    w.renderer.setHold(true);
    w.thread.setJobs({job(4), job(5)}, 1);
    w.renderer.waitStarted(1);
    // Still among the wanted: the running job goes on.
    w.thread.setJobs({job(4), job(5), job(6)}, 1);
    EXPECT_EQ(w.thread.cancelCount(), 0);
    // Scrolled away: cancelled, delivered as drawn so far and not complete.
    w.thread.setJobs({job(6)}, 1);
    w.waitResults(1);
    EXPECT_EQ(w.results[0].job.page, 4);
    EXPECT_FALSE(w.results[0].complete);
    w.renderer.setHold(false);
    w.waitIdle();
    w.waitResults(2);
    EXPECT_EQ(w.renderer.startedPages(), (std::vector<int>{4, 6}));
    EXPECT_TRUE(w.results[1].complete);
}

TEST(PageDrawThread, TheGateCancelsTheRunningJobAndRequeuesIt)
{
    Worker w;
    w.renderer.setHold(true);
    w.thread.setJobs({job(7), job(8)}, 1);
    w.renderer.waitStarted(1);
    EXPECT_FALSE(w.thread.tryGate()) << "an idle duty skips its pass while a job runs";
    {
        PageDrawThread::GateGuard gate(&w.thread);
        // The worker left the job and starts none while the gate is held.
        EXPECT_EQ(w.renderer.startedPages().size(), 1u);
        w.renderer.setHold(false);
    }
    w.waitIdle();
    w.waitResults(2);
    EXPECT_EQ(w.renderer.startedPages(), (std::vector<int>{7, 7, 8})) << "the cancelled job ran again first";
    for (const auto& r : w.results)
        EXPECT_TRUE(r.complete) << "page " << r.job.page;
    EXPECT_EQ(w.thread.cancelCount(), 1);
    ASSERT_TRUE(w.thread.tryGate()) << "idle: the gate is free";
    w.thread.releaseGate();
}

TEST(PageDrawThread, AWaitForTheGateLastsOneJobAndCancelsNothing)
{
    Worker w;
    w.renderer.setHold(true);
    w.thread.setJobs({job(7), job(8)}, 1);
    w.renderer.waitStarted(1);
    std::vector<int> startedWhenHeld;
    std::thread waiter([&] {
        w.thread.waitGate();
        startedWhenHeld = w.renderer.startedPages();
        w.thread.releaseGate();
    });
    while (!w.thread.gateAwaited())
        std::this_thread::yield();
    w.renderer.setHold(false);
    waiter.join();
    EXPECT_EQ(startedWhenHeld, (std::vector<int>{7})) << "the worker started no other job while the gate was awaited";
    w.waitResults(2);
    for (const auto& r : w.results)
        EXPECT_TRUE(r.complete) << "page " << r.job.page;
    EXPECT_EQ(w.thread.cancelCount(), 0);
}

TEST(PageDrawThread, ClearingForAClosingDocumentDropsEverything)
{
    Worker w;
    w.renderer.setHold(true);
    w.thread.setJobs({job(1), job(2)}, 1);
    w.renderer.waitStarted(1);
    w.thread.clear();
    w.renderer.setHold(false);
    w.waitIdle();
    EXPECT_TRUE(w.thread.takeResults().empty());
    EXPECT_EQ(w.renderer.startedPages(), (std::vector<int>{1}));
}
