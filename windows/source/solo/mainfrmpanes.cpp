// The frame's panes and display aids: the View commands that show and hide
// the docking panes and the find results, the display toggles kept in the
// preferences and the library settings, the application looks, the
// tool-bar visibility menu, and the controls that replace plain tool-bar
// buttons.
#include "windows/source/solo/mainfrm.h"

#include "global/core/diag.h"
#include "ipd/include/ipdoccollection.h"
#include "ipd/include/ipsettings.h"
#include "platform/qt/commands.h"
#include "windows/source/quarn/bookmarkpane.h"
#include "windows/source/quarn/docmanager.h"
#include "windows/source/quarn/framepanes.h"
#include "windows/source/solo/frameservices.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/prefs.h"
#include "windows/source/solo/tembrasoloview.h"

#include <QComboBox>
#include <QCursor>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

namespace {

void fpaneShow(QDockWidget* pane, bool show)
{
    if (pane)
        pane->setVisible(show);
}

bool fpaneShown(const CMainFrame* frame, const QDockWidget* pane)
{
    return pane && pane->isVisibleTo(frame);
}

void fpaneRepaintView(CMainFrame* frame)
{
    if (CTembraSoloView* view = frame->GetActiveSoloView())
        view->viewport()->update();
}

// The frame's action of an id on a bar, or null.
QAction* fpaneBarAction(QToolBar* bar, int id)
{
    if (!bar)
        return nullptr;
    for (QAction* action : bar->actions())
        if (action->data().toInt() == id && !action->property("replacedBy").isValid())
            return action;
    return nullptr;
}

// Puts a control where the bar's button for id sits (at the end when the
// bar has none), dropping the control an earlier reset built.
void fpanePlace(QToolBar* bar, int id, QWidget* control)
{
    const QString name = QStringLiteral("replacement%1").arg(id);
    for (QAction* action : bar->actions())
        if (action->objectName() == name) {
            QWidget* old = bar->widgetForAction(action);
            bar->removeAction(action);
            delete old;
        }
    QAction* button = fpaneBarAction(bar, id);
    QAction* placed = button ? bar->insertWidget(button, control) : bar->addWidget(control);
    placed->setObjectName(name);
    if (button)
        bar->removeAction(button);
}

} // namespace

// ---------------------------------------------------------------------------
// Panes.

void CMainFrame::OnTogglePane(int id)
{
    switch (id) {
    case 3201: {
        bool hide = fpaneShown(this, m_bookmarkPane);
        fpaneShow(m_bookmarkPane, !hide);
        if (hide)
            if (CTembraSoloView* view = GetActiveSoloView())
                view->setFocus();
        break;
    }
    case 40334:
        fpaneShow(m_thumbnailPane, !fpaneShown(this, m_thumbnailPane));
        if (m_thumbnailPane)
            m_thumbnailPane->Refresh();
        break;
    case 4479:
        fpaneShow(m_commentsPane, !fpaneShown(this, m_commentsPane));
        if (m_commentsPane)
            m_commentsPane->Refresh();
        break;
    case 3257:
        fpaneShow(m_layersPane, !fpaneShown(this, m_layersPane));
        break;
    case 40002:
        fpaneShow(m_collectionPane, !fpaneShown(this, m_collectionPane));
        if (m_collectionPane)
            m_collectionPane->Refresh();
        break;
    case 3261:
        if (m_findResults)
            m_findResults->setVisible(!m_findResults->isVisible());
        break;
    default:
        break;
    }
}

void CMainFrame::ShowBookmarkPane()
{
    if (!fpaneShown(this, m_bookmarkPane))
        fpaneShow(m_bookmarkPane, true);
}

void CMainFrame::ShowCommentsPane()
{
    if (fpaneShown(this, m_commentsPane))
        return;
    fpaneShow(m_commentsPane, true);
    if (m_commentsPane)
        m_commentsPane->Refresh();
}

void CMainFrame::ShowThumbnailPane()
{
    if (!fpaneShown(this, m_thumbnailPane))
        OnTogglePane(40334);
}

void CMainFrame::ShowLayersPane()
{
    if (!fpaneShown(this, m_layersPane))
        fpaneShow(m_layersPane, true);
}

CTembraSoloBookMrkView* CMainFrame::GetBookmarkTree() const
{
    return m_bookmarkPane ? m_bookmarkPane->GetTree() : nullptr;
}

int CMainFrame::GetThumbnailSelection(int* first, int* last) const
{
    if (first)
        *first = -1;
    if (last)
        *last = -1;
    // The pane lists no pages yet, so there is never a selection to give.
    return 0;
}

// ---------------------------------------------------------------------------
// Display toggles.

void CMainFrame::OnDisplayToggle(int id)
{
    TembraPreferences* preferences = getTembraPreferences();
    switch (id) {
    case 3308:
    case 3433:
        preferences->showOutlines = !preferences->showOutlines;
        ipSetShowOutlines(preferences->showOutlines);
        break;
    case 3005:
    case 3272:
        setFadeLockedObjects(!getFadeLockedObjects());
        break;
    case 3393:
        preferences->showInvisibles = !preferences->showInvisibles;
        ipSetShowInvisibles(preferences->showInvisibles);
        break;
    case 3309:
        if (m_markingForExport)
            return;
        preferences->showTextBoxes = !preferences->showTextBoxes;
        break;
    case 3279:
        preferences->showFields = !preferences->showFields;
        break;
    case 3019:
        // The rulers the user sees decide, so the item's check and the
        // window never disagree.
        preferences->rulerVisible = !(m_ruler && m_ruler->isVisibleTo(this));
        if (m_ruler)
            m_ruler->setVisible(preferences->rulerVisible != 0);
        if (m_verticalRulerAvailable && m_verticalRuler)
            m_verticalRuler->setVisible(preferences->rulerVisible != 0);
        return;
    default:
        return;
    }
    UpdateStatusIndicators();
    fpaneRepaintView(this);
}

void CMainFrame::UpdateStatusIndicators()
{
    // The Outlines pane shows what its command's update handler says, as
    // the status bar's indicators follow their commands.
    CCmdUI ui(3433);
    QLabel* pane = statusPane(kPaneOutlines);
    if (pane && commandsQuery(ui.m_nID, &ui) != CommandResult::Unknown && ui.m_text)
        pane->setText(QString::fromStdString(*ui.m_text));
}

// ---------------------------------------------------------------------------
// Looks.

void CMainFrame::OnApplicationLook(int id)
{
    if (!isLookCommand(id))
        return;
    // Every look docks with previews and tabs its stacked panes.
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
    m_lookCommand = id;
    setTabShape(QTabWidget::Rounded);
    applyLookPreset(id);
    if (m_ruler)
        m_ruler->update();
    if (m_verticalRuler)
        m_verticalRuler->update();
    update();
    writeApplicationLook(id);
}

// ---------------------------------------------------------------------------
// Tool-bar controls.

void CMainFrame::OnToolbarReset(int barId)
{
    auto action = [this](int id) { return commandAction(id); };
    switch (barId) {
    case 2874:
        if (m_navBar) {
            fpanePlace(m_navBar, 1680, makePageNumberBox(m_navBar));
            fpanePlace(m_navBar, 1678, makeZoomCombo(m_navBar));
            // The new boxes show the page and zoom in force at once.
            if (CTembraSoloView* view = GetActiveSoloView())
                view->updateNavigationBoxes();
        }
        break;
    case 131:
        if (m_drawBar) {
            fpanePlace(m_drawBar, 4424, makeMenuButton(4424, m_drawBar, action));
            fpanePlace(m_drawBar, 4425, makeMenuButton(4425, m_drawBar, action));
        }
        OnToolbarReset(40333);
        break;
    case 40333:
        if (m_annotBar) {
            QToolButton* stamps = makeMenuButton(3432, m_annotBar, action);
            // The user's stamps are listed afresh each time their menu opens.
            if (auto* own = stamps->menu()->findChild<QMenu*>("UserStamps"))
                connect(own, &QMenu::aboutToShow, this, [this, own] { OnShowPopupMenu(own); });
            fpanePlace(m_annotBar, 3432, stamps);
        }
        OnToolbarReset(2877);
        break;
    case 2877:
        if (m_textFormatBar)
            fpanePlace(m_textFormatBar, 40130, makeMenuButton(40130, m_textFormatBar, action));
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Registration.

void CMainFrame::RegisterServiceCommands()
{
    auto toggle = [this](int id) { OnTogglePane(id); };
    commandsRegister(CmdLevel::Frame, 3201, toggle, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(fpaneShown(this, m_bookmarkPane) ? 1 : 0);
    });
    commandsRegister(CmdLevel::Frame, 40334, toggle, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(fpaneShown(this, m_thumbnailPane) ? 1 : 0);
    });
    commandsRegister(CmdLevel::Frame, 4479, toggle, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(fpaneShown(this, m_commentsPane) ? 1 : 0);
    });
    commandsRegister(CmdLevel::Frame, 3257, toggle, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(fpaneShown(this, m_layersPane) ? 1 : 0);
    });
    commandsRegister(CmdLevel::Frame, 40002, toggle, [this](CCmdUI& ui) {
        CTembraSoloDoc* active = GetActiveDocument() ? GetActiveDocument() : getActiveDocument();
        IPDoc* document = getDocumentPdf(active);
        ui.Enable(document && (ipDocIsCollection(document) || ipDocGetParentCollection(document)));
        ui.SetCheck(fpaneShown(this, m_collectionPane) ? 1 : 0);
    });
    commandsRegister(CmdLevel::Frame, 3261, toggle, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_findResults && m_findResults->isVisible() ? 1 : 0);
    });

    auto display = [this](int id) { OnDisplayToggle(id); };
    auto preference = [](int TembraPreferences::*field) {
        return [field](CCmdUI& ui) {
            ui.Enable(true);
            ui.SetCheck(getTembraPreferences()->*field ? 1 : 0);
        };
    };
    commandsRegister(CmdLevel::Frame, 3308, display, preference(&TembraPreferences::showOutlines));
    commandsRegister(CmdLevel::Frame, 3433, display, [](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetText(getTembraPreferences()->showOutlines ? "Outline" : "Preview");
    });
    auto fadeUpdate = [this](CCmdUI& ui) {
        CTembraSoloView* view = GetActiveSoloView();
        ui.Enable(view && getViewCurrentPage(view) >= 0);
        ui.SetCheck(getFadeLockedObjects() ? 1 : 0);
    };
    commandsRegister(CmdLevel::Frame, 3005, display, fadeUpdate);
    commandsRegister(CmdLevel::Frame, 3272, display, fadeUpdate);
    commandsRegister(CmdLevel::Frame, 3393, display, [](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(ipGetShowInvisibles() ? 1 : 0);
    });
    commandsRegister(CmdLevel::Frame, 3309, display, [this](CCmdUI& ui) {
        // Marking text boxes for export shows every boundary.
        ui.Enable(!m_markingForExport);
        ui.SetCheck(m_markingForExport || getTembraPreferences()->showTextBoxes ? 1 : 0);
    });
    commandsRegister(CmdLevel::Frame, 3279, display, preference(&TembraPreferences::showFields));
    commandsRegister(CmdLevel::Frame, 3019, display, [this](CCmdUI& ui) {
        ui.Enable(true);
        ui.SetCheck(m_ruler && m_ruler->isVisibleTo(this) ? 1 : 0);
    });

    commandsRegisterRange(
        CmdLevel::Frame, kLookFirst, kLookLast, [this](int id) { OnApplicationLook(id); },
        [this](CCmdUI& ui) {
            ui.Enable(true);
            ui.SetRadio(ui.m_nID == m_lookCommand);
        });
    // "<menu text>: not available yet" goes to the status line and the log.
    // It is an answer to the user's choice, so the throttle of progress
    // texts does not hold it back.
    commandsSetNoticeSink([this](const std::string& text) {
        OLK_LOG("%s", text.c_str());
        if (QLabel* pane = statusPane(kPaneMessage))
            pane->setText(QString::fromStdString(text));
    });

    // The bars' visibility menu stands in for customising them; it opens
    // without waiting, so a command never blocks its caller.
    commandsRegister(CmdLevel::Frame, 3325, [this](int) {
        QMenu* menu = createPopupMenu();
        if (!menu)
            return;
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(QCursor::pos());
    });
}
