/*
 * Polls for Escape by running pending events for a few milliseconds under an application-wide
 * event filter. pollEscape raises a depth count around that run; while it is above zero, the
 * filter stores clones of input events and notes the widgets that wanted painting. pollEscapeEnd,
 * called by the operation or by the idle timer, drops the filter and then replays what it stored.
 * Only the atomic flag is shared with other threads; the filter is touched on the GUI thread
 * alone.
 */
#include "platform/qt/eventpoll.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr int kPollMs = 5;
// Without a poll for this long the operation is taken as ended.
constexpr int kIdleReleaseMs = 200;

std::atomic<bool> escapeSeen {false};

bool isHeldInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

class EscapeFilter : public QObject
{
public:
    EscapeFilter()
    {
        idle_.setSingleShot(true);
        idle_.setInterval(kIdleReleaseMs);
        // The timer can also fire inside a poll's own processEvents; the depth test ignores that,
        // and the poll restarts the timer when it returns. Polls at 0 and 150 ms thus put the
        // release near 350 ms.
        QObject::connect(&idle_, &QTimer::timeout, this, [this] {
            if (depth_ == 0)
                pollEscapeEnd();
        });
    }

    int depth_ = 0;
    QTimer idle_;

    void release()
    {
        // Swapped into locals first, so the members are already empty while events are posted. A
        // receiver deleted meanwhile reads as null and its event is freed with the vector.
        std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held;
        held.swap(held_);
        std::vector<QPointer<QWidget>> paints;
        paints.swap(paints_);
        for (auto& h : held)
            if (h.first)
                QCoreApplication::postEvent(h.first.data(), h.second.release());
        for (auto& w : paints)
            if (w)
                w->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        QEvent::Type type = event->type();
        // Noted before the depth test, so a press also counts between polls, as a worker's
        // operation needs after pollEscapeArm.
        if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
            escapeSeen.store(true);
        if (depth_ == 0)
            return false;
        if (isHeldInput(type)) {
            // The event belongs to its sender and ends with the delivery, so a clone is kept.
            held_.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
            return true;
        }
        if (type == QEvent::UpdateRequest || type == QEvent::Paint) {
            if (watched->isWidgetType())
                paints_.emplace_back(static_cast<QWidget*>(watched));
            else if (type == QEvent::UpdateRequest)
                held_.emplace_back(watched, std::unique_ptr<QEvent>(event->clone()));
            return true;
        }
        return false;
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> held_;
    std::vector<QPointer<QWidget>> paints_;
};

QPointer<EscapeFilter> filter;

bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

EscapeFilter* installFilter()
{
    if (!filter) {
        // A child of the application, gone with it.
        filter = new EscapeFilter();
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
    return filter;
}

} // namespace

bool pollEscape()
{
    if (!onGuiThread())
        return escapeSeen.load();
    EscapeFilter* f = installFilter();
    // While the depth is above zero a nested pollEscapeEnd returns early, which keeps f alive
    // through processEvents.
    f->depth_++;
    // Pending events only: processEvents returns when none are left or the
    // 5 ms are up.
    QCoreApplication::processEvents(QEventLoop::AllEvents, kPollMs);
    f->depth_--;
    if (f->depth_ == 0)
        f->idle_.start();
    return escapeSeen.load();
}

void pollEscapeArm()
{
    if (!onGuiThread())
        return;
    installFilter();
    escapeSeen.store(false);
}

void pollEscapeEnd()
{
    escapeSeen.store(false);
    if (!onGuiThread() || !filter)
        return;
    if (filter->depth_ > 0)
        return; // a nested operation ends; the outer one still polls
    filter->idle_.stop();
    EscapeFilter* f = filter.data();
    // The filter goes before the replay, so a replayed Escape can't set the flag again.
    QCoreApplication::instance()->removeEventFilter(f);
    filter.clear();
    f->release();
    // Deferred, because this call may come from the filter's own timer.
    f->deleteLater();
}
