// The numeric spin control: formatting, the integer position, stepping and
// wrapping, and reading the box back under the C and a German locale.
#include "windows/source/quarn/numspinctrl.h"

#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

// Builds spin controls and checks the text made from a value, the integer position, key and step
// handling, and the value parsed back from the line edit. Text and position go through the
// control's own conversions, so most cases set the range or format first and the value after. The
// last test switches the process-wide numeric locale and has to put it back for the tests that
// follow.
TEST(NumSpin, FormatsValues)
{
    struct { int decimals; int unit; double value; const char* text; } cases[] = {
        {2, 0, 1.5, "1.5"},
        {2, 0, 2.0, "2"},
        {2, 0, 1.5e-12, "1.5e-12"},
        {-1, 0, 0.25, "0.25"},
        {0, 0, 100, "100"},
        {-1, 1, 50, "50%"},
        {1, 2, 90, "90\u00B0"},
    };
    for (const auto& c : cases)
    {
        CNumSpinCtrl spin;
        spin.SetDecimalPlaces(c.decimals);
        spin.SetUnitSign(c.unit);
        EXPECT_EQ(spin.ValueToText(c.value), QString::fromUtf8(c.text))
            << "decimals " << c.decimals << " value " << c.value;
    }
    // An accepted format string replaces decimals and unit sign together: percent is set, yet the
    // text is "1.500 pt". A refused one falls back to both, giving "1.50%".
    CNumSpinCtrl spin;
    spin.SetDecimalPlaces(2);
    spin.SetTrimTrailingZeros(false);
    EXPECT_EQ(spin.ValueToText(1.5), "1.50");
    spin.SetUnitSign(CNumSpinCtrl::kUnitPercent);
    spin.SetFormatString("%.3f pt");
    EXPECT_EQ(spin.ValueToText(1.5), "1.500 pt");
    // A format that would read a missing argument is not used.
    for (const char* bad : {"%s", "%f %f", "%d", "no conversion"})
    {
        spin.SetFormatString(bad);
        EXPECT_EQ(spin.ValueToText(1.5), "1.50%") << bad;
    }
}

TEST(NumSpin, RangePositionAndStepping)
{
    CNumSpinCtrl spin;
    spin.SetRangeAndStep(0, 100, 0.5);
    // (100 - 0) / 0.5 gives 200 steps, so 25 lies at 50.
    EXPECT_EQ(spin.IntegerRange(), 200);
    spin.SetPos(25);
    EXPECT_EQ(spin.IntegerPos(), 50);
    spin.SetRangeAndStep(0, 1e9, 1);
    EXPECT_EQ(spin.IntegerRange(), CNumSpinCtrl::kMaxIntRange);

    EXPECT_EQ(spin.PositionFor(std::nan("")), 0);
    EXPECT_EQ(spin.PositionFor(1e300), CNumSpinCtrl::kMaxIntRange);

    // A step of 0 keeps the range and position.
    spin.SetRangeAndStep(0, 100, 0.5);
    spin.SetPos(25);
    spin.SetRangeAndStep(0, 10, 0);
    EXPECT_EQ(spin.IntegerRange(), 200);
    EXPECT_EQ(spin.IntegerPos(), 50);

    struct { bool wrap; double start; int key; const char* text; } cases[] = {
        {false, 10, Qt::Key_Up, "10"},
        {true, 10, Qt::Key_Up, "0"},
        {false, 0, Qt::Key_Down, "0"},
        {true, 0, Qt::Key_Down, "10"},
        {false, 4, Qt::Key_Up, "5"},
    };
    for (const auto& c : cases)
    {
        CNumSpinCtrl s;
        s.SetRangeAndStep(0, 10, 1);
        s.setWrapping(c.wrap);
        s.SetPos(c.start);
        QTest::keyClick(&s, Qt::Key(c.key));
        EXPECT_EQ(s.Buddy()->text(), c.text) << "wrap " << c.wrap << " from " << c.start;
    }
    // Rounding error does not count as passing the bound.
    CNumSpinCtrl s;
    // In doubles 0.2 + 0.1 comes out slightly above 0.3, so a strict comparison with the upper
    // bound would refuse this step.
    s.SetRangeAndStep(0, 0.3, 0.1);
    s.SetPos(0.2);
    s.stepBy(1);
    EXPECT_EQ(s.Buddy()->text(), "0.3");
}

TEST(NumSpin, ReadsTheBox)
{
    // A percent or degree sign after the number is accepted, but other trailing text makes the
    // whole entry 0, not 12.
    struct { const char* text; double value; } cases[] = {
        {"12 pt", 0.0}, {"12.5%", 12.5}, {"", 0.0}, {"  7.25", 7.25}, {"-3", -3.0}, {"90\u00B0", 90.0}};
    CNumSpinCtrl spin;
    for (const auto& c : cases)
    {
        spin.Buddy()->setText(QString::fromUtf8(c.text));
        EXPECT_DOUBLE_EQ(spin.GetPos(), c.value) << '"' << c.text << '"';
    }
}

TEST(NumSpin, GermanLocaleShowsAndReadsTheSameValue)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    {
        CNumSpinCtrl spin;
        spin.SetDecimalPlaces(2);
        spin.SetPos(1.5);
        EXPECT_EQ(spin.Buddy()->text(), "1,5");
        EXPECT_DOUBLE_EQ(spin.GetPos(), 1.5);
        spin.SetPos(2.0);
        EXPECT_EQ(spin.Buddy()->text(), "2");
    }
    // The checks above are EXPECTs, which carry on after a failure, so this line is still reached.
    std::setlocale(LC_NUMERIC, saved.c_str());
}
