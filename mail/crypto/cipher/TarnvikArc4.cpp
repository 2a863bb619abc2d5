/*
 * Runs the RC4 keystream generator. setKey clamps the length and calls initKeySchedule, which
 * permutes the 256-byte state and resets both indices. crypt keeps the indices in the members, so
 * crypt, cryptBuffer and discardInitialKeystream calls continue one stream until the key is set
 * again.
 */
#include "crypto/cipher/TarnvikArc4.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "crypto/cipher/CipherFraming.h"
#include "foundation/DataBuffer.h"

TarnvikArc4::TarnvikArc4() { std::memset(m_s, 0, sizeof m_s); }

TarnvikArc4::~TarnvikArc4() {
    explicit_bzero(m_s, sizeof m_s);
    m_i = m_j = 0;
}

void TarnvikArc4::setKey(const DataBuffer& key, int32_t keyLength) {
    m_keyLength = keyLength < 1 ? 1 : keyLength > 256 ? 256 : keyLength;
    uint8_t k[256] = {};
    copyPrefix(k, key, m_keyLength);
    initKeySchedule(k, m_keyLength);
    explicit_bzero(k, sizeof k);
}

void TarnvikArc4::initKeySchedule(const uint8_t* key, int32_t length) {
    m_i = m_j = 0;
    for (int k = 0; k < 256; ++k) m_s[k] = uint8_t(k);
    uint8_t j = 0;
    // position walks the key cyclically, so a 5-byte key is reused at k = 5, 10, 15 and so on.
    for (int k = 0, position = 0; k < 256; ++k, position = (position + 1) % length) {
        j = uint8_t(j + m_s[k] + key[position]);
        std::swap(m_s[k], m_s[j]);
    }
}

void TarnvikArc4::crypt(const uint8_t* in, uint8_t* out, uint32_t count) {
    uint8_t i = m_i, j = m_j;
    for (uint32_t n = 0; n < count; ++n) {
        i = uint8_t(i + 1);
        j = uint8_t(j + m_s[i]);
        std::swap(m_s[i], m_s[j]);
        // Each byte is read before its output is written, so in and out may point to the same
        // buffer.
        out[n] = in[n] ^ m_s[uint8_t(m_s[i] + m_s[j])];
    }
    m_i = i, m_j = j;
}

DataBuffer* TarnvikArc4::cryptBuffer(const DataBuffer& input) {
    DataBuffer* out = DataBuffer::createNewObject();
    if (!out || input.getSize() == 0) return out;
    // The 32 spare bytes are only reserved; setSize then marks exactly the input's length as used.
    if (!out->ensureBuffer(input.getSize() + 32)) {
        delete out;
        return nullptr;
    }
    out->setSize(input.getSize());
    crypt(input.getData(), out->getData(), input.getSize());
    return out;
}

bool TarnvikArc4::discardInitialKeystream() {
    uint8_t zeros[1536] = {}, discarded[1536];
    crypt(zeros, discarded, sizeof discarded);
    explicit_bzero(discarded, sizeof discarded);
    return true;
}
