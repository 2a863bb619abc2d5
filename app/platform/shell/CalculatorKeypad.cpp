/*
 * Builds the keypad from a fixed table of buttons and sends both clicks and typed keys through
 * Press, which hands the key to the CalculatorEngine and then calls Show to refresh the memory
 * mark and the line edit given by SetDisplay. FitKeys runs once all buttons exist. It gives every
 * key one common cell size and then fixes the keypad's own size. Keys that KeyForEvent does not
 * know go on to QWidget's handler, so keys such as Esc reach the window. Until a display is set,
 * Show updates only the memory mark.
 */
#include "platform/shell/CalculatorKeypad.h"

#include "platform/editors/RepositoryText.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

namespace {

using Key = CalculatorEngine::Key;

// The smallest key; a caption that needs more widens every key alike.
constexpr int kKeyWidth = 40, kKeyHeight = 28, kSpacing = 3;

// Each entry puts a key at row and column across span columns; cell (0, 0) stays free for the
// memory mark.
struct Button { const char* text; Key key; int row, column, span; };
// The classic desk layout: memory keys on the left, digits in the middle, operations right.
// The decimal key shows the locale's separator.
constexpr Button kButtons[] = {
    {"Retroceso", Key::Back, 0, 1, 2}, {"CE", Key::ClearEntry, 0, 3, 2}, {"C", Key::Clear, 0, 5, 1},
    {"MC", Key::MemoryClear, 1, 0, 1}, {"7", Key::Digit7, 1, 1, 1}, {"8", Key::Digit8, 1, 2, 1},
    {"9", Key::Digit9, 1, 3, 1}, {"/", Key::Divide, 1, 4, 1}, {"raíz", Key::SquareRoot, 1, 5, 1},
    {"MR", Key::MemoryRecall, 2, 0, 1}, {"4", Key::Digit4, 2, 1, 1}, {"5", Key::Digit5, 2, 2, 1},
    {"6", Key::Digit6, 2, 3, 1}, {"*", Key::Multiply, 2, 4, 1}, {"%", Key::Percent, 2, 5, 1},
    {"MS", Key::MemoryStore, 3, 0, 1}, {"1", Key::Digit1, 3, 1, 1}, {"2", Key::Digit2, 3, 2, 1},
    {"3", Key::Digit3, 3, 3, 1}, {"-", Key::Subtract, 3, 4, 1}, {"1/x", Key::Reciprocal, 3, 5, 1},
    {"M+", Key::MemoryAdd, 4, 0, 1}, {"0", Key::Digit0, 4, 1, 1}, {"+/-", Key::Sign, 4, 2, 1},
    {".", Key::Point, 4, 3, 1}, {"+", Key::Add, 4, 4, 1}, {"=", Key::Equals, 4, 5, 1},
};

// Key codes are checked first, so Enter, Backspace, Delete and F9 map whatever text they carry.
// Otherwise exactly one typed character is needed, and empty or longer text returns false with key
// untouched. A digit is found by its offset from Digit0, which relies on Digit0 to Digit9 being
// consecutive in Key: '7' gives Digit0 + 7.
bool KeyForEvent(const QKeyEvent* event, Key& key) {
    switch (event->key()) {
    case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Equal: key = Key::Equals; return true;
    case Qt::Key_Backspace: key = Key::Back; return true;
    case Qt::Key_Delete: key = Key::ClearEntry; return true;
    case Qt::Key_F9: key = Key::Sign; return true;
    default: break;
    }
    const QString text = event->text();
    if (text.size() != 1) return false;
    const QChar c = text[0];
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
        key = Key(int(Key::Digit0) + (c.unicode() - '0'));
        return true;
    }
    switch (c.unicode()) {
    case '.': case ',': key = Key::Point; return true;
    case '+': key = Key::Add; return true;
    case '-': key = Key::Subtract; return true;
    case '*': key = Key::Multiply; return true;
    case '/': key = Key::Divide; return true;
    case '%': key = Key::Percent; return true;
    case '@': key = Key::SquareRoot; return true;
    case 'r': case 'R': key = Key::Reciprocal; return true;
    default: return false;
    }
}

}  // namespace

CalculatorKeypad::CalculatorKeypad(QWidget* parent) : QWidget(parent) {
    // The keypad takes the focus and its buttons take none, so every typed key arrives at
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // The keys are narrow: a skin's button padding would leave no room for "MC" or "1/x".
    setStyleSheet(QStringLiteral("QPushButton { padding: 0px; }"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(kSpacing);
    memoryMark_ = new QLabel(this);
    memoryMark_->setAlignment(Qt::AlignCenter);
    memoryMark_->setFrameShape(QFrame::Panel);
    memoryMark_->setFrameShadow(QFrame::Sunken);
    grid->addWidget(memoryMark_, 0, 0);
    for (const Button& b : kButtons) {
        const QString caption =
            b.key == Key::Point ? QLocale().decimalPoint() : RepositoryText(QString::fromUtf8(b.text));
        auto* button = new QPushButton(caption, this);
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
        // Kept on the button so FitKeys, which finds the buttons through findChildren, can read
        // the span back.
        button->setProperty("span", b.span);
        grid->addWidget(button, b.row, b.column, 1, b.span);
        const Key key = b.key;
        connect(button, &QPushButton::clicked, this, [this, key] { Press(key); });
    }
    FitKeys();
}

// Every key takes the size of the widest and highest caption, so the grid stays even.
void CalculatorKeypad::FitKeys() {
    const auto keys = findChildren<QPushButton*>();
    QSize key(kKeyWidth, kKeyHeight);
    for (const QPushButton* button : keys) {
        const int span = button->property("span").toInt();
        const QSize needs = button->sizeHint();
        // The width per column a button needs is its hint, less the spacing its span covers,
        // divided by the span and rounded up. For example, a hint of 86 with span 2 gives (86 - 3
        // + 1) / 2 = 42.
        key = key.expandedTo(QSize((needs.width() - kSpacing * (span - 1) + span - 1) / span, needs.height()));
    }
    for (QPushButton* button : keys) {
        const int span = button->property("span").toInt();
        // A spanned key gets its cells plus the gaps between them: span 2 at width 42 gives 42 * 2
        // + 3 = 87, level with two single keys.
        button->setFixedSize(key.width() * span + kSpacing * (span - 1), key.height());
    }
    memoryMark_->setFixedSize(key);
    // Activated first so the layout's size hint reflects the fixed sizes just set.
    layout()->activate();
    setFixedSize(layout()->sizeHint());
}

void CalculatorKeypad::SetDisplay(QLineEdit* display) {
    display_ = display;
    Show();
}

void CalculatorKeypad::Press(CalculatorEngine::Key key) {
    engine_.Press(key);
    Show();
}

void CalculatorKeypad::keyPressEvent(QKeyEvent* event) {
    Key key;
    if (!KeyForEvent(event, key)) {
        QWidget::keyPressEvent(event);
        return;
    }
    Press(key);
}

void CalculatorKeypad::Show() {
    memoryMark_->setText(engine_.HasMemory() ? QStringLiteral("M") : QString());
    // The engine formats with the first character of the locale's separator, the same one the
    // decimal key shows.
    if (display_) display_->setText(engine_.Display(QLocale().decimalPoint().at(0)));
}
