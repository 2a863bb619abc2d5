#pragma once
// Non-throwing allocation: running out of memory becomes a null result, never an
// exception. Every allocation of the library goes through here (and through the
// allocation-failure test seam).
#include <cstdint>
#include <new>
#include <utility>

#include "foundation/AllocSeam.h"

char* newCharArray(uint32_t n);             // null when n is 0 or memory runs out
unsigned char* newUcharArray(uint32_t n);   // null when n is 0 or memory runs out
void freeByteArray(void* array);            // releases either array; null is ignored
// Grows or shrinks such an array to n bytes, keeping its first bytes; it may move (a
// large one usually grows in place). Null, and the array untouched, when n is 0 or
// memory runs out. Not for secrets: a moved-from block is released unwiped.
void* resizeByteArray(void* array, uint32_t n);

// new (std::nothrow) T(args...), null when memory runs out.
template <typename T, typename... Args>
T* newObject(Args&&... args) {
    if (AllocSeam::allocationFails()) return nullptr;
    return new (std::nothrow) T(std::forward<Args>(args)...);
}
