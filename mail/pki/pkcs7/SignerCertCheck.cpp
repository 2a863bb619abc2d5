/*
 * Walks each recorded signer's certificate upward, issuer by issuer, until it reaches a
 * certificate whose DER is held in a ROOT store, and answers a SignerTrust. At every step the
 * certificate must be valid at the signing time, and every certificate above the first must carry
 * a cA basicConstraints. Issuers are looked for first in the ROOT stores, matched by subject DN
 * and a verifying signature, and then in systemCerts by subject DN, with the signature checked
 * afterwards. The ROOT stores are read once per chain walk, before the loop starts.
 */
#include "pki/pkcs7/SignerCertCheck.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/SystemTimeRec.h"
#include "foundation/XString.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/store/StoreReader.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/TarnvikX509.h"

namespace {

// Bounds the walk at 20 certificates (depths 0 to 19), so an issuer loop among systemCerts ends as
// kBrokenChain instead of running on.
constexpr int kMaxChain = 20;

// Membership is decided on the certificate's DER encoding through storeHolds, not on its names.
bool isInStore(TarnvikX509& cert, const StoreCertificates& store) {
    DataBuffer own;
    cert.getDer(own);
    return storeHolds(store, own);
}

// The ROOT store's certificate whose subject is the issuer named and whose key verifies
// the certificate's signature.
TarnvikX509* rootIssuerOf(TarnvikX509& cert, XString& issuerName, const StoreCertificates& roots, LogBase& log) {
    // Store order decides among several roots with the same subject: the first whose key verifies
    // the signature wins. Entries without a parsed certificate or a readable DN are skipped. The
    // signature check logs quietly because failing candidates are expected here.
    for (const auto& entry : roots) {
        TarnvikX509* candidate = entry->x509.getX509();
        XString subject;
        if (candidate == nullptr || !candidate->dn_getDN(true, true, subject, log)) continue;
        if (!subject.getUtf8Sb().equals(issuerName.getUtf8())) continue;
        LogNull quiet;
        if (cert.verifyCertSignature(candidate, quiet)) return candidate;
    }
    return nullptr;
}

// basicConstraints with cA TRUE.
bool isCa(TarnvikX509& cert, LogBase& log) {
    DataBuffer der;
    LogNull quiet;
    // A certificate without basicConstraints returns false with no log line; only a present but
    // non-matching extension is logged. An empty SEQUENCE, where cA is left at its FALSE default,
    // fails the size test.
    if (!cert.getExtensionDer("2.5.29.19", der, quiet)) return false;
    // SEQUENCE { BOOLEAN cA, ... }: 30 len 01 01 ff
    const uint8_t* p = der.getData();
    const bool ca = der.getSize() >= 5 && p[0] == 0x30 && p[2] == 0x01 && p[3] == 0x01 && p[4] != 0;
    if (!ca) log.logError("An issuing certificate is not a certification authority.");
    return ca;
}

bool validAt(TarnvikX509& cert, int64_t at, LogBase& log) {
    SystemTimeRec from, to;
    // Both bounds are inclusive, so a time equal to notAfter still passes. A certificate whose
    // dates cannot be read is reported as not valid at the signing time.
    if (cert.getValidFrom(from, log) && cert.getValidTo(to, log) && at >= from.toUnixTime64() &&
        at <= to.toUnixTime64())
        return true;
    XString subject;
    cert.dn_getDN(true, true, subject, log);
    log.logError("A certificate of the chain was not valid at the signing time.");
    log.logDataX("expiredCert", subject);
    return false;
}

// Reads the user's ROOT store and then the machine's into the same list; neither read's result is
// checked.
const StoreCertificates& rootStores(StoreCertificates& roots, LogBase& log) {
    StoreReader::readStore(false, "ROOT", roots, log);
    StoreReader::readStore(true, "ROOT", roots, log);
    return roots;
}

}  // namespace

bool signingTimeSeconds(const char* utcTime, int64_t& out) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int consumed = 0;
    // Demands exactly 13 characters and that %n lands at 13, so trailing text or a missing Z is
    // refused; twelve digits followed by Z fill six fields and set consumed to 13.
    if (utcTime == nullptr || std::strlen(utcTime) != 13 ||
        std::sscanf(utcTime, "%2d%2d%2d%2d%2d%2dZ%n", &year, &month, &day, &hour, &minute, &second, &consumed) != 6 ||
        consumed != 13)
        return false;
    // Seconds up to 60 are let through, so a leap second parses.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
    SystemTimeRec t;
    t.clear();
    // Two-digit years pivot at 50: 49 becomes 2049 and 50 becomes 1950.
    t.m_year = uint16_t(year + (year < 50 ? 2000 : 1900));
    t.m_month = uint16_t(month);
    t.m_day = uint16_t(day);
    t.m_hour = uint16_t(hour);
    t.m_minute = uint16_t(minute);
    t.m_second = uint16_t(second);
    // The Z suffix means UTC, so the record is flagged as not local before conversion.
    t.m_isLocal = false;
    out = t.toUnixTime64();
    return true;
}

SignerTrust verifyCertSignaturesToRoot(TarnvikX509& start, int64_t at, SystemCerts& systemCerts, LogBase& log) {
    LogContextExitor ctx(log, "verifyCertSignaturesToRoot");
    StoreCertificates roots;
    rootStores(roots, log);
    TarnvikX509* cert = &start;
    // Each pass checks one certificate and then moves cert to its issuer. Example: a leaf at depth
    // 0, an intermediate taken from systemCerts at depth 1 that must be a CA, and a root found by
    // rootIssuerOf at depth 2 that is in the store end the walk as kTrusted.
    for (int depth = 0; depth < kMaxChain; ++depth) {
        if (!validAt(*cert, at, log)) return SignerTrust::kExpired;
        // The starting certificate is exempt, since an end-entity certificate need not be a CA;
        // every issuer above it must be one.
        if (depth > 0 && !isCa(*cert, log)) return SignerTrust::kBrokenChain;
        // Reaching a store certificate ends the walk even at depth 0, so a signer certificate that
        // is itself in a ROOT store is trusted. A self-signed anchor must also pass its own
        // signature check; an anchor issued by another certificate is accepted on store membership
        // alone.
        if (isInStore(*cert, roots)) {
            if (!cert->isSelfSigned(log) || cert->verifyCertSignature(nullptr, log)) {
                log.logInfo("The chain ends in a ROOT store certificate.");
                return SignerTrust::kTrusted;
            }
            log.logError("Certificate signature verification failed.");
            return SignerTrust::kBrokenChain;
        }
        XString issuerName;
        if (!cert->dn_getDN(false, true, issuerName, log)) {
            log.logError("Cannot get issuer DN.");
            return SignerTrust::kBrokenChain;
        }
        // A self-signed certificate outside the store cannot lead any further, so the walk stops
        // at an unknown root instead of trusting it.
        if (cert->isSelfSigned(log)) {
            log.logInfo("This is the root certificate.");
            log.logError("The root certificate is not in a ROOT store.");
            log.logDataX("rootDN", issuerName);
            return SignerTrust::kUnknownRoot;
        }
        // An issuer found here has already verified cert's signature inside rootIssuerOf, so only
        // the systemCerts branch verifies again. On the next pass either issuer still faces the
        // validity and CA checks before the store test.
        TarnvikX509* issuer = rootIssuerOf(*cert, issuerName, roots, log);
        if (issuer == nullptr) {
            XString issuerValues;
            cert->dn_getDN(false, false, issuerValues, log);
            // The lookup gets the issuer DN in a second form alongside issuerName, and searches
            // whatever systemCerts holds.
            issuer = systemCerts.findBySubjectDN_x509(issuerValues.getUtf8(), issuerName.getUtf8(), true, log);
            if (issuer == nullptr) {
                log.logError("Failed to find issuer certificate.");
                log.logDataX("issuerDN", issuerName);
                return SignerTrust::kUnknownRoot;
            }
            if (!cert->verifyCertSignature(issuer, log)) {
                log.logError("Certificate signature verification failed.");
                return SignerTrust::kBrokenChain;
            }
        }
        // cert now points at a certificate owned by the roots list or by systemCerts, and both
        // outlive the loop.
        cert = issuer;
    }
    log.logError("Too many certs in chain.");
    return SignerTrust::kBrokenChain;
}

SignerTrust verifySigningCertSignatures(Pkcs7_SignedData& signedData, SystemCerts& systemCerts, LogBase& log) {
    // Signers are checked in index order and the first refusal is returned, so no later signer is
    // checked once one fails.
    for (int32_t i = 0; i < signedData.numSignerCerts(); ++i) {
        TarnvikX509* cert = signedData.getSignerCert(i);
        StringBuffer time;
        int64_t at = 0;
        // A missing or unparsable signing time falls back to the current UTC time, so the chain
        // must then be valid now.
        if (!signedData.getSigningTime(i, time) || !signingTimeSeconds(time.getString(), at)) {
            SystemTimeRec now;
            now.setCurrentUtc();
            at = now.toUnixTime64();
        }
        const SignerTrust trust =
            cert ? verifyCertSignaturesToRoot(*cert, at, systemCerts, log) : SignerTrust::kBrokenChain;
        if (trust != SignerTrust::kTrusted) {
            log.logError("Failed to verify signing certificate signature.");
            log.logData("reason", trust == SignerTrust::kExpired       ? "expired"
                                  : trust == SignerTrust::kUnknownRoot ? "unknown root"
                                                                       : "broken chain");
            return trust;
        }
    }
    return SignerTrust::kTrusted;
}
