#pragma once
// A Radicale server of the test's own on 127.0.0.1, on a port chosen at run time, over a
// storage folder that outlives a kill so the server can be started again on it.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

class RadicaleServer {
public:
    // `htpasswd`: "user:password" lines, checked as plain text; empty for no authentication.
    explicit RadicaleServer(const QByteArray& htpasswd = {});
    ~RadicaleServer();

    bool start();      // false when it does not listen within a minute
    void kill();       // SIGKILL, as a crash or a pulled cable would end it
    QUrl url(const QString& path) const;
    // Makes a calendar or an address book at `path` ("/user/cal/").
    bool makeCollection(const QString& path, bool calendar);

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    bool auth_ = false;
};
