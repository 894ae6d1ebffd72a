// A combo box whose items are pictures with optional names (the note
// properties dialog picks an icon with it), and a 32-bit copy of a picture
// whose pixels can be recoloured and made into a 32 x 32 icon.
#pragma once
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>

// Where an item's picture and name go.
struct BitmapItemLayout {
    QRect bitmap;
    QRect text; // empty for a nameless item
};

class CBitmapPickerCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit CBitmapPickerCombo(QWidget* parent = nullptr);

    // The index of the new item, or -1.
    int AddBitmap(const QPixmap& bitmap, const char* name);
    int InsertBitmap(int index, const QPixmap& bitmap, const char* name);
    // Plain string items are refused: each answers -1 and changes nothing.
    int AddString(const QString& text);
    int InsertString(int index, const QString& text);
    int DeleteString(int index);

    int GetWidest() const { return m_nItemWidth; }
    int GetTallest() const { return m_nItemHeight; }
    // The height of an item (-1: the selection field), 0 before any picture.
    int GetItemHeight(int index) const;
    QPixmap GetItemBitmap(int index) const;

    // The placement of a picture of the size in an item rectangle.
    static BitmapItemLayout layoutItem(const QRect& item, QSize bitmap, bool named, int widest, int tallest);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nItemWidth = 0;
    int m_nItemHeight = 0;
};

class CCloneBitmap
{
public:
    // Copies the picture into a 32-bit image of its own; false for a null one.
    bool Clone(const QImage& source);
    bool Clone(const QPixmap& source) { return Clone(source.toImage()); }
    // Every pixel equal to key (0x00RRGGBB) becomes value.
    void ReplaceColour(std::uint32_t key, std::uint32_t value);
    // A 32 x 32 icon: key pixels transparent, the others opaque. Null unless
    // the copy is 32 x 32.
    QImage MakeIcon(std::uint32_t key) const;
    // A 32 x 32 copy, or null unless the copy is 32 x 32.
    QImage MakeBitmap() const;
    const QImage& image() const { return m_image; }

private:
    QImage m_image; // Format_RGB32
};
