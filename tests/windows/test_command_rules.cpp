// The main frame's enabling rules over a state snapshot (no window): what a
// missing document, view or page disables, the page-assembly rule under
// encryption, the link dialog and running searches; the work modes and their
// profile value; the font-size box's clipboard rule. Then the frame's
// registrations: every table id taken once, work modes on a frame, revert,
// the keys that reach the frame and the wheel over a docked list.
#include "windows/source/solo/cmdrules.h"

#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "global/core/global.h"
#include "ipd.h"
#include "pdf_fixtures.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/mainfrm.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// A document shown at a page, in editing mode, with every permission and
// owner access: each case takes away what it tests.
CmdRulesState rulesFullState()
{
    // Fields not set here keep their defaults, and the cases count on that: no resource pages, no
    // link dialog and no running search.
    CmdRulesState s;
    s.hasDocument = true;
    s.hasPdDoc = true;
    s.hasView = true;
    s.hasPage = true;
    s.textEditing = true;
    s.textBoxHeld = true;
    s.textSelection = true;
    // The permissions are bits in one mask, so a case that assigns a single flag drops the other
    // three at once.
    s.permitted = kPermitModify | kPermitCopy | kPermitFillForms | kPermitAssemble;
    s.ownerAccess = true;
    s.workMode = kWorkModeEditing;
    return s;
}

// One case of the table: an edit made to a fresh full state, then the answer expected from each
// rule.
struct RulesRow
{
    const char* name;
    // A plain function pointer, so the lambdas in the rows must not capture; all they can work on
    // is the state passed in.
    void (*change)(CmdRulesState&);
    // Rows fill these by position, in the order in which the loop checks the rules. Two swapped
    // values still compile and would test the wrong rule.
    bool loaded, pageShown, textBox, textSelection, object, assembly, findIdle;
};

TEST(CommandRules, PredicateTruthTable)
{
    const RulesRow rows[] = {
        {"full state", [](CmdRulesState&) {}, true, true, true, true, true, true, true},
        {"no document",
            [](CmdRulesState& s) {
                // A default state replaces the full one, so every rule that needs something
                // refuses. The find counts as idle all the same, since no search is running.
                s = CmdRulesState();
            },
            false, false, false, false, false, false, true},
        {"document without its PDF", [](CmdRulesState& s) { s.hasPdDoc = false; }, false, true, true, true, true,
            false, true},
        {"no view",
            [](CmdRulesState& s) {
                // The page goes with the view. The text rules then refuse although textBoxHeld and
                // textSelection are still set, which shows that they need more than those two
                // flags.
                s.hasView = false;
                s.hasPage = false;
            },
            true, false, false, false, false, false, true},
        {"no page", [](CmdRulesState& s) { s.hasPage = false; }, true, false, true, true, false, true, true},
        {"not text editing", [](CmdRulesState& s) { s.textEditing = false; }, true, true, false, false, true, true,
            true},
        {"no text box", [](CmdRulesState& s) { s.textBoxHeld = false; }, true, true, false, false, true, true, true},
        {"no selection", [](CmdRulesState& s) { s.textSelection = false; }, true, true, true, false, true, true,
            true},
        {"modify not permitted", [](CmdRulesState& s) { s.permitted = kPermitCopy; }, true, true, false, false, true,
            true, true},
        {"encrypted, level 4, no owner access",
            [](CmdRulesState& s) {
                // Without owner access the change level decides. Level 4 is not among 1, 2 and 5,
                // so assembly is refused while the other answers stay as they were.
                s.ownerAccess = false;
                s.changeLevel = 4;
            },
            true, true, true, true, true, false, true},
        {"encrypted, level 1, no owner access",
            [](CmdRulesState& s) {
                // The same loss of owner access, but level 1 is in the allowing set, so all seven
                // answers stay true.
                s.ownerAccess = false;
                s.changeLevel = 1;
            },
            true, true, true, true, true, true, true},
        {"link dialog visible", [](CmdRulesState& s) { s.linkDialogVisible = true; }, true, true, true, true, true,
            false, false},
        {"find/replace searching", [](CmdRulesState& s) { s.findReplaceSearching = true; }, true, true, true, true,
            true, true, false},
        {"bookmark find searching", [](CmdRulesState& s) { s.bookmarkFindSearching = true; }, true, true, true, true,
            true, true, false},
        {"annotation find searching", [](CmdRulesState& s) { s.annotFindSearching = true; }, true, true, true, true,
            true, true, false},
        {"hyperlink find searching", [](CmdRulesState& s) { s.hyperlinkFindSearching = true; }, true, true, true,
            true, true, true, false},
    };
    // Each row starts from a new full state, so the change of one row cannot leak into the next.
    for (const RulesRow& row : rows) {
        CmdRulesState s = rulesFullState();
        row.change(s);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EnableIfDocumentLoaded(s), row.loaded);
        EXPECT_EQ(IsPageShown(s), row.pageShown);
        EXPECT_EQ(EnableTextBoxCommand(s), row.textBox);
        EXPECT_EQ(EnableTextSelectionCommand(s), row.textSelection);
        EXPECT_EQ(EnableObjectCommand(s, true), row.object);
        // The second argument can veto on its own: with false the command is refused in every row,
        // the full state included.
        EXPECT_FALSE(EnableObjectCommand(s, false));
        EXPECT_EQ(IsPageAssemblyAllowed(s), row.assembly);
        EXPECT_EQ(isFindIdle(s), row.findIdle);
    }
}

TEST(CommandRules, AssemblyLevels)
{
    // Levels that allow assembly: 1, 2 and 5; under encryption method 2:
    // 2, 3 and 5.
    const bool plain[6] = {false, true, true, false, false, true};
    // Indexed by level like the table above. The two differ at levels 1 and 3 alone: method 2
    // refuses 1 and allows 3.
    const bool method2[6] = {false, false, true, true, false, true};
    for (int level = 0; level <= 5; ++level) {
        // Method 4 stands for the plain rule here; the call below repeats the level with method 2.
        EXPECT_EQ(cmdLevelAllowsAssembly(level, 4), plain[level]) << "level " << level;
        EXPECT_EQ(cmdLevelAllowsAssembly(level, 2), method2[level]) << "method 2, level " << level;
    }
}

TEST(CommandRules, ResourcePagesAndEditingFind)
{
    CmdRulesState s = rulesFullState();
    EXPECT_FALSE(EnableIfResourcePages(s));
    s.hasResourcePages = true;
    EXPECT_TRUE(EnableIfResourcePages(s));
    // The resource pages flag is still set here, so the refusal comes from the absent PDF
    // document.
    s.hasPdDoc = false;
    EXPECT_FALSE(EnableIfResourcePages(s));

    // Replace and its kin need editing mode first, then an idle find.
    s = rulesFullState();
    EXPECT_TRUE(EnableEditingFind(s));
    s.workMode = kWorkModeCommenting;
    EXPECT_FALSE(EnableEditingFind(s));
    // Editing mode is restored first, so that the refusal below can come from the running search
    // alone.
    s.workMode = kWorkModeEditing;
    s.annotFindSearching = true;
    EXPECT_FALSE(EnableEditingFind(s));
}

TEST(CommandRules, WorkModeCommands)
{
    struct Row
    {
        int id, mode;
        bool handTool;
    };
    // The ids follow the modes in order, 4745 + mode, and are checked in both directions: 4746
    // gives mode 1 and mode 1 gives 4746. Modes 0 and 1 take the hand tool, mode 2 does not.
    const Row rows[] = {{4745, 0, true}, {4746, 1, true}, {4747, 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(workModeForCommand(row.id), row.mode);
        EXPECT_EQ(workModeCheckedId(row.mode), row.id);
        EXPECT_EQ(workModeSelectsHandTool(row.mode), row.handTool);
    }
    // The neighbours on both sides of the range give -1, which is no mode.
    EXPECT_EQ(workModeForCommand(4744), -1);
    EXPECT_EQ(workModeForCommand(4748), -1);
    // A hand-edited profile value out of range opens for editing.
    EXPECT_EQ(workModeFromProfile(-1), 2);
    EXPECT_EQ(workModeFromProfile(3), 2);
    EXPECT_EQ(workModeFromProfile(1), 1);
}

TEST(CommandRules, WorkModeProfileValue)
{
    // Declared before the environment guard, so the guard is destroyed first, while the folder
    // still exists.
    quarntest::TempDir config;
    quarntest::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", config.path());
    profileReset();
    // Nothing is stored in the new folder yet, so this is the fallback, mode 2.
    EXPECT_EQ(workModeRead(), 2);
    workModeWrite(0);
    profileReset();
    // The default of -5 is no work mode, so a value that was not stored could not pass for the 0
    // written above.
    EXPECT_EQ(profileGetInt("QuarnPrefs", "WorkMode", -5), 0);
    EXPECT_EQ(workModeRead(), 0);
    // Written past workModeWrite, as a hand edit would be: 9 is outside 0 to 2, so reading gives
    // 2.
    profileWriteInt("QuarnPrefs", "WorkMode", 9);
    EXPECT_EQ(workModeRead(), 2);
    profileReset();
}

TEST(CommandRules, FontSizeBoxClipboard)
{
    EXPECT_EQ(fontBoxActionFor(57634, true), FontBoxAction::Copy);
    EXPECT_EQ(fontBoxActionFor(57635, true), FontBoxAction::Cut);
    EXPECT_EQ(fontBoxActionFor(57637, true), FontBoxAction::Paste);
    // This id is refused even with the flag set, and the copy id below is refused once the flag is
    // false: both the id and the flag must fit.
    EXPECT_EQ(fontBoxActionFor(57643, true), FontBoxAction::None);
    EXPECT_EQ(fontBoxActionFor(57634, false), FontBoxAction::None);
}

// A frame with its commands registered, its settings in a folder of the
// case's own, and the ids that ran recorded.
class FrameCommands : public ::testing::Test
{
protected:
    // The settings folder is set before the profile is reset and the frame is built, so the frame
    // starts from an empty profile. The registry and the recorded classes are emptied before the
    // frame registers its own.
    void SetUp() override
    {
        env_.set("XDG_CONFIG_HOME", config_.path());
        profileReset();
        commandsReset();
        frameCommandClassesClear();
        frame_ = std::make_unique<CMainFrame>();
        frame_->registerFrameCommands();
        // A command that is disabled or unknown does not report Done and so leaves no trace in
        // ran_.
        commandsSetObserver([this](int id, CommandResult result) {
            if (result == CommandResult::Done)
                ran_.push_back(id);
        });
    }
    void TearDown() override
    {
        // The registry is emptied while the frame still exists, so no registered handler outlives
        // the frame it may call into.
        commandsReset();
        frame_.reset();
        profileReset();
    }
    // Puts a recording view handler, always enabled, in front of the frame.
    void recordAtView(int id)
    {
        // The handler itself does nothing. The id gets into ran_ through the observer, when the
        // command reports Done.
        commandsRegister(CmdLevel::View, id, [](int) {}, [](CCmdUI& ui) { ui.Enable(true); });
    }
    // Tells whether the id ran at least once since ran_ was last emptied, not how often or in
    // which order.
    bool ran(int id) const { return std::find(ran_.begin(), ran_.end(), id) != ran_.end(); }
    // Returns the item state as the update handlers left it, so a case can read the radio mark as
    // well as the result code.
    CCmdUI query(int id)
    {
        CCmdUI ui(id);
        commandsQuery(id, &ui);
        return ui;
    }

    quarntest::TempDir config_;
    quarntest::ScopedEnv env_;
    std::unique_ptr<CMainFrame> frame_;
    std::vector<int> ran_;
};

TEST_F(FrameCommands, EveryTableIdFallsInOneClassAndNoDocumentDisablesItsCommands)
{
    for (int id : commandTableIds()) {
        EXPECT_NE(frameCommandClass(id), FrameCommandClass::None) << "id " << id;
        EXPECT_NE(commandsQuery(id), CommandResult::Unknown) << "id " << id;
        // Several is as much a failure as None: an id claimed in two ways would pass a plain test
        // for being taken.
        const CommandClass taken = commandTableClassOf(id);
        EXPECT_TRUE(taken != CommandClass::None && taken != CommandClass::Several) << "id " << id;
    }
    EXPECT_EQ(frameCommandClass(3159), FrameCommandClass::DeadId);
    EXPECT_EQ(frameCommandClass(3203), FrameCommandClass::ApplicationCommand);
    EXPECT_EQ(frameCommandClass(4746), FrameCommandClass::FrameHandler);
    EXPECT_EQ(frameCommandClass(3145), FrameCommandClass::LaterHook);
    EXPECT_EQ(commandsQuery(15007), CommandResult::Disabled);
    EXPECT_NE(commandsQuery(1321), CommandResult::Unknown);
    // Without a document: commands that need one are disabled, the work
    // mode items still show the mode, help stays available.
    for (int id : {3145, 3180, 3203, 57636, 3071, 3044, 4800, 3212})
        EXPECT_EQ(commandsQuery(id), CommandResult::Disabled) << "id " << id;
    // An unset optional equals neither true nor false, so these two checks also prove that the
    // frame set the mark. Mode 2, id 4747, is what an empty profile gives.
    EXPECT_EQ(query(4747).m_radio, std::optional<bool>(true));
    EXPECT_EQ(query(4745).m_radio, std::optional<bool>(false));
    std::string notice;
    commandsSetNoticeSink([&](const std::string& text) { notice = text; });
    // A command that is not available yet still counts as Done; what it does is send a notice.
    EXPECT_EQ(commandsExecute(3199), CommandResult::Done);
    EXPECT_NE(notice.find(": not available yet"), std::string::npos) << notice;
}

TEST_F(FrameCommands, WorkModesCheckStoreAndChooseTheHandTool)
{
    // Stands in for the hand tool command, so that the frame's choice of tool shows up in ran_.
    recordAtView(3155);
    // The object tool is in use; Commenting puts the hand tool in place.
    EXPECT_EQ(commandsExecute(4746), CommandResult::Done);
    EXPECT_TRUE(ran(3155));
    EXPECT_EQ(frame_->m_workMode, 1);
    EXPECT_EQ(query(4746).m_radio, std::optional<bool>(true));
    EXPECT_EQ(query(4747).m_radio, std::optional<bool>(false));
    EXPECT_EQ(profileGetInt("QuarnPrefs", "WorkMode", -1), 1);
    // Editing keeps the current tool.
    ran_.clear();
    // Mode 2 is the one mode that does not select the hand tool. The record was emptied first
    // because 3155 is in it from the step above.
    commandsExecute(4747);
    EXPECT_FALSE(ran(3155));
    EXPECT_EQ(profileGetInt("QuarnPrefs", "WorkMode", -1), 2);
    // The set-up reads the mode back.
    profileWriteInt("QuarnPrefs", "WorkMode", 0);
    // The profile was changed behind the frame's back, so m_workMode can become 0 only by being
    // read again.
    frame_->ApplyWorkMode();
    EXPECT_EQ(frame_->m_workMode, 0);
    // The Editing step left no 3155 in the record, so this one comes from ApplyWorkMode.
    EXPECT_TRUE(ran(3155));
}

TEST_F(FrameCommands, RevertAsksThenDropsTheAutoSavedCopyAndReopens)
{
    quarntest::TempDir files;
    const std::string path = files.path() + "/a.pdf";
    // The copy sits beside the document, with the mark between stem and extension: a.pdf gives
    // a(autosave).pdf.
    const std::string autoSaved = files.path() + "/a(autosave).pdf";
    guitest::writeTinyPdf(path);
    olkGlobalInit();
    ipdInit();
    CTembraSoloDoc document;
    ASSERT_TRUE(document.OnOpenDocument(path));
    // The frame gets a document but no view. The document lives on the stack, so it is detached
    // again before it is closed.
    frame_->attach(nullptr, &document);
    std::vector<std::string> asked;
    int answer = IDCANCEL;
    // Answers each message box without showing it. It refers to locals of this test, so it is
    // taken out before they go.
    msgBoxSetPresenter([&](const MsgBoxRecord& box) {
        asked.push_back(box.text);
        return answer;
    });
    for (int choice : {IDCANCEL, IDOK}) {
        // The temporary stream closes at the end of this statement, so the copy is on disk before
        // the revert looks for it. Each pass writes it anew.
        std::ofstream(autoSaved) << "%PDF-1.4";
        answer = choice;
        frame_->OnRevertToSaved();
        // Cancel leaves the copy in place, OK removes it.
        EXPECT_EQ(std::filesystem::exists(autoSaved), choice == IDCANCEL) << "answer " << choice;
    }
    msgBoxSetPresenter(nullptr);
    // One question for each pass: reopening after OK asks nothing more.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked[0].find("Revert to last saved version"), std::string::npos) << asked[0];
    EXPECT_EQ(document.GetPathName(), path);
    frame_->attach(nullptr, nullptr);
    document.OnCloseDocument();
    ipdTerm();
    olkGlobalTerm();
}

TEST_F(FrameCommands, KeysReachingTheFrame)
{
    recordAtView(3399);
    recordAtView(57634);
    // Created without a parent; the tool bar takes ownership when the box is added to it.
    auto* box = new QComboBox;
    box->setObjectName("1138");
    box->setEditable(true);
    box->setEditText("14.5");
    frame_->addToolBar("Text")->addWidget(box);
    frame_->show();
    frame_->activateWindow();
    // Key focus needs an active window, so the case stops here if the platform does not grant one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    // A Right arrow that no key map and no widget took turns the page.
    frame_->setFocus();
    QTest::keyClick(frame_.get(), Qt::Key_Right);
    EXPECT_TRUE(ran(3399));
    // Ctrl+C in the font-size box copies the box, not the page, though the
    // key map binds Ctrl+C to Copy.
    keyDispatcherInstall(frame_.get());
    // The commands are registered again once the dispatcher is in place, so the Ctrl+C below is
    // tested with both present.
    frame_->registerFrameCommands();
    // A known other text goes in first; if the copy did nothing, the comparison with "14.5" would
    // fail.
    QApplication::clipboard()->setText("page selection");
    box->lineEdit()->setFocus();
    QTest::keyClick(box->lineEdit(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "14.5");
    // The recording handler was enabled and would have noted a page copy.
    EXPECT_FALSE(ran(57634));
    keyDispatcherRemove();
    // Exit closes the frame.
    EXPECT_EQ(commandsExecute(57665), CommandResult::Done);
    EXPECT_FALSE(frame_->isVisible());
}

TEST_F(FrameCommands, WheelOverADockedListScrollsItWhileTheViewHasTheFocus)
{
    auto* view = new QLineEdit;
    frame_->setCentralWidget(view);
    auto* list = new QListWidget;
    // Far more rows than fit into a frame 400 pixels high, so the scroll bar has room to move.
    for (int i = 0; i < 200; ++i)
        list->addItem(QString::number(i));
    auto* dock = new QDockWidget("Thumbnails");
    dock->setWidget(list);
    frame_->addDockWidget(Qt::LeftDockWidgetArea, dock);
    frame_->resize(600, 400);
    frame_->show();
    frame_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame_.get()));
    view->setFocus();
    // Without this the last check would prove nothing about the focus staying where it was.
    ASSERT_TRUE(view->hasFocus());
    // The wheel arrives at the window, at a point over the list.
    const QPoint local = list->viewport()->mapTo(frame_.get(), list->viewport()->rect().center());
    // The pixel delta is empty and the angle delta is -120, one notch of a common wheel turned
    // towards the user, so the list should move down from 0.
    QWheelEvent wheel(QPointF(local), QPointF(frame_->mapToGlobal(local)), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent to the native window rather than to the list, so that finding the widget under the
    // pointer is part of the test.
    QApplication::sendEvent(frame_->windowHandle(), &wheel);
    EXPECT_GT(list->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(view->hasFocus());
}

} // namespace
