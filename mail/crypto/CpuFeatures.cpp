/*
 * Answers which processor extensions the digest and cipher code may take. Each has function probes
 * CPUID on its first call and keeps the answer in a function-local static, which is initialised
 * once even under concurrent calls. Each use function also reads the switch g_allowed on every
 * call, so allowExtensions sends later calls to the portable code. Off x86, and for AVX-512VL off
 * x86-64, every probe answers false.
 */
#include "crypto/CpuFeatures.h"

#include <atomic>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

bool detectShaExtensions() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    // A processor that cannot report leaf 1 counts as lacking the extension; leaf 1's ECX holds
    // the SSSE3 and SSE4.1 bits.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool sse41 = (ecx & (1u << 19)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    // Leaf 7, subleaf 0, reports SHA in EBX; all three bits are required.
    const bool sha = (ebx & (1u << 29)) != 0;
    return ssse3 && sse41 && sha;
#else
    return false;
#endif
}

bool detectBmi2() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & (1u << 3)) != 0 && (ebx & (1u << 8)) != 0;
#else
    return false;
#endif
}

// AVX-512 F and VL, with BMI2, and an operating system that saves the AVX-512 state.
bool detectAvx512Vl() {
#if defined(__x86_64__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if ((ecx & (1u << 27)) == 0) return false;   // OSXSAVE
    unsigned xcr0Low, xcr0High;
    // XGETBV with ECX 0 reads XCR0, the register states the operating system saves; it is issued
    // only after the OSXSAVE check, since it faults when that bit is clear.
    __asm__("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    constexpr unsigned kAvx512State = 0xE6;   // SSE, AVX, opmask and both halves of the ZMM registers
    // Every state bit in the mask must be on, not just some of them.
    if ((xcr0Low & kAvx512State) != kAvx512State) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & (1u << 16)) != 0 && (ebx & (1u << 31)) != 0 && detectBmi2();
#else
    return false;
#endif
}

bool detectAesNi() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & (1u << 9)) != 0;
    const bool aes = (ecx & (1u << 25)) != 0;
    return ssse3 && aes;
#else
    return false;
#endif
}

// Starts true, so extensions are used unless a test turns them off; relaxed order suffices because
// the flag guards no other data, only a choice between paths.
std::atomic<bool> g_allowed{true};

}  // namespace

namespace CpuFeatures {

bool hasShaExtensions() {
    static const bool present = detectShaExtensions();
    return present;
}

bool hasBmi2() {
    static const bool present = detectBmi2();
    return present;
}

bool hasAvx512Vl() {
    static const bool present = detectAvx512Vl();
    return present;
}

bool hasAesNi() {
    static const bool present = detectAesNi();
    return present;
}

bool useShaExtensions() { return g_allowed.load(std::memory_order_relaxed) && hasShaExtensions(); }

bool useBmi2() { return g_allowed.load(std::memory_order_relaxed) && hasBmi2(); }

bool useAvx512Vl() { return g_allowed.load(std::memory_order_relaxed) && hasAvx512Vl(); }

bool useAesNi() { return g_allowed.load(std::memory_order_relaxed) && hasAesNi(); }

void allowExtensions(bool allowed) { g_allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace CpuFeatures
