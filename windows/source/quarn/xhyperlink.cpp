/*
 * Turns a label into a clickable link by combining fonts, colours and pointer tracking with an
 * opener for its target. PreSubclassWindow switches the link on; until then the font and size
 * helpers return without doing anything. Enter and move events feed pointerEntered, and leave
 * events and a polling timer feed pointerLeft; both change the hover flag that GetTextColour reads
 * when painting. A left press and release inside the label leads to OnClicked, which passes the
 * target to openUrl and turns its result into the visited state or a beep.
 */
#include "windows/source/quarn/xhyperlink.h"

#include "windows/source/quarn/xhtmldraw.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QTimerEvent>

namespace {

constexpr int kHyperlinkHoverMs = 100;

// Red sits in the low byte: xhlRgb(0, 0, 238) is 0x00EE0000, and the shift by 16 brings back 238
// as blue.
QColor hyperlinkQColor(XHyperLinkColour c)
{
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>((c >> 16) & 0xFF));
}

XHyperLinkColour hyperlinkColourRef(const QColor& c)
{
    return xhlRgb(c.red(), c.green(), c.blue());
}

} // namespace

int openUrl(const std::string& target, bool newWindow)
{
    (void)newWindow;
    if (target.empty())
        return 36;
    // The labels' one rule: web and mail addresses only, through the
    // opener; no other program is ever started for a link.
    return CXHtmlDrawLink::OpenTarget(QString::fromStdString(target)) ? 33 : 2;
}

CXHyperLink::CXHyperLink(QWidget* parent)
    : QLabel(parent)
{
    // Without tracking, Qt sends move events only while a button is held, and mouseMoveEvent could
    // not notice a hovering pointer.
    setMouseTracking(true);
}

CXHyperLink::~CXHyperLink()
{
    m_hoverTimer.stop();
}

void CXHyperLink::PreSubclassWindow()
{
    // Set first, because AdjustSize and applyFont below return early while it is false.
    m_bAttached = true;
    if (m_strURL.isEmpty())
        m_strURL = text();
    if (text().isEmpty() && !m_strURL.isEmpty())
        QLabel::setText(m_strURL);
    // Plain text only: a target or caption is never read as mark-up.
    setTextFormat(Qt::PlainText);
    // The fonts must be built before AdjustSize, which measures with the underlined one.
    SetLinkFont(m_nFontHeight);
    AdjustSize();
    setCursor(Qt::PointingHandCursor);
    applyFont(m_nUnderline == 1);
    if (m_bToolTip)
        setToolTip(m_strURL);
}

void CXHyperLink::showEvent(QShowEvent* event)
{
    if (!m_bAttached)
        PreSubclassWindow();
    QLabel::showEvent(event);
}

void CXHyperLink::SetTargetUrl(const QString& target)
{
    m_strURL = target;
    if (m_bAttached) {
        AdjustSize();
        if (m_bToolTip)
            setToolTip(m_strURL);
    }
}

void CXHyperLink::SetLinkColours(XHyperLinkColour link, XHyperLinkColour hover)
{
    m_crLinkColour = link;
    m_crVisitedColour = xhlRgb(0, 0, 255);
    // The palette colour is looked up here once, so a later palette change does not alter the
    // stored hover colour.
    m_crHoverColour = hover == kXHyperLinkNoColour ? hyperlinkColourRef(palette().color(QPalette::Highlight)) : hover;
    update();
}

void CXHyperLink::SetUnderlineMode(int mode)
{
    // Before the link is attached the mode is just stored, and PreSubclassWindow picks the font
    // from it.
    if (mode != m_nUnderline && m_bAttached) {
        applyFont(mode == 1 || (mode == -1 && m_bOverControl));
        update();
    }
    m_nUnderline = mode;
}

void CXHyperLink::SetSizeToText(bool size)
{
    m_bAdjustToFit = size;
    if (m_bAttached)
        AdjustSize();
}

void CXHyperLink::SetLinkText(const QString& text)
{
    // A null string leaves the label as it is, while an empty but non-null one clears it.
    if (text.isNull())
        return;
    QLabel::setText(QString());
    repaint();
    QLabel::setText(text);
    AdjustSize();
}

void CXHyperLink::SetLinkFont(int height)
{
    m_nFontHeight = height;
    QFont base = font();
    // The label may be showing its underlined font at this moment, so the underline is removed
    // before the plain font is stored.
    base.setUnderline(false);
    // The sign is dropped, so -12 and 12 both give 12 pixels; 0 keeps the present size.
    if (height != 0)
        base.setPixelSize(height < 0 ? -height : height);
    m_StdFont = base;
    m_UnderlineFont = base;
    m_UnderlineFont.setUnderline(true);
}

void CXHyperLink::SetVisited(bool visited)
{
    m_bVisited = visited;
    update();
}

void CXHyperLink::EnableTooltip(bool on)
{
    m_bToolTip = on;
    setToolTip(on ? m_strURL : QString());
}

void CXHyperLink::SetBackgroundColour(XHyperLinkColour colour)
{
    m_crBackground = colour;
    update();
}

// Shrinks or grows the label around its text, keeping the edge or centre its alignment names. With
// left 10, width 200 and a needed width of 80, centred text moves left to 10 + 120 / 2 = 70,
// right-aligned text to 130, and left-aligned text stays at 10. Without vertical centring the top
// stays put.
void CXHyperLink::AdjustSize()
{
    if (!m_bAdjustToFit || !m_bAttached)
        return;
    const QFontMetrics metrics(m_UnderlineFont);
    const QSize textSize = metrics.size(Qt::TextSingleLine, text());
    const QMargins margins = contentsMargins();
    const int frame = 2 * frameWidth();
    const int width = textSize.width() + margins.left() + margins.right() + frame;
    const int height = textSize.height() + margins.top() + margins.bottom() + frame;
    const QRect old = geometry();
    const Qt::Alignment align = alignment();
    int top = old.top();
    if (align & Qt::AlignVCenter)
        top = old.top() + (old.height() - height) / 2;
    int left = old.left();
    if (align & Qt::AlignHCenter)
        left = old.left() + (old.width() - width) / 2;
    else if (align & Qt::AlignRight)
        left = old.left() + old.width() - width;
    setGeometry(left, top, width, height);
}

XHyperLinkColour CXHyperLink::GetTextColour() const
{
    // Hover takes precedence over the visited state.
    if (m_bOverControl)
        return m_crHoverColour;
    return m_bVisited ? m_crVisitedColour : m_crLinkColour;
}

void CXHyperLink::applyFont(bool underlined)
{
    if (!m_bAttached)
        return;
    setFont(underlined ? m_UnderlineFont : m_StdFont);
}

void CXHyperLink::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = m_crBackground == kXHyperLinkNoColour ? palette().color(QPalette::Button)
                                                                    : hyperlinkQColor(m_crBackground);
    painter.fillRect(rect(), background);
    painter.setFont(font());
    painter.setPen(hyperlinkQColor(GetTextColour()));
    painter.drawText(contentsRect(), static_cast<int>(alignment()), text());
}

void CXHyperLink::pointerEntered()
{
    // Move events arrive repeatedly; returning here keeps them from restarting the timer.
    if (m_bOverControl)
        return;
    m_bOverControl = true;
    if (m_nUnderline == -1)
        applyFont(true);
    update();
    m_hoverTimer.start(kHyperlinkHoverMs, this);
}

void CXHyperLink::pointerLeft()
{
    if (!m_bOverControl)
        return;
    m_bOverControl = false;
    m_hoverTimer.stop();
    if (m_nUnderline != 1)
        applyFont(false);
    update(rect().adjusted(0, 0, 0, 10));
}

void CXHyperLink::mouseMoveEvent(QMouseEvent* event)
{
    if (rect().contains(event->position().toPoint()))
        pointerEntered();
    QLabel::mouseMoveEvent(event);
}

void CXHyperLink::enterEvent(QEnterEvent* event)
{
    pointerEntered();
    QLabel::enterEvent(event);
}

void CXHyperLink::leaveEvent(QEvent* event)
{
    pointerLeft();
    QLabel::leaveEvent(event);
}

void CXHyperLink::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_hoverTimer.timerId()) {
        QLabel::timerEvent(event);
        return;
    }
    // Catches a pointer that went away without a leave event; both tests must agree that it is
    // outside.
    if (!rect().contains(mapFromGlobal(QCursor::pos())) && !underMouse())
        pointerLeft();
}

void CXHyperLink::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button clears the flag, so a pending left click is dropped.
    m_bPressed = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void CXHyperLink::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_bPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_bPressed = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        OnClicked();
}

void CXHyperLink::OnClicked()
{
    m_bOverControl = false;
    // With opening switched off, 33 passes the test below, so the link still becomes visited
    // without anything being opened.
    const int result = m_bGoToTargetOnClick ? openUrl(m_strURL.toStdString(), m_bNewWindow) : 33;
    if (result > 32)
        SetVisited(true);
    else
        QApplication::beep();
    if (m_bNotifyParent && parentWidget())
        emit hyperlinkClicked(m_nCtrlId);
}
