#pragma once
// Every certificate question the library asks: by serial and issuer CN, subject key
// identifier, subject DN, e-mail address, issuer, private key, and the chain up to a root.
// The answer comes from this object's own repository first; on a miss from the process's
// trusted roots and then the system stores, and what they yield is added to the
// repository, so every certificate answered is one the repository holds (borrowed: it
// lives as long as this object) and a repeated lookup never goes back to a store.
// Stores open by pairs (current user, then local machine) on first need and stay open.
// Every operation holds the object's re-entrant lock for its whole run.
#include <cstdint>

#include "foundation/RefCountedObject.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/TarnvikObject.h"
#include "pki/x509/CertRepository.h"

class Certificate;
class CertificateStore;
class DataBuffer;
class ExtPtrArray;
class LogBase;
class MsCertificate;
class TarnvikX509;
struct StoreCertificate;

class SystemCerts : public RefCountedObject, public TarnvikCritSec {
public:
    static SystemCerts* createNew();   // count 0; null when memory runs out
    ~SystemCerts() override;

    // Serials are hex text, key identifiers Base64 text; DN values text is the values-only
    // form, the other the form with attribute names. skipInteractive leaves a store
    // certificate's key unread while it is wrapped.
    Certificate* findCertificate(const char* serialHex, const char* issuerCN, LogBase& log);
    TarnvikX509* findX509(const char* serialHex, const char* issuerCN, LogBase& log);
    Certificate* findBySubjectKeyId(const char* keyIdBase64, LogBase& log);
    Certificate* findBySubjectDN(const char* dnValues, const char* dnWithNames, bool skipInteractive, LogBase& log);
    TarnvikX509* findBySubjectDN_x509(const char* dnValues, const char* dnWithNames, bool skipInteractive,
                                      LogBase& log);
    Certificate* findByEmailAddr(const char* address, bool skipInteractive, LogBase& log);   // ASCII case ignored
    // The issuer of cert; a certificate the repository has never held finds its issuer
    // by its own issuer DN.
    Certificate* findIssuer(Certificate* cert, bool skipInteractive, LogBase& log);
    // keyDer gets the key (secure); certDer, when given, the certificate's DER.
    bool findPrivateKey(const char* serialHex, const char* issuerCN, DataBuffer& keyDer, DataBuffer* certDer,
                        bool& notExportable, LogBase& log);
    bool findPrivateKeyBySubjectKeyId(const char* keyIdBase64, DataBuffer& keyDer, DataBuffer* certDer,
                                      bool& notExportable, LogBase& log);
    // The store search alone, repository untouched; the caller owns the answer.
    MsCertificate* msFindMsCertBySerialAndIssuerCN(const char* serialHex, const char* issuerCN, LogBase& log);

    bool addCertificate(Certificate* cert, LogBase& log);
    void addCertDer(const DataBuffer& der, LogBase& log);   // bytes that are not a certificate add nothing
    bool mergeSysCerts(SystemCerts* other, LogBase& log);

    // The issuers of start, upward, each in a new CertificateHolder appended to chain; at
    // most 32 issuer lookups. True with reachedRoot when a self-signed issuer (or start)
    // ends it, true without when an issuer is missing; false on a bad signature, a loop
    // or a chain too long. includeRoot off leaves the root out; skipVerify checks no
    // signature.
    bool buildCertChain(Certificate* start, bool includeRoot, bool skipVerify, ExtPtrArray& chain, bool& reachedRoot,
                        LogBase& log);

private:
    SystemCerts();

    enum Store { MyCu, MyLm, AbCu, AbLm, CaCu, CaLm, RootCu, RootLm, kStoreCount };
    CertificateStore* openedStore(Store which, LogBase& log);
    bool msAddCert(MsCertificate* msCert, bool skipInteractive, LogBase& log);
    MsCertificate* contextOf(const StoreCertificate* found, LogBase& log);
    bool findCertBySerialAndIssuerCN(const char* serialHex, const char* issuerCN, bool skipInteractive, LogBase& log);
    bool msFindCertBySubjectKeyId(const char* keyIdBase64, bool skipInteractive, LogBase& log);
    bool msFindByEmail(const char* address, bool skipInteractive, LogBase& log);
    bool msAddBySubjectPart(const char* partName, const char* value, bool skipInteractive, LogBase& log);
    bool msFindIssuer(Certificate* cert, bool skipInteractive, LogBase& log);
    bool msAddIssuer2(Certificate* cert, bool skipInteractive, LogBase& log);
    bool msAddIssuer1(Certificate* cert, bool skipInteractive, LogBase& log);
    bool addFromTrustedRootsBySubjectDN(const char* dn, LogBase& log);
    Certificate* issuerInRepository(Certificate* cert, LogBase& log);
    bool privateKeyOf(Certificate* cert, DataBuffer& keyDer, DataBuffer* certDer, bool& notExportable, LogBase& log);

    static constexpr uint32_t kMarker = 0x522B9CF2;
    uint32_t m_marker;
    CertRepository m_repository;
    CertificateStore* m_stores[kStoreCount] = {};
};

// Gives an object its own SystemCerts (null only when memory ran out).
class SystemCertsHolder : public TarnvikObject {
public:
    SystemCertsHolder();
    ~SystemCertsHolder() override;
    SystemCertsHolder(const SystemCertsHolder&) = delete;
    SystemCertsHolder& operator=(const SystemCertsHolder&) = delete;

    SystemCerts* getSystemCerts() const { return m_systemCerts; }
    // Merges the other holder's certificates into this one's; true at once for itself.
    bool mergeFromHolder(SystemCertsHolder* other, LogBase& log);

private:
    SystemCerts* m_systemCerts = nullptr;
};
