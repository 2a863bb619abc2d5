#include "app/shell/BuiltInstallation.h"
#include "shell/UnitFormCalculadora.h"
#include "platform/shell/CalculatorEngine.h"
#include "platform/shell/CalculatorKeypad.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Key = CalculatorEngine::Key;

// Keys written as text: digits and . + - * / = %, n sign, q square root, r reciprocal,
// B back, E clear entry, C clear, S store, A add to memory, R recall, L clear memory.
Key KeyOf(char c) {
    if (c >= '0' && c <= '9') return Key(int(Key::Digit0) + (c - '0'));
    switch (c) {
    case '.': return Key::Point;     case '+': return Key::Add;
    case '-': return Key::Subtract;  case '*': return Key::Multiply;
    case '/': return Key::Divide;    case '=': return Key::Equals;
    case '%': return Key::Percent;   case 'n': return Key::Sign;
    case 'q': return Key::SquareRoot; case 'r': return Key::Reciprocal;
    case 'B': return Key::Back;      case 'E': return Key::ClearEntry;
    case 'C': return Key::Clear;     case 'S': return Key::MemoryStore;
    case 'A': return Key::MemoryAdd; case 'R': return Key::MemoryRecall;
    case 'L': return Key::MemoryClear;
    }
    ADD_FAILURE() << "no key for " << c;
    return Key::Clear;
}

struct CalcCase { const char* keys; const char* display; };
constexpr CalcCase kCalc[] = {
    {"12+3=", "15"},
    {"2+3*4=", "20"},            // operations run in the order keyed
    {"10-4-3=", "3"},
    {"2+3==", "8"},              // "=" repeats the last operation
    {"2+=", "4"},
    {"2+*3=", "6"},              // a second operator replaces the first
    {"7/2=", "3.5"},
    {"0.1+0.2=", "0.3"},
    {"1.5.2", "1.52"},           // one decimal point only
    {"200+10%", "20"},           // percent of the running total
    {"200+10%=", "220"},
    {"200-10%=", "180"},
    {"200*10%=", "20"},          // a fraction for × and ÷
    {"50%", "0.5"},
    {"5n*2=", "-10"},
    {"3nn", "3"},
    {"0n", "0"},
    {"9q", "3"},
    {"4r", "0.25"},
    {"123B", "12"},
    {"7BB", "0"},
    {"1/0=", "Error"},           // division by zero: an error, not a crash
    {"1/0=+*=", "Error"},        // operators do nothing in the error state
    {"1/0=5", "5"},              // a digit starts afresh
    {"1/0=C", "0"},
    {"4nq", "Error"},
    {"0r", "Error"},
    {"5S C R+1=", "6"},
    {"5S3A R", "8"},
    {"5S L R", "0"},
    {"9+8E2=", "11"},            // clear entry keeps the pending operation
    {"1234567890123456789", "123456789012345"},
};

TEST(CalculatorEngine, Arithmetic) {
    for (const auto& c : kCalc) {
        CalculatorEngine engine;
        for (const char* k = c.keys; *k; ++k)
            if (*k != ' ') engine.Press(KeyOf(*k));
        EXPECT_EQ(engine.Display().toStdString(), c.display) << c.keys;
    }
}

TEST(CalculatorEngine, ShowsTheLocalesDecimalMark) {
    CalculatorEngine engine;
    for (char k : std::string("7/2=")) engine.Press(KeyOf(k));
    EXPECT_EQ(engine.Display(QLatin1Char(',')), "3,5");
}

TEST(TFormCalculadora, KeypadFillsTheWindowWithAnEightPixelMargin) {
    QPointer<TFormCalculadora> form = new TFormCalculadora;
    form->show();
    auto* display = form->findChild<QLineEdit*>("cxCalcEdit1");
    ASSERT_NE(display, nullptr);
    CalculatorKeypad* keypad = form->Keypad();
    EXPECT_FALSE(display->isEnabled());
    EXPECT_EQ(display->geometry().topLeft(), QPoint(8, 8));
    EXPECT_EQ(display->width(), keypad->width());
    EXPECT_EQ(keypad->x(), display->x());
    EXPECT_EQ(keypad->y(), display->geometry().bottom() + 1);
    EXPECT_EQ(form->width(), display->width() + 16);
    EXPECT_EQ(form->height(), display->height() + keypad->height() + 16);

    // Under a skin that pads its buttons every key still shows its whole caption.
    const QString skin = qApp->styleSheet();
    qApp->setStyleSheet("QPushButton { border: 1px solid #a4bcd9; padding: 4px 14px; }");
    for (QPushButton* key : keypad->findChildren<QPushButton*>())
        EXPECT_LE(key->sizeHint().width(), key->width()) << key->text().toStdString();
    qApp->setStyleSheet(skin);

    QTest::keyClicks(keypad, "12*3");
    QTest::keyClick(keypad, Qt::Key_Return);
    EXPECT_EQ(display->text(), "36");
    form->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "the window frees itself when closed";
}

// Opened from the ribbon in German: centred on the window it was opened from and kept above
// it, its keys in German with the decimal comma, either decimal key typed, Esc closes it.
TEST(CalculatorWindow, OpensCentredOnItsOwnerInTheProgramsLanguageAndEscCloses) {
    BuiltInstallation installation;
    installation.Start("Deutsch");
    TFormMain& main = *installation.main;
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    installation.ClickCommand("ActionCalculadora");
    QPointer<TFormCalculadora> form = main.findChild<TFormCalculadora*>();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->windowType(), Qt::Dialog);
    EXPECT_EQ(form->windowTitle(), "Rechner");
    const QPoint offCentre = form->geometry().center() - main.geometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 2) << offCentre.x() << "," << offCentre.y();

    QStringList captions;
    for (QPushButton* key : form->Keypad()->findChildren<QPushButton*>()) {
        captions << key->text();
        EXPECT_LE(key->sizeHint().width(), key->width()) << key->text().toStdString();
        EXPECT_LE(key->sizeHint().height(), key->height()) << key->text().toStdString();
    }
    for (const char* german : {"Rück", "Wurzel", ",", "CE", "MC"}) EXPECT_TRUE(captions.contains(german)) << german;
    for (const char* other : {"Back", "sqrt", ".", "Retroceso"}) EXPECT_FALSE(captions.contains(other)) << other;

    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    auto* display = form->findChild<QLineEdit*>("cxCalcEdit1");
    CalculatorKeypad* keypad = form->Keypad();
    QTest::keyClicks(keypad, "7,5*2=");
    EXPECT_EQ(display->text(), "15");
    QTest::keyClick(keypad, Qt::Key_1);
    QTest::keyClick(keypad, Qt::Key_Period, Qt::KeypadModifier);
    QTest::keyClicks(keypad, "5/4");
    QTest::keyClick(keypad, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(display->text(), "0,375");

    QTest::keyClick(keypad, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull()) << "Esc closes the window";
}

}  // namespace
