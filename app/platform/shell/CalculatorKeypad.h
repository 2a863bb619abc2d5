#pragma once
// The calculator's keypad placed directly on a window: the buttons and the keyboard drive
// a CalculatorEngine and every key writes the result into the display given. Its keys are
// captioned in the program's language and fit their captions; Esc is left to the window.
#include "platform/shell/CalculatorEngine.h"

#include <QWidget>

class QLabel;
class QLineEdit;

class CalculatorKeypad : public QWidget {
    Q_OBJECT
public:
    explicit CalculatorKeypad(QWidget* parent = nullptr);
    void SetDisplay(QLineEdit* display);
    void Press(CalculatorEngine::Key key);
    const CalculatorEngine& Engine() const { return engine_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FitKeys();
    void Show();
    CalculatorEngine engine_;
    QLineEdit* display_ = nullptr;
    QLabel* memoryMark_ = nullptr;
};
