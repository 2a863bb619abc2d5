/*
 * Byte arrays come from malloc and realloc behind the allocation test seam. Each allocation or
 * resize asks the seam first, and each release lets the seam's observer see the block before it is
 * freed.
 */
#include "foundation/ArrayAlloc.h"

#include <cstdlib>

char* newCharArray(uint32_t n) {
    // A zero size returns null before the seam is asked, so it never consumes an armed countdown.
    if (n == 0 || AllocSeam::allocationFails()) return nullptr;
    return static_cast<char*>(std::malloc(n));   // malloc, so that arrays can be resized
}

unsigned char* newUcharArray(uint32_t n) {
    return reinterpret_cast<unsigned char*>(newCharArray(n));
}

void freeByteArray(void* array) {
    if (!array) return;
    AllocSeam::observeRelease(array);
    std::free(array);
}

void* resizeByteArray(void* array, uint32_t n) {
    // A null array is never allocated from scratch here, unlike a bare realloc.
    if (!array || n == 0 || AllocSeam::allocationFails()) return nullptr;
    return std::realloc(array, n);
}
