// The page view's render worker: one std::thread that draws rectangles of
// pages (jobs) one at a time, so a heavy page never holds up the window. It
// makes no Qt call: results wait in a mutex-guarded queue and a wake callback
// (the view posts an event) tells the GUI thread to take them.
//
// The document gate: a document belongs to the GUI thread, which lends its
// library record to the worker for one job at a time. The worker holds the
// gate for the whole job; every GUI-thread use of the libraries takes it
// through a GateGuard, which first cancels the running job. Idle duties take it
// only when it is free (tryGate) and never cancel.
//
// A job carries the generation (zoom and document) it was made for; a new
// generation drops the queued jobs of older ones and cancels the running one.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A rectangle of a page in device pixels at the job's scale (pixels per point).
struct PageDrawJob {
    uint64_t generation = 0;
    int page = -1;
    double scale = 1.0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // The whole page in device pixels at the scale (0: unknown, the job's
    // own extent), so a job drawing part of a tile knows the tile's size.
    int pageWidth = 0;
    int pageHeight = 0;
};

struct PageDrawResult {
    PageDrawJob job;
    // width x height x 4 bytes (B G R A as a Qt ARGB32 image holds them),
    // white where nothing was drawn.
    std::vector<uint8_t> pixels;
    // The job ran to its end (a cancelled job delivers what it drew).
    bool complete = false;
    int status = 0;
    // The failure's message when status is not 0; the kind of a shading drawn
    // in grey (the renderer names it once per document), else empty.
    std::string message;
    std::string warning;
};

// What draws a job: on the worker, under the gate. Polls cancelled() between
// objects and returns the library's result.
class PageJobRenderer
{
public:
    virtual ~PageJobRenderer() = default;
    // Once on the worker before the first job, and once after the last.
    virtual void workerStarted() {}
    virtual void workerStopping() {}
    virtual int render(const PageDrawJob& job, uint8_t* pixels, const std::function<bool()>& cancelled) = 0;
    // After render, on the worker: the failure's message and any warning.
    virtual void takeNotes(PageDrawResult*) {}
};

class PageDrawThread
{
public:
    // wake is called on the worker after a result is queued (it must only post).
    PageDrawThread(PageJobRenderer* renderer, std::function<void()> wake);
    ~PageDrawThread();
    PageDrawThread(const PageDrawThread&) = delete;
    PageDrawThread& operator=(const PageDrawThread&) = delete;

    // The queue in the order given (the caller sorts by priority); jobs of an
    // older generation than `generation` are dropped and a running one of
    // them cancelled. A running job that is not among the new ones (same
    // page, rectangle and generation) is cancelled: it left the window.
    void setJobs(std::vector<PageDrawJob> jobs, uint64_t generation);
    // Cancels the running job and empties the queue (the document is going).
    void clear();
    // Results queued since the last call.
    std::vector<PageDrawResult> takeResults();
    // True while a job runs or waits.
    bool busy() const;
    // The job being drawn now (false when none).
    bool runningJob(PageDrawJob* job) const;
    // The key filter's cancel (Escape, an arrow): the running job stops.
    void cancelRunning() { m_cancelRunning.store(true); }

    // The GUI thread's hold on the document: cancels the running job, waits
    // for the worker to leave it and keeps the worker out until released.
    class GateGuard
    {
    public:
        explicit GateGuard(PageDrawThread* thread);
        ~GateGuard();
        GateGuard(const GateGuard&) = delete;
        GateGuard& operator=(const GateGuard&) = delete;

    private:
        PageDrawThread* m_thread;
    };
    // GateGuard's two halves, for a hold that outlives a scope.
    void lockGate();
    void unlockGate();
    // The gate once the running job ends, without cancelling it (release
    // with releaseGate). The worker starts no other job meanwhile, so the
    // wait is for that one job at most.
    void waitGate();
    // For idle duties: the gate when no job runs (true; call releaseGate),
    // else false at once without cancelling.
    bool tryGate();
    void releaseGate();
    // How often a job was cancelled (tests and the bench read it).
    int cancelCount() const { return m_cancels.load(); }
    // Whether a thread waits in waitGate (tests read it).
    bool gateAwaited() const { return m_gateAwaited.load() != 0; }

private:
    void run();
    bool jobWanted(const PageDrawJob& running, const std::vector<PageDrawJob>& jobs, uint64_t generation) const;

    PageJobRenderer* m_renderer;
    std::function<void()> m_wake;
    // The gate, the named lock "m_pageDrawThread".
    std::mutex m_gate;
    std::atomic<int> m_gateWanted{0};
    // Waiting for the gate without cancelling (waitGate).
    std::atomic<int> m_gateAwaited{0};
    std::atomic<bool> m_cancelRunning{false};
    std::atomic<int> m_cancels{0};

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_wakeWorker;
    std::deque<PageDrawJob> m_queue;
    uint64_t m_generation = 0;
    bool m_running = false;
    PageDrawJob m_current;
    bool m_stopping = false;
    std::vector<PageDrawResult> m_results;
    // A warning of a result not delivered (cancelled by the gate, or of an
    // old generation): the renderer gives it once, so the next result
    // delivered carries it.
    std::string m_heldWarning;
    std::thread m_thread;
};
