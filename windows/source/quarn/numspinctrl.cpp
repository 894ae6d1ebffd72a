/*
 * A spin box for floating-point values whose edit text is the value itself: GetPos parses the text
 * and SetPos writes it. Stepping reads the text, adds the step, limits or wraps the result and
 * writes it back, so digits dropped by the formatting are gone at the next read. Alongside the
 * text, intPos_ holds the value's place on an integer scale of intRange_ steps, recomputed when
 * the range or the value is set.
 */
#include "quarn/numspinctrl.h"

#include "global/text/ichar.h"
#include "global/text/istr.h"

#include <QLineEdit>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::string numSpinFormat(const char* format, double value)
{
    char buffer[128];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0)
        return std::string();
    if (size_t(n) < sizeof buffer)
        return std::string(buffer, size_t(n));
    // snprintf returns the full length even when it cuts the output, so a second pass with room
    // for the terminator fits. "%f" with 1e300 needs 308 characters.
    std::vector<char> big(size_t(n) + 1);
    std::snprintf(big.data(), big.size(), format, value);
    return std::string(big.data(), size_t(n));
}

// Drops trailing zeros after the decimal point, then the point itself.
void numSpinTrimFixed(std::string& text, char point)
{
    // Without a point the zeros are significant: "100" stays, while "2.50" becomes "2.5" and
    // "3.00" becomes "3".
    if (text.find(point) == std::string::npos)
        return;
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    if (!text.empty() && text.back() == point)
        text.pop_back();
}

} // namespace

CNumSpinCtrl::CNumSpinCtrl(QWidget* parent) : QAbstractSpinBox(parent)
{
    const lconv* conv = std::localeconv();
    if (conv && conv->decimal_point && conv->decimal_point[0])
        decimalPoint_ = conv->decimal_point[0];
    SetRangeAndStep(min_, max_, step_);
}

void CNumSpinCtrl::SetRangeAndStep(double minimum, double maximum, double step)
{
    min_ = minimum;
    max_ = maximum;
    step_ = step;
    // A zero step cannot divide the range, so the earlier integer range and position stay.
    if (step == 0.0)
        return;
    const double steps = std::fabs((maximum - minimum) / step);
    // NaN and oversized counts are caught before the cast, which is undefined for them. A range of
    // 0 to 10 with step 0.5 gives 20.
    intRange_ = steps >= double(kMaxIntRange) || std::isnan(steps) ? kMaxIntRange : int(steps);
    intPos_ = PositionFor(GetPos());
}

void CNumSpinCtrl::GetRangeAndStep(double* minimum, double* maximum, double* step) const
{
    if (minimum)
        *minimum = min_;
    if (maximum)
        *maximum = max_;
    if (step)
        *step = step_;
}

int CNumSpinCtrl::PositionFor(double value) const
{
    if (max_ == min_)
        return intPos_;
    if (value < min_)
        return 0;
    if (value > max_)
        return intRange_;
    // Rounds to the nearest step: 3.3 in 0 to 10 with 20 steps gives 6.6 + 0.5, cut to 7.
    return int((value - min_) / (max_ - min_) * intRange_ + 0.5);
}

void CNumSpinCtrl::SetPos(double value)
{
    // The text shows the value as given; only the integer position is held within the range.
    lineEdit()->setText(ValueToText(value));
    intPos_ = PositionFor(value);
}

double CNumSpinCtrl::GetPos() const
{
    const QString text = lineEdit()->text();
    if (text.isEmpty())
        return 0.0;
    const std::u16string wide = text.toStdU16String();
    if (!istrIsListLabel(wide.c_str()))
        return 0.0;
    char bytes[101];
    if (istrtoc(bytes, sizeof bytes, wide.c_str()) < 0)
        return 0.0;
    return std::atof(bytes);
}

QString CNumSpinCtrl::ValueToText(double value) const
{
    // An explicit format replaces the decimals, the trimming and the unit sign, and must take
    // exactly one double.
    if (!format_.empty())
        return QString::fromStdString(numSpinFormat(format_.c_str(), value));
    std::string text = numSpinFormat("%g", value);
    if (decimals_ != -1)
    {
        char format[32];
        // "%g" decides the notation and the decimals are then applied to it. With 2 decimals,
        // 0.00001 first gives "1e-05", then "1.00e-05"; trimming the mantissa alone brings back
        // "1e-05".
        const bool exponent = text.find('e') != std::string::npos;
        std::snprintf(format, sizeof format, exponent ? "%%.%de" : "%%.%df", decimals_);
        text = numSpinFormat(format, value);
    }
    if (trimZeros_ && text.find(decimalPoint_) != std::string::npos)
    {
        const size_t e = text.find('e');
        if (e == std::string::npos)
            numSpinTrimFixed(text, decimalPoint_);
        else
        {
            std::string mantissa = text.substr(0, e);
            numSpinTrimFixed(mantissa, decimalPoint_);
            text = mantissa + text.substr(e);
        }
    }
    QString shown = QString::fromStdString(text);
    if (unitSign_ == kUnitPercent)
        shown += QLatin1Char('%');
    else if (unitSign_ == kUnitDegree)
        shown += QChar(0x00B0);
    return shown;
}

void CNumSpinCtrl::stepBy(int steps)
{
    const double value = GetPos() + steps * step_;
    double shown = value;
    if (steps < 0)
    {
        // An overshoot within the tolerance counts as rounding error and does not wrap or stop.
        // From 9 in 0 to 10, a step of 3 gives 12, which becomes 0 when wrapping and 10 otherwise.
        const double tolerance = std::max(1e-9, std::fabs(std::max(value, min_)) * 1e-9);
        if (min_ - value > tolerance)
            shown = wrapping() ? max_ : min_;
    }
    else
    {
        const double tolerance = std::max(1e-9, std::fabs(std::max(value, max_)) * 1e-9);
        if (value - max_ > tolerance)
            shown = wrapping() ? min_ : max_;
    }
    SetPos(shown);
}

QAbstractSpinBox::StepEnabled CNumSpinCtrl::stepEnabled() const
{
    // Both directions stay enabled at the limits, where stepBy does the stopping or wrapping.
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State CNumSpinCtrl::validate(QString&, int&) const
{
    // Any text may stand in the box; reading it decides what it is worth.
    return QValidator::Acceptable;
}
