// Another program writing into the same SQLite file while the agenda is open.
#include "app/agenda/EventsFixture.h"
#include "app/agenda/AnotherUsersWrite.h"

#include "app/QtPrinters.h"

namespace {

class AgendaAfterAnotherProgramsWrite : public AfterAnotherUsersWrite<EventsFixture> {
protected:
    void OtherUserRuns(const QString& sql) override { Execute(sql); }
};

TEST_P(AgendaAfterAnotherProgramsWrite, ShowsWhatTheFileHoldsReadingOnlyWhatChanged) { RunCase(); }

INSTANTIATE_TEST_SUITE_P(EachKindOfWrite, AgendaAfterAnotherProgramsWrite, ::testing::ValuesIn(kAnotherUsersWrites),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
