#pragma once
// Keys from passwords: the PKCS#12 derivation (RFC 7292 appendix B.2), PBKDF2 with
// HMAC over a hash and PBKDF1 (RFC 8018). Hashes are chosen by name (hashIdFromName).
// An iteration count below 1 counts as 1. Intermediate values are wiped. Any thread.
#include <cstdint>

class DataBuffer;
class LogBase;
class XString;

// Exactly wanted bytes for the ID (1 key, 2 IV, 3 MAC key). The password enters as
// UTF-16 big-endian with its two terminating zero bytes; with nullPassword set, an
// empty password enters as nothing at all. False only when memory runs out.
bool deriveKey(XString& password, bool nullPassword, const DataBuffer& salt, uint8_t id, int32_t iterations,
               const char* hashName, uint32_t wanted, DataBuffer& out, LogBase& log);

// The password's bytes as they are; replaces out with keyLength bytes.
bool Pbkdf2(const char* password, const char* hashName, const DataBuffer& salt, int32_t iterations,
            uint32_t keyLength, DataBuffer& out, LogBase& log);
// Appends block T_index, cut to keyLength when that is shorter than the digest.
void pbkdf2Block(const void* password, uint32_t passwordLength, const void* salt, uint32_t saltLength,
                 int32_t iterations, uint32_t index, int hashId, uint32_t keyLength, DataBuffer& out);
// Replaces out with the iterated hash, cut to keyLength when longer (never lengthened).
bool Pbkdf1(const char* password, const char* hashName, const DataBuffer& salt, int32_t iterations,
            uint32_t keyLength, DataBuffer& out, LogBase& log);
