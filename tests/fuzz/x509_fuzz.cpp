// Hostile bytes loaded as a certificate (or a p7b), every getter run over what loaded,
// the signature checked against the certificate itself, and the bytes given to the
// repository and the DN reader.
#include <cstdint>

#include "foundation/DataBuffer.h"
#include "foundation/LogNull.h"
#include "foundation/StringBuffer.h"
#include "foundation/SystemTimeRec.h"
#include "foundation/XString.h"
#include "pki/asn1/Asn1.h"
#include "pki/x509/CertRepository.h"
#include "pki/x509/Certificate.h"
#include "pki/x509/DistinguishedName.h"

// Feeds up to 200000 arbitrary bytes to the distinguished-name reader, then to certificate
// loading, and stops if no holder comes back. Once a certificate loads, its getters are called
// with throwaway outputs, so the run detects crashes and sanitizer reports, not wrong return
// values. The signature check passes the certificate as its own issuer. The certificate then goes
// into a repository that is asked for its issuer, and the holder is deleted last, after every use
// of cert and x.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The size cap keeps each fuzz input's DER parsing short.
    if (size > 200000) return 0;
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, uint32_t(size));
    DistinguishedName dn;
    XString dnText;
    if (dn.loadDer(bytes, log)) dn.dn_toString(dnText, log);

    CertificateHolder* holder = CertificateHolder::createFromDer(data, uint32_t(size), nullptr, log);
    if (!holder) return 0;
    Certificate* cert = holder->getCert();
    TarnvikX509* x = cert->getX509();
    XString text;
    StringBuffer sb;
    DataBuffer out;
    SystemTimeRec when;
    x->getSerialNumber(text, log);
    for (bool subject : {true, false})
        for (bool names : {true, false}) x->dn_getDN(subject, names, text, log);
    // The returned object is deleted at once; only the building of it is under test.
    delete x->getDnAsn(true, log);
    for (const char* part : {"CN", "C", "L", "O", "OU", "ST", "E", "x"}) {
        cert->getSubjectPart(part, text, log);
        cert->getIssuerPart(part, text, log);
    }
    x->getSubjectEmail(text, log);
    x->getSubjectKeyIdentifier(sb, log);
    x->getExtensionXml("2.5.29.17", sb, log);
    cert->getAuthorityKeyId(out, &text, log);
    x->x509_getPublicKey(out, log);
    x->getValidFrom(when, log);
    x->getValidTo(when, log);
    x->isExpired(log);
    x->isSelfSigned(log);
    x->verifyCertSignature(x, log);
    out.clear();
    x->getDer(out);
    CertRepository repo;
    repo.addCertificate(cert, log);
    repo.certReposFindIssuer(cert, log);
    delete holder;
    return 0;
}
