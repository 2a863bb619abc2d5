#pragma once
// The transparency of SMTP message data (RFC 5321 4.5.2): every line that begins with
// "." gets one more, the first line included, so no line of the message can end it.
#include <cstdint>

class DataBuffer;

// Replaces out with the stuffed bytes, reserved once at their exact size; false, out
// empty, when memory runs out.
bool dotStuffData(const unsigned char* bytes, uint32_t count, DataBuffer& out);
