/*
 * Finds PEM blocks of one label in a byte buffer by plain substring search for the BEGIN and END
 * marker lines, and decodes the Base64 between them. Callers walk the blocks in file order by
 * calling next again with the same offset.
 */
#include "pki/store/Pem.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"

namespace Pem {
namespace {

// Gives null instead of end when the marker is absent, so callers test a single value.
const unsigned char* find(const unsigned char* from, const unsigned char* end, const std::string& text) {
    const unsigned char* at = std::search(from, end, text.begin(), text.end());
    return at == end ? nullptr : at;
}

}  // namespace

bool contains(const DataBuffer& text, const char* label) {
    const unsigned char* start = text.getData();
    return start && find(start, start + text.getSize(), std::string("-----BEGIN ") + label + "-----") != nullptr;
}

Block next(const DataBuffer& text, const char* label, uint32_t& offset, DataBuffer& out) {
    out.clear();
    const unsigned char* start = text.getData();
    if (!start || offset >= text.getSize()) return Block::None;
    const unsigned char* end = start + text.getSize();
    const std::string begin = std::string("-----BEGIN ") + label + "-----";
    const std::string close = std::string("-----END ") + label + "-----";
    const unsigned char* at = find(start + offset, end, begin);
    if (!at) return Block::None;
    const unsigned char* body = at + begin.size();
    const unsigned char* bodyEnd = find(body, end, close);
    // The offset is left as it was here, so a caller that loops must stop on Unterminated or it
    // would find the same block again.
    if (!bodyEnd) return Block::Unterminated;
    // The offset moves before decoding, so a NoMemory result has already stepped past the block.
    // For the label CERTIFICATE the END marker is 25 bytes long, so the offset lands 25 bytes
    // after that marker starts.
    offset = uint32_t(bodyEnd + close.size() - start);
    if (!ContentCoding::decodeBase64(reinterpret_cast<const char*>(body), uint32_t(bodyEnd - body), out))
        return Block::NoMemory;
    return Block::Decoded;
}

}  // namespace Pem
