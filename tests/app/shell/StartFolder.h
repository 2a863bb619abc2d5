#pragma once
// A start folder and a data folder made for one test: cfg.ini, Version.mdb with two
// upgrade scripts, a bootstrap DB.mdb, idioma.mdb with the texts the start-up shows,
// and optionally skins and dictionaries. The process's current directory is the
// start folder while the object lives. Message boxes are answered and recorded.
#include "shell/MessageDlg.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>
#include <vector>

class StartFolder {
public:
    // dataElsewhere: the data folder is another folder, named by [Directory] Path;
    // deepPath: the start folder lies more than 255 characters deep.
    explicit StartFolder(bool dataElsewhere = false, bool deepPath = false);
    ~StartFolder();

    QString start() const { return start_; }
    QString data() const { return data_; }
    QString startFile(const QString& name) const { return QDir(start_).filePath(name); }
    QString dataFile(const QString& name) const { return QDir(data_).filePath(name); }

    // cfg.ini from these lines (UTF-8 without byte-order mark).
    void writeSettings(const QStringList& lines) const;
    // The usual settings: SQLite, DB.mdb of the data folder, and Path when the data is elsewhere.
    QStringList defaultSettings() const;
    void addSkin(const QString& name, const QString& styleSheet) const;
    void addDictionary(const QString& language) const;   // Debian's files, e.g. "es_ES"
    void addUserDictionary(const QStringList& words) const;

    // A value of the CONFIGURACION row, read through a connection of its own.
    QVariant configuration(const QString& column) const;
    void setConfiguration(const QString& column, const QVariant& value) const;

    std::vector<MessageDlgRequest> messages;

private:
    QTemporaryDir root_;
    QString start_;
    QString data_;
    QString previousCurrent_;
    MessageDlgResponder previousResponder_;
};
