#pragma once
// A built installation started with a [Sync] section of the test's and the main agenda
// window up, as the synchronisation commands find it.
#include "app/shell/BuiltInstallation.h"
#include "agenda/UnitBrimScheduler.h"
#include "platform/scheduler/EventStorage.h"

#include <memory>

class AgendaInstallation : protected BuiltInstallation {
protected:
    ~AgendaInstallation() {
        FormScheduler = nullptr;
        scheduler.reset();
    }
    void StartWith(const QStringList& syncLines, const QString& language = QStringLiteral("Español")) {
        folder.writeSettings(folder.defaultSettings() + syncLines);
        Start(language);
        scheduler = std::make_unique<TFormScheduler>(nullptr, TFormScheduler::Role::Main);
        FormScheduler = scheduler.get();
        storage = &scheduler->cxSchedulerDBStorage1->Storage();
    }

    std::unique_ptr<TFormScheduler> scheduler;
    EventStorage* storage = nullptr;
};
