#pragma once
// Opens a window's stored documents with the programs the desktop gives their types, and
// brings back what those programs save. The bytes are written to a file of the temporary
// folder (the stored name's last part only) and handed to the desktop's opener, which runs
// beside the window (OutsideProgram.h); an opener that fails is said, and Ended() tells how
// it ended. A file there that holds a change no record holds is replaced only when the user
// says so. Each copy is watched while the program runs (TemporaryDocuments.h): while the
// window holds it, what its program saves goes to the window's `take`, also when a program
// saves by renaming a new file over it and when the opener handed the file to a program
// already running; once the window lets it go (Release), straight to its record.
#include "platform/shell/TemporaryDocuments.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

class DocumentOpener : public QObject {
    Q_OBJECT
public:
    explicit DocumentOpener(QObject* parent = nullptr);
    ~DocumentOpener() override;   // lets go of the copies still held, by their keys as opened

    // The key of the copy's row as the window holds it when it lets the copy go (invalid for
    // a row not stored).
    using KeyNow = std::function<QVariant()>;
    // Writes `bytes` to `folder`/name (the folder is made when missing) and hands it to the
    // opener. False when nothing was opened: with `error` (a message in the program's
    // language source) when the name is unusable or the file cannot be written, empty when
    // the user kept a changed file in its place.
    bool Open(const QString& folder, const QString& storedName, const QByteArray& bytes, const DocumentRecord& record,
              KeyNow keyNow, TakeDocument take, QString& error);
    // Compares the copies held once more (a window that closes asks before it goes).
    void Check();
    // The window closes: its copies go to their records from now on.
    void Release();

signals:
    // The opener of the document stored as `storedName` ended; when it did not open the
    // file, `words` are its own.
    void Ended(const QString& storedName, bool opened, const QString& words);

private:
    struct Held {
        QString path;
        QVariant key;
        KeyNow keyNow;
    };
    std::vector<Held> held_;
};

// The file name a stored document is written out under: the stored name's last part,
// empty when that is empty, "." or "..".
QString DocumentFileName(const QString& storedName);
