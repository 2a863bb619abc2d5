/*
 * Edits one agenda event's repeat rule in place. The constructor fills the lists, connects the
 * controls and loads the event's rule into the daily, weekly, monthly and yearly panels and the
 * range group. A rule that arrives as rule text (RRule) is shown verbatim, with the kind buttons
 * and range disabled, until the user chooses to replace it. Accepting reads the panels back into a
 * RecurrenceInfo that keeps what they do not show, moves the start to the rule's first occurrence,
 * and writes rule, times and pattern type into the event. Only accept and btnRemoveClick write to
 * the event; every start, end or duration edit goes through setDuration.
 */
#include "agenda/UnitBrimcxSchedulerRecurrenceEventEditorForm.h"

#include "shell/MessageDlg.h"
#include "agenda/SchedulerTextsES.h"
#include "platform/editors/TypedDateEdit.h"
#include "shell/UnitDataModuleMain.h"
#include "shell/UnitFormMain.h"
#include "platform/editors/ListBoxKeys.h"
#include "platform/scheduler/SchedulerEvent.h"
#include "platform/scheduler/RecurrenceExpansion.h"
#include "platform/scheduler/WallTime.h"
#include "ui_BrimcxSchedulerRecurrenceEventEditorForm.h"

#include <QCheckBox>

#include <algorithm>

namespace {

// The month and day names follow the main window's language code; with no main window an empty
// code is passed.
QLocale namesLocale() { return SchedulerLocale(FormMain ? FormMain->LanguageCode : QString()); }

// The durations offered, in minutes; an event's own duration joins them when missing.
constexpr int kDurations[] = {0, 5, 10, 15, 30, 60, 120, 180, 240, 480, 720, 1440, 2880, 4320, 10080, 20160};

}  // namespace

TBrimcxSchedulerRecurrenceEventEditorForm::TBrimcxSchedulerRecurrenceEventEditorForm(QWidget* owner, SchedulerEvent& event)
    : QDialog(owner), ui_(new Ui::TBrimcxSchedulerRecurrenceEventEditorForm), event_(event) {
    ui_->setupUi(this);
    TypeToChooseInEveryBox(*this);
    // The dialog keeps the size its description gives and cannot be resized.
    setFixedSize(size());
    // The day names are captions too: they are in place before the translation fits the
    // captions to their texts.
    fillLists();
    // Every record the agenda keeps shows as it is: a box that stopped short would show,
    // and OK would store, another period or count.
    for (QSpinBox* period : {ui_->seDailyPeriodicity, ui_->seWeeklyPeriodicity, ui_->seMonthlyPeriodicity,
                             ui_->seMonthlyPeriodicity2, ui_->seYearlyPeriodicity})
        period->setMaximum(RecurrenceInfo::kMaxPeriodicity);
    ui_->seCount->setMaximum(RecurrenceInfo::kMaxCount);
    if (FormMain) FormMain->TranslateForm(this);
    const std::pair<QRadioButton*, int> kinds[] = {{ui_->rbDaily, RecurrenceInfo::Daily}, {ui_->rbWeekly, RecurrenceInfo::Weekly},
                                                   {ui_->rbMonthly, RecurrenceInfo::Monthly}, {ui_->rbYearly, RecurrenceInfo::Yearly}};
    // Only the button turning on switches the panel; the one turning off also sends
    // toggled(false), which is ignored, so the panel shown is the newly checked kind's.
    for (const auto& [button, kind] : kinds)
        connect(button, &QRadioButton::toggled, this, [this, kind = kind](bool on) { if (on) showKind(kind); });
    connect(ui_->teStart, &TypedDateEdit::ValueEdited, this, [this] { timesChanged(false); });
    connect(ui_->teEnd, &TypedDateEdit::ValueEdited, this, [this] { timesChanged(true); });
    // activated fires only on the user's choice, not on setCurrentIndex, so setDuration selecting
    // its own item does not call setDuration again.
    connect(ui_->cbDuration, &QComboBox::activated, this, [this](int index) {
        setDuration(ui_->cbDuration->itemData(index).toInt());
    });
    connect(ui_->btnOk, &QPushButton::clicked, this, &TBrimcxSchedulerRecurrenceEventEditorForm::accept);
    connect(ui_->btnCancel, &QPushButton::clicked, this, &TBrimcxSchedulerRecurrenceEventEditorForm::reject);
    connect(ui_->btnRemove, &QPushButton::clicked, this, &TBrimcxSchedulerRecurrenceEventEditorForm::btnRemoveClick);
    connect(ui_->btnReplaceRule, &QPushButton::clicked, this, &TBrimcxSchedulerRecurrenceEventEditorForm::replaceRule);
    // Loading comes after the connections, so checking the stored kind's button in loadRecord
    // already switches the panel through the toggled handler.
    loadEvent();
}

TBrimcxSchedulerRecurrenceEventEditorForm::~TBrimcxSchedulerRecurrenceEventEditorForm() = default;

// True when the window was accepted: after a rule was written into the event, or after the
// recurrence was removed.
bool TBrimcxSchedulerRecurrenceEventEditorForm::Execute(QWidget* owner, SchedulerEvent& event) {
    TBrimcxSchedulerRecurrenceEventEditorForm form(owner, event);
    return form.exec() == QDialog::Accepted;
}

// Day boxes and the day entries of the day-type lists start with Sunday. QLocale numbers Monday 1
// to Sunday 7, so box 0 takes day 7 and box 3 takes Wednesday, matching the OccurDays bits where
// bit 0 is Sunday.
void TBrimcxSchedulerRecurrenceEventEditorForm::fillLists() {
    const QLocale names = namesLocale();
    for (int day = 0; day < 7; ++day)
        findChild<QCheckBox*>(QStringLiteral("cbWeekDay%1").arg(day))->setText(names.dayName(day == 0 ? 7 : day));
    // The five ordinals make the combo index DayNumber minus one, 'primer' being 1 and 'último' 5,
    // as loadRecord and ReadRecord convert.
    for (QComboBox* weeks : {ui_->cbMonthlyWeek, ui_->cbYearlyWeek})
        for (const char* ordinal : {"primer", "segundo", "tercer", "cuarto", "último"}) weeks->addItem(translate(ordinal));
    // Each day-type list holds three kinds then seven days; its index is the record's DayType
    // minus one, and ReadRecord adds the one back.
    for (QComboBox* days : {ui_->cbMonthlyDayType, ui_->cbYearlyDayType}) {
        for (const char* kind : {"día", "día de la semana", "día del fin de semana"}) days->addItem(translate(kind));
        for (int day = 0; day < 7; ++day) days->addItem(names.dayName(day == 0 ? 7 : day));
    }
    for (QComboBox* months : {ui_->cbYearlyMonth, ui_->cbYearlyMonth2})
        for (int month = 1; month <= 12; ++month) months->addItem(names.standaloneMonthName(month));
    const SchedulerWording wording = CurrentSchedulerWording();
    // Each item carries its minutes as data, which setDuration looks up with findData.
    for (int minutes : kDurations) ui_->cbDuration->addItem(DurationText(minutes, wording), minutes);
}

void TBrimcxSchedulerRecurrenceEventEditorForm::loadEvent() {
    QDateTime start = event_.Start();
    // An event without a start is shown today at the current hour on the hour, e.g. 14:00 when
    // opened at 14:37.
    if (!start.isValid()) start = WallTime(QDate::currentDate(), QTime(QTime::currentTime().hour(), 0));
    // A missing finish gives a zero duration; a finish before the start is also shown as 0 by the
    // max below.
    QDateTime finish = event_.Finish().isValid() ? event_.Finish() : start;
    // The start time goes in first because setDuration computes the end from it.
    ui_->teStart->SetValue(start.time());
    // E.g. 10:00 to 11:30 gives 90 minutes, not among kDurations, so setDuration adds an item for
    // it.
    setDuration(int(std::max<qint64>(0, start.secsTo(finish) / 60)));

    RecurrenceInfo info;
    const QString storedText = event_.value(SchedulerField::RecurrenceInfo).toString();
    if (const RecurrenceInfo* stored = event_.Recurrence()) {
        info = *stored;
    } else if (event_.Type() == EventType::Pattern && !storedText.isEmpty()) {
        // A record this program cannot read (another's, or one stored before it was refused)
        // is shown as stored and kept, never replaced by a rule the user did not choose.
        unreadable_ = true;
        info.RRule = storedText;
        info.Start = start.date();
    } else {
        // A new pattern: every week on the event's day, without end.
        info.Recurrence = RecurrenceInfo::Weekly;
        // Bit dayOfWeek % 7: a Wednesday (3) sets bit 3, value 8; a Sunday (7) sets bit 0.
        info.OccurDays = 1 << (start.date().dayOfWeek() % 7);
        info.DayNumber = start.date().day();
        info.Start = start.date();
    }
    // A stored record without a first day starts on the event's date.
    if (!info.Start.isValid()) info.Start = start.date();
    // ReadRecord falls back on original_: wholly in verbatim mode, otherwise for the fields the
    // panels do not show. showExtraDates and the removal read its extra dates.
    original_ = info;
    loadRecord(info);
    showExtraDates();
    // Only a pattern has a recurrence to remove.
    ui_->btnRemove->setEnabled(event_.Type() == EventType::Pattern);
}

void TBrimcxSchedulerRecurrenceEventEditorForm::loadRecord(const RecurrenceInfo& info) {
    // Clamping lets an out-of-range stored value still pick an existing combo entry. Yearly
    // records keep their month in Periodicity, so month is read from there.
    const int dayType = std::clamp(info.DayType, int(RecurrenceInfo::EveryDay), int(RecurrenceInfo::Saturday)) - 1;
    const int week = std::clamp(info.DayNumber, 1, 5) - 1;
    const int month = std::clamp(info.Periodicity, 1, 12) - 1;
    const QDate start = info.Start;
    // Each panel shows the record when it is of its kind, and the start's day otherwise.
    ui_->seDailyPeriodicity->setValue(info.Recurrence == RecurrenceInfo::Daily ? info.Periodicity : 1);
    ui_->rbEveryWeekday->setChecked(info.Recurrence == RecurrenceInfo::Daily && info.DayType == RecurrenceInfo::WeekDay);
    ui_->rbEvery->setChecked(!ui_->rbEveryWeekday->isChecked());
    ui_->seWeeklyPeriodicity->setValue(info.Recurrence == RecurrenceInfo::Weekly ? info.Periodicity : 1);
    // Records of other kinds tick the start's weekday, e.g. box 5 for a series starting on a
    // Friday, so switching to Weekly starts from that day.
    const int days = info.Recurrence == RecurrenceInfo::Weekly ? info.OccurDays : 1 << (start.dayOfWeek() % 7);
    for (int day = 0; day < 7; ++day)
        findChild<QCheckBox*>(QStringLiteral("cbWeekDay%1").arg(day))->setChecked(days & (1 << day));

    const bool monthly = info.Recurrence == RecurrenceInfo::Monthly, yearly = info.Recurrence == RecurrenceInfo::Yearly;
    ui_->rbMonthlyDayType->setChecked(monthly && info.DayType != RecurrenceInfo::Day);
    ui_->rbMonthlyDay->setChecked(!ui_->rbMonthlyDayType->isChecked());
    ui_->seMonthlyDay->setValue(monthly && info.DayType == RecurrenceInfo::Day ? info.DayNumber : start.day());
    ui_->seMonthlyPeriodicity->setValue(monthly ? info.Periodicity : 1);
    ui_->seMonthlyPeriodicity2->setValue(monthly ? info.Periodicity : 1);
    ui_->cbMonthlyWeek->setCurrentIndex(monthly && info.DayType != RecurrenceInfo::Day ? week : 0);
    ui_->cbMonthlyDayType->setCurrentIndex(monthly && info.DayType != RecurrenceInfo::Day ? dayType : 0);

    ui_->rbYearlyDayType->setChecked(yearly && info.DayType != RecurrenceInfo::Day);
    ui_->rbYearlyDay->setChecked(!ui_->rbYearlyDayType->isChecked());
    ui_->cbYearlyMonth->setCurrentIndex(yearly ? month : start.month() - 1);
    ui_->cbYearlyMonth2->setCurrentIndex(yearly ? month : start.month() - 1);
    ui_->seYearlyDay->setValue(yearly && info.DayType == RecurrenceInfo::Day ? info.DayNumber : start.day());
    ui_->cbYearlyWeek->setCurrentIndex(yearly && info.DayType != RecurrenceInfo::Day ? week : 0);
    ui_->cbYearlyDayType->setCurrentIndex(yearly && info.DayType != RecurrenceInfo::Day ? dayType : 0);
    ui_->seYearlyPeriodicity->setValue(yearly ? info.YearPeriodicity : 1);

    ui_->deStart->SetValue(start);
    // Count encodes the end: negative means no end, positive a number of occurrences, zero an end
    // date in Finish. The unused boxes get 10 occurrences and one month after the start.
    ui_->rbNoEndDate->setChecked(info.Count < 0);
    ui_->rbEndAfter->setChecked(info.Count > 0);
    ui_->rbEndBy->setChecked(info.Count == 0);
    ui_->seCount->setValue(info.Count > 0 ? info.Count : 10);
    ui_->deEndBy->SetValue(info.Count == 0 && info.Finish.isValid() ? info.Finish : start.addMonths(1));

    QRadioButton* kinds[] = {ui_->rbDaily, ui_->rbWeekly, ui_->rbMonthly, ui_->rbYearly};
    // The clamp keeps an unknown kind within the four buttons. showKind is also called directly
    // because a button that is already checked sends no toggled signal.
    kinds[std::clamp(info.Recurrence, 0, 3)]->setChecked(true);
    showKind(info.Recurrence);

    // Rule text switches to verbatim mode: only the text panel shows, and the kind buttons and the
    // range group are disabled.
    verbatim_ = !info.RRule.isEmpty();
    ui_->edRRule->setText(info.RRule);
    ui_->pnlRRule->setVisible(verbatim_);
    if (verbatim_) {
        for (QWidget* panel : {ui_->pnlDaily, ui_->pnlWeekly, ui_->pnlMonthly, ui_->pnlYearly}) panel->hide();
        ui_->pnlRRule->raise();
    }
    for (QWidget* control : std::initializer_list<QWidget*>{ui_->rbDaily, ui_->rbWeekly, ui_->rbMonthly, ui_->rbYearly, ui_->gbRange})
        control->setEnabled(!verbatim_);
}

void TBrimcxSchedulerRecurrenceEventEditorForm::showKind(int kind) {
    // In verbatim mode the kind panels stay hidden even while their buttons toggle.
    if (verbatim_) return;
    QWidget* panels[] = {ui_->pnlDaily, ui_->pnlWeekly, ui_->pnlMonthly, ui_->pnlYearly};
    for (int i = 0; i < 4; ++i) panels[i]->setVisible(i == kind);
}

// Leaves verbatim mode for the panels, which loadRecord filled from the record's start day where
// the record's kind did not apply. unreadable_ stays set, but accept only acts on it in verbatim
// mode, so the new rule is stored.
void TBrimcxSchedulerRecurrenceEventEditorForm::replaceRule() {
    verbatim_ = false;
    ui_->pnlRRule->hide();
    for (QWidget* control : std::initializer_list<QWidget*>{ui_->rbDaily, ui_->rbWeekly, ui_->rbMonthly, ui_->rbYearly, ui_->gbRange})
        control->setEnabled(true);
    int kind = 0;
    // kind counts the buttons in Daily, Weekly, Monthly, Yearly order; the checked one's panel is
    // shown.
    for (QRadioButton* button : {ui_->rbDaily, ui_->rbWeekly, ui_->rbMonthly, ui_->rbYearly}) {
        if (button->isChecked()) showKind(kind);
        ++kind;
    }
}

void TBrimcxSchedulerRecurrenceEventEditorForm::showExtraDates() {
    const std::vector<QDateTime>& dates = original_.Dates;
    ui_->lbExtraDates->setVisible(!dates.empty());
    if (dates.empty()) return;
    // The count is of original_'s extra dates; the tooltip lists each of them, one per line, as
    // day/month/year hours:minutes.
    ui_->lbExtraDates->setText(translate("Y en %1 fechas añadidas, que se conservan.").arg(dates.size()));
    QStringList listed;
    for (const QDateTime& date : dates) listed << date.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
    ui_->lbExtraDates->setToolTip(listed.join(u'\n'));
}

bool TBrimcxSchedulerRecurrenceEventEditorForm::extraDatesMayGo(size_t dropped, const char* question) const {
    // Nothing to drop passes without a question. Otherwise the question, with the count in place
    // of %1, must be answered Yes.
    return dropped == 0 ||
           ShowMessageDlg(translate(question).arg(dropped), MsgKind::Confirmation, MsgButtons::YesNo) == mrYes;
}

QTime TBrimcxSchedulerRecurrenceEventEditorForm::startTime() const { return ui_->teStart->Value().toTime(); }

// Records the duration, selects its item (adding one for a duration not offered) and shows the end
// as start plus the duration within one day. With start 22:00 and 1500 minutes the end shows
// 23:00, and the whole day lives only in durationMinutes_.
void TBrimcxSchedulerRecurrenceEventEditorForm::setDuration(int minutes) {
    durationMinutes_ = minutes;
    int index = ui_->cbDuration->findData(minutes);
    if (index < 0) {
        ui_->cbDuration->addItem(DurationText(minutes, CurrentSchedulerWording()), minutes);
        index = ui_->cbDuration->count() - 1;
    }
    ui_->cbDuration->setCurrentIndex(index);
    ui_->teEnd->SetValue(startTime().addSecs(60 * (minutes % 1440)));
}

// Moving the start keeps the duration; moving the end changes it, within a day. An emptied
// end shows the one the duration gives again.
void TBrimcxSchedulerRecurrenceEventEditorForm::timesChanged(bool endMoved) {
    if (!endMoved || !ui_->teEnd->Value().isValid()) {
        setDuration(durationMinutes_);
        return;
    }
    // The end's distance from the start is wrapped into 0..1439 and added to the whole days
    // already in the duration. E.g. start 09:00, duration 2880, end set to 08:00 gives -60,
    // wrapped to 1380, so 2880 + 1380 = 4260 minutes.
    const int minutes = ((startTime().secsTo(ui_->teEnd->Value().toTime()) / 60) % 1440 + 1440) % 1440;
    setDuration((durationMinutes_ / 1440) * 1440 + minutes);
}

bool TBrimcxSchedulerRecurrenceEventEditorForm::ReadRecord(RecurrenceInfo& info, QString& error) const {
    // A verbatim record is returned as loaded, rule text included, whatever the disabled controls
    // show.
    if (verbatim_) {
        info = original_;
        return true;
    }
    int kind = RecurrenceInfo::Daily;
    if (ui_->rbWeekly->isChecked()) kind = RecurrenceInfo::Weekly;
    if (ui_->rbMonthly->isChecked()) kind = RecurrenceInfo::Monthly;
    if (ui_->rbYearly->isChecked()) kind = RecurrenceInfo::Yearly;
    // What the panels do not show stays: the dismiss date, the zone the series repeats
    // in, keys of newer programs, and the fields of the record's own kind.
    RecurrenceInfo read;
    read.DismissDate = original_.DismissDate;
    read.TimeZone = original_.TimeZone;
    read.UnknownKeys = original_.UnknownKeys;
    read.Dates = original_.Dates;
    // For the stored kind of a record without rule text, the whole stored record is the base, so
    // fields its panel does not set survive.
    if (kind == original_.Recurrence && original_.RRule.isEmpty()) read = original_;
    read.RRule.clear();
    read.Recurrence = kind;
    switch (kind) {
    case RecurrenceInfo::Daily:
        read.Periodicity = ui_->seDailyPeriodicity->value();
        // Unticking 'every weekday' turns a stored WeekDay type back to Day; other stored day
        // types stay.
        if (ui_->rbEveryWeekday->isChecked()) read.DayType = RecurrenceInfo::WeekDay;
        else if (read.DayType == RecurrenceInfo::WeekDay) read.DayType = RecurrenceInfo::Day;
        break;
    case RecurrenceInfo::Weekly:
        read.Periodicity = ui_->seWeeklyPeriodicity->value();
        read.OccurDays = 0;
        for (int day = 0; day < 7; ++day)
            if (findChild<QCheckBox*>(QStringLiteral("cbWeekDay%1").arg(day))->isChecked()) read.OccurDays |= 1 << day;
        if (!read.OccurDays) {
            error = translate("Elija al menos un día de la semana.");
            return false;
        }
        break;
    case RecurrenceInfo::Monthly:
        // Either day N of every P months, or the chosen week ordinal with a day type. Each has its
        // own period box, and combo indexes become values by adding one.
        if (ui_->rbMonthlyDay->isChecked()) {
            read.DayType = RecurrenceInfo::Day;
            read.DayNumber = ui_->seMonthlyDay->value();
            read.Periodicity = ui_->seMonthlyPeriodicity->value();
        } else {
            read.DayNumber = ui_->cbMonthlyWeek->currentIndex() + 1;
            read.DayType = ui_->cbMonthlyDayType->currentIndex() + 1;
            read.Periodicity = ui_->seMonthlyPeriodicity2->value();
        }
        break;
    default:
        if (ui_->rbYearlyDay->isChecked()) {
            read.DayType = RecurrenceInfo::Day;
            // Yearly rules keep the month (1 to 12) in Periodicity and the interval in years in
            // YearPeriodicity.
            read.Periodicity = ui_->cbYearlyMonth->currentIndex() + 1;
            read.DayNumber = ui_->seYearlyDay->value();
        } else {
            read.DayNumber = ui_->cbYearlyWeek->currentIndex() + 1;
            read.DayType = ui_->cbYearlyDayType->currentIndex() + 1;
            read.Periodicity = ui_->cbYearlyMonth2->currentIndex() + 1;
        }
        read.YearPeriodicity = ui_->seYearlyPeriodicity->value();
        break;
    }
    // The range needs its first day, and its last when it ends on a date.
    const QString noDate = translate("La fecha introducida no es válida.");
    // On any error info is left untouched, since read is moved into it only at the end.
    read.Start = ui_->deStart->Value().toDate();
    if (!read.Start.isValid()) {
        error = noDate;
        return false;
    }
    if (ui_->rbNoEndDate->isChecked()) {
        read.Count = -1;
    } else if (ui_->rbEndAfter->isChecked()) {
        read.Count = ui_->seCount->value();
    } else {
        read.Count = 0;
        read.Finish = ui_->deEndBy->Value().toDate();
        if (!read.Finish.isValid()) {
            error = noDate;
            return false;
        }
        // An end date on the start day passes; only an earlier one is refused.
        if (read.Finish < read.Start) {
            error = translate("La fecha de finalización es anterior a la de comienzo.");
            return false;
        }
    }
    info = std::move(read);
    return true;
}

void TBrimcxSchedulerRecurrenceEventEditorForm::accept() {
    // Closing as rejected makes Execute return false, with the event unchanged.
    if (verbatim_ && unreadable_) {
        reject();   // the stored record stays as it is
        return;
    }
    // A date or time typed and not yet taken is taken now; a refused one was already explained.
    for (TypedDateEdit* field : std::initializer_list<TypedDateEdit*>{ui_->teStart, ui_->teEnd, ui_->deStart, ui_->deEndBy})
        if (!field->Commit()) return;
    // A start that is still empty or invalid after committing is refused, with focus back on it.
    if (!startTime().isValid()) {
        ShowMessageDlg(translate("La hora introducida no es válida."), MsgKind::Error, MsgButtons::Ok);
        ui_->teStart->setFocus();
        return;
    }
    RecurrenceInfo info;
    QString error;
    if (!ReadRecord(info, error)) {
        ShowMessageDlg(error, MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // The series starts on its rule's first occurrence: on the range's first day at the start
    // time when the rule falls on it, else on the first day after that it falls on. Its extra
    // dates are its own: they neither move the start nor stand before it.
    QDateTime start = WallTime(verbatim_ ? event_.Start().date() : info.Start, startTime());
    RecurrenceInfo rule = info;
    // The first occurrence is looked up on the rule alone. E.g. a weekly Wednesday rule whose
    // range begins on a Monday at 09:00 moves the start and info.Start to that Wednesday at 09:00.
    // When the lookup gives an invalid time, the typed start stays.
    rule.Dates.clear();
    if (const QDateTime first = OccurrenceStart(rule, start, 0); first.isValid() && first != start) {
        start = first;
        info.Start = first.date();
    }
    // Counts the extra dates before the first one on or after the new start day. After a Yes those
    // are erased; a No leaves the window open.
    const auto kept = std::find_if(info.Dates.begin(), info.Dates.end(),
                                   [&](const QDateTime& date) { return date.date() >= info.Start; });
    if (!extraDatesMayGo(size_t(kept - info.Dates.begin()),
                         "%1 fechas añadidas de la serie quedan antes de su nuevo comienzo y se quitarán. ¿Desea continuar?"))
        return;
    info.Dates.erase(info.Dates.begin(), kept);
    // The event may refuse the rule; the window then stays open and the event gets no new times or
    // type.
    if (!event_.SetRecurrence(info)) {
        ShowMessageDlg(translate("La agenda no puede guardar esta periodicidad."), MsgKind::Warning, MsgButtons::Ok);
        return;
    }
    // 60LL keeps the minutes-to-seconds product in 64 bits; the end is the new start plus the full
    // duration, whole days included.
    event_.SetTimes(start, start.addSecs(60LL * durationMinutes_));
    event_.SetType(EventType::Pattern);
    QDialog::accept();
}

void TBrimcxSchedulerRecurrenceEventEditorForm::btnRemoveClick() {
    // Removing the rule takes its extra dates with it, so they are counted and confirmed first.
    if (!extraDatesMayGo(original_.Dates.size(),
                         "La serie tiene %1 fechas añadidas, que se quitarán con la periodicidad. ¿Desea continuar?"))
        return;
    // Type None and an empty recurrence value leave a single event whose start and finish stay as
    // they were. The window closes as accepted, so Execute reports a change.
    event_.SetType(EventType::None);
    event_.setValue(SchedulerField::RecurrenceInfo, QVariant());
    QDialog::accept();
}
