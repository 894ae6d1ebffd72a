// The owner-drawn button: the flat look and its hover and pressed borders,
// the icon's place beside the caption, and the grey and darker copies.
#include "windows/source/quarn/buttonst.h"

#include <QEnterEvent>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

// A button of fixed size with a plain palette, so border pixels are known.
struct TestButton : CButtonST {
    TestButton()
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Button, QColor(200, 200, 200));
        pal.setColor(QPalette::Light, QColor(255, 255, 255));
        pal.setColor(QPalette::Midlight, QColor(230, 230, 230));
        pal.setColor(QPalette::Dark, QColor(128, 128, 128));
        pal.setColor(QPalette::Shadow, QColor(0, 0, 0));
        setPalette(pal);
        resize(60, 40);
        setFocusPolicy(Qt::NoFocus);
    }
    QImage shot() { return grab().toImage().convertToFormat(QImage::Format_RGB32); }
    void hover()
    {
        QEnterEvent in(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(this, &in);
    }
    void unhover()
    {
        QEvent out(QEvent::Leave);
        QApplication::sendEvent(this, &out);
    }
};

QRgb at(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xFFFFFFu;
}

TEST(ButtonST, FlatBorderAppearsOnHoverAndSinksWhenPressed)
{
    TestButton button;
    const QRgb face = 0xC8C8C8, light = 0xFFFFFF, dark = 0x808080;
    QImage img = button.shot();
    EXPECT_EQ(at(img, 0, 0), face);
    EXPECT_EQ(at(img, 59, 39), face);

    button.hover();
    EXPECT_TRUE(button.IsHovering());
    img = button.shot();
    EXPECT_EQ(at(img, 0, 5), light);
    EXPECT_EQ(at(img, 5, 0), light);
    EXPECT_EQ(at(img, 59, 5), dark);
    EXPECT_EQ(at(img, 5, 39), dark);

    button.setDown(true);
    img = button.shot();
    EXPECT_EQ(at(img, 0, 5), dark);
    EXPECT_EQ(at(img, 59, 5), light);
    button.setDown(false);

    button.unhover();
    EXPECT_FALSE(button.IsHovering());
    EXPECT_EQ(at(button.shot(), 0, 5), face);

    // Without border drawing the hover shows nothing either.
    button.DrawBorder(false);
    button.hover();
    EXPECT_EQ(at(button.shot(), 0, 5), face);
}

TEST(ButtonST, RaisedBorderOfTheNonFlatButton)
{
    TestButton button;
    button.SetFlat(false);
    const QImage img = button.shot();
    EXPECT_EQ(at(img, 0, 10), 0xFFFFFFu);  // highlight, left
    EXPECT_EQ(at(img, 1, 10), 0xE6E6E6u);  // light, one in
    EXPECT_EQ(at(img, 59, 10), 0x000000u); // dark shadow, right
    EXPECT_EQ(at(img, 58, 10), 0x808080u); // shadow, one in
    EXPECT_EQ(at(img, 10, 39), 0x000000u);
    EXPECT_EQ(at(img, 10, 38), 0x808080u);
}

TEST(ButtonST, IconSitsBesideTheCaptionAtTheMargin)
{
    TestButton button;
    button.resize(120, 40);
    button.setText(QStringLiteral("Keep"));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(QColor(255, 0, 0));
    ASSERT_EQ(button.SetIcon(icon), 0);
    EXPECT_EQ(button.GetIconSize(0), QSize(32, 32));
    const QImage img = button.shot();
    // First red column is 3 px from the left; the icon is centred vertically.
    int first = -1;
    for (int x = 0; x < img.width() && first < 0; ++x)
        if (at(img, x, 20) == 0xFF0000u)
            first = x;
    EXPECT_EQ(first, 3);
    EXPECT_EQ(at(img, 3, 4), 0xFF0000u);
    EXPECT_EQ(at(img, 3, 3), 0xC8C8C8u);

    QRect caption(0, 0, 120, 40);
    EXPECT_EQ(button.PlaceImage(caption, &caption, true, {32, 32}, true), QRect(4, 5, 32, 32));
    EXPECT_EQ(caption.left(), 35);
    QRect none(0, 0, 120, 40);
    EXPECT_EQ(button.PlaceImage(none, &none, false, {32, 32}, false), QRect(44, 4, 32, 32));
}

TEST(ButtonST, GreyAndDarkerCopiesKeepBlack)
{
    QImage icon(2, 1, QImage::Format_ARGB32);
    icon.setPixel(0, 0, qRgba(200, 100, 40, 255));
    icon.setPixel(1, 0, qRgba(0, 0, 0, 255));
    const QImage grey = CButtonST::greyCopy(icon);
    const int level = static_cast<int>(0.299 * 200 + 0.587 * 100 + 0.114 * 40);
    EXPECT_EQ(grey.pixel(0, 0), qRgba(level, level, level, 255));
    EXPECT_EQ(grey.pixel(1, 0), qRgba(0, 0, 0, 255));
    const QImage darker = CButtonST::darkerCopy(icon);
    EXPECT_EQ(darker.pixel(0, 0), qRgba(150, 75, 30, 255));
    EXPECT_EQ(darker.pixel(1, 0), qRgba(0, 0, 0, 255));

    // The grey copy is the normal look; the hover shows the original.
    TestButton button;
    QImage red(32, 32, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    button.SetIcon(red, CButtonST::kGreyIcon);
    const int redGrey = static_cast<int>(0.299 * 255);
    EXPECT_EQ(at(button.shot(), 30, 20), static_cast<QRgb>(redGrey * 0x010101));
    button.hover();
    EXPECT_EQ(at(button.shot(), 30, 20), 0xFF0000u);
}

TEST(ButtonST, CheckBoxModeTogglesAndStaysPressed)
{
    TestButton button;
    button.SetCheckBoxMode(true);
    button.click();
    EXPECT_EQ(button.GetCheck(), 1);
    EXPECT_EQ(at(button.shot(), 0, 5), 0x808080u); // sunken while checked
    button.SetCheck(0);
    EXPECT_EQ(button.GetCheck(), 0);
    button.SetCheck(2); // indeterminate counts as checked
    EXPECT_EQ(button.GetCheck(), 1);
}

} // namespace
