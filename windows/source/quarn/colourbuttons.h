// Small colour-bearing controls: a dialog button whose face shows a colour,
// the push button, list and combo box that form fields place over a page, and
// a simple colour dialog that returns a ColourSpec with a "no colour" choice
// and, for lines, a line width.
#pragma once
#include "quarn/colourspec.h"

#include <QAbstractButton>
#include <QColor>
#include <QColorDialog>
#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QStyledItemDelegate>

class QCheckBox;
class QLineEdit;
class QSpinBox;
class QLabel;
class WidgetButtonField;

// Each channel × 0.7, rounded half away from zero: the pressed look.
QColor darkenedColour(const QColor& colour);
// A height scaled by the page view's zoom, rounded half away from zero.
int zoomedItemHeight(int height, double zoom);

class CColourButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CColourButton(QWidget* parent = nullptr);
    // Paints the face (the button inset by 5 on each side): a grey frame
    // around the colour, white with a dark red diagonal when none is set.
    void SetColour(const QColor& colour, bool none);
    const QImage& face() const { return face_; }
    // The face for a button of this size.
    static QImage makeFace(int width, int height, const QColor& colour, bool none);

private:
    QImage face_;
};

class CColouredButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CColouredButton(QWidget* parent = nullptr);
    void SetOwnerField(WidgetButtonField* owner) { owner_ = owner; }
    // Turns the border on with this colour.
    void SetBorderColour(const QColor& colour);
    void SetBorderWidth(float width) { borderWidth_ = width; update(); }
    void SetBackgroundColour(const QColor& colour);
    void SetTextColour(const QColor& colour);
    bool pressedLook() const { return pressed_; }
    bool hovering() const { return hover_; }
    bool borderOn() const { return borderOn_; }
    // The fill used for the current pressed state.
    QColor fillColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    WidgetButtonField* owner_ = nullptr;
    bool hover_ = false;
    bool pressed_ = false;
    QColor text_ = QColor(0, 0, 0);
    QColor background_ = QColor(221, 228, 255);
    bool borderOn_ = false;
    QColor border_ = QColor(221, 228, 255);
    float borderWidth_ = 1.0f;
};

// Paints the items of the form-field list and combo: selected or plain
// background, text in the matching colour, and items as tall as the zoom asks.
class CColourItemDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit CColourItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    QColor selectedBackground;
    QColor text;
    QColor selectedText;
    QColor background;
    double zoom = 1.0;
};

class CColourListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit CColourListBox(QWidget* parent = nullptr);
    CColourItemDelegate* colours() const { return delegate_; }
    // The page view's zoom (1 until the placing window gives it).
    void SetZoom(double zoom);

private:
    CColourItemDelegate* delegate_;
};

class CColourCombo : public QComboBox
{
    Q_OBJECT
public:
    explicit CColourCombo(QWidget* parent = nullptr);
    CColourItemDelegate* colours() const { return delegate_; }
    void SetZoom(double zoom);

private:
    CColourItemDelegate* delegate_;
};

class KelvoPicker : public QColorDialog
{
    Q_OBJECT
public:
    // For a ColourSpec: fill mode (true) or line mode.
    KelvoPicker(bool fillMode, const ColourSpec& value, QWidget* parent = nullptr);
    // Line mode for a plain colour, state Set.
    explicit KelvoPicker(const QColor& colour, QWidget* parent = nullptr);
    // The caller's value becomes (RGB, the state, the new colour).
    void GetColour(ColourSpec* value) const;
    int state() const { return state_; }
    bool fillMode() const { return fillMode_; }
    // -1 (an empty box) until given.
    float lineWidth() const { return lineWidth_; }
    void SetLineWidth(float width);
    QCheckBox* noColourBox() const { return noColour_; }
    QLineEdit* widthEdit() const { return widthEdit_; }
    QSpinBox* widthSpin() const { return widthSpin_; }

private:
    void build(const QColor& colour);
    void colourChanged(const QColor& colour);
    void readControls();

    QCheckBox* noColour_ = nullptr;
    QLineEdit* widthEdit_ = nullptr;
    QLabel* widthLabel_ = nullptr;
    QLabel* unitLabel_ = nullptr;
    QSpinBox* widthSpin_ = nullptr;
    int state_ = ColourSet;
    bool fillMode_ = true;
    QColor start_;
    QColor lastNew_;
    float lineWidth_ = -1.0f;
    bool noExtras_ = false;
    bool checkDisabled_ = false;
};
