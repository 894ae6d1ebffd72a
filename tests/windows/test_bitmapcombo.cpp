// The bitmap combo's item sizes and placement, its refusal of plain strings,
// and the 32-bit bitmap copy: recolouring and the 32 x 32 icon.
#include "windows/source/quarn/bitmapcombo.h"

#include <QAbstractItemDelegate>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

namespace {

QPixmap filled(int w, int h, QColor colour)
{
    QPixmap p(w, h);
    // A new QPixmap has undefined pixels until it is filled.
    p.fill(colour);
    return p;
}

TEST(BitmapCombo, ItemsTakeTheTallestHeightAndTextStartsPastTheWidest)
{
    CBitmapPickerCombo combo;
    EXPECT_EQ(combo.AddBitmap(filled(16, 16, Qt::red), "Comment"), 0);
    EXPECT_EQ(combo.AddBitmap(filled(20, 10, Qt::blue), "Key"), 1);
    // The two maxima come from different pictures: the width 20 from the second, the height 16
    // from the first.
    EXPECT_EQ(combo.GetWidest(), 20);
    EXPECT_EQ(combo.GetTallest(), 16);
    // One height serves the whole list: the tallest picture's 16 plus 6, even for the item whose
    // picture is 10 high, and for index -1.
    for (int i : {-1, 0, 1})
        EXPECT_EQ(combo.GetItemHeight(i), 22) << i;
    QStyleOptionViewItem option;
    EXPECT_EQ(combo.itemDelegate()->sizeHint(option, combo.model()->index(0, 0)).height(), 22);
    EXPECT_GE(combo.minimumHeight(), 22);

    // Text starts at 10 + 20 + 4, so names line up whatever their own picture's width. The
    // picture's top is the row's middle, 100 + 11, less half the tallest height, 8: a picture 10
    // high sits at 103, not at its own centred 106.
    const QRect item(10, 100, 200, 22);
    const BitmapItemLayout named = CBitmapPickerCombo::layoutItem(item, {20, 10}, true, 20, 16);
    EXPECT_EQ(named.text.left(), 10 + 24);
    EXPECT_EQ(named.bitmap.topLeft(), QPoint(12, 111 - 8));
    // A nameless picture is centred.
    const BitmapItemLayout bare = CBitmapPickerCombo::layoutItem(item, {20, 10}, false, 20, 16);
    // Here the picture's own size counts: 10 + (200 - 20) / 2 = 100 across and 100 + (22 - 10) / 2
    // = 106 down.
    EXPECT_EQ(bare.bitmap, QRect(100, 106, 20, 10));
    EXPECT_TRUE(bare.text.isNull());

    // Inserting in the middle keeps the caller's picture and the UTF-8 name.
    EXPECT_EQ(combo.InsertBitmap(1, filled(8, 8, Qt::green), "Gr\xC3\xBC\xC3\x9F"), 1);
    EXPECT_EQ(combo.itemText(1), QString::fromUtf8("Grüß"));
    EXPECT_EQ(combo.GetItemBitmap(1).size(), QSize(8, 8));
    // The 20 x 10 picture has moved from index 1 to 2 together with its item.
    EXPECT_EQ(combo.GetItemBitmap(2).size(), QSize(20, 10));
}

TEST(BitmapCombo, PlainStringsAreRefused)
{
    CBitmapPickerCombo combo;
    combo.AddBitmap(filled(16, 16, Qt::red), "a");
    EXPECT_EQ(combo.AddString(QStringLiteral("x")), -1);
    EXPECT_EQ(combo.InsertString(0, QStringLiteral("x")), -1);
    EXPECT_EQ(combo.DeleteString(0), -1);
    // The count shows that none of the three refused calls touched the list.
    EXPECT_EQ(combo.count(), 1);
}

TEST(BitmapCombo, DelegatePaintsPictureAndName)
{
    CBitmapPickerCombo combo;
    combo.AddBitmap(filled(16, 16, Qt::red), "");
    QImage canvas(40, 22, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    QStyleOptionViewItem option;
    option.rect = canvas.rect();
    option.state = QStyle::State_Enabled;
    option.palette = combo.palette();
    combo.itemDelegate()->paint(&painter, option, combo.model()->index(0, 0));
    // Painting has to end before the canvas is read back.
    painter.end();
    EXPECT_EQ(canvas.pixel(20, 11) & 0xFFFFFF, 0xFF0000u); // centred: 12..27, 3..18
    // Column 11 is just left of the centred picture; one drawn from a left margin of 2 would cover
    // 2..17 and turn it red.
    EXPECT_NE(canvas.pixel(11, 11) & 0xFFFFFF, 0xFF0000u);
}

TEST(BitmapCombo, CloneReplaceAndIcon)
{
    QImage source(32, 32, QImage::Format_ARGB32);
    source.fill(QColor(0xFF, 0x00, 0xFF)); // the key
    source.setPixel(5, 6, qRgb(0x12, 0x34, 0x56));
    CCloneBitmap copy;
    ASSERT_TRUE(copy.Clone(source));
    EXPECT_EQ(copy.image().format(), QImage::Format_RGB32);
    // Colours are given as 0xRRGGBB: 0x123456 matches the pixel set with red 0x12 and blue 0x56.
    copy.ReplaceColour(0x123456, 0x00FF00);
    EXPECT_EQ(copy.image().pixel(5, 6) & 0xFFFFFF, 0x00FF00u);

    // Pixels of the key colour become transparent, the others fully opaque.
    const QImage icon = copy.MakeIcon(0xFF00FF);
    ASSERT_EQ(icon.size(), QSize(32, 32));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
    EXPECT_EQ(icon.pixel(5, 6), qRgba(0, 0xFF, 0, 0xFF));
    EXPECT_EQ(copy.MakeBitmap().size(), QSize(32, 32));

    // A copy of another size has not the 1024 pixels an icon reads.
    CCloneBitmap small;
    // Cloning accepts any such size; only the icon and bitmap calls turn down its 256 pixels.
    ASSERT_TRUE(small.Clone(QImage(16, 16, QImage::Format_RGB32)));
    EXPECT_TRUE(small.MakeIcon(0).isNull());
    EXPECT_TRUE(small.MakeBitmap().isNull());
    CCloneBitmap none;
    EXPECT_FALSE(none.Clone(QImage()));
    none.ReplaceColour(0, 1); // nothing to do, nothing breaks
    EXPECT_TRUE(none.MakeIcon(0).isNull());
}

} // namespace
