/*
 * Computes the zip CRC-32 from one shared 256-entry table. A ZipCRC keeps the running remainder
 * between update calls, so data may arrive in pieces, and getCrc32 inverts it at the end; crc32Of
 * does a whole run for one buffer.
 */
#include "foundation/ZipCRC.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;

using CrcTable = std::array<uint32_t, 256>;

CrcTable buildTable() {
    CrcTable table{};
    for (uint32_t i = 0; i < 256; ++i) {
        // Each entry is built MSB-first with the plain polynomial on the reflected index, then
        // reflected back, which yields the table of the reflected algorithm.
        uint32_t t = ZipCRC::reflectBits(i, 8) << 24;
        for (int bit = 0; bit < 8; ++bit) t = (t << 1) ^ ((t & 0x80000000u) ? kPolynomial : 0);
        table[i] = ZipCRC::reflectBits(t, 32);
    }
    return table;
}

// A function-local static: built exactly once, other threads wait for it.
const CrcTable& crcTable() {
    static const CrcTable table = buildTable();
    return table;
}

}  // namespace

// Calling crcTable here builds the table when the first object is made rather than on its first
// update.
ZipCRC::ZipCRC() : m_running(0xFFFFFFFFu) { crcTable(); }

void ZipCRC::reset() { m_running = 0xFFFFFFFFu; }

void ZipCRC::update(const void* bytes, uint32_t count) {
    if (!bytes) return;
    const CrcTable& table = crcTable();
    const auto* p = static_cast<const unsigned char*>(bytes);
    uint32_t crc = m_running;
    // Sixteen bytes per outer pass give the same result as the byte loop, which then takes the
    // last 0 to 15 bytes.
    for (; count >= 16; count -= 16) {
        for (int i = 0; i < 16; ++i) crc = (crc >> 8) ^ table[(crc ^ *p++) & 0xFF];
    }
    while (count--) crc = (crc >> 8) ^ table[(crc ^ *p++) & 0xFF];
    m_running = crc;
}

uint32_t ZipCRC::crc32Of(const void* bytes, uint32_t count) {
    // Zero for no bytes equals the CRC of empty input, since ~0xFFFFFFFF is 0.
    if (!bytes || count == 0) return 0;
    ZipCRC crc;
    crc.update(bytes, count);
    return crc.getCrc32();
}

uint32_t ZipCRC::reflectBits(uint32_t value, unsigned n) {
    if (n > 32) n = 32;   // a wider count would shift past the value's bits
    uint32_t reflected = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (value & (1u << i)) reflected |= 1u << (n - 1 - i);
    }
    return reflected;
}
