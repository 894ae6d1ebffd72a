/*
 * Shows pictures with optional names in a combo box and, separately, recolours copies of pictures
 * pixel by pixel. The closed field and the drop-down list share one drawing helper, fed with the
 * item's text and a pixmap kept under a data role of its own. InsertBitmap raises the widest and
 * tallest sizes, from which the delegate and the layout place the items. For the picture copy,
 * Clone must succeed before recolouring or icon making has anything to work on.
 */
#include "windows/source/quarn/bitmapcombo.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include <algorithm>

namespace {

constexpr int kBitmapComboRole = Qt::UserRole + 1;

void drawBitmapComboItem(QPainter& painter, const QRect& item, const QPixmap& bitmap, const QString& name, int widest,
    int tallest)
{
    // An item without a picture stays blank: its name is not drawn either.
    if (bitmap.isNull())
        return;
    const BitmapItemLayout layout =
        CBitmapPickerCombo::layoutItem(item, bitmap.size(), !name.isEmpty(), widest, tallest);
    painter.drawPixmap(layout.bitmap.topLeft(), bitmap);
    if (!name.isEmpty())
        painter.drawText(layout.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

// Paints the items of the drop-down list. The combo is its parent and so outlives it, which keeps
// the plain pointer valid, and the sizes are read at each call, so later pictures are taken into
// account.
class BitmapItemDelegate : public QStyledItemDelegate
{
public:
    explicit BitmapItemDelegate(CBitmapPickerCombo* combo)
        : QStyledItemDelegate(combo)
        , combo_(combo)
    { }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        const QPalette& pal = option.palette;
        if (!(option.state & QStyle::State_Enabled)) {
            painter->fillRect(option.rect, QColor(192, 192, 192));
        } else if (option.state & QStyle::State_Selected) {
            painter->fillRect(option.rect, pal.color(QPalette::Highlight));
            painter->setPen(pal.color(QPalette::HighlightedText));
        } else {
            painter->fillRect(option.rect, pal.color(QPalette::Base));
            painter->setPen(pal.color(QPalette::Text));
        }
        drawBitmapComboItem(*painter, option.rect, index.data(kBitmapComboRole).value<QPixmap>(), index.data(Qt::DisplayRole).toString(),
            combo_->GetWidest(), combo_->GetTallest());
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Enabled)) {
            QStyleOptionFocusRect focus;
            focus.rect = option.rect;
            focus.palette = pal;
            combo_->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, combo_);
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // Every item is as tall as the tallest picture and a margin.
        return QSize(combo_->GetWidest() + 2, combo_->GetTallest() + 6);
    }

private:
    CBitmapPickerCombo* combo_;
};


} // namespace

CBitmapPickerCombo::CBitmapPickerCombo(QWidget* parent)
    : QComboBox(parent)
{
    setItemDelegate(new BitmapItemDelegate(this));
}

// Named pictures share a left edge and a top based on the tallest, and names start past the
// widest, so both line up down the list. For a 100 x 38 item at 0,0 with widest and tallest 32,
// the picture goes to 2,3 and the name to x 36 with width 99 - 36 + 1 = 64; QRect's right() is the
// last pixel inside, hence the + 1. A nameless 32 x 32 picture is centred at 34,3.
BitmapItemLayout CBitmapPickerCombo::layoutItem(const QRect& item, QSize bitmap, bool named, int widest, int tallest)
{
    BitmapItemLayout out;
    if (named) {
        const int middle = item.top() + item.height() / 2;
        out.bitmap = QRect(QPoint(item.left() + 2, middle - tallest / 2), bitmap);
        out.text = QRect(item.left() + widest + 4, item.top(), item.right() - (item.left() + widest + 4) + 1,
            item.height());
    } else {
        out.bitmap = QRect(QPoint(item.left() + (item.width() - bitmap.width()) / 2,
                               item.top() + (item.height() - bitmap.height()) / 2),
            bitmap);
    }
    return out;
}

void CBitmapPickerCombo::paintEvent(QPaintEvent*)
{
    // The frame and arrow as the style draws them; the current item's
    // picture and name in the field.
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Text and icon are emptied so that the style has no label of its own to draw beneath the
    // picture.
    option.currentText.clear();
    option.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const int current = currentIndex();
    if (current < 0)
        return;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Text : QPalette::Dark));
    drawBitmapComboItem(painter, field, GetItemBitmap(current), itemText(current), m_nItemWidth, m_nItemHeight);
}

int CBitmapPickerCombo::AddBitmap(const QPixmap& bitmap, const char* name)
{
    return InsertBitmap(count(), bitmap, name);
}

int CBitmapPickerCombo::InsertBitmap(int index, const QPixmap& bitmap, const char* name)
{
    // An index out of range means the end. It is settled first because the same number then stores
    // the picture and is returned.
    if (index < 0 || index > count())
        index = count();
    QComboBox::insertItem(index, QString::fromUtf8(name ? name : ""));
    setItemData(index, bitmap, kBitmapComboRole);
    // These sizes only grow: removing an item or adding smaller pictures leaves them as they are.
    m_nItemWidth = std::max(m_nItemWidth, bitmap.width());
    m_nItemHeight = std::max(m_nItemHeight, bitmap.height());
    // Every item, and the selection field, takes the new height.
    setMinimumHeight(m_nItemHeight + 6);
    // Makes the list ask for its size hints again, as the new picture may have changed them.
    if (view())
        view()->doItemsLayout();
    return index;
}

int CBitmapPickerCombo::AddString(const QString&)
{
    return -1;
}

int CBitmapPickerCombo::InsertString(int, const QString&)
{
    return -1;
}

int CBitmapPickerCombo::DeleteString(int)
{
    return -1;
}

int CBitmapPickerCombo::GetItemHeight(int index) const
{
    // All items have one height, so the index matters only when it is past the end; a tallest
    // picture of 32 gives 38.
    if (index >= count() || m_nItemHeight == 0)
        return 0;
    return m_nItemHeight + 6;
}

QPixmap CBitmapPickerCombo::GetItemBitmap(int index) const
{
    return itemData(index, kBitmapComboRole).value<QPixmap>();
}

bool CCloneBitmap::Clone(const QImage& source)
{
    // The old copy is dropped first, so after a failure there is none rather than a stale one.
    m_image = QImage();
    if (source.isNull() || source.width() <= 0 || source.height() <= 0)
        return false;
    m_image = source.convertToFormat(QImage::Format_RGB32);
    return !m_image.isNull();
}

void CCloneBitmap::ReplaceColour(std::uint32_t key, std::uint32_t value)
{
    if (m_image.isNull() || m_image.width() == 0 || m_image.height() == 0)
        return;
    // The top byte is ignored in the comparison, so 0xFF00FF00 and 0x0000FF00 name the same
    // colour. Written pixels get 0xFF there, as Format_RGB32 expects.
    key &= 0x00FFFFFFu;
    const QRgb to = 0xFF000000u | (value & 0x00FFFFFFu);
    for (int y = 0; y < m_image.height(); ++y) {
        // scanLine gives the copy its own pixels if they are still shared with the source, so the
        // source keeps its colours.
        auto* row = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        for (int x = 0; x < m_image.width(); ++x)
            if ((row[x] & 0x00FFFFFFu) == key)
                row[x] = to;
    }
}

QImage CCloneBitmap::MakeIcon(std::uint32_t key) const
{
    // Only a 32 x 32 copy has the 1024 pixels an icon takes.
    if (m_image.width() != 32 || m_image.height() != 32)
        return QImage();
    key &= 0x00FFFFFFu;
    QImage icon(32, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
        auto* to = reinterpret_cast<QRgb*>(icon.scanLine(y));
        for (int x = 0; x < 32; ++x)
            to[x] = (from[x] & 0x00FFFFFFu) == key ? 0u : (0xFF000000u | from[x]);
    }
    return icon;
}

QImage CCloneBitmap::MakeBitmap() const
{
    if (m_image.width() != 32 || m_image.height() != 32)
        return QImage();
    return m_image.copy();
}
