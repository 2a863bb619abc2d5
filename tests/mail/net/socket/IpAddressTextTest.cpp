// The address text forms, including the cases where these rules deliberately differ
// from RFC 5952 (a lone zero group is compressed) and from strict parsers (leading
// zeros in IPv4 parts, IPv6 groups of more than four digits).
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>

#include "foundation/StringBuffer.h"
#include "mail/TestHex.h"
#include "net/socket/IpAddressText.h"

namespace {

// Gives the 16 parsed bytes as hex, or "-" when parsing fails, so each case compares one string.
std::string parsedV6(const char* text) {
    unsigned char bytes[16];
    if (!parseIpv6Address(text, bytes)) return "-";
    return toHex(std::string(reinterpret_cast<char*>(bytes), 16));
}

TEST(IpAddressText, Ipv4Parsing) {
    struct Case { const char* text; bool ok; unsigned char bytes[4]; };
    // Exactly four dot-separated decimal parts, each 0 to 255. Empty parts, extra parts, and
    // non-digits fail.
    constexpr Case kCases[] = {
        {"192.168.1.20", true, {192, 168, 1, 20}},
        {"010.001.0.255", true, {10, 1, 0, 255}},   // leading zeros read as decimal
        {"1.2.3", false, {}},
        {"1.2.3.4.5", false, {}},
        {"1.2.3.256", false, {}},
        {"1.2.3.4.", false, {}},
        {".1.2.3", false, {}},
        {"1..2.3", false, {}},
        {"1.2.3.a", false, {}},
        {"", false, {}},
    };
    for (const Case& c : kCases) {
        unsigned char bytes[4] = {};
        EXPECT_EQ(parseIpv4Address(c.text, bytes), c.ok) << c.text;
        if (c.ok) {
            // Bytes are compared only on success; nothing is required of the buffer after a
            // failure.
            EXPECT_EQ(0, std::memcmp(bytes, c.bytes, 4)) << c.text;
        }
    }
}

TEST(IpAddressText, Ipv6Parsing) {
    struct Case { const char* text; const char* hex; };
    // Groups are hex in either case. A dotted IPv4 may fill the last 32 bits, but only when it is
    // complete and last. A group may have more than four digits if its value fits 16 bits: 00001
    // is 0001, 10000 fails. "::" must replace at least one group, so seven groups plus "::" plus
    // one more fails.
    constexpr Case kCases[] = {
        {"::", "00000000000000000000000000000000"},
        {"::1", "00000000000000000000000000000001"},
        {"1::", "00010000000000000000000000000000"},
        {"FE80::a:B", "fe8000000000000000000000000a000b"},
        {"2001:db8:0:0:1:0:0:1", "20010db8000000000001000000000001"},
        {"::ffff:192.0.2.1", "00000000000000000000ffffc0000201"},
        {"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304"},
        {"00001:2:3:4:5:6:7:8", "00010002000300040005000600070008"},   // five digits, value fits
        {"10000::", "-"},
        {"1:2:3:4:5:6:7:8:9", "-"},
        {"1:2:3:4:5:6:7", "-"},
        {"1:2:3:4:5:6:7::8", "-"},   // "::" must stand for a group
        {":1::", "-"},
        {"1:::2", "-"},
        {"1::2::3", "-"},
        {"1:", "-"},
        {"::1.2.3", "-"},
        {"::1.2.3.4:5", "-"},
        {"g::", "-"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(parsedV6(c.text), c.hex) << c.text;
    }
}

TEST(IpAddressText, Ipv6Formatting) {
    struct Case { const char* in; const char* out; };
    // The longest run of zero groups is compressed, and a single zero group counts as a run.
    // "1:0:0:2:0:0:0:3" has runs of 2 and 3 and compresses the second; equal runs compress the
    // first. Output is lowercase. An address whose first 96 bits are ::ffff or all zeros ends in
    // dotted IPv4.
    constexpr Case kCases[] = {
        {"::", "::"},
        {"::1", "::1"},
        {"1:0:2:3:4:5:6:7", "1::2:3:4:5:6:7"},   // a single zero group is compressed too
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"1:0:0:2:0:0:3:4", "1::2:0:0:3:4"},     // the first of two equal runs
        {"::ffff:c000:201", "::ffff:192.0.2.1"},
        {"::c000:201", "::192.0.2.1"},
        {"2001:DB8::FF00:42", "2001:db8::ff00:42"},
        {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7::"},
    };
    for (const Case& c : kCases) {
        unsigned char bytes[16];
        ASSERT_TRUE(parseIpv6Address(c.in, bytes)) << c.in;
        StringBuffer out;
        EXPECT_TRUE(formatIpv6Address(bytes, out));
        EXPECT_STREQ(out.getString(), c.out) << c.in;
    }
    const unsigned char v4[4] = {10, 0, 0, 255};
    StringBuffer out;
    // formatIpAddress chooses the form by family and returns false for a family it does not
    // handle, such as AF_UNIX.
    EXPECT_TRUE(formatIpAddress(AF_INET, v4, out));
    EXPECT_STREQ(out.getString(), "10.0.0.255");
    EXPECT_FALSE(formatIpAddress(AF_UNIX, v4, out));
}

TEST(IpAddressText, DottedIpv4IsWhatInetAddrTakes) {
    EXPECT_TRUE(isDottedIpv4("127.0.0.1"));
    EXPECT_TRUE(isDottedIpv4("10.1"));
    EXPECT_FALSE(isDottedIpv4("255.255.255.255"));
    EXPECT_FALSE(isDottedIpv4("mail.example.com"));
}

}  // namespace
