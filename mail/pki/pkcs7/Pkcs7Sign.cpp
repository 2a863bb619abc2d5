/*
 * Builds a DER PKCS#7 SignedData in which each signer signs, with an RSA key taken from its
 * certificate, a DigestInfo over the DER of its authenticated-attribute SET. createPkcs7Signature
 * digests the content once, keeping a copy unless detached, and asks buildSignerInfo for one
 * SignerInfo per certificate. buildSignerInfo uses buildAuthenticatedAttributes and
 * buildIssuerAndSerialAsn. The function then wraps the content, the certificates gathered by
 * embedCertificates and the SignerInfo SET in an outer ContentInfo. Helpers return a new Asn1 node
 * or null, and callers hold nodes in unique_ptr until they release them into a parent, so early
 * returns free what was built.
 */
#include "pki/pkcs7/Pkcs7Sign.h"

#include <memory>
#include <set>
#include <string>

#include "crypto/hash/HashAlgorithms.h"
#include "crypto/pubkey/DigestInfo.h"
#include "crypto/pubkey/RsaKey.h"
#include "crypto/pubkey/RsaSignatures.h"
#include "foundation/DataBuffer.h"
#include "foundation/DataSource.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/asn1/Asn1Decoder.h"
#include "pki/asn1/KeyDer.h"
#include "pki/pkcs7/AlgorithmIdentifier.h"
#include "pki/pkcs7/AsnBuild.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"
#include "pki/x509/SigningOptions.h"

using namespace asn_build;

namespace {

using AsnPtr = std::unique_ptr<Asn1>;

// An Attribute is SEQUENCE { type OID, SET { value } }, here always with exactly one value.
Asn1* attribute(const char* oid, Asn1* value) { return sequence({Asn1::newOid(oid), setOf({value})}); }

// The same AlgorithmIdentifier shape serves both the SignedData digestAlgorithms SET and each
// SignerInfo's digestAlgorithm.
Asn1* digestAlgorithm(int hashId) {
    AlgorithmIdentifier alg;
    alg.setDigestOid(hashId);
    return alg.toDigestAsn();
}

// A decoded copy of the bytes (DER written here or taken from a certificate).
Asn1* decoded(const DataBuffer& der, LogBase& log) {
    // The decoder's byte count is not checked, and an empty buffer gives null without calling the
    // decoder.
    uint32_t consumed = 0;
    return der.getSize() ? DecodeToAsn(der.getData(), der.getSize(), consumed, log) : nullptr;
}

Asn1* serialInteger(Certificate& cert, LogBase& log) {
    XString serial;
    if (!cert.getSerialNumber(serial, log) || serial.isEmpty()) return nullptr;
    log.logDataX("issuerSerialNum", serial);
    DataBuffer bytes;
    // The serial arrives as hex text and is turned back into raw bytes; a serial that yields no
    // bytes gives null.
    bytes.appendEncoded(serial.getUtf8(), "hex");
    if (bytes.getSize() == 0) return nullptr;
    // A DER INTEGER is two's complement, so a first byte with its top bit set would read as
    // negative; hex "8F01" becomes 00 8F 01.
    if (bytes.firstByte() & 0x80) bytes.prepend("\0", 1);
    return Asn1::newUnsignedInteger(bytes.getData(), bytes.getSize());
}

// The capability list is written in this fixed order, and one OID appears three times with the
// INTEGER parameters 128, 64 and 40.
Asn1* smimeCapabilities() {
    return sequence({sequence({Asn1::newOid("2.16.840.1.101.3.4.1.2")}), sequence({Asn1::newOid("1.2.840.113549.3.7")}),
                     sequence({Asn1::newOid("1.2.840.113549.3.2"), Asn1::newInteger(128)}),
                     sequence({Asn1::newOid("1.2.840.113549.3.2"), Asn1::newInteger(64)}),
                     sequence({Asn1::newOid("1.3.14.3.2.7")}),
                     sequence({Asn1::newOid("1.2.840.113549.3.2"), Asn1::newInteger(40)})});
}

// Builds SEQUENCE { policy OID, SEQUENCE { hash AlgorithmIdentifier, OCTET STRING hash },
// qualifiers holding the URI as an IA5String }. The getters are called through a const_cast
// reference.
Asn1* signaturePolicy(const ClsCades& cades) {
    XString oid, uri, hashText;
    auto& c = const_cast<ClsCades&>(cades);
    c.getPolicyOid(oid);
    c.getPolicyUri(uri);
    c.getPolicyHash(hashText);
    DataBuffer hash;
    if (!hashText.isEmpty()) hash.appendEncoded(hashText.getUtf8(), "base64");
    const uint32_t n = hash.getSize();
    // The hash algorithm is picked from the decoded hash length alone: 32, 48, 64 and 16 bytes
    // each pick their own OID. Any other length, including an empty or undecodable hash with n ==
    // 0, falls to the last OID.
    const char* hashOid = n == 32   ? "2.16.840.1.101.3.4.2.1"
                          : n == 48 ? "2.16.840.1.101.3.4.2.2"
                          : n == 64 ? "2.16.840.1.101.3.4.2.3"
                          : n == 16 ? "1.2.840.113549.2.5"
                                    : "1.3.14.3.2.26";
    return sequence({Asn1::newOid(oid.getUtf8()),
                     sequence({sequence({Asn1::newOid(hashOid)}), Asn1::newOctetString(hash.getData(), n)}),
                     sequence({sequence({Asn1::newOid("1.2.840.113549.1.9.16.5.1"), Asn1::newIa5String(uri.getUtf8())})})});
}

// RFC 5035: IssuerSerial names the issuer as GeneralNames holding one directoryName.
Asn1* signingCertificate(Certificate& cert, LogBase& log) {
    DataBuffer der;
    if (!cert.getDer(der)) return nullptr;
    uint8_t sha1[kMaxDigestLength];
    // The certHash is the SHA-1 of the whole certificate DER, so n is the 20-byte SHA-1 length.
    const uint32_t n = hashBytes(der.getData(), der.getSize(), hash_id::kSha1, sha1);
    Asn1* directoryName = explicitTag(4, cert.getIssuerAsn(log));
    // The nesting is SigningCertificate { SEQUENCE OF ESSCertID { certHash, IssuerSerial {
    // GeneralNames { [4] issuer }, serial } } }, holding a single ESSCertID.
    return sequence({sequence({sequence({Asn1::newOctetString(sha1, n),
                                         sequence({sequence({directoryName}), serialInteger(cert, log)})})})});
}

// Takes ownership of the container: it comes back filled with the issuer Name and serial, or it is
// deleted and null is returned.
Asn1* issuerAndSerialValue(Asn1* container, Certificate& cert, LogBase& log) {
    if (!appendAll(container, {cert.getIssuerAsn(log), serialInteger(cert, log)})) {
        delete container;
        return nullptr;
    }
    return container;
}

// One SignerInfo, or null after logging why.
Asn1* buildSignerInfo(Certificate& cert, int hashId, const DataBuffer& contentDigest, const ClsCades& cades,
                      LogBase& log) {
    // Signing needs the private key, so a certificate without one is refused before any ASN.1 is
    // built.
    if (!cert.hasPrivateKey(true, log)) {
        log.logError("Certificate does not have the associated private key.");
        XString dn;
        cert.getSubjectDN(dn, log);
        log.logDataX("CertDN", dn);
        return nullptr;
    }
    AsnPtr issuerSerial(buildIssuerAndSerialAsn(cert, log));
    if (!issuerSerial) {
        log.logError("Failed to create IssuerAndSerial ASN.1");
        return nullptr;
    }
    AsnPtr attrs(buildAuthenticatedAttributes(contentDigest, cert, cades, log));
    DataBuffer attrsDer;
    // The attribute SET is encoded once. These exact bytes are hashed, and after retagging they
    // are embedded, so a verifier rehashing the SET form sees the signed bytes.
    if (!attrs || !attrs->encodeBer(attrsDer, log)) return nullptr;
    DataBuffer attrsDigest;
    hashBytes(attrsDer.getData(), attrsDer.getSize(), hashId, attrsDigest);
    DataBuffer digestInfo;
    // The DigestInfo, with the hash OID and the attribute digest, is the block RSA signs, not the
    // bare digest.
    if (!appendDigestInfo(hashId, true, attrsDigest.getData(), attrsDigest.getSize(), digestInfo)) return nullptr;
    log.logDataUint32("numAsnBytesToSign", digestInfo.getSize());
    // In the SignerInfo the same attributes carry the [0] IMPLICIT tag.
    attrsDer.getData()[0] = 0xA0;
    // Decoding the patched bytes yields a [0] node whose content is byte-identical to the hashed
    // SET.
    AsnPtr taggedAttrs(decoded(attrsDer, log));

    DataBuffer keyDer;
    // The key buffer is marked secure before the private key DER is copied into it.
    keyDer.setSecure(true);
    cert.getCachedPrivateKey(keyDer, log);
    rsa_key key;
    // Only RSA keys are handled; an empty or unparsable key DER ends this signer.
    if (!key.ready() || keyDer.getSize() == 0 || !RsaDerToKey(keyDer, key, log)) {
        log.logError("Invalid RSA DER private key.");
        return nullptr;
    }
    DataBuffer signature;
    if (!signSslSig(digestInfo.getData(), digestInfo.getSize(), key, signature, log)) {
        log.logError("Failed to sign digest of authenticated attributes.");
        return nullptr;
    }
    log.logDataUint32("rsaSigLen", signature.getSize());
    // SignerInfo field order: version 1, issuerAndSerial, digestAlgorithm, [0] signed attributes,
    // rsaEncryption with NULL parameters, then the signature.
    return sequence({Asn1::newInteger(1), issuerSerial.release(), digestAlgorithm(hashId), taggedAttrs.release(),
                     sequence({Asn1::newOid(pkcs7_oid::kRsaEncryption), Asn1::newNull()}),
                     Asn1::newOctetString(signature.getData(), signature.getSize())});
}

// Embeds the certificate unless a certificate of its subject is already in.
bool embedOnce(Certificate& cert, Asn1& certs, std::set<std::string>& embedded, int32_t& count, LogBase& log) {
    XString dn;
    cert.getSubjectDN(dn, log);
    // Duplicates are found by subject DN text, so two certificates sharing a subject are embedded
    // once. A skip counts as success.
    if (embedded.count(dn.getUtf8())) {
        log.logInfo("Skipping this cert because it was already added...");
        log.logDataX("distinguishedName", dn);
        return true;
    }
    log.logDataX("addingCert", dn);
    if (!addCertToAsn(cert, certs, log)) {
        log.logError("Failed to add certificate to ASN");
        return false;
    }
    embedded.insert(dn.getUtf8());
    ++count;
    return true;
}

// Each signer's chain, when asked for, is embedded before the signer itself. One `embedded` set is
// shared across all signers, so a certificate that several chains share appears once. A failure
// clears ok, but the loop carries on with the rest.
bool embedCertificates(const ExtPtrArray& signingCerts, bool includeChain, bool includeRoot,
                       SystemCerts* systemCerts, Asn1& certs, LogBase& log) {
    std::set<std::string> embedded;
    int32_t count = 0;
    bool ok = true;
    for (int32_t i = 0; i < signingCerts.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(signingCerts, i);
        if (!cert) continue;
        XString dn;
        cert->getSubjectDN(dn, log);
        // A signer whose subject already went in, for example as part of an earlier chain, is
        // skipped whole.
        if (embedded.count(dn.getUtf8())) continue;
        const bool selfSigned = cert->isSelfSigned(log);
        if (selfSigned) {
            log.logInfo("This is a self-signed certificate...");
            // The parameter itself is cleared, so it stays false for the signers that follow in
            // this loop.
            includeChain = false;
        }
        if (includeChain) {
            ExtPtrArray chain;
            // The chain owns its certificates and frees them at the end of the iteration;
            // embedOnce copies each one as decoded DER.
            chain.ownsItems = true;
            bool reachedRoot = false;
            // Without systemCerts, a requested chain counts as a failure, and the continue also
            // leaves out the signer's own certificate.
            if (!systemCerts || !systemCerts->buildCertChain(cert, includeRoot, false, chain, reachedRoot, log)) {
                log.logError("Failed to build certificate chain");
                ok = false;
                continue;
            }
            log.logDataLong("numCertsInChain", chain.getSize());
            for (int32_t j = 0; j < chain.getSize(); ++j) {
                Certificate* issuer = CertificateHolder::getNthCert(chain, j);
                XString serial;
                if (issuer) issuer->getSerialNumber(serial, log);
                log.logDataX("AddingCertWithSerialNumber", serial);
                if (issuer && !embedOnce(*issuer, certs, embedded, count, log)) ok = false;
            }
        } else if (!selfSigned) {
            log.logInfo("Not embedding certificate chain..");
        }
        XString serial;
        cert->getSerialNumber(serial, log);
        log.logDataX("AddingFinalCertWithSerialNumber", serial);
        if (!embedOnce(*cert, certs, embedded, count, log)) ok = false;
    }
    log.logDataLong("numCertsAdded", count);
    return ok;
}

}  // namespace

// Both parts sit in unique_ptr, so a missing issuer after a good serial frees the serial.
Asn1* buildIssuerAndSerialAsn(Certificate& cert, LogBase& log) {
    AsnPtr serial(serialInteger(cert, log));
    if (!serial) {
        log.logError("Failed to get certificate's serial number");
        return nullptr;
    }
    AsnPtr issuer(cert.getIssuerAsn(log));
    if (!issuer) return nullptr;
    return sequence({issuer.release(), serial.release()});
}

// On a failed append the decoded node is deleted here, because the parent never took it.
bool addCertToAsn(Certificate& cert, Asn1& parent, LogBase& log) {
    DataBuffer der;
    if (!cert.getDer(der)) return false;
    Asn1* item = decoded(der, log);
    if (!item || !parent.appendChild(item)) {
        delete item;
        return false;
    }
    return true;
}

// Attributes go in this order: contentType, signingTime (current UTC), messageDigest, the policy
// when EPES is on, SigningCertificate when CAdES is on, capabilities, then two issuer-and-serial
// attributes. Each appendAll runs only while ok holds.
Asn1* buildAuthenticatedAttributes(const DataBuffer& messageDigest, Certificate& cert, const ClsCades& cades,
                                   LogBase& log) {
    AsnPtr set(Asn1::newSet());
    bool ok = appendAll(set.get(), {attribute("1.2.840.113549.1.9.3", Asn1::newOid(pkcs7_oid::kData)),
                                    attribute("1.2.840.113549.1.9.5", Asn1::newUtcTimeNow()),
                                    attribute("1.2.840.113549.1.9.4", Asn1::newOctetString(messageDigest.getData(),
                                                                                           messageDigest.getSize()))});
    if (ok && cades.isEpesEnabled()) {
        log.logInfo("CAdES-EPES enabled -- adding Signature Policy Identifier authenticated attribute...");
        ok = appendAll(set.get(), {attribute("1.2.840.113549.1.9.16.2.15", signaturePolicy(cades))});
    }
    if (ok && cades.isEnabled()) {
        log.logInfo("CAdES enabled -- adding SigningCertificate authenticated attribute...");
        ok = appendAll(set.get(), {attribute("1.2.840.113549.1.9.16.2.12", signingCertificate(cert, log))});
    }
    ok = ok && appendAll(set.get(), {attribute("1.2.840.113549.1.9.15", smimeCapabilities())});
    // The probe only tests that an issuer Name can be had. Without one, both issuer-and-serial
    // attributes are left out without failing.
    AsnPtr probe(cert.getIssuerAsn(log));
    if (ok && probe) {
        // Both attributes carry the same issuer and serial, the first in a plain SEQUENCE and the
        // second in a [0] constructed container.
        ok = appendAll(set.get(),
                       {attribute("1.3.6.1.4.1.311.16.4", issuerAndSerialValue(Asn1::newSequence(), cert, log)),
                        attribute("1.2.840.113549.1.9.16.2.11",
                                  issuerAndSerialValue(Asn1::newContextConstructed(0), cert, log))});
    }
    // Any failed append discards the whole SET, and the caller gets null.
    return ok ? set.release() : nullptr;
}

bool createPkcs7Signature(DataSource& content, bool detached, int hashId, bool includeChain, bool includeRoot,
                          const ClsCades& cades, const ExtPtrArray& signingCerts, SystemCerts* systemCerts,
                          DataBuffer& out, LogBase& log) {
    LogContextExitor ctx(log, "createPkcs7Signature");
    out.clear();
    StringBuffer hashName;
    hashNameFromId(hashId, hashName);
    log.logDataSb("hashAlgorithm", hashName);
    StringBuffer hashOid;
    // MD4 and the RIPEMD family have no OID here, and GOST no digest: such a signature
    // could never verify, so nothing is made.
    if (!hashIdToOid(hashId, hashOid) || hashId == hash_id::kGost) {
        log.logError("Invalid hash algorithm ID");
        return false;
    }
    DataBuffer contentDigest;
    DataBuffer copy;
    // The content is read exactly once. The copy is filled only when not detached, because only
    // then is it embedded.
    if (!hashDataSource(content, hashId, detached ? nullptr : &copy, contentDigest, nullptr, log)) {
        log.logError("Failed to digest data for PKCS7 signature.");
        return false;
    }
    log.logDataLong("detachedSignature", detached ? 1 : 0);
    if (!detached) log.logDataUint32("dataContentSize", copy.getSize());
    log.logDataLong("numSigningCerts", signingCerts.getSize());

    AsnPtr signerInfos(Asn1::newSet());
    bool ok = signerInfos != nullptr;
    // Every signer is still tried after a failure, so each problem is logged, but once ok is false
    // each later SignerInfo is deleted rather than appended.
    for (int32_t i = 0; i < signingCerts.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(signingCerts, i);
        if (!cert) continue;
        Asn1* info = buildSignerInfo(*cert, hashId, contentDigest, cades, log);
        if (!info || !ok || !signerInfos->appendChild(info)) {
            delete info;
            ok = false;
        }
    }
    if (!ok) {
        log.logError("Failed to create one or more SignerInfos...");
        return false;
    }

    // A detached signature keeps only the data OID; otherwise the content follows as a [0] OCTET
    // STRING.
    Asn1* contentInfo =
        detached ? sequence({Asn1::newOid(pkcs7_oid::kData)})
                 : sequence({Asn1::newOid(pkcs7_oid::kData),
                             explicitTag(0, Asn1::newOctetString(copy.getData(), copy.getSize()))});
    // The copy is freed once it has been wrapped in the OCTET STRING.
    copy.clearAndFree();
    AsnPtr certs(Asn1::newContextConstructed(0));
    ok = certs && embedCertificates(signingCerts, includeChain, includeRoot, systemCerts, *certs, log);
    AsnPtr signedData(sequence({Asn1::newInteger(1), setOf({digestAlgorithm(hashId)}), contentInfo}));
    ok = ok && signedData;
    // The certificates field is optional and is appended only when at least one certificate went
    // in, placed before the SignerInfos.
    if (ok && certs->numChildren() > 0) ok = signedData->appendChild(certs.release());
    ok = ok && signedData->appendChild(signerInfos.release());
    if (!ok) return false;
    AsnPtr contentInfoOuter(sequence({Asn1::newOid(pkcs7_oid::kSignedData), explicitTag(0, signedData.release())}));
    // On an encoding failure out is cleared, so no partial DER is left behind.
    if (!contentInfoOuter || !contentInfoOuter->encodeBer(out, log)) {
        out.clear();
        return false;
    }
    return true;
}
