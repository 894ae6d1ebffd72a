// Owner-drawn buttons that keep the kind of button their dialog gave them
// (push, default push, radio, group box), so keyboard handling still treats
// them as that kind: Enter presses a default one, arrows move between radio
// ones. COriginButton picks one of nine anchor points; CTabCtrlEx is a tab
// bar whose selected tab has its own text colour and font.
#pragma once
#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QTabBar>

#include <array>

class COddButton : public QAbstractButton
{
    Q_OBJECT
public:
    // Button types (the low four style bits of a dialog's button).
    enum {
        TypePushButton = 0,
        TypeDefPushButton = 1,
        TypeRadioButton = 4,
        TypeGroupBox = 7,
        TypeAutoRadioButton = 9,
        TypeOwnerDraw = 11,
        TypeUnattached = 15,
    };
    // What a dialog asks of the button (its keyboard handling).
    enum {
        DlgcDefPushButton = 0x0010,
        DlgcUndefPushButton = 0x0020,
        DlgcRadioButton = 0x0040,
        DlgcStatic = 0x0100,
        DlgcButton = 0x2000,
    };

    explicit COddButton(QWidget* parent = nullptr);
    ~COddButton() override;

    // Takes the type from a dialog's button style (style & 0xF).
    void Attach(int style);
    // A new push or default-push type sets the default flag from it.
    void SetButtonStyle(int style);
    int buttonType() const { return type_; }
    bool isPushButton() const { return push_; }
    bool isDefaultButton() const { return default_; }
    int dialogCode() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Draws the button (the subclasses' owner drawing).
    virtual void DrawItem(QPainter& painter, const QRect& rect);

private:
    void watchWindow();

    int push_ = 0;
    int default_ = 0;
    int type_ = TypeUnattached;
    QWidget* watched_ = nullptr;
};

// The nine squares of an origin picker of the given size, numbered 1 to 9 in
// reading order (index 0 is square 1).
std::array<QRect, 9> originSquares(const QRect& item);

class COriginButton : public COddButton
{
    Q_OBJECT
public:
    explicit COriginButton(QWidget* parent = nullptr);

    // 1 to 9 for the square under a screen point (it becomes the selected
    // one), 0 when the point is in none.
    int HitTest(const QPoint& screenPoint);
    int selected() const { return selected_; }
    void setSelected(int square);

protected:
    void DrawItem(QPainter& painter, const QRect& rect) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    int selected_ = 5;
    std::array<QRect, 9> squares_ {};
    bool placed_ = false;
};

class CTabCtrlEx : public QTabBar
{
    Q_OBJECT
public:
    explicit CTabCtrlEx(QWidget* parent = nullptr);

    QColor selectedColour() const { return selectedColour_; }
    QColor otherColour() const { return otherColour_; }
    void setSelectedFont(const QFont& font);
    void setOtherFont(const QFont& font);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor selectedColour_ {0, 0, 255};
    QColor otherColour_ {50, 50, 50};
    QFont selectedFont_;
    QFont otherFont_;
};
