/*
 * Colours list cells by looking up records at paint time instead of storing colours in the items.
 * Setters change the record vectors and ask for a repaint; the delegates then call back into their
 * list, which runs the plain lookup functions. Records are keyed by top-level row number, so they
 * belong to a position and do not follow an item that moves. For tool tips, a mouse position is
 * turned into a cell, packed into a tool id and unpacked again to find the text.
 */
#include "quarn/exlistctrl.h"

#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <functional>

QColor exListColour(COLORREF colour)
{
    // Red is in the low byte, the reverse of the usual RRGGBB: 0x00FF8000 gives red 0, green 128,
    // blue 255.
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF));
}

void exListCellColours(const std::vector<SColor>& records, int row, int column,
                       COLORREF* text, COLORREF* background)
{
    COLORREF t = 0x000000, b = 0xFFFFFF;
    // There is no early exit, because a later match must override. With a record for item 2,
    // subItem -1, followed by one for item 2, subItem 1, column 1 takes the second and the rest of
    // the row keeps the first. Text and background come from the same record and are not merged.
    for (const SColor& r : records)
        if (r.item == row && (r.subItem == column || r.subItem == -1))
        {
            t = r.textColour;
            b = r.background;
        }
    if (text)
        *text = t;
    if (background)
        *background = b;
}

void orlecRowColours(const std::vector<SColoredRow>& records, int row,
                     COLORREF* text, COLORREF* background)
{
    COLORREF t = 0x000000, b = 0xFFFFFF;
    for (const SColoredRow& r : records)
        if (r.item == row)
        {
            t = r.textColour;
            b = r.background;
        }
    if (text)
        *text = t;
    if (background)
        *background = b;
}

int orlecToolId(int row, int column)
{
    // Row 3, column 2 gives 3 * 1024 + 2 + 1 = 3075. The added 1 keeps row 0, column 0 apart from
    // the value for no cell. Ten bits hold the column, so it must stay below 1024; TipText()
    // relies on this same layout.
    return ((row << 10) | (column & 0x3FF)) + 1;
}

namespace {

// Paints each cell with the colours its list's records give; the model's own
// roles are left alone so records added later still apply to every row.
class ExListCellDelegate : public QStyledItemDelegate
{
public:
    using Lookup = std::function<void(int, int, COLORREF*, COLORREF*)>;
    ExListCellDelegate(QObject* parent, Lookup lookup)
        : QStyledItemDelegate(parent), lookup_(std::move(lookup)) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call fills the option from the model, so it must come first or it would
        // overwrite the colours set below.
        QStyledItemDelegate::initStyleOption(option, index);
        // A child's row number counts from its parent and would match the record of an unrelated
        // top-level row.
        if (index.parent().isValid())
            return;
        COLORREF text = 0, background = 0xFFFFFF;
        lookup_(index.row(), index.column(), &text, &background);
        option->backgroundBrush = QBrush(exListColour(background));
        option->palette.setColor(QPalette::Text, exListColour(text));
    }

private:
    Lookup lookup_;
};

} // namespace

CExListCtrl::CExListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemDelegate(new ExListCellDelegate(this, [this](int r, int c, COLORREF* t, COLORREF* b) {
        CellColoursAt(r, c, t, b);
    }));
}

void CExListCtrl::SetCellColour(int item, int subItem, COLORREF background)
{
    // The text colour is stored as 0, so this record also turns the cell's text black where an
    // earlier one had coloured it. Earlier records stay in the vector.
    cells_.push_back(SColor{item, subItem, 0, background});
    viewport()->update();
}

void CExListCtrl::CellColoursAt(int row, int column, COLORREF* text, COLORREF* background) const
{
    exListCellColours(cells_, row, column, text, background);
}

void CExListCtrl::AutoSizeColumns()
{
    // Holds back painting until the columns have their new widths.
    setUpdatesEnabled(false);
    QHeaderView* head = header();
    for (int c = 0; c < head->count(); ++c)
    {
        const int contents = sizeHintForColumn(c);
        const int title = head->sectionSizeHint(c);
        // Contents of 80 and a title of 60 pixels give a width of 95.
        setColumnWidth(c, std::max(contents, title) + 15);
    }
    setUpdatesEnabled(true);
}

void CExListCtrl::SetStylesToRemove(unsigned styles)
{
    // This only turns bars off: a bit that is not given leaves that bar's policy as it was.
    removeStyles_ = styles;
    if (styles & kStyleHScroll)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (styles & kStyleVScroll)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

namespace {

// Asks the list by row alone, so the cells of a row share one pair of colours.
class OrlecRowDelegate : public QStyledItemDelegate
{
public:
    OrlecRowDelegate(COrlecListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.parent().isValid())
            return;
        COLORREF text = 0, background = 0xFFFFFF;
        list_->RowColoursAt(index.row(), &text, &background);
        option->backgroundBrush = QBrush(exListColour(background));
        option->palette.setColor(QPalette::Text, exListColour(text));
    }

private:
    COrlecListCtrl* list_;
};

} // namespace

COrlecListCtrl::COrlecListCtrl(QWidget* parent) : QTreeWidget(parent)
{
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemDelegate(new OrlecRowDelegate(this));
}

void COrlecListCtrl::SetRowColour(int item, COLORREF textColour)
{
    // Replacing in place keeps one record per item, so the vector does not grow when a row is
    // recoloured repeatedly.
    const int found = FindRowColour(item);
    const SColoredRow record{item, textColour, 0xFFFFFF};
    if (found >= 0)
        rows_[size_t(found)] = record;
    else
        rows_.push_back(record);
    viewport()->repaint();
}

int COrlecListCtrl::FindRowColour(int item) const
{
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].item == item)
            return int(i);
    return -1;
}

void COrlecListCtrl::RowColoursAt(int row, COLORREF* text, COLORREF* background) const
{
    orlecRowColours(rows_, row, text, background);
}

int COrlecListCtrl::GetFirstSelected() const
{
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected())
            return i;
    return -1;
}

int COrlecListCtrl::CellAt(const QPoint& point, int* column, QRect* rect) const
{
    const QModelIndex index = indexAt(point);
    // Child rows are refused like empty space, since a plain row number could not tell them from
    // top-level rows. The outputs are left untouched in that case.
    if (!index.isValid() || index.parent().isValid())
        return -1;
    if (column)
        *column = index.column();
    if (rect)
    {
        QRect r = visualRect(index);
        r.setRight(std::min(r.right(), viewport()->rect().right()));
        *rect = r;
    }
    return index.row();
}

bool COrlecListCtrl::TipText(int toolId, QString* text) const
{
    // Ids must fit in 16 bits; the largest, 65535, unpacks to row 63, column 1022.
    if (toolId <= 0 || toolId > 0xFFFF)
        return false;
    const int row = (toolId - 1) >> 10;
    int column = (toolId - 1) & 0x3FF;
    // Tested before the substitution, so it applies to the column under the mouse and not to the
    // one whose text would be shown.
    if (column == noTipColumn_)
        return false;
    if (substColumn_ >= 0 && column == substColumn_)
        column = substShown_;
    // A row past the end gives a null item, and a substituted column of -1 ends here without a
    // tip.
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0)
        return false;
    // The tip buffer holds 80 characters with its terminator.
    *text = item->text(column).left(79);
    return true;
}

bool COrlecListCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && toolTips_)
    {
        auto* help = static_cast<QHelpEvent*>(event);
        int column = -1;
        QRect rect;
        const int row = CellAt(help->pos(), &column, &rect);
        QString text;
        // Passing the cell's rectangle makes Qt hide the tip once the mouse leaves that cell.
        if (row >= 0 && TipText(orlecToolId(row, column), &text) && !text.isEmpty())
            QToolTip::showText(help->globalPos(), text, viewport(), rect);
        else
            QToolTip::hideText();
        // The event ends here even without a tip, so the base class cannot show an item's own tool
        // tip instead.
        return true;
    }
    return QTreeWidget::viewportEvent(event);
}
