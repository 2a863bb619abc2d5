#pragma once
// A desk calculator's arithmetic: operations run in the order they are keyed (2 + 3 × 4
// gives 20), "=" repeats the last operation, "%" turns the entry into a percentage of the
// running total for + and − and into a fraction for × and ÷, and anything without a
// finite result (division by zero, the root of a negative number) puts the calculator
// into an error state that the next digit or C leaves.
#include <QChar>
#include <QString>

class CalculatorEngine {
public:
    enum class Key {
        Digit0, Digit1, Digit2, Digit3, Digit4, Digit5, Digit6, Digit7, Digit8, Digit9,
        Point, Add, Subtract, Multiply, Divide, Equals, Percent, Sign, SquareRoot, Reciprocal,
        Back, ClearEntry, Clear, MemoryClear, MemoryRecall, MemoryStore, MemoryAdd,
    };

    void Press(Key key);
    QString Display(QChar decimalPoint = QLatin1Char('.')) const;   // "Error" in the error state
    double Value() const { return value_; }
    bool Failed() const { return error_; }
    bool HasMemory() const { return memory_ != 0; }

    static constexpr int kMaxDigits = 15;

private:
    enum class Op { None, Add, Subtract, Multiply, Divide };
    double Apply(double left, Op op, double right);
    void Operator(Op op);
    void Equals();
    void TypeDigit(QChar digit);
    void SetResult(double value);
    void ClearAll();

    double value_ = 0;     // what the display shows
    QString entry_;        // the number being typed, empty when the display shows a result
    double total_ = 0;     // the running total the pending operation applies to
    Op pending_ = Op::None;
    bool awaitingOperand_ = false;   // an operator was just keyed
    Op lastOp_ = Op::None;           // what "=" repeats
    double lastOperand_ = 0;
    double memory_ = 0;
    bool error_ = false;
};
