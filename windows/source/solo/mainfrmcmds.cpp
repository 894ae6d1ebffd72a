// The main frame's command handlers and update handlers. Every id of the
// command table is registered once, in one of four ways: a handler of the
// frame's own; an application command for which the frame holds only the
// update handler; an id that no handler takes (registered disabled); or a
// hook for work that is not built yet, which says so when chosen. Every
// update handler decides from the shared rules in cmdrules over a snapshot
// of the frame's state.
#include "windows/source/solo/mainfrm.h"

#include "ipd/include/ipdoclists.h"
#include "platform/qt/commands.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/strings.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/cmdrules.h"
#include "windows/source/solo/commandtable.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/tembrasoloview.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStatusBar>

#include <algorithm>
#include <set>

namespace {

// Ids that need no document: help, the program's own windows and settings,
// new and open, pane moves and the class library's bars.
const std::set<int>& mfcAlwaysEnabled()
{
    static const std::set<int> ids = {3199, 4682, 3120, 3276, 3129, 3310, 4680, 3012, 40110, 57601, 3185, 40005, 40019,
        3032, 4480, 40127, 4806, 3325, 57680, 57681, 59392, 59393, 57667, 57669, 57670, 57671, 3272, 57665, 3182};
    return ids;
}

// Pages commands that need a shown page and page assembly, and those that
// need page assembly alone.
const std::set<int>& mfcAssemblyWithPage()
{
    static const std::set<int> ids = {3180, 40049, 3147, 3148};
    return ids;
}

const std::set<int>& mfcAssembly()
{
    static const std::set<int> ids = {3144, 4728, 3168, 3184, 40021, 3176, 4123, 4124};
    return ids;
}

// Find commands: idle finds; those that replace need editing mode first.
const std::set<int>& mfcFind()
{
    static const std::set<int> ids = {57636, 57640, 4715, 4700, 4773, 4710, 40008, 40011, 3259, 40147, 3250};
    return ids;
}

const std::set<int>& mfcEditingFind()
{
    static const std::set<int> ids = {3071, 40013, 40143};
    return ids;
}

// Text commands that act on a selection inside the text box.
const std::set<int>& mfcTextSelection()
{
    static const std::set<int> ids = {4709, 3050, 4686, 3504};
    return ids;
}

bool mfcInMenu(const char* menuName, int id)
{
    for (const CommandMenu& menu : commandMainMenus())
        if (std::string(menu.name) == menuName)
            for (const CommandMenuItem& item : menu.items)
                if (item.id == id)
                    return true;
    return false;
}

bool mfcInContextMenu(const char* menuName, int id)
{
    const CommandMenu* menu = commandContextMenu(menuName);
    if (!menu)
        return false;
    for (const CommandMenuItem& item : menu->items)
        if (item.id == id)
            return true;
    return false;
}

bool mfcKnownAnywhere(int id)
{
    for (int level = 0; level < kCmdLevelCount; ++level) {
        const CommandTarget& target = commandsLevel(static_cast<CmdLevel>(level));
        if (target.hasCommand(id) || target.hasUpdate(id))
            return true;
    }
    return false;
}

// The font-size box of the text format bar, when it (or its edit field)
// has the keyboard focus.
QWidget* mfcFocusedFontBox()
{
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("1138"))
            return w;
        if (w->isWindow())
            break;
    }
    return nullptr;
}

QLineEdit* mfcBoxEdit(QWidget* box)
{
    if (auto* edit = qobject_cast<QLineEdit*>(box))
        return edit;
    if (auto* combo = qobject_cast<QComboBox*>(box))
        return combo->lineEdit();
    return box->findChild<QLineEdit*>();
}

// Copy, Cut and Paste on the font-size box instead of the page: the box's
// selection, or its whole text when nothing is selected.
bool mfcActOnFontBox(int id)
{
    QWidget* box = mfcFocusedFontBox();
    FontBoxAction action = fontBoxActionFor(id, box != nullptr);
    if (action == FontBoxAction::None)
        return false;
    QLineEdit* edit = mfcBoxEdit(box);
    if (!edit) {
        // A box that is not editable still gives its value to Copy.
        if (auto* combo = qobject_cast<QComboBox*>(box); combo && action == FontBoxAction::Copy)
            QApplication::clipboard()->setText(combo->currentText());
        return true;
    }
    if (action != FontBoxAction::Paste && !edit->hasSelectedText())
        edit->selectAll();
    switch (action) {
    case FontBoxAction::Copy:
        edit->copy();
        break;
    case FontBoxAction::Cut:
        edit->cut();
        break;
    case FontBoxAction::Paste:
        edit->paste();
        break;
    case FontBoxAction::None:
        break;
    }
    return true;
}

// Takes the accelerator keys of Copy, Cut and Paste ahead of the key
// dispatcher while the font-size box has the focus. Installed on the
// application after the dispatcher, so it sees each key first.
class MfcFontBoxKeys : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return QObject::eventFilter(watched, event);
        if (!mfcFocusedFontBox())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        int id = keyMapLookup(acceleratorTableCurrent(), key->keyCombination());
        if (fontBoxActionFor(id, true) == FontBoxAction::None)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep the key a key press, so that no shortcut takes it.
            event->accept();
            return true;
        }
        mfcActOnFontBox(id);
        return true;
    }
};

} // namespace

CmdRulesState CMainFrame::commandState() const
{
    CmdRulesState s;
    CTembraSoloDoc* document = GetActiveDocument();
    CTembraSoloView* view = GetActiveSoloView();
    IPDoc* pdf = document ? getDocumentPdf(document) : nullptr;
    s.hasDocument = document != nullptr;
    s.hasPdDoc = pdf != nullptr;
    s.hasView = document && view;
    s.hasPage = s.hasView && pdf && view->getCurrentPage() >= 0;
    cmdRulesReadDocument(s, pdf);
    // The view's own permission rule, under the frame's work mode (the view
    // reads it from the frame).
    if (s.hasView) {
        s.permitted = view->permittedBits();
        s.mayAddComments = view->mayAddComments() != 0;
    }
    s.linkDialogVisible = m_linkDialog && m_linkDialog->isVisible();
    s.findReplaceSearching = m_findRepDialog && m_findRepDialog->isSearching();
    s.bookmarkFindSearching = m_findRepBookmarkDlg && m_findRepBookmarkDlg->isSearching();
    s.annotFindSearching = m_findRepAnnotDlg && m_findRepAnnotDlg->isSearching();
    s.hyperlinkFindSearching = m_findRepHyperlinkDlg && m_findRepHyperlinkDlg->isSearching();
    s.workMode = m_workMode;
    return s;
}

bool CMainFrame::IsPageAssemblyAllowedFor(const CmdRulesState& s)
{
    return ::IsPageAssemblyAllowed(s);
}

void CMainFrame::EnableIfDocumentLoaded(CCmdUI& ui) const
{
    ui.Enable(::EnableIfDocumentLoaded(commandState()));
}

bool CMainFrame::IsPageShown() const
{
    return ::IsPageShown(commandState());
}

void CMainFrame::EnableTextSelectionCommand(CCmdUI& ui) const
{
    ui.Enable(::EnableTextSelectionCommand(commandState()));
}

void CMainFrame::EnableTextBoxCommand(CCmdUI& ui) const
{
    ui.Enable(::EnableTextBoxCommand(commandState()));
}

void CMainFrame::EnableObjectCommand(CCmdUI& ui) const
{
    // The view's own rule per object command comes with the object tool;
    // until then a shown page is the whole rule.
    ui.Enable(::EnableObjectCommand(commandState(), true));
}

bool CMainFrame::IsPageAssemblyAllowed() const
{
    return ::IsPageAssemblyAllowed(commandState());
}

void CMainFrame::EnableIfResourcePages(CCmdUI& ui) const
{
    ui.Enable(::EnableIfResourcePages(commandState()));
}

void CMainFrame::updateByRule(CCmdUI& ui) const
{
    const int id = ui.m_nID;
    const CmdRulesState s = commandState();
    if (mfcAlwaysEnabled().count(id))
        ui.Enable(true);
    else if (mfcAssemblyWithPage().count(id))
        ui.Enable(::IsPageShown(s) && ::IsPageAssemblyAllowed(s));
    else if (mfcAssembly().count(id))
        ui.Enable(::IsPageAssemblyAllowed(s));
    else if (mfcEditingFind().count(id))
        ui.Enable(::EnableIfDocumentLoaded(s) && ::EnableEditingFind(s));
    else if (mfcFind().count(id))
        ui.Enable(::EnableIfDocumentLoaded(s) && ::isFindIdle(s));
    else if (mfcTextSelection().count(id))
        ui.Enable(::EnableTextSelectionCommand(s));
    else if (mfcInMenu("Text", id) || mfcInContextMenu("Text Pop-up", id) || mfcInContextMenu("Text Connect", id)
        || (id >= 3130 && id <= 3138) || (id >= 3268 && id <= 3275) || (id >= 40041 && id <= 40045)
        || (id >= 10000 && id <= 11000) || id == 1138 || id == 1560)
        ui.Enable(::EnableTextBoxCommand(s));
    else if (mfcInMenu("Object", id) || mfcInContextMenu("Object Tool", id) || (id >= 3221 && id <= 3226))
        ui.Enable(::EnableObjectCommand(s, true));
    else if (id == 4695)
        ui.Enable(::IsPageShown(s) && (s.permitted & kPermitModify) != 0);
    else if (id == 40004)
        ui.Enable(false); // no document is a portfolio yet
    else
        ui.Enable(::EnableIfDocumentLoaded(s));
}

void CMainFrame::OnWorkMode(int id)
{
    const int mode = workModeForCommand(id);
    if (mode < 0)
        return;
    m_workMode = mode;
    if (workModeSelectsHandTool(mode))
        commandsExecute(toolCommandForMode(0));
    workModeWrite(mode);
}

void CMainFrame::OnUpdateWorkMode(CCmdUI& ui) const
{
    ui.SetRadio(ui.m_nID == workModeCheckedId(m_workMode));
    ui.SetCheck(ui.m_nID == workModeCheckedId(m_workMode) ? 1 : 0);
}

void CMainFrame::ApplyWorkMode()
{
    m_workMode = workModeRead();
    if (workModeSelectsHandTool(m_workMode))
        commandsExecute(toolCommandForMode(0));
}

void CMainFrame::OnCloseFormWidget()
{
    // The form widget's own editing ends with the annotation tools; the
    // view takes the focus back.
    if (CTembraSoloView* view = GetActiveSoloView())
        view->setFocus();
}

void CMainFrame::OnRevertToSaved()
{
    CTembraSoloDoc* document = GetActiveDocument();
    if (!document)
        return;
    const std::string path = document->GetPathName();
    if (path.empty())
        return;
    if (msgBoxShow(this, stringsGet(2410), "", MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    ipDocDeleteAutoSave(path.c_str());
    document->OnOpenDocument(path);
}

bool CMainFrame::OnCommand(int id)
{
    if (mfcActOnFontBox(id))
        return true;
    return commandsExecute(id) != CommandResult::Unknown;
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    // A Right arrow that no key map and no widget took turns the page.
    if (event->key() == Qt::Key_Right && event->modifiers() == Qt::NoModifier) {
        commandsExecute(kCmdNextPage);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::registerFrameCommands()
{
    // The registry outlives a frame (tests make several): a handler of a
    // frame that is gone does nothing and its item is disabled.
    QPointer<CMainFrame> self(this);
    auto rule = [self](CCmdUI& ui) {
        if (self)
            self->updateByRule(ui);
        else
            ui.Enable(false);
    };
    auto run = [self](void (CMainFrame::*handler)()) {
        return [self, handler](int) {
            if (self)
                (self.data()->*handler)();
        };
    };
    auto later = [](int id) { commandNotAvailable(id); };
    std::set<int> taken;
    auto mark = [&taken](int id, FrameCommandClass kind) {
        frameCommandClassSet(id, kind);
        taken.insert(id);
    };
    auto frame = [&](int id, CommandHandler command, UpdateHandler update) {
        commandsRegister(CmdLevel::Frame, id, std::move(command), std::move(update));
        mark(id, FrameCommandClass::FrameHandler);
    };
    // An id some other part of the frame (its services, its panes) already
    // took; the hooks of an earlier registration do not count.
    auto takenElsewhere = [](int id) { return mfcKnownAnywhere(id) && !commandsIsNotAvailable(id); };
    frameCommandClassesClear();

    // The ids no handler takes.
    commandTableRegisterDead();
    for (int id : commandDeadIds())
        mark(id, FrameCommandClass::DeadId);

    // Work modes.
    commandsRegisterRange(
        CmdLevel::Frame, kCmdWorkModeViewing, kCmdWorkModeEditing,
        [self](int id) {
            if (self)
                self->OnWorkMode(id);
        },
        [self](CCmdUI& ui) {
            if (self)
                self->OnUpdateWorkMode(ui);
        });
    for (int id = kCmdWorkModeViewing; id <= kCmdWorkModeEditing; ++id)
        mark(id, FrameCommandClass::FrameHandler);

    // The form widget's close request, and the frame's own handlers.
    frame(kCmdCloseFormWidget, run(&CMainFrame::OnCloseFormWidget), {});
    frame(3212, run(&CMainFrame::OnRevertToSaved), [self](CCmdUI& ui) {
        CTembraSoloDoc* document = self ? self->GetActiveDocument() : nullptr;
        ui.Enable(document && ::EnableIfDocumentLoaded(self->commandState()) && !document->GetPathName().empty());
    });
    // Handlers that do nothing yet, with their enabling.
    frame(3025, [](int) {}, [self](CCmdUI& ui) { ui.Enable(self && ::EnableIfDocumentLoaded(self->commandState())); });
    frame(3162, [](int) {}, {});
    frame(3503, [](int) {}, {});
    commandsRegister(CmdLevel::Frame, 3198, {}, [](CCmdUI& ui) { ui.Enable(true); });
    mark(3198, FrameCommandClass::FrameHandler);

    // Exit closes the frame, which ends the program through its ordinary
    // close (the documents' save prompts come with the documents).
    if (!takenElsewhere(57665)) {
        commandsRegister(CmdLevel::Application, 57665, [self](int) {
            if (self)
                self->close();
        });
        mark(57665, FrameCommandClass::FrameHandler);
    }
    // The status bar's own item shows and hides it.
    frame(
        59393,
        [self](int) {
            if (self)
                self->statusBar()->setVisible(!self->statusBar()->isVisible());
        },
        [self](CCmdUI& ui) {
            ui.Enable(self != nullptr);
            ui.SetCheck(self && self->statusBar()->isVisible() ? 1 : 0);
        });
    // The class library's help commands: the help system comes later.
    for (int id : {57667, 57669, 57670, 57671}) {
        if (!takenElsewhere(id)) {
            commandsRegisterNotAvailable(CmdLevel::Frame, id, rule);
            mark(id, FrameCommandClass::LaterHook);
        }
    }

    // The application's commands: the frame updates them; the application
    // runs them (until its handler exists, it tells that the work is not
    // there yet).
    for (int id : frameApplicationCommands()) {
        commandsRegister(CmdLevel::Frame, id, {}, rule);
        if (!commandsLevel(CmdLevel::Application).hasCommand(id))
            commandsRegister(CmdLevel::Application, id, later);
        mark(id, FrameCommandClass::ApplicationCommand);
    }

    // The ranges longer than the table expands: font list, signatures, user
    // stamps and the edition library's items.
    const std::pair<int, int> ranges[] = {{10000, 11000}, {15000, 16000}, {20000, 21000}, {30000, 30200}};
    for (const auto& [first, last] : ranges) {
        if (takenElsewhere(first)) {
            mark(first, FrameCommandClass::FrameHandler);
            continue;
        }
        commandsRegisterNotAvailableRange(CmdLevel::Frame, first, last, rule);
        mark(first, FrameCommandClass::LaterHook);
    }

    // The text alignment items are one range, 1321 included, whose
    // handler comes with the text format bar.
    if (!takenElsewhere(1321)) {
        commandsRegisterNotAvailableRange(CmdLevel::Frame, 1320, 1324, rule);
        mark(1321, FrameCommandClass::LaterHook);
    }

    // Every other id of the table: handlers registered by the frame's
    // services stay; the rest are hooks for later work.
    for (int id : commandTableIds()) {
        if (taken.count(id))
            continue;
        if (takenElsewhere(id)) {
            mark(id, FrameCommandClass::FrameHandler);
            continue;
        }
        commandsRegisterNotAvailable(CmdLevel::Frame, id, rule);
        mark(id, FrameCommandClass::LaterHook);
    }

    // Copy, Cut and Paste keys on the font-size box.
    if (!m_fontBoxKeys)
        m_fontBoxKeys = new MfcFontBoxKeys(this);
    qApp->removeEventFilter(m_fontBoxKeys);
    qApp->installEventFilter(m_fontBoxKeys);
}
