// A push button that paints itself: a face, a border that is raised, sunken
// or (flat) absent until the pointer hovers, an icon or bitmap beside, above
// or right of the caption, a check-box mode, and an optional menu or web
// link. The dialogs use it as a flat icon button with no border.
#pragma once
#include <QColor>
#include <QImage>
#include <QPointer>
#include <QPushButton>
#include <QString>

class QMenu;

class CButtonST : public QPushButton
{
    Q_OBJECT

public:
    // Alignments of the image against the caption.
    enum { ST_ALIGN_HORIZ = 0, ST_ALIGN_VERT = 1, ST_ALIGN_HORIZ_RIGHT = 2 };
    // Special second icons: a darker or a grey copy of the first.
    static constexpr int kDarkerIcon = -3;
    static constexpr int kGreyIcon = -2;

    explicit CButtonST(QWidget* parent = nullptr);
    explicit CButtonST(const QString& text, QWidget* parent = nullptr);
    ~CButtonST() override;

    // Loads icon <id>.png from the program's icons folder and shows it; 1
    // when there is no such icon.
    int SetIconResource(int id);
    // The icon for the hovered or pressed look and the normal one (null: the
    // first serves both); 1 and nothing kept for a null first icon, else 0.
    int SetIcon(const QImage& hovered, const QImage& normal = QImage());
    // The second icon as a copy of the first: kDarkerIcon or kGreyIcon.
    int SetIcon(const QImage& hovered, int special);
    // Bitmaps in place of icons; pixels of the transparent colour are left out.
    int SetBitmaps(const QImage& hovered, QColor transparent, const QImage& normal = QImage(),
        QColor normalTransparent = QColor());

    void DrawBorder(bool enable = true);
    void DrawFlatFocus(bool enable);
    void SetFlat(bool flat = true);
    void SetAlign(int align);
    void SetCheckBoxMode(bool on);
    void SetCheck(int check);
    int GetCheck() const { return m_bCheckBox ? (m_nCheck ? 1 : 0) : 0; }
    void SetDefaultButton(bool on);
    // A menu shown under the button on a click; its chosen action is
    // triggered. The button does not own it.
    void SetMenu(QMenu* menu);
    // A web address opened on a click (http, https and mailto only).
    void SetURL(const QString& url) { m_szURL = url; }

    bool IsHovering() const { return m_bMouseOnButton; }
    QSize GetIconSize(int index) const;
    const QImage& GetIcon(int index) const { return m_csIcons[index & 1]; }

    // The copies SetIcon makes for the special second icons; black stays.
    static QImage darkerCopy(const QImage& icon);
    static QImage greyCopy(const QImage& icon);

    // Where an image of the size goes in the caption rectangle (which moves
    // aside for it); pressed moves it by the pressed offsets.
    QRect PlaceImage(const QRect& item, QRect* caption, bool hasTitle, QSize image, bool pressed) const;

protected:
    virtual void DrawBackground(QPainter& painter, QRect rect);
    virtual void DrawBorder(QPainter& painter, QRect rect);
    virtual void DrawIcon(QPainter& painter, bool hasTitle, const QRect& item, QRect* caption, bool pressed,
        bool disabled);
    virtual void DrawBitmap(QPainter& painter, bool hasTitle, const QRect& item, QRect* caption, bool pressed,
        bool disabled);
    virtual void DrawText(QPainter& painter, const QString& title, const QRect& item, const QRect& caption,
        bool pressed, bool disabled);

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void init();
    void resetColours();
    void clickAction();
    void leaveHover();
    int imageIndex() const;

    bool m_bShowDisabledBitmap = true;
    int m_nImageMarginX = 3;
    int m_nImageMarginY = 3;
    int m_ptPressedOffsetX = 1;
    int m_ptPressedOffsetY = 1;
    bool m_bIsFlat = true;
    bool m_bMouseOnButton = false;
    bool m_bIsPressed = false;
    bool m_bIsFocused = false;
    bool m_bIsDisabled = false;
    bool m_bIsDefault = false;
    bool m_bCheckBox = false;
    int m_byAlign = ST_ALIGN_HORIZ;
    bool m_bDrawBorder = true;
    bool m_bDrawFlatFocus = false;
    // Background and text: hovered or pressed, normal, focused.
    QColor m_crColors[6];
    QPointer<QMenu> m_menu;
    bool m_bMenuDisplayed = false;
    int m_nCheck = 0;
    QString m_szURL;
    QImage m_csIcons[2];
    QImage m_csBitmaps[2];
};
