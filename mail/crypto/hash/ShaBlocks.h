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

// SHA-384 and SHA-512 over whole 128-byte blocks; takes the AVX-512VL or BMI2 build of
// the same code where the processor has it.
void sha512Blocks(uint64_t state[8], const uint8_t* blocks, size_t blockCount);
void sha512BlocksAvx512(uint64_t state[8], const uint8_t* blocks, size_t blockCount);   // x86-64 only
