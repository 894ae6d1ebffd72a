// The colour button's face, the form-field push button's pressed look and
// action, the zoomed list items, and the simple colour dialog's "no colour"
// box and line width.
#include "windows/source/quarn/colourbuttons.h"
#include "windows/source/quarn/widgetfields.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

QRgb cbRgb(const QImage& image, int x, int y)
{
    // The mask drops the alpha byte, so colours can be compared as plain RRGGBB values.
    return image.pixel(x, y) & 0xFFFFFFu;
}

struct CountingButtonField : WidgetButtonField {
    int runs = 0;
    void RunAction() override { ++runs; }
};

} // namespace

TEST(ColourButton, FaceIsInsetWithGreyFrameAndNoneDiagonal)
{
    CColourButton button;
    button.resize(40, 20);
    button.SetColour(QColor(10, 200, 30), true);
    const QImage& face = button.face();
    // The face is ten pixels smaller than the button in both directions: 40 by 20 gives 30 by 10.
    ASSERT_EQ(face.size(), QSize(30, 10));
    EXPECT_FALSE(button.icon().isNull());
    const QRgb grey = 0xC0C0C0, red = 0x800000, white = 0xFFFFFF;
    for (int x = 0; x < 30; ++x) {
        EXPECT_EQ(cbRgb(face, x, 0), grey) << "top row x=" << x;
        EXPECT_EQ(cbRgb(face, x, 9), grey) << "bottom row x=" << x;
    }
    // Three dark red pixels per inner row, stepping left as the rows go down.
    for (int y = 1; y < 9; ++y) {
        // d is the rightmost red column. In row 1 it is 29, so columns 27 to 29 are red, and in
        // row 8 it is 22, so 20 to 22 are. Red is tested before grey, because in row 1 the
        // diagonal covers the frame's right column.
        int d = 30 - y;
        for (int x = 0; x < 30; ++x) {
            QRgb want = (x >= d - 2 && x <= d) ? red : (x == 0 || x == 29) ? grey : white;
            ASSERT_EQ(cbRgb(face, x, y), want) << "row " << y << " column " << x;
        }
    }
    button.SetColour(QColor(10, 200, 30), false);
    // Column 28 of row 1 was red in the "none" face and now shows the colour itself, and column 29
    // is frame again.
    EXPECT_EQ(cbRgb(button.face(), 28, 1), 0x0AC81Eu);
    EXPECT_EQ(cbRgb(button.face(), 29, 1), grey);
    // Too small for any face: no image, no crash.
    button.resize(8, 8);
    button.SetColour(Qt::red, true);
    EXPECT_TRUE(button.face().isNull());
}

TEST(ColourButton, PressedFormButtonDarkensAndReleaseRunsTheAction)
{
    // The expected values are 0.7 of each channel, rounded: 221 gives 154.7 and so 155, 228 gives
    // 159.6 and so 160, 255 gives 178.5 and so 179.
    EXPECT_EQ(darkenedColour(QColor(221, 228, 255)), QColor(155, 160, 179));
    for (bool border : { false, true }) {
        SCOPED_TRACE(border ? "border on" : "border off");
        CColouredButton button;
        CountingButtonField field;
        button.SetOwnerField(&field);
        button.resize(40, 20);
        if (border)
            button.SetBorderColour(QColor(0, 0, 255));
        EXPECT_EQ(cbRgb(button.grab().toImage(), 20, 10), 0xDDE4FFu);
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 10));
        EXPECT_TRUE(button.pressedLook());
        // 0x9BA0B3 is 155, 160, 179, the darkened form of the 0xDDE4FF seen before the press.
        EXPECT_EQ(cbRgb(button.grab().toImage(), 20, 10), 0x9BA0B3u);
        if (border) {
            // The border is darkened with the face: blue 255 becomes 179, which is 0xB3.
            EXPECT_EQ(cbRgb(button.grab().toImage(), 0, 10), 0x0000B3u);
        }
        // Pressing changes only the look. The action runs once, on release.
        EXPECT_EQ(field.runs, 0);
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(20, 10));
        EXPECT_FALSE(button.pressedLook());
        EXPECT_EQ(field.runs, 1);
    }
    // Without an owner a click does nothing more than repaint.
    CColouredButton lone;
    lone.resize(40, 20);
    QTest::mouseClick(&lone, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(lone.pressedLook());
}

TEST(ColourButton, FormListsScaleItemHeightWithZoom)
{
    // 15 times 1.5 is 22.5 and is rounded up to 23, while a zoom of 0 leaves the height as it is.
    EXPECT_EQ(zoomedItemHeight(15, 1.5), 23);
    EXPECT_EQ(zoomedItemHeight(15, 0), 15);
    CColourListBox list;
    list.addItems({ QStringLiteral("One"), QStringLiteral("Two") });
    // The unzoomed height depends on font and style, so it is measured first and the expected
    // height is computed from it.
    int base = list.sizeHintForRow(0);
    ASSERT_GT(base, 0);
    list.SetZoom(1.5);
    EXPECT_EQ(list.sizeHintForRow(0), zoomedItemHeight(base, 1.5));

    CColourCombo combo;
    combo.addItems({ QStringLiteral("One"), QStringLiteral("Two") });
    auto* view = qobject_cast<QListView*>(combo.view());
    ASSERT_NE(view, nullptr);
    int comboBase = view->sizeHintForRow(0);
    combo.SetZoom(1.5);
    EXPECT_EQ(view->sizeHintForRow(0), zoomedItemHeight(comboBase, 1.5));
}

TEST(KelvoPicker, NoColourBoxGivesStateNoneAndANewColourUnticksIt)
{
    // The fraction in 10.9 is lost on the way into the dialog's colour, which is why 10 is
    // expected both there and in the value read back.
    ColourSpec line(ColourRGB, ColourSet, 10.9f, 20, 30);
    KelvoPicker picker(false, line);
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Line Colour"));
    QCheckBox* box = picker.findChild<QCheckBox*>(QStringLiteral("1234"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("No Outline"));
    EXPECT_EQ(picker.currentColor(), QColor(10, 20, 30));

    box->setCheckState(Qt::Checked);
    picker.accept();
    // A CMYK value comes back as RGB, keeping the colour under "none".
    ColourSpec out(ColourCMYK, ColourSet, 1, 2, 3, 4);
    picker.GetColour(&out);
    EXPECT_EQ(out.GetState(), ColourNone);
    EXPECT_EQ(out.GetModel(), ColourRGB);
    EXPECT_FLOAT_EQ(out.c0, 10);
    EXPECT_FLOAT_EQ(out.c1, 20);
    EXPECT_FLOAT_EQ(out.c2, 30);

    // Picking a colour takes back "none": the box is unticked and the state is set again, without
    // another accept().
    picker.setCurrentColor(QColor(200, 0, 0));
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    picker.GetColour(&out);
    EXPECT_EQ(out.GetState(), ColourSet);

    // The third state keeps whatever state the value had.
    KelvoPicker unset(true, ColourSpec(ColourRGB, ColourUnset, 1, 2, 3));
    EXPECT_EQ(unset.windowTitle(), QStringLiteral("Fill Colour"));
    // An unset colour shows as the half-ticked box, and accepting it unchanged gives the same
    // state back.
    EXPECT_EQ(unset.noColourBox()->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(unset.widthEdit(), nullptr);
    unset.accept();
    EXPECT_EQ(unset.state(), ColourUnset);
}

TEST(KelvoPicker, LineWidthStartsUndefinedAndReadsTheBox)
{
    KelvoPicker picker(QColor(0, 0, 0));
    ASSERT_NE(picker.widthEdit(), nullptr);
    EXPECT_EQ(picker.widthEdit()->objectName(), QStringLiteral("1313"));
    // -1 means that no width is defined. The box is then empty, and accepting an empty box keeps
    // the -1.
    EXPECT_FLOAT_EQ(picker.lineWidth(), -1.0f);
    EXPECT_TRUE(picker.widthEdit()->text().isEmpty());
    picker.accept();
    EXPECT_FLOAT_EQ(picker.lineWidth(), -1.0f);

    KelvoPicker given(QColor(0, 0, 0));
    given.SetLineWidth(2.25f);
    // 2.25 lies exactly between two one-decimal values and is shown as the lower one.
    EXPECT_EQ(given.widthEdit()->text(), QStringLiteral("2.2"));
    given.widthEdit()->setText(QStringLiteral("4.5"));
    // The typed width is read from the box in accept(), so the text alone is not enough.
    given.accept();
    EXPECT_FLOAT_EQ(given.lineWidth(), 4.5f);
    // Text that is no number leaves the width as it was.
    given.widthEdit()->setText(QStringLiteral("wide"));
    given.accept();
    EXPECT_FLOAT_EQ(given.lineWidth(), 4.5f);
}
