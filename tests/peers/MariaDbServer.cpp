#include "peers/MariaDbServer.h"

#include "peers/ServerPort.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The redo log is made this size when the data directory is initialised, and the server
// is told the same so that it never resizes it; a small one keeps each copy small.
const QString kLogFileSize = QStringLiteral("--innodb-log-file-size=8M");

QString templateFolder() {
    return QStringLiteral(PLANDORA_BINARY_DIR "/mariadb-template");
}

// Which server made the template, and how: another version (an upgraded package) or
// other options make a new one.
QString templateStamp() {
    return runProgram("mariadbd", {"--version"}).out.trimmed() + '\n' + kLogFileSize;
}

bool templateReady(const QString& stamp) {
    QFile file(templateFolder() + "/stamp");
    return file.open(QIODevice::ReadOnly) && QString::fromUtf8(file.readAll()) == stamp;
}

// mariadb-install-db into a fresh folder. Under load it now and then fails ("Could not
// remove temporary table"), so a failed attempt is tried once more from scratch. The
// stamp is written last: a template without it is an unfinished one.
bool makeTemplate(const QString& stamp, QString& error) {
    QDir folder(templateFolder());
    folder.removeRecursively();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        const QString work = folder.filePath(QStringLiteral("attempt-%1").arg(attempt));
        // Temporary tables of its own: installs of other builds must not meet in /tmp.
        QDir().mkpath(work + "/tmp");
        const ProgramResult install = runProgram(
            "mariadb-install-db", {"--no-defaults", "--datadir=" + work + "/data", "--user=root",
                                   "--auth-root-authentication-method=normal", "--skip-test-db",
                                   kLogFileSize},
            {}, 120000, {"TMPDIR=" + work + "/tmp"});
        const bool made = install.exitCode == 0 && QDir().rename(work + "/data", folder.filePath("data"));
        QDir(work).removeRecursively();
        if (made) {
            QSaveFile file(folder.filePath("stamp"));
            if (file.open(QIODevice::WriteOnly) && file.write(stamp.toUtf8()) == stamp.toUtf8().size() &&
                file.commit())
                return true;
            error = "cannot write " + file.fileName() + ": " + file.errorString();
            return false;
        }
        error += QStringLiteral("mariadb-install-db, attempt %1: %2%3\n").arg(attempt).arg(install.err, install.out);
    }
    return false;
}

// flock(2) on a file beside the template folder: shared while tests copy the template,
// exclusive while one makes it. The system drops it when the process ends, however it ends.
class TemplateLock {
public:
    TemplateLock()
        : fd_(::open(QFile::encodeName(templateFolder() + ".lock").constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {}
    ~TemplateLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TemplateLock(const TemplateLock&) = delete;
    TemplateLock& operator=(const TemplateLock&) = delete;

    // LOCK_SH or LOCK_EX; waits for it.
    bool take(int operation) {
        if (fd_ < 0)
            return false;
        int result;
        do
            result = ::flock(fd_, operation);
        while (result != 0 && errno == EINTR);
        return result == 0;
    }

private:
    int fd_;
};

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
    if (!(asInstalledByHand || rootBySocketOnly ? installByHand(data, tmp) : copyTemplate(data)))
        return false;
    // Another fixture may draw the same port and bind it first: try again on another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (startServer(data, tmp, reservedServerPort()))
            return true;
    }
    return false;
}

bool MariaDbServer::resume() {
    stop();
    return startServer(dir_.filePath("data"), dir_.filePath("tmp"), port_);
}

bool MariaDbServer::copyTemplate(const QString& data) {
    const QString stamp = templateStamp();
    TemplateLock lock;
    if (!lock.take(LOCK_SH)) {
        error_ = "cannot lock " + templateFolder() + ".lock";
        return false;
    }
    if (!templateReady(stamp)) {
        // The first test to get the lock alone makes it; the others find it ready.
        if (!lock.take(LOCK_EX)) {
            error_ = "cannot lock " + templateFolder() + ".lock";
            return false;
        }
        if (!templateReady(stamp) && !makeTemplate(stamp, error_))
            return false;
    }
    const ProgramResult copy = runProgram("cp", {"-R", templateFolder() + "/data", data});
    if (copy.exitCode != 0) {
        error_ = "cp: " + copy.err;
        return false;
    }
    return true;
}

bool MariaDbServer::installByHand(const QString& data, const QString& tmp) {
    const ProgramResult install =
        runProgram("mariadb-install-db",
                   {"--no-defaults", "--datadir=" + data, "--user=root",
                    rootBySocketOnly ? "--auth-root-authentication-method=socket"
                                     : "--auth-root-authentication-method=normal",
                    kLogFileSize},
                   {}, 120000, {"TMPDIR=" + tmp});
    if (install.exitCode != 0)
        error_ = "mariadb-install-db: " + install.err + install.out;
    return install.exitCode == 0;
}

bool MariaDbServer::startServer(const QString& data, const QString& tmp, int port) {
    port_ = port;
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that crashes or is killed by its time limit takes its server with it.
    server_.setChildProcessModifier([cores = cores] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (cores.empty())
            return;
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const int core : cores)
            CPU_SET(core, &set);
        ::sched_setaffinity(0, sizeof set, &set);
    });
    server_.start("mariadbd", {"--no-defaults", "--datadir=" + data, "--tmpdir=" + tmp,
                               "--socket=" + dir_.filePath("sock"), "--port=" + QString::number(port_),
                               "--bind-address=127.0.0.1", "--user=root", "--skip-log-bin",
                               "--innodb-buffer-pool-size=" + bufferPoolSize, kLogFileSize,
                               caseInsensitiveTableNames ? "--lower-case-table-names=1" : "--lower-case-table-names=0",
                               "--character-set-server=utf8mb4", "--collation-server=utf8mb4_unicode_ci",
                               "--pid-file=" + dir_.filePath("pid")});
    if (!server_.waitForStarted(10000)) {
        error_ = "mariadbd: " + server_.errorString();
        return false;
    }
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Answering is not enough: it must be this test's server, not another fixture's
        // that drew the same port.
        if (listensIn(pid_t(server_.processId()), quint16(port_))) {
            const ProgramResult r = client({}, "SELECT @@datadir");
            if (r.exitCode == 0) {
                if (QDir(r.out.trimmed()) == QDir(data))
                    return true;
                error_ = "another server answers on port " + QString::number(port_);
                stop();
                return false;
            }
        }
        if (server_.state() == QProcess::NotRunning || server_.waitForFinished(100)) {
            error_ = "mariadbd ended: " + QString::fromUtf8(server_.readAll());
            return false;
        }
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
    // --no-defaults only counts as the first option.
    QStringList args{"--no-defaults"};
    args << (rootBySocketOnly ? QStringList{"--socket=" + dir_.filePath("sock")}
                              : QStringList{"-h127.0.0.1", "-P" + QString::number(port_)});
    args << QStringList{"-uroot", "--default-character-set=utf8mb4", "-N", "-B", "-e", sql};
    if (!database.isEmpty())
        args.append(database);
    return runProgram("mariadb", args);
}
