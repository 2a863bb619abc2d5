#pragma once
// PEM blocks ("-----BEGIN <label>-----", Base64, "-----END <label>-----") inside the
// bytes of a file; text around the blocks is ignored.
#include <cstdint>

class DataBuffer;

namespace Pem {

enum class Block { None, Decoded, Unterminated, NoMemory };

bool contains(const DataBuffer& text, const char* label);
// The next block at or after offset, decoded into out (replaced); offset moves past it.
Block next(const DataBuffer& text, const char* label, uint32_t& offset, DataBuffer& out);

}  // namespace Pem
