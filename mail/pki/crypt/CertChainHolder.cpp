/*
 * Keeps a TLS endpoint's certificates and hands out their DER or a certificate's private key.
 * ClsCertChain runs every method under its own critical section. CertChainHolder takes its own
 * lock first and then forwards to the chain, so the holder's lock is always taken before the
 * chain's, and answers 0 or false when it holds no chain.
 */
#include "pki/crypt/CertChainHolder.h"

#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "pki/x509/Certificate.h"

ClsCertChain::ClsCertChain() { m_certs.ownsItems = true; }

ClsCertChain::~ClsCertChain() {
    CritSecExitor lock(*this);
    m_certs.removeAllObjects();
}

bool ClsCertChain::appendCert(Certificate* cert, LogBase& log) {
    CritSecExitor lock(*this);
    return cert && CertificateHolder::appendNewCertHolder(cert, m_certs, log);
}

int32_t ClsCertChain::getNumCerts() {
    CritSecExitor lock(*this);
    return m_certs.getSize();
}

bool ClsCertChain::getCertDer(int32_t index, DataBuffer& out) {
    CritSecExitor lock(*this);
    out.clear();
    Certificate* cert = CertificateHolder::getNthCert(m_certs, index);
    return cert && cert->getDer(out);
}

bool ClsCertChain::getPrivateKey(int32_t index, DataBuffer& keyDer, Certificate** cert, bool& notExportable,
                                 LogBase& log) {
    CritSecExitor lock(*this);
    LogContextExitor context(log, "getPrivateKey");
    notExportable = false;
    // keyDer is made secure and wiped before the lookup, so an index without a certificate leaves
    // it empty.
    keyDer.setSecure(true);
    keyDer.secureClear();
    Certificate* found = CertificateHolder::getNthCert(m_certs, index);
    if (!found) return false;
    const bool exported = certGetPrivateKeyAsDER(*found, keyDer, notExportable, log);
    if (!exported && notExportable) log.logError("Unable to export the private key.");
    // A failed export is fatal unless the key was refused and a cert pointer was given: refused
    // with cert null answers false, refused with cert given answers true. A successful export also
    // hands out the certificate when asked.
    if (!exported && !(notExportable && cert)) return false;
    if (cert) {
        // The added reference is the caller's to release.
        found->incRefCount();
        *cert = found;
    }
    return true;
}

bool ClsCertChain::getPrivateKeyDer(int32_t index, DataBuffer& keyDer, LogBase& log) {
    bool notExportable = false;
    return getPrivateKey(index, keyDer, nullptr, notExportable, log);
}

CertChainHolder::CertChainHolder(ClsCertChain* chain) : m_chain(chain) {}

CertChainHolder::~CertChainHolder() {
    CritSecExitor lock(m_lock);
    // The chain is owned by the holder and deleted under the holder's lock.
    delete m_chain;
    m_chain = nullptr;
}

int32_t CertChainHolder::getNumCerts() const {
    CritSecExitor lock(m_lock);
    return m_chain ? m_chain->getNumCerts() : 0;
}

bool CertChainHolder::getCertDer(int32_t index, DataBuffer& out, LogBase&) const {
    CritSecExitor lock(m_lock);
    if (!m_chain) {
        out.clear();
        return false;
    }
    return m_chain->getCertDer(index, out);
}

bool CertChainHolder::getChainPrivateKeyDer(int32_t index, DataBuffer& keyDer, LogBase& log) {
    CritSecExitor lock(m_lock);
    return m_chain && m_chain->getPrivateKeyDer(index, keyDer, log);
}

bool CertChainHolder::getChainPrivateKey(int32_t index, DataBuffer& keyDer, Certificate** cert, bool& notExportable,
                                         LogBase& log) {
    CritSecExitor lock(m_lock);
    // Reset first so notExportable reads false even when no chain is held.
    notExportable = false;
    return m_chain && m_chain->getPrivateKey(index, keyDer, cert, notExportable, log);
}
