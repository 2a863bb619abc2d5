/*
 * Builds and queries the library's counted certificate objects and the holders that keep
 * references to them. Factories create a Certificate with count 0 from an X.509 part, DER bytes or
 * a system-store certificate. The CertificateHolder factories then take the first reference, or
 * delete the certificate when no holder could be made. Queries go through CERT_QUERY_BEGIN: marker
 * check, the certificate's lock, then a call on the X.509 part. The private key is cached in
 * m_privateKey under m_privateKeyOwnerKey, filled by setPrivateKeyDer or read from the
 * MsCertificate context, which is found or made only when first needed.
 */
#include "pki/x509/Certificate.h"

#include <memory>
#include <new>

#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/ValidityMarker.h"
#include "pki/store/MsCertificate.h"
#include "pki/store/SystemCerts.h"

// Copies all six fields, so a certificate keeps its own key location apart from the source.
void MsPrivateKeyInfo::copyFrom(const MsPrivateKeyInfo& other) {
    providerName.copyFromX(other.providerName);
    containerName.copyFromX(other.containerName);
    providerType = other.providerType;
    machineKeyset = other.machineKeyset;
    silent = other.silent;
    keyExchange = other.keyExchange;
}

// The marker is checked by every method and cleared by the destructor, so a call on a destroyed
// object fails checkMarker.
Certificate::Certificate() : m_marker(kMarker) {}

Certificate::~Certificate() {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    // The certificate owns its context and deletes it; the key cache and its protecting key are
    // wiped, not just freed.
    delete m_msCert;
    m_msCert = nullptr;
    m_privateKey.secureClear();
    m_privateKeyOwnerKey.secureClear();
    clearMarker(m_marker);
}

// A certificate whose getX509 gives no X.509 part is deleted and null returned. The new one has
// count 0.
Certificate* Certificate::createNew() {
    Certificate* cert = new (std::nothrow) Certificate();
    if (cert && !cert->getX509()) {
        delete cert;
        return nullptr;
    }
    return cert;
}

// Null x509 gives null. Unlike createNew, the X.509 part given is attached without further checks.
Certificate* Certificate::createFromX509(TarnvikX509* x509) {
    if (!x509) return nullptr;
    Certificate* cert = new (std::nothrow) Certificate();
    if (cert) cert->setX509(x509);
    return cert;
}

Certificate* Certificate::createFromX509AddRef(TarnvikX509* x509) {
    Certificate* cert = createFromX509(x509);
    if (cert) cert->incRefCount();
    return cert;
}

// Ownership of msCert passes in at once. Before it is stored in the certificate it is deleted here
// on failure; after that the unique_ptr's deletion of the certificate takes it along on each early
// return.
Certificate* Certificate::createFromMsCert(MsCertificate* msCert, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "createFromMsCert");
    if (!msCert) return nullptr;
    std::unique_ptr<Certificate> cert(createNew());
    if (!cert) {
        delete msCert;
        return nullptr;
    }
    cert->m_msCert = msCert;
    DataBuffer der;
    if (!msCert->getDer(der, &log)) return nullptr;
    cert->m_keyInfo.copyFrom(msCert->getKeyInfo());
    if (!cert->getX509()->loadX509Der(der, log)) return nullptr;
    DataBuffer key;
    bool notExportable = false;
    LogNull quiet;
    // The key is read with a silent log; a key that cannot be read leaves the certificate keyless
    // rather than failing creation.
    if (msCert->msCertGetPrivateKey(skipInteractive, key, notExportable, quiet)) cert->setPrivateKeyDer(key, log);
    // Wipes the local copy, as setPrivateKeyDer keeps its own protected copy.
    key.secureClear();
    return cert.release();
}

Certificate* Certificate::createFromMsContext(std::shared_ptr<const StoreCertificate> context, bool skipInteractive,
                                              LogBase& log) {
    if (!context) return nullptr;
    LogContextExitor logContext(log, "createFromMsContext");
    MsCertificate* msCert = MsCertificate::createNew();
    if (!msCert) return nullptr;
    // The context moves into msCert, which createFromMsCert then owns in every case.
    msCert->initializeCert(std::move(context), log);
    return createFromMsCert(msCert, skipInteractive, log);
}

Certificate* certCreateFromDer(const unsigned char* bytes, uint32_t length, const MsPrivateKeyInfo* keyInfo,
                               LogBase& log) {
    LogContextExitor context(log, "certCreateFromDer");
    Certificate* cert = Certificate::createNew();
    if (!cert) return nullptr;
    // The key location is copied before the load, so a key container is known for a certificate
    // made from bare bytes.
    if (keyInfo) cert->m_keyInfo.copyFrom(*keyInfo);
    if (!cert->getX509()->loadX509DerAlt(bytes, length, log)) {
        delete cert;
        return nullptr;
    }
    return cert;
}

// Each query: marker, lock, then the X.509 part (none: false without a message).
#define CERT_QUERY_BEGIN                                        \
    checkMarker(m_marker, kMarker);                             \
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));    \
    TarnvikX509* x509 = getX509();                              \
    if (!x509) return false

bool Certificate::isSelfSigned(LogBase& log) {
    CERT_QUERY_BEGIN;
    return x509->isSelfSigned(log);
}

bool Certificate::getSubjectDN(XString& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->dn_getDN(true, true, out, log);
}

bool Certificate::getIssuerDN(XString& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->dn_getDN(false, true, out, log);
}

bool Certificate::getSubjectDnValues(XString& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->dn_getDN(true, false, out, log);
}

bool Certificate::getIssuerDnValues(XString& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->dn_getDN(false, false, out, log);
}

Asn1* Certificate::getIssuerAsn(LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    TarnvikX509* x509 = getX509();
    return x509 ? x509->getDnAsn(false, log) : nullptr;
}

bool Certificate::getSerialNumber(XString& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->getSerialNumber(out, log);
}

// out is appended to, so success is judged by growth: 100 bytes before and 900 after gives true;
// no growth gives false.
bool Certificate::getDer(DataBuffer& out) {
    CERT_QUERY_BEGIN;
    const uint32_t before = out.getSize();
    x509->getDer(out);
    return out.getSize() > before;
}

bool Certificate::getEmailAddress(XString& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->getSubjectEmail(out, log);
}

bool Certificate::getSubjectKeyId(StringBuffer& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->getSubjectKeyIdentifier(out, log);
}

// The identifier comes as Base64 text; out gets its decoded bytes, and an empty decode gives false
// even when text was found.
bool Certificate::getAuthorityKeyId(DataBuffer& out, XString* base64, LogBase& log) {
    out.clear();
    if (base64) base64->clear();
    CERT_QUERY_BEGIN;
    StringBuffer text;
    if (!x509->getAuthorityKeyIdentifier(text, log)) return false;
    if (base64) base64->appendSbUtf8(text);
    out.appendEncoded(text.getString(), "base64");
    return out.getSize() != 0;
}

bool Certificate::getPublicKeyDer(DataBuffer& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    return x509->x509_getPublicKey(out, log);
}

bool Certificate::verifySignedBy(Certificate* issuer, LogBase& log) {
    CERT_QUERY_BEGIN;
    // A null issuer is passed on as null, so then only a self-signed certificate can verify.
    return x509->verifyCertSignature(issuer ? issuer->getX509() : nullptr, log);
}

bool Certificate::getSubjectPart(const char* name, XString& out, LogBase& log) { return part(true, name, out, log); }
bool Certificate::getIssuerPart(const char* name, XString& out, LogBase& log) { return part(false, name, out, log); }

// Maps an exact-case part name to its attribute OID. "E" on the subject uses the subject email
// lookup instead; on the issuer it uses the email attribute OID. A null name gives false without a
// message; an unknown name is logged. out is cleared first in every case.
bool Certificate::part(bool subject, const char* name, XString& out, LogBase& log) {
    out.clear();
    CERT_QUERY_BEGIN;
    if (!name) return false;
    const StringBuffer wanted(name);
    const char* oid = nullptr;
    if (wanted.equals("CN")) oid = "2.5.4.3";
    else if (wanted.equals("C")) oid = "2.5.4.6";
    else if (wanted.equals("L")) oid = "2.5.4.7";
    else if (wanted.equals("O")) oid = "2.5.4.10";
    else if (wanted.equals("OU")) oid = "2.5.4.11";
    else if (wanted.equals("S") || wanted.equals("ST")) oid = "2.5.4.8";
    else if (wanted.equals("E")) {
        if (subject) return x509->getSubjectEmail(out, log);
        oid = "1.2.840.113549.1.9.1";
    }
    if (!oid) {
        log.logError(subject ? "Unrecognized certificate subect part" : "Unrecognized certificate issuer part");
        log.logData("part", name);
        return false;
    }
    return subject ? x509->getSubjectPart(oid, out, log) : x509->getIssuerPart(oid, out, log);
}

// out is made secure and emptied first, so false always leaves it empty. The cached bytes are
// recovered with m_privateKeyOwnerKey.
bool Certificate::getCachedPrivateKey(DataBuffer& out, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    out.setSecure(true);
    out.secureClear();
    if (m_privateKey.isEmpty()) return false;
    return m_privateKey.getSecData(m_privateKeyOwnerKey, out, log) && out.getSize() != 0;
}

// The caller's buffer is marked secure. The cache is wiped before anything else, so empty DER
// leaves no key and returns true; other DER is stored protected under m_privateKeyOwnerKey.
bool Certificate::setPrivateKeyDer(DataBuffer& der, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    der.setSecure(true);
    m_privateKey.secureClear();
    if (der.getSize() == 0) return true;
    return m_privateKey.setSecDataBytes(m_privateKeyOwnerKey, der.getData(), der.getSize(), log);
}

// Takes no lock itself; getMsCertificate, hasPrivateKey and certGetPrivateKeyAsDER call it while
// holding the certificate's lock. Once m_msCert is set it is reused. Otherwise the system stores
// are searched by serial number and issuer CN first, and only when that finds nothing is a context
// made from the DER with m_keyInfo.
bool Certificate::buildMsCertContext(LogBase& log) {
    if (m_msCert) return true;
    TarnvikX509* x509 = getX509();
    if (!x509) return false;
    LogContextExitor context(log, "buildMsCertContext");
    DataBuffer der;
    x509->getDer(der);
    // Without DER there is nothing to search for or build from, so the stores are not opened.
    if (der.getSize() == 0) return false;
    XString serial, issuerCN;
    getSerialNumber(serial, log);
    getIssuerPart("CN", issuerCN, log);
    {
        // Each call looks at the stores afresh, through a SystemCerts of its own.
        SystemCertsHolder holder;
        if (SystemCerts* systemCerts = holder.getSystemCerts())
            m_msCert = systemCerts->msFindMsCertBySerialAndIssuerCN(serial.getUtf8(), issuerCN.getUtf8(), log);
    }
    if (!m_msCert) m_msCert = msCert_createFromDer(der.getData(), der.getSize(), &m_keyInfo, log);
    return m_msCert != nullptr;
}

MsCertificate* Certificate::getMsCertificate(LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    return buildMsCertContext(log) ? m_msCert : nullptr;
}

bool Certificate::hasPrivateKey(bool checkKeyContainer, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    // A cached key is enough; the key container is consulted only when checkKeyContainer is set,
    // which may build the context.
    if (!m_privateKey.isEmpty()) return true;
    return checkKeyContainer && buildMsCertContext(log) && m_msCert->msHasPrivateKey(log);
}

// Tries the cache first; otherwise reads the key through the context and stores it in the cache,
// so later calls are answered from memory.
bool certGetPrivateKeyAsDER(Certificate& cert, DataBuffer& out, bool& notExportable, LogBase& log) {
    LogContextExitor context(log, "certGetPrivateKeyAsDER");
    out.setSecure(true);
    notExportable = false;
    out.secureClear();
    if (cert.getCachedPrivateKey(out, log)) return true;
    // The lock is taken only after the cache check, which locks for itself.
    CritSecExitor lock(static_cast<TarnvikCritSec&>(cert));
    if (log.verboseLogging) log.logInfo("Checking via Crypto API for a private key...");
    // Key reading here is never told to skip interaction; notExportable is set by the container's
    // answer.
    if (!cert.buildMsCertContext(log) || !cert.m_msCert->msCertGetPrivateKey(false, out, notExportable, log))
        return false;
    return cert.setPrivateKeyDer(out, log);
}

CertificateHolder::CertificateHolder() : m_marker(kMarker) {}

CertificateHolder::~CertificateHolder() {
    checkMarker(m_marker, kMarker);
    // Gives back the one reference the holder owns.
    if (m_cert) m_cert->decRefCount();
    m_cert = nullptr;
    clearMarker(m_marker);
}

// Null and the already-held certificate are ignored, so setCert cannot empty a holder. The new
// reference is taken before the old one is given back.
void CertificateHolder::setCert(Certificate* cert) {
    checkMarker(m_marker, kMarker);
    if (!cert || cert == m_cert) return;
    cert->incRefCount();
    if (m_cert) m_cert->decRefCount();
    m_cert = cert;
}

Certificate* CertificateHolder::getCert() const {
    checkMarker(m_marker, kMarker);
    return m_cert;
}

// The holder takes the first reference: a certificate fresh from a factory goes from count 0 to 1.
CertificateHolder* CertificateHolder::createFromCert(Certificate* cert) {
    if (!cert) return nullptr;
    CertificateHolder* holder = new (std::nothrow) CertificateHolder();
    if (holder) holder->setCert(cert);
    return holder;
}

namespace {
// A certificate no holder took is destroyed when the holder cannot be made.
CertificateHolder* holdOrDestroy(Certificate* cert) {
    if (!cert) return nullptr;
    CertificateHolder* holder = CertificateHolder::createFromCert(cert);
    if (!holder) delete cert;
    return holder;
}
}  // namespace

CertificateHolder* CertificateHolder::createFromX509(TarnvikX509* x509) {
    return holdOrDestroy(Certificate::createFromX509(x509));
}

CertificateHolder* CertificateHolder::createFromMsCert(MsCertificate* msCert, bool skipInteractive, LogBase& log) {
    return holdOrDestroy(Certificate::createFromMsCert(msCert, skipInteractive, log));
}

CertificateHolder* CertificateHolder::createFromMsContext(std::shared_ptr<const StoreCertificate> context,
                                                          bool skipInteractive, LogBase& log) {
    return holdOrDestroy(Certificate::createFromMsContext(std::move(context), skipInteractive, log));
}

CertificateHolder* CertificateHolder::createFromDer(const unsigned char* bytes, uint32_t length,
                                                    const MsPrivateKeyInfo* keyInfo, LogBase& log) {
    return holdOrDestroy(certCreateFromDer(bytes, length, keyInfo, log));
}

Certificate* CertificateHolder::getNthCert(const ExtPtrArray& holders, int32_t index) {
    // Null for a missing element or for a holder that holds nothing.
    auto* holder = static_cast<CertificateHolder*>(holders.elementAt(index));
    return holder ? holder->getCert() : nullptr;
}

// On a failed append the holder is deleted, which gives back the reference it had just taken.
bool CertificateHolder::appendNewCertHolder(Certificate* cert, ExtPtrArray& holders, LogBase&) {
    CertificateHolder* holder = createFromCert(cert);
    if (!holder) return false;
    if (holders.appendObject(holder)) return true;
    delete holder;
    return false;
}

// Shares each certificate by adding a reference, not by copying it. Empty holders are skipped, and
// true is returned even when some appends failed.
bool CertificateHolder::copyCertHolders(const ExtPtrArray& from, ExtPtrArray& to) {
    for (int32_t i = 0; i < from.getSize(); ++i) {
        Certificate* cert = getNthCert(from, i);
        if (!cert) continue;
        CertificateHolder* holder = createFromCert(cert);
        if (holder && !to.appendObject(holder)) delete holder;
    }
    return true;
}
