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
// A script never blocks: a message box or modal dialog that appears while a
// verb runs takes the next queued answer, else it is closed as Escape closes
// it, and the verb's answer line ends with
//   cancelled "<title>: <first line of its text>"
// A box during start-up is answered the same way and reported at once as
//   startup cancelled "<title>: <text>"
// (line breaks of the text written as \n). Later verbs join the table.
#pragma once
#include <QObject>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class CTembraSoloApp;
class QTimer;
struct MsgBoxRecord;
struct TaskDialogConfig;

// The words of one script line: blanks separate them, double quotes keep
// blanks inside one (the quotes are removed).
std::vector<std::string> testDriverSplit(const std::string& line);
// The answer Escape gives a box of these MB_ type flags.
int testDriverEscapeAnswer(unsigned type);
// "<title>: <text>" of a box as an answer line quotes it: the first line only
// (firstLine) or every line with its breaks written as \n; quotes and
// backslashes escaped.
std::string testDriverBoxNote(const std::string& title, const std::string& text, bool firstLine);
// A command id of a script: a whole number 1..65535.
bool testDriverParseId(const std::string& text, int* id);

class TestDriver : public QObject
{
    Q_OBJECT
public:
    // Answers go to out (one line each, without the line break).
    TestDriver(
        CTembraSoloApp* app, std::vector<std::string> script, std::function<void(const std::string&)> out);
    ~TestDriver() override;

    // Runs the verbs, one after another through the event loop.
    void start();
    // Queues the answer (an ID) for the next box.
    void queueAnswer(int answer) { m_answers.push_back(answer); }
    bool finished() const { return m_next >= m_script.size() && !m_busy; }

    // A message box appeared (the presenter's call): its answer.
    int answerBox(const MsgBoxRecord& box);
    // A task dialog appeared: the queued answer is its button's id; without
    // one it takes what Escape takes (Cancel), or its default button where it
    // cannot be cancelled, so an unanswered question never blocks the script.
    int answerTaskDialog(const TaskDialogConfig& config, int* button, int* radioButton, bool* checked);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runNext();
    void runVerb(const std::vector<std::string>& words);
    void answer(const std::string& line);
    void note(const std::string& title, const std::string& text);

    CTembraSoloApp* m_app;
    std::vector<std::string> m_script;
    std::function<void(const std::string&)> m_out;
    size_t m_next = 0;
    bool m_started = false;
    bool m_busy = false;
    bool m_quitting = false;
    std::string m_note;
    std::deque<int> m_answers;
};

// Reads the script named by QUARN_TEST_DRIVER (saying so on standard error)
// and installs the driver for the whole run: boxes from here on follow its
// rules. false when the variable is not set. A script that cannot be read is
// reported and leaves no driver.
bool testDriverInstall(CTembraSoloApp* app);
// Starts the verbs (the event loop runs next).
void testDriverStart();
// Removes the driver (end of the run).
void testDriverRemove();
TestDriver* testDriver();
