/*
 * Draws controls that show colours and takes their mouse input: two tool-bar buttons, a slider
 * with a gradient in its channel, and a preview of a fill and a line colour. Free functions work
 * out the geometry, and the slider's painting and mouse handling share them, so a click finds the
 * value drawn under it. The buttons and the preview keep copies of the colours they are given. The
 * slider instead follows pointers to its owner's model and value and reads them at each paint, so
 * the owner must ask for a repaint when either changes.
 */
#include "quarn/colourcontrols.h"

#include "platform/folders.h"
#include "quarn/colourspec.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

namespace {

// Masking keeps each channel in the 0 to 255 that QColor accepts, by wrapping rather than
// clamping: 256 becomes 0 and -1 becomes 255.
QColor byteColour(int red, int green, int blue)
{
    return QColor(red & 0xFF, green & 0xFF, blue & 0xFF);
}

// The colour a disabled tool-bar button draws its colours in.
QColor disabledGrey(const QWidget* widget)
{
    return widget->palette().color(QPalette::Disabled, QPalette::ButtonText);
}

// A highlighted button (under the mouse, pressed or checked) casts a shadow.
bool highlighted(const QToolButton* button)
{
    return button->isEnabled() && (button->underMouse() || button->isDown() || button->isChecked());
}

// An outline of the given width drawn inside the rectangle.
void insideFrame(QPainter& painter, const QRect& r, int width, const QColor& colour)
{
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // A frame thicker than the rectangle would spill outside it, so the width is limited to the
    // shorter side. QRect's bottom() and right() name the last pixel inside, hence the + 1 below:
    // with rows 0 to 19 and a width of 2, the bottom strip starts at row 18.
    const int w = std::min(width, std::min(r.width(), r.height()));
    painter.fillRect(QRect(r.left(), r.top(), r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - w + 1, r.width(), w), colour);
    painter.fillRect(QRect(r.left(), r.top(), w, r.height()), colour);
    painter.fillRect(QRect(r.right() - w + 1, r.top(), w, r.height()), colour);
}

// Draws a tool button as the style does, a blank picture of the icon size
// standing in for a missing icon so that the text keeps clear of the colours,
// and returns the rectangle the colours are drawn in: the whole button for a
// picture-only button, the picture's place (grown by 2) beside or above the
// text otherwise, empty for a text-only button.
QRect paintToolButtonBase(QToolButton* widget, QStyleOptionToolButton& option)
{
    // The option shows text only when there is no icon; the button's own
    // setting decides here.
    option.toolButtonStyle = widget->toolButtonStyle();
    if (option.toolButtonStyle == Qt::ToolButtonFollowStyle)
        option.toolButtonStyle
            = Qt::ToolButtonStyle(widget->style()->styleHint(QStyle::SH_ToolButtonStyle, &option, widget));
    // The style leaves no room for an icon it does not have. A transparent one of the same size
    // makes it lay out the text as if a picture were there.
    if (option.toolButtonStyle != Qt::ToolButtonTextOnly && option.icon.isNull()) {
        QPixmap blank(option.iconSize.isValid() ? option.iconSize : QSize(16, 16));
        blank.fill(Qt::transparent);
        option.icon = QIcon(blank);
    }
    {
        // The inner block ends this painter before the function returns, because the callers then
        // open a QPainter of their own on the same widget and Qt allows only one at a time.
        QStylePainter painter(widget);
        painter.drawComplexControl(QStyle::CC_ToolButton, option);
    }
    if (option.toolButtonStyle == Qt::ToolButtonTextOnly)
        return QRect();
    if (option.toolButtonStyle == Qt::ToolButtonIconOnly || option.text.isEmpty())
        return option.rect;
    // The picture's place is estimated from the frame width and the font, not asked of the style.
    // Under-icon text gives up one text line of height; beside-icon text leaves a strip 4 wider
    // than the icon. A 16 by 16 icon gives a 20 by 20 result, centred in that area.
    const int frame = widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, widget);
    const QRect content = option.rect.adjusted(frame, frame, -frame, -frame);
    QRect area;
    if (option.toolButtonStyle == Qt::ToolButtonTextUnderIcon)
        area = QRect(content.left(), content.top(), content.width(),
            std::max(0, content.height() - widget->fontMetrics().height()));
    else
        area = QRect(content.left(), content.top(), option.iconSize.width() + 4, content.height());
    QRect picture(QPoint(0, 0), option.iconSize);
    picture.moveCenter(area.center());
    return picture.adjusted(-2, -2, 2, 2);
}

} // namespace

// For a 20 by 20 button at the origin, the frame covers pixels 1 to 18 each way and the fill 3 to
// 17. A frame 2 thick takes up 17 and 18 on the right and bottom, so the fill runs one pixel
// beneath it there.
ColourToolbarGeometry colourToolbarGeometry(const QRect& button, bool lineNone)
{
    ColourToolbarGeometry g;
    g.frame = button.adjusted(1, 1, -1, -1);
    // Inset by 3, with the right and bottom edges one pixel further out.
    g.fill = button.adjusted(3, 3, -2, -2);
    g.shadow = g.frame.translated(2, 2);
    if (lineNone)
        g.shadow = g.shadow.adjusted(3, 3, -3, -3);
    return g;
}

// The shift down pushes the last row out of the button and the intersection cuts it off. In a 24
// by 24 button a small bar is first placed on rows 19 to 23, moves to 20 to 24 and ends as 20 to
// 23, so 4 rows show, or 9 for large images.
QRect simpleColourBar(const QRect& button, bool largeImages)
{
    const int height = largeImages ? 10 : 5;
    QRect bar(button.left() + 1, button.bottom() - height + 1, button.width() - 2, height);
    return bar.translated(0, 1).intersected(button);
}

// ---------------------------------------------------------------------------

CColourToolbarButton::CColourToolbarButton(QWidget* parent)
    : QToolButton(parent)
{
    setText(QStringLiteral("Fill Colour"));
    setToolTip(text());
    setObjectName(QStringLiteral("CColourToolbarButton"));
}

// Stores the values without asking for a repaint, unlike CSimpleColourButton::SetColour, so they
// appear at the next paint event.
void CColourToolbarButton::SetFill(bool none, int red, int green, int blue)
{
    fillNone_ = none;
    fill_ = byteColour(red, green, blue);
}

void CColourToolbarButton::SetLine(bool none, int red, int green, int blue)
{
    lineNone_ = none;
    line_ = byteColour(red, green, blue);
}

// Lets the style draw the button, then lays the colours over it from back to front: shadow, fill,
// line. The line must follow the fill, whose last column and row lie under the frame. An empty
// picture means a text-only button, which shows no colours.
void CColourToolbarButton::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    ++paintCount_;
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QRect picture = paintToolButtonBase(this, option);
    if (picture.isEmpty() || (fillNone_ && lineNone_))
        return;
    QPainter painter(this);
    const ColourToolbarGeometry g = colourToolbarGeometry(picture, lineNone_);
    if (highlighted(this))
        painter.fillRect(g.shadow, palette().color(QPalette::Dark));
    const QColor fill = isEnabled() ? fill_ : disabledGrey(this);
    const QColor line = isEnabled() ? line_ : disabledGrey(this);
    if (!fillNone_)
        painter.fillRect(g.fill, fill);
    if (!lineNone_)
        insideFrame(painter, g.frame, 2, line);
}

// ---------------------------------------------------------------------------

CSimpleColourButton::CSimpleColourButton(QWidget* parent)
    : QToolButton(parent)
{
    setObjectName(QStringLiteral("CSimpleColourButton"));
}

void CSimpleColourButton::SetColour(bool none, int red, int green, int blue)
{
    none_ = none;
    colour_ = byteColour(red, green, blue);
    update();
}

// Draws the bar over the button that the style has painted. The shadow is the bar moved by (2, 2)
// and clipped to the widget, and it goes first so that only its offset edge shows.
void CSimpleColourButton::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    const QRect picture = paintToolButtonBase(this, option);
    if (picture.isEmpty() || none_)
        return;
    QPainter painter(this);
    const QRect bar = simpleColourBar(picture, large_);
    if (highlighted(this))
        painter.fillRect(bar.translated(2, 2).intersected(rect()), palette().color(QPalette::Dark));
    painter.fillRect(bar, isEnabled() ? colour_ : disabledGrey(this));
}

// ---------------------------------------------------------------------------
// Gradient slider.

namespace {

// A channel value as a byte: truncated, low 8 bits; non-finite gives 0.
int channelByte(float v)
{
    if (!std::isfinite(v))
        return 0;
    // The remainder is taken while the value is still a double, because converting a float too
    // large for int is undefined. The mask then brings negatives into range: 255.9 gives 255, 256
    // gives 0 and -1 gives 255.
    return static_cast<int>(std::fmod(std::trunc(static_cast<double>(v)), 256.0)) & 0xFF;
}

} // namespace

CNiceSliderCtrl::CNiceSliderCtrl(QWidget* parent)
    : QSlider(Qt::Horizontal, parent)
{ }

// The gradient leaves half a thumb free at each end so that the thumb stays inside the channel's
// width at both limits. For a size of 200 by 24 the channel is 8 high on rows 8 to 15 and the
// gradient has 188 columns from x = 6. Value 50 of 0 to 100 gives offset 50 * 187 / 100 = 93, so
// the thumb is centred on 99 and its apex is at row 16.
ColourSliderGeometry colourSliderGeometry(const QSize& size, int minimum, int maximum, int value)
{
    ColourSliderGeometry g;
    const int w = size.width();
    const int h = size.height();
    const int channelHeight = std::max(4, h / 3);
    g.channel = QRect(1, (h - channelHeight) / 2, std::max(0, w - 2), channelHeight);
    g.firstColumn = g.channel.left() + g.half;
    g.columns = std::max(0, g.channel.width() - 2 * g.half);
    int offset = 0;
    // An empty range would divide by zero, and a single column leaves nothing to move along; both
    // keep the thumb at the first column.
    if (maximum > minimum && g.columns > 1) {
        const long long v = std::clamp(value, minimum, maximum) - minimum;
        offset = static_cast<int>(v * (g.columns - 1) / (static_cast<long long>(maximum) - minimum));
    }
    const int centre = g.firstColumn + offset;
    g.thumb = QRect(centre - g.half, 0, 2 * g.half, h);
    // Apex just under the channel; the base along the thumb's bottom.
    g.apex = QPoint(
        g.thumb.left() + g.thumb.width() / 2, g.thumb.top() + g.thumb.height() / 2 + channelHeight / 2);
    g.baseLeft = QPoint(g.thumb.left() + 1, g.thumb.bottom());
    g.baseRight = QPoint(g.thumb.left() + g.thumb.width() - 2, g.thumb.bottom());
    return g;
}

// The reverse of the offset in colourSliderGeometry; minimum is passed as the value because the
// columns do not depend on it. Points beyond either end give the nearest limit. Adding half the
// divisor rounds to the nearest value: with 188 columns over 0 to 100, x = 99 is offset 93, and
// (9300 + 93) / 187 gives 50.
int colourSliderValueAt(const QSize& size, int minimum, int maximum, int x)
{
    const ColourSliderGeometry g = colourSliderGeometry(size, minimum, maximum, minimum);
    if (maximum <= minimum || g.columns <= 1)
        return minimum;
    const long long offset = std::clamp(x - g.firstColumn, 0, g.columns - 1);
    return minimum
        + static_cast<int>(
            (offset * (static_cast<long long>(maximum) - minimum) + (g.columns - 1) / 2) / (g.columns - 1));
}

CColourSliderCtrl::CColourSliderCtrl(QWidget* parent)
    : CNiceSliderCtrl(parent)
{
    // The palette is read once here, so later palette changes do not reach these colours.
    face_ = palette().color(QPalette::Button);
    shadow_ = palette().color(QPalette::Dark);
    highlight_ = palette().color(QPalette::Light);
}

// Keeps the pointers themselves, so what they point to must outlive the slider or be replaced by
// another call. The double pointer lets the owner turn from one value to another without calling
// this again.
void CColourSliderCtrl::SetContext(const int* tabModel, int index, ColourSpec* const* current)
{
    tabModel_ = tabModel;
    index_ = index;
    current_ = current;
    update();
}

// Returns either one colour for each column or, when there is nothing to show, an empty vector,
// which paintEvent takes as the sign to draw a neutral channel.
std::vector<QColor> CColourSliderCtrl::gradient(int columns) const
{
    std::vector<QColor> colours;
    if (!current_ || !*current_ || !tabModel_ || columns <= 0)
        return colours;
    const int model = *tabModel_;
    // Drawn on a copy: painting never changes the value being edited.
    ColourSpec value = **current_;
    // An unset value has no components to hold, so zeros in the current model stand in for them.
    // The remembered hue is carried over because the HSB tracks below are drawn from it.
    if (!value.IsSet()) {
        const float memo = value.hueMemo;
        value = ColourSpec(model, ColourSet, 0, 0, 0, 0);
        value.hueMemo = memo;
    }
    // With no saturation, every hue gives the same grey and the hue track would be one flat
    // colour. These replacements give the track something to show.
    if (model == ColourHSB) {
        float hue = 0, saturation = 0, brightness = 0;
        value.GetAs(ColourHSB, nullptr, &hue, &saturation, &brightness);
        // The hue track at full saturation and middle brightness; a grey's
        // saturation track at half saturation; both at the hue last typed.
        if (index_ == 0)
            value.Set(ColourHSB, ColourSet, value.hueMemo, 100, 50);
        else if (index_ == 1 && saturation == 0)
            value.Set(ColourHSB, ColourSet, value.hueMemo, 50, brightness);
    }
    const int maximum = this->maximum();
    colours.reserve(static_cast<size_t>(columns));
    for (int i = 0; i < columns; i++) {
        float r = 0, g = 0, b = 0;
        // Columns are mapped from 0 to the maximum and the slider's minimum is not used, so the
        // range has to start at 0. The last column falls just short of the maximum: with 180
        // columns and a maximum of 100, column 179 shows 99.
        const int component = static_cast<int>(static_cast<long long>(i) * maximum / columns);
        value.RGBWithComponent(model, index_, component, &r, &g, &b);
        colours.emplace_back(channelByte(r), channelByte(g), channelByte(b));
    }
    return colours;
}

void CColourSliderCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), face_);
    const ColourSliderGeometry g = colourSliderGeometry(size(), minimum(), maximum(), value());
    const QRect painted(g.firstColumn, g.channel.top(), g.columns, g.channel.height());
    const std::vector<QColor> colours = gradient(g.columns);
    if (colours.empty()) {
        // No value to show: a neutral channel.
        painter.fillRect(painted, palette().color(QPalette::Mid));
    } else {
        // Indexing by column relies on gradient() returning exactly g.columns entries whenever it
        // returns any.
        for (int i = 0; i < g.columns; i++)
            painter.fillRect(QRect(g.firstColumn + i, g.channel.top(), 1, g.channel.height()), colours[i]);
    }
    // A sunken frame one pixel outside the gradient.
    const QRect frame = painted.adjusted(-1, -1, 1, 1);
    painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 1), shadow_);
    painter.fillRect(QRect(frame.left(), frame.top(), 1, frame.height()), shadow_);
    painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), highlight_);
    painter.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), highlight_);

    // The thumb: a triangle pointing at the channel; checked while focused.
    painter.setPen(QPen(thumbPen_, 1));
    if (hasFocus()) {
        // Opaque mode fills the gaps of the pattern with the face colour, so the gradient's frame
        // does not show through.
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.setBackground(face_);
        painter.setBrush(QBrush(shadow_, Qt::Dense4Pattern));
        // Rounding the origin down to a multiple of 8, the size of the pattern's tile, keeps the
        // checks still on the widget while the thumb slides over them: a thumb at 94 uses 88.
        painter.setBrushOrigin(g.thumb.left() - g.thumb.left() % 8, g.thumb.top() - g.thumb.top() % 8);
    } else {
        painter.setBrush(face_);
    }
    const QPoint triangle[3] = {g.apex, g.baseLeft, g.baseRight};
    painter.drawPolygon(triangle, 3);
}

// Jumps straight to the value under the pointer, in place of QSlider's own handling of the left
// button. The slider is marked as down before its position is set, so the change counts as part of
// a drag.
void CColourSliderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QSlider::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    setSliderDown(true);
    setSliderPosition(colourSliderValueAt(size(), minimum(), maximum(), event->position().toPoint().x()));
    event->accept();
}

void CColourSliderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    // A move event carries no button of its own, so the held buttons are tested instead.
    if (!(event->buttons() & Qt::LeftButton)) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    setSliderPosition(colourSliderValueAt(size(), minimum(), maximum(), event->position().toPoint().x()));
    event->accept();
}

// ---------------------------------------------------------------------------
// Fill-and-line preview.

QImage colourIcon(int id)
{
    static std::map<int, QImage> cache;
    auto it = cache.find(id);
    if (it == cache.end()) {
        const std::string path = platformProgramDataFolder() + "/icons/" + std::to_string(id) + ".png";
        it = cache.emplace(id, QImage(QString::fromStdString(path))).first;
    }
    return it->second;
}

// For a 56 by 56 item each square is 37 wide, the line's at (0, 0) and the fill's at (19, 19), so
// they overlap on pixels 19 to 36 in both directions.
FillOrLineSquares fillOrLineSquares(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    FillOrLineSquares s;
    s.line = QRect(0, 0, 2 * w / 3, 2 * h / 3);
    s.fill = QRect(w - 2 * w / 3, h - 2 * h / 3, 2 * w / 3, 2 * h / 3);
    return s;
}

void paintColourSwatch(
    QPainter& p, const QRect& rect, int state, const QColor& colour, bool hollow, const FillOrLineLook& look)
{
    // Edges as a dialog gives them: right and bottom one past the last pixel.
    const int l = rect.left(), t = rect.top();
    const int r = rect.left() + rect.width(), b = rect.top() + rect.height();
    const int w = rect.width(), h = rect.height();
    p.save();
    p.fillRect(QRect(l + 2, t + 2, r - l - 2, b - t - 2), state == ColourSet ? colour : QColor(Qt::white));
    if (hollow) {
        // The middle third is painted in the face colour, so the swatch reads as a ring. A
        // one-pixel pen reaches one pixel beyond the size given to drawRect, which the -1 makes up
        // for.
        const QRect middle(l + w / 3, t + h / 3, w / 3, h / 3);
        p.fillRect(middle, look.face);
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        p.drawRect(middle.adjusted(0, 0, -1, -1));
    }
    if (state == ColourNone) {
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor(128, 0, 0), 3, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPoint(r - 1, t + 1), QPoint(l + 2, b - 2));
    } else if (state == ColourUnset) {
        if (hollow) {
            // A ring has room for marks only in its corners, and one 25 wide or less gets none. A
            // solid swatch takes a single picture instead, small below 26 and otherwise placed so
            // that one of 32 by 32 would be centred.
            if (w > 25) {
                const QImage small = colourIcon(4006);
                for (QPoint at : {QPoint(l + 5, t + 5), QPoint(l + 5, b - 15), QPoint(r - 13, t + 5),
                         QPoint(r - 13, b - 15)})
                    p.drawImage(at, small);
            }
        } else if (w < 26) {
            p.drawImage(QPoint(l + 8, t + 5), colourIcon(4006));
        } else {
            p.drawImage(QPoint((l + r) / 2 - 16, (t + b) / 2 - 16), colourIcon(4005));
        }
    }
    // A sunken edge, then a black outline one pixel inside.
    p.fillRect(QRect(l, t, 1, b - t), look.shadow);
    p.fillRect(QRect(l, t, r - l, 1), look.shadow);
    p.fillRect(QRect(l + 1, b - 1, r - l - 1, 1), look.highlight);
    p.fillRect(QRect(r - 1, t, 1, b - t), look.highlight);
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    if (r - l > 3 && b - t > 3)
        p.drawRect(QRect(l + 1, t + 1, r - l - 3, b - t - 3));
    p.restore();
}

void paintFillOrLine(QImage& image, const FillOrLineLook& look, const QRect& swap)
{
    QPainter p(&image);
    p.fillRect(image.rect(), look.face);
    // A single swatch takes its state and colour from the line's side and ignores the fill's, so
    // the owner of such a button sets it through SetLine.
    if (look.single) {
        paintColourSwatch(p, image.rect(), look.lineState, look.line, false, look);
    } else {
        const FillOrLineSquares s = fillOrLineSquares(image.size());
        // The side being edited is drawn last, on top.
        if (look.lineCurrent) {
            paintColourSwatch(p, s.fill, look.fillState, look.fill, false, look);
            paintColourSwatch(p, s.line, look.lineState, look.line, true, look);
        } else {
            paintColourSwatch(p, s.line, look.lineState, look.line, true, look);
            paintColourSwatch(p, s.fill, look.fillState, look.fill, false, look);
        }
        const QImage icon = colourIcon(4009);
        if (!icon.isNull())
            p.drawImage(swap.topLeft(), icon);
    }
    if (look.focus) {
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(image.rect().adjusted(1, 1, -2, -2));
    }
}

CFillOrLine::CFillOrLine(QWidget* parent)
    : COddButton(parent)
{
    look_.face = palette().color(QPalette::Button);
    look_.shadow = palette().color(QPalette::Dark);
    look_.highlight = palette().color(QPalette::Light);
}

// Returning early when nothing changes avoids needless repaints, since the owner may send the same
// colour repeatedly.
void CFillOrLine::SetFill(int state, const QColor& colour)
{
    if (state == look_.fillState && colour == look_.fill)
        return;
    look_.fillState = state;
    look_.fill = colour;
    update();
}

void CFillOrLine::SetLine(int state, const QColor& colour)
{
    if (state == look_.lineState && colour == look_.line)
        return;
    look_.lineState = state;
    look_.line = colour;
    update();
}

void CFillOrLine::SetCurrent(int state, const QColor& colour)
{
    if (look_.lineCurrent)
        SetLine(state, colour);
    else
        SetFill(state, colour);
}

void CFillOrLine::SetLineCurrent(bool lineCurrent)
{
    look_.lineCurrent = lineCurrent;
    update();
}

// Exchanges the colours but leaves the side being edited as it is, so that side now shows what the
// other had. The owner must exchange its own values as well.
void CFillOrLine::Swap()
{
    std::swap(look_.fillState, look_.lineState);
    std::swap(look_.fill, look_.line);
    update();
}

void CFillOrLine::SetSingle(bool single)
{
    look_.single = single;
    update();
}

// The swap area is empty until the first DrawItem, and no point hits it before then.
bool CFillOrLine::HitSwap(const QPoint& screenPoint) const
{
    return swap_.contains(mapFromGlobal(screenPoint));
}

bool CFillOrLine::HitCurrent(const QPoint& screenPoint) const
{
    const FillOrLineSquares s = placed_ ? squares_ : fillOrLineSquares(size());
    return (look_.lineCurrent ? s.line : s.fill).contains(mapFromGlobal(screenPoint));
}

// Each square is tested whole, including the part where the two overlap, so a point there
// satisfies both this and HitCurrent.
bool CFillOrLine::HitOther(const QPoint& screenPoint) const
{
    const FillOrLineSquares s = placed_ ? squares_ : fillOrLineSquares(size());
    return (look_.lineCurrent ? s.fill : s.line).contains(mapFromGlobal(screenPoint));
}

// Paints the item off screen and copies it over in one step. The squares are kept for the hit
// tests, which use the widget's size until a first draw has placed them. The swap area is the top
// right 10 by 10, x from 46 in an item 56 wide, clear of both squares.
void CFillOrLine::DrawItem(QPainter& painter, const QRect& rect)
{
    QImage image(rect.size(), QImage::Format_RGB32);
    if (swap_.isEmpty())
        swap_ = QRect(rect.width() - 10, 0, 10, 10);
    squares_ = fillOrLineSquares(rect.size());
    placed_ = true;
    look_.focus = hasFocus();
    paintFillOrLine(image, look_, swap_);
    painter.drawImage(rect.topLeft(), image);
}
