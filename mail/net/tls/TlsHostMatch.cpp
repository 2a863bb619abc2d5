/*
 * Decides whether a server certificate names a given host, lists the names a certificate carries,
 * and tells whether it is marked as a CA. A small DER walker reads the subjectAltName and
 * basicConstraints extensions. Host matching tries the alt-name DNS and IP entries first. It falls
 * back to the subject CN only when the certificate has no DNS entry and the host is not an IP
 * address.
 */
#include "net/tls/TlsHostMatch.h"

#include <arpa/inet.h>
#include <string.h>
#include <strings.h>

#include <string>

#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/XString.h"
#include "pki/x509/TarnvikX509.h"

namespace {

// One DER element inside [at, end): its tag and content; false when it overruns.
bool readElement(const uint8_t*& at, const uint8_t* end, uint8_t& tag, const uint8_t*& content, uint32_t& length) {
    // At least a tag and one length byte must remain. A short-form length sits in that byte; the
    // long form uses 1 to 3 following bytes, so 82 01 2C gives 300. Zero or more than 3 length
    // bytes are refused, as is content past end.
    if (end - at < 2) return false;
    tag = at[0];
    uint32_t first = at[1];
    at += 2;
    if (first < 0x80) {
        length = first;
    } else {
        const uint32_t octets = first & 0x7F;
        if (octets == 0 || octets > 3 || uint32_t(end - at) < octets) return false;
        length = 0;
        for (uint32_t i = 0; i < octets; ++i) length = (length << 8) | *at++;
    }
    if (uint32_t(end - at) < length) return false;
    content = at;
    at += length;
    return true;
}

constexpr uint8_t kDnsName = 0x82;
constexpr uint8_t kIpAddress = 0x87;

// Calls visit(tag, content, length) for each entry of the subjectAltName extension, in
// order, until it answers false.
template <class Visit>
void forEachAltName(TarnvikX509& cert, LogBase& log, Visit visit) {
    DataBuffer altNames;
    if (!cert.getExtensionDer("2.5.29.17", altNames, log)) return;
    const uint8_t* at = altNames.getData();
    const uint8_t* end = at + altNames.getSize();
    uint8_t tag;
    const uint8_t* content;
    uint32_t length;
    // The extension must open with a SEQUENCE whose elements are the entries; a malformed entry
    // ends the walk silently.
    if (!readElement(at, end, tag, content, length) || tag != 0x30) return;
    const uint8_t* entry = content;
    const uint8_t* entriesEnd = content + length;
    while (entry < entriesEnd && readElement(entry, entriesEnd, tag, content, length))
        if (!visit(tag, content, length)) return;
}

// Trailing dots and spaces go first, then one pair of surrounding brackets, so "[::1]" becomes
// "::1".
std::string trimmedHost(const char* host) {
    std::string text = host != nullptr ? host : "";
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

namespace TlsHostMatch {

// Trailing dots are ignored on both sides, and comparison ignores case. A "*" is allowed only as a
// whole leading "*." label with at least two labels after it. "*.example.com" matches
// "mail.example.com" but neither "example.com" nor "a.b.example.com", and "*.com" matches nothing.
bool dnsNameMatches(const char* pattern, const char* host) {
    if (pattern == nullptr || host == nullptr || *pattern == 0 || *host == 0) return false;
    std::string p = pattern, h = host;
    while (!p.empty() && p.back() == '.') p.pop_back();
    while (!h.empty() && h.back() == '.') h.pop_back();
    if (p.rfind("*.", 0) != 0) return p.find('*') == std::string::npos && strcasecmp(p.c_str(), h.c_str()) == 0;
    const std::string rest = p.substr(1);   // ".example.com"
    if (rest.find('*') != std::string::npos || rest.find('.', 1) == std::string::npos) return false;
    const size_t dot = h.find('.');
    // The host's first label must be non-empty, and the wildcard stands for that label only.
    if (dot == std::string::npos || dot == 0) return false;
    return strcasecmp(h.c_str() + dot, rest.c_str()) == 0;
}

bool certMatchesHost(TarnvikX509& cert, const char* host, LogBase& log) {
    const std::string name = trimmedHost(host);
    if (name.empty()) return false;
    uint8_t address[16];
    uint32_t addressLength = 0;
    // A literal IPv4 or IPv6 host sets addressLength to 4 or 16, and then only IP entries can
    // match it.
    if (inet_pton(AF_INET, name.c_str(), address) == 1) addressLength = 4;
    else if (inet_pton(AF_INET6, name.c_str(), address) == 1) addressLength = 16;

    bool sawDnsName = false, matched = false;
    forEachAltName(cert, log, [&](uint8_t tag, const uint8_t* content, uint32_t length) {
        if (tag == kDnsName) {
            sawDnsName = true;
            const std::string pattern(reinterpret_cast<const char*>(content), length);
            // A DNS entry with an embedded NUL never matches. matched is overwritten for each
            // entry, but the walk stops as soon as it turns true.
            matched = addressLength == 0 && pattern.find('\0') == std::string::npos &&
                      dnsNameMatches(pattern.c_str(), name.c_str());
        } else if (tag == kIpAddress) {
            matched = addressLength != 0 && length == addressLength && memcmp(content, address, length) == 0;
        }
        return !matched;
    });
    if (matched) return true;
    // The CN fallback applies only to DNS hosts on certificates with no DNS alt name at all.
    if (addressLength != 0 || sawDnsName) return false;
    XString commonName;
    if (!cert.getSubjectCN(commonName, log)) return false;
    return dnsNameMatches(commonName.getUtf8(), name.c_str());
}

// Appends without clearing names: every DNS entry verbatim, every 4- or 16-byte IP entry as text,
// then the CN only when no DNS entry was found.
void certNames(TarnvikX509& cert, std::vector<std::string>& names, LogBase& log) {
    bool sawDnsName = false;
    forEachAltName(cert, log, [&](uint8_t tag, const uint8_t* content, uint32_t length) {
        if (tag == kDnsName) {
            sawDnsName = true;
            names.emplace_back(reinterpret_cast<const char*>(content), length);
        } else if (tag == kIpAddress && (length == 4 || length == 16)) {
            char text[INET6_ADDRSTRLEN];
            if (inet_ntop(length == 4 ? AF_INET : AF_INET6, content, text, sizeof text) != nullptr)
                names.emplace_back(text);
        }
        return true;
    });
    XString commonName;
    if (!sawDnsName && cert.getSubjectCN(commonName, log) && !commonName.isEmpty())
        names.emplace_back(commonName.getUtf8());
}

// True only when basicConstraints exists and its first element is a BOOLEAN of length 1 with a
// non-zero byte. An absent extension, an empty sequence or one that opens with a path length gives
// false.
bool isCaCertificate(TarnvikX509& cert, LogBase& log) {
    DataBuffer constraints;
    if (!cert.getExtensionDer("2.5.29.19", constraints, log)) return false;
    const uint8_t* at = constraints.getData();
    const uint8_t* end = at + constraints.getSize();
    uint8_t tag;
    const uint8_t* content;
    uint32_t length;
    if (!readElement(at, end, tag, content, length) || tag != 0x30) return false;
    const uint8_t* inner = content;
    if (!readElement(inner, content + length, tag, content, length)) return false;
    return tag == 0x01 && length == 1 && content[0] != 0;
}

}  // namespace TlsHostMatch
