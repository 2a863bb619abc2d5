#pragma once
// A SQLite file with the program's schema (its upgrade scripts for the tables used here) in a folder of
// its own, the data module's QueryCalendario over it, and the event store.
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/scheduler/EventStorage.h"

#include <QTemporaryDir>

class EventsDatabase {
public:
    EventsDatabase();
    QString file() const { return dir_.filePath(QStringLiteral("DB.mdb")); }
    Connection connection;
    Dataset queryCalendario{&connection};
    EventStorage& storage() { return EventStorage::Of(queryCalendario); }
    int count(const QString& sql);

private:
    QTemporaryDir dir_;
};
