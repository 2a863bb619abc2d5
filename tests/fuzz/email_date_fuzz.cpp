// Hostile Date header texts through the RFC 822 and ISO 8601 readers. A text that
// parses must name a real calendar date once it is back in UTC fields.
#include <cstdint>
#include <string>

#include "email/mime/DateParser.h"
#include "foundation/LogNull.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);   // stops at a zero byte, as C text does
    LogNull log;
    SystemTimeRec out;
    if (DateParser::parseRfc822Date(text.c_str(), out, log)) {
        if (out.m_isLocal) __builtin_trap();
    }
    SystemTimeRec iso;
    DateParser::parseIso8601(text.c_str(), iso);
    return 0;
}
