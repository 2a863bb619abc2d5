/*
 * Converts UTF-16 to UTF-7 and back with one shared pair of tables built on first use: inverse
 * maps a Base64 character to its 6-bit value, and mustShift marks the ASCII bytes that must be
 * encoded. The encoder copies direct characters as they come and packs runs of other units into
 * 6-bit groups; the decoder unpacks 6-bit groups back into 16-bit units and tracks whether each
 * run produced a unit, to report malformed input.
 */
#include "text/Utf7.h"

#include <cstring>

#include "foundation/DataBuffer.h"
#include "text/OutputBlock.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kDirect[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:? \t\r\n";

struct Utf7Tables {
    int8_t inverse[128];
    bool mustShift[128];
    Utf7Tables() {
        for (int c = 0; c < 128; ++c) {
            inverse[c] = -1;
            mustShift[c] = true;
        }
        for (int i = 0; i < 64; ++i) inverse[uint8_t(kAlphabet[i])] = int8_t(i);
        for (const char* p = kDirect; *p; ++p) mustShift[uint8_t(*p)] = false;
    }
};

const Utf7Tables& tables() {
    // A function-local static is initialized once, even with concurrent first callers.
    static const Utf7Tables built;   // built once, on the first conversion
    return built;
}

}  // namespace

bool utf16ToUtf7(const DataBuffer& in, DataBuffer& out) {
    const uint32_t count = in.getSize() / 2;
    if (!in.getData() || count == 0) return true;
    const Utf7Tables& t = tables();
    const uint8_t* bytes = in.getData();
    uint32_t i = 0;
    uint16_t unit;
    // The byte-order-mark test reads the first unit in machine byte order; a text of just the mark
    // writes nothing.
    std::memcpy(&unit, bytes, 2);
    if (unit == 0xFEFF) i = 1;
    if (i == count) return true;

    OutputBlock<char, 128> block(out);
    bool shifted = false;
    uint32_t bits = 0;
    int bitCount = 0;
    // The loop runs one step past the last unit: with end set, encode is false, which closes any
    // open run.
    for (; i <= count; ++i) {
        const bool end = i == count;
        uint16_t r = 0;
        if (!end) std::memcpy(&r, bytes + 2 * i, 2);
        const bool encode = !end && (r > 0x7F || t.mustShift[r]);
        if (encode && !shifted) {
            block.put('+');
            // A lone '+' becomes "+-" without opening a run, and the unit itself is not written
            // afterwards because encode is true.
            if (r == '+')
                block.put('-');
            else
                shifted = true;
        }
        if (shifted) {
            if (encode) {
                bits = bits << 16 | r;
                bitCount += 16;
            } else if (bitCount % 6) {
                // Leftover bits are padded with zeros to a whole 6-bit group before the run
                // closes; one unit leaves 16 bits, two groups are written, and the last 4 bits get
                // 2 padding bits for a third group.
                const int pad = 6 - bitCount % 6;
                bits <<= pad;
                bitCount += pad;
            }
            while (bitCount >= 6) {
                block.put(kAlphabet[(bits >> (bitCount - 6)) & 0x3F]);
                bitCount -= 6;
            }
            // Only the bits not yet written are kept, fewer than six, so the next 16-bit shift
            // fits in 32 bits.
            bits &= (1u << bitCount) - 1;
            if (!encode) {
                block.put('-');
                shifted = false;
            }
        }
        if (!end && !encode) block.put(char(r));
    }
    return true;
}

bool utf7ToUtf16(const DataBuffer& in, DataBuffer& out) {
    const uint32_t size = in.getSize();
    if (!in.getData() || size == 0) return true;
    const Utf7Tables& t = tables();
    const uint8_t* bytes = in.getData();
    // A marker byte "a" after the input closes an open run like the end of the text;
    // it is decoded as a direct character and left out of the output.
    const uint32_t total = size + 1;
    auto byteAt = [&](uint32_t i) { return i < size ? int8_t(bytes[i]) : int8_t('a'); };

    OutputBlock<uint16_t, 128> block(out);
    bool ok = true;
    bool shifted = false;
    bool first = false;
    bool wroteOne = false;
    uint32_t bits = 0;
    int bitCount = 0;
    uint32_t i = 0;
    while (i < total) {
        int8_t c = byteAt(i);
        bool more = i + 1 < total;
        if (shifted) {
            // At the marker position more is false, so the run closes even though 'a' is a Base64
            // character.
            const bool inRun = more && c >= 0 && t.inverse[c] >= 0;
            if (inRun) {
                bits = bits << 6 | uint32_t(t.inverse[c]);
                bitCount += 6;
                first = false;
            } else {
                shifted = false;
                // A '-' closing a run is consumed and the byte after it is handled as direct text
                // below; "+-" with no data between, with first still set, yields '+'.
                if (more && c == '-') {
                    c = byteAt(++i);
                    more = i + 1 < total;
                    if (first)
                        block.put(uint16_t('+'));
                    else if (!wroteOne)
                        ok = false;
                } else if (!wroteOne) {
                    // A run that produced no unit is an error, except the "+-" form.
                    ok = false;
                }
            }
            while (bitCount >= 16) {
                block.put(uint16_t(bits >> (bitCount - 16)));
                bitCount -= 16;
                wroteOne = true;
            }
            bits &= (1u << bitCount) - 1;
            if (inRun) {
                ++i;
                continue;
            }
            // Leftover bits after a run must be zero padding; anything else is reported as
            // malformed.
            if (bits != 0) ok = false;
            bits = 0;
            bitCount = 0;
        }
        if (c == '+') {
            shifted = true;
            first = true;
            wroteOne = false;
        } else {
            if (c < 0) ok = false;
            // NUL bytes are dropped, and the marker at index size is never written.
            if (c != 0 && i < size) block.put(uint16_t(int16_t(c)));
        }
        ++i;
    }
    return ok;
}
