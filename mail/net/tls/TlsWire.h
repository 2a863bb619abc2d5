#pragma once
// What the TLS message readers and writers share: numbers written big-endian in the
// width the message gives them, and the refusal of a message that did not read whole.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"

namespace tlswire {

inline void appendNumber(uint32_t value, uint32_t width, DataBuffer& out) {
    for (uint32_t i = width; i-- > 0;) out.appendChar(static_cast<uint8_t>(value >> (8 * i)));
}

// Logs why, deletes the half-built message and answers null.
template <typename T>
T* refuse(T* message, const char* why, LogBase& log) {
    log.logError(why);
    delete message;
    return nullptr;
}

}  // namespace tlswire
