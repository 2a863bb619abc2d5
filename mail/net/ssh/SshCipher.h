#pragma once
// One direction's packet protection: the cipher (AES CBC and CTR, Twofish, Blowfish and
// 3DES in CBC, arcfour128/256) working in place on whole packets, its chaining value or
// keystream running on from packet to packet until the next setup, and the HMAC over
// the sequence number and the unencrypted packet. Keys and state are wiped when
// replaced or destroyed. One thread at a time.
#include <cstdint>
#include <memory>

#include "foundation/DataBuffer.h"

class LogBase;

namespace ssh_alg {
// Cipher, MAC and compression ids as the transport keeps them.
enum Cipher : uint32_t {
    kCipherNone = 0, kAes256Cbc = 1, kAes128Cbc = 2, kTwofish256 = 3, kTwofish128 = 4, kBlowfish = 5,
    kTripleDes = 6, kArcfour128 = 7, kArcfour256 = 8, kAes256Ctr = 9, kAes128Ctr = 10
};
enum Mac : uint32_t { kMacNone = 0, kHmacSha1 = 1, kHmacMd5 = 2, kHmacSha256 = 3, kHmacSha512 = 4, kHmacRipemd160 = 5 };
enum Compression : uint32_t { kCompressNone = 0, kZlib = 1, kDelayedZlib = 2 };

uint32_t cipherKeyBytes(uint32_t cipher);
uint32_t cipherIvBytes(uint32_t cipher);
uint32_t paddingBlockSize(uint32_t cipher);   // 16 for AES and Twofish, else 8
uint32_t macLength(uint32_t mac);
int macHashId(uint32_t mac);                  // 0 for none
const char* macLogName(uint32_t mac);         // "SHA1", "MD5", ...
}  // namespace ssh_alg

class SshCipher {
public:
    SshCipher();
    ~SshCipher();
    SshCipher(const SshCipher&) = delete;
    SshCipher& operator=(const SshCipher&) = delete;

    // Cipher id and direction; none takes no key. False for an id it does not know.
    bool setup(uint32_t cipher, const DataBuffer& key, const DataBuffer& iv, bool encrypt, LogBase& log);
    uint32_t cipherId() const { return m_cipher; }
    // The engine's block size: 16 or 8 for block ciphers, 1 for arcfour, 0 for none.
    uint32_t blockSize() const;
    // Whole blocks (any count for arcfour and none); in place.
    void crypt(unsigned char* data, uint32_t count);

    // HMAC over the 4-byte sequence number followed by the packet. Mac none: no MAC.
    void setMac(uint32_t mac, const DataBuffer& key);
    uint32_t macId() const { return m_mac; }
    uint32_t macLength() const;
    // seqAndPacket holds the big-endian sequence number then the packet.
    uint32_t computeMac(const unsigned char* seqAndPacket, uint32_t count, unsigned char* out) const;

private:
    struct Engine;
    void release();

    uint32_t m_cipher = 0;
    bool m_encrypt = true;
    Engine* m_engine = nullptr;
    uint32_t m_mac = 0;
    DataBuffer m_macKey;
};
