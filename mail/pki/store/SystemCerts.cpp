/*
 * Finds certificates for m_repository, falling back to outside sources. Each public find asks the
 * repository first, then for names and issuers the built-in trusted roots, then the system stores
 * in a fixed order. It adds the first match to the repository and asks the repository again, so
 * every answer is the repository's copy. Stores are opened lazily in current-user and
 * local-machine pairs and kept until destruction. The public methods check the marker and hold the
 * object's critical section. buildCertChain calls findIssuer repeatedly to walk from a certificate
 * up to a self-signed root.
 */
#include "pki/store/SystemCerts.h"

#include <cctype>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/LogBase.h"
#include "foundation/LogContextExitor.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/ValidityMarker.h"
#include "foundation/XString.h"
#include "pki/store/CertificateStore.h"
#include "pki/store/MsCertificate.h"
#include "pki/x509/Certificate.h"
#include "pki/x509/TrustedRoots.h"

namespace {

// Per-store identity and log texts. Only localMachine and name choose the store to open, and the
// email search also uses localMachine to decide whether to log the subject.
struct StoreText {
    bool localMachine;
    const char* name;
    const char* match;      // "Found match in <match> certificate store."
    const char* foundIn;    // "Found cert in <foundIn>"
    const char* context;    // verbose log context of a subject search
};

// Indexed by SystemCerts::Store.
constexpr StoreText kStores[] = {
    {false, "MY", "MY current-user", "CurrentUser/MY", "CurrentUserMyCertStore"},
    {true, "MY", "MY local-machine", "LocalMachine/MY", "LocalMachineMyCertStore"},
    {false, "ADDRESSBOOK", "AddressBook current-user", "CurrentUser/ADDRESSBOOK", "CurrentUserAddressBookCertStore"},
    {true, "ADDRESSBOOK", "AddressBook local-machine", "LocalMachine/ADDRESSBOOK", "LocalMachineAddressBookCertStore"},
    {false, "CA", "CA current-user", "CurrentUser/CA", "CurrentUserCaCertStore"},
    {true, "CA", "CA local-machine", "LocalMachine/CA", "LocalMachineCaCertStore"},
    {false, "ROOT", "ROOT current-user", "CurrentUser/ROOT", "CurrentUserRootCertStore"},
    {true, "ROOT", "ROOT local-machine", "LocalMachine/ROOT", "LocalMachineRootCertStore"},
};

// Upper bound on findIssuer calls in one buildCertChain, so up to 32 issuers above the start
// certificate can be collected.
constexpr uint32_t kMaxIssuerLookups = 32;

// The caller still builds the string when verbose logging is off.
void verboseInfo(LogBase& log, const std::string& text) {
    if (log.verboseLogging) log.logInfo(text.c_str());
}

}  // namespace

// Sets the marker that every public method checks first.
SystemCerts::SystemCerts() : m_marker(kMarker) {}

// Uses non-throwing new, so the result is null when allocation fails; SystemCertsHolder copes with
// that.
SystemCerts* SystemCerts::createNew() { return new (std::nothrow) SystemCerts; }

SystemCerts::~SystemCerts() {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    // The marker is cleared while the lock is held and before the stores are freed.
    clearMarker(m_marker);
    // Each opened store is owned here; unopened entries are null, and deleting them does nothing.
    for (CertificateStore*& store : m_stores) {
        delete store;
        store = nullptr;
    }
}

// Opens the store's pair (current user first) when the store is not open yet; a store
// that fails to open stays closed until the next search that needs it.
CertificateStore* SystemCerts::openedStore(Store which, LogBase& log) {
    if (!m_stores[which]) {
        // Clearing bit 0 gives the current-user index of the pair: CaLm (5) gives 4. Opening
        // either store therefore also tries its partner, and only entries that are still null are
        // opened.
        const int first = which & ~1;
        for (int index = first; index <= first + 1; ++index)
            if (!m_stores[index])
                m_stores[index] = CertificateStore::openSystemStore(kStores[index].localMachine, kStores[index].name,
                                                                     true, &log);
    }
    return m_stores[which];
}

MsCertificate* SystemCerts::contextOf(const StoreCertificate* found, LogBase& log) {
    if (!found) return nullptr;
    // Null when allocation fails; every caller passes the result on to msAddCert, which logs and
    // rejects a null.
    MsCertificate* cert = MsCertificate::createNew();
    // shared_from_this needs found to be owned by a shared_ptr; the new context then holds its own
    // share of the record.
    if (cert) cert->initializeCert(found->shared_from_this(), log);
    return cert;
}

// Wraps a store certificate into a Certificate and adds it to the repository; the
// MsCertificate passes to that Certificate.
bool SystemCerts::msAddCert(MsCertificate* msCert, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "msAddCert");
    if (!msCert) {
        log.logError("no msCert");
        return false;
    }
    std::unique_ptr<CertificateHolder> holder(CertificateHolder::createFromMsCert(msCert, skipInteractive, log));
    if (!holder) {
        log.logError("no pHolder");
        return false;
    }
    return addCertificate(holder->getCert(), log);
}

MsCertificate* SystemCerts::msFindMsCertBySerialAndIssuerCN(const char* serialHex, const char* issuerCN,
                                                            LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "msFindMsCertBySerialAndIssuerCN");
    // Searches all eight stores, MY first and ROOT last; the first store that matches wins, and
    // later stores are not opened.
    for (Store which : {MyCu, MyLm, AbCu, AbLm, CaCu, CaLm, RootCu, RootLm}) {
        CertificateStore* store = openedStore(which, log);
        if (!store) continue;
        if (const StoreCertificate* found = store->findCertBySerialAndIssuerCN(serialHex, issuerCN, log, false)) {
            verboseInfo(log, std::string("Found match in ") + kStores[which].match + " certificate store.");
            return contextOf(found, log);
        }
        verboseInfo(log, std::string("No match found in ") + kStores[which].match + " certificate store.");
    }
    return nullptr;
}

bool SystemCerts::findCertBySerialAndIssuerCN(const char* serialHex, const char* issuerCN, bool skipInteractive,
                                              LogBase& log) {
    // A match is added to the repository, which is where the callers look next; the && keeps
    // msAddCert from logging "no msCert" when nothing matched.
    MsCertificate* found = msFindMsCertBySerialAndIssuerCN(serialHex, issuerCN, log);
    return found && msAddCert(found, skipInteractive, log);
}

bool SystemCerts::msFindCertBySubjectKeyId(const char* keyIdBase64, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "msFindCertBySubjectKeyId");
    // Takes no lock itself; findBySubjectKeyId holds it around this call.
    for (Store which : {MyCu, MyLm, AbCu, AbLm, CaCu, CaLm, RootCu, RootLm}) {
        CertificateStore* store = openedStore(which, log);
        if (!store) continue;
        if (const StoreCertificate* found = store->findCertBySubjectKeyId(keyIdBase64, log)) {
            verboseInfo(log, std::string("Found match in ") + kStores[which].match + " certificate store.");
            return msAddCert(contextOf(found, log), skipInteractive, log);
        }
        verboseInfo(log, std::string("No match found in ") + kStores[which].match + " certificate store.");
    }
    return false;
}

bool SystemCerts::msFindByEmail(const char* address, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "msFindByEmail");
    XString wanted;
    wanted.setFromUtf8(address);
    // Only MY and ADDRESSBOOK are searched by address; wanted is the lower-cased text that
    // findByEmailAddr passes in.
    for (Store which : {MyCu, MyLm, AbCu, AbLm}) {
        CertificateStore* store = openedStore(which, log);
        if (!store) continue;
        if (const StoreCertificate* found = store->findByEmail(wanted, log)) {
            // The subject is logged only when the match comes from a current-user store.
            if (!kStores[which].localMachine) log.logData("subjectDN", found->subjectText.c_str());
            return msAddCert(contextOf(found, log), skipInteractive, log);
        }
    }
    return false;
}

bool SystemCerts::msAddBySubjectPart(const char* partName, const char* value, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "msAddBySubjectPart");
    XString wanted;
    wanted.setFromUtf8(value);
    // ADDRESSBOOK is not searched here; findBySubjectDN passes "DN" as the part, with the DN
    // written with attribute names.
    for (Store which : {MyCu, MyLm, CaCu, CaLm, RootCu, RootLm}) {
        CertificateStore* store = openedStore(which, log);
        if (!store) continue;
        const StoreCertificate* found = nullptr;
        {
            // The inner scope closes the per-store context before "Found cert in" is logged.
            LogContextExitor storeContext(log, kStores[which].context, log.verboseLogging);
            found = store->findBySubjectPartPreferValid(partName, wanted, log, log.verboseLogging);
        }
        if (found) {
            log.logInfo((std::string("Found cert in ") + kStores[which].foundIn).c_str());
            return msAddCert(contextOf(found, log), skipInteractive, log);
        }
    }
    return false;
}

bool SystemCerts::msFindIssuer(Certificate* cert, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "msFindIssuer");
    // The name-DER match runs first; the CN and key-identifier match runs only when it finds
    // nothing.
    const bool found = msAddIssuer2(cert, skipInteractive, log) || msAddIssuer1(cert, skipInteractive, log);
    if (log.verboseLogging) log.logDataLong("success", found ? 1 : 0);
    return found;
}

// The stores' own issuer match: name DER, then key identifiers when both exist.
bool SystemCerts::msAddIssuer2(Certificate* cert, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "msAddIssuer2");
    if (!cert) return false;
    // Issuer searches start with CA and ROOT and end with MY and ADDRESSBOOK.
    for (Store which : {CaCu, CaLm, RootCu, RootLm, MyCu, MyLm, AbCu, AbLm}) {
        CertificateStore* store = openedStore(which, log);
        if (!store) continue;
        if (const StoreCertificate* found = store->msFindIssuer(*cert, log)) {
            verboseInfo(log, std::string("Found issuer in ") + kStores[which].match + " cert store.");
            return msAddCert(contextOf(found, log), skipInteractive, log);
        }
    }
    verboseInfo(log, "Did not find the issuer certificate.");
    return false;
}

// The issuer's CN and the authority key identifier; a self-issued candidate is taken only
// from the ROOT and MY stores.
bool SystemCerts::msAddIssuer1(Certificate* cert, bool skipInteractive, LogBase& log) {
    LogContextExitor context(log, "msAddIssuer1");
    if (!cert) return false;
    LogNull quiet;
    DataBuffer authorityKeyId;
    XString issuerCN;
    // Both reads go to a silent log and their results are not checked, so a certificate without
    // the extension or a CN searches with empty values.
    cert->getAuthorityKeyId(authorityKeyId, nullptr, quiet);
    cert->getIssuerPart("CN", issuerCN, quiet);
    if (log.verboseLogging) {
        XString dn;
        cert->getSubjectDN(dn, quiet);
        log.logData("FindIssuerForCertDN", dn.getUtf8());
        log.logDataHexDump("authorityKeyIdentifier", authorityKeyId.getData(), authorityKeyId.getSize());
        log.logData("issuerCN", issuerCN.getUtf8());
    }
    for (Store which : {CaCu, CaLm, RootCu, RootLm, MyCu, MyLm, AbCu, AbLm}) {
        CertificateStore* store = openedStore(which, log);
        if (!store) continue;
        const bool allowSelfIssued = which == RootCu || which == RootLm || which == MyCu || which == MyLm;
        if (const StoreCertificate* found =
                store->findCertByCnAndKeyId(issuerCN, authorityKeyId, allowSelfIssued, log, log.verboseLogging)) {
            verboseInfo(log, std::string("Found issuer in ") + kStores[which].match + " cert store.");
            return msAddCert(contextOf(found, log), skipInteractive, log);
        }
    }
    verboseInfo(log, "Did not find the issuer certificate.");
    return false;
}

bool SystemCerts::addFromTrustedRootsBySubjectDN(const char* dn, LogBase& log) {
    LogContextExitor context(log, "addFromTrustedRootsBySubjectDN");
    DataBuffer der;
    bool implicit = false;
    // isTrustedRoot is tried first; findRootCert is the fallback when it says no or gives no
    // bytes, with der cleared first.
    if (!TrustedRoots::isTrustedRoot(dn, der, implicit) || der.getSize() == 0) {
        der.clear();
        TrustedRoots::findRootCert(dn, der);
    }
    // Finding nothing in either table leaves the repository unchanged.
    if (der.getSize() == 0) return false;
    std::unique_ptr<CertificateHolder> holder(
        CertificateHolder::createFromDer(der.getData(), der.getSize(), nullptr, log));
    return holder && addCertificate(holder->getCert(), log);
}

Certificate* SystemCerts::findCertificate(const char* serialHex, const char* issuerCN, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "findCertificate");
    if (!serialHex || !issuerCN) return nullptr;
    // The repository keeps serials as certificates write them, in upper case; the stores
    // ignore case, so a lower-case serial found there must be looked up again upper-cased.
    std::string serial = serialHex;
    // For example, "0a1b" becomes "0A1B" for all three lookups below.
    for (char& c : serial) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (Certificate* cert = m_repository.findCert(serial.c_str(), issuerCN, log)) return cert;
    // Searches the stores with skipInteractive set; a match lands in the repository, and the third
    // lookup returns the repository's copy.
    if (!findCertBySerialAndIssuerCN(serial.c_str(), issuerCN, true, log)) return nullptr;
    return m_repository.findCert(serial.c_str(), issuerCN, log);
}

TarnvikX509* SystemCerts::findX509(const char* serialHex, const char* issuerCN, LogBase& log) {
    Certificate* cert = findCertificate(serialHex, issuerCN, log);
    return cert ? cert->getX509() : nullptr;
}

Certificate* SystemCerts::findBySubjectKeyId(const char* keyIdBase64, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "findBySubjectKeyId");
    // The same three steps as findCertificate: repository, stores, then repository again.
    if (Certificate* cert = m_repository.crpFindBySubjectKeyId(keyIdBase64, log)) return cert;
    if (!msFindCertBySubjectKeyId(keyIdBase64, true, log)) return nullptr;
    return m_repository.crpFindBySubjectKeyId(keyIdBase64, log);
}

Certificate* SystemCerts::findBySubjectDN(const char* dnValues, const char* dnWithNames, bool skipInteractive,
                                          LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "findBySubjectDN");
    // dnValues is the form the repository and the trusted roots use; dnWithNames goes only to the
    // stores' "DN" subject-part search.
    if (Certificate* cert = m_repository.findBySubjectDn(dnValues, log)) return cert;
    // A trusted-root hit that the repository still cannot find by dnValues falls through to the
    // stores.
    if (addFromTrustedRootsBySubjectDN(dnValues, log))
        if (Certificate* cert = m_repository.findBySubjectDn(dnValues, log)) return cert;
    if (!msAddBySubjectPart("DN", dnWithNames, skipInteractive, log)) return nullptr;
    return m_repository.findBySubjectDn(dnValues, log);
}

TarnvikX509* SystemCerts::findBySubjectDN_x509(const char* dnValues, const char* dnWithNames, bool skipInteractive,
                                               LogBase& log) {
    Certificate* cert = findBySubjectDN(dnValues, dnWithNames, skipInteractive, log);
    return cert ? cert->getX509() : nullptr;
}

Certificate* SystemCerts::findByEmailAddr(const char* address, bool skipInteractive, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "findByEmailAddr");
    // A null or empty address finds nothing. Otherwise the address is lower-cased once, so the
    // repository and the stores see the same text.
    if (!address || !*address) return nullptr;
    XString wanted;
    wanted.setFromUtf8(address);
    wanted.toLowerCase();
    if (Certificate* cert = m_repository.crpFindByEmailAddr(wanted, log)) return cert;
    if (!msFindByEmail(wanted.getUtf8(), skipInteractive, log)) return nullptr;
    return m_repository.crpFindByEmailAddr(wanted, log);
}

// The repository's record of the certificate's subject names its issuer; a certificate
// the repository has no record of (one loaded from a file) is answered by its own issuer
// DN, so that what a store yielded is found.
Certificate* SystemCerts::issuerInRepository(Certificate* cert, LogBase& log) {
    if (Certificate* issuer = m_repository.certReposFindIssuer(cert, log)) return issuer;
    LogNull quiet;
    XString subject, issuer;
    // For a known subject, the repository's issuer answer stands even when it is empty. For an
    // unknown subject, the issuer DN is looked up directly, which finds an issuer the stores have
    // just added for a file-loaded leaf.
    if (!cert->getSubjectDnValues(subject, quiet) || m_repository.findBySubjectDn(subject.getUtf8(), quiet))
        return nullptr;
    if (!cert->getIssuerDnValues(issuer, quiet)) return nullptr;
    return m_repository.findBySubjectDn(issuer.getUtf8(), log);
}

Certificate* SystemCerts::findIssuer(Certificate* cert, bool skipInteractive, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "findIssuer");
    if (!cert) return nullptr;
    // The repository is checked before any trusted-root or store search, so a known issuer costs
    // no file access.
    if (Certificate* issuer = issuerInRepository(cert, log)) return issuer;
    XString issuerDn;
    cert->getIssuerDN(issuerDn, log);
    log.logData("issuerDN", issuerDn.getUtf8());
    // An added trusted root is checked again through issuerInRepository, so a root that is not in
    // fact the issuer still falls through to the stores.
    if (addFromTrustedRootsBySubjectDN(issuerDn.getUtf8(), log))
        if (Certificate* issuer = issuerInRepository(cert, log)) return issuer;
    // msFindIssuer only adds certificates; the issuer returned always comes from the repository.
    Certificate* issuer = msFindIssuer(cert, skipInteractive, log) ? issuerInRepository(cert, log) : nullptr;
    if (!issuer && log.verboseLogging) log.logError("Did not find issuer in MS certificate stores.");
    return issuer;
}

bool SystemCerts::privateKeyOf(Certificate* cert, DataBuffer& keyDer, DataBuffer* certDer, bool& notExportable,
                               LogBase& log) {
    if (!cert) return false;
    if (!certGetPrivateKeyAsDER(*cert, keyDer, notExportable, log)) {
        log.logInfo("No private key available.");
        return false;
    }
    // The certificate DER is copied out only after a key was found, and only when certDer is
    // given.
    return certDer ? cert->getDer(*certDer) : true;
}

bool SystemCerts::findPrivateKey(const char* serialHex, const char* issuerCN, DataBuffer& keyDer, DataBuffer* certDer,
                                 bool& notExportable, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "findPrivateKey");
    // The key buffer is marked secure and emptied, and the other outputs reset, so a failed search
    // leaves no earlier key or flag behind.
    keyDer.setSecure(true);
    keyDer.secureClear();
    if (certDer) certDer->clear();
    notExportable = false;
    return privateKeyOf(findCertificate(serialHex, issuerCN, log), keyDer, certDer, notExportable, log);
}

bool SystemCerts::findPrivateKeyBySubjectKeyId(const char* keyIdBase64, DataBuffer& keyDer, DataBuffer* certDer,
                                               bool& notExportable, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "findPrivateKeyBySubjectKeyId");
    keyDer.setSecure(true);
    keyDer.secureClear();
    if (certDer) certDer->clear();
    // Goes through findBySubjectKeyId, so the stores are searched when the repository lacks the
    // certificate.
    notExportable = false;
    return privateKeyOf(findBySubjectKeyId(keyIdBase64, log), keyDer, certDer, notExportable, log);
}

bool SystemCerts::addCertificate(Certificate* cert, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    return m_repository.addCertificate(cert, log);
}

void SystemCerts::addCertDer(const DataBuffer& der, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    std::unique_ptr<CertificateHolder> holder(
        CertificateHolder::createFromDer(der.getData(), der.getSize(), nullptr, log));
    // DER that does not parse is dropped without telling the caller.
    if (holder) m_repository.addCertificate(holder->getCert(), log);
}

bool SystemCerts::mergeSysCerts(SystemCerts* other, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    // Merging with null or with itself is a no-op that counts as success.
    if (!other || other == this) return true;
    return m_repository.mergeFrom(other->m_repository, log);
}

bool SystemCerts::buildCertChain(Certificate* start, bool includeRoot, bool skipVerify, ExtPtrArray& chain,
                                 bool& reachedRoot, LogBase& log) {
    checkMarker(m_marker, kMarker);
    CritSecExitor lock(static_cast<TarnvikCritSec&>(*this));
    LogContextExitor context(log, "buildCertChain");
    reachedRoot = false;
    if (!start) return false;
    LogNull quiet;
    // Issuer searches log only in verbose mode; the chain steps themselves always log.
    LogBase& lookupLog = log.verboseLogging ? log : quiet;
    XString dn;
    start->getSubjectDN(dn, quiet);
    log.logData("startCertDN", dn.getUtf8());
    // A self-signed start is its own root, so nothing is appended, even with includeRoot.
    if (start->isSelfSigned(quiet)) {
        log.logInfo("This is already the root/self-signed certificate.");
        reachedRoot = true;
        return true;
    }
    // Holds the subject DNs met so far, starting with the start certificate's, so an issuer cycle
    // is caught.
    std::unordered_set<std::string> seen{dn.getUtf8()};
    // A verbose log sees a check once; a quiet one is repeated into the log only when it failed.
    auto verified = [&](Certificate* subject, Certificate* issuer) {
        if (log.verboseLogging) return subject->verifySignedBy(issuer, log);
        return subject->verifySignedBy(issuer, quiet) || subject->verifySignedBy(issuer, log);
    };
    Certificate* current = start;
    // For leaf, intermediate and root: lookup 1 appends the intermediate; lookup 2 finds the root,
    // appends it only with includeRoot, and sets reachedRoot.
    for (uint32_t lookups = 1;; ++lookups) {
        if (lookups > kMaxIssuerLookups) {
            log.logError("Aborting because cert chain is too long.");
            reachedRoot = false;
            return false;
        }
        Certificate* issuer = findIssuer(current, true, lookupLog);
        // A missing issuer is not an error: the partial chain is kept, and reachedRoot stays
        // false.
        if (!issuer) {
            log.logInfo("Unable to build certificate chain to root.");
            return true;
        }
        if (!skipVerify) {
            if (!verified(current, issuer)) {
                log.logError("Certificate signature verification failed.");
                return false;
            }
            log.logInfo("Certificate signature verified.");
        }
        const bool issuerIsRoot = issuer->isSelfSigned(quiet);
        // A root is appended only with includeRoot, while any other issuer always is; a failed
        // append ends the build with false.
        if ((includeRoot || !issuerIsRoot) && !CertificateHolder::appendNewCertHolder(issuer, chain, log)) return false;
        if (issuerIsRoot) {
            log.logInfo("Certificate chain completed to root.");
            if (!skipVerify) {
                // The root's self-signature is checked as the last step.
                if (!verified(issuer, issuer)) {
                    log.logError("Root (self-signed) certificate signature verification failed.");
                    return false;
                }
                log.logInfo("Root (self-signed) certificate signature verified.");
            }
            reachedRoot = true;
            return true;
        }
        current = issuer;
        current->getSubjectDN(dn, quiet);
        log.logData("nextCertDN", dn.getUtf8());
        // Cycles are caught by a repeated subject DN, so two different certificates with the same
        // subject DN also end the build here.
        if (!seen.insert(dn.getUtf8()).second) {
            log.logError("Detected an infinite certificate issuer loop.");
            reachedRoot = false;
            return false;
        }
    }
}

// Takes a reference on the new object; when createNew fails, the holder stays empty and
// mergeFromHolder returns true without merging.
SystemCertsHolder::SystemCertsHolder() : m_systemCerts(SystemCerts::createNew()) {
    if (m_systemCerts) m_systemCerts->incRefCount();
}

SystemCertsHolder::~SystemCertsHolder() {
    // Drops this holder's reference; freeing the object is left to the reference count.
    if (m_systemCerts) m_systemCerts->decRefCount();
    m_systemCerts = nullptr;
}

bool SystemCertsHolder::mergeFromHolder(SystemCertsHolder* other, LogBase& log) {
    if (!other || other == this || !m_systemCerts) return true;
    // A null SystemCerts in other reaches mergeSysCerts, which returns true without merging.
    return m_systemCerts->mergeSysCerts(other->m_systemCerts, log);
}
