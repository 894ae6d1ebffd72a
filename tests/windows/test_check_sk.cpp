// The in-place form check box and radio button: the mark sizes, what is
// painted when unchecked, and the click rules seen by the owning field.
#include "windows/source/quarn/checksk.h"
#include "windows/source/quarn/widgetfields.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <gtest/gtest.h>

#include <string>

namespace {

// Both overrides append to the same string, so it holds the order of the calls as well as their
// number.
struct RecordingRadioField : WidgetRadioField {
    std::string calls;
    void OnValueChanged() override { calls += "changed;"; }
    void ClearGroup() override { calls += "clear;"; }
};

int checkskCount(const QImage& image, QRgb colour)
{
    int n = 0;
    // The mask drops the alpha byte, and each comparison adds 0 or 1 to the count.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += (image.pixel(x, y) & 0xFFFFFFu) == colour;
    return n;
}

} // namespace

TEST(CheckSK, MarkSizesAndUncheckedTickPaintsNoMark)
{
    EXPECT_EQ(CCheckSK::markSizeFor(20, 20, true), 14);
    EXPECT_EQ(CCheckSK::markSizeFor(20, 20, false), 11);
    // Even a tiny box gets a mark of at least one pixel here, not zero.
    EXPECT_EQ(CCheckSK::markSizeFor(2, 2, true), 1);

    CCheckSK box;
    box.resize(20, 20);
    box.SetMarkColour(QColor(200, 0, 0));
    box.SetTickMode(true);
    // grab() makes the box paint itself. markSize() is read after that, and an unchecked tick
    // leaves it at 0.
    QImage img = box.grab().toImage();
    EXPECT_EQ(box.markSize(), 0);
    EXPECT_EQ(checkskCount(img, 0xC80000), 0);
    // 400 is 20 times 20: every pixel has the background colour, so no border is painted either.
    EXPECT_EQ(checkskCount(img, 0xDDE4FF), 400);

    // Indeterminate counts as checked.
    box.SetCheck(CCheckSK::Indeterminate);
    EXPECT_EQ(box.GetCheck(), 1);
    img = box.grab().toImage();
    EXPECT_EQ(box.markSize(), 14);
    int marked = checkskCount(img, 0xC80000);
    // The tick has to be visible, yet fill less than its 14 by 14 square of 196 pixels.
    EXPECT_GT(marked, 30);
    EXPECT_LT(marked, 14 * 14);

    CCheckSK dot;
    dot.resize(20, 20);
    dot.SetCheck(CCheckSK::Checked);
    // The picture is not used. The grab is there for the painting, after which markSize() is read.
    dot.grab();
    EXPECT_EQ(dot.markSize(), 11);
}

TEST(CheckSK, ClickRulesTellTheOwnerInOrder)
{
    struct Case {
        const char* name;
        bool tick;
        int start;
        int end;
        const char* calls;
    };
    // A tick toggles, while a radio button stays on when clicked again. The group is cleared only
    // when a radio button goes from off to on, and before the change is reported.
    const Case cases[] = {
        { "tick unchecked", true, 0, 1, "changed;" },
        { "tick checked", true, 1, 0, "changed;" },
        { "radio checked", false, 1, 1, "changed;" },
        { "radio unchecked", false, 0, 1, "clear;changed;" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRadioField field;
        CCheckSK box;
        box.resize(20, 20);
        box.SetOwnerField(&field);
        box.SetTickMode(c.tick);
        // The owner is already set here, so the exact match of the calls below also shows that
        // SetCheck() tells it nothing.
        box.SetCheck(c.start);
        box.click();
        EXPECT_EQ(box.GetCheck(), c.end);
        EXPECT_EQ(field.calls, c.calls);
    }
    // No owner: the state still follows the rule.
    CCheckSK lone;
    lone.OnClicked();
    EXPECT_EQ(lone.GetCheck(), 1);
}

TEST(CheckSK, HoverPaintsTheButtonFaceAndAttachKeepsAlignment)
{
    CCheckSK box;
    box.resize(20, 20);
    QPalette pal = box.palette();
    pal.setColor(QPalette::Button, QColor(10, 20, 30));
    box.setPalette(pal);
    QEnterEvent in(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The enter and leave events are sent by hand, so the result does not depend on where the real
    // pointer is.
    QApplication::sendEvent(&box, &in);
    EXPECT_TRUE(box.hovering());
    // The button colour 10, 20, 30 is 0x0A141E in hexadecimal.
    EXPECT_EQ(box.grab().toImage().pixel(10, 3) & 0xFFFFFFu, 0x0A141Eu);
    QEvent out(QEvent::Leave);
    QApplication::sendEvent(&box, &out);
    EXPECT_FALSE(box.hovering());
    EXPECT_EQ(box.grab().toImage().pixel(10, 3) & 0xFFFFFFu, 0xDDE4FFu);

    // The result differs from the argument in one bit, 0x8: the last digit goes from 3 to B and
    // the rest is kept.
    EXPECT_EQ(box.Attach(0x50010303), 0x5001030B);
}
