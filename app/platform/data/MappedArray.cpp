#include "platform/data/MappedArray.h"

#include <sys/mman.h>

#include <new>

namespace {

// Each page of 4 KiB fresh from the system costs a fault as it is first written, and on a
// virtual machine a fault costs tens of microseconds: 16 MB took 70-120 ms in faults alone.
// Memory of megabytes asks for pages of 2 MB instead, which it fills in a few faults. The
// system places a mapping on a page of 2 MB only when its length is a multiple of one: a
// million row numbers (3.8 MB) came in pages of 4 KiB but for one large page at most.
constexpr size_t kLargePage = 2 << 20;

size_t mappedLength(size_t bytes) {
    return bytes < kLargePage ? bytes : (bytes + kLargePage - 1) / kLargePage * kLargePage;
}

}  // namespace

void* MappedMemory::Map(size_t bytes) {
    const size_t length = mappedLength(bytes);
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    if (length >= kLargePage) madvise(start, length, MADV_HUGEPAGE);
    return start;
}

void MappedMemory::Unmap(void* start, size_t bytes) noexcept { munmap(start, mappedLength(bytes)); }
