// The command registry: routing through the four levels, ranges, the update
// defaults, actions and their update passes, posted commands, pane menus and
// the "not available yet" notice.
#include "platform/qt/commands.h"
#include "platform/qt/strings.h"

#include <QAction>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <fstream>

namespace {

// Registers handlers under numeric ids, runs them by direct call, by action or through the event
// loop, and compares what they leave behind with the expected result. Handlers made by record
// append a name and the id to ran, so one list shows which level ran and in what order; others
// write to locals of the test that they hold by reference. The registry is shared by the tests, so
// the fixture resets it on both sides and each test registers what it needs.
class Commands : public ::testing::Test
{
protected:
    void SetUp() override { commandsReset(); }
    void TearDown() override { commandsReset(); }
    std::vector<std::string> ran;
    CommandHandler record(const char* who)
    {
        // The handler keeps the fixture's address and the bare who pointer, so both must still be
        // there when it runs; the literals passed here are.
        return [this, who](int id) { ran.push_back(std::string(who) + " " + std::to_string(id)); };
    }
};

}  // namespace

TEST_F(Commands, RoutesToTheFirstLevelThatRunsTheId)
{
    commandsRegister(CmdLevel::Application, 100, record("app"));
    commandsRegister(CmdLevel::Frame, 100, record("frame"));
    commandsRegister(CmdLevel::Document, 100, record("doc"));
    commandsRegister(CmdLevel::View, 100, record("view"));
    commandsRegister(CmdLevel::Application, 101, record("app"));
    commandsRegister(CmdLevel::Frame, 101, record("frame"));
    // 102 goes to the document first and the application second, the reverse of 101, so a rule
    // that lets the latest registration win would fail here.
    commandsRegister(CmdLevel::Document, 102, record("doc"));
    commandsRegister(CmdLevel::Application, 102, record("app"));
    EXPECT_EQ(commandsExecute(100), CommandResult::Done);
    EXPECT_EQ(commandsExecute(101), CommandResult::Done);
    EXPECT_EQ(commandsExecute(102), CommandResult::Done);
    EXPECT_EQ(ran, (std::vector<std::string>{"view 100", "frame 101", "doc 102"}));

    // Another view's target takes the view level's place.
    CommandTarget other;
    other.on(101, record("other view"));
    commandsSetTarget(CmdLevel::View, &other);
    commandsExecute(101);
    // Gives the view level back to the registered handlers and drops the address of other, a local
    // of this test.
    commandsSetTarget(CmdLevel::View, nullptr);
    commandsExecute(100);
    EXPECT_EQ(ran.back(), "view 100");
    EXPECT_EQ(ran[3], "other view 101");
}

// What an update handler leaves decides whether the command runs: nothing set
// is enabled when something runs it, Enable(false) stops it, no handler
// anywhere is unknown, the frame's update rules an application command, and
// an enabled command with nothing to run it says so.
TEST_F(Commands, UpdateHandlersDecideWhetherTheCommandRuns)
{
    std::vector<std::string> notices;
    commandsSetNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
    // 206 and 200 share an update handler that sets nothing; 206 has nothing to run and ends
    // Disabled without a notice, while 200 runs.
    commandsRegister(CmdLevel::Frame, 206, {}, [](CCmdUI&) {});
    commandsRegister(CmdLevel::Frame, 200, record("frame"), [](CCmdUI&) {});
    commandsRegister(CmdLevel::Frame, 201, record("frame"), [](CCmdUI& ui) { ui.Enable(false); });
    commandsRegister(CmdLevel::Frame, 202, {}, [](CCmdUI& ui) { ui.Enable(true); });
    commandsRegister(CmdLevel::Frame, 203, {}, [](CCmdUI& ui) { ui.Enable(false); });
    commandsRegister(CmdLevel::Application, 203, record("app"));
    // 204 sets a check mark and leaves the enabled state alone, so the application's handler still
    // runs; 203 above is stopped by the frame although the application could run it.
    commandsRegister(CmdLevel::Frame, 204, {}, [](CCmdUI& ui) { ui.SetCheck(1); });
    commandsRegister(CmdLevel::Application, 204, record("app"));
    commandsRegisterDisabled(205);
    commandsRegister(CmdLevel::Frame, 205, record("frame"));
    struct Case
    {
        int id;
        CommandResult result;
    } cases[] = {
        {200, CommandResult::Done},
        {201, CommandResult::Disabled},
        {202, CommandResult::Done},
        {203, CommandResult::Disabled},
        {204, CommandResult::Done},
        {205, CommandResult::Disabled},
        {206, CommandResult::Disabled},
        {299, CommandResult::Unknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandsExecute(c.id), c.result) << "id " << c.id;
    EXPECT_EQ(ran, (std::vector<std::string>{"frame 200", "app 204"}));
    EXPECT_EQ(notices, std::vector<std::string>{"Command 202: not available yet"});
}

TEST_F(Commands, RangesPassTheIdAndSingleIdsComeFirst)
{
    std::vector<int> got;
    commandsRegisterRange(CmdLevel::Frame, 4745, 4747, [&got](int id) { got.push_back(id); },
        [](CCmdUI& ui) { ui.SetRadio(ui.m_nID == 4746); });
    commandsRegisterRange(CmdLevel::Frame, 4299, 4309, [&got](int id) { got.push_back(-id); });
    // 4300 lies inside the range 4299 to 4309 registered just before. The single handler stores
    // ten times the id, so 43000 shows that it ran; -4300 would mean the range did.
    commandsRegister(CmdLevel::Frame, 4300, [&got](int id) { got.push_back(id * 10); });
    for (int id : {4745, 4747, 4299, 4300, 4309})
        EXPECT_EQ(commandsExecute(id), CommandResult::Done) << id;
    EXPECT_EQ(commandsExecute(4748), CommandResult::Unknown);
    EXPECT_EQ(got, (std::vector<int>{4745, 4747, -4299, 43000, -4309}));

    // The object starts with id 0, so the query has to put the asked id into m_nID for the
    // comparison with 4746 to hold.
    CCmdUI ui(0);
    commandsQuery(4746, &ui);
    EXPECT_EQ(ui.m_radio, std::optional<bool>(true));
    commandsQuery(4745, &ui);
    EXPECT_EQ(ui.m_radio, std::optional<bool>(false));
}

TEST_F(Commands, ActionsTakeTheirStateTextAndPromptAndRunTheCommand)
{
    QTemporaryDir dir;
    {
        // The block closes the stream, so the lines are on disk before the folder is set. The
        // doubled backslash puts a backslash and an n into the file: they part prompt from tool
        // tip, and 3202 without them has no tool tip.
        std::ofstream out((dir.path() + "/strings-en.txt").toStdString());
        out << "3201\tShow or hide the bookmarks pane\\nBookmarks\n3202\tOnly a prompt\n";
    }
    stringsSetFolder(dir.path().toStdString());
    bool checked = true;
    int runs = 0;
    commandsRegister(CmdLevel::Frame, 3201, [&runs](int) { ++runs; },
        [&checked](CCmdUI& ui) {
            ui.SetCheck(checked ? 1 : 0);
            ui.SetText(checked ? "Hide Bookmarks" : "Bookmarks");
        });
    QAction* action = commandAction(3201);
    EXPECT_EQ(commandAction(3201), action);
    EXPECT_EQ(action->statusTip(), "Show or hide the bookmarks pane");
    EXPECT_EQ(action->toolTip(), "Bookmarks");
    EXPECT_EQ(commandPrompt(3202), "Only a prompt");
    EXPECT_EQ(commandToolTip(3202), "");

    QMenu menu;
    menu.addAction(action);
    menu.addAction(commandAction(3999));  // nothing takes it
    commandsWatchMenu(&menu);
    // Sending the signal by hand stands for opening the menu and starts the update pass.
    emit menu.aboutToShow();
    EXPECT_TRUE(action->isChecked());
    EXPECT_EQ(action->text(), "Hide Bookmarks");
    EXPECT_FALSE(commandAction(3999)->isEnabled());
    checked = false;
    emit menu.aboutToShow();
    EXPECT_FALSE(action->isChecked());
    // One run after two update passes shows that changing the check mark did not run the command.
    action->trigger();
    EXPECT_EQ(runs, 1);
    stringsSetFolder("");
}

TEST_F(Commands, ToolBarsFollowTheirUpdateHandlersOnTheTimer)
{
    bool enabled = true;
    commandsRegister(CmdLevel::Frame, 1679, [](int) {}, [&enabled](CCmdUI& ui) { ui.Enable(enabled); });
    QToolBar bar;
    bar.addAction(commandAction(1679));
    bar.show();
    commandsWatchToolBar(&bar);
    EXPECT_TRUE(commandAction(1679)->isEnabled());
    enabled = false;
    // Nothing here asks for an update, so the change has to come from the timer. The macro keeps
    // the event loop running until the action is disabled, for at most 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(!commandAction(1679)->isEnabled(), 10000);
}

TEST_F(Commands, PostedCommandsRunFromTheEventLoop)
{
    commandsRegister(CmdLevel::Frame, 57665, record("frame"));
    postCommand(57665);
    EXPECT_TRUE(ran.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"frame 57665"}));
}

TEST_F(Commands, PaneMenusRunInThePaneOnly)
{
    CommandTarget pane;
    pane.on(40049, record("pane"));
    commandsRegister(CmdLevel::Application, 40049, record("app"));
    QMenu menu;
    QAction* item = commandPaneAction(&menu, 40049, &pane);
    emit menu.aboutToShow();
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    EXPECT_EQ(ran, (std::vector<std::string>{"pane 40049"}));
    EXPECT_EQ(commandsExecuteIn(pane, 1), CommandResult::Unknown);
    // An item the pane only updates, or disables, stays disabled.
    pane.onUpdate(3026, [](CCmdUI& ui) { ui.Enable(true); });
    pane.on(3123, record("pane"), [](CCmdUI& ui) { ui.Enable(false); });
    QAction* updateOnly = commandPaneAction(&menu, 3026, &pane);
    QAction* disabled = commandPaneAction(&menu, 3123, &pane);
    // Both items were added after the first pass, so the signal is sent again.
    emit menu.aboutToShow();
    EXPECT_FALSE(updateOnly->isEnabled());
    EXPECT_FALSE(disabled->isEnabled());
    EXPECT_EQ(commandsExecuteIn(pane, 3123), CommandResult::Disabled);
}

TEST_F(Commands, LaterWorkSaysNotAvailableWithItsMenuText)
{
    std::vector<std::string> notices;
    commandsSetNoticeSink([&notices](const std::string& text) { notices.push_back(text); });
    commandsRegisterNotAvailable(CmdLevel::Frame, 4480, [](CCmdUI& ui) { ui.Enable(true); });
    commandsRegisterNotAvailableRange(CmdLevel::Frame, 40149, 40154);
    // The notice uses the action's text without its menu marks: the single & and the closing dots
    // go, and && becomes one &.
    commandAction(4480)->setText("&Join...");
    commandAction(40150)->setText("Text && Field");
    EXPECT_EQ(commandsExecute(4480), CommandResult::Done);
    EXPECT_EQ(commandsExecute(40150), CommandResult::Done);
    EXPECT_EQ(commandsExecute(40155), CommandResult::Unknown);
    EXPECT_EQ(notices, (std::vector<std::string>{"Join: not available yet", "Text & Field: not available yet"}));
    EXPECT_TRUE(commandsIsNotAvailable(40154));
    EXPECT_FALSE(commandsIsNotAvailable(40155));
}
