// The server's chain: completed upward from what the server sent with issuers of the
// CA and ROOT stores, anchored only in a certificate that is byte for byte one of a
// ROOT store, every issuer a CA, every certificate within its dates and its signature
// good, and the server certificate naming the host.
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/XString.h"
#include "net/tls/TlsHostMatch.h"
#include "net/tls/TlsIssuerSource.h"
#include "net/tls/TlsProtocol.h"
#include "pki/x509/TarnvikX509.h"

namespace {

// Values left in failReason: 105 for an expired certificate, 107 for a chain reaching no
// ROOT-store certificate, 106 for any other failure.
constexpr int kExpired = 105;
constexpr int kVerifyFailed = 106;
constexpr int kNoTrustedRoot = 107;
// At most 20 issuers are added before the search gives up.
constexpr int kMaxPasses = 20;

// A certificate counts as a root only when its exact DER bytes are in the store, not by name.
bool isInStore(TarnvikX509& cert, const StoreCertificates& store) {
    DataBuffer own;
    cert.getDer(own);
    return storeHolds(store, own);
}

// The first certificate of the store whose subject is the certificate's issuer and
// whose key verifies its signature.
TarnvikX509* findIssuer(TarnvikX509& cert, const XString& issuerName, const StoreCertificates& store, LogBase& log) {
    for (const auto& entry : store) {
        TarnvikX509* candidate = entry->x509.getX509();
        if (candidate == nullptr) continue;
        XString subject;
        if (!candidate->dn_getDN(true, true, subject, log)) continue;
        if (!subject.getUtf8Sb().equals(const_cast<XString&>(issuerName).getUtf8())) continue;
        // Candidates whose signature check fails log to a LogNull and leave nothing in the log.
        LogNull quiet;
        if (cert.verifyCertSignature(candidate, quiet)) return candidate;
    }
    return nullptr;
}

}  // namespace

bool TlsProtocol::validateServerCerts(TlsIssuerSource* source, const char* hostName, int& failReason,
                                      LogBase& log) {
    LogContextExitor context(log, "validateServerCerts");
    // failReason stays 106 unless a missing root or an expiry is found, and becomes 0 only on
    // success.
    failReason = kVerifyFailed;
    if (m_serverCertificates == nullptr || m_serverCertificates->getNumCerts() == 0) {
        log.logError("There are no server certificates to validate.");
        return false;
    }
    TlsStoreIssuerSource storeSource;
    if (source == nullptr) source = &storeSource;
    const StoreCertificates& roots = source->roots(log);
    log.logDataLong("certListSize", m_serverCertificates->getNumCerts());

    // Completion: from the last certificate sent, up to a ROOT-store certificate.
    std::vector<TarnvikX509*> chain;
    // The chain starts as the certificates in the order sent. A null entry ends the search with
    // false.
    for (int i = 0; i < m_serverCertificates->getNumCerts(); ++i) chain.push_back(m_serverCertificates->getCert(i, log));
    // Each pass looks at the chain's last certificate. If it is in a ROOT store, the search ends.
    // If it is self-signed but not stored, or 20 passes are done, the search fails. Otherwise its
    // issuer, sought in the ROOT stores and then the CA stores, is appended to both the chain and
    // m_serverCertificates.
    for (int pass = 0;; ++pass) {
        TarnvikX509* last = chain.back();
        if (last == nullptr) return false;
        if (isInStore(*last, roots)) break;
        XString issuerName;
        last->dn_getDN(false, true, issuerName, log);
        if (pass >= kMaxPasses || last->isSelfSigned(log)) {
            log.logError("The chain does not end in a trusted root certificate.");
            log.logDataX("rootDN", issuerName);
            failReason = kNoTrustedRoot;
            return false;
        }
        TarnvikX509* issuer = findIssuer(*last, issuerName, roots, log);
        if (issuer != nullptr) log.logInfo("Found issuer in a ROOT store.");
        else if ((issuer = findIssuer(*last, issuerName, source->intermediates(log), log)) != nullptr)
            log.logInfo("Found issuer in a CA store.");
        if (issuer == nullptr) {
            log.logDataX("issuerDN_notFound", issuerName);
            log.logError("Unable to build certificate chain to root..");
            failReason = kNoTrustedRoot;
            return false;
        }
        log.logDataX("issuerDN", issuerName);
        m_serverCertificates->appendCert(issuer);
        chain.push_back(issuer);
    }

    // A second walk over the whole chain: each certificate but the anchor must verify against the
    // next one, each but the first must be a CA (the anchor included), and none may be expired.
    // The first failure ends it.
    for (size_t j = 0; j < chain.size(); ++j) {
        TarnvikX509& cert = *chain[j];
        const bool anchor = j + 1 == chain.size();
        if (!anchor && !cert.verifyCertSignature(chain[j + 1], log)) {
            log.logError("A certificate signature in the chain does not verify.");
            return false;
        }
        if (j != 0 && !TlsHostMatch::isCaCertificate(cert, log)) {
            XString subject;
            cert.dn_getDN(true, true, subject, log);
            log.logDataX("notCaCert", subject);
            log.logError("An issuing certificate is not a certification authority.");
            return false;
        }
        if (cert.isExpired(log)) {
            XString subject;
            cert.dn_getDN(true, true, subject, log);
            log.logDataX("expiredCert", subject);
            failReason = kExpired;
            return false;
        }
    }
    // Only the server certificate is matched against the host. On a mismatch, every name it holds
    // is logged.
    if (!TlsHostMatch::certMatchesHost(*chain[0], hostName, log)) {
        log.logError("The server certificate is not for the host connected to.");
        log.logData("hostname", hostName != nullptr ? hostName : "");
        std::vector<std::string> names;
        TlsHostMatch::certNames(*chain[0], names, log);
        for (const std::string& name : names) log.logData("certificateName", name.c_str());
        return false;
    }
    log.logInfo("All certificate signatures verified.");
    failReason = 0;
    return true;
}
