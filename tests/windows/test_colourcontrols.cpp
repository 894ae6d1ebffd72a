// The colour controls drawn offscreen: pixels of the preview, the slider's
// gradient, the origin picker and the tool-bar colour button, probed at the
// points their geometry gives.
#include "quarn/colourcontrols.h"
#include "quarn/colourspec.h"
#include "quarn/oddbuttons.h"

#include <QDialog>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QColor pixel(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y);
}

} // namespace

// Each case makes one side None and probes that side's square. In the fill square (30,50) lies on
// the rising diagonal (x + y = 80), while (50,50) lies on the falling one and must stay white, so
// one diagonal is drawn and not an X. (20,20) is also the fill square's corner; dark red there
// means the line square lies over it.
TEST(FillOrLine, NoneSidesAreCrossedInDarkRed)
{
    struct Case {
        const char* name;
        int fillState, lineState;
        QPoint onLine, offLine;
    };
    // A 60 x 60 preview: line square (0,0)-(40,40), fill square (20,20)-(60,60).
    const Case cases[] = {
        {"None fill", ColourNone, ColourSet, QPoint(30, 50), QPoint(50, 50)},
        {"None line", ColourSet, ColourNone, QPoint(20, 20), QPoint(30, 5)},
    };
    for (const Case& c : cases) {
        FillOrLineLook look;
        look.fillState = c.fillState;
        look.lineState = c.lineState;
        look.fill = QColor(0, 200, 0);
        look.line = QColor(0, 0, 200);
        // A new QImage has undefined pixels, so the white expected below has to come from the
        // painting itself.
        QImage image(60, 60, QImage::Format_RGB32);
        // The rectangle covers x 50-59 and y 0-9, a corner that neither square reaches, so nothing
        // drawn there can disturb the probes.
        paintFillOrLine(image, look, QRect(50, 0, 10, 10));
        EXPECT_EQ(pixel(image, c.onLine.x(), c.onLine.y()), QColor(128, 0, 0)) << c.name;
        EXPECT_EQ(pixel(image, c.offLine.x(), c.offLine.y()), QColor(Qt::white)) << c.name;
    }
}

TEST(FillOrLine, UnsetShowsQuestionMarkSetShowsColour)
{
    const QImage icon = colourIcon(4005);
    ASSERT_FALSE(icon.isNull()) << "resources/icons/4005.png";
    FillOrLineLook look;
    look.lineCurrent = false; // the fill on top
    look.fillState = ColourUnset;
    QImage image(60, 60, QImage::Format_RGB32);
    paintFillOrLine(image, look, QRect(50, 0, 10, 10));
    // The large icon centred in the fill square (20,20)-(60,60).
    const QPoint origin(40 - 16, 40 - 16);
    // The origin above is (24,24): the square's centre 40 less half of a 32-pixel icon. Compared
    // pixels are counted here.
    int ink = 0;
    for (int y = 0; y < icon.height(); y++)
        for (int x = 0; x < icon.width(); x++) {
            // A partly transparent pixel blends with what lies beneath, so its result depends on
            // the background; fully opaque ones must arrive unchanged.
            const QColor want = icon.pixelColor(x, y);
            if (want.alpha() != 255)
                continue;
            ++ink;
            ASSERT_EQ(pixel(image, origin.x() + x, origin.y() + y), want.toRgb()) << x << "," << y;
        }
    // Without this an icon with no opaque pixels would pass with nothing compared.
    EXPECT_GT(ink, 20);

    look.fillState = ColourSet;
    look.fill = QColor(10, 200, 30);
    // Painted over the same image, so the question mark must be gone from the square's centre.
    paintFillOrLine(image, look, QRect(50, 0, 10, 10));
    EXPECT_EQ(pixel(image, 40, 40), look.fill);
}

TEST(FillOrLine, SquaresAndHitTests)
{
    CFillOrLine button;
    button.resize(60, 60);
    (void)button.grab();
    // The hit tests take global positions, so widget points are mapped first.
    const auto at = [&button](int x, int y) { return button.mapToGlobal(QPoint(x, y)); };
    // The line is current at first: its square is top left.
    EXPECT_TRUE(button.HitCurrent(at(5, 5)));
    EXPECT_TRUE(button.HitOther(at(55, 55)));
    EXPECT_TRUE(button.HitSwap(at(55, 5)));
    // With the fill current, the same bottom right point that answered as the other square now
    // answers as the current one.
    button.SetLineCurrent(false);
    EXPECT_TRUE(button.HitCurrent(at(55, 55)));
    button.Swap();
    // The test sets no colours, so these values are the button's starting red fill and blue line,
    // exchanged.
    EXPECT_EQ(button.fillColour(), QColor(0, 0, 255));
    EXPECT_EQ(button.lineColour(), QColor(255, 0, 0));
}

TEST(ColourSlider, GreyHueTrackRunsTheFullHueRange)
{
    CColourSliderCtrl slider;
    slider.setRange(0, 360);
    slider.resize(200, 24);
    int tab = ColourHSB;
    ColourSpec grey(ColourGrey, ColourSet, 50);
    ColourSpec* current = &grey;
    // The slider keeps the addresses, not the values: clearing current further down changes the
    // next painting without another SetContext. The variables must therefore live through both
    // grabs.
    slider.SetContext(&tab, 0, &current);
    // Computed from the slider's own size, range and value, so the probes follow the painted
    // channel.
    const ColourSliderGeometry g = colourSliderGeometry(slider.size(), 0, 360, slider.value());
    const int y = g.channel.top() + g.channel.height() / 2;
    QImage image = slider.grab().toImage();
    const QColor first = image.pixelColor(g.firstColumn, y);
    const QColor middle = image.pixelColor(g.firstColumn + g.columns / 2, y);
    const QColor last = image.pixelColor(g.firstColumn + g.columns - 1, y);
    // Fully saturated colours from a grey value show that the track takes its hue from the
    // position alone: 0 is red and halfway, 180, is cyan.
    EXPECT_EQ(first, QColor(255, 0, 0));
    EXPECT_EQ(middle, QColor(0, 255, 255));
    EXPECT_EQ(last.red(), 255);
    EXPECT_EQ(last.green(), 0);
    // The last column may stop a little short of 360: at 358 degrees blue would be about 8 (255 *
    // 2 / 60).
    EXPECT_LT(last.blue(), 16);
    // Painting leaves the value as it was.
    EXPECT_EQ(grey.GetModel(), ColourGrey);
    EXPECT_EQ(grey.c0, 50);

    // No value: one neutral colour along the channel.
    current = nullptr;
    image = slider.grab().toImage();
    // The middle is compared as well as the end, because a hue track is red at both ends.
    EXPECT_EQ(image.pixelColor(g.firstColumn, y), image.pixelColor(g.firstColumn + g.columns / 2, y));
    EXPECT_EQ(image.pixelColor(g.firstColumn, y), image.pixelColor(g.firstColumn + g.columns - 1, y));
}

TEST(OriginButton, SquaresPixelsAndHits)
{
    const auto squares = originSquares(QRect(0, 0, 40, 40));
    // A QRect made from two points includes both, so each square is 9 pixels wide and the last one
    // ends on pixel 39, the edge of the 40-pixel button.
    EXPECT_EQ(squares[4], QRect(QPoint(16, 16), QPoint(24, 24)));
    EXPECT_EQ(squares[8], QRect(QPoint(31, 31), QPoint(39, 39)));

    COriginButton button;
    button.resize(40, 40);
    const QImage image = button.grab().toImage();
    // The centre is selected: filled black; the others white in a black frame.
    EXPECT_EQ(image.pixelColor(16, 16), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(24, 24), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(35, 35), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(31, 31), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(39, 39), QColor(Qt::black));
    // The line between the top squares, 4 pixels down.
    EXPECT_EQ(image.pixelColor(12, 4), QColor(Qt::black));
    EXPECT_NE(image.pixelColor(12, 2), QColor(Qt::black));

    // HitTest selects as well as answers. A point in the gap gives 0 and leaves the selection
    // alone; answers count from 1, so squares[8] is 9.
    EXPECT_EQ(button.HitTest(button.mapToGlobal(QPoint(12, 2))), 0);
    EXPECT_EQ(button.selected(), 5);
    EXPECT_EQ(button.HitTest(button.mapToGlobal(QPoint(35, 35))), 9);
    EXPECT_EQ(button.selected(), 9);
}

TEST(OriginButton, DefaultOddButtonIsPressedByEnter)
{
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* button = new COddButton(&dialog);
    button->Attach(1); // a default push button
    EXPECT_TRUE(button->dialogCode() & COddButton::DlgcDefPushButton);
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    dialog.show();
    edit->setFocus();
    // The key goes to the line edit, not the button: QDialog clicks its default button when a
    // child leaves Return unhandled.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks.count(), 1);
}

TEST(ColourSlider, ToolbarButtonsDrawTheirColours)
{
    CColourToolbarButton button;
    button.resize(24, 24);
    button.SetFill(false, 0x1FF, 0, 0); // only the low 8 bits count
    EXPECT_EQ(button.fillColour(), QColor(255, 0, 0));
    QImage image = button.grab().toImage();
    EXPECT_EQ(image.pixelColor(12, 12), QColor(255, 0, 0));
    // The first argument turns the colour off, so the same red must no longer appear at the
    // centre.
    button.SetFill(true, 255, 0, 0);
    image = button.grab().toImage();
    EXPECT_NE(image.pixelColor(12, 12), QColor(255, 0, 0));

    // Beside its text the colours take the picture's place, clear of the text.
    button.SetFill(false, 255, 0, 0);
    button.setText("Colour");
    button.setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button.resize(button.sizeHint());
    image = button.grab().toImage();
    const int middle = image.height() / 2;
    // The picture starts 2 pixels in. With a 16-pixel icon the probe is at x = 10 and the scan for
    // stray red starts at 24, past the picture's end.
    EXPECT_EQ(image.pixelColor(2 + button.iconSize().width() / 2, middle), QColor(255, 0, 0));
    for (int x = button.iconSize().width() + 8; x < image.width(); x++)
        ASSERT_NE(image.pixelColor(x, middle), QColor(255, 0, 0)) << x;

    CSimpleColourButton simple;
    simple.resize(24, 24);
    simple.SetColour(false, 0, 0, 255);
    const QRect bar = simpleColourBar(simple.rect(), false);
    image = simple.grab().toImage();
    EXPECT_EQ(image.pixelColor(bar.center()), QColor(0, 0, 255));
    // Near the top the button keeps its own look, so the bar does not fill it.
    EXPECT_NE(image.pixelColor(12, 4), QColor(0, 0, 255));
}

TEST(OriginButton, TabsAndRadioOddButtons)
{
    // The selected tab's text is blue, the others dark grey.
    CTabCtrlEx tabs;
    tabs.addTab("Selected tab");
    tabs.addTab("Other tab");
    tabs.resize(tabs.sizeHint());
    const QImage image = tabs.grab().toImage();
    // Looks for one exact match, because smoothed glyph edges blend with the background and few
    // pixels carry the pure text colour.
    const auto hasColour = [&image](const QRect& r, const QColor& colour) {
        for (int y = r.top(); y <= r.bottom(); y++)
            for (int x = r.left(); x <= r.right(); x++)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    EXPECT_TRUE(hasColour(tabs.tabRect(0), QColor(0, 0, 255)));
    EXPECT_FALSE(hasColour(tabs.tabRect(1), QColor(0, 0, 255)));
    EXPECT_TRUE(hasColour(tabs.tabRect(1), QColor(50, 50, 50)));

    // Radio odd buttons move with the arrow keys, checking as they go.
    QDialog dialog;
    auto* first = new COddButton(&dialog);
    auto* second = new COddButton(&dialog);
    first->Attach(9);
    second->Attach(9);
    // Both buttons would otherwise sit at the dialog's origin, with neither below the other for
    // Down to reach.
    second->move(0, 40);
    EXPECT_TRUE(first->dialogCode() & COddButton::DlgcRadioButton);
    first->setChecked(true);
    dialog.show();
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Down);
    // The dialog's focusWidget is asked because hasFocus would also need the window to be active,
    // which an offscreen run may not give.
    EXPECT_EQ(dialog.focusWidget(), second);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
}
