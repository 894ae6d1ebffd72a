// A spin box that steps a floating-point value between a minimum and a
// maximum and shows it, formatted, in its line edit. The edit's text is the
// value; the integer position only mirrors it for callers that read it.
// Text is formatted and read with the C run-time library under the current
// locale, so what is shown reads back the same.
#pragma once
#include <QAbstractSpinBox>
#include <string>

class CNumSpinCtrl : public QAbstractSpinBox
{
    Q_OBJECT
public:
    enum UnitSign { kUnitNone = 0, kUnitPercent = 1, kUnitDegree = 2 };
    static constexpr int kMaxIntRange = 0x7FFF;

    explicit CNumSpinCtrl(QWidget* parent = nullptr);

    // A step of 0 stores the values and changes nothing else.
    void SetRangeAndStep(double minimum, double maximum, double step);
    void GetRangeAndStep(double* minimum, double* maximum, double* step) const;
    // Shows the value and sets the integer position.
    void SetPos(double value);
    // The shown text as a number; 0.0 for text holding letters, or empty.
    double GetPos() const;
    QString ValueToText(double value) const;

    // -1: general format.
    void SetDecimalPlaces(int decimals) { decimals_ = decimals; }
    int GetDecimalPlaces() const { return decimals_; }
    // printf-style; when set it alone formats the value.
    void SetFormatString(const std::string& format) { format_ = format; }
    void SetTrimTrailingZeros(bool on) { trimZeros_ = on; }
    void SetUnitSign(int sign) { unitSign_ = sign; }
    int GetUnitSign() const { return unitSign_; }

    int IntegerRange() const { return intRange_; }
    int IntegerPos() const { return intPos_; }
    // The position a value maps to (unchanged when maximum = minimum).
    int PositionFor(double value) const;

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;

private:
    double min_ = 0.0;
    double max_ = 100.0;
    double step_ = 1.0;
    int intRange_ = 100;
    int decimals_ = -1;
    std::string format_;
    bool trimZeros_ = true;
    char decimalPoint_ = '.';
    int unitSign_ = kUnitNone;
    int intPos_ = 0;
};
