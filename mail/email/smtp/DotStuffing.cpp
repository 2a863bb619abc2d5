/*
 * Doubles each dot that begins a line of SMTP message data. DotStuffer carries one fact between
 * pieces: whether the last piece ended with a line feed. dotStuffData runs one fresh stuffer over
 * a whole message.
 */
#include "email/smtp/DotStuffing.h"

#include <cstring>

#include "foundation/DataBuffer.h"

namespace {

// Dots are rare in message data (Base64 has none), so the search is for the dot and
// the line feed before it is checked.
const unsigned char* nextDot(const unsigned char* p, const unsigned char* end) {
    return static_cast<const unsigned char*>(std::memchr(p, '.', size_t(end - p)));
}

}  // namespace

bool DotStuffer::stuffPiece(const unsigned char* bytes, uint32_t count, DataBuffer& out) {
    if (count == 0) return true;
    const unsigned char* end = bytes + count;
    const bool startsLine = m_atLineStart;
    // A dot at the piece's first byte begins a line only if the previous piece ended with '\n';
    // any other dot begins one when the byte before it is '\n'.
    auto beginsLine = [bytes, startsLine](const unsigned char* dot) {
        return dot == bytes ? startsLine : dot[-1] == '\n';
    };
    uint32_t dots = 0;
    for (const unsigned char* p = bytes; (p = nextDot(p, end)) != nullptr; ++p)
        if (beginsLine(p)) ++dots;
    // Counting the dots first lets out grow only once. The 64-bit sum refuses a total past 32 bits
    // instead of wrapping.
    if (uint64_t(out.getSize()) + count + dots > 0xFFFFFFFFu || !out.ensureBuffer(out.getSize() + count + dots))
        return false;
    const unsigned char* start = bytes;
    for (const unsigned char* p = bytes; dots != 0 && (p = nextDot(p, end)) != nullptr; ++p) {
        if (!beginsLine(p)) continue;
        out.append(start, uint32_t(p - start));
        out.appendChar('.');
        // start stays on the original dot, so that dot is copied after the added one: ".x" becomes
        // "..x".
        start = p;
        --dots;
    }
    out.append(start, uint32_t(end - start));
    // count is nonzero here, so end[-1] is the piece's last byte.
    m_atLineStart = end[-1] == '\n';
    return true;
}

bool dotStuffData(const unsigned char* bytes, uint32_t count, DataBuffer& out) {
    out.clear();
    DotStuffer stuffer;
    return stuffer.stuffPiece(bytes, count, out);
}
