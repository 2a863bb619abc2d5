#pragma once
// Hexadecimal text of bytes and back, for expected values in the library's tests.
#include <cstdint>
#include <string>

inline std::string toHex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

inline std::string toHex(const std::string& bytes) {
    return toHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

inline std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// "-" for no bytes, so an empty value shows in a table of cases.
inline std::string hexOrDash(const std::string& bytes) { return bytes.empty() ? "-" : toHex(bytes); }
