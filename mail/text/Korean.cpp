/*
 * Converts between ISO-2022-KR and EUC-KR by moving the bytes of each double-byte pair between the
 * 7-bit range used after SO and the high range, with SO and SI switching between the two.
 */
#include "text/Korean.h"

#include "text/OutputBlock.h"

namespace {
constexpr uint8_t ESC = 0x1B, SO = 0x0E, SI = 0x0F;
}

void Korean::iso2022KrToEucKr(const uint8_t* in, int length, DataBuffer& out) {
    if (!in || length <= 0) return;
    OutputBlock<uint8_t, 200> block(out);
    bool shifted = false;
    for (int i = 0; i < length;) {
        const uint8_t b = in[i];
        if (b == ESC) {
            // The designator is consumed whole and resets the shift; any other ESC is dropped by
            // itself.
            const bool designator = length - i > 3 && in[i + 1] == '$' && in[i + 2] == ')' && in[i + 3] == 'C';
            if (designator) shifted = false;
            i += designator ? 4 : 1;
        } else if (b == SO || b == SI) {
            shifted = b == SO;
            ++i;
        } else if (shifted) {
            if (i + 1 >= length) break;
            // Example: 0x30 0x21 after SO becomes 0xB0 0xA1.
            block.put2(uint8_t(b + 0x80), uint8_t(in[i + 1] + 0x80));
            i += 2;
        } else {
            block.put(b);
            ++i;
        }
    }
}

void Korean::eucKrToIso2022Kr(const uint8_t* in, int length, DataBuffer& out) {
    if (!in || length <= 0) return;
    out.appendChar(ESC);
    out.appendChar('$');
    out.appendChar(')');
    out.appendChar('C');
    OutputBlock<uint8_t, 200> block(out);
    bool shifted = false;
    for (int i = 0; i < length;) {
        const uint8_t c = in[i];
        // Any high byte starts a pair; a lead byte at the very end with no trail byte ends the
        // output.
        if (c >= 0x80) {
            if (i + 1 >= length) break;
            if (!shifted) {
                block.put(SO);
                shifted = true;
            }
            block.put2(uint8_t(c - 0x80), uint8_t(in[i + 1] - 0x80));
            i += 2;
        } else {
            if (shifted) {
                block.put(SI);
                shifted = false;
            }
            block.put(c);
            ++i;
        }
    }
}
