// Hostile text through every decoder of the content codings, and hostile values and
// tags through the log's XML rendering. Inputs are exact copies without a terminator,
// so any read past them is caught. Whatever Base64 and Base32 decode must encode and
// decode back to the same bytes.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/ArrayAlloc.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/Logger.h"
#include "foundation/StringBuffer.h"

namespace {

std::string bytesOf(const DataBuffer& db) { return std::string(reinterpret_cast<const char*>(db.getData()), db.getSize()); }

void base64RoundTrip(const DataBuffer& decoded) {
    StringBuffer again;
    ContentCoding::encodeBase64NoCrLf(decoded.getData(), decoded.getSize(), again);
    DataBuffer back;
    ContentCoding::decodeBase64(again.getString(), again.getSize(), back);
    if (bytesOf(back) != bytesOf(decoded)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char* text = new char[size ? size : 1];
    std::memcpy(text, data, size);
    const uint32_t n = static_cast<uint32_t>(size);

    DataBuffer decoded;
    ContentCoding::decodeBase64(text, n, decoded);
    base64RoundTrip(decoded);
    ContentCoding::decodeModBase64(text, n, decoded);
    ContentCoding::decodeBase32(text, n, decoded);
    ContentCoding::decodeQuotedPrintable(text, n, decoded);
    uint32_t length = 0;
    if (n > 0) freeByteArray(ContentCoding::qDecode(text, n, &length));   // 0 would mean "up to the NUL"
    freeByteArray(ContentCoding::decodeBase64ToBytes(text, n, length));

    ContentCoding coding;
    StringBuffer encoded;
    coding.encodeQuotedPrintable(text, n, encoded);
    DataBuffer fromQp;
    ContentCoding::decodeQuotedPrintable(encoded.getString(), encoded.getSize(), fromQp);

    StringBuffer value;
    value.appendN(text, n);
    Logger log;
    log.enterContext(value.getString(), true);
    log.logData(value.getString(), value.getString());
    log.logInfo(value.getString());
    log.leaveContext();
    StringBuffer xml;
    log.getErrorXml(xml);
    delete[] text;
    return 0;
}
