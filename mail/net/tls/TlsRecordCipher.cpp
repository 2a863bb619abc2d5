/*
 * Wraps one record cipher (AES-CBC, triple-DES-CBC or RC4) behind encrypt and decrypt, which work
 * in place. setup must come first: it picks m_kind, which both calls switch on. m_chain holds the
 * CBC block and carries over between calls until resetChain or setup.
 */
#include "net/tls/TlsRecordCipher.h"

#include <string.h>

#include <new>

#include "crypto/cipher/BlockModes.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"

TlsRecordCipher::~TlsRecordCipher() { wipe(); }

void TlsRecordCipher::wipe() {
    if (m_kind == kAes) m_aes.wipe();
    delete m_des;
    m_des = nullptr;
    delete m_rc4;
    m_rc4 = nullptr;
    explicit_bzero(m_chain, sizeof m_chain);
    m_kind = kNone;
    m_blockSize = 0;
}

bool TlsRecordCipher::setup(const char* cipher, bool encrypting, const uint8_t* key, uint32_t keyLength,
                            const uint8_t* iv) {
    // Reusing the object drops the previous cipher and zeroes the chain first.
    wipe();
    if (strcmp(cipher, "aes") == 0) {
        if (keyLength != 16 && keyLength != 32) return false;
        m_aes.expand(key, static_cast<int>(keyLength));
        // Only 16- and 32-byte AES keys are accepted; for decrypting, the expanded schedule is
        // inverted once here.
        if (!encrypting) m_aes.invert();
        m_kind = kAes;
        m_blockSize = 16;
    } else if (strcmp(cipher, "3des") == 0) {
        if (keyLength != 24) return false;
        m_des = new (std::nothrow) TarnvikDes;
        if (m_des == nullptr) return false;
        DataBuffer keyBytes;
        keyBytes.setSecure(true);
        if (!keyBytes.append(key, keyLength)) return false;
        LogNull quiet;
        // The 24-byte key is passed as 192 bits through a buffer marked secure.
        m_des->setKey(keyBytes, 192, quiet);
        m_kind = kDes3;
        m_blockSize = 8;
    } else if (strcmp(cipher, "rc4") == 0) {
        m_rc4 = new (std::nothrow) TarnvikArc4;
        if (m_rc4 == nullptr) return false;
        m_rc4->initKeySchedule(key, static_cast<int32_t>(keyLength));
        m_kind = kRc4;
        // RC4 returns early: a stream cipher has no chain, so iv is ignored.
        return true;
    } else {
        return false;
    }
    // With a null iv the chain stays zero from wipe.
    if (iv != nullptr) memcpy(m_chain, iv, m_blockSize);
    return true;
}

void TlsRecordCipher::resetChain() { memset(m_chain, 0, sizeof m_chain); }

bool TlsRecordCipher::encrypt(uint8_t* data, uint32_t count) {
    switch (m_kind) {
    case kRc4: m_rc4->crypt(data, data, count); return true;
    case kAes:
        // A length that is not a multiple of the block size returns false with the data untouched,
        // as does a cipher never set up.
        if (count % 16) return false;
        aes_blocks::encryptCbc(m_aes, m_chain, data, data, count / 16);
        return true;
    case kDes3: {
        if (count % 8) return false;
        const BlockCipher des = blockCipherOf(m_des, 8);
        encryptRun(des, ChainMode::kCbc, m_chain, data, data, count);
        return true;
    }
    default: return false;
    }
}

bool TlsRecordCipher::decrypt(uint8_t* data, uint32_t count) {
    switch (m_kind) {
    case kRc4: m_rc4->crypt(data, data, count); return true;
    case kAes:
        if (count % 16) return false;
        aes_blocks::decryptCbc(m_aes, m_chain, data, data, count / 16);
        return true;
    case kDes3: {
        if (count % 8) return false;
        const BlockCipher des = blockCipherOf(m_des, 8);
        decryptRun(des, ChainMode::kCbc, m_chain, data, data, count);
        return true;
    }
    default: return false;
    }
}
