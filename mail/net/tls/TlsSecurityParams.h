#pragma once
// One direction's record protection: the MAC (hash id 0 none, 1 SHA-1, 5 MD5,
// 7 SHA-256) with its secret, and the bulk cipher. A new object protects nothing, so
// records pass unchanged. A wrong validity marker is the library's corrupt-object trap.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "net/tls/TlsDigest.h"
#include "net/tls/TlsRecordCipher.h"

class TlsSecurityParams {
public:
    static constexpr uint32_t kMarker = 0xAB450092;
    TlsSecurityParams();
    virtual ~TlsSecurityParams();
    TlsSecurityParams(const TlsSecurityParams&) = delete;
    TlsSecurityParams& operator=(const TlsSecurityParams&) = delete;
    static TlsSecurityParams* createNew();   // null when memory runs out
    void checkValidity() const;

    // Key derivation's one entry: MAC and cipher for minor version `minor` (0 is SSL 3.0).
    bool install(int macAlg, const uint8_t* macSecret, uint32_t macLength, const char* cipher, bool encrypting,
                 const uint8_t* key, uint32_t keyLength, const uint8_t* iv, uint32_t ivLength, bool blockCipher,
                 uint32_t minor);

    uint32_t m_marker;
    int m_macAlg = 0;
    bool m_bulkCipherOn = false;
    bool m_blockCipher = false;
    TlsRecordCipher m_crypt;
    TlsRecordMac m_mac;
    DataBuffer m_macSecret;
    uint32_t m_ivLen = 0;
};
