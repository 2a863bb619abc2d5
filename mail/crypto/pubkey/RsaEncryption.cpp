/*
 * Pads a message and runs the RSA key operation to encrypt, or runs it and strips the padding to
 * decrypt, appending to out. rsaEncrypt pads with OAEP or v1.5 type 2 and accepts only a result of
 * N's byte length. rsaDecrypt restores dropped leading zeros of the ciphertext, re-pads the raw
 * result to k bytes and decodes it. The DER helpers build a key from encoded bytes and call these
 * two with fixed choices.
 */
#include "crypto/pubkey/RsaEncryption.h"

#include "crypto/pubkey/Pkcs1.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/Psdk.h"
#include "pki/asn1/KeyDer.h"

namespace {

// Logs reason and returns false, so a failure can end an expression such as a || fail(...).
bool fail(const char* reason, LogBase& log) {
    log.logError(reason);
    return false;
}

// N's length in bytes without leading zeros, which can differ from k when the key carries a
// modulus-size override.
uint32_t modulusBytes(const rsa_key& key) { return static_cast<uint32_t>(mp_ubin_size(&key.N)); }

}  // namespace

bool rsaEncrypt(const void* message, uint32_t length, const void* label, uint32_t labelLength, int hashId,
                int padding, rsa_key& key, int keyChoice, DataBuffer& out, LogBase& log) {
    const uint32_t bits = static_cast<uint32_t>(key.getModulusBits());
    if (log.verboseLogging) {
        log.logDataUint32("modulus_bitlen", bits);
        log.logDataLong("littleEndian", 1);
        log.logData("padding", padding == 2 ? "OAEP" : "PKCS 1.5");
    }
    DataBuffer block;
    block.setSecure(true);
    // Any padding other than 2 takes the v1.5 path with block type 2; only the OAEP path turns a
    // null message into an empty string.
    const bool padded = padding == 2
                            ? Pkcs1_oaep_encode(message ? message : "", length, label, labelLength, bits, hashId, block, log)
                            : Pkcs1_5_encode(message, length, 2, bits, block, log);
    if (!padded) return false;
    DataBuffer result;
    // With zeroExtend, a result shorter than an n-byte block gets its leading zeros back: a
    // 255-byte number from a 256-byte block becomes 256 bytes.
    if (!rsaExptMod(block.getData(), block.getSize(), keyChoice, key, true, result, log)) return false;
    const uint32_t n = modulusBytes(key);
    if (result.getSize() != n) {
        log.logError("Output of RSA encryption not equal to modulus size.");
        log.logDataUint32("modulus_bytelen", n);
        log.logDataUint32("InLength", block.getSize());
        log.logDataUint32("OutputLength", result.getSize());
        return false;
    }
    // Out is touched only here, after every check has passed.
    return out.appendBuffer(result) || fail("Memory error", log);
}

bool rsaDecrypt(const void* input, uint32_t length, const void* label, uint32_t labelLength, int hashId,
                int padding, rsa_key& key, int keyChoice, DataBuffer& out, LogBase& log) {
    if (input == nullptr || length == 0) {
        if (log.verboseLogging) log.logInfo("Nothing to RSA decrypt.");
        return true;
    }
    if (padding != 1 && padding != 2) {
        log.logError("Invalid padding selection.");
        log.logDataLong("padding", padding);
        return false;
    }
    const uint32_t bits = static_cast<uint32_t>(key.getModulusBits());
    if (log.verboseLogging) {
        log.logDataUint32("modulus_bitlen", bits);
        log.logDataLong("littleEndian", 1);
    }
    const uint32_t n = modulusBytes(key);
    DataBuffer cipher;
    // A ciphertext one or two bytes short of n has lost leading zeros: with n = 256, 254 input
    // bytes get two zero bytes in front. Any other length is caught by the size check below.
    if (length + 2 == n || length + 1 == n) cipher.appendCharN(0, n - length);
    if (!cipher.append(input, length)) return fail("Memory error", log);
    if (cipher.getSize() != n) {
        log.logError("Input length not equal to modulus length");
        log.logDataUint32("ModulusLen", n);
        log.logDataUint32("InputLen", cipher.getSize());
        return false;
    }
    if (log.verboseLogging) log.logDataHexDump("encryptedData", cipher.getData(), cipher.getSize());

    // The block is the private key's raw result for a ciphertext anyone may choose: it is
    // never logged, and it is padded to k bytes so its leading zeros stay where they are.
    const uint32_t k = (bits + 7) / 8;
    DataBuffer result, block;
    result.setSecure(true);
    block.setSecure(true);
    const uint32_t startTick = Psdk::getTickCount();
    // Zero extension is off, so the result may come back shorter than k.
    if (!rsaExptMod(cipher.getData(), n, keyChoice, key, false, result, log)) return false;
    if (log.verboseLogging) log.logElapsedMs("exptmod", startTick);
    // With k = 256 and a 253-byte result, three zero bytes go first.
    if (result.getSize() < k && !block.appendCharN(0, k - result.getSize())) return fail("Memory error", log);
    if (!block.appendBuffer(result)) return fail("Memory error", log);
    if (log.verboseLogging) log.logDataUint32("exptmod_decoded_size", block.getSize());

    if (padding == 2) {
        if (log.verboseLogging) log.logData("padding", "OAEP");
        // The OAEP decoder needs exactly k bytes, which the step above supplies.
        if (!Pkcs1_oaep_decode(block.getData(), block.getSize(), label, labelLength, bits, hashId, out, log))
            return fail("OAEP decoding failed.", log);
        return true;
    }
    if (log.verboseLogging) log.logData("padding", "PKCS 1.5");
    // Decoders append, so the size before the call lets the log report only the bytes this call
    // added.
    const uint32_t before = out.getSize();
    bool valid = false;
    if (!Pkcs1_5_decode(block.getData(), block.getSize(), 2, bits, out, valid, log)) {
        log.logDataUint32("blockSize", block.getSize());
        log.logDataUint32("modulusLen", n);
        return false;
    }
    if (log.verboseLogging) log.logDataUint32("sizeAfterPkcs15_decode", out.getSize() - before);
    return true;
}

bool rsaEncryptWithPubKeyDer(DataBuffer& publicKeyDer, const DataBuffer& message, DataBuffer& out, LogBase& log) {
    rsa_key key;
    bool notPkcs1 = false;
    if (!key.ready()) return fail("Memory error", log);
    if (!RsaPubKeyDerToKey(publicKeyDer, key, notPkcs1, log)) {
        if (notPkcs1) log.logInfo("This was a DSA key.");
        return false;
    }
    // Padding 1 (v1.5) with the public key (choice 0) and no label; the v1.5 path does not pass
    // the hash id on.
    return rsaEncrypt(message.getData(), message.getSize(), nullptr, 0, 1, 1, key, 0, out, log);
}

bool rsaDecryptWithPrivKeyDer(DataBuffer& privateKeyDer, bool oaep, const DataBuffer& input, DataBuffer& out,
                              LogBase& log) {
    rsa_key key;
    if (!key.ready()) return fail("Memory error", log);
    if (!RsaDerToKey(privateKeyDer, key, log)) return false;
    // Private key (choice 1), no label, hash id 1, which the header gives as SHA-1 for OAEP.
    return rsaDecrypt(input.getData(), input.getSize(), nullptr, 0, 1, oaep ? 2 : 1, key, 1, out, log);
}
