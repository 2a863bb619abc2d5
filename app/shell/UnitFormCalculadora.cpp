#include "shell/UnitFormCalculadora.h"

#include "platform/shell/CalculatorKeypad.h"
#include "ui_FormCalculadora.h"

namespace {
constexpr int kMargin = 8;
}

TFormCalculadora::TFormCalculadora(const std::function<void(QWidget*)>& translate)
    : QWidget(nullptr, Qt::Window | Qt::MSWindowsFixedSizeDialogHint), ui_(new Ui::TFormCalculadora) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    if (translate) translate(this);
    FormCreate();
}

TFormCalculadora::~TFormCalculadora() = default;

// The keypad sits directly below the display, which takes the keypad's width; the window
// leaves a margin of 8 pixels around both.
void TFormCalculadora::FormCreate() {
    keypad_ = new CalculatorKeypad(this);
    keypad_->setObjectName(QStringLiteral("cxMyCalculator"));
    keypad_->SetDisplay(ui_->cxCalcEdit1);
    QLineEdit* display = ui_->cxCalcEdit1;
    // The display only shows results: disabled, yet drawn like an active field.
    QPalette shown = display->palette();
    for (auto role : {QPalette::Text, QPalette::Base})
        shown.setColor(QPalette::Disabled, role, shown.color(QPalette::Active, role));
    display->setPalette(shown);
    display->setGeometry(kMargin, kMargin, keypad_->width(), display->height());
    keypad_->move(display->x(), display->geometry().bottom() + 1);
    setFixedSize(display->width() + 2 * kMargin,
                 display->height() + keypad_->height() + 2 * kMargin);
    keypad_->setFocus();
}
