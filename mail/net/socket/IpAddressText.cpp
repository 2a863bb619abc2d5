/*
 * Converts IP addresses between text and network-order bytes, with strict parsers, formatters,
 * family dispatchers, and a looser dotted check through inet_addr. The IPv6 parser handles "::"
 * and an IPv4 tail. It collects up to eight 16-bit groups, remembers where "::" stood, and spreads
 * the groups around that gap. The IPv6 formatter compresses the longest run of zero groups.
 */
#include "net/socket/IpAddressText.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

#include "foundation/StringBuffer.h"

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One group of hex digits at p; false when there is none or its value passes 0xFFFF.
bool parseGroup(const char*& p, uint32_t& value) {
    value = 0;
    const char* start = p;
    while (hexValue(*p) >= 0) {
        value = value * 16 + uint32_t(hexValue(*p));
        // Checking after each digit refuses "10000" at its fifth digit, while leading zeros such
        // as "00001" still pass.
        if (value > 0xFFFF) return false;
        ++p;
    }
    return p != start;
}

// True when the text from p to its end holds a dot before the next ':'.
bool startsDottedTail(const char* p) {
    for (; *p != '\0' && *p != ':'; ++p)
        if (*p == '.') return true;
    return false;
}

}  // namespace

bool parseIpv4Address(const char* text, unsigned char out[4]) {
    if (text == nullptr) return false;
    int part = 0;
    uint32_t value = 0;
    bool haveDigit = false;
    for (const char* p = text;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            value = value * 10 + uint32_t(c - '0');
            // Each part is decimal and at most 255; leading zeros are read as decimal, so "010" is
            // 10.
            if (value > 255) return false;
            haveDigit = true;
        } else if (c == '.' || c == '\0') {
            // An empty part, as in "1..2.3", fails. So does "1.2.3", which ends with only three
            // parts. out may already hold earlier parts when false is returned.
            if (!haveDigit || part > 3) return false;
            out[part++] = static_cast<unsigned char>(value);
            if (c == '\0') return part == 4;
            if (part == 4) return false;   // a dot after the fourth part
            value = 0;
            haveDigit = false;
        } else {
            return false;
        }
    }
}

bool parseIpv6Address(const char* text, unsigned char out[16]) {
    if (text == nullptr) return false;
    uint16_t groups[8] = {};
    int count = 0;
    int gapAt = -1;   // index in groups where "::" stands
    const char* p = text;
    if (p[0] == ':') {
        if (p[1] != ':') return false;   // a leading ':' only as part of "::"
        gapAt = 0;
        p += 2;
        if (*p == '\0') {
            std::memset(out, 0, 16);
            return true;
        }
    }
    for (;;) {
        if (startsDottedTail(p)) {
            unsigned char v4[4];
            // The IPv4 tail fills two groups, so at most six groups may come before it.
            if (count > 6 || !parseIpv4Address(p, v4)) return false;
            groups[count++] = uint16_t(v4[0] << 8 | v4[1]);
            groups[count++] = uint16_t(v4[2] << 8 | v4[3]);
            break;
        }
        uint32_t value = 0;
        if (count == 8 || !parseGroup(p, value)) return false;
        groups[count++] = uint16_t(value);
        if (*p == '\0') break;
        if (*p != ':') return false;
        ++p;
        if (*p == ':') {
            if (gapAt >= 0) return false;   // a second "::"
            // gapAt is the number of groups seen before "::", for example 2 in "2001:db8::1".
            gapAt = count;
            ++p;
            if (*p == '\0') break;
        }
    }
    if (gapAt < 0) {
        if (count != 8) return false;
    } else if (count > 7) {
        // Example: eight groups plus "::" would need nine groups, so the text fails.
        return false;   // "::" stands for at least one zero group
    }
    std::memset(out, 0, 16);
    // Example: "2001:db8::1" gives count 3 and gapAt 2, so tail is 1 and head is 2; the head fills
    // bytes 0 to 3 and the tail group lands at group index 7, bytes 14 and 15.
    const int tail = gapAt < 0 ? 0 : count - gapAt;
    const int head = count - tail;
    for (int i = 0; i < head; ++i) {
        out[2 * i] = uint8_t(groups[i] >> 8);
        out[2 * i + 1] = uint8_t(groups[i]);
    }
    for (int i = 0; i < tail; ++i) {
        const int at = 8 - tail + i;
        out[2 * at] = uint8_t(groups[head + i] >> 8);
        out[2 * at + 1] = uint8_t(groups[head + i]);
    }
    return true;
}

bool formatIpv4Address(const unsigned char address[4], StringBuffer& out) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
    out.clear();
    return out.append(text);
}

bool formatIpv6Address(const unsigned char address[16], StringBuffer& out) {
    out.clear();
    static const unsigned char kZero[12] = {};
    const bool first80Zero = std::memcmp(address, kZero, 10) == 0;
    // IPv4-mapped addresses print as "::ffff:" followed by dotted text.
    if (first80Zero && address[10] == 0xFF && address[11] == 0xFF) {
        StringBuffer tail;
        return formatIpv4Address(address + 12, tail) && out.append("::ffff:") && out.appendSb(tail);
    }
    if (first80Zero && address[10] == 0 && address[11] == 0) {
        const bool allZero = std::memcmp(address + 12, kZero, 4) == 0;
        const bool loopback = address[12] == 0 && address[13] == 0 && address[14] == 0 && address[15] == 1;
        // Other addresses with an all-zero 96-bit prefix print the last four bytes dotted, except
        // :: and ::1, which fall through to the group form.
        if (!allZero && !loopback) {
            StringBuffer tail;
            return formatIpv4Address(address + 12, tail) && out.append("::") && out.appendSb(tail);
        }
    }
    uint16_t groups[8];
    for (int i = 0; i < 8; ++i) groups[i] = uint16_t(address[2 * i] << 8 | address[2 * i + 1]);
    int bestStart = -1, bestLength = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0) ++j;
        // Strict > keeps the first of equally long zero runs; a run of a single zero group also
        // qualifies.
        if (j - i > bestLength) {
            bestStart = i;
            bestLength = j - i;
        }
        i = j;
    }
    char text[48];
    int n = 0;
    for (int i = 0; i < 8; ++i) {
        // The group before the run has already written its ':', so one more makes "::"; a run at
        // the start writes both. Example: 2001:db8:0:0:0:0:0:1 prints "2001:db8::1".
        if (i == bestStart) {
            text[n++] = ':';
            if (i == 0) text[n++] = ':';
            i += bestLength - 1;
            continue;
        }
        // Groups print as lower-case hex without leading zeros; at most 39 characters, which fit
        // the 48-byte buffer.
        n += std::snprintf(text + n, sizeof text - size_t(n), "%x", groups[i]);
        if (i < 7) text[n++] = ':';
    }
    text[n] = '\0';
    return out.append(text);
}

bool parseIpAddress(int family, const char* text, unsigned char* out) {
    if (family == AF_INET) return parseIpv4Address(text, out);
    if (family == AF_INET6) return parseIpv6Address(text, out);
    return false;
}

bool formatIpAddress(int family, const unsigned char* address, StringBuffer& out) {
    if (family == AF_INET) return formatIpv4Address(address, out);
    if (family == AF_INET6) return formatIpv6Address(address, out);
    return false;
}

bool isDottedIpv4(const char* text) {
    if (text == nullptr) return false;
    // inet_addr also accepts forms that parseIpv4Address refuses, such as fewer than four parts.
    return inet_addr(text) != INADDR_NONE;
}
