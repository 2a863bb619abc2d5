#pragma once
// What a synchronisation command says when it ends, in the program's language: how it
// ended, what went each way, then what it did not carry as it stood. Each item changed on
// both sides is named with the side whose change gave way and, field by field, the value
// lost; each item changed on both sides that the command left alone is named with the
// command that will carry it. Counts and words speak of the store the command used: the
// other calendar for events, the other address book for contacts.
#include <QString>
#include <QStringList>

#include <functional>

struct ContactSyncOutcome;
struct EventSyncOutcome;

struct SyncSummary {
    QString counts;         // what went each way, one sentence: also the status bar's
    QStringList sections;   // each a heading and its lines
    // The whole message: `ended` (how the run ended), the counts, the sections.
    QString message(const QString& ended) const;
};

using SyncTranslate = std::function<QString(const QString&)>;

// `import`: the command read the other calendar (Import and the two-way command); else it
// wrote it (Export).
SyncSummary EventSyncSummary(bool import, const EventSyncOutcome& outcome, const SyncTranslate& translate);
SyncSummary ContactSyncSummary(const ContactSyncOutcome& outcome, const SyncTranslate& translate);
