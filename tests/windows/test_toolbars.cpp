// The tool-bar label's shortening and length, and the colour tool bar: its
// reset and the colour updates that follow the selection.
#include "windows/source/quarn/colourcontrols.h"
#include "windows/source/quarn/toolbars.h"

#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

int labelTenEach(const QString& text)
{
    return 10 * static_cast<int>(text.size());
}

} // namespace

TEST(ToolbarLabel, ShortenedToTheLongestPrefixThatFits)
{
    struct Case {
        QString text, shown;
    } cases[] = {
        {"Page 1 of 12", "Page 1 of 12"},
        {QString(18, 'a'), QString(18, 'a')}, // exactly 180
        {QString(19, 'a'), QString(15, 'a') + "..."}, // 150 + 30
        {QString(40, 'b') + "cd", QString(15, 'b') + "..."},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shortenToolbarLabel(c.text, 180, labelTenEach), c.shown) << c.text.toStdString();
    // Nothing fits: the dots alone.
    EXPECT_EQ(shortenToolbarLabel("abcdef", 20, labelTenEach), "...");
}

TEST(ToolbarLabel, TakesItsLengthOnTheBarWhateverTheText)
{
    QToolBar bar;
    auto* label = new CToolbarLabel(&bar);
    label->setText("Short");
    bar.addAction(label);
    auto* longLabel = new CToolbarLabel(&bar);
    longLabel->setText(QString(200, 'W'));
    bar.addAction(longLabel);
    bar.show();
    for (CToolbarLabel* l : {label, longLabel}) {
        QWidget* widget = bar.widgetForAction(l);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->width(), kToolbarLabelLength);
    }
    QFontMetrics metrics = bar.widgetForAction(label)->fontMetrics();
    EXPECT_EQ(label->shownText(metrics), "Short");
    QString shown = longLabel->shownText(metrics);
    EXPECT_TRUE(shown.endsWith("...")) << shown.toStdString();
    EXPECT_LE(metrics.horizontalAdvance(shown), kToolbarLabelLength);
    EXPECT_EQ(longLabel->naturalWidth(), metrics.horizontalAdvance(shown));
}

TEST(ToolbarLabel, ColourButtonFollowsTheSelection)
{
    QMainWindow window;
    auto* bar = new CTemToolBar("Format", &window);
    window.addToolBar(bar);
    bar->addAction("Bold")->setData(1200);
    QAction* colour = bar->addAction("Fill Colour");
    colour->setData(1273);
    bar->Reset();
    bar->Reset(); // a second reset keeps the one button
    auto buttons = bar->findChildren<CColourToolbarButton*>();
    ASSERT_EQ(buttons.size(), 1);
    CColourToolbarButton* button = buttons[0];
    EXPECT_EQ(button->text(), "Colour");
    EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_EQ(bar->actions().size(), 2);
    // A colour button on another tool bar follows too.
    auto* other = new CTransToolBar("Other", &window);
    window.addToolBar(other);
    auto* second = new CColourToolbarButton(other);
    other->addWidget(second)->setData(1273);
    window.show();
    // Shown on the screen first: under X11 a late expose would paint the
    // buttons again during the counts below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    // The first call goes on to the buttons without storing the colours.
    EXPECT_EQ(bar->UpdateColours(-1, 0, 0, 1, 0, 0), 2);
    EXPECT_TRUE(button->lineNone());
    EXPECT_FALSE(button->fillNone());
    EXPECT_EQ(button->fillColour(), QColor(255, 0, 0));
    EXPECT_EQ(second->fillColour(), QColor(255, 0, 0));
    EXPECT_EQ(bar->UpdateColours(-1, 0, 0, 1, 0, 0), 2);
    QTRY_VERIFY_WITH_TIMEOUT(button->paintCount() > 0, 10000);
    QCoreApplication::processEvents();
    int painted = button->paintCount();
    // The same colours again, or within 0.0005: nothing, no repaint.
    EXPECT_EQ(bar->UpdateColours(-1, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(bar->UpdateColours(-1, 0.0004f, 0, 0.9996f, 0, 0), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(button->paintCount(), painted);
    // New colours reach both buttons.
    EXPECT_EQ(bar->UpdateColours(0, 0, 1, -1, 0, 0), 2);
    EXPECT_FALSE(button->lineNone());
    EXPECT_EQ(button->lineColour(), QColor(0, 0, 255));
    EXPECT_TRUE(second->fillNone());
}
