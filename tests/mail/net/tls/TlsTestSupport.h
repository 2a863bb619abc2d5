#pragma once
// Helpers shared by the TLS engine tests: hex text to bytes and back, and a log's text.
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

inline std::string hexOf(const void* bytes, size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        const unsigned char b = static_cast<const unsigned char*>(bytes)[i];
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline std::string hexOf(const DataBuffer& data) { return hexOf(data.getData(), data.getSize()); }

// Colons and blanks are skipped, so values can be pasted as the peers print them.
inline std::string bytesOf(const std::string& hex) {
    std::string bytes, digits;
    for (char c : hex)
        if (isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2) bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return bytes;
}

inline std::string logOf(Logger& log) {
    StringBuffer text;
    log.getErrorText(text);
    return text.getString();
}
