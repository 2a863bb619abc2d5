#pragma once
// Textual forms of IPv4 and IPv6 addresses. Parsing is strict about the shape
// (four decimal parts of at most 255 for IPv4; RFC 4291 section 2.2 for IPv6, where a
// group may have more than four digits while its value fits 16 bits) and never reads
// past the terminator. Formatting gives dotted decimal, or lower-case IPv6 groups with
// the longest run of zero groups (the first on a tie, one group included) as "::" and
// IPv4-compatible and IPv4-mapped addresses with a dotted tail.
#include <cstdint>

class StringBuffer;

bool parseIpv4Address(const char* text, unsigned char out[4]);
bool parseIpv6Address(const char* text, unsigned char out[16]);
bool formatIpv4Address(const unsigned char address[4], StringBuffer& out);   // replaces out
bool formatIpv6Address(const unsigned char address[16], StringBuffer& out);  // replaces out

// By family: AF_INET the IPv4 form (4 bytes), AF_INET6 the IPv6 form (16 bytes);
// any other family fails.
bool parseIpAddress(int family, const char* text, unsigned char* out);
bool formatIpAddress(int family, const unsigned char* address, StringBuffer& out);

// What the classic inet_addr accepts (also "1.2", octal and hex parts), the all-ones
// broadcast address excepted.
bool isDottedIpv4(const char* text);
