// Hostile known_hosts text: plain and hashed patterns, markers, Base64 of any shape.
// The reader must stay within the text and give one fingerprint per line at most, each
// in the form ssh-keygen prints.
#include <cstdint>
#include <string>
#include <vector>

#include "net/ssh/SshKnownHosts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> fingerprints;
    SshKnownHosts::fingerprintsIn(text, "127.0.0.1", 2222, fingerprints);
    SshKnownHosts::fingerprintsIn(text, "mail.example", 22, fingerprints);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (fingerprints.size() > 2 * lines) __builtin_trap();
    for (const std::string& fingerprint : fingerprints)
        if (fingerprint.compare(0, 7, "SHA256:") != 0 || fingerprint.size() != 7 + 43) __builtin_trap();
    return 0;
}
