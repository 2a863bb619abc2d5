#pragma once
// The compression functions of SHA-1 and SHA-256 over whole 64-byte blocks: the
// portable code, and the paths over the x86 SHA extensions, which only run where
// CpuFeatures::useShaExtensions() answers true.
#include <cstddef>
#include <cstdint>

void sha1BlocksPortable(uint32_t state[5], const uint8_t* blocks, size_t blockCount);
void sha1BlocksShaExt(uint32_t state[5], const uint8_t* blocks, size_t blockCount);

void sha256BlocksPortable(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
void sha256BlocksShaExt(uint32_t state[8], const uint8_t* blocks, size_t blockCount);
