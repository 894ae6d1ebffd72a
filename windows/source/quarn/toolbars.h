// The main frame's tool-bar pieces: a text label shown in a combo-box-like
// box of a fixed 180 pixels, the tool bar whose fill/line colour button
// follows the selection, and a tool bar whose reset leaves its buttons as
// they were made.
#pragma once
#include <QFont>
#include <QPalette>
#include <QString>
#include <QToolBar>
#include <QWidgetAction>

#include <functional>

class QComboBox;

// The label's length on its tool bar.
constexpr int kToolbarLabelLength = 180;

// The text as the label shows it: whole when it fits the limit, else the
// longest prefix that fits with "..." appended ("..." alone when none does).
QString shortenToolbarLabel(const QString& text, int limit, const std::function<int(const QString&)>& textWidth);

// A tool-bar element without a command that shows its action's text.
class CToolbarLabel : public QWidgetAction
{
    Q_OBJECT
public:
    explicit CToolbarLabel(QObject* parent = nullptr);
    // The text's natural size, measured in the last size calculation.
    int naturalWidth() const { return m_naturalWidth; }
    int naturalHeight() const { return m_naturalHeight; }
    // The text shown in a label of this width on a horizontal bar.
    QString shownText(const QFontMetrics& metrics) const;

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    friend class ToolbarLabelWidget;
    int m_naturalWidth = 0;
    int m_naturalHeight = 0;
};

// The tool bar whose button of command 1273 is the fill/line colour button.
class CTemToolBar : public QToolBar
{
    Q_OBJECT
public:
    static constexpr int kColourCommand = 1273;

    explicit CTemToolBar(const QString& title = QString(), QWidget* parent = nullptr);
    // Puts a colour button in place of the first action of command 1273,
    // titled "Colour" and shown with text and image.
    void Reset();
    // The selection's line and fill colours (components 0 to 1; a first
    // component of -1 means none). Repeating the colours last stored, within
    // 0.0005, does nothing; else every colour button of command 1273 on any
    // tool bar takes them and its tool bar is repainted. Returns the number
    // of buttons updated.
    int UpdateColours(float line1, float line2, float line3, float fill1, float fill2, float fill3);

private:
    QComboBox* m_combo = nullptr;
    QFont m_font;
    QPalette m_palette;
    float m_lastLine[3] = {0, 0, 0};
    float m_lastFill[3] = {0, 0, 0};
    bool m_firstUpdate = true;
    int m_reserved = 0;
};

// A tool bar whose reset does nothing: its buttons stay as created.
class CTransToolBar : public QToolBar
{
    Q_OBJECT
public:
    explicit CTransToolBar(const QString& title = QString(), QWidget* parent = nullptr);
    void Reset() {}
};
