/*
 * Holds the single process-wide SchedulerEditors, created on first use.
 */
#include "SchedulerEditors.h"

SchedulerEditors& SchedulerEditors::Current() {
    static SchedulerEditors editors;
    return editors;
}
