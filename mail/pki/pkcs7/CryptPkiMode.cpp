/*
 * Connects a crypt object's settings to PKCS#7 envelopes. chooseContentEncryptionAlg turns an
 * algorithm id and key length into an AlgorithmIdentifier with a fresh IV, and
 * setByAlgorithmIdentifier goes the other way for a received message. encryptPki and decryptPkcs7
 * envelope or open a whole buffer and return a new DataBuffer the caller owns on success. A GOST
 * provider sends encryption to msEncrypt, and a key its store will not export sends decryption to
 * msDecrypt1.
 */
#include "pki/pkcs7/CryptPkiMode.h"

#include <memory>

#include "crypto/TarnvikRand.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/MemoryDataSource.h"
#include "pki/crypt/ClsCrypt2.h"
#include "pki/crypt/CryptoAlgNames.h"
#include "pki/pkcs7/AlgorithmIdentifier.h"
#include "pki/pkcs7/CryptoApiMessages.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/pkcs7/Pkcs7Envelope.h"
#include "pki/x509/Certificate.h"

bool chooseContentEncryptionAlg(int32_t algorithmId, int32_t keyBits, AlgorithmIdentifier& out, LogBase& log) {
    using namespace crypt_alg;
    // Cleared first so nothing from an earlier identifier, such as an old IV or salt, carries into
    // the new one.
    out.clear();
    // Eight bytes is the CBC block size of DES and RC2; AES changes it to 16, and RC4, a stream
    // cipher, to 0.
    int32_t ivBytes = 8;
    switch (algorithmId) {
    case kAes:
        // keyBits 100 becomes AES-128, 160 becomes AES-192, and 300 or more becomes AES-256; the
        // length recorded is the tier, not the request.
        out.oid.setString(keyBits <= 128   ? pkcs7_oid::kAes128Cbc
                          : keyBits <= 192 ? pkcs7_oid::kAes192Cbc
                                           : pkcs7_oid::kAes256Cbc);
        out.keyLengthInBits = keyBits <= 128 ? 128 : keyBits <= 192 ? 192 : 256;
        ivBytes = 16;
        break;
    case kDes:
        // The length recorded is the length used: single DES takes an 8-byte key, and
        // anything longer goes out as three-key DES.
        out.oid.setString(keyBits > 40 ? pkcs7_oid::kDesEde3Cbc : pkcs7_oid::kDesCbc);
        out.keyLengthInBits = keyBits > 40 ? 192 : 64;
        break;
    case kRc2:
        out.oid.setString(pkcs7_oid::kRc2Cbc);
        out.keyLengthInBits = keyBits;
        break;
    case kArc4:
        out.oid.setString(pkcs7_oid::kRc4);
        out.keyLengthInBits = keyBits;
        ivBytes = 0;
        break;
    default:
        log.logError("Unsupported encryption algorithm for PKCS7.");
        log.logDataLong("encryptionAlgId", algorithmId);
        return false;
    }
    // Only RC2 and RC4 can fail here, since the AES and DES branches set fixed lengths; e.g. RC2
    // with 0 or 44 bits is rejected.
    if (out.keyLengthInBits <= 0 || out.keyLengthInBits % 8) {
        log.logError("Unsupported key length for PKCS7.");
        log.logDataLong("keyLength", keyBits);
        return false;
    }
    // Generating the IV is the last step, so the result is whether its random bytes could be
    // produced.
    return TarnvikRand::randomBytes(ivBytes, out.iv);
}

bool setByAlgorithmIdentifier(ClsCrypt2& crypt, const AlgorithmIdentifier& alg, LogBase& log) {
    LogContextExitor ctx(log, "setByAlgorithmIdentifier", log.verboseLogging);
    using namespace crypt_alg;
    struct Known {
        const char* oid;
        const char* name;
        int32_t algorithmId;
        int32_t keyBits;   // 0: the identifier's own
    };
    constexpr Known kKnown[] = {
        {pkcs7_oid::kAes128Cbc, "AES128_CBC", kAes, 128}, {pkcs7_oid::kAes192Cbc, "AES192_CBC", kAes, 192},
        {pkcs7_oid::kAes256Cbc, "AES256_CBC", kAes, 256}, {pkcs7_oid::kDesCbc, "DES", kDes, 64},
        {pkcs7_oid::kDesEde3Cbc, "DES3_CBC", kDes, 192},  {pkcs7_oid::kRc2Cbc, "RC2_CBC", kRc2, 0},
        {pkcs7_oid::kRc4, "ARC4", kArc4, 0},
    };
    if (log.verboseLogging) log.logDataSb("algId_oid", alg.oid);
    for (const Known& k : kKnown) {
        if (!alg.oid.equals(k.oid)) continue;
        if (log.verboseLogging) {
            log.logInfo(k.name);
            if (k.keyBits == 0) log.logDataLong("keyLength", alg.keyLengthInBits);
        }
        crypt.setAlgorithmId(k.algorithmId);
        // Fixed entries use the table's length, so an AES-256 OID always gives 256 bits; RC2 and
        // RC4 take alg.keyLengthInBits, which loading fills from the RC2 parameter version.
        crypt.put_KeyLength(k.keyBits ? k.keyBits : alg.keyLengthInBits);
        // For RC2 the same value also becomes the effective key length.
        if (k.algorithmId == kRc2) crypt.setRc2EffectiveKeyLength(alg.keyLengthInBits);
        if (k.algorithmId != kArc4) crypt.setIvBytes(alg.iv.getData(), alg.iv.getSize());
        crypt.setCipherModeId(0);
        return true;
    }
    log.logError("Unrecognized OID for symmetric encryption algorithm.");
    log.logDataSb("oid", alg.oid);
    return false;
}

DataBuffer* encryptPki(ClsCrypt2& crypt, const DataBuffer& input, SystemCerts* systemCerts, LogBase& log) {
    // At least one recipient certificate is needed; this is checked before the provider choice, so
    // both paths fail alike.
    if (crypt.encryptCerts().getSize() == 0) {
        log.logError("No encryption certificates were specified.");
        return nullptr;
    }
    if (crypt.cryptSettings().isGostProvider()) {
        log.logInfo("Must use MS Crypto API for encryption...");
        std::unique_ptr<DataBuffer> out(DataBuffer::createNewObject());
        if (!out || !msEncrypt(crypt.cryptSettings(), input.getData(), input.getSize(), *out, crypt.encryptCerts(), log))
            return nullptr;
        return out.release();
    }
    MemoryDataSource source;
    source.setSource(input.getData(), input.getSize());
    std::unique_ptr<DataBuffer> out(DataBuffer::createNewObject());
    // The content algorithm and key length come from the crypt object. On failure, unique_ptr
    // frees out.
    if (!out || !createPkcs7Enveloped(source, false, crypt.getPkcs7ContentAlgorithm(), crypt.get_KeyLength(),
                                      crypt.encryptCerts(), systemCerts, *out, log))
        return nullptr;
    return out.release();
}

DataBuffer* decryptPkcs7(ClsCrypt2& crypt, const DataBuffer& input, SystemCerts* systemCerts,
                         const DataBuffer* decryptKeyDer, LogBase& log) {
    LogContextExitor ctx(log, "decryptPkcs7");
    log.logData("algorithm", "pki");
    Certificate* decryptCert = crypt.getDecryptCert();
    DataBuffer keyDer;
    keyDer.setSecure(true);
    XString serial, issuerCN;
    if (decryptCert) {
        log.logInfo("Using specific decrypt certificate.");
        decryptCert->getSerialNumber(serial, log);
        decryptCert->getIssuerPart("CN", issuerCN, log);
        log.logDataX("certSerialNumber", serial);
        log.logDataX("certIssuerCN", issuerCN);
        bool notExportable = false;
        if (decryptKeyDer) {
            log.logInfo("Using pre-specified private key.");
            keyDer.appendBuffer(*decryptKeyDer);
        } else {
            log.logInfo("Getting pre-installed private key.");
            certGetPrivateKeyAsDER(*decryptCert, keyDer, notExportable, log);
        }
        // An empty key, whether it was passed empty or is not installed, stops the call before the
        // message is parsed.
        if (keyDer.getSize() == 0) {
            log.logError("Certificate does not have a private key installed.");
            return nullptr;
        }
    }
    std::unique_ptr<DataBuffer> out(DataBuffer::createNewObject());
    Pkcs7 pkcs7;
    bool gost = false;
    // Default type 3 makes a bare content with no ContentInfo load as envelopedData.
    if (!out || !pkcs7.loadPkcs7Der(input, nullptr, 3, gost, systemCerts, log)) {
        log.logError("Not PKCS7 DER");
        return nullptr;
    }
    bool ok;
    if (decryptCert) {
        log.logInfo("Using pre-specified certificate for PKCS7 unenvelope.");
        // The serial and issuer CN read from the chosen certificate go to unEnvelope2 together
        // with its private key.
        ok = pkcs7.unEnvelope2(serial.getUtf8(), issuerCN.getUtf8(), keyDer, *out, log);
        if (ok) crypt.setLastDecryptCert(decryptCert);
    } else {
        log.logInfo("Will search for matching PFX and pre-installed certificates for PKCS7 unenvelope.");
        DataBuffer certDer;
        bool notExportable = false, wasSigned = false;
        ok = unEnvelope3(pkcs7, false, systemCerts, *out, certDer, notExportable, wasSigned, log);
        // When a matching key exists but its store will not export it, the CryptoAPI path is tried
        // on the original DER; on this platform that fails, so ok stays false.
        if (!ok && notExportable) {
            log.logInfo("Decrypting using CryptoAPI to avoid private key export");
            ok = msDecrypt1(input, *out, nullptr, log);
        }
        // An empty certDer skips this step. A certificate that cannot be built is logged, but the
        // decrypted output is still returned.
        if (ok && certDer.getSize()) {
            if (Certificate* used = certCreateFromDer(certDer.getData(), certDer.getSize(), nullptr, log))
                crypt.setLastDecryptCert(used);
            else
                log.logError("Failed to create last decrypt cert from DER.");
        }
    }
    if (!ok) {
        log.logError("Failed to unenvelope PKCS7 message");
        return nullptr;
    }
    return out.release();
}
