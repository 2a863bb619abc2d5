// Numbers typed in Spanish and in English, with either decimal mark, in every number editor
// of the repository and in a grid's cells, over one record of a real SQLite file: what a
// second connection reads is what was typed, or the text is refused in words and stays;
// a field or cell only visited (clicked into, left with Tab) keeps its value and its text.
#include "shell/MessageDlg.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/data/TDataSource.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/EditRepository.h"
#include "platform/editors/TypedNumber.h"
#include "platform/grid/DatasetModel.h"
#include "platform/grid/GridView.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>
#include "app/QtPrinters.h"

#include <cmath>

namespace {

using Reading = TypedNumber::Reading;

// The two languages the tests switch between: Spanish writes the decimal mark as "," and groups
// thousands with ".", and English does the reverse, so the same typed text can read differently
// under each.
const QLocale kSpanish(QLocale::Spanish, QLocale::Spain);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
// Thirty significant digits are more than a double can hold exactly, so this text must read as
// NotExact rather than as a rounded number.
const char* const kThirtyDigits = "123456789012345678901234567890";

// One reading check; `value` is compared only when `reading` is Number and otherwise stays 0.
struct NumberReadCase {
    const QLocale* language;
    const char* typed;
    Reading reading;
    double value = 0;
};

// For example, Spanish "1.234" reads as 1234 because three digits follow the ".", which is how a
// thousands group looks, while "12.5" reads as 12.5 because one digit after the mark cannot be a
// group.
const NumberReadCase kReadings[] = {
    {&kSpanish, "12,5", Reading::Number, 12.5},
    {&kSpanish, "12.5", Reading::Number, 12.5},        // the other mark cannot separate thousands here
    {&kSpanish, "1.234", Reading::Number, 1234},       // it can: as Spanish writes a thousand
    {&kSpanish, "1.234,5", Reading::Number, 1234.5},
    {&kSpanish, "12.345.678", Reading::Number, 12345678},
    {&kSpanish, "0.500", Reading::Number, 0.5},        // no thousands start with a lone zero
    {&kSpanish, "1.234.5", Reading::NoNumber},
    {&kSpanish, "1,234.5", Reading::NoNumber},         // two decimal marks
    {&kSpanish, "1,2,3", Reading::NoNumber},
    {&kSpanish, "2,5e3", Reading::Number, 2500},
    {&kSpanish, "-3", Reading::Number, -3},
    {&kSpanish, "1.234,50 €", Reading::Number, 1234.5},
    {&kSpanish, "12,5 %", Reading::Number, 12.5},
    {&kSpanish, "0,1", Reading::Number, 0.1},
    {&kSpanish, " ", Reading::Empty},
    {&kSpanish, "doce", Reading::NoNumber},
    {&kSpanish, "e5", Reading::NoNumber},
    {&kSpanish, kThirtyDigits, Reading::NotExact},
    {&kSpanish, "9007199254740993", Reading::NotExact},   // the double beside it is ...992
    {&kSpanish, "1e999", Reading::TooLarge},
    {&kSpanish, "1e-999", Reading::NotExact},
    {&kSpanish, "1e308", Reading::Number, 1e308},
    {&kEnglish, "12.5", Reading::Number, 12.5},
    {&kEnglish, "12,5", Reading::Number, 12.5},
    {&kEnglish, "1,234", Reading::Number, 1234},
    {&kEnglish, "1,234.5", Reading::Number, 1234.5},
    {&kEnglish, "1.234,5", Reading::NoNumber},
    {&kEnglish, "0,500", Reading::Number, 0.5},
    {&kEnglish, kThirtyDigits, Reading::NotExact},
    {&kEnglish, "1e999", Reading::TooLarge},
};

// SCOPED_TRACE adds the language name and the typed text to every failure, so a wrong row in
// kReadings can be found at once.
TEST(TypedNumber, IsReadAsTheLanguageWritesItOrRefused) {
    for (const NumberReadCase& c : kReadings) {
        SCOPED_TRACE(c.language->name().toStdString() + " " + c.typed);
        const TypedNumber number = ReadTypedNumber(QString::fromUtf8(c.typed), *c.language);
        // Both readings are cast to int so that gtest prints a mismatch as plain numbers.
        EXPECT_EQ(int(number.reading), int(c.reading));
        if (c.reading == Reading::Number) {
            EXPECT_EQ(number.value, c.value);
        }
    }
    // In a whole-number column, "12,5" is refused as NotWhole, while "1.234" is still taken as the
    // whole number 1234 because the "." there separates thousands.
    EXPECT_EQ(int(ReadTypedNumber("12,5", kSpanish, NumberColumn::Whole).reading), int(Reading::NotWhole));
    EXPECT_EQ(ReadTypedNumber("1.234", kSpanish, NumberColumn::Whole).value, 1234);
}

TEST(TypedNumber, ShowsAsTheLanguageWritesItWithTheDecimalsItHas) {
    // ShownNumber groups thousands and shows only the decimals the value has, so 125 shows with no
    // decimal mark at all.
    EXPECT_EQ(ShownNumber(12.5, kSpanish), "12,5");
    EXPECT_EQ(ShownNumber(1234567.25, kSpanish), "1.234.567,25");
    EXPECT_EQ(ShownNumber(0.1, kSpanish), "0,1");
    EXPECT_EQ(ShownNumber(125, kSpanish), "125");
    EXPECT_EQ(ShownNumber(1234567.25, kEnglish), "1,234,567.25");
    // EditedNumber keeps the language's decimal mark but drops the thousands grouping, which is
    // the text the field holds while it is being edited.
    EXPECT_EQ(EditedNumber(1234567.25, kSpanish), "1234567,25");
    // Exact equality on the way back means the text must carry every digit of the double:
    // 1.2345678901234568e29 needs all seventeen, and -3.0 checks the sign in both languages.
    for (const double value : {12.5, 1234567.25, 0.1, 1.2345678901234568e29, -3.0})
        for (const QLocale* language : {&kSpanish, &kEnglish}) {
            EXPECT_EQ(ReadTypedNumber(ShownNumber(value, *language), *language).value, value) << "read back as shown";
            EXPECT_EQ(ReadTypedNumber(EditedNumber(value, *language), *language).value, value) << "read back as edited";
        }
}

// Keys go one at a time to whatever has the keyboard.
void Keys(const QString& text) {
    // Each character is sent on its own to the widget that has focus at that moment, so a change
    // of focus partway through the text is followed.
    for (const QChar c : text) QTest::keyClicks(QApplication::focusWidget(), QString(c));
}
void Key(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }

// Each test gets a fresh SQLite file in a temporary directory holding one ITEMS row (ID 1, Numero
// 7, Entero 7), and every message dialog is captured in `said` instead of being shown.
class NumberEditors : public ::testing::Test {
protected:
    void SetUp() override {
        // The tests change the default locale, so it is saved here and restored in TearDown, which
        // keeps later tests from inheriting Spanish or English.
        previousLocale = QLocale();
        // Each message's text is recorded and OK is returned at once, so no dialog waits for a
        // user; the tests check how many messages came and what they said.
        previousResponder = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            said << request.text;
            return int(mrOk);
        });
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        ASSERT_TRUE(db.execute("CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, Numero FLOAT, Entero INTEGER, Texto VARCHAR(20))"));
        ASSERT_TRUE(db.execute("INSERT INTO ITEMS (ID, Numero, Entero) VALUES (1, 7, 7)"));
    }
    void TearDown() override {
        SetMessageDlgResponder(previousResponder);
        QLocale::setDefault(previousLocale);
    }
    // The value is written straight to the file as SQL with seventeen significant digits so the
    // double arrives exactly; the buffer is then reopened on row ID 1 and put into edit, so the
    // editors can change it.
    void Store(const QString& column, double value) {
        ASSERT_TRUE(db.execute(QString("UPDATE ITEMS SET %1 = %2").arg(column, QString::number(value, 'g', 17))));
        ASSERT_TRUE(buffer.open("SELECT * FROM ITEMS", {"ID"}, {1})) << buffer.lastError().toStdString();
        buffer.master()->edit();
    }
    // Apply posts a record still in edit first, because apply works on posted changes; it then
    // applies them keyed by ID.
    void Apply() {
        int retries = 0;
        if (buffer.master()->state() != Dataset::State::Browse) {
            ASSERT_TRUE(buffer.master()->post());
        }
        ASSERT_TRUE(buffer.apply("ID", 3, retries)) << buffer.lastError().toStdString();
    }
    // What another connection reads, as an SQL literal.
    QString Stored(const QString& column) {
        Connection other;
        EXPECT_TRUE(other.openSqliteFile(dir.filePath("DB.mdb")));
        return other.scalar("SELECT quote(" + column + ") FROM ITEMS WHERE ID = 1").toString();
    }
    // A window holding the item's editor bound to `column`, and a text field after it.
    struct Window {
        QWidget widget;
        DbNumberEdit* number = nullptr;
        DbTextEdit* next = nullptr;
    };
    // The text field placed after the number editor gives Tab somewhere to go, and making the
    // window active lets the mouse and key events reach it.
    std::unique_ptr<Window> Open(const char* item, const QString& column) {
        auto window = std::make_unique<Window>();
        auto* box = new QVBoxLayout(&window->widget);
        window->number = qobject_cast<DbNumberEdit*>(CreateRepositoryEditor(item, &window->widget));
        EXPECT_TRUE(window->number) << item;
        window->number->Bind(&source, column);
        window->next = new DbTextEdit(&window->widget);
        window->next->Bind(&source, "Texto");
        box->addWidget(window->number);
        box->addWidget(window->next);
        window->widget.show();
        QApplication::setActiveWindow(&window->widget);
        return window;
    }

    // The members are built in this order: `dir` before `db` opens a file in it, `buffer` takes
    // `&db`, and `source` takes `buffer.master()`, so reordering them would pass objects that are
    // not built yet.
    QLocale previousLocale;
    MessageDlgResponder previousResponder;
    QStringList said;
    QTemporaryDir dir;
    Connection db;
    EditBuffer buffer{&db};
    TDataSource source{"DataSourceMaster", nullptr, buffer.master()};
};

struct NumberTypedCase {
    const QLocale* language;
    const char* typed;
    const char* stored;     // as SQLite quotes it; the 7 there before when refused
    const char* said = "";  // the start of the message, when refused
};

// A refused text leaves the "7.0" that Store put there; an accepted one is stored as a float, so
// Spanish "1.234" becomes "1234.0".
const NumberTypedCase kNumbersTyped[] = {
    {&kSpanish, "12.5", "12.5"},
    {&kSpanish, "12,5", "12.5"},
    {&kSpanish, "1.234", "1234.0"},
    {&kSpanish, "1.234,5", "1234.5"},
    {&kSpanish, "1,234.5", "7.0", "El número introducido no es válido. 1,234.5 Los decimales se escriben tras «,», como en 1.234,5."},
    {&kSpanish, kThirtyDigits, "7.0", "El campo 'Numero' no puede guardar exactamente el número 123456789012345678901234567890"},
    {&kSpanish, "1e999", "7.0", "El número 1e999 es demasiado grande para el campo 'Numero'."},
    {&kEnglish, "12,5", "12.5"},
    {&kEnglish, "12.5", "12.5"},
    {&kEnglish, "1,234", "1234.0"},
    {&kEnglish, "1.234,5", "7.0", "El número introducido no es válido. 1.234,5"},
    {&kEnglish, kThirtyDigits, "7.0", "El campo 'Numero' no puede guardar exactamente"},
    {&kEnglish, "1e999", "7.0", "El número 1e999 es demasiado grande"},
};

const char* const kNumberItems[] = {"brimFloat", "brimMoney", "brimMoneyTotal", "brimPercent2d", "brimCalcMoney"};

// Typed into the field, then Tab; then the window's save check, as OK asks it.
TEST_F(NumberEditors, EveryNumberEditorStoresWhatWasTypedOrSaysWhyAndKeepsIt) {
    // Each item meets each case with Numero reset to 7 and a new window, so no case sees what the
    // one before it left.
    for (const char* item : kNumberItems)
        for (const NumberTypedCase& c : kNumbersTyped) {
            SCOPED_TRACE(std::string(item) + " " + c.language->name().toStdString() + " " + c.typed);
            QLocale::setDefault(*c.language);
            Store("Numero", 7);
            auto window = Open(item, "Numero");
            // After the click, selectAll makes the typed text replace the value shown rather than
            // join it.
            QTest::mouseClick(window->number->Line(), Qt::LeftButton);
            window->number->Line()->selectAll();
            said.clear();
            Keys(QString::fromUtf8(c.typed));
            Key(Qt::Key_Tab);
            // A case is a refusal when it expects a message, that is, when `said` is not empty.
            const bool refused = *c.said;
            EXPECT_EQ(QApplication::focusWidget(), window->next->Line()) << "Tab goes on either way";
            if (refused) {
                ASSERT_EQ(said.size(), 1) << said.join(" / ").toStdString();
                EXPECT_TRUE(said[0].startsWith(QString::fromUtf8(c.said))) << said[0].toStdString();
                EXPECT_EQ(window->number->Line()->text(), QString::fromUtf8(c.typed)) << "kept for mending";
                said.clear();
                // Pending events run before the save check, as they would before a user reaches
                // OK, so the check sees the field as it was left.
                QCoreApplication::processEvents();   // the save is the user's next step
                // The save check refuses the kept text again, says so once more and puts the
                // cursor back in the number field.
                EXPECT_FALSE(CommitTypedValues(&window->widget)) << "no save takes it";
                EXPECT_EQ(said.size(), 1);
                EXPECT_EQ(QApplication::focusWidget(), window->number->Line());
            } else {
                EXPECT_EQ(said, QStringList());
                EXPECT_TRUE(CommitTypedValues(&window->widget));
                if (QString(item) == "brimFloat") {
                    EXPECT_EQ(window->number->Line()->text(), ShownNumber(QString(c.stored).toDouble(), *c.language));
                }
            }
            // Apply runs in both branches: after a refusal it must still leave the 7.0 in the
            // file.
            Apply();
            EXPECT_EQ(Stored("Numero"), c.stored);
        }
}

// Clicked into and left with Tab, a field shows and keeps exactly what it held, however many
// digits the format hides.
TEST_F(NumberEditors, AVisitChangesNeitherTheValueNorWhatIsShown) {
    for (const char* item : kNumberItems)
        for (const QLocale* language : {&kSpanish, &kEnglish})
            for (const double value : {12.345, 1.2345678901234568e29, 0.1, 1234.5}) {
                SCOPED_TRACE(std::string(item) + " " + language->name().toStdString() + " " + std::to_string(value));
                QLocale::setDefault(*language);
                Store("Numero", value);
                const QString before = Stored("Numero");
                auto window = Open(item, "Numero");
                // Clicking the next field first means the number field is unfocused and shows its
                // display text, which is recorded before the visit.
                QTest::mouseClick(window->next->Line(), Qt::LeftButton);
                const QString shown = window->number->Line()->text();
                QTest::mouseClick(window->number->Line(), Qt::LeftButton);
                Key(Qt::Key_Tab);
                EXPECT_EQ(window->number->Line()->text(), shown);
                EXPECT_EQ(window->number->EditValue().toDouble(), value) << "what an unbound editor would store";
                // The dataset is not modified, so the visit alone gave Apply nothing to write.
                EXPECT_FALSE(buffer.master()->isModified());
                Apply();
                EXPECT_EQ(Stored("Numero"), before);
                EXPECT_EQ(said, QStringList());
            }
}

// Spanish "12,5" is 12.5, not a whole number, so it is refused by name and Entero keeps the
// integer literal "7".
TEST_F(NumberEditors, AWholeNumberFieldRefusesDecimals) {
    QLocale::setDefault(kSpanish);
    Store("Entero", 7);
    auto window = Open("brimInt", "Entero");
    QTest::mouseClick(window->number->Line(), Qt::LeftButton);
    window->number->Line()->selectAll();
    Keys("12,5");
    Key(Qt::Key_Tab);
    EXPECT_EQ(said, QStringList{"El campo 'Entero' solo guarda números enteros: 12,5"});
    Apply();
    EXPECT_EQ(Stored("Entero"), "7");
}

// A number cell of a grid, whole or decimal, with the grid's own editor and with a
// repository item's: only visited, typed with the other mark, and refused in words with
// the editor kept for mending.
struct GridNumberCase {
    const char* column;
    // Spanish types the "." form and English the "," form, the mark each language does not use for
    // decimals.
    const char* item;        // a repository item's editor for the column; null: the grid's own
    const char* typed[2];    // Spanish, English: the other mark
    // The value a cell holds after the accepted typing; "1.234" and "1,234" both give 1234 because
    // the mark groups thousands.
    double taken;
    const char* refusedTyped;
    const char* said;
};
const GridNumberCase kGridNumbers[] = {
    {"Numero", nullptr, {"12.5", "12,5"}, 12.5, "1e999", "El número 1e999 es demasiado grande"},
    {"Numero", "brimMoney", {"12.5", "12,5"}, 12.5, "1e999", "El número 1e999 es demasiado grande"},
    {"Entero", nullptr, {"1.234", "1,234"}, 1234, "1e999", "El número 1e999 es demasiado grande"},
    {"Entero", nullptr, {"1.234", "1,234"}, 1234, "2,5", "El campo 'Entero' solo guarda números enteros"},
    {"Entero", "brimText", {"1.234", "1,234"}, 1234, "7.5", "El campo 'Entero' solo guarda números enteros"},
};

TEST_F(NumberEditors, AGridCellTakesNumbersAsTheFormsDo) {
    for (const GridNumberCase& c : kGridNumbers)
        for (const QLocale* language : {&kSpanish, &kEnglish}) {
            SCOPED_TRACE(std::string(c.column) + " " + (c.item ? c.item : "grid") + " " + language->name().toStdString() +
                         " " + c.refusedTyped);
            QLocale::setDefault(*language);
            // A value with seventeen significant digits makes any rounding to the displayed digits
            // show up in the visit check.
            ASSERT_TRUE(db.execute("UPDATE ITEMS SET Numero = 1.2345678901234568e29, Entero = 7"));
            Dataset rows(&db);
            rows.setSql("SELECT * FROM ITEMS");
            ASSERT_TRUE(rows.open());
            GridView grid;
            grid.Model()->SetDataset(&rows);
            std::unique_ptr<RepositoryDelegate> item;
            if (c.item) {
                item = std::make_unique<RepositoryDelegate>(c.item);
                grid.SetColumnDelegate(c.column, item.get());
            }
            grid.SetEditing(true);
            grid.resize(600, 200);
            grid.show();
            QApplication::setActiveWindow(&grid);
            const QModelIndex cell = grid.Model()->index(0, grid.ColumnOfField(c.column));
            if (!c.item && QString(c.column) == "Numero") {
                EXPECT_EQ(cell.data().toString(), ShownNumber(1.2345678901234568e29, *language)) << "as the form shows it";
            }
            // Opens the cell's editor when it is not already open and returns the focused line
            // edit, or null when the editor is not a line edit.
            const auto edit = [&] {
                grid.setCurrentIndex(cell);
                if (!grid.EditorOpen()) grid.edit(cell);
                return qobject_cast<QLineEdit*>(QApplication::focusWidget());
            };
            const double before = rows.value(c.column).toDouble();
            QLineEdit* line = edit();
            ASSERT_TRUE(line) << "a number line, not a spin box";
            // The editor is left with Tab without typing, so nothing should change.
            Key(Qt::Key_Tab);   // only visited
            QCoreApplication::processEvents();
            // Browse means the visit never put the dataset into edit.
            EXPECT_EQ(rows.state(), Dataset::State::Browse) << "nothing changed";
            EXPECT_EQ(rows.value(c.column).toDouble(), before);

            line = edit();
            ASSERT_TRUE(line);
            line->selectAll();
            // Index 0 holds the Spanish text and index 1 the English.
            Keys(c.typed[language == &kSpanish ? 0 : 1]);
            Key(Qt::Key_Tab);
            QCoreApplication::processEvents();
            EXPECT_EQ(rows.value(c.column).toDouble(), c.taken);

            line = edit();
            ASSERT_TRUE(line);
            line->selectAll();
            said.clear();
            Keys(c.refusedTyped);
            Key(Qt::Key_Tab);
            QCoreApplication::processEvents();
            ASSERT_EQ(said.size(), 1);
            EXPECT_TRUE(said[0].startsWith(c.said)) << said[0].toStdString();
            // The refused text leaves the value taken in the step before.
            EXPECT_EQ(rows.value(c.column).toDouble(), c.taken);
            EXPECT_TRUE(grid.EditorOpen()) << "kept for mending";
            EXPECT_EQ(line->text(), c.refusedTyped);
            EXPECT_EQ(QApplication::focusWidget(), line) << "the cursor stays in it";
            // Escape closes the editor kept open for mending, and cancel drops the pending edit
            // before the grid and the dataset end with the loop.
            Key(Qt::Key_Escape);
            rows.cancel();
        }
}

}  // namespace
