/*
 * Paints a push button from its own state and decides what a click does. Each paint first re-reads
 * the pressed, focused, default and disabled flags, then draws face, border, picture, caption and
 * focus mark in that order, with one caption rectangle that the picture narrows before the text
 * uses it. Hover is tracked for flat buttons through the enter, leave, focus and change events,
 * and it selects the face and text colours, the picture and the border. The clicked signal leads
 * to one handler that toggles the check state, runs the menu or opens the link, whichever applies
 * first.
 */
#include "windows/source/quarn/buttonst.h"

#include "platform/program.h"
#include "windows/source/quarn/xhtmldraw.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

// Indexes into m_crColors as background and text pairs: even entries are backgrounds and odd ones
// texts, which resetColours relies on when it steps by two.
enum { BTNST_COLOR_BK_IN, BTNST_COLOR_FG_IN, BTNST_COLOR_BK_OUT, BTNST_COLOR_FG_OUT, BTNST_COLOR_BK_FOCUS,
    BTNST_COLOR_FG_FOCUS };

// A 3-D rectangle: top and left in one colour, bottom and right in the other,
// over the rectangle's outermost pixels.
void buttonStDraw3dRect(QPainter& painter, const QRect& r, const QColor& topLeft, const QColor& bottomRight)
{
    // The top and left strips stop one pixel short, so the top right and bottom left corners
    // belong to the second colour. In a rectangle 10 wide at x 0, the top strip covers 0 to 8 and
    // the right strip column 9.
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}

// A line from a to b without b, as a pen that stops short of its end.
void buttonStLineTo(QPainter& painter, QPoint a, QPoint b, const QColor& colour)
{
    // A line without its end has no pixels here; going on would move the end away by one and draw
    // two.
    if (a == b)
        return;
    // QPainter::drawLine paints both end points, so the end is pulled back by one towards the
    // start: from (0,9) to (0,0) the last pixel is (0,1). One axis is shortened, so this suits
    // horizontal and vertical lines.
    QPoint end = b;
    if (a.x() == b.x())
        end.ry() += b.y() > a.y() ? -1 : 1;
    else
        end.rx() += b.x() > a.x() ? -1 : 1;
    painter.setPen(colour);
    painter.drawLine(a, end);
}

// The pixel loops below read each row as QRgb, which needs 32 bits a pixel. This format is also
// not premultiplied, so colour values can be changed without regard to alpha.
QImage buttonStArgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

CButtonST::CButtonST(QWidget* parent)
    : QPushButton(parent)
{
    init();
}

CButtonST::CButtonST(const QString& text, QWidget* parent)
    : QPushButton(text, parent)
{
    init();
}

CButtonST::~CButtonST() = default;

// Shared by both constructors. Actions hang on the clicked signal rather than on mouse events, so
// a click from the keyboard runs them too.
void CButtonST::init()
{
    resetColours();
    m_bIsDefault = isDefault();
    setAttribute(Qt::WA_Hover, true);
    connect(this, &QPushButton::clicked, this, &CButtonST::clickAction);
}

// The three states get the same pair from the palette, so hover and focus do not change the face
// colour by themselves. It runs again on a palette change, which overwrites whatever the array
// held.
void CButtonST::resetColours()
{
    const QPalette& pal = palette();
    for (int i = 0; i < 6; i += 2) {
        m_crColors[i] = pal.color(QPalette::Button);
        m_crColors[i + 1] = pal.color(QPalette::ButtonText);
    }
}

int CButtonST::SetIconResource(int id)
{
    char folder[4096];
    getProgramFolderUTF8(folder, sizeof folder);
    const QString base = QString::fromUtf8(folder);
    // The folder beside the program is tried first, then the resources folder one level up. A file
    // that is missing or does not decode gives a null image and the loop goes on.
    for (const QString& path : {base + QStringLiteral("/icons/%1.png").arg(id),
             base + QStringLiteral("/../resources/icons/%1.png").arg(id)}) {
        QImage icon(path);
        if (!icon.isNull())
            return SetIcon(icon);
    }
    // Clears the earlier picture too, so a failed load leaves the button with no image rather than
    // an old one.
    SetIcon(QImage());
    return 1;
}

QImage CButtonST::darkerCopy(const QImage& icon)
{
    QImage copy = buttonStArgb(icon);
    for (int y = 0; y < copy.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            const QRgb p = row[x];
            if ((p & 0x00FFFFFFu) == 0)
                continue;
            // Truncates each channel to three quarters, so 200 becomes 150, and keeps the alpha so
            // that soft edges stay as they were.
            row[x] = qRgba(static_cast<int>(qRed(p) * 0.75), static_cast<int>(qGreen(p) * 0.75),
                static_cast<int>(qBlue(p) * 0.75), qAlpha(p));
        }
    }
    return copy;
}

QImage CButtonST::greyCopy(const QImage& icon)
{
    QImage copy = buttonStArgb(icon);
    for (int y = 0; y < copy.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
        for (int x = 0; x < copy.width(); ++x) {
            const QRgb p = row[x];
            if ((p & 0x00FFFFFFu) == 0)
                continue;
            // Weighted brightness, cut to a whole number: pure red of 255 gives 76, while pure
            // green gives 149.
            const int grey = static_cast<int>(0.299 * qRed(p) + 0.587 * qGreen(p) + 0.114 * qBlue(p));
            row[x] = qRgba(grey, grey, grey, qAlpha(p));
        }
    }
    return copy;
}

int CButtonST::SetIcon(const QImage& hovered, const QImage& normal)
{
    // Icons and bitmaps exclude each other, so all four slots are emptied before anything is
    // stored. SetBitmaps depends on this and calls here first with a null image.
    m_csIcons[0] = QImage();
    m_csIcons[1] = QImage();
    m_csBitmaps[0] = QImage();
    m_csBitmaps[1] = QImage();
    if (hovered.isNull()) {
        update();
        return 1;
    }
    m_csIcons[0] = buttonStArgb(hovered);
    if (!normal.isNull())
        m_csIcons[1] = buttonStArgb(normal);
    update();
    return 0;
}

int CButtonST::SetIcon(const QImage& hovered, int special)
{
    if (special == kDarkerIcon)
        return SetIcon(hovered, darkerCopy(hovered));
    if (special == kGreyIcon)
        return SetIcon(hovered, greyCopy(hovered));
    // Any other value of special leaves the second slot empty, and the first icon then serves
    // every state.
    return SetIcon(hovered, QImage());
}

int CButtonST::SetBitmaps(const QImage& hovered, QColor transparent, const QImage& normal, QColor normalTransparent)
{
    SetIcon(QImage());
    if (hovered.isNull())
        return 1;
    auto masked = [](const QImage& image, QColor key) {
        QImage copy = buttonStArgb(image);
        // An invalid key colour, the default for the normal bitmap, means no masking. The
        // comparison ignores alpha, and a matching pixel becomes fully transparent.
        if (key.isValid()) {
            const QRgb k = key.rgb() & 0x00FFFFFFu;
            for (int y = 0; y < copy.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(copy.scanLine(y));
                for (int x = 0; x < copy.width(); ++x)
                    if ((row[x] & 0x00FFFFFFu) == k)
                        row[x] = 0;
            }
        }
        return copy;
    };
    m_csBitmaps[0] = masked(hovered, transparent);
    if (!normal.isNull())
        m_csBitmaps[1] = masked(normal, normalTransparent);
    update();
    return 0;
}

QSize CButtonST::GetIconSize(int index) const
{
    // The mask maps any index to slot 0 or 1, so 3 reads slot 1. An empty slot gives a size of
    // zero by zero.
    return m_csIcons[index & 1].size();
}

void CButtonST::DrawBorder(bool enable)
{
    m_bDrawBorder = enable;
    update();
}

void CButtonST::DrawFlatFocus(bool enable)
{
    m_bDrawFlatFocus = enable;
    update();
}

void CButtonST::SetFlat(bool flat)
{
    // Kept apart from QPushButton's own flat property, which is not touched; the painting and the
    // hover tracking here read this flag.
    m_bIsFlat = flat;
    update();
}

void CButtonST::SetAlign(int align)
{
    // A value outside the three alignments is ignored and the earlier one stays.
    if (align >= ST_ALIGN_HORIZ && align <= ST_ALIGN_HORIZ_RIGHT)
        m_byAlign = align;
    update();
}

void CButtonST::SetCheckBoxMode(bool on)
{
    // The stored check state is kept when the mode goes off; GetCheck reports 0 meanwhile, and the
    // old state shows again once the mode is back on.
    m_bCheckBox = on;
    update();
}

void CButtonST::SetCheck(int check)
{
    // Ignored outside check-box mode, so the mode has to be set before the state.
    if (!m_bCheckBox)
        return;
    // Checked and indeterminate both count as checked.
    m_nCheck = (check == 1 || check == 2) ? 1 : 0;
    update();
}

void CButtonST::SetDefaultButton(bool on)
{
    m_bIsDefault = on;
    // paintEvent reads isDefault() afresh, so the flag alone would be lost at the next paint.
    setDefault(on);
    update();
}

void CButtonST::SetMenu(QMenu* menu)
{
    // Held in a QPointer, so a menu destroyed elsewhere reads as null and a click then passes over
    // it. QPushButton is not told of it; clickAction shows the menu.
    m_menu = menu;
}

int CButtonST::imageIndex() const
{
    // Slot 0 is the active picture and slot 1 the normal one. A check box ignores hover here, so
    // its picture tells checked from unchecked only.
    const bool active = m_bCheckBox ? m_bIsPressed : (m_bIsPressed || m_bMouseOnButton);
    return active ? 0 : 1;
}

QRect CButtonST::PlaceImage(const QRect& item, QRect* caption, bool hasTitle, QSize image, bool pressed) const
{
    // Copied before the caption is changed, so the placement is worked out from the space as it
    // was on entry.
    const QRect client = caption ? *caption : item;
    const int w = image.width();
    const int h = image.height();
    QRect place;
    switch (m_byAlign) {
    case ST_ALIGN_VERT: {
        const int left = client.left() + (client.width() - w) / 2;
        if (hasTitle) {
            place = QRect(left, m_nImageMarginY, w, h);
            if (caption)
                caption->setTop(caption->top() + h);
        } else {
            place = QRect(left, client.top() + (client.height() - h) / 2, w, h);
        }
        break;
    }
    case ST_ALIGN_HORIZ_RIGHT: {
        if (hasTitle) {
            // In an item 100 wide at x 0, a picture 16 wide goes to x 81, and the caption is then
            // left with columns 3 to 80.
            place = QRect(item.left() + item.width() - m_nImageMarginX - w, client.top() + (client.height() - h) / 2,
                w, h);
            if (caption) {
                caption->setLeft(item.left() + m_nImageMarginX);
                caption->setRight(place.left() - 1);
            }
        } else {
            place = QRect(client.left() + (client.width() - w) / 2, client.top(), w, h);
        }
        break;
    }
    default: {
        const int top = client.top() + (client.height() - h) / 2;
        if (hasTitle) {
            // In a caption 100 by 30 at the origin, a 16 by 16 picture goes to (3,7) and the
            // caption's left edge moves to 19; its right edge stays.
            place = QRect(client.left() + m_nImageMarginX, top, w, h);
            if (caption)
                caption->setLeft(caption->left() + w + m_nImageMarginX);
        } else {
            place = QRect(client.left() + (client.width() - w) / 2, top, w, h);
        }
        break;
    }
    }
    // A check box stays pressed for as long as it is checked, so it is not shifted. Only the
    // picture moves here; DrawText shifts the caption by the same offsets itself.
    if (pressed && !m_bCheckBox)
        place.translate(m_ptPressedOffsetX, m_ptPressedOffsetY);
    return place;
}

void CButtonST::DrawBackground(QPainter& painter, QRect rect)
{
    if (!m_bIsFlat && (m_bIsFocused || m_bIsDefault)) {
        painter.setPen(Qt::black);
        painter.setBrush(Qt::NoBrush);
        // A one pixel pen draws a rectangle one pixel wider and taller than its size, so it is
        // reduced by one to stay inside.
        painter.drawRect(rect.adjusted(0, 0, -1, -1));
        rect.adjust(1, 1, -1, -1);
    }
    // Hover and press win over focus. DrawText chooses in the same order, which keeps the text
    // colour matched to the face.
    QColor colour = m_crColors[BTNST_COLOR_BK_OUT];
    if (m_bMouseOnButton || m_bIsPressed)
        colour = m_crColors[BTNST_COLOR_BK_IN];
    else if (m_bIsFocused)
        colour = m_crColors[BTNST_COLOR_BK_FOCUS];
    painter.fillRect(rect, colour);
}

void CButtonST::DrawBorder(QPainter& painter, QRect rect)
{
    const QPalette& pal = palette();
    const QColor highlight = pal.color(QPalette::Light);
    const QColor light = pal.color(QPalette::Midlight);
    const QColor darkShadow = pal.color(QPalette::Shadow);
    const QColor shadow = pal.color(QPalette::Dark);
    // Pressed comes first, since it replaces the raised look. A flat button gets the hover border
    // with its colours swapped, or nothing when the border is turned off.
    if (m_bIsPressed) {
        if (!m_bIsFlat) {
            painter.setPen(shadow);
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(rect.adjusted(0, 0, -1, -1));
        } else if (m_bDrawBorder) {
            buttonStDraw3dRect(painter, rect, shadow, highlight);
        }
        return;
    }
    if (!m_bIsFlat) {
        // Window-style coordinates: right and bottom lie just outside.
        const int left = rect.left(), top = rect.top();
        const int right = rect.right() + 1, bottom = rect.bottom() + 1;
        // Two rings, one inside the other. Each stroke leaves out its end point, so the next one
        // starts there. The dark strokes must follow the light ones, because they paint over the
        // shared corners at top right and bottom left.
        buttonStLineTo(painter, {left, bottom - 1}, {left, top}, highlight);
        buttonStLineTo(painter, {left, top}, {right, top}, highlight);
        buttonStLineTo(painter, {left + 1, bottom - 1}, {left + 1, top + 1}, light);
        buttonStLineTo(painter, {left + 1, top + 1}, {right, top + 1}, light);
        buttonStLineTo(painter, {left, bottom - 1}, {right - 1, bottom - 1}, darkShadow);
        buttonStLineTo(painter, {right - 1, bottom - 1}, {right - 1, top - 1}, darkShadow);
        buttonStLineTo(painter, {left + 1, bottom - 2}, {right - 2, bottom - 2}, shadow);
        buttonStLineTo(painter, {right - 2, bottom - 2}, {right - 2, top}, shadow);
        return;
    }
    // At rest a flat button has no border; hovering raises one.
    if (m_bMouseOnButton && m_bDrawBorder)
        buttonStDraw3dRect(painter, rect, highlight, shadow);
}

void CButtonST::DrawIcon(QPainter& painter, bool hasTitle, const QRect& item, QRect* caption, bool pressed,
    bool disabled)
{
    // With no second icon the first serves all states. PlaceImage then also narrows the caption,
    // so this has to run before the text is drawn.
    const int index = m_csIcons[1].isNull() ? 0 : imageIndex();
    const QImage& icon = m_csIcons[index];
    const QRect place = PlaceImage(item, caption, hasTitle, icon.size(), pressed);
    QPixmap pixmap = QPixmap::fromImage(icon);
    if (disabled) {
        // The style makes the greyed picture from the palette and state that initFrom copies from
        // this button.
        QStyleOption option;
        option.initFrom(this);
        pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    painter.drawPixmap(place.topLeft(), pixmap);
}

void CButtonST::DrawBitmap(QPainter& painter, bool hasTitle, const QRect& item, QRect* caption, bool pressed,
    bool disabled)
{
    const int index = m_csBitmaps[1].isNull() ? 0 : imageIndex();
    const QImage& bitmap = m_csBitmaps[index];
    const QRect place = PlaceImage(item, caption, hasTitle, bitmap.size(), pressed);
    QPixmap pixmap = QPixmap::fromImage(bitmap);
    if (disabled && m_bShowDisabledBitmap) {
        QStyleOption option;
        option.initFrom(this);
        pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
    }
    painter.drawPixmap(place.topLeft(), pixmap);
}

void CButtonST::DrawText(QPainter& painter, const QString& title, const QRect& item, const QRect& caption,
    bool pressed, bool disabled)
{
    (void)item;
    QRect area = caption;
    if (pressed && !m_bCheckBox)
        area.translate(m_ptPressedOffsetX, m_ptPressedOffsetY);
    const int flags = Qt::TextWordWrap | Qt::AlignHCenter;
    // Wrapped text is measured first and the block then centred on the caption area, which gives
    // vertical centring for several lines as well as one.
    QRect block = painter.fontMetrics().boundingRect(area, flags, title);
    block.moveCenter(area.center());
    if (disabled) {
        // Etched look: the light copy goes one pixel down and right, then the dark text over it.
        // In the reverse order the light copy would cover the dark.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(block.translated(1, 1), flags, title);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawText(block, flags, title);
        return;
    }
    QColor text = m_crColors[BTNST_COLOR_FG_OUT];
    if (m_bMouseOnButton || m_bIsPressed)
        text = m_crColors[BTNST_COLOR_FG_IN];
    else if (m_bIsFocused)
        text = m_crColors[BTNST_COLOR_FG_FOCUS];
    painter.setPen(text);
    painter.drawText(block, flags, title);
}

void CButtonST::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn as pressed while held down, while checked, or while its menu is open. The drawing
    // methods read these members, so they are refreshed before any of them runs.
    m_bIsPressed = isDown() || (m_bCheckBox && m_nCheck) || (m_menu && m_bMenuDisplayed);
    m_bIsFocused = hasFocus();
    m_bIsDefault = isDefault();
    m_bIsDisabled = !isEnabled();
    const QRect item = rect();
    DrawBackground(painter, item);
    DrawBorder(painter, item);
    // Starts as the whole button; the picture takes its share and the text gets what remains. At
    // most one of icon and bitmap is set, so it is narrowed once.
    QRect caption = item;
    const QString title = text();
    if (!m_csIcons[0].isNull())
        DrawIcon(painter, !title.isEmpty(), item, &caption, m_bIsPressed, m_bIsDisabled);
    if (!m_csBitmaps[0].isNull())
        DrawBitmap(painter, !title.isEmpty(), item, &caption, m_bIsPressed, m_bIsDisabled);
    if (!title.isEmpty())
        DrawText(painter, title, item, caption, m_bIsPressed, m_bIsDisabled);
    // A flat button shows the focus mark only when DrawFlatFocus asked for it.
    if (m_bIsFocused && (!m_bIsFlat || m_bDrawFlatFocus)) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = item.adjusted(3, 3, -3, -3);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void CButtonST::enterEvent(QEnterEvent* event)
{
    QPushButton::enterEvent(event);
    if (!m_bIsFlat || m_bMouseOnButton)
        return;
    // Nothing while the left button is held down from elsewhere.
    if (QApplication::mouseButtons() & Qt::LeftButton)
        return;
    m_bMouseOnButton = true;
    update();
}

void CButtonST::leaveHover()
{
    // Common end of hover for leaving, losing focus, being disabled and window deactivation. It
    // repaints only when the state really changes.
    if (m_bIsFlat && m_bMouseOnButton) {
        m_bMouseOnButton = false;
        update();
    }
}

void CButtonST::leaveEvent(QEvent* event)
{
    QPushButton::leaveEvent(event);
    leaveHover();
}

void CButtonST::focusOutEvent(QFocusEvent* event)
{
    QPushButton::focusOutEvent(event);
    // Hover ends even if the pointer is still over the button, and comes back only with the next
    // enter event.
    leaveHover();
}

void CButtonST::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
        if (!isEnabled()) {
            if (hasFocus()) {
                // The focus chain is a ring, so a lone widget is its own successor; focus then
                // goes to the parent.
                if (QWidget* next = nextInFocusChain(); next && next != this)
                    next->setFocus(Qt::TabFocusReason);
                else if (parentWidget())
                    parentWidget()->setFocus(Qt::OtherFocusReason);
            }
            leaveHover();
        }
        break;
    case QEvent::ActivationChange:
        // The pointer may still rest on the button when its window loses activation, so no leave
        // event can be counted on.
        if (!isActiveWindow())
            leaveHover();
        break;
    case QEvent::PaletteChange:
        resetColours();
        update();
        break;
    default:
        break;
    }
}

void CButtonST::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click is a second single click.
    QMouseEvent press(QEvent::MouseButtonPress, event->position(), event->scenePosition(), event->globalPosition(),
        event->button(), event->buttons(), event->modifiers());
    // The release that follows completes the click, so a quick double click on a check box toggles
    // it twice and ends where it began.
    mousePressEvent(&press);
}

void CButtonST::clickAction()
{
    setFocus(Qt::MouseFocusReason);
    // The order sets the priority: a check box only toggles, even with a menu or link set, and a
    // menu comes before a link.
    if (m_bCheckBox) {
        m_nCheck = m_nCheck ? 0 : 1;
        update();
        return;
    }
    if (m_menu) {
        // Set before the repaint so that the button is drawn sunken at once; exec then blocks
        // until the menu closes, and the flag must be cleared afterwards or the button would stay
        // sunken.
        m_bMenuDisplayed = true;
        repaint();
        // The chosen action is triggered by the menu itself.
        m_menu->exec(mapToGlobal(rect().bottomLeft()));
        m_bMenuDisplayed = false;
        update();
        return;
    }
    if (!m_szURL.isEmpty())
        CXHtmlDrawLink::OpenTarget(m_szURL);
}
