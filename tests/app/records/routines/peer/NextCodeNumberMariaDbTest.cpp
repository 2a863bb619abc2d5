// NextCodeNumber against a real MariaDB server, started on loopback for this test:
// the length function and the bound pattern and condition must work there as on SQLite.
#include "app/records/routines/NextCodeNumberCases.h"

#include "peers/MariaDbServer.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

TEST(NextCodeNumber, OnMariaDb)
{
    MariaDbServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.createDatabase("plandora")) << server.error().toStdString();
    Connection db;
    ASSERT_TRUE(db.open(server.connectionString("plandora"), SqlDialect::MySql)) << db.lastError().toStdString();
    EXPECT_EQ(db.dialect(), SqlDialect::MySql);
    ExpectNextCodeNumbers(db);
    db.close();
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
