#pragma once
// A certificate context: one store certificate (or one made from DER) together with where
// its private key lives and the key once exported. The key location is the key file
// beside the certificate (container name = its path, no provider, type 1, exchange key,
// machine key set for local-machine stores), or what linkPrivateKey set in memory; it is
// never written anywhere. The exported key is kept encrypted in memory; a key that could
// not be read is not tried again. No lock of its own: its owner's lock covers it.
#include <cstdint>
#include <memory>

#include "foundation/DataBuffer.h"
#include "foundation/XString.h"
#include "foundation/tvSecureData.h"
#include "pki/x509/Certificate.h"

struct StoreCertificate;
class KeyContainer;
class LogBase;
class StringBuffer;

// The counted record a context stands for; shared, never changed once made.
using CertContext = std::shared_ptr<const StoreCertificate>;

class MsCertificate {
public:
    static MsCertificate* createNew();   // no context; null when memory runs out
    ~MsCertificate();
    MsCertificate(const MsCertificate&) = delete;
    MsCertificate& operator=(const MsCertificate&) = delete;

    void initializeCert(CertContext context, LogBase& log);
    const CertContext& getCertContext() const { return m_context; }
    bool getDer(DataBuffer& out, LogBase* log);
    void getSubjectDnText(XString& out) const { out.copyFromX(m_subjectDn); }

    static void subjectDnOfContext(const CertContext& context, XString& out);
    static void issuerDnOfContext(const CertContext& context, XString& out);
    static void getSerialHex(const CertContext& context, StringBuffer& out);   // lower-case hex
    // The first rfc822Name of the subject alternative name; empty when there is none.
    static void getRfc822Name(const CertContext& context, XString& out);
    // The subject key identifier and the authority's key identifier, each empty when absent.
    static void getKeyIds(const CertContext& context, DataBuffer& subjectKeyId, DataBuffer& authorityKeyId);
    // Whether an extended key usage is present, and whether it lists e-mail protection.
    static void getSecureEmailUsage(const CertContext& context, bool& hasUsage, bool& secureEmail);
    static bool isExpired(const CertContext& context);                        // by the system clock seam

    bool getKeyProviderInfo(LogBase& log);
    const MsPrivateKeyInfo& getKeyInfo();
    bool getKeyContainerName(StringBuffer& out, LogBase& log);
    bool getProviderName(StringBuffer& out, LogBase& log);
    bool isMachineKeyset(bool& out, LogBase& log);
    void logKeyProviderInfo(LogBase& log);
    // Points the context at a key container; the provider type is always 1.
    bool linkPrivateKey(const MsPrivateKeyInfo& info, LogBase& log);

    bool msHasPrivateKey(LogBase& log);
    // Opens the key container the key information names: its key file, read under the
    // owner-only rule. A named provider cannot be acquired (there are none).
    bool acquirePrivateKey(DataBuffer& provider, uint32_t& keySpec, LogBase& log);
    // The private key as RSAPrivateKey DER (out secure); with skipInteractive the key is
    // never read. notExportable tells a key that exists but cannot be exported.
    bool msCertGetPrivateKey(bool skipInteractive, DataBuffer& out, bool& notExportable, LogBase& log);
    void clear();

private:
    MsCertificate() = default;

    CertContext m_context;
    bool m_linked = false;             // a key location was set in memory
    MsPrivateKeyInfo m_linkedKey;
    bool m_exportTried = false;
    bool m_notExportable = false;
    tvSecureData m_privateKey;
    DataBuffer m_privateKeyOwnerKey;
    bool m_keyInfoLoaded = false;
    bool m_keyInfoFailed = false;
    MsPrivateKeyInfo m_keyInfo;
    XString m_subjectDn;
};

// A context made from the DER (belonging to no store), linked to the key container that
// keyInfo names when one is given; null when the bytes are not a certificate.
MsCertificate* msCert_createFromDer(const unsigned char* bytes, uint32_t length, const MsPrivateKeyInfo* keyInfo,
                                    LogBase& log);
