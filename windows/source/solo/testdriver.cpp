/*
 * Plays a script of text verbs against the running application, one at a time from the event loop,
 * and writes an answer for each. runNext splits a script line, runVerb carries it out or offers it
 * to other modules' verb functions, and finishVerb writes the answer and posts the next runNext.
 * Hooks and an application event filter catch boxes, choosers and dialogs, which take replies from
 * one first-in, first-out queue; the script must therefore queue an answer before the verb that
 * opens the dialog. Without one the dialog is cancelled or given a default, and this is noted.
 * m_busy spans a running verb, and m_waiting marks an answer held back while a progress window is
 * open.
 */
#include "windows/source/solo/testdriver.h"

#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "platform/qt/taskdialog.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/quarn/folderdialog.h"
#include "windows/source/quarn/progressdialog.h"
#include "windows/source/solo/cmdline.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/docnav.h"
#include "windows/source/solo/docsave.h"
#include "windows/source/solo/driverwidgets.h"
#include "windows/source/solo/filecmds.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/idle.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasoloview.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

// A key event built by hand carries only the text it is given, so the typed character is derived
// here. Ctrl or Alt combinations and codes outside printable ASCII get none. Qt's letter codes are
// the capitals: A is 0x41 and gives "a", and "A" only with Shift.
QString driverKeyText(QKeyCombination key)
{
    Qt::KeyboardModifiers mods = key.keyboardModifiers();
    int code = key.key();
    if (mods & (Qt::ControlModifier | Qt::AltModifier))
        return {};
    if (code == Qt::Key_Space)
        return QStringLiteral(" ");
    if (code < 0x20 || code > 0x7E)
        return {};
    QChar c(code);
    return mods & Qt::ShiftModifier ? QString(c) : QString(c.toLower());
}

// The one place the installed driver is kept, returned by reference so that install and remove can
// assign it. Null means that no driver is installed.
TestDriver*& driverSlot()
{
    static TestDriver* driver = nullptr;
    return driver;
}

std::string& faultSetting()
{
    static std::string fault;
    return fault;
}

// An id outside the table gives NoButton, for which the box has no button to return; handleDialog
// then rejects the box instead of clicking.
QMessageBox::StandardButton buttonForAnswer(int answer)
{
    switch (answer) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
    }
}

// The text a modal dialog shows: a message box's text, else its first label's.
std::string dialogText(QDialog* dialog)
{
    if (auto* box = qobject_cast<QMessageBox*>(dialog))
        return box->text().toStdString();
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (!label->text().isEmpty())
            return label->text().toStdString();
    }
    return "";
}

} // namespace

// Quotes group words and are dropped themselves: fill name "a b" gives three words, the last being
// a b. A quote inside a word does not end it, so x"y z" is the single word xy z. An unclosed quote
// runs to the end of the line, and there is no escape for a quote character.
std::vector<std::string> testDriverSplit(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // Set by the quote itself, so that "" counts as an empty word and a verb can be given
            // an empty value.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// The reply for a box that found no answer queued: the choice that declines, or OK where that is
// the sole button. The type is masked first because it also carries icon and default-button bits.
int testDriverEscapeAnswer(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
    }
}

// Keeps a text on one output line and inside its quotes: a quote or backslash gains a backslash, a
// line feed becomes the two characters \n, and a carriage return is dropped, so a CR LF pair also
// reads as one \n.
std::string testDriverEscape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else if (c != '\r')
            out += c;
    }
    return out;
}

// With firstLine set, the title Save and a text of "Failed", a line feed and "Try again?" give
// Save: Failed. A text without a line feed is kept whole, since find then returns npos and substr
// takes everything.
std::string testDriverBoxNote(const std::string& title, const std::string& text, bool firstLine)
{
    std::string body = text;
    if (firstLine)
        body = body.substr(0, body.find('\n'));
    return testDriverEscape(title + ": " + body);
}

// The hooks set here serve the whole process and capture this, so the driver must outlive their
// use; the destructor takes them back. Boxes and choosers that go through the hooks are answered
// without a window, while other Qt dialogs are seen by the event filter.
TestDriver::TestDriver(
    CTembraSoloApp* app, std::vector<std::string> script, std::function<void(const std::string&)> out)
    : m_app(app)
    , m_script(std::move(script))
    , m_out(std::move(out))
{
    qApp->installEventFilter(this);
    msgBoxSetPresenter([this](const MsgBoxRecord& box) { return answerBox(box); });
    setTaskDialogRunner([this](CXTaskDialogClient& client, int* button, int* radioButton, bool* checked) {
        return answerTaskDialog(client.m_config, button, radioButton, checked);
    });
    setFileChooser([this](const FileDialogRequest& request, std::string* chosen) {
        return chooseFile(request, chosen);
    });
    setFolderChooser([this](const FolderChooserRequest& request, std::string* folder) {
        return chooseFolder(request, folder);
    });
    setSecondInstanceRecorder([this](const std::vector<std::string>& arguments) { recordLaunch(arguments); });
}

// Clears each hook that captured this, or a later box would call into a deleted driver. qApp is
// null once the application object has gone, hence the test.
TestDriver::~TestDriver()
{
    msgBoxSetPresenter(nullptr);
    setTaskDialogRunner(nullptr);
    setFileChooser(nullptr);
    setFolderChooser(nullptr);
    setSecondInstanceRecorder(nullptr);
    if (qApp)
        qApp->removeEventFilter(this);
}

// From here on notes lose their startup prefix. The first verb is posted rather than run directly,
// so it starts from the event loop and not inside the caller.
void TestDriver::start()
{
    m_started = true;
    QTimer::singleShot(0, this, &TestDriver::runNext);
}

// A note goes to one of three places: before the start it is a line of its own marked startup,
// during a verb it is collected and appended to that verb's answer, and between verbs it is a
// plain line of its own.
void TestDriver::addNote(const std::string& text)
{
    if (!m_started)
        m_out("startup " + text);
    else if (m_busy)
        m_note += " " + text;
    else
        m_out(text);
}

// Reports a dialog that found no answer queued. Before the start the whole text is given; later
// just its first line, as the note then shares a line with a verb's answer.
void TestDriver::note(const std::string& title, const std::string& text)
{
    if (!m_started) {
        m_out("startup cancelled \"" + testDriverBoxNote(title, text, false) + "\"");
        return;
    }
    addNote("cancelled \"" + testDriverBoxNote(title, text, true) + "\"");
}

// Answers are used up in the order queued, whichever dialog asks. A dialog the script did not
// expect therefore takes the answer meant for the next one.
std::optional<TestDriver::Answer> TestDriver::takeAnswer()
{
    if (m_answers.empty())
        return std::nullopt;
    Answer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void TestDriver::recordMessage(const std::string& title, const std::string& text)
{
    m_messages.push_back(testDriverBoxNote(title, text, true));
}

// The text is recorded for the messages verb whether or not an answer is queued. A queued answer
// comes first, even while quitting; its id is returned without a look at the buttons the box has.
int TestDriver::answerBox(const MsgBoxRecord& box)
{
    recordMessage(box.caption, box.text);
    if (std::optional<Answer> answer = takeAnswer())
        return answer->id;
    note(box.caption, box.text);
    // On the way out a save question is answered No.
    unsigned buttons = box.type & MB_TYPEMASK;
    if (m_quitting && (buttons == MB_YESNO || buttons == MB_YESNOCANCEL))
        return IDNO;
    return testDriverEscapeAnswer(box.type);
}

// The choice goes out through button, and the return value is 0 in every case. Any of the three
// out pointers may be null. A queued text that matches none of the dialog's own buttons leaves the
// answer's id, IDOK, in force.
int TestDriver::answerTaskDialog(const TaskDialogConfig& config, int* button, int* radioButton, bool* checked)
{
    if (radioButton)
        *radioButton = config.defaultRadioButton;
    if (checked)
        *checked = false;
    const std::string& text = config.mainInstruction.empty() ? config.content : config.mainInstruction;
    recordMessage(config.windowTitle, text);
    int id = 0;
    if (std::optional<Answer> answer = takeAnswer()) {
        id = answer->id;
        // A text may name one of the dialog's own buttons, by id or caption.
        for (const TaskDialogButton& own : config.buttons)
            if (answer->hasText
                && (answer->text == std::to_string(own.id)
                    || answer->text == driverCaptionName(QString::fromStdString(own.text))))
                id = own.id;
    } else {
        note(config.windowTitle, text);
        // Without an answer the choice falls back in steps: Cancel if the dialog offers it, else
        // its default button, else the first of its own buttons, else OK.
        if (config.commonButtons & TDCBF_CANCEL_BUTTON)
            id = IDCANCEL;
        else if (config.defaultButton)
            id = config.defaultButton;
        else
            id = config.buttons.empty() ? IDOK : config.buttons.front().id;
    }
    if (button)
        *button = id;
    return 0;
}

// Stands in for the file dialog. The outputs are written only when IDOK is returned; a missing
// answer, a cancelling one or an empty list of names gives IDCANCEL and leaves them alone.
int TestDriver::chooseFile(const FileDialogRequest& request, std::string* chosen)
{
    std::optional<Answer> answer = takeAnswer();
    if (!answer) {
        note(request.title, request.fileName);
        return IDCANCEL;
    }
    addNote("chose " + driverQuoted(request.title) + " from=" + std::to_string(request.filterIndex)
        + " proposed=" + driverQuoted(request.fileName));
    if (answer->id != IDOK && answer->id != IDYES)
        return IDCANCEL;
    std::vector<std::string> paths;
    // A plain ok accepts the name the dialog proposes. When several files may be chosen, the text
    // is split at the bars and empty parts are skipped, so a.pdf||b.pdf names two files.
    if (!answer->hasText) {
        if (!request.fileName.empty())
            paths.push_back(request.fileName);
    } else if (request.multiple) {
        for (const QString& part : QString::fromStdString(answer->text).split('|', Qt::SkipEmptyParts))
            paths.push_back(part.toStdString());
    } else if (!answer->text.empty()) {
        paths.push_back(answer->text);
    }
    if (paths.empty())
        return IDCANCEL;
    const std::string folder
        = request.folder.empty() ? QDir::currentPath().toStdString() : request.folder;
    for (std::string& path : paths) {
        // A name typed without a folder lies in the chooser's; a saved name
        // without extension takes the default one, as the dialog does.
        if (path[0] != '/')
            path = folder + "/" + path;
        // Only the part after the last slash is searched for a dot, so one in a folder name does
        // not pass for an extension: /tmp/v1.2/report with the default pdf becomes
        // /tmp/v1.2/report.pdf.
        std::string name = path.substr(path.rfind('/') + 1);
        if (request.save && !request.defaultExtension.empty() && name.find('.') == std::string::npos)
            path += "." + request.defaultExtension;
    }
    int filter = request.filterIndex;
    // The entry names a filter by its 1-based number or its description, with or without the
    // bracketed pattern: "PDF Files" finds "PDF Files (*.pdf)". picked stays 0 when the entry is
    // no number or exceeds the count, and the descriptions are then tried. If nothing matches, an
    // error is noted and the dialog's own index stays.
    if (!answer->entry.empty()) {
        std::vector<FileFilterEntry> entries = parseMfcFilter(request.filter);
        int picked = 0;
        testDriverParseId(answer->entry, &picked);
        if (picked > int(entries.size()))
            picked = 0;
        for (size_t i = 0; i < entries.size() && !picked; ++i) {
            const std::string& description = entries[i].description;
            if (description == answer->entry || description.rfind(answer->entry + " (", 0) == 0)
                picked = int(i) + 1;
        }
        if (picked)
            filter = picked;
        else
            addNote("error no filter entry " + driverQuoted(answer->entry));
    }
    if (request.chosenFilterIndex)
        *request.chosenFilterIndex = filter;
    if (request.chosenFiles)
        *request.chosenFiles = paths;
    *chosen = paths.front();
    return IDOK;
}

// An answer without text takes the initial folder. stat follows links, so a link to a folder is
// accepted; anything else that is not an existing folder is noted as refused and returned as a
// cancel, with folder left unwritten.
int TestDriver::chooseFolder(const FolderChooserRequest& request, std::string* folder)
{
    std::optional<Answer> answer = takeAnswer();
    if (!answer) {
        note(request.title, request.initialFolder);
        return IDCANCEL;
    }
    addNote("chose " + driverQuoted(request.title) + " from=0 proposed=" + driverQuoted(request.initialFolder));
    if (answer->id != IDOK && answer->id != IDYES)
        return IDCANCEL;
    std::string path = answer->hasText ? answer->text : request.initialFolder;
    // The dialog's OK keeps it open for a folder that does not exist.
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        addNote("refused " + driverQuoted(request.title));
        return IDCANCEL;
    }
    *folder = path;
    return IDOK;
}

void TestDriver::recordLaunch(const std::vector<std::string>& arguments)
{
    m_launches.push_back(arguments);
}

// The work waits in m_deferred and the timer carries only its key, so flushDeferred can run it
// early and the late timer then finds nothing to do. If context is destroyed first the timer does
// not fire, but the entry stays and a flush still runs it; the work must check for itself that its
// objects exist.
void TestDriver::defer(QObject* context, std::function<void()> work)
{
    int key = ++m_deferKey;
    m_deferred.emplace_back(key, std::move(work));
    QTimer::singleShot(0, context, [this, key]() { runDeferred(key); });
}

void TestDriver::runDeferred(int key)
{
    for (auto it = m_deferred.begin(); it != m_deferred.end(); ++it) {
        if (it->first != key)
            continue;
        // Moved out and erased before the call, because the work may defer more work or flush the
        // list, which can invalidate the iterator. It also keeps the same work from running twice.
        std::function<void()> work = std::move(it->second);
        m_deferred.erase(it);
        work();
        return;
    }
}

// The list is tested anew on each turn, so work deferred by the work just run is done too, such as
// the check for a refused dialog that handleDialog leaves behind.
void TestDriver::flushDeferred()
{
    while (!m_deferred.empty())
        runDeferred(m_deferred.front().first);
}

// Only watches: it returns false in every case, so the dialogs still get their events. The
// quarnDriverSeen property marks a dialog already taken up, and is cleared on hiding so that a
// reused dialog is handled at its next show.
bool TestDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Hide) {
        if (auto* dialog = qobject_cast<QDialog*>(watched)) {
            // Shown again later, it takes an answer again.
            if (dialog->isWindow() && dialog->property("quarnDriverSeen").toBool())
                dialog->setProperty("quarnDriverSeen", QVariant());
            // Posted, since the dialog is still in the middle of being hidden here. resumeVerb
            // then looks again whether a progress window is visible.
            if (m_waiting && qobject_cast<CProgressDialog*>(dialog))
                QTimer::singleShot(0, this, &TestDriver::resumeVerb);
        }
        return false;
    }
    if (event->type() != QEvent::Show)
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (dialog && dialog->isWindow() && !dialog->property("quarnDriverSeen").toBool())
        dialogShown(dialog);
    return false;
}

// Sorts a dialog at its show event. The answer is taken here and not in handleDialog, so that
// answers go to dialogs in the order these were shown, even when a second one opens before the
// first is handled.
void TestDriver::dialogShown(QDialog* dialog)
{
    if (auto* progress = qobject_cast<CProgressDialog*>(dialog)) {
        // Left to its work; the verb that showed it answers once it has gone.
        if (m_busy) {
            m_progress.emplace_back(progress);
            // A second way to learn that the window has gone: when it is deleted while visible,
            // the hide event can come after its derived part is destroyed, and the cast in
            // eventFilter no longer recognises it.
            connect(progress, &QObject::destroyed, this, [this]() {
                if (m_waiting)
                    QTimer::singleShot(0, this, &TestDriver::resumeVerb);
            });
        }
        return;
    }
    const bool modal = dialog->isModal() || dialog->windowModality() != Qt::NonModal;
    // A modeless window never blocks: it takes an answer only when a verb
    // shows it and one is queued.
    if (!modal && (!m_busy || m_answers.empty()))
        return;
    dialog->setProperty("quarnDriverSeen", true);
    const bool box = qobject_cast<QMessageBox*>(dialog) != nullptr;
    std::optional<Answer> answer = takeAnswer();
    if (box)
        recordMessage(dialog->windowTitle().toStdString(), dialogText(dialog));
    if (!answer)
        note(dialog->windowTitle().toStdString(), dialogText(dialog));
    std::vector<std::pair<std::string, std::string>> fills;
    // The swap empties m_fills, so the queued values serve one dialog. Message boxes and dialogs
    // without an answer leave them for a later dialog.
    if (answer && !box)
        fills.swap(m_fills);
    QPointer<QDialog> target(dialog);
    // Handled once shown (its own initialisation done), from the dialog's
    // own event loop.
    defer(dialog, [this, target, answer, fills]() { handleDialog(target, answer, fills); });
}

// The order matters: named fields are filled first, then the answer's text is typed into the
// focused box, the state is recorded, and the button is pressed last. target is tested again
// between steps because filling a field can close and destroy the dialog.
void TestDriver::handleDialog(QPointer<QDialog> target, std::optional<Answer> answer,
    std::vector<std::pair<std::string, std::string>> fills)
{
    if (!target)
        return;
    if (auto* box = qobject_cast<QMessageBox*>(target.data())) {
        if (QAbstractButton* button = answer ? box->button(buttonForAnswer(answer->id)) : nullptr)
            button->click();
        else
            box->reject();
        return;
    }
    if (!answer) {
        target->reject();
        return;
    }
    for (const auto& [name, value] : fills) {
        if (!target)
            return;
        std::string error = driverFill(target, name, value);
        if (!error.empty())
            addNote("error " + error);
    }
    if (!target)
        return;
    if (answer->hasText && !driverTypeIntoFocus(target, answer->text))
        addNote("error no box has the focus for " + driverQuoted(answer->text));
    // Taken before the press, which may destroy the dialog; the dialog-state verb reads this copy
    // afterwards.
    m_dialogState = driverDialogState(target);
    const std::string title = target->windowTitle().toStdString();
    DriverPress press = answer->id == IDOK ? DriverPress::Ok
        : answer->id == IDYES              ? DriverPress::Yes
        : answer->id == IDNO               ? DriverPress::No
                                           : DriverPress::Cancel;
    driverPress(target, press);
    if (press != DriverPress::Ok && press != DriverPress::Yes)
        return;
    // Still open once the events the button posted have run: its checks
    // refused the input.
    defer(this, [this, target, title]() {
        if (!target || !target->isVisible())
            return;
        addNote("refused " + driverQuoted(title));
        target->reject();
    });
}

// A destroyed window leaves a null pointer in the list and a hidden one is not visible, so neither
// holds the verb back.
bool TestDriver::progressOpen()
{
    bool open = false;
    for (const QPointer<CProgressDialog>& progress : m_progress)
        open = open || (progress && progress->isVisible());
    return open;
}

void TestDriver::answer(const std::string& line)
{
    m_out(line + m_note);
    m_note.clear();
}

// May run twice for one verb. With a progress window open it stores the line and returns, leaving
// m_busy set so that no other verb starts; resumeVerb calls it again with the stored line once the
// windows have gone.
void TestDriver::finishVerb(const std::string& line)
{
    // What the verb showed has been answered before its line is written.
    flushDeferred();
    if (progressOpen()) {
        m_waiting = true;
        m_waitingLine = line;
        return;
    }
    m_waiting = false;
    m_progress.clear();
    answer(line);
    m_busy = false;
    QTimer::singleShot(0, this, &TestDriver::runNext);
}

void TestDriver::resumeVerb()
{
    if (m_waiting && !progressOpen())
        finishVerb(m_waitingLine);
}

// Runs at most one verb per call. Blank lines and lines starting with # are passed over without an
// answer. At the end of the script nothing more is posted and the application simply keeps
// running, unless a quit verb ended it.
void TestDriver::runNext()
{
    if (m_busy)
        return;
    while (m_next < m_script.size()) {
        std::vector<std::string> words = testDriverSplit(m_script[m_next++]);
        if (words.empty() || words[0][0] == '#')
            continue;
        m_busy = true;
        runVerb(words);
        return;
    }
}

// False for an unknown verb and also for a known one with the wrong number of words, so that
// runVerb goes on to offer it to the other modules.
bool TestDriver::driverVerbs(const std::vector<std::string>& words, std::string* line)
{
    const std::string& verb = words[0];
    if (verb == "answer" && (words.size() == 2 || words.size() == 3)) {
        const std::string& word = words[1];
        Answer answer;
        // Any word but these four is a text to be typed and confirmed with OK. answer report.pdf
        // "PDF Files" thus queues IDOK with the text report.pdf and the filter entry PDF Files,
        // while answer no queues IDNO alone.
        answer.id = word == "ok" ? IDOK : word == "cancel" ? IDCANCEL : word == "yes" ? IDYES : word == "no" ? IDNO : 0;
        if (!answer.id) {
            answer.id = IDOK;
            answer.hasText = true;
            answer.text = word;
        }
        if (words.size() == 3)
            answer.entry = words[2];
        m_answers.push_back(answer);
        *line = "answer queued";
        return true;
    }
    if (verb == "fill" && words.size() == 3) {
        m_fills.emplace_back(words[1], words[2]);
        *line = "fill queued";
        return true;
    }
    if (verb == "dialog-state" && words.size() == 1) {
        *line = m_dialogState.empty() ? std::string("error no dialog answered") : m_dialogState;
        return true;
    }
    if (verb == "messages" && words.size() == 1) {
        // One line per message and then the count. The list is emptied, so each call reports the
        // messages since the one before; launches works the same way.
        std::string out;
        for (const std::string& message : m_messages)
            out += "message \"" + message + "\"\n";
        out += "messages " + std::to_string(m_messages.size());
        m_messages.clear();
        *line = out;
        return true;
    }
    if (verb == "launches" && words.size() == 1) {
        std::string out;
        for (const std::vector<std::string>& arguments : m_launches) {
            out += "launch";
            for (const std::string& argument : arguments)
                out += " " + driverWord(argument);
            out += "\n";
        }
        out += "launches " + std::to_string(m_launches.size());
        m_launches.clear();
        *line = out;
        return true;
    }
    if (verb == "update" && words.size() == 2) {
        int id = 0;
        if (!testDriverParseId(words[1], &id)) {
            *line = "error bad command id \"" + words[1] + "\"";
            return true;
        }
        CCmdUI state(id);
        if (commandsQuery(id, &state) == CommandResult::Unknown) {
            *line = "unknown " + std::to_string(id);
            return true;
        }
        // A radio state, when the command's update set one, takes precedence over the check state;
        // with neither the answer is 0.
        int checked = state.m_radio ? (*state.m_radio ? 1 : 0) : state.m_check.value_or(0);
        QString text;
        if (state.m_text)
            text = QString::fromStdString(*state.m_text);
        else if (QAction* action = commandFindAction(id))
            text = action->text();
        // The text as the menu shows it: "&" marks the mnemonic, "&&" is one.
        QString shown;
        // "&Save && Close" is shown as "Save & Close": the first ampersand is dropped, and of the
        // pair the second is kept.
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] != '&')
                shown += text[i];
            else if (i + 1 < text.size() && text[i + 1] == '&')
                shown += text[++i];
        }
        *line = "update " + std::to_string(id) + " enabled=" + (state.m_enabled.value_or(true) ? "1" : "0")
            + " checked=" + std::to_string(checked) + " text=" + driverQuoted(shown.toStdString());
        return true;
    }
    return false;
}

// A branch must end in done, at once or later, or m_busy stays set and the script stops there;
// quit is the exception and finishes by itself. Branches that test the word count let a malformed
// verb fall through, so a bare sleep ends as an unknown verb if no module takes it.
void TestDriver::runVerb(const std::vector<std::string>& words)
{
    const std::string& verb = words[0];
    auto done = [this](const std::string& line) { finishVerb(line); };
    m_progress.clear();
    CMainFrame* frame = m_app && m_app->docManager() ? m_app->docManager()->frame() : nullptr;
    if (verb == "title") {
        done("title " + (frame ? frame->windowTitle().toStdString() : std::string()));
    } else if (verb == "app" && m_app) {
        size_t files = m_app->openedFiles().size();
        if (frame && frame->GetActiveSoloView())
            files += frame->GetActiveSoloView()->droppedFiles().size();
        done("page=" + std::to_string(m_app->pendingPage) + " find="
            + std::to_string(m_app->pendingFindCommand) + " zoom=" + std::to_string(m_app->pendingZoomCommand)
            + " mode=" + m_app->commandLineMode + " look=" + std::to_string(m_app->lookCommand)
            + " files=" + std::to_string(files) + " update=\"" + m_app->getUpdateReply() + "\"");
    } else if (verb == "settings" && words.size() == 3) {
        done("value " + profileGetString(words[1].c_str(), words[2].c_str(), ""));
    } else if (verb == "prefs" && words.size() == 2) {
        std::string value;
        if (m_app && m_app->preferenceText(words[1], &value))
            done("value " + value);
        else
            done("error no preference \"" + words[1] + "\"");
    } else if (verb == "sleep" && words.size() == 2) {
        // A word that is no number counts as 0. The wait is a timer, so the application goes on
        // working through it while the verb stays busy.
        int ms = std::atoi(words[1].c_str());
        QTimer::singleShot(ms < 0 ? 0 : ms, this, [done]() { done("slept"); });
    } else if (verb == "command" && words.size() == 2) {
        int id = 0;
        if (!testDriverParseId(words[1], &id)) {
            done("error bad command id \"" + words[1] + "\"");
            return;
        }
        // The command may open a box (answered by the rules above) or end the
        // program; the answer names what the registry did.
        CommandResult result = commandsExecute(id);
        const char* word = result == CommandResult::Done ? "done "
            : result == CommandResult::Disabled         ? "disabled "
                                                        : "unknown ";
        done(word + std::to_string(id));
    } else if (verb == "key" && words.size() == 2) {
        QKeyCombination key = keyMapParse(words[1].c_str());
        KeyDispatcher* dispatcher = keyDispatcher();
        if (key.key() == Qt::Key_unknown) {
            done("error bad key \"" + words[1] + "\"");
        } else if (!dispatcher || !frame) {
            done("error no key dispatcher");
        } else {
            // Cleared first, so that the id read afterwards belongs to this key and not an earlier
            // one. If it is still 0, the key ran no command and the answer is key none.
            dispatcher->resetLastId();
            QWidget* target = QApplication::focusWidget();
            if (!target)
                target = frame;
            // The press may close or destroy the widget it was sent to; the release is then left
            // out.
            QPointer<QWidget> guard(target);
            QKeyEvent press(QEvent::KeyPress, key.key(), key.keyboardModifiers(), driverKeyText(key));
            QCoreApplication::sendEvent(target, &press);
            if (guard) {
                QKeyEvent release(QEvent::KeyRelease, key.key(), key.keyboardModifiers(), driverKeyText(key));
                QCoreApplication::sendEvent(guard, &release);
            }
            int id = keyDispatcher() ? keyDispatcher()->lastId() : 0;
            done(id ? "key " + std::to_string(id) : std::string("key none"));
        }
    } else if (verb == "frame") {
        done(frame ? frame->frameDriverReport() : std::string("error no frame"));
    } else if (verb == "status" && words.size() == 2) {
        int pane = -1;
        const std::string& word = words[1];
        if (word.size() == 1 && word[0] >= '0' && word[0] <= '8')
            pane = word[0] - '0';
        if (pane < 0)
            done("error bad pane \"" + word + "\"");
        else
            done("status " + word + " " + statusPaneText(pane));
    } else if (verb == "quit") {
        // Both are set before the frame closes: no further verb can start, and save questions
        // raised by the closing are answered No unless an answer is queued. The line is written
        // through answer and not finishVerb, which could wait for a progress window and would post
        // the next verb.
        m_next = m_script.size();
        m_quitting = true;
        if (frame)
            frame->close();
        answer("quit");
        m_busy = false;
        QCoreApplication::quit();
    } else if (std::string own; driverVerbs(words, &own)) {
        done(own);
    } else if (std::string reply; navigationVerbs(words, &reply)) {
        done(reply);
    } else if (std::string line; documentDriverVerbs(this, m_app, words, &line)) {
        done(line);
    } else if (std::string said; saveDriverVerbs(this, m_app, words, &said)) {
        done(said);
    } else if (std::string line; idleDriverVerbs(this, m_app, words, &line)) {
        done(line);
    } else if (std::string line; viewDriverVerbs(this, m_app, words, &line)) {
        done(line);
    } else if (std::string line; frameDriverVerbs(this, m_app, words, &line)) {
        done(line);
    } else {
        done("error unknown verb \"" + verb + "\"");
    }
}

// Accepts decimal digits alone, for values from 1 to 65535; signs and spaces are refused. The
// limit of six digits keeps the sum below a million, so it cannot overflow. On failure id is left
// untouched, which chooseFile relies on for its 0.
bool testDriverParseId(const std::string& text, int* id)
{
    if (text.empty() || text.size() > 6)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > 0xFFFF)
        return false;
    *id = value;
    return true;
}

// True only when a driver was made: not without a script name, with a driver already installed, or
// when the script cannot be read. The fault setting is kept in each of these cases.
bool testDriverInstall(CTembraSoloApp* app)
{
    // Read once and taken out of the environment: a second instance, an
    // outside editor or the desktop's opener started from here must not
    // run the script again.
    const char* named = std::getenv("QUARN_TEST_DRIVER");
    // Copied before unsetenv, after which the pointer from getenv may no longer be valid.
    const std::string path = named ? named : "";
    if (const char* fault = std::getenv("QUARN_TEST_FAULT"))
        faultSetting() = fault;
    unsetenv("QUARN_TEST_DRIVER");
    unsetenv("QUARN_TEST_FAULT");
    if (path.empty() || driverSlot())
        return false;
    std::fprintf(stderr, "quarn: test driver: running the script %s\n", path.c_str());
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "quarn: test driver: cannot read %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> script;
    for (std::string line; std::getline(in, line);)
        script.push_back(line);
    driverSlot() = new TestDriver(app, std::move(script), [](const std::string& line) {
        std::fprintf(stdout, "%s\n", line.c_str());
        // Output to a pipe or file is held in a buffer; flushing each answer lets a reader follow
        // the script as it runs and keeps the answers already given if the program ends abruptly.
        std::fflush(stdout);
    });
    return true;
}

// Empty unless the variable was set when testDriverInstall ran.
const std::string& testDriverFaultSetting()
{
    return faultSetting();
}

// Does nothing without an installed driver, so callers need not ask first.
void testDriverStart()
{
    if (driverSlot())
        driverSlot()->start();
}

// The driver's destructor takes its hooks back. With the slot reset, a second call does nothing
// and a new driver could be installed.
void testDriverRemove()
{
    delete driverSlot();
    driverSlot() = nullptr;
}

// Null when no driver is installed or it has been removed. The pointer is only lent;
// testDriverRemove deletes the object.
TestDriver* testDriver()
{
    return driverSlot();
}
