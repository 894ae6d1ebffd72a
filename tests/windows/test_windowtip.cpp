// The hover tip: its layout over a fixed-width measurer, and its timing on
// the offscreen platform.
#include "windows/source/quarn/windowtip.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// 10 pixels a character.
int tipTenEach(const QString& text)
{
    return 10 * static_cast<int>(text.size());
}

// Only the texts, as std::string, so they can be compared with the table in one step and are
// readable in a failure.
std::vector<std::string> tipLines(const WindowTipLayout& layout)
{
    std::vector<std::string> texts;
    for (const WindowTipLine& line : layout.lines)
        texts.push_back(line.text.toStdString());
    return texts;
}

} // namespace

TEST(WindowTip, LayoutTable)
{
    const QString word40(40, QLatin1Char('x')); // 400 pixels, no blank
    const QString words = QString(20, 'a') + " " + QString(9, 'b') + " " + QString(10, 'c'); // 410 pixels
    // With 10 pixels a character the widths can be counted. The inner tab becomes five blanks,
    // giving 15 characters or 150 pixels. "Hi" needs 20 and gets the least width of 50. The 410
    // pixels of words exceed the limit of 400 and break at the second blank, which is dropped: 30
    // characters or 300 pixels remain on the first line. The text after the last line break is
    // kept whole.
    struct Case {
        const char* name;
        QString text;
        std::vector<std::string> lines;
        int width; // before the widening
    } cases[] = {
        {"tab between label and value", "Size:\t12 pt", {"Size:     12 pt"}, 150},
        {"tab at the start stays", "\tA\tB", {"\tA\tB"}, 50},
        {"short text keeps the least width", "Hi", {"Hi"}, 50},
        {"400 px without a blank stays one line", word40 + "\nend", {word40.toStdString(), "end"}, 400},
        {"410 px with blanks breaks at the last fitting blank", words + "\nend",
            {std::string(20, 'a') + " " + std::string(9, 'b'), std::string(10, 'c'), "end"}, 300},
        {"the last piece is never broken", words, {words.toStdString()}, 410},
        {"empty lines", "\n\n", {"", "", ""}, 50},
        {"a blank first, then a long word", " " + word40 + "\n", {"", word40.toStdString(), ""}, 400},
    };
    for (const Case& c : cases) {
        WindowTipLayout layout = layoutWindowTip(c.text, 0, 0, tipTenEach);
        EXPECT_EQ(tipLines(layout), c.lines) << c.name;
        // The table holds the text's width; the layout adds 8.
        EXPECT_EQ(layout.width, c.width + 8) << c.name;
        ASSERT_FALSE(layout.lines.empty());
        EXPECT_EQ(layout.lines.front().y, 2) << c.name;
        // 2 above the first line and 15 for each line, so three lines give 47.
        EXPECT_EQ(layout.height, 2 + 15 * static_cast<int>(c.lines.size())) << c.name;
    }
}

TEST(WindowTip, PlacedBelowRightOfTheAnchor)
{
    // The tip lies 6 to the right of the anchor and 16 below it.
    WindowTipLayout layout = layoutWindowTip("Tip", 100, 40, tipTenEach);
    EXPECT_EQ(layout.left, 106);
    EXPECT_EQ(layout.top, 56);
}

TEST(WindowTip, AppearsAfterTheDelayAtANewPositionOnly)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    CWindowTip tip;
    ASSERT_TRUE(tip.Create(&parent));
    tip.ResetDelay();
    EXPECT_EQ(tip.delay(), 1000);
    EXPECT_FALSE(tip.isVisible());
    // Shortened from the 1000 that ResetDelay sets, so that the test need not wait for it.
    tip.setDelay(20);
    // At the construction's anchor (0, 0) nothing starts.
    tip.Show("Tip", 5, 0, 0);
    EXPECT_FALSE(tip.isTimerActive());
    tip.Show("Tip", 5, 100, 40);
    EXPECT_TRUE(tip.isTimerActive());
    // Waits with the event loop running, since the tip appears from its timer.
    QTRY_VERIFY_WITH_TIMEOUT(tip.isVisible(), 10000);
    EXPECT_EQ(tip.shownId(), 5);
    EXPECT_EQ(tip.geometry().left(), 106);
    EXPECT_EQ(tip.geometry().top(), 56);
    QImage shot = tip.grab().toImage();
    // The top row is the border; one row below it, in the middle, the background shows, clear of
    // the text that starts at 2.
    EXPECT_EQ(QColor(shot.pixel(shot.width() / 2, 1)), QColor(255, 255, 200));
    EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(Qt::black));
    tip.Hide();
    EXPECT_FALSE(tip.isVisible());
    // -1 stands for no tip shown.
    EXPECT_EQ(tip.shownId(), -1);
    // Asking again at the same place does not start the delay again.
    tip.Show("Tip", 5, 100, 40);
    // Hide keeps the last position, so the same anchor is not a new one.
    EXPECT_FALSE(tip.isTimerActive());
    // One pixel of difference is enough to start the delay.
    tip.Show("Tip", 5, 101, 40);
    EXPECT_TRUE(tip.isTimerActive());
    tip.Hide();
    // Hide also stops a tip that is still waiting to appear.
    EXPECT_FALSE(tip.isTimerActive());
}
