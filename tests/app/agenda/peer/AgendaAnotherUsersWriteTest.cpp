// Another installation writing on the same MariaDB server while the agenda is open.
#include "app/agenda/peer/AgendaOnServer.h"
#include "app/agenda/AnotherUsersWrite.h"

#include "app/QtPrinters.h"

namespace {

class AgendaAfterAnotherUsersWrite : public AfterAnotherUsersWrite<AgendaOnServer> {
protected:
    void OtherUserRuns(const QString& sql) override {
        ASSERT_TRUE(connectionA.execute(sql)) << connectionA.lastError().toStdString();
    }
};

TEST_P(AgendaAfterAnotherUsersWrite, ShowsWhatTheServerHoldsReadingOnlyWhatChanged) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(EachKindOfWrite, AgendaAfterAnotherUsersWrite, ::testing::ValuesIn(kAnotherUsersWrites),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
