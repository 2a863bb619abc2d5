/*
 * Detects the processor's byte order by looking at the first stored byte of the integer 1. It also
 * moves 16- and 32-bit integers to and from byte buffers in an order the caller chooses. Each byte
 * is shifted into place rather than copied from memory, so the result is the same on any
 * processor.
 */
#include "foundation/ByteOrder.h"

namespace {

// Reads the integer 1 through its first byte.
bool lowByteFirst() {
    const uint32_t one = 1;
    return *reinterpret_cast<const unsigned char*>(&one) == 1;
}

void writeBytes(bool littleEndian, uint32_t value, int count, void* out) {
    if (!out) return;
    auto* bytes = static_cast<unsigned char*>(out);
    for (int i = 0; i < count; ++i) {
        // Byte i of the buffer takes the bits from 8*i upward when little-endian; otherwise the
        // count starts from the far end. For 0x0A0B0C0D with count 4, big-endian writes 0A 0B 0C
        // 0D and little-endian writes 0D 0C 0B 0A.
        int shift = 8 * (littleEndian ? i : count - 1 - i);
        bytes[i] = static_cast<unsigned char>(value >> shift);
    }
}

uint32_t readBytes(bool littleEndian, int count, const void* in) {
    if (!in) return 0;
    const auto* bytes = static_cast<const unsigned char*>(in);
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        int shift = 8 * (littleEndian ? i : count - 1 - i);
        value |= static_cast<uint32_t>(bytes[i]) << shift;
    }
    return value;
}

}  // namespace

bool isLittleEndian() { return lowByteFirst(); }
bool isBigEndian() { return !lowByteFirst(); }

void writeUint32(bool littleEndian, uint32_t value, void* out) { writeBytes(littleEndian, value, 4, out); }
void writeUint16(bool littleEndian, uint16_t value, void* out) { writeBytes(littleEndian, value, 2, out); }
uint32_t readUint32(bool littleEndian, const void* in) { return readBytes(littleEndian, 4, in); }
uint16_t readUint16(bool littleEndian, const void* in) {
    return static_cast<uint16_t>(readBytes(littleEndian, 2, in));
}
