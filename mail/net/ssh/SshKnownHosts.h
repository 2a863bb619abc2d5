#pragma once
// Host keys from a known_hosts file in the form OpenSSH writes it: one key a line,
// "patterns key-type base64-key [comment]". A line is for a host when one of its
// comma-separated patterns is the host's name, compared without regard to case
// ("[name]:port" when the port is not 22), or, on a hashed line ("|1|salt|hash",
// Base64), when the HMAC-SHA1 of that name under the salt is the hash, and no negated
// pattern ("!name") names it. Lines with a marker (@revoked, @cert-authority), patterns
// with wildcards, and keys that are not well-formed Base64 of a blob of the line's key
// type are not taken: they never make a key expected.
#include <cstdint>
#include <string>
#include <vector>

class LogBase;

namespace SshKnownHosts {
// Appends the SHA-256 fingerprints (as SshTransport::sha256Fingerprint writes them) of
// the keys the file lists for host and port. False, with the reason logged, when the
// file cannot be read.
bool fingerprintsFor(const char* path, const char* host, uint32_t port, std::vector<std::string>& out,
                     LogBase& log);
// The same for the file's text.
void fingerprintsIn(const std::string& text, const char* host, uint32_t port, std::vector<std::string>& out);
}  // namespace SshKnownHosts
