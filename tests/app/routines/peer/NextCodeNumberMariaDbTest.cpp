// NextCodeNumber against a real MariaDB server, started on loopback for this test:
// the length function and the bound pattern and condition must work there as on SQLite.
#include "../NextCodeNumberCases.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// Listening on port 0 lets the system pick an unused loopback port. The probe closes when it goes
// out of scope on return, which leaves the port for mariadbd.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A throw-away MariaDB server in a temporary folder, stopped when the object goes.
class MariaDbServer {
public:
    // Creates a data folder with mariadb-install-db, starts mariadbd on the chosen port with its
    // socket inside the temporary folder, and then waits until the client can create the plandora
    // database. On failure it writes the reason to *why, so why must not be null.
    bool start(QString* why)
    {
        port_ = freePort();
        const QString data = folder_.filePath("data");
        QProcess install;
        install.start("mariadb-install-db",
                      {"--no-defaults", "--datadir=" + data, "--user=root",
                       "--auth-root-authentication-method=normal", "--skip-test-db"});
        // A timeout and a non-zero exit are both failures; the tool's standard error is kept for
        // the report.
        if (!install.waitForFinished(120000) || install.exitCode() != 0) {
            *why = "mariadb-install-db failed: " + QString::fromLocal8Bit(install.readAllStandardError());
            return false;
        }
        server_.setProgram("mariadbd");
        server_.setArguments({"--no-defaults", "--datadir=" + data, "--socket=" + folder_.filePath("sock"),
                              "--port=" + QString::number(port_), "--bind-address=127.0.0.1",
                              "--user=root", "--skip-log-bin", "--innodb-buffer-pool-size=32M"});
        server_.start();
        if (!server_.waitForStarted(10000)) {
            *why = "mariadbd did not start";
            return false;
        }
        // Up to 300 tries 100 ms apart, about 30 seconds, because mariadbd accepts connections
        // some time after its process starts.
        for (int attempt = 0; attempt < 300; ++attempt) {
            if (client("CREATE DATABASE IF NOT EXISTS plandora"))
                return true;
            QThread::msleep(100);
        }
        *why = "mariadbd did not answer";
        return false;
    }
    // Asks the server to stop, and kills it if it has not exited within 20 seconds, so that no
    // server outlives the test.
    ~MariaDbServer()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            if (!server_.waitForFinished(20000))
                server_.kill();
        }
    }
    // Logs in as root with an empty password, on the port that start picked, to the database that
    // start created.
    QString connectionString() const
    {
        return QString("Driver=QMYSQL;Database=plandora;Host=127.0.0.1;Port=%1;User=root;Password=")
            .arg(port_);
    }

private:
    // Runs one statement through the mariadb command-line client over TCP. It succeeds only if the
    // client exits with code 0 within 10 seconds.
    bool client(const QString& sql)
    {
        QProcess mariadb;
        mariadb.start("mariadb", {"--no-defaults", "-h127.0.0.1", "-P" + QString::number(port_),
                                  "-uroot", "-e", sql});
        return mariadb.waitForFinished(10000) && mariadb.exitCode() == 0;
    }
    // Holds the data directory and the socket, and is removed when the object goes, after the
    // destructor has stopped the server.
    QTemporaryDir folder_;
    QProcess server_;
    int port_ = 0;
};

TEST(NextCodeNumber, OnMariaDb)
{
    MariaDbServer server;
    QString why;
    ASSERT_TRUE(server.start(&why)) << why.toStdString();
    Connection db;
    ASSERT_TRUE(db.open(server.connectionString(), SqlDialect::MySql)) << db.lastError().toStdString();
    EXPECT_EQ(db.dialect(), SqlDialect::MySql);
    ExpectNextCodeNumbers(db);
    db.close();
}

}  // namespace

// Creates the Qt application object before any test runs, then hands control to GoogleTest.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
