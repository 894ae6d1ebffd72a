// The task dialog driven as a person would: shown modally on the offscreen
// platform, clicked with QTest from the event loop once it is shown.
#include "platform/qt/taskdialog.h"

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The answers of the common buttons, with the values Windows gives IDOK, IDCANCEL, IDRETRY, IDYES,
// IDNO and IDCLOSE.
constexpr int kOk = 1, kCancel = 2, kRetry = 4, kYes = 6, kNo = 7, kClose = 8;

// One notification as it arrived. What number means depends on the code: a button id for a click,
// 0 or 1 for a check box or the details, milliseconds for the timer. The text is copied and so
// stays valid after the callback; the dialog pointer may dangle once the dialog is gone and is
// good for comparing only.
struct Note {
    int code;
    long number;
    std::string text;
    QWidget* dialog;
};

// Records every notification; runs `act` from the event loop once the dialog
// is shown and answers BUTTON_CLICKED with `keepOpen`.
struct Driver {
    std::vector<Note> notes;
    std::function<void(QWidget*)> act;
    // Left unset, it lets the clicked button close the dialog.
    std::function<long(int button)> keepOpen;

    // A static function, because the config takes a plain function pointer; the Driver itself
    // comes back through data, where runDialog put it.
    static long callback(QWidget* dialog, int code, long number, const char* text, void* data)
    {
        auto* self = static_cast<Driver*>(data);
        self->notes.push_back({ code, number, text ? text : "", dialog });
        // A zero timer puts act off until this callback has returned and the dialog's own event
        // loop runs, so clicks reach a shown dialog. With the dialog as context object, Qt drops
        // the call if the dialog is destroyed first.
        if (code == TDN_CREATED && self->act)
            QTimer::singleShot(0, dialog, [self, dialog] { self->act(dialog); });
        // A non-zero answer keeps the dialog open, and zero lets the button close it.
        if (code == TDN_BUTTON_CLICKED && self->keepOpen)
            return self->keepOpen(int(number));
        return 0;
    }
    // Returns copies in order of arrival, so tests can index them even while further notifications
    // are being recorded.
    std::vector<Note> notesOf(int code) const
    {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.code == code)
                out.push_back(n);
        return out;
    }
};

// The ids start at -1, which no test expects as an answer, so an output the dialog failed to write
// shows up in the checks.
struct Outcome {
    int result = -1;
    int button = -1;
    int radio = -1;
    bool verification = false;
};

// Takes the config by value, so setting the callback leaves the caller's copy untouched and tests
// can change a flag and run it again. The driver is held by pointer and has to live until this
// returns.
Outcome runDialog(TaskDialogConfig config, Driver& driver)
{
    config.callback = &Driver::callback;
    config.callbackData = &driver;
    // A dialog the test forgot to close fails the test instead of hanging it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        // The guard fires inside the dialog's modal loop. Calling done(0) ends that loop, so
        // taskDialogIndirect returns and the test goes on to fail.
        if (auto* dialog = qobject_cast<QDialog*>(taskDialogActive())) {
            ADD_FAILURE() << "the dialog was left open";
            dialog->done(0);
        }
    });
    guard.start(3000);
    Outcome out;
    // Blocks until the dialog closes. The driver's act runs inside this call, so whatever its
    // lambda captures by reference is still alive.
    out.result = taskDialogIndirect(config, &out.button, &out.radio, &out.verification);
    return out;
}

// Near the left edge: check boxes and radio buttons take clicks only on their
// indicator and text, not across their whole width.
void press(QAbstractButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// The radio argument tells the lookup whether the id means a radio button or a push button. A
// failed ASSERT leaves this helper only, not the lambda that called it, so the lambda goes on with
// its next step.
void click(QWidget* dialog, int id, bool radio = false)
{
    QAbstractButton* button = taskDialogButton(dialog, id, radio);
    ASSERT_NE(button, nullptr) << "no button " << id;
    press(button);
}

// Finds a child by object name and type; a child of another type gives null just as a missing one
// does. The object names used in these tests are therefore part of what the dialog has to keep.
template <class T> T* part(QWidget* dialog, const char* name)
{
    return dialog->findChild<T*>(QLatin1String(name));
}

// The smallest usable config: texts and an OK button. Tests change just what they are about.
TaskDialogConfig basic()
{
    TaskDialogConfig config;
    config.windowTitle = "Quarn";
    config.mainInstruction = "Main instruction";
    config.content = "Content";
    config.commonButtons = TDCBF_OK_BUTTON;
    return config;
}

// Receives what the desktop would be asked to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> opened;
public slots:
    // QDesktopServices calls this by its name, given as a string, so renaming the slot or changing
    // its parameter would break the catcher without a compile error.
    void open(const QUrl& url) { opened.push_back(url); }
};

} // namespace

TEST(TaskDialog, CommandLinksCarryNoteLineAndDefaultButtonAnswersReturn)
{
    TaskDialogConfig config = basic();
    config.commonButtons = 0;
    config.flags = TDF_USE_COMMAND_LINKS;
    // The text up to the first line break becomes the link's label and the rest its note. Further
    // breaks inside the note turn into Unicode line separators, so "Ignore the problems.\nAnd
    // save." stays one description shown on two lines.
    config.buttons = { { 1, "&Save anyway\nIgnore the problems.\nAnd save." }, { 10, "Drag && Drop" } };
    config.defaultButton = 10;
    Driver driver;
    driver.act = [](QWidget* dialog) {
        auto* first = qobject_cast<QCommandLinkButton*>(taskDialogButton(dialog, 1));
        auto* second = qobject_cast<QCommandLinkButton*>(taskDialogButton(dialog, 10));
        ASSERT_TRUE(first && second) << "custom buttons are command links";
        EXPECT_EQ(first->text(), "&Save anyway");
        EXPECT_EQ(first->description(), QString("Ignore the problems.") + QChar::LineSeparator + "And save.");
        // The doubled ampersand stays in the button's text, where Qt shows it as a single "&"
        // instead of marking a shortcut.
        EXPECT_EQ(second->text(), "Drag && Drop");
        EXPECT_TRUE(second->description().isEmpty());
        EXPECT_TRUE(second->isDefault());
        EXPECT_FALSE(first->isDefault());
        // The key goes to the dialog, not to a button, so it is the default button that has to
        // answer: id 10, as checked below.
        QTest::keyClick(dialog, Qt::Key_Return);
    };
    Outcome out = runDialog(config, driver);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.button, 10);

    // Without the flag the same buttons are push buttons showing their text.
    config.flags = 0;
    Driver plain;
    plain.act = [](QWidget* dialog) {
        QAbstractButton* button = taskDialogButton(dialog, 1);
        ASSERT_NE(button, nullptr);
        // QCommandLinkButton derives from QPushButton, so the cast to QPushButton alone would
        // succeed for a command link as well; this check rules that out.
        EXPECT_EQ(qobject_cast<QCommandLinkButton*>(button), nullptr);
        EXPECT_NE(qobject_cast<QPushButton*>(button), nullptr);
        click(dialog, 1);
    };
    EXPECT_EQ(runDialog(config, plain).button, 1);
}

TEST(TaskDialog, CommonButtonsAnswerTheirIds)
{
    struct Case {
        unsigned flag;
        int id;
    };
    const Case cases[] = { { TDCBF_OK_BUTTON, kOk }, { TDCBF_YES_BUTTON, kYes }, { TDCBF_NO_BUTTON, kNo },
        { TDCBF_CANCEL_BUTTON, kCancel }, { TDCBF_RETRY_BUTTON, kRetry }, { TDCBF_CLOSE_BUTTON, kClose } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        TaskDialogConfig config = basic();
        // The six buttons are present in each round, so a click has to be told apart by id, not by
        // being the sole button.
        config.commonButtons = TDCBF_OK_BUTTON | TDCBF_YES_BUTTON | TDCBF_NO_BUTTON | TDCBF_CANCEL_BUTTON
            | TDCBF_RETRY_BUTTON | TDCBF_CLOSE_BUTTON;
        Driver driver;
        const int id = c.id;
        driver.act = [id](QWidget* dialog) { click(dialog, id); };
        Outcome out = runDialog(config, driver);
        EXPECT_EQ(out.button, c.id);
        // One click gives exactly one notification, carrying the same id that the call returns.
        ASSERT_EQ(driver.notesOf(TDN_BUTTON_CLICKED).size(), 1u);
        EXPECT_EQ(driver.notesOf(TDN_BUTTON_CLICKED)[0].number, c.id);
    }
}

// One click turns the starting state round, and both the notification and the returned value
// report the new state. Starting checked, for example, the click sends 0 and the call returns
// false.
TEST(TaskDialog, VerificationStartsAsFlaggedAndReportsClicks)
{
    for (bool initially : { false, true }) {
        SCOPED_TRACE(initially);
        TaskDialogConfig config = basic();
        config.verificationText = "Don't tell me again";
        config.flags = initially ? unsigned(TDF_VERIFICATION_FLAG_CHECKED) : 0u;
        Driver driver;
        driver.act = [initially](QWidget* dialog) {
            auto* box = part<QCheckBox>(dialog, "taskDialogVerification");
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), "Don't tell me again");
            // Checked before the click, since it is the flag that sets the starting state.
            EXPECT_EQ(box->isChecked(), initially);
            press(box);
            click(dialog, kOk);
        };
        Outcome out = runDialog(config, driver);
        EXPECT_EQ(out.verification, !initially);
        const std::vector<Note> clicks = driver.notesOf(TDN_VERIFICATION_CLICKED);
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].number, initially ? 0 : 1);
    }

    // No text, no box, and the answer is unchecked.
    Driver none;
    none.act = [](QWidget* dialog) {
        EXPECT_EQ(part<QCheckBox>(dialog, "taskDialogVerification"), nullptr);
        click(dialog, kOk);
    };
    TaskDialogConfig config = basic();
    // The flag asks for a checked box, but without a text there is no box to check, so the
    // returned value has to be false.
    config.flags = TDF_VERIFICATION_FLAG_CHECKED;
    EXPECT_FALSE(runDialog(config, none).verification);
}

TEST(TaskDialog, DetailsExpandAndCollapseWhereTheFlagPutsThem)
{
    for (bool inFooter : { false, true }) {
        SCOPED_TRACE(inFooter);
        TaskDialogConfig config = basic();
        config.expandedInformation = "The details";
        config.collapsedControlText = "See details";
        config.expandedControlText = "Hide details";
        config.footer = "Footer";
        config.footerIcon = TD_INFORMATION_ICON;
        // Without the flag the details open between the content and the footer; with it they open
        // below the footer.
        config.flags = inFooter ? unsigned(TDF_EXPAND_FOOTER_AREA) : 0u;
        Driver driver;
        driver.act = [inFooter](QWidget* dialog) {
            auto* toggle = part<QToolButton>(dialog, "taskDialogExpando");
            auto* details = part<QLabel>(dialog, "taskDialogDetails");
            auto* footer = part<QLabel>(dialog, "taskDialogFooter");
            auto* content = part<QLabel>(dialog, "taskDialogContent");
            ASSERT_TRUE(toggle && details && footer && content);
            EXPECT_EQ(toggle->text(), "See details");
            // The label exists from the start and is merely hidden, so the same pointer serves
            // before and after the toggle.
            EXPECT_FALSE(details->isVisible());
            QTest::mouseClick(toggle, Qt::LeftButton);
            EXPECT_EQ(toggle->text(), "Hide details");
            EXPECT_TRUE(details->isVisible());
            // The labels may sit in different parent widgets, so their positions are converted to
            // the dialog's coordinates before being compared.
            const int y = details->mapTo(dialog, QPoint()).y();
            if (inFooter)
                EXPECT_GT(y, footer->mapTo(dialog, QPoint()).y()) << "details below the footer";
            else {
                EXPECT_GT(y, content->mapTo(dialog, QPoint()).y()) << "details below the content";
                EXPECT_LT(y, footer->mapTo(dialog, QPoint()).y()) << "details above the footer";
            }
            QTest::mouseClick(toggle, Qt::LeftButton);
            EXPECT_EQ(toggle->text(), "See details");
            EXPECT_FALSE(details->isVisible());
            click(dialog, kOk);
        };
        runDialog(config, driver);
        const std::vector<Note> toggles = driver.notesOf(TDN_EXPANDO_BUTTON_CLICKED);
        ASSERT_EQ(toggles.size(), 2u);
        // The number is the state after the click: 1 for expanded, then 0 for collapsed.
        EXPECT_EQ(toggles[0].number, 1);
        EXPECT_EQ(toggles[1].number, 0);
    }
}

TEST(TaskDialog, LinkClickNotifiesItsTargetAndOpensNothing)
{
    // Registered for the schemes in the test, the catcher receives what would otherwise open a
    // real program. An empty list at the end then proves that the dialog itself opened nothing.
    UrlCatcher catcher;
    for (const char* scheme : { "file", "http", "https" })
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");

    TaskDialogConfig config = basic();
    config.flags = TDF_ENABLE_HYPERLINKS;
    // Mixes two anchors, one with a capital tag and single quotes, with a bare "<", "&" and
    // quotation marks that are plain text. The anchors have to become links while the rest appears
    // as typed.
    config.content = "<a href=\"file:///etc/passwd\">Open it</a> if 1 < 2 & \"3\"\n<A HREF='http://x.test/?a=1&b=2'>web</A>";
    Driver driver;
    driver.act = [](QWidget* dialog) {
        auto* content = part<QLabel>(dialog, "taskDialogContent");
        ASSERT_NE(content, nullptr);
        // Renders the label's HTML back to plain text, so the check compares what a reader sees
        // and not how the characters were escaped.
        QTextDocument shown;
        shown.setHtml(content->text());
        EXPECT_EQ(shown.toPlainText(), QString("Open it if 1 < 2 & \"3\"\nweb"));
        // The first link starts the text.
        const QPoint onLink = content->contentsRect().topLeft() + QPoint(6, content->fontMetrics().height() / 2);
        QTest::mouseClick(content, Qt::LeftButton, {}, onLink);
        EXPECT_EQ(taskDialogActive(), dialog) << "a link does not close the dialog";
        click(dialog, kOk);
    };
    Outcome out = runDialog(config, driver);
    EXPECT_EQ(out.button, kOk);
    const std::vector<Note> links = driver.notesOf(TDN_HYPERLINK_CLICKED);
    ASSERT_EQ(links.size(), 1u);
    // The notification's text is the link's target, not the words shown for it.
    EXPECT_EQ(links[0].text, "file:///etc/passwd");
    EXPECT_TRUE(catcher.opened.empty());

    // Without the flag the markup is shown as written.
    config.flags = 0;
    Driver plain;
    // The config is captured by reference to compare the label with the raw content, which
    // runDialog doesn't change as it works on a copy.
    plain.act = [&config](QWidget* dialog) {
        auto* content = part<QLabel>(dialog, "taskDialogContent");
        ASSERT_NE(content, nullptr);
        EXPECT_EQ(content->textFormat(), Qt::PlainText);
        EXPECT_EQ(content->text(), QString::fromStdString(config.content));
        click(dialog, kOk);
    };
    runDialog(config, plain);

    // The handlers are removed while catcher still exists, because QDesktopServices would
    // otherwise keep pointing at a destroyed object.
    for (const char* scheme : { "file", "http", "https" })
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST(TaskDialog, ButtonClickedAnswerKeepsDialogOpen)
{
    TaskDialogConfig config = basic();
    config.buttons = { { 10, "Keep" } };
    Driver driver;
    // Button 10 answers 1 and stays, OK answers 0 and closes. Both clicks are still reported,
    // which gives the count of 2, and the id returned is that of the click that closed the dialog.
    driver.keepOpen = [](int id) { return id == 10 ? 1L : 0L; };
    driver.act = [](QWidget* dialog) {
        click(dialog, 10);
        EXPECT_EQ(taskDialogActive(), dialog);
        EXPECT_TRUE(dialog->isVisible());
        click(dialog, kOk);
    };
    Outcome out = runDialog(config, driver);
    EXPECT_EQ(out.button, kOk);
    EXPECT_EQ(driver.notesOf(TDN_BUTTON_CLICKED).size(), 2u);
}

TEST(TaskDialog, EscapeClosesOnlyWhenCancellable)
{
    struct Case {
        const char* name;
        unsigned flags;
        unsigned common;
        bool closes;
    };
    // Escape works when the flag allows it or when a Cancel button is present; a lone OK button
    // blocks it.
    const Case cases[] = {
        { "OK only", 0, TDCBF_OK_BUTTON, false },
        { "allow cancellation", TDF_ALLOW_DIALOG_CANCELLATION, TDCBF_OK_BUTTON, true },
        { "Cancel button", 0, TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskDialogConfig config = basic();
        config.flags = c.flags;
        config.commonButtons = c.common;
        Driver driver;
        driver.act = [&c](QWidget* dialog) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            // Closing the window has to obey the same rule as Escape. Where Escape has already
            // ended the dialog, this second attempt must not add another notification.
            dialog->close();
            if (!c.closes) {
                EXPECT_EQ(taskDialogActive(), dialog);
                click(dialog, kOk);
            }
        };
        Outcome out = runDialog(config, driver);
        EXPECT_EQ(out.button, c.closes ? kCancel : kOk);
        const std::vector<Note> clicks = driver.notesOf(TDN_BUTTON_CLICKED);
        ASSERT_EQ(clicks.size(), 1u);
        // Leaving by Escape is reported as a click on Cancel, even in the case that has no such
        // button. In the case that can't be cancelled, the two refused attempts leave no trace and
        // just the OK click is recorded.
        EXPECT_EQ(clicks[0].number, c.closes ? kCancel : kOk);
    }
}

TEST(TaskDialog, NotificationsArriveInOrder)
{
    TaskDialogConfig config = basic();
    config.flags = TDF_CALLBACK_TIMER;
    Driver driver;
    QWidget* constructed = nullptr;
    // Captures by reference, as it reads the driver's own notes while the dialog is still running.
    driver.act = [&](QWidget* dialog) {
        ASSERT_FALSE(driver.notes.empty());
        constructed = driver.notes[0].dialog;
        // The timer reports about every 200 ms with the time since the start.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !driver.notesOf(TDN_TIMER).empty(); }, 10000));
        click(dialog, kOk);
    };
    runDialog(config, driver);
    // Constructed, created, at least one timer tick, the OK click and destroyed make five.
    ASSERT_GE(driver.notes.size(), 5u);
    EXPECT_EQ(driver.notes[0].code, TDN_DIALOG_CONSTRUCTED);
    EXPECT_NE(driver.notes[0].dialog, nullptr);
    EXPECT_EQ(driver.notes[1].code, TDN_CREATED);
    EXPECT_EQ(driver.notes[1].dialog, constructed);
    const Note& last = driver.notes.back();
    EXPECT_EQ(last.code, TDN_DESTROYED);
    // The last notification comes without a window, so a client must not expect to use the dialog
    // by then.
    EXPECT_EQ(last.dialog, nullptr);
    // Nothing may come between the click that closes the dialog and the final notification, a late
    // timer tick included.
    EXPECT_EQ(driver.notes[driver.notes.size() - 2].code, TDN_BUTTON_CLICKED);
    const std::vector<Note> ticks = driver.notesOf(TDN_TIMER);
    ASSERT_FALSE(ticks.empty());
    // Wide bounds around the nominal 200 ms: a tick may come a little early, or much later on a
    // busy machine.
    EXPECT_GE(ticks[0].number, 150);
    EXPECT_LT(ticks[0].number, 1500);
    EXPECT_EQ(taskDialogActive(), nullptr);
}

TEST(TaskDialog, RadioSelectionIsReturned)
{
    struct Case {
        const char* name;
        unsigned flags;
        int defaultRadio;
        int clicked; // 0: none
        int initiallyChecked; // 0: none
        int returned;
    };
    // The flag wins over a default id, so 12 stays unchecked in the first row. An id that isn't
    // among the buttons, such as 99, falls back to the first radio button. With nothing chosen the
    // call returns 0.
    const Case cases[] = {
        { "no default radio", TDF_NO_DEFAULT_RADIO_BUTTON, 12, 0, 0, 0 },
        { "default radio", 0, 12, 0, 12, 12 },
        { "unknown default takes the first", 0, 99, 0, 11, 11 },
        { "clicked", TDF_NO_DEFAULT_RADIO_BUTTON, 0, 12, 0, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskDialogConfig config = basic();
        config.flags = c.flags;
        config.radioButtons = { { 11, "Eleven" }, { 12, "Twelve" } };
        config.defaultRadioButton = c.defaultRadio;
        Driver driver;
        driver.act = [&c](QWidget* dialog) {
            for (int id : { 11, 12 }) {
                auto* radio = qobject_cast<QRadioButton*>(taskDialogButton(dialog, id, true));
                ASSERT_NE(radio, nullptr);
                EXPECT_EQ(radio->isChecked(), id == c.initiallyChecked) << id;
            }
            // The radio button is clicked before OK, since OK ends the dialog and fixes the
            // answer.
            if (c.clicked)
                click(dialog, c.clicked, true);
            click(dialog, kOk);
        };
        Outcome out = runDialog(config, driver);
        EXPECT_EQ(out.radio, c.returned);
        // A radio button checked from the start sends no notification, although its id is
        // returned; just a real click does.
        const std::vector<Note> radios = driver.notesOf(TDN_RADIO_BUTTON_CLICKED);
        ASSERT_EQ(radios.size(), c.clicked ? 1u : 0u);
        if (c.clicked) {
            EXPECT_EQ(radios[0].number, c.clicked);
        }
    }
}

TEST(TaskDialog, UnusableConfigIsRefusedWithoutShowing)
{
    // A default config is refused. The value 0x80070057 is the Windows E_INVALIDARG code, which
    // turns negative as an int.
    TaskDialogConfig empty;
    Driver driver;
    empty.callback = &Driver::callback;
    empty.callbackData = &driver;
    int button = -1;
    EXPECT_EQ(taskDialogIndirect(empty, &button, nullptr, nullptr), int(0x80070057u));
    // The output is set to 0 even on refusal, so a caller doesn't go on with an old id; here it
    // held -1.
    EXPECT_EQ(button, 0);

    TaskDialogConfig unknownButton = basic();
    // One unknown bit is enough to refuse a config that is otherwise complete.
    unknownButton.commonButtons = 0x40;
    unknownButton.callback = &Driver::callback;
    unknownButton.callbackData = &driver;
    EXPECT_EQ(taskDialogIndirect(unknownButton, &button, nullptr, nullptr), int(0x80070057u));
    // Both configs share this driver, so the empty list shows that neither got as far as its first
    // notification.
    EXPECT_TRUE(driver.notes.empty());
}

TEST(TaskDialog, ParentGoingAwayEndsTheRunAsCancelled)
{
    // A raw pointer, because the lambda below deletes the parent while the dialog is running.
    auto* parent = new QWidget;
    TaskDialogConfig config = basic();
    config.parent = parent;
    Driver driver;
    // Deleting the parent destroys the dialog inside its own modal loop. The call still has to
    // return normally, with Cancel as its answer, and nothing here may touch the dialog
    // afterwards.
    driver.act = [parent](QWidget*) { delete parent; };
    Outcome out = runDialog(config, driver);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.button, kCancel);
    ASSERT_FALSE(driver.notes.empty());
    EXPECT_EQ(driver.notes.back().code, TDN_DESTROYED);
    // The record of the active dialog has to be cleared on this path too, or it would point at a
    // destroyed widget.
    EXPECT_EQ(taskDialogActive(), nullptr);
}

#include "test_taskdialog.moc"
