/*
 * Pairs one enterContext at construction with one leaveContext at destruction, so contexts stay
 * balanced. A marker set at construction is checked in the destructor and then cleared.
 */
#include "foundation/LogContextExitor.h"

#include "foundation/LogBase.h"
#include "foundation/ValidityMarker.h"

LogContextExitor::LogContextExitor(LogBase* log, const char* tag) : LogContextExitor(log, tag, log != nullptr) {}

LogContextExitor::LogContextExitor(LogBase* log, const char* tag, bool flag)
    : m_log(flag ? log : nullptr), m_marker(kMarker) {
    if (m_log != nullptr) m_log->enterContext(tag, true);
}

LogContextExitor::~LogContextExitor() {
    checkMarker(m_marker, kMarker);
    if (m_log != nullptr) m_log->leaveContext();
    m_log = nullptr;
    clearMarker(m_marker);
}
