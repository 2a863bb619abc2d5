#pragma once
// The certificate chain a TLS endpoint presents, with the private key of one of its
// certificates. ClsCertChain keeps the certificates under its own lock; CertChainHolder,
// counted and shared with the TLS engine, holds one chain under the holder's lock
// (holder before chain). A key the key container refuses to export is no failure when
// the caller asks for the certificate instead: it signs with the container's key.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/TarnvikCritSec.h"
#include "pki/x509/SigningOptions.h"

class Certificate;
class LogBase;

class ClsCertChain : public TarnvikCritSec {
public:
    ClsCertChain();
    ~ClsCertChain() override;

    bool appendCert(Certificate* cert, LogBase& log);   // takes a reference
    int32_t getNumCerts();
    bool getCertDer(int32_t index, DataBuffer& out);    // out replaced; false for no certificate

    // The private key of the certificate at index as DER (out secure, wiped first). When
    // the key cannot be exported and cert is given, *cert receives the certificate (a
    // reference the caller releases) and the answer is true; notExportable says so.
    bool getPrivateKey(int32_t index, DataBuffer& keyDer, Certificate** cert, bool& notExportable, LogBase& log);
    bool getPrivateKeyDer(int32_t index, DataBuffer& keyDer, LogBase& log);

private:
    ExtPtrArray m_certs;   // CertificateHolders
};

class CertChainHolder : public CertChainBase, public RefCountedObject {
public:
    explicit CertChainHolder(ClsCertChain* chain);   // owned from now on; null holds none
    ~CertChainHolder() override;

    int32_t getNumCerts() const override;
    bool getCertDer(int32_t index, DataBuffer& out, LogBase& log) const override;

    // False when no chain is held; otherwise the chain's answer.
    bool getChainPrivateKeyDer(int32_t index, DataBuffer& keyDer, LogBase& log);
    bool getChainPrivateKey(int32_t index, DataBuffer& keyDer, Certificate** cert, bool& notExportable, LogBase& log);

private:
    mutable TarnvikCritSec m_lock;
    ClsCertChain* m_chain;
};
