#pragma once
// Where the server-certificate check finds issuers and trust anchors: the certificates
// of the ROOT stores (anchors) and of the CA stores (intermediates only). The default
// reads the system stores of StorePlaces once, on first use; a holder of the system
// certificates can stand in by deriving its own.
#include "pki/store/StoreReader.h"

class LogBase;

class TlsIssuerSource {
public:
    virtual ~TlsIssuerSource() = default;
    virtual const StoreCertificates& roots(LogBase& log) = 0;
    virtual const StoreCertificates& intermediates(LogBase& log) = 0;
};

class TlsStoreIssuerSource : public TlsIssuerSource {
public:
    const StoreCertificates& roots(LogBase& log) override;
    const StoreCertificates& intermediates(LogBase& log) override;

private:
    bool m_rootsRead = false;
    bool m_intermediatesRead = false;
    StoreCertificates m_roots;
    StoreCertificates m_intermediates;
};
