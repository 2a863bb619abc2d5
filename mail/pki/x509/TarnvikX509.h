#pragma once
// A parsed X.509 certificate: the DER it was loaded from and its ASN.1 XML form, which
// every getter walks with a path query (nothing is cached between queries). A PKCS#7
// SignedData input gives its first certificate, whose own DER is kept. Every operation
// holds the object's lock and leaves the XML cursor at the root. A new object has count
// 0: hand it to a holder at once.
#include <cstdint>
#include "foundation/DataBuffer.h"
#include "foundation/ExtPtrArray.h"
#include "foundation/RefCountedObject.h"
#include "foundation/TarnvikCritSec.h"
#include "foundation/TarnvikObject.h"
#include "text/xml/ClsXml.h"
class Asn1;
class LogBase;
class StringBuffer;
class SystemTimeRec;
class XString;

// DER above this size is refused before it is rendered as XML.
constexpr uint32_t kMaxCertificateDer = 1024 * 1024;

class TarnvikX509 : public TarnvikObject, public TarnvikCritSec, public RefCountedObject {
public:
    static TarnvikX509* createNew();   // null when memory runs out

    bool loadX509Der(const DataBuffer& der, LogBase& log);
    bool loadX509DerAlt(const unsigned char* bytes, uint32_t length, LogBase& log);
    void getDer(DataBuffer& out);   // appends
    bool getExtensionDer(const char* oid, DataBuffer& out, LogBase& log);
    bool getExtensionXml(const char* oid, StringBuffer& out, LogBase& log);

    bool getSerialNumber(XString& out, LogBase& log);   // upper-case hex, even digit count
    bool dn_getDN(bool subject, bool withNames, XString& out, LogBase& log);
    Asn1* getDnAsn(bool subject, LogBase& log);   // the caller owns it
    bool getIssuerPart(const char* oid, XString& out, LogBase& log);
    bool getSubjectPart(const char* oid, XString& out, LogBase& log);
    bool getIssuerC(XString& out, LogBase& log) { return getIssuerPart("2.5.4.6", out, log); }
    bool getIssuerST(XString& out, LogBase& log) { return getIssuerPart("2.5.4.8", out, log); }
    bool getIssuerL(XString& out, LogBase& log) { return getIssuerPart("2.5.4.7", out, log); }
    bool getIssuerO(XString& out, LogBase& log) { return getIssuerPart("2.5.4.10", out, log); }
    bool getIssuerOU(XString& out, LogBase& log) { return getIssuerPart("2.5.4.11", out, log); }
    bool getIssuerCN(XString& out, LogBase& log) { return getIssuerPart("2.5.4.3", out, log); }
    bool getIssuerE(XString& out, LogBase& log) { return getIssuerPart("1.2.840.113549.1.9.1", out, log); }
    bool getSubjectC(XString& out, LogBase& log) { return getSubjectPart("2.5.4.6", out, log); }
    bool getSubjectST(XString& out, LogBase& log) { return getSubjectPart("2.5.4.8", out, log); }
    bool getSubjectL(XString& out, LogBase& log) { return getSubjectPart("2.5.4.7", out, log); }
    bool getSubjectO(XString& out, LogBase& log) { return getSubjectPart("2.5.4.10", out, log); }
    bool getSubjectOU(XString& out, LogBase& log) { return getSubjectPart("2.5.4.11", out, log); }
    bool getSubjectCN(XString& out, LogBase& log) { return getSubjectPart("2.5.4.3", out, log); }
    bool getSubjectE(XString& out, LogBase& log) { return getSubjectPart("1.2.840.113549.1.9.1", out, log); }
    // The E attribute, else the address of the subjectAltName.
    bool getSubjectEmail(XString& out, LogBase& log);
    // rfc822Name when it is the first or second GeneralName, else the dNSNames joined by ",".
    bool getRfc822Name(XString& out, LogBase& log);
    bool getSubjectKeyIdentifier(StringBuffer& out, LogBase& log);   // Base64 text
    // The keyIdentifier [0] of the authority key identifier as Base64 text; false when the
    // extension is absent or names the issuer by name and serial only.
    bool getAuthorityKeyIdentifier(StringBuffer& out, LogBase& log);
    // RSA: the PKCS#1 RSAPublicKey; DSA: the whole SubjectPublicKeyInfo.
    bool x509_getPublicKey(DataBuffer& out, LogBase& log);
    bool getValidFrom(SystemTimeRec& out, LogBase& log);
    bool getValidTo(SystemTimeRec& out, LogBase& log);
    // Outside the validity window by the system clock; a date that cannot be read counts
    // as expired.
    bool isExpired(LogBase& log);
    bool isSelfSigned(LogBase& log);   // values-only issuer and subject texts byte-equal
    // Whether this certificate's signature verifies with the issuer's key (null: only a
    // self-signed certificate, against itself); a verified root is checked with the
    // trusted roots.
    bool verifyCertSignature(TarnvikX509* issuer, LogBase& log);

    // Appends the first attribute of the RDN under the cursor (a set) to a DN text.
    static bool formatRdn(ClsXml& xml, bool withNames, XString& out, LogBase& log);

private:
    TarnvikX509() = default;
    bool runPath(const char* path, XString& out);
    bool namePart(bool subject, const char* oid, XString& out, LogBase& log);
    bool readTime(bool from, SystemTimeRec& out, LogBase& log);
    bool verifySignatureBytes(const DataBuffer& issuerKey, LogBase& log);

    DataBuffer m_der;
    ClsXml m_xml;
};

// Holds one counted reference to a certificate; lists of certificates are ExtPtrArrays
// of holders.

class TarnvikX509Holder : public TarnvikObject {
public:
    TarnvikX509Holder();   // holds a new empty certificate
    ~TarnvikX509Holder() override;
    TarnvikX509Holder(const TarnvikX509Holder&) = delete;
    TarnvikX509Holder& operator=(const TarnvikX509Holder&) = delete;

    void setX509(TarnvikX509* x509);
    TarnvikX509* getX509() const { return m_x509; }

    static TarnvikX509Holder* createFromX509(TarnvikX509* x509);
    static TarnvikX509Holder* createFromDer(const unsigned char* bytes, uint32_t length, LogBase& log);
    static TarnvikX509* getNthX509(const ExtPtrArray& holders, int32_t index);
    static TarnvikX509* getX509At(const ExtPtrArray& holders, int32_t index) { return getNthX509(holders, index); }
    static bool appendNewX509Holder(TarnvikX509* x509, ExtPtrArray& holders);

private:
    TarnvikX509* m_x509 = nullptr;
};
