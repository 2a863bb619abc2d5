/*
 * Validates UTF-8 sequences and converts between UTF-8 and 4-byte UTF-32, batching output through
 * fixed stack blocks. utf8ToUtf32 sizes each sequence from its lead byte, checks it with
 * isLegalUtf8, then folds the bytes into one value; the reverse path reads little-endian units and
 * emits 1 to 4 bytes for each.
 */
#include "text/Utf32.h"

#include "foundation/DataBuffer.h"

namespace {

// Bytes below 0xC0, continuation bytes included, count as single, and isLegalUtf8 then rejects
// 0x80-0xBF as a lead; leads from 0xF8 give 4 or 5, which isLegalUtf8 rejects by length.
int trailingBytes(uint8_t lead) {
    if (lead < 0xC0) return 0;
    if (lead < 0xE0) return 1;
    if (lead < 0xF0) return 2;
    if (lead < 0xF8) return 3;
    if (lead < 0xFC) return 4;
    return 5;
}

constexpr uint32_t kOffsets[6] = {0x0, 0x3080, 0xE2080, 0x3C82080, 0xFA082080, 0x82082080};
constexpr uint8_t kLeadMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

}  // namespace

bool isLegalUtf8(const uint8_t* lead, int length) {
    if (!lead || length < 1 || length > 4) return false;
    const uint8_t b0 = lead[0];
    if (length == 4 && (lead[3] < 0x80 || lead[3] > 0xBF)) return false;
    if (length >= 3 && (lead[2] < 0x80 || lead[2] > 0xBF)) return false;
    if (length >= 2) {
        const uint8_t b1 = lead[1];
        if (b1 > 0xBF) return false;
        switch (b0) {
        // These second-byte limits rule out overlong E0 and F0 forms and F4 sequences above
        // U+10FFFF.
        case 0xE0: if (b1 < 0xA0) return false; break;
        case 0xF0: if (b1 < 0x90) return false; break;
        case 0xF4: if (b1 > 0x8F) return false; break;
        default: if (b1 < 0x80) return false;
        }
    }
    return !(b0 >= 0x80 && b0 <= 0xC1) && b0 <= 0xF4;
}

bool utf8ToUtf32(bool bigEndian, const DataBuffer& in, DataBuffer& out) {
    const uint8_t* p = in.getData();
    const uint32_t size = in.getSize();
    if (!p || size == 0) return true;
    uint8_t block[128 * 4];
    uint32_t used = 0;
    bool ok = true;
    for (uint32_t i = 0; i < size;) {
        const int n = trailingBytes(p[i]);
        // The remaining-size test runs first so isLegalUtf8 never reads past the buffer.
        if (size - i < uint32_t(n) + 1 || !isLegalUtf8(p + i, n + 1)) {
            ok = false;
            break;
        }
        uint32_t value = 0;
        for (int k = 0; k <= n; ++k) {
            value += p[i + k];
            if (k < n) value <<= 6;
        }
        // Adding each byte unmasked and shifting leaves the lead and continuation marker bits in
        // value; the per-length offset removes them all in one subtraction.
        value -= kOffsets[n];
        if (value > 0x7FFFFFFF) value = 0xFFFD;
        i += uint32_t(n) + 1;
        for (int k = 0; k < 4; ++k)
            block[used + k] = uint8_t(value >> (bigEndian ? 24 - 8 * k : 8 * k));
        used += 4;
        // Every unit adds exactly four bytes, so the block fills exactly to its size before each
        // flush.
        if (used == sizeof block) {
            out.append(block, used);
            used = 0;
        }
    }
    out.append(block, used);
    return ok;
}

bool utf32ToUtf8(const DataBuffer& in, DataBuffer& out) {
    const uint32_t size = in.getSize();
    if (!in.getData() || size == 0) return true;
    if (size < 4) return false;
    // Bytes past the last multiple of four are not converted.
    return utf32LeUnitsToUtf8(in.getData(), size / 4, out);
}

bool utf32LeUnitsToUtf8(const uint8_t* units, uint32_t count, DataBuffer& out) {
    uint8_t block[512];
    uint32_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* u = units + 4 * i;
        uint32_t value = uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
        int length = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : value < 0x200000 ? 4 : 0;
        if (length == 0) {
            value = 0xFFFD;
            length = 3;
        }
        // A sequence takes at most four bytes, so the block is flushed when fewer than four slots
        // remain.
        if (used + 4 > sizeof block) {
            out.append(block, used);
            used = 0;
        }
        // Continuation bytes fill from the end: 0x20AC (length 3) writes 0xAC, then 0x82, leaving
        // 0x2 for the lead byte with its length mark.
        for (int k = length - 1; k > 0; --k) {
            block[used + k] = uint8_t((value & 0x3F) | 0x80);
            value >>= 6;
        }
        block[used] = uint8_t(value | kLeadMark[length]);
        used += uint32_t(length);
    }
    out.append(block, used);
    return true;
}
