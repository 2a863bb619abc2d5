#pragma once
// RSA signatures: PKCS#1 v1.5 over a DigestInfo and PSS against a hash (verifyHash), the
// TLS forms over raw bytes without a DigestInfo, and the SSH check. A v1.5 block is
// compared whole with the one the hash must give, in constant time. Verifiers answer
// false when processing stopped at a logged error, true with valid telling whether
// the signature matches. A signature must have the modulus' byte length (the SSH check
// also takes a shorter one). Signatures stored least significant byte first are retried
// reversed.
#include <cstdint>

class DataBuffer;
class LogBase;
struct rsa_key;

constexpr int kRsaPaddingPkcs1v15 = 1;
constexpr int kRsaPaddingPss = 3;

bool verifyHash(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength, int padding,
                int hashId, bool& valid, rsa_key& key, int keyChoice, LogBase& log);
// The signed bytes are expected as they are, with no DigestInfo.
bool verifySslSig(const void* signature, uint32_t signatureLength, const void* expected, uint32_t expectedLength,
                  bool& valid, rsa_key& key, LogBase& log);
// Type 1 block of the data as given, raised with the private key; k bytes in out.
bool signSslSig(const void* data, uint32_t length, rsa_key& key, DataBuffer& out, LogBase& log);
// The data a signSslSig signature carries (for example a DigestInfo), replacing out.
bool unsignSslSig(const void* signature, uint32_t signatureLength, rsa_key& key, DataBuffer& out, LogBase& log);
// ssh-rsa and rsa-sha2: the digest algorithm follows the hash length (20 SHA-1,
// 32 SHA-256, 64 SHA-512).
bool RSA_verify_SSH(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength,
                    bool& valid, rsa_key& key, LogBase& log);
