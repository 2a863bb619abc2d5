#pragma once
// The password-based ciphers of PKCS#12 (RFC 7292 appendix B) and PKCS#5 (RFC 8018
// PBES1 and PBES2). Each derives its key (and IV) from the password, then lets a fresh
// crypt object encrypt or decrypt the whole input in CBC mode with block padding.
// Outputs are replaced; false means the cipher failed, with the reason in the log.
// Derived keys are wiped when the call returns.
#include <cstdint>

class DataBuffer;
class LogBase;

// passwordUtf8 null means no password at all (not an empty one).
bool decryptPkcs12(const char* passwordUtf8, const char* hashName, const char* cipherName, int32_t keyBits,
                   const DataBuffer& salt, int32_t iterations, const DataBuffer& encrypted, DataBuffer& out,
                   LogBase& log);

// PBES1 runs DES or RC2 with a 64-bit key from PBKDF1; any other cipher name is run as
// RC2, with a note in the log. keyBits is not used.
bool encryptPbes1(const char* password, const char* hashName, const char* cipherName, const DataBuffer& salt,
                  int32_t iterations, const DataBuffer& input, DataBuffer& out, LogBase& log);
bool decryptPbes1(const char* password, const char* hashName, const char* cipherName, int32_t keyBits,
                  const DataBuffer& salt, int32_t iterations, const DataBuffer& input, DataBuffer& out,
                  LogBase& log);

// PBES2: the key from PBKDF2 with HMAC over the named hash, the IV as given.
bool encryptPbes2(const char* password, const char* hashName, const char* cipherName, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer& salt, int32_t iterations, const DataBuffer& iv,
                  const DataBuffer& input, DataBuffer& out, LogBase& log);
bool decryptPbes2(const char* password, const char* hashName, const char* cipherName, int32_t keyBits,
                  int32_t rc2EffectiveBits, const DataBuffer& salt, int32_t iterations, const DataBuffer& iv,
                  const DataBuffer& input, DataBuffer& out, LogBase& log);
