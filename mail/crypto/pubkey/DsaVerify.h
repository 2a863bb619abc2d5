#pragma once
// DSA signature verification (FIPS 186-4) against a hash the caller computed. The hash
// enters as its leftmost min(bits of q, hash bits) bits. False when the check stopped
// at a logged error; true with valid telling whether the signature matches.
#include <tommath.h>

#include <cstdint>

class LogBase;
struct dsa_key;

bool dsaVerifyHashRaw(const mp_int& r, const mp_int& s, const void* hash, uint32_t hashLength, const dsa_key& key,
                      bool& valid, LogBase& log);
// The DER form SEQUENCE { INTEGER r, INTEGER s }; bytes after it are ignored.
bool dsaVerifyHash(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength,
                   const dsa_key& key, bool& valid, LogBase& log);
