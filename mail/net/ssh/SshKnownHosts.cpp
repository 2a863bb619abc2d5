/*
 * Decides which host keys a known_hosts text lists for a host and port, and returns their SHA-256
 * fingerprints. fingerprintsIn splits the text into lines and fields. patternsName decides whether
 * the line is for the host, comparing plain patterns without case and hashed ones through
 * hashedPatternNames. The key field must be strict Base64 of a blob whose embedded type name
 * equals the line's type field. fingerprintsFor only loads a file and hands its text on.
 */
#include "net/ssh/SshKnownHosts.h"

#include <ctype.h>
#include <string.h>
#include <strings.h>

#include <sstream>

#include "crypto/hash/Hmac.h"
#include "foundation/ContentCoding.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/StringBuffer.h"
#include "net/ssh/SshMessage.h"
#include "net/ssh/SshTransport.h"

namespace {

// Only well-formed Base64: the library's decoder would skip stray characters.
bool decodeBase64(const std::string& text, DataBuffer& out) {
    // For text made only of '=', find_last_not_of gives npos, and npos + 1 wraps to 0. Length must
    // be a multiple of four with at most two padding characters, for example "QQ==" (body 2,
    // padding 2).
    const size_t body = text.find_last_not_of('=') + 1;
    if (text.empty() || text.size() % 4 != 0 || text.size() - body > 2) return false;
    for (size_t i = 0; i < body; ++i)
        if (!isalnum(static_cast<unsigned char>(text[i])) && text[i] != '+' && text[i] != '/') return false;
    return ContentCoding::decodeBase64(text.data(), static_cast<uint32_t>(text.size()), out) && out.getSize() != 0;
}

// The key blob starts with its own type name, which the line repeats.
bool blobIsOfType(const DataBuffer& blob, const std::string& type) {
    const unsigned char* cursor = blob.getData();
    uint32_t remaining = blob.getSize(), length = 0;
    const unsigned char* name = SshMessage::parseStringAt(cursor, remaining, length);
    return name != nullptr && length == type.size() && memcmp(name, type.data(), length) == 0;
}

// "|1|" salt "|" hash: the HMAC-SHA1 of the name under the salt.
bool hashedPatternNames(const std::string& pattern, const std::string& name) {
    // The search starts at offset 3 so it finds the bar that ends the salt, not one of the three
    // in the prefix.
    const size_t bar = pattern.find('|', 3);
    if (pattern.compare(0, 3, "|1|") != 0 || bar == std::string::npos) return false;
    DataBuffer salt, hash;
    // An SHA-1 HMAC is 20 bytes, so any other hash length can never match.
    if (!decodeBase64(pattern.substr(3, bar - 3), salt) || !decodeBase64(pattern.substr(bar + 1), hash) ||
        hash.getSize() != 20)
        return false;
    uint8_t mac[20];
    Hmac::sha1Hmac(salt.getData(), salt.getSize(), name.data(), static_cast<uint32_t>(name.size()), mac);
    return memcmp(mac, hash.getData(), 20) == 0;
}

// A negated pattern that names the host takes the whole line away from it.
bool patternsName(const std::string& patterns, const std::string& name) {
    std::istringstream list(patterns);
    std::string pattern;
    bool named = false;
    // A negated match returns false wherever it sits in the list, even after an earlier positive
    // match.
    while (std::getline(list, pattern, ',')) {
        const bool negated = !pattern.empty() && pattern[0] == '!';
        if (negated) pattern.erase(0, 1);
        // Wildcard patterns are skipped, never matched, so they neither select nor exclude the
        // host.
        if (pattern.empty() || pattern.find_first_of("*?") != std::string::npos) continue;
        const bool match = pattern[0] == '|' ? hashedPatternNames(pattern, name)
                                             : strcasecmp(pattern.c_str(), name.c_str()) == 0;
        if (match && negated) return false;
        named = named || match;
    }
    return named;
}

}  // namespace

namespace SshKnownHosts {

bool fingerprintsFor(const char* path, const char* host, uint32_t port, std::vector<std::string>& out,
                     LogBase& log) {
    DataBuffer file;
    // A null path and an unreadable file both return false. out is appended to and never cleared.
    if (path == nullptr || !file.loadFile(path, &log)) {
        log.logError("Failed to read the known_hosts file.");
        log.logData("path", path != nullptr ? path : "");
        return false;
    }
    fingerprintsIn(std::string(reinterpret_cast<const char*>(file.getData()), file.getSize()), host, port, out);
    return true;
}

void fingerprintsIn(const std::string& text, const char* host, uint32_t port, std::vector<std::string>& out) {
    const std::string bare = host != nullptr ? host : "";
    // Port 22, or 0, uses the bare name. Any other port gives the bracketed form, for example
    // "[example]:2222".
    const std::string name = port == 22 || port == 0 ? bare : "[" + bare + "]:" + std::to_string(port);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string patterns, type, key;
        // Extraction by >> skips a trailing '\r' and ignores the comment field. A line with fewer
        // than three fields is skipped. patterns is non-empty here, so its first character can be
        // read.
        if (!(fields >> patterns >> type >> key) || patterns[0] == '#' || patterns[0] == '@') continue;
        DataBuffer blob;
        if (!patternsName(patterns, name) || !decodeBase64(key, blob) || !blobIsOfType(blob, type)) continue;
        StringBuffer fingerprint;
        SshTransport::sha256Fingerprint(blob, fingerprint);
        out.emplace_back(fingerprint.getString());
    }
}

}  // namespace SshKnownHosts
