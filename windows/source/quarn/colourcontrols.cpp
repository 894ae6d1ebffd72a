#include "quarn/colourcontrols.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

QColor byteColour(int red, int green, int blue)
{
    return QColor(red & 0xFF, green & 0xFF, blue & 0xFF);
}

// The colour a disabled tool-bar button draws its colours in.
QColor disabledGrey(const QWidget* widget)
{
    return widget->palette().color(QPalette::Disabled, QPalette::ButtonText);
}

// A highlighted button (under the mouse, pressed or checked) casts a shadow.
bool highlighted(const QToolButton* button)
{
    return button->isEnabled() && (button->underMouse() || button->isDown() || button->isChecked());
}

// An outline of the given width drawn inside the rectangle.
void insideFrame(QPainter& painter, const QRect& r, int width, const QColor& colour)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const int w = std::min(width, std::min(r.width(), r.height()));
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
    painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), colour);
}

} // namespace

ColourToolbarGeometry colourToolbarGeometry(const QRect& button, bool lineNone)
{
    ColourToolbarGeometry g;
    g.frame = button.adjusted(1, 1, -1, -1);
    // Inset by 3, with the right and bottom edges one pixel further out.
    g.fill = button.adjusted(3, 3, -2, -2);
    g.shadow = g.frame.translated(2, 2);
    if (lineNone)
        g.shadow = g.shadow.adjusted(3, 3, -3, -3);
    return g;
}

QRect simpleColourBar(const QRect& button, bool largeImages)
{
    const int height = largeImages ? 10 : 5;
    QRect bar(button.left() + 1, button.bottom() - height + 1, button.width() - 2, height);
    return bar.translated(0, 1).intersected(button);
}

// ---------------------------------------------------------------------------

CColourToolbarButton::CColourToolbarButton(QWidget* parent)
    : QToolButton(parent)
{
    setText(QStringLiteral("Fill Colour"));
    setToolTip(text());
    setObjectName(QStringLiteral("CColourToolbarButton"));
}

void CColourToolbarButton::SetFill(bool none, int red, int green, int blue)
{
    fillNone_ = none;
    fill_ = byteColour(red, green, blue);
}

void CColourToolbarButton::SetLine(bool none, int red, int green, int blue)
{
    lineNone_ = none;
    line_ = byteColour(red, green, blue);
}

void CColourToolbarButton::paintEvent(QPaintEvent* event)
{
    ++paintCount_;
    QToolButton::paintEvent(event);
    if (toolButtonStyle() == Qt::ToolButtonTextOnly || (fillNone_ && lineNone_))
        return;
    QPainter painter(this);
    const ColourToolbarGeometry g = colourToolbarGeometry(rect(), lineNone_);
    if (highlighted(this))
        painter.fillRect(g.shadow, palette().color(QPalette::Dark));
    const QColor fill = isEnabled() ? fill_ : disabledGrey(this);
    const QColor line = isEnabled() ? line_ : disabledGrey(this);
    if (!fillNone_)
        painter.fillRect(g.fill, fill);
    if (!lineNone_)
        insideFrame(painter, g.frame, 2, line);
}

// ---------------------------------------------------------------------------

CSimpleColourButton::CSimpleColourButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("CSimpleColourButton"));
}

void CSimpleColourButton::SetColour(bool none, int red, int green, int blue)
{
    none_ = none;
    colour_ = byteColour(red, green, blue);
    update();
}

void CSimpleColourButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (toolButtonStyle() == Qt::ToolButtonTextOnly || none_)
        return;
    QPainter painter(this);
    const QRect bar = simpleColourBar(rect(), large_);
    if (highlighted(this))
        painter.fillRect(bar.translated(2, 2).intersected(rect()), palette().color(QPalette::Dark));
    painter.fillRect(bar, isEnabled() ? colour_ : disabledGrey(this));
}
