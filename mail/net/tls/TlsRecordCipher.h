#pragma once
// The bulk cipher of one record direction: AES or triple DES in CBC, whose chaining
// value runs on from record to record (TLS 1.0 and SSL 3.0) unless the caller resets
// it, or RC4, whose keystream runs on. Records are transformed in place and must be
// whole blocks for the block ciphers. Keys and state are wiped when replaced or freed.
#include <cstdint>

#include "crypto/cipher/AesBlocks.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"

class TlsRecordCipher {
public:
    TlsRecordCipher() = default;
    ~TlsRecordCipher();
    TlsRecordCipher(const TlsRecordCipher&) = delete;
    TlsRecordCipher& operator=(const TlsRecordCipher&) = delete;

    // cipher: "aes", "3des" or "rc4"; iv is ignored for rc4. False for another name or
    // a key length the cipher does not take.
    bool setup(const char* cipher, bool encrypting, const uint8_t* key, uint32_t keyLength, const uint8_t* iv);
    uint32_t blockSize() const { return m_blockSize; }   // 0 for RC4
    void resetChain();   // the next record starts from a zero chaining value
    bool encrypt(uint8_t* data, uint32_t count);   // false when count is not whole blocks
    bool decrypt(uint8_t* data, uint32_t count);

private:
    enum Kind { kNone, kAes, kDes3, kRc4 };
    void wipe();

    Kind m_kind = kNone;
    uint32_t m_blockSize = 0;
    uint8_t m_chain[16] = {};
    AesSchedule m_aes;
    TarnvikDes* m_des = nullptr;
    TarnvikArc4* m_rc4 = nullptr;
};
