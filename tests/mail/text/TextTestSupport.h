/*
 * Turns the spaced hex notation of the case tables into bytes and back, and gives a byte pointer
 * into a string. fromHex and toHex are inverses for well-formed input, so expected bytes can be
 * written as "EF BB BF".
 */
#pragma once
// Hexadecimal byte strings for the tables of cases: "EF BB BF" and back.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/DataBuffer.h"

inline std::string fromHex(const char* hex) {
    std::string bytes;
    unsigned value;
    int used;
    // " %2x%n" skips blanks, reads up to two hex digits and records the characters used; the loop
    // stops at end of text or a non-hex token, so "" gives no bytes.
    while (std::sscanf(hex, " %2x%n", &value, &used) == 1) {
        bytes += char(value);
        hex += used;
    }
    return bytes;
}

inline std::string toHex(const uint8_t* bytes, uint32_t count) {
    std::string hex;
    char item[4];
    for (uint32_t i = 0; i < count; ++i) {
        // The space comes only before the second and later bytes, so two bytes print as "41 42".
        std::snprintf(item, sizeof item, i ? " %02X" : "%02X", bytes[i]);
        hex += item;
    }
    return hex;
}

inline std::string toHex(const DataBuffer& buffer) { return toHex(buffer.getData(), buffer.getSize()); }
inline std::string toHex(const std::string& s) {
    return toHex(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
}

inline const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }
