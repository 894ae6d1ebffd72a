/*
 * Routes numbered commands to handlers and keeps the Qt actions that trigger them in step with
 * their state. Each level has a CommandTarget; routing asks the levels in ascending order and
 * takes the first that holds a handler of the needed kind. A triggered shared action reaches
 * commandsExecute, which runs the update routing first and the command only if that leaves it
 * enabled. Watched menus refresh as they open, watched tool bars on a timer. All this shares one
 * registry without a lock, so it belongs to the GUI thread, and commandsReset empties it when the
 * watched application object goes.
 */
#include "platform/qt/commands.h"

#include "platform/qt/strings.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QToolBar>
#include <QtDebug>

#include <algorithm>
#include <array>
#include <map>
#include <memory>

// Inserts or replaces the entry of one id and keeps m_single sorted, which the binary searches
// here rely on. A replacement sets both handlers: registering an id again with just an update
// handler drops its earlier command.
void CommandTarget::on(int id, CommandHandler command, UpdateHandler update)
{
    auto at = std::lower_bound(
        m_single.begin(), m_single.end(), id, [](const Entry& e, int key) { return e.first < key; });
    if (at != m_single.end() && at->first == id) {
        at->command = std::move(command);
        at->update = std::move(update);
        return;
    }
    m_single.insert(at, Entry{id, id, std::move(command), std::move(update)});
}

void CommandTarget::onRange(int first, int last, CommandHandler command, UpdateHandler update)
{
    if (first > last)
        std::swap(first, last);
    // Ranges may overlap, and the searches walk them from the newest back: after 100 to 200 and
    // then 150 to 160, id 155 goes to the second and 120 to the first.
    m_ranges.push_back(Entry{first, last, std::move(command), std::move(update)});
}

// Takes away the single entry alone; a range that covers the id then answers for it.
void CommandTarget::remove(int id)
{
    auto at = std::lower_bound(
        m_single.begin(), m_single.end(), id, [](const Entry& e, int key) { return e.first < key; });
    if (at != m_single.end() && at->first == id)
        m_single.erase(at);
}

void CommandTarget::clear()
{
    m_single.clear();
    m_ranges.clear();
}

// A single entry answers for its id only for what it holds: a single update
// handler beside a range's command handler leaves the range's command in
// force, so a frame can add an update rule to an id another level runs.
const CommandTarget::Entry* CommandTarget::findCommand(int id) const
{
    auto at = std::lower_bound(
        m_single.begin(), m_single.end(), id, [](const Entry& e, int key) { return e.first < key; });
    if (at != m_single.end() && at->first == id && at->command)
        return &*at;
    for (auto it = m_ranges.rbegin(); it != m_ranges.rend(); ++it)
        if (id >= it->first && id <= it->last && it->command)
            return &*it;
    return nullptr;
}

// Searched apart from the command, so an id can take its update rule from a range and its command
// from a single entry, or the reverse.
const CommandTarget::Entry* CommandTarget::findUpdate(int id) const
{
    auto at = std::lower_bound(
        m_single.begin(), m_single.end(), id, [](const Entry& e, int key) { return e.first < key; });
    if (at != m_single.end() && at->first == id && at->update)
        return &*at;
    for (auto it = m_ranges.rbegin(); it != m_ranges.rend(); ++it)
        if (id >= it->first && id <= it->last && it->update)
            return &*it;
    return nullptr;
}

bool CommandTarget::hasCommand(int id) const { return findCommand(id) != nullptr; }
bool CommandTarget::hasUpdate(int id) const { return findUpdate(id) != nullptr; }

bool CommandTarget::runCommand(int id) const
{
    const Entry* e = findCommand(id);
    if (!e)
        return false;
    // A copy: the handler may replace its own entry.
    CommandHandler handler = e->command;
    handler(id);
    return true;
}

bool CommandTarget::runUpdate(CCmdUI& ui) const
{
    const Entry* e = findUpdate(ui.m_nID);
    if (!e)
        return false;
    // Copied as in runCommand, because changing the entries while the handler runs could destroy
    // it.
    UpdateHandler handler = e->update;
    handler(ui);
    return true;
}

namespace {

struct CmdRegistry
{
    std::array<CommandTarget, kCmdLevelCount> own;
    // Borrowed targets that stand in for own at their level; null means own is used.
    std::array<CommandTarget*, kCmdLevelCount> current{};
    // One shared action for each id, owned here.
    std::map<int, std::unique_ptr<QAction>> actions;
    // A QPointer turns null when its bar is deleted elsewhere, so a bar needs no unregistering.
    std::vector<QPointer<QToolBar>> bars;
    std::unique_ptr<QTimer> barTimer;
    std::function<void(int, CommandResult)> observer;
    std::function<void(const std::string&)> noticeSink;
    std::vector<int> disabled;  // sorted
    std::vector<std::pair<int, int>> notAvailable;  // id ranges
};

CmdRegistry& cmdRegistry()
{
    static CmdRegistry registry;
    return registry;
}

// Actions and the timer are Qt objects: they go with the application, not
// with the process's static destructors.
void cmdWatchApplication()
{
    // Remembers the application already connected, so repeated calls connect once and a later
    // application object in the same process gets its own connection.
    static QPointer<QCoreApplication> watched;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || watched == app)
        return;
    watched = app;
    QObject::connect(app, &QObject::destroyed, [] { commandsReset(); });
}

const CommandTarget* cmdTargetAt(int level)
{
    CmdRegistry& r = cmdRegistry();
    return r.current[level] ? r.current[level] : &r.own[level];
}

bool cmdIsDisabledId(int id)
{
    const auto& list = cmdRegistry().disabled;
    return std::binary_search(list.begin(), list.end(), id);
}

// The routing of an update: the first level holding an update handler runs
// it. With none, the item is enabled when a level runs the command (MFC's
// default), disabled otherwise. Returns false when no level knows the id.
bool cmdRouteUpdate(CCmdUI& ui)
{
    // The disabled list wins over the handlers of all levels, and no update handler runs for such
    // an id.
    if (cmdIsDisabledId(ui.m_nID)) {
        ui.Enable(false);
        return true;
    }
    bool known = false;
    for (int level = 0; level < kCmdLevelCount; ++level) {
        const CommandTarget* t = cmdTargetAt(level);
        if (t->runUpdate(ui)) {
            known = true;
            break;
        }
    }
    // Looked up over all levels apart from the update, since the rule may sit at one level and the
    // command at another.
    bool runnable = false;
    for (int level = 0; level < kCmdLevelCount && !runnable; ++level)
        runnable = cmdTargetAt(level)->hasCommand(ui.m_nID);
    if (!known && !runnable)
        return false;
    // An update rule that says nothing leaves the item enabled when a level
    // runs it and disabled when none does; one that enables it explicitly is
    // obeyed (commandsExecute then tells that the work is not there yet).
    if (!ui.m_enabled)
        ui.m_enabled = runnable;
    return true;
}

// Turns a menu label into a bare name: "&Save As..." followed by a tab and a shortcut becomes
// "Save As", and "R&&D" becomes "R&D".
std::string cmdStripMenuText(const QString& text)
{
    QString t = text;
    int tab = t.indexOf('\t');
    if (tab >= 0)
        t.truncate(tab);
    // "&&" is a literal ampersand; a single '&' marks the mnemonic.
    QString out;
    for (int i = 0; i < t.size(); ++i) {
        if (t[i] == '&') {
            if (i + 1 < t.size() && t[i + 1] == '&') {
                out += '&';
                ++i;
            }
            continue;
        }
        out += t[i];
    }
    // Trimmed first so that trailing blanks do not hide the dots, and again at the end for a blank
    // that stood before them.
    out = out.trimmed();
    if (out.endsWith("..."))
        out.chop(3);
    else if (out.endsWith(QChar(0x2026)))
        out.chop(1);
    return out.trimmed().toStdString();
}

void cmdApplyState(QAction* action, const CCmdUI& ui)
{
    action->setEnabled(ui.m_enabled.value_or(true));
    // A radio state takes precedence over a check state, and a nonzero check, such as 2, shows as
    // checked. setChecked emits toggled and not triggered, so a refresh does not run the command.
    if (ui.m_check || ui.m_radio) {
        action->setCheckable(true);
        bool on = ui.m_radio ? *ui.m_radio : *ui.m_check != 0;
        action->setChecked(on);
    }
    if (ui.m_text)
        action->setText(commandMenuLabel(*ui.m_text));
}

int cmdActionId(const QAction* action)
{
    bool ok = false;
    int id = action->data().toInt(&ok);
    return ok ? id : 0;
}

}  // namespace

// Registrations by level come through here, so while a target is set for the level they land in
// that target and not in the registry's own.
CommandTarget& commandsLevel(CmdLevel level)
{
    CmdRegistry& r = cmdRegistry();
    int i = static_cast<int>(level);
    return r.current[i] ? *r.current[i] : r.own[i];
}

// The pointer is kept but not owned: the caller must set another target or null before this one is
// destroyed. Null brings the level's own entries back into force.
void commandsSetTarget(CmdLevel level, CommandTarget* target)
{
    cmdRegistry().current[static_cast<int>(level)] = target;
}

void commandsRegister(CmdLevel level, int id, CommandHandler command, UpdateHandler update)
{
    commandsLevel(level).on(id, std::move(command), std::move(update));
}

void commandsRegisterRange(CmdLevel level, int first, int last, CommandHandler command, UpdateHandler update)
{
    commandsLevel(level).onRange(first, last, std::move(command), std::move(update));
}

void commandsRegisterDisabled(int id)
{
    auto& list = cmdRegistry().disabled;
    // Keeps the list sorted and free of duplicates for the binary search. An id stays on it until
    // commandsReset.
    auto at = std::lower_bound(list.begin(), list.end(), id);
    if (at == list.end() || *at != id)
        list.insert(at, id);
}

bool commandsIsRegisteredDisabled(int id)
{
    return cmdIsDisabledId(id);
}

void commandsRegisterNotAvailable(CmdLevel level, int id, UpdateHandler update)
{
    commandsRegisterNotAvailableRange(level, id, id, std::move(update));
}

void commandsRegisterNotAvailableRange(CmdLevel level, int first, int last, UpdateHandler update)
{
    if (first > last)
        std::swap(first, last);
    // A real command handler that shows the notice, so the ids count as runnable and stay enabled
    // unless the update rule or the disabled list says otherwise.
    CommandHandler hook = [](int id) { commandNotAvailable(id); };
    // A single id goes among the single entries, where it is found before the target's ranges.
    if (first == last)
        commandsLevel(level).on(first, std::move(hook), std::move(update));
    else
        commandsLevel(level).onRange(first, last, std::move(hook), std::move(update));
    cmdRegistry().notAvailable.emplace_back(first, last);
}

bool commandsIsNotAvailable(int id)
{
    for (const auto& [first, last] : cmdRegistry().notAvailable)
        if (id >= first && id <= last)
            return true;
    return false;
}

// Runs the update routing but not the command, so Done means here that the command could be
// executed. state is filled for an unknown id too.
CommandResult commandsQuery(int id, CCmdUI* state)
{
    CCmdUI ui(id);
    bool known = cmdRouteUpdate(ui);
    if (state)
        *state = ui;
    if (!known)
        return CommandResult::Unknown;
    return ui.m_enabled.value_or(true) ? CommandResult::Done : CommandResult::Disabled;
}

CommandResult commandsExecute(int id)
{
    CommandResult result = commandsQuery(id);
    if (result == CommandResult::Unknown)
        return result;
    CmdRegistry& r = cmdRegistry();
    // The observer hears of disabled attempts as well, but not of unknown ids, and is told before
    // the command runs. It is called through a copy because it may replace itself.
    if (r.observer) {
        auto observer = r.observer;
        observer(id, result);
    }
    if (result != CommandResult::Done)
        return result;
    for (int level = 0; level < kCmdLevelCount; ++level)
        if (cmdTargetAt(level)->runCommand(id))
            return CommandResult::Done;
    // Enabled by its rule with nothing to run it (an application command
    // whose work comes later): never silent.
    commandNotAvailable(id);
    return CommandResult::Done;
}

// Asks this target alone: the other levels and the disabled list do not count, and the observer is
// not told. An update rule without a command gives Disabled, not Unknown.
CommandResult commandsExecuteIn(const CommandTarget& target, int id)
{
    CCmdUI ui(id);
    bool hasUpdate = target.runUpdate(ui);
    bool hasCommand = target.hasCommand(id);
    if (!hasUpdate && !hasCommand)
        return CommandResult::Unknown;
    if (!hasCommand || !ui.m_enabled.value_or(true))
        return CommandResult::Disabled;
    target.runCommand(id);
    return CommandResult::Done;
}

CommandResult commandsExecuteAt(CmdLevel level, int id)
{
    return commandsExecuteIn(*cmdTargetAt(static_cast<int>(level)), id);
}

void postCommand(int id)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued, so the command runs from the event loop after the caller has returned, and its state
    // is queried then, not now. Without an application the request is dropped.
    QMetaObject::invokeMethod(app, [id] { commandsExecute(id); }, Qt::QueuedConnection);
}

void commandsSetObserver(std::function<void(int, CommandResult)> observer)
{
    cmdRegistry().observer = std::move(observer);
}

QAction* commandFindAction(int id)
{
    auto& actions = cmdRegistry().actions;
    auto it = actions.find(id);
    return it == actions.end() ? nullptr : it->second.get();
}

// Makes the action on the first request and returns the same one afterwards, so menus and tool
// bars that share it show one state. The registry owns it, so callers must not delete it.
QAction* commandAction(int id)
{
    if (QAction* found = commandFindAction(id))
        return found;
    cmdWatchApplication();
    auto action = std::make_unique<QAction>();
    // The id travels in the action's data, where commandsUpdateAction finds it again.
    action->setData(id);
    QString prompt = QString::fromStdString(commandPrompt(id));
    QString tip = QString::fromStdString(commandToolTip(id));
    action->setStatusTip(prompt);
    // With no tool tip set, Qt derives one from the action's text.
    if (!tip.isEmpty())
        action->setToolTip(tip);
    QObject::connect(action.get(), &QAction::triggered, [id] { commandsExecute(id); });
    QAction* raw = action.get();
    cmdRegistry().actions.emplace(id, std::move(action));
    return raw;
}

// A string holds the prompt, a newline and then the tool tip: "Save the file", newline, "Save"
// splits into those two parts. Without a newline the whole text is the prompt and the tip is
// empty.
std::string commandPrompt(int id)
{
    const std::string& text = stringsGet(id);
    size_t nl = text.find('\n');
    return nl == std::string::npos ? text : text.substr(0, nl);
}

std::string commandToolTip(int id)
{
    const std::string& text = stringsGet(id);
    size_t nl = text.find('\n');
    return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

std::string commandMenuText(int id)
{
    // Looks the action up without creating it, so an id for which none was made gives an empty
    // text.
    QAction* action = commandFindAction(id);
    return action ? cmdStripMenuText(action->text()) : std::string();
}

// Rewrites the ampersands so that Qt sees at most one mnemonic: "&Save && E&xit" becomes "&Save &&
// Exit", and "R& D" becomes "R&& D".
QString commandMenuLabel(const std::string& text)
{
    const QString in = QString::fromStdString(text);
    QString out;
    out.reserve(in.size() + 4);
    bool marked = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in[i];
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        const QChar next = i + 1 < in.size() ? in[i + 1] : QChar();
        if (next == QLatin1Char('&')) {
            // "&&": one ampersand shown.
            out += QLatin1String("&&");
            // Steps over the second ampersand, which would otherwise be read as a mark for the
            // character after it.
            ++i;
        } else if (next.isNull() || next.isSpace()) {
            // Nothing to mark: the ampersand is text.
            out += QLatin1String("&&");
        } else if (!marked) {
            out += QLatin1Char('&');
            marked = true;
        }
        // A second marked letter loses its mark (Qt would take the first).
    }
    return out;
}

// For text that has no mnemonics: "R&D" becomes "R&&D", which Qt shows as "R&D".
QString commandPlainLabel(const std::string& text)
{
    QString out = QString::fromStdString(text);
    out.replace(QLatin1Char('&'), QLatin1String("&&"));
    return out;
}

void commandsUpdateAction(QAction* action)
{
    if (!action)
        return;
    int id = cmdActionId(action);
    // An action without a positive id in its data is not a command and keeps its state.
    if (id <= 0)
        return;
    CCmdUI ui(id);
    // An id that no level knows is shown disabled.
    if (!cmdRouteUpdate(ui))
        ui.Enable(false);
    cmdApplyState(action, ui);
}

void commandsUpdateMenu(QMenu* menu)
{
    if (!menu)
        return;
    // Entries that open a submenu are left out; a submenu refreshes when it opens, if it is
    // watched itself.
    for (QAction* action : menu->actions())
        if (!action->isSeparator() && !action->menu())
            commandsUpdateAction(action);
}

void commandsWatchMenu(QMenu* menu)
{
    if (!menu)
        return;
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] { commandsUpdateMenu(menu); });
}

void commandsUpdateToolBars()
{
    auto& bars = cmdRegistry().bars;
    // Bars deleted since the last pass go first, because the loop below dereferences each pointer.
    bars.erase(std::remove_if(bars.begin(), bars.end(), [](const QPointer<QToolBar>& b) { return b.isNull(); }),
        bars.end());
    for (const auto& bar : bars) {
        // The actions of a hidden bar catch up on the first pass after it is shown.
        if (!bar->isVisible())
            continue;
        for (QAction* action : bar->actions())
            if (!action->isSeparator())
                commandsUpdateAction(action);
    }
}

void commandsWatchToolBar(QToolBar* bar)
{
    if (!bar)
        return;
    CmdRegistry& r = cmdRegistry();
    r.bars.push_back(bar);
    if (!r.barTimer) {
        cmdWatchApplication();
        r.barTimer = std::make_unique<QTimer>();
        // In milliseconds, so five passes a second; one timer, started with the first bar, serves
        // them all.
        r.barTimer->setInterval(200);
        QObject::connect(r.barTimer.get(), &QTimer::timeout, [] { commandsUpdateToolBars(); });
        r.barTimer->start();
    }
    // Refreshed at once, even while hidden, so the bar does not show stale states until the next
    // tick.
    for (QAction* action : bar->actions())
        if (!action->isSeparator())
            commandsUpdateAction(action);
}

// Adds a separate action to the menu, because triggering the shared one would go through all
// levels. Text and status tip are copied now, so later changes to the shared action are not
// followed. pane is held as a bare pointer and must stay alive as long as the menu can open or
// trigger the action.
QAction* commandPaneAction(QMenu* menu, int id, const CommandTarget* pane)
{
    if (!menu || !pane)
        return nullptr;
    QAction* shared = commandAction(id);
    QAction* action = menu->addAction(shared->text());
    action->setData(id);
    action->setStatusTip(shared->statusTip());
    QObject::connect(action, &QAction::triggered, menu, [pane, id] { commandsExecuteIn(*pane, id); });
    QObject::connect(menu, &QMenu::aboutToShow, action, [pane, action, id] {
        // The pane alone answers: enabled only when it runs the id and its
        // rule, if any, does not disable it.
        CCmdUI ui(id);
        pane->runUpdate(ui);
        bool runs = pane->hasCommand(id);
        ui.Enable(runs && ui.m_enabled.value_or(true));
        cmdApplyState(action, ui);
    });
    return action;
}

// Takes the first name that is not empty: menu text, tool tip, prompt, then the number, as in
// "Command 42: not available yet".
std::string commandNotAvailableText(int id)
{
    std::string name = commandMenuText(id);
    if (name.empty())
        name = commandToolTip(id);
    if (name.empty())
        name = commandPrompt(id);
    if (name.empty())
        name = "Command " + std::to_string(id);
    return name + ": not available yet";
}

void commandNotAvailable(int id)
{
    std::string text = commandNotAvailableText(id);
    CmdRegistry& r = cmdRegistry();
    if (r.noticeSink) {
        // Called through a copy, since the sink may replace itself.
        auto sink = r.noticeSink;
        sink(text);
    }
    else {
        // The text is passed as an argument, so a percent sign in it is not read as a format.
        qInfo("%s", text.c_str());
    }
}

void commandsSetNoticeSink(std::function<void(const std::string&)> sink)
{
    cmdRegistry().noticeSink = std::move(sink);
}

// Returns the registry to its initial state, after which it can be filled again. Action pointers
// obtained earlier are dead afterwards, because clearing the map deletes the actions.
void commandsReset()
{
    CmdRegistry& r = cmdRegistry();
    for (auto& t : r.own)
        t.clear();
    // Targets set from outside are detached but keep their entries, as the registry does not own
    // them.
    r.current.fill(nullptr);
    r.barTimer.reset();
    r.bars.clear();
    r.actions.clear();
    r.observer = nullptr;
    r.noticeSink = nullptr;
    r.disabled.clear();
    r.notAvailable.clear();
}
