/*
 * Draws a tool bar's text label, puts the fill/line colour button in place and passes the
 * selection's colours on to it. CToolbarLabel makes a ToolbarLabelWidget for a bar; the widget
 * follows the action's changes, takes its shortened text and writes the measured size back into
 * it. Reset swaps the plain action of command 1273 for a CColourToolbarButton and gives the new
 * action the same number, by which UpdateColours later finds it. UpdateColours searches the whole
 * application, so the button need not be on the bar it is called for.
 */
#include "windows/source/quarn/toolbars.h"

#include "windows/source/quarn/colourcontrols.h"
#include "windows/source/utils/strres.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>
#include <set>

// Tries ever shorter prefixes, so the first that fits is the longest. With 10 pixels a character
// and a limit of 50, "abcdef" (60) fails, prefixes of 5, 4 and 3 with the dots take 80, 70 and 60,
// and "ab..." fits.
QString shortenToolbarLabel(const QString& text, int limit, const std::function<int(const QString&)>& textWidth)
{
    if (textWidth(text) <= limit)
        return text;
    const QString dots = QStringLiteral("...");
    for (qsizetype keep = text.size() - 1; keep > 0; keep--) {
        QString candidate = text.left(keep) + dots;
        if (textWidth(candidate) <= limit)
            return candidate;
    }
    return dots;
}

// The label's face: a sunken box like a combo box's, the text inside.
class ToolbarLabelWidget : public QWidget
{
public:
    ToolbarLabelWidget(CToolbarLabel* action, QWidget* parent)
        : QWidget(parent)
        , action_(action)
    {
        // Passing this as the context ends the connection with the widget, so a later change of
        // the action cannot call into a deleted one.
        connect(action, &QAction::changed, this, [this] {
            resize();
            update();
        });
        resize();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        bool disabled = !action_->isEnabled();
        // The box: level with the bar's first combo box when it has one
        // (centred when the combo box's middle lies outside the element),
        // else as tall as a combo box would be, centred.
        QRect inner = rect().adjusted(2, 0, -2, 0);
        QComboBox* combo = parentWidget() ? parentWidget()->findChild<QComboBox*>() : nullptr;
        // The combo box's geometry is in its parent's coordinates; mapFromParent brings it into
        // the label's own, which holds for a combo box placed directly on the same bar.
        QRect comboRect = combo ? QRect(mapFromParent(combo->geometry().topLeft()), combo->size()) : QRect();
        if (combo && rect().contains(QPoint(width() / 2, comboRect.center().y()))) {
            inner.setTop(comboRect.top());
            inner.setBottom(comboRect.bottom());
        } else {
            int boxHeight = std::min(inner.height(), combo ? combo->height() : comboHeight());
            // A label 30 high with a box of 22 starts the box at 4.
            inner.setTop((height() - boxHeight) / 2);
            inner.setHeight(boxHeight);
        }
        QStyleOptionFrame frame;
        frame.initFrom(this);
        frame.rect = inner;
        frame.lineWidth = 1;
        frame.state |= QStyle::State_Sunken;
        if (disabled)
            frame.state &= ~QStyle::State_Enabled;
        style()->drawPrimitive(QStyle::PE_FrameLineEdit, &frame, &painter, this);
        // Two pixels in on each side, so that filling the face leaves the frame just drawn intact.
        QRect face = inner.adjusted(2, 2, -2, -2);
        if (disabled) {
            painter.fillRect(face, palette().color(QPalette::Button));
            painter.setPen(palette().color(QPalette::Light));
            // A one-pixel outline reaches one pixel past its rectangle's width and height, hence
            // the smaller rectangle.
            painter.drawRect(face.adjusted(0, 0, -1, -1));
        } else {
            painter.fillRect(face, palette().color(QPalette::Base));
        }
        painter.setPen(palette().color(disabled ? QPalette::Disabled : QPalette::Active, QPalette::Text));
        QString text = action_->shownText(fontMetrics());
        painter.drawText(face.adjusted(2, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
    }

private:
    int comboHeight() const
    {
        // A font height of 16 gives 24; one of 10 gives the minimum of 20.
        return std::max(fontMetrics().height() + 8, 20);
    }

    // Hides QWidget::resize: it fixes the size from the bar's orientation and stores the
    // measurements in the action. It must not change the action's text, since it runs on the
    // action's changed signal.
    void resize()
    {
        QFontMetrics metrics = fontMetrics();
        QString text = action_->shownText(metrics);
        action_->m_naturalWidth = metrics.horizontalAdvance(text);
        action_->m_naturalHeight = metrics.height();
        auto* bar = qobject_cast<QToolBar*>(parentWidget());
        if (bar && bar->orientation() == Qt::Vertical) {
            setFixedSize(comboHeight(), kToolbarLabelLength);
        } else {
            setFixedSize(kToolbarLabelLength, comboHeight());
        }
    }

    CToolbarLabel* action_;
};

CToolbarLabel::CToolbarLabel(QObject* parent)
    : QWidgetAction(parent)
{
    // Any number but 1273 keeps Reset and UpdateColours from taking the label for the colour
    // command.
    setData(0);
}

QString CToolbarLabel::shownText(const QFontMetrics& metrics) const
{
    return shortenToolbarLabel(
        text(), kToolbarLabelLength, [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
}

QWidget* CToolbarLabel::createWidget(QWidget* parent)
{
    return new ToolbarLabelWidget(this, parent);
}

CTemToolBar::CTemToolBar(const QString& title, QWidget* parent)
    : QToolBar(title, parent)
{
}

void CTemToolBar::Reset()
{
    for (QAction* action : actions()) {
        if (action->data().toInt() != kColourCommand)
            continue;
        // A second Reset finds its own button here and stops, so buttons do not pile up.
        if (auto* existing = qobject_cast<QWidgetAction*>(action))
            if (qobject_cast<CColourToolbarButton*>(widgetForAction(existing)))
                return; // already the colour button
        auto* button = new CColourToolbarButton(this);
        button->setText(QString::fromStdString(loadStringResource(228)));
        button->setToolTip(action->toolTip());
        button->setStatusTip(action->statusTip());
        button->setIcon(action->icon());
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The original action still carries out the command, so it must outlive its removal from
        // the bar; removeAction only detaches it.
        connect(button, &QToolButton::clicked, action, &QAction::trigger);
        // Inserted before the old action is removed, so the button takes exactly its place.
        QAction* placed = insertWidget(action, button);
        placed->setData(kColourCommand);
        removeAction(action);
        return;
    }
}

namespace {

// The tolerance is well below one step of a 255-step channel (about 0.0039). A NaN compares as
// different.
bool sameColour(const float stored[3], float a, float b, float c)
{
    return std::fabs(stored[0] - a) < 0.0005f && std::fabs(stored[1] - b) < 0.0005f
        && std::fabs(stored[2] - c) < 0.0005f;
}

// Rounds to the nearest step: 0.5 gives 128, and the -1 that marks no colour is clamped to 0.
// Non-finite values are caught first, because a NaN would pass through the clamp and its cast to
// int is undefined.
int channel(float value)
{
    if (!std::isfinite(value))
        return 0;
    return static_cast<int>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
}

} // namespace

int CTemToolBar::UpdateColours(float line1, float line2, float line3, float fill1, float fill2, float fill3)
{
    // The stored colours begin as zeros, so the first call skips the comparison; otherwise black
    // line and black fill would count as already shown.
    if (m_firstUpdate) {
        m_firstUpdate = false;
    } else {
        if (sameColour(m_lastLine, line1, line2, line3) && sameColour(m_lastFill, fill1, fill2, fill3))
            return 0;
        m_lastLine[0] = line1, m_lastLine[1] = line2, m_lastLine[2] = line3;
        m_lastFill[0] = fill1, m_lastFill[1] = fill2, m_lastFill[2] = fill3;
    }
    bool lineNone = line1 == -1.0f;
    bool fillNone = fill1 == -1.0f;
    // A set, because a floating bar can turn up both as a top-level widget and as a child of its
    // main window; each bar is then updated and counted once.
    std::set<QToolBar*> bars;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* bar = qobject_cast<QToolBar*>(top))
            bars.insert(bar);
        for (QToolBar* bar : top->findChildren<QToolBar*>())
            bars.insert(bar);
    }
    int updated = 0;
    for (QToolBar* bar : bars) {
        bool touched = false;
        for (QAction* action : bar->actions()) {
            if (action->data().toInt() != kColourCommand)
                continue;
            auto* button = qobject_cast<CColourToolbarButton*>(bar->widgetForAction(action));
            if (!button)
                continue;
            button->SetLine(lineNone, channel(line1), channel(line2), channel(line3));
            button->SetFill(fillNone, channel(fill1), channel(fill2), channel(fill3));
            button->update();
            touched = true;
            updated++;
        }
        if (touched)
            bar->update();
    }
    return updated;
}

CTransToolBar::CTransToolBar(const QString& title, QWidget* parent)
    : QToolBar(title, parent)
{
}
