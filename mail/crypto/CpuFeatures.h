#pragma once
// Which processor extensions the digest and cipher engines may use: the SHA extensions
// (SHA-1 and SHA-256 rounds, with SSSE3 and SSE4.1 around them), BMI2 (three-operand
// rotations, for SHA-512), AVX-512VL (vector rotations, for SHA-512's schedule, with
// BMI2) and the AES instructions (with SSSE3). Detected once at run time; without them
// the portable code runs.
namespace CpuFeatures {

bool hasShaExtensions();   // what the processor offers
bool hasBmi2();
bool hasAvx512Vl();
bool hasAesNi();

// Whether the digests take an extension path now: the processor offers it and no test
// has switched the extensions off.
bool useShaExtensions();
bool useBmi2();
bool useAvx512Vl();
bool useAesNi();

// Test seam: false makes the digests and ciphers take their portable code even where the
// processor has the extensions, so both paths can be checked on the same vectors.
void allowExtensions(bool allowed);

}  // namespace CpuFeatures
