#pragma once
// UTF-8 sequence checks and the conversions between UTF-8 and UTF-32.
#include <cstdint>

class DataBuffer;

// Is the sequence of length 1-4 at lead well-formed? RFC 3629's rules, except that
// encoded surrogates (ED A0-BF xx) count as legal.
bool isLegalUtf8(const uint8_t* lead, int length);
// Stops with false at the first illegal or cut-off sequence; what came before stays.
bool utf8ToUtf32(bool bigEndian, const DataBuffer& in, DataBuffer& out);
// Little-endian UTF-32 to UTF-8; false only for an input of 1 to 3 bytes.
bool utf32ToUtf8(const DataBuffer& in, DataBuffer& out);
// Values up to 0x1FFFFF become 1-4 bytes (surrogates as three), larger ones U+FFFD.
bool utf32LeUnitsToUtf8(const uint8_t* units, uint32_t count, DataBuffer& out);
