// Hostile address and host texts. An address that parses must format to a text that
// parses to the same bytes; the host-name cleaning must never grow the text or leave
// what it promises to remove.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/StringBuffer.h"
#include "net/socket/HostnameText.h"
#include "net/socket/IpAddressText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);   // stops at a zero byte, as C text does
    unsigned char first[16], again[16];
    StringBuffer formatted;
    if (parseIpv4Address(text.c_str(), first)) {
        if (!formatIpv4Address(first, formatted) || !parseIpv4Address(formatted.getString(), again) ||
            std::memcmp(first, again, 4) != 0)
            __builtin_trap();
    }
    if (parseIpv6Address(text.c_str(), first)) {
        if (!formatIpv6Address(first, formatted) || !parseIpv6Address(formatted.getString(), again) ||
            std::memcmp(first, again, 16) != 0)
            __builtin_trap();
    }
    isDottedIpv4(text.c_str());

    StringBuffer connect(text.c_str());
    if (normalizeConnectHostname(connect) && connect.containsChar('/')) __builtin_trap();
    StringBuffer resolve(text.c_str());
    if (normalizeResolveHostname(resolve) && (resolve.containsChar('/') || resolve.containsChar(':')))
        __builtin_trap();
    StringBuffer cleaned(text.c_str());
    const uint32_t before = cleaned.getSize();
    if (cleanHostnameForRetry(cleaned) && (cleaned.getSize() > before || cleaned.containsChar('@')))
        __builtin_trap();
    return 0;
}
