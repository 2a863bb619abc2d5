// Dates and times as users type them into the date editor, in the program's languages:
// real keys into the real editor bound to a record, then what the record holds or the
// message the user reads. The calendar opens at the date shown, or today, in the language.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"
#include "platform/data/TDataSource.h"
#include "platform/editors/DataEditors.h"
#include "platform/editors/TypedDate.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/shell/ModalReturn.h"
#include "shell/Language.h"
#include "shell/MessageDlg.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A shown window with the bound date editor and a second field to leave it for.
struct DateWindow {
    explicit DateWindow(TDataSource& source) {
        auto* box = new QVBoxLayout(&window);
        box->addWidget(date);
        box->addWidget(other);
        date->Bind(&source, "Fecha");
        window.show();
        QApplication::setActiveWindow(&window);
    }
    QWidget window;
    DbDateEdit* date = new DbDateEdit(&window);
    QLineEdit* other = new QLineEdit(&window);
};

class TypedDates : public ::testing::Test {
protected:
    void SetUp() override {
        previousLocale_ = QLocale();
        previousResponder_ = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            messages.push_back(request.text);
            return int(mrOk);
        });
        ASSERT_TRUE(db.openSqliteFile(dir.filePath("DB.mdb"), Connection::Create::IfMissing));
        ASSERT_TRUE(db.execute("CREATE TABLE ITEMS (ID INTEGER PRIMARY KEY, Fecha DATETIME)"));
        ASSERT_TRUE(db.execute("INSERT INTO ITEMS (ID) VALUES (1)"));
        ASSERT_TRUE(buffer.open("SELECT * FROM ITEMS", {"ID"}, {1})) << buffer.lastError().toStdString();
    }
    void TearDown() override {
        SetMessageDlgResponder(previousResponder_);
        QLocale::setDefault(previousLocale_);
    }
    Dataset& Row() { return *buffer.master(); }

    std::vector<QString> messages;
    QTemporaryDir dir;
    Connection db;
    EditBuffer buffer{&db};
    TDataSource source{"DataSourceMaster", nullptr, buffer.master()};

private:
    QLocale previousLocale_;
    MessageDlgResponder previousResponder_;
};

struct TypedCase {
    const char* language;
    const char* typed;
    QDate stored;             // invalid: NULL, or refused when `refused`
    bool refused = false;     // a message, the text kept, the record unchanged
};
const int kThisYear = QDate::currentDate().year();
const TypedCase kTyped[] = {
    {"Español", "15/03/1980", QDate(1980, 3, 15)},
    {"Español", "15031980", QDate(1980, 3, 15)},
    {"Español", "150380", QDate(1980, 3, 15)},
    {"Español", "15-3-80", QDate(1980, 3, 15)},
    {"Español", "1980-03-15", QDate(1980, 3, 15)},          // ISO in every language
    {"Español", "15/3", QDate(kThisYear, 3, 15)},           // this year
    {"Español", "1/1/05", QDate(2005, 1, 1)},                // two digits: within eighty years back
    {"Español", "31/02/1980", QDate(), true},
    {"Español", "15/13/1980", QDate(), true},
    {"Español", "lunes", QDate(), true},
    {"Español", "", QDate()},                                // empty stays empty
    {"English", "3/15/1980", QDate(1980, 3, 15)},            // month first
    {"English", "15/03/1980", QDate(), true},
    {"English", "1980-03-15", QDate(1980, 3, 15)},
    {"Deutsch", "15.03.1980", QDate(1980, 3, 15)},
    {"Deutsch", "15.3.80", QDate(1980, 3, 15)},
    {"Français", "15/03/1980", QDate(1980, 3, 15)},
    {"Català", "15/3/80", QDate(1980, 3, 15)},
    {"Japanese", "1980/03/15", QDate(1980, 3, 15)},          // year first
    {"Japanese", "19800315", QDate(1980, 3, 15)},
    {"Chinese", "1980/3/15", QDate(1980, 3, 15)},
};

TEST_F(TypedDates, TypedTextsBecomeTheStoredDateOrAMessage) {
    DateWindow form(source);
    DbDateEdit* date = form.date;
    for (const TypedCase& c : kTyped) {
        const QString name = QString::fromUtf8(c.language) + " '" + QString::fromUtf8(c.typed) + "'";
        QLocale::setDefault(LocaleOfLanguage(QString::fromUtf8(c.language)));
        Row().edit();
        Row().setValue("Fecha", QDate(2001, 2, 3));
        messages.clear();
        QLineEdit* line = date->DateEdit()->Line();
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, QString::fromUtf8(c.typed));
        QTest::keyClick(line, Qt::Key_Tab);   // the user leaves the editor
        if (c.refused) {
            ASSERT_EQ(messages.size(), 1u) << name.toStdString();
            EXPECT_EQ(messages[0], "La fecha introducida no es válida. " + QString::fromUtf8(c.typed)) << name.toStdString();
            EXPECT_EQ(line->text(), QString::fromUtf8(c.typed)) << name.toStdString();
            EXPECT_EQ(Row().value("Fecha").toDate(), QDate(2001, 2, 3)) << name.toStdString();
            continue;
        }
        EXPECT_TRUE(messages.empty()) << name.toStdString();
        EXPECT_EQ(Row().value("Fecha").toDate(), c.stored) << name.toStdString();
        EXPECT_EQ(Row().value("Fecha").isValid(), c.stored.isValid()) << name.toStdString();
        if (c.stored.isValid()) {
            EXPECT_EQ(line->text(), QLocale().toString(c.stored, ShownDateFormat(QLocale()))) << name.toStdString();
        }
    }
    // What the file holds after the last case (ISO from every language).
    ASSERT_TRUE(Row().post());
    int retries = 0;
    ASSERT_TRUE(buffer.apply("ID", 3, retries)) << buffer.lastError().toStdString();
    Connection reader;
    ASSERT_TRUE(reader.openSqliteFile(dir.filePath("DB.mdb")));
    EXPECT_TRUE(reader.scalar("SELECT Fecha FROM ITEMS").toString().startsWith("1980-03-15"));
}

struct TimeCase {
    const char* language;
    const char* typed;
    QTime time;   // invalid: refused
};
const TimeCase kTimes[] = {
    {"Español", "9:30", QTime(9, 30)},   {"Español", "0930", QTime(9, 30)}, {"Español", "21.05", QTime(21, 5)},
    {"Español", "9", QTime(9, 0)},       {"Español", "25:00", QTime()},     {"Español", "9:75", QTime()},
    {"English", "9:30 PM", QTime(21, 30)}, {"English", "12:15 am", QTime(0, 15)}, {"English", "13:00 pm", QTime()},
    {"Deutsch", "14:45", QTime(14, 45)},
};

// The agenda's editors show a date and a time in one: both are typed as the language writes them.
TEST_F(TypedDates, ADateTimeEditorTakesTypedTimes) {
    for (const TimeCase& c : kTimes) {
        const QString name = QString::fromUtf8(c.language) + " '" + QString::fromUtf8(c.typed) + "'";
        QLocale::setDefault(LocaleOfLanguage(QString::fromUtf8(c.language)));
        EXPECT_EQ(ParseTypedTime(QString::fromUtf8(c.typed), QLocale()).value_or(QTime()), c.time) << name.toStdString();
    }
    QLocale::setDefault(LocaleOfLanguage("Español"));
    TypedDateEdit editor(TypedDateEdit::Shows::DateTime);
    QVariant edited;
    QObject::connect(&editor, &TypedDateEdit::ValueEdited, [&](const QVariant& value) { edited = value; });
    editor.show();
    QTest::keyClicks(editor.Line(), "15/03/2027 9:05");
    QTest::keyClick(editor.Line(), Qt::Key_Return);
    EXPECT_EQ(edited.toDateTime(), QDateTime(QDate(2027, 3, 15), QTime(9, 5)));
    EXPECT_EQ(editor.Line()->text(), "15/03/2027 9:05");
    messages.clear();
    editor.Line()->clear();
    QTest::keyClicks(editor.Line(), "15/03/2027 27:00");
    QTest::keyClick(editor.Line(), Qt::Key_Return);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(editor.Value().toDateTime(), QDateTime(QDate(2027, 3, 15), QTime(9, 5)));
}

// The calendar opens at the date shown (today for an empty editor) and names the months
// and days in the program's language; a click on a day takes it.
TEST_F(TypedDates, TheCalendarOpensAtTheShownDateInTheLanguage) {
    struct Case { const char* language; QDate shown; const char* month; };
    const Case cases[] = {{"Español", QDate(1980, 3, 15), "marzo"}, {"English", QDate(), nullptr},
                          {"Deutsch", QDate(2026, 5, 1), "Mai"}};
    for (const Case& c : cases) {
        QLocale::setDefault(LocaleOfLanguage(QString::fromUtf8(c.language)));
        TypedDateEdit editor(TypedDateEdit::Shows::Date);
        editor.SetValue(c.shown.isValid() ? QVariant(c.shown) : QVariant());
        editor.show();
        QTest::mouseClick(editor.CalendarButton(), Qt::LeftButton);
        auto* calendar = editor.findChild<QCalendarWidget*>();
        ASSERT_NE(calendar, nullptr) << c.language;
        const QDate expected = c.shown.isValid() ? c.shown : QDate::currentDate();
        EXPECT_EQ(calendar->selectedDate(), expected) << c.language;
        EXPECT_EQ(calendar->locale(), QLocale()) << c.language;
        if (c.month) {
            EXPECT_EQ(calendar->locale().standaloneMonthName(expected.month()), QString::fromUtf8(c.month));
        }
        const QDate picked = expected.addDays(1);
        calendar->setSelectedDate(picked);
        emit calendar->clicked(picked);
        EXPECT_EQ(editor.Value().toDate(), picked) << c.language;
    }
}

// Escape closes the calendar and nothing else: the window around the editor keeps its
// own Escape (close) for when the calendar is not open.
TEST_F(TypedDates, EscapeInTheCalendarClosesOnlyTheCalendar) {
    QLocale::setDefault(LocaleOfLanguage("English"));
    QWidget window;
    auto* editor = new TypedDateEdit(TypedDateEdit::Shows::Date, &window);
    new QVBoxLayout(&window);
    window.layout()->addWidget(editor);
    int closes = 0;
    QAction close(&window);
    close.setShortcut(Qt::Key_Escape);
    close.setShortcutContext(Qt::WidgetWithChildrenShortcut);
    window.addAction(&close);
    QObject::connect(&close, &QAction::triggered, [&] { ++closes; });
    window.show();
    QApplication::setActiveWindow(&window);
    editor->SetValue(QDate(1981, 3, 16));
    QTest::mouseClick(editor->CalendarButton(), Qt::LeftButton);
    auto* calendar = editor->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    QWidget* popup = calendar->window();
    ASSERT_TRUE(popup->isVisible());
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused && popup->isAncestorOf(focused) ? focused : calendar, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(closes, 0) << "the window's Escape fired too";
    EXPECT_EQ(editor->Value().toDate(), QDate(1981, 3, 16));
    editor->Line()->setFocus();
    QTest::keyClick(editor->Line(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1) << "without the calendar, Escape is the window's";
}

// The refusal in the real message box, closed with Enter as a user does: the editor has the
// keyboard again, and the date typed over the refused one is taken when the user leaves.
TEST_F(TypedDates, AfterTheRefusalsBoxTheMendedDateIsTakenOnLeaving) {
    QLocale::setDefault(LocaleOfLanguage("Español"));
    SetMessageDlgResponder({});
    ReturnKeyboardAfterModalWindows(*qApp);   // as the program does
    DateWindow form(source);
    DbDateEdit* date = form.date;
    Row().edit();
    QLineEdit* line = date->DateEdit()->Line();
    line->setFocus();
    QString shown;
    QTimer::singleShot(0, [&shown] {
        auto* refusal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!refusal) return;
        shown = refusal->text();
        QTest::keyClick(refusal, Qt::Key_Return);
    });
    QTest::keyClicks(line, "31/02/1980");
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_EQ(shown, QString::fromUtf8("La fecha introducida no es válida. 31/02/1980"));
    QApplication::processEvents();   // the window's activation comes as an event
    ASSERT_EQ(QApplication::focusWidget(), line) << "the keyboard stays with the refused date";
    QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(line, "150380");
    QTest::keyClick(line, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.other);
    EXPECT_EQ(line->text(), "15/03/1980");
    EXPECT_EQ(Row().value("Fecha").toDate(), QDate(1980, 3, 15));
}

}  // namespace
