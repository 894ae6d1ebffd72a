// The command registry: every menu item, tool-bar button, key and posted
// request of the GUI is an int command id. A command runs through four
// routing levels in turn (view, document, frame, application); the first
// level with a command handler for the id runs it. Before it runs, the id's
// update handler (the first level holding one) decides whether it is
// enabled; an update handler that sets nothing leaves the command enabled
// when a level runs it, and a command with no handler at any level is
// disabled. An id enabled by its update handler with no level to run it
// says that its work is not available yet (commandNotAvailable).
//
// Each id has one QAction (made on first use): its status tip and tool tip
// come from the string table under the id ("<prompt>\n<tool tip>"), its text
// from whoever puts it in a menu. Triggering the action runs the command.
// Menus watched by the registry run their items' update handlers when they
// are about to show; watched tool bars are updated by one 200 ms timer.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QString;
class QMenu;
class QObject;
class QToolBar;

enum class CmdLevel { View = 0, Document = 1, Frame = 2, Application = 3 };
constexpr int kCmdLevelCount = 4;

// The update handler's view of one command's user-interface state. A handler
// calls any of these; what it does not call stays as it was.
class CCmdUI
{
public:
    explicit CCmdUI(int id) : m_nID(id) {}
    void Enable(bool on = true) { m_enabled = on; }
    // 0 unchecked, 1 checked, 2 indeterminate (shown as checked).
    void SetCheck(int check = 1) { m_check = check; }
    void SetRadio(bool on = true) { m_radio = on; }
    void SetText(const std::string& text) { m_text = text; }

    int m_nID;
    std::optional<bool> m_enabled;
    std::optional<int> m_check;
    std::optional<bool> m_radio;
    std::optional<std::string> m_text;
};

using CommandHandler = std::function<void(int id)>;
using UpdateHandler = std::function<void(CCmdUI&)>;

// One level's map of commands: single ids and inclusive id ranges, each with
// a command handler, an update handler or both (either may be empty). A range
// handler receives the id. A later entry for an id replaces the earlier one;
// single ids are looked up before ranges.
class CommandTarget
{
public:
    void on(int id, CommandHandler command, UpdateHandler update = {});
    void onUpdate(int id, UpdateHandler update) { on(id, {}, std::move(update)); }
    void onRange(int first, int last, CommandHandler command, UpdateHandler update = {});
    void onUpdateRange(int first, int last, UpdateHandler update) { onRange(first, last, {}, std::move(update)); }
    // Removes the id's single entry (ranges stay).
    void remove(int id);
    void clear();

    bool hasCommand(int id) const;
    bool hasUpdate(int id) const;
    // Runs the id's command handler; false when there is none.
    bool runCommand(int id) const;
    // Runs the id's update handler; false when there is none.
    bool runUpdate(CCmdUI& ui) const;

private:
    struct Entry
    {
        int first;
        int last;
        CommandHandler command;
        UpdateHandler update;
    };
    const Entry* findCommand(int id) const;
    const Entry* findUpdate(int id) const;
    std::vector<Entry> m_single;  // sorted by id
    std::vector<Entry> m_ranges;  // latest last
};

// The target of a routing level. The registry owns one target per level;
// commandsSetTarget puts another in its place (the active view's, for
// instance; null restores the registry's own).
CommandTarget& commandsLevel(CmdLevel level);
void commandsSetTarget(CmdLevel level, CommandTarget* target);

// Registration on a level's current target (shorthands).
void commandsRegister(CmdLevel level, int id, CommandHandler command, UpdateHandler update = {});
void commandsRegisterRange(CmdLevel level, int first, int last, CommandHandler command, UpdateHandler update = {});
// An id that no handler takes: present, always disabled, doing nothing.
void commandsRegisterDisabled(int id);
bool commandsIsRegisteredDisabled(int id);
// A command whose work lies ahead: its handler calls commandNotAvailable
// (below); its update handler, when given, is its enabling rule.
void commandsRegisterNotAvailable(CmdLevel level, int id, UpdateHandler update = {});
void commandsRegisterNotAvailableRange(CmdLevel level, int first, int last, UpdateHandler update = {});
// Whether the id was registered through commandsRegisterNotAvailable*.
bool commandsIsNotAvailable(int id);

enum class CommandResult { Done, Disabled, Unknown };

// The id's state after routing its update handler (no handler anywhere:
// disabled). Unknown when no level knows the id at all.
CommandResult commandsQuery(int id, CCmdUI* state = nullptr);
// Runs the id when it is enabled: Done, Disabled (nothing ran) or Unknown.
CommandResult commandsExecute(int id);
// Runs the id in one target only (a pane's context menu; the pane's handler
// may forward to the application with commandsExecuteAt).
CommandResult commandsExecuteIn(const CommandTarget& target, int id);
CommandResult commandsExecuteAt(CmdLevel level, int id);
// Queues the id to run from the event loop (as a posted command message).
void postCommand(int id);
// Called for every id that is run (Done or Disabled) before it runs; tests
// and the test driver record with it. Empty removes it.
void commandsSetObserver(std::function<void(int id, CommandResult)> observer);

// The id's action (made on first use, owned by the registry). Its data()
// holds the id. Triggering it runs commandsExecute(id).
QAction* commandAction(int id);
// The action when it exists, else null.
QAction* commandFindAction(int id);
// The prompt (status text) and tool tip of an id from the string table: the
// text before and after the first "\n"; a text without one is the prompt,
// and the tool tip is then empty.
std::string commandPrompt(int id);
std::string commandToolTip(int id);
// The id's menu text without its '&' markers and a trailing "...";
// "" when none was set.
std::string commandMenuText(int id);

// Menu texts. The command table, the update handlers (CCmdUI::SetText) and
// the string table write a menu text the way the class library's resources
// do: "&" before the mnemonic letter, "&&" for an ampersand shown as such.
// commandMenuLabel turns such a text into Qt's action text, the one place
// where that happens. An "&" before a blank, before a tab or at the end
// marks no letter and is shown as an ampersand ("Find & Replace"); only the
// first marked letter stays the mnemonic. The result reads the same when
// converted again. A tab and what follows (a key's name) are kept.
QString commandMenuLabel(const std::string& text);
// A text shown exactly as it is (a file name, a font or signature name):
// every "&" an ampersand.
QString commandPlainLabel(const std::string& text);

// Applies the id's update handler to its action (enabled, checked, text).
void commandsUpdateAction(QAction* action);
// Updates every action of a menu that carries an id (sub-menus update when
// they show).
void commandsUpdateMenu(QMenu* menu);
// The menu updates its items whenever it is about to show.
void commandsWatchMenu(QMenu* menu);
// The tool bar's actions are updated every 200 ms (and at once).
void commandsWatchToolBar(QToolBar* bar);
// Runs the tool-bar pass now (tests; the timer calls it).
void commandsUpdateToolBars();

// A pane's context-menu item: an action of its own, named by the id's menu
// text and prompt, that runs the id in the pane's target and takes its state
// from the pane's update handler when the menu shows.
QAction* commandPaneAction(QMenu* menu, int id, const CommandTarget* pane);

// A command whose work lies ahead: tells "<menu text>: not available yet"
// through the notice sink (the frame shows it in the status bar and writes
// it to the log). The sink defaults to Qt's info log.
void commandNotAvailable(int id);
void commandsSetNoticeSink(std::function<void(const std::string&)> sink);
// The text commandNotAvailable gives for an id.
std::string commandNotAvailableText(int id);

// Forgets every handler, target, action, watched bar, observer and sink
// (tests start clean with it; the frame at exit).
void commandsReset();
