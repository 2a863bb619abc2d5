#include "peers/MariaDbServer.h"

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
    const QString data = dir_.filePath("data");
    const ProgramResult install = runProgram(
        "mariadb-install-db", {"--no-defaults", "--datadir=" + data, "--user=root",
                               "--auth-root-authentication-method=normal", "--skip-test-db"});
    if (install.exitCode != 0) {
        error_ = "mariadb-install-db: " + install.err + install.out;
        return false;
    }
    port_ = freeLoopbackPort();
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start("mariadbd", {"--no-defaults", "--datadir=" + data, "--socket=" + dir_.filePath("sock"),
                               "--port=" + QString::number(port_), "--bind-address=127.0.0.1", "--user=root",
                               "--skip-log-bin", "--innodb-buffer-pool-size=32M",
                               "--lower-case-table-names=1", "--character-set-server=utf8mb4",
                               "--collation-server=utf8mb4_unicode_ci", "--pid-file=" + dir_.filePath("pid")});
    if (!server_.waitForStarted(10000)) {
        error_ = "mariadbd: " + server_.errorString();
        return false;
    }
    for (int i = 0; i < 300; ++i) {
        if (server_.state() == QProcess::NotRunning) {
            error_ = "mariadbd ended: " + QString::fromUtf8(server_.readAll());
            return false;
        }
        if (client({}, "select 1").exitCode == 0)
            return true;
        QThread::msleep(100);
    }
    error_ = QStringLiteral("mariadbd did not answer within 30 s");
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
