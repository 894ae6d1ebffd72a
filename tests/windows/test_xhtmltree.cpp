// The mark-up tree: smart check boxes and their counts, deletion, order,
// search, and the mouse, keyboard and tip rules driven offscreen.
#include "platform/qt/opener.h"
#include "quarn/xhtmltree.h"
#include "tests/windows/mouse_input.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Changes = std::vector<std::pair<QTreeWidgetItem*, int>>;

// A tree with smart check boxes and a log of its checkboxClicked signals. The log keeps their
// order, so tests can check which item was reported first as well as how many were.
struct SmartTree {
    SmartTree()
    {
        // Check boxes are switched on here; a tree without this call refuses SetCheck, as
        // StripModeAndPlainText shows.
        tree.Initialize(true);
        tree.SetSmartCheckBox(true);
        QObject::connect(&tree, &CXHtmlTree::checkboxClicked,
            [this](QTreeWidgetItem* item, int state) { changes.emplace_back(item, state); });
    }
    CXHtmlTree tree;
    Changes changes;
};

TEST(HtmlTree, SmartCheckShowsPartlyCheckedParents)
{
    SmartTree t;
    QTreeWidgetItem* parent = t.tree.InsertItem("parent");
    QTreeWidgetItem* leaves[3];
    for (auto*& leaf : leaves)
        leaf = t.tree.InsertItem("leaf", parent);
    EXPECT_EQ(t.tree.GetStateImage(parent), CXHtmlTree::Unchecked);

    t.tree.SetCheck(leaves[0], true);
    EXPECT_EQ(t.tree.GetStateImage(parent), CXHtmlTree::Partly);
    // For a parent, bChecked is 1 as soon as something below it is ticked, while GetCheck is true
    // once the whole branch is. With one leaf of three ticked the two differ.
    EXPECT_EQ(t.tree.GetItemData(parent)->bChecked, 1);
    EXPECT_FALSE(t.tree.GetCheck(parent));
    // The parent is reported before the leaf that caused the change.
    EXPECT_EQ(t.changes, (Changes {{parent, 1}, {leaves[0], 1}}));

    t.tree.SetCheck(leaves[1], true);
    t.tree.SetCheck(leaves[2], true);
    EXPECT_EQ(t.tree.GetStateImage(parent), CXHtmlTree::Checked);
    EXPECT_TRUE(t.tree.GetCheck(parent));

    t.changes.clear();
    t.tree.SetCheck(parent, false);
    // One signal for the parent and one for each of its three leaves.
    EXPECT_EQ(t.changes.size(), 4u);
    for (QTreeWidgetItem* leaf : leaves)
        EXPECT_FALSE(t.tree.GetCheck(leaf));
    EXPECT_EQ(t.tree.GetStateImage(parent), CXHtmlTree::Unchecked);

    // Checking the parent ticks every leaf; a separator is not counted.
    QTreeWidgetItem* separator = t.tree.InsertSeparator(parent);
    // With three ticked leaves and a separator, the parent must show Checked. Were the separator
    // counted, it would be three of four and so Partly.
    t.tree.SetCheck(parent, true);
    EXPECT_EQ(t.tree.GetStateImage(parent), CXHtmlTree::Checked);
    EXPECT_EQ(t.tree.GetStateImage(separator), 0);
    EXPECT_FALSE(t.tree.SetCheck(separator, true));
    // Disabled items refuse changes and show the disabled image.
    t.tree.EnableItem(leaves[0], false);
    // The leaf was ticked through its parent just above, so the refused change leaves it Checked,
    // now with the disabled bit added.
    EXPECT_FALSE(t.tree.SetCheck(leaves[0], false));
    EXPECT_EQ(t.tree.GetStateImage(leaves[0]), CXHtmlTree::Checked | CXHtmlTree::DisabledBit);
}

TEST(HtmlTree, DeletingUndoesWhatInsertingAdded)
{
    SmartTree t;
    QTreeWidgetItem* parent = t.tree.InsertItem("parent");
    t.tree.InsertItem("a", parent);
    t.tree.InsertItem("b", parent);
    QTreeWidgetItem* c = t.tree.InsertItem("c", parent);
    t.tree.SetCheck(c, true);
    EXPECT_EQ(t.tree.GetStateImage(parent), CXHtmlTree::Partly);
    // The deleted leaf was the only ticked one, so the parent goes from one of three to none of
    // two.
    t.tree.DeleteItem(c);
    EXPECT_EQ(t.tree.GetStateImage(parent), CXHtmlTree::Unchecked);
    EXPECT_EQ(t.tree.GetItemData(parent)->bChecked, 0);
    EXPECT_EQ(t.tree.GetItemData(parent)->nChildren, 2);

    // A whole checked branch: the grandparent's counts go back to nothing.
    QTreeWidgetItem* grand = t.tree.InsertItem("grand");
    QTreeWidgetItem* mid = t.tree.InsertItem("mid", grand);
    t.tree.InsertItem("x", mid);
    t.tree.InsertItem("y", mid);
    t.tree.SetCheck(grand, true);
    // The counts cover the whole branch, not just direct children: mid, x and y make 3.
    EXPECT_EQ(t.tree.GetItemData(grand)->nChecked, 3);
    // Deleting mid has to take off its two children as well; subtracting mid alone would leave
    // both counts of grand at 2.
    t.tree.DeleteItem(mid);
    EXPECT_EQ(t.tree.GetItemData(grand)->nChildren, 0);
    EXPECT_EQ(t.tree.GetItemData(grand)->nChecked, 0);
    EXPECT_EQ(t.tree.GetItemData(grand)->bChecked, 0);
    // The data goes with the item, so a lookup with the old pointer finds nothing.
    EXPECT_EQ(t.tree.GetItemData(mid), nullptr);
}

TEST(HtmlTree, ChildUnderCheckedLeafClearsIt)
{
    SmartTree t;
    QTreeWidgetItem* grand = t.tree.InsertItem("grand");
    QTreeWidgetItem* leaf = t.tree.InsertItem("leaf", grand);
    t.tree.SetCheck(leaf, true);
    EXPECT_EQ(t.tree.GetItemData(grand)->nChecked, 1);
    t.changes.clear();
    // The leaf now has a child, so its own state follows from what is below it. The new child is
    // unticked, which clears the leaf and then grand, whose single tick came from that leaf.
    t.tree.InsertItem("child", leaf);
    EXPECT_EQ(t.tree.GetItemData(leaf)->bChecked, 0);
    EXPECT_EQ(t.tree.GetItemData(grand)->nChecked, 0);
    // Here the change travels upwards, so the leaf is reported before its parent, the reverse of
    // the order after SetCheck.
    EXPECT_EQ(t.changes, (Changes {{leaf, 0}, {grand, 0}}));
}

TEST(HtmlTree, StripModeAndPlainText)
{
    CXHtmlTree tree;
    QTreeWidgetItem* marked = tree.InsertItem("<i><b>Layer 1</b></i>");
    // The text comes back with its mark-up unless the second argument asks for the plain form.
    // That argument affects a single call, while SetStripHtml sets a mode for the tree.
    EXPECT_EQ(tree.GetItemText(marked).toStdString(), "<i><b>Layer 1</b></i>");
    EXPECT_EQ(tree.GetItemText(marked, true).toStdString(), "Layer 1");
    tree.SetStripHtml(true);
    EXPECT_EQ(tree.GetItemText(tree.InsertItem("<i><b>Layer 2</b></i>")).toStdString(), "Layer 2");
    // Without check boxes nothing is ever checked.
    EXPECT_FALSE(tree.SetCheck(marked, true));
    EXPECT_FALSE(tree.GetCheck(marked));
}

TEST(HtmlTree, DepthFirstOrderAndSelection)
{
    CXHtmlTree tree;
    QTreeWidgetItem* a = tree.InsertItem("a");
    QTreeWidgetItem* a1 = tree.InsertItem("a1", a);
    QTreeWidgetItem* a1x = tree.InsertItem("a1x", a1);
    QTreeWidgetItem* a2 = tree.InsertItem("a2", a);
    QTreeWidgetItem* b = tree.InsertItem("b");
    // The list is the tree read top to bottom, each item before its children. The step from a1x to
    // a2 is the interesting one: going forward has to climb out of a1, and going back has to
    // descend into it again.
    const std::vector<QTreeWidgetItem*> order {a, a1, a1x, a2, b};
    for (size_t i = 0; i + 1 < order.size(); ++i) {
        EXPECT_EQ(tree.GetNextItem(order[i]), order[i + 1]) << i;
        EXPECT_EQ(tree.GetPrevItem(order[i + 1]), order[i]) << i;
    }
    EXPECT_EQ(tree.GetNextItem(b), nullptr);
    EXPECT_EQ(tree.GetPrevItem(a), nullptr);
    EXPECT_EQ(tree.GetLastItem(), b);
    EXPECT_EQ(tree.GetLastItem(a), a2);

    std::vector<QTreeWidgetItem*> selections;
    QObject::connect(
        &tree, &CXHtmlTree::selChanged, [&](QTreeWidgetItem* item) { selections.push_back(item); });
    EXPECT_TRUE(tree.SelectItem(a1));
    // Selecting the current item again succeeds but sends no second signal, which is why the list
    // checked below holds a1 once.
    EXPECT_TRUE(tree.SelectItem(a1));
    tree.EnableItem(b, false);
    EXPECT_FALSE(tree.SelectItem(b));
    // This goes through the Qt base class and not through SelectItem, so the refusal of disabled
    // items must also hold there.
    tree.setCurrentItem(b); // the view itself is refused too
    EXPECT_EQ(tree.currentItem(), a1);
    EXPECT_EQ(selections, (std::vector<QTreeWidgetItem*> {a1}));

    std::vector<std::pair<QTreeWidgetItem*, int>> expanded;
    QObject::connect(&tree, &CXHtmlTree::itemExpanded,
        [&](QTreeWidgetItem* item, int state) { expanded.emplace_back(item, state); });
    tree.Expand(a, CXHtmlTree::Toggle);
    tree.Expand(a2, CXHtmlTree::ExpandIt); // no children: nothing reported
    // The branch root is already open from the toggle, so a1 is the only item that changes and the
    // only one reported.
    tree.ExpandAll(a);
    tree.Expand(a, CXHtmlTree::Collapse);
    EXPECT_EQ(expanded, (std::vector<std::pair<QTreeWidgetItem*, int>> {{a, 1}, {a1, 1}, {a, 0}}));
    // This flag remembers that the item was once open and survives the collapse before it.
    EXPECT_EQ(tree.GetItemData(a)->bHasBeenExpanded, 1);
}

class AcceptSecond : public CXHtmlTree
{
public:
    // FindItem asks this about a match before returning it. Refusing Layer 1 must make the search
    // carry on to the next match instead of ending it.
    bool AcceptFoundItem(QTreeWidgetItem* item) override { return item->text(0) != "Layer 1"; }
};

TEST(FindItem, WholeWordCaseWrapAndDirection)
{
    CXHtmlTree tree;
    QTreeWidgetItem* one = tree.InsertItem("<i><b>Layer 1</b></i>");
    QTreeWidgetItem* other = tree.InsertItem("Other_ay");
    QTreeWidgetItem* two = tree.InsertItem("Layer 2");
    struct Case {
        const char* text;
        bool matchCase, down, wholeWord, wrap;
        QTreeWidgetItem* start;
        QTreeWidgetItem* found;
    };
    // A given start item is itself passed over at first: searching down from two without wrapping
    // finds nothing although two matches. With no start the first root is included. An underscore
    // counts as part of a word, so ay is not a whole word in Other_ay. Matching works on the
    // visible text, which lets 1 match inside the mark-up of the first item. Empty text finds
    // nothing.
    const Case cases[] = {
        {"ay", false, true, true, true, two, nullptr}, // never a whole word
        {"ay", false, true, false, false, nullptr, one}, // no start: from the first root
        {"layer", true, true, false, true, one, nullptr}, // case counts
        {"LAYER", false, true, false, false, one, two},
        {"layer", false, true, false, false, two, nullptr}, // end without wrap
        {"layer", false, true, false, true, two, one}, // wraps to the first root
        {"layer", false, false, false, false, one, nullptr},
        {"layer", false, false, false, true, one, two}, // up wraps to the last item
        {"1", false, true, true, true, two, one},
        {"", false, true, false, true, nullptr, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tree.FindItem(c.text, c.matchCase, c.down, c.wholeWord, c.wrap, c.start), c.found)
            << c.text << " down " << c.down << " wrap " << c.wrap;
    (void)other;

    AcceptSecond picky;
    picky.InsertItem("Layer 1");
    QTreeWidgetItem* second = picky.InsertItem("Layer 2");
    EXPECT_EQ(picky.FindItem("layer", false, true, false, true, nullptr), second);
}

// A shown tree with a root holding three leaves, the second disabled.
struct HtmlTreeInput : public ::testing::Test {
    void SetUp() override
    {
        tree.Initialize(true);
        tree.SetSmartCheckBox(true);
        // The tip test relies on this width: three quarters of 300 is the 225 it expects.
        tree.resize(300, 200);
        root = tree.InsertItem("root");
        for (auto*& leaf : leaves)
            leaf = tree.InsertItem("leaf", root);
        // The disabled leaf lies between two enabled ones, so moving by key in either direction
        // has to step over it.
        tree.EnableItem(leaves[1], false);
        tree.show();
        // Mouse positions and painting need a window that is really on screen; if it does not
        // appear, the test body is not run.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tree));
    }
    // A point just inside the label's left edge hits even a short label. The rectangle is taken at
    // the time of the call, so the item's parent must be expanded first.
    QPoint labelPoint(QTreeWidgetItem* item) const
    {
        const QRect label = tree.LabelRect(item);
        return QPoint(label.left() + 3, label.center().y());
    }
    CXHtmlTree tree;
    QTreeWidgetItem* root = nullptr;
    QTreeWidgetItem* leaves[3] = {};
};

TEST_F(HtmlTreeInput, KeysToggleExpandAndSkipDisabled)
{
    // Keys act on the current item, so one has to be selected before the first key.
    tree.SelectItem(root);
    QTest::keyClick(&tree, Qt::Key_Right);
    EXPECT_TRUE(root->isExpanded());
    // The tree's own record of the state must follow the view when a key causes the change.
    EXPECT_EQ(tree.GetItemData(root)->bExpanded, 1);
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.currentItem(), leaves[0]);
    QTest::keyClick(&tree, Qt::Key_Down);
    EXPECT_EQ(tree.currentItem(), leaves[2]);
    QTest::keyClick(&tree, Qt::Key_Up);
    EXPECT_EQ(tree.currentItem(), leaves[0]);
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_TRUE(tree.GetCheck(leaves[0]));
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_FALSE(tree.GetCheck(leaves[0]));
    tree.SetReadOnly(true);
    // The leaf is unticked before this key, so a tree that ignored read-only mode would tick it
    // and fail the next check.
    QTest::keyClick(&tree, Qt::Key_Space);
    EXPECT_FALSE(tree.GetCheck(leaves[0]));
    tree.SetReadOnly(false);
    // The current item is still a leaf, and Left is meant to close the root.
    tree.SelectItem(root);
    QTest::keyClick(&tree, Qt::Key_Left);
    EXPECT_FALSE(root->isExpanded());
}

TEST_F(HtmlTreeInput, MouseOnCheckBoxButtonAndSelectedLabel)
{
    // The expand button sits left of the item.
    const QRect rootRow = tree.visualItemRect(root);
    // An item's visual rectangle starts to the right of its expand button, so half an indentation
    // to the left of it is the middle of that button.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
        QPoint(rootRow.left() - tree.indentation() / 2, rootRow.center().y()));
    // The leaves have no place on screen while the root is closed, and the clicks below need their
    // rectangles.
    ASSERT_TRUE(root->isExpanded());

    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.CheckBoxRect(leaves[2]).center());
    EXPECT_TRUE(tree.GetCheck(leaves[2]));
    // The click on the box also selects the item, which the editing step below depends on, since
    // it clicks a label that is already selected.
    EXPECT_EQ(tree.currentItem(), leaves[2]);
    EXPECT_EQ(tree.GetStateImage(root), CXHtmlTree::Partly);

    // Clicking the selected label edits it, only once the button is up.
    QTest::mousePress(tree.viewport(), Qt::LeftButton, {}, labelPoint(leaves[2]));
    // The button is held for longer than a moment, so an edit started by the press alone would
    // show up in the next check.
    QTest::qWait(150);
    EXPECT_FALSE(tree.IsEditing());
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, {}, labelPoint(leaves[2]));
    // Editing may begin some time after the release, so the test polls for it instead of checking
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(tree.IsEditing(), 10000);
    // The editor covers the label and reaches almost to the right side.
    QLineEdit* editor = tree.viewport()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->geometry().left(), tree.LabelRect(leaves[2]).left() - 1);
    // The last column of the viewport is its width minus 1, so one column stays free to the right
    // of the editor.
    EXPECT_EQ(editor->geometry().right(), tree.viewport()->width() - 2);
    QTest::keyClick(editor, Qt::Key_Escape);
    // An editor left open would make the read-only check below fail for the wrong reason.
    ASSERT_FALSE(tree.IsEditing());

    // Read-only trees never edit.
    tree.SetReadOnly(true);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, labelPoint(leaves[2]));
    // The wait gives a delayed edit time to appear; checking at once would pass even if one were
    // about to start.
    QTest::qWait(130);
    EXPECT_FALSE(tree.IsEditing());
}

TEST_F(HtmlTreeInput, HoverDoubleClickAndPalette)
{
    // The pointer over a check box makes it hot; elsewhere it cools.
    // Moves are sent straight to the tree: under a real display the test
    // must not depend on where the pointer really is.
    auto moveTo = [&](QPoint pos) {
        QMouseEvent move(QEvent::MouseMove, pos, tree.viewport()->mapToGlobal(pos), Qt::NoButton,
            Qt::NoButton, Qt::NoModifier);
        // The event is handled before this returns, so the checks can follow directly.
        QApplication::sendEvent(tree.viewport(), &move);
    };
    moveTo(tree.CheckBoxRect(root).center());
    EXPECT_EQ(tree.HotCheckItem(), root);
    // The hot state is a bit added to the normal image number, so the box still shows whether it
    // is ticked.
    EXPECT_EQ(tree.GetStateImage(root), CXHtmlTree::Unchecked | CXHtmlTree::HotBit);
    moveTo(labelPoint(root));
    EXPECT_EQ(tree.HotCheckItem(), nullptr);
    // The cached images: empty cells are plain, the three states differ.
    const QImage empty = tree.StateImagePixmap(0).toImage();
    // Cell 0 is the image of items without a box, such as separators, so its middle must look like
    // its corner.
    EXPECT_EQ(empty.pixel(8, 8), empty.pixel(1, 1));
    EXPECT_NE(tree.StateImagePixmap(1).toImage(), tree.StateImagePixmap(2).toImage());
    EXPECT_NE(tree.StateImagePixmap(2).toImage(), tree.StateImagePixmap(3).toImage());

    std::vector<int> states;
    QObject::connect(
        &tree, &CXHtmlTree::itemExpanded, [&](QTreeWidgetItem*, int state) { states.push_back(state); });
    quarntest::doubleClick(tree.viewport(), Qt::LeftButton, labelPoint(root));
    EXPECT_TRUE(root->isExpanded());
    quarntest::doubleClick(tree.viewport(), Qt::LeftButton, labelPoint(root));
    EXPECT_FALSE(root->isExpanded());
    // Exactly one signal for each double click: if both the Qt default and the tree's own handling
    // toggled the item, there would be more entries.
    EXPECT_EQ(states, (std::vector<int> {1, 0}));

    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Base, QColor(10, 20, 30));
    changed.setColor(QPalette::Highlight, QColor(40, 50, 60));
    QApplication::setPalette(changed);
    // The tree picks up the new colours while events are handled, so they are processed before the
    // colours are read.
    QApplication::processEvents();
    // The colours have red in the low byte: 10, 20, 30 is 0A, 14, 1E in hex and reads 0x1E140A.
    EXPECT_EQ(tree.BackgroundColour(), 0x1E140Au);
    EXPECT_EQ(tree.HighlightColour(), 0x3C3228u);
    QApplication::setPalette(saved);
    QApplication::processEvents();
}

TEST_F(HtmlTreeInput, TipsOnlyForLabelsThatDoNotFit)
{
    root->setExpanded(true);
    // The text is far wider than the 300 pixels of the tree, and its bold tags must not show up in
    // the tip.
    QTreeWidgetItem* longItem = tree.InsertItem(QString("<b>%1</b>").arg(QString(120, u'w')), root);
    tree.viewport()->repaint();
    QString text;
    // Tips are off after Initialize: no tip even for a long label.
    QHelpEvent help(
        QEvent::ToolTip, labelPoint(longItem), tree.viewport()->mapToGlobal(labelPoint(longItem)));
    QApplication::sendEvent(tree.viewport(), &help);
    EXPECT_FALSE(QToolTip::isVisible());

    tree.SetToolTips(true);
    // This label fits and has no tip of its own, so there is nothing to show. The width pointer
    // may be null here.
    EXPECT_FALSE(tree.OnToolTipNeedText(leaves[0], labelPoint(leaves[0]), &text, nullptr));
    int width = 0;
    ASSERT_TRUE(tree.OnToolTipNeedText(longItem, labelPoint(longItem), &text, &width));
    // The label's 120 letters are cut to 78.
    EXPECT_EQ(text, QString(78, u'w'));
    EXPECT_EQ(width, 225); // three quarters of the tree
    // An item's own tip is shown even though its label fits, and its own width of 150 replaces the
    // three-quarter rule.
    tree.SetItemToolTip(leaves[0], "<i>about</i> this", 150);
    ASSERT_TRUE(tree.OnToolTipNeedText(leaves[0], labelPoint(leaves[0]), &text, &width));
    EXPECT_EQ(text.toStdString(), "about this");
    EXPECT_EQ(width, 150);
    // The parent may show its own.
    QObject::connect(&tree, &CXHtmlTree::displayTooltip,
        [](QTreeWidgetItem*, const QString&, bool* claimed) { *claimed = true; });
    EXPECT_FALSE(tree.OnToolTipNeedText(leaves[0], labelPoint(leaves[0]), &text, &width));
}

TEST_F(HtmlTreeInput, LinkInLabelOpensOnlyWebAddresses)
{
    std::vector<std::string> opened;
    openerSetHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    root->setExpanded(true);
    QTreeWidgetItem* web = tree.InsertItem("<A HREF=\"http://127.0.0.1/\">web</A>", root);
    QTreeWidgetItem* file = tree.InsertItem("<A HREF=\"file:///etc/passwd\">file</A>", root);
    // Painting is what records where a link lies within its label, so the rectangles used for the
    // clicks below exist only after it.
    tree.viewport()->repaint();
    // Without a recorded link the click would land on an arbitrary place and the test would prove
    // nothing.
    ASSERT_EQ(tree.GetItemData(web)->ds.bAnchorFound, 1);
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.GetItemData(web)->ds.rectAnchor.center());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.GetItemData(file)->ds.rectAnchor.center());
    openerSetHandler(nullptr);
    // Both links were clicked, and the single entry shows that the file one did not reach the
    // opener.
    EXPECT_EQ(opened, (std::vector<std::string> {"http://127.0.0.1/"}));
}

} // namespace
