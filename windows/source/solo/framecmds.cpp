/*
 * Fills the frame's command table with the file and edit commands and the rules that enable them,
 * and carries out closing and showing preferences. The rules ask the frame for its state at each
 * update, while the edit handlers pass the work to the view through g_editHooks. Two paste
 * variants go through pasteWithPreference, which changes one preference for the length of a paste.
 * The hooks and the preference sheet are looked up at the time of use, so they may be installed
 * before or after registration.
 */
#include "windows/source/solo/framecmds.h"

#include "global/core/diag.h"
#include "ipd/include/ipdocprivate.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "tembra3/tembraprefs.h"
#include "windows/source/common/taskprompts.h"
#include "windows/source/solo/cmdrules.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/mainfrm.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/savecmds.h"
#include "windows/source/solo/tembrasolo.h"
#include "windows/source/solo/tembrasolodoc.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/utils/oemdll.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <exception>

namespace {

ViewEditHooks g_editHooks;
PreferenceSheet g_sheet;

void runHook(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// A missing hook answers no, so a rule that depends on it leaves its command disabled.
bool askHook(const std::function<bool()>& hook)
{
    return hook && hook();
}

// The view's text tools: Type Text and Select Text.
bool viewInTextMode(const CTembraSoloView* view)
{
    return view && (view->getMouseMode() == 10 || view->getMouseMode() == 11);
}

bool clipboardHasText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasText();
}

// Editing mode, a page shown, and modifying or form filling permitted.
bool pasteBaseRule(const CmdRulesState& s)
{
    // Either permission is enough: a document that allows form filling but not modifying still
    // passes.
    return isEditingMode(s) && IsPageShown(s) && (s.permitted & (kPermitModify | kPermitFillForms)) != 0;
}

} // namespace

void setViewEditHooks(const ViewEditHooks& hooks)
{
    g_editHooks = hooks;
}

// Returns true when nothing is left open, which includes having no frame, document or view to
// begin with. False means the document stays: either SaveModified refused, before anything was
// changed, or CloseDocument did.
bool closeFile(CMainFrame* frame)
{
    CTembraSoloDoc* document = frame ? frame->GetActiveDocument() : nullptr;
    if (!document || !document->GetSoloView())
        return true;
    if (!document->SaveModified())
        return false;
    OLK_LOG("Closing PDF\n");
    frame->ClearFindResults();
    if (!document->CloseDocument(false))
        return false;
    // Only a close that happened gives the changes up.
    document->SetModifiedFlag(false);
    frame->setWindowTitle(QString::fromUtf8(getProductDisplayName()));
    OLK_LOG("OUT: PDF Closed\n");
    return true;
}

// Runs the paste hook with one preference field set to value and returns its answer. Without
// preferences or a hook it returns false and changes nothing.
bool pasteWithPreference(int TembraPreferences::*field, int value)
{
    TembraPreferences* prefs = getTembraPreferences();
    if (!prefs || !g_editHooks.paste)
        return false;
    // The destructor puts the old value back on a normal return and after an exception alike. The
    // object must be built before the field is overwritten, or it would save the temporary value.
    struct Restore {
        TembraPreferences* prefs;
        int TembraPreferences::*field;
        int saved;
        ~Restore() { prefs->*field = saved; }
    } restore {prefs, field, prefs->*field};
    prefs->*field = value;
    try {
        return g_editHooks.paste();
    } catch (const std::exception&) {
        return false;
    }
}

void setPreferenceSheet(PreferenceSheet sheet)
{
    g_sheet = std::move(sheet);
}

// Overrides three settings when the output format is EPUB: no file per page, no retained layout,
// bookmarks on. Other formats keep what was chosen.
void forceEpubPreferences(TembraPreferences* prefs)
{
    if (!prefs || !tembraIsEpub(prefs->outputFormat))
        return;
    prefs->filePerPage = 0;
    prefs->retainLayout = 0;
    prefs->bookmarks = 1;
}

void ShowPreferences(bool editor, int first, int second)
{
    TembraPreferences* prefs = getTembraPreferences();
    if (g_sheet)
        g_sheet(editor, first, second, prefs);
    // This has to follow the sheet, so that choices just made there are corrected too. It runs
    // even when no sheet is installed, but not for the editor's preferences.
    if (!editor)
        forceEpubPreferences(prefs);
}

void registerFrameFileCommands(CMainFrame* frame)
{
    // The handlers stay in the table and may outlive the frame. QPointer turns null when the frame
    // is destroyed, and the lambdas then fall back to a default state or a null document.
    QPointer<CMainFrame> self(frame);
    auto state = [self]() { return self ? self->commandState() : CmdRulesState(); };
    auto loaded = [state](CCmdUI& ui) { ui.Enable(EnableIfDocumentLoaded(state())); };
    auto always = [](CCmdUI& ui) { ui.Enable(true); };

    // File.
    commandsRegister(
        CmdLevel::Frame, kCmdFileNewAsk,
        [self](int) {
            // The frame may go away while the prompt is up, so self is tested again afterwards. A
            // result of zero or less posts no command.
            int chosen = newDocumentPrompt(getMainWindowHandle());
            if (chosen > 0 && self)
                postCommand(chosen);
        },
        always);
    auto active = [self]() { return self ? self->GetActiveDocument() : nullptr; };
    // Save and Save As differ in the last argument of saveDocument and in their rules: Save also
    // needs a modified document, while Save As needs only a loaded one.
    commandsRegister(
        CmdLevel::Frame, kCmdFileSave, [active](int) { saveDocument(active(), "", true); },
        [active, state](CCmdUI& ui) {
            CmdRulesState s = state();
            ui.Enable(active() && s.hasView && s.hasPdDoc && active()->IsModified());
        });
    commandsRegister(
        CmdLevel::Frame, kCmdFileSaveAs, [active](int) { saveDocument(active(), "", false); }, loaded);
    commandsRegister(
        CmdLevel::Frame, kCmdFileClose, [self](int) { closeFile(self); }, loaded);
    // The whole id range stays enabled, yet a command does nothing when getOemSupport returns
    // null.
    commandsRegisterRange(
        CmdLevel::Frame, kOEMFirstCommandId, kOEMLastCommandId,
        [self](int id) {
            if (OEMDLL* oem = getOemSupport())
                oem->ProcessMenuItem(self, id);
        },
        always);

    // Edit: the view does the work.
    auto objectRule = [state](CCmdUI& ui) { ui.Enable(EnableObjectCommand(state(), true)); };
    // Both undo ids share one handler and one rule, so they cannot drift apart.
    for (int id : {kCmdUndo, kCmdUndoAlt})
        commandsRegister(CmdLevel::Frame, id, [](int) { runHook(g_editHooks.undo); }, objectRule);
    commandsRegister(CmdLevel::Frame, kCmdCut, [](int) { runHook(g_editHooks.cut); }, objectRule);
    commandsRegister(
        CmdLevel::Frame, kCmdCopy, [](int) { runHook(g_editHooks.copy); },
        [](CCmdUI& ui) { ui.Enable(askHook(g_editHooks.canCopy)); });
    commandsRegister(
        CmdLevel::Frame, kCmdPaste, [](int) { askHook(g_editHooks.paste); }, objectRule);
    // Pastes with pasteWithFormatting set to 0 for this one call. The rule wants a text tool
    // active and text to paste, either the editor's private copy or text on the clipboard.
    commandsRegister(
        CmdLevel::Frame, kCmdPastePlainText,
        [](int) { pasteWithPreference(&TembraPreferences::pasteWithFormatting, 0); },
        [self, state](CCmdUI& ui) {
            CmdRulesState s = state();
            bool text = askHook(g_editHooks.editorHasPrivateCopy) || clipboardHasText();
            ui.Enable(pasteBaseRule(s) && s.textEditing && viewInTextMode(self ? self->GetActiveSoloView() : nullptr)
                && text);
        });
    // Needs no text tool, unlike the plain-text paste: the shared base rule and objects ready to
    // paste are enough. pasteInOriginalPos is 1 only during the call.
    commandsRegister(
        CmdLevel::Frame, kCmdPasteOriginalPos,
        [](int) { pasteWithPreference(&TembraPreferences::pasteInOriginalPos, 1); },
        [state](CCmdUI& ui) { ui.Enable(pasteBaseRule(state()) && askHook(g_editHooks.canPasteObjects)); });
}
