/*
 * Builds the dock pane that holds the bookmark tree under a small tool bar, and keeps the buttons
 * in step with the document. Each button carries its command id, so a click reaches OnCommand,
 * which acts on the tree or reports a status text and then has UpdateCommandUI work out which
 * buttons are enabled. A change of the current item, and a refresh or clearing through the pane,
 * lead to the same step. The body has no Qt layout; its resize events call the pane's AdjustLayout
 * instead.
 */
#include "windows/source/quarn/bookmarkpane.h"

#include "platform/folders.h"
#include "platform/qt/msgbox.h"
#include "windows/source/common/viewprogress.h"
#include "windows/source/solo/guiutils.h"
#include "windows/source/solo/tembrasoloview.h"
#include "windows/source/utils/strres.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QPainter>

namespace {

constexpr int kNotInWorkModeString = 602;

// One button of the tool bar. The id does three jobs: it names the prompt string, marks the action
// so it can be found again, and selects the case in OnCommand. A new entry needs a string and a
// case there, and one in UpdateCommandUI if its state is to change.
struct PaneCommand {
    int id;
    const char* icon; // resources/icons/<icon>.png
};

const PaneCommand paneCommands[] = {
    {CTembraSplitterWnd::kNewBookmark, "bookmark-new"},
    {CTembraSplitterWnd::kDeleteBookmark, "bookmark-delete"},
    {CTembraSplitterWnd::kAutoBookmarks, "bookmark-auto"},
    {CTembraSplitterWnd::kAddFontFilter, "bookmark-font-filter"},
    {CTembraSplitterWnd::kFindReplaceBookmarks, "bookmark-find-replace"},
};

void notAvailableYet(const char* what)
{
    viewSetStatusText(std::string(what) + " is not available yet");
}

// The pane's client area: it lays its two children out on every resize and
// frames the tree.
class PaneBody : public QWidget
{
public:
    PaneBody(CTembraSplitterWnd* pane)
        : pane_(pane)
    {
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        pane_->AdjustLayout();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The frame fills the one-pixel gap that AdjustLayout leaves around the tree. The last row
        // and column are taken off again below because drawRect with a thin pen covers one pixel
        // more than the rectangle's width and height.
        QRect frame = pane_->GetTree()->geometry().adjusted(-1, -1, 1, 1);
        painter.setPen(palette().color(QPalette::Dark));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
    }

private:
    CTembraSplitterWnd* pane_;
};

} // namespace

CTembraSoloBookMrkView::CTembraSoloBookMrkView(QWidget* parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
}

void CTembraSoloBookMrkView::Refresh(QWidget*)
{
    // Building from the outline arrives with the tree's own work.
    notAvailableYet("Reading the bookmarks");
}

void CTembraSoloBookMrkView::DeleteAllItems()
{
    clear();
}

void CTembraSoloBookMrkView::InsertNewBookmark()
{
    notAvailableYet("Inserting a bookmark");
}

void CTembraSoloBookMrkView::DeleteSelectedBookmark()
{
    QTreeWidgetItem* item = currentItem();
    if (!item)
        return;
    // Deleting the item takes it out of the tree together with the bookmarks below it.
    delete item;
}

bool CTembraSoloBookMrkView::HasSelection() const
{
    // Tests the current item, not the highlighted ones, because that is the item
    // DeleteSelectedBookmark removes.
    return currentItem() != nullptr;
}

CClassToolBar::CClassToolBar(QWidget* parent)
    : QToolBar(parent)
{
    setObjectName(QString::number(kId));
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
}

CTembraSplitterWnd::CTembraSplitterWnd(const QString& title, QWidget* parent)
    : QDockWidget(title, parent)
{
    // The body comes first because the tree and the tool bar are its children; Qt's parent
    // ownership then frees all three with the pane.
    m_body = new PaneBody(this);
    m_tree = new CTembraSoloBookMrkView(m_body);
    m_tree->setObjectName("2");
    m_tree->setFrameShape(QFrame::NoFrame);
    m_toolBar = new CClassToolBar(m_body);
    std::string icons = platformProgramDataFolder() + "/icons/";
    for (const PaneCommand& command : paneCommands) {
        // The prompt: status text, then after the line break the tool tip.
        QString prompt = QString::fromStdString(loadStringResource(command.id));
        // A prompt "Adds a bookmark\nNew" gives the status text "Adds a bookmark" and the tool tip
        // "New"; without a line break the whole prompt serves as both.
        qsizetype lineBreak = prompt.indexOf(QLatin1Char('\n'));
        QString status = lineBreak < 0 ? prompt : prompt.left(lineBreak);
        QString tip = lineBreak < 0 ? prompt : prompt.mid(lineBreak + 1);
        QAction* action = m_toolBar->addAction(QIcon(QString::fromStdString(icons + command.icon + ".png")), tip);
        action->setData(command.id);
        action->setToolTip(tip);
        action->setStatusTip(status);
        int id = command.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    }
    m_toolBarWindow = m_toolBar;
    setWidget(m_body);
    // Focus given to the pane goes on to the tree, so the keys work there at once.
    setFocusProxy(m_tree);
    // Connected once the tree and the buttons exist, as the update uses both. It keeps the delete
    // button in step as the user moves through the tree.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { UpdateCommandUI(); });
    UpdateCommandUI();
    AdjustLayout();
}

// Finds a button by the id stored in its action; null when the tool bar has none with that id.
QAction* CTembraSplitterWnd::GetCommand(int id) const
{
    for (QAction* action : m_toolBar->actions())
        if (action->data().toInt() == id)
            return action;
    return nullptr;
}

void CTembraSplitterWnd::RefreshBookmarkTree(QWidget* mainFrame)
{
    m_tree->Refresh(mainFrame);
    UpdateCommandUI();
}

void CTembraSplitterWnd::ClearBookmarkTree()
{
    m_tree->DeleteAllItems();
    // No item is current any more, so the delete button has to go off.
    UpdateCommandUI();
}

void CTembraSplitterWnd::AdjustLayout()
{
    if (!m_body)
        return;
    QRect client = m_body->rect();
    int barHeight = m_toolBar->sizeHint().height();
    m_toolBar->setGeometry(client.left(), client.top(), client.width(), barHeight);
    // With a 200 x 300 body and a bar 24 high, the tree gets 198 x 274 at 1,25, leaving one pixel
    // free on each side for the frame. A body smaller than the bar and margins would give negative
    // sizes, which are held at 0.
    m_tree->setGeometry(client.left() + 1, client.top() + barHeight + 1, std::max(client.width() - 2, 0),
        std::max(client.height() - barHeight - 2, 0));
    // The frame is painted by the body, so it must be redrawn whenever the tree has moved.
    m_body->update();
}

bool CTembraSplitterWnd::canEditBookmarks() const
{
    CTembraSoloDoc* document = m_tree->GetDocument();
    // Editing needs a document, the editing work mode and a PDF behind the document. The document
    // is tested first, so the PDF is not asked for without one.
    return document && workMode() == kEditingWorkMode && getDocumentPdf(document);
}

void CTembraSplitterWnd::UpdateCommandUI()
{
    bool editable = canEditBookmarks();
    for (QAction* action : m_toolBar->actions()) {
        switch (action->data().toInt()) {
        case kNewBookmark:
        case kAutoBookmarks:
        case kAddFontFilter:
            action->setEnabled(editable);
            break;
        case kDeleteBookmark:
            action->setEnabled(editable && m_tree->HasSelection());
            break;
        case kFindReplaceBookmarks:
            // The main frame decides once it has the command.
            action->setEnabled(m_tree->GetDocument() != nullptr);
            break;
        default:
            break;
        }
    }
}

void CTembraSplitterWnd::OnCommand(int id)
{
    switch (id) {
    case kNewBookmark:
        m_tree->InsertNewBookmark();
        break;
    case kDeleteBookmark:
        // The work mode is tested here again, apart from the button's state: outside editing the
        // user gets a message, while a missing document is passed over in silence.
        if (workMode() == kEditingWorkMode) {
            if (m_tree->GetDocument())
                m_tree->DeleteSelectedBookmark();
        } else {
            msgBoxShow(this, loadStringResource(kNotInWorkModeString),
                QCoreApplication::applicationName().toStdString(), MB_ICONHAND);
        }
        break;
    case kAutoBookmarks:
        notAvailableYet("Automatic bookmarks");
        break;
    case kAddFontFilter: {
        // Works from the active document, whereas the other cases go by the tree's own.
        CTembraSoloDoc* document = getActiveDocument();
        if (document && getDocumentView(document) && getDocumentPdf(document))
            notAvailableYet("The font filter dialog");
        break;
    }
    case kFindReplaceBookmarks:
        notAvailableYet("Find and replace of bookmarks");
        break;
    default:
        // An unknown id leaves at once, without touching the buttons.
        return;
    }
    // The command may have removed the current item or changed what can be done next, so the
    // buttons are worked out afresh.
    UpdateCommandUI();
}

void CTembraSplitterWnd::closeEvent(QCloseEvent* event)
{
    // The base class handles the closing first; then the keyboard focus goes to the active
    // document's view, if there is one, so typing does not stay with a closed pane.
    QDockWidget::closeEvent(event);
    if (CTembraSoloView* view = getDocumentView(getActiveDocument()))
        view->setFocus();
}
