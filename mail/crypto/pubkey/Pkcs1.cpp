/*
 * Implements PKCS#1 padding on DataBuffers: v1.5 encode and decode for block types 1 and 2, MGF1,
 * OAEP encode and decode, and PSS verification. Working copies of blocks live in SecureBlock areas
 * that are wiped on destruction. Callers pass Pkcs1_mgf1 a numeric tag that only shows up in its
 * error log. The v1.5 type 2 and OAEP checks fold byte tests into ConstantTime masks before
 * branching.
 */
#include "crypto/pubkey/Pkcs1.h"

#include <strings.h>

#include <cstring>

#include "crypto/TarnvikRand.h"
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/ConstantTime.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"

namespace {

// Gives the bytes needed for the modulus: both 2048 and 2047 bits give 256.
uint32_t blockLength(uint32_t modulusBits) { return (modulusBits + 7) / 8; }

bool fail(const char* reason, LogBase& log) {
    log.logError(reason);
    return false;
}

// a ^= b over n bytes.
void xorInto(uint8_t* a, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) a[i] ^= b[i];
}

// A work area of n bytes that is wiped when it goes: decoded blocks hold secrets.
class SecureBlock {
public:
    // The () initializer zero-fills the bytes, and a size of 0 still allocates one byte. Because
    // of nothrow, get() is null when memory runs out, and callers test for that.
    explicit SecureBlock(uint32_t n) : m_bytes(new (std::nothrow) uint8_t[n ? n : 1]()), m_size(n) {}
    ~SecureBlock() {
        if (m_bytes) {
            explicit_bzero(m_bytes, m_size);
            delete[] m_bytes;
        }
    }
    SecureBlock(const SecureBlock&) = delete;
    SecureBlock& operator=(const SecureBlock&) = delete;
    uint8_t* get() { return m_bytes; }

private:
    uint8_t* m_bytes;
    uint32_t m_size;
};

}  // namespace

bool Pkcs1_5_encode(const void* message, uint32_t length, int blockType, uint32_t modulusBits, DataBuffer& out,
                    LogBase& log) {
    out.clear();
    const uint32_t k = blockLength(modulusBits);
    // Leaves room for 00, the type byte, at least eight padding bytes and the 00 separator.
    if (k < 11 || length > k - 11) {
        log.logError("PKCS v1.5 message length too large");
        log.logDataUint32("MessageLen", length);
        log.logDataUint32("ModulusLen", k);
        return false;
    }
    // With k = 128 and a 100-byte message, this leaves 25 padding bytes.
    const uint32_t padding = k - length - 3;
    bool ok = out.ensureBuffer(k) && out.appendChar(0) && out.appendChar(static_cast<uint8_t>(blockType));
    if (ok && blockType == 2) {
        const uint32_t before = out.getSize();
        // Type 2 padding is random non-zero bytes. Success is judged by how far out grew, so a
        // short fill counts as failure.
        TarnvikRand::randomNonZeroBytes(static_cast<int32_t>(padding), out);
        ok = out.getSize() == before + padding;
    } else if (ok) {
        // Every other type value pads with 0xFF.
        ok = out.appendCharN(0xFF, padding);
    }
    ok = ok && out.appendChar(0) && (length == 0 || out.append(message, length));
    if (!ok) {
        out.clear();
        return fail("Memory error", log);
    }
    return true;
}

bool Pkcs1_5_decode(const void* block, uint32_t length, int expectedType, uint32_t modulusBits, DataBuffer& out,
                    bool& valid, LogBase& log) {
    LogContextExitor context(log, "Pkcs1_5_decode");
    valid = false;
    if (block == nullptr || length == 0) return fail("PKCS v1.5 decode NULL input.", log);
    const uint32_t k = blockLength(modulusBits);
    if (length > k || k < 11) {
        log.logError("Invalid PKCS v1.5 decode length");
        log.logDataUint32("messageLen", length);
        log.logDataUint32("modulusLen", k);
        return false;
    }
    const auto* input = static_cast<const uint8_t*>(block);
    // A number's bytes lack the leading zero; position i is then input byte i - 1.
    const uint32_t shift = input[0] == 0 ? 0 : 1;
    // L is the block length with the missing byte counted. at() is called only for positions 1 and
    // up, so with shift 1, at(1) reads input[0].
    const uint32_t L = length + shift;
    auto at = [&](uint32_t position) -> uint32_t { return input[position - shift]; };

    uint32_t psLength = 0;
    if (expectedType == 2) {
        // Every position is visited and folded into masks, so neither the time taken nor
        // the message tells where the padding went wrong.
        uint32_t found = 0, zeroAt = 0;
        // zeroAt keeps the first zero position from 2 on, because ctSelect updates it only while
        // found is still zero.
        for (uint32_t i = 2; i < L; ++i) {
            const uint32_t isZero = ctIsZero(at(i));
            zeroAt = ctSelect(isZero & ~found, i, zeroAt);
            found |= isZero;
        }
        // Unlike the bare scan, the type byte and the length count too: a block of another
        // type, or one a byte short, is not a decryption.
        const uint32_t good = found & ctLess(zeroAt + 1, k) & ~ctLess(zeroAt, 10) & ctEquals(at(1), 2) & ctEquals(L, k);
        if (!good) return fail("Invalid PKCS v1.5 PS length", log);
        psLength = zeroAt - 2;
    } else if (expectedType == 1) {
        if (at(1) != 1) {
            log.logError("Invalid PKCS v1.5 block type.");
            log.logDataUint32("pkcsDataLen", length);
            return false;
        }
        uint32_t i = 2;
        while (i < k - 1 && i < L && at(i) == 0xFF) ++i;
        if (i >= L || at(i) != 0) {
            log.logError("Invalid PKCS v1.5 PS separator");
            log.logDataUint32("pkcsDataLen", length);
            return false;
        }
        psLength = i - 2;
        if (psLength < 7) {
            log.logError("ps_len is too short for PKCS1.5 padding.");
            log.logDataUint32("pkcsDataLen", length);
            return false;
        }
    } else {
        log.logError("Invalid PKCS v1.5 block type.");
        log.logDataUint32("pkcsDataLen", length);
        return false;
    }
    // start is the position after the separator. Data is copied from input at start - shift and
    // appended to out without clearing it. Only type 1 can put the separator in the last position;
    // that leaves no data but is still valid.
    const uint32_t start = psLength + 3;
    if (start >= L) {
        log.logInfo("PKCS1.5 contains no data.");
    } else if (!out.append(input + start - shift, L - start)) {
        return fail("Memory error", log);
    }
    valid = true;
    return true;
}

bool Pkcs1_mgf1(int callerTag, int hashId, const void* seed, uint32_t seedLength, uint32_t maskLength,
                DataBuffer& out, LogBase& log) {
    out.clear();
    if (seed == nullptr || seedLength == 0 || maskLength == 0) {
        log.logError("NULL input param in Mask Generation Function");
        log.logDataLong("MgfError", callerTag);
        return false;
    }
    // work holds seed || C, where C is a 4-byte big-endian counter starting at 0.
    SecureBlock work(seedLength + 4);
    if (work.get() == nullptr || !out.ensureBuffer(maskLength)) {
        log.logError("Memory error");
        log.logDataUint32("SeedLen", seedLength);
        return false;
    }
    memcpy(work.get(), seed, seedLength);
    uint8_t digest[kMaxDigestLength];
    // Each pass appends hash(seed || C), and the last one is cut. For maskLength 223 with SHA-256,
    // counters 0 to 6 are used and the last gives 31 bytes.
    for (uint32_t counter = 0; out.getSize() < maskLength; ++counter) {
        uint8_t* c = work.get() + seedLength;
        c[0] = static_cast<uint8_t>(counter >> 24);
        c[1] = static_cast<uint8_t>(counter >> 16);
        c[2] = static_cast<uint8_t>(counter >> 8);
        c[3] = static_cast<uint8_t>(counter);
        const uint32_t n = hashBytes(work.get(), seedLength + 4, hashId, digest);
        const uint32_t remaining = maskLength - out.getSize();
        out.append(digest, remaining < n ? remaining : n);
    }
    explicit_bzero(digest, sizeof digest);
    return true;
}

bool Pkcs1_oaep_encode(const void* message, uint32_t length, const void* label, uint32_t labelLength,
                       uint32_t modulusBits, int hashId, DataBuffer& out, LogBase& log) {
    out.clear();
    if (message == nullptr) return fail("null input to OAEP encoder", log);
    const uint32_t k = blockLength(modulusBits);
    const uint32_t hLen = hashLengthFromId(hashId);
    // Requires k > 2hLen + 2 so DB has room for lHash, the 01 byte and the message; with SHA-256,
    // k must exceed 66.
    if (k < 2 || 2 * hLen >= k - 2) {
        log.logError("Encoded message size too small given hash size in OAEP");
        log.logDataUint32("EncodedLen", k);
        log.logDataUint32("HashLen", hLen);
        return false;
    }
    // With k = 256 and SHA-256, the message can be up to 190 bytes.
    if (length > k - 2 * hLen - 2) {
        log.logError("Message length too large for OAEP");
        log.logDataUint32("EncodedLen", k);
        log.logDataUint32("HashLen", hLen);
        log.logDataUint32("MessageLen", length);
        return false;
    }
    // EM = 00 || seed || DB, with DB = lHash || zeros || 01 || M. The zero-filled em already
    // supplies the leading 00 and the zero padding.
    const uint32_t dbLength = k - hLen - 1;
    SecureBlock em(k);
    if (em.get() == nullptr) return fail("Memory error", log);
    uint8_t* seed = em.get() + 1;
    uint8_t* db = seed + hLen;
    uint8_t lHash[kMaxDigestLength];
    hashBytes(label ? label : "", label ? labelLength : 0, hashId, lHash);
    memcpy(db, lHash, hLen);
    // The 01 sits just before the message. With dbLength 223 and a 190-byte message it lands at
    // db[32], right after lHash.
    db[dbLength - length - 1] = 0x01;
    if (length) memcpy(db + dbLength - length, message, length);
    if (!TarnvikRand::randomBytes(static_cast<int32_t>(hLen), seed)) return fail("Failed to generate OAEP seed", log);

    DataBuffer mask;
    mask.setSecure(true);
    // Masks DB with MGF1 of the seed, then masks the seed with MGF1 of the masked DB. The second
    // mask depends on the first result, so the order is fixed. Pkcs1_mgf1 clears mask on each
    // call.
    if (!Pkcs1_mgf1(100, hashId, seed, hLen, dbLength, mask, log)) return false;
    xorInto(db, mask.getData(), dbLength);
    if (!Pkcs1_mgf1(101, hashId, db, dbLength, hLen, mask, log)) return false;
    xorInto(seed, mask.getData(), hLen);
    if (!out.append(em.get(), k) || out.getSize() != k) {
        log.logError("OAEP encoding output size error");
        log.logDataUint32("OutputSize", out.getSize());
        log.logDataUint32("ExpectedSize", k);
        out.clear();
        return false;
    }
    return true;
}

bool Pkcs1_oaep_decode(const void* block, uint32_t length, const void* label, uint32_t labelLength,
                       uint32_t modulusBits, int hashId, DataBuffer& out, LogBase& log) {
    const uint32_t k = blockLength(modulusBits);
    const uint32_t hLen = hashLengthFromId(hashId);
    // The block must be exactly k bytes, leading zero included. It is copied into em so that
    // unmasking can work in place.
    if (block == nullptr || k < 2 || 2 * hLen >= k - 2 || length != k) {
        log.logError("Invalid OAEP hash / message size");
        log.logDataUint32("MessageLen", length);
        log.logDataUint32("HashLen", hLen);
        log.logDataUint32("ModulusLen", k);
        return false;
    }
    const uint32_t dbLength = k - hLen - 1;
    SecureBlock em(k);
    DataBuffer mask;
    mask.setSecure(true);
    if (em.get() == nullptr) return fail("Memory error", log);
    memcpy(em.get(), block, k);
    uint8_t* seed = em.get() + 1;
    uint8_t* db = seed + hLen;
    // Undoes the encoding in reverse order: first the seed, unmasked from the masked DB, then DB,
    // unmasked from the recovered seed.
    if (!Pkcs1_mgf1(104, hashId, db, dbLength, hLen, mask, log)) return false;
    xorInto(seed, mask.getData(), hLen);
    if (!Pkcs1_mgf1(105, hashId, seed, hLen, dbLength, mask, log)) return false;
    xorInto(db, mask.getData(), dbLength);

    // All three checks run over the whole block before any of them is reported.
    uint8_t lHash[kMaxDigestLength];
    hashBytes(label ? label : "", label ? labelLength : 0, hashId, lHash);
    const uint32_t leadingZero = ctIsZero(em.get()[0]);
    const uint32_t hashMatches = ctBytesEqual(db, lHash, hLen);
    uint32_t found = 0, oneAt = 0, stray = 0;
    // Scans past lHash for the first 01. Any other non-zero byte before it sets stray. For
    // example, 00 00 01 gives oneAt = hLen + 2, while 00 02 01 sets stray.
    for (uint32_t i = hLen; i < dbLength; ++i) {
        const uint32_t isOne = ctEquals(db[i], 1);
        const uint32_t isZero = ctIsZero(db[i]);
        oneAt = ctSelect(isOne & ~found, i, oneAt);
        stray |= ~found & ~isOne & ~isZero;
        found |= isOne;
    }
    const uint32_t separated = found & ~stray;
    if (!(leadingZero & hashMatches & separated)) {
        if (!leadingZero) return fail("No leading zero byte for OAEP decoding.", log);
        if (!hashMatches) return fail("OAEP padding hash mismatch", log);
        return fail("0x01 byte not found in OAEP padding", log);
    }
    // The message runs from after the 01 to the end of DB and is appended to out. A 01 in the last
    // byte of DB gives an empty message.
    const uint32_t start = oneAt + 1;
    if (start < dbLength && !out.append(db + start, dbLength - start)) return fail("Memory error", log);
    return true;
}

bool Pkcs1_pss_verify(const void* messageHash, uint32_t hashLength, const void* block, uint32_t blockLength,
                      int hashId, uint32_t modulusBits, bool& valid, LogBase& log) {
    valid = false;
    if (messageHash == nullptr) return fail("mHash is null", log);
    if (hashLength == 0) return fail("hLen is zero", log);
    if (block == nullptr) return fail("EM is null", log);
    if (blockLength == 0) return fail("emLen is zero", log);
    const uint32_t hLen = hashLengthFromId(hashId);
    if (hashLength != hLen) {
        log.logError("Incorrect hash algorithm for PSS verify.");
        log.logDataLong("hashAlg", hashId);
        log.logDataUint32("hashLen", hashLength);
        return false;
    }
    const uint32_t emLen = blockLength;
    // emLen must hold H and the 0xBC trailer, plus at least one byte of masked DB.
    if (emLen < hLen + 2) {
        log.logError("Inconsistent PSS verify params.");
        log.logDataUint32("emLen", emLen);
        log.logDataUint32("hLen", hLen);
        return false;
    }
    const auto* em = static_cast<const uint8_t*>(block);
    if (em[emLen - 1] != 0xBC) {
        log.logInfo("Reversing signature bytes...");
        if (em[0] != 0xBC) log.logError("Invalid PSS encoded message content (1)");
        return false;
    }
    // EM = maskedDB || H || 0xBC, so maskedDB takes emLen - hLen - 1 bytes.
    const uint32_t maskedLen = emLen - hLen - 1;
    const uint8_t* H = em + maskedLen;
    // Bits above the modulus' top bit must be zero.
    const uint64_t spare = 8ull * emLen - (modulusBits ? modulusBits - 1 : 0);
    const uint8_t topMask = spare >= 8 ? 0 : static_cast<uint8_t>(0xFF >> spare);
    if (em[0] & ~topMask) return fail("Invalid PSS encoded message content (2)", log);

    DataBuffer db;
    // DB = maskedDB xor MGF1(H). The mask is written straight into db and EM is XOR-ed over it;
    // then the spare top bits are cleared.
    if (!Pkcs1_mgf1(107, hashId, H, hLen, maskedLen, db, log)) return false;
    uint8_t* d = db.getData();
    xorInto(d, em, maskedLen);
    d[0] &= topMask;
    // PS is a run of zero bytes ending at 01, and the salt is everything after it, so the salt
    // length is recovered rather than given.
    uint32_t i = 0;
    while (i < maskedLen && d[i] == 0) ++i;
    if (i == maskedLen) return fail("Invalid PSS encoded message content (3)", log);
    if (d[i] != 0x01) {
        log.logError("Invalid PSS encoded message content (4)");
        log.logDataHexDump("DB", d, maskedLen);
        return false;
    }
    const uint32_t saltLength = maskedLen - i - 1;
    log.logDataUint32("autoRecoveredSaltLen", saltLength);
    // Computes H' = hash(eight zero bytes || mHash || salt). A match sets valid; a mismatch still
    // returns true, with valid left false.
    DigestById digest(hashId);
    static const uint8_t kZeros[8] = {};
    digest.update(kZeros, 8);
    digest.update(messageHash, hashLength);
    digest.update(d + i + 1, saltLength);
    uint8_t hPrime[kMaxDigestLength];
    digest.finish(hPrime);
    if (memcmp(hPrime, H, hLen) == 0) {
        log.logInfo("Success: PSS encoding is OK and hashes match.");
        valid = true;
    } else {
        log.logError("PSS encoding is OK, but hashes do not match");
        log.logDataHexDump("Hprime", hPrime, hLen);
        log.logDataHexDump("H", H, hLen);
    }
    return true;
}
