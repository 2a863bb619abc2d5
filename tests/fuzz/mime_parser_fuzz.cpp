// Hostile MIME text through the parser, loaded from bytes and from text, then every
// entity's header written back. Nesting is capped, so no input exhausts the stack.
#include <cstdint>
#include <cstring>

#include "email/mime/MimeMessage2.h"
#include "email/mime/MimeParser.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"

namespace {

int depthOf(const MimeMessage2& m) {
    int deepest = 0;
    for (int32_t i = 0; i < m.getNumParts(); ++i) {
        const int d = depthOf(*m.getPart(i));
        if (d > deepest) deepest = d;
    }
    return deepest + 1;
}

void writeHeaders(const MimeMessage2& m, LogBase& log) {
    StringBuffer out;
    m.getHeaderText(out, log);
    for (int32_t i = 0; i < m.getNumParts(); ++i) writeHeaders(*m.getPart(i), log);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogNull log;
    log.verboseMime = size > 0 && data[0] == 'V';   // the detail lines take their own paths
    DataBuffer bytes;
    bytes.append(data, static_cast<uint32_t>(size));
    MimeMessage2 fromBytes;
    loadMimeFromBytes(fromBytes, bytes, log);
    if (depthOf(fromBytes) > kMaxMimeDepth + 1) __builtin_trap();
    writeHeaders(fromBytes, log);

    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
    MimeMessage2 fromText;
    loadMimeFromText(fromText, text, log, size > 1 && data[1] == 'U');
    if (depthOf(fromText) > kMaxMimeDepth + 1) __builtin_trap();
    writeHeaders(fromText, log);
    return 0;
}
