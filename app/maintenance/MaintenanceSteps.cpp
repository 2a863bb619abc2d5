/*
 * An atomic pointer holds the test hook, so any thread may set it or reach a step.
 */
#include "maintenance/MaintenanceSteps.h"

#include <atomic>

namespace {
std::atomic<MaintenanceStepHook> stepHook{nullptr};
}

void SetMaintenanceStepHook(MaintenanceStepHook hook) { stepHook.store(hook); }

void ReachMaintenanceStep(const char* step) {
    if (const MaintenanceStepHook hook = stepHook.load()) hook(step);
}
