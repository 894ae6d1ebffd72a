// The main frame's enabling rules over a state snapshot (no window): what a
// missing document, view or page disables, the page-assembly rule under
// encryption, the link dialog and running searches; the work modes and their
// profile value; the font-size box's clipboard rule.
#include "windows/source/solo/cmdrules.h"

#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A document shown at a page, in editing mode, with every permission and
// owner access: each case takes away what it tests.
CmdRulesState rulesFullState()
{
    CmdRulesState s;
    s.hasDocument = true;
    s.hasPdDoc = true;
    s.hasView = true;
    s.hasPage = true;
    s.textEditing = true;
    s.textBoxHeld = true;
    s.textSelection = true;
    s.permitted = kPermitModify | kPermitCopy | kPermitFillForms | kPermitAssemble;
    s.ownerAccess = true;
    s.workMode = kWorkModeEditing;
    return s;
}

struct RulesRow
{
    const char* name;
    void (*change)(CmdRulesState&);
    bool loaded, pageShown, textBox, textSelection, object, assembly, findIdle;
};

TEST(CommandRules, PredicateTruthTable)
{
    const RulesRow rows[] = {
        {"full state", [](CmdRulesState&) {}, true, true, true, true, true, true, true},
        {"no document",
            [](CmdRulesState& s) {
                s = CmdRulesState();
            },
            false, false, false, false, false, false, true},
        {"document without its PDF", [](CmdRulesState& s) { s.hasPdDoc = false; }, false, true, true, true, true,
            false, true},
        {"no view",
            [](CmdRulesState& s) {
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
                s.ownerAccess = false;
                s.changeLevel = 4;
            },
            true, true, true, true, true, false, true},
        {"encrypted, level 1, no owner access",
            [](CmdRulesState& s) {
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
    for (const RulesRow& row : rows) {
        CmdRulesState s = rulesFullState();
        row.change(s);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(EnableIfDocumentLoaded(s), row.loaded);
        EXPECT_EQ(IsPageShown(s), row.pageShown);
        EXPECT_EQ(EnableTextBoxCommand(s), row.textBox);
        EXPECT_EQ(EnableTextSelectionCommand(s), row.textSelection);
        EXPECT_EQ(EnableObjectCommand(s, true), row.object);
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
    const bool method2[6] = {false, false, true, true, false, true};
    for (int level = 0; level <= 5; ++level) {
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
    s.hasPdDoc = false;
    EXPECT_FALSE(EnableIfResourcePages(s));

    // Replace and its kin need editing mode first, then an idle find.
    s = rulesFullState();
    EXPECT_TRUE(EnableEditingFind(s));
    s.workMode = kWorkModeCommenting;
    EXPECT_FALSE(EnableEditingFind(s));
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
    const Row rows[] = {{4745, 0, true}, {4746, 1, true}, {4747, 2, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(workModeForCommand(row.id), row.mode);
        EXPECT_EQ(workModeCheckedId(row.mode), row.id);
        EXPECT_EQ(workModeSelectsHandTool(row.mode), row.handTool);
    }
    EXPECT_EQ(workModeForCommand(4744), -1);
    EXPECT_EQ(workModeForCommand(4748), -1);
    // A hand-edited profile value out of range opens for editing.
    EXPECT_EQ(workModeFromProfile(-1), 2);
    EXPECT_EQ(workModeFromProfile(3), 2);
    EXPECT_EQ(workModeFromProfile(1), 1);
}

TEST(CommandRules, WorkModeProfileValue)
{
    quarntest::TempDir config;
    quarntest::ScopedEnv env;
    env.set("XDG_CONFIG_HOME", config.path());
    profileReset();
    EXPECT_EQ(workModeRead(), 2);
    workModeWrite(0);
    profileReset();
    EXPECT_EQ(profileGetInt("QuarnPrefs", "WorkMode", -5), 0);
    EXPECT_EQ(workModeRead(), 0);
    profileWriteInt("QuarnPrefs", "WorkMode", 9);
    EXPECT_EQ(workModeRead(), 2);
    profileReset();
}

TEST(CommandRules, FontSizeBoxClipboard)
{
    EXPECT_EQ(fontBoxActionFor(57634, true), FontBoxAction::Copy);
    EXPECT_EQ(fontBoxActionFor(57635, true), FontBoxAction::Cut);
    EXPECT_EQ(fontBoxActionFor(57637, true), FontBoxAction::Paste);
    EXPECT_EQ(fontBoxActionFor(57643, true), FontBoxAction::None);
    EXPECT_EQ(fontBoxActionFor(57634, false), FontBoxAction::None);
}

} // namespace
