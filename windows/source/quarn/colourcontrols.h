// Owner-drawn controls that show colours: the gradient slider of the colour
// dialogs, the fill-and-line preview button, and the two tool-bar buttons
// that show the selection's colours. The geometry of what they draw lives in
// plain functions here so that tests can check it without a window.
#pragma once
#include <QColor>
#include <QRect>
#include <QSlider>
#include <QToolButton>

// (the preview button derives from COddButton, quarn/oddbuttons.h)

class ColourSpec;
class QImage;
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
    void setLargeImages(bool large) { large_ = large; update(); }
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
    QRect frame;  // the line's frame: the button inset by 1
    QRect fill;   // the fill: inset by 3, right and bottom one further out
    QRect shadow; // a highlighted button's shadow: the frame moved by (2, 2)
};
ColourToolbarGeometry colourToolbarGeometry(const QRect& button, bool lineNone);
// The bar of a simple colour button: across the bottom, 10 or 5 high, one
// pixel down.
QRect simpleColourBar(const QRect& button, bool largeImages);
