#pragma once
// The transparency of SMTP message data (RFC 5321 4.5.2): every line that begins with
// "." gets one more, the first line included, so no line of the message can end it.
#include <cstdint>

class DataBuffer;

// Stuffs a message given in successive pieces, so a large one is never copied whole.
class DotStuffer {
public:
    // Appends the stuffed form of the next piece to out, growing it once; false, out
    // unchanged, when memory runs out.
    bool stuffPiece(const unsigned char* bytes, uint32_t count, DataBuffer& out);

private:
    bool m_atLineStart = true;
};

// The whole message at once: replaces out with the stuffed bytes.
bool dotStuffData(const unsigned char* bytes, uint32_t count, DataBuffer& out);
