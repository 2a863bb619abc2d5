#pragma once
// Opens a stored document with the program the desktop gives its type, and brings back
// what that program changes. The bytes are written to a file of the temporary folder
// (the stored name's last part only; the file goes when the program ends,
// TemporaryDocuments.h) and handed to the desktop's opener, which runs beside the window
// (OutsideProgram.h); an opener that fails is said, and Ended() tells how it ended. The
// file stays watched until Stop() or the next Open(): whenever its bytes differ from the
// last ones written out or brought back, Changed() is emitted, also when a program saves
// by renaming a new file over it, and also when the opener handed the file to a program
// already running.
#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class QFileSystemWatcher;

class DocumentOpener : public QObject {
    Q_OBJECT
public:
    explicit DocumentOpener(QObject* parent = nullptr);

    // Writes `bytes` to `folder`/name (the folder is made when missing) and hands it to the
    // opener. False, with `error` (a message in the program's language source), when the
    // name is unusable or the file cannot be written; nothing is watched then.
    bool Open(const QString& folder, const QString& storedName, const QByteArray& bytes, QString& error);
    // Compares the watched file once more (a window that closes asks before it goes).
    void Check();
    void Stop();
    QString WatchedPath() const { return path_; }

signals:
    // The watched file now holds `bytes`, last written at `modified`.
    void Changed(const QByteArray& bytes, const QDateTime& modified);
    // The opener of the document stored as `storedName` ended; when it did not open the
    // file, `words` are its own.
    void Ended(const QString& storedName, bool opened, const QString& words);

private:
    void watch();
    QFileSystemWatcher* watcher_;
    QString path_;
    QByteArray written_;
    int openings_ = 0;
};

// The file name a stored document is written out under: the stored name's last part,
// empty when that is empty, "." or "..".
QString DocumentFileName(const QString& storedName);

// Whether the file at `path` holds other bytes than `writtenOut`; its bytes go to `now`.
// A file that is missing or unreadable counts as unchanged.
bool DocumentChanged(const QString& path, const QByteArray& writtenOut, QByteArray& now);
