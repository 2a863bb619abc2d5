#include "email/smtp/DotStuffing.h"

#include <cstring>

#include "foundation/DataBuffer.h"

namespace {

// The lines that begin with ".": after each line feed, and at the very start.
uint32_t countDotLines(const unsigned char* bytes, uint32_t count) {
    uint32_t n = count != 0 && bytes[0] == '.' ? 1 : 0;
    const unsigned char* p = bytes;
    const unsigned char* end = bytes + count;
    while ((p = static_cast<const unsigned char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
        ++p;
        if (p < end && *p == '.') ++n;
    }
    return n;
}

}  // namespace

bool dotStuffData(const unsigned char* bytes, uint32_t count, DataBuffer& out) {
    out.clear();
    if (count == 0) return true;
    const uint32_t dots = countDotLines(bytes, count);
    if (uint64_t(count) + dots > 0xFFFFFFFFu || !out.ensureBuffer(count + dots)) return false;
    const unsigned char* start = bytes;
    const unsigned char* end = bytes + count;
    if (*start == '.') out.appendChar('.');
    const unsigned char* p = start;
    while ((p = static_cast<const unsigned char*>(std::memchr(p, '\n', size_t(end - p)))) != nullptr) {
        ++p;
        if (p < end && *p == '.') {
            out.append(start, uint32_t(p - start));
            out.appendChar('.');
            start = p;
        }
    }
    out.append(start, uint32_t(end - start));
    return true;
}
