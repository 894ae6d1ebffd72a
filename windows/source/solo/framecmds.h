// The frame's share of the File and Edit menus: closing the document, the
// enabling of the save commands, New..., the edition library's items, the
// clipboard commands forwarded to the page view (Paste As Plain Text and
// Paste In Original Position with their preference set for the one paste),
// and the preference sheets.
#pragma once
#include <functional>

class CMainFrame;
struct TembraPreferences;

// Command ids handled here.
enum {
    kCmdFileNewAsk = 40110,
    kCmdFileSave = 57603,
    kCmdFileSaveAs = 57604,
    kCmdFileClose = 3128,
    kCmdUndo = 57643,
    kCmdUndoAlt = 3057,
    kCmdPastePlainText = 4723,
    kCmdPasteOriginalPos = 40073,
};

// The page view's clipboard work (hooks until the view's edit commands
// exist); a member left null is a command with nothing to do.
struct ViewEditHooks {
    std::function<void()> undo, cut, copy;
    // false when the paste failed; it may throw.
    std::function<bool()> paste;
    std::function<bool()> canCopy;
    // The object tool can paste (its own copy format on the clipboard).
    std::function<bool()> canPasteObjects;
    // The text editor holds a private copy of text.
    std::function<bool()> editorHasPrivateCopy;
};
void setViewEditHooks(const ViewEditHooks& hooks);

// Closes the active document: the save question first (Cancel: false);
// then the find results are emptied and the document closes. The modified
// flag is cleared only once the close succeeded; a refused close (a find
// still running) answers false and leaves the document as it was. true
// without a view.
bool closeFile(CMainFrame* frame);

// Runs Paste with the preference field set to value for the one paste,
// restoring it on every path (a failed or throwing paste included). true
// when the paste succeeded.
bool pasteWithPreference(int TembraPreferences::*field, int value);

// The preference sheets: the editor's (pages 1 to 4) or the conversion's
// (pages 5 to 8, with its two start values); after the conversion sheet an
// EPUB output forces "File Per Page" 0, "Retain Layout" 0 and "Bookmarks" 1.
// The sheets are hooks until they exist: null shows nothing.
using PreferenceSheet = std::function<void(bool editor, int first, int second, TembraPreferences* prefs)>;
void setPreferenceSheet(PreferenceSheet sheet);
void ShowPreferences(bool editor, int first, int second);
// Forces the three values an EPUB output needs (nothing for another kind).
void forceEpubPreferences(TembraPreferences* prefs);

// Registers the commands above on the frame's level (before the frame
// registers its own, which keep these).
void registerFrameFileCommands(CMainFrame* frame);
