#pragma once
// EMSA-PSS encoding, written out for the tests because the library only verifies.
// emLen is the block's length; the bits above the modulus' top bit are cleared the way
// the verifier expects them, so a block of k bytes for a modulus of 8(k-1)+1 bits
// starts with a zero byte.
#include <cstdint>
#include <string>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/Pkcs1.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"

inline uint8_t pssTopMask(uint32_t emLen, uint32_t bits) {
    const uint64_t spare = 8ull * emLen - (bits - 1);
    return spare >= 8 ? 0 : static_cast<uint8_t>(0xFF >> spare);
}

inline std::string pssEncode(const std::string& mHash, const std::string& salt, uint32_t emLen, uint32_t bits,
                             int hashId, char separator = '\x01') {
    const uint32_t hLen = hashLengthFromId(hashId);
    DigestById digest(hashId);
    digest.update("\0\0\0\0\0\0\0\0", 8);
    digest.update(mHash.data(), static_cast<uint32_t>(mHash.size()));
    digest.update(salt.data(), static_cast<uint32_t>(salt.size()));
    uint8_t h[kMaxDigestLength];
    digest.finish(h);
    std::string db(emLen - hLen - 1 - salt.size() - 1, '\0');
    db += separator;
    db += salt;
    DataBuffer mask;
    LogNull log;
    Pkcs1_mgf1(107, hashId, h, hLen, static_cast<uint32_t>(db.size()), mask, log);
    for (size_t i = 0; i < db.size(); ++i) db[i] ^= static_cast<char>(mask.getData()[i]);
    db[0] &= static_cast<char>(pssTopMask(emLen, bits));
    return db + std::string(reinterpret_cast<char*>(h), hLen) + '\xbc';
}
