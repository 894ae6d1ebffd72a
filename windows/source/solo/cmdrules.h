// The main frame's command enabling rules, kept apart from any window: each
// rule reads a snapshot of the frame's state (document, view, editor, the
// modeless dialogs, the work mode) so that a truth table can test it. The
// frame's update handlers take a snapshot and ask these; the frame's members
// of the same names forward here.
#pragma once
#include <vector>

struct IPDoc;

// Permission bits the view's isPermitted tests (already masked by the work
// mode when the frame takes the snapshot).
enum : unsigned {
    kPermitModify = 8,
    kPermitCopy = 16,
    kPermitAnnotate = 32,
    kPermitFillForms = 256,
    kPermitAssemble = 1024,
};

// Work modes, stored as the command id minus 4745.
enum : int {
    kWorkModeViewing = 0,
    kWorkModeCommenting = 1,
    kWorkModeEditing = 2,
};

// Command ids the rules below name.
enum : int {
    kCmdWorkModeViewing = 4745,
    kCmdWorkModeCommenting = 4746,
    kCmdWorkModeEditing = 4747,
    kCmdNextPage = 3399,
    kCmdReplacePages = 40049,
    // The close request a form widget posts when it is double-clicked. Pages >
    // Replace keeps 40049; the close request has this id of its own so that
    // the two never meet in one handler.
    kCmdCloseFormWidget = 40050,
    kCmdCopy = 57634,
    kCmdCut = 57635,
    kCmdPaste = 57637,
    // The font-size box of the text format bar.
    kCtlFontSizeBox = 1138,
};

struct CmdRulesState
{
    // The active document, its PDF document, its page view and the view's
    // current page (a page exists only with a view).
    bool hasDocument = false;
    bool hasPdDoc = false;
    bool hasView = false;
    bool hasPage = false;
    // The view is in text editing; its editor holds a text box; the editor
    // holds a text selection.
    bool textEditing = false;
    bool textBoxHeld = false;
    bool textSelection = false;
    // Permission bits the view allows (isPermitted), work mode applied, and
    // whether it lets comments be added (mayAddComments).
    unsigned permitted = 0;
    bool mayAddComments = false;
    // The PDF document's security: owner access, change-permission level
    // (0 to 5) and encryption method (V); resource pages.
    bool ownerAccess = false;
    int changeLevel = 0;
    int encryptMethod = 0;
    bool hasResourcePages = false;
    // The modeless dialogs: link dialog visible; the find dialogs searching.
    bool linkDialogVisible = false;
    bool findReplaceSearching = false;
    bool bookmarkFindSearching = false;
    bool annotFindSearching = false;
    bool hyperlinkFindSearching = false;
    int workMode = kWorkModeEditing;
};

// Fills the document's security fields of a snapshot from a PDF document
// (nothing for null).
void cmdRulesReadDocument(CmdRulesState& state, IPDoc* doc);

// Whether a change-permission level lets pages be assembled: levels 1, 2
// and 5, or 2, 3 and 5 under encryption method 2.
bool cmdLevelAllowsAssembly(int changeLevel, int encryptMethod);

// The shared predicates.
bool EnableIfDocumentLoaded(const CmdRulesState& s);
bool IsPageShown(const CmdRulesState& s);
bool isTextEditing(const CmdRulesState& s);
bool isTextBoxActive(const CmdRulesState& s);
bool EnableTextSelectionCommand(const CmdRulesState& s);
bool EnableTextBoxCommand(const CmdRulesState& s);
// objectRuleAllows: the view's own rule for the object command's id.
bool EnableObjectCommand(const CmdRulesState& s, bool objectRuleAllows);
bool IsPageAssemblyAllowed(const CmdRulesState& s);
bool EnableIfResourcePages(const CmdRulesState& s);
bool isFindIdle(const CmdRulesState& s);
bool isEditingMode(const CmdRulesState& s);
// Commands that need editing mode outright and then an idle find (Replace,
// find and replace of hyperlinks and of colours).
bool EnableEditingFind(const CmdRulesState& s);

// Work modes. The mode a command id sets (-1 for another id); the id whose
// item is radio-checked for a mode; whether entering a mode puts the hand
// tool in place (every mode but editing); a stored profile value made sound
// (out of range gives editing).
int workModeForCommand(int id);
int workModeCheckedId(int mode);
bool workModeSelectsHandTool(int mode);
int workModeFromProfile(int value);
// Reads and writes "QuarnPrefs"/"WorkMode" (default editing).
int workModeRead();
void workModeWrite(int mode);

// The font-size box rule: with the box focused, Copy, Cut and Paste act on
// the box rather than being routed.
enum class FontBoxAction { None, Copy, Cut, Paste };
FontBoxAction fontBoxActionFor(int id, bool fontBoxFocused);

// The application commands the frame only updates: the application object
// runs them, the frame's map holds their update handlers.
const std::vector<int>& frameApplicationCommands();
bool isFrameApplicationCommand(int id);

// How the frame took each command id when it registered its handlers: its
// own handler, an application command it only updates, an id no handler
// takes (registered disabled), or a hook that tells the work is not there
// yet. None for an id the frame never registered.
enum class FrameCommandClass { None, FrameHandler, ApplicationCommand, DeadId, LaterHook };
FrameCommandClass frameCommandClass(int id);
void frameCommandClassSet(int id, FrameCommandClass kind);
void frameCommandClassesClear();
