/*
 * Shows a delayed tip at an anchor point of its parent. After Create, Show notes the text, id and
 * anchor and starts the timer; OnTimer then places the widget by the computed layout and shows it,
 * and Hide ends it or cancels one still waiting. Placing and painting both compute the layout from
 * the same stored text, font and anchor, so the lines fit the box.
 */
#include "windows/source/quarn/windowtip.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kBreakWidth = 300;
constexpr int kLineHeight = 15;
constexpr int kFirstLineY = 2;
constexpr int kTextX = 2;
constexpr int kMinWidth = 50;
constexpr int kSideMargin = 4;

QFont tipFont()
{
    // "Arial" resolves through fontconfig's alias to its metric twin.
    QFont font("Arial");
    font.setPixelSize(15);
    font.setWeight(QFont::Normal);
    return font;
}

// Each other tab becomes five spaces, so measuring and drawing need no tab stops.
QString expandTabs(QString text)
{
    // A tab at the very start ends the replacing: none are replaced then.
    if (text.startsWith(QLatin1Char('\t')))
        return text;
    text.replace(QLatin1Char('\t'), QStringLiteral("     "));
    return text;
}

} // namespace

// With narrow text, "ab\n" at anchor (100, 50) gives lines at 2 and 17, left 106, top 66, width 58
// and height 32. Only text before a line feed is wrapped; what follows the last one is a single
// line of any width.
WindowTipLayout layoutWindowTip(
    const QString& text, int anchorX, int anchorY, const std::function<int(const QString&)>& textWidth)
{
    WindowTipLayout layout;
    QString rest = expandTabs(text);
    int y = kFirstLineY;
    int width = kMinWidth;
    for (;;) {
        int feed = rest.indexOf(QLatin1Char('\n'));
        if (feed < 0)
            break;
        int d = feed;
        // Back to the last blank that keeps the line within the break width;
        // a line with no such blank runs to its line feed.
        while (d > 0 && textWidth(rest.left(d)) > kBreakWidth) {
            // Searching from d - 1 moves strictly left, so the loop ends.
            int blank = rest.lastIndexOf(QLatin1Char(' '), d - 1);
            if (blank < 0) {
                d = feed;
                break;
            }
            d = blank;
        }
        QString line = rest.left(d);
        layout.lines.push_back({line, y});
        width = std::max(width, textWidth(line));
        // After the blank or the line feed: always at least one character on.
        rest = rest.mid(d + 1);
        y += kLineHeight;
    }
    // Added even when empty, so there is at least one line.
    layout.lines.push_back({rest, y});
    width = std::max(width, textWidth(rest));
    y += kLineHeight;
    layout.left = anchorX + 10 - kSideMargin;
    layout.top = anchorY + 16;
    layout.width = width + 2 * kSideMargin;
    layout.height = y;
    return layout;
}

CWindowTip::CWindowTip()
    : QWidget(nullptr)
{
    m_timer.setSingleShot(false);
    connect(&m_timer, &QTimer::timeout, this, &CWindowTip::OnTimer);
}

bool CWindowTip::Create(QWidget* parent)
{
    if (!parent)
        return false;
    setParent(parent);
    setObjectName("ITS ME");
    setWindowTitle("ITS ME");
    setGeometry(0, 0, 10, 10);
    // The mouse reaches the parent through the tip.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    m_created = true;
    return true;
}

void CWindowTip::Show(const QString& text, int id, int x, int y)
{
    m_text = text;
    if (!m_created || m_shown)
        return;
    // A move to another point restarts the delay; a repeated point does not. Hide keeps the
    // anchor, so the same point does not bring the tip back.
    if ((id != m_shownId || id == -1) && (x != m_anchorX || y != m_anchorY)) {
        m_pendingId = id;
        m_anchorX = x;
        m_anchorY = y;
        m_timer.start(m_delay);
    }
}

void CWindowTip::Hide()
{
    if (m_shown) {
        m_shown = false;
        hide();
        m_shownId = -1;
    }
    // Stopped even when nothing is shown, which cancels a waiting tip.
    m_timer.stop();
}

WindowTipLayout CWindowTip::layout() const
{
    QFontMetrics metrics(tipFont());
    return layoutWindowTip(
        m_text, m_anchorX, m_anchorY, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
}

void CWindowTip::OnTimer()
{
    if (m_pendingId != m_shownId || m_pendingId == -1) {
        m_shown = true;
        WindowTipLayout l = layout();
        setGeometry(l.left, l.top, l.width, l.height);
        show();
        // Above its sibling widgets, which could otherwise cover it.
        raise();
        update();
        m_shownId = m_pendingId;
    }
    // The timer repeats by itself, so one tick must stop it.
    m_timer.stop();
}

void CWindowTip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(QColor(255, 255, 200));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setFont(tipFont());
    painter.setBackgroundMode(Qt::TransparentMode);
    WindowTipLayout l = layout();
    QFontMetrics metrics(tipFont());
    // drawText takes the baseline, while line.y is the line's top; the ascent makes up the
    // difference.
    for (const WindowTipLine& line : l.lines)
        painter.drawText(kTextX, line.y + metrics.ascent(), line.text);
}
