/*
 * Serves random bytes and numbers from one source: the kernel's getrandom, or a function a test
 * installs through setSource, which is checked on every draw. Every public entry first calls
 * initialize, which seeds rand() once from that source. The DataBuffer forms draw through a
 * 256-byte local area, append piece by piece, shorten back on failure and wipe the area.
 */
#include "crypto/TarnvikRand.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/random.h>

#include "foundation/DataBuffer.h"

namespace {

bool kernelSource(void* out, size_t count) {
    uint8_t* p = static_cast<uint8_t*>(out);
    while (count > 0) {
        // Flags 0 blocks until the kernel pool is ready; a short read advances and asks for the
        // rest, and EINTR retries.
        const ssize_t got = getrandom(p, count, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += got;
        count -= static_cast<size_t>(got);
    }
    return true;
}

std::atomic<TarnvikRand::Source> g_source{nullptr};

bool drawBytes(void* out, size_t count) {
    // Acquire pairs with setSource's release store; a null source means the kernel.
    const TarnvikRand::Source source = g_source.load(std::memory_order_acquire);
    return source != nullptr ? source(out, count) : kernelSource(out, count);
}

}  // namespace

bool systemRandomBytes(int32_t count, void* out) {
    if (count < 0 || out == nullptr) return false;
    return drawBytes(out, static_cast<size_t>(count));
}

void TarnvikRand::initialize() {
    static std::once_flag once;
    // Concurrent first callers wait for one seeding; if the draw fails, srand is never called and
    // no later call retries.
    std::call_once(once, [] {
        unsigned seed = 0;
        if (drawBytes(&seed, sizeof seed)) std::srand(seed);
    });
}

uint32_t TarnvikRand::randomUint32() {
    initialize();
    uint32_t value = 0;
    if (!drawBytes(&value, sizeof value)) return 0;
    return value;
}

uint32_t TarnvikRand::randomInt(uint32_t low, uint32_t high) {
    if (low == high) return low;
    initialize();
    uint32_t x = 0;
    if (!drawBytes(&x, sizeof x)) return low;
    // Only the low 24 bits take part; a reversed range ends at high.
    const uint32_t span = high - low + 1;
    // Example: low 10, high 19 gives span 10; low bits 0x800000 scale to 0.5 * 10 = 5, giving 15.
    const long double scaled = static_cast<long double>(x & 0xFFFFFF) / 16777216.0L * span;
    uint32_t result = low + static_cast<uint32_t>(scaled);
    if (result < low) result = low;
    if (result > high) result = high;
    return result;
}

bool TarnvikRand::randomBytes(int32_t count, uint8_t* out) {
    initialize();
    // A count of 0 succeeds even with a null out; a negative count fails in systemRandomBytes.
    if (count == 0) return true;
    return systemRandomBytes(count, out);
}

namespace {

// Appends count drawn bytes in pieces through a local area (the buffer may be a
// borrowed one, which is never written in place); zeros drawn again when nonZero is
// set, one byte in 256 needing a second draw. On failure out is as it was.
bool appendDrawn(uint32_t count, bool nonZero, DataBuffer& out) {
    const uint32_t before = out.getSize();
    // Growing once up front lets a failure return before any draw.
    if (!out.ensureBuffer(before + count)) return false;
    uint8_t piece[256];
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = std::min<uint32_t>(count - done, sizeof piece);
        bool drawn = drawBytes(piece, n);
        // Each zero byte is redrawn alone until it is nonzero or the source fails.
        for (uint32_t i = 0; drawn && nonZero && i < n; ++i)
            while (drawn && piece[i] == 0) drawn = drawBytes(piece + i, 1);
        if (!drawn || !out.append(piece, n)) {
            explicit_bzero(piece, sizeof piece);
            // Drops every earlier piece too, back to the size found on entry.
            out.shorten(out.getSize() - before);
            return false;
        }
        done += n;
    }
    explicit_bzero(piece, sizeof piece);
    return true;
}

}  // namespace

bool TarnvikRand::randomBytes(int32_t count, DataBuffer& out) {
    initialize();
    return count <= 0 || appendDrawn(static_cast<uint32_t>(count), false, out);
}

void TarnvikRand::randomNonZeroBytes(int32_t count, DataBuffer& out) {
    initialize();
    if (count > 0) appendDrawn(static_cast<uint32_t>(count), true, out);
}

void TarnvikRand::reseed(uint32_t) { initialize(); }

void TarnvikRand::reseedFromTickCount() { initialize(); }

void TarnvikRand::setSource(Source source) { g_source.store(source, std::memory_order_release); }
