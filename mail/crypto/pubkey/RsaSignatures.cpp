/*
 * Checks RSA signatures over a hash with PKCS#1 v1.5 or PSS, and makes and opens raw v1.5 type-1
 * signatures for SSL and SSH. Each verifier first requires the signature to be k bytes long (SSH
 * also takes shorter), runs the public operation, then matches the recovered block against the
 * hash. When the operation fails, or for verifyHash the block is malformed, the signature's bytes
 * are tried reversed, at most once. False means an error or a malformed block; true with valid
 * false means a well-formed block whose hash differs.
 */
#include "crypto/pubkey/RsaSignatures.h"

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/ConstantTime.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/Pkcs1.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "foundation/DataBuffer.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"

namespace {

bool fail(const char* reason, LogBase& log) {
    log.logError(reason);
    return false;
}

// k = ceil(bits / 8): 2048 bits give 256, 2047 give 256 too, 2049 give 257.
uint32_t paddingLength(const rsa_key& key) { return (static_cast<uint32_t>(key.getModulusBits()) + 7) / 8; }

// A signature is a number written in exactly the modulus' bytes: a longer one with
// leading zeros, or a shorter one, is some other encoding of it and is refused before
// any arithmetic.
bool hasModulusLength(uint32_t signatureLength, const rsa_key& key, LogBase& log) {
    if (signatureLength == paddingLength(key)) return true;
    log.logError("Signature length not equal to modulus length");
    log.logDataUint32("signatureLength", signatureLength);
    log.logDataUint32("modulusLength", paddingLength(key));
    return false;
}

bool exptModReversed(const void* signature, uint32_t length, rsa_key& key, int keyChoice, DataBuffer& out,
                     LogBase& log) {
    DataBuffer flipped;
    if (!flipped.append(signature, length)) return false;
    flipped.reverseBytes();
    out.clear();
    return rsaExptMod(flipped.getData(), flipped.getSize(), keyChoice, key, false, out, log);
}

// The block is matched against k bytes; callers treat any answer other than Malformed or
// HashDiffers as a match.
SignatureBlockMatch match(const DataBuffer& recovered, const rsa_key& key, int hashId, const void* hash,
                          uint32_t hashLength) {
    return matchSignatureBlock(recovered.getData(), recovered.getSize(), paddingLength(key), hashId, hash, hashLength);
}

// The PSS block has ceil((bits - 1) / 8) bytes; a number's bytes may lack its leading zeros.
void padToEncodedLength(const rsa_key& key, DataBuffer& block) {
    // (bits + 6) / 8 is ceil((bits - 1) / 8): 2048 bits give 256, and 2049 bits also give 256
    // where k would be 257.
    const uint32_t emLen = (static_cast<uint32_t>(key.getModulusBits()) + 6) / 8;
    if (block.getSize() >= emLen) return;
    DataBuffer padded;
    if (padded.appendCharN(0, emLen - block.getSize()) && padded.appendBuffer(block)) block.takeBuffer(padded);
}

bool verifyPkcs1v15(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength,
                    int hashId, bool reversed, DataBuffer& recovered, bool& valid, rsa_key& key, int keyChoice,
                    LogBase& log) {
    // Encoding a DigestInfo for hashId refuses a hash id with no v1.5 encoding before any matching
    // is done.
    DataBuffer probe;
    if (!appendDigestInfo(hashId, true, hash, hashLength, probe))
        return fail("Unsupported hash algorithm for PKCS v1.5 signature", log);
    SignatureBlockMatch outcome = match(recovered, key, hashId, hash, hashLength);
    if (outcome == SignatureBlockMatch::Malformed) {
        // Once the reversed bytes have been used, no second retry is made.
        if (reversed) return fail("PKCS v1.5 decode failed", log);
        log.logError("Retry with reversed bytes to handle CryptoAPI produced signatures. (1)");
        if (!exptModReversed(signature, signatureLength, key, keyChoice, recovered, log))
            return fail("Modular exponentiation failed after reversing bytes.", log);
        outcome = match(recovered, key, hashId, hash, hashLength);
        if (outcome == SignatureBlockMatch::Malformed) return fail("PKCS v1.5 decoding failed after reversing bytes.", log);
    }
    // A different hash is not an error: the answer is true with valid still false. The hash logged
    // is the caller's, not the recovered block.
    if (outcome == SignatureBlockMatch::HashDiffers) {
        log.logDataHexDump("hash", hash, hashLength);
        log.logError("Hashes do not match!");
        return true;
    }
    valid = true;
    return true;
}

bool verifyPss(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength, int hashId,
               bool reversed, DataBuffer& recovered, bool& valid, rsa_key& key, int keyChoice, LogBase& log) {
    const uint32_t bits = static_cast<uint32_t>(key.getModulusBits());
    padToEncodedLength(key, recovered);
    // 0xBC is the PSS trailer byte. A true answer from the decoder ends here whether or not the
    // hash matched, with valid already set by it.
    if (recovered.lastByte() == 0xBC &&
        Pkcs1_pss_verify(hash, hashLength, recovered.getData(), recovered.getSize(), hashId, bits, valid, log))
        return true;
    // Only a wrong trailer or a malformed block reaches this retry.
    if (reversed) return fail("PSS decode failed", log);
    log.logInfo("Reversing signature bytes...");
    if (!exptModReversed(signature, signatureLength, key, keyChoice, recovered, log)) return false;
    padToEncodedLength(key, recovered);
    if (recovered.lastByte() != 0xBC) {
        log.logError("Unexpected signature content (A)");
        log.logDataUint32("decodedSigLen", recovered.getSize());
        return false;
    }
    if (!Pkcs1_pss_verify(hash, hashLength, recovered.getData(), recovered.getSize(), hashId, bits, valid, log))
        return fail("PSS decode failed", log);
    return true;
}

}  // namespace

bool verifyHash(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength, int padding,
                int hashId, bool& valid, rsa_key& key, int keyChoice, LogBase& log) {
    LogContextExitor context(log, "verifyHash");
    // Cleared first, so every early return answers not valid.
    valid = false;
    log.logData("keyType", keyChoice == 1 ? "Private" : "Public");
    log.logDataUint32("hashInSize", hashLength);
    if (padding == kRsaPaddingPkcs1v15) {
        log.logData("padding", "PKCS v1.5");
    } else {
        log.logData("padding", "RSASSA-PSS");
        StringBuffer name;
        if (hashNameFromId(hashId, name)) log.logDataSb("hashAlg", name);
    }
    if (signature == nullptr || signatureLength == 0 || hash == nullptr || hashLength == 0)
        return fail("Null or zero-length input", log);
    if (padding != kRsaPaddingPkcs1v15 && padding != kRsaPaddingPss) return fail("Invalid padding selector", log);
    // Runs before any arithmetic, so neither the normal nor the reversed attempt sees a signature
    // of the wrong length.
    if (!hasModulusLength(signatureLength, key, log)) return false;
    DataBuffer recovered;
    bool reversed = false;
    // No zero extension: recovered holds the bare number, and reversed tells whether the first
    // attempt failed and the bytes were flipped. The v1.5 matcher is given k; the PSS path pads
    // the block itself.
    if (!rsaExptModWithReversal(signature, signatureLength, key, keyChoice, false, recovered, log, reversed))
        return false;
    if (padding == kRsaPaddingPkcs1v15)
        return verifyPkcs1v15(signature, signatureLength, hash, hashLength, hashId, reversed, recovered, valid, key,
                              keyChoice, log);
    return verifyPss(signature, signatureLength, hash, hashLength, hashId, reversed, recovered, valid, key, keyChoice,
                     log);
}

bool verifySslSig(const void* signature, uint32_t signatureLength, const void* expected, uint32_t expectedLength,
                  bool& valid, rsa_key& key, LogBase& log) {
    LogContextExitor context(log, "verifySslSig");
    valid = false;
    if (signature == nullptr || signatureLength == 0 || expected == nullptr || expectedLength == 0)
        return fail("Null or zero-length input", log);
    if (!hasModulusLength(signatureLength, key, log)) return false;
    DataBuffer recovered, decoded;
    bool reversed = false, decodedOk = false;
    if (!rsaExptModWithReversal(signature, signatureLength, key, 0, false, recovered, log, reversed)) return false;
    // Expects block type 1 (0xFF padding); the payload is appended to decoded.
    if (!Pkcs1_5_decode(recovered.getData(), recovered.getSize(), 1, static_cast<uint32_t>(key.getModulusBits()),
                        decoded, decodedOk, log))
        return fail("PKCS v1.5 decoding failed", log);
    // A payload of the wrong length is an error (false), while same-length different bytes below
    // give true with valid false.
    if (decoded.getSize() != expectedLength) {
        log.logError("Decoded length is incorrect.");
        log.logDataUint32("decodedLength", decoded.getSize());
        log.logDataUint32("originalLength", expectedLength);
        log.logDataHexDump("decodedData", decoded.getData(), decoded.getSize());
        log.logDataHexDump("origData", expected, expectedLength);
        return false;
    }
    // Compared over expectedLength bytes, which the check above made equal to the decoded size.
    if (!ctBytesEqual(decoded.getData(), static_cast<const uint8_t*>(expected), expectedLength)) {
        log.logDataHexDump("originalData", expected, expectedLength);
        log.logDataHexDump("decoded", decoded.getData(), decoded.getSize());
        log.logError("Decoded result does not match!");
        return true;
    }
    valid = true;
    return true;
}

bool signSslSig(const void* data, uint32_t length, rsa_key& key, DataBuffer& out, LogBase& log) {
    // Cleared before anything else, so out holds only this call's signature bytes.
    out.clear();
    LogContextExitor outer(log, "signSslSig");
    LogContextExitor inner(log, "SignSslSig");
    if (data == nullptr || length == 0) return fail("Null or zero-length input", log);
    DataBuffer block;
    // Type 1 pads the data with 0xFF bytes to k; the data is signed as given, with no DigestInfo
    // added here.
    if (!Pkcs1_5_encode(data, length, 1, static_cast<uint32_t>(key.getModulusBits()), block, log)) return false;
    // Private key (choice 1); zero extension gives the signature N's byte length when the block
    // has that length, so a small result keeps its leading zeros.
    return rsaExptMod(block.getData(), block.getSize(), 1, key, true, out, log);
}

bool unsignSslSig(const void* signature, uint32_t signatureLength, rsa_key& key, DataBuffer& out, LogBase& log) {
    LogContextExitor context(log, "unsignSslSig");
    out.clear();
    // Out is cleared first and the decoder appends only on success, so a failure leaves out empty.
    if (signature == nullptr || signatureLength == 0) return fail("Null or zero-length input", log);
    if (!hasModulusLength(signatureLength, key, log)) return false;
    DataBuffer recovered;
    // Public operation (choice 0); zero extension applies when the signature length equals N's
    // byte count.
    if (!rsaExptMod(signature, signatureLength, 0, key, true, recovered, log)) return fail("exptmod failed.", log);
    bool valid = false;
    if (!Pkcs1_5_decode(recovered.getData(), recovered.getSize(), 1, static_cast<uint32_t>(key.getModulusBits()), out,
                        valid, log)) {
        log.logError("Failed to PKCS 1.5 decode.");
        log.logDataHexDump("exptmod_out", recovered.getData(), recovered.getSize());
        return false;
    }
    return true;
}

bool RSA_verify_SSH(const void* signature, uint32_t signatureLength, const void* hash, uint32_t hashLength,
                    bool& valid, rsa_key& key, LogBase& log) {
    LogContextExitor context(log, "RSA_verify_SSH");
    valid = false;
    if (signature == nullptr || signatureLength == 0 || hash == nullptr || hashLength == 0)
        return fail("Null or zero-length input", log);
    // Some SSH peers drop a signature's leading zero bytes and SSH servers take that; a
    // signature longer than the modulus is never one.
    if (signatureLength > paddingLength(key)) return hasModulusLength(signatureLength, key, log);
    DataBuffer recovered;
    // A short signature is taken as the number it spells, and without zero extension the matcher
    // gets the bare number.
    if (!rsaExptMod(signature, signatureLength, 0, key, false, recovered, log)) return fail("exptMod failed.", log);
    // The hash id follows the hash length: 32 bytes means SHA-256, 64 means SHA-512, and any other
    // length (20 or 48, say) means SHA-1.
    const int hashId = hashLength == 32 ? hash_id::kSha256 : hashLength == 64 ? hash_id::kSha512 : hash_id::kSha1;
    const SignatureBlockMatch outcome = match(recovered, key, hashId, hash, hashLength);
    if (outcome == SignatureBlockMatch::Malformed) return fail("PKCS v1.5 decoding failed.", log);
    if (outcome == SignatureBlockMatch::HashDiffers) {
        log.logError("Hashes do not match.");
        log.logDataUint32("hashLen", hashLength);
        return true;
    }
    valid = true;
    return true;
}
