#pragma once
// The certificate object the library passes around: the parsed X.509 part (held through
// the TarnvikX509Holder base), its certificate context (MsCertificate: a system store's
// certificate and its key location, made on demand), and a private key cached encrypted
// in memory. Counted: a new one has count 0, holders take references. Every query takes
// the certificate's lock, then the X.509 part's.
#include <cstdint>
#include <memory>
#include "foundation/DataBuffer.h"
#include "foundation/RefCountedObject.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/XString.h"
#include "foundation/tvSecureData.h"
#include "pki/x509/TarnvikX509.h"
class Asn1;
class LogBase;
class MsCertificate;
class StringBuffer;
struct StoreCertificate;

// Where a key container keeps a certificate's private key.
struct MsPrivateKeyInfo {
    XString providerName;
    XString containerName;
    uint32_t providerType = 0;
    bool machineKeyset = false;
    bool silent = false;
    bool keyExchange = false;
    void copyFrom(const MsPrivateKeyInfo& other);
};

class Certificate : public TarnvikX509Holder, public TarnvikCritSec, public RefCountedObject {
public:
    ~Certificate() override;

    static Certificate* createNew();
    static Certificate* createFromX509(TarnvikX509* x509);
    static Certificate* createFromX509AddRef(TarnvikX509* x509);   // count 1 for the caller
    // The new certificate owns msCert in every case (it is destroyed when creation fails);
    // its key is read at once unless skipInteractive.
    static Certificate* createFromMsCert(MsCertificate* msCert, bool skipInteractive, LogBase& log);
    static Certificate* createFromMsContext(std::shared_ptr<const StoreCertificate> context, bool skipInteractive,
                                            LogBase& log);

    bool isSelfSigned(LogBase& log);
    bool getSubjectDN(XString& out, LogBase& log);
    bool getIssuerDN(XString& out, LogBase& log);
    bool getSubjectDnValues(XString& out, LogBase& log);
    bool getIssuerDnValues(XString& out, LogBase& log);
    Asn1* getIssuerAsn(LogBase& log);
    bool getSerialNumber(XString& out, LogBase& log);
    bool getDer(DataBuffer& out);   // appends; true when bytes were added
    bool getEmailAddress(XString& out, LogBase& log);
    bool getSubjectKeyId(StringBuffer& out, LogBase& log);
    // The keyIdentifier of the authority key identifier, as bytes and as Base64 text.
    bool getAuthorityKeyId(DataBuffer& out, XString* base64, LogBase& log);
    bool getPublicKeyDer(DataBuffer& out, LogBase& log);
    bool verifySignedBy(Certificate* issuer, LogBase& log);
    // Part names "CN", "C", "L", "O", "OU", "S"/"ST", "E" (exact case).
    bool getSubjectPart(const char* part, XString& out, LogBase& log);
    bool getIssuerPart(const char* part, XString& out, LogBase& log);

    bool hasPrivateKey(bool checkKeyContainer, LogBase& log);
    bool getCachedPrivateKey(DataBuffer& out, LogBase& log);   // out secure; true when non-empty
    bool setPrivateKeyDer(DataBuffer& der, LogBase& log);      // empty DER empties the cache
    const MsPrivateKeyInfo& keyInfo() const { return m_keyInfo; }
    // The context: the system stores' certificate of this serial and issuer CN, else one
    // made from this certificate's DER and linked to keyInfo; null when none can be made.
    MsCertificate* getMsCertificate(LogBase& log);

private:
    friend Certificate* certCreateFromDer(const unsigned char*, uint32_t, const MsPrivateKeyInfo*, LogBase&);
    friend bool certGetPrivateKeyAsDER(Certificate&, DataBuffer&, bool&, LogBase&);
    Certificate();
    bool part(bool subject, const char* name, XString& out, LogBase& log);
    bool buildMsCertContext(LogBase& log);

    static constexpr uint32_t kMarker = 0xB663FA1D;
    uint32_t m_marker;
    MsCertificate* m_msCert = nullptr;
    tvSecureData m_privateKey;
    MsPrivateKeyInfo m_keyInfo;
    DataBuffer m_privateKeyOwnerKey;
};

// Null when the bytes are not a certificate (nothing is left behind).
Certificate* certCreateFromDer(const unsigned char* bytes, uint32_t length, const MsPrivateKeyInfo* keyInfo,
                               LogBase& log);
// The cached private key; notExportable tells a key the container refused to export.
bool certGetPrivateKeyAsDER(Certificate& cert, DataBuffer& out, bool& notExportable, LogBase& log);

// Owns one reference to a Certificate; lists of certificates are ExtPtrArrays of these.
class CertificateHolder : public NonRefCountedObj {
public:
    CertificateHolder();
    ~CertificateHolder() override;
    CertificateHolder(const CertificateHolder&) = delete;
    CertificateHolder& operator=(const CertificateHolder&) = delete;

    void setCert(Certificate* cert);
    Certificate* getCert() const;

    static CertificateHolder* createFromCert(Certificate* cert);
    static CertificateHolder* createFromX509(TarnvikX509* x509);
    static CertificateHolder* createFromDer(const unsigned char* bytes, uint32_t length,
                                            const MsPrivateKeyInfo* keyInfo, LogBase& log);
    static CertificateHolder* createFromMsCert(MsCertificate* msCert, bool skipInteractive, LogBase& log);
    static CertificateHolder* createFromMsContext(std::shared_ptr<const StoreCertificate> context,
                                                  bool skipInteractive, LogBase& log);
    static Certificate* getNthCert(const ExtPtrArray& holders, int32_t index);
    static bool appendNewCertHolder(Certificate* cert, ExtPtrArray& holders, LogBase& log);
    static bool copyCertHolders(const ExtPtrArray& from, ExtPtrArray& to);

private:
    static constexpr uint32_t kMarker = 0xFF56A1CD;
    uint32_t m_marker;
    Certificate* m_cert = nullptr;
};
