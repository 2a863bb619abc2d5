#pragma once
// The copies of stored documents written out for outside programs (a contact's document or
// an event's attachment opened with its program), watched by one watcher while the program
// runs. Each copy knows the record it came from and the bytes that record holds; whenever an
// outside program saves the copy, the new bytes go to the window that holds the record while
// it is open (its buffer), and otherwise straight to the record's row, by its key, unless the
// row is gone or another user changed its file meanwhile. So an edit saved after its window
// closed is not lost.
//
// Each copy is named, with a digest of the bytes its record holds, in a note of this process
// in the copy's folder, which the process holds locked: the program's end removes its copies
// that its records hold, and the next start removes those of a program that was killed. A
// copy that holds bytes its record does not (a change not stored) is kept, and named at the
// program's end and at the next start.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QObject;

// The row a copy came from: `keyColumn` = `key` of `table`, whose columns Archivo, Tamano and
// Fecha hold the file, its size in KB and its date. An invalid key: a row not stored yet.
struct DocumentRecord {
    QString table;
    QString keyColumn;
    QVariant key;
};

// `path` now holds `bytes`, written out of `record`, which holds them; watched from now on.
void NoteTemporaryDocument(const QString& path, const QByteArray& bytes, const DocumentRecord& record = {});
// While `holder` lives and until ReleaseTemporaryDocument, what is saved to `path` goes to
// `take` (the window's buffer) instead of the record.
using TakeDocument = std::function<void(const QByteArray& bytes, const QDateTime& modified)>;
void HoldTemporaryDocument(const QString& path, QObject* holder, TakeDocument take);
// `holder` lets the copy go (nothing when another window holds it now): its record is now the
// row `key` (invalid: none was stored), and holds what that row holds now. Later saves go to
// that row.
void ReleaseTemporaryDocument(const QString& path, const QObject* holder, const QVariant& key);
// Compares the copy at `path`, or every copy, with what was last seen of it, now.
void CheckTemporaryDocument(const QString& path);
void CheckTemporaryDocuments();
// Whether the file at `path` holds a change that no record holds: other bytes than `bytes`,
// and than its record's (a file the program did not write counts as changed).
bool TemporaryDocumentChanged(const QString& path, const QByteArray& bytes);

// The program ends: the copies that their records hold go, with the notes; the paths of the
// changed copies kept are returned (and stay noted for the next start).
QStringList RemoveTemporaryDocuments();
// At start: the copies noted by programs no longer running go from `folder`, with their
// notes, unless changed; the paths of the changed copies kept are returned.
QStringList RemoveTemporaryDocumentsOfEndedPrograms(const QString& folder);
// Tells the user which changed copies are kept in the temporary folder (nothing when none).
void SayChangedDocumentsKept(const QStringList& paths);
