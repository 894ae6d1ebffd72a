// The colour picker driven through its controls' object names: tabs that
// convert the value they show, typed values checked against the slider's
// range, Shift-linked sliders, OK's refusal of two missing colours, what it
// keeps in the profile, and the line-width variant.
#include "windows/source/quarn/colourpicker.h"

#include "ipd/include/ipcolour.h"
#include "ipd/include/ipcolourarray.h"
#include "platform/qt/msgbox.h"
#include "platform/qt/profile.h"
#include "tests/common/files.h"
#include "tests/common/scoped_env.h"
#include "windows/source/quarn/colourcontrols.h"
#include "windows/source/quarn/exlistctrl.h"
#include "windows/source/quarn/numspinctrl.h"
#include "windows/source/quarn/oddbuttons.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each picker gets pointers to line_ and fill_ and writes into them while it is open, so the tests
// read results straight from these members, often without accepting the dialog.
class ColourPicker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The configuration folder is changed before the profile is reset, so settings kept by a
        // test go to its own folder and not to the user's.
        env_.set("XDG_CONFIG_HOME", config_.path());
        profileReset();
        // Messages are recorded and answered with IDOK at once. The presenter captures the
        // fixture, so TearDown() has to remove it.
        msgBoxSetPresenter([this](const MsgBoxRecord& box) {
            boxes_.push_back(box.text);
            return IDOK;
        });
    }
    void TearDown() override
    {
        msgBoxSetPresenter(nullptr);
        profileReset();
    }
    // A picker without swatches, started.
    std::unique_ptr<CColourPicker> picker(bool startWithLine = false, bool swatches = false)
    {
        auto dialog = std::make_unique<CColourPicker>(
            nullptr, nullptr, &line_, &fill_, false, startWithLine, false, swatches);
        // The tests never run the dialog's own event loop, so the start-up step is called by hand.
        dialog->OnInitDialog();
        return dialog;
    }
    template <class T> static T* child(QWidget* dialog, const char* id)
    {
        T* found = dialog->findChild<T*>(id);
        // ASSERT_NE needs a function that returns void, so a missing control is reported with
        // EXPECT_NE and null goes back to the caller.
        EXPECT_NE(found, nullptr) << "no control " << id;
        return found;
    }
    // Moves a slider as a drag would, with or without Shift.
    static void drag(CColourPicker& dialog, int index, int position, bool shift)
    {
        {
            // The blocker holds back the slider's own signals, so the handler runs once, from the
            // call below, with the Shift state the test chose. The inner block ends before that
            // call, so the signals work again while the handler runs.
            const QSignalBlocker blocker(dialog.slider(index));
            dialog.slider(index)->setValue(position);
        }
        dialog.OnSliderMoved(index, shift);
    }

    quarntest::TempDir config_;
    // Members are destroyed in reverse order, so this one goes before config_, whose path it was
    // given.
    quarntest::ScopedEnv env_;
    std::vector<std::string> boxes_;
    ColourSpec fill_ {ColourRGB, ColourSet, 255, 0, 0};
    ColourSpec line_ {ColourRGB, ColourSet, 0, 0, 255};
};

TEST(ColourPickerText, NumbersDropATrailingPointZero)
{
    // Values are written with one decimal and a final ".0" is dropped: 0.04 becomes 0.0 and then
    // "0", 99.96 becomes "100". -0.01 must lose its minus sign as well, and the tie 100.25 goes
    // down to "100.2".
    const std::pair<double, const char*> cases[]
        = {{50.0, "50"}, {12.5, "12.5"}, {0.04, "0"}, {99.96, "100"}, {-0.01, "0"}, {100.25, "100.2"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(colourPickerNumber(value), text) << value;
}

TEST_F(ColourPicker, TabsShowTheValueInTheirModel)
{
    // 25 % grey ink is 191.25 in each channel.
    fill_ = ColourSpec(ColourGrey, ColourSet, 25);
    auto dialog = picker();
    EXPECT_EQ(dialog->tabModel(), ColourGrey);
    EXPECT_EQ(child<QLabel>(dialog.get(), "1440")->text(), "Grey");
    EXPECT_TRUE(child<QLabel>(dialog.get(), "1441")->isHidden());

    // Showing a tab already changes the caller's colour: the value is converted to that tab's
    // model and stored, with no typing and no OK.
    child<CTabCtrlEx>(dialog.get(), "4685")->setCurrentIndex(CColourPicker::TabRGB);
    EXPECT_EQ(fill_.GetModel(), ColourRGB) << "the RGB tab stores the grey as RGB";
    EXPECT_NEAR(fill_.c0, 191.25, 0.01);
    EXPECT_NEAR(fill_.c2, 191.25, 0.01);
    // The stored value keeps its fraction, the box shows one decimal of it, and the preview uses
    // the whole number 191.
    EXPECT_EQ(child<QLineEdit>(dialog.get(), "1302")->text(), "191.2");
    EXPECT_EQ(child<QLabel>(dialog.get(), "1442")->text(), "B");
    EXPECT_EQ(dialog->slider(0)->maximum(), 255);
    EXPECT_EQ(dialog->preview()->fillColour(), QColor(191, 191, 191));

    child<CTabCtrlEx>(dialog.get(), "4685")->setCurrentIndex(CColourPicker::TabHSB);
    EXPECT_EQ(dialog->unit(0)->text(), QString::fromUtf8("\xC2\xB0"));
    // Hue is an angle, so its slider goes to 360. HSB has three components, which leaves the
    // fourth slider hidden.
    EXPECT_EQ(dialog->slider(0)->maximum(), 360);
    EXPECT_FALSE(dialog->slider(2)->isHidden());
    EXPECT_TRUE(dialog->slider(3)->isHidden());

    // Lab shows on the RGB tab, at start and for the other side.
    fill_ = ColourSpec(ColourLab, ColourSet, 50, 0, 0);
    line_ = ColourSpec(ColourLab, ColourSet, 80, 10, 10);
    // Both colours are Lab, so the same answer is expected whichever side the picker starts with.
    for (bool startWithLine : {false, true}) {
        auto lab = picker(startWithLine);
        EXPECT_EQ(lab->tabModel(), ColourRGB) << "start with line " << startWithLine;
        EXPECT_EQ(lab->tabs()->currentIndex(), CColourPicker::TabRGB);
    }
}

TEST_F(ColourPicker, TypedValuesOutsideTheRangeAreRefused)
{
    auto dialog = picker();
    child<CTabCtrlEx>(dialog.get(), "4685")->setCurrentIndex(CColourPicker::TabRGB);
    QLineEdit* red = child<QLineEdit>(dialog.get(), "1302");
    red->clear();
    // The keys arrive one at a time, so 1, 10 and 100 are each checked, and each is in range.
    // Emptying the box before that gives no message either.
    QTest::keyClicks(red, "100");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(dialog->slider(0)->value(), 100);
    EXPECT_FLOAT_EQ(fill_.c0, 100);

    red->selectAll();
    QTest::keyClicks(red, "300");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0], "Please enter a value between 0 and 255");
    EXPECT_EQ(red->text(), QString::number(dialog->slider(0)->value())) << "back to the slider";
    // The first two keys of "300" are accepted as 3 and 30, and only the third is refused. The
    // slider therefore stands at 30 and not at the earlier 100, and the box goes back to 30 with
    // one message.
    EXPECT_EQ(dialog->slider(0)->value(), 30);
}

TEST_F(ColourPicker, ShiftLinksTheSlidersInProportion)
{
    struct Case {
        const char* name;
        int cyanFrom, cyanTo;
        int cyan, magenta;
    };
    // Magenta starts at 30 in each case. Cyan from 20 to 40 doubles it to 60, and cyan from 20 to
    // 0 takes it to 0. From 0 there is no ratio to form, so the new position 10 is added and gives
    // 40.
    const Case cases[] = {
        {"in proportion", 20, 40, 40, 60},
        {"from zero the position adds", 0, 10, 10, 40},
        {"back to zero", 20, 0, 0, 0},
    };
    for (const Case& c : cases) {
        fill_ = ColourSpec(ColourCMYK, ColourSet, static_cast<float>(c.cyanFrom), 30, 0, 0);
        auto dialog = picker();
        ASSERT_EQ(dialog->tabModel(), ColourCMYK);
        // The first move with Shift stays at the starting position. It only fixes the positions
        // that the next move is measured against.
        drag(*dialog, 0, c.cyanFrom, true);
        drag(*dialog, 0, c.cyanTo, true);
        EXPECT_EQ(dialog->slider(0)->value(), c.cyan) << c.name;
        EXPECT_EQ(dialog->slider(1)->value(), c.magenta) << c.name;
        EXPECT_EQ(dialog->edit(1)->text(), QString::number(c.magenta)) << c.name;
        EXPECT_FLOAT_EQ(fill_.c1, static_cast<float>(c.magenta)) << c.name;
    }

    // Without Shift, or after a release, only the moved slider changes.
    fill_ = ColourSpec(ColourCMYK, ColourSet, 20, 30, 0, 0);
    auto dialog = picker();
    drag(*dialog, 0, 20, true);
    // The release forgets the starting positions. The move to 40 then counts as a first one and
    // leaves magenta at 30; without the release it would double it.
    dialog->OnSliderReleased();
    drag(*dialog, 0, 40, true);
    EXPECT_EQ(dialog->slider(1)->value(), 30);
    drag(*dialog, 0, 50, false);
    EXPECT_EQ(dialog->slider(1)->value(), 30);
}

TEST_F(ColourPicker, OkNeedsAColourAndKeepsTheSwatchesTabInTheProfile)
{
    fill_ = ColourSpec(ColourGrey, ColourNone);
    line_ = ColourSpec(ColourGrey, ColourNone);
    {
        auto dialog = picker();
        // The dialog is shown so that isVisible() below can tell a refused OK from one that closed
        // it.
        dialog->show();
        dialog->Accept();
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0], "You must have a stroke colour or a fill colour");
        EXPECT_TRUE(dialog->isVisible()) << "stays open";
    }

    line_ = ColourSpec(ColourRGB, ColourSet, 0, 0, 255);
    fill_ = ColourSpec(ColourRGB, ColourSet, 255, 0, 0);
    {
        auto dialog = picker(false, true);
        dialog->show();
        // Choosing this tab is what the profile entry checked further down records.
        child<CTabCtrlEx>(dialog.get(), "4685")->setCurrentIndex(CColourPicker::TabSwatches);
        EXPECT_TRUE(dialog->swatchMode());
        EXPECT_FALSE(dialog->swatchList()->isHidden());
        child<CFillOrLine>(dialog.get(), "1457")->click(); // No Colour on the fill
        EXPECT_EQ(fill_.GetState(), ColourNone);
        dialog->Accept();
        // The fill has no colour now but the line still has one, and one is enough: OK adds no
        // message and the dialog is accepted.
        EXPECT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    // The profile is read after the block, when the dialog has been destroyed. The default of 0
    // differs from the expected 1, so a missing entry fails the test.
    EXPECT_EQ(profileGetInt("ColourPickerDialog", "Swatches Open", 0), 1);
    EXPECT_FALSE(profileGetString("Window Positions", "ColourPickerDialog", "").empty());

    // The next picker opens on the Swatches tab.
    auto again = picker(false, true);
    EXPECT_EQ(again->tabs()->currentIndex(), CColourPicker::TabSwatches);
}

TEST_F(ColourPicker, PreviewSwitchesSidesAndSwatchesMarkTheirSide)
{
    line_ = ColourSpec(ColourGrey, ColourSet, 40);
    auto dialog = picker(false, true);
    // The clicks below are placed from the preview's own width and height, so the dialog gets its
    // proper size first.
    dialog->resize(dialog->sizeHint());
    dialog->show();
    ASSERT_FALSE(dialog->lineCurrent());
    CFillOrLine* preview = child<CFillOrLine>(dialog.get(), "1110");
    // Near the lower right corner the click hits the fill, which is current already. Near the
    // upper left corner it hits the line and switches to it.
    dialog->OnPreviewClicked(preview->mapToGlobal(QPoint(preview->width() - 3, preview->height() - 3)));
    EXPECT_FALSE(dialog->lineCurrent()) << "a click on the current side changes nothing";
    dialog->OnPreviewClicked(preview->mapToGlobal(QPoint(3, 3)));
    EXPECT_TRUE(dialog->lineCurrent());
    EXPECT_EQ(dialog->tabModel(), ColourGrey) << "the tabs follow the line's model";
    EXPECT_EQ(dialog->edit(0)->text(), "40");

    IPColour green {};
    green.family = IP_COLOUR_DEVICE_RGB;
    green.count = 3;
    // Components run from 0 to 1, so this is full green, which the preview later shows as 0, 255,
    // 0.
    green.components[1] = 1;
    IPColourEntry catalogue[] = {{&green, 1, 1}};
    dialog->SetCatalogue(catalogue, 1);
    dialog->tabs()->setCurrentIndex(CColourPicker::TabSwatches);
    ASSERT_EQ(dialog->swatchList()->topLevelItemCount(), 1);
    // Selecting a swatch applies to the current side, here the line: it takes the colour and keeps
    // the index 0, while the fill stays unmarked.
    dialog->swatchList()->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(dialog->lineFromSwatch());
    EXPECT_EQ(dialog->lineSwatch(), 0);
    EXPECT_FALSE(dialog->fillFromSwatch());
    EXPECT_EQ(preview->lineColour(), QColor(0, 255, 0));
    dialog->tabs()->setCurrentIndex(CColourPicker::TabRGB);
    // The mark says that the colour is still the swatch's own, so changing one component has to
    // remove it.
    drag(*dialog, 0, 10, false);
    EXPECT_FALSE(dialog->lineFromSwatch()) << "a slider move clears the mark";
}

TEST_F(ColourPicker, ResetAndCancelLeaveTheCallersValues)
{
    auto dialog = picker();
    child<CFillOrLine>(dialog.get(), "1249")->click(); // Black
    EXPECT_EQ(fill_.GetModel(), ColourRGB);
    EXPECT_FLOAT_EQ(fill_.c0, 0);
    dialog->reject();
    // The picker writes into the caller's colours directly and reject() does not undo that. The
    // Reset button does, and brings back the red 255 that the fill had at the start.
    EXPECT_FLOAT_EQ(fill_.c0, 0) << "Cancel keeps the change";
    child<QPushButton>(dialog.get(), "4687")->click();
    EXPECT_FLOAT_EQ(fill_.c0, 255) << "Reset restores";
}

TEST_F(ColourPicker, LineWidthBoxTakesNumbersOnly)
{
    CColourPickerLineWidth dialog(nullptr, &line_, &fill_, false, false);
    // The width is set before OnInitDialog(), which is expected to fill the box with it.
    dialog.setLineWidth(2.5f);
    dialog.OnInitDialog();
    QLineEdit* width = child<QLineEdit>(&dialog, "1313");
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(width->text(), "2.5");
    EXPECT_EQ(child<QLabel>(&dialog, "4703")->text(), "None / None");
    EXPECT_TRUE(child<QPushButton>(&dialog, "1266")->isHidden());

    // setText() signals the change, so the width is taken over at once and no OK is needed.
    width->setText("4");
    EXPECT_FLOAT_EQ(dialog.lineWidth(), 4.0f);
    EXPECT_TRUE(boxes_.empty());
    width->setText("4 pt");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].rfind("Please insert a numeric character in the 'line width' text box", 0), 0u);
    // The refused text is cleared, not put back. The empty box brings no second message and is not
    // read as 0, so the width stays at the last good number, 4.
    EXPECT_EQ(width->text(), "");
    EXPECT_FLOAT_EQ(dialog.lineWidth(), 4.0f);

    // This button does two things: it sets the flag for changing all and closes the dialog as
    // accepted.
    child<QPushButton>(&dialog, "4724")->click();
    EXPECT_TRUE(dialog.changeAll());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
