// The generic search's table of searches on a MariaDB server started on loopback for
// this test: the same rows as on SQLite, and the injection text finds only itself.
#include "app/records/search/SearchCases.h"

#include "peers/MariaDbServer.h"

TEST(SearchStatement, FindsTheSameRowsOnMariaDb) {
    MariaDbServer server;
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    ASSERT_TRUE(server.createDatabase("plandora")) << server.error().toStdString();
    Connection db;
    ASSERT_TRUE(db.open(server.connectionString("plandora"), SqlDialect::MySql)) << db.lastError().toStdString();
    EXPECT_EQ(db.dialect(), SqlDialect::MySql);
    ExpectSearchRows(db);
    db.close();
}
