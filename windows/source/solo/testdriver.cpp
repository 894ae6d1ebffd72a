#include "windows/source/solo/testdriver.h"

#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "platform/qt/taskdialog.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/solo/cmdline.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/docnav.h"
#include "windows/source/solo/docsave.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/idle.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasoloview.h"

#include <QApplication>
#include <QDialog>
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

namespace {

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

TestDriver*& driverSlot()
{
    static TestDriver* driver = nullptr;
    return driver;
}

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

std::vector<std::string> testDriverSplit(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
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

int testDriverEscapeAnswer(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDCANCEL;
    }
}

std::string testDriverBoxNote(const std::string& title, const std::string& text, bool firstLine)
{
    std::string body = text;
    if (firstLine)
        body = body.substr(0, body.find('\n'));
    std::string note;
    for (char c : title + ": " + body) {
        if (c == '"' || c == '\\')
            note += '\\';
        if (c == '\n')
            note += "\\n";
        else if (c != '\r')
            note += c;
    }
    return note;
}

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
}

TestDriver::~TestDriver()
{
    msgBoxSetPresenter(nullptr);
    setTaskDialogRunner(nullptr);
    if (qApp)
        qApp->removeEventFilter(this);
}

void TestDriver::start()
{
    m_started = true;
    QTimer::singleShot(0, this, &TestDriver::runNext);
}

void TestDriver::note(const std::string& title, const std::string& text)
{
    if (!m_started) {
        m_out("startup cancelled \"" + testDriverBoxNote(title, text, false) + "\"");
        return;
    }
    std::string n = " cancelled \"" + testDriverBoxNote(title, text, true) + "\"";
    if (m_busy)
        m_note += n;
    else
        m_out(n.substr(1));
}

int TestDriver::answerBox(const MsgBoxRecord& box)
{
    if (!m_answers.empty()) {
        int answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    note(box.caption, box.text);
    // On the way out a save question is answered No.
    unsigned buttons = box.type & MB_TYPEMASK;
    if (m_quitting && (buttons == MB_YESNO || buttons == MB_YESNOCANCEL))
        return IDNO;
    return testDriverEscapeAnswer(box.type);
}

int TestDriver::answerTaskDialog(const TaskDialogConfig& config, int* button, int* radioButton, bool* checked)
{
    if (radioButton)
        *radioButton = config.defaultRadioButton;
    if (checked)
        *checked = false;
    int answer = 0;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else {
        note(config.windowTitle, config.mainInstruction.empty() ? config.content : config.mainInstruction);
        if (config.commonButtons & TDCBF_CANCEL_BUTTON)
            answer = IDCANCEL;
        else if (config.defaultButton)
            answer = config.defaultButton;
        else
            answer = config.buttons.empty() ? IDOK : config.buttons.front().id;
    }
    if (button)
        *button = answer;
    return 0;
}

bool TestDriver::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::Show)
        return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow() || !dialog->isModal() || dialog->property("quarnDriverSeen").toBool())
        return false;
    dialog->setProperty("quarnDriverSeen", true);
    QPointer<QDialog> target(dialog);
    int answer = 0;
    if (!m_answers.empty()) {
        answer = m_answers.front();
        m_answers.pop_front();
    } else {
        note(dialog->windowTitle().toStdString(), dialogText(dialog));
    }
    // Closed once shown, from the dialog's own event loop.
    QTimer::singleShot(0, dialog, [target, answer]() {
        if (!target)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(target.data())) {
            if (QAbstractButton* button = answer ? box->button(buttonForAnswer(answer)) : nullptr) {
                button->click();
                return;
            }
        } else if (answer == IDOK || answer == IDYES) {
            target->accept();
            return;
        }
        target->reject();
    });
    return false;
}

void TestDriver::answer(const std::string& line)
{
    m_out(line + m_note);
    m_note.clear();
}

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

void TestDriver::runVerb(const std::vector<std::string>& words)
{
    const std::string& verb = words[0];
    auto done = [this](const std::string& line) {
        answer(line);
        m_busy = false;
        QTimer::singleShot(0, this, &TestDriver::runNext);
    };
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
            dispatcher->resetLastId();
            QWidget* target = QApplication::focusWidget();
            if (!target)
                target = frame;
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
        m_next = m_script.size();
        m_quitting = true;
        if (frame)
            frame->close();
        answer("quit");
        m_busy = false;
        QCoreApplication::quit();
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

bool testDriverInstall(CTembraSoloApp* app)
{
    const char* path = std::getenv("QUARN_TEST_DRIVER");
    if (!path || !*path || driverSlot())
        return false;
    std::fprintf(stderr, "quarn: test driver: running the script %s\n", path);
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "quarn: test driver: cannot read %s\n", path);
        return false;
    }
    std::vector<std::string> script;
    for (std::string line; std::getline(in, line);)
        script.push_back(line);
    // A script's second windows are recorded, never started.
    recordSecondInstances(true);
    driverSlot() = new TestDriver(app, std::move(script), [](const std::string& line) {
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fflush(stdout);
    });
    return true;
}

void testDriverStart()
{
    if (driverSlot())
        driverSlot()->start();
}

void testDriverRemove()
{
    delete driverSlot();
    driverSlot() = nullptr;
    recordSecondInstances(false);
}

TestDriver* testDriver()
{
    return driverSlot();
}
