#pragma once
// One algorithm as a crypto provider lists it: its ALG_ID, key length and name. The
// class of an ALG_ID is its bits 0xE000 (0x2000 signature, 0x4000 message encryption,
// 0x6000 data encryption, 0x8000 hash, 0xA000 key exchange). getOid appends the object
// identifier PKCS#7 uses for the algorithm, or the RC2 (cipher) or SHA-1 (hash)
// identifier and false when the name is unknown; other classes append nothing.
#include <cstdint>

#include "foundation/StringBuffer.h"
#include "foundation/TarnvikObject.h"

class CryptoAlg : public TarnvikObject {
public:
    CryptoAlg(uint32_t algId, int32_t keyLengthBits, const char* name);
    ~CryptoAlg() override = default;

    uint32_t getAlgId() const { return m_algId; }
    int32_t getKeyLength() const { return m_keyLength; }
    const char* getName() const { return m_name.getString(); }

    bool isSignature() const { return algClass() == 0x2000; }
    bool isMessageEncryption() const { return algClass() == 0x4000; }
    bool isDataEncryption() const { return algClass() == 0x6000; }
    bool isEncryption() const { return isDataEncryption() || isMessageEncryption(); }
    bool isHash() const { return algClass() == 0x8000; }
    bool isKeyExchange() const { return algClass() == 0xA000; }

    bool getOid(StringBuffer& out) const;

private:
    uint32_t algClass() const { return m_algId & 0xE000; }
    bool cipherOid(StringBuffer& out) const;
    bool hashOid(StringBuffer& out) const;

    uint32_t m_algId;
    int32_t m_keyLength;
    StringBuffer m_name;
};
