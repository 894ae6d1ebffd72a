// The page view's progress reporter: status texts, percentages to the open
// progress windows, and cancelling by a window or by Escape, with the input
// held back meanwhile delivered once afterwards.
#include "global/core/global.h"
#include "global/files/olkprogress.h"
#include "platform/qt/eventpoll.h"
#include "windows/source/common/viewprogress.h"
#include "windows/source/quarn/ocrprogdialog.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/tembrasoloview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Shared by the handler and the test bodies. It outlives a single test, so ProgressStatusCapture
// empties it before use.
std::vector<std::string> progressStatusTexts;

void recordProgressStatus(const std::string& text)
{
    progressStatusTexts.push_back(text);
}

// Routes the status texts to progressStatusTexts for one scope. The tests declare it before the
// view, so the view is destroyed while the handler is still installed.
struct ProgressStatusCapture {
    ProgressStatusCapture()
    {
        progressStatusTexts.clear();
        viewSetStatusTextHandler(recordProgressStatus);
    }
    ~ProgressStatusCapture()
    {
        // Takes the handler off again, so that texts sent by later tests are not recorded here.
        viewSetStatusTextHandler(nullptr);
    }
};

// Counts the key presses and clicks a widget receives.
class ProgressInputCounter : public QWidget
{
public:
    int escapes = 0, clicks = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // Other keys are taken in without being counted, since the base class is not called.
        if (event->key() == Qt::Key_Escape)
            escapes++;
    }
    void mousePressEvent(QMouseEvent*) override
    {
        clicks++;
    }
};

} // namespace

TEST(ViewProgress, EachGetProgressStartsFresh)
{
    // Tests can run alone or in any order, so each one makes the global state only when it is not
    // there yet.
    if (!olkGlobalGet())
        olkGlobalInit();
    ProgressStatusCapture capture;
    CTembraSoloView view;
    OLKProgress* progress = view.GetProgress();
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(olkProgressGetRange(progress), 100);
    EXPECT_EQ(progress->userData, &view);
    // Sets the position, the cancel flag and the last message, the three things the second
    // GetProgress has to clear on the same object.
    olkProgressSetPosition(progress, 40);
    olkProgressCancel(progress);
    olkProgressMessage(progress, 1, "Rendering %d", 3);
    EXPECT_EQ(view.GetProgress(), progress);
    EXPECT_EQ(olkProgressGetPosition(progress), 0);
    EXPECT_EQ(progress->cancelled, 0);
    EXPECT_EQ(progress->lastMessage[0], 0);
    ASSERT_FALSE(progressStatusTexts.empty());
    // Only the reporter's own copy of the message was cleared; the text already handed to the
    // handler stays.
    EXPECT_EQ(progressStatusTexts.back(), "Rendering 3");
}

TEST(ViewProgress, OpenWindowsTakePercentagesAndCancel)
{
    if (!olkGlobalGet())
        olkGlobalInit();
    ProgressStatusCapture capture;
    CTembraSoloView view;
    CProgressDialog dialog;
    COCRProgDialog ocr;
    view.SetProgressDialog(&dialog);
    view.SetOCRProgressDialog(&ocr);
    OLKProgress* progress = view.GetProgress();
    // 30 out of a total of 100, so both windows have to show 30.
    olkProgressSetPercent(progress, 30, 100);
    EXPECT_EQ(dialog.percentage(), 30);
    EXPECT_EQ(ocr.percentage(), 30);
    EXPECT_EQ(olkProgressCheckCancel(progress), 0);
    // The casts give both list elements one type, which the braced list needs. Each window has to
    // be able to cancel on its own.
    for (CProgressDialog* cancelled : {static_cast<CProgressDialog*>(&dialog), static_cast<CProgressDialog*>(&ocr)}) {
        // A new start clears the cancel of the round before, which would otherwise satisfy the
        // check for the second window.
        progress = view.GetProgress();
        cancelled->setCancelled(true);
        EXPECT_EQ(olkProgressCheckCancel(progress), 1);
        cancelled->setCancelled(false);
    }
    // A window no longer open is left alone.
    view.SetProgressDialog(nullptr);
    // The dialogs are declared after the view and destroyed before it, so the view must not keep
    // their addresses.
    view.SetOCRProgressDialog(nullptr);
    olkProgressSetPercent(view.GetProgress(), 80, 100);
    EXPECT_EQ(dialog.percentage(), 30);
}

TEST(ViewProgress, EscapeCancelsAndStillReachesTheWidget)
{
    if (!olkGlobalGet())
        olkGlobalInit();
    ProgressStatusCapture capture;
    CTembraSoloView view;
    ProgressInputCounter target;
    target.resize(40, 40);
    target.show();
    // Posted, not sent: the key waits in the queue until something processes events. The queue
    // takes ownership of the event, hence the new.
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    OLKProgress* progress = view.GetProgress();
    int rounds = 0, cancelled = 0;
    // The count goes up after the round that cancels, too: an Escape seen by the first check
    // leaves 1, by the second 2. The limit of 50 only ends a failing run.
    for (; rounds < 50 && !cancelled; rounds++) {
        if (rounds == 0) {
            // A click made while the work runs waits for its end.
            QPointF at(5, 5);
            QCoreApplication::postEvent(&target, new QMouseEvent(QEvent::MouseButtonPress, at, target.mapToGlobal(at),
                                                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        }
        cancelled = olkProgressCheckCancel(progress);
    }
    EXPECT_EQ(cancelled, 1);
    EXPECT_LE(rounds, 2) << "the waiting Escape is seen at once";
    // The key has cancelled the work, yet neither it nor the click may reach the widget before
    // pollEscapeEnd.
    EXPECT_EQ(target.escapes, 0);
    EXPECT_EQ(target.clicks, 0);
    ASSERT_FALSE(progressStatusTexts.empty());
    EXPECT_EQ(progressStatusTexts.back(), "Operation cancelled");
    pollEscapeEnd();
    // The held input arrives through the event loop, which the waiting macro keeps running.
    QTRY_COMPARE_WITH_TIMEOUT(target.escapes, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(target.clicks, 1, 10000);
    // One more round of events would bring out a second delivery of either input.
    QCoreApplication::processEvents();
    EXPECT_EQ(target.clicks, 1);
    EXPECT_EQ(target.escapes, 1);
    // The next operation starts without the old Escape.
    EXPECT_EQ(olkProgressCheckCancel(view.GetProgress()), 0);
    // The check above may have polled again, so polling is ended once more before the next test.
    pollEscapeEnd();
}

TEST(ViewProgress, AWorkerReadsTheEscapeTheGuiThreadSaw)
{
    ProgressInputCounter target;
    pollEscapeArm();
    // The join comes before the return, so the worker has finished writing to seen when it is
    // read, and the captured reference cannot outlive the variable.
    auto fromWorker = [] {
        bool seen = false;
        std::thread worker([&seen] { seen = pollEscape(); });
        worker.join();
        return seen;
    };
    EXPECT_FALSE(fromWorker());
    // Outside a poll the key goes on to its widget as usual.
    QTest::keyClick(&target, Qt::Key_Escape);
    EXPECT_EQ(target.escapes, 1);
    // The key was handled on this thread, and the worker still learns of it.
    EXPECT_TRUE(fromWorker());
    pollEscapeEnd();
    // Ending the poll also forgets the Escape that was noted.
    EXPECT_FALSE(fromWorker());
    // Not armed: an Escape is not noted.
    QTest::keyClick(&target, Qt::Key_Escape);
    EXPECT_FALSE(fromWorker());
}
