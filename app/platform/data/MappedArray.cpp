#include "platform/data/MappedArray.h"

#include <sys/mman.h>

#include <new>

void* MappedMemory::Map(size_t bytes) {
    void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) throw std::bad_alloc();
    return start;
}

void MappedMemory::Unmap(void* start, size_t bytes) noexcept { munmap(start, bytes); }
