#pragma once
// The files written out for outside programs (a document or attachment opened from a
// record) stay in the temporary folder only while the program runs. Each is named, with a
// digest of the bytes last written or brought back, in a note of this process in that
// folder, which the process holds locked: the program's end removes its files, and the
// next start removes those of a program that was killed. A file whose bytes differ from
// the last ones known (an outside program saved it after its record closed) is kept, so
// no change is lost unseen.
#include <QByteArray>
#include <QString>

// `path` now holds `bytes`, written out or brought back.
void NoteTemporaryDocument(const QString& path, const QByteArray& bytes);
// The program ends: the files it noted go, with its notes.
void RemoveTemporaryDocuments();
// At start: the files noted by programs no longer running go from `folder`, with their notes.
void RemoveTemporaryDocumentsOfEndedPrograms(const QString& folder);
