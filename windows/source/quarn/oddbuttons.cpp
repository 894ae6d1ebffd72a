/*
 * Draws custom buttons, a nine-square picker and a tab bar, and gives the buttons keyboard
 * handling that suits their dialog type. Attach comes first: the type it stores decides focus,
 * checking, the dialog code and the arrow keys. Attach and SetButtonStyle also hook the button to
 * its window, so that the filter can turn an unhandled Enter into a click. Painting goes from
 * paintEvent to the virtual DrawItem, which the picker replaces; its drawing and hit testing share
 * one set of squares.
 */
#include "quarn/oddbuttons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>
#include <QStyleOptionTab>
#include <QStylePainter>

COddButton::COddButton(QWidget* parent)
    : QAbstractButton(parent)
{ }

COddButton::~COddButton()
{
    if (watched_)
        watched_->removeEventFilter(this);
}

void COddButton::Attach(int style)
{
    type_ = style & 0xF;
    // A default push button is stored as a plain push button plus the default flag, so the default
    // can move later without a change of type. Style 0x10001 masks to 1 and ends as type 0 with
    // push_ and default_ both 1.
    if (type_ == TypeDefPushButton) {
        default_ = 1;
        push_ = 1;
        type_ = TypePushButton;
    } else if (type_ == TypePushButton) {
        push_ = 1;
    }
    const bool radio = type_ == TypeRadioButton || type_ == TypeAutoRadioButton;
    // Radio buttons check exclusively and move with the arrow keys, as
    // QAbstractButton does for auto-exclusive siblings.
    setCheckable(radio);
    setAutoExclusive(radio);
    setFocusPolicy(type_ == TypeGroupBox ? Qt::NoFocus : Qt::StrongFocus);
    watchWindow();
}

void COddButton::SetButtonStyle(int style)
{
    // Only the default flag follows the new style: type_ and push_ keep what Attach gave them, and
    // a style of another kind, such as 9, leaves the flag alone.
    const int type = style & 0xF;
    if (type == TypePushButton || type == TypeDefPushButton)
        default_ = type == TypeDefPushButton ? 1 : 0;
    watchWindow();
}

int COddButton::dialogCode() const
{
    if (type_ == TypeGroupBox)
        return DlgcStatic;
    int code = DlgcButton;
    if (type_ == TypeRadioButton || type_ == TypeAutoRadioButton)
        code |= DlgcRadioButton;
    // With push_ 1 and default_ 0 the result is 0x2000 | 0x0020 = 0x2020; with default_ 1 it is
    // 0x2010.
    if (push_ || default_)
        code |= default_ ? DlgcDefPushButton : DlgcUndefPushButton;
    return code;
}

// A default button is pressed by Enter or Return that reaches its window
// unhandled, as a dialog's default push button is.
void COddButton::watchWindow()
{
    QWidget* top = window();
    if (top == this)
        top = nullptr;
    // The window may have changed since the last call; the filter then moves from the old one to
    // the new.
    if (top == watched_)
        return;
    if (watched_)
        watched_->removeEventFilter(this);
    watched_ = top;
    if (watched_)
        watched_->installEventFilter(this);
}

bool COddButton::eventFilter(QObject* watched, QEvent* event)
{
    // A key that the focused child ignores travels up to the window and is seen here, while a
    // child that handles Enter itself keeps it.
    if (watched == watched_ && event->type() == QEvent::KeyPress && default_ && isEnabled() && isVisible()) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && key->modifiers() == Qt::NoModifier) {
            click();
            return true;
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

// Arrows move between the radio buttons of one parent, in their order,
// checking the one reached.
void COddButton::keyPressEvent(QKeyEvent* event)
{
    const bool radio = type_ == TypeRadioButton || type_ == TypeAutoRadioButton;
    const int key = event->key();
    const bool forward = key == Qt::Key_Down || key == Qt::Key_Right;
    const bool back = key == Qt::Key_Up || key == Qt::Key_Left;
    if (!radio || !parentWidget() || (!forward && !back)) {
        QAbstractButton::keyPressEvent(event);
        return;
    }
    QList<COddButton*> group;
    for (QObject* child : parentWidget()->children()) {
        auto* button = qobject_cast<COddButton*>(child);
        if (button && button->isEnabled() && button->isVisibleTo(parentWidget())
            && (button->type_ == TypeRadioButton || button->type_ == TypeAutoRadioButton))
            group.append(button);
    }
    const int at = group.indexOf(this);
    if (group.size() > 1 && at >= 0) {
        // Adding size - 1 steps back without a negative remainder. In a group of three, back from
        // 0 gives (0 + 2) % 3 = 2 and forward from 2 gives 3 % 3 = 0, so both ends wrap.
        COddButton* next = group[(at + (forward ? 1 : group.size() - 1)) % group.size()];
        next->setFocus(Qt::TabFocusReason);
        next->click();
    }
    // Taken even when there is no other button to go to, so the arrow does not travel on to the
    // parent.
    event->accept();
}

void COddButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawItem(painter, rect());
}

void COddButton::DrawItem(QPainter& painter, const QRect& r)
{
    painter.fillRect(r, palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(r, Qt::AlignCenter, text());
}

// ---------------------------------------------------------------------------

std::array<QRect, 9> originSquares(const QRect& item)
{
    // Item edges as a dialog gives them: right and bottom one past the last pixel.
    const int left = item.left();
    const int top = item.top();
    const int right = item.left() + item.width();
    const int bottom = item.top() + item.height();
    const int w = item.width() / 2;
    // For a 60 by 60 item at 0,0, w is 30 and both xs and ys are 0, 26 and 51; the last square
    // then covers pixels 51 to 59.
    const int xs[3] = {left, left + w - 4, right - 9};
    // The middle row uses half the width too: the picker is meant to be square.
    const int ys[3] = {top, top + w - 4, bottom - 9};
    std::array<QRect, 9> squares;
    for (int row = 0; row < 3; row++)
        for (int column = 0; column < 3; column++)
            squares[row * 3 + column] = QRect(xs[column], ys[row], 9, 9);
    return squares;
}

COriginButton::COriginButton(QWidget* parent)
    : COddButton(parent)
{ }

void COriginButton::setSelected(int square)
{
    if (square >= 1 && square <= 9 && square != selected_) {
        selected_ = square;
        update();
    }
}

int COriginButton::HitTest(const QPoint& screenPoint)
{
    const QPoint p = mapFromGlobal(screenPoint);
    // Before the first paint there are no stored squares, so they are worked out from the button's
    // own rectangle.
    const std::array<QRect, 9> squares = placed_ ? squares_ : originSquares(rect());
    for (int i = 0; i < 9; i++) {
        if (squares[i].contains(p)) {
            selected_ = i + 1;
            update();
            return i + 1;
        }
    }
    return 0;
}

void COriginButton::mousePressEvent(QMouseEvent* event)
{
    // The square is chosen on the press, so a clicked handler, which runs on release, already
    // finds the new selection.
    if (event->button() == Qt::LeftButton)
        HitTest(event->globalPosition().toPoint());
    QAbstractButton::mousePressEvent(event);
}

void COriginButton::DrawItem(QPainter& painter, const QRect& r)
{
    QImage image(r.size(), QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(QRect(QPoint(0, 0), r.size()), palette().color(QPalette::Button));
    if (!placed_) {
        squares_ = originSquares(QRect(QPoint(0, 0), r.size()));
        placed_ = true;
    }
    for (int i = 0; i < 9; i++) {
        const QRect& s = squares_[i];
        if (i + 1 == selected_) {
            p.fillRect(s, Qt::black);
        } else {
            p.fillRect(s, Qt::white);
            p.setPen(Qt::black);
            // drawRect with a one-pixel pen reaches one pixel past the given size, so the
            // rectangle is shrunk to keep the outline within the 9 by 9 square.
            p.drawRect(s.adjusted(0, 0, -1, -1));
        }
    }
    // Lines 4 pixels in, joining the edge squares; the end pixel is not drawn.
    auto hline = [&p](int x0, int x1, int y) {
        if (x1 > x0)
            p.fillRect(QRect(x0, y, x1 - x0, 1), Qt::black);
    };
    auto vline = [&p](int x, int y0, int y1) {
        if (y1 > y0)
            p.fillRect(QRect(x, y0, 1, y1 - y0), Qt::black);
    };
    const auto& s = squares_;
    auto rightOf = [](const QRect& q) { return q.left() + q.width(); };
    auto bottomOf = [](const QRect& q) { return q.top() + q.height(); };
    // 0 and 6 start the top and bottom rows; 0 and 2 below head the outer columns. The lines thus
    // form a frame and the centre square stands alone. At 60 by 60 the first line covers x 9 to 25
    // at y 4.
    for (int row : {0, 6}) {
        hline(rightOf(s[row]), s[row + 1].left(), s[row].top() + 4);
        hline(rightOf(s[row + 1]), s[row + 2].left(), s[row].top() + 4);
    }
    for (int column : {0, 2}) {
        vline(s[column].left() + 4, bottomOf(s[column]), s[column + 3].top());
        vline(s[column].left() + 4, bottomOf(s[column + 3]), s[column + 6].top());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = QRect(QPoint(0, 0), r.size());
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
    p.end();
    painter.drawImage(r.topLeft(), image);
}

// ---------------------------------------------------------------------------

CTabCtrlEx::CTabCtrlEx(QWidget* parent)
    : QTabBar(parent)
    , selectedFont_(font())
    , otherFont_(font())
{ }

void CTabCtrlEx::setSelectedFont(const QFont& font)
{
    selectedFont_ = font;
    update();
}

void CTabCtrlEx::setOtherFont(const QFont& font)
{
    otherFont_ = font;
    update();
}

void CTabCtrlEx::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    const int edge = 2; // the system's edge height
    for (int i = 0; i < count(); i++) {
        QStyleOptionTab option;
        initStyleOption(&option, i);
        // The tab's frame as the style draws it, then our own face and text.
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        QRect r = tabRect(i).adjusted(2, edge, -2, -1);
        const bool selected = i == currentIndex();
        painter.fillRect(r, palette().color(QPalette::Button));
        const QIcon icon = tabIcon(i);
        if (!icon.isNull()) {
            r.setLeft(r.left() + painter.fontMetrics().horizontalAdvance(QLatin1Char(' ')));
            const QSize size = iconSize();
            icon.paint(&painter, QRect(QPoint(r.left(), r.top() + (r.height() - size.height()) / 2), size));
            r.setLeft(r.left() + size.width());
        }
        const QString text = tabText(i).left(63);
        // save and restore keep this tab's font and pen from reaching the next tab, whose icon gap
        // is measured with the painter's font.
        painter.save();
        if (selected) {
            painter.setFont(selectedFont_);
            painter.setPen(selectedColour_);
            // The rectangle starts 2 pixels higher, so the selected tab's centred text sits about
            // 1 pixel up, while the other tabs' text rests on the bottom edge.
            painter.drawText(r.adjusted(0, -edge, 0, 0), Qt::AlignCenter | Qt::TextSingleLine, text);
        } else {
            painter.setFont(otherFont_);
            painter.setPen(otherColour_);
            painter.drawText(r, Qt::AlignBottom | Qt::AlignHCenter | Qt::TextSingleLine, text);
        }
        painter.restore();
    }
}
