#pragma once
// Arrays as long as a list (a million rows' numbers, the views over a sort's texts and keys,
// its orders) in memory mapped for them and given back to the system when they are freed.
// From the heap, they left free stretches of megabytes below blocks still in use once a list
// closed, which the heap keeps: a closed list of a million contacts kept a few hundred
// megabytes. An array under 2 MB comes from the heap as usual: a short list maps nothing.
#include <cstddef>
#include <memory>
#include <vector>

namespace MappedMemory {

// From this size on, an array has memory mapped for it.
inline constexpr size_t kMappedFrom = 2 << 20;
// Room of `bytes` fresh from the system, in pages of 2 MB from that size on, as many as
// cover it. Throws std::bad_alloc when the system has no room.
void* Map(size_t bytes);
void Unmap(void* start, size_t bytes) noexcept;

}  // namespace MappedMemory

template <typename T>
class MappedAllocator {
public:
    using value_type = T;

    MappedAllocator() noexcept = default;
    template <typename U>
    MappedAllocator(const MappedAllocator<U>&) noexcept {}

    T* allocate(size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes < MappedMemory::kMappedFrom) return std::allocator<T>().allocate(count);
        return static_cast<T*>(MappedMemory::Map(bytes));
    }
    void deallocate(T* start, size_t count) noexcept {
        const size_t bytes = count * sizeof(T);
        if (bytes < MappedMemory::kMappedFrom) return std::allocator<T>().deallocate(start, count);
        MappedMemory::Unmap(start, bytes);
    }

    template <typename U>
    bool operator==(const MappedAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using MappedVector = std::vector<T, MappedAllocator<T>>;
