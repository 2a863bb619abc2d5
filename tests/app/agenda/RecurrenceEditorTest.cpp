// The recurrence editor driven as a person drives it (offscreen): every kind of record
// comes back as it went in, input becomes the record it shows, and a range that ends
// before it starts is refused.
#include "app/agenda/RecurrenceRecords.h"
#include "agenda/UnitBrimcxSchedulerRecurrenceEventEditorForm.h"
#include "shell/MessageDlg.h"
#include "platform/scheduler/SchedulerEvent.h"
#include "platform/scheduler/WallTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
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
    const RecurrenceInfo records[] = {
        Record(R::Daily, 3, R::Day, 1, 0, -1),
        Record(R::Daily, 1, R::WeekDay, 1, 0, 10),
        Record(R::Weekly, 2, R::Day, 1, 2 | 8 | 32, 0, QDate(2024, 12, 31)),
        Record(R::Monthly, 3, R::Day, 31, 0, -1),
        Record(R::Monthly, 1, R::Friday, 5, 0, 12),
        Record(R::Monthly, 2, R::WeekEndDay, 1, 0, -1),
        Record(R::Yearly, 3, R::Day, 5, 0, -1),
        everyTwoYears,
        dismissed,
        imported,
        fromNewYork,
    };
    for (const RecurrenceInfo& record : records) {
        SchedulerEvent event = Pattern(record);
        TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
        form.show();
        Click(form, "btnOk");
        EXPECT_EQ(form.result(), QDialog::Accepted) << record.toText().toStdString();
        ASSERT_TRUE(event.Recurrence());
        EXPECT_EQ(*event.Recurrence(), record) << record.toText().toStdString() << "\n" << event.Recurrence()->toText().toStdString();
        EXPECT_EQ(event.Start(), kStart);
        EXPECT_EQ(event.Finish(), kStart.addSecs(90 * 60));
    }
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(RecurrenceEditor, WhatTheUserChoosesBecomesTheRecord) {
    SchedulerEvent event(SchedulerField::FirstCustom);
    event.SetTimes(kStart, kStart.addSecs(3600));
    TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
    form.show();
    EXPECT_FALSE(Find<QPushButton>(form, "btnRemove")->isEnabled()) << "nothing to remove from a single event";
    // The last Friday of every second month, ten times, from 2 to 4 in the afternoon.
    Click(form, "rbMonthly");
    Click(form, "rbMonthlyDayType");
    Choose(form, "cbMonthlyWeek", 4);
    Choose(form, "cbMonthlyDayType", 8);
    Type(form, "seMonthlyPeriodicity2", "2");
    Click(form, "rbEndAfter");
    Type(form, "seCount", "10");
    Find<QTimeEdit>(form, "teStart")->setTime(QTime(14, 0));
    Choose(form, "cbDuration", 6);   // 2 hours
    EXPECT_EQ(Find<QTimeEdit>(form, "teEnd")->time(), QTime(16, 0));
    Click(form, "btnOk");

    ASSERT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(event.Type(), EventType::Pattern);
    EXPECT_EQ(event.Start(), WallTime(QDate(2024, 3, 4), QTime(14, 0)));
    EXPECT_EQ(event.Finish(), WallTime(QDate(2024, 3, 4), QTime(16, 0)));
    RecurrenceInfo expected = Record(RecurrenceInfo::Monthly, 2, RecurrenceInfo::Friday, 5, 0, 10);
    EXPECT_EQ(event.Recurrence()->toText(), expected.toText());
}

TEST_F(RecurrenceEditor, RefusesAnEndBeforeTheStartAndAWeekWithoutDays) {
    SchedulerEvent event = Pattern(Record(RecurrenceInfo::Weekly, 1, RecurrenceInfo::Day, 1, 2, -1));
    const QString stored = event.Recurrence()->toText();
    TBrimcxSchedulerRecurrenceEventEditorForm form(nullptr, event);
    form.show();
    Click(form, "rbEndBy");
    Find<QDateEdit>(form, "deEndBy")->setDate(QDate(2024, 3, 3));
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

}  // namespace
