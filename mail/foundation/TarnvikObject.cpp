#include "foundation/TarnvikObject.h"

#include <atomic>

namespace {

uint64_t takeNextSerial() {
    static std::atomic<uint64_t> nextSerial{100};
    return nextSerial.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

TarnvikObject::TarnvikObject() : m_serial(takeNextSerial()) {}

TarnvikObject::TarnvikObject(const TarnvikObject&) : m_serial(takeNextSerial()) {}

TarnvikObject::~TarnvikObject() = default;

NonRefCountedObj::~NonRefCountedObj() = default;
