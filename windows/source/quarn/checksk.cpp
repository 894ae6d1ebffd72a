/*
 * Draws and runs a check box or radio button with its own colours, leaving the group and value
 * logic to an owning field. A click travels from the base class's clicked signal to OnClicked,
 * which sets checked_ and calls the owner; SetCheck changes the same flag without telling the
 * owner. The setters and mouse handlers store state and ask for a repaint. paintEvent then layers
 * background or hover fill, focus frame, mark and caption from that state.
 */
#include "quarn/checksk.h"

#include "quarn/widgetfields.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

// Rounds half away from zero, as the mark geometry expects.
int checkskRound(double v)
{
    // The sign decides the function: floor alone would take -2.5 to -2, while ceil(-3.0) gives -3.
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

} // namespace

CCheckSK::CCheckSK(QWidget* parent)
    : QAbstractButton(parent)
{
    // Without tracking, moves arrive only while a button is held, and mouseMoveEvent could not
    // follow the hover state.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, true);
    // The owner decides the state through the click rule, not the base class.
    setCheckable(false);
    connect(this, &QAbstractButton::clicked, this, &CCheckSK::OnClicked);
}

CCheckSK::~CCheckSK() = default;

const std::array<QPointF, 6>& CCheckSK::tickPolygon()
{
    // x and y run from 0 to 1 with y downwards: the tick's lowest point is (0.329, 1) and its long
    // arm peaks at (0.859, 0).
    static const std::array<QPointF, 6> points = { QPointF(0.0, 0.582), QPointF(0.161, 0.418),
        QPointF(0.329, 0.648), QPointF(0.859, 0.0), QPointF(1.0, 0.172), QPointF(0.329, 1.0) };
    return points;
}

void CCheckSK::SetTickMode(bool on)
{
    tickMode_ = on;
    if (on)
        tick_ = tickPolygon();
    update();
}

void CCheckSK::SetMarkColour(const QColor& colour)
{
    mark_ = colour;
    update();
}

void CCheckSK::SetBackgroundColour(const QColor& colour)
{
    background_ = colour;
    update();
}

void CCheckSK::SetBorderColour(const QColor& colour)
{
    border_ = colour;
    update();
}

void CCheckSK::SetBorderWidth(float width)
{
    borderWidth_ = width;
    update();
}

void CCheckSK::SetCheck(int state)
{
    checked_ = state == Checked || state == Indeterminate;
    update();
}

void CCheckSK::SetIcons(const QIcon& checked, const QIcon& unchecked, int size)
{
    checkedIcon_ = checked;
    uncheckedIcon_ = unchecked;
    iconSize_ = size;
    update();
}

int CCheckSK::Attach(int style)
{
    // 0x305 becomes 0x30B: the low five bits are replaced and the alignment bits above them stay
    // for paintEvent.
    style_ = (style & ~0x1F) | 0xB;
    return style_;
}

int CCheckSK::markSizeFor(int width, int height, bool tick)
{
    // The inset rectangle loses one pixel on each side.
    int side = std::min(width, height) - 2;
    // For 20 x 16 the side is 14, so a tick gets 11 (from 11.2) and a dot 8 (from 8.4); the
    // minimum of 1 covers tiny widgets. paintEvent repeats this sum, so change both together.
    return std::max(1, checkskRound((tick ? 0.8 : 0.6) * side));
}

void CCheckSK::OnClicked()
{
    if (tickMode_) {
        checked_ = !checked_;
        update();
        if (owner_)
            owner_->OnValueChanged();
        return;
    }
    // A radio that is already on stays on, but the owner still hears of the click.
    if (checked_) {
        if (owner_)
            owner_->OnValueChanged();
        return;
    }
    checked_ = true;
    if (owner_)
        owner_->ClearGroup();
    update();
    if (owner_)
        owner_->OnValueChanged();
}

void CCheckSK::enterEvent(QEnterEvent* event)
{
    if (!hover_) {
        hover_ = true;
        update();
    }
    QAbstractButton::enterEvent(event);
}

void CCheckSK::leaveEvent(QEvent* event)
{
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CCheckSK::mouseMoveEvent(QMouseEvent* event)
{
    bool leftDown = event->buttons() & Qt::LeftButton;
    // With the left button down, a drag can end the hover look but not start it again until the
    // button is released.
    if (!(leftDown && !hover_)) {
        bool over = rect().contains(event->position().toPoint());
        if (over != hover_) {
            hover_ = over;
            update();
        }
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CCheckSK::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette& pal = palette();
    bool disabled = !isEnabled();
    bool focused = hasFocus();
    bool pressed = isDown();
    QRect r = rect();

    if (hover_) {
        p.setPen(pal.color(QPalette::Button));
        p.setBrush(pal.color(QPalette::Button));
        p.drawRoundedRect(r.adjusted(0, 0, -1, -1), 2, 2);
    } else {
        p.fillRect(r, background_);
        int pw = static_cast<int>(borderWidth_);
        if (pw > 0) {
            QPen pen(border_, pw);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(r).adjusted(pw / 2.0, pw / 2.0, -pw / 2.0, -pw / 2.0));
        }
    }
    QRect inset = r.adjusted(1, 1, -1, -1);
    if (focused) {
        QStyleOptionFocusRect fo;
        fo.initFrom(this);
        fo.rect = inset;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &fo, &p, this);
    }
    int shift = pressed ? 1 : 0;
    markSize_ = 0;
    int side = std::min(inset.width(), inset.height());
    if (tickMode_) {
        if (checked_) {
            int size = std::max(1, checkskRound(0.8 * side));
            markSize_ = size;
            // In a 100 x 20 widget the inset is 98 x 18 and the tick 14, so it starts at x = 1 +
            // 42 = 43, y = 1 + 2 = 3; a press moves it by one.
            int x0 = inset.left() + (inset.width() - size) / 2 + shift;
            int y0 = inset.top() + (inset.height() - size) / 2 + shift;
            QPolygon poly;
            for (const QPointF& pt : tick_)
                poly << QPoint(x0 + checkskRound(pt.x() * size), y0 + checkskRound(pt.y() * size));
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(mark_);
            p.setBrush(mark_);
            p.drawPolygon(poly);
        }
    } else if (!checkedIcon_.isNull() && !uncheckedIcon_.isNull()) {
        const QIcon& icon = checked_ ? checkedIcon_ : uncheckedIcon_;
        int s = iconSize_ > 0 ? iconSize_ : side;
        QPixmap pm = icon.pixmap(s, s, disabled ? QIcon::Disabled : QIcon::Normal);
        p.drawPixmap(inset.left() + (inset.width() - s) / 2 + shift, inset.top() + shift, pm);
    } else {
        int size = std::max(1, checkskRound(0.6 * side));
        markSize_ = size;
        int x0 = inset.left() + (inset.width() - size) / 2 + shift;
        int y0 = inset.top() + (inset.height() - size) / 2 + shift;
        QColor fill = disabled ? pal.color(QPalette::Dark)
            : checked_         ? mark_
            : hover_           ? pal.color(QPalette::Button)
                               : background_;
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(fill);
        // Half a pixel in and one pixel smaller, the black outline stays within the size x size
        // square.
        p.drawEllipse(QRectF(x0 + 0.5, y0 + 0.5, size - 1, size - 1));
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    QString caption = text();
    if (!caption.isEmpty()) {
        int align = Qt::AlignVCenter | Qt::TextWordWrap;
        // StyleCenter includes the StyleRight bit, so the full pair must be tested first or
        // centred captions would go right.
        if ((style_ & StyleCenter) == StyleCenter)
            align |= Qt::AlignHCenter;
        else if (style_ & StyleRight)
            align |= Qt::AlignRight;
        else
            align |= Qt::AlignLeft;
        QRect tr = inset.translated(shift, shift);
        if (disabled) {
            // A light copy one pixel down and right under the dark one gives the etched look of
            // disabled text.
            p.setPen(pal.color(QPalette::Light));
            p.drawText(tr.translated(1, 1), align, caption);
            p.setPen(pal.color(QPalette::Dark));
            p.drawText(tr, align, caption);
        } else {
            p.setPen(pal.color(QPalette::ButtonText));
            p.drawText(tr, align, caption);
        }
    }
}
