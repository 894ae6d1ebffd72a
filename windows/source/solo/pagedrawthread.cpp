/*
 * Feeds page rectangles to a renderer on one worker thread and hands the pixels back. setJobs
 * replaces the queue; run takes its head, draws it with the gate held but m_mutex free, and files
 * the result for takeResults before it calls the wake callback. Two locks share the work: m_gate
 * covers a whole job, m_mutex the queue and flags for short moments. Where both are needed the
 * gate is taken first, so code here must not wait for the gate while it holds m_mutex.
 */
#include "windows/source/solo/pagedrawthread.h"

#include <algorithm>

namespace {
// The generation is left out, so callers that depend on it compare it themselves.
bool sameRect(const PageDrawJob& a, const PageDrawJob& b)
{
    return a.page == b.page && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height
        && a.scale == b.scale;
}
} // namespace

PageDrawThread::PageDrawThread(PageJobRenderer* renderer, std::function<void()> wake)
    : m_renderer(renderer)
    , m_wake(std::move(wake))
{
    // Started in the body, when the queue, flags and locks that run uses are all constructed.
    m_thread = std::thread([this] { run(); });
}

PageDrawThread::~PageDrawThread()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_queue.clear();
    }
    // Set after m_stopping. The worker resets this flag when it starts a job, but in a locked
    // section that tests m_stopping first, so this cancel cannot be wiped by a job that starts
    // later.
    m_cancelRunning.store(true);
    m_wakeWorker.notify_all();
    m_thread.join();
}

bool PageDrawThread::jobWanted(
    const PageDrawJob& running, const std::vector<PageDrawJob>& jobs, uint64_t generation) const
{
    if (running.generation != generation)
        return false;
    return std::any_of(jobs.begin(), jobs.end(), [&](const PageDrawJob& j) { return sameRect(j, running); });
}

void PageDrawThread::setJobs(std::vector<PageDrawJob> jobs, uint64_t generation)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_generation = generation;
        m_queue.clear();
        for (const PageDrawJob& j : jobs) {
            if (j.generation != generation || j.width <= 0 || j.height <= 0)
                continue;
            // The running job is being drawn already.
            if (m_running && sameRect(j, m_current) && m_current.generation == generation)
                continue;
            m_queue.push_back(j);
        }
        // Done under the lock so that the flag hits the job in m_current. Outside it the worker
        // could finish that job and start a wanted one, which would be stopped in its place.
        if (m_running && !jobWanted(m_current, jobs, generation))
            m_cancelRunning.store(true);
    }
    m_wakeWorker.notify_all();
}

void PageDrawThread::clear()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.clear();
        // The running job now has an old generation, so run discards its pixels instead of
        // delivering them.
        m_generation++;
        if (m_running)
            m_cancelRunning.store(true);
    }
    m_wakeWorker.notify_all();
}

std::vector<PageDrawResult> PageDrawThread::takeResults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<PageDrawResult> out;
    out.swap(m_results);
    return out;
}

bool PageDrawThread::busy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running || !m_queue.empty();
}

bool PageDrawThread::runningJob(PageDrawJob* job) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_running && job)
        *job = m_current;
    return m_running;
}

PageDrawThread::GateGuard::GateGuard(PageDrawThread* thread)
    : m_thread(thread)
{
    if (m_thread)
        m_thread->lockGate();
}

PageDrawThread::GateGuard::~GateGuard()
{
    if (m_thread)
        m_thread->unlockGate();
}

void PageDrawThread::lockGate()
{
    // Wanting the gate cancels the running job; the worker starts no other
    // while it is wanted.
    m_gateWanted.fetch_add(1);
    m_gate.lock();
}

void PageDrawThread::unlockGate()
{
    m_gate.unlock();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Lowered under m_mutex because the worker's wait tests it. Otherwise the worker could see
        // the gate still wanted and fall asleep just after the notify.
        m_gateWanted.fetch_sub(1);
    }
    m_wakeWorker.notify_all();
}

void PageDrawThread::waitGate()
{
    m_gateAwaited.fetch_add(1);
    m_gate.lock();
    // Held now: the worker cannot start a job until it is released, and
    // releaseGate wakes it.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gateAwaited.fetch_sub(1);
}

bool PageDrawThread::tryGate()
{
    return m_gate.try_lock();
}

void PageDrawThread::releaseGate()
{
    m_gate.unlock();
    m_wakeWorker.notify_all();
}

void PageDrawThread::run()
{
    m_renderer->workerStarted();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wakeWorker.wait(lock, [this] {
                return m_stopping || (!m_queue.empty() && m_gateWanted.load() == 0 && m_gateAwaited.load() == 0);
            });
            if (m_stopping)
                break;
        }
        std::unique_lock<std::mutex> gate(m_gate);
        PageDrawJob job;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stopping)
                break;
            // The queue may have changed while the gate was held elsewhere.
            if (m_queue.empty() || m_gateWanted.load() != 0 || m_gateAwaited.load() != 0)
                continue;
            job = m_queue.front();
            m_queue.pop_front();
            m_running = true;
            m_current = job;
            // A cancel left over from an earlier job must not stop this one.
            m_cancelRunning.store(false);
        }
        PageDrawResult result;
        result.job = job;
        // Four bytes a pixel, all 0xFF for opaque white: a job of 100 x 50 gets 20000 bytes.
        result.pixels.assign(size_t(job.width) * size_t(job.height) * 4, 0xFF);
        auto cancelled = [this] { return m_cancelRunning.load() || m_gateWanted.load() != 0; };
        result.status = m_renderer->render(job, result.pixels.data(), cancelled);
        m_renderer->takeNotes(&result);
        bool wasCancelled = cancelled();
        // Stopped only because the GUI thread wanted the document: the job
        // is still wanted and goes back to the head of the queue.
        bool byGate = wasCancelled && !m_cancelRunning.load();
        gate.unlock();
        result.complete = !wasCancelled;
        if (wasCancelled)
            m_cancels.fetch_add(1);
        bool deliver;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_running = false;
            bool current = job.generation == m_generation && !m_stopping;
            // setJobs skips a wanted job that is running, so this does not queue it twice. For an
            // unwanted one setJobs sets m_cancelRunning, which makes byGate false.
            if (current && byGate)
                m_queue.push_front(job);
            // A job stopped through m_cancelRunning is still delivered, with complete false, while
            // its generation is the current one.
            deliver = current && !byGate;
            if (!deliver && !result.warning.empty())
                m_heldWarning = std::move(result.warning);
            if (deliver && result.warning.empty())
                result.warning.swap(m_heldWarning);
            if (deliver)
                m_results.push_back(std::move(result));
        }
        // Neither lock is held here, so a GUI thread that wakes at once does not have to wait for
        // the worker.
        if (deliver && m_wake)
            m_wake();
    }
    m_renderer->workerStopping();
}
