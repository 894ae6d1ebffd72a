// The main frame's bookmark pane: a small tool bar over the bookmark tree.
// The pane routes the tool bar's five commands, lays the two out (the tree
// inset by a pixel inside a frame of the palette's shadow colour) and is the
// frame's way to refresh or clear the tree.
#pragma once
#include <QDockWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <functional>

class CTembraSoloDoc;
class QAction;

// The bookmark tree in its least form: it knows its document and holds items;
// building them from the document's outline and editing bookmarks come with
// the tree's own work.
class CTembraSoloBookMrkView : public QTreeWidget
{
    Q_OBJECT
public:
    explicit CTembraSoloBookMrkView(QWidget* parent = nullptr);
    CTembraSoloDoc* GetDocument() const { return m_document; }
    void SetDocument(CTembraSoloDoc* document) { m_document = document; }
    // Rebuilds the tree from the document's outline.
    void Refresh(QWidget* mainFrame);
    void DeleteAllItems();
    void InsertNewBookmark();
    void DeleteSelectedBookmark();
    bool HasSelection() const;

private:
    CTembraSoloDoc* m_document = nullptr;
};

// The pane's tool bar.
class CClassToolBar : public QToolBar
{
    Q_OBJECT
public:
    static constexpr int kId = 40324;
    explicit CClassToolBar(QWidget* parent = nullptr);
};

class CTembraSplitterWnd : public QDockWidget
{
    Q_OBJECT
public:
    // The tool bar's commands.
    enum {
        kNewBookmark = 3424,
        kDeleteBookmark = 3425,
        kAutoBookmarks = 3064,
        kAddFontFilter = 4650,
        kFindReplaceBookmarks = 40008,
    };
    // The work mode that allows editing bookmarks.
    static constexpr int kEditingWorkMode = 2;

    explicit CTembraSplitterWnd(const QString& title = QString(), QWidget* parent = nullptr);

    CTembraSoloBookMrkView* GetTree() const { return m_tree; }
    CClassToolBar* GetToolBar() const { return m_toolBar; }
    QAction* GetCommand(int id) const;

    void RefreshBookmarkTree(QWidget* mainFrame);
    void ClearBookmarkTree();
    // The tool bar across the top at its own height, the tree below it inset
    // by one pixel on every side.
    void AdjustLayout();
    // Enables the commands as their rules say.
    void UpdateCommandUI();
    void OnCommand(int id);

    // The main frame's work mode (0 viewing, 1 commenting, 2 editing); until
    // the frame installs its own, viewing.
    void setWorkModeSource(std::function<int()> source) { m_workMode = std::move(source); }
    int workMode() const { return m_workMode ? m_workMode() : 0; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    bool canEditBookmarks() const;

    CTembraSoloBookMrkView* m_tree = nullptr;
    CClassToolBar* m_toolBar = nullptr;
    QWidget* m_toolBarWindow = nullptr;
    QWidget* m_body = nullptr;
    std::function<int()> m_workMode;
};
