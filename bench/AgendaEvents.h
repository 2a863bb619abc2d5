/*
 * Builds a fixed, repeatable set of events from their index alone and writes them into an emptied
 * EVENTOS table in one transaction. Generate is pure arithmetic on the index, and Store binds each
 * event's fields in column order.
 */
#pragma once
// Generated agenda events for the benchmarks, and storing them in EVENTOS.
#include "platform/data/Connection.h"
#include "platform/scheduler/RecurrenceInfo.h"
#include "platform/scheduler/WallTime.h"

#include <QSqlQuery>

#include <vector>

namespace {

// One event: its wall-clock start, length in minutes and, when recurring, its rule.
struct Generated {
    QDateTime start;
    int minutes;
    RecurrenceInfo recurrence;   // Count 0 with no finish: not recurring
    bool recurring;
};

// Events spread over 2023 and 2024; every `recurringEvery`-th one repeats (daily every
// n days, weekly on some days, monthly on a day or a k-th weekday, yearly).
inline std::vector<Generated> Generate(int count, int recurringEvery) {
    std::vector<Generated> events;
    events.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        Generated e;
        // Multiplying by 7919 modulo 730 scatters the days: i = 1 gives day 619 and i = 2 gives
        // day 508.
        const int day = (i * 7919) % 730;
        // Hours run from 7 to 18 and minutes are 0, 15, 30 or 45.
        e.start = WallTime(QDate(2023, 1, 1).addDays(day), QTime(7 + i % 12, (i % 4) * 15));
        // Lengths run from 30 to 150 minutes in steps of 30.
        e.minutes = 30 + (i % 5) * 30;
        e.recurring = i % recurringEvery == 0;
        if (e.recurring) {
            RecurrenceInfo& r = e.recurrence;
            r.Start = e.start.date();
            // The recurring events take the five kinds in turn: with recurringEvery 10, i = 0 is
            // daily, 10 weekly, 20 monthly on a day, 30 monthly on a weekday and 40 yearly.
            switch ((i / recurringEvery) % 5) {
            case 0: r.Recurrence = RecurrenceInfo::Daily; r.Periodicity = 1 + i % 3; r.Count = 60; break;
            // The start's weekday bit, where dayOfWeek mod 7 turns Sunday's 7 into bit 0, always
            // joined by bit 0x08.
            case 1: r.Recurrence = RecurrenceInfo::Weekly; r.OccurDays = 1 << e.start.date().dayOfWeek() % 7 | 0x08; break;
            case 2: r.Recurrence = RecurrenceInfo::Monthly; r.DayNumber = e.start.date().day(); break;
            case 3: r.Recurrence = RecurrenceInfo::Monthly; r.DayType = RecurrenceInfo::Monday + i % 5; r.DayNumber = 1 + i % 5; break;
            // For yearly rules Periodicity carries the month and DayNumber the day.
            default: r.Recurrence = RecurrenceInfo::Yearly; r.Periodicity = e.start.date().month(); r.DayNumber = e.start.date().day(); break;
            }
        }
        events.push_back(e);
    }
    return events;
}

inline bool Store(Connection& db, const std::vector<Generated>& events) {
    // The table is emptied before the transaction begins; either failure returns false.
    if (!db.execute("DELETE FROM EVENTOS") || !db.beginTransaction()) return false;
    QSqlQuery insert(db.database());
    // Opciones and Estado are fixed at 2 in the SQL, so nine values are bound per row in column
    // order.
    insert.prepare("INSERT INTO EVENTOS (Asunto, Comienzo, Fin, Tipo, Color, Opciones, Estado, RecurrenciaInfo,"
                   " Ubicacion, MensajeTXT, Mensaje) VALUES (?, ?, ?, ?, ?, 2, 2, ?, ?, ?, ?)");
    int n = 0;
    for (const Generated& e : events) {
        // n is incremented here, so the first event is "Evento 0" but gets "Sala 1".
        insert.addBindValue(QStringLiteral("Evento %1").arg(n++));
        insert.addBindValue(WallTimeText(e.start));
        insert.addBindValue(WallTimeText(e.start.addSecs(e.minutes * 60)));
        insert.addBindValue(e.recurring ? 1 : 0);
        insert.addBindValue(42495);
        // A non-recurring event binds a null string, storing NULL as its rule.
        insert.addBindValue(e.recurring ? e.recurrence.toText() : QVariant(QMetaType(QMetaType::QString)));
        insert.addBindValue(QStringLiteral("Sala %1").arg(n % 7));
        insert.addBindValue(QStringLiteral("{\\rtf1 Notas}"));
        insert.addBindValue(QStringLiteral("Notas"));
        if (!insert.exec()) return false;
    }
    // Storing stops at the first failed insert; otherwise the commit's result is returned.
    return db.commit();
}

}  // namespace
