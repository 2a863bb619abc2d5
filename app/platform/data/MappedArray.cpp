#include "platform/data/MappedArray.h"

#include <sys/mman.h>

#include <new>

namespace {

// Each page of 4 KiB fresh from the system costs a fault as it is first written, and on a
// virtual machine a fault costs tens of microseconds: 16 MB took 70-120 ms in faults alone.
// Memory of megabytes asks for pages of 2 MB instead, which it fills in a few faults.
constexpr size_t kLargePage = 2 << 20;

}  // namespace

void* MappedMemory::Map(size_t bytes) {
    void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    if (bytes >= kLargePage) madvise(start, bytes, MADV_HUGEPAGE);
    return start;
}

void MappedMemory::Unmap(void* start, size_t bytes) noexcept { munmap(start, bytes); }
