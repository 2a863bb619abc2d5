// Hostile header values through the RFC 2047 decoders (converting, raw, comma-marking)
// and the RFC 2231 decoder. Values are exact copies, so a read past them is caught.
#include <cstdint>
#include <cstring>

#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    log.verboseMime = true;
    StringBuffer value;
    value.appendN(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));

    StringBuffer decoded;
    decoded.setSb(value);
    ContentCoding::decodeRfc2047(decoded, log);
    StringBuffer marked;
    marked.setSb(value);
    bool commaFound = false;
    ContentCoding::decodeRfc2047MarkCommas(marked, log, commaFound);
    if (commaFound && !memmem(marked.getString(), marked.getSize(), "_COMMA_", 7)) __builtin_trap();
    DataBuffer raw;
    ContentCoding::decodeRfc2047Raw(value, raw);

    StringBuffer out, charset;
    ContentCoding::decodeRfc2231Value(value, size > 0 && data[0] & 1 ? "iso-8859-2" : nullptr, out, charset);

    ContentCoding coding;
    StringBuffer words;
    coding.encodeBWords(data, static_cast<uint32_t>(size), 28591, "iso-8859-1", words);
    coding.encodeQWords(data, static_cast<uint32_t>(size), 65001, "utf-8", words);
    return 0;
}
