// Owner-drawn controls that show colours: the gradient slider of the colour
// dialogs, the fill-and-line preview button, and the two tool-bar buttons
// that show the selection's colours. The geometry of what they draw lives in
// plain functions here so that tests can check it without a window.
#pragma once
#include <QColor>
#include <QRect>
#include <QSlider>
#include <QToolButton>

#include <vector>

#include "quarn/oddbuttons.h"

#include <QImage>

class ColourSpec;
class QPainter;

// ---------------------------------------------------------------------------
// Tool-bar colour buttons.

// The fill and line colours of the selection, shown as a filled square in a
// frame on the tool bar. Command 1273; it has no image of its own.
class CColourToolbarButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr int kCommandId = 1273;

    explicit CColourToolbarButton(QWidget* parent = nullptr);

    int commandId() const { return kCommandId; }
    // The low 8 bits of each channel are kept.
    void SetFill(bool none, int red, int green, int blue);
    void SetLine(bool none, int red, int green, int blue);
    bool fillNone() const { return fillNone_; }
    bool lineNone() const { return lineNone_; }
    QColor fillColour() const { return fill_; }
    QColor lineColour() const { return line_; }
    // Paint events handled so far (lets the tool bar's tests count repaints).
    int paintCount() const { return paintCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool fillNone_ = false;
    QColor fill_ {0, 0, 0};
    bool lineNone_ = true;
    QColor line_ {0, 0, 0};
    int paintCount_ = 0;
};

// One colour as a bar across the bottom of a tool-bar button.
class CSimpleColourButton : public QToolButton
{
    Q_OBJECT
public:
    explicit CSimpleColourButton(QWidget* parent = nullptr);

    void SetColour(bool none, int red, int green, int blue);
    bool colourNone() const { return none_; }
    QColor colour() const { return colour_; }
    // Large tool-bar images give a 10-pixel bar, small ones 5.
    void setLargeImages(bool large)
    {
        large_ = large;
        update();
    }
    bool largeImages() const { return large_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool none_ = true;
    QColor colour_ {0, 0, 0};
    bool large_ = false;
};

// Where the tool-bar buttons draw, for a button rectangle.
struct ColourToolbarGeometry {
    QRect frame; // the line's frame: the button inset by 1
    QRect fill; // the fill: inset by 3, right and bottom one further out
    QRect shadow; // a highlighted button's shadow: the frame moved by (2, 2)
};
ColourToolbarGeometry colourToolbarGeometry(const QRect& button, bool lineNone);
// The bar of a simple colour button: across the bottom, 10 or 5 high, one
// pixel down.
QRect simpleColourBar(const QRect& button, bool largeImages);

// ---------------------------------------------------------------------------
// Gradient slider.

// A slider with two integers of its own for its owners.
class CNiceSliderCtrl : public QSlider
{
    Q_OBJECT
public:
    explicit CNiceSliderCtrl(QWidget* parent = nullptr);
    int m_nValue1 = 0;
    int m_nValue2 = 0;
};

// Where a colour slider draws: the channel, the gradient's columns (n one
// pixel wide from firstColumn), the thumb and its triangle.
struct ColourSliderGeometry {
    QRect channel;
    int half = 5; // half the thumb's width
    int firstColumn = 0;
    int columns = 0;
    QRect thumb;
    QPoint apex, baseLeft, baseRight;
};
ColourSliderGeometry colourSliderGeometry(const QSize& size, int minimum, int maximum, int value);
// The value of a slider position (clamped to the range).
int colourSliderValueAt(const QSize& size, int minimum, int maximum, int x);

// A slider whose channel shows the colour each position would give, the
// other components of the value being edited held.
class CColourSliderCtrl : public CNiceSliderCtrl
{
    Q_OBJECT
public:
    explicit CColourSliderCtrl(QWidget* parent = nullptr);

    // tabModel: the dialog's current model (followed, not copied); index: the
    // component this slider sets; current: the dialog's pointer to the value
    // being edited. A null value draws a neutral channel.
    void SetContext(const int* tabModel, int index, ColourSpec* const* current);

    // The channel's gradient as colours, one per column (what paintEvent draws).
    std::vector<QColor> gradient(int columns) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QColor face_;
    QColor thumbPen_ {64, 0, 0};
    QColor shadow_;
    QColor highlight_;
    const int* tabModel_ = nullptr;
    int index_ = 0;
    ColourSpec* const* current_ = nullptr;
};

// ---------------------------------------------------------------------------
// Fill-and-line preview.

// The two squares of a preview item: the line's top left, the fill's bottom
// right, each two thirds of the item.
struct FillOrLineSquares {
    QRect line;
    QRect fill;
};
FillOrLineSquares fillOrLineSquares(const QSize& size);

// What one preview shows.
struct FillOrLineLook {
    int fillState = -3;
    QColor fill {255, 0, 0};
    int lineState = -3;
    QColor line {0, 0, 255};
    bool lineCurrent = true;
    bool single = false;
    bool focus = false;
    QColor face {240, 240, 240};
    QColor shadow {160, 160, 160};
    QColor highlight {255, 255, 255};
};
// Paints a preview into an image of its size; the swap icon goes at swap.
void paintFillOrLine(QImage& image, const FillOrLineLook& look, const QRect& swap);
// One swatch: filled with the colour when Set (white otherwise), hollow for a
// line, crossed for None, question marks for Unset, a sunken edge.
void paintColourSwatch(QPainter& painter, const QRect& rect, int state, const QColor& colour, bool hollow,
    const FillOrLineLook& look);
// The colour controls' small pictures by id (4005, 4006, 4009); null when
// not shipped.
QImage colourIcon(int id);

class CFillOrLine : public COddButton
{
    Q_OBJECT
public:
    explicit CFillOrLine(QWidget* parent = nullptr);

    void SetFill(int state, const QColor& colour);
    void SetLine(int state, const QColor& colour);
    void SetCurrent(int state, const QColor& colour);
    void SetLineCurrent(bool lineCurrent);
    void Swap();
    void SetSingle(bool single = true);

    // Hit tests at a screen point.
    bool HitSwap(const QPoint& screenPoint) const;
    bool HitCurrent(const QPoint& screenPoint) const;
    bool HitOther(const QPoint& screenPoint) const;

    int fillState() const { return look_.fillState; }
    QColor fillColour() const { return look_.fill; }
    int lineState() const { return look_.lineState; }
    QColor lineColour() const { return look_.line; }
    bool lineCurrent() const { return look_.lineCurrent; }
    bool single() const { return look_.single; }

protected:
    void DrawItem(QPainter& painter, const QRect& rect) override;

private:
    FillOrLineLook look_;
    QRect swap_;
    FillOrLineSquares squares_;
    bool placed_ = false;
};
