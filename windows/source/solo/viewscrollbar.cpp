/*
 * Draws a scroll bar through the current style, in pieces when the repainted area is tall. Mouse
 * and hover events go to the base class first and then update the mirrored hover and pressed
 * parts, which paintOption turns into the option that painting and slider measuring share.
 * Painting records where the slider was and whether the value stood at an end. sliderChange reads
 * that record to choose between a partial update and the base class's own, so a change to one side
 * has to be matched in the other.
 */
#include "windows/source/solo/viewscrollbar.h"

#include <QHoverEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace {

// Device rows a band paints: under the pool's 96 spans with room for a few
// rows of two spans (anti-aliased edges).
const int kBandRows = 64;
const int kSliderMargin = 3;

} // namespace

ViewScrollBar::ViewScrollBar(Qt::Orientation orientation, QWidget* parent)
    : QScrollBar(orientation, parent)
{ }

QStyle::SubControl ViewScrollBar::hitTest(const QPoint& position) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    option.subControls = QStyle::SC_All;
    return style()->hitTestComplexControl(QStyle::CC_ScrollBar, &option, position, this);
}

QRect ViewScrollBar::sliderRect() const
{
    QStyleOptionSlider option;
    paintOption(&option);
    return style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
}

void ViewScrollBar::sliderChange(SliderChange change)
{
    // With no slider painted yet there is no old place to erase. Both the new value and the
    // painted one must be off the ends: a step from 0 to 5 in a range of 0 to 100 leaves an end,
    // so it takes the base class's path although 5 is not one.
    if (change != SliderValueChange || m_paintedSlider.isNull() || atEnd() || m_paintedAtEnd) {
        QScrollBar::sliderChange(change);
        return;
    }
    // The style's slider may reach a little past its part's rectangle.
    const int m = kSliderMargin;
    update(QRegion(m_paintedSlider.adjusted(-m, -m, m, m)) + sliderRect().adjusted(-m, -m, m, m));
}

void ViewScrollBar::paintOption(QStyleOptionSlider* option) const
{
    initStyleOption(option);
    option->subControls = QStyle::SC_All;
    if (m_pressed != QStyle::SC_None) {
        option->activeSubControls = m_pressed;
        // A held part stays the active one while the pointer is away from it, but is drawn raised
        // until the pointer returns.
        if (!m_pointerOutside)
            option->state |= QStyle::State_Sunken;
    } else {
        option->activeSubControls = m_hover;
    }
}

bool ViewScrollBar::event(QEvent* event)
{
    bool handled = QScrollBar::event(event);
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: m_hover = hitTest(static_cast<QHoverEvent*>(event)->position().toPoint()); break;
    case QEvent::HoverLeave: m_hover = QStyle::SC_None; break;
    default: break;
    }
    return handled;
}

void ViewScrollBar::mousePressEvent(QMouseEvent* event)
{
    QScrollBar::mousePressEvent(event);
    QStyleOptionSlider option;
    initStyleOption(&option);
    bool middleSets = style()->styleHint(QStyle::SH_ScrollBar_MiddleClickAbsolutePosition, &option, this);
    // The presses the stock scroll bar takes.
    if (maximum() == minimum() || (event->buttons() & ~event->button())
        || !(event->button() == Qt::LeftButton || (middleSets && event->button() == Qt::MiddleButton)))
        return;
    // The base class has handled the press by now, so isSliderDown tells whether it took hold of
    // the slider, which a middle click can do by moving the slider under the pointer.
    m_pressed = isSliderDown() ? QStyle::SC_ScrollBarSlider : hitTest(event->position().toPoint());
    m_pointerOutside = false;
}

void ViewScrollBar::mouseReleaseEvent(QMouseEvent* event)
{
    QScrollBar::mouseReleaseEvent(event);
    if (m_pressed == QStyle::SC_None || (event->buttons() & ~event->button()))
        return;
    m_pressed = QStyle::SC_None;
    m_pointerOutside = false;
}

void ViewScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    QScrollBar::mouseMoveEvent(event);
    // A dragged slider stays sunken wherever the pointer goes, so only the other parts follow it.
    if (m_pressed == QStyle::SC_None || m_pressed == QStyle::SC_ScrollBarSlider)
        return;
    m_pointerOutside = hitTest(event->position().toPoint()) != m_pressed;
}

void ViewScrollBar::hideEvent(QHideEvent* event)
{
    QScrollBar::hideEvent(event);
    // A bar hidden while pressed may get no release, so the press is dropped here.
    m_pressed = QStyle::SC_None;
    m_pointerOutside = false;
}

void ViewScrollBar::paintEvent(QPaintEvent* event)
{
    QStyleOptionSlider option;
    paintOption(&option);
    m_paintedSlider
        = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    m_paintedAtEnd = atEnd();
    QPainter painter(this);
    double ratio = devicePixelRatioF();
    // Bands in device rows, each starting on a whole device row, so that a
    // band lands pixel for pixel whatever the scale and the repainted area.
    QRect area = event->rect().intersected(rect());
    int top = int(std::floor(area.top() * ratio));
    int bottom = int(std::ceil((area.bottom() + 1) * ratio));
    if (bottom - top <= kBandRows) {
        style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
        return;
    }
    // Each band is the whole control drawn through a window a band high: the
    // style may lift a painter's clip, an image's edge it cannot.
    QSize device(int(std::ceil(width() * ratio)), kBandRows);
    if (m_band.size() != device || m_band.devicePixelRatio() != ratio) {
        m_band = QImage(device, QImage::Format_ARGB32_Premultiplied);
        m_band.setDevicePixelRatio(ratio);
    }
    // At a ratio of 1.5 the logical rows 10 to 209 become device rows 15 up to 315: five bands,
    // starting at 15, 79, 143, 207 and 271, the last one 44 rows high.
    for (int y = top; y < bottom; y += kBandRows) {
        int rows = std::min(kBandRows, bottom - y);
        m_band.fill(Qt::transparent);
        {
            QPainter band(&m_band);
            band.translate(0, -y / ratio);
            style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &band, this);
        }
        painter.drawImage(QRectF(0, y / ratio, device.width() / ratio, rows / ratio), m_band,
            QRectF(0, 0, device.width(), rows));
    }
}
