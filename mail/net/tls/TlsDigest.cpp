/*
 * Wraps three hash engines behind one interface that switches on a hash id, and builds on it the
 * keyed record MAC and the SSL 3.0 handshake hash. TlsRecordMac::setKey feeds the key material
 * into an inner and an outer TlsDigest once. compute and absorbExtra then work on copies of those
 * states, so the keyed states stay untouched for the next record. start must run before update or
 * finish, because both switch on the id it stores, and with an unknown id they do nothing.
 */
#include "net/tls/TlsDigest.h"

#include <string.h>

bool TlsDigest::start(int hashId) {
    m_hashId = hashId;
    switch (hashId) {
    case 5: m_md5.initialize(); m_length = 16; return true;
    case 1: m_sha1.initialize(); m_length = 20; return true;
    case 7: m_sha256.initialize(256); m_length = 32; return true;
    // An unknown id leaves the length at zero, so a TlsRecordMac set up with it reports a zero MAC
    // length.
    default: m_length = 0; return false;
    }
}

void TlsDigest::update(const void* bytes, uint32_t count) {
    switch (m_hashId) {
    case 5: m_md5.update(bytes, count); break;
    case 1: m_sha1.update(bytes, count); break;
    case 7: m_sha256.update(bytes, count); break;
    default: break;
    }
}

void TlsDigest::finish(uint8_t* out) {
    switch (m_hashId) {
    case 5: m_md5.finalize(out); break;
    case 1: m_sha1.finalize(out); break;
    case 7: m_sha256.finalize(out); break;
    default: break;
    }
}

bool TlsRecordMac::setKey(int hashId, const uint8_t* key, uint32_t keyLength, bool ssl3) {
    if (!m_inner.start(hashId) || !m_outer.start(hashId)) {
        m_length = 0;
        return false;
    }
    m_length = m_inner.length();
    if (ssl3) {
        // SSL 3.0 pads are 48 bytes for id 5 and 40 bytes for any other id, and pad is sized for
        // the larger of the two.
        const uint32_t padLength = hashId == 5 ? 48 : 40;
        uint8_t pad[48];
        m_inner.update(key, keyLength);
        memset(pad, 0x36, padLength);
        m_inner.update(pad, padLength);
        m_outer.update(key, keyLength);
        memset(pad, 0x5C, padLength);
        m_outer.update(pad, padLength);
        return true;
    }
    // Record MAC keys are never longer than a block, so they are padded as they are.
    uint8_t ipad[64], opad[64];
    memset(ipad, 0x36, sizeof ipad);
    memset(opad, 0x5C, sizeof opad);
    // Key bytes past 64 are ignored. A 20-byte key, for example, changes only the first 20 bytes
    // of each pad, and the other 44 bytes keep their fill value.
    for (uint32_t i = 0; i < keyLength && i < 64; ++i) {
        ipad[i] ^= key[i];
        opad[i] ^= key[i];
    }
    m_inner.update(ipad, 64);
    m_outer.update(opad, 64);
    explicit_bzero(ipad, sizeof ipad);
    explicit_bzero(opad, sizeof opad);
    return true;
}

void TlsRecordMac::compute(const uint8_t* header, uint32_t headerLength, const uint8_t* data, uint32_t count,
                           uint8_t* out) const {
    // Working on copies keeps m_inner and m_outer keyed for the next record. innerDigest is sized
    // for the largest result, which is 32 bytes.
    TlsDigest inner = m_inner;
    inner.update(header, headerLength);
    inner.update(data, count);
    uint8_t innerDigest[32];
    inner.finish(innerDigest);
    TlsDigest outer = m_outer;
    // Only m_length bytes of the inner digest go into the outer hash. For SHA-1 that is 20 bytes,
    // although the buffer holds 32.
    outer.update(innerDigest, m_length);
    outer.finish(out);
    explicit_bzero(&inner, sizeof inner);
}

void TlsRecordMac::absorbExtra(const uint8_t* data, uint32_t count) const {
    TlsDigest dummy = m_inner;
    dummy.update(data, count);
    uint8_t sink[32];
    dummy.finish(sink);
    explicit_bzero(sink, sizeof sink);
}

void TlsRecordMac::wipe() {
    explicit_bzero(&m_inner, sizeof m_inner);
    explicit_bzero(&m_outer, sizeof m_outer);
    m_length = 0;
}

void ssl3HandshakeHash(const TlsDigest& md5, const TlsDigest& sha1, const uint8_t* sender, const uint8_t master[48],
                       uint8_t out[36]) {
    const TlsDigest* running[2] = {&md5, &sha1};
    const uint32_t padLengths[2] = {48, 40};
    uint8_t pad[48];
    uint8_t inner[20];
    for (int i = 0; i < 2; ++i) {
        // Finishing a copy leaves the caller's running hash free to keep absorbing handshake
        // messages.
        TlsDigest digest = *running[i];
        if (sender != nullptr) digest.update(sender, 4);
        digest.update(master, 48);
        memset(pad, 0x36, padLengths[i]);
        digest.update(pad, padLengths[i]);
        digest.finish(inner);
        TlsDigest outer;
        outer.start(running[i]->hashId());
        outer.update(master, 48);
        memset(pad, 0x5C, padLengths[i]);
        outer.update(pad, padLengths[i]);
        outer.update(inner, digest.length());
        // The MD5 result's 16 bytes land at offset 0 and the SHA-1 result's 20 bytes at offset 16,
        // which fills the 36-byte output.
        outer.finish(out + (i == 0 ? 0 : 16));
    }
    explicit_bzero(inner, sizeof inner);
}
