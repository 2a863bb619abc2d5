/*
 * Out-of-line members of the signing-state classes: the policy getters copy the stored text, the
 * setters store empty text for a null argument, and the last-signer destructor empties both record
 * arrays.
 */
#include "pki/x509/SigningOptions.h"

#include "foundation/DataBuffer.h"

// The policy hash plays no part here, so EPES counts as enabled even with an empty hash.
bool ClsCades::isEpesEnabled() const { return m_enabled && !m_policyUri.isEmpty() && !m_policyOid.isEmpty(); }

void ClsCades::getPolicyOid(XString& out) { out.copyFromX(m_policyOid); }
void ClsCades::getPolicyUri(XString& out) { out.copyFromX(m_policyUri); }
void ClsCades::getPolicyHash(XString& out) { out.copyFromX(m_policyHash); }

void ClsCades::setPolicyOid(const char* oidUtf8) { m_policyOid.setFromUtf8(oidUtf8 ? oidUtf8 : ""); }
void ClsCades::setPolicyUri(const char* uriUtf8) { m_policyUri.setFromUtf8(uriUtf8 ? uriUtf8 : ""); }
void ClsCades::setPolicyHash(const char* base64) { m_policyHash.setFromUtf8(base64 ? base64 : ""); }

bool CertChainBase::getCertDer(int32_t, DataBuffer& out, LogBase&) const {
    out.clear();
    return false;
}

ClsLastSignerCerts::~ClsLastSignerCerts() {
    m_signerCerts.removeAllObjects();
    m_signerInfos.removeAllObjects();
}
