#pragma once
// Building a PKCS#7 SignedData: one SignerInfo per signing certificate with RSA
// PKCS#1 v1.5 signatures over the authenticated attributes (written in their listed
// order, never re-sorted), the signers' certificates with their chains when asked, and
// the content inside (opaque) or left out (detached). The content is read once. Hash
// ids 1 to 5 and 7; any other id is refused before anything is written.
#include <cstdint>

class Asn1;
class Certificate;
class ClsCades;
class DataBuffer;
class DataSource;
class ExtPtrArray;
class LogBase;
class SystemCerts;

// signingCerts: CertificateHolders, null entries skipped. out is cleared, then holds
// the DER on success.
bool createPkcs7Signature(DataSource& content, bool detached, int hashId, bool includeChain, bool includeRoot,
                          const ClsCades& cades, const ExtPtrArray& signingCerts, SystemCerts* systemCerts,
                          DataBuffer& out, LogBase& log);
// The SET of one signer's authenticated attributes.
Asn1* buildAuthenticatedAttributes(const DataBuffer& messageDigest, Certificate& cert, const ClsCades& cades,
                                   LogBase& log);
// SEQUENCE { issuer Name, INTEGER serialNumber }, or null.
Asn1* buildIssuerAndSerialAsn(Certificate& cert, LogBase& log);
// Appends the certificate's DER, decoded, to the element.
bool addCertToAsn(Certificate& cert, Asn1& parent, LogBase& log);
