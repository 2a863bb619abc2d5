/*
 * Runs a desk calculator as a state machine. `entry_` holds the text being typed and `value_` the
 * number shown. Operator folds the pending operation into `total_`, and Equals remembers the
 * operation and its operand in `lastOp_` so that it can be repeated. Every value that was not
 * typed passes through SetResult, which also catches results that are not finite. Display shows
 * the typed text, or else formats `value_`.
 */
#include "platform/shell/CalculatorEngine.h"

#include <cmath>

void CalculatorEngine::Press(Key key) {
    // Digit0 to Digit9 come first in the enum, so int(key) is the digit itself.
    if (key <= Key::Digit9) {
        TypeDigit(QChar(u'0' + int(key)));
        return;
    }
    // Outside the error state, CE clears only the entry.
    if (key == Key::Clear || (error_ && key == Key::ClearEntry)) {
        ClearAll();
        return;
    }
    if (key == Key::Point) {
        TypeDigit(QLatin1Char('.'));
        return;
    }
    if (error_) return;   // only digits, C and CE leave the error state
    switch (key) {
    case Key::Add: Operator(Op::Add); break;
    case Key::Subtract: Operator(Op::Subtract); break;
    case Key::Multiply: Operator(Op::Multiply); break;
    case Key::Divide: Operator(Op::Divide); break;
    case Key::Equals: Equals(); break;
    case Key::Percent:
        // 200 + 10 % gives 20, and "=" then gives 220; 50 × 10 % gives 0.1, and "=" gives 5.
        if (pending_ == Op::Add || pending_ == Op::Subtract)
            SetResult(total_ * value_ / 100);
        else
            SetResult(value_ / 100);
        break;
    case Key::Sign:
        if (entry_ == QLatin1String("0")) break;
        if (!entry_.isEmpty()) {
            entry_ = entry_.startsWith(QLatin1Char('-')) ? entry_.mid(1) : QLatin1Char('-') + entry_;
            value_ = entry_.toDouble();
        } else {
            SetResult(-value_);
        }
        break;
    case Key::SquareRoot: SetResult(std::sqrt(value_)); break;
    // The reciprocal of 0 becomes NAN, which SetResult turns into the error state.
    case Key::Reciprocal: SetResult(value_ == 0 ? NAN : 1 / value_); break;
    case Key::Back:
        if (!entry_.isEmpty()) {
            entry_.chop(1);
            // For example, "-5" chopped leaves "-", which becomes "0".
            if (entry_.isEmpty() || entry_ == QLatin1String("-")) entry_ = QStringLiteral("0");
            value_ = entry_.toDouble();
        }
        break;
    case Key::ClearEntry:
        entry_.clear();
        value_ = 0;
        break;
    case Key::MemoryClear: memory_ = 0; break;
    case Key::MemoryRecall: SetResult(memory_); break;
    // Clearing the entry makes the next digit start a new number while `value_` stays on the
    // display.
    case Key::MemoryStore: memory_ = value_; entry_.clear(); break;
    case Key::MemoryAdd: memory_ += value_; entry_.clear(); break;
    default: break;
    }
}

void CalculatorEngine::TypeDigit(QChar digit) {
    if (error_) ClearAll();
    if (entry_.isEmpty()) entry_ = QStringLiteral("0");
    if (digit == QLatin1Char('.')) {
        if (!entry_.contains(QLatin1Char('.'))) entry_ += digit;
    } else {
        int digits = 0;
        for (QChar c : entry_) digits += c.isDigit();
        // Only digits count, so the sign and the point do not use up any of the 15.
        if (digits >= kMaxDigits) return;
        const bool zero = entry_ == QLatin1String("0") || entry_ == QLatin1String("-0");
        // A lone zero is replaced: "0" then 7 gives "7", and "-0" then 7 gives "-7".
        if (zero) entry_.chop(1);
        entry_ += digit;
    }
    value_ = entry_.toDouble();
    // After this, the next operator applies the pending operation.
    awaitingOperand_ = false;
}

// A value that did not come from typing: a result, a percentage, a recalled memory.
void CalculatorEngine::SetResult(double value) {
    entry_.clear();
    awaitingOperand_ = false;
    if (!std::isfinite(value)) {
        error_ = true;
        value_ = 0;
        return;
    }
    // -0.0 compares equal to 0, so it is stored as +0.
    value_ = value == 0 ? 0 : value;   // no "-0"
}

double CalculatorEngine::Apply(double left, Op op, double right) {
    switch (op) {
    case Op::Add: return left + right;
    case Op::Subtract: return left - right;
    case Op::Multiply: return left * right;
    case Op::Divide: return right == 0 ? NAN : left / right;
    case Op::None: break;
    }
    return right;
}

void CalculatorEngine::Operator(Op op) {
    entry_.clear();
    // Two operators in a row only swap the pending one. For 2 + 3 ×, Apply gives 5, which becomes
    // `total_`. An error leaves the pending operation as it was.
    if (pending_ != Op::None && !awaitingOperand_) {
        SetResult(Apply(total_, pending_, value_));
        if (error_) return;
    }
    total_ = value_;
    pending_ = op;
    awaitingOperand_ = true;
}

void CalculatorEngine::Equals() {
    entry_.clear();
    if (pending_ != Op::None) {
        lastOp_ = pending_;
        lastOperand_ = value_;   // right after an operator this is the total: "2 + =" gives 4
        pending_ = Op::None;
        SetResult(Apply(total_, lastOp_, lastOperand_));
    } else if (lastOp_ != Op::None) {
        // 2 + 3 = = gives 5, then 8.
        SetResult(Apply(value_, lastOp_, lastOperand_));
    }
}

void CalculatorEngine::ClearAll() {
    // Copying in a default engine resets every field; only the memory survives.
    const double memory = memory_;
    *this = CalculatorEngine();
    memory_ = memory;
}

QString CalculatorEngine::Display(QChar decimalPoint) const {
    if (error_) return QStringLiteral("Error");
    // A result is shown with up to 15 significant digits, so 1 ÷ 3 shows 0.333333333333333.
    QString text = entry_.isEmpty() ? QString::number(value_, 'g', kMaxDigits) : entry_;
    text.replace(QLatin1Char('.'), decimalPoint);
    return text;
}
