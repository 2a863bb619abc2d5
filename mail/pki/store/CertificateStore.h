#pragma once
// One opened system store (read-only: nothing in this system writes to a store) and the
// searches the library runs over it. The store's certificates are read once, when it is
// opened, in the store's enumeration order; every search walks them from the start and
// answers the first that passes. An answer is borrowed: it lives as long as the store,
// or longer through its shared_from_this.
// The texts compared are the certificate's serial as lower-case hex and its names as
// "CN=..., O=..." text whose leading state attribute is written "S=".
#include <cstdint>
#include <memory>

#include "pki/store/StoreReader.h"

class Certificate;
class DataBuffer;
class LogBase;
class XString;

class CertificateStore {
public:
    // Null only when memory runs out; a store without files is open and empty.
    static CertificateStore* openSystemStore(bool localMachine, const char* storeName, bool readOnly,
                                             LogBase* log);
    static CertificateStore* openCurrentUserMy(bool readOnly, LogBase& log) {
        return openSystemStore(false, "MY", readOnly, &log);
    }
    static CertificateStore* openLocalMachineMy(bool readOnly, LogBase& log) {
        return openSystemStore(true, "MY", readOnly, &log);
    }

    size_t numCertificates() const { return m_certs.size(); }
    bool isLocalMachine() const { return m_localMachine; }

    const StoreCertificate* findCertBySerialAndIssuerCN(const char* serialHex, const char* issuerCN, LogBase& log,
                                                        bool verbose);
    // partName null means "CN"; "DN" is met only by the whole subject text; any other part
    // as "<part>=<value>," (or with the value quoted) anywhere in the subject text. With expiredPass only
    // certificates outside their validity period are tested, otherwise only those inside it.
    const StoreCertificate* findBySubjectPart(const char* partName, XString& value, bool expiredPass, LogBase& log,
                                              bool verbose);
    const StoreCertificate* findBySubjectPartPreferValid(const char* partName, XString& value, LogBase& log,
                                                         bool verbose);
    // The E attribute, then the first rfc822Name; valid certificates before expired ones.
    // Addresses compare without ASCII case.
    const StoreCertificate* findByEmail(XString& address, LogBase& log);
    const StoreCertificate* findCertByRfc822Name(XString& address, bool expiredPass, LogBase& log);
    const StoreCertificate* findCertBySubjectKeyId(const char* keyIdBase64, LogBase& log);
    const StoreCertificate* findCertByCnAndKeyId(XString& cn, const DataBuffer& keyId, bool allowSelfIssued,
                                                 LogBase& log, bool verbose);
    // The first certificate whose subject name DER equals the subject's issuer name DER and,
    // when both are present, whose subject key identifier equals the subject's authority
    // key identifier.
    const StoreCertificate* msFindIssuer(Certificate& subject, LogBase& log);

private:
    CertificateStore() = default;
    StoreCertificates m_certs;
    bool m_localMachine = false;
};
