/*
 * Implements the certificate cache: addCertificate turns a certificate into a key of serial, ":"
 * and issuer CN (with fallbacks), lengthens that key by the subject DN when another subject
 * already holds it, and then fills the four hash maps and the ordered holder list. Every lookup
 * ends in m_certsByKey; DN and address lookups first map their text to such a key. The maps are
 * created lazily by createHashMaps, which each adding or finding method calls under the object's
 * lock before it touches them.
 */
#include "pki/x509/CertRepository.h"

#include <new>

#include "foundation/DataBuffer.h"
#include "foundation/HashMap.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/ValidityMarker.h"
#include "foundation/XString.h"
#include "pki/x509/Certificate.h"

namespace {

// Both helpers write only when the log asks for verbose output, so ordinary runs skip these
// traces.
void verboseData(LogBase& log, const char* tag, const char* value) {
    if (log.verboseLogging) log.logData(tag, value);
}

void verboseInfo(LogBase& log, const char* text) {
    if (log.verboseLogging) log.logInfo(text);
}

// ASCII lower case: the e-mail key as stored and as looked up.
void lowerAscii(StringBuffer& sb) {
    // Edits the buffer's bytes in place and changes only A to Z, so the bytes of UTF-8 multi-byte
    // characters, which are all 0x80 or above, pass through unchanged.
    char* p = const_cast<char*>(sb.getString());
    for (uint32_t i = 0; i < sb.getSize(); ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = char(p[i] - 'A' + 'a');
}

// The certificate of this key is the one being added again when it also holds the same
// public key: a re-issue that changed only the signature algorithm counts as the same.
bool isSameCertificate(Certificate& cached, Certificate& cert) {
    // The same object needs no key comparison; otherwise a failure to read either public key
    // counts as a different certificate.
    if (&cached == &cert) return true;
    LogNull quiet;
    DataBuffer cachedKey, key;
    return cached.getPublicKeyDer(cachedKey, quiet) && cert.getPublicKeyDer(key, quiet) && cachedKey.equals(key);
}

}  // namespace

CertRepository::CertRepository() : m_marker(kMarker) {}

CertRepository::~CertRepository() {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    delete m_subjectDnToKey;
    delete m_subjectDnToIssuerDn;
    delete m_emailToKey;
    delete m_certsByKey;
    clearMarker(m_marker);
    m_certs.removeAllObjects();
}

// Creates only the maps that are still null, so repeated calls cost nothing once all four exist;
// after a failed creation the maps already made stay, and a later call retries the rest.
bool CertRepository::createHashMaps(LogBase& log) {
    for (HashMap** map : {&m_subjectDnToKey, &m_subjectDnToIssuerDn, &m_emailToKey, &m_certsByKey}) {
        if (*map) continue;
        *map = HashMap::createNewObject(400);
        if (!*map) {
            log.logError("Failed to create cert repository hash map.");
            return false;
        }
    }
    return true;
}

// Assumes m_certsByKey exists; every caller runs createHashMaps first.
Certificate* CertRepository::certOfKey(const char* key) {
    auto* holder = static_cast<CertificateHolder*>(m_certsByKey->hashLookup(key));
    return holder ? holder->getCert() : nullptr;
}

// Builds serial ":" name. For example, serial "01AB" issued by CN "Example CA" gives "01AB:Example
// CA". Without a serial no key is made and the certificate cannot be added.
bool CertRepository::certificateKey(Certificate& cert, const StringBuffer& subjectDn, StringBuffer& key,
                                    LogBase& log) {
    XString serial;
    if (!cert.getSerialNumber(serial, log) || serial.isEmpty()) {
        log.logError("No serial number.");
        return false;
    }
    key.appendSb(serial.getUtf8Sb());
    key.appendChar(':');
    LogNull quiet;
    XString name;
    // A self-signed certificate is keyed by its subject CN, or by its whole subject DN values when
    // it has no CN.
    if (cert.isSelfSigned(quiet)) {
        if (cert.getSubjectPart("CN", name, quiet) && !name.isEmpty()) {
            verboseInfo(log, "using subjectCN for self-issued certificate.");
            key.appendSb(name.getUtf8Sb());
        } else {
            verboseInfo(log, "using issuerDN for self-issued certificate.");
            key.appendSb(subjectDn);
        }
        return true;
    }
    if (cert.getIssuerPart("CN", name, quiet) && !name.isEmpty()) {
        key.appendSb(name.getUtf8Sb());
        return true;
    }
    verboseInfo(log, "using issuerDN because no issuerCN exists.");
    // With no issuer CN, the issuer DN values text takes its place.
    if (!cert.getIssuerDnValues(name, quiet) || name.isEmpty()) {
        log.logError("No Issuer DN.");
        return false;
    }
    key.appendSb(name.getUtf8Sb());
    return true;
}

bool CertRepository::addCertificate(Certificate* cert, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    LogContextExitor context(log, "addCertificate");
    if (!createHashMaps(log)) return false;
    if (!cert) {
        log.logError("no pcert!");
        return false;
    }
    XString subjectX;
    if (!cert->getSubjectDnValues(subjectX, log)) {
        log.logError("Failed to get subject DN");
        return false;
    }
    const StringBuffer& subjectDn = subjectX.getUtf8Sb();
    StringBuffer key;
    if (!certificateKey(*cert, subjectDn, key, log)) return false;
    // A key already held by another subject's certificate gets the subject appended, so
    // this subject's DN and address lead to its own certificate.
    Certificate* holderOfKey = certOfKey(key.getString());
    if (holderOfKey) {
        XString otherSubject;
        LogNull quiet;
        holderOfKey->getSubjectDnValues(otherSubject, quiet);
        // Example: "01AB:Example CA" held by subject "Alice" while "Bob" is added becomes
        // "01AB:Example CA:Bob", and holderOfKey becomes whatever that longer key finds, usually
        // nothing.
        if (!otherSubject.getUtf8Sb().equals(subjectDn.getString())) {
            key.appendChar(':');
            key.appendSb(subjectDn);
            holderOfKey = certOfKey(key.getString());
        }
    }
    if (holderOfKey && isSameCertificate(*holderOfKey, *cert)) {
        verboseData(log, "certAlreadyCached", subjectDn.getString());
        DataBuffer privateKey, cachedKey;
        // The cached object stays in place; it only takes the new one's private key, and only when
        // it has none of its own.
        if (holderOfKey != cert && cert->getCachedPrivateKey(privateKey, log) &&
            !holderOfKey->getCachedPrivateKey(cachedKey, log)) {
            holderOfKey->setPrivateKeyDer(privateKey, log);
            log.logInfo("Adding the private key to the cached cert.");
        }
        return true;
    }
    LogNull quiet;
    StringBuffer keyId, idKey;
    if (cert->getSubjectKeyId(keyId, quiet)) {
        keyId.trimWhitespace();
        idKey.append("SubjectKeyId:");
        idKey.appendSb(keyId);
    }
    const bool ownsKey = !holderOfKey;
    // False when the certificate has no subject key identifier, so such a certificate can be
    // stored only under its serial key.
    const bool ownsKeyId = idKey.getSize() != 0 && !m_certsByKey->hashContains(idKey.getString());
    // Its serial and issuer taken by another certificate of its subject, a certificate is
    // kept only when its key identifier finds it; adding it again then adds nothing.
    if (!ownsKey && !ownsKeyId) {
        verboseData(log, "certKeysTaken", subjectDn.getString());
        return true;
    }
    // Another certificate of a subject already cached (a renewal, another issuer's, or an
    // impostor's named like it) is kept and found by its serial and issuer and by its key
    // identifier; the subject's DN and address keep leading to the certificate cached first.
    const bool subjectCached = m_subjectDnToKey->hashContains(subjectDn.getString());
    verboseData(log, "hashingCertDN", subjectDn.getString());
    if (ownsKey) {
        verboseData(log, "certHashEntry", key.getString());
        // Each index entry gets its own holder, and m_certs gets another, so one certificate may
        // be wrapped up to three times.
        CertificateHolder* holder = CertificateHolder::createFromCert(cert);
        if (!holder || !m_certsByKey->hashInsert(key.getString(), holder)) {
            delete holder;
            log.logError("hashInsert-1 failed.");
            return false;
        }
    }
    if (idKey.getSize()) verboseData(log, "certHashEntry2", idKey.getString());
    if (ownsKeyId) {
        CertificateHolder* holder = CertificateHolder::createFromCert(cert);
        if (!holder || !m_certsByKey->hashInsert(idKey.getString(), holder)) {
            delete holder;
            log.logError("hashInsert-2 failed.");
            return false;
        }
    }
    // Only the first certificate of a subject sets where its DN leads; later ones never replace
    // it.
    if (!subjectCached && !m_subjectDnToKey->hashInsertString(subjectDn.getString(), key.getString())) {
        log.logError("hashInsert-3 failed.");
        return false;
    }
    CertificateHolder* listed = CertificateHolder::createFromCert(cert);
    if (!listed || !m_certs.appendObject(listed)) {
        delete listed;
        log.logError("appendObject failed.");
        return false;
    }
    // The issuer DN is likewise recorded once per subject, so a renewal by another issuer leaves
    // the first issuer's DN in place.
    if (!m_subjectDnToIssuerDn->hashContains(subjectDn.getString())) {
        XString issuerDn;
        if (!cert->getIssuerDnValues(issuerDn, log)) {
            log.logError("getIssuerName failed.");
            return false;
        }
        if (!m_subjectDnToIssuerDn->hashInsertString(subjectDn.getString(), issuerDn.getUtf8())) {
            log.logError("hashInsert-4 failed.");
            return false;
        }
    }
    XString email;
    // An address is indexed only for a certificate stored under its serial key, since the address
    // must map to that key.
    if (ownsKey && cert->getEmailAddress(email, quiet) && !email.isEmpty()) {
        StringBuffer address;
        address.appendSb(email.getUtf8Sb());
        lowerAscii(address);
        // A subject seen for the first time inserts its address even when another subject already
        // holds it. A further certificate of a cached subject only fills an address no one holds
        // yet.
        if ((!subjectCached || !m_emailToKey->hashContains(address.getString())) &&
            !m_emailToKey->hashInsertString(address.getString(), key.getString())) {
            log.logError("hashInsert-5 failed.");
            return false;
        }
    }
    return true;
}

Certificate* CertRepository::findBySubjectDn(const char* subjectDnValues, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    if (!subjectDnValues || !createHashMaps(log)) return nullptr;
    StringBuffer key;
    // Two steps: DN to the key, then the key to the certificate. A DN whose key is no longer in
    // m_certsByKey gives null.
    if (!m_subjectDnToKey->hashLookupString(subjectDnValues, key)) return nullptr;
    return certOfKey(key.getString());
}

Certificate* CertRepository::findCert(const char* serial, const char* issuerCn, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    LogContextExitor context(log, "findCert");
    if (!serial || !issuerCn || !createHashMaps(log)) return nullptr;
    StringBuffer key(serial);
    key.appendChar(':');
    key.append(issuerCn);
    verboseData(log, "findCert1", key.getString());
    if (Certificate* cert = certOfKey(key.getString())) return cert;
    // A serial written with a leading "00" also finds the certificate keyed without it: "00C1:CA"
    // retries as "C1:CA".
    if (!key.beginsWith("00")) return nullptr;
    return certOfKey(key.getString() + 2);
}

Certificate* CertRepository::crpFindBySubjectKeyId(const char* keyId, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    LogContextExitor context(log, "crpFindBySubjectKeyId");
    if (!keyId || !createHashMaps(log)) return nullptr;
    // The "SubjectKeyId:" prefix keeps identifier keys apart from serial keys in the shared map.
    StringBuffer key("SubjectKeyId:");
    key.append(keyId);
    verboseData(log, "findCertBySubjectKeyId", key.getString());
    return certOfKey(key.getString());
}

Certificate* CertRepository::crpFindByEmailAddr(XString& address, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    LogContextExitor context(log, "crpFindByEmailAddr");
    if (address.isEmpty() || !createHashMaps(log)) return nullptr;
    // Lower-cases the caller's own string, which stays changed after the call.
    lowerAscii(address.getUtf8SbForUpdate());
    StringBuffer key;
    if (!m_emailToKey->hashLookupString(address.getUtf8(), key)) return nullptr;
    return certOfKey(key.getString());
}

Certificate* CertRepository::certReposFindIssuer(Certificate* cert, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    LogContextExitor context(log, "certReposFindIssuer");
    XString subjectDn;
    if (!cert || !cert->getSubjectDnValues(subjectDn, log)) {
        log.logError("Failed to get cert subject DN");
        return nullptr;
    }
    if (!createHashMaps(log)) {
        log.logError("Failed to create internal hash maps.");
        return nullptr;
    }
    verboseData(log, "subjectDN", subjectDn.getUtf8());
    StringBuffer issuerDn;
    // An empty issuer DN counts as a miss, the same as an absent entry.
    if (!m_subjectDnToIssuerDn->hashLookupString(subjectDn.getUtf8(), issuerDn) || issuerDn.getSize() == 0) {
        if (log.verboseLogging) log.logError("Not found in the in-memory cert repository.");
        return nullptr;
    }
    verboseData(log, "issuerDN", issuerDn.getString());
    // The issuer is found by using its DN as a subject DN, so it resolves to the first cached
    // certificate of that subject.
    Certificate* issuer = findBySubjectDn(issuerDn.getString(), log);
    if (!issuer && log.verboseLogging) log.logError("Did not find issuer certificate.");
    return issuer;
}

Certificate* CertRepository::getNthCert(int32_t index, LogBase&) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    return CertificateHolder::getNthCert(m_certs, index);
}

bool CertRepository::mergeFrom(CertRepository& other, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(*this);
    // Returns at once for a merge into itself, so no certificate is re-added to its own
    // repository.
    if (&other == this) return true;
    for (int32_t i = 0; i < other.getNumCerts(); ++i) {
        Certificate* cert = other.getNthCert(i, log);
        // Null entries are skipped. The first failed add stops the merge with false, and
        // certificates already merged stay. Each getNthCert call takes the source's lock while
        // this one's is held, giving the order receiver, then source.
        if (cert && !addCertificate(cert, log)) return false;
    }
    return true;
}
