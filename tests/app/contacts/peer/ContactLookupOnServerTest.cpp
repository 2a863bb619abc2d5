// The contact boxes' lookup on a MariaDB server started on loopback: the server compares as
// the program does, and the table cut into ranges scanned at once lists the same contacts.
#include "app/contacts/ContactLookupCases.h"
#include "peers/PlandoraOnMariaDb.h"

namespace {

class LookupOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        QString error;
        ASSERT_TRUE(CreatePlandoraDatabase(server, "plandora", error)) << error.toStdString();
        ASSERT_TRUE(db.open(server.connectionString("plandora"), SqlDialect::MySql)) << db.lastError().toStdString();
        AddLookupContacts(db);
    }
    MariaDbServer server;
    Connection db;
};

TEST_F(LookupOnServer, FindsWhatItFindsInAFile) {
    ExpectLookupFindings(db, 7);
    ExpectTheFirstContactsOfTheTableByName(db);
}

}  // namespace
