// The page view's scroll bars: the style's own scroll bar, painted in bands.
//
// Qt's raster engine hands a fill of 96 spans or more (about one span a row)
// to its thread pool in pieces and waits for them. A tall scroll bar's
// gradients and lines are such fills, tiny ones: waking the pool's threads
// costs far more than the pixels, about half a millisecond on every scroll
// frame. Painted band by band into a small image, no fill reaches that size
// and the pixels are the style's own.
//
// A new value repaints where the slider was shown and where it goes, not the
// whole bar (the style draws the groove the same under any value). At either
// end the arrows may change, and the whole bar is repainted.
//
// QScrollBar keeps its hover and pressed parts private, so this one mirrors
// them from the same events and hit tests to hand the style the same option.
#pragma once
#include <QImage>
#include <QScrollBar>
#include <QStyle>

class QStyleOptionSlider;

class ViewScrollBar : public QScrollBar
{
public:
    explicit ViewScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // The option the stock scroll bar paints with in the same state.
    void paintOption(QStyleOptionSlider* option) const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    QStyle::SubControl hitTest(const QPoint& position) const;
    QRect sliderRect() const;
    bool atEnd() const { return value() == minimum() || value() == maximum(); }

    QStyle::SubControl m_hover = QStyle::SC_None;
    QStyle::SubControl m_pressed = QStyle::SC_None;
    bool m_pointerOutside = false;
    QImage m_band;
    // The slider as last painted, and whether the value was at an end then.
    QRect m_paintedSlider;
    bool m_paintedAtEnd = true;
};
