/*
 * Provides small controls that show or pick colours, from painted button faces to a colour dialog
 * with extra fields. CColouredButton tracks its own press and hover flags and calls its owner on a
 * left-button release that follows a press. The list and combo share one delegate class, which
 * paints the items and scales their height by the zoom it is given. KelvoPicker's constructors
 * settle state_ first and then call build, which adds the extra controls; their signals feed
 * readControls, and GetColour writes the dialog's colour and state_ into the caller's value.
 */
#include "quarn/colourbuttons.h"

#include "quarn/widgetfields.h"
#include "utils/strres.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int colbtnRound(double v)
{
    return static_cast<int>(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

QString colbtnString(int id)
{
    return QString::fromStdString(loadStringResource(id));
}

} // namespace

QColor darkenedColour(const QColor& colour)
{
    // A channel of 221 gives 154.7, so 155; alpha is not carried over.
    return QColor(colbtnRound(colour.red() * 0.7), colbtnRound(colour.green() * 0.7),
        colbtnRound(colour.blue() * 0.7));
}

int zoomedItemHeight(int height, double zoom)
{
    // A zoom that is zero, negative, infinite or not a number counts as 1. A height of 17 at 1.5
    // gives 25.5, so 26.
    if (!std::isfinite(zoom) || zoom <= 0)
        zoom = 1.0;
    return colbtnRound(height * zoom);
}

// ---- CColourButton

CColourButton::CColourButton(QWidget* parent)
    : QPushButton(parent)
{
}

QImage CColourButton::makeFace(int width, int height, const QColor& colour, bool none)
{
    int w = std::max(0, width - 10);
    int h = std::max(0, height - 10);
    // A button 10 or less wide or high has no room for a face; the null image becomes an empty
    // icon in SetColour.
    if (w == 0 || h == 0)
        return QImage();
    QImage img(w, h, QImage::Format_RGB32);
    const QRgb grey = qRgb(192, 192, 192);
    const QRgb inner = none ? qRgb(255, 255, 255) : colour.rgb();
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        bool edge = y == 0 || y == h - 1;
        for (int x = 0; x < w; ++x)
            row[x] = (edge || x == 0 || x == w - 1) ? grey : inner;
    }
    if (none) {
        const QRgb darkRed = qRgb(128, 0, 0);
        for (int y = 1; y < h - 1; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            // The stripe is three pixels wide and moves one pixel left per row. For w = 20, row 1
            // covers x 17 to 19, the last over the grey frame, and row 2 covers 16 to 18. The
            // range test matters for faces taller than wide: with w = 5, row 4 would begin at -1.
            int d = w - y;
            for (int x = d - 2; x <= d; ++x)
                if (x >= 0 && x < w)
                    row[x] = darkRed;
        }
    }
    return img;
}

void CColourButton::SetColour(const QColor& colour, bool none)
{
    // The face is drawn for the button's present size, so after a resize it needs another call.
    face_ = makeFace(width(), height(), colour, none);
    setIcon(QIcon(QPixmap::fromImage(face_)));
    setIconSize(face_.size());
}

// ---- CColouredButton

CColouredButton::CColouredButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setMouseTracking(true);
}

void CColouredButton::SetBorderColour(const QColor& colour)
{
    border_ = colour;
    borderOn_ = true;
    update();
}

void CColouredButton::SetBackgroundColour(const QColor& colour)
{
    background_ = colour;
    update();
}

void CColouredButton::SetTextColour(const QColor& colour)
{
    text_ = colour;
    update();
}

QColor CColouredButton::fillColour() const
{
    return pressed_ ? darkenedColour(background_) : background_;
}

void CColouredButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        pressed_ = true;
        update();
    }
    QAbstractButton::mousePressEvent(event);
}

void CColouredButton::mouseReleaseEvent(QMouseEvent* event)
{
    bool wasPressed = pressed_;
    if (event->button() == Qt::LeftButton) {
        pressed_ = false;
        update();
    }
    QAbstractButton::mouseReleaseEvent(event);
    // Comes after the base class's handler, so any clicked signal has gone out before the owner's
    // action runs.
    if (wasPressed && event->button() == Qt::LeftButton && owner_)
        owner_->RunAction();
}

void CColouredButton::mouseMoveEvent(QMouseEvent* event)
{
    bool over = rect().contains(event->position().toPoint());
    if (over != hover_) {
        hover_ = over;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CColouredButton::leaveEvent(QEvent* event)
{
    if (hover_) {
        hover_ = false;
        update();
    }
    QAbstractButton::leaveEvent(event);
}

void CColouredButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QRect r = rect();
    QColor fill = fillColour();
    if (borderOn_) {
        QColor line = pressed_ ? darkenedColour(border_) : border_;
        int pw = static_cast<int>(borderWidth_);
        p.fillRect(r, fill);
        if (pw > 0) {
            QPen pen(line, pw);
            pen.setJoinStyle(Qt::MiterJoin);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The pen is centred on its path, so moving it in by half its width keeps the border
            // inside: 3 pixels give an inset of 1.5.
            p.drawRect(QRectF(r).adjusted(pw / 2.0, pw / 2.0, -pw / 2.0, -pw / 2.0));
        }
    } else {
        // A three-dimensional frame: light top-left, darker bottom-right.
        QColor dark = darkenedColour(border_);
        p.fillRect(r.adjusted(1, 1, -1, -1), fill);
        // Swapping the two colours while pressed makes the frame look sunken. The second pair of
        // lines overdraws the bottom-left and top-right corners.
        p.setPen(pressed_ ? dark : border_);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(pressed_ ? border_ : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
    }
    // At most 260 characters, then only the first line: "Send\nnow" shows "Send".
    QString caption = text().left(260);
    int nl = caption.indexOf(QLatin1Char('\n'));
    if (nl >= 0)
        caption.truncate(nl);
    p.setPen(text_);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, caption);
}

// ---- list and combo

CColourItemDelegate::CColourItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
    // The colours are taken from the palette once, here; later palette changes do not reach them,
    // but they are public and can be set through colours().
    QPalette pal;
    selectedBackground = pal.color(QPalette::Highlight);
    text = pal.color(QPalette::WindowText);
    selectedText = pal.color(QPalette::HighlightedText);
    background = pal.color(QPalette::Base);
}

void CColourItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
    const QModelIndex& index) const
{
    if (!index.isValid() || index.row() < 0)
        return;
    bool selected = option.state & QStyle::State_Selected;
    painter->save();
    painter->fillRect(option.rect, selected ? selectedBackground : background);
    painter->setPen(selected ? selectedText : text);
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        index.data(Qt::DisplayRole).toString());
    painter->restore();
}

QSize CColourItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize s = QStyledItemDelegate::sizeHint(option, index);
    // Only the height follows the zoom; the width stays that of the base class.
    s.setHeight(zoomedItemHeight(s.height(), zoom));
    return s;
}

CColourListBox::CColourListBox(QWidget* parent)
    : QListWidget(parent)
    , delegate_(new CColourItemDelegate(this))
{
    // The view does not take ownership of a delegate; being its parent is what frees it.
    setItemDelegate(delegate_);
    setUniformItemSizes(false);
}

void CColourListBox::SetZoom(double zoom)
{
    delegate_->zoom = zoom;
    // Item heights are kept by the layout, so it must run again to ask sizeHint with the new zoom.
    doItemsLayout();
}

CColourCombo::CColourCombo(QWidget* parent)
    : QComboBox(parent)
    , delegate_(new CColourItemDelegate(this))
{
    setItemDelegate(delegate_);
}

void CColourCombo::SetZoom(double zoom)
{
    delegate_->zoom = zoom;
}

// ---- KelvoPicker

KelvoPicker::KelvoPicker(bool fillMode, const ColourSpec& value, QWidget* parent)
    : QColorDialog(parent)
    , fillMode_(fillMode)
{
    float r = 0, g = 0, b = 0;
    value.GetAs(ColourRGB, nullptr, &r, &g, &b);
    // The cast cuts the fraction and the clamp bounds the result: 12.9 gives 12, 300 gives 255.
    auto channel = [](float v) { return std::clamp(static_cast<int>(v), 0, 255); };
    state_ = value.GetState();
    build(QColor(channel(r), channel(g), channel(b)));
}

KelvoPicker::KelvoPicker(const QColor& colour, QWidget* parent)
    : QColorDialog(parent)
    , fillMode_(false)
{
    state_ = ColourSet;
    build(colour);
}

void KelvoPicker::build(const QColor& colour)
{
    // The platform's own dialog has no layout that the extra row could join.
    setOption(QColorDialog::DontUseNativeDialog, true);
    // Set before currentColorChanged is connected below, so it does not count as a user's choice.
    setCurrentColor(colour);
    start_ = colour;
    lastNew_ = colour;
    setWindowTitle(colbtnString(fillMode_ ? 160 : 161));
    if (!noExtras_) {
        noColour_ = new QCheckBox(colbtnString(fillMode_ ? 158 : 159), this);
        noColour_->setObjectName(QStringLiteral("1234"));
        noColour_->setTristate(true);
        if (checkDisabled_) {
            noColour_->setCheckState(Qt::Unchecked);
            noColour_->setEnabled(false);
        } else if (state_ == ColourNone) {
            noColour_->setCheckState(Qt::Checked);
        } else if (state_ == ColourUnset) {
            // This third state stands for unset; readControls leaves state_ alone while it lasts.
            noColour_->setCheckState(Qt::PartiallyChecked);
        }
        auto* row = new QHBoxLayout;
        row->addWidget(noColour_);
        row->addStretch(1);
        if (!fillMode_) {
            widthLabel_ = new QLabel(colbtnString(157), this);
            widthEdit_ = new QLineEdit(this);
            widthEdit_->setObjectName(QStringLiteral("1313"));
            widthEdit_->setFixedWidth(60);
            widthSpin_ = new QSpinBox(this);
            widthSpin_->setObjectName(QStringLiteral("1235"));
            widthSpin_->setRange(0, 100);
            widthSpin_->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
            widthSpin_->setFixedWidth(20);
            unitLabel_ = new QLabel(QStringLiteral("pts"), this);
            row->addWidget(widthLabel_);
            row->addWidget(widthEdit_);
            row->addWidget(widthSpin_);
            row->addSpacing(8);
            row->addWidget(unitLabel_);
            // The up-down control steps the box in whole points.
            connect(widthSpin_, &QSpinBox::valueChanged, this,
                [this](int v) { widthEdit_->setText(QString::number(v) + QStringLiteral(".0")); });
            SetLineWidth(lineWidth_);
        }
        // Above the dialog's own buttons.
        if (auto* box = layout()) {
            // With two entries the row goes in at index 1, before the last; max covers an empty
            // layout.
            if (auto* vbox = qobject_cast<QBoxLayout*>(box))
                vbox->insertLayout(std::max(0, vbox->count() - 1), row);
            else
                box->addItem(row);
        }
        connect(noColour_, &QCheckBox::stateChanged, this, [this](int) { readControls(); });
    }
    connect(this, &QColorDialog::currentColorChanged, this, &KelvoPicker::colourChanged);
    // Typing in the width box triggers nothing itself, so acceptance is what picks up the last
    // text.
    connect(this, &QDialog::accepted, this, &KelvoPicker::readControls);
}

void KelvoPicker::SetLineWidth(float width)
{
    lineWidth_ = width;
    if (!widthEdit_)
        return;
    if (width >= 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", static_cast<double>(width));
        widthEdit_->setText(QString::fromLatin1(buf));
        // Unblocked, a width of 2.5 could move the spin box to 2, whose signal would rewrite the
        // edit box as "2.0".
        QSignalBlocker block(widthSpin_);
        // Capped before the cast, since a float too large for int has no defined conversion.
        widthSpin_->setValue(static_cast<int>(std::min(width, 100.0f)));
    } else {
        widthEdit_->clear();
    }
}

void KelvoPicker::colourChanged(const QColor& colour)
{
    // Choosing a colour undoes the choice of no colour.
    if (noColour_ && colour != start_ && colour != lastNew_)
        noColour_->setCheckState(Qt::Unchecked);
    // Remembered so that a repeat of the same colour does not clear the box again.
    lastNew_ = colour;
    readControls();
}

void KelvoPicker::readControls()
{
    if (widthEdit_ && !widthEdit_->text().isEmpty()) {
        bool ok = false;
        double v = widthEdit_->text().toDouble(&ok);
        if (ok && std::isfinite(v))
            lineWidth_ = static_cast<float>(v);
    }
    if (!noColour_)
        return;
    if (noColour_->checkState() == Qt::Unchecked)
        state_ = ColourSet;
    else if (noColour_->checkState() == Qt::Checked)
        state_ = ColourNone;
}

void KelvoPicker::GetColour(ColourSpec* value) const
{
    if (!value)
        return;
    QColor c = currentColor();
    // Set directly: the value takes the RGB model whatever its own was, and
    // keeps the channels even when the state says no colour.
    value->model = ColourRGB;
    value->state = state_;
    value->c0 = static_cast<float>(c.red());
    value->c1 = static_cast<float>(c.green());
    value->c2 = static_cast<float>(c.blue());
    // Clears any fourth channel left from the value's former model.
    value->c3 = 0;
}
