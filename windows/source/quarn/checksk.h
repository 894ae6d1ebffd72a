// The check box or radio button that a form field shows while it is edited in
// place on the page: a filled box with a border, a tick (check box) or a dot
// (radio), a hover look, and the field's own colours. Clicks go to the
// owning field window.
#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QIcon>
#include <QPointF>

#include <array>

class WidgetRadioField;

class CCheckSK : public QAbstractButton
{
    Q_OBJECT
public:
    // Check states as the owner sets them.
    enum { Unchecked = 0, Checked = 1, Indeterminate = 2 };
    // Caption alignment bits of the attached style.
    enum { StyleRight = 0x200, StyleCenter = 0x300 };

    explicit CCheckSK(QWidget* parent = nullptr);
    ~CCheckSK() override;

    void SetOwnerField(WidgetRadioField* owner) { owner_ = owner; }
    WidgetRadioField* ownerField() const { return owner_; }
    // On: a tick (check box); off: a dot (radio button).
    void SetTickMode(bool on);
    bool tickMode() const { return tickMode_; }
    void SetMarkColour(const QColor& colour);
    void SetBackgroundColour(const QColor& colour);
    void SetBorderColour(const QColor& colour);
    void SetBorderWidth(float width);
    QColor backgroundColour() const { return background_; }
    QColor borderColour() const { return border_; }
    float borderWidth() const { return borderWidth_; }
    // Checked and indeterminate both count as checked.
    void SetCheck(int state);
    int GetCheck() const { return checked_ ? 1 : 0; }
    // Both set: the dot mode draws these icons instead of the dot.
    void SetIcons(const QIcon& checked, const QIcon& unchecked, int size);
    // Keeps the caption alignment bits of a button style; returns the
    // stored style (the low five bits become owner-drawn).
    int Attach(int style);
    int buttonStyle() const { return style_; }
    bool hovering() const { return hover_; }
    // The click rule: the tick toggles; a radio checks itself once.
    void OnClicked();
    // The mark size of the last paint (0 before it or when none was drawn).
    int markSize() const { return markSize_; }
    // The mark size for a widget of this size (tick 0.8, dot 0.6 of the
    // smaller inset side).
    static int markSizeFor(int width, int height, bool tick);
    // The tick polygon in units of the mark size.
    static const std::array<QPointF, 6>& tickPolygon();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    WidgetRadioField* owner_ = nullptr;
    int style_ = 0;
    bool hover_ = false;
    bool checked_ = false;
    int markSize_ = 0;
    QColor mark_ = QColor(0, 0, 0);
    QColor background_ = QColor(221, 228, 255);
    QColor border_ = QColor(221, 228, 255);
    float borderWidth_ = 1.0f;
    bool tickMode_ = false;
    std::array<QPointF, 6> tick_ {};
    QIcon checkedIcon_;
    QIcon uncheckedIcon_;
    int iconSize_ = 0;
};
