#pragma once
// The desk calculator tool: a display over the calculator's keypad, in a window of its
// own, centred on and kept above its owner, that frees itself when closed (Esc closes it).
#include <QWidget>

#include <functional>
#include <memory>

class CalculatorKeypad;
namespace Ui { class TFormCalculadora; }

class TFormCalculadora : public QWidget {
    Q_OBJECT
public:
    // `translate` is the main window's form translation (may be empty).
    explicit TFormCalculadora(QWidget* owner = nullptr, const std::function<void(QWidget*)>& translate = {});
    ~TFormCalculadora() override;

    CalculatorKeypad* Keypad() const { return keypad_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    std::unique_ptr<Ui::TFormCalculadora> ui_;
    CalculatorKeypad* keypad_ = nullptr;
};
