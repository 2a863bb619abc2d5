// The recurrence editor driven as a person drives it (offscreen): every kind of record
// comes back as it went in, input becomes the record it shows, range dates are typed in
// the language's short form, a range that ends before it starts is refused, and a series'
// extra dates stay through it unless the user lets them go.
#include "app/agenda/EventsFixture.h"
#include "app/agenda/RecurrenceRecords.h"
#include "agenda/UnitBrimcxSchedulerRecurrenceEventEditorForm.h"
#include "shell/MessageDlg.h"
#include "platform/pim/ICalendar.h"
#include "platform/scheduler/SchedulerEditors.h"
#include "platform/scheduler/SchedulerEvent.h"
#include "platform/editors/TypedDateEdit.h"
#include "platform/scheduler/WallTime.h"
#include "shell/Language.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QDateTime kStart = WallTime(QDate(2024, 3, 4), QTime(9, 0));

class RecurrenceEditor : public ::testing::Test {
protected:
    void SetUp() override {
        previous = SetMessageDlgResponder([this](const MessageDlgRequest& request) {
            messages << request.text;
            return int(mrOk);
        });
    }
    void TearDown() override { SetMessageDlgResponder(previous); }

    static SchedulerEvent Pattern(const RecurrenceInfo& info) {
        SchedulerEvent event(SchedulerField::FirstCustom);
        event.SetTimes(kStart, kStart.addSecs(90 * 60));
        event.SetType(EventType::Pattern);
        event.SetRecurrence(info);
        return event;
    }
    template <typename T> static T* Find(QWidget& form, const char* name) {
        T* widget = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    static void Click(QWidget& form, const char* name) { QTest::mouseClick(Find<QAbstractButton>(form, name), Qt::LeftButton, {}, QPoint(5, 5)); }
    static void Type(QWidget& form, const char* name, const QString& text) {
        auto* spin = Find<QAbstractSpinBox>(form, name);
        spin->setFocus();
        spin->selectAll();
        QTest::keyClicks(spin, text);
    }
    // Over what the date or time editor shows, as a user selects it and types.
    static void TypeDate(QWidget& form, const char* name, const QString& text) {
        QLineEdit* line = Find<TypedDateEdit>(form, name)->Line();
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    }
    static void Choose(QWidget& form, const char* name, int index) {
        auto* combo = Find<QComboBox>(form, name);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Home);
        for (int i = 0; i < index; ++i) QTest::keyClick(combo, Qt::Key_Down);
    }

    QStringList messages;
    MessageDlgResponder previous;
};

TEST_F(RecurrenceEditor, EveryKindOfRecordComesBackAsItWentIn) {
    using R = RecurrenceInfo;
    RecurrenceInfo everyTwoYears = Record(R::Yearly, 6, R::Tuesday, 2, 0, -1);
    everyTwoYears.YearPeriodicity = 2;
    RecurrenceInfo dismissed = Record(R::Daily, 1, R::Day, 1, 0, -1);
    dismissed.DismissDate = QDateTime(QDate(2024, 3, 5), QTime(9, 0));
    dismissed.UnknownKeys = {{"later", "kept"}};
    RecurrenceInfo imported = Record(R::Weekly, 1, R::Day, 1, 2, -1);
    imported.RRule = "FREQ=WEEKLY;BYDAY=MO;BYHOUR=9,15";
    imported.TimeZone = "UTC";
    RecurrenceInfo fromNewYork = Record(R::Weekly, 1, R::Day, 1, 2, 6);
    fromNewYork.TimeZone = "America/New_York";
    // The most a record keeps: the boxes show it all, never a smaller period or count.
    RecurrenceInfo everyCentury = Record(R::Yearly, 3, R::Day, 4, 0, R::kMaxCount);
    everyCentury.YearPeriodicity = 100;
    // A series starts on its first occurrence: the range's first day, Monday 4 March, when
    // the rule falls on it, else the first day after it that it does.
    struct Case { RecurrenceInfo record; QDate first; };
    const Case cases[] = {
        {Record(R::Daily, 3, R::Day, 1, 0, -1), QDate(2024, 3, 4)},
        {Record(R::Daily, 1, R::WeekDay, 1, 0, 10), QDate(2024, 3, 4)},
        {Record(R::Weekly, 2, R::Day, 1, 2 | 8 | 32, 0, QDate(2024, 12, 31)), QDate(2024, 3, 4)},
        {Record(R::Monthly, 3, R::Day, 31, 0, -1), QDate(2024, 3, 31)},
        {Record(R::Monthly, 1, R::Friday, 5, 0, 12), QDate(2024, 3, 29)},
        {Record(R::Monthly, 2, R::WeekEndDay, 1, 0, -1), QDate(2024, 5, 4)},
        {Record(R::Yearly, 3, R::Day, 5, 0, -1), QDate(2024, 3, 5)},
        {everyTwoYears, QDate(2024, 6, 11)},
        {dismissed, QDate(2024, 3, 4)},
        {imported, QDate(2024, 3, 4)},
        {fromNewYork, QDate(2024, 3, 4)},
        {Record(R::Daily, R::kMaxPeriodicity, R::Day, 1, 0, R::kMaxCount), QDate(2024, 3, 4)},
        {Record(R::Weekly, 1000, R::Day, 1, 2, -1), QDate(2024, 3, 4)},
        {Record(R::Monthly, 1000, R::Day, 4, 0, -1), QDate(2024, 3, 4)},
        {Record(R::Monthly, R::kMaxPeriodicity, R::Monday, 1, 0, -1), QDate(2024, 3, 4)},
        {everyCentury, QDate(2024, 3, 4)},
    };
    for (const auto& [record, first] : cases) {
        SchedulerEvent event = Pattern(record);
        TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
        form.show();
        Click(form, "btnOk");
        EXPECT_EQ(form.result(), QDialog::Accepted) << record.toText().toStdString();
        ASSERT_TRUE(event.Recurrence());
        RecurrenceInfo expected = record;
        expected.Start = first;
        EXPECT_EQ(*event.Recurrence(), expected) << record.toText().toStdString() << "\n" << event.Recurrence()->toText().toStdString();
        EXPECT_EQ(event.Start(), WallTime(first, kStart.time())) << record.toText().toStdString();
        EXPECT_EQ(event.Finish(), event.Start().addSecs(90 * 60));
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RecurrenceEditor, WhatTheUserChoosesBecomesTheRecord) {
    SchedulerEvent event(SchedulerField::FirstCustom);
    event.SetTimes(kStart, kStart.addSecs(3600));
    TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
    form.show();
    QApplication::setActiveWindow(&form);   // the times are taken as the user leaves them
    EXPECT_FALSE(Find<QPushButton>(form, "btnRemove")->isEnabled()) << "nothing to remove from a single event";
    // The last Friday of every second month, ten times, from 2 to half past 5 in the afternoon.
    Click(form, "rbMonthly");
    Click(form, "rbMonthlyDayType");
    Choose(form, "cbMonthlyWeek", 4);
    Choose(form, "cbMonthlyDayType", 8);
    Type(form, "seMonthlyPeriodicity2", "2");
    Click(form, "rbEndAfter");
    Type(form, "seCount", "10");
    TypeDate(form, "teStart", "2 pm");
    QTest::keyClick(Find<TypedDateEdit>(form, "teStart")->Line(), Qt::Key_Tab);
    Choose(form, "cbDuration", 6);   // 2 hours
    EXPECT_EQ(Find<TypedDateEdit>(form, "teEnd")->Value().toTime(), QTime(16, 0));
    TypeDate(form, "teEnd", "17:30");   // a later end lengthens the meeting
    QTest::keyClick(Find<TypedDateEdit>(form, "teEnd")->Line(), Qt::Key_Tab);
    EXPECT_EQ(Find<QComboBox>(form, "cbDuration")->currentData().toInt(), 210);
    Click(form, "btnOk");

    ASSERT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(event.Type(), EventType::Pattern);
    // Made on a Monday, the series starts on its first occurrence: the last Friday of March.
    EXPECT_EQ(event.Start(), WallTime(QDate(2024, 3, 29), QTime(14, 0)));
    EXPECT_EQ(event.Finish(), WallTime(QDate(2024, 3, 29), QTime(17, 30)));
    RecurrenceInfo expected = Record(RecurrenceInfo::Monthly, 2, RecurrenceInfo::Friday, 5, 0, 10);
    expected.Start = QDate(2024, 3, 29);
    EXPECT_EQ(event.Recurrence()->toText(), expected.toText());
}

TEST_F(RecurrenceEditor, RefusesAnEndBeforeTheStartAndAWeekWithoutDays) {
    SchedulerEvent event = Pattern(Record(RecurrenceInfo::Weekly, 1, RecurrenceInfo::Day, 1, 2, -1));
    const QString stored = event.Recurrence()->toText();
    TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
    form.show();
    Click(form, "rbEndBy");
    TypeDate(form, "deEndBy", "03/03/2024");
    Click(form, "btnOk");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(messages, QStringList{"La fecha de finalización es anterior a la de comienzo."});
    Click(form, "rbNoEndDate");
    Click(form, "cbWeekDay1");   // Monday off: no day left
    Click(form, "btnOk");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(event.Recurrence()->toText(), stored) << "nothing changes until OK succeeds";
}

struct TypedRange {
    const char* language;
    const char* start;
    const char* endBy;
    QDate storedStart, storedEnd;   // invalid: refused with the message
    const char* message;
};
const TypedRange kTypedRanges[] = {
    {"Español", "15/03/2024", "150624", QDate(2024, 3, 15), QDate(2024, 6, 15), nullptr},
    {"English", "3/15/2024", "06/15/24", QDate(2024, 3, 15), QDate(2024, 6, 15), nullptr},
    {"Deutsch", "15.3.24", "2024-06-15", QDate(2024, 3, 15), QDate(2024, 6, 15), nullptr},
    {"Español", "31/02/2024", "15/06/2024", {}, {}, "La fecha introducida no es válida. 31/02/2024"},
    {"English", "3/15/2024", "15/06/2024", {}, {}, "La fecha introducida no es válida. 15/06/2024"},
    {"Español", "", "15/06/2024", {}, {}, "La fecha introducida no es válida."},
    {"Español", "15/03/2024", "", {}, {}, "La fecha introducida no es válida."},
};

// The range's dates as the user types them into the editors, then OK with the mouse: the
// record takes them, or the user reads once why not and the window stays with the text.
TEST_F(RecurrenceEditor, RangeDatesAreTypedInTheLanguagesShortForm) {
    const QLocale previousLocale;
    for (const TypedRange& c : kTypedRanges) {
        const std::string name = std::string(c.language) + " '" + c.start + "' '" + c.endBy + "'";
        QLocale::setDefault(LocaleOfLanguage(QString::fromUtf8(c.language)));
        SchedulerEvent event = Pattern(Record(RecurrenceInfo::Daily, 1, RecurrenceInfo::Day, 1, 0, -1));
        const QString stored = event.Recurrence()->toText();
        TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
        form.show();
        QApplication::setActiveWindow(&form);
        messages.clear();
        Click(form, "rbEndBy");
        TypeDate(form, "deStart", QString::fromUtf8(c.start));
        TypeDate(form, "deEndBy", QString::fromUtf8(c.endBy));
        Click(form, "btnOk");
        if (c.message) {
            EXPECT_TRUE(form.isVisible()) << name;
            EXPECT_EQ(messages, QStringList{QString::fromUtf8(c.message)}) << name;
            EXPECT_EQ(event.Recurrence()->toText(), stored) << name;
            EXPECT_EQ(Find<TypedDateEdit>(form, "deEndBy")->Line()->text(), QString::fromUtf8(c.endBy)) << name;
            continue;
        }
        ASSERT_EQ(form.result(), QDialog::Accepted) << name;
        EXPECT_TRUE(messages.isEmpty()) << name << messages.join(u'|').toStdString();
        EXPECT_EQ(event.Recurrence()->Start, c.storedStart) << name;
        EXPECT_EQ(event.Recurrence()->Finish, c.storedEnd) << name;
        EXPECT_EQ(event.Recurrence()->Count, 0) << name;
        EXPECT_EQ(event.Start(), WallTime(c.storedStart, kStart.time())) << name;
    }
    QLocale::setDefault(previousLocale);
}

TEST_F(RecurrenceEditor, RemoveMakesTheEventSingle) {
    SchedulerEvent event = Pattern(Record(RecurrenceInfo::Daily, 1, RecurrenceInfo::Day, 1, 0, -1));
    TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
    form.show();
    Click(form, "btnRemove");
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(event.Type(), EventType::None);
    EXPECT_EQ(event.Recurrence(), nullptr);
}

// Replaced, the rule still repeats on the clock of the zone it came from: the days and
// the time the editor shows are the rule's, read there.
TEST_F(RecurrenceEditor, AnImportedRuleIsShownReadOnlyUntilReplaced) {
    RecurrenceInfo imported = Record(RecurrenceInfo::Weekly, 1, RecurrenceInfo::Day, 1, 2, -1);
    imported.RRule = "FREQ=WEEKLY;BYDAY=MO;BYHOUR=9,15";
    imported.TimeZone = "America/New_York";
    SchedulerEvent event = Pattern(imported);
    TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
    form.show();
    EXPECT_EQ(Find<QLineEdit>(form, "edRRule")->text(), imported.RRule);
    EXPECT_TRUE(Find<QLineEdit>(form, "edRRule")->isReadOnly());
    EXPECT_FALSE(Find<QRadioButton>(form, "rbDaily")->isEnabled());
    Click(form, "btnReplaceRule");
    EXPECT_TRUE(Find<QRadioButton>(form, "rbDaily")->isEnabled());
    EXPECT_TRUE(Find<QWidget>(form, "pnlWeekly")->isVisible());
    Click(form, "btnOk");
    ASSERT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(event.Recurrence()->RRule.isEmpty());
    EXPECT_EQ(event.Recurrence()->toRRule(), "FREQ=WEEKLY;INTERVAL=1;WKST=MO;BYDAY=MO");
    EXPECT_EQ(event.Recurrence()->TimeZone, "America/New_York");
}

// A stored record this program cannot read (a count beyond what it keeps, stored before such
// rules were refused) is shown as it is stored, and OK leaves it so: the dialog never offers
// a rule of its own in its place.
TEST_F(RecurrenceEditor, ARecordItCannotReadIsShownAsStoredAndKept) {
    const QString stored = "v=1;kind=0;period=1;count=100000000;start=2026-12-01;rrule=FREQ=DAILY%3BCOUNT=100000000";
    SchedulerEvent event(SchedulerField::FirstCustom);
    event.SetTimes(kStart, kStart.addSecs(3600));
    event.SetType(EventType::Pattern);
    event.setValue(SchedulerField::RecurrenceInfo, stored);
    ASSERT_FALSE(event.Recurrence());
    TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
    form.show();
    EXPECT_TRUE(Find<QWidget>(form, "pnlRRule")->isVisible());
    EXPECT_EQ(Find<QLineEdit>(form, "edRRule")->text(), stored);
    for (const char* kind : {"pnlDaily", "pnlWeekly", "pnlMonthly", "pnlYearly"})
        EXPECT_FALSE(Find<QWidget>(form, kind)->isVisible()) << kind;
    Click(form, "btnOk");
    EXPECT_EQ(form.result(), QDialog::Rejected) << "nothing changed";
    EXPECT_EQ(event.value(SchedulerField::RecurrenceInfo).toString(), stored);
    EXPECT_EQ(event.Type(), EventType::Pattern);
    EXPECT_TRUE(messages.isEmpty());
}

}  // namespace

namespace {

// A series imported with dates besides its rule, edited in the agenda: the recurrence editor
// opened from the event's Periodicidad, driven by clicks (the imported rule replaced to change
// the pattern, as a user must), then the event stored with Aceptar.
class ExtraDatesInTheEditor : public EventsFixture {
protected:
    // A weekly series of three from Tuesday 5 March at 9:00, with extra dates on Thursday 7
    // March at 12:00 and Tuesday 2 April at 9:00; its key.
    qint64 ImportSeries(const QString& caption) {
        const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:" + caption.toUtf8() +
                                "\r\nSUMMARY:" + caption.toUtf8() +
                                "\r\nDTSTART:20240305T090000\r\nDTEND:20240305T093000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n"
                                "RDATE:20240307T120000,20240402T090000\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        ICalendarContent content;
        QString error;
        EXPECT_TRUE(ReadICalendar(text, Storage(), QTimeZone::systemTimeZone(), content, error)) << error.toStdString();
        EXPECT_TRUE(StoreICalendarEvents(View(), content.events, error)) << error.toStdString();
        for (const SchedulerEvent& event : Storage().Events())
            if (event.Caption() == caption) return event.ID;
        ADD_FAILURE() << "not imported";
        return 0;
    }
    // The series' days in March and April as the agenda shows them.
    QStringList Shown(qint64 id) {
        QStringList days;
        for (const EventOccurrence& o :
             Storage().Occurrences(At(2024, 3, 1), At(2024, 5, 1), [id](const SchedulerEvent& e) { return e.ID == id; }))
            days << o.start.toString("dd/MM HH:mm");
        return days;
    }
    static void Press(QWidget& form, const char* name) {
        auto* button = form.findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    }
};

TEST_F(ExtraDatesInTheEditor, AreShownAndKeptUnlessTheUserLetsThemGo) {
    const QStringList asImported = {"05/03 09:00", "07/03 12:00", "12/03 09:00", "19/03 09:00", "02/04 09:00"};
    const QString beforeStart =
        "1 fechas añadidas de la serie quedan antes de su nuevo comienzo y se quitarán. ¿Desea continuar?";
    const QString withRule = "La serie tiene 2 fechas añadidas, que se quitarán con la periodicidad. ¿Desea continuar?";
    using Steps = std::function<void(QWidget&)>;
    // The range's first day typed over the one shown, Friday 8 March, then Aceptar.
    const Steps startingOnFriday = [](QWidget& form) {
        Press(form, "btnReplaceRule");
        QLineEdit* line = form.findChild<TypedDateEdit*>("deStart")->Line();
        line->setFocus();
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, "08/03/2024");
        Press(form, "btnOk");
    };
    struct Case {
        const char* name;
        Steps steps;   // a window still open afterwards is cancelled
        int answer;
        QString asked;
        QStringList shown;
        int datesStored;   // -1: a single event
    };
    const Case cases[] = {
        {"Aceptar without a change", [](QWidget& form) { Press(form, "btnOk"); }, mrYes, {}, asImported, 2},
        {"another kind of pattern",
         [](QWidget& form) {
             Press(form, "btnReplaceRule");
             Press(form, "rbDaily");
             Press(form, "btnOk");
         },
         mrYes, {}, {"05/03 09:00", "06/03 09:00", "07/03 09:00", "07/03 12:00", "02/04 09:00"}, 2},
        {"the range moved past an extra date, No", startingOnFriday, mrNo, beforeStart, asImported, 2},
        {"the range moved past an extra date, Yes", startingOnFriday, mrYes, beforeStart, {"12/03 09:00", "19/03 09:00", "26/03 09:00", "02/04 09:00"}, 1},
        {"Quitar periodicidad, No", [](QWidget& form) { Press(form, "btnRemove"); }, mrNo, withRule, asImported, 2},
        {"Quitar periodicidad, Yes", [](QWidget& form) { Press(form, "btnRemove"); }, mrYes, withRule, {"05/03 09:00"}, -1},
    };
    int imported = 0;
    for (const Case& c : cases) {
        const qint64 id = ImportSeries(QStringLiteral("Visitas %1").arg(++imported));
        ASSERT_EQ(Shown(id), asImported) << c.name;
        QString label;
        SchedulerEditors::Current().RecurrenceEditor = [&](QWidget* owner, SchedulerEvent& event) {
            TBrimcxSchedulerRecurrenceEventEditorForm form(owner, event);
            form.show();
            QApplication::setActiveWindow(&form);
            if (auto* extra = form.findChild<QLabel*>("lbExtraDates"); extra && extra->isVisible()) label = extra->text();
            c.steps(form);
            if (form.isVisible()) Press(form, "btnCancel");
            return form.result() == QDialog::Accepted;
        };
        answer = c.answer;
        shown.clear();
        EditStored(id, [&](TBrimcxSchedulerEventEditorForm& form) {
            Click(form, form.dxBarLargeButtonPeriodicidad);
            form.OK();
        });
        SchedulerEditors::Current().RecurrenceEditor = nullptr;
        EXPECT_EQ(label, "Y en 2 fechas añadidas, que se conservan.") << c.name;
        EXPECT_EQ(shown, c.asked.isEmpty() ? QStringList() : QStringList{c.asked}) << c.name;
        EXPECT_EQ(Shown(id), c.shown) << c.name;
        RecurrenceInfo stored;
        const bool series = RecurrenceInfo::fromText(Stored("RecurrenciaInfo", id).toString(), stored);
        EXPECT_EQ(series ? int(stored.Dates.size()) : -1, c.datesStored) << c.name;
    }
}

}  // namespace
