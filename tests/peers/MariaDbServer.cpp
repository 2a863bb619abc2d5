#include "peers/MariaDbServer.h"

#include <QDir>
#include <QThread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int freeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(s);
    return port;
}

} // namespace

MariaDbServer::~MariaDbServer() {
    stop();
}

void MariaDbServer::stop() {
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();                 // SIGTERM to the server's own process id
        if (!server_.waitForFinished(15000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
}

bool MariaDbServer::start() {
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary directory");
        return false;
    }
    // Temporary tables of their own: servers of tests running side by side must not
    // meet in /tmp.
    const QString data = dir_.filePath("data");
    const QString tmp = dir_.filePath("tmp");
    QDir().mkpath(tmp);
    const ProgramResult install = runProgram(
        "mariadb-install-db", {"--no-defaults", "--datadir=" + data, "--user=root",
                               "--auth-root-authentication-method=normal", "--skip-test-db"},
        {}, 120000, {"TMPDIR=" + tmp});
    if (install.exitCode != 0) {
        error_ = "mariadb-install-db: " + install.err + install.out;
        return false;
    }
    // The port is free when chosen but may be taken before the server binds it:
    // try again on another one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startServer(data, tmp))
            return true;
    }
    return false;
}

bool MariaDbServer::startServer(const QString& data, const QString& tmp) {
    port_ = freeLoopbackPort();
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start("mariadbd", {"--no-defaults", "--datadir=" + data, "--tmpdir=" + tmp,
                               "--socket=" + dir_.filePath("sock"), "--port=" + QString::number(port_),
                               "--bind-address=127.0.0.1", "--user=root", "--skip-log-bin",
                               "--innodb-buffer-pool-size=32M", "--lower-case-table-names=1",
                               "--character-set-server=utf8mb4", "--collation-server=utf8mb4_unicode_ci",
                               "--pid-file=" + dir_.filePath("pid")});
    if (!server_.waitForStarted(10000)) {
        error_ = "mariadbd: " + server_.errorString();
        return false;
    }
    for (int i = 0; i < 600; ++i) {
        if (server_.state() == QProcess::NotRunning) {
            error_ = "mariadbd ended: " + QString::fromUtf8(server_.readAll());
            return false;
        }
        // Answering is not enough: it must be this test's server, not another one
        // that holds the port.
        const ProgramResult r = client({}, "SELECT @@datadir");
        if (r.exitCode == 0) {
            if (QDir(r.out.trimmed()) == QDir(data))
                return true;
            error_ = "another server answers on port " + QString::number(port_);
            stop();
            return false;
        }
        QThread::msleep(100);
    }
    error_ = QStringLiteral("mariadbd did not answer within 60 s");
    stop();
    return false;
}

bool MariaDbServer::createDatabase(const QString& name) {
    const ProgramResult r = client({}, "CREATE DATABASE " + name + " CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
    if (r.exitCode != 0)
        error_ = r.err;
    return r.exitCode == 0;
}

QString MariaDbServer::connectionString(const QString& database) const {
    return QStringLiteral("Driver=QMYSQL;Database=%1;Host=127.0.0.1;Port=%2;User=root").arg(database).arg(port_);
}

ProgramResult MariaDbServer::client(const QString& database, const QString& sql) const {
    QStringList args{"--no-defaults", "-h127.0.0.1", "-P" + QString::number(port_), "-uroot",
                     "--default-character-set=utf8mb4", "-N", "-B", "-e", sql};
    if (!database.isEmpty())
        args.append(database);
    return runProgram("mariadb", args);
}
