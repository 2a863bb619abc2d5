#pragma once
// Shift-JIS (code page 932) to and from ISO-2022-JP. The encoder writes only ESC $ B and
// ESC ( B, turns half-width katakana into full-width and ends every text in ASCII mode;
// the decoder also reads ESC $ @, ESC ( J, ESC ( I and SO/SI. Each call starts unshifted.
#include <cstdint>

class DataBuffer;

class Japanese {
public:
    virtual ~Japanese() = default;

    void shiftJisToIso2022Jp(const uint8_t* in, int length, DataBuffer& out);
    void iso2022JpToShiftJis(const uint8_t* in, int length, DataBuffer& out);

    // Full-width Shift-JIS code of the half-width katakana at in[0] (0xA1-0xDF), taking
    // a following voiced or semi-voiced mark when the two combine; consumed is 0 or 1.
    static uint16_t halfwidthKatakanaToFullwidth(const uint8_t* in, int available, int& consumed);
};

// The Shift-JIS codes of the JIS rows 0x79-0x7C, 376 entries indexed by
// (j1 - 0x79) * 94 + (j2 - 0x21), lead byte in the high half. Built once per process.
const uint16_t* getJisIbmRowsTable();
