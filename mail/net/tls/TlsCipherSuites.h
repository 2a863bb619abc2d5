#pragma once
// The cipher suites the TLS engine knows: the client's offer in preference order, the
// record protection key derivation installs for a chosen suite, which suites use an
// ephemeral Diffie-Hellman exchange, and the names suite ids are logged under.
#include <cstdint>

class DataBuffer;
class StringBuffer;

// Record protection of one suite. cipher names the bulk engine: "rc4", "3des", "aes".
struct TlsSuiteParams {
    uint32_t macKeyLength;
    uint32_t keyLength;
    uint32_t ivLength;   // 0 for a stream cipher
    const char* cipher;
    uint32_t keyBits;
    int macHashId;       // 1 SHA-1, 5 MD5, 7 SHA-256
    bool blockCipher;
};

namespace TlsCipherSuites {
// Appends the 2-byte ids offered at that minor version, strongest first (11 at 3.3, else 7).
bool appendOffer(uint32_t offeredMinor, DataBuffer& out);
// Null for a suite key derivation does not know.
const TlsSuiteParams* paramsOf(uint8_t first, uint8_t second);
bool isDheRsa(uint8_t first, uint8_t second);
// Appends the log name of the id and CR LF, or "%02x,%02x" and CR LF for an unnamed id.
void logCipherSuiteName(uint8_t first, uint8_t second, StringBuffer& out);
}  // namespace TlsCipherSuites
