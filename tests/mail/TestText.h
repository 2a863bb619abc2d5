/*
 * Turns the library's logger error text, string and data buffers, and whole files into
 * std::string, so tests can compare them by plain equality. The buffer helpers copy exactly the
 * reported size, so embedded zero bytes survive.
 */
#pragma once
// The library's buffers, logs and files as std::string, for comparing in the library's tests.
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

inline std::string logText(Logger& log) {
    StringBuffer text;
    log.getErrorText(text);
    return text.getString();
}

inline std::string textOf(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

inline std::string bytesOf(const DataBuffer& db) {
    return db.getSize() ? std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()) : std::string();
}

inline std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, and the result is an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
