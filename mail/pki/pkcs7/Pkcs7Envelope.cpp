/*
 * Builds and opens PKCS#7 EnvelopedData messages. createPkcs7Enveloped draws one random content
 * key, wraps it with RSA for each recipient certificate through buildOneRecipientInfo, encrypts
 * the whole source with it and encodes the ContentInfo as BER. Opening first picks a
 * RecipientInfo. unEnvelope3 does this through a private-key lookup in SystemCerts, and
 * unEnvelope2 through a serial and issuer CN match with a fallback. Both paths then meet in
 * decryptKeyAndContent, which unwraps the key and hands it to symmetricDecrypt. symmetricDecrypt
 * configures the cipher from the envelope's contentEncryptionAlgorithm.
 */
#include "pki/pkcs7/Pkcs7Envelope.h"

#include <memory>

#include "crypto/TarnvikRand.h"
#include "crypto/pubkey/RsaEncryption.h"
#include "foundation/DataSource.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "pki/asn1/Asn1.h"
#include "pki/crypt/ClsCrypt2.h"
#include "pki/crypt/CryptoAlgNames.h"
#include "pki/pkcs7/AsnBuild.h"
#include "pki/pkcs7/CryptPkiMode.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/pkcs7/Pkcs7Sign.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"

using namespace asn_build;

namespace {

// Reads the source in 64 KiB chunks until it reports end of stream or sets the end flag. A read or
// append failure returns false and leaves whatever was already appended in out.
bool readAll(DataSource& source, DataBuffer& out, LogBase& log) {
    uint8_t chunk[65536];
    while (!source.atEndOfStream()) {
        uint32_t n = 0;
        bool end = false;
        if (!source.readSourcePM(chunk, sizeof chunk, n, end, nullptr, log)) return false;
        if (n && !out.append(chunk, n)) return false;
        // The end flag from readSourcePM ends the loop even when atEndOfStream has not yet turned
        // true.
        if (end) break;
    }
    return true;
}

// The content encrypted with the key and the algorithm's recorded length and IV.
bool encryptEnvelopedContent(int32_t algorithmId, const AlgorithmIdentifier& alg, const DataBuffer& key,
                             const DataBuffer& content, DataBuffer& out, LogBase& log) {
    ClsCrypt2 crypt;
    crypt.setAlgorithmId(algorithmId);
    crypt.put_KeyLength(alg.keyLengthInBits);
    crypt.setRc2EffectiveKeyLength(alg.keyLengthInBits);
    crypt.setSecretKeyBytes(key.getData(), key.getSize());
    // An identifier with no IV leaves the crypt object's IV as it was.
    if (alg.iv.getSize()) crypt.setIvBytes(alg.iv.getData(), alg.iv.getSize());
    crypt.setCipherModeId(0);
    crypt.put_PaddingScheme(0);
    // encryptData2 returns a buffer the caller owns, or null on failure. takeBuffer moves its
    // bytes into out without copying them.
    std::unique_ptr<DataBuffer> encrypted(crypt.encryptData2(content, nullptr, log));
    if (!encrypted) return false;
    out.takeBuffer(*encrypted);
    return true;
}

// Only RSA PKCS#1 v1.5 and RSA-OAEP key transport are accepted; any other key-encryption OID is
// refused before any decryption.
bool isKeyTransport(const AlgorithmIdentifier& alg) {
    return alg.oid.equals(pkcs7_oid::kRsaEncryption) || alg.oid.equals(pkcs7_oid::kRsaOaep);
}

// This is the shared tail of both opening paths. suffix tags the log lines, and unsupported is the
// error logged for a non-RSA recipient. For example, suffix "(1)" produces the label
// "decryptedSymmetricKeyLen1", and any suffix whose second character is not '1' produces
// "...Len3".
bool decryptKeyAndContent(Pkcs7_EnvelopedData& envelope, RecipientInfo& recipient, DataBuffer& privateKeyDer,
                          DataBuffer& out, const char* unsupported, const char* suffix, LogBase& log) {
    recipient.keyEncryptionAlgorithm.logParams(log);
    if (!isKeyTransport(recipient.keyEncryptionAlgorithm)) {
        log.logError(unsupported);
        return false;
    }
    StringBuffer line("Decrypting symmetric key...");
    line.append(suffix);
    log.logInfo(line.getString());
    DataBuffer key;
    // The unwrapped content key sits only in this secure buffer, which is wiped when it goes out
    // of scope.
    key.setSecure(true);
    // The recipient's key-encryption OID decides the padding: OAEP for the OAEP OID, PKCS#1 v1.5
    // otherwise.
    const bool oaep = recipient.keyEncryptionAlgorithm.oid.equals(pkcs7_oid::kRsaOaep);
    if (!rsaDecryptWithPrivKeyDer(privateKeyDer, oaep, recipient.encryptedKey, key, log)) {
        log.logError("Failed to decrypt symmetric key.");
        return false;
    }
    line.setString("Decrypting data using symmetric key ");
    line.append(suffix);
    log.logInfo(line.getString());
    line.setString("decryptedSymmetricKeyLen");
    line.append(suffix[1] == '1' ? "1" : "3");
    log.logDataUint32(line.getString(), key.getSize());
    return symmetricDecrypt(envelope, key, out, log);
}

// Finds a recipient whose private key is held in systemCerts, then decrypts with it. certDer
// receives the matching certificate, and keyNotExportable is filled by the lookup.
bool unEnvelopeEncrypted(Pkcs7_EnvelopedData& envelope, SystemCerts& systemCerts, DataBuffer& out,
                         DataBuffer& certDer, bool& keyNotExportable, LogBase& log) {
    LogContextExitor ctx(log, "unEnvelope_encrypted");
    DataBuffer keyDer;
    keyDer.setSecure(true);
    RecipientInfo* recipient =
        findMatchingPrivateKeyFromSysCerts(envelope, systemCerts, keyDer, certDer, keyNotExportable, log);
    if (!recipient) {
        log.logError("No certificate with private key found.");
        return false;
    }
    return decryptKeyAndContent(envelope, *recipient, keyDer, out, "Unsupported public key algorithm (1)", "(1)", log);
}

}  // namespace

// Returns a new RecipientInfo node made of version 0, IssuerAndSerialNumber, rsaEncryption with
// NULL parameters, and the wrapped key as an OCTET STRING. It returns null on failure after
// freeing the partly built issuer node. The key is always wrapped with PKCS#1 v1.5, never OAEP.
Asn1* buildOneRecipientInfo(const DataBuffer& contentKey, Certificate& cert, LogBase& log) {
    LogContextExitor ctx(log, "buildOneRecipientInfo");
    Asn1* issuerSerial = buildIssuerAndSerialAsn(cert, log);
    if (!issuerSerial) {
        log.logError("Failed to create IssuerAndSerial ASN.1");
        return nullptr;
    }
    DataBuffer publicKey;
    if (!cert.getPublicKeyDer(publicKey, log)) {
        log.logError("Failed to get public key.");
        delete issuerSerial;
        return nullptr;
    }
    DataBuffer encryptedKey;
    if (!rsaEncryptWithPubKeyDer(publicKey, contentKey, encryptedKey, log)) {
        log.logError("Failed to RSA encrypt symmetric key.");
        delete issuerSerial;
        return nullptr;
    }
    return sequence({Asn1::newInteger(0), issuerSerial,
                     sequence({Asn1::newOid(pkcs7_oid::kRsaEncryption), Asn1::newNull()}),
                     Asn1::newOctetString(encryptedKey.getData(), encryptedKey.getSize())});
}

bool createPkcs7Enveloped(DataSource& content, bool closeSource, int32_t algorithmId, int32_t keyBits,
                          const ExtPtrArray& recipients, SystemCerts*, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "createPkcs7Enveloped");
    out.clear();
    AlgorithmIdentifier alg;
    // The chosen identifier supplies the key length in bits and the IV that are both encoded in
    // the message and used for encryption.
    if (!chooseContentEncryptionAlg(algorithmId, keyBits, alg, log)) {
        log.logError("Unsupported PKCS7 encryption algorithm");
        return false;
    }
    std::unique_ptr<Asn1> algAsn(alg.toAsn(log));
    if (!algAsn) {
        log.logError("Unsupported encryption algorithm OID");
        return false;
    }
    DataBuffer key;
    key.setSecure(true);
    // The key holds keyLengthInBits / 8 bytes; for example, 128 bits gives 16 random bytes. The
    // same key is wrapped for every recipient.
    if (!TarnvikRand::randomBytes(alg.keyLengthInBits / 8, key)) return false;

    std::unique_ptr<Asn1> recipientInfos(Asn1::newSet());
    // A null set makes ok false from the start. Once ok is false, each later info is deleted
    // instead of appended, but the loop still runs and logs every failure. Entries that are not
    // certificates are skipped. With no recipients at all, an empty SET is encoded and the call
    // still succeeds.
    bool ok = recipientInfos != nullptr;
    for (int32_t i = 0; i < recipients.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(recipients, i);
        if (!cert) continue;
        Asn1* info = buildOneRecipientInfo(key, *cert, log);
        if (!info || !ok || !recipientInfos->appendChild(info)) {
            delete info;
            log.logError("Failed to build RecipientInfo ASN.1");
            ok = false;
        }
    }
    if (!ok) {
        log.logError("Failed to build PKCS7 enveloped.");
        return false;
    }
    DataBuffer plain, encrypted;
    if (!readAll(content, plain, log) ||
        !encryptEnvelopedContent(algorithmId, alg, key, plain, encrypted, log)) {
        log.logError("Symmetric encryption of data failed.");
        return false;
    }
    // The plaintext is freed as soon as the ciphertext exists, so the whole message is not held
    // twice while the tree is built.
    plain.clearAndFree();
    log.logDataUint32("symmetricEncryptedDataSize", encrypted.getSize());
    // The source is closed only after reading and encryption succeed; earlier failures return with
    // it still open.
    if (closeSource) content.closeDataSource();
    // The ciphertext moves into the tree rather than being copied.
    DataBuffer* moved = DataBuffer::createNewObject();
    if (moved) moved->takeBuffer(encrypted);
    // The layout is ContentInfo { envelopedData OID, [0] EXPLICIT EnvelopedData { version 0,
    // RecipientInfos SET, EncryptedContentInfo { data OID, algorithm, [0] IMPLICIT ciphertext } }
    // }.
    std::unique_ptr<Asn1> message(sequence(
        {Asn1::newOid(pkcs7_oid::kEnvelopedData),
         explicitTag(0, sequence({Asn1::newInteger(0), recipientInfos.release(),
                                  sequence({Asn1::newOid(pkcs7_oid::kData), algAsn.release(),
                                            Asn1::newContextPrimitive(0, moved)})}))}));
    // out is cleared on an encoding failure so the caller never sees partial BER.
    if (!message || !message->encodeBer(out, log)) {
        out.clear();
        return false;
    }
    return true;
}

// Recipients are tried in order, and the first one whose key is found and non-empty is returned;
// the envelope still owns it. A subject key identifier is looked up directly. Otherwise the lookup
// uses the serial plus issuer CN: first without a leading "00", then as given. For example,
// "00A1B2" tries "A1B2" and then "00A1B2".
RecipientInfo* findMatchingPrivateKeyFromSysCerts(Pkcs7_EnvelopedData& envelope, SystemCerts& systemCerts,
                                                  DataBuffer& privateKeyDer, DataBuffer& certDer,
                                                  bool& keyNotExportable, LogBase& log) {
    LogContextExitor ctx(log, "findMatchingPrivateKeyFromSysCerts");
    privateKeyDer.setSecure(true);
    // Any earlier content of the caller's buffer is wiped before the search.
    privateKeyDer.secureClear();
    keyNotExportable = false;
    bool sawNotExportable = false;
    log.logDataLong("numRecipientInfos", envelope.recipientInfos.getSize());
    for (int32_t i = 0; i < envelope.recipientInfos.getSize(); ++i) {
        auto* recipient = static_cast<RecipientInfo*>(envelope.recipientInfos.elementAt(i));
        StringBuffer serial, issuerCN;
        recipient->getSerialNumber(serial);
        recipient->getIssuerCN(issuerCN);
        log.logDataSb("certSerialNumber", serial);
        log.logDataSb("certIssuerCN", issuerCN);
        log.logDataSb("subjectKeyIdentifier", recipient->subjectKeyIdentifier);
        bool notExportable = false;
        bool found = false;
        if (recipient->subjectKeyIdentifier.getSize()) {
            found = systemCerts.findPrivateKeyBySubjectKeyId(recipient->subjectKeyIdentifier.getString(),
                                                             privateKeyDer, &certDer, notExportable, log);
            sawNotExportable |= notExportable;
        } else {
            const char* shortSerial = serial.beginsWith("00") ? serial.getString() + 2 : nullptr;
            if (shortSerial)
                found = systemCerts.findPrivateKey(shortSerial, issuerCN.getString(), privateKeyDer, &certDer,
                                                   notExportable, log);
            sawNotExportable |= notExportable;
            if (!found)
                found = systemCerts.findPrivateKey(serial.getString(), issuerCN.getString(), privateKeyDer, &certDer,
                                                   notExportable, log);
            sawNotExportable |= notExportable;
        }
        // A lookup reporting success with an empty key does not count, and the search moves on to
        // the next recipient.
        if (found && privateKeyDer.getSize()) return recipient;
    }
    // Not-exportable hits from every recipient are reported only when nothing matched; on success
    // keyNotExportable stays false.
    keyNotExportable = sawNotExportable;
    return nullptr;
}

// Both serials lose one leading "00" and are compared case-insensitively, while the issuer CN must
// match exactly. For example, "00ab12" matches "AB12". A null issuerCN matches only an empty CN.
RecipientInfo* findMatchingRecipientInfo(Pkcs7_EnvelopedData& envelope, const char* serialHex, const char* issuerCN,
                                         LogBase& log) {
    LogContextExitor ctx(log, "findMatchingRecipientInfo");
    StringBuffer wanted(serialHex);
    if (wanted.beginsWith("00")) wanted.removeChunk(0, 2);
    log.logDataSb("NeedSerial", wanted);
    log.logData("NeedIssuerCN", issuerCN ? issuerCN : "");
    log.logDataLong("NumRecipientInfos", envelope.recipientInfos.getSize());
    for (int32_t i = 0; i < envelope.recipientInfos.getSize(); ++i) {
        auto* recipient = static_cast<RecipientInfo*>(envelope.recipientInfos.elementAt(i));
        StringBuffer serial, cn;
        recipient->getSerialNumber(serial);
        recipient->getIssuerCN(cn);
        if (serial.beginsWith("00")) serial.removeChunk(0, 2);
        if (serial.equalsIgnoreCaseSb(wanted) && cn.equals(issuerCN ? issuerCN : "")) {
            log.logInfo("Found matching RecipientInfo");
            return recipient;
        }
    }
    return nullptr;
}

bool unEnvelope2(Pkcs7_EnvelopedData& envelope, const char* serialHex, const char* issuerCN, DataBuffer& privateKeyDer,
                 DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "unEnvelope2");
    RecipientInfo* recipient = findMatchingRecipientInfo(envelope, serialHex, issuerCN, log);
    // With no match, the last recipient is used with the given key. A key that does not belong to
    // that recipient makes the RSA step fail.
    if (!recipient && envelope.recipientInfos.getSize()) {
        log.logInfo("Using the last RecipientInfo by default...");
        recipient = static_cast<RecipientInfo*>(envelope.recipientInfos.lastElement());
    }
    if (!recipient) {
        log.logError("No matching RecipientInfo found.");
        return false;
    }
    return decryptKeyAndContent(envelope, *recipient, privateKeyDer, out, "Unsupported public key algorithm (3)",
                                "(3)", log);
}

bool Pkcs7::unEnvelope2(const char* serialHex, const char* issuerCN, DataBuffer& privateKeyDer, DataBuffer& out,
                        LogBase& log) {
    // Only a message loaded as EnvelopedData has envelopedData set.
    if (!envelopedData) {
        log.logError("Cannot unenvelope (2) -- not a PKCS7 EnvelopedData object.");
        return false;
    }
    return ::unEnvelope2(*envelopedData, serialHex, issuerCN, privateKeyDer, out, log);
}

bool unEnvelope3(Pkcs7& pkcs7, bool verifyOnly, SystemCerts* systemCerts, DataBuffer& content, DataBuffer& certDer,
                 bool& keyNotExportable, bool& wasSigned, LogBase& log) {
    LogContextExitor ctx(log, "unEnvelope3");
    // Both flags are reset first, so they describe only this call.
    keyNotExportable = false;
    wasSigned = false;
    // EnvelopedData is checked before SignedData. With verifyOnly set, an envelope returns false
    // without any decryption, and a null systemCerts also returns false.
    if (pkcs7.envelopedData) {
        if (verifyOnly) {
            log.logInfo("Only doing signature verification...");
            return false;
        }
        return systemCerts &&
               unEnvelopeEncrypted(*pkcs7.envelopedData, *systemCerts, content, certDer, keyNotExportable, log);
    }
    if (pkcs7.signedData) {
        wasSigned = true;
        // The signature is verified against the opaque content; systemCerts may be null here.
        return pkcs7.verifyOpaqueSignature(content, systemCerts, log);
    }
    log.logError("Cannot unenvelope (3) -- not a PKCS7 EnvelopedData object.");
    return false;
}

bool symmetricDecrypt(Pkcs7_EnvelopedData& envelope, const DataBuffer& contentKey, DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "symmetricDecrypt");
    AlgorithmIdentifier& alg = envelope.contentEncryptionAlgorithm;
    // For RC4 the recorded key length in the envelope's own identifier is overwritten with the
    // unwrapped key's size; for example, a 16-byte key gives 128.
    if (alg.oid.equals(pkcs7_oid::kRc4)) alg.keyLengthInBits = int32_t(contentKey.getSize() * 8);
    ClsCrypt2 crypt;
    if (!setByAlgorithmIdentifier(crypt, alg, log)) return false;
    log.logDataUint32("symmetricKeySizeInBytes", contentKey.getSize());
    // The key length is set after setByAlgorithmIdentifier, so the actual key size wins over any
    // length that call applied.
    crypt.put_KeyLength(int32_t(contentKey.getSize() * 8));
    crypt.setSecretKeyBytes(contentKey.getData(), contentKey.getSize());
    log.logDataUint32("numBytesToDecrypt", envelope.encryptedContent.getSize());
    std::unique_ptr<DataBuffer> plain(crypt.decryptData2(envelope.encryptedContent, log));
    if (!plain) {
        log.logError("Symmetric decryption failed.");
        return false;
    }
    log.logDataUint32("symmetricDecryptOutputSize", plain->getSize());
    // Ownership of the decrypted bytes moves into out.
    out.takeBuffer(*plain);
    return true;
}
