#include "shell/UnitFormCalculadora.h"

#include "platform/shell/CalculatorKeypad.h"
#include "ui_FormCalculadora.h"

#include <QKeyEvent>

namespace {
constexpr int kMargin = 8;
}

TFormCalculadora::TFormCalculadora(QWidget* owner, const std::function<void(QWidget*)>& translate)
    // A dialog to the window manager, so it stays above its owner.
    : QWidget(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      ui_(new Ui::TFormCalculadora) {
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
    display->setGeometry(kMargin, kMargin, keypad_->width(), qMax(display->height(), display->sizeHint().height()));
    keypad_->move(display->x(), display->geometry().bottom() + 1);
    setFixedSize(display->width() + 2 * kMargin,
                 display->height() + keypad_->height() + 2 * kMargin);
    if (QWidget* owner = parentWidget()) {
        QRect centred = geometry();
        centred.moveCenter(owner->window()->geometry().center());
        setGeometry(centred);   // the inside, as the owner's geometry is: their frames alike
    }
    keypad_->setFocus();
}

void TFormCalculadora::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) close();
    else QWidget::keyPressEvent(event);
}
