#pragma once
// One running MD5, SHA-1 or SHA-256 chosen by hash id (5, 1, 7), copyable, so the
// record MAC can keep its keyed states ready and the handshake can finish copies of
// its running hashes.
#include <cstdint>

#include "crypto/hash/Md5.h"
#include "crypto/hash/Sha1.h"
#include "crypto/hash/Sha2.h"

class TlsDigest {
public:
    TlsDigest() : m_sha256(256) {}
    bool start(int hashId);   // false for any other id
    void update(const void* bytes, uint32_t count);
    void finish(uint8_t* out);   // length() bytes
    uint32_t length() const { return m_length; }
    uint32_t blockSize() const { return 64; }
    int hashId() const { return m_hashId; }

private:
    int m_hashId = 0;
    uint32_t m_length = 0;
    Md5 m_md5;
    Sha1 m_sha1;
    Sha2 m_sha256;
};

// The MAC of one record direction: HMAC for TLS, the SSL 3.0 construction for minor 0.
// The keyed inner and outer states are prepared once per key.
class TlsRecordMac {
public:
    bool setKey(int hashId, const uint8_t* key, uint32_t keyLength, bool ssl3);
    uint32_t length() const { return m_length; }
    // header is the sequence number, type, version (TLS only) and length the MAC covers.
    void compute(const uint8_t* header, uint32_t headerLength, const uint8_t* data, uint32_t count,
                 uint8_t* out) const;
    // Runs the compression over count more bytes without a result, so a record whose
    // padding was bad costs what a good one of the same size costs.
    void absorbExtra(const uint8_t* data, uint32_t count) const;
    void wipe();

private:
    uint32_t m_length = 0;
    TlsDigest m_inner;
    TlsDigest m_outer;
};

// The SSL 3.0 hash over the handshake messages in the running md5 and sha1 (copies are
// finished): MD5(master, pad2, MD5(messages, sender, master, pad1)) followed by the same
// with SHA-1. The Finished uses a 4-byte sender ("CLNT", "SRVR"), CertificateVerify none.
void ssl3HandshakeHash(const TlsDigest& md5, const TlsDigest& sha1, const uint8_t* sender, const uint8_t master[48],
                       uint8_t out[36]);
