/*
 * Verifies a parsed PKCS#7 SignedData against content read from a DataSource. verifySignature
 * enables a digest for each algorithm named by the message and its signers, then streams the
 * content once through every enabled digest. It compares each signer's messageDigest attribute
 * with the matching computed value. Then, per signer, it finds the certificate in systemCerts,
 * checks the RSA or DSA signature over the signed-attribute DER (or over the content digest when
 * there are none), and records the certificate and signing time in sd. Success needs every
 * SignerInfo verified and none unreadable; the certificate trust check follows only when sd asks
 * for it.
 */
#include <cstring>
#include <memory>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/DsaVerify.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/DataSource.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/MemoryDataSource.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/KeyDer.h"
#include "pki/pkcs7/AsnWalk.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/pkcs7/SignerCertCheck.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"
#include "pki/x509/TarnvikX509.h"

using namespace asn_walk;

namespace {

// The six digests a message may name, each computed only when something asks for it.
struct ContentDigests {
    // kIds, kNames and kLogTags are parallel arrays indexed by slot, the same index used in
    // running, value and length.
    static constexpr int kIds[] = {hash_id::kSha1, hash_id::kMd5, hash_id::kMd2, hash_id::kSha256, hash_id::kSha384,
                                   hash_id::kSha512};
    static constexpr const char* kNames[] = {"SHA1", "MD5", "MD2", "SHA256", "SHA384", "SHA512"};
    static constexpr const char* kLogTags[] = {"sha1_hash",   "md5_hash",    "md2_hash",
                                               "sha256_hash", "sha384_hash", "sha512_hash"};
    // A null slot means that digest was never enabled and gets no content bytes.
    std::unique_ptr<DigestById> running[6];
    // Zero-initialised, so of() returns zeros for an algorithm that was never enabled.
    uint8_t value[6][kMaxDigestLength] = {};
    uint32_t length[6] = {};

    static int slotOf(int hashId) {
        for (int i = 0; i < 6; ++i)
            if (kIds[i] == hashId) return i;
        return -1;
    }
    // Enabling is idempotent: an OID named several times shares one slot. False means the OID is
    // outside the six or the allocation failed.
    bool enable(const char* oid, LogBase& log) {
        const int slot = slotOf(pkcs7DigestIdFromOid(oid));
        if (slot < 0) return false;
        if (!running[slot]) {
            StringBuffer line("Computing ");
            line.append2(kNames[slot], " message digest.");
            log.logInfo(line.getString());
            running[slot].reset(new (std::nothrow) DigestById(kIds[slot]));
            length[slot] = hashLengthFromId(kIds[slot]);
        }
        return running[slot] != nullptr;
    }
    // Every running digest sees the same bytes. All enabling must happen before the first update,
    // or a late digest misses content.
    void update(const void* bytes, uint32_t n) {
        for (auto& d : running)
            if (d) d->update(bytes, n);
    }
    // Called once after the whole content has been read; the finished values then stay in value[].
    void finish(LogBase& log) {
        for (int i = 0; i < 6; ++i) {
            if (!running[i]) continue;
            running[i]->finish(value[i]);
            if (log.verboseLogging) log.logDataBinaryHex(kLogTags[i], value[i], length[i]);
        }
    }
    // The digest of the OID, all zero when it was not enabled; null outside the six.
    const uint8_t* of(const char* oid, uint32_t& n) const {
        const int slot = slotOf(pkcs7DigestIdFromOid(oid));
        if (slot < 0) return nullptr;
        n = hashLengthFromId(kIds[slot]);
        return value[slot];
    }
};

// The signing time inside an attributes DER, empty when there is none (or it is a
// GeneralizedTime).
void extractSigningTime(const DataBuffer& attrsDer, StringBuffer& out) {
    // Decoding errors go to a silent log, since the time is only recorded and never checked.
    out.clear();
    LogNull quiet;
    uint32_t consumed = 0;
    std::unique_ptr<Asn1> attrs(DecodeToAsn(attrsDer.getData(), attrsDer.getSize(), consumed, quiet));
    for (int32_t i = 0; attrs && i < attrs->numChildren(); ++i) {
        const Asn1* attr = attrs->getChild(i);
        // The first attribute whose type is the signingTime OID decides, and the search stops
        // there even if its value is not a UTCTime.
        if (!oidIs(child(attr, 0), "1.2.840.113549.1.9.5")) continue;
        const Asn1* time = child(child(attr, 1), 0);
        DataBuffer text;
        if (isUniversal(time, kUtcTime) && time->getContentBytes(text)) out.appendN((const char*)text.getData(), text.getSize());
        return;
    }
}

// Appends the certificate holder and a copy of the time to parallel lists, so signingTimes entry k
// belongs to signerCerts entry k.
bool recordSigner(Pkcs7_SignedData& sd, TarnvikX509* cert, const StringBuffer& time) {
    StringBuffer* copy = StringBuffer::createNewCopy(time);
    if (!copy || !TarnvikX509Holder::appendNewX509Holder(cert, sd.signerCerts) || !sd.signingTimes.appendObject(copy)) {
        delete copy;
        return false;
    }
    return true;
}

// The RSA check of one signer: the DigestInfo's OID only chooses the digest, and the
// whole signature block is then compared with the one that digest must give.
bool rsaSignerVerifies(const SignerInfo& info, rsa_key& key, const DataBuffer* attrsDer,
                       const ContentDigests& digests, LogBase& log) {
    DataBuffer block;
    // Unsigning recovers the padded DigestInfo block that was signed.
    if (!unsignSslSig(info.encryptedDigest.getData(), info.encryptedDigest.getSize(), key, block, log)) {
        log.logError("Failed to RSA decrypt (unsign) digest.");
        return false;
    }
    uint32_t consumed = 0;
    std::unique_ptr<Asn1> digestInfo(DecodeToAsn(block.getData(), block.getSize(), consumed, log));
    StringBuffer oid;
    if (!digestInfo || !oidText(child(child(digestInfo.get(), 0), 0), oid)) {
        log.logError("Invalid digest ASN.1");
        return false;
    }
    log.logDataSb("digestOid", oid);
    // An id of 0 means the OID names no known digest.
    const int hashId = pkcs7DigestIdFromOid(oid.getString());
    if (!hashId) {
        log.logError("Unrecognized digest OID");
        log.logDataSb("digestOID", oid);
        return false;
    }
    uint8_t expected[kMaxDigestLength];
    uint32_t n = 0;
    // With signed attributes, the signature covers a hash of their DER; without them, it covers
    // the content digest from the streaming pass.
    if (attrsDer) {
        n = hashBytes(attrsDer->getData(), attrsDer->getSize(), hashId, expected);
    } else {
        const uint8_t* computed = digests.of(oid.getString(), n);
        memcpy(expected, computed, n);
    }
    bool valid = false;
    if (!verifyHash(info.encryptedDigest.getData(), info.encryptedDigest.getSize(), expected, n, kRsaPaddingPkcs1v15,
                    hashId, valid, key, 0, log))
        return false;
    if (attrsDer)
        log.logInfo(valid ? "Digest of authenticated attributes DER matches."
                          : "Authenticated attributes DER digest does not match the decrypted digest.");
    else if (!valid)
        log.logError("Calculated digest does not match the decrypted digest.");
    return valid;
}

// BadKey is kept apart from NotVerified because an unusable DSA key ends the whole verification,
// not just this signer.
enum class DsaOutcome { Verified, NotVerified, BadKey };

DsaOutcome dsaSignerVerifies(SignerInfo& info, const DataBuffer& publicKey, const DataBuffer* attrsDer,
                             const ContentDigests& digests, LogBase& log) {
    log.logInfo("Verifying DSA signature...");
    dsa_key key;
    if (!key.ready() || !DsaPubDerToKey(publicKey, key, log)) {
        log.logError("Invalid DSA DER public key.");
        return DsaOutcome::BadKey;
    }
    // DSA signs no DigestInfo: the SignerInfo's digest algorithm names the hash, of the
    // signed attributes or, without them, of the content.
    const int hashId = pkcs7DigestIdFromOid(info.digestAlgorithmOid.getUtf8());
    uint8_t digest[kMaxDigestLength];
    uint32_t n = 0;
    if (attrsDer) {
        // With attributes present, an unknown digest OID falls back to SHA-1 for hashing them.
        n = hashBytes(attrsDer->getData(), attrsDer->getSize(), hashId ? hashId : hash_id::kSha1, digest);
    } else if (const uint8_t* computed = digests.of(info.digestAlgorithmOid.getUtf8(), n)) {
        memcpy(digest, computed, n);
    } else {
        log.logError("Unrecognized digest OID");
        log.logDataX("digestOID", info.digestAlgorithmOid);
        return DsaOutcome::NotVerified;
    }
    bool valid = false;
    if (!dsaVerifyHash(info.encryptedDigest.getData(), info.encryptedDigest.getSize(), digest, n, key, valid, log)) {
        log.logError("Failed to verify DSA signature.");
        return DsaOutcome::NotVerified;
    }
    log.logInfo(valid ? "DSA signature verified." : "DSA signature is invalid.");
    return valid ? DsaOutcome::Verified : DsaOutcome::NotVerified;
}

}  // namespace

bool verifySignature(Pkcs7_SignedData& sd, DataSource& content, const ExtPtrArray& authAttrDers,
                     SystemCerts* systemCerts, LogBase& log) {
    LogContextExitor ctx(log, "verifySignature");
    // The outcome fields and lists are reset first, so a failed call leaves no results from an
    // earlier one.
    sd.certCheckDone = 0;
    sd.certCheckPassed = 0;
    sd.certCheckResult = SignerTrust::kTrusted;
    sd.signerCerts.removeAllObjects();
    sd.signingTimes.removeAllObjects();
    const int32_t numSigners = sd.signerInfos.getSize();
    log.logDataLong("numSigners", numSigners);

    ContentDigests digests;
    // Message-level algorithms that cannot be enabled are only logged; each signer's own algorithm
    // is checked in the next loop.
    for (int32_t i = 0; i < sd.digestAlgorithms.getSize(); ++i) {
        auto* alg = static_cast<AlgorithmIdentifier*>(sd.digestAlgorithms.elementAt(i));
        if (alg && !digests.enable(alg->oid.getString(), log)) {
            log.logError("Unsupported PKCS7 digest algorithm.");
            log.logDataSb("digestOid", alg->oid);
        }
    }
    log.logDataLong("numDigestAlgorithms", sd.digestAlgorithms.getSize());
    for (int32_t i = 0; i < numSigners; ++i) {
        auto* info = static_cast<SignerInfo*>(sd.signerInfos.elementAt(i));
        // A signer without signed attributes is checked against the content's digest too.
        const bool known = digests.enable(info->digestAlgorithmOid.getUtf8(), log);
        // An unknown algorithm is fatal only for a signer that carries a messageDigest attribute.
        if (!known && info->messageDigest.getSize()) {
            log.logError("Unrecognized sigInfo digest algorithm");
            log.logDataX("sigInfoDigestAlgOid", info->digestAlgorithmOid);
            return false;
        }
    }

    uint8_t buffer[4096];
    uint64_t total = 0;
    while (!content.atEndOfStream()) {
        uint32_t n = 0;
        bool end = false;
        // Content goes through in chunks of at most 4096 bytes; a read error ends verification.
        if (!content.readSourcePM(buffer, sizeof buffer, n, end, nullptr, log)) return false;
        digests.update(buffer, n);
        total += n;
        if (end) break;
    }
    log.logDataInt64("numBytesDigested", int64_t(total));
    digests.finish(log);

    // Checked after reading, so the content is consumed even when there is nothing to verify.
    if (numSigners == 0) {
        log.logError("Unable to verify hash!");
        return false;
    }
    for (int32_t i = 0; i < numSigners; ++i) {
        auto* info = static_cast<SignerInfo*>(sd.signerInfos.elementAt(i));
        log.logDataX("signerDigestAlgOid", info->digestAlgorithmOid);
        log.logDataUint32("messageDigestSize", info->messageDigest.getSize());
        // Signers without a messageDigest are not checked here; their signature stage covers them.
        if (info->messageDigest.getSize() == 0) continue;
        uint32_t n = 0;
        const uint8_t* computed = digests.of(info->digestAlgorithmOid.getUtf8(), n);
        if (!computed) {
            log.logError("Unrecognized digest algorithm OID in SignerInfo.");
            log.logDataX("oid", info->digestAlgorithmOid);
            return false;
        }
        // Both the length and every byte must match.
        if (info->messageDigest.getSize() != n || memcmp(info->messageDigest.getData(), computed, n) != 0) {
            StringBuffer line(ContentDigests::kNames[ContentDigests::slotOf(
                pkcs7DigestIdFromOid(info->digestAlgorithmOid.getUtf8()))]);
            line.append(" message digest does not match.");
            log.logError(line.getString());
            log.logDataBinaryHex("computedHash", computed, n);
            return false;
        }
    }

    int32_t verified = 0;
    for (int32_t i = 0; i < numSigners; ++i) {
        StringBuffer context("Signer_");
        context.appendInt(i);
        LogContextExitor signer(log, context.getString());
        auto* info = static_cast<SignerInfo*>(sd.signerInfos.elementAt(i));
        TarnvikX509* cert = nullptr;
        // A signer is found by its subject key identifier when it has one, otherwise by serial
        // number and issuer CN.
        if (!info->subjectKeyIdentifier.isEmpty()) {
            log.logDataX("subjectKeyIdentifier", info->subjectKeyIdentifier);
            Certificate* found =
                systemCerts ? systemCerts->findBySubjectKeyId(info->subjectKeyIdentifier.getUtf8(), log) : nullptr;
            cert = found ? found->getX509() : nullptr;
        } else {
            if (info->issuerCN.isEmpty()) log.logInfo("Warning: Issuer CN is emtpy.");
            else log.logDataX("issuerCN", info->issuerCN);
            if (info->serialNumber.isEmpty()) {
                log.logError("Serial number is emtpy.");
                // The skipped signer is not counted as verified, so the final check fails.
                continue;
            }
            log.logDataX("serialNum", info->serialNumber);
            cert = systemCerts ? systemCerts->findX509(info->serialNumber.getUtf8(), info->issuerCN.getUtf8(), log)
                               : nullptr;
        }
        if (!cert) {
            log.logError("Cannot find the signing certificate.");
            continue;
        }
        // A SignerInfo that could not be read is not in the list, so i may not be its place.
        const DataBuffer* attrsDer = static_cast<const DataBuffer*>(authAttrDers.elementAt(info->position));
        // An empty DER entry is treated as having no signed attributes.
        if (attrsDer && attrsDer->getSize() == 0) attrsDer = nullptr;
        StringBuffer time;
        // Every signer that got a certificate is recorded whether or not it verifies, with an
        // empty time when none was found.
        auto record = [&] { recordSigner(sd, cert, time); };
        if (attrsDer && info->messageDigest.getSize() == 0) {
            // The signature then covers the attributes alone and would vouch for any content.
            log.logError("The signed attributes hold no message digest.");
            record();
            continue;
        }
        DataBuffer publicKey;
        if (!cert->x509_getPublicKey(publicKey, log)) {
            log.logError("Failed to get public key..");
            record();
            continue;
        }
        rsa_key key;
        bool notRsa = false;
        // notRsa separates a key of another type, which is then tried as DSA, from an RSA key that
        // failed to parse.
        const bool isRsa = key.ready() && RsaPubKeyDerToKey(publicKey, key, notRsa, log);
        if (!isRsa && !notRsa) {
            log.logError("Invalid RSA DER public key.");
            log.logError("Failed to decrypt digest.");
            record();
            continue;
        }
        // A signing time is looked for only in signed attributes.
        if (attrsDer) extractSigningTime(*attrsDer, time);
        bool signerVerified = false;
        if (isRsa) {
            signerVerified = rsaSignerVerifies(*info, key, attrsDer, digests, log);
        } else {
            const DsaOutcome outcome = dsaSignerVerifies(*info, publicKey, attrsDer, digests, log);
            if (outcome == DsaOutcome::BadKey) return false;
            signerVerified = outcome == DsaOutcome::Verified;
        }
        if (signerVerified) ++verified;
        record();
    }
    // One good signer does not cover a broken one: the message is intact only when every
    // SignerInfo it carries verified.
    if (verified == 0 || verified != numSigners || sd.unreadableSigners != 0) {
        // The count includes signers that failed, were skipped, or could not be read at all.
        if (verified != 0) log.logDataLong("numSignersNotVerified", numSigners - verified + sd.unreadableSigners);
        log.logError("Failed to verify signature.");
        return false;
    }
    // The certificate trust fields stay at their reset values when no check is wanted.
    if (!sd.certCheckWanted) {
        log.logInfo("Signature verified but skipping verification of certificates.");
        return true;
    }
    sd.certCheckDone = 1;
    // Without systemCerts there is nothing to build trust from, so the result is kUnknownRoot; the
    // signature itself still counts as verified.
    sd.certCheckResult = systemCerts ? verifySigningCertSignatures(sd, *systemCerts, log) : SignerTrust::kUnknownRoot;
    sd.certCheckPassed = sd.certCheckResult == SignerTrust::kTrusted ? 1 : 0;
    log.logInfo(sd.certCheckPassed ? "Signature verified." : "Signature verified, but signing certificate(s) not verified.");
    return true;
}

// The caller supplies the detached content, which is verified against the stored signer data and
// attribute DERs.
bool verifyDetachedSignature(Pkcs7& pkcs7, DataSource& content, SystemCerts* systemCerts, LogBase& log) {
    if (!pkcs7.signedData) {
        log.logError("Cannot verify detached signature -- not a PKCS7 SignedData object.");
        return false;
    }
    return verifySignature(*pkcs7.signedData, content, pkcs7.authAttrDers, systemCerts, log);
}

bool Pkcs7::verifyOpaqueSignature(DataBuffer& content, SystemCerts* systemCerts, LogBase& log) {
    // The embedded content is copied out before verifying, so the caller gets it even when
    // verification fails.
    content.clear();
    if (!signedData) {
        log.logError("Cannot verify opaque signature -- not a PKCS7 SignedData object.");
        return false;
    }
    content.appendBuffer(signedData->content);
    MemoryDataSource source;
    // The source reads straight from signedData->content, not from the caller's copy.
    source.setSource(signedData->content.getData(), signedData->content.getSize());
    return verifySignature(*signedData, source, authAttrDers, systemCerts, log);
}
