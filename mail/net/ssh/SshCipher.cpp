/*
 * Maps the transport's cipher and MAC ids to key, IV, padding and MAC lengths, and builds
 * SshCipher on those tables. setup frees any earlier engine, then keys a fresh Engine that holds
 * one state per cipher family plus the shared CBC chain or CTR counter. crypt runs the chosen
 * cipher in place and carries that chain value from call to call. setMac and computeMac keep the
 * HMAC key apart from the cipher state, so the two can be set in either order.
 */
#include "net/ssh/SshCipher.h"

#include <string.h>

#include <new>

#include "crypto/cipher/AesBlocks.h"
#include "crypto/cipher/BlockModes.h"
#include "crypto/cipher/BlowfishSchedule.h"
#include "crypto/cipher/TarnvikArc4.h"
#include "crypto/cipher/TarnvikDes.h"
#include "crypto/cipher/TwoFish.h"
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/hash/Hmac.h"
#include "foundation/LogBase.h"

namespace ssh_alg {

// Key sizes in bytes. The 16-byte default covers AES-128, Twofish-128, Blowfish, arcfour128 and
// any other id, including none.
uint32_t cipherKeyBytes(uint32_t cipher) {
    switch (cipher) {
        case kAes256Cbc: case kAes256Ctr: case kTwofish256: case kArcfour256: return 32;
        case kTripleDes: return 24;
        default: return 16;
    }
}

// arcfour is a stream cipher and takes no IV. 3DES and Blowfish use 8-byte blocks, and every other
// id gets 16.
uint32_t cipherIvBytes(uint32_t cipher) {
    switch (cipher) {
        case kBlowfish: case kTripleDes: return 8;
        case kArcfour128: case kArcfour256: return 0;
        default: return 16;
    }
}

uint32_t paddingBlockSize(uint32_t cipher) {
    switch (cipher) {
        case kAes256Cbc: case kAes128Cbc: case kTwofish256: case kTwofish128: case kAes256Ctr: case kAes128Ctr:
            return 16;
        default: return 8;
    }
}

// Each tag length equals the digest size of its hash; unknown ids give 0.
uint32_t macLength(uint32_t mac) {
    switch (mac) {
        case kHmacSha1: case kHmacRipemd160: return 20;
        case kHmacMd5: return 16;
        case kHmacSha256: return 32;
        case kHmacSha512: return 64;
        default: return 0;
    }
}

int macHashId(uint32_t mac) {
    switch (mac) {
        case kHmacSha1: return hash_id::kSha1;
        case kHmacMd5: return hash_id::kMd5;
        case kHmacSha256: return hash_id::kSha256;
        case kHmacSha512: return hash_id::kSha512;
        case kHmacRipemd160: return hash_id::kRipemd160;
        default: return 0;
    }
}

const char* macLogName(uint32_t mac) {
    switch (mac) {
        case kHmacSha1: return "SHA1";
        case kHmacMd5: return "MD5";
        case kHmacSha256: return "SHA256";
        case kHmacSha512: return "SHA512";
        case kHmacRipemd160: return "RIPEMD160";
        default: return "NONE";
    }
}

}  // namespace ssh_alg

using namespace ssh_alg;

namespace {

// Blowfish halves most significant byte first, as SSH's blowfish-cbc takes them.
struct BlowfishBlocks {
    BlowfishSchedule schedule;
    // Big-endian load: the bytes 01 02 03 04 give 0x01020304.
    static uint32_t load(const uint8_t* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    static void store(uint32_t v, uint8_t* p) {
        p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
    }
    void encryptBlock(const uint8_t in[8], uint8_t out[8]) const {
        uint32_t l = load(in), r = load(in + 4);
        schedule.encrypt(l, r);
        store(l, out), store(r, out + 4);
    }
    void decryptBlock(const uint8_t in[8], uint8_t out[8]) const {
        uint32_t l = load(in), r = load(in + 4);
        schedule.decrypt(l, r);
        store(l, out), store(r, out + 4);
    }
};

}  // namespace

struct SshCipher::Engine {
    AesSchedule aes;
    TwoFish twofish;
    TarnvikDes des;
    BlowfishBlocks blowfish;
    TarnvikArc4 arc4;
    BlockCipher block{};
    uint8_t chain[16] = {};   // CBC chaining value or CTR counter
    // Wipes the AES and Blowfish schedules and the chain value when the engine is freed; the other
    // members get no wipe call here.
    ~Engine() {
        aes.wipe();
        blowfish.schedule.wipe();
        explicit_bzero(chain, sizeof chain);
    }
};

SshCipher::SshCipher() = default;

SshCipher::~SshCipher() { release(); }

// Freeing the engine resets the id to none, so crypt does nothing until the next successful setup.
void SshCipher::release() {
    delete m_engine;
    m_engine = nullptr;
    m_cipher = kCipherNone;
}

// Rebuilds the engine for one direction. A key shorter than the cipher needs is zero-padded and a
// longer one is truncated; the IV fills at most 16 bytes of the chain. Ids above kAes128Ctr fail,
// and none succeeds without creating an engine.
bool SshCipher::setup(uint32_t cipher, const DataBuffer& key, const DataBuffer& iv, bool encrypt, LogBase& log) {
    release();
    m_encrypt = encrypt;
    if (cipher == kCipherNone) return true;
    // The ids run from 1 to 10, so anything above kAes128Ctr is unknown.
    if (cipher > kAes128Ctr) {
        log.logError("Unknown SSH cipher.");
        return false;
    }
    m_engine = new (std::nothrow) Engine;
    if (m_engine == nullptr) return false;
    m_cipher = cipher;
    const uint32_t keyBytes = cipherKeyBytes(cipher);
    uint8_t k[32] = {};
    if (key.getSize()) memcpy(k, key.getData(), key.getSize() < keyBytes ? key.getSize() : keyBytes);
    if (iv.getSize()) memcpy(m_engine->chain, iv.getData(), iv.getSize() < 16 ? iv.getSize() : 16);
    switch (cipher) {
        case kAes256Cbc: case kAes128Cbc: case kAes256Ctr: case kAes128Ctr:
            m_engine->aes.expand(k, static_cast<int>(keyBytes));
            // Only CBC decryption needs the inverse AES schedule; CTR encrypts the counter in both
            // directions.
            if (!encrypt && (cipher == kAes256Cbc || cipher == kAes128Cbc)) m_engine->aes.invert();
            break;
        case kTwofish256: case kTwofish128: {
            DataBuffer material;
            material.setSecure(true);
            material.append(k, keyBytes);
            m_engine->twofish.setKeyLength(static_cast<int32_t>(keyBytes * 8));
            m_engine->twofish.setKey(material);
            m_engine->twofish.scheduleKey();
            m_engine->block = blockCipherOf(&m_engine->twofish, 16);
            break;
        }
        case kBlowfish: {
            DataBuffer material;
            material.setSecure(true);
            material.append(k, keyBytes);
            m_engine->blowfish.schedule.build(material, 128);
            m_engine->block = blockCipherOf(&m_engine->blowfish, 8);
            break;
        }
        case kTripleDes: {
            DataBuffer material;
            material.setSecure(true);
            material.append(k, keyBytes);
            // 192 is the 24-byte 3DES key expressed in bits.
            m_engine->des.setKey(material, 192, log);
            m_engine->block = blockCipherOf(&m_engine->des, 8);
            break;
        }
        // Only arcfour128 and arcfour256 reach the default. None returned earlier, ids above 10
        // were rejected, and every other id has its own case.
        default:
            // arcfour128 and arcfour256 drop the first 1536 keystream bytes (RFC 4345).
            m_engine->arc4.initKeySchedule(k, static_cast<int32_t>(keyBytes));
            m_engine->arc4.discardInitialKeystream();
            break;
    }
    // The stack copy of the key is wiped once the schedules are built.
    explicit_bzero(k, sizeof k);
    return true;
}

uint32_t SshCipher::blockSize() const {
    switch (m_cipher) {
        case kCipherNone: return 0;
        case kArcfour128: case kArcfour256: return 1;
        default: return paddingBlockSize(m_cipher);
    }
}

// Works in place. The AES paths handle count/16 whole blocks, so a trailing partial block is left
// untouched; for example, 40 bytes gives 2 blocks. Arcfour takes any count.
void SshCipher::crypt(unsigned char* data, uint32_t count) {
    if (m_engine == nullptr || count == 0) return;
    switch (m_cipher) {
        case kAes256Ctr: case kAes128Ctr:
            aes_blocks::ctrBlocks(m_engine->aes, m_engine->chain, data, data, count / 16);
            break;
        case kAes256Cbc: case kAes128Cbc:
            if (m_encrypt) aes_blocks::encryptCbc(m_engine->aes, m_engine->chain, data, data, count / 16);
            else aes_blocks::decryptCbc(m_engine->aes, m_engine->chain, data, data, count / 16);
            break;
        case kArcfour128: case kArcfour256:
            m_engine->arc4.crypt(data, data, count);
            break;
        // Twofish, Blowfish and 3DES arrive here through the BlockCipher bound in setup, always in
        // CBC mode.
        default:
            if (m_encrypt) encryptRun(m_engine->block, ChainMode::kCbc, m_engine->chain, data, data, count);
            else decryptRun(m_engine->block, ChainMode::kCbc, m_engine->chain, data, data, count);
            break;
    }
}

void SshCipher::setMac(uint32_t mac, const DataBuffer& key) {
    m_macKey.secureClear();
    m_macKey.setSecure(true);
    // An id with no hash maps to none, and the key is then not kept.
    m_mac = macHashId(mac) ? mac : kMacNone;
    if (m_mac != kMacNone) m_macKey.append(key.getData(), key.getSize());
}

uint32_t SshCipher::macLength() const { return ssh_alg::macLength(m_mac); }

// out must have room for macLength() bytes. With MAC none, nothing is written and 0 is returned.
uint32_t SshCipher::computeMac(const unsigned char* seqAndPacket, uint32_t count, unsigned char* out) const {
    if (m_mac == kMacNone) return 0;
    uint8_t digest[kMaxDigestLength];
    const uint32_t length = Hmac::computeHmac(seqAndPacket, count, m_macKey.getData(),
                                              static_cast<int32_t>(m_macKey.getSize()), macHashId(m_mac), digest);
    memcpy(out, digest, length);
    return length;
}
