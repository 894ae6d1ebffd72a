// The page view's hover tip: a small pale-yellow child window that appears
// once the mouse has rested for the delay over something with a tip, at a
// new position. The layout of its text is a plain function over a text-width
// measurer, so it can be checked without a window.
#pragma once
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <vector>

struct WindowTipLine {
    QString text;
    int y = 0; // the line's top, 2 for the first
};

struct WindowTipLayout {
    std::vector<WindowTipLine> lines;
    // The window's place in the parent's coordinates.
    int left = 0, top = 0, width = 0, height = 0;
};

// Tabs become five blanks (unless the text starts with one); each line up to
// a line feed breaks at its last blank within 300 pixels, lines 15 pixels
// apart from y 2; the last piece is never broken. The window sits at the
// anchor + (10, 16), as wide as the widest line (at least 50), widened by 4
// on each side. Every step moves on, whatever the text.
WindowTipLayout layoutWindowTip(
    const QString& text, int anchorX, int anchorY, const std::function<int(const QString&)>& textWidth);

class CWindowTip : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kTimerId = 10001;
    static constexpr int kDefaultDelayMs = 1000;

    CWindowTip();
    // The window, hidden, as a child of the parent at 0,0, 10 by 10.
    bool Create(QWidget* parent);
    void ResetDelay() { m_delay = kDefaultDelayMs; }
    // Keeps the text; with no tip shown, a new id (or -1) at a new position
    // (re)starts the delay.
    void Show(const QString& text, int id, int x, int y);
    void Hide();

    int delay() const { return m_delay; }
    void setDelay(int ms) { m_delay = ms; }
    bool isTipShown() const { return m_shown; }
    int shownId() const { return m_shownId; }
    bool isTimerActive() const { return m_timer.isActive(); }
    // The laid-out tip as the window shows it.
    WindowTipLayout layout() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void OnTimer();

    int m_delay = kDefaultDelayMs;
    int m_anchorX = 0;
    int m_anchorY = 0;
    bool m_shown = false;
    int m_pendingId = 0;
    int m_shownId = -1;
    QString m_text;
    bool m_created = false;
    QTimer m_timer;
};
