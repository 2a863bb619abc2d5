// The signature check of a certificate against its issuer's key, and of a self-signed
// one against the trusted roots.
#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/DsaKey.h"
#include "crypto/pubkey/DsaVerify.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/Pkcs1.h"
#include "crypto/pubkey/RsaPrimitive.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/StringBuffer.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/DerToXml.h"
#include "pki/asn1/KeyDer.h"
#include "pki/x509/TarnvikX509.h"
#include "pki/x509/TrustedRoots.h"

namespace {

// The digest a DigestInfo names; 0 for one the library does not compute for signatures.
int digestIdOfOid(const StringBuffer& oid) {
    // hashIdFromOid maps the OID to a digest id. The extra test keeps SHA-1 only for its exact OID
    // "1.3.14.3.2.26", so any other OID the lookup also maps to SHA-1 gives 0 and is refused.
    const int id = hashIdFromOid(oid);
    if (id == hash_id::kSha1 && !oid.equals("1.3.14.3.2.26")) return 0;
    return id;
}

// Verifies an RSA PKCS#1 v1.5 signature over tbs. The public operation recovers the padded block,
// the DigestInfo in it picks the digest, and matchSignatureBlock compares the whole recovered
// block of k bytes with the one the computed digest must give. The result is true only on an exact
// match.
bool verifyRsa(const DataBuffer& tbs, const DataBuffer& sig, rsa_key& key, LogBase& log) {
    // One public-key operation: the block it recovers names the digest and is then
    // compared whole.
    DataBuffer recovered, block;
    bool blockValid = false;
    // k is the modulus length in bytes, rounded up: 2048 bits gives (2048+7)/8 = 256, and a
    // 2047-bit modulus also gives 256.
    const uint32_t k = (uint32_t(key.getModulusBits()) + 7) / 8;
    // The public exponent is applied to the signature, then the result must decode as type 1
    // padding; either failing ends the check. Only the unpadded block is parsed below, while the
    // padded recovered bytes are what is compared at the end.
    if (!rsaExptMod(sig.getData(), sig.getSize(), 0, key, true, recovered, log) ||
        !Pkcs1_5_decode(recovered.getData(), recovered.getSize(), 1, uint32_t(key.getModulusBits()), block, blockValid,
                        log)) {
        log.logError("Failed to unsign certificate signature.");
        return false;
    }
    uint32_t consumed = 0;
    // The DigestInfo is decoded only to read its algorithm. consumed is not checked, because the
    // exact comparison later covers every byte.
    Asn1* digestInfo = DecodeToAsn(block.getData(), block.getSize(), consumed, log);
    if (!digestInfo) {
        log.logError("Failed to decode signature ASN.1.");
        return false;
    }
    StringBuffer hashOid;
    Asn1* algorithm = digestInfo->getChild(0);
    Asn1* digest = digestInfo->getChild(1);
    // Needs an algorithm with a readable OID and a digest element; the digest's value is not read,
    // since the block comparison covers it. The tree is deleted right after, and the two child
    // pointers are not touched again.
    const bool hasParts = algorithm && algorithm->getChild(0) && algorithm->getChild(0)->getOidText(hashOid) && digest;
    delete digestInfo;
    if (!hasParts) {
        log.logError("Failed to get digest and/or hash algorithm.");
        StringBuffer xml;
        // On a malformed DigestInfo the recovered block is logged as XML, to show what the
        // signature held.
        der_to_xml(block, false, true, xml, nullptr, log);
        log.logDataSb("SignatureAsn", xml);
        return false;
    }
    log.logDataSb("HashAlgorithmOid", hashOid);
    // The OID only chooses the digest; the whole block is then compared with the one that
    // digest must give, so nothing can hide in the DigestInfo.
    const int hashId = digestIdOfOid(hashOid);
    if (hashId == 0) {
        log.logError("Unsupported signature hash algorithm.");
        return false;
    }
    DataBuffer computed;
    // Hashes the signed bytes exactly as verifySignatureBytes re-encoded them, with the digest the
    // DigestInfo named.
    hashBytes(tbs.getData(), tbs.getSize(), hashId, computed);
    const bool valid = matchSignatureBlock(recovered.getData(), recovered.getSize(), k, hashId, computed.getData(),
                                           computed.getSize()) == SignatureBlockMatch::Equal;
    log.logDataLong("SignatureVerified", valid ? 1 : 0);
    if (valid) return true;
    log.logDataHexDump("computedHash", computed.getData(), computed.getSize());
    log.logError("Failed to verify certificate's signature.");
    return false;
}

// DSA signs no DigestInfo: the signature algorithm names the hash.
int dsaDigestId(const StringBuffer& signatureOid) {
    // Only this one signature OID selects SHA-256; every other OID, including an unknown one,
    // gives SHA-1.
    return signatureOid.equals("2.16.840.1.101.3.4.3.2") ? hash_id::kSha256 : hash_id::kSha1;
}

// Loads the issuer's DSA public key from its DER, hashes tbs with hashId and checks the signature.
// A check that could not run and a signature that does not match are logged differently, and both
// give false.
bool verifyDsa(const DataBuffer& tbs, const DataBuffer& sig, const DataBuffer& issuerKey, int hashId, LogBase& log) {
    dsa_key key;
    if (!key.ready() || !DsaPubDerToKey(issuerKey, key, log)) {
        log.logError("Invalid DER public DSA key.");
        return false;
    }
    DataBuffer hash;
    hashBytes(tbs.getData(), tbs.getSize(), hashId, hash);
    bool valid = false;
    // The return value tells whether the check could run; valid tells whether the signature
    // matched.
    if (!dsaVerifyHash(sig.getData(), sig.getSize(), hash.getData(), hash.getSize(), key, valid, log)) {
        log.logError("Failed to verify DSA signature.");
        return false;
    }
    if (!valid) {
        log.logError("DSA signature is invalid.");
        return false;
    }
    log.logInfo("DSA signature verified.");
    return true;
}

}  // namespace

// Checks this certificate's signature with the issuer's public key, and for a self-signed one also
// requires a trusted root. A self-signed certificate with no issuer given uses its own key, while
// any other with none given fails. The signature is checked before trust, so a root with a good
// signature that is not trusted still gives false.
bool TarnvikX509::verifyCertSignature(TarnvikX509* issuer, LogBase& log) {
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "verifyCertSignature");
    XString subject;
    // Subject as values only (second flag false); this same text is the key for the trusted-root
    // lookup below.
    dn_getDN(true, false, subject, log);
    log.logDataX("certSubject", subject);
    const bool selfSigned = isSelfSigned(log);
    if (selfSigned) {
        log.logInfo("Verifying the signature of a self-signed/root certificate.");
        if (!issuer) issuer = this;
    }
    if (!issuer) {
        log.logError("Cannot verify certificate without issuer's public key.");
        return false;
    }
    DataBuffer issuerKey;
    if (!issuer->x509_getPublicKey(issuerKey, log)) {
        log.logError("Failed to get issuer public key.");
        return false;
    }
    if (!verifySignatureBytes(issuerKey, log)) return false;
    // A certificate that is not self-signed is done once its signature verifies; only roots go on
    // to the trust check.
    if (!selfSigned) return true;

    DataBuffer rootDer;
    bool implicit = false;
    if (!TrustedRoots::isTrustedRoot(subject.getUtf8(), rootDer, implicit)) {
        log.logError("This is not a trusted root certificate.");
        return false;
    }
    // An implicitly trusted root is accepted by its subject alone, with no key comparison.
    if (implicit) {
        log.logInfo("This is an implicitly trusted root certificate.");
        return true;
    }
    log.logInfo("This is an explicitly trusted root certificate.");
    // An explicitly trusted root is loaded from the stored DER and its public key DER compared
    // byte for byte with this certificate's. A matching subject with a different key gives false.
    TarnvikX509* root = TarnvikX509::createNew();
    if (!root) return false;
    // The count goes from 0 to 1 here and is given back by the decRefCount below on every path
    // after creation.
    root->incRefCount();
    bool same = false;
    DataBuffer trustedKey, ownKey;
    if (!root->loadX509Der(rootDer, log)) {
        log.logError("Failed to load root certificate DER.");
    } else if (!root->x509_getPublicKey(trustedKey, log) || !x509_getPublicKey(ownKey, log)) {
        log.logError("Cannot compare public keys to validate root certificate.");
    } else if (trustedKey.equals(ownKey)) {
        log.logInfo("The public key was successfully validated against the public key of the explicitly trusted root cert.");
        same = true;
    } else {
        log.logError("The public key of the root cert in the chain is not the same as the public key of the explicitly trusted root cert.");
    }
    root->decRefCount();
    return same;
}

// Splits this certificate's DER into its three top-level parts. Child 0 is re-encoded as the
// signed bytes, child 1's first element gives the signature algorithm OID, and child 2's bit
// string is the signature. Any empty part is logged, then false is returned. The issuer key picks
// the path: a key the RSA parser marks as not PKCS#1 goes to DSA, with the hash chosen from the
// algorithm OID.
bool TarnvikX509::verifySignatureBytes(const DataBuffer& issuerKeyIn, LogBase& log) {
    Asn1* cert = decodeToAsnShallow(m_der.getData(), m_der.getSize(), log);
    if (!cert) {
        log.logError("Failed to ASN decode certificate DER.");
        return false;
    }
    if (!cert->expandRawContent(false, log)) {
        delete cert;
        log.logError("Failed to decode inner ASN for cert signature verification.");
        return false;
    }
    DataBuffer tbs, sig;
    StringBuffer algorithmOid;
    if (Asn1* part = cert->getChild(0)) part->encodeBer(tbs, log);
    if (Asn1* part = cert->getChild(2)) part->getBitStringBytes(sig);
    if (Asn1* part = cert->getChild(1)) {
        part->expandRawContent(false, log);
        if (Asn1* oid = part->getChild(0)) oid->getOidText(algorithmOid);
    }
    delete cert;
    log.logDataSb("CertSignatureAlgorithmOid", algorithmOid);
    if (tbs.getSize() == 0) log.logError("Failed to get certificate DER.");
    if (sig.getSize() == 0) log.logError("Failed to get signature bytes.");
    if (algorithmOid.getSize() == 0) log.logError("Failed to get signature algorithm OID.");
    if (tbs.getSize() == 0 || sig.getSize() == 0 || algorithmOid.getSize() == 0) return false;

    DataBuffer issuerKey;
    // The RSA parser works on a copy; verifyDsa is given the caller's original.
    issuerKey.appendBuffer(issuerKeyIn);
    rsa_key key;
    bool notPkcs1 = false;
    // If key.ready() is false the parser never runs, notPkcs1 stays false and the call ends as an
    // invalid key.
    const bool rsaParsed = key.ready() && RsaPubKeyDerToKey(issuerKey, key, notPkcs1, log);
    if (notPkcs1) return verifyDsa(tbs, sig, issuerKeyIn, dsaDigestId(algorithmOid), log);
    if (!rsaParsed) {
        log.logError("Invalid DER public key.");
        return false;
    }
    return verifyRsa(tbs, sig, key, log);
}
