#include "foundation/ArrayAlloc.h"

char* newCharArray(uint32_t n) {
    if (n == 0 || AllocSeam::allocationFails()) return nullptr;
    return static_cast<char*>(::operator new[](n, std::nothrow));
}

unsigned char* newUcharArray(uint32_t n) {
    return reinterpret_cast<unsigned char*>(newCharArray(n));
}

void freeByteArray(void* array) {
    if (array) ::operator delete[](array);
}
