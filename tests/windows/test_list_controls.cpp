// The coloured lists (cell records, row records, tips, column sizing) and
// the check-box list with its header box.
#include "windows/source/quarn/checklistctrl.h"
#include "windows/source/quarn/exlistctrl.h"

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Checks three kinds of tree-based list through their query methods and, for cell colours and the
// header box, through grabbed pixels as well. Texts built by fillListRows name their own row and
// column, so a lookup that hits the wrong cell shows up in the string. Record and tip lookups take
// rows and columns directly, while grabs, hit tests and header clicks come after the list is
// resized and shown, so that its geometry is laid out. Each test builds its own list, so no state
// carries over.
constexpr COLORREF kListGrey = 0x808080;
// COLORREF keeps red in the low byte, so 0x0000FF is painted as QColor(255, 0, 0), the reverse of
// QRgb's order.
constexpr COLORREF kListRed = 0x0000FF;

void fillListRows(QTreeWidget& list, int rows, int columns)
{
    QStringList titles;
    for (int c = 0; c < columns; ++c)
        titles << QString("Col %1").arg(c);
    // Setting the labels also sets the column count, so it comes before the rows are added.
    list.setHeaderLabels(titles);
    for (int r = 0; r < rows; ++r)
    {
        QStringList texts;
        for (int c = 0; c < columns; ++c)
            texts << QString("r%1c%2").arg(r).arg(c);
        // The list takes ownership of the item.
        list.addTopLevelItem(new QTreeWidgetItem(texts));
    }
}

// Samples a cell's background three pixels in from its right edge, clear of the short left-aligned
// text. The point is mapped from viewport to list coordinates because the grab includes the
// header. The mask drops the alpha byte so that plain RGB values can be compared.
QRgb listCellPixel(QTreeWidget& list, const QImage& shot, int row, int column)
{
    const QRect r = list.visualRect(list.model()->index(row, column));
    const QPoint p = list.viewport()->mapTo(&list, QPoint(r.right() - 3, r.center().y()));
    return shot.pixel(p) & 0xFFFFFF;
}

} // namespace

TEST(ExListCtrl, LastMatchingRecordColoursTheCell)
{
    CExListCtrl list;
    fillListRows(list, 5, 3);
    // Column -1 covers the whole row; the record added next overrides it for column 1 alone, so
    // row 3 reads grey, red, grey.
    list.SetCellColour(3, -1, kListGrey);
    list.SetCellColour(3, 1, kListRed);
    EXPECT_EQ(list.CellColours().size(), 2u);

    struct { int row, column; COLORREF background; } cases[] = {
        {3, 0, kListGrey}, {3, 1, kListRed}, {3, 2, kListGrey}, {2, 1, 0xFFFFFF}};
    for (const auto& c : cases)
    {
        // Both start at 1, a value no case expects, so an output left unwritten fails the checks.
        COLORREF text = 1, background = 1;
        list.CellColoursAt(c.row, c.column, &text, &background);
        EXPECT_EQ(background, c.background) << "row " << c.row << " column " << c.column;
        EXPECT_EQ(text, 0u) << "row " << c.row << " column " << c.column;
    }

    // The records reach the painted cells.
    list.resize(400, 200);
    list.show();
    const QImage shot = list.grab().toImage();
    EXPECT_EQ(listCellPixel(list, shot, 3, 1), QColor(255, 0, 0).rgb() & 0xFFFFFF);
    EXPECT_EQ(listCellPixel(list, shot, 3, 2), QColor(128, 128, 128).rgb() & 0xFFFFFF);
    EXPECT_EQ(listCellPixel(list, shot, 1, 1), 0xFFFFFFu);
}

TEST(ExListCtrl, AutoSizeAndRemovedScrollBars)
{
    CExListCtrl list;
    list.setHeaderLabels({"A", "A much longer column title"});
    list.addTopLevelItem(new QTreeWidgetItem(QStringList{"a rather long cell text here", "x"}));
    list.AutoSizeColumns();
    const int contents = list.fontMetrics().horizontalAdvance("a rather long cell text here");
    // In column 0 the cell is wider than the title, so the width is the cell hint plus 15 pixels
    // of padding.
    EXPECT_EQ(list.columnWidth(0), list.sizeHintForColumn(0) + 15);
    // Strictly greater, because the cell hint also holds margins around the bare text width.
    EXPECT_GT(list.columnWidth(0), contents + 15);
    // The header is wider than the cell in column 1.
    EXPECT_EQ(list.columnWidth(1), list.header()->sectionSizeHint(1) + 15);

    list.SetStylesToRemove(CExListCtrl::kStyleHScroll | CExListCtrl::kStyleVScroll);
    EXPECT_EQ(list.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(list.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

TEST(OrlecListCtrl, RowRecordsAndSelection)
{
    COrlecListCtrl list;
    fillListRows(list, 4, 2);
    list.SetRowColour(2, kListRed);
    list.SetRowColour(1, kListGrey);
    // A second colour for row 2 replaces its record in place: the count stays at two and row 2
    // keeps index 0.
    list.SetRowColour(2, 0x00FF00);
    ASSERT_EQ(list.RowColours().size(), 2u);
    EXPECT_EQ(list.FindRowColour(2), 0);
    EXPECT_EQ(list.FindRowColour(3), -1);
    COLORREF text = 0, background = 0;
    list.RowColoursAt(2, &text, &background);
    EXPECT_EQ(text, 0x00FF00u);
    // No background was given for the row, so white is reported.
    EXPECT_EQ(background, 0xFFFFFFu);

    EXPECT_EQ(list.GetFirstSelected(), -1);
    // Without multiple selection, selecting row 1 would deselect row 3, and the check below would
    // prove nothing about order.
    list.setSelectionMode(QAbstractItemView::MultiSelection);
    list.topLevelItem(3)->setSelected(true);
    list.topLevelItem(1)->setSelected(true);
    // Row 3 was selected first, yet 1 is returned: the search goes by row position, not by order
    // of selection.
    EXPECT_EQ(list.GetFirstSelected(), 1);
}

TEST(OrlecListCtrl, CellTips)
{
    // Both values fit row * 1024 + column + 1: 2 * 1024 + 3 + 1 = 2052, and cell (0, 0) gives 1,
    // which leaves 0 to mean no cell.
    EXPECT_EQ(orlecToolId(2, 3), 2052);
    EXPECT_EQ(orlecToolId(0, 0), 1);

    COrlecListCtrl list;
    fillListRows(list, 3, 4);
    list.SetToolTips(true);
    list.SetNoTipColumn(3);
    // Tips for column 2 take their text from column 0, so cell (1, 2) answers "r1c0".
    list.SetSubstitutedColumn(2, 0);
    struct { int row, column; bool shown; const char* text; } cases[] = {
        {2, 1, true, "r2c1"}, {1, 2, true, "r1c0"}, {1, 3, false, ""}, {7, 0, false, ""}};
    for (const auto& c : cases)
    {
        QString tip;
        EXPECT_EQ(list.TipText(orlecToolId(c.row, c.column), &tip), c.shown)
            << "row " << c.row << " column " << c.column;
        if (c.shown) {
            EXPECT_EQ(tip, QString(c.text)) << "row " << c.row << " column " << c.column;
        }
    }
    QString tip;
    EXPECT_FALSE(list.TipText(0, &tip));

    list.resize(400, 200);
    list.show();
    const QRect cell = list.visualRect(list.model()->index(1, 2));
    int column = -1;
    EXPECT_EQ(list.CellAt(cell.center(), &column), 1);
    EXPECT_EQ(column, 2);
    // Height 190 lies below the last of the three rows, so no row is hit.
    EXPECT_EQ(list.CellAt(QPoint(5, 190), &column), -1);
}

namespace {

// Clicks the middle of a header section, away from the box itself. The event goes to the header's
// viewport, which is the widget that receives mouse input in an item view.
void clickCheckHeader(CCheckListCtrl& list, int section)
{
    QHeaderView* head = list.header();
    const int x = head->sectionViewportPosition(section) + head->sectionSize(section) / 2;
    QTest::mouseClick(head->viewport(), Qt::LeftButton, {}, QPoint(x, head->height() / 2));
}

} // namespace

TEST(CheckListCtrl, HeaderBoxFollowsItemsAndSetsThem)
{
    CCheckListCtrl list;
    list.setHeaderLabels({"File", "Size"});
    EXPECT_EQ(list.Initialize(), 1);
    // A repeated call must succeed just like the first.
    EXPECT_EQ(list.Initialize(), 1);
    EXPECT_TRUE(list.IsHeaderChecked()); // an empty list counts as all checked
    for (int i = 0; i < 3; ++i)
        list.AddItem({QString("f%1").arg(i), "1"}, true);
    list.resize(300, 150);
    list.show();
    EXPECT_TRUE(list.IsHeaderChecked());

    // The leftmost 24 pixels of the header, where the box is drawn; comparing grabs of this strip
    // shows whether the painted state changed.
    const QRect box(0, 0, 24, list.header()->height());
    const QImage on = list.header()->grab(box).toImage();
    list.SetItemChecked(1, false);
    EXPECT_FALSE(list.IsHeaderChecked());
    EXPECT_NE(list.header()->grab(box).toImage(), on) << "the header box is not painted";
    list.SetItemChecked(1, true);
    EXPECT_TRUE(list.IsHeaderChecked());

    list.SetItemChecked(2, false);
    clickCheckHeader(list, 1); // another column changes nothing
    EXPECT_FALSE(list.IsHeaderChecked());
    EXPECT_FALSE(list.IsItemChecked(2));
    EXPECT_TRUE(list.IsItemChecked(0));

    // From a mixed state, with item 2 unchecked, the first click checks all three items; the
    // second, from all checked, clears them.
    clickCheckHeader(list, 0);
    EXPECT_TRUE(list.IsHeaderChecked());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(list.IsItemChecked(i)) << "item " << i;
    clickCheckHeader(list, 0);
    EXPECT_FALSE(list.IsHeaderChecked());
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(list.IsItemChecked(i)) << "item " << i;
}
