#include "foundation/TarnvikObject.h"

#include <atomic>

namespace {

std::atomic<uint64_t> g_nextSerial{100};

// Serials taken ahead by an object for the members it is about to construct.
struct ReservedSerials {
    uint64_t next = 0;
    uint32_t count = 0;
};
thread_local ReservedSerials t_reserved;

uint64_t takeNextSerial() {
    ReservedSerials& reserved = t_reserved;
    if (reserved.count) {
        --reserved.count;
        return reserved.next++;
    }
    return g_nextSerial.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

TarnvikObject::TarnvikObject() : m_serial(takeNextSerial()) {}

TarnvikObject::TarnvikObject(WithMembers reserve) {
    ReservedSerials& reserved = t_reserved;
    if (reserved.count) {   // itself a member of an object that reserved
        m_serial = takeNextSerial();
        return;
    }
    m_serial = g_nextSerial.fetch_add(uint64_t(reserve.members) + 1, std::memory_order_relaxed);
    reserved.next = m_serial + 1;
    reserved.count = reserve.members;
}

TarnvikObject::TarnvikObject(const TarnvikObject&) : m_serial(takeNextSerial()) {}
