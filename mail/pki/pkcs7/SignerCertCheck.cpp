#include "pki/pkcs7/SignerCertCheck.h"

#include <memory>

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/XString.h"
#include "pki/pkcs7/Pkcs7.h"
#include "pki/store/CertificateStore.h"
#include "pki/store/StoreReader.h"
#include "pki/store/SystemCerts.h"
#include "pki/x509/Certificate.h"
#include "pki/x509/TarnvikX509.h"

namespace {

constexpr int kMaxChain = 20;

bool isInRootStore(TarnvikX509& root, LogBase& log) {
    DataBuffer der;
    root.getDer(der);
    std::unique_ptr<Certificate> probe(certCreateFromDer(der.getData(), der.getSize(), nullptr, log));
    if (!probe) return false;
    for (bool machine : {false, true}) {
        std::unique_ptr<CertificateStore> store(CertificateStore::openSystemStore(machine, "ROOT", true, &log));
        const StoreCertificate* found = store ? store->msFindIssuer(*probe, log) : nullptr;
        if (found && found->der.equals(der)) return true;
    }
    return false;
}

}  // namespace

bool verifyCertSignaturesToRoot(TarnvikX509& start, SystemCerts& systemCerts, LogBase& log) {
    LogContextExitor ctx(log, "verifyCertSignaturesToRoot");
    TarnvikX509* cert = &start;
    for (int depth = 0; depth <= kMaxChain; ++depth) {
        if (cert->isSelfSigned(log)) {
            log.logInfo("This is the root certificate.");
            if (!cert->verifyCertSignature(nullptr, log)) {
                log.logError("Certificate signature verification failed.");
                return false;
            }
            if (!isInRootStore(*cert, log)) {
                log.logError("The root certificate is not in a ROOT store.");
                return false;
            }
            return true;
        }
        XString issuerValues, issuerNames;
        if (!cert->dn_getDN(false, false, issuerValues, log) || !cert->dn_getDN(false, true, issuerNames, log)) {
            log.logError("Cannot get issuer DN.");
            return false;
        }
        TarnvikX509* issuer = systemCerts.findBySubjectDN_x509(issuerValues.getUtf8(), issuerNames.getUtf8(), true, log);
        if (!issuer) {
            log.logError("Failed to find issuer certificate.");
            log.logDataX("issuerDN", issuerValues);
            return false;
        }
        if (!cert->verifyCertSignature(issuer, log)) {
            log.logError("Certificate signature verification failed.");
            return false;
        }
        cert = issuer;
    }
    log.logError("Too many certs in chain.");
    return false;
}

bool verifySigningCertSignatures(Pkcs7_SignedData& signedData, SystemCerts& systemCerts, LogBase& log) {
    for (int32_t i = 0; i < signedData.numSignerCerts(); ++i) {
        TarnvikX509* cert = signedData.getSignerCert(i);
        if (!cert || !verifyCertSignaturesToRoot(*cert, systemCerts, log)) {
            log.logError("Failed to verify signing certificate signature.");
            return false;
        }
    }
    return signedData.numSignerCerts() > 0;
}
