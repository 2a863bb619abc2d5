#pragma once
// The named steps of the maintenance operations, for tests that stop a process at one of
// them to see what a cut-off operation leaves. Inert unless a test installs a hook.

namespace maintenance_step {
inline constexpr const char* kCopying = "copy.writing";            // inside a database copy
inline constexpr const char* kCopied = "copy.written";             // the copy whole, not yet renamed
inline constexpr const char* kCompactChecked = "compact.checked";  // temp.mdb checked, not yet in place
inline constexpr const char* kCompactReplaced = "compact.replaced";
inline constexpr const char* kRestoreMovedAside = "restore.movedAside";  // between the two renames
inline constexpr const char* kRestoreSwitched = "restore.switched";      // the backup in place, not upgraded
inline constexpr const char* kRestoreUpgraded = "restore.upgraded";      // the old database not yet removed
inline constexpr const char* kRestoreDone = "restore.done";              // done, not yet said
}  // namespace maintenance_step

using MaintenanceStepHook = void (*)(const char* step);

// Installs `hook` (null: none), called at each step as it is reached, from any thread.
void SetMaintenanceStepHook(MaintenanceStepHook hook);
void ReachMaintenanceStep(const char* step);
