// A label that behaves as a web link: coloured text, underlined under the
// pointer (or always, or never), the pointing-hand cursor, a tool tip with
// the target, and a click that opens the target. Only http, https and mailto
// targets ever leave the program; anything else (file:, javascript:, a
// command line) is refused with a beep and the link stays unvisited.
#pragma once
#include <QBasicTimer>
#include <QFont>
#include <QLabel>
#include <QString>
#include <cstdint>
#include <string>

// Windows-style colour, 0x00BBGGRR, as the rest of the GUI keeps it.
using XHyperLinkColour = std::uint32_t;
constexpr XHyperLinkColour kXHyperLinkNoColour = 0xFFFFFFFFu;

constexpr XHyperLinkColour xhlRgb(int r, int g, int b)
{
    return static_cast<XHyperLinkColour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

// Opens a link target: greater than 32 when it was handed to the desktop, 36
// for an empty target, 2 for a target that may not be opened. newWindow is
// kept for callers; the desktop decides how the page opens.
int openUrl(const std::string& target, bool newWindow = false);

class CXHyperLink : public QLabel
{
    Q_OBJECT

public:
    explicit CXHyperLink(QWidget* parent = nullptr);
    ~CXHyperLink() override;

    // Makes the label a link (called once the dialog has given it its text
    // and target; the first show does it otherwise): an empty target takes
    // the text, an empty text takes the target; fonts, size, cursor, tool tip.
    void PreSubclassWindow();

    void SetTargetUrl(const QString& target);
    QString GetTargetUrl() const { return m_strURL; }
    // The visited colour becomes (0, 0, 255); a hover colour of
    // kXHyperLinkNoColour takes the palette's highlight colour.
    void SetLinkColours(XHyperLinkColour link, XHyperLinkColour hover = kXHyperLinkNoColour);
    // 1 always underlined, 0 never, -1 only under the pointer.
    void SetUnderlineMode(int mode);
    int GetUnderlineMode() const { return m_nUnderline; }
    void SetSizeToText(bool size = true);
    void SetLinkText(const QString& text);
    // Rebuilds the normal and underlined fonts from the label's font; a
    // height other than 0 replaces its pixel height.
    void SetLinkFont(int height = 0);
    void SetVisited(bool visited = true);
    bool GetVisited() const { return m_bVisited; }
    void AdjustSize();

    void SetGoToTargetOnClick(bool on) { m_bGoToTargetOnClick = on; }
    void SetNotifyParent(bool on) { m_bNotifyParent = on; }
    void EnableTooltip(bool on);
    void SetNewWindow(bool on) { m_bNewWindow = on; }
    void SetBackgroundColour(XHyperLinkColour colour);
    // The id sent with hyperlinkClicked.
    void SetCtrlId(int id) { m_nCtrlId = id; }
    int GetCtrlId() const { return m_nCtrlId; }

    XHyperLinkColour GetLinkColour() const { return m_crLinkColour; }
    XHyperLinkColour GetVisitedColour() const { return m_crVisitedColour; }
    XHyperLinkColour GetHoverColour() const { return m_crHoverColour; }
    // The colour the text is drawn in now.
    XHyperLinkColour GetTextColour() const;
    bool IsOverControl() const { return m_bOverControl; }

    // The click: opens the target when asked to, marks the link visited on
    // success and beeps on failure; the parent is told either way when
    // notifying is on.
    void OnClicked();

signals:
    // The parent's notification of a click, with the control's id.
    void hyperlinkClicked(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void pointerEntered();
    void pointerLeft();
    void applyFont(bool underlined);

    XHyperLinkColour m_crLinkColour = xhlRgb(0, 0, 238);
    XHyperLinkColour m_crVisitedColour = xhlRgb(85, 26, 139);
    XHyperLinkColour m_crHoverColour = xhlRgb(255, 0, 0);
    XHyperLinkColour m_crBackground = kXHyperLinkNoColour; // the palette's button colour
    bool m_bOverControl = false;
    bool m_bVisited = false;
    int m_nUnderline = -1;
    bool m_bAdjustToFit = false;
    QString m_strURL;
    QFont m_UnderlineFont;
    QFont m_StdFont;
    QBasicTimer m_hoverTimer; // 100 ms while the pointer is over the link
    bool m_bGoToTargetOnClick = true;
    bool m_bNotifyParent = false;
    bool m_bToolTip = true;
    bool m_bNewWindow = false;
    int m_nFontHeight = 0;
    int m_nCtrlId = 0;
    bool m_bAttached = false;
    bool m_bPressed = false;
};
