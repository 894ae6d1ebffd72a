// The bookmark pane: its commands' enabling and the work-mode message, and
// its layout under a resize.
#include "platform/qt/msgbox.h"
#include "windows/source/quarn/bookmarkpane.h"
#include "windows/source/solo/guiutils.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A document with its PDF document, through the shell's hooks.
struct PaneDocument {
    // Only the addresses of these two ints are used here. Cast to the pointer types they give two
    // distinct handles, and the hook compares one of them without reading through it, so no real
    // document has to be built.
    int document = 0, pdf = 0;
    PaneDocument()
    {
        GuiShellHooks hooks;
        // The lambda captures this, so the hooks must not stay installed longer than the object
        // lives. The destructor puts empty hooks back for that reason.
        hooks.documentPdf = [this](CTembraSoloDoc* d) {
            return d == doc() ? reinterpret_cast<IPDoc*>(&pdf) : nullptr;
        };
        setGuiShellHooks(hooks);
    }
    ~PaneDocument()
    {
        setGuiShellHooks(GuiShellHooks {});
    }
    CTembraSoloDoc* doc()
    {
        return reinterpret_cast<CTembraSoloDoc*>(&document);
    }
};

struct PaneBoxRecorder {
    std::vector<MsgBoxRecord> boxes;
    PaneBoxRecorder()
    {
        // The presenter answers IDOK at once, so a message is recorded and no window waits for a
        // user. It captures this too and has to be removed before the recorder goes.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes.push_back(box);
            return IDOK;
        });
    }
    ~PaneBoxRecorder()
    {
        msgBoxSetPresenter(nullptr);
    }
};

} // namespace

TEST(BookmarkPane, CommandsFollowTheWorkModeAndTheSelection)
{
    PaneDocument document;
    PaneBoxRecorder recorder;
    CTembraSplitterWnd pane("Bookmarks");
    int mode = 1;
    // The mode is captured by reference: assigning to it later changes what the pane reads, but
    // the commands are refreshed through UpdateCommandUI().
    pane.setWorkModeSource([&mode] { return mode; });
    CTembraSoloBookMrkView* tree = pane.GetTree();
    tree->SetDocument(document.doc());
    // The tree is the parent of both items and owns them, so the test never deletes them.
    auto* item = new QTreeWidgetItem(tree, QStringList {"Chapter 1"});
    new QTreeWidgetItem(tree, QStringList {"Chapter 2"});
    tree->setCurrentItem(item);
    QAction* remove = pane.GetCommand(CTembraSplitterWnd::kDeleteBookmark);
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->toolTip(), "Delete Bookmark");
    EXPECT_EQ(remove->statusTip(), "Delete selected bookmark");

    // Commenting: nothing editable; Delete says why and changes nothing.
    pane.UpdateCommandUI();
    for (int id : {3424, 3425, 3064, 4650})
        EXPECT_FALSE(pane.GetCommand(id)->isEnabled()) << id;
    // The command is sent directly to the pane and not through the disabled action, so it is the
    // pane's own check of the mode that answers.
    pane.OnCommand(CTembraSplitterWnd::kDeleteBookmark);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // rfind() from position 0 can match only at the start, so this is a prefix test and the text
    // after that sentence is left open.
    EXPECT_EQ(recorder.boxes[0].text.rfind("This operation is not available in the current Work Mode.", 0), 0u);
    EXPECT_EQ(recorder.boxes[0].type & MB_ICONMASK, MB_ICONHAND);
    EXPECT_EQ(tree->topLevelItemCount(), 2);

    // Editing: enabled, and Delete deletes the selected bookmark.
    mode = 2;
    pane.UpdateCommandUI();
    for (int id : {3424, 3425, 3064, 4650})
        EXPECT_TRUE(pane.GetCommand(id)->isEnabled()) << id;
    // This time the action itself is triggered. The box count staying at 1 shows that no message
    // came, and the tree goes from two bookmarks to one.
    remove->trigger();
    EXPECT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(tree->topLevelItemCount(), 1);
    // No selection: Delete is disabled; a cleared tree has nothing to delete.
    tree->setCurrentItem(nullptr);
    pane.UpdateCommandUI();
    EXPECT_FALSE(remove->isEnabled());
    pane.ClearBookmarkTree();
    EXPECT_EQ(tree->topLevelItemCount(), 0);
    // Without the PDF document nothing is editable.
    tree->SetDocument(reinterpret_cast<CTembraSoloDoc*>(&document.pdf));
    // The tree now holds the address of pdf, which is not doc(), so the hook answers null although
    // the mode is still 2.
    pane.UpdateCommandUI();
    EXPECT_FALSE(pane.GetCommand(3424)->isEnabled());
}

TEST(BookmarkPane, KeepsItsLayoutOnResize)
{
    CTembraSplitterWnd pane("Bookmarks");
    pane.show();
    // The sizes first grow and then shrink, so the layout is checked in both directions on the
    // same pane.
    for (QSize size : {QSize(220, 300), QSize(300, 420), QSize(160, 200)}) {
        pane.resize(size);
        QWidget* body = pane.widget();
        // Layout follows a resize through events, so the body gets up to ten seconds to have a
        // width, and pending events are processed before the geometry is read.
        QTRY_COMPARE_WITH_TIMEOUT(body->size().width() > 0, true, 10000);
        QApplication::processEvents();
        QRect client = body->rect();
        QRect bar = pane.GetToolBar()->geometry();
        QRect tree = pane.GetTree()->geometry();
        EXPECT_EQ(bar.topLeft(), client.topLeft()) << size.width();
        EXPECT_EQ(bar.width(), client.width());
        EXPECT_GT(bar.height(), 0);
        // The tree leaves one pixel free on each side for the frame. With a body of 220 by 280 and
        // a bar 24 high, it is QRect(1, 25, 218, 254).
        EXPECT_EQ(tree, QRect(1, bar.height() + 1, client.width() - 2, client.height() - bar.height() - 2))
            << size.width();
        // The one-pixel frame in the shadow colour around the tree.
        QImage shot = body->grab().toImage();
        QColor shadow = body->palette().color(QPalette::Dark);
        // The points lie left, right, below and above the tree, five pixels from a corner.
        // QRect::right() and bottom() are the last pixels inside, so adding 1 gives the first one
        // outside.
        for (QPoint p : {QPoint(0, tree.top() + 5), QPoint(tree.right() + 1, tree.top() + 5),
                 QPoint(tree.left() + 5, tree.bottom() + 1), QPoint(tree.left() + 5, tree.top() - 1)})
            EXPECT_EQ(shot.pixel(p), shadow.rgb()) << size.width() << " at " << p.x() << "," << p.y();
    }
}
