// main() of the record tests: a QApplication on the offscreen platform. Started with
// "--hold-apply <file>" it is instead the process a test kills while its apply is open.
#include "app/LaptopScreen.h"
#include "platform/data/Connection.h"
#include "platform/data/Dataset.h"
#include "platform/data/EditBuffer.h"

#include <QApplication>
#include <QSqlDriver>

#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Changes PAISES "000001" and stops at the commit, with the transaction open, until killed.
int HoldApply(const char* path) {
    Connection connection;
    if (!connection.openSqliteFile(QString::fromLocal8Bit(path))) return 2;
    auto* handle = *static_cast<sqlite3* const*>(connection.database().driver()->handle().data());
    sqlite3_commit_hook(handle, [](void*) -> int {
        std::puts("ready");
        std::fflush(stdout);
        for (;;) pause();
    }, nullptr);
    EditBuffer buffer(&connection);
    if (!buffer.open(QStringLiteral("SELECT * FROM PAISES"), {QStringLiteral("ID_PAISES")}, {QStringLiteral("000001")}))
        return 3;
    buffer.master()->edit();
    buffer.master()->setValue(QStringLiteral("Nombre"), QString(50, u'x'));   // the column's whole width
    int retries = 0;
    buffer.apply(QStringLiteral("ID_PAISES"), 3, retries);
    return 4;   // never reached: the commit hook waits
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold-apply") == 0) {
        QCoreApplication app(argc, argv);
        return HoldApply(argv[2]);
    }
    UseLaptopScreen();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
