// The shipped program's one test entry. When QUARN_TEST_DRIVER names a
// script, the program says so on standard error and runs the script's verbs
// once start-up is done, one verb a line (an argument holding blanks in
// double quotes), writing one answer line for each to standard output:
//   title                    title <window title>
//   app                      page=<n> find=<id> zoom=<id> mode=<text> look=<id> files=<n> update="<reply>"
//   settings <section> <key> value <profile text>
//   prefs <key>              value <preferences value>
//   sleep <ms>               slept          (events keep running)
//   quit                     quit           (a save question takes the queued answer, else No)
//   command <id>             done <id> | disabled <id> | unknown <id>
//   key <keys>               key <id> | key none   (the id the current key map ran;
//                                                   keys as "ctrl+shift+left", "b", "f9")
//   frame                    bars=<bars> panes=<panes> look=<id> mode=<mode> table=<key map>
//   status <pane>            status <pane> <text>
//   toolbar-icons            icons <with> <without>   (the frame's tool-bar buttons)
//   menu-titles              menus <name>=<x>,<y> ... (each menu title's centre on the screen)
//   answer ok|cancel|yes|no|<text> [<entry>]
//                            answer queued
//   fill <control> <value>   fill queued
//   dialog-state             dialog "<title>" <name>=<value> ... | error no dialog answered
//   messages                 message "<title>: <first line>" for each box shown since the
//                            last call (answered or not), then messages <n>
//   update <id>              update <id> enabled=<0|1> checked=<0|1|2> text="<text>" | unknown <id>
//                            (once the id's update handler ran)
//   launches                 launch <arguments> for each second instance asked for since
//                            the last call, then launches <n>
// The document, navigation, save, idle and page-view verbs are listed where
// they live: documentDriverVerbs (tembrasolodoc.h), navigationVerbs
// (docnav.h), saveDriverVerbs (docsave.h), idleDriverVerbs (idle.h),
// viewDriverVerbs (tembrasoloview.h). A verb that moves or zooms the view
// answers with the view-state line (testDriverViewState).
//
// One queue of answers. Each message box, task dialog, dialog, file chooser
// or folder chooser takes the next queued answer as it shows:
// - a box or task dialog: the button (a text is OK; a task dialog's text may
//   name one of its own buttons by id or caption);
// - a dialog, tabbed sheet or modeless window a verb shows: its queued fills
//   are set (see driverwidgets.h for control names and values; an unknown
//   name adds error no control "<name>" to the answer line), a text is typed
//   into its focused box, then its OK, Yes, No or Cancel is pressed. A dialog
//   still open after OK (its checks refused the input) is closed as Escape
//   closes it, and the answer line gains refused "<title>". dialog-state
//   tells how the last one stood before its button;
// - a file chooser (runFileChooser): a text is the chosen path (several
//   separated by "|" where the chooser takes several; a relative one lies in
//   the chooser's folder; a saved name without extension takes the default
//   one); <entry> picks the filter entry (its number or description); ok takes
//   the name offered. The answer line gains
//     chose "<title>" from=<filter entry shown> proposed="<name offered>";
// - a folder chooser (browseForFolder): a text is the folder, ok the one
//   offered; the line gains chose "<title>" from=0 proposed="<folder>", and
//   refused "<title>" for a folder that does not exist.
// A script never blocks: with no answer queued, a box, modal dialog or
// chooser is closed as Escape closes it, and the verb's answer line ends with
//   cancelled "<title>: <first line of its text>"
// (a chooser's text is the name it offered); a modeless window stays open.
// A box during start-up is answered the same way and reported at once as
//   startup cancelled "<title>: <text>"
// (line breaks of the text written as \n).
//
// Progress dialogs (CProgressDialog and its subclasses) are left to their
// work: they take no answer and are never closed (closing cancels them; only
// a verb made to stop one presses its Stop, driverStopProgress); a verb that
// showed one answers once it has gone. Mouse and typing verbs reach the page
// view through driverSendMouse and driverKeyTarget (driverwidgets.h).
//
// Programs the GUI starts never run the script again: the driver takes
// QUARN_TEST_DRIVER and QUARN_TEST_FAULT out of the environment once read,
// and under the driver a second instance is recorded (launches), not started.
#pragma once
#include <QObject>
#include <QPointer>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class CProgressDialog;
class CTembraSoloApp;
class CTembraSoloView;
class QDialog;
class QTimer;
struct FileDialogRequest;
struct FolderChooserRequest;
struct MsgBoxRecord;
struct TaskDialogConfig;

// The words of one script line: blanks separate them, double quotes keep
// blanks inside one (the quotes are removed).
std::vector<std::string> testDriverSplit(const std::string& line);
// The answer Escape gives a box of these MB_ type flags.
int testDriverEscapeAnswer(unsigned type);
// A text as an answer line quotes it: quotes and backslashes escaped, line
// breaks written as \n.
std::string testDriverEscape(const std::string& text);
// "<title>: <text>" of a box as an answer line quotes it: the first line only
// (firstLine) or every line with its breaks written as \n; quotes and
// backslashes escaped.
std::string testDriverBoxNote(const std::string& title, const std::string& text, bool firstLine);
// A command id of a script: a whole number 1..65535.
bool testDriverParseId(const std::string& text, int* id);
// The view-state line of a view (viewverbs.cpp): what every verb that moves
// or zooms the view answers.
std::string testDriverViewState(CTembraSoloView* view);

class TestDriver : public QObject
{
    Q_OBJECT
public:
    // One queued answer: a button's id (IDOK for a text), the text when the
    // script gave one, and a file chooser's filter entry.
    struct Answer {
        int id = 0;
        bool hasText = false;
        std::string text;
        std::string entry;
    };

    // Answers go to out (one line each, without the line break).
    TestDriver(
        CTembraSoloApp* app, std::vector<std::string> script, std::function<void(const std::string&)> out);
    ~TestDriver() override;

    // Runs the verbs, one after another through the event loop.
    void start();
    // Queues the answer (an ID) for the next box.
    void queueAnswer(int answer) { m_answers.push_back(Answer {answer, false, {}, {}}); }
    void queueAnswer(const Answer& answer) { m_answers.push_back(answer); }
    bool finished() const { return m_next >= m_script.size() && !m_busy; }

    // A message box appeared (the presenter's call): its answer.
    int answerBox(const MsgBoxRecord& box);
    // A task dialog appeared: the queued answer is its button's id; without
    // one it takes what Escape takes (Cancel), or its default button where it
    // cannot be cancelled, so an unanswered question never blocks the script.
    int answerTaskDialog(const TaskDialogConfig& config, int* button, int* radioButton, bool* checked);
    // The file and folder choosers under the driver (IDOK with the choice,
    // or IDCANCEL).
    int chooseFile(const FileDialogRequest& request, std::string* chosen);
    int chooseFolder(const FolderChooserRequest& request, std::string* folder);
    // A second instance asked for: its argument vector.
    void recordLaunch(const std::vector<std::string>& arguments);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runNext();
    void runVerb(const std::vector<std::string>& words);
    bool driverVerbs(const std::vector<std::string>& words, std::string* line);
    // Writes the verb's answer once the progress dialogs it showed have gone.
    void finishVerb(const std::string& line);
    void resumeVerb();
    bool progressOpen();
    void answer(const std::string& line);
    void note(const std::string& title, const std::string& text);
    // Adds to the running verb's answer line (printed alone between verbs).
    void addNote(const std::string& text);
    std::optional<Answer> takeAnswer();
    void recordMessage(const std::string& title, const std::string& text);
    void dialogShown(QDialog* dialog);
    void handleDialog(QPointer<QDialog> dialog, std::optional<Answer> answer,
        std::vector<std::pair<std::string, std::string>> fills);
    // Work for a dialog once it has shown, run from the event loop or, at
    // the latest, before the verb answers.
    void defer(QObject* context, std::function<void()> work);
    void runDeferred(int key);
    void flushDeferred();

    CTembraSoloApp* m_app;
    std::vector<std::string> m_script;
    std::function<void(const std::string&)> m_out;
    size_t m_next = 0;
    bool m_started = false;
    bool m_busy = false;
    bool m_quitting = false;
    std::string m_note;
    std::deque<Answer> m_answers;
    std::vector<std::pair<std::string, std::string>> m_fills;
    std::vector<std::string> m_messages;
    std::vector<std::vector<std::string>> m_launches;
    std::string m_dialogState;
    std::vector<QPointer<CProgressDialog>> m_progress;
    bool m_waiting = false;
    std::string m_waitingLine;
    std::vector<std::pair<int, std::function<void()>>> m_deferred;
    int m_deferKey = 0;
};

// Reads the script named by QUARN_TEST_DRIVER (saying so on standard error)
// and installs the driver for the whole run: boxes from here on follow its
// rules. QUARN_TEST_DRIVER and QUARN_TEST_FAULT leave the environment here,
// so no program the GUI starts sees them. false when no script is named. A
// script that cannot be read is reported and leaves no driver.
bool testDriverInstall(CTembraSoloApp* app);
// What QUARN_TEST_FAULT held when the driver read it ("" when unset), for
// the fault steps of the modules that take one.
const std::string& testDriverFaultSetting();
// Starts the verbs (the event loop runs next).
void testDriverStart();
// Removes the driver (end of the run).
void testDriverRemove();
TestDriver* testDriver();
