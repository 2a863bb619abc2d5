#pragma once
// The names programs give for ciphers and hashes, and the library's numeric ids for
// them. Names are compared with every '-' removed, trimmed and lower-cased; a name that
// matches nothing selects the default (AES, SHA-1) instead of failing.
#include <cstdint>

class StringBuffer;

namespace crypt_alg {
constexpr int32_t kPki = 1, kAes = 2, kBlowfishOld = 3, kTwofish = 4, kNone = 5, kBlowfish2 = 6, kDes = 7;
constexpr int32_t kRc2 = 8, kArc4 = 9, kPbes1 = 10, kPbes2 = 11;
}  // namespace crypt_alg

int32_t symmetricAlgNameToId(const char* name);   // null reads as empty
// Appends the name of a hash id; an unknown id appends "sha1" and answers false.
bool hashAlgIdToName(int32_t hashId, StringBuffer& out);
int32_t hashAlgNameToId(const char* name);
