#pragma once
// State that signing objects carry. ClsCades: the CAdES signature-policy options (off and
// empty by default). CertChainBase: the certificate chain a TLS endpoint presents (the
// base presents none). ClsLastSignerCerts: records of the last verified signers.
#include <cstdint>
#include "foundation/ExtPtrArray.h"
#include "foundation/XString.h"
class DataBuffer;
class LogBase;

class ClsCades {
public:
    ClsCades() = default;
    virtual ~ClsCades() = default;
    ClsCades(const ClsCades&) = delete;
    ClsCades& operator=(const ClsCades&) = delete;

    bool isEnabled() const { return m_enabled; }
    bool isEpesEnabled() const;   // enabled, with both the policy URI and OID
    void getPolicyOid(XString& out);
    void getPolicyUri(XString& out);
    void getPolicyHash(XString& out);   // Base64 of the policy document's hash

    void setEnabled(bool enabled) { m_enabled = enabled; }
    void setPolicyOid(const char* oidUtf8);
    void setPolicyUri(const char* uriUtf8);
    void setPolicyHash(const char* base64);

private:
    bool m_enabled = false;
    XString m_policyOid;
    XString m_policyUri;
    XString m_policyHash;
};

class CertChainBase {
public:
    CertChainBase() = default;
    virtual ~CertChainBase() = default;
    virtual int32_t getNumCerts() const { return 0; }
    virtual int32_t getCertInfo(int32_t) const { return 0; }
    virtual bool getCertDer(int32_t index, DataBuffer& out, LogBase& log) const;   // base: out emptied, false
};

class ClsLastSignerCerts {
public:
    ClsLastSignerCerts() = default;
    virtual ~ClsLastSignerCerts();
    ClsLastSignerCerts(const ClsLastSignerCerts&) = delete;
    ClsLastSignerCerts& operator=(const ClsLastSignerCerts&) = delete;
    int32_t numSignerCerts() const { return m_signerCerts.getSize(); }
    int32_t numSignerInfos() const { return m_signerInfos.getSize(); }

private:
    ExtPtrArray m_signerCerts;
    ExtPtrArray m_signerInfos;
};
