// The page view's banded scroll bars paint what the stock scroll bar paints,
// in every state a user can put it in.
#include "tests/windows/image_compare.h"
#include "windows/source/solo/viewscrollbar.h"

#include <QApplication>
#include <QBackingStore>
#include <QHoverEvent>
#include <QImage>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

// The pointer over the bar at a place, as the window system reports it.
void sendHover(QScrollBar* bar, QPoint at)
{
    // The event is sent straight to the bar, past the code in Qt that tracks the pointer, so the
    // attribute is set by hand. Style options take their mouse-over state from it.
    bar->setAttribute(Qt::WA_UnderMouse);
    // The old position lies outside the bar, as if the pointer had just come in.
    QHoverEvent move(QEvent::HoverMove, at, at, QPoint(-1, -1));
    QApplication::sendEvent(bar, &move);
}

// Delivers the event at once, without the event queue. The buttons argument is the state after the
// event: a release of the only held button passes none, and a move passes the held button there
// but none as its own.
void sendMouse(
    QScrollBar* bar, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QPointF global = bar->mapToGlobal(QPointF(at));
    QMouseEvent event(type, QPointF(at), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
}

// The centre of a part of the scroll bar as the style lays it out.
QPoint partCentre(QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    // The cast is unchecked, so the bar has to be a ViewScrollBar. The actions below therefore
    // look up places on the banded bar and use them for both; this works because the two share
    // size, range and page step.
    static_cast<ViewScrollBar*>(bar)->paintOption(&option);
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar).center();
}

struct ScrollBarCase {
    const char* name;
    Qt::Orientation orientation;
    // A width or height of 0 stands for the size hint, so a case fixes only the length of the bar.
    QSize size;
    int maximum;
    int value;
    // What the user does to both bars; given the banded one to find places.
    std::function<void(QScrollBar* banded, QScrollBar* bar)> act;
};

TEST(ViewScrollBar, PaintsWhatTheStockScrollBarPaintsInEveryState)
{
    auto hoverSlider = [](QScrollBar* banded, QScrollBar* bar) {
        sendHover(bar, partCentre(banded, QStyle::SC_ScrollBarSlider));
    };
    auto hoverArrow = [](QScrollBar* banded, QScrollBar* bar) {
        sendHover(bar, partCentre(banded, QStyle::SC_ScrollBarSubLine));
    };
    // The pointer is brought over the slider first, as it would be before a real press.
    auto pressSlider = [](QScrollBar* banded, QScrollBar* bar) {
        QPoint at = partCentre(banded, QStyle::SC_ScrollBarSlider);
        sendHover(bar, at);
        sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    };
    auto pressArrow = [](QScrollBar* banded, QScrollBar* bar) {
        QPoint at = partCentre(banded, QStyle::SC_ScrollBarAddLine);
        sendHover(bar, at);
        sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    };
    // The left button stays down during the move, so the bar still has a pressed arrow while the
    // pointer is elsewhere.
    auto pressArrowAndLeave = [](QScrollBar* banded, QScrollBar* bar) {
        QPoint at = partCentre(banded, QStyle::SC_ScrollBarSubLine);
        QPoint away = partCentre(banded, QStyle::SC_ScrollBarGroove);
        sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseMove, away, Qt::NoButton, Qt::LeftButton);
    };
    auto pressAndRelease = [](QScrollBar* banded, QScrollBar* bar) {
        QPoint at = partCentre(banded, QStyle::SC_ScrollBarSlider);
        sendMouse(bar, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        sendMouse(bar, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    };
    auto disable = [](QScrollBar*, QScrollBar* bar) { bar->setEnabled(false); };
    // The page step is 700 in all of them. An empty action leaves the bar as it was set up.
    const ScrollBarCase cases[] = {
        {"tall, at the top", Qt::Vertical, QSize(0, 700), 8000, 0, {}},
        {"tall, in the middle", Qt::Vertical, QSize(0, 700), 8000, 4321, {}},
        {"tall, at the end", Qt::Vertical, QSize(0, 700), 8000, 8000, {}},
        {"one band high", Qt::Vertical, QSize(0, 60), 100, 50, {}},
        {"a band and a row", Qt::Vertical, QSize(0, 65), 100, 50, {}},
        {"no range", Qt::Vertical, QSize(0, 500), 0, 0, {}},
        {"wide", Qt::Horizontal, QSize(900, 0), 3000, 1200, {}},
        {"slider hovered", Qt::Vertical, QSize(0, 700), 8000, 2000, hoverSlider},
        {"arrow hovered", Qt::Vertical, QSize(0, 700), 8000, 2000, hoverArrow},
        {"slider pressed", Qt::Vertical, QSize(0, 700), 8000, 2000, pressSlider},
        {"arrow pressed", Qt::Vertical, QSize(0, 700), 8000, 2000, pressArrow},
        {"arrow pressed, pointer left it", Qt::Vertical, QSize(0, 700), 8000, 2000, pressArrowAndLeave},
        {"slider released", Qt::Vertical, QSize(0, 700), 8000, 2000, pressAndRelease},
        {"wide, slider pressed", Qt::Horizontal, QSize(900, 0), 3000, 1200, pressSlider},
        {"disabled", Qt::Vertical, QSize(0, 700), 8000, 2000, disable},
    };
    for (const ScrollBarCase& c : cases) {
        SCOPED_TRACE(c.name);
        ViewScrollBar banded(c.orientation);
        QScrollBar stock(c.orientation);
        // The banded bar comes first, so it already has its size, range and value when an action
        // looks for places on it, also for its own turn.
        for (QScrollBar* bar : {static_cast<QScrollBar*>(&banded), &stock}) {
            QSize hint = bar->sizeHint();
            bar->resize(c.size.width() ? c.size.width() : hint.width(),
                c.size.height() ? c.size.height() : hint.height());
            bar->setRange(0, c.maximum);
            bar->setPageStep(700);
            bar->setValue(c.value);
            // Set on both alike, so that the comparison does not depend on whether the style
            // switches it on.
            bar->setAttribute(Qt::WA_Hover);
            if (c.act)
                c.act(&banded, bar);
        }
        // A press on an arrow can step the value. If the two bars had moved differently, comparing
        // the pictures would say nothing about the painting, so the test stops here.
        ASSERT_EQ(banded.value(), stock.value());
        // grab renders a widget without showing it, so neither bar needs a window on the screen.
        EXPECT_EQ(differingPixels(banded.grab().toImage(), stock.grab().toImage()), 0);
    }
}

// The paints a widget receives.
class PaintRegions : public QObject
{
public:
    // The union of the regions, so an area painted twice is held once.
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        // Lets the event go on to the bar; returning true would swallow the paint and leave old
        // pixels in the window.
        return false;
    }
};

TEST(ViewScrollBar, ANewValueRepaintsTheSliderOnlyAndShowsWhatTheStockBarPaints)
{
    ViewScrollBar banded(Qt::Vertical);
    QScrollBar stock(Qt::Vertical);
    for (QScrollBar* bar : {static_cast<QScrollBar*>(&banded), &stock}) {
        bar->resize(bar->sizeHint().width(), 700);
        bar->setRange(0, 8000);
        bar->setPageStep(700);
    }
    // Away from the pointer's place, which would hover an arrow.
    banded.move(300, 200);
    banded.show();
    // Shown on the screen (under X11 the server's expose comes later): the
    // first new value paints.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&banded));
    // Finishes the paints still waiting from showing the window, so that the first step counts
    // only its own.
    QApplication::processEvents();
    struct Step {
        int value;
        bool whole; // at or from an end, the arrows may change
    };
    // The first step leaves 0, the bar's starting value, and 7990 leaves the maximum of 8000, so
    // both count as whole although neither is an end itself.
    const Step steps[] = {{100, true}, {2000, false}, {2050, false}, {4000, false}, {8000, true},
        {7990, true}, {3000, false}, {0, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.value);
        PaintRegions regions;
        // Watches just this step. The filter is taken off before regions goes out of scope.
        banded.installEventFilter(&regions);
        banded.setValue(step.value);
        // A new value only asks for a repaint; the paint itself arrives with the events.
        QApplication::processEvents();
        banded.removeEventFilter(&regions);
        stock.setValue(step.value);
        // Adds up the heights of the region's rectangles, which do not overlap. For the bar of 700
        // rows a whole repaint has to give 700, and a slider move fewer than 350.
        int rows = 0;
        for (const QRect& r : regions.painted)
            rows += r.height();
        if (step.whole)
            EXPECT_EQ(rows, banded.height());
        else
            EXPECT_LT(rows, banded.height() / 2);
        // The window's own pixels can be read only where the platform paints into a QImage;
        // elsewhere the cast gives null and the test stops.
        auto* held = dynamic_cast<QImage*>(banded.backingStore()->paintDevice());
        ASSERT_NE(held, nullptr);
        // Copies in device pixels, since the held image may be larger than the bar. The picture is
        // built up over all steps: a row that should have been repainted but was not still shows
        // its old content and counts as a difference, which a fresh grab would hide.
        QImage shown = held->copy(QRect(QPoint(0, 0), banded.size() * held->devicePixelRatio()));
        EXPECT_EQ(differingPixels(shown, stock.grab().toImage()), 0);
    }
}

} // namespace
