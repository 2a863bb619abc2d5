// Another program's writes, made with the sqlite3 tool or the mariadb client, are what a
// reader's change mark must notice: whatever it keeps on the strength of an unchanged mark
// would otherwise show rows that are no longer there.
#include "peers/PeerDatabase.h"

#include "platform/data/Connection.h"

#include <gtest/gtest.h>

namespace {

class ChangeMarkPeer : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        peer = PeerDatabase::make(GetParam());
        QString error;
        ASSERT_TRUE(peer->start(error)) << error.toStdString();
        ASSERT_TRUE(peer->run("CREATE TABLE CITAS (ID " + peer->autoIncrementKey() + ", Asunto VARCHAR(50))"));
        ASSERT_TRUE(peer->run("INSERT INTO CITAS (Asunto) VALUES ('Visita'), ('Llamada')"));
        ASSERT_TRUE(db.open(peer->connectionString())) << db.lastError().toStdString();
    }
    std::unique_ptr<PeerDatabase> peer;
    Connection db;
};

struct OtherWrite { const char* what; const char* sql; };
constexpr OtherWrite kOtherWrites[] = {
    {"insert", "INSERT INTO CITAS (Asunto) VALUES ('Comida')"},
    {"update", "UPDATE CITAS SET Asunto = 'Reunión' WHERE Asunto = 'Visita'"},
    {"delete", "DELETE FROM CITAS WHERE Asunto = 'Llamada'"},
    {"table", "CREATE TABLE NOTAS (Texto VARCHAR(10))"},
};

}  // namespace

TEST_P(ChangeMarkPeer, MovesWithEveryChangeAnotherProgramCommits) {
    for (const OtherWrite& write : kOtherWrites) {
        const QVariant before = db.othersChangeMark();
        ASSERT_TRUE(before.isValid()) << write.what;
        ASSERT_TRUE(peer->run(write.sql)) << write.what;
        EXPECT_NE(db.othersChangeMark(), before) << write.what;
    }
}

TEST_P(ChangeMarkPeer, MovesWhenAChangeIsCommittedNotBefore) {
    Connection other;
    ASSERT_TRUE(other.open(peer->connectionString())) << other.lastError().toStdString();
    ASSERT_TRUE(other.beginTransaction());
    ASSERT_TRUE(other.execute("UPDATE CITAS SET Asunto = 'Reunión' WHERE Asunto = 'Visita'"));
    // What is read now is the row as it was: a mark taken with it must change at the commit.
    const QVariant read = db.othersChangeMark();
    ASSERT_TRUE(other.commit());
    EXPECT_NE(db.othersChangeMark(), read);
}

INSTANTIATE_TEST_SUITE_P(Peers, ChangeMarkPeer, ::testing::Values("sqlite", "mariadb"),
                         [](const auto& info) { return std::string(info.param); });
