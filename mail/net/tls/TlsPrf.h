#pragma once
// The pseudo-random functions of the TLS engine: the TLS 1.0/1.1 PRF (P_MD5 XOR P_SHA1
// over the two halves of the secret), the TLS 1.2 PRF (P_SHA256) and the SSL 3.0
// derivation that makes both its master secret and its key block. Label and seed
// together are bounded (108 bytes, 96 for TLS 1.2); beyond that nothing is written and
// the answer is false.
#include <cstdint>

namespace TlsPrf {
bool prf10(const uint8_t* secret, uint32_t secretLength, const char* label, const uint8_t* seed,
           uint32_t seedLength, uint8_t* out, uint32_t outLength);
bool prf12(const uint8_t* secret, uint32_t secretLength, const char* label, const uint8_t* seed,
           uint32_t seedLength, uint8_t* out, uint32_t outLength);
// Block i (16 bytes) is MD5(secret, SHA-1("A".."AA.." i + 1 times, secret, first, second)).
// outLength is at most 16 * 26.
void ssl3Derive(const uint8_t* secret, uint32_t secretLength, const uint8_t first[32], const uint8_t second[32],
                uint8_t* out, uint32_t outLength);
}  // namespace TlsPrf
