/*
 * Decides whether frame commands may be enabled, from the flags in a CmdRulesState and without
 * touching a window. The predicates build on each other: isTextBoxActive rests on isTextEditing,
 * and the text commands add a permission bit to it. cmdRulesReadDocument fills the security fields
 * that IsPageAssemblyAllowed and EnableIfResourcePages read, so a snapshot needs those fields set
 * before it is asked. The rest converts work modes between command ids and the stored profile
 * value, and keeps one process-wide table of command classes.
 */
#include "windows/source/solo/cmdrules.h"

#include "ipd/include/ipdecrypt.h"
#include "ipd/include/iprespage.h"
#include "platform/qt/profile.h"

#include <algorithm>
#include <map>

void cmdRulesReadDocument(CmdRulesState& state, IPDoc* doc)
{
    if (!doc)
        return;
    state.ownerAccess = ipDocHasOwnerAccess(doc) != 0;
    state.changeLevel = ipDocGetChangeLevel(doc);
    state.encryptMethod = ipDocGetEncryptMethod(doc, nullptr);
    state.hasResourcePages = ipDocHasResourcePages(doc) != 0;
}

bool cmdLevelAllowsAssembly(int changeLevel, int encryptMethod)
{
    if (encryptMethod == 2)
        return changeLevel == 2 || changeLevel == 3 || changeLevel == 5;
    return changeLevel == 1 || changeLevel == 2 || changeLevel == 5;
}

bool EnableIfDocumentLoaded(const CmdRulesState& s)
{
    return s.hasDocument && s.hasPdDoc;
}

bool IsPageShown(const CmdRulesState& s)
{
    return s.hasDocument && s.hasView && s.hasPage;
}

bool isTextEditing(const CmdRulesState& s)
{
    return s.hasView && s.textEditing;
}

bool isTextBoxActive(const CmdRulesState& s)
{
    return isTextEditing(s) && s.textBoxHeld;
}

bool EnableTextSelectionCommand(const CmdRulesState& s)
{
    return isTextBoxActive(s) && s.textSelection && (s.permitted & kPermitModify) != 0;
}

bool EnableTextBoxCommand(const CmdRulesState& s)
{
    return isTextBoxActive(s) && (s.permitted & kPermitModify) != 0;
}

bool EnableObjectCommand(const CmdRulesState& s, bool objectRuleAllows)
{
    return IsPageShown(s) && objectRuleAllows;
}

bool IsPageAssemblyAllowed(const CmdRulesState& s)
{
    if (!s.hasDocument || !s.hasView || !s.hasPdDoc)
        return false;
    // Comes before the owner test, so a visible link dialog blocks even the owner.
    if (s.linkDialogVisible)
        return false;
    // Without owner access, level 3 is enough under method 2 but is refused under method 1.
    return s.ownerAccess || cmdLevelAllowsAssembly(s.changeLevel, s.encryptMethod);
}

bool EnableIfResourcePages(const CmdRulesState& s)
{
    return EnableIfDocumentLoaded(s) && s.hasResourcePages;
}

bool isFindIdle(const CmdRulesState& s)
{
    return !s.findReplaceSearching && !s.linkDialogVisible && !s.bookmarkFindSearching && !s.annotFindSearching
        && !s.hyperlinkFindSearching;
}

bool isEditingMode(const CmdRulesState& s)
{
    return s.workMode == kWorkModeEditing;
}

bool EnableEditingFind(const CmdRulesState& s)
{
    return isEditingMode(s) && isFindIdle(s);
}

int workModeForCommand(int id)
{
    if (id < kCmdWorkModeViewing || id > kCmdWorkModeEditing)
        return -1;
    // The ids follow the modes in the same order, so 4746 - 4745 gives 1, commenting.
    return id - kCmdWorkModeViewing;
}

int workModeCheckedId(int mode)
{
    // An unknown mode such as 7 becomes editing first, so the result is 4747 and not an id outside
    // the three.
    return kCmdWorkModeViewing + workModeFromProfile(mode);
}

bool workModeSelectsHandTool(int mode)
{
    return mode != kWorkModeEditing;
}

int workModeFromProfile(int value)
{
    // A hand-edited profile may hold anything; an unknown mode opens for
    // editing, as a first start does.
    if (value < kWorkModeViewing || value > kWorkModeEditing)
        return kWorkModeEditing;
    return value;
}

int workModeRead()
{
    return workModeFromProfile(profileGetInt("QuarnPrefs", "WorkMode", kWorkModeEditing));
}

void workModeWrite(int mode)
{
    // Corrected on writing too, so the value handed to the profile is 0, 1 or 2.
    profileWriteInt("QuarnPrefs", "WorkMode", workModeFromProfile(mode));
}

FontBoxAction fontBoxActionFor(int id, bool fontBoxFocused)
{
    if (!fontBoxFocused)
        return FontBoxAction::None;
    switch (id) {
    case kCmdCopy:
        return FontBoxAction::Copy;
    case kCmdCut:
        return FontBoxAction::Cut;
    case kCmdPaste:
        return FontBoxAction::Paste;
    default:
        return FontBoxAction::None;
    }
}

const std::vector<int>& frameApplicationCommands()
{
    // Must stay in ascending order, because isFrameApplicationCommand does a binary search; an id
    // out of place could be missed.
    static const std::vector<int> ids = {3056, 3059, 3064, 3114, 3123, 3144, 3176, 3180, 3203, 3240, 3321, 3323,
        4123, 4124, 4469, 4470, 4713, 4758, 40048, 57600};
    return ids;
}

bool isFrameApplicationCommand(int id)
{
    const std::vector<int>& ids = frameApplicationCommands();
    return std::binary_search(ids.begin(), ids.end(), id);
}

namespace {

std::map<int, FrameCommandClass>& cmdRulesClasses()
{
    static std::map<int, FrameCommandClass> classes;
    return classes;
}

} // namespace

FrameCommandClass frameCommandClass(int id)
{
    const auto& classes = cmdRulesClasses();
    // Uses find and not [], so that asking about an unknown id does not add an entry for it.
    auto it = classes.find(id);
    return it == classes.end() ? FrameCommandClass::None : it->second;
}

void frameCommandClassSet(int id, FrameCommandClass kind)
{
    cmdRulesClasses()[id] = kind;
}

void frameCommandClassesClear()
{
    cmdRulesClasses().clear();
}
