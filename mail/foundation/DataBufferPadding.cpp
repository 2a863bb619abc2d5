// Block-cipher padding and the UTF-16 unit helpers of DataBuffer.
#include <cstdlib>
#include <cstring>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Utf16Case.h"

namespace {

// Padding bytes whose value does not matter come from the C library's generator:
// they are not secrets, and the random numbers of the library seed it at start.
unsigned char pseudoRandomByte() { return static_cast<unsigned char>(std::rand()); }

}  // namespace

bool DataBuffer::appendPadding(int scheme, uint32_t blockSize) {
    checkValid();
    if (blockSize != 8) blockSize = 16;
    const uint32_t remainder = m_size % blockSize;
    const uint32_t n = blockSize - remainder;
    unsigned char pad[16];
    uint32_t count = 0;
    switch (scheme) {
        case 0:
            count = n;
            std::memset(pad, int(n), n);
            break;
        case 1:
            count = n;
            for (uint32_t i = 0; i + 1 < n; ++i) pad[i] = pseudoRandomByte();
            pad[n - 1] = static_cast<unsigned char>(n);
            break;
        case 2:
            count = remainder ? n : 0;
            for (uint32_t i = 0; i < count; ++i) pad[i] = pseudoRandomByte();
            break;
        case 3:
        case 4:
            count = remainder ? n : 0;
            std::memset(pad, scheme == 3 ? 0 : ' ', count);
            break;
        default:
            return true;
    }
    return count == 0 || append(pad, count);
}

// Only schemes 0 and 1 say how much was added. The verdict is reached without branching
// on the padding bytes, and one reason covers every bad pad, so a peer that sends chosen
// ciphertexts learns no more than whether the pad held.
bool DataBuffer::removePadding(int scheme, uint32_t blockSize, LogBase& log) {
    checkValid();
    if ((scheme != 0 && scheme != 1) || m_size == 0) return true;
    if (blockSize != 8) blockSize = 16;
    const uint32_t span = m_size < blockSize ? m_size : blockSize;
    const uint32_t n = m_data[m_size - 1];
    // bad stays zero while 1 <= n <= span and, in scheme 0, every counted byte equals n.
    uint32_t bad = ((n - 1) >> 8) | ((span - n) >> 31);   // n == 0 wraps to a high bit; n > span goes negative
    if (scheme == 0) {
        for (uint32_t i = 1; i <= span; ++i) {
            const uint32_t counted = (n - i) >> 31 ^ 1u;   // 1 while i <= n
            bad |= counted & uint32_t(((m_data[m_size - i] ^ n) + 0xFFu) >> 8);
        }
    }
    if (bad) {
        log.logError("Invalid padding");
        return false;
    }
    shorten(n);
    return true;
}

bool DataBuffer::terminateAtUint16(uint16_t v) {
    if (v == 0 || !m_data || m_size < 2) return false;
    if (!makeOwned()) return false;
    const uint32_t units = m_size / 2;
    for (uint32_t i = 0; i < units; ++i) {
        uint16_t unit;
        std::memcpy(&unit, m_data + 2 * i, 2);
        if (unit == v) {
            std::memset(m_data + 2 * i, 0, 2);
            m_size = 2 * (i + 1);
            return true;
        }
    }
    m_size = units * 2;
    return false;
}

void DataBuffer::replaceAllUint16(uint16_t from, uint16_t to) {
    if (from == 0 || to == 0 || m_size < 2 || !makeOwned()) return;
    for (uint32_t i = 0; i + 1 < m_size; i += 2) {
        uint16_t unit;
        std::memcpy(&unit, m_data + i, 2);
        if (unit == from) std::memcpy(m_data + i, &to, 2);
    }
}

void DataBuffer::removeUint16Occurrences(uint16_t v) {
    if (v == 0 || m_size < 2 || !makeOwned()) return;
    uint32_t kept = 0;
    for (uint32_t i = 0; i + 1 < m_size; i += 2) {
        uint16_t unit;
        std::memcpy(&unit, m_data + i, 2);
        if (unit == v) continue;
        std::memcpy(m_data + 2 * kept++, &unit, 2);
    }
    m_size = 2 * kept;
}

void DataBuffer::utf16ToUpper() { mapUtf16Units(utf16CharToUpper); }
void DataBuffer::utf16ToLower() { mapUtf16Units(utf16CharToLower); }

void DataBuffer::mapUtf16Units(char16_t (*map)(char16_t)) {
    if (m_size < 2 || !makeOwned()) return;
    for (uint32_t i = 0; i + 1 < m_size; i += 2) {
        char16_t unit;
        std::memcpy(&unit, m_data + i, 2);
        unit = map(unit);
        std::memcpy(m_data + i, &unit, 2);
    }
}
