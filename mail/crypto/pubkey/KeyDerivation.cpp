#include "crypto/pubkey/KeyDerivation.h"

#include <strings.h>

#include <cstring>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/hash/Hmac.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/XString.h"

namespace {

// Appends source repeated to fill the next multiple of v bytes (nothing for no source).
bool appendRepeated(const uint8_t* source, uint32_t n, uint32_t v, DataBuffer& out) {
    // An 8-byte salt with v = 64 is appended eight times. A 70-byte source with v = 64 fills 128
    // bytes: one full copy, then 58 bytes.
    if (n == 0) return true;
    const uint32_t total = (n + v - 1) / v * v;
    for (uint32_t done = 0; done < total; done += n)
        if (!out.append(source, total - done < n ? total - done : n)) return false;
    return true;
}

// block = (block + b + 1) mod 2^(8v), both big-endian.
void addWithCarry(uint8_t* block, const uint8_t* b, uint32_t v) {
    unsigned carry = 1;
    // Runs from the last byte so the carry moves toward the front. The starting carry of 1
    // supplies the +1, and a carry out of byte 0 is dropped.
    for (uint32_t i = v; i-- > 0;) {
        const unsigned sum = block[i] + b[i] + carry;
        block[i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
}

// The password as UTF-16 big-endian with its two terminating zero bytes.
bool appendUtf16BeZ(XString& password, DataBuffer& out) {
    const char16_t* units = password.getUtf16();
    // Writes the high byte of each unit first; a null string still gets the two zero bytes.
    for (uint32_t n = 0; units && units[n]; ++n)
        if (!out.appendChar(static_cast<uint8_t>(units[n] >> 8)) || !out.appendChar(static_cast<uint8_t>(units[n])))
            return false;
    return out.appendCharN(0, 2);
}

}  // namespace

bool deriveKey(XString& password, bool nullPassword, const DataBuffer& salt, uint8_t id, int32_t iterations,
               const char* hashName, uint32_t wanted, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "deriveKey");
    out.clear();
    const int hashId = hashIdFromName(hashName);
    // u is the digest length and v the hash's block length, both in bytes; for SHA-1 they are 20
    // and 64.
    const uint32_t u = hashLengthFromId(hashId);
    const uint32_t v = hashBlockSizeFromId(hashId);
    const int32_t rounds = iterations < 1 ? 1 : iterations;
    DataBuffer p, i, d, b;
    for (DataBuffer* secret : {&p, &i, &b}) secret->setSecure(true);
    // Builds P, then I = S||P with each part padded by repetition to a multiple of v, D as v
    // copies of the id, and B as v zero bytes. An empty password with nullPassword leaves P empty,
    // so it adds nothing to I.
    const bool prepared = ((nullPassword && password.isEmpty()) || appendUtf16BeZ(password, p)) &&
                          appendRepeated(salt.getData(), salt.getSize(), v, i) &&
                          appendRepeated(p.getData(), p.getSize(), v, i) && d.appendCharN(id, v) &&
                          b.appendCharN(0, v) && out.ensureBuffer(wanted);
    if (!prepared) return false;
    uint8_t a[kMaxDigestLength];
    while (out.getSize() < wanted) {
        DigestById first(hashId);
        first.update(d.getData(), v);
        first.update(i.getData(), i.getSize());
        first.finish(a);
        // Each further round hashes the u-byte digest in place, giving A = H^rounds(D||I).
        for (int32_t r = 1; r < rounds; ++r) hashBytes(a, u, hashId, a);
        const uint32_t remaining = wanted - out.getSize();
        // The last pass is cut short: SHA-1 with wanted 24 gives 20 bytes, then 4.
        out.append(a, remaining < u ? remaining : u);
        if (out.getSize() == wanted) break;
        // B is A repeated out to v bytes. Each v-byte block I_j then becomes (I_j + B + 1) mod
        // 2^(8v) for the next pass.
        for (uint32_t k = 0; k < v; ++k) b.getData()[k] = a[k % u];
        for (uint32_t at = 0; at < i.getSize(); at += v) addWithCarry(i.getData() + at, b.getData(), v);
    }
    explicit_bzero(a, sizeof a);
    return true;
}

void pbkdf2Block(const void* password, uint32_t passwordLength, const void* salt, uint32_t saltLength,
                 int32_t iterations, uint32_t index, int hashId, uint32_t keyLength, DataBuffer& out) {
    uint8_t u[kMaxDigestLength], t[kMaxDigestLength];
    DataBuffer message;
    message.setSecure(true);
    const uint8_t counter[4] = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                                static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    // The message is salt || INT(index), big-endian; if building it fails, nothing is appended to
    // out.
    if ((saltLength && !message.append(salt, saltLength)) || !message.append(counter, 4)) return;
    const uint32_t hLen = Hmac::computeHmac(message.getData(), message.getSize(), password,
                                            static_cast<int32_t>(passwordLength), hashId, u);
    // Only the first used bytes are XOR-ed and appended, so a key shorter than the digest takes a
    // prefix of T.
    const uint32_t used = keyLength < hLen ? keyLength : hLen;
    memcpy(t, u, hLen);
    for (int32_t j = 2; j <= iterations; ++j) {
        Hmac::computeHmac(u, hLen, password, static_cast<int32_t>(passwordLength), hashId, u);
        for (uint32_t k = 0; k < used; ++k) t[k] ^= u[k];
    }
    out.append(t, used);
    explicit_bzero(u, sizeof u);
    explicit_bzero(t, sizeof t);
}

bool Pbkdf2(const char* password, const char* hashName, const DataBuffer& salt, int32_t iterations,
            uint32_t keyLength, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "Pbkdf2");
    out.clear();
    const int hashId = hashIdFromName(hashName);
    const uint32_t hLen = hashLengthFromId(hashId);
    const uint32_t passwordLength = password ? static_cast<uint32_t>(strlen(password)) : 0;
    // Uses ceiling division, and each block appends min(keyLength, hLen) bytes. For example,
    // keyLength 40 with SHA-256 gives two 32-byte blocks (64 bytes), which are then shortened by
    // 24.
    const uint32_t blocks = (keyLength + hLen - 1) / hLen;
    for (uint32_t index = 1; index <= blocks; ++index)
        pbkdf2Block(password ? password : "", passwordLength, salt.getData(), salt.getSize(),
                    iterations < 1 ? 1 : iterations, index, hashId, keyLength, out);
    if (out.getSize() > keyLength) out.shorten(out.getSize() - keyLength);
    return true;
}

bool Pbkdf1(const char* password, const char* hashName, const DataBuffer& salt, int32_t iterations,
            uint32_t keyLength, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "Pbkdf1");
    out.clear();
    const int hashId = hashIdFromName(hashName);
    DigestById first(hashId);
    if (password) first.update(password, static_cast<uint32_t>(strlen(password)));
    first.update(salt.getData(), salt.getSize());
    uint8_t t[kMaxDigestLength];
    uint32_t n = first.finish(t);
    // With iterations at or below 1 the loop never runs, so T is the single hash of
    // password||salt; n tracks the digest length.
    for (int32_t r = 1; r < iterations; ++r) n = hashBytes(t, n, hashId, t);
    out.append(t, keyLength < n ? keyLength : n);
    explicit_bzero(t, sizeof t);
    return true;
}
